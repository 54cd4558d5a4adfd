/*
 * Runs a text through a transducer and writes the outputs one per line. The general route turns
 * the text into a string automaton, intersects it with the input band, prunes states that reach no
 * final state and walks the remaining paths. Transducers with byte outputs take a shorter route
 * with its own product, marking and depth-first walk. A further entry point intersects with a
 * separated symbol string and prints all the other bands. The first two routes reuse work contexts
 * through one-slot caches: a context leaves its slot under the mutex, is used without the lock,
 * and is then put back or freed.
 */
#include "mvfs/fso_transduce.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvfs/str_fso.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace {

// The one-slot caches. A context is out of its slot while in use.
std::mutex apply_cache_mutex;
apply_trans_context* apply_cache = nullptr;  // guarded by apply_cache_mutex
std::mutex tr_cache_mutex;
tr_l143_apply_context* tr_cache = nullptr;  // guarded by tr_cache_mutex

// Path walkers start at this depth and grow to the result's state count.
constexpr uint32_t walker_depth = 1000;
constexpr uint32_t tr_walker_depth = 200;

// MV_NONE stands for no epsilon, also when the object has no properties or fewer bands; callers
// store it in the result unchanged.
uint32_t epsilon_of(FSOBJECT* f, uint32_t band) {
  fso_props* p = f->props(f);
  return p != nullptr && band < p->nb_bands ? p->epsilon[band] : MV_NONE;
}

void append_line(const d_string* text, void* user) {
  auto* out = static_cast<d_string*>(user);
  cat_bytes_d_string(out, get_d_string(text), length_d_string(text));
  add_char_d_string(out, '\n');
}

using ctx_lease = std::unique_ptr<apply_trans_context, free_fn<release_apply_trans_context>>;

// Walks every path of a co-accessible result from state 0, the start
// state's empty path first when it is final; on_path sees the walker.
template <typename F>
uint32_t walk_paths(FSOBJECT* r, fso_path_iter* it, F&& on_path) {
  if (r->nb_states == 0 || r->nb_states == MV_NONE) return 0;
  // A trimmed acyclic result has no path longer than its state count.
  if (r->nb_states > it->max) reserve_fso_path_iter(it, r->nb_states);
  uint32_t n = 0;
  if (r->stateType(r, 0) != 0) {
    // Depth 0 shows the callback a path without transitions, so an empty output still gives a line
    // and is counted.
    it->depth = 0;
    it->states[0] = 0;
    on_path();
    ++n;
  }
  for (uint32_t t = first_fso_path_iter(it, r, 0); t != MV_NONE; t = next_fso_path_iter(it, r)) {
    on_path();
    ++n;
  }
  return n;
}

}  // namespace

// ---- the work context ----

apply_trans_context* new_apply_trans_context(alph_o* input_alph, alph_o* output_alph) {
  if (input_alph == nullptr || output_alph == nullptr) return nullptr;
  auto* c = static_cast<apply_trans_context*>(mem_calloc(sizeof(apply_trans_context)));
  if (c == nullptr) return nullptr;
  // Armed straight after the zeroed allocation, so an early return below frees what has been built
  // so far.
  std::unique_ptr<apply_trans_context, free_fn<free_apply_trans_context>> guard(c);
  alph_o* in[1] = {input_alph};
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, 1, in);
  if (s == nullptr) return nullptr;
  // The string record s belongs to this function until the wrap succeeds; afterwards it goes with
  // c->input.
  c->input = new_fso_of_str_fso(s);
  if (c->input == nullptr) {
    free_str_fso(&s);
    return nullptr;
  }
  alph_o* out[1] = {output_alph};
  c->result = new_fso_of_alphabets(1, out, 1);
  c->paths = new_fso_path_iter(walker_depth);
  c->pairs = new_pair_lset(1000);
  c->pool = new_plmr(100);
  c->marks = new_d_int(1000);
  c->text = new_d_string(100);
  c->scratch = new_d_string(100);
  if (!c->result || !c->paths || !c->pairs || !c->pool || !c->marks || !c->text || !c->scratch)
    return nullptr;
  c->input_tag = input_alph->tag;
  c->output_tag = output_alph->tag;
  // Kept for the identity test in get_apply_trans_context, where a matching tag is not enough for
  // output alphabets other than CHAR and INT.
  c->output_alph = output_alph;
  return guard.release();
}

