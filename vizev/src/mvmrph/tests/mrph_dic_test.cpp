// Morphological code dictionaries: code application (default code, digit
// rules, empty position lists, one-state templates, weights), the stream
// form of every version read, and damaged files.
#include "mvmrph/mrph_dic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvzp/bit_vector.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using vizev_testing::code_desc;
using vizev_testing::dump_builder;

// Frees with owner 0, so a dictionary that read_mrph_dic refused can sit in an empty dic_own and
// no free call is made for it.
struct dic_free {
  void operator()(mrph_dic* d) const { free_mrph_dic(d, 0); }
};
using dic_own = std::unique_ptr<mrph_dic, dic_free>;

// Each entry lists its states, each as label and arrival pairs, then its canonical-form rules. A
// state with an empty list comes out final. "@W" stands for the word, "@C0" and "@C1" for the
// results of rules 0 and 1. A rule's digit is how many last letters to remove, and the rest is
// appended: "3e" turns making into mak, then make. "#5" after a label is its weight.
std::vector<code_desc> codes() {
  return {
      {{{{"UNK", 1}}, {{"@W", 2}}, {}}, {}},                      // 0: default
      {{{{"N", 1}}, {{"@C0", 2}}, {}}, {"1"}},                    // 1: dogs -> dog
      {{{{"V", 1}}, {{"@C0", 2}, {"@C1", 2}}, {}}, {"3e", "3"}},  // 2: making -> make, mak
      {{{{"@W", 1}}, {}}, {"0xyz"}},                              // 3: rule without positions
      {{{}}, {}},                                                 // 4: one state
      {{{{"X", 1}}, {{"@C0", 2}, {"@C1", 2}}, {}}, {"2abc", "0"}},
      {{{{"A#5", 1}, {"B", 1}}, {{"C#-2", 2}, {"@W", 2}}, {}}, {}},  // 6: weights
  };
}

// With no builder and no work string passed in, the call returns a fresh builder that must be
// freed here. A null result becomes the text "null", so the tables can expect it like any other
// answer.
std::string applied(mrph_dic* d, uint32_t code, const char* word) {
  AT_LT44* b = mcode_at_lt44_mrph_dic(nullptr, code, word, d, nullptr);
  if (b == nullptr) return "null";
  std::string out = dump_builder(b);
  free_at_lt44_builder(b, 0);
  return out;
}

TEST(MrphDic, AppliesCodes) {
  dic_own d(vizev_testing::make_mrph_dic(codes()));
  ASSERT_TRUE(verify_mrph_dic(d.get()));
  struct row {
    uint32_t code;
    const char* word;
    const char* expect;
  } rows[] = {
      {MRPH_DIC_DEFAULT, "xyz", "0: UNK->1 | 1: xyz->2 | 2*:"},
      {0, "xyz", "0: UNK->1 | 1: xyz->2 | 2*:"},
      {1, "dogs", "0: N->1 | 1: dog->2 | 2*:"},
      {2, "making", "0: V->1 | 1: make->2 mak->2 | 2*:"},
      {4, "alone", "0*:"},
      // Two digits and three letters; the digit zero keeps the word.
      {5, "word", "0: X->1 | 1: woabc->2 word->2 | 2*:"},
      {5, "ab", "0: X->1 | 1: abc->2 ab->2 | 2*:"},
      {7, "beyond", "null"},
  };
  // MRPH_DIC_DEFAULT must give the same text as code 0, the default code. The seven codes run from
  // 0 to 6, so 7 is the first one outside and gives null.
  for (const row& r : rows) EXPECT_EQ(applied(d.get(), r.code, r.word), r.expect) << r.word;
  // A rule without positions adds no canonical form to the alphabet.
  EXPECT_EQ(applied(d.get(), 3, "foo"), "0: foo->1 | 1*:");
  // "0xyz" on foo would give fooxyz, but code 3 has no "@C0" arc to put it on, so the string must
  // not be left in the shared alphabet.
  EXPECT_EQ(find_alph_o(d->alphabet, "fooxyz"), MV_NONE);
  // Removing more letters than the word has: raised, the rule skipped.
  vizev_testing::recording_handler rec;
  // Both rules of code 2 remove 3 letters and "in" has 2. The two arcs stay in the automaton,
  // printed with ? where the form would be.
  EXPECT_EQ(applied(d.get(), 2, "in"), "0: V->1 | 1: ?->2 ?->2 | 2*:");
  EXPECT_TRUE(
      rec.saw(MV_ERROR,
              "The number of letter to be removed (3) is larger than the length of the word : in"));
  // A builder is reused (cleared) and keeps the caller's work string.
  AT_LT44* b = new_at_lt44_builder(2, 4);
  d_string* work = new_d_string(4);
  EXPECT_EQ(mcode_at_lt44_mrph_dic(b, 1, "cats", d.get(), work), b);
  EXPECT_EQ(mcode_at_lt44_mrph_dic(b, 2, "baking", d.get(), work), b);
  // Nothing of the noun analysis of cats may remain, which shows that the second call cleared the
  // builder before filling it.
  EXPECT_EQ(dump_builder(b), "0: V->1 | 1: bake->2 bak->2 | 2*:");
  free_d_string(work);
  free_at_lt44_builder(b, 0);
}

