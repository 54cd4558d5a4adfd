// Writing, mapping and relocating the term index image.
#include "mvidx/mv_index_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvfs/band_alph.h"
#include "mvidx/alph_i.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_patch.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// The 552-byte index record of the image.
struct mv_index_image_record {
  // Every pointer-sized member holds a location, not a usable pointer, and 0 means that the member
  // is absent. The pad words are spelled out so that each 8-byte member starts at a multiple of 8:
  // header_word at 48 and pad0 at 52 put index_tokenizer at 56.
  int32_t refcount, owner;
  uint64_t image_address, image_view, image_pool, image_length;
  uint64_t index_type;
  uint32_t header_word, pad0;
  uint64_t index_tokenizer, idocs;
  uint32_t nb_words, stored_count, max_term, pad1;
  uint64_t alphabet, spare_ints_a, ft;
  uint32_t has_group_counts, pad2;
  uint64_t group_counts, text_positions, spare_ints_b, tdpos, lastdoc;
  uint32_t td_values, td_in_file, td_memory_count, pad3;
  uint64_t td_memory, td_file, td_map, td_map_size, td_name;
  uint32_t td_embedded, pad4;
  uint64_t td_embedded_buffer;
  int32_t td_embedded_base;
  uint32_t td_blocked;
  uint64_t td_blocked_file, td_blocked_name;
  uint32_t tdp_present, pad5;
  uint64_t tdp_file;
  uint32_t tdp_max_term, pad6;
  uint64_t tdp_ft, tdp_pos;
  uint32_t tocc_in_file, nb_occurrences;
  uint64_t occurrences, tocc_file, tocc_name, index_name, reserved0;
  uint32_t has_aux, pad7;
  uint64_t aux, token_positions, tokens_file;
  uint32_t tc_present, pad8;
  uint64_t tc_file, tc_pos, tc_count;
  uint32_t tc_compressed, pad9;
  uint64_t tc_coder, patch, fas, set1, set2, conc_pos, conc_name, conc_file;
  uint32_t tcx_present, pad10;
  uint64_t tcx_file, tcx_pos, tcx_count, cat_index, attached_a, attached_b, reserved1, mip;
};
// The record is copied to and from the image as raw bytes, so its size and offsets are the file
// format. A member moved or resized by mistake stops the build here instead of misreading existing
// images.
static_assert(sizeof(mv_index_image_record) == MV_INDEX_IMAGE_RECORD);
static_assert(offsetof(mv_index_image_record, index_type) == 40 &&
              offsetof(mv_index_image_record, header_word) == 48 &&
              offsetof(mv_index_image_record, index_tokenizer) == 56 &&
              offsetof(mv_index_image_record, idocs) == 64 &&
              offsetof(mv_index_image_record, nb_words) == 72 &&
              offsetof(mv_index_image_record, max_term) == 80 &&
              offsetof(mv_index_image_record, alphabet) == 88 &&
              offsetof(mv_index_image_record, ft) == 104 &&
              offsetof(mv_index_image_record, has_group_counts) == 112 &&
              offsetof(mv_index_image_record, group_counts) == 120 &&
              offsetof(mv_index_image_record, tdpos) == 144 &&
              offsetof(mv_index_image_record, lastdoc) == 152 &&
              offsetof(mv_index_image_record, td_values) == 160 &&
              offsetof(mv_index_image_record, td_memory) == 176 &&
              offsetof(mv_index_image_record, td_embedded) == 216 &&
              offsetof(mv_index_image_record, td_embedded_base) == 232 &&
              offsetof(mv_index_image_record, tdp_present) == 256 &&
              offsetof(mv_index_image_record, tdp_max_term) == 272 &&
              offsetof(mv_index_image_record, tocc_in_file) == 296 &&
              offsetof(mv_index_image_record, has_aux) == 344 &&
              offsetof(mv_index_image_record, tc_present) == 376 &&
              offsetof(mv_index_image_record, tc_compressed) == 408 &&
              offsetof(mv_index_image_record, tcx_present) == 480 &&
              offsetof(mv_index_image_record, mip) == 544);

// The 72-byte index type block.
struct index_type_image_record {
  int32_t refcount, owner;
  uint32_t with_text, type_word;
  // Four words and these 12 bytes put type_values at 16 + 12 = 28; its six words end at 52, and
  // the 20 reserved bytes complete the 72.
  uint8_t reserved_a[12];
  uint32_t type_values[6];
  uint8_t reserved_b[20];
};
static_assert(sizeof(index_type_image_record) == INDEX_TYPE_IMAGE_RECORD);
static_assert(offsetof(index_type_image_record, type_values) == 28);

