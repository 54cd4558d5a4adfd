// alpha_n: frequent-value code with an escape, over an HF_ASCII code.
#include "mvzp/alpha_n.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

using alpha_n_own = std::unique_ptr<alpha_n, free_fn<free_alpha_n>>;
using numbers_own = std::unique_ptr<int32_t, mem_free_deleter>;

// Negates in unsigned arithmetic, so the smallest int32_t gives 0x80000000 instead of overflowing.
inline uint32_t abs_u32(int32_t x) {
  return x < 0 ? static_cast<uint32_t>(0u - static_cast<uint32_t>(x)) : static_cast<uint32_t>(x);
}

// Symbol of x: the first list position holding it, else n.
struct symbol_map {
  std::unordered_map<int32_t, uint32_t> pos;
  uint32_t n;
  symbol_map(const alpha_n* a) : n(a->n) {
    // Walks backwards so that the earliest position is stored last and wins: for the list 7, 3, 7
    // the value 7 gets symbol 0. The linear scans in encode_alpha_n and length_alpha_n choose the
    // same way and must keep agreeing with this.
    for (uint32_t i = a->n; i-- > 0;) pos[a->values[i]] = i;
  }
  uint32_t operator()(int32_t x) const {
    auto it = pos.find(x);
    return it == pos.end() ? n : it->second;
  }
};

// Gives the same result as length_alpha_n, with a hash lookup in place of the scan, for summing
// over long arrays.
uint32_t length_with(const alpha_n* a, const symbol_map& sym, int32_t x) {
  const uint32_t s = sym(x);
  const uint32_t l = length_of_byte_hf_ascii(s, a->code);
  // A listed value costs only its symbol; the escape symbol n is followed by an optional sign bit
  // and width magnitude bits.
  if (s != a->n) return l;
  return l + a->width + (a->unsigned_flag ? 0 : 1);
}

// Moves the entry at i toward the end past every following entry whose count
// is strictly smaller.
void bubble(std::vector<int32_t>& v, std::vector<uint64_t>& c,
            std::unordered_map<int32_t, uint32_t>& where, uint32_t i) {
  // Restores the ascending order of c after the count at i has grown. It stops at an equal count,
  // and where is updated with each swap because top_values finds entries through it.
  while (i + 1 < v.size() && c[i + 1] < c[i]) {
    std::swap(v[i], v[i + 1]);
    std::swap(c[i], c[i + 1]);
    where[v[i]] = i;
    where[v[i + 1]] = i + 1;
    ++i;
  }
}

}  // namespace

// Keeps up to N values in ascending order of count, so c[0] is always the one to beat. The full
// counts live in a separate map, so a value that was pushed out can return. With N = 1 and the
// input 5, 5, 3, 9, 9, 9, the 5 stays until the third 9 exceeds its count of 2, and the result is
// 9. The list needs room for N entries.
uint32_t top_values(int32_t* list, size_t m, const int32_t* values, uint32_t N) {
  std::unordered_map<int32_t, uint64_t> count;
  std::unordered_map<int32_t, uint32_t> where;
  std::vector<int32_t> v;
  std::vector<uint64_t> c;
  for (size_t k = 0; k < m; ++k) {
    const int32_t x = values[k];
    const uint64_t prev_min = v.empty() ? 0 : c[0];
    const uint64_t cx = ++count[x];
    auto it = where.find(x);
    if (it != where.end()) {
      c[it->second] = cx;
      bubble(v, c, where, it->second);
    } else if (v.size() < N) {
      // While there are fewer than N entries no value has been dropped, so x is new, its count is
      // 1 and it goes in at the front. Everything behind it shifts, hence the renumbering of
      // where.
      uint32_t i = 0;
      while (i < v.size() && c[i] < cx) ++i;
      v.insert(v.begin() + i, x);
      c.insert(c.begin() + i, cx);
      for (uint32_t j = i; j < v.size(); ++j) where[v[j]] = j;
    } else if (N > 0 && cx > prev_min) {
      where.erase(v[0]);
      // The least frequent entry is replaced only by a strictly larger count, so on a tie the
      // current holder stays.
      v[0] = x;
      c[0] = cx;
      where[x] = 0;
      bubble(v, c, where, 0);
    }
  }
  // The list comes out with the least frequent value first.
  for (uint32_t i = 0; i < v.size(); ++i) list[i] = v[i];
  return static_cast<uint32_t>(v.size());
}

