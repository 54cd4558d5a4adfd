// The word dictionary: stream form, word, token and sentence analyses.
#include "mvmrph/wdic.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_lt44.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_erase_arcs.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_recursive.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mrph_dic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

constexpr uint32_t kTokenizerMarker = TOKENIZER_O_FILE_TYPE;  // 8872393
constexpr uint32_t kOldWordFsoTag = 24;                       // AT_L13

// free_wdic and free_at_lt44_builder take a second, owner argument, which a one-argument deleter
// cannot supply; these two wrappers fix it at 0.
void release_wdic(wdic* d) { free_wdic(d, 0); }
using wdic_own = std::unique_ptr<wdic, free_fn<release_wdic>>;
void release_builder(AT_LT44* b) { free_at_lt44_builder(b, 0); }
using builder_own = std::unique_ptr<AT_LT44, free_fn<release_builder>>;
using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

// 1 present, 0 absent, -1 refused (raised).
int read_marker(FILE* f, uint32_t expected) {
  stream_reader r = make_stream_reader(f);
  uint32_t w = 0;
  // The marker is consumed whatever its value. A short read and an unexpected word both fall
  // through to the error below.
  if (sr_read_u32(&r, &w)) {
    if (w == expected) return 1;
    if (w == BIN_ABSENT) return 0;
  }
  P_THROWF(MV_ERROR, "Invalid word dictionary.\n");
  return -1;
}

// ---- built-in analyses ----

enum class builtin { number, slash, separator };

// A builder cleared (or made) for a built-in analysis, with the code
// dictionary's alphabet when it has none.
AT_LT44* builtin_builder(AT_LT44* b, wdic* d) {
  // A builder made here belongs to the caller from then on, while a builder passed in is emptied,
  // so an earlier analysis does not survive the call.
  if (b == nullptr) {
    b = new_at_lt44_builder(100, 1000);
    if (b == nullptr) return nullptr;
  } else {
    at_lt44_builder_clear(b);
  }
  // An alphabet already on the builder is kept. Otherwise the builder shares the code dictionary's
  // and counts its reference, because freeing the builder gives one up.
  if (b->alph == nullptr && d->mrph_dic->alphabet != nullptr) {
    b->alph = d->mrph_dic->alphabet;
    ++b->alph->refcount;
  }
  return b;
}

// The class arcs of a number-like word.
void number_classes(const char* w, const char* out[2]) {
  // Fills one or two class names, with out[1] null when there is one. "1984" gives num and year,
  // "3500" and "12,000" give num, "21st" gives ord, "90s", "90's" and "'90s" give decade, and
  // "3.5" gives inc.
  const size_t n = std::strlen(w);
  bool all_digits = n > 0, digits_or_commas = n > 0;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = w[i] >= '0' && w[i] <= '9';
    all_digits = all_digits && digit;
    digits_or_commas = digits_or_commas && (digit || w[i] == ',');
  }
  // From here on all_digits means "could also be a year": at most four digits and at most 3000.
  // The length is tested first, so strtoul is not run on long digit strings.
  if (all_digits && (n > 4 || std::strtoul(w, nullptr, 10) > 3000)) all_digits = false;
  out[0] = out[1] = nullptr;
  // The suffix is the last two characters, or the whole word when it is shorter. The n > 2 test
  // then demands at least one character before the suffix.
  const char* end = w + n - (n >= 2 ? 2 : n);
  if (n > 2 && (!std::strcmp(end, "st") || !std::strcmp(end, "nd") || !std::strcmp(end, "rd") ||
                !std::strcmp(end, "th")))
    out[0] = "ord";
  if ((n == 4 && ((w[1] == '0' && w[2] == '\'' && w[3] == 's') ||
                  (w[0] == '\'' && w[2] == '0' && w[3] == 's'))) ||
      (n == 3 && w[1] == '0' && w[2] == 's'))
    out[0] = "decade";
  // An ordinal or decade is settled by its shape and skips the digit tests, which would otherwise
  // overwrite out[0] with inc.
  if (out[0] != nullptr) return;
  if (all_digits) {
    out[0] = "num";
    out[1] = "year";
  } else {
    out[0] = digits_or_commas ? "num" : "inc";
  }
}

