// Opening a stored object's file: the header check and the messages raised.
#include "mvstd/typed_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// The four bytes all differ, so a mistake in byte order changes the value. In decimal it is
// 16909060, and the messages below name kType + 1 as 16909061.
constexpr uint32_t kType = 0x01020304u;

// Builds file contents from 32-bit words, lowest byte first whatever the host's order: kType
// becomes the bytes 04 03 02 01.
std::string words(std::initializer_list<uint32_t> ws) {
  std::string out;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
  return out;
}

// One header check's outcome: accepted with `want` and nothing raised, or
// refused with the one message and the version left as it was (77).
void expect_typed_header_outcome(vizev_testing::recording_handler& rec, int ok, uint32_t version,
                                 const char* message, uint32_t want) {
  // A null message stands for acceptance. Callers must set the version to 77 before the check,
  // since the refusal branch expects to find that value untouched.
  if (message == nullptr) {
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(version, want);
  } else {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(version, 77u);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, message)) << rec.last().message;
  }
}

class TypedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = new_d_string(64);
    ASSERT_NE(name_, nullptr);
    // The name is reserved by creating the file, so a path with a first character also means that
    // an empty file is there for the test to overwrite.
    ASSERT_NE(make_temp_name((std::string(temp_base_dir()) + "/vizev_typed").c_str(), name_)[0],
              '\0');
    path_ = name_->buf;
  }
  void TearDown() override {
    // The result is ignored because a test may already have removed the file itself.
    unlink(path_.c_str());
    free_d_string(name_);
  }
  d_string* name_ = nullptr;
  std::string path_;
};

TEST_F(TypedFile, RefusesMissingShortAndForeignFilesWithTheCallersMessages) {
  // In `message`, %P is this table's own mark for the path, which is known only at run time; it is
  // replaced before comparing and never reaches a printf format.
  struct row {
    const char* what;
    std::string bytes;  // empty: the file is removed first
    std::string message;
  };
  // The type is the second word of the file and the first is not judged: {7, kType + 1} is refused
  // for 16909061 and {kType, 7} for 7. A file that ends before the second word is complete is
  // refused with type 0.
  const row rows[] = {
      {"missing", "", "cannot open %P"},
      {"no header", std::string(1, '\0'), "%P: bad type 0"},
      {"half a header", words({7}) + "ab", "%P: bad type 0"},
      {"other type", words({7, kType + 1}), "%P: bad type 16909061"},
      {"type in the first word", words({kType, 7}), "%P: bad type 7"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.bytes.empty())
      unlink(path_.c_str());
    else
      ASSERT_TRUE(stream_bytes::write_file(path_, r.bytes));
    // A new recorder for each row keeps the count of one message from including those of earlier
    // rows.
    vizev_testing::recording_handler rec;
    file_own f = open_typed_file(path_.c_str(), kType, "cannot open %s", "%s: bad type %u");
    EXPECT_EQ(f, nullptr);
    std::string expected = r.message;
    expected.replace(expected.find("%P"), 2, path_);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, expected)) << rec.last().message;
  }
}

TEST_F(TypedFile, LeavesTheStreamAfterTheHeader) {
  // Here 99 is the unjudged first word, kType the type and 42 the first data after the header, so
  // the stream must stand at byte 8.
  ASSERT_TRUE(stream_bytes::write_file(path_, words({99, kType, 42})));
  vizev_testing::recording_handler rec;
  file_own f = open_typed_file(path_.c_str(), kType, "cannot open %s", "bad type in %s");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(std::ftell(f.get()), 8);
  // One byte more than the remaining word is asked for, so a result of 4 shows that exactly that
  // word was left.
  unsigned char b[5];
  EXPECT_EQ(std::fread(b, 1, sizeof b, f.get()), 4u);
  EXPECT_EQ(b[0], 42);
}

}  // namespace

// The object header check the readers share: which refusal, the word it
// names, and how far it read (a wrong type leaves the version word unread).
TEST(TypedHeader, RefusesTypeThenVersionNamingTheWordRead) {
  // In this header the type is the first word and the version the second, unlike the stored file
  // above, where a word comes before the type.
  struct row {
    const char* what;
    std::string bytes;
    const char* message;  // null: accepted with `version`
    long after;           // stream position afterwards
    bool cut;             // the data ended before a word
    uint32_t version;
  };
  // The accepted versions are 2 to 4, so 1 and 5 sit just outside and 2 and 4 on the limits. A
  // word cut short counts as 0 in the message and is not consumed: with one stray byte after the
  // type, the position stays at 4.
  const row rows[] = {
      {"empty", "", "Incorrect file type (0)\n", 0, true, 0},
      {"half a type word", "ab", "Incorrect file type (0)\n", 0, true, 0},
      {"other type", words({kType + 1, 3}), "Incorrect file type (16909061)\n", 4, false, 0},
      {"no version", words({kType}), "Unknown version (0)\n", 4, true, 0},
      {"cut version", words({kType}) + "x", "Unknown version (0)\n", 4, true, 0},
      {"below the range", words({kType, 1}), "Unknown version (1)\n", 8, false, 0},
      {"above the range", words({kType, 5}), "Unknown version (5)\n", 8, false, 0},
      {"lowest", words({kType, 2, 9}), nullptr, 8, false, 2},
      {"highest", words({kType, 4}), nullptr, 8, false, 4},
  };
  for (const row& r : rows) {
    // Both readers get the same bytes on a stream of their own, and must agree on message, version
    // and position.
    for (int sticky = 0; sticky < 2; ++sticky) {
      SCOPED_TRACE(std::string(r.what) + (sticky ? " (sticky)" : " (stream)"));
      FILE* f = stream_bytes::stream_of(r.bytes);
      ASSERT_NE(f, nullptr);
      vizev_testing::recording_handler rec;
      uint32_t version = 77;
      int ok = 0;
      if (sticky) {
        sticky_file_reader s{f};
        ok = read_typed_header(&s, kType, 2, 4, &version);
        // The sticky flag reports only that data ran out; a wrong type or version read in full
        // leaves it set.
        EXPECT_EQ(s.ok, !r.cut);
      } else {
        stream_reader s = make_stream_reader(f);
        ok = read_typed_header(&s, kType, 2, 4, &version);
      }
      expect_typed_header_outcome(rec, ok, version, r.message, r.version);
      EXPECT_EQ(std::ftell(f), r.after);
      std::fclose(f);
    }
  }
}

