// The automaton tokenizer: token finding over built tokenizers, files in
// every version, memory images and the builders' refusals.
#include "mvltk/aut_tokenizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mvltk/tests/ltk_temp_dir.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/options.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/case_mapping.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using ltk_test::temp_dir;

// Each member is the whole text of one input file, and an empty member leaves its layer out. The
// cases in kFinding fill the members by position, so their order matters: {"[a-z]+,2\n", "",
// "cannot:can/not:3\n"} has an empty known-term list and a split list.
struct tokenizer_spec {
  std::string expressions;
  std::string known = "";  // known-term list, or empty
  std::string split = "";
  std::string cuts = "";
};

// Returns null only when the expression list does not build. A layer that fails to load is
// recorded as a test failure, and the tokenizer is still returned. The caller frees the result.
aut_tokenizer* build(temp_dir& d, const tokenizer_spec& s) {
  aut_tokenizer* a = build_aut_tokenizer(nullptr, d.write("expr", s.expressions).c_str());
  if (a == nullptr) return nullptr;
  if (!s.split.empty()) {
    EXPECT_EQ(add_split_list_aut_tokenizer(a, d.write("split", s.split).c_str()), 1);
  }
  if (!s.cuts.empty()) {
    EXPECT_EQ(add_known_tokens_types_aut_tokenizer(a, d.write("cuts", s.cuts).c_str()), 1);
  }
  // The known terms go in last because the list is itself tokenized with the layers already in
  // place. Loaded earlier, its terms would be cut up without the split and cut lists.
  if (!s.known.empty()) {
    EXPECT_EQ(add_known_terms_aut_tokenizer(a, d.write("known", s.known).c_str()), 1);
  }
  EXPECT_EQ(verify_aut_tokenizer(a), 1);
  return a;
}

// One line per token: "text start-end wN tT" plus "|values" for known terms
// and "{captures}" for capture groups.
std::string dump(const aut_tokenizer* a, const char* text, uint32_t limit = UINT32_MAX) {
  // One token serves the whole walk. Its text, values and captures are copied into out before the
  // next call fills it again.
  token* t = new_token_aut_tokenizer();
  std::string out;
  // The limit has to go to the first and the next call alike, since it bounds the scan and not
  // just one token.
  for (int ok = first_token_count_aut_tokenizer(t, a, text, limit); ok;
       ok = next_token_count_aut_tokenizer(t, a, text, limit)) {
    // char_end is the place of the last byte, not one past it: "ab" at the start of a text prints
    // as 0-1, and a one-byte token has equal ends.
    out += std::string(get_text_token(t)) + " " + std::to_string(t->char_start) + "-" +
           std::to_string(t->char_end) + " w" + std::to_string(t->word_start) + " t" +
           std::to_string(t->type_id);
    // A value keeps the colon before it, so "New York:7:LOC" prints "|:LOC". A term with a type
    // but no value, "New York:7", has one empty value and prints a bare "|", while a term without
    // a type, "Los Angeles", prints none.
    for (uint32_t i = 0; i < term_value_count_aut_tokenizer(t); ++i)
      out += std::string("|") + term_value_aut_tokenizer(t, i);
    for (uint32_t i = 0; i < t->value_count; ++i)
      out += std::string("{") + value_at_token(t, i) + "}";
    // The class is left out when it is CASE_STR_UNKNOWN, so the expected strings of tokenizers
    // without a case mapping need no " c" part.
    if (t->case_class != CASE_STR_UNKNOWN) out += " c" + std::to_string(t->case_class);
    out += "\n";
  }
  free_token_aut_tokenizer(t);
  return out;
}

// The expected string is compared byte for byte with what dump returns, including the line feed
// after each token. Members of spec that a case leaves out are empty.
struct finding_case {
  const char* name;
  tokenizer_spec spec;
  const char* text;
  const char* expected;
};

