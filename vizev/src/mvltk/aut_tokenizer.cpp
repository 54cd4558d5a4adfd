// The automaton tokenizer record: construction, release, the file section
// in its eight versions, the structural check and the memory image.
#include "mvltk/aut_tokenizer.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvuni/case_mapping.h"

namespace {

// Moves an aut_tokenizer between the heap, a versioned file section and a flat memory image. The
// section writer and reader follow the same member order and must change together, while the image
// functions all take their layout from for_each_member. Both ways in, the section reader and the
// relocation, pass the record through verify_aut_tokenizer before handing it out. Release depends
// on the owner field: ordinary records release their members, while relocated ones, with owner -1,
// give up only the wrappers made for them and leave the image bytes alone.
constexpr uint32_t kNone = AUT_TOKENIZER_NONE;
constexpr uint32_t kFsoMarker = FSO_CONTAINER_TAG;   // 543
constexpr uint32_t kCaseMarker = CASE_MAPPING_TYPE;  // 442112
constexpr const char* kSource = "aut_tokenizer";

void release_member(FSOBJECT* f) {
  if (f != nullptr) free_fso(f);
}

// Pointers and counts are cleared as well as released, so the layer can be dropped from a live
// record and filled again, and a later free_aut_tokenizer finds nothing to release twice. A count
// left behind would also make relocation refuse an image of the record, since it rejects a
// known_count without its automaton.
void release_known(aut_tokenizer* a) {
  release_member(a->known_fso);
  mem_free(a->known_types);
  mem_free(a->value_starts);
  mem_free(a->value_lists);
  release_static_d_strings(a->value_texts, 0);
  a->known_fso = nullptr;
  a->known_types = nullptr;
  a->value_starts = nullptr;
  a->value_lists = nullptr;
  a->value_texts = nullptr;
  a->known_count = a->value_length = a->value_text_count = 0;
}

void release_split(aut_tokenizer* a) {
  release_member(a->split_fso);
  mem_free(a->split_parts);
  mem_free(a->split_first);
  mem_free(a->part_labels);
  mem_free(a->part_offsets);
  if (a->part_alph != nullptr) release_alph_o(a->part_alph, 0);
  a->split_fso = nullptr;
  a->split_parts = a->part_labels = a->part_offsets = nullptr;
  a->split_first = nullptr;
  a->part_alph = nullptr;
  a->split_count = a->part_count = 0;
}

}  // namespace

// Shared with the builders (aut_tokenizer_build.cpp).
void release_known_aut_tokenizer(aut_tokenizer* a) { release_known(a); }
void release_split_aut_tokenizer(aut_tokenizer* a) { release_split(a); }

aut_tokenizer* alloc_aut_tokenizer() {
  auto* a = static_cast<aut_tokenizer*>(mem_calloc(sizeof(aut_tokenizer)));
  if (a == nullptr) return nullptr;
  a->case_mode = AUT_TOKENIZER_CASE_MODE;
  return a;
}

namespace {

// Frees the wrappers that relocation made on the heap (a relocated record
// owns them; the image bytes are never freed).
void free_relocated(aut_tokenizer* a) {
  // With a pool, the record and these wrappers are not freed one by one. The word arrays are
  // missing from the list because relocation points them straight into the image.
  if (!a->in_pool) {
    for (FSOBJECT* f : {a->token_fso, a->known_fso, a->split_fso, a->cut_fso, a->transducer})
      release_member(f);
    if (a->value_texts != nullptr) mem_free(a->value_texts);
    if (a->case_map != nullptr) free_case_mapping(a->case_map, -1);
  }
  // Relocated alphabets always live on the heap.
  if (a->part_alph != nullptr) release_alph_o(a->part_alph, -1);
  if (!a->in_pool) mem_free(a);
}

}  // namespace

