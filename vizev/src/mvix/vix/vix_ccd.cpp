#include "mvix/vix/vix_ccd.h"

#include <endian.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "mvix/vix/vix_stream.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/positional_read.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

using ccd_own = std::unique_ptr<vix_ccd, free_fn<free_vix_ccd>>;
using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;

// The concordance lock: one process-wide mutex around every seek and read
// of a .ccd file that is not mapped. A function-local static is created once
// and cannot fail.
std::mutex& ccd_lock() {
  static std::mutex m;
  return m;
}

void fill_fast_table(std::vector<uint16_t>& fast, const HF_ASCII* code);
void fill_pair_table(std::vector<uint32_t>& pairs, const std::vector<uint16_t>& fast);

std::string ccd_path(const char* prefix) { return std::string(prefix) + ".ccd"; }

// Bytes of unit j: [offsets[j], offsets[j + 1]) or to the size.
bool unit_range(const vix_ccd* h, uint32_t j, uint64_t* from, uint64_t* to) {
  if (j >= h->count) return false;
  *from = vix_ccd_offset(h, j);
  *to = j + 1 < h->count ? vix_ccd_offset(h, j + 1) : h->size;
  return *from <= *to && *to <= h->size;
}

// Reads [from, to) of a file into out, under the concordance lock.
bool read_range(FILE* f, uint64_t from, uint64_t to, std::string& out) {
  out.resize(to - from);
  std::lock_guard<std::mutex> guard(ccd_lock());
  if (fseeko(f, static_cast<off_t>(from), SEEK_SET) != 0) return false;
  return out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
}

// The bytes of unit j from the mapped base or the open file.
bool unit_bytes(const vix_ccd* h, FILE* f, uint32_t j, std::string& out) {
  uint64_t from = 0, to = 0;
  if (!unit_range(h, j, &from, &to)) return false;
  if (h->base != nullptr) {
    out.assign(reinterpret_cast<const char*>(h->base) + from, to - from);
    return true;
  }
  return f != nullptr && read_range(f, from, to, out);
}

vix_ccd* fail(const char* message) {
  p_throw(MV_ERROR, message);
  return nullptr;
}

uint64_t file_size(FILE* f) {
  struct stat st {};
  return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Writes the units of a new file, each made by `unit(j, out)`, and returns
// the header (code taken over from `code_from`).
template <class Unit>
vix_ccd* write_units(const char* new_prefix, uint32_t count, vix_ccd* code_from, Unit unit,
                     const std::string* head = nullptr, const vix_ccd* head_header = nullptr) {
  checked_save out(ccd_path(new_prefix).c_str());
  if (out.stream() == nullptr) return fail("can't write ccd file\n");
  ccd_own h(new_vix_ccd());
  uint64_t pos = 0;
  if (head != nullptr) {
    if (!write_all(out.stream(), head->data(), head->size())) return fail("can't write ccd file\n");
    pos = head->size();
    h->offsets = vix_ccd_offsets(head_header);
  }
  std::string bytes;
  for (uint32_t j = 0; j < count; ++j) {
    if (!unit(j, bytes)) return nullptr;
    h->offsets.push_back(pos);
    if (!bytes.empty() && !write_all(out.stream(), bytes.data(), bytes.size()))
      return fail("can't write ccd file\n");
    pos += bytes.size();
  }
  if (!out.commit()) return fail("can't write ccd file\n");
  h->count = static_cast<uint32_t>(h->offsets.size());
  h->size = pos;
  h->code = code_from->code;
  code_from->code = nullptr;
  return h.release();
}

vix_ccd* join(vix_ccd* first, const std::string& first_bytes, const vix_ccd* second,
              FILE* second_file, const char* new_prefix) {
  if (first_bytes.size() != first->size) return fail("ccd size wrong\n");
  std::string unit, text;
  return write_units(
      new_prefix, second->count, first,
      [&](uint32_t j, std::string& out) {
        if (!unit_bytes(second, second_file, j, unit)) {
          p_throw(MV_ERROR, "can't read ccd file\n");
          return false;
        }
        if (decode_ccd_unit(text, reinterpret_cast<const uint8_t*>(unit.data()), unit.size(),
                            second->code) == MV_NONE)
          return false;
        return encode_ccd_unit(out, text.c_str(), first->code) != 0;
      },
      &first_bytes, first);
}

}  // namespace

