// The light-concepts builder: entries, the word callbacks of its compile
// step, the compile step itself and the build from a configuration text.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/callback_sort.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/pair_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/parse_repository.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtcat/light_concepts/light_concepts_builder.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Turns lines that pair a concept name with a phrase or a regular expression into a light_concepts
// set: a pattern matcher for the phrases and one automaton for the expressions. Entries are
// gathered first, in arrays indexed by running counters, and compiled afterwards. Both halves
// answer with set numbers drawn from one shared table, so the phrases and the expressions must
// both be compiled before that table is copied into the result. The sort and next-word callbacks
// receive the builder as a void pointer and work on permutations of word numbers, leaving the
// texts where they are.
light_concepts_builder* as_builder(void* p) { return static_cast<light_concepts_builder*>(p); }

// The word numbered w (the empty text for a number beyond the list).
const char* word(const light_concepts_builder* b, int32_t w) {
  return get_d_strings(nullptr, b->words, static_cast<uint32_t>(w));
}

// strcmp promises no more than the sign of its result, so any magnitude is reduced to -1, 0 or 1
// here.
int sign(int v) { return (v > 0) - (v < 0); }

// The flag byte of position i of a one-byte-per-position string (0 beyond).
char flag_at(const d_string* flags, uint32_t i) {
  return flags != nullptr && i < flags->capacity ? flags->buf[i] : 0;
}

// Moves word numbers, not texts: concept_of_word and set_of_word are indexed by word number and so
// stay valid through a sort.
void swap_entries(d_int* order, uint32_t i, uint32_t j) {
  int32_t a = get_d_int(order, i);
  set_d_int(order, i, get_d_int(order, j));
  set_d_int(order, j, a);
}

// Skips positions whose flag is not 1; the found position or word_count.
uint32_t next_flagged(const light_concepts_builder* b, const d_string* flags, uint32_t position) {
  while (position < b->word_count && flag_at(flags, position) != 1) position++;
  return position;
}

}  // namespace

int compare_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  const char* a = word(b, get_d_int(b->forward_order, i));
  const char* c = word(b, get_d_int(b->forward_order, j));
  // strcmp compares as unsigned bytes, and a prefix sorts first.
  return sign(std::strcmp(a, c));
}

void swap_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  swap_entries(as_builder(builder)->forward_order, i, j);
}

// Gives the order strcmp would give on the reversed texts without building them. For "/a/b/" and
// "/b/" the last three bytes agree, two bytes of the first remain, and the result is 1: the
// shorter one sorts first, as "/b/" does before "/b/a/".
int compare_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  int32_t wa = get_d_int(b->reverse_order, i);
  int32_t wb = get_d_int(b->reverse_order, j);
  const unsigned char* a = reinterpret_cast<const unsigned char*>(word(b, wa));
  const unsigned char* c = reinterpret_cast<const unsigned char*>(word(b, wb));
  size_t la = std::strlen(reinterpret_cast<const char*>(a));
  size_t lc = std::strlen(reinterpret_cast<const char*>(c));
  while (la > 0 && lc > 0) {
    unsigned char x = a[--la], y = c[--lc];
    if (x != y) return x < y ? -1 : 1;
  }
  if (la > 0) return 1;  // c is a suffix of a
  if (lc > 0) return -1;
  // Equal phrases are ordered by concept so that compile_dictionary can collect each group's
  // concepts already ascending, with repeats side by side.
  uint32_t ca = static_cast<uint32_t>(get_d_int(b->concept_of_word, static_cast<uint32_t>(wa)));
  uint32_t cb = static_cast<uint32_t>(get_d_int(b->concept_of_word, static_cast<uint32_t>(wb)));
  return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

void swap_reversed_words_light_concepts_builder(uint32_t i, uint32_t j, void* builder) {
  swap_entries(as_builder(builder)->reverse_order, i, j);
}