// Builds a straight chain of states: the kind, then for numbers the classes, then the word itself.
// "1984" becomes 0 -digit-> 1, 1 -num-> 2 and 1 -year-> 2, 2 -1984-> 3, with state 3 final; "/"
// has no class step and ends at state 2.
AT_LT44* builtin_analysis(AT_LT44* builder, d_int* weights, builtin kind, const char* word,
                          wdic* d) {
  AT_LT44* b = builtin_builder(builder, d);
  // Without an alphabet no label can be made, so the builder goes back with no analysis in it.
  if (b == nullptr || b->alph == nullptr) return b;
  alph_o* a = b->alph;
  const char* first = kind == builtin::number ? "digit" : kind == builtin::slash ? "slash" : "sep";
  const char* classes[2] = {nullptr, nullptr};
  if (kind == builtin::number) number_classes(word, classes);
  const uint32_t states = kind == builtin::number ? 4 : 3;
  bool ok = at_lt44_builder_reserve(b, 5) != 0;
  uint32_t pairs = 0;
  // next_state_at_lt44_builder answers the number of states opened so far, which is also the
  // number of the state to be opened next. Comparing it with the expected value confirms the
  // numbering that the arc targets rely on.
  ok = ok && next_state_at_lt44_builder(b) == 1 &&
       at_lt44_builder_add_trans(b, find_or_add_alph_o(a, first), 1);
  ++pairs;
  if (ok && kind == builtin::number) {
    ok = next_state_at_lt44_builder(b) == 2;
    // The classes are parallel arcs between the same two states, so a word with two classes has
    // two readings and one path for each.
    for (const char* c : classes)
      if (ok && c != nullptr) {
        ok = at_lt44_builder_add_trans(b, find_or_add_alph_o(a, c), 2) != nullptr;
        ++pairs;
      }
  }
  ok = ok && next_state_at_lt44_builder(b) == states - 1 &&
       at_lt44_builder_add_trans(b, find_or_add_alph_o(a, word), states - 1);
  ++pairs;
  ok = ok && next_state_at_lt44_builder(b) == states;
  if (!ok) {
    // Only a builder made in this call is freed; the caller keeps its own even when the analysis
    // fails.
    if (builder == nullptr) free_at_lt44_builder(b, 0);
    return nullptr;
  }
  b->types[states - 1] = AT_LT44_FINAL_TYPE;
  if (weights != nullptr) {
    // The weights run parallel to the arcs, one for each pair and all zero here. "1984" has four:
    // digit, num, year and the word.
    resize_d_int(weights, pairs);
    for (uint32_t i = 0; i < pairs; ++i) set_d_int(weights, i, 0);
  }
  return b;
}

// An apostrophe before a digit counts too, so that "'90s" reaches the number analysis.
bool number_like(const char* w) {
  return std::isdigit(static_cast<unsigned char>(w[0])) ||
         (w[0] == '\'' && std::isdigit(static_cast<unsigned char>(w[1])));
}

AT_LT44* apply_code(AT_LT44* b, d_int* weights, uint32_t code, const char* word, wdic* d,
                    d_string* work) {
  return weights != nullptr
             ? mcode_at_lt44_and_weights_mrph_dic(b, weights, code, word, d->mrph_dic, work)
             : mcode_at_lt44_mrph_dic(b, code, word, d->mrph_dic, work);
}

// The word as written is tried first, so a dictionary entry wins over the built-in number and
// slash analyses. These come into play only for words the dictionary does not know.
AT_LT44* analyse_word(AT_LT44* b, d_int* weights, const char* word, wdic* d, d_string* work) {
  const uint32_t code = code_of_word_wdic(d, word);
  if (code != MV_NONE) return apply_code(b, weights, code, word, d, work);
  if (std::isupper(static_cast<unsigned char>(word[0]))) {
    // The lower-cased form is a copy: the caller's text stays as it was.
    std::string lowered(word);
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    // For "The" missing from the dictionary, "the" is looked up and, if known, analysed in its
    // lower-cased spelling. If that is unknown too, the default code is applied to "The" as
    // written.
    const uint32_t lower_code = code_of_word_wdic(d, lowered.c_str());
    if (lower_code != MV_NONE) return apply_code(b, weights, lower_code, lowered.c_str(), d, work);
    return apply_code(b, weights, MRPH_DIC_DEFAULT, word, d, work);
  }
  if (number_like(word)) return builtin_analysis(b, weights, builtin::number, word, d);
  if (std::strcmp(word, "/") == 0) return builtin_analysis(b, weights, builtin::slash, word, d);
  return apply_code(b, weights, MRPH_DIC_DEFAULT, word, d, work);
}

