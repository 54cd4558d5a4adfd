// HTML pages end to end through qel with this build's modules and English
// resources: TERMSIFT with NAMEDFILE over the sample pages
// (examples/webpage-*.html) takes its terms from the converted text only,
// with references decoded and offsets into that text.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job.h"
#include "test_support.h"
#include "testing/html_text_reference.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct html_job : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::vector<std::string> pages;

  void SetUp() override {
    std::string res = QEL_RESOURCE_ROOT;
    if (!std::filesystem::exists(res + "/en.utf8.std.htagger"))
      GTEST_SKIP() << "English resources not built";
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
    for (const char* name : {"webpage-about.html", "webpage-bugs.html"})
      pages.push_back(std::string(QEL_SOURCE_DIR) + "/examples/" + name);
  }
  void import(const std::string& name, const std::string& csv, const std::string& types = "") {
    std::string f = dir.write(name + ".csv", csv);
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, f, qeltest::ds(("work." + name).c_str()), types, &err)) << err;
  }
  void job(const std::string& text) { ASSERT_EQ(qel::run_job_text(s, text), 0) << s.all_lines(); }
  // Rows of a data set: numbers (missing as NaN) and texts, by variable name.
  struct table {
    std::vector<std::string> names;
    std::vector<std::vector<double>> numbers;
    std::vector<std::vector<std::string>> texts;
    size_t column(const std::string& n) const {
      for (size_t i = 0; i < names.size(); ++i)
        if (qeltest::ascii_lower(names[i]) == qeltest::ascii_lower(n)) return i;
      ADD_FAILURE() << "no variable " << n;
      return 0;
    }
  };
  table rows(const std::string& name) {
    table t;
    std::string err;
    auto r = s.store.open_read(qeltest::ds(("work." + name).c_str()), &err);
    if (!r) {
      ADD_FAILURE() << err;
      return t;
    }
    for (const auto& v : r->vars()) t.names.push_back(v.name);
    while (r->next()) {
      std::vector<double> nums;
      std::vector<std::string> texts;
      for (size_t i = 0; i < r->vars().size(); ++i) {
        const bool number = r->vars()[i].type == 1;
        nums.push_back(number && !r->is_missing(i) ? r->number(i) : NAN);
        std::string v = number ? "" : r->text(i);
        while (!v.empty() && v.back() == ' ') v.pop_back();  // fixed width, blank padded
        texts.push_back(v);
      }
      t.numbers.push_back(nums);
      t.texts.push_back(texts);
    }
    return t;
  }
};

TEST_F(html_job, TermsiftTakesTermsFromTheConvertedPages) {
  import("pages", "path\n" + pages[0] + "\n" + pages[1] + "\n", "path=char(400)");
  job("proc termsift data=work.pages out=work.out outoffset=work.pos key=work.key namedfile "
      "addoffset addterm; var path; run;");
  const std::string text[2] = {vizev_testing::html_text_of(read_file(pages[0])),
                               vizev_testing::html_text_of(read_file(pages[1]))};
  const std::string low[2] = {qeltest::ascii_lower(text[0]), qeltest::ascii_lower(text[1])};

  const table key = rows("key");
  const size_t term = key.column("term");
  ASSERT_GT(key.texts.size(), 100u);
  bool raquo = false;
  for (const auto& row : key.texts) {
    const std::string t = row[term];
    // Every term is text of a converted page: nothing from markup, script
    // or style, and no reference left undecoded.
    EXPECT_TRUE(low[0].find(t) != std::string::npos || low[1].find(t) != std::string::npos) << t;
    EXPECT_EQ(t.find('&'), std::string::npos) << t;
    for (const char* markup :
         {"href", "stylesheet", "javascript", "viewport", "documentation_options"})
      EXPECT_NE(t, markup);
    raquo = raquo || t == "\xC2\xBB";  // "&#187;" in the navigation bar
  }
  EXPECT_TRUE(raquo);

  // Offsets and lengths of the occurrences point into the converted text.
  const table pos = rows("pos");
  const size_t doc = pos.column("_DOCUMENT_"), off = pos.column("_OFFSET_"),
               len = pos.column("_LENGTH_"), pterm = pos.column("_TERM_");
  ASSERT_GT(pos.numbers.size(), 500u);
  size_t checked = 0;
  for (size_t i = 0; i < pos.numbers.size(); ++i) {
    const size_t d = static_cast<size_t>(pos.numbers[i][doc]) - 1;
    const size_t o = static_cast<size_t>(pos.numbers[i][off]);
    const size_t n = static_cast<size_t>(pos.numbers[i][len]);
    ASSERT_LT(d, 2u);
    ASSERT_LE(o + n, text[d].size());
    EXPECT_EQ(qeltest::ascii_lower(text[d].substr(o, n)), qeltest::ascii_lower(pos.texts[i][pterm]))
        << i;
    ++checked;
  }
  EXPECT_EQ(checked, pos.numbers.size());
}

}  // namespace
