// The Japanese dictionary (reading all versions, writing back the same
// bytes, refusals), its analysis rendering, the EUC tables over a small mapping,
// and the plain Japanese segmenter's runs.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/text_pieces.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

// Checks the Japanese dictionary and its tables mostly through their bytes: objects are built in
// memory, written to a stream, read back and written again, and the two outputs must be equal.
// Older versions are made by cutting and patching the bytes of a version 3 file, and damaged ones
// in the same way. The later tests hand such a dictionary to the plain segmenter and compare
// spans, tags and tool output, and the last one cuts long texts into pieces. Token spans have
// inclusive ends, while the piece ends are exclusive.
const uint16_t* u(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }
// Copies up to the terminating 0, so the result stays valid when the buffer behind the pointer is
// reused or freed.
std::u16string str(const uint16_t* p) {
  return std::u16string(reinterpret_cast<const char16_t*>(p));
}

// A table of three mapping lines (JIS code at columns 9-12, code point at
// 16-19) and one line whose digits are not hexadecimal.
euc_table* small_table() {
  // The temporary stream is written first and then rewound, since the reader starts at the current
  // position. Each JIS code becomes its EUC code by adding 0x8080: 3021 gives B0A1 and 3250 gives
  // B2D0.
  FILE* lines = std::tmpfile();
  std::fputs("JISX0208 3021   4E9C\nJISX0208 2121   3000\nJISX0208 3250   7A7A\n", lines);
  std::rewind(lines);
  euc_table* t = euc_table_from_text(lines);
  std::fclose(lines);
  return t;
}

// Words with analysis strings (one string per word, in order).
j_mdic* make_jdict(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  std::vector<d_ustring*> strings;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Values for analysis strings start at 2, so entry i carries i + 2 and the first word leads to
    // string 0. The order of the entries therefore fixes the values that the tests below expect.
    add_path_utf16_at_l44(a, 0, u(entries[i].first), static_cast<uint32_t>(i + 2));
    d_ustring* s = new_d_ustring(10);
    set_units_d_ustring(s, u(entries[i].second), static_cast<uint32_t>(entries[i].second.size()));
    strings.push_back(s);
  }
  // Taken over once the words are in, because each new path may add states and transitions.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  euc_table* t = new_euc_table();
  j_mdic* d = make_j_mdic(f, strings.data(), static_cast<uint32_t>(strings.size()), t);
  // The strings are released as soon as the dictionary is made, and callers release only the
  // dictionary.
  for (d_ustring* s : strings) free_d_ustring(s);
  return d;
}

