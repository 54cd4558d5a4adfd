// Character normalizer: 256 replacement strings, their file form and the
// process-wide current normalizer.
#include "mvltk/character_normalizer.h"

#include <atomic>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"

namespace {

// Null means that none is installed. The pointer owns nothing: replacing it releases no
// normalizer, so whoever installs one must keep it alive while threads may still use it.
std::atomic<character_normalizer*> current_normalizer{nullptr};

}  // namespace

character_normalizer* new_character_normalizer() {
  auto* n = static_cast<character_normalizer*>(mem_alloc(sizeof(character_normalizer)));
  if (n == nullptr) return nullptr;
  n->entries = new_d_strings(CHARACTER_NORMALIZER_ENTRIES);
  if (n->entries == nullptr || reset_character_normalizer(n) != 0) {
    free_d_strings(n->entries, 0);
    mem_free(n);
    return nullptr;
  }
  return n;
}

int free_character_normalizer(character_normalizer* n) {
  if (n == nullptr) return -1;
  free_d_strings(n->entries, 0);
  mem_free(n);
  return 0;
}

int reset_character_normalizer(character_normalizer* n) {
  if (n == nullptr || n->entries == nullptr) return -1;
  // The loop then gives every index from 0 to 255 an empty string, so apply finds an entry for
  // whichever byte it looks up.
  clear_d_strings(n->entries);
  for (uint32_t b = 0; b < CHARACTER_NORMALIZER_ENTRIES; ++b)
    if (!set_d_strings(n->entries, b, "")) return -1;
  return 0;
}

int set_entry_character_normalizer(character_normalizer* n, uint32_t byte,
                                   const char* replacement) {
  // Only the low 8 bits select the entry: 321 changes entry 65, while 256 masks to 0 and is
  // refused.
  if (n == nullptr || replacement == nullptr || (byte & 255u) == 0) return -1;
  return set_compact_d_strings(n->entries, byte & 255u, replacement) ? 0 : -1;
}

char* apply_character_normalizer(character_normalizer* n, const char* text, d_string* out) {
  if (n == nullptr || text == nullptr || out == nullptr) return nullptr;
  clear_d_string(out);
  // Reading the text as unsigned bytes keeps the index in 1 to 255. Through a signed char, byte
  // 233 would become -23.
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const char* r = get_d_strings(nullptr, n->entries, *p);
    // An empty entry drops its byte from the output, so a freshly made normalizer turns every text
    // into an empty one.
    if (*r != 0 && cat_d_string(out, r) == nullptr) return nullptr;
  }
  return get_d_string(out);
}

int write_character_normalizer(character_normalizer* n, FILE* stream) {
  if (n == nullptr || stream == nullptr) return -1;
  write_u32(stream, CHARACTER_NORMALIZER_MAGIC);
  write_u32(stream, CHARACTER_NORMALIZER_VERSION);
  // A failed word write leaves the stream's error flag, which the flush checks.
  bool ok = write_d_strings(stream, n->entries) && flush_checked_file(stream);
  return ok ? 0 : -1;
}

int save_character_normalizer(character_normalizer* n, const char* path) {
  if (n == nullptr || path == nullptr) return -1;
  checked_save save(path);
  if (save.stream() == nullptr) return -1;
  if (write_character_normalizer(n, save.stream()) != 0) return -1;
  return save.commit() ? 0 : -1;
}

int read_character_normalizer(character_normalizer* n, FILE* stream) {
  if (n == nullptr || stream == nullptr) return -1;
  // Because the entries are emptied first, the magic and version checks below can return at once.
  if (reset_character_normalizer(n) != 0) return -1;
  stream_reader r = make_stream_reader(stream);
  uint32_t magic = 0;
  uint32_t version = 0;
  if (!sr_read_u32(&r, &magic) || magic != CHARACTER_NORMALIZER_MAGIC) return -1;
  if (!sr_read_u32(&r, &version) || version != CHARACTER_NORMALIZER_VERSION) return -1;
  // read_d_strings checks its counts and offsets against the bytes present;
  // a list of more than 256 entries is no normalizer.
  if (read_d_strings(n->entries, stream) == nullptr ||
      count_d_strings(n->entries) > CHARACTER_NORMALIZER_ENTRIES) {
    // The list may have been read in part or with too many entries, so it is emptied again before
    // failure is reported.
    reset_character_normalizer(n);
    return -1;
  }
  return 0;
}

int load_character_normalizer(character_normalizer* n, const char* path) {
  if (n == nullptr || path == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  file_own own(f);
  return read_character_normalizer(n, f);
}

int set_current_character_normalizer(character_normalizer* n) {
  // The release store pairs with the acquire load in the getter: a thread that sees the pointer
  // also sees the entries filled in before it was installed.
  current_normalizer.store(n, std::memory_order_release);
  return 0;
}

character_normalizer* get_current_character_normalizer() {
  return current_normalizer.load(std::memory_order_acquire);
}

character_normalizer* install_character_normalizer_once(character_normalizer* n) {
  character_normalizer* expected = nullptr;
  // When another normalizer is already current, the exchange puts that pointer into expected. If
  // two threads race, both therefore return the winner's normalizer.
  if (current_normalizer.compare_exchange_strong(expected, n, std::memory_order_acq_rel)) return n;
  return expected;
}
