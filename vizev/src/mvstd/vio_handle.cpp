// Virtual I/O handles: the generic operations, the stream kind and the
// memory kind, little-endian values and the handle forms of d_string and
// d_int.
#include "mvstd/vio_handle.h"

#include <bit>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// write_block, read_block and write_double_vio_handle move values as they lie in memory, whereas
// put_le and get_le fix the byte order themselves. On a big-endian machine the two groups would
// disagree.
static_assert(std::endian::native == std::endian::little,
              "arrays are moved in memory order, which the stored forms fix as little-endian");

namespace {

// Raises the warning "Condition failed: <text>" when cond is false; true when
// the operation must stop.
inline bool failed_check(bool cond, const char* text) {
  // Callers pass the condition that must hold and return early when this yields true.
  return p_check(cond ? 1 : 0, text, __FILE__, __LINE__) != 0;
}

// ---- stream kind ----

void stdio_close(void* impl) {
  stdio_vio_impl* s = static_cast<stdio_vio_impl*>(impl);
  // The stream is closed only for a handle that owns it; a wrapped one stays open for the caller.
  // The impl block is freed either way, and close_vio_handle then frees the handle itself.
  if (s->close_stream && s->fp != nullptr) fclose_file(s->fp);
  mem_free(s);
}

int64_t stdio_tell(void* impl) { return ftell(static_cast<stdio_vio_impl*>(impl)->fp); }

int stdio_seek(void* impl, int32_t offset, int origin) {
  // Origins are numbered 0 start, 1 end, 2 current, which is not the usual order of the SEEK_
  // constants. Other values count as start here, while mem_seek refuses them.
  const int whence = origin == 1 ? SEEK_END : origin == 2 ? SEEK_CUR : SEEK_SET;
  return fseek(static_cast<stdio_vio_impl*>(impl)->fp, offset, whence);
}

// True only after a read has run into the end. A memory handle differs: mem_eof is true as soon as
// the position reaches the size, even before a read fails.
int stdio_eof(void* impl) { return feof(static_cast<stdio_vio_impl*>(impl)->fp) ? 1 : 0; }

int64_t stdio_read(void* impl, void* buffer, int64_t n) {
  FILE* fp = static_cast<stdio_vio_impl*>(impl)->fp;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  // A short count alone does not end the read; the rest is asked for again until n bytes are in or
  // the stream reports end or error.
  while (total < n) {
    total += static_cast<int64_t>(fread_big(p + total, 1, static_cast<size_t>(n - total), fp));
    if (feof(fp) || ferror(fp)) break;
  }
  return total;
}

int64_t stdio_write(void* impl, const void* bytes, int64_t n) {
  FILE* fp = static_cast<stdio_vio_impl*>(impl)->fp;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  int64_t total = 0;
  while (total < n) {
    const size_t asked = static_cast<size_t>(n - total);
    const size_t k = fwrite_big(p + total, 1, asked, fp);
    total += static_cast<int64_t>(k);
    // A short call with the error indicator set ends the write; a call that
    // moves nothing cannot make progress either.
    if (k < asked && (ferror(fp) || k == 0)) return total;
  }
  return n;
}

int stdio_flush(void* impl) { return fflush(static_cast<stdio_vio_impl*>(impl)->fp); }

// ---- memory kind ----

void mem_close(void* impl) {
  mem_vio_impl* m = static_cast<mem_vio_impl*>(impl);
  // owned is 1 for a buffer that belongs to the handle and 0 for bytes borrowed from the caller.
  if (m->owned == 1) mem_free(m->bytes);
  mem_free(m);
}

int64_t mem_tell(void* impl) { return static_cast<mem_vio_impl*>(impl)->position; }

int mem_eof(void* impl) {
  const mem_vio_impl* m = static_cast<mem_vio_impl*>(impl);
  return m->position == m->size ? 1 : 0;
}

int mem_seek(void* impl, int32_t offset, int origin) {
  mem_vio_impl* m = static_cast<mem_vio_impl*>(impl);
  int64_t target;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      // Computed in 64 bits so that adding the offset to the size or position cannot overflow.
      target = int64_t{m->size} + offset;
      break;
    case 2:
      target = int64_t{m->position} + offset;
      break;
    default:
      return -1;
  }
  // The end itself is a valid target, anything beyond it is not, so a write cannot leave a gap.
  // With size 10 and origin 1, offset -3 moves to 7 and offset 1 is refused. A refused seek leaves
  // the position unchanged.
  if (target < 0 || target > m->size) return -1;
  m->position = static_cast<int32_t>(target);
  return 0;
}

