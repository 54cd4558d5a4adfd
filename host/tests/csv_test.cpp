#include "csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "job.h"
#include "test_support.h"

using namespace qel;

namespace {

using records = std::vector<std::vector<std::string>>;

TEST(Csv, ParsesRecords) {
  struct row {
    const char* text;
    records want;
  } rows[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",\"he said \"\"hi\"\"\"\n", {{"x,y", "he said \"hi\""}}},
      {"\"line1\nline2\",z", {{"line1\nline2", "z"}}},
      {",,\n", {{"", "", ""}}},
      {"\"\"\n", {{""}}},
      {"a,\"b\"c\n", {{"a", "bc"}}},
      // LF, CR LF and CR alone each end a record; a CR right before a CR LF
      // ends its record by itself, and the CR LF then ends a blank one.
      {"a\rb\r", {{"a"}, {"b"}}},
      {"a\r\r\n", {{"a"}, {""}}},
      {"a,b\r\r\nc,d\r\r\n", {{"a", "b"}, {""}, {"c", "d"}, {""}}},
      {"\"a\"\r\r\n", {{"a"}, {""}}},
      {"a\r\r\r\n", {{"a"}, {""}, {""}}},
      {"a\n\r\nb", {{"a"}, {""}, {"b"}}},
      // Inside quotes every line end is data.
      {"\"a\r\"\r\n", {{"a\r"}}},
      {"\"a\r\r\n\"\n", {{"a\r\r\n"}}},
  };
  for (const auto& r : rows) {
    records got;
    std::string err;
    ASSERT_TRUE(parse_csv_text(r.text, got, &err)) << r.text;
    EXPECT_EQ(got, r.want) << r.text;
  }
  records got;
  std::string err;
  EXPECT_FALSE(parse_csv_text("\"open,1\n2,3\n", got, &err));
}

// The line of each record, as error messages give it: a CR alone counts as a
// line end, a CR LF as one, inside quotes too.
TEST(Csv, CountsLines) {
  struct row {
    const char* text;
    std::vector<long> first, last;  // per record: the line it starts and ends on
  } rows[] = {
      {"a\r\r\nb\n", {1, 2, 3}, {1, 2, 3}},
      {"\"x\r\ny\"\rz\n", {1, 3}, {2, 3}},
      {"\"x\ry\"\r\r\n", {1, 3}, {2, 3}},
  };
  for (const auto& r : rows) {
    FILE* f = fmemopen(const_cast<char*>(r.text), strlen(r.text), "rb");
    ASSERT_NE(f, nullptr);
    csv_reader rd(f);
    std::vector<std::string> rec;
    std::vector<long> first, last;
    while (rd.next(rec)) {
      first.push_back(rd.record_line());
      last.push_back(rd.line());
    }
    fclose(f);
    EXPECT_EQ(first, r.first) << r.text;
    EXPECT_EQ(last, r.last) << r.text;
  }
}

// python3 from PATH, or "" when there is none.
std::string find_python() {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string p = dir + "/python3";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Python's csv module reads each input (newline='', so that CR, LF and CR LF
// all end lines and line ends inside quotes stay). Per input one line:
// "ok", "eod" (the strict reader found the end inside quotes) or "other"
// (the strict reader refused something else), a blank, then the records of
// the lenient reader, each as ":" fields in hex joined by "," "@" the line
// count after the record.
const char kPythonReader[] = R"(
import csv, io, sys
def records(text, strict):
    r = csv.reader(io.StringIO(text, newline=''), strict=strict)
    return ''.join(':' + ','.join(f.encode('latin-1').hex() for f in rec) + '@' + str(r.line_num)
                   for rec in r)
with open(sys.argv[1]) as inputs, open(sys.argv[2], 'w') as out:
    for line in inputs:
        text = bytes.fromhex(line.strip()).decode('latin-1')
        try:
            records(text, True)
            status = 'ok'
        except csv.Error as e:
            status = 'eod' if 'unexpected end of data' in str(e) else 'other'
        out.write(status + ' ' + records(text, False) + '\n')
)";

