/*
 * Joins several automata into one by placing copies of them one after another behind a common
 * start state, and takes a copy out again by undoing the shift of its state numbers. Building
 * appends one member at a time, so a member's first state equals the combined state count at that
 * moment, and its slot's count gives the length of its block. Extraction finds the block through
 * the start state's links and checks its bounds before it touches the result. Reading checks the
 * counts as a whole; where a block lies is checked at extraction.
 */
#include "mvfs/fso_set.h"

#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using trans_buf = fso_trans_guard;

// The zeroed record starts with count 0, owner 0 and a null combined object, which free_record
// tests for when building stops early. With no slots, state_counts stays null.
fso_set* new_record(uint32_t nb_slots) {
  auto* s = static_cast<fso_set*>(mem_calloc(sizeof(fso_set)));
  if (s == nullptr) return nullptr;
  s->nb_slots = nb_slots;
  if (nb_slots > 0) {
    s->state_counts = static_cast<uint32_t*>(mem_calloc(uint64_t{nb_slots} * sizeof(uint32_t)));
    if (s->state_counts == nullptr) {
      mem_free(s);
      return nullptr;
    }
  }
  return s;
}

void free_record(fso_set* s) {
  mem_free(s->state_counts);
  // Owner 0 matches the reference that new_fso_set and read_fso_set take on the combined object
  // when its owner is 0.
  if (s->combined != nullptr) s->combined->release(s->combined, 0);
  mem_free(s);
}

// Largest index band 0 of the combined object can carry.
uint32_t max_index(const FSOBJECT* f) { return f->type == FSO_AT_L13 ? 255u : MV_NONE - 1; }

// Appends member m's states and transitions after the combined object's
// states; returns the number of its first state, or MV_NONE on failure.
uint32_t append_member(FSOBJECT* c, FSOBJECT* m, std::vector<uint32_t>* labels) {
  // The count before any state is added is the shift for all of m's state numbers. If c holds the
  // start state and a member of 3 states, offset is 4 and an arrival at m's state 2 becomes 6.
  const uint32_t offset = c->nb_states;
  const uint32_t n = m->nb_states;
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t before = c->nb_states;
    if (c->addState(c) != before + 1) return MV_NONE;
    c->setStateType(c, offset + s, m->stateType(m, s));
  }
  trans_buf t(m);
  if (t.get() == nullptr) return MV_NONE;
  // The states are complete before the first transition goes in, since a transition may lead to a
  // later state of m.
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* x = m->firstTransX(m, t.get(), s); x != nullptr; x = m->nextTransX(m, x)) {
      m->labelsX(m, labels->data(), x);
      c->addTrans(c, offset + s, labels->data(), m->arrStateX(m, x) + offset);
    }
  return offset;
}

}  // namespace

fso_set* new_fso_set(uint32_t nb_slots, FSOBJECT** objects) {
  std::unique_ptr<fso_set, free_fn<free_record>> set(new_record(nb_slots));
  if (set == nullptr) return nullptr;
  uint32_t bands = 0;
  std::vector<uint32_t> labels;
  for (uint32_t k = 0; k < nb_slots; ++k) {
    FSOBJECT* m = objects[k];
    if (m == nullptr) continue;
    if (set->combined == nullptr) {
      bands = m->spaceDim(m);
      std::vector<alph_o*> alphs(bands);
      for (uint32_t b = 0; b < bands; ++b) alphs[b] = m->getAlph(m, b);
      set->combined = new_fso_of_alphabets(bands, alphs.data(), 1);
      if (set->combined == nullptr) return nullptr;
      if (set->combined->owner == 0) ref_take(set->combined->refcount);
      reset_fso_props(set->combined->props(set->combined));
      // State 0 must exist before a member is appended: it keeps the member blocks at 1 or above,
      // and get_fso_set rejects a link to 0.
      if (set->combined->addState(set->combined) != 1) return nullptr;
      labels.assign(bands, 0);
    } else if (m->spaceDim(m) != bands) {
      P_THROWF(MV_ERROR, "The members of an fso_set must have the same number of bands\n");
      return nullptr;
    }
    FSOBJECT* c = set->combined;
    // With a byte band, k = 255 still passes and 256 is refused before anything of that member is
    // added.
    if (k > max_index(c)) {
      P_THROWF(MV_ERROR, "fso_set index %u does not fit the combined object's labels\n", k);
      return nullptr;
    }
    ++set->nb_members;
    std::vector<uint32_t> link(bands, 0);
    link[0] = k;
    // The link leads to the member's first state, the next one to be added.
    c->addTrans(c, 0, link.data(), c->nb_states);
    if (append_member(c, m, &labels) == MV_NONE) return nullptr;
    // Members of 3 and 2 states in slots 0 and 2 give links to states 1 and 4, counts 3, 0, 2 and
    // 6 combined states.
    set->state_counts[k] = m->nb_states;
  }
  if (set->combined == nullptr) {
    P_THROWF(MV_ERROR, "An fso_set needs at least one member\n");
    return nullptr;
  }
  return set.release();
}

