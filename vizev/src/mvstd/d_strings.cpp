// String lists: d_strings, d_strings2 and static_d_strings.
#include "mvstd/d_strings.h"

#include <climits>
#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/row_table.h"
#include "mvstd/typed_file.h"
#include "mvstd/vio_handle.h"

namespace {

using d_strings_own = std::unique_ptr<d_strings, release_as_owner_fn<free_d_strings>>;
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr char kBadForm[] = "Bad string list: truncated or inconsistent input.\n";

// Offsets are stored as 32-bit values: a list's buffer stays below 2 GiB.
constexpr uint64_t kMaxUsed = INT32_MAX;

inline uint32_t offset_at(const d_strings* l, uint32_t i) {
  return static_cast<uint32_t>(get_d_int(l->offsets, i));
}

inline bool in_pool(const d_strings* l) {
  return l->buffer != nullptr && l->buffer->pool != nullptr;
}

inline void raise_too_large() {
  mem_throw(MV_MEMORY, "Unable to allocate more than 2 GiB for a string list");
}

// Makes sure the buffer holds `extra` more bytes after `used` (plus the
// slack of 10), growing it to twice the need. False when it cannot grow.
bool room_for(d_strings* l, uint64_t extra) {
  const uint64_t need = extra + l->used + 10;
  if (need > kMaxUsed) {
    raise_too_large();
    return false;
  }
  if (l->buffer->capacity >= need) return true;
  return resize_d_string(l->buffer, 2 * need) != 0;
}

// Rebuilds the buffer from offset 1 with the strings 0 .. max index, leaving
// out index `drop` (pass UINT32_MAX to keep all). False when no new buffer
// could be had (the list is unchanged).
bool compact(d_strings* l, uint32_t drop) {
  d_string* old = l->buffer;
  const uint64_t cap = old->capacity;
  d_string* fresh = old->pool != nullptr ? new_d_string_in_plmr(cap, old->pool)
                                         : new_d_string(cap == 0 ? 0 : cap - 1);
  if (fresh == nullptr) return false;
  uint64_t pos = 1;
  for (int64_t i = 0; i <= l->max_index; ++i) {
    const uint32_t idx = static_cast<uint32_t>(i);
    const uint32_t off = offset_at(l, idx);
    if (idx == drop || off == 0 || old->buf[off] == '\0') {
      if (idx < l->offsets->capacity) l->offsets->data[idx] = 0;
      continue;
    }
    const size_t len = std::strlen(old->buf + off);
    std::memcpy(fresh->buf + pos, old->buf + off, len + 1);
    l->offsets->data[idx] = static_cast<int32_t>(pos);
    pos += len + 1;
  }
  // Swap the buffers so the list keeps its own d_string record.
  std::swap(old->buf, fresh->buf);
  std::swap(old->capacity, fresh->capacity);
  old->length = 0;
  free_d_string(fresh);  // frees the old bytes (nothing for a pool string)
  l->used = static_cast<uint32_t>(pos);
  return true;
}

// Stores n bytes of text at index i, following the rules of set_d_strings
// (in_place allows reusing the old string's bytes; compact_first compacts
// before growing). The text may point into the list's own buffer.
int store(d_strings* l, uint32_t i, const char* text, size_t n, bool in_place, bool compact_first) {
  if (n == 0) {
    if (!set_d_int(l->offsets, i, 0)) return 0;
    if (i >= l->count) {
      l->count = i + 1;
      l->max_index = static_cast<int32_t>(i);
    }
    return 1;
  }
  const bool stored_here = static_cast<int64_t>(i) <= l->max_index;
  if (in_place && stored_here) {
    const uint32_t off = offset_at(l, i);
    if (off != 0 && std::strlen(l->buffer->buf + off) >= n) {
      std::memmove(l->buffer->buf + off, text, n);
      l->buffer->buf[off + n] = '\0';
      if (i >= l->count) l->count = i + 1;
      return 1;
    }
  }
  // A text inside the buffer would move when the buffer grows or compacts:
  // take a copy first.
  const char* b = l->buffer->buf;
  if (text >= b && text < b + l->buffer->capacity) {
    if (!set_bytes_d_string(l->work, text, n)) return 0;
    text = l->work->buf;
  }
  if (compact_first && l->buffer->capacity < n + l->used + 10)
    if (!compact(l, stored_here ? i : UINT32_MAX)) return 0;
  if (!room_for(l, n + 1)) return 0;
  std::memcpy(l->buffer->buf + l->used, text, n);
  l->buffer->buf[l->used + n] = '\0';
  if (!set_d_int(l->offsets, i, static_cast<int32_t>(l->used))) return 0;
  l->used += static_cast<uint32_t>(n + 1);
  if (static_cast<int64_t>(i) > l->max_index) l->max_index = static_cast<int32_t>(i);
  if (i >= l->count) l->count = i + 1;
  return 1;
}

d_strings* make_list(uint32_t n, uint64_t buffer_size, plmr* pool) {
  d_strings* l;
  if (pool != nullptr) {
    l = static_cast<d_strings*>(plmr_alloc(pool, sizeof(d_strings)));
    if (l == nullptr) return nullptr;
    std::memset(l, 0, sizeof *l);
    l->offsets = new_d_int_in_plmr(n, pool);
    l->buffer = new_d_string_in_plmr(buffer_size == 0 ? 1 : buffer_size, pool);
    l->work = new_d_string_in_plmr(100, pool);
    if (l->offsets == nullptr || l->buffer == nullptr || l->work == nullptr) return nullptr;
  } else {
    l = static_cast<d_strings*>(mem_calloc(sizeof(d_strings)));
    if (l == nullptr) return nullptr;
    l->offsets = new_d_int(n);
    l->buffer = new_d_string(buffer_size);
    l->work = new_d_string(100);
    if (l->offsets == nullptr || l->buffer == nullptr || l->work == nullptr) {
      free_d_int(l->offsets);
      free_d_string(l->buffer);
      free_d_string(l->work);
      mem_free(l);
      return nullptr;
    }
  }
  l->used = 1;
  return l;
}

// ---- binary form helpers ----

// Writes the offsets 0 .. n-1 (0 beyond the array) and the closing 0 word.
template <class PutWord>
void put_offsets(const d_strings* l, PutWord put) {
  for (uint32_t i = 0; i < l->count; ++i) put(offset_at(l, i));
  put(0);
}

enum class read_result { ok, bad, no_memory };

// Reads a list's form through r into dst (fresh or cleared). On failure dst
// is left empty.
read_result read_list_body(stream_reader* r, d_strings* dst) {
  uint32_t n = 0, max = 0, used = 0;
  if (!sr_read_u32(r, &n) || !sr_read_u32(r, &max) || !sr_read_u32(r, &used))
    return read_result::bad;
  // Bounds first: the offsets and bytes announced must be there, and the
  // counts must agree with each other.
  if (!sr_check_count(r, uint64_t{n} + 1, 4)) return read_result::bad;
  if (!sr_check_count(r, uint64_t{n} * 4 + 4 + used, 1)) return read_result::bad;
  if (used == 0 || used > kMaxUsed || n > kMaxUsed) return read_result::bad;
  if (n == 0 ? max != 0 : max >= n) return read_result::bad;
  if (!resize_d_int(dst->offsets, n + 10)) return read_result::no_memory;
  if (!resize_d_string(dst->buffer, uint64_t{used} + 10)) return read_result::no_memory;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t off;
    if (!sr_read_u32(r, &off) || off >= used) {
      clear_d_strings(dst);
      return read_result::bad;
    }
    dst->offsets->data[i] = static_cast<int32_t>(off);
  }
  uint32_t zero;
  if (!sr_read_u32(r, &zero) || !sr_read_bytes(r, dst->buffer->buf, used)) {
    clear_d_strings(dst);
    return read_result::bad;
  }
  // Every string ends inside the buffer, whatever the bytes say.
  dst->buffer->buf[used] = '\0';
  dst->count = n;
  dst->max_index = static_cast<int32_t>(max);
  dst->used = used;
  return read_result::ok;
}

