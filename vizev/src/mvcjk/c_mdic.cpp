// The Chinese dictionary, its lookups, the plain Chinese segmenter, segmenter
// files and the reader of every tokenizer-object kind.
#include "mvcjk/c_mdic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mvcjk/c_mdic_index.h"
#include "mvcjk/chinese_unknown.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"

// ---- classifier references

classifier_ref* new_classifier_ref() {
  return static_cast<classifier_ref*>(mem_calloc(sizeof(classifier_ref)));
}

// Takes over c: on success the new reference holds it with one count taken, and if the reference
// cannot be allocated c is freed here, so the caller never has to release it. The reference's own
// refcount is left as allocated; whoever stores it takes that count.
static classifier_ref* wrap_classifier(classifier* c) {
  if (c == nullptr) return nullptr;
  classifier_ref* ref = new_classifier_ref();
  if (ref == nullptr) {
    free_classifier(c, 0);
    return nullptr;
  }
  ref->c = c;
  ref_take(c->refcount);
  return ref;
}

classifier_ref* load_classifier_ref(const char* path) {
  return wrap_classifier(load_classifier(path));
}
classifier_ref* read_classifier_ref(FILE* stream) {
  return wrap_classifier(read_classifier(stream));
}
int write_classifier_ref(FILE* stream, const classifier_ref* ref) {
  return write_classifier(stream, ref->c);
}

// Does nothing unless owner equals the reference's owner. While other holders remain only the
// count drops; the last one frees the classifier and then the reference, in that order because the
// classifier is reached through it.
void free_classifier_ref(classifier_ref* ref, int32_t owner) {
  if (ref == nullptr || owner != ref->owner) return;
  if (ref->refcount > 1) {
    ref_drop(ref->refcount);
    return;
  }
  free_classifier(ref->c, owner);
  mem_free(ref);
}

namespace {
// UTF-8 of n units into a reused buffer.
const char* utf8_of(d_string* buffer, const uint16_t* text, uint32_t n) {
  // The returned pointer belongs to the buffer, so it holds good only until the buffer is next
  // written or freed.
  utf16_to_utf8_len_d_string(buffer, text, n);
  return get_d_string(buffer);
}
struct dstr_del {
  void operator()(d_string* s) const { free_d_string(s); }
};
using dstr_own = std::unique_ptr<d_string, dstr_del>;
}  // namespace

// Text is classified in UTF-8 and the answer converted back to UTF-16. Returns 0, with destination
// untouched, when there is no classifier, no memory or no answer.
int classify_text_ref(d_ustring* destination, const uint16_t* text, const classifier_ref* ref) {
  if (ref == nullptr || ref->c == nullptr) return 0;
  dstr_own key(new_d_string(64)), out(new_d_string(64));
  if (!key || !out) return 0;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  if (!classify_string(out.get(), utf8_of(key.get(), text, n), ref->c)) return 0;
  utf8_to_utf16_d_ushort(destination, get_d_string(out.get()));
  return 1;
}

// Reads the classifier's answer as a decimal number: the answer "12" gives 12, and an answer that
// does not start with a number gives 0. C_MDIC_ABSENT is kept for the cases without any answer, so
// callers must tell it apart from 0.
uint32_t classify_number_ref_n(const uint16_t* text, uint32_t n, const classifier_ref* ref) {
  if (ref == nullptr || ref->c == nullptr) return C_MDIC_ABSENT;
  // One pair of buffers per thread is reused from call to call, which spares two allocations per
  // lookup and lets several threads classify at once without sharing them.
  thread_local dstr_own key(new_d_string(64)), out(new_d_string(64));
  if (!key || !out) return C_MDIC_ABSENT;
  if (!classify_string(out.get(), utf8_of(key.get(), text, n), ref->c)) return C_MDIC_ABSENT;
  return static_cast<uint32_t>(std::atol(get_d_string(out.get())));
}

uint32_t classify_number_ref(const uint16_t* text, const classifier_ref* ref) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return classify_number_ref_n(text, n, ref);
}

// ---- the automaton as arrays