// Copies the list, so the caller keeps its own. The width and the code are left for the caller to
// fill in before anything is encoded.
alpha_n* new_alpha_n(uint32_t n, const int32_t* list) {
  alpha_n* a = static_cast<alpha_n*>(mem_calloc(sizeof(alpha_n)));
  if (a == nullptr) return nullptr;
  // At least one entry is requested, so a null result means no memory even for an empty list.
  a->values = static_cast<int32_t*>(mem_calloc((n ? n : 1) * sizeof(int32_t)));
  if (a->values == nullptr) {
    mem_free(a);
    return nullptr;
  }
  if (n) std::memcpy(a->values, list, n * sizeof(int32_t));
  a->n = n;
  a->unsigned_flag = 1;
  return a;
}

void free_alpha_n(alpha_n* a) {
  if (a == nullptr) return;
  mem_free(a->values);
  free_hf_ascii(a->code);
  mem_free(a);
}

alpha_n* build_alpha_n(const int32_t* values, size_t m, uint32_t n, const int32_t* list) {
  // Symbol n is the escape and also indexes counts below, so ALPHA_N_MAX_VALUES must not exceed
  // 255.
  if (n > ALPHA_N_MAX_VALUES) {
    P_THROWF(MV_ERROR, "Too many frequent values.\n");
    return nullptr;
  }
  alpha_n_own a(new_alpha_n(n, list));
  if (!a) return nullptr;
  // One negative value anywhere, even a listed one, gives every escaped value a sign bit.
  for (size_t i = 0; i < m; ++i)
    if (values[i] < 0) {
      a->unsigned_flag = 0;
      break;
    }
  symbol_map sym(a.get());
  uint32_t counts[256] = {0};
  uint32_t w = 0;
  for (size_t i = 0; i < m; ++i) {
    const uint32_t s = sym(values[i]);
    ++counts[s];
    // Only escaped values set the width. With the list 0, 1 and the values 0, 1, 1, -9 the largest
    // escaped magnitude is 9, so an escape carries one sign bit and four magnitude bits.
    if (s == n) w = std::max(w, bits_of_u32(abs_u32(values[i])));
  }
  a->width = w;
  a->code = build_hf_ascii(counts);
  if (a->code == nullptr) return nullptr;
  // Marks an object built in memory; read_alpha_n stores 2 instead.
  a->origin = 1;
  return a.release();
}

alpha_n* build_alpha_n_top(size_t m, const int32_t* values, uint32_t N) {
  if (N > ALPHA_N_MAX_VALUES) N = ALPHA_N_MAX_VALUES;
  std::vector<int32_t> list(N ? N : 1);
  const uint32_t k = top_values(list.data(), m, values, N);
  return build_alpha_n(values, m, k, list.data());
}

alpha_n* build_alpha_n_best(size_t m, const int32_t* values) {
  // These sizes are repeated in cost_alpha_n_best_file; change both together, or the cost reported
  // there will not be that of the code built here.
  static const uint32_t Ns[] = {2, 5, 10, 100};
  uint32_t best_n = 2;
  uint64_t best = cost_alpha_n_top(m, values, 2);
  for (uint32_t N : Ns) {
    const uint64_t c = cost_alpha_n_top(m, values, N);
    // A strict comparison, so equal costs go to the smaller list.
    if (c < best) {
      best = c;
      best_n = N;
    }
  }
  return build_alpha_n_top(m, values, best_n);
}

