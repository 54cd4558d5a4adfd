#include "mvfs/fso_create.h"

#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/p_catch.h"

namespace {

FSOBJECT* unavailable(const char* kind) {
  P_THROWF(MV_ERROR, "The finite-state kind %s is not available\n", kind);
  return nullptr;
}

}  // namespace

FSOBJECT* new_fso_of_alphabets(uint32_t n, alph_o** alphabets, int share) {
  if (n == 1 && alphabets[0]->tag == ALPH_TAG_CHAR) {
    FSOBJECT* f = new_at_l13_fso_with_capacity(1000);
    if (f != nullptr && share) f->setAlph(f, 0, alphabets[0]);
    return f;
  }
  if (n == 1) return unavailable("AT_L44");
  if (n == 2 && alphabets[0]->tag == ALPH_TAG_CHAR &&
      (alphabets[1]->tag == ALPH_TAG_CHAR || alphabets[1]->tag == ALPH_TAG_INT))
    return unavailable("TR_L143");
  return unavailable("MUL_L4");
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
