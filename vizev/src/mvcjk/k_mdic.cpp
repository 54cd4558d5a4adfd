// The Korean morpheme dictionary: record, file form, jamo tables and the
// label dictionaries' prefix walk.
#include "mvcjk/k_mdic.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcjk/c_mdic_index.h"
#include "mvcjk/k_mdic_private.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

// ---- jamo tables

namespace {
// Rows of the jamo code mapping: first unit, last unit, first code.
struct jamo_row {
  uint16_t first, last;
  // Code of the first unit; the following units of the row take the following codes.
  uint8_t code;
};
// The code ranges are disjoint and cover 1 to 253 except 13, so the mapping can be inverted and 0
// stays free as terminator and as "no code". The line feed, the comma and the digits keep their
// own values, which is why the jamo rows break around 10, 44 and 48 to 57. Unit 0x110B would fall
// on 13 and takes 253 instead. A changed row must keep the ranges apart and within a byte.
constexpr jamo_row kJamoRows[] = {
    {0x000A, 0x000A, 10}, {0x002C, 0x002C, 44},  {0x0030, 0x0039, 48},  {0x1100, 0x1108, 1},
    {0x1109, 0x110A, 11}, {0x110B, 0x110B, 253}, {0x110C, 0x1129, 14},  {0x112A, 0x112C, 45},
    {0x112D, 0x1159, 58}, {0x115F, 0x1193, 103}, {0x1194, 0x11A2, 156}, {0x11A8, 0x11F9, 171},
};
}  // namespace

// Fills both directions of the mapping: a byte for each 16-bit unit, and a unit for each byte.
// Returns 1 with two tables that the caller must release with mem_free, or 0 with both pointers
// null.
int make_jamo_code_tables(uint8_t** jamo_to_code, uint16_t** code_to_jamo) {
  *jamo_to_code = static_cast<uint8_t*>(mem_calloc(65536));
  *code_to_jamo = static_cast<uint16_t*>(mem_calloc(256 * sizeof(uint16_t)));
  if (*jamo_to_code == nullptr || *code_to_jamo == nullptr) {
    mem_free(*jamo_to_code);
    mem_free(*code_to_jamo);
    *jamo_to_code = nullptr;
    *code_to_jamo = nullptr;
    return 0;
  }
  for (const jamo_row& r : kJamoRows)
    for (uint32_t u = r.first; u <= r.last; ++u) {
      // Unit 0x1112 lies in the row that starts at 0x110C with code 14, so its code is 14 + 6 =
      // 20.
      const auto code = static_cast<uint8_t>(r.code + (u - r.first));
      (*jamo_to_code)[u] = code;
      (*code_to_jamo)[code] = static_cast<uint16_t>(u);
    }
  return 1;
}

// Splits each precomposed syllable by the Unicode arithmetic (588 = 21 vowels times 28 trailing
// positions) and copies other units. A syllable can give three units, so out needs room for three
// per input unit plus the 0, and must not be the input. For 0xD55C, s = 10588 gives leading 18,
// vowel 0 and trailing 4: 0x1112, 0x1161, 0x11AB.
void hangul_to_jamo(uint16_t* out, const uint16_t* units) {
  uint32_t o = 0;
  for (uint32_t i = 0; units[i] != 0; ++i) {
    const uint32_t u = units[i];
    if (u >= 0xAC00 && u <= 0xD7A3) {
      const uint32_t s = u - 0xAC00;
      out[o++] = static_cast<uint16_t>(0x1100 + s / 588);
      out[o++] = static_cast<uint16_t>(0x1161 + (s % 588) / 28);
      // Trailing position 0 means that the syllable has no final consonant, so nothing is written
      // for it.
      if (s % 28 != 0) out[o++] = static_cast<uint16_t>(0x11A7 + s % 28);
    } else {
      out[o++] = static_cast<uint16_t>(u);
    }
  }
  out[o] = 0;
}

