// A long document through qel with this build's modules and English
// resources: TERMSIFT keys and counts its records a piece at a time while
// the text front parses it, and counts exactly what the whole document
// holds. A document made of one text repeated counts every term of that
// text as many times over, with the same term table, tagged and stemmed or
// not.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "job.h"
#include "test_support.h"

namespace {

struct long_document_job : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;

  void SetUp() override {
    std::string res = QEL_RESOURCE_ROOT;
    if (!std::filesystem::exists(res + "/en.utf8.std.htagger"))
      GTEST_SKIP() << "English resources not built";
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
  }
  void import_paths(const std::string& name, const std::string& path) {
    std::string f = dir.write(name + ".csv", "path\n" + path + "\n");
    std::string err;
    ASSERT_TRUE(
        qel::import_csv(s, f, qeltest::ds(("work." + name).c_str()), "path=char(400)", &err))
        << err;
  }
  // Every value of a data set, row by row: numbers and texts (blanks
  // trimmed) as text, and the number in `scaled` multiplied by `factor`.
  std::vector<std::string> values(const std::string& name, const std::string& scaled,
                                  double factor) {
    std::vector<std::string> out;
    std::string err;
    auto r = s.store.open_read(qeltest::ds(("work." + name).c_str()), &err);
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    while (r->next()) {
      std::string line;
      for (size_t i = 0; i < r->vars().size(); ++i) {
        if (r->vars()[i].type == 1) {
          double v = r->is_missing(i) ? NAN : r->number(i);
          std::string vname = r->vars()[i].name;
          for (char& c : vname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (vname == scaled) v *= factor;
          line += std::to_string(v);
        } else {
          std::string t = r->text(i);
          while (!t.empty() && t.back() == ' ') t.pop_back();
          line += t;
        }
        line += "|";
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(long_document_job, CountsAsItsRepeatedText) {
  const std::string unit =
      "The dogs barked at the cats. A dog barks; cats sleep.\nThe big cat barked, and the "
      "dogs were sleeping in 1999. ";
  const int repeats = 5000;  // some 130,000 records: several pieces
  std::string text;
  for (int i = 0; i < repeats; ++i) text += unit;
  import_paths("short", dir.write("short.txt", unit));
  import_paths("long", dir.write("long.txt", text));
  for (const char* options : {" tagging=no stemming=no", " stemming=yes tagging=yes"}) {
    for (const char* d : {"short", "long"})
      ASSERT_EQ(qel::run_job_text(s, std::string("proc termsift data=work.") + d +
                                         " out=work.out_" + d + " key=work.key_" + d +
                                         " namedfile" + options + "; var path; run;"),
                0)
          << s.all_lines();
    EXPECT_EQ(values("key_long", "", 1), values("key_short", "freq", repeats)) << options;
    EXPECT_EQ(values("out_long", "", 1), values("out_short", "_count_", repeats)) << options;
  }
}

}  // namespace
