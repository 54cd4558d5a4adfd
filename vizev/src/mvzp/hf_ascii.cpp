// HF_ASCII: building canonical Huffman codes from byte counts, coding,
// bodies, images and the file coder.
#include "mvzp/hf_ascii.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

using hf_own = std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>>;

// An empty record with the arrays for n symbols and maximum length L
// (code words and lengths only when with_codes). Null when memory ran out.
HF_ASCII* alloc_code(uint32_t n, uint32_t L, bool with_codes) {
  HF_ASCII* c = static_cast<HF_ASCII*>(mem_calloc(sizeof(HF_ASCII)));
  if (c == nullptr) return nullptr;
  // From here on the owner frees the record on every early return. That works on a half-built
  // record because max_length is set before symbols exists, and free_hf_ascii reads both to find
  // the shared buffer.
  hf_own own(c);
  c->n = n;
  c->max_length = L;
  c->index_of_byte = static_cast<uint32_t*>(mem_alloc(256 * sizeof(uint32_t)));
  c->byte_of_index = static_cast<uint8_t*>(mem_calloc(n ? n : 1));
  c->first_code = static_cast<uint32_t*>(mem_calloc((L + 1) * sizeof(uint32_t)));
  c->count_of_length = static_cast<uint32_t*>(mem_calloc((L + 1) * sizeof(uint32_t)));
  c->symbols = static_cast<uint8_t**>(mem_calloc((L + 1) * sizeof(uint8_t*)));
  if (!c->index_of_byte || !c->byte_of_index || !c->first_code || !c->count_of_length ||
      !c->symbols)
    return nullptr;
  // One buffer of n bytes holds the symbol indexes of all lengths. symbols[1] owns it and the
  // higher entries only point into it, so symbols[1] is the one row that is ever freed.
  uint8_t* buf = static_cast<uint8_t*>(mem_calloc(n ? n : 1));
  if (buf == nullptr) return nullptr;
  if (L >= 1)
    c->symbols[1] = buf;
  else
    mem_free(buf);
  // MV_NONE marks a byte that has no code; the coding functions and valid_code test for it.
  for (int i = 0; i < 256; ++i) c->index_of_byte[i] = MV_NONE;
  if (with_codes) {
    c->codeword = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
    c->codelength = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
    if (!c->codeword || !c->codelength) return nullptr;
  }
  return own.release();
}

// Points symbols[2..L] into the shared buffer after symbols[1], length after
// length, from the counts per length.
void lay_out_symbols(HF_ASCII* c) {
  // The counts must be final before this runs. With counts 1, 1, 2 for lengths 1 to 3, symbols[2]
  // is symbols[1] + 1 and symbols[3] is symbols[1] + 2.
  for (uint32_t l = 2; l <= c->max_length; ++l)
    c->symbols[l] = c->symbols[l - 1] + c->count_of_length[l - 1];
}

// First codes from the counts per length.
void compute_first_codes(HF_ASCII* c) {
  // The longest codes start at 0, and each shorter length starts just above the prefixes used by
  // the longer ones. Counts 1, 1, 2 for lengths 1 to 3 give first_code[3] = 0, first_code[2] = (0
  // + 2) / 2 = 1 and first_code[1] = (1 + 1) / 2 = 1. A prefix below first_code[l] therefore
  // belongs to a longer code, which is the test the decoders use. Needs L >= 1, as L - 1 would
  // wrap.
  const uint32_t L = c->max_length;
  c->first_code[0] = MV_NONE;
  c->first_code[L] = 0;
  for (uint32_t l = L - 1; l >= 1; --l)
    c->first_code[l] = (c->first_code[l + 1] + c->count_of_length[l + 1]) / 2;
}

// Sifts the reference at heap position k (1-based) down among h references.
// Slots 0..h-1 hold references into H; the value of reference x is H[x].
inline void sift_down(uint64_t* H, uint64_t k, uint64_t h) {
  while (2 * k <= h) {
    uint64_t c = 2 * k;
    // Picks the child with the smaller value, so the heap keeps its minimum on top. Position k
    // lives in slot k - 1, hence the offsets.
    if (c < h && H[H[c - 1]] > H[H[c]]) ++c;
    if (H[H[k - 1]] > H[H[c - 1]]) {
      std::swap(H[k - 1], H[c - 1]);
      k = c;
    } else {
      break;
    }
  }
}

// Code lengths of n symbols with counts w (in-place heap method). Lengths go
// to len[0..n-1]. REQUIRES: n >= 2.
void huffman_lengths(const uint64_t* w, uint32_t n, uint32_t* len) {
  // The upper half holds the counts of the leaves and the lower half the heap of references to
  // them. As the heap shrinks, its freed slots become the inner nodes of the tree, so no second
  // array is needed.
  std::vector<uint64_t> H(2 * uint64_t{n});
  for (uint32_t i = 0; i < n; ++i) {
    H[n + i] = w[i];
    H[i] = n + i;
  }
  for (uint64_t k = n / 2; k >= 1; --k) sift_down(H.data(), k, n);
  uint64_t h = n;
  while (h > 1) {
    // Each round joins the two smallest nodes. Moving the last reference to the top frees slot h -
    // 1, which then stores the sum of the pair.
    const uint64_t m1 = H[0];
    H[0] = H[h - 1];
    const uint64_t free_slot = h - 1;
    --h;
    sift_down(H.data(), 1, h);
    const uint64_t m2 = H[0];
    // The sum must be taken before the two links below, because these overwrite the values of m1
    // and m2 with the index of their parent.
    H[free_slot] = H[m1] + H[m2];
    H[0] = free_slot;
    H[m1] = free_slot;
    H[m2] = free_slot;
    sift_down(H.data(), 1, h);
  }
  // The last merge always frees slot 1, so the root is node 1 and the walk up the parent links
  // stops there. For counts 5, 2, 1, 1 a leaf of count 1 climbs through nodes 3, 2 and 1, which
  // gives length 3; the four lengths are 1, 2, 3, 3.
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t j = H[n + i];
    uint32_t l = 1;
    while (j != 1) {
      j = H[j];
      ++l;
    }
    len[i] = l;
  }
}