// The inverse of hangul_to_jamo. A leading consonant followed by a vowel, with an optional
// trailing consonant, becomes one syllable: 0x1112, 0x1161, 0x11AB give 18 * 588 + 0 + 4 = 10588,
// which is 0xD55C. Everything else, such as a consonant without a vowel, is copied. The output is
// never longer than the input.
void jamo_to_hangul(uint16_t* out, const uint16_t* units) {
  uint32_t o = 0;
  for (uint32_t i = 0; units[i] != 0;) {
    // units[i + 1] can be read because units[i] is not 0; at worst it is the terminator, which
    // fails the vowel test.
    const uint32_t l = units[i], v = units[i + 1];
    if (l >= 0x1100 && l <= 0x1112 && v >= 0x1161 && v <= 0x1175) {
      uint32_t s = (l - 0x1100) * 588 + (v - 0x1161) * 28;
      i += 2;
      // This may already be the terminator, which lies outside the trailing range and so is not
      // consumed.
      const uint32_t t = units[i];
      if (t >= 0x11A7 && t <= 0x11C2) {
        s += t - 0x11A7;
        ++i;
      }
      out[o++] = static_cast<uint16_t>(0xAC00 + s);
    } else {
      out[o++] = static_cast<uint16_t>(l);
      ++i;
    }
  }
  out[o] = 0;
}

// Single-syllable form of hangul_to_jamo, except that a missing final consonant is reported as 0.
// 0xAC01 gives 0x1100, 0x1161 and 0x11A8. Any unit that is not a precomposed syllable returns 0
// and leaves the outputs untouched.
int split_hangul_syllable(uint16_t* leading, uint16_t* vowel, uint16_t* trailing, uint16_t unit) {
  if (unit < 0xAC00 || unit > 0xD7A3) return 0;
  const uint32_t s = unit - 0xAC00u;
  *leading = static_cast<uint16_t>(0x1100 + s / 588);
  *vowel = static_cast<uint16_t>(0x1161 + (s % 588) / 28);
  *trailing = static_cast<uint16_t>(s % 28 == 0 ? 0 : 0x11A7 + s % 28);
  return 1;
}

// One byte per unit plus a 0. The table must cover every 16-bit unit, as the one from
// make_jamo_code_tables does. A unit outside its rows gets code 0, which is also the terminator
// that codes_to_jamo stops at.
void jamo_to_codes(uint8_t* out, const uint16_t* units, const uint8_t* table) {
  uint32_t i = 0;
  for (; units[i] != 0; ++i) out[i] = table[units[i]];
  out[i] = 0;
}

// The table needs 256 entries, one for each byte value. Codes without a unit (13, 254 and 255)
// give 0.
void codes_to_jamo(uint16_t* out, const uint8_t* codes, const uint16_t* table) {
  uint32_t i = 0;
  for (; codes[i] != 0; ++i) out[i] = table[codes[i]];
  out[i] = 0;
}

// ---- the record

k_mdic* k_mdic_alloc() { return static_cast<k_mdic*>(mem_calloc(sizeof(k_mdic))); }

