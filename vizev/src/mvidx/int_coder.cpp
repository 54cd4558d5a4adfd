/*
 * Builds a canonical prefix code from how often each 32-bit value occurs, saves and loads it, and
 * uses it to pack and unpack lists of values. Building numbers the distinct values, derives a code
 * length for each from a merge heap, then turns the counts per length into consecutive codes.
 * Encoding needs the value and code maps that only building fills, while decoding needs just the
 * per-length tables, so a coder read from a file can decode but not encode. Packed bits go to byte
 * blocks or to 32-bit words, and the file tools at the end put the code in front of either form.
 * Padding is not marked in the packed data, so a value count must travel with it.
 */
#include "mvidx/int_coder.h"

#include <algorithm>
#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr const char* kBadCodeFile = "Invalid integer code file\n";

// Puts the coder back to its empty state, both before a build or read and after a failed one, so
// no half-filled tables stay behind. With max_length at 0, decode_one refuses at once and does not
// index the emptied tables.
void clear_coder(int_coder* c) {
  c->nb_values = 0;
  c->nb_symbols = 0;
  c->symbol_index.clear();
  c->symbol_values.clear();
  c->codes.clear();
  c->code_lengths.clear();
  c->max_length = 0;
  c->first_codes.clear();
  c->length_counts.clear();
  c->symbols_by_length.clear();
}

// Moves the pointer at heap position i (1-based) down while a child points
// at a smaller value; the right child is taken when its value is smaller.
void sift_down(std::vector<uint64_t>& a, uint32_t i, uint32_t size) {
  // The two subtrees below i must already be heaps. Slots 1 .. size hold pointers, so each
  // comparison goes through a[a[...]] and only the pointers are swapped.
  for (;;) {
    uint32_t child = 2 * i;
    if (child > size) return;
    if (child + 1 <= size && a[a[child + 1]] < a[a[child]]) ++child;
    if (a[a[i]] <= a[a[child]]) return;
    std::swap(a[i], a[child]);
    i = child;
  }
}

// Code lengths by the in-place method over 2n + 1 slots: frequencies in
// slots n + 1 .. 2n, a heap of pointers to them in slots 1 .. n; merging
// leaves each slot pointing at its parent and the root in slot 2.
std::vector<uint32_t> code_lengths_of(const std::vector<uint64_t>& freq) {
  const uint32_t n = static_cast<uint32_t>(freq.size());
  std::vector<uint32_t> lengths(n, 0);
  if (n == 0) return lengths;
  // With n = 1 the only leaf would be slot 2, which is also the root slot, and the walk below
  // would give it length 0.
  if (n == 1) {
    // One symbol still needs one bit to be written and read back.
    lengths[0] = 1;
    return lengths;
  }
  // Frequencies 5, 1, 2 show the method: they fill slots 4, 5, 6. The first merge joins slots 5
  // and 6 into slot 3 (sum 3), the second joins slots 3 and 4 into slot 2 (sum 8). Slot 4 is then
  // one step from the root and slots 5 and 6 are two, so the lengths are 1, 2, 2.
  std::vector<uint64_t> a(2 * static_cast<size_t>(n) + 1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    a[n + 1 + i] = freq[i];
    a[1 + i] = n + 1 + i;
  }
  // Working from the last parent back to the top means both subtrees are heaps before their parent
  // is sifted.
  for (uint32_t i = n / 2; i >= 1; --i) sift_down(a, i, n);
  // Each round takes the two smallest nodes x and y and shrinks the heap by one. Moving the last
  // pointer to the top frees slot s, which then holds the merged sum.
  for (uint32_t s = n; s >= 2; --s) {
    const uint64_t x = a[1];
    a[1] = a[s];
    sift_down(a, 1, s - 1);
    const uint64_t y = a[1];
    // The sum must be taken before a[x] and a[y] are overwritten, because those slots change here
    // from holding a weight to holding the parent's slot number.
    a[s] = a[x] + a[y];
    a[1] = s;
    a[x] = s;
    a[y] = s;
    sift_down(a, 1, s - 1);
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t len = 0;
    // All merging is done, so every slot except the root holds its parent, and the number of steps
    // up to slot 2 is the code length.
    uint64_t slot = n + 1 + i;
    while (slot != 2) {
      slot = a[slot];
      ++len;
    }
    lengths[i] = len;
  }
  return lengths;
}

}  // namespace