// Adds the analysis in `second` (its weights in w2) to `b` (weights w1).
bool merge(AT_LT44* b, d_int* w1, AT_LT44* second, d_int* w2) {
  // With fewer than two states there is no arc to a further state, so there is nothing to add and
  // the merge counts as done.
  if (second->nb_states < 2) return true;
  if (w1 == nullptr) return union_at_lt44(b, second) != 0;
  d_int_own scratch(new_d_int(16));
  return scratch && union_weighted_at_lt44(b, w1, second, w2, scratch.get()) != 0;
}

// The walk over the case semantic's lookup order of a token.
AT_LT44* analyse_token(AT_LT44* builder, d_int* weights, const sentence* s, uint32_t i, wdic* d,
                       d_string* work) {
  const token* t = static_cast<const token*>(get_d_ptr(s->tokens, i));
  const char* text = token_text_sentence(s, i);
  if (text == nullptr) text = "";
  // The tokenizer has already classed digits, slashes and separators, so these three skip the
  // dictionary, unlike in analyse_word, where the word is looked up first.
  const uint32_t klass = t->case_class;
  if (klass == CASE_STR_DIGIT) return builtin_analysis(builder, weights, builtin::number, text, d);
  if (klass == CASE_STR_SLASH) return builtin_analysis(builder, weights, builtin::slash, text, d);
  if (klass == 5) return builtin_analysis(builder, weights, builtin::separator, text, d);
  case_semantic* cs = d->tokenizer != nullptr && d->tokenizer->get_case_semantic != nullptr
                          ? d->tokenizer->get_case_semantic(d->tokenizer)
                          : nullptr;
  // The order depends on the token's case class and on whether it opens the sentence (i > 0 is
  // false for the first token). With no order, the simpler rules of analyse_word apply.
  const uint32_t* order = cs != nullptr ? lookup_order_case_semantic(cs, klass, i > 0) : nullptr;
  if (order == nullptr) return analyse_word(builder, weights, text, d, work);
  mrph_dic* m = d->mrph_dic;
  AT_LT44* b = builder;
  if (b == nullptr && !(b = new_at_lt44_builder(100, 1000))) return nullptr;
  // Holds the builder only when it was made here, so the early returns below free that one and
  // leave the caller's alone.
  builder_own own(builder == nullptr ? b : nullptr);
  builder_own second(new_at_lt44_builder(100, 1000));
  d_int_own w2(weights != nullptr ? new_d_int(16) : nullptr);
  std::unique_ptr<d_string, free_fn<free_d_string>> variant(new_d_string(64));
  if (!second || !variant || (weights != nullptr && !w2)) return nullptr;
  copy_d_string(variant.get(), text);
  bool found = false;
  // Applies a code to the variant: the first analysis into b, later ones
  // merged.
  auto add = [&](uint32_t code) -> bool {
    // The first hit is written straight into b. Each later hit is built in second and then united
    // with b, because applying a code to b again would not keep what it already holds.
    if (!found) {
      if (!apply_code(b, weights, code, get_d_string(variant.get()), d, work)) return false;
      found = true;
      return true;
    }
    return apply_code(second.get(), w2.get(), code, get_d_string(variant.get()), d, work) &&
           merge(b, weights, second.get(), w2.get());
  };
  auto convert_and_look_up = [&](uint32_t code) -> bool {
    // The conversion starts from the token's text each time, not from the previous variant, so
    // conversions do not pile up.
    convert_case(variant.get(), code, text, klass, cs->accents);
    const uint32_t c = code_of_word_wdic(d, get_d_string(variant.get()));
    // An unknown variant is not a failure: the walk simply goes on to the next code.
    return c == MV_NONE || add(c);
  };
  auto proper_noun = [&]() -> bool {
    // A pn_code equal to the default means there is no proper-noun code of its own to add.
    if (m->pn_code == MRPH_DIC_DEFAULT) return true;
    // When an earlier hit already has a PN arc leaving state 0, the proper-noun analysis is left
    // out so that the reading does not appear twice.
    if (found) {
      const uint32_t pn = find_alph_o(m->alphabet, "PN");
      if (pn != MV_NONE && find_label_at_lt44(b, 0, pn) != nullptr) return true;
    }
    return add(m->pn_code);
  };
  bool ok = true;
  const uint32_t* p = order;
  bool head = true;
  // The order is a list of groups, each closed by CASE_STR_END_SUBSEQUENCE. All hits within a
  // group are merged, and a group with a hit ends the walk. With groups {A, B} and {C}, a hit on A
  // still tries B but never C.
  for (;;) {
    const uint32_t code = *p;
    if (head) {
      if (code == CASE_STR_END_SEQUENCE) break;
      // An empty group is skipped.
      if (code == CASE_STR_END_SUBSEQUENCE) {
        ++p;
        continue;
      }
      head = false;
      if (code == CASE_STR_PN) {
        // Nothing has been converted yet: the proper-noun code goes to the
        // token's own text.
        copy_d_string(variant.get(), text);
        ok = proper_noun();
      } else {
        ok = convert_and_look_up(code);
      }
    } else if (code == CASE_STR_END_SUBSEQUENCE) {
      // Later groups are fallbacks, read only while nothing has been found; found is therefore
      // false at the head of every group.
      if (found) break;
      head = true;
    } else if (code == CASE_STR_PN && found) {
      ok = proper_noun();
    } else {
      ok = convert_and_look_up(code);
      // The end of the order: nothing follows it.
      if (code == CASE_STR_END_SEQUENCE) break;
    }
    if (!ok) return nullptr;
    ++p;
  }
  // A token with no hit still gets an analysis, from the default code applied to its unconverted
  // text.
  if (!found && !apply_code(b, weights, MRPH_DIC_DEFAULT, text, d, work)) return nullptr;
  // Success hands a builder made here to the caller; without the release it would be freed on
  // return.
  own.release();
  return b;
}

