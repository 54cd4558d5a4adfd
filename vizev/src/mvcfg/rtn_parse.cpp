// Chart parsing with a network.
//
// Forward pass: an Earley-style chart of item sets (network, grammar state,
// origin set, input state); every item keeps back-pointer records (1
// predicted from, 2 completed by, 3 scanned from). Sets with the same items
// in the same order are one chart set. Backward pass: states (set, item,
// stack of networks) are walked from the accepting item along the records,
// writing the input labels and the networks' bracket symbols; each path of
// the result is one parse.
//
// Completion of a network entered in the set being closed reads the waiting
// items of that set, including those added later (as in rtn_flatten.cpp).
// Work storage grows as needed; a stack of networks deeper than
// kMaxNesting is refused.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvcfg/rtn_internal.h"
#include "mvdt/alph_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

std::atomic<int> g_trace_parse{0};  // process-wide switch, read by any thread
constexpr uint32_t kMaxNesting = 100000;
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

struct back_record {
  uint32_t kind;    // 1 predicted, 2 completed, 3 scanned
  uint32_t origin;  // set index, RTN_SELF for the same set
  uint32_t item;    // item index inside that set
  uint32_t next;    // next record of the item, kNoRecord at the end
};

uint64_t hash_words(const uint32_t* w, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ w[i]) * 1099511628211ull;
  return h ^ (h >> 31);
}

struct vec_hash {
  size_t operator()(const std::vector<uint32_t>& v) const noexcept {
    return static_cast<size_t>(hash_words(v.data(), v.size()));
  }
};

}  // namespace

struct rtn_parse_context {
  AT_L44* chart = nullptr;
  rtn_grammar grammar;
  // Committed sets: items (4 words each) and their record heads, contiguous.
  std::vector<uint32_t> items;
  std::vector<uint32_t> heads;
  std::vector<uint32_t> set_first;  // per set + 1: first item index
  std::unordered_multimap<uint64_t, uint32_t> set_table;
  std::vector<back_record> records;
  // The set being closed.
  std::vector<uint32_t> pending;
  std::vector<uint32_t> pending_heads;
  std::unordered_multimap<uint64_t, uint32_t> pending_seen;
  std::vector<std::pair<uint32_t, uint32_t>> self_done;
  // Chart transitions (from set, label, to set).
  struct chart_arc {
    uint32_t from, label, to;
  };
  std::vector<chart_arc> arcs;
  std::set<std::array<uint32_t, 3>> arc_seen;
  std::vector<uint32_t> set_input;  // per set: the input state of its items
  // Backward pass.
  std::unordered_map<std::vector<uint32_t>, uint32_t, vec_hash> back_table;
  std::vector<std::vector<uint32_t>> back_states;

  uint32_t nb_sets() const { return static_cast<uint32_t>(set_first.size()) - 1; }
  const uint32_t* item(uint32_t set, uint32_t k) const { return &items[(set_first[set] + k) * 4]; }
  uint32_t set_size(uint32_t set) const { return set_first[set + 1] - set_first[set]; }
};

rtn_parse_context* new_rtn_parse_context(alph_o* alphabet) {
  auto* c = new (std::nothrow) rtn_parse_context();
  if (c == nullptr) {
    mem_throw(MV_MEMORY, "new_rtn_parse_context");
    return nullptr;
  }
  c->chart = new_at_l44(1000);
  if (c->chart == nullptr) {
    delete c;
    return nullptr;
  }
  if (alphabet != nullptr) set_alph_at_l44(c->chart, alphabet);
  c->set_first.push_back(0);
  return c;
}

void reset_rtn_parse_context(rtn_parse_context* c) {
  clear_at_l44(c->chart);
  c->items.clear();
  c->heads.clear();
  c->set_first.assign(1, 0);
  c->set_table.clear();
  c->records.clear();
  c->pending.clear();
  c->pending_heads.clear();
  c->pending_seen.clear();
  c->arcs.clear();
  c->arc_seen.clear();
  c->set_input.clear();
  c->back_table.clear();
  c->back_states.clear();
}

void free_rtn_parse_context(rtn_parse_context* c) {
  if (c == nullptr) return;
  free_at_l44(c->chart, 0);
  delete c;
}

void set_trace_parse_rtn(int flag) { g_trace_parse = flag; }
void set_trace_rtn(int flag) {
  set_trace_parse_rtn(flag);
  set_trace_flatten_rtn(flag);
}

