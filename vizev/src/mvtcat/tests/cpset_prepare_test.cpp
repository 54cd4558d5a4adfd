/*
 * Rewrites phrase lists and concept configurations into prepared files and checks the written
 * bytes. Classifier entries are expanded into variants or split into tokens, configurations are
 * pointed at the rewritten lists, and mapping lists lose their token separators and repeated
 * entries. A matcher built from a normalization list is tried on a sentence directly and, saved to
 * a file, as an input of the mapping step. Refusals are checked beside the good cases, down to a
 * source that opens but cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mvcl/clmatcher.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/cpset/concepts_prepare.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"
#include "testing/temp_path.h"

namespace {

using cpset_fixture::files;

// A file that cannot be opened gives an empty string, so a match with non-empty text also proves
// that the file was written.
std::string read_all(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Latin-1 case semantics: A with the accented capital \xC0.
const char kCases[] = "CASE_STANDARD\nAa \xC0\xE0\nLl\nPp\n";

// Takes its own reference to the tokenizer before making a token from it. The destructor goes the
// other way round: the token is freed through the tokenizer, so the tokenizer must go last.
struct tokens {
  tokenizer_o* tokenizer = cpset_fixture::words_and_digits();
  token* t = nullptr;
  tokens() {
    incref_tokenizer_o(tokenizer);
    t = new_token_tokenizer_o(tokenizer);
  }
  ~tokens() {
    free_token_tokenizer_o(tokenizer, t, 0);
    free_tokenizer_o(tokenizer, 0);
  }
};

TEST(CpsetPrepare, ClassifierEntryVariants) {
  files f;
  const std::string cases = f.put("cases.txt", kCases);
  case_semantic* semantic = load_from_txt_file_case_semantic(cases.c_str());
  ASSERT_NE(semantic, nullptr);
  tokens k;
  struct row_case {
    const char* what;
    // The flags stand in the order of the call: second adds lower-case variants and first adds
    // variants without accents, although first takes effect before second.
    int tokenize, second, first, refs;
    // A \x escape takes in every hexadecimal digit that follows, so in these strings a letter from
    // a to f right after \xC0 would need a split literal.
    std::string in, out;
  };
  // Variants follow the entry they come from, and "lap" gets none because lower-casing does not
  // change it. With both flags, lower case is applied to the accented and the plain form, so one
  // entry with \xC0 becomes four. Byte \xE9 is 233, written once in decimal and in both
  // hexadecimal spellings. An entry without a comma gains one, and an entry with no token is
  // dropped.
  const row_case rows[] = {
      {"plain", 0, 0, 0, 0, "Paris,city\nrome\n", "Paris,city\nrome,\n"},
      {"lower case", 0, 1, 0, 0, "Paris,c\nlap,d\n", "Paris,c\nparis,c\nlap,d\n"},
      {"accents, then lower case", 0, 1, 1, 0, "\xC0la,x\n", "\xC0la,x\nAla,x\n\xE0la,x\nala,x\n"},
      {"character references", 0, 0, 0, 1, "a&b\xE9,y\n",
       "a&b\xE9,y\na&amp;b\xE9,y\na&amp;b&#233;,y\na&amp;b&#xe9;,y\na&amp;b&#xE9;,y\n"},
      {"tokens", 1, 0, 0, 0, "new york,city\n  ,none\n", "new/york,city\n"},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    FILE* in = stream_bytes::stream_of(r.in);
    ASSERT_NE(in, nullptr);
    int result = 0;
    const std::string out = stream_bytes::written([&](FILE* o) {
      result = pretokenize_classifier_concepts(in, o, k.tokenizer, k.t, nullptr, r.tokenize,
                                               r.second, r.first, r.refs, semantic, nullptr);
    });
    std::fclose(in);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, r.out);
  }
  // A regular-expression list and tokens without a tokenizer are refused.
  FILE* regex = stream_bytes::stream_of("__REGEX__\n[a-z]+,x\n");
  ASSERT_NE(regex, nullptr);
  stream_bytes::written([&](FILE* o) {
    EXPECT_EQ(pretokenize_classifier_concepts(regex, o, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                              nullptr, nullptr),
              0);
    EXPECT_EQ(pretokenize_classifier_concepts(regex, o, nullptr, nullptr, nullptr, 1, 0, 0, 0,
                                              nullptr, nullptr),
              0);
  });
  std::fclose(regex);
  free_case_semantic(semantic, 0);
}

TEST(CpsetPrepare, PretokenizedConfiguration) {
  files f;
  tokens k;
  const std::string tokenizer = f.path("words.tkzo");
  f.made.push_back(tokenizer);
  ASSERT_EQ(save_tokenizer_o(tokenizer.c_str(), k.tokenizer), 1);
  const std::string cities = f.put("cities.txt", "new york,city\n");
  const std::string codes = f.put("codes.txt", "__REGEX__\n[a-z]+[0-9]+,code\n");
  f.made.push_back(cities + ".pretokenized");
  // Only the plain CLASSIFIER line is redirected to a .pretokenized file. The REGEX line, the
  // CLASSIFIER/I line, whose source is a regular-expression list, and the comment are copied as
  // they stand.
  const std::string body = "CONCEPT=City:CLASSIFIER:" + cities + "\nCONCEPT=Code:REGEX:" + codes +
                           "\nCONCEPT=Land:CLASSIFIER/I:" + codes + "\n# kept\n";
  const std::string config = f.put("pre.cfg", "TOKENIZER=" + tokenizer + "\n" + body);
  const std::string out = f.path("pre.out");
  f.made.push_back(out);
  EXPECT_EQ(pretokenize_config_concepts(out.c_str(), config.c_str(), 1, 0, 0, 0), 1);
  EXPECT_EQ(read_all(out), "TOKENIZER=" + tokenizer + "\nCONCEPT=City:CLASSIFIER:" + cities +
                               ".pretokenized\nCONCEPT=Code:REGEX:" + codes +
                               "\nCONCEPT=Land:CLASSIFIER/I:" + codes + "\n# kept\n");
  EXPECT_EQ(read_all(cities + ".pretokenized"), "new/york,city\n");
  // Nothing loaded: 0, the classifier source copied entry by entry.
  const std::string bare = f.put("bare.cfg", body);
  // A result of 0 does not mean that nothing was written: the file beside the source is replaced,
  // and "new/york" from the first run becomes "new york" again.
  EXPECT_EQ(pretokenize_config_concepts(out.c_str(), bare.c_str(), 0, 0, 0, 0), 0);
  EXPECT_EQ(read_all(cities + ".pretokenized"), "new york,city\n");
  EXPECT_EQ(pretokenize_config_concepts(out.c_str(), "/nonexistent/x.cfg", 1, 0, 0, 0), 0);
}

TEST(CpsetPrepare, StringMappingSource) {
  files f;
  const std::string cases = f.put("cases.txt", kCases);
  // A slash separates tokens and becomes a blank, except around the apostrophe and before \c or
  // the dot: l/'/homme gives l'homme, and a/./b gives "a. b". Of two equal from parts the first
  // wins, so P2 stays and dup goes.
  const std::string in =
      f.put("map.txt",
            "pa/ris,P\nPa/ris,P2\nl/'/homme,man\nx/\\c/y,comma\n,empty\nPa/ris,dup\n"
            "a/./b,dot\n");
  const std::string out = f.path("map.out");
  f.made.push_back(out);
  // "pa ris" is a case variant of "Pa ris" and is left out, as are the
  // empty from part and the repeated one.
  EXPECT_EQ(build_string_mapping_concepts(out.c_str(), in.c_str(), cases.c_str(), nullptr), 1);
  EXPECT_EQ(read_all(out), "Pa ris,P2\nl'homme,man\nx\\c y,comma\na. b,dot\n");
  // With a class matcher: "apple" becomes ".", a separator of the matcher's
  // tokenizer, so the blanks around it go.
  tokens k;
  // In big/apple/pie the middle token is replaced and both blanks go, giving big.pie; big/pear has
  // no match and keeps its blank.
  const std::string normalize = f.put("norm.txt", "apple,.\n");
  clmatcher* m = build_string_normalize_concepts(normalize.c_str(), k.tokenizer);
  ASSERT_NE(m, nullptr);
  const std::string saved = f.path("norm.clm");
  f.made.push_back(saved);
  ASSERT_EQ(save_clmatcher(saved.c_str(), m), 1);
  free_clmatcher(m, 0);
  const std::string apples = f.put("apples.txt", "big/apple/pie,x\nbig/pear,y\n");
  EXPECT_EQ(
      build_string_mapping_concepts(out.c_str(), apples.c_str(), cases.c_str(), saved.c_str()), 1);
  EXPECT_EQ(read_all(out), "big.pie,x\nbig pear,y\n");
  // Refusals: a regular-expression list, no case semantics, no input.
  const std::string regex = f.put("regex.txt", "__REGEX__\na,b\n");
  EXPECT_EQ(build_string_mapping_concepts(out.c_str(), regex.c_str(), cases.c_str(), nullptr), 0);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(build_string_mapping_concepts(out.c_str(), in.c_str(), "/nonexistent/cases", nullptr),
              0);
  }
  EXPECT_EQ(build_string_mapping_concepts(out.c_str(), "/nonexistent/map", cases.c_str(), nullptr),
            0);
}

TEST(CpsetPrepare, StringNormalizer) {
  files f;
  tokens k;
  const std::string path = f.put("norm.txt", "new york,NYC\nno comma here\nbig\\capple,BA\n");
  clmatcher* m = build_string_normalize_concepts(path.c_str(), k.tokenizer);
  ASSERT_NE(m, nullptr);
  ++m->refcount;
  const std::string text = "we love new york today";
  std::unique_ptr<d_int, free_fn<free_d_int>> words(new_d_int(8)), spans(new_d_int(8));
  std::unique_ptr<d_string, free_fn<free_d_string>> infos(new_d_string(16));
  ASSERT_EQ(match_clmatcher(words.get(), spans.get(), infos.get(), text.c_str(), 1, m), 1u);
  // The span holds the first and the last byte of the match, 8 and 15 here: "york" starts at 12,
  // and 12 + 3 is its final letter. A stretch from find_spans_normalizer ends one byte after the
  // last instead.
  EXPECT_EQ(get_d_int(spans.get(), 0), static_cast<int32_t>(text.find("new")));
  EXPECT_EQ(get_d_int(spans.get(), 1), static_cast<int32_t>(text.find("york") + 3));
  EXPECT_STREQ(get_d_string(infos.get()), "NYC");
  free_clmatcher(m, 0);
  // No line with a comma: no matcher; a missing file: the message.
  const std::string none = f.put("none.txt", "no comma\n");
  EXPECT_EQ(build_string_normalize_concepts(none.c_str(), k.tokenizer), nullptr);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_string_normalize_concepts("/nonexistent/norm", k.tokenizer), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/norm: cannot open string mapping file\n"));
}

// A source that cannot be read to its end (a folder opened as a file: the
// open succeeds, every read fails) is a failure, never an empty source, and
// leaves no output behind.
TEST(CpsetPrepare, UnreadableSourceFailsAndWritesNothing) {
  files f;
  const std::string cases = f.put("cases.txt", kCases);
  vizev_testing::temp_dir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::string folder = tmp.path("source");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  FILE* in = std::fopen(folder.c_str(), "r");
  ASSERT_NE(in, nullptr);
  stream_bytes::written([&](FILE* o) {
    EXPECT_EQ(pretokenize_classifier_concepts(in, o, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                                              nullptr),
              0);
  });
  std::fclose(in);
  struct row_case {
    const char* what;
    // One signature lets both builders share the checks below; the configuration row ignores the
    // case file.
    int (*run)(const char* out, const char* source, const char* case_file);
  };
  const row_case rows[] = {
      {"string mapping source",
       [](const char* out, const char* source, const char* c) {
         return build_string_mapping_concepts(out, source, c, nullptr);
       }},
      {"pretokenized configuration",
       [](const char* out, const char* source, const char*) {
         return pretokenize_config_concepts(out, source, 1, 0, 0, 0);
       }},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    // Both rows use the same output name, which works because a failed run must leave no file
    // there.
    const std::string out = tmp.path("out");
    EXPECT_EQ(r.run(out.c_str(), folder.c_str(), cases.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
