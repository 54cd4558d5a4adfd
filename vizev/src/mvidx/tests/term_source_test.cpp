// The term source (tokens, then bigram terms), the document-info state, and
// cataloging with bigram terms against a scan of the documents' words.
#include "mvidx/term_source.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "mvidx/catalog.h"
#include "mvidx/doc_reader.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/tests/search_fixture.h"
#include "mvstd/base.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using namespace mvidx_testing;

std::string code_term(const std::string& pair) {
  return "__c" + std::to_string(static_cast<int32_t>(bigram_code(pair.c_str())));
}

// All terms of a text through a term source.
std::vector<std::string> terms_of(tokenizer_o* tk, const char* text, int bigrams, int part = 0) {
  doc_info_state* s = new_doc_info_state(tk);
  (part ? s->title : s->text) = text;
  s->part = part;
  s->bigrams = bigrams;
  s->document = 7;
  term_source_own source(new_term_source(s));
  std::vector<std::string> out;
  token_record r;
  for (token_record* t = first_term_source(source.get(), &r); t;
       t = next_term_source(source.get(), &r)) {
    EXPECT_EQ(t->doc_index, 7);
    EXPECT_EQ(t->xybt, t->text.rfind("xybt", 0) == 0 ? 1 : 0);
    out.push_back(t->text);
  }
  EXPECT_EQ(index_document_term_source(source.get()), 14u + static_cast<uint32_t>(part));
  return out;
}

TEST(TermSource, TokensThenBigramTerms) {
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  incref_tokenizer_o(tk);
  struct source_case {
    const char* text;
    std::vector<std::string> bigrams;  // pairs
  };
  const std::vector<source_case> cases = {
      {"alpha", {}},
      {"New York city", {"New York", "York city"}},
      {"xybt one two three", {"one two", "two three"}},
      {"one xybtx two", {"one two"}},
      // The bigram words take no hyphen: a field term's pieces after its
      // "xybt" are words.
      {"xybt-k-x1 one", {"k x1", "x1 one"}},
      {"", {}},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> plain = terms_of(tk, c.text, 0);
    std::vector<std::string> want = plain;
    for (const std::string& p : c.bigrams) want.push_back(code_term(p));
    EXPECT_EQ(terms_of(tk, c.text, 1), want);
    std::vector<uint32_t> codes;
    collect_bigram_codes(&codes, c.text);
    EXPECT_EQ(codes.size(), c.bigrams.size());
  }
  // With the part flag the title is read.
  EXPECT_EQ(terms_of(tk, "red blue", 1, 1),
            (std::vector<std::string>{"red", "blue", code_term("red blue")}));
  free_tokenizer_o(tk, 0);
}

TEST(TermSource, DocumentInfoState) {
  doc_info_state* s = new_doc_info_state(nullptr);
  const std::string long_value(200, 'v');
  const char* names[] = {"PDATE", "TITLE", "SOURCE", "NOTE"};
  const char* values[] = {"20240102abc", "The title", "wire", long_value.c_str()};
  set_info_doc_info_state(s, 4, names, values);
  EXPECT_EQ(s->date, 20240102u);
  EXPECT_EQ(s->title, "The title");
  EXPECT_EQ(s->info, "\nTITLE:The title\nSOURCE:wire\nNOTE:" + long_value.substr(0, 170));
  EXPECT_EQ(append_text_doc_info_state(s, "one"), 4u);
  EXPECT_EQ(append_text_doc_info_state(s, "two"), 8u);
  EXPECT_EQ(s->text, "one\ntwo\n");
  clear_text_doc_info_state(s);
  EXPECT_TRUE(s->text.empty());
  term_source_own source(new_term_source(s));
  token_record r;
  EXPECT_EQ(first_term_source(source.get(), &r), nullptr);  // no tokenizer
  EXPECT_EQ(date_term_source(source.get()), 20240102u);
}

// Cataloged with bigrams, each "__c" term's documents are those where the
// two words stand one after the other (case aside), and a phrase query
// finds them.
TEST(TermSource, CatalogedBigramsAgainstAScan) {
  search_fixture& f = *new search_fixture;  // a fresh index of the same texts
  std::vector<std::string> paths;
  for (size_t d = 0; d < f.texts.size(); ++d) paths.push_back(f.dir / ("b" + std::to_string(d)));
  for (size_t d = 0; d < f.texts.size(); ++d) std::ofstream(paths[d]) << f.texts[d];
  doc_source* source = new_file_list_doc_source(paths, f.tk);
  source->bigrams = 1;
  mv_index_own x(catalog_source(source, nullptr, 0));
  free_doc_source(source, 0);
  ASSERT_TRUE(x);
  // Words as runs of ASCII letters and digits, lower-cased.
  auto words_of = [](const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!w.empty()) {
        out.push_back(w);
        w.clear();
      }
    }
    return out;
  };
  size_t checked = 0;
  for (const char* pair : {"new york", "york city", "alpha beta", "beta alpha", "city marathon"}) {
    std::vector<uint32_t> want;
    for (uint32_t d = 0; d < f.texts.size(); ++d) {
      const std::vector<std::string> w = words_of(f.texts[d]);
      for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] + " " + w[i + 1] == pair) {
          want.push_back(d);
          break;
        }
    }
    const uint32_t term = find_alph_o(x->alphabet, code_term(pair).c_str());
    std::vector<uint32_t> got;
    if (term != MV_NONE) term_postings(&got, x.get(), term, 0);
    EXPECT_EQ(got, want) << pair;
    checked += want.empty() ? 0 : 1;
  }
  EXPECT_GE(checked, 3u);
  // The phrase reader turns a quoted phrase into the bigram terms.
  std::vector<std::string> texts;
  std::vector<uint32_t> ids;
  uint32_t min_match = 0;
  ranked_request rr;
  index_query_own q(new_index_query());
  parse_query_text(&texts, &ids, "'new york city'", x->alphabet, x.get(), 1, 1, &min_match, nullptr,
                   &rr, q.get());
  EXPECT_NE(std::find(texts.begin(), texts.end(), code_term("new york")), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), code_term("york city")), texts.end());
  x.reset();
  delete &f;
}

}  // namespace
