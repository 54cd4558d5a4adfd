// The synonym dictionary's file form: writing, reading with every count and
// index checked, the two-word file header.
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_tkzo.h"
#include "mvqa/syndic_trans.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Writes the elements without a count. The caller writes one first, except for group_starts and
// canonical_starts, whose length the reader takes from the count stored for group_sizes.
void write_array(FILE* f, const std::vector<uint32_t>& v) {
  write_u32_array(f, v.data(), v.size());
}

bool read_array(FILE* f, std::vector<uint32_t>* v, uint32_t n) {
  stream_reader r = make_stream_reader(f);
  // The count is checked at 4 bytes an element before the resize, so a refused count allocates
  // nothing.
  if (!sr_check_count(&r, n, 4)) return false;
  v->resize(n);
  return sr_read_u32_array(&r, v->data(), n) != 0;
}

// Reads a count, then that many elements, through two readers on the same FILE. This works as long
// as a stream_reader leaves the file position right after what it consumed; read_syndic relies on
// the same when it mixes readers with direct reads.
bool read_count_array(FILE* f, std::vector<uint32_t>* v) {
  stream_reader r = make_stream_reader(f);
  uint32_t n = 0;
  return sr_read_u32(&r, &n) && read_array(f, v, n);
}

// Lets a failing step of read_syndic report, release and return null in one statement. The parts
// read so far are already stored in dict, so the caller has nothing else to free.
syndic* refuse(syndic* dict, const char* what) {
  P_THROWF(MV_ERROR, "Bad synonym dictionary file: %s", what);
  free_syndic(dict, 0);
  return nullptr;
}

// Every stored index within its bounds, and every entry readable.
const char* check_structure(syndic* dict) {
  const uint32_t symbols = dict->alphabet->size(dict->alphabet);
  const size_t e = dict->entry_offsets.size(), g = dict->group_sizes.size();
  if (dict->grouped_entries.size() != e) return "grouped entries";
  uint64_t total = 0;
  for (size_t i = 0; i < g; ++i) {
    // The sum is made in 64 bits: a start of 4294967295 with size 2 would wrap to 1 in 32 bits and
    // pass, but here gives 4294967297 and is refused.
    if (uint64_t{dict->group_starts[i]} + dict->group_sizes[i] > e) return "group starts";
    total += dict->group_sizes[i];
    // Strictly below the pool size, so a file with groups but an empty pool is refused.
    if (dict->canonical_starts[i] >= dict->canonical_pool.size()) return "canonical starts";
  }
  // The sizes must add up to the entry count: for 5 entries, groups of 2 and 3 pass, groups of 2
  // and 2 do not.
  if (total != e) return "group sizes";
  // With MV_END as the last element, a scan from any start accepted above meets an end mark before
  // it leaves the pool.
  if (!dict->canonical_pool.empty() && dict->canonical_pool.back() != MV_END)
    return "canonical pool";
  for (uint32_t v : dict->canonical_pool)
    if (v != MV_END && v >= symbols) return "canonical pool";
  for (uint32_t v : dict->grouped_entries)
    if (v >= e) return "grouped entries";
  syndic_entry* entry = new_syndic_entry();
  const char* fault = nullptr;
  // Decodes each entry once into one reused object and stops at the first fault, so the free below
  // is reached on both outcomes. Key symbols are held to the alphabet size because they are used
  // as symbol ids later.
  for (uint32_t i = 0; i < e && fault == nullptr; ++i) {
    if (!load_syndic_entry(entry, i, dict, nullptr)) fault = "entry data";
    for (uint32_t s : entry->key_symbols)
      if (s >= symbols) fault = "entry data";
  }
  free_syndic_entry(entry, 0);
  return fault;
}

}  // namespace

int write_syndic(FILE* f, syndic* dict) {
  // All five parts are needed by the format, so the test comes before the first byte is written.
  if (dict->concept_set == nullptr || dict->tokenizer == nullptr || dict->alphabet == nullptr ||
      dict->elidable_words == nullptr || dict->keys == nullptr)
    return 0;
  write_two_u32(f, SYNDIC_TYPE, SYNDIC_VERSION);
  if (!write_concepts(f, dict->concept_set)) return 0;
  if (!dict->tokenizer->write(dict->tokenizer, f)) return 0;
  if (!write_alph_o(f, dict->alphabet)) return 0;
  if (!write_hash_string(f, dict->elidable_words)) return 0;
  const uint32_t symbols = dict->alphabet->size(dict->alphabet);
  // Pads flags with zeros to one more than the symbol count, which can change dict. The extra byte
  // is not written; read_syndic adds it again.
  if (dict->flags.size() < size_t{symbols} + 1) dict->flags.resize(size_t{symbols} + 1, '\0');
  if (fwrite_big(dict->flags.data(), 1, symbols, f) != symbols) return 0;
  if (!dict->keys->write(dict->keys, f)) return 0;
  write_u32(f, static_cast<uint32_t>(dict->entry_offsets.size()));
  write_array(f, dict->entry_offsets);
  write_u32(f, static_cast<uint32_t>(dict->entry_data.size()));
  if (fwrite_big(dict->entry_data.data(), 1, dict->entry_data.size(), f) != dict->entry_data.size())
    return 0;
  // This one count serves group_sizes, group_starts and canonical_starts, so the three must have
  // equal lengths. The order of the writes from here on must match the reads in read_syndic.
  write_u32(f, static_cast<uint32_t>(dict->group_sizes.size()));
  write_array(f, dict->group_sizes);
  write_array(f, dict->group_starts);
  write_u32(f, static_cast<uint32_t>(dict->grouped_entries.size()));
  write_array(f, dict->grouped_entries);
  write_array(f, dict->canonical_starts);
  write_u32(f, static_cast<uint32_t>(dict->canonical_pool.size()));
  write_array(f, dict->canonical_pool);
  return flush_checked_file(f);
}

