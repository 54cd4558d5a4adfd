/*
 * Picks a concrete automaton kind and makes an empty object of it, either from the types of the
 * band alphabets or from an existing object. Special kinds are tried first and the multi-band kind
 * takes what is left. Following an existing object keeps its kind where the switch names it and
 * otherwise goes through the choice by alphabets, so the kind may then differ from the source's.
 */
#include "mvfs/fso_create.h"

#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tr_l143.h"

namespace {

// Gives 0 for a missing array or entry, so the kind tests need no null checks of their own.
uint32_t tag_of(alph_o** alphabets, uint32_t b) {
  return alphabets != nullptr && alphabets[b] != nullptr ? alphabets[b]->tag : 0;
}

}  // namespace

FSOBJECT* new_fso_of_alphabets(uint32_t n, alph_o** alphabets, int share) {
  if (n == 1 && tag_of(alphabets, 0) == ALPH_TAG_CHAR) {
    FSOBJECT* f = new_at_l13_fso_with_capacity(1000);
    if (f != nullptr && share) f->setAlph(f, 0, alphabets[0]);
    return f;
  }
  if (n == 1) {
    // One STRING or INT band: an AT_L44. An INT band gets a fresh INT
    // alphabet whose epsilon becomes the band's epsilon.
    alph_o* a = alphabets != nullptr ? alphabets[0] : nullptr;
    bool is_int = a != nullptr && a->tag == ALPH_TAG_INT;
    // Only a shared alphabet that is not INT is used itself; otherwise a new one of the same type
    // is made, and without an alphabet the band stays null.
    alph_o* band = is_int || !share ? (a != nullptr ? init_alph_o_from_type(a->tag) : nullptr) : a;
    FSOBJECT* f = new_at_l44_fso_with_capacity(1000, band);
    if (f != nullptr && band != nullptr && band->tag == ALPH_TAG_INT)
      f->props(f)->epsilon[0] = band->getEpsilon(band);
    return f;
  }
  if (n == 2 && tag_of(alphabets, 0) == ALPH_TAG_CHAR &&
      (tag_of(alphabets, 1) == ALPH_TAG_CHAR || tag_of(alphabets, 1) == ALPH_TAG_INT)) {
    // The transducer makes its band alphabets on demand; an INT output band
    // takes that alphabet's epsilon.
    FSOBJECT* f = new_tr_l143_fso_with_capacity(1000, alphabets[1]->tag);
    if (f != nullptr && share) {
      f->setAlph(f, 0, alphabets[0]);
      f->setAlph(f, 1, alphabets[1]);
    }
    // Read from the caller's alphabet, so the epsilon is set even when share is 0.
    if (f != nullptr && alphabets[1]->tag == ALPH_TAG_INT)
      f->props(f)->epsilon[1] = alphabets[1]->getEpsilon(alphabets[1]);
    return f;
  }
  FSOBJECT* f = new_mul_l4_fso_with_capacity(1000, n);
  if (f == nullptr) return nullptr;
  for (uint32_t b = 0; b < n; ++b) {
    alph_o* a = alphabets != nullptr ? alphabets[b] : nullptr;
    if (a == nullptr) continue;
    alph_o* band = share ? a : init_alph_o_from_type(a->tag);
    if (band == nullptr) continue;
    f->setAlph(f, b, band);
    if (band->tag == ALPH_TAG_INT) f->props(f)->epsilon[b] = band->getEpsilon(band);
  }
  return f;
}

FSOBJECT* new_fso_like(FSOBJECT* fso, int with_alphabets) {
  switch (fso->type) {
    case FSO_AT_L13: {
      FSOBJECT* f = new_at_l13_fso_with_capacity(1000);
      // The alphabet is handed over here whatever with_alphabets says.
      if (f != nullptr) f->setAlph(f, 0, fso->getAlph(fso, 0));
      return f;
    }
    case FSO_TR_L143: {
      const auto* src = static_cast<const TR_L143*>(fso->underlying);
      // Without alphabets: an empty transducer of the same capacity with the
      // defaults of a new one.
      if (!with_alphabets) return new_tr_l143_fso_with_capacity(src->capacity, TR_L143_OUT_CHAR);
      TR_L143* t = new_tr_l143_like(src, 1);
      FSOBJECT* f = t != nullptr ? tr_l143_fso_wrap(t) : nullptr;
      // Until the wrap succeeds t belongs to this function, so a failed wrap must destroy it here.
      if (t != nullptr && f == nullptr) destroy_tr_l143(t);
      if (f != nullptr) f->setAlph(f, 0, fso->getAlph(fso, 0));
      return f;
    }
    case FSO_AT_L44:
      return new_at_l44_fso_with_capacity(fso->nb_states, fso->getAlph(fso, 0));
    default: {
      uint32_t n = fso->spaceDim(fso);
      std::vector<alph_o*> alphs(n);
      for (uint32_t b = 0; b < n; ++b) alphs[b] = fso->getAlph(fso, b);
      FSOBJECT* f = new_fso_of_alphabets(n, alphs.data(), with_alphabets);
      // Comes after creation, which sets INT epsilons of its own.
      if (f != nullptr) copy_fso_props(f->props(f), fso->props(fso));
      return f;
    }
  }
}
