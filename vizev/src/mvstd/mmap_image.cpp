// Relocatable memory images: mmap layer, helpers, base container images.
#include "mvstd/mmap_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

// Record blocks are the in-memory records; their layout is the image layout.
static_assert(sizeof(d_string) == 40 && offsetof(d_string, buf) == 8 &&
              offsetof(d_string, length) == 16 && offsetof(d_string, capacity) == 24 &&
              offsetof(d_string, pool) == 32);
static_assert(sizeof(d_int) == 32 && offsetof(d_int, data) == 8 &&
              offsetof(d_int, capacity) == 16 && offsetof(d_int, pool) == 24);
static_assert(sizeof(void*) == 8, "memory images are laid out for 64-bit machines");

// ---- mapping layer ----

void* mmap_file(void* hint, uint64_t length, int protection, int flags, int fd, uint64_t offset) {
  // A null hint means "place it anywhere" to mmap, so a fixed mapping without a hint could not be
  // honoured and is refused before the call.
  if (length == 0 || ((flags & MMAP_FIXED_FLAG) && hint == nullptr)) {
    errno = EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  int prot;
  int map_flags;
  // The write bit is tested first, so protection 2 and protection 3 both give the same shared
  // read-write view.
  if (protection & MMAP_PROT_WRITE) {
    prot = PROT_READ | PROT_WRITE;
    map_flags = MAP_SHARED;
  } else if (protection & MMAP_PROT_READ) {
    prot = PROT_READ;
    map_flags = MAP_SHARED;
  } else {
    // Neither bit set: the view is writable, but MAP_PRIVATE keeps the changes in this process and
    // they never reach the file.
    prot = PROT_READ | PROT_WRITE;
    map_flags = MAP_PRIVATE;
  }
  // Plain MAP_FIXED would silently replace whatever is already mapped at the hint; the NOREPLACE
  // form makes mmap fail instead.
  if (flags & MMAP_FIXED_FLAG) map_flags |= MAP_FIXED_NOREPLACE;
  void* p =
      mmap(hint, static_cast<size_t>(length), prot, map_flags, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    // Callers see two error codes only. EACCES is kept apart because mmap_stream_segment raises
    // its message for it; everything else, such as an occupied fixed address, becomes EINVAL.
    errno = errno == EACCES ? EACCES : EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  // A kernel that does not know the flag treats hint as a wish and may place the view elsewhere.
  // That view is useless to the caller, so it is unmapped before failing; otherwise it would leak.
  if ((flags & MMAP_FIXED_FLAG) && p != hint) {  // kernels without NOREPLACE
    munmap(p, static_cast<size_t>(length));
    errno = EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  return p;
}

int munmap_file(void* address, uint64_t length) {
  // The failed address is tested too, so the result of a failed mmap_file may be passed here and
  // gives -1 without reaching munmap.
  if (address == nullptr || address == MMAP_FAILED_ADDRESS ||
      munmap(address, static_cast<size_t>(length)) != 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int msync_file(void* address, uint64_t length) {
  // MS_SYNC blocks until the bytes are written. msync needs a page-aligned address, so pass the
  // start of the view, not the inner pointer that mmap_stream_segment returns.
  if (address == nullptr || msync(address, static_cast<size_t>(length), MS_SYNC) != 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

uint64_t allocation_granularity() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

void* mmap_stream_segment(FILE* fp, uint64_t offset, uint64_t length, void** view,
                          uint64_t* view_length) {
  if (fp == nullptr || view == nullptr || view_length == nullptr || length == 0) return nullptr;
  // Bytes still in the stdio buffer are not in the file yet: without the flush, the size check
  // below could refuse a segment just written, or the view could show old content.
  std::fflush(fp);
  int fd = fileno(fp);
  int fl = fcntl(fd, F_GETFL);
  // A shared writable view needs a descriptor opened for both reading and writing, so read-only
  // and write-only streams are both turned away here, as is a failed fcntl.
  if (fl < 0 || (fl & O_ACCMODE) != O_RDWR) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "mmap_stream_segment",
                "read/write mmap() failed, probably due to write-only file pointer");
    return nullptr;
  }
  struct stat st;
  uint64_t end;
  // Bytes beyond the end of the file cannot be mapped usefully (touching them
  // would fault): refuse the segment instead.
  if (fstat(fd, &st) != 0 || !mv_checked_add(offset, length, &end) ||
      end > static_cast<uint64_t>(st.st_size))
    return nullptr;
  // mmap accepts only offsets that are multiples of the granularity. With g = 4096, offset 5000
  // and length 100: start = 4096, len = 100 + 904 = 1004, and the returned address is p + 904.
  uint64_t g = allocation_granularity();
  uint64_t start = offset - offset % g;
  uint64_t len = length + (offset - start);
  void* p = mmap_file(nullptr, len, MMAP_PROT_READ | MMAP_PROT_WRITE, MMAP_SHARED_FLAG, fd, start);
  if (p == MMAP_FAILED_ADDRESS) {
    if (errno == EACCES)
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "mmap_stream_segment",
                  "read/write mmap() failed, probably due to write-only file pointer");
    return nullptr;
  }
  *view = p;
  *view_length = len;
  return static_cast<char*>(p) + (offset - start);
}

void* mmap_whole_file(const char* path, uint64_t* size) {
  if (path == nullptr || size == nullptr) return nullptr;
  FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) return nullptr;
  struct stat st;
  void* p = nullptr;
  // An empty file is skipped because mmap_file refuses a length of 0; p then stays null and *size
  // is left untouched.
  if (fstat(fileno(fp), &st) == 0 && st.st_size > 0) {
    uint64_t n = static_cast<uint64_t>(st.st_size);
    void* v = mmap_file(nullptr, n, MMAP_PROT_READ, MMAP_SHARED_FLAG, fileno(fp), 0);
    if (v != MMAP_FAILED_ADDRESS) {
      p = v;
      *size = n;
    }
  }
  // The mapping does not depend on the descriptor once it is made, so the stream can be closed on
  // success and failure alike.
  fclose_file(fp);
  return p;
}

// ---- helpers ----

void pad_file_align8(FILE* fp) {
  // ftell returns -1 on a stream without a position; nothing is written then. At position 13 the
  // loop writes 3 zero bytes and stops at 16.
  long pos = std::ftell(fp);
  if (pos < 0) return;
  while (pos % 8 != 0) {
    std::fputc(0, fp);
    ++pos;
  }
}

void pad_file_granularity(FILE* fp) {
  long pos = std::ftell(fp);
  if (pos < 0) return;
  uint64_t g = allocation_granularity();
  // With g = 4096, position 5000 gives 4096 - 904 = 3192 bytes and ends at 8192; position 8192
  // gives a full 4096 and ends at 12288.
  uint64_t n = g - static_cast<uint64_t>(pos) % g;
  for (uint64_t i = 0; i < n; ++i) std::fputc(0, fp);
}

void write_u64_at(FILE* fp, uint32_t position, uint64_t value) {
  // The current position is saved so that a field written earlier can be patched in the middle of
  // sequential writing, which then continues where it was.
  long here = std::ftell(fp);
  if (here < 0) return;
  if (std::fseek(fp, static_cast<long>(position), SEEK_SET) != 0) return;
  std::fwrite(&value, 8, 1, fp);
  std::fseek(fp, here, SEEK_SET);
}

uint32_t round_up_to_multiple(uint32_t a, uint32_t b) {
  // For a = 10 and b = 8, r is 2 and the result is 10 + 6 = 16.
  uint32_t r = a % b;
  return r == 0 ? a : a + (b - r);
}

// ---- checked relocation ----

void image_delta(const void* view, uint64_t base, uint64_t* delta, int* sign) {
  // The distance is kept as an unsigned size plus a sign. A file image has base 0, so mapped at
  // 0x7000 it gets delta 0x7000 and sign 1, and a stored 0x28 is later rebased to 0x7028.
  uint64_t m = reinterpret_cast<uintptr_t>(view);
  if (m < base) {
    *delta = base - m;
    *sign = -1;
  } else {
    *delta = m - base;
    *sign = 1;
  }
}

// length must be the number of bytes really readable at view: every later check trusts these
// bounds and nothing else.
image_reloc make_image_reloc(const void* view, uint64_t length, uint64_t base) {
  image_reloc r;
  r.bounds.begin = static_cast<const char*>(view);
  r.bounds.end = static_cast<const char*>(view) + length;
  image_delta(view, base, &r.delta, &r.sign);
  return r;
}

// Addresses are compared as integers because p may point anywhere before it has been checked.
int image_check(const image_reloc* r, const void* p, uint64_t length, uint64_t align) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t b = reinterpret_cast<uintptr_t>(r->bounds.begin);
  uintptr_t e = reinterpret_cast<uintptr_t>(r->bounds.end);
  if (a < b || a > e) return 0;
  // The length is compared with the room left, as a + length could wrap past 2^64 and pass. The
  // test above guarantees a <= e, so e - a cannot wrap. An address equal to the end passes only
  // with length 0.
  if (length > e - a) return 0;
  if (align > 1 && (a & (align - 1)) != 0) return 0;
  return 1;
}

int image_rebase(const image_reloc* r, uint64_t stored, uint64_t count, uint64_t element_size,
                 uint64_t align, const void** out) {
  *out = nullptr;
  // Zero can stand for "absent" even in file images, where pointers are positions: a block always
  // follows the record that points to it, so its position is never 0. Callers that need the member
  // must test *out for null themselves.
  if (stored == 0) return 1;
  uint64_t bytes;
  // Without the checked product, a count of 2^62 with 4-byte elements would wrap to 0 bytes and
  // pass the bounds check.
  if (!mv_checked_mul(count, element_size, &bytes)) return 0;
  // The rebasing is modulo 2^64, so a damaged word can yield any address. It is only a number
  // until image_check accepts it, and must not be read before that.
  const void* p = reinterpret_cast<const void*>(
      static_cast<uintptr_t>(rebase_pointer(stored, r->delta, r->sign)));
  if (!image_check(r, p, bytes, align)) return 0;
  *out = p;
  return 1;
}

// The constant result lets callers write "return image_refuse(), nullptr". Running out of memory
// does not come through here, since the image itself is not at fault then.
int image_refuse() {
  p_throw(MV_ERROR, IMAGE_INVALID_MESSAGE);
  return 0;
}

namespace {

// Writes n zero bytes.
bool write_zeros(FILE* fp, uint64_t n) {
  static const char zeros[64] = {};
  while (n > 0) {
    size_t k = n < sizeof zeros ? static_cast<size_t>(n) : sizeof zeros;
    if (std::fwrite(zeros, 1, k, fp) != k) return false;
    n -= k;
  }
  return true;
}

// Writes n bytes and pads them to 8.
bool write_block(FILE* fp, const void* bytes, uint64_t n) {
  // A block of 13 bytes is followed by align8(13) - 13 = 3 zeros, so after each block the stream
  // is again at a multiple of 8.
  if (n > 0 && fwrite_big(bytes, 1, static_cast<size_t>(n), fp) != n) return false;
  return write_zeros(fp, align8(n) - n);
}

// The stream position when it is a multiple of 8, else -1.
int64_t image_position(FILE* fp) {
  // Blocks are aligned relative to the start of the image; they are aligned in the file, and later
  // in a mapped view, only if the image itself starts at a multiple of 8.
  long pos = std::ftell(fp);
  if (pos < 0 || pos % 8 != 0) return -1;
  return pos;
}

template <class T>
T* new_record(plmr* pool) {
  // A heap record comes from mem_alloc and is not zero-filled, so the caller must set every field
  // before handing it out.
  return static_cast<T*>(new_image_record(pool, sizeof(T)));
}

// Copies the record at `record` into *rec when it lies, 8-aligned, inside
// the bounds; false otherwise.
template <class T>
bool read_image_record(const image_reloc* r, const void* record, T* rec) {
  // The bounds are checked before the first byte is read. Callers then work on the copy, so the
  // values they check are the values they use.
  if (!image_check(r, record, sizeof(T), 8)) return false;
  std::memcpy(rec, record, sizeof(T));
  return true;
}

// A data block of a flat container image (the record, then one block per
// pointer member): the member's offset in the record, the bytes it points
// to (null: the member is absent and keeps its null) and their length.
struct flat_block {
  size_t member;
  const void* bytes;
  uint64_t length;
};

// Sets the pointer member at `member` of the record bytes rec to address.
void set_member_address(void* rec, size_t member, uint64_t address) {
  // The members have different pointer types, so the address is stored as 8 raw bytes instead of
  // through a typed pointer.
  std::memcpy(static_cast<char*>(rec) + member, &address, sizeof address);
}

template <size_t N>
using flat_blocks = std::array<flat_block, N>;

// Record blocks of flat images need no padding.
static_assert(sizeof(d_string) % 8 == 0 && sizeof(d_int) % 8 == 0 &&
              sizeof(static_d_strings) % 8 == 0);

// Bytes of a flat image.
template <size_t N>
uint64_t flat_image_size(size_t record_size, const flat_blocks<N>& blocks) {
  // A d_string with capacity 13 takes 40 + 16 = 56 bytes; with a null buffer it takes 40.
  uint64_t n = align8(record_size);
  for (const flat_block& b : blocks)
    if (b.bytes) n += align8(b.length);
  return n;
}

// Lays a flat image of *s out at target, pointers being addresses inside
// target. Returns the bytes used.
template <class T, size_t N>
uint64_t copy_flat_image(void* target, const T* s, const flat_blocks<N>& blocks) {
  char* t = static_cast<char*>(target);
  // Starting from a copy of the whole record carries the plain fields over and leaves absent
  // members null; only members with a block get a new address. At target 0x1000, a d_string with
  // capacity 13 gets buf = 0x1028, and the call returns 56.
  T rec = *s;
  uint64_t n = sizeof(T);
  for (const flat_block& b : blocks) {
    if (!b.bytes) continue;
    set_member_address(&rec, b.member, reinterpret_cast<uintptr_t>(t + n));
    std::memcpy(t + n, b.bytes, b.length);
    std::memset(t + n + b.length, 0, align8(b.length) - b.length);
    n += align8(b.length);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

// Writes a flat image of *s at the stream position (a multiple of 8),
// pointers being file positions. Returns the bytes written, or 0.
template <class T, size_t N>
uint64_t write_flat_image(FILE* fp, const T* s, const flat_blocks<N>& blocks) {
  int64_t pos = image_position(fp);
  if (pos < 0) return 0;
  T rec = *s;
  // The record goes out before its blocks, so the block positions are worked out in a first pass.
  // At position 64 a d_string's buffer is stored as 64 + 40 = 104. Both passes must skip the same
  // null blocks and advance by the same padded lengths, or the pointers would miss their data.
  uint64_t at = static_cast<uint64_t>(pos) + sizeof(T);
  for (const flat_block& b : blocks) {
    if (!b.bytes) continue;
    set_member_address(&rec, b.member, at);
    at += align8(b.length);
  }
  if (!write_block(fp, &rec, sizeof rec)) return 0;
  for (const flat_block& b : blocks)
    if (b.bytes && !write_block(fp, b.bytes, b.length)) return 0;
  return flat_image_size(sizeof(T), blocks);
}

}  // namespace

// ---- steps of image functions ----

uint64_t write_laid_out_image(FILE* fp, uint64_t size,
                              uint64_t (*lay_out)(char* buf, uint64_t base, const void* object),
                              const void* object) {
  const int64_t at = image_position(fp);
  if (at < 0) return 0;
  auto* buf = static_cast<char*>(mem_alloc(size));
  if (!buf) return 0;
  // The callback's result is not used, so size must be exactly what it lays out: a smaller size
  // would let it write past the buffer, a larger one would send unset bytes to the file.
  lay_out(buf, static_cast<uint64_t>(at), object);
  const bool ok = std::fwrite(buf, 1, size, fp) == size;
  mem_free(buf);
  return ok ? size : 0;
}

uint64_t write_memory_laid_out_image(FILE* fp, uint64_t size,
                                     uint64_t (*lay_out)(void* buf, const void* object),
                                     const void* object) {
  const int64_t at = image_position(fp);
  if (at < 0 || size % 8 != 0) return 0;
  const uint64_t words = size / 8;
  // The vectors start zero-filled, so bytes that the callback leaves alone are equal in both and
  // are written as zeros.
  std::vector<uint64_t> a(words), b(words);
  // The callback runs twice on the same object, so its output may depend on nothing but the object
  // and the buffer address.
  if (lay_out(a.data(), object) != size || lay_out(b.data(), object) != size) return 0;
  const auto first = reinterpret_cast<uintptr_t>(a.data()),
             second = reinterpret_cast<uintptr_t>(b.data());
  for (uint64_t i = 0; i < words; ++i) {
    if (a[i] == b[i]) continue;
    // With buffers at 0x1000 and 0x5000, a pointer to offset 0x28 reads 0x1028 and 0x5028: the
    // difference 0x4000 matches, and at stream position 64 it is written as 40 + 64 = 104.
    // Unsigned wrap-around keeps the comparison right when the second buffer lies lower. An offset
    // equal to size is allowed, as an empty last block has it.
    if (b[i] - a[i] != second - first || a[i] < first || a[i] - first > size) return 0;
    a[i] = a[i] - first + static_cast<uint64_t>(at);
  }
  return std::fwrite(a.data(), 1, size, fp) == size ? size : 0;
}

const uint32_t* image_rebase_words(const image_reloc* r, const void* stored, uint64_t n, bool* ok) {
  // *ok is only ever cleared, so a caller can rebase several arrays in a row and test the flag
  // once at the end.
  const void* p = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(stored), n, 4, 4, &p) || (n && !p)) *ok = false;
  return static_cast<const uint32_t*>(p);
}

void* new_image_record(plmr* pool, uint64_t n) {
  if (!pool) return mem_alloc(n);
  // The pool takes a 32-bit size; a larger n would be cut down to a block that is too small, so it
  // is refused.
  return n > UINT32_MAX ? nullptr : plmr_alloc(pool, static_cast<uint32_t>(n));
}

// ---- d_string ----

namespace {
flat_blocks<1> d_string_blocks(const d_string* s) {
  // The whole capacity is stored, not just the used length, so that the capacity in the record
  // stays true for the wrapped string.
  return {{{offsetof(d_string, buf), s->buf, s->capacity}}};
}
}  // namespace

uint64_t size_d_string_image(const d_string* s) {
  if (s == nullptr) return 0;
  return flat_image_size(sizeof(d_string), d_string_blocks(s));
}

uint64_t copy_d_string_image(void* target, const d_string* s) {
  if (s == nullptr) return 0;
  return copy_flat_image(target, s, d_string_blocks(s));
}

// Unlike the size, copy and write functions, this one needs a non-null s, and it returns an
// address, not a byte count.
uint64_t lay_d_string_image(image_layout& l, const d_string* s) {
  uint64_t stored = 0;
  auto* rec = static_cast<d_string*>(l.reserve(sizeof(d_string), &stored));
  // This copy brings in the live buf pointer, which put then replaces with the stored address; the
  // two steps cannot be swapped.
  std::memcpy(rec, s, sizeof(d_string));
  l.put(&rec->buf, s->buf, s->capacity);
  return stored;
}

uint64_t write_d_string_image(FILE* fp, const d_string* s) {
  if (s == nullptr) return 0;
  return write_flat_image(fp, s, d_string_blocks(s));
}

d_string* offset_pointers_d_string_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  d_string rec;
  if (!read_image_record(r, record, &rec)) return image_refuse(), nullptr;
  const void* buf;
  // Checking all capacity bytes here is what makes the read of buf[length] below stay inside the
  // image once length is known to be under capacity.
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.buf), rec.capacity, 1, 1, &buf))
    return image_refuse(), nullptr;
  // The content must end with its zero byte inside the buffer.
  if (buf == nullptr ? rec.length != 0 || rec.capacity != 0
                     : rec.length >= rec.capacity || static_cast<const char*>(buf)[rec.length] != 0)
    return image_refuse(), nullptr;
  // The record is allocated after the last check, so a refused image leaves nothing to release.
  d_string* w = new_record<d_string>(pool);
  if (w == nullptr) return nullptr;
  w->valid = rec.valid;
  w->buf = const_cast<char*>(static_cast<const char*>(buf));
  w->length = rec.length;
  w->capacity = rec.capacity;
  // The stored pool word belongs to the object that was saved; the wrapper records the pool it
  // came from itself, or null for the heap.
  w->pool = pool;
  return w;
}

