// Memory images of classifiers: size, copy, checked relocation, mapping.
#include "mvcl/classifier_image.h"

#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

#include "mvcl/classifier.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_compounds.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

// Records laid into images: fixed sizes and member offsets.
static_assert(sizeof(classifier) == 96);
// Images hold these records as raw bytes, so moving or adding a member changes the meaning of
// images already written. The offset of self_address matters in particular:
// get_mmap_classifier_with_plmr reads it straight from the mapped bytes before the record has been
// rebuilt.
static_assert(offsetof(classifier, self_address) == 8 && offsetof(classifier, matcher) == 40 &&
              offsetof(classifier, strings) == 48 && offsetof(classifier, compounds) == 56 &&
              offsetof(classifier, automaton) == 64 && offsetof(classifier, percent_info) == 72 &&
              offsetof(classifier, string_info) == 80 && offsetof(classifier, coder) == 88);
static_assert(sizeof(huf_hash_string) == 128);
static_assert(offsetof(huf_hash_string, filter) == 24 && offsetof(huf_hash_string, slots) == 32 &&
              offsetof(huf_hash_string, positions) == 56 &&
              offsetof(huf_hash_string, key_code) == 72 &&
              offsetof(huf_hash_string, entries) == 80 &&
              offsetof(huf_hash_string, exceptions) == 104 &&
              offsetof(huf_hash_string, coder) == 120);
static_assert(sizeof(hash_match) == 72);
static_assert(offsetof(hash_match, entries) == 8 && offsetof(hash_match, prefix) == 24 &&
              offsetof(hash_match, factor) == 40 && offsetof(hash_match, cross) == 56 &&
              offsetof(hash_match, word_limit) == 64);
static_assert(sizeof(percent_cl_info) == 48);
static_assert(offsetof(percent_cl_info, percent_code) == 16 &&
              offsetof(percent_cl_info, end_marker) == 24 &&
              offsetof(percent_cl_info, scratch) == 40);
static_assert(sizeof(string_cl_info) == 16 && offsetof(string_cl_info, info_code) == 8);
static_assert(sizeof(hash_compounds) == 48);
static_assert(offsetof(hash_compounds, words) == 8 && offsetof(hash_compounds, count) == 16 &&
              offsetof(hash_compounds, fixed) == 24 && offsetof(hash_compounds, dynamic) == 32 &&
              offsetof(hash_compounds, values) == 40);
static_assert(sizeof(static_hash_lset) == 64);
static_assert(offsetof(static_hash_lset, slots) == 24 && offsetof(static_hash_lset, filter) == 32 &&
              offsetof(static_hash_lset, starts) == 48 &&
              offsetof(static_hash_lset, elements) == 56);

