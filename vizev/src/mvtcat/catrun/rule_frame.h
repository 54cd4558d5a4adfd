// rule_frame: the evaluation frame of one operator node of a compiled
// category rule, the reusable frame stack, and the evaluation of one node.
//
// The rule dispatcher of the categorizer walks a rule's nodes in prefix
// order, fills one frame per open node with the node's parameters and its
// children's results (truth, scores, occurrence counts and, when positions
// are wanted, their sorted hit records), and calls evaluate_rule_mcat_context
// once all children are in. The evaluation decides whether the node holds,
// its score under the scoring method, the counts it passes to its parent and
// the hit records (and record groups) it passes upward.
//
// Hit records are nine 32-bit words (see mcat_term_hits.h); a record list is
// a d_int holding records one after the other.
//
// Thread safety: a frame or stack serves one evaluation at a time.
#ifndef MVTCAT_CATRUN_RULE_FRAME_H
#define MVTCAT_CATRUN_RULE_FRAME_H

#include <cstdint>

#include "mvstd/ref_count.h"

struct d_float;
struct d_int;
struct d_ptr;
struct d_string;
struct mcat_term_hits;
struct object_pool;

// Operator codes of compiled rule nodes.
enum rule_node_code : int32_t {
  RULE_AND = 1,
  RULE_OR = 2,
  RULE_NOT = 3,
  RULE_MIN = 4,
  RULE_DIST = 5,
  RULE_SENT = 6,
  RULE_PAR = 7,
  RULE_START = 8,
  RULE_END = 9,
  RULE_ORD = 10,
  RULE_MINOC = 11,
  RULE_MAXPAR = 12,
  RULE_MAXSENT = 13,
  RULE_NOTIN = 14,
  RULE_NOTINSENT = 15,
  RULE_NOTINPAR = 16,
  RULE_PARPOS = 17,
  RULE_ORDDIST = 18,
  RULE_MAXOC = 19,
  RULE_NOTINDIST = 20,
};

struct rule_frame {
  int32_t refcount;
  int32_t owner;
  int32_t node_code;
  uint32_t child_count;
  uint32_t min_count;
  uint32_t distance;
  uint32_t start_limit;
  uint32_t end_limit;
  uint32_t minoc_count;
  uint32_t maxoc_count;
  uint32_t maxpar_limit;
  uint32_t maxsent_limit;
  uint32_t paragraph_position;  // stored value of PARPOS_n (n - 1)
  uint32_t orddist_distance;
  uint32_t children_done;
  int32_t weight_type;  // scoring method 4: 0 none, 1 fixed, 2 ancestor, 3 normalized
  float weight;
  d_int* child_truth;
  d_int* child_occurrence_counts;
  d_int* child_occurrence_totals;
  d_string* child_is_leaf;
  d_float* child_scores;
  d_int* child_record_counts;
  d_int* child_record_offsets;  // in words
  d_int* child_cursors;
  uint32_t record_count;
  d_int* records;
  int32_t has_new_records;
  uint32_t new_record_count;
  d_int* new_records;
  uint32_t group_count;
  d_int* group_sizes;
  d_int* group_records;
  uint32_t occurrence_count;  // read by a MINOC parent
  uint32_t occurrence_total;  // read by a MAXOC parent
  int32_t under_fixed_weight;
  int32_t in_sent;
  int32_t in_par;
  int32_t in_dist;
  uint32_t dist_limit;
  int32_t in_maxpar;
  uint32_t maxpar_context;
  int32_t in_maxsent;
  uint32_t maxsent_context;
  int32_t in_parpos;
  uint32_t parpos_context;
  int32_t in_start;
  uint32_t start_context;
};

struct rule_frame_stack {
  int32_t refcount;
  int32_t owner;
  uint32_t used;       // frames handed out since the last reset
  uint32_t allocated;  // frames created
  d_ptr* frames;
};

// A frame with empty containers and weight 1.0; null when memory ran out.
rule_frame* new_rule_frame();
// Owner first; drops one count at 2 or more; otherwise frees. Null ignored.
void free_rule_frame(rule_frame* frame, int32_t owner);
using rule_frame_own = owner_ptr<rule_frame, free_rule_frame>;
// Clears the node parameters, the children's results, the records, groups,
// counts and context; leaves weight_type, weight and under_fixed_weight.
void reset_rule_frame(rule_frame* frame);
void set_child_result_rule_frame(rule_frame* frame, uint32_t i, int32_t is_leaf, int32_t truth,
                                 float score);
// Appends `count` records as child i's records. 1, or 0 when memory ran out.
int append_child_records_rule_frame(rule_frame* frame, uint32_t i, uint32_t count,
                                    const int32_t* records);
// Sorts the frame's records by first token, then last token.
void sort_records_rule_frame(rule_frame* frame);
// -1/0/1 on first_token, then last_token, as unsigned numbers.
int compare_records_by_span(const void* a, const void* b);
// AND and OR: the sum of the children's scores; NOT: 0; else the occurrence
// count.
float weighted_value_rule_frame(const rule_frame* frame);
// The saturation curve of fixed node weights.
float saturation_value(uint32_t n);
// s = s + x - s * x over the children's scores.
float probabilistic_or_rule_frame(const rule_frame* frame);

// Evaluates the node of `frame`: 1 when it holds. Writes the score to
// *score_out, sets the occurrence counts and leaves the node's result records
// in `records` and its groups in `group_sizes`/`group_records`. `method` is
// the scoring method (0 to 4); `term_hits` gives zone bounds and token
// offsets; scratch arrays come from `int_pool` (a d_int pool; may be null,
// then they are made for the call).
int evaluate_rule_mcat_context(rule_frame* frame, float* score_out, int32_t method,
                               int32_t want_positions, const mcat_term_hits* term_hits,
                               object_pool* int_pool);

rule_frame_stack* new_rule_frame_stack();
void free_rule_frame_stack(rule_frame_stack* stack, int32_t owner);
using rule_frame_stack_own = owner_ptr<rule_frame_stack, free_rule_frame_stack>;
void reset_rule_frame_stack(rule_frame_stack* stack);
// The next frame (created when needed), as it was left; null when memory ran
// out.
rule_frame* next_rule_frame(rule_frame_stack* stack);
rule_frame* get_rule_frame(const rule_frame_stack* stack, uint32_t i);

#endif  // MVTCAT_CATRUN_RULE_FRAME_H
