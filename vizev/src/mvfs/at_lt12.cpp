// AT_LT12: growing, values, files, paths and the kind's slots.
#include "mvfs/at_lt12.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/compact_kind_fso.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

// The u16 and float tables are written in their machine form, which the
// file format fixes as little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t kInitialStates = 5000;
constexpr uint32_t kInitialPositions = 5000;
constexpr uint32_t kInitialValues = 200;
// Links and value indexes are 16-bit entries, so neither a continuation target nor a value index
// may be larger.
constexpr uint32_t kMaxLink = 65535;

// Owns an automaton while it is being built or read. Setting the count to 0 makes free_at_lt12
// take its releasing branch whatever the owner id, so an early return gives back the tables filled
// so far.
struct at_deleter {
  void operator()(AT_LT12* a) const {
    a->refcount = 0;
    free_at_lt12(a, 0);
  }
};
using at_own = std::unique_ptr<AT_LT12, at_deleter>;

// Grows *p from *cap entries by half (at least to need + 1), zero-filling
// the new entries. False when memory ran out (*p unchanged).
template <class T>
bool grow_by_half(T** p, uint32_t* cap, uint64_t need) {
  // Computed in 64 bits so that the sum cannot wrap. 5000 entries become 7500; a capacity of 1
  // with need 1 stays at 1 here, and the next line lifts it to 2.
  uint64_t n = uint64_t{*cap} + *cap / 2;
  if (n <= need) n = need + 1;
  // Capacities are kept in 32 bits, so a larger table is refused before anything is reallocated.
  if (n > UINT32_MAX) return false;
  void* q = mem_realloc(*p, n * sizeof(T));
  if (q == nullptr) return false;
  // Zero has a meaning in these tables (no run, no value, no continuation), so fresh entries must
  // not hold leftover bytes.
  std::memset(static_cast<T*>(q) + *cap, 0, (n - *cap) * sizeof(T));
  *p = static_cast<T*>(q);
  *cap = static_cast<uint32_t>(n);
  return true;
}

template <class T>
T* zeroed(uint32_t n) {
  // The 8 extra bytes keep the request above zero for n = 0. An empty table is then a real block,
  // and a null result can be read as lack of memory.
  return static_cast<T*>(mem_calloc(uint64_t{n} * sizeof(T) + 8));
}

// A state is final when its entry in the value table is not 0. With int values and weights that
// entry is an index, where 0 stands for "no value".
bool is_final(const AT_LT12* a, uint32_t s) {
  if (a->value_type == AT_LT12_BYTE_VALUES) return a->byte_values[s] != 0;
  return a->value_index[s] != 0;
}

// The position after `p` in the same state's transitions, following
// continuation links over run ends; 0 when none is left.
uint32_t next_position(const AT_LT12* a, uint32_t p) {
  // A run is a row of consecutive positions closed by a marker, whose link is 0 or the position
  // where the state's transitions go on. With transitions at 1 and 2 and a marker at 3 linked to
  // 6, the successor of 2 is 6. It is a loop because a continuation may itself begin with a
  // marker.
  uint32_t q = p + 1;
  while (a->labels[q] == a->marker) {
    if (a->links[q] == 0) return 0;
    q = a->links[q];
  }
  return q;
}

// The position of the state's first transition; 0 when it has none.
uint32_t first_position(const AT_LT12* a, uint32_t s) {
  // A run may open with a marker, which verify accepts in a file, so links are followed until a
  // real transition or 0 turns up.
  uint32_t p = a->state_table[s];
  while (p != 0 && a->labels[p] == a->marker) p = a->links[p];
  return p;
}

// `need` is the highest position about to be written, so the capacity has to exceed it.
bool grow_positions(AT_LT12* a, uint32_t need) {
  if (a->pos_capacity > need) return true;
  uint32_t cap = a->pos_capacity;
  if (!grow_by_half(&a->labels, &cap, need)) return false;
  // The first call has already raised `cap`; the links still have the old size, and growing them
  // from the new one would leave a stretch that was not zeroed and make the two tables differ in
  // length.
  cap = a->pos_capacity;
  if (!grow_by_half(&a->links, &cap, need)) return false;
  // Stored once both tables have grown. If the links fail, the labels are longer than recorded,
  // which does no harm, and the old capacity still holds for both.
  a->pos_capacity = cap;
  return true;
}

}  // namespace

AT_LT12* new_at_lt12(uint32_t type) {
  if (type > AT_LT12_FLOAT_WEIGHTS) {
    P_THROWF(MV_ERROR, "Unknown type.\n");
    return nullptr;
  }
  // Comes zeroed, so the marker starts as byte 0, and tables not yet allocated are null when an
  // early return releases the object.
  at_own a(static_cast<AT_LT12*>(mem_calloc(sizeof(AT_LT12))));
  if (a == nullptr) return nullptr;
  a->value_type = type;
  a->props = new_fso_props(1);
  a->state_table = zeroed<uint32_t>(kInitialStates);
  a->labels = zeroed<uint8_t>(kInitialPositions);
  a->links = zeroed<uint16_t>(kInitialPositions);
  if (a->props == nullptr || a->state_table == nullptr || a->labels == nullptr ||
      a->links == nullptr)
    return nullptr;
  a->state_capacity = kInitialStates;
  a->pos_capacity = kInitialPositions;
  // No state owns the last run yet, which lets the first transition use position `last` itself
  // instead of skipping a marker.
  a->current = AT_LT12_NONE;
  // Position 0 is left unused because 0 means "no transitions" in state_table and "no
  // continuation" in a marker's link. Value index 0 is left out for the same sort of reason.
  a->last = 1;
  a->next_value_index = 1;
  // Exactly one of byte_values and value_index exists. For u16 values value_index holds the values
  // themselves; for ints and weights it holds indexes into a second table.
  if (type == AT_LT12_BYTE_VALUES) {
    if ((a->byte_values = zeroed<uint8_t>(kInitialStates)) == nullptr) return nullptr;
    a->byte_capacity = kInitialStates;
  } else {
    if ((a->value_index = zeroed<uint16_t>(kInitialStates)) == nullptr) return nullptr;
    a->value_index_capacity = kInitialStates;
  }
  if (type == AT_LT12_INT_VALUES) {
    if ((a->int_values = zeroed<int32_t>(kInitialValues)) == nullptr) return nullptr;
    a->int_capacity = kInitialValues;
  } else if (type == AT_LT12_FLOAT_WEIGHTS) {
    if ((a->weights = zeroed<float>(kInitialValues)) == nullptr) return nullptr;
    a->weight_capacity = kInitialValues;
  }
  return a.release();
}

