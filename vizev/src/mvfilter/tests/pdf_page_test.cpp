// The page interpreter, the text layout and the conversion entries on PDFs
// written by the tests, and the groff sample PDFs against pdftotext when
// both are installed.
#include "mvfilter/pdf_page.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvfilter/filtered_document.h"
#include "mvfilter/pdf_convert.h"
#include "mvfilter/pdf_doc.h"
#include "mvfilter/pdf_sink.h"
#include "mvfilter/tests/pdf_builder.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "testing/temp_path.h"

namespace {

std::string deflate_bytes(const std::string& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

// One page per content stream, all with Helvetica as /F1; a page listed in
// `orphans` has no /Parent.
std::string pages_file(const std::vector<std::string>& contents,
                       const std::vector<bool>& orphans = {}, bool flate = true) {
  pdf_builder b;
  const int n = static_cast<int>(contents.size());
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  b.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.object(4, "<< /Title (A <b> & c) /Author (Me) >>");
  for (int i = 0; i < n; ++i) {
    const bool orphan = i < static_cast<int>(orphans.size()) && orphans[i];
    b.object(10 + 2 * i, std::string("<< /Type /Page ") + (orphan ? "" : "/Parent 2 0 R ") +
                             "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                             std::to_string(11 + 2 * i) + " 0 R >>");
    if (flate)
      b.stream(11 + 2 * i, "/Filter /FlateDecode", deflate_bytes(contents[i]));
    else
      b.stream(11 + 2 * i, "", contents[i]);
  }
  return b.finish("/Root 1 0 R /Info 4 0 R");
}

std::string to_text(const std::string& pdf) {
  d_string* out = new_d_string(0);
  const uint64_t n = convert_pdf_to_text(out, nullptr, pdf.data(), pdf.size());
  std::string s(out->buf, out->length);
  EXPECT_EQ(n, s.size());
  free_d_string(out);
  return s;
}

std::string squeeze(const std::string& s) {
  std::istringstream in(s);
  std::string w, out;
  while (in >> w) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A run collector fed directly: the runs it gets, with their geometry.
struct run_row {
  std::string text;
  double x, y, width, height;
};
std::vector<run_row> runs_of(const std::string& content) {
  pdf_doc* doc = pdf_doc_new();
  const std::string pdf = pages_file({"BT ET"});
  EXPECT_EQ(pdf_doc_open_buffer(doc, pdf.data(), pdf.size()), 0);
  pdf_converter* c = pdf_converter_new(doc);
  // The page loads the fonts of its resources (/F1).
  pdf_sink* quiet = pdf_sink_new();
  pdf_process_page(doc, c, quiet, doc->pages[0]);
  pdf_sink_free(quiet);
  std::vector<run_row> rows;
  pdf_sink* sink = pdf_sink_new();
  sink->user = &rows;
  sink->text = [](const char* t, uint64_t n, double x, double y, double w, double h, void* u) {
    if (n == 1 && (*t == ' ' || *t == '\n')) return;
    static_cast<std::vector<run_row>*>(u)->push_back({std::string(t, n), x, y, w, h});
  };
  pdf_sink_set_layout(sink, 0);
  pdf_run_content(c, sink, content.data(), content.size());
  pdf_sink_free(sink);
  pdf_converter_free(c, 0);
  pdf_doc_free(doc, 0);
  return rows;
}

TEST(PdfPage, OperatorsPlaceText) {
  // Helvetica "A" is 667/1000 wide, "m" 833.
  auto r = runs_of("BT /F1 10 Tf 100 700 Td (A) Tj ET");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].x, 100);
  EXPECT_DOUBLE_EQ(r[0].y, 700);
  EXPECT_NEAR(r[0].width, 6.67, 1e-9);
  // TJ: -1000 moves the next string 10 units right, 250 moves it 2.5 left.
  r = runs_of("BT /F1 10 Tf 100 700 Td [(A) -1000 (A) 250 (A)] TJ ET");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(r[1].x, 100 + 6.67 + 10, 1e-9);
  EXPECT_NEAR(r[2].x, 100 + 2 * 6.67 + 10 - 2.5, 1e-9);
  // TL then T*, and TD 0 -14 then T*.
  r = runs_of("BT /F1 10 Tf 14 TL 0 700 Td (A) Tj T* (A) Tj ET");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[1].y, 686);
  r = runs_of("BT /F1 10 Tf 0 700 Td 0 -14 TD (A) Tj T* (A) Tj ET");
  EXPECT_DOUBLE_EQ(r[0].y, 686);
  EXPECT_DOUBLE_EQ(r[1].y, 672);
  // q, a scaling cm, Q: the CTM is as before; inside, width and x scale
  // together (one coordinate space).
  r = runs_of(
      "q 2 0 0 2 0 0 cm BT /F1 10 Tf 50 300 Td (A) Tj ET Q BT /F1 10 Tf 50 300 Td (A) Tj ET");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].x, 100);
  EXPECT_NEAR(r[0].width, 13.34, 1e-9);
  EXPECT_DOUBLE_EQ(r[1].x, 50);
  EXPECT_NEAR(r[1].width, 6.67, 1e-9);
  // A size below 1 is 12; text before any Tf uses Times-Roman (A: 722).
  r = runs_of("BT /F1 0.5 Tf (A) Tj ET BT (A) Tj ET");
  EXPECT_NEAR(r[0].width, 12 * 0.667, 1e-9);
  EXPECT_NEAR(r[1].width, 0.722, 1e-9);
  // Hex strings are not shown by Tj; a string with ( ) inside is one run.
  EXPECT_TRUE(runs_of("BT /F1 10 Tf <41> Tj ET").empty());
  r = runs_of("BT /F1 10 Tf (a \\(b\\) Tj) Tj ET");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, "a (b) Tj");
}

