// Classifiers: lookups, file form, save and load, release.
#include "mvcl/classifier.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvcl/classifier_image.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_compounds.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvzp/bit_vector.h"

namespace {

// Longest information text decoded for one entry: bounds the work on a
// damaged entry vector.
constexpr uint64_t INFO_TEXT_LIMIT = uint64_t{1} << 24;

// Picks the table whose entries carry the coded information text. The classifier's own strings
// table wins when it exists; otherwise the matcher's entry table is used. Null means the
// classifier has neither, and callers must test for it.
const huf_hash_string* info_table(const classifier* c) {
  if (c->strings != nullptr) return c->strings;
  return c->matcher != nullptr ? c->matcher->entries : nullptr;
}

}  // namespace

// The record is zero-filled, so every member pointer starts null. The lookups, the writer and the
// release code all rely on null to mean that a member is absent.
classifier* new_classifier() { return static_cast<classifier*>(mem_calloc(sizeof(classifier))); }

// Builds the holder in two allocations and undoes the first when the second fails, so a caller
// gets either a holder with a usable array or null.
int_holder* new_int_holder() {
  auto* h = static_cast<int_holder*>(mem_calloc(sizeof(int_holder)));
  if (h == nullptr) return nullptr;
  h->ints = new_d_int(100);
  if (h->ints == nullptr) {
    mem_free(h);
    return nullptr;
  }
  return h;
}

// Drops one reference. A call with a different owner leaves the holder untouched. With refcount 2
// the first call only lowers it to 1 and the second frees the array and the record; counts 0 and 1
// both free at once.
void free_int_holder(int_holder* h, int32_t owner) {
  if (h == nullptr || h->owner != owner) return;
  if (h->refcount > 1) {
    --h->refcount;
    return;
  }
  free_d_int(h->ints);
  mem_free(h);
}

void free_classifier(classifier* c, int32_t owner) {
  if (c == nullptr) return;
  // Tested before the owner comparison, so a relocated copy is released whatever owner the caller
  // passes, and its reference count is not consulted.
  if (c->owner == -1) {
    // A heap copy relocated from an image: its records and wrappers only.
    free_classifier_image_wrappers(c);
    free_hash_match(c->matcher, 0);
    mem_free(c);
    return;
  }
  if (c->owner != owner) return;
  if (c->refcount > 1) {
    --c->refcount;
    return;
  }
  // The same owner value is handed down to the tables and the automaton, so each applies it to
  // itself. This point is reached only for the last reference to the classifier.
  free_hash_match(c->matcher, owner);
  free_huf_hash_string(c->strings, owner);
  free_hash_compounds(c->compounds, owner);
  if (c->automaton && c->automaton->release) c->automaton->release(c->automaton, owner);
  free_percent_cl_info(c->percent_info);
  free_string_cl_info(c->string_info);
  free_info_coder(c->coder);
  mem_free(c);
}

// Returns a class number, with 0 for no class. The members are tried in a fixed order and the
// first one present decides alone: a key missing from the strings table is not looked up in the
// compounds or the automaton.
uint32_t classify_value(const char* key, char separator, const classifier* c) {
  if (c->strings != nullptr) {
    const uint32_t v = lookup_value_huf_hash_string(key, nullptr, c->strings);
    // Stored values start at 0, so they are shifted by one to keep 0 free for "not found": stored
    // 0 comes back as 1, stored 4 as 5. The automaton branch below returns its value unshifted.
    return v == MV_NONE ? 0 : v + 1;
  }
  if (c->compounds != nullptr) return lookup_hash_compounds(key, c->compounds, separator);
  if (c->automaton != nullptr) {
    // The key is const, so the lookup works on a private, writable copy.
    std::string text(key);
    // The label buffer must hold one label per byte plus one: the 8,000-byte
    // scratch for keys that fit, a buffer of the lookup's own otherwise.
    uint32_t labels[8000 / 4];
    // The array has 8000 / 4 = 2000 labels. The strict comparison admits keys of up to 1999 bytes,
    // which need 2000 labels; a key of 2000 bytes gets null instead.
    const uint32_t v = isin_fso(text.data(), c->automaton, separator, ',',
                                text.size() < 8000 / 4 ? labels : nullptr);
    return v == MV_NONE ? 0 : v;
  }
  return 0;
}

