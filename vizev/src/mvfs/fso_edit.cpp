/*
 * Copies, edits, tests, reverses and converts automata through the function slots of FSOBJECT, so
 * the same loops serve different kinds. A walk reads each transition into a buffer that its guard
 * frees at the end; the next step overwrites it, so a second walk at the same time needs its own
 * buffer. The copying routines empty the target, add all states, then set types and add
 * transitions, which keeps the source's state numbers. Epsilon symbols live both in the properties
 * and in the band's alphabet. The dictionary builder reads its file twice, with a temporary file
 * in between.
 */
#include "mvfs/fso_edit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/at_l44.h"
#include "mvfs/at_l44_build.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"

namespace {

using trans_buf = fso_trans_guard;

fso_props* props_of(FSOBJECT* f) { return f->props != nullptr ? f->props(f) : nullptr; }

}  // namespace

// ---- copies ----

void copy_into_fso(FSOBJECT* dst, FSOBJECT* src) {
  const uint32_t n = src->spaceDim(src);
  if (dst->setAlph != nullptr && dst->getAlph != nullptr && src->getAlph != nullptr) {
    for (uint32_t b = 0; b < n; ++b) {
      alph_o* a = src->getAlph(src, b);
      if (dst->getAlph(dst, b) != a) dst->setAlph(dst, b, a);
    }
  }
  // Emptying dst makes its states count from 0 again, so the state added for s gets the number s
  // and arrival numbers can be copied unchanged.
  dst->clear(dst);
  // Must come before nb_states is read, because a reset may change how many states a lazy source
  // holds.
  if (src->reset != nullptr) src->reset(src);
  std::vector<uint32_t> labels(n > 0 ? n : 1);
  trans_buf buf(src);
  if (buf.get() == nullptr) return;
  // All states first: some kinds accept a transition only towards a state
  // that exists already.
  const uint32_t nb = src->nb_states;
  for (uint32_t s = 0; s < nb; ++s) dst->addState(dst);
  for (uint32_t s = 0; s < nb; ++s) {
    const uint32_t d = s;
    dst->setStateType(dst, d, src->stateType(src, s));
    for (fso_trans_buf* t = src->firstTransX(src, buf.get(), s); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      dst->addTrans(dst, d, labels.data(), src->arrStateX(src, t));
    }
  }
  fso_props* dp = props_of(dst);
  fso_props* sp = props_of(src);
  if (dp != nullptr && sp != nullptr && dp != sp) copy_fso_props(dp, sp);
}

namespace {

// Gives dst src's band alphabets where they differ.
void take_alphabets(FSOBJECT* dst, FSOBJECT* src, uint32_t n) {
  if (dst->setAlph == nullptr || dst->getAlph == nullptr || src->getAlph == nullptr) return;
  for (uint32_t b = 0; b < n; ++b) {
    alph_o* a = src->getAlph(src, b);
    if (dst->getAlph(dst, b) != a) dst->setAlph(dst, b, a);
  }
}

}  // namespace

// Walks src by transition handles instead of buffers. A source that lacks one of the four handle
// slots still gives its states, types and alphabets, and properties are not copied in either case.
void copy_into_fso_legacy(FSOBJECT* dst, FSOBJECT* src) {
  const uint32_t n = src->spaceDim(src);
  dst->clear(dst);
  take_alphabets(dst, src, n);
  const uint32_t nb = src->nb_states;
  for (uint32_t s = 0; s < nb; ++s) dst->addState(dst);
  const bool walkable = src->firstTrans != nullptr && src->nextTrans != nullptr &&
                        src->label != nullptr && src->arrState != nullptr;
  std::vector<uint32_t> labels(n > 0 ? n : 1);
  for (uint32_t s = 0; s < nb; ++s) {
    dst->setStateType(dst, s, src->stateType(src, s));
    if (!walkable) continue;
    // Kinds that refuse the older interface answer 100000000.
    for (fso_handle h = FSO_firstTrans(src, s, __FILE__, __LINE__); h != 0 && h != FSO_NONE;
         h = FSO_nextTrans(src, h, __FILE__, __LINE__)) {
      for (uint32_t b = 0; b < n; ++b) labels[b] = src->label(src, h, b);
      dst->addTrans(dst, s, labels.data(), src->arrState(src, h));
    }
  }
}

// Copies src whole and answers how many transitions carry a band-0 text found in words. Each
// transition counts, not each word: the single word a against transitions a, a and b gives 2.
// Failure also answers 0, and when building the word set fails dst has not been cleared yet.
uint32_t copy_fso_with_words(FSOBJECT* dst, FSOBJECT* src, const d_strings* words, uint32_t count) {
  using hash_string_own = std::unique_ptr<hash_string, free_fn<free_hash_string>>;
  using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  hash_string_own set(new_hash_string(count > 0 ? 2 * count : 1, 0));
  d_string_own text(new_d_string(64));
  if (set == nullptr || text == nullptr) return 0;
  for (uint32_t k = 0; k < count; ++k)
    if (add_hash_string(set.get(), get_d_strings(nullptr, words, k), k) < 0) return 0;
  const uint32_t n = src->spaceDim(src);
  dst->clear(dst);
  take_alphabets(dst, src, n);
  alph_o* band0 = src->getAlph != nullptr ? src->getAlph(src, 0) : nullptr;
  if (band0 != nullptr && band0->string_of_id == nullptr) band0 = nullptr;
  trans_buf buf(src);
  if (buf.get() == nullptr) return 0;
  std::vector<uint32_t> labels(n > 0 ? n : 1);
  const uint32_t nb = src->nb_states;
  for (uint32_t s = 0; s < nb; ++s) dst->addState(dst);
  uint32_t found = 0;
  for (uint32_t s = 0; s < nb; ++s) {
    dst->setStateType(dst, s, src->stateType(src, s));
    for (fso_trans_buf* t = src->firstTransX(src, buf.get(), s); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      if (band0 != nullptr) {
        clear_d_string(text.get());
        band0->string_of_id(band0, text.get(), labels[0]);
        if (find_hash_string(get_d_string(text.get()), set.get()) != MV_NONE) ++found;
      }
      dst->addTrans(dst, s, labels.data(), src->arrStateX(src, t));
    }
  }
  return found;
}