c_mdic_index* build_word_index(FSOBJECT* f, uint32_t nb_strings, const char* kind,
                               uint32_t first_value) {
  if (f == nullptr || f->firstTransX == nullptr || f->stateType == nullptr) {
    P_THROWF(0, "Incorrect %s word automaton\n", kind);
    return nullptr;
  }
  auto index = std::make_unique<c_mdic_index>();
  const uint32_t n = f->nb_states;
  // The transitions of state s lie at first[s] up to, but not including, first[s + 1]. The extra
  // entry closes the last state: three states with 2, 0 and 1 transitions give first = 0, 2, 2, 3.
  index->first.assign(n + 1, 0);
  index->types.assign(n, 0);
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> row;
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t v = f->stateType(f, s);
    // The comparison with first_value comes first because the subtraction is unsigned and would
    // wrap for a smaller v. With first_value 2 and 3 strings, the values 2 to 4 pass and 1 and 5
    // are refused.
    if (v != 0 && (v < first_value || v - first_value >= nb_strings)) {
      P_THROWF(0, "%s: value %u of state %u designates no analysis string\n", kind, v, s);
      return nullptr;
    }
    index->types[s] = v;
    row.clear();
    for (void* t = f->firstTransX(f, buf.get(), s); t != nullptr; t = f->nextTransX(f, buf.get())) {
      const uint32_t label = f->labelX(f, buf.get(), 0);
      const uint32_t arrival = f->arrStateX(f, buf.get());
      // Label 0 is refused because it is the end mark of every text, and labels above 0xFFFF
      // because they would be cut when stored as 16-bit units.
      if (label > 0xFFFF || label == 0 || arrival >= n) {
        P_THROWF(0,
                 "%s: transition (%u, %u) of state %u is not a UTF-16 unit into the "
                 "automaton\n",
                 kind, label, arrival, s);
        return nullptr;
      }
      row.emplace_back(label, arrival);
    }
    // Labels end up ascending within a state. The sort has to be stable: the duplicate test below
    // keeps the first of equal labels, which must still be the first one the automaton listed.
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index->first[s] = static_cast<uint32_t>(index->labels.size());
    for (const auto& [label, arrival] : row) {
      // The first transition of a label is the one a walk follows.
      if (index->labels.size() > index->first[s] && index->labels.back() == label) continue;
      // Both arrays grow together, so that labels[k] and targets[k] describe the same transition.
      index->labels.push_back(static_cast<uint16_t>(label));
      index->targets.push_back(arrival);
    }
  }
  index->first[n] = static_cast<uint32_t>(index->labels.size());
  // State 0, where every lookup begins, also gets a direct table with one entry per possible
  // 16-bit unit; units that start no word stay C_MDIC_ABSENT.
  index->root.assign(0x10000, C_MDIC_ABSENT);
  if (n > 0)
    for (uint32_t k = index->first[0]; k < index->first[1]; ++k)
      index->root[index->labels[k]] = index->targets[k];
  return index.release();
}

void free_word_index(c_mdic_index* index) { delete index; }

// The old index is dropped before the new one is built, so after a failure the dictionary has none
// and must not be used for lookups. Must be called again whenever words or the number of strings
// changes.
int build_c_mdic_index(c_mdic* d) {
  delete d->index;
  d->index = build_word_index(d->words, d->nb_strings, "c_mdic");
  return d->index != nullptr;
}

// The state must be a real one: a walk has to stop at C_MDIC_ABSENT and not pass it back in.
uint32_t step_c_mdic(const c_mdic* d, uint32_t state, uint32_t unit) {
  return d->index->step(state, unit);
}
uint32_t value_c_mdic(const c_mdic* d, uint32_t state) { return d->index->types[state]; }

// ---- the dictionary

c_mdic* new_c_mdic() { return static_cast<c_mdic*>(mem_calloc(sizeof(c_mdic))); }

// Relies on nb_strings counting only the strings already stored. The loaders raise it after each
// string, so a dictionary abandoned halfway is released correctly.
static void free_strings(c_mdic* d) {
  if (d->strings != nullptr)
    for (uint32_t i = 0; i < d->nb_strings; ++i) free_d_ustring(d->strings[i]);
  mem_free(d->strings);
  d->strings = nullptr;
  d->nb_strings = 0;
}

// Only a call with the matching owner has an effect, and while other holders remain it merely
// drops the count. The last holder releases every member; the optional ones may be null.
void free_c_mdic(c_mdic* d, int32_t owner) {
  if (d == nullptr || owner != d->owner) return;
  if (d->refcount > 1) {
    ref_drop(d->refcount);
    return;
  }
  free_strings(d);
  if (d->words != nullptr) d->words->release(d->words, owner);
  free_classifier_ref(d->cost, owner);
  free_classifier_ref(d->class_classifier, owner);
  free_classifier_ref(d->third, owner);
  free_chinese_unknown_model(d->unknown);
  if (d->subtokenizer != nullptr) free_tokenizer_o(d->subtokenizer, 0);
  if (d->weights != nullptr) d->weights->release(d->weights, owner);
  delete d->index;
  mem_free(d);
}

namespace {
// The lattice kind cuts Latin runs with hyphens between word characters
// kept inside words; the mode is set once, when the dictionary gets its
// sub-tokenizer, so that segmenting never writes to the shared object.
void prepare_subtokenizer(tokenizer_o* t) {
  // The kind is tested before the cast because impl is a gram_tokenizer only for that kind; other
  // sub-tokenizers are left as they are.
  if (t != nullptr && t->kind == GRAM_TOKENIZER_KIND && t->impl != nullptr)
    set_hyphen_mode_gram_tokenizer(static_cast<gram_tokenizer*>(t->impl));
}

struct c_mdic_del {
  // Passes the dictionary's own owner value, so the owner test in free_c_mdic succeeds whatever
  // that value is.
  void operator()(c_mdic* d) const { free_c_mdic(d, d->owner); }
};
using c_mdic_own = std::unique_ptr<c_mdic, c_mdic_del>;

int refuse_body(const char* what) {
  P_THROWF(0, "Incorrect c_mdic body: %s\n", what);
  return 0;
}

// Reads a classifier member (marker 298374 or 100000000).
int read_classifier_member(FILE* stream, classifier_ref** out) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t marker;
  if (!sr_read_u32(&sr, &marker)) return refuse_body("truncated classifier member");
  if (marker == C_MDIC_ABSENT) return 1;
  if (marker != CLASSIFIER_REF_MARKER) return refuse_body("unknown classifier member marker");
  classifier_ref* ref = read_classifier_ref(stream);
  if (ref == nullptr) return 0;
  // This count is the dictionary's hold on the member, given back in free_c_mdic.
  ref->refcount = 1;
  *out = ref;
  return 1;
}