syndic* read_syndic(FILE* f) {
  {
    // No dictionary exists yet, so these two failures return directly instead of going through
    // refuse.
    stream_reader r = make_stream_reader(f);
    uint32_t type = 0, version = 0;
    if (!sr_read_u32(&r, &type) || type != SYNDIC_TYPE) {
      P_THROWF(MV_ERROR, "Incorrect file type.");
      return nullptr;
    }
    if (!sr_read_u32(&r, &version) || version != SYNDIC_VERSION) {
      P_THROWF(MV_ERROR, "unknown version");
      return nullptr;
    }
  }
  syndic* dict = new_syndic();
  if ((dict->concept_set = read_concepts(f)) == nullptr) return refuse(dict, "concept set");
  // Takes a reference only when owner and count are both 0; a concept set that comes back held or
  // owned stays as it is. The tokenizer, alphabet, word table and key automaton below get their
  // count raised in every case.
  if (dict->concept_set->owner == 0 && dict->concept_set->refcount == 0)
    ++dict->concept_set->refcount;
  if ((dict->tokenizer = read_syndic_tokenizer_o(f)) == nullptr) return refuse(dict, "tokenizer");
  ++dict->tokenizer->refcount;
  if ((dict->alphabet = read_alph_o_fs(f)) == nullptr) return refuse(dict, "alphabet");
  ++dict->alphabet->refcount;
  if ((dict->elidable_words = read_hash_string(f)) == nullptr)
    return refuse(dict, "elidable words");
  ++dict->elidable_words->refcount;
  const uint32_t symbols = dict->alphabet->size(dict->alphabet);
  {
    stream_reader r = make_stream_reader(f);
    // The flags carry no count of their own: their length is the size of the alphabet, which
    // therefore has to be read first.
    if (!sr_check_count(&r, symbols, 1)) return refuse(dict, "flags");
    dict->flags.assign(size_t{symbols} + 1, '\0');
    if (!sr_read_bytes(&r, dict->flags.data(), symbols)) return refuse(dict, "flags");
  }
  if ((dict->keys = read_fsobject(f)) == nullptr) return refuse(dict, "key automaton");
  ++dict->keys->refcount;
  if (!read_count_array(f, &dict->entry_offsets)) return refuse(dict, "entry offsets");
  {
    stream_reader r = make_stream_reader(f);
    uint32_t size = 0;
    if (!sr_read_u32(&r, &size) || !sr_check_count(&r, size, 1)) return refuse(dict, "entry data");
    dict->entry_data.resize(size);
    if (!sr_read_bytes(&r, dict->entry_data.data(), size)) return refuse(dict, "entry data");
  }
  stream_reader r = make_stream_reader(f);
  uint32_t groups = 0;
  if (!sr_read_u32(&r, &groups) || !read_array(f, &dict->group_sizes, groups) ||
      !read_array(f, &dict->group_starts, groups))
    return refuse(dict, "groups");
  if (!read_count_array(f, &dict->grouped_entries) ||
      !read_array(f, &dict->canonical_starts, groups) ||
      !read_count_array(f, &dict->canonical_pool))
    return refuse(dict, "groups");
  // Must come before check_structure, which decodes every entry through these offsets. With 10
  // bytes of entry data, offset 9 passes and 10 is refused.
  for (uint32_t offset : dict->entry_offsets)
    if (offset >= dict->entry_data.size()) return refuse(dict, "entry offsets");
  if (const char* fault = check_structure(dict)) return refuse(dict, fault);
  return dict;
}

syndic* load_syndic(const char* path) {
  file_own f(fopen(path, "rb"));
  if (f == nullptr) return nullptr;
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  // The first word is read but not compared. The type is tested here and again in read_syndic,
  // since save_syndic writes it once in the file header and write_syndic once more. A failure to
  // open or a wrong header returns null without raising an error.
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != SYNDIC_TYPE) return nullptr;
  return read_syndic(f.get());
}

int save_syndic(const char* path, syndic* dict) {
  checked_save out(path);
  if (out.stream() != nullptr) {
    write_two_u32(out.stream(), 1, SYNDIC_TYPE);
    // The commit is tried only after a complete write; a failed open, write or commit ends in the
    // one error below and returns 0.
    if (write_syndic(out.stream(), dict) && out.commit()) return 1;
  }
  P_THROWF(MV_ERROR, "%s: cannot write file\n", path);
  return 0;
}
