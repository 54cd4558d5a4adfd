// Growable bit sets, most significant bit first.
#include "mvdt/bit_set.h"

#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

// The single-bit masks and their complements. Constant, so that sets may be
// created from several threads.
constexpr uint8_t kMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
constexpr uint8_t kClear[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

// Adds the lowest bit and recurses on the rest: 0x0D, binary 1101, gives 1 + 0 + 1 + 1 = 3.
constexpr uint8_t popcount8(unsigned b) {
  return b ? static_cast<uint8_t>((b & 1) + popcount8(b >> 1)) : 0;
}
struct bit_counts {
  uint8_t n[256];
  constexpr bit_counts() : n() {
    // The loop variable is wider than a byte because it must reach 256 to end.
    for (unsigned b = 0; b < 256; b++) n[b] = popcount8(b);
  }
};
constexpr bit_counts kCounts;

// Replaces the bytes by a zero-filled block of n bytes holding the old ones.
int resize_bytes(bit_set* s, uint64_t n) {
  // n is 64 bits wide so that a caller's doubled size arrives unwrapped, while byte_count holds
  // only 32.
  if (n > UINT32_MAX) return mem_throw(MV_MEMORY, "Unable to allocate a bit set"), 0;
  uint8_t* b = static_cast<uint8_t*>(mem_calloc(n ? n : 1));
  if (!b) return 0;
  uint64_t keep = s->byte_count < n ? s->byte_count : n;
  if (keep) std::memcpy(b, s->bytes, keep);
  // The old block goes only after the copy; a failed allocation above leaves the set as it was.
  mem_free(s->bytes);
  s->bytes = b;
  s->byte_count = static_cast<uint32_t>(n);
  return 1;
}

}  // namespace

bit_set* new_bit_set(uint32_t n) {
  bit_set* s = static_cast<bit_set*>(mem_calloc(sizeof(bit_set)));
  if (!s) return nullptr;
  // The extra byte gives position n itself a place: n = 8 makes 2 bytes, n = 0 makes 1.
  if (!resize_bytes(s, n / 8 + 1)) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

// Only a flag of exactly 1 sets the bit; any other value clears it. Position 10 is byte 1, mask
// 0x20. Clearing past the end grows the set as well.
int set_bit_set(bit_set* s, uint32_t position, int flag) {
  uint32_t byte = position / 8;
  // Grows to about twice what is needed, so rising positions do not reallocate each time: position
  // 100 needs byte 12 and gets 26 bytes.
  if (byte >= s->byte_count && !resize_bytes(s, (2 * static_cast<uint64_t>(position)) / 8 + 1))
    return 0;
  if (flag == 1)
    s->bytes[byte] |= kMask[position % 8];
  else
    s->bytes[byte] &= kClear[position % 8];
  return 1;
}

int test_bit_set(const bit_set* s, uint32_t position) {
  uint32_t byte = position / 8;
  return byte < s->byte_count && (s->bytes[byte] & kMask[position % 8]) ? 1 : 0;
}

int grow_bit_set(bit_set* s, uint32_t n) {
  uint64_t want = n / 8 + 1;
  return want > s->byte_count ? resize_bytes(s, want) : 1;
}

// Replaces the old contents and size. The copy is made before the old block is freed, so bytes may
// point into the set itself.
int load_bytes_bit_set(bit_set* s, const void* bytes, uint32_t n) {
  uint8_t* b = static_cast<uint8_t*>(mem_calloc(static_cast<uint64_t>(n) + 1));
  if (!b) return 0;
  if (n) std::memcpy(b, bytes, n);
  mem_free(s->bytes);
  s->bytes = b;
  s->byte_count = n;
  return 1;
}

// Bytes gained by growing are zero, so the longer tail of other is simply copied in.
int or_bit_set(bit_set* s, const bit_set* other) {
  if (other->byte_count > s->byte_count && !resize_bytes(s, other->byte_count)) return 0;
  for (uint32_t k = 0; k < other->byte_count; k++) s->bytes[k] |= other->bytes[k];
  return 1;
}

void and_bit_set(bit_set* s, const bit_set* other) {
  uint32_t common = s->byte_count < other->byte_count ? s->byte_count : other->byte_count;
  for (uint32_t k = 0; k < common; k++) s->bytes[k] &= other->bytes[k];
  // Bits past the end of other count as 0; the set keeps its size.
  for (uint32_t k = common; k < s->byte_count; k++) s->bytes[k] = 0;
}

bit_set* copy_bit_set(const bit_set* s) {
  bit_set* c = static_cast<bit_set*>(mem_calloc(sizeof(bit_set)));
  if (!c) return nullptr;
  if (!load_bytes_bit_set(c, s->bytes, s->byte_count)) {
    mem_free(c);
    return nullptr;
  }
  return c;
}

uint32_t count_bit_set(const bit_set* s) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < s->byte_count; k++) n += kCounts.n[s->bytes[k]];
  return n;
}

// Positions come out in ascending order: bit 2 of byte 1 gives 8 * 1 + 2 = 10. A null out asks for
// the count alone.
uint32_t list_bit_set(d_int* out, const bit_set* s) {
  if (!out) return count_bit_set(s);
  uint32_t n = 0;
  for (uint32_t k = 0; k < s->byte_count; k++) {
    if (!s->bytes[k]) continue;
    for (uint32_t b = 0; b < 8; b++)
      if (s->bytes[k] & kMask[b])
        if (set_d_int(out, n, static_cast<int32_t>(8 * k + b))) n++;
  }
  return n;
}

// The set's own storage, not a copy: growing, loading or freeing the set makes the pointer stale.
uint8_t* bytes_bit_set(const bit_set* s) { return s->bytes; }

void clear_bit_set(bit_set* s) { std::memset(s->bytes, 0, s->byte_count); }

int write_bit_set(FILE* fp, const bit_set* s) {
  write_u32(fp, s->byte_count);
  if (s->byte_count && std::fwrite(s->bytes, 1, s->byte_count, fp) != s->byte_count) return 0;
  // Also catches a failure of the count word, whose write is not tested above.
  return std::ferror(fp) ? 0 : 1;
}

bit_set* read_bit_set(FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t n;
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 1)) return nullptr;
  // As new_bit_set(8 n): n + 1 bytes, also where 8 n would not fit 32 bits.
  bit_set* s = static_cast<bit_set*>(mem_calloc(sizeof(bit_set)));
  if (!s) return nullptr;
  // A set written with 4 bytes comes back with 5. The last is zero, so tests, counts and lists
  // agree with the original.
  if (!resize_bytes(s, static_cast<uint64_t>(n) + 1)) {
    mem_free(s);
    return nullptr;
  }
  if (!sr_read_bytes(&r, s->bytes, n)) {
    free_bit_set(s);
    return nullptr;
  }
  return s;
}

void free_bit_set(bit_set* s) {
  if (!s) return;
  mem_free(s->bytes);
  mem_free(s);
}