int write_classifier_member(FILE* stream, const classifier_ref* ref) {
  if (ref == nullptr) {
    write_u32(stream, C_MDIC_ABSENT);
    return !std::ferror(stream);
  }
  write_u32(stream, CLASSIFIER_REF_MARKER);
  return write_classifier_ref(stream, ref);
}
}  // namespace

// Reads the body in exactly the order write_c_mdic produces it: automaton, string count, strings,
// three classifier members, sub-tokenizer. The file's type code must already have been consumed.
// Each early return lets d release whatever has been read so far.
c_mdic* read_c_mdic(FILE* stream) {
  c_mdic_own d(new_c_mdic());
  if (!d) return nullptr;
  d->words = read_fsobject(stream);
  if (d->words == nullptr) return nullptr;
  ref_take(d->words->refcount);
  stream_reader sr = make_stream_reader(stream);
  uint32_t n;
  if (!sr_read_u32(&sr, &n)) return refuse_body("truncated string count"), nullptr;
  // Each string takes at least its end unit.
  if (!sr_check_count(&sr, n, 2)) return refuse_body("string count beyond the data"), nullptr;
  // The 64-bit sum keeps the size from wrapping for a large n, and the extra slot keeps it above
  // zero when n is 0.
  d->strings = static_cast<d_ustring**>(mem_calloc(sizeof(d_ustring*) * (n + 1ull)));
  if (d->strings == nullptr) return nullptr;
  std::vector<uint16_t> line;
  for (uint32_t i = 0; i < n; ++i) {
    line.clear();
    for (;;) {
      uint8_t b[2];
      if (!sr_read_bytes(&sr, b, 2)) return refuse_body("truncated analysis string"), nullptr;
      // Units are stored high byte first: the bytes 4E 2D make the unit 0x4E2D.
      const auto unit = static_cast<uint16_t>((b[0] << 8) | b[1]);
      if (unit == 0x000A) {
        // Staying in the inner loop means that an empty line does not count towards n. The string
        // numbers that the automaton's values refer to therefore run over non-empty lines only.
        if (line.empty()) continue;  // empty lines are skipped
        break;
      }
      line.push_back(unit);
    }
    d_ustring* s = new_d_ustring(static_cast<uint32_t>(line.size()) + 1);
    if (s == nullptr) return nullptr;
    set_units_d_ustring(s, line.data(), static_cast<uint32_t>(line.size()));
    d->strings[i] = s;
    d->nb_strings = i + 1;
  }
  if (!read_classifier_member(stream, &d->cost) ||
      !read_classifier_member(stream, &d->class_classifier) ||
      !read_classifier_member(stream, &d->third))
    return nullptr;
  // Comes after the classifier members because the model is derived from the dictionary, which
  // must already hold them.
  d->unknown = chinese_unknown_model_of(d.get());
  // The classifier members were read from the stream directly in the meantime, so reading goes on
  // with a fresh reader instead of the one made before them.
  sr = make_stream_reader(stream);
  uint32_t marker;
  if (!sr_read_u32(&sr, &marker)) return refuse_body("truncated sub-tokenizer member"), nullptr;
  if (marker == TOKENIZER_O_FILE_TYPE) {
    d->subtokenizer = read_tokenizer_o(stream);
    if (d->subtokenizer == nullptr) return nullptr;
    incref_tokenizer_o(d->subtokenizer);
    prepare_subtokenizer(d->subtokenizer);
  } else if (marker != C_MDIC_ABSENT) {
    return refuse_body("unknown sub-tokenizer marker"), nullptr;
  }
  // Comes after the strings are in place, since the index checks each state value against their
  // number.
  if (!build_c_mdic_index(d.get())) return nullptr;
  return d.release();
}

