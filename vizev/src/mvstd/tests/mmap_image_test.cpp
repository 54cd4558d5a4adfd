// Tests of the memory-image layer: mapping, helpers, base container images
// and checked relocation in both directions.
#include "mvstd/mmap_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace fs = std::filesystem;

namespace {

// Images are laid out in memory or in a file, then copied or mapped elsewhere and relocated before
// use. The usual path is a copy or write call, make_image_reloc() with the address the image was
// laid out for, and an offset_pointers call that returns a wrapper whose data stays inside the
// image. The image must therefore outlive the wrapper, and the two are released separately.
// Damaged images must give null and a recorded message. temp_file supplies an existing empty file
// for the disk cases and unlinks it at the end of the scope.
struct temp_file {
  std::string path;
  temp_file() {
    std::string tmpl = (fs::temp_directory_path() / "mmap_image_test_XXXXXX").string();
    // mkstemp replaces the X characters in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    // Only the name is kept; the tests reopen the file in the mode they need.
    close(fd);
    path = buf.data();
  }
  ~temp_file() { unlink(path.c_str()); }
};

// The caller frees the result with free_d_string. Capacity must be at least 1, since 0 - 1 would
// wrap to the largest uint64_t.
d_string* make_string(const char* text, uint64_t capacity) {
  d_string* s = new_d_string(capacity - 1);  // capacity n + 1
  copy_d_string(s, text);
  return s;
}

// Two 8-aligned buffers; `low` is below `high`.
struct two_buffers {
  // low and high point into these vectors, so a copy of the struct would still refer to the
  // buffers of its source.
  std::vector<uint64_t> a, b;
  char* low;
  char* high;
  // Rounds up to whole words, with a spare one at exact multiples: 20 bytes give 3 words, 16 also
  // give 3. The uint64_t elements provide the 8-byte alignment.
  explicit two_buffers(size_t bytes) : a(bytes / 8 + 1), b(bytes / 8 + 1) {
    char* x = reinterpret_cast<char*>(a.data());
    char* y = reinterpret_cast<char*>(b.data());
    // The allocator may place the vectors in either order, so they are sorted by address to let a
    // test choose the direction of a move.
    low = x < y ? x : y;
    high = x < y ? y : x;
  }
};

}  // namespace

TEST(MmapHelpers, AlignPadRebaseRound) {
  EXPECT_EQ(align8(0), 0u);
  EXPECT_EQ(align8(1), 8u);
  EXPECT_EQ(align8(16), 16u);
  uint64_t off = 5;
  // Advances first and aligns afterwards: 5 + 4 = 9, rounded up to 16.
  advance_align8(&off, 4);
  EXPECT_EQ(off, 16u);
  EXPECT_EQ(rebase_pointer(100, 30, 0), 70u);
  // Only a positive sign adds the delta; 0 and -1 both subtract it.
  EXPECT_EQ(rebase_pointer(100, 30, -1), 70u);
  EXPECT_EQ(rebase_pointer(100, 30, 1), 130u);
  EXPECT_EQ(round_up_to_multiple(10, 4), 12u);
  EXPECT_EQ(round_up_to_multiple(12, 4), 12u);

  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  std::fwrite("0123456789abcdef", 1, 16, fp);
  // Position 16 is already aligned, so nothing is written. After one more byte, 17 is padded to
  // 24.
  pad_file_align8(fp);
  EXPECT_EQ(std::ftell(fp), 16);
  std::fputc('x', fp);
  pad_file_align8(fp);
  EXPECT_EQ(std::ftell(fp), 24);
  pad_file_granularity(fp);
  EXPECT_EQ(static_cast<uint64_t>(std::ftell(fp)), allocation_granularity());
  pad_file_granularity(fp);  // a whole granule when already a multiple
  EXPECT_EQ(static_cast<uint64_t>(std::ftell(fp)), 2 * allocation_granularity());
  // Patches a word near the start and puts the stream position back at the end, so appending could
  // go on.
  write_u64_at(fp, 8, 0x0102030405060708ull);
  EXPECT_EQ(static_cast<uint64_t>(std::ftell(fp)), 2 * allocation_granularity());
  // Closing flushes the buffered bytes, which the mapping by name below has to see.
  std::fclose(fp);
  uint64_t size = 0;
  void* v = mmap_whole_file(f.path.c_str(), &size);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(size, 2 * allocation_granularity());
  uint64_t word;
  std::memcpy(&word, static_cast<char*>(v) + 8, 8);
  EXPECT_EQ(word, 0x0102030405060708ull);
  EXPECT_EQ(munmap_file(v, size), 0);
}

