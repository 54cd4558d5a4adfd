// Cataloging real documents (pages of the Debian reference and fortune
// cookies, read from their installed packages) through a collection
// configuration, checked against a brute-force inverted list, then saved and
// loaded back.
#include "mvidx/catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_postings.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvltk/xml_filter.h"
#include "mvstd/d_string.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

// The order matters: documents are numbered in this order, so pr01 becomes document 1, whose info
// text is checked by name, and the two fortune files land at indexes 3 and 4.
const char* kReferencePages[] = {"/usr/share/debian-reference/apa.en.html",
                                 "/usr/share/debian-reference/pr01.en.html",
                                 "/usr/share/debian-reference/ch08.en.html"};
const char* kFortunes = "/usr/share/games/fortunes/fortunes";

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, so
// callers check for existence first.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fortune cookies first..first+count-1 of the file, one per paragraph.
std::string cookies(const std::string& file, size_t first, size_t count) {
  std::string out;
  size_t at = 0;
  // i counts cookies from the start of the file, also those before first, which are passed over
  // but still move at. A file that runs out early gives fewer than count cookies.
  for (size_t i = 0; i < first + count && at < file.size(); ++i) {
    size_t end = file.find("\n%\n", at);
    if (end == std::string::npos) end = file.size();
    if (i >= first) out += file.substr(at, end - at) + "\n\n";
    // Steps over the three bytes of the separator. After the last cookie, end is the file size, so
    // at lies beyond it and the loop condition stops the walk.
    at = end + 3;
  }
  return out;
}

// Holds what both readings of the documents share. The destructor body runs before the members are
// destroyed, so the filter and the test's tokenizer reference go first and the temporary folder
// last.
struct catalog_case {
  temp_folder dir;
  std::vector<std::string> files;
  collection_context_own cc;
  xml_filter* filter = nullptr;
  tokenizer_o* tokenizer = nullptr;

  bool setup() {
    // The checks come before anything is made, so an early false leaves null pointers for the
    // destructor and lets the test skip.
    for (const char* p : kReferencePages)
      if (!std::filesystem::exists(p)) return false;
    if (!std::filesystem::exists(kFortunes)) return false;
    for (const char* p : kReferencePages) files.push_back(p);
    const std::string f = slurp(kFortunes);
    files.push_back(dir / "fortunes-a.txt");
    files.push_back(dir / "fortunes-b.txt");
    // Indexes 3 and 4 rely on the three pages having been pushed first. The cookie ranges 0 to 11
    // and 40 to 51 don't overlap, so the two files come from different parts of the collection.
    stream_bytes::write_file(files[3], cookies(f, 0, 12));
    stream_bytes::write_file(files[4], cookies(f, 40, 12));
    stream_bytes::write_file(dir / "collection.cfg", "std:body:title,p,body\ninfo:title\n");
    cc.reset(load_config_collection_context((dir / "collection.cfg").c_str()));
    filter = xml_filter_new();
    set_formats_collection_context({"XML", "TEXT"}, {"html", "txt"}, filter, cc.get());
    tokenizer = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
    if (tokenizer) incref_tokenizer_o(tokenizer);  // the test's own reference
    return cc && tokenizer;
  }
  // Both pointers can still be null when setup returned early. The tokenizer call gives back the
  // reference taken in setup.
  ~catalog_case() {
    if (filter) xml_filter_free(filter);
    if (tokenizer) free_tokenizer_o(tokenizer, 0);
  }
};

// Term texts and word starts of each document, from the field texts the
// reader builds, tokenized independently of the cataloging.
std::vector<std::vector<std::pair<std::string, uint32_t>>> document_tokens(catalog_case& c) {
  // Uses a second source and reader over the same files, so nothing is shared with the cataloging
  // but the tokenizer and the collection context.
  std::vector<std::vector<std::pair<std::string, uint32_t>>> docs;
  doc_source_own s(new_file_list_doc_source(c.files, c.tokenizer));
  doc_reader_own r(new_doc_reader(c.tokenizer));
  set_context_doc_source(s.get(), c.cc.get(), r.get());
  token* t = new_token_tokenizer_o(c.tokenizer);
  // Any status but 1 ends the walk, so a failed read shows up as too few documents, which the
  // caller's size check catches.
  for (int st = first_document(s.get()); st == 1; st = next_document(s.get())) {
    docs.emplace_back();
    const char* text = s->text.c_str();
    for (int ok = first_token_tokenizer_o(c.tokenizer, t, text); ok;
         ok = next_token_tokenizer_o(c.tokenizer, t, text))
      docs.back().emplace_back(get_text_token(t), t->word_start);
  }
  // The token goes back through the tokenizer that made it, while the case still holds its
  // reference.
  free_token_tokenizer_o(c.tokenizer, t, 0);
  return docs;
}

