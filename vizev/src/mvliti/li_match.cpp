/*
 * Runs an LI automaton over a chunk's items as a chart search and hands the outputs it reaches to
 * the run. A chart node holds a position, (state, origin) pairs and three stacks (operators,
 * memory, constraints), whose lower parts are shared through links to older nodes. match_li
 * records a start node, then takes node ids off an agenda; matcher::expand walks the transitions
 * of the node's states and lets the top operator choose the handler. Handlers fill one scratch
 * node and append it to the table, where it stays unchanged for the rest of the call.
 */
#include "mvliti/li_match.h"

#include <algorithm>
#include <cstdio>

#include "mvfs/at_l44.h"
#include "mvliti/li.h"
#include "mvliti/li_run.h"
#include "mvliti/li_trigset_print.h"
#include "mvliti/liti.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

// ---- transitions ----

uint32_t li_state_count(const li* x) {
  // A run-time automaton, when set, takes precedence over the static arrays; the other accessors
  // below make the same choice, so state numbers must come from the same automaton.
  if (x->dynamic_rules != nullptr) return x->dynamic_rules->nb_states;
  return x->nb_states;
}

// Gives the arrival state, or MV_NONE when the state has no such label. In the run-time automaton
// it is a linear scan that returns the first match, and a state number out of range also gives
// MV_NONE.
uint32_t find_trans_li(const li* x, uint32_t state, uint32_t label) {
  if (x->dynamic_rules != nullptr) {
    const AT_L44* a = x->dynamic_rules;
    if (state >= a->nb_states) return MV_NONE;
    for (const at_l44_trans* t = a->state[state]->first; t != nullptr; t = t->next)
      if (t->label == label) return t->arrival;
    return MV_NONE;
  }
  return next_state_li(x, state, label);
}

int first_trans_li(const li* x, uint32_t state, li_trans_cursor* c) {
  if (x->dynamic_rules != nullptr) {
    const AT_L44* a = x->dynamic_rules;
    c->cell = state < a->nb_states ? a->state[state]->first : nullptr;
    // MV_NONE here means that the cell has not been handed out yet. next_trans_li then returns
    // this cell itself and sets the index to 0; from the following call on it steps to t->next.
    // Without the mark the first transition would be skipped.
    c->index = MV_NONE;
    return next_trans_li(x, c);
  }
  c->cell = nullptr;
  // The static form keeps a state's transitions as label, target, label, target and so on, closed
  // by MV_END in the label place. A state with labels 7 and 9 therefore takes five entries, and
  // the cursor index points at a label.
  c->index = state < x->nb_states ? x->trans_offset[state] : MV_NONE;
  if (c->index == MV_NONE || c->index + 1 >= x->trans.size() || x->trans[c->index] == MV_END)
    return 0;
  c->label = x->trans[c->index];
  c->target = x->trans[c->index + 1];
  return 1;
}

int next_trans_li(const li* x, li_trans_cursor* c) {
  if (x->dynamic_rules != nullptr) {
    const at_l44_trans* t = static_cast<const at_l44_trans*>(c->cell);
    if (c->index != MV_NONE && t != nullptr) t = t->next;
    c->index = 0;
    c->cell = t;
    if (t == nullptr) return 0;
    c->label = t->label;
    c->target = t->arrival;
    return 1;
  }
  if (c->index == MV_NONE) return 0;
  c->index += 2;
  if (c->index + 1 >= x->trans.size() || x->trans[c->index] == MV_END) {
    // Marks the cursor as exhausted, so that a further call returns 0 instead of running on into
    // the transitions stored behind the end mark.
    c->index = MV_NONE;
    return 0;
  }
  c->label = x->trans[c->index];
  c->target = x->trans[c->index + 1];
  return 1;
}

// Tells whether rules must be predicted from the state. The run-time automaton has no stored flag,
// so the answer comes from searching for an LI_TRIGSET transition; the static one reads its
// trigger table, where a state beyond the end counts as 0.
int li_predict_flag(const li* x, uint32_t state) {
  if (x->dynamic_rules != nullptr) return find_trans_li(x, state, LI_TRIGSET) != MV_NONE ? 1 : 0;
  return state < x->trigger.size() && x->trigger[state] != 0 ? 1 : 0;
}

uint32_t li_out_degree(const li* x, uint32_t state) {
  if (x->dynamic_rules != nullptr) return 1;
  return state < x->trans_count.size() ? x->trans_count[state] : 0;
}

const char* name_of_li_operator(uint32_t code) {
  // Indexed by the operator code, so the order of the names must follow the codes 0 to 11; a
  // larger code gives nullptr.
  static const char* const names[] = {"DEFAULT",         "IN_MATCH", "IN_MATCH_PUSH",   "IN_AND",
                                      "ALIGNED_MATCH_1", "ALIGNED",  "ALIGNED_MATCH_2", "IN_SENT",
                                      "IN_ORD",          "IN_DIST",  "IN_ORDDIST",      "IN_PARA"};
  return code < 12 ? names[code] : nullptr;
}

// ---- nodes ----

namespace {

using namespace trigset_field;

// A node id is the offset of the node's first word in table->nodes, not a running number. The
// words are the header, then the node's own operators, memory entries and constraint entries,
// which is why the pointers below are found by adding up the counts.
uint32_t field(const trigset_table* t, uint32_t node, uint32_t f) { return t->nodes[node + f]; }
// Points into the table's vector: the pointer is invalid once add_trigset_node has grown the
// table, so read through it before recording another node. The same holds for own_mem and own_con.
const uint32_t* own_ops(const trigset_table* t, uint32_t node) {
  return t->nodes.data() + node + TRIGSET_HEADER;
}
const uint32_t* own_mem(const trigset_table* t, uint32_t node) {
  return own_ops(t, node) + field(t, node, kOpCount);
}
const uint32_t* own_con(const trigset_table* t, uint32_t node) {
  return own_mem(t, node) + field(t, node, kMemCount);
}

}  // namespace

// Prepares the scratch node for reuse. The three links need MV_NONE because 0 is a real id, that
// of the first node; a zero link would attach the start node's stacks by accident.
void clear_trigset_node(trigset_node* q) {
  std::fill(q->header, q->header + TRIGSET_HEADER, 0u);
  q->header[kPrevOp] = MV_NONE;
  q->header[kPrevMem] = MV_NONE;
  q->header[kPrevCon] = MV_NONE;
  q->pairs.clear();
  q->ops.clear();
  q->mem.clear();
  q->con.clear();
}

