// Language analyzers built from small word lists, pattern lists and rules
// written by the test: multiword analyses, candidate choice, noun-phrase
// chunks, the Korean rule kind, file round trips and refusals.
#include "mvcjk/lang_analyzer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "mvfs/at_l13_lines.h"
#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/recording_handler.h"

namespace lang_analyzer_test {

struct w {
  uint32_t start;
  uint32_t end;
  std::string tag;
  std::string root;
  bool operator==(const w&) const = default;
};
std::ostream& operator<<(std::ostream& o, const w& x) {
  return o << "{" << x.start << "," << x.end << "," << x.tag << "," << x.root << "}";
}
std::vector<w> words_of(const lang_analysis* a) {
  std::vector<w> out;
  for (uint32_t i = 0; i < lang_analyzer_word_count(a); ++i)
    out.push_back({lang_analyzer_word_start(a, i), lang_analyzer_word_end(a, i),
                   lang_analyzer_word_tag(a, i), lang_analyzer_word_root(a, i)});
  return out;
}
struct chunk {
  uint32_t first;
  uint32_t last;
  std::string text;
  bool operator==(const chunk&) const = default;
};
std::ostream& operator<<(std::ostream& o, const chunk& x) {
  return o << "{" << x.first << "," << x.last << "," << x.text << "}";
}
std::vector<chunk> chunks_of(const lang_analysis* a) {
  std::vector<chunk> out;
  for (uint32_t m = 0; m < lang_analyzer_chunk_count(a); ++m) {
    const uint32_t s = lang_analyzer_word_start(a, m), e = lang_analyzer_word_end(a, m);
    std::string text;
    const char* t = lang_analyzer_word_root(a, 0);
    (void)t;
    out.push_back({lang_analyzer_word_info1(a, m), lang_analyzer_word_info2(a, m),
                   std::to_string(s) + "-" + std::to_string(e)});
  }
  return out;
}

class LangAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_quiet_atl13_dic(1);
    ASSERT_FALSE(dir.path.empty());
    tokenizer_o* seg = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    tkzo_path = dir.file("seg.tkzo");
    ASSERT_TRUE(save_tokenizer_o(tkzo_path.c_str(), seg));
    free_tokenizer_o(seg, 0);
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string p = dir.file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // An mdic file wrapping a word-list dictionary of "word,root/tag" lines.
  std::string mdic_file(const std::string& lines) {
    // The tag grammar accepts one analysis of the whole word.
    mdic_o* o =
        build_pattern_mdic_o(file("wl.txt", lines).c_str(), nullptr, nullptr,
                             file("grammar.txt", "[A-Za-z0-9.]+/\n").c_str(), dir.path.c_str());
    EXPECT_NE(o, nullptr);
    mdic* m = new_mdic_from_mdic_o(o);
    EXPECT_NE(m, nullptr);
    const std::string p = dir.file("d.mdic");
    FILE* f = std::fopen(p.c_str(), "wb");
    const uint32_t head[2] = {1, MDIC_TYPE};  // the standalone file's words
    EXPECT_EQ(std::fwrite(head, 4, 2, f), 2u);
    EXPECT_TRUE(write_mdic(f, m));
    std::fclose(f);
    free_mdic(m, 0);
    free_mdic_o(o);
    return p;
  }
  // Writes and reads the analyzer back.
  static lang_analyzer* round_trip(const lang_analyzer* a) {
    FILE* f = std::tmpfile();
    EXPECT_TRUE(lang_analyzer_write(a, f));
    std::rewind(f);
    lang_analyzer* b = lang_analyzer_read(f);
    std::fclose(f);
    return b;
  }
  enc_test::scratch_dir dir;
  std::string tkzo_path;
};

