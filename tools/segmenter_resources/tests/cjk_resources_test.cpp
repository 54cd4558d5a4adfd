// The Chinese segmenter files of the build: they load with their kinds, a
// damaged copy is refused, and over every line of the Chinese corpus (when
// present) the plain segmenter gives the words of a second, plain
// implementation of greedy longest match over the word list itself, the
// lattice gives a path of the cheapest cost of each stretch that no
// single candidate spans, and every word
// handed out is the text between its offsets, in UTF-16 and in UTF-8. The
// plain Japanese segmenter agrees with a plain implementation of its runs
// and longest match over the dictionary's CSV sources on every line of the
// Japanese corpus.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

const std::string kPlain = std::string(CJK_RESOURCE_DIR) + "/zh.seg";
const std::string kBest = std::string(CJK_RESOURCE_DIR) + "/zh.best.seg";

std::u16string to_u16(const std::string& s) {
  d_ustring* buf = new_d_ustring(static_cast<uint32_t>(s.size()) + 1);
  utf8_to_utf16_d_ushort(buf, s.c_str());
  std::u16string out(reinterpret_cast<const char16_t*>(get_d_ustring(buf)), length_d_ustring(buf));
  free_d_ustring(buf);
  return out;
}
const uint16_t* u(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }
std::u16string str(const uint16_t* p) {
  return std::u16string(reinterpret_cast<const char16_t*>(p));
}

std::vector<std::string> corpus_lines(const char* name) {
  std::vector<std::string> lines;
  std::ifstream in(std::string(CJK_CORPORA) + "/" + name);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class ChineseResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain = load_u_tokenizer_o(kPlain.c_str());
    best = load_u_tokenizer_o(kBest.c_str());
  }
  static void TearDownTestSuite() {
    free_u_tokenizer_o(plain, 0);
    free_u_tokenizer_o(best, 0);
  }
  static u_tokenizer_o* plain;
  static u_tokenizer_o* best;
};
u_tokenizer_o* ChineseResources::plain = nullptr;
u_tokenizer_o* ChineseResources::best = nullptr;

TEST_F(ChineseResources, LoadWithTheirKindsAndRefuseDamage) {
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(plain->type, U_TKZ_CHINESE);
  EXPECT_EQ(best->type, U_TKZ_CHINESE);
  EXPECT_EQ(is_chinese_best_u_tokenizer_o(best), 1);
  EXPECT_EQ(is_chinese_best_u_tokenizer_o(plain), 0);
  vizev_testing::temp_dir tmp;
  const std::string copy = tmp.path("zh_flip");
  std::filesystem::copy_file(kPlain, copy, std::filesystem::copy_options::overwrite_existing);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4000);
    f.put('\x7f');
  }
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_u_tokenizer_o(copy.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, copy + ": corrupted file\n"));
  std::filesystem::remove(copy);
}