TEST(PdfPage, PagesColumnsAndSinks) {
  const std::string page1 = "BT /F1 10 Tf 72 700 Td [(Hello) -1000 (world)] TJ ET";
  const std::string page2 = "BT /F1 10 Tf 72 700 Td (orphan) Tj ET";
  // Two columns sharing baselines: the left column comes first.
  std::string page3 = "BT /F1 10 Tf";
  const char* left[] = {"left1", "left2", "left3"};
  const char* right[] = {"right1", "right2", "right3"};
  for (int i = 0; i < 3; ++i) {
    const int y = 700 - 9 * i;
    page3 += " 1 0 0 1 320 " + std::to_string(y) + " Tm (" + right[i] + ") Tj";
    page3 += " 1 0 0 1 72 " + std::to_string(y) + " Tm (" + left[i] + ") Tj";
  }
  page3 += " ET";
  const std::string pdf = pages_file({page1, page2, page3}, {false, true, false});
  EXPECT_EQ(squeeze(to_text(pdf)), "Hello world left1 left2 left3 right1 right2 right3");

  pdf_doc* doc = pdf_doc_new();
  ASSERT_EQ(pdf_doc_open_buffer(doc, pdf.data(), pdf.size()), 0);
  pdf_converter* c = pdf_converter_new(doc);
  d_string* out = new_d_string(0);
  pdf_sink* sink = pdf_sink_new_xhtml_pre(out);
  static int notices;
  notices = 0;
  sink->notice = [](int32_t kind, void*) { notices += kind == 2; };
  EXPECT_EQ(pdf_run_pages(doc, c, sink), 0);
  EXPECT_EQ(notices, 1);
  const std::string x(out->buf, out->length);
  EXPECT_EQ(x.substr(0, x.find("<body>")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html\n\tPUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
            "\t\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
            "<title>A &lt;b&gt; &amp; c</title>\n"
            "<meta name=\"author\" content=\"Me\" />\n"
            "<meta name=\"pdf-page-total\" content=\"3\" />\n</head>\n");
  EXPECT_NE(x.find("<!-- PDF_PAGE_NUM 1 -->\n<a name=\"pdf_begin_page_1\" /><pre>\nHello world"),
            std::string::npos);
  EXPECT_NE(x.find("</pre><a name=\"pdf_end_page_3\" /><hr />\n</body>\n</html>\n"),
            std::string::npos);
  EXPECT_EQ(x.find("pdf_begin_page_2"), std::string::npos);
  pdf_sink_free(sink);
  pdf_converter_free(c, 0);

  // A page filter of even indices; page numbers count converted pages.
  clear_d_string(out);
  c = pdf_converter_new(doc);
  pdf_converter_set_page_filter(
      c, [](uint32_t i, void*) { return i % 2 == 0 ? 1 : 0; }, nullptr);
  sink = pdf_sink_new_xhtml(out);
  pdf_run_pages(doc, c, sink);
  const std::string y(out->buf, out->length);
  EXPECT_NE(y.find("<!-- PDF_PAGE_NUM 2 -->\n<a name=\"pdf_begin_page_2\" />\nleft1"),
            std::string::npos);
  pdf_sink_free(sink);
  pdf_converter_free(c, 0);
  pdf_doc_free(doc, 0);
  free_d_string(out);

  EXPECT_TRUE(has_pdf_extension(".PdF"));
  EXPECT_FALSE(has_pdf_extension(".pd"));
}

TEST(PdfPage, SpacesLinesAndParagraphs) {
  // Gaps decide spaces; a gap of four glyphs starts a box, and boxes side
  // by side are written left to right after the block above them.
  std::string s =
      "BT /F1 10 Tf 1 0 0 1 72 600 Tm (low) Tj 1 0 0 1 72 700 Tm (high) Tj"
      " 1 0 0 1 91.5 700 Tm (er) Tj 1 0 0 1 130 700 Tm (apart) Tj ET";
  const std::string pdf = pages_file({s});
  EXPECT_EQ(to_text(pdf), "higher \n\nlow \n apart \n");
  // Two columns under a full-width heading, drawn row by row: the left
  // column still comes first.
  std::string cols =
      "BT /F1 10 Tf 1 0 0 1 72 720 Tm (A heading that runs across the whole "
      "width of the page above both columns) Tj";
  for (int i = 0; i < 3; ++i) {
    const std::string y = std::to_string(708 - 11 * i);
    cols += " 1 0 0 1 72 " + y + " Tm (left column " + std::to_string(i) + ") Tj";
    cols += " 1 0 0 1 320 " + y + " Tm (right column " + std::to_string(i) + ") Tj";
  }
  cols += " ET";
  EXPECT_EQ(squeeze(to_text(pages_file({cols}))),
            "A heading that runs across the whole width of the page above both columns left "
            "column 0 left column 1 left column 2 right column 0 right column 1 right column 2");
  // Columns with a narrow gutter, in Courier at 10 points (6 units a
  // glyph): "left column 0" ends at 150, the right column starts 18 units
  // (three glyphs, 1.8 times the size) further.
  std::string narrow = "BT /Courier 10 Tf";
  for (int i = 0; i < 3; ++i) {
    const std::string y = std::to_string(708 - 12 * i);
    narrow += " 1 0 0 1 72 " + y + " Tm (left column " + std::to_string(i) + ") Tj";
    narrow += " 1 0 0 1 168 " + y + " Tm (right column " + std::to_string(i) + ") Tj";
  }
  narrow += " ET";
  EXPECT_EQ(squeeze(to_text(pages_file({narrow}))),
            "left column 0 left column 1 left column 2 right column 0 right column 1 right "
            "column 2");
  // A paragraph line with a wide space (12 units, 1.2 times the size) stays
  // one box: cut there, its second word would come after the next line.
  EXPECT_EQ(squeeze(to_text(pages_file({"BT /Courier 10 Tf 1 0 0 1 72 600 Tm [(wide) -1200 "
                                        "(space)] TJ 1 0 0 1 72 588 Tm (next line) Tj ET"}))),
            "wide space next line");
  // A line raised by less than 0.3 of its height joins the line.
  EXPECT_EQ(squeeze(to_text(pages_file(
                {"BT /F1 10 Tf 1 0 0 1 72 700 Tm (a) Tj 1 0 0 1 100 702.9 Tm (b) Tj ET"}))),
            "a b");
}

// Word spaces between runs on one line, in Helvetica at 10 points ("a" is
// 5.56 wide, "x" 5.0): a gap of a tenth of the size or of
// the run's average glyph width, whichever is smaller, is a space; kerning
// is not. TJ numbers move the text position, also after the last string,
// and a "<" inside a literal string is a character.
TEST(PdfPage, WordSpaces) {
  const struct {
    const char* content;
    const char* text;
  } cases[] = {
      // Words set apart by a quarter of the size inside TJ, as typesetters
      // write them.
      {"[(Tasting) -250 (notes) -250 (using)] TJ", "Tasting notes using"},
      // A gap just over a tenth of the size, and just under it.
      {"[(a) -110 (x)] TJ", "a x"},
      {"[(a) -90 (x)] TJ", "ax"},
      // Kerning: small moves either way join.
      {"[(W) 80 (o) -30 (rd)] TJ", "Word"},
      // An adjustment after the last string still moves the next run.
      {"[(gr) -300] TJ (off) Tj", "gr off"},
      {"[(gr)] TJ (off) Tj", "groff"},
      {"(a) Tj [() -300] TJ (b) Tj [-300 ()] TJ (c) Tj", "a b c"},
      // Strings holding the other kind of bracket, and hex strings.
      {"[(<hot) -300 (link>) -300 (\\)x)] TJ", "<hot link> )x"},
      {"[<68656C6C6F> -300 (x)] TJ", "hello x"},
      // Separate runs placed by Td: 1.2 units after "hello" (21.12 wide)
      // are a space, 0.5 are not.
      {"(hello) Tj 22.32 0 Td (x) Tj", "hello x"},
      {"(hello) Tj 21.62 0 Td (x) Tj", "hellox"},
  };
  for (const auto& k : cases) {
    const std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + k.content + " ET";
    EXPECT_EQ(squeeze(to_text(pages_file({content}))), k.text) << k.content;
  }
  // At a size scaled up by the CTM, the tenth is of the size on the page:
  // 2.5 units at 10 points drawn twice as large are a space, 1.5 are not.
  EXPECT_EQ(squeeze(to_text(pages_file(
                {"q 2 0 0 2 0 0 cm BT /F1 10 Tf 36 350 Td [(a) -125 (x) -75 (y)] TJ ET Q"}))),
            "a xy");
}

TEST(PdfPage, GraphicsStateStack) {
  pdf_gstate g{};
  g.ctm.push_back(pdf_identity);
  // cm multiplies on the left: scale 2 then translate (10, 20) gives
  // [2 0 0 2 10 20]; a second cm of a translation (1, 1) is applied in the
  // scaled space, moving the origin by (2, 2).
  pdf_gstate_concat(&g, pdf_matrix{2, 0, 0, 2, 10, 20});
  pdf_gstate_push(&g);
  pdf_gstate_concat(&g, pdf_matrix{1, 0, 0, 1, 1, 1});
  const pdf_matrix& top = g.ctm.back();
  EXPECT_EQ(std::vector<double>({top.a, top.b, top.c, top.d, top.e, top.f}),
            std::vector<double>({2, 0, 0, 2, 12, 22}));
  // A rotation by 90 degrees after the scale: the rows of the product by hand.
  pdf_gstate_concat(&g, pdf_matrix{0, 1, -1, 0, 0, 0});
  const pdf_matrix& r = g.ctm.back();
  EXPECT_EQ(std::vector<double>({r.a, r.b, r.c, r.d, r.e, r.f}),
            std::vector<double>({0, 2, -2, 0, 12, 22}));
  pdf_gstate_pop(&g);
  ASSERT_EQ(g.ctm.size(), 1U);
  EXPECT_EQ(g.ctm.back().e, 10);
  // Pops never go below depth 1.
  pdf_gstate_pop(&g);
  pdf_gstate_pop(&g);
  EXPECT_EQ(g.ctm.size(), 1U);
  // Pushes past the limit are counted, and their pops leave the stored
  // states alone until the count is used up.
  for (uint32_t i = 0; i < pdf_max_gstate_depth + 5; ++i) pdf_gstate_push(&g);
  EXPECT_EQ(g.ctm.size(), pdf_max_gstate_depth);
  EXPECT_EQ(g.overflow, 6U);
  for (int i = 0; i < 6; ++i) pdf_gstate_pop(&g);
  EXPECT_EQ(g.ctm.size(), pdf_max_gstate_depth);
  pdf_gstate_pop(&g);
  EXPECT_EQ(g.ctm.size(), pdf_max_gstate_depth - 1);
}

TEST(PdfPage, ManyRunsAndHostileContent) {
  std::string s = "BT /F1 8 Tf";
  for (int i = 0; i < 2000; ++i)
    s += " 1 0 0 1 " + std::to_string(20 + (i % 40) * 14) + " " +
         std::to_string(800 - i / 40 * 10) + " Tm (w" + std::to_string(i) + ") Tj";
  s += " ET";
  const std::string text = to_text(pages_file({s}));
  EXPECT_NE(text.find("w1999"), std::string::npos);
  // The whole file cut at every offset: never a crash, never more text.
  const std::string small = pages_file({"BT /F1 10 Tf 72 700 Td [(Hello) -1000 (world)] TJ ET"});
  const std::string full = to_text(small);
  set_p_diag([](const char*) {});
  for (size_t n = 0; n < small.size(); ++n)
    EXPECT_LE(to_text(small.substr(0, n)).size(), full.size());
  set_p_diag(nullptr);
  // Deep q nesting, unbalanced Q, operators without operands, cut strings.
  const std::string hostile = std::string(5000, 'q') + " Q Q Q Tf Td Tm cm TJ ] [ ( (unclosed";
  std::string spaced;
  for (const char ch : hostile) spaced += std::string(1, ch) + (ch == 'q' ? " " : "");
  EXPECT_EQ(to_text(pages_file({spaced})), "");
  // Strings cut after a backslash, in a TJ array and before Tj.
  for (const char* cut : {"BT /F1 10 Tf [(a) -300 (b\\", "BT /F1 10 Tf (a\\"})
    EXPECT_EQ(to_text(pages_file({cut})), "") << cut;
}

// One page with `resources` (inside "<< >>") and `content`, plus `extra`
// objects numbered from 20.
std::string resource_file(const std::string& resources, const std::string& content,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
  pdf_builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
  b.object(10,
           "<< /Type /Page /Parent 2 0 R /Resources << " + resources + " >> /Contents 11 0 R >>");
  b.stream(11, "", content);
  for (size_t i = 0; i < extra.size(); ++i) {
    const int n = 20 + static_cast<int>(i);
    if (extra[i].second.empty())
      b.object(n, extra[i].first);
    else
      b.stream(n, extra[i].first, extra[i].second);
  }
  return b.finish("/Root 1 0 R");
}

// Widths of fonts with an encoding of their own: a standard font's widths
// are indexed by its built-in codes, so a font that re-encodes its codes is
// measured with its /Widths, or without them by the glyphs of its codes. Code 1 is the fi ligature,
// 556 units wide in /Widths; "x" (in plain Times-Roman) is placed right after it (5.56 further at
// 10 points), or 3 units after it.
TEST(PdfPage, WidthsOfReencodedFonts) {
  const std::string differences = "/Encoding << /Differences [1 /fi] >>";
  const std::string widths = "/FirstChar 1 /LastChar 1 /Widths [556]";
  const struct {
    std::string font;
    const char* content;
    const char* text;
  } cases[] = {
      {"/BaseFont /Times-Roman " + differences + " " + widths,
       "(\\001) Tj 5.56 0 Td /Times-Roman 10 Tf (x) Tj", "fix"},
      {"/BaseFont /Times-Roman " + differences + " " + widths,
       "(\\001) Tj 8.56 0 Td /Times-Roman 10 Tf (x) Tj", "fi x"},
      // No /Widths: each code takes the width of its glyph in the standard
      // font (fi: 556; at code 1 the built-in encoding has no glyph). In
      // WinAnsi, code 0x92 is quoteright (333) and 0xE9 eacute (444), where
      // the built-in encoding has nothing and Oslash (722): "it's" is 12.78
      // wide, "café" 16.65.
      {"/BaseFont /Times-Roman " + differences, "(\\001) Tj 5.56 0 Td /Times-Roman 10 Tf (x) Tj",
       "fix"},
      {"/BaseFont /Times-Roman /Encoding /WinAnsiEncoding",
       "(it\\222s) Tj 12.78 0 Td /Times-Roman 10 Tf (x) Tj", "it'sx"},
      {"/BaseFont /Times-Roman /Encoding /WinAnsiEncoding",
       "(caf\\351) Tj 18.15 0 Td /Times-Roman 10 Tf (x) Tj", "caf\u00E9 x"},
      // No encoding of its own: the standard widths, /Widths unused ("A" is
      // 7.22 wide in Times-Roman whatever /Widths says).
      {"/BaseFont /Times-Roman /FirstChar 65 /LastChar 65 /Widths [300]",
       "(A) Tj 7.22 0 Td /Times-Roman 10 Tf (x) Tj", "Ax"},
      {"/BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths "
       "[300]",
       "(A) Tj 7.22 0 Td /Times-Roman 10 Tf (x) Tj", "A x"},
  };
  for (const auto& k : cases) {
    const std::string pdf = resource_file(
        "/Font << /D 20 0 R >>", std::string("BT /D 10 Tf 72 700 Td ") + k.content + " ET",
        {{"<< /Type /Font /Subtype /Type1 " + k.font + " >>", ""}});
    EXPECT_EQ(squeeze(to_text(pdf)), k.text) << k.font << " " << k.content;
  }
}

// Font encodings: by name, as a dictionary with a base and /Differences
// (glyph names, "uniXXXX", suffixed names, unknown names), by reference,
// and fonts without one keep their codes. The conversion folds WinAnsi
// punctuation to ASCII, whatever code showed it.
TEST(PdfPage, FontEncodings) {
  set_p_diag(nullptr);
  const std::string resources =
      "/Font << /W 20 0 R /M 21 0 R /D 22 0 R /R 23 0 R /N 25 0 R /S 26 0 R >>";
  const std::vector<std::pair<std::string, std::string>> fonts = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", ""},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /MacRomanEncoding >>", ""},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
       "/Differences [1 /fi /uni00E9 /eacute.sc 88 /nosuchglyph 65 /Zcaron] >> >>",
       ""},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding 24 0 R >>", ""},
      {"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright] >>", ""},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", ""},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [66 "
       "/alpha] >> >>",
       ""}};
  const struct {
    const char* font;
    const char* shown;
    const char* text;
  } cases[] = {
      {"/W", "(\223x\224 \200 q\222s \351)", "\"x\" EUR q's \u00E9"},
      {"/M", "(caf\216 \245 \323)", "caf\u00E9 * \""},
      // Codes 1-3: fi ligature, uni00E9, eacute.sc; an unknown name keeps
      // the base; the rest is the standard encoding: 39 is quoteright.
      {"/D", "(\001x\002\003X A it`s)", "fix\u00E9\u00E9X Z( it's"},
      {"/R", "(it's \223)", "it's \""},
      {"/N", "(it's \351)", "it's \u00E9"},
      {"/S", "(ABC)", "A\u03B1C"},
  };
  for (const auto& k : cases) {
    const std::string pdf = resource_file(
        resources, std::string("BT ") + k.font + " 12 Tf 10 700 Td " + k.shown + " Tj ET", fonts);
    EXPECT_EQ(squeeze(to_text(pdf)), k.text) << k.font;
  }
}

