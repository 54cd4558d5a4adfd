// Accented-character tables: text and binary forms, tests and mappings.
#include "mvtkzo/accentuated_char.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Classifies and maps single bytes through 256-entry tables held in one record. A record starts
// with identity maps and is filled by the text reader or the binary reader; both finish in
// install_blocks, which turns block offsets into pointers. Lower-casing goes through those
// pointers and takes the first lower form, while upper-casing and accent removal are direct table
// lookups. The d_string forms size their output first and then run the same loops as the buffer
// forms. The mapping calls write one field of the record, keep_accents, which picks between the
// two upper-case tables.
constexpr uint32_t kNoOffset = 100000000u;

void set_identity(uint8_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

// Installs two blocks with their offset tables (kNoOffset: null) into t.
int install_blocks(accentuated_char* t, const std::string& b1, const uint32_t* off1,
                   const std::string& b2, const uint32_t* off2) {
  // Both copies are made before t changes, so when memory runs out t keeps its old blocks and the
  // pointers into them. The extra byte takes a closing zero and keeps the request above zero for
  // an empty block.
  char* lower = static_cast<char*>(mem_alloc(b1.size() + 1));
  char* family = static_cast<char*>(mem_alloc(b2.size() + 1));
  if (lower == nullptr || family == nullptr) {
    mem_free(lower);
    mem_free(family);
    return 0;
  }
  std::memcpy(lower, b1.data(), b1.size());
  lower[b1.size()] = '\0';
  std::memcpy(family, b2.data(), b2.size());
  family[b2.size()] = '\0';
  mem_free(t->lower_bytes);
  mem_free(t->family_bytes);
  t->lower_bytes = lower;
  t->family_bytes = family;
  t->lower_size = static_cast<uint32_t>(b1.size());
  t->family_size = static_cast<uint32_t>(b2.size());
  for (int i = 0; i < 256; ++i) {
    // The offsets are not checked here: read_block has tested those from a file, and the text
    // reader takes its own from the growing blocks.
    t->lower_forms[i] = off1[i] == kNoOffset ? nullptr : lower + off1[i];
    t->families[i] = off2[i] == kNoOffset ? nullptr : family + off2[i];
  }
  return 1;
}

uint8_t byte_at(const char* text, size_t i) { return static_cast<uint8_t>(text[i]); }

// A letter may have several lower forms, and the first one wins. A null or empty form means the
// byte has no lower case and stays as it is.
uint8_t lower_of(const accentuated_char* t, uint8_t c) {
  const char* f = t->lower_forms[c];
  return f != nullptr && f[0] != '\0' ? static_cast<uint8_t>(f[0]) : c;
}

// Output has the length of the input. Each byte is read before the same index is written, so out
// and text may be the same buffer.
void map_through(char* out, const char* text, const uint8_t* table) {
  size_t i = 0;
  for (; text[i] != '\0'; ++i) out[i] = static_cast<char>(table[byte_at(text, i)]);
  out[i] = '\0';
}

// Sizes out to the text and returns its buffer, or null when it cannot grow.
char* sized(d_string* out, const char* text) {
  size_t n = std::strlen(text);
  if (!clear_resize_d_string(out, n + 10)) return nullptr;
  set_length_d_string(out, n);
  return get_d_string(out);
}

// Any nonzero mode selects the accent-keeping map, which matters because the binary reader takes
// the stored mode word unchanged.
const uint8_t* upper_map(const accentuated_char* t, uint32_t mode) {
  return mode ? t->to_upper : t->to_upper_plain;
}
uint32_t mode_of(const accentuated_char* t) {
  // The const_cast is needed because atomic_ref takes a non-const object; the field is only loaded
  // here. Relaxed order is enough since the mode does not announce any other data.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(t->keep_accents))
      .load(std::memory_order_relaxed);
}
void store_mode(accentuated_char* t, uint32_t mode) {
  std::atomic_ref<uint32_t>(t->keep_accents).store(mode, std::memory_order_relaxed);
}

int refuse_table() {
  P_THROWF(MV_ERROR, "Invalid accented-character table.");
  return 0;
}

// Reads a block and its 256 offsets; every offset must start a string that
// ends inside the block.
int read_block(stream_reader* r, std::string* block, uint32_t* offsets) {
  uint32_t size = 0;
  // The size is tested against the stream before the block is allocated, so a damaged size is
  // refused instead of causing a huge request.
  if (!sr_read_u32(r, &size) || !sr_check_count(r, size, 1)) return 0;
  block->assign(size, '\0');
  if (size > 0 && !sr_read_bytes(r, block->data(), size)) return 0;
  for (int i = 0; i < 256; ++i) {
    if (!sr_read_u32(r, &offsets[i])) return 0;
    if (offsets[i] == kNoOffset) continue;
    // The range test comes first because the length given to memchr would wrap around for an
    // offset past the end. With size 0, every offset other than kNoOffset is refused.
    if (offsets[i] >= size ||
        std::memchr(block->data() + offsets[i], 0, size - offsets[i]) == nullptr)
      return 0;
  }
  return 1;
}

void write_block(FILE* f, uint32_t size, const char* bytes, const char* const* forms) {
  write_u32(f, size);
  if (size > 0) fwrite_big(bytes, 1, size, f);
  // Pointers are stored as distances from the block start, so each non-null form must point into
  // bytes. A form 6 bytes in is written as 6, and install_blocks adds it to the new address on
  // reading.
  for (int i = 0; i < 256; ++i)
    write_u32(f, forms[i] == nullptr ? kNoOffset : static_cast<uint32_t>(forms[i] - bytes));
}

}  // namespace