// Appends q and returns its id, which equals next_free as it was before the call; callers rely on
// that to name a node before it is recorded. With one operator, two memory entries and no
// constraint the node takes TRIGSET_HEADER + 3 words, and the next id is larger by that amount.
// The counts and the pair index in the header are written here, whatever q held.
uint32_t add_trigset_node(trigset_table* table, const trigset_node* q) {
  const uint32_t own = static_cast<uint32_t>(q->ops.size() + q->mem.size() + q->con.size());
  const uint32_t n = TRIGSET_HEADER + own;
  const uint32_t id = table->next_free;
  if (table->nodes.size() < size_t{id} + n) table->nodes.resize((size_t{id} + n) * 2);
  // The sizes are indexed by node id, thus by offset; just the entries at which a node starts are
  // filled in.
  if (table->sizes.size() <= id) table->sizes.resize((size_t{id} + 1) * 2);
  uint32_t* p = table->nodes.data() + id;
  std::copy(q->header, q->header + TRIGSET_HEADER, p);
  p[kOpCount] = static_cast<uint32_t>(q->ops.size());
  p[kMemCount] = static_cast<uint32_t>(q->mem.size());
  p[kConCount] = static_cast<uint32_t>(q->con.size());
  p[kPairIndex] = table->next_pair;
  p = std::copy(q->ops.begin(), q->ops.end(), p + TRIGSET_HEADER);
  p = std::copy(q->mem.begin(), q->mem.end(), p);
  std::copy(q->con.begin(), q->con.end(), p);
  table->pairs.resize(table->next_pair);
  table->pairs.insert(table->pairs.end(), q->pairs.begin(), q->pairs.end());
  // The pair list of a node has no count and ends at this mark, so neither a state nor an origin
  // may be MV_NONE. Two pairs take five entries.
  table->pairs.push_back(MV_NONE);
  table->next_pair = static_cast<uint32_t>(table->pairs.size());
  table->next_free += n;
  table->sizes[id] = n;
  ++table->node_count;
  return id;
}

// Lists the memory newest entry first and appends to out without clearing it. A node with own
// entries 7, 8 linked to one holding 5 gives 8, 7, 5.
void collect_memory_stack(std::vector<uint32_t>* out, const trigset_table* table, uint32_t node) {
  for (uint32_t n = node; n != MV_NONE; n = field(table, n, kPrevMem)) {
    const uint32_t* m = own_mem(table, n);
    for (uint32_t k = field(table, n, kMemCount); k > 0; --k) out->push_back(m[k - 1]);
  }
}

// Unlike the memory version this clears out and ends with the oldest entry first, since
// applies_constraints must read a mark before its arguments. Own entry c linked to a, b is
// gathered as c, b, a and then reversed to a, b, c.
void collect_constraint_stack(std::vector<uint32_t>* out, const trigset_table* table,
                              uint32_t node) {
  out->clear();
  for (uint32_t n = node; n != MV_NONE; n = field(table, n, kPrevCon)) {
    const uint32_t* c = own_con(table, n);
    for (uint32_t k = field(table, n, kConCount); k > 0; --k) out->push_back(c[k - 1]);
  }
  std::reverse(out->begin(), out->end());
}

namespace {

// ---- builder operations relative to the node m being expanded ----

void set_pos(trigset_node* q, uint32_t item, uint32_t state) {
  q->header[kItem] = item;
  q->header[kState] = state;
}
void add_pair(trigset_node* q, uint32_t state, uint32_t origin) {
  q->pairs.push_back(state);
  q->pairs.push_back(origin);
}
// Stores just the new operator and links to m for the rest of the stack. A second push into the
// same q puts two operators in one node, which pop_op has to allow for.
void push_op(trigset_node* q, uint32_t m, uint32_t k) {
  q->header[kOp] = k;
  q->header[kPrevOp] = m;
  q->ops.push_back(k);
}
// Gives q the same stack as m. The link is copied from m rather than set to m, or the top
// operators would appear twice.
void copy_ops(trigset_node* q, const trigset_table* t, uint32_t m) {
  q->header[kOp] = field(t, m, kOp);
  q->header[kPrevOp] = field(t, m, kPrevOp);
  const uint32_t* o = own_ops(t, m);
  q->ops.assign(o, o + field(t, m, kOpCount));
}

// 0 after raising when there is nothing to pop to.
int pop_op(trigset_node* q, const trigset_table* t, uint32_t m) {
  // With two or more own operators the last one is dropped: ALIGNED_MATCH_1, IN_MATCH_PUSH becomes
  // ALIGNED_MATCH_1 with the same link. With one, the level below lies in the linked node, whose
  // stack q then takes over. The start node has no operator and no link, so popping there raises.
  const uint32_t count = field(t, m, kOpCount);
  if (count < 2) {
    const uint32_t p = field(t, m, kPrevOp);
    if (p == MV_NONE) {
      P_THROWF(MV_ERROR, "Incorrect op stack size\n");
      return 0;
    }
    copy_ops(q, t, p);
    return 1;
  }
  const uint32_t* o = own_ops(t, m);
  q->ops.assign(o, o + count - 1);
  q->header[kPrevOp] = field(t, m, kPrevOp);
  q->header[kOp] = q->ops.back();
  return 1;
}

// Changes the top operator from the first aligned block to LI_OP_ALIGNED without altering the
// depth, so the level underneath is still found by the later pop. It works on a copy in q; m keeps
// its own operators.
int replace_op_stack_trigset_node(trigset_node* q, const trigset_table* t, uint32_t m) {
  const uint32_t count = field(t, m, kOpCount);
  if (count == 0) {
    P_THROWF(MV_ERROR, "Incorrect op stack size\n");
    return 0;
  }
  const uint32_t* o = own_ops(t, m);
  q->ops.assign(o, o + count);
  q->ops.back() = LI_OP_ALIGNED;
  q->header[kOp] = LI_OP_ALIGNED;
  q->header[kPrevOp] = field(t, m, kPrevOp);
  return 1;
}

// Links q to the nearest node that has memory entries: m itself, or the one m links to. Nodes
// without entries are thus left out of the chain. It also empties q->mem, so calling it after
// push_mem would lose what was pushed.
void mem_ref(trigset_node* q, const trigset_table* t, uint32_t m) {
  q->header[kPrevMem] = field(t, m, kMemCount) != 0 ? m : field(t, m, kPrevMem);
  q->mem.clear();
}
void push_mem(trigset_node* q, const trigset_table* t, uint32_t m, uint32_t x) {
  // The first push sets the link and later ones just append, so a caller that pushes needs no
  // mem_ref of its own.
  if (q->mem.empty()) mem_ref(q, t, m);
  q->mem.push_back(x);
}
// Does for constraints what mem_ref does for memory, and also carries over kConTotal, the number
// of entries on the whole chain. That total lets callers ask whether a constraint is in force
// without walking the links.
void con_ref(trigset_node* q, const trigset_table* t, uint32_t m) {
  const uint32_t c = field(t, m, kConCount) != 0 ? m : field(t, m, kPrevCon);
  q->header[kPrevCon] = c;
  q->header[kConTotal] = c == MV_NONE ? 0 : field(t, c, kConTotal);
  q->con.clear();
}
void push_con(trigset_node* q, const trigset_table* t, uint32_t m, uint32_t x) {
  if (q->con.empty()) con_ref(q, t, m);
  q->con.push_back(x);
  ++q->header[kConTotal];
}
void copy_regs(trigset_node* q, const trigset_table* t, uint32_t m) {
  q->header[kReg1] = field(t, m, kReg1);
  q->header[kReg2] = field(t, m, kReg2);
  q->header[kReg3] = field(t, m, kReg3);
}

// Tells the marks that begin a frame from separators and arguments. The range test depends on the
// numeric order of the codes between LI_CON_SENT_OPEN and LI_CON_DIST.
bool is_frame_mark(uint32_t x) {
  // Separators are not frames; the paragraph marks are, so that closing a
  // paragraph frame pops only that frame.
  return (x >= LI_CON_SENT_OPEN && x <= LI_CON_DIST) || x == LI_CON_PARA_OPEN || x == LI_CON_PARA;
}

}  // namespace

