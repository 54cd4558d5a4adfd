// The entity rule object: release, accessors, the file form in its four
// versions, the working context and the options.
#include "mvliti/liti.h"

#include <memory>

#include "mvcjk/token_list.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/static_hash_string.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/li_run.h"
#include "mvliti/liti_io.h"
#include "mvliti/pli_c_predef.h"
#include "mvliti/pli_program.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtkzo/tokenizer_o.h"

tokenizer_o* read_any_tokenizer_o(FILE* stream);

namespace {

// write_liti puts one of these words before an optional member that is present, and MV_NONE in its
// place otherwise. read_liti compares against the same constants, so changing one would make it
// take that member as absent in existing files and misread the bytes that follow.
constexpr uint32_t kWordTokenizer = 8872393;
constexpr uint32_t kConcepts = 3254093;
constexpr uint32_t kTaggerCore = 98237483;
constexpr uint32_t kLi = LI_TYPE;
constexpr uint32_t kPresent = 1;

using liti_own = owner_ptr<liti, liti_free>;

}  // namespace

liti* liti_alloc() { return new liti(); }

// The members are released only when ref_release_owned allows it; otherwise the object stays whole
// for its other holders. The LIs, the programs and the final LI are released under the caller's
// owner, the other counted parts with owner 0.
void liti_free(liti* x, int32_t owner) {
  if (x == nullptr || !ref_release_owned(x->refcount, x->owner, owner)) return;
  free_li_classifier(x->classifier, 0);
  free_li_classifier(x->second_classifier, 0);
  if (x->alphabet != nullptr) release_alph_o(x->alphabet, 0);
  if (x->word_tokenizer != nullptr) free_tokenizer_o(x->word_tokenizer, 0);
  if (x->tagger_core != nullptr) free_hntagger(x->tagger_core, 0);
  if (x->concept_set != nullptr) free_concepts(x->concept_set, 0);
  for (li* rule : x->lis) free_li(rule, owner);
  for (pli_program* p : x->programs) free_pli_program(p, owner);
  if (x->program_names != nullptr) release_static_d_strings(x->program_names, 0);
  if (x->program_index != nullptr) free_static_hash_string(x->program_index, 0);
  if (x->output_filter != nullptr) free_hash_long(x->output_filter);
  free_li(x->final_li, owner);
  delete x;
}

// ---- accessors ----

alph_o* alphabet_liti(const liti* x) { return x->alphabet; }

// The object's own tokenizer wins over the classifier's, and null comes back when neither exists.
tokenizer_o* word_tokenizer_liti(const liti* x) {
  if (x->word_tokenizer != nullptr) return x->word_tokenizer;
  return x->classifier != nullptr ? x->classifier->word_tokenizer : nullptr;
}

tokenizer* sentence_tokenizer_liti(const liti* x) {
  return x->classifier != nullptr ? x->classifier->sentence_tokenizer : nullptr;
}

htagger* tagger_liti(const liti* x) {
  return x->classifier != nullptr ? x->classifier->tagger : nullptr;
}

// Unlike tagger_liti, which reads x directly, this one accepts a null rule object.
htagger* li_classifier_tagger_liti(const liti* x) {
  return x != nullptr ? tagger_liti(x) : nullptr;
}

tokenizer_set* tokenizer_set_liti(const liti* x) {
  return x->classifier != nullptr ? x->classifier->token_set : nullptr;
}

int is_suffix_class_liti(const liti* x, uint32_t label) {
  return is_suffix_class_li_classifier(x->classifier, label);
}

// Maps a token class to its label through two parallel vectors; the first match wins. With classes
// {4, 7} and labels {20, 31}, class 7 gives 31 and class 5 gives MV_NONE. The loop checks the
// vector size as well as class_table_size because the two are stored apart.
uint32_t token_class_label_liti(const liti* x, uint32_t klass) {
  for (uint32_t i = 0; i < x->class_table_size && i < x->classes.size(); ++i)
    if (static_cast<uint32_t>(x->classes[i]) == klass)
      return i < x->class_labels.size() ? static_cast<uint32_t>(x->class_labels[i]) : MV_NONE;
  return MV_NONE;
}

// ---- writing ----

namespace {

// Copies the vector into a temporary d_int to get that type's file form. The unique_ptr frees it
// on each return, and a failed allocation counts as a failed write.
int write_int_array(FILE* f, const std::vector<int32_t>& v) {
  std::unique_ptr<d_int, void (*)(d_int*)> d(new_d_int(static_cast<uint32_t>(v.size())),
                                             free_d_int);
  if (!d) return 0;
  for (uint32_t i = 0; i < v.size(); ++i) set_d_int(d.get(), i, v[i]);
  return write_d_int(f, d.get());
}

}  // namespace