// Brings every length to at most HF_ASCII_MAX_LENGTH keeping the code
// complete: pairs of deepest leaves move up under a shallower leaf, then the
// new lengths go to the symbols in order of their original lengths.
void limit_lengths(uint32_t n, uint32_t* len) {
  uint32_t L = 0;
  for (uint32_t i = 0; i < n; ++i) L = std::max(L, len[i]);
  if (L <= HF_ASCII_MAX_LENGTH) return;
  std::vector<uint32_t> count(L + 1, 0);
  for (uint32_t i = 0; i < n; ++i) ++count[len[i]];
  // Works from the deepest level up. Additions land on level i - 1 or above, so a level that has
  // been emptied stays empty.
  for (uint32_t i = L; i > HF_ASCII_MAX_LENGTH; --i) {
    while (count[i] > 0) {
      uint32_t j = i - 2;
      while (j > 1 && count[j] == 0) --j;
      if (count[j] == 0) return;  // not a complete code; cannot happen
      // Of two sibling leaves at depth i, one takes the place of their parent at i - 1. The other
      // joins a leaf from depth j, and both hang one level lower at j + 1. The number of leaves is
      // unchanged (-2 + 1 + 2 - 1 = 0), and so is the code space they fill.
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  // Sorting by the old lengths lets symbols with short codes keep the short ones. The stable sort
  // leaves symbols of equal length in index order, so the result is deterministic.
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return len[a] < len[b]; });
  uint32_t l = 1, k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // k counts the symbols already given length l. The loop also steps over lengths with a count
    // of 0, where k is 0 at once.
    while (k == count[l]) {
      ++l;
      k = 0;
    }
    len[order[i]] = l;
    ++k;
  }
}

// 1 when the code's tables describe a complete canonical code whose
// symbols and bytes are consistent (every decode stays in range).
int valid_code(const HF_ASCII* c) {
  // The sizes are checked first because every later loop indexes by n and L. The caller must
  // already have made sure that the arrays hold that many entries.
  const uint32_t n = c->n, L = c->max_length;
  if (n < 2 || n > 256 || L < 1 || L > HF_ASCII_MAX_LENGTH) return 0;
  if (c->count_of_length[0] != 0 || c->first_code[L] != 0) return 0;
  // Summed in 64 bits so that large counts cannot wrap round to n. With the total equal to n, the
  // loop over the symbol rows below reads n entries in all.
  uint64_t total = 0;
  for (uint32_t l = 1; l <= L; ++l) total += c->count_of_length[l];
  if (total != n) return 0;
  for (uint32_t l = L; l >= 2; --l) {
    // The codes of length l must pair up exactly into the prefixes that length l - 1 leaves free,
    // so their end is even and its half is the next first code. For counts 1, 1, 2: 0 + 2 = 2
    // gives 1 at length 2, then 1 + 1 = 2 gives 1 at length 1.
    const uint64_t s = uint64_t{c->first_code[l]} + c->count_of_length[l];
    if ((s & 1) != 0 || c->first_code[l - 1] != s / 2) return 0;
  }
  // At length 1 there are just two code words, so the end must be 2. Anything less would leave bit
  // patterns that decode to no symbol.
  if (uint64_t{c->first_code[1]} + c->count_of_length[1] != 2) return 0;
  // As the rows hold n entries in total, finding no index twice and none out of range proves that
  // each symbol has exactly one code.
  bool seen[256] = {false};
  for (uint32_t l = 1; l <= L; ++l) {
    for (uint32_t k = 0; k < c->count_of_length[l]; ++k) {
      const uint32_t i = c->symbols[l][k];
      if (i >= n || seen[i]) return 0;
      seen[i] = true;
      // Only codelength is tested for null, so codeword and codelength must be present together or
      // absent together.
      if (c->codelength && (c->codelength[i] != l || c->codeword[i] != c->first_code[l] + k))
        return 0;
    }
  }
  // byte_of_index and index_of_byte must be inverse to each other, and a byte outside the code
  // must map to MV_NONE. Otherwise encoding could index past the n code words.
  bool byte_seen[256] = {false};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = c->byte_of_index[i];
    if (byte_seen[b] || c->index_of_byte[b] != i) return 0;
    byte_seen[b] = true;
  }
  for (uint32_t b = 0; b < 256; ++b)
    if (!byte_seen[b] && c->index_of_byte[b] != MV_NONE) return 0;
  return 1;
}

// ---- body parsing over either reader ----