// The 368-byte document table block: the sixteen carried members at their
// fixed offsets, the numbers in the words between them.
struct idocs_image_record {
  int32_t refcount, owner;
  uint32_t doc_strings_compressed, nb_docs;
  uint32_t doc_strings_used, has_string_pos;
  uint64_t doc_string_pos;  // 24
  uint32_t has_strings, has_norms;
  uint64_t doc_strings;  // 40
  uint64_t doc_string_bits, doc_string_coder, norms;
  uint32_t doc_string_nbits, has_dates, has_extern_ids, has_string_ids;
  uint64_t doc_tokens;  // 88
  uint64_t string_id_pos, string_ids;
  uint32_t string_ids_used, nb_bit_fields;
  uint64_t doc_dates, extern_long_id, id_table;  // 120, 128, 136
  uint64_t field_widths;
  uint32_t bit_field_word, row_bytes, bit_rows_size, has_names;
  uint64_t bit_rows, reserved_a[6];
  uint64_t doc_types;  // 224
  uint32_t nb_name_slots, names_used, nb_term_flags, doc_terms_length;
  uint64_t name_offsets;  // 248
  uint32_t nb_deleted_flags, has_extra_values;
  uint64_t name_texts, aliases, term_flags, list_starts, reserved_b;  // 264 .. 296
  uint64_t doc_terms, reserved_c, deleted, doc_groups, bol_doc, reserved_d, reserved_e;  // 304 ..
  uint64_t extra_values;                                                                 // 360
};
static_assert(sizeof(idocs_image_record) == IDOCS_IMAGE_RECORD);
static_assert(offsetof(idocs_image_record, doc_string_pos) == 24 &&
              offsetof(idocs_image_record, doc_strings) == 40 &&
              offsetof(idocs_image_record, doc_tokens) == 88 &&
              offsetof(idocs_image_record, doc_dates) == 120 &&
              offsetof(idocs_image_record, extern_long_id) == 128 &&
              offsetof(idocs_image_record, id_table) == 136 &&
              offsetof(idocs_image_record, doc_types) == 224 &&
              offsetof(idocs_image_record, name_offsets) == 248 &&
              offsetof(idocs_image_record, name_texts) == 264 &&
              offsetof(idocs_image_record, term_flags) == 280 &&
              offsetof(idocs_image_record, list_starts) == 288 &&
              offsetof(idocs_image_record, doc_terms) == 304 &&
              offsetof(idocs_image_record, deleted) == 320 &&
              offsetof(idocs_image_record, doc_groups) == 328 &&
              offsetof(idocs_image_record, bol_doc) == 336 &&
              offsetof(idocs_image_record, extra_values) == 360);

using d_int_own_ = std::unique_ptr<d_int, free_fn<free_d_int>>;
using d_string_own_ = std::unique_ptr<d_string, free_fn<free_d_string>>;

d_int* d_int_of(std::span<const uint32_t> v) {
  d_int* a = new_d_int(static_cast<uint32_t>(v.size()));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (a && !v.empty()) memcpy(data_d_int(a), v.data(), 4 * v.size());
  return a;
}

d_string* d_string_of(std::string_view s) {
  // One more than the length is asked for, so even an empty text requests a nonzero size.
  d_string* d = new_d_string(s.size() + 1);
  if (d) set_bytes_d_string(d, s.data(), s.size());
  return d;
}

// Where the image goes: nowhere (sizing), a buffer laid out for its own
// address, or a stream whose positions are the locations.
struct sink {
  // The same layout code runs in all three modes, so the size computed by a size_only pass matches
  // what a later memory pass puts in the buffer. Code that adds a member to the image has to go
  // through reserve, put and patch_record to keep that true.
  enum mode_t { size_only, memory, file } mode;
  char* buf = nullptr;
  FILE* fp = nullptr;
  // Counts bytes from the start of the buffer, or is the absolute stream position in file mode.
  uint64_t at = 0;
  // Once cleared, this stays cleared: the layout runs on to its end and the entry points look at
  // the flag afterwards, so the lay functions need no error paths of their own.
  bool ok = true;

  // In memory mode the locations are real addresses within buf, so moving the bytes elsewhere
  // makes them stale until they are relocated against image_address.
  uint64_t location() const { return mode == memory ? reinterpret_cast<uintptr_t>(buf) + at : at; }
  void pad() {
    if (mode == file) {
      static const char zeros[8] = {};
      // At position 13 this writes 3 zero bytes, and at becomes 16.
      const uint64_t n = align8(at) - at;
      if (n && fwrite(zeros, 1, n, fp) != n) ok = false;
    }
    at = align8(at);
  }
  // A record block of n bytes whose content comes later (patch_record).
  uint64_t reserve(uint64_t n) {
    pad();
    const uint64_t loc = location();
    if (mode == file) {
      // The padding is written along with the record, so the stream advances by the same amount as
      // at.
      std::vector<char> zeros(align8(n), 0);
      if (fwrite(zeros.data(), 1, zeros.size(), fp) != zeros.size()) ok = false;
    } else if (mode == memory) {
      memset(buf + at, 0, align8(n));
    }
    at += align8(n);
    return loc;
  }
  void patch_record(uint64_t loc, const void* rec, uint64_t n) {
    if (mode == memory) {
      memcpy(reinterpret_cast<char*>(loc), rec, n);
    } else if (mode == file) {
      // The stream must be seekable. Its position is put back because the next member is appended
      // there, and at has already moved past everything written so far. In size_only mode nothing
      // is patched.
      const off_t here = ftello(fp);
      if (fseeko(fp, static_cast<off_t>(loc), SEEK_SET) != 0 || fwrite(rec, 1, n, fp) != n ||
          fseeko(fp, here, SEEK_SET) != 0)
        ok = false;
    }
  }
  // An object image through its size / copy / write operations.
  template <class T, class Size, class Copy, class Write>
  uint64_t put(T* obj, Size size, Copy copy, Write write) {
    // A null object is mostly a failed allocation in put_words or put_text; it fails the whole
    // layout instead of leaving a member that would read as absent.
    if (obj == nullptr) {
      ok = false;
      return 0;
    }
    pad();
    const uint64_t loc = location();
    uint64_t n = 0;
    if (mode == size_only) {
      n = size(obj);
    } else if (mode == memory) {
      n = copy(buf + at, obj);
    } else {
      n = write(fp, obj);
      if (n == 0) ok = false;
    }
    // The position moves by the rounded size whatever the mode. In file mode this holds only if
    // the write operation also emits its padding up to a multiple of 8; otherwise every later
    // location would differ from the real stream position.
    at += align8(n);
    return loc;
  }
  uint64_t put_words(std::span<const uint32_t> v) {
    // The array is first wrapped in a temporary d_int, because the loader reads each member back
    // as a d_int image. An empty array is still laid out and so gets a nonzero location, unlike an
    // absent one.
    d_int_own_ a(d_int_of(v));
    return put(a.get(), size_d_int_image, copy_d_int_image, write_d_int_image);
  }
  uint64_t put_text(std::string_view s) {
    d_string_own_ d(d_string_of(s));
    return put(d.get(), size_d_string_image, copy_d_string_image, write_d_string_image);
  }
};

