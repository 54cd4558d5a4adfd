// Documents as real programs write them (pandoc, AbiWord, LibreOffice) and
// bad input, converted by convert_document_file: the text against the
// source each file was made from, the reason of every refusal, and the
// outside PDF converter against pdftotext run directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvfilter/document_convert.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"
#include "testing/source_dir.h"
#include "testing/temp_dir.h"

namespace {

std::string docfiles_read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string docfiles_write(const vizev_testing::temp_dir& dir, const std::string& name,
                           const std::string& bytes) {
  const std::string path = dir.path(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The lower-cased words (runs of ASCII letters and bytes above 0x7F) of a
// text, in order.
std::vector<std::string> docfiles_words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalpha(c) || c >= 0x80) {
      w.push_back(static_cast<char>(std::tolower(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// Converts path with the choices of c; the text, or "" on failure.
struct docfiles_converter {
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  d_string* work = new_d_string(0);
  ~docfiles_converter() {
    free_xml_reader(reader, 0);
    free_xml_builder(builder, 0);
    free_d_string(work);
  }
  int run(const std::string& path, document_conversion& c, std::string* text) {
    d_string* out = new_d_string(0);
    reset_xml_reader(reader);
    reset_xml_builder(builder);
    const int rc =
        convert_document_file(out, path.c_str(), reader, builder, nullptr, nullptr, c, work);
    text->assign(out->buf, out->length);
    free_d_string(out);
    return rc;
  }
};

std::string docfiles_data(const std::string& name) {
  return vizev_testing::source_dir() + "/vizev/src/mvfilter/tests/data/" + name;
}
std::string docfiles_example(const std::string& name) {
  return vizev_testing::source_dir() + "/examples/documents/" + name;
}

// The words of a Markdown source: its text without the heading marks.
std::vector<std::string> docfiles_source_words(const std::string& path) {
  return docfiles_words(docfiles_read(path));
}

// RTF written by pandoc, AbiWord and LibreOffice, and a Word file that
// AbiWord writes (its bytes are RTF), give exactly the words of their
// source, none of the RTF syntax, and "Café" as UTF-8 when asked for.
TEST(DocumentFiles, RtfAndWordAsRealProgramsWriteThem) {
  struct row {
    std::string file, source;
  } rows[] = {
      {docfiles_data("harbour-pandoc.rtf"), docfiles_data("harbour.md")},
      {docfiles_data("harbour-abiword.rtf"), docfiles_data("harbour.md")},
      {docfiles_data("harbour-libreoffice.rtf"), docfiles_data("harbour.md")},
      {docfiles_example("orchard.rtf"), docfiles_example("sources/orchard.md")},
      {docfiles_example("lighthouse.doc"), docfiles_example("sources/lighthouse.md")},
  };
  docfiles_converter conv;
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    document_conversion c;
    c.utf8 = 1;
    std::string text;
    ASSERT_EQ(conv.run(r.file, c, &text), 1) << c.reason;
    EXPECT_EQ(docfiles_words(text), docfiles_source_words(r.source)) << text;
    if (r.source.find("harbour") != std::string::npos) {
      EXPECT_NE(text.find("Caf\xC3\xA9"), std::string::npos) << text;
    }
  }
}

// Every refusal says why, after the file's name, and leaves the output
// alone; a file that claims a kind by its name is judged by its bytes.
TEST(DocumentFiles, RefusalsNameTheReason) {
  vizev_testing::temp_dir dir;
  const std::string pdf = docfiles_read(docfiles_example("harbour.pdf"));
  ASSERT_GT(pdf.size(), 1000u);
  struct row {
    std::string path;
    std::string reason;  // a part of c.reason
  } rows[] = {
      {docfiles_write(dir, "half.pdf", pdf.substr(0, pdf.size() / 2)), "truncated PDF file"},
      {docfiles_write(dir, "text.pdf", "just words"), "not a PDF file"},
      {docfiles_write(dir, "claims.rtf", "hello, not rtf at all"), "not an RTF file"},
      {docfiles_write(dir, "broken.rtf", "{\\rtf1 open {group"), "does not read"},
      {docfiles_write(dir, "zero.rtf", ""), "is empty"},
      {docfiles_write(dir, "zero.pdf", ""), "is empty"},
      {docfiles_write(dir, "plain.doc", "plain words in a .doc"), "not a Word file"},
      {dir.dir(), "is a directory"},
      {dir.path("missing.pdf"), "cannot be opened"},
      {docfiles_example("ferry.doc"), "does not begin at the first sector"},
      {docfiles_data("words.doc"), "does not begin at the first sector"},
  };
  ASSERT_EQ(symlink(dir.path("nowhere.rtf").c_str(), dir.path("dangling.rtf").c_str()), 0);
  docfiles_converter conv;
  auto check = [&](const std::string& path, const std::string& reason) {
    SCOPED_TRACE(path);
    document_conversion c;
    std::string text;
    EXPECT_EQ(conv.run(path, c, &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_NE(c.reason.find(reason), std::string::npos) << c.reason;
  };
  for (const row& r : rows) check(r.path, r.reason);
  check(dir.path("dangling.rtf"), "cannot be opened");
  // A zip archive holding word/document.xml is a .docx, which is not read.
  std::string docx = "PK\3\4";
  docx += std::string(40, '\0') + "word/document.xml" + std::string(40, '\0');
  check(docfiles_write(dir, "new.docx", docx), ".docx");
  EXPECT_STREQ(document_signature_kind(docx.data(), docx.size()), "docx");
  EXPECT_STREQ(document_signature_kind(pdf.data(), pdf.size()), "pdf");
  EXPECT_STREQ(document_signature_kind("{\\rtf1 x}", 9), "rtf");
  EXPECT_EQ(document_signature_kind("<html>", 6), nullptr);
  EXPECT_EQ(document_signature_kind("PK\3\4 other zip", 15), nullptr);
}

// The outside converter gives what pdftotext gives when run directly (the
// words of the file's source); the built-in reader opens the same file; a
// converter that hangs, fails or
// writes too much is refused with its reason.
TEST(DocumentFiles, PdfThroughTheOutsideConverterAndTheBuiltInReader) {
  const std::string pdftotext = resolve_pdf_converter("pdftotext");
  if (pdftotext.empty()) GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh)";
  const std::string path = docfiles_example("harbour.pdf");
  vizev_testing::temp_dir dir;
  const std::string direct = dir.path("direct.txt");
  const std::string command = "'" + pdftotext + "' -enc UTF-8 -q '" + path + "' '" + direct + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  docfiles_converter conv;
  document_conversion outside;
  outside.converter = pdftotext.c_str();
  outside.utf8 = 1;
  std::string text;
  ASSERT_EQ(conv.run(path, outside, &text), 1) << outside.reason;
  EXPECT_EQ(text, docfiles_read(direct));
  const std::vector<std::string> want =
      docfiles_source_words(docfiles_example("sources/harbour.md"));
  EXPECT_EQ(docfiles_words(text), want);

  // The built-in reader opens the file too (its fonts carry no standard
  // encoding, so its words are not compared here).
  document_conversion builtin;
  std::string own;
  EXPECT_EQ(conv.run(path, builtin, &own), 1) << builtin.reason;

  struct bad {
    const char* script;
    int32_t timeout_ms;
    uint64_t limit;
    const char* reason;
  } rows[] = {
      {"exec sleep 20", 200, 1u << 20, "did not finish within 200 ms"},
      {"echo partial; exit 3", 5000, 1u << 20, "failed with status 3"},
      {"yes words | head -c 100000", 5000, 1000, "wrote more than 1000 bytes"},
      {"kill -9 $$", 5000, 1u << 20, "ended on signal 9"},
  };
  for (const bad& b : rows) {
    SCOPED_TRACE(b.script);
    const std::string script =
        docfiles_write(dir, "conv.sh", std::string("#!/bin/sh\n") + b.script + "\n");
    chmod(script.c_str(), 0700);
    document_conversion c;
    c.converter = script.c_str();
    c.timeout_ms = b.timeout_ms;
    c.output_limit = b.limit;
    std::string out;
    EXPECT_EQ(conv.run(path, c, &out), 0);
    EXPECT_NE(c.reason.find(b.reason), std::string::npos) << c.reason;
  }
}

// The setting names a program: along PATH, relative to the current folder,
// or none (empty, not found, not executable).
TEST(DocumentFiles, ConverterSetting) {
  vizev_testing::temp_dir dir;
  const std::string script = docfiles_write(dir, "conv.sh", "#!/bin/sh\n");
  chmod(script.c_str(), 0700);
  const std::string plain = docfiles_write(dir, "plain.sh", "#!/bin/sh\n");
  chmod(plain.c_str(), 0600);
  EXPECT_EQ(resolve_pdf_converter(""), "");
  EXPECT_EQ(resolve_pdf_converter("no-such-converter-program"), "");
  EXPECT_EQ(resolve_pdf_converter(script), script);
  EXPECT_EQ(resolve_pdf_converter(plain), "");
  EXPECT_EQ(resolve_pdf_converter(dir.dir()), "");  // a folder
  EXPECT_EQ(resolve_pdf_converter("sh").substr(0, 1), "/");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.dir().c_str()), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(resolve_pdf_converter("./conv.sh"), std::string(here) + "/./conv.sh");
  EXPECT_EQ(resolve_pdf_converter("conv.sh"), "");  // a bare name is looked for along PATH only
  ASSERT_EQ(chdir(cwd), 0);

  set_pdf_converter_setting("");
  EXPECT_EQ(pdf_converter_setting(), "");
  set_pdf_converter_setting(script.c_str());
  EXPECT_EQ(pdf_converter_setting(), script);
  set_pdf_converter_setting(nullptr);
  const char* env = std::getenv("VIZEV_PDF_CONVERTER");
  EXPECT_EQ(pdf_converter_setting(), env != nullptr ? env : "pdftotext");
  set_pdf_converter_timeout_ms(250);
  EXPECT_EQ(pdf_converter_timeout_ms(), 250);
  set_pdf_converter_timeout_ms(0);
  EXPECT_EQ(pdf_converter_timeout_ms(), document_converter_timeout_ms);
}

}  // namespace