namespace {

// Leaves the block zeroed, which reads as absent, so that it can be filled again or released
// twice.
void free_lemma_block(k_lemma_block& b) {
  if (b.automaton != nullptr) b.automaton->release(b.automaton, 0);
  mem_free(b.offsets);
  mem_free(b.pool);
  b = {};
}

// Yields null so that a reader can raise and return in one statement; the bool readers write
// "refuse(...), false" for the same purpose.
k_mdic* refuse(const char* what) {
  P_THROWF(0, "Incorrect K_MDIC: %s\n", what);
  return nullptr;
}

struct k_mdic_del {
  void operator()(k_mdic* d) const {
    // With the count at 0, free_k_mdic destroys the record instead of dropping a reference,
    // whatever state a failed build or read left it in.
    d->refcount = 0;
    free_k_mdic(d);
  }
};
using k_mdic_own = std::unique_ptr<k_mdic, k_mdic_del>;

k_index* index_of(const k_mdic* d) { return d->index; }

// The index of a label dictionary: any nonzero final value ends a morpheme.
c_mdic_index* label_index(FSOBJECT* f) { return build_word_index(f, 0xFFFFFFFFu, "k_mdic", 1); }

// The pattern's transitions by state, checked, and the names of its labels.
bool index_pattern(const k_mdic* d, k_index* x) {
  FSOBJECT* f = d->pattern;
  // The transitions of state s lie from pattern_first[s] up to, not including, pattern_first[s +
  // 1]. Two transitions in state 0 and one in state 1 give 0, 2, 3. The leading 0 is needed for
  // state 0.
  x->pattern_first.assign(1, 0);
  x->pattern_labels.clear();
  x->pattern_targets.clear();
  x->pattern_final.clear();
  x->names.clear();
  // A dictionary without a pattern is accepted, with an index that has no states.
  if (f == nullptr) return true;
  if (f->firstTransX == nullptr || f->stateType == nullptr || f->labelX == nullptr) return false;
  const uint32_t n = f->nb_states;
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return false;
  for (uint32_t s = 0; s < n; ++s) {
    x->pattern_final.push_back(f->stateType(f, s) != 0 ? 1 : 0);
    for (void* t = f->firstTransX(f, buf.get(), s); t != nullptr; t = f->nextTransX(f, buf.get())) {
      const uint32_t label = f->labelX(f, buf.get(), 0), target = f->arrStateX(f, buf.get());
      // Refusing targets beyond the last state here lets a walk use any stored target as an index
      // into pattern_final and pattern_first without testing it.
      if (target >= n || label >= FSO_NONE) return false;
      x->pattern_labels.push_back(label);
      x->pattern_targets.push_back(target);
    }
    x->pattern_first.push_back(static_cast<uint32_t>(x->pattern_labels.size()));
  }
  alph_o* a = f->getAlph != nullptr ? f->getAlph(f, 0) : nullptr;
  d_string* name = new_d_string(32);
  if (name == nullptr) return false;
  for (uint32_t label : x->pattern_labels) {
    // Labels recur over many transitions and are named once. The test works because a name is
    // never left empty after its first visit.
    if (label < x->names.size() && !x->names[label].empty()) continue;
    if (label >= x->names.size()) {
      // names is indexed by label, so one huge label would force an allocation of that size; the
      // limit caps it. build_k_mdic applies the same limit to the slots.
      if (label > 1u << 20) {
        free_d_string(name);
        return false;
      }
      x->names.resize(label + 1);
    }
    clear_d_string(name);
    if (a != nullptr) string_of_id_alph_o(a, name, label);
    x->names[label].assign(get_d_string(name), length_d_string(name));
    // Falls back on the number when there is no alphabet or it gives no text: label 7 is then
    // named "7".
    if (x->names[label].empty()) x->names[label] = std::to_string(label);
  }
  free_d_string(name);
  return true;
}

// Checks a lemma block's entries and indexes its automaton.
bool index_lemma(const k_lemma_block& b, c_mdic_index** out) {
  *out = nullptr;
  // An absent block is valid and leaves the index null.
  if (b.automaton == nullptr) return true;
  for (uint32_t i = 0; i < b.nb_entries; ++i)
    if (b.offsets[i] >= b.pool_size) return false;
  // The pool must end in 0. Together with the offset check above, this keeps every entry, read as
  // a C string, inside the pool.
  if (b.pool_size > 0 && b.pool[b.pool_size - 1] != 0) return false;
  c_mdic_index* x = build_word_index(b.automaton, 0xFFFFFFFFu, "k_mdic lemma", 1);
  if (x == nullptr) return false;
  // A value v of 2 or more is checked as entry v - 1. With three entries, 2 and 3 pass and 4 is
  // refused; 0 and 1 are not checked.
  for (uint32_t v : x->types)
    if (v >= 2 && v - 1 >= b.nb_entries) {
      free_word_index(x);
      return false;
    }
  *out = x;
  return true;
}

}  // namespace

void free_k_index(k_index* x) {
  if (x == nullptr) return;
  for (c_mdic_index* i : x->labels) free_word_index(i);
  free_word_index(x->ad);
  free_word_index(x->vp);
  delete x;
}

