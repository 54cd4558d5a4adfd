// Binary object streams and the file-cookie registry.
#include "mvstd/bin_io.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// ---------------------------------------------------------------------------
// Words on streams

void write_u8(FILE* f, uint32_t v) { fputc(static_cast<int>(v & 0xFF), f); }

void write_u16(FILE* f, uint32_t v) {
  fputc(static_cast<int>(v & 0xFF), f);
  fputc(static_cast<int>((v >> 8) & 0xFF), f);
}

void write_u32(FILE* f, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    fputc(static_cast<int>(v & 0xFF), f);
    v >>= 8;
  }
}

void write_u64_le(FILE* f, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    fputc(static_cast<int>(v & 0xFF), f);
    v >>= 8;
  }
}

void write_u64(FILE* f, uint64_t v) { write_u64_le(f, v); }

void write_two_u32(FILE* f, uint32_t first, uint32_t second) {
  write_u32(f, first);
  write_u32(f, second);
}

void write_float(FILE* f, float v) {
  uint32_t w;
  static_assert(sizeof w == sizeof v);
  // Copies the bit pattern, where a cast would convert the number: 1.0f goes out as 0x3F800000,
  // bytes 00 00 80 3F.
  std::memcpy(&w, &v, sizeof w);
  write_u32(f, w);
}

uint32_t read_two_u32(FILE* f, uint32_t* first) {
  stream_reader r = make_stream_reader(f);
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  // The second read is tried only after the first succeeds, and a half-read pair yields zeros, so
  // a lone first word never reaches the caller.
  const bool whole = sr_read_u32(&r, &w0) && sr_read_u32(&r, &w1);
  *first = whole ? w0 : 0;
  return whole ? w1 : 0;
}

int check_magic(FILE* f, uint32_t /*first*/, uint32_t type_code) {
  stream_reader r = make_stream_reader(f);
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  return sr_read_u32(&r, &w0) && sr_read_u32(&r, &w1) && w1 == type_code ? 1 : 0;
}

void write_bool_int(FILE* f, uint32_t v) {
  write_u32(f, 0);
  write_u32(f, v);
}

void write_true_int(FILE* f, uint32_t v) {
  write_u32(f, 1);
  write_u32(f, v);
}

size_t write_u32_array(FILE* f, const uint32_t* values, size_t n) {
  return fwrite_big(values, sizeof(uint32_t), n, f);
}

void write_long_size(FILE* f, uint64_t size) {
  // The test is strict because a size equal to BIN_ABSENT would read back as the escape:
  // 99,999,999 takes 4 bytes, 100,000,000 takes 12.
  if (size < BIN_ABSENT) {
    write_u32(f, static_cast<uint32_t>(size));
  } else {
    write_u32(f, BIN_ABSENT);
    write_u64(f, size);
  }
}

// ---------------------------------------------------------------------------
// Words in memory

void put_u32(uint8_t** cursor, uint32_t v) {
  store_u32(*cursor, v);
  *cursor += 4;
}

void put_u64(uint8_t** cursor, uint64_t v) {
  uint8_t* p = *cursor;
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  *cursor += 8;
}

void store_u32(void* buf, uint32_t v) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_u32(const uint8_t** cursor) {
  const uint32_t v = load_u32(*cursor);
  *cursor += 4;
  return v;
}

uint64_t get_u64(const uint8_t** cursor) {
  const uint64_t v = load_le(*cursor, 8);
  *cursor += 8;
  return v;
}

uint32_t load_u32(const void* buf) { return static_cast<uint32_t>(load_le(buf, 4)); }