int write_liti(FILE* f, const liti* x) {
  liti_writer w{f};
  const uint32_t date = get_compatibility_date();
  // A date of 20080101 gives version 3, while 20090311 itself, a later date or no date (0) gives
  // version 4.
  const uint32_t v = date != 0 && date < LITI_V4_DATE ? 3 : 4;
  w.word(LITI_TYPE);
  w.word(v);
  // Version 3 has no slot for the second classifier, so one that is set is left out of the file.
  if (v == 4) {
    if (x->second_classifier != nullptr) {
      w.word(kPresent);
      w.sub(write_li_classifier(f, x->second_classifier));
    } else {
      w.word(MV_NONE);
    }
  }
  // The classifier has no marker that could say it is absent, so the write stops here. The words
  // above have already gone to the stream by then, so what was written is not a complete object.
  if (x->classifier == nullptr) {
    P_THROWF(MV_ERROR, "A rule object without a classifier stage cannot be written\n");
    return 0;
  }
  w.sub(write_li_classifier(f, x->classifier));
  if (x->alphabet != nullptr) w.sub(write_alph_o(f, x->alphabet));
  if (x->word_tokenizer != nullptr) {
    w.word(kWordTokenizer);
    w.sub(write_tokenizer_o(x->word_tokenizer, f));
  } else {
    w.word(MV_NONE);
  }
  if (x->concept_set != nullptr) {
    w.word(kConcepts);
    w.sub(write_concepts(f, x->concept_set));
  } else {
    w.word(MV_NONE);
  }
  w.word(x->tokenization_mode);
  if (x->tagger_core != nullptr) {
    w.word(kTaggerCore);
    w.sub(write_hntagger(f, x->tagger_core));
  } else {
    w.word(MV_NONE);
  }
  w.word(static_cast<uint32_t>(x->lis.size()));
  // A null entry still takes its place, so that each LI keeps its index: a list of A, null, B is
  // written as the count 3, marker and A, MV_NONE, marker and B.
  for (const li* rule : x->lis) {
    if (rule == nullptr) {
      w.word(MV_NONE);
      continue;
    }
    w.word(kLi);
    w.sub(write_li(f, rule));
  }
  if (x->final_li != nullptr) {
    w.word(kLi);
    w.sub(write_li(f, x->final_li));
  } else {
    w.word(MV_NONE);
  }
  const uint32_t m = static_cast<uint32_t>(x->programs.size());
  w.word(m);
  // Once there are programs, the names and the index are required too; a missing one, or a null
  // program, makes the whole write report 0.
  if (m != 0) {
    w.sub(x->program_names != nullptr && write_static_d_strings(f, x->program_names));
    w.sub(x->program_index != nullptr && write_static_hash_string(f, x->program_index));
    for (const pli_program* p : x->programs) w.sub(p != nullptr && write_pli_program(f, p));
  }
  w.word(x->output_filter_flag);
  if (x->output_filter_flag != 0)
    w.sub(x->output_filter != nullptr && write_hash_long(f, x->output_filter));
  w.word(x->class_table_size);
  if (x->class_table_size != 0) {
    w.sub(write_int_array(f, x->class_labels));
    w.sub(write_int_array(f, x->classes));
  }
  // The word writer does not check its own writes; done finds those failures through ferror and
  // adds the failures noted by sub.
  return w.done();
}

// The type ends up in the file twice: here in the two leading words, which open_liti_file checks,
// and again as the first word of write_liti, which is where read_liti begins.
int write_liti_file(FILE* f, const liti* x) {
  set_binary_mode(f);
  write_two_u32(f, 1, LITI_TYPE);
  return write_liti(f, x);
}

// The commit is reached only after the full write has succeeded.
int save_liti(const char* path, const liti* x) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  if (!write_liti_file(save.stream(), x)) return 0;
  return save.commit();
}

// ---- reading ----

namespace {

liti* refuse() {
  raise_incorrect_file_type(LITI_TYPE);
  return nullptr;
}

// Gives exactly n values; those beyond the capacity of d stay 0.
std::vector<int32_t> int_array(d_int* d, uint32_t n) {
  std::vector<int32_t> v(n, 0);
  for (uint32_t i = 0; i < n && i < d->capacity; ++i) v[i] = d->data[i];
  return v;
}

// The counts the accessors rely on (the LI automata and programs checked
// themselves when they were read).
bool consistent(const liti* x) {
  // Refuses a table whose stored size promises more entries than its vectors hold, and below a
  // program count that differs from the number of names.
  if (x->class_table_size != 0 &&
      (x->class_labels.size() < x->class_table_size || x->classes.size() < x->class_table_size))
    return false;
  if (x->program_count != 0 &&
      (x->program_names == nullptr || x->program_names->count != x->program_count))
    return false;
  return true;
}

}  // namespace

