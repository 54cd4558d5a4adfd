// The text filter: built from a configuration, written and read back, it
// filters UNKNOWN RTF, PDF, XML and binary documents as the built one does;
// missing tables, unlisted types and damaged files.
#include "mvfilter/text_filter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "mvfilter/bigram_table.h"
#include "mvfilter/filtered_document.h"
#include "mvfilter/tests/pdf_builder.h"
#include "mvltk/fpat.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

// The test documents reuse phrases from this text, so their letter pairs are in the table and
// their runs score as language.
const char kTraining[] =
    "The filter keeps the sentences of a document and drops the noise around them. It learns "
    "which pairs of letters are common in the language from a short training text such as this "
    "one, then scores each run of printable bytes by the pairs it holds. Runs that read like "
    "words pass, and runs of random symbols, numbers or binary data do not. The same table is "
    "stored with the filter so that a program that loads the filter later gets the same results "
    "as the program that built it, on every kind of document that it was told about.";

std::string temp(const std::string& name) { return vizev_testing::temp_path("mvfilter_" + name); }

// Writes the bigram table, the pattern file and the configuration, and returns the configuration's
// path. The tests load the other two by path, so each is closed before it is used. Calling it
// again rewrites the same files.
std::string write_fixtures() {
  // The length leaves out the terminating zero, so that it is not learned as part of the text. The
  // stream is opened for reading only, which is what makes casting away const acceptable.
  FILE* f = fmemopen(const_cast<char*>(kTraining), sizeof kTraining - 1, "r");
  bigram_table* t = build_bigram_table(f);
  std::fclose(f);
  FILE* out = std::fopen(temp("tf.bigram").c_str(), "wb");
  EXPECT_EQ(write_bigram_table(out, t), 1);
  std::fclose(out);
  int_table_free(t);
  fpat* p = new_fpat_from_string("secret words here");
  EXPECT_EQ(save_fpat_file(temp("tf.fpat").c_str(), p), 1);
  free_fpat(p, 0);
  const std::string config = temp("tf.config");
  // The lines also try the parser: a third field, a CR LF ending, an empty line and a pattern file
  // that does not exist. The temporary stream closes at the end of the statement, so the file is
  // complete on return.
  std::ofstream(config) << "rtf=" << temp("tf.fpat") << "=ignored\r\n\ntid=" << temp("tf.bigram")
                        << "\nbin=" << temp("tf.fpat") << "\nbad=" << temp("missing.fpat") << "\n";
  return config;
}

std::string pdf_document() {
  pdf_builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  b.stream(4, "", "BT /F1 10 Tf 72 700 Td (the words of a page) Tj ET");
  // The ampersand lets the caller check that the title is escaped in the XML output.
  b.object(5, "<< /Title (Page & title) >>");
  return b.finish("/Root 1 0 R /Info 5 0 R");
}

struct result {
  std::string text, xml;
};

// Filters one document and copies out its text and XML before the document is freed. The input is
// copied first because the filter takes a writable buffer and the callers use the same input
// several times. A null xml, left when nothing was filtered, becomes an empty string.
result apply(text_filter* tf, const std::string& input, const char* type) {
  filtered_document* d = filtered_document_new();
  std::string data = input;
  EXPECT_EQ(text_filter_apply(d, data.data(), static_cast<uint32_t>(data.size()), tf, type), 1);
  result r{filtered_document_text(d), d->xml == nullptr ? "" : d->xml->buf};
  filtered_document_free(d, 0);
  return r;
}

