// Index building over PDF, RTF and Word documents (-ext pdf, rtf, doc): each
// file becomes text before it is indexed; every file that does not convert
// (a truncated PDF, a file that claims to be RTF, an empty file, a folder, a
// missing path, a Word file this reader cannot read, a converter that hangs)
// raises a warning naming it and is passed over, and nothing else is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mvfilter/document_convert.h"
#include "mvfilter/tests/word_file.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/source_builder_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_sources.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"
#include "testing/source_dir.h"

namespace {

constexpr const char* kDocumentsExt = "pdf pdf rtf rtf doc doc html html txt txt";

std::string documents_example(const std::string& name) {
  return vizev_testing::source_dir() + "/examples/documents/" + name;
}

// Builds an index of the listed paths (list source) and gives the urls of
// the documents it holds; passed_over receives the count the build passed
// over.
std::vector<std::string> documents_build(const mvix_test::scratch& dir,
                                         const std::vector<std::string>& paths,
                                         int64_t* passed_over) {
  std::string list;
  for (const std::string& p : paths) list += p + "\n";
  const std::string list_file = dir.write("list", list);
  vix_builder* b = mvix_test::source_test_builder(dir, "ix", "std:body:body\n",
                                                  {{"-ccd", "0"}, {"-ext", kDocumentsExt}});
  std::vector<std::string> urls;
  if (b == nullptr) {
    ADD_FAILURE() << "no builder";
    return urls;
  }
  vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(b),
                                            b->plugin_of_ext);
  EXPECT_NE(s, nullptr);
  const int64_t n = s != nullptr ? build_typed_from_source_vix(b, s, passed_over) : -1;
  if (s != nullptr) free_source_vix(s);
  vix* h = n >= 0 ? finish_vix_builder(b) : nullptr;
  if (h != nullptr) {
    for (uint32_t d = 0; d < h->docs->nb_docs; ++d) urls.push_back(get_url_vix_docs(h->docs, d));
    // Every indexed word comes from the documents' text, none from syntax.
    for (const char* syntax : {"obj", "endobj", "pard", "fonttbl", "flatedecode"}) {
      std::string w = syntax;
      EXPECT_EQ(lookup_vix_alph(h->dict, w.data(), 0, 1, 0, nullptr), MV_NONE) << syntax;
    }
    free_vix(h, 0);
  }
  free_vix_builder(b, 0);
  return urls;
}

// The warnings that name `path`.
size_t documents_warnings_naming(const vizev_testing::recording_handler& rec,
                                 const std::string& path) {
  size_t n = 0;
  for (const auto& c : rec.raised())
    if (c.code == MV_WARNING && c.message.find(path + " ") != std::string::npos) ++n;
  return n;
}

TEST(VixDocuments, MixedFolderAndBadInput) {
  if (resolve_pdf_converter("pdftotext").empty())
    GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh)";
  set_pdf_converter_setting(nullptr);
  set_pdf_converter_timeout_ms(0);
  mvix_test::scratch dir;
  const std::string pdf = mvix_test::read_all(documents_example("harbour.pdf"));
  const std::string good[] = {documents_example("harbour.pdf"), documents_example("orchard.rtf"),
                              documents_example("lighthouse.doc"), documents_example("market.html"),
                              documents_example("notes.txt")};
  std::filesystem::create_directory(dir.path("folder.rtf"));
  const std::string bad[] = {
      dir.write("half.pdf", pdf.substr(0, pdf.size() / 2)),
      dir.write("claims.rtf", "plain words, not rtf"),
      dir.write("zero.doc", ""),
      dir.path("folder.rtf"),
      dir.path("missing.pdf"),
      documents_example("ferry.doc"),
      dir.path("missing.txt"),
  };
  std::vector<std::string> paths;
  for (size_t i = 0; i < std::max(std::size(good), std::size(bad)); ++i) {
    if (i < std::size(bad)) paths.push_back(bad[i]);
    if (i < std::size(good)) paths.push_back(good[i]);
  }
  vizev_testing::recording_handler rec;
  int64_t passed_over = -1;
  const std::vector<std::string> urls = documents_build(dir, paths, &passed_over);
  EXPECT_EQ(urls, std::vector<std::string>(std::begin(good), std::end(good)));
  EXPECT_EQ(passed_over, static_cast<int64_t>(std::size(bad)));
  for (const std::string& b : bad) EXPECT_EQ(documents_warnings_naming(rec, b), 1u) << b;
  for (const std::string& g : good) EXPECT_EQ(documents_warnings_naming(rec, g), 0u) << g;
}

