// NAMEDFILE over documents of every kind: PDF, RTF, Word and XML files are
// converted to text before they are counted; plain text and HTML files
// are counted as they are read; a file that converts to nothing is an
// empty document with a warning naming it, and the step's NOTE counts them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../../vizev/testing/source_dir.h"
#include "mvfilter/document_convert.h"
#include "ts_fixture.h"

namespace {

using tstest::row;

std::string named_example(const std::string& name) {
  return vizev_testing::source_dir() + "/examples/documents/" + name;
}

std::string named_read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct named_documents : tstest::ts_session {
  // The terms of the key table.
  std::set<std::string> terms() {
    std::set<std::string> out;
    for (const row& r : rows("key")) out.insert(r.texts[0]);
    return out;
  }
  int lines_with(const std::string& part) {
    std::string all = s.all_lines();
    int n = 0;
    for (size_t p = all.find(part); p != std::string::npos; p = all.find(part, p + 1)) ++n;
    return n;
  }
};

TEST_F(named_documents, EveryKindBecomesTextAndBadFilesAreNamed) {
  if (resolve_pdf_converter("pdftotext").empty())
    GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh)";
  set_pdf_converter_setting(nullptr);
  const std::string pdf = named_read(named_example("harbour.pdf"));
  const std::string bad[] = {
      dir.write("half.pdf", pdf.substr(0, pdf.size() / 2)),
      dir.write("broken.rtf", "{\\rtf1 never closed {\\b group"),
      dir.write("page.docx",
                "PK\3\4" + std::string(30, '\0') + "word/document.xml" + std::string(30, '\0')),
      dir.write("empty.xml", "<?xml version=\"1.0\"?><r/>"),
      named_example("ferry.doc"),
  };
  std::string csv = "path\n";
  for (const char* f : {"harbour.pdf", "orchard.rtf", "lighthouse.doc", "ferry.doc", "market.html",
                        "tides.xml", "notes.txt"})
    csv += named_example(f) + "\n";
  for (int i = 0; i < 4; ++i) csv += bad[i] + "\n";
  csv += dir.write("zero.txt", "") + "\n";
  import("files", csv);
  ASSERT_EQ(
      run("proc termsift data=work.files out=work.out key=work.key namedfile; var path; run;"), 0)
      << s.all_lines();
  const std::set<std::string> t = terms();
  // Words of each converted document, and none of their syntax.
  for (const char* w : {"seventeen", "orchard", "lighthouse", "spring", "bread", "gulls"})
    EXPECT_EQ(t.count(w), 1u) << w << "\n" << s.all_lines();
  for (const char* w :
       {"obj", "endobj", "flatedecode", "pard", "fonttbl", "xmlns", "station", "ferry", "rtf1"})
    EXPECT_EQ(t.count(w), 0u) << w;
  for (const std::string& b : bad)
    EXPECT_EQ(lines_with("WARNING: The document file " + b + " "), 1) << b << s.all_lines();
  EXPECT_EQ(lines_with("WARNING: The document file " + dir.file("zero.txt") + " is empty."), 1);
  EXPECT_EQ(lines_with("NOTE: 9 document files (PDF, RTF, Word or XML) were converted to text; "
                       "5 converted to nothing and count as empty documents."),
            1)
      << s.all_lines();
}

// Documents in other scripts and encodings give their words: the Cyrillic
// of an RTF file's Unicode escapes (before: "?" fallbacks) and of an XML file
// declared windows-1251 (before: it did not read), and the Latin-1 letters of
// an XML file declared ISO-8859-1 (before: bytes that are not UTF-8).
TEST_F(named_documents, OtherScriptsAndEncodingsGiveTheirWords) {
  const std::string csv =
      "path\n" +
      dir.write("ru.rtf",
                "{\\rtf1\\ansi\\uc1 \\u1053?\\u1040?\\u1047?\\u1042?\\u1040?\\u1053?\\u1048?"
                "\\u1045? caf\\'e9\\par}") +
      "\n" +
      dir.write("ru.xml",
                "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<doc><para>"
                "\xEF\xF0\xE8\xEC\xE5\xF0 \xCD\xC0\xC7\xC2\xC0\xCD\xC8\xC5</para></doc>") +
      "\n" + dir.write("fr.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>na\xEFve</r>") +
      "\n";
  import("files", csv);
  ASSERT_EQ(
      run("proc termsift data=work.files out=work.out key=work.key namedfile; var path; run;"), 0)
      << s.all_lines();
  const std::set<std::string> t = terms();
  const std::string cyrillic = "\xD0\xBD\xD0\xB0\xD0\xB7\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5";
  for (const std::string& w : {cyrillic, std::string("caf\xC3\xA9"),
                               std::string("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"),
                               std::string("na\xC3\xAFve")})
    EXPECT_EQ(t.count(w), 1u) << w << "\n" << s.all_lines();
  EXPECT_EQ(t.count("?"), 0u);
  EXPECT_EQ(lines_with("WARNING"), 0) << s.all_lines();
}

// Plain text and HTML files count exactly as their contents given as the
// document variable do: NAMEDFILE reads them as they are.
TEST_F(named_documents, PlainTextAndHtmlAsTheyAre) {
  const std::string files[] = {named_example("notes.txt"), named_example("market.html"),
                               vizev_testing::source_dir() + "/examples/webpage-about.html"};
  std::string by_name = "path\n", by_text = "text\n";
  for (const std::string& f : files) {
    by_name += f + "\n";
    std::string text = named_read(f);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    by_text += quoted + "\"\n";
  }
  import("files", by_name);
  import("texts", by_text);
  ASSERT_EQ(
      run("proc termsift data=work.files out=work.out1 key=work.key1 namedfile; var path; run;"), 0)
      << s.all_lines();
  ASSERT_EQ(run("proc termsift data=work.texts out=work.out2 key=work.key2; var text; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(lines_with("were converted to text"), 0);
  const std::vector<row> a = rows("key1"), b = rows("key2");
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].texts, b[i].texts) << i;
    EXPECT_EQ(::testing::PrintToString(a[i].numbers), ::testing::PrintToString(b[i].numbers)) << i;
  }
}

// The session option PDF_CONVERTER chooses the converter: a program that
// hangs is stopped at the time limit and its document is empty with a
// warning; an empty value selects the built-in reader.
TEST_F(named_documents, SessionConverterOptionAndHangingConverter) {
  const std::string script = dir.write("hang.sh", "#!/bin/sh\nexec sleep 20\n");
  chmod(script.c_str(), 0700);
  const std::string pdf = named_example("harbour.pdf");
  import("files", "path\n" + pdf + "\n" + named_example("notes.txt") + "\n");
  set_pdf_converter_timeout_ms(300);
  ASSERT_EQ(run("options pdf_converter=\"" + script +
                "\";\nproc termsift data=work.files out=work.out key=work.key namedfile; var "
                "path; run;"),
            0)
      << s.all_lines();
  set_pdf_converter_timeout_ms(0);
  EXPECT_EQ(lines_with("WARNING: The document file " + pdf +
                       " cannot be converted: the PDF converter did not finish within 300 ms"),
            1)
      << s.all_lines();
  EXPECT_EQ(terms().count("gulls"), 1u);
  EXPECT_EQ(terms().count("harbour"), 0u);
  ASSERT_EQ(run("options pdf_converter=\"\";\nproc termsift data=work.files out=work.out "
                "key=work.key namedfile; var path; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(lines_with("1 converted to nothing"), 1) << s.all_lines();
}

}  // namespace
