// Token patterns with break characters, class-string matchers and split
// builds, checked by matching against a brute-force search of the keys.
#include "mvltk/fpat_builders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvltk/aut_tokenizer.h"
#include "mvltk/fpat.h"
#include "mvltk/tests/fpat_test_util.h"
#include "mvltk/tests/ltk_temp_dir.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

namespace {

using match = std::tuple<int, int, int>;  // start, end, type

// The type argument picks the matching rule; the third member of each match is the final type of
// the pattern found, which is something else.
std::vector<match> run(const fpat* p, const char* text, int type) {
  return fpat_testing::matches_of(p, text, type);
}

using ltk_test::temp_dir;

// A word tokenizer: runs of letters and digits.
tokenizer_o* word_tokenizer(temp_dir& d) {
  // One pattern with its token type; write puts the text in a file of the temporary directory, and
  // its path goes to the builder.
  aut_tokenizer* a = build_aut_tokenizer(nullptr, d.write("words", "[a-zA-Z0-9]+,2\n").c_str());
  return a != nullptr ? new_aut_tokenizer(a) : nullptr;
}

TEST(TokenBreakFpat, KeysBecomeTokenStringsWithBreaks) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  tokenizer_o* tok = word_tokenizer(d);
  ASSERT_NE(tok, nullptr);
  // A key with number N is reported with type N + 1, so "a/b,1" gives 2. Tokens are framed by '/',
  // and the match covers both outer frames: "/a/ s/b/" is matched from 0 to 7. The key's own '/'
  // stands in the text as the token " s", so it cannot be taken for a frame.
  struct {
    const char* list;
    const char* text;  // a token string
    std::vector<match> expected;
    int break_byte;  // marked break byte, or -1 for none
  } rows[] = {
      {"a/b,1\n", "/a/ s/b/", {{0, 7, 2}}, '/'},
      {"x\\ty,2\n", "/x/\t/y/", {{0, 6, 3}}, 9},
      {"p\\x41q,0\n", "/p/A/q/", {{0, 6, 1}}, 0x41},  // escapes are matched decoded
      {"new york,4\n", "/we/new/york/", {{3, 12, 5}}, -1},
      {"New York,4\n", "/new/york/", {}, -1},  // not folded: no match
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list);
    fpat* p = build_token_break_fpat(d.write("l", r.list).c_str(), tok, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(run(p, r.text, 0), r.expected);
    EXPECT_EQ(p->has_breaks, r.break_byte >= 0 ? 1u : 0u);
    if (r.break_byte >= 0) {
      ASSERT_NE(p->break_table, nullptr);
      EXPECT_EQ(p->break_table[r.break_byte], 1);
    } else {
      EXPECT_EQ(p->break_table, nullptr);
    }
    // Each matcher refers to tok itself and is freed before the next is built, so tok has to
    // outlive them; it is freed once at the end of the test.
    EXPECT_EQ(p->pattern_tokenizer, tok);
    free_fpat(p, 0);
  }
  // The last argument turns on folding: "New York" is stored lowered and now matches the text that
  // the last row above did not.
  fpat* folded = build_token_break_fpat(d.write("f", "New York,4\n").c_str(), tok, 0, 0, 0, 1);
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(run(folded, "/new/york/", 0), (std::vector<match>{{0, 9, 5}}));
  EXPECT_EQ(folded->case_folded, 1u);
  free_fpat(folded, 0);
  // Cleared so that the last message can only come from the builds that follow.
  rec.clear();
  // One bad line fails the whole list, although "ok,1" before it is good.
  EXPECT_EQ(build_token_break_fpat(d.write("q", "ok,1\n\\q,3\n").c_str(), tok, 0, 0, 0, 0),
            nullptr);
  EXPECT_NE(rec.last().message.find("Invalid escape"), std::string::npos);
  EXPECT_EQ(build_token_break_fpat(d.write("x", "\\x4,3\n").c_str(), tok, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(build_token_break_fpat((d.path + "/none").c_str(), tok, 0, 0, 0, 0), nullptr);
  free_tokenizer_o(tok, 0);
}

TEST(ClassStringFpat, MatchesNameTheirClass) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  // A line is split at its first comma, so the class of "kiwi" is "FRUIT, green" with the second
  // comma kept. The line without a comma adds no key.
  std::string list = d.write("c", "red apple,FRUIT\nkiwi,FRUIT, green\nred,COLOUR\nno comma\n");
  fpat* p = build_cl_strings_fpat_folded(list.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->case_folded, 1u);
  d_string* name = new_d_string(16);
  // Prints each match as "start-end:class;". The type of a match is the number under which
  // type_name_fpat finds the class.
  auto names = [&](const char* text) -> std::string {
    std::string out;
    for (const match& m : run(p, text, 0)) {
      if (type_name_fpat(name, static_cast<uint32_t>(std::get<2>(m)), p) != 1) return "no name";
      out += std::to_string(std::get<0>(m)) + "-" + std::to_string(std::get<1>(m)) + ":" +
             get_d_string(name) + ";";
    }
    return out;
  };
  // "red" ends at 4 and "red apple" at 10; both start at 2 and both are reported, the earlier end
  // first.
  EXPECT_EQ(names("a red apple"), "2-4:COLOUR;2-10:FRUIT;");
  EXPECT_EQ(names("kiwi"), "0-3:FRUIT, green;");
  free_d_string(name);
  free_fpat(p, 0);
  // normalize: every KEY with ",5".
  std::string out = d.path + "/n";
  d.files.push_back(out);
  ASSERT_EQ(normalize_entries_cl_strings_fpat(out.c_str(), list.c_str()), 1);
  FILE* f = fopen(out.c_str(), "rb");
  char buf[200] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  // The classes are replaced by the fixed 5, and "no comma" is gone.
  EXPECT_EQ(std::string(buf, n), "red apple,5\nkiwi,5\nred,5\n");
  EXPECT_EQ(normalize_entries_cl_strings_fpat(out.c_str(), (d.path + "/none").c_str()), 0);
  EXPECT_NE(rec.last().message.find("Unable to open"), std::string::npos);
}

// Every occurrence of every key of a list, the brute-force way.
std::set<match> brute(const std::vector<std::pair<std::string, int>>& keys,
                      const std::string& text) {
  // The search goes on one byte after each hit, so overlapping occurrences count: "aa" in "aaa" is
  // found at 0 and at 1. Ends are inclusive, and the type is info + 1 as the matcher reports it.
  std::set<match> out;
  for (const auto& [k, info] : keys)
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1))
      out.emplace(static_cast<int>(at), static_cast<int>(at + k.size() - 1), info + 1);
  return out;
}