void print_heap(FILE* stream, const std::vector<uint64_t>& a, uint32_t n) {
  for (uint32_t i = 1; i <= n && i < a.size(); ++i) {
    const unsigned long long p = a[i];
    // A pointer outside the array prints as value 0 rather than being followed.
    const unsigned long long v = p < a.size() ? a[p] : 0;
    std::fprintf(stream, "%u:%llu=%llu\n", i, p, v);
  }
}

// All pointers are range-checked before any comparison, since the heap test reads a[a[i]] and
// would otherwise index outside the array.
int check_heap(const std::vector<uint64_t>& a, uint32_t n) {
  if (n >= a.size()) {
    P_THROWF(MV_ERROR, "check heap: n=%u i=%u outside\n", n, n);
    return 0;
  }
  for (uint32_t i = 1; i <= n; ++i)
    if (a[i] >= a.size()) {
      P_THROWF(MV_ERROR, "check heap: n=%u i=%u outside\n", n, i);
      return 0;
    }
  for (uint32_t i = 1; 2 * i <= n; ++i) {
    const unsigned long long root = a[a[i]], left = a[a[2 * i]];
    if (root > left) {
      P_THROWF(MV_ERROR, "check heap: n=%u i=%u root=%llu left=%llu\n", n, i, root, left);
      return 0;
    }
    // When n is even the last parent has a left child only.
    if (2 * i + 1 > n) continue;
    const unsigned long long right = a[a[2 * i + 1]];
    if (root > right) {
      P_THROWF(MV_ERROR, "check heap: n=%u i=%u root=%llu right=%llu\n", n, i, root, right);
      return 0;
    }
  }
  return 1;
}

namespace {

// first_codes from the length counts by the canonical rule.
void canonical_first_codes(int_coder* c) {
  // For lengths 1, 2, 2 the counts are one code of length 1 and two of length 2. first_codes[2] is
  // 0 and first_codes[1] is (0 + 2) / 2 = 1, which gives the codes 1, 00 and 01.
  const uint32_t m = c->max_length;
  c->first_codes.assign(m + 1, 0);
  if (m == 0) return;
  c->first_codes[m] = 0;
  for (uint32_t l = m - 1; l >= 1; --l)
    c->first_codes[l] = (c->first_codes[l + 1] + c->length_counts[l + 1]) / 2;
}

// Checks that the tables of a read coder describe a canonical code whose
// every code fits its length, so the decoder can trust them.
bool tables_consistent(const int_coder* c) {
  const uint32_t m = c->max_length;
  // This bound comes first because it keeps the shift by l below within 64 bits.
  if (m > INT_CODER_MAX_LENGTH) return false;
  // No symbols: no codes, so nothing of any length (the writer's form).
  if (c->nb_symbols == 0) return m == 0 && c->length_counts[0] == 0 && c->first_codes[0] == 0;
  if (m == 0) return false;
  if (c->length_counts[0] != 0 || c->first_codes[0] != 0 || c->first_codes[m] != 0) return false;
  uint64_t total = 0;
  for (uint32_t l = 1; l <= m; ++l) {
    if (l < m && c->first_codes[l] != (c->first_codes[l + 1] + c->length_counts[l + 1]) / 2)
      return false;
    // Codes of length l run from first_codes[l] up to first_codes[l] + length_counts[l] - 1, so
    // the end may equal 2^l but not pass it.
    if (c->first_codes[l] + c->length_counts[l] > (uint64_t{1} << l)) return false;
    total += c->length_counts[l];
  }
  return total == c->nb_symbols;
}

// Appends the symbol's code to the bits of out; `bit` counts the bits
// written so far.
struct bit_sink {
  std::vector<uint8_t> bytes;
  uint64_t bit = 0;
  void put(uint64_t code, uint32_t len) {
    // Writes the code from its highest bit down, filling each byte from bit 7. Code 1 of length 1
    // followed by code 01 of length 2 gives the bits 101, stored as the byte 0xA0.
    for (uint32_t k = len; k-- > 0;) {
      if (bit / 8 >= bytes.size()) bytes.push_back(0);
      if ((code >> k) & 1u)
        bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | (0x80u >> (bit % 8)));
      ++bit;
    }
  }
};

