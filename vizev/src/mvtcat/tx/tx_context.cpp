// The matcher's option block: defaults, release, copy, file form, the
// pattern-relations file and the pattern selection.
#include "mvtcat/tx/tx_context.h"

#include <cstring>
#include <string>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/encoding.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtcat/tx/tx_data.h"

namespace {

using context_own = owner_ptr<tx_context, free_tx_context>;

constexpr int32_t kDefaultEncoding = 3;

// The option words stored after the relations, in file order.
constexpr int32_t tx_context::*kMiddleWords[] = {&tx_context::resolve_overlaps_alt,
                                                 &tx_context::option_i,
                                                 &tx_context::merge_mode,
                                                 &tx_context::analysis,
                                                 &tx_context::print_positions,
                                                 &tx_context::option_m,
                                                 &tx_context::print_text,
                                                 &tx_context::print_count,
                                                 &tx_context::print_names,
                                                 &tx_context::option_q,
                                                 &tx_context::fold_case};
// In the record, the selection fields sit between fold_case and encoding. They are in neither
// list, so they are neither written nor read. The reader and the writer both walk these two lists,
// so moving an entry changes the file form on both sides at once.
constexpr int32_t tx_context::*kLastWords[] = {&tx_context::encoding, &tx_context::use_mcatobj,
                                               &tx_context::record_tags};

// The extra 4 bytes make the request non-zero even for n = 0, so an empty array still gets a block
// of its own. For n = 3, 16 bytes are requested and 12 copied. A null result means either a null
// source or no memory, so callers test the source first. The 64-bit product keeps large counts
// from wrapping.
int32_t* copy_words(const int32_t* from, uint32_t n) {
  if (from == nullptr) return nullptr;
  auto* to = static_cast<int32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  if (to != nullptr && n != 0) std::memcpy(to, from, uint64_t{n} * 4);
  return to;
}

// The longest run of letters and "_" from p; p moves past it.
std::string read_name(const char*& p) {
  // The result is empty when p does not stand on a letter or "_". A digit, blank or slash ends the
  // run, and p is left on it for the caller.
  const char* start = p;
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_') ++p;
  return std::string(start, static_cast<size_t>(p - start));
}

}  // namespace

tx_context* new_tx_context() {
  // The zero fill supplies every default not set below: count and owner 0, no relations, no
  // selection. A field added to the record therefore starts at 0, also for read_tx_context, which
  // begins with this block.
  auto* c = static_cast<tx_context*>(mem_calloc(sizeof(tx_context)));
  if (c == nullptr) return nullptr;
  c->resolve_overlaps = 1;
  c->use_tagger = 1;
  c->option_c = 1;
  c->merge_mode = 1;
  c->analysis = 1;
  c->print_positions = 1;
  c->option_m = 1;
  c->print_text = 1;
  c->print_count = 1;
  c->print_names = 1;
  c->encoding = kDefaultEncoding;
  return c;
}

tx_context* new_tx_context_from_tx_data(const tx_data*) { return new_tx_context(); }

void free_tx_context(tx_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  // Both arrays belong to this context alone, since copy_tx_context duplicates them, so they go
  // together with the record.
  mem_free(c->relations);
  mem_free(c->selected);
  mem_free(c);
}

tx_context* copy_tx_context(const tx_context* c) {
  context_own copy(static_cast<tx_context*>(mem_alloc(sizeof(tx_context))));
  if (!copy) return nullptr;
  *copy = *c;
  // The assignment also copied the source's count, owner and array pointers. All four are reset
  // before the first early return. Otherwise releasing a half-made copy would free arrays that
  // still belong to c.
  copy->refcount = 0;
  copy->owner = 0;
  copy->relations = nullptr;
  copy->selected = nullptr;
  if (c->relations != nullptr) {
    copy->relations = copy_words(c->relations, c->relations_size);
    if (copy->relations == nullptr) return nullptr;
  }
  if (c->selected != nullptr) {
    copy->selected = copy_words(c->selected, c->selected_size);
    if (copy->selected == nullptr) return nullptr;
  }
  return copy.release();
}