void add_end_mark_at_l44(AT_L44* a, uint32_t label) {
  const uint32_t n = a->nb_states;
  if (add_state_at_l44(a) != n + 1) return;
  for (uint32_t s = 0; s < n; ++s) {
    if (a->state[s]->type == 0) continue;
    a->state[s]->type = 0;
    add_trans_at_l44(a, s, label, n);
  }
  a->state[n]->type = 5;
}

namespace {

// Closure of the pending set (see rtn_flatten.cpp for the rules).
class chart_closer {
 public:
  explicit chart_closer(rtn_parse_context* c) : c_(c), g_(c->grammar) {}

  // Adds (or finds) an item of the pending set; records (kind, SELF or
  // origin, item) on it unless an equal record is there.
  void add(uint32_t n, uint32_t s, uint32_t o, uint32_t x, uint32_t kind, uint32_t rec_origin,
           uint32_t rec_item) {
    const uint32_t w[4] = {n, s, o, x};
    const uint64_t key = hash_words(w, 4);
    uint32_t index = kNoRecord;
    auto range = c_->pending_seen.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
      if (std::equal(w, w + 4, &c_->pending[it->second * 4])) index = it->second;
    if (index == kNoRecord) {
      index = static_cast<uint32_t>(c_->pending.size() / 4);
      c_->pending.insert(c_->pending.end(), w, w + 4);
      c_->pending_heads.push_back(kNoRecord);
      c_->pending_seen.emplace(key, index);
    }
    push_record(&c_->pending_heads[index], kind, rec_origin, rec_item);
  }

  void push_record(uint32_t* head, uint32_t kind, uint32_t origin, uint32_t item) {
    for (uint32_t r = *head; r != kNoRecord; r = c_->records[r].next) {
      const back_record& b = c_->records[r];
      if (b.kind == kind && b.origin == origin && b.item == item) return;
    }
    c_->records.push_back({kind, origin, item, *head});
    *head = static_cast<uint32_t>(c_->records.size() - 1);
  }

  // Closes the pending set; self_index is its index when known (set 0).
  void close(uint32_t self_index) {
    c_->self_done.clear();
    self_done_item_.clear();
    for (uint32_t k = 0; k * 4 < c_->pending.size(); ++k) {
      const uint32_t n = c_->pending[k * 4], s = c_->pending[k * 4 + 1], o = c_->pending[k * 4 + 2],
                     x = c_->pending[k * 4 + 3];
      for (uint32_t a = g_.first[s]; a < g_.first[s + 1]; ++a) {
        const uint32_t label = g_.arcs[a].label;
        if (!g_.is_network(label)) continue;
        add(label, g_.start_of(label), RTN_SELF, x, 1, RTN_SELF, k);
        for (size_t d = 0; d < c_->self_done.size(); ++d) {
          const auto done = c_->self_done[d];
          if (done.first != label) continue;
          // The completed item is the one recorded with the pair.
          add(n, g_.arcs[a].arrival, o == RTN_SELF ? done.second : o, x, 2, RTN_SELF,
              self_done_item_[d]);
        }
      }
      if (g_.is_final(s)) complete(k, n, o, x, self_index);
    }
  }

 private:
  void complete(uint32_t k, uint32_t net, uint32_t origin, uint32_t x, uint32_t self_index) {
    if (origin == RTN_SELF || origin == self_index) {
      // Every completing item is kept: an item added later that waits for
      // the network gets one record per way the network was completed.
      c_->self_done.emplace_back(net, origin);
      self_done_item_.push_back(k);
      const size_t count = c_->pending.size() / 4;
      for (size_t j = 0; j < count; ++j) {
        const uint32_t h = c_->pending[j * 4], s = c_->pending[j * 4 + 1],
                       o = c_->pending[j * 4 + 2];
        for (uint32_t a = g_.first[s]; a < g_.first[s + 1]; ++a)
          if (g_.arcs[a].label == net)
            add(h, g_.arcs[a].arrival, o == RTN_SELF ? origin : o, x, 2, RTN_SELF, k);
      }
      return;
    }
    if (origin >= c_->nb_sets()) return;
    const uint32_t count = c_->set_size(origin);
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t* it = c_->item(origin, j);
      const uint32_t h = it[0], s = it[1], o = it[2];
      for (uint32_t a = g_.first[s]; a < g_.first[s + 1]; ++a)
        if (g_.arcs[a].label == net)
          add(h, g_.arcs[a].arrival, o == RTN_SELF ? origin : o, x, 2, RTN_SELF, k);
    }
  }