// Touches the properties alone, not dst's alphabet, unlike set_epsilon_fso. A source band without
// a symbol passes MV_NONE on and so erases dst's symbol.
void copy_epsilon_fso(FSOBJECT* dst, uint32_t dst_band, FSOBJECT* src, uint32_t src_band) {
  fso_props* dp = props_of(dst);
  if (dp == nullptr || dst_band >= dp->nb_bands) return;
  dp->epsilon[dst_band] = epsilon_of_band_fso(src, src_band);
}

// MV_NONE covers three cases that the caller cannot tell apart: no properties, a band out of
// range, and no symbol set.
uint32_t epsilon_of_band_fso(FSOBJECT* fso, uint32_t band) {
  const fso_props* p = props_of(fso);
  if (p == nullptr || band >= p->nb_bands) return MV_NONE;
  return p->epsilon[band];
}

// ---- labels ----

void replace_label_fso(FSOBJECT* fso, uint32_t old_label, uint32_t new_label, uint32_t band) {
  trans_buf buf(fso);
  if (buf.get() == nullptr) return;
  const uint32_t nb = fso->nb_states;
  // Labels change in place during the walk, and no search is made for another transition with
  // new_label: a state with labels 3 and 7 ends with 7 twice when 3 is replaced by 7, which may
  // cost determinism.
  for (uint32_t s = 0; s < nb; ++s)
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t))
      if (fso->labelX(fso, t, band) == old_label) fso->chgLabelX(fso, t, band, new_label);
}

// Removes the matching transitions of one state in two stages, because deleteTransX needs the
// transition before the one it removes and the first has none. With labels 5 5 2 5 and label 5,
// the first loop removes the leading two, 2 is kept and becomes prev, and the last 5 is removed
// after it.
void delete_label_trans_fso(FSOBJECT* fso, uint32_t state, uint32_t label, uint32_t band) {
  if (state >= fso->nb_states) return;
  trans_buf cur(fso);
  trans_buf prev(fso);
  if (cur.get() == nullptr || prev.get() == nullptr) return;
  const uint32_t size = fso->sizeTransX(fso);
  // Leading matches go with deleteFirstTransX.
  for (;;) {
    fso_trans_buf* t = fso->firstTransX(fso, cur.get(), state);
    if (t == nullptr) return;
    if (fso->labelX(fso, t, band) != label) break;
    fso->deleteFirstTransX(fso, state);
  }
  // cur holds the first (kept) transition; walk with the previous one saved.
  std::memcpy(prev.get(), cur.get(), size);
  fso_trans_buf* t = fso->nextTransX(fso, cur.get());
  while (t != nullptr) {
    if (fso->labelX(fso, t, band) == label) {
      // Leaves the following transition in cur (or none): prev stays.
      t = fso->deleteTransX(fso, state, prev.get(), cur.get());
    } else {
      std::memcpy(prev.get(), cur.get(), size);
      t = fso->nextTransX(fso, cur.get());
    }
  }
}

// ---- paths ----

uint32_t add_path_with_buffer_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels,
                                  uint32_t type, void* buffer, uint32_t* scratch) {
  // labels holds n words a step and ends with FSO_END where a step would begin: with two bands, 1
  // 2 3 4 FSO_END is a path of two steps. scratch needs room for n words, and buffer must be one
  // made for this automaton.
  const uint32_t n = fso->spaceDim(fso);
  // Only state 0 is created on demand, and only in an empty automaton; any other missing state
  // answers FSO_NONE.
  if (fso->nb_states == 0 && state == 0) fso->addState(fso);
  if (state >= fso->nb_states) return FSO_NONE;
  uint32_t cur = state;
  const uint32_t* step = labels;
  // Follow existing transitions as long as one matches on every band.
  while (step[0] != FSO_END) {
    uint32_t next = FSO_NONE;
    for (fso_trans_buf* t = fso->firstTransX(fso, buffer, cur); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      fso->labelsX(fso, scratch, t);
      if (std::memcmp(scratch, step, n * sizeof(uint32_t)) == 0) {
        next = fso->arrStateX(fso, t);
        break;
      }
    }
    // The first step without a match ends the sharing. After the word cat, adding car reuses the
    // states of c and a and creates one state for r.
    if (next == FSO_NONE) break;
    cur = next;
    step += n;
  }
  // Add the rest.
  while (step[0] != FSO_END) {
    // addState answers the new number of states.
    const uint32_t s = fso->addState(fso) - 1;
    fso->addTrans(fso, cur, step, s);
    cur = s;
    step += n;
  }
  // The last state takes the new type even when the whole path was there before, and an empty path
  // sets the type of state itself.
  fso->setStateType(fso, cur, type);
  if (fso_props* p = props_of(fso)) p->tree = FSO_YES;
  return cur;
}

uint32_t add_path_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t type) {
  trans_buf buf(fso);
  if (buf.get() == nullptr) return FSO_NONE;
  std::vector<uint32_t> scratch(fso->spaceDim(fso) + 1);
  return add_path_with_buffer_fso(fso, state, labels, type, buf.get(), scratch.data());
}

// ---- structural tests ----