void free_at_lt12(AT_LT12* a, int32_t owner) {
  if (a == nullptr) return;
  // A count of 0 or 1 means the last holder, and the owner id is then not looked at. With more
  // holders one reference is dropped, but only for the matching owner.
  if (a->refcount < 2) {
    mem_free(a->byte_values);
    mem_free(a->value_index);
    mem_free(a->int_values);
    mem_free(a->weights);
    mem_free(a->state_table);
    mem_free(a->labels);
    mem_free(a->links);
    free_fso_props(a->props);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}

// Empties the automaton but keeps its tables, capacities, value type and marker. The int and
// weight tables may keep old entries: with all indexes at 0 and next_value_index back at 1, an
// entry is written again before a state refers to it.
int clear_at_lt12(AT_LT12* a) {
  reset_fso_props(a->props);
  std::memset(a->state_table, 0, uint64_t{a->state_capacity} * 4);
  std::memset(a->labels, 0, a->pos_capacity);
  std::memset(a->links, 0, uint64_t{a->pos_capacity} * 2);
  if (a->byte_values != nullptr) std::memset(a->byte_values, 0, a->byte_capacity);
  if (a->value_index != nullptr)
    std::memset(a->value_index, 0, uint64_t{a->value_index_capacity} * 2);
  a->current = AT_LT12_NONE;
  a->last = 1;
  a->nb_states = 0;
  a->nb_transitions = 0;
  a->next_value_index = 1;
  return 0;
}

uint32_t add_state_at_lt12(AT_LT12* a) {
  if (a->nb_states >= AT_LT12_MAX_STATES) {
    P_THROWF(MV_ERROR, "An AT_LT12 holds at most %u states\n", AT_LT12_MAX_STATES);
    return AT_LT12_NONE;
  }
  const uint32_t need = a->nb_states + 1;
  // Grows while one entry is still spare. Each table has its own capacity, so if the value table
  // fails after this one has grown, the state count is unchanged and the call can be repeated.
  if (need >= a->state_capacity && !grow_by_half(&a->state_table, &a->state_capacity, need))
    return AT_LT12_NONE;
  if (a->value_type == AT_LT12_BYTE_VALUES) {
    if (need >= a->byte_capacity && !grow_by_half(&a->byte_values, &a->byte_capacity, need))
      return AT_LT12_NONE;
    a->byte_values[a->nb_states] = 0;
  } else {
    if (need >= a->value_index_capacity &&
        !grow_by_half(&a->value_index, &a->value_index_capacity, need))
      return AT_LT12_NONE;
    a->value_index[a->nb_states] = 0;
  }
  a->state_table[a->nb_states] = 0;
  // The result is the new number of states, one more than the number of the added state: adding
  // state 0 returns 1.
  return ++a->nb_states;
}

// Appends a transition to the runs of `s`. With labels added as 0:a, 0:b, 1:c, 0:d, a and b take
// positions 1 and 2 with a marker at 3, c takes 4 with a marker at 5, and d takes 6 with a marker
// at 7, while marker 3 is linked to 6. Adding a state's transitions together avoids such links.
int add_trans_at_lt12(AT_LT12* a, uint32_t s, uint8_t label, uint32_t arrival) {
  // The marker would end the run, so it cannot be stored as a label. The call reports success
  // without adding anything; a caller that needs to know compares nb_transitions.
  if (label == a->marker) return 1;
  // The departure state must exist already, while the arrival may be a state that is added later.
  if (s >= a->nb_states || arrival >= AT_LT12_MAX_STATES) {
    P_THROWF(MV_ERROR, "add_trans_at_lt12: no transition %u -> %u in an automaton of %u states\n",
             s, arrival, a->nb_states);
    return 0;
  }
  const auto to = static_cast<uint16_t>(arrival);
  if (a->state_table[s] == 0) {
    // `last` is the marker closing the newest run. A run of another state must leave it in place
    // and start one further on; the same state, or the very first run, may write over it.
    const uint32_t start = (a->current == s || a->current == AT_LT12_NONE) ? a->last : a->last + 1;
    if (!grow_positions(a, start + 1)) return 0;
    a->labels[start] = label;
    a->links[start] = to;
    a->labels[start + 1] = a->marker;
    a->links[start + 1] = 0;
    a->state_table[s] = start;
    a->last = start + 1;
  } else if (a->current == s) {
    // The newest run belongs to `s`, so the label replaces the closing marker and the marker moves
    // up by one.
    if (!grow_positions(a, a->last + 1)) return 0;
    a->labels[a->last] = label;
    a->links[a->last] = to;
    a->labels[a->last + 1] = a->marker;
    a->links[a->last + 1] = 0;
    ++a->last;
  } else {
    // Only a continuation has this limit: state_table has 32-bit entries, so the first run of a
    // state may start beyond it. Tested before anything is written.
    if (a->last + 1 > kMaxLink) {
      P_THROWF(MV_ERROR, "add_trans_at_lt12: position %u does not fit a continuation link\n",
               a->last + 1);
      return 0;
    }
    uint32_t end = a->state_table[s];
    for (;;) {
      while (a->labels[end] != a->marker) ++end;
      // A marker with link 0 is the true end of the state's transitions; other markers lead on to
      // the next run.
      if (a->links[end] == 0) break;
      end = a->links[end];
    }
    // Room is made before the old end is linked, so a failure leaves the state's runs as they
    // were.
    if (!grow_positions(a, a->last + 2)) return 0;
    a->links[end] = static_cast<uint16_t>(a->last + 1);
    a->labels[a->last + 1] = label;
    a->links[a->last + 1] = to;
    a->labels[a->last + 2] = a->marker;
    a->links[a->last + 2] = 0;
    a->last += 2;
  }
  a->current = s;
  ++a->nb_transitions;
  return 1;
}

namespace {

// Types 2 and 3: gives state s the value `v` of table T (v == 0 clears).
template <class T>
int set_indexed_value(AT_LT12* a, uint32_t s, T v, T** table, uint32_t* cap) {
  if (s >= a->nb_states) return 0;
  // Clears the index, so the state is no longer final. Its table entry is not handed out again,
  // because next_value_index only moves up here.
  if (v == 0) {
    a->value_index[s] = 0;
    return 1;
  }
  if (a->value_index[s] != 0) {
    (*table)[a->value_index[s]] = v;
    return 1;
  }
  const uint32_t idx = a->next_value_index;
  if (idx > kMaxLink) {
    P_THROWF(MV_ERROR, "An AT_LT12 holds at most %u values\n", kMaxLink);
    return 0;
  }
  // Grows while one entry is spare: index 199 in a table of 200 makes it 300. The state gets its
  // index after the value is in place, so a failure leaves it without a value.
  if (idx + 1 >= *cap && !grow_by_half(table, cap, idx + 1)) return 0;
  (*table)[idx] = v;
  a->value_index[s] = static_cast<uint16_t>(idx);
  a->next_value_index = idx + 1;
  return 1;
}

}  // namespace

int set_int_value_at_lt12(AT_LT12* a, uint32_t s, int32_t value) {
  if (a->value_type != AT_LT12_INT_VALUES) return 0;
  return set_indexed_value(a, s, value, &a->int_values, &a->int_capacity);
}

int set_weight_at_lt12(AT_LT12* a, uint32_t s, float weight) {
  if (a->value_type != AT_LT12_FLOAT_WEIGHTS) return 0;
  return set_indexed_value(a, s, weight, &a->weights, &a->weight_capacity);
}

uint32_t state_value_at_lt12(const AT_LT12* a, uint32_t s) {
  // A state out of range gives 0, the same answer as a state without a value.
  if (s >= a->nb_states) return 0;
  switch (a->value_type) {
    case AT_LT12_BYTE_VALUES:
      return a->byte_values[s];
    case AT_LT12_U16_VALUES:
      // For this type the entry is the value itself, not an index.
      return a->value_index[s];
    case AT_LT12_INT_VALUES:
      // The cast keeps all 32 bits, so a type above the signed range survives at_lt12_from_at_l13:
      // 4000000000 is stored as -294967296 and comes back as 4000000000.
      return a->value_index[s] == 0 ? 0 : static_cast<uint32_t>(a->int_values[a->value_index[s]]);
    default:
      // The bit pattern of the float, not its rounded value: a weight of 1.0 is returned as
      // 1065353216.
      return a->value_index[s] == 0 ? 0 : std::bit_cast<uint32_t>(a->weights[a->value_index[s]]);
  }
}

// Sorts by label in place the part of each state before its first marker; transitions behind a
// continuation link keep their places. The marker does not move, but a position can now hold
// another transition, so iterators and path buffers filled earlier must be started again.
void finish_at_lt12(AT_LT12* a) {
  std::vector<std::pair<uint8_t, uint16_t>> run;
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    const uint32_t start = a->state_table[s];
    if (start == 0) continue;
    run.clear();
    for (uint32_t p = start; a->labels[p] != a->marker; ++p)
      run.emplace_back(a->labels[p], a->links[p]);
    // Stable, so transitions with equal labels stay in the order in which they were added.
    std::stable_sort(run.begin(), run.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t i = 0; i < run.size(); ++i) {
      a->labels[start + i] = run[i].first;
      a->links[start + i] = run[i].second;
    }
  }
}