TEST(EucTable, BuildSearchAndConvert) {
  euc_table* t = small_table();
  ASSERT_NE(t, nullptr);
  // Unfilled entries stay 0 and sort first; the three pairs end the tables.
  EXPECT_EQ(t->euc_keys[0], 0);
  // Both tables are sorted by their own key. The EUC side ends in A1A1, B0A1, B2D0 and the Unicode
  // side in 3000, 4E9C, 7A7A, so 7A7A is last there too.
  EXPECT_EQ(t->euc_keys[EUC_TABLE_SIZE - 3], 0xA1A1);
  EXPECT_EQ(t->euc_keys[EUC_TABLE_SIZE - 1], 0xB2D0);
  EXPECT_EQ(t->uni_keys[EUC_TABLE_SIZE - 1], 0x7A7A);
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {0xB0A1, 0x4E9C}, {0xA1A1, 0x3000}, {0xB2D0, 0x7A7A}};
  for (auto [euc, uni] : pairs) {
    EXPECT_EQ(euc_to_unicode(euc, t), uni);
    EXPECT_EQ(unicode_to_euc(uni, t), euc);
  }
  EXPECT_EQ(euc_to_unicode(0x41, t), 0x41u);  // not in the table: itself
  EXPECT_EQ(unicode_to_euc(0x4E00, t), 0x4E00u);
  // Bytes both ways.
  uint16_t units[16];
  // Four bytes become three units: the pair B0 A1 is one character, while a and z pass through as
  // single bytes.
  euc_bytes_to_utf16(units, "a\xb0\xa1z", 0, t);
  EXPECT_EQ(str(units), u"a\u4e9cz");
  char bytes[16];
  utf16_to_euc_bytes(bytes, units, 0, t);
  EXPECT_STREQ(bytes, "a\xb0\xa1z");
  // The written table reads back the same, and is 110408 bytes.
  const std::string b = stream_bytes::written([&](FILE* f) { write_euc_table(f, t); });
  EXPECT_EQ(b.size(), 110408u);
  FILE* f = stream_bytes::stream_of(b);
  euc_table* back = read_euc_table(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  // The copy is compared by writing it again, which covers the whole table and not just the three
  // pairs.
  EXPECT_EQ(stream_bytes::written([&](FILE* g) { write_euc_table(g, back); }), b);
  // Unsorted keys or entries above 16 bits are refused.
  std::string bad = b;
  // The file is 8 + 16 * 6900 = 110408 bytes, so this offset, 110392, is the first of its last 16
  // bytes. Two bytes change there and the length stays, so the refusal is about the content.
  bad[8 + 16 * 6899] = '\x01';
  bad[8 + 16 * 6899 + 1] = '\x00';
  vizev_testing::recording_handler rec;
  f = stream_bytes::stream_of(bad);
  EXPECT_EQ(read_euc_table(f), nullptr);
  std::fclose(f);
  free_euc_table(back);
  free_euc_table(t);
}

