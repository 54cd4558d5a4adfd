// Erasing chosen transitions: relabelling to epsilon, then epsilon removal.
#include "mvfs/fso_erase_arcs.h"

#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_default_epsilon.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

// Relabels every transition that keep rejects to epsilon on all bands, then lets epsilon removal
// take them out, so a path a b c whose b is rejected should come to read a c. Returns 0 when a
// needed slot, an epsilon symbol or the transition buffer is not to be had, before any label has
// changed.
int erase_transitions_fso(FSOBJECT* fso, fso_keep_transition keep, void* user) {
  const uint32_t dims = FSO_spaceDim(fso);
  if (dims == 0 || fso->chgLabelX == nullptr || fso->deleteFirstTransX == nullptr ||
      fso->deleteTransX == nullptr)
    return 0;
  std::vector<uint32_t> eps(dims);
  // Only band 0 can be given an epsilon here; the other bands are checked first, so a 0 from this
  // loop leaves the object as it was.
  for (uint32_t b = 1; b < dims; ++b)
    if ((eps[b] = epsilon_of_band_fso(fso, b)) == MV_NONE) return 0;
  if (epsilon_of_band_fso(fso, 0) == MV_NONE) set_epsilon_text_fso(fso, 0, "<E>");
  if ((eps[0] = epsilon_of_band_fso(fso, 0)) == MV_NONE) return 0;
  std::vector<uint32_t> labels(dims, 0);
  fso_trans_buf* buf = FSO_getTransX(fso);
  if (buf == nullptr) return 0;
  for (uint32_t s = 0; s < FSO_nb_states(fso); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, s); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels.data(), x);
      if (keep(s, labels.data(), FSO_arrStateX(fso, x), user)) continue;
      for (uint32_t b = 0; b < dims; ++b)
        if (labels[b] != eps[b]) fso->chgLabelX(fso, x, b, eps[b]);
    }
  FSO_freeTransX(fso, buf);
  remove_epsilon_default_fso(fso, nullptr, nullptr);
  return 1;
}

// A text without a symbol in band 0 still gives true, with every mark 0; false means that no
// transition buffer was obtained.
bool states_with_label_fso(FSOBJECT* fso, const char* text, std::vector<uint8_t>* marks) {
  marks->assign(FSO_nb_states(fso), 0);
  alph_o* a = FSO_getAlph(fso, 0);
  const uint32_t id = a != nullptr ? find_alph_o(a, text) : MV_NONE;
  if (id == MV_NONE) return true;
  std::vector<uint32_t> labels(FSO_spaceDim(fso), 0);
  fso_trans_buf* buf = FSO_getTransX(fso);
  if (buf == nullptr) return false;
  // The mark test ends a state's scan at its first match.
  for (uint32_t s = 0; s < FSO_nb_states(fso); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, s); x != nullptr && !(*marks)[s];
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels.data(), x);
      if (labels[0] == id) (*marks)[s] = 1;
    }
  FSO_freeTransX(fso, buf);
  return true;
}