TEST(MrphDic, AppliesWeights) {
  dic_own d(vizev_testing::make_mrph_dic(codes()));
  ASSERT_TRUE(d->has_weights);
  d_int* w = new_d_int(2);
  // The weights land in w, in step with the builder's transitions. A label written without "#",
  // such as "B" or "@W", gets weight 0.
  AT_LT44* b = mcode_at_lt44_and_weights_mrph_dic(nullptr, w, 6, "run", d.get(), nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(dump_builder(b, w), "0: A/5->1 B/0->1 | 1: C/-2->2 run/0->2 | 2*:");
  // Code 1 has no weights of its own, so its zeros must replace the 5 and -2 left in w by code 6.
  EXPECT_TRUE(mcode_at_lt44_and_weights_mrph_dic(b, w, 1, "dogs", d.get(), nullptr));
  EXPECT_EQ(dump_builder(b, w), "0: N/0->1 | 1: dog/0->2 | 2*:");
  free_at_lt44_builder(b, 0);
  free_d_int(w);
}

// The layout of an older version, written by hand: 103 without the
// proper-noun code and the weight part, 1 without the proper-noun code and
// with one weight start per transition word, 2 with both.
std::string older(const mrph_dic* d, uint32_t version) {
  return stream_bytes::written([&](FILE* f) {
    // The version is word 0 and the type is word 1; the header checks further down patch these
    // words by index.
    write_two_u32(f, version, MRPH_DIC_TYPE);
    write_u32(f, 8533);
    write_alph_o(f, d->alphabet);
    write_u32(f, d->nb_codes);
    write_u32(f, d->size_state);
    write_u32(f, d->size_transitions);
    write_u32(f, d->default_code);
    if (version == 2) write_u32(f, d->pn_code);
    write_u32(f, d->word_separator);
    auto words = [&](const auto& v) {
      for (auto x : v) write_u32(f, static_cast<uint32_t>(x));
    };
    words(d->code_nb_states);
    words(d->transitions);
    words(d->code_trans_start);
    words(d->state_values);
    // The form counts and the canonical characters are single bytes in the stream, unlike the
    // 32-bit arrays around them, so they can't go through words().
    for (uint8_t c : d->code_nb_can_forms) write_u8(f, c);
    words(d->code_state_start);
    words(d->code_can_start);
    write_u32(f, d->nb_can);
    words(d->can_offsets);
    write_u32(f, d->size_can_chars);
    for (uint8_t c : d->can_chars) write_u8(f, c);
    words(d->code_can_pos_start);
    words(d->can_pos_index);
    write_u32(f, d->size_positions);
    words(d->positions);
    words(d->code_word_pos_start);
    write_u32(f, d->size_word_positions);
    words(d->word_positions);
    // Version 103 stops before the weight flag, so a dictionary read from it must report
    // has_weights as 0.
    if (version == 103) return;
    write_u32(f, d->has_weights);
    if (!d->has_weights) return;
    std::vector<uint32_t> starts = d->code_weight_start;
    // Versions 1 and 2 both get a start array of size_transitions entries, filled up with zeros,
    // so its length on the stream differs from that of the array in memory.
    starts.resize(d->size_transitions, 0);
    words(starts);
    write_bit_vector(f, d->weight_bits);
    write_u32(f, d->nb_weights);
    words(d->weights);
  });
}

dic_own read_back(const std::string& bytes) {
  FILE* in = stream_bytes::stream_of(bytes);
  mrph_dic* d = read_mrph_dic(in);
  fclose_file(in);
  return dic_own(d);
}

// Every code applied to a few words, as text.
std::string all_codes(mrph_dic* d) {
  // Each word has at least four letters and the largest removal is 3, so an undamaged dictionary
  // raises no length error here.
  std::string out;
  for (uint32_t c = 0; c < d->nb_codes; ++c)
    for (const char* w : {"making", "dogs", "xxxx"}) out += applied(d, c, w) + "\n";
  d_int* w = new_d_int(2);
  // A dictionary read from altered bytes may have no code 6, in which case the result is null and
  // the weighted part is left out.
  if (AT_LT44* b = mcode_at_lt44_and_weights_mrph_dic(nullptr, w, 6, "go", d, nullptr)) {
    out += dump_builder(b, w);
    free_at_lt44_builder(b, 0);
  }
  free_d_int(w);
  return out;
}

TEST(MrphDic, ReadsEveryVersionAndRefusesDamage) {
  // Runs once without a proper-noun code and once with code 2, since only some versions store it.
  for (uint32_t pn : {MRPH_DIC_DEFAULT, 2u}) {
    dic_own d(vizev_testing::make_mrph_dic(codes(), 0, pn));
    const std::string expect = all_codes(d.get());
    const std::string v3 =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mrph_dic(f, d.get()), 1); });
    dic_own back = read_back(v3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pn_code, pn);
    EXPECT_TRUE(back->int_alphabet);
    EXPECT_EQ(all_codes(back.get()), expect);
    const std::string again =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mrph_dic(f, back.get()), 1); });
    EXPECT_EQ(again, v3);
    for (uint32_t version : {2u, 1u, 103u}) {
      dic_own old = read_back(older(d.get(), version));
      ASSERT_TRUE(old) << version;
      // A version that doesn't store the proper-noun code must come back with MRPH_DIC_DEFAULT,
      // even when the dictionary written had code 2.
      EXPECT_EQ(old->pn_code, version == 2 ? pn : MRPH_DIC_DEFAULT) << version;
      EXPECT_EQ(old->int_alphabet != nullptr, version == 2) << version;
      EXPECT_EQ(old->has_weights != 0, version != 103) << version;
      if (version != 103) {
        // Version 103 is left out because its stream drops the weights that all_codes prints for
        // code 6.
        EXPECT_EQ(all_codes(old.get()), expect) << version;
      }
    }
    // The damage checks run on the first pass only.
    if (pn != MRPH_DIC_DEFAULT) continue;
    vizev_testing::recording_handler rec;
    // Header words: the type word is refused (not read on), so is a version
    // outside the four, the writer's older header of 106 among them.
    for (auto [word, value, message] : {std::tuple{1u, 7u, "Incorrect object type (7)\n"},
                                        std::tuple{0u, 106u, "Unknown version (106)\n"},
                                        std::tuple{0u, 4u, "Unknown version (4)\n"}}) {
      std::string bad = v3;
      std::memcpy(bad.data() + 4 * word, &value, 4);
      rec.clear();
      EXPECT_FALSE(read_back(bad)) << message;
      EXPECT_TRUE(rec.saw(MV_ERROR, message)) << message;
    }
    // Every cut is refused.
    for (size_t n = 0; n < v3.size(); n += 1 + n / 64)
      EXPECT_FALSE(read_back(v3.substr(0, n))) << n;
    // Starts and positions that application would write through are refused.
    auto altered = [&](auto change) {
      // A new dictionary for each change, so that a refusal comes from that change alone.
      dic_own x(vizev_testing::make_mrph_dic(codes()));
      change(x.get());
      return read_back(stream_bytes::written([&](FILE* f) { write_mrph_dic(f, x.get()); }));
    };
    rec.clear();
    // In code 1's transitions, word 0 is the label N, word 1 its arrival, word 2 the end of state
    // 0 and word 3 the "@C0" label. Position 3 is therefore right, while 1 would overwrite an
    // arrival state with a label.
    EXPECT_FALSE(altered([](mrph_dic* x) { x->positions[0] = 1; }));  // an arrival word
    EXPECT_FALSE(altered([](mrph_dic* x) { x->positions[0] = 999; }));
    EXPECT_FALSE(altered([](mrph_dic* x) { x->word_positions.back() = 3; }));  // unterminated
    EXPECT_FALSE(altered([](mrph_dic* x) { x->code_trans_start[1] = 1000; }));
    // Word 1 is the arrival of code 0's first transition, and code 0 has only states 0 to 2.
    EXPECT_FALSE(altered([](mrph_dic* x) { x->transitions[1] = 9; }));  // arrival outside
    EXPECT_FALSE(altered([](mrph_dic* x) { x->can_offsets[0] = 500; }));
    EXPECT_FALSE(altered([](mrph_dic* x) { x->code_nb_can_forms[1] = 200; }));
    // One past the last code, 6.
    EXPECT_FALSE(altered([](mrph_dic* x) { x->default_code = 7; }));
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid morphological code dictionary.\n"));
    // Every flipped byte is refused or read into a dictionary that applies.
    for (size_t i = 0; i < v3.size(); i += 5) {
      std::string bad = v3;
      bad[i] = static_cast<char>(bad[i] ^ 0x21);
      // The text is dropped: altered bytes may still form a valid dictionary with other answers,
      // so the check is only that applying it runs to the end.
      if (dic_own x = read_back(bad)) all_codes(x.get());
    }
  }
}

