/*
 * Learns character maps from small word pair lists and checks what they answer, how they are
 * stored, and that their compiled form agrees with them. Most tests run the same path: learn()
 * turns text into a gene_map, gene_map_fso_of_gene_map may compile it, and map_text_with() maps
 * words through either form. The learned map serves as the reference for the compiled one, and
 * files are checked by writing, reading back and writing again. Damaged files must give a null
 * result, and a recording_handler placed before the failing call collects the messages.
 */
#include "mvfs/gene_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

namespace {

using map_own = std::unique_ptr<gene_map, release_fn<release_gene_map>>;
using fso_map_own = std::unique_ptr<gene_map_fso, free_fn<free_gene_map_fso>>;
using str_own = std::unique_ptr<d_string, void (*)(d_string*)>;
str_own new_str() { return str_own(new_d_string(16), free_d_string); }

// The string is built from pointer and length, so the full length reported by the buffer is
// compared and not just the part up to a zero byte.
std::string context(const std::string& word, uint32_t i) {
  str_own out = new_str();
  EXPECT_EQ(context_string_gene_map(out.get(), word.c_str(), i, '$'), 1);
  return std::string(get_d_string(out.get()), length_d_string(out.get()));
}

// The same interleaving, written the obvious way.
std::string reference_context(const std::string& w, size_t i) {
  // l holds the letters to the left of i, nearest first, and r those to the right; each ends in
  // one '$'. For "abc" and i = 1, l is "a$" and r is "c$", which interleave to "ac$$".
  std::string l, r, out;
  for (size_t j = i; j-- > 0;) l += w[j];
  l += '$';
  r = w.substr(i + 1) + '$';
  // The left side goes first in each pair, and when one side runs out the rest of the other
  // follows unbroken: "$" and "bc$" give "$bc$".
  for (size_t k = 0; k < std::max(l.size(), r.size()); ++k) {
    if (k < l.size()) out += l[k];
    if (k < r.size()) out += r[k];
  }
  return out;
}

// A failed learn comes back as an empty pointer, so callers check it before use. The file can be
// closed right after learning since the map is complete by then.
map_own learn(const std::string& pairs, char eps = '0') {
  FILE* f = fso_test::file_of(pairs);
  gene_map* m = generalize_map_file(f, eps);
  fclose(f);
  return map_own(m);
}

// With keep 0 epsilon characters are left out of the result; with keep 1 they stay in it. The
// returned string is a copy made before out is destroyed.
std::string map_text_with(const gene_map* m, const std::string& w, int keep = 0) {
  str_own out = new_str(), work = new_str();
  EXPECT_EQ(map_word_gene_map(out.get(), w.c_str(), m, keep, work.get()), 1);
  return get_d_string(out.get());
}

std::string map_text_with(const gene_map_fso* g, const std::string& w, int keep = 0) {
  str_own out = new_str(), work = new_str();
  EXPECT_EQ(map_word_gene_map_fso(out.get(), w.c_str(), g, keep, work.get()), 1);
  return get_d_string(out.get());
}

TEST(GeneMap, NewMapIsEmpty) {
  map_own m(new_gene_map());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->state, 0);
  EXPECT_EQ(m->refcount, 0);
  EXPECT_EQ(m->owner, 0);
  EXPECT_EQ(m->epsilon, '0');
  for (int c = 0; c < 256; ++c) EXPECT_EQ(m->trees[c], nullptr);
}

TEST(GeneMap, ContextStrings) {
  EXPECT_EQ(context("abc", 0), "$bc$");
  EXPECT_EQ(context("abc", 1), "ac$$");
  EXPECT_EQ(context("abc", 2), "b$a$");
  EXPECT_EQ(context("ab", 0), "$b$");
  EXPECT_EQ(context("ab", 1), "a$$");
  EXPECT_EQ(context("x", 0), "$$");
  for (std::string w : {"hello", "abcdefgh", "zz", "qwertyuiopasdf"})
    for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(context(w, i), reference_context(w, i)) << w;
}

// Each letter has the same image in all its examples, so no context is needed and its tree stops
// at the root. Adding 256 to the type marks the image as decided: 'a' is 97, so its root has type
// 353.
TEST(GeneMap, IdentityPairsGeneralizeToOneDecidedState) {
  map_own m = learn("abc abc\nabd abd\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->state, 1);
  for (char c : std::string("abcd")) {
    AT_L13* t = m->trees[static_cast<uint8_t>(c)];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nb_states, 1u);
    EXPECT_EQ(t->state[0]->type, 256u + static_cast<uint8_t>(c));
  }
  // These letters stand in contexts that the examples never had, and still map because a decided
  // root asks for no context.
  EXPECT_EQ(map_text_with(m.get(), "dcba"), "dcba");
  EXPECT_EQ(map_text_with(m.get(), "abx"), "ab#");  // x never seen
  EXPECT_EQ(assert_struct_gene_map(m.get()), 1);
}