int is_deterministic_fso(FSOBJECT* fso, uint32_t* state) {
  if (fso->type == FSO_MUL_L4)
    return is_deterministic_mul_l4(static_cast<const MUL_L4*>(fso->underlying), state);
  const uint32_t n = fso->spaceDim(fso);
  trans_buf a(fso);
  trans_buf b(fso);
  // A missing buffer answers 0 like a real conflict, but leaves *state unset.
  if (a.get() == nullptr || b.get() == nullptr) return 0;
  const uint32_t size = fso->sizeTransX(fso);
  std::vector<uint32_t> la(n + 1), lb(n + 1);
  const uint32_t nb = fso->nb_states;
  for (uint32_t s = 0; s < nb; ++s) {
    for (fso_trans_buf* t = fso->firstTransX(fso, a.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      fso->labelsX(fso, la.data(), t);
      // Starting the second walk from a copy of the current position compares each pair once,
      // without relying on sorted lists: 4 transitions take at most 6 comparisons. Equal labels
      // fail even with equal arrivals.
      std::memcpy(b.get(), a.get(), size);
      for (fso_trans_buf* u = fso->nextTransX(fso, b.get()); u != nullptr;
           u = fso->nextTransX(fso, u)) {
        fso->labelsX(fso, lb.data(), u);
        if (std::memcmp(la.data(), lb.data(), n * sizeof(uint32_t)) == 0) {
          if (state != nullptr) *state = s;
          return 0;
        }
      }
    }
  }
  return 1;
}

// Explores from state 0 and answers 1 when every state met has a single way in; states that cannot
// be reached are not looked at. One buffer is enough because arrivals are stacked and visited
// after the current walk has ended.
int is_tree_fso(FSOBJECT* fso) {
  const uint32_t nb = fso->nb_states;
  if (nb == 0) return 1;
  trans_buf buf(fso);
  if (buf.get() == nullptr) return 0;
  std::vector<bool> seen(nb, false);
  std::vector<uint32_t> stack{0};
  seen[0] = true;
  while (!stack.empty()) {
    const uint32_t s = stack.back();
    stack.pop_back();
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      const uint32_t a = fso->arrStateX(fso, t);
      // An arrival at 0 closes a cycle, and one already seen has a second way in. The range test
      // has to come before seen is indexed.
      if (a == 0 || a >= nb || seen[a]) return 0;
      seen[a] = true;
      stack.push_back(a);
    }
  }
  return 1;
}

// Fills counts[s] with the number of accepting paths from s, a state being ready once all its
// arrivals are. For 0 to 1, 0 to 2 and 1 to 2 with 2 final, it finds 1 for state 2, 1 for state 1
// and 2 for state 0. Paths are counted, so a word with two paths counts twice.
int count_paths_fso(d_int* counts, FSOBJECT* fso) {
  const uint32_t nb = fso->nb_states;
  if (nb > 0 && !ensure_d_int(counts, nb)) return 0;
  trans_buf buf(fso);
  if (buf.get() == nullptr) return 0;
  std::vector<bool> done(nb, false);
  uint32_t left = nb;
  while (left > 0) {
    uint32_t completed = 0;
    // Going from the highest number down finishes in one pass when transitions lead to higher
    // numbers; other orders need further passes.
    for (uint32_t s = nb; s-- > 0;) {
      if (done[s]) continue;
      uint32_t total = fso->stateType(fso, s) != 0 ? 1u : 0u;
      bool ready = true;
      for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
           t = fso->nextTransX(fso, t)) {
        const uint32_t a = fso->arrStateX(fso, t);
        if (a >= nb || !done[a]) {
          ready = false;
          break;
        }
        total += static_cast<uint32_t>(counts->data[a]);
      }
      if (!ready) continue;
      counts->data[s] = static_cast<int32_t>(total);
      done[s] = true;
      ++completed;
    }
    // A pass without progress means a cycle or an arrival out of range. The states stuck on it get
    // -1, while the counts already finished stay valid.
    if (completed == 0) {
      for (uint32_t s = 0; s < nb; ++s)
        if (!done[s]) counts->data[s] = -1;
      return 0;
    }
    left -= completed;
  }
  return 1;
}

// ---- epsilon symbols ----

void set_epsilon_fso(FSOBJECT* fso, uint32_t band, uint32_t symbol) {
  // The symbol is written to the properties and to the band's alphabet. The alphabet can be shared
  // with other automata, so setting it there reaches them too.
  fso_props* p = props_of(fso);
  if (p != nullptr && band < p->nb_bands) p->epsilon[band] = symbol;
  alph_o* a = fso->getAlph != nullptr ? fso->getAlph(fso, band) : nullptr;
  if (a == nullptr || a->setEpsilon == nullptr) return;
  if (a->getEpsilon != nullptr && a->getEpsilon(a) == symbol) return;
  a->setEpsilon(a, symbol);
}

void set_epsilon_text_fso(FSOBJECT* fso, uint32_t band, const char* text) {
  alph_o* a = fso->getAlph != nullptr ? fso->getAlph(fso, band) : nullptr;
  if (a == nullptr || a->find_or_add == nullptr) return;
  set_epsilon_fso(fso, band, a->find_or_add(a, text));
}