namespace {

// The filter is counted as 16 bits to each 4-byte word, rounded up: 16 bits give (16 + 15) / 16 =
// 1 word, or 4 bytes, and 17 bits give 2 words, or 8 bytes. The relocator computes the same word
// count when it rebases the filter, so the two formulas have to change together.
uint64_t filter_word_bytes(const huf_hash_string* t) {
  return (uint64_t{t->filter_bits} + 15) / 16 * 4;
}

// Positions and values of an indirect table: one word per entry index
// (1 .. entry count; index 0 unused).
uint64_t indirect_words(const huf_hash_string* t) { return uint64_t{t->entry_count} + 1; }

// The automaton member in a form that has an image: its own, or a packed
// copy (the direct-access kind) of a word-list automaton. Null, after
// raising code 0 "Unknown subobject type\n", when it has neither.
struct automaton_form {
  // The form that gets sized and laid out. It is borrowed from the classifier unless it equals
  // packed, the converted copy this struct owns.
  FSOBJECT* fso = nullptr;
  FSOBJECT* packed = nullptr;
  bool ok = true;
  explicit automaton_form(FSOBJECT* f) {
    if (f == nullptr) return;
    fso = f;
    // An automaton without both image callbacks cannot be laid out itself, so it is converted. A
    // failed conversion leaves fso null and is caught by the check that follows.
    if (f->serializedSize == nullptr || f->serialize == nullptr) {
      packed = fso_at_l13_to_at_dir_13(f);
      fso = packed;
    }
    if (fso == nullptr || fso->serializedSize == nullptr || fso->serialize == nullptr) {
      P_THROWF(MV_ERROR, "Unknown subobject type\n");
      fso = nullptr;
      // Tells this failure from a classifier without an automaton, where fso is null as well but
      // ok stays true and the size is simply 0.
      ok = false;
    }
  }
  // Frees the converted copy alone; a borrowed automaton still belongs to the classifier.
  ~automaton_form() { free_fso(packed); }
  automaton_form(const automaton_form&) = delete;
  automaton_form& operator=(const automaton_form&) = delete;
  uint64_t size() const { return fso ? align8(fso->serializedSize(fso)) : 0; }
};

// The table form of a string table's exceptions, made for the image (null
// when it has none or memory ran out). Freed by the caller.
struct exception_form {
  AT_TAB_L13* tab = nullptr;
  explicit exception_form(const huf_hash_string* t) {
    // size_strings and lay_strings each make this conversion anew, so it has to yield the same
    // state and word counts both times for the computed size to fit the layout.
    if (t->exceptions) tab = at_tab_l13_of_at_l13(t->exceptions);
  }
  ~exception_form() { free_at_tab_l13(tab, 0); }
  exception_form(const exception_form&) = delete;
  exception_form& operator=(const exception_form&) = delete;
};

// Image of the table form: the 64-byte record (properties left out: lookups
// do not use them), types, counts and offsets (a word per state), words.
uint64_t size_exception_table(const AT_TAB_L13* tab) {
  // Each array is rounded up to 8 bytes on its own, as it is when laid out. With 3 states and 5
  // words: 64 for the record, 3 times 16 (12 rounded up) and 24 (20 rounded up) give 136 bytes.
  return align8(sizeof *tab) + 3 * align8(uint64_t{tab->nb_states} * 4) +
         align8(uint64_t{tab->nb_words} * 4);
}

// ---- sizes ----

uint64_t size_string_info(const string_cl_info* i) {
  return align8(sizeof *i) + (i->info_code ? align8(serialized_size_hf_ascii(i->info_code)) : 0);
}

// The code and the scratch string are optional, and an absent one adds nothing. lay_percent_info
// tests the same two members, so what is counted here is what gets written.
uint64_t size_percent_info(const percent_cl_info* i) {
  return align8(sizeof *i) +
         (i->percent_code ? align8(serialized_size_hf_ascii(i->percent_code)) : 0) +
         (i->scratch ? align8(size_d_string_image(i->scratch)) : 0);
}

// Has to count the same parts as lay_strings. The order differs, as the exception table is counted
// first here but laid after the vectors; the sum is unaffected because each part is rounded by
// itself. A new member needs a term here and a step there.
uint64_t size_strings(const huf_hash_string* t) {
  uint64_t n = align8(sizeof *t);
  const exception_form ex(t);
  if (ex.tab) n += size_exception_table(ex.tab);
  if (t->filter) n += align8(filter_word_bytes(t));
  if (t->slots) n += align8(serialized_size_bit_vector(t->slots));
  if (t->key_code) n += align8(serialized_size_hf_ascii(t->key_code));
  if (t->entries) n += align8(serialized_size_bit_vector(t->entries));
  if (t->positions) n += align8(indirect_words(t) * 4);
  if (t->values) n += align8(indirect_words(t) * 4);
  return n;
}

// Counterpart of lay_static_set: one word per slot, filter word and start. The element vector
// sizes itself and is optional here, although relocation refuses a set without one.
uint64_t size_static_set(const static_hash_lset* s) {
  return align8(sizeof *s) + align8(uint64_t{s->slot_count} * 4) +
         align8(uint64_t{s->filter_words} * 4) + align8(uint64_t{s->count} * 4) +
         (s->elements ? align8(serialized_size_bit_vector(s->elements)) : 0);
}

// The word alphabet of a compound table in a form that has an image: the
// alphabet itself, or for an alphabet over a growable string table one over
// its static form (the same ids).
struct words_form {
  alph_o* alph = nullptr;
  alph_o* temporary = nullptr;
  explicit words_form(alph_o* a) {
    if (a == nullptr) return;
    alph = a;
    if (a->tag != ALPH_TAG_HASH_STRING) return;
    // Cleared before the conversion so that a failure on the way leaves alph null, which
    // size_compounds reports as an alphabet without an image.
    alph = nullptr;
    static_hash_string* st = hash_string_to_static(static_cast<const hash_string*>(a->impl));
    if (st == nullptr) return;
    alph = temporary = new_alph_o_of_static_hash_string(st);
    // The new alphabet takes over the static table when it is created. If that fails nobody holds
    // the table, so it is freed here.
    if (temporary == nullptr) free_static_hash_string(st, 0);
  }
  ~words_form() {
    // Releases the converted alphabet, and its table with it; a borrowed alphabet stays with the
    // compound table.
    if (temporary != nullptr) release_alph_o(temporary, 0);
  }
  words_form(const words_form&) = delete;
  words_form& operator=(const words_form&) = delete;
};

// 0 when the word alphabet has no image form (raised here).
uint64_t size_compounds(const hash_compounds* t) {
  // The record alone takes 48 bytes, so a valid size is above 0 and the value 0 is free to mean
  // failure.
  uint64_t n = align8(sizeof *t) + align8(uint64_t{t->count} * 4);
  if (t->words) {
    const words_form w(t->words);
    const uint64_t bytes = w.alph ? serialized_size_alph_o(w.alph) : 0;
    if (bytes == 0) {
      P_THROWF(MV_ERROR, "Alphabets of type %u have no memory image\n", t->words->tag);
      return 0;
    }
    n += align8(bytes);
  }
  if (t->fixed) n += size_static_set(t->fixed);
  if (t->dynamic) n += align8(size_hash_lset_image(t->dynamic));
  return n;
}

uint64_t size_matcher(const hash_match* m) {
  // The three filters are cut down to whole 4-byte words, so a size of 10 counts as 10 / 4 * 4 = 8
  // bytes. lay_matcher stores the cut sizes in the record, and both have to cut alike.
  uint64_t n = align8(sizeof *m) + (m->entries ? size_strings(m->entries) : 0);
  for (auto [p, s] : {std::pair{m->prefix, m->prefix_size}, std::pair{m->factor, m->factor_size},
                      std::pair{m->cross, m->cross_size}})
    if (p) n += align8(s / 4 * 4);
  return n;
}

// ---- layout: record first, members after it, each at the next 8-aligned
// offset; every function returns the address the image stores for its record.

template <class T>
T* lay_record(image_layout& l, const T* record, uint64_t* stored) {
  // reserve gives two addresses: the returned one is where to write now, and stored is what the
  // image's pointers must hold. They are equal for an image built in place and differ when the
  // buffer is on its way to a stream.
  T* copy = static_cast<T*>(l.reserve(sizeof(T), stored));
  // The raw copy also brings along the source's live pointers. A calling function must overwrite
  // each one that is set with an address inside the image; null ones can stay as they are.
  std::memcpy(copy, record, sizeof(T));
  return copy;
}

uint64_t lay_string_info(image_layout& l, const string_cl_info* i) {
  uint64_t stored = 0;
  string_cl_info* c = lay_record(l, i, &stored);
  // The cast just puts an image address into a pointer-typed slot. It must not be followed here,
  // since in a stream it is a file position.
  if (i->info_code) c->info_code = reinterpret_cast<HF_ASCII*>(lay_hf_ascii(l, i->info_code));
  return stored;
}

uint64_t lay_percent_info(image_layout& l, const percent_cl_info* i) {
  uint64_t stored = 0;
  percent_cl_info* c = lay_record(l, i, &stored);
  if (i->percent_code)
    c->percent_code = reinterpret_cast<HF_ASCII*>(lay_hf_ascii(l, i->percent_code));
  if (i->scratch) c->scratch = reinterpret_cast<d_string*>(lay_d_string_image(l, i->scratch));
  return stored;
}

uint64_t lay_exception_table(image_layout& l, const AT_TAB_L13* tab) {
  uint64_t stored = 0;
  AT_TAB_L13* c = lay_record(l, tab, &stored);
  // The table was made for this image, so its record is stored already marked as an image copy.
  // The properties pointer is cleared because what it points to is not laid out.
  c->refcount = 0;
  c->owner = -1;
  c->props = nullptr;
  l.put_always(&c->types, tab->types, uint64_t{tab->nb_states} * 4);
  l.put_always(&c->counts, tab->counts, uint64_t{tab->nb_states} * 4);
  l.put_always(&c->offsets, tab->offsets, uint64_t{tab->nb_states} * 4);
  l.put_always(&c->words, tab->words, uint64_t{tab->nb_words} * 4);
  return stored;
}

uint64_t lay_strings(image_layout& l, const huf_hash_string* t) {
  uint64_t stored = 0;
  huf_hash_string* c = lay_record(l, t, &stored);
  // The image carries the table form of the exceptions, not the automaton.
  c->exceptions = nullptr;
  // Drops the live pointer that came with the record copy. It is set again below if the table form
  // could be made.
  c->exception_table = nullptr;
  l.put(&c->filter, t->filter, filter_word_bytes(t));
  if (t->slots) c->slots = reinterpret_cast<bit_vector*>(lay_bit_vector(l, t->slots));
  if (t->key_code) c->key_code = reinterpret_cast<HF_ASCII*>(lay_hf_ascii(l, t->key_code));
  if (t->entries) c->entries = reinterpret_cast<bit_vector*>(lay_bit_vector(l, t->entries));
  const exception_form ex(t);
  // The record's exception_count stays as copied. Relocation compares the two and refuses a table
  // that counts exceptions but has no exception table.
  if (ex.tab) c->exception_table = reinterpret_cast<AT_TAB_L13*>(lay_exception_table(l, ex.tab));
  // Both arrays run from index 0 to entry_count, so 10 entries take 11 words, or 44 bytes, each.
  // The relocator asks for the same length.
  l.put(&c->positions, t->positions, indirect_words(t) * 4);
  l.put(&c->values, t->values, indirect_words(t) * 4);
  return stored;
}

uint64_t lay_static_set(image_layout& l, const static_hash_lset* s) {
  uint64_t stored = 0;
  static_hash_lset* c = lay_record(l, s, &stored);
  l.put_always(&c->slots, s->slots, uint64_t{s->slot_count} * 4);
  l.put_always(&c->filter, s->filter, uint64_t{s->filter_words} * 4);
  l.put_always(&c->starts, s->starts, uint64_t{s->count} * 4);
  // The vector lays out its own record and data and returns the address for the pointer slot. An
  // absent vector leaves the null that came with the copy.
  if (s->elements) c->elements = reinterpret_cast<bit_vector*>(lay_bit_vector(l, s->elements));
  return stored;
}

// Members laid out by their own serializers point at the addresses they are
// written to: an image in memory only (the layout's base is its buffer).
uint64_t lay_compounds(image_layout& l, const hash_compounds* t) {
  uint64_t stored = 0;
  hash_compounds* c = lay_record(l, t, &stored);
  if (t->words) {
    // Relies on classifier_size having succeeded beforehand: it returns 0 when the alphabet has no
    // image form, so w.alph is used here without another test.
    const words_form w(t->words);
    uint64_t at = 0;
    void* dst = l.reserve(serialized_size_alph_o(w.alph), &at);
    serialize_alph_o(dst, w.alph);
    // The address to store is the one just written to, as this layout's base is the buffer itself.
    // The pointers that serialize_alph_o writes and the one kept in the record therefore share one
    // base.
    c->words = reinterpret_cast<alph_o*>(at);
  }
  if (t->fixed) c->fixed = reinterpret_cast<static_hash_lset*>(lay_static_set(l, t->fixed));
  if (t->dynamic) {
    uint64_t at = 0;
    void* dst = l.reserve(size_hash_lset_image(t->dynamic), &at);
    copy_hash_lset_image(dst, t->dynamic);
    c->dynamic = reinterpret_cast<hash_lset*>(at);
  }
  l.put_always(&c->values, t->values, uint64_t{t->count} * 4);
  return stored;
}

uint64_t lay_automaton(image_layout& l, const automaton_form& a) {
  // The 0 ends up in the record as a null pointer, which relocation reads as no automaton.
  if (a.fso == nullptr) return 0;
  uint64_t at = 0;
  void* dst = l.reserve(a.fso->serializedSize(a.fso), &at);
  // The object's own serializer writes its inner pointers relative to dst, not to the layout's
  // base. In a stream these differ, which is why the relocator reads a separate base from the
  // automaton's image.
  a.fso->serialize(a.fso, dst);
  return at;
}

uint64_t lay_matcher(image_layout& l, const hash_match* m) {
  uint64_t stored = 0;
  hash_match* c = lay_record(l, m, &stored);
  if (m->entries) c->entries = reinterpret_cast<huf_hash_string*>(lay_strings(l, m->entries));
  // The cut sizes go into the record before the filters are copied, so the size a reader finds and
  // the number of bytes laid out agree: 10 becomes 8 in both places.
  c->prefix_size = m->prefix_size / 4 * 4;
  c->factor_size = m->factor_size / 4 * 4;
  c->cross_size = m->cross_size / 4 * 4;
  l.put(&c->prefix, m->prefix, c->prefix_size);
  l.put(&c->factor, m->factor, c->factor_size);
  l.put(&c->cross, m->cross, c->cross_size);
  return stored;
}

// The whole classifier image; `self` is the relocation base the record
// keeps (the buffer's address in memory, 0 in a stream whose pointer words
// are file positions).
void lay_classifier(image_layout& l, const classifier* c, void* self, const automaton_form& a) {
  uint64_t stored = 0;
  // The copied coder pointer is not rewritten, as a coder has no image. Relocation just tests
  // whether it is set, to learn that the information is coded and an info record must be present.
  classifier* copy = lay_record(l, c, &stored);
  copy->self_address = self;
  // Mapping and pool describe the process that holds the source classifier. Copying them would put
  // its addresses into the image.
  copy->mapping_base = nullptr;
  copy->mapping_size = 0;
  copy->image_pool = nullptr;
  if (c->matcher) copy->matcher = reinterpret_cast<hash_match*>(lay_matcher(l, c->matcher));
  if (c->strings) copy->strings = reinterpret_cast<huf_hash_string*>(lay_strings(l, c->strings));
  if (c->compounds)
    copy->compounds = reinterpret_cast<hash_compounds*>(lay_compounds(l, c->compounds));
  // Assigned even when there is no automaton, because the form may be a converted copy: the source
  // pointer must not remain in the record, and 0 is correct for an absent member.
  copy->automaton = reinterpret_cast<FSOBJECT*>(lay_automaton(l, a));
  if (c->percent_info)
    copy->percent_info = reinterpret_cast<percent_cl_info*>(lay_percent_info(l, c->percent_info));
  if (c->string_info)
    copy->string_info = reinterpret_cast<string_cl_info*>(lay_string_info(l, c->string_info));
}

// The image size with the automaton in the form a; 0 after a raise.
uint64_t classifier_size(const classifier* c, const automaton_form& a) {
  if (!a.ok) return 0;
  uint64_t n = align8(sizeof *c);
  if (c->matcher) n += size_matcher(c->matcher);
  if (c->strings) n += size_strings(c->strings);
  if (c->compounds) {
    const uint64_t k = size_compounds(c->compounds);
    // The error was raised in size_compounds. Returning 0 instead of a partial sum stops the
    // callers before they lay anything out.
    if (k == 0) return 0;
    n += k;
  }
  n += a.size();
  if (c->percent_info) n += size_percent_info(c->percent_info);
  if (c->string_info) n += size_string_info(c->string_info);
  return n;
}

// ---- relocation ----

struct relocator {
  // Bounds and base of the image: stored addresses are checked against the bounds and moved from
  // the old base to the place where the image lies now.
  const image_reloc* r;
  // Source of the rebuilt records. With null they come from the heap and have to be freed one by
  // one; otherwise they go with the pool, apart from alphabets and automata, which are released
  // separately.
  plmr* pool;