TEST_F(LangAnalyzerTest, WordListKindsChooseRoots) {
  const std::string dic =
      mdic_file("yaktubu,kataba/V.1\nyaktubu,ktb/V.2\ngoes,go/VB\ngoes,goes/NNS\n");
  const std::string mw = file("mw.txt", "ab cd,r1/T1 r2/T2\nzz yy,/ r/T\n");
  for (uint32_t kind : {1u, 2u}) {
    lang_analyzer* built = build_lang_analyzer_word_list(
        kind, dic.c_str(), tkzo_path.c_str(), mw.c_str(), nullptr, nullptr, dir.path.c_str());
    ASSERT_NE(built, nullptr);
    lang_analyzer* an = round_trip(built);
    lang_analyzer_free(built);
    ASSERT_NE(an, nullptr);
    EXPECT_EQ(lang_analyzer_kind(an), kind);
    lang_analysis* a = lang_analyzer_new(kind);
    EXPECT_EQ(lang_analyzer_analyze(a, "yaktubu ab cd goes 2011 zz yy", an), 7u);
    // The pattern segmenter frames its roots and infos with slashes; the tag
    // is the info up to its first ".".
    const std::string yak = kind == 1 ? "/ktb/" : "/kataba/";
    EXPECT_EQ(words_of(a), (std::vector<w>{{0, 6, "/V", yak},
                                           {8, 9, "T1", "r1"},
                                           {11, 12, "T2", "r2"},
                                           {14, 17, "/NNS/", "/goes/"},
                                           {19, 22, "NUMBER", "2011"},
                                           {24, 25, "ASCII", "zz"},
                                           {27, 28, "T", "r"}}))
        << kind;
    EXPECT_EQ(lang_analyzer_analyze(a, "", an), 0u);
    lang_analyzer_free_analysis(a);
    lang_analyzer_free(an);
  }
  EXPECT_EQ(weighted_edit_distance("kataba", "yaktubu"), 13u);
  EXPECT_EQ(weighted_edit_distance("ktb", "yaktubu"), 4u);
  EXPECT_EQ(weighted_edit_distance("go", "goes"), 2u);
}

// Marks written against a word are punctuation of their own (tag PUNC),
// and direction marks belong to no word: "«ab»" gives ab, "goes،" goes.
TEST_F(LangAnalyzerTest, WordListKindsCutMarksFromWords) {
  const std::string dic = mdic_file("goes,go/VB\n");
  const struct {
    const char* text;
    std::vector<w> words;
  } cases[] = {
      // Arabic comma, semicolon and question mark after a word.
      {"goes\u060C ab\u061B cd\u061F",
       {{0, 3, "/VB/", "/go/"},
        {4, 5, "PUNC", "\u060C"},
        {7, 8, "ASCII", "ab"},
        {9, 10, "PUNC", "\u061B"},
        {12, 13, "ASCII", "cd"},
        {14, 15, "PUNC", "\u061F"}}},
      // Guillemets, typographic quotes, a dash alone.
      {"\u00ABgoes\u00BB \u201Cab\u201D \u2014",
       {{0, 1, "PUNC", "\u00AB"},
        {2, 5, "/VB/", "/go/"},
        {6, 7, "PUNC", "\u00BB"},
        {9, 11, "PUNC", "\u201C"},
        {12, 13, "ASCII", "ab"},
        {14, 16, "PUNC", "\u201D"},
        {18, 20, "PUNC", "\u2014"}}},
      // Right-to-left and embedding marks around a word are dropped.
      {"\u200Fgoes\u200F \u202Bab\u202C", {{3, 6, "/VB/", "/go/"}, {14, 15, "ASCII", "ab"}}},
      // Digits alone are a number, ASCII or Arabic-Indic; a word with a
      // digit is not.
      {"2011 \u0661\u0662 a1",
       {{0, 3, "NUMBER", "2011"}, {5, 8, "NUMBER", "\u0661\u0662"}, {10, 11, "ASCII", "a1"}}},
      // Letters beyond ASCII stay one word.
      {"\u0645\u0644\u0641 caf\u00E9",
       {{0, 5, "DEFAULT", "\u0645\u0644\u0641"}, {7, 11, "DEFAULT", "caf\u00E9"}}},
  };
  for (uint32_t kind : {1u, 2u}) {
    lang_analyzer* an = build_lang_analyzer_word_list(kind, dic.c_str(), tkzo_path.c_str(), nullptr,
                                                      nullptr, nullptr, dir.path.c_str());
    ASSERT_NE(an, nullptr);
    lang_analysis* a = lang_analyzer_new(kind);
    for (const auto& c : cases) {
      lang_analyzer_analyze(a, c.text, an);
      EXPECT_EQ(words_of(a), c.words) << kind << " " << c.text;
    }
    lang_analyzer_free_analysis(a);
    lang_analyzer_free(an);
  }
}