AT_LT12* at_lt12_from_at_l13(const AT_L13* t) {
  if (t->nb_states > AT_LT12_MAX_STATES) {
    P_THROWF(MV_ERROR, "at_lt12_from_at_l13: %u states do not fit an AT_LT12\n", t->nb_states);
    return nullptr;
  }
  at_own a(new_at_lt12(AT_LT12_INT_VALUES));
  if (a == nullptr) return nullptr;
  copy_fso_props(a->props, t->props);
  // States come first because add_trans_at_lt12 refuses an unknown departure state. The second
  // pass then adds one state's transitions after another, so every run is unbroken and the limit
  // on continuation links does not come into play.
  for (uint32_t s = 0; s < t->nb_states; ++s) {
    if (add_state_at_lt12(a.get()) == AT_LT12_NONE) return nullptr;
    const uint32_t type = t->state[s]->type;
    if (type != 0 && !set_int_value_at_lt12(a.get(), s, static_cast<int32_t>(type))) return nullptr;
  }
  for (uint32_t s = 0; s < t->nb_states; ++s)
    for (const atl13_trans* tr = t->state[s]->first; tr != nullptr; tr = tr->next)
      if (!add_trans_at_lt12(a.get(), s, static_cast<uint8_t>(label_atl13_trans(tr)),
                             arrival_atl13_trans(tr)))
        return nullptr;
  return a.release();
}