int64_t mem_read(void* impl, void* buffer, int64_t n) {
  mem_vio_impl* m = static_cast<mem_vio_impl*>(impl);
  // This also covers an empty handle, whose bytes may still be null, so memcpy is not reached with
  // a null source.
  if (m->position == m->size || n <= 0) return 0;
  const int64_t avail = int64_t{m->size} - m->position;
  const int64_t k = n < avail ? n : avail;
  std::memcpy(buffer, m->bytes + m->position, static_cast<size_t>(k));
  // k is at most the bytes left, so the position stays within size and the narrowing loses
  // nothing.
  m->position += static_cast<int32_t>(k);
  return k;
}

int64_t mem_write(void* impl, const void* bytes, int64_t n) {
  mem_vio_impl* m = static_cast<mem_vio_impl*>(impl);
  if (m->owned == 0 || n <= 0) return 0;
  const int64_t need = int64_t{m->position} + n;
  // Position and size are int32_t, so a write ending beyond INT32_MAX is refused whole, before
  // anything is copied.
  if (need > INT32_MAX) return 0;  // a memory handle holds less than 2 GiB
  if (static_cast<uint64_t>(need) > m->capacity) {
    // Capacity starts at 1024 or the present larger value, doubles while it is at most 65536, then
    // grows by 65536 a step. From 0, a need of 5000 goes 1024, 2048, 4096, 8192; from 65536, a
    // need of 65537 gives 131072.
    uint64_t cap = m->capacity <= 1024 ? 1024 : m->capacity;
    while (cap < static_cast<uint64_t>(need)) cap = cap <= 65536 ? cap * 2 : cap + 65536;
    uint8_t* grown = static_cast<uint8_t*>(mem_realloc(m->bytes, cap));
    // The fields are replaced only after the growth succeeded, so on failure the handle keeps its
    // old buffer pointer and capacity.
    if (grown == nullptr) return 0;
    m->bytes = grown;
    m->capacity = cap;
  }
  std::memcpy(m->bytes + m->position, bytes, static_cast<size_t>(n));
  m->position = static_cast<int32_t>(need);
  // Size is the furthest point written. With size 10 and position 4, writing 3 bytes leaves size
  // 10, while writing 8 moves it to 12.
  if (m->position > m->size) m->size = m->position;
  return n;
}