// Returns the number of bits written at pos. An x outside the list must fit in a->width bits and
// must not be negative when unsigned_flag is set, since both were fixed by the values the code was
// built from.
uint32_t encode_alpha_n(bit_vector* v, const alpha_n* a, uint32_t pos, int32_t x) {
  uint32_t s = a->n;
  for (uint32_t i = 0; i < a->n; ++i)
    if (a->values[i] == x) {
      s = i;
      break;
    }
  const uint32_t l = encode_bv_hf_ascii(v, pos, s, a->code);
  // A length of 0 means that the symbol could not be written, and it is passed on;
  // self_test_alpha_n counts it as a failure.
  if (l == 0 || s != a->n) return l;
  uint32_t len = l;
  uint32_t mag;
  if (!a->unsigned_flag) {
    // Zero is written with the sign bit set, which is harmless because decoding negates a
    // magnitude of 0 to 0.
    const bool neg = x <= 0;
    set_bit_bit_vector(v, pos + len, neg ? 1 : 0);
    ++len;
    mag = neg ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  } else {
    mag = static_cast<uint32_t>(x);
  }
  // The width is 0 when no escaped value had a nonzero magnitude; then there are no bits to write,
  // and decode_alpha_n takes the magnitude as 0.
  if (a->width) write_bits_bit_vector(v, pos + len, a->width, mag);
  return len + a->width;
}

int32_t decode_alpha_n(const alpha_n* a, const bit_vector* v, uint32_t pos, uint32_t* length) {
  uint32_t l = 0;
  const uint32_t s = decode_symbol_hf_ascii(a->code, v, pos, &l);
  if (s != a->n) {
    if (length) *length = l;
    // The index is in range because valid_alpha_n admits no symbol above n, and n itself is the
    // escape.
    return a->values[s];
  }
  int neg = 0;
  if (!a->unsigned_flag) {
    neg = get_bit_bit_vector(v, pos + l);
    ++l;
  }
  const uint32_t mag = a->width ? get_bits_bit_vector(v, pos + l, a->width) : 0;
  l += a->width;
  if (length) *length = l;
  // The unsigned negation mirrors the encoder: sign 1 with magnitude 9 gives -9, and magnitude
  // 0x80000000 gives back the smallest int32_t.
  return neg ? static_cast<int32_t>(0u - mag) : static_cast<int32_t>(mag);
}

uint32_t length_alpha_n(const alpha_n* a, int32_t x) {
  uint32_t s = a->n;
  for (uint32_t i = 0; i < a->n; ++i)
    if (a->values[i] == x) {
      s = i;
      break;
    }
  const uint32_t l = length_of_byte_hf_ascii(s, a->code);
  if (s != a->n) return l;
  return l + a->width + (a->unsigned_flag ? 0 : 1);
}

// A weight for comparing list sizes, not the size on file: it counts 4 bits per listed value,
// while write_alpha_n spends 32.
uint64_t header_cost_alpha_n(const alpha_n* a) {
  return size_in_bits_hf_ascii(a->code) + 4 * uint64_t{a->n} + 40;
}

uint64_t cost_alpha_n(const int32_t* values, size_t m, uint32_t n, const int32_t* list) {
  alpha_n_own a(build_alpha_n(values, m, n, list));
  // A failed build gets the largest cost, so it can never win a comparison by being smaller.
  if (!a) return UINT64_MAX;
  symbol_map sym(a.get());
  uint64_t c = header_cost_alpha_n(a.get());
  for (size_t i = 0; i < m; ++i) c += length_with(a.get(), sym, values[i]);
  return c;
}

uint64_t cost_alpha_n_top(size_t m, const int32_t* values, uint32_t N) {
  if (N > ALPHA_N_MAX_VALUES) N = ALPHA_N_MAX_VALUES;
  std::vector<int32_t> list(N ? N : 1);
  const uint32_t k = top_values(list.data(), m, values, N);
  return cost_alpha_n(values, m, k, list.data());
}

// read_alpha_n expects exactly this order of fields, with the HF_ASCII body last.
int write_alpha_n(FILE* file, const alpha_n* a) {
  write_u32(file, ALPHA_N_VERSION);
  write_u32(file, a->n);
  for (uint32_t i = 0; i < a->n; ++i) write_u32(file, static_cast<uint32_t>(a->values[i]));
  write_u32(file, a->unsigned_flag);
  write_u32(file, a->width);
  if (!write_hf_ascii(file, a->code)) return 0;
  // The results of the single writes are not looked at; the stream's error flag collects their
  // failures.
  return std::ferror(file) ? 0 : 1;
}

