/*
 * Exercises the string dictionary ALP_DIC_D143, which gives each text a numeric id, through direct
 * calls and through its alph_o wrapper. Small helpers turn calls into plain values: add and find
 * map text to id, text_of maps id to text, and numbering_fso builds an automaton whose word ranks
 * serve as ids. Tests build a dictionary, check ids and counters, then often write it to memory,
 * read it back and expect the same ids. Ids covered by an automaton or transducer lie below
 * nb_string1, and strings added later are numbered after them. Ownership passes through dic_own
 * and alph_own, so raw pointers need an explicit release.
 */
#include "mvfs/alp_dic_d143.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

namespace {

using dic_own = std::unique_ptr<ALP_DIC_D143, release_as_owner_fn<rm_alp_dic_d143>>;
using alph_own = std::unique_ptr<alph_o, release_as_owner_fn<release_alph_o>>;

using fso_test::memfile;

// Reads one dictionary from bytes (null when refused).
ALP_DIC_D143* read_bytes(std::string bytes) {
  return fso_test::read_bytes(std::move(bytes), read_alp_dic_d143);
}

// Copies the text into a std::string before the d_string is freed, so the result outlives the
// buffer. The status of the lookup is dropped; tests that care about refused ids call
// get_str_alp_dic_d143 themselves.
std::string text_of(ALP_DIC_D143* d, uint32_t id) {
  d_string* s = new_d_string(10);
  get_str_alp_dic_d143(s, nullptr, id, d);
  std::string out(get_d_string(s), length_d_string(s));
  free_d_string(s);
  return out;
}

// Passes no value pointer, so a new string gets the default value, which AbThenA reads back as 5.
// Returns the existing id when the text is already present, or MV_NONE when the dictionary is
// locked.
uint32_t add(ALP_DIC_D143* d, const std::string& text) {
  return in_add_alp_dic_d143(nullptr, text.c_str(), d);
}
uint32_t find(ALP_DIC_D143* d, const std::string& text) {
  return find_alp_dic_d143(nullptr, text.c_str(), d, nullptr);
}

// The little-endian word at byte offset i.
uint32_t word_at(const std::string& bytes, size_t i) {
  uint32_t v = 0;
  // memcpy is used because i need not be aligned for a uint32_t.
  std::memcpy(&v, bytes.data() + i, 4);
  return v;
}

// A numbering transducer over the words (ranks in byte order), wrapped.
FSOBJECT* numbering_fso(const std::set<std::string>& words) {
  AT_L13* a = init_at_l13(1000);
  // The root state has to exist before the loop hangs paths from state 0.
  add_state_atl13(a);
  for (const auto& w : words) add_path_tree_atl13(a, 0, w.c_str(), AT_L13_WORD_TYPE);
  TR_L143* t = new_tr_l143(1000);
  EXPECT_EQ(tr_l143_from_at_l13(t, a), 1);
  // The tree can go as soon as the conversion is done; from here on t is used alone.
  destroy_at_l13(a);
  return tr_l143_fso_wrap(t);
}

TEST(AlpDicD143, NewDictionary) {
  dic_own d(new_alp_dic_d143(10));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->nb_strings, 1u);
  EXPECT_EQ(d->nb_string1, 0u);
  EXPECT_EQ(d->list_count, 1u);
  EXPECT_EQ(find(d.get(), ""), 0u);
  uint32_t v = 0;
  d_string* s = new_d_string(4);
  // A return of 0 means success here, while an unknown id gives MV_NONE. The empty string carries
  // the value 1, unlike the 5 of strings added without a value.
  EXPECT_EQ(get_str_alp_dic_d143(s, &v, 0, d.get()), 0u);
  EXPECT_EQ(length_d_string(s), 0u);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(get_str_alp_dic_d143(s, &v, 1, d.get()), MV_NONE);
  free_d_string(s);
  EXPECT_EQ(assert_struct_alp_dic_d143(d.get()), 1);
  // release() hands the dictionary over to the alphabet. Keeping it in d as well would release the
  // same object twice.
  alph_own a(alp_dic_d143_as_alph_o(d.release()));
  EXPECT_EQ(a->size(a.get()), 1u);
  EXPECT_EQ(a->tag, ALPH_TAG_STRING_DIC);
  EXPECT_EQ(nb_strings_alph_o(a.get()), 1u);
}