void free_aut_tokenizer(aut_tokenizer* a, int32_t owner) {
  if (a == nullptr) return;
  // Counts 0 and 1 both mean the last holder, and here the owner argument is not looked at. From 2
  // up, only a call naming the record's own owner lowers the count: at 2, one such call leaves 1
  // and the next frees the record.
  if (a->refcount < 2) {
    if (a->owner == -1) {
      free_relocated(a);
      return;
    }
    release_member(a->token_fso);
    release_known(a);
    release_split(a);
    release_member(a->cut_fso);
    release_member(a->transducer);
    if (a->case_map != nullptr) free_case_mapping(a->case_map, 0);
    mem_free(a);
  } else if (a->owner == owner) {
    --a->refcount;
  }
}

uint32_t version_for_date_aut_tokenizer(uint32_t d) {
  // The tests run from newest to oldest, so the first match is the highest version allowed; a date
  // equal to a threshold already gets that threshold's version.
  if (d == 0 || d >= 20090222) return 8;
  if (d >= 20090210) return 7;
  if (d >= 20081210) return 6;
  if (d >= 20080929) return 5;
  if (d >= 20080925) return 4;
  if (d >= 20080403) return 3;
  if (d >= 20050120) return 2;
  return 1;
}

// ---- writing ----

namespace {

void write_fso_member(FILE* f, FSOBJECT* fso) {
  // An automaton without a write slot is stored like a missing one, so the reader sees the layer
  // as absent and the section stays readable.
  if (fso == nullptr || fso->write == nullptr) {
    write_u32(f, kNone);
    return;
  }
  write_u32(f, kFsoMarker);
  fso->write(fso, f);
}

void write_words(FILE* f, const void* words, uint32_t n) {
  if (n > 0) write_u32_array(f, static_cast<const uint32_t*>(words), n);
}

// Zero goes out as 100000000, which section_reader::count turns back into 0.
void write_count(FILE* f, uint32_t n) { write_u32(f, n == 0 ? kNone : n); }

}  // namespace

int write_version_aut_tokenizer(FILE* f, const aut_tokenizer* a, uint32_t version) {
  // The blocks below are cumulative, and their order is the file format. An older version simply
  // leaves out the layers it does not know: version 5 writes no cutting automaton, transducer or
  // case mapping, and still returns 1.
  if (version < 1 || version > 8) return 0;
  write_u32(f, AUT_TOKENIZER_KIND);
  write_u32(f, version);
  if (version >= 2) {
    write_u32(f, a->capture_mode);
    write_u32(f, a->end_mark);
  }
  write_fso_member(f, a->token_fso);
  if (version == 1) return ferror(f) ? 0 : 1;
  if (version >= 3) {
    if (a->known_fso == nullptr) {
      write_u32(f, kNone);
    } else {
      write_u32(f, kFsoMarker);
      a->known_fso->write(a->known_fso, f);
      write_count(f, a->known_count);
      if (a->known_count > 0) {
        write_words(f, a->known_types, a->known_count);
        // A term with an empty list has its terminator in first place, so 100000000 is written and
        // read_known takes it as no value. Further values of a longer list are not stored in this
        // version.
        if (version == 3) {
          // One value number per term: the first of its list.
          for (uint32_t i = 0; i < a->known_count; ++i)
            write_u32(f, static_cast<uint32_t>(a->value_lists[a->value_starts[i]]));
        } else {
          write_words(f, a->value_starts, a->known_count);
        }
      }
      if (version >= 4) {
        write_count(f, a->value_length);
        if (a->value_length > 0) write_words(f, a->value_lists, a->value_length);
      }
      // The count follows the pointer, so a record without texts never announces a text block that
      // is not there. The reader also compares this count with the one inside the block.
      uint32_t texts = a->value_texts != nullptr ? a->value_text_count : 0;
      write_count(f, texts);
      if (texts > 0) write_static_d_strings(f, a->value_texts);
    }
  }
  if (version >= 5) {
    if (a->split_fso == nullptr) {
      write_u32(f, kNone);
    } else {
      write_u32(f, kFsoMarker);
      a->split_fso->write(a->split_fso, f);
      write_count(f, a->split_count);
      if (a->split_count > 0) {
        write_words(f, a->split_parts, a->split_count);
        write_words(f, a->split_first, a->split_count);
      }
      write_count(f, a->part_count);
      if (a->part_count > 0) {
        write_words(f, a->part_labels, a->part_count);
        write_words(f, a->part_offsets, a->part_count);
      }
      // The alphabet has no marker of its own for absence, so a split list cannot be written
      // without one.
      if (a->part_alph == nullptr || !write_alph_o(f, a->part_alph)) return 0;
    }
  }
  if (version >= 6) write_fso_member(f, a->cut_fso);
  if (version >= 7) write_fso_member(f, a->transducer);
  if (version >= 8) {
    if (a->case_map == nullptr) {
      write_u32(f, kNone);
    } else {
      write_u32(f, kCaseMarker);
      if (!write_case_mapping(f, a->case_map)) return 0;
      // The mode is stored only beside a mapping. A record without one reads back with the mode
      // set by alloc_aut_tokenizer, 85.
      write_u32(f, a->case_mode);
    }
  }
  // The stream's error flag stays set once raised, so this one test covers the unchecked writes
  // above.
  return ferror(f) ? 0 : 1;
}