// Members are read strictly in file order, with one shared flag: after the first failure each
// later step does nothing, and the check at the end refuses the file once. Until release, liti_own
// holds the partly filled object and frees it on any early return.
liti* read_liti(FILE* f) {
  liti_reader r(f);
  uint32_t v = 0;
  if (!r.header(LITI_TYPE, 1, 4, &v)) return nullptr;
  liti_own x(liti_alloc());
  bool ok = true;
  // Gives MV_NONE after a failure. A count read this way must therefore be used only while ok
  // still holds.
  auto word = [&]() {
    uint32_t w = 0;
    if (ok && !r.word(&w)) ok = false;
    return ok ? w : MV_NONE;
  };
  // A marker, then the member when the marker is the expected one.
  auto member = [&](uint32_t marker, auto** out, auto read) {
    const uint32_t m = word();
    // Another word than the marker means that the member is absent and is no error. A matching
    // marker followed by an unreadable member is one, and fails the whole read.
    if (!ok || m != marker) return;
    *out = r.member(read);
    if (*out == nullptr) ok = false;
  };
  auto read_li_entry = [&]() -> li* {
    li* rule = nullptr;
    member(kLi, &rule, read_li);
    return rule;
  };
  auto read_programs = [&]() {
    const uint32_t m = x->program_count = word();
    if (!ok || m == 0) return;
    // Checked before the programs are read, so that a damaged count cannot drive the loop: a count
    // of 1000 needs at least 12000 bytes left in the stream.
    if (!r.fits(m, 12)) {
      ok = false;
      return;
    }
    if ((x->program_names = r.member(read_static_d_strings)) == nullptr ||
        (x->program_index = r.member(read_static_hash_string)) == nullptr) {
      ok = false;
      return;
    }
    for (uint32_t i = 0; ok && i < m; ++i) {
      pli_program* p = r.member(read_pli_program);
      if (p == nullptr) ok = false;
      x->programs.push_back(p);
    }
  };
  if (v == 4) {
    const uint32_t second = word();
    // Here any word but MV_NONE announces the second classifier, unlike the members read through a
    // marker, which need one exact value.
    if (ok && second != MV_NONE && (x->second_classifier = r.member(read_li_classifier)) == nullptr)
      ok = false;
  }
  if (v >= 3) {
    if (ok && (x->classifier = r.member(read_li_classifier)) == nullptr) ok = false;
  } else {
    // Versions 1 and 2: the light concept set behind its marker (any other
    // word: none), read past.
    light_concepts* old = nullptr;
    // The old set is read only to move the stream past it and is freed at once. The classifier
    // stays null for these versions, so the tagger and sentence tokenizer accessors give null.
    member(LIGHT_CONCEPTS_TYPE, &old, read_light_concepts);
    free_light_concepts(old, 0);
  }
  if (ok) {
    // The alphabet is required in all versions. Taking a reference here balances the release in
    // liti_free, which also runs when a later member fails.
    if ((x->alphabet = r.member(read_alph_o)) == nullptr)
      ok = false;
    else
      ref_take(x->alphabet->refcount);
  }
  member(kWordTokenizer, &x->word_tokenizer, read_any_tokenizer_o);
  if (v >= 3) {
    member(kConcepts, &x->concept_set, read_concepts);
    x->tokenization_mode = word();
  }
  member(kTaggerCore, &x->tagger_core, read_hntagger);
  // Version 1 stores a single LI entry without a count, and neither a final LI nor programs.
  if (v == 1) {
    x->lis.push_back(read_li_entry());
    x->li_count = 1;
  } else {
    const uint32_t n = x->li_count = word();
    // Each entry takes at least its marker word of 4 bytes, so a count of 10 needs 40 bytes left.
    if (ok && !r.fits(n, 4)) ok = false;
    for (uint32_t i = 0; ok && i < n; ++i) x->lis.push_back(read_li_entry());
    if (v >= 3) x->final_li = read_li_entry();
    read_programs();
  }
  if (v >= 3) {
    x->output_filter_flag = word();
    if (ok && x->output_filter_flag != 0 &&
        (x->output_filter = r.member(read_hash_long)) == nullptr)
      ok = false;
    const uint32_t c = x->class_table_size = word();
    if (ok && c != 0) {
      std::unique_ptr<d_int, void (*)(d_int*)> labels(r.member(read_d_int), free_d_int);
      // The second array is read only when the first one succeeded.
      std::unique_ptr<d_int, void (*)(d_int*)> classes(labels ? r.member(read_d_int) : nullptr,
                                                       free_d_int);
      // An array shorter than the table size is refused here; otherwise int_array would fill the
      // gap with zeros that look like real labels.
      if (!labels || !classes || labels->capacity < c || classes->capacity < c) {
        ok = false;
      } else {
        x->class_labels = int_array(labels.get(), c);
        x->classes = int_array(classes.get(), c);
      }
    }
  }
  if (!ok || !consistent(x.get())) return refuse();
  return x.release();
}