d_strings* read_list(stream_reader* r, d_strings* list) {
  d_strings_own fresh;
  if (list == nullptr) {
    fresh.reset(new_d_strings(100));
    if (!fresh) return nullptr;
    list = fresh.get();
  } else {
    clear_d_strings(list);
  }
  switch (read_list_body(r, list)) {
    case read_result::ok:
      fresh.release();
      return list;
    case read_result::bad:
      P_THROWF(MV_ERROR, "%s", kBadForm);
      return nullptr;
    case read_result::no_memory:  // already reported by the memory handler
      return nullptr;
  }
  return nullptr;
}

void write_list_vio(const d_strings* l, vio_handle* h) {
  write_u32_vio_handle(h, l->count);
  write_u32_vio_handle(h, static_cast<uint32_t>(l->max_index));
  write_u32_vio_handle(h, l->used);
  put_offsets(l, [h](uint32_t w) { write_u32_vio_handle(h, w); });
}

}  // namespace

// ---------------------------------------------------------------------------
// d_strings: construction and release

d_strings* new_d_strings(uint32_t n) { return make_list(n, n, nullptr); }

d_strings* new_d_strings_sized(uint32_t n, uint32_t m) { return make_list(n, m, nullptr); }

d_strings* new_d_strings_in_plmr(uint32_t n, plmr* pool) { return make_list(n, n, pool); }