// A reader's own refusal texts take the place of the usual ones.
TEST(TypedHeader, ReadersOwnRefusalsNameTheSameWords) {
  // The first row has no version word at all, yet the type is what gets refused, because it is
  // judged first. The other two pass the type and fail on the version, one above the limit of 100
  // and one missing.
  const struct {
    std::string bytes;
    const char* message;
  } rows[] = {
      {words({kType + 1}), "Incorrect object type (16909061)\n"},
      {words({kType, 101}), "Unknown file version (101)\n"},
      {words({kType}), "Unknown file version (0)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    FILE* f = stream_bytes::stream_of(r.bytes);
    ASSERT_NE(f, nullptr);
    vizev_testing::recording_handler rec;
    stream_reader s = make_stream_reader(f);
    uint32_t version = 0;
    EXPECT_EQ(read_typed_header(&s, kType, 2, 100, &version, "Incorrect object type (%u)\n",
                                "Unknown file version (%u)\n"),
              0);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
    std::fclose(f);
  }
}

// The version half alone, for readers with no type word or one they read
// themselves: the version word read through either reader, and a version
// already read, refused with the same texts.
TEST(TypedHeader, VersionAloneRefusesAsTheWholeHeaderDoes) {
  // There is no type word here, so `after` is 4 once a whole version word has been read, accepted
  // or not, and 0 when the data ends inside it.
  struct row {
    const char* what;
    std::string bytes;
    const char* message;  // null: accepted
    long after;
    bool cut;
  };
  // The row that begins with kType shows that nothing is skipped: the type word itself is taken as
  // the version and refused as 16909060.
  const row rows[] = {
      {"empty", "", "Unknown version (0)\n", 0, true},
      {"cut word", "xy", "Unknown version (0)\n", 0, true},
      {"below the range", words({1}), "Unknown version (1)\n", 4, false},
      {"above the range", words({5, 3}), "Unknown version (5)\n", 4, false},
      {"type word first", words({kType, 3}), "Unknown version (16909060)\n", 4, false},
      {"lowest", words({2}), nullptr, 4, false},
      {"highest", words({4, 9}), nullptr, 4, false},
  };
  for (const row& r : rows) {
    // Form 0 uses the stream reader, form 1 the sticky reader, and form 2 reads the word first and
    // passes only its value to the check.
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(r.what) + " (form " + std::to_string(form) + ")");
      FILE* f = stream_bytes::stream_of(r.bytes);
      ASSERT_NE(f, nullptr);
      vizev_testing::recording_handler rec;
      uint32_t version = 77;
      int ok = 0;
      if (form == 0) {
        stream_reader s = make_stream_reader(f);
        ok = read_header_version(&s, 2, 4, &version);
      } else if (form == 1) {
        sticky_file_reader s{f};
        ok = read_header_version(&s, 2, 4, &version);
        EXPECT_EQ(s.ok, !r.cut);
      } else {
        // The word read by hand, as a reader with its own short-data refusal does.
        stream_reader s = make_stream_reader(f);
        uint32_t v = 0;
        // A failed read is turned into version 0, so that the check refuses it with the same text
        // as the other two forms.
        if (!sr_read_u32(&s, &v)) v = 0;
        ok = check_header_version(v, 2, 4);
        // The check takes the version by value, so it is copied out only on acceptance; a refusal
        // leaves the 77 the helper looks for.
        if (ok) version = v;
      }
      // The wanted version is taken from the first byte of the data. This works because the
      // accepted versions, 2 and 4, fit in the lowest byte, which is stored first.
      expect_typed_header_outcome(rec, ok, version, r.message,
                                  r.message ? 0 : static_cast<unsigned char>(r.bytes[0]));
      EXPECT_EQ(std::ftell(f), r.after);
      std::fclose(f);
    }
  }
  vizev_testing::recording_handler rec;
  EXPECT_EQ(check_header_version(103, 1, 3, "Unknown format version (%u)\n"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown format version (103)\n"));
}
