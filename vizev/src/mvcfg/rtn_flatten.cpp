// Flattening a network into a finite automaton over its terminals.
//
// A state of the result is a set of dotted items (network, grammar state,
// origin) closed under prediction and completion, where the origin is the
// result state in which the item's network was entered (RTN_SELF: the set
// holding the item). Sets with the same items in the same order are one
// state, so the recursion of the grammar is expanded as far as the sets stay
// distinct.
//
// A network completed in the set where it was entered (an empty right-hand
// side, or a chain of them) is completed against every item of that set,
// also against items added to the set afterwards: the set remembers which
// networks it completed that way and advances each later item over them.
#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvcfg/rtn_internal.h"
#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

std::atomic<int> g_trace_flatten{0};  // process-wide switch, read by any thread
constexpr uint32_t kMaxFlatStates = 100000;
// Transition visits of the closures, summed over the whole construction: a
// grammar whose sets grow with every state (right recursion through an
// empty rule) would otherwise take time cubic in the states.
constexpr uint64_t kMaxFlatWork = 50000000;

struct seq_hash {
  size_t operator()(const std::vector<uint32_t>& v) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t x : v) h = (h ^ x) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct triple_hash {
  size_t operator()(uint64_t k) const noexcept {
    return static_cast<size_t>(k * 0x9E3779B97F4A7C15ull >> 17);
  }
};

// Builds one closed item set. Items are triples in `items`.
class set_closer {
 public:
  set_closer(const rtn_grammar& g, const std::vector<std::vector<uint32_t>>& sets)
      : g_(g), sets_(sets) {}

  // Closes the kernel item; self_index is the set's own index when it is
  // already known (the initial set), else 10000000.
  void close(uint32_t net, uint32_t state, uint32_t origin, uint32_t self_index,
             std::vector<uint32_t>* out) {
    items_ = out;
    items_->clear();
    seen_.clear();
    self_done_.clear();
    self_index_ = self_index;
    add(net, state, origin);
    for (size_t k = 0; k * 3 < items_->size(); ++k) {
      const uint32_t n = (*items_)[k * 3], s = (*items_)[k * 3 + 1], o = (*items_)[k * 3 + 2];
      work += g_.first[s + 1] - g_.first[s] + 1;
      for (uint32_t a = g_.first[s]; a < g_.first[s + 1]; ++a) {
        const uint32_t label = g_.arcs[a].label;
        if (!g_.is_network(label)) continue;
        add(label, g_.start_of(label), RTN_SELF);
        for (const auto& done : self_done_)
          if (done.first == label) add(n, g_.arcs[a].arrival, o == RTN_SELF ? done.second : o);
      }
      if (g_.is_final(s)) complete(n, o);
    }
  }

 private:
  void add(uint32_t n, uint32_t s, uint32_t o) {
    // Grammar states and networks fit 32 bits; the key packs the origin in.
    const uint64_t key = (uint64_t{n} << 32 | s) * 1000003ull ^ o;
    auto range = seen_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      const uint32_t* t = &(*items_)[it->second * 3];
      if (t[0] == n && t[1] == s && t[2] == o) return;
    }
    seen_.emplace(key, static_cast<uint32_t>(items_->size() / 3));
    items_->push_back(n);
    items_->push_back(s);
    items_->push_back(o);
  }

  void advance_waiting(const std::vector<uint32_t>& waiting, size_t count, uint32_t net,
                       uint32_t origin) {
    for (size_t j = 0; j < count; ++j) {
      const uint32_t h = waiting[j * 3], s = waiting[j * 3 + 1], o = waiting[j * 3 + 2];
      work += g_.first[s + 1] - g_.first[s] + 1;
      for (uint32_t a = g_.first[s]; a < g_.first[s + 1]; ++a)
        if (g_.arcs[a].label == net) add(h, g_.arcs[a].arrival, o == RTN_SELF ? origin : o);
    }
  }

  void complete(uint32_t net, uint32_t origin) {
    if (origin == RTN_SELF || origin == self_index_) {
      for (const auto& done : self_done_)
        if (done.first == net && done.second == origin) return;
      self_done_.emplace_back(net, origin);
      // The set grows while it is walked: copy what waits now.
      const std::vector<uint32_t> waiting(*items_);
      advance_waiting(waiting, waiting.size() / 3, net, origin);
      return;
    }
    if (origin >= sets_.size()) return;
    const std::vector<uint32_t>& waiting = sets_[origin];
    advance_waiting(waiting, waiting.size() / 3, net, origin);
  }

 public:
  uint64_t work = 0;

 private:
  const rtn_grammar& g_;
  const std::vector<std::vector<uint32_t>>& sets_;
  std::vector<uint32_t>* items_ = nullptr;
  std::unordered_multimap<uint64_t, uint32_t, triple_hash> seen_;
  std::vector<std::pair<uint32_t, uint32_t>> self_done_;
  uint32_t self_index_ = MV_NONE;
};

void trace_set(alph_o* a, uint32_t index, const std::vector<uint32_t>& items) {
  p_diag("---------  STATE S%u ------------\n", index);
  for (size_t k = 0; k * 3 < items.size(); ++k) {
    const std::string name = rtn_symbol_name(a, items[k * 3]);
    if (items[k * 3 + 2] == RTN_SELF)
      p_diag("[%s,%u, SELF] \n", name.c_str(), items[k * 3 + 1]);
    else
      p_diag("[%s,%u,%u] \n", name.c_str(), items[k * 3 + 1], items[k * 3 + 2]);
  }
}

}  // namespace