// Appends the analysis in b after `from` in out, opened by a separator arc.
// Returns the new last state.
uint32_t append_analysis(FSOBJECT* out, uint32_t from, AT_LT44* b, const d_int* weights,
                         uint32_t separator, bool two_bands) {
  // addState answers the new state count.
  const uint32_t s = FSO_addState(out) - 1;
  uint32_t labels[2] = {separator, 0};
  FSO_addTrans(out, from, labels, s);
  // The separator arc's target s stands for the builder's state 0, and the states added here
  // follow it without gaps, so builder state k becomes s + k. With one state in out and a
  // three-state analysis, s is 1 and the result is 3. Nothing else may add states in between.
  for (uint32_t k = 1; k < b->nb_states; ++k) FSO_addState(out);
  uint32_t pair = 0;
  // The pairs are label and target, two entries for each arc, with an end mark after each state's
  // list. The pair count runs on across states because the weights are one flat list in the same
  // order.
  for (uint32_t k = 0; k < b->nb_states; ++k)
    for (uint32_t i = b->state[k]; b->pairs[i] != AT_LT44_END; i += 2, ++pair) {
      labels[0] = b->pairs[i];
      labels[1] =
          two_bands && weights != nullptr ? static_cast<uint32_t>(get_d_int(weights, pair)) : 0;
      FSO_addTrans(out, s + k, labels, s + b->pairs[i + 1]);
    }
  // The next analysis is attached here, which relies on the builder's last state being its end
  // state.
  return s + b->nb_states - 1;
}