  rtn_parse_context* c_;
  const rtn_grammar& g_;
  std::vector<uint32_t> self_done_item_;
};

void start_pending(rtn_parse_context* c) {
  c->pending.clear();
  c->pending_heads.clear();
  c->pending_seen.clear();
}

// The index of the set equal to the pending one, or kNoRecord.
uint32_t find_pending_set(rtn_parse_context* c, uint64_t key) {
  auto range = c->set_table.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    const uint32_t s = it->second;
    if (c->set_size(s) * 4 == c->pending.size() &&
        std::equal(c->pending.begin(), c->pending.end(), c->items.begin() + c->set_first[s] * 4))
      return s;
  }
  return kNoRecord;
}

uint32_t commit_pending(rtn_parse_context* c, uint64_t key) {
  const uint32_t index = c->nb_sets();
  c->items.insert(c->items.end(), c->pending.begin(), c->pending.end());
  c->heads.insert(c->heads.end(), c->pending_heads.begin(), c->pending_heads.end());
  c->set_first.push_back(static_cast<uint32_t>(c->items.size() / 4));
  c->set_table.emplace(key, index);
  c->set_input.push_back(c->pending[3]);
  return index;
}

void trace_set(rtn_parse_context* c, alph_o* a, uint32_t set) {
  p_diag("---------  STATE S%u ------------\n", set);
  for (uint32_t k = 0; k < c->set_size(set); ++k) {
    const uint32_t* it = c->item(set, k);
    const std::string name = rtn_symbol_name(a, it[0]);
    if (it[2] == RTN_SELF)
      p_diag("[%s,%u, SELF,%u] ", name.c_str(), it[1], it[3]);
    else
      p_diag("[%s,%u,%u,%u] ", name.c_str(), it[1], it[2], it[3]);
    for (uint32_t r = c->heads[c->set_first[set] + k]; r != kNoRecord; r = c->records[r].next) {
      const back_record& b = c->records[r];
      const char* kind = b.kind == 1 ? "(p" : b.kind == 2 ? "(c" : "(s";
      if (b.origin == RTN_SELF)
        p_diag("%s,self,%u)", kind, b.item);
      else
        p_diag("%s,%u,%u)", kind, b.origin, b.item);
    }
    p_diag("\n");
  }
}

// Forward pass. Returns the accepting set (its accepting item in *accept_item)
// or 100000000.
uint32_t forward_pass(rtn_parse_context* c, AT_L44* input, uint32_t* accept_item) {
  const rtn_grammar& g = c->grammar;
  const uint32_t root_start = g.root < g.network_start.size() ? g.network_start[g.root] : MV_NONE;
  if (root_start == MV_NONE || input->nb_states == 0) return MV_NONE;
  chart_closer closer(c);
  start_pending(c);
  closer.add(g.root, root_start, 0, 0, 0, 0, 0);
  c->records.clear();  // the initial item has no record
  c->pending_heads[0] = kNoRecord;
  closer.close(0);
  commit_pending(c, hash_words(c->pending.data(), c->pending.size()));
  uint32_t accepting = MV_NONE;
  for (uint32_t j = 0; j < c->nb_sets(); ++j) {
    for (uint32_t k = 0; k < c->set_size(j); ++k) {
      const uint32_t* it = c->item(j, k);
      const uint32_t v = it[0], w = it[1], b = it[2], x = it[3];
      if (x < input->nb_states && input->state[x]->type != 0 && v == g.root && g.is_final(w) &&
          b == 0) {
        accepting = j;
        *accept_item = k;
      }
      if (x >= input->nb_states) continue;
      for (const at_l44_trans* t = input->state[x]->first; t != nullptr; t = t->next) {
        const uint32_t d = t->label, y = t->arrival;
        uint32_t match = d;
        bool exact = false;
        for (uint32_t a = g.first[w]; a < g.first[w + 1] && !exact; ++a)
          exact = g.arcs[a].label == d;
        if (!exact) {
          if (g.any_symbol == MV_NONE) continue;
          match = g.any_symbol;
        }
        for (uint32_t a = g.first[w]; a < g.first[w + 1]; ++a) {
          if (g.arcs[a].label != match) continue;
          start_pending(c);
          const size_t record_mark = c->records.size();
          // Items of set j may move when sets are committed: reread them.
          const uint32_t* cur = c->item(j, k);
          closer.add(cur[0], g.arcs[a].arrival, cur[2] == RTN_SELF ? j : cur[2], y, 3, j, k);
          closer.close(MV_NONE);
          const uint64_t key = hash_words(c->pending.data(), c->pending.size());
          uint32_t target = find_pending_set(c, key);
          if (target != kNoRecord) {
            c->records.resize(record_mark);
            closer.push_record(&c->heads[c->set_first[target]], 3, j, k);
          } else {
            target = commit_pending(c, key);
          }
          if (c->arc_seen.insert({j, d, target}).second) c->arcs.push_back({j, d, target});
        }
      }
    }
  }
  // The chart as an automaton: one state per set.
  adjust_to_size_at_l44(c->chart, c->nb_sets() + 1);
  for (uint32_t s = 0; s < c->nb_sets(); ++s) add_state_at_l44(c->chart);
  for (const auto& ca : c->arcs) add_trans_at_l44(c->chart, ca.from, ca.label, ca.to);
  if (g_trace_parse) {
    alph_o* a = FSO_getAlph(c->grammar.source->fso, 0);
    p_diag("----------- RESULT OF FORWARD -----------\n");
    for (uint32_t s = 0; s < c->nb_sets(); ++s) trace_set(c, a, s);
  }
  return accepting;
}