namespace {

// The epsilon symbol chosen for a band that has none, or FSO_NONE after an
// unknown alphabet kind was reported.
uint32_t choose_epsilon(FSOBJECT* fso, uint32_t band) {
  alph_o* a = fso->getAlph != nullptr ? fso->getAlph(fso, band) : nullptr;
  const uint32_t tag = a != nullptr ? a->tag : 0;
  if (tag == ALPH_TAG_STRING_DIC) {
    std::string candidate = "E";
    uint32_t taken = 0;
    for (uint32_t k = 0;; ++k) {
      if (k == 1) candidate = "<E>";
      if (k == 2) candidate = "<?";
      if (k > 2) candidate += '?';
      if (taken >= 100)
        p_throw(1, "I can't find a default symbol shorter than 100 -- something is wrong.\n");
      if (a->find(a, candidate.c_str()) == MV_NONE) return a->find_or_add(a, candidate.c_str());
      ++taken;
    }
  }
  if (tag == ALPH_TAG_CHAR) {
    // The labels of every band share one table, so the symbol found is unused in all of them and
    // can serve any band.
    bool used[256] = {};
    const uint32_t n = fso->spaceDim(fso);
    std::vector<uint32_t> labels(n + 1);
    trans_buf buf(fso);
    if (buf.get() == nullptr) return FSO_NONE;
    for (uint32_t s = 0; s < fso->nb_states; ++s)
      for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
           t = fso->nextTransX(fso, t)) {
        fso->labelsX(fso, labels.data(), t);
        for (uint32_t b = 0; b < n; ++b)
          if (labels[b] < 256) used[labels[b]] = true;
      }
    // The lowest free value is taken: with 0, 1 and 3 in use it is 2. The value 255 is not
    // offered.
    for (uint32_t v = 0; v < 255; ++v)
      if (!used[v]) return v;
    p_throw(1, "I can't find any unused symbol to create a default symbol.\n");
    return 255;
  }
  p_throw(0, "Unknown alphabet type.\n");
  return FSO_NONE;
}

}  // namespace

// FSO_NONE as band means every band: band 0 keeps or gets a symbol, and the bands without one
// receive the same number. With symbols 7, none, 4 the result is 7, 7, 4.
void create_epsilon_if_absent_fso(FSOBJECT* fso, uint32_t band) {
  fso_props* p = props_of(fso);
  if (p == nullptr) return;
  const uint32_t first = band == FSO_NONE ? 0 : band;
  if (first >= p->nb_bands) return;
  uint32_t symbol = p->epsilon[first];
  if (symbol == MV_NONE) {
    symbol = choose_epsilon(fso, first);
    if (symbol == FSO_NONE) return;
    set_epsilon_fso(fso, first, symbol);
  }
  if (band == FSO_NONE) {
    const uint32_t n = fso->spaceDim(fso);
    for (uint32_t b = 1; b < n && b < p->nb_bands; ++b)
      if (p->epsilon[b] == MV_NONE) set_epsilon_fso(fso, b, symbol);
  }
  p->has_epsilon = FSO_YES;
}

// Each band chooses for itself here, so the symbols may differ between bands, unlike the call with
// FSO_NONE.
void create_epsilon_all_bands_fso(FSOBJECT* fso) {
  const uint32_t n = fso->spaceDim(fso);
  for (uint32_t b = 0; b < n; ++b) create_epsilon_if_absent_fso(fso, b);
}

void create_epsilon_bands_fso(FSOBJECT* fso, uint32_t n, const uint32_t* bands) {
  for (uint32_t k = 0; k < n; ++k) create_epsilon_if_absent_fso(fso, bands[k]);
}

// ---- bands ----

namespace {

// Copies every state of src with its type, and every transition with label
// i taken from src's band bands[i], into dst (empty).
void copy_selected_bands(FSOBJECT* dst, FSOBJECT* src, uint32_t n, const uint32_t* bands) {
  const uint32_t sn = src->spaceDim(src);
  std::vector<uint32_t> in(sn + 1), out(n + 1);
  trans_buf buf(src);
  if (buf.get() == nullptr) return;
  const uint32_t nb = src->nb_states;
  for (uint32_t s = 0; s < nb; ++s) dst->addState(dst);
  for (uint32_t s = 0; s < nb; ++s) {
    dst->setStateType(dst, s, src->stateType(src, s));
    for (fso_trans_buf* t = src->firstTransX(src, buf.get(), s); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, in.data(), t);
      // Band i of the result comes from bands[i], so bands may be reordered, repeated or left out:
      // bands 2, 0 turn labels 5 6 7 into 7 5. The indices are used unchecked, and the callers
      // test them first.
      for (uint32_t i = 0; i < n; ++i) out[i] = in[bands[i]];
      dst->addTrans(dst, s, out.data(), src->arrStateX(src, t));
    }
  }
}

}  // namespace

FSOBJECT* swb_fso(FSOBJECT* fso, uint32_t b1, uint32_t b2) {
  const uint32_t n = fso->spaceDim(fso);
  if (b1 >= n) {
    P_THROWF(0, "Argument for first band is %u, but <fso> only has %u bands (dimensions)\n", b1, n);
    return nullptr;
  }
  if (b2 >= n) {
    P_THROWF(0, "Argument for second band is %u, but <fso> only has %u bands (dimensions)\n", b2,
             n);
    return nullptr;
  }
  std::vector<uint32_t> perm(n);
  for (uint32_t i = 0; i < n; ++i) perm[i] = i;
  perm[b1] = b2;
  perm[b2] = b1;
  std::vector<alph_o*> alphs(n);
  for (uint32_t i = 0; i < n; ++i) alphs[i] = fso->getAlph(fso, perm[i]);
  FSOBJECT* out = new_fso_of_alphabets(n, alphs.data(), 1);
  if (out == nullptr) return nullptr;
  copy_selected_bands(out, fso, n, perm.data());
  return out;
}

