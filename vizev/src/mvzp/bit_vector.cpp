// bit_vector: growable bit array, bit-level readers and writers, file body
// and memory image.
#include "mvzp/bit_vector.h"

#include <cmath>
#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

// The 8 bytes from byte index b on, big-endian (bytes beyond the array are 0).
inline uint64_t window64(const bit_vector* v, uint64_t b) {
  // Copying through memcpy lets b be any byte index without an unaligned load. The swap makes byte
  // b the most significant byte of the result, so shifting left by pos % 8 puts bit pos on top.
  if (b + 8 <= v->nbytes) {
    uint64_t w;
    std::memcpy(&w, v->bytes + b, 8);
    return __builtin_bswap64(w);
  }
  uint64_t w = 0;
  // Fewer than 8 bytes remain, so absent bytes are shifted in as 0. With nbytes = 10 and b = 8,
  // bytes 8 and 9 fill the top 16 bits and the lower 48 are 0. The readers built on this window
  // get their end-of-array rule here.
  for (int i = 0; i < 8; ++i) {
    w <<= 8;
    if (b + i < v->nbytes) w |= v->bytes[b + i];
  }
  return w;
}

// Makes byte d exist, growing as set_bit_bit_vector describes. 1, or 0 when
// memory ran out.
int ensure_byte(bit_vector* v, uint32_t d) {
  if (uint64_t{v->nbytes} >= uint64_t{d} + 1) return 1;
  // Growth by 1.3 keeps appending from reallocating at each new byte. With nbytes = 10 and d = 10
  // the new size is 13 rather than 11; with nbytes = 1 and d = 1 the product 1.3 loses and the
  // size is 2.
  const double x = 1.3 * static_cast<double>(v->nbytes);
  uint64_t n = uint64_t{d} + 1;
  if (x > static_cast<double>(n)) n = static_cast<uint64_t>(std::llround(x));
  if (n > UINT32_MAX) n = UINT32_MAX;
  // Growing replaces the array, so a pointer taken earlier from bytes_bit_vector is stale after a
  // write that extends the vector.
  return resize_bit_vector(v, static_cast<uint32_t>(n));
}

}  // namespace

// ---- creation and release ----

bit_vector* new_bit_vector(uint32_t n) {
  bit_vector* v = static_cast<bit_vector*>(mem_alloc(sizeof(bit_vector)));
  if (v == nullptr) return nullptr;
  v->nbits = 0;
  // The extra byte keeps the array non-empty even for n = 0; n = 16 gives 3 bytes.
  v->nbytes = n / 8 + 1;
  v->bytes = static_cast<uint8_t*>(mem_calloc(v->nbytes));
  if (v->bytes == nullptr) {
    mem_free(v);
    return nullptr;
  }
  return v;
}

// The bytes are borrowed, not copied. A write past nbytes would reach resize_bit_vector, which
// hands the old array to mem_free, hence the rule against writing through such a record.
bit_vector* bit_vector_over_bytes(uint8_t* bytes, uint32_t nbytes) {
  bit_vector* v = static_cast<bit_vector*>(mem_alloc(sizeof(bit_vector)));
  if (v == nullptr) return nullptr;
  v->nbits = 0;
  v->bytes = bytes;
  v->nbytes = nbytes;
  return v;
}

void free_bit_vector(bit_vector* v) {
  if (v == nullptr) return;
  mem_free(v->bytes);
  mem_free(v);
}

void free_bit_vector_shell(bit_vector* v) { mem_free(v); }

// The allocation and nbytes are kept, so the vector can be refilled without growing again.
void clear_bit_vector(bit_vector* v) {
  if (v->bytes && v->nbytes) std::memset(v->bytes, 0, v->nbytes);
  v->nbits = 0;
}

uint8_t* bytes_bit_vector(const bit_vector* v) { return v->bytes; }
uint32_t byte_count_bit_vector(const bit_vector* v) { return v->nbytes; }

// ---- single bits ----

uint32_t set_bit_bit_vector(bit_vector* v, uint32_t pos, int bit) {
  const uint32_t d = pos / 8;
  // Clearing a bit also grows the array, so a written 0 counts towards nbits just like a written
  // 1.
  if (!ensure_byte(v, d)) return v->nbits;
  const uint8_t mask = static_cast<uint8_t>(128u >> (pos % 8));
  if (bit)
    v->bytes[d] |= mask;
  else
    v->bytes[d] &= static_cast<uint8_t>(~mask);
  // For pos = UINT32_MAX the sum wraps to 0, and a mark of 2^32 does not fit nbits, so the mark is
  // left as it is.
  if (v->nbits < pos + 1u && pos != UINT32_MAX) v->nbits = pos + 1;
  return v->nbits;
}