// Backward pass into result. Returns 1, or 0 after raising for a nesting
// beyond the limit.
int backward_pass(rtn_parse_context* c, AT_L44* result, uint32_t accepting, uint32_t accept_item,
                  std::vector<uint32_t>* back_map) {
  const rtn_grammar& g = c->grammar;
  const rtn* r = g.source;
  c->back_table.clear();
  c->back_states.clear();
  std::vector<uint32_t> types;
  struct out_arc {
    uint32_t from, label, to;
  };
  std::vector<out_arc> out;
  auto find_add = [&](std::vector<uint32_t>&& seq) -> uint32_t {
    auto found = c->back_table.find(seq);
    if (found != c->back_table.end()) return found->second;
    const uint32_t id = static_cast<uint32_t>(c->back_states.size());
    c->back_states.push_back(seq);
    c->back_table.emplace(std::move(seq), id);
    types.push_back(0);
    return id;
  };
  // Incoming chart transitions per set.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> incoming(c->nb_sets());
  for (const auto& ca : c->arcs) incoming[ca.to].push_back({ca.from, ca.label});
  find_add({accepting, accept_item, g.root, MV_NONE, MV_NONE});
  uint32_t start = MV_NONE;
  for (uint32_t i = 0; i < c->back_states.size(); ++i) {
    const std::vector<uint32_t> state = c->back_states[i];
    const uint32_t set = state[0], item = state[1];
    if (set == 0 && item == 0) {
      start = i;
      continue;
    }
    // The stack holds one entry of three words per open network: its symbol
    // and the item of the enclosing network that goes on when it completes
    // (grammar state after the network's transition, absolute origin).
    const size_t depth = (state.size() - 2) / 3;
    const uint32_t* top = &state[state.size() - 3];
    const uint32_t below = depth >= 2 ? state[state.size() - 6] : MV_NONE;
    const uint32_t* cur = c->item(set, item);
    for (uint32_t rec = c->heads[c->set_first[set] + item]; rec != kNoRecord;
         rec = c->records[rec].next) {
      const back_record b = c->records[rec];
      const uint32_t o = b.origin == RTN_SELF ? set : b.origin;
      if (o >= c->nb_sets() || b.item >= c->set_size(o)) continue;
      const uint32_t* from = c->item(o, b.item);
      const uint32_t network = from[0];
      if (b.kind == 3) {
        std::vector<uint32_t> seq(state);
        seq[0] = o;
        seq[1] = b.item;
        const uint32_t n = find_add(std::move(seq));
        for (const auto& in : incoming[set]) {
          if (in.first != o) continue;
          if (i == 0)
            types[n] = 5;
          else
            out.push_back({n, in.second, i});
        }
      } else if (b.kind == 2) {
        if (depth + 1 > kMaxNesting) {
          P_THROWF(MV_ERROR, "The parse nests more than %u networks", kMaxNesting);
          return 0;
        }
        std::vector<uint32_t> seq(state);
        seq[0] = o;
        seq[1] = b.item;
        seq.push_back(network);
        seq.push_back(cur[1]);
        seq.push_back(cur[2] == RTN_SELF ? set : cur[2]);
        const uint32_t n = find_add(std::move(seq));
        const uint32_t bracket = network < r->bracket_count ? r->close_bracket[network] : MV_NONE;
        out.push_back({n, bracket, i});
      } else if (b.kind == 1) {
        // Only the waiting item that the completion advanced: the enclosing
        // network, a transition on this network into the state recorded on
        // the stack, and the same origin.
        if (depth < 2 || network != below) continue;
        const uint32_t waiting_origin = from[2] == RTN_SELF ? o : from[2];
        if (waiting_origin != top[2]) continue;
        bool advances = false;
        for (uint32_t a = g.first[from[1]]; a < g.first[from[1] + 1] && !advances; ++a)
          advances = g.arcs[a].label == top[0] && g.arcs[a].arrival == top[1];
        if (!advances) continue;
        std::vector<uint32_t> seq(state.begin(), state.end() - 3);
        seq[0] = o;
        seq[1] = b.item;
        const uint32_t n = find_add(std::move(seq));
        const uint32_t bracket = top[0] < r->bracket_count ? r->open_bracket[top[0]] : MV_NONE;
        out.push_back({n, bracket, i});
      }
    }
    if (g_trace_parse) {
      p_diag("%u,%zu,(%u,%u)", i, c->back_states.size(), set, item);
      alph_o* a = FSO_getAlph(r->fso, 0);
      for (size_t d = 2; d < state.size(); d += 3)
        p_diag("%s ", rtn_symbol_name(a, state[d]).c_str());
      p_diag("\n");
    }
  }
  const uint32_t count = static_cast<uint32_t>(c->back_states.size());
  back_map->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*back_map)[i] = c->back_states[i][0];
  // The start state becomes state 0; the accepting position moves to it.
  if (start != MV_NONE && start != 0) {
    for (out_arc& t : out) {
      if (t.from == start)
        t.from = 0;
      else if (t.from == 0)
        t.from = start;
      if (t.to == 0) t.to = start;
    }
    types[0] = types[start];
    types[start] = 5;
    std::swap((*back_map)[0], (*back_map)[start]);
  }
  adjust_to_size_at_l44(result, count + 1);
  for (uint32_t i = 0; i < count; ++i) add_state_at_l44(result);
  if (result->nb_states != count) return 0;
  for (uint32_t i = 0; i < count; ++i) result->state[i]->type = types[i];
  for (const out_arc& t : out)
    if (t.label != MV_NONE) add_trans_at_l44(result, t.from, t.label, t.to);
  return 1;
}

}  // namespace