namespace {

alpha_n* refuse_alpha_n() {
  P_THROWF(MV_ERROR, "Invalid alpha_n body.\n");
  return nullptr;
}

// 1 when the fields allow every decode to stay in range.
int valid_alpha_n(const alpha_n* a) {
  if (a->n > ALPHA_N_MAX_VALUES || a->width > 32 || a->code == nullptr) return 0;
  if (!verify_hf_ascii(a->code)) return 0;
  // Each decodable symbol must be a list position or the escape n, since decode_alpha_n indexes
  // values with it unchecked.
  for (uint32_t i = 0; i < a->code->n; ++i)
    if (a->code->byte_of_index[i] > a->n) return 0;
  return 1;
}

}  // namespace

int verify_alpha_n(const alpha_n* a) { return a != nullptr && valid_alpha_n(a); }

alpha_n* read_alpha_n(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t version = 0, n = 0;
  if (!sr_read_u32(&r, &version)) return refuse_alpha_n();
  if (version != ALPHA_N_VERSION) P_THROWF(MV_ERROR, "Unknown version number.");
  // The count is bounded before the list is sized from it.
  if (!sr_read_u32(&r, &n) || n > ALPHA_N_MAX_VALUES || !sr_check_count(&r, n, 4))
    return refuse_alpha_n();
  std::vector<int32_t> list(n ? n : 1);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w;
    if (!sr_read_u32(&r, &w)) return refuse_alpha_n();
    list[i] = static_cast<int32_t>(w);
  }
  uint32_t flag = 0, width = 0;
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &width)) return refuse_alpha_n();
  alpha_n_own a(new_alpha_n(n, list.data()));
  if (!a) return nullptr;
  a->unsigned_flag = flag ? 1 : 0;
  a->width = width;
  a->code = read_hf_ascii(file);
  if (a->code == nullptr) return nullptr;
  // The check needs the code as well as n and width, so it can run only after all parts are read.
  if (!valid_alpha_n(a.get())) return refuse_alpha_n();
  a->origin = 2;
  return a.release();
}

// Encodes each value alone at position 0 and requires the same value and the same bit length back.
// On a mismatch *index names the first failing value; when the vector cannot be allocated the
// result is also 0, but *index is left alone.
int self_test_alpha_n(const int32_t* values, size_t m, const alpha_n* a, size_t* index) {
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(new_bit_vector(128));
  if (!v) return 0;
  for (size_t i = 0; i < m; ++i) {
    clear_bit_vector(v.get());
    const uint32_t w = encode_alpha_n(v.get(), a, 0, values[i]);
    uint32_t l = 0;
    const int32_t x = decode_alpha_n(a, v.get(), 0, &l);
    if (w == 0 || x != values[i] || l != w) {
      if (index) *index = i;
      return 0;
    }
  }
  return 1;
}

// ---- text files ----

uint64_t cost_alpha_n_file(FILE* file, uint32_t N, size_t* count) {
  size_t m = 0;
  numbers_own v(read_numbers_file(file, &m));
  if (count) *count = m;
  // An unreadable file gives 0 here, not the UINT64_MAX of a failed build.
  if (!v) return 0;
  return cost_alpha_n_top(m, v.get(), N);
}

uint64_t cost_alpha_n_best_file(FILE* file, size_t* count) {
  size_t m = 0;
  numbers_own v(read_numbers_file(file, &m));
  if (count) *count = m;
  if (!v) return 0;
  uint64_t best = UINT64_MAX;
  for (uint32_t N : {2u, 5u, 10u, 100u}) best = std::min(best, cost_alpha_n_top(m, v.get(), N));
  return best;
}

alpha_n* build_alpha_n_file(FILE* file, uint32_t n, const int32_t* list) {
  size_t m = 0;
  numbers_own v(read_numbers_file(file, &m));
  return v ? build_alpha_n(v.get(), m, n, list) : nullptr;
}

alpha_n* build_alpha_n_best_file(FILE* file) {
  size_t m = 0;
  numbers_own v(read_numbers_file(file, &m));
  return v ? build_alpha_n_best(m, v.get()) : nullptr;
}

