// Answer sets and concept ranking.
#include "mvqa/qa_answers.h"

#include <algorithm>

#include "mvdt/path_tree.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_request.h"

answer_set* new_answer_set() {
  auto* as = new answer_set();
  as->output_tree = new_path_tree();
  return as;
}

void reset_answer_set(answer_set* as) {
  as->answer_ids.clear();
  as->answer_names.clear();
  as->answer_index_by_name.clear();
  as->instance_ids.clear();
  as->occurrences_by_instance.clear();
  as->records_by_answer.clear();
  if (as->output_tree != nullptr) clear_path_tree(as->output_tree);
  // These arrays are zeroed but keep their length, so after a reset size() says nothing about how
  // much is in use. The counters set to 0 below do.
  for (std::vector<int32_t>* v :
       {&as->instance_counts, &as->instance_starts, &as->instance_terms, &as->best_instances,
        &as->own_counts, &as->nb_child_answers, &as->kept_answers, &as->kept_instances,
        &as->log_documents, &as->log_contexts, &as->log_instances})
    std::fill(v->begin(), v->end(), 0);
  as->nb_answers = 0;
  as->nb_instances = 0;
  as->instance_terms_fill = 0;
  as->nb_best_instances = 0;
  as->nb_log = 0;
  as->last_document = 100000000;
  as->last_context = 100000000;
  as->term_texts.clear();
  as->context_texts.clear();
}

void free_answer_set(answer_set* as, int32_t owner) {
  if (as == nullptr) return;
  if (as->output_tree != nullptr) free_path_tree(as->output_tree, owner);
  delete as;
}

namespace {

// Stores value at index i, first growing the vector with zeros when i lies past its end. It does
// not shrink, so slots beyond the written ones read as 0.
void put(std::vector<int32_t>* v, size_t i, int32_t value) {
  if (v->size() <= i) v->resize(i + 1, 0);
  (*v)[i] = value;
}

// The first n of 0..count-1 ordered by counts[i] (unsigned, larger first),
// then by the lower number.
std::vector<int32_t> select_best(const std::vector<int32_t>& counts, uint32_t count, uint32_t n) {
  std::vector<int32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = static_cast<int32_t>(i);
  // Counts compare as unsigned, so a negative count would rank above every positive one. The tie
  // on the lower number makes the order total and the result repeatable: counts 2, 5, 5 with n = 2
  // give 1, 2.
  auto better = [&counts](int32_t a, int32_t b) {
    auto ca = static_cast<uint32_t>(counts[static_cast<size_t>(a)]);
    auto cb = static_cast<uint32_t>(counts[static_cast<size_t>(b)]);
    return ca != cb ? ca > cb : a < b;
  };
  // Only the first n places are sorted, and n must not exceed count or the middle iterator runs
  // past the end. Both uses clamp n with std::min beforehand.
  std::partial_sort(order.begin(), order.begin() + n, order.end(), better);
  order.resize(n);
  return order;
}

const char* base_name(const path_tree* t, uint32_t node) {
  const char* base = path_basename(t, node);
  return base != nullptr ? base : path_of_path_tree(t, node);
}

// Depth-first walk from node 0 with explicit stacks; enter(node, parent) is
// called before the children, leave(node, parent) after them (parent
// UINT32_MAX for the root).
template <class Enter, class Leave>
void walk_tree(const path_tree* t, Enter enter, Leave leave) {
  // The two stacks move together: entered.back() is the index of the next child to visit of
  // nodes.back(). Node 0 is entered unconditionally, so the tree must hold at least one node; the
  // calls check count first.
  std::vector<uint32_t> nodes{0};
  std::vector<uint32_t> entered{0};
  enter(0u, UINT32_MAX);
  while (!nodes.empty()) {
    uint32_t node = nodes.back();
    if (entered.back() < child_count_path_tree(t, node)) {
      uint32_t child = child_path_tree(t, node, entered.back()++);
      enter(child, node);
      nodes.push_back(child);
      entered.push_back(0);
      continue;
    }
    nodes.pop_back();
    entered.pop_back();
    // The node is already popped here, so the top of the stack is its parent.
    leave(node, nodes.empty() ? UINT32_MAX : nodes.back());
  }
}

}  // namespace