TEST(MmapLayer, ProtectionsFlagsAndErrors) {
  temp_file f;
  {
    FILE* fp = std::fopen(f.path.c_str(), "wb");
    std::fwrite("hello world!", 1, 12, fp);
    std::fclose(fp);
  }
  int ro = open(f.path.c_str(), O_RDONLY);
  // Cleared so that the EINVAL checked below must come from this call.
  errno = 0;
  EXPECT_EQ(mmap_file(nullptr, 12, MMAP_PROT_READ, MMAP_FIXED_FLAG, ro, 0), MMAP_FAILED_ADDRESS);
  EXPECT_EQ(errno, EINVAL);
  // A shared writable view needs a descriptor open for writing, and this one is read-only.
  EXPECT_EQ(mmap_file(nullptr, 12, MMAP_PROT_WRITE, MMAP_SHARED_FLAG, ro, 0), MMAP_FAILED_ADDRESS);
  EXPECT_EQ(errno, EACCES);
  // Neither bit: a private copy-on-write view, writable without touching the file.
  void* cow = mmap_file(nullptr, 12, 0, MMAP_SHARED_FLAG, ro, 0);
  ASSERT_NE(cow, MMAP_FAILED_ADDRESS);
  // The 'J' stays in the private pages; the file content checked at the end of the test shows no
  // trace of it.
  static_cast<char*>(cow)[0] = 'J';
  EXPECT_EQ(munmap_file(cow, 12), 0);
  close(ro);

  int rw = open(f.path.c_str(), O_RDWR);
  void* v = mmap_file(nullptr, 12, MMAP_PROT_WRITE, MMAP_SHARED_FLAG, rw, 0);
  ASSERT_NE(v, MMAP_FAILED_ADDRESS);
  // This view is shared, so the 'H' does reach the file.
  static_cast<char*>(v)[0] = 'H';
  EXPECT_EQ(msync_file(v, 12), 0);
  EXPECT_EQ(munmap_file(v, 12), 0);
  EXPECT_EQ(munmap_file(nullptr, 12), -1);
  EXPECT_EQ(errno, EINVAL);
  close(rw);

  // Stream segments: write-only streams are refused with the message.
  vizev_testing::recording_handler rec;
  // Append mode gives a write-only stream without truncating the text that later steps need.
  FILE* wo = std::fopen(f.path.c_str(), "ab");
  void* view = nullptr;
  uint64_t vlen = 0;
  EXPECT_EQ(mmap_stream_segment(wo, 0, 4, &view, &vlen), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "read/write mmap() failed, probably due to write-only file pointer"));
  std::fclose(wo);
  FILE* up = std::fopen(f.path.c_str(), "r+b");
  // A mapping must start on a granule, so offset 6 is rounded down to 0 and the view covers 6 + 5
  // = 11 bytes. The returned pointer is the requested position inside that view.
  char* p = static_cast<char*>(mmap_stream_segment(up, 6, 5, &view, &vlen));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 5), "world");
  EXPECT_EQ(vlen, 11u);  // 5 plus the rounding down to offset 0
  std::memcpy(p, "WORLD", 5);
  // Unmapping takes the start and length of the view, not p and 5.
  EXPECT_EQ(munmap_file(view, vlen), 0);
  std::fclose(up);
  uint64_t size;
  char* all = static_cast<char*>(mmap_whole_file(f.path.c_str(), &size));
  // Both shared writes are there: 'H' from the descriptor mapping and WORLD from the stream
  // segment.
  EXPECT_EQ(std::string(all, size), "Hello WORLD!");
  munmap_file(all, size);
  EXPECT_EQ(mmap_whole_file("/nonexistent/file", &size), nullptr);
}