// The bytes of `text` converted by iconv from one encoding to another.
std::string jm_iconv(const std::string& text, const char* from, const char* to) {
  // The target encoding comes first in iconv_open, the reverse of this function's own parameters.
  // Both kinds of failure return "?", which matches none of the expected strings.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  // The output gets ample room, 32 bytes for an input of 6, so the conversion fits in a single
  // call.
  std::string in = text, out(4 * text.size() + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "?";
  // iconv lowers ol by what it writes, so the size minus the rest is the length of the result.
  out.resize(out.size() - ol);
  return out;
}

TEST(EucTable, CharactersAndWholeStreamsAgreeWithIconv) {
  euc_table* t = small_table();
  ASSERT_NE(t, nullptr);
  // Characters: one byte, two bytes either way round, a lone last byte.
  FILE* f = stream_bytes::stream_of("a\xb0\xa1\xb2");
  EXPECT_EQ(read_euc_char(f, 0), 0x61u);
  EXPECT_EQ(read_euc_char(f, 0), 0xB0A1u);
  // The last byte has no partner and comes back as itself. The end of the stream is reported only
  // by the next read, as 0xFFFF.
  EXPECT_EQ(read_euc_char(f, 0), 0xB2u);
  EXPECT_EQ(read_euc_char(f, 0), 0xFFFFu);
  std::fclose(f);
  f = stream_bytes::stream_of("\xb0\xa1");
  // A second argument of 1 takes the first byte as the low one, so B0 A1 reads as A1B0. The writer
  // below swaps in the same way.
  EXPECT_EQ(read_euc_char(f, 1), 0xA1B0u);
  std::fclose(f);
  EXPECT_EQ(stream_bytes::written([](FILE* g) {
              write_euc_char(0x41, g, 0);
              write_euc_char(0xB0A1, g, 0);
              write_euc_char(0xB0A1, g, 1);
            }),
            "A\xb0\xa1\xa1\xb0");
  // Whole streams, against iconv's EUC-JP (over the table's two pairs that
  // are real JIS X 0208 ones).
  const std::string euc = "a\xb0\xa1\xa1\xa1z";
  const std::string be = jm_iconv(euc, "EUC-JP", "UTF-16BE");
  // Four characters of two bytes each. The check also stops the test if iconv lacks the encoding,
  // since "?" has size 1.
  ASSERT_EQ(be.size(), 8u);
  f = stream_bytes::stream_of(euc);
  // The result must equal the big-endian text exactly, so the copy writes no byte order mark in
  // front.
  EXPECT_EQ(stream_bytes::written([&](FILE* g) { EXPECT_EQ(copy_euc_file_to_utf16(g, f, t), 1); }),
            be);
  std::fclose(f);
  const std::string le = jm_iconv(euc, "EUC-JP", "UTF-16LE");
  struct utf16_case {
    std::string input;
    std::string expected;
  };
  // The last row builds its zero byte with std::string(1, '\0'), because a literal "\0" would
  // count as an empty string and add nothing.
  const utf16_case cases[] = {
      {be, euc},                                // big-endian without a mark
      {"\xfe\xff" + be, euc},                   // with its mark
      {"\xff\xfe" + le, "a\xa1\xb0\xa1\xa1z"},  // little-endian: low byte first
      {be + std::string(1, '\0'), euc},         // a lone last byte is dropped
  };
  for (const utf16_case& c : cases) {
    f = stream_bytes::stream_of(c.input);
    EXPECT_EQ(
        stream_bytes::written([&](FILE* g) { EXPECT_EQ(copy_utf16_file_to_euc(g, f, t), 1); }),
        c.expected);
    std::fclose(f);
  }
  free_euc_table(t);
  // The no-break space U+00A0 does not count as blank, while the ideographic space U+3000 does.
  // U+FFFF ends the scan like a terminator, so the a behind it is not seen.
  const std::pair<std::u16string, bool> blanks[] = {{u"", true},
                                                    {u" \t\r\n\u3000", true},
                                                    {u" a", false},
                                                    {u"\u00a0", false},
                                                    {u" \uffffa", true}};
  for (const auto& [text, blank] : blanks) EXPECT_EQ(is_blank_utf16(u(text)), blank);
}

TEST(JMdic, RenderingWithStripCounts) {
  // The digit before an analysis says how many units to take off the end of the word before the
  // rest is put on. In "2X,Y", abcde loses two units and becomes abcX. In "1る", 走っ loses one and
  // becomes 走る.
  j_mdic* d = make_jdict({{u"abcde", u"2X,Y"}, {u"ab", u"9Z,12W"}, {u"走っ", u"1る;動詞-自立"}});
  d_ustring* out = new_d_ustring(10);
  EXPECT_EQ(word_analysis_text(out, u(u"abcde"), d), 2u);
  EXPECT_EQ(str(get_d_ustring(out)), u"abcX,abcY");  // the strip count carries over
  EXPECT_EQ(word_analysis_text(out, u(u"ab"), d), 2u);
  EXPECT_EQ(str(get_d_ustring(out)), u"Z,W");  // strip beyond the surface; two digits keep it
  EXPECT_EQ(word_analysis_text(out, u(u"走っ"), d), 1u);
  EXPECT_EQ(str(get_d_ustring(out)), u"走る;動詞-自立");
  EXPECT_EQ(word_analysis_text(out, u(u"abc"), d), 0u);  // a prefix without value: untouched
  EXPECT_EQ(str(get_d_ustring(out)), u"走る;動詞-自立");
  // Value 0 and J_TAG_UNKNOWN are different cases with different texts, UNKN and UNKNOWN. Both
  // Latin tags share ASCII.
  for (auto [value, text] : {std::pair<uint32_t, const char16_t*>{0, u"UNKN"},
                             {J_TAG_ASCII, u"ASCII"},
                             {J_TAG_FULLWIDTH_LATIN, u"ASCII"},
                             {J_TAG_KATAKANA, u"KATAKANA"},
                             {J_TAG_HIRAGANA, u"HIRAGANA"},
                             {J_TAG_UNKNOWN, u"UNKNOWN"},
                             {J_TAG_NUMBER, u"NUM"}}) {
    value_analysis_text(out, u(u"xy"), 2, value, d);
    EXPECT_EQ(str(get_d_ustring(out)), text);
  }
  uint32_t v = 0;
  EXPECT_EQ(longest_match_j_mdic(u(u"qq"), d, &v), 0u);
  // The word ab also begins this text, but the longer abcde wins. Its value is 2 because it is the
  // first entry.
  EXPECT_EQ(longest_match_j_mdic(u(u"abcdef"), d, &v), 5u);
  EXPECT_EQ(v, 2u);
  free_d_ustring(out);
  free_j_mdic(d);
}

TEST(JMdic, AutomatonDumpByHand) {
  // In the dump the brackets hold the state and its value, and the labels are in hexadecimal. Here
  // 61 is a and 62 is b, and state 2 ends the word with value 2.
  j_mdic* d = make_jdict({{u"ab", u"0x"}});
  EXPECT_EQ(
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(print_j_mdic_automaton(f, d->words), 1); }),
      "[0,0]:- 61 -> 1,\n[1,0]:- 62 -> 2,\n[2,2]:\n");
  free_j_mdic(d);
}