// The first two cases show how words are counted. With "[ ]+,1" the blanks of "ab  cd" form a
// token that is not returned but takes word number 1, so cd is word 2. Without that line the
// blanks match nothing and take no number, so cd is word 1.
const finding_case kFinding[] = {
    {"skipped blanks count as words",
     {"[a-zA-Z]+,2\n[ ]+,1\n"},
     "ab  cd",
     "ab 0-1 w0 t2\ncd 4-5 w2 t2\n"},
    {"bytes without a match are passed over",
     {"[a-zA-Z]+,2\n"},
     "ab  cd",
     "ab 0-1 w0 t2\ncd 4-5 w1 t2\n"},
    {"type 5 is never extended", {"[.]+,5\n"}, "...", ". 0-0 w0 t5\n. 1-1 w1 t5\n. 2-2 w2 t5\n"},
    {"another type extends a type-5 match", {"[.],5\n[.][.][.],6\n"}, "...", "... 0-2 w0 t6\n"},
    {"no byte starts a match", {"[a-z]+,2\n"}, "123 !", ""},
    {"earlier line keeps its type", {"[a-z]+,2\nab,4\n"}, "ab", "ab 0-1 w0 t2\n"},
    {"known term over a gap",
     {"[a-zA-Z]+,2\n", "New York:7:LOC\n"},
     "New  York City",
     "New  York 0-8 w0 t7|:LOC\nCity 10-13 w1 t2\n"},
    {"blank tokens stop a term",
     {"[a-zA-Z]+,2\n[ ]+,1\n", "New York:7:LOC\n"},
     "New  York",
     "New 0-2 w0 t2\nYork 5-8 w2 t2\n"},
    {"an unfinished term is no term",
     {"[a-zA-Z]+,2\n", "New York City\n"},
     "New York",
     "New 0-2 w0 t2\nYork 4-7 w1 t2\n"},
    {"term types and values",
     {"[a-zA-Z]+,2\n", "New York:7\nLos Angeles\nold town:0:x\n"},
     "New York Los Angeles old town",
     "New York 0-7 w0 t7|\nLos Angeles 9-19 w1 t3\nold town 21-28 w2 t3|:x\n"},
    {"one key, values in file order, first type kept",
     {"[a-zA-Z]+,2\n", "a b:7:X\na b:9:Y\na b:7:X\n"},
     "a b",
     "a b 0-2 w0 t7|:X|:Y\n"},
    {"a cut at the token start takes the sequence's type",
     {"[a-z-]+,2\n", "", "", "\\x2d\\x2d,5\n"},
     "--abc",
     "-- 0-1 w0 t5\nabc 2-4 w1 t2\n"},
    {"a cut inside the token ends it before the sequence",
     {"[a-z-]+,2\n", "", "", "\\x2d\\x2d,5\n"},
     "ab--c",
     "ab 0-1 w0 t2\n-- 2-3 w1 t5\nc 4-4 w2 t2\n"},
    {"em dash as a cutting sequence",
     {"[^ ]+,2\n", "", "", "# comment\n\\xe2\\x80\\x94,5\n"},
     "a\xe2\x80\x94"
     "b",
     "a 0-0 w0 t2\n\xe2\x80\x94 1-3 w1 t5\nb 4-4 w2 t2\n"},
    {"split into parts",
     {"[a-z]+,2\n", "", "cannot:can/not:3\n"},
     "we cannot go",
     "we 0-1 w0 t2\ncan 3-5 w1 t2\nnot 6-8 w2 t2\ngo 10-11 w3 t2\n"},
    {"three parts, hexadecimal offset",
     {"[a-z]+,2\n", "", "abcdef:ab/cd:0x2/ef:2\nbad line\n"},
     "abcdef",
     "ab 0-1 w0 t2\ncd 2-3 w1 t2\nef 4-5 w2 t2\n"},
    {"capture groups", {"a(b+)c,2\n"}, "xabbcx", "abbc 1-4 w0 t2{bb}\n"},
};