// Chains the token analyses one after another, each starting at the state where the previous one
// ended. The result is the sentence's token count, not the number analysed; 0 means an empty
// sentence or a failed allocation.
uint32_t analyse_into(FSOBJECT* out, FSOBJECT* input, const sentence* s, wdic* d) {
  const bool weighted = d->mrph_dic->has_weights != 0;
  const bool two_bands = FSO_spaceDim(out) > 1;
  builder_own b(new_at_lt44_builder(100, 1000));
  d_int_own w(weighted ? new_d_int(16) : nullptr);
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(200));
  if (!b || !work || (weighted && !w)) return 0;
  // FSO_addState answers the new count, so both cases give the index of the last state: 0 for an
  // empty automaton, otherwise the state after which new analyses are appended.
  uint32_t last = (FSO_nb_states(out) == 0 ? FSO_addState(out) : FSO_nb_states(out)) - 1;
  const uint32_t n = token_count_sentence(s);
  auto token = [&](uint32_t i) {
    AT_LT44* r = analyse_token(b.get(), w.get(), s, i, d, work.get());
    // A token whose analysis fails adds nothing, and last stays put, so the next token joins on
    // directly.
    if (r != nullptr)
      last = append_analysis(out, last, r, w.get(), d->mrph_dic->word_separator, two_bands);
  };
  if (input == nullptr) {
    for (uint32_t i = 0; i < n; ++i) token(i);
  } else {
    fso_trans_buf* buf = FSO_getTransX(input);
    // State i of the input stands for token i. The token is analysed once for each transition
    // leaving that state, so a state without transitions drops its token.
    for (uint32_t i = 0; i < FSO_nb_states(input) && i < n; ++i)
      for (fso_trans_buf* x = FSO_firstTransX(input, buf, i); x != nullptr;
           x = FSO_nextTransX(input, x))
        token(i);
    FSO_freeTransX(input, buf);
  }
  FSO_setStateType(out, last, 5);
  return n;
}

}  // namespace

// Takes a counted reference on each part given, and any part may be null. The new dictionary's own
// count stays 0: a holder that wants to keep it must raise it.
wdic* new_wdic(FSOBJECT* word_fso, mrph_dic* codes, tokenizer_o* tokenizer, mdic* m) {
  auto* d = static_cast<wdic*>(mem_calloc(sizeof(wdic)));
  if (d == nullptr) return nullptr;
  d->word_fso = word_fso;
  d->mrph_dic = codes;
  d->tokenizer = tokenizer;
  d->mdic = m;
  if (word_fso) ++word_fso->refcount;
  if (codes) ++codes->refcount;
  if (tokenizer) incref_tokenizer_o(tokenizer);
  if (m) {
    ++m->refcount;
    // An mdic without an automaton borrows the word automaton, with a second count on it because
    // the mdic holds its own reference.
    if (m->fso == nullptr && word_fso != nullptr) {
      m->fso = word_fso;
      ++word_fso->refcount;
    }
  }
  return d;
}

wdic* new_wdic_from_at_l13(AT_L13* words, mrph_dic* codes) {
  if (words == nullptr) return nullptr;
  FSOBJECT* word_fso = at_l13_fso_wrap(words);
  if (word_fso == nullptr) return nullptr;
  // The wrapper is made with count 0: the dictionary's count is its only one.
  wdic* d = new_wdic(word_fso, codes, nullptr, nullptr);
  // No dictionary took the wrapper, so it is released here.
  if (d == nullptr) free_fso(word_fso);
  return d;
}

void free_wdic(wdic* d, int32_t owner) {
  if (d == nullptr) return;
  // With two or more references, a call only gives one up, and only if owner matches the one
  // stored. At a count of 0 or 1 the dictionary is destroyed whatever owner is.
  if (d->refcount >= 2) {
    if (owner == d->owner) --d->refcount;
    return;
  }
  free_mrph_dic(d->mrph_dic, 0);
  if (d->word_fso != nullptr && d->word_fso->release != nullptr)
    d->word_fso->release(d->word_fso, 0);
  free_tokenizer_o(d->tokenizer, 0);
  free_mdic(d->mdic, 0);
  mem_free(d);
}

wdic_analysis* new_wdic_analysis(wdic* d) {
  if (d == nullptr) return nullptr;
  auto* a = new (std::nothrow) wdic_analysis{};
  if (a == nullptr) return nullptr;
  a->builder = new_at_lt44_builder(100, 1000);
  a->work = new_d_string(200);
  // Either allocation may have failed alone, so both are released before the context itself.
  if (a->builder == nullptr || a->work == nullptr) {
    free_at_lt44_builder(a->builder, 0);
    free_d_string(a->work);
    delete a;
    return nullptr;
  }
  if (d->mrph_dic != nullptr && d->mrph_dic->alphabet != nullptr) {
    a->builder->alph = d->mrph_dic->alphabet;
    ++a->builder->alph->refcount;
  }
  a->dictionary = d;
  // Counted last, once nothing can fail. A dictionary fresh from new_wdic stands at 0, so unless
  // its creator has counted it too, freeing its only context also destroys it.
  ++d->refcount;
  return a;
}

