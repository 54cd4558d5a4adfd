// Speller tokenizers: the word scans of kinds 234338 and 2343389, the
// segment scan of kind 41691, and the objects over them.
#include "mvspell/speller_tokenizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/cascade_tokenizer.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using byte_table = std::array<bool, 256>;

// Stops at the terminating zero, so byte 0 is in no table and a scan has to test for the end of
// the text itself. The cast keeps bytes above 0x7F from becoming negative indexes where char is
// signed.
constexpr byte_table table_of(const char* bytes) {
  byte_table t{};
  for (const char* p = bytes; *p != '\0'; ++p) t[static_cast<unsigned char>(*p)] = true;
  return t;
}

// Separators of the strict kind; the word kind adds 0xBF.
constexpr byte_table kStrictSeparators = table_of("- \t\r\n~@\"`()][{}%$:,;?/!");
constexpr byte_table kWordSeparators = [] {
  byte_table t = kStrictSeparators;
  t[0xBF] = true;
  return t;
}();
// Unlike a separator, a dropping byte does not split a word: one of them anywhere in it makes the
// scan discard the whole word. "a+b c" yields only "c" in both kinds, while "mp3" is kept by the
// word kind and dropped by the strict one.
constexpr byte_table kWordDropping = table_of("*+=<>#");
constexpr byte_table kStrictDropping = table_of("0123456789*+=<>#_^");

// Hyphenated words stay whole in the word kind once this is set.
std::atomic<bool> g_keep_hyphens{false};

// The settings of one scan, taken once by rules_of, so that a change of g_keep_hyphens in mid-scan
// cannot apply two rules to the same word.
struct word_rules {
  bool strict;
  bool keep_hyphens;
  bool separator(unsigned char c) const {
    if (strict) return kStrictSeparators[c];
    // The hyphen is in the table, so the exception has to come before the lookup.
    if (c == '-' && keep_hyphens) return false;
    return kWordSeparators[c];
  }
  bool dropping(unsigned char c) const { return strict ? kStrictDropping[c] : kWordDropping[c]; }
};

// True when the apostrophe at s[i] starts a contraction suffix: 'nt, 't,
// 'd, 'r(e), 'v(e), 'll.
bool starts_contraction(const unsigned char* s, size_t i) {
  // s[i] is the apostrophe, so s[i + 1] is at worst the terminating zero. s[i + 2] is read only
  // after s[i + 1] proved to be a letter, which keeps the lookahead inside the text.
  unsigned char a = s[i + 1];
  if (a == 't' || a == 'd' || a == 'r' || a == 'v') return true;
  if (a == 'n') return s[i + 2] == 't';
  if (a == 'l') return s[i + 2] == 'l';
  return false;
}

// An apostrophe that separates words: the first byte of the text, or one
// that starts no contraction and does not follow a capital O.
bool separating_apostrophe(const unsigned char* s, size_t i) {
  // The test for i == 0 comes first because s[i - 1] is read last. "don't" and "O'Brien" stay
  // whole, while "dog's" gives "dog" and "s".
  return i == 0 || (!starts_contraction(s, i) && s[i - 1] != 'O');
}

// Whether a period at s[i] ends the word being read (the read phase stops
// there).
bool period_stops(const unsigned char* s, size_t i, const word_rules& r) {
  unsigned char n = s[i + 1];
  // The end of the text stops a word at its period only in the word kind: a final "etc." is read
  // as "etc" there and as "etc." by the strict kind. A period inside "e.g" stops neither.
  return r.strict ? r.separator(n) : (n == '.' || n == 0 || r.separator(n));
}

