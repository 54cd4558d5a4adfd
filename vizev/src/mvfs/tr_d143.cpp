#include "mvfs/tr_d143.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvfs/dir_pack_impl.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using tr_own = std::unique_ptr<TR_D143, release_as_owner_fn<free_tr_d143>>;

// ---- packing ----

// One transition of the source in packing form: its byte, its output and
// the index of its arrival state.
struct pack_arc {
  uint32_t label;
  int32_t output;
  uint32_t target;
};

// The source of a packing: states 0..n-1 in placing order, their final
// values and their transitions (CSR: arcs of state j are first[j] ..
// first[j+1]).
struct pack_source {
  std::vector<uint32_t> finals;
  std::vector<uint32_t> first{0};
  std::vector<pack_arc> arcs;
  uint32_t size() const { return static_cast<uint32_t>(finals.size()); }
};

// The two markers: the smallest two byte values no transition uses. A
// missing marker (fewer than two free values) repeats the one found, or is
// 0; `found` tells how many there were.
void find_markers(const pack_source& s, uint8_t* empty, uint8_t* final_marker, int* found) {
  bool used[256] = {};
  for (const pack_arc& a : s.arcs) used[a.label] = true;
  int markers[2] = {-1, -1};
  int n = dir_pack::smallest_free_bytes(used, markers);
  *found = n;
  *empty = static_cast<uint8_t>(n > 0 ? markers[0] : 0);
  *final_marker = static_cast<uint8_t>(n > 1 ? markers[1] : *empty);
}

// Places the states with dir_pack::first_fit_placer (first fit with a
// moving window). reserve_all: every state (not only final ones) takes its
// final-marker cell. Returns false after raising when a base would not fit
// in 32 bits.
bool place_states(const pack_source& s, uint8_t fm, bool reserve_all, const char* function,
                  std::vector<uint32_t>* bases) {
  const uint32_t n = s.size();
  bases->assign(n, 0);
  dir_pack::first_fit_placer placer(fm, reserve_all);
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t h = placer.place(
        s.finals[j] != 0, s.arcs.data() + s.first[j], s.arcs.data() + s.first[j + 1],
        [](const pack_arc* a) { return a + 1; }, [](const pack_arc* a) { return a->label; });
    if (h + 256 > UINT32_MAX) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "%s: the transducer is too large\n",
                  function);
      return false;
    }
    (*bases)[j] = static_cast<uint32_t>(h);
  }
  return true;
}

bool alloc_table(TR_D143* t, uint32_t size, bool wide) {
  t->size = size;
  t->check = static_cast<uint8_t*>(mem_alloc(size));
  t->output = static_cast<int32_t*>(mem_calloc(uint64_t{size} * 4));
  if (wide)
    t->target32 = static_cast<uint32_t*>(mem_calloc(uint64_t{size} * 4));
  else
    t->target16 = static_cast<uint16_t*>(mem_calloc(uint64_t{size} * 2));
  return t->check != nullptr && t->output != nullptr &&
         (t->target32 != nullptr || t->target16 != nullptr);
}

void set_target(TR_D143* t, uint32_t i, uint32_t v) {
  if (t->target32 != nullptr)
    t->target32[i] = v;
  else
    t->target16[i] = static_cast<uint16_t>(v);
}

// Steps 3 to 5 of the packing: places the states, fills the table and the
// markers. The caller sets counts and properties. Null after raising or
// when memory ran out.
TR_D143* pack(const pack_source& s, int wide, bool reserve_all, const char* function,
              const char* marker_message, d_int* state_bases) {
  uint8_t em, fm;
  int found;
  find_markers(s, &em, &fm, &found);
  // When the handler returns the packing goes on with what was found: a
  // marker equal to a label makes that label unreachable by lookups, never
  // a walk outside the table.
  if (found < 2) p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "%s", marker_message);
  std::vector<uint32_t> bases;
  if (!place_states(s, fm, reserve_all, function, &bases)) return nullptr;
  const uint32_t n = s.size();
  uint32_t size = dir_pack::table_size(bases);
  tr_own t(new_tr_d143());
  if (!t) return nullptr;
  if (!alloc_table(t.get(), size, wide_targets_tr_d143(size, wide) != 0)) return nullptr;
  t->empty_marker = em;
  t->final_marker = fm;
  std::memset(t->check, em, size);
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t b = bases[j];
    if (s.finals[j] != 0) {
      t->check[b + fm] = fm;
      set_target(t.get(), b + fm, s.finals[j]);
      t->output[b + fm] = 0;
    }
    for (uint32_t k = s.first[j]; k < s.first[j + 1]; ++k) {
      const pack_arc& a = s.arcs[k];
      t->check[b + a.label] = static_cast<uint8_t>(a.label);
      set_target(t.get(), b + a.label, bases[a.target]);
      t->output[b + a.label] = a.output;
    }
  }
  dir_pack::store_bases(bases, state_bases);
  return t.release();
}

