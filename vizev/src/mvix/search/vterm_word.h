// VTERM_WORD and VTERM_PHRASE: the leaves of an evaluated query over a
// local index. A word iterates the vdocs and occurrences of one term of the
// index's dictionary; a phrase those of several terms at consecutive
// positions (a match is the position of its first word). Each leaf reads its
// postings with posting cursors and offers every candidate vdoc to its own
// copy of a doc_filter; a refused vdoc is passed over.
//
// In the units of vterm.h a leaf's "context" is the vdoc and its document
// the vdoc's document; a position record is (document, vdoc, 0, context
// number (sentence) at context level 1 and above else 0, position).
// Document steps may be asked with any start: a start below the last one
// reopens the cursors, so repeated passes cost one pass over the postings
// each.
//
// Unknown words (id MV_NONE or not below the number of terms) give an
// exhausted word and an empty phrase: every step yields MV_NONE.
// Damaged postings raise code 0 (posting_cursor.h), mark the run's context
// failed, and the step yields MV_NONE. So does a position step bounded by
// the sentence (flag 3, as SENT asks) over an index built without context
// numbers: code 0 "you need to build the index with context level >=1".
//
// Thread safety: a leaf belongs to one query; the index is only read.
#ifndef MVIX_SEARCH_VTERM_WORD_H
#define MVIX_SEARCH_VTERM_WORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "mvix/search/doc_filter.h"
#include "mvix/search/posting_cursor.h"
#include "mvix/vix/vterm.h"

struct vix;

struct vterm_leaf {
  const vix* index;
  std::vector<uint32_t> terms;  // one for a word; per word for a phrase
  std::vector<vix_posting_cursor> cursors;
  doc_filter filter;
  int32_t phrase;      // 1 for a phrase
  int32_t empty;       // unknown word, or a phrase that can match nothing
  int32_t direction;   // 0 not opened, 1 forward, 2 backward
  uint32_t last_step;  // forward: last target; backward: last bound
  uint32_t occ_vdoc;   // vdoc whose occurrences occ holds, MV_NONE none
  std::vector<vterm_position> occ;
  uint32_t occ_next;  // next_phrase_position_VTERM's next entry of occ
  uint32_t current;   // the vdoc the last document step gave, MV_NONE none
  std::vector<std::vector<vterm_position>> word_occ;  // phrase scratch
  double idf2;         // the squared idf of the score, -1 when it is 0
  int32_t idf2_known;  // 0 until the first score after a reset
  // A request's given count for the term (its first word's vdoc count) and
  // the given total it goes with; 0 when the request gives none.
  uint32_t given_df;
  uint32_t given_total;
};

// Gives the leaf the request's count for its term (its first word) and the
// total of vdocs that count is taken over; the next score's idf reads them
// instead of the index's counts. A given_df of 0 takes them back.
void set_given_counts_vterm_leaf(vterm_leaf* leaf, uint32_t given_df, uint32_t given_total);

extern const vterm_kind vterm_word_kind;
extern const vterm_kind vterm_phrase_kind;

// A word node for text, looked up in the index's dictionary with
// normalisation, with a copy of filter (null: accept everything).
VTERM* new_word_VTERM(vterm_list* list, const vix* index, const char* text,
                      const doc_filter* filter);
// A word node for a known term id (MV_NONE: unknown).
VTERM* new_word_id_VTERM(vterm_list* list, const vix* index, uint32_t term,
                         const doc_filter* filter);
// A phrase node for text: a backslash takes the next character literally;
// a group in braces is one word looked up without normalisation; the rest
// is cut into words by the index's word tokenizer (at blanks when the index
// has none), each looked up with normalisation.
VTERM* new_phrase_VTERM(vterm_list* list, const vix* index, const char* text,
                        const doc_filter* filter);
// The term ids of a phrase text, as new_phrase_VTERM cuts it.
void phrase_terms_VTERM(std::vector<uint32_t>* terms, const vix* index, const char* text);
// A node for a query term: a word of MV_NONE when the text has no word, a
// word for one word, a phrase for more.
VTERM* new_term_VTERM(vterm_list* list, const vix* index, const char* text,
                      const doc_filter* filter);
// A phrase of the given term ids (word i at offset i).
VTERM* new_phrase_ids_VTERM(vterm_list* list, const vix* index, const std::vector<uint32_t>& terms,
                            const doc_filter* filter);
// The leaf record of a word or phrase node, else null.
vterm_leaf* vterm_leaf_of(VTERM* node);

// The document filter of a word or phrase node (null for any other node),
// and the changes of it: a copy of filter, one more field, one field only.
// The changes do nothing for other nodes.
doc_filter* get_filter_VTERM(VTERM* node);
void copy_filter_VTERM(VTERM* node, const doc_filter* filter);
void add_field_VTERM(VTERM* node, uint32_t field);
void set_field_VTERM(VTERM* node, uint32_t field);

// Appends the node's term ids (collect_terms_vterm) and 100000000 to ids;
// nothing for a node that gives none (an unknown word, a phrase with an
// unknown word).
void append_term_ids_VTERM(VTERM* node, std::vector<uint32_t>* ids);

// The first accepted vdoc at or after target (the last at or before bound),
// or MV_NONE; *document gets its document.
uint32_t next_vdoc_VTERM(uint32_t* document, VTERM* node, vterm_context* c, uint32_t target);
uint32_t prev_vdoc_VTERM(uint32_t* document, VTERM* node, vterm_context* c, uint32_t bound);
// From the first document whose date is non-zero and at least date
// (backward: the last, document 0 included, whose date is non-zero and at
// most date): next_vdoc_VTERM from its first vdoc (prev_vdoc_VTERM from its
// last). MV_NONE when there is none.
uint32_t next_vdoc_from_date_VTERM(uint32_t* document, VTERM* node, vterm_context* c,
                                   uint32_t date);
uint32_t prev_vdoc_from_date_VTERM(uint32_t* document, VTERM* node, vterm_context* c,
                                   uint32_t date);
// The posting offset where a word's cursor stands (a phrase's first word's;
// forward: its next record, backward: just past its current one); 0 for a
// node that is no word or phrase.
uint64_t current_offset_VTERM(VTERM* node);
// A phrase's next match in its current vdoc (the one the last document
// step gave): the position of the match's first word, from the vdoc's
// first match on and one match further each call; MV_NONE after the last
// match, or when there is no current vdoc (an empty phrase, no step yet, or
// the last step found none). A word node (and any other node) gives 0.
uint32_t next_phrase_position_VTERM(VTERM* node);
// 1 when the node stands at vdoc: a word when its cursor's current vdoc is
// vdoc; a phrase when every word's cursor stands at vdoc with positions that
// form the phrase, and always for a phrase of no words. An operator counts
// its children that stand at vdoc. Else 0.
uint32_t is_at_VTERM(VTERM* node, uint32_t vdoc);

// The term's last vdoc and posting range; MV_NONE and an empty range (0, 0)
// for an unknown word.
uint32_t last_vdoc_VTERM(uint64_t* start, uint64_t* end, VTERM* node);

// The collection view (documents and their first vdocs) of a local index.
vterm_collection collection_of_vix(const vix* index);

#endif  // MVIX_SEARCH_VTERM_WORD_H
