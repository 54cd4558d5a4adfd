// The light concept set record: creation, release, writing and reading.
#include "mvtcat/light_concepts/light_concepts.h"

#include <cstring>

#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Saves a light concept set to a stream and rebuilds it from one. The tokenizer, the dictionary
// matcher and the automaton are optional, so each is preceded by a marker word, or MV_NONE when
// absent; names, set sizes and member rows follow. Writer and reader must keep the same order,
// because nothing else marks where a part begins. The reader checks the parts against each other
// before handing the set out, so matching can follow set and concept numbers without checking them
// again.
constexpr uint32_t kTokenizerMarker = 8872393;
constexpr uint32_t kAutomatonMarker = 543;

using set_own = owner_ptr<light_concepts, free_light_concepts>;

// Returns null so that a failing read step can raise the message and leave in one statement; the
// owning pointer in the reader then frees what was read so far.
light_concepts* refuse() {
  P_THROWF(MV_ERROR, "Bad light concepts file.\n");
  return nullptr;
}

// 1 when every final output of the automaton designates a set below count.
bool outputs_in_range(FSOBJECT* fso, uint32_t set_count) {
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t type = fso->stateType(fso, s);
    // Output t stands for set t - 1, so t may equal the count: with 3 sets, outputs 1 to 3 pass
    // and 4 is refused. Output 0 marks a state that is not final.
    if (type != 0 && (type > set_count)) return false;
  }
  return true;
}

// The checks the users' matching relies on: names for every concept, one
// member row per set, each row `size` members below the concept count and
// the end mark.
bool consistent(const light_concepts* set) {
  if (set->names == nullptr || set->names->count != set->concept_count) return false;
  if (set->set_members == nullptr || set->set_members->row_count != set->set_count) return false;
  for (uint32_t s = 0; s < set->set_count; ++s) {
    // A row's length does not count its end mark, which follows it.
    const static_d_int2* m = set->set_members;
    const uint32_t length = row_length_static_d_int2(m, s);
    // The end mark must lie inside the value array too: a row at offset 5 with 2 members has its
    // mark at index 7, so at least 8 values are needed. The sum is made in 64 bits so that a huge
    // offset cannot wrap around, and it is tested before the row is read.
    if (length != set->set_sizes[s] || uint64_t{m->row_offsets[s]} + length >= m->value_count)
      return false;
    const int32_t* row = row_static_d_int2(m, s);
    for (uint32_t i = 0; i < length; ++i)
      if (static_cast<uint32_t>(row[i]) >= set->concept_count) return false;
    // Without the mark, a walk that stops at MV_END would run on into the next row.
    if (static_cast<uint32_t>(row[length]) != MV_END) return false;
  }
  return true;
}

}  // namespace

light_concepts* new_light_concepts() {
  // Zeroed memory gives count 0, owner 0 and null members, which lets the reader fill the set step
  // by step and free it at any point.
  return static_cast<light_concepts*>(mem_calloc(sizeof(light_concepts)));
}

void free_light_concepts(light_concepts* set, int32_t owner) {
  if (set == nullptr || !ref_release_owned(set->refcount, set->owner, owner)) return;
  // The tokenizer and the dictionary matcher may be shared, so only the set's reference to them is
  // given up, under the caller's owner id.
  if (set->tokenizer != nullptr) free_tokenizer_o(set->tokenizer, owner);
  if (set->dictionary != nullptr) free_fpat(set->dictionary, owner);
  if (set->regex != nullptr) free_fso(set->regex);
  release_static_d_strings(set->names, 0);
  mem_free(set->set_sizes);
  release_static_d_int2(set->set_members, 0);
  mem_free(set);
}