TEST_F(LangAnalyzerTest, KoreanWordListChunks) {
  // The words take their tags from one-word multiword entries.
  const std::string dic = mdic_file("zz,zz/X\n");
  const std::string mw = file("mw.txt", "aa,aa/N\nbb,bb/N\ncc,cc/N\n");
  const std::string np = file("np.txt", "/N/\n/N//N/\n/N//N//N/\n");
  lang_analyzer* built = build_lang_analyzer_word_list(
      2, dic.c_str(), tkzo_path.c_str(), mw.c_str(), np.c_str(), nullptr, dir.path.c_str());
  ASSERT_NE(built, nullptr);
  lang_analyzer* an = round_trip(built);
  ASSERT_NE(an, nullptr);
  EXPECT_NE(an->np, nullptr);
  EXPECT_EQ(an->not_np, nullptr);
  lang_analysis* a = lang_analyzer_new(2);
  EXPECT_EQ(lang_analyzer_chunk(a, "aa bb cc", an), 3u);
  EXPECT_EQ(chunks_of(a), (std::vector<chunk>{{0, 2, "0-7"}, {1, 2, "3-7"}, {2, 2, "6-7"}}));
  EXPECT_EQ(lang_analyzer_word_count(a), 3u);
  EXPECT_EQ(lang_analyzer_word_info3(a, 0), nullptr);  // layout 2 keeps its chunk texts
  lang_analyzer_free(an);
  // A NOT_NP pattern over the middle word's surface text.
  lang_analyzer_free(built);
  built = build_lang_analyzer_word_list(2, dic.c_str(), tkzo_path.c_str(), mw.c_str(), np.c_str(),
                                        file("notnp.txt", "/bb/\n").c_str(), dir.path.c_str());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(lang_analyzer_chunk(a, "aa bb cc", built), 2u);
  EXPECT_EQ(chunks_of(a), (std::vector<chunk>{{0, 0, "0-1"}, {2, 2, "6-7"}}));
  // A kind-1 analyzer does not chunk; a layout-4 analysis is refused.
  vizev_testing::recording_handler rec;
  lang_analysis* four = lang_analyzer_new(4);
  EXPECT_EQ(lang_analyzer_analyze(four, "aa", built), 0u);
  EXPECT_TRUE(rec.saw(0, "Analysis of layout 4 does not fit a language analyzer of kind 2\n"));
  lang_analyzer_free_analysis(four);
  lang_analyzer_free_analysis(a);
  lang_analyzer_free(built);
}