// Writes the body alone, without a type code; chinese_write puts that in front. The weights
// automaton is not part of the body, so it has to be loaded again after a dictionary is read back.
int write_c_mdic(FILE* stream, const c_mdic* d) {
  if (d->words == nullptr || !d->words->write(d->words, stream)) return 0;
  write_u32(stream, d->nb_strings);
  for (uint32_t i = 0; i < d->nb_strings; ++i) {
    const uint16_t* s = get_d_ustring(d->strings[i]);
    for (uint32_t k = 0; k < length_d_ustring(d->strings[i]); ++k)
      write_utf16_unit(s[k], stream, 0);
    write_utf16_unit(uint16_t{0x000A}, stream, 0);
  }
  if (!write_classifier_member(stream, d->cost) ||
      !write_classifier_member(stream, d->class_classifier) ||
      !write_classifier_member(stream, d->third))
    return 0;
  if (d->subtokenizer == nullptr) {
    write_u32(stream, C_MDIC_ABSENT);
  } else {
    write_u32(stream, TOKENIZER_O_FILE_TYPE);
    if (!d->subtokenizer->write(d->subtokenizer, stream)) return 0;
  }
  return !std::ferror(stream);
}

c_mdic* load_c_mdic(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "Unable to open %s.", path);
    return nullptr;
  }
  stream_reader sr = make_stream_reader(f.get());
  uint32_t type;
  if (!sr_read_u32(&sr, &type) || type != U_TKZ_CHINESE) {
    P_THROWF(0, "Incorrect file type in %s.", path);
    return nullptr;
  }
  return read_c_mdic(f.get());
}

// Takes a count on the automaton and copies the strings, which must each end in a 0 unit. Strings
// are numbered by position, so the automaton's values have to follow the same order. The result
// has no classifiers and no sub-tokenizer; the setters below add them.
c_mdic* make_c_mdic(FSOBJECT* automaton, const uint16_t* const* strings, uint32_t n) {
  c_mdic_own d(new_c_mdic());
  if (!d) return nullptr;
  d->words = automaton;
  ref_take(automaton->refcount);
  d->strings = static_cast<d_ustring**>(mem_calloc(sizeof(d_ustring*) * (n + 1ull)));
  if (d->strings == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t len = 0;
    while (strings[i][len] != 0) ++len;
    d->strings[i] = new_d_ustring(len + 1);
    if (d->strings[i] == nullptr) return nullptr;
    set_units_d_ustring(d->strings[i], strings[i], len);
    d->nb_strings = i + 1;
  }
  if (!build_c_mdic_index(d.get())) return nullptr;
  return d.release();
}

void set_cost_classifier_c_mdic(c_mdic* d, classifier_ref* ref) {
  free_classifier_ref(d->cost, d->owner);
  d->cost = ref;
  // The dictionary takes a count of its own, so the caller's hold on the reference, if it has one,
  // is unaffected.
  if (ref != nullptr) ref_take(ref->refcount);
}
void set_class_classifier_c_mdic(c_mdic* d, classifier_ref* ref) {
  free_classifier_ref(d->class_classifier, d->owner);
  d->class_classifier = ref;
  if (ref != nullptr) ref_take(ref->refcount);
}
void set_third_classifier_c_mdic(c_mdic* d, classifier_ref* ref) {
  free_classifier_ref(d->third, d->owner);
  d->third = ref;
  if (ref != nullptr) ref_take(ref->refcount);
  // The unknown-word model is rebuilt here and in no other setter; without this it would still
  // reflect the previous third classifier.
  free_chinese_unknown_model(d->unknown);
  d->unknown = chinese_unknown_model_of(d);
}
void set_subtokenizer_c_mdic(c_mdic* d, tokenizer_o* t) {
  if (d->subtokenizer != nullptr) free_tokenizer_o(d->subtokenizer, 0);
  d->subtokenizer = t;
  if (t != nullptr) incref_tokenizer_o(t);
  prepare_subtokenizer(t);
}

// The type code is what makes the cast valid. The lattice segmenter shares this code with the
// plain one, so both give their dictionary here.
c_mdic* c_mdic_of_segmenter(const u_tokenizer_o* segmenter) {
  if (segmenter == nullptr || segmenter->type != U_TKZ_CHINESE) return nullptr;
  return static_cast<c_mdic*>(segmenter->data);
}

// The result has three meanings: the loaded automaton, null when there is no path or loading
// failed, or, for a segmenter of another type, its type code cast to a pointer, which must not be
// dereferenced. The old weights are released only after the new ones have loaded, so a failed load
// changes nothing.
void* load_weights_c_mdic(u_tokenizer_o* segmenter, const char* path) {
  c_mdic* d = c_mdic_of_segmenter(segmenter);
  if (d == nullptr)
    return reinterpret_cast<void*>(static_cast<uintptr_t>(segmenter->type));  // NOLINT
  if (path == nullptr) return nullptr;
  FSOBJECT* w = load_fsobject(path);
  if (w == nullptr) return nullptr;
  if (d->weights != nullptr) d->weights->release(d->weights, d->owner);
  d->weights = w;
  return w;
}

int replace_subtokenizer_c_mdic(u_tokenizer_o* segmenter, const char* path) {
  c_mdic* d = c_mdic_of_segmenter(segmenter);
  if (d == nullptr) return 0;
  // Loaded before the old one is given up, so a file that cannot be read leaves the current
  // sub-tokenizer in place.
  tokenizer_o* t = load_tokenizer_o(path);
  if (t == nullptr) return 0;
  set_subtokenizer_c_mdic(d, t);
  return 1;
}

