/*
 * Checks case semantics from their text form onwards: a description is parsed into a record, and
 * its order lists, fallbacks and accent table are compared directly and again after a binary write
 * and read. The helpers move texts and bytes through temporary files, which are rewound between
 * writing and reading. Other tests shorten or alter the written bytes, convert words between case
 * classes, list their variants, and try the fixed byte tables that need no record. The
 * compatibility date is state shared with the reader and writer, so the test that sets it puts it
 * back to 0.
 */
#include "mvtkzo/case.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../mvfs/tests/fso_test_files.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

using fso_test::scratch_dir;

namespace {

// A Latin-1 table: E with two accented capitals, A with one, a letter with
// two lower-case forms.
const std::string kTable =
    "Aa \xC0\xE0\n"
    "Ee \xC9\xE9 \xC8\xE8\n"
    "Bb\n"
    "Ssx\n";

// The lines differ in their separators (colon, equals sign, space, tab) and in what they leave
// out. A line without a word position or a class takes it from the line before: "LOWER [LOWER]" is
// still an ANY_WORD rule, and "[UPPER]" still belongs to START_UPPER.
const std::string kRules =
    "# comment\n"
    "FIRST_WORD START_UPPER:[START_UPPER,LOWER][UPPER];PN\n"
    "ANY_WORD\tUPPER=[UPPER][LOWER,PN,BOGUS];inc\n"
    "LOWER [LOWER]\n"
    "ANY_WORD START_UPPER:[LOWER]; PN\n"
    "[UPPER]\n";

case_semantic* text_semantic(const std::string& text) {
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  // C requires a positioning call between writing and reading the same stream; this one also takes
  // the reader back to the first byte.
  rewind(f);
  case_semantic* cs = read_text_case_semantic(f);
  fclose(f);
  return cs;
}

// Collects one order list including its end mark. A null list gives an empty vector. The loop
// stops at nothing but CASE_STR_END_SEQUENCE, so a list must carry that mark.
std::vector<uint32_t> order(const case_semantic* cs, uint32_t klass, int any) {
  std::vector<uint32_t> out;
  for (const uint32_t* p = lookup_order_case_semantic(cs, klass, any); p != nullptr; ++p) {
    out.push_back(*p);
    if (*p == CASE_STR_END_SEQUENCE) break;
  }
  return out;
}

// A missing fallback reads as "(null)", which keeps it apart from an empty string.
std::string fallback(const case_semantic* cs, int klass) {
  return cs->fallback[klass] ? cs->fallback[klass] : "(null)";
}

// Writes and reads under whatever compatibility date is set at the time. The caller checks the
// result for null and frees it.
case_semantic* binary_round_trip(const case_semantic* cs) {
  FILE* f = tmpfile();
  EXPECT_EQ(write_case_semantic(f, cs), 1);
  rewind(f);
  case_semantic* back = read_case_semantic(f);
  fclose(f);
  return back;
}

TEST(CaseSemantic, TextForm) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable + "\n" + kRules);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->case_type, CASE_STANDARD);
  using v = std::vector<uint32_t>;
  // In the lists 0 is UPPER, 1 START_UPPER and 2 LOWER; 9 closes a bracket and 8 the whole list.
  // [START_UPPER,LOWER][UPPER] thus becomes 1 2 9, 0 9, 8.
  EXPECT_EQ(order(cs, 1, 0), (v{1, 2, 9, 0, 9, 8}));
  // PN is stored as 6, and the unknown name BOGUS is dropped without spoiling the rest of its
  // bracket.
  EXPECT_EQ(order(cs, 0, 1), (v{0, 9, 2, 6, 9, 8}));
  EXPECT_EQ(order(cs, 2, 1), (v{2, 9, 8}));
  // A later rule of the same class (the class of the line before) replaces it.
  EXPECT_EQ(order(cs, 1, 1), (v{0, 9, 8}));
  // A class without a rule still has a list once rules were read: the end mark alone.
  EXPECT_EQ(order(cs, 3, 1), (v{8}));
  EXPECT_EQ(order(cs, 0, 0), (v{8}));
  // The fallback belongs to the class: the first rule read sets it.
  EXPECT_EQ(fallback(cs, 1), "PN");
  EXPECT_EQ(fallback(cs, 0), "inc");
  EXPECT_EQ(fallback(cs, 2), "(null)");  // no ";"
  // Each of the ten classes ends with one 8, and class 1 has five values before it: 10 + 5 = 15.
  EXPECT_EQ(cs->first_size, 15u);        // 5 laid out for class 1, 8 alone for the others
  // Classes run from 0 to 9, so 10 gets a null list, seen here as an empty vector.
  EXPECT_EQ(order(cs, 10, 1), v{});
  free_case_semantic(cs, 0);

  // An unknown type name falls back to CASE_INVARIANT, and the table after it is still read, even
  // with no rules following.
  cs = text_semantic("SOMETHING\nAa\n");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->case_type, CASE_INVARIANT);
  EXPECT_TRUE(cs->accents->is_upper['A']);
  free_case_semantic(cs, 0);
}