// The WinAnsi and MacRoman tables against iconv's CP1252 and MACINTOSH for
// every printable code (WinAnsi spells 0xA0 and 0xAD as space and hyphen).
TEST(PdfPage, NamedEncodingsAgainstIconv) {
  const struct {
    const char* encoding;
    const char* charset;
  } tables[] = {{"/WinAnsiEncoding", "CP1252"}, {"/MacRomanEncoding", "MACINTOSH"}};
  for (const auto& t : tables) {
    const std::string dict = std::string("<< /Encoding ") + t.encoding + " >>";
    pdf_font font{};
    pdf_read_encoding(nullptr, &font, dict.data(), dict.size(), 0);
    ASSERT_TRUE(font.encoded);
    iconv_t cd = iconv_open("UTF-16LE", t.charset);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int code = 0x20; code < 0x100; ++code) {
      // Not compared: glibc's Mac Roman spells 0xC6 as Greek Delta (the
      // glyph list: the increment sign) and the Apple logo in another
      // private-use place.
      if (code == 0x7F || (t.charset[0] == 'M' && (code == 0xC6 || code == 0xF0))) continue;
      if (t.charset[0] == 'C' && (code == 0xA0 || code == 0xAD)) {
        EXPECT_EQ(font.unicode[code], code == 0xA0 ? 0x20 : 0x2D);
        continue;
      }
      char in = static_cast<char>(code);
      char out[4] = {};
      char* ip = &in;
      char* op = out;
      size_t il = 1, ol = sizeof out;
      const bool defined = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
      const auto want = defined ? static_cast<uint16_t>(static_cast<unsigned char>(out[0]) |
                                                        static_cast<unsigned char>(out[1]) << 8)
                                : 0;
      EXPECT_EQ(font.unicode[code], want) << t.charset << " " << code;
    }
    iconv_close(cd);
  }
}