int get_bit_bit_vector(const bit_vector* v, uint32_t pos) {
  const uint32_t d = pos / 8;
  if (d >= v->nbytes) return 0;
  return (v->bytes[d] >> (7 - pos % 8)) & 1;
}

// ---- runs ----

uint32_t write_unary_bit_vector(bit_vector* v, uint32_t pos, uint32_t n) {
  // Without this exit, pos + n - 1 below would address the bit before pos.
  if (n == 0) return 0;
  for (uint32_t i = 0; i + 1 < n; ++i) set_bit_bit_vector(v, pos + i, 1);
  // The closing 0 is written explicitly because the position may hold an old 1, and because nbits
  // must cover the whole code. For n = 4 the bits are 1110.
  set_bit_bit_vector(v, pos + n - 1, 0);
  return n;
}

uint32_t read_unary_bit_vector(const bit_vector* v, uint32_t pos, uint32_t* out) {
  // A 64-bit cursor cannot wrap while a run of ones is followed to the end of the largest possible
  // array.
  uint64_t p = pos;
  const uint64_t limit = uint64_t{v->nbytes} * 8;
  for (;;) {
    if (p >= limit) break;  // everything beyond reads as 0
    const uint32_t shift = p % 8;
    // The shift drops the bits before p, leaving 64 - shift usable bits at the top and zeros below
    // them.
    const uint64_t w = window64(v, p / 8) << shift;
    const uint64_t avail = 64 - shift;
    // With shift 0, a window full of ones makes ~w zero, for which __builtin_clzll is undefined,
    // so the full window is tested first. Otherwise the leading zeros of ~w are the leading ones
    // of w: a window starting 110 gives 2.
    const uint64_t ones =
        w == ~uint64_t{0} << shift ? avail : static_cast<uint64_t>(__builtin_clzll(~w));
    if (ones < avail) {
      p += ones;
      break;
    }
    // This step lands on a byte boundary, so later rounds have shift 0 and take 64 bits each.
    p += avail;
  }
  // The terminating zero is counted too. Ones at positions 5 and 6 and a zero at 7, read from pos
  // 5, give 7 - 5 + 1 = 3. At the end of the array the imaginary zero there is counted in the same
  // way.
  const uint64_t n = p - pos + 1;
  const uint32_t r = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  if (out) *out = r;
  return r;
}

uint32_t write_bits_bit_vector(bit_vector* v, uint32_t pos, uint32_t n, uint32_t value) {
  if (n > 32) n = 32;
  if (n == 0) return 0;
  // The last position is computed in 64 bits so that a field crossing the 32-bit position range is
  // refused whole instead of wrapping to the start.
  const uint64_t last = uint64_t{pos} + n - 1;
  if (last > UINT32_MAX) return 0;
  // Grow byte by byte in ascending order, as single-bit writes would.
  for (uint32_t d = pos / 8; d <= last / 8; ++d)
    if (!ensure_byte(v, d)) return 0;
  // Writing 5 with n = 3 at pos 6 puts 1, 0, 1 at positions 6, 7 and 8, crossing into the next
  // byte. Zeros are stored as well, so old contents are overwritten; bits of value above the
  // lowest n are ignored.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = pos + i;
    const uint8_t mask = static_cast<uint8_t>(128u >> (p % 8));
    if ((value >> (n - 1 - i)) & 1)
      v->bytes[p / 8] |= mask;
    else
      v->bytes[p / 8] &= static_cast<uint8_t>(~mask);
  }
  if (v->nbits < last + 1) v->nbits = static_cast<uint32_t>(last + 1);
  return n;
}

uint32_t get_bits_bit_vector(const bit_vector* v, uint32_t pos, uint32_t n) {
  // n = 0 must leave here, since the final shift by 64 - n would be a shift by 64, which is
  // undefined.
  if (n == 0) return 0;
  if (n > 32) n = 32;
  // At most 7 skipped bits plus 32 wanted ones are needed, so one 64-bit window covers any
  // request.
  const uint64_t w = window64(v, pos / 8) << (pos % 8);
  return static_cast<uint32_t>(w >> (64 - n));
}

uint64_t peek64_bit_vector(const bit_vector* v, uint32_t pos) {
  const uint32_t s = pos % 8;
  const uint64_t b = pos / 8;
  uint64_t w = window64(v, b) << s;
  // Shifting by s empties the low s bits, which belong to a ninth byte. With s = 3, the top 3 bits
  // of byte b + 8 move down by 5 and fill them.
  if (s && b + 8 < v->nbytes) w |= static_cast<uint64_t>(v->bytes[b + 8] >> (8 - s));
  return w;
}