// The same form from our reader; false when it reports a malformed input.
bool our_records(const std::string& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!f) return false;
  csv_reader r(f);
  std::vector<std::string> rec;
  while (r.next(rec)) {
    out += ':';
    for (size_t i = 0; i < rec.size(); ++i) out += (i ? "," : "") + hex(rec[i]);
    out += '@' + std::to_string(r.line());
  }
  fclose(f);
  return r.error().empty();
}

// Every text of up to six bytes over the bytes that matter to the reader,
// and longer random ones, read by Python's csv module and by ours: the
// same records (a blank line is an empty record there and one empty field
// here) and the same line counts; an end inside quotes is an error here.
TEST(Csv, ReadsAsPythonCsvModule) {
  std::string python = find_python();
  if (python.empty()) GTEST_SKIP() << "no python3";
  const std::string alphabet = "a,\"\r\n";
  std::vector<std::string> inputs{""};
  for (size_t begin = 0; inputs.back().size() < 6;) {
    size_t end = inputs.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) inputs.push_back(inputs[i] + c);
    begin = end;
  }
  std::mt19937 rng(17);
  const std::string wide = alphabet + " b\xC3\xA9";
  for (int i = 0; i < 2000; ++i) {
    std::string t(7 + rng() % 30, ' ');
    for (char& c : t) c = wide[rng() % wide.size()];
    inputs.push_back(t);
  }
  qeltest::temp_dir dir;
  std::string list;
  for (const auto& t : inputs) list += hex(t) + "\n";
  std::string in = dir.write("inputs", list), out = dir.file("records");
  ASSERT_EQ(qeltest::spawn({python, "-c", kPythonReader, in, out}, dir.file("log")), 0)
      << qeltest::read_file(dir.file("log"));
  std::istringstream answers(qeltest::read_file(out));
  std::string line;
  size_t checked = 0, errors = 0, differ = 0;
  for (const auto& t : inputs) {
    ASSERT_TRUE(std::getline(answers, line)) << "python answered " << checked << " inputs";
    std::string status = line.substr(0, line.find(' '));
    std::string theirs = line.substr(line.find(' ') + 1), ours;
    bool read = our_records(t, ours);
    // Only an end inside quotes is refused.
    bool same = read ? status != "eod" && ours == theirs : status != "ok";
    errors += !read;
    if (!same && ++differ <= 5)
      ADD_FAILURE() << "input " << hex(t) << ": python " << line << ", ours "
                    << (read ? ours : "refused");
    ++checked;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(errors, 0u);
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

// A CR before a CR LF ends a line: in a one-column file the blank line that
// follows is a row with a missing value, elsewhere it is skipped. What export
// writes imports to the same rows and exports to the same bytes again.
TEST(Csv, CrBeforeCrLfImportsAndExportsTheSame) {
  struct row {
    const char* csv;
    const char* out;  // the export
  } rows[] = {
      {"x\r\r\n1\r\r\n", "x\n\"\"\n1\n\"\"\n"},
      {"t\r\r\na\r\r\nb\r\n", "t\n\"\"\na\n\"\"\nb\n"},
      {"a,b\r\r\n1,x\r\r\n2,y\r\r\n", "a,b\n1,x\n2,y\n"},
      {"a,b\r\n1,\"p\r\"\r\r\n", "a,b\n1,\"p\r\"\n"},
  };
  qeltest::temp_dir dir;
  for (const auto& r : rows) {
    qeltest::quiet_session s;
    std::string in = dir.write("in.csv", r.csv), out = dir.file("out.csv");
    std::string again = dir.file("again.csv"), err;
    ASSERT_TRUE(import_csv(s, in, qeltest::ds("t"), "", &err)) << r.csv << err;
    ASSERT_TRUE(export_csv(s, qeltest::ds("t"), out, &err)) << err;
    EXPECT_EQ(qeltest::read_file(out), r.out) << r.csv;
    ASSERT_TRUE(import_csv(s, out, qeltest::ds("u"), "", &err)) << err;
    ASSERT_TRUE(export_csv(s, qeltest::ds("u"), again, &err)) << err;
    EXPECT_EQ(qeltest::read_file(again), r.out) << r.csv;
  }
}

}  // namespace