// open_liti_file has already read the two leading words, so read_liti starts at the repeated type
// word.
liti* load_liti(const char* path) {
  file_own f = open_liti_file(path, LITI_TYPE);
  return f ? read_liti(f.get()) : nullptr;
}

// ---- working context ----

liti_store* liti_store_new() {
  // concept_result and token_lists are left null here, so code that uses them must be ready to
  // create them.
  auto* s = new liti_store();
  s->pools = new_object_pool_set();
  s->tagging = new_htagger_context();
  s->items = new_ti();
  s->matches = new_classifier_match_table();
  s->classifier_scratch = new_pool_holder_liti();
  s->concept_work = new_tx_work_context();
  s->predictions = new_hash_long(100);
  s->prediction_list.reserve(100);
  s->sort_buffers[0].reserve(100);
  s->sort_buffers[1].reserve(100);
  s->coreference = new_hash_long(100);
  s->run = new_li_run();
  s->dynamic_run = new_li_run();
  return s;
}

// The items get the same owner because liti_store_free releases them under their own owner field,
// not under its argument.
int liti_store_set_owner(liti_store* s, int32_t owner) {
  s->owner = owner;
  set_owner_ti(s->items, owner);
  return 1;
}

// Resets only the items and the coreference table; match_liti resets the two match contexts
// itself.
int liti_store_reset(liti_store* s) {
  reset_ti(s->items);
  clear_hash_long(s->coreference);
  return 1;
}

void liti_store_free(liti_store* s, const liti* rules, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  // The rules are handed on to free_ti, so the rule object must still be alive when its working
  // context is freed.
  free_ti(s->items, rules, s->items->owner);
  free_object_pool_set(s->pools, 0);
  free_pool_holder_liti(s->classifier_scratch, 0);
  free_htagger_context(s->tagging, 0);
  free_classifier_match_table(s->matches);
  if (s->concept_work != nullptr) free_tx_work_context(s->concept_work, 0);
  if (s->concept_result != nullptr) free_concepts_result(s->concept_result, 0);
  free_hash_long(s->predictions);
  free_hash_long(s->coreference);
  free_li_run(s->run, 0);
  free_li_run(s->dynamic_run, 0);
  free_token_list_context(s->token_lists, 0);
  delete s;
}

int liti_store_touch() { return 1; }

// ---- options ----

liti_options* liti_options_new() { return new liti_options(); }

void liti_options_free(liti_options* o, int32_t owner) {
  if (o == nullptr) return;
  if (o->concept_context != nullptr) free_concepts_context(o->concept_context, owner);
  if (o->lemma_concepts != nullptr) free_hash_long(o->lemma_concepts);
  delete o;
}

void liti_options_set_a(liti_options* o, uint32_t mode) { o->result_mode = mode; }
void liti_options_set_b(liti_options* o, uint32_t flag) { o->equal_span = flag; }
// liti_apply sorts only when this is exactly 1; another nonzero value leaves the results in the
// order found.
void liti_options_set_sort(liti_options* o, uint32_t flag) { o->sort = flag; }
uint32_t liti_options_get_sort(const liti_options* o) { return o->sort; }
void liti_options_set_unique_facts(liti_options* o, uint32_t flag) { o->unique_facts = flag; }
void liti_options_set_context_words(liti_options* o, uint32_t n) { o->context_words = n; }
void liti_options_set_context_chars(liti_options* o, uint32_t n) { o->context_chars = n; }
// A size of 0 turns chunking off, and liti_apply then matches the whole text in one piece.
void liti_options_set_chunk_size(liti_options* o, uint32_t n) { o->chunk_size = n; }
uint32_t liti_options_get_chunk_size(const liti_options* o) { return o->chunk_size; }
void liti_options_set_arabic(liti_options* o, uint32_t flag) { o->arabic = flag; }
uint32_t liti_options_get_arabic(const liti_options* o) { return o->arabic; }

int liti_options_add_lemma_concept(const liti* x, liti_options* o, const char* name) {
  if (name == nullptr || x == nullptr ||
      (tagger_liti(x) == nullptr && tokenizer_set_liti(x) == nullptr))
    return 0;
  alph_o* a = x->alphabet;
  if (a == nullptr || a->find_or_add == nullptr) return 0;
  if (o->lemma_concepts == nullptr) o->lemma_concepts = new_hash_long(10);
  // The key is the alphabet's id for the name, and the table is made on the first call. Entering
  // the same name again just sets the same key to 1 once more.
  set_hash_long(o->lemma_concepts, a->find_or_add(a, name), 1);
  return 1;
}
