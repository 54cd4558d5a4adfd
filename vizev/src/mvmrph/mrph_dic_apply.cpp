// Application of morphological codes to words.
#include <cctype>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvmrph/mrph_dic.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"

namespace {

// Gives the builder the alphabet (one reference), releasing the one it had.
void give_alphabet(AT_LT44* b, alph_o* a) {
  // Applying codes repeatedly with one builder must not add a reference each time.
  if (b->alph == a) return;
  if (b->alph != nullptr) release_alph_o(b->alph, b->owner);
  b->alph = a;
  if (a != nullptr) ++a->refcount;
}

// The code's template copied into the builder; with weights, one value per
// pair in pair order. False when memory ran out.
bool copy_template(AT_LT44* b, d_int* weights, uint32_t code, const mrph_dic* d) {
  // At least 1 in a verified dictionary, which the final-state line below depends on.
  const uint32_t states = d->code_nb_states[code];
  if (!at_lt44_builder_reserve(b, states + 1)) return false;
  uint32_t at = d->code_trans_start[code];
  const bool weighted = weights != nullptr && d->has_weights;
  uint32_t weight_at = weighted ? d->code_weight_start[code] : 0;
  uint32_t pair = 0;
  for (uint32_t s = 0; s < states; ++s) {
    // The builder has to number its states as the template does, because arrivals are copied
    // unchanged; any other result ends the copy.
    if (next_state_at_lt44_builder(b) != s + 1) return false;
    for (; d->transitions[at] != MRPH_DIC_END; at += 2) {
      if (!at_lt44_builder_add_trans(b, d->transitions[at], d->transitions[at + 1])) return false;
      if (weights != nullptr) {
        int32_t w = 0;
        // The bit is looked up by word index in the whole transitions array, while weights are
        // stored only for set bits, one after another from the code's start. With start 5 and bits
        // 1, 0, 1 on three transitions, the values are weights[5], 0 and weights[6]. A dictionary
        // without weights gives 0 throughout.
        if (weighted && get_bit_bit_vector(d->weight_bits, at) && weight_at < d->nb_weights)
          w = d->weights[weight_at++];
        if (!set_d_int(weights, pair, w)) return false;
      }
      ++pair;
    }
    ++at;
  }
  b->types[states - 1] = AT_LT44_FINAL_TYPE;
  return true;
}

// Writes id at every position of the list starting at `list`.
void write_list(AT_LT44* b, const std::vector<uint32_t>& v, uint32_t list, uint32_t id) {
  // Overwrites label slots already filled by copy_template, so the template must be in place
  // first. The check at load time ensures that the list ends and names labels only.
  for (uint32_t i = list; v[i] != MRPH_DIC_END; ++i) b->pairs[v[i]] = id;
}

AT_LT44* apply(AT_LT44* builder, d_int* weights, uint32_t code, const char* word, mrph_dic* d,
               d_string* work, const char* function) {
  if (code == MRPH_DIC_DEFAULT) code = d->default_code;
  // Tested after the default is substituted, so a dictionary with no codes also gives null.
  if (code >= d->nb_codes || d->alphabet == nullptr) return nullptr;
  AT_LT44* b = builder;
  if (b == nullptr) {
    b = new_at_lt44_builder(100, 1000);
    if (b == nullptr) return nullptr;
  } else {
    at_lt44_builder_clear(b);
  }
  d_string* own_work = nullptr;
  if (work == nullptr) {
    work = own_work = new_d_string(1000);
    if (work == nullptr) {
      // Only a builder made here is freed on failure; the caller's stays with the caller, possibly
      // partly filled.
      if (builder == nullptr) free_at_lt44_builder(b, 0);
      return nullptr;
    }
  }
  // With weights a hash alphabet laid over the dictionary's is kept.
  alph_o* target = d->alphabet;
  if (weights != nullptr && b->alph != nullptr && b->alph->tag == ALPH_TAG_HASH_ALPH)
    target = b->alph;
  else
    give_alphabet(b, d->alphabet);
  if (weights != nullptr) resize_d_int(weights, d->code_nb_states[code]);
  bool ok = copy_template(b, weights, code, d);
  const size_t len = std::strlen(word);
  for (uint32_t k = 0; ok && k < d->code_nb_can_forms[code]; ++k) {
    const uint32_t list = d->can_pos_index[d->code_can_pos_start[code] + k];
    // Skipped before the form is built, so a form that is written nowhere is not added to the
    // alphabet.
    if (d->positions[list] == MRPH_DIC_END) continue;
    const char* rule =
        reinterpret_cast<const char*>(&d->can_chars[d->can_offsets[d->code_can_start[code] + k]]);
    // A rule is a decimal count and a suffix. For "walked" and the rule "2ing", n is 2, four
    // letters are kept and the form is "walking". Without digits n stays 0 and the suffix is added
    // to the whole word.
    size_t n = 0;
    const char* rest = rule;
    // Stopping once n exceeds len keeps a long digit run from overflowing: for a word of length 3
    // and digits 12345, n stops at 12. The cast is needed because isdigit is undefined for
    // negative char values.
    while (std::isdigit(static_cast<unsigned char>(*rest)) && n <= len)
      n = n * 10 + size_t(*rest++ - '0');
    while (std::isdigit(static_cast<unsigned char>(*rest))) ++rest;
    if (n > len) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, function,
                  "The number of letter to be removed (%d) is larger than the length of the word : "
                  "%s",
                  static_cast<int>(n), word);
      continue;
    }
    if (!strncpy_d_string(work, word, len - n) || !cat_d_string(work, rest)) {
      ok = false;
      break;
    }
    write_list(b, d->positions, list, find_or_add_alph_o(target, get_d_string(work)));
  }
  if (ok)
    write_list(b, d->word_positions, d->code_word_pos_start[code],
               find_or_add_alph_o(target, word));
  free_d_string(own_work);
  if (!ok) {
    if (builder == nullptr) free_at_lt44_builder(b, 0);
    return nullptr;
  }
  return b;
}

}  // namespace

AT_LT44* mcode_at_lt44_mrph_dic(AT_LT44* builder, uint32_t code, const char* word, mrph_dic* d,
                                d_string* work) {
  // Null weights means no weight output, and the builder takes the dictionary's alphabet even if
  // it came with a hash alphabet.
  return apply(builder, nullptr, code, word, d, work, "UNKNOWN_FUNCTION_NAME");
}

AT_LT44* mcode_at_lt44_and_weights_mrph_dic(AT_LT44* builder, d_int* weights, uint32_t code,
                                            const char* word, mrph_dic* d, d_string* work) {
  return apply(builder, weights, code, word, d, work, "mcode_at_lt44_and_weights_mrph_dic");
}
