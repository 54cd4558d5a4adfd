/*
 * Tests the alp4 record, which gives ids to sequences of tokens cut from a text at a separator.
 * Small tests fix single rules: splitting, values, listing, locking and use as an alphabet object.
 * The random tests compare a record with a std::map model: fill_random builds both side by side,
 * and check_against then queries each sequence by token ids, by text and by id. The file tests
 * write to memory, read the image back, and also feed the reader damaged images that it must
 * refuse with an error.
 */
#include "mvfs/alp4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

struct alp4_del {
  // Passes the record's own owner, so the release is made in the name of whoever holds it.
  void operator()(alp4* r) const { release_alp4(r, r->owner); }
};
using alp4_own = std::unique_ptr<alp4, alp4_del>;
using str_own = std::unique_ptr<d_string, void (*)(d_string*)>;
str_own new_str() { return str_own(new_d_string(16), free_d_string); }

using fso_test::memfile;

using fso_test::read_bytes;

std::string text_of(alp4* r, uint32_t id) {
  str_own s = new_str();
  EXPECT_EQ(get_str_alp4(s.get(), nullptr, id, r), id);
  return get_d_string(s.get());
}

std::vector<std::string> tokens_of(alp4* r, uint32_t id) {
  const uint32_t* tokens = nullptr;
  EXPECT_EQ(get_sequence_alp4(&tokens, nullptr, id, r), id);
  std::vector<uint32_t> ids;
  // The sequence has no length of its own and runs up to MV_END. The ids are collected first and
  // looked up in the dictionary afterwards.
  for (size_t i = 0; tokens != nullptr && tokens[i] != MV_END; ++i) ids.push_back(tokens[i]);
  std::vector<std::string> out;
  str_own s = new_str();
  for (uint32_t t : ids) {
    get_str_alp_dic_d143(s.get(), nullptr, t, r->dic);
    out.push_back(get_d_string(s.get()));
  }
  return out;
}

// The reference split: pieces at every separator, no piece after a trailing
// one, none for the empty text.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t p = 0;
  for (;;) {
    size_t q = text.find(sep, p);
    out.push_back(text.substr(p, q == std::string::npos ? std::string::npos : q - p));
    // The second test drops the piece after a trailing separator: "noun/" ends after "noun".
    // "a//b" gives "a", "" and "b", and "/" gives a single empty piece.
    if (q == std::string::npos || q + 1 == text.size()) break;
    p = q + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& tokens, char sep) {
  std::string s;
  // The separator goes before each token but the first, so {"a", ""} becomes "a/". split turns
  // that into {"a"} alone, so the two functions are not inverse for a last empty token.
  for (size_t i = 0; i < tokens.size(); ++i) s += (i ? std::string(1, sep) : "") + tokens[i];
  return s;
}

TEST(Alp4, SplittingAndTexts) {
  struct row {
    const char* text;
    std::vector<std::string> tokens;
    const char* shown;
  } rows[] = {
      {"noun/plural", {"noun", "plural"}, "noun/plural"},
      {"noun/", {"noun"}, "noun"},
      {"/noun", {"", "noun"}, "/noun"},
      {"", {}, ""},
      {"a//b", {"a", "", "b"}, "a//b"},  // an empty token shows as nothing
      {"/", {""}, ""},
  };
  // One record serves all rows, so ids run on from row to row. Reordering the rows is harmless,
  // but a row with the same tokens as another would break the counts at the end.
  alp4_own r(new_alp4(10, nullptr, 1));
  for (const row& x : rows) {
    SCOPED_TRACE(x.text);
    const uint32_t id = add_text_alp4(nullptr, x.text, r.get());
    ASSERT_NE(id, MV_NONE);
    EXPECT_EQ(tokens_of(r.get(), id), x.tokens);
    EXPECT_EQ(text_of(r.get(), id), x.shown);
    EXPECT_EQ(find_text_alp4(nullptr, x.text, r.get()), id);
  }
  // The empty sequence got an id like any other: ids 0..5 in order.
  EXPECT_EQ(r->next_id, 6u);
  EXPECT_EQ(r->nb_sequences, 6u);
}