TEST(Catalog, RealDocumentsGiveFullPostingsAndLoadBack) {
  catalog_case c;
  if (!c.setup()) GTEST_SKIP() << "debian-reference-en or fortunes is not installed";
  doc_source_own s(new_file_list_doc_source(c.files, c.tokenizer));
  doc_reader_own r(new_doc_reader(c.tokenizer));
  set_context_doc_source(s.get(), c.cc.get(), r.get());
  mv_index_own x(catalog_source(s.get(), nullptr, 0));
  ASSERT_TRUE(x);
  ASSERT_EQ(nb_docs_mv_index(x.get()), 5u);

  // Brute force: per term text, its (document, count, first word start).
  const auto docs = document_tokens(c);
  ASSERT_EQ(docs.size(), 5u);
  // Documents are visited in rising order, so comparing with the last posting is enough to see a
  // new document. A word twice in document 0 and once in document 2 gives {0, count 2} and {2,
  // count 1}; third keeps the word start of the first occurrence, since only the push sets it.
  std::map<std::string, std::vector<posting>> by_text;
  for (uint32_t d = 0; d < docs.size(); ++d) {
    EXPECT_EQ(x->docs->doc_tokens[d], docs[d].size());
    for (const auto& [text, ws] : docs[d]) {
      auto& list = by_text[text];
      if (list.empty() || list.back().doc != d) list.push_back({d, 0, ws, 0});
      ++list.back().count;
    }
  }
  alph_o* a = x->alphabet;
  const uint32_t T = a->size(a);
  // Term ids run without gaps from 0 to T - 1, and each id has stored postings.
  EXPECT_EQ(x->max_term, T - 1);
  EXPECT_EQ(x->stored_count, T);
  ASSERT_EQ(x->ft.size(), T);
  // Three numbers per posting, which is the stride the reads of got rely on below.
  EXPECT_EQ(x->td_values, 3u);
  uint32_t terms_seen = 0;
  std::vector<uint32_t> got;
  for (const auto& [text, list] : by_text) {
    const uint32_t id = find_alph_o(a, text.c_str());
    ASSERT_NE(id, MV_NONE) << text;
    ++terms_seen;
    ASSERT_EQ(read_postings(&got, id, x.get()), list.size()) << text;
    EXPECT_EQ(x->lastdoc[id], list.back().doc);
    for (size_t k = 0; k < list.size(); ++k) {
      EXPECT_EQ(got[3 * k], list[k].doc) << text;
      EXPECT_EQ(got[3 * k + 1], list[k].count) << text;
      // The third value is the posting's first occurrence.
      ASSERT_LT(got[3 * k + 2], x->occurrences.size());
      // The index stores a position in occurrences, while the brute-force list holds the word
      // start itself, so the comparison goes through one more lookup.
      EXPECT_EQ(x->occurrences[got[3 * k + 2]], list[k].third) << text;
    }
  }
  // Guards against passing on almost no text, since the loop above would succeed with an empty
  // map.
  EXPECT_GE(terms_seen, 500u);
  // Norms: sqrt of the sum of (tf * ln((N + 1) / df))^2.
  for (uint32_t d = 0; d < 5; ++d) {
    std::map<std::string, uint32_t> tf;
    for (const auto& tok : docs[d]) ++tf[tok.first];
    double sum = 0;
    for (const auto& [text, n] : tf) {
      // With five documents N + 1 is 6, so a term found in all five still weighs ln(6/5), about
      // 0.18, instead of 0. A term seen twice in one document only adds 2 x ln 6, about 3.58,
      // before squaring.
      const double w = n * std::log(6.0 / static_cast<double>(by_text[text].size()));
      sum += w * w;
    }
    EXPECT_NEAR(x->docs->norms[d], std::sqrt(sum), 1e-3 * (1 + std::sqrt(sum)));
  }
  // The info text names the file and the title.
  std::string info;
  get_doc_string(&info, x.get(), 1);
  // rfind from position 0 tests for a prefix only, so the title's own text stays open.
  EXPECT_EQ(info.rfind("url=/usr/share/debian-reference/pr01.en.html\ntitle=", 0), 0u) << info;

  // Saved and loaded, in both string forms.
  for (int coded = 0; coded < 2; ++coded) {
    // Compression changes x in place, so the plain form must be saved in the first pass; the
    // second pass then covers the coded form.
    if (coded) {
      ASSERT_EQ(compress_doc_strings_idocs(x->docs), 1);
    }
    const std::string prefix = c.dir / ("ix" + std::to_string(coded));
    ASSERT_EQ(save_index(prefix.c_str(), x.get()), 1);
    mv_index_own y(load_mv_index(prefix.c_str()));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->ft, x->ft);
    EXPECT_EQ(y->tdpos, x->tdpos);
    EXPECT_EQ(y->lastdoc, x->lastdoc);
    EXPECT_EQ(y->td_memory, x->td_memory);
    EXPECT_EQ(y->occurrences, x->occurrences);
    EXPECT_EQ(y->max_term, x->max_term);
    EXPECT_TRUE(equal_idocs(y->docs, x->docs));
    ASSERT_NE(y->index_tokenizer, nullptr);
    EXPECT_EQ(y->index_tokenizer->kind, x->index_tokenizer->kind);
    ASSERT_NE(y->alphabet, nullptr);
    EXPECT_EQ(y->alphabet->size(y->alphabet), T);
    // Postings are found by term id, so the loaded alphabet has to give each word the id it had
    // before saving.
    for (const auto& [text, list] : by_text)
      ASSERT_EQ(find_alph_o(y->alphabet, text.c_str()), find_alph_o(a, text.c_str()));
    std::string again;
    get_doc_string(&again, y.get(), 1);
    // Read again from x because the second pass has coded its strings; both forms must give the
    // same text.
    get_doc_string(&info, x.get(), 1);
    EXPECT_EQ(again, info);
  }
}

