// Fixture of the scoring-function tests: a session with this build's
// modules and English resources, the parser options of a small TERMSIFT run
// (WORK.CFG) and a small projection data set (WORK.PROJ).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "job.h"
#include "test_support.h"

namespace scoretest {

using rows_t = std::vector<std::vector<double>>;

struct score_session : ::testing::Test {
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
    // The parser options of a TERMSIFT run (tagging and stemming).
    import("docs", "id,text\n1,The cat sleeps.\n");
    job("proc termsift data=work.docs out=work.tsout key=work.tskey config=work.cfg stemming=yes "
        "tagging=yes;"
        " var text; run;");
    // A small projection: TERM, ROLE, KEY, PARENT, WEIGHT and two factors.
    // "kitten" counts under its parent "cat"; "bark" has no factor row.
    import("proj",
           "TERM,ROLE,KEY,PARENT,WEIGHT,_COL_1,_COL_2\n"
           "cat,Noun,1,,0.5,3,4\n"
           "dog,Noun,2,,2,1,-1\n"
           "kitten,Noun,3,1,,,\n"
           "sleep,Verb,4,,1,0.25,2\n"
           "bark,Noun,5,,1,,\n",
           "TERM=char(16),ROLE=char(8)");
  }
  void import(const std::string& name, const std::string& csv, const std::string& types = "") {
    std::string f = dir.write(name + ".csv", csv);
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, f, qeltest::ds(("work." + name).c_str()), types, &err)) << err;
  }
  void job(const std::string& text) { ASSERT_EQ(qel::run_job_text(s, text), 0) << s.all_lines(); }
  // A job whose functions report failures in the log (the step itself runs).
  void job_with_errors(const std::string& text) { qel::run_job_text(s, text); }
  // The numeric variables of a data set, row by row (missing as NaN).
  rows_t rows(const std::string& name, std::vector<std::string>* names = nullptr) {
    std::string err;
    auto r = s.store.open_read(qeltest::ds(("work." + name).c_str()), &err);
    rows_t out;
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    if (names) {
      names->clear();
      for (const auto& v : r->vars())
        if (v.type == 1) names->push_back(v.name);
    }
    while (r->next()) {
      std::vector<double> row;
      for (size_t i = 0; i < r->vars().size(); ++i)
        if (r->vars()[i].type == 1) row.push_back(r->is_missing(i) ? NAN : r->number(i));
      out.push_back(row);
    }
    return out;
  }
  size_t count_lines(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : s.log.lines()) n += l.find(part) != std::string::npos;
    return n;
  }
};

}  // namespace scoretest