AT_L13* at_l13_from_at_lt12(AT_LT12* a) {
  // Asks for room for one state even when there are none.
  AT_L13* t = init_at_l13(a->nb_states > 0 ? a->nb_states : 1);
  if (t == nullptr) return nullptr;
  copy_fso_props(t->props, a->props);
  bool ok = true;
  for (uint32_t s = 0; s < a->nb_states && ok; ++s) {
    ok = add_state_atl13(t) != MV_NONE;
    // Weights arrive here as bit patterns, since state_value_at_lt12 returns them that way.
    if (ok) t->state[s]->type = state_value_at_lt12(a, s);
  }
  for (uint32_t s = 0; s < a->nb_states && ok; ++s)
    for (uint32_t p = first_position(a, s); p != 0 && ok; p = next_position(a, p))
      ok = add_trans_atl13(t, s, a->labels[p], a->links[p]) != 0;
  // Both loops stop as soon as `ok` is false, so a partly filled result is released at this one
  // place.
  if (!ok) {
    free_at_l13(t, 0);
    return nullptr;
  }
  return t;
}

uint64_t memory_size_at_lt12(const AT_LT12* a) {
  uint64_t n = serialized_size_fso_props(a->props) + 2 * uint64_t{a->state_capacity} +
               3 * uint64_t{a->pos_capacity};
  if (a->value_index != nullptr) n += 2 * uint64_t{a->value_index_capacity};
  if (a->int_values != nullptr) n += 4 * uint64_t{a->int_capacity};
  if (a->weights != nullptr) n += 4 * uint64_t{a->weight_capacity};
  if (a->byte_values != nullptr) n += a->byte_capacity;
  return n;
}

// ---- files ----

int write_at_lt12(FILE* file, const AT_LT12* a) {
  write_u32(file, AT_LT12_TAG);
  write_u32(file, a->nb_states);
  write_u32(file, a->nb_transitions);
  write_fso_props(file, a->props);
  write_u32(file, a->state_capacity);
  // Tables go out at full capacity, not just the part in use, and read_at_lt12 takes the
  // capacities from the file. The order of the fields here is the order in which it reads them.
  write_u32_array(file, a->state_table, a->state_capacity);
  write_u32(file, a->current);
  write_u32(file, a->last);
  write_u8(file, a->marker);
  write_u32(file, a->pos_capacity);
  bool ok = write_all(file, a->labels, a->pos_capacity) &&
            write_all(file, a->links, uint64_t{a->pos_capacity} * 2);
  write_u32(file, a->value_type);
  switch (a->value_type) {
    case AT_LT12_BYTE_VALUES:
      write_u32(file, a->byte_capacity);
      ok = ok && write_all(file, a->byte_values, a->byte_capacity);
      break;
    case AT_LT12_U16_VALUES:
      write_u32(file, a->value_index_capacity);
      ok = ok && write_all(file, a->value_index, uint64_t{a->value_index_capacity} * 2);
      break;
    // Ints and weights share this layout: the indexes, the next free index, then the table they
    // point into.
    default:
      write_u32(file, a->value_index_capacity);
      ok = ok && write_all(file, a->value_index, uint64_t{a->value_index_capacity} * 2);
      write_u32(file, a->next_value_index);
      if (a->value_type == AT_LT12_INT_VALUES) {
        write_u32(file, a->int_capacity);
        ok = ok && write_all(file, a->int_values, uint64_t{a->int_capacity} * 4);
      } else {
        write_u32(file, a->weight_capacity);
        ok = ok && write_all(file, a->weights, uint64_t{a->weight_capacity} * 4);
      }
  }
  // The results of the single-number writes are not collected, so the stream's error flag is asked
  // at the end.
  return ok && !ferror(file) ? 1 : 0;
}