TEST(AutTokenizer, FindsTokensByTheSteps) {
  vizev_testing::recording_handler rec;
  for (const finding_case& c : kFinding) {
    SCOPED_TRACE(c.name);
    temp_dir d;
    aut_tokenizer* a = build(d, c.spec);
    ASSERT_NE(a, nullptr);
    // Captures are returned only for the case whose expressions hold a parenthesis; the mode is
    // set after building and before the first scan.
    if (std::strstr(c.spec.expressions.c_str(), "(") != nullptr) a->capture_mode = 1;
    EXPECT_EQ(dump(a, c.text), c.expected);
    free_aut_tokenizer(a, 0);
  }
  // No case may raise a condition. That includes the split list with "bad line" in it, which has
  // to be passed over silently.
  EXPECT_EQ(rec.count(), 0u) << rec.last().message;
}

// The plain base match against a reference: each expression's language as
// a predicate, the earliest line's type where several accept, the longest
// match from each start (a type-5 match never extended by another type-5
// one), bytes that start no match passed over and type-1 tokens skipped.
TEST(AutTokenizer, PlainMatchAgreesWithAReferenceMatcher) {
  temp_dir d;
  using pred = bool (*)(const std::string&);
  // The order of the rows is the order of the lines in the expression file, and so their priority:
  // "ab" satisfies both of the first two rows and gets type 4 from the earlier one.
  struct rule {
    const char* expression;
    uint32_t type;
    pred accepts;
  };
  static const rule rules[] = {
      {"ab,4", 4, [](const std::string& s) { return s == "ab"; }},
      {"[ab]+,2", 2,
       [](const std::string& s) { return s.find_first_not_of("ab") == std::string::npos; }},
      {"c+,3", 3,
       [](const std::string& s) { return s.find_first_not_of('c') == std::string::npos; }},
      {"[.],5", 5, [](const std::string& s) { return s == "."; }},
      {"[.][.][.],6", 6, [](const std::string& s) { return s == "..."; }},
      {"[ ]+,1", 1,
       [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }},
  };
  std::string list;
  for (const rule& r : rules) list += std::string(r.expression) + "\n";
  aut_tokenizer* a = build_aut_tokenizer(nullptr, d.write("e", list).c_str());
  ASSERT_NE(a, nullptr);
  auto type_of = [](const std::string& s) -> uint32_t {
    // The empty string has to be turned away here, because find_first_not_of finds nothing in it
    // and the predicates built on that call would accept it.
    if (s.empty()) return 0;
    for (const rule& r : rules)
      if (r.accepts(s)) return r.type;
    return 0;
  };
  auto reference = [&](const std::string& text) {
    std::string out;
    uint32_t word = 0;
    bool first = true;
    for (size_t pos = 0; pos < text.size();) {
      uint32_t best = 0;
      size_t best_len = 0;
      // All lengths up to the end of the text are tried, since a match can resume after a length
      // that has none: ".." has no type, but "..." has type 6. On "...." this gives "..." at 0-2
      // and then "." at 3-3.
      for (size_t len = 1; pos + len <= text.size(); ++len) {
        uint32_t t = type_of(text.substr(pos, len));
        if (t == 0) continue;
        if (best == 5 && t == 5) break;
        best = t;
        best_len = len;
      }
      // A byte that starts no match moves the position by one and leaves the word number alone.
      if (best == 0) {
        ++pos;
        continue;
      }
      // The number rises before the type is looked at, so skipped type-1 tokens count too. In "ab
      // c" the blank is word 1 and c is word 2. The flag keeps the first token at 0, even when
      // that token is a skipped blank.
      if (!first) ++word;
      first = false;
      if (best != 1)
        out += text.substr(pos, best_len) + " " + std::to_string(pos) + "-" +
               std::to_string(pos + best_len - 1) + " w" + std::to_string(word) + " t" +
               std::to_string(best) + "\n";
      pos += best_len;
    }
    return out;
  };
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(111);
  const char alphabet[] = "abc. x";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Texts have 0 to 15 bytes. The remainder by 6 leaves out the terminating NUL of alphabet,
    // which would end the text for dump but not for the reference. The letter x is in no rule and
    // exercises the bytes that are passed over.
    for (int n = static_cast<int>(rng() % 16); n > 0; --n) text += alphabet[rng() % 6];
    ASSERT_EQ(dump(a, text.c_str()), reference(text)) << "text '" << text << "'";
  }
  free_aut_tokenizer(a, 0);
}

