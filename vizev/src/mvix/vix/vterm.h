// VTERM: the node of an evaluated query, a cursor over the matches of a
// word, a phrase or a boolean / positional group that can be moved to the
// next or previous match and reports where it stands.
//
// Every node has a kind number (VTERM_WORD 0, VTERM_PHRASE 1, VTERM_BOOL 2)
// and the operations of its kind (a vterm_kind table); the calls below
// dispatch through it. The boolean and positional kind is in
// vterm_bool.h; the word and phrase kinds over the index's postings plug in
// the same way.
//
// Units: the index divides every document into consecutive contexts,
// numbered across the collection; the collection view gives the first
// context of every document. A document step (next_match_vterm /
// prev_match_vterm) answers a context and gives its document; a position
// step (next_position_vterm / prev_position_vterm) answers a five-number
// position record (document, context, p2, p3, p4: p3 the sentence that
// SENT compares, p4 the position that DIST, ORD and ORDDIST measure) under
// five constraint flags relative to a start record: flag 0, the match's
// document is at or after the start's (at or before for backward steps);
// flag 1, likewise for the context; flags 2, 3, 4, when the match lies in
// the start's context, its p2, p3 or p4 is at or after (before) the start's.
// 100000000 (MV_NONE) means none everywhere.
//
// Errors: inconsistent index data met by a step is raised with code 0 and
// marks the run's context failed (the query fails; the step yields none).
//
// Thread safety: a tree of nodes belongs to one query and one run.
#ifndef MVIX_VIX_VTERM_H
#define MVIX_VIX_VTERM_H

#include <cstdint>
#include <string>
#include <vector>

struct alph_o;

inline constexpr int32_t VTERM_WORD = 0;
inline constexpr int32_t VTERM_PHRASE = 1;
inline constexpr int32_t VTERM_BOOL = 2;

struct vterm_position {
  uint32_t document;
  uint32_t context;
  uint32_t p2;
  uint32_t p3;
  uint32_t p4;
};
static_assert(sizeof(vterm_position) == 20);

struct vterm_flags {
  int32_t flag[5];
};

// The document tables of the index that the steps use.
struct vterm_collection {
  uint32_t nb_documents;
  uint32_t nb_contexts;
  const uint32_t* first_context;  // per document, increasing
  const uint32_t* dates;          // per document (yyyymmdd, 0: none), or null
  // 1 when document d has the one context d (first_context[d] == d and as
  // many contexts as documents): the look-ups below then read no table.
  uint32_t one_context_each;
};

// Per-run data handed to every step.
struct vterm_context {
  const vterm_collection* collection;
  int32_t failed;  // set when a step met inconsistent data
};

// The document of a context, or MV_NONE beyond the last context.
uint32_t document_of_context_vterm(const vterm_collection* c, uint32_t context);
// The first and the last context of a document.
uint32_t first_context_vterm(const vterm_collection* c, uint32_t document);
uint32_t last_context_vterm(const vterm_collection* c, uint32_t document);

struct VTERM;

// The operations of one kind.
struct vterm_kind {
  uint32_t (*next_match)(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start);
  uint32_t (*prev_match)(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start);
  uint32_t (*next_position)(vterm_position* out, VTERM* node, vterm_context* c,
                            const vterm_position* start, const vterm_flags* flags);
  uint32_t (*prev_position)(vterm_position* out, VTERM* node, vterm_context* c,
                            const vterm_position* start, const vterm_flags* flags);
  uint32_t (*doc_count)(VTERM* node, vterm_context* c);
  double (*score)(VTERM* node, uint32_t document, vterm_context* c);
  uint32_t (*count_at)(VTERM* node, uint32_t context);
  void (*collect_terms)(VTERM* node, std::vector<uint32_t>* terms);
  void (*reset)(VTERM* node);
  void (*prepare)(VTERM* node);
  void (*dump)(VTERM* node, alph_o* alphabet, std::string* out, int depth);
  void (*free)(VTERM* node);
  // Lets go of what the record holds for its query before the node is put
  // aside for reuse (recycle_vterm_list); null: the kind's nodes are freed
  // instead.
  void (*recycle)(VTERM* node);
};

struct VTERM {
  uint32_t id;  // index in the query's list
  int32_t kind;
  const vterm_kind* ops;
  void* part;  // the kind's record
};

// The nodes of one query: owns and frees them all. Nodes of an earlier
// query that recycle_vterm_list put aside wait in spare, with their records
// and the buffers those hold, for the next query of the same kind of node:
// a list that runs one query after another stops allocating once it has
// seen the largest of them.
struct vterm_list {
  std::vector<VTERM*> nodes;
  std::vector<VTERM*> spare;
};

// At most this many nodes wait in a list's spare; the rest are freed.
inline constexpr size_t VTERM_SPARE_NODES = 256;

// A node of the given kind appended to list (which frees it with the kind's
// free operation).
VTERM* new_vterm(vterm_list* list, int32_t kind, const vterm_kind* ops, void* part);
// A spare node of ops, appended to list under the next number; its record
// is the one it had (the caller sets it up again). Null when none waits.
VTERM* take_spare_vterm(vterm_list* list, const vterm_kind* ops);
// Frees one node: its kind's record (for an operator node its children
// list, not the children) and the node. Null is allowed. REQUIRES: the node
// is no longer in a list (a list frees its own nodes).
void free_vterm(VTERM* node);
// Frees every node, the spare ones included.
void free_vterm_list(vterm_list* list);
// Puts every node whose kind can recycle aside for reuse (up to
// VTERM_SPARE_NODES; the others are freed); the list then holds none.
void recycle_vterm_list(vterm_list* list);

uint32_t next_match_vterm(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start);
uint32_t prev_match_vterm(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start);
// From the first document whose date is not 0 and is at or after date (the
// last such document at or before date, walking back): the node's next
// (previous) match from that document's first (last) context. MV_NONE when
// there is no such document or the collection has no dates.
uint32_t next_match_from_date_vterm(uint32_t* document, VTERM* node, vterm_context* c,
                                    uint32_t date);
uint32_t prev_match_from_date_vterm(uint32_t* document, VTERM* node, vterm_context* c,
                                    uint32_t date);
uint32_t next_position_vterm(vterm_position* out, VTERM* node, vterm_context* c,
                             const vterm_position* start, const vterm_flags* flags);
uint32_t prev_position_vterm(vterm_position* out, VTERM* node, vterm_context* c,
                             const vterm_position* start, const vterm_flags* flags);
uint32_t doc_count_vterm(VTERM* node, vterm_context* c);
double score_vterm(VTERM* node, uint32_t document, vterm_context* c);
uint32_t count_at_vterm(VTERM* node, uint32_t context);
void collect_terms_vterm(VTERM* node, std::vector<uint32_t>* terms);
void reset_vterm(VTERM* node);
void prepare_vterm(VTERM* node);
// depth times three blanks, "(VTERM)(%p)\n", then the kind's dump at depth
// + 1.
void dump_vterm(VTERM* node, alph_o* alphabet, std::string* out, int depth);

// 1 when the record satisfies the flags relative to start (forward: at or
// after; backward: at or before).
int satisfies_vterm(const vterm_position* match, const vterm_position* start,
                    const vterm_flags* flags, int backward);

#endif  // MVIX_VIX_VTERM_H