bool bad_target(const char* function, uint32_t target) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "%s: transition to unknown state %u\n",
              function, target);
  return false;
}

bool source_of_tr_l143(const TR_L143* t, pack_source* s) {
  const uint32_t n = t->nb_states;
  s->finals.resize(n);
  s->first.resize(n + 1);
  s->arcs.reserve(t->nb_transitions);
  for (uint32_t j = 0; j < n; ++j) {
    s->finals[j] = t->state[j]->final_value;
    for (const tr_l143_cell* c = t->state[j]->first; c != nullptr; c = c->next) {
      uint32_t target = arr_state_tr_l143_cell(c);
      if (target >= n) return bad_target("tr_l143_to_tr_d143", target);
      s->arcs.push_back({label_tr_l143_cell(c), c->output, target});
    }
    s->first[j + 1] = static_cast<uint32_t>(s->arcs.size());
  }
  return true;
}

// Gathers an object's states and byte transitions through its slots: states
// 0..nb_states-1 for kinds with dense state numbers, else the states
// reachable from state 0 in breadth-first order. Transitions whose band-0
// label is not a byte are left out. Outputs are filled by number_source.
bool source_of_fso(FSOBJECT* f, pack_source* s) {
  const char* function = "order_fso_tr_d143";
  if (f->nb_states == 0) return true;
  const bool dense = f->denseStates == nullptr || f->denseStates(f) != 0;
  fso_trans_guard buf(f);
  if (buf.get() == nullptr) return false;
  std::unordered_map<uint32_t, uint32_t> index;  // non-dense: state -> placing index
  std::vector<uint32_t> names;                   // non-dense: placing index -> state
  auto index_of = [&](uint32_t state, uint32_t* out) {
    if (dense) {
      *out = state;
      return state < f->nb_states;
    }
    auto [it, added] = index.emplace(state, static_cast<uint32_t>(names.size()));
    if (added) names.push_back(state);
    *out = it->second;
    return true;
  };
  uint32_t start;
  index_of(0, &start);
  for (uint32_t j = 0; j < (dense ? f->nb_states : static_cast<uint32_t>(names.size())); ++j) {
    uint32_t state = dense ? j : names[j];
    s->finals.push_back(f->stateType(f, state));
    for (fso_trans_buf* t = f->firstTransX(f, buf.get(), state); t != nullptr;
         t = f->nextTransX(f, t)) {
      uint32_t label = f->labelX(f, t, 0);
      if (label >= 256) continue;
      uint32_t arrival = f->arrStateX(f, t), target;
      if (!index_of(arrival, &target)) return bad_target(function, arrival);
      s->arcs.push_back({label, 0, target});
    }
    s->first.push_back(static_cast<uint32_t>(s->arcs.size()));
  }
  return true;
}

// Numbering outputs: for each state o starts at 1 when the state is final,
// else 0; each transition gets o, then o grows by the number of words
// accepted from its target (32-bit, wrapping). The word counts come from an
// iterative depth-first walk; a cycle is refused.
bool number_source(pack_source* s) {
  const uint32_t n = s->size();
  std::vector<uint32_t> words(n, 0);
  std::vector<uint8_t> color(n, 0);                  // 0 new, 1 on the stack, 2 done
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // state, next arc
  for (uint32_t root = 0; root < n; ++root) {
    if (color[root] != 0) continue;
    stack.push_back({root, s->first[root]});
    color[root] = 1;
    while (!stack.empty()) {
      auto& [state, k] = stack.back();
      if (k < s->first[state + 1]) {
        uint32_t target = s->arcs[k++].target;
        if (color[target] == 1) {
          P_THROWF(MV_ERROR, "order_fso_tr_d143: the automaton is cyclic\n");
          return false;
        }
        if (color[target] == 0) {
          color[target] = 1;
          stack.push_back({target, s->first[target]});
        }
        continue;
      }
      uint32_t w = s->finals[state] != 0 ? 1 : 0;
      for (uint32_t a = s->first[state]; a < s->first[state + 1]; ++a)
        w += words[s->arcs[a].target];
      words[state] = w;
      color[state] = 2;
      stack.pop_back();
    }
  }
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t o = s->finals[j] != 0 ? 1 : 0;
    for (uint32_t a = s->first[j]; a < s->first[j + 1]; ++a) {
      s->arcs[a].output = static_cast<int32_t>(o);
      o += words[s->arcs[a].target];
    }
  }
  return true;
}

}  // namespace