namespace {

// Reads a table of n entries of T into a fresh zeroed block of n entries.
template <class T>
T* read_table(stream_reader* r, uint32_t n) {
  // Goes before the allocation, so a refused count allocates nothing.
  if (!sr_check_count(r, n, sizeof(T))) return nullptr;
  T* t = zeroed<T>(n);
  // With n = 0 the read is skipped and an empty block is returned, which the callers do not
  // mistake for a failure.
  if (t != nullptr && n > 0 && !sr_read_bytes(r, t, uint64_t{n} * sizeof(T))) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

// The structure that walkers rely on: tables large enough for the counts,
// every state's runs inside the position table, ending once and sharing no
// position with another state, arrivals naming states, value indexes below
// the next index, and as many transitions as the count says.
bool verify(const AT_LT12* a) {
  const uint32_t n = a->nb_states, cap = a->pos_capacity;
  // `last` must lie inside the table and not be 0, because add_trans_at_lt12 writes from there on;
  // `current` names an existing state or none.
  if (n > AT_LT12_MAX_STATES || n > a->state_capacity || cap < 2 || a->last == 0 ||
      a->last >= cap || (a->current != AT_LT12_NONE && a->current >= n))
    return false;
  if (a->value_type == AT_LT12_BYTE_VALUES ? a->byte_capacity < n : a->value_index_capacity < n)
    return false;
  if (a->value_type >= AT_LT12_INT_VALUES) {
    const uint32_t vcap =
        a->value_type == AT_LT12_INT_VALUES ? a->int_capacity : a->weight_capacity;
    // Indexes below next_value_index, which itself is at most the table size, can be used later
    // without a range test.
    if (a->next_value_index == 0 || a->next_value_index > vcap) return false;
    for (uint32_t s = 0; s < n; ++s)
      if (a->value_index[s] >= a->next_value_index) return false;
  }
  std::vector<bool> seen(cap);
  uint64_t transitions = 0;
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t p = a->state_table[s];
    while (p != 0) {
      // Marking every visited position settles two things: two states cannot share a run, and a
      // link back into a visited run is refused, so this loop ends after at most `cap` steps.
      if (p >= cap || seen[p]) return false;
      seen[p] = true;
      if (a->labels[p] == a->marker) {
        p = a->links[p];
      } else {
        if (a->links[p] >= n) return false;
        ++transitions;
        ++p;
        // The run has to meet a marker before the table ends, since next_position and
        // finish_at_lt12 scan for one without a bound.
        if (p >= cap) return false;
      }
    }
  }
  return transitions == a->nb_transitions;
}

}  // namespace

AT_LT12* read_at_lt12(FILE* file) {
  // Raises the error and yields null in one expression, so that every refusal below can simply
  // return it.
  auto bad = [] {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_at_lt12", "Incorrect AT_LT12 body\n");
    return nullptr;
  };
  stream_reader r = make_stream_reader(file);
  uint32_t tag = 0, states = 0, transitions = 0;
  if (!sr_read_u32(&r, &tag)) return bad();
  if (tag != AT_LT12_TAG) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_at_lt12", "Incorrect object type (%u)\n", tag);
    return nullptr;
  }
  sr_read_u32(&r, &states);
  sr_read_u32(&r, &transitions);
  if (r.failed) return bad();
  at_own a(static_cast<AT_LT12*>(mem_calloc(sizeof(AT_LT12))));
  if (a == nullptr) return nullptr;
  a->nb_states = states;
  a->nb_transitions = transitions;
  if ((a->props = read_fso_props(file)) == nullptr) return nullptr;
  // One label per transition: the code reads epsilon[0] and no other band.
  if (a->props->nb_bands != 1) return bad();
  // read_fso_props has read from the file directly, so the reader is made anew at the place now
  // reached.
  r = make_stream_reader(file);
  sr_read_u32(&r, &a->state_capacity);
  if (r.failed || (a->state_table = read_table<uint32_t>(&r, a->state_capacity)) == nullptr)
    return bad();
  sr_read_u32(&r, &a->current);
  sr_read_u32(&r, &a->last);
  sr_read_u8(&r, &a->marker);
  sr_read_u32(&r, &a->pos_capacity);
  if (r.failed || (a->labels = read_table<uint8_t>(&r, a->pos_capacity)) == nullptr ||
      (a->links = read_table<uint16_t>(&r, a->pos_capacity)) == nullptr)
    return bad();
  sr_read_u32(&r, &a->value_type);
  // Tested before the type decides which tables follow.
  if (r.failed || a->value_type > AT_LT12_FLOAT_WEIGHTS) return bad();
  if (a->value_type == AT_LT12_BYTE_VALUES) {
    sr_read_u32(&r, &a->byte_capacity);
    if (r.failed || (a->byte_values = read_table<uint8_t>(&r, a->byte_capacity)) == nullptr)
      return bad();
  } else {
    sr_read_u32(&r, &a->value_index_capacity);
    if (r.failed || (a->value_index = read_table<uint16_t>(&r, a->value_index_capacity)) == nullptr)
      return bad();
  }
  if (a->value_type == AT_LT12_INT_VALUES) {
    sr_read_u32(&r, &a->next_value_index);
    sr_read_u32(&r, &a->int_capacity);
    if (r.failed || (a->int_values = read_table<int32_t>(&r, a->int_capacity)) == nullptr)
      return bad();
  } else if (a->value_type == AT_LT12_FLOAT_WEIGHTS) {
    sr_read_u32(&r, &a->next_value_index);
    sr_read_u32(&r, &a->weight_capacity);
    if (r.failed || (a->weights = read_table<float>(&r, a->weight_capacity)) == nullptr)
      return bad();
  } else {
    // Byte and u16 automata have no such field in the file; it gets the value a new automaton
    // starts with.
    a->next_value_index = 1;
  }
  // Comes last, when all tables are loaded. Up to here `a` is still owned locally, so a refusal
  // releases everything.
  if (!verify(a.get())) return bad();
  return a.release();
}

int save_at_lt12(const char* path, const AT_LT12* a) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  // The tag is written twice, here in the file header and again as the first word of the body,
  // where read_at_lt12 checks it.
  write_two_u32(out.stream(), BIN_OLD_HEADER, AT_LT12_TAG);
  const int written = write_at_lt12(out.stream(), a);
  if (!out.commit() || !written) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", path);
    return 0;
  }
  return 1;
}

AT_LT12* load_at_lt12(const char* path) {
  file_own f = open_typed_file(path, AT_LT12_TAG, "%s: cannot open file\n",
                               "%s: incorrect file type (%u)\n");
  return f ? read_at_lt12(f.get()) : nullptr;
}