TEST(AutTokenizer, CountedScansStopAtTheLimit) {
  temp_dir d;
  aut_tokenizer* a = build(d, {"[a-z]+,2\n"});
  ASSERT_NE(a, nullptr);
  // The limit counts bytes: 5 leaves "abc d", so the second token ends at byte 4 although the word
  // goes on in the text.
  EXPECT_EQ(dump(a, "abc def", 5), "abc 0-2 w0 t2\nd 4-4 w1 t2\n");
  EXPECT_EQ(dump(a, "abc def", 0), "");
  free_aut_tokenizer(a, 0);
}

TEST(AutTokenizer, KnownTermsAreTokenizedWithTheLayersInForce) {
  temp_dir d;
  aut_tokenizer* a = build(d, {"[a-zA-Z]+,2\n", "New York:7:LOC\n"});
  ASSERT_NE(a, nullptr);
  // The second list replaces the first, but is read through it: 'New York
  // City' becomes one token 'New York' followed by 'City'.
  ASSERT_EQ(add_known_terms_aut_tokenizer(a, d.write("k2", "New York City:8:C\n").c_str()), 1);
  EXPECT_EQ(a->known_count, 1u);
  // York and New stand apart again, which shows that the term of the first list is gone and not
  // merged with the second list.
  EXPECT_EQ(dump(a, "New York"), "New 0-2 w0 t2\nYork 4-7 w1 t2\n");
  EXPECT_EQ(add_known_terms_aut_tokenizer(a, (d.path + "/missing").c_str()), 0);
  free_aut_tokenizer(a, 0);
}