uint64_t load_le(const void* buf, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  uint64_t v = 0;
  // Each byte is widened before the shift, since shifting an int by 32 or more is undefined. Bytes
  // 2B 01 give 0x2B + 0x100 = 299.
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint32_t get_tag_u32(uint32_t word) { return word >> 24; }

uint32_t get_low24_u32(uint32_t word) { return word & 0xFFFFFFu; }

void set_tag_u32(uint32_t* addr, uint32_t tag) {
  // The top byte of a little-endian word is its fourth byte in memory.
  reinterpret_cast<uint8_t*>(addr)[3] = static_cast<uint8_t>(tag);
}

void set_low24_u32(uint32_t* addr, uint32_t value) {
  *addr = (*addr & 0xFF000000u) | (value & 0xFFFFFFu);
}

// ---------------------------------------------------------------------------
// Large transfers

namespace {

// Items per library call for items of `size` bytes; at least one, so that a
// single item larger than the chunk still moves.
size_t items_per_chunk(size_t size) {
  // Rounds down to whole items: 12-byte items give 2,796,202 per call. Size must not be 0; both
  // transfer functions return before reaching this division in that case.
  const size_t n = BIN_BIG_CHUNK / size;
  return n == 0 ? 1 : n;
}

// A byte count that overflows 64 bits counts as not fitting, so it takes the chunked path.
bool fits_one_call(size_t size, size_t count) {
  uint64_t bytes;
  return mv_checked_mul(size, count, &bytes) && bytes <= BIN_BIG_CHUNK;
}

}  // namespace

size_t fread_big(void* buf, size_t size, size_t count, FILE* f) {
  if (size == 0 || fits_one_call(size, count)) return fread(buf, size, count, f);
  const size_t per = items_per_chunk(size);
  char* p = static_cast<char*>(buf);
  size_t moved = 0;
  // The strict test leaves between 1 and `per` items for the final call, and keeps moved below
  // count so the subtraction cannot wrap. For 20,000,000 four-byte items, per is 8,388,608: two
  // full calls, then 3,222,784 items.
  while (count - moved > per) {
    const size_t n = fread(p + moved * size, size, per, f);
    // A short call means end of file or an error, so the total of whole items so far is returned
    // without trying again.
    if (n < per) return moved + n;
    moved += n;
  }
  return moved + fread(p + moved * size, size, count - moved, f);
}

int write_all(FILE* f, const void* data, size_t n) {
  // With an item size of 1 the returned item count is a byte count, so a partial write shows up as
  // a mismatch with n.
  return n == 0 || fwrite_big(data, 1, n, f) == n ? 1 : 0;
}

size_t fwrite_big(const void* buf, size_t size, size_t count, FILE* f) {
  // An empty run may come with a null buffer, which fwrite must not see.
  if (size == 0 || count == 0) return count;
  if (fits_one_call(size, count)) return fwrite(buf, size, count, f);
  const size_t per = items_per_chunk(size);
  const char* p = static_cast<const char*>(buf);
  size_t moved = 0;
  while (count - moved > per) {
    const size_t n = fwrite(p + moved * size, size, per, f);
    if (n < per) return moved + n;
    moved += n;
  }
  return moved + fwrite(p + moved * size, size, count - moved, f);
}

// ---------------------------------------------------------------------------
// File cookies

namespace {

// The registry's record for one stream. objects and kinds run in parallel and must keep the same
// length; index_of holds only non-null objects.
struct cookie_entry {
  FILE* stream = nullptr;
  bool closed = false;
  std::vector<void*> objects;      // by index; null where nothing is recorded
  std::vector<const void*> kinds;  // by index: the type each was recorded as
  // Writer-side lookup: object address -> its lowest recorded index.
  std::unordered_map<const void*, uint32_t> index_of;

  void put(uint32_t index, void* obj, const void* kind) {
    void* old = objects[index];
    if (old != nullptr) {
      auto it = index_of.find(old);
      // The replaced object loses its lookup only if that lookup names this slot. An object
      // recorded at 2 and 5 stays findable at 2 when slot 5 is overwritten.
      if (it != index_of.end() && it->second == index) index_of.erase(it);
    }
    objects[index] = obj;
    kinds[index] = obj != nullptr ? kind : nullptr;
    if (obj != nullptr) {
      auto [it, inserted] = index_of.try_emplace(obj, index);
      // An object recorded at 5 and later at 2 is from then on found at 2.
      if (!inserted && index < it->second) it->second = index;
    }
  }
};

struct cookie_registry {
  std::vector<cookie_entry> entries;
};

std::mutex g_cookie_mutex;
cookie_registry* g_cookies = nullptr;  // guarded by g_cookie_mutex

// Call with g_cookie_mutex held. Closed entries are passed over because the C library may give a
// new stream the address of a closed one, which must not inherit the old objects.
cookie_entry* find_open_entry(FILE* f) {
  if (g_cookies == nullptr) return nullptr;
  for (cookie_entry& e : g_cookies->entries)
    if (!e.closed && e.stream == f) return &e;
  return nullptr;
}

// Call with g_cookie_mutex held, and drop the reference before releasing it: a later emplace_back
// may move the entries, and closing the last open stream deletes them.
cookie_entry& open_entry(FILE* f) {
  if (g_cookies == nullptr) {
    g_cookies = new cookie_registry;
    g_cookies->entries.reserve(10);
  }
  if (cookie_entry* e = find_open_entry(f)) return *e;
  cookie_entry& e = g_cookies->entries.emplace_back();
  e.stream = f;
  e.objects.reserve(10);
  return e;
}

constexpr char kNotRecovered[] = "Object not recovered from cookie.";

}  // namespace

int find_in_file_cookies(FILE* f, const void* obj, uint32_t* index) {
  std::lock_guard<std::mutex> lock(g_cookie_mutex);
  cookie_entry* e = find_open_entry(f);
  if (e == nullptr || obj == nullptr) return 0;
  auto it = e->index_of.find(obj);
  if (it == e->index_of.end()) return 0;
  *index = it->second;
  return 1;
}

uint32_t add_to_file_cookies_of_kind(FILE* f, void* obj, const void* kind) {
  std::lock_guard<std::mutex> lock(g_cookie_mutex);
  cookie_entry& e = open_entry(f);
  // Null is not looked up, so each null recorded takes a slot of its own, while a known object
  // keeps its index and adds nothing.
  if (obj != nullptr) {
    auto it = e.index_of.find(obj);
    if (it != e.index_of.end()) return it->second;
  }
  const uint32_t index = static_cast<uint32_t>(e.objects.size());
  // Both lists grow before put, which indexes into them without a bounds check.
  e.objects.push_back(nullptr);
  e.kinds.push_back(nullptr);
  e.put(index, obj, kind);
  return index;
}

int set_in_file_cookies_of_kind(uint32_t index, void* obj, const void* kind, FILE* f) {
  {
    std::lock_guard<std::mutex> lock(g_cookie_mutex);
    cookie_entry& e = open_entry(f);
    // Bounds how far an index read from a damaged file can grow the lists. With 3 objects, index
    // 66 is accepted and slots 3 to 65 become null; 67 is refused.
    if (index < e.objects.size() + FILE_COOKIES_MAX_GAP) {
      if (index >= e.objects.size()) {
        e.objects.resize(size_t{index} + 1, nullptr);
        e.kinds.resize(size_t{index} + 1, nullptr);
      }
      e.put(index, obj, kind);
      return 1;
    }
  }
  // Raised outside the lock: the handler may throw.
  P_THROWF(MV_ERROR, "%s", kNotRecovered);
  return 0;
}

// The inner scope releases the mutex before the raise, so a handler that itself uses the registry
// does not deadlock on the non-recursive lock.
void* get_object_of_kind_from_file_cookies(uint32_t index, const void* kind, FILE* f) {
  {
    std::lock_guard<std::mutex> lock(g_cookie_mutex);
    cookie_entry* e = find_open_entry(f);
    if (e != nullptr && index < e->objects.size() && e->objects[index] != nullptr &&
        e->kinds[index] == kind)
      return e->objects[index];
  }
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "get_object_from_file_cookies", "%s", kNotRecovered);
  return nullptr;
}

