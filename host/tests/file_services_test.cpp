// Reading files behind file references (0/250, 0/257, 0/240, 0/227): whole
// files in pieces, the size when opened as the bound, and no reading of
// anything but regular files.
#include "file_services.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using open_fn = uint32_t (*)(void**, const char*, void*, const void*);
using read_fn = uint32_t (*)(void*, const char**, uint32_t*, uint32_t);
using info_fn = uint32_t (*)(void*, const char*, uint32_t, double*);
using close_fn = uint32_t (*)(void*);
using assign_fn = uint32_t (*)(const char*, void*, const char*, const char*, uint32_t, uint32_t);

template <typename Fn>
Fn service(uint16_t e, uint16_t s) {
  for (const auto& v : qel::file_services())
    if (v.extension == e && v.slot == s) return reinterpret_cast<Fn>(v.function);
  for (const auto& v : qel::session::services())
    if (v.extension == e && v.slot == s) return reinterpret_cast<Fn>(v.function);
  return nullptr;
}

struct file_services : ::testing::Test {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;

  // Assigns reference TESTREF to the path; returns what 0/250 answers.
  uint32_t open(const std::string& path, void** h) {
    EXPECT_EQ(service<assign_fn>(0, 224)("TESTREF ", nullptr, "DISK    ", path.data(),
                                         static_cast<uint32_t>(path.size()), 0),
              0u);
    return service<open_fn>(0, 250)(h, "TESTREF ", nullptr, nullptr);
  }
  // Reads the whole file in pieces of at most `most` bytes.
  std::string read_all(void* h, uint32_t most, int* pieces) {
    std::string out;
    *pieces = 0;
    for (;;) {
      const char* chunk = nullptr;
      uint32_t n = 0;
      uint32_t rc = service<read_fn>(0, 257)(h, &chunk, &n, most);
      if (rc == qel::kRcEndOfData) break;
      EXPECT_EQ(rc, 0u);
      if (rc != 0) break;
      EXPECT_LE(n, most);
      out.append(chunk, n);
      ++*pieces;
    }
    return out;
  }
};

TEST_F(file_services, ReadsWholeFilesInPieces) {
  struct {
    size_t size;
    uint32_t most;
    int pieces;
  } cases[] = {{0, 16, 0}, {1, 16, 1}, {16, 16, 1}, {17, 16, 2}, {100000, 16384, 7}};
  for (const auto& c : cases) {
    std::string text(c.size, 'x');
    for (size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>('a' + i % 26);
    void* h = nullptr;
    ASSERT_EQ(open(dir.write("f.txt", text), &h), 0u);
    double info[8];
    ASSERT_EQ(service<info_fn>(0, 240)(h, "DISK    ", 16, info), 0u);
    EXPECT_EQ(info[4], static_cast<double>(c.size));
    int pieces = 0;
    EXPECT_EQ(read_all(h, c.most, &pieces), text) << c.size;
    EXPECT_EQ(pieces, c.pieces) << c.size;
    EXPECT_EQ(service<close_fn>(0, 227)(h), 0u);
  }
  EXPECT_EQ(qel::open_file_count(), 0u);
}

// Missing files, folders and unassigned references are "no file"; a handle
// that is not open is refused.
TEST_F(file_services, RefusesWhatIsNotARegularFile) {
  void* h = nullptr;
  EXPECT_EQ(open(dir.file("missing.txt"), &h), qel::kRcNoFile);
  EXPECT_EQ(open(dir.path(), &h), qel::kRcNoFile);
  EXPECT_EQ(open("/dev/zero", &h), qel::kRcNoFile);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(service<open_fn>(0, 250)(&h, "NOSUCHRF", nullptr, nullptr), qel::kRcNoFile);
  int x = 0;
  const char* chunk;
  uint32_t n;
  EXPECT_EQ(service<read_fn>(0, 257)(&x, &chunk, &n, 16), qel::kRcBadArgument);
  EXPECT_EQ(service<close_fn>(0, 227)(&x), qel::kRcBadArgument);
  EXPECT_EQ(qel::open_file_count(), 0u);
}

// A file that grows after it was opened is read up to its size then.
TEST_F(file_services, ReadsNoMoreThanTheSizeWhenOpened) {
  std::string path = dir.write("g.txt", "0123456789");
  void* h = nullptr;
  ASSERT_EQ(open(path, &h), 0u);
  dir.write("g.txt", "0123456789abcdefghij");
  int pieces = 0;
  EXPECT_EQ(read_all(h, 4, &pieces).size(), 10u);
  service<close_fn>(0, 227)(h);
}

}  // namespace