vix_ccd* new_vix_ccd() { return new vix_ccd{}; }

std::vector<uint64_t> vix_ccd_offsets(const vix_ccd* h) {
  std::vector<uint64_t> out(h->offsets.size());
  for (size_t j = 0; j < out.size(); ++j) out[j] = h->offsets[j];
  return out;
}

void compact_vix_ccd_offsets(vix_ccd* h) { h->offsets.narrow(); }

void free_vix_ccd(vix_ccd* h) {
  if (h == nullptr) return;
  if (h->base != nullptr) munmap_file(const_cast<uint8_t*>(h->base), h->size);
  if (h->file != nullptr) fclose_file(h->file);
  free_hf_ascii(h->code);
  delete h;
}

int write_vix_ccd(FILE* file, const vix_ccd* h) {
  write_u32(file, h->count);
  for (uint32_t j = 0; j < h->count; ++j) write_u64(file, vix_ccd_offset(h, j));
  write_u64(file, h->size);
  return write_hf_ascii_v1(file, h->code) && flush_checked_file(file);
}

vix_ccd* read_vix_ccd(FILE* file) {
  ccd_own h(new_vix_ccd());
  {
    vix_stream::reader in{make_stream_reader(file)};
    h->count = in.u32();
    // In 32 bits while they fit (compact_vix_ccd_offsets without a wide
    // copy to drop), then packed.
    std::vector<uint64_t> wide;
    std::vector<uint32_t> narrow;
    in.u64s_narrow(wide, narrow, h->count);
    h->offsets.adopt(std::move(wide), std::move(narrow));
    h->offsets.pack();
    h->size = in.u64();
    if (!in.ok) return fail("Corrupted concordance header\n");
    uint64_t prev = 0;
    for (uint32_t j = 0; j < h->count; ++j) {
      const uint64_t o = vix_ccd_offset(h.get(), j);
      if (o < prev || o > h->size) return fail("Corrupted concordance header\n");
      prev = o;
    }
  }
  h->code = read_hf_ascii(file);
  if (h->code == nullptr) return nullptr;
  fill_fast_table(h->fast, h->code);
  fill_pair_table(h->fast2, h->fast);
  return h.release();
}

size_t encode_ccd_unit(std::string& out, const char* text, const HF_ASCII* code) {
  out.clear();
  bv_own v(new_bit_vector(64));
  if (!v) return 0;
  uint32_t pos = 0;
  for (const char* p = text;; ++p) {
    const uint32_t n = encode_bv_hf_ascii(v.get(), pos, static_cast<uint8_t>(*p), code);
    if (n == 0) return 0;
    pos += n;
    if (*p == '\0') break;
  }
  const size_t bytes = (pos + 7) / 8;
  out.assign(reinterpret_cast<const char*>(bytes_bit_vector(v.get())), bytes);
  return bytes;
}