d_string* offset_pointers_d_string(const void* record, const image_reloc* r) {
  return offset_pointers_d_string_with_plmr(record, r, nullptr);
}

// ---- d_int ----

namespace {
flat_blocks<1> d_int_blocks(const d_int* a) {
  // The product is taken in 64 bits: a capacity of 2^30 means 2^32 bytes, which 32 bits cannot
  // hold.
  return {{{offsetof(d_int, data), a->data, 4 * uint64_t{a->capacity}}}};
}
}  // namespace

uint64_t size_d_int_image(const d_int* a) {
  if (a == nullptr) return 0;
  return flat_image_size(sizeof(d_int), d_int_blocks(a));
}

uint64_t copy_d_int_image(void* target, const d_int* a) {
  if (a == nullptr) return 0;
  return copy_flat_image(target, a, d_int_blocks(a));
}

uint64_t write_d_int_image(FILE* fp, const d_int* a) {
  if (a == nullptr) return 0;
  return write_flat_image(fp, a, d_int_blocks(a));
}

d_int* offset_pointers_d_int_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  d_int rec;
  if (!read_image_record(r, record, &rec)) return image_refuse(), nullptr;
  const void* data;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.data), rec.capacity, 4, 4, &data))
    return image_refuse(), nullptr;
  // image_rebase accepts a stored 0 for any count, so a null data pointer with a non-zero capacity
  // must be caught here. The integers themselves are not checked; users such as the d_strings
  // wrapper test their range.
  if (data == nullptr && rec.capacity != 0) return image_refuse(), nullptr;
  d_int* w = new_record<d_int>(pool);
  if (w == nullptr) return nullptr;
  w->valid = rec.valid;
  w->data = const_cast<int32_t*>(static_cast<const int32_t*>(data));
  w->capacity = rec.capacity;
  w->pool = pool;
  return w;
}