int write_aut_tokenizer(FILE* f, const aut_tokenizer* a) {
  return write_version_aut_tokenizer(f, a,
                                     version_for_date_aut_tokenizer(get_compatibility_date()));
}

// ---- reading ----

namespace {

// Largest counts accepted from a file (a term or part needs at least four
// bytes of the file each, so larger counts cannot be honest).
struct section_reader : sticky_file_reader {
  // Reads n words into a new array. The size is computed in 64 bits so that a large n cannot wrap,
  // and the spare word keeps the request above zero when n is 0. Failures are recorded in ok,
  // which lets callers store several arrays in the record first and test once; whatever was stored
  // is then released with the record.
  template <class T>
  T* words(uint32_t n) {
    if (!fits(n, 4)) return nullptr;
    auto* v = static_cast<T*>(mem_alloc(uint64_t{n} * 4 + 4));
    if (v == nullptr) {
      ok = false;
      return nullptr;
    }
    bytes(v, size_t{n} * 4);
    return v;
  }
  // A word that is either a count or 100000000 for none.
  uint32_t count() {
    uint32_t n = u32();
    return n == kNone ? 0 : n;
  }
  FSOBJECT* fso_after_marker() {
    // Null from here always comes with ok false, so callers may treat null as failure. In
    // fso_member null can also mean an absent layer, and only ok tells the two apart.
    if (!ok) return nullptr;
    FSOBJECT* x = read_held_fsobject(f);
    if (x == nullptr) ok = false;
    return x;
  }
  // 543 + object, or 100000000.
  FSOBJECT* fso_member() {
    uint32_t w = u32();
    if (!ok || w == kNone) return nullptr;
    if (w != kFsoMarker) {
      ok = false;
      return nullptr;
    }
    return fso_after_marker();
  }
};

// Fills the record as it goes. On false the layer may be half filled, and the caller releases it
// together with the record.
bool read_known(section_reader& s, aut_tokenizer* a, uint32_t version) {
  uint32_t w = s.u32();
  if (!s.ok) return false;
  if (w == kNone) return true;
  if (w != kFsoMarker) return false;
  a->known_fso = s.fso_after_marker();
  if (a->known_fso == nullptr) return false;
  a->known_count = s.count();
  if (!s.ok) return false;
  if (a->known_count > 0) {
    a->known_types = s.words<int32_t>(a->known_count);
    if (version == 3) {
      // One value number per term: each becomes a list of its own.
      uint32_t* firsts = s.words<uint32_t>(a->known_count);
      if (firsts == nullptr) return false;
      a->value_starts = static_cast<uint32_t*>(mem_alloc(uint64_t{a->known_count} * 4));
      // A term needs at most two slots, its value and the terminator, hence 8 bytes for each.
      a->value_lists = static_cast<int32_t*>(mem_alloc(uint64_t{a->known_count} * 8));
      if (a->value_starts == nullptr || a->value_lists == nullptr) {
        // Only firsts needs freeing here; the other two arrays already hang on the record and go
        // with it.
        mem_free(firsts);
        return false;
      }
      // First values 7, none, 2 become the lists 7, end, end, 2, end with starts 0, 2, 3 and a
      // value_length of 5. This gives version 3 data the same shape as later versions, so the rest
      // of the code needs no second case.
      uint32_t at = 0;
      for (uint32_t i = 0; i < a->known_count; ++i) {
        a->value_starts[i] = at;
        if (firsts[i] != kNone) a->value_lists[at++] = static_cast<int32_t>(firsts[i]);
        a->value_lists[at++] = static_cast<int32_t>(kNone);
      }
      a->value_length = at;
      mem_free(firsts);
    } else {
      a->value_starts = s.words<uint32_t>(a->known_count);
    }
    if (!s.ok) return false;
  }
  if (version >= 4) {
    a->value_length = s.count();
    if (a->value_length > 0) a->value_lists = s.words<int32_t>(a->value_length);
    if (!s.ok) return false;
  }
  a->value_text_count = s.count();
  if (!s.ok) return false;
  if (a->value_text_count > 0) {
    a->value_texts = read_static_d_strings(s.f);
    if (a->value_texts == nullptr) return false;
    // The reference is taken before the count test, so that a mismatch releases a text block whose
    // reference has been counted.
    ++a->value_texts->refcount;
    if (a->value_texts->count != a->value_text_count) return false;
  }
  return true;
}

bool read_split(section_reader& s, aut_tokenizer* a) {
  uint32_t w = s.u32();
  if (!s.ok) return false;
  if (w == kNone) return true;
  if (w != kFsoMarker) return false;
  a->split_fso = s.fso_after_marker();
  if (a->split_fso == nullptr) return false;
  a->split_count = s.count();
  if (a->split_count > 0) {
    a->split_parts = s.words<int32_t>(a->split_count);
    a->split_first = s.words<uint32_t>(a->split_count);
  }
  a->part_count = s.count();
  if (a->part_count > 0) {
    a->part_labels = s.words<int32_t>(a->part_count);
    a->part_offsets = s.words<int32_t>(a->part_count);
  }
  // read_alph_o_fs works on the bare stream and does not see the reader's ok flag, so a failure in
  // the arrays has to stop here, before the alphabet is read from a wrong position.
  if (!s.ok) return false;
  a->part_alph = read_alph_o_fs(s.f);
  if (a->part_alph == nullptr) return false;
  // A member reader that ran past the end of the data read a cut section.
  if (feof(s.f) || ferror(s.f)) s.ok = false;
  // The reference is taken even when the test above cleared ok, because the alphabet is now in the
  // record and will be released with it. The caller looks at ok again before reading the next
  // layer.
  ++a->part_alph->refcount;
  return true;
}

aut_tokenizer* refuse_section(aut_tokenizer* a, int line, const char* what) {
  // The half-built record is released before the error is raised, so nothing is left to free
  // should the raise not return here.
  free_aut_tokenizer(a, 0);
  raise_located(0, kSource, line, "read_aut_tokenizer", "%s", what);
  return nullptr;
}

}  // namespace