struct mem_src {
  byte_reader r;
  bool u32(uint32_t* v) { return br_read_u32(&r, v); }
  bool bytes(void* d, size_t n) { return br_read_bytes(&r, d, n); }
  bool u32s(uint32_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!br_read_u32(&r, d + i)) return false;
    return true;
  }
};

// Offers the same member names as mem_src, so that parse_body can be instantiated over either.
struct stream_src {
  stream_reader r;
  bool u32(uint32_t* v) { return sr_read_u32(&r, v); }
  bool bytes(void* d, size_t n) { return sr_read_bytes(&r, d, n); }
  bool u32s(uint32_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!sr_read_u32(&r, d + i)) return false;
    return true;
  }
};

// Returns null after raising, so that a reader can report and leave in one statement.
HF_ASCII* refuse_body() {
  P_THROWF(MV_ERROR, "Invalid Huffman code body.\n");
  return nullptr;
}

// Reads the fields in the order emit_body writes them; the two must change together. Every size is
// checked before it is used as an array length, and the finished record is handed out only after
// valid_code accepts it.
template <class Src>
HF_ASCII* parse_body(Src& s) {
  uint32_t magic = 0, version = 0, n = 0, L = 0;
  if (!s.u32(&magic)) return refuse_body();
  if (magic != HF_ASCII_MAGIC) {
    P_THROWF(MV_ERROR, "The input file is of incorrect type.");
    return nullptr;
  }
  if (!s.u32(&version) || !s.u32(&n) || n < 2 || n > 256) return refuse_body();
  // These two arrays come before L in the body, but the record cannot be allocated until L is
  // known, so they wait on the stack. The check n <= 256 above keeps the byte array within its
  // buffer.
  uint32_t index[256];
  uint8_t bytes[256];
  if (!s.u32s(index, 256) || !s.bytes(bytes, n) || !s.u32(&L)) return refuse_body();
  if (L < 1 || L > HF_ASCII_MAX_LENGTH) return refuse_body();
  // Only version 1 carries the code word and length arrays. A record read without them can decode,
  // but encode_bv_hf_ascii refuses it.
  const bool v1 = version == HF_ASCII_VERSION_1;
  hf_own c(alloc_code(n, L, v1));
  if (!c) return nullptr;
  std::memcpy(c->index_of_byte, index, sizeof index);
  std::memcpy(c->byte_of_index, bytes, n);
  if (!s.u32s(c->first_code, L + 1) || !s.u32s(c->count_of_length, L + 1)) return refuse_body();
  // Must come before lay_out_symbols: with a total of n, each row pointer stays inside the n-byte
  // buffer or just at its end.
  uint64_t total = 0;
  for (uint32_t l = 0; l <= L; ++l) total += c->count_of_length[l];
  if (total != n) return refuse_body();
  lay_out_symbols(c.get());
  // The rows lie next to each other in the buffer, so one read of n bytes fills all of them,
  // although emit_body writes them row by row.
  if (!s.bytes(c->symbols[1], n)) return refuse_body();
  if (v1 && (!s.u32s(c->codeword, n) || !s.u32s(c->codelength, n))) return refuse_body();
  if (!valid_code(c.get())) return refuse_body();
  return c.release();
}

// With v1 set, the code must have its codeword and codelength arrays; they are read here without a
// test. Slot 0 of first_code and count_of_length is written too, while the symbol rows start at
// length 1.
template <class Sink>
void emit_body(Sink& out, const HF_ASCII* c, bool v1) {
  const uint32_t n = c->n, L = c->max_length;
  out.u32(HF_ASCII_MAGIC);
  out.u32(v1 ? HF_ASCII_VERSION_1 : HF_ASCII_VERSION_2);
  out.u32(n);
  for (int b = 0; b < 256; ++b) out.u32(c->index_of_byte[b]);
  out.bytes(c->byte_of_index, n);
  out.u32(L);
  for (uint32_t l = 0; l <= L; ++l) out.u32(c->first_code[l]);
  for (uint32_t l = 0; l <= L; ++l) out.u32(c->count_of_length[l]);
  for (uint32_t l = 1; l <= L; ++l) out.bytes(c->symbols[l], c->count_of_length[l]);
  if (v1) {
    for (uint32_t i = 0; i < n; ++i) out.u32(c->codeword[i]);
    for (uint32_t i = 0; i < n; ++i) out.u32(c->codelength[i]);
  }
}

// Write errors are not returned here; the writers look at ferror once the whole body is out.
struct file_sink {
  FILE* f;
  void u32(uint32_t v) { write_u32(f, v); }
  void bytes(const void* p, size_t n) {
    if (n) std::fwrite(p, 1, n, f);
  }
};

// Advances its own copy of the pointer and knows no end, so the caller must provide
// buffer_size_hf_ascii_v1 bytes.
struct mem_sink {
  uint8_t* p;
  void u32(uint32_t v) { put_u32(&p, v); }
  void bytes(const void* d, size_t n) {
    if (n) std::memcpy(p, d, n);
    p += n;
  }
};