int parse_fso_with_context_rtn(AT_L44* result, AT_L44* input, rtn* r, rtn_parse_context* c,
                               int end_flag, d_int* map) {
  clear_at_l44(result);
  if (input->alph != nullptr) set_alph_at_l44(result, input->alph);
  reset_rtn_parse_context(c);
  if (input->alph != nullptr) set_alph_at_l44(c->chart, input->alph);
  if (c->grammar.source != r || c->grammar.source_fso != r->fso ||
      c->grammar.source_transitions != (r->fso ? r->fso->nb_transitions : 0)) {
    if (!c->grammar.load(r)) return 0;
  }
  if (end_flag && input->alph != nullptr)
    add_end_mark_at_l44(input, find_or_add_alph_o(input->alph, "$"));
  uint32_t accept_item = 0;
  const uint32_t accepting = forward_pass(c, input, &accept_item);
  if (accepting == MV_NONE) return 0;
  std::vector<uint32_t> back_map;
  if (!backward_pass(c, result, accepting, accept_item, &back_map)) {
    clear_at_l44(result);
    return 0;
  }
  if (map != nullptr)
    for (uint32_t i = 0; i < back_map.size(); ++i)
      set_d_int(map, i, static_cast<int32_t>(c->set_input[back_map[i]]));
  return 1;
}

AT_L44* parse_fso_rtn(AT_L44* input, rtn* r, d_int* map) {
  std::unique_ptr<rtn_parse_context, free_fn<free_rtn_parse_context>> c(
      new_rtn_parse_context(input->alph));
  if (!c) return nullptr;
  AT_L44* result = new_at_l44(100);
  if (result == nullptr) return nullptr;
  if (map != nullptr) resize_d_int(map, input->nb_states + 100);
  parse_fso_with_context_rtn(result, input, r, c.get(), 1, map);
  return result;
}