// Form XObjects: drawn with their /Matrix after the CTM and their own
// resources; a form that draws itself, a pair drawing each other and a
// chain deeper than the limit all end.
TEST(PdfPage, FormXObjects) {
  set_p_diag(nullptr);
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // 20: the font; 21: a form moved up by its matrix that draws itself; 22
  // and 23 draw each other; 24: an image.
  const std::vector<std::pair<std::string, std::string>> objects = {
      {font, ""},
      {"/Type /XObject /Subtype /Form /Matrix [1 0 0 1 0 100] /Resources << /Font << /G 20 0 "
       "R >> /XObject << /Self 21 0 R >> >>",
       "BT /G 12 Tf 10 600 Td (upper) Tj ET /Self Do"},
      {"/Subtype /Form /Resources << /Font << /G 20 0 R >> /XObject << /B 23 0 R >> >>",
       "BT /G 12 Tf 10 400 Td (ping) Tj ET /B Do"},
      {"/Subtype /Form /Resources << /Font << /G 20 0 R >> /XObject << /A 22 0 R >> >>",
       "BT /G 12 Tf 10 300 Td (pong) Tj ET /A Do"},
      {"/Subtype /Image /Width 1 /Height 1", "x"}};
  const std::string resources =
      "/Font << /F 20 0 R >> /XObject << /Up 21 0 R /Ping 22 0 R /Img 24 0 R >>";
  EXPECT_EQ(squeeze(to_text(resource_file(
                resources, "/Img Do BT /F 12 Tf 10 650 Td (page) Tj ET /Up Do /Ping Do", objects))),
            "upper page ping pong");
  // Without the matrix the form's line would fall below the page's.
  EXPECT_EQ(squeeze(to_text(resource_file(resources,
                                          "q 1 0 0 1 0 -200 cm /Up Do Q BT /F 12 Tf "
                                          "10 650 Td (page) Tj ET",
                                          objects))),
            "page upper");
  // A chain of 12 forms, each showing its number a line lower: the depth
  // limit stops it.
  std::vector<std::pair<std::string, std::string>> chain = {{font, ""}};
  for (int i = 1; i <= 12; ++i)
    chain.push_back({"/Subtype /Form /Resources << /Font << /G 20 0 R >> /XObject << /N " +
                         std::to_string(21 + i) + " 0 R >> >>",
                     "BT /G 12 Tf 10 " + std::to_string(700 - 20 * i) + " Td (f" +
                         std::to_string(i) + ") Tj ET /N Do"});
  const std::string text =
      squeeze(to_text(resource_file("/XObject << /N 21 0 R >>", "/N Do", chain)));
  EXPECT_EQ(text, "f1 f2 f3 f4 f5 f6 f7 f8");
}