TEST_F(LangAnalyzerTest, KoreanRuleKind) {
  const std::string dic = mdic_file("ab,ab/N\ncd,cd/J\ncd,cd/N\nef,ef/N\n");
  tokenizer* words = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z-]"));
  ASSERT_NE(words, nullptr);
  const std::string words_path = dir.file("words.tok");
  ASSERT_TRUE(save_tokenizer(words_path.c_str(), words));
  free_tokenizer(words, 0);
  // The spelled-out rule beats the wildcard one that gives cd another item.
  const std::string rules = file("rules.txt", "ab:N cd:J \n*:N *:N \n");
  const std::string np = file("np.txt", " N \n N J \n");
  vizev_testing::recording_handler rec;
  lang_analyzer* built = build_lang_analyzer_kr(dic.c_str(), tkzo_path.c_str(), words_path.c_str(),
                                                rules.c_str(), np.c_str());
  ASSERT_NE(built, nullptr) << (rec.raised().empty() ? "" : rec.raised()[0].message);
  lang_analyzer* an = round_trip(built);
  lang_analyzer_free(built);
  ASSERT_NE(an, nullptr);
  lang_analysis* a = lang_analyzer_new(4);
  EXPECT_EQ(lang_analyzer_analyze(a, "ab-cd ef-zz", an), 4u);
  EXPECT_EQ(words_of(a),
            (std::vector<w>{
                {0, 1, "N", "ab"}, {3, 4, "J", "cd"}, {6, 7, "N", "ef"}, {9, 10, "ASCII", "zz"}}));
  EXPECT_EQ(lang_analyzer_chunk(a, "ab-cd ef-zz", an), 3u);
  EXPECT_EQ(chunks_of(a), (std::vector<chunk>{{0, 0, "0-1"}, {0, 1, "0-4"}, {2, 2, "6-7"}}));
  EXPECT_STREQ(lang_analyzer_word_info3(a, 1), "ab-cd");
  EXPECT_STREQ(lang_analyzer_word_info4(a, 1), "ab#cd");
  d_string* out = new_d_string(10);
  lang_analyzer_print(out, a);
  EXPECT_EQ(std::string(get_d_string(out)), "0-1: ab\n0-4: ab-cd\n6-7: ef\n");
  free_d_string(out);
  // A kind-2 analysis given to the kind-4 analyzer is refused.
  lang_analysis* two = lang_analyzer_new(2);
  EXPECT_EQ(lang_analyzer_analyze(two, "ab", an), 0u);
  EXPECT_TRUE(rec.saw(0, "Analysis of layout 2 does not fit a language analyzer of kind 4\n"));
  lang_analyzer_free_analysis(two);
  lang_analyzer_free_analysis(a);
  lang_analyzer_free(an);
  // Scores: fewer slashes in the roots, more segments, no wildcard win.
  EXPECT_EQ(kr_rule_score("a/b:x c/:y ", 0), 70203u);
  EXPECT_EQ(kr_rule_score("a//:x b/:y ", 0), 70302u);
  EXPECT_EQ(kr_rule_score("a/b:x c/:y ", 1), 170203u);
}

// Kinds 0 and 3 record nothing; a rule line that does not compile is
// reported and left out instead of ending the process; both kinds write and
// read back.
TEST_F(LangAnalyzerTest, KindsThatRecordNothing) {
  const std::string dic = mdic_file("ab,ab/N\n");
  tokenizer* words = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
  const std::string words_path = dir.file("words.tok");
  ASSERT_TRUE(save_tokenizer(words_path.c_str(), words));
  free_tokenizer(words, 0);
  vizev_testing::recording_handler rec;
  lang_analyzer* zero = build_lang_analyzer_default(
      dic.c_str(), tkzo_path.c_str(), words_path.c_str(), file("rules.txt", "ab+\n(\n").c_str());
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(rec.saw(0, "regex error: ("));
  // The word-list dictionary of the mdic file, written alone for kind 3.
  mdic* m = load_mdic(dic.c_str());
  ASSERT_NE(m, nullptr);
  const std::string wl = dir.file("wl.mdic_o");
  FILE* f = std::fopen(wl.c_str(), "wb");
  ASSERT_TRUE(write_mdic_o(static_cast<mdic_o*>(m->mdic_o), f));
  std::fclose(f);
  free_mdic(m, 0);
  lang_analyzer* three = build_lang_analyzer_thai(wl.c_str(), tkzo_path.c_str());
  ASSERT_NE(three, nullptr);
  for (lang_analyzer* built : {zero, three}) {
    lang_analyzer* an = round_trip(built);
    ASSERT_NE(an, nullptr);
    EXPECT_EQ(lang_analyzer_kind(an), lang_analyzer_kind(built));
    lang_analysis* a = lang_analyzer_new(4);
    EXPECT_EQ(lang_analyzer_analyze(a, "ab ab", an), 0u);
    EXPECT_EQ(lang_analyzer_chunk(a, "ab ab", an), 0u);
    EXPECT_EQ(lang_analyzer_word_count(a), 0u);
    lang_analyzer_free_analysis(a);
    lang_analyzer_free(an);
    lang_analyzer_free(built);
  }
}