TEST(JMdic, PrefixMatchesByScanAgreeWithTheWordList) {
  // The words nest, so one text can have several matches. 東京都府 gives length 1 with value 2, length
  // 2 with value 3 and length 3 with value 4. The text "a" gives none, although ab begins with it.
  const std::vector<std::u16string> words = {u"東", u"東京", u"東京都", u"京", u"京都府", u"ab"};
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  for (const std::u16string& w : words) entries.push_back({w, u"0x"});
  j_mdic* d = make_jdict(entries);
  d_int* l1 = new_d_int(8);
  d_int* v1 = new_d_int(8);
  d_int* l2 = new_d_int(8);
  d_int* v2 = new_d_int(8);
  const std::vector<std::u16string> texts = {u"東京都府", u"京都府東", u"東", u"abc", u"a", u""};
  for (const std::u16string& text : texts) {
    // The reference: every listed word that begins the text, shortest first.
    std::vector<std::pair<int32_t, int32_t>> expected;
    // The outer loop over lengths produces the order from short to long. The comparison takes
    // exactly n units of the text, so a word matches only at its full length.
    for (size_t n = 1; n <= text.size(); ++n)
      for (size_t i = 0; i < words.size(); ++i)
        if (text.compare(0, n, words[i]) == 0)
          expected.push_back({static_cast<int32_t>(n), static_cast<int32_t>(i + 2)});
    const uint32_t fast = prefix_matches_j_mdic(l1, u(text), d, v1);
    const uint32_t scan = prefix_matches_by_scan(l2, u(text), d, v2);
    // Both counts are asserted first, since the loop below uses them to index the expected list.
    ASSERT_EQ(fast, expected.size());
    ASSERT_EQ(scan, expected.size());
    for (uint32_t k = 0; k < scan; ++k) {
      EXPECT_EQ(get_d_int(l1, k), expected[k].first);
      EXPECT_EQ(get_d_int(v1, k), expected[k].second);
      EXPECT_EQ(get_d_int(l2, k), expected[k].first);
      EXPECT_EQ(get_d_int(v2, k), expected[k].second);
    }
  }
  for (d_int* x : {l1, v1, l2, v2}) free_d_int(x);
  free_j_mdic(d);
}