void print_c_mdic(FILE* stream, FSOBJECT* f) {
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return;
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    std::fprintf(stream, "[%u,%u]:", s, f->stateType(f, s));
    for (void* t = f->firstTransX(f, buf.get(), s); t != nullptr; t = f->nextTransX(f, buf.get()))
      std::fprintf(stream, "- %x -> %u,", f->labelX(f, buf.get(), 0), f->arrStateX(f, buf.get()));
    std::fputc('\n', stream);
  }
}

// ---- lookups

uint32_t prefix_matches_c_mdic(d_int* lengths, const uint16_t* text, const c_mdic* d,
                               d_int* values) {
  uint32_t count = 0;
  uint32_t state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    // Matches come out by increasing length, because the walk only moves forward. State 0 itself
    // is never tested, so an empty word is not reported.
    state = d->index->step(state, text[l]);
    if (state == C_MDIC_ABSENT) break;
    const uint32_t v = d->index->types[state];
    if (v != 0) {
      set_d_int(lengths, count, static_cast<int32_t>(l + 1));
      set_d_int(values, count, static_cast<int32_t>(v));
      ++count;
    }
  }
  return count;
}

// Gives the matches of the indexed walk without needing an index, by scanning the transitions of
// each state in turn. Values are not checked against any string list here.
uint32_t prefix_matches_by_scan_fso(d_int* lengths, const uint16_t* text, FSOBJECT* f,
                                    d_int* values) {
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return 0;
  uint32_t count = 0;
  uint32_t state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    uint32_t next = C_MDIC_ABSENT;
    for (void* t = f->firstTransX(f, buf.get(), state); t != nullptr;
         t = f->nextTransX(f, buf.get()))
      if (f->labelX(f, buf.get(), 0) == text[l]) {
        next = f->arrStateX(f, buf.get());
        // Stopping at the first transition with the label agrees with build_word_index, which
        // keeps the first of several equal labels.
        break;
      }
    if (next == C_MDIC_ABSENT) break;
    state = next;
    const uint32_t v = f->stateType(f, state);
    if (v != 0) {
      set_d_int(lengths, count, static_cast<int32_t>(l + 1));
      set_d_int(values, count, static_cast<int32_t>(v));
      ++count;
    }
  }
  return count;
}

uint32_t prefix_matches_by_scan_c_mdic(d_int* lengths, const uint16_t* text, const c_mdic* d,
                                       d_int* values) {
  return prefix_matches_by_scan_fso(lengths, text, d->words, values);
}

// Returns 0, with value 0, when no word starts at text. The walk goes on past a word in the hope
// of a longer one and falls back on the last word seen: with the words AB and ABCD, the text ABCX
// passes AB, reaches ABC, fails on X and returns 2.
uint32_t longest_match_c_mdic(const uint16_t* text, const c_mdic* d, uint32_t* value_out) {
  uint32_t best = 0;
  uint32_t value = 0;
  uint32_t state = 0;
  for (uint32_t l = 0; text[l] != 0; ++l) {
    state = d->index->step(state, text[l]);
    if (state == C_MDIC_ABSENT) break;
    if (d->index->types[state] != 0) {
      best = l + 1;
      value = d->index->types[state];
    }
  }
  if (value_out != nullptr) *value_out = value;
  return best;
}

void info_string_c_mdic(d_ustring* destination, uint32_t v, const c_mdic* d) {
  clear_d_ustring(destination);
  // Values start at 2, so value 2 is strings[0]. Values 0 and 1 and those past the list leave the
  // destination empty; testing v < 2 first keeps the subtraction from wrapping.
  if (v < 2 || v - 2 >= d->nb_strings) return;
  const d_ustring* s = d->strings[v - 2];
  set_units_d_ustring(destination, get_d_ustring(s), length_d_ustring(s));
}

void longest_match_info_c_mdic(d_ustring* destination, const uint16_t* text, const c_mdic* d) {
  uint32_t v = 0;
  longest_match_c_mdic(text, d, &v);
  info_string_c_mdic(destination, v, d);
}

// Writes two numbers per segment, its length and its dictionary value, and returns the number of
// segments, not of entries. The lengths add up to the whole text, so positions follow by summing
// them.
uint32_t segment_text_c_mdic(d_int* pairs, const uint16_t* text, const c_mdic* d) {
  uint32_t count = 0;
  uint32_t j = 0;
  while (text[j] != 0) {
    uint32_t n = 0;
    uint32_t v = 0;
    // A run of units below U+4E00 becomes one segment with value 0 and is never looked up, so
    // dictionary words that begin with such a unit are not found here.
    if (text[j] < 0x4E00) {
      while (text[j + n] != 0 && text[j + n] < 0x4E00) ++n;
    } else {
      n = longest_match_c_mdic(text + j, d, &v);
      // An unknown unit still advances by one; with a length of 0 the loop would never end.
      if (n == 0) n = 1;
    }
    set_d_int(pairs, 2 * count, static_cast<int32_t>(n));
    set_d_int(pairs, 2 * count + 1, static_cast<int32_t>(v));
    ++count;
    j += n;
  }
  return count;
}

