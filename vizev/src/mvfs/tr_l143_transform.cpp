/*
 * Checks, measures and rewrites a TR_L143 by walking the linked transition lists of its states
 * directly, without the finite-state object. Projection and inversion build a new machine with the
 * same state numbers and hand it over only once it is complete; pruning, cutting rho lists and
 * adding an end marker change the transducer in place. State 0 is the start: pruning walks from
 * it, and the depth computation, which also feeds the histogram, returns its value.
 */
#include "mvfs/tr_l143_transform.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Orders by input byte, then by output compared as unsigned, so with equal bytes an output of -1
// sorts after 5. Equal neighbours pass, as do lists of fewer than two cells.
bool state_ordered(const TR_L143* t, uint32_t s) {
  const tr_l143_cell* prev = nullptr;
  for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; prev = c, c = c->next) {
    if (prev == nullptr) continue;
    uint32_t pl = label_tr_l143_cell(prev), cl = label_tr_l143_cell(c);
    if (pl > cl ||
        (pl == cl && static_cast<uint32_t>(prev->output) > static_cast<uint32_t>(c->output)))
      return false;
  }
  return true;
}

// Copies t's global flags into p and the band `from` entries of t's
// properties into band `to` of p.
void copy_band(fso_props* p, uint32_t to, const fso_props* src, uint32_t from) {
  copy_fso_props_band(p, to, src, from);
}

}  // namespace

int is_ordered_tr_l143(const TR_L143* t) {
  for (uint32_t s = 0; s < t->nb_states; ++s)
    if (!state_ordered(t, s)) return 0;
  return 1;
}

int is_state_ordered_tr_l143(const TR_L143* t, uint32_t state) {
  return state < t->nb_states && state_ordered(t, state) ? 1 : 0;
}

// Band 1 qualifies only with byte outputs, because they become the labels of the automaton.
// project_tr_l143 builds the AT_L13 case alone and returns null for the other results.
uint32_t projection_kind_tr_l143(const TR_L143* t, uint32_t n, const uint32_t* bands) {
  if (n == 1 && (bands[0] == 0 || (bands[0] == 1 && t->output_kind == TR_L143_OUT_CHAR)))
    return AT_L13_TAG;
  return n > 2 ? 17765 : 0;
}

AT_L13* project_tr_l143(const TR_L143* t, uint32_t n, const uint32_t* bands) {
  if (projection_kind_tr_l143(t, n, bands) != AT_L13_TAG) return nullptr;
  const uint32_t band = bands[0];
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> a(init_at_l13(t->nb_states + 1));
  if (a == nullptr) return nullptr;
  // All states are made before any transition, since a target may have a higher number than its
  // source. The add call returns the new state count, so 1 is expected for state 0.
  for (uint32_t s = 0; s < t->nb_states; ++s)
    if (add_state_atl13(a.get()) != s + 1) return nullptr;
  uint32_t m = 0;
  for (uint32_t s = 0; s < t->nb_states; ++s) {
    a->state[s]->type = t->state[s]->final_value;
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      uint32_t label = band == 0 ? label_tr_l143_cell(c) : static_cast<uint32_t>(c->output) & 0xFFu;
      uint32_t target = arr_state_tr_l143_cell(c);
      // Dropping a band can make transitions coincide: a:x and a:y, both to state 4, each become a
      // to state 4, and only the first is added and counted.
      bool seen = false;  // one transition per label and target
      for (const atl13_trans* x = a->state[s]->first; x != nullptr && !seen; x = x->next)
        seen = label_atl13_trans(x) == label && arrival_atl13_trans(x) == target;
      if (seen) continue;
      if (!add_trans_atl13(a.get(), s, label, target)) return nullptr;
      ++m;
    }
  }
  a->nb_transitions = m;
  copy_fso_props_global(a->props, t->props);
  copy_band(a->props, 0, t->props, band);
  return a.release();
}

uint32_t inverse_kind_tr_l143(const TR_L143* t) {
  return t->output_kind == TR_L143_OUT_CHAR ? TR_L143_TAG : 0;
}