d_int* offset_pointers_d_int(const void* record, const image_reloc* r) {
  return offset_pointers_d_int_with_plmr(record, r, nullptr);
}

// ---- roots ----

int save_image_buffer(const char* path, const void* buf, uint64_t size) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path ? path : "(null)");
    return 0;
  }
  bool ok = size == 0 || fwrite_big(buf, 1, static_cast<size_t>(size), out.stream()) == size;
  if (!out.commit()) ok = false;
  if (!ok) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  return 1;
}

void* map_image_file(const char* path, uint64_t* length) {
  FILE* fp = path ? std::fopen(path, "rb") : nullptr;
  if (fp == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path ? path : "(null)");
    return nullptr;
  }
  struct stat st;
  // Starting from the failed address sends a failed fstat and an empty file down the same error
  // path as a failed mapping.
  void* v = MMAP_FAILED_ADDRESS;
  if (fstat(fileno(fp), &st) == 0 && st.st_size > 0)
    v = mmap_file(nullptr, static_cast<uint64_t>(st.st_size), MMAP_PROT_READ, MMAP_SHARED_FLAG,
                  fileno(fp), 0);
  fclose_file(fp);
  if (v == MMAP_FAILED_ADDRESS) {
    P_THROWF(MV_ERROR, "mmap() load error\n");
    return nullptr;
  }
  *length = static_cast<uint64_t>(st.st_size);
  return v;
}