// The indices are tested before dst is cleared, so a band out of range leaves dst as it was. dst
// must already have n bands.
void select_bands_into_fso(FSOBJECT* dst, FSOBJECT* src, uint32_t n, const uint32_t* bands) {
  const uint32_t sn = src->spaceDim(src);
  for (uint32_t i = 0; i < n; ++i)
    if (bands[i] >= sn) return;
  dst->clear(dst);
  if (dst->setAlph != nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      alph_o* a = src->getAlph(src, bands[i]);
      if (dst->getAlph(dst, i) != a) dst->setAlph(dst, i, a);
    }
  }
  fso_props* dp = props_of(dst);
  fso_props* sp = props_of(src);
  if (dp != nullptr && sp != nullptr) {
    // The object-wide properties come first, then each band's own, which have to follow their
    // band: entry i is taken from entry bands[i].
    copy_fso_props_global(dp, sp);
    for (uint32_t i = 0; i < n && i < dp->nb_bands; ++i)
      if (bands[i] < sp->nb_bands) copy_fso_props_band(dp, i, sp, bands[i]);
  }
  copy_selected_bands(dst, src, n, bands);
}

FSOBJECT* select_bands_fso(FSOBJECT* fso, uint32_t n, const uint32_t* bands) {
  const uint32_t sn = fso->spaceDim(fso);
  if (n == 0) return nullptr;
  std::vector<alph_o*> alphs(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (bands[i] >= sn) return nullptr;
    alphs[i] = fso->getAlph(fso, bands[i]);
  }
  FSOBJECT* out = new_fso_of_alphabets(n, alphs.data(), 1);
  if (out == nullptr) return nullptr;
  select_bands_into_fso(out, fso, n, bands);
  return out;
}

// ---- alphabet compatibility ----

int alphabet_compatible_fso(FSOBJECT* fso, alph_o* alphabet, uint32_t band) {
  alph_o* own = fso->getAlph(fso, band);
  if (own == alphabet) return 1;
  if (own != nullptr && alphabet != nullptr && (own->source == alphabet || alphabet->source == own))
    return 1;
  const auto is_string = [](const alph_o* a) {
    return a != nullptr && std::string(alph_kind_name(a)) == "STRING";
  };
  // The numbers of a STRING alphabet mean something only within it, so two unrelated alphabets
  // pass only when neither is of that kind; a missing one counts as not STRING.
  return !is_string(own) && !is_string(alphabet) ? 1 : 0;
}

int alphabets_compatible_fso(FSOBJECT* fso1, FSOBJECT* fso2) {
  const uint32_t n = fso1->spaceDim(fso1);
  if (fso2->spaceDim(fso2) < n) return 0;
  for (uint32_t b = 0; b < n; ++b)
    if (!alphabet_compatible_fso(fso1, fso2->getAlph(fso2, b), b)) return 0;
  return 1;
}

// Puts value on the transitions leaving state 0 and 0 on the rest, so a path that does not come
// back to state 0 carries it once: value 5 over three steps gives 5, 0, 0.
FSOBJECT* add_int_band_fso(FSOBJECT* fso, int32_t value) {
  const uint32_t n = fso->spaceDim(fso);
  alph_o* weights = init_alph_o_from_type(ALPH_TAG_INT);
  if (weights == nullptr) return nullptr;
  std::vector<alph_o*> alphs(n + 1);
  for (uint32_t b = 0; b < n; ++b) alphs[b] = fso->getAlph(fso, b);
  alphs[n] = weights;
  FSOBJECT* out = new_fso_of_alphabets(n + 1, alphs.data(), 1);
  // A kind that keeps no reference on the new alphabet leaves it to us.
  if (out == nullptr || out->getAlph(out, n) != weights) release_alph_o(weights, 0);
  if (out == nullptr) return nullptr;
  std::vector<uint32_t> labels(n + 1);
  trans_buf buf(fso);
  if (buf.get() == nullptr) {
    free_fso(out);
    return nullptr;
  }
  const uint32_t nb = fso->nb_states;
  for (uint32_t s = 0; s < nb; ++s) out->addState(out);
  for (uint32_t s = 0; s < nb; ++s) {
    out->setStateType(out, s, fso->stateType(fso, s));
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      fso->labelsX(fso, labels.data(), t);
      labels[n] = s == 0 ? static_cast<uint32_t>(value) : 0u;
      out->addTrans(out, s, labels.data(), fso->arrStateX(fso, t));
    }
  }
  return out;
}

// ---- case ----

namespace {

// Only byte values go through tolower, which is defined for that range; 65 becomes 97 and 300
// stays 300. The mapping depends on the C locale.
uint32_t lower_label(uint32_t l) {
  return l < 256 ? static_cast<uint32_t>(std::tolower(static_cast<int>(l))) : l;
}

}  // namespace

// Lowering can make two transitions of a state equal. With A and a both leading to 3, one
// transition on a remains; with A to 3 and a to 4, the one met first stays and the other is
// dropped with a message.
void fso_tolower(FSOBJECT* dst, FSOBJECT* src) {
  const uint32_t n = src->spaceDim(src);
  dst->clear(dst);
  if (dst->setAlph != nullptr) {
    for (uint32_t b = 0; b < n; ++b) {
      alph_o* a = src->getAlph(src, b);
      if (dst->getAlph(dst, b) != a) dst->setAlph(dst, b, a);
    }
  }
  trans_buf buf(src);
  if (buf.get() == nullptr) return;
  std::vector<uint32_t> labels(n + 1);
  // (state, lowered band-0 label) -> arrival of the transition kept.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> kept;
  const uint32_t nb = src->nb_states;
  for (uint32_t s = 0; s < nb; ++s) dst->addState(dst);
  for (uint32_t s = 0; s < nb; ++s) {
    dst->setStateType(dst, s, src->stateType(src, s));
    for (fso_trans_buf* t = src->firstTransX(src, buf.get(), s); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      for (uint32_t b = 0; b < n; ++b) labels[b] = lower_label(labels[b]);
      const uint32_t arrival = src->arrStateX(src, t);
      auto [it, added] = kept.emplace(std::make_pair(s, labels[0]), arrival);
      if (added) {
        dst->addTrans(dst, s, labels.data(), arrival);
      } else if (it->second != arrival) {
        const int c = static_cast<int>(labels[0] & 0xFF);
        P_THROWF(0, "incompatible arrival states on transitions on %c and %c\n", c,
                 std::toupper(c));
      }
    }
  }
}