// Decodes one code word from a bit source given as a 64-bit window whose
// first bit is the code word's first bit.
inline uint32_t decode_window(const HF_ASCII* c, uint64_t w, uint32_t* length) {
  // Lengthens the prefix until it is no longer below the first code of its length; first_code[L]
  // is 0, so the loop ends at L at the latest. With first codes 1, 1, 0 the bits 001 give 0 < 1, 0
  // < 1, then 1 >= 0: length 3, entry 1 of that row.
  uint32_t l = 1;
  uint32_t v = static_cast<uint32_t>(w >> 63);
  while (v < c->first_code[l]) {
    ++l;
    v = static_cast<uint32_t>(w >> (64 - l));
  }
  if (length) *length = l;
  return c->byte_of_index[c->symbols[l][v - c->first_code[l]]];
}

void raise_invalid_char(uint32_t byte) {
  P_THROWF(MV_ERROR, "Invalid character specified (%oo / %ud / %Xh)\n", byte, byte, byte);
}

}  // namespace

int verify_hf_ascii(const HF_ASCII* code) { return code != nullptr && valid_code(code); }

namespace {

// Each row is padded to 8 bytes separately, as lay_out_image places them. Rows of 1, 1 and 2
// symbols take 24 bytes in an image against 4 in the buffer of a built record.
uint64_t symbols_image_size(const HF_ASCII* c) {
  uint64_t s = 0;
  for (uint32_t l = 1; l <= c->max_length; ++l)
    if (c->symbols[l] && c->count_of_length[l]) s += align8(c->count_of_length[l]);
  return s;
}

}  // namespace

// ---- building and release ----

HF_ASCII* build_hf_ascii(const uint32_t* counts) {
  // Symbols are numbered in increasing byte order. The counts are widened to 64 bits because
  // huffman_lengths adds up to 256 of them.
  uint64_t w[256];
  uint8_t byte_of[256];
  uint32_t n = 0;
  for (uint32_t b = 0; b < 256; ++b)
    if (counts[b] != 0) {
      w[n] = counts[b];
      byte_of[n++] = static_cast<uint8_t>(b);
    }
  // A tree needs two leaves, and valid_code refuses n < 2. Empty input gets bytes 0 and 1 with
  // count 0, so each has a 1-bit code.
  if (n == 0) {
    w[0] = w[1] = 0;
    byte_of[0] = 0;
    byte_of[1] = 1;
    n = 2;
  } else if (n == 1) {
    w[1] = 0;
    // The filler must differ from the byte that occurs: it is 0, or 1 when that byte is 0 itself.
    byte_of[1] = byte_of[0] == 0 ? 1 : 0;
    n = 2;
  }
  uint32_t len[256];
  huffman_lengths(w, n, len);
  limit_lengths(n, len);
  uint32_t L = 0;
  for (uint32_t i = 0; i < n; ++i) L = std::max(L, len[i]);
  HF_ASCII* c = alloc_code(n, L, true);
  if (c == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    c->byte_of_index[i] = byte_of[i];
    c->index_of_byte[byte_of[i]] = i;
    ++c->count_of_length[len[i]];
  }
  // Both calls need the finished counts per length, and the rows must be laid out before the loop
  // below fills them.
  lay_out_symbols(c);
  compute_first_codes(c);
  // Symbols of one length get consecutive codes in index order, and a symbol's place in its row is
  // its code minus the first code. Lengths 1, 2, 3, 3 give the codes 1, 01, 000 and 001.
  uint32_t next[HF_ASCII_MAX_LENGTH + 1];
  for (uint32_t l = 1; l <= L; ++l) next[l] = c->first_code[l];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t l = len[i];
    const uint32_t code = next[l]++;
    c->codeword[i] = code;
    c->codelength[i] = l;
    c->symbols[l][code - c->first_code[l]] = static_cast<uint8_t>(i);
  }
  return c;
}

// Frees the arrays as alloc_code made them. A record from offset_pointers_hf_ascii points into its
// image and goes to free_hf_ascii_wrapper instead.
void free_hf_ascii(HF_ASCII* c) {
  if (c == nullptr) return;
  mem_free(c->index_of_byte);
  mem_free(c->byte_of_index);
  mem_free(c->first_code);
  mem_free(c->count_of_length);
  if (c->symbols) {
    if (c->max_length >= 1) mem_free(c->symbols[1]);
    mem_free(c->symbols);
  }
  mem_free(c->codeword);
  mem_free(c->codelength);
  mem_free(c);
}

HF_ASCII* copy_hf_ascii(const HF_ASCII* code) {
  // The copy gets no code words or lengths even if the source has them. It can decode, but
  // encoding with it is refused and length_of_byte_hf_ascii returns 0 for it.
  HF_ASCII* c = alloc_code(code->n, code->max_length, false);
  if (c == nullptr) return nullptr;
  std::memcpy(c->index_of_byte, code->index_of_byte, 256 * sizeof(uint32_t));
  std::memcpy(c->byte_of_index, code->byte_of_index, code->n);
  std::memcpy(c->first_code, code->first_code, (code->max_length + 1) * sizeof(uint32_t));
  std::memcpy(c->count_of_length, code->count_of_length, (code->max_length + 1) * sizeof(uint32_t));
  lay_out_symbols(c);
  // Copied row by row because the rows of a record made from an image are padded apart, not
  // adjacent as in the copy.
  for (uint32_t l = 1; l <= c->max_length; ++l)
    if (c->count_of_length[l]) std::memcpy(c->symbols[l], code->symbols[l], c->count_of_length[l]);
  return c;
}