aut_tokenizer* read_aut_tokenizer(FILE* f) {
  section_reader s{f};
  s.u32();  // the kind code
  uint32_t version = s.u32();
  if (!s.ok) {
    raise_located(0, kSource, __LINE__, "read_aut_tokenizer",
                  "Invalid automaton tokenizer data.\n");
    return nullptr;
  }
  if (version < 1 || version > 8) {
    raise_located(0, kSource, __LINE__, "read_aut_tokenizer", "Unknown input version.\n");
    return nullptr;
  }
  aut_tokenizer* a = alloc_aut_tokenizer();
  if (a == nullptr) return nullptr;
  if (version >= 2) {
    a->capture_mode = s.u32();
    a->end_mark = s.u32();
  }
  a->token_fso = s.fso_member();
  // Each step requires ok, so after the first failure no later member is read from a stream whose
  // position no longer means anything. Layers newer than the version stay null from the
  // allocation.
  if (s.ok && version >= 3 && !read_known(s, a, version)) s.ok = false;
  if (s.ok && version >= 5 && !read_split(s, a)) s.ok = false;
  if (s.ok && version >= 6) a->cut_fso = s.fso_member();
  if (s.ok && version >= 7) a->transducer = s.fso_member();
  if (s.ok && version >= 8) {
    uint32_t w = s.u32();
    if (s.ok && w == kCaseMarker) {
      a->case_map = read_case_mapping(f);
      if (a->case_map == nullptr) {
        s.ok = false;
      } else {
        ++a->case_map->refcount;
        a->case_mode = s.u32();
      }
    } else if (w != kNone) {
      // Any marker other than the two known ones means the stream is out of step, and the section
      // is refused.
      s.ok = false;
    }
  }
  // Several members are read straight from the stream, past the reader's own checks. The
  // end-of-file flag is raised only by an attempt to read beyond the last byte, so a section that
  // ends exactly at the end of the file is accepted.
  if (feof(f) || ferror(f)) s.ok = false;
  if (!s.ok || !verify_aut_tokenizer(a))
    return refuse_section(a, __LINE__, "Invalid automaton tokenizer data.\n");
  return a;
}