TEST(AlpDicD143, AbThenA) {
  dic_own d(new_alp_dic_d143(10));
  EXPECT_EQ(add(d.get(), "ab"), 1u);
  EXPECT_EQ(add(d.get(), "a"), 2u);
  EXPECT_EQ(add(d.get(), "ab"), 1u);
  // Offsets are indexed by id and point into one shared store. "ab" takes bytes 0 and 1, its NUL
  // byte 2, so "a" starts at 3. The store length is then 4, because the NUL after the last text is
  // not counted.
  EXPECT_EQ(d->offsets->data[1], 0);
  EXPECT_EQ(d->offsets->data[2], 3);
  EXPECT_EQ(std::string(d->store->buf, d->store->length), std::string("ab\0a", 4));
  EXPECT_EQ(find(d.get(), "b"), MV_NONE);
  EXPECT_EQ(find(d.get(), "abc"), MV_NONE);
  EXPECT_EQ(text_of(d.get(), 1), "ab");
  EXPECT_EQ(text_of(d.get(), 2), "a");
  char buf[2];
  uint32_t v = 0;
  // The return value is the number of characters stored, not the full length: a capacity of 2
  // leaves room for "a" and the NUL.
  EXPECT_EQ(string_of_id_to_buf_alp_dic_d143(buf, sizeof buf, &v, 1, d.get()), 1u);
  EXPECT_STREQ(buf, "a");  // cut to capacity - 1
  EXPECT_EQ(v, 5u);
  uint32_t given = 42;
  // An explicit value replaces the default one and comes back unchanged from the lookup below.
  EXPECT_EQ(in_add_alp_dic_d143(&given, "zz", d.get()), 3u);
  uint32_t got = 0;
  EXPECT_EQ(find_alp_dic_d143(&got, "zz", d.get(), nullptr), 3u);
  EXPECT_EQ(got, 42u);
}