// Decodes one symbol with next_bit() giving 0, 1 or -1; returns the value
// through *value, or false at the end of the bits or on a bit string that is
// no code.
template <class NextBit>
bool decode_one(const int_coder* c, NextBit&& next_bit, uint32_t* value) {
  if (c->max_length == 0) return false;
  int b = next_bit();
  if (b < 0) return false;
  uint64_t v = static_cast<uint64_t>(b);
  uint32_t l = 1;
  // A v below first_codes[l] is the start of a longer code, so one more bit is appended. With
  // first codes 1 and 0 for lengths 1 and 2, the bit 1 is complete at once, while 0 needs a second
  // bit. The first code of the greatest length is 0, so the search ends there.
  while (v < c->first_codes[l]) {
    if (l >= c->max_length) return false;
    b = next_bit();
    if (b < 0) return false;
    v = 2 * v + static_cast<uint64_t>(b);
    ++l;
  }
  const uint64_t k = v - c->first_codes[l];
  // In a code with one symbol only 0 is assigned. A 1 bit gives k = 1 against a list of one entry
  // and is refused here.
  if (k >= c->symbols_by_length[l].size()) return false;
  *value = c->symbol_values[c->symbols_by_length[l][k]];
  return true;
}

}  // namespace

int_coder* new_int_coder(uint32_t capacity) {
  auto* c = new int_coder;
  // The capacity is only a hint, and the reservation is capped at 2^20 entries. The vector still
  // grows past that when more symbols come.
  c->symbol_values.reserve(std::min<uint32_t>(capacity, 1u << 20));
  return c;
}

void free_int_coder(int_coder* coder) { delete coder; }

int build_int_coder_values(const uint32_t* values, size_t n, int_coder* coder) {
  clear_coder(coder);
  // Value counts and symbol numbers are kept in 32 bits, so a longer input is refused before
  // anything is counted.
  if (n > UINT32_MAX) {
    P_THROWF(MV_ERROR, "Cannot build integer code\n");
    return 0;
  }
  std::vector<uint64_t> freq;
  for (size_t i = 0; i < n; ++i) {
    // Symbols are numbered in order of first appearance, and freq and symbol_values grow together.
    // The values 7, 3, 7 give symbol 0 for 7 with frequency 2 and symbol 1 for 3 with frequency 1.
    auto [it, added] =
        coder->symbol_index.try_emplace(values[i], static_cast<uint32_t>(freq.size()));
    if (added) {
      coder->symbol_values.push_back(values[i]);
      freq.push_back(1);
    } else {
      ++freq[it->second];
    }
  }
  coder->nb_values = static_cast<uint32_t>(n);
  coder->nb_symbols = static_cast<uint32_t>(freq.size());
  coder->code_lengths = code_lengths_of(freq);
  for (uint32_t len : coder->code_lengths) coder->max_length = std::max(coder->max_length, len);
  if (coder->max_length > INT_CODER_MAX_LENGTH) {
    clear_coder(coder);
    P_THROWF(MV_ERROR, "Cannot build integer code\n");
    return 0;
  }
  const uint32_t m = coder->max_length;
  coder->length_counts.assign(m + 1, 0);
  for (uint32_t len : coder->code_lengths) ++coder->length_counts[len];
  canonical_first_codes(coder);
  coder->symbols_by_length.assign(m + 1, {});
  coder->codes.assign(coder->nb_symbols, 0);
  // Handing out codes in symbol order while appending to the list of that length keeps one rule:
  // symbols_by_length[len][k] has code first_codes[len] + k. decode_one relies on it to get from a
  // code back to its symbol.
  std::vector<uint64_t> next(coder->first_codes);
  for (uint32_t s = 0; s < coder->nb_symbols; ++s) {
    const uint32_t len = coder->code_lengths[s];
    coder->codes[s] = next[len]++;
    coder->symbols_by_length[len].push_back(s);
  }
  return 1;
}

int build_int_coder(FILE* stream, int_coder* coder) {
  std::vector<uint32_t> values;
  stream_reader r = make_stream_reader(stream);
  uint32_t v = 0;
  while (sr_read_u32(&r, &v)) values.push_back(v);
  clearerr(stream);
  return build_int_coder_values(values.data(), values.size(), coder);
}