void free_apply_trans_context(apply_trans_context* c) {
  if (c == nullptr) return;
  free_fso_path_iter(&c->paths);
  if (c->pairs != nullptr) free_pair_lset(c->pairs);
  free_d_int(c->marks);
  // The string kind has no release slot: its destroy slot frees it.
  if (c->input != nullptr) c->input->destroy(c->input);
  free_fso(c->result);
  if (c->pool != nullptr) free_plmr(c->pool);
  free_d_string(c->text);
  free_d_string(c->scratch);
  mem_free(c);
}

apply_trans_context* get_apply_trans_context(alph_o* input_alph, alph_o* output_alph) {
  if (input_alph == nullptr || output_alph == nullptr) return nullptr;
  apply_trans_context* cached = nullptr;
  {
    std::lock_guard<std::mutex> lock(apply_cache_mutex);
    // Emptying the slot gives this caller sole use of the context, so the lock needs to cover no
    // more than the exchange.
    cached = apply_cache;
    apply_cache = nullptr;
  }
  // For a CHAR or INT output an equal tag is enough to reuse the cached result object; other kinds
  // need the very same alphabet object. The input is compared by tag alone, because
  // apply_trans_with_context_fso passes the input alphabet anew with the text.
  if (cached != nullptr && cached->input_tag == input_alph->tag &&
      cached->output_tag == output_alph->tag &&
      (output_alph->tag == ALPH_TAG_CHAR || output_alph->tag == ALPH_TAG_INT ||
       cached->output_alph == output_alph))
    return cached;
  // A context that does not fit is freed rather than put back, so the slot is open for the newer
  // one on release.
  free_apply_trans_context(cached);
  return new_apply_trans_context(input_alph, output_alph);
}

void release_apply_trans_context(apply_trans_context* c) {
  if (c == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(apply_cache_mutex);
    // When two threads return contexts to an empty slot, the first fills it and the second frees
    // its own, after the lock is gone.
    if (apply_cache == nullptr) {
      apply_cache = c;
      return;
    }
  }
  free_apply_trans_context(c);
}

// ---- complete application ----

uint32_t for_each_output_path_fso(FSOBJECT* result, fso_path_iter* paths, d_string* text,
                                  d_string* scratch, const char* band_separator,
                                  const char* position_separator,
                                  void (*emit)(const d_string* text, void* user), void* user) {
  // One text buffer serves all paths, so emit must copy what it wants to keep, as append_line
  // does.
  return walk_paths(result, paths, [&] {
    path_to_string_fso(text, scratch, paths, result, band_separator, position_separator);
    emit(text, user);
  });
}

uint32_t apply_trans_with_context_fso(d_string* out, FSOBJECT* fso, uint32_t in_band,
                                      const char* text, char separator, apply_trans_context* ctx) {
  clear_d_string(out);
  if (ctx == nullptr || fso->nb_states == 0) return 0;
  // Written for two bands: in_band 0 writes band 1, any other value writes band 0.
  const uint32_t out_band = in_band == 0 ? 1 : 0;
  alph_o* in_alph = fso->getAlph(fso, in_band);
  if (in_alph == nullptr) return 0;
  // Rebuilds the context's string automaton in place for this text; a null return ends the call
  // with out empty.
  if (string_to_fso_buff(ctx->input, text, ':', separator, 1, &in_alph) == nullptr) return 0;
  // One (operand, band) pair: the result's single band is out_band of fso, so the map is 0, 1 when
  // in_band is 0. The string automaton, operand 1, contributes no band.
  const uint32_t map[2] = {0, out_band};
  FSOBJECT* r = ctx->result;
  if (inter_bands_fso(r, fso, ctx->input, in_band, 0, map, ctx->pairs, ctx->pool) == MV_NONE)
    return 0;
  // Clearing the result reset its properties: the output epsilon goes in now.
  r->props(r)->epsilon[0] = epsilon_of(fso, out_band);
  // Without pruning, the walk would also run into dead ends, and the depth bound in walk_paths
  // assumes a trimmed result.
  if (!prune_co_accessible_fso(nullptr, r, ctx->marks, 1)) return 0;
  return for_each_output_path_fso(r, ctx->paths, ctx->text, ctx->scratch, ":", ".", append_line,
                                  out);
}