TR_L143* inverse_tr_l143(const TR_L143* t) {
  if (inverse_kind_tr_l143(t) == 0) return nullptr;
  std::unique_ptr<TR_L143, free_fn<destroy_tr_l143>> r(new_tr_l143(t->nb_states + 1));
  if (r == nullptr) return nullptr;
  for (uint32_t s = 0; s < t->nb_states; ++s)
    if (add_state_trl143(r.get()) != s + 1) return nullptr;
  uint32_t m = 0;
  for (uint32_t s = 0; s < t->nb_states; ++s) {
    r->state[s]->final_value = t->state[s]->final_value;
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      // Swaps the two sides: a:b to state 3 becomes b:a to state 3. The old output becomes an
      // input byte, hence the limit to byte outputs.
      if (add_trans_tr_l143(r.get(), s, static_cast<uint32_t>(c->output) & 0xFFu,
                            static_cast<int32_t>(label_tr_l143_cell(c)),
                            arr_state_tr_l143_cell(c)) == nullptr)
        return nullptr;
      ++m;
    }
  }
  r->nb_transitions = m;
  copy_fso_props_global(r->props, t->props);
  copy_band(r->props, 0, t->props, 1);
  copy_band(r->props, 1, t->props, 0);
  return r.release();
}

uint32_t remove_inaccessible_tr_l143(TR_L143* t) {
  const uint32_t n = t->nb_states;
  if (n == 0) return 0;
  std::vector<uint8_t> seen(n, 0);
  std::vector<uint32_t> stack{0};
  seen[0] = 1;
  while (!stack.empty()) {
    uint32_t s = stack.back();
    stack.pop_back();
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      uint32_t q = arr_state_tr_l143_cell(c);
      if (q < n && !seen[q]) {
        seen[q] = 1;
        stack.push_back(q);
      }
    }
  }
  std::vector<uint32_t> num(n, MV_NONE);
  uint32_t kept = 0;
  for (uint32_t s = 0; s < n; ++s)
    if (seen[s]) num[s] = kept++;
  // Move the kept records down (new numbers never exceed old ones), then
  // renumber every target.
  for (uint32_t s = 0; s < n; ++s) {
    // With states 0, 2 and 3 reached out of four, num sends 2 to 1 and 3 to 2. Going upwards
    // matters: record 2 has already moved when record 3 overwrites its slot.
    if (!seen[s] || num[s] == s) continue;
    t->state[num[s]]->final_value = t->state[s]->final_value;
    t->state[num[s]]->first = t->state[s]->first;
    t->state[s]->final_value = 0;
    t->state[s]->first = nullptr;
  }
  for (uint32_t s = kept; s < n; ++s) {
    t->state[s]->final_value = 0;
    t->state[s]->first = nullptr;
  }
  for (uint32_t s = 0; s < kept; ++s)
    for (tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next)
      set_arr_state_tr_l143_cell(c, num[arr_state_tr_l143_cell(c)]);
  t->nb_states = kept;
  return kept;
}

uint32_t state_depths_tr_l143(const TR_L143* t, d_int* depths) {
  const uint32_t n = t->nb_states;
  if (n == 0) return MV_NONE;
  std::unique_ptr<d_int, free_fn<free_d_int>> own;
  if (depths == nullptr) {
    own.reset(new_d_int(n));
    depths = own.get();
    if (depths == nullptr) return MV_NONE;
  }
  if (!ensure_d_int(depths, n)) return MV_NONE;
  // Marks a state not settled yet, as opposed to MV_NONE, which is a settled result: no final
  // state can be reached.
  constexpr uint32_t kUnknown = MV_NONE + 1;
  std::vector<uint32_t> d(n, kUnknown);
  // Passes from the highest state down until a pass settles nothing more
  // (states on a cycle stay unknown and end as "no final reachable").
  for (bool progress = true; progress;) {
    progress = false;
    // Going down settles a chain 0, 1, 2 with 2 final in one pass, as depths 2, 1, 0. Transitions
    // to lower numbers may need more passes. A state leading into a cycle never becomes ready
    // either.
    for (uint32_t s = n; s-- > 0;) {
      if (d[s] != kUnknown) continue;
      bool ready = true;
      uint32_t best = MV_NONE;
      for (const tr_l143_cell* c = t->state[s]->first; c != nullptr && ready; c = c->next) {
        uint32_t q = d[arr_state_tr_l143_cell(c)];
        if (q == kUnknown)
          ready = false;
        else if (q != MV_NONE && (best == MV_NONE || q + 1 > best))
          best = q + 1;
      }
      if (!ready) continue;
      // The longest way to a final state wins, so a final state that leads on to a final leaf gets
      // 1, and 0 is left for final states with no such way.
      d[s] = best != MV_NONE ? best : (t->state[s]->final_value != 0 ? 0 : MV_NONE);
      progress = true;
    }
  }
  for (uint32_t s = 0; s < n; ++s)
    set_d_int(depths, s, static_cast<int32_t>(d[s] == kUnknown ? MV_NONE : d[s]));
  return d[0] == kUnknown ? MV_NONE : d[0];
}

