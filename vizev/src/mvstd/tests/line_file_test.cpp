// Whole-file, stream and line readers: the end-of-file protocol on awkward
// inputs, long lines, and line_file.
#include "mvstd/line_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "testing/temp_dir.h"

namespace {

// Errors in the order raised, shared by all tests of the fixture, so SetUp empties it.
std::vector<std::pair<uint32_t, std::string>> g_raised;
void record(uint32_t code, const char* message) { g_raised.emplace_back(code, message); }

using str_ptr = std::unique_ptr<d_string, free_fn<free_d_string>>;

// One string serves every reader within a test, so each reader must replace what the one before
// left, whether longer or shorter.
class LineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record);
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.dir();
    s_.reset(new_d_string(10));
  }
  // Takes the recording handler out again, so that it does not stay installed for tests outside
  // this fixture.
  void TearDown() override { reset_p_catch(); }
  std::string file(const std::string& name, const std::string& content) {
    const std::string p = dir_ + "/" + name;
    // Binary mode keeps CR and LF as given. The temporary stream is closed at the end of this
    // statement, so the content is in the file before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // Every result of fgets_d_string until it returns 0, as "1:text" items.
  std::vector<std::string> all_lines(const std::string& content,
                                     int (*reader)(d_string*, FILE*) = fgets_d_string) {
    FILE* f = fopen(file("lines", content).c_str(), "rb");
    std::vector<std::string> out;
    // The guard makes a reader that does not reach 0 fail on its list of lines instead of looping
    // forever.
    for (int guard = 0; guard < 100 && reader(s_.get(), f); ++guard) {
      EXPECT_EQ(s_->length, std::strlen(s_->buf));
      out.push_back(std::string(s_->buf, s_->length));
    }
    fclose_file(f);
    return out;
  }
  vizev_testing::temp_dir tmp_{"h2_lines"};
  std::string dir_;
  str_ptr s_;
};

TEST_F(LineFile, EndOfFileProtocol) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } rows[] = {
      {"a\nb", {"a", "b"}},            // no final line feed: each line once, then 0
      {"a\nb\n", {"a", "b", ""}},      // final line feed: one more empty line, then 0
      {"", {""}},                      // empty file
      {"a\r\nb\r\n", {"a", "b", ""}},  // CR LF stripped
      {"a\r\r\n\n", {"a", "", ""}},    // all trailing CR and LF go
      {"\n\nx", {"", "", "x"}},
  };
  for (const auto& row : rows) EXPECT_EQ(all_lines(row.content), row.lines) << row.content;
}

// read_text_line: no extra empty line after a final line feed, and carriage
// returns kept or stripped on request. The reference splits the text at
// each line feed.
TEST_F(LineFile, TextLinesIntoStdString) {
  // For "a\nb" the start goes 0, 2, 4 and passes the end; for "a\nb\n" it stops at 4, the size, so
  // no empty line is added after the final line feed.
  auto reference = [](const std::string& text, bool strip_cr) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      while (strip_cr && !line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  };
  // The texts cover carriage returns inside a line, which stay even when stripping, several at a
  // line's end, and a line of 5000 bytes.
  const std::string texts[] = {"",          "\n",          "a",
                               "a\nb",      "a\nb\n",      "\n\nx",
                               "a\r\r\n\r", "x\r\ny\rz\r", std::string(5000, 'q') + "\n"};
  for (bool strip_cr : {false, true}) {
    for (const std::string& text : texts) {
      FILE* f = fopen(file("text", text).c_str(), "rb");
      ASSERT_NE(f, nullptr);
      std::vector<std::string> lines;
      // A leftover text shows that the reader empties the line when it returns 0, even for an
      // empty file, where no line was read at all.
      std::string line = "stale";
      for (int guard = 0; guard < 100 && read_text_line(f, &line, strip_cr); ++guard)
        lines.push_back(line);
      EXPECT_TRUE(line.empty());
      fclose_file(f);
      EXPECT_EQ(lines, reference(text, strip_cr)) << text.substr(0, 20) << " strip " << strip_cr;
    }
  }
}

TEST_F(LineFile, LongLinesAreReadWhole) {
  const std::string line(3000, 'q');
  FILE* f = fopen(file("long", line + "\nnext\n").c_str(), "r");
  ASSERT_TRUE(fgets_d_string(s_.get(), f));
  EXPECT_EQ(s_->length, 3000u);
  EXPECT_EQ(std::string(s_->buf), line);
  // 3000 bytes and the NUL need 3001, which 2048 cannot hold.
  EXPECT_EQ(s_->capacity, 4096u);  // 1024, then 2048, then 4096
  ASSERT_TRUE(fgets_d_string(s_.get(), f));
  EXPECT_STREQ(s_->buf, "next");
  // Lines that exactly fill the buffer, with and without their line feed.
  for (size_t n : {1022u, 1023u, 1024u, 2046u, 2047u}) {
    // The first copy needs n + 2 bytes, for its line feed and NUL, and the last one n + 1. So 1022
    // with a line feed and 1023 without one both fill 1024 exactly, and one byte more overflows
    // it; 2046 and 2047 do the same at 2048.
    const std::string l(n, 'z');
    EXPECT_EQ(all_lines(l + "\n" + l), (std::vector<std::string>{l, l})) << n;
  }
  fclose_file(f);
}