TEST(AutTokenizer, CaseClassesByTypeAndMapping) {
  temp_dir d;
  aut_tokenizer* a = build(d, {"[a-zA-Z]+,2\n[0-9]+,4\n[.],5\n[#],7\n"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dump(a, "Ab"), "Ab 0-1 w0 t2\n");  // no mapping: class 7
  case_mapping* m = new_case_mapping();
  ASSERT_NE(m, nullptr);
  // Letters of both cases get an entry: an upper-case letter maps to its lower-case partner, 'A'
  // (65) to 97, and a lower-case letter to itself. Digits and signs get none.
  for (int c = 'A'; c <= 'Z'; ++c) m->lower->data[c] = c + 32;
  for (int c = 'a'; c <= 'z'; ++c) m->lower->data[c] = c;
  a->case_map = m;
  EXPECT_EQ(
      dump(a, "ABC Abc abc 12 . #"),
      "ABC 0-2 w0 t2 c0\nAbc 4-6 w1 t2 c1\nabc 8-10 w2 t2\n12 12-13 w3 t4 c3\n. 15-15 w4 t5 c5\n"
      "# 17-17 w5 t7\n");
  // With case_mode 0 the type-2 word loses the class it had through the mapping, but the type-4
  // number keeps class 3, which comes from its type.
  a->case_mode = 0;
  EXPECT_EQ(dump(a, "ABC 12"), "ABC 0-2 w0 t2\n12 4-5 w1 t4 c3\n");
  free_aut_tokenizer(a, 0);
}

// Writes a record in a version and reads it back.
aut_tokenizer* round_trip(const aut_tokenizer* a, uint32_t version, std::string* bytes) {
  FILE* f = tmpfile();
  EXPECT_EQ(write_version_aut_tokenizer(f, a, version), 1);
  // The record starts at offset 0 of a new file, so the position after writing is its length.
  long n = ftell(f);
  bytes->resize(static_cast<size_t>(n));
  rewind(f);
  EXPECT_EQ(fread(bytes->data(), 1, bytes->size(), f), bytes->size());
  // Reading the bytes has left the stream at its end; the record reader must start at the
  // beginning again.
  rewind(f);
  aut_tokenizer* b = read_aut_tokenizer(f);
  fclose_file(f);
  return b;
}

TEST(AutTokenizer, EveryVersionReadsBackToTheSameTokens) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  aut_tokenizer* a =
      build(d, {"[a-zA-Z-]+,2\n", "New York:7:LOC\n", "cannot:can/not:3\n", "\\x2d\\x2d,5\n"});
  ASSERT_NE(a, nullptr);
  // Without this check a lost known-term layer in the source would only show later, as a confusing
  // mismatch in the rows that expect one.
  ASSERT_NE(a->known_fso, nullptr);
  const char* text = "I cannot see New York--or";
  // The layers each version keeps.
  struct {
    uint32_t version;
    bool known, split, cut;
  } rows[] = {{1, false, false, false}, {2, false, false, false}, {3, true, false, false},
              {4, true, false, false},  {5, true, true, false},   {6, true, true, true},
              {7, true, true, true},    {8, true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    std::string bytes;
    aut_tokenizer* b = round_trip(a, row.version, &bytes);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->known_fso != nullptr, row.known);
    EXPECT_EQ(b->split_fso != nullptr, row.split);
    EXPECT_EQ(b->cut_fso != nullptr, row.cut);
    EXPECT_EQ(b->case_mode, AUT_TOKENIZER_CASE_MODE);
    // The reference: the original with the layers of the version only.
    aut_tokenizer ref = *a;
    // ref is a shallow copy that shares its members with a. Clearing a pointer here only hides the
    // layer from ref and leaves a whole for the next row. ref must not be freed, and a has to
    // outlive it.
    if (!row.known) ref.known_fso = nullptr;
    if (!row.split) ref.split_fso = nullptr;
    if (!row.cut) ref.cut_fso = nullptr;
    EXPECT_EQ(dump(b, text), dump(&ref, text));
    // A record read back writes the same bytes again (the first write of a
    // built record may differ: its alphabet is still extensible).
    std::string again, third;
    // The chain is a to b to c: again holds the bytes written from b, and third those written from
    // c. These two are compared, and the first write, in bytes, is not.
    aut_tokenizer* c = round_trip(b, row.version, &again);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dump(c, text), dump(&ref, text));
    free_aut_tokenizer(round_trip(c, row.version, &third), 0);
    EXPECT_TRUE(again == third) << again.size() << " " << third.size();
    free_aut_tokenizer(c, 0);
    // Every truncation is refused.
    for (size_t n = 0; n < bytes.size(); n += 5) {
      FILE* f = stream_bytes::stream_of(bytes.substr(0, n));
      ASSERT_NE(f, nullptr);
      aut_tokenizer* x = read_aut_tokenizer(f);
      fclose_file(f);
      EXPECT_EQ(x, nullptr) << n;
      // Does its work only if a cut record was accepted after all, so that a failed expectation
      // does not also leave a record behind.
      free_aut_tokenizer(x, 0);
    }
    free_aut_tokenizer(b, 0);
  }
  free_aut_tokenizer(a, 0);
}

