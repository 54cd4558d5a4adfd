/*
 * Builds, merges, converts, writes, reads, prints and checks automata kept as one flat array of
 * words plus a state table and a type table. Building goes strictly forward: a state is opened,
 * its transitions are written over the end marker at the last index, and the next state starts
 * after the new marker, so an earlier list cannot be extended in place. The union therefore copies
 * the lists out and lays the array down again. Both unions share one merge, and one structural
 * check serves the reader, the verifier and the assertion. Capacities count allocated entries,
 * while the last index bounds the words in use.
 */
#include "mvfs/at_lt44.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using lt_own = std::unique_ptr<AT_LT44, free_fn<destroy_at_lt44>>;

// Grows a u32 array to n entries, zeroing the new ones. 1, or 0 when memory
// ran out (the array unchanged).
bool grow_array(uint32_t** p, uint32_t old_n, uint32_t n) {
  // The caller's pointer is replaced only after the reallocation succeeds, so on failure it still
  // addresses the old block.
  auto* q = static_cast<uint32_t*>(mem_realloc(*p, uint64_t{n} * 4));
  if (q == nullptr) return false;
  if (n > old_n) std::memset(q + old_n, 0, uint64_t{n - old_n} * 4);
  *p = q;
  return true;
}

bool grow_states(AT_LT44* a, uint32_t n) {
  // Two tables share one capacity. If the second growth fails, the first table is already longer,
  // but the capacity keeps its old value, which still holds for both, and a later attempt can
  // start again from there.
  if (!grow_array(&a->state, a->state_capacity, n) || !grow_array(&a->types, a->state_capacity, n))
    return false;
  a->state_capacity = n;
  return true;
}

bool grow_pairs(AT_LT44* a, uint32_t n) {
  if (!grow_array(&a->pairs, a->pair_capacity, n)) return false;
  a->pair_capacity = n;
  return true;
}

// The lists of a's states as pair vectors (labels and arrivals).
std::vector<std::vector<uint32_t>> lists_of(const AT_LT44* a) {
  // The result is a copy detached from a, which lets merge overwrite a's pair array while it still
  // needs the old lists. A state without transitions gives an empty vector.
  std::vector<std::vector<uint32_t>> out(a->nb_states);
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (uint32_t i = a->state[s]; a->pairs[i] != AT_LT44_END; i += 2)
      out[s].insert(out[s].end(), {a->pairs[i], a->pairs[i + 1]});
  return out;
}

// Structural check shared by the reader and assert_struct_at_lt44: lists in
// state order, each ended by its marker, the last one at `last`, arrivals
// below the state count, pairs counted. Returns null or what is wrong.
const char* structure_fault(const AT_LT44* a) {
  uint32_t n = a->nb_states;
  // Without states there is no list to walk, so only the transition count is tested and last is
  // ignored.
  if (n == 0) return a->nb_transitions == 0 ? nullptr : "transition count differs from the lists";
  if (n > a->state_capacity || a->last >= a->pair_capacity) return "capacity below the counts";
  // Example with two states and one transition: pairs 7, 1, END, END, state table 0, 3 and last 3.
  // The walk takes the pair at 0, stops on the marker at 2, steps to 3 for state 1, finds its
  // marker there and ends with at equal to last.
  uint64_t at = 0, trans = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (a->state[s] != at) return "lists out of state order";
    while (true) {
      if (at > a->last) return "list without end marker";
      if (a->pairs[at] == AT_LT44_END) break;
      // A label at the last index would have its arrival beyond the words in use, so this comes
      // before the arrival is read.
      if (at + 1 > a->last) return "list without end marker";
      if (a->pairs[at + 1] >= n) return "arrival out of range";
      at += 2;
      ++trans;
    }
    // After the final list the position stays on its marker, because the test after the loop
    // compares it with last.
    if (s + 1 < n) ++at;
  }
  if (at != a->last) return "words after the last list";
  if (trans != a->nb_transitions) return "transition count differs from the lists";
  return nullptr;
}

}  // namespace