// Drops the newest frame, from its mark to the end of the entries. Own entries LI_CON_SENT, 4,
// LI_CON_DIST, 3, 7, 15 have their last mark at index 2, so the first two stay and the total falls
// by 4. The result is in q->con and its link already; a con_ref afterwards would bring the popped
// frame back.
int pop_con_stack_trigset_node(trigset_node* q, const trigset_table* table, uint32_t m) {
  if (field(table, m, kConTotal) == 0) {
    P_THROWF(MV_ERROR, "pop an empty constraint stack\n");
    return 0;
  }
  const uint32_t c = field(table, m, kConCount) != 0 ? m : field(table, m, kPrevCon);
  const uint32_t count = field(table, c, kConCount);
  const uint32_t* e = own_con(table, c);
  uint32_t k = 0;
  for (uint32_t i = count; i > 0; --i)
    if (is_frame_mark(e[i - 1])) {
      k = i - 1;
      break;
    }
  q->con.assign(e, e + k);
  q->header[kPrevCon] = field(table, c, kPrevCon);
  q->header[kConTotal] = field(table, c, kConTotal) - (count - k);
  return 1;
}

// Adds to q a pair for the start state of each rule that can begin at state, directly or through
// other rules, with the given origin. The labels leaving the LI_TRIGSET state name rules, and
// rule_table maps such a label to a start state. The state itself gets no pair from this step, so
// match_li and the LI_TRIGSET case add it themselves. On 0 an error was raised and q may be half
// filled.
int applies_predictor(trigset_node* q, uint32_t state, uint32_t origin, uint32_t rule_table,
                      const li* x, liti_store* store) {
  std::vector<int32_t>& list = store->prediction_list;
  list.clear();
  std::vector<uint8_t> in_set(li_state_count(x), 0);
  const uint32_t trigset = find_trans_li(x, state, LI_TRIGSET);
  if (trigset == MV_NONE) {
    P_THROWF(MV_ERROR, "[3243] Incorrect LI in match_li\n");
    return 0;
  }
  li_trans_cursor c;
  for (int ok = first_trans_li(x, trigset, &c); ok != 0; ok = next_trans_li(x, &c)) {
    const uint32_t start = find_trans_li(x, rule_table, c.label);
    if (start == MV_NONE || start >= in_set.size()) {
      P_THROWF(MV_ERROR, "[3244] Missing rec\n");
      return 0;
    }
    in_set[start] = 1;
    list.push_back(static_cast<int32_t>(start));
  }
  // The list grows while it is being walked, hence the index instead of an iterator. in_set lets a
  // start state enter once in this phase, so rules that refer to one another, or to themselves,
  // still come to an end.
  for (size_t i = 0; i < list.size(); ++i) {
    const uint32_t s = static_cast<uint32_t>(list[i]);
    add_pair(q, s, origin);
    if (li_predict_flag(x, s) == 0) continue;
    const uint32_t t = find_trans_li(x, s, LI_TRIGSET);
    if (t == MV_NONE) {
      P_THROWF(MV_ERROR, "[3245] Incorrect LI in match_li\n");
      return 0;
    }
    const uint32_t table = find_trans_li(x, s, LI_RULE_TABLE);
    // A state with its own rule table switches the lookup for itself and for the entries handled
    // after it in this call.
    if (table != MV_NONE) rule_table = table;
    for (int ok = first_trans_li(x, t, &c); ok != 0; ok = next_trans_li(x, &c)) {
      const uint32_t start = find_trans_li(x, rule_table, c.label);
      if (start == MV_NONE || start >= in_set.size()) {
        P_THROWF(MV_ERROR, "[3246] Missing rec\n");
        return 0;
      }
      if (in_set[start] != 0) continue;
      in_set[start] = 1;
      list.push_back(static_cast<int32_t>(start));
    }
  }
  return 1;
}