int write_int_coder(FILE* stream, const int_coder* coder) {
  write_u32(stream, coder->nb_values);
  write_u32(stream, coder->nb_symbols);
  if (!coder->symbol_values.empty())
    write_u32_array(stream, coder->symbol_values.data(), coder->symbol_values.size());
  const uint32_t m = coder->max_length;
  write_u32(stream, m);
  // Each node at a given depth of the code tree has at least one symbol below it, so first codes
  // of a built coder do not exceed the symbol count and fit in 32 bits. A newly created coder has
  // empty per-length tables, so the branch without symbols writes the two zeros itself.
  if (coder->nb_symbols > 0) {
    for (uint32_t l = 0; l <= m; ++l)
      write_u32(stream, static_cast<uint32_t>(coder->first_codes[l]));
    for (uint32_t l = 0; l <= m; ++l) write_u32(stream, coder->length_counts[l]);
    for (uint32_t l = 0; l <= m; ++l)
      if (!coder->symbols_by_length[l].empty())
        write_u32_array(stream, coder->symbols_by_length[l].data(),
                        coder->symbols_by_length[l].size());
  } else {
    write_u32(stream, 0);
    write_u32(stream, 0);
  }
  // The single writes are not checked one by one; the stream's error state keeps an earlier
  // failure until this test.
  return fflush(stream) == 0 && !ferror(stream);
}

int read_int_coder(FILE* stream, int_coder* coder) {
  clear_coder(coder);
  stream_reader r = make_stream_reader(stream);
  uint32_t nb_values = 0, n = 0, m = 0;
  // The symbol count is held against the input before the vector is sized by it.
  bool ok = sr_read_u32(&r, &nb_values) && sr_read_u32(&r, &n) && sr_check_count(&r, n, 4);
  if (ok) {
    coder->symbol_values.resize(n);
    ok = sr_read_u32_array(&r, coder->symbol_values.data(), n) && sr_read_u32(&r, &m) &&
         m <= INT_CODER_MAX_LENGTH;
  }
  if (ok) {
    coder->first_codes.assign(m + 1, 0);
    coder->length_counts.assign(m + 1, 0);
    for (uint32_t l = 0; ok && l <= m; ++l) {
      uint32_t w = 0;
      ok = sr_read_u32(&r, &w);
      coder->first_codes[l] = w;
    }
    for (uint32_t l = 0; ok && l <= m; ++l) ok = sr_read_u32(&r, &coder->length_counts[l]);
  }
  // tables_consistent reads these fields, so they are set before it runs. If anything failed,
  // clear_coder resets them below.
  coder->nb_values = nb_values;
  coder->nb_symbols = n;
  coder->max_length = m;
  ok = ok && tables_consistent(coder);
  if (ok) {
    coder->symbols_by_length.assign(m + 1, {});
    for (uint32_t l = 0; ok && l <= m; ++l) {
      const uint32_t cnt = coder->length_counts[l];
      if (cnt == 0) continue;
      // The counts add up to the symbols (tables_consistent); each is still
      // held against the bytes before its list is sized.
      ok = sr_check_count(&r, cnt, 4);
      if (!ok) break;
      coder->symbols_by_length[l].resize(cnt);
      ok = sr_read_u32_array(&r, coder->symbols_by_length[l].data(), cnt);
      // decode_one uses these entries as indexes into symbol_values, so each must be below the
      // symbol count.
      for (uint32_t k = 0; ok && k < cnt; ++k) ok = coder->symbols_by_length[l][k] < n;
    }
  }
  if (!ok) {
    clear_coder(coder);
    P_THROWF(MV_ERROR, "%s", kBadCodeFile);
    return 0;
  }
  return 1;
}

uint64_t encode_block_int_coder(d_string* out, const uint32_t* values, size_t n,
                                const int_coder* coder) {
  // Bits are collected here first, so out is not changed when a value has no code. Success returns
  // at least 1, even for n = 0, which keeps 0 free to mean refusal.
  bit_sink sink;
  sink.bytes.push_back(0);
  for (size_t i = 0; i < n; ++i) {
    auto it = coder->symbol_index.find(values[i]);
    if (it == coder->symbol_index.end()) {
      P_THROWF(MV_ERROR, "Value %u has no code\n", values[i]);
      return 0;
    }
    sink.put(coder->codes[it->second], coder->code_lengths[it->second]);
  }
  // The byte being filled (a fresh zero byte when the codes ended on a
  // boundary) is part of the result.
  const uint64_t len = sink.bit / 8 + 1;
  sink.bytes.resize(len, 0);
  if (!resize_d_string(out, len + 1)) return 0;
  memcpy(get_d_string(out), sink.bytes.data(), len);
  set_length_d_string(out, len);
  return len;
}

