// HTML to text against libxml2's HTML parser: on real pages the converter's
// text, white space removed, equals the character data that libxml2 finds
// outside script and style elements (references decoded). The sample pages
// are committed under examples/; HTML_TEXT_PAGES may name a folder of further
// pages (e.g. /usr/share/doc/python3.11/html) to compare them all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/html_text_reference.h"
#include "testing/source_dir.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string without_space(const std::string& s) {
  std::string o;
  for (char c : s)
    if (!is_space(c)) o += c;
  return o;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first place where the two texts differ, with some context.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 40 ? i - 40 : 0;
  return "at " + std::to_string(i) + ":\n  converter: " + a.substr(from, 100) +
         "\n  libxml2:   " + b.substr(from, 100);
}

std::vector<std::filesystem::path> pages() {
  std::vector<std::filesystem::path> out;
  for (const auto& e :
       std::filesystem::directory_iterator(vizev_testing::source_dir() + "/examples"))
    if (e.path().filename().string().rfind("webpage-", 0) == 0) out.push_back(e.path());
  if (const char* more = std::getenv("HTML_TEXT_PAGES"))
    for (const auto& e : std::filesystem::recursive_directory_iterator(more))
      if (e.path().extension() == ".html") out.push_back(e.path());
  return out;
}

TEST(HtmlTextLibxml2, PagesGiveTheCharacterDataOfLibxml2) {
  const std::vector<std::filesystem::path> files = pages();
  ASSERT_GE(files.size(), 2u);
  for (const auto& p : files) {
    const std::string html = read_file(p);
    std::string theirs;
    vizev_testing::libxml2_html_text(html, theirs);
    theirs = without_space(theirs);
    const std::string ours = without_space(vizev_testing::html_text_of(html));
    EXPECT_EQ(ours, theirs) << p << " " << first_difference(ours, theirs);
  }
}

}  // namespace

#include "mvfilter/html_text.h"

namespace {

// Pages cut anywhere (inside a tag, a comment, a script, a reference) give a
// prefix of the whole page's text, white space aside, through both
// converters: nothing is read beyond the cut.
TEST(HtmlTextLibxml2, CutPagesConvertToPrefixes) {
  for (const auto& p : pages()) {
    if (p.filename().string().rfind("webpage-", 0) != 0) continue;  // the samples are enough
    const std::string html = read_file(p);
    const std::string whole = without_space(vizev_testing::html_text_of(html));
    for (size_t cut = 0; cut < html.size(); cut += 211) {
      const std::string part = html.substr(0, cut);
      const std::string text = without_space(vizev_testing::html_text_of(part));
      ASSERT_LE(text.size(), whole.size()) << cut;
      // A reference cut short may decode to another character, and an
      // unclosed tag or block drops the rest: compare up to the last byte
      // that the cut can touch.
      const size_t n = text.size() > 8 ? text.size() - 8 : 0;
      EXPECT_EQ(text.substr(0, n), whole.substr(0, n)) << p << " cut at " << cut;
      html_text_state table{};
      d_string* out = new_d_string(0);
      html_to_text(out, part.c_str(), 1, &table, 1);
      EXPECT_LE(out->length, part.size());
      free_d_string(out);
    }
  }
}

}  // namespace