tx_context* read_tx_context(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!read_typed_header(&r, TX_CONTEXT_TYPE, TX_CONTEXT_VERSION, TX_CONTEXT_VERSION, &version))
    return nullptr;
  context_own c(new_tx_context());
  if (!c) return nullptr;
  auto word = [&](int32_t* v) {
    uint32_t u = 0;
    const int ok = sr_read_u32(&r, &u);
    *v = static_cast<int32_t>(u);
    return ok;
  };
  // The && chain evaluates left to right, so it reads the words in file order and stops at the
  // first failed read.
  int ok = word(&c->resolve_overlaps) && word(&c->use_tagger) && word(&c->option_c) &&
           word(&c->option_d) && word(&c->option_e) && word(&c->has_relations) &&
           sr_read_u32(&r, &c->relations_size);
  if (ok && c->relations_size != 0) {
    // The count comes from the file, so it is checked against the bytes left before it sizes an
    // allocation. A count the stream cannot fill ends as a truncated file.
    ok = sr_check_count(&r, c->relations_size, 4);
    if (ok) {
      c->relations = static_cast<int32_t*>(mem_alloc(uint64_t{c->relations_size} * 4));
      if (c->relations == nullptr) return nullptr;
      for (uint32_t i = 0; ok && i < c->relations_size; ++i) ok = word(&c->relations[i]);
    }
  }
  // After a failure these loops still run but read nothing more, because ok is tested before each
  // read.
  for (auto m : kMiddleWords) ok = ok && word(&(c.get()->*m));
  for (auto m : kLastWords) ok = ok && word(&(c.get()->*m));
  if (!ok) {
    P_THROWF(MV_ERROR, "Truncated tx_context\n");
    return nullptr;
  }
  // A relations table is used only when it is there.
  if (c->relations == nullptr) c->has_relations = 0;
  // The caller receives one count here, while new_tx_context and copy_tx_context hand out 0. A
  // context read back and then attached with set_tx_context_tx_data stands at 2, so the caller
  // still has its own count to release.
  c->refcount = 1;
  return c.release();
}

int write_tx_context(FILE* stream, const tx_context* c) {
  write_two_u32(stream, TX_CONTEXT_TYPE, TX_CONTEXT_VERSION);
  for (int32_t v : {c->resolve_overlaps, c->use_tagger, c->option_c, c->option_d, c->option_e,
                    c->has_relations})
    write_u32(stream, static_cast<uint32_t>(v));
  // Without a table the stored size is 0, whatever relations_size says, so the reader does not
  // look for entries that were never written.
  const uint32_t size = c->relations != nullptr ? c->relations_size : 0;
  write_u32(stream, size);
  if (size != 0 &&
      write_u32_array(stream, reinterpret_cast<const uint32_t*>(c->relations), size) != size)
    return 0;
  for (auto m : kMiddleWords) write_u32(stream, static_cast<uint32_t>(c->*m));
  for (auto m : kLastWords) write_u32(stream, static_cast<uint32_t>(c->*m));
  // The single-word writes above are not checked one by one. The stream's error flag stays set
  // once a write fails, so one test at the end covers them.
  return ferror(stream) == 0 ? 1 : 0;
}