accentuated_char* new_accentuated_char() {
  auto* t = static_cast<accentuated_char*>(mem_calloc(sizeof(accentuated_char)));
  if (t == nullptr) return nullptr;
  set_identity(t->to_upper_plain);
  set_identity(t->to_upper);
  set_identity(t->to_base);
  return t;
}

void free_accentuated_char(accentuated_char* t, int32_t owner) {
  if (t == nullptr) return;
  // The count starts at 0, so 0 and 1 both mean the last holder, and the record is then freed
  // whatever owner is passed. With more holders, a call with another owner changes nothing.
  if (t->refcount <= 1) {
    if (t->owner != -1) {
      mem_free(t->lower_bytes);
      mem_free(t->family_bytes);
    }
    mem_free(t);
  } else if (t->owner == owner) {
    --t->refcount;
  }
}

accentuated_char* read_accentuated_char(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0, mode = 0;
  sr_read_u32(&r, &type);
  if (!sr_read_u32(&r, &version)) {
    refuse_table();
    return nullptr;
  }
  accentuated_char* t = new_accentuated_char();
  if (t == nullptr) return nullptr;
  if (version != ACCENTUATED_CHAR_VERSION) {
    P_THROWF(MV_ERROR, "ADD MESSAGE.");
    return t;
  }
  std::string b1, b2;
  uint32_t off1[256], off2[256];
  // The order of these reads is the file layout and must match write_accentuated_char. The &&
  // chain stops at the first failure, so the offset arrays are used only when both blocks were
  // read in full.
  int ok = sr_read_u32(&r, &mode) && sr_read_bytes(&r, t->is_upper, 256) &&
           sr_read_bytes(&r, t->is_accented, 256) && sr_read_bytes(&r, t->to_upper_plain, 256) &&
           sr_read_bytes(&r, t->to_upper, 256) && read_block(&r, &b1, off1) &&
           read_block(&r, &b2, off2);
  if (!ok) {
    free_accentuated_char(t, 0);
    refuse_table();
    return nullptr;
  }
  t->keep_accents = mode;
  if (!install_blocks(t, b1, off1, b2, off2)) {
    free_accentuated_char(t, 0);
    return nullptr;
  }
  return t;
}

int write_accentuated_char(FILE* f, const accentuated_char* t) {
  write_u32(f, ACCENTUATED_CHAR_TYPE);
  write_u32(f, ACCENTUATED_CHAR_VERSION);
  write_u32(f, t->keep_accents);
  fwrite_big(t->is_upper, 1, 256, f);
  fwrite_big(t->is_accented, 1, 256, f);
  fwrite_big(t->to_upper_plain, 1, 256, f);
  fwrite_big(t->to_upper, 1, 256, f);
  write_block(f, t->lower_size, t->lower_bytes, t->lower_forms);
  write_block(f, t->family_size, t->family_bytes, t->families);
  // The stream's error flag stays set once a write has failed, so this one test covers the writes
  // above.
  return ferror(f) ? 0 : 1;
}