// A loaded weights automaton replaces the cost classifier entirely. The two differ for unknown
// words: the automaton gives 0, while the classifier path gives C_MDIC_ABSENT when it has no
// answer.
uint32_t word_number_c_mdic(const c_mdic* d, const uint16_t* text, uint32_t n) {
  if (d->weights != nullptr) {
    FSOBJECT* w = d->weights;
    fso_trans_guard buf(w);
    uint32_t state = 0;
    for (uint32_t k = 0; k < n; ++k) {
      void* t = w->firstTransLetX(w, buf.get(), state, text[k], 0);
      if (t == nullptr) return 0;
      state = w->arrStateX(w, buf.get());
    }
    const uint32_t type = w->stateType(w, state);
    // The automaton stores the number plus one, since state value 0 means no word: a value of 8
    // gives 7. A word stored with number 0 therefore looks the same as an unknown one.
    return type == 0 ? 0 : type - 1;
  }
  return classify_number_ref_n(text, n, d->cost);
}

// ---- text helpers

static bool is_sentence_end_unit(uint16_t u) {
  return u == 0x3002 || u == 0xFE52 || u == 0xFE56 || u == 0xFE57 || u == 0xFF01 || u == 0xFF0E ||
         u == 0xFF1F;
}

// Counts units up to and including the end mark, or the whole text if there is none.
static uint32_t first_sentence_length(const uint16_t* text) {
  uint32_t i = 0;
  for (; text[i] != 0; ++i) {
    const uint16_t u = text[i];
    // ASCII marks count only before a space or the end of the text, so that points inside numbers
    // do not cut: "Pi is 3.14. Yes" gives 11, the length of "Pi is 3.14.". The wide marks below
    // end a sentence whatever follows.
    if ((u == '!' || u == '.' || u == '?') && (text[i + 1] == 0 || text[i + 1] == ' '))
      return i + 1;
    if (is_sentence_end_unit(u)) return i + 1;
  }
  return i;
}

uint32_t first_sentence_utf16(d_ustring* destination, const uint16_t* text) {
  const uint32_t n = first_sentence_length(text);
  set_units_d_ustring(destination, text, n);
  return n;
}

uint64_t first_sentence_utf8(d_string* destination, const char* text) {
  // One unit per byte is enough, because UTF-8 never uses fewer bytes than UTF-16 uses units for
  // the same text.
  d_ustring* units = new_d_ustring(static_cast<uint32_t>(std::strlen(text)) + 1);
  if (units == nullptr) return 0;
  utf8_to_utf16_d_ushort(units, text);
  const uint32_t n = first_sentence_length(get_d_ustring(units));
  const uint64_t bytes = utf16_to_utf8_len_d_string(destination, get_d_ustring(units), n);
  free_d_ustring(units);
  return bytes;
}

// Skips leading empty lines, and counts them in the result so that the caller can move forward in
// its own text. For "\n\nab\ncd" the destination gets "ab" and the result is 4, the offset of the
// line end after it.
uint64_t first_line_text(d_string* destination, const char* text) {
  uint64_t skipped = 0;
  for (;;) {
    const char* nl = std::strchr(text, '\n');
    const uint64_t len = nl != nullptr ? static_cast<uint64_t>(nl - text) : std::strlen(text);
    // An empty line is skipped only if something follows it; a final one is returned as an empty
    // line, with the newlines before it counted.
    if (len == 0 && nl != nullptr && nl[1] != 0) {
      ++skipped;
      text = nl + 1;
      continue;
    }
    ncopy_d_string(destination, text, len);
    return len + skipped;
  }
}

// ---- the plain Chinese segmenter