void free_d_strings(d_strings* list, int32_t owner) {
  if (list == nullptr || owner != list->owner || in_pool(list)) return;
  if (list->refcount >= 2) {
    ref_drop(list->refcount);
    return;
  }
  free_d_string(list->buffer);
  free_d_int(list->offsets);
  free_d_string(list->work);
  mem_free(list);
}

void clear_d_strings(d_strings* list) {
  list->count = 0;
  list->used = 1;
  list->max_index = 0;
  clear_d_string(list->buffer);
  zero_d_int(list->offsets);
}

uint32_t count_d_strings(const d_strings* list) { return list->count; }

// ---------------------------------------------------------------------------
// d_strings: strings

int add_d_strings(d_strings* list, const char* text) {
  const size_t n = std::strlen(text);
  if (list->count == UINT32_MAX) return 0;
  return store(list, list->count, text, n, false, false);
}

int set_d_strings(d_strings* list, uint32_t index, const char* text) {
  return store(list, index, text, std::strlen(text), true, false);
}

int set_compact_d_strings(d_strings* list, uint32_t index, const char* text) {
  return store(list, index, text, std::strlen(text), true, true);
}

char* get_d_strings(d_string* target, const d_strings* list, uint32_t index) {
  if (static_cast<int64_t>(index) > list->max_index) {
    if (target != nullptr) clear_d_string(target);
    return list->buffer->buf;  // offset 0: the shared empty string
  }
  char* s = list->buffer->buf + offset_at(list, index);
  if (target != nullptr) copy_d_string(target, s);
  return s;
}

void remove_d_strings(d_strings* list, uint32_t index) {
  if (static_cast<int64_t>(index) > list->max_index) return;
  const uint32_t off = offset_at(list, index);
  if (off != 0) {
    char* s = list->buffer->buf + off;
    if (off + std::strlen(s) + 1 == list->used) list->used = off;
    *s = '\0';
  }
  shift_d_int(list->offsets, index + 1, -1);
  if (list->count > 0) --list->count;
  if (list->max_index != 0) --list->max_index;
}

void remove_compact_d_strings(d_strings* list, uint32_t index) {
  remove_d_strings(list, index);
  compact(list, UINT32_MAX);
}