uint32_t apply_trans_all_outputs_fso(d_string* out, FSOBJECT* fso, uint32_t in_band,
                                     const char* text, char separator) {
  clear_d_string(out);
  const uint32_t out_band = in_band == 0 ? 1 : 0;
  // The lease hands the context back to the cache on return, whatever the application yields.
  ctx_lease ctx(get_apply_trans_context(fso->getAlph(fso, in_band), fso->getAlph(fso, out_band)));
  if (ctx == nullptr) return 0;
  return apply_trans_with_context_fso(out, fso, in_band, text, separator, ctx.get());
}

uint32_t transduce_text_fso(d_string* out, FSOBJECT* fso, uint32_t band, const char* text,
                            char separator) {
  return apply_trans_all_outputs_fso(out, fso, band, text, separator);
}

// ---- TR_L143 with byte outputs ----

tr_l143_apply_context* new_tr_l143_apply_context() {
  auto* c = static_cast<tr_l143_apply_context*>(mem_calloc(sizeof(tr_l143_apply_context)));
  if (c == nullptr) return nullptr;
  std::unique_ptr<tr_l143_apply_context, free_fn<free_tr_l143_apply_context>> guard(c);
  c->pairs = new_pair_lset(1000);
  c->input = init_at_l13(1000);
  c->result = init_at_l13(1000);
  c->marks = new_d_int(1000);
  c->text = new_d_string(200);
  // One entry more than the depth, so that index depth_capacity is itself valid.
  c->stack = static_cast<uint32_t*>(mem_calloc((uint64_t{tr_walker_depth} + 1) * sizeof(uint32_t)));
  c->links = static_cast<void**>(mem_calloc((uint64_t{tr_walker_depth} + 1) * sizeof(void*)));
  if (!c->pairs || !c->input || !c->result || !c->marks || !c->text || !c->stack || !c->links)
    return nullptr;
  c->depth_capacity = tr_walker_depth;
  return guard.release();
}

void free_tr_l143_apply_context(tr_l143_apply_context* c) {
  if (c == nullptr) return;
  if (c->input != nullptr) destroy_at_l13(c->input);
  if (c->result != nullptr) destroy_at_l13(c->result);
  if (c->pairs != nullptr) free_pair_lset(c->pairs);
  free_d_int(c->marks);
  free_d_string(c->text);
  mem_free(c->stack);
  mem_free(c->links);
  mem_free(c);
}

// A context in use is out of the slot and so is not touched; it may fill the slot again when its
// call ends.
void clear_tr_l143_apply_cache() {
  tr_l143_apply_context* c = nullptr;
  {
    std::lock_guard<std::mutex> lock(tr_cache_mutex);
    c = tr_cache;
    tr_cache = nullptr;
  }
  free_tr_l143_apply_context(c);
}