// ---- paths ----

namespace {

bool reserve_path(at_lt12_path_buf* buf, uint32_t need) {
  if (need <= buf->capacity) return true;
  // Half as much again as needed: 11 steps give room for 16.
  const uint64_t n = uint64_t{need} + need / 2;
  auto* st = static_cast<uint16_t*>(mem_realloc(buf->states, n * 2));
  if (st == nullptr) return false;
  // Each new pointer is stored at once because the old block is gone after a successful realloc.
  // The capacity changes last, so after a failure it is still true for all three arrays.
  buf->states = st;
  auto* pos = static_cast<uint32_t*>(mem_realloc(buf->positions, n * 4));
  if (pos == nullptr) return false;
  buf->positions = pos;
  // One byte more than there are steps, for the zero that ends the labels.
  auto* lab = static_cast<uint8_t*>(mem_realloc(buf->labels, n + 1));
  if (lab == nullptr) return false;
  buf->labels = lab;
  buf->capacity = static_cast<uint32_t>(n);
  return true;
}

// Records a step as the state it leaves, the position of its transition and a copy of the label.
// The arrival is not stored; path_end takes it from the links.
bool push_step(at_lt12_path_buf* buf, uint32_t s, uint32_t p, uint8_t label) {
  if (!reserve_path(buf, buf->length + 2)) return false;
  buf->states[buf->length] = static_cast<uint16_t>(s);
  buf->positions[buf->length] = p;
  buf->labels[buf->length] = label;
  ++buf->length;
  return true;
}

uint32_t path_end(const at_lt12_path_buf* buf, const AT_LT12* a) {
  return buf->length == 0 ? buf->start : a->links[buf->positions[buf->length - 1]];
}

uint32_t value_of_final(const AT_LT12* a, uint32_t s) {
  if (a->value_type > AT_LT12_FLOAT_WEIGHTS) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "next_path_at_lt12", "Unknown type (%u)\n",
                a->value_type);
    return AT_LT12_NONE;
  }
  return state_value_at_lt12(a, s);
}

// Takes first transitions from the end of the path until a final state.
// A state without transition, or more steps than states (a cycle of
// non-final states), ends the walk without a path.
uint32_t descend(at_lt12_path_buf* buf, const AT_LT12* a, uint32_t* final) {
  uint32_t s = path_end(buf, a);
  uint32_t steps = 0;
  // The test comes before the first move, so a final start state gives the empty path at once.
  while (!is_final(a, s)) {
    const uint32_t p = first_position(a, s);
    // With 3 states the fourth step is refused: so many steps without meeting a final state mean
    // that one was visited twice.
    if (p == 0 || ++steps > a->nb_states || !push_step(buf, s, p, a->labels[p])) {
      buf->labels[buf->length] = 0;
      return AT_LT12_NONE;
    }
    s = a->links[p];
  }
  buf->labels[buf->length] = 0;
  // Set on success only; a caller must not read it after AT_LT12_NONE.
  if (final != nullptr) *final = s;
  return value_of_final(a, s);
}

}  // namespace

at_lt12_path_buf* new_at_lt12_path_buf(uint32_t n) {
  if (n == 0) n = 1;
  auto* buf = static_cast<at_lt12_path_buf*>(mem_calloc(sizeof(at_lt12_path_buf)));
  if (buf == nullptr) return nullptr;
  buf->states = zeroed<uint16_t>(n);
  buf->positions = zeroed<uint32_t>(n);
  buf->labels = zeroed<uint8_t>(n + 1);
  buf->capacity = n;
  if (buf->states == nullptr || buf->positions == nullptr || buf->labels == nullptr) {
    // Also releases a buffer that got only some of its arrays.
    free_at_lt12_path_buf(buf);
    return nullptr;
  }
  return buf;
}

void free_at_lt12_path_buf(at_lt12_path_buf* buf) {
  if (buf == nullptr) return;
  mem_free(buf->states);
  mem_free(buf->positions);
  mem_free(buf->labels);
  mem_free(buf);
}

// Drops the steps but keeps the start state and the memory.
void reset_at_lt12_path_buf(at_lt12_path_buf* buf) {
  buf->length = 0;
  buf->labels[0] = 0;
}

uint32_t first_path_at_lt12(at_lt12_path_buf* buf, AT_LT12* a, uint32_t start, uint32_t* final) {
  reset_at_lt12_path_buf(buf);
  if (start >= a->nb_states) return AT_LT12_NONE;
  // Must be set before descend, which asks path_end for the place to begin, and that is `start`
  // while the path is empty.
  buf->start = start;
  return descend(buf, a, final);
}

// Walks the paths depth first, a path before its extensions. For "a", "ab" and "b",
// first_path_at_lt12 stops at "a"; the next calls give "ab", then "b" after backtracking, then
// AT_LT12_NONE. The list is finite only if no cycle passes through a final state, and a caller
// stops at the first AT_LT12_NONE, which leaves an empty path.
uint32_t next_path_at_lt12(at_lt12_path_buf* buf, AT_LT12* a) {
  if (buf->start >= a->nb_states) return AT_LT12_NONE;
  // Descend below the current end when it goes on.
  if (first_position(a, path_end(buf, a)) != 0) {
    const uint32_t s = path_end(buf, a);
    const uint32_t p = first_position(a, s);
    // The step is taken here because descend would stop at once: the current end is usually the
    // final state just reported.
    if (!push_step(buf, s, p, a->labels[p])) return AT_LT12_NONE;
    return descend(buf, a, nullptr);
  }
  // Backtrack to the deepest step that has a next transition.
  while (buf->length > 0) {
    const uint32_t i = buf->length - 1;
    const uint32_t p = next_position(a, buf->positions[i]);
    if (p != 0) {
      // The departure state in states[i] stays valid, as the new transition leaves the same state.
      buf->positions[i] = p;
      buf->labels[i] = a->labels[p];
      return descend(buf, a, nullptr);
    }
    // Nothing is left at this depth, so the step is dropped and the one above it is tried.
    buf->length = i;
  }
  buf->labels[0] = 0;
  return AT_LT12_NONE;
}