TEST(Alp4, IdsAndValues) {
  alp4_own r(new_alp4(10, nullptr, 1));
  uint32_t v = 7;
  EXPECT_EQ(add_text_alp4(&v, "noun/plural", r.get()), 0u);
  // The value is an input for a new sequence and an output for a known one: the 9 is not stored,
  // and v comes back as the 7 of the first call.
  v = 9;
  EXPECT_EQ(add_text_alp4(&v, "noun/plural", r.get()), 0u);  // same id, stored value out
  EXPECT_EQ(v, 7u);
  // The path of "noun" exists: only its end becomes final, with a new id.
  const uint32_t states = r->trie->nb_states;
  EXPECT_EQ(add_text_alp4(nullptr, "noun", r.get()), 1u);
  EXPECT_EQ(r->trie->nb_states, states);
  v = 0;
  EXPECT_EQ(find_text_alp4(&v, "noun", r.get()), 1u);
  // "noun" was added with a null value pointer, so the default was stored for it.
  EXPECT_EQ(v, ALP4_DEFAULT_VALUE);
  v = 0;
  const uint32_t* tokens;
  EXPECT_EQ(get_sequence_alp4(&tokens, &v, 0, r.get()), 0u);
  EXPECT_EQ(v, 7u);
  // Two sequences exist, with ids 0 and 1, so 2 is the first id without a sequence.
  EXPECT_EQ(get_sequence_alp4(&tokens, &v, 2, r.get()), MV_NONE);
  str_own s = new_str();
  EXPECT_EQ(get_str_alp4(s.get(), nullptr, 2, r.get()), MV_NONE);
  EXPECT_EQ(length_d_string(s.get()), 0u);
}

TEST(Alp4, FindAddsTokensButNoSequence) {
  alp4_own r(new_alp4(10, nullptr, 0));
  const uint32_t strings = r->dic->nb_strings;
  EXPECT_EQ(find_text_alp4(nullptr, "verb/past", r.get()), MV_NONE);
  // "verb" and "past" are both new to the dictionary. A lookup by text enters unknown tokens
  // there, although it reports the sequence as missing and uses up no id.
  EXPECT_EQ(r->dic->nb_strings, strings + 2);
  EXPECT_EQ(r->next_id, 0u);
  EXPECT_EQ(r->nb_sequences, 0u);
}

TEST(Alp4, ListingWithAndWithoutValues) {
  for (int with_values : {0, 1}) {
    alp4_own r(new_alp4(10, nullptr, with_values));
    uint32_t v = 3;
    add_text_alp4(&v, "a/b", r.get());
    add_text_alp4(nullptr, "c", r.get());
    std::string listing = memfile([&](FILE* f) { print_alp4(f, r.get()); });
    // "c" was added without a value and is listed with 5, the default. A record made without
    // values prints the bare texts, even though 3 was passed for "a/b".
    EXPECT_EQ(listing, with_values ? "a/b : 3\nc : 5\n" : "a/b\nc\n");
  }
}

TEST(Alp4, SeparatorIsTheRecords) {
  alp4_own r(new_alp4(10, nullptr, 0));
  set_separator_alp4(r.get(), '+');
  const uint32_t id = add_text_alp4(nullptr, "x+y/z", r.get());
  // With '+' as separator, '/' is an ordinary character within a token.
  EXPECT_EQ(tokens_of(r.get(), id), (std::vector<std::string>{"x", "y/z"}));
  EXPECT_EQ(text_of(r.get(), id), "x+y/z");
}