TEST(TextFilter, BuiltAndReadBackAgree) {
  vizev_testing::recording_handler rec;
  text_filter* built = build_text_filter(write_fixtures().c_str());
  ASSERT_NE(built, nullptr);
  // The two are "rtf" and "bin"; the "tid" line names the table and does not count as a type.
  EXPECT_EQ(built->count, 2u);  // the missing pattern file is skipped
  FILE* f = std::fopen(temp("tf.filter").c_str(), "wb");
  ASSERT_EQ(write_text_filter(f, built), 1);
  // Closing flushes the file, which must happen before it is loaded by name.
  std::fclose(f);
  text_filter* loaded = load_text_filter(temp("tf.filter").c_str());
  ASSERT_NE(loaded, nullptr);

  std::string binary(600, '\x01');
  binary.replace(100, 60, "which pairs of letters are common in the language they read");
  // This phrase matches the pattern set listed for "bin", while the earlier one is ordinary
  // language. Under that type the first must survive and this one must go.
  binary.replace(300, 40, "secret words here secret words here");
  const std::string inputs[] = {
      "{\\rtf1 \\par The filter keeps the sentences of a document\\par}",
      pdf_document(),
      "<?xml version=\"1.0\"?><r><p>xml text &amp; more</p></r>",
      binary,
  };
  // The built filter serves as the reference for the loaded one, so anything lost in writing or
  // reading shows up as a difference.
  for (const std::string& in : inputs) {
    const result a = apply(built, in, "UNKNOWN");
    const result b = apply(loaded, in, "UNKNOWN");
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.xml, b.xml);
    EXPECT_NE(a.xml.find("<filtered-document"), std::string::npos);
  }
  EXPECT_NE(apply(loaded, inputs[0], "UNKNOWN").text.find("keeps the sentences"),
            std::string::npos);
  EXPECT_NE(apply(loaded, inputs[1], "UNKNOWN").text.find("the words of a page"),
            std::string::npos);
  EXPECT_NE(apply(loaded, inputs[1], "UNKNOWN").xml.find("Page &amp; title"), std::string::npos);
  // The entity in the source comes out as a plain "&" in the text, whereas the title above is
  // escaped because it is read from the XML.
  EXPECT_NE(apply(loaded, inputs[2], "UNKNOWN").text.find("xml text & more"), std::string::npos);
  const std::string bin = apply(loaded, inputs[3], "bin").text;
  EXPECT_NE(bin.find("which pairs of letters"), std::string::npos);
  EXPECT_EQ(bin.find("secret"), std::string::npos);
  // An unlisted type leaves the document untouched.
  EXPECT_EQ(apply(loaded, inputs[3], "doc").xml, "");
  free_text_filter(built, 0);
  free_text_filter(loaded, 0);
}

TEST(TextFilter, MissingPartsAndDamage) {
  vizev_testing::recording_handler rec;
  // Called for its files alone: the table it writes is named by the configuration without types
  // further down.
  write_fixtures();
  // A table that cannot be loaded fails the build.
  std::ofstream(temp("tf_bad.config")) << "tid=" << temp("missing.bigram") << "\n";
  EXPECT_EQ(build_text_filter(temp("tf_bad.config").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0));
  // No types at all: an UNKNOWN binary document goes through the run filter
  // without a pattern set.
  std::ofstream(temp("tf_tid.config")) << "tid=" << temp("tf.bigram") << "\n";
  text_filter* tf = build_text_filter(temp("tf_tid.config").c_str());
  ASSERT_NE(tf, nullptr);
  std::string binary(300, '\x02');
  binary.replace(50, 48, "runs that read like words pass the filter now");
  EXPECT_NE(apply(tf, binary, "UNKNOWN").text.find("read like words"), std::string::npos);
  EXPECT_EQ(apply(tf, "{\\rtf1 x}", "UNKNOWN").text, "");
  free_text_filter(tf, 0);
  EXPECT_EQ(load_text_filter(temp("nothing.filter").c_str()), nullptr);
  // Cut filter files and a count beyond the data are refused.
  text_filter* built = build_text_filter(write_fixtures().c_str());
  ASSERT_NE(built, nullptr);
  FILE* f = std::fopen(temp("tf_whole.filter").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_text_filter(f, built), 1);
  // A failed flush would leave a short file, and the cuts below would then prove nothing, so
  // closing is checked too.
  ASSERT_EQ(std::fclose(f), 0);
  free_text_filter(built, 0);
  std::ifstream in(temp("tf_whole.filter"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 262144u);
  // The cuts range from an empty file to one that lacks just its last byte, so a loader that
  // checks only the beginning would be caught.
  for (const size_t cut : {size_t{0}, size_t{3}, size_t{40}, whole.size() / 2, whole.size() - 1}) {
    // Each pass truncates and rewrites the same file, and the temporary stream closes it before
    // the load.
    std::ofstream(temp("cut.filter"), std::ios::binary) << whole.substr(0, cut);
    EXPECT_EQ(load_text_filter(temp("cut.filter").c_str()), nullptr) << cut;
  }
  std::string big = whole;
  // The file keeps its full length here, so unlike the cuts above it has no missing end to give
  // the damage away.
  big[3] = '\x7f';
  std::ofstream(temp("big.filter"), std::ios::binary) << big;
  EXPECT_EQ(load_text_filter(temp("big.filter").c_str()), nullptr);
}

}  // namespace