namespace {

// The automaton of the outputs that t writes on out_band for the words of a,
// a's letters matched against t's match_band (bytes; band 1 by the low byte
// of its output). Result state i is pair i of (transducer state, automaton
// state), pairs numbered breadth first from (0, 0). A transducer transition
// whose match label is the match band's epsilon moves the transducer alone;
// an automaton transition labelled with that epsilon moves the automaton
// alone (from pairs whose transducer state has a consuming transition) and
// writes the output band's epsilon. With a default symbol on the match band,
// a default transition stands for every letter of the automaton's state
// that the transducer state does not name, and writes that letter when its
// output is the output band's default symbol. Returns the automaton's final
// value at the last final pair, MV_NONE when no pair is final (or the
// result outgrew its kind).
uint32_t product_tr_l143_at_l13(AT_L13* r, const TR_L143* t, const AT_L13* a, uint32_t match_band,
                                uint32_t out_band, pair_lset* pairs) {
  clear_at_l13(r);
  clear_pair_lset(pairs);
  const fso_props* tp = t->props;
  const uint32_t e_m = tp->epsilon[match_band];
  // A transducer without an output epsilon borrows the match band's; the caller later drops this
  // label from the lines.
  const uint32_t e_o = tp->epsilon[out_band] != MV_NONE ? tp->epsilon[out_band] : e_m;
  const uint32_t d_m = tp->defaults[match_band];
  const uint32_t d_o = tp->defaults[out_band];
  if (d_m != MV_NONE && a->props->defaults[0] != MV_NONE) return 0;
  auto on_band = [](const tr_l143_cell* c, uint32_t band) {
    return band == 0 ? label_tr_l143_cell(c) : static_cast<uint32_t>(c->output) & 0xFFu;
  };
  bool failed = false;
  // Pair ids double as result state numbers, so an id at or past the state limit of AT_L13 ends
  // the build as a failure.
  auto pair_of = [&](uint32_t s, uint32_t q) {
    uint32_t id = find_or_add_pair_lset(pairs, s, q);
    if (id == MV_NONE || id >= AT_L13_MAX_STATES) failed = true;
    return id;
  };
  // One transition per (label, arrival).
  auto add = [&](uint32_t from, uint32_t label, uint32_t to) {
    if (failed) return;
    // The word packs the label into the top 8 bits and the arrival into the low 24: label 0x61 to
    // state 5 is 0x61000005. Comparing words finds a duplicate arc, which would make the walk
    // write the same line twice.
    const uint32_t word = (label & 0xFFu) << 24 | (to & 0xFFFFFFu);
    for (const atl13_trans* x = r->state[from]->first; x != nullptr; x = x->next)
      if (x->word == word) return;
    if (!add_trans_atl13(r, from, label & 0xFFu, to)) failed = true;
  };
  uint8_t explicit_letter[256];
  uint32_t value = MV_NONE;
  pair_of(0, 0);
  // The pair set is also the work queue: pairs found in the body raise pairs->count, and the loop
  // ends when no unexpanded pair is left.
  for (uint32_t i = 0; i < pairs->count && !failed; ++i) {
    uint32_t s = 0, q = 0;
    get_pair_lset(&s, &q, i, pairs);
    // State i is added just as pair i is expanded, which keeps the two numberings equal. Arcs may
    // already point at higher numbers, whose states follow in later rounds.
    if (add_state_atl13(r) != i + 1) return MV_NONE;
    if (t->state[s]->final_value != 0 && a->state[q]->type != 0) {
      // A final pair needs both operands final; the type comes from the text automaton, not from
      // the transducer.
      r->state[i]->type = a->state[q]->type;
      value = a->state[q]->type;
    }
    bool consuming = false;
    bool defaults_here = false;
    if (d_m != MV_NONE) std::fill(explicit_letter, explicit_letter + 256, 0);
    for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
      const uint32_t m = on_band(c, match_band);
      const uint32_t w = on_band(c, out_band);
      const uint32_t s2 = arr_state_tr_l143_cell(c);
      if (m == e_m) {
        add(i, w, pair_of(s2, q));
        continue;
      }
      // Default cells wait until the loop ends, because a later cell may still name a letter that
      // the default must not cover. The mask matches the single byte that on_band returns.
      if (d_m != MV_NONE && m == (d_m & 0xFFu)) {
        defaults_here = true;
        continue;
      }
      consuming = true;
      if (d_m != MV_NONE) explicit_letter[m] = 1;
      for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next)
        if (label_atl13_trans(x) == m) add(i, w, pair_of(s2, arrival_atl13_trans(x)));
    }
    if (consuming && e_m != MV_NONE)
      for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next)
        if (label_atl13_trans(x) == e_m) add(i, e_o, pair_of(s, arrival_atl13_trans(x)));
    // Say s names 'a' and has a default cell, and q reads 'a' or 'b'. The letter 'a' is skipped as
    // explicit; 'b' goes through the default cell and writes 'b' if the cell's output is the
    // output default, else the cell's own output byte.
    if (defaults_here)
      for (const atl13_trans* x = a->state[q]->first; x != nullptr; x = x->next) {
        const uint32_t y = label_atl13_trans(x);
        if (y == e_m || explicit_letter[y]) continue;
        for (const tr_l143_cell* c = t->state[s]->first; c != nullptr; c = c->next) {
          if (on_band(c, match_band) != (d_m & 0xFFu)) continue;
          const uint32_t w = on_band(c, out_band);
          const uint32_t label = d_o != MV_NONE && w == (d_o & 0xFFu) ? y : w;
          add(i, label, pair_of(arr_state_tr_l143_cell(c), arrival_atl13_trans(x)));
        }
      }
  }
  if (failed) return MV_NONE;
  // Set after the build, as the result was cleared at the start;
  // apply_tr_l143_to_string_with_context reads it to know which labels to leave out.
  r->props->epsilon[0] = e_o;
  return value;
}