uint32_t decode_block_int_coder(d_int* out, const uint8_t* bytes, uint64_t n_bytes, uint32_t count,
                                const int_coder* coder) {
  uint64_t bit = 0;
  const uint64_t total_bits = n_bytes * 8;
  // The bit position lives outside the lambda, so each decode_one call goes on where the last one
  // stopped.
  auto next_bit = [&]() -> int {
    if (bit >= total_bits) return -1;
    const int b = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return b;
  };
  uint32_t produced = 0;
  uint32_t value = 0;
  while (produced < count && decode_one(coder, next_bit, &value)) {
    // The cast keeps the 32 bits of the value; decompress_blocks views the same storage as
    // unsigned again.
    if (!set_d_int(out, produced, static_cast<int32_t>(value))) break;
    ++produced;
  }
  return produced;
}

int read_bit(bit_reader* reader) {
  if (reader->bits_left == 0) {
    stream_reader r = make_stream_reader(reader->stream);
    if (!sr_read_u32(&r, &reader->word)) return -1;
    reader->bits_left = 32;
  }
  // Decreasing first makes the first bit of a new word bit 31 and the last one bit 0.
  --reader->bits_left;
  return static_cast<int>((reader->word >> reader->bits_left) & 1u);
}

namespace {

// The word encoder: a partial last word with its bits at the top, or, low,
// where they were shifted in.
int64_t encode_words(FILE* out_stream, FILE* in_stream, const int_coder* coder, bool low) {
  stream_reader r = make_stream_reader(in_stream);
  uint32_t v = 0;
  uint32_t word = 0;
  int used = 0;
  int64_t count = 0;
  // Codes may cross word boundaries: a full word is written in the middle of a code and the rest
  // starts the next word.
  while (sr_read_u32(&r, &v)) {
    auto it = coder->symbol_index.find(v);
    if (it == coder->symbol_index.end()) {
      P_THROWF(MV_ERROR, "Value %u has no code\n", v);
      return -1;
    }
    const uint64_t code = coder->codes[it->second];
    for (uint32_t k = coder->code_lengths[it->second]; k-- > 0;) {
      word = (word << 1) | static_cast<uint32_t>((code >> k) & 1u);
      if (++used == 32) {
        write_u32(out_stream, word);
        word = 0;
        used = 0;
      }
    }
    ++count;
  }
  // used is 1 to 31 here, so the shift is valid. The leftover bits 101 are written as 0xA0000000,
  // or as 5 when low is set.
  if (used > 0) write_u32(out_stream, low ? word : word << (32 - used));
  if (fflush(out_stream) != 0 || ferror(out_stream)) {
    P_THROWF(MV_ERROR, "Cannot write coded stream\n");
    return -1;
  }
  return count;
}

}  // namespace

int64_t encode_stream_int_coder(FILE* out_stream, FILE* in_stream, const int_coder* coder) {
  return encode_words(out_stream, in_stream, coder, false);
}

int64_t encode_stream_int_coder_low(FILE* out_stream, FILE* in_stream, const int_coder* coder) {
  return encode_words(out_stream, in_stream, coder, true);
}

int64_t decode_stream_int_coder_all(FILE* out_stream, FILE* in_stream, const int_coder* coder) {
  // Padding in the last word can be decoded as values too. With a one-symbol code, three encoded
  // values fill one word with zeros, and 32 values come back.
  return decode_stream_int_coder(out_stream, in_stream, UINT32_MAX, coder);
}

uint64_t encode_block_int_coder_exact(d_string* out, const uint32_t* values, size_t n,
                                      const int_coder* coder) {
  const uint64_t bytes = encode_block_int_coder(out, values, n, coder);
  // Twelve bits of code occupy two bytes and give 1 here. out keeps its full length of 2.
  return bytes > 0 ? bytes - 1 : 0;
}

int64_t decode_stream_int_coder(FILE* out_stream, FILE* in_stream, uint32_t count,
                                const int_coder* coder) {
  bit_reader reader;
  reader.stream = in_stream;
  int64_t produced = 0;
  uint32_t value = 0;
  // The count is tested first, so no further word is read once the last value is out. Whole words
  // are consumed, and bits left in the last one are dropped with the local reader.
  while (produced < count && decode_one(
                                 coder, [&] { return read_bit(&reader); }, &value)) {
    write_u32(out_stream, value);
    ++produced;
  }
  if (fflush(out_stream) != 0 || ferror(out_stream)) return -1;
  return produced;
}

