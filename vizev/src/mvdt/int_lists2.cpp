// Key -> list of integers in one cell store, with file and image forms.
#include "mvdt/int_lists2.h"

#include <cstring>
#include <initializer_list>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

// Keeps all lists in one integer array of two-element cells, a link followed by a value, where a
// link is the index of another cell. The in_order flag, fixed at creation, decides whether add
// puts a value at the front of its key's chain or, by way of last, at its end; reading is the same
// for both. As in the record lists, counts ends a chain. The file and memory forms store the
// arrays as they are, so a loaded list passes through consistent before it is returned.
int open_key(int_lists2* l, uint32_t k) {
  if (k < l->key_count) return 1;
  uint64_t want = 2 * static_cast<uint64_t>(k);
  uint32_t w = want > UINT32_MAX || want < static_cast<uint64_t>(k) + 1
                   ? k + 1
                   : static_cast<uint32_t>(want);
  if (!resize_d_int(l->first, w) || !resize_d_int(l->counts, w)) return 0;
  if (l->in_order && !resize_d_int(l->last, w)) return 0;
  for (uint32_t j = l->key_count; j <= k; j++) {
    l->counts->data[j] = 0;
    // Gives the first cell of a key in newest-first mode a defined link, since add copies this
    // value into it.
    l->first->data[j] = 0;
  }
  l->key_count = k + 1;
  return 1;
}

// Checks that every chain stays inside the store and the counts fit the
// cells; a loaded list is then safe to read.
bool consistent(const int_lists2* l) {
  uint64_t total = 0;
  // A cell takes two elements, so this is an upper bound on the cells: 7 used elements allow 4. It
  // also bounds the whole check, even when links form a loop.
  const uint64_t cells = l->used / 2 + 1;
  for (uint32_t k = 0; k < l->key_count; k++) {
    uint32_t n = static_cast<uint32_t>(l->counts->data[k]);
    total += n;
    if (total > cells) return false;
    uint64_t i = static_cast<uint32_t>(l->first->data[k]);
    for (uint32_t c = 0; c < n; c++) {
      if (i + 1 >= l->used) return false;
      // The link of the last cell is not followed, as it need not lead anywhere.
      if (c + 1 < n) i = static_cast<uint32_t>(l->store->data[i]);
    }
  }
  return true;
}

int_lists2* make_sized(uint32_t in_order, uint32_t k, uint32_t u) {
  int_lists2* l = static_cast<int_lists2*>(mem_calloc(sizeof(int_lists2)));
  if (!l) return nullptr;
  l->in_order = static_cast<int32_t>(in_order);
  // Leaves room to add after loading; the plain size is taken when the doubled one does not fit 32
  // bits.
  uint32_t kc = 2 * static_cast<uint64_t>(k) > UINT32_MAX ? k : 2 * k;
  uint32_t uc = 2 * static_cast<uint64_t>(u) > UINT32_MAX ? u : 2 * u;
  // At least one element is requested even for no keys, because clear_int_lists2 writes
  // counts->data[0].
  l->first = new_d_int(kc ? kc : 1);
  l->counts = new_d_int(kc ? kc : 1);
  l->last = new_d_int(kc ? kc : 1);
  l->store = new_d_int(uc ? uc : 1);
  if (!l->first || !l->counts || !l->last || !l->store) {
    free_int_lists2(l);
    return nullptr;
  }
  l->key_count = k;
  l->used = u;
  return l;
}

}  // namespace

int_lists2* new_int_lists2(uint32_t capacity, int in_order) {
  int_lists2* l = static_cast<int_lists2*>(mem_calloc(sizeof(int_lists2)));
  if (!l) return nullptr;
  l->in_order = in_order ? 1 : 0;
  l->first = new_d_int(capacity);
  l->counts = new_d_int(capacity);
  l->store = new_d_int(capacity);
  l->last = new_d_int(100);
  if (!l->first || !l->counts || !l->store || !l->last) {
    free_int_lists2(l);
    return nullptr;
  }
  // In-order cells start at 1, so their indexes are odd and 0 is never a cell; clear_int_lists2
  // restores the same start.
  l->used = l->in_order ? 1 : 0;
  return l;
}

