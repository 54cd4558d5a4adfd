// Huffman-coded string hash: build, lookups, file form, release.
#include "mvcl/huf_hash_string.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/cl_source.h"
#include "mvcl/classifier_info.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

// Shared by the whole process and read without a lock. It silences progress and other messages
// with code MV_MESSAGE, while errors and the warning about a missing info field are raised
// whatever its value.
int verbose_build = 1;
// Points at the table without owning it. free_huf_hash_string clears it when it releases that same
// table, so the pointer does not outlive the record; a build that ends normally leaves it set.
huf_hash_string* building_table = nullptr;

// Next index of the key walk: every index up to 5, then every third from 8.
inline size_t next_key_index(size_t i, uint32_t sampled) {
  // Writing and comparing a key both step through this function, so they visit the same
  // characters. For a sampled key of 12 characters the indexes are 0 to 5, 8 and 11; two keys that
  // differ only at 6, 7, 9 or 10 have the same stored form.
  if (!sampled || i < 5) return i + 1;
  return i == 5 ? 8 : i + 3;
}

inline int filter_bit(const uint32_t* filter, uint32_t b) {
  // Only 16 bits of each 32-bit word are used, which lets the file form write a word as one 16-bit
  // half. Bit 18, for example, is bit 2 of word 1. set_filter_bit has to keep the same layout.
  return (filter[b / 16] >> (b % 16)) & 1u;
}
inline void set_filter_bit(uint32_t* filter, uint32_t b) { filter[b / 16] |= 1u << (b % 16); }

// Sums all bytes of the key, including those a sampled key leaves out, and gives a value from 0 to
// 7. It is stored and compared only when checksum_width is not 0.
uint32_t key_checksum(const char* key) {
  uint32_t sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) sum += *p;
  return sum % 8;
}

// Compares the key stored at pos with key. On a match returns 1 and sets
// *after to the first bit after the terminator (and checksum).
int compare_stored_key(const huf_hash_string* t, uint32_t pos, const char* key, uint32_t* after) {
  const size_t n = std::strlen(key);
  // The walk decodes one symbol at a time and stops at the first difference, so a mismatch usually
  // costs few symbols. *after is written only on a full match.
  size_t i = 0;
  // Each decoded symbol takes at least one bit: bounded by the key's length.
  for (;;) {
    uint32_t len = 0;
    const uint32_t sym = decode_symbol_hf_ascii(t->key_code, t->entries, pos, &len);
    // A symbol length of 0 would leave pos where it is, so it counts as a mismatch.
    if (len == 0) return 0;
    pos += len;
    // The test is >= because a sampled walk can jump past the end: with 7 characters the index
    // goes from 5 to 8. At that point only the zero terminator matches, otherwise the stored key
    // is longer than the one asked for.
    if (i >= n) {
      if (sym != 0) return 0;
      break;
    }
    if (sym != static_cast<unsigned char>(key[i])) return 0;
    i = next_key_index(i, t->sampled);
  }
  if (t->checksum_width != 0) {
    if (get_bits_bit_vector(t->entries, pos, t->checksum_width) != key_checksum(key)) return 0;
    pos += t->checksum_width;
  }
  *after = pos;
  return 1;
}

inline uint32_t slot_at(const huf_hash_string* t, uint32_t k) {
  return get_bits_bit_vector(t->slots, k * t->slot_width, t->slot_width);
}

