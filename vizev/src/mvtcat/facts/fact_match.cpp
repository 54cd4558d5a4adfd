// Fact candidates over the sentence graph and their FACT and ARG items.
#include "mvtcat/facts/fact_match.h"

#include <new>

#include "mvstd/base.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_graph.h"

namespace {

// Searches the sentence graph and the rule automaton in step, then turns the accepted paths into
// items. find_fact_candidates_lei empties the list and starts one walk per graph state; a walk
// grows a tree of nodes that each point to their parent, and record rebuilds a path from it
// whenever the rules accept. The candidates stay in the list, which also holds the walk's scratch
// storage, until add_fact_items_of_candidates reads them, so that call must come before the list
// is cleared or searched again.
constexpr uint32_t kFactWeight = 1000;
// Word offsets within one arc of the graph's flat arcs array. An arc is named by the index of its
// first word, so arcs[a + kNext] is the next arc out of the same state, or MV_NONE at the end.
constexpr uint32_t kNext = 2;
constexpr uint32_t kTarget = 3;
constexpr uint32_t kLabel = 4;
constexpr uint32_t kItem = 5;

void record(fact_candidates* list, const tei* s, uint32_t node, uint32_t from) {
  const uint32_t depth = list->tree[node].depth;
  const uint32_t n = next_fact_candidate(list);
  fact_candidate& c = list->list[n];
  c.path.resize(depth);
  uint32_t last_target = list->tree[node].state;
  // Parents are followed from the last step to the first, so each step goes to place depth - 1.
  // The root has depth 0 and no step of its own, which ends the loop. Every place is overwritten,
  // as a spare candidate may still hold an older path.
  for (uint32_t k = node; list->tree[k].depth > 0; k = list->tree[k].parent)
    c.path[list->tree[k].depth - 1] = list->tree[k].step;
  // A bare first or last step (a detour arc) takes its token from the
  // nearest step with an item, else from the graph states.
  c.first = from;
  for (const fact_step& st : c.path) {
    const tei_item* it = get_item_tei(s, st.item);
    if (it != nullptr) {
      c.first = it->span->first;
      break;
    }
  }
  c.end = last_target;
  // Mirrors the search above from the other end. For a bare step, items over [3, 5) and [5, 6) and
  // another bare step, the candidate is 3 to 6; with no item at all it runs from the start state
  // to the last state reached.
  for (size_t i = c.path.size(); i-- > 0;) {
    const tei_item* it = get_item_tei(s, c.path[i].item);
    if (it != nullptr) {
      c.end = it->span->end;
      break;
    }
  }
}

}  // namespace

fact_candidates* new_fact_candidates() { return new (std::nothrow) fact_candidates; }

void free_fact_candidates(fact_candidates* list, int32_t owner) {
  if (list == nullptr || !ref_release_owned(list->refcount, list->owner, owner)) return;
  delete list;
}

// Only the count is reset; the entries and their path storage are reused by next_fact_candidate.
void clear_fact_candidates(fact_candidates* list) { list->count = 0; }

uint32_t next_fact_candidate(fact_candidates* list) {
  // Growing the list may move its entries, so a reference to an earlier candidate must not be held
  // across this call. A reused entry comes back with its old content.
  if (list->list.size() <= list->count) list->list.emplace_back();
  return list->count++;
}