int get_fso_set(FSOBJECT* result, fso_set* set, uint32_t index) {
  if (index >= set->nb_slots || set->combined == nullptr) return 0;
  FSOBJECT* c = set->combined;
  const uint32_t bands = c->spaceDim(c);
  std::vector<uint32_t> labels(bands);
  trans_buf t(c);
  if (t.get() == nullptr) return 0;
  uint32_t first = MV_NONE;
  for (fso_trans_buf* x = c->firstTransX(c, t.get(), 0); x != nullptr; x = c->nextTransX(c, x)) {
    c->labelsX(c, labels.data(), x);
    if (labels[0] == index) {
      first = c->arrStateX(c, x);
      break;
    }
  }
  if (first == MV_NONE) return 0;
  // Held in 64 bits so that first + n cannot wrap. A block may end exactly at the last state:
  // first 4 with n 2 fits 6 states.
  const uint64_t n = set->state_counts[index];
  if (first == 0 || first + n > c->nb_states) {
    P_THROWF(MV_ERROR, "Incorrect fso_set member\n");
    return 0;
  }
  // Every transition must stay inside the member.
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* x = c->firstTransX(c, t.get(), first + s); x != nullptr;
         x = c->nextTransX(c, x)) {
      uint32_t a = c->arrStateX(c, x);
      if (a < first || a - first >= n) {
        P_THROWF(MV_ERROR, "Incorrect fso_set member\n");
        return 0;
      }
    }
  // The result is cleared after the whole block has passed its checks, so a refused member leaves
  // it as it was.
  result->clear(result);
  for (uint32_t b = 0; b < bands; ++b) result->setAlph(result, b, c->getAlph(c, b));
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t before = result->nb_states;
    if (result->addState(result) != before + 1) return 0;
    result->setStateType(result, s, c->stateType(c, first + s));
  }
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* x = c->firstTransX(c, t.get(), first + s); x != nullptr;
         x = c->nextTransX(c, x)) {
      c->labelsX(c, labels.data(), x);
      // Undoes the shift of append_member: with first 4, an arrival at 6 becomes 2.
      result->addTrans(result, s, labels.data(), c->arrStateX(c, x) - first);
    }
  return 1;
}

void release_fso_set(fso_set* set, int32_t owner) {
  if (set == nullptr) return;
  if (set->refcount < 2)
    free_record(set);
  else if (owner == set->owner)
    ref_drop(set->refcount);
}

// read_fso_set takes the fields in this same order, so the two must change together. The combined
// object is used untested; sets returned by new_fso_set and read_fso_set have one.
int write_fso_set(FILE* file, const fso_set* set) {
  write_two_u32(file, FSO_SET_TYPE, FSO_SET_VERSION);
  write_u32(file, set->nb_members);
  write_u32(file, set->nb_slots);
  for (uint32_t i = 0; i < set->nb_slots; ++i) write_u32(file, set->state_counts[i]);
  return set->combined->write(set->combined, file);
}

fso_set* read_fso_set(FILE* file) {
  // This reader and read_fsobject share the file's position, so the reader must not consume bytes
  // beyond the last state count.
  stream_reader r = make_stream_reader(file);
  uint32_t type = 0, version = 0, members = 0, slots = 0;
  sr_read_u32(&r, &type);
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Incorrect fso_set body\n");
    return nullptr;
  }
  if (version != FSO_SET_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  sr_read_u32(&r, &members);
  sr_read_u32(&r, &slots);
  // The slot count is checked against the stream before new_record allocates from it.
  if (r.failed || members > slots || !sr_check_count(&r, slots, 4)) {
    P_THROWF(MV_ERROR, "Incorrect fso_set body\n");
    return nullptr;
  }
  std::unique_ptr<fso_set, free_fn<free_record>> set(new_record(slots));
  if (set == nullptr) return nullptr;
  set->nb_members = members;
  // A 64-bit sum of 32-bit counts over fewer than 2^32 slots cannot wrap. Counts 3 and 2 need 6
  // states, the start state included.
  uint64_t total = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    if (!sr_read_u32(&r, &set->state_counts[i])) break;
    total += set->state_counts[i];
  }
  if (r.failed) {
    P_THROWF(MV_ERROR, "Incorrect fso_set body\n");
    return nullptr;
  }
  set->combined = read_fsobject(file);
  if (set->combined == nullptr) return nullptr;
  if (set->combined->owner == 0) ref_take(set->combined->refcount);
  // The members and the start state must fit the combined object.
  if (total + (members > 0 ? 1 : 0) > set->combined->nb_states) {
    P_THROWF(MV_ERROR, "Incorrect fso_set body\n");
    return nullptr;
  }
  return set.release();
}