// ---- building ----

AT_LT44* new_at_lt44_builder(uint32_t states, uint32_t pairs) {
  if (states == MV_NONE) states = 1000;
  if (pairs == MV_NONE) pairs = 10000;
  // The minimums also cover a request for 0 entries, so the first state can be opened without
  // growing anything.
  states = std::max<uint32_t>(states, 2);
  pairs = std::max<uint32_t>(pairs, 4);
  auto* a = static_cast<AT_LT44*>(mem_calloc(sizeof(AT_LT44)));
  if (a == nullptr) return nullptr;
  // From here an early return frees the record and whatever parts were already allocated; the
  // zeroed record already has count 0, owner 0 and no alphabet.
  lt_own own(a);
  a->props = new_fso_props(1);
  a->state = static_cast<uint32_t*>(mem_calloc(uint64_t{states} * 4));
  a->types = static_cast<uint32_t*>(mem_calloc(uint64_t{states} * 4));
  a->pairs = static_cast<uint32_t*>(mem_calloc(uint64_t{pairs} * 4));
  if (a->props == nullptr || a->state == nullptr || a->types == nullptr || a->pairs == nullptr)
    return nullptr;
  a->state_capacity = states;
  a->pair_capacity = pairs;
  return own.release();
}

uint32_t next_state_at_lt44_builder(AT_LT44* a) {
  // The first state has no earlier marker to step over, so it is set up at word 0 and last stays
  // 0. This branch also restarts a cleared builder, whose old words are still in the array.
  if (a->nb_states == 0) {
    a->state[0] = 0;
    a->pairs[0] = AT_LT44_END;
    a->types[0] = 0;
    a->last = 0;
    return a->nb_states = 1;
  }
  // Both growth steps come before any change to the counts or lists, so a failure leaves the
  // automaton as it was. Callers detect it by comparing the returned count with the one before the
  // call, as merge does. Doubling stops at the largest 32-bit value.
  if (a->nb_states >= a->state_capacity - 1 &&
      !grow_states(a, a->state_capacity > UINT32_MAX / 2 ? UINT32_MAX : a->state_capacity * 2))
    return a->nb_states;
  if (uint64_t{a->last} + 3 >= a->pair_capacity &&
      !grow_pairs(a, a->pair_capacity > UINT32_MAX / 2 ? UINT32_MAX : a->pair_capacity * 2))
    return a->nb_states;
  uint32_t s = a->nb_states;
  a->types[s] = 0;
  // last moves from the previous state's marker to the word after it, which becomes both the start
  // and the marker of the new, empty list.
  ++a->last;
  a->state[s] = a->last;
  a->pairs[a->last] = AT_LT44_END;
  return ++a->nb_states;
}

uint32_t* at_lt44_builder_add_trans(AT_LT44* a, uint32_t label, uint32_t arrival) {
  // This is the word count after the append, computed in 64 bits so that it cannot wrap: with last
  // 0 the pair and the new marker fill words 0 to 2, so 3 words are needed.
  uint64_t need = uint64_t{a->last} + 3;
  if (need > UINT32_MAX) return nullptr;
  if (need > a->pair_capacity && !grow_pairs(a, static_cast<uint32_t>(need))) return nullptr;
  // The pair overwrites the marker of the open list and a new marker follows it. With last 0,
  // adding (97, 1) turns END into 97, 1, END and last becomes 2.
  uint32_t* p = a->pairs + a->last;
  p[0] = label;
  p[1] = arrival;
  p[2] = AT_LT44_END;
  a->last += 2;
  ++a->nb_transitions;
  return p;
}

void at_lt44_builder_clear(AT_LT44* a) {
  a->nb_states = 0;
  a->nb_transitions = 0;
  a->last = 0;
}

int at_lt44_builder_reserve(AT_LT44* a, uint32_t n) {
  if (a->state_capacity >= n) return 1;
  return grow_states(a, n) ? 1 : 0;
}

