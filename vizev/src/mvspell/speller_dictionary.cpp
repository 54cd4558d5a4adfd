/*
 * Turns words into the automata a speller core works with: a two-band dictionary pairing each
 * letter with its phonetic code, and a packed automaton of the bare words. A caller makes an empty
 * dictionary, adds words one at a time and then takes a minimal copy. Band 1's epsilon is set at
 * creation and again on that copy.
 */
#include "mvspell/speller_dictionary.h"

#include <cstring>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/tr_l143.h"
#include "mvspell/speller_word_engine.h"
#include "mvstd/d_string.h"

namespace {

void set_band1_epsilon(FSOBJECT* f, uint32_t eps) {
  fso_props* p = f->props != nullptr ? f->props(f) : nullptr;
  if (p != nullptr && p->nb_bands >= 2 && p->epsilon != nullptr) p->epsilon[1] = eps;
}

}  // namespace

FSOBJECT* new_speller_dictionary(const gene_map_fso* g) {
  FSOBJECT* f = new_tr_l143_fso_with_capacity(1000, TR_L143_OUT_CHAR);
  if (f == nullptr) return nullptr;
  ref_take_unowned(f->refcount, f->owner);
  set_band1_epsilon(f, g->epsilon);
  return f;
}

int add_word_speller_dictionary(FSOBJECT* dict, const char* word, const gene_map_fso* g,
                                uint32_t type) {
  const size_t n = std::strlen(word);
  if (n == 0 || n > SPELLER_MAX_WORD) return 0;
  std::unique_ptr<d_string, free_fn<free_d_string>> code(new_d_string(n + 2));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(n + 2));
  if (code == nullptr || work == nullptr) return 0;
  if (!map_word_gene_map_fso(code.get(), word, g, 1, work.get())) return 0;
  // Letters and codes are paired by index, so there must be exactly one code byte per letter; a
  // shorter string would be read past its end.
  if (length_d_string(code.get()) != n) return 0;
  const char* c = get_d_string(code.get());
  std::vector<uint32_t> labels;
  // Two labels per letter plus an end label for each band: "ab" with codes "XY" gives a, X, b, Y,
  // FSO_END, FSO_END.
  labels.reserve(2 * n + 2);
  for (size_t i = 0; i < n; ++i) {
    labels.push_back(static_cast<unsigned char>(word[i]));
    labels.push_back(static_cast<unsigned char>(c[i]));
  }
  labels.push_back(FSO_END);
  labels.push_back(FSO_END);
  return add_path_fso(dict, 0, labels.data(), type == 0 ? 1 : type) != FSO_NONE ? 1 : 0;
}

FSOBJECT* minimize_speller_dictionary(FSOBJECT* dict) {
  // The epsilon is read from the source and set on the copy, so the result does not depend on
  // gmnm_fso_copy carrying it over.
  uint32_t eps = FSO_NONE;
  fso_props* p = dict->props(dict);
  if (p != nullptr && p->nb_bands >= 2 && p->epsilon != nullptr) eps = p->epsilon[1];
  FSOBJECT* m = gmnm_fso_copy(dict);
  if (m == nullptr) return nullptr;
  ref_take_unowned(m->refcount, m->owner);
  set_band1_epsilon(m, eps);
  return m;
}

AT_DIR_13* build_fcheck_speller(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1000);
  if (a == nullptr) return nullptr;
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> own(a);
  // Paths start at state 0, which has to exist before the first word is added.
  if (add_state_atl13(a) == 0) return nullptr;
  for (const std::string& w : words)
    if (!w.empty() && !add_path_tree_atl13(a, 0, w.c_str(), 1)) return nullptr;
  if (!minimize_at_l13(a, 1, nullptr, nullptr)) return nullptr;
  return at_l13_to_at_dir_13(a, nullptr, 0);
}