// Greedy longest match over the word list, as the plain segmenter is
// described: separators below 256 are counted into the next word's span.
struct plain_reference {
  std::vector<std::u16string> storage;
  std::unordered_set<std::u16string_view> words;
  std::unordered_set<std::u16string_view> prefixes;  // of every word
  plain_reference() {
    std::ifstream in(CJK_JIEBA_DICT);
    std::string line;
    storage.reserve(400000);
    while (std::getline(in, line)) {
      const std::string w = line.substr(0, line.find(' '));
      if (w.find(',') != std::string::npos || storage.size() == storage.capacity()) continue;
      storage.push_back(to_u16(w));
      words.insert(storage.back());
      const std::u16string_view w16(storage.back());
      for (size_t k = 1; k <= w16.size(); ++k) prefixes.insert(w16.substr(0, k));
    }
  }
  static bool alnum(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  std::vector<std::tuple<uint32_t, uint32_t, std::u16string>> cut(
      const std::u16string& text) const {
    const std::u16string_view t(text);
    std::vector<std::tuple<uint32_t, uint32_t, std::u16string>> out;
    size_t p = 0;
    for (;;) {
      size_t at = p;
      while (at < t.size() && t[at] < 256 && !alnum(t[at])) ++at;
      if (at == t.size()) return out;
      size_t n = 0;
      if (t[at] < 256) {
        while (at + n < t.size() && alnum(t[at + n])) ++n;
      } else {
        for (size_t k = 1; at + k <= t.size() && prefixes.count(t.substr(at, k)); ++k)
          if (words.count(t.substr(at, k))) n = k;
        if (n == 0) n = t[at] >= 0xD800 && t[at] <= 0xDBFF && at + 1 < t.size() ? 2 : 1;
      }
      out.emplace_back(static_cast<uint32_t>(p), static_cast<uint32_t>(at + n - 1),
                       t.substr(at, n));
      p = at + n;
    }
  }
};

TEST_F(ChineseResources, CorpusPlainAgreesLatticeIsCheapestWordsAreTheirText) {
  const auto lines = corpus_lines("zh.txt");
  if (lines.empty()) GTEST_SKIP() << "no zh.txt in " << CJK_CORPORA;
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(best, nullptr);
  const plain_reference ref;
  const c_mdic* dict = c_mdic_of_segmenter(best);
  u_tokenizer_state* ps = new_state_u_tokenizer_o(plain);
  u_tokenizer_state* bs = new_state_u_tokenizer_o(best);
  u_tokenizer_state* b8 = new_state_u_tokenizer_o(best);
  d_int* ends = new_d_int(100);
  d_int* types = new_d_int(100);
  cjk_lattice_work* work = new_cjk_lattice_work();
  std::vector<cjk_candidate> cands;
  std::vector<uint8_t> flags;
  size_t plain_words = 0, best_words = 0, stretches = 0;
  for (const auto& line : lines) {
    const std::u16string text = to_u16(line);
    // Plain: the reference's words, and the spans tile the line.
    const auto want = ref.cut(text);
    size_t i = 0;
    uint32_t next = 0;
    for (auto* s = first_token_u_tokenizer_o(plain, ps, u(text)); s != nullptr;
         s = next_token_u_tokenizer_o(plain, ps, u(text)), ++i) {
      ASSERT_LT(i, want.size()) << line;
      EXPECT_EQ(ps->start, std::get<0>(want[i])) << line;
      EXPECT_EQ(ps->end, std::get<1>(want[i])) << line;
      ASSERT_EQ(str(get_token_u_tokenizer_state(ps)), std::get<2>(want[i])) << line;
      EXPECT_EQ(ps->start, next);
      next = ps->end + 1;
      ++plain_words;
    }
    EXPECT_EQ(i, want.size()) << line;

    // Lattice: per stretch, the cost of the segments is the cheapest.
    const uint32_t n = cjk_segment_sentence(ends, types, u(text), dict, work);
    cjk_candidates(&cands, u(text), dict, &flags);
    std::vector<uint32_t> inner(text.size() + 2, 0);
    for (const auto& c : cands)
      for (uint32_t k = c.start + 1; k <= c.end; ++k) ++inner[k];
    uint32_t p = 0, seg = 0;
    while (p < text.size()) {
      uint32_t o = p + 1;
      while (o < text.size() && inner[o] != 0) ++o;
      // Cheapest cost from each node to the stretch end, by a backward pass.
      const uint32_t len = o - p;
      std::vector<uint64_t> rest(len + 1, ~uint64_t{0});
      std::vector<std::vector<std::pair<uint32_t, uint32_t>>> arcs(len);
      for (size_t k = 0; k < cands.size(); ++k)
        if (cands[k].start >= p && cands[k].end < o) {
          cjk_candidate c = cands[k];
          c.start -= p;
          c.end -= p;
          arcs[c.start].emplace_back(
              c.end + 1, cjk_candidate_cost(c, flags[k], u(text) + cands[k].start, c.end, dict));
        }
      rest[len] = 0;
      for (uint32_t a = len; a-- > 0;)
        for (auto [b, w] : arcs[a])
          if (rest[b] != ~uint64_t{0}) rest[a] = std::min(rest[a], rest[b] + w);
      uint64_t got = 0;
      uint32_t a = 0;
      while (seg < n && static_cast<uint32_t>(get_d_int(ends, seg)) <= o) {
        const uint32_t b = static_cast<uint32_t>(get_d_int(ends, seg)) - p;
        uint64_t w = ~uint64_t{0};
        for (auto [bb, ww] : arcs[a])
          if (bb == b) w = std::min<uint64_t>(w, ww);
        ASSERT_NE(w, ~uint64_t{0}) << line;
        got += w;
        a = b;
        ++seg;
      }
      ASSERT_EQ(a, len) << line;
      // A candidate that spans the whole stretch is taken without search.
      bool spanned = false;
      for (auto [b, w] : arcs[0]) spanned = spanned || b == len;
      if (spanned)
        EXPECT_EQ(static_cast<uint32_t>(get_d_int(ends, seg - 1)), o) << line;
      else
        EXPECT_EQ(got, rest[0]) << line << " at " << p;
      ++stretches;
      p = o;
    }
    EXPECT_EQ(seg, n);

    // Words handed out are the text between their offsets, in order; what
    // no word covers is Latin punctuation or space that the sub-tokenizer
    // dropped.
    std::vector<uint8_t> covered(text.size(), 0);
    uint32_t after = 0;
    for (auto* s = first_token_u_tokenizer_o(best, bs, u(text)); s != nullptr;
         s = next_token_u_tokenizer_o(best, bs, u(text))) {
      ASSERT_GE(bs->start, after) << line;
      ASSERT_LE(bs->end, text.size()) << line;
      ASSERT_EQ(str(get_token_u_tokenizer_state(bs)),
                text.substr(bs->start, bs->end - bs->start + 1))
          << line;
      for (uint32_t k = bs->start; k <= bs->end; ++k) covered[k] = 1;
      after = bs->end + 1;
      ++best_words;
    }
    for (size_t k = 0; k < text.size(); ++k) {
      if (!covered[k]) {
        EXPECT_TRUE(text[k] < 256 && !plain_reference::alnum(text[k])) << line;
      }
    }
    // The UTF-8 entry: byte offsets of the same words.
    for (auto* s = first_token_utf8_chinese_best(best, b8, line.c_str()); s != nullptr;
         s = next_token_utf8_chinese_best(best, b8)) {
      const std::string w = get_utf8_text_u_tokenizer_state(b8);
      if (w.find("\xef\xbf\xbd") != std::string::npos) continue;  // from invalid bytes
      const uint32_t start = get_start_u_tokenizer_state(b8);
      ASSERT_LE(start + w.size(), line.size());
      EXPECT_EQ(line.compare(start, w.size(), w), 0) << line;
    }
  }
  EXPECT_GT(plain_words, lines.size());
  EXPECT_GT(best_words, lines.size());
  EXPECT_GT(stretches, lines.size());
  free_state_u_tokenizer_o(plain, ps, 0);
  free_state_u_tokenizer_o(best, bs, 0);
  free_state_u_tokenizer_o(best, b8, 0);
  free_cjk_lattice_work(work, 0);
  free_d_int(ends);
  free_d_int(types);
}

// The plain Japanese segmenter described once more: longest match over the
// surface forms of the CSV sources, katakana, full-width Latin and number
// runs, ASCII letter runs, separators below 256 counted into the span.
struct japanese_reference {
  std::vector<std::u16string> storage;
  std::unordered_set<std::u16string_view> words, prefixes;
  japanese_reference() {
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(CJK_IPADIC_CSV))
      if (e.path().extension() == ".csv") files.push_back(e.path().string());
    storage.reserve(400000);
    std::string raw;
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      while (std::getline(in, raw)) {
        std::string out(raw.size() * 2 + 4, '\0');
        char* src = raw.data();
        char* dst = out.data();
        size_t left = raw.size(), room = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) continue;
        out.resize(out.size() - room);
        const std::string surface = out.substr(0, out.find(','));
        if (surface.empty() || storage.size() == storage.capacity()) continue;
        storage.push_back(to_u16(surface));
        if (!words.insert(storage.back()).second) {
          storage.pop_back();
          continue;
        }
        const std::u16string_view w(storage.back());
        for (size_t k = 1; k <= w.size(); ++k) prefixes.insert(w.substr(0, k));
      }
    }
    iconv_close(cd);
  }
  static bool kata(char16_t c) { return c >= 0x30A1 && c <= 0x30FE && c != 0x30FB; }
  static bool wide_latin(char16_t c) {
    return (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
  }
  static bool numeral(char16_t c) {
    static const std::u16string set =
        u"\u3007\u4e00\u4e03\u4e07\u4e09\u4e5d\u4e8c\u4e94\u5104\u5146\u516b\u516d\u5341\u5343"
        u"\u56db\u767e\u96f6";
    return (c >= 0xFF10 && c <= 0xFF19) || set.find(c) != std::u16string::npos;
  }
  static bool in_number(char16_t c) {
    return numeral(c) || c == 0x2015 || c == 0x30FB || c == 0xFF0E || c == 0xFF65 ||
           (c >= 0x2C && c <= 0x39);
  }
  std::vector<std::tuple<uint32_t, uint32_t, std::u16string>> cut(
      const std::u16string& text) const {
    const std::u16string_view t(text);
    std::vector<std::tuple<uint32_t, uint32_t, std::u16string>> out;
    size_t p = 0;
    for (;;) {
      size_t at = p;
      while (at < t.size() && t[at] < 256 && !plain_reference::alnum(t[at])) ++at;
      if (at == t.size()) return out;
      size_t n = 0;
      const char16_t c = t[at];
      if (c < 256 && !(c >= '0' && c <= '9')) {
        while (at + n < t.size() && plain_reference::alnum(t[at + n])) ++n;
      } else {
        size_t match = 0;
        for (size_t k = 1; at + k <= t.size() && prefixes.count(t.substr(at, k)); ++k)
          if (words.count(t.substr(at, k))) match = k;
        size_t run = 0;
        if (kata(c)) {
          while (at + run < t.size() && kata(t[at + run])) ++run;
          if (run <= match) run = 0;
        } else if (wide_latin(c)) {
          while (at + run < t.size() && wide_latin(t[at + run])) ++run;
          if (run <= match) run = 0;
        } else if (numeral(c) || (c >= '0' && c <= '9')) {
          for (;;) {
            if (at + run < t.size() && in_number(t[at + run])) {
              ++run;
            } else if (at + run + 2 < t.size() && t[at + run] == 0x5206 &&
                       t[at + run + 1] == 0x306E &&
                       (numeral(t[at + run + 2]) ||
                        (t[at + run + 2] >= '0' && t[at + run + 2] <= '9'))) {
              run += 2;
            } else {
              break;
            }
          }
          if (run < match) run = 0;
        }
        n = run > 0 ? run : match > 0 ? match : 1;
      }
      out.emplace_back(static_cast<uint32_t>(p), static_cast<uint32_t>(at + n - 1),
                       std::u16string(t.substr(at, n)));
      p = at + n;
    }
  }
};