TEST(Catalog, EmptySourcesAndUnreadableDocuments) {
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  incref_tokenizer_o(tk);  // the test's own reference
  {
    // An empty list is no failure: the result is an index with no documents and no norms, not
    // null.
    doc_source_own s(new_file_list_doc_source({}, tk));
    EXPECT_EQ(get_tokenizer(s.get()), tk);
    mv_index_own x(catalog_source(s.get(), nullptr, 0));
    ASSERT_TRUE(x);
    EXPECT_EQ(nb_docs_mv_index(x.get()), 0u);
    EXPECT_EQ(x->docs->has_norms, 0u);
  }
  temp_folder dir;
  stream_bytes::write_file(dir / "a.txt", "");
  stream_bytes::write_file(dir / "b.txt", "one two two");
  {
    // A document without tokens: count 0, norm 0.
    doc_source_own s(new_file_list_doc_source({dir / "a.txt", dir / "b.txt"}, tk));
    mv_index_own x(catalog_source(s.get(), nullptr, 0));
    ASSERT_TRUE(x);
    // Repeated words count each time, so "one two two" has 3 tokens.
    EXPECT_EQ(x->docs->doc_tokens, (std::vector<uint32_t>{0, 3}));
    // An exact comparison works here, as a sum over no terms is 0.
    EXPECT_EQ(x->docs->norms[0], 0.0f);
  }
  {
    // A file that disappears between the check and the read fails the run.
    FILE* names = stream_bytes::stream_of(dir / "b.txt" + "\n" + dir / "gone.txt" + "\n");
    doc_source_own s(new_name_file_doc_source(names, tk));
    // Closing the stream before cataloging means the source must have taken the names while it was
    // being made.
    fclose(names);
    vizev_testing::recording_handler rec;
    // One unreadable document makes the whole result null, even though b.txt before it can be
    // read.
    EXPECT_FALSE(catalog_source(s.get(), nullptr, 0));
    EXPECT_TRUE(rec.saw(0, "can't open " + dir / "gone.txt" + "\n"));
  }
  // The last reference goes only after the blocks above have destroyed their sources and indexes.
  free_tokenizer_o(tk, 0);
}

}  // namespace