HF_ASCII* hf_ascii_of_file(const char* path, uint64_t* total) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open the file %s.", path);
    return nullptr;
  }
  uint32_t counts[256] = {0};
  // Kept in 64 bits so that f_encode_hf_ascii can notice a file whose length does not fit the
  // 32-bit count it stores.
  uint64_t t = 0;
  uint8_t buf[65536];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < k; ++i) ++counts[buf[i]];
    t += k;
  }
  fclose_file(f);
  if (total) *total = t;
  return build_hf_ascii(counts);
}

// ---- coding ----

uint32_t encode_bv_hf_ascii(bit_vector* v, uint32_t pos, uint32_t byte, const HF_ASCII* code) {
  const uint32_t i = byte < 256 ? code->index_of_byte[byte] : MV_NONE;
  if (i == MV_NONE || code->codeword == nullptr) {
    raise_invalid_char(byte);
    // No code word has length 0, so a result of 0 tells the caller that nothing was written.
    return 0;
  }
  const uint32_t l = code->codelength[i];
  write_bits_bit_vector(v, pos, l, code->codeword[i]);
  return l;
}

uint32_t decode_symbol_hf_ascii(const HF_ASCII* code, const bit_vector* v, uint32_t pos,
                                uint32_t* length) {
  // Code words are held in 32 bits, so a single 64-bit window covers any of them.
  return decode_window(code, peek64_bit_vector(v, pos), length);
}

uint32_t length_of_byte_hf_ascii(uint32_t byte, const HF_ASCII* code) {
  const uint32_t i = byte < 256 ? code->index_of_byte[byte] : MV_NONE;
  // Unlike encoding, this raises nothing: a byte without a code costs 0. The cost functions below
  // therefore leave such bytes out of their sums.
  if (i == MV_NONE || code->codelength == nullptr) return 0;
  return code->codelength[i];
}

uint32_t code_of_byte_hf_ascii(uint32_t* length, uint32_t byte, const HF_ASCII* code) {
  const uint32_t i = byte < 256 ? code->index_of_byte[byte] : MV_NONE;
  if (i == MV_NONE || code->codeword == nullptr) {
    // The length tells failure from success, since 0 is also a valid code word.
    if (length) *length = 0;
    return 0;
  }
  if (length) *length = code->codelength[i];
  return code->codeword[i];
}

uint64_t cost_of_counts_hf_ascii(const uint32_t* counts, const HF_ASCII* code) {
  uint64_t s = 0;
  for (uint32_t b = 0; b < 256; ++b)
    if (counts[b]) s += uint64_t{counts[b]} * length_of_byte_hf_ascii(b, code);
  return s;
}

uint64_t cost_of_bytes_hf_ascii(size_t n, const uint8_t* bytes, const HF_ASCII* code) {
  // Starts from the size of the code itself, which cost_of_counts_hf_ascii leaves out.
  uint64_t s = size_in_bits_hf_ascii(code);
  for (size_t i = 0; i < n; ++i) s += length_of_byte_hf_ascii(bytes[i], code);
  return s;
}

// ---- sizes ----

uint64_t size_in_bits_hf_ascii(const HF_ASCII* c) {
  // Equal to 8 times size_hf_ascii, as 1096 + 16 (L + 1) = 1112 + 16 L. For n = 4 and L = 3 both
  // come to 1168 bytes, 9344 bits. Whether the code word arrays are present makes no difference.
  return 8 * (1112 + 2 * uint64_t{c->n} + 16 * uint64_t{c->max_length});
}

uint64_t size_hf_ascii(const HF_ASCII* c) {
  return 1096 + 2 * uint64_t{c->n} + 16 * (uint64_t{c->max_length} + 1);
}

uint64_t image_size_hf_ascii(const HF_ASCII* c) {
  // Must count exactly what lay_out_image places, with the same conditions and padding, because
  // the image buffers are allocated from this size.
  const uint64_t n = c->n, L1 = uint64_t{c->max_length} + 1;
  uint64_t s = align8(sizeof(HF_ASCII));
  if (c->index_of_byte) s += align8(1024);
  if (c->byte_of_index) s += align8(n);
  if (c->first_code) s += align8(4 * L1);
  if (c->count_of_length) s += align8(4 * L1);
  if (c->symbols) s += align8(8 * L1) + symbols_image_size(c);
  if (c->codeword) s += align8(4 * n);
  if (c->codelength) s += align8(4 * n);
  return s;
}

uint64_t image_bits_hf_ascii(const HF_ASCII* c) { return 8 * image_size_hf_ascii(c); }

// ---- bodies ----

int write_hf_ascii_v1(FILE* file, const HF_ASCII* code) {
  file_sink s{file};
  // A code without code words is written in the version 2 form instead.
  emit_body(s, code, code->codeword != nullptr);
  return std::ferror(file) ? 0 : 1;
}

int write_hf_ascii(FILE* file, const HF_ASCII* code) {
  file_sink s{file};
  emit_body(s, code, false);
  return std::ferror(file) ? 0 : 1;
}

HF_ASCII* read_hf_ascii(FILE* file) {
  stream_src s{make_stream_reader(file)};
  return parse_body(s);
}

uint64_t buffer_size_hf_ascii_v1(const HF_ASCII* c) {
  // Four u32 fields and the 256-entry index make 1040 bytes. Each symbol adds 1 + 1 + 4 + 4, and
  // each length slot from 0 to L adds 4 + 4. For n = 4 and L = 3 that is 1040 + 40 + 32 = 1112.
  return 1040 + 10 * uint64_t{c->n} + 8 * (uint64_t{c->max_length} + 1);
}