uint32_t walk_fact_rules_lei(fact_candidates* list, const tei* s, const fsrules* rules,
                             uint32_t from) {
  const tei_graph* g = s->graph;
  // Candidates are appended, so the value returned here and below is the total in the list, not
  // the number this walk has found.
  if (rules == nullptr || rules->steps.empty() || from >= g->nb_states) return list->count;
  list->tree.clear();
  list->stack.clear();
  list->tree.push_back({from, 0, 0, {from, MV_NONE, 0, 0, 0}, MV_NONE});
  list->stack.push_back(0);
  while (!list->stack.empty()) {
    const uint32_t node = list->stack.back();
    list->stack.pop_back();
    // A copy, not a reference: the push_back below may reallocate the tree while n is still in
    // use.
    const fact_walk_node n = list->tree[node];
    // The depth test keeps an accepting start state from yielding an empty path. The walk goes on
    // after recording, so longer paths through the same node are found as well.
    if (n.depth >= 1 && rules->final_value[n.rule_state] != 0) {
      if (list->count >= FACT_MAX_CANDIDATES) break;
      record(list, s, node, from);
    }
    const auto& steps = rules->steps[n.rule_state];
    if (steps.empty()) continue;
    // Each arc is paired with every rule step of the same label, so one arc can open several
    // branches. The stack takes the last one pushed first, which sets the order of the candidates.
    for (uint32_t a = g->first_arc[n.state]; a != MV_NONE; a = g->arcs[size_t{a} + kNext]) {
      const uint32_t label = g->arcs[size_t{a} + kLabel];
      for (const fsrules_step& st : steps) {
        if (st.label != label) continue;
        if (list->tree.size() >= FACT_WALK_MAX_NODES) return list->count;
        const uint32_t target = g->arcs[size_t{a} + kTarget];
        list->tree.push_back({target,
                              st.target,
                              n.depth + 1,
                              {target, g->arcs[size_t{a} + kItem], st.arg, st.kind, st.weight},
                              node});
        list->stack.push_back(static_cast<uint32_t>(list->tree.size() - 1));
      }
    }
  }
  return list->count;
}

uint32_t find_fact_candidates_lei(fact_candidates* list, const tei* s, const fsrules* rules) {
  clear_fact_candidates(list);
  // The tree is emptied for each walk, so the node bound applies per start state, while the
  // candidate bound covers all of them together.
  for (uint32_t st = 0; st < s->graph->nb_states; ++st) walk_fact_rules_lei(list, s, rules, st);
  return list->count;
}

int add_fact_items_of_candidates(tei* s, const fsrules* rules, uint32_t data_index,
                                 const fact_candidates* list) {
  for (uint32_t c = 0; c < list->count; ++c) {
    const fact_candidate& cand = list->list[c];
    tei_item* fact = new_item_tei(s);
    if (fact == nullptr) return 1;
    fact->kind = TEI_FACT;
    fact->weight = static_cast<int32_t>(kFactWeight);
    fact->data_index = data_index;
    set_span_tei_item(fact, cand.first, cand.end);
    uint32_t concept_label = 0, position = 0, predicate_label = 0, predicate = 0;
    // The label must be known before the fact is added, so the path is read twice: here up to the
    // first capturing step with an argument label, and again below to make one ARG item for each
    // such step.
    for (const fact_step& st : cand.path) {
      if (st.item == MV_NONE || st.kind != FSRULES_CAPTURE_KIND) continue;
      if (!get_arg_label_fsrules(&concept_label, &position, &predicate_label, &predicate, st.arg,
                                 rules))
        continue;
      fact->label = predicate_label;
      fact->predicate_label = predicate_label;
      fact->predicate = predicate;
      break;
    }
    add_item_tei(s, fact);
    for (const fact_step& st : cand.path) {
      if (st.item == MV_NONE || st.kind != FSRULES_CAPTURE_KIND) continue;
      if (!get_arg_label_fsrules(&concept_label, &position, &predicate_label, &predicate, st.arg,
                                 rules))
        continue;
      const tei_item* covered = get_item_tei(s, st.item);
      if (covered == nullptr) continue;
      tei_item* arg = new_item_tei(s);
      if (arg == nullptr) return 1;
      arg->kind = TEI_ARG;
      arg->label = concept_label;
      arg->weight = static_cast<int32_t>(st.weight);
      arg->arg_position = position;
      arg->data_index = data_index;
      set_span_tei_item(arg, covered->span->first, covered->span->end);
      add_item_tei(s, arg);
      // Both items are already added when the relations name their numbers. The chain runs from
      // the fact to its argument and from the argument to the graph item it covers.
      add_relation_tei(s, TREL_FACT_DEP, arg->number, st.item);
      add_relation_tei(s, TREL_FACT_DEP, fact->number, arg->number);
    }
  }
  return 1;
}