namespace {

using at_l44_own = owner_ptr<AT_L44, free_at_l44>;

// A one-path input over r's alphabet from the words of text, ended by "$".
AT_L44* input_of_words(const char* text, rtn* r, char separator) {
  alph_o* a = FSO_getAlph(r->fso, 0);
  AT_L44* input = new_at_l44(64);
  if (input == nullptr) return nullptr;
  set_alph_at_l44(input, a);
  set_path_text_at_l44(input, text, separator);
  if (input->nb_states == 0) add_state_at_l44(input);  // no word: the empty sentence
  if (input->nb_states == 1) input->state[0]->type = 5;
  add_end_mark_at_l44(input, find_or_add_alph_o(a, "$"));
  return input;
}

}  // namespace

uint32_t parse_string_rtn(d_string* out, const char* text, rtn* r) {
  clear_d_string(out);
  if (r->fso == nullptr) return 0;
  at_l44_own input(input_of_words(text, r, ' '));
  if (!input) return 0;
  std::unique_ptr<rtn_parse_context, free_fn<free_rtn_parse_context>> c(
      new_rtn_parse_context(input->alph));
  at_l44_own result(new_at_l44(100));
  if (!c || !result) return 0;
  if (!parse_fso_with_context_rtn(result.get(), input.get(), r, c.get(), 0, nullptr)) return 0;
  FSOBJECT* fso = at_l44_fso_wrap(result.get());
  if (fso == nullptr) return 0;
  std::unique_ptr<fso_path_iter, void (*)(fso_path_iter*)> iter(
      new_fso_path_iter(1000), [](fso_path_iter* p) { free_fso_path_iter(&p); });
  std::unique_ptr<d_string, free_fn<free_d_string>> path(new_d_string(64)),
      scratch(new_d_string(16));
  uint32_t count = 0;
  if (iter && path && scratch) {
    for (uint32_t t = first_fso_path_iter(iter.get(), fso, 0); t != FSO_NONE;
         t = next_fso_path_iter(iter.get(), fso)) {
      path_to_string_fso(path.get(), scratch.get(), iter.get(), fso, ":", "/");
      if (count > 0) cat_bytes_d_string(out, "\n", 1);
      cat_bytes_d_string(out, get_d_string(path.get()), length_d_string(path.get()));
      ++count;
    }
  }
  free_fso_surface(&fso);
  return count;
}

void mark_outer_brackets(AT_L44* a, const char* open_name, const char* close_name,
                         const char* open_mark, const char* close_mark) {
  if (a->alph == nullptr || a->nb_states == 0) return;
  const uint32_t open = find_alph_o(a->alph, open_name);
  const uint32_t close = find_alph_o(a->alph, close_name);
  if (open != MV_NONE)
    for (at_l44_trans* t = a->state[0]->first; t != nullptr; t = t->next)
      if (t->label == open) t->label = find_or_add_alph_o(a->alph, open_mark);
  if (close != MV_NONE)
    for (uint32_t s = 0; s < a->nb_states; ++s)
      for (at_l44_trans* t = a->state[s]->first; t != nullptr; t = t->next)
        if (t->label == close && t->arrival < a->nb_states && a->state[t->arrival]->type != 0)
          t->label = find_or_add_alph_o(a->alph, close_mark);
  sort_trans_at_l44(a);
}

uint32_t parse_file_rtn(FILE* stream, rtn* r, char separator, int flag, FILE* out) {
  if (r->fso == nullptr) return 0;
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  std::unique_ptr<rtn_parse_context, free_fn<free_rtn_parse_context>> c(
      new_rtn_parse_context(FSO_getAlph(r->fso, 0)));
  at_l44_own result(new_at_l44(100));
  if (!line || !c || !result) return 0;
  uint32_t lines = 0;
  while (fgets_d_string(line.get(), stream)) {
    // The reader gives an empty line when it meets the end of the stream.
    if (length_d_string(line.get()) == 0 && feof(stream)) break;
    if (length_d_string(line.get()) > 2048) set_length_d_string(line.get(), 2048);
    at_l44_own input(input_of_words(get_d_string(line.get()), r, separator));
    if (!input) break;
    ++lines;
    if (!parse_fso_with_context_rtn(result.get(), input.get(), r, c.get(), 0, nullptr) ||
        result->nb_states == 0) {
      fputs("NO PARSE.\n", out);
      continue;
    }
    if (flag) mark_outer_brackets(result.get(), "{P", "P}", "[P", "P]");
    at_l44_own det(det_at_l44(nullptr, result.get()));
    if (!det) continue;
    FSOBJECT* fso = at_l44_fso_wrap(det.get());
    if (fso == nullptr) continue;
    print_paths_fso(out, fso);
    free_fso_surface(&fso);
  }
  return lines;
}