TEST(SplitFpat, ChunksMatchLikeTheWholeList) {
  temp_dir d;
  std::mt19937 rng(126);
  for (uint32_t chunks : {1u, 2u, 3u, 7u}) {
    std::vector<std::pair<std::string, int>> keys;
    std::set<std::string> used;
    std::string list;
    // Twelve distinct keys of one to three letters from a to c; there are 3 + 9 + 27 = 39 such
    // strings, so the loop can finish.
    while (keys.size() < 12) {
      std::string k;
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
        k += static_cast<char>('a' + rng() % 3);
      // A repeated key is dropped, as two numbers for one key would make the brute-force search
      // expect two types at the same place.
      if (!used.insert(k).second) continue;
      int info = static_cast<int>(rng() % 5);
      keys.emplace_back(k, info);
      list += k + "," + std::to_string(info) + "\n";
    }
    fpat* p = build_split_fpat(d.write("s", list).c_str(), 0, 0, 0, chunks, 1);
    ASSERT_NE(p, nullptr) << chunks;
    EXPECT_GE(p->subpattern_count, 1u);
    EXPECT_LE(p->subpattern_count, chunks);
    for (int round = 0; round < 20; ++round) {
      std::string text;
      for (int n = static_cast<int>(rng() % 15); n > 0; --n)
        text += static_cast<char>('a' + rng() % 3);
      // Compared as sets, because a split matcher lists its matches chunk by chunk and not by
      // their place in the text.
      std::vector<match> got = run(p, text.c_str(), 0);
      EXPECT_EQ(std::set<match>(got.begin(), got.end()), brute(keys, text))
          << chunks << " " << text;
    }
    free_fpat(p, 0);
  }
  // A list of two lines in three chunks: as many matchers as non-empty
  // chunks, matched in chunk order.
  fpat* p = build_split_fpat(d.write("t", "ab,1\ncd,2\n").c_str(), 0, 0, 0, 3, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->subpattern_count, 2u);
  // "ab" comes first although it stands later in the text, since its chunk is the first one.
  EXPECT_EQ(run(p, "cdab", 0), (std::vector<match>{{2, 3, 2}, {0, 1, 3}}));
  free_fpat(p, 0);
  EXPECT_EQ(build_split_fpat(d.write("e", "").c_str(), 0, 0, 0, 3, 1), nullptr);
  // Zero chunks is refused, also for a good list.
  EXPECT_EQ(build_split_fpat(d.write("z", "ab,1\n").c_str(), 0, 0, 0, 0, 1), nullptr);
  // Class strings in chunks, folded.
  fpat* c = build_split_cl_strings_fpat(d.write("c", "Red,R\nblue,B\n").c_str(), 0, 0, 2, 0);
  ASSERT_NE(c, nullptr);
  d_string* name = new_d_string(8);
  std::vector<match> m = run(c, "red", 0);
  ASSERT_EQ(m.size(), 1u);
  // The name is asked of the chunk matcher and not of c: "Red" is the first line, so it belongs to
  // subpatterns[0].
  EXPECT_EQ(type_name_fpat(name, static_cast<uint32_t>(std::get<2>(m[0])), c->subpatterns[0]), 1);
  EXPECT_STREQ(get_d_string(name), "R");
  free_d_string(name);
  free_fpat(c, 0);
}

TEST(SplitFpat, JoinLoadsAndRemovesChunkMatchers) {
  temp_dir d;
  fpat* a = build_fpat_from_file(d.write("a", "ab,1\n").c_str(), 0, 0, 0);
  fpat* b = build_fpat_from_file(d.write("b", "cd,2\n").c_str(), 0, 0, 0);
  std::string pa = d.path + "/a.fpat", pb = d.path + "/b.fpat";
  ASSERT_EQ(save_fpat_file(pa.c_str(), a), 1);
  ASSERT_EQ(save_fpat_file(pb.c_str(), b), 1);
  // The matchers can go before the join, which works from the saved files alone.
  free_fpat(a, 0);
  free_fpat(b, 0);
  const char* paths[] = {pa.c_str(), pb.c_str()};
  fpat* j = join_split_fpat(paths, 2);
  ASSERT_NE(j, nullptr);
  // The order of the paths decides the order of the matches, here "ab" and then "cd".
  EXPECT_EQ(run(j, "abcd", 0), (std::vector<match>{{0, 1, 2}, {2, 3, 3}}));
  // A result other than 0 means the file is gone: the join removes the files it has loaded.
  EXPECT_NE(access(pa.c_str(), F_OK), 0);
  EXPECT_NE(access(pb.c_str(), F_OK), 0);
  free_fpat(j, 0);
  EXPECT_EQ(join_split_fpat(paths, 0), nullptr);
}

}  // namespace