TEST(ContainerImages, SizesAndLayout) {
  d_string* s = make_string("abc", 13);
  d_int* a = new_d_int(3);
  ASSERT_EQ(s->capacity, 13u);
  ASSERT_EQ(a->capacity, 3u);
  // The text starts 40 bytes in and takes the full capacity of 13, not just the length: 53,
  // rounded up to 56.
  EXPECT_EQ(size_d_string_image(s), 56u);
  EXPECT_EQ(size_d_int_image(a), 48u);
  std::vector<uint64_t> buf(8);
  char* t = reinterpret_cast<char*>(buf.data());
  EXPECT_EQ(copy_d_string_image(t, s), 56u);
  const d_string* c = reinterpret_cast<const d_string*>(t);
  // An image copied in memory holds real addresses, so it can be read in place without relocation.
  EXPECT_EQ(c->buf, t + 40);
  EXPECT_STREQ(c->buf, "abc");

  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  EXPECT_EQ(write_d_string_image(fp, s), 56u);
  EXPECT_EQ(std::ftell(fp), 56);
  std::fclose(fp);
  uint64_t size;
  char* v = static_cast<char*>(mmap_whole_file(f.path.c_str(), &size));
  uint64_t word;
  std::memcpy(&word, v + 8, 8);
  // The pointer word written to the file is relative to the stream position, here 0, so it holds
  // just the distance to the text.
  EXPECT_EQ(word, 40u);
  // Mapped with base 0: delta is the view's address, sign +1.
  image_reloc r = make_image_reloc(v, size, 0);
  EXPECT_EQ(r.delta, reinterpret_cast<uintptr_t>(v));
  EXPECT_EQ(r.sign, 1);
  d_string* w = offset_pointers_d_string(v, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->buf, v + 40);
  EXPECT_STREQ(w->buf, "abc");
  // Frees the wrapper only. The text belongs to the mapping, so the wrapper has to be read before
  // the unmapping below.
  mem_free(w);
  munmap_file(v, size);
  free_d_string(s);
  free_d_int(a);
}

TEST(ContainerImages, RelocationBothDirections) {
  d_strings* l = new_d_strings(4);
  add_d_strings(l, "alpha");
  // An empty entry between two others checks that a zero-length text keeps its place.
  add_d_strings(l, "");
  add_d_strings(l, "gamma");
  d_int* a = new_d_int(5);
  for (int i = 0; i < 5; ++i) set_d_int(a, i, i * i);
  uint64_t n1 = size_d_strings_image(l), n2 = size_d_int_image(a);
  // Moves the same pair of images once to a higher and once to a lower address, which gives the
  // two signs of the relocation.
  for (int dir = 0; dir < 2; ++dir) {
    two_buffers bb(n1 + n2);
    char* from = dir == 0 ? bb.low : bb.high;  // laid out here
    char* to = dir == 0 ? bb.high : bb.low;    // found here
    ASSERT_EQ(copy_d_strings_image(from, l), n1);
    // The second image directly follows the first, so one image_reloc covers both.
    ASSERT_EQ(copy_d_int_image(from + n1, a), n2);
    std::memcpy(to, from, n1 + n2);
    // A pointer that still led to the old place would now read 0xEE bytes instead of plausible
    // data.
    std::memset(from, 0xEE, n1 + n2);  // the old copy is gone
    // Takes the address where the bytes are now and, last, the one they were laid out for.
    image_reloc r = make_image_reloc(to, n1 + n2, reinterpret_cast<uintptr_t>(from));
    EXPECT_EQ(r.sign, dir == 0 ? 1 : -1);
    plmr* pool = new_plmr(256);
    d_strings* wl = offset_pointers_d_strings_with_plmr(to, &r, pool);
    d_int* wa = offset_pointers_d_int_with_plmr(to + n1, &r, pool);
    ASSERT_NE(wl, nullptr);
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(wl->owner, -1);
    EXPECT_STREQ(get_d_strings(nullptr, wl, 0), "alpha");
    EXPECT_STREQ(get_d_strings(nullptr, wl, 1), "");
    EXPECT_STREQ(get_d_strings(nullptr, wl, 2), "gamma");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(get_d_int(wa, i), i * i);
    // The wrapper's data must lie within the moved image, neither in the old buffer nor in a
    // separate copy.
    EXPECT_GE(reinterpret_cast<char*>(wa->data), to);
    EXPECT_LT(reinterpret_cast<char*>(wa->data), to + n1 + n2);
    // The wrappers came from the pool and go with it, so they get no mem_free of their own.
    free_plmr(pool);
  }
  free_d_strings(l, 0);
  free_d_int(a);
}