int add_int_lists2(int_lists2* l, uint32_t key, int32_t value) {
  if (!open_key(l, key)) return 0;
  // Links are signed 32-bit indexes. The limit also keeps the doubling of used below from
  // wrapping.
  if (static_cast<uint64_t>(l->used) + 2 > INT32_MAX)
    return mem_throw(MV_MEMORY, "Unable to allocate an integer list store"), 0;
  if (l->used + 2 >= l->store->capacity &&
      !resize_d_int(l->store, 2 * l->used > l->used + 2 ? 2 * l->used : l->used + 3))
    return 0;
  // Taken only after the resize, so that it points into the array now in use.
  int32_t* c = l->store->data;
  const int32_t at = static_cast<int32_t>(l->used);
  int32_t& count = l->counts->data[key];
  // Adding 7 and then 8 to an empty list's key 0 gives cells at 0 and 2 with first 2, read as 8,
  // 7. In order the cells are at 1 and 3, first stays 1 and the link at 1 becomes 3, read as 7, 8.
  if (!l->in_order) {
    c[at] = l->first->data[key];
    l->first->data[key] = at;
  } else {
    if (count > 0)
      c[l->last->data[key]] = at;
    else
      l->first->data[key] = at;
    // The new cell's own link is not written here; the next add to this key fills it, and until
    // then the count keeps readers off it.
    l->last->data[key] = at;
  }
  c[at + 1] = value;
  l->used += 2;
  count++;
  return 1;
}

uint32_t get_int_lists2(d_int* out, uint32_t key, const int_lists2* l) {
  if (key >= l->key_count) return 0;
  uint32_t n = static_cast<uint32_t>(l->counts->data[key]);
  if (n > out->capacity && !resize_d_int(out, n)) return 0;
  uint32_t i = static_cast<uint32_t>(l->first->data[key]);
  for (uint32_t k = 0; k < n; k++) {
    // A link that leaves the used part ends the read, and the result is the number of values
    // copied so far.
    if (static_cast<uint64_t>(i) + 1 >= l->used) return k;
    out->data[k] = l->store->data[i + 1];
    i = static_cast<uint32_t>(l->store->data[i]);
  }
  return n;
}

void clear_int_lists2(int_lists2* l) {
  l->key_count = 0;
  l->used = 0;
  l->counts->data[0] = 0;
  if (l->in_order) {
    zero_d_int(l->first);
    l->used = 1;
  }
}

int write_int_lists2(FILE* fp, const int_lists2* l) {
  // The word order here is the one decode expects: flag, key count, used, then first, counts, last
  // and the store. last is written in newest-first mode too, so both modes share one layout.
  write_u32(fp, static_cast<uint32_t>(l->in_order));
  write_u32(fp, l->key_count);
  write_u32(fp, l->used);
  for (const d_int* a : {l->first, l->counts, l->last})
    for (uint32_t k = 0; k < l->key_count; k++)
      write_u32(fp, static_cast<uint32_t>(get_d_int(a, k)));
  for (uint32_t k = 0; k < l->used; k++)
    write_u32(fp, static_cast<uint32_t>(get_d_int(l->store, k)));
  return std::ferror(fp) ? 0 : 1;
}