// A result of 0 can leave part of the set in the stream, so the output must then be discarded.
int write_light_concepts(FILE* stream, light_concepts* set) {
  write_two_u32(stream, LIGHT_CONCEPTS_TYPE, LIGHT_CONCEPTS_VERSION);
  if (set->tokenizer != nullptr) {
    write_u32(stream, kTokenizerMarker);
    if (!write_tokenizer_o(set->tokenizer, stream)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  if (set->dictionary != nullptr) {
    write_u32(stream, FPAT_TYPE);
    if (!write_fpat(stream, set->dictionary)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  if (set->regex != nullptr) {
    write_u32(stream, kAutomatonMarker);
    // An automaton kind without a write slot cannot be saved, and the whole write fails.
    if (set->regex->write == nullptr || !set->regex->write(set->regex, stream)) return 0;
  } else {
    write_u32(stream, MV_NONE);
  }
  write_u32(stream, set->concept_count);
  if (!write_static_d_strings(stream, set->names)) return 0;
  write_u32(stream, set->set_count);
  if (write_u32_array(stream, set->set_sizes, set->set_count) != set->set_count) return 0;
  if (!write_static_d_int2(stream, set->set_members)) return 0;
  // The single-word writes above are not checked one by one; the stream's error flag stays set
  // after a failure, so this test covers them.
  return ferror(stream) == 0 ? 1 : 0;
}

light_concepts* read_light_concepts(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != LIGHT_CONCEPTS_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != LIGHT_CONCEPTS_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  set_own set(new_light_concepts());
  if (!set) return nullptr;
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &marker)) return refuse();
  // Any other marker, MV_NONE included, leaves the tokenizer null. The dictionary and automaton
  // markers below work the same way.
  if (marker == kTokenizerMarker) {
    set->tokenizer = read_tokenizer_o(stream);
    if (set->tokenizer == nullptr) return refuse();
    // The set holds one count on the tokenizer, and on the dictionary matcher below, which
    // free_light_concepts gives back. The automaton gets none and is freed directly.
    incref_tokenizer_o(set->tokenizer);
  }
  // The sub-readers moved the stream: measure the rest again.
  r = make_stream_reader(stream);
  if (!sr_read_u32(&r, &marker)) return refuse();
  if (marker == FPAT_TYPE) {
    set->dictionary = read_fpat(stream);
    if (set->dictionary == nullptr) return refuse();
    ref_take(set->dictionary->refcount);
  }
  r = make_stream_reader(stream);
  if (!sr_read_u32(&r, &marker)) return refuse();
  if (marker == kAutomatonMarker) {
    set->regex = read_fsobject(stream);
    if (set->regex == nullptr) return refuse();
  }
  r = make_stream_reader(stream);
  if (!sr_read_u32(&r, &set->concept_count)) return refuse();
  set->names = read_static_d_strings(stream);
  if (set->names == nullptr && set->concept_count != 0) return refuse();
  r = make_stream_reader(stream);
  // The count comes from the file, so it is checked before it sizes the allocation.
  if (!sr_read_u32(&r, &set->set_count) || !sr_check_count(&r, set->set_count, 4)) return refuse();
  // The size is computed in 64 bits because 1073741824 sets of 4 bytes would wrap to 0 in 32. The
  // extra 4 bytes keep the request above zero when there are no sets.
  set->set_sizes = static_cast<uint32_t*>(mem_alloc(uint64_t{set->set_count} * 4 + 4));
  // Running out of memory does not mean the file is bad, so no message is raised here.
  if (set->set_sizes == nullptr) return nullptr;
  for (uint32_t s = 0; s < set->set_count; ++s)
    if (!sr_read_u32(&r, &set->set_sizes[s])) return refuse();
  set->set_members = read_static_d_int2(stream);
  // A failed read of the member rows is caught here, since consistent refuses a null table.
  if (!consistent(set.get())) return refuse();
  if (set->regex != nullptr && !outputs_in_range(set->regex, set->set_count)) return refuse();
  return set.release();
}

light_concepts* load_light_concepts(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  // A file for this loader has two words of its own before the set, so it starts with any word,
  // 9283749, 9283749, 1. A stream holding just the output of write_light_concepts has the version,
  // 1, as its second word and is refused.
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != LIGHT_CONCEPTS_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type in %s.", path);
    return nullptr;
  }
  return read_light_concepts(f.get());
}
