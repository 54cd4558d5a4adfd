// Compiling rule automata for one predicate.
#include "mvtcat/facts/fsrules_compile.h"

#include <cstring>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// For "NAME-digits" the argument label "NAME|digits|predicate"; else empty.
std::string argument_label(const std::string& text, const char* predicate) {
  // The last dash counts, so with the predicate "buy" the text "CO-ORG-2" becomes "CO-ORG|2|buy".
  // "ORG-" becomes "ORG||buy", which split_arg_label in the rule builder reads as position 0, and
  // "ORG-2a" gives the empty string.
  const size_t dash = text.rfind('-');
  if (dash == std::string::npos) return std::string();
  for (size_t i = dash + 1; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::string();
  return text.substr(0, dash) + "|" + text.substr(dash + 1) + "|" + predicate;
}

}  // namespace

// Copies the automaton arc by arc and carries band 1 over by text, since its new alphabet gives
// other ids than the source's. The result is what build_fsrules takes as input.
FSOBJECT* compile_rule_fso_fsrules(FSOBJECT* source, const char* predicate) {
  if (source == nullptr || source->spaceDim(source) != 2) return nullptr;
  alph_o* band0 = source->getAlph(source, 0);
  alph_o* src1 = source->getAlph(source, 1);
  ALP_DIC_D143* dic = new_alp_dic_d143(1000);
  alp_int* k = new_alp_int(0);
  alp_int* w = new_alp_int(0);
  alph_o* bands[4] = {band0, dic != nullptr ? alp_dic_d143_as_alph_o(dic) : nullptr,
                      k != nullptr ? alp_int_as_alph_o(k) : nullptr,
                      w != nullptr ? alp_int_as_alph_o(w) : nullptr};
  if (band0 == nullptr || src1 == nullptr || bands[1] == nullptr || bands[2] == nullptr ||
      bands[3] == nullptr) {
    for (int i = 1; i < 4; ++i)
      if (bands[i] != nullptr) release_alph_o(bands[i], 0);
    return nullptr;
  }
  // Our own hold on the new alphabets lasts until the object is made (it
  // takes what it keeps).
  for (int i = 1; i < 4; ++i) ref_take(bands[i]->refcount);
  fso_own out(new_fso_of_alphabets(4, bands, 0));
  for (int i = 1; i < 4; ++i) release_alph_o(bands[i], 0);
  if (out == nullptr) return nullptr;
  FSOBJECT* o = out.get();
  // The alphabets are fetched again from the new object, which need not hold the very ones passed
  // in; the arc loop compares out0 with band0 for that reason.
  alph_o* out0 = o->getAlph(o, 0);
  alph_o* out1 = o->getAlph(o, 1);
  // The predicate name gets a label even when no arc carries it.
  find_or_add_alph_o(out0, predicate);
  // All states exist before the first arc is added, so arcs can lead forward and targets keep
  // their numbers.
  for (uint32_t s = 0; s < source->nb_states; ++s) o->addState(o);
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(32));
  fso_trans_buf* buf = source->getTransX(source);
  uint32_t in[2];
  for (uint32_t s = 0; s < source->nb_states; ++s) {
    const uint32_t v = source->stateType(source, s);
    if (v != 0) o->setStateType(o, s, v);
    for (fso_trans_buf* t = source->firstTransX(source, buf, s); t != nullptr;
         t = source->nextTransX(source, buf)) {
      source->labelsX(source, in, t);
      clear_d_string(text.get());
      string_of_id_alph_o(src1, text.get(), in[1]);
      const std::string band1 = get_d_string(text.get());
      const std::string arg = argument_label(band1, predicate);
      uint32_t labels[4] = {in[0], 0, 0, 0};
      // When the object holds another alphabet for band 0, the source ids mean nothing in it, so
      // the label is looked up again by its text.
      if (out0 != band0) {
        clear_d_string(text.get());
        string_of_id_alph_o(band0, text.get(), in[0]);
        labels[0] = find_or_add_alph_o(out0, get_d_string(text.get()));
      }
      // An argument text goes in under its rewritten form and any other under its own; only the
      // first kind gets the capture kind and weight.
      labels[1] = find_or_add_alph_o(out1, arg.empty() ? band1.c_str() : arg.c_str());
      if (!arg.empty()) {
        labels[2] = FSRULES_CAPTURE_KIND;
        labels[3] = FSRULES_CAPTURE_WEIGHT;
      }
      o->addTrans(o, s, labels, source->arrStateX(source, t));
    }
  }
  // The buffer has no owning pointer: a return added inside the loop above would have to free it
  // first.
  source->freeTransX(source, buf);
  return out.release();
}