// Moves on the states that were waiting for a finished rule. The first label leaving state names
// the rule, and the pairs of the origin node are searched for those that wait for it. A pair (s,
// o) with s to t on LI_TRIGSET and t to target on the rule adds (target, o): the origin is the
// waiting pair's, not this rule's. The result is 0 when nothing waited as well as on error.
int applies_completer(trigset_node* q, uint32_t state, uint32_t origin, const li* x,
                      const trigset_table* table) {
  li_trans_cursor c;
  if (first_trans_li(x, state, &c) == 0) {
    P_THROWF(MV_ERROR, "[1347] Incorrect internal\n");
    return 0;
  }
  const uint32_t rule = c.label;
  int added = 0;
  for (uint32_t i = field(table, origin, kPairIndex); table->pairs[i] != MV_NONE; i += 2) {
    const uint32_t s = table->pairs[i];
    const uint32_t o = table->pairs[i + 1];
    const uint32_t t = find_trans_li(x, s, LI_TRIGSET);
    if (t == MV_NONE) continue;
    const uint32_t target = find_trans_li(x, t, rule);
    if (target == MV_NONE) continue;
    add_pair(q, target, o);
    added = 1;
  }
  return added;
}

// Tests the item against the constraint stack of m and writes the updated stack to q. Marks that
// were just opened become fixed ones holding values from this item, so the next item is tested
// against them. On 0 the entries in q may be incomplete, and the node must not be expanded.
int applies_constraints(const liti*, const ti* items, uint32_t item, const trigset_table* table,
                        trigset_node* q, uint32_t m, liti_store*) {
  const ti_item* d = item_ti(items, item);
  std::vector<uint32_t> stack;
  collect_constraint_stack(&stack, table, m);
  std::vector<uint32_t> out;
  out.reserve(stack.size());
  const uint32_t first = d->start;
  // The item's end is exclusive, so words 4 to 6 have start 4 and end 7. The test for 0 keeps the
  // subtraction from wrapping round.
  const uint32_t last = d->end > 0 ? d->end - 1 : 0;
  auto number_of = [&](const std::vector<uint32_t>& per_word, uint32_t w) {
    return w < per_word.size() ? per_word[w] : MV_NONE;
  };
  bool ok = true;
  bool kept = true;  // only fixed sentence or paragraph frames so far
  for (size_t i = 0; i < stack.size() && ok;) {
    const uint32_t e = stack[i];
    auto arg = [&](size_t k) { return i + k < stack.size() ? stack[i + k] : 0u; };
    switch (e) {
      case LI_CON_SENT_OPEN:
      case LI_CON_SENT:
      case LI_CON_PARA_OPEN:
      case LI_CON_PARA: {
        const bool sentence = e == LI_CON_SENT_OPEN || e == LI_CON_SENT;
        const std::vector<uint32_t>& per_word =
            sentence ? items->word_sentence : items->word_paragraph;
        // The item must lie in one sentence or paragraph, judged by its first and last word. If
        // both words are in sentence 2, LI_CON_SENT_OPEN becomes LI_CON_SENT, 2, and a later item
        // in sentence 3 fails. A fixed mark has one argument, so it advances by 2 instead of 1.
        const uint32_t a = number_of(per_word, first);
        const bool fixed = e == LI_CON_SENT || e == LI_CON_PARA;
        if (a != number_of(per_word, last) || (fixed && a != arg(1))) {
          ok = false;
          break;
        }
        if (!fixed) kept = false;
        out.push_back(sentence ? LI_CON_SENT : LI_CON_PARA);
        out.push_back(a);
        i += fixed ? 2 : 1;
        break;
      }
      case LI_CON_ORD_OPEN:
        kept = false;
        out.push_back(LI_CON_ORD);
        out.push_back(first);
        i += 1;
        break;
      case LI_CON_ORD:
        kept = false;
        // An equal start is accepted: after an item starting at word 5, one starting at 5 or 8
        // passes and one at 4 fails. The start just accepted becomes the new lower bound.
        if (first < arg(1)) {
          ok = false;
          break;
        }
        out.push_back(LI_CON_ORD);
        out.push_back(first);
        i += 2;
        break;
      case LI_CON_DIST_OPEN: {
        kept = false;
        const uint32_t dist = arg(1);
        // The window reaches dist words to either side of the item: words 10 to 11 with distance 3
        // give 7 to 14. Near the beginning the lower bound stops at 0, as the numbers are
        // unsigned.
        out.insert(out.end(), {LI_CON_DIST, dist, first > dist ? first - dist : 0, last + dist});
        i += 2;
        break;
      }
      case LI_CON_DIST: {
        kept = false;
        const uint32_t dist = arg(1);
        uint32_t lo = arg(2);
        uint32_t hi = arg(3);
        if (i + 4 < stack.size() && stack[i + 4] == LI_CON_SEPARATOR) {
          if (first < lo || first > hi) {
            ok = false;
            break;
          }
          // The window can just get narrower. With distance 3 and window 7 to 14, an item on word
          // 12 moves the lower bound to 9, while the upper one stays 14, being less than 15.
          if (first > dist && first - dist > lo) lo = first - dist;
          hi = std::min(hi, last + dist);
        } else {
          hi = last + dist;
        }
        out.insert(out.end(), {LI_CON_DIST, dist, lo, hi});
        i += 4;
        break;
      }
      case LI_CON_SEPARATOR:
        i += 1;
        break;
      default:
        P_THROWF(MV_ERROR, "unrecognized constraints in the stack\n");
        kept = false;
        i += 1;
        break;
    }
  }
  // When nothing but fixed sentence or paragraph frames was met, their values did not change, so q
  // links to the existing chain and no copy is made. Otherwise the rewritten stack is stored whole
  // in q and cut off from older nodes, which still hold the earlier values.
  if (kept) {
    con_ref(q, table, m);
  } else {
    q->con = out;
    q->header[kPrevCon] = MV_NONE;
    q->header[kConTotal] = static_cast<uint32_t>(out.size());
  }
  return ok ? 1 : 0;
}

// ---- the matching loop ----

namespace {

// The state of one match_li call. match_li initialises it by position, so the order of the fields
// must agree with that list. The table is a reference to storage that outlives the matcher, while
// q is overwritten for one new node after another.
struct matcher {
  li_run* run;
  const ti* items;
  const liti* rules;
  const li* x;
  liti_store* store;
  trigset_table& table;
  trigset_node q;
  std::vector<uint32_t> agenda;
  std::vector<uint32_t> values;
  // Set from state 0 at the start and replaced in the LI_TRIGSET case; the new value stays in
  // force for nodes expanded later.
  uint32_t g = 0;  // rule table
  bool failed = false;