int32_t read_int_bit_vector(const bit_vector* v, uint32_t pos, uint32_t n, int is_signed) {
  if (!is_signed || n == 0) return static_cast<int32_t>(get_bits_bit_vector(v, pos, n));
  const int sign = get_bit_bit_vector(v, pos);
  const uint32_t m = get_bits_bit_vector(v, pos + 1, n - 1);
  // Negating as unsigned avoids signed overflow. With n = 4, the bits 1011 give sign 1 and
  // magnitude 3, so -3; 1000 gives 0.
  return sign ? static_cast<int32_t>(0u - m) : static_cast<int32_t>(m);
}

// ---- size changes ----

int resize_bit_vector(bit_vector* v, uint32_t n) {
  if (n < v->nbytes) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME",
                "the new size %d is smaller than the original size %d", static_cast<int>(n),
                static_cast<int>(v->nbytes));
    return 0;
  }
  // The old array is released after the copy, so a failed allocation leaves the vector usable. A
  // size of 0 still allocates one byte, which keeps the pointer non-null.
  uint8_t* b = static_cast<uint8_t*>(mem_calloc(n ? n : 1));
  if (b == nullptr) return 0;
  if (v->bytes && v->nbytes) std::memcpy(b, v->bytes, v->nbytes);
  mem_free(v->bytes);
  v->bytes = b;
  v->nbytes = n;
  return 1;
}

// Failure is silent: without memory the larger array stays. Cutting below nbits leaves nbits above
// 8 x nbytes, a state that read_bit_vector and the image loader both refuse.
void shrink_bit_vector(bit_vector* v, uint32_t n) {
  if (n >= v->nbytes) return;
  uint8_t* b = static_cast<uint8_t*>(mem_alloc(n ? n : 1));
  if (b == nullptr) return;
  if (n) std::memcpy(b, v->bytes, n);
  mem_free(v->bytes);
  v->bytes = b;
  v->nbytes = n;
}

// ---- file body ----

int write_bit_vector(FILE* file, const bit_vector* v) {
  write_u32(file, v->nbits);
  write_u32(file, v->nbytes);
  if (v->nbytes && std::fwrite(v->bytes, 1, v->nbytes, file) != v->nbytes) return 0;
  // The two counts are written without a check of their own; a stream error from them shows up
  // here.
  return std::ferror(file) ? 0 : 1;
}

bit_vector* read_bit_vector(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t nbits = 0, nbytes = 0;
  if (!sr_read_u32(&r, &nbits) || !sr_read_u32(&r, &nbytes)) {
    P_THROWF(MV_ERROR, "Truncated bit vector body.\n");
    return nullptr;
  }
  // The product is taken in 64 bits, as nbytes x 8 can exceed 32 bits. Checking before the block
  // is read avoids allocating for an inconsistent header.
  if (uint64_t{nbits} > uint64_t{nbytes} * 8) {
    P_THROWF(MV_ERROR, "Invalid bit vector body (%u bits, %u bytes).\n", nbits, nbytes);
    return nullptr;
  }
  uint8_t* bytes = sr_read_block(&r, nbytes, nbytes);
  if (bytes == nullptr) {
    P_THROWF(MV_ERROR, "Truncated bit vector body.\n");
    return nullptr;
  }
  bit_vector* v = static_cast<bit_vector*>(mem_alloc(sizeof(bit_vector)));
  if (v == nullptr) {
    mem_free(bytes);
    return nullptr;
  }
  v->nbits = nbits;
  v->bytes = bytes;
  v->nbytes = nbytes;
  return v;
}

// ---- images ----

uint64_t serialized_size_bit_vector(const bit_vector* v) {
  return align8(sizeof(bit_vector)) + (v->bytes ? align8(v->nbytes) : 0);
}

uint64_t serialize_bit_vector(void* dst, const bit_vector* v) {
  char* t = static_cast<char*>(dst);
  bit_vector rec{};
  rec.nbits = v->nbits;
  rec.nbytes = v->nbytes;
  uint64_t n = sizeof(bit_vector);
  if (v->bytes) {
    // The bytes follow the 24-byte record directly, which is already a multiple of 8, so they
    // start aligned.
    rec.bytes = reinterpret_cast<uint8_t*>(t + n);
    n += copy_padded(t + n, v->bytes, v->nbytes);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t lay_bit_vector(image_layout& l, const bit_vector* v) {
  uint64_t stored = 0;
  // One reservation yields two values: rec, where the fields are filled in, and stored, the
  // address an enclosing image keeps for this record.
  auto* rec = static_cast<bit_vector*>(l.reserve(sizeof(bit_vector), &stored));
  rec->nbits = v->nbits;
  rec->nbytes = v->nbytes;
  l.put(&rec->bytes, v->bytes, v->nbytes);
  return stored;
}

uint64_t serialize_to_file_bit_vector(FILE* file, const bit_vector* v) {
  const int64_t pos = image_file_position(file);
  if (pos < 0) return 0;
  bit_vector rec{};
  rec.nbits = v->nbits;
  rec.nbytes = v->nbytes;
  // The record is written before its bytes, so their position is computed in advance: a record at
  // file position 64 points to 88.
  if (v->bytes)
    rec.bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pos) + sizeof(bit_vector));
  if (!write_padded(file, &rec, sizeof rec)) return 0;
  if (v->bytes && !write_padded(file, v->bytes, v->nbytes)) return 0;
  return serialized_size_bit_vector(v);
}

