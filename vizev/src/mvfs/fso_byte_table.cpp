// The flat byte-label table of a finite-state object.
#include "mvfs/fso_byte_table.h"

#include <algorithm>
#include <new>
#include <utility>

#include "mvfs/fsobject.h"

namespace {

// One transition of the state being read: its label, arrival and place in
// the state's list.
struct entry {
  uint32_t label;
  uint32_t arrival;
};

// The transitions of state s in list order, through the buffer slots.
void read_state_x(FSOBJECT* a, fso_trans_buf* buf, uint32_t s, std::vector<entry>& out) {
  for (fso_trans_buf* b = a->firstTransX(a, buf, s); b != nullptr; b = a->nextTransX(a, b))
    out.push_back({a->labelX(a, b, 0), a->arrStateX(a, b)});
}

// The same through the handle slots.
void read_state(FSOBJECT* a, uint32_t s, std::vector<entry>& out) {
  for (fso_handle h = a->firstTrans(a, s); h != 0; h = a->nextTrans(a, h))
    out.push_back({a->label(a, h, 0), a->arrState(a, h)});
}

// Releases the buffer on every way out of the build, including a bad_alloc thrown while a vector
// grows. With the handle slots buf is null and nothing is freed.
struct trans_buf_guard {
  FSOBJECT* a;
  fso_trans_buf* buf;
  ~trans_buf_guard() {
    if (buf != nullptr) a->freeTransX(a, buf);
  }
};

// Appends state s's transitions on byte labels: ascending, the first of the
// list for a label that repeats.
void add_state(fso_byte_table& t, std::vector<entry>& e, uint32_t type) {
  // Stability matters: equal labels keep their list order, so the skip below keeps the transition
  // that comes first in the state's list.
  std::stable_sort(e.begin(), e.end(),
                   [](const entry& x, const entry& y) { return x.label < y.label; });
  const auto first = static_cast<uint32_t>(t.labels.size());
  for (size_t k = 0; k < e.size(); ++k) {
    // Labels are ascending here, so the first one above 255 ends the state.
    if (e[k].label > 0xFFu) break;
    if (k > 0 && e[k].label == e[k - 1].label) continue;
    t.labels.push_back(static_cast<uint8_t>(e[k].label));
    t.arrivals.push_back(e[k].arrival);
  }
  const auto count = static_cast<uint32_t>(t.labels.size()) - first;
  uint32_t set = fso_byte_table::kNone;
  // count is taken after repeats and high labels are dropped, so a state with 20 transitions on 5
  // byte labels stays a scanned one.
  if (count > fso_byte_table::kScanned) {
    fso_byte_table::label_set ls{};
    for (uint32_t k = first; k < first + count; ++k)
      ls.bits[t.labels[k] >> 6] |= uint64_t{1} << (t.labels[k] & 63u);
    uint32_t below = 0;
    // before[w] is the number of labels in the lower words. For labels 1 to 8 and 97, word 0 holds
    // eight bits, so before[1] is 8; 97 is bit 33 of word 1 with none below it, and to() reads
    // arrivals[first + 8].
    for (int w = 0; w < 4; ++w) {
      ls.before[w] = static_cast<uint16_t>(below);
      below += fso_byte_table::count_bits(ls.bits[w]);
    }
    set = static_cast<uint32_t>(t.sets.size());
    t.sets.push_back(ls);
  }
  t.states.push_back({first, type, set});
}

}  // namespace

bool build_fso_byte_table(fso_byte_table& t, FSOBJECT* a, uint32_t max_states) {
  t = fso_byte_table{};
  if (a == nullptr || a->stateType == nullptr || a->nb_states == 0 || a->nb_states > max_states)
    return false;
  const bool by_buffer = a->getTransX != nullptr && a->freeTransX != nullptr &&
                         a->firstTransX != nullptr && a->nextTransX != nullptr &&
                         a->labelX != nullptr && a->arrStateX != nullptr;
  if (!by_buffer && (a->firstTrans == nullptr || a->nextTrans == nullptr || a->label == nullptr ||
                     a->arrState == nullptr))
    return false;
  try {
    trans_buf_guard guard{a, by_buffer ? a->getTransX(a) : nullptr};
    if (by_buffer && guard.buf == nullptr) return false;
    t.states.reserve(size_t{a->nb_states} + 1);
    t.labels.reserve(a->nb_transitions);
    t.arrivals.reserve(a->nb_transitions);
    std::vector<entry> e;
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      e.clear();
      if (by_buffer)
        read_state_x(a, guard.buf, s, e);
      else
        read_state(a, s, e);
      add_state(t, e, a->stateType(a, s));
    }
    // to() reads states[s + 1].first as the end of a scanned state, so the last state needs an
    // entry after it.
    t.states.push_back({static_cast<uint32_t>(t.labels.size()), 0, fso_byte_table::kNone});
  } catch (const std::bad_alloc&) {
    t = fso_byte_table{};
    return false;
  }
  // Set last: covers() refuses a table whose build failed, since its source is still null.
  t.source = a;
  return true;
}