const char* next_word_light_concepts_builder(uint32_t* position, uint32_t* value, void* builder) {
  const light_concepts_builder* b = as_builder(builder);
  uint32_t found = next_flagged(b, b->forward_first, *position);
  *position = found;
  // At the end *position stays at word_count or beyond, so a further call returns null again.
  if (found >= b->word_count) return nullptr;
  *value = 5;
  *position = found + 1;
  return word(b, get_d_int(b->forward_order, found));
}

const char* next_reversed_word_light_concepts_builder(uint32_t* position, uint32_t* value,
                                                      void* builder) {
  light_concepts_builder* b = as_builder(builder);
  // The index found must mean the same word as when compile_dictionary set the flag, so
  // reverse_order may not change between the flagging and this walk. set_of_word is filled for the
  // word at a flagged position, not for the other members of its group.
  uint32_t found = next_flagged(b, b->reverse_first, *position);
  *position = found;
  if (found >= b->word_count) return nullptr;
  int32_t w = get_d_int(b->reverse_order, found);
  *value = static_cast<uint32_t>(get_d_int(b->set_of_word, static_cast<uint32_t>(w)));
  const char* text = word(b, w);
  if (!reverse_copy_cstr_d_string(b->reversed_text, text)) return nullptr;
  size_t n = std::strlen(text);
  // The buffer needs n + 1 bytes, the last for the terminator written next; a capacity equal to n
  // is one too small.
  if (b->reversed_text->capacity <= n) return nullptr;
  b->reversed_text->buf[n] = 0;
  b->reversed_text->length = n;
  *position = found + 1;
  return b->reversed_text->buf;
}

void set_tokenizer_light_concepts_builder(light_concepts_builder* builder, tokenizer_o* tokenizer) {
  builder->tokenizer = tokenizer;
  // This reference belongs to the builder and is given back in free_light_concepts_builder; the
  // caller keeps its own.
  if (tokenizer != nullptr) ++*reinterpret_cast<int32_t*>(tokenizer);
}

// ---- entries, compile and build ----