// Rebuilds the whole index and, in doing so, validates the pattern and the lemma blocks. It must
// run again whenever an automaton or a lemma block changes, as set_lemma_block_k_mdic does. The
// new index is attached to d before it is filled, so after a failure free_k_mdic releases the
// partial one.
int index_k_mdic(k_mdic* d) {
  free_k_index(index_of(d));
  d->index = new k_index();
  k_index* held = d->index;
  // One entry per label slot under the same number; an empty slot keeps null.
  held->labels.assign(d->nb_slots, nullptr);
  for (uint32_t i = 0; i < d->nb_slots; ++i)
    if (d->labels[i] != nullptr) {
      held->labels[i] = label_index(d->labels[i]);
      if (held->labels[i] == nullptr) return 0;
    }
  if (!index_pattern(d, held)) {
    P_THROWF(0, "Incorrect K_MDIC: the pattern automaton cannot be walked\n");
    return 0;
  }
  if (!index_lemma(d->ad, &held->ad) || !index_lemma(d->vp, &held->vp)) {
    P_THROWF(0, "Incorrect K_MDIC: a lemma entry lies outside its pool\n");
    return 0;
  }
  return 1;
}

const k_index* k_index_of(const k_mdic* d) { return index_of(d); }

void free_k_mdic(k_mdic* d) {
  if (d == nullptr) return;
  // Only a count of 2 or more is merely lowered; 0, as a new record has, and 1 both destroy it.
  if (d->refcount >= 2) {
    ref_drop(d->refcount);
    return;
  }
  // labels can be null while nb_slots is not 0, because build_k_mdic sets the number before the
  // array is allocated.
  for (uint32_t i = 0; i < d->nb_slots; ++i)
    if (d->labels != nullptr && d->labels[i] != nullptr) d->labels[i]->release(d->labels[i], 0);
  mem_free(d->labels);
  if (d->pattern != nullptr) d->pattern->release(d->pattern, 0);
  if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, 0);
  mem_free(d->code_to_jamo);
  mem_free(d->jamo_to_code);
  free_lemma_block(d->ad);
  free_lemma_block(d->vp);
  if (d->morphemes != nullptr) release_hash_lset(d->morphemes, 0);
  free_d_int(d->scores);
  free_k_index(index_of(d));
  mem_free(d);
}

// Places each dictionary in the slot numbered by its name's identifier in the pattern's alphabet:
// identifiers 5 and 2 give six slots, four of them null. The result holds its own references to
// the dictionaries and the pattern, and the caller keeps its own. It comes back with count 0.
k_mdic* build_k_mdic(uint32_t count, FSOBJECT* const* dictionaries, const char* const* names,
                     FSOBJECT* pattern) {
  k_mdic_own d(k_mdic_alloc());
  if (!d) return nullptr;
  d->nb_labels_given = count;
  alph_o* a = pattern->getAlph != nullptr ? pattern->getAlph(pattern, 0) : nullptr;
  std::vector<FSOBJECT*> slots;
  for (uint32_t i = 0; i < count; ++i) {
    // Without an alphabet no name can be resolved, so every dictionary is reported below and left
    // out.
    const uint32_t id = a != nullptr ? find_alph_o(a, names[i]) : FSO_NONE;
    if (id >= FSO_NONE || id > 1u << 20) {
      P_THROWF(0, "The label dictionary label \"%s\" is not known in the pattern automaton.\n",
               names[i]);
      continue;
    }
    if (id >= slots.size()) slots.resize(id + 1, nullptr);
    // The first dictionary given for a label wins; a later one is ignored and no reference to it
    // is taken.
    if (slots[id] != nullptr) continue;
    slots[id] = dictionaries[i];
    ref_take(dictionaries[i]->refcount);
  }
  d->nb_slots = static_cast<uint32_t>(slots.size());
  d->labels = static_cast<FSOBJECT**>(mem_calloc(sizeof(FSOBJECT*) * (slots.size() + 1)));
  // The references taken so far are known only to the local vector, so they are released by hand.
  // Once they are copied into d->labels, the deleter takes care of them.
  if (d->labels == nullptr) {
    for (FSOBJECT* f : slots)
      if (f != nullptr) f->release(f, 0);
    return nullptr;
  }
  for (size_t i = 0; i < slots.size(); ++i) d->labels[i] = slots[i];
  d->pattern = pattern;
  // Taken right after the pointer is stored, so that a failure further down releases exactly what
  // was taken.
  ref_take(pattern->refcount);
  if (!make_jamo_code_tables(&d->jamo_to_code, &d->code_to_jamo)) return nullptr;
  if (!index_k_mdic(d.get())) return nullptr;
  return d.release();
}