// Probes for the key; returns the slot's content (position or entry index)
// and the position after the key, or 0 when absent.
uint32_t probe(const huf_hash_string* t, const char* key, uint32_t* after) {
  // These tests also keep the hashes below from taking a remainder by zero, since an empty table
  // has filter_bits 0.
  if (t->entry_count == 0 || t->filter_bits == 0 || t->slot_count == 0) return 0;
  // Inserting a key sets both of its bits, so one clear bit proves the key absent. Two set bits
  // prove nothing, because other keys may have set them, and the slots still have to be probed.
  if (!filter_bit(t->filter, filter1_hash_huf_hash_string(key, t->filter_bits)) ||
      !filter_bit(t->filter, filter2_hash_huf_hash_string(key, t->filter_bits)))
    return 0;
  uint32_t k = slot_hash_huf_hash_string(key, t->slot_count);
  // Linear probing that wraps at the end of the table. An empty slot normally ends the search; the
  // counter bounds it to one round even if there were none.
  for (uint32_t tries = 0; tries < t->slot_count; ++tries) {
    const uint32_t s = slot_at(t, k);
    if (s == 0) return 0;
    uint32_t pos = s;
    if (t->indirect) {
      // Index 0 means an empty slot, so valid entry indexes run from 1 to entry_count.
      if (s > t->entry_count || t->positions == nullptr) return 0;
      pos = t->positions[s];
    }
    if (compare_stored_key(t, pos, key, after)) return s;
    k = k + 1 == t->slot_count ? 0 : k + 1;
  }
  return 0;
}

// Appends the stored form of the key and its terminator at *p.
void append_key(huf_hash_string* t, const char* key, uint32_t* p) {
  // The order written here (sampled characters, zero terminator, optional checksum) is the order
  // compare_stored_key reads, so the two must change together.
  const size_t n = std::strlen(key);
  for (size_t i = 0; i < n; i = next_key_index(i, t->sampled))
    *p += encode_bv_hf_ascii(t->entries, *p, static_cast<unsigned char>(key[i]), t->key_code);
  *p += encode_bv_hf_ascii(t->entries, *p, 0, t->key_code);
  if (t->checksum_width != 0)
    *p += write_bits_bit_vector(t->entries, *p, t->checksum_width, key_checksum(key));
}