// ---- reversal ----

namespace {

// Snapshot of the transitions of one state: labels (n words) and arrival.
struct arc_copy {
  std::vector<uint32_t> labels;
  uint32_t arrival;
};

// Taking a snapshot frees the buffer for other walks and lets reverse_fso add transitions to the
// state it has just read.
std::vector<arc_copy> arcs_of_state(FSOBJECT* f, fso_trans_buf* buf, uint32_t state, uint32_t n) {
  std::vector<arc_copy> out;
  std::vector<uint32_t> labels(n + 1);
  for (fso_trans_buf* t = f->firstTransX(f, buf, state); t != nullptr; t = f->nextTransX(f, t)) {
    f->labelsX(f, labels.data(), t);
    out.push_back({std::vector<uint32_t>(labels.begin(), labels.begin() + n), f->arrStateX(f, t)});
  }
  return out;
}

}  // namespace

// Turns each transition round and exchanges state 0 with the chosen start b, the other states
// keeping their numbers. For x from 0 to 1 and y from 1 to 2, with 2 final, b is 2; the result has
// y from 0 to 1 and x from 1 to 2, and its state 2 is final. Further final states are entered from
// the start by epsilon transitions.
FSOBJECT* reverse_fso(FSOBJECT* fso) {
  const uint32_t n = fso->spaceDim(fso);
  const fso_props* p = props_of(fso);
  const bool with_default = p != nullptr && p->default_band != MV_NONE && p->default_band < n &&
                            p->default_band < p->nb_bands;
  const uint32_t k = with_default ? p->default_band : 0;
  const uint32_t a = with_default ? p->defaults[k] : MV_NONE;

  FSOBJECT* res = new_fso_like(fso, 1);
  if (res == nullptr) return nullptr;
  const uint32_t nb = fso->nb_states;
  if (nb == 0) return res;
  trans_buf sbuf(fso);
  trans_buf rbuf(res);
  if (sbuf.get() == nullptr || rbuf.get() == nullptr) {
    free_fso(res);
    return nullptr;
  }

  // The result's start: the first final state without transitions, else the
  // first final state.
  uint32_t b = FSO_NONE, first_final = FSO_NONE, bare_finals = 0;
  bool final_with_trans = false;
  for (uint32_t i = 0; i < nb; ++i) {
    if (fso->stateType(fso, i) == 0) continue;
    if (first_final == FSO_NONE) first_final = i;
    if (fso->firstTransX(fso, sbuf.get(), i) == nullptr) {
      ++bare_finals;
      if (b == FSO_NONE) b = i;
    } else {
      final_with_trans = true;
    }
  }
  // Without a final state free of transitions, a final state cannot be the
  // start: paths entering it would pass through the epsilon links again and
  // accept words outside the mirror language. A fresh start state (one past
  // the source's states) takes b's place, and every final state is linked.
  const bool fresh_start = b == FSO_NONE && first_final != FSO_NONE;
  if (b == FSO_NONE) b = first_final != FSO_NONE ? nb : 0;
  // A single final state without transitions becomes the start itself and needs no link. Every
  // other set of final states, unless empty, has several entries or a fresh start and is entered
  // through epsilon.
  const bool need_eps = final_with_trans || bare_finals > 1;
  fso_props* rp = props_of(res);
  std::vector<uint32_t> eps(n + 1, MV_NONE);
  if (need_eps) {
    // Keep the source's epsilon symbols; choose missing ones against the
    // source's labels, so that no label of the source becomes epsilon.
    for (uint32_t band = 0; band < n; ++band) {
      uint32_t e = epsilon_of_band_fso(fso, band);
      if (e == MV_NONE) e = epsilon_of_band_fso(res, band);
      if (e == MV_NONE) e = choose_epsilon(fso, band);
      if (e == FSO_NONE) {
        free_fso(res);
        return nullptr;
      }
      set_epsilon_fso(res, band, e);
      eps[band] = e;
    }
    if (rp != nullptr) rp->has_epsilon = FSO_YES;
  }

  for (uint32_t i = 0; i < nb + (fresh_start ? 1 : 0); ++i) res->addState(res);
  // Its own inverse. With a fresh start b is nb, so old state 0 moves to nb and 0 is free for the
  // new start.
  const auto map = [b](uint32_t s) { return s == 0 ? b : s == b ? 0 : s; };
  // Without a final state the mirror language is empty: nothing is final.
  if (first_final != FSO_NONE) res->setStateType(res, map(0), 5);

  uint32_t trash = FSO_NONE;
  if (with_default) {
    trash = p->trash_state;
    if (trash == MV_NONE || trash >= nb) {
      trash = res->addState(res);
      res->setStateType(res, trash, 0);
    } else {
      trash = map(trash);
    }
    if (rp != nullptr && k < rp->nb_bands) {
      rp->default_band = k;
      rp->defaults[k] = a;
      rp->trash_state = trash;
    }
  }

  const auto has_band0 = [&](uint32_t state, uint32_t label, uint32_t* arrival) {
    for (fso_trans_buf* t = res->firstTransX(res, rbuf.get(), state); t != nullptr;
         t = res->nextTransX(res, t))
      if (res->labelX(res, t, 0) == label) {
        if (arrival != nullptr) *arrival = res->arrStateX(res, t);
        return true;
      }
    return false;
  };

  for (uint32_t i = 0; i < nb; ++i) {
    const uint32_t d = map(i);
    // b is state 0 in the result already; a link there would loop on the start.
    if (fso->stateType(fso, i) != 0 && i != b) res->addTrans(res, 0, eps.data(), d);
    const std::vector<arc_copy> out = arcs_of_state(fso, sbuf.get(), i, n);
    for (const arc_copy& q : out) {
      const uint32_t e = map(q.arrival);
      if (with_default && q.labels[k] == a) {
        const bool note = has_band0(e, a, nullptr);
        std::vector<uint32_t> seen;  // the set S of band-k labels
        const auto in_seen = [&](uint32_t h) {
          return std::find(seen.begin(), seen.end(), h) != seen.end();
        };
        // A default transition stands for the symbols that have no transition of their own at the
        // source state. Once it is turned round, the state it now leaves does not know that list,
        // so the other labels of band k are collected and get explicit transitions.
        for (const arc_copy& u : out) {
          const uint32_t h = u.labels[k];
          if (h == a) continue;
          if (!in_seen(h)) seen.push_back(h);
          if (note) {
            for (const arc_copy& v : arcs_of_state(res, rbuf.get(), e, n))
              if (v.labels[k] == a) {
                std::vector<uint32_t> l = v.labels;
                l[k] = h;
                res->addTrans(res, e, l.data(), v.arrival);
              }
          } else if (!has_band0(e, h, nullptr)) {
            res->addTrans(res, e, u.labels.data(), trash);
          }
        }
        for (const arc_copy& w : arcs_of_state(res, rbuf.get(), e, n)) {
          const uint32_t h = w.labels[k];
          // Labels handled above are passed over, and so are epsilon links, which read no symbol.
          if (in_seen(h) || (need_eps && h == eps[k])) continue;
          res->addTrans(res, e, w.labels.data(), d);
          seen.push_back(h);
        }
      } else if (with_default) {
        uint32_t to = FSO_NONE;
        if (has_band0(e, a, &to)) res->addTrans(res, e, q.labels.data(), to);
      }
      res->addTrans(res, e, q.labels.data(), d);
    }
  }
  return res;
}