TEST(JMdic, VersionsWriteBackAndRefusals) {
  j_mdic* d = make_jdict({{u"ab", u"0n"}, {u"abc", u"1x,y"}});
  // These bytes are the reference for the whole test: each older form that can be read must be
  // written back as exactly this string.
  const std::string v3 = stream_bytes::written([&](FILE* f) { write_j_mdic(f, d); });
  free_j_mdic(d);
  // The stream is closed before the result is returned, so the dictionary has to be complete
  // without it.
  auto read = [](const std::string& bytes) {
    FILE* f = stream_bytes::stream_of(bytes);
    j_mdic* r = read_j_mdic(f);
    std::fclose(f);
    return r;
  };
  // Version 3 reads and writes back byte for byte, also without type word.
  for (const std::string& b : {v3, v3.substr(4)}) {
    j_mdic* r = read(b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cost, nullptr);
    EXPECT_EQ(r->tokenizer, nullptr);
    EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_j_mdic(f, r); }), v3);
    free_j_mdic(r);
  }
  // The same dictionary as version 2 (ends after two classifier slots) and
  // version 1 (strings as UTF-16 lines).
  const size_t body = 8 + 110408;  // type, version, tables
  // The strings ("0n", "1x,y") and five slot words end the file.
  const size_t strings_at = v3.size() - 20 - 20;
  // Twelve bytes are the last three of the five slot words, which leaves the two that version 2
  // has. Byte 4 is the low byte of the version, right behind the type word.
  std::string v2 = v3.substr(0, v3.size() - 12);
  v2[4] = 2;
  j_mdic* r = read(v2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_j_mdic(f, r); }), v3);
  free_j_mdic(r);
  std::string v1 = v3.substr(0, strings_at);
  v1[4] = 1;
  for (char16_t c : std::u16string(u"\n0n\n1x,y\n")) {
    // The lines are stored high byte first, unlike the version word, whose low byte comes first.
    v1.push_back(static_cast<char>(c >> 8));
    v1.push_back(static_cast<char>(c & 0xFF));
  }
  r = read(v1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_j_mdic(f, r); }), v3);
  free_j_mdic(r);
  // The version-1 reader: the version word first, and version 1 only.
  auto read_v1 = [](const std::string& bytes) {
    FILE* f = stream_bytes::stream_of(bytes);
    j_mdic* m = read_j_mdic_new(f);
    std::fclose(f);
    return m;
  };
  r = read_v1(v1.substr(4));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_j_mdic(f, r); }), v3);
  free_j_mdic(r);
  {
    vizev_testing::recording_handler quiet;
    // This reader expects the version at once, so it takes the type word for a version and refuses
    // it.
    EXPECT_EQ(read_v1(v1), nullptr);  // with its type word
    EXPECT_EQ(read_v1(v3.substr(4)), nullptr);
    EXPECT_TRUE(quiet.saw(0, "Unknown version (3)\n"));
  }
  // Refusals: a wrong type word, an unknown version, no automaton marker
  // (nothing half-read comes back), and every truncation.
  vizev_testing::recording_handler rec;
  std::string bad = v3;
  // All four bytes of the type word are set, so that it reads as exactly 100 in the message.
  bad[0] = 100;
  bad[1] = bad[2] = bad[3] = 0;
  EXPECT_EQ(read(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type (100)\n"));
  bad = v3;
  bad[4] = 5;
  EXPECT_EQ(read(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version (5)\n"));
  // Version 4 stores the index and the costs: a version 3 body is refused.
  bad = v3;
  bad[4] = 4;
  EXPECT_EQ(read(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "This version 4 J_MDIC does not contain a dictionary FSOBJECT\n"));
  bad = v3;
  // The first byte behind the tables belongs to the automaton marker. Clearing it leaves the type,
  // the version and the tables intact, so the reader gets that far before it refuses.
  bad[body] = 0;
  EXPECT_EQ(read(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "This version 3 J_MDIC does not contain a dictionary FSOBJECT\n"));
  // The step grows with the position: 0, 1, 2, 3, 4, 5, 7, 9 and so on. Short headers are tried
  // closely and the large tables coarsely, which avoids over 110000 reads.
  for (size_t cut = 0; cut < v3.size(); cut += 1 + cut / 5) {
    j_mdic* t = read(v3.substr(0, cut));
    EXPECT_EQ(t, nullptr) << cut;
    if (t != nullptr) free_j_mdic(t);
  }
  // Releasing at count 1 only lowers the count.
  d = read(v3);
  // The first release finds 1 and lowers it to 0, so the object is still there to be looked at.
  // The second finds 0 and frees it.
  d->refcount = 1;
  free_j_mdic(d);
  EXPECT_EQ(d->refcount, 0);
  free_j_mdic(d);
}

// Collects inclusive spans and, if asked, the tags. Tags are appended and not reset, so a caller
// that reads tags[0] again has to clear the vector between calls.
std::vector<std::pair<uint32_t, uint32_t>> jspans(u_tokenizer_o* seg, const std::u16string& text,
                                                  std::vector<std::u16string>* tags = nullptr) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  for (auto* s = first_token_u_tokenizer_o(seg, st, u(text)); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, u(text))) {
    out.emplace_back(s->start, s->end);
    if (tags) tags->push_back(str(get_tag_u_tokenizer_state(s)));
  }
  free_state_u_tokenizer_o(seg, st, 0);
  return out;
}

TEST(PlainJapanese, RunsAndWords) {
  // テ is listed next to テスト so that a shorter word is at hand and must lose to the longer match.
  j_mdic* d = make_jdict(
      {{u"テスト", u"0;名詞"}, {u"テ", u"0;x"}, {u"二分", u"0;名詞"}, {u"東京", u"0;地名"}});
  u_tokenizer_o* seg = u_tokenizer_new_japanese_with(d);
  using spans = std::vector<std::pair<uint32_t, uint32_t>>;
  std::vector<std::u16string> tags;
  EXPECT_EQ(jspans(seg, u"  ,. "), spans{});
  // The blank at 6 is part of the second span, 6 to 7, and does not get one of its own. A text of
  // nothing but blanks and separators, as above, yields no token.
  EXPECT_EQ(jspans(seg, u"abc123 x", &tags), (spans{{0, 5}, {6, 7}}));
  EXPECT_EQ(tags[0], u"");
  tags.clear();
  EXPECT_EQ(jspans(seg, u"12.5円", &tags), (spans{{0, 3}, {4, 4}}));
  EXPECT_EQ(tags[0], u"12.5;NUM");
  // The four units 三分の一 stay together although only 二分 is listed, so the fraction comes from the
  // number rule and not from the dictionary.
  EXPECT_EQ(jspans(seg, u"三分の一です"), (spans{{0, 3}, {4, 4}, {5, 5}}));  // a fraction
  tags.clear();
  // The katakana run of six units is longer than the word テスト and takes its place. It is not a
  // word itself, so its tag is empty.
  EXPECT_EQ(jspans(seg, u"テストデータ東京", &tags), (spans{{0, 5}, {6, 7}}));  // katakana run
  EXPECT_EQ(tags[0], u"");
  EXPECT_EQ(tags[1], u"東京;地名");
  tags.clear();
  // Here the run and the word both have three units, and the tag shows that the word was taken.
  EXPECT_EQ(jspans(seg, u"テスト東京", &tags), (spans{{0, 2}, {3, 4}}));  // the word wins the tie
  EXPECT_EQ(tags[0], u"テスト;名詞");
  EXPECT_EQ(jspans(seg, u"ＡＢＣ東 京"), (spans{{0, 2}, {3, 3}, {4, 5}}));
  free_u_tokenizer_o(seg, 0);
}

TEST(JapaneseTool, AnalyzesLinesWithTheGivenDictionary) {
  // The second analysis takes off nine units from a word of two, which leaves nothing but its own
  // text x. The tool then joins the two with a blank: 東京;地名 x.
  j_mdic* d = make_jdict({{u"東京", u"0;地名,9x"}, {u"テ", u"0;y"}});
  u_tokenizer_o* seg = u_tokenizer_new_japanese_with(d);
  vizev_testing::temp_dir tmp;
  const std::string path = tmp.path("jm_tool.jmd");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(seg->write(seg, f), 1);  // the type word twice, then the dictionary
    std::fclose(f);
  }
  std::string in;
  // The input is UTF-16 with the high byte first and no mark. The empty line in it produces no
  // output, and 東 alone is UNKN because it is just the beginning of a word.
  for (char16_t c : std::u16string(u"テスト東京ab\n\n東x\n")) {
    in.push_back(static_cast<char>(c >> 8));
    in.push_back(static_cast<char>(c & 0xFF));
  }
  FILE* f = stream_bytes::stream_of(in);
  d_ustring* out = new_d_ustring(10);
  ASSERT_EQ(j_analyze_lines(out, f, path.c_str()), 1);
  std::fclose(f);
  EXPECT_EQ(str(get_d_ustring(out)),
            u"テスト\nUNKN\n東京\n東京;地名 x\nab\nUNKN\n東\nUNKN\nx\nUNKN\n");
  // A dictionary that is not there: nothing analysed.
  vizev_testing::recording_handler rec;
  // The first run used up and closed its stream, so the failing call gets a new one. The 0 then
  // comes from the absent dictionary and not from an empty input.
  f = stream_bytes::stream_of(in);
  EXPECT_EQ(j_analyze_lines(out, f, (path + ".none").c_str()), 0);
  std::fclose(f);
  std::remove(path.c_str());
  free_d_ustring(out);
  free_u_tokenizer_o(seg, 0);
}