TEST(Alp4, LockedDictionaryRefusesOnlyNewTokens) {
  alp4_own r(new_alp4(10, nullptr, 0));
  const uint32_t id = add_text_alp4(nullptr, "a/b", r.get());
  lock_alp_dic_d143(r->dic);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(find_text_alp4(nullptr, "a/b", r.get()), id);
  EXPECT_EQ(add_text_alp4(nullptr, "b/a", r.get()), 1u);  // known tokens, new sequence
  // The known-token calls must not raise, so the count is checked before the refused ones are
  // made.
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(find_text_alp4(nullptr, "a/new", r.get()), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Alphabet is locked, modification not authorized\n"));
  EXPECT_EQ(add_text_alp4(nullptr, "a/new", r.get()), MV_NONE);
  // Still 2, for "a/b" and "b/a": the refused addition used up no id.
  EXPECT_EQ(r->next_id, 2u);
  unlock_alp_dic_d143(r->dic);
}

TEST(Alp4, FirstIdOtherThanZeroRaisesInsteadOfEndingTheProcess) {
  alp4_own r(new_alp4(10, nullptr, 0));
  add_text_alp4(nullptr, "a", r.get());
  // The fields are set by hand to get a record whose ids start at 1. They are put back at the end,
  // before the record is released.
  r->first_id = 1;  // as in a record read from a file
  r->next_id = 2;
  vizev_testing::recording_handler rec;
  str_own s = new_str();
  EXPECT_EQ(get_str_alp4(s.get(), nullptr, 1, r.get()), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "TODO get_str_alp_dic_d143\n"));
  r->first_id = 0;
  r->next_id = 1;
}

// A record filled from random token texts, with a map from token lists to
// the ids they must get (in order of first appearance).
struct filled {
  alp4_own r;
  std::map<std::vector<std::string>, uint32_t> ids;
  std::map<std::vector<std::string>, uint32_t> values;
};

filled fill_random(std::mt19937& rng, int with_values, uint32_t n) {
  // The empty string is among the tokens, so texts with leading and doubled separators turn up as
  // well.
  static const char* vocab[] = {"", "n", "v", "adj", "pl", "sg", "past", "x"};
  filled f{alp4_own(new_alp4(4, nullptr, with_values)), {}, {}};
  for (uint32_t k = 0; k < n; ++k) {
    std::string text;
    // Zero to three tokens from a vocabulary of eight make repeated sequences frequent, so both
    // the adding and the finding path are exercised.
    for (uint32_t t = 0, len = rng() % 4; t < len; ++t)
      text += (t ? "/" : "") + std::string(vocab[rng() % 8]);
    if (rng() % 7 == 0) text += "/";  // a trailing separator adds no token
    // The model is keyed by the split list, not by the text: "n/pl" and "n/pl/" must get the same
    // id.
    const std::vector<std::string> key = split(text, '/');
    uint32_t v = rng() % 1000;
    auto it = f.ids.find(key);
    // Ids are given without gaps, so a new list must get the number of lists seen so far.
    const uint32_t expected = it != f.ids.end() ? it->second : static_cast<uint32_t>(f.ids.size());
    const uint32_t got = add_text_alp4(&v, text.c_str(), f.r.get());
    EXPECT_EQ(got, expected) << text;
    if (it == f.ids.end()) {
      f.ids[key] = got;
      f.values[key] = v;
    } else if (with_values) {
      // For a known list v must come back as the value of its first addition, not the random one
      // just passed in.
      EXPECT_EQ(v, f.values[key]) << text;
    }
  }
  return f;
}

void check_against(alp4* r, const filled& f, int with_values) {
  // Together with the lookups below, this shows that the record has no sequences beyond those of
  // the model.
  EXPECT_EQ(r->next_id, f.ids.size());
  for (const auto& [key, id] : f.ids) {
    const std::string text = join(key, '/');
    // Through the token ids.
    std::vector<uint32_t> list;
    for (const std::string& t : key)
      list.push_back(find_alp_dic_d143(nullptr, t.c_str(), r->dic, nullptr));
    // find_sequence_alp4 gets no length, so the list has to be closed with MV_END. The empty key
    // thus becomes a list of the marker alone.
    list.push_back(MV_END);
    uint32_t v = 0;
    EXPECT_EQ(find_sequence_alp4(&v, list.data(), r), id) << text;
    if (with_values) {
      EXPECT_EQ(v, f.values.at(key)) << text;
    }
    // Through the text, unless it reads back as another list (a last empty
    // token does not survive its text: "a/" is the list "a").
    if (split(text, '/') == key) {
      EXPECT_EQ(find_text_alp4(nullptr, text.c_str(), r), id) << text;
    }
    EXPECT_EQ(tokens_of(r, id), key);
    EXPECT_EQ(text_of(r, id), text);
  }
}