int write_buffer_hf_ascii_v1(uint8_t** cursor, const HF_ASCII* code) {
  // A refusal leaves the cursor and the buffer untouched.
  if (code->codeword == nullptr) return 0;
  mem_sink s{*cursor};
  emit_body(s, code, true);
  *cursor = s.p;
  return 1;
}

HF_ASCII* read_buffer_hf_ascii(const uint8_t** cursor, const uint8_t* end) {
  mem_src s{make_byte_reader(*cursor, static_cast<size_t>(end - *cursor))};
  HF_ASCII* c = parse_body(s);
  // The cursor moves past the body only on success, so after a failure the caller still has the
  // start.
  if (c) *cursor = s.r.pos;
  return c;
}

// ---- images ----

uint64_t serialized_size_hf_ascii(const HF_ASCII* code) { return image_size_hf_ascii(code); }

namespace {

// Lays out the image; `at` is the address (or file position) the image
// starts at; out receives the bytes (a buffer of the image size).
uint64_t lay_out_image(char* out, uint64_t at, const HF_ASCII* c) {
  const uint64_t n = c->n, L1 = uint64_t{c->max_length} + 1;
  // Works on a copy of the record whose pointers are replaced by image addresses; the source is
  // not changed.
  HF_ASCII rec = *c;
  uint64_t off = align8(sizeof(HF_ASCII));
  // Copies an array to the next free offset of out, but returns the address it will have once the
  // image sits at `at`.
  auto place = [&](const void* src, uint64_t bytes) -> uint64_t {
    const uint64_t o = off;
    off += copy_padded(out + o, src, bytes);
    return at + o;
  };
  if (c->index_of_byte)
    rec.index_of_byte = reinterpret_cast<uint32_t*>(place(c->index_of_byte, 1024));
  if (c->byte_of_index) rec.byte_of_index = reinterpret_cast<uint8_t*>(place(c->byte_of_index, n));
  if (c->first_code) rec.first_code = reinterpret_cast<uint32_t*>(place(c->first_code, 4 * L1));
  if (c->count_of_length)
    rec.count_of_length = reinterpret_cast<uint32_t*>(place(c->count_of_length, 4 * L1));
  if (c->symbols) {
    // The pointer array comes before the rows, yet its content is known only after they are
    // placed. Its space is reserved here and filled after the loop. Empty rows keep a stored
    // pointer of 0.
    const uint64_t array_off = off;
    rec.symbols = reinterpret_cast<uint8_t**>(at + array_off);
    off += align8(8 * L1);
    std::vector<uint64_t> ptrs(L1, 0);
    for (uint32_t l = 1; l < L1; ++l)
      if (c->symbols[l] && c->count_of_length[l])
        ptrs[l] = place(c->symbols[l], c->count_of_length[l]);
    copy_padded(out + array_off, ptrs.data(), 8 * L1);
  }
  if (c->codeword) rec.codeword = reinterpret_cast<uint32_t*>(place(c->codeword, 4 * n));
  if (c->codelength) rec.codelength = reinterpret_cast<uint32_t*>(place(c->codelength, 4 * n));
  // Written last, when all pointers in the copy are final; its space at the front was skipped from
  // the start.
  std::memcpy(out, &rec, sizeof rec);
  return off;
}

}  // namespace

uint64_t serialize_hf_ascii(void* dst, const HF_ASCII* code) {
  // Here the image base is the destination address itself, so the stored pointers are valid in
  // this memory for as long as the image stays there.
  return lay_out_image(static_cast<char*>(dst), reinterpret_cast<uintptr_t>(dst), code);
}

uint64_t lay_hf_ascii(image_layout& l, const HF_ASCII* code) {
  const uint64_t size = image_size_hf_ascii(code);
  // Cleared first so that any byte the layout does not write is 0. The layout buffer must have
  // `size` bytes left at l.at.
  std::memset(l.buf + l.at, 0, size);
  // Taken before l.at advances, as this is the address a containing record stores for the code.
  const uint64_t stored = l.base + l.at;
  l.at += lay_out_image(l.buf + l.at, stored, code);
  return stored;
}

uint64_t serialize_to_file_hf_ascii(FILE* file, const HF_ASCII* code) {
  // The stored pointers are file positions, so the image must be written at exactly the position
  // read here.
  const int64_t pos = image_file_position(file);
  if (pos < 0) return 0;
  const uint64_t size = image_size_hf_ascii(code);
  std::unique_ptr<char, mem_free_deleter> buf(static_cast<char*>(mem_calloc(size)));
  if (!buf) return 0;
  lay_out_image(buf.get(), static_cast<uint64_t>(pos), code);
  if (std::fwrite(buf.get(), 1, size, file) != size) return 0;
  return size;
}