void add_answer_occurrence(answer_set* as, int32_t concept_id, const char* concept_name,
                           const int32_t* terms, int32_t document, int32_t context_offset) {
  uint32_t a = 0;
  auto found = as->answer_ids.find(concept_id);
  if (found != as->answer_ids.end()) {
    a = found->second;
  } else {
    // Numbers are dense, the new one being the old count. The name given with a concept's first
    // occurrence stays; a name passed later for the same id is ignored.
    a = as->nb_answers++;
    as->answer_ids.emplace(concept_id, a);
    if (as->answer_names.size() <= a) as->answer_names.resize(size_t{a} + 1);
    as->answer_names[a] = concept_name;
  }
  size_t n = 0;
  while (terms[n] != QA_LIST_END) ++n;
  std::vector<int32_t> key(terms, terms + n);
  uint32_t k = 0;
  auto inst = as->instance_ids.find(key);
  if (inst != as->instance_ids.end()) {
    k = inst->second;
  } else {
    k = as->nb_instances++;
    as->instance_ids.emplace(std::move(key), k);
    put(&as->instance_starts, k, static_cast<int32_t>(as->instance_terms_fill));
    // The bound i <= n copies the end mark as well. A list of two terms therefore takes three
    // places, and the next new instance starts three further on.
    for (size_t i = 0; i <= n; ++i) put(&as->instance_terms, as->instance_terms_fill++, terms[i]);
    put(&as->instance_counts, k, 0);
    if (as->occurrences_by_instance.size() <= k) as->occurrences_by_instance.resize(size_t{k} + 1);
    as->occurrences_by_instance[k].clear();
  }
  ++as->instance_counts[k];
  // The third field is the answer here, while in records_by_answer it is the instance.
  as->occurrences_by_instance[k].push_back({context_offset, document, static_cast<int32_t>(a)});
  // The three log arrays run in parallel and get one entry per call, repeats included, in call
  // order.
  put(&as->log_documents, as->nb_log, document);
  put(&as->log_contexts, as->nb_log, context_offset);
  put(&as->log_instances, as->nb_log, static_cast<int32_t>(k));
  ++as->nb_log;
  as->last_document = document;
  as->last_context = context_offset;
}