// The groff sample PDFs: words found against pdftotext's, as multisets.
std::map<std::string, int> words(const std::string& text) {
  std::map<std::string, int> m;
  std::istringstream in(text);
  std::string w;
  while (in >> w) ++m[w];
  return m;
}

TEST(PdfPage, GroffSamplesAgainstPdftotext) {
  const std::string dir = "/usr/share/doc/groff/examples/mom/";
  if (std::system("command -v pdftotext >/dev/null 2>&1 && command -v gzip >/dev/null") != 0)
    GTEST_SKIP() << "pdftotext not installed";
  struct sample {
    const char* name;
    double least;
  } samples[] = {{"letter", 0.95},    {"mon_premier_doc", 0.95}, {"sample_docs", 0.95},
                 {"mom-pdf", 0.95},   {"typesetting", 0.95},     {"penguin", 0},
                 {"slide-demo", 0.95}};
  for (const sample& s : samples) {
    const std::string gz = dir + s.name + ".pdf.gz";
    if (!std::ifstream(gz)) GTEST_SKIP() << "groff examples not installed";
    const std::string tmp = vizev_testing::temp_path(std::string("mvfilter_") + s.name + ".pdf");
    ASSERT_EQ(std::system(("gzip -dc " + gz + " > " + tmp).c_str()), 0);
    ASSERT_EQ(std::system(("pdftotext -q " + tmp + " " + tmp + ".txt").c_str()), 0);
    std::ifstream ref_in(tmp + ".txt");
    std::stringstream ref;
    ref << ref_in.rdbuf();
    d_string* out = new_d_string(0);
    convert_pdf_file_to_text(out, nullptr, tmp.c_str());
    const auto ours = words(std::string(out->buf, out->length));
    free_d_string(out);
    const auto theirs = words(ref.str());
    std::remove(tmp.c_str());
    std::remove((tmp + ".txt").c_str());
    int total = 0, found = 0;
    for (const auto& [w, n] : theirs) {
      total += n;
      const auto it = ours.find(w);
      found += it == ours.end() ? 0 : std::min(n, it->second);
    }
    if (total == 0) {
      EXPECT_TRUE(ours.empty()) << s.name;
      continue;
    }
    EXPECT_GE(static_cast<double>(found) / total, s.least) << s.name;
  }
}

