// The Thai segmenter over dictionaries built by its builder from small
// lists (and, when installed, the hunspell-th word list): chunks, compound
// patterns, class joining, refusals.
#include "mvcjk/thai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvuni/tests/encoding_test_util.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"

namespace {

struct word {
  uint32_t start;
  uint32_t end;
  bool operator==(const word&) const = default;
};
std::ostream& operator<<(std::ostream& o, const word& w) {
  return o << "{" << w.start << "," << w.end << "}";
}

std::vector<word> words(u_tokenizer_o* s, const std::string& utf8) {
  d_ustring* u = new_d_ustring(100);
  utf8_to_utf16_d_ushort(u, utf8.c_str());
  std::vector<word> out;
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  for (auto* r = first_token_u_tokenizer_o(s, st, get_d_ustring(u)); r != nullptr;
       r = next_token_u_tokenizer_o(s, st, get_d_ustring(u)))
    out.push_back({st->start, st->end});
  free_state_u_tokenizer_o(s, st, 0);
  free_d_ustring(u);
  return out;
}

class ThaiTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& text) {
    const std::string p = dir.file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  u_tokenizer_o* build(const std::string& word_list, const std::string& compounds,
                       const std::string& punctuation = ".\n..!\n") {
    const std::string out = dir.file("th.seg");
    if (!build_thai_dictionary(out.c_str(),
                               word_list.empty() ? nullptr : file("w.txt", word_list).c_str(),
                               file("p.txt", punctuation).c_str(),
                               compounds.empty() ? nullptr : file("c.txt", compounds).c_str(),
                               dir.path.c_str(), nullptr))
      return nullptr;
    return load_u_tokenizer_o(out.c_str());
  }
  enc_test::scratch_dir dir;
};