TEST(GeneMap, EpsilonImagesAndFirstExampleWins) {
  // 'h' drops after 'c'; the second "ach" example is ignored for the same
  // full contexts.
  map_own m = learn("ach ac0\nach xyz\nah ah\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(map_text_with(m.get(), "ach"), "ac");
  // The image of 'h' is the epsilon '0': it shows only when keep is 1.
  EXPECT_EQ(map_text_with(m.get(), "ach", 1), "ac0");
  EXPECT_EQ(map_text_with(m.get(), "ah"), "ah");
}

// In "ca" the context of 'c' is "$a$": the left edge comes first and tells nothing apart, the
// second character decides. Three examples say 'k' and two say 's', so the undecided states carry
// plain 'k' without the added 256.
TEST(GeneMap, DisagreeingContextsKeepMajorityAndLongerContexts) {
  // 'c' reads 'k' before a, o, u and 's' before e, i.
  map_own m = learn("ca ka\nco ko\ncu ku\nce se\nci si\n");
  ASSERT_NE(m, nullptr);
  const AT_L13* t = m->trees[static_cast<uint8_t>('c')];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->state[0]->type, static_cast<uint32_t>('k'));  // majority, undecided
  EXPECT_EQ(map_text_with(m.get(), "ca"), "ka");
  EXPECT_EQ(map_text_with(m.get(), "ce"), "se");
  EXPECT_EQ(map_text_with(m.get(), "ci"), "si");
  EXPECT_EQ(map_text_with(m.get(), "cy"), "k#");  // unseen right context: majority
}

TEST(GeneMap, BadLinesRaiseAndAreSkipped) {
  // The handler has to exist before learn() runs, since the messages are raised while the pairs
  // are read.
  vizev_testing::recording_handler rec;
  map_own m = learn("ab ab\nlonely\nabc ab\n\nba ba\n");
  ASSERT_NE(m, nullptr);
  // Two messages come from "lonely", which has no second word, and "abc ab", whose words differ in
  // length. The blank line is passed over silently, and the good pair after it is still learned.
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect syntax:\n----\n  lonely\n----\n"));
  EXPECT_EQ(map_text_with(m.get(), "ba"), "ba");
}

// The flag in brackets tells whether the map gives the listed image. The call returns 1 even
// though the second line differs, so a mismatch shows in the printed text and not in the return
// value.
TEST(GeneMap, CompareWithMapFile) {
  map_own m = learn("ach ac0\nab ab\n");
  FILE* in = fso_test::file_of("ach ac0\nab ax\n");
  std::string printed = fso_test::memfile(
      [&](FILE* out) { EXPECT_EQ(compare_with_map_file_gene_map(out, in, m.get()), 1); });
  fclose(in);
  EXPECT_EQ(printed, "[1] ach ac0\n[0] ab ax\n");
}

TEST(GeneMap, FileRoundTripAndStateZeroForm) {
  map_own m = learn("ca ka\nco ko\nce se\nach ac0\n");
  std::string bytes = fso_test::written_to_file([&](FILE* f) { write_gene_map(f, m.get()); });
  map_own back(fso_test::read_file_bytes(bytes, read_gene_map));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->epsilon, '0');
  for (std::string w : {"ca", "ce", "ach", "cocoa", "zca"})
    EXPECT_EQ(map_text_with(back.get(), w), map_text_with(m.get(), w)) << w;
  // Writing the read map again must give the same bytes, which covers parts of the map that the
  // five words do not reach.
  EXPECT_EQ(fso_test::written_to_file([&](FILE* f) { write_gene_map(f, back.get()); }), bytes);

  map_own empty(new_gene_map());
  std::string e = fso_test::memfile([&](FILE* f) { write_gene_map(f, empty.get()); });
  const unsigned char want[] = {0x84, 0x88, 0, 0, 106,  0,    0,    0,   '0',
                                0,    0,    0, 0, 0x00, 0xE1, 0xF5, 0x05};
  EXPECT_EQ(e, std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST(GeneMap, ReaderRefusesBadHeadersAndTruncations) {
  vizev_testing::recording_handler rec;
  map_own m = learn("ca ka\nco ko\nce se\n");
  std::string bytes = fso_test::written_to_file([&](FILE* f) { write_gene_map(f, m.get()); });
  std::string bad = bytes;
  bad[0] = 1;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map), nullptr);
  // Only the lowest byte of the type was changed. The next byte is 0x88, so the little-endian
  // number becomes 0x8801 = 34817.
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (34817)\n"));
  bad = bytes;
  bad[4] = 100;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file version (100)\n"));
  // The loop tries all proper prefixes, from the empty file up to one lacking a single byte.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_EQ(fso_test::read_file_bytes(bytes.substr(0, cut), read_gene_map), nullptr) << cut;
  bad = bytes;
  // Offset 13 follows the type, version, epsilon and state (4 + 4 + 1 + 4 bytes). The two low
  // bytes become 0x0101 = 257, which is outside the 0 to 255 range that indexes trees.
  bad[13] = 0x01;  // first byte value 256 + 'c'
  bad[14] = 0x01;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map), nullptr);
}

