// Relocatable memory images: mmap layer, helpers, base container images.
#include "mvstd/mmap_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "mvstd/bin_io.h"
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
  if (length == 0 || ((flags & MMAP_FIXED_FLAG) && hint == nullptr)) {
    errno = EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  int prot;
  int map_flags;
  if (protection & MMAP_PROT_WRITE) {
    prot = PROT_READ | PROT_WRITE;
    map_flags = MAP_SHARED;
  } else if (protection & MMAP_PROT_READ) {
    prot = PROT_READ;
    map_flags = MAP_SHARED;
  } else {
    prot = PROT_READ | PROT_WRITE;
    map_flags = MAP_PRIVATE;
  }
  if (flags & MMAP_FIXED_FLAG) map_flags |= MAP_FIXED_NOREPLACE;
  void* p =
      mmap(hint, static_cast<size_t>(length), prot, map_flags, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    errno = errno == EACCES ? EACCES : EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  if ((flags & MMAP_FIXED_FLAG) && p != hint) {  // kernels without NOREPLACE
    munmap(p, static_cast<size_t>(length));
    errno = EINVAL;
    return MMAP_FAILED_ADDRESS;
  }
  return p;
}

int munmap_file(void* address, uint64_t length) {
  if (address == nullptr || address == MMAP_FAILED_ADDRESS ||
      munmap(address, static_cast<size_t>(length)) != 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

int msync_file(void* address, uint64_t length) {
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
  std::fflush(fp);
  int fd = fileno(fp);
  int fl = fcntl(fd, F_GETFL);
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
  if (fstat(fileno(fp), &st) == 0 && st.st_size > 0) {
    uint64_t n = static_cast<uint64_t>(st.st_size);
    void* v = mmap_file(nullptr, n, MMAP_PROT_READ, MMAP_SHARED_FLAG, fileno(fp), 0);
    if (v != MMAP_FAILED_ADDRESS) {
      p = v;
      *size = n;
    }
  }
  fclose_file(fp);
  return p;
}

// ---- helpers ----

void pad_file_align8(FILE* fp) {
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
  uint64_t n = g - static_cast<uint64_t>(pos) % g;
  for (uint64_t i = 0; i < n; ++i) std::fputc(0, fp);
}

void write_u64_at(FILE* fp, uint32_t position, uint64_t value) {
  long here = std::ftell(fp);
  if (here < 0) return;
  if (std::fseek(fp, static_cast<long>(position), SEEK_SET) != 0) return;
  std::fwrite(&value, 8, 1, fp);
  std::fseek(fp, here, SEEK_SET);
}

uint32_t round_up_to_multiple(uint32_t a, uint32_t b) {
  uint32_t r = a % b;
  return r == 0 ? a : a + (b - r);
}

// ---- checked relocation ----

void image_delta(const void* view, uint64_t base, uint64_t* delta, int* sign) {
  uint64_t m = reinterpret_cast<uintptr_t>(view);
  if (m < base) {
    *delta = base - m;
    *sign = -1;
  } else {
    *delta = m - base;
    *sign = 1;
  }
}

image_reloc make_image_reloc(const void* view, uint64_t length, uint64_t base) {
  image_reloc r;
  r.bounds.begin = static_cast<const char*>(view);
  r.bounds.end = static_cast<const char*>(view) + length;
  image_delta(view, base, &r.delta, &r.sign);
  return r;
}

int image_check(const image_reloc* r, const void* p, uint64_t length, uint64_t align) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t b = reinterpret_cast<uintptr_t>(r->bounds.begin);
  uintptr_t e = reinterpret_cast<uintptr_t>(r->bounds.end);
  if (a < b || a > e) return 0;
  if (length > e - a) return 0;
  if (align > 1 && (a & (align - 1)) != 0) return 0;
  return 1;
}

int image_rebase(const image_reloc* r, uint64_t stored, uint64_t count, uint64_t element_size,
                 uint64_t align, const void** out) {
  *out = nullptr;
  if (stored == 0) return 1;
  uint64_t bytes;
  if (!mv_checked_mul(count, element_size, &bytes)) return 0;
  const void* p = reinterpret_cast<const void*>(
      static_cast<uintptr_t>(rebase_pointer(stored, r->delta, r->sign)));
  if (!image_check(r, p, bytes, align)) return 0;
  *out = p;
  return 1;
}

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
  if (n > 0 && fwrite_big(bytes, 1, static_cast<size_t>(n), fp) != n) return false;
  return write_zeros(fp, align8(n) - n);
}

// The stream position when it is a multiple of 8, else -1.
int64_t image_position(FILE* fp) {
  long pos = std::ftell(fp);
  if (pos < 0 || pos % 8 != 0) return -1;
  return pos;
}

template <class T>
T* new_record(plmr* pool) {
  void* p = pool ? plmr_alloc(pool, sizeof(T)) : mem_alloc(sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace

// ---- d_string ----

uint64_t size_d_string_image(const d_string* s) {
  if (s == nullptr) return 0;
  return align8(sizeof(d_string)) + (s->buf ? align8(s->capacity) : 0);
}

uint64_t copy_d_string_image(void* target, const d_string* s) {
  if (s == nullptr) return 0;
  char* t = static_cast<char*>(target);
  d_string rec = *s;
  uint64_t n = sizeof(d_string);
  if (s->buf) {
    rec.buf = t + n;
    std::memcpy(t + n, s->buf, s->capacity);
    std::memset(t + n + s->capacity, 0, align8(s->capacity) - s->capacity);
    n += align8(s->capacity);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t write_d_string_image(FILE* fp, const d_string* s) {
  if (s == nullptr) return 0;
  int64_t pos = image_position(fp);
  if (pos < 0) return 0;
  d_string rec = *s;
  if (s->buf) rec.buf = reinterpret_cast<char*>(static_cast<uintptr_t>(pos) + sizeof(d_string));
  if (!write_block(fp, &rec, sizeof rec)) return 0;
  if (s->buf && !write_block(fp, s->buf, s->capacity)) return 0;
  return size_d_string_image(s);
}

d_string* offset_pointers_d_string_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(d_string), 8)) return image_refuse(), nullptr;
  d_string rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* buf;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.buf), rec.capacity, 1, 1, &buf))
    return image_refuse(), nullptr;
  // The content must end with its zero byte inside the buffer.
  if (buf == nullptr ? rec.length != 0 || rec.capacity != 0
                     : rec.length >= rec.capacity || static_cast<const char*>(buf)[rec.length] != 0)
    return image_refuse(), nullptr;
  d_string* w = new_record<d_string>(pool);
  if (w == nullptr) return nullptr;
  w->valid = rec.valid;
  w->buf = const_cast<char*>(static_cast<const char*>(buf));
  w->length = rec.length;
  w->capacity = rec.capacity;
  w->pool = pool;
  return w;
}