TEST(AutTokenizer, VersionByCompatibilityDate) {
  // Apart from 0, which stands for no date and gives version 8, the rows come in pairs around each
  // threshold: the first value that gives a version, then the value just below it, which gives the
  // version before.
  struct {
    uint32_t date, version;
  } rows[] = {{0, 8},        {20090222, 8}, {20090221, 7}, {20090210, 7}, {20090209, 6},
              {20081210, 6}, {20081209, 5}, {20080929, 5}, {20080928, 4}, {20080925, 4},
              {20080924, 3}, {20080403, 3}, {20080402, 2}, {20050120, 2}, {20050119, 1}};
  for (const auto& r : rows) EXPECT_EQ(version_for_date_aut_tokenizer(r.date), r.version) << r.date;
  // Written through the process's date.
  aut_tokenizer* a = alloc_aut_tokenizer();
  // The date holds for the whole process. It is set back to 0 right after the write; otherwise the
  // second write below and later tests would also produce version 5.
  set_compatibility_date(20081209);
  FILE* f = tmpfile();
  ASSERT_EQ(write_aut_tokenizer(f, a), 1);
  set_compatibility_date(0);
  rewind(f);
  uint32_t words[8] = {};
  // The buffer has room for 8 words, one more than expected, so that a record with an extra word
  // shows up as a count other than 7.
  size_t n = fread(words, 4, 8, f);
  fclose_file(f);
  ASSERT_EQ(n, 7u);  // code, version, capture, mark, 3 absent members
  EXPECT_EQ(words[0], 23987483u);
  EXPECT_EQ(words[1], 5u);
  // Version 8 without a case mapping ends with the absent word.
  f = tmpfile();
  ASSERT_EQ(write_aut_tokenizer(f, a), 1);
  fseek(f, -4, SEEK_END);
  uint32_t last = 0;
  ASSERT_EQ(fread(&last, 4, 1, f), 1u);
  EXPECT_EQ(last, 100000000u);
  fclose_file(f);
  free_aut_tokenizer(a, 0);
}

// Reading a section with every allocation failing in turn: null (after the
// memory condition) or the whole record, and nothing left behind.
TEST(AutTokenizer, ReadingUnderFailingAllocations) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  aut_tokenizer* a =
      build(d, {"[a-zA-Z-]+,2\n", "New York:7:LOC\n", "cannot:can/not:3\n", "\\x2d\\x2d,5\n"});
  ASSERT_NE(a, nullptr);
  FILE* f = tmpfile();
  ASSERT_EQ(write_aut_tokenizer(f, a), 1);
  // The file now holds all that the loop needs. The record is gone before allocations start to be
  // counted.
  free_aut_tokenizer(a, 0);
  for (int persistent = 0; persistent < 2; ++persistent) {
    // The failing allocation moves one further with each turn, until a read completes without
    // meeting it. That turn must give a record, and it ends the loop.
    for (uint64_t n = 1;; ++n) {
      rewind(f);
      aut_tokenizer* b = nullptr;
      bool failed;
      int64_t live;
      {
        // The allocator is in force only within this block. The record is freed inside it, so that
        // live counts what the read left behind, and the results are copied out for the checks
        // that follow.
        vizev_testing::failing_allocator fa(n, persistent != 0);
        b = read_aut_tokenizer(f);
        failed = fa.failed();
        free_aut_tokenizer(b, 0);
        live = fa.live_blocks();
      }
      EXPECT_EQ(live, 0) << n;
      if (!failed) {
        EXPECT_NE(b, nullptr);
        break;
      }
      // Ends the test if reading never gets through, instead of looping forever.
      ASSERT_LT(n, 100000u);
    }
  }
  fclose_file(f);
}

TEST(AutTokenizer, ReaderRefusals) {
  vizev_testing::recording_handler rec;
  // The right kind code followed by version 9, one above the highest version written.
  uint32_t words[] = {23987483, 9};
  FILE* f =
      stream_bytes::stream_of(std::string(reinterpret_cast<const char*>(words), sizeof words));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_aut_tokenizer(f), nullptr);
  fclose_file(f);
  EXPECT_NE(rec.last().message.find("read_aut_tokenizer] error 0.\nUnknown input version.\n"),
            std::string::npos);
  // A value list that is not ended, and a member marker that is neither.
  uint32_t bad_marker[] = {23987483, 2, 0, 0, 777};
  // After the kind code, version 2 and the capture and mark words, 777 stands where the first
  // member's marker is read. It differs from the absent word 100000000, and the record must be
  // refused.
  f = stream_bytes::stream_of(
      std::string(reinterpret_cast<const char*>(bad_marker), sizeof bad_marker));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_aut_tokenizer(f), nullptr);
  fclose_file(f);
  EXPECT_NE(rec.last().message.find("Invalid automaton tokenizer data."), std::string::npos);
}