bit_vector* offset_pointers_bit_vector_with_plmr(const void* record, const image_reloc* r,
                                                 plmr* pool) {
  if (!image_check(r, record, sizeof(bit_vector), 8)) return image_refuse(), nullptr;
  bit_vector rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* bytes;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.bytes), rec.nbytes, 1, 8, &bytes))
    return image_refuse(), nullptr;
  // A null array with a non-zero count is refused, because the bit readers rely on nbytes alone
  // before they touch bytes.
  if (bytes == nullptr && rec.nbytes != 0) return image_refuse(), nullptr;
  if (uint64_t{rec.nbits} > uint64_t{rec.nbytes} * 8) return image_refuse(), nullptr;
  bit_vector* w = new_image_record<bit_vector>(pool);
  if (w == nullptr) return nullptr;
  w->nbits = rec.nbits;
  w->bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes));
  w->nbytes = rec.nbytes;
  return w;
}

bit_vector* offset_pointers_bit_vector(const void* record, const image_reloc* r) {
  return offset_pointers_bit_vector_with_plmr(record, r, nullptr);
}

// ---- debugging ----

void print_bits_bit_vector(FILE* file, const bit_vector* v, uint32_t n) {
  print_range_bit_vector(file, v, 0, n);
}

void print_range_bit_vector(FILE* file, const bit_vector* v, uint32_t start, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) std::fputs(get_bit_bit_vector(v, start + i) ? "1" : "0", file);
  std::fputs("\n", file);
}

void print_byte_bits(FILE* file, uint8_t byte) {
  for (int k = 7; k >= 0; --k) std::fputs((byte >> k) & 1 ? "1" : "0", file);
  std::fputs("\n", file);
}

void print_bytes_bit_vector(FILE* file, const bit_vector* v) {
  // Testing before the decrement lets the unsigned index run down to 0 and stop. print_byte_bits
  // ends its line itself, so the space lands at the start of the next line.
  for (uint32_t i = v->nbytes; i-- > 0;) {
    print_byte_bits(file, v->bytes[i]);
    std::fputs(" ", file);
  }
  std::fputs("\n", file);
}

void print_bytes_from_bit_vector(FILE* file, const bit_vector* v, uint32_t pos) {
  const uint32_t d = pos / 8;
  if (d >= v->nbytes) {
    print_bytes_bit_vector(file, v);
    return;
  }
  for (uint32_t i = d + 1; i-- > 0;) {
    print_byte_bits(file, v->bytes[i]);
    std::fputs(" ", file);
  }
  std::fputs("\n", file);
}

void print_word_bits(FILE* file, uint32_t word) {
  for (int k = 31; k >= 0; --k) std::fprintf(file, "%d ", static_cast<int>((word >> k) & 1));
  std::fputs("\n", file);
}

// ---- small word functions ----

uint32_t floor_log2(uint32_t x) {
  // __builtin_clz is undefined for 0, so 0 shares the answer of 1. For x = 10, 31 - 28 = 3.
  return x <= 1 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(x));
}

int bit_of_int(uint32_t value, uint32_t k) {
  // Shifting a 32-bit value by 32 or more is undefined, so higher bit numbers read as 0.
  return k < 32 ? static_cast<int>((value >> k) & 1) : 0;
}

int set_bit_of_word(uint32_t* word, uint32_t k, int bit) {
  // The mask stays within the low byte of the word, with k = 0 selecting the bit of value 128.
  const uint32_t mask = 128u >> (k & 7);
  const int old = (*word & mask) ? 1 : 0;
  if (bit)
    *word |= mask;
  else
    *word &= ~mask;
  return old;
}

int bit_of_byte(uint8_t byte, uint32_t k) { return k < 8 ? (byte >> k) & 1 : 0; }

void or_into_byte(uint8_t* byte, uint32_t k, uint32_t value) {
  k &= 7;
  // The k lowest bits are saved because the shift down and up clears them. For *byte = 19, k = 2,
  // value = 2: low = 3, 19 >> 2 = 4, 4 | 2 = 6, 6 << 2 = 24, and 24 | 3 = 27. Bits that value
  // pushes past the byte are dropped.
  const uint32_t low = *byte & ((1u << k) - 1);
  *byte = static_cast<uint8_t>(((((uint32_t{*byte} >> k) | value) << k) | low) & 0xFF);
}
