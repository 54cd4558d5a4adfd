#include "mvfs/at_l13_minimize.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

constexpr uint32_t none = MV_NONE;

struct partition;
// The partition of the minimization running on this thread, for
// print_partitions_at_l13; null between calls.
thread_local const partition* current_partition = nullptr;

// Class member lists: doubly linked through per-state arrays, new members at
// the front; the front member is the class's representative. A class is
// `dirty` while it may hold states that its representative no longer
// agrees with: from its opening, and whenever a state that one of its
// members reaches changes class. Only dirty classes are split: a split of
// any other class moves nothing, so the classes open in the same order as
// when every class is split in every pass.
struct partition {
  std::vector<uint32_t> head, next, prev, cls;
  std::vector<uint8_t> dirty;
  // The states with a transition to state s: pred[pred_start[s] ..
  // pred_start[s + 1]).
  std::vector<uint32_t> pred_start, pred;

  void push_front(uint32_t c, uint32_t s) {
    next[s] = head[c];
    prev[s] = none;
    if (head[c] != none) prev[head[c]] = s;
    head[c] = s;
  }
  void unlink(uint32_t c, uint32_t s) {
    if (prev[s] != none)
      next[prev[s]] = next[s];
    else
      head[c] = next[s];
    if (next[s] != none) prev[next[s]] = prev[s];
  }
  uint32_t open() {
    head.push_back(none);
    dirty.push_back(1);
    return static_cast<uint32_t>(head.size() - 1);
  }
  // State s has changed class: the classes of the states reaching it may
  // no longer agree.
  void reached_changed(uint32_t s) {
    for (uint32_t k = pred_start[s]; k < pred_start[s + 1]; ++k) dirty[cls[pred[k]]] = 1;
  }
};

struct splitter {
  const AT_L13* aut;
  partition& p;
  std::vector<const atl13_trans*>& cursor;
  std::vector<uint32_t> label_class;  // 256 entries, none between uses
  std::vector<uint32_t>& target_map;  // class -> new class, none between uses
  std::vector<uint32_t> opened;       // classes opened by this split
  std::vector<uint32_t> touched;      // target_map entries to reset

  uint32_t open() {
    uint32_t c = p.open();
    opened.push_back(c);
    return c;
  }
  void move(uint32_t from, uint32_t to, uint32_t s) {
    p.unlink(from, s);
    p.push_front(to, s);
  }
  uint32_t label_target(uint32_t label) {
    if (label_class[label] == none) label_class[label] = open();
    return label_class[label];
  }

  void split(uint32_t i) {
    uint32_t r = p.head[i];
    if (r == none || p.next[r] == none) return;
    opened.clear();
    for (uint32_t m = p.next[r]; m != none; m = p.next[m]) cursor[m] = aut->state[m]->first;
    uint32_t shorter_class = none;
    for (const atl13_trans* t = aut->state[r]->first; t != nullptr; t = t->next) {
      uint32_t c = label_atl13_trans(t);
      uint32_t f = p.cls[arrival_atl13_trans(t)];
      shorter_class = none;  // one class for shorter members per position
      for (uint32_t m = p.next[r]; m != none;) {
        uint32_t after = p.next[m];
        const atl13_trans* u = cursor[m];
        if (u == nullptr) {
          if (shorter_class == none) shorter_class = open();
          move(i, shorter_class, m);
        } else if (label_atl13_trans(u) != c) {
          move(i, label_target(label_atl13_trans(u)), m);
        } else {
          uint32_t g = p.cls[arrival_atl13_trans(u)];
          if (g != f) {
            if (target_map[g] == none) {
              target_map[g] = open();
              touched.push_back(g);
            }
            move(i, target_map[g], m);
          } else {
            cursor[m] = u->next;
          }
        }
        m = after;
      }
      for (uint32_t g : touched) target_map[g] = none;
      touched.clear();
    }
    for (uint32_t m = p.next[r]; m != none;) {
      uint32_t after = p.next[m];
      if (cursor[m] != nullptr) move(i, label_target(label_atl13_trans(cursor[m])), m);
      m = after;
    }
    std::fill(label_class.begin(), label_class.end(), none);
    for (uint32_t c : opened)
      for (uint32_t s = p.head[c]; s != none; s = p.next[s]) p.cls[s] = c;
    for (uint32_t c : opened)
      for (uint32_t s = p.head[c]; s != none; s = p.next[s]) p.reached_changed(s);
  }
};

}  // namespace