  // Rebases a stored member pointer to a record of `size` bytes. Absent: null
  // and true. False when the pointer fails a check.
  bool record(const void* stored, uint64_t size, const void** out) const {
    // There are three outcomes to tell apart: false for a refused pointer, true with null for an
    // absent member, and true with an address for a usable one. Callers therefore test the result
    // first and the address second.
    return image_rebase(r, reinterpret_cast<uint64_t>(stored), 1, size, 8, out) != 0;
  }

  template <class T>
  T* copy_record(const void* at) const {
    // The image is left as it is and pointers are corrected in this copy. Right after the copy the
    // members still hold stored addresses, which have to be replaced or cleared before the record
    // is used or released.
    T* t = static_cast<T*>(new_image_record(pool, sizeof(T)));
    if (t) std::memcpy(t, at, sizeof(T));
    return t;
  }

  HF_ASCII* code(const void* stored, bool* ok) const {
    const void* at = nullptr;
    // The ok flag is sticky: these functions clear it but do not set it again, so a caller can
    // rebuild several members in a row and test once. An absent code returns null and leaves the
    // flag alone.
    if (!record(stored, sizeof(HF_ASCII), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    HF_ASCII* h = offset_pointers_hf_ascii_with_plmr(at, r, pool);
    if (!h) *ok = false;
    return h;
  }

  bit_vector* bits(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(bit_vector), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    bit_vector* v = offset_pointers_bit_vector_with_plmr(at, r, pool);
    if (!v) *ok = false;
    return v;
  }

  string_cl_info* string_info(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(string_cl_info), &at)) return *ok = false, nullptr;
    // An absent record is acceptable at this level. Whether the classifier needs one is decided at
    // the end of its relocation, from the coder.
    return at ? string_info_at(at, ok) : nullptr;
  }