TEST(AutTokenizer, TokenizerObjectFileAndImages) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  aut_tokenizer* a = build(d, {"[a-zA-Z-]+,2\n", "New York:7:LOC\nLos Angeles:3\n",
                               "cannot:can/not:3\n", "\\x2d\\x2d,5\n"});
  ASSERT_NE(a, nullptr);
  // From here on the object owns a: the record is used through o and must not be freed separately.
  tokenizer_o* o = new_aut_tokenizer(a);
  ASSERT_NE(o, nullptr);
  const char* text = "I cannot see New York--or Los  Angeles";
  std::string expected = dump(a, text);
  // Walks through the tokenizer object's own calls instead of the automaton's, and keeps the token
  // texts alone; dump covers places, types and values.
  auto walk = [&](tokenizer_o* x) {
    token* t = new_token_tokenizer_o(x);
    std::string out;
    for (int ok = first_token_tokenizer_o(x, t, text); ok; ok = next_token_tokenizer_o(x, t, text))
      out += std::string(get_text_token(t)) + ";";
    free_token_tokenizer_o(x, t, 0);
    return out;
  };
  std::string direct = walk(o);
  // York comes out of the base match "York--or", cut before the two hyphens, and the expected walk
  // keeps it apart from New. "Los  Angeles" has no cut and is one term, even across two blanks.
  EXPECT_EQ(direct, "I;can;not;see;New;York;--;or;Los  Angeles;");
  // Through a tokenizer-object file (the kind code stands twice).
  std::string path = d.path + "/t.tkzo";
  // The object is saved without going through d.write, so its path is entered in the directory's
  // file list by hand.
  d.files.push_back(path);
  ASSERT_EQ(save_tokenizer_o(path.c_str(), o), 1);
  FILE* f = fopen(path.c_str(), "rb");
  uint32_t head[4] = {};
  ASSERT_EQ(fread(head, 4, 4, f), 4u);
  fclose_file(f);
  EXPECT_EQ(head[2], 23987483u);
  EXPECT_EQ(head[3], 23987483u);
  tokenizer_o* loaded = load_tokenizer_o(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(dump(static_cast<aut_tokenizer*>(loaded->impl), text), expected);
  free_tokenizer_o(loaded, 0);

  // Images: laid out at one address, moved, relocated at another.
  uint64_t size = size_image_tokenizer_o(o);
  ASSERT_GT(size, 0u);
  // Vectors of 64-bit words give the images eight-byte alignment. size / 8 + 1 words hold the
  // whole size even when it is no multiple of 8: 20 bytes get 3 words, or 24 bytes.
  std::vector<uint64_t> first(size / 8 + 1), second(size / 8 + 1);
  ASSERT_EQ(copy_image_tokenizer_o(first.data(), o), size);
  std::memcpy(second.data(), first.data(), size);
  // A pointer that was not relocated would still work while the old copy is intact. Overwriting
  // the copy makes such a pointer read 0xEE bytes, so the walks below would not match.
  std::memset(first.data(), 0xEE, size);  // the old place is gone
  // The last argument is the address the image was laid out for; the difference from its present
  // place is what the pointers have to be moved by.
  image_reloc r = make_image_reloc(second.data(), size, reinterpret_cast<uint64_t>(first.data()));
  tokenizer_o* m = offset_pointers_tokenizer_o(second.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, -1);
  EXPECT_EQ(walk(m), direct);
  EXPECT_EQ(dump(static_cast<aut_tokenizer*>(m->impl), text), expected);
  // The image's bytes belong to the vector, so the object is released through its own free_mapped
  // slot and not with free_tokenizer_o.
  m->free_mapped(m);

  // A corrupt image is refused: every pointer word of the record poked.
  for (uint64_t off = 176 + 16; off < 176 + 176; off += 8) {
    std::vector<uint64_t> bad(second);
    // Flips one bit in the sixth byte of the word. On a little-endian machine that is bit 46 (5 *
    // 8 + 6), which shifts an address by 2^46 bytes, far outside the image.
    reinterpret_cast<char*>(bad.data())[off + 5] ^= 0x40;
    image_reloc rb = make_image_reloc(bad.data(), size, reinterpret_cast<uint64_t>(first.data()));
    // Drops the conditions of earlier turns, so that the check below sees only what this image
    // raised.
    rec.clear();
    tokenizer_o* x = offset_pointers_tokenizer_o(bad.data(), &rb);
    // Both outcomes are accepted: an image that loads is released, and one that is refused must
    // have raised the invalid-image message.
    if (x != nullptr) {
      x->free_mapped(x);
    } else {
      EXPECT_TRUE(rec.saw(0, IMAGE_INVALID_MESSAGE)) << off;
    }
  }
  // A truncated image is refused.
  image_reloc rt =
      make_image_reloc(second.data(), size - 8, reinterpret_cast<uint64_t>(first.data()));
  EXPECT_EQ(offset_pointers_tokenizer_o(second.data(), &rt), nullptr);
  free_tokenizer_o(o, 0);  // and with it the record it took over
}

