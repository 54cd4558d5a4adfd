/*
 * Builds the product of two transition graphs breadth first. A pair of operand states gets a
 * result state the first time it is reached and waits in a queue; taking it out joins the
 * automaton's arcs with the transducer arcs that read their labels and adds the weights. Labels
 * pass through a cache that translates automaton ids to transducer ids, and that translation
 * serves matching only. Each result arc uses one arc of each operand, so epsilon labels get no
 * special treatment.
 */
#include "mvfs/fso_compose_weights.h"

#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Label ids of the automaton's band-0 alphabet mapped to the transducer's
// (by text) when the two differ; MV_NONE for a text the transducer lacks.
class label_map {
 public:
  label_map(alph_o* from, alph_o* to) : from_(from), to_(to) {}
  uint32_t operator()(uint32_t id) {
    // With one shared alphabet, or one missing, ids are compared as they stand.
    if (from_ == to_ || from_ == nullptr || to_ == nullptr) return id;
    auto it = ids_.find(id);
    if (it != ids_.end()) return it->second;
    if (text_ == nullptr) text_.reset(new_d_string(32));
    uint32_t mapped = MV_NONE;
    if (text_ != nullptr) {
      string_of_id_alph_o(from_, text_.get(), id);
      mapped = find_alph_o(to_, get_d_string(text_.get()));
    }
    ids_.emplace(id, mapped);
    return mapped;
  }

 private:
  alph_o* from_;
  alph_o* to_;
  d_string_own text_;
  std::unordered_map<uint32_t, uint32_t> ids_;
};

struct weighted_arc {
  uint32_t label;
  uint32_t weight;
  uint32_t to;
};

void arcs_of(FSOBJECT* f, fso_trans_buf* buf, uint32_t state, uint32_t bands,
             std::vector<weighted_arc>* out) {
  out->clear();
  std::vector<uint32_t> labels(bands, 0);
  for (fso_trans_buf* x = f->firstTransX(f, buf, state); x != nullptr; x = f->nextTransX(f, x)) {
    f->labelsX(f, labels.data(), x);
    // Weights travel as raw 32 bits; the 0 of a one-band automaton is zero both as an integer and
    // as a float.
    out->push_back({labels[0], bands > 1 ? labels[1] : 0u, f->arrStateX(f, x)});
  }
}

uint32_t add_weights(uint32_t x, uint32_t y, bool is_float) {
  // The 64-bit sum is cut to 32 bits, so a large sum wraps without signed overflow: 0x7FFFFFFF
  // plus 1 gives 0x80000000.
  if (!is_float)
    return static_cast<uint32_t>(static_cast<int32_t>(x) +
                                 static_cast<int64_t>(static_cast<int32_t>(y)));
  float a, b;
  std::memcpy(&a, &x, 4);
  std::memcpy(&b, &y, 4);
  const float s = a + b;
  uint32_t bits;
  std::memcpy(&bits, &s, 4);
  return bits;
}

}  // namespace

int compose_weights_fso(FSOBJECT* output, FSOBJECT* automaton, FSOBJECT* transducer) {
  FSOBJECT* a = automaton;
  FSOBJECT* t = transducer;
  output->clear(output);
  if (a->nb_states == 0 || t->nb_states == 0) return 0;
  const uint32_t abands = a->spaceDim(a), tbands = t->spaceDim(t);
  alph_o* wband = tbands > 1 ? t->getAlph(t, 1) : nullptr;
  const bool is_float = wband != nullptr && tag_alph_o(wband) == ALPH_TAG_FLOAT;
  const fso_props* tp = t->props(t);
  const uint32_t dflt =
      tp != nullptr && tp->default_band == 0 && tp->nb_bands > 0 ? tp->defaults[0] : MV_NONE;
  label_map map(a->getAlph(a, 0), t->getAlph(t, 0));

  std::unordered_map<uint64_t, uint32_t> ids;
  std::deque<std::pair<uint32_t, uint32_t>> queue;
  auto pair_id = [&](uint32_t x, uint32_t y) {
    const uint64_t key = (uint64_t{x} << 32) | y;
    // ids.size() is read before the insertion, so a new pair gets the next free number, matching
    // the state that addState appends to the cleared output.
    auto [it, fresh] = ids.emplace(key, static_cast<uint32_t>(ids.size()));
    if (fresh) {
      output->addState(output);
      queue.emplace_back(x, y);
    }
    return it->second;
  };
  pair_id(0, 0);
  fso_trans_guard abuf(a);
  fso_trans_guard tbuf(t);
  if (abuf.get() == nullptr || tbuf.get() == nullptr) {
    output->clear(output);
    return 0;
  }
  std::vector<weighted_arc> aarcs, tarcs;
  // The queue is first in, first out and pairs enter it in id order, so from is the id of the pair
  // being taken out.
  for (uint32_t from = 0; !queue.empty(); ++from) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    if (a->stateType(a, x) != 0 && t->stateType(t, y) != 0) output->setStateType(output, from, 5);
    arcs_of(a, abuf.get(), x, abands, &aarcs);
    arcs_of(t, tbuf.get(), y, tbands, &tarcs);
    for (const weighted_arc& p : aarcs) {
      const uint32_t want = map(p.label);
      bool named = false;
      // An explicit arc shuts out the default ones. If the transducer state has arcs on A and on
      // the default symbol, label A follows only the A arc, while B, or a label whose text the
      // transducer lacks, follows the default arc.
      if (want != MV_NONE)
        for (const weighted_arc& q : tarcs) named = named || (q.label == want && want != dflt);
      for (const weighted_arc& q : tarcs) {
        const bool reads = named ? q.label == want : dflt != MV_NONE && q.label == dflt;
        if (!reads) continue;
        const uint32_t to = pair_id(p.to, q.to);
        const uint32_t labels[2] = {p.label, add_weights(p.weight, q.weight, is_float)};
        output->addTrans(output, from, labels, to);
      }
    }
  }
  return 1;
}