  // The string info whose image record is at `at` (checked by the caller).
  string_cl_info* string_info_at(const void* at, bool* ok) const {
    string_cl_info* i = copy_record<string_cl_info>(at);
    if (!i) return *ok = false, nullptr;
    i->owner = -1;
    // The argument is the stored address and the result overwrites it, so after this line the
    // member is either a rebuilt code or null, both fit for free_string_info_wrapper.
    i->info_code = code(i->info_code, ok);
    if (i->info_code == nullptr) *ok = false;  // a string info decodes with its code
    return i;
  }

  percent_cl_info* percent_info(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(percent_cl_info), &at)) return *ok = false, nullptr;
    return at ? percent_info_at(at, ok) : nullptr;
  }

  // The percent info whose image record is at `at` (checked by the caller).
  percent_cl_info* percent_info_at(const void* at, bool* ok) const {
    percent_cl_info* i = copy_record<percent_cl_info>(at);
    if (!i) return *ok = false, nullptr;
    i->owner = -1;
    i->percent_code = code(i->percent_code, ok);
    const void* s = nullptr;
    const void* stored_scratch = i->scratch;
    // Cleared before the check because a failure returns the half-built record for release, and
    // free_percent_info_wrapper would otherwise pass an address from the image to mem_free.
    i->scratch = nullptr;
    if (!record(stored_scratch, sizeof(d_string), &s)) return *ok = false, i;
    if (s && !(i->scratch = offset_pointers_d_string_with_plmr(s, r, pool))) *ok = false;
    // Widths from 1 to 32 bits are accepted, the range that can be read into a 32-bit class. A
    // width of 0 would read no bits at all.
    if (i->class_width == 0 || i->class_width > 32) *ok = false;
    return i;
  }

  // The exception table: record copied, arrays rebased and every state's
  // transitions and arrivals checked.
  AT_TAB_L13* exception_table(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(AT_TAB_L13), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    AT_TAB_L13* tab = copy_record<AT_TAB_L13>(at);
    if (!tab) return *ok = false, nullptr;
    tab->owner = -1;
    tab->props = nullptr;
    tab->types = const_cast<uint32_t*>(image_rebase_words(r, tab->types, tab->nb_states, ok));
    tab->counts = const_cast<uint32_t*>(image_rebase_words(r, tab->counts, tab->nb_states, ok));
    tab->offsets = const_cast<uint32_t*>(image_rebase_words(r, tab->offsets, tab->nb_states, ok));
    tab->words = const_cast<uint32_t*>(image_rebase_words(r, tab->words, tab->nb_words, ok));
    // The array checks have to pass first, since the loops below read through the rebased
    // pointers. A table that is present must also have at least one state.
    if (!*ok || tab->nb_states == 0) return *ok = false, tab;
    // Each state's run of words has to end inside the word array. With 12 words, offset 10 and
    // count 2 pass, while offset 10 and count 3 reach 13 and are refused. The sum is taken in 64
    // bits, so large values cannot wrap round to a small one.
    for (uint32_t s = 0; s < tab->nb_states && *ok; ++s)
      if (uint64_t{tab->offsets[s]} + tab->counts[s] > tab->nb_words) *ok = false;
    // The low 24 bits of a word are the number of the state it leads to, which must exist; the
    // upper 8 bits are not looked at. Checking each word once here spares the lookups a range test
    // at each step.
    for (uint32_t w = 0; w < tab->nb_words && *ok; ++w)
      if ((tab->words[w] & 0xFFFFFFu) >= tab->nb_states) *ok = false;
    return tab;
  }

  huf_hash_string* strings(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(huf_hash_string), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    huf_hash_string* t = copy_record<huf_hash_string>(at);
    if (!t) return *ok = false, nullptr;
    t->owner = -1;
    // Stored addresses are set aside and the members cleared before the first step that can fail.
    // On a refusal free_strings_wrapper releases what the record points to, so it must find
    // rebuilt members or null there, not addresses from the image.
    const void* filter_stored = t->filter;
    const void* slots_stored = t->slots;
    const void* code_stored = t->key_code;
    const void* entries_stored = t->entries;
    t->filter = nullptr;
    t->slots = nullptr;
    t->key_code = nullptr;
    t->entries = nullptr;
    const void* table_stored = t->exception_table;
    t->exception_table = nullptr;
    const void* positions_stored = t->positions;
    const void* values_stored = t->values;
    t->positions = nullptr;
    t->values = nullptr;
    // lay_strings writes null here, because images carry the table form instead of the automaton.
    // A set pointer means the record was not laid out by it.
    if (t->exceptions) return *ok = false, t;
    // In an indirect table both arrays are required; in a direct one neither may be set, which the
    // other branch enforces. A record with a mixture is refused before its keys are read.
    if (t->indirect) {
      // Both tables present, one word per entry index.
      t->positions =
          const_cast<uint32_t*>(image_rebase_words(r, positions_stored, indirect_words(t), ok));
      t->values =
          const_cast<uint32_t*>(image_rebase_words(r, values_stored, indirect_words(t), ok));
      if (t->positions == nullptr || t->values == nullptr) *ok = false;
    } else if (positions_stored || values_stored) {
      return *ok = false, t;
    }
    t->exception_table = exception_table(table_stored, ok);
    // Exceptions that are counted but have no table could not be looked up, so the image is
    // refused instead of giving wrong answers for those keys.
    if (t->exception_count > 0 && t->exception_table == nullptr) *ok = false;
    t->filter = const_cast<uint32_t*>(
        image_rebase_words(r, filter_stored, (uint64_t{t->filter_bits} + 15) / 16, ok));
    t->slots = bits(slots_stored, ok);
    t->key_code = code(code_stored, ok);
    t->entries = bits(entries_stored, ok);
    // Runs once the filter, slots, code and entries are in place, and is skipped when one of them
    // failed, so the check does not see a half-built table.
    if (*ok && !verify_huf_hash_string(t)) *ok = false;
    // Every entry's key starts inside the entry vector.
    if (*ok && t->indirect)
      for (uint64_t i = 1; i < indirect_words(t) && *ok; ++i)
        if (t->positions[i] >= 8ull * t->entries->nbytes) *ok = false;
    return t;
  }

  // The read-only sequence set: record copied, arrays rebased and checked
  // as its reader checks them.
  static_hash_lset* static_set(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(static_hash_lset), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    static_hash_lset* s = copy_record<static_hash_lset>(at);
    if (!s) return *ok = false, nullptr;
    s->owner = -1;
    s->refcount = 0;
    const void* elements_stored = s->elements;
    // Just this member gets a rebuilt wrapper that is freed later. The three arrays below point
    // into the image and are not freed, so they can keep stored addresses on an early return.
    s->elements = nullptr;
    // The sizes are tied to each other: the filter has slot_count / 8 + 1 words, so 100 slots need
    // 13, and the number of sequences must stay below the number of slots. They are checked first
    // because the array lengths below are taken from them.
    if (s->slot_count == 0 || s->filter_words != s->slot_count / 8 + 1 ||
        s->count >= s->slot_count || s->element_width == 0 || s->element_width > 31)
      return *ok = false, s;
    s->slots = const_cast<uint32_t*>(image_rebase_words(r, s->slots, s->slot_count, ok));
    s->filter = const_cast<uint32_t*>(image_rebase_words(r, s->filter, s->filter_words, ok));
    s->starts = const_cast<uint32_t*>(image_rebase_words(r, s->starts, s->count, ok));
    s->elements = bits(elements_stored, ok);
    if (!*ok || s->elements == nullptr) return *ok = false, s;
    // The number of whole elements the vector can hold, counted in 64 bits: 100 bytes at width 7
    // give 800 / 7 = 114, so a sequence may start at 113 but not at 114.
    const uint64_t elements = 8ull * s->elements->nbytes / s->element_width;
    // A slot holds either MV_NONE or the index of a sequence. Other values would index past the
    // starts array during a lookup.
    for (uint32_t i = 0; i < s->slot_count && *ok; ++i)
      if (s->slots[i] != MV_NONE && s->slots[i] >= s->count) *ok = false;
    for (uint32_t i = 0; i < s->count && *ok; ++i)
      if (s->starts[i] >= elements) *ok = false;
    return s;
  }

  // The compound table: its word alphabet (always a heap object), its set
  // and its values.
  hash_compounds* compounds(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(hash_compounds), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    hash_compounds* t = copy_record<hash_compounds>(at);
    if (!t) return *ok = false, nullptr;
    t->owner = -1;
    t->refcount = 0;
    const void* words_stored = t->words;
    const void* fixed_stored = t->fixed;
    const void* dynamic_stored = t->dynamic;
    // Cleared before the alphabet check, so that free_compounds_wrapper can release the record at
    // whatever point the rebuild stops. The values need no clearing, as they lie in the image and
    // are not freed.
    t->words = nullptr;
    t->fixed = nullptr;
    t->dynamic = nullptr;
    const void* w = nullptr;
    // The word alphabet is required, unlike the two sets below, so an absent one is refused just
    // like a bad pointer.
    if (!record(words_stored, 8, &w) || w == nullptr) return *ok = false, t;
    t->words = offset_pointers_alph_o_with_plmr(w, r, pool);
    if (t->words == nullptr) return *ok = false, t;
    t->fixed = static_set(fixed_stored, ok);
    if (!*ok) return t;
    const void* d = nullptr;
    if (!record(dynamic_stored, sizeof(hash_lset), &d)) return *ok = false, t;
    if (d && !(t->dynamic = offset_pointers_hash_lset_with_plmr(d, r, pool))) return *ok = false, t;
    // At least one set must be there, since the sequences are found through them.
    if (t->fixed == nullptr && t->dynamic == nullptr) return *ok = false, t;
    // The fixed set numbers its sequences and the table holds one value for each number, so the
    // counts have to be equal; otherwise a found sequence could lead past the end of the values.
    if (t->fixed && t->fixed->count != t->count) return *ok = false, t;
    t->values = const_cast<uint32_t*>(image_rebase_words(r, t->values, t->count, ok));
    return t;
  }

  // The automaton's object image keeps the base it was laid out at (in a
  // direct write, the buffer it was made in): it is rebuilt against that
  // base, within the bytes from its record to the end of the image.
  FSOBJECT* automaton(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, FSO_IMAGE_RECORD, &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    uint64_t own_base = 0;
    std::memcpy(&own_base, static_cast<const char*>(at) + FSO_IMAGE_BASE_AT, 8);
    const auto* from = static_cast<const char*>(at);
    // The range shrinks to what follows the automaton's record: at offset 4096 of a 10000-byte
    // image it is 5904 bytes. Pointers inside the automaton can thus not lead back to earlier
    // members.
    const image_reloc inner =
        make_image_reloc(from, static_cast<uint64_t>(r->bounds.end - from), own_base);
    FSOBJECT* f = offset_pointers_fsobject_with_plmr(at, &inner, pool);
    if (f == nullptr) *ok = false;
    return f;
  }

  hash_match* matcher(const void* stored, bool* ok) const {
    const void* at = nullptr;
    if (!record(stored, sizeof(hash_match), &at)) return *ok = false, nullptr;
    if (!at) return nullptr;
    hash_match* m = copy_record<hash_match>(at);
    if (!m) return *ok = false, nullptr;
    m->owner = -1;
    const void* entries_stored = m->entries;
    m->entries = nullptr;
    m->entries = strings(entries_stored, ok);
    if (m->entries == nullptr) *ok = false;  // a matcher always has its entries
    // The three filters pass the same checks. The tuple holds pointers to the size and the
    // address, so that the loop writes the results back into the record.
    for (auto [bits_, size, p] : {std::tuple{m->prefix_bits, &m->prefix_size, &m->prefix},
                                  std::tuple{m->factor_bits, &m->factor_size, &m->factor},
                                  std::tuple{m->cross_bits, &m->cross_size, &m->cross}}) {
      const void* f = nullptr;
      const uint32_t bytes = *size / 4 * 4;
      if (!image_rebase(r, reinterpret_cast<uint64_t>(*p), bytes, 1, 4, &f)) *ok = false;
      *p = const_cast<uint8_t*>(static_cast<const uint8_t*>(f));
      *size = bytes;
      // The highest bit has to lie inside the array, at 16 bits to a 4-byte word of which 2 bytes
      // are needed. For 32 bits, 31 / 16 * 4 + 2 = 6 fits into 8 bytes; for 33 bits, 32 / 16 * 4 +
      // 2 = 10 does not. A count of 0 skips the test, which also avoids the wrap of bits_ - 1.
      if (bits_ > 0 && uint64_t{(bits_ - 1) / 16} * 4 + 2 > bytes) *ok = false;
    }
    return m;
  }
};