TEST(ContainerImages, StaticStringsRoundTripAndRefusal) {
  d_strings* l = new_d_strings(4);
  add_d_strings(l, "x");
  add_d_strings(l, "yz");
  static_d_strings* s = build_static_d_strings(2, l);
  ASSERT_NE(s, nullptr);
  uint64_t n = size_static_d_strings_image(s);
  // The image size has to be a multiple of 8, or n / 8 would cut off the tail.
  std::vector<uint64_t> buf(n / 8);
  char* t = reinterpret_cast<char*>(buf.data());
  ASSERT_EQ(copy_static_d_strings_image(t, s), n);
  // Laid out and found at the same address, so nothing shifts, but the checks still run.
  image_reloc r = make_image_reloc(t, n, reinterpret_cast<uintptr_t>(t));
  static_d_strings* w = offset_pointers_static_d_strings(t, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(get_static_d_strings(1, w), "yz");
  mem_free(w);

  // Corrupt an offset: the wrapper refuses the image.
  vizev_testing::recording_handler rec;
  // The string would start far beyond the few bytes of text. Freeing the first wrapper left the
  // image intact, so this is its only damage.
  reinterpret_cast<static_d_strings*>(t)->offsets[1] = 1000;
  EXPECT_EQ(offset_pointers_static_d_strings(t, &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
  release_static_d_strings(s, 0);
  free_d_strings(l, 0);
}

TEST(ContainerImages, EveryPointerIsChecked) {
  d_string* s = make_string("abcdef", 16);
  std::vector<uint64_t> buf(16);
  char* t = reinterpret_cast<char*>(buf.data());
  uint64_t n = copy_d_string_image(t, s);
  vizev_testing::recording_handler rec;
  image_reloc r = make_image_reloc(t, n, reinterpret_cast<uintptr_t>(t));
  // Each row spoils one field of a good 56-byte image whose text is at 40. Moving the buffer up by
  // 8 makes its 16 bytes end at 64, past the end; moving it down by 64 puts it 24 bytes before the
  // start. The last row overwrites the NUL after "abcdef".
  struct {
    const char* what;
    void (*poke)(d_string*);
  } rows[] = {
      {"buffer past the end", [](d_string* x) { x->buf += 8; }},
      {"buffer before the start", [](d_string* x) { x->buf -= 64; }},
      {"capacity beyond the image", [](d_string* x) { x->capacity = 1 << 20; }},
      {"length not below capacity", [](d_string* x) { x->length = x->capacity; }},
      {"content without its NUL", [](d_string* x) { x->buf[x->length] = 'z'; }},
  };
  for (auto& row : rows) {
    // Lays the image out afresh, so the damage from the previous row cannot cause this refusal.
    copy_d_string_image(t, s);
    row.poke(reinterpret_cast<d_string*>(t));
    // Every row expects the same text, so an older message must not satisfy the check.
    rec.clear();
    EXPECT_EQ(offset_pointers_d_string(t, &r), nullptr) << row.what;
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << row.what;
  }
  // A record outside the bounds, or misaligned.
  EXPECT_EQ(offset_pointers_d_string(t + n, &r), nullptr);
  EXPECT_EQ(offset_pointers_d_string(t + 4, &r), nullptr);
  // Overflowing count x size is refused, not wrapped.
  const void* out;
  // The product does not fit in 64 bits; a wrapped value must not pass for a size within the
  // bounds.
  EXPECT_EQ(image_rebase(&r, reinterpret_cast<uintptr_t>(t), UINT64_MAX, 16, 1, &out), 0);
  free_d_string(s);
}

TEST(ImageRoots, SaveMapUnmapMessages) {
  // Not cleared between the steps, which works because each one expects a different text.
  vizev_testing::recording_handler rec;
  uint64_t len;
  EXPECT_EQ(map_image_file("/nonexistent/x.img", &len), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/x.img: cannot open file\n"));
  EXPECT_EQ(save_image_buffer("/nonexistent/x.img", "abc", 3), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/x.img: cannot open file for writing\n"));
  temp_file f;
  // temp_file creates a file of length 0, and a mapping of zero bytes fails.
  EXPECT_EQ(map_image_file(f.path.c_str(), &len), nullptr);  // empty file
  EXPECT_TRUE(rec.saw(MV_ERROR, "mmap() load error\n"));
  EXPECT_EQ(save_image_buffer(f.path.c_str(), "abcdefgh", 8), 1);
  void* v = map_image_file(f.path.c_str(), &len);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(len, 8u);
  // Saving and unmapping return 1 on success and 0 on failure, unlike munmap_file, which returns 0
  // on success.
  EXPECT_EQ(unmap_image(v, len), 1);
  EXPECT_EQ(unmap_image(nullptr, 8), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Not a valid mmap()'ed object\n"));
}
