// Re-encoding an automaton's labels with the chmap compiled at build time.
#include "mvcl/recode_fso.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvcl/tests/chmap_fixture.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/encoding.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_del>;

// A byte automaton of the words (each of type 5): states first, then the
// transitions, then the types.
fso_own words(std::initializer_list<std::string> list, bool final_start = false) {
  // Arcs are gathered first because the number of states is known only after the last word.
  struct arc {
    uint32_t from, label, to;
  };
  std::vector<arc> arcs;
  std::vector<uint32_t> finals;
  // State 0 is the shared start, so numbering of new states begins at 1. Each word gets a chain of
  // its own, with no shared prefixes: "le" gives 0 -l-> 1 -e-> 2, with 2 final and three states in
  // all.
  uint32_t states = 1;
  for (const std::string& w : list) {
    uint32_t s = 0;
    // Reading as unsigned char keeps 0xE9 as label 233 instead of a sign-extended value.
    for (unsigned char c : w) {
      arcs.push_back({s, c, states});
      s = states++;
    }
    finals.push_back(s);
  }
  fso_own f(new_at_l13_fso_with_capacity(states + 1));
  for (uint32_t i = 0; i < states; i++) FSO_addState(f.get());
  for (const arc& a : arcs) {
    // The label is passed as a zero-terminated sequence, here of one symbol.
    uint32_t label[2] = {a.label, 0};
    FSO_addTrans(f.get(), a.from, label, a.to);
  }
  for (uint32_t s : finals) FSO_setStateType(f.get(), s, 5);
  if (final_start) FSO_setStateType(f.get(), 0, 5);
  return f;
}

using RecodeFsoTest = BuiltChmapTest;

TEST_F(RecodeFsoTest, Latin1WordBecomesUtf8) {
  fso_own src = words({"\xE9t\xE9"});
  fso_own out(recode_fso_chmap(src.get(), nullptr, ENCODING_LATIN1, ENCODING_UTF8, m));
  ASSERT_TRUE(out);
  EXPECT_EQ(lookup_string_fso(out.get(), "\xC3\xA9t\xC3\xA9"), 5u);
  EXPECT_EQ(lookup_string_fso(out.get(), "\xE9t\xE9"), MV_NONE);
  // The five bytes are C3 A9 74 C3 A9; with the start state that makes six. A larger count would
  // mean leftover states from the Latin-1 path.
  EXPECT_EQ(FSO_nb_states(out.get()), 6u);  // one path of five bytes, nothing else
  // Without a chmap the labels are copied.
  fso_own same(recode_fso_chmap(src.get(), nullptr, ENCODING_LATIN1, ENCODING_UTF8, nullptr));
  EXPECT_EQ(lookup_string_fso(same.get(), "\xE9t\xE9"), 5u);
}

TEST_F(RecodeFsoTest, AlternativesBecomeParallelPaths) {
  hash_string* alt = new_hash_string(16, 1);
  // The value lists the replacements for e as Latin-1 bytes, e itself among them, so the plain
  // spelling survives beside the two accented ones. They are recoded to UTF-8 along with the
  // labels.
  set_value_hash_string(alt, "e", "e\xE9\xE8");
  fso_own src = words({"le"});
  fso_own out(recode_fso_chmap(src.get(), alt, ENCODING_LATIN1, ENCODING_UTF8, m));
  free_hash_string(alt);
  ASSERT_TRUE(out);
  for (const char* w : {"le", "l\xC3\xA9", "l\xC3\xA8"})
    EXPECT_EQ(lookup_string_fso(out.get(), w), 5u) << w;
  // The alternatives must stand side by side: none may be skipped, which would accept "l", and
  // none may follow another, which would accept e and then é.
  EXPECT_EQ(lookup_string_fso(out.get(), "l"), MV_NONE);
  EXPECT_EQ(lookup_string_fso(out.get(), "le\xC3\xA9"), MV_NONE);
}

TEST_F(RecodeFsoTest, UnreachedFinalStartIsDropped) {
  fso_own src = words({"a"}, true);
  // The source does accept the empty word, so its absence from the result below comes from the
  // recoding. No arc leads back into state 0, and its type is lost while the word "a" keeps its
  // own.
  EXPECT_EQ(lookup_string_fso(src.get(), ""), 5u);
  fso_own out(recode_fso_chmap(src.get(), nullptr, ENCODING_LATIN1, ENCODING_UTF8, m));
  ASSERT_TRUE(out);
  EXPECT_EQ(lookup_string_fso(out.get(), "a"), 5u);
  EXPECT_EQ(lookup_string_fso(out.get(), ""), MV_NONE);
}

}  // namespace