void free_wdic_analysis(wdic_analysis* a) {
  if (a == nullptr) return;
  free_at_lt44_builder(a->builder, 0);
  free_d_string(a->work);
  free_wdic(a->dictionary, 0);
  delete a;
}

wdic_analysis_pool* new_wdic_analysis_pool() {
  auto* p = new (std::nothrow) wdic_analysis_pool{};
  if (p == nullptr) return nullptr;
  // Contexts and in_use are parallel: entry i of one describes entry i of the other, and each
  // change must keep their lengths equal.
  try {
    p->contexts.reserve(20);
    p->in_use.reserve(20);
  } catch (const std::bad_alloc&) {
    delete p;
    return nullptr;
  }
  return p;
}

void free_wdic_analysis_pool(wdic_analysis_pool* p, int32_t owner) {
  if (p == nullptr) return;
  if (p->refcount >= 2) {
    if (owner == p->owner) --p->refcount;
    return;
  }
  // Contexts still marked as in use are freed as well, so none may be used after this.
  for (wdic_analysis* a : p->contexts) free_wdic_analysis(a);
  delete p;
}

// A context is tied to the dictionary it was made with, so only an idle one for the same
// dictionary is reused. Otherwise the pool grows by one, already marked as in use.
wdic_analysis* get_wdic_analysis_pool(wdic_analysis_pool* p, wdic* d) {
  for (size_t i = 0; i < p->contexts.size(); ++i) {
    if (p->in_use[i] == 0 && p->contexts[i]->dictionary == d) {
      p->in_use[i] = 1;
      return p->contexts[i];
    }
  }
  wdic_analysis* a = new_wdic_analysis(d);
  if (a == nullptr) return nullptr;
  try {
    p->contexts.push_back(a);
    p->in_use.push_back(1);
  } catch (const std::bad_alloc&) {
    // If the second push_back throws, the first has already stored the context; removing it
    // restores equal lengths before the context is freed.
    if (p->contexts.size() > p->in_use.size()) p->contexts.pop_back();
    free_wdic_analysis(a);
    return nullptr;
  }
  return a;
}

// The context stays in the pool for reuse and keeps its reference, so its dictionary lives on
// until the pool is freed. A context the pool does not hold is ignored.
void release_wdic_analysis_pool(wdic_analysis_pool* p, const wdic_analysis* a) {
  for (size_t i = 0; i < p->contexts.size(); ++i) {
    if (p->in_use[i] != 0 && p->contexts[i] == a) {
      p->in_use[i] = 0;
      return;
    }
  }
}