accentuated_char* read_text_accentuated_char(FILE* stream) {
  accentuated_char* t = new_accentuated_char();
  d_string* line = new_d_string(200);
  if (t == nullptr || line == nullptr) {
    free_accentuated_char(t, 0);
    free_d_string(line);
    return nullptr;
  }
  std::string b1, b2;
  uint32_t off1[256], off2[256];
  // Letters the text never mentions keep the marker and end up with null forms and families.
  for (int i = 0; i < 256; ++i) off1[i] = off2[i] = kNoOffset;
  while (fgets_d_string(line, stream)) {
    const char* s = get_d_string(line);
    size_t n = length_d_string(line);
    if (n == 0 || s[0] == ' ') break;
    uint8_t u = byte_at(s, 0);
    size_t i = 1;
    size_t lower_start = b1.size();
    uint8_t first_lower = 0;
    // Bytes up to the first blank are lower forms of u. For the line "Ee" this maps e to E in both
    // upper-case tables and adds "e" with a closing zero to block 1.
    for (; i < n && s[i] != ' '; ++i) {
      uint8_t l = byte_at(s, i);
      if (first_lower == 0) first_lower = l;
      t->to_upper_plain[l] = u;
      t->to_upper[l] = u;
      b1.push_back(static_cast<char>(l));
    }
    b1.push_back('\0');
    t->is_upper[u] = 1;
    // A letter that opens two lines gets the offsets of the later one; the earlier strings stay in
    // the block unreferenced.
    off1[u] = static_cast<uint32_t>(lower_start);
    // The family: U then every accented capital.
    size_t family_start = b2.size();
    // The base letter leads its own family, which is why print_accentuated_char starts one byte
    // in.
    b2.push_back(static_cast<char>(u));
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    while (i < n) {
      while (i < n && s[i] == ' ') ++i;
      size_t j = i;
      while (j < n && s[j] != ' ') ++j;
      // An item gives its first two bytes as accented capital and lower form. Longer items lose
      // the rest, and a single byte is passed over.
      if (j - i >= 2) pairs.emplace_back(byte_at(s, i), byte_at(s, i + 1));
      i = j;
    }
    for (const auto& p : pairs) b2.push_back(static_cast<char>(p.first));
    b2.push_back('\0');
    off2[u] = static_cast<uint32_t>(family_start);
    for (auto [a, l] : pairs) {
      t->is_upper[a] = 1;
      t->is_accented[a] = 1;
      // This runs after the base loop, so it overrides to_upper for a byte listed in both places.
      // With é listed after E and again in a pair with É, to_upper gives É while to_upper_plain
      // still gives E.
      t->to_upper[l] = a;
      t->to_base[a] = u;
      // An accented lower-case letter goes back to the first lower form of the line, or to itself
      // when the line has none.
      t->to_base[l] = first_lower != 0 ? first_lower : l;
      off1[a] = static_cast<uint32_t>(b1.size());
      b1.push_back(static_cast<char>(l));
      b1.push_back('\0');
      // The offset is taken before the zero byte, so the family of an accented capital reads as an
      // empty string.
      off2[a] = static_cast<uint32_t>(b2.size());
      b2.push_back('\0');
      b2.push_back(static_cast<char>(a));
      b2.push_back('\0');
    }
  }
  free_d_string(line);
  if (!install_blocks(t, b1, off1, b2, off2)) {
    free_accentuated_char(t, 0);
    return nullptr;
  }
  return t;
}

void print_accentuated_char(FILE* f, const accentuated_char* t) {
  for (int u = 0; u < 256; ++u) {
    // Accented capitals are skipped because they are printed inside the line of their base letter.
    if (!t->is_upper[u] || t->is_accented[u] || t->families[u] == nullptr) continue;
    fputc(u, f);
    if (t->lower_forms[u] != nullptr) fputs(t->lower_forms[u], f);
    for (const char* a = t->families[u] + 1; *a != '\0'; ++a) {
      uint8_t c = static_cast<uint8_t>(*a);
      fputc(' ', f);
      fputc(c, f);
      if (t->lower_forms[c] != nullptr) fputs(t->lower_forms[c], f);
    }
    fputc('\n', f);
  }
  // The empty line ends the section, which is where read_text_accentuated_char stops.
  fputc('\n', f);
}