namespace {

static_assert(VIX_CCD_FAST_BITS <= 16, "a table entry holds the length in its high byte");

// In an entry of the table of pairs: a byte 0 ends the text within it.
constexpr uint32_t kPairEnds = 1u << 23;

// The bits of a unit from a bit position on, the first one highest, in a
// 64-bit word refilled a byte at a time; bits beyond the unit's bytes read
// as 0 (as a bit vector over them reads them).
class bit_window {
 public:
  bit_window(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
  // The next VIX_CCD_FAST_BITS bits.
  uint32_t peek() {
    while (have_ <= 56) {
      const uint64_t b = next_ < length_ ? bytes_[next_] : 0u;
      bits_ |= b << (56 - have_);
      ++next_;
      have_ += 8;
    }
    return static_cast<uint32_t>(bits_ >> (64 - VIX_CCD_FAST_BITS));
  }
  // Moves on by n bits, n at most VIX_CCD_FAST_BITS (after a peek).
  void skip(uint32_t n) {
    bits_ <<= n;
    have_ -= n;
  }
  // Starts again at bit pos.
  void seek(uint64_t pos) {
    next_ = static_cast<size_t>(pos / 8);
    bits_ = 0;
    have_ = 0;
    peek();
    const uint32_t within = static_cast<uint32_t>(pos % 8);
    bits_ <<= within;
    have_ -= within;
  }

 private:
  const uint8_t* bytes_;
  size_t length_;
  size_t next_ = 0;
  uint64_t bits_ = 0;
  uint32_t have_ = 0;
};

// The decoding of one unit: each code word from the window at its first
// bit, through the table for the words it holds, bit by bit through the
// code for the others.
uint32_t decode_unit(std::string& out, const uint8_t* bytes, size_t length, const HF_ASCII* code,
                     const std::vector<uint16_t>& fast) {
  out.clear();
  if (length > UINT32_MAX / 8) length = UINT32_MAX / 8;
  std::unique_ptr<bit_vector, free_fn<free_bit_vector_shell>> v;
  const uint64_t bits = 8 * static_cast<uint64_t>(length);
  out.reserve(2 * length);
  bit_window window(bytes, length);
  uint64_t pos = 0;
  while (true) {
    uint32_t n = 0, byte = 0;
    const uint32_t entry = fast.empty() ? 0 : fast[window.peek()];
    if (entry != 0) {
      byte = entry & 0xff;
      n = entry >> 8;
    } else {
      if (!v) {
        v.reset(bit_vector_over_bytes(const_cast<uint8_t*>(bytes), static_cast<uint32_t>(length)));
        if (!v) return MV_NONE;
      }
      byte = decode_symbol_hf_ascii(code, v.get(), static_cast<uint32_t>(pos), &n);
    }
    if (n == 0 || pos + n > bits) {
      out.clear();
      p_throw(MV_ERROR, "Corrupted concordance unit\n");
      return MV_NONE;
    }
    pos += n;
    if (entry != 0)
      window.skip(n);
    else
      window.seek(pos);
    if (byte == 0) break;
    out.push_back(static_cast<char>(byte));
  }
  return static_cast<uint32_t>(out.size());
}

// Loads whole bytes from bytes + next (eight of them readable there) below
// the `have` bits at the window's top, to at least 56 bits. A window that
// holds more already (a restart loads a byte at a time, up to all 64 bits)
// is left as it is: the load would shift by 64 and count bytes it never
// took.
void refill(uint64_t& window, uint32_t& have, size_t& next, const uint8_t* bytes) {
  if (have > 56) return;
  uint64_t w = 0;
  std::memcpy(&w, bytes + next, 8);
  window |= be64toh(w) >> have;
  const uint32_t take = (63 - have) >> 3;
  next += take;
  have += 8 * take;
}

// Where a decoding through the table of pairs stands: its window and the
// bits it holds, the next byte to load, the bits read and the text's bytes
// written.
struct pair_state {
  uint64_t window;
  uint32_t have;
  size_t next;
  uint64_t pos;
  size_t k;
};

// The run of decode_unit_pairs far from the unit's end: while at least
// eight of its bytes are left to load and out has room for eight more
// bytes, the window is refilled to at least 56 bits and read by four
// look-ups, whose words (48 bits at most) are then all the unit's own bits,
// so that none can end past them. Stops before a window that gives no pair
// (left to the caller) and after the pair that ends the text: true then.
bool run_pairs(pair_state& s, const uint8_t* bytes, size_t length, char* o, size_t room,
               const uint32_t* pairs) {
  uint64_t window = s.window, pos = s.pos;
  uint32_t have = s.have;
  size_t next = s.next, k = s.k;
  bool ended = false;
  while (!ended && next + 8 <= length && k + 8 <= room) {
    refill(window, have, next, bytes);
    uint32_t entry = 1;
    for (int r = 0; r < 4; ++r) {
      entry = pairs[window >> (64 - VIX_CCD_FAST_BITS)];
      if (entry == 0) break;
      const uint32_t n = entry >> 24;
      pos += n;
      window <<= n;
      have -= n;
      o[k] = static_cast<char>(entry & 0xff);
      o[k + 1] = static_cast<char>((entry >> 8) & 0xff);
      k += (entry >> 16) & 3;
      if ((entry & kPairEnds) != 0) {
        ended = true;
        break;
      }
    }
    if (entry == 0) break;
  }
  s = {window, have, next, pos, k};
  return ended;
}

// The decoding of one unit through the table of pairs: the window holds
// `have` bits at its top and is refilled eight bytes at a time while at
// least eight of the unit's bytes are left (the bits below `have` are then
// the unit's own or 0, so OR-ing the next load over them is exact), a byte at
// a time near the end, where bits beyond the unit read as 0. Each look-up
// gives one or two code words; a code word longer than the window is
// decoded bit by bit through the code, and the window starts again after
// it. Two words that end past the unit's bits are an error where the second
// would be one alone, and a pair never holds byte 0 first. The text is
// written into out's own bytes, grown when it fills; run_pairs reads as far
// as it can between the checks of the end and the room. The same bytes and
// errors as decode_unit.
uint32_t decode_unit_pairs(std::string& out, const uint8_t* bytes, size_t length,
                           const HF_ASCII* code, const uint32_t* pairs) {
  if (length > UINT32_MAX / 8) length = UINT32_MAX / 8;
  const uint64_t bits = 8 * static_cast<uint64_t>(length);
  std::unique_ptr<bit_vector, free_fn<free_bit_vector_shell>> v;
  out.clear();
  out.resize(2 * length + 16);
  size_t room = out.size();
  char* o = out.data();
  size_t k = 0;
  uint64_t window = 0;
  uint32_t have = 0;
  size_t next = 0;
  uint64_t pos = 0;
  while (true) {
    pair_state run{window, have, next, pos, k};
    const bool ended = run_pairs(run, bytes, length, o, room, pairs);
    window = run.window;
    have = run.have;
    next = run.next;
    pos = run.pos;
    k = run.k;
    if (ended) break;
    if (have < VIX_CCD_FAST_BITS) {
      if (next + 8 <= length) {
        refill(window, have, next, bytes);
      } else {
        while (have <= 56) {
          const uint64_t b = next < length ? bytes[next] : 0u;
          window |= b << (56 - have);
          ++next;
          have += 8;
        }
      }
    }
    const uint32_t entry = pairs[window >> (64 - VIX_CCD_FAST_BITS)];
    if (entry != 0) {
      const uint32_t n = entry >> 24;
      if (pos + n > bits) {
        out.clear();
        p_throw(MV_ERROR, "Corrupted concordance unit\n");
        return MV_NONE;
      }
      pos += n;
      window <<= n;
      have -= n;
      if (k + 2 > room) {
        out.resize(2 * room);
        room = out.size();
        o = out.data();
      }
      // Both bytes written, the text's own counted.
      o[k] = static_cast<char>(entry & 0xff);
      o[k + 1] = static_cast<char>((entry >> 8) & 0xff);
      k += (entry >> 16) & 3;
      if ((entry & kPairEnds) != 0) break;
      continue;
    }
    if (!v) {
      v.reset(bit_vector_over_bytes(const_cast<uint8_t*>(bytes), static_cast<uint32_t>(length)));
      if (!v) return MV_NONE;
    }
    uint32_t n = 0;
    const uint32_t byte = decode_symbol_hf_ascii(code, v.get(), static_cast<uint32_t>(pos), &n);
    if (n == 0 || pos + n > bits) {
      out.clear();
      p_throw(MV_ERROR, "Corrupted concordance unit\n");
      return MV_NONE;
    }
    pos += n;
    // Start again at pos: the whole bytes before it dropped, then its
    // first bits.
    next = static_cast<size_t>(pos / 8);
    window = 0;
    have = 0;
    while (have <= 56) {
      const uint64_t b = next < length ? bytes[next] : 0u;
      window |= b << (56 - have);
      ++next;
      have += 8;
    }
    const uint32_t within = static_cast<uint32_t>(pos % 8);
    window <<= within;
    have -= within;
    if (byte == 0) break;
    if (k + 2 > room) {
      out.resize(2 * room);
      room = out.size();
      o = out.data();
    }
    o[k++] = static_cast<char>(byte);
  }
  out.resize(k);
  return static_cast<uint32_t>(k);
}

// The pairs of every window: the first code word as fast gives it, and
// the word after it when the first is not byte 0 and both fit the window
// (the second read from the window shifted past the first, whose zero bits
// at the end it does not reach). An entry holds the two bytes, the number of
// them that are text (byte 0 ends it), kPairEnds when a byte 0 is among
// them, and their bits; 0 when the first word is longer than the window.
void fill_pair_table(std::vector<uint32_t>& pairs, const std::vector<uint16_t>& fast) {
  pairs.clear();
  if (fast.size() != size_t{1} << VIX_CCD_FAST_BITS) return;
  pairs.assign(fast.size(), 0);
  const uint32_t mask = (1u << VIX_CCD_FAST_BITS) - 1;
  for (uint32_t w = 0; w < fast.size(); ++w) {
    const uint32_t first = fast[w];
    if (first == 0) continue;
    const uint32_t n1 = first >> 8, b1 = first & 0xff;
    uint32_t entry = b1 == 0 ? (kPairEnds | n1 << 24) : (b1 | 1u << 16 | n1 << 24);
    if (b1 != 0 && n1 < VIX_CCD_FAST_BITS) {
      const uint32_t second = fast[(w << n1) & mask];
      const uint32_t n2 = second >> 8, b2 = second & 0xff;
      if (second != 0 && n1 + n2 <= VIX_CCD_FAST_BITS)
        entry = b2 == 0 ? (b1 | 1u << 16 | kPairEnds | (n1 + n2) << 24)
                        : (b1 | b2 << 8 | 2u << 16 | (n1 + n2) << 24);
    }
    pairs[w] = entry;
  }
}

// The table of every window of VIX_CCD_FAST_BITS bits: the code word that
// starts it, decoded from the window followed by zero bits, when it is no
// longer than the window (its bits are then the window's own).
void fill_fast_table(std::vector<uint16_t>& fast, const HF_ASCII* code) {
  fast.assign(size_t{1} << VIX_CCD_FAST_BITS, 0);
  uint8_t bytes[16] = {};
  std::unique_ptr<bit_vector, free_fn<free_bit_vector_shell>> v(
      bit_vector_over_bytes(bytes, sizeof bytes));
  if (!v) {
    fast.clear();
    return;
  }
  for (uint32_t w = 0; w < fast.size(); ++w) {
    const uint32_t top = w << (16 - VIX_CCD_FAST_BITS);
    bytes[0] = static_cast<uint8_t>(top >> 8);
    bytes[1] = static_cast<uint8_t>(top);
    uint32_t n = 0;
    const uint32_t byte = decode_symbol_hf_ascii(code, v.get(), 0, &n);
    if (n > 0 && n <= VIX_CCD_FAST_BITS && byte < 256)
      fast[w] = static_cast<uint16_t>(byte | n << 8);
  }
}

}  // namespace

uint32_t decode_ccd_unit(std::string& out, const uint8_t* bytes, size_t length,
                         const HF_ASCII* code) {
  static const std::vector<uint16_t> none;
  return decode_unit(out, bytes, length, code, none);
}

uint32_t decode_ccd_unit_vix(std::string& out, const uint8_t* bytes, size_t length,
                             const vix_ccd* h) {
  if (h->fast2.size() == size_t{1} << VIX_CCD_FAST_BITS)
    return decode_unit_pairs(out, bytes, length, h->code, h->fast2.data());
  return decode_unit(out, bytes, length, h->code, h->fast);
}

int attach_vix_ccd(vix_ccd* h, const char* path, int mapped) {
  if (mapped) {
    uint64_t size = 0;
    void* view = h->size == 0 ? nullptr : mmap_whole_file(path, &size);
    if (h->size != 0 && view == nullptr) {
      P_THROWF(MV_ERROR, "Unable to open %s.", path);
      return 0;
    }
    if (size != h->size) {
      if (view != nullptr) munmap_file(view, size);
      p_throw(MV_ERROR, "ccd size wrong\n");
      return 0;
    }
    h->base = static_cast<const uint8_t*>(view);
    return 1;
  }
  // Close-on-exec: a server's children do not inherit the open file.
  file_own f(std::fopen(path, "rbe"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  if (file_size(f.get()) != h->size) {
    p_throw(MV_ERROR, "ccd size wrong\n");
    return 0;
  }
  h->file = f.release();
  return 1;
}

const uint8_t* read_ccd_units(const vix_ccd* h, uint32_t first, uint32_t end,
                              std::string& scratch) {
  uint64_t from = 0, to = 0, last_from = 0;
  if (first >= end || !unit_range(h, first, &from, &to) ||
      !unit_range(h, end - 1, &last_from, &to) || to < from) {
    p_throw(MV_ERROR, "corrupted index\n");
    return nullptr;
  }
  if (h->base != nullptr) return h->base + from;
  scratch.resize(static_cast<size_t>(to - from));
  if (h->file == nullptr ||
      (!scratch.empty() && !read_at_fd(fileno(h->file), scratch.data(), scratch.size(), from))) {
    p_throw(MV_ERROR, "can't read ccd file\n");
    return nullptr;
  }
  return reinterpret_cast<const uint8_t*>(scratch.data());
}

uint32_t read_ccd_unit(const vix_ccd* h, uint32_t vdoc, std::string& scratch, std::string& text) {
  text.clear();
  const uint8_t* bytes = read_ccd_units(h, vdoc, vdoc + 1, scratch);
  if (bytes == nullptr) return MV_NONE;
  return decode_ccd_unit_vix(text, bytes, static_cast<size_t>(vix_ccd_unit_length(h, vdoc)), h);
}

void prefetch_ccd_unit(const vix_ccd* h, uint32_t vdoc) {
  uint64_t from = 0, to = 0;
  if (h == nullptr || h->base == nullptr || !unit_range(h, vdoc, &from, &to)) return;
  // A unit is a text of a few hundred bytes at most, as a rule.
  constexpr uint64_t kLine = 64, kAhead = 4 * kLine;
  for (uint64_t at = from; at < to && at < from + kAhead; at += kLine)
    __builtin_prefetch(h->base + at);
}

vix_ccd* select_ccd_vix(vix_ccd* h, const char* old_prefix, const char* new_prefix,
                        const uint32_t* vdocs, uint32_t count) {
  file_own in(std::fopen(ccd_path(old_prefix).c_str(), "rb"));
  if (!in) {
    P_THROWF(MV_ERROR, "Unable to open %s.", ccd_path(old_prefix).c_str());
    return nullptr;
  }
  if (file_size(in.get()) != h->size) return fail("ccd size wrong\n");
  return write_units(new_prefix, count, h, [&](uint32_t j, std::string& out) {
    if (!unit_bytes(h, in.get(), vdocs[j], out)) {
      p_throw(MV_ERROR, "corrupted index\n");
      return false;
    }
    return true;
  });
}

vix_ccd* join_ccd_vix(vix_ccd* first, const char* first_prefix, const vix_ccd* second,
                      const char* second_prefix, const char* new_prefix) {
  file_own a(std::fopen(ccd_path(first_prefix).c_str(), "rb"));
  file_own b(std::fopen(ccd_path(second_prefix).c_str(), "rb"));
  if (!a || !b) {
    P_THROWF(MV_ERROR, "Unable to open %s.", ccd_path(!a ? first_prefix : second_prefix).c_str());
    return nullptr;
  }
  std::string first_bytes;
  if (!read_range(a.get(), 0, file_size(a.get()), first_bytes))
    return fail("can't read ccd file\n");
  if (file_size(b.get()) != second->size) return fail("ccd size wrong\n");
  return join(first, first_bytes, second, b.get(), new_prefix);
}

vix_ccd* append_ccd_vix(vix_ccd* first, const vix_ccd* second, const char* new_prefix) {
  if ((first->base == nullptr && first->size != 0) ||
      (second->base == nullptr && second->size != 0))
    return fail("can't read ccd file\n");
  const std::string first_bytes(reinterpret_cast<const char*>(first->base),
                                first->base != nullptr ? first->size : 0);
  return join(first, first_bytes, second, nullptr, new_prefix);
}