void swap_d_strings(d_strings* list, uint32_t i, uint32_t j) {
  if (static_cast<int64_t>(i) > list->max_index || static_cast<int64_t>(j) > list->max_index)
    return;
  const int32_t a = list->offsets->data[i];
  list->offsets->data[i] = list->offsets->data[j];
  list->offsets->data[j] = a;
}

int split_d_strings(d_strings* list, const char* text, char separator) {
  int stored = 0;
  const char* p = text;
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && *p != separator) ++p;
    if (p > start) {
      if (!store(list, static_cast<uint32_t>(stored), start, static_cast<size_t>(p - start), true,
                 false))
        return -1;
      ++stored;
    }
    if (*p == separator) ++p;
  }
  return stored;
}

int split_escaped_d_strings(d_strings* list, const char* text, char separator, char escape) {
  if (separator == escape) {
    P_THROWF(MV_ERROR, "sep can't be the same as escape char");
    return -1;
  }
  d_string_own piece(new_d_string(64));
  if (!piece) return -1;
  int stored = 0;
  auto flush = [&]() -> bool {
    if (piece->length == 0) return true;
    if (!store(list, static_cast<uint32_t>(stored), piece->buf, piece->length, true, false))
      return false;
    ++stored;
    clear_d_string(piece.get());
    return true;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == escape && p[1] != '\0') {
      c = *++p;  // the escaped byte is part of the piece
    } else if (c == separator) {
      if (!flush()) return -1;
      continue;
    }
    // A trailing escape byte has nothing to escape: it stays in the piece.
    if (!cat_bytes_d_string(piece.get(), &c, 1)) return -1;
  }
  if (!flush()) return -1;
  return stored;
}

int append_d_strings(d_strings* list, const d_strings* other) {
  if (other->count == 0) return 1;
  if (!room_for(list, other->used)) return 0;
  const uint32_t base = list->used - 1;  // over this buffer's last zero byte
  const uint32_t first = list->count;
  if (uint64_t{first} + other->count > UINT32_MAX) return 0;
  // Offsets first, highest index first, so a failed growth changes nothing.
  for (uint32_t k = other->count; k-- > 0;) {
    const uint32_t off = offset_at(other, k);
    if (!set_d_int(list->offsets, first + k, off == 0 ? 0 : static_cast<int32_t>(off + base)))
      return 0;
  }
  std::memcpy(list->buffer->buf + base, other->buffer->buf, other->used);
  list->used = base + other->used;
  list->count = first + other->count;
  const int64_t top = int64_t{first} + other->max_index;
  if (top > list->max_index) list->max_index = static_cast<int32_t>(top);
  return 1;
}

char** to_array_d_strings(const d_strings* list) {
  if (list->count == 0) return nullptr;
  char** out = static_cast<char**>(mem_calloc(uint64_t{list->count} * sizeof(char*)));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i) {
    out[i] = mem_strdup(get_d_strings(nullptr, list, i));
    if (out[i] == nullptr) {
      for (uint32_t k = 0; k < i; ++k) mem_free(out[k]);
      mem_free(out);
      return nullptr;
    }
  }
  return out;
}

d_strings* clone_d_strings(const d_strings* list) {
  d_strings_own c(static_cast<d_strings*>(mem_calloc(sizeof(d_strings))));
  if (!c) return nullptr;
  c->offsets = clone_d_int(list->offsets);
  c->buffer = new_d_string(list->used);
  c->work = new_d_string(100);
  if (c->offsets == nullptr || c->buffer == nullptr || c->work == nullptr) return nullptr;
  std::memcpy(c->buffer->buf, list->buffer->buf, list->used);
  c->count = list->count;
  c->used = list->used;
  c->max_index = list->max_index;
  return c.release();
}

void print_d_strings(const d_strings* list) {
  for (uint32_t i = 0; i < list->count; ++i) printf("%s\n", get_d_strings(nullptr, list, i));
}