void path_text_at_lt12(d_string* out, const at_lt12_path_buf* buf, const AT_LT12* a) {
  // MV_NONE means that no label counts as epsilon, and then every label is copied. Otherwise
  // epsilon labels are left out and the text can be shorter than the path.
  const uint32_t eps = a->props->epsilon[0];
  if (reserve_d_string(out, uint64_t{buf->length} + 1) == 0) return;
  uint64_t n = 0;
  char* text = get_d_string(out);
  for (uint32_t i = 0; i < buf->length; ++i)
    if (eps == MV_NONE || buf->labels[i] != eps) text[n++] = static_cast<char>(buf->labels[i]);
  text[n] = 0;
  set_length_d_string(out, n);
}

void print_paths_at_lt12(FILE* file, AT_LT12* a) {
  if (a->nb_states == 0) return;
  // The state count is just a first size; push_step enlarges the buffer when a path is longer.
  at_lt12_path_buf* buf = new_at_lt12_path_buf(a->nb_states);
  d_string* text = new_d_string(64);
  if (buf != nullptr && text != nullptr) {
    uint32_t final = 0;
    for (uint32_t v = first_path_at_lt12(buf, a, 0, &final); v != AT_LT12_NONE;
         v = next_path_at_lt12(buf, a)) {
      path_text_at_lt12(text, buf, a);
      fprintf(file, "%s\n", get_d_string(text));
    }
  }
  free_d_string(text);
  free_at_lt12_path_buf(buf);
}

int is_path_in_at_lt12(const at_lt12_path_buf* buf, const AT_LT12* a) {
  for (uint32_t i = 0; i < buf->length; ++i) {
    const uint32_t s = buf->states[i], p = buf->positions[i];
    // Looks for the stored position among the transitions of the stored state. This must come
    // before labels[p] is read, because a position found this way is known to lie in the table.
    uint32_t q = s < a->nb_states ? first_position(a, s) : 0;
    while (q != 0 && q != p) q = next_position(a, q);
    if (q == 0) {
      P_THROWF(MV_ERROR, "No transition %u at state %u\n", p, s);
      return 0;
    }
    if (a->labels[p] != buf->labels[i]) {
      P_THROWF(MV_ERROR, "Incorrect label: %c != %c\n", buf->labels[i], a->labels[p]);
      return 0;
    }
    // A step must arrive where the next one departs. The last step has no successor and is
    // compared with its own arrival; its end is tested after the loop.
    const uint32_t next = i + 1 < buf->length ? buf->states[i + 1] : a->links[p];
    if (a->links[p] != next) {
      P_THROWF(MV_ERROR, "Incorrect arrival state (%u)\n", a->links[p]);
      return 0;
    }
  }
  const uint32_t end = buf->length == 0 ? buf->start : a->links[buf->positions[buf->length - 1]];
  if (end >= a->nb_states || !is_final(a, end)) {
    P_THROWF(MV_ERROR, "The last state is not terminal.\n");
    return 0;
  }
  return 1;
}

uint64_t memory_size_at_lt12_path_buf(const at_lt12_path_buf* buf) {
  return uint64_t{buf->capacity} * 10 + 32;
}

// ---- slots ----

namespace {

AT_LT12* at(FSOBJECT* f) { return static_cast<AT_LT12*>(f->underlying); }
// An iterator is a single 32-bit position in the transition table, with 0 for the end.
uint32_t* pos(fso_trans_buf* b) { return static_cast<uint32_t*>(b); }

uint32_t state_type(FSOBJECT* f, uint32_t s) { return state_value_at_lt12(at(f), s); }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t v) {
  AT_LT12* a = at(f);
  if (a->value_type == AT_LT12_INT_VALUES)
    set_int_value_at_lt12(a, s, static_cast<int32_t>(v));
  else if (a->value_type == AT_LT12_FLOAT_WEIGHTS)
    set_weight_at_lt12(a, s, static_cast<float>(v));
}
uint32_t size_trans_x(FSOBJECT*) { return 4; }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(4); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  // A state out of range is treated like one without transitions.
  const AT_LT12* a = at(f);
  *pos(b) = s < a->nb_states ? first_position(a, s) : 0;
  return *pos(b) != 0 ? b : nullptr;
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) {
  // A finished iterator stays finished. Without this test next_position would step from 0 to
  // position 1 and begin some state's run.
  if (*pos(b) == 0) return nullptr;
  *pos(b) = next_position(at(f), *pos(b));
  return *pos(b) != 0 ? b : nullptr;
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  out[0] = at(f)->labels[*pos(b)];
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t) { return at(f)->labels[*pos(b)]; }
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) { return at(f)->links[*pos(b)]; }