// Checks only the layers whose automaton is present; a record with just a token automaton, or with
// none at all, passes. It looks at arrays and indexes, not at the numbers the automata themselves
// yield.
int verify_aut_tokenizer(const aut_tokenizer* a) {
  if (a == nullptr) return 0;
  if (a->known_fso != nullptr) {
    if (a->known_count > 0 && (a->known_types == nullptr || a->value_starts == nullptr)) return 0;
    if (a->value_length > 0 && a->value_lists == nullptr) return 0;
    // Every term's list starts inside the value lists and is ended there;
    // every value number names a value text.
    for (uint32_t i = 0; i < a->known_count; ++i) {
      // With lists 0, 1, end, end and starts 0 and 3, the first term has two values and the second
      // none. A start at or past value_length fails the same test as a list without its end.
      // Starts may point into another term's list, so terms can share a tail.
      uint32_t at = a->value_starts[i];
      while (at < a->value_length && static_cast<uint32_t>(a->value_lists[at]) != kNone) {
        if (static_cast<uint32_t>(a->value_lists[at]) >= a->value_text_count) return 0;
        ++at;
      }
      if (at >= a->value_length) return 0;
    }
    if (a->value_text_count > 0 &&
        (a->value_texts == nullptr || a->value_texts->count != a->value_text_count))
      return 0;
  }
  if (a->split_fso != nullptr) {
    if (a->part_alph == nullptr) return 0;
    if (a->split_count > 0 && (a->split_parts == nullptr || a->split_first == nullptr)) return 0;
    if (a->part_count > 0 && (a->part_labels == nullptr || a->part_offsets == nullptr)) return 0;
    // An alphabet without a size slot counts as having no symbols, so any part label is then
    // refused.
    uint32_t symbols = a->part_alph->size != nullptr ? a->part_alph->size(a->part_alph) : 0;
    for (uint32_t i = 0; i < a->part_count; ++i)
      if (a->part_labels[i] < 0 || static_cast<uint32_t>(a->part_labels[i]) >= symbols) return 0;
    for (uint32_t i = 0; i < a->split_count; ++i) {
      if (a->split_parts[i] < 1) return 0;
      // The part number is at least 1 here, which makes the unsigned cast exact, and the 64-bit
      // sum cannot wrap for a large start. An entry with first part 4 and 3 parts needs a
      // part_count of 7 or more.
      uint64_t end = uint64_t{a->split_first[i]} + static_cast<uint32_t>(a->split_parts[i]);
      if (end > a->part_count) return 0;
    }
  }
  return 1;
}