int set_record_d_strings(d_strings* list, uint32_t index, const void* record, uint32_t size) {
  const uint64_t off = uint64_t{index} * size;
  if (size == 0 || off + size > kMaxUsed) {
    raise_too_large();
    return 0;
  }
  if (list->buffer->capacity < off + size &&
      !resize_d_string(list->buffer, (2 * uint64_t{index} + 2) * size))
    return 0;
  if (!set_d_int(list->offsets, index, static_cast<int32_t>(off))) return 0;
  std::memcpy(list->buffer->buf + off, record, size);
  if (static_cast<int64_t>(index) > list->max_index) list->max_index = static_cast<int32_t>(index);
  if (index >= list->count) list->count = index + 1;
  if (list->used < off + size) list->used = static_cast<uint32_t>(off + size);
  return 1;
}

// ---------------------------------------------------------------------------
// d_strings: binary forms

int write_d_strings(FILE* stream, const d_strings* list) {
  write_u32(stream, list->count);
  write_u32(stream, static_cast<uint32_t>(list->max_index));
  write_u32(stream, list->used);
  // The offsets in memory order (little-endian), as one block where the
  // array holds them all.
  if (list->count <= list->offsets->capacity) {
    fwrite_big(list->offsets->data, 4, list->count, stream);
    write_u32(stream, 0);
  } else {
    put_offsets(list, [stream](uint32_t w) { write_u32(stream, w); });
  }
  fwrite_big(list->buffer->buf, 1, list->used, stream);
  return ferror(stream) ? 0 : 1;
}

d_strings* read_d_strings(d_strings* list, FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  return read_list(&r, list);
}

int write_packed_d_strings(const d_strings* list, FILE* stream) {
  write_u32(stream, list->count);
  write_u32(stream, static_cast<uint32_t>(list->max_index));
  write_u32(stream, list->used);
  put_offsets(list, [stream](uint32_t w) { write_u32(stream, w); });
  fwrite_big(list->buffer->buf, 1, list->used, stream);
  return ferror(stream) ? 0 : 1;
}

d_strings* read_packed_d_strings(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  return read_list(&r, nullptr);
}

int write_vio_d_strings(const d_strings* list, vio_handle* handle) {
  write_list_vio(list, handle);
  return write_vio_handle(handle, list->buffer->buf, list->used) == list->used ? 1 : 0;
}

d_strings* read_vio_d_strings(vio_handle* handle, d_strings* list) {
  stream_reader r = make_vio_stream_reader(handle);
  return read_list(&r, list);
}

// ---------------------------------------------------------------------------
// d_strings2

namespace {

void free_owned_row(d_strings* l) { free_d_strings(l, l->owner); }

struct d_strings2_description : mvstd_detail::row_table_description {
  using table = d_strings2;
  using row = d_strings;
  // The row count is an int32_t.
  static constexpr uint64_t kRowLimit = INT32_MAX;
  static constexpr uint32_t kAbsentRow = BIN_ABSENT;
  static constexpr auto new_row = new_d_strings;
  static constexpr auto free_row = free_owned_row;
  static constexpr auto write_row = write_d_strings;
  // The row count follows every write.
  static void note_write(d_strings2* t, uint32_t row, bool) {
    if (static_cast<int64_t>(row) >= t->row_count) t->row_count = static_cast<int32_t>(row + 1);
  }
};
using rows_table = mvstd_detail::row_table<d_strings2_description>;

d_strings* row_for_write(d_strings2* t, uint32_t row) { return rows_table::row_for_write(t, row); }

}  // namespace

d_strings2* new_d_strings2(uint32_t n) { return rows_table::make(n); }

int set_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const char* text) {
  d_strings* l = row_for_write(table, row);
  return l != nullptr ? set_d_strings(l, index, text) : 0;
}

int set_compact_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const char* text) {
  d_strings* l = row_for_write(table, row);
  return l != nullptr ? set_compact_d_strings(l, index, text) : 0;
}

