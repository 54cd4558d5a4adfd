// hf_text: Huffman-coded text in memory.
#include "mvthsrs/hf_text/hf_text.h"

#include <algorithm>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/text_o/text_o.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

using hf_text_own = std::unique_ptr<hf_text, free_fn<free_hf_text>>;

// Packs strings into one run of Huffman-coded bits and decodes them again from a bit position.
// Building counts the bytes, derives the code and returns the bit position where each string
// starts; reading needs such a position and a character count, as the bits hold no string ends.
// The functions here adapt this store to the text_o interface, whose objects share the coded text
// by reference count.
uint32_t get_text_op(text_o* self, d_string* result, uint32_t position, uint32_t n) {
  return get_text_hf_text(static_cast<hf_text*>(self->impl), result, position, n);
}
// The kind tag goes out ahead of the text's own header. read_op starts at that header, so the tag
// has to be consumed before it is called.
int write_op(text_o* self, FILE* stream) {
  write_u32(stream, TEXT_O_HF_TEXT);
  return self->impl != nullptr && write_hf_text(stream, static_cast<hf_text*>(self->impl)) ? 1 : 0;
}
int read_op(text_o* self, FILE* stream) {
  // The new text is read in full before the old one is let go, so a failed read leaves the object
  // as it was.
  hf_text* t = read_hf_text(stream);
  if (t == nullptr) return 0;
  free_hf_text(static_cast<hf_text*>(self->impl));
  ref_take(t->refcount);
  self->impl = t;
  return 1;
}
// The object's reference to the coded text is given up only with the object's own last reference.
void free_op(text_o* self) {
  if (!ref_detail::drop_or_last(self->refcount)) return;
  free_hf_text(static_cast<hf_text*>(self->impl));
  delete self;
}

constexpr text_o_ops kOps = {
    .get_text = get_text_op, .write = write_op, .read = read_op, .free = free_op};

}  // namespace

hf_text* build_hf_text(const std::vector<std::string>& texts, std::vector<uint32_t>* positions) {
  uint32_t counts[256] = {};
  for (const std::string& s : texts)
    for (unsigned char c : s) ++counts[c];
  // The count starts at 0: the text belongs to nobody until a holder takes a reference. The code
  // must exist before any bit is written, hence the separate counting pass.
  hf_text_own t(new hf_text{0, build_hf_ascii(counts), nullptr});
  if (t->code == nullptr) return nullptr;
  t->bits = new_bit_vector(1024);
  if (t->bits == nullptr) return nullptr;
  uint32_t pos = 0;
  positions->clear();
  for (const std::string& s : texts) {
    // Recorded before encoding, in bits. If every code word took 3 bits, "ab" and "c" would start
    // at 0 and 6; an empty string shares the position of the next one.
    positions->push_back(pos);
    for (unsigned char c : s) {
      const uint32_t len = encode_bv_hf_ascii(t->bits, pos, c, t->code);
      // A length of 0 means the byte could not be encoded, and the whole build is dropped.
      if (len == 0) return nullptr;
      pos += len;
    }
  }
  // The coded bytes end with the last code word.
  shrink_bit_vector(t->bits, (pos + 7) / 8);
  return t.release();
}

int read_header_hf_text(FILE* stream) {
  sticky_file_reader r{stream};
  const uint32_t type = r.u32();
  // A short read is treated like a wrong type, so a truncated file is refused here too.
  if (!r.ok || type != HF_TEXT_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return 0;
  }
  const uint32_t version = r.u32();
  if (!r.ok || version != HF_TEXT_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return 0;
  }
  return 1;
}

uint32_t decode_chars_hf_text(const HF_ASCII* code, const bit_vector* bits, uint32_t a,
                              uint64_t limit, uint32_t n, d_string* result) {
  clear_d_string(result);
  // Every character takes at least one bit.
  if (!reserve_d_string(result, std::min<uint64_t>(n, limit > a ? limit - a : 0) + 1)) return 0;
  // The buffer reserved above follows the smaller of n and the bits left, so a huge n costs
  // nothing: from bit 10 of 16, n = 1000 reserves 7 bytes.
  uint32_t count = 0;
  while (a < limit && count < n) {
    uint32_t len = 0;
    const uint32_t c = decode_symbol_hf_ascii(code, bits, a, &len);
    // Without progress the loop would not end, so decoding stops and the characters found so far
    // are returned; the count may be below n.
    if (len == 0) break;
    add_char_d_string(result, static_cast<char>(c));
    a += len;
    ++count;
  }
  return count;
}

hf_text* read_hf_text(FILE* stream) {
  if (!read_header_hf_text(stream)) return nullptr;
  // Code first, then bits, in the order write_hf_text puts them.
  hf_text_own t(new hf_text{0, read_hf_ascii(stream), nullptr});
  if (t->code == nullptr) return nullptr;
  t->bits = read_bit_vector(stream);
  if (t->bits == nullptr) return nullptr;
  return t.release();
}

int write_hf_text(FILE* stream, const hf_text* t) {
  write_u32(stream, HF_TEXT_TYPE);
  write_u32(stream, HF_TEXT_VERSION);
  return write_hf_ascii(stream, t->code) && write_bit_vector(stream, t->bits) ? 1 : 0;
}

void free_hf_text(hf_text* t) {
  if (t == nullptr || !ref_detail::drop_or_last(t->refcount)) return;
  free_hf_ascii(t->code);
  free_bit_vector(t->bits);
  delete t;
}

uint32_t get_text_hf_text(const hf_text* t, d_string* result, uint32_t a, uint32_t n) {
  // Widened to 64 bits before multiplying, since the bit count passes 32 bits from 2^29 bytes on.
  // The limit includes the padding of the last byte, so n has to end the text.
  return decode_chars_hf_text(t->code, t->bits, a, uint64_t{8} * t->bits->nbytes, n, result);
}

// Starts without a text; read_op or text_o_over_hf_text has to supply one before text is asked
// for.
text_o* new_text_o_hf_text() { return new text_o{0, TEXT_O_HF_TEXT, nullptr, &kOps}; }

text_o* text_o_over_hf_text(hf_text* t) {
  text_o* o = new_text_o_hf_text();
  // The object takes a reference of its own, so any the caller holds stays the caller's to
  // release.
  ref_take(t->refcount);
  o->impl = t;
  return o;
}