TEST(Alp4, RandomSequencesAgainstAMap) {
  const uint32_t seed = fso_testkit::base_seed();
  std::mt19937 rng(seed);
  for (int round = 0; round < 20; ++round) {
    // The trace shows seed and round, so a failing case can be run again.
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    const int with_values = round % 2;
    filled f = fill_random(rng, with_values, 200);
    check_against(f.r.get(), f, with_values);
  }
}

TEST(Alp4, WriteThenReadKeepsEverything) {
  std::mt19937 rng(fso_testkit::base_seed());
  for (int with_values : {0, 1}) {
    SCOPED_TRACE(with_values);
    filled f = fill_random(rng, with_values, 100);
    set_separator_alp4(f.r.get(), '/');
    const std::string bytes = memfile([&](FILE* out) { write_alp4(out, f.r.get()); });
    alp4_own back(read_bytes(bytes, read_alp4));
    ASSERT_NE(back, nullptr);
    // Single fields are compared first, to point at the one that got lost; check_against then
    // shows that the record read back also answers queries.
    alp4* a = f.r.get();
    alp4* b = back.get();
    EXPECT_EQ(b->separator, a->separator);
    EXPECT_EQ(b->next_id, a->next_id);
    EXPECT_EQ(b->first_id, a->first_id);
    EXPECT_EQ(b->nb_sequences, a->nb_sequences);
    EXPECT_EQ(b->store_length, a->store_length);
    EXPECT_EQ(b->values != nullptr, with_values != 0);
    for (uint32_t k = 0; k < a->nb_sequences; ++k) {
      EXPECT_EQ(get_d_int(b->offsets, k), get_d_int(a->offsets, k));
      if (with_values) {
        EXPECT_EQ(get_d_int(b->values, k), get_d_int(a->values, k));
      }
    }
    // The trie comes back with the dictionary as its alphabet.
    ASSERT_NE(b->trie->alph, nullptr);
    EXPECT_EQ(b->trie->alph->tag, ALPH_TAG_STRING_DIC);
    EXPECT_EQ(b->trie->alph->impl, b->dic);
    check_against(b, f, with_values);
    // And it can still grow.
    EXPECT_EQ(add_text_alp4(nullptr, "brand/new", b), a->next_id);
  }
  // A separator other than the default is kept.
  alp4_own r(new_alp4(4, nullptr, 0));
  set_separator_alp4(r.get(), '+');
  add_text_alp4(nullptr, "x+y", r.get());
  alp4_own back(read_bytes(memfile([&](FILE* out) { write_alp4(out, r.get()); }), read_alp4));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->separator, '+');
  EXPECT_EQ(text_of(back.get(), 0), "x+y");
  EXPECT_EQ(find_text_alp4(nullptr, "x+y", back.get()), 0u);
}

TEST(Alp4, AlphabetObject) {
  // Held by a plain pointer, because releasing the alphabet object at the end frees the record
  // too; an owning pointer would free it a second time.
  alp4* r = new_alp4(10, nullptr, 0);
  alph_o* a = alp4_as_alph_o(r);
  EXPECT_EQ(a->tag, ALP4_TAG);
  EXPECT_EQ(a->find_or_add(a, "a/b"), 0u);
  EXPECT_EQ(a->find(a, "a/b"), 0u);
  EXPECT_EQ(a->find(a, "b/a"), MV_NONE);
  EXPECT_EQ(a->size(a), 1u);
  str_own s = new_str();
  a->string_of_id(a, s.get(), 0);
  EXPECT_STREQ(get_d_string(s.get()), "a/b");
  EXPECT_EQ(a->string_of_id_to_buf, nullptr);
  EXPECT_EQ(a->times, nullptr);
  alph_o* base = a->base_alph(a);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->tag, ALPH_TAG_STRING_DIC);
  EXPECT_EQ(base->impl, r->dic);
  // base_alph hands out a reference that the caller has to give back.
  release_alph_o(base, 0);

  // Twice through the band alphabet reader: one object, shared.
  const std::string bytes = memfile([&](FILE* out) {
    write_alph_o(out, a);
    write_alph_o(out, a);
  });
  // fmemopen takes a buffer that is not const, so the stream runs over a copy.
  std::string copy = bytes;
  FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  alph_o* b1 = read_alph_o_fs(in);
  alph_o* b2 = read_alph_o_fs(in);
  // The pointers are compared after the stream is closed: the shared object does not depend on it.
  fclose_file(in);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(b1->tag, ALP4_TAG);
  EXPECT_EQ(b1->find(b1, "a/b"), 0u);
  release_alph_o(b1, 0);
  release_alph_o(a, 0);  // frees the record and the object
}

