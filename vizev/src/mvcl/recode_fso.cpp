// Re-encoding an automaton's labels: see recode_fso.h.
#include "mvcl/recode_fso.h"

#include <memory>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

}  // namespace

// The copy is built one transition at a time: widen the band 0 label into characters, convert each
// character to bytes, lay those bytes out as a chain, then determinize and minimize. An object
// without bands gives null at once.
FSOBJECT* recode_fso_chmap(FSOBJECT* fso, const hash_string* alternatives, int32_t source,
                           int32_t target, const chmap* m) {
  uint32_t bands = FSO_spaceDim(fso);
  if (bands == 0) return nullptr;
  std::vector<alph_o*> alphabets(bands);
  for (uint32_t b = 0; b < bands; b++) alphabets[b] = FSO_getAlph(fso, b);
  fso_own result(new_fso_of_alphabets(bands, alphabets.data(), 1));
  if (!result) return nullptr;
  std::unique_ptr<d_string, free_fn<free_d_string>> alt(new_d_string(16)), bytes(new_d_string(16));
  std::unique_ptr<d_ustring, free_fn<free_d_ustring>> units(new_d_ustring(16));
  if (!alt || !bytes || !units) return nullptr;

  uint32_t n = FSO_nb_states(fso);
  // Maps a source state to its state in the result; MV_NONE means that no state has been made for
  // it yet.
  std::vector<uint32_t> image(n, MV_NONE);
  std::vector<uint32_t> labels(bands + 1), out_labels(bands + 1);
  FSOBJECT* r = result.get();
  // State types as the paths give them (the last assignment holds), set once
  // every transition is in.
  std::vector<uint32_t> types;
  auto set_type = [&types](uint32_t state, uint32_t type) {
    if (state >= types.size()) types.resize(state + 1, 0);
    types[state] = type;
  };
  fso_trans_guard tg(fso);
  if (!tg.get()) return nullptr;
  // A new state of the result: its index (addState gives the new count).
  auto new_state = [r] {
    FSO_addState(r);
    return FSO_nb_states(r) - 1;
  };
  for (uint32_t s = 0; s < n; s++) {
    // A state that no earlier transition reached gets its image here, before its own transitions
    // are read, so a self-loop finds it.
    if (image[s] == MV_NONE) image[s] = new_state();
    uint32_t e = image[s];
    for (fso_trans_buf* t = FSO_firstTransX(fso, tg.get(), s); t;
         t = FSO_nextTransX(fso, tg.get())) {
      FSO_labelsX(fso, labels.data(), t);
      uint32_t arrival = FSO_arrStateX(fso, t);
      if (arrival >= n) continue;
      char key[2] = {static_cast<char>(labels[0] & 0xFF), 0};
      std::string chars;
      // A value found here replaces the label: the original character survives only if the value
      // lists it.
      if (alternatives && get_value_hash_string(alt.get(), key, alternatives) != MV_NONE)
        chars.assign(alt->buf, alt->length);
      else
        chars.assign(1, key[0]);
      for (char c : chars) {
        std::string path(1, c);
        if (m && to_utf16_chmap(units.get(), &c, 1, source, m) && units->length > 0 &&
            from_utf16_chmap(bytes.get(), units->buf, target, m) && bytes->length > 0)
          path.assign(bytes->buf, bytes->length);
        uint32_t from = e;
        for (size_t i = 0; i < path.size(); i++) {
          bool last = i + 1 == path.size();
          // Bytes before the last lead to fresh states; the last one joins the arrival's image if
          // there is one. UTF-8 C3 A9 gives from -C3-> new -A9-> image.
          uint32_t to = last && image[arrival] != MV_NONE ? image[arrival] : new_state();
          out_labels = labels;
          // The cast stops sign extension: byte 0xE9 must become label 233, not 0xFFFFFFE9.
          out_labels[0] = static_cast<unsigned char>(path[i]);
          FSO_addTrans(r, from, out_labels.data(), to);
          set_type(to, 0);
          from = to;
        }
        set_type(from, FSO_stateType(fso, arrival));
        // The first path to reach the arrival supplies its image, and later paths end there.
        if (image[arrival] == MV_NONE) image[arrival] = from;
      }
    }
  }
  for (uint32_t st = 0; st < types.size(); st++)
    if (types[st] != 0) FSO_setStateType(r, st, types[st]);
  // Alternatives can share a first byte, as C3 A8 and C3 A9 do, which leaves two equal labels on
  // one state until this step.
  fso_own det(det_fso(nullptr, r, 0));
  if (!det) return nullptr;
  return gmnm_fso_copy(det.get());
}