// ---- A* L A* ----

int ext_Astar_L_Astar(FSOBJECT* fso) {
  // Every band needs a default symbol, for the loop on state 0 is built from them; without one a
  // message is given and the automaton is left unchanged.
  const uint32_t n = fso->spaceDim(fso);
  const fso_props* p = props_of(fso);
  bool complete = p != nullptr && p->nb_bands >= n;
  for (uint32_t b = 0; complete && b < n; ++b) complete = p->defaults[b] != MV_NONE;
  if (!complete) {
    P_THROWF(0, "The object does not have a default symbol in all dimensions\n");
    return 0;
  }
  if (fso->nb_states == 0) fso->addState(fso);
  trans_buf buf(fso);
  if (buf.get() == nullptr) return 0;
  std::vector<uint32_t> any(p->defaults, p->defaults + n);
  any.push_back(0);
  fso->setStateType(fso, 0, 5);
  fso->addTrans(fso, 0, any.data(), 0);
  // Taken after the loop was added, so the loop is among the transitions given to the final states
  // that have transitions of their own.
  const std::vector<arc_copy> start = arcs_of_state(fso, buf.get(), 0, n);
  const uint32_t nb = fso->nb_states;
  for (uint32_t i = 1; i < nb; ++i) {
    if (fso->stateType(fso, i) != 0 && fso->firstTransX(fso, buf.get(), i) != nullptr)
      for (const arc_copy& t : start) fso->addTrans(fso, i, t.labels.data(), t.arrival);
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), i); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      const uint32_t to = fso->arrStateX(fso, t);
      // A transition into another final state that has no transitions is led to state 0 instead.
      // The state it led to is not removed, so the state numbers still hold.
      if (to < nb && fso->stateType(fso, to) != 0 && to != i) {
        // Only a final state without transitions is replaced by the start.
        trans_buf probe(fso);
        if (probe.get() != nullptr && fso->firstTransX(fso, probe.get(), to) == nullptr)
          fso->chgArrStateX(fso, t, 0);
      }
    }
  }
  return 1;
}

// ---- conversions ----

AT_L13* fso_to_at_l13(FSOBJECT* fso) {
  using at_l13_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
  using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  at_l13_own aut(init_at_l13(100));
  d_string_own text(new_d_string(64));
  if (aut == nullptr || text == nullptr) return nullptr;
  const uint32_t nb = fso->nb_states;
  if (!adjust_to_size_atl13(aut.get(), nb + 1)) return nullptr;
  for (uint32_t s = 0; s < nb; ++s)
    if (add_state_atl13(aut.get()) != s + 1) return nullptr;
  alph_o* band0 = fso->getAlph != nullptr ? fso->getAlph(fso, 0) : nullptr;
  if (band0 != nullptr && band0->string_of_id == nullptr) band0 = nullptr;
  trans_buf buf(fso);
  if (buf.get() == nullptr) return nullptr;
  for (uint32_t s = 0; s < nb; ++s) {
    aut->state[s]->type = fso->stateType(fso, s);
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      const uint32_t label = fso->labelX(fso, t, 0);
      // One byte stands for the label: the first byte of its text when the alphabet can give it,
      // else the low 8 bits of the number, so 300 becomes 44. Symbols whose texts begin alike fall
      // together, and bands other than 0 are left out.
      uint32_t byte = label & 0xFFu;
      if (band0 != nullptr) {
        clear_d_string(text.get());
        band0->string_of_id(band0, text.get(), label);
        byte = static_cast<uint8_t>(get_d_string(text.get())[0]);
      }
      if (!add_trans_atl13(aut.get(), s, byte, fso->arrStateX(fso, t))) return nullptr;
    }
  }
  const fso_props* sp = props_of(fso);
  if (sp != nullptr) {
    copy_fso_props_global(aut->props, sp);
    if (sp->nb_bands > 0) copy_fso_props_band(aut->props, 0, sp, 0);
  }
  return aut.release();
}