int unmap_image(void* view, uint64_t length) {
  if (munmap_file(view, length) != 0) {
    P_THROWF(MV_ERROR, "Not a valid mmap()'ed object\n");
    return 0;
  }
  return 1;
}

// ---- d_strings ----

static_assert(sizeof(d_strings) == 48 && offsetof(d_strings, offsets) == 24 &&
              offsetof(d_strings, buffer) == 32 && offsetof(d_strings, work) == 40);
static_assert(sizeof(static_d_strings) == 40 && offsetof(static_d_strings, offsets) == 16 &&
              offsetof(static_d_strings, size) == 24 && offsetof(static_d_strings, bytes) == 32);

uint64_t size_d_strings_image(const d_strings* l) {
  if (l == nullptr) return 0;
  // With 4 offsets and a 20-byte buffer: 48 for the record, 32 + 16 for the offsets and 40 + 24
  // for the buffer, 160 bytes in all. A null part adds 0.
  return align8(sizeof(d_strings)) + size_d_int_image(l->offsets) + size_d_string_image(l->buffer);
}

uint64_t copy_d_strings_image(void* target, const d_strings* l) {
  if (l == nullptr) return 0;
  char* t = static_cast<char*>(target);
  d_strings rec = *l;
  rec.work = nullptr;  // scratch of this process, not part of the list
  uint64_t n = sizeof(d_strings);
  // Each nested copy starts at its own target t + n and sets its own inner pointers; only the
  // pointer to the nested record is set here. The order, offsets before buffer, is also the order
  // of the write function.
  if (l->offsets) {
    rec.offsets = reinterpret_cast<d_int*>(t + n);
    n += copy_d_int_image(t + n, l->offsets);
  }
  if (l->buffer) {
    rec.buffer = reinterpret_cast<d_string*>(t + n);
    n += copy_d_string_image(t + n, l->buffer);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t write_d_strings_image(FILE* fp, const d_strings* l) {
  if (l == nullptr) return 0;
  int64_t pos = image_position(fp);
  if (pos < 0) return 0;
  d_strings rec = *l;
  rec.work = nullptr;
  // Nested positions are computed before anything is written. For an image at position 0 with 4
  // offsets, the offsets record is at 48 and the buffer record at 48 + 48 = 96, which is where the
  // nested writers find the stream.
  uint64_t at = static_cast<uint64_t>(pos) + sizeof(d_strings);
  if (l->offsets) {
    rec.offsets = reinterpret_cast<d_int*>(at);
    at += size_d_int_image(l->offsets);
  }
  if (l->buffer) rec.buffer = reinterpret_cast<d_string*>(at);
  if (!write_block(fp, &rec, sizeof rec)) return 0;
  if (l->offsets && write_d_int_image(fp, l->offsets) == 0) return 0;
  if (l->buffer && write_d_string_image(fp, l->buffer) == 0) return 0;
  return size_d_strings_image(l);
}

d_strings* offset_pointers_d_strings_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool) {
  d_strings rec;
  if (!read_image_record(r, record, &rec)) return image_refuse(), nullptr;
  const void* off_rec;
  const void* buf_rec;
  // Only the two child records are checked here; their wrap functions check the data behind them.
  // Unlike the members of flat images, both children must be present.
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.offsets), 1, sizeof(d_int), 8, &off_rec) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.buffer), 1, sizeof(d_string), 8, &buf_rec) ||
      off_rec == nullptr || buf_rec == nullptr)
    return image_refuse(), nullptr;
  // The children are wrapped first because the checks on the list read through their verified
  // pointers and capacities.
  d_int* offsets = offset_pointers_d_int_with_plmr(off_rec, r, pool);
  if (offsets == nullptr) return nullptr;
  d_string* buffer = offset_pointers_d_string_with_plmr(buf_rec, r, pool);
  // Frees the heap records only, since the data behind them belongs to the image. Pool records are
  // left to go with their pool.
  auto drop = [&]() {
    if (pool == nullptr) {
      mem_free(offsets);
      mem_free(buffer);
    }
  };
  if (buffer == nullptr) {
    drop();
    return nullptr;
  }
  // The strings are the first `used` bytes of the buffer, each ended by a
  // NUL: every offset up to the max index must fall inside them.
  bool ok = rec.used >= 1 && rec.used <= buffer->capacity && buffer->buf[rec.used - 1] == '\0' &&
            (rec.max_index < 0 || static_cast<uint32_t>(rec.max_index) < offsets->capacity);
  // A max index of -1 is an empty list and skips the loop. The 64-bit counter can pass the largest
  // 32-bit index without overflow, and testing ok first keeps offsets unread when the checks above
  // failed.
  for (int64_t i = 0; ok && i <= rec.max_index; ++i)
    ok = offsets->data[i] >= 0 && static_cast<uint32_t>(offsets->data[i]) < rec.used;
  d_strings* w = ok ? new_record<d_strings>(pool) : nullptr;
  if (w == nullptr) {
    drop();
    // w is null both for a bad image and for lack of memory; only the first raises the message. A
    // child that failed has already raised its own.
    if (!ok) image_refuse();
    return nullptr;
  }
  *w = rec;
  // The count and owner copied from the image describe the saved object, so they are reset for the
  // new wrapper.
  w->refcount = 0;
  w->owner = -1;
  w->offsets = offsets;
  w->buffer = buffer;
  w->work = nullptr;
  return w;
}