  uint32_t f(uint32_t node, uint32_t k) const { return field(&table, node, k); }
  void clear() { clear_trigset_node(&q); }
  void at(uint32_t item, uint32_t state) { set_pos(&q, item, state); }
  uint32_t record() { return add_trigset_node(&table, &q); }
  // Recording and queueing are separate because some nodes serve as an origin or as the source of
  // a further pop and must not be expanded themselves.
  void queue() { agenda.push_back(record()); }
  void check(int ok) {
    if (ok == 0) failed = true;
  }

  // A new node placed after the item the walk found.
  void start_after(const ti_walk& w) {
    // A position is given either by an item or by a state. When the walk reports an arc, matching
    // goes on from the arc's target state and the item is left at MV_NONE.
    clear();
    if (w.item == MV_NONE)
      at(MV_NONE, MV_NONE);
    else if (w.arc != MV_NONE)
      at(MV_NONE, w.target);
    else
      at(w.item, MV_NONE);
  }
  // Opens a capture at item d: the in-match push, then the capture mark and
  // d on the node's memory.
  void open_capture(uint32_t m, uint32_t d) {
    // Adds to whatever operator q already has, so a caller opening an aligned block must push that
    // operator first: the capture has to be on top and be popped first.
    push_op(&q, m, LI_OP_IN_MATCH_PUSH);
    push_mem(&q, &table, m, LI_CAPTURE_MARK);
    push_mem(&q, &table, m, d);
  }