uint32_t depth_histogram_tr_l143(const TR_L143* t, d_int* out) {
  const uint32_t n = t->nb_states;
  if (state_depths_tr_l143(t, out) == MV_NONE && n == 0) return MV_NONE;
  // The depths are copied first because out is both their source and the place of the counts.
  // Depths 2, 1, 0, 0 give max 2 and counts 2, 1, 1. out must not be null here.
  std::vector<uint32_t> d(n);
  uint32_t max = 0;
  bool any = false;
  for (uint32_t s = 0; s < n; ++s) {
    d[s] = static_cast<uint32_t>(get_d_int(out, s));
    if (d[s] != MV_NONE) {
      any = true;
      if (d[s] > max) max = d[s];
    }
  }
  if (!any) return MV_NONE;
  if (!ensure_d_int(out, max + 1)) return MV_NONE;
  for (uint32_t k = 0; k <= max; ++k) set_d_int(out, k, 0);
  for (uint32_t s = 0; s < n; ++s)
    if (d[s] != MV_NONE) add_to_d_int(out, d[s], 1);
  return max;
}

void keep_one_rho_tr_l143(TR_L143* t, uint32_t band) {
  if (band > 1) return;
  for (uint32_t s = 0; s < t->nb_states; ++s)
    if (t->state[s]->final_value != 0 && t->rho[band][s] != nullptr)
      t->rho[band][s]->next = nullptr;  // the newest value is the head
  t->props->band_p[band] = 1;
}

uint32_t unused_symbol_tr_l143(const TR_L143* t, uint32_t band) {
  if (band > 1 || (band == 1 && t->output_kind != TR_L143_OUT_CHAR)) return MV_NONE;
  bool used[256] = {};
  for (uint32_t s = 0; s < t->nb_states; ++s)
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      uint32_t v = band == 0 ? label_tr_l143_cell(c) : static_cast<uint32_t>(c->output);
      if (v < 256) used[v] = true;
    }
  // Starts at 1, so 0 is never offered even when it is unused; MV_NONE means that all of 1 to 255
  // occur.
  for (uint32_t v = 1; v < 256; ++v)
    if (!used[v]) return v;
  return MV_NONE;
}

int add_end_marker_tr_l143(TR_L143* t, uint32_t marker) {
  uint32_t e = 0;
  if (t->output_kind == TR_L143_OUT_CHAR) {
    e = t->props->epsilon[1];
    if (e == MV_NONE) e = unused_symbol_tr_l143(t, 1);
    t->props->epsilon[1] = e;
  }
  const uint32_t n = t->nb_states;
  if (add_state_trl143(t) != n + 1) return 0;
  t->state[n]->final_value = AT_L13_WORD_TYPE;
  for (uint32_t s = 0; s < n; ++s) {
    if (t->state[s]->final_value == 0) continue;
    t->state[s]->final_value = 0;
    // Each output value gets its own marker transition: values 5 and 7 give marker:5 and marker:7,
    // both to state n. A state without values gets a single one carrying e.
    const tr_l143_rho* values = t->rho[1][s];
    if (values == nullptr) {
      if (add_trans_tr_l143(t, s, marker, static_cast<int32_t>(e), n) != nullptr)
        ++t->nb_transitions;
    }
    for (const tr_l143_rho* v = values; v != nullptr; v = v->next)
      if (add_trans_tr_l143(t, s, marker, static_cast<int32_t>(v->value), n) != nullptr)
        ++t->nb_transitions;
  }
  return 1;
}