d_strings* offset_pointers_d_strings(const void* record, const image_reloc* r) {
  return offset_pointers_d_strings_with_plmr(record, r, nullptr);
}

// ---- static_d_strings ----

namespace {
flat_blocks<2> static_d_strings_blocks(const static_d_strings* s) {
  // With 3 offsets and 10 bytes of text the blocks take 16 bytes each, and the image 40 + 16 + 16
  // = 72.
  return {{{offsetof(static_d_strings, offsets), s->offsets, 4 * uint64_t{s->count}},
           {offsetof(static_d_strings, bytes), s->bytes, s->size}}};
}
}  // namespace

uint64_t size_static_d_strings_image(const static_d_strings* s) {
  if (s == nullptr) return 0;
  return flat_image_size(sizeof(static_d_strings), static_d_strings_blocks(s));
}

uint64_t copy_static_d_strings_image(void* target, const static_d_strings* s) {
  if (s == nullptr) return 0;
  return copy_flat_image(target, s, static_d_strings_blocks(s));
}

uint64_t write_static_d_strings_image(FILE* fp, const static_d_strings* s) {
  if (s == nullptr) return 0;
  return write_flat_image(fp, s, static_d_strings_blocks(s));
}

static_d_strings* offset_pointers_static_d_strings_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool) {
  static_d_strings rec;
  if (!read_image_record(r, record, &rec)) return image_refuse(), nullptr;
  const void* offsets;
  const void* bytes;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.offsets), rec.count, 4, 4, &offsets) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.bytes), rec.size, 1, 1, &bytes))
    return image_refuse(), nullptr;
  // The NUL required at the end of the bytes guarantees that a string read from any accepted
  // offset stops inside the image.
  const auto* o = static_cast<const uint32_t*>(offsets);
  const auto* b = static_cast<const char*>(bytes);
  if ((rec.count > 0 && o == nullptr) ||
      (rec.size > 0 && (b == nullptr || b[rec.size - 1] != '\0')))
    return image_refuse(), nullptr;
  // This also refuses a record with offsets but size 0, since no offset is below 0.
  for (uint32_t i = 0; i < rec.count; ++i)
    if (o[i] >= rec.size) return image_refuse(), nullptr;
  static_d_strings* w = new_record<static_d_strings>(pool);
  if (w == nullptr) return nullptr;
  *w = rec;
  w->refcount = 0;
  w->owner = -1;
  // The casts only fit the field types: the bytes may lie in a read-only mapping, where a write
  // would fault.
  w->offsets = const_cast<uint32_t*>(o);
  w->bytes = const_cast<char*>(b);
  return w;
}

static_d_strings* offset_pointers_static_d_strings(const void* record, const image_reloc* r) {
  return offset_pointers_static_d_strings_with_plmr(record, r, nullptr);
}