// ---- memory image ----

namespace {

// Image layout visitor: every present member in field order. `f` receives
// (pointer field address in the record, kind, element count).
enum class member_kind { fso, words, strings, alph, cases };

// Sizing, copying, file writing and relocation all walk this list, so a new pointer member has to
// be added here to appear in an image, and the order decides where its bytes lie. Null fields are
// passed too, and each callback skips them. Passing the field's address lets a callback replace
// the pointer in the record it was given.
template <class F>
void for_each_member(aut_tokenizer* a, F&& f) {
  f(reinterpret_cast<void**>(&a->token_fso), member_kind::fso, 0);
  f(reinterpret_cast<void**>(&a->known_fso), member_kind::fso, 0);
  f(reinterpret_cast<void**>(&a->known_types), member_kind::words, a->known_count);
  f(reinterpret_cast<void**>(&a->value_starts), member_kind::words, a->known_count);
  f(reinterpret_cast<void**>(&a->value_lists), member_kind::words, a->value_length);
  f(reinterpret_cast<void**>(&a->value_texts), member_kind::strings, 0);
  f(reinterpret_cast<void**>(&a->split_fso), member_kind::fso, 0);
  f(reinterpret_cast<void**>(&a->split_parts), member_kind::words, a->split_count);
  f(reinterpret_cast<void**>(&a->split_first), member_kind::words, a->split_count);
  f(reinterpret_cast<void**>(&a->part_labels), member_kind::words, a->part_count);
  f(reinterpret_cast<void**>(&a->part_offsets), member_kind::words, a->part_count);
  f(reinterpret_cast<void**>(&a->part_alph), member_kind::alph, 0);
  f(reinterpret_cast<void**>(&a->cut_fso), member_kind::fso, 0);
  f(reinterpret_cast<void**>(&a->transducer), member_kind::fso, 0);
  f(reinterpret_cast<void**>(&a->case_map), member_kind::cases, 0);
}

// Image size of one member, 0 when it has none (refused by the caller).
uint64_t member_size(void* p, member_kind k, uint32_t n) {
  switch (k) {
    case member_kind::fso: {
      auto* f = static_cast<FSOBJECT*>(p);
      return f->serializedSize != nullptr && f->serialize != nullptr ? f->serializedSize(f) : 0;
    }
    case member_kind::words:
      return uint64_t{n} * 4;
    case member_kind::strings:
      return size_static_d_strings_image(static_cast<static_d_strings*>(p));
    case member_kind::alph:
      return serialized_size_alph_o(static_cast<alph_o*>(p));
    case member_kind::cases:
      return size_case_mapping_image(static_cast<case_mapping*>(p));
  }
  return 0;
}

// Returns the bytes used before padding. The serialize slot is called without a test, so
// serialized_size_aut_tokenizer must have accepted the record first.
uint64_t member_copy(void* dst, void* p, member_kind k, uint32_t n) {
  switch (k) {
    case member_kind::fso: {
      auto* f = static_cast<FSOBJECT*>(p);
      return f->serialize(f, dst);
    }
    case member_kind::words:
      if (n > 0) std::memcpy(dst, p, uint64_t{n} * 4);
      return uint64_t{n} * 4;
    case member_kind::strings:
      return copy_static_d_strings_image(dst, static_cast<static_d_strings*>(p));
    case member_kind::alph:
      return serialize_alph_o(dst, static_cast<alph_o*>(p));
    case member_kind::cases:
      return copy_case_mapping_image(dst, static_cast<case_mapping*>(p));
  }
  return 0;
}

int refuse_no_image() {
  p_throw(0, "This automaton tokenizer member has no memory image.\n");
  return 0;
}

}  // namespace