int wide_targets_tr_d143(uint32_t size, int wide) {
  return wide != 0 || size >= TR_D143_WIDE_CELLS ? 1 : 0;
}

TR_D143* new_tr_d143() { return dir_pack::new_record_with_props<TR_D143>(2); }

void free_tr_d143(TR_D143* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  if (t->refcount >= 2) {
    ref_drop(t->refcount);
    return;
  }
  if (t->owner == -1) {
    // A record made by relocation: its arrays belong to the image.
    mem_free(t->props);
  } else {
    free_fso_props(t->props);
    mem_free(t->check);
    mem_free(t->output);
    mem_free(t->target32);
    mem_free(t->target16);
  }
  mem_free(t);
}

TR_D143* tr_l143_to_tr_d143(TR_L143* t, d_int* state_bases, int wide) {
  if (t == nullptr) return nullptr;
  // Pack a trimmed copy unless t is known to be useful throughout.
  TR_L143* src = t;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> trimmed;
  if (t->props->trimmed != FSO_YES || t->props->accessible != FSO_YES) {
    FSOBJECT* w = tr_l143_fso_wrap(t);
    trimmed.reset(w != nullptr ? trim_fso(w, 0) : nullptr);
    free_fso_surface(&w);
    if (!trimmed || trimmed->type != TR_L143_TAG || trimmed->underlying == nullptr) return nullptr;
    src = static_cast<TR_L143*>(trimmed->underlying);
  }
  pack_source s;
  if (!source_of_tr_l143(src, &s)) return nullptr;
  TR_D143* d =
      pack(s, wide, true, "tr_l143_to_tr_d143",
           "The input automaton should have at least one ASCII character not used.", state_bases);
  if (d == nullptr) return nullptr;
  d->nb_states = src->nb_states;
  d->nb_transitions = src->nb_transitions;
  return d;
}

TR_D143* order_fso_tr_d143(FSOBJECT* fso, d_int* state_bases, int wide) {
  if (fso == nullptr) return nullptr;
  pack_source s;
  if (!source_of_fso(fso, &s) || !number_source(&s)) return nullptr;
  TR_D143* d =
      pack(s, wide, false, "order_fso_tr_d143",
           "The input FSOBJECT must have at least one unused ASCII character.\n", state_bases);
  if (d == nullptr) return nullptr;
  d->nb_states = s.size();
  d->nb_transitions = static_cast<uint32_t>(s.arcs.size());
  fso_props* p = d->props;
  if (fso->props != nullptr && fso->props(fso) != nullptr)
    copy_fso_props_global(p, fso->props(fso));
  p->output_space = 1;
  p->functional = FSO_YES;
  p->ambiguous_transducer = FSO_NO;
  p->subsequential[0] = FSO_YES;
  return d;
}

uint32_t lookup_tr_d143(uint32_t* final_value, const char* text, const TR_D143* t) {
  if (t->size < 256) return MV_NONE;
  const uint8_t em = t->empty_marker, fm = t->final_marker;
  const uint8_t* check = t->check;
  const int32_t* output = t->output;
  uint32_t b = 0, sum = 0;
  // Every target in a table lies at or below size - 256 (the packer, the
  // reader and the image relocation see to it), so b + byte stays inside.
  if (t->target32 != nullptr) {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
      const uint8_t c = *p;
      // A marker byte would match an unused cell or a final cell.
      if (c == em || c == fm || check[b + c] != c) return MV_NONE;
      sum += static_cast<uint32_t>(output[b + c]);
      b = t->target32[b + c];
    }
  } else {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
      const uint8_t c = *p;
      if (c == em || c == fm || check[b + c] != c) return MV_NONE;
      sum += static_cast<uint32_t>(output[b + c]);
      b = t->target16[b + c];
    }
  }
  if (check[b + fm] == fm && final_value != nullptr) *final_value = target_tr_d143(t, b + fm);
  return sum;
}