// Plain strings and byte positions of a table (coded strings decoded).
void plain_strings(idocs* t, std::string* strings, std::vector<uint32_t>* pos) {
  if (!t->doc_strings_compressed) {
    *strings = std::string(t->doc_strings.view().substr(0, t->doc_strings_used));
    // Uncoded strings already have the wanted form; only the used part of the text is taken, not
    // its spare room.
    pos->assign(t->doc_string_pos.begin(), t->doc_string_pos.end());
    return;
  }
  // The decoder reads the table through an index that holds it.
  mv_index holder;
  holder.docs = t;
  std::string s;
  pos->clear();
  strings->clear();
  for (uint32_t d = 0; d < t->nb_docs; ++d) {
    // Each position is taken before its string is appended. The documents "ab" and "c" give the
    // bytes ab, NUL, c, NUL and the positions 0, 3 and, from the closing entry after the loop, 5.
    pos->push_back(static_cast<uint32_t>(strings->size()));
    get_doc_string(&s, &holder, d);
    *strings += s;
    strings->push_back('\0');
  }
  // The table was only borrowed, so holder lets go of it before it goes out of scope.
  holder.docs = nullptr;
  pos->push_back(static_cast<uint32_t>(strings->size()));
}

uint64_t lay_idocs(sink& k, idocs* t) {
  // The record comes first but is filled last: the member locations are known only after the
  // members have been laid out. It also means that no member can land at location 0, which is kept
  // for absent ones.
  const uint64_t loc = k.reserve(IDOCS_IMAGE_RECORD);
  // Whatever is not set below stays zero. That includes doc_strings_compressed, since the strings
  // are laid out decoded, and the norms, which are not carried.
  idocs_image_record r{};
  r.owner = t->owner;
  r.refcount = t->refcount;
  r.nb_docs = t->nb_docs;
  r.has_norms = 0;
  r.has_string_pos = t->has_string_pos;
  r.has_strings = t->has_strings;
  r.has_dates = t->has_dates;
  r.has_extern_ids = t->has_extern_ids;
  r.has_names = t->has_names;
  r.has_extra_values = t->has_extra_values;
  r.bit_field_word = t->bit_field_word;
  r.row_bytes = t->row_bytes;
  std::string strings;
  std::vector<uint32_t> pos;
  plain_strings(t, &strings, &pos);
  // This is the decoded length, which can differ from the table's own doc_strings_used when its
  // strings are coded.
  r.doc_strings_used = static_cast<uint32_t>(strings.size());
  if (t->has_string_pos) r.doc_string_pos = k.put_words(pos);
  if (t->has_strings) r.doc_strings = k.put_text(strings);
  r.doc_tokens = k.put_words(t->doc_tokens);
  if (t->has_dates) r.doc_dates = k.put_words(t->doc_dates);
  if (t->has_extern_ids) {
    r.extern_long_id = k.put_words(t->extern_long_id);
    // The map from external id to document number is built on the first pass and stays on the
    // table, so laying out, even just for the size, can change the table. The copying pass then
    // finds the same map and lays out the same bytes.
    if (t->id_table == nullptr) {
      t->id_table = new_g_hash_long(t->nb_docs + 1);
      for (uint32_t d = 0; d < t->extern_long_id.size(); ++d)
        add_g_hash_long(t->id_table, t->extern_long_id[d], d);
    }
    r.id_table =
        k.put(t->id_table, size_g_hash_long_image, copy_g_hash_long_image, write_g_hash_long_image);
  }
  r.doc_types = k.put_text(t->doc_types);
  r.nb_name_slots = static_cast<uint32_t>(t->name_offsets.size());
  r.names_used = static_cast<uint32_t>(t->name_texts.size());
  r.name_offsets = k.put_words(t->name_offsets);
  r.name_texts = k.put_text(t->name_texts);
  r.nb_term_flags = static_cast<uint32_t>(t->term_flags.size());
  r.term_flags = k.put_text(t->term_flags);
  r.list_starts = k.put_words(t->list_starts);
  r.doc_terms_length = static_cast<uint32_t>(t->doc_terms.size());
  r.doc_terms = k.put_words(t->doc_terms);
  r.nb_deleted_flags = static_cast<uint32_t>(t->deleted.size());
  r.deleted = k.put_text(t->deleted);
  r.doc_groups = k.put_words(t->doc_groups);
  r.bol_doc = k.put_words(t->bol_doc);
  if (t->has_extra_values == 1) r.extra_values = k.put_words(t->extra_values);
  k.patch_record(loc, &r, sizeof r);
  return loc;
}