// The next word at or after offset k: true with [*start, *end].
bool scan_word(const char* text, size_t k, const word_rules& r, size_t* start, size_t* end) {
  // Skips to a word, reads it, and goes on behind it if it has to be dropped. k must not lie past
  // the terminating zero. *start and *end are written only on success, and *end is inclusive: "
  // cat" gives 2 and 4.
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = k;
  for (;;) {
    // Skip phase.
    for (;; ++i) {
      unsigned char c = s[i];
      if (c == 0) return false;
      if (r.separator(c)) continue;
      if (c == '.') {
        // A leading period belongs to a strict word: ".net" is read whole, whereas the word kind
        // skips the period and reads "net".
        if (r.strict && !r.separator(s[i + 1])) break;  // the end is no separator
        continue;
      }
      // An apostrophe that does not separate falls through and becomes the first byte of a word,
      // as the second word of "x 'tis" shows: "'tis".
      if (c == '\'' && separating_apostrophe(s, i)) continue;
      break;
    }
    // Read phase: the first byte always belongs to the token.
    size_t first = i++;
    for (;; ++i) {
      unsigned char c = s[i];
      if (c == 0 || r.separator(c)) break;
      if (c == '\'' && separating_apostrophe(s, i)) break;
      if (c == '.' && period_stops(s, i, r)) break;
      // A backslash ends a strict word, and the piece it starts is then dropped below: "abc\def
      // ghi" gives "abc" and "ghi".
      if (r.strict && c == '\\') break;
    }
    bool drop = r.strict && s[first] == '\\';
    // After a drop the outer loop resumes at i, which is always past first, so the scan moves
    // forward with each round.
    for (size_t j = first; j < i && !drop; ++j) drop = r.dropping(s[j]);
    if (!drop) {
      *start = first;
      *end = i - 1;
      return true;
    }
  }
}