// Frees the heap wrappers of a relocated string table (its exception table
// record too).
void free_strings_wrapper(huf_hash_string* t) {
  if (t == nullptr) return;
  // Frees the record alone, because its arrays lie in the image.
  mem_free(t->exception_table);
  t->exception_table = nullptr;
  free_hf_ascii_wrapper(t->key_code);
  free_bit_vector_shell(t->entries);
  // Cleared so that free_huf_hash_string, which gets the rest of the record, does not release
  // these two wrappers a second time.
  t->key_code = nullptr;
  t->entries = nullptr;
  free_huf_hash_string(t, -1);
}

// Frees the heap wrappers of a relocated compound table (its alphabet
// always).
void free_compounds_wrapper(hash_compounds* t, bool heap) {
  if (t == nullptr) return;
  // Done with and without a pool, as the rebuilt alphabet is a heap object in both cases. It is
  // cleared afterwards so that another call leaves it alone.
  if (t->words) release_alph_o(t->words, -1);
  t->words = nullptr;
  // With a pool the remaining records belong to it and must not reach mem_free.
  if (!heap) return;
  if (t->fixed) {
    free_bit_vector_shell(t->fixed->elements);
    mem_free(t->fixed);
  }
  free_hash_lset(t->dynamic);
  mem_free(t);
}