uint64_t lay_index_type(sink& k, const index_type* x) {
  index_type_image_record t{};
  t.refcount = x->refcount;
  t.owner = x->owner;
  t.with_text = x->with_text;
  t.type_word = x->type_word;
  memcpy(t.type_values, x->type_values, sizeof t.type_values);
  // The record holds no locations, so it can be patched as soon as its room is reserved.
  const uint64_t loc = k.reserve(sizeof t);
  k.patch_record(loc, &t, sizeof t);
  return loc;
}

uint64_t lay_index(sink& k, mv_index* x) {
  // Reserved before anything else, which puts the index record at the very start of the image,
  // where relocate expects it.
  const uint64_t loc = k.reserve(MV_INDEX_IMAGE_RECORD);
  // Locations that are never set stay 0. The alphabet and the names and handles of the postings
  // files are among them: load_sidx supplies those from the files beside the image.
  mv_index_image_record r{};
  r.refcount = x->refcount;
  r.owner = x->owner;
  // The base that the locations were laid out for: the buffer's address in memory, or 0 in a file,
  // where locations are stream positions.
  r.image_address = k.mode == sink::memory ? reinterpret_cast<uintptr_t>(k.buf) : 0;
  r.header_word = x->header_word;
  r.nb_words = x->nb_words;
  r.stored_count = x->stored_count;
  r.max_term = x->max_term;
  r.has_group_counts = x->has_group_counts;
  r.td_values = x->td_values;
  r.td_in_file = x->td_in_file;
  r.td_memory_count = x->td_memory_count;
  r.td_embedded_base = static_cast<int32_t>(MV_NONE);
  r.tocc_in_file = x->tocc_in_file;
  r.nb_occurrences = x->nb_occurrences;
  r.tc_present = x->tc_present;
  r.tc_compressed = x->tc_compressed;
  r.tcx_present = x->tcx_present;
  if (x->type) r.index_type = lay_index_type(k, x->type);
  if (x->index_tokenizer)
    r.index_tokenizer = k.put(
        x->index_tokenizer, size_image_tokenizer_o,
        [](void* d, tokenizer_o* t) { return copy_image_tokenizer_o(d, t); },
        [](FILE* f, tokenizer_o* t) { return serialize_to_file_tokenizer_o(f, t); });
  if (x->docs) r.idocs = lay_idocs(k, x->docs);
  const uint32_t n = x->max_term + 1;
  // Gives every per-term array exactly max_term + 1 entries, the least that relocate accepts. With
  // max_term 9, an array of 12 is cut to 10 and one of 7 gets three zeros.
  auto sized = [n](const mv_array<uint32_t>& v) {
    std::vector<uint32_t> c(v.begin(), v.begin() + std::min<size_t>(v.size(), n));
    c.resize(n, 0);
    return c;
  };
  // An empty array is left out altogether, rather than filled with zeros, and is loaded as empty
  // again.
  if (!x->ft.empty()) r.ft = k.put_words(sized(x->ft));
  if (x->has_group_counts && !x->group_counts.empty())
    r.group_counts = k.put_words(sized(x->group_counts));
  if (!x->tdpos.empty()) r.tdpos = k.put_words(sized(x->tdpos));
  if (!x->lastdoc.empty()) r.lastdoc = k.put_words(sized(x->lastdoc));
  k.patch_record(loc, &r, sizeof r);
  return loc;
}

// ---- relocation ----

struct wrapper {
  image_reloc r;
  plmr* pool;
  // The first failed check clears this, and later calls then do nothing, so a run of members can
  // be read and tested once at the end.
  bool ok = true;

  const void* at(uint64_t stored, uint64_t n) {
    const void* p = nullptr;
    // A location of 0 is a failure here; for members that may be absent, the callers test for 0
    // before they ask.
    if (ok && (stored == 0 || !image_rebase(&r, stored, 1, n, 8, &p))) ok = false;
    return p;
  }
  // The array at a stored d_int location, viewed in place (absent: empty).
  bool words(uint64_t stored, mv_array<uint32_t>* out) {
    out->clear();
    // An absent member succeeds with an empty result, unless an earlier member has already failed.
    if (stored == 0 || !ok) return ok;
    const void* rec = at(stored, sizeof(d_int));
    // Only the small d_int wrapper comes from the pool. The numbers stay in the image, so the view
    // must outlive every array made from it.
    d_int* a = ok ? offset_pointers_d_int_with_plmr(rec, &r, pool) : nullptr;
    if (a == nullptr) return ok = false;
    *out =
        mv_array<uint32_t>::view_of(reinterpret_cast<const uint32_t*>(data_d_int(a)), a->capacity);
    return true;
  }
  // The text at a stored d_string location, viewed in place (absent: empty).
  bool text(uint64_t stored, mv_array<char>* out) {
    out->clear();
    if (stored == 0 || !ok) return ok;
    const void* rec = at(stored, sizeof(d_string));
    d_string* s = ok ? offset_pointers_d_string_with_plmr(rec, &r, pool) : nullptr;
    if (s == nullptr) return ok = false;
    *out = mv_array<char>::view_of(get_d_string(s), length_d_string(s));
    return true;
  }
};