d_string* offset_pointers_d_string(const void* record, const image_reloc* r) {
  return offset_pointers_d_string_with_plmr(record, r, nullptr);
}

// ---- d_int ----

uint64_t size_d_int_image(const d_int* a) {
  if (a == nullptr) return 0;
  return align8(sizeof(d_int)) + (a->data ? align8(4 * uint64_t{a->capacity}) : 0);
}

uint64_t copy_d_int_image(void* target, const d_int* a) {
  if (a == nullptr) return 0;
  char* t = static_cast<char*>(target);
  d_int rec = *a;
  uint64_t n = sizeof(d_int);
  if (a->data) {
    uint64_t bytes = 4 * uint64_t{a->capacity};
    rec.data = reinterpret_cast<int32_t*>(t + n);
    std::memcpy(t + n, a->data, bytes);
    std::memset(t + n + bytes, 0, align8(bytes) - bytes);
    n += align8(bytes);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t write_d_int_image(FILE* fp, const d_int* a) {
  if (a == nullptr) return 0;
  int64_t pos = image_position(fp);
  if (pos < 0) return 0;
  d_int rec = *a;
  if (a->data) rec.data = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(pos) + sizeof(d_int));
  if (!write_block(fp, &rec, sizeof rec)) return 0;
  if (a->data && !write_block(fp, a->data, 4 * uint64_t{a->capacity})) return 0;
  return size_d_int_image(a);
}

d_int* offset_pointers_d_int_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(d_int), 8)) return image_refuse(), nullptr;
  d_int rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* data;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.data), rec.capacity, 4, 4, &data))
    return image_refuse(), nullptr;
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
  FILE* fp = path ? std::fopen(path, "wb") : nullptr;
  if (fp == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path ? path : "(null)");
    return 0;
  }
  bool ok = size == 0 || fwrite_big(buf, 1, static_cast<size_t>(size), fp) == size;
  if (fclose_file(fp) != 0) ok = false;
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
  return align8(sizeof(d_strings)) + size_d_int_image(l->offsets) + size_d_string_image(l->buffer);
}