TEST(JapaneseTool, SegmenterQueries) {
  j_mdic* d = make_jdict({{u"東京", u"0;地名"}});
  u_tokenizer_o* seg = u_tokenizer_new_japanese_with(d);
  d_ustring* out = new_d_ustring(10);
  EXPECT_EQ(segmenter_word_reading(out, u(u"東京"), seg), 1);
  EXPECT_EQ(str(get_d_ustring(out)), u"東京;地名");
  // A dictionary without classifiers is no error: these queries answer 0.
  EXPECT_EQ(segmenter_third_class(out, u(u"東京"), seg), 0);  // no such classifier
  EXPECT_EQ(japanese_third_class_kind(out, u(u"東京"), seg), 0);
  EXPECT_EQ(japanese_fourth_class_count(out, u(u"東京"), seg), 0);
  free_u_tokenizer_o(seg, 0);
  // A segmenter of another kind has no reading to offer, so the query still succeeds and returns
  // the word itself.
  u_tokenizer_o* other = u_tokenizer_new_chinese();
  EXPECT_EQ(segmenter_word_reading(out, u(u"東京"), other), 1);
  EXPECT_EQ(str(get_d_ustring(out)), u"東京");
  free_u_tokenizer_o(other, 0);
  free_d_ustring(out);
}