uint32_t* find_label_at_lt44(const AT_LT44* a, uint32_t state, uint32_t label) {
  if (state >= a->nb_states) return nullptr;
  // Lists are unsorted, so this is a linear scan, and with duplicate labels the pair inserted
  // first wins.
  for (uint32_t i = a->state[state]; a->pairs[i] != AT_LT44_END; i += 2)
    if (a->pairs[i] == label) return a->pairs + i;
  return nullptr;
}

// ---- release ----

void free_at_lt44_builder(AT_LT44* a, int32_t owner) {
  if (a == nullptr) return;
  if (a->owner == -1) {
    if (a->alph != nullptr) release_alph_o(a->alph, -1);
    mem_free(a->props);
    mem_free(a);
    return;
  }
  // With a count of 0 or 1 the record is destroyed whatever owner is passed; the owner matters
  // only while other references remain.
  if (a->refcount < 2) {
    destroy_at_lt44(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}

void destroy_at_lt44(AT_LT44* a) {
  if (a == nullptr) return;
  if (a->alph != nullptr) release_alph_o(a->alph, a->owner);
  free_fso_props(a->props);
  mem_free(a->state);
  mem_free(a->pairs);
  mem_free(a->types);
  mem_free(a);
}

// ---- union ----

namespace {

// Lays out the merged automaton. values, when given, receive per merged
// transition the index of its source value: a's k as k, b's k as ~k.
int merge(AT_LT44* a, const AT_LT44* b, std::vector<int64_t>* values) {
  const uint32_t na = a->nb_states, nb = b->nb_states;
  // The merged automaton has na + nb - 2 states, since start and final states are shared, and F is
  // the last one. With na 4 and nb 5, F is 6: a's states 0 to 2 keep their numbers, b's 1 to 3
  // become 3 to 5.
  const uint32_t F = na + nb - 3;
  std::vector<std::vector<uint32_t>> la = lists_of(a), lb = lists_of(b);
  // Value positions of the lists in their own pair order.
  std::vector<uint32_t> first_a(na + 1, 0), first_b(nb + 1, 0);
  // Running sums of list lengths: lists of 2, 1 and 0 transitions give 0, 2, 3, 3, so the values
  // of state s start at first_a[s].
  for (uint32_t s = 0; s < na; ++s)
    first_a[s + 1] = first_a[s] + static_cast<uint32_t>(la[s].size() / 2);
  for (uint32_t s = 0; s < nb; ++s)
    first_b[s + 1] = first_b[s] + static_cast<uint32_t>(lb[s].size() / 2);
  for (auto& l : la)
    for (size_t i = 1; i < l.size(); i += 2)
      if (l[i] == na - 1) l[i] = F;
  // b's inner state x becomes x + na - 2, so b's state 1 takes the number a's final state had.
  // With na 4, arrival 2 becomes 4.
  for (auto& l : lb)
    for (size_t i = 1; i < l.size(); i += 2) l[i] = l[i] == nb - 1 ? F : l[i] + na - 2;
  // Both arrays are counted whole plus two words, although the merged form drops two markers, so
  // the builder calls below find enough pair space. The state table may still grow there.
  uint64_t room = uint64_t{a->last} + 1 + b->last + 1 + 2;
  if (room > UINT32_MAX) return 0;
  if (room > a->pair_capacity && !grow_pairs(a, static_cast<uint32_t>(room))) return 0;
  // The lists of a's states, state 0 extended by b's state 0, and a's
  // former final state receiving b's state 1.
  uint32_t at = 0;
  auto put = [&](const std::vector<uint32_t>& l) {
    std::memcpy(a->pairs + at, l.data(), l.size() * 4);
    at += static_cast<uint32_t>(l.size());
  };
  // The complement keeps b's index 0 apart from a's index 0, because ~0 is -1. Each call must
  // follow its put in the same order, since values are matched to transitions by position alone.
  auto note = [&](bool from_a, uint32_t s, size_t count) {
    if (values == nullptr) return;
    for (size_t k = 0; k < count; ++k)
      values->push_back(from_a ? static_cast<int64_t>(first_a[s] + k)
                               : ~static_cast<int64_t>(first_b[s] + k));
  };
  for (uint32_t s = 0; s < na; ++s) {
    a->state[s] = at;
    if (s + 1 < na) {
      put(la[s]);
      note(true, s, la[s].size() / 2);
    }
    if (s == 0) {
      put(lb[0]);
      note(false, 0, lb[0].size() / 2);
    }
    if (s == na - 1 && nb >= 3) {
      put(lb[1]);
      note(false, 1, lb[1].size() / 2);
    }
    a->pairs[at] = AT_LT44_END;
    a->last = at;
    ++at;
  }
  // b's states 2 to nb - 2 are appended in order, which gives them exactly the numbers used when
  // the arrivals were shifted. b's own final state is not copied.
  for (uint32_t s = 2; s + 1 < nb; ++s) {
    uint32_t before = a->nb_states;
    if (next_state_at_lt44_builder(a) == before) return 0;
    for (size_t i = 0; i < lb[s].size(); i += 2)
      if (at_lt44_builder_add_trans(a, lb[s][i], lb[s][i + 1]) == nullptr) return 0;
    note(false, s, lb[s].size() / 2);
  }
  // The new final state is opened last, as the convention asks. With nb 2, b has no inner state,
  // and a's final state keeps its place as F.
  if (nb >= 3) {
    uint32_t before = a->nb_states;
    if (next_state_at_lt44_builder(a) == before) return 0;
  }
  // The appends above counted only part of b's transitions, so the total is set from the running
  // sums.
  a->nb_transitions = first_a[na] + first_b[nb];
  // The order matters when nb is 2: na - 1 and F are then the same state, and the second
  // assignment must win.
  a->types[na - 1] = 0;
  a->types[F] = AT_LT44_FINAL_TYPE;
  return 1;
}

}  // namespace

int union_at_lt44(AT_LT44* a, const AT_LT44* b) { return merge(a, b, nullptr); }

int union_weighted_at_lt44(AT_LT44* a, d_int* weights_a, const AT_LT44* b, const d_int* weights_b,
                           d_int* scratch) {
  std::vector<int64_t> from;
  // The counts are taken first because merge overwrites a's transition count.
  uint32_t ta = a->nb_transitions, tb = b->nb_transitions;
  if (!merge(a, b, &from)) return 0;
  // Value order of the merged pair array: a's state 0, b's state 0, a's
  // states 1 .. na - 2, then b's states 1 .. nb - 2.
  uint32_t total = static_cast<uint32_t>(from.size());
  if (!ensure_d_int(scratch, std::max<uint32_t>(total, 1))) return 0;
  // The values are gathered in scratch because weights_a is a source as well as the destination,
  // and b's start values are inserted among a's. If a has 2 and 1 transitions on states 0 and 1,
  // and b has one on each of its states 0 and 1, from is 0, 1, -1, 2, -2.
  for (uint32_t k = 0; k < total; ++k) {
    int64_t x = from[k];
    uint32_t src = static_cast<uint32_t>(x >= 0 ? x : ~x);
    bool in_a = x >= 0;
    scratch->data[k] = (in_a ? src < ta : src < tb) ? (in_a ? weights_a : weights_b)->data[src] : 0;
  }
  if (!ensure_d_int(weights_a, std::max<uint32_t>(total, 1))) return 0;
  std::memcpy(weights_a->data, scratch->data, uint64_t{total} * 4);
  return 1;
}

// ---- conversions, files, text ----

AT_LT44* at_lt44_from_fso(FSOBJECT* fso) {
  uint32_t n = fso->nb_states;
  fso_trans_guard buf(fso);
  if (buf.get() == nullptr) return nullptr;
  // The first pass only counts: one marker per state and two words per transition. The second pass
  // can then fill arrays of the right size without growth checks.
  uint64_t words = 0;
  for (uint32_t s = 0; s < n; ++s) {
    ++words;
    for (fso_trans_buf* c = fso->firstTransX(fso, buf.get(), s); c; c = fso->nextTransX(fso, c))
      words += 2;
  }
  if (words + 1 > UINT32_MAX) return nullptr;
  lt_own a(new_at_lt44_builder(std::max<uint32_t>(n, 1),
                               static_cast<uint32_t>(std::max<uint64_t>(words, 1))));
  if (!a) return nullptr;
  a->state_capacity = std::max<uint32_t>(n, 1);
  uint32_t at = 0;
  for (uint32_t s = 0; s < n; ++s) {
    a->state[s] = at;
    a->types[s] = fso->stateType(fso, s);
    for (fso_trans_buf* c = fso->firstTransX(fso, buf.get(), s); c; c = fso->nextTransX(fso, c)) {
      a->pairs[at++] = fso->labelX(fso, c, 0);
      a->pairs[at++] = fso->arrStateX(fso, c);
      ++a->nb_transitions;
    }
    a->pairs[at++] = AT_LT44_END;
  }
  a->nb_states = n;
  a->last = at > 0 ? at - 1 : 0;
  a->pair_capacity = static_cast<uint32_t>(std::max<uint64_t>(words, 1));
  return a.release();
}

int write_at_lt44(FILE* f, AT_LT44* a) {
  // The body has an alphabet part, so one is installed and stays in the automaton after the write.
  // The reference taken here is given back when the automaton is destroyed.
  if (a->alph == nullptr) {
    alph_o* x = init_alph_o_from_type(ALPH_TAG_INT);
    if (x == nullptr) return 0;
    if (x->owner == 0) ref_take(x->refcount);
    a->alph = x;
  }
  write_two_u32(f, BIN_OLD_HEADER, AT_LT44_TAG);
  if (!write_alph_o(f, a->alph)) return 0;
  write_fso_props(f, a->props);
  write_u32(f, a->nb_states);
  write_u32(f, a->nb_transitions);
  write_u32(f, a->state_capacity);
  write_u32(f, a->pair_capacity);
  write_u32(f, a->last);
  write_u32_array(f, a->state, a->nb_states);
  write_u32_array(f, a->pairs, uint64_t{a->last} + 1);
  write_u32_array(f, a->types, a->nb_states);
  return 1;
}

AT_LT44* read_at_lt44(FILE* f) {
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect AT_LT44 body\n");
    return nullptr;
  };
  stream_reader r = make_stream_reader(f);
  uint32_t first = 0, type = 0;
  sr_read_u32(&r, &first);
  sr_read_u32(&r, &type);
  if (r.failed || type != AT_LT44_TAG) {
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  alph_o* alph = read_alph_o_fs(f);
  if (alph == nullptr) return nullptr;
  if (alph->owner == 0) ref_take(alph->refcount);
  // Until the record takes over the alphabet, this guard gives back the reference on the early
  // returns. The properties are not covered and are freed by hand on each of those paths.
  struct alph_guard {
    alph_o* a;
    ~alph_guard() {
      if (a != nullptr && a->owner == 0) release_alph_o(a, 0);
    }
  } guard{alph};
  fso_props* p = read_fso_props(f);
  if (p == nullptr) return nullptr;
  if (p->nb_bands != 1) {
    free_fso_props(p);
    return bad();
  }
  // The alphabet and properties readers have advanced the stream, so a new reader is made at the
  // current position.
  r = make_stream_reader(f);
  uint32_t n = 0, t = 0, scap = 0, pcap = 0, last = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &t);
  sr_read_u32(&r, &scap);
  sr_read_u32(&r, &pcap);
  sr_read_u32(&r, &last);
  uint64_t words = uint64_t{last} + 1;
  // The counts are tested before anything is allocated from them. The three tables need 2n + last
  // + 1 words in total.
  if (r.failed || scap < n || pcap < words || !sr_check_count(&r, uint64_t{n} * 2 + words, 4)) {
    free_fso_props(p);
    return bad();
  }
  // Capacities far above the contents are not taken from the file.
  if (scap > std::max<uint64_t>(uint64_t{n} * 2 + 16, 65536)) scap = std::max<uint32_t>(n, 2);
  // With 10 words in use, a stated capacity of 1000000 exceeds the bound of 65536 and is cut to
  // 10, while 50000 would be kept.
  if (pcap > std::max<uint64_t>(words * 2 + 16, 65536))
    pcap = static_cast<uint32_t>(std::max<uint64_t>(words, 4));
  lt_own a(new_at_lt44_builder(scap, pcap));
  if (!a) {
    free_fso_props(p);
    return nullptr;
  }
  free_fso_props(a->props);
  a->props = p;
  a->alph = alph;
  // The record now owns alphabet and properties, so later failures release both through a, and the
  // guard must let go to avoid a second release.
  guard.a = nullptr;
  a->nb_states = n;
  a->nb_transitions = t;
  a->last = last;
  if (!sr_read_bytes(&r, a->state, uint64_t{n} * 4) || !sr_read_bytes(&r, a->pairs, words * 4) ||
      !sr_read_bytes(&r, a->types, uint64_t{n} * 4))
    return bad();
  // The words are decoded in place from their stored byte form, which has to happen before the
  // structural check reads them as numbers.
  for (uint32_t i = 0; i < n; ++i) {
    a->state[i] = load_u32(&a->state[i]);
    a->types[i] = load_u32(&a->types[i]);
  }
  for (uint64_t i = 0; i < words; ++i) a->pairs[i] = load_u32(&a->pairs[i]);
  if (structure_fault(a.get()) != nullptr) return bad();
  return a.release();
}

void fdisplay_at_lt44(FILE* file, const AT_LT44* a, int level) {
  fputs("AUTOMATON OF TYPE AT_LT44.\n\n", file);
  // Level 0 prints everything, 1 the counts and states, 2 the counts alone and 3 the properties
  // alone.
  if (level == 0 || level == 3) {
    fputs("--- PROPERTIES-----------.\n", file);
    display_fso_props(file, a->props);
  }
  if (level == 0 || level == 1 || level == 2) {
    fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(a->nb_states));
    fprintf(file, "SIZE OF STATE TAB : %d.\n", static_cast<int>(a->state_capacity));
    fprintf(file, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(a->nb_transitions));
    fprintf(file, "SIZE OF TRANSITION TAB : %d\n", static_cast<int>(a->pair_capacity));
  }
  if (level == 0 || level == 1) {
    fputs("---  STATES  -----------.\n", file);
    std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(64));
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      fprintf(file, "[%d,%d]:", static_cast<int>(s), static_cast<int>(a->types[s]));
      for (uint32_t i = a->state[s]; a->pairs[i] != AT_LT44_END; i += 2) {
        // Labels fall back to numbers also when the alphabet has no naming function or the text
        // buffer could not be allocated.
        if (a->alph != nullptr && a->alph->string_of_id != nullptr && text) {
          string_of_id_alph_o(a->alph, text.get(), a->pairs[i]);
          fprintf(file, "-%s->%d,", get_d_string(text.get()), static_cast<int>(a->pairs[i + 1]));
        } else {
          fprintf(file, "-%d->%d,", static_cast<int>(a->pairs[i]),
                  static_cast<int>(a->pairs[i + 1]));
        }
      }
      fputc('\n', file);
    }
  }
}

void display_at_lt44(const AT_LT44* a) { fdisplay_at_lt44(stdout, a, 1); }

const char* verify_at_lt44(const AT_LT44* a) { return structure_fault(a); }

int assert_struct_at_lt44(const AT_LT44* a) {
  assert_struct_fso_props(a->props);
  if (const char* fault = structure_fault(a)) {
    P_THROWF(MV_ERROR, "AT_LT44: %s\n", fault);
    return 0;
  }
  return 1;
}