// Reads in the order write_wdic writes: type, version, codes, word automaton, then a tokenizer and
// a morphology table, each behind a marker. The dictionary returned has a count of 0, as from
// new_wdic.
wdic* read_wdic(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != WDIC_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect object type (%u)\n", type);
    return nullptr;
  }
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Invalid word dictionary.\n");
    return nullptr;
  }
  if (version == 2) P_THROWF(MV_WARNING, "Old version (predates 1998-2-20)\n");
  if (version != 2 && version != 3) P_THROWF(MV_ERROR, "Old/unknown version\n");
  // From here on, an early return frees the dictionary together with whatever parts have been
  // attached to it.
  wdic_own own(new_wdic(nullptr, nullptr, nullptr, nullptr));
  wdic* d = own.get();
  if (d == nullptr) return nullptr;
  if (!(d->mrph_dic = read_mrph_dic(f))) return nullptr;
  ++d->mrph_dic->refcount;
  if (version == 2 || version == 3) {
    d->word_fso = read_fsobject(f);
  } else {
    const int present = read_marker(f, kOldWordFsoTag);
    if (present <= 0) {
      if (present == 0) P_THROWF(MV_ERROR, "Invalid word dictionary.\n");
      return nullptr;
    }
    d->word_fso = read_internal_fsobject(f, kOldWordFsoTag);
  }
  if (d->word_fso == nullptr) return nullptr;
  ++d->word_fso->refcount;
  // Version 2 streams end after the word automaton, so no markers may be read from them.
  if (version != 3) return own.release();
  int present = read_marker(f, kTokenizerMarker);
  if (present < 0) return nullptr;
  if (present) {
    if (!(d->tokenizer = read_tokenizer_o(f))) return nullptr;
    incref_tokenizer_o(d->tokenizer);
  }
  present = read_marker(f, MORPHO_DIC_TYPE);
  if (present < 0) return nullptr;
  if (present) {
    morpho_dic* table = read_morpho_dic(f);
    if (table == nullptr) return nullptr;
    if (!(d->mdic = new_mdic())) {
      // The table is not attached to anything yet, so own cannot free it.
      free_morpho_dic(table, 0);
      return nullptr;
    }
    ++d->mdic->refcount;
    d->mdic->morpho = table;
    ++table->refcount;
    // The stream holds only the table; the automaton of the mdic is the dictionary's own, shared
    // and counted again.
    d->mdic->fso = d->word_fso;
    ++d->word_fso->refcount;
  }
  return own.release();
}