TEST(MrphDic, ChangesAlphabetAndDisplays) {
  dic_own d(vizev_testing::make_mrph_dic(codes()));
  const std::string before = applied(d.get(), 2, "making");
  // Not a string alphabet: nothing changes.
  alph_o* ints = init_alph_o_from_type(ALPH_TAG_INT);
  alph_o* old = d->alphabet;
  change_alphabet_mrph_dic(d.get(), ints);
  EXPECT_EQ(d->alphabet, old);
  release_alph_o(ints, 0);
  // Another string alphabet with other ids: same analyses.
  alph_o* other = new_string_alph_o(100);
  // These strings take ids first, so the dictionary's own labels get other numbers and its stored
  // ids have to be mapped, not copied.
  for (const char* s : {"a", "b", "c", "d"}) find_or_add_alph_o(other, s);
  // The test's own hold, given back by release_alph_o below; the dictionary must still be able to
  // display its labels after that.
  ++other->refcount;
  change_alphabet_mrph_dic(d.get(), other);
  EXPECT_EQ(d->alphabet, other);
  EXPECT_EQ(applied(d.get(), 2, "making"), before);
  d_string* s = new_d_string(8);
  // The separator id is kept outside the transitions, so it needs its own mapping to the new
  // alphabet.
  string_of_id_alph_o(other, s, d->word_separator);
  EXPECT_STREQ(get_d_string(s), "<W>");
  free_d_string(s);
  release_alph_o(other, 0);
  const std::string shown =
      stream_bytes::written([&](FILE* f) { display_mrph_dic(f, d.get(), 1); });
  // The 18 states are the sum over all codes. The 48 words are 15 transitions of two words each
  // plus one end word per state. Code 1's states show 3 to 5 as second number because code 0 takes
  // 0 to 2. Its "@C0" arc prints as ? since no word is applied, and it has no "@W", so its word
  // positions are empty.
  EXPECT_EQ(shown,
            "MRPH_DIC: \n7 codes\nsize_state: 18\nsize_transitions: 48\ndefault code : 0\n"
            "Word seperator : <W>\n-------------\nCODE 1\n3 states.\nAUTOMATON:\n[0,3]-N->1,\n"
            "[1,4]-?->2,\n[2,5]\nCANONICAL FORMS: 1\ncan form 0.\ncan_string : 1\n"
            "list of positions : 3 \nWORD POSITIONS :\n");
}

}  // namespace