uint64_t serialized_size_aut_tokenizer(const aut_tokenizer* a) {
  // The visitor needs a record it may modify, so it gets a shallow copy; the members are only
  // measured.
  aut_tokenizer copy = *a;
  uint64_t size = align8(sizeof(aut_tokenizer));
  bool ok = true;
  for_each_member(&copy, [&](void** field, member_kind k, uint32_t n) {
    if (*field == nullptr || !ok) return;
    uint64_t m = member_size(*field, k, n);
    // An array with count 0 has a true size of 0, while for the other kinds 0 means that no image
    // can be made.
    if (m == 0 && k != member_kind::words) ok = false;
    // Each member is rounded up on its own, as the copy does: five words take 20 bytes and count
    // as 24.
    size += align8(m);
  });
  if (!ok) return refuse_no_image();
  return size;
}

uint64_t serialize_aut_tokenizer(void* dst, const aut_tokenizer* a) {
  // Asking for the size first raises any refusal before a byte of dst is touched.
  if (serialized_size_aut_tokenizer(a) == 0) return 0;
  char* out = static_cast<char*>(dst);
  // Pointers are replaced in this local copy, never in the caller's record. Each field still holds
  // the source when its member is copied, and only then takes the address inside dst; the record
  // itself therefore has to be written last.
  aut_tokenizer image = *a;
  image.in_pool = 0;
  uint64_t at = align8(sizeof(aut_tokenizer));
  for_each_member(&image, [&](void** field, member_kind k, uint32_t n) {
    if (*field == nullptr) return;
    uint64_t used = member_copy(out + at, *field, k, n);
    *field = out + at;
    uint64_t padded = align8(used);
    // Zeroed padding keeps leftover memory contents out of the image.
    if (padded > used) std::memset(out + at + used, 0, padded - used);
    at += padded;
  });
  std::memcpy(out, &image, sizeof image);
  std::memset(out + sizeof image, 0, align8(sizeof image) - sizeof image);
  return at;
}

uint64_t serialize_to_file_aut_tokenizer(FILE* f, const aut_tokenizer* a) {
  // Automata and alphabets have no file form of their image.
  for (FSOBJECT* fso : {a->token_fso, a->known_fso, a->split_fso, a->cut_fso, a->transducer})
    if (fso != nullptr) return static_cast<uint64_t>(serialize_to_file_fsobject(f, fso));
  if (a->part_alph != nullptr) return refuse_no_image();
  long start_pos = ftell(f);
  // The stored pointers are file positions, so the start must itself lie on an 8-byte boundary for
  // the members to be aligned. A negative position means the stream cannot be positioned, which
  // the patching at the end requires.
  if (start_pos < 0 || start_pos % 8 != 0) return 0;
  uint64_t start = static_cast<uint64_t>(start_pos);
  aut_tokenizer image = *a;
  image.in_pool = 0;
  // This first copy only reserves the room; it still holds live pointers and is overwritten once
  // the positions are known.
  if (fwrite(&image, sizeof image, 1, f) != 1) return 0;
  pad_file_align8(f);
  bool ok = true;
  for_each_member(&image, [&](void** field, member_kind k, uint32_t n) {
    if (*field == nullptr || !ok) return;
    // Taken before the member is written, since this is the value that replaces its pointer. The
    // record comes first in the image, so no position is 0, the value relocation reads as an
    // absent member.
    long pos = ftell(f);
    if (pos < 0) {
      ok = false;
      return;
    }
    switch (k) {
      case member_kind::words:
        ok = write_all(f, *field, uint64_t{n} * 4) != 0;
        pad_file_align8(f);
        break;
      case member_kind::strings:
        ok = write_static_d_strings_image(f, static_cast<static_d_strings*>(*field)) != 0;
        break;
      case member_kind::cases:
        ok = write_case_mapping_image(f, static_cast<case_mapping*>(*field)) != 0;
        break;
      // The returns at the top already exclude these two kinds; the cases keep the switch
      // complete.
      case member_kind::fso:
      case member_kind::alph:
        ok = false;
        break;
    }
    *field = reinterpret_cast<void*>(static_cast<uintptr_t>(pos));
  });
  // Remembered before seeking back, both for the returned length and to leave the stream behind
  // the image, where the caller can go on writing.
  long end_pos = ftell(f);
  if (!ok || end_pos < 0) return 0;
  // Patch the record with the members' file positions.
  if (fseek(f, start_pos, SEEK_SET) != 0 || fwrite(&image, sizeof image, 1, f) != 1 ||
      fseek(f, end_pos, SEEK_SET) != 0 || ferror(f))
    return 0;
  return static_cast<uint64_t>(end_pos) - start;
}