// latex2rtf's manual (Debian latex2rtf-doc) has cross-reference streams,
// which are not read: the file is refused and gives no text.
TEST(PdfPage, CrossReferenceStreamFileRefused) {
  const std::string gz = "/usr/share/doc/latex2rtf-doc/latex2rtf.pdf.gz";
  if (!std::ifstream(gz) || std::system("command -v gzip >/dev/null") != 0)
    GTEST_SKIP() << "latex2rtf-doc not installed";
  const std::string tmp = vizev_testing::temp_path("mvfilter_latex2rtf.pdf");
  ASSERT_EQ(std::system(("gzip -dc " + gz + " > " + tmp).c_str()), 0);
  pdf_doc* doc = pdf_doc_new();
  EXPECT_EQ(pdf_doc_open_file(doc, tmp.c_str()), pdf_open_failed);
  pdf_doc_free(doc, 0);
  d_string* out = new_d_string(0);
  EXPECT_EQ(convert_pdf_file_to_text(out, nullptr, tmp.c_str()), 0u);
  EXPECT_EQ(out->length, 0u);
  free_d_string(out);
  std::remove(tmp.c_str());
}

// The two-column page of sample_docs (the tenth): the end of the left
// column's first paragraph comes before the right column's second line,
// as in pdftotext's text of the page.
TEST(PdfPage, GroffTwoColumnPage) {
  const std::string gz = "/usr/share/doc/groff/examples/mom/sample_docs.pdf.gz";
  if (std::system("command -v pdftotext >/dev/null 2>&1 && command -v gzip >/dev/null") != 0)
    GTEST_SKIP() << "pdftotext not installed";
  if (!std::ifstream(gz)) GTEST_SKIP() << "groff examples not installed";
  const std::string tmp = vizev_testing::temp_path("mvfilter_columns.pdf");
  ASSERT_EQ(std::system(("gzip -dc " + gz + " > " + tmp).c_str()), 0);
  ASSERT_EQ(std::system(("pdftotext -q -f 10 -l 10 " + tmp + " " + tmp + ".txt").c_str()), 0);
  std::ifstream ref_in(tmp + ".txt");
  std::stringstream ref;
  ref << ref_in.rdbuf();

  pdf_doc* doc = pdf_doc_new();
  ASSERT_EQ(pdf_doc_open_file(doc, tmp.c_str()), 0);
  pdf_converter* c = pdf_converter_new(doc);
  pdf_converter_set_page_filter(
      c, [](uint32_t i, void*) { return i == 9 ? 1 : 0; }, nullptr);
  d_string* out = new_d_string(0);
  pdf_sink* sink = pdf_sink_new_text(out);
  set_p_diag([](const char*) {});
  EXPECT_EQ(pdf_run_pages(doc, c, sink), 0);
  set_p_diag(nullptr);
  const std::string ours = squeeze(std::string(out->buf, out->length));
  pdf_sink_free(sink);
  free_d_string(out);
  pdf_converter_free(c, 0);
  pdf_doc_free(doc, 0);
  std::remove(tmp.c_str());
  std::remove((tmp + ".txt").c_str());

  const char* left = "eos et accusam et justo.";
  const char* right = "kasd gubergren, no sea takimata sanctus est lorem. Ipsum";
  for (const std::string& text : {squeeze(ref.str()), ours}) {
    const size_t l = text.find(left);
    ASSERT_NE(l, std::string::npos);
    EXPECT_LT(l, text.find(right));
  }
}

}  // namespace

TEST(PdfPage, SinkWithCallbacksRunsItsDestructorOnce) {
  int freed = 0;
  pdf_sink* s = pdf_sink_new_with(
      &freed, [](void* user) { ++*static_cast<int*>(user); }, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->user, &freed);
  EXPECT_EQ(s->layout, 1);
  EXPECT_EQ(s->fold, 1);
  // Without a text callback the text counts as written.
  pdf_sink_write(s, "abc", 3, 0, 0, 1, 1);
  pdf_sink_free(s);
  EXPECT_EQ(freed, 1);
}