int rtn_grammar::load(const rtn* r) {
  if (r->fso == nullptr) return 0;
  FSOBJECT* fso = r->fso;
  const uint32_t n = fso->nb_states;
  type.assign(n, 0);
  first.assign(n + 1, 0);
  arcs.clear();
  for (uint32_t s = 0; s < n; ++s) {
    type[s] = FSO_stateType(fso, s);
    first[s] = static_cast<uint32_t>(arcs.size());
    for_each_trans_fso(fso, s, [&](uint32_t label, uint32_t arrival) {
      if (arrival < n) arcs.push_back({label, arrival});
    });
  }
  first[n] = static_cast<uint32_t>(arcs.size());
  flags.assign(r->terminal_flags, r->terminal_flags + r->terminal_flags_length);
  network_start.assign(flags.size(), MV_NONE);
  if (n > 0)
    for (uint32_t a = first[0]; a < first[1]; ++a) {
      const uint32_t label = arcs[a].label;
      if (label < network_start.size() && network_start[label] == MV_NONE)
        network_start[label] = arcs[a].arrival;
    }
  root = r->root;
  any_symbol = r->any_symbol;
  source = r;
  source_fso = fso;
  source_transitions = fso->nb_transitions;
  return 1;
}

void set_trace_flatten_rtn(int flag) { g_trace_flatten = flag; }

FSOBJECT* flatten_rtn(rtn* r, int end_flag, pool_set* /*pools*/) {
  if (r->fso == nullptr) return nullptr;
  FSOBJECT* result = new_fso_like(r->fso, 1);
  if (result == nullptr) return nullptr;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> guard(result);
  alph_o* a = FSO_getAlph(r->fso, 0);
  rtn_grammar g;
  g.load(r);
  const uint32_t root_start = g.root < g.network_start.size() ? g.network_start[g.root] : MV_NONE;
  if (root_start == MV_NONE) {
    if (result->props != nullptr && result->props(result) != nullptr)
      result->props(result)->tree = 3;
    return guard.release();
  }

  std::vector<std::vector<uint32_t>> sets;
  std::unordered_map<std::vector<uint32_t>, uint32_t, seq_hash> table;
  set_closer closer(g, sets);
  std::vector<uint32_t> items;
  closer.close(g.root, root_start, 0, 0, &items);
  table.emplace(items, 0);
  sets.push_back(items);

  struct flat_arc {
    uint32_t from, label, to;
  };
  std::vector<flat_arc> out;
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < sets.size(); ++i) {
    types.push_back(0);
    for (size_t k = 0; k * 3 < sets[i].size(); ++k) {
      const uint32_t n = sets[i][k * 3], s = sets[i][k * 3 + 1], o = sets[i][k * 3 + 2];
      if (n == g.root && g.is_final(s)) types[i] = 5;
      for (uint32_t arc = g.first[s]; arc < g.first[s + 1]; ++arc) {
        const uint32_t label = g.arcs[arc].label;
        if (!g.is_terminal(label)) continue;
        closer.close(n, g.arcs[arc].arrival, o == RTN_SELF ? i : o, MV_NONE, &items);
        auto found = table.find(items);
        uint32_t v;
        if (found != table.end()) {
          v = found->second;
        } else {
          if (sets.size() >= kMaxFlatStates || closer.work > kMaxFlatWork) {
            P_THROWF(MV_ERROR, "The network cannot be flattened: more than %u states or %llu steps",
                     kMaxFlatStates, static_cast<unsigned long long>(kMaxFlatWork));
            return nullptr;
          }
          v = static_cast<uint32_t>(sets.size());
          table.emplace(items, v);
          sets.push_back(items);
        }
        out.push_back({i, label, v});
      }
    }
    if (g_trace_flatten) {
      trace_set(a, i, sets[i]);
      for (const flat_arc& t : out)
        if (t.from == i) p_diag("- %s -> %u,", rtn_symbol_name(a, t.label).c_str(), t.to);
      p_diag("\n");
    }
  }

  // End marker: "$" transitions are dropped, their sources final when a
  // target was.
  const uint32_t end = (end_flag && a != nullptr) ? find_alph_o(a, "$") : MV_NONE;
  if (end != MV_NONE) {
    for (const flat_arc& t : out)
      if (t.label == end && types[t.to] != 0) types[t.from] = 5;
    out.erase(
        std::remove_if(out.begin(), out.end(), [end](const flat_arc& t) { return t.label == end; }),
        out.end());
  }

  for (size_t i = 0; i < types.size(); ++i) FSO_addState(result);
  if (result->nb_states != types.size()) return nullptr;
  for (uint32_t i = 0; i < types.size(); ++i)
    if (types[i] != 0) FSO_setStateType(result, i, types[i]);
  for (const flat_arc& t : out) FSO_addTrans(result, t.from, &t.label, t.to);
  if (result->props != nullptr && result->props(result) != nullptr) result->props(result)->tree = 3;
  return guard.release();
}