// marks[s] = 1 when a final state can be reached from s.
bool mark_co_accessible(const AT_L13* r, d_int* marks) {
  const uint32_t n = r->nb_states;
  if (!ensure_d_int(marks, n)) return false;
  int32_t* m = marks->data;
  // Final states seed the search, and the rounds below spread the mark backwards until one changes
  // nothing. On a chain 0 to 1 to 2 with 2 final, the first sweep marks 1 and then 0, and the
  // second ends the loop.
  for (uint32_t s = 0; s < n; ++s) m[s] = r->state[s]->type != 0 ? 1 : 0;
  // Product states are numbered breadth first, so transitions mostly lead to
  // higher numbers: sweeping downwards settles them in few rounds.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t s = n; s-- > 0;) {
      if (m[s]) continue;
      for (const atl13_trans* x = r->state[s]->first; x != nullptr; x = x->next)
        if (m[arrival_atl13_trans(x)]) {
          m[s] = 1;
          changed = true;
          break;
        }
    }
  }
  return true;
}

// A capacity of D means D + 1 entries in both arrays. Asking for depth 201 at capacity 200
// allocates 403 entries and sets the capacity to 402, so a long path does not reallocate at each
// step.
bool reserve_walk(tr_l143_apply_context* c, uint32_t depth) {
  if (depth <= c->depth_capacity) return true;
  const uint64_t n = uint64_t{depth} * 2 + 1;
  auto* stack = static_cast<uint32_t*>(mem_calloc(n * sizeof(uint32_t)));
  auto* links = static_cast<void**>(mem_calloc(n * sizeof(void*)));
  // Both new arrays are in hand before an old one is freed, so a failure leaves the context as it
  // was.
  if (stack == nullptr || links == nullptr) {
    mem_free(stack);
    mem_free(links);
    return false;
  }
  // The walk is in progress when this runs, so its entries up to the old capacity must carry over.
  std::copy(c->stack, c->stack + c->depth_capacity + 1, stack);
  std::copy(c->links, c->links + c->depth_capacity + 1, links);
  mem_free(c->stack);
  mem_free(c->links);
  c->stack = stack;
  c->links = links;
  c->depth_capacity = static_cast<uint32_t>(n - 1);
  return true;
}

}  // namespace