TEST_F(ThaiTest, CompoundsUnmatchedRunsAndJoining) {
  // กขคงจ is a compound of two and three units; กข and คง are words.
  u_tokenizer_o* s = build("กข\nคง\n", "กขค/งจ\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, U_TKZ_THAI);
  const std::vector<std::pair<std::string, std::vector<word>>> rows = {
      // Longest match: the compound, cut 3/2; ค (end of its first part)
      // cannot end a word and joins the two parts again.
      {"กขคงจ", {{0, 4}}},
      {"กขคง", {{0, 1}, {2, 3}}},
      // Without Thai and punctuation: one chunk, one unmatched word.
      {"hello", {{0, 4}}},
      {"", {}},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(words(s, text), want) << text;
  free_u_tokenizer_o(s, 0);
}

// Unmatched units are cut at the ASCII marks as the word tokenizers of the
// other languages cut them: each mark is a word of its own ("%s:" once was
// one word), and a period, comma, slash or apostrophe between ASCII letters
// or digits stays in its word.
TEST_F(ThaiTest, AsciiMarksOfUnmatchedRunsAreWordsOfTheirOwn) {
  u_tokenizer_o* s = build("กข\n", "", ".\n:\n \n");
  ASSERT_NE(s, nullptr);
  // The words' texts, through the units' UTF-8 forms.
  auto texts = [&](const std::string& text) {
    d_ustring* u = new_d_ustring(100);
    utf8_to_utf16_d_ushort(u, text.c_str());
    std::string out;
    for (const word& w : words(s, text)) {
      if (!out.empty()) out += "|";
      for (uint32_t i = w.start; i <= w.end; ++i) {
        char b[8] = {0};
        out.append(b, static_cast<size_t>(ucs2_to_utf8_char(b, get_d_ustring(u)[i])));
      }
    }
    free_d_ustring(u);
    return out;
  };
  const std::pair<const char*, const char*> rows[] = {
      {"%s:", "%|s|:"},
      {"กข%d", "กข|%|d"},
      {"(%s)", "(|%|s|)"},
      {"file.txt 3.14 1,000 and/or don't", "file.txt |3.14 |1,000 |and/or |don't"},
      {"x/ .y", "x|/| |.|y"},
      {"hello", "hello"},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(texts(text), want) << text;
  free_u_tokenizer_o(s, 0);
}

// The kind's named walk is the one its slots run.
TEST_F(ThaiTest, NamedWalkIsTheSlotWalk) {
  u_tokenizer_o* s = build("กข\nคง\n", "กขค/งจ\n");
  ASSERT_NE(s, nullptr);
  for (const std::string text : {"กขคง", "กขคงจ hello.กข", ""}) {
    d_ustring* u = new_d_ustring(100);
    utf8_to_utf16_d_ushort(u, text.c_str());
    std::vector<word> named;
    u_tokenizer_state* st = new_state_u_tokenizer_o(s);
    for (auto* r = thai_first_token(s, st, get_d_ustring(u)); r != nullptr;
         r = thai_next_token(s, st, get_d_ustring(u)))
      named.push_back({st->start, st->end});
    free_state_u_tokenizer_o(s, st, 0);
    free_d_ustring(u);
    EXPECT_EQ(named, words(s, text)) << text;
    if (text.empty()) {
      EXPECT_TRUE(named.empty());
    }
  }
  free_u_tokenizer_o(s, 0);
}

TEST_F(ThaiTest, PatternsCutSegmentsAndBadPatternsAreRefused) {
  u_tokenizer_o* s = build("", "กข/คงจ\n");
  ASSERT_NE(s, nullptr);
  thai_data* d = thai_data_of(s);
  ASSERT_NE(d, nullptr);
  // Every letter may end and begin a word: the segments stay apart.
  for (uint32_t i = 0; i < 256; ++i) d->classes[i] = THAI_CLASS_BEGIN | THAI_CLASS_END;
  EXPECT_EQ(words(s, "กขคงจ"), (std::vector<word>{{0, 1}, {2, 4}}));
  vizev_testing::recording_handler rec;
  set_d_strings(d->patterns, 0, "3/3");
  EXPECT_EQ(words(s, "กขคงจ"), (std::vector<word>{}));
  EXPECT_TRUE(rec.saw(0, "Error in type\n"));
  set_d_strings(d->patterns, 0, "0/5");
  EXPECT_EQ(words(s, "กขคงจ.ก"), (std::vector<word>{{6, 6}}));
  EXPECT_TRUE(rec.saw(0, "num must be non-zero\n"));
  free_u_tokenizer_o(s, 0);
}

TEST_F(ThaiTest, PlainChunkSegmentsKeepEachMatchWhole) {
  u_tokenizer_o* s = build("", "กข/คงจ\n");
  ASSERT_NE(s, nullptr);
  thai_data* d = thai_data_of(s);
  ASSERT_NE(d, nullptr);
  const std::u16string text = u"ททกขคงจ";
  d_int* starts = new_d_int(8);
  d_int* ends = new_d_int(8);
  d_int* flags = new_d_int(8);
  auto segments = [&](uint32_t n) {
    std::vector<std::vector<int32_t>> out;
    for (uint32_t i = 0; i < n; ++i)
      out.push_back({get_d_int(starts, i), get_d_int(ends, i), get_d_int(flags, i)});
    return out;
  };
  const auto* units = reinterpret_cast<const uint16_t*>(text.c_str());
  const auto n = static_cast<uint32_t>(text.size());
  // Unmatched units join into one segment (flag 1); the pattern cuts the
  // match in two, the plain form keeps it whole.
  EXPECT_EQ(segments(thai_segment_chunk(starts, ends, flags, 0, d, units, n)),
            (std::vector<std::vector<int32_t>>{{0, 1, 1}, {2, 3, 0}, {4, 6, 0}}));
  EXPECT_EQ(segments(thai_segment_chunk_plain(starts, ends, flags, 0, d, units, n)),
            (std::vector<std::vector<int32_t>>{{0, 1, 1}, {2, 6, 0}}));
  // A pattern that does not cover the match does not matter to it.
  set_d_strings(d->patterns, 0, "3/3");
  EXPECT_EQ(thai_segment_chunk_plain(starts, ends, flags, 0, d, units, n), 2U);
  free_d_int(starts);
  free_d_int(ends);
  free_d_int(flags);
  free_u_tokenizer_o(s, 0);
}

// A walk that reads past its last final state gives those units back to
// the text: "." is a mark, "..!" another; in "ab..c" the second "." is its
// own chunk instead of being dropped.
TEST_F(ThaiTest, ChunkerResumesAfterTheMatch) {
  u_tokenizer_o* s = build("กข\n", "");
  ASSERT_NE(s, nullptr);
  const thai_data* d = thai_data_of(s);
  std::u16string text = u"ab..c";
  const auto* t = reinterpret_cast<const uint16_t*>(text.c_str());
  std::vector<std::pair<uint32_t, uint32_t>> chunks;
  thai_chunk c{};
  for (thai_chunk* p = thai_first_chunk(d->chunker, &c, t); p != nullptr;
       p = thai_next_chunk(d->chunker, &c, t))
    chunks.emplace_back(p->start, p->end);
  EXPECT_EQ(chunks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {3, 3}, {4, 4}}));
  free_u_tokenizer_o(s, 0);
}

TEST_F(ThaiTest, BuilderDropsMismatchedPatternsAndReaderRefusesDamage) {
  vizev_testing::recording_handler rec;
  // A compound line with a comma is skipped; the words build.
  u_tokenizer_o* s = build("กข\n", "ก,x/ข\n");
  ASSERT_NE(s, nullptr);
  free_u_tokenizer_o(s, 0);
  const std::string path = dir.file("th.seg");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 40u);
  // Every cut of the body is refused, never read out of bounds.
  for (size_t cut = 4; cut < bytes.size(); cut += 7) {
    const std::string p = dir.file("cut.seg");
    std::ofstream(p, std::ios::binary) << bytes.substr(0, cut);
    rec.clear();
    EXPECT_EQ(load_u_tokenizer_o(p.c_str()), nullptr) << cut;
    EXPECT_GE(rec.count(0), 1u);
  }
}