// strtoul stops at the first character that is not a digit, so "12 x" gives 12, and text without a
// number gives 0.
uint32_t decimal_value(const char* text) {
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

void progress(const char* format, uint32_t n) {
  if (verbose_build) P_THROWF(MV_MESSAGE, format, n);
}

// Working state of one build. Both counters start at 1 because a slot content of 0 means empty:
// neither a bit position nor an entry index may be 0. The slots stay unpacked until the largest
// position, and with it the slot width, is known.
struct build_state {
  huf_hash_string* t;
  std::vector<uint32_t> slots;  // unpacked, during the build
  uint32_t p = 1;               // next free bit of the entry vector
  uint32_t next_index = 1;
};

// Decodes the key stored at slot content s and compares (sampled or whole).
int slot_holds_key(const build_state& b, uint32_t s, const char* key) {
  uint32_t after = 0;
  // Reads positions through the table but takes s from the unpacked slots, since t->slots does not
  // exist yet while keys are being inserted.
  const uint32_t pos = b.t->indirect ? b.t->positions[s] : s;
  return compare_stored_key(b.t, pos, key, &after);
}

void insert_key(build_state& b, const char* key, uint32_t value, const char* info) {
  huf_hash_string* t = b.t;
  const uint32_t f1 = filter1_hash_huf_hash_string(key, t->filter_bits);
  const uint32_t f2 = filter2_hash_huf_hash_string(key, t->filter_bits);
  // Has to be computed before the two bits are set below. If either bit was still clear, this key
  // cannot have been inserted before, and the costly comparison with each occupied slot is
  // skipped.
  const bool check = filter_bit(t->filter, f1) && filter_bit(t->filter, f2);
  set_filter_bit(t->filter, f1);
  set_filter_bit(t->filter, f2);
  uint32_t k = slot_hash_huf_hash_string(key, t->slot_count);
  // The loop has no counter of its own; it ends because the table has more slots than source
  // lines, so an empty slot is always left.
  for (;;) {
    const uint32_t s = b.slots[k];
    if (s == 0) break;
    // In a sampled table this also drops a different key whose stored characters are the same as
    // those of an earlier one. verify_sampled later finds such keys and records their answers as
    // exceptions.
    if (check && slot_holds_key(b, s, key)) return;  // the first line of a key wins
    k = k + 1 == t->slot_count ? 0 : k + 1;
  }
  if (t->indirect) {
    const uint32_t v = b.next_index++;
    b.slots[k] = v;
    // The position is noted before append_key moves b.p past the key. Indirect tables keep their
    // value in the values array, and nothing follows the key in the entry vector.
    t->positions[v] = b.p;
    t->values[v] = value;
    append_key(t, key, &b.p);
    return;
  }
  b.slots[k] = b.p;
  append_key(t, key, &b.p);
  // The information starts at the bit right after the key, which is the position probe hands back
  // in *after. A coder takes precedence over value_flag; with neither, only the key is stored.
  if (t->coder != nullptr)
    b.p += t->coder->encode(t->entries, b.p, info, t->coder->info);
  else if (t->value_flag)
    b.p += write_bits_bit_vector(t->entries, b.p, t->value_width, value);
}

void add_exception(huf_hash_string* t, const char* key, uint32_t type) {
  if (t->exceptions == nullptr) {
    t->exceptions = init_at_l13(1000);
    if (t->exceptions == nullptr) return;
    // The table counts as one holder of the automaton, and free_huf_hash_string gives that count
    // back with owner 0.
    if (t->exceptions->owner == 0) ++t->exceptions->refcount;
    add_state_atl13(t->exceptions);
  }
  add_path_tree_atl13(t->exceptions, 0, key, type);
}

// The verification pass of sampled tables.
void verify_sampled(build_state& b, FILE* f, char separator) {
  // Looks up every source line in the finished table and records those whose answer differs from
  // the line. It needs the packed slots, because it goes through the public lookups.
  huf_hash_string* t = b.t;
  std::unique_ptr<d_int, free_fn<free_d_int>> scratch(new_d_int(100));
  std::string line, key;
  uint32_t count = 0, lineno = 0;
  if (verbose_build) P_THROWF(MV_MESSAGE, "pe: ");
  while (read_text_line(f, &line)) {
    if (line.empty()) continue;
    if (lineno % 65536 == 0) progress("%u...", lineno);
    ++lineno;
    const size_t sep = mvcl_source::cut_key(line, separator, key);
    if (sep == std::string::npos) {
      P_THROWF(MV_WARNING, "Line has missing info field\n==> %s\n", line.c_str());
      continue;
    }
    const char* info = line.c_str() + sep + 1;
    if (t->coder == nullptr) {
      const uint32_t value = decimal_value(info);
      if (lookup_value_huf_hash_string(key.c_str(), nullptr, t) != value) {
        // Stored as value + 1, which lookup_value_huf_hash_string undoes: value 0 is kept as 1 and
        // comes back as 0.
        add_exception(t, key.c_str(), value + 1);
        ++count;
      }
    } else {
      const bit_vector* v = nullptr;
      const uint32_t pos = lookup_position_huf_hash_string(&v, key.c_str(), t);
      if (pos != MV_NONE && !t->coder->compare(v, pos, info, t->coder->info, scratch.get())) {
        // With a coder the exception holds the bit position itself, without an offset, and the
        // information is then appended at that position. b.p may grow past what slot_width was
        // computed for, since these positions go into the automaton and not into slots.
        add_exception(t, key.c_str(), b.p);
        ++count;
        b.p += t->coder->encode(t->entries, b.p, info, t->coder->info);
      }
    }
  }
  progress("%u.\n", lineno);
  // Stored only now: lookups of this pass do not consult the exceptions.
  t->exception_count = count;
}

// The exception automaton's answer for the key, or its table form's (image
// copies carry only the table form); MV_NONE when neither holds the key.
uint32_t exception_of(const huf_hash_string* t, const char* key) {
  // The automaton goes first, and its answer is final even when it is MV_NONE; the table form is
  // consulted only if there is no automaton.
  if (t->exceptions != nullptr) return lookup_at_l13(key, t->exceptions);
  if (t->exception_table != nullptr)
    return lookup_at_tab_l13(key, static_cast<const AT_TAB_L13*>(t->exception_table));
  return MV_NONE;
}

}  // namespace