int load_relations_tx_context(tx_context* c, const char* path, const tx_data* data) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Can't open file %s\n", path);
    return 0;
  }
  const uint32_t n = data != nullptr ? data->nb_patterns : 0;
  const uint64_t size = uint64_t{n} * n;
  // The limit keeps the table's byte size within 32 bits, and with it relations_size. 32767
  // patterns give 1073676289 entries and pass; 32768 give 1073741824, one above the limit.
  if (size > UINT32_MAX / 4) {
    P_THROWF(MV_ERROR, "Can't open file %s\n", path);
    return 0;
  }
  // Zero is TX_RELATION_NONE, so pairs the file does not name have no relation. The old table is
  // released only after this allocation succeeds, so running out of memory here leaves the context
  // as it was.
  auto* table = static_cast<int32_t*>(mem_calloc(size * 4 + 4));
  if (table == nullptr) return 0;
  mem_free(c->relations);
  c->relations = table;
  c->relations_size = static_cast<uint32_t>(size);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line) return 0;
  // Indexed by relation code, this gives the code seen from the other pattern: "~" stays 1, "<<"
  // (2) and ">>" (4) swap, and so do "<" (3) and ">" (5).
  static constexpr int32_t kMirror[] = {0, 1, 4, 5, 2, 3};
  while (fgets_d_string(line.get(), f.get())) {
    const char* p = get_d_string(line.get());
    const std::string first = read_name(p);
    p += std::strcspn(p, "~<>");
    // A line without "~", "<" or ">" states no relation and is skipped, blank lines included.
    if (*p == 0) continue;
    int32_t code = TX_RELATION_SAME;
    // The doubled signs are tested before the single ones, since "<<" also begins with "<". What
    // is left of the sign is skipped with the blanks before the second name.
    if (std::strncmp(p, "<<", 2) == 0)
      code = TX_RELATION_MUCH_BEFORE;
    else if (*p == '<')
      code = TX_RELATION_BEFORE;
    else if (std::strncmp(p, ">>", 2) == 0)
      code = TX_RELATION_MUCH_AFTER;
    else if (*p == '>')
      code = TX_RELATION_AFTER;
    while (*p != 0 && !((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) ++p;
    const std::string second = read_name(p);
    const uint32_t a = find_hash_string(first.c_str(), data->pattern_ids);
    const uint32_t b = find_hash_string(second.c_str(), data->pattern_ids);
    if (a >= n || b >= n) continue;
    // Both directions are stored, so a look-up works in either order. With n = 2, a = 0, b = 1 and
    // "<<", entry 1 becomes 2 and entry 2 becomes 4. A later line about the same pair overwrites
    // both entries.
    table[uint64_t{a} * n + b] = code;
    table[uint64_t{b} * n + a] = kMirror[code];
  }
  c->has_relations = 1;
  return 1;
}

uint32_t select_pattern_tx_context(tx_context* c, const char* name, const tx_data* data) {
  const uint32_t n = data != nullptr ? data->nb_patterns : 0;
  // Only the first call creates the flags, all 0; later calls add to them, so selections
  // accumulate. The selection is switched on before the name is looked up, so an unknown name on
  // the first call leaves a selection with nothing marked.
  if (!c->has_selection || c->selected == nullptr) {
    mem_free(c->selected);
    c->selected = static_cast<int32_t*>(mem_calloc(uint64_t{n} * 4 + 4));
    if (c->selected == nullptr) return MV_NONE;
    c->selected_size = n + 1;
    c->has_selection = 1;
  }
  const uint32_t id = data != nullptr && data->pattern_ids != nullptr
                          ? find_hash_string(name, data->pattern_ids)
                          : MV_NONE;
  // The second test matters when the flags were made for a smaller pattern table than data has
  // now. Flags made for 2 patterns have selected_size 3, so number 2 is refused and the extra last
  // entry stays 0.
  if (id >= n || id + 1 >= c->selected_size) return MV_NONE;
  c->selected[id] = 1;
  return id;
}

int32_t set_encoding_tx_context(tx_context* c, const char* name) {
  c->encoding = encoding_id(name);
  return c->encoding;
}

void set_resolve_overlaps_tx_context(tx_context* c, int32_t v) { c->resolve_overlaps = v; }
void set_use_tagger_tx_context(tx_context* c, int32_t v) { c->use_tagger = v; }
void set_option_c_tx_context(tx_context* c, int32_t v) { c->option_c = v; }
void set_option_d_tx_context(tx_context* c, int32_t v) { c->option_d = v; }
void set_option_e_tx_context(tx_context* c) { c->option_e = 1; }
// This does not touch resolve_overlaps, which is 1 by default, so both can be on until the caller
// clears one.
void set_resolve_overlaps_alt_tx_context(tx_context* c, int32_t v) { c->resolve_overlaps_alt = v; }
void set_analysis_tx_context(tx_context* c, int32_t v) { c->analysis = v; }
void set_fold_case_tx_context(tx_context* c, int32_t v) { c->fold_case = v; }
void set_record_tags_tx_context(tx_context* c, int32_t v) { c->record_tags = v; }
