// Test fixture of the LXUTIL tests: a host session whose LXUTIL procedure
// is this build's procedure code, linked in-process as module "lxtestmd",
// with helpers to import CSV text, run job text and read data sets back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job.h"
#include "module_loader.h"
#include "test_support.h"
#include "text_util.h"

extern "C" qel::image_information* mcn_main(uint64_t* vector, void* context);

namespace lxtest {

using table = std::vector<std::vector<double>>;

struct lx_session : ::testing::Test {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;

  void SetUp() override {
    qel::register_builtin_module("lxtestmd", &mcn_main);
    s.map_procedure("LXUTIL", "lxtestmd");
    ASSERT_TRUE(s.load_module("lxtestmd")) << s.all_lines();
  }

  // Imports CSV text into WORK.<member>; `types` as for PROC IMPORT.
  void import(const std::string& member, const std::string& csv, const std::string& types = "") {
    qeltest::import_csv_text(s, dir, member, csv, types);
  }

  // Runs job text; returns the number of ERROR lines.
  int run(const std::string& job) { return qel::run_job_text(s, job); }

  // The numeric rows of WORK.<member> (empty when it does not exist).
  table rows(const std::string& member) {
    table out;
    qel::ds_name n{"WORK", qel::upper(member)};
    std::string err;
    if (!s.store.exists(n)) return out;
    auto r = s.store.open_read(n, &err);
    while (r && r->next()) {
      std::vector<double> row;
      for (size_t i = 0; i < r->vars().size(); ++i)
        row.push_back(r->vars()[i].type == 1 ? r->number(i) : 0);
      out.push_back(row);
    }
    return out;
  }
  // Every value of WORK.<member> as text, numbers with %.17g and missing
  // values as "."; the first row holds the variable names.
  std::vector<std::vector<std::string>> cells(const std::string& member) {
    std::vector<std::vector<std::string>> out;
    qel::ds_name n{"WORK", qel::upper(member)};
    std::string err;
    if (!s.store.exists(n)) return out;
    auto r = s.store.open_read(n, &err);
    if (!r) return out;
    std::vector<std::string> names;
    for (const auto& v : r->vars()) names.push_back(v.name);
    out.push_back(names);
    while (r->next()) {
      std::vector<std::string> row;
      for (size_t i = 0; i < r->vars().size(); ++i) {
        if (r->vars()[i].type != 1) {
          row.emplace_back(qel::trim_right_blanks(r->text(i)));
          continue;
        }
        double d = r->number(i);
        char buf[32];
        snprintf(buf, sizeof buf, "%.17g", d);
        row.push_back(d != d ? "." : buf);
      }
      out.push_back(row);
    }
    return out;
  }
  bool exists(const std::string& member) {
    qel::ds_name n{"WORK", qel::upper(member)};
    return s.store.exists(n);
  }

  // Messages of catalog 710 issued so far, by number.
  int issued(uint32_t number) const {
    int n = 0;
    for (const auto& m : s.log.messages())
      if (m.catalog == 710 && m.number == number) ++n;
    return n;
  }
  std::string text_of(uint32_t number) const {
    for (const auto& m : s.log.messages())
      if (m.catalog == 710 && m.number == number) return m.text;
    return "";
  }
  std::string macro(const std::string& name) const {
    std::string v;
    s.get_macro(name, v);
    return v;
  }
};

// The collection of the worked example: a parent "run" (term 1) with its
// own row, its "+" family row and two children, four plain terms of which
// "bird" (term 6) carries FILTER 2, in the shape TERMSIFT writes its term
// table (plus the optional FILTER column), and the counts of five documents
// in the shape of TERMSIFT's out table.
inline const char* kKeyCsv =
    "Term,Role,Attribute,Freq,numdocs,Keep,Key,Parent,Parent_id,_ispar,FILTER\n"
    "run,Verb,Alpha,4,3,Y,1,1,1,.,0\n"
    "run,Verb,Alpha,10,5,Y,1,,1,+,\n"
    "runs,Verb,Alpha,4,2,Y,2,1,1,.,0\n"
    "running,Verb,Alpha,3,2,Y,3,1,1,.,0\n"
    "dog,Noun,Alpha,5,4,Y,4,,4, ,0\n"
    "cat,Noun,Alpha,6,3,Y,5,,5, ,0\n"
    "bird,Noun,Alpha,2,2,Y,6,,6, ,2\n"
    "fish,Noun,Alpha,8,4,Y,7,,7, ,0\n";
inline const char* kKeyTypes =
    "Keep=char(1),_ispar=char(1),Term=char(12),Role=char(8),Attribute=char(8)";
inline const char* kDataCsv =
    "_TERMNUM_,_DOCUMENT_,_COUNT_\n"
    "1,1,2\n1,3,1\n1,5,1\n2,1,1\n2,2,3\n3,2,1\n3,4,2\n4,1,1\n4,2,1\n4,3,2\n"
    "4,4,1\n5,3,3\n5,4,1\n5,5,2\n6,1,1\n6,4,1\n7,2,2\n7,3,1\n7,4,1\n7,5,4\n";

}  // namespace lxtest