// On a null return bytes still belongs to the caller, even with owned 1, because only the impl
// block is freed here. init_clone_mem_vio_handle relies on this to free its copy exactly once.
vio_handle* make_mem_handle(uint8_t* bytes, uint64_t capacity, int32_t size, int32_t owned) {
  std::unique_ptr<mem_vio_impl, mem_free_deleter> m(
      static_cast<mem_vio_impl*>(mem_calloc(sizeof(mem_vio_impl))));
  if (!m) return nullptr;
  m->bytes = bytes;
  m->capacity = capacity;
  m->size = size;
  m->position = 0;
  m->owned = owned;
  vio_handle* h = new_vio_handle(m.get(), T_MEM_VIO_HANDLE, mem_close, mem_eof, mem_tell, mem_seek,
                                 mem_read, mem_write, nullptr);
  // The handle now refers to the impl block, and mem_close will free it; without the release it
  // would be freed here too.
  if (h != nullptr) m.release();
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors

vio_handle* new_vio_handle(void* impl, uint32_t object_type, vio_close_fn close, vio_eof_fn eof,
                           vio_tell_fn tell, vio_seek_fn seek, vio_read_fn read, vio_write_fn write,
                           vio_flush_fn flush) {
  // When this allocation fails, impl has not been taken over and the caller must free it. Any
  // operation may be null; the generic functions below test for that before they call.
  vio_handle* h = static_cast<vio_handle*>(mem_calloc(sizeof(vio_handle)));
  if (h == nullptr) return nullptr;
  h->impl = impl;
  h->object_type = object_type;
  h->close = close;
  h->tell = tell;
  h->seek = seek;
  h->eof = eof;
  h->read = read;
  h->write = write;
  h->flush = flush;
  return h;
}

// A failure leaves fp open, whatever close_stream says, so a caller that opened the stream has to
// close it.
vio_handle* impl_create_stdio_vio_handle(FILE* fp, int close_stream) {
  if (failed_check(fp != nullptr, "fp != NULL")) return nullptr;
  std::unique_ptr<stdio_vio_impl, mem_free_deleter> s(
      static_cast<stdio_vio_impl*>(mem_calloc(sizeof(stdio_vio_impl))));
  if (!s) return nullptr;
  s->fp = fp;
  s->close_stream = close_stream;
  vio_handle* h = new_vio_handle(s.get(), T_STDIO_VIO_HANDLE, stdio_close, stdio_eof, stdio_tell,
                                 stdio_seek, stdio_read, stdio_write, stdio_flush);
  if (h != nullptr) s.release();
  return h;
}

vio_handle* open_stdio_vio_handle(const char* path, const char* mode) {
  // A null path or mode, or a failed fopen, leaves fp null. The next call then reports it through
  // its "fp != NULL" check.
  FILE* fp = (path != nullptr && mode != nullptr) ? fopen(path, mode) : nullptr;
  vio_handle* h = impl_create_stdio_vio_handle(fp, 1);
  if (h == nullptr && fp != nullptr) fclose_file(fp);
  return h;
}

vio_handle* wrap_stdio_vio_handle(FILE* fp) { return impl_create_stdio_vio_handle(fp, 0); }

// Starts without a buffer; the first write allocates one through mem_realloc on a null pointer.
vio_handle* new_mem_vio_handle() { return make_mem_handle(nullptr, 0, 0, 1); }

vio_handle* init_clone_mem_vio_handle(const void* bytes, uint64_t nbytes) {
  if (failed_check(bytes != nullptr, "bytes != NULL")) return nullptr;
  if (failed_check(nbytes != 0, "nbytes != 0")) return nullptr;
  // The size must fit the int32_t field. This limit returns null without a warning, unlike the two
  // checks above.
  if (nbytes > INT32_MAX) return nullptr;
  std::unique_ptr<uint8_t, mem_free_deleter> copy(static_cast<uint8_t*>(mem_alloc(nbytes)));
  if (!copy) return nullptr;
  std::memcpy(copy.get(), bytes, nbytes);
  // Capacity equals size, so the first write past the end has to grow the copy. The position
  // starts at 0, so writing without a seek overwrites the copied bytes.
  vio_handle* h = make_mem_handle(copy.get(), nbytes, static_cast<int32_t>(nbytes), 1);
  if (h != nullptr) copy.release();
  return h;
}

vio_handle* open_mem_vio_handle(const void* bytes, uint64_t n) {
  // With nothing to read from, the result is an empty, writable handle that owns its buffer, not a
  // read-only one.
  if (bytes == nullptr || n == 0) return new_mem_vio_handle();
  if (n > INT32_MAX) return nullptr;
  // Read-only over the caller's bytes: owned 0 refuses every write, so the
  // const is never cast away for writing.
  return make_mem_handle(static_cast<uint8_t*>(const_cast<void*>(bytes)), n,
                         static_cast<int32_t>(n), 0);
}

// ---------------------------------------------------------------------------
// Operations

void close_vio_handle(vio_handle* handle) {
  if (failed_check(handle != nullptr, "handle != NULL")) return;
  // The kind's close needs handle->impl, so it must run before the handle is freed.
  if (handle->close != nullptr) handle->close(handle->impl);
  mem_free(handle);
}

int64_t tell_vio_handle(vio_handle* handle) {
  if (failed_check(handle != nullptr, "handle != NULL")) return -1;
  return handle->tell != nullptr ? handle->tell(handle->impl) : -1;
}

int eof_vio_handle(vio_handle* handle) {
  if (failed_check(handle != nullptr, "handle != NULL")) return -1;
  return handle->eof != nullptr ? handle->eof(handle->impl) : -1;
}

int seek_vio_handle(vio_handle* handle, int32_t offset, int origin) {
  if (failed_check(handle != nullptr, "handle != NULL")) return -1;
  return handle->seek != nullptr ? handle->seek(handle->impl, offset, origin) : -1;
}

int64_t read_vio_handle(vio_handle* handle, void* buffer, int64_t n) {
  if (failed_check(handle != nullptr, "handle != NULL")) return 0;
  if (failed_check(buffer != nullptr, "buffer != NULL")) return 0;
  // The kind's read gets a positive count only; a handle without a read operation behaves like one
  // with no data.
  if (n <= 0 || handle->read == nullptr) return 0;
  return handle->read(handle->impl, buffer, n);
}

int64_t write_vio_handle(vio_handle* handle, const void* bytes, int64_t n) {
  if (failed_check(handle != nullptr, "handle != NULL")) return 0;
  if (bytes == nullptr) return 0;
  // A count of -1 means bytes is a C string: its length is measured and the terminating zero is
  // not written. Other negative counts write nothing.
  if (n == -1) n = static_cast<int64_t>(std::strlen(static_cast<const char*>(bytes)));
  if (n <= 0 || handle->write == nullptr) return 0;
  return handle->write(handle->impl, bytes, n);
}

int puts_vio_handle(vio_handle* handle, const char* text) {
  if (failed_check(handle != nullptr, "handle != NULL")) return 0;
  if (failed_check(text != nullptr, "text != NULL")) return 0;
  const int64_t len = static_cast<int64_t>(std::strlen(text));
  const int64_t a = len == 0 ? 0 : write_vio_handle(handle, text, len);
  const int64_t b = write_vio_handle(handle, "\n", 1);
  // Succeeds only when text and newline both went out in full: for "ab", 2 + 1 must equal 3. The
  // newline is attempted even after a short text write.
  return a + b == len + 1 ? 1 : 0;
}

int flush_vio_handle(vio_handle* handle) {
  // Zero means success here, as with fflush, so a null handle gives 1. A kind without a flush,
  // such as memory, has nothing to do and gives 0.
  if (failed_check(handle != nullptr, "handle != NULL")) return 1;
  return handle->flush != nullptr ? handle->flush(handle->impl) : 0;
}

int64_t printf_vio_handle(vio_handle* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text is formatted completely first, so the handle receives it in one write. A failed
  // formatting and an empty text both return 0.
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_vprintf_d_string(format, args));
  va_end(args);
  if (!s) return 0;
  if (s->length == 0) return 0;
  return write_vio_handle(h, s->buf, static_cast<int64_t>(s->length));
}