// The words of RTF and Word documents are indexed in UTF-8, as those of
// HTML and plain text are: an accented letter (\'e9, \u246?) is its
// UTF-8 character, never a code page 1252 byte that no search in UTF-8 finds.
TEST(VixDocuments, AccentedWordsOfRtfAndWordAreUtf8) {
  mvix_test::scratch dir;
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}}\\f0 Caf\\'e9 \\u246?ffnen "
      "na\\'efve\\par}";
  const std::string paths[] = {dir.write("accents.rtf", rtf), dir.write("accents.doc", rtf),
                               dir.write("word97.doc", word_file(9, 193))};
  for (const std::string& path : paths) {
    vizev_testing::recording_handler rec;
    const std::string list_file = dir.write("list", path + "\n");
    vix_builder* b = mvix_test::source_test_builder(dir, "ix", "std:body:body\n",
                                                    {{"-ccd", "0"}, {"-ext", kDocumentsExt}});
    ASSERT_NE(b, nullptr);
    vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(b),
                                              b->plugin_of_ext);
    ASSERT_NE(s, nullptr);
    int64_t passed_over = -1;
    EXPECT_EQ(build_typed_from_source_vix(b, s, &passed_over), 1) << path;
    free_source_vix(s);
    vix* h = finish_vix_builder(b);
    ASSERT_NE(h, nullptr) << path;
    // The Word file's footnote is the code page 1252 byte E9 and "note".
    const bool word = path.find("word97") != std::string::npos;
    const std::vector<std::string> words =
        word ? std::vector<std::string>{"\xc3\xa9note"}
             : std::vector<std::string>{"caf\xc3\xa9", "\u00f6ffnen", "na\xc3\xafve"};
    for (std::string w : words)
      EXPECT_NE(lookup_vix_alph(h->dict, w.data(), 0, 1, 0, nullptr), MV_NONE) << path << " " << w;
    for (std::string w : {"caf\xe9", "na\xefve", "\xe9note"})
      EXPECT_EQ(lookup_vix_alph(h->dict, w.data(), 0, 1, 0, nullptr), MV_NONE) << path;
    free_vix(h, 0);
    free_vix_builder(b, 0);
    EXPECT_EQ(documents_warnings_naming(rec, path), 0u);
  }
}