TEST(Alp4, FreeFreesTheDictionaryOnce) {
  vizev_testing::recording_handler rec;
  alp4* r = new_alp4(10, nullptr, 1);
  add_text_alp4(nullptr, "a/b", r);
  free_alp4(r);
  // A second release of the dictionary would show up as a raised error.
  EXPECT_EQ(rec.count(MV_ERROR), 0u);
}

TEST(Alp4, ReaderRefusesBadFiles) {
  alp4_own r(new_alp4(10, nullptr, 1));
  add_text_alp4(nullptr, "a/b", r.get());
  add_text_alp4(nullptr, "a", r.get());
  const std::string good = memfile([&](FILE* out) { write_alp4(out, r.get()); });
  vizev_testing::recording_handler rec;

  std::string wrong = good;
  // Changes one byte of the second header word, so the rest of the image stays valid and the type
  // alone must cause the refusal.
  wrong[4] = 0x11;  // type word
  EXPECT_EQ(read_bytes(wrong, read_alp4), nullptr);
  ASSERT_EQ(rec.last().code, MV_ERROR);
  EXPECT_NE(rec.last().message.find("error 0 read_alp4.\nThe file is of incorrect type."),
            std::string::npos);

  // Every truncation is refused without reading past the end.
  for (size_t n = 0; n < good.size(); ++n) {
    rec.clear();
    alp4* x = read_bytes(good.substr(0, n), read_alp4);
    EXPECT_EQ(x, nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR)) << n;
    // Reached only when the test has already failed; it keeps the unexpected record from leaking.
    if (x != nullptr) release_alp4(x, 0);
  }

  // Counts and offsets that disagree: the words after the dictionary.
  const std::string dic = memfile([&](FILE* out) { write_alp_dic_d143(out, r->dic); });
  // The header takes 8 bytes and the separator 1. The next id, the first id and the sequence count
  // follow as 4-byte words at fields, fields + 4 and fields + 8.
  const size_t fields = 8 + dic.size() + 1;  // header, dictionary, separator
  struct row {
    const char* what;
    size_t at;
    uint32_t value;
  } rows[] = {
      {"next id beyond the count", fields, 3},
      {"first id above next id", fields + 4, 5},
      {"sequence count", fields + 8, 9},
      {"store length", good.size() - 4, 100000},
  };
  for (const row& x : rows) {
    SCOPED_TRACE(x.what);
    // Each row starts from the intact image, so one wrong word at a time has to be detected. The
    // image holds two sequences: a next id of 3 is already one too many.
    std::string bad = good;
    store_u32(&bad[x.at], x.value);
    rec.clear();
    alp4* y = read_bytes(bad, read_alp4);
    EXPECT_EQ(y, nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    if (y != nullptr) release_alp4(y, 0);
  }
  // An offset past the store: the file ends with the offsets, the store
  // (each a capacity word and the elements) and the store length.
  {
    // Counted back from the end: 4 bytes of store length, the store with its capacity word, then
    // the offset elements. at is thus the first offset and at + 4 the second.
    std::string bad = good;
    const size_t at =
        good.size() - 4 - (4 + 4 * size_t{r->store->capacity}) - 4 * size_t{r->offsets->capacity};
    // Confirms that the computed place really holds the second offset before it is overwritten;
    // after a change of the file layout the test stops here instead of damaging some other word.
    ASSERT_EQ(load_u32(&good[at + 4]), static_cast<uint32_t>(get_d_int(r->offsets, 1)));
    store_u32(&bad[at + 4], 1000);
    rec.clear();
    alp4* y = read_bytes(bad, read_alp4);
    EXPECT_EQ(y, nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    if (y != nullptr) release_alp4(y, 0);
  }
  // The intact image still loads, so the refusals above are due to the changes made to it.
  alp4_own back(read_bytes(good, read_alp4));
  ASSERT_NE(back, nullptr);
}

}  // namespace