void free_percent_info_wrapper(percent_cl_info* i) {
  if (i == nullptr) return;
  free_hf_ascii_wrapper(i->percent_code);
  mem_free(i->scratch);
  mem_free(i);
}

void free_string_info_wrapper(string_cl_info* i) {
  if (i == nullptr) return;
  free_hf_ascii_wrapper(i->info_code);
  mem_free(i);
}

// An info record rebuilt from the image record at `record`: T's record
// checked, then rebuilt by `rebuild`; on a failed check the heap records are
// released and the image refused.
template <class T, T* (relocator::*rebuild)(const void*, bool*) const, void (*release)(T*)>
T* info_of_image(const void* record, const image_reloc* r, plmr* pool) {
  // The address comes from the caller and not from a pointer in the image, so it is checked for
  // range and alignment here before the first byte is copied.
  if (!image_check(r, record, sizeof(T), 8)) return image_refuse(), nullptr;
  const relocator rl{r, pool};
  bool ok = true;
  T* i = (rl.*rebuild)(record, &ok);
  if (i == nullptr && ok) return nullptr;  // memory ran out
  if (!ok) {
    // With a pool the partial record stays there until the pool is freed. Without one it is
    // released here; both release functions accept null.
    if (pool == nullptr) release(i);
    image_refuse();
    return nullptr;
  }
  return i;
}

}  // namespace