// Multiplies and adds over the bytes, wrapping at 32 bits. For "a" (97) the sum is 27 * 3 + 97 =
// 178, and with m = 40 the bit is 18. Stored tables hold filter bits placed by this formula, so
// changing it would make their keys unfindable.
uint32_t filter1_hash_huf_hash_string(const char* key, uint32_t m) {
  uint32_t h = 27;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = h * 3u + *p;
  return h % m;
}

// Same scheme with another start and factor, so that keys which collide in the first hash seldom
// do so here. "a" gives 53 * 5 + 97 = 362, which is bit 2 when m = 40.
uint32_t filter2_hash_huf_hash_string(const char* key, uint32_t m) {
  uint32_t h = 53;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = h * 5u + *p;
  return h % m;
}

// The extra multiplication at the end spreads the last byte too; without it, keys differing only
// there would land in nearby slots. The slot order in stored files depends on this formula.
uint32_t slot_hash_huf_hash_string(const char* key, uint32_t m) {
  uint32_t h = 5;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = h * 62342347u + *p;
  return (h * 62342347u) % m;
}

void set_verbose_build(int flag) { verbose_build = flag; }
int get_verbose_build() { return verbose_build; }
huf_hash_string* get_building_huf_hash_string() { return building_table; }

huf_hash_string* new_huf_hash_string() {
  return static_cast<huf_hash_string*>(mem_calloc(sizeof(huf_hash_string)));
}