int putc_vio_handle(vio_handle* handle, int c) {
  if (failed_check(handle != nullptr, "handle != NULL")) return 0;
  const uint8_t b = static_cast<uint8_t>(c);
  return write_vio_handle(handle, &b, 1) == 1 ? 1 : 0;
}

int getc_vio_handle(vio_handle* handle) {
  if (failed_check(handle != nullptr, "handle != NULL")) return -1;
  if (handle->read == nullptr) return -1;
  uint8_t b;
  // b is unsigned, so a byte of 255 is returned as 255 and stays distinct from the -1 of a failed
  // read.
  return handle->read(handle->impl, &b, 1) == 1 ? b : -1;
}

// ---------------------------------------------------------------------------
// Little-endian values

namespace {

void put_le(vio_handle* h, uint64_t v, int n) {
  // The low byte goes first: 0x1234 with n = 2 is written as 0x34, 0x12.
  for (int i = 0; i < n; ++i) putc_vio_handle(h, static_cast<int>((v >> (8 * i)) & 0xFF));
}

// Bytes past the end read as -1 and enter the value as such (all ones from
// that byte up), as the callers of these readers expect.
uint64_t get_le(vio_handle* h, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int c = getc_vio_handle(h);
    // The cast through int64_t widens -1 to all ones. With only the byte 0x05 left, a two-byte
    // read gives 0xFFFFFFFFFFFFFF05, which read_u16_vio_handle returns as 0xFFFFFF05.
    v |= static_cast<uint64_t>(static_cast<int64_t>(c)) << (8 * i);
  }
  return v;
}

}  // namespace