// Random example sets: the compiled form maps every word exactly as the
// learned map, also after a file round trip of the compiled form.
TEST(GeneMapFso, MapsEveryWordAsTheLearnedMap) {
  // The seed is fixed unless VIZEV_SEED overrides it, and failure messages print it so that a
  // failing run can be repeated.
  uint32_t seed = 19;
  if (const char* s = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(atoi(s));
  std::mt19937 rng(seed);
  const std::string letters = "abcdeh0";
  auto word = [&](size_t len) {
    std::string w;
    // The last entry of letters is '0', the epsilon. Leaving it out of the draw keeps it from
    // source words, while images draw from all seven.
    for (size_t i = 0; i < len; ++i) w += letters[rng() % (letters.size() - 1)];
    return w;
  };
  for (int round = 0; round < 8; ++round) {
    std::string pairs;
    for (int k = 0; k < 30; ++k) {
      // The image starts as a copy and is changed character by character, so both words of a pair
      // keep the same length, as the learner requires.
      std::string s = word(1 + rng() % 6), img = s;
      for (char& ch : img)
        if (rng() % 4 == 0) ch = letters[rng() % letters.size()];
      pairs += s + " " + img + "\n";
    }
    map_own m = learn(pairs);
    ASSERT_NE(m, nullptr);
    fso_map_own g(gene_map_fso_of_gene_map(m.get()));
    ASSERT_NE(g, nullptr) << "seed " << seed;
    std::string bytes =
        fso_test::written_to_file([&](FILE* f) { EXPECT_EQ(write_gene_map_fso(f, g.get()), 1); });
    fso_map_own back(fso_test::read_file_bytes(bytes, read_gene_map_fso));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fso_test::written_to_file([&](FILE* f) { write_gene_map_fso(f, back.get()); }),
              bytes);
    // Test words reach 8 letters while examples have at most 6, so contexts beyond the examples
    // turn up too.
    for (int k = 0; k < 200; ++k) {
      std::string w = word(1 + rng() % 8);
      if (k % 10 == 0) w += "zq";  // bytes without a tree
      for (int keep = 0; keep < 2; ++keep) {
        // The learned map gives the expected text for both the fresh compiled form and the one
        // read back from its file.
        std::string want = map_text_with(m.get(), w, keep);
        EXPECT_EQ(map_text_with(g.get(), w, keep), want) << "seed " << seed << " word " << w;
        EXPECT_EQ(map_text_with(back.get(), w, keep), want) << "seed " << seed << " word " << w;
      }
    }
  }
}

TEST(GeneMapFso, UnknownBytesEpsilonAndStates) {
  map_own m = learn("ach ac0\nab ab\n");
  fso_map_own g(gene_map_fso_of_gene_map(m.get()));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(map_text_with(g.get(), "xyz"), "###");
  EXPECT_EQ(map_text_with(g.get(), "ach", 1), "ac0");
  EXPECT_EQ(map_text_with(g.get(), "ach", 0), "ac");
  // With no epsilon character nothing real is dropped.
  g->epsilon = MV_NONE;
  // The '0' is now an ordinary character, so it stays although keep is 0.
  EXPECT_EQ(map_text_with(g.get(), "ach", 0), "ac0");

  vizev_testing::recording_handler rec;
  fso_map_own empty(new_gene_map_fso());
  std::string e =
      fso_test::memfile([&](FILE* f) { EXPECT_EQ(write_gene_map_fso(f, empty.get()), 0); });
  EXPECT_TRUE(rec.saw(MV_ERROR, "The structure cannot be saved in that state."));
  // The failed write still leaves the 16-byte header behind, and reading that header gives an
  // object in state 0 along with a message.
  EXPECT_EQ(e.size(), 16u);
  fso_map_own back(fso_test::read_bytes(e, read_gene_map_fso));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->state, 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't read the object in that state."));
}

TEST(GeneMapFso, ReaderRefusesDamage) {
  vizev_testing::recording_handler rec;
  map_own m = learn("ca ka\nco ko\nce se\nach ac0\n");
  fso_map_own g(gene_map_fso_of_gene_map(m.get()));
  ASSERT_NE(g, nullptr);
  std::string bytes = fso_test::written_to_file([&](FILE* f) { write_gene_map_fso(f, g.get()); });
  std::string bad = bytes;
  bad[0] = 0;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map_fso), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect input type."));
  bad = bytes;
  bad[4] = 7;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map_fso), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file version."));
  // Cuts start at 16, where the header is complete but says that a body follows. An empty map of
  // the same length is readable because its state is 0.
  for (size_t cut = 16; cut < bytes.size(); ++cut)
    EXPECT_EQ(fso_test::read_file_bytes(bytes.substr(0, cut), read_gene_map_fso), nullptr) << cut;
  // A class count that leaves state types without a class.
  bad = bytes;
  // The file ends with the class count and then class_count values of 4 bytes each. With 3 classes
  // the count would start 16 bytes before the end.
  size_t count_at = bytes.size() - 4 * (g->class_count + 1);
  bad[count_at] = 1;
  // The file is cut to the count and a single value, so its length agrees with the new count and
  // the refusal has to come from the state types.
  bad.resize(count_at + 8);
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_gene_map_fso), nullptr);
}

}  // namespace