  void expand(uint32_t m);
  void default_family(uint32_t m, const ti_position& p, uint32_t t, uint32_t& v, uint32_t x_code,
                      uint32_t tt);
  void match_family(uint32_t m, const ti_position& p, uint32_t op, uint32_t v, uint32_t x_code,
                    uint32_t tt);
  void push_family(uint32_t m, const ti_position& p, uint32_t v, uint32_t x_code, uint32_t tt);
  void aligned_family(uint32_t m, const ti_position& p, uint32_t v, uint32_t x_code, uint32_t tt);
};

// Follows the transitions of the states paired in node m. A state's control codes and item labels
// are read under the operator on top of m's stack, so the same code can be handled differently in
// another context.
void matcher::expand(uint32_t m) {
  ti_position p{f(m, kItem), f(m, kState)};
  const uint32_t op = f(m, kOp);
  // The pairs are copied because the handlers record nodes, which can move the table's vectors.
  // Position and operator are read beforehand for the same reason.
  std::vector<uint32_t> pairs;
  for (uint32_t i = f(m, kPairIndex); table.pairs[i] != MV_NONE; ++i)
    pairs.push_back(table.pairs[i]);
  for (size_t k = 0; k + 1 < pairs.size() && !failed; k += 2) {
    const uint32_t t = pairs[k];
    uint32_t v = pairs[k + 1];
    li_trans_cursor c;
    for (int ok = first_trans_li(x, t, &c); ok != 0 && !failed; ok = next_trans_li(x, &c)) {
      switch (op) {
        case LI_OP_IN_MATCH:
        case LI_OP_ALIGNED_MATCH_1:
        case LI_OP_ALIGNED_MATCH_2:
          match_family(m, p, op, v, c.label, c.target);
          break;
        case LI_OP_IN_MATCH_PUSH:
          push_family(m, p, v, c.label, c.target);
          break;
        case LI_OP_ALIGNED:
          aligned_family(m, p, v, c.label, c.target);
          break;
        default:
          default_family(m, p, t, v, c.label, c.target);
          break;
      }
    }
  }
}

// Handles the codes met outside a block. v is a reference because the LI_TRIGSET case gives the
// state a new origin, which its remaining transitions in expand must use.
void matcher::default_family(uint32_t m, const ti_position& p, uint32_t t, uint32_t& v,
                             uint32_t code, uint32_t tt) {
  li_trans_cursor c, c2;
  switch (code) {
    case LI_OPEN_BLOCK:
      clear();
      at(p.item, p.state);
      if (li_predict_flag(x, tt) != 0)
        check(applies_predictor(&q, tt, v, g, x, store));
      else
        add_pair(&q, tt, v);
      // The separator divides the frames already in force from what is opened inside them;
      // applies_constraints looks for it right behind a distance frame. push_con sets the link
      // itself, so con_ref is needed just in the other branch.
      if (f(m, kConTotal) != 0)
        push_con(&q, &table, m, LI_CON_SEPARATOR);
      else
        con_ref(&q, &table, m);
      push_op(&q, m, LI_OP_IN_MATCH);
      mem_ref(&q, &table, m);
      queue();
      break;
    case LI_OUTPUT:
      for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c))
        for (int r = first_trans_li(x, c.target, &c2); r != 0; r = next_trans_li(x, &c2)) {
          values.clear();
          li_trans_cursor c3;
          uint32_t s = c2.target;
          // The values are the first labels along the chain below the second label. The guard
          // bounds the walk by the number of states, so a loop in the automaton cannot keep it
          // going for ever.
          for (uint32_t guard = 0; first_trans_li(x, s, &c3) != 0 && guard <= li_state_count(x);
               ++guard) {
            values.push_back(c3.label);
            s = c3.target;
          }
          li_run_add_output(run, &table, m, c.label, c2.label, values.data(),
                            static_cast<uint32_t>(values.size()));
        }
      break;
    case LI_REMEMBER:
      for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c)) {
        clear();
        at(p.item, p.state);
        add_pair(&q, c.target, v);
        copy_ops(&q, &table, m);
        // The label goes on top of the memory stack. Branching labels give one node apiece, and
        // these share the older memory of m.
        push_mem(&q, &table, m, c.label);
        con_ref(&q, &table, m);
        queue();
      }
      break;
    case LI_OPEN_AND:
    case LI_OPEN_SENT:
    case LI_OPEN_ORD:
    case LI_OPEN_PARA: {
      clear();
      at(p.item, p.state);
      if (f(m, kConTotal) != 0)
        push_con(&q, &table, m, LI_CON_SEPARATOR);
      else if (code == LI_OPEN_AND)
        con_ref(&q, &table, m);
      // LI_OPEN_AND pushes no frame of its own. That is why LI_CLOSE_AND pops the operator alone,
      // while the sentence, order and paragraph closings pop a constraint frame as well.
      uint32_t op = LI_OP_IN_AND;
      if (code == LI_OPEN_SENT) {
        push_con(&q, &table, m, LI_CON_SENT_OPEN);
        op = LI_OP_IN_SENT;
      } else if (code == LI_OPEN_ORD) {
        push_con(&q, &table, m, LI_CON_ORD_OPEN);
        op = LI_OP_IN_ORD;
      } else if (code == LI_OPEN_PARA) {
        push_con(&q, &table, m, LI_CON_PARA_OPEN);
        op = LI_OP_IN_PARA;
      }
      add_pair(&q, tt, v);
      push_op(&q, m, op);
      mem_ref(&q, &table, m);
      queue();
      break;
    }
    case LI_CLOSE_AND:
      clear();
      at(p.item, p.state);
      add_pair(&q, tt, v);
      check(pop_op(&q, &table, m));
      mem_ref(&q, &table, m);
      con_ref(&q, &table, m);
      if (!failed) queue();
      break;
    case LI_OPEN_DIST:
      for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c)) {
        clear();
        at(p.item, p.state);
        add_pair(&q, c.target, v);
        push_op(&q, m, LI_OP_IN_DIST);
        mem_ref(&q, &table, m);
        if (f(m, kConTotal) != 0) push_con(&q, &table, m, LI_CON_SEPARATOR);
        push_con(&q, &table, m, LI_CON_DIST_OPEN);
        push_con(&q, &table, m, c.label);
        queue();
      }
      break;
    case LI_CLOSE_DIST:
    case LI_CLOSE_SENT:
    case LI_CLOSE_ORD:
    case LI_CLOSE_PARA:
      clear();
      at(p.item, p.state);
      add_pair(&q, tt, v);
      check(pop_op(&q, &table, m));
      // pop_con_stack_trigset_node has set both the entries and the link, so no con_ref follows
      // here as it does for LI_CLOSE_AND.
      if (!failed) check(pop_con_stack_trigset_node(&q, &table, m));
      mem_ref(&q, &table, m);
      if (!failed) queue();
      break;
    case LI_OPEN_ORDDIST:
      for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c)) {
        clear();
        at(p.item, p.state);
        // One operator stands for two frames, order below distance, so closing takes one operator
        // pop and two constraint pops.
        push_op(&q, m, LI_OP_IN_ORDDIST);
        if (f(m, kConTotal) != 0) push_con(&q, &table, m, LI_CON_SEPARATOR);
        push_con(&q, &table, m, LI_CON_ORD_OPEN);
        push_con(&q, &table, m, LI_CON_DIST_OPEN);
        push_con(&q, &table, m, c.label);
        add_pair(&q, c.target, v);
        mem_ref(&q, &table, m);
        queue();
      }
      break;
    case LI_CLOSE_ORDDIST: {
      clear();
      at(p.item, p.state);
      add_pair(&q, tt, v);
      check(pop_op(&q, &table, m));
      if (!failed) check(pop_con_stack_trigset_node(&q, &table, m));
      mem_ref(&q, &table, m);
      if (failed) break;
      // The pops read from a recorded node, not from q. The state after the first pop is therefore
      // recorded as n, without being queued, and the second pop starts from n. The first removes
      // the distance frame, the second the order frame.
      const uint32_t n = record();
      clear();
      at(p.item, p.state);
      add_pair(&q, tt, v);
      copy_ops(&q, &table, n);
      if (f(n, kConTotal) != 0) check(pop_con_stack_trigset_node(&q, &table, n));
      mem_ref(&q, &table, n);
      if (!failed) queue();
      break;
    }
    case LI_TRIGSET: {
      if (t != 0) {
        const uint32_t rt = find_trans_li(x, t, LI_RULE_TABLE);
        if (rt != MV_NONE) g = rt;
      }
      if (li_predict_flag(x, t) == 0) break;
      clear();
      at(MV_NONE, MV_NONE);
      // This is the id that record() is about to give, so the pair names its own node as origin.
      // No other node may be recorded in between. The node is not queued; it is there for
      // applies_completer to find t waiting when a predicted rule ends.
      const uint32_t w = table.next_free;
      add_pair(&q, t, w);
      copy_ops(&q, &table, m);
      mem_ref(&q, &table, m);
      con_ref(&q, &table, m);
      record();
      clear();
      at(MV_NONE, MV_NONE);
      // The predicted start states go into a second node, with the node just recorded as their
      // origin.
      check(applies_predictor(&q, t, w, g, x, store));
      copy_ops(&q, &table, m);
      mem_ref(&q, &table, m);
      con_ref(&q, &table, m);
      if (!failed) queue();
      v = w;
      break;
    }
    case LI_END_RULE:
      clear();
      at(p.item, p.state);
      // Without a waiting pair there is nothing to continue, and the path ends without a new node.
      if (applies_completer(&q, tt, v, x, &table) != 0) {
        copy_ops(&q, &table, m);
        mem_ref(&q, &table, m);
        con_ref(&q, &table, m);
        queue();
      }
      break;
    // Aligned blocks must cover the same words, which the three registers follow. If the first
    // block matches item d on words 4 to 6, kReg1 is 4 and kReg2 is d; closing the block turns
    // kReg2 into the end, 7. An item of the second block puts its own end in kReg3, and that block
    // closes just when the two ends agree.
    case LI_OPEN_ALIGNED: {
      const uint32_t t2 = find_trans_li(x, tt, LI_OPEN_BLOCK);
      if (t2 == MV_NONE) break;
      for (int a = first_trans_li(x, t2, &c); a != 0; a = next_trans_li(x, &c)) {
        ti_walk w;
        if (c.label != LI_OPEN_CAPTURE) {
          for (uint32_t d = first_item_after_ti(items, &w, &p, c.label); d != MV_NONE;
               d = next_item_after_ti(items, &w)) {
            start_after(w);
            add_pair(&q, c.target, v);
            q.header[kReg1] = item_ti(items, d)->start;
            q.header[kReg2] = d;
            push_op(&q, m, LI_OP_ALIGNED_MATCH_1);
            queue();
          }
          continue;
        }
        // A capture has its item label one level deeper. The item is chosen here, in the same
        // step, because kReg2 must name an item when the first block closes.
        for (int z = first_trans_li(x, c.target, &c2); z != 0; z = next_trans_li(x, &c2))
          for (uint32_t d = first_item_after_ti(items, &w, &p, c2.label); d != MV_NONE;
               d = next_item_after_ti(items, &w)) {
            start_after(w);
            add_pair(&q, c2.target, v);
            q.header[kReg1] = item_ti(items, d)->start;
            q.header[kReg2] = d;
            push_op(&q, m, LI_OP_ALIGNED_MATCH_1);
            open_capture(m, d);
            queue();
          }
      }
      break;
    }
    case LI_PASS:
      // Moves to the targets below without using up an item; the labels on that level are not
      // looked at.
      for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c)) {
        clear();
        at(p.item, p.state);
        add_pair(&q, c.target, v);
        copy_ops(&q, &table, m);
        mem_ref(&q, &table, m);
        con_ref(&q, &table, m);
        queue();
      }
      break;
    default:
      break;
  }
}