TEST(LangAnalyzerRecords, KindsLayoutsAndRefusals) {
  EXPECT_EQ(lang_analyzer_kind_of_language("korean"), 2u);
  EXPECT_EQ(lang_analyzer_kind_of_language("arabic"), 1u);
  EXPECT_EQ(lang_analyzer_kind_of_language("thai"), 3u);
  EXPECT_EQ(lang_analyzer_kind_of_language("kr"), 4u);
  for (const char* other : {"Korean", "KR", ""})
    EXPECT_EQ(lang_analyzer_kind_of_language(other), 0u);
  EXPECT_EQ(lang_analyzer_new(3), nullptr);
  EXPECT_EQ(lang_analyzer_new(0), nullptr);
  lang_analysis* a = lang_analyzer_new(4);
  lang_analyzer_add_word(a, 0, 2, "NNG.1.2", "r", "t");
  EXPECT_STREQ(lang_analyzer_word_tag(a, 0), "NNG");
  EXPECT_STREQ(lang_analyzer_word_tag(a, 5), "");
  EXPECT_EQ(lang_analyzer_word_start(a, 1000), 0u);
  lang_analyzer_free_analysis(a);
  vizev_testing::recording_handler rec;
  for (const std::vector<uint32_t>& words :
       {std::vector<uint32_t>{2, 4}, std::vector<uint32_t>{4, 2}, std::vector<uint32_t>{1},
        std::vector<uint32_t>{}}) {
    FILE* f = std::tmpfile();
    if (!words.empty()) std::fwrite(words.data(), 4, words.size(), f);
    std::rewind(f);
    EXPECT_EQ(lang_analyzer_read(f), nullptr);
    std::fclose(f);
  }
  EXPECT_TRUE(rec.saw(0, "Unknown version (4)\n"));
  EXPECT_TRUE(rec.saw(0, "Unknown version (2)\n"));
}