int minimize_at_l13(AT_L13* aut, int compact, plmr*, plmr*) {
  uint32_t n = aut->nb_states;
  if (n == 0) return 1;
  // Every arrival must name a state below the count (a count lowered after
  // the transitions were made would leave some beyond it).
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next)
      if (arrival_atl13_trans(t) >= n) {
        P_THROWF(MV_ERROR, "Transition from state %u to state %u beyond the %u states\n", s,
                 arrival_atl13_trans(t), n);
        return 0;
      }
  partition p;
  p.next.assign(n, none);
  p.prev.assign(n, none);
  p.cls.assign(n, none);
  p.pred_start.assign(uint64_t{n} + 1, 0);
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next)
      ++p.pred_start[arrival_atl13_trans(t) + 1];
  for (uint32_t s = 0; s < n; ++s) p.pred_start[s + 1] += p.pred_start[s];
  p.pred.resize(p.pred_start[n]);
  {
    std::vector<uint32_t> fill(p.pred_start.begin(), p.pred_start.end() - 1);
    for (uint32_t s = 0; s < n; ++s)
      for (const atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next)
        p.pred[fill[arrival_atl13_trans(t)]++] = s;
  }
  // 1. Initial partition by type, in state order.
  {
    // Types of word-numbering automata run to the number of words: large
    // types are looked up by hash, classes still opened in state order.
    std::unordered_map<uint32_t, uint32_t> type_class;  // large type -> class
    std::vector<uint32_t> dense;                        // for small types
    for (uint32_t s = 0; s < n; ++s) {
      uint32_t t = aut->state[s]->type;
      uint32_t c = none;
      if (t < 65536) {
        if (t >= dense.size()) dense.resize(t + 1, none);
        if (dense[t] == none) dense[t] = p.open();
        c = dense[t];
      } else {
        auto it = type_class.find(t);
        if (it == type_class.end()) it = type_class.emplace(t, p.open()).first;
        c = it->second;
      }
      p.cls[s] = c;
      p.push_front(c, s);
    }
  }
  current_partition = &p;
  struct clear_current {
    ~clear_current() { current_partition = nullptr; }
  } clear_on_exit;
  // 2-3. Refinement passes, in class order, until no class is dirty.
  std::vector<const atl13_trans*> cursor(n, nullptr);
  std::vector<uint32_t> target_map;
  splitter sp{aut, p, cursor, std::vector<uint32_t>(256, none), target_map, {}, {}};
  for (bool any = true; any;) {
    any = false;
    for (uint32_t i = 0; i < p.head.size(); ++i) {
      if (p.dirty[i] == 0) continue;
      p.dirty[i] = 0;
      any = true;
      if (target_map.size() < p.head.size() + 256 * 4)
        target_map.resize(p.head.size() * 2 + 1024, none);
      sp.split(i);
    }
  }
  uint32_t classes = static_cast<uint32_t>(p.head.size());
  uint32_t start_class = p.cls[0];
  uint64_t count = 0;
  if (compact == 1) {
    // 5. One state per class; the start's class and class 0 trade numbers.
    auto number = [&](uint32_t c) { return c == start_class ? 0u : c == 0 ? start_class : c; };
    std::vector<uint32_t> type(classes);
    std::vector<atl13_trans*> first(classes, nullptr);
    for (uint32_t c = 0; c < classes; ++c) {
      uint32_t r = p.head[c];
      uint32_t k = number(c);
      type[k] = aut->state[r]->type;
      atl13_trans** tail = &first[k];
      for (const atl13_trans* t = aut->state[r]->first; t != nullptr; t = t->next) {
        auto* node = static_cast<atl13_trans*>(plmr_alloc(aut->pool, sizeof(atl13_trans)));
        if (node == nullptr) return 0;
        uint32_t a = arrival_atl13_trans(t);
        node->word = t->word;
        set_arrival_atl13_trans(node, a == 0 ? 0 : number(p.cls[a]));
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        ++count;
      }
    }
    for (uint32_t k = 0; k < classes; ++k) {
      aut->state[k]->type = type[k];
      aut->state[k]->first = first[k];
    }
    for (uint32_t s = classes; s < n; ++s) {
      aut->state[s]->type = 0;
      aut->state[s]->first = nullptr;
    }
    aut->nb_states = classes;
  } else {
    // 4. Redirect every transition to its class's representative.
    for (uint32_t s = 0; s + 1 < n; ++s)
      for (atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next) {
        uint32_t a = arrival_atl13_trans(t);
        if (a == 0) continue;
        uint32_t c = p.cls[a];
        set_arrival_atl13_trans(t, c == start_class ? 0 : p.head[c]);
      }
    for (uint32_t s = 0; s < n; ++s)
      for (const atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next) ++count;
    aut->props->accessible = FSO_UNKNOWN;
  }
  aut->nb_transitions = static_cast<uint32_t>(count);
  aut->props->minimal = FSO_YES;
  aut->props->tree = FSO_UNKNOWN;
  return 1;
}

void print_partitions_at_l13(uint32_t count) {
  p_diag("----------%d partitions--------\n", static_cast<int>(count));
  const partition* p = current_partition;
  if (p == nullptr) return;
  const uint32_t classes = std::min<uint32_t>(count, static_cast<uint32_t>(p->head.size()));
  for (uint32_t c = 0; c < classes; ++c) {
    std::string line;
    char number[16];
    for (uint32_t s = p->head[c]; s != none; s = p->next[s]) {
      std::snprintf(number, sizeof number, "%d ", static_cast<int>(s));
      line += number;
    }
    line += '\n';
    p_diag("%s", line.c_str());
  }
}