TEST(CaseSemantic, AccentTable) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable);
  const accentuated_char* t = cs->accents;
  EXPECT_TRUE(t->is_upper[0xC9] && t->is_accented[0xC9] && t->is_upper['E']);
  EXPECT_FALSE(t->is_accented['E']);
  // The line "Ee \xC9\xE9 \xC8\xE8" pairs each capital with its lower form. The full map sends E9
  // to C9, while the plain map leaves accented letters alone and changes only 'e'.
  EXPECT_EQ(t->to_upper[0xE9], 0xC9);
  EXPECT_EQ(t->to_upper_plain[0xE9], 0xE9);
  EXPECT_EQ(t->to_upper_plain['e'], 'E');
  EXPECT_EQ(t->to_base[0xC8], 'E');
  EXPECT_EQ(t->to_base[0xE8], 'e');
  EXPECT_STREQ(t->lower_forms['S'], "sx");
  EXPECT_STREQ(t->lower_forms[0xC8], "\xE8");
  // The family lists the plain capital followed by its accented ones. It hangs on the plain letter
  // only, so C9 itself has an empty one.
  EXPECT_STREQ(t->families['E'], "E\xC9\xC8");
  EXPECT_STREQ(t->families[0xC9], "");
  // A letter that the table does not mention has a null form, not an empty one.
  EXPECT_EQ(t->lower_forms['q'], nullptr);
  EXPECT_EQ(case_class_of_text("ES\xC9", cs), 0u);
  EXPECT_EQ(case_class_of_text("\xC9le", cs), 1u);
  // The first letter decides between classes 1 and 2: "eLE" starts with a small letter and is
  // class 2 despite its capitals. The empty text is class 0, as no character in it fails to be
  // upper.
  EXPECT_EQ(case_class_of_text("eLE", cs), 2u);
  EXPECT_EQ(case_class_of_text("", cs), 0u);
  EXPECT_EQ(has_accent_accentuated_char("ab\xC8", t), 1);
  EXPECT_EQ(has_accent_accentuated_char("ab\xC8", nullptr), 0);

  FILE* f = tmpfile();
  print_case_semantic_text(f, cs);
  rewind(f);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  // The lines come out in the order of their letters, so Bb stands before Ee although the input
  // had them the other way round. A blank line closes the table.
  EXPECT_EQ(std::string(buf, n), "CASE_STANDARD\nAa \xC0\xE0\nBb\nEe \xC9\xE9 \xC8\xE8\nSsx\n\n");
  free_case_semantic(cs, 0);
}