namespace {

// Produces one token from scan_position onwards and moves the position past it. Units below 256
// that are not ASCII letters or digits separate tokens, a run of letters and digits is one token,
// and anything else goes to the dictionary by longest match. At the end of the text it returns
// null and leaves the state unchanged, so further calls return null too.
u_tokenizer_state* c_mdic_scan(u_tokenizer_state* state, const c_mdic* d, const uint16_t* text) {
  const uint32_t p = state->scan_position;
  uint32_t s = 0;
  while (text[p + s] != 0 && text[p + s] < 256 && !is_ascii_alnum_unit(text[p + s])) ++s;
  const uint32_t at = p + s;
  if (text[at] == 0) return nullptr;
  uint32_t n = 0;
  if (text[at] < 256) {
    while (is_ascii_alnum_unit(text[at + n])) ++n;
    // Cleared because the state is reused; otherwise the analysis of the previous word would stay
    // on this one.
    clear_d_ustring(state->tag);
  } else {
    uint32_t v = 0;
    n = longest_match_c_mdic(text + at, d, &v);
    if (n > 0) {
      info_string_c_mdic(state->tag, v, d);
    } else {
      // A unit that starts no word is a word of its own; a surrogate pair
      // stays whole.
      n = text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                  text[at + 1] <= 0xDFFF
              ? 2
              : 1;
      clear_d_ustring(state->tag);
    }
  }
  // The span includes the separators skipped before the token, while the text does not, and end is
  // the last unit, not one past it. For two spaces and "ab" from position 0: start 0, end 3, next
  // position 4, text "ab".
  state->start = p;
  state->end = p + s + n - 1;
  state->scan_position = p + s + n;
  ++state->word_number;
  ++state->word_number2;
  set_units_d_ustring(state->text, text + at, n);
  return state;
}

u_tokenizer_state* c_mdic_first_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                      const uint16_t* text) {
  // A new text is scanned from its start, whatever the state did before.
  state->scan_position = 0;
  return c_mdic_scan(state, static_cast<const c_mdic*>(seg->data), text);
}
u_tokenizer_state* c_mdic_next_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                     const uint16_t* text) {
  // Goes on from where the last call stopped, so it must be given the same text as
  // c_mdic_first_token was.
  return c_mdic_scan(state, static_cast<const c_mdic*>(seg->data), text);
}
int chinese_write(u_tokenizer_o* seg, FILE* stream) {
  // This code doubles as the file's magic. The loader consumes it before it calls the read slot,
  // which is why chinese_read does not look for it.
  write_u32(stream, seg->type);
  return write_c_mdic(stream, static_cast<const c_mdic*>(seg->data));
}
void* chinese_read(u_tokenizer_o* seg, FILE* stream) {
  c_mdic* d = read_c_mdic(stream);
  // Set even when the read failed: data is then null, which tells seg_del that there is no body to
  // release.
  seg->data = d;
  seg->type = U_TKZ_CHINESE;
  return d;
}
void chinese_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner,
                                [](void* d) { free_c_mdic(static_cast<c_mdic*>(d), 0); });
}
}  // namespace

// The kind's type code and slots.
const u_tokenizer_o kChinese = {
    .type = U_TKZ_CHINESE,
    .first_token = c_mdic_first_token,
    .next_token = c_mdic_next_token,
    .write = chinese_write,
    .read = chinese_read,
    .free = chinese_free,
    .new_state = new_state_slot_plain,
    .free_state = free_state_slot_plain,
    .copy_state = copy_state_slot_plain,
};

u_tokenizer_o* u_tokenizer_new_chinese() { return new_u_tokenizer_o_of(kChinese); }

u_tokenizer_o* u_tokenizer_new_chinese_with(c_mdic* d) {
  u_tokenizer_o* seg = u_tokenizer_new_chinese();
  // No count is taken on d here; the segmenter simply uses the one it is given and releases it
  // through its free slot.
  if (seg != nullptr) seg->data = d;
  return seg;
}

// ---- files

u_tokenizer_o* u_tokenizer_new_chinese_best();   // chinese_best.cpp
u_tokenizer_o* u_tokenizer_new_japanese();       // j_mdic.cpp
u_tokenizer_o* u_tokenizer_new_japanese_best();  // japanese_best.cpp
int is_japanese_best_u_tokenizer_o(const u_tokenizer_o* segmenter);
u_tokenizer_o* u_tokenizer_new_mvdic();      // mvdic_seg.cpp
u_tokenizer_o* u_tokenizer_new_from_tkzo();  // mvdic_seg.cpp
u_tokenizer_o* u_tokenizer_new_thai();       // thai.cpp
u_tokenizer_o* u_tokenizer_new_korean();     // korean_seg.cpp
void register_cjk_tokenizer_kinds();         // chinese_tkzo.cpp

namespace {
struct segmenter_kind {
  uint32_t magic;
  u_tokenizer_o* (*make)();
};
// The kinds this build holds, by file magic.
constexpr segmenter_kind kSegmenterKinds[] = {
    {U_TKZ_CHINESE, u_tokenizer_new_chinese},
    {U_TKZ_CHINESE_BEST_MAGIC, u_tokenizer_new_chinese_best},
    {U_TKZ_JAPANESE, u_tokenizer_new_japanese},
    {U_TKZ_JAPANESE_BEST_MAGIC, u_tokenizer_new_japanese_best},
    {U_TKZ_MVDIC, u_tokenizer_new_mvdic},
    {U_TKZ_FROM_TKZO, u_tokenizer_new_from_tkzo},
    {U_TKZ_THAI, u_tokenizer_new_thai},
    {U_TKZ_KOREAN_MAGIC, u_tokenizer_new_korean},
};

struct seg_del {
  void operator()(u_tokenizer_o* s) const {
    // A segmenter whose body was never read has no data, so just its own memory is returned; the
    // free slot is used once there is a body.
    if (s->data != nullptr) {
      s->free(s, s->owner);
    } else {
      mem_free(s);
    }
  }
};
}  // namespace