// The offsets in the token are also the scan's only position: the next-token functions resume at
// char_end + 1. A caller therefore has to pass back the token of the previous call, unchanged,
// with the same text.
int fill_token(token* t, const char* text, size_t start, size_t end) {
  set_char_start_token(t, static_cast<uint32_t>(start));
  set_char_end_token(t, static_cast<uint32_t>(end));
  return set_text_range_token(t, text, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

// Relaxed order is enough because the flag is a lone switch that announces no other data.
word_rules rules_of(bool strict) {
  return word_rules{strict, !strict && g_keep_hyphens.load(std::memory_order_relaxed)};
}

template <bool strict>
int word_from(token* t, const char* text, size_t k) {
  const word_rules r = rules_of(strict);
  size_t start = 0;
  size_t end = 0;
  // At the end of the text the token is left as it was.
  if (!scan_word(text, k, r, &start, &end)) return 0;
  return fill_token(t, text, start, end);
}

template <bool strict>
int first_word_slot(tokenizer_o*, token* t, const char* text) {
  return word_from<strict>(t, text, 0);
}
template <bool strict>
int next_word_slot(tokenizer_o*, token* t, const char* text) {
  return word_from<strict>(t, text, size_t{t->char_end} + 1);
}

int markup_from(tokenizer_o* o, token* t, const char* text, size_t k) {
  const auto* rec = static_cast<const markup_speller_tokenizer_rec*>(o->impl);
  uint32_t offset = static_cast<uint32_t>(k);
  uint32_t end = 0;
  int type = 0;
  // Segments adjoin, so end + 1 starts the next one. "a<b>c" splits into 0-0, 1-3 and 4-4; without
  // keep_markup the tag is passed over and the tokens are "a" and "c". An unclosed tag is passed
  // over in the same way.
  while (split_markup_segment(text, &offset, &end, &type)) {
    if (type == MARKUP_SEGMENT_TEXT || rec->keep_markup != 0)
      return fill_token(t, text, offset, end);
    offset = end + 1;
  }
  return 0;
}
int first_markup_slot(tokenizer_o* o, token* t, const char* text) {
  return markup_from(o, t, text, 0);
}
int next_markup_slot(tokenizer_o* o, token* t, const char* text) {
  return markup_from(o, t, text, size_t{t->char_end} + 1);
}

template <class R>
void free_rec(R* r, int32_t owner) {
  if (r == nullptr) return;
  // The last reference frees the record unless its owner is -1, which marks memory that must not
  // be freed here. With more references, only a call with the record's own owner lowers the count.
  if (r->refcount < 2) {
    if (r->owner != -1) mem_free(r);
  } else if (r->owner == owner) {
    --r->refcount;
  }
}

// Image: the object record, then the private record (8-aligned), the copy's
// implementation pointer aimed at the copied private record.
constexpr uint64_t kImageRecordOffset = align8(sizeof(tokenizer_o));

template <class R>
uint64_t image_size_slot(tokenizer_o*) {
  // The size depends on R alone, so a slot table has to name the same record type here, in
  // copy_image and in free.
  return kImageRecordOffset + align8(sizeof(R));
}

template <class R>
uint64_t copy_image_slot(tokenizer_o* o, void* destination) {
  char* out = static_cast<char*>(destination);
  const uint64_t size = image_size_slot<R>(o);
  // The destination must hold the full image size. Clearing it first gives the alignment gaps
  // after the two records a fixed content.
  std::memset(out, 0, size);
  // The new impl goes into a local copy, so the live object keeps pointing at its own record.
  tokenizer_o image = *o;
  image.impl = out + kImageRecordOffset;
  std::memcpy(out, &image, sizeof image);
  std::memcpy(out + kImageRecordOffset, o->impl, sizeof(R));
  return size;
}

// A relocated object's private record lives in the image; only the object
// is the process's.
void free_mapped_slot(tokenizer_o* o) { mem_free(o); }

// File form: after the kind code, u32 version 1 and, for the markup kind,
// u32 keep_markup.
constexpr uint32_t kFileVersion = 1;

int refuse_file() {
  // The 0 returned after the report is the failure result of the read functions, which can thus
  // return this call directly.
  P_THROWF(MV_ERROR, "Bad speller tokenizer data.");
  return 0;
}

template <uint32_t kind>
int write_word_slot(tokenizer_o*, FILE* stream) {
  if (!write_kind_code_tokenizer_o(stream, kind)) return 0;
  write_u32(stream, kFileVersion);
  // The result of write_u32 is not looked at, so the stream's error flag has to show a failed
  // write.
  return !ferror(stream) && flush_checked_file(stream);
}

int read_version(stream_reader* r) {
  uint32_t version = 0;
  // The kind code must have been consumed already, since reading starts at the version. A short
  // read and a version other than 1 both fail, with different messages.
  if (!sr_read_u32(r, &version)) return refuse_file();
  if (version != kFileVersion) {
    P_THROWF(MV_ERROR, "Unknown object version.");
    return 0;
  }
  return 1;
}

int read_word_slot(tokenizer_o*, FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  return read_version(&r);
}

int write_markup_slot(tokenizer_o* o, FILE* stream) {
  const auto* rec = static_cast<const markup_speller_tokenizer_rec*>(o->impl);
  if (!write_kind_code_tokenizer_o(stream, MARKUP_SPELLER_TOKENIZER_KIND)) return 0;
  write_u32(stream, kFileVersion);
  // Any nonzero setting is stored as 1, because the reader refuses values above 1. A tokenizer
  // made with keep_markup 5 comes back with 1 and behaves the same.
  write_u32(stream, rec->keep_markup != 0 ? 1u : 0u);
  return !ferror(stream) && flush_checked_file(stream);
}

int read_markup_slot(tokenizer_o* o, FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  if (!read_version(&r)) return 0;
  uint32_t keep = 0;
  // The value is checked before the record is touched, so refused data leaves the old setting in
  // place.
  if (!sr_read_u32(&r, &keep) || keep > 1) return refuse_file();
  static_cast<markup_speller_tokenizer_rec*>(o->impl)->keep_markup = static_cast<int32_t>(keep);
  return 1;
}

// The same table serves new objects and relocated ones, since relocate picks it by kind. The word
// and strict tables differ only in the scan rules and in the kind code they write.
constexpr tokenizer_slots kWordSlots = {
    .first_token = first_word_slot<false>,
    .next_token = next_word_slot<false>,
    .write = write_word_slot<WORD_SPELLER_TOKENIZER_KIND>,
    .read = read_word_slot,
    .free = free_slot_of<speller_tokenizer_rec, free_rec<speller_tokenizer_rec>>,
    .image_size = image_size_slot<speller_tokenizer_rec>,
    .copy_image = copy_image_slot<speller_tokenizer_rec>,
    .free_mapped = free_mapped_slot,
};
constexpr tokenizer_slots kStrictSlots = {
    .first_token = first_word_slot<true>,
    .next_token = next_word_slot<true>,
    .write = write_word_slot<STRICT_SPELLER_TOKENIZER_KIND>,
    .read = read_word_slot,
    .free = free_slot_of<speller_tokenizer_rec, free_rec<speller_tokenizer_rec>>,
    .image_size = image_size_slot<speller_tokenizer_rec>,
    .copy_image = copy_image_slot<speller_tokenizer_rec>,
    .free_mapped = free_mapped_slot,
};
constexpr tokenizer_slots kMarkupSlots = {
    .first_token = first_markup_slot,
    .next_token = next_markup_slot,
    .write = write_markup_slot,
    .read = read_markup_slot,
    .free = free_slot_of<markup_speller_tokenizer_rec, free_rec<markup_speller_tokenizer_rec>>,
    .image_size = image_size_slot<markup_speller_tokenizer_rec>,
    .copy_image = copy_image_slot<markup_speller_tokenizer_rec>,
    .free_mapped = free_mapped_slot,
};

// An object of the kind over a new private record (one reference to it).
template <class R>
tokenizer_o* new_with_rec(uint32_t kind, const tokenizer_slots& slots, R init) {
  auto* r = static_cast<R*>(mem_alloc(sizeof(R)));
  if (r == nullptr) return nullptr;
  *r = init;
  tokenizer_o* o = new_tokenizer_o_with_slots(nullptr, kind, r, slots);
  // No object took over the record, so it has to be freed here or it would leak.
  if (o == nullptr) {
    mem_free(r);
    return nullptr;
  }
  // Set last, whatever count init carried, because only now does an object hold the record.
  r->refcount = 1;
  return o;
}

// "[A-Za-z" and the ISO 8859-1 letters of the speller's texts.
constexpr char kTextLetters[] =
    "[A-Za-z"
    "\xE7\xF1\xD1\xC1\xC0\xC2\xC4\xE1\xE0\xE2\xE4\xE3\xC9\xC8\xCA\xCB\xE9\xE8\xEA\xEB"
    "\xCD\xCC\xCE\xCF\xEE\xED\xEC\xEF\xD3\xD2\xD4\xD6\xF3\xF2\xF4\xF6\xF5\xF8\xDA\xD9"
    "\xDB\xDC\xFA\xF9\xFB\xFC\xFD\xFF\xDF\xE5\xE6]";

}  // namespace

tokenizer_o* new_word_speller_tokenizer() {
  return new_with_rec(WORD_SPELLER_TOKENIZER_KIND, kWordSlots, speller_tokenizer_rec{0, 0});
}

tokenizer_o* new_strict_speller_tokenizer() {
  return new_with_rec(STRICT_SPELLER_TOKENIZER_KIND, kStrictSlots, speller_tokenizer_rec{0, 0});
}

tokenizer_o* new_markup_speller_tokenizer(int32_t keep_markup) {
  return new_with_rec(MARKUP_SPELLER_TOKENIZER_KIND, kMarkupSlots,
                      markup_speller_tokenizer_rec{0, 0, keep_markup});
}

int is_word_byte_speller_tokenizer(const tokenizer_o* t, const char* text, size_t position) {
  // Answers by the read phase's tests for separators, apostrophes and periods, and gives 0 for
  // other kinds. Neighbouring bytes count, so text must be the start of the whole text, not a
  // pointer to the byte. Dropping is not considered: the '+' of "a+b" returns 1 although the scan
  // discards that word.
  if (t->kind != WORD_SPELLER_TOKENIZER_KIND && t->kind != STRICT_SPELLER_TOKENIZER_KIND) return 0;
  const word_rules r = rules_of(t->kind == STRICT_SPELLER_TOKENIZER_KIND);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char c = s[position];
  if (c == 0 || r.separator(c)) return 0;
  if (c == '\'') return separating_apostrophe(s, position) ? 0 : 1;
  if (c == '.') return period_stops(s, position, r) ? 0 : 1;
  return 1;
}

tokenizer_o* new_text_speller_tokenizer(int32_t keep_markup) {
  tokenizer_o* outer = new_markup_speller_tokenizer(keep_markup);
  if (outer == nullptr) return nullptr;
  charset_tkize* letters = new_charset_table(kTextLetters);
  tokenizer_o* inner = letters != nullptr ? wrap_charset_tkize(letters) : nullptr;
  // A null inner stands for either failure, of the letter table or of its wrapper. The outer
  // tokenizer exists by then and has to be released too.
  if (inner == nullptr) {
    free_charset_tkize(letters, 0);
    free_tokenizer_o(outer, 0);
    return nullptr;
  }
  tokenizer_o* o = cascade_tokenizer_o(outer, inner);
  // Until the cascade exists both parts are still this function's to free; after success it
  // releases neither.
  if (o == nullptr) {
    free_tokenizer_o(inner, 0);
    free_tokenizer_o(outer, 0);
  }
  return o;
}

namespace {

template <class R>
tokenizer_o* relocate_own(const void* image, const image_reloc* r, uint32_t kind,
                          const tokenizer_slots& slots) {
  const void* record = kind_record_of_tokenizer_image(image, r, kind, sizeof(R));
  if (record == nullptr) return nullptr;
  // The function pointers come from this process's slot table and not from the image, where they
  // would be addresses of the process that wrote it. The record is used in place, without a copy.
  tokenizer_o* o = new_tokenizer_o_with_slots(nullptr, kind, const_cast<void*>(record), slots);
  if (o != nullptr) o->owner = -1;
  return o;
}

// Images nest two-level tokenizers at most this deep (a deeper or cyclic
// image is refused).
constexpr int kMaxImageDepth = 8;

// Declared ahead because relocate and relocate_two_level call each other for nested tokenizers.
tokenizer_o* relocate(const void* image, const image_reloc* r, int depth);

// Also cleans up after a relocation that failed halfway, so the pair and either part may be null.
// The parts go first, each through its own free_mapped, because the pair holds the only pointers
// to them.
void free_mapped_two_level(tokenizer_o* o) {
  auto* p = static_cast<cascade_pair*>(o->impl);
  if (p != nullptr) {
    if (p->outer != nullptr) p->outer->free_mapped(p->outer);
    if (p->inner != nullptr) p->inner->free_mapped(p->inner);
    mem_free(p);
  }
  mem_free(o);
}

// A two-level tokenizer whose outer and inner tokenizers are the image's,
// each relocated in turn; its pair is the process's own.
tokenizer_o* relocate_two_level(const void* image, const image_reloc* r, int depth) {
  const void* record =
      kind_record_of_tokenizer_image(image, r, CASCADE_TOKENIZER_KIND, sizeof(cascade_pair));
  if (record == nullptr) return nullptr;
  cascade_pair stored;
  // The stored pointers are addresses from where the image was built, so they are copied out and
  // rebased before anything follows them.
  std::memcpy(&stored, record, sizeof stored);
  const void* outer_image = nullptr;
  const void* inner_image = nullptr;
  // The outermost call has depth 0, so two-level tokenizers pass at depths 0 to 7 and the ninth
  // level is refused. This is what ends the recursion on an image that refers to itself.
  if (depth >= kMaxImageDepth ||
      !image_rebase(r, reinterpret_cast<uint64_t>(stored.outer), 1, sizeof(tokenizer_o), 8,
                    &outer_image) ||
      !image_rebase(r, reinterpret_cast<uint64_t>(stored.inner), 1, sizeof(tokenizer_o), 8,
                    &inner_image) ||
      outer_image == nullptr || inner_image == nullptr) {
    image_refuse();
    return nullptr;
  }
  // Zeroed memory makes both parts null, which the cleanup relies on if relocating one of them
  // fails.
  auto* p = static_cast<cascade_pair*>(mem_calloc(sizeof(cascade_pair)));
  tokenizer_o* o = p != nullptr ? new_cascade_tokenizer_o() : nullptr;
  if (o == nullptr) {
    mem_free(p);
    return nullptr;
  }
  p->owner = -1;
  o->impl = p;
  o->owner = -1;
  // Replaces the function of a plain cascade, as these parts have to be released as mapped
  // objects.
  o->free_mapped = free_mapped_two_level;
  p->outer = relocate(outer_image, r, depth + 1);
  // The inner part is tried only after the outer one succeeded, so the single null test below
  // covers both failures.
  p->inner = p->outer != nullptr ? relocate(inner_image, r, depth + 1) : nullptr;
  if (p->inner == nullptr) {
    free_mapped_two_level(o);
    return nullptr;
  }
  return o;
}

tokenizer_o* relocate(const void* image, const image_reloc* r, int depth) {
  tokenizer_o stored;
  // The bounds check has to come before the copy, which would otherwise read outside the image for
  // a bad address.
  if (!image_check(r, image, sizeof stored, 8)) {
    image_refuse();
    return nullptr;
  }
  std::memcpy(&stored, image, sizeof stored);
  // The stored kind decides both the record type, and so the size that is checked, and the slot
  // table. A new kind needs a case here before its images can be loaded.
  switch (stored.kind) {
    case WORD_SPELLER_TOKENIZER_KIND:
      return relocate_own<speller_tokenizer_rec>(image, r, stored.kind, kWordSlots);
    case STRICT_SPELLER_TOKENIZER_KIND:
      return relocate_own<speller_tokenizer_rec>(image, r, stored.kind, kStrictSlots);
    case MARKUP_SPELLER_TOKENIZER_KIND:
      return relocate_own<markup_speller_tokenizer_rec>(image, r, stored.kind, kMarkupSlots);
    case CHARSET_TKIZE_KIND:
      return offset_pointers_charset_tkize_with_plmr(image, r, nullptr);
    case CASCADE_TOKENIZER_KIND:
      return relocate_two_level(image, r, depth);
    default:
      P_THROWF(MV_ERROR, "Unknown type of object in offset_pointers_tokenizer_o.");
      return nullptr;
  }
}

}  // namespace

tokenizer_o* offset_pointers_tokenizer_speller_o(const void* image, const image_reloc* r) {
  return relocate(image, r, 0);
}

tokenizer_o* new_empty_word_speller_tokenizer(plmr*) { return new_word_speller_tokenizer(); }
tokenizer_o* new_empty_strict_speller_tokenizer(plmr*) { return new_strict_speller_tokenizer(); }
// The setting 0 is a placeholder when the object is then filled from a file: read_markup_slot
// overwrites it.
tokenizer_o* new_empty_markup_speller_tokenizer(plmr*) { return new_markup_speller_tokenizer(0); }
tokenizer_o* relocate_speller_tokenizer_kind(const void* image, const image_reloc* r, plmr*) {
  return offset_pointers_tokenizer_speller_o(image, r);
}

// Applies to the whole process, including word tokenizers that already exist, from their next scan
// on: "well-known" is then one word instead of two. Strict tokenizers still split it.
void keep_hyphens_speller_tokenizer() { g_keep_hyphens.store(true, std::memory_order_relaxed); }

// Reads *offset without moving it; the caller advances to *end + 1. At the end of the text it
// returns 0 and leaves *end and *type unset.
int split_markup_segment(const char* text, uint32_t* offset, uint32_t* end, int* type) {
  size_t k = *offset;
  if (text[k] == '\0') return 0;
  if (text[k] == '<') {
    const char* close = std::strchr(text + k, '>');
    if (close != nullptr) {
      *end = static_cast<uint32_t>(close - text);
      *type = MARKUP_SEGMENT_TAG;
    } else {
      *end = static_cast<uint32_t>(k + std::strlen(text + k) - 1);
      *type = MARKUP_SEGMENT_OPEN_TAG;
    }
    return 1;
  }
  const char* open = std::strchr(text + k, '<');
  // text[k] is neither zero nor '<' here, so stop is greater than k and the segment holds at least
  // one byte. A '>' outside a tag is ordinary text.
  size_t stop = open != nullptr ? static_cast<size_t>(open - text) : k + std::strlen(text + k);
  *end = static_cast<uint32_t>(stop - 1);
  *type = MARKUP_SEGMENT_TEXT;
  return 1;
}

int split_markup_segment_script(const char* text, uint32_t* offset, uint32_t* end, int* type) {
  const size_t k = *offset;
  const char* at = text + k;
  // Only the all-lower and all-upper spellings are recognised; a mixed one such as "<Script" is
  // split like any other tag.
  if (std::strncmp(at, "<script", 7) != 0 && std::strncmp(at, "<SCRIPT", 7) != 0)
    return split_markup_segment(text, offset, end, type);
  // The first closing tag in either spelling, then its '>'.
  const char* lower = std::strstr(at, "</script");
  const char* upper = std::strstr(at, "</SCRIPT");
  // Takes the nearer closing tag, or the one that was found. The script and its content become a
  // single tag segment, so a '<' in the code does not split it: "<script>a<b</script>c" ends its
  // first segment at 19.
  const char* close = lower == nullptr ? upper : upper == nullptr ? lower : std::min(lower, upper);
  const char* gt = close != nullptr ? std::strchr(close, '>') : nullptr;
  // Without a complete closing tag the rest of the text becomes one open-tag segment.
  if (gt != nullptr) {
    *end = static_cast<uint32_t>(gt - text);
    *type = MARKUP_SEGMENT_TAG;
  } else {
    *end = static_cast<uint32_t>(k + std::strlen(at) - 1);
    *type = MARKUP_SEGMENT_OPEN_TAG;
  }
  return 1;
}