int write_u8_vio_handle(vio_handle* h, uint32_t v) {
  put_le(h, v, 1);
  return 1;
}
int write_u16_vio_handle(vio_handle* h, uint32_t v) {
  put_le(h, v, 2);
  return 1;
}
int write_u32_vio_handle(vio_handle* h, uint32_t v) {
  put_le(h, v, 4);
  return 1;
}
int write_u64_vio_handle(vio_handle* h, uint64_t v) {
  put_le(h, v, 8);
  return 1;
}
int write_double_vio_handle(vio_handle* h, double v) {
  return write_vio_handle(h, &v, sizeof v) == static_cast<int64_t>(sizeof v) ? 1 : 0;
}

// At the end of the data this returns 0xFFFFFFFF, which no stored byte can produce. For
// read_u32_vio_handle the same result can also be a stored value.
uint32_t read_u8_vio_handle(vio_handle* h) { return static_cast<uint32_t>(get_le(h, 1)); }
uint32_t read_u16_vio_handle(vio_handle* h) { return static_cast<uint32_t>(get_le(h, 2)); }
uint32_t read_u32_vio_handle(vio_handle* h) { return static_cast<uint32_t>(get_le(h, 4)); }
uint64_t read_u64_vio_handle(vio_handle* h) { return get_le(h, 8); }
double read_double_vio_handle(vio_handle* h) {
  // With no bytes left the word is all ones, which as a double is a NaN.
  uint64_t w = get_le(h, 8);
  double v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}

namespace {

int write_block(vio_handle* h, const void* values, uint64_t bytes) {
  // An empty block succeeds without touching the handle or values, so values may be null then.
  if (bytes == 0) return 1;
  return write_vio_handle(h, values, static_cast<int64_t>(bytes)) == static_cast<int64_t>(bytes)
             ? 1
             : 0;
}

int64_t read_block(vio_handle* h, void* values, uint64_t bytes, uint64_t unit) {
  if (bytes == 0) return 0;
  // Returns whole elements, not bytes: 10 bytes read with unit 4 count as 2. The 2 odd bytes have
  // still been consumed and lie in values.
  return read_vio_handle(h, values, static_cast<int64_t>(bytes)) / static_cast<int64_t>(unit);
}

}  // namespace

int write_u16_array_vio_handle(vio_handle* h, const uint16_t* values, uint32_t n) {
  return write_block(h, values, uint64_t{n} * 2);
}
int64_t read_u16_array_vio_handle(vio_handle* h, uint16_t* values, uint32_t n) {
  return read_block(h, values, uint64_t{n} * 2, 2);
}
int write_u32_array_vio_handle(vio_handle* h, const uint32_t* values, uint32_t n) {
  return write_block(h, values, uint64_t{n} * 4);
}
int64_t read_u32_array_vio_handle(vio_handle* h, uint32_t* values, uint32_t n) {
  return read_block(h, values, uint64_t{n} * 4, 4);
}
int write_ptr_array_vio_handle(vio_handle* h, void* const* values, uint32_t n) {
  // The pointers are stored as raw 8-byte values. What they point to is not saved, so after
  // reading them back they are only bit patterns until the caller gives them meaning.
  static_assert(sizeof(void*) == 8);
  return write_block(h, values, uint64_t{n} * 8);
}
int64_t read_ptr_array_vio_handle(vio_handle* h, void** values, uint32_t n) {
  return read_block(h, values, uint64_t{n} * 8, 8);
}

// ---------------------------------------------------------------------------
// Memory handles

uint8_t* get_bytes_mem_vio_handle(vio_handle* wrapper_handle, uint64_t* nbytes) {
  // Cleared first so that the early returns below leave a defined count.
  if (nbytes != nullptr) *nbytes = 0;
  if (failed_check(wrapper_handle != nullptr, "wrapper_handle != NULL")) return nullptr;
  // impl is an untyped pointer, so the kind must be confirmed before it is cast to mem_vio_impl.
  if (failed_check(wrapper_handle->object_type == T_MEM_VIO_HANDLE,
                   "wrapper_handle->object_type == T_MEM_VIO_HANDLE"))
    return nullptr;
  const mem_vio_impl* m = static_cast<const mem_vio_impl*>(wrapper_handle->impl);
  if (nbytes != nullptr) *nbytes = static_cast<uint64_t>(m->size);
  // This is the handle's own buffer, not a copy: a later write that grows it may move it, and
  // closing an owning handle frees it. It is null for a new handle that has not been written to.
  return m->bytes;
}

// ---------------------------------------------------------------------------
// Handle forms of d_string and d_int