TEST(CaseSemantic, BinaryRoundTripKeepsAllButTheBaseMap) {
  case_semantic* cs = text_semantic("CASE_LOWER_AMBIGUOUS\n" + kTable + "\n" + kRules);
  for (uint32_t date : {0u, 20030101u}) {
    set_compatibility_date(date);
    case_semantic* back = binary_round_trip(cs);
    // The date is reset before the first ASSERT, so a failure cannot leave it set for later tests.
    set_compatibility_date(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->case_type, cs->case_type);
    for (uint32_t c = 0; c < 10; ++c)
      for (int any : {0, 1}) EXPECT_EQ(order(back, c, any), order(cs, c, any)) << c << any;
    for (int c = 0; c < 10; ++c) EXPECT_EQ(fallback(back, c), fallback(cs, c));
    const accentuated_char* a = cs->accents;
    const accentuated_char* b = back->accents;
    EXPECT_EQ(std::memcmp(a->is_upper, b->is_upper, 256), 0);
    EXPECT_EQ(std::memcmp(a->to_upper, b->to_upper, 256), 0);
    for (int i = 0; i < 256; ++i) {
      // The base map is not part of the binary form. After reading, each byte maps to itself, so
      // removing accents works on a record read from text but changes nothing on this one.
      EXPECT_EQ(b->to_base[i], i);
      EXPECT_EQ(a->lower_forms[i] == nullptr, b->lower_forms[i] == nullptr);
      if (a->lower_forms[i] != nullptr) {
        EXPECT_STREQ(a->lower_forms[i], b->lower_forms[i]);
      }
      if (a->families[i] != nullptr) {
        EXPECT_STREQ(a->families[i], b->families[i]);
      }
    }
    free_case_semantic(back, 0);
  }
  // Without accents only version 3 can be written.
  case_semantic* bare = new_case_semantic();
  set_compatibility_date(20030101);
  case_semantic* back = binary_round_trip(bare);
  set_compatibility_date(0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->accents, nullptr);
  // A record that never had rules gives a null list, unlike one read with rules, where a class
  // without a rule gives the end mark.
  EXPECT_EQ(lookup_order_case_semantic(back, 1, 1), nullptr);
  free_case_semantic(back, 0);
  free_case_semantic(bare, 0);
  free_case_semantic(cs, 0);
}

TEST(CaseSemantic, CorruptBinaryIsRefusedAtEveryCut) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable + "\n" + kRules);
  FILE* f = tmpfile();
  ASSERT_EQ(write_case_semantic(f, cs), 1);
  // The position after writing is the size of the file, so it is taken before the rewind.
  std::string bytes(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  free_case_semantic(cs, 0);
  vizev_testing::recording_handler rec;
  // Steps of 7 move the cut through all positions within a four-byte word, so values are cut in
  // the middle as well as between each other.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    FILE* g = tmpfile();
    fwrite(bytes.data(), 1, cut, g);
    rewind(g);
    case_semantic* back = read_case_semantic(g);
    fclose(g);
    // Cuts 0 and 7 fall inside the eight-byte header, where a record may still come back. From 14
    // onwards the reader must return null.
    EXPECT_TRUE(back == nullptr || cut < 8) << cut;
    free_case_semantic(back, 0);
  }
  EXPECT_GT(rec.count(MV_ERROR), 0u);
  // Versions other than 2 and 3 give the empty record.
  FILE* g = tmpfile();
  // The type is right and the version is 7. The reader reports the version, yet returns an empty
  // record that the caller has to free.
  const uint8_t head[8] = {0x47, 0x86, 0x03, 0, 7, 0, 0, 0};
  fwrite(head, 1, 8, g);
  rewind(g);
  case_semantic* empty = read_case_semantic(g);
  fclose(g);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->case_type, 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version."));
  free_case_semantic(empty, 0);
}

