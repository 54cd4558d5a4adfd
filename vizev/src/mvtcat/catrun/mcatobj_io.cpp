/*
 * Turns a category object into a versioned binary stream and back, and offers small accessors on
 * the loaded object. Writing picks a version from the compatibility date and emits the members in
 * a fixed order, each behind a version test; reading takes the version from the stream and walks
 * the same order with the same tests. The two sequences have to change together, since nothing in
 * the stream names a member and one extra or lacking word shifts all that follows. The reader
 * shares one sticky status flag among its helpers, so a failure in one step is still seen by a
 * later test.
 */
#include "mvtcat/catrun/mcatobj_io.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/category_thesaurus.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "mvtcat/catrun/rule_terms.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"

namespace {

// Stands before a stored thesaurus; MV_NONE in its place means there is none, and the reader
// refuses a third value.
constexpr uint32_t THESAURUS_MARK = 6723653;
// The highest version the reader accepts. A new layout needs this raised together with a step in
// write_body, one in read_mcatobj and a choice in mcatobj_write_version.
constexpr uint32_t LAST_VERSION = 18;

// ---- reading ----

// n words into a new array (one spare word); null when the data cannot hold
// them.
template <typename T>
T* read_words(sticky_file_reader& in, uint32_t n) {
  static_assert(sizeof(T) == 4);
  // Tested before the allocation, so that a damaged count cannot ask for a huge array.
  if (!in.fits(n, 4)) return nullptr;
  // The spare word makes the array non-null even for n = 0, so callers can take null as failure.
  // The product is formed in 64 bits because n + 1 could wrap in 32.
  auto* a = static_cast<T*>(mem_calloc(sizeof(T) * (uint64_t{n} + 1)));
  if (a == nullptr) {
    in.ok = false;
    return nullptr;
  }
  if (!in.bytes(a, sizeof(T) * uint64_t{n})) {
    mem_free(a);
    return nullptr;
  }
  return a;
}

// A presence word: 1 present, 0 absent; anything else damages the file.
int presence(sticky_file_reader& in) {
  const uint32_t w = in.u32();
  if (!in.ok || w > 1) {
    in.ok = false;
    return 0;
  }
  return static_cast<int>(w);
}

// Reads a member through its own reader when its presence word says so.
template <typename T, typename Read>
bool optional_member(sticky_file_reader& in, T** slot, Read read) {
  // A result of 0 means absent or damaged; in.ok tells the two apart, so an absent member is a
  // success that leaves the slot untouched.
  if (!presence(in)) return in.ok;
  *slot = read(in.f);
  if (*slot == nullptr) in.ok = false;
  return in.ok;
}

// A d_strings list of at least `count` entries.
bool read_list(sticky_file_reader& in, d_strings** slot) {
  if (!in.ok) return false;
  *slot = read_d_strings(nullptr, in.f);
  if (*slot == nullptr) in.ok = false;
  return in.ok;
}

bool read_d_float_member(sticky_file_reader& in, d_float** slot) {
  if (!in.ok) return false;
  *slot = read_d_float(in.f);
  if (*slot == nullptr) in.ok = false;
  return in.ok;
}

// The names hold n NUL-ended texts at the given offsets.
bool names_consistent(const mcatobj* o) {
  // A final NUL plus offsets below names_size ensures that each name ends inside the buffer. An
  // empty or unterminated buffer passes only when there are no categories to name.
  if (o->names_size == 0 || o->names[o->names_size - 1] != '\0') return o->category_count == 0;
  for (uint32_t i = 0; i < o->category_count; ++i)
    if (o->name_offsets[i] >= o->names_size) return false;
  return true;
}

// ---- writing ----

void write_words(FILE* f, const void* a, uint32_t n) {
  if (n == 0) return;
  if (a != nullptr)
    write_u32_array(f, static_cast<const uint32_t*>(a), n);
  else
    for (uint32_t i = 0; i < n; ++i) write_u32(f, 0);
}

// A name index made from the names: name to category index (the later of
// two equal names wins, as in the build).
static_hash_string* index_of_names(const mcatobj* o) {
  // Sized with room to spare: 100 categories ask for 217. The growing table is only a step towards
  // the static one and is freed on both paths.
  hash_string* h = new_hash_string(o->category_count * 2 + 17, 0);
  if (h == nullptr) return nullptr;
  for (uint32_t i = 0; i < o->category_count; ++i)
    if (add_hash_string(h, o->names + o->name_offsets[i], i) < 0) {
      free_hash_string(h);
      return nullptr;
    }
  static_hash_string* s = hash_string_to_static(h);
  free_hash_string(h);
  return s;
}

int write_optional_strings(FILE* f, const static_d_strings* s) {
  write_u32(f, s != nullptr ? 1 : 0);
  return s == nullptr || write_static_d_strings(f, s);
}

// Stops with 0 at the first member that cannot be written; what went out before stays in the
// stream, so the caller has to discard it. Plain words are not checked one by one, which is why
// the last step asks ferror.
int write_body(FILE* f, const mcatobj* o, uint32_t version, int omit_concepts) {
  const uint32_t n = o->category_count;
  const uint32_t m = o->rule_category_count;
  write_u32(f, MCATOBJ_TYPE);
  write_u32(f, version);
  write_u32(f, n);
  write_words(f, o->category_ids, n);
  write_words(f, o->name_offsets, n);
  write_u32(f, o->names_size);
  if (o->names_size > 0 && !write_all(f, o->names, o->names_size)) return 0;
  if (version >= 4) {
    // Always an index, so that the file can be read back.
    static_hash_string* made = o->name_index == nullptr ? index_of_names(o) : nullptr;
    const static_hash_string* index = o->name_index != nullptr ? o->name_index : made;
    const int ok = index != nullptr && write_static_hash_string(f, index);
    // Only an index built here is freed; the object's own index stays with the object.
    if (made != nullptr) free_static_hash_string(made, 0);
    if (!ok) return 0;
  }
  write_u32(f, m);
  write_words(f, o->category_of_rule, m);
  if (o->rules == nullptr) return 0;
  // Version 7 overrides the caller's wish and passes 0, so its concept set is always embedded.
  if (!write_mcatrules(f, o->rules, version == 7 ? 0 : omit_concepts)) return 0;
  if (version < 3) return ferror(f) ? 0 : 1;
  if (o->thesaurus != nullptr) {
    write_u32(f, THESAURUS_MARK);
    if (!write_category_thesaurus(f, o->thesaurus)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  // The flag alone is not enough: unless both lists exist the word written is 0, which keeps the
  // stream readable.
  const bool texts = o->has_rule_texts != 0 && o->rule_texts != nullptr && o->rule_terms != nullptr;
  write_u32(f, texts ? 1 : 0);
  if (texts) {
    if (!write_d_strings(f, o->rule_texts) || !write_d_strings(f, o->rule_terms)) return 0;
    const bool queries = o->query_set != nullptr && o->query_lists != nullptr;
    if (version >= 6) write_u32(f, queries ? 1 : 0);
    if (version == 5 || queries) {
      // With queries the part is one flag byte per rule category, then the lists. For m = 3
      // without queries, version 5 gets three zero bytes and an empty list, and get_query_mcatobj
      // then falls back to rule_terms after reading.
      if (queries) {
        if (m > 0 && !write_all(f, o->query_set, m)) return 0;
        if (!write_d_strings(f, o->query_lists)) return 0;
      } else {
        // Version 5 has no presence word: an empty query part.
        for (uint32_t i = 0; i < m; ++i) write_u8(f, 0);
        d_strings* empty = new_d_strings(1);
        const int ok = empty != nullptr && write_d_strings(f, empty);
        if (empty != nullptr) free_d_strings(empty, 0);
        if (!ok) return 0;
      }
    }
  }
  if (version >= 7) {
    write_u32(f, o->case_map != nullptr ? 1 : 0);
    if (o->case_map != nullptr && !write_case_mapping(f, o->case_map)) return 0;
  }
  if (version >= 8) {
    // The presence word tells whether the base and both lists follow, so it is 1 only when all of
    // them can be written.
    const bool weights = o->has_weights != 0 && o->bias != nullptr && o->factor != nullptr;
    write_u32(f, weights ? 1 : 0);
    if (weights) {
      write_u32(f, o->weight_base);
      if (!write_d_float(f, o->bias) || !write_d_float(f, o->factor)) return 0;
    }
  }
  if (version >= 9) {
    write_u32(f, o->punctuation_map != nullptr ? 1 : 0);
    if (o->punctuation_map != nullptr && !write_uni_punc_mapping(f, o->punctuation_map)) return 0;
  }
  if (version >= 10 && !write_optional_strings(f, o->Description)) return 0;
  if (version >= 11) {
    const bool thresholds = o->has_thresholds != 0 && o->thresholds != nullptr;
    write_u32(f, thresholds ? 1 : 0);
    if (thresholds) {
      write_float(f, o->fallback_threshold);
      if (!write_d_float(f, o->thresholds)) return 0;
    }
  }
  if (version >= 12) {
    write_u32(f, o->term_weights != nullptr ? 1 : 0);
    if (o->term_weights != nullptr && !write_static_hash_string(f, o->term_weights)) return 0;
  }
  // These lists carry no names in the stream; their order here has to equal the order in
  // read_mcatobj.
  if (version >= 13)
    for (const static_d_strings* s : {o->UniqueCategoryID, o->Comments, o->RelatedLinks, o->Author,
                                      o->CreationDate, o->ModificationDate})
      if (!write_optional_strings(f, s)) return 0;
  // Version 14 stores these flags without a presence word, a form only the reader handles.
  if (version >= 15) {
    write_u32(f, o->placeholder_flags != nullptr ? 1 : 0);
    if (o->placeholder_flags != nullptr) write_words(f, o->placeholder_flags, m);
  }
  if (version >= 16) {
    write_u32(f, o->suppressed != nullptr ? 1 : 0);
    if (o->suppressed != nullptr) write_words(f, o->suppressed, m);
  }
  if (version >= 17 && !write_optional_strings(f, o->RuleStatus)) return 0;
  if (version >= 18) write_u32(f, o->encoding);
  return ferror(f) ? 0 : 1;
}

// Entry i of a list into out (empty when the list is absent).
void copy_entry(d_string* out, const d_strings* list, uint32_t i) {
  if (list == nullptr)
    copy_d_string(out, "");
  else
    get_d_strings(out, list, i);
}

}  // namespace

// Tests run from the newest date down, and the first one reached decides. 20061015 fails the test
// for 20061018, passes the one for 20061011 and gives 7, although the earlier date 20060301 gives
// 13 from the table.
uint32_t mcatobj_write_version() {
  const uint32_t d = get_compatibility_date();
  if (d == 0 || d >= 20080125) return 18;
  if (d >= 20070322) return 17;
  if (d >= 20070131) return 16;
  if (d >= 20061018) return 15;
  if (d >= 20061011) return 7;
  static constexpr struct {
    uint32_t date, version;
  } table[] = {{20060224, 13}, {20060104, 12}, {20051220, 11},
               {20050510, 10}, {20040909, 9},  {20030924, 8}};
  // Rows have to stay newest first: 20060110 misses 20060224, reaches 20060104 and gives 12.
  for (const auto& row : table)
    if (d >= row.date) return row.version;
  return 7;
}

// Expects the stream at the type word that write_body puts first, not at the prologue of a saved
// file. The object is held by an owner until the end, so each early return also disposes of the
// members read so far.
mcatobj* read_mcatobj(FILE* f) {
  sticky_file_reader in{f};
  if (in.u32() != MCATOBJ_TYPE || !in.ok) return nullptr;
  const uint32_t version = in.u32();
  if (!in.ok || version == 0 || version == 2 || version > LAST_VERSION) return nullptr;
  mcatobj_own o(new_mcatobj());
  if (!o) return nullptr;
  const uint32_t n = o->category_count = in.u32();
  o->category_ids = read_words<int32_t>(in, n);
  o->name_offsets = read_words<uint32_t>(in, n);
  o->names_size = in.u32();
  if (!in.ok || !in.fits(o->names_size, 1)) return nullptr;
  o->names = static_cast<char*>(mem_calloc(uint64_t{o->names_size} + 1));
  if (o->names == nullptr || !in.bytes(o->names, o->names_size) || !names_consistent(o.get()))
    return nullptr;
  if (version >= 4) {
    if ((o->name_index = read_static_hash_string(f)) == nullptr) return nullptr;
    // The object holds one count on this member, as it does on the rule set, the thesaurus and the
    // text lists below.
    o->name_index->refcount = 1;
  }
  const uint32_t m = o->rule_category_count = in.u32();
  o->category_of_rule = read_words<uint32_t>(in, m);
  if (!in.ok) return nullptr;
  // After this loop each entry of category_of_rule is a valid index into the ids and name offsets.
  for (uint32_t r = 0; r < m; ++r)
    if (o->category_of_rule[r] >= n) return nullptr;
  if ((o->rules = read_mcatrules(f)) == nullptr) return nullptr;
  o->rules->refcount = 1;
  if (version >= 3) {
    const uint32_t mark = in.u32();
    if (!in.ok) return nullptr;
    if (mark == THESAURUS_MARK) {
      if ((o->thesaurus = read_category_thesaurus(f)) == nullptr) return nullptr;
      o->thesaurus->refcount = 1;
    } else if (mark != MV_NONE) {
      return nullptr;
    }
    o->has_rule_texts = static_cast<int32_t>(in.u32());
    if (!in.ok) return nullptr;
    if (o->has_rule_texts != 0) {
      if (!read_list(in, &o->rule_texts) || !read_list(in, &o->rule_terms)) return nullptr;
      o->rule_texts->refcount = 1;
      o->rule_terms->refcount = 1;
      // Version 5 always has the query part and later versions announce it. Versions 3 and 4 have
      // none, so query_set stays null and queries come from rule_terms.
      const bool queries = version == 5 || (version >= 6 && presence(in) == 1);
      if (!in.ok) return nullptr;
      if (queries) {
        if (!in.fits(m, 1)) return nullptr;
        o->query_set = static_cast<uint8_t*>(mem_calloc(uint64_t{m} + 1));
        if (o->query_set == nullptr || !in.bytes(o->query_set, m)) return nullptr;
        if (!read_list(in, &o->query_lists)) return nullptr;
        o->query_lists->refcount = 1;
      }
    }
  }
  // From here on each version adds its part after the earlier ones, so an older stream simply ends
  // sooner and the members it lacks keep the values new_mcatobj gave them.
  if (version >= 7 && !optional_member(in, &o->case_map, read_case_mapping)) return nullptr;
  if (version >= 8) {
    const uint32_t w = in.u32();
    if (!in.ok || w > 1) return nullptr;
    o->has_weights = static_cast<int32_t>(w);
    if (w == 1) {
      o->weight_base = in.u32();
      if (!read_d_float_member(in, &o->bias) || !read_d_float_member(in, &o->factor))
        return nullptr;
    }
  }
  if (version >= 9 && !optional_member(in, &o->punctuation_map, read_uni_punc_mapping))
    return nullptr;
  if (version >= 10 && !optional_member(in, &o->Description, read_static_d_strings)) return nullptr;
  if (version >= 11) {
    const uint32_t t = in.u32();
    if (!in.ok || t > 1) return nullptr;
    o->has_thresholds = static_cast<int32_t>(t);
    if (t == 1) {
      if (!in.bytes(&o->fallback_threshold, 4) || !read_d_float_member(in, &o->thresholds))
        return nullptr;
    }
  }
  if (version >= 12 && !optional_member(in, &o->term_weights, read_static_hash_string))
    return nullptr;
  if (version >= 13)
    for (static_d_strings** s : {&o->UniqueCategoryID, &o->Comments, &o->RelatedLinks, &o->Author,
                                 &o->CreationDate, &o->ModificationDate})
      if (!optional_member(in, s, read_static_d_strings)) return nullptr;
  // Version 14 goes straight to the array; the short circuit keeps presence from consuming its
  // first word.
  if (version == 14 || (version >= 15 && presence(in) == 1)) {
    if ((o->placeholder_flags = read_words<uint32_t>(in, m)) == nullptr) return nullptr;
  }
  if (version >= 16 && presence(in) == 1) {
    if ((o->suppressed = read_words<int32_t>(in, m)) == nullptr) return nullptr;
  }
  if (version >= 17 && !optional_member(in, &o->RuleStatus, read_static_d_strings)) return nullptr;
  if (version >= 18) o->encoding = in.u32();
  // Catches what the steps above let pass, such as a damaged presence word before the suppressed
  // flags, which reads as absent there, or a failed read of the encoding.
  if (!in.ok) return nullptr;
  return o.release();
}

mcatobj* load_mcatobj(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return nullptr;
  }
  sticky_file_reader in{f};
  in.u32();
  // A saved file begins 1, 34389, 34389, version: the second word is tested here, and read_mcatobj
  // reads the third as its own type word.
  const uint32_t type = in.u32();
  if (!in.ok || type != MCATOBJ_TYPE) {
    fclose_file(f);
    P_THROWF(MV_ERROR, "Unknown file type in %s.\n", path);
    return nullptr;
  }
  mcatobj* o = read_mcatobj(f);
  fclose_file(f);
  return o;
}

int write_mcatobj(FILE* f, const mcatobj* o, int omit_concepts) {
  if (o == nullptr) return 0;
  return write_body(f, o, mcatobj_write_version(), omit_concepts);
}

int write_mcatobj_no_concepts(FILE* f, const mcatobj* o) { return write_mcatobj(f, o, 1); }
int write_mcatobj_with_concepts(FILE* f, const mcatobj* o) { return write_mcatobj(f, o, 0); }

// The type goes out twice, once in this prologue and once from write_body, which matches the way
// load_mcatobj reads it.
int save_mcatobj(FILE* f, const mcatobj* o) {
  write_u32(f, 1);
  write_u32(f, MCATOBJ_TYPE);
  return write_mcatobj_with_concepts(f, o);
}

int write_mcatobj_v5(FILE* f, const mcatobj* o) {
  if (o == nullptr) return 0;
  return write_body(f, o, 5, 0);
}

void retain_object(mcatobj* o) {
  if (o != nullptr) ++o->refcount;
}

uint32_t count_mcatobj(const mcatobj* o) { return o != nullptr ? o->category_count : 0; }

// Needs a non-null object, unlike count_mcatobj. Entries of names at or beyond the count are not
// touched.
uint32_t get_names_mcatobj(d_strings* names, const mcatobj* o) {
  for (uint32_t i = 0; i < o->category_count; ++i)
    set_d_strings(names, i, o->names + o->name_offsets[i]);
  return o->category_count;
}

int get_name_mcatobj(d_string* out, uint32_t c, const mcatobj* o) {
  copy_d_string(out, c < o->category_count ? o->names + o->name_offsets[c] : "");
  return 1;
}

// The list is consulted only when has_rule_texts is set; otherwise the result is an empty text and
// still 1.
int get_rule_text_mcatobj(d_string* out, uint32_t c, const mcatobj* o) {
  copy_entry(out, o->has_rule_texts != 0 ? o->rule_texts : nullptr, c);
  return 1;
}

int get_query_mcatobj(d_string* out, uint32_t c, const mcatobj* o) {
  if (o->has_rule_texts == 0) {
    copy_d_string(out, "");
  } else if (o->query_set != nullptr && c < o->rule_category_count && o->query_set[c] != 0) {
    copy_entry(out, o->query_lists, c);
  } else {
    copy_entry(out, o->rule_terms, c);
  }
  return 1;
}

void print_mcatobj(FILE* stream, const mcatobj* o) {
  std::fprintf(stream, "MCATOBJ: %d categories\n", static_cast<int>(o->category_count));
  d_string* rule = new_d_string(64);
  d_string* query = new_d_string(64);
  // Without both buffers only the heading line is printed.
  if (rule != nullptr && query != nullptr)
    for (uint32_t i = 0; i < o->category_count; ++i) {
      get_rule_text_mcatobj(rule, i, o);
      get_query_mcatobj(query, i, o);
      std::fprintf(stream, "[%d,%s]: %s --- %s\n", static_cast<int>(i),
                   o->names + o->name_offsets[i], get_d_string(rule), get_d_string(query));
    }
  if (rule != nullptr) free_d_string(rule);
  if (query != nullptr) free_d_string(query);
}

void load_field_modes_mcatobj(mcatobj* o, const char* path) {
  if (o->rules != nullptr && o->rules->fields != nullptr)
    load_field_modes_file(o->rules->fields, path);
}

// The result 0 can mean an option of 0 or an object without rules or declared fields.
uint32_t get_context_option_mcatobj(const mcatobj* o) {
  return o->rules != nullptr && o->rules->fields != nullptr ? o->rules->fields->context_option : 0;
}

void set_term_weights_mcatobj(mcatobj* o, static_hash_string* weights) {
  // Without this test, passing the table already held would release it and then keep a pointer to
  // it.
  if (weights == o->term_weights) return;
  if (o->term_weights != nullptr) free_static_hash_string(o->term_weights, 0);
  o->term_weights = weights;
}

uint32_t set_encoding_mcatobj(mcatobj* o, const char* name) {
  const int32_t id = encoding_id(name);
  // Zero and negative ids both become 0, so the unsigned field never holds a wrapped negative
  // number.
  o->encoding = id > 0 ? static_cast<uint32_t>(id) : 0;
  return o->encoding;
}

uint32_t get_encoding_mcatobj(const mcatobj* o) { return o->encoding; }