aut_tokenizer* offset_pointers_aut_tokenizer_with_plmr(const void* image, const image_reloc* r,
                                                       plmr* pool) {
  if (!image_check(r, image, sizeof(aut_tokenizer), 8)) {
    image_refuse();
    return nullptr;
  }
  auto* a = static_cast<aut_tokenizer*>(new_image_record(pool, sizeof(aut_tokenizer)));
  if (a == nullptr) return nullptr;
  std::memcpy(a, image, sizeof *a);
  // These fields describe the new record, not the one that was saved, so the image's values are
  // replaced. They are set before the first member is relocated because free_relocated reads
  // in_pool when something fails.
  a->owner = -1;
  a->refcount = 0;
  a->in_pool = pool != nullptr ? 1 : 0;
  // Relocate each member in turn; a failure clears the members not yet
  // relocated so that the release below frees only what was made.
  bool ok = true;
  for_each_member(a, [&](void** field, member_kind k, uint32_t n) {
    uint64_t stored = reinterpret_cast<uint64_t>(*field);
    *field = nullptr;
    if (!ok || stored == 0) return;
    const void* p = nullptr;
    // A case that succeeds returns from the callback; every break leads to the failure mark below
    // the switch.
    switch (k) {
      case member_kind::words: {
        // The element count comes from the image too, so the whole range is checked, not just its
        // start. The array is then used in place, which means the image must outlive the record.
        if (!image_rebase(r, stored, n, 4, 4, &p)) {
          ok = false;
          return;
        }
        *field = const_cast<void*>(p);
        return;
      }
      case member_kind::fso:
        if (!image_rebase(r, stored, 1, FSO_IMAGE_RECORD, 8, &p)) break;
        *field = offset_pointers_fsobject_with_plmr(p, r, pool);
        if (*field != nullptr) return;
        break;
      case member_kind::strings:
        if (!image_rebase(r, stored, 1, sizeof(static_d_strings), 8, &p)) break;
        *field = offset_pointers_static_d_strings_with_plmr(p, r, pool);
        if (*field != nullptr) return;
        break;
      case member_kind::alph:
        if (!image_rebase(r, stored, 1, 8, 8, &p)) break;
        *field = offset_pointers_alph_o_with_plmr(p, r, pool);
        if (*field != nullptr) return;
        break;
      case member_kind::cases:
        if (!image_rebase(r, stored, 1, sizeof(case_mapping), 8, &p)) break;
        *field = offset_pointers_case_mapping_with_plmr(p, r, pool);
        if (*field != nullptr) return;
        break;
    }
    ok = false;
  });
  // verify_aut_tokenizer looks at the texts and the term arrays only when known_fso is present,
  // and at the split arrays only when split_fso is. These three tests cover records where the
  // automaton is missing but its data is not.
  if (ok && a->value_texts != nullptr && a->value_texts->count != a->value_text_count) ok = false;
  if (ok && a->known_fso == nullptr && a->known_count > 0) ok = false;
  if (ok && a->split_fso == nullptr && a->split_count > 0) ok = false;
  if (!ok || !verify_aut_tokenizer(a)) {
    free_relocated(a);
    image_refuse();
    return nullptr;
  }
  return a;
}

aut_tokenizer* offset_pointers_aut_tokenizer(const void* image, const image_reloc* r) {
  return offset_pointers_aut_tokenizer_with_plmr(image, r, nullptr);
}