// The document table whose image record lies at rec (checked by the
// caller): a heap copy with owner -1 whose members view the image; its
// member wrappers come from w.pool, the id table's from id_pool (the heap
// when null). Null (w.ok cleared) when a member fails a check.
idocs* relocate_idocs(wrapper& w, const void* rec, plmr* id_pool) {
  idocs_image_record r;
  memcpy(&r, rec, sizeof r);
  // The owner stays 0 while the table is being built, so that the failure path can free it with
  // free_idocs(t, 0); it becomes -1 once every check has passed.
  idocs* t = new_idocs(1);
  t->owner = 0;
  t->nb_docs = r.nb_docs;
  // These flags follow from whether a location is present, not from the stored flag words, so a
  // flag cannot promise an array that was not laid out.
  t->has_string_pos = r.doc_string_pos != 0;
  t->has_strings = r.doc_strings != 0;
  t->doc_strings_used = r.doc_strings_used;
  t->has_dates = r.doc_dates != 0;
  t->has_extern_ids = r.extern_long_id != 0;
  t->has_names = r.has_names;
  t->has_extra_values = r.extra_values != 0;
  t->bit_field_word = r.bit_field_word;
  t->row_bytes = r.row_bytes;
  const uint32_t n = r.nb_docs;
  // The chain stops at the first member that fails; the ones after it stay as new_idocs made them.
  bool ok = w.words(r.doc_string_pos, &t->doc_string_pos) &&
            w.text(r.doc_strings, &t->doc_strings) && w.words(r.doc_tokens, &t->doc_tokens) &&
            w.words(r.doc_dates, &t->doc_dates) && w.words(r.extern_long_id, &t->extern_long_id) &&
            w.text(r.doc_types, &t->doc_types) && w.words(r.name_offsets, &t->name_offsets) &&
            w.text(r.name_texts, &t->name_texts) && w.text(r.term_flags, &t->term_flags) &&
            w.words(r.list_starts, &t->list_starts) && w.words(r.doc_terms, &t->doc_terms) &&
            w.text(r.deleted, &t->deleted) && w.words(r.doc_groups, &t->doc_groups) &&
            w.words(r.bol_doc, &t->bol_doc) && w.words(r.extra_values, &t->extra_values);
  if (ok && r.id_table) {
    const void* table = w.at(r.id_table, sizeof(g_hash_long));
    t->id_table = w.ok ? offset_pointers_g_hash_long_with_plmr(table, &w.r, id_pool) : nullptr;
    ok = t->id_table != nullptr;
  }
  // Per-document arrays hold at least nb_docs entries; they are cut to it.
  if (ok) {
    // With 100 documents, an array of 128 entries is cut to 100 and one of 90 refuses the table. A
    // required array that is absent is empty, so it passes only when there are no documents.
    auto fits = [n](auto& v) {
      if (v.size() < n) return false;
      v.resize(n);
      return true;
    };
    ok = fits(t->doc_tokens) && fits(t->doc_types) && fits(t->doc_groups) && fits(t->bol_doc) &&
         fits(t->list_starts) && (!t->has_dates || fits(t->doc_dates)) &&
         (!t->has_extern_ids || fits(t->extern_long_id)) &&
         t->doc_strings_used <= t->doc_strings.size();
    // The positions are checked but not cut, because they may hold one closing entry more than
    // there are documents, as plain_strings writes for coded strings.
    if (ok && t->has_string_pos) ok = t->doc_string_pos.size() >= n;
    // Runs last, when the per-document arrays are known to have their full length.
    ok = ok && verify_idocs(t);
  }
  if (!ok) {
    w.ok = false;
    // The id table must be detached before the table is freed, because pool memory is released
    // only as a whole; without a pool it is a heap object and goes with the table.
    if (id_pool) t->id_table = nullptr;  // a wrapper in the pool
    free_idocs(t, 0);
    return nullptr;
  }
  t->owner = -1;
  return t;
}

idocs* wrap_idocs(wrapper& w, uint64_t stored) {
  const void* rec = w.at(stored, IDOCS_IMAGE_RECORD);
  return w.ok ? relocate_idocs(w, rec, w.pool) : nullptr;
}

// The index type whose image record lies at rec (checked by the caller): a
// copy with owner -1 in the pool, or on the heap when the pool is null.
index_type* relocate_index_type(const void* rec, plmr* pool) {
  index_type_image_record r;
  memcpy(&r, rec, sizeof r);
  index_type* t = nullptr;
  // A type in the pool is constructed in place and must not be freed alone; it goes when the pool
  // does. A heap copy belongs to the caller.
  if (pool == nullptr) {
    t = new_index_type();
  } else if (void* p = plmr_alloc(pool, sizeof(index_type))) {
    t = new (p) index_type;
  }
  if (t == nullptr) return nullptr;
  t->owner = -1;
  t->with_text = r.with_text;
  t->type_word = r.type_word;
  memcpy(t->type_values, r.type_values, sizeof r.type_values);
  return t;
}