namespace {

// The file form through a bounded reader: the stream reader or the memory
// one.
struct stream_words {
  stream_reader r;
  bool u32(uint32_t* v) { return sr_read_u32(&r, v) != 0; }
  bool fits(uint64_t n) { return sr_check_count(&r, n, 4) != 0; }
};
// Offers the same two calls as stream_words, which is all that decode asks of its template
// argument.
struct memory_words {
  byte_reader r;
  bool u32(uint32_t* v) { return br_read_u32(&r, v) != 0; }
  bool fits(uint64_t n) { return br_check_count(&r, n, 4) != 0; }
};

template <class Words>
int_lists2* decode(Words& in) {
  uint32_t flag, k, u;
  if (!in.u32(&flag) || !in.u32(&k) || !in.u32(&u)) return nullptr;
  // The sum is formed in 64 bits and checked before anything is allocated, so a damaged size is
  // refused early. 2 keys and 5 used elements need 11 more words, or 44 bytes.
  if (flag > 1 || !in.fits(3 * static_cast<uint64_t>(k) + u)) return nullptr;
  int_lists2* l = make_sized(flag, k, u);
  if (!l) return nullptr;
  bool ok = true;
  for (d_int* a : {l->first, l->counts, l->last})
    for (uint32_t j = 0; ok && j < k; j++) ok = in.u32(reinterpret_cast<uint32_t*>(&a->data[j]));
  for (uint32_t j = 0; ok && j < u; j++)
    ok = in.u32(reinterpret_cast<uint32_t*>(&l->store->data[j]));
  // ok stops the loops at the first failed read, so a partly filled list reaches this test and is
  // freed.
  if (!ok || !consistent(l)) {
    free_int_lists2(l);
    return nullptr;
  }
  return l;
}

}  // namespace

int_lists2* read_int_lists2(FILE* fp) {
  stream_words in{make_stream_reader(fp)};
  return decode(in);
}

int_lists2* sread_int_lists2(const uint8_t** cursor, const uint8_t* end) {
  memory_words in{make_byte_reader(*cursor, static_cast<size_t>(end - *cursor))};
  int_lists2* l = decode(in);
  // The cursor moves only on success; after a null result the caller still has the starting
  // position.
  if (l != nullptr) *cursor = in.r.pos;
  return l;
}

uint64_t image_size_int_lists2(const int_lists2* l) {
  // 12 bytes per key cover its words in first, counts and last, and the final 12 are the three
  // leading words: 2 keys and 5 used elements make 24 + 20 + 12 = 56.
  return 12 * static_cast<uint64_t>(l->key_count) + 4 * static_cast<uint64_t>(l->used) + 12;
}

// REQUIRES: image_size_int_lists2(l) bytes of room at *cursor, which ends up just past the image.
void write_image_int_lists2(uint8_t** cursor, const int_lists2* l) {
  put_u32(cursor, static_cast<uint32_t>(l->in_order));
  put_u32(cursor, l->key_count);
  put_u32(cursor, l->used);
  for (const d_int* a : {l->first, l->counts, l->last})
    for (uint32_t k = 0; k < l->key_count; k++)
      put_u32(cursor, static_cast<uint32_t>(get_d_int(a, k)));
  for (uint32_t k = 0; k < l->used; k++)
    put_u32(cursor, static_cast<uint32_t>(get_d_int(l->store, k)));
}

int_lists2* read_image_int_lists2(const uint8_t** cursor) {
  // Declarators in one declaration are evaluated from left to right, so the three words are read
  // in stored order.
  uint32_t flag = get_u32(cursor), k = get_u32(cursor), u = get_u32(cursor);
  if (flag > 1) return nullptr;
  int_lists2* l = make_sized(flag, k, u);
  if (!l) return nullptr;
  for (d_int* a : {l->first, l->counts, l->last})
    for (uint32_t j = 0; j < k; j++) a->data[j] = static_cast<int32_t>(get_u32(cursor));
  for (uint32_t j = 0; j < u; j++) l->store->data[j] = static_cast<int32_t>(get_u32(cursor));
  // The cursor is already past the image here, so unlike sread_int_lists2 a refusal leaves it
  // moved.
  if (!consistent(l)) {
    free_int_lists2(l);
    return nullptr;
  }
  return l;
}

void free_int_lists2(int_lists2* l) {
  if (!l) return;
  // The null tests let the constructors hand over a list whose arrays were only partly allocated.
  if (l->first) free_d_int(l->first);
  if (l->counts) free_d_int(l->counts);
  if (l->store) free_d_int(l->store);
  if (l->last) free_d_int(l->last);
  mem_free(l);
}