// Handles the inside of a plain block or of either aligned block: the end of the block, the start
// of a capture, or a label to be matched by an item.
void matcher::match_family(uint32_t m, const ti_position& p, uint32_t op, uint32_t v, uint32_t code,
                           uint32_t tt) {
  if (code == LI_CLOSE_BLOCK) {
    clear();
    // The position returns to the value match_li starts with, so the next block is searched as
    // from the beginning. Order between blocks thus rests on the LI_CON_ORD frames, not on where
    // this block ended.
    at(MV_NONE, MV_NONE);
    add_pair(&q, tt, v);
    if (op == LI_OP_IN_MATCH) {
      check(pop_op(&q, &table, m));
    } else if (op == LI_OP_ALIGNED_MATCH_1) {
      copy_regs(&q, &table, m);
      const ti_item* d = item_ti(items, f(m, kReg2));
      // Changes kReg2 from an item index to that item's end, the form in which the second block is
      // compared with it.
      q.header[kReg2] = d != nullptr ? d->end : MV_NONE;
      check(replace_op_stack_trigset_node(&q, &table, m));
    } else {
      // The second block covers a different stretch, for example ending at word 7 where the first
      // ended at 9, so this path is dropped.
      if (f(m, kReg2) != f(m, kReg3)) return;
      copy_regs(&q, &table, m);
      check(pop_op(&q, &table, m));
    }
    mem_ref(&q, &table, m);
    con_ref(&q, &table, m);
    if (!failed) queue();
    return;
  }
  ti_walk w;
  if (code == LI_OPEN_CAPTURE) {
    if (op != LI_OP_ALIGNED_MATCH_1) {
      clear();
      at(p.item, p.state);
      add_pair(&q, tt, v);
      push_op(&q, m, LI_OP_IN_MATCH_PUSH);
      // Just the mark goes on the memory here; push_family adds the items as they match.
      push_mem(&q, &table, m, LI_CAPTURE_MARK);
      con_ref(&q, &table, m);
      queue();
      return;
    }
    li_trans_cursor c;
    for (int z = first_trans_li(x, tt, &c); z != 0; z = next_trans_li(x, &c))
      for (uint32_t d = first_item_after_ti(items, &w, &p, c.label); d != MV_NONE;
           d = next_item_after_ti(items, &w)) {
        start_after(w);
        add_pair(&q, c.target, v);
        copy_regs(&q, &table, m);
        q.header[kReg2] = d;
        open_capture(m, d);
        con_ref(&q, &table, m);
        queue();
      }
    return;
  }
  for (uint32_t d = first_item_after_ti(items, &w, &p, code); d != MV_NONE;
       d = next_item_after_ti(items, &w)) {
    start_after(w);
    add_pair(&q, tt, v);
    if (op == LI_OP_ALIGNED_MATCH_1) {
      copy_regs(&q, &table, m);
      q.header[kReg2] = d;
    } else if (op == LI_OP_ALIGNED_MATCH_2) {
      copy_regs(&q, &table, m);
      q.header[kReg3] = item_ti(items, d)->end;
    }
    int passed = 1;
    if (f(m, kConTotal) != 0) passed = applies_constraints(rules, items, d, &table, &q, m, store);
    copy_ops(&q, &table, m);
    mem_ref(&q, &table, m);
    // An item that fails the constraints still gets a node in the table, but its id does not reach
    // the agenda and the path stops.
    const uint32_t n = record();
    if (passed != 0) agenda.push_back(n);
  }
}

// Handles the inside of a capture. A capture that matches items 3 and 5 leaves the capture mark,
// 3, 5 and then the closing label on the memory stack, in that order.
void matcher::push_family(uint32_t m, const ti_position& p, uint32_t v, uint32_t code,
                          uint32_t tt) {
  if (code == LI_CLOSE_BLOCK) {
    clear();
    at(MV_NONE, MV_NONE);
    add_pair(&q, tt, v);
    con_ref(&q, &table, m);
    check(pop_op(&q, &table, m));
    if (!failed) queue();
    return;
  }
  if (code == LI_CLOSE_CAPTURE) {
    li_trans_cursor c, c2;
    for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c))
      for (int b = first_trans_li(x, c.target, &c2); b != 0; b = next_trans_li(x, &c2)) {
        // An LI_CAPTURE_FLAG behind the closing label is passed over, and the flag is pushed after
        // the label; otherwise matching goes on from the state right behind the label.
        const uint32_t s = c2.label == LI_CAPTURE_FLAG ? c2.target : c.target;
        clear();
        at(p.item, p.state);
        add_pair(&q, s, v);
        copy_regs(&q, &table, m);
        check(pop_op(&q, &table, m));
        if (failed) return;
        if (!q.ops.empty() && q.ops.front() == LI_OP_ALIGNED_MATCH_2) {
          const ti_item* d = item_ti(items, f(m, kReg2));
          push_mem(&q, &table, m, c.label);
          // During the capture the registers served the captured item. The linked operator node
          // still has the start and end of the first block, so they are taken back from there, and
          // kReg3 gets the end of the last captured item for the test at the block's end.
          const uint32_t prev = f(m, kPrevOp);
          if (prev != MV_NONE) copy_regs(&q, &table, prev);
          q.header[kReg3] = d != nullptr ? d->end : MV_NONE;
        } else {
          push_mem(&q, &table, m, c.label);
        }
        if (c2.label == LI_CAPTURE_FLAG) push_mem(&q, &table, m, LI_CAPTURE_FLAG);
        con_ref(&q, &table, m);
        queue();
      }
    return;
  }
  // Codes below LI_FIRST_LABEL are control codes and cannot name an item.
  if (code < LI_FIRST_LABEL) return;
  ti_walk w;
  for (uint32_t d = first_item_after_ti(items, &w, &p, code); d != MV_NONE;
       d = next_item_after_ti(items, &w)) {
    start_after(w);
    add_pair(&q, tt, v);
    int passed = 1;
    if (f(m, kConTotal) != 0) passed = applies_constraints(rules, items, d, &table, &q, m, store);
    copy_regs(&q, &table, m);
    // Keeps the last item matched, whose end is needed when the capture closes.
    q.header[kReg2] = d;
    copy_ops(&q, &table, m);
    push_mem(&q, &table, m, d);
    const uint32_t n = record();
    if (passed != 0) agenda.push_back(n);
  }
}