alpha_n* build_alpha_n_top_file(FILE* file, uint32_t N) {
  size_t m = 0;
  numbers_own v(read_numbers_file(file, &m));
  return v ? build_alpha_n_top(m, v.get(), N) : nullptr;
}

// ---- images ----

uint64_t serialized_size_alpha_n(const alpha_n* a) {
  // The layout is record, values, code, each part padded to 8 bytes: three values take 16 bytes,
  // not 12. Both serializers must keep to it.
  return align8(sizeof(alpha_n)) + align8(4 * uint64_t{a->n}) +
         (a->code ? serialized_size_hf_ascii(a->code) : 0);
}

uint64_t serialize_alpha_n(void* dst, const alpha_n* a) {
  char* t = static_cast<char*>(dst);
  // The pointers are changed in a copy, so the source object stays usable.
  alpha_n rec = *a;
  uint64_t off = align8(sizeof(alpha_n));
  rec.values = reinterpret_cast<int32_t*>(t + off);
  off += copy_padded(t + off, a->values, 4 * uint64_t{a->n});
  if (a->code) {
    rec.code = reinterpret_cast<HF_ASCII*>(t + off);
    off += serialize_hf_ascii(t + off, a->code);
  }
  // The record is stored last because its code pointer is known only after the values are laid
  // out.
  std::memcpy(t, &rec, sizeof rec);
  return off;
}

uint64_t serialize_to_file_alpha_n(FILE* file, const alpha_n* a) {
  const int64_t pos = image_file_position(file);
  if (pos < 0) return 0;
  alpha_n rec = *a;
  uint64_t off = align8(sizeof(alpha_n));
  // In a file image the pointer fields hold file positions rather than addresses. They are worked
  // out before anything is written, because the record goes first.
  rec.values = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(pos) + off);
  off += align8(4 * uint64_t{a->n});
  if (a->code) rec.code = reinterpret_cast<HF_ASCII*>(static_cast<uintptr_t>(pos) + off);
  if (!write_padded(file, &rec, sizeof rec) || !write_padded(file, a->values, 4 * uint64_t{a->n}))
    return 0;
  if (a->code && serialize_to_file_hf_ascii(file, a->code) == 0) return 0;
  return serialized_size_alpha_n(a);
}

alpha_n* offset_pointers_alpha_n_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(alpha_n), 8)) return image_refuse(), nullptr;
  alpha_n rec;
  // Works on a local copy, so the record in the image is not modified.
  std::memcpy(&rec, record, sizeof rec);
  if (rec.n > ALPHA_N_MAX_VALUES) return image_refuse(), nullptr;
  const void *values, *code;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.values), rec.n, 4, 4, &values) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.code), 1, sizeof(HF_ASCII), 8, &code) ||
      code == nullptr || (values == nullptr && rec.n != 0))
    return image_refuse(), nullptr;
  HF_ASCII* hf = offset_pointers_hf_ascii_with_plmr(code, r, pool);
  if (hf == nullptr) return nullptr;
  alpha_n* w = new_image_record<alpha_n>(pool);
  if (w == nullptr) {
    // Without a pool the wrapper made above belongs to this call and must be released; with one it
    // is left to the pool.
    if (!pool) free_hf_ascii_wrapper(hf);
    return nullptr;
  }
  *w = rec;
  w->relocated = -1;
  // The values are not copied: the wrapper points at them where they lie, so the image must
  // outlive it.
  w->values = const_cast<int32_t*>(static_cast<const int32_t*>(values));
  w->code = hf;
  // Runs after the pointers are in place because it follows w->code. Without a pool, a refusal
  // frees the nested wrapper along with this one.
  if (!valid_alpha_n(w)) {
    if (!pool) free_alpha_n_wrapper(w);
    return image_refuse(), nullptr;
  }
  return w;
}

alpha_n* offset_pointers_alpha_n(const void* record, const image_reloc* r) {
  return offset_pointers_alpha_n_with_plmr(record, r, nullptr);
}

void free_alpha_n_wrapper(alpha_n* a) {
  if (a == nullptr) return;
  // Unlike free_alpha_n this leaves values alone, since they are part of the image. Use it only
  // for wrappers made without a pool.
  free_hf_ascii_wrapper(a->code);
  mem_free(a);
}
