// The PDF document reader on small files with computed cross-reference
// tables: opening and refusal, offset correction, incremental updates,
// page trees with loops, the information dictionary, strings and dates.
#include "mvfilter/pdf_doc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mvfilter/filtered_document.h"
#include "mvfilter/tests/pdf_builder.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"

namespace {

struct utc_zone {
  utc_zone() {
    const char* tz = std::getenv("TZ");
    saved = tz == nullptr ? "" : tz;
    had = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~utc_zone() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had;
};

// Pages 3 and 4 under node 2, and information dictionary 5.
void pages_and_info(pdf_builder& b) {
  b.object(3, "<< /Type /Page /Parent 2 0 R >>");
  b.object(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  b.object(5,
           "<< /Title (Caf\\351 \\(au lait\\)) /Author <414> /Producer (a\\222b)"
           " /CreationDate (D:2011) /ModDate (D:20110315143000+01'00') >>");
}

// A catalog, a page tree of two pages and an information dictionary.
pdf_builder simple_file() {
  pdf_builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /MediaBox [0 0 612 792] /Kids [3 0 R 4 0 R] /Count 2 >>");
  pages_and_info(b);
  return b;
}

std::vector<int32_t> open_pages(const std::string& data, int expect = pdf_open_ok) {
  pdf_doc* doc = pdf_doc_new();
  EXPECT_EQ(pdf_doc_open_buffer(doc, data.data(), data.size()), expect);
  std::vector<int32_t> pages = doc->pages;
  EXPECT_EQ(pdf_doc_page_count(doc), pages.size());
  pdf_doc_free(doc, 0);
  return pages;
}

TEST(PdfDoc, OpensAndRefuses) {
  const std::string good = simple_file().finish("/Root 1 0 R /Info 5 0 R");
  EXPECT_EQ(open_pages(good), (std::vector<int32_t>{3, 4}));
  EXPECT_FALSE(is_pdf("%PDF-1.", 7));
  EXPECT_TRUE(is_pdf("%PDF-1.4", 8));
  EXPECT_FALSE(is_pdf("%PDF-2.0\n", 9));
  pdf_doc* doc = pdf_doc_new();
  EXPECT_EQ(pdf_doc_open_buffer(doc, nullptr, 10), pdf_open_failed);
  const std::string no_root = simple_file().finish("/Info 5 0 R");
  const std::string no_eof = good.substr(0, good.rfind("%%EOF"));
  const std::string no_xref = [&] {
    std::string s = good;
    s.replace(s.rfind("xref\n0"), 4, "XREF");
    return s;
  }();
  for (const std::string* bad : {&no_root, &no_eof, &no_xref})
    EXPECT_EQ(pdf_doc_open_buffer(doc, bad->data(), bad->size()), pdf_open_failed);
  // Cut at every offset: never a crash, and only the whole file has pages.
  for (size_t n = 0; n < good.size(); ++n) {
    pdf_doc_open_buffer(doc, good.data(), n);
    EXPECT_LE(doc->page_count, 2u);
  }
  pdf_doc_free(doc, 0);
}

// Cross-reference streams are not read: a file whose startxref names a
// /Type /XRef stream object is refused, also when an earlier object holds
// the word "xref" and a trailer-like dictionary.
TEST(PdfDoc, RefusesCrossReferenceStreams) {
  for (const std::string& decoy :
       {std::string(), std::string("(see the xref table: trailer << /Root 1 0 R >>) Tj")}) {
    std::string s = "%PDF-1.5\n";
    std::vector<size_t> at;
    const auto object = [&](const std::string& body) {
      at.push_back(s.size());
      s += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    const std::string content = "BT 72 700 Td " + decoy + " ET";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream");
    // Entries of objects 0 to 5 (5 is the stream itself): a type byte, a
    // four-byte offset and a generation byte each.
    const size_t xref_at = s.size();
    at.push_back(xref_at);
    std::string entries(6 * 6, '\0');
    for (size_t k = 1; k <= 5; ++k) {
      entries[6 * k] = 1;
      for (size_t b = 0; b < 4; ++b)
        entries[6 * k + 1 + b] = static_cast<char>((at[k - 1] >> (8 * (3 - b))) & 0xFF);
    }
    at.pop_back();
    object("<< /Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R /Length " +
           std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream");
    s += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    pdf_doc* doc = pdf_doc_new();
    EXPECT_EQ(pdf_doc_open_buffer(doc, s.data(), s.size()), pdf_open_failed) << decoy;
    EXPECT_EQ(doc->page_count, 0u);
    pdf_doc_free(doc, 0);
  }
}

TEST(PdfDoc, StartxrefOffAndMissingObjects) {
  // Three bytes lost after the header: every offset and startxref are 3
  // bytes too large.
  std::string off = simple_file().finish("/Root 1 0 R");
  off.erase(10, 3);
  pdf_doc* doc = pdf_doc_new();
  ASSERT_EQ(pdf_doc_open_buffer(doc, off.data(), off.size()), pdf_open_ok);
  EXPECT_EQ(doc->correction, -3);
  EXPECT_EQ(doc->pages, (std::vector<int32_t>{3, 4}));
  uint64_t n = 0;
  const char* t = pdf_object_text(doc, 4, &n);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t, n), "\n<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  EXPECT_EQ(pdf_object_text(doc, 77, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(pdf_object_offset(doc, 77), 0);
  pdf_doc_free(doc, 0);
}

TEST(PdfDoc, IncrementalUpdateNewestWins) {
  utc_zone utc;
  pdf_builder b = simple_file();
  b.finish("/Root 1 0 R /Info 5 0 R");
  // The update changes the page tree (same generation) and adds a page;
  // its one subsection runs from object 2 to 6, so it lists 3 to 5 again.
  b.object(2, "<< /Type /Pages /Kids [4 0 R 3 0 R 6 0 R] /Count 3 >>");
  pages_and_info(b);
  b.object(6, "<< /Type /Page >>");
  const std::string updated = b.finish("/Root 1 0 R");
  pdf_doc* doc = pdf_doc_new();
  ASSERT_EQ(pdf_doc_open_buffer(doc, updated.data(), updated.size()), pdf_open_ok);
  EXPECT_EQ(doc->pages, (std::vector<int32_t>{4, 3, 6}));
  // The older trailer's /Info is used when the newer has none.
  EXPECT_EQ(doc->info, 5);
  doc_meta* m = doc_meta_new();
  EXPECT_EQ(pdf_read_info(doc, m), 5);
  EXPECT_STREQ(doc_meta_get_title(m), "Caf\xC3\xA9 (au lait)");
  EXPECT_STREQ(doc_meta_get_author(m), "A@");
  EXPECT_STREQ(doc_meta_get_producer(m), "a'b");
  EXPECT_EQ(doc_meta_get_creation_date(m), 1293840000);
  EXPECT_EQ(doc_meta_get_modification_date(m), 1300199400);
  EXPECT_EQ(doc_meta_get_page_count(m), 3u);
  doc_meta_free(m, 0);
  pdf_doc_free(doc, 0);
}

TEST(PdfDoc, LoopsEnd) {
  // A page tree whose nodes list each other, and a /Prev chain in a circle.
  pdf_builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] >>");
  b.object(3, "<< /Type /Pages /Kids [2 0 R 5 0 R 3 0 R] >>");
  b.object(4, "<< /Type /Page >>");
  b.object(5, "<<>>");  // no /Type: a page
  std::string s = b.finish("/Root 1 0 R");
  const size_t x = s.rfind("xref");
  s.insert(s.rfind(">>\nstartxref"), "/Prev " + std::to_string(x) + " ");
  EXPECT_EQ(open_pages(s), (std::vector<int32_t>{5, 4}));
  // A chain of nested nodes deeper than the limit ends.
  pdf_builder deep;
  deep.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (int n = 2; n < 300; ++n)
    deep.object(n, "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>");
  deep.object(300, "<< /Type /Page >>");
  EXPECT_TRUE(open_pages(deep.finish("/Root 1 0 R")).empty());
}

TEST(PdfDoc, Protected) {
  pdf_builder b = simple_file();
  b.object(6, "<< /Filter /Standard /V 1 /R 2 /P -3904 >>");
  const std::string s = b.finish("/Root 1 0 R /Encrypt 6 0 R");
  EXPECT_EQ(open_pages(s).size(), 2u);  // permissions not honoured
  pdf_doc* doc = pdf_doc_new();
  pdf_doc_set_honour_permissions(doc, 1);
  EXPECT_EQ(pdf_doc_open_buffer(doc, s.data(), s.size()), pdf_open_protected);
  EXPECT_EQ(doc->is_protected, 1);
  EXPECT_TRUE(doc->pages.empty());
  pdf_doc_free(doc, 0);
}

std::string decoded(const std::string& value, int fold, int32_t* count = nullptr) {
  d_ustring* u = new_d_ustring(8);
  const int32_t n = pdf_decode_string(u, value.data(), value.size(), fold);
  if (count != nullptr) *count = n;
  add_char_d_ustring(u, 0);
  d_string* s = new_d_string(8);
  utf16_to_utf8_d_string(s, u->buf);
  std::string out(s->buf, s->length);
  free_d_string(s);
  free_d_ustring(u);
  return out;
}

TEST(PdfDoc, StringsAndDates) {
  utc_zone utc;
  int32_t n = 0;
  EXPECT_EQ(decoded("(Caf\\351)", 0, &n), "Caf\xC3\xA9");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(decoded("<414>", 0), "A@");
  EXPECT_EQ(decoded("(a\\(b\\)\\\\\\n\\x\\101\\18)", 0), "a(b)\\\nxA\x01");
  EXPECT_EQ(decoded(std::string("(\xFE\xFF\0H\0\x1B"
                                "en\0\x1B\0i)",
                                14),
                    0),
            "Hi");
  EXPECT_EQ(decoded("(\x80)", 1, &n), "EUR");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(decoded("(\x99\xA9)", 1), "TM(C)");
  EXPECT_EQ(pdf_parse_date("(D:2011)", 8), 1293840000);
  const std::string d = "(D:20110315143000+01'00')";
  EXPECT_EQ(pdf_parse_date(d.data(), d.size()), 1300199400);
  EXPECT_EQ(pdf_parse_date("(D:20)", 6), 0);
}

}  // namespace