// Writes pairs of integers for the key to out and returns the number of pairs, not of integers.
// The holder supplies the decoding array and must not be null; its earlier contents are not kept.
uint32_t classify_percent(int32_t* out, uint32_t out_capacity, const char* key, const classifier* c,
                          int_holder* holder) {
  if (c->coder == nullptr || c->percent_info == nullptr || c->strings == nullptr) return 0;
  const bit_vector* v = nullptr;
  const uint32_t pos = lookup_position_huf_hash_string(&v, key, c->strings);
  if (pos == MV_NONE) return 0;
  uint32_t n = decode_info_bv_pcl(holder->ints, v, pos, c->percent_info);
  // The capacity counts integers while n counts pairs. With room for 5 and n = 3, 6 exceeds 5, so
  // n becomes 2 and four integers are written. The 64-bit product keeps a large n from wrapping
  // past the test.
  if (2ull * n > out_capacity) n = out_capacity / 2;
  for (uint32_t i = 0; i < 2 * n; ++i) out[i] = get_d_int(holder->ints, i);
  return n;
}

// Returns 1 once the key is found, whatever length of text the decoder yields, and 0 when the key
// or a needed member is missing. On a 0 return, out is left as it was.
int classify_string(d_string* out, const char* key, const classifier* c) {
  if (c->coder == nullptr || c->string_info == nullptr || c->string_info->info_code == nullptr)
    return 0;
  const huf_hash_string* t = info_table(c);
  if (t == nullptr) return 0;
  const bit_vector* v = nullptr;
  const uint32_t pos = lookup_position_huf_hash_string(&v, key, t);
  if (pos == MV_NONE) return 0;
  decode_info_bv_string(out, v, pos, c->string_info, INFO_TEXT_LIMIT);
  return 1;
}

// Finds the entries that match in the text and gathers their information. Element i of the
// position list belongs to text i in infos, and the result is the number of matches. The early
// returns for missing members leave all outputs untouched.
uint32_t classify_match(d_int* words, d_int* spans, d_string* infos, const char* text,
                        char separator, const classifier* c, uint32_t match_type, int single_word,
                        int_holder* holder) {
  if (c->matcher == nullptr || c->matcher->entries == nullptr || c->string_info == nullptr ||
      c->string_info->info_code == nullptr)
    return 0;
  std::unique_ptr<d_int, free_fn<free_d_int>> own;
  // A caller's holder lends its array so that repeated calls can reuse it. Without one, a
  // temporary array is made here and released on return.
  d_int* positions = holder != nullptr ? holder->ints : nullptr;
  if (positions == nullptr) {
    own.reset(new_d_int(100));
    positions = own.get();
    if (positions == nullptr) return 0;
  }
  const uint32_t n = match_pattern_hash_match(words, spans, positions, text, separator, c->matcher,
                                              match_type, single_word);
  clear_d_string(infos);
  // One decoding buffer per thread, kept between calls so that matching a
  // warm text allocates nothing.
  thread_local std::unique_ptr<d_string, free_fn<free_d_string>> one;
  if (!one) one.reset(new_d_string(64));
  if (!one) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pos = static_cast<uint32_t>(get_d_int(positions, i));
    // The matcher reports positions rather than keys, so the text is decoded straight from the
    // entry table's coded data with no second key lookup.
    const uint64_t len = decode_info_bv_string(one.get(), c->matcher->entries->entries, pos,
                                               c->string_info, INFO_TEXT_LIMIT);
    // Texts are laid end to end, each closed by a zero byte: "ab" and "c" become a, b, 0, c, 0. A
    // reader walks n terminated strings, and an empty text still takes up its one zero byte.
    cat_bytes_d_string(infos, get_d_string(one.get()), len);
    add_char_d_string(infos, 0);
  }
  return n;
}

// ---- file form ----