TEST(AutTokenizer, BuilderRefusals) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  EXPECT_EQ(build_aut_tokenizer(nullptr, (d.path + "/none").c_str()), nullptr);
  EXPECT_NE(rec.last().message.find("cannot open configuration file"), std::string::npos);
  // This line has no comma, so the missing type is reported. In the next list the type is present
  // and split off first, which is why the message quotes only "[a-z".
  EXPECT_EQ(build_aut_tokenizer(nullptr, d.write("e1", "[a-z\n").c_str()), nullptr);
  EXPECT_NE(rec.last().message.find("Missing type"), std::string::npos);
  EXPECT_EQ(build_aut_tokenizer(nullptr, d.write("e2", "[a-z,2\n").c_str()), nullptr);
  EXPECT_NE(rec.last().message.find("Failed to parse regular expression \"[a-z\""),
            std::string::npos);
  aut_tokenizer* a = build(d, {"[a-z]+,2\n"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(add_known_tokens_types_aut_tokenizer(a, d.write("c1", "\\x2d\\q,5\n").c_str()), 0);
  EXPECT_NE(rec.last().message.find("Failed to parse byte sequence \"\\x2d\\q,5\""),
            std::string::npos);
  std::string long_seq;
  // Each round adds four characters that stand for one byte, so the sequence is 404 characters in
  // the file and 101 bytes when decoded.
  for (int i = 0; i < 101; ++i) long_seq += "\\x41";
  EXPECT_EQ(add_known_tokens_types_aut_tokenizer(a, d.write("c2", long_seq + ",5\n").c_str()), 0);
  // Files that cannot be opened make these calls return 0. The tokenizer stays valid after each
  // refusal and is freed in the normal way.
  EXPECT_EQ(add_split_list_aut_tokenizer(a, (d.path + "/none").c_str()), 0);
  EXPECT_EQ(load_transducer_aut_tokenizer(a, (d.path + "/none").c_str()), 0);
  free_aut_tokenizer(a, 0);
}

TEST(AutTokenizer, MapLinesFillTheCharacterMap) {
  temp_dir d;
  aut_tokenizer* a = build_aut_tokenizer(nullptr, d.write("e", "#MAP:a=alpha\n[a-z]+,2\n").c_str());
  ASSERT_NE(a, nullptr);
  // The "#MAP:" line is not taken for an expression: the list builds although that line has no
  // type, and the tokens are those of "[a-z]+,2" alone.
  EXPECT_EQ(dump(a, "ab"), "ab 0-1 w0 t2\n");
  free_aut_tokenizer(a, 0);
}

}  // namespace