huf_hash_string* build_from_file_huf_hash_string(const char* path, char separator,
                                                 uint32_t indirect, uint32_t value_flag,
                                                 uint32_t sampled, info_coder* coder) {
  owner_ptr<huf_hash_string, free_huf_hash_string> guard(new_huf_hash_string());
  huf_hash_string* t = guard.get();
  if (t == nullptr) return nullptr;
  t->coder = coder;
  t->indirect = indirect ? 1 : 0;
  t->value_flag = value_flag ? 1 : 0;
  t->sampled = sampled ? 1 : 0;
  building_table = t;
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return guard.release();
  }
  // First pass: counts.
  uint32_t counts[256] = {};
  uint32_t lines = 0, largest = 0;
  std::string line, key;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    if (lines % 65536 == 0) progress("%u...", lines);
    const size_t sep = mvcl_source::cut_key(line, separator, key);
    for (const char c : key) {
      // Keys are stored through c_str(), so bytes after an embedded zero never reach the entry
      // vector and are not counted.
      if (c == 0) break;
      ++counts[static_cast<unsigned char>(c)];
    }
    // One terminator per key, which gives symbol 0 a place in the Huffman code. The counts cover
    // whole keys even for sampled tables, so every byte that gets stored has been counted.
    ++counts[0];
    ++lines;
    if (value_flag && coder == nullptr && sep != std::string::npos) {
      const uint32_t v = decimal_value(line.c_str() + sep + 1);
      if (v > largest) largest = v;
    }
  }
  progress("%u.\n", lines);
  // Keeps the 32-bit sizes below from wrapping: with fewer than 2^26 lines, 4 * lines fits, and
  // slot_count times a slot width of up to 32 bits stays under 2^32.
  if (lines >= (1u << 26)) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return nullptr;
  }
  // Sizes.
  t->entry_count = lines;
  t->value_width = bits_of_u32(largest);
  t->filter_bits = 4 * lines;
  // About one and a half slots per line, and always more slots than lines. Ten lines give (10 +
  // 10) * 1.5 = 30 slots and 40 filter bits.
  t->slot_count = static_cast<uint32_t>(std::nearbyint((lines + 10) * 1.5));
  t->filter = static_cast<uint32_t*>(mem_calloc(((t->filter_bits + 15) / 16 + 1) * 4));
  t->key_code = build_hf_ascii(counts);
  t->entries = new_bit_vector(
      lines == 0 ? 64 : static_cast<uint32_t>(std::min<uint64_t>(100ull * lines, 1u << 30)));
  if (!t->filter || !t->key_code || !t->entries) return nullptr;
  if (t->indirect) {
    t->positions = static_cast<uint32_t*>(mem_calloc((lines + 1) * 4ull));
    t->values = static_cast<uint32_t*>(mem_calloc((lines + 1) * 4ull));
    if (!t->positions || !t->values) return nullptr;
  }
  build_state b{t, std::vector<uint32_t>(t->slot_count, 0)};
  // Second pass: filling.
  std::rewind(f.get());
  uint32_t lineno = 0;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    if (lineno % 65536 == 0) progress("%u...", lineno);
    ++lineno;
    const size_t sep = mvcl_source::cut_key(line, separator, key);
    const char* info = sep == std::string::npos ? "" : line.c_str() + sep + 1;
    if (sep == std::string::npos && verbose_build)
      P_THROWF(MV_MESSAGE, "entry with no information: %s.\n", line.c_str());
    const uint32_t value = (sep == std::string::npos || coder != nullptr) ? 0 : decimal_value(info);
    insert_key(b, key.c_str(), value, info);
  }
  progress("%u.\n", lineno);
  // Pack the slots.
  t->slot_width = bits_of_u32(b.p + 10);
  const uint64_t slot_bits = uint64_t{t->slot_width} * t->slot_count;
  t->slots = new_bit_vector(static_cast<uint32_t>(slot_bits));
  if (!t->slots) return nullptr;
  for (uint32_t k = 0; k < t->slot_count; ++k)
    if (b.slots[k] != 0)
      write_bits_bit_vector(t->slots, k * t->slot_width, t->slot_width, b.slots[k]);
  // Empty slots are not written, so the used length is raised to take in those at the end of the
  // table as well.
  if (t->slots->nbits < slot_bits) t->slots->nbits = static_cast<uint32_t>(slot_bits);
  std::vector<uint32_t>().swap(b.slots);
  if (t->sampled) {
    // Runs after packing, because its lookups read t->slots, and before the entry vector is
    // shrunk, because it may append more coded information.
    std::rewind(f.get());
    verify_sampled(b, f.get(), separator);
  }
  if (t->entries->nbits < b.p) t->entries->nbits = b.p;
  shrink_bit_vector(t->entries, b.p / 8 + 10);
  if (verbose_build) P_THROWF(MV_MESSAGE, "Done.\n");
  return guard.release();
}

uint32_t lookup_value_huf_hash_string(const char* key, uint32_t* index, const huf_hash_string* t) {
  if (t == nullptr || t->entry_count == 0) return MV_NONE;
  // Exceptions come before the probe: in a sampled table the probe can succeed with the answer of
  // another key that has the same stored form.
  if (t->exception_count > 0) {
    const uint32_t v = exception_of(t, key);
    if (v != MV_NONE) {
      if (index) *index = 0;
      return v - 1;
    }
  }
  uint32_t after = 0;
  const uint32_t s = probe(t, key, &after);
  if (s == 0) return MV_NONE;
  if (t->indirect) {
    if (index) *index = s;
    return t->values[s];
  }
  if (index) *index = MV_NONE;
  return get_bits_bit_vector(t->entries, after, t->value_width);
}

uint32_t lookup_position_huf_hash_string(const bit_vector** vector, const char* key,
                                         const huf_hash_string* t) {
  if (t == nullptr || t->entry_count == 0) return MV_NONE;
  if (vector) *vector = t->entries;
  if (t->exception_count > 0) {
    const uint32_t v = exception_of(t, key);
    // Undoes what verify_sampled stored: under a coder the number is already a position. The coder
    // must therefore be attached for such exceptions to come back unshifted.
    if (v != MV_NONE) return t->coder != nullptr ? v : v - 1;
  }
  if (t->indirect) return MV_NONE;
  uint32_t after = 0;
  // The slot content itself is not needed here, only whether the key was found; the answer is the
  // position after the key.
  if (probe(t, key, &after) == 0) return MV_NONE;
  return after;
}

