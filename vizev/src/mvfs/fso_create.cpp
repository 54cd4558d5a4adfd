#include "mvfs/fso_create.h"

#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvstd/p_catch.h"

namespace {

FSOBJECT* unavailable(const char* kind) {
  P_THROWF(MV_ERROR, "The finite-state kind %s is not available\n", kind);
  return nullptr;
}

}  // namespace

namespace {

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
  if (n == 1) return unavailable("AT_L44");
  if (n == 2 && tag_of(alphabets, 0) == ALPH_TAG_CHAR &&
      (tag_of(alphabets, 1) == ALPH_TAG_CHAR || tag_of(alphabets, 1) == ALPH_TAG_INT))
    return unavailable("TR_L143");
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
      if (f != nullptr && with_alphabets) f->setAlph(f, 0, fso->getAlph(fso, 0));
      return f;
    }
    case FSO_TR_L143:
      return unavailable("TR_L143");
    case FSO_AT_L44:
      return unavailable("AT_L44");
    default: {
      uint32_t n = fso->spaceDim(fso);
      std::vector<alph_o*> alphs(n);
      for (uint32_t b = 0; b < n; ++b) alphs[b] = fso->getAlph(fso, b);
      FSOBJECT* f = new_fso_of_alphabets(n, alphs.data(), with_alphabets);
      if (f != nullptr) copy_fso_props(f->props(f), fso->props(fso));
      return f;
    }
  }
}