int write_tr_d143(FILE* stream, const TR_D143* t) {
  write_u32(stream, TR_D143_TAG);
  write_u32(stream, TR_D143_VERSION);
  write_fso_props(stream, t->props);
  write_u32(stream, t->empty_marker);
  write_u32(stream, t->final_marker);
  write_u32(stream, t->nb_states);
  write_u32(stream, t->nb_transitions);
  write_u32(stream, t->size);
  if (t->size > 0) {
    fwrite_big(t->check, 1, t->size, stream);
    fwrite_big(t->output, 4, t->size, stream);
  }
  if (t->target32 != nullptr) {
    write_u32(stream, 1);
    fwrite_big(t->target32, 4, t->size, stream);
  } else {
    write_u32(stream, 2);
    if (t->size > 0) fwrite_big(t->target16, 2, t->size, stream);
  }
  return ferror(stream) ? 0 : 1;
}

namespace {

// 1 when every cell that a lookup or a slot may follow (check byte not a
// marker) leads to a base whose 256 cells lie in the table.
bool targets_inside(const TR_D143* t) {
  if (t->size == 0) return true;
  const uint32_t last = t->size - 256;
  for (uint32_t i = 0; i < t->size; ++i) {
    uint8_t c = t->check[i];
    if (c != t->empty_marker && c != t->final_marker && target_tr_d143(t, i) > last) return false;
  }
  return true;
}

}  // namespace

TR_D143* read_tr_d143(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  if (type != TR_D143_TAG) {
    P_THROWF(MV_ERROR, "Unknown data type.");
    return nullptr;
  }
  sr_read_u32(&r, &version);
  if (version != TR_D143_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  auto bad = [] {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_tr_d143", "Incorrect TR_D143 body\n");
    return nullptr;
  };
  tr_own t(new_tr_d143());
  if (!t) return nullptr;
  fso_props* p = read_fso_props(stream);
  if (p == nullptr) return nullptr;
  free_fso_props(t->props);
  t->props = p;
  if (p->nb_bands != 2) return bad();
  r = make_stream_reader(stream);
  uint32_t em = 0, fm = 0, size = 0, width = 0;
  sr_read_u32(&r, &em);
  sr_read_u32(&r, &fm);
  sr_read_u32(&r, &t->nb_states);
  sr_read_u32(&r, &t->nb_transitions);
  sr_read_u32(&r, &size);
  // Each cell takes at least 7 bytes (check, output, 16-bit target).
  if (r.failed || em > 255 || fm > 255 || (size != 0 && size < 256) || !sr_check_count(&r, size, 7))
    return bad();
  t->empty_marker = static_cast<uint8_t>(em);
  t->final_marker = static_cast<uint8_t>(fm);
  t->size = size;
  if (size > 0) {
    t->check = static_cast<uint8_t*>(mem_alloc(size));
    if (t->check == nullptr) return nullptr;
    if (!sr_read_bytes(&r, t->check, size)) return bad();
    t->output = static_cast<int32_t*>(mem_alloc(uint64_t{size} * 4));
    if (t->output == nullptr) return nullptr;
    if (!sr_read_bytes(&r, t->output, uint64_t{size} * 4)) return bad();
  }
  sr_read_u32(&r, &width);
  if (r.failed) return bad();
  // Width 1 is 32-bit; any other word reads 16-bit targets.
  if (width == 1) {
    if (!sr_check_count(&r, size, 4)) return bad();
    t->target32 = static_cast<uint32_t*>(mem_alloc(std::max<uint64_t>(uint64_t{size} * 4, 4)));
    if (t->target32 == nullptr) return nullptr;
    if (!sr_read_bytes(&r, t->target32, uint64_t{size} * 4)) return bad();
  } else if (size > 0) {
    if (!sr_check_count(&r, size, 2)) return bad();
    t->target16 = static_cast<uint16_t*>(mem_alloc(uint64_t{size} * 2));
    if (t->target16 == nullptr) return nullptr;
    if (!sr_read_bytes(&r, t->target16, uint64_t{size} * 2)) return bad();
  }
  if (!targets_inside(t.get())) return bad();
  return t.release();
}

int verify_tr_d143(const TR_D143* t) {
  if (t == nullptr || t->props == nullptr || t->props->nb_bands != 2) return 0;
  if (t->size == 0) return t->check == nullptr && t->output == nullptr && t->target16 == nullptr;
  if (t->size < 256 || t->check == nullptr || t->output == nullptr ||
      (t->target32 == nullptr) == (t->target16 == nullptr))
    return 0;
  if (!targets_inside(t)) return 0;
  uint64_t transitions = 0;
  for (uint32_t i = 0; i < t->size; ++i) {
    uint8_t c = t->check[i];
    if (c == t->empty_marker || c == t->final_marker) continue;
    if (i < c) return 0;  // the cell would belong to a negative base
    ++transitions;
  }
  return t->empty_marker != t->final_marker && transitions == t->nb_transitions ? 1 : 0;
}