namespace {

// Removes the work file when the call ends, whichever way it ends.
class work_file {
 public:
  work_file() : name_(new_d_string(256)) {}
  ~work_file() {
    if (name_ == nullptr) return;
    // Without created_ the name may not refer to a file made here, so nothing is removed.
    if (created_) std::remove(get_d_string(name_));
    free_d_string(name_);
  }
  work_file(const work_file&) = delete;
  work_file& operator=(const work_file&) = delete;
  // Creates the file; its stream (open for writing), or null.
  FILE* create() {
    FILE* fp = nullptr;
    if (name_ == nullptr || make_temp_file(name_, &fp, nullptr) != 0) return nullptr;
    created_ = true;
    return fp;
  }
  const char* name() const { return get_d_string(name_); }

 private:
  d_string* name_;
  bool created_ = false;
};

// Holds one reference of an alphabet for the call.
class alph_hold {
 public:
  // A reference is taken where owner is 0, to match the 0 passed to release_alph_o in the
  // destructor.
  explicit alph_hold(alph_o* a) : a_(a) {
    if (a_ != nullptr && a_->owner == 0) ref_take(a_->refcount);
  }
  ~alph_hold() {
    if (a_ != nullptr) release_alph_o(a_, 0);
  }
  alph_hold(const alph_hold&) = delete;
  alph_hold& operator=(const alph_hold&) = delete;
  alph_o* get() const { return a_; }

 private:
  alph_o* a_;
};

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// Writes every component of each non-empty line of dic (the text up to the
// separator, the information mark or the end; nothing from the information
// mark on) on its own line of out. False when a line cannot be read whole.
bool write_components(FILE* out, FILE* dic, char separator, char info) {
  using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
  d_string_own line(new_d_string(1024));
  if (line == nullptr) return false;
  while (fgets_d_string(line.get(), dic)) {
    const char* p = get_d_string(line.get());
    const uint64_t len = length_d_string(line.get());
    if (len == 0) continue;
    uint64_t i = 0;
    for (;;) {
      // With a space as separator and a comma as mark, the line "new york,N" gives the lines new
      // and york. A separator at the end of the line gives an empty component, written as an empty
      // line.
      const uint64_t start = i;
      while (i < len && p[i] != separator && p[i] != info) ++i;
      std::fwrite(p + start, 1, i - start, out);
      std::fputc('\n', out);
      if (i >= len || p[i] == info) break;
      ++i;  // the separator
    }
  }
  // Buffered output may fail only at this point, so the flush decides whether the file can be read
  // back.
  return std::fflush(out) == 0;
}

}  // namespace

// Needs the dictionary twice: the first pass collects its components to number them, the second
// reads the lines with an alphabet built on those numbers. Ownership moves along the steps, and
// the holders free what they have when a step fails. A failed step answers null.
FSOBJECT* dicnc_complete_via_temp_fso(const char* path, uint32_t n, char separator, char info,
                                      int option) {
  // 1. The dictionary and the work file.
  file_own dic(std::fopen(path, "r"));
  if (dic == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  work_file work;
  file_own out(work.create());
  if (out == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot create temp file\n", temp_base_dir());
    return nullptr;
  }
  // 2. One component a line.
  if (!write_components(out.get(), dic.get(), separator, info)) return nullptr;
  out.reset();
  dic.reset();

  // 3. The components' automaton, numbered, and their STRING alphabet.
  file_own in(std::fopen(work.name(), "r"));
  if (in == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot re-open temp file\n", work.name());
    return nullptr;
  }
  using at_l13_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
  at_l13_own words(build_at_l13_from_lines(in.get(), ',', n, 2));
  in.reset();
  if (words == nullptr) return nullptr;
  tr_l143_own numbering(new_tr_l143(words->nb_states + 1));
  if (numbering == nullptr || !tr_l143_from_at_l13(numbering.get(), words.get())) return nullptr;
  words.reset();
  // The wrapper (made once the transducer is filled, so that it has its
  // counts) owns the transducer from here on.
  fso_own numbering_fso(tr_l143_fso_wrap(numbering.get()));
  if (numbering_fso == nullptr) return nullptr;
  // Given up only after the wrapper exists: earlier, a failed wrap would lose the transducer; left
  // out, it would be freed twice.
  numbering.release();
  // Our reference keeps the transducer alive whatever the alphabet does with
  // its own; the alphabet holds it as its number automaton.
  ref_take(numbering_fso->refcount);
  // Declared after numbering_fso, so it is released before it when the function returns.
  alph_hold alphabet(string_alph_of_fso(numbering_fso.get()));
  if (alphabet.get() == nullptr) return nullptr;

  // 4. The dictionary's lines over that alphabet.
  file_own again(std::fopen(path, "r"));
  if (again == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  AT_L44* lines =
      build_at_l44_from_lines_with_alph(again.get(), n, separator, info, option, alphabet.get());
  again.reset();
  if (lines == nullptr) return nullptr;
  fso_own lines_fso(at_l44_fso_wrap(lines));
  if (lines_fso == nullptr) {
    free_at_l44(lines, 0);
    return nullptr;
  }

  // 5. Packed, row band 0.
  MUL_DIR_4* packed = mul_dir_4_row(lines_fso.get(), 0);
  lines_fso.reset();
  if (packed == nullptr) return nullptr;
  FSOBJECT* result = mul_dir_4_fso_wrap(packed);
  // The wrapper failed, so packed is still ours to free; the null result is then returned.
  if (result == nullptr) free_mul_dir_4(packed, 0);
  return result;
}