// An XML document whose declaration names another encoding than UTF-8, or
// that is in UTF-16 with a byte order mark, is indexed with its words in
// UTF-8 ("naïve", "НАЗВАНИЕ", "слово"); one whose encoding is not known is
// passed over with a warning naming it.
TEST(VixDocuments, XmlInItsDeclaredEncodingIsIndexedInUtf8) {
  mvix_test::scratch dir;
  const std::string paths[] = {
      dir.write("latin1.xml",
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><doc><para>na\xEFve</para></doc>"),
      dir.write("cp1251.xml",
                "<?xml version=\"1.0\" encoding=\"windows-1251\"?><doc><para>"
                "\xCD\xC0\xC7\xC2\xC0\xCD\xC8\xC5</para></doc>"),
      dir.write("unknown.xml",
                "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><doc><para>z</para></doc>"),
      dir.write("utf16.xml", [] {
        std::string b = "\xFF\xFE";
        for (char16_t u : std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc><para>"
                                         u"\u0441\u043B\u043E\u0432\u043E</para></doc>"))
          b += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        return b;
      }())};
  vizev_testing::recording_handler rec;
  const std::string list_file =
      dir.write("list", paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n" + paths[3] + "\n");
  vix_builder* b = mvix_test::source_test_builder(dir, "ix", "std:body:para\n",
                                                  {{"-ccd", "0"}, {"-ext", "xml xml"}});
  ASSERT_NE(b, nullptr);
  vix_source* s = new_typed_list_source_vix(list_file.c_str(), get_coll_context_vix_builder(b),
                                            b->plugin_of_ext);
  ASSERT_NE(s, nullptr);
  int64_t passed_over = -1;
  EXPECT_EQ(build_typed_from_source_vix(b, s, &passed_over), 3);
  EXPECT_EQ(passed_over, 1);
  free_source_vix(s);
  vix* h = finish_vix_builder(b);
  ASSERT_NE(h, nullptr);
  for (std::string w :
       {"na\xC3\xAFve", "\xD0\xBD\xD0\xB0\xD0\xB7\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5",
        "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE"})
    EXPECT_NE(lookup_vix_alph(h->dict, w.data(), 0, 1, 0, nullptr), MV_NONE) << w;
  std::string latin1 = "na\xEFve";
  EXPECT_EQ(lookup_vix_alph(h->dict, latin1.data(), 0, 1, 0, nullptr), MV_NONE);
  free_vix(h, 0);
  free_vix_builder(b, 0);
  EXPECT_EQ(documents_warnings_naming(rec, paths[0]), 0u);
  EXPECT_EQ(documents_warnings_naming(rec, paths[1]), 0u);
  EXPECT_EQ(documents_warnings_naming(rec, paths[2]), 1u);
  EXPECT_EQ(documents_warnings_naming(rec, paths[3]), 0u);
}

// A converter that hangs is stopped at the time limit and its document is
// passed over with a warning; the documents around it are indexed, and a
// flatsite document of type rtf is converted from its text.
TEST(VixDocuments, HangingConverterAndFlatsiteText) {
  mvix_test::scratch dir;
  const std::string script = dir.write("hang.sh", "#!/bin/sh\nexec sleep 20\n");
  chmod(script.c_str(), 0700);
  set_pdf_converter_setting(script.c_str());
  set_pdf_converter_timeout_ms(300);
  vizev_testing::recording_handler rec;
  int64_t passed_over = -1;
  const std::string pdf = documents_example("harbour.pdf");
  const std::vector<std::string> urls = documents_build(
      dir, {documents_example("orchard.rtf"), pdf, documents_example("notes.txt")}, &passed_over);
  set_pdf_converter_setting(nullptr);
  set_pdf_converter_timeout_ms(0);
  EXPECT_EQ(urls, (std::vector<std::string>{documents_example("orchard.rtf"),
                                            documents_example("notes.txt")}));
  EXPECT_EQ(passed_over, 1);
  ASSERT_EQ(documents_warnings_naming(rec, pdf), 1u);
  bool timed_out = false;
  for (const auto& c : rec.raised())
    timed_out |= c.message.find("did not finish within 300 ms") != std::string::npos;
  EXPECT_TRUE(timed_out);

  const std::string site =
      dir.write("site",
                "<DOC>\n<URL>r1</URL>\n<TYPE>rtf</TYPE>\n{\\rtf1 flatsite words\\par}\n</DOC>\n"
                "<DOC>\n<URL>r2</URL>\n<TYPE>rtf</TYPE>\nnot rtf\n</DOC>\n");
  vix_builder* b = mvix_test::source_test_builder(dir, "site", "std:body:body\n",
                                                  {{"-ccd", "0"}, {"-ext", kDocumentsExt}});
  ASSERT_NE(b, nullptr);
  vix_source* s = new_flatsite_source_vix(site.c_str(), vix_flatsite_markers{});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(build_typed_from_source_vix(b, s, &passed_over), 1);
  EXPECT_EQ(passed_over, 1);
  free_source_vix(s);
  vix* h = finish_vix_builder(b);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(get_url_vix_docs(h->docs, 0)), "r1");
  std::string w = "flatsite";
  EXPECT_NE(lookup_vix_alph(h->dict, w.data(), 0, 1, 0, nullptr), MV_NONE);
  free_vix(h, 0);
  free_vix_builder(b, 0);
  EXPECT_EQ(documents_warnings_naming(rec, "r2"), 1u);
}

// The commands of doc/documents.md that build an index of the example
// folder, run as the page's test runs them (from a folder holding `build`
// and `examples`), index six documents and pass over ferry.doc, naming it.
TEST(VixDocuments, DocumentsPageIndexesTheExampleFolder) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  const std::filesystem::path build =
      std::filesystem::path(VIX_TOOL_PATH).parent_path().parent_path().parent_path();
  if (resolve_pdf_converter("pdftotext").empty() ||
      !std::filesystem::exists(build / "resources" / "en.utf8.stkzo"))
    GTEST_SKIP() << "pdftotext (scripts/setup.sh) or the English tokenizers are missing";
  const std::string page = mvix_test::read_all(vizev_testing::source_dir() + "/doc/documents.md");
  const size_t at = page.find("\nbuild/tools/vix_tool/_vix -build");
  ASSERT_NE(at, std::string::npos);
  const size_t begin = page.rfind("```sh\n", at), end = page.find("```", at);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string block = page.substr(begin + 6, end - begin - 6);
  mvix_test::scratch dir;
  std::filesystem::create_directory_symlink(vizev_testing::source_dir() + "/examples",
                                            dir.path("examples"));
  std::filesystem::create_directory_symlink(build, dir.path("build"));
  const std::string script =
      "cd '" + dir.path("") + "' && export VIZEV_PDF_CONVERTER=pdftotext\n" + block;
  const mvix_test::program_run r = mvix_test::run_program({"/bin/bash", "-e", "-c", script});
  EXPECT_EQ(r.status, 0) << block << r.err;
  EXPECT_NE(r.out.find("holds 6 documents; 1 were passed over.\n"
                       "examples/documents/harbour.pdf\nexamples/documents/lighthouse.doc\n"
                       "examples/documents/market.html\nexamples/documents/notes.txt\n"
                       "examples/documents/orchard.rtf\nexamples/documents/tides.xml\n"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.err.find("WARNING: The document examples/documents/ferry.doc "), std::string::npos)
      << r.err;
#endif
}

}  // namespace