// Unmaps (when mapped) and frees what a mapped index holds.
void release_mapped(mv_index* x, bool unmap) {
  // The document table itself is a heap object even in a mapped index, so it is freed here, while
  // its id table is left to the pool.
  if (x->docs) {
    x->docs->id_table = nullptr;  // in the pool
    free_idocs(x->docs, -1);
    x->docs = nullptr;
  }
  x->index_tokenizer = nullptr;  // in the pool
  // The pool, view and length are read out now because x no longer exists after free_mv_index. The
  // order matters: the index goes first, then the pool holding its wrappers, then the mapping that
  // its arrays look into.
  plmr* pool = x->image_pool;
  void* view = x->image_view;
  const uint64_t length = x->image_length;
  x->owner = 0;
  x->refcount = 1;
  free_mv_index(x, 0);
  // image_pool is set only for a pool the index owns; a pool passed in by the caller is left
  // alone.
  if (pool) free_plmr(pool);
  if (unmap && view && !unmap_image(view, length)) return;
}

}  // namespace

// Runs the full layout without writing. Coded strings are decoded for it, so it costs more than
// adding up sizes, and it may build the id table.
uint64_t image_size_mv_index(mv_index* index) {
  sink k{sink::size_only};
  lay_index(k, index);
  return align8(k.at);
}

uint64_t copy_image_mv_index(void* buffer, mv_index* index) {
  // The buffer must have room for image_size_mv_index bytes and start at a multiple of 8, since
  // only offsets within it are rounded. The result is meant for this address or for relocation
  // from it.
  sink k{sink::memory};
  k.buf = static_cast<char*>(buffer);
  lay_index(k, index);
  return k.ok ? align8(k.at) : 0;
}

namespace {

// A sink that writes at the stream's position (a multiple of 8), whose
// locations are file positions; null when the position is not aligned.
bool file_sink(sink* k, FILE* fp) {
  // A null stream and one that cannot tell its position both give -1 and are turned down.
  const off_t at = fp ? ftello(fp) : -1;
  if (at < 0 || at % 8 != 0) return false;
  k->fp = fp;
  k->at = static_cast<uint64_t>(at);
  return true;
}

// Lays one record out with lay(sink, record) into the stream; the bytes
// written, or 0.
template <class T, class Lay>
uint64_t serialize_with(FILE* fp, T* record, Lay lay) {
  sink k{sink::file};
  if (record == nullptr || !file_sink(&k, fp)) return 0;
  // Locations count from the start of the stream, but the result counts only this record: an index
  // type written at position 16 ends at 88 and returns 72.
  const uint64_t start = k.at;
  lay(k, record);
  k.pad();
  return k.ok ? k.at - start : 0;
}

template <class T, class Lay>
uint64_t copy_with(void* buffer, T* record, Lay lay) {
  if (record == nullptr) return 0;
  // Works like serialize_with but into memory. Nothing here knows the buffer's length, so the
  // caller sizes it with the matching image_size function.
  sink k{sink::memory};
  k.buf = static_cast<char*>(buffer);
  lay(k, record);
  return k.ok ? align8(k.at) : 0;
}

}  // namespace

uint64_t image_size_index_type(const index_type* type) {
  return type ? INDEX_TYPE_IMAGE_RECORD : 0;
}

uint64_t image_size_idocs(idocs* table) {
  if (table == nullptr) return 0;
  sink k{sink::size_only};
  lay_idocs(k, table);
  return align8(k.at);
}

uint64_t copy_image_index_type(void* buffer, const index_type* type) {
  return copy_with(buffer, type, lay_index_type);
}

uint64_t copy_image_idocs(void* buffer, idocs* table) {
  return copy_with(buffer, table, lay_idocs);
}

uint64_t serialize_to_file_mv_index(FILE* stream, mv_index* index) {
  return serialize_with(stream, index, lay_index);
}

uint64_t serialize_to_file_index_type(FILE* stream, const index_type* type) {
  return serialize_with(stream, type, lay_index_type);
}

uint64_t serialize_to_file_idocs(FILE* stream, idocs* table) {
  return serialize_with(stream, table, lay_idocs);
}

index_type* offset_pointers_index_type_with_plmr(const void* record, const image_reloc* reloc,
                                                 plmr* pool) {
  // The whole record has to lie within the image, 8-aligned, before any of it is read.
  if (!image_check(reloc, record, INDEX_TYPE_IMAGE_RECORD, 8)) {
    image_refuse();
    return nullptr;
  }
  return relocate_index_type(record, pool);
}

index_type* offset_pointers_index_type(const void* record, const image_reloc* reloc) {
  return offset_pointers_index_type_with_plmr(record, reloc, nullptr);
}