// Gives the number of bytes copy_classifier_image needs, or 0 after an error was raised. An
// automaton may be converted just to be measured, so the call can be expensive and is better not
// repeated without need.
uint64_t size_classifier_image(const classifier* c) {
  const automaton_form a(c->automaton);
  return classifier_size(c, a);
}

// The buffer must hold size_classifier_image(c) bytes, as its length is not passed in. The stored
// pointers are addresses in this buffer, and self_address records it, so the bytes can be moved
// elsewhere and rebased later. Returns the bytes used, or 0 with nothing written.
uint64_t copy_classifier_image(void* buffer, const classifier* c) {
  const automaton_form a(c->automaton);
  if (classifier_size(c, a) == 0) return 0;
  image_layout l{static_cast<char*>(buffer), reinterpret_cast<uintptr_t>(buffer), 0};
  lay_classifier(l, c, buffer, a);
  return l.at;
}

uint64_t write_classifier_image(FILE* stream, const classifier* c) {
  // A word alphabet lays itself out at the addresses it is written to: a
  // compound table is imaged in memory only.
  if (c->compounds) {
    P_THROWF(MV_ERROR, "Implement me. If you dare.\n");
    return 0;
  }
  const automaton_form a(c->automaton);
  const uint64_t size = classifier_size(c, a);
  if (size == 0) return 0;
  // The callback is a lambda without captures that gets a single untyped pointer, so its two
  // arguments travel in this struct. It lives on the stack, which is enough because the call
  // returns before the function does.
  struct job {
    const classifier* c;
    const automaton_form* a;
  } j{c, &a};
  return write_laid_out_image(
      stream, size,
      [](char* buf, uint64_t base, const void* o) {
        const auto* w = static_cast<const job*>(o);
        image_layout l{buf, base, 0};
        lay_classifier(l, w->c, nullptr, *w->a);
        return l.at;
      },
      &j);
}

classifier* offset_pointers_classifier_with_plmr(const void* record, const image_reloc* r,
                                                 plmr* pool) {
  // Has to precede the copy, which reads the whole record from this address.
  if (!image_check(r, record, sizeof(classifier), 8)) {
    image_refuse();
    return nullptr;
  }
  const relocator rl{r, pool};
  classifier* c = rl.copy_record<classifier>(record);
  if (c == nullptr) return nullptr;
  c->owner = -1;
  c->refcount = 0;
  bool ok = true;
  // The stored member addresses are kept aside and the record cleared, so that a refused image can
  // be released at any stage: free_classifier then meets rebuilt members or null.
  const void* m = c->matcher;
  const void* k = c->compounds;
  const void* a = c->automaton;
  const void* s = c->strings;
  const void* p = c->percent_info;
  const void* i = c->string_info;
  c->matcher = nullptr;
  c->strings = nullptr;
  c->percent_info = nullptr;
  c->string_info = nullptr;
  c->compounds = nullptr;
  c->automaton = nullptr;
  c->image_pool = nullptr;
  c->mapping_base = nullptr;
  c->mapping_size = 0;
  // After the first failure the remaining members are skipped and stay null, so the cleanup frees
  // just what was rebuilt.
  if (ok) c->matcher = rl.matcher(m, &ok);
  if (ok) c->strings = rl.strings(s, &ok);
  if (ok) c->compounds = rl.compounds(k, &ok);
  if (ok) c->automaton = rl.automaton(a, &ok);
  if (ok) c->percent_info = rl.percent_info(p, &ok);
  if (ok) c->string_info = rl.string_info(i, &ok);
  // Coded information needs its info record.
  if (ok && c->coder && !c->percent_info && !c->string_info) ok = false;
  if (!ok) {
    // On the heap the whole copy is released. With a pool the records stay in it, but the compound
    // table's alphabet and the automaton need their own release, since freeing the pool would not
    // reach them.
    if (pool == nullptr)
      free_classifier(c, -1);
    else
      free_classifier_pool_wrappers(c);
    image_refuse();
    return nullptr;
  }
  return c;
}