// Works between the two aligned blocks: either the whole construct closes and the operator below
// comes back, or the second block opens.
void matcher::aligned_family(uint32_t m, const ti_position& p, uint32_t v, uint32_t code,
                             uint32_t tt) {
  li_trans_cursor c, c2;
  ti_walk w;
  if (code == LI_CLOSE_ALIGNED) {
    clear();
    at(MV_NONE, MV_NONE);
    add_pair(&q, tt, v);
    check(pop_op(&q, &table, m));
    mem_ref(&q, &table, m);
    if (!failed) queue();
    return;
  }
  if (code != LI_OPEN_BLOCK) return;
  for (int a = first_trans_li(x, tt, &c); a != 0; a = next_trans_li(x, &c)) {
    if (c.label != LI_OPEN_CAPTURE) {
      // A plain label is looked up at word kReg1, where the first block began, so just the ends
      // remain to be compared.
      for (uint32_t d = first_item_at_ti(items, &w, &p, c.label, f(m, kReg1)); d != MV_NONE;
           d = next_item_at_ti(items, &w)) {
        start_after(w);
        add_pair(&q, c.target, v);
        copy_regs(&q, &table, m);
        q.header[kReg3] = item_ti(items, d)->end;
        push_op(&q, m, LI_OP_ALIGNED_MATCH_2);
        mem_ref(&q, &table, m);
        queue();
      }
      continue;
    }
    for (int z = first_trans_li(x, c.target, &c2); z != 0; z = next_trans_li(x, &c2))
      for (uint32_t d = first_item_after_ti(items, &w, &p, c2.label); d != MV_NONE;
           d = next_item_after_ti(items, &w)) {
        start_after(w);
        add_pair(&q, c2.target, v);
        q.header[kReg1] = item_ti(items, d)->start;
        q.header[kReg2] = d;
        push_op(&q, m, LI_OP_ALIGNED_MATCH_2);
        open_capture(m, d);
        queue();
      }
  }
}

}  // namespace

// Returns 1 when the search ran to its end, whether or not it gave an output, and also when there
// is nothing to run; 0 means an error stopped it, and outputs added before that stay in the run.
// rules may be null, in which case there is no trace.
int match_li(li_run* run, const ti* items, const liti* rules, const li* x, const liti_options*,
             liti_store* store) {
  if (run == nullptr || items == nullptr || x == nullptr || li_state_count(x) == 0) return 1;
  // The chart keeps its storage from call to call of the thread (a run
  // matches every LI of every chunk with it): allocating and freeing it per
  // call costs more than the matching of a short text. A nested call (none
  // is made today) gets a chart of its own.
  static thread_local trigset_table kept;
  static thread_local bool in_use = false;
  trigset_table own;
  const bool borrow = !in_use;
  trigset_table& table = borrow ? kept : own;
  // Gives the kept chart back on any way out, including an early return or an exception. A nested
  // call has on set to false, so it cannot release the chart its caller is still using.
  struct release {
    bool on;
    ~release() {
      if (on) in_use = false;
    }
  } released{borrow};
  in_use = true;
  table.node_count = 0;
  // Clearing keeps the capacity, so the reservations below cost something just the first time a
  // chart is used. next_free must go back to 0 along with it, since ids are offsets.
  table.nodes.clear();
  table.sizes.clear();
  table.next_free = 0;
  table.pairs.clear();
  table.next_pair = 0;
  table.nodes.reserve(100000);
  table.sizes.reserve(100000);
  matcher mt{run, items, rules, x, store, table, {}, {}, {}, 0, false};
  mt.table.debug = rules != nullptr ? rules->debug : 0;
  FILE* trace = mt.table.debug != 0 ? li_match_trace() : nullptr;
  if (trace != nullptr) print_li_trigsets(trace, x, rules->alphabet);
  mt.agenda.reserve(100);
  const uint32_t g = find_trans_li(x, 0, LI_RULE_TABLE);
  mt.g = g == MV_NONE ? 0 : g;
  mt.clear();
  mt.at(MV_NONE, MV_NONE);
  const uint32_t h = mt.table.next_free;
  // The start node is its own origin, like the node recorded for LI_TRIGSET, and predicted rules
  // share this node. The id has to be taken before the node is recorded.
  add_pair(&mt.q, 0, h);
  if (li_predict_flag(x, 0) != 0) mt.check(applies_predictor(&mt.q, 0, h, mt.g, x, store));
  mt.q.header[kOp] = LI_OP_DEFAULT;
  if (mt.failed) return 0;
  mt.queue();
  // The newest node is taken first, so one path is followed to its end before an older alternative
  // is resumed. The agenda holds offsets, not pointers, and these stay valid when the table grows.
  while (!mt.agenda.empty() && !mt.failed) {
    const uint32_t m = mt.agenda.back();
    mt.agenda.pop_back();
    mt.expand(m);
  }
  if (trace != nullptr) print_trigset_table(trace, &mt.table);
  return mt.failed ? 0 : 1;
}
