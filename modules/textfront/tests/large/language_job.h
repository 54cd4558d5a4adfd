// A qel session over this build's modules and language resources, and
// TERMSIFT's KEY rows read back, for the job tests of the languages built
// from word lists at build time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "test_support.h"

namespace language_job {

// One row of TERMSIFT's KEY data set: the term, its role and the term of its
// parent row ("" without parent).
// Each column's position by its name in lower case.
inline std::map<std::string, size_t> lower_case_columns(const qel::table_reader& r) {
  std::map<std::string, size_t> col;
  for (size_t i = 0; i < r.vars().size(); ++i) {
    std::string n = r.vars()[i].name;
    std::transform(n.begin(), n.end(), n.begin(), ::tolower);
    col[n] = i;
  }
  return col;
}

struct key_row {
  std::string term, role, parent;
};

// A session whose QELROOT holds the built resources; the test is skipped
// when one of the languages' taggers was not built.
struct session_test : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;

  explicit session_test(std::vector<std::string> codes) : codes_(std::move(codes)) {}

  void SetUp() override {
    std::string res = QEL_RESOURCE_ROOT;
    for (const std::string& code : codes_)
      if (!std::filesystem::exists(res + "/" + code + ".utf8.std.htagger"))
        GTEST_SKIP() << "language resources not built";
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
  }

  // TERMSIFT over the documents (one row each) in the language, with the
  // extra options; its KEY rows in their order.
  std::vector<key_row> key_rows(const std::vector<std::string>& docs, const std::string& language,
                                const std::string& extra = "") {
    std::string csv = "id,text\n";
    for (size_t i = 0; i < docs.size(); ++i)
      csv += std::to_string(i + 1) + ",\"" + docs[i] + "\"\n";
    std::string err;
    EXPECT_TRUE(qel::import_csv(s, dir.write(language + ".csv", csv),
                                qeltest::ds(("work." + language).c_str()), "id=char(8)", &err))
        << err;
    EXPECT_EQ(qel::run_job_text(s, "proc termsift data=work." + language +
                                       " out=work.o key=work.k language=\"" + language +
                                       "\" tagging=yes stemming=yes " + extra + "; var text; run;"),
              0)
        << s.all_lines();
    std::vector<key_row> out;
    auto r = s.store.open_read(qeltest::ds("work.k"), &err);
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    std::map<std::string, size_t> col = lower_case_columns(*r);
    auto text = [&](size_t i) {
      std::string v = r->text(i);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return v;
    };
    std::vector<std::pair<key_row, double>> rows;  // with the parent's key, -1 for none
    std::map<double, std::string> term_of;
    while (r->next()) {
      const std::string term = text(col["term"]);
      term_of[r->number(col["key"])] = term;
      rows.push_back({{term, text(col["role"]), ""},
                      r->is_missing(col["parent"]) ? -1 : r->number(col["parent"])});
    }
    for (auto& [row, parent] : rows) {
      if (parent >= 0) row.parent = term_of[parent];
      out.push_back(std::move(row));
    }
    return out;
  }

 private:
  std::vector<std::string> codes_;
};

}  // namespace language_job