TEST(JapaneseResources, CorpusPlainAgreesAndWordsAreTheirText) {
  const auto lines = corpus_lines("ja.txt");
  if (lines.empty()) GTEST_SKIP() << "no ja.txt in " << CJK_CORPORA;
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ja.seg";
  u_tokenizer_o* seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->type, U_TKZ_JAPANESE);
  const japanese_reference ref;
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  size_t words = 0;
  for (const auto& line : lines) {
    const std::u16string text = to_u16(line);
    const auto want = ref.cut(text);
    size_t i = 0;
    uint32_t next = 0;
    for (auto* s = first_token_u_tokenizer_o(seg, st, u(text)); s != nullptr;
         s = next_token_u_tokenizer_o(seg, st, u(text)), ++i) {
      ASSERT_LT(i, want.size()) << line;
      const std::u16string w = str(get_token_u_tokenizer_state(st));
      ASSERT_EQ(w, std::get<2>(want[i])) << line;
      EXPECT_EQ(st->start, std::get<0>(want[i])) << line;
      EXPECT_EQ(st->end, std::get<1>(want[i])) << line;
      // The span tiles the line and ends with the word's text.
      EXPECT_EQ(st->start, next);
      EXPECT_EQ(text.substr(st->end + 1 - w.size(), w.size()), w);
      next = st->end + 1;
      ++words;
    }
    EXPECT_EQ(i, want.size()) << line;
  }
  EXPECT_GT(words, lines.size());
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