TEST_F(LineFile, KeepAndBomVariants) {
  FILE* f = fopen(file("crlf", "a\r\n").c_str(), "rb");
  ASSERT_TRUE(fgets_keep_d_string(s_.get(), f, 0));
  EXPECT_STREQ(s_->buf, "a\r\n");
  fclose_file(f);
  // The mark is dropped at the start of each line, not just at the start of the file.
  EXPECT_EQ(all_lines("\xEF\xBB\xBFone\n\xEF\xBB\xBFtwo", fgets_bom_d_string),
            (std::vector<std::string>{"one", "two"}));
}

TEST_F(LineFile, MemoryAndByteWiseLines) {
  // The result is the number of bytes used up, line feed included, so a caller can step forward by
  // it. Here it is 4 while the text is 2 long, because the carriage return is dropped as well.
  EXPECT_EQ(sgets_d_string(s_.get(), "a\rb\nc"), 4u);
  EXPECT_STREQ(s_->buf, "ab");
  EXPECT_EQ(s_->length, 2u);
  EXPECT_EQ(sgets_d_string(s_.get(), "c"), 1u);
  EXPECT_STREQ(s_->buf, "c");
  EXPECT_EQ(sgets_d_string(s_.get(), ""), 0u);
  // An empty line gives 1 for its line feed, which tells it apart from the 0 at the end of the
  // text.
  EXPECT_EQ(sgets_d_string(s_.get(), "\n"), 1u);
  EXPECT_STREQ(s_->buf, "");

  // This reader passes over empty lines, those of CR LF included, and adds none at the end, so an
  // empty file gives no line.
  EXPECT_EQ(all_lines("\n\nx", getc_line_d_string), (std::vector<std::string>{"x"}));
  EXPECT_EQ(all_lines("a\r\n\r\nb\n", getc_line_d_string), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(all_lines("", getc_line_d_string), (std::vector<std::string>{}));
}

TEST_F(LineFile, LastLine) {
  std::string content(300, 'x');
  // Line feeds at 99 and 299 leave bytes 100 to 298 as the last line, 199 in all.
  content[99] = '\n';
  content[299] = '\n';
  FILE* f = fopen(file("last", content).c_str(), "rb");
  // An arbitrary position, to show that the reader puts the stream back where the caller had it.
  fseek(f, 17, SEEK_SET);
  ASSERT_TRUE(read_last_line_d_string(s_.get(), f));
  EXPECT_EQ(s_->length, 199u);
  EXPECT_EQ(ftell(f), 17);
  fclose_file(f);

  const struct {
    std::string content, last;
  } rows[] = {
      {"one\ntwo\n", "two"},
      {"one\ntwo", "one"},  // no final line feed: the line before the last
      {"only", "only"},
      {"", ""},
      {std::string(500, 'a') + "\n" + std::string(200, 'b') + "\n", std::string(200, 'b')},
  };
  for (const auto& row : rows) {
    FILE* g = fopen(file("l2", row.content).c_str(), "rb");
    ASSERT_TRUE(read_last_line_d_string(s_.get(), g));
    EXPECT_EQ(std::string(s_->buf), row.last);
    EXPECT_EQ(ftell(g), 0);
    fclose_file(g);
  }
}

TEST_F(LineFile, WholeFileReaders) {
  // The length 7 is given because the literal holds a NUL, where a string built from the pointer
  // alone would stop.
  const std::string p = file("whole", std::string("ab\0c\r\nd", 7));
  const std::string empty = file("empty", "");
  const std::string missing = dir_ + "/missing";

  copy_d_string(s_.get(), "keep");
  // An empty file gives 0 without raising anything and leaves the string alone; a missing one
  // gives 0 too, but raises a message. read_file_d_string below also gives 0 for both, but clears
  // the string first.
  EXPECT_EQ(load_filename_d_string(s_.get(), empty.c_str()), 0);
  EXPECT_STREQ(s_->buf, "keep");  // untouched
  EXPECT_EQ(load_filename_d_string(s_.get(), p.c_str()), 1);
  EXPECT_EQ(s_->length, 7u);
  // Seven bytes and the terminator.
  EXPECT_GE(s_->capacity, 8u);
  EXPECT_EQ(load_filename_d_string(s_.get(), missing.c_str()), 0);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], std::make_pair(0u, "Unable to open " + missing + "."));

  EXPECT_EQ(read_file_d_string(s_.get(), empty.c_str()), 0);
  EXPECT_EQ(s_->length, 0u);  // cleared first
  EXPECT_EQ(read_file_d_string(s_.get(), missing.c_str()), 0);
  // Here an empty file is a success and a missing one is not, so this is the reader to use where
  // the two must be told apart by the result.
  EXPECT_EQ(read_whole_file_d_string(s_.get(), empty.c_str()), 1);
  EXPECT_EQ(read_whole_file_d_string(s_.get(), missing.c_str()), 0);
  EXPECT_EQ(read_file_size_d_string(s_.get(), p.c_str()), 7u);
  EXPECT_EQ(read_file_size_d_string(s_.get(), missing.c_str()), 0u);
  EXPECT_EQ(g_raised.size(), 1u);  // only the load_ readers report
  // A path that opens but does not read (a folder) is no file of no bytes.
  EXPECT_EQ(read_whole_file_d_string(s_.get(), dir_.c_str()), 0);
  EXPECT_EQ(read_file_d_string(s_.get(), dir_.c_str()), 0);
  EXPECT_EQ(read_file_size_d_string(s_.get(), dir_.c_str()), 0u);

  EXPECT_EQ(load_flat_text_d_string(s_.get(), p.c_str()), 1);
  // The NUL, the CR and the LF each become one space, so the length stays 7 and offsets in the
  // text still match the file.
  EXPECT_EQ(std::string(s_->buf, s_->length), "ab c  d");
  EXPECT_EQ(load_flat_text_d_string(s_.get(), missing.c_str()), 0);
  EXPECT_EQ(g_raised.size(), 2u);
}