TEST(TextPieces, BoundedPieces) {
  text_pieces* p = new_text_pieces();
  std::u16string text(2500, u'\u3042');
  // A piece holds at most 1000 units, and a blank shortly before that limit moves the cut to just
  // before the blank. At 950 it does, and the next piece counts its 1000 from there to 1950. At
  // 899 the blank is too far back and the cut stays at 1000.
  const struct {
    int space_at;
    std::vector<uint32_t> ends;
  } cases[] = {{-1, {1000, 2000, 2500}}, {950, {950, 1950, 2500}}, {899, {1000, 2000, 2500}}};
  for (const auto& c : cases) {
    std::u16string t = text;
    // The value -1 leaves the text without a blank.
    if (c.space_at >= 0) t[c.space_at] = u' ';
    ASSERT_EQ(split_text_pieces(p, u(t)), c.ends.size()) << c.space_at;
    uint32_t start = 0, start2 = 0, expect_start = 0;
    // The same object serves all cases in turn, so each split must replace the pieces of the one
    // before. The pieces have to join without gap or overlap, and each is read as a 0-terminated
    // string of its own.
    for (uint32_t i = 0; i < c.ends.size(); ++i) {
      const uint16_t* piece = get_text_piece(&start, &start2, p, i);
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(start, expect_start);
      EXPECT_EQ(start2, expect_start);
      EXPECT_EQ(str(piece), t.substr(expect_start, c.ends[i] - expect_start));
      expect_start = c.ends[i];
    }
    // The index just behind the last piece gives null, so a caller can loop until then without
    // knowing the count.
    EXPECT_EQ(get_text_piece(&start, &start2, p, static_cast<uint32_t>(c.ends.size())), nullptr);
  }
  EXPECT_EQ(split_text_pieces(p, u(u"")), 0u);
  free_text_pieces(p, 0);
}

}  // namespace