// Null leaves the dictionary without a tokenizer, which write_k_mdic records as absent.
void set_tokenizer_k_mdic(k_mdic* d, tokenizer_o* tokenizer) {
  if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, 0);
  d->tokenizer = tokenizer;
  if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
}

int set_lemma_block_k_mdic(k_mdic* d, char which, FSOBJECT* automaton, const char* const* entries,
                           uint32_t n) {
  // 'A' selects the ad block, any other letter the vp block.
  k_lemma_block& b = which == 'A' ? d->ad : d->vp;
  free_lemma_block(b);
  uint64_t size = 0;
  // The entries are packed with their terminators: "ab" and "c" give offsets 0 and 3 and a pool of
  // 5 bytes.
  for (uint32_t i = 0; i < n; ++i) size += std::strlen(entries[i]) + 1;
  // The extra element keeps the request above zero bytes when n is 0, and 1ull keeps n + 1 from
  // wrapping.
  b.offsets = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * (n + 1ull)));
  b.pool = static_cast<char*>(mem_calloc(size + 1));
  if (b.offsets == nullptr || b.pool == nullptr) {
    free_lemma_block(b);
    return 0;
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    b.offsets[i] = at;
    const size_t len = std::strlen(entries[i]) + 1;
    std::memcpy(b.pool + at, entries[i], len);
    at += static_cast<uint32_t>(len);
  }
  b.nb_entries = n;
  b.pool_size = at;
  b.automaton = automaton;
  ref_take(automaton->refcount);
  // The lemma index is made from the automaton and checked against the entries, so both must be in
  // place before this call.
  return index_k_mdic(d);
}

// The two arguments are held differently: morphemes gets an additional reference, while scores
// passes to the dictionary, which frees it on the next call or with the record.
void set_scores_k_mdic(k_mdic* d, hash_lset* morphemes, d_int* scores, uint32_t count) {
  if (d->morphemes != nullptr) release_hash_lset(d->morphemes, 0);
  free_d_int(d->scores);
  d->morphemes = morphemes;
  d->scores = scores;
  d->nb_scored = count;
  if (morphemes != nullptr) ref_take(morphemes->refcount);
}

// ---- files

namespace {

// An automaton slot: 543 and the automaton, or any other word for none.
bool read_automaton_slot(FILE* stream, FSOBJECT** out) {
  // True does not mean that an automaton was found: for an absent slot *out keeps the null it came
  // with, and callers must test it. False is kept for a failed read.
  stream_reader sr = make_stream_reader(stream);
  uint32_t marker;
  if (!sr_read_u32(&sr, &marker)) return refuse("truncated automaton slot"), false;
  if (marker != K_MDIC_AUTOMATON_MARKER) return true;
  *out = read_fsobject(stream);
  if (*out == nullptr) return false;
  ref_take((*out)->refcount);
  return true;
}

bool write_automaton_slot(FILE* stream, FSOBJECT* f) {
  if (f == nullptr) {
    write_u32(stream, K_MDIC_ABSENT);
    return true;
  }
  write_u32(stream, K_MDIC_AUTOMATON_MARKER);
  return f->write(f, stream) != 0;
}

bool read_lemma_block(FILE* stream, k_lemma_block& b) {
  if (!read_automaton_slot(stream, &b.automaton)) return false;
  // An absent automaton ends the block; neither offsets nor a pool follow it in the record.
  if (b.automaton == nullptr) return true;
  stream_reader sr = make_stream_reader(stream);
  uint32_t e;
  // The count is checked against the data before memory is requested, so a damaged count cannot
  // cause a huge allocation.
  if (!sr_read_u32(&sr, &e) || !sr_check_count(&sr, e, 4))
    return refuse("lemma entry count beyond the data"), false;
  b.offsets = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * (e + 1ull)));
  if (b.offsets == nullptr) return false;
  // Only the presence of the offsets is checked here. Whether they lie in the pool is tested by
  // index_lemma, once the whole record is read.
  if (!sr_read_u32_array(&sr, b.offsets, e)) return refuse("truncated lemma offsets"), false;
  b.nb_entries = e;
  uint32_t size;
  if (!sr_read_u32(&sr, &size) || !sr_check_count(&sr, size, 1))
    return refuse("lemma pool beyond the data"), false;
  b.pool = static_cast<char*>(mem_calloc(size + 1ull));
  if (b.pool == nullptr) return false;
  if (!sr_read_bytes(&sr, b.pool, size)) return refuse("truncated lemma pool"), false;
  b.pool_size = size;
  return true;
}