void free_huf_hash_string(huf_hash_string* t, int32_t owner) {
  if (t == nullptr) return;
  // For an image copy only the shell of the slot vector and the record are released; the other
  // pointers are left alone.
  if (t->owner == -1) {
    free_bit_vector_shell(t->slots);
    mem_free(t);
    return;
  }
  // A caller whose owner does not match leaves the count unchanged, and the table stays alive.
  if (t->refcount > 1) {
    if (t->owner == owner) --t->refcount;
    return;
  }
  if (building_table == t) building_table = nullptr;
  mem_free(t->filter);
  free_bit_vector(t->slots);
  free_bit_vector(t->entries);
  mem_free(t->positions);
  mem_free(t->values);
  free_hf_ascii(t->key_code);
  // The coder is not released here, since the table never owned it.
  free_at_l13(t->exceptions, 0);
  mem_free(t);
}

// ---- file form ----

int write_huf_hash_string(FILE* f, const huf_hash_string* t) {
  write_two_u32(f, HUF_HASH_STRING_TYPE, HUF_HASH_STRING_VERSION);
  write_u32(f, t->entry_count);
  write_u32(f, t->slot_count);
  write_u32(f, t->filter_bits);
  // One 16-bit half per filter word, rounded up: 40 filter bits make 3 halves. The reader derives
  // the same number from filter_bits, so no separate count is written.
  const uint32_t halves = (t->filter_bits + 15) / 16;
  for (uint32_t i = 0; i < halves; ++i) write_u16(f, t->filter ? t->filter[i] : 0);
  int ok = 1;
  if (t->slots) {
    ok &= write_bit_vector(f, t->slots);
  } else {
    // Two zero words take the place of a missing vector, so the fields after it keep their order.
    write_two_u32(f, 0, 0);
  }
  write_u32(f, t->slot_width);
  write_u32(f, t->indirect);
  write_u32(f, t->value_flag);
  ok &= write_hf_ascii_v1(f, t->key_code);
  if (t->entries) {
    ok &= write_bit_vector(f, t->entries);
  } else {
    write_two_u32(f, 0, 0);
  }
  write_u32(f, t->value_width);
  write_u32(f, t->checksum_width);
  write_u32(f, t->sampled);
  write_u32(f, t->exception_count);
  if (t->exceptions != nullptr) {
    write_u32(f, HUF_HASH_STRING_EXCEPTION_MARKER);
    ok &= write_at_l13(f, t->exceptions);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  return ok && !std::ferror(f);
}

namespace {

huf_hash_string* bad_body() {
  P_THROWF(MV_ERROR, "Invalid string hash body.\n");
  return nullptr;
}

}  // namespace

huf_hash_string* read_huf_hash_string(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  sr_read_u32(&r, &version);
  if (r.failed || type != HUF_HASH_STRING_TYPE ||
      (version != 1 && version != 2 && version != 100)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  owner_ptr<huf_hash_string, free_huf_hash_string> guard(new_huf_hash_string());
  huf_hash_string* t = guard.get();
  if (t == nullptr) return nullptr;
  sr_read_u32(&r, &t->entry_count);
  sr_read_u32(&r, &t->slot_count);
  sr_read_u32(&r, &t->filter_bits);
  if (r.failed) return bad_body();
  const uint64_t words = (uint64_t{t->filter_bits} + 15) / 16;
  // The older versions spend a 32-bit word on every 16 filter bits, which is filter_bits / 4
  // bytes. For 40 bits that is 10 bytes, or two and a half words, against 3 halves (6 bytes) in
  // version 2.
  const uint64_t stored = version == 2 ? words * 2 : uint64_t{t->filter_bits} / 4;
  // The size is checked before it is used for an allocation or a read.
  if (!sr_check_count(&r, stored, 1)) return bad_body();
  t->filter = static_cast<uint32_t*>(mem_calloc((words + 1) * 4));
  if (!t->filter) return nullptr;
  if (version == 2) {
    for (uint64_t i = 0; i < words; ++i) {
      uint16_t h = 0;
      if (!sr_read_u16(&r, &h)) return bad_body();
      t->filter[i] = h;
    }
  } else {
    std::vector<uint8_t> raw(stored);
    if (stored && !sr_read_bytes(&r, raw.data(), stored)) return bad_body();
    // Assembles the words from bytes, lowest byte first, so the result does not depend on the
    // machine's byte order. An incomplete last word fills only its low bytes, which is where the
    // filter bits are.
    for (uint64_t i = 0; i < stored; ++i) t->filter[i / 4] |= uint32_t{raw[i]} << (8 * (i % 4));
    for (uint64_t i = 0; i < words; ++i) t->filter[i] &= 0xFFFFu;
  }
  t->slots = read_bit_vector(f);
  if (!t->slots) return nullptr;
  // read_bit_vector and read_hf_ascii take their data from f directly, so the reader is made anew
  // at the current place in the file before more words are read.
  r = make_stream_reader(f);
  sr_read_u32(&r, &t->slot_width);
  sr_read_u32(&r, &t->indirect);
  sr_read_u32(&r, &t->value_flag);
  if (r.failed) return bad_body();
  t->key_code = read_hf_ascii(f);
  if (!t->key_code) return nullptr;
  t->entries = read_bit_vector(f);
  if (!t->entries) return nullptr;
  r = make_stream_reader(f);
  sr_read_u32(&r, &t->value_width);
  sr_read_u32(&r, &t->checksum_width);
  sr_read_u32(&r, &t->sampled);
  sr_read_u32(&r, &t->exception_count);
  uint32_t marker = 0;
  sr_read_u32(&r, &marker);
  if (r.failed) return bad_body();
  if (marker == HUF_HASH_STRING_EXCEPTION_MARKER) {
    t->exceptions = read_at_l13(f);
    if (!t->exceptions) return nullptr;
    // Takes the table's own hold on the automaton, matching the release in free_huf_hash_string.
    ++t->exceptions->refcount;
  } else if (marker != BIN_ABSENT) {
    return bad_body();
  }
  // Indirect tables cannot be stored (their arrays are not in the file).
  t->indirect = 0;
  if (!verify_huf_hash_string(t)) return bad_body();
  return guard.release();
}

int verify_huf_hash_string(const huf_hash_string* t) {
  if (t == nullptr) return 0;
  // An empty table is accepted whatever its other fields hold, because both lookups return before
  // they touch them.
  if (t->entry_count == 0) return 1;
  if (t->filter == nullptr || t->key_code == nullptr || t->entries == nullptr ||
      t->slots == nullptr)
    return 0;
  // With no more slots than entries there might be no empty slot, so such a table is rejected
  // before the slots are read.
  if (t->filter_bits == 0 || t->slot_count == 0 || t->slot_count <= t->entry_count) return 0;
  if (t->slot_width == 0 || t->slot_width > 32 || t->value_width > 32 || t->checksum_width > 32)
    return 0;
  // Multiplied in 64 bits so that large counts cannot wrap and pass. It has to come before the
  // loop below, which reads every slot.
  if (uint64_t{t->slot_width} * t->slot_count > 8ull * t->slots->nbytes) return 0;
  if (t->slots->nbits > 8ull * t->slots->nbytes || t->entries->nbits > 8ull * t->entries->nbytes)
    return 0;
  // Every slot is empty or a position inside the entry vector; at least one
  // slot is empty, so every probe ends.
  const uint64_t limit = 8ull * t->entries->nbytes;
  uint32_t empty = 0;
  for (uint32_t k = 0; k < t->slot_count; ++k) {
    const uint32_t s = slot_at(t, k);
    if (s == 0)
      ++empty;
    else if (t->indirect ? s > t->entry_count : s >= limit)
      return 0;
  }
  return empty > 0 && verify_hf_ascii(t->key_code);
}