int write_vio_d_string(const d_string* s, vio_handle* h) {
  // Capacity and length use the same word width: both u32 below the marker,
  // both u64 after it.
  if (s->capacity < BIN_ABSENT) {
    write_u32_vio_handle(h, static_cast<uint32_t>(s->capacity));
    write_u32_vio_handle(h, static_cast<uint32_t>(s->length));
  } else {
    // The marker tells the reader that 64-bit words follow. A capacity equal to the marker must
    // take this branch too, or it would be read as the marker.
    write_u32_vio_handle(h, BIN_ABSENT);
    write_u64_vio_handle(h, s->capacity);
    write_u64_vio_handle(h, s->length);
  }
  // The whole capacity is written, not just the used length: capacity 16 with length 3 takes 4 + 4
  // + 16 = 24 bytes.
  return write_block(h, s->buf, s->capacity);
}

d_string* read_vio_d_string(vio_handle* h, d_string* s) {
  stream_reader r = make_vio_stream_reader(h);
  uint32_t w;
  uint64_t cap = 0, len = 0;
  if (sr_read_u32(&r, &w)) {
    if (w == BIN_ABSENT) {
      sr_read_u64(&r, &cap);
      sr_read_u64(&r, &len);
    } else {
      cap = w;
      uint32_t l = 0;
      sr_read_u32(&r, &l);
      len = l;
    }
  }
  // The results of the inner reads are ignored above because r.failed is tested here. The sizes
  // are checked before a buffer is allocated or resized from them.
  if (r.failed || len > cap || !sr_check_count(&r, cap, 1)) {
    P_THROWF(MV_ERROR, "Bad d_string form: truncated or inconsistent input.\n");
    return nullptr;
  }
  // Owns only a string created here, so the error returns free that one and leave a string passed
  // in by the caller alive.
  std::unique_ptr<d_string, free_fn<free_d_string>> fresh;
  if (s == nullptr) {
    fresh.reset(new_d_string(cap));
    if (!fresh) return nullptr;
    s = fresh.get();
  } else if (!resize_d_string(s, cap + 1)) {
    return nullptr;
  }
  // Read into the buffer only once the whole form is known to be there.
  if (!sr_read_bytes(&r, s->buf, cap)) {
    P_THROWF(MV_ERROR, "Bad d_string form: truncated or inconsistent input.\n");
    // The read may have overwritten part of the caller's string, so it is cleared rather than left
    // with mixed contents.
    if (!fresh) clear_d_string(s);
    return nullptr;
  }
  // Needs one byte beyond cap, which is why the resize above asks for cap + 1; new_d_string(cap)
  // must provide that byte as well.
  s->buf[cap] = '\0';
  s->length = len;
  // Hands a new string over to the caller; does nothing when s was passed in, since fresh is then
  // empty.
  fresh.release();
  return s;
}

int write_vio_d_int(vio_handle* h, const d_int* a) {
  write_u32_vio_handle(h, a->capacity);
  // As with d_string, all elements up to the capacity are stored, and read_vio_d_int takes the
  // leading count as the new capacity.
  return write_block(h, a->data, uint64_t{a->capacity} * 4);
}

d_int* read_vio_d_int(vio_handle* h, d_int* a) {
  stream_reader r = make_vio_stream_reader(h);
  uint32_t cap;
  // The count is checked as elements of 4 bytes before it sizes an allocation.
  if (!sr_read_u32(&r, &cap) || !sr_check_count(&r, cap, 4)) {
    P_THROWF(MV_ERROR, "Bad d_int form: truncated or inconsistent input.\n");
    return nullptr;
  }
  std::unique_ptr<d_int, free_fn<free_d_int>> fresh;
  if (a == nullptr) {
    fresh.reset(new_d_int(cap));
    if (!fresh) return nullptr;
    a = fresh.get();
  } else if (!resize_d_int(a, cap)) {
    return nullptr;
  }
  // A zero count is complete after its leading word, so a->data is not used. After a failed read a
  // new array is freed by fresh, while one passed in stays with the caller.
  if (cap != 0 && !sr_read_bytes(&r, a->data, uint64_t{cap} * 4)) {
    P_THROWF(MV_ERROR, "Bad d_int form: truncated or inconsistent input.\n");
    return nullptr;
  }
  fresh.release();
  return a;
}