TEST(AlpDicD143, LockRefusesEvenPresentText) {
  vizev_testing::recording_handler rec;
  dic_own d(new_alp_dic_d143(10));
  add(d.get(), "ab");
  // The call returns the previous state: 0 when the dictionary was unlocked, 1 when it was locked
  // already.
  EXPECT_EQ(lock_alp_dic_d143(d.get()), 0);
  EXPECT_EQ(lock_alp_dic_d143(d.get()), 1);
  EXPECT_EQ(add(d.get(), "ab"), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Alphabet is locked, modification not authorized\n"));
  EXPECT_EQ(find(d.get(), "ab"), 1u);
  unlock_alp_dic_d143(d.get());
  // The refused add used up no id, so the next new text gets 2.
  EXPECT_EQ(add(d.get(), "cd"), 2u);
}

// Treats ids as weights: TIMES appends one character to a text, PLUS gives the longest common
// prefix, and DIVIDE strips the first text from the front of the second. For example "ab" divided
// into "abcd" leaves "cd", while "ax" is no prefix of "abcd" and gives MV_NONE.
TEST(AlpDicD143, WeightAlgebra) {
  dic_own d(new_alp_dic_d143(10));
  ALP_DIC_D143* p = d.get();
  const uint32_t none = MV_NONE;
  enum op { TIMES, PLUS, DIVIDE };
  struct row {
    op o;
    const char* a;     // null: the epsilon id
    const char* b;     // text (or, for TIMES, one character)
    const char* want;  // null: 100000000; "" the epsilon id
  };
  const row rows[] = {
      {TIMES, "ab", "0", "ab"},  // the epsilon character adds nothing
      {TIMES, nullptr, "a", "a"},        {TIMES, "ab", "c", "abc"},
      {PLUS, "abc", "abd", "ab"},        {PLUS, "ab", "abc", "ab"},
      {PLUS, "abc", "ab", "ab"},         {PLUS, "xy", nullptr, ""},
      {PLUS, "xy", "zz", nullptr},  // no common prefix: the empty text
      {DIVIDE, "ab", "abcd", "cd"},      {DIVIDE, "ax", "abcd", nullptr},
      {DIVIDE, nullptr, "abcd", "abcd"}, {DIVIDE, "ab", "ab", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a ? r.a : "<eps>") + " " + (r.b ? r.b : "<eps>"));
    uint32_t a = r.a ? add(p, r.a) : 0;
    uint32_t got;
    switch (r.o) {
      case TIMES:
        // The last argument is a character code, not an id, unlike the other two operations.
        got = times_alp_dic_d143(p, a, static_cast<uint8_t>(r.b[0]));
        break;
      case PLUS:
        got = plus_alp_dic_d143(p, a, r.b ? add(p, r.b) : 0);
        break;
      case DIVIDE:
        got = divide_alp_dic_d143(p, a, add(p, r.b));
        break;
    }
    if (r.want == nullptr && r.o == PLUS) {
      // The common part of texts without common prefix is the empty text,
      // found (the epsilon id answers it).
      EXPECT_EQ(got, 0u);
    } else if (r.want == nullptr) {
      EXPECT_EQ(got, none);
    } else {
      ASSERT_NE(got, none);
      EXPECT_EQ(text_of(p, got), r.want);
      // The result is itself an entry of the dictionary: looking up its text gives the same id, so
      // equal weights can be compared by id.
      EXPECT_EQ(got, find(p, r.want));
    }
  }
  // Ids beyond the dictionary have no text.
  EXPECT_EQ(plus_alp_dic_d143(p, 1, 9999), none);
  EXPECT_EQ(divide_alp_dic_d143(p, 9999, 1), none);
}

// Random strings against a std::map; ids survive write -> read.
TEST(AlpDicD143, RandomAgainstMapAndRoundTrip) {
  // The fixed seed makes every run draw the same strings, so a failure can be repeated.
  std::mt19937 rng(12345);
  dic_own d(new_alp_dic_d143(50));
  std::map<std::string, uint32_t> ref{{"", 0}};
  std::vector<std::string> by_id{""};
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    // Lengths 0 to 5 over three letters allow 1+3+9+27+81+243 = 364 texts, so 2000 draws are bound
    // to repeat some and exercise both branches below.
    int n = static_cast<int>(rng() % 6);
    for (int j = 0; j < n; ++j) s += static_cast<char>('a' + rng() % 3);
    uint32_t id = add(d.get(), s);
    auto it = ref.find(s);
    if (it == ref.end()) {
      // by_id is indexed by id and starts with the empty text at 0, so its size is the next id to
      // be given.
      EXPECT_EQ(id, by_id.size());
      ref[s] = id;
      by_id.push_back(s);
    } else {
      EXPECT_EQ(id, it->second);
    }
  }
  EXPECT_EQ(d->nb_strings, by_id.size());
  EXPECT_EQ(assert_struct_alp_dic_d143(d.get()), 1);
  std::string bytes = memfile([&](FILE* f) {
    write_alp_dic_d143(f, d.get());
    write_alp_dic_d143(f, d.get());
  });
  // The second occurrence is a cookie reference: flag 0 and the index.
  std::string one = memfile([&](FILE* f) { write_alp_dic_d143(f, d.get()); });
  // The reference takes five words: the two type words, the version, the flag and the index. The
  // strings are not written again.
  ASSERT_EQ(bytes.size(), one.size() + 20);
  size_t w = one.size();
  EXPECT_EQ(word_at(bytes, w), 106u);
  EXPECT_EQ(word_at(bytes, w + 4), 9977u);
  EXPECT_EQ(word_at(bytes, w + 8), 1u);
  EXPECT_EQ(word_at(bytes, w + 12), 0u);
  // The index matches the one at byte 16 of the first record, which is how the reader can link the
  // two.
  EXPECT_EQ(word_at(bytes, w + 16), word_at(bytes, 16));

  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  // Both reads must use the same stream, since the second record refers back to the first and has
  // no body of its own.
  ALP_DIC_D143* r1 = read_alp_dic_d143(in);
  ALP_DIC_D143* r2 = read_alp_dic_d143(in);
  fclose_file(in);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1, r2);
  // r1 and r2 are one object, so a single owner takes it; a second dic_own would release it again.
  dic_own r(r1);
  EXPECT_EQ(assert_struct_alp_dic_d143(r.get()), 1);
  EXPECT_EQ(r->nb_strings, d->nb_strings);
  for (uint32_t id = 0; id < by_id.size(); ++id) {
    EXPECT_EQ(text_of(r.get(), id), by_id[id]);
    EXPECT_EQ(find(r.get(), by_id[id]), id);
  }
  // Six letters are more than the loop above can generate, so this text is certain to be absent.
  EXPECT_EQ(find(r.get(), "abcabc"), MV_NONE);
  // Strings added after reading continue the numbering.
  EXPECT_EQ(add(r.get(), "zzz"), by_id.size());
}

