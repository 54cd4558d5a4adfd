#include "csv.h"

#include <gtest/gtest.h>

#include "job.h"
#include "test_support.h"

using namespace qel;

namespace {

TEST(Csv, ParsesRecords) {
  struct row {
    const char* text;
    std::vector<std::vector<std::string>> want;
  } rows[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",\"he said \"\"hi\"\"\"\n", {{"x,y", "he said \"hi\""}}},
      {"\"line1\nline2\",z", {{"line1\nline2", "z"}}},
      {",,\n", {{"", "", ""}}},
      {"\"\"\n", {{""}}},
      {"a,\"b\"c\n", {{"a", "bc"}}},
  };
  for (const auto& r : rows) {
    std::vector<std::vector<std::string>> got;
    std::string err;
    ASSERT_TRUE(parse_csv_text(r.text, got, &err)) << r.text;
    EXPECT_EQ(got, r.want) << r.text;
  }
  std::vector<std::vector<std::string>> got;
  std::string err;
  EXPECT_FALSE(parse_csv_text("\"open,1\n2,3\n", got, &err));
}

TEST(Csv, ImportExportRoundTrip) {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string in = dir.write("in.csv",
                             "id,name,score,note\n"
                             "1,Ann,2.5,\"a, b\"\n"
                             "2,Bö,,\"two\nlines\"\n"
                             "3,  padded,-1000,\n");
  ds_name n;
  parse_ds_name("work.t", n);
  std::string err;
  ASSERT_TRUE(import_csv(s, in, n, "", &err)) << err;
  std::vector<variable> vars;
  ASSERT_TRUE(s.store.describe(n, vars, &err));
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(vars[0].type, 1);
  EXPECT_EQ(vars[1].type, 2);
  EXPECT_EQ(vars[1].width, 8u);  // "  padded"
  EXPECT_EQ(vars[2].type, 1);
  EXPECT_EQ(vars[3].type, 2);
  std::string out = dir.file("out.csv");
  ASSERT_TRUE(export_csv(s, n, out, &err)) << err;
  EXPECT_EQ(qeltest::read_file(out),
            "id,name,score,note\n"
            "1,Ann,2.5,\"a, b\"\n"
            "2,Bö,,\"two\nlines\"\n"
            "3,\"  padded\",-1000,\n");
  // Types given: id as text.
  ASSERT_TRUE(import_csv(s, in, n, "id=char(4),score=num", &err)) << err;
  ASSERT_TRUE(s.store.describe(n, vars, &err));
  EXPECT_EQ(vars[0].type, 2);
  EXPECT_EQ(vars[0].width, 4u);
  EXPECT_FALSE(import_csv(s, in, n, "nosuch=num", &err));
  // Ragged rows are refused.
  std::string bad = dir.write("bad.csv", "a,b\n1\n");
  EXPECT_FALSE(import_csv(s, bad, n, "", &err));
}

}  // namespace