idocs* offset_pointers_idocs_with_plmr(const void* record, const image_reloc* reloc, plmr* pool) {
  if (!image_check(reloc, record, IDOCS_IMAGE_RECORD, 8)) {
    image_refuse();
    return nullptr;
  }
  // Without a pool the member wrappers live for the relocation only: the
  // table's arrays view the image, not them.
  plmr* wrappers = pool ? pool : new_plmr(4096);
  // The relocation is copied into the wrapper, while the pool for the id table is passed on
  // separately: it must last as long as the table, so without a caller's pool it goes to the heap.
  wrapper w{*reloc, wrappers};
  idocs* t = relocate_idocs(w, record, pool);
  if (pool == nullptr) free_plmr(wrappers);
  if (t == nullptr) image_refuse();
  return t;
}

idocs* offset_pointers_idocs(const void* record, const image_reloc* reloc) {
  return offset_pointers_idocs_with_plmr(record, reloc, nullptr);
}

int image_check_a() { return 1; }
int image_check_b() { return 1; }

int create_mmapfile_mv_index(mv_index* index, const char* path, uint64_t* size_out) {
  const uint64_t size = image_size_mv_index(index);
  if (size_out) *size_out = size;
  // The size is a multiple of 8, so size / 8 words hold the image exactly; the extra word keeps
  // the buffer from being empty.
  std::vector<uint64_t> words(size / 8 + 1, 0);  // 8-aligned buffer
  sink k{sink::memory};
  k.buf = reinterpret_cast<char*>(words.data());
  // The image is laid out for this temporary buffer's address, which is stored in image_address.
  // The file can therefore be relocated later although the buffer is gone by then.
  lay_index(k, index);
  if (!k.ok) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  return save_image_buffer(path, k.buf, size);
}

int create_mmapfile_direct_mv_index(mv_index* index, const char* path) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  // Streams the members one at a time instead of building the whole image in memory; its locations
  // are file positions with base 0. The commit is reached only if the layout reported no failure.
  const uint64_t written = serialize_to_file_mv_index(out.stream(), index);
  if (written == 0 || !out.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", path);
    return 0;
  }
  return 1;
}

namespace {

// The relocation of offset_pointers_mv_index_with_plmr; the index owns the
// pool when `owned`.
mv_index* relocate(const void* view, uint64_t length, plmr* pool, bool owned) {
  // Both tests come before the first read. An owned pool is taken over on entry, so it is freed on
  // this early return too.
  if (length < MV_INDEX_IMAGE_RECORD || (reinterpret_cast<uintptr_t>(view) & 7) != 0) {
    if (owned) free_plmr(pool);
    image_refuse();
    return nullptr;
  }
  mv_index_image_record r;
  memcpy(&r, view, sizeof r);
  // The record lies at the start of the image; image_address is the base
  // every other location was laid out for.
  wrapper w{make_image_reloc(view, length, r.image_address), pool};
  mv_index* x = new_mv_index();
  // Recorded at once, so that release_mapped also frees an owned pool when a later check fails.
  x->image_pool = owned ? pool : nullptr;
  x->header_word = r.header_word;
  x->nb_words = r.nb_words;
  x->stored_count = r.stored_count;
  x->max_term = r.max_term;
  x->has_group_counts = r.has_group_counts;
  x->td_values = r.td_values;
  x->td_in_file = r.td_in_file;
  x->td_memory_count = r.td_memory_count;
  x->tocc_in_file = r.tocc_in_file;
  x->nb_occurrences = r.nb_occurrences;
  if (r.index_type) {
    const void* t = w.at(r.index_type, INDEX_TYPE_IMAGE_RECORD);
    if (w.ok) x->type = relocate_index_type(t, w.pool);
    if (x->type == nullptr) w.ok = false;
  }
  if (w.ok && r.index_tokenizer) {
    const void* rec = w.at(r.index_tokenizer, sizeof(tokenizer_o));
    x->index_tokenizer = w.ok ? offset_pointers_tokenizer_o_with_plmr(rec, &w.r, w.pool) : nullptr;
    if (x->index_tokenizer == nullptr) w.ok = false;
  }
  if (w.ok && r.idocs) x->docs = wrap_idocs(w, r.idocs);
  // The sum is made in 64 bits: for the largest 32-bit max_term it is 4294967296, not 0, so short
  // arrays are still refused.
  const uint64_t n = uint64_t{x->max_term} + 1;
  auto term_array = [&](uint64_t stored, mv_array<uint32_t>* v) {
    if (!w.words(stored, v)) return;
    if (stored == 0) return;
    // An array that is present must cover every term up to max_term; extra entries are cut off. An
    // absent one stays empty.
    if (v->size() < n) {
      w.ok = false;
      return;
    }
    v->resize(n);
  };
  term_array(r.ft, &x->ft);
  term_array(r.group_counts, &x->group_counts);
  term_array(r.tdpos, &x->tdpos);
  term_array(r.lastdoc, &x->lastdoc);
  // A posting here has 2 to 4 numbers; any other width refuses the image before postings are read
  // with it.
  if (w.ok && (x->td_values < 2 || x->td_values > 4)) w.ok = false;
  if (!w.ok) {
    // The view is not unmapped here: it belongs to the caller, and map_with unmaps it itself when
    // it gets null.
    release_mapped(x, false);
    image_refuse();
    return nullptr;
  }
  x->owner = -1;
  return x;
}

mv_index* map_with(const char* path, plmr* pool, bool owned) {
  uint64_t length = 0;
  void* view = map_image_file(path, &length);
  if (view == nullptr) {
    if (owned) free_plmr(pool);
    return nullptr;
  }
  mv_index* x = relocate(view, length, pool, owned);
  if (x == nullptr) {
    unmap_image(view, length);
    return nullptr;
  }
  // Set only after a successful relocation, so the mapping has one party to release it: map_with
  // before this point, the index afterwards.
  x->image_view = view;
  x->image_length = length;
  return x;
}

}  // namespace

