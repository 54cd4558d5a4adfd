// Concordance lines: short pieces of a document's stored text around the
// query's words and phrases, with the matches marked "<b>…</b>", for the
// "ccd" part of an answer.
//
// The texts are the vdoc units of the index's concordance file. Each is cut
// into words by the index's tokenizer and every word looked up in the term
// dictionary (normalized, never added); the query's sequences (one per
// word or phrase of the query, NOT branches left out) are found left to
// right, the longest sequence that starts at a word winning. An FSEARCH
// reads only the vdocs of the fields it names.
//
// - CCD_DISP 1, sentence lines: the text is cut into sentences (up to and
//   with ".", "!", "?" or a line feed); each match opens a piece " ... "
//   with CCD_PREV_WORDS words before it, takes the matches within
//   CCD_NEXT_WORDS words after it, and runs to the word CCD_NEXT_WORDS
//   after it; CCD_NB_SHOWN pieces at most, " ... " after the last.
// - CCD_DISP 2, text lines: each match not over CCD_MAX_LINES_PER_WORD
//   lines for its sequence opens a line "ccdline=…\n" of CCD_LINE_WIDTH
//   bytes at most from its start, CCD_PREV_WORDS words before the match,
//   the later matches that start within the width marked too;
//   CCD_MAX_LINES lines at most, " ... " after the last.
// - Any other CCD_DISP: no text.
//
// Units are decoded one vdoc at a time for the documents of an answer only.
// Only the words that can be query terms reach the dictionary: without a
// character normalizer a word whose lower-cased text is no query term's
// text is known to be none of them without the look-up, and a sentence (or
// a text, for text lines) in which no query term's text stands is not cut
// into words at all. When the index tokenizer cuts a text into the runs of
// a byte table, its words are found from that table without its calls, and
// a term's text that stands inside a longer run (not at a piece's start or
// end) is no place where a word of the query can stand. Sentence lines
// read a sentence's words as far as their lines need them; with the
// table's runs they start CCD_PREV_WORDS words before the first place a
// term's text stands, and between lines they leave out the words up to
// that many before the next such place: the lines are those that all
// of the sentence's words give.
//
// Thread safety: the index is only read; a call uses its own strings.
#ifndef MVIX_SEARCH_CONCORDANCE_LINES_H
#define MVIX_SEARCH_CONCORDANCE_LINES_H

#include <cstdint>
#include <string>

struct vix;
struct vix_ccd_trie;
struct vix_search_context;
struct vix_search_query;

// The concordance text of document into out (replaced) as the query's
// CCD_DISP says; returns its length. 0 with out empty for CCD_DISP 0 or an
// unknown value, and MV_NONE after a unit that cannot be read raised its
// error.
uint32_t build_ccd_line(std::string& out, uint32_t document, const vix* index,
                        const vix_search_query* query);
uint32_t build_ccd_sentence_lines(std::string& out, uint32_t document, const vix* index,
                                  const vix_search_query* query);
uint32_t build_ccd_text_lines(std::string& out, uint32_t document, const vix* index,
                              const vix_search_query* query);

// The query's sequences made once for all its documents (kept in the
// query until its reset); without them each document's lines make them
// again.
void load_concordance_trie_vix(vix_search_query* query, const vix* index,
                               vix_search_context* context);
void free_vix_ccd_trie(vix_ccd_trie* trie);

// True when the result filling should build concordance lines: the query
// wants them, CCD_DISP is 1 or 2 and the index has a concordance.
bool wants_ccd_lines(const vix_search_query* query, const vix* index);
// The concordance text a result filling stores for document: build_ccd_line
// when wants_ccd_lines, else empty. False when a unit could not be read.
// The word ids and the token it makes stay in the query's loaded sequences
// for the filling's next document, until end_ccd_lines_vix (the filling
// calls it after its last document, while the index is still open).
bool store_ccd_line(std::string& out, uint32_t document, const vix* index,
                    const vix_search_query* query);
void end_ccd_lines_vix(const vix_search_query* query);
// Asks the processor to fetch the stored texts the lines of the n documents
// will read, so that their fetches overlap (when wants_ccd_lines).
void prefetch_ccd_lines_vix(const uint32_t* documents, uint32_t n, const vix* index,
                            const vix_search_query* query);

#endif  // MVIX_SEARCH_CONCORDANCE_LINES_H