bool write_lemma_block(FILE* stream, const k_lemma_block& b) {
  if (!write_automaton_slot(stream, b.automaton)) return false;
  if (b.automaton == nullptr) return true;
  write_u32(stream, b.nb_entries);
  write_u32_array(stream, b.offsets, b.nb_entries);
  write_u32(stream, b.pool_size);
  // An empty pool writes nothing and still succeeds, as 0 equals 0.
  return std::fwrite(b.pool, 1, b.pool_size, stream) == b.pool_size;
}

}  // namespace

// Each version extends the one before: 1 has the label slots and a pattern, 2 adds the tokenizer,
// 3 the lemma blocks, 4 the scores. Parts that a version lacks stay null, and any failing return
// destroys what was read so far through the deleter.
k_mdic* read_k_mdic(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&sr, &type) || type != K_MDIC_TYPE) {
    P_THROWF(0, "Incorrect file type (%d)\n", static_cast<int32_t>(type));
    return nullptr;
  }
  if (!sr_read_u32(&sr, &version) || version < 1 || version > 4) {
    P_THROWF(0, "Unknown version (%d)\n", static_cast<int32_t>(version));
    return nullptr;
  }
  k_mdic_own d(k_mdic_alloc());
  if (!d) return nullptr;
  uint32_t n;
  if (!sr_read_u32(&sr, &d->nb_labels_given) || !sr_read_u32(&sr, &n))
    return refuse("truncated header");
  // Each slot takes at least one word.
  if (!sr_check_count(&sr, n, 4)) return refuse("label slot count beyond the data");
  d->labels = static_cast<FSOBJECT**>(mem_calloc(sizeof(FSOBJECT*) * (n + 1ull)));
  if (d->labels == nullptr) return nullptr;
  // Set only once the zeroed array exists, so that a slot failing to read leaves null entries
  // which free_k_mdic skips.
  d->nb_slots = n;
  for (uint32_t i = 0; i < n; ++i)
    if (!read_automaton_slot(stream, &d->labels[i])) return nullptr;
  if (version == 1) {
    // Without its pattern the dictionary analyses no word.
    sr = make_stream_reader(stream);
    uint32_t marker;
    if (!sr_read_u32(&sr, &marker)) return refuse("truncated pattern slot");
    if (marker != K_MDIC_AUTOMATON_MARKER) {
      P_THROWF(0, "Incorrect object type (%d)\n", static_cast<int32_t>(marker));
    } else {
      d->pattern = read_fsobject(stream);
      if (d->pattern == nullptr) return nullptr;
      ref_take(d->pattern->refcount);
    }
  } else {
    if (!read_automaton_slot(stream, &d->pattern)) return nullptr;
    sr = make_stream_reader(stream);
    uint32_t marker;
    if (!sr_read_u32(&sr, &marker)) return refuse("truncated tokenizer slot");
    // Any other word means that there is no tokenizer.
    if (marker == K_MDIC_TOKENIZER_MARKER) {
      d->tokenizer = read_tokenizer_o(stream);
      if (d->tokenizer == nullptr) return nullptr;
      incref_tokenizer_o(d->tokenizer);
    }
  }
  if (version >= 3) {
    // The jamo tables are not part of the record; they are made afresh, and only for the versions
    // that have lemma blocks.
    if (!make_jamo_code_tables(&d->jamo_to_code, &d->code_to_jamo)) return nullptr;
    if (!read_lemma_block(stream, d->ad) || !read_lemma_block(stream, d->vp)) return nullptr;
  }
  if (version == 4) {
    sr = make_stream_reader(stream);
    uint32_t s;
    if (!sr_read_u32(&sr, &s)) return refuse("truncated score count");
    // A score count of 0 ends the record; no morpheme set follows it.
    if (s != 0) {
      d->morphemes = read_hash_lset(stream);
      if (d->morphemes == nullptr) return nullptr;
      sr = make_stream_reader(stream);
      // There may be more scores than morphemes but not fewer: a set of 5 with 4 scores is
      // refused.
      if (!sr_check_count(&sr, s, 4) || d->morphemes->count > s)
        return refuse("score count beyond the data");
      d->scores = new_d_int(s);
      // The array gets its full length first because the scores are read directly into its
      // storage.
      if (d->scores == nullptr || !resize_d_int(d->scores, s) ||
          !sr_read_u32_array(&sr, reinterpret_cast<uint32_t*>(data_d_int(d->scores)), s))
        return refuse("truncated scores");
      d->nb_scored = s;
    }
  }
  // Comes last because it needs all the parts; a record with an unwalkable pattern or a stray
  // lemma entry is dropped here.
  if (!index_k_mdic(d.get())) return nullptr;
  return d.release();
}