// The plain builder: a dictionary list and a punctuation list give a file
// that reads back as a segmenter keeping each listed word whole (กขค is one
// word, not กข and ค; ง is unmatched); a missing list is refused.
TEST_F(ThaiTest, PlainDictionaryReadsBackAndSegmentsAsListed) {
  const std::string out = dir.file("plain.seg");
  const std::string list = file("plain.txt", "กข\nกขค\nจฉ\n");
  const std::string punct = file("plain_p.txt", ".\n");
  ASSERT_EQ(build_thai_dictionary_plain(out.c_str(), list.c_str(), punct.c_str()), 1);
  u_tokenizer_o* s = load_u_tokenizer_o(out.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, U_TKZ_THAI);
  const std::vector<std::pair<std::string, std::vector<word>>> rows = {
      {"กขคจฉ", {{0, 2}, {3, 4}}},
      {"กขจฉ.กขค", {{0, 1}, {2, 3}, {4, 4}, {5, 7}}},
      {"กขคง", {{0, 3}}},  // ง unmatched: ค ends กขค, but ง cannot begin a word
      {"", {}},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(words(s, text), want) << text;
  free_u_tokenizer_o(s, 0);
  vizev_testing::recording_handler rec;
  const std::string none = dir.file("none.seg");
  EXPECT_EQ(build_thai_dictionary_plain(none.c_str(), nullptr, punct.c_str()), 0);
  EXPECT_EQ(build_thai_dictionary_plain(none.c_str(), list.c_str(), nullptr), 0);
  EXPECT_EQ(rec.count(0), 2u);
  EXPECT_TRUE(rec.saw(0, "punc and dictinoary are requiered to build thai dicitonary\n"));
  EXPECT_FALSE(enc_test::exists(none));
}

// Byte order as unsigned values: high bytes (every Thai letter's first
// byte) sort after ASCII, a prefix before its extensions.
TEST(ThaiByteOrder, ComparesAsUnsignedBytes) {
  const std::vector<std::tuple<std::string, std::string, int>> rows = {
      {"", "", 0},         {"a", "a", 0},        {"a", "b", -1},       {"b", "a", 1},
      {"ab", "a", 1},      {"a", "ab", -1},      {"\xe0", "z", 1},     {"z", "\xe0\xb8\x81", -1},
      {"กข,2", "กข,2", 0}, {"กข,2", "กค,2", -1}, {"\x7f", "\x80", -1},
  };
  for (const auto& [a, b, want] : rows)
    EXPECT_EQ(compare_byte_strings(a.c_str(), b.c_str()), want) << a << " / " << b;
}

// The dictionary of the Debian hunspell-th word list: text joined from its
// words splits back into words.
TEST_F(ThaiTest, HunspellWordList) {
  const std::string dic = "/usr/share/hunspell/th_TH.dic";
  if (!enc_test::exists(dic)) GTEST_SKIP() << "hunspell-th not installed";
  std::ifstream in(dic);
  std::string line, list;
  std::vector<std::string> sample;
  std::getline(in, line);  // the count
  for (int i = 0; std::getline(in, line); ++i) {
    const std::string w = line.substr(0, line.find('/'));
    list += w + "\n";
    if (i % 5000 == 17) sample.push_back(w);
  }
  u_tokenizer_o* s = build(list, "", " \n.\n");
  ASSERT_NE(s, nullptr);
  std::string text;
  for (const auto& w : sample) text += w + " ";
  const std::vector<word> got = words(s, text);
  EXPECT_GE(got.size(), sample.size());
  free_u_tokenizer_o(s, 0);
}

}  // namespace

TEST(ThaiClassTable, StoredAs256LittleEndianWordsAndCutFilesAreRefused) {
  uint32_t* table = new_thai_class_table();
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0U) << i;
  const std::u16string word = u"\u0e01\u0e32\u0e23";
  thai_mark_word_classes(table, reinterpret_cast<const uint16_t*>(word.c_str()));
  EXPECT_EQ(table[0x01], static_cast<uint32_t>(THAI_CLASS_BEGIN));
  EXPECT_EQ(table[0x23], static_cast<uint32_t>(THAI_CLASS_END));
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  write_thai_class_table(f, table);
  ASSERT_EQ(std::ftell(f), 1024);
  // The bytes by hand: entry i at 4 i, least significant byte first.
  std::rewind(f);
  std::vector<unsigned char> bytes(1024);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  for (int i = 0; i < 256; ++i) {
    const uint32_t v = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                       static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    ASSERT_EQ(v, table[i]) << i;
  }
  std::rewind(f);
  uint32_t* back = new_thai_class_table();
  stream_reader sr = make_stream_reader(f);
  ASSERT_TRUE(read_thai_class_table(&sr, back));
  EXPECT_TRUE(std::equal(table, table + 256, back));
  std::fclose(f);
  // One byte short: refused.
  FILE* cut = std::tmpfile();
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, 1023, cut), 1023U);
  std::rewind(cut);
  stream_reader short_reader = make_stream_reader(cut);
  EXPECT_FALSE(read_thai_class_table(&short_reader, back));
  std::fclose(cut);
  free_thai_class_table(back);
  free_thai_class_table(table);
}