TEST(AlpDicD143, OlderVersionWithoutCookie) {
  vizev_testing::recording_handler rec;
  dic_own d(new_alp_dic_d143(10));
  add(d.get(), "ab");
  std::string bytes = memfile([&](FILE* f) { write_alp_dic_d143(f, d.get()); });
  // Drop the version and the cookie words: the weight flag (0) follows 9977.
  std::string old = bytes.substr(0, 8) + bytes.substr(20);
  dic_own r(read_bytes(old));
  ASSERT_TRUE(r);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Older version (0)\n"));
  EXPECT_EQ(find(r.get(), "ab"), 1u);
}

TEST(AlpDicD143, WrongTypeAndForgedCookie) {
  vizev_testing::recording_handler rec;
  std::string bytes = memfile([](FILE* f) { write_two_u32(f, 106, 9978); });
  EXPECT_EQ(read_bytes(bytes), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect type\n"));
  // A reference to an object of another kind is refused.
  alph_own chr(new_alp_ascii_alph_o('0'));
  bytes = memfile([&](FILE* f) {
    write_alph_o(f, chr.get());
    write_two_u32(f, 106, 9977);
    write_u32(f, 1);
    write_bool_int(f, 0);
  });
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  alph_o* a = read_alph_o_fs(in);
  ASSERT_NE(a, nullptr);
  // The check below accepts an error with any text, so the "Incorrect type" message recorded
  // earlier would satisfy it if it stayed in the list.
  rec.clear();
  EXPECT_EQ(read_alp_dic_d143(in), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  fclose_file(in);
  release_alph_o(a, 0);
}

// Every truncation and many byte pokes give a defined result.
TEST(AlpDicD143, TruncationAndPokes) {
  vizev_testing::recording_handler rec;
  dic_own d(new_alp_dic_d143(2));
  for (const char* s : {"ab", "a", "xyz", "b"}) add(d.get(), s);
  std::string bytes = memfile([&](FILE* f) { write_alp_dic_d143(f, d.get()); });
  // Stops one byte short of the full size: every proper prefix has to be refused, including the
  // empty input.
  for (size_t n = 0; n < bytes.size(); ++n) {
    ALP_DIC_D143* r = read_bytes(bytes.substr(0, n));
    EXPECT_EQ(r, nullptr) << "cut at " << n;
    if (r) rm_alp_dic_d143(r, r->owner);
  }
  // Starts after the two type words, so that the pokes land in the version, the cookie and the
  // body.
  for (size_t i = 8; i < bytes.size(); ++i) {
    // The masks flip the lowest bit, the highest bit, or the whole byte, which gives small changes
    // as well as very large counts and offsets.
    for (uint8_t x : {0x01, 0x80, 0xFF}) {
      std::string bad = bytes;
      bad[i] = static_cast<char>(bad[i] ^ x);
      ALP_DIC_D143* r = read_bytes(bad);
      if (r == nullptr) continue;
      // Accepted: lookups and texts stay in bounds.
      EXPECT_EQ(assert_struct_alp_dic_d143(r), 1) << "poke at " << i;
      // The limit of 20 keeps the loop short if a changed count is accepted as a large one.
      for (uint32_t id = 0; id < r->nb_strings && id < 20; ++id) text_of(r, id);
      find(r, "ab");
      rm_alp_dic_d143(r, r->owner);
    }
  }
  // Offsets beyond the store and counts beyond the ids are refused.
  rec.clear();
  // From the end: 11 store bytes, length, b, store capacity, last offset.
  size_t off_pos = bytes.size() - 11 - 12 - 4;
  std::string bad = bytes;
  uint32_t big = 1000;
  std::memcpy(&bad[off_pos], &big, 4);
  EXPECT_EQ(read_bytes(bad), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect ALP_DIC_D143 body\n"));
  bad = bytes;
  uint32_t nb = 99;  // nb_strings beyond nb_string1 + list count
  // The ninth word of the file is nb_strings. It is 5 here: the empty string and the four added
  // ones.
  std::memcpy(&bad[4 * 8], &nb, 4);
  EXPECT_EQ(read_bytes(bad), nullptr);
}

TEST(AlpDicD143, OverANumberingAutomaton) {
  const std::set<std::string> words{"abc", "abd", "b", "ba", "xyz"};
  FSOBJECT* fso = numbering_fso(words);
  ASSERT_NE(fso, nullptr);
  dic_own d(alp_dic_d143_of_fso(fso));
  ASSERT_TRUE(d);
  const uint32_t W = static_cast<uint32_t>(words.size());
  // The five words take ids 1 to 5, so nb_string1 is 6. Id 6 is the first slot of the extensible
  // part, which makes nb_strings 7, and that is the first id a new text can get.
  EXPECT_EQ(d->nb_string1, W + 1);
  EXPECT_EQ(d->nb_strings, W + 2);
  uint32_t id = 1;
  object_pool_set* pools = new_object_pool_set();
  // std::set iterates in byte order, the same order as the ranks in the automaton, so a plain
  // counter predicts each id.
  for (const auto& w : words) {
    EXPECT_EQ(find(d.get(), w), id) << w;
    // A lookup has to give the same id with a pool set as without one; the same set is passed for
    // each word.
    EXPECT_EQ(find_alp_dic_d143(nullptr, w.c_str(), d.get(), pools), id) << w;
    EXPECT_EQ(text_of(d.get(), id), w);
    ++id;
  }
  free_object_pool_set(pools, 0);
  EXPECT_EQ(find(d.get(), "ab"), MV_NONE);  // a prefix, not a word
  EXPECT_EQ(find(d.get(), ""), 0u);
  EXPECT_EQ(add(d.get(), "ab"), W + 2);
  // A word of the automaton keeps its rank as id; adding it does not create a second entry in the
  // extensible part.
  EXPECT_EQ(add(d.get(), "abc"), 1u);
  EXPECT_EQ(text_of(d.get(), W + 2), "ab");
  EXPECT_EQ(assert_struct_alp_dic_d143(d.get()), 1);

  // The number automaton is written and read with the dictionary.
  std::string bytes = memfile([&](FILE* f) { write_alp_dic_d143(f, d.get()); });
  dic_own r(read_bytes(bytes));
  ASSERT_TRUE(r);
  for (uint32_t i = 1; i < W + 3; ++i) {
    if (i == W + 1) continue;  // W + 1 is unused
    EXPECT_EQ(find(r.get(), text_of(d.get(), i)), i);
  }

  // A static hash of every text gives back the ids.
  static_hash_string* h = static_hash_of_alp_dic_d143(d.get());
  ASSERT_NE(h, nullptr);
  for (uint32_t i = 1; i < d->nb_strings; ++i) {
    if (i == W + 1) continue;  // the unused id before the extensible strings
    EXPECT_EQ(find_static_hash_string(text_of(d.get(), i).c_str(), h), i);
    // ...and the text of each id, which images of STRING alphabets answer.
    d_string* back = new_d_string(16);
    ASSERT_EQ(string_of_id_static_hash_string(back, i, h), 0u);
    EXPECT_EQ(std::string(get_d_string(back)), text_of(d.get(), i));
    free_d_string(back);
  }
  // Releases the hash under the owner it records itself, as the poke loop does for its
  // dictionaries.
  free_static_hash_string(h, h->owner);

  // The STRING alphabet of the automaton.
  alph_own a(string_alph_of_fso(fso));
  ASSERT_TRUE(a);
  // Ranks are abc 1, abd 2, b 3, ba 4.
  EXPECT_EQ(a->find(a.get(), "ba"), 4u);
  // The dictionaries hold the automaton's references: they free it.
}

// Guards the check for a final state. In a transducer a prefix of a word also yields a number, so
// a dictionary that trusted the number alone would answer "ab" with the id of "abc".
TEST(AlpDicD143, PrefixOfATransducerWordIsNotFound) {
  const std::set<std::string> words{"abc", "abd", "x"};
  AT_L13* a = init_at_l13(100);
  add_state_atl13(a);
  for (const auto& w : words) add_path_tree_atl13(a, 0, w.c_str(), AT_L13_WORD_TYPE);
  TR_L143* tl = new_tr_l143(100);
  ASSERT_EQ(tr_l143_from_at_l13(tl, a), 1);
  destroy_at_l13(a);
  TR_D143* td = tr_l143_to_tr_d143(tl, nullptr, 0);
  free_tr_l143(tl, 0);
  ASSERT_NE(td, nullptr);
  // The plain lookup numbers the prefix "ab" like "abc".
  uint32_t fin = 0;
  EXPECT_NE(lookup_tr_d143(&fin, "ab", td), MV_NONE);
  EXPECT_EQ(fin, 0u);

  dic_own d(new_alp_dic_d143(10));
  // The pointer is stored by hand on the next line, which counts nothing, so the dictionary's
  // reference is added here.
  ++td->refcount;
  d->transducer = td;
  // Reserves the ids below 10 for the transducer, more than its three words need. Id 10 is the
  // first extensible slot, so the next new text gets 11.
  d->nb_string1 = 10;
  d->nb_strings = 11;
  uint32_t v = 0;
  uint32_t abc = find_alp_dic_d143(&v, "abc", d.get(), nullptr);
  EXPECT_EQ(abc, lookup_tr_d143(nullptr, "abc", td));
  // The value comes from the transducer: it is the type given to add_path_tree_atl13 for the word.
  EXPECT_EQ(v, AT_L13_WORD_TYPE);
  EXPECT_EQ(find(d.get(), "abd"), abc + 1);
  EXPECT_EQ(find(d.get(), "ab"), MV_NONE);
  // The transducer does not accept "ab" as a word, so it can be added, and later lookups find it
  // among the extensible strings.
  EXPECT_EQ(add(d.get(), "ab"), 11u);
  EXPECT_EQ(find(d.get(), "ab"), 11u);
  // Written with its transducer and read back.
  std::string bytes = memfile([&](FILE* f) { write_alp_dic_d143(f, d.get()); });
  dic_own r(read_bytes(bytes));
  ASSERT_TRUE(r);
  ASSERT_NE(r->transducer, nullptr);
  EXPECT_EQ(find(r.get(), "abc"), abc);
  EXPECT_EQ(find(r.get(), "ab"), 11u);
  EXPECT_EQ(find(r.get(), "a"), MV_NONE);
}

TEST(AlpDicD143, ExtendableCopyAndReset) {
  vizev_testing::recording_handler rec;
  dic_own plain(new_alp_dic_d143(10));
  EXPECT_EQ(create_extendable_copy_alp_dic_143(plain.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Operation not possible\n"));

  const std::set<std::string> words{"a", "b"};
  FSOBJECT* fso = numbering_fso(words);
  dic_own d(alp_dic_d143_of_fso(fso));  // holds the automaton
  update_kind_alp_dic_d143(d.get());
  EXPECT_EQ(d->kind, 2);
  // With two words nb_string1 is 3 and nb_strings starts at 4. The reset brings it down to 3,
  // dropping even the first extensible slot, so copies begin with an empty store and number new
  // texts from 3.
  reset_alp_dic_d143(d.get());  // nothing was added: nb_strings = nb_string1
  EXPECT_EQ(d->nb_strings, 3u);
  dic_own c(create_extendable_copy_alp_dic_143(d.get()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->shared, 1);
  EXPECT_EQ(add(c.get(), "zz"), 3u);
  EXPECT_EQ(find(c.get(), "b"), 2u);
  EXPECT_EQ(text_of(c.get(), 3), "zz");
  EXPECT_EQ(d->nb_strings, 3u);  // the source is not changed
  update_kind_alp_dic_d143(c.get());
  EXPECT_EQ(c->kind, 3);

  // An empty string added first to a copy (empty store) keeps its own
  // text when later strings follow it.
  dic_own c2(create_extendable_copy_alp_dic_143(d.get()));
  ASSERT_TRUE(c2);
  // The empty text gets id 3 here instead of the usual 0. If "xy" were then stored at the same
  // offset, id 3 would read back as "xy".
  EXPECT_EQ(add(c2.get(), ""), 3u);
  EXPECT_EQ(add(c2.get(), "xy"), 4u);
  EXPECT_EQ(text_of(c2.get(), 3), "");
  EXPECT_EQ(text_of(c2.get(), 4), "xy");
  EXPECT_EQ(find(c2.get(), ""), 3u);
  EXPECT_EQ(assert_struct_alp_dic_d143(c2.get()), 1);
}

// Here nb_string1 is 0, yet the reset stops at one string, so the empty text keeps id 0. Dropped
// texts must leave the lookup too, and their ids are given out again: "z" takes the 1 that "x"
// had.
TEST(AlpDicD143, ResetDropsStringsAddedSinceKind) {
  dic_own d(new_alp_dic_d143(10));
  update_kind_alp_dic_d143(d.get());
  EXPECT_EQ(d->kind, 2);
  EXPECT_EQ(add(d.get(), "x"), 1u);
  EXPECT_EQ(add(d.get(), "y"), 2u);
  reset_alp_dic_d143(d.get());
  EXPECT_EQ(d->nb_strings, 1u);
  EXPECT_EQ(find(d.get(), "x"), MV_NONE);
  EXPECT_EQ(find(d.get(), ""), 0u);
  // New strings never take the id of the empty string.
  EXPECT_EQ(add(d.get(), "z"), 1u);
  EXPECT_EQ(text_of(d.get(), 1), "z");
  EXPECT_EQ(text_of(d.get(), 0), "");
  EXPECT_EQ(assert_struct_alp_dic_d143(d.get()), 1);
}

TEST(AlpDicD143, AlphabetObjectThroughBandReader) {
  vizev_testing::recording_handler rec;
  alph_own a(init_alph_o_from_type(ALPH_TAG_STRING_DIC));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->find_or_add(a.get(), "hello"), 1u);
  EXPECT_EQ(a->find_or_add(a.get(), "world"), 2u);
  EXPECT_EQ(a->find(a.get(), "nope"), MV_NONE);
  EXPECT_EQ(a->weight_alph(a.get()), nullptr);
  // 300 does not fit in one byte; cut to eight bits it would come back as 44.
  a->setEpsilon(a.get(), 300);  // the whole id is kept
  EXPECT_EQ(a->getEpsilon(a.get()), 300u);
  // Restores the epsilon before writing, so the files and copies below are made with id 0.
  a->setEpsilon(a.get(), 0);
  std::string bytes = memfile([&](FILE* f) {
    write_alph_o(f, a.get());
    write_alph_o(f, a.get());
  });
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  alph_o* r1 = read_alph_o_fs(in);
  alph_o* r2 = read_alph_o_fs(in);
  fclose_file(in);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1, r2);
  alph_own r(r1);
  d_string* s = new_d_string(10);
  r->string_of_id(r.get(), s, 2);
  EXPECT_STREQ(get_d_string(s), "world");
  free_d_string(s);
  alph_own copy(copy_alph_o_by_type(a.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->find(copy.get(), "world"), 2u);
  alph_own ext(a->extendable_copy(a.get(), nullptr, 0, 0));
  EXPECT_FALSE(ext);  // it has extensible strings
}

// Compressing moves every string into one MUL_HF number automaton,
// numbered in byte order; a second compression has nothing to do.
TEST(AlpDicD143, Compress) {
  vizev_testing::recording_handler rec;
  FSOBJECT* fso = numbering_fso({"b", "da"});
  dic_own d(alp_dic_d143_of_fso(fso));
  for (const char* s : {"ab", "a", "xyz", "c"}) add(d.get(), s);
  dic_own c(compress_alp_dic_d143(d.get()));
  ASSERT_TRUE(c) << rec.last().message;
  ASSERT_NE(c->number_fso, nullptr);
  EXPECT_EQ(c->number_fso->type, static_cast<uint32_t>(FSO_MUL_HF));
  // The empty string of the extensible part is a word too (the first).
  const std::vector<std::string> all{"", "a", "ab", "b", "c", "da", "xyz"};
  EXPECT_EQ(c->nb_string1, all.size() + 1);
  for (uint32_t i = 0; i < all.size(); ++i) {
    // Even the empty text is numbered as a word, so it is found at 1 and not at 0, and nb_string1
    // becomes 7 + 1 = 8.
    EXPECT_EQ(find(c.get(), all[i]), i + 1) << all[i];
    EXPECT_EQ(text_of(c.get(), i + 1), all[i]);
  }
  EXPECT_EQ(find(c.get(), "x"), MV_NONE);
  EXPECT_EQ(compress_alp_dic_d143(c.get()), nullptr);
  // Written with its MUL_HF and read back.
  std::string bytes = memfile([&](FILE* f) { write_alp_dic_d143(f, c.get()); });
  dic_own r(read_bytes(bytes));
  ASSERT_TRUE(r);
  EXPECT_EQ(find(r.get(), "xyz"), 7u);
  EXPECT_EQ(text_of(r.get(), 6), "da");

  alph_own a(new_string_alph_o(10));
  a->find_or_add(a.get(), "q");
  alph_own ca(compress_alph_o(a.get()));
  ASSERT_TRUE(ca);
  // "q" had id 1 before; the empty text now ranks first and moves it to 2.
  EXPECT_EQ(ca->find(ca.get(), "q"), 2u);
  alph_own chr(new_alp_ascii_alph_o('0'));
  EXPECT_EQ(compress_alph_o(chr.get()), nullptr);
}

TEST(AlpDicD143, FreeWarnsAndSize) {
  vizev_testing::recording_handler rec;
  ALP_DIC_D143* d = new_alp_dic_d143(10);
  add(d, "abc");
  EXPECT_GT(size_alp_dic_d143(d), 128u);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  list_alp_dic_d143(f, d);
  print_alp_dic_d143(f, d, 0);
  // open_memstream sets buf and len reliably once the stream is flushed or closed, so the string
  // is built after this. The buffer then belongs to the caller, hence the free below.
  fclose(f);
  std::string out(buf, len);
  free(buf);
  // The listing gives one "text : value" line per string, starting with the empty text and its
  // value 1. These lines take 5 + 8 = 13 characters, and the last 5 are the start of what
  // print_alp_dic_d143 writes.
  EXPECT_EQ(out.substr(0, 18), " : 1\nabc : 5\nALP_D");
  EXPECT_NE(out.find("[1]:abc\n"), std::string::npos);
  // d stays a raw pointer because this call is itself the release under test; a dic_own would
  // release it a second time.
  free_alp_dic_d143(d);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Call rm_alp_dic_d143() instead.\n"));
}

}  // namespace