mv_index* offset_pointers_mv_index_with_plmr(const void* view, uint64_t length, plmr* pool) {
  // With the caller's pool, the pool must outlive the index, and so must the view, because the
  // index's arrays point into it.
  if (pool) return relocate(view, length, pool, false);
  return relocate(view, length, new_plmr(65536), true);
}

mv_index* offset_pointers_mv_index(const void* view, uint64_t length) {
  return relocate(view, length, new_plmr(65536), true);
}

mv_index* get_mmap_mv_index_with_plmr(const char* path, plmr* pool) {
  if (pool) return map_with(path, pool, false);
  return map_with(path, new_plmr(65536), true);
}

mv_index* get_mmap_mv_index(const char* path) { return map_with(path, new_plmr(65536), true); }

void free_mmap_mv_index(mv_index* index) {
  if (index == nullptr) return;
  // Meant for indexes whose members lie in an image and pool. For one made from a caller's view no
  // image_view is recorded by the relocation, so unmapping stays with the caller.
  release_mapped(index, true);
}

namespace {

// Maps the index's whole ".td" read-only into td_map (left unset when it
// cannot be mapped).
void map_postings(mv_index* x) {
  uint64_t size = 0;
  if (void* m = mmap_whole_file(x->td_name.c_str(), &size)) {
    x->td_map = static_cast<const uint8_t*>(m);
    x->td_map_size = size;
  }
}

// The mapped loaders: the image of prefix".sidx", prefix".td" opened (and
// mapped when `mapped`), the auxiliary index attached, the alphabet,
// then the side files every loader reads.
mv_index* load_sidx(const char* prefix, const char* aux_name, bool mapped,
                    bool compressed_alphabet) {
  const std::string base(prefix);
  mv_index* x = get_mmap_mv_index((base + ".sidx").c_str());
  if (x == nullptr) return nullptr;
  x->has_aux = 0;
  x->td_name = base + ".td";
  if (mapped) map_postings(x);
  // The file is opened even when the postings are mapped. Failing to open it is reported only if
  // td_in_file says that the postings live there.
  x->td_file = fopen(x->td_name.c_str(), "rb");
  if (x->td_file == nullptr && x->td_in_file)
    P_THROWF(MV_ERROR, "%s: cannot open file\n", x->td_name.c_str());
  const std::string aux_prefix = aux_name ? std::string(aux_name) : base + ".aux";
  // The auxiliary index is optional, so its file is probed first and load_mv_index is not called
  // when it is missing. For the prefix "news" without an aux_name, the probe looks for
  // "news.aux.idx".
  if (FILE* probe = fopen((aux_prefix + ".idx").c_str(), "rb")) {
    fclose_file(probe);
    if (mv_index* aux = load_mv_index(aux_prefix.c_str())) {
      if (mapped && aux->td_map == nullptr && aux->td_in_file) map_postings(aux);
      // The mark for a mapped index is lifted just for the attachment and put back afterwards.
      x->owner = 0;
      set_aux_mv_index(x, aux);
      x->owner = -1;
      // Gives up the loader's own hold on the auxiliary index. It is still used through x->aux
      // below, so the attachment has to keep it alive.
      free_mv_index(aux, 0);
    }
  }
  if (!compressed_alphabet && x->has_aux && x->aux->alphabet) {
    x->alphabet = x->aux->alphabet;
    // The alphabet now has two holders, and the extra count keeps it alive until both have let go.
    ++x->alphabet->refcount;
  } else if (FILE* a = fopen((base + ".alph").c_str(), "rb")) {
    // An empty ".alph" is what save_index writes for an index without one.
    struct stat st;
    if (fstat(fileno(a), &st) == 0 && st.st_size > 0) {
      // The flag has to match how the file was written, since the two readers take different
      // formats.
      x->alphabet = compressed_alphabet ? read_alph_o_compress(a) : read_alph_i(a);
      if (x->alphabet) x->alphabet->refcount = 1;
    }
    fclose_file(a);
  }
  if (!load_side_files_mv_index(x, prefix)) {
    // Everything attached so far hangs on x, so this one call takes it down along with the mapping
    // and the pool.
    free_mmap_mv_index(x);
    return nullptr;
  }
  return x;
}

}  // namespace

mv_index* load_sidx_mv_index(const char* prefix, const char* aux_name) {
  // Maps the postings, and takes the alphabet from the auxiliary index when it has one, otherwise
  // from the plain ".alph" file.
  return load_sidx(prefix, aux_name, true, false);
}

mv_index* load_sidx_with_aux_mv_index(const char* prefix) {
  // Reads the postings through the file only, looks for the auxiliary index under its default
  // name, and always takes the alphabet from the compressed ".alph" file.
  return load_sidx(prefix, nullptr, false, true);
}