int set_record_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const void* record,
                          uint32_t size) {
  d_strings* l = row_for_write(table, row);
  return l != nullptr ? set_record_d_strings(l, index, record, size) : 0;
}

char* get_d_strings2(const d_strings2* table, uint32_t row, uint32_t index) {
  const d_strings* l = rows_table::row(table, row);
  if (l == nullptr) return nullptr;
  return l->buffer->buf + offset_at(l, index);
}

int copy_row_d_strings2(d_strings* list, const d_strings2* table, uint32_t row, uint32_t n) {
  const d_strings* l = rows_table::row(table, row);
  for (uint32_t i = 0; i < n; ++i)
    if (!set_d_strings(list, i, l != nullptr ? get_d_strings(nullptr, l, i) : "")) return 0;
  return 1;
}

void clear_d_strings2(d_strings2* table) {
  for (int32_t r = 0; r < table->row_count; ++r)
    if (d_strings* l = rows_table::row(table, static_cast<uint32_t>(r))) clear_d_strings(l);
}
void free_d_strings2(d_strings2* table) { rows_table::release(table); }

int write_d_strings2(FILE* stream, const d_strings2* table) {
  auto count = static_cast<uint32_t>(table->row_count);
  return rows_table::write(stream, table, count, table->row_count < 0 ? 0 : count);
}

namespace {

using d_strings2_own = std::unique_ptr<d_strings2, free_fn<free_d_strings2>>;

// Reads R rows; with_presence selects the stream form (a presence word per
// row) or the handle form (every row present).
d_strings2* read_table(stream_reader* r, bool with_presence) {
  uint32_t rows = 0;
  // A row costs at least one word (absent) or a 16-byte empty list.
  if (!sr_read_u32(r, &rows) || rows > static_cast<uint32_t>(INT32_MAX) ||
      !sr_check_count(r, rows, with_presence ? 4 : 17)) {
    P_THROWF(MV_ERROR, "%s", kBadForm);
    return nullptr;
  }
  d_strings2_own t(new_d_strings2(rows == 0 ? 1 : rows));
  if (!t) return nullptr;
  for (uint32_t i = 0; i < rows; ++i) {
    if (with_presence) {
      uint32_t word;
      if (!sr_read_u32(r, &word)) {
        P_THROWF(MV_ERROR, "%s", kBadForm);
        return nullptr;
      }
      if (word != 1) continue;  // an absent row
    }
    d_strings* l = read_list(r, nullptr);
    if (l == nullptr) return nullptr;
    if (set_d_ptr(t->rows, i, l) == nullptr) {
      free_d_strings(l, 0);
      return nullptr;
    }
  }
  t->row_count = static_cast<int32_t>(rows);
  return t.release();
}

}  // namespace

d_strings2* read_d_strings2(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  return read_table(&r, true);
}

int write_vio_d_strings2(const d_strings2* table, vio_handle* handle) {
  write_u32_vio_handle(handle, static_cast<uint32_t>(table->row_count));
  int ok = 1;
  for (int32_t r = 0; r < table->row_count; ++r) {
    const auto* l = static_cast<const d_strings*>(get_d_ptr(table->rows, static_cast<uint32_t>(r)));
    if (l != nullptr) {
      ok &= write_vio_d_strings(l, handle);
    } else {
      // An absent row as an empty list: count 0, max 0, used 1, the closing
      // offset word and the shared zero byte.
      const uint32_t words[] = {0, 0, 1, 0};
      for (uint32_t w : words) write_u32_vio_handle(handle, w);
      ok &= putc_vio_handle(handle, 0);
    }
  }
  return ok;
}

d_strings2* read_vio_d_strings2(vio_handle* handle) {
  stream_reader r = make_vio_stream_reader(handle);
  return read_table(&r, false);
}

// ---------------------------------------------------------------------------
// static_d_strings