namespace {

constexpr uint32_t kConceptCapacity = 64;
constexpr uint32_t kPairCapacity = 10000;

using builder_own = owner_ptr<light_concepts_builder, free_light_concepts_builder>;
using scratch_own = owner_ptr<light_concepts_scratch, free_light_concepts_scratch>;
using set_own = owner_ptr<light_concepts, free_light_concepts>;

struct fso_free {
  void operator()(FSOBJECT* f) const noexcept { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_free>;

// The concept number of name for an entry of `kind`: a new name becomes the
// next number; MV_NONE (after the report) when it is known with the other
// kind.
uint32_t concept_for_entry(light_concepts_builder* b, const char* name, const char* value,
                           int32_t kind) {
  const uint32_t known = find_hash_string(name, b->concept_numbers);
  if (known != MV_NONE) {
    // A concept is fed by phrases or by expressions, not both. If "sport" first came with kind 1
    // as number 0, another phrase for it gets 0 again, while an expression for it is refused.
    if (get_d_int(b->concept_kinds, known) != kind) {
      P_THROWF(MV_ERROR, "Incompatible concept type for %s (with value=%s).", name, value);
      return MV_NONE;
    }
    return known;
  }
  // The count before the increment is the new number and also the index of the name and the kind,
  // so the three tables stay in step.
  const uint32_t n = b->concept_count;
  if (add_hash_string(b->concept_numbers, name, n) < 0 || !add_d_strings(b->concept_names, name) ||
      set_d_int(b->concept_kinds, n, kind) == nullptr)
    return MV_NONE;
  // The count moves on after all three tables have taken the entry.
  b->concept_count = n + 1;
  return n;
}

// The set number of a member list (ascending, ended by MV_END): an old
// list keeps its number, a new one gets the next. MV_NONE when a table
// could not grow.
uint32_t intern_set(light_concepts_builder* b, const std::vector<uint32_t>& list) {
  const uint32_t id = find_hash_lset(b->set_table, list.data());
  // A number below set_count is a list stored earlier, whose row and size are already in place.
  // The table numbers lists in order of arrival, so a new one comes back equal to set_count.
  if (id == MV_NONE || id < b->set_count) return id;
  const auto size = static_cast<uint32_t>(list.size() - 1);
  // The loop runs through index size inclusive to store the end mark too, while set_sizes leaves
  // it out: {2, 5, MV_END} makes a row of three values with size 2.
  for (uint32_t i = 0; i <= size; ++i)
    if (set_d_int2(b->set_members, id, i, static_cast<int32_t>(list[i])) == nullptr) return MV_NONE;
  if (set_d_int(b->set_sizes, id, static_cast<int32_t>(size)) == nullptr) return MV_NONE;
  b->set_count = id + 1;
  return id;
}

// The members of set s (without the end mark).
std::vector<uint32_t> members_of(const light_concepts_builder* b, uint32_t s) {
  std::vector<uint32_t> out;
  const auto size = static_cast<uint32_t>(get_d_int(b->set_sizes, s));
  for (uint32_t i = 0; i < size; ++i)
    out.push_back(static_cast<uint32_t>(get_d_int2(b->set_members, s, i)));
  return out;
}

// Steps 1a-1d: both orders, the groups of equal phrases and their sets, and
// the dictionary matcher. Null when it cannot be built.
fpat* compile_dictionary(light_concepts_builder* b) {
  const uint32_t n = b->word_count;
  // Both orders start as the identity, because the sorts exchange entries and need each word
  // number present exactly once.
  for (uint32_t i = 0; i < n; ++i) {
    if (set_d_int(b->forward_order, i, static_cast<int32_t>(i)) == nullptr ||
        set_d_int(b->reverse_order, i, static_cast<int32_t>(i)) == nullptr)
      return nullptr;
  }
  quick_sort_cb(n, compare_words_light_concepts_builder, swap_words_light_concepts_builder, b);
  quick_sort_cb(n, compare_reversed_words_light_concepts_builder,
                swap_reversed_words_light_concepts_builder, b);
  for (uint32_t p = 0; p < n; ++p) {
    // After the sort equal words are neighbours, so a comparison with the previous position finds
    // each first occurrence; position 0 has no predecessor and always counts as one.
    const bool differs = p == 0 || compare_words_light_concepts_builder(p - 1, p, b) != 0;
    if (set_char_d_string(b->forward_first, p, differs ? 1 : 0) == nullptr ||
        set_char_d_string(b->reverse_first, p, 0) == nullptr)
      return nullptr;
  }
  // Groups of equal phrases in the second order: concept numbers ascending
  // (the sort put equal phrases in concept order), repeats dropped.
  uint32_t p = 0;
  // Each turn handles one group, from p up to q. Three equal phrases with concepts 1, 3, 3 give
  // the list {1, 3, MV_END}; the set number is stored under the group's first word and its
  // position alone is flagged.
  while (p < n) {
    const int32_t head = get_d_int(b->reverse_order, p);
    const char* phrase = word(b, head);
    std::vector<uint32_t> list;
    uint32_t q = p;
    for (; q < n && std::strcmp(word(b, get_d_int(b->reverse_order, q)), phrase) == 0; ++q) {
      const auto c = static_cast<uint32_t>(
          get_d_int(b->concept_of_word, static_cast<uint32_t>(get_d_int(b->reverse_order, q))));
      // Looking at the last element is enough to drop repeats, since the concepts arrive in
      // ascending order.
      if (list.empty() || list.back() != c) list.push_back(c);
    }
    list.push_back(MV_END);
    const uint32_t set = intern_set(b, list);
    if (set == MV_NONE) return nullptr;
    if (set_d_int(b->set_of_word, static_cast<uint32_t>(head), static_cast<int32_t>(set)) ==
            nullptr ||
        set_char_d_string(b->reverse_first, p, 1) == nullptr)
      return nullptr;
    p = q;
  }
  // The callbacks read the sorted orders, the flags and set_of_word, so all of these must be
  // complete before this call.
  fpat* matcher = new_fpat_from_key_sources(next_word_light_concepts_builder,
                                            next_reversed_word_light_concepts_builder, b, 0);
  if (matcher == nullptr) return nullptr;
  compact_types_fpat(matcher, 0);
  return matcher;
}

// Sets the output of every final state of the automaton to set + 1.
void set_final_outputs(FSOBJECT* fso, uint32_t set) {
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s)
    if (fso->stateType(fso, s) != 0) fso->setStateType(fso, s, set + 1);
}

// A copied transition, so that the arcs of a state can be sorted and merged without going back to
// the automaton's iterator.
struct arc {
  uint32_t label;
  uint32_t target;
};

// The transitions of state s of fso on band 0, ascending by label.
void arcs_of(std::vector<arc>& out, FSOBJECT* fso, fso_trans_buf* buf, uint32_t s) {
  out.clear();
  for (fso_trans_buf* t = fso->firstTransX(fso, buf, s); t != nullptr; t = fso->nextTransX(fso, t))
    out.push_back({fso->labelX(fso, t, 0), fso->arrStateX(fso, t)});
  // union_product merges two such lists in step and would miss common labels if either were
  // unsorted.
  std::sort(out.begin(), out.end(), [](const arc& x, const arc& y) { return x.label < y.label; });
}

// The union product of A (accumulated) and B (new) into R, an empty
// automaton of B's kind. False when a table could not grow.
bool union_product(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, light_concepts_builder* b,
                   light_concepts_scratch* scratch) {
  if (scratch->pairs == nullptr) {
    scratch->pairs = new_pair_lset(kPairCapacity);
    if (scratch->pairs == nullptr) return false;
  } else {
    // The table is kept in the scratch between products; pairs left from the last one would be
    // taken for states of this one.
    clear_pair_lset(scratch->pairs);
  }
  pair_lset* pairs = scratch->pairs;
  // The pair of both start states goes in first, so it gets number 0 and becomes state 0 of R.
  if (find_or_add_pair_lset(pairs, 0, 0) == MV_NONE) return false;
  fso_trans_guard ta(A), tb(B);
  std::vector<arc> xa, xb;
  // The pair table is also the work list: the body appends newly met pairs, so count grows while
  // the loop runs, and the loop ends when no pair is left unvisited.
  for (uint32_t n = 0; n < pairs->count; ++n) {
    // R starts empty and gains one state per turn, which keeps state number and pair number equal.
    // An arc below may therefore name a target whose state is added in a later turn.
    R->addState(R);
    uint32_t a = 0, s = 0;
    get_pair_lset(&a, &s, n, pairs);
    const uint32_t fa = a != MV_END ? A->stateType(A, a) : 0;
    const uint32_t fb = s != MV_END ? B->stateType(B, s) : 0;
    // Input accepted by both sides reports the concepts of both. With set 2 = {1, 4} and set 5 =
    // {4}, the types are 3 and 6, the merged list is {1, 4}, intern_set finds set 2 again and the
    // type becomes 3.
    if (fa != 0 && fb != 0) {
      std::vector<uint32_t> list = members_of(b, fa - 1);
      for (uint32_t c : members_of(b, fb - 1)) list.push_back(c);
      // The list must be ascending and without repeats before it is interned, or the same concepts
      // could end up under two set numbers.
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      list.push_back(MV_END);
      const uint32_t set = intern_set(b, list);
      if (set == MV_NONE) return false;
      R->setStateType(R, n, set + 1);
    } else if (fa != 0 || fb != 0) {
      // One side accepts, and its type can be copied unchanged because A and B use the same
      // builder's set numbers.
      R->setStateType(R, n, fa != 0 ? fa : fb);
    }
    xa.clear();
    xb.clear();
    if (a != MV_END) arcs_of(xa, A, ta.get(), a);
    if (s != MV_END) arcs_of(xb, B, tb.get(), s);
    size_t i = 0, j = 0;
    // Labels 3, 7 in A and 7, 9 in B give three arcs: 3 with the B side ended, 7 with both
    // targets, 9 with the A side ended. The tests for an exhausted list come before its element is
    // read.
    while (i < xa.size() || j < xb.size()) {
      uint32_t label = 0, to_a = MV_END, to_b = MV_END;
      if (j == xb.size() || (i < xa.size() && xa[i].label < xb[j].label)) {
        label = xa[i].label;
        to_a = xa[i++].target;
      } else if (i == xa.size() || xb[j].label < xa[i].label) {
        label = xb[j].label;
        to_b = xb[j++].target;
      } else {
        label = xa[i].label;
        to_a = xa[i++].target;
        to_b = xb[j++].target;
      }
      const uint32_t to = find_or_add_pair_lset(pairs, to_a, to_b);
      if (to == MV_NONE) return false;
      R->addTrans(R, n, &label, to);
    }
  }
  return true;
}

// Step 2: the union of every expression, or null (an expression that does
// not compile is passed over after the compiler's report).
FSOBJECT* compile_expressions(light_concepts_builder* b, light_concepts_scratch* scratch) {
  // The destructor closes the parse repository on every way out, the early null returns included.
  // Being declared first, it runs after the automata held below are released.
  struct repository_use {
    repository_use() { init_parse_repository(); }
    ~repository_use() { fini_parse_repository(); }
  } use;
  fso_own accumulated;
  for (uint32_t e = 0; e < b->regex_count; ++e) {
    const char* expression = get_d_strings(nullptr, b->expressions, e);
    fso_own next(regex_to_fsobject(expression, nullptr, nullptr, nullptr));
    if (!next) continue;
    // A single-concept list goes through the same table as the dictionary's groups, so an
    // expression and a phrase of concepts with equal member lists share a set number.
    const std::vector<uint32_t> list{static_cast<uint32_t>(get_d_int(b->expression_concepts, e)),
                                     MV_END};
    const uint32_t set = intern_set(b, list);
    if (set == MV_NONE) return nullptr;
    set_final_outputs(next.get(), set);
    // The first expression that compiles is taken over as it is; a product is needed from the
    // second on.
    if (!accumulated) {
      accumulated = std::move(next);
      continue;
    }
    // The inputs stay untouched while the product is filled. The move below then replaces the old
    // union, which is released with it.
    fso_own product(new_fso_like(next.get(), 0));
    if (!product || !union_product(product.get(), accumulated.get(), next.get(), b, scratch))
      return nullptr;
    accumulated = std::move(product);
  }
  // Null here also covers the case that no expression compiled.
  return accumulated.release();
}

}  // namespace

light_concepts_builder* new_light_concepts_builder() {
  // Zeroed memory starts the counters at 0 and leaves the tokenizer null, which the release
  // function tests for.
  builder_own b(static_cast<light_concepts_builder*>(mem_calloc(sizeof(light_concepts_builder))));
  if (!b) return nullptr;
  b->concept_names = new_d_strings(kConceptCapacity);
  b->concept_numbers = new_hash_string(1000, 0);
  b->concept_kinds = new_d_int(kConceptCapacity);
  b->set_sizes = new_d_int(kConceptCapacity);
  b->set_members = new_d_int2(kConceptCapacity);
  b->set_table = new_hash_lset(1000, 10000);
  b->set_of_word = new_d_int(kConceptCapacity);
  b->words = new_d_strings(kConceptCapacity);
  b->concept_of_word = new_d_int(kConceptCapacity);
  b->forward_order = new_d_int(kConceptCapacity);
  b->forward_first = new_d_string(kConceptCapacity);
  b->reverse_order = new_d_int(kConceptCapacity);
  b->reverse_first = new_d_string(kConceptCapacity);
  b->expressions = new_d_strings(kConceptCapacity);
  b->expression_concepts = new_d_int(kConceptCapacity);
  b->reversed_text = new_d_string(256);
  // One test after all allocations is enough, as none of them uses another's result.
  if (!b->concept_names || !b->concept_numbers || !b->concept_kinds || !b->set_sizes ||
      !b->set_members || !b->set_table || !b->set_of_word || !b->words || !b->concept_of_word ||
      !b->forward_order || !b->forward_first || !b->reverse_order || !b->reverse_first ||
      !b->expressions || !b->expression_concepts || !b->reversed_text)
    return nullptr;
  return b.release();
}

void free_light_concepts_builder(light_concepts_builder* b, int32_t owner) {
  if (b == nullptr || !ref_release_owned(b->refcount, b->owner, owner)) return;
  // Gives back the reference counted in set_tokenizer_light_concepts_builder; a compiled set holds
  // one of its own.
  if (b->tokenizer != nullptr) free_tokenizer_o(b->tokenizer, 0);
  free_d_strings(b->concept_names, 0);
  free_hash_string(b->concept_numbers);
  free_d_int(b->concept_kinds);
  free_d_int(b->set_sizes);
  free_d_int2(b->set_members);
  free_hash_lset(b->set_table);
  free_d_int(b->set_of_word);
  free_d_strings(b->words, 0);
  free_d_int(b->concept_of_word);
  free_d_int(b->forward_order);
  free_d_string(b->forward_first);
  free_d_int(b->reverse_order);
  free_d_string(b->reverse_first);
  free_d_strings(b->expressions, 0);
  free_d_int(b->expression_concepts);
  free_d_string(b->reversed_text);
  mem_free(b);
}

int add_classifier_entry_light_concepts_builder(light_concepts_builder* b, const char* name,
                                                const char* phrase) {
  // The name gets its concept number before the phrase is looked at, so numbers follow the order
  // in which names first appear.
  const uint32_t c = concept_for_entry(b, name, phrase, 1);
  if (c == MV_NONE || b->tokenizer == nullptr) return 0;
  // A phrase split into the tokens New and York is stored as "/New/York/". The slash on both sides
  // makes token borders part of the text, so "/York/" does not occur inside "/Yorkshire/". A
  // phrase without tokens stays "/".
  std::string framed = "/";
  sentence* s = new_sentence();
  if (s == nullptr) return 0;
  tokenize_sentence(s, phrase, b->tokenizer);
  const uint32_t n = token_count_sentence(s);
  for (uint32_t i = 0; i < n; ++i) {
    framed += token_text_sentence(s, i);
    framed += '/';
  }
  // The token texts have been copied into framed, so the sentence can go before the steps that may
  // fail.
  free_sentence(s, b->tokenizer, 0);
  if (!add_d_strings(b->words, framed.c_str()) ||
      set_d_int(b->concept_of_word, b->word_count, static_cast<int32_t>(c)) == nullptr)
    return 0;
  // Raised last: compile_dictionary covers the words below word_count, and text and concept must
  // both be stored at that index.
  b->word_count++;
  return 1;
}

int add_regex_entry_light_concepts_builder(light_concepts_builder* b, const char* name,
                                           const char* expression) {
  const uint32_t c = concept_for_entry(b, name, expression, 2);
  if (c == MV_NONE) return 0;
  // The expression is kept as text and first parsed in compile_expressions, so a result of 1 says
  // that it was stored, not that it is well formed.
  if (!add_d_strings(b->expressions, expression) ||
      set_d_int(b->expression_concepts, b->regex_count, static_cast<int32_t>(c)) == nullptr)
    return 0;
  b->regex_count++;
  return 1;
}

light_concepts* compile_light_concepts_builder(light_concepts_builder* b,
                                               light_concepts_scratch* scratch) {
  fpat* dictionary = nullptr;
  if (b->word_count > 0) {
    dictionary = compile_dictionary(b);
    if (dictionary == nullptr) return nullptr;
  }
  set_own set(new_light_concepts());
  if (!set) {
    // The matcher has no owner yet at this point and must be released by hand; once stored in the
    // set it goes with the set.
    free_fpat(dictionary, 0);
    return nullptr;
  }
  if (dictionary != nullptr) {
    set->dictionary = dictionary;
    ref_take(dictionary->refcount);
  }
  if (b->regex_count > 0) set->regex = compile_expressions(b, scratch);
  // A set needs at least one of the two matchers. With one present, the other may stay null.
  if (set->dictionary == nullptr && set->regex == nullptr) return nullptr;
  // The set takes its own reference, because the builder gives its one back when it is freed.
  set->tokenizer = b->tokenizer;
  if (set->tokenizer != nullptr) incref_tokenizer_o(set->tokenizer);
  set->concept_count = b->concept_count;
  set->names = build_static_d_strings(b->concept_count, b->concept_names);
  // Read after both compile steps, since the dictionary groups, the expressions and the products
  // can each add sets.
  set->set_count = b->set_count;
  // Widening to 64 bits before multiplying keeps the size from wrapping. The extra four bytes make
  // 3 sets ask for 16 bytes and keep the request above zero.
  set->set_sizes = static_cast<uint32_t*>(mem_alloc(uint64_t{b->set_count} * 4 + 4));
  set->set_members = build_static_d_int2(b->set_members, b->set_count);
  if (set->names == nullptr || set->set_sizes == nullptr || set->set_members == nullptr)
    return nullptr;
  for (uint32_t s = 0; s < b->set_count; ++s)
    set->set_sizes[s] = static_cast<uint32_t>(get_d_int(b->set_sizes, s));
  return set.release();
}

// The pair table stays null until union_product first needs it, so a build with fewer than two
// usable expressions never allocates it.
light_concepts_scratch* new_light_concepts_scratch() {
  scratch_own s(static_cast<light_concepts_scratch*>(mem_calloc(sizeof(light_concepts_scratch))));
  if (!s) return nullptr;
  s->pools = new_object_pool_set();
  return s->pools != nullptr ? s.release() : nullptr;
}

void free_light_concepts_scratch(light_concepts_scratch* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  free_object_pool_set(s->pools, owner);
  free_pair_lset(s->pairs);
  mem_free(s);
}

light_concepts* build_from_conf_light_concepts(const char* path, tokenizer_o* tokenizer) {
  file_own f(fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  builder_own b(new_light_concepts_builder());
  scratch_own scratch(new_light_concepts_scratch());
  if (!b || !scratch) return nullptr;
  set_tokenizer_light_concepts_builder(b.get(), tokenizer);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line) return nullptr;
  // The kinds 1 and 2 are the same values that the add functions store in concept_kinds.
  static constexpr struct {
    const char* keyword;
    int kind;
  } kKeywords[] = {{"CLASSIFIER:", 1}, {"REGEX:", 2}};
  while (fgets_d_string(line.get(), f.get())) {
    const std::string text(get_d_string(line.get()), length_d_string(line.get()));
    for (const auto& k : kKeywords) {
      const size_t kl = std::strlen(k.keyword);
      if (text.compare(0, kl, k.keyword) != 0) continue;
      // The name ends at the first colon after the keyword, and later colons belong to the value.
      // "CLASSIFIER:sport:foot ball" has kl 11 and colon 16, giving "sport" and "foot ball";
      // "REGEX:time:[0-9]+:[0-9]+" keeps its last colon in the expression.
      const size_t colon = text.find(':', kl);
      // A line without a second colon, or with nothing after it, adds no entry, and reading goes
      // on with the next line.
      if (colon == std::string::npos || colon + 1 == text.size()) break;
      const std::string name = text.substr(kl, colon - kl);
      const std::string value = text.substr(colon + 1);
      if (k.kind == 1)
        add_classifier_entry_light_concepts_builder(b.get(), name.c_str(), value.c_str());
      else
        add_regex_entry_light_concepts_builder(b.get(), name.c_str(), value.c_str());
      break;
    }
  }
  // All entries are in the builder by now, so the file need not stay open during the compile.
  f.reset();
  return compile_light_concepts_builder(b.get(), scratch.get());
}