// The built Japanese file: written again it is the same bytes; one flipped
// byte of its body is refused.
TEST(JapaneseResources, WritesBackTheSameBytesAndRefusesDamage) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ja.seg";
  u_tokenizer_o* seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  vizev_testing::temp_dir tmp;
  const std::string copy = tmp.path("ja_again");
  ASSERT_EQ(save_u_tokenizer_o(copy.c_str(), seg), 1);
  free_u_tokenizer_o(seg, 0);
  auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(bytes(copy) == bytes(path));
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200000);
    f.put('\x55');
  }
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_u_tokenizer_o(copy.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, copy + ": corrupted file\n"));
  std::filesystem::remove(copy);
}

// The EUC tables of the built dictionary convert as iconv does, both ways,
// for every JIS X 0208 character of the BMP sample.
TEST(JapaneseResources, EucTablesAgreeWithIconv) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ja.seg";
  u_tokenizer_o* seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  const euc_table* t = j_mdic_of_segmenter(seg)->euc;
  ASSERT_NE(t, nullptr);
  iconv_t to_euc = iconv_open("EUC-JP", "UTF-16BE");
  int checked = 0;
  for (uint32_t code = 0x3000; code < 0xA000; code += 3) {
    const unsigned char in[2] = {static_cast<unsigned char>(code >> 8),
                                 static_cast<unsigned char>(code)};
    unsigned char out[8];
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    size_t left = 2, room = sizeof out;
    iconv(to_euc, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_euc, &src, &left, &dst, &room) == static_cast<size_t>(-1) || room != 6 ||
        out[0] == 0x8F || out[0] == 0x8E)
      continue;
    const uint32_t euc = (out[0] << 8) | out[1];
    EXPECT_EQ(unicode_to_euc(code, t), euc) << std::hex << code;
    EXPECT_EQ(euc_to_unicode(euc, t), code) << std::hex << euc;
    ++checked;
  }
  iconv_close(to_euc);
  EXPECT_GT(checked, 2000);
  free_u_tokenizer_o(seg, 0);
}