static_d_strings* build_static_d_strings(uint32_t n, const d_strings* list) {
  if (n == 0) return nullptr;
  uint64_t size = 0;
  for (uint32_t i = 0; i < n; ++i) size += std::strlen(get_d_strings(nullptr, list, i)) + 1;
  if (size > UINT32_MAX) {
    raise_too_large();
    return nullptr;
  }
  auto* s = static_cast<static_d_strings*>(mem_calloc(sizeof(static_d_strings)));
  if (s == nullptr) return nullptr;
  s->offsets = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4));
  s->bytes = static_cast<char*>(mem_alloc(size));
  if (s->offsets == nullptr || s->bytes == nullptr) {
    release_static_d_strings(s, 0);
    return nullptr;
  }
  s->count = n;
  s->size = static_cast<uint32_t>(size);
  uint64_t pos = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char* t = get_d_strings(nullptr, list, i);
    const size_t len = std::strlen(t);
    s->offsets[i] = static_cast<uint32_t>(pos);
    std::memcpy(s->bytes + pos, t, len + 1);
    pos += len + 1;
  }
  return s;
}

const char* get_static_d_strings(uint32_t index, const static_d_strings* s) {
  if (index >= s->count) return nullptr;
  return s->bytes + s->offsets[index];
}

void release_static_d_strings(static_d_strings* s, int32_t owner) {
  if (s == nullptr || owner != s->owner) return;
  if (s->refcount >= 2) {
    ref_drop(s->refcount);
    return;
  }
  mem_free(s->offsets);
  mem_free(s->bytes);
  mem_free(s);
}

int write_static_d_strings(FILE* stream, const static_d_strings* s) {
  write_two_u32(stream, STATIC_D_STRINGS_TYPE, STATIC_D_STRINGS_VERSION);
  write_u32(stream, s->count);
  write_u32_array(stream, s->offsets, s->count);
  write_u32(stream, s->size);
  fwrite_big(s->bytes, 1, s->size, stream);
  return ferror(stream) ? 0 : 1;
}

static_d_strings* read_static_d_strings(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!read_typed_header(&r, STATIC_D_STRINGS_TYPE, STATIC_D_STRINGS_VERSION,
                         STATIC_D_STRINGS_VERSION, &version))
    return nullptr;
  using own = std::unique_ptr<static_d_strings, release_as_owner_fn<release_static_d_strings>>;
  uint32_t n = 0, size = 0;
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, uint64_t{n} + 1, 4)) {
    P_THROWF(MV_ERROR, "%s", kBadForm);
    return nullptr;
  }
  own s(static_cast<static_d_strings*>(mem_calloc(sizeof(static_d_strings))));
  if (!s) return nullptr;
  if (n != 0) {
    s->offsets = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4));
    if (s->offsets == nullptr) return nullptr;
  }
  s->count = n;
  bool ok = true;
  for (uint32_t i = 0; i < n && ok; ++i) ok = sr_read_u32(&r, &s->offsets[i]) != 0;
  ok = ok && sr_read_u32(&r, &size) && sr_check_count(&r, size, 1);
  // Every string must end inside the bytes: the last byte is a zero byte and
  // every offset points below it.
  ok = ok && (n == 0 || size != 0);
  if (ok && size != 0) {
    s->bytes = static_cast<char*>(mem_alloc(size));
    if (s->bytes == nullptr) return nullptr;
    ok = sr_read_bytes(&r, s->bytes, size) && s->bytes[size - 1] == '\0';
  }
  for (uint32_t i = 0; i < n && ok; ++i) ok = s->offsets[i] < size;
  if (!ok) {
    P_THROWF(MV_ERROR, "%s", kBadForm);
    return nullptr;
  }
  s->size = size;
  return s.release();
}

static_d_strings* load_static_d_strings(const char* path) {
  file_own f = open_typed_file(path, STATIC_D_STRINGS_TYPE, "%s: cannot open file\n",
                               "%s: unknown file type (%u)\n");
  if (!f) return nullptr;
  return read_static_d_strings(f.get());
}