// ---- tests ----

int all_upper_accentuated_char(const char* text, const accentuated_char* t) {
  // Empty text passes this test and no_upper_accentuated_char alike. A digit or blank makes it
  // fail unless the table lists that byte as a capital.
  for (size_t i = 0; text[i] != '\0'; ++i)
    if (!t->is_upper[byte_at(text, i)]) return 0;
  return 1;
}
int no_upper_accentuated_char(const char* text, const accentuated_char* t) {
  for (size_t i = 0; text[i] != '\0'; ++i)
    if (t->is_upper[byte_at(text, i)]) return 0;
  return 1;
}
int is_upper_char_accentuated_char(uint8_t c, const accentuated_char* t) { return t->is_upper[c]; }
int is_not_upper_char_accentuated_char(uint8_t c, const accentuated_char* t) {
  return t->is_upper[c] ? 0 : 1;
}
int has_accent_accentuated_char(const char* text, const accentuated_char* t) {
  if (t == nullptr) return 0;
  for (size_t i = 0; text[i] != '\0'; ++i)
    if (t->is_accented[byte_at(text, i)]) return 1;
  return 0;
}

// ---- mappings ----

void lower_table_accentuated_char(uint8_t* buffer, const accentuated_char* t) {
  for (int i = 0; i < 256; ++i) buffer[i] = lower_of(t, static_cast<uint8_t>(i));
}
uint8_t lower_char_accentuated_char(uint8_t c, const accentuated_char* t) { return lower_of(t, c); }

void map_case_chars(char* buffer, const char* text, const accentuated_char* t) {
  size_t i = 0;
  for (; text[i] != '\0'; ++i) buffer[i] = static_cast<char>(lower_of(t, byte_at(text, i)));
  buffer[i] = '\0';
}
void lower_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t) {
  if (char* b = sized(out, text)) map_case_chars(b, text, t);
}
void map_case_bytes(d_string* out, const char* text, const accentuated_char* t) {
  lower_string_accentuated_char(out, text, t);
}

void upper_buffer_accentuated_char(char* buffer, const char* text, const accentuated_char* t) {
  // The mode is read once, so one text is mapped with one table even if another thread changes the
  // mode meanwhile.
  map_through(buffer, text, upper_map(t, mode_of(t)));
}
void upper_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t) {
  if (char* b = sized(out, text)) upper_buffer_accentuated_char(b, text, t);
}
namespace {
// The setting forms: store the mode, then map with that mode.
void upper_with_mode(char* buffer, const char* text, accentuated_char* t, uint32_t mode) {
  // The stored mode outlives the call and steers later upper_buffer_accentuated_char calls. The
  // mapping uses the argument rather than reading the field back, so a concurrent store cannot
  // alter this result.
  store_mode(t, mode);
  map_through(buffer, text, upper_map(t, mode));
}
void upper_string_with_mode(d_string* out, const char* text, accentuated_char* t, uint32_t mode) {
  // The mode is stored even when out cannot grow and no text is mapped.
  store_mode(t, mode);
  if (char* b = sized(out, text)) map_through(b, text, upper_map(t, mode));
}
}  // namespace

void upper_keep_accents_buffer(char* buffer, const char* text, accentuated_char* t) {
  upper_with_mode(buffer, text, t, 1);
}
void upper_keep_accents_string(d_string* out, const char* text, accentuated_char* t) {
  upper_string_with_mode(out, text, t, 1);
}
void upper_plain_buffer(char* buffer, const char* text, accentuated_char* t) {
  upper_with_mode(buffer, text, t, 0);
}
void upper_plain_string(d_string* out, const char* text, accentuated_char* t) {
  upper_string_with_mode(out, text, t, 0);
}
uint8_t to_upper_plain_char_accentuated_char(uint8_t c, const accentuated_char* t) {
  return t->to_upper_plain[c];
}
void deaccent_buffer_accentuated_char(char* buffer, const char* text, const accentuated_char* t) {
  map_through(buffer, text, t->to_base);
}
void deaccent_string_accentuated_char(d_string* out, const char* text, const accentuated_char* t) {
  if (char* b = sized(out, text)) map_through(b, text, t->to_base);
}