TEST_F(LineFile, StreamReaders) {
  std::string big(5000, 'w');
  // The odd byte out shows a block that was lost or put in the wrong place, which equal bytes
  // would hide.
  big[4321] = 'Q';
  FILE* f = fopen(file("stream", big).c_str(), "rb");
  ASSERT_EQ(read_stream_d_string(s_.get(), f), 1);
  EXPECT_EQ(std::string(s_->buf, s_->length), big);
  EXPECT_EQ(s_->buf[s_->length], '\0');
  rewind(f);
  // A counted read replaces the 5000 bytes already held and ends the text after 10, as the
  // comparison through the bare pointer needs.
  EXPECT_EQ(fread_d_string(s_.get(), 10, f), 10u);
  EXPECT_EQ(std::string(s_->buf), std::string(10, 'w'));
  fclose_file(f);
}

TEST_F(LineFile, LineFileRecords) {
  const std::string p = file("lf", "x\ny\n");
  EXPECT_EQ(open_line_file((dir_ + "/missing").c_str(), "r"), nullptr);
  line_file* lf = open_line_file(p.c_str(), "r");
  ASSERT_NE(lf, nullptr);
  EXPECT_EQ(lf->open, 1);
  EXPECT_STREQ(lf->path->buf, p.c_str());
  EXPECT_STREQ(lf->mode->buf, "r");
  std::vector<std::string> got;
  while (read_line_file(s_.get(), lf)) got.emplace_back(s_->buf);
  // The end-of-file protocol of fgets_d_string holds here too: the final line feed gives one more
  // empty line.
  EXPECT_EQ(got, (std::vector<std::string>{"x", "y", ""}));
  // A record held twice survives its close: reading then gives 0.
  lf->refcount = 2;
  // With two holds, closing shuts the stream and drops one hold but keeps the record, so its
  // fields can still be read.
  EXPECT_EQ(close_line_file(lf), 0);
  EXPECT_EQ(lf->refcount, 1);
  EXPECT_EQ(read_line_file(s_.get(), lf), 0);
  EXPECT_EQ(close_line_file(lf), 0);  // not open
  free_line_file(lf, 0);

  line_file* fresh = new_line_file();
  // A new record starts without a stream, and reading it gives 0 just as reading a closed one
  // does.
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->open, 0);
  EXPECT_EQ(read_line_file(s_.get(), fresh), 0);
  fresh->owner = 3;
  free_line_file(fresh, 0);  // foreign owner: nothing
  free_line_file(fresh, 3);
  // Closing an open record with owner 0 and count 0 frees it (ASan checks).
  line_file* once = open_line_file(p.c_str(), "r");
  // The record is gone after this call, so no free_line_file follows, unlike for the records
  // above.
  EXPECT_EQ(close_line_file(once), 0);
}

}  // namespace