int write_classifier(FILE* f, const classifier* c) {
  // Six member slots follow the type and version in a fixed order, the same as the version 6 row
  // in read_classifier. An absent member still writes its marker word, which keeps the later slots
  // aligned. The coder is not written, since reading rebuilds it from the info records.
  write_two_u32(f, CLASSIFIER_TYPE, CLASSIFIER_VERSION);
  int ok = 1;
  if (c->matcher) {
    write_u32(f, HASH_MATCH_TYPE);
    ok &= write_hash_match(f, c->matcher);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (c->strings) {
    write_u32(f, HUF_HASH_STRING_TYPE);
    ok &= write_huf_hash_string(f, c->strings);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (c->automaton) {
    write_u32(f, CLASSIFIER_AUTOMATON_MARKER);
    // The result is reduced to 0 or 1 because ok is combined bitwise: a success value of 2 would
    // otherwise clear it.
    ok &= c->automaton->write(c->automaton, f) ? 1 : 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (c->compounds) {
    write_u32(f, HASH_COMPOUNDS_MARKER);
    ok &= write_hash_compounds(f, c->compounds);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (c->percent_info) {
    write_u32(f, PERCENT_CL_INFO_TYPE);
    ok &= write_info_data_for_percent_cl(f, c->percent_info);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  if (c->string_info) {
    write_u32(f, STRING_CL_INFO_TYPE);
    ok &= write_info_data_for_string(f, c->string_info);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  // The results of the marker writes are not looked at one by one; the stream's error flag covers
  // them here.
  return ok && !std::ferror(f);
}

namespace {

enum class member { matcher, strings, automaton, compounds, percent, string_info };

// Reads one marker word: 1 when the member follows, 0 when absent, -1 on a
// failure (raised).
int read_marker(FILE* f, uint32_t expected) {
  stream_reader r = make_stream_reader(f);
  uint32_t w = 0;
  if (!sr_read_u32(&r, &w)) {
    P_THROWF(MV_ERROR, "Invalid classifier member marker (%u).\n", w);
    return -1;
  }
  if (w == expected) return 1;
  if (w == BIN_ABSENT) return 0;
  P_THROWF(MV_ERROR, "Invalid classifier member marker (%u).\n", w);
  return -1;
}

// Attaches a coder over the info to the table that holds the coded data.
void attach_coder(classifier* c, info_coder* coder) {
  // A classifier holds one coder at a time. When a file has both percent and string info, the
  // string coder is attached last and takes the place of the percent coder.
  if (c->coder != nullptr) free_info_coder(c->coder);
  c->coder = coder;
  ++coder->refcount;
  // The matcher's entry table comes first, then the strings table. Both precede the info records
  // in each version's member order, so the table is already loaded when a coder arrives.
  huf_hash_string* t = c->matcher != nullptr ? c->matcher->entries : c->strings;
  if (t != nullptr) t->coder = coder;
}

}  // namespace

// Rebuilds a classifier from the type word onward; the outer header that save_classifier adds must
// already be consumed. The guard owns the partly filled record, so each early return also releases
// the members read so far.
classifier* read_classifier(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  if (r.failed || type != CLASSIFIER_TYPE) {
    P_THROWF(MV_ERROR, "incorrect file type (%u)\n", type);
    return nullptr;
  }
  // The range check also protects the indexing of the two version tables below, which have rows 0
  // to 6 with row 0 unused.
  if (!sr_read_u32(&r, &version) || version < 1 || version > 6) {
    P_THROWF(MV_ERROR, "Unknown file version.\n");
    return nullptr;
  }
  owner_ptr<classifier, free_classifier> guard(new_classifier());
  classifier* c = guard.get();
  if (!c) return nullptr;
  // Each version lists its members in file order, and version n has n of them. A new member must
  // get a new row, because changing an old row would misread existing files.
  static constexpr member by_version[7][6] = {
      {},
      {member::automaton},
      {member::automaton, member::compounds},
      {member::strings, member::automaton, member::compounds},
      {member::strings, member::automaton, member::compounds, member::percent},
      {member::strings, member::automaton, member::compounds, member::percent, member::string_info},
      {member::matcher, member::strings, member::automaton, member::compounds, member::percent,
       member::string_info}};
  static constexpr int count_by_version[7] = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < count_by_version[version]; ++i) {
    const member m = by_version[version][i];
    int present = 1;
    switch (m) {
      case member::matcher:
        present = read_marker(f, HASH_MATCH_TYPE);
        break;
      case member::strings:
        present = read_marker(f, HUF_HASH_STRING_TYPE);
        break;
      case member::automaton:
        // Version 1 holds nothing but the automaton and has no marker word before it. Asking for
        // one would consume the automaton's first bytes.
        present = version == 1 ? 1 : read_marker(f, CLASSIFIER_AUTOMATON_MARKER);
        break;
      case member::compounds:
        present = read_marker(f, HASH_COMPOUNDS_MARKER);
        break;
      case member::percent:
        present = read_marker(f, PERCENT_CL_INFO_TYPE);
        break;
      case member::string_info:
        present = read_marker(f, STRING_CL_INFO_TYPE);
        break;
    }
    if (present < 0) return nullptr;
    if (present == 0) continue;
    switch (m) {
      case member::matcher:
        c->matcher = read_hash_match(f);
        if (!c->matcher) return nullptr;
        // The classifier takes one reference on each member it reads, matching the single release
        // that free_classifier makes for it.
        ++c->matcher->refcount;
        break;
      case member::strings:
        c->strings = read_huf_hash_string(f);
        if (!c->strings) return nullptr;
        ++c->strings->refcount;
        break;
      case member::automaton:
        c->automaton = read_fsobject(f);
        if (!c->automaton) return nullptr;
        ++c->automaton->refcount;
        break;
      case member::compounds:
        c->compounds = read_hash_compounds(f);
        if (!c->compounds) return nullptr;
        ++c->compounds->refcount;
        break;
      case member::percent: {
        c->percent_info = read_info_data_for_percent_cl(f);
        if (!c->percent_info) return nullptr;
        ++c->percent_info->refcount;
        info_coder* coder = new_percent_cl_coder();
        if (!coder) return nullptr;
        set_info_percent_cl_coder(coder, c->percent_info);
        attach_coder(c, coder);
        break;
      }
      case member::string_info: {
        c->string_info = read_info_data_for_string(f);
        if (!c->string_info) return nullptr;
        ++c->string_info->refcount;
        // The string lookups need this code, so a record without it fails the whole load instead
        // of producing a classifier that finds no information.
        if (c->string_info->info_code == nullptr) {
          P_THROWF(MV_ERROR, "Invalid info record.\n");
          return nullptr;
        }
        info_coder* coder = new_string_cl_coder();
        if (!coder) return nullptr;
        set_info_string_cl_coder(coder, c->string_info);
        attach_coder(c, coder);
        break;
      }
    }
  }
  return guard.release();
}

int save_classifier(const char* path, const classifier* c) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  // The type is written twice: here in the outer header checked on opening, and again by
  // write_classifier in front of the version.
  write_two_u32(save.stream(), BIN_OLD_HEADER, CLASSIFIER_TYPE);
  // The commit is tried only after a complete write, and success is reported only when both
  // succeed.
  if (!write_classifier(save.stream(), c) || !save.commit()) {
    P_THROWF(MV_ERROR, "%s: write error\n", path);
    return 0;
  }
  return 1;
}

classifier* load_classifier(const char* path) {
  file_own f =
      open_typed_file(path, CLASSIFIER_TYPE, "Cannot open %s.\n", "Unknown file type in %s.\n");
  return f ? read_classifier(f.get()) : nullptr;
}

uint32_t class_of_string_classifier(const char* text, char separator, const classifier* c) {
  return classify_value(text, separator, c);
}

// Like classify_percent, but fills a d_int and so has no capacity limit: for n = 3, elements 0 to
// 5 are set. When it returns 0, out_pairs keeps its old contents, so callers must go by the
// returned count.
uint32_t percent_classes_classifier(d_int* out_pairs, const char* text, const classifier* c,
                                    int_holder* holder) {
  if (c->coder == nullptr || c->percent_info == nullptr || c->strings == nullptr) return 0;
  const bit_vector* v = nullptr;
  const uint32_t pos = lookup_position_huf_hash_string(&v, text, c->strings);
  if (pos == MV_NONE) return 0;
  const uint32_t n = decode_percent_list(holder->ints, v, pos, c->percent_info);
  for (uint32_t i = 0; i < 2 * n; ++i) set_d_int(out_pairs, i, get_d_int(holder->ints, i));
  return n;
}