TEST(CaseSemantic, Loaders) {
  scratch_dir dir;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_case_semantic((dir.path() + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + dir.path() + "/none."));
  // The second word is the one that decides the type here: this file starts like the accepted one
  // below and differs in that word.
  std::string wrong = dir.file("w", std::string("\1\0\0\0\2\0\0\0", 8));
  EXPECT_EQ(load_case_semantic(wrong.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type in " + wrong + "."));
  EXPECT_EQ(load_from_txt_file_case_semantic((dir.path() + "/none").c_str()), nullptr);
  std::string text = dir.file("t.txt", "CASE_STANDARD\nAa\n");
  case_semantic* cs = load_from_txt_file_case_semantic(text.c_str());
  ASSERT_NE(cs, nullptr);
  std::string path = dir.path() + "/c.bin";
  FILE* f = fopen(path.c_str(), "wb");
  // The loader expects eight bytes ahead of the record, ending with its type. write_case_semantic
  // then adds the type and version that read_case_semantic looks for.
  fwrite("\1\0\0\0\x47\x86\x03\0", 1, 8, f);
  write_case_semantic(f, cs);
  fclose(f);
  case_semantic* back = load_case_semantic(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->case_type, CASE_STANDARD);
  free_case_semantic(back, 0);
  free_case_semantic(cs, 0);
}

TEST(CaseTypeName, Names) {
  char buf[32];
  EXPECT_STREQ(case_type_name(buf, 0), "CASE_STR_UPPER");
  EXPECT_STREQ(case_type_name(buf, 9), "CASE_STR_END_SUBSEQUENCE");
  // 5 has no name and 10 lies past the last one; both return null instead of a text.
  EXPECT_EQ(case_type_name(buf, 5), nullptr);
  EXPECT_EQ(case_type_name(buf, 10), nullptr);
}

// ---- fixed tables ----

std::string lower(const std::string& s) {
  d_string* out = new_d_string(4);
  lower_case_bytes(out, s.c_str());
  // The string is built from the stored length, so a zero byte inside the result would not hide
  // what follows it.
  std::string r(get_d_string(out), length_d_string(out));
  free_d_string(out);
  return r;
}
std::string upper(const std::string& s) {
  d_string* out = new_d_string(4);
  upper_case_bytes(out, s.c_str());
  std::string r(get_d_string(out), length_d_string(out));
  free_d_string(out);
  return r;
}

TEST(FixedTables, Latin1Bytes) {
  EXPECT_EQ(upper("\xE9"), "\xC9");
  EXPECT_EQ(lower("\xC9"), "\xE9");
  // The fixed tables shift by 0x20 without exceptions, so even the sign at D7 goes to F7, and DF
  // goes to FF.
  EXPECT_EQ(lower("\xD7"), "\xF7");
  EXPECT_EQ(upper("\xF7"), "\xD7");
  EXPECT_EQ(lower("ABC xyz"), "abc xyz");
  EXPECT_EQ(upper("abc XYZ"), "ABC XYZ");
  EXPECT_EQ(lower_case_table()[0xDF], 0xFF);
  EXPECT_EQ(upper_case_table()[0xFF], 0xDF);
  char buf[8];
  lower_case_buffer(buf, "\xC0Z");
  EXPECT_STREQ(buf, "\xE0z");
  map_bytes(buf, "ab", upper_case_table());
  EXPECT_STREQ(buf, "AB");
}

// Well-formed UTF-8 is recognised and not mapped byte by byte. Through the Latin-1 table the lead
// byte C3 would become E3 and break the sequence; instead only the second byte moves, 0x89 + 0x20
// = 0xA9.
TEST(FixedTables, Utf8TextIsNeverCorrupted) {
  // "ÉCOLE" / "école", Greek, CJK and an emoji in UTF-8.
  EXPECT_EQ(lower("\xC3\x89"
                  "COLE"),
            "\xC3\xA9"
            "cole");
  EXPECT_EQ(upper("\xC3\xA9"
                  "cole"),
            "\xC3\x89"
            "COLE");
  EXPECT_EQ(lower("\xCE\x91\xCE\x92"), "\xCE\x91\xCE\x92");  // kept (not Latin-1)
  EXPECT_EQ(upper("\xE6\x97\xA5\xF0\x9F\x98\x80"), "\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(lower("\xC3\x97"), "\xC3\x97");  // the multiplication sign stays
  EXPECT_EQ(upper("\xC3\xBF"), "\xC3\xBF");  // y with diaeresis has no Latin-1 capital
  // Every well-formed sequence keeps its length and stays well-formed.
  for (int a = 0xC2; a <= 0xDF; ++a)
    for (int b = 0x80; b <= 0xBF; ++b) {
      // All 30 x 64 = 1920 two-byte sequences are tried. The lead byte must stay as it is, and the
      // second must keep its top bits 10, which marks a continuation byte.
      std::string s{static_cast<char>(a), static_cast<char>(b)};
      std::string l = lower(s), u = upper(s);
      ASSERT_EQ(l[0], s[0]);
      ASSERT_EQ(u[0], s[0]);
      ASSERT_EQ(static_cast<uint8_t>(l[1]) & 0xC0, 0x80);
      ASSERT_EQ(static_cast<uint8_t>(u[1]) & 0xC0, 0x80);
    }
  EXPECT_EQ(compare_lower_case("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);
}

// The result is -1, 0 or 1. When one text is the beginning of the other, the longer one is
// greater.
TEST(FixedTables, CompareLowerCase) {
  EXPECT_EQ(compare_lower_case("Abc", "abd"), -1);
  EXPECT_EQ(compare_lower_case("abc", "AB"), 1);
  EXPECT_EQ(compare_lower_case("ABC", "abc"), 0);
  EXPECT_EQ(compare_lower_case("", "a"), -1);
}

// ---- class conversions and variants ----

TEST(CaseConversions, ConvertCase) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable);
  const accentuated_char* t = cs->accents;
  d_string* out = new_d_string(4);
  // The source class is taken from the caller and not worked out from the text: with 2 to 2, "ABE"
  // stays as it is although it is not lower case. A target such as 6, which is no letter case,
  // also leaves the text alone.
  struct row {
    uint32_t target, source;
    const char* in;
    const char* out;
  } rows[] = {
      {1, 0, "ABE", "Abe"},
      {2, 0, "ABE", "abe"},
      {0, 1, "Abe", "ABE"},
      {2, 1, "Abe", "abe"},
      {0, 2, "abe", "ABE"},
      {1, 2, "abe", "Abe"},
      {2, 2, "ABE", "ABE"},
      {6, 0, "ABE", "ABE"},
      // Accented capitals lower to their forms; upper-casing is plain.
      {2, 0,
       "\xC9"
       "B",
       "\xE9"
       "b"},
      {0, 2,
       "\xE9"
       "b",
       "\xE9"
       "B"},
  };
  for (const row& r : rows) {
    convert_case(out, r.target, r.in, r.source, t);
    EXPECT_STREQ(get_d_string(out), r.out) << r.in << " " << r.source << "->" << r.target;
  }
  free_d_string(out);
  free_case_semantic(cs, 0);
}

std::string variants(const case_semantic* cs, const char* word, int first) {
  d_string* out = new_d_string(4);
  d_int* flags = new_d_int(4);
  uint32_t n = case_variants(out, flags, word, first, cs);
  std::string r;
  // The variants stand one after another in out, each ended by a zero, so the step is the length
  // plus one; flags has one value for each variant in the same order. The pointer is fetched after
  // the call, since filling the buffer may move its text.
  const char* p = get_d_string(out);
  for (uint32_t i = 0; i < n; ++i) {
    r += std::string(p) + ":" + std::to_string(get_d_int(flags, i)) + " ";
    p += std::strlen(p) + 1;
  }
  free_d_string(out);
  free_d_int(flags);
  return r;
}

TEST(CaseConversions, CaseVariants) {
  for (const char* type : {"CASE_INVARIANT", "CASE_STANDARD", "CASE_LOWER_AMBIGUOUS"}) {
    case_semantic* cs = text_semantic(std::string(type) + "\n" + kTable);
    // The last argument tells whether the word is the first of its sentence. With CASE_STANDARD,
    // "Abe" also gives "abe" in first position but stays alone elsewhere; CASE_LOWER_AMBIGUOUS
    // gives both forms in either position.
    std::string got = variants(cs, "ABE", 0) + "/" + variants(cs, "Abe", 1) + "/" +
                      variants(cs, "Abe", 0) + "/" + variants(cs, "abe", 1) + "/" +
                      variants(cs, "ab\xE9", 0);
    if (std::strcmp(type, "CASE_INVARIANT") == 0)
      EXPECT_EQ(got, "ABE:0 /Abe:0 /Abe:0 /abe:0 /ab\xE9:0 ");
    else if (std::strcmp(type, "CASE_STANDARD") == 0)
      EXPECT_EQ(got, "ABE:0 abe:1 Abe:1 /Abe:0 abe:0 /Abe:0 /abe:0 /ab\xE9:0 ");
    else
      EXPECT_EQ(got,
                "ABE:0 abe:1 Abe:1 /Abe:0 abe:0 /Abe:0 abe:0 /abe:0 Abe:1 ABE:1 /ab\xE9:0 "
                "Ab\xE9:1 AB\xC9:1 ");
    free_case_semantic(cs, 0);
  }
  case_semantic* other = new_case_semantic();
  // A type outside the known ones yields no variants at all, not even the word itself.
  other->case_type = 5;
  EXPECT_EQ(variants(other, "abc", 0), "");
  free_case_semantic(other, 0);
}

TEST(AccentuatedChar, MappingsAndModes) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable);
  accentuated_char* t = cs->accents;
  d_string* out = new_d_string(4);
  upper_keep_accents_string(out,
                            "\xE9"
                            "b\xE8",
                            t);
  EXPECT_STREQ(get_d_string(out),
               "\xC9"
               "B\xC8");
  upper_string_accentuated_char(out,
                                "\xE9"
                                "b",
                                t);  // the stored mode
  EXPECT_STREQ(get_d_string(out),
               "\xC9"
               "B");
  upper_plain_string(out,
                     "\xE9"
                     "b",
                     t);
  EXPECT_STREQ(get_d_string(out),
               "\xE9"
               "B");
  char buf[8];
  upper_keep_accents_buffer(buf, "\xE8x", t);
  EXPECT_STREQ(buf, "\xC8S");
  // 'S' has the two lower forms "sx" and the first is taken. 'q' is not in the table and passes
  // through.
  lower_string_accentuated_char(out, "S\xC9q", t);
  EXPECT_STREQ(get_d_string(out), "s\xE9q");
  // Accents go but case stays: C9 becomes 'E' and E8 becomes 'e'. This needs the base map, so the
  // table must come from the text form.
  deaccent_string_accentuated_char(out, "\xC9\xE8x", t);
  EXPECT_STREQ(get_d_string(out), "Eex");
  uint8_t table[256];
  lower_table_accentuated_char(table, t);
  EXPECT_EQ(table['S'], 's');
  EXPECT_EQ(table['q'], 'q');
  EXPECT_EQ(all_upper_accentuated_char("", t), 1);
  EXPECT_EQ(no_upper_accentuated_char("abc", t), 1);
  EXPECT_EQ(is_not_upper_char_accentuated_char('a', t), 1);
  free_d_string(out);
  free_case_semantic(cs, 0);
}

TEST(AccentuatedChar, ReaderRefusesBadOffsets) {
  case_semantic* cs = text_semantic("CASE_STANDARD\n" + kTable);
  FILE* f = tmpfile();
  ASSERT_EQ(write_accentuated_char(f, cs->accents), 1);
  std::string bytes(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  free_case_semantic(cs, 0);
  // The offset of 'A' in block 1: after header (12), tables (1024), size (4)
  // and the block itself.
  uint32_t size1 = 0;
  std::memcpy(&size1, bytes.data() + 12 + 1024, 4);
  // The offsets follow the block as four-byte values, one for each byte value. 'A' is 65, so its
  // entry starts 260 bytes into them.
  size_t offset_of_A = 12 + 1024 + 4 + size1 + 4 * 'A';
  std::string bad = bytes;
  // An offset five past the size points outside the block, whatever the block holds, so the reader
  // must refuse the table.
  uint32_t far = size1 + 5;
  std::memcpy(bad.data() + offset_of_A, &far, 4);
  vizev_testing::recording_handler rec;
  FILE* g = tmpfile();
  fwrite(bad.data(), 1, bad.size(), g);
  rewind(g);
  EXPECT_EQ(read_accentuated_char(g), nullptr);
  fclose(g);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid accented-character table."));
  // A wrong version gives the empty table.
  bad = bytes;
  // Byte 4 is the lowest byte of the version. This error is milder than a bad offset: it is
  // reported, but an empty table comes back and must be freed.
  bad[4] = 2;
  g = tmpfile();
  fwrite(bad.data(), 1, bad.size(), g);
  rewind(g);
  accentuated_char* empty = read_accentuated_char(g);
  fclose(g);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->is_upper['A'], 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "ADD MESSAGE."));
  free_accentuated_char(empty, 0);
}

}  // namespace