// Writes version 4 whatever version the dictionary was read from, with an absent word or a count
// of 0 for each missing part. The order must stay that of read_k_mdic.
int write_k_mdic(FILE* stream, const k_mdic* d) {
  write_u32(stream, K_MDIC_TYPE);
  write_u32(stream, 4);
  write_u32(stream, d->nb_labels_given);
  write_u32(stream, d->nb_slots);
  for (uint32_t i = 0; i < d->nb_slots; ++i)
    if (!write_automaton_slot(stream, d->labels[i])) return 0;
  if (!write_automaton_slot(stream, d->pattern)) return 0;
  if (d->tokenizer == nullptr) {
    write_u32(stream, K_MDIC_ABSENT);
  } else {
    write_u32(stream, K_MDIC_TOKENIZER_MARKER);
    if (!d->tokenizer->write(d->tokenizer, stream)) return 0;
  }
  if (!write_lemma_block(stream, d->ad) || !write_lemma_block(stream, d->vp)) return 0;
  // Scores are written only when count, set and array are all present, since a nonzero count
  // commits the reader to both of the others.
  const bool scored = d->nb_scored != 0 && d->morphemes != nullptr && d->scores != nullptr;
  write_u32(stream, scored ? d->nb_scored : 0);
  if (scored) {
    if (!write_hash_lset(stream, d->morphemes)) return 0;
    write_u32_array(stream, reinterpret_cast<const uint32_t*>(data_d_int(d->scores)), d->nb_scored);
  }
  // Catches a stream error from the plain word writes above, whose results are not tested one by
  // one.
  return !std::ferror(stream);
}

k_mdic* load_k_mdic(const char* path) {
  file_own f = open_typed_file(path, K_MDIC_TYPE, "%s: cannot open file\n",
                               "%s: incorrect file type (%u)\n");
  return f ? read_k_mdic(f.get()) : nullptr;
}

// Walks the label's automaton along the text and stores the length of each prefix that is a
// morpheme, shortest first. If the dictionary has A and ABC, the text ABCD gives 1 and 3 and
// returns 2. Only the first entries, up to the returned number, belong to this call. An unknown
// label or an empty slot returns 0.
uint32_t label_prefix_lengths(d_int* lengths, const uint16_t* text, const k_mdic* d,
                              uint32_t label) {
  const k_index* x = index_of(d);
  if (x == nullptr || label >= x->labels.size() || x->labels[label] == nullptr) return 0;
  const c_mdic_index* w = x->labels[label];
  if (w->types.empty()) return 0;
  uint32_t count = 0, state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    state = w->step(state, text[l]);
    // This value means that no transition exists; it must be caught before it is used as an index
    // into types.
    if (state == 100000000u) break;
    if (w->types[state] != 0) set_d_int(lengths, count++, static_cast<int32_t>(l + 1));
  }
  return count;
}

int check_pattern_automaton(const k_mdic* d) {
  // A missing pattern fails here, although index_pattern itself accepts one.
  if (d == nullptr || d->pattern == nullptr) return 0;
  assert_struct_fsobject(d->pattern);
  // The walk the lookups' index is made with, into a scratch index.
  k_index scratch;
  return index_pattern(d, &scratch) ? 1 : 0;
}
