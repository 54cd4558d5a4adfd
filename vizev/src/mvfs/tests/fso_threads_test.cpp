// One finished object read by several threads at once: walks, lookups, the
// alphabet cache and the reference counts of records and kind objects. Run
// under ThreadSanitizer to see the reads write nothing unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Every (path, final type) of an acyclic one-band object, by its slots.
std::set<std::pair<std::string, uint32_t>> thread_language(FSOBJECT* f) {
  std::set<std::pair<std::string, uint32_t>> out;
  fso_trans_buf* b = f->getTransX(f);
  std::vector<std::pair<uint32_t, std::string>> todo{{0, ""}};
  while (!todo.empty()) {
    auto [s, w] = todo.back();
    todo.pop_back();
    if (uint32_t t = f->stateType(f, s)) out.insert({w, t});
    std::vector<std::pair<uint32_t, std::string>> next;
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      uint32_t label;
      f->labelsX(f, &label, t);
      next.push_back({f->arrStateX(f, t), w + static_cast<char>(label)});
    }
    todo.insert(todo.end(), next.begin(), next.end());
  }
  f->freeTransX(f, b);
  return out;
}

TEST(FsoThreads, ManyReadersOfOneFinishedObject) {
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> aut(init_at_l13(10));
  add_state_atl13(aut.get());
  const std::vector<std::string> words = {"a", "ab", "abc", "b", "bca", "cab", "cc"};
  for (size_t i = 0; i < words.size(); ++i)
    add_path_tree_atl13(aut.get(), 0, words[i].c_str(), static_cast<uint32_t>(i + 1));
  ref_take(aut->refcount);  // the test's own hold on the automaton
  FSOBJECT* shared = at_l13_fso_wrap(aut.get());
  ASSERT_NE(shared, nullptr);
  ref_take(shared->refcount);  // the test's own hold
  const auto expected = thread_language(shared);

  constexpr int kThreads = 6;
  std::vector<alph_o*> seen(kThreads, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 50; ++round) {
        // A reader's own hold on the shared record.
        ref_take(shared->refcount);
        alph_o* a = shared->getAlph(shared, 0);
        if (seen[k] == nullptr) seen[k] = a;
        if (a == nullptr || a != seen[k]) ++wrong;
        if (thread_language(shared) != expected) ++wrong;
        for (size_t i = 0; i < words.size(); ++i)
          if (lookup_at_l13(words[i].c_str(), aut.get()) != i + 1) ++wrong;
        // A surface of its own over the shared automaton.
        FSOBJECT* mine = at_l13_fso_wrap(aut.get());
        if (mine == nullptr || thread_language(mine) != expected) ++wrong;
        free_fso_surface(&mine);
        free_fso(shared);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (alph_o* a : seen) EXPECT_EQ(a, seen[0]);  // one cached alphabet for every reader
  EXPECT_EQ(shared->refcount, 1);
  EXPECT_EQ(aut->refcount, 2);  // the test's and the shared record's holds
  free_fso(shared);             // frees the record and drops its hold
  EXPECT_EQ(aut->refcount, 1);
}

}  // namespace