uint64_t copy_d_strings_image(void* target, const d_strings* l) {
  if (l == nullptr) return 0;
  char* t = static_cast<char*>(target);
  d_strings rec = *l;
  uint64_t n = sizeof(d_strings);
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
  if (!image_check(r, record, sizeof(d_strings), 8)) return image_refuse(), nullptr;
  d_strings rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* off_rec;
  const void* buf_rec;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.offsets), 1, sizeof(d_int), 8, &off_rec) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.buffer), 1, sizeof(d_string), 8, &buf_rec) ||
      off_rec == nullptr || buf_rec == nullptr)
    return image_refuse(), nullptr;
  d_int* offsets = offset_pointers_d_int_with_plmr(off_rec, r, pool);
  if (offsets == nullptr) return nullptr;
  d_string* buffer = offset_pointers_d_string_with_plmr(buf_rec, r, pool);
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
  for (int64_t i = 0; ok && i <= rec.max_index; ++i)
    ok = offsets->data[i] >= 0 && static_cast<uint32_t>(offsets->data[i]) < rec.used;
  d_strings* w = ok ? new_record<d_strings>(pool) : nullptr;
  if (w == nullptr) {
    drop();
    if (!ok) image_refuse();
    return nullptr;
  }
  *w = rec;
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

uint64_t size_static_d_strings_image(const static_d_strings* s) {
  if (s == nullptr) return 0;
  return align8(sizeof(static_d_strings)) + (s->offsets ? align8(4 * uint64_t{s->count}) : 0) +
         (s->bytes ? align8(s->size) : 0);
}

uint64_t copy_static_d_strings_image(void* target, const static_d_strings* s) {
  if (s == nullptr) return 0;
  char* t = static_cast<char*>(target);
  static_d_strings rec = *s;
  uint64_t n = sizeof(static_d_strings);
  if (s->offsets) {
    uint64_t b = 4 * uint64_t{s->count};
    rec.offsets = reinterpret_cast<uint32_t*>(t + n);
    std::memcpy(t + n, s->offsets, b);
    std::memset(t + n + b, 0, align8(b) - b);
    n += align8(b);
  }
  if (s->bytes) {
    rec.bytes = t + n;
    std::memcpy(t + n, s->bytes, s->size);
    std::memset(t + n + s->size, 0, align8(s->size) - s->size);
    n += align8(s->size);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t write_static_d_strings_image(FILE* fp, const static_d_strings* s) {
  if (s == nullptr) return 0;
  int64_t pos = image_position(fp);
  if (pos < 0) return 0;
  static_d_strings rec = *s;
  uint64_t at = static_cast<uint64_t>(pos) + sizeof(static_d_strings);
  if (s->offsets) {
    rec.offsets = reinterpret_cast<uint32_t*>(at);
    at += align8(4 * uint64_t{s->count});
  }
  if (s->bytes) rec.bytes = reinterpret_cast<char*>(at);
  if (!write_block(fp, &rec, sizeof rec)) return 0;
  if (s->offsets && !write_block(fp, s->offsets, 4 * uint64_t{s->count})) return 0;
  if (s->bytes && !write_block(fp, s->bytes, s->size)) return 0;
  return size_static_d_strings_image(s);
}

static_d_strings* offset_pointers_static_d_strings_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(static_d_strings), 8)) return image_refuse(), nullptr;
  static_d_strings rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* offsets;
  const void* bytes;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.offsets), rec.count, 4, 4, &offsets) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.bytes), rec.size, 1, 1, &bytes))
    return image_refuse(), nullptr;
  const auto* o = static_cast<const uint32_t*>(offsets);
  const auto* b = static_cast<const char*>(bytes);
  if ((rec.count > 0 && o == nullptr) || (rec.size > 0 && b[rec.size - 1] != '\0'))
    return image_refuse(), nullptr;
  for (uint32_t i = 0; i < rec.count; ++i)
    if (o[i] >= rec.size) return image_refuse(), nullptr;
  static_d_strings* w = new_record<static_d_strings>(pool);
  if (w == nullptr) return nullptr;
  *w = rec;
  w->refcount = 0;
  w->owner = -1;
  w->offsets = const_cast<uint32_t*>(o);
  w->bytes = const_cast<char*>(b);
  return w;
}

static_d_strings* offset_pointers_static_d_strings(const void* record, const image_reloc* r) {
  return offset_pointers_static_d_strings_with_plmr(record, r, nullptr);
}