uint32_t apply_tr_l143_to_string_with_context(d_string* out, TR_L143* t, uint32_t in_band,
                                              const char* text, tr_l143_apply_context* c) {
  clear_d_string(out);
  if (c == nullptr || t->nb_states == 0) return 0;
  // The text becomes a single-path automaton in the context's input object.
  if (!build_path_at_l13(c->input, text)) return 0;
  // The path builder leaves the start state of an empty text non-final.
  if (text[0] == 0) c->input->state[0]->type = AT_L13_WORD_TYPE;
  const uint32_t out_band = in_band == 0 ? 1 : 0;
  AT_L13* r = c->result;
  if (product_tr_l143_at_l13(r, t, c->input, in_band, out_band, c->pairs) == MV_NONE) return 0;
  if (!mark_co_accessible(r, c->marks)) return 0;
  const int32_t* m = c->marks->data;
  // An unmarked start state reaches no final state, so the text has no output.
  if (!m[0]) return 0;
  const uint32_t eps = r->props->epsilon[0];
  // Starts at x itself and stops at the first arc whose arrival can still reach a final state, or
  // at null, so the walk does not enter dead ends.
  auto coacc = [&](const atl13_trans* x) {
    while (x != nullptr && !m[arrival_atl13_trans(x)]) x = x->next;
    return x;
  };
  auto emit = [&](uint32_t depth) {  // the labels of links[0 .. depth - 1]
    for (uint32_t k = 0; k < depth; ++k) {
      const uint32_t l = label_atl13_trans(static_cast<const atl13_trans*>(c->links[k]));
      // Epsilon writes nothing: labels a, epsilon, b give the line ab.
      if (l != eps) add_char_d_string(out, static_cast<char>(l));
    }
    add_char_d_string(out, '\n');
  };
  uint32_t count = 0;
  if (r->state[0]->type != 0) {
    emit(0);
    ++count;
  }
  // Depth first along the co-accessible transitions; a trimmed acyclic
  // result has no path longer than its state count.
  const uint32_t limit = std::max(tr_walker_depth, r->nb_states);
  uint32_t depth = 0;
  c->stack[0] = 0;
  c->links[0] = const_cast<atl13_trans*>(coacc(r->state[0]->first));
  // For d up to depth, links[d] is the arc being followed at that level. A null entry means the
  // level is used up, so the walk steps back and advances the arc above it; a null at depth 0 ends
  // the walk.
  for (;;) {
    const auto* x = static_cast<const atl13_trans*>(c->links[depth]);
    if (x == nullptr) {
      if (depth == 0) break;
      --depth;
      c->links[depth] =
          const_cast<atl13_trans*>(coacc(static_cast<const atl13_trans*>(c->links[depth])->next));
      continue;
    }
    const uint32_t s2 = arrival_atl13_trans(x);
    // The line is written on arrival, before descending, so a path comes out ahead of its
    // extensions.
    if (r->state[s2]->type != 0) {
      emit(depth + 1);
      ++count;
    }
    // At the limit, or when the arrays cannot grow, the arc's continuations are left out and the
    // walk goes on with its next sibling. A successful reserve_walk may replace c->links, so no
    // pointer into that array is kept across the call.
    if (depth + 1 >= limit || !reserve_walk(c, depth + 1)) {
      c->links[depth] = const_cast<atl13_trans*>(coacc(x->next));
      continue;
    }
    ++depth;
    c->stack[depth] = s2;
    c->links[depth] = const_cast<atl13_trans*>(coacc(r->state[s2]->first));
  }
  return count;
}

uint32_t apply_tr_l143_to_string(d_string* out, TR_L143* t, uint32_t in_band, const char* text,
                                 int mode) {
  // Mode 2 empties the cache and returns without touching out.
  if (mode == 2) {
    clear_tr_l143_apply_cache();
    return 0;
  }
  // Outputs of another kind than bytes take the general route on an FSOBJECT wrapper of t, which
  // the guard releases once the lines are written. That route has its own cache, so mode 1 makes
  // no difference here.
  if (t->output_kind != TR_L143_OUT_CHAR) {
    FSOBJECT* w = tr_l143_fso_wrap(t);
    if (w == nullptr) {
      clear_d_string(out);
      return 0;
    }
    struct surface {
      FSOBJECT* f;
      ~surface() { free_fso_surface(&f); }
    } guard{w};
    return apply_trans_all_outputs_fso(out, w, in_band, text, '.');
  }
  tr_l143_apply_context* c = nullptr;
  {
    std::lock_guard<std::mutex> lock(tr_cache_mutex);
    c = tr_cache;
    tr_cache = nullptr;
  }
  // The slot was empty, perhaps because another call is using its context, so this call makes its
  // own.
  if (c == nullptr) c = new_tr_l143_apply_context();
  if (c == nullptr) {
    clear_d_string(out);
    return 0;
  }
  // Mode 1 keeps the context cached, any other mode frees it after the call.
  struct back {
    tr_l143_apply_context* c;
    bool keep;
    ~back() {
      if (keep) {
        std::lock_guard<std::mutex> lock(tr_cache_mutex);
        // Another call may have filled the slot meanwhile; this context is then freed below,
        // outside the lock.
        if (tr_cache == nullptr) {
          tr_cache = c;
          return;
        }
      }
      free_tr_l143_apply_context(c);
    }
  } guard{c, mode == 1};
  return apply_tr_l143_to_string_with_context(out, t, in_band, text, c);
}

