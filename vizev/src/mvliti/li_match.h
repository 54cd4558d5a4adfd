// The chart matcher of LI rule automata over text items.
//
// A chart node stands for a set of (LI state, origin node) pairs at one
// position of the text items, sharing one operator, a memory stack, a
// constraint stack and three registers. Nodes are stored one after the
// other in a flat integer table, the id of a node being the index of its
// first integer: a header of 14 integers (last item, graph state, pair
// index, operator, previous operator node, own operator count, previous
// memory node, own memory count, previous constraint node, own constraint
// count, constraint total, registers 1 to 3) followed by its own operator,
// memory and constraint entries. A stack is the node's own entries on top of
// the stack of its previous node for that stack, so nodes share segments
// and entries are never changed once stored. Every added node is new;
// nodes are never merged, and the chunk size bounds the work.
//
// match_li runs an agenda (last in, first out) over the chart: the codes of
// the rule language on the transitions of the node's states act according
// to the node's operator; item labels are matched through the item walks of
// the text items; constraint frames (IN_SENT, IN_ORD, IN_DIST, IN_PARA) are
// checked against every matched item by applies_constraints. Outputs (code
// 7) go to the match context in agenda order.
//
// Errors (malformed LI) are raised with code 0; when the handler returns,
// the run stops and match_li returns 0.
#pragma once

#include <cstdint>
#include <vector>

struct li;
struct li_run;
struct liti;
struct liti_options;
struct liti_store;
struct ti;

// Rule-language codes.
enum : uint32_t {
  LI_OPEN_BLOCK = 2,
  LI_CLOSE_BLOCK = 3,
  LI_OPEN_CAPTURE = 4,
  LI_CLOSE_CAPTURE = 5,
  LI_OUTPUT = 7,
  LI_REMEMBER = 10,
  LI_OPEN_AND = 11,
  LI_CLOSE_AND = 12,
  LI_OPEN_DIST = 13,
  LI_CLOSE_DIST = 14,
  LI_OPEN_ORDDIST = 15,
  LI_CLOSE_ORDDIST = 16,
  LI_TRIGSET = 17,
  LI_RULE_TABLE = 18,
  LI_END_RULE = 19,
  LI_CAPTURE_FLAG = 20,
  LI_OPEN_ALIGNED = 21,
  LI_CLOSE_ALIGNED = 22,
  LI_OPEN_SENT = 23,
  LI_CLOSE_SENT = 24,
  LI_OPEN_ORD = 25,
  LI_CLOSE_ORD = 26,
  LI_PASS = 27,
  LI_OPEN_PARA = 41,
  LI_CLOSE_PARA = 42,
  LI_FIRST_LABEL = 43,
};

// Node operators.
enum : uint32_t {
  LI_OP_DEFAULT = 0,
  LI_OP_IN_MATCH = 1,
  LI_OP_IN_MATCH_PUSH = 2,
  LI_OP_IN_AND = 3,
  LI_OP_ALIGNED_MATCH_1 = 4,
  LI_OP_ALIGNED = 5,
  LI_OP_ALIGNED_MATCH_2 = 6,
  LI_OP_IN_SENT = 7,
  LI_OP_IN_ORD = 8,
  LI_OP_IN_DIST = 9,
  LI_OP_IN_ORDDIST = 10,
  LI_OP_IN_PARA = 11,
};

// Constraint-stack entries.
inline constexpr uint32_t LI_CON_SENT_OPEN = 80089010;
inline constexpr uint32_t LI_CON_SENT = 80089011;
inline constexpr uint32_t LI_CON_ORD_OPEN = 80089012;
inline constexpr uint32_t LI_CON_ORD = 80089013;
inline constexpr uint32_t LI_CON_DIST_OPEN = 80089014;
inline constexpr uint32_t LI_CON_DIST = 80089015;
inline constexpr uint32_t LI_CON_SEPARATOR = 80089016;
inline constexpr uint32_t LI_CON_PARA_OPEN = 80089017;
inline constexpr uint32_t LI_CON_PARA = 80089018;
// Memory mark opening a captured group.
inline constexpr uint32_t LI_CAPTURE_MARK = 100000100;

inline constexpr uint32_t TRIGSET_HEADER = 14;
// The header fields of a chart node, in order.
namespace trigset_field {
enum : uint32_t {
  kItem = 0,
  kState = 1,
  kPairIndex = 2,
  kOp = 3,
  kPrevOp = 4,
  kOpCount = 5,
  kPrevMem = 6,
  kMemCount = 7,
  kPrevCon = 8,
  kConCount = 9,
  kConTotal = 10,
  kReg1 = 11,
  kReg2 = 12,
  kReg3 = 13,
};
}  // namespace trigset_field

// ---- transitions of an LI (packed tables, or the run-time lists) ----
struct li_trans_cursor {
  const void* cell;  // run-time list cell
  uint32_t index;    // into the transition list
  uint32_t label;
  uint32_t target;
};
uint32_t find_trans_li(const li* x, uint32_t state, uint32_t label);
// 1 with the first (next) transition in the cursor, 0 when there is none.
int first_trans_li(const li* x, uint32_t state, li_trans_cursor* c);
int next_trans_li(const li* x, li_trans_cursor* c);
uint32_t li_state_count(const li* x);
// 1 when the state has a transition on 17 (its trigger set).
int li_predict_flag(const li* x, uint32_t state);
uint32_t li_out_degree(const li* x, uint32_t state);
const char* name_of_li_operator(uint32_t code);

// ---- the node table ----
struct trigset_table {
  uint32_t node_count = 0;
  std::vector<uint32_t> nodes;
  std::vector<uint32_t> sizes;
  uint32_t next_free = 0;
  std::vector<uint32_t> pairs;  // per node: (state, origin)... MV_NONE
  uint32_t next_pair = 0;
  uint32_t debug = 0;
};

// The builder of the next node.
struct trigset_node {
  uint32_t header[TRIGSET_HEADER];
  std::vector<uint32_t> pairs;
  std::vector<uint32_t> ops, mem, con;
};

void clear_trigset_node(trigset_node* q);
uint32_t add_trigset_node(trigset_table* table, const trigset_node* q);
// The memory stack of a node, newest first, appended to out.
void collect_memory_stack(std::vector<uint32_t>* out, const trigset_table* table, uint32_t node);
// The constraint stack of a node, oldest first, into out.
void collect_constraint_stack(std::vector<uint32_t>* out, const trigset_table* table,
                              uint32_t node);
// Pops the top constraint frame of node m into q; 0 after raising for an
// empty stack.
int pop_con_stack_trigset_node(trigset_node* q, const trigset_table* table, uint32_t m);

// Adds to q the start states of the rules named by the trigger set of the
// state, with their closure; 1, or 0 after raising for a malformed LI.
int applies_predictor(trigset_node* q, uint32_t state, uint32_t origin, uint32_t rule_table,
                      const li* x, liti_store* store);
// Adds the pairs of the origin node that wait on the rule that ended at the
// state; 1 when it added a pair.
int applies_completer(trigset_node* q, uint32_t state, uint32_t origin, const li* x,
                      const trigset_table* table);

// 1 when the item satisfies every frame of node m's constraint stack; sets
// q's constraint stack in both cases.
int applies_constraints(const liti* rules, const ti* items, uint32_t item,
                        const trigset_table* table, trigset_node* q, uint32_t m, liti_store* store);

// Runs the LI over the items, appending outputs to run. 1, or 0 when a
// malformed LI stopped the run.
int match_li(li_run* run, const ti* items, const liti* rules, const li* x,
             const liti_options* options, liti_store* store);