// The Arabic analyzer of the build: a listed word behind a proclitic and
// before an enclitic is found with itself as root; an unlisted Latin word
// falls back to its token type.
#ifdef CJK_SEG_PROGRAM
// cjk_seg writes characters beyond the Basic Multilingual Plane as the one
// 4-byte sequence of each (U+20000, U+1D11E), in each of its outputs.
TEST(CjkSegProgram, WritesWholeCharactersBeyondThePlane) {
  const std::string seg = std::string(CJK_RESOURCE_DIR) + "/zh.seg";
  if (!std::filesystem::exists(seg)) GTEST_SKIP() << "not built: " << seg;
  for (const char* mode : {"-w", "-t"}) {
    const std::string command = "printf '\\360\\240\\200\\200中文\\360\\235\\204\\236\\n' | " +
                                std::string(CJK_SEG_PROGRAM) + " " + mode + " " + seg +
                                " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << mode;
    EXPECT_NE(out.find("\xF0\xA0\x80\x80"), std::string::npos) << mode;
    EXPECT_NE(out.find("\xF0\x9D\x84\x9E"), std::string::npos) << mode;
    // No surrogate halves (ED A0..BF ..).
    for (size_t i = 0; i + 1 < out.size(); ++i)
      EXPECT_FALSE(static_cast<uint8_t>(out[i]) == 0xED && static_cast<uint8_t>(out[i + 1]) >= 0xA0)
          << mode << " at " << i;
  }
}
#endif

TEST(ArabicResources, AnalyzerFindsListedWordsBehindAffixes) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ar.lang";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
  lang_analyzer* an = lang_analyzer_load(path.c_str());
  ASSERT_NE(an, nullptr);
  EXPECT_EQ(lang_analyzer_kind(an), 1u);
  lang_analysis* a = lang_analyzer_new(1);
  // "and the book", "their book", a Latin word.
  ASSERT_EQ(lang_analyzer_analyze(a, "والكتاب كتابهم abc", an), 3u);
  EXPECT_STREQ(lang_analyzer_word_root(a, 0), "كتاب");
  EXPECT_STREQ(lang_analyzer_word_tag(a, 0), "DEFAULT");
  EXPECT_STREQ(lang_analyzer_word_root(a, 1), "كتاب");
  EXPECT_STREQ(lang_analyzer_word_tag(a, 2), "ASCII");
  lang_analyzer_free_analysis(a);
  lang_analyzer_free(an);
}

}  // namespace