// ---- intersection with a separated symbol string ----

uint32_t apply_trans_to_dstring_fso(d_string* out, const char* text, FSOBJECT* fso,
                                    uint32_t in_band, char sep1, char sep2, pair_lset* pairs,
                                    FSOBJECT* result, uint32_t* labels) {
  alph_o* in_alph = fso->getAlph(fso, in_band);
  if (in_alph == nullptr) return 0;
  FSOBJECT* str = build_str_fso_from_text(labels, text, sep1, sep2, 1, &in_alph);
  if (str == nullptr) return 0;
  struct destroyer {
    FSOBJECT* f;
    ~destroyer() { f->destroy(f); }
  } str_guard{str};
  const uint32_t dim = fso->spaceDim(fso);
  std::vector<uint32_t> map;
  std::vector<alph_o*> alphs;
  std::vector<uint32_t> eps;
  // Collects the bands other than in_band as (operand 0, band) pairs, with alphabets and epsilons
  // in the same order. For 3 bands and in_band 1, map becomes 0, 0, 0, 2, FSO_END, and result
  // bands 0 and 1 are fso's bands 0 and 2.
  for (uint32_t j = 0; j < dim; ++j) {
    if (j == in_band) continue;
    map.push_back(0);
    map.push_back(j);
    alphs.push_back(fso->getAlph(fso, j));
    eps.push_back(epsilon_of(fso, j));
  }
  map.push_back(FSO_END);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> own;
  // A result made here is freed on return; one passed in stays with the caller and holds the
  // intersection afterwards.
  if (result == nullptr) {
    own.reset(new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1));
    result = own.get();
    if (result == nullptr) return 0;
  }
  const uint32_t code = inter_bands_fso(result, fso, str, in_band, 0, map.data(), pairs, nullptr);
  clear_d_string(out);
  if (code == MV_NONE) return code;
  fso_props* rp = result->props(result);
  // Copied after the intersection, which resets the result's properties.
  for (uint32_t k = 0; k < eps.size() && k < rp->nb_bands; ++k) rp->epsilon[k] = eps[k];
  // The extra 1 keeps the requested size above zero for an empty result.
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(result->nb_states + 1));
  std::unique_ptr<d_string, free_fn<free_d_string>> scratch(new_d_string(100));
  fso_path_iter* it = new_fso_path_iter(walker_depth);
  struct iter_guard {
    fso_path_iter* it;
    ~iter_guard() { free_fso_path_iter(&it); }
  } it_guard{it};
  // From here on a failure still returns code, since the intersection itself succeeded; out is
  // then empty.
  if (marks == nullptr || scratch == nullptr || it == nullptr) return code;
  if (!prune_co_accessible_fso(nullptr, result, marks.get(), 1)) return code;
  const uint32_t bands = result->spaceDim(result);
  walk_paths(result, it, [&] {
    // Positions are joined by '/' and bands by ':', so labels a, x and then b, y give the line
    // a:x/b:y. An empty path gives an empty line.
    for (uint32_t k = 0; k < it->depth; ++k) {
      if (k > 0) add_char_d_string(out, '/');
      for (uint32_t b = 0; b < bands; ++b) {
        if (b > 0) add_char_d_string(out, ':');
        alph_o* a = result->getAlph(result, b);
        const uint32_t l = result->labelX(result, trans_fso_path_iter(it, k), b);
        // Cleared for each label, so a band without an alphabet writes nothing rather than
        // repeating the previous name.
        clear_d_string(scratch.get());
        if (a != nullptr) string_of_id_alph_o(a, scratch.get(), l);
        cat_bytes_d_string(out, get_d_string(scratch.get()), length_d_string(scratch.get()));
      }
    }
    add_char_d_string(out, '\n');
  });
  return code;
}
