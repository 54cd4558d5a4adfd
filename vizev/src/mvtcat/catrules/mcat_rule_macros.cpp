/*
 * Records which rule uses which other rule and derives from that what the rule set needs. The
 * record is held twice, as a flat list of pairs and as one row of used rules per using rule;
 * adding and clearing change both together. Once the pairs are in, the rows are flattened into the
 * rule set's arrays, the pairs give levels or reveal a cycle, and both together spread a flag from
 * users to the rules they use. Building the macro sets is separate: it works on a term file
 * through two work files and does not touch the record.
 */
#include "mvtcat/catrules/mcat_rule_macros.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/action_sets.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcatrules.h"

mcat_rule_macros* new_mcat_rule_macros() {
  auto* t = new (std::nothrow) mcat_rule_macros;
  if (t == nullptr) return nullptr;
  // reserve throws where the nothrow new returns null; catching it here turns both failures into a
  // null result without a leak.
  try {
    t->uses.reserve(100);
    t->rows.reserve(100);
  } catch (const std::bad_alloc&) {
    delete t;
    return nullptr;
  }
  return t;
}

void free_mcat_rule_macros(mcat_rule_macros* t, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  delete t;
}

// Rule u uses rule v. Repeated pairs are kept, in the order added.
void add_mcat_rule_macros(mcat_rule_macros* t, uint32_t u, uint32_t v) {
  t->uses.emplace_back(u, v);
  if (t->rows.size() <= u) t->rows.resize(size_t{u} + 1);
  t->rows[u].push_back(v);
}

void clear_mcat_rule_macros(mcat_rule_macros* t) {
  t->uses.clear();
  t->rows.clear();
}

int build_macro_sets_mcat_rule_macros(const char* term_file, const char* work, int32_t* next_set_id,
                                      d_int* set_offsets, int32_t* next_list_index,
                                      d_int* set_lists, std::vector<uint32_t>* out,
                                      uint32_t rule_count) {
  std::string sorted = std::string(work) + "/macros.m2";
  std::string sets = std::string(work) + "/macros.m3";
  // Set before anything can fail, so rules without a set, and all rules after a failure, read
  // MCAT_NONE.
  out->assign(rule_count, MCAT_NONE);
  if (!catmatch::sort_lines(term_file, sorted.c_str(), 10000000)) {
    P_THROWF(0, "%s: cannot open file\n", term_file);
    return 0;
  }
  if (build_action_sets_mcat_matcher(sets.c_str(), next_set_id, set_offsets, next_list_index,
                                     set_lists, sorted.c_str(), nullptr, 0) != 1)
    return 0;
  std::vector<std::string> lines;
  if (!catmatch::read_lines(sets.c_str(), "build_macro_sets_mcat_rule_macros", &lines)) return 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const char* p = line.c_str();
    // Lines read as rule, comma, set id, with an optional '@' in front: "@12,7" stores 7 for rule
    // 12. The first line without a comma ends the reading.
    if (*p == '@') p++;
    const char* comma = strchr(p, ',');
    if (comma == nullptr) break;
    long rule = atol(p);
    long id = atol(comma + 1);
    // The parser keeps macro rule numbers below the rule count.
    if (rule >= 0 && static_cast<uint64_t>(rule) < rule_count)
      (*out)[static_cast<size_t>(rule)] = static_cast<uint32_t>(id);
  }
  return 1;
}

// Lays the rows end to end, each closed by MCAT_END_OF_LIST, and notes where each rule's list
// begins. For three rules where only rule 0 has uses, 1 and 2, the words are 1, 2, end, end, end
// and the starts 0, 3, 4.
int flatten_mcat_rule_macros(mcatrules* rules, uint32_t rule_count, const mcat_rule_macros* t) {
  std::vector<uint32_t> words;
  auto* start = static_cast<uint32_t*>(mem_calloc(uint64_t{rule_count} * 4 + 4));
  if (start == nullptr) return 0;
  for (uint32_t r = 0; r < rule_count; r++) {
    start[r] = static_cast<uint32_t>(words.size());
    if (r < t->rows.size()) words.insert(words.end(), t->rows[r].begin(), t->rows[r].end());
    words.push_back(MCAT_END_OF_LIST);
  }
  auto* list = static_cast<uint32_t*>(mem_alloc(words.size() * 4 + 4));
  if (list == nullptr) {
    mem_free(start);
    return 0;
  }
  if (!words.empty()) memcpy(list, words.data(), words.size() * 4);
  // The old arrays are released only after both new ones exist, so a failed allocation leaves the
  // rule set as it was.
  mem_free(rules->rule_macro_start);
  mem_free(rules->macro_words);
  rules->rule_macro_start = start;
  rules->macro_words = list;
  rules->macro_word_count = static_cast<uint32_t>(words.size());
  return 1;
}

