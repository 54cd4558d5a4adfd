// Document conversion by extension: a table of names and contents, and an
// argument-echoing script as the outside PDF converter.
#include "mvfilter/document_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "mvfilter/tests/pdf_builder.h"
#include "mvfilter/tests/word_file.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"
#include "mvtkzo/pool_set.h"
#include "testing/temp_path.h"

namespace {

std::string write_file(const std::string& name, const std::string& bytes) {
  const std::string path = vizev_testing::temp_path("mvfilter_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string one_page_pdf(const std::string& trailer_extra = "") {
  pdf_builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.stream(4, "", "BT /F1 10 Tf 72 700 Td (pdf words) Tj ET");
  b.object(5, "<< /Filter /Standard /P -4 >>");
  return b.finish("/Root 1 0 R " + trailer_extra);
}

struct converter_env {
  converter_env() {
    blanks[160] = 1;
    pools = new_pool_set();
    reader = new_xml_reader();
    builder = new_xml_builder();
    work = new_d_string(0);
  }
  ~converter_env() {
    free_pool_set(pools, 0);
    free_xml_reader(reader, 0);
    free_xml_builder(builder, 0);
    free_d_string(work);
  }
  int convert(const std::string& path, std::string* text, bool inputs = true,
              const char* converter = nullptr, int utf8 = 0) {
    d_string* out = new_copy_d_string("unchanged");
    reset_xml_reader(reader);
    reset_xml_builder(builder);
    const int rc = convert_document_to_text(out, path.c_str(), inputs ? reader : nullptr,
                                            inputs ? builder : nullptr, inputs ? blanks : nullptr,
                                            inputs ? pools : nullptr, converter, utf8, work);
    *text = std::string(out->buf, out->length);
    free_d_string(out);
    return rc;
  }
  uint8_t blanks[256] = {};
  pool_set* pools;
  xml_reader* reader;
  xml_builder* builder;
  d_string* work;
};

TEST(DocumentConvert, ByExtension) {
  converter_env env;
  const std::string word = word_file(9, 193);
  std::string no_sig = word;
  no_sig.replace(0, 8, "XXXXXXXX");
  struct row {
    const char* name;
    std::string bytes;
    bool inputs;
    int rc;
    std::string text;
  } rows[] = {
      {"a.htm", "<p>Caf&eacute; <b>x</b></p>", true, 1, ""},
      {"a.HTML", "<p>raw</p>", false, 3, "<p>raw</p>"},
      {"a.xml", "<?xml version=\"1.0\"?><r><t>one</t><t>two</t></r>", true, 1, "one\ntwo\n"},
      {"b.xml", "<r><t>unclosed</r>", true, 2, "<r><t>unclosed</r>"},
      {"c.xml", "<r><t/></r>", true, 2, "<r><t/></r>"},
      {"a.rtf", "{\\rtf1 Hello\\par World}", true, 1, "Hello\nWorld"},
      {"b.rtf", "{\\rtf1 Hello}}", true, 0, "unchanged"},
      {"a.doc", word, true, 1, "headHello \"world\"\n\xE9note"},
      {"a.docx", word, true, 1, "headHello \"world\"\n\xE9note"},
      {"b.docx", no_sig, true, 0, "unchanged"},
      {"a.pdf", one_page_pdf(), true, 1, "pdf words \n"},
      {"b.pdf", "%PDF-1.4 no table", true, 0, "unchanged"},
      {"c.pdf", one_page_pdf("/Encrypt 5 0 R"), true, 0, "unchanged"},
      {"a.sgm", std::string("<x>sgml\0after", 13), true, 1, "<x>sgml"},
      {"nodot", "plain text", true, 1, "plain text"},
      {"empty.txt", "", true, 0, "unchanged"},
  };
  for (const row& r : rows) {
    std::string text;
    EXPECT_EQ(env.convert(write_file(r.name, r.bytes), &text, r.inputs), r.rc) << r.name;
    if (!r.text.empty()) {
      EXPECT_EQ(text, r.text) << r.name;
    }
  }
  std::string html;
  env.convert(write_file("a.htm", "<p>Caf&eacute; <b>x</b></p>"), &html);
  EXPECT_NE(html.find("Caf\xE9 x"), std::string::npos) << html;
  std::string none;
  EXPECT_EQ(env.convert(vizev_testing::temp_path("mvfilter_missing.txt"), &none), 0);
}

// An XML file whose declaration names another encoding than UTF-8 gives
// its text in UTF-8 when UTF-8 is asked for (the bytes are hand-checked
// encodings of "café naïve", "НАЗВАНИЕ" and "日本"); before, its Latin-1
// bytes passed as UTF-8 and a windows-1251 file did not read at all.
TEST(DocumentConvert, XmlInItsDeclaredEncoding) {
  converter_env env;
  const std::string kCyrillic = "\xD0\x9D\xD0\x90\xD0\x97\xD0\x92\xD0\x90\xD0\x9D\xD0\x98\xD0\x95";
  struct row {
    const char* name;
    std::string bytes;
    int rc;
    std::string text;
  } rows[] = {
      {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9 na\xEFve</r>", 1,
       "caf\xC3\xA9 na\xC3\xAFve\n"},
      {"cp1251.xml",
       "<?xml version='1.0' encoding='windows-1251'?>\n<doc><para>\xCD\xC0\xC7\xC2\xC0\xCD\xC8\xC5"
       "</para></doc>",
       1, kCyrillic + "\n"},
      {"koi8.xml",
       "<?xml version=\"1.0\" encoding = \"KOI8-R\" ?><r>\xEE\xE1\xFA\xF7\xE1\xEE\xE9\xE5</r>", 1,
       kCyrillic + "\n"},
      {"sjis.xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x93\xFA\x96\x7B</r>", 1,
       "\xE6\x97\xA5\xE6\x9C\xAC\n"},
      // A byte the encoding does not map stands as U+FFFD; the text goes on.
      {"sjis-bad.xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>a\xFF-z</r>", 1,
       "a\xEF\xBF\xBD-z\n"},
      {"utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>caf\xC3\xA9</r>", 1,
       "caf\xC3\xA9\n"},
      // ASCII is read as UTF-8 is: a UTF-8 letter in a file declared ASCII stays.
      {"ascii.xml", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>caf\xC3\xA9</r>", 1,
       "caf\xC3\xA9\n"},
      {"unknown.xml", "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><r>x</r>", 0,
       "unchanged"},
  };
  for (const row& r : rows) {
    std::string text;
    EXPECT_EQ(env.convert(write_file(r.name, r.bytes), &text, true, nullptr, 1), r.rc) << r.name;
    EXPECT_EQ(text, r.text) << r.name;
  }
  // The reason of the unknown encoding names it.
  document_conversion c;
  c.utf8 = 1;
  d_string* out = new_d_string(0);
  EXPECT_EQ(convert_document_file(out, write_file("unknown.xml", rows[7].bytes).c_str(), env.reader,
                                  env.builder, nullptr, nullptr, c, env.work),
            0);
  EXPECT_EQ(c.reason, "is an XML file in an encoding that is not known (x-no-such-code)");
  free_d_string(out);
  // Without UTF-8 asked for, the bytes stay as the file holds them.
  std::string raw;
  EXPECT_EQ(env.convert(write_file("latin1.xml", rows[0].bytes), &raw, true, nullptr, 0), 1);
  EXPECT_EQ(raw, "caf\xE9 na\xEFve\n");
}

// The bytes of text in UTF-16, each unit low byte first (little) or high
// byte first, after the byte order mark when one is given.
std::string utf16_bytes(const std::u16string& text, bool big, bool mark) {
  std::string out;
  for (char16_t u : (mark ? u"\uFEFF" : u"") + text) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// An XML file in UTF-16, as Windows tools write it (with a byte order mark,
// or without one), gives its text in UTF-8 ("НА café"); before, it did not
// parse. A file in single bytes whose declaration says UTF-16 is read as it
// is (before, its bytes were recoded as UTF-16 units and came out garbled).
TEST(DocumentConvert, XmlInUtf16) {
  const std::u16string xml =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>\u041D\u0410 caf\u00E9</doc>";
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc>\xD0\x9D\xD0\x90 caf\xC3\xA9</doc>";
  struct row {
    std::string bytes;
    int rc;  // of recode_xml_to_utf8
    std::string text;
  } rows[] = {
      {utf16_bytes(xml, false, true), 1, utf8},
      {utf16_bytes(xml, true, true), 1, utf8},
      {utf16_bytes(xml, false, false), 1, utf8},
      {utf16_bytes(xml, true, false), 1, utf8},
      // An odd last byte is U+FFFD, and the text before it stays.
      {utf16_bytes(xml, false, true) + "x", 1, utf8 + "\xEF\xBF\xBD"},
      // Single bytes that say UTF-16 (the recoded text among them) stay.
      {utf8, 0, utf8},
  };
  for (row& r : rows) {
    EXPECT_EQ(recode_xml_to_utf8(r.bytes), r.rc) << r.text;
    EXPECT_EQ(r.bytes, r.text);
  }
  // A UTF-16 file gives its text as a file in UTF-8 does.
  converter_env env;
  std::string text;
  EXPECT_EQ(
      env.convert(write_file("utf16.xml", utf16_bytes(xml, false, true)), &text, true, nullptr, 1),
      1);
  EXPECT_EQ(text, "\xD0\x9D\xD0\x90 caf\xC3\xA9\n");
}

// With UTF-8 asked for, the Cyrillic of an RTF file (and of a .doc whose
// bytes are RTF, as AbiWord writes them) comes out as its letters, not as
// the "?" fallbacks that stood for it.
TEST(DocumentConvert, RtfBeyondLatin1InUtf8) {
  converter_env env;
  const std::string rtf = "{\\rtf1\\ansi\\uc1 \\u1053?\\u1040? caf\\'e9\\par}";
  for (const char* name : {"ru.rtf", "ru.doc"}) {
    std::string text;
    EXPECT_EQ(env.convert(write_file(name, rtf), &text, true, nullptr, 1), 1) << name;
    EXPECT_EQ(text, "\xD0\x9D\xD0\x90 caf\xC3\xA9\n") << name;
    EXPECT_EQ(env.convert(write_file(name, rtf), &text, true, nullptr, 0), 1) << name;
    EXPECT_EQ(text, "?? caf\xE9\n") << name;
  }
}

TEST(DocumentConvert, OutsideConverter) {
  converter_env env;
  // The converter prints its arguments, one per line.
  const std::string script =
      write_file("echo_args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  chmod(script.c_str(), 0700);
  const std::string pdf = write_file("-dash.pdf", "%PDF-1.4 anything");
  std::string text;
  EXPECT_EQ(env.convert(pdf, &text, true, script.c_str(), 0), 1);
  EXPECT_EQ(text, "-q\n" + pdf + "\n-\n");
  EXPECT_EQ(env.convert(pdf, &text, true, script.c_str(), 1), 1);
  EXPECT_EQ(text, "-enc\nUTF-8\n-q\n" + pdf + "\n-\n");
  // A path beginning with "-" is passed as "./-...".
  d_string* out = new_d_string(0);
  EXPECT_EQ(run_pdf_converter(out, script.c_str(), "-x.pdf", 0, 1000, 5000), 1);
  EXPECT_EQ(std::string(out->buf, out->length), "-q\n./-x.pdf\n-\n");
  // Not absolute, failing, too much output, too slow: failures.
  EXPECT_EQ(run_pdf_converter(out, "echo_args.sh", "a.pdf", 0, 1000, 5000), 0);
  const std::string fails = write_file("fails.sh", "#!/bin/sh\necho partial\nexit 3\n");
  chmod(fails.c_str(), 0700);
  EXPECT_EQ(run_pdf_converter(out, fails.c_str(), "a.pdf", 0, 1000, 5000), 0);
  EXPECT_EQ(run_pdf_converter(out, script.c_str(), "a.pdf", 0, 5, 5000), 0);
  const std::string slow = write_file("slow.sh", "#!/bin/sh\nexec sleep 5\n");
  chmod(slow.c_str(), 0700);
  EXPECT_EQ(run_pdf_converter(out, slow.c_str(), "a.pdf", 0, 1000, 200), 0);
  EXPECT_EQ(std::string(out->buf, out->length), "-q\n./-x.pdf\n-\n");
  free_d_string(out);
  // An empty file never starts the converter.
  EXPECT_EQ(env.convert(write_file("empty.pdf", ""), &text, true, script.c_str(), 0), 0);
}

}  // namespace