void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  AT_LT12* a = at(f);
  const uint32_t p = s < a->nb_states ? first_position(a, s) : 0;
  if (p == 0) return;
  // The start moves past the removed transition, whose position stays unused. If it was the last
  // one the start becomes 0, which is how a state without transitions is stored.
  a->state_table[s] = next_position(a, p);
  --a->nb_transitions;
  --f->nb_transitions;
}
fso_trans_buf* delete_trans_x(FSOBJECT* f, uint32_t s, fso_trans_buf* prev, fso_trans_buf* b) {
  AT_LT12* a = at(f);
  // Without a predecessor the first transition goes, and `b` is set to the new first one.
  if (prev == nullptr) {
    delete_first_trans_x(f, s);
    *pos(b) = s < a->nb_states ? first_position(a, s) : 0;
    return *pos(b) != 0 ? b : nullptr;
  }
  const uint32_t h = *pos(prev) + 1;
  // Taken before position h is overwritten. With transitions at 4, 5 and 6, prev at 4 and the one
  // at 5 to be removed, this is 6: position 5 becomes a marker linked to 6, and b moves to 6.
  // Nothing is shifted, so the other positions keep their transitions.
  const uint32_t after = next_position(a, h);
  // The new marker has to hold this position in a 16-bit link; if it does not fit, nothing is
  // changed and `b` stays where it was.
  if (after > kMaxLink) {
    P_THROWF(MV_ERROR, "deleteTransX_at_lt12: position %u does not fit a continuation link\n",
             after);
    return b;
  }
  a->labels[h] = a->marker;
  a->links[h] = static_cast<uint16_t>(after);
  --a->nb_transitions;
  --f->nb_transitions;
  *pos(b) = after;
  return after != 0 ? b : nullptr;
}

uint32_t add_state(FSOBJECT* f) {
  const uint32_t n = add_state_at_lt12(at(f));
  if (n != AT_LT12_NONE) ++f->nb_states;
  return n;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  AT_LT12* a = at(f);
  // Kept because add_trans_at_lt12 also reports success for the marker label, which adds nothing
  // and must not raise the wrapper's count.
  const uint32_t before = a->nb_transitions;
  if (add_trans_at_lt12(a, s, static_cast<uint8_t>(labels[0]), arrival) &&
      a->nb_transitions != before) {
    if (a->props->acyclic == 1) a->props->acyclic = 3;
    if (a->props->tree == 1) a->props->tree = 3;
    ++f->nb_transitions;
  }
  return AT_LT12_NONE;
}
FSOBJECT* init_new(FSOBJECT* f) {
  AT_LT12* a = new_at_lt12(at(f)->value_type);
  if (a == nullptr) return nullptr;
  FSOBJECT* g = at_lt12_fso_wrap(a);
  // When no wrapper was made the automaton still belongs to this function.
  if (g == nullptr) free_at_lt12(a, 0);
  return g;
}
// The automaton stores bytes and has no alphabet of its own, so one is made up on the wrapper,
// with the epsilon byte of band 0 or '0' when none is set.
alph_o* get_alph(FSOBJECT* f, uint32_t) {
  const uint32_t eps = at(f)->props->epsilon[0];
  return fso_cached_ascii_alph(f, eps == MV_NONE ? '0' : static_cast<uint8_t>(eps));
}
void set_alph(FSOBJECT*, uint32_t, alph_o*) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "setAlph_at_lt12", "Not implemented\n");
}
void finalize(FSOBJECT* f) { finish_at_lt12(at(f)); }

constexpr fso_file_form kFile = {.tag = AT_LT12_TAG};

// sortTrans runs finish_at_lt12, so sorting through the object has the same effect on positions as
// calling that function directly.
constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
    .stateType = state_type,
    .setStateType = set_state_type,
    .sizeTransX = size_trans_x,
    .getTransX = get_trans_x,
    .freeTransX = fso_free_trans_x,
    .firstTransX = first_trans_x,
    .nextTransX = next_trans_x,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .deleteFirstTransX = delete_first_trans_x,
    .deleteTransX = delete_trans_x,
    .epsilon = fso_epsilon_band0,
    .interog = fso_interog_band0,
    .addState = add_state,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<AT_LT12, write_at_lt12, kFile>,
    .read = fso_read_of<AT_LT12, read_at_lt12, kFile>,
    .clear = clear_fso_of<AT_LT12, clear_at_lt12>,
    .release = release_fso_of<AT_LT12, free_at_lt12>,
    .freeSurface = compact_free_surface,
    .props = fso_props_of<AT_LT12>,
    .sortTrans = finalize,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
};

}  // namespace

FSOBJECT* new_at_lt12_fso() { return new_fsobject_with_slots(nullptr, AT_LT12_TAG, kSlots); }

FSOBJECT* at_lt12_fso_wrap(AT_LT12* a) { return attach_fso_kind(new_at_lt12_fso(), a); }

void fdisplay_at_lt12(FILE* file, AT_LT12* a) {
  fputs("Automaton of type AT_LT12.\n", file);
  // A temporary wrapper gives the general display code access to the automaton; afterwards the
  // surface is released by free_fso_surface, not the whole object.
  FSOBJECT* f = at_lt12_fso_wrap(a);
  if (f == nullptr) return;
  display_fso(file, f, 1);
  free_fso_surface(&f);
}

void display_at_lt12(AT_LT12* a) { fdisplay_at_lt12(stdout, a); }

int assert_struct_at_lt12(AT_LT12* a) {
  FSOBJECT* f = at_lt12_fso_wrap(a);
  if (f == nullptr) return 1;
  assert_struct_common_fsobject(f);
  free_fso_surface(&f);
  return 1;
}