int create_mmapfile_classifier(const classifier* c, const char* path, uint64_t* size) {
  const uint64_t n = size_classifier_image(c);
  if (n == 0) return 0;
  // Zeroed memory keeps the gaps left by 8-byte alignment at 0, so the file does not pick up
  // leftover heap contents.
  void* buf = mem_calloc(n);
  if (buf == nullptr) return 0;
  const uint64_t used = copy_classifier_image(buf, c);
  // Compares the computed size with the bytes laid out, which catches a size function and a layout
  // function that have drifted apart. On a mismatch no file is saved.
  const int ok = used == n && save_image_buffer(path, buf, n);
  mem_free(buf);
  if (ok && size) *size = n;
  return ok;
}

int create_mmapfile_direct_classifier(const classifier* c, const char* path) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  // Measuring first lets a member without an image form raise its own error and end the call
  // before anything is written to the stream.
  if (size_classifier_image(c) == 0) return 0;
  const uint64_t n = write_classifier_image(out.stream(), c);
  if (n == 0 || !out.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  return 1;
}

classifier* get_mmap_classifier_with_plmr(const char* path, plmr* pool) {
  // get_mmap_classifier makes a pool and calls back with it, so the two functions do not call each
  // other endlessly. A pool passed in stays with the caller: image_pool remains null, and
  // free_mmap_classifier will not free it.
  if (pool == nullptr) return get_mmap_classifier(path);
  uint64_t length = 0;
  void* view = map_image_file(path, &length);
  if (view == nullptr) return nullptr;
  // The file must cover the fixed record before self_address is read from it below.
  if (length < sizeof(classifier)) {
    unmap_image(view, length);
    image_refuse();
    return nullptr;
  }
  uint64_t base = 0;
  // The base the image was laid out at. If it is 0x1000 and a member is stored as 0x1060, the
  // member lies at offset 0x60 of the view, directly behind the 96-byte record. A base of 0 means
  // the stored addresses are offsets already.
  std::memcpy(&base, static_cast<const char*>(view) + offsetof(classifier, self_address), 8);
  const image_reloc r = make_image_reloc(view, length, base);
  classifier* c = offset_pointers_classifier_with_plmr(view, &r, pool);
  if (c == nullptr) {
    unmap_image(view, length);
    return nullptr;
  }
  // Set after the relocation because that clears both fields. From here on the classifier owns the
  // view, while up to this point a failure has to unmap it by hand.
  c->mapping_base = view;
  c->mapping_size = length;
  return c;
}

classifier* get_mmap_classifier(const char* path) {
  plmr* pool = new_plmr(65536);
  if (pool == nullptr) return nullptr;
  classifier* c = get_mmap_classifier_with_plmr(path, pool);
  if (c == nullptr) {
    free_plmr(pool);
    return nullptr;
  }
  // Marks the pool as the classifier's own, so free_mmap_classifier frees it as well.
  c->image_pool = pool;
  return c;
}

void free_mmap_classifier(classifier* c) {
  if (c == nullptr) return;
  // Comes first, because the alphabet and the automaton may still refer to the mapping and the
  // pool that are given up below.
  free_classifier_pool_wrappers(c);
  // Read out beforehand, since the classifier record lies in the pool itself and is gone once the
  // pool is freed. With a caller's pool this is null and the record's memory remains until the
  // caller frees that pool.
  plmr* pool = c->image_pool;
  unmap_image(c->mapping_base, c->mapping_size);
  if (pool) free_plmr(pool);
}

// Heap copies (no pool): releases what the relocation allocated.
void free_classifier_image_wrappers(classifier* c) {
  if (c->matcher) {
    // Releases the matcher's entries but not the matcher record. The member is cleared so that the
    // later release of that record does not come across them again.
    free_strings_wrapper(c->matcher->entries);
    c->matcher->entries = nullptr;
  }
  free_strings_wrapper(c->strings);
  c->strings = nullptr;
  free_compounds_wrapper(c->compounds, true);
  c->compounds = nullptr;
  // The automaton is released through its own callback, because its kind decides what has to be
  // freed.
  if (c->automaton && c->automaton->release) c->automaton->release(c->automaton, 0);
  c->automaton = nullptr;
  free_percent_info_wrapper(c->percent_info);
  c->percent_info = nullptr;
  free_string_info_wrapper(c->string_info);
  c->string_info = nullptr;
}

percent_cl_info* offset_pointers_info_data_for_percent_cl_with_plmr(const void* record,
                                                                    const image_reloc* r,
                                                                    plmr* pool) {
  return info_of_image<percent_cl_info, &relocator::percent_info_at, free_percent_info_wrapper>(
      record, r, pool);
}

// With no pool the record is on the heap, and the caller gives it back with
// free_classifier_info_wrapper.
percent_cl_info* offset_pointers_info_data_for_percent_cl(const void* record,
                                                          const image_reloc* r) {
  return offset_pointers_info_data_for_percent_cl_with_plmr(record, r, nullptr);
}

string_cl_info* offset_pointers_info_data_for_string_with_plmr(const void* record,
                                                               const image_reloc* r, plmr* pool) {
  return info_of_image<string_cl_info, &relocator::string_info_at, free_string_info_wrapper>(
      record, r, pool);
}

// Heap variant as for the percent info; the matching overload of free_classifier_info_wrapper
// releases it.
string_cl_info* offset_pointers_info_data_for_string(const void* record, const image_reloc* r) {
  return offset_pointers_info_data_for_string_with_plmr(record, r, nullptr);
}

// The copy has owner -1, so the caller releases it with free_classifier(c, -1). The image must
// outlive it, because arrays such as filters, positions and values are still read from there.
classifier* offset_pointers_classifier(const void* record, const image_reloc* r) {
  return offset_pointers_classifier_with_plmr(record, r, nullptr);
}

void free_classifier_info_wrapper(percent_cl_info* i) { free_percent_info_wrapper(i); }
void free_classifier_info_wrapper(string_cl_info* i) { free_string_info_wrapper(i); }

void free_classifier_pool_wrappers(classifier* c) {
  if (c == nullptr) return;
  // The false argument limits this to the alphabet; the table's other records are left to the
  // pool.
  free_compounds_wrapper(c->compounds, false);
  if (c->automaton && c->automaton->release) c->automaton->release(c->automaton, 0);
  c->automaton = nullptr;
}