int fclose_file(FILE* f) {
  if (f == nullptr) return EOF;
  {
    std::lock_guard<std::mutex> lock(g_cookie_mutex);
    if (cookie_entry* e = find_open_entry(f)) {
      // Marked before fclose: once the stream is closed, another thread may open one at the same
      // address and must not find this entry.
      e->closed = true;
      bool any_open = false;
      for (const cookie_entry& x : g_cookies->entries) any_open = any_open || !x.closed;
      // Closed entries stay in the list until no stream is open; then the whole registry goes, and
      // the null pointer makes open_entry build a new one.
      if (!any_open) {
        delete g_cookies;
        g_cookies = nullptr;
      }
    }
  }
  // Closing happens outside the lock, so flushing a slow stream does not hold up cookie calls on
  // others.
  return fclose(f);
}

// ---------------------------------------------------------------------------
// Small helpers

char* chomp_string(char* text) {
  // Without a CR or LF, strcspn gives the text's length and the zero lands on the existing
  // terminator. "ab\r\n" is cut at index 2.
  text[std::strcspn(text, "\r\n")] = '\0';
  return text;
}

void set_binary_mode(FILE* /*f*/) {
  // POSIX streams make no distinction between text and binary mode.
}

char* double_char_buff(char** buf, size_t* size) {
  uint64_t doubled;
  // A size of 0 is refused as well, since doubling it would gain no room.
  if (!mv_checked_mul(*size, 2, &doubled) || doubled == 0) return nullptr;
  // The new block is obtained before the old one is freed, so on failure the caller still holds
  // its text.
  char* fresh = static_cast<char*>(mem_alloc(doubled));
  if (fresh == nullptr) return nullptr;
  // The bounded scan also copes with a full buffer that has no terminator. For 7 characters in 8
  // bytes, the new 16-byte buffer gets 7 copied and 9 zeros, and the result points at offset 7,
  // ready for appending.
  const size_t len = strnlen(*buf, *size);
  std::memcpy(fresh, *buf, len);
  std::memset(fresh + len, 0, doubled - len);
  mem_free(*buf);
  *buf = fresh;
  *size = doubled;
  return fresh + len;
}

int double_char_buff_with_ref(...) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "%s",
              "double_char_buff_with_ref() has a broken definition; if you need to invoke it, you "
              "will have to fix it first.");
  return 0;
}