HF_ASCII* offset_pointers_hf_ascii_with_plmr(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(HF_ASCII), 8)) return image_refuse(), nullptr;
  HF_ASCII rec;
  // The sizes are checked before they serve as element counts for the arrays below.
  std::memcpy(&rec, record, sizeof rec);
  const uint32_t n = rec.n, L = rec.max_length;
  if (n < 2 || n > 256 || L < 1 || L > HF_ASCII_MAX_LENGTH) return image_refuse(), nullptr;
  const void *index, *bytes, *first, *count, *syms, *cw, *cl;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.index_of_byte), 256, 4, 4, &index) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.byte_of_index), n, 1, 1, &bytes) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.first_code), L + 1, 4, 4, &first) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.count_of_length), L + 1, 4, 4, &count) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.symbols), L + 1, 8, 8, &syms) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.codeword), n, 4, 4, &cw) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.codelength), n, 4, 4, &cl))
    return image_refuse(), nullptr;
  // The code word arrays may be missing, but only both at once, because valid_code tests just one
  // of them.
  if (!index || !bytes || !first || !count || !syms || (cw == nullptr) != (cl == nullptr))
    return image_refuse(), nullptr;
  const uint32_t* counts = static_cast<const uint32_t*>(count);
  uint64_t total = 0;
  for (uint32_t l = 0; l <= L; ++l) total += counts[l];
  if (total != n) return image_refuse(), nullptr;
  // Only this pointer array and the record are new memory. The other arrays stay in the image,
  // which must outlive the result.
  uint8_t** ptrs = pool ? static_cast<uint8_t**>(plmr_alloc(pool, 8 * (L + 1)))
                        : static_cast<uint8_t**>(mem_alloc(8 * (L + 1)));
  if (ptrs == nullptr) return nullptr;
  const uint64_t* stored = static_cast<const uint64_t*>(syms);
  bool ok = true;
  for (uint32_t l = 0; l <= L; ++l) {
    ptrs[l] = nullptr;
    // Slot 0 and empty rows stay null; nothing reads them, since their count is 0.
    if (l == 0 || counts[l] == 0) continue;
    const void* p;
    if (!image_rebase(r, stored[l], counts[l], 1, 1, &p) || p == nullptr) ok = false;
    ptrs[l] = const_cast<uint8_t*>(static_cast<const uint8_t*>(p));
  }
  HF_ASCII* w = ok ? new_image_record<HF_ASCII>(pool) : nullptr;
  if (w) {
    w->n = n;
    w->max_length = L;
    w->index_of_byte = const_cast<uint32_t*>(static_cast<const uint32_t*>(index));
    w->byte_of_index = const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes));
    w->first_code = const_cast<uint32_t*>(static_cast<const uint32_t*>(first));
    w->count_of_length = const_cast<uint32_t*>(counts);
    w->symbols = ptrs;
    w->codeword = const_cast<uint32_t*>(static_cast<const uint32_t*>(cw));
    w->codelength = const_cast<uint32_t*>(static_cast<const uint32_t*>(cl));
    // Runs on the rebased arrays, so damaged tables are refused here rather than met while
    // decoding. After a refusal, memory taken from a pool stays with the pool.
    if (valid_code(w)) return w;
    if (!pool) mem_free(w);
  }
  if (!pool) mem_free(ptrs);
  image_refuse();
  return nullptr;
}

HF_ASCII* offset_pointers_hf_ascii(const void* record, const image_reloc* r) {
  return offset_pointers_hf_ascii_with_plmr(record, r, nullptr);
}

void free_hf_ascii_wrapper(HF_ASCII* code) {
  if (code == nullptr) return;
  // Frees just what offset_pointers_hf_ascii allocated without a pool; the arrays belong to the
  // image.
  mem_free(code->symbols);
  mem_free(code);
}

// ---- file coder ----

int f_encode_hf_ascii(const char* path) {
  uint64_t total = 0;
  // The first pass over the file counts its bytes; the second, below, codes them with the
  // resulting table.
  hf_own code(hf_ascii_of_file(path, &total));
  if (!code) return 0;
  std::string out_path = std::string(path) + ".hf";
  FILE* in = std::fopen(path, "rb");
  // The output is not even created when the length does not fit the 32-bit count written after the
  // body.
  FILE* out = total <= UINT32_MAX ? std::fopen(out_path.c_str(), "wb") : nullptr;
  if (in == nullptr || out == nullptr) {
    if (in) fclose_file(in);
    if (out) fclose_file(out);
    P_THROWF(MV_ERROR, "I can't write on the file %s.", out_path.c_str());
    return 0;
  }
  write_hf_ascii(out, code.get());
  // The decoder needs this count to stop, as the padding bits of the last byte could otherwise be
  // read as code words.
  write_u32(out, static_cast<uint32_t>(total));
  uint32_t acc = 0, nacc = 0;
  uint8_t buf[65536];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, in)) > 0) {
    for (size_t i = 0; i < k; ++i) {
      const uint32_t ix = code->index_of_byte[buf[i]];
      const uint32_t l = code->codelength[ix], cw = code->codeword[ix];
      // Bits go out highest first, which is the order the decoders extend a prefix in. The code
      // words 1, 01 and 000 give 101000, and the final shift by 2 pads them to 10100000.
      for (uint32_t b = l; b-- > 0;) {
        acc = (acc << 1) | ((cw >> b) & 1);
        if (++nacc == 8) {
          std::fputc(static_cast<int>(acc), out);
          acc = nacc = 0;
        }
      }
    }
  }
  if (nacc) std::fputc(static_cast<int>(acc << (8 - nacc)), out);
  fclose_file(in);
  // Read before closing, because the stream cannot be queried afterwards. The close is checked
  // too, since it may flush the last bytes.
  const bool ok = std::ferror(out) == 0;
  if (fclose_file(out) != 0 || !ok) {
    P_THROWF(MV_ERROR, "I can't write on the file %s.", out_path.c_str());
    return 0;
  }
  return 1;
}