// Picks the kind by the magic in front of the body, makes an empty segmenter of that kind and lets
// its read slot fill it. A checksum header, if there is one, must be passed over before the magic
// can be read.
u_tokenizer_o* load_u_tokenizer_o(const char* path) {
  int check = 1;
  if (get_checksum_check()) {
    check = mv_checksum_filename(path);
    if (check == 0) P_THROWF(0, "%s: corrupted file\n", path);
  }
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "%s: cannot open file\n", path);
    return nullptr;
  }
  // A file whose checksum differs is not read at all: its bytes are damaged.
  if (check == 0) return nullptr;
  stream_reader sr = make_stream_reader(f.get());
  uint32_t magic = 0;
  // The checksum test found a header, which is two 32-bit numbers long; both are read so that the
  // next number is the magic.
  if (check == 2) {
    uint32_t header[2];
    // With checking switched off nobody has looked for a header, so the first number decides. If
    // it is not the header mark, the file starts with its magic and reading has to begin again
    // from the first byte.
    if (!sr_read_u32(&sr, &header[0]) || !sr_read_u32(&sr, &header[1])) magic = 0;
  } else if (!get_checksum_check()) {
    uint32_t first = 0, second = 0;
    if (sr_read_u32(&sr, &first) && sr_read_u32(&sr, &second) &&
        first != SEGMENTER_CHECKSUM_HEADER) {
      std::rewind(f.get());
      sr = make_stream_reader(f.get());
    }
  }
  if (!sr_read_u32(&sr, &magic)) magic = 0;
  const segmenter_kind* kind = nullptr;
  for (const auto& k : kSegmenterKinds)
    if (k.magic == magic) kind = &k;
  if (kind == nullptr) {
    P_THROWF(0, "%s: incorrect file type\n", path);
    return nullptr;
  }
  std::unique_ptr<u_tokenizer_o, seg_del> seg(kind->make());
  if (!seg) return nullptr;
  if (seg->read(seg.get(), f.get()) == nullptr) {
    P_THROWF(0, "%s: incorrect file type\n", path);
    return nullptr;
  }
  // Trailing bytes after the body mean the file is not what its magic says.
  if (std::fgetc(f.get()) != EOF) {
    P_THROWF(0, "%s: incorrect file type\n", path);
    return nullptr;
  }
  return seg.release();
}

// Whatever goes in front of the body has to match the table of magics above, or the loader would
// pick the wrong kind or none.
int save_u_tokenizer_o(const char* path, u_tokenizer_o* segmenter) {
  {
    // Lives in a block of its own so that the save is committed and closed before mv_make_checksum
    // works on the finished file by its path.
    checked_save save(path);
    if (save.stream() == nullptr) {
      P_THROWF(0, "%s: cannot open file for writing\n", path);
      return 0;
    }
    // The plain kinds' write slots begin with their type code, which is
    // their file magic; the lattice kinds' magic goes in front.
    if (segmenter->type == U_TKZ_CHINESE && segmenter->first_token != c_mdic_first_token)
      write_u32(save.stream(), U_TKZ_CHINESE_BEST_MAGIC);
    if (is_japanese_best_u_tokenizer_o(segmenter))
      write_u32(save.stream(), U_TKZ_JAPANESE_BEST_MAGIC);
    if (segmenter->type == U_TKZ_KOREAN) write_u32(save.stream(), U_TKZ_KOREAN_MAGIC);
    // The dictionary-and-template, wrapping and Thai kinds write their body
    // alone.
    if (segmenter->type == U_TKZ_MVDIC || segmenter->type == U_TKZ_FROM_TKZO ||
        segmenter->type == U_TKZ_THAI)
      write_u32(save.stream(), segmenter->type);
    // Commit is reached only if the body was written without error.
    if (!segmenter->write(segmenter, save.stream()) || !save.commit()) {
      P_THROWF(0, "%s: write error\n", path);
      return 0;
    }
  }
  return mv_make_checksum(path);
}

tokenizer_o* read_any_tokenizer_o(FILE* stream) {
  // Comes first, so that the CJK kinds are known to the generic reader before any kind number is
  // handed to it.
  register_cjk_tokenizer_kinds();
  stream_reader sr = make_stream_reader(stream);
  uint32_t kind;
  if (!sr_read_u32(&sr, &kind)) kind = 0;
  switch (kind) {
    case GRAM_TOKENIZER_KIND:
    case 3402938:  // class matcher
    case CHARSET_TKIZE_KIND:
    case LANG_TOKENIZER_KIND:
    case AUT_TOKENIZER_KIND:
    case 58886189:   // universal tokenizer
    case 512343287:  // dictionary-and-template tokenizer
    case 544590807:  // CJK tokenizer adapter
      // The kind number is already consumed from the stream, so it is passed along with it.
      return read_kind_tokenizer_o(stream, kind);
    default:
      // Every other kind the generic reader knows (the cascaded tokenizer
      // and the speller kinds), so that this reader takes whatever
      // read_tokenizer_o takes: an index's word tokenizer is one of either.
      if (is_builtin_tokenizer_kind(kind)) return read_kind_tokenizer_o(stream, kind);
      break;
  }
  P_THROWF(0, "[%s,%d,%s] error 0.\nUnknown tokenizer type.\n",
           "mvcjk/chinese_tokenizer/chinese_tkzo_protocol", 196, "read_tokenizer_o");
  return nullptr;
}