int rank_answers(answer_set* as, const kqd* dict, const qa_state* qs) {
  // 1. Best instances.
  uint32_t n = std::min(static_cast<uint32_t>(std::max(qs->max_instances, 0)), as->nb_instances);
  // select_best reads one count per instance, so the array must reach nb_instances. The max keeps
  // a longer array left from an earlier request from being cut.
  as->instance_counts.resize(std::max<size_t>(as->instance_counts.size(), as->nb_instances), 0);
  as->best_instances = select_best(as->instance_counts, as->nb_instances, n);
  as->nb_best_instances = n;

  // 2. Grouping: one record per answer and kept instance.
  as->records_by_answer.assign(as->nb_answers, {});
  // An instance gives at most one record to an answer, that of its first occurrence there.
  // Occurrences under answers 0, 1, 0 give one record to 0 and one to 1, so the size of an
  // answer's list is its number of kept instances, not of occurrences.
  for (int32_t k : as->best_instances) {
    std::vector<uint32_t> met;
    for (const answer_record& r : as->occurrences_by_instance[static_cast<size_t>(k)]) {
      auto a = static_cast<uint32_t>(r[2]);
      if (std::find(met.begin(), met.end(), a) != met.end()) continue;
      met.push_back(a);
      as->records_by_answer[a].push_back({r[0], r[1], k});
    }
  }

  // 3. Concept counts over the tree.
  for (uint32_t j = 0; j < as->nb_answers; ++j) {
    std::string name = as->answer_names[j];
    // One trailing underscore is dropped so that the name can equal a tree node's base name. If
    // two answers end up with the same name, the later one holds the index entry.
    if (!name.empty() && name.back() == '_') name.pop_back();
    as->answer_index_by_name[name] = j;
  }
  as->answer_names.resize(as->nb_answers);
  as->own_counts.assign(as->nb_answers, 0);
  as->nb_child_answers.assign(as->nb_answers, 0);
  as->kept_answers.assign(as->nb_answers, 0);
  as->kept_instances.assign(as->nb_instances, 0);
  const path_tree* tree = dict != nullptr ? dict->concept_tree : nullptr;
  std::vector<uint32_t> node_answer;
  if (tree != nullptr && tree->count > 0) {
    node_answer.resize(tree->count);
    for (uint32_t node = 0; node < tree->count; ++node) {
      std::string name = base_name(tree, node);
      auto found = as->answer_index_by_name.find(name);
      if (found == as->answer_index_by_name.end()) {
        // A node whose name no answer bears gets a number from nb_answers upwards, and every array
        // indexed by answer grows with it to stay aligned. The selection and the marking below
        // stop at nb_answers, so these numbers are never kept as answers. Nodes with the same base
        // name share one number.
        auto j = static_cast<uint32_t>(as->answer_names.size());
        as->answer_index_by_name.emplace(name, j);
        as->answer_names.push_back(name);
        as->own_counts.push_back(0);
        as->nb_child_answers.push_back(0);
        as->kept_answers.push_back(0);
        as->records_by_answer.emplace_back();
        node_answer[node] = j;
      } else {
        node_answer[node] = found->second;
      }
    }
    walk_tree(
        tree, [](uint32_t, uint32_t) {},
        [&](uint32_t node, uint32_t parent) {
          uint32_t a = node_answer[node];
          // Counts are set only through tree nodes, so an answer whose name is not in the tree
          // stays at 0. A parent counts its direct children that have records: children with 2, 0
          // and 3 give it 2.
          auto own = static_cast<int32_t>(as->records_by_answer[a].size());
          as->own_counts[a] = own;
          if (own != 0 && parent != UINT32_MAX) ++as->nb_child_answers[node_answer[parent]];
        });
  }

  // 4. Best concepts and the output tree.
  uint32_t m = std::min(static_cast<uint32_t>(std::max(qs->max_concepts, 0)), as->nb_answers);
  // A zero count does not exclude an answer: with 3 answers and max_concepts 5, all three are
  // kept. Without a tree all counts are 0 and the lowest numbers win.
  for (int32_t a : select_best(as->own_counts, as->nb_answers, m))
    as->kept_answers[static_cast<size_t>(a)] = 1;
  as->concept_tree = tree;
  clear_path_tree(as->output_tree);
  if (tree != nullptr && tree->count > 0) {
    add_path_tree(as->output_tree, path_of_path_tree(tree, 0));
    // Parents are entered before their children, so out_of[parent] is final when a child reads it.
    // A node that is not copied passes on its parent's output node: if a is skipped in root/a/b, b
    // hangs directly under root.
    std::vector<uint32_t> out_of(tree->count, 0);  // output node for a node's descendants
    walk_tree(
        tree,
        [&](uint32_t node, uint32_t parent) {
          if (parent == UINT32_MAX) return;
          uint32_t a = node_answer[node];
          out_of[node] = out_of[parent];
          if (as->nb_child_answers[a] > 1 || as->kept_answers[a] == 1)
            out_of[node] =
                add_child_path_tree(as->output_tree, out_of[parent], base_name(tree, node));
        },
        [](uint32_t, uint32_t) {});
  }

  // 5. Marking.
  for (uint32_t a = 0; a < as->nb_answers; ++a)
    if (as->kept_answers[a] == 1)
      for (const answer_record& r : as->records_by_answer[a])
        as->kept_instances[static_cast<size_t>(r[2])] = 1;
  return 1;
}