int f_decode_hf_ascii(const char* path) {
  const size_t len = std::strlen(path);
  if (len < 3 || std::strcmp(path + len - 3, ".hf") != 0) {
    P_THROWF(MV_ERROR, "The input file %s should be a .hf file.\n", path);
    return 0;
  }
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    P_THROWF(MV_ERROR, "I can't open the input file %s\n", path);
    return 0;
  }
  hf_own code(read_hf_ascii(in));
  stream_reader r = make_stream_reader(in);
  uint32_t m = 0;
  if (!code || !sr_read_u32(&r, &m)) {
    // A refused body has already been reported by parse_body, so only a missing count is raised
    // here.
    if (code) P_THROWF(MV_ERROR, "Invalid Huffman code body.\n");
    fclose_file(in);
    return 0;
  }
  const std::string out_path(path, len - 3);
  FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr) {
    fclose_file(in);
    P_THROWF(MV_ERROR, "I can't write on the file %s\n", out_path.c_str());
    return 0;
  }
  const HF_ASCII* c = code.get();
  int byte = 0, nbits = 0;
  bool truncated = false;
  for (uint32_t i = 0; i < m && !truncated; ++i) {
    uint32_t l = 0, v = 0;
    // Applies the same rule as decode_window, one bit at a time. Unread bits of `byte` carry over
    // to the next symbol through nbits, and the break at the end of the file skips the loop test.
    do {
      if (nbits == 0) {
        byte = std::fgetc(in);
        if (byte == EOF) {
          truncated = true;
          break;
        }
        nbits = 8;
      }
      --nbits;
      v = (v << 1) | ((byte >> nbits) & 1);
      ++l;
    } while (v < c->first_code[l]);
    if (!truncated) std::fputc(c->byte_of_index[c->symbols[l][v - c->first_code[l]]], out);
  }
  fclose_file(in);
  const bool ok = std::ferror(out) == 0;
  if (fclose_file(out) != 0 || !ok) {
    P_THROWF(MV_ERROR, "I can't write on the file %s\n", out_path.c_str());
    return 0;
  }
  // Reported only after both files are closed; the symbols decoded so far remain in the output
  // file.
  if (truncated) {
    P_THROWF(MV_ERROR, "Invalid Huffman code body.\n");
    return 0;
  }
  return 1;
}

// ---- display ----

void print_hf_ascii(FILE* f, const HF_ASCII* c) {
  std::fprintf(f, "Huffman coding of type HF_ASCII\n");
  std::fprintf(f, "%d symbols.\n", static_cast<int>(c->n));
  std::fprintf(f, "char,\tlength,\tcodeword\tbit pattern\n");
  for (uint32_t i = 0; i < c->n; ++i) {
    // A code without code words still prints its symbols, with zeros and an empty bit pattern.
    const uint32_t l = c->codelength ? c->codelength[i] : 0;
    const uint32_t w = c->codeword ? c->codeword[i] : 0;
    std::fprintf(f, "%c\t%d\t%d\t", c->byte_of_index[i], static_cast<int>(l), static_cast<int>(w));
    for (uint32_t b = l; b-- > 0;) std::fputs((w >> b) & 1 ? "1" : "0", f);
    std::fputs("\n", f);
  }
  std::fputs("numl:", f);
  // Starts at 1 because slot 0 belongs to no length; first_code[0] holds MV_NONE.
  for (uint32_t l = 1; l <= c->max_length; ++l)
    std::fprintf(f, " %d", static_cast<int>(c->count_of_length[l]));
  std::fputs("\n", f);
  std::fputs("firstcode: ", f);
  for (uint32_t l = 1; l <= c->max_length; ++l)
    std::fprintf(f, " %d", static_cast<int>(c->first_code[l]));
  std::fputs("\n", f);
}

void print_lines_hf_ascii_file(FILE* out, FILE* in) {
  stream_reader r = make_stream_reader(in);
  uint32_t a = 0, b = 0;
  // These two words precede the body, which begins with its own HF_ASCII_MAGIC again, read by
  // read_hf_ascii.
  if (!sr_read_u32(&r, &a) || !sr_read_u32(&r, &b) || a != BIN_OLD_HEADER || b != HF_ASCII_MAGIC)
    return;
  hf_own code(read_hf_ascii(in));
  if (!code) return;
  r = make_stream_reader(in);
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &marker) || marker != 923847) return;
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(read_bit_vector(in));
  if (!v) return;
  uint32_t pos = 0;
  std::string line;
  const uint64_t limit = uint64_t{v->nbytes} * 8;
  while (pos < limit) {
    uint32_t l = 0;
    uint32_t ch = decode_symbol_hf_ascii(code.get(), v.get(), pos, &l);
    // An empty line ends the output, not just the end of the data.
    if (ch == '\n') break;
    line.clear();
    while (ch != '\n' && pos < limit) {
      line.push_back(static_cast<char>(ch));
      pos += l;
      ch = decode_symbol_hf_ascii(code.get(), v.get(), pos, &l);
    }
    // Steps over the code word of the newline, so that the next line starts at its first symbol.
    pos += l;
    std::fprintf(out, "%s\n", line.c_str());
  }
}