int write_wdic(FILE* f, const wdic* d) {
  write_two_u32(f, WDIC_TYPE, WDIC_VERSION);
  if (!write_mrph_dic(f, d->mrph_dic) || !FSO_write(d->word_fso, f)) return 0;
  if (d->tokenizer != nullptr) {
    write_u32(f, kTokenizerMarker);
    if (!write_tokenizer_o(d->tokenizer, f)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  // Only the table inside the mdic is stored, so an mdic without one is written as absent. The
  // marker is needed either way, because the reader expects one.
  if (d->mdic != nullptr && d->mdic->morpho != nullptr) {
    write_u32(f, MORPHO_DIC_TYPE);
    if (!write_morpho_dic(f, d->mdic->morpho)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  // The results of the small writes above are not looked at one by one; the stream's error flag
  // catches their failures here.
  return std::ferror(f) ? 0 : 1;
}

// Only the code dictionary is changed here, and any other word dictionary sharing it sees the new
// alphabet as well.
void change_alphabet_wdic(wdic* d, alph_o* alphabet) {
  change_alphabet_mrph_dic(d->mrph_dic, alphabet);
}

uint32_t code_of_word_wdic(const wdic* d, const char* word) {
  if (d->word_fso == nullptr) return MV_NONE;
  const uint32_t type = lookup_string_fso(d->word_fso, word);
  // A type that names no code is an unknown word.
  if (type == 0 || type == MV_NONE || type - 1 >= d->mrph_dic->nb_codes) return MV_NONE;
  return type - 1;
}

AT_LT44* analyse_word_wdic(AT_LT44* builder, const char* word, wdic* d, d_string* work) {
  return analyse_word(builder, nullptr, word, d, work);
}

AT_LT44* analyse_word_weights_wdic(AT_LT44* builder, d_int* weights, const char* word, wdic* d,
                                   d_string* work) {
  return analyse_word(builder, weights, word, d, work);
}

AT_LT44* analyse_token_wdic(AT_LT44* builder, const sentence* s, uint32_t i, wdic* d,
                            d_string* work) {
  return analyse_token(builder, nullptr, s, i, d, work);
}

AT_LT44* analyse_token_weights_wdic(AT_LT44* builder, d_int* weights, const sentence* s, uint32_t i,
                                    wdic* d, d_string* work) {
  return analyse_token(builder, weights, s, i, d, work);
}

// Band 0 carries the labels, in the caller's alphabet if one is given; band 1 carries the weights
// and exists only if the code dictionary has both weights and an alphabet for them.
FSOBJECT* new_fso_wdic(wdic* d, mdic_context* context, alph_o* alphabet) {
  alph_o* alphs[2] = {alphabet != nullptr ? alphabet : d->mrph_dic->alphabet,
                      d->mrph_dic->int_alphabet};
  const uint32_t bands = d->mrph_dic->has_weights && alphs[1] != nullptr ? 2 : 1;
  if (context != nullptr) return get_fso_mdic_context(context, bands, alphs);
  return new_fso_of_alphabets(bands, alphs, 1);
}

uint32_t lookup_fso_wdic(FSOBJECT* out, const sentence* s, wdic* d, mdic_context*) {
  return analyse_into(out, nullptr, s, d);
}

uint32_t analyse_fso_wdic(FSOBJECT* out, FSOBJECT* input, const sentence* s, wdic* d,
                          mdic_context*) {
  return analyse_into(out, input, s, d);
}

namespace {

// What the expansion lends its callback: the dictionary and the lookup
// context's builder and string.
struct expansion {
  wdic* d;
  AT_LT44* builder;
  d_string* work;
};

int every_label(const char*, void*) { return 1; }

// The replacement of one word: state 0, a separator arc to state 1, the
// word's analysis from state 1, its last state final.
FSOBJECT* word_replacement(FSOBJECT* scratch, const char* word, FSOBJECT*, void* user) {
  auto* e = static_cast<expansion*>(user);
  // The same builder serves every word of the expansion, so the previous word's analysis is
  // removed first.
  at_lt44_builder_clear(e->builder);
  AT_LT44* b = analyse_word_wdic(e->builder, word, e->d, e->work);
  if (b == nullptr) return nullptr;
  FSO_clear(scratch);
  // State 0 must exist before append_analysis, which draws the separator arc from it.
  FSO_addState(scratch);
  const uint32_t last =
      append_analysis(scratch, 0, b, nullptr, e->d->mrph_dic->word_separator, false);
  FSO_setStateType(scratch, last, 5);
  return scratch;
}

}  // namespace

int expand_fso_buff_wdic(FSOBJECT* out, FSOBJECT* input, wdic* d, mdic_context* context,
                         FSOBJECT* work) {
  // Labels are compared by number, so the input must use the code dictionary's alphabet; otherwise
  // nothing is expanded and the result is 0.
  if (!same_alphabet_fso(input, d->mrph_dic->alphabet, 0)) return 0;
  for (uint32_t band = 0; band < FSO_spaceDim(input) && band < FSO_spaceDim(out); ++band)
    if (FSO_getAlph(out, band) != FSO_getAlph(input, band) && out->setAlph != nullptr)
      out->setAlph(out, band, FSO_getAlph(input, band));
  AT_LT44* builder = get_builder_mdic_context(context, d->mrph_dic->alphabet);
  d_string* text = get_string_mdic_context(context);
  int ok = 0;
  if (builder != nullptr && text != nullptr) {
    expansion e{d, builder, text};
    ok = rtn_one_level_fso_buff(out, input, every_label, word_replacement, work, &e);
  }
  // Builder and string are on loan from the context. Each goes back if it was obtained, even when
  // the other was not or the expansion failed.
  if (builder != nullptr) put_builder_mdic_context(context, builder);
  if (text != nullptr) put_string_mdic_context(context, text);
  return ok;
}

namespace {

// A transition stays when it leads to a final state or to a state with a
// "##" transition.
struct word_ends {
  FSOBJECT* fso;
  std::vector<uint8_t> separated;
};

bool ends_a_word(uint32_t, const uint32_t*, uint32_t to, void* user) {
  const auto* w = static_cast<const word_ends*>(user);
  return FSO_stateType(w->fso, to) != 0 || w->separated[to] != 0;
}

}  // namespace

int prepare_fso_wdic(FSOBJECT* fso) {
  word_ends w{fso, {}};
  // The states with a "##" arc are recorded before anything is erased, so the test in ends_a_word
  // does not depend on the order in which transitions go.
  if (!states_with_label_fso(fso, "##", &w.separated)) return 0;
  return erase_transitions_fso(fso, ends_a_word, &w);
}

void display_wdic(FILE* stream, wdic* d) {
  std::fprintf(stream, "Structure of type WDIC:\n");
  std::fprintf(stream, "MRPH_DIC:\n");
  display_mrph_dic(stream, d->mrph_dic, MRPH_DIC_DEFAULT);
  std::fprintf(stream, "FSOBJECT:\n");
  if (d->word_fso != nullptr) display_fso(stdout, d->word_fso, 1);
}
