/*
 * Builds the label alphabet of a rule set, compiles rules written in its ids into one
 * automaton-backed LI, and separately loads a language's tokenizers and tagger. The alphabet comes
 * first, since the paths carry its numeric ids. The functions share no state.
 */
#include "en_rules.h"

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace en_resources {

alph_o* rule_alphabet(const std::vector<std::string>& labels) {
  hash_string* h = new_hash_string(static_cast<uint32_t>(labels.size() * 2 + 100), 0);
  enable_reverse_hash_string(h);
  // Filling ids 0 to 42 first makes the first label 43; a repeated label would add no entry and
  // shift the ids after it.
  for (uint32_t code = 0; code < kFirstRuleLabel; ++code)
    find_or_add_hash_string(("#" + std::to_string(code)).c_str(), h);
  for (const std::string& l : labels) find_or_add_hash_string(l.c_str(), h);
  return new_alph_o_of_hash_string(h);
}

li* rule_li(const std::vector<rule_path>& paths) {
  AT_L44* a = new_at_l44(static_cast<uint32_t>(paths.size() * 8 + 16));
  if (a == nullptr) return nullptr;
  // Creates state 0, from which the loop adds each path.
  add_state_at_l44(a);
  std::vector<uint32_t> p;
  for (const rule_path& r : paths) {
    p = {2, 4};
    p.insert(p.end(), r.labels.begin(), r.labels.end());
    // Labels {43, 44}, concept 45 and rank 1 give 2 4 43 44 5 45 3 7 29 1, then MV_END.
    p.insert(p.end(), {5, r.concept_label, 3, 7, 29, r.rank, MV_END});
    add_path_tree_at_l44(a, 0, p.data(), AT_L44_LIST_TYPE);
  }
  FSOBJECT* f = at_l44_fso_wrap(a);
  li* x = build_li(f);
  free_fso_surface(&f);
  free_at_l44(a, 0);
  return x;
}

liti* new_english_liti(const std::string& res) { return new_language_liti(res, "en"); }

liti* new_language_liti(const std::string& res, const std::string& code) {
  liti* x = liti_alloc();
  li_classifier* c = li_classifier_alloc();
  x->classifier = c;
  x->tokenization_mode = 1;
  const std::string base = res + "/" + code;
  c->word_tokenizer = load_tokenizer_o((base + ".utf8.tkzo").c_str());
  c->sentence_tokenizer = load_tokenizer((base + ".utf8.stkzo").c_str());
  c->tagger = load_htagger((base + ".utf8.std.htagger").c_str());
  if (c->word_tokenizer == nullptr || c->sentence_tokenizer == nullptr || c->tagger == nullptr) {
    // The classifier already hangs on x, so this one call covers a partial load.
    liti_free(x, 0);
    return nullptr;
  }
  return x;
}

}  // namespace en_resources