// A rule without uses has level 0, any other one more than the highest level it uses: with 0 using
// 1 and 1 using 2, the levels are 2, 1, 0 and the result is 3, the number of levels. Rule numbers
// in the pairs must be below n, as they index done and levels directly.
uint32_t compute_levels_mcat_rule_macros(uint32_t* levels, uint32_t n, const mcat_rule_macros* t) {
  std::fill(levels, levels + n, 0u);
  std::vector<uint8_t> done(n, 0);
  uint32_t highest = 0;
  // The passes need the uses of one rule together and the rules in
  // increasing order: the parser's order when rule numbers grow line by
  // line; a stable sort keeps it for any other file.
  std::vector<std::pair<uint32_t, uint32_t>> pending(t->uses);
  std::stable_sort(pending.begin(), pending.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint32_t, uint32_t>> next;
  bool first = true;
  while (!pending.empty()) {
    size_t before = pending.size();
    next.clear();
    uint32_t reached = 0;  // rules below this one were marked in the first pass
    size_t i = 0;
    while (i < pending.size()) {
      uint32_t u = pending[i].first;
      if (first) {
        // Rule numbers skipped between two users have no uses themselves, so they are finished at
        // level 0.
        for (; reached < u; reached++) done[reached] = 1;
        reached = u + 1;
      }
      bool all = true;
      for (; i < pending.size() && pending[i].first == u; i++) {
        uint32_t v = pending[i].second;
        if (done[v]) {
          if (levels[u] < levels[v] + 1) levels[u] = levels[v] + 1;
          highest = std::max(highest, levels[u]);
        } else {
          next.push_back(pending[i]);
          all = false;
        }
      }
      // A rule counts as done only when none of its pairs is left waiting; its level is then
      // final, and rules using it may build on it.
      if (all) done[u] = 1;
    }
    if (first) {
      for (; reached < n; reached++) done[reached] = 1;
      // The first pass is exempt from the cycle test: if 0 uses 1 and 1 uses nothing, the pair
      // waits because 1 is marked only at the end of that pass. In later passes, no progress means
      // the remaining pairs lie on a cycle or lead to one.
      first = false;
    } else if (next.size() == before) {
      P_THROWF(0, "Cyclic rules: %d rules pair(s) involved in cycles\n",
               static_cast<int>(next.size()));
      return MCAT_NONE;
    }
    pending.swap(next);
  }
  return highest + 1;
}

void propagate_flags_mcat_rule_macros(mcatrules* rules, const mcat_rule_macros* t) {
  uint8_t* flags = rules->rule_positional;
  if (flags == nullptr) return;
  uint32_t n = rules->rule_count;
  std::vector<uint32_t> stack;
  for (const auto& [u, v] : t->uses) {
    // A v already flagged can be skipped: either its own pairs come up in this loop, or the walk
    // that flagged it has followed its row.
    if (u >= n || v >= n || !flags[u] || flags[v]) continue;
    flags[v] = 1;
    stack.push_back(v);
    while (!stack.empty()) {
      uint32_t r = stack.back();
      stack.pop_back();
      if (r >= t->rows.size()) continue;
      for (uint32_t w : t->rows[r])
        if (w < n && !flags[w]) {
          // Flagging before pushing puts a rule on the stack at most once, so the walk ends even
          // when the uses form a cycle.
          flags[w] = 1;
          stack.push_back(w);
        }
    }
  }
}