// A Korean word-list analyzer over an affix dictionary stores the
// dictionary as its memory image (version 3): read from a regular file at
// any offset (mapped), from a stream that cannot be mapped (read whole), it
// analyses as the analyzer it was written from; a cut or damaged image is
// refused.
TEST_F(LangAnalyzerTest, KoreanAffixDictionaryImage) {
  auto list = [](std::initializer_list<const char*> paths) {
    d_strings* l = new_d_strings(2);
    for (const char* p : paths) add_d_strings(l, p);
    return l;
  };
  d_strings* stems = list(
      {file("s1.txt", "use,0\ninstall,1\nfile,2\n").c_str(), file("s2.txt", "load,0\n").c_str()});
  d_strings* prefixes = list({"", ""});
  d_strings* suffixes =
      list({file("x1.txt", "s\ned\n").c_str(), file("x2.txt", "ing\ns\n").c_str()});
  d_strings* infos = list({file("i1.txt", "use/NN\ninstall/VB\nfile/NN\n").c_str(),
                           file("i2.txt", "load/VB\n").c_str()});
  mdic_o* o = build_affix_mdic_o(stems, prefixes, suffixes, infos, 2);
  for (d_strings* l : {stems, prefixes, suffixes, infos}) free_d_strings(l, 0);
  ASSERT_NE(o, nullptr);
  mdic* m = new_mdic_from_mdic_o(o);
  const std::string dic = dir.file("affix.mdic");
  FILE* f = std::fopen(dic.c_str(), "wb");
  const uint32_t head[2] = {1, MDIC_TYPE};
  ASSERT_EQ(std::fwrite(head, 4, 2, f), 2u);
  ASSERT_TRUE(write_mdic(f, m));
  std::fclose(f);
  free_mdic(m, 0);
  free_mdic_o(o);
  lang_analyzer* built = build_lang_analyzer_word_list(2, dic.c_str(), tkzo_path.c_str(), nullptr,
                                                       nullptr, nullptr, dir.path.c_str());
  ASSERT_NE(built, nullptr);
  const char* text = "uses files installed loading loads user 42";
  lang_analysis* a = lang_analyzer_new(2);
  lang_analyzer_analyze(a, text, built);
  const std::vector<w> expected = words_of(a);
  // Stems with their suffixes found by hand; an unknown word is its own root.
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(expected[0].root, "use");
  EXPECT_EQ(expected[1].root, "file");
  EXPECT_EQ(expected[2].root, "install");
  EXPECT_EQ(expected[3].root, "load");
  EXPECT_EQ(expected[4].root, "load");
  // Written after 0..7 bytes of something else, as inside a tokenizer set.
  std::string bytes;
  for (uint32_t lead = 0; lead < 8; ++lead) {
    const std::string p = dir.file("an" + std::to_string(lead) + ".lang");
    FILE* out = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(std::fwrite("12345678", 1, lead, out), lead);
    ASSERT_TRUE(lang_analyzer_write(built, out));
    std::fclose(out);
    FILE* in = std::fopen(p.c_str(), "rb");
    std::fseek(in, lead, SEEK_SET);
    uint32_t words[2] = {};
    ASSERT_EQ(std::fread(words, 4, 2, in), 2u);
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 3u);  // the version that holds the image
    std::fseek(in, lead, SEEK_SET);
    lang_analyzer* back = lang_analyzer_read(in);
    ASSERT_NE(back, nullptr) << lead;
    EXPECT_EQ(back->dictionary_view_mapped, 1u);
    EXPECT_EQ(std::fgetc(in), EOF);  // the stream stands after the record
    std::fclose(in);
    lang_analyzer_analyze(a, text, back);
    EXPECT_EQ(words_of(a), expected) << lead;
    lang_analyzer_free(back);
    if (lead == 0) {
      std::ifstream b(p, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(b), {});
    }
  }
  lang_analyzer_free(built);
  // A memory stream cannot be mapped: the image is read whole.
  FILE* mem = fmemopen(bytes.data(), bytes.size(), "rb");
  lang_analyzer* back = lang_analyzer_read(mem);
  std::fclose(mem);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->dictionary_view_mapped, 0u);
  lang_analyzer_analyze(a, text, back);
  EXPECT_EQ(words_of(a), expected);
  tokenizer_o* back_segmenter = back->segmenter;
  back->segmenter = nullptr;
  lang_analyzer_free(back);
  // Every cut of the record, and a flipped byte of the image's size, are
  // refused (the pad and size words follow the tokenizer object).
  vizev_testing::recording_handler rec;
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 7) {
    FILE* part = fmemopen(bytes.data(), cut == 0 ? 1 : cut, "rb");
    EXPECT_EQ(lang_analyzer_read(part), nullptr) << cut;
    std::fclose(part);
  }
  const std::string probe = dir.file("probe.lang");
  FILE* t = std::tmpfile();
  ASSERT_TRUE(write_tokenizer_o(back_segmenter, t));
  const auto size_at = static_cast<size_t>(8 + std::ftell(t) + 4);
  std::fclose(t);
  free_tokenizer_o(back_segmenter, 0);
  for (const int flip : {0, 3, 7}) {
    std::string damaged = bytes;
    damaged[size_at + flip] = static_cast<char>(damaged[size_at + flip] ^ 0x40);
    std::ofstream(probe, std::ios::binary) << damaged;
    EXPECT_EQ(lang_analyzer_load(probe.c_str()), nullptr) << flip;
  }
  EXPECT_TRUE(rec.saw(0, "Invalid memory image.\n"));
  lang_analyzer_free_analysis(a);
}

}  // namespace lang_analyzer_test