namespace {

bool read_all_values(FILE* in, std::vector<uint32_t>* values) {
  stream_reader r = make_stream_reader(in);
  uint32_t v = 0;
  while (sr_read_u32(&r, &v)) values->push_back(v);
  clearerr(in);
  return true;
}

// Raises the message and gives 0, so the file tools can report and return in one statement.
int tool_failure(const char* what) {
  P_THROWF(MV_ERROR, "%s", what);
  return 0;
}

}  // namespace

int compress_blocks(FILE* out, FILE* in) {
  std::vector<uint32_t> values;
  read_all_values(in, &values);
  int_coder_own coder(new_int_coder(1000));
  if (!build_int_coder_values(values.data(), values.size(), coder.get())) return 0;
  if (!write_int_coder(out, coder.get())) return tool_failure("Cannot write coded blocks\n");
  d_string_own buf(new_d_string(1024));
  // One code built over the whole input serves every block, and each block starts on a new byte.
  // For 250000 values the blocks hold 100000, 100000 and 50000; an empty input writes the code
  // alone.
  for (size_t at = 0; at < values.size(); at += INT_CODER_BLOCK_VALUES) {
    const size_t n = std::min<size_t>(INT_CODER_BLOCK_VALUES, values.size() - at);
    const uint64_t len = encode_block_int_coder(buf.get(), values.data() + at, n, coder.get());
    write_u32(out, static_cast<uint32_t>(n));
    write_u32(out, static_cast<uint32_t>(len));
    fwrite_big(get_d_string(buf.get()), 1, len, out);
  }
  if (fflush(out) != 0 || ferror(out)) return tool_failure("Cannot write coded blocks\n");
  return 1;
}

int decompress_blocks(FILE* out, FILE* in) {
  int_coder_own coder(new_int_coder(1000));
  if (!read_int_coder(in, coder.get())) return 0;
  d_int_own vals(new_d_int(INT_CODER_BLOCK_VALUES));
  std::vector<uint8_t> bytes;
  for (;;) {
    stream_reader r = make_stream_reader(in);
    uint32_t n = 0, len = 0;
    // No number of blocks is stored, so failing to read a next value count is the normal end of
    // the loop.
    if (!sr_read_u32(&r, &n)) break;
    if (!sr_read_u32(&r, &len) || n > INT_CODER_BLOCK_VALUES || !sr_check_count(&r, len, 1))
      return tool_failure(kBadCodeFile);
    bytes.resize(len);
    if (!sr_read_bytes(&r, bytes.data(), len)) return tool_failure(kBadCodeFile);
    // Fewer than n values means the bytes ran out or held a bit string that is no code, so the
    // block is refused before any of it is written.
    if (decode_block_int_coder(vals.get(), bytes.data(), len, n, coder.get()) != n)
      return tool_failure(kBadCodeFile);
    write_u32_array(out, reinterpret_cast<const uint32_t*>(data_d_int(vals.get())), n);
  }
  if (fflush(out) != 0 || ferror(out)) return tool_failure("Cannot write decoded values\n");
  return 1;
}

int compress_stream(FILE* out, FILE* in) {
  // The input is read twice, once to count values and once to encode them, so its start is kept
  // and the stream must be seekable. The code is already in out when the seek back is tried.
  const long start = ftell(in);
  int_coder_own coder(new_int_coder(1000));
  if (!build_int_coder(in, coder.get())) return 0;
  if (!write_int_coder(out, coder.get())) return tool_failure("Cannot write coded stream\n");
  if (start < 0 || fseek(in, start, SEEK_SET) != 0) return tool_failure("Cannot reread values\n");
  return encode_stream_int_coder(out, in, coder.get()) >= 0;
}

int decompress_stream(FILE* out, FILE* in) {
  host_printf("preparing data...\n");
  int_coder_own coder(new_int_coder(1000));
  if (!read_int_coder(in, coder.get())) return 0;
  host_printf("decompressing data...\n");
  const int64_t n = decode_stream_int_coder(out, in, coder->nb_values, coder.get());
  // read_int_coder does not check nb_values against the tables, so a count that the word stream
  // cannot satisfy shows up here.
  if (n != coder->nb_values) return tool_failure(kBadCodeFile);
  return 1;
}
