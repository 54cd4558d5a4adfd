/*
 * Checks typed words and proposes corrections by walking a small automaton built from the word
 * side by side with a dictionary automaton. For corrections, the word and its case and accent
 * variants become costed arcs, a cheapest-first search pairs them with dictionary states, and
 * solutions are read back from the trace as texts, rescored, sorted and given the typed capitals.
 * The phases of a context run in turn: build, search, merge into the running list, reset, and
 * output comes after the loop. The checks reuse the same input automaton without costs, after
 * trying the faster lookups. The word engine's buffers are shared scratch for these steps, so one
 * engine serves one word at a time.
 */
#include "mvspell/speller_word_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "mvfs/at_dir_13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_engine.h"
#include "mvspell/speller_phase.h"
#include "mvstd/d_string.h"
#include "mvtkzo/accentuated_char.h"

namespace {

// These helpers know ASCII letters only. An accented byte is neither upper nor lower here and
// keeps its value in to_lower and to_upper; accented letters need the accentuated_char table.
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(unsigned char c) { return is_upper(c) || is_lower(c); }
unsigned char to_lower(unsigned char c) {
  return is_upper(c) ? static_cast<unsigned char>(c + 32) : c;
}
unsigned char to_upper(unsigned char c) {
  return is_lower(c) ? static_cast<unsigned char>(c - 32) : c;
}

// Maps word through the gene map, one code byte per letter (silent letters
// keep the epsilon code).
void code_of(std::string& out, const std::string& word, const gene_map_fso* g) {
  // Clearing first means that a missing or unready map, an empty word or a failed mapping all
  // leave an empty code. It also means that out and word must be different strings.
  out.clear();
  if (g == nullptr || g->state != 1 || word.empty()) return;
  d_string* o = new_d_string(word.size() + 2);
  d_string* w = new_d_string(word.size() + 2);
  if (o != nullptr && w != nullptr && map_word_gene_map_fso(o, word.c_str(), g, 1, w))
    out.assign(get_d_string(o), length_d_string(o));
  free_d_string(o);
  free_d_string(w);
}

uint32_t add_input_state(speller_word_engine* e) {
  // Rows are kept between words: input_states alone says how many are in use, and a row is cleared
  // when it is handed out again. Setting input_states to 0 therefore empties the automaton and
  // keeps its memory. Growing input may move the rows, so no reference to one may be held across
  // this call.
  if (e->input.size() <= e->input_states) e->input.emplace_back();
  e->input[e->input_states].clear();
  if (e->input_final.size() <= e->input_states) e->input_final.push_back(0);
  e->input_final[e->input_states] = 0;
  return e->input_states++;
}

void add_input_arc(speller_word_engine* e, uint32_t from, unsigned char letter, float cost,
                   uint32_t to) {
  // The phonetic code starts at 0; build_input_speller_word_state fills it in later, once the
  // whole automaton stands.
  e->input[from].push_back({letter, 0, cost, to});
}

uint32_t dict_epsilon(FSOBJECT* d) {
  // SPELLER_ABSENT stands for "no silent code": the automaton has no properties, fewer than two
  // bands, or no epsilon table. Band 1 is the phonetic band, band 0 the letters.
  if (d == nullptr || d->props == nullptr) return SPELLER_ABSENT;
  fso_props* p = d->props(d);
  if (p == nullptr || p->nb_bands < 2 || p->epsilon == nullptr) return SPELLER_ABSENT;
  return p->epsilon[1];
}

// The lower-case forms of a capital of t, and the capitals of the family of
// an unaccented capital (empty when t lists none).
std::string_view lower_forms_of(unsigned char c, const accentuated_char* t) {
  const char* f = t->lower_forms[c];
  return f != nullptr && f[0] != '\0' ? std::string_view(f) : std::string_view();
}
std::string_view family_of(unsigned char c, const accentuated_char* t) {
  const char* f = t->families[c];
  return f != nullptr && f[0] != '\0' ? std::string_view(f) : std::string_view();
}

// The heap: cheapest record on top.
struct record_greater {
  bool operator()(const speller_search_record& a, const speller_search_record& b) const {
    // The standard heap functions keep the greatest element on top, so the comparison is turned
    // round to bring up the lowest cost.
    return a.cost > b.cost;
  }
};

// The limits and counters of one suggestion_sp run. The first three members are given by the
// caller, the others start afresh for each run.
struct search {
  speller_word_engine* e;
  const speller_phase* p;
  // Being unsigned, a maxstates of 0 wraps to 4294967295 and the budget practically never ends the
  // search.
  uint32_t maxstates_m1;  // maxstates - 1, unsigned
  uint32_t created = 0;
  uint32_t refused = 0;
  // Stands in for the best solution cost until one is found; until then a candidate must cost less
  // than 8 plus the threshold. Each solution can only lower it, which narrows the search.
  float best = 8.0f;

  // The ceiling is inclusive, the threshold is not: with best 1.5 and threshold 1.0, a cost of
  // 2.25 passes and 2.5 is refused, as 2.5 - 1.5 is not below 1.0.
  bool accepted(float c) const { return c <= SPELLER_COST_CEILING && c - best < p->threshold; }

  // Offers a candidate; `count_unstored` says whether a candidate that is
  // accepted but not stored counts as refused.
  void offer(const speller_search_record& from, uint32_t q, uint32_t d, float c, uint8_t letter,
             uint8_t pending, bool count_unstored) {
    if (!accepted(c)) {
      ++refused;
      return;
    }
    if (created >= maxstates_m1) {
      if (count_unstored) ++refused;
      return;
    }
    ++created;
    const uint32_t t = static_cast<uint32_t>(e->trace.size());
    // The trace record holds the parent link and the letter written by this step. Weight -1 marks
    // it as no solution until suggestion_sp pops the matching heap record and finds both automata
    // final.
    e->trace.push_back({from.trace, letter, -1.0f, 0});
    // With a full heap the candidate has used up budget and a trace record but is never expanded.
    // Its weight stays -1, so collect_speller_suggestions passes over it.
    if (e->heap.size() >= e->heap_capacity) return;
    e->heap.push_back({t, static_cast<uint16_t>(q), d, c, pending});
    std::push_heap(e->heap.begin(), e->heap.end(), record_greater());
  }
};

// Whether the core's main automaton M accepts a word that the engine's input
// automaton reads (arcs without costs): walks the pairs (input state, state
// of M), starting for each arc of input state 0 from the first-letter group
// of its letter (or from the pair (0, 0) without first-letter tables), and
// follows M's band-0 epsilon arcs without reading. A pair whose input state
// is final answers when M's state is final too and is not expanded. At most
// the context's maxstates - 1 pairs are pushed. The input automaton is
// emptied afterwards.
int accepts_input_speller(const speller* sp, speller_word_engine* e) {
  const speller_core* core = sp->core;
  FSOBJECT* M = core->main_fso;
  const uint32_t eps0 = M->epsilon != nullptr ? M->epsilon(M) : SPELLER_ABSENT;
  const uint32_t budget = sp->context->maxstates - 1u;
  uint32_t pushed = 0;
  // The heap vector serves as a plain stack here: records go on and off at the back and costs are
  // 0, so no heap order is kept.
  e->heap.clear();
  auto push = [&](uint32_t q, uint32_t st) {
    e->heap.push_back({0, static_cast<uint16_t>(q), st, 0.0f, 0});
    ++pushed;
  };
  if (core->first_index != nullptr) {
    for (const speller_input_arc& a : e->input[0]) {
      // Index 0 means that no word starts with this letter. Otherwise the group runs from
      // first_targets[g] to the next SPELLER_ABSENT, and its states are those reached after the
      // first letter, hence the pairing with a.target.
      const uint32_t g = core->first_index[a.letter];
      if (g == 0) continue;
      for (uint32_t i = g; i < core->nb_first_targets && core->first_targets[i] != SPELLER_ABSENT;
           ++i)
        push(a.target, core->first_targets[i]);
    }
  } else {
    push(0, 0);
  }
  fso_trans_buf* buf = M->getTransX(M);
  uint32_t labels[4] = {0, 0, 0, 0};
  int found = 0;
  while (!e->heap.empty() && !found && pushed < budget) {
    const speller_search_record r = e->heap.back();
    e->heap.pop_back();
    // A final input state ends its path, whatever arcs leave it. The automata built for the checks
    // set final only on states that no arc leaves.
    if (e->input_final[r.input] != 0) {
      found = M->stateType(M, r.dict) != 0;
      continue;
    }
    for (fso_trans_buf* t = M->firstTransX(M, buf, r.dict); t != nullptr && pushed < budget;
         t = M->nextTransX(M, t)) {
      M->labelsX(M, labels, t);
      const speller_input_arc* next = nullptr;
      // Only the first arc with the letter is taken, so the alternatives out of one input state
      // need distinct letters to be tried. The epsilon branch is reached only when no input arc
      // reads the label.
      for (const speller_input_arc& a : e->input[r.input])
        if (a.letter == labels[0]) {
          next = &a;
          break;
        }
      if (next != nullptr)
        push(next->target, M->arrStateX(M, t));
      else if (labels[0] == eps0)
        push(r.input, M->arrStateX(M, t));
    }
  }
  M->freeTransX(M, buf);
  e->heap.clear();
  // The automaton is used up by one call, so a caller has to build it again for each form it wants
  // to check.
  e->input_states = 0;
  return found;
}

// True when arc k is the first of the cheapest arcs of `in` that go to its
// target and satisfy `eligible` (which arc k does).
template <class Eligible>
bool cheapest_to_target(const std::vector<speller_input_arc>& in, size_t k, Eligible eligible) {
  const speller_input_arc& a = in[k];
  for (size_t i = 0; i < in.size(); ++i) {
    // Equal costs are settled by position, so exactly one eligible arc per target answers true.
    // With arcs to state 1 costing 0, 0 and 0.5, the first passes and the other two do not.
    if (i == k || in[i].target != a.target || !eligible(in[i])) continue;
    if (in[i].cost < a.cost || (in[i].cost == a.cost && i < k)) return false;
  }
  return true;
}

}  // namespace

// ---- word state and engine ----

speller_word_state* new_speller_word_state() {
  auto* ws = new speller_word_state;
  ws->word.reserve(100);
  ws->suggestions = new_speller_suggestions();
  ws->phase_suggestions = new_speller_suggestions();
  ws->spare_suggestions = new_speller_suggestions();
  return ws;
}

void free_speller_word_state(speller_word_state* ws, int32_t owner) {
  if (ws == nullptr) return;
  // The last reference is released whatever owner is passed. While others remain, only the owner
  // lowers the count, and a call with another owner changes nothing.
  if (ws->refcount <= 1) {
    free_speller_suggestions(ws->suggestions, 0);
    free_speller_suggestions(ws->phase_suggestions, 0);
    free_speller_suggestions(ws->spare_suggestions, 0);
    delete ws;
  } else if (owner == ws->owner) {
    --ws->refcount;
  }
}

void free_parts_speller_word_state(speller_word_state* ws) {
  if (ws == nullptr) return;
  // A count of 0 forces the deleting branch, even when other references were counted.
  ws->refcount = 0;
  free_speller_word_state(ws, ws->owner);
}

void set_word_speller_word_state(speller_word_state* ws, const char* word) {
  // Must come before the first phase: collecting suggestions reads ws->word, not the word passed
  // to the search, and merging needs a running list free of the previous word's results.
  ws->merge_state = 0;
  empty_speller_suggestions(ws->suggestions);
  empty_speller_suggestions(ws->phase_suggestions);
  ws->word.assign(word);
}

void reset_phase_speller_word_state(speller_word_state* ws) {
  empty_speller_suggestions(ws->phase_suggestions);
  ws->ends_with_period = ws->first_upper = ws->all_upper = ws->accented_upper = 0;
  // merge_state is 0 with nothing collected, 1 with a phase list only, 2 with a merged list only
  // and 3 with both. Dropping the phase list takes 3 back to 2 and 1 back to 0. A normal round
  // goes 0, 1 (search), 2 (merge), 2 (reset), and the next search makes it 3.
  if (ws->merge_state == 3) ws->merge_state = 2;
  if (ws->merge_state == 1) ws->merge_state = 0;
}

void clear_speller_word_state(speller_word_state* ws) {
  if (ws->word_engine != nullptr) clear_speller_word_engine(ws->word_engine);
  empty_speller_suggestions(ws->phase_suggestions);
  empty_speller_suggestions(ws->suggestions);
  ws->word.clear();
  ws->merge_state = 0;
}

speller_word_engine* new_speller_word_engine() {
  auto* e = new speller_word_engine;
  e->heap.reserve(SPELLER_HEAP_CAPACITY);
  e->trace.reserve(1000);
  return e;
}

void free_speller_word_engine(speller_word_engine* e, int32_t owner) {
  if (e == nullptr) return;
  if (e->refcount <= 1)
    delete e;
  else if (owner == e->owner)
    --e->refcount;
}

// Deletes at once, without looking at the count or the owner.
void free_parts_speller_word_engine(speller_word_engine* e) { delete e; }

uint64_t display_memory_speller_word_engine(FILE* stream, const speller_word_engine* e) {
  auto bytes = [](const auto& v) {
    return static_cast<uint64_t>(v.capacity()) *
           sizeof(typename std::decay_t<decltype(v)>::value_type);
  };
  // Capacities are counted, not sizes, and rows left over from longer words are included, so the
  // total is the memory held rather than the memory in use.
  uint64_t input = bytes(e->input) + bytes(e->input_final);
  for (const auto& arcs : e->input) input += bytes(arcs);
  // The sizes and the format lines below are paired by position: an entry added to one needs its
  // counterpart at the same place in the other.
  const uint64_t sizes[] = {
      input,         bytes(e->trace), bytes(e->depth),
      bytes(e->ds),  bytes(e->d2s),   bytes(e->ds3),
      bytes(e->ds4), bytes(e->heap),  bytes(e->dict_arcs) + bytes(e->input_arcs)};
  static constexpr const char* lines[] = {
      "fso_input: %d.\n", "spell_aut: %d\n", "dl:%d\n",
      "ds:%d\n",          "d2s:%d\n",        "ds3:%d\n",
      "ds4:%d\n",         "heap:%d\n",       "loc and direct access: %d.\n"};
  std::fprintf(stream, "MEMORY FOR SPELLER_WORD_ENGINE.\n");
  uint64_t total = 0;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::fprintf(stream, lines[i], static_cast<int>(sizes[i]));
    total += sizes[i];
  }
  std::fprintf(stream, "END OF MEMORY FOR SPELLER_WORD_ENGINE.TOTAL: %d\n",
               static_cast<int>(total));
  return std::ferror(stream) ? 0 : total;
}

void clear_speller_word_engine(speller_word_engine* e) {
  e->trace.clear();
  // Only the state count is reset; the rows stay allocated and are cleared on reuse by
  // add_input_state.
  e->input_states = 0;
  e->heap.clear();
  e->ds.clear();
  e->d2s.clear();
  e->ds3.clear();
  e->ds4.clear();
}

// ---- input automaton ----

void build_input_speller_word_state(speller_word_state* ws, const char* word, const speller* sp,
                                    const speller_phase* phase) {
  speller_word_engine* e = ws->word_engine;
  const accentuated_char* T = sp->accents;
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  const uint32_t n = static_cast<uint32_t>(std::strlen(word));
  e->input_states = 0;
  e->input_epsilon = SPELLER_ABSENT;
  ws->ends_with_period = ws->first_upper = ws->all_upper = ws->accented_upper = 0;
  // State i means that i typed letters have been read: states 0 to n form the typed path, at no
  // cost, and state n is final. The variants added below start and end on these states.
  add_input_state(e);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = add_input_state(e);
    add_input_arc(e, i, w[i], 0.0f, s);
  }
  e->input_final[n] = 1;
  if (n > 0 && w[n - 1] == '.') {
    // The final period becomes optional. For "end." the states 3 and 4 are both final, so "end"
    // and "end." can each match at no extra cost.
    e->input_final[n - 1] = 1;
    ws->ends_with_period = 1;
  }
  // Arcs from -> to reading each lower-case form of c.
  auto lower_arcs = [&](uint32_t from, unsigned char c, float cost, uint32_t to) {
    // Without a table the ASCII lower case is used. With one, a byte that has no listed forms is
    // read as it is, so the path is never broken.
    if (T == nullptr) {
      add_input_arc(e, from, to_lower(c), cost, to);
      return;
    }
    const std::string_view forms = lower_forms_of(c, T);
    if (forms.empty()) add_input_arc(e, from, c, cost, to);
    for (char l : forms) add_input_arc(e, from, static_cast<unsigned char>(l), cost, to);
  };
  const bool all_upper = n > 0 && is_all_upper_speller(word, T) != 0;
  const bool no_upper = is_all_lower_speller(word, T) != 0;
  // Computed only when there is a capital to give back. restore_case_speller_suggestions uses it
  // to choose between accented and plain capitals.
  if (all_upper || (n > 0 && is_upper_char_speller(w[0], T) != 0))
    ws->accented_upper = has_accent_accentuated_char(word, T);
  if (all_upper) {
    ws->all_upper = 1;
    // Lower-case path: states n+1 .. 2n-1 from state 0 to state n.
    uint32_t from = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // For "CAT" (n = 3) the typed path is 0-1-2-3 and this loop adds 0-4-5-3 reading "cat". The
      // last letter joins state n, so both paths share one end and the final flag set above. The
      // cost is paid once, on the first letter.
      const uint32_t to = i + 1 == n ? n : add_input_state(e);
      lower_arcs(from, w[i], i == 0 ? phase->upper_to_lower_cost : 0.0f, to);
      from = to;
    }
    // The capitalised form: after the typed capital (state 1) the second letter may be read in
    // lower case and joins the lower-case path behind its own second letter. That is state n + 2,
    // so 5 for "CAT", giving "Cat"; with two letters it is state n itself.
    if (n >= 2) lower_arcs(1, w[1], phase->upper_to_lower_cost, n == 2 ? n : n + 2);
  } else if (n > 0 && is_upper_char_speller(w[0], T) != 0) {
    // Never set together with all_upper: a single capital letter counts as all upper. Reading the
    // first letter in lower case is free, so "Table" matches "table" at cost 0.
    ws->first_upper = 1;
    lower_arcs(0, w[0], 0.0f, 1);
  }
  if (no_upper) {
    for (uint32_t i = 0; i < n; ++i) {
      // The price of a capital is charged at the first letter only; further capitals in the word
      // add nothing of their own.
      const float first = i == 0 ? phase->first_letter_to_upper_weight : 0.0f;
      if (T == nullptr) {
        add_input_arc(e, i, to_upper(w[i]), first, i + 1);
        continue;
      }
      // The other accent forms in lower case, the capital keeping the
      // accent, and the other capitals of the letter's family. A form equal
      // to the typed byte is left out: the typed arc reads it for nothing.
      const unsigned char B = base_upper_char_speller(w[i], T);
      const unsigned char U = T->to_upper[w[i]];
      for (char l : lower_forms_of(B, T))
        if (static_cast<unsigned char>(l) != w[i])
          add_input_arc(e, i, static_cast<unsigned char>(l), phase->accent_cost, i + 1);
      if (U != w[i]) add_input_arc(e, i, U, first, i + 1);
      for (char a : family_of(B, T))
        if (static_cast<unsigned char>(a) != U && static_cast<unsigned char>(a) != w[i])
          add_input_arc(e, i, static_cast<unsigned char>(a), phase->accent_cost + first, i + 1);
    }
  }
  // Without phonetics the codes stay 0 and input_epsilon stays absent, which also switches off the
  // skipping of silent typed letters in suggestion_sp.
  if (phase->do_phonetics == 0) return;
  // Phonetic band: the code of the k-th typed letter on every arc reading it.
  e->d2s.clear();
  // The map is given the word in ASCII lower case, so a word typed in capitals gets the same codes
  // as the one in small letters.
  for (uint32_t i = 0; i < n; ++i) e->d2s.push_back(static_cast<char>(to_lower(w[i])));
  code_of(e->ds3, e->d2s, sp->core->gene_map);
  // depth is 1 plus the number of letters read to reach a state, and 0 means not reached yet. It
  // ties a variant arc to its typed letter: in "CAT", states 1 and 4 both get depth 2, so the arcs
  // leaving them carry the second code, ds3[1].
  e->depth.assign(e->input_states, 0);
  e->depth[0] = 1;
  // One pass in number order is enough: state 0 reaches states 1 and n + 1, and each path gives a
  // state its depth before the loop needs it. Letters beyond the end of the code string get code
  // 0.
  for (uint32_t s = 0; s < e->input_states; ++s) {
    const uint32_t d = e->depth[s];
    if (d == 0 || d >= e->input_states + 10) continue;
    const unsigned char code =
        d - 1 < e->ds3.size() ? static_cast<unsigned char>(e->ds3[d - 1]) : 0;
    for (speller_input_arc& a : e->input[s]) {
      if (e->depth[a.target] == 0) e->depth[a.target] = d + 1;
      a.code = code;
    }
  }
  e->input_epsilon = band1_epsilon_speller_core(sp->core);
}

// ---- search ----

uint32_t suggestion_sp(speller_word_state* ws, FSOBJECT* dict, uint32_t index, const speller* sp,
                       uint32_t* states, edit_matrix* work) {
  speller_word_engine* e = ws->word_engine;
  const speller_phase* p = sp->context->phases[index];
  FSOBJECT* D = dict;
  const uint32_t eps_d = dict_epsilon(D);
  const uint32_t eps_i = e->input_epsilon;
  const bool has_eps_i = eps_i != SPELLER_ABSENT;
  const uint32_t sep = static_cast<uint32_t>('#');
  const bool separator_mode = sp->search_mode != 0;
  // Relies on build_input_speller_word_state having run for this word and phase; the input
  // automaton is only read from here on.
  search s{e, p, p->maxstates - 1u};
  e->heap.clear();
  e->trace.clear();
  // Record 0 is the root, its own parent, and writes nothing. The walk back in
  // collect_speller_suggestions stops at index 0.
  e->trace.push_back({0, SPELLER_TRACE_EPSILON, -1.0f, 0});
  e->heap.push_back({0, 0, 0, 0.0f, 0});
  uint32_t solutions = 0;
  fso_trans_buf* buf = D->getTransX(D);
  uint32_t labels[4] = {0, 0, 0, 0};
  while (!e->heap.empty()) {
    if (solutions >= SPELLER_MAX_SOLUTIONS) break;
    // Refused candidates count against the budget too, so a search whose candidates are mostly too
    // dear also comes to an end. Solutions found so far are kept.
    if (s.created + s.refused >= s.maxstates_m1) break;
    std::pop_heap(e->heap.begin(), e->heap.end(), record_greater());
    const speller_search_record r = e->heap.back();
    e->heap.pop_back();
    const uint32_t q = r.input, d = r.dict;
    const float c = r.cost;
    const uint32_t d_type = D->stateType(D, d);
    const bool d_final = d_type != 0;
    // A record still owing the second letter of a transposition has not
    // read the whole word yet: it is no solution.
    if (d_final && e->input_final[q] != 0 && r.pending == 0) {
      // An exact match is stored with 0.0001 instead of 0, while best below takes the true cost 0.
      e->trace[r.trace].weight = c == 0.0f ? 0.0001f : c;
      e->trace[r.trace].rank = d_type;
      s.best = std::min(s.best, c);
      ++solutions;
    }
    // The arcs are copied once per record because the steps below go through them more than once,
    // while buf holds a single walk.
    e->dict_arcs.clear();
    for (fso_trans_buf* t = D->firstTransX(D, buf, d); t != nullptr; t = D->nextTransX(D, t)) {
      D->labelsX(D, labels, t);
      e->dict_arcs.push_back({labels[0], labels[1], D->arrStateX(D, t)});
    }
    if (r.pending != 0) {
      // The first half of a transposition has been written and paid for. The only way on is a
      // dictionary arc with the owed letter, at no further cost and without reading input, as both
      // typed letters are already consumed.
      if (p->do_transposition == 0) continue;
      for (const speller_dict_arc& a : e->dict_arcs)
        if (a.letter == r.pending)
          s.offer(r, q, a.target, c, static_cast<uint8_t>(a.letter), 0, true);
      continue;
    }
    // A dictionary word ends here, so a space may be written and the dictionary entered again at
    // start_state, while the input stays in place. With "a" and "lot" in the dictionary, "alot"
    // can become "a lot" for one whitespace_cost.
    if (p->do_whitespaceinsertion != 0 && d_final)
      s.offer(r, q, sp->start_state, c + p->whitespace_cost, ' ', 0, false);
    const std::vector<speller_input_arc>& in = e->input[q];
    // A typed letter with the silent code may be passed over for the cost of its arc alone,
    // writing nothing and staying in the same dictionary state.
    if (has_eps_i)
      for (const speller_input_arc& a : in)
        if (a.code == eps_i) s.offer(r, a.target, d, c + a.cost, SPELLER_TRACE_EPSILON, 0, false);
    // Deletion and replacement make the same candidate from every input arc
    // to one target (the typed letter's case variants): only the cheapest
    // arc is offered, as the others could only add dearer copies.
    if (p->do_deletion != 0)
      for (size_t k = 0; k < in.size(); ++k)
        if (in[k].letter != '#' &&
            cheapest_to_target(in, k, [](const speller_input_arc& a) { return a.letter != '#'; }))
          s.offer(r, in[k].target, d, c + in[k].cost + p->delete_cost, SPELLER_TRACE_EPSILON, 0,
                  false);
    for (const speller_dict_arc& da : e->dict_arcs) {
      const uint32_t F = da.letter, G = da.code;
      const auto out = static_cast<uint8_t>(F);
      for (const speller_input_arc& ia : in) {
        const uint32_t J = ia.letter, K = ia.code;
        const float base = c + ia.cost;
        if (p->do_identity != 0) {
          // With phonetics there are three prices. The same letter with the same code, or silent
          // on both sides, costs identity_cost; the same letter with another code costs
          // identity_spell_cost; different letters that sound alike cost identity_phon_cost. The
          // letter written is the dictionary's. Equal '#' codes count as alike only in separator
          // mode.
          if (p->do_phonetics != 0) {
            const bool both_silent = G == eps_d && has_eps_i && K == eps_i;
            if (F == J) {
              if (G != K && !both_silent)
                s.offer(r, ia.target, da.target, base + p->identity_spell_cost, out, 0, true);
              else
                s.offer(r, ia.target, da.target, base + p->identity_cost, out, 0, true);
            } else if ((K == G && (G != sep || separator_mode)) || both_silent) {
              s.offer(r, ia.target, da.target, base + p->identity_phon_cost, out, 0, true);
            }
          } else if (F == J) {
            s.offer(r, ia.target, da.target, base + p->identity_cost, out, 0, true);
          }
        }
        // Arcs that read the dictionary letter itself are left out of the comparison, since they
        // are matches and not replacements. Otherwise a cheap matching arc would hide the
        // replacement by its neighbours.
        if (p->do_replacement != 0 && F != J && F != sep && J != sep &&
            cheapest_to_target(
                in, static_cast<size_t>(&ia - in.data()),
                [F](const speller_input_arc& a) { return a.letter != F && a.letter != sep; }))
          s.offer(r, ia.target, da.target, base + p->replace_cost, out, 0, true);
        // Two typed letters are read at once, the second being the dictionary's next letter, and
        // the first is left pending. For "teh" against "the": after "t", the dictionary arc "h"
        // matches the second typed letter, "h" is written and "e" is owed.
        if (p->do_transposition != 0 && J != sep)
          for (const speller_input_arc& ib : e->input[ia.target])
            if (ib.letter == F)
              s.offer(r, ib.target, da.target, base + ib.cost + p->transpose_cost, out,
                      static_cast<uint8_t>(J), true);
      }
      // A silent dictionary letter is written without reading input, at the price of a phonetic
      // match; unlike an insertion, this is open before the first typed letter too.
      if (p->do_phonetics != 0 && G == eps_d && (G != sep || separator_mode))
        s.offer(r, q, da.target, c + p->identity_phon_cost, out, 0, true);
      // No letter is inserted in front of the word: q is 0 until the first typed letter has been
      // consumed.
      if (p->do_insertion != 0 && q != 0 && F != sep)
        s.offer(r, q, da.target, c + p->insert_cost, out, 0, false);
      // In separator mode a '#' in the dictionary is stepped over for 0.2 and does not appear in
      // the suggestion.
      if (separator_mode && q != 0 && F == sep)
        s.offer(r, q, da.target, c + 0.2f, SPELLER_TRACE_EPSILON, 0, false);
    }
  }
  D->freeTransX(D, buf);
  if (states != nullptr) *states = s.created + 1;
  // Has to run before the trace is cleared, as the texts exist only as chains of trace records.
  collect_speller_suggestions(ws, p, sp, work);
  ws->merge_state = ws->merge_state == 2 ? 3 : 1;
  e->trace.clear();
  return ws->phase_suggestions->nsolutions;
}

uint32_t run_phase_speller_word_state(speller_word_state* ws, const char* word, uint32_t index,
                                      const speller* sp, FSOBJECT* dict, uint32_t* states,
                                      edit_matrix* work) {
  // An empty or overlong word yields no solutions and leaves the phase list as it was. The length
  // limit also bounds the input states, at most 2n for n letters, which the search records hold in
  // 16 bits.
  if (std::strlen(word) > SPELLER_MAX_WORD || word[0] == '\0') return 0;
  build_input_speller_word_state(ws, word, sp, sp->context->phases[index]);
  return suggestion_sp(ws, dict != nullptr ? dict : sp->fso, index, sp, states, work);
}

// ---- suggestions ----

void collect_speller_suggestions(speller_word_state* ws, const speller_phase* phase,
                                 const speller* sp, edit_matrix* work) {
  speller_word_engine* e = ws->word_engine;
  speller_suggestions* list = ws->phase_suggestions;
  std::string& text = e->ds;
  for (size_t t = 0; t < e->trace.size(); ++t) {
    if (e->trace[t].weight < 0) continue;
    text.clear();
    // Following the parents gives the letters last to first, hence the reversal. Steps that wrote
    // nothing, such as deletions, carry the epsilon mark and are skipped.
    for (size_t u = t; u != 0; u = e->trace[u].parent)
      if (e->trace[u].letter != SPELLER_TRACE_EPSILON)
        text.push_back(static_cast<char>(e->trace[u].letter));
    std::reverse(text.begin(), text.end());
    if (phase->candidate_check != nullptr &&
        !phase->candidate_check(phase, ws->word.c_str(), text.c_str()))
      continue;
    add_speller_suggestions(list, text, e->trace[t].weight, e->trace[t].rank);
  }
  if (phase->scaled_cost != nullptr && work != nullptr) {
    std::string w = ws->word;
    // A final period is dropped on both sides, so "end." and "end" are compared as the same word;
    // the stored suggestion text keeps its period. d2s and ds3 can be overwritten here because the
    // search that used the codes is over.
    if (!w.empty() && w.back() == '.') w.pop_back();
    code_of(e->d2s, w, sp->core->gene_map);
    std::erase(e->d2s, '-');
    for (uint32_t i = 0; i < list->nsolutions; ++i) {
      speller_suggestion& sg = list->solutions[i];
      std::string st = sg.text;
      if (!st.empty() && st.back() == '.') st.pop_back();
      code_of(e->ds3, st, sp->core->gene_map);
      std::erase(e->ds3, '-');
      sg.cost = phase->scaled_cost(phase, w.c_str(), st.c_str(), e->d2s.c_str(), e->ds3.c_str(),
                                   sg.cost, work);
    }
  }
  // Sorting follows the rescoring because scaled_cost may change the order. Case comes last: the
  // checks and costs above see the dictionary's spelling, and changing letters does not affect the
  // order.
  sort_speller_suggestions(list);
  restore_case_speller_suggestions(list, ws, sp->accents);
}

void restore_case_speller_suggestions(speller_suggestions* list, const speller_word_state* ws,
                                      const accentuated_char* T) {
  if (ws->first_upper == 0 && ws->all_upper == 0) return;
  auto upper = [T, ws](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (T == nullptr) return static_cast<char>(to_upper(c));
    // If the typed word has an accent, capitals keep theirs; otherwise the plain capital is used
    // where the table relates the two, so a suggestion for a word typed with a bare "E" does not
    // come back with an accented one.
    return static_cast<char>(ws->accented_upper != 0 ? T->to_upper[c]
                                                     : base_upper_char_speller(c, T));
  };
  for (uint32_t i = 0; i < list->nsolutions; ++i) {
    std::string& t = list->solutions[i].text;
    if (t.empty()) continue;
    std::string old = t;
    if (ws->first_upper != 0) {
      t[0] = upper(t[0]);
    } else {
      for (char& ch : t) ch = upper(ch);
    }
    if (t != old) {
      // The index maps texts to positions, so it must follow the changed text. If "cat" and "Cat"
      // both end up as "Cat", both entries stay in the list and the index holds the position of
      // the one renamed last.
      list->index.erase(old);
      list->index[t] = i;
    }
  }
}

void merge_speller_suggestions(speller_word_state* ws) {
  speller_suggestions* a = ws->suggestions;
  speller_suggestions* b = ws->phase_suggestions;
  speller_suggestions* r = ws->spare_suggestions;
  empty_speller_suggestions(r);
  auto b_entry = [b](uint32_t k) -> const speller_suggestion& {
    // The phase list is read through its sort order. The running list is read straight through
    // below, because the previous merge already wrote it in order of cost.
    return b->solutions[b->is_ordered == 1 ? b->ordered[k] : k];
  };
  uint32_t next_b = 0;
  for (uint32_t i = 0; i < a->nsolutions; ++i) {
    const speller_suggestion& sa = a->solutions[i];
    // On equal costs the new phase's entry goes first. Running costs 1.0 and 2.0 with phase costs
    // 1.0 and 1.5 give: phase 1.0, running 1.0, phase 1.5, running 2.0.
    while (next_b < b->nsolutions && b_entry(next_b).cost <= sa.cost) {
      add_speller_suggestions(r, b_entry(next_b).text, b_entry(next_b).cost, b_entry(next_b).rank);
      ++next_b;
    }
    add_speller_suggestions(r, sa.text, sa.cost, sa.rank);
  }
  for (; next_b < b->nsolutions; ++next_b)
    add_speller_suggestions(r, b_entry(next_b).text, b_entry(next_b).cost, b_entry(next_b).rank);
  // The value 2 marks a list whose entries themselves stand in order, as opposed to 1, where
  // ordered has to be consulted.
  r->is_ordered = 2;
  empty_speller_suggestions(a);
  empty_speller_suggestions(b);
  // The two lists change roles instead of being copied, so a pointer to ws->suggestions taken
  // before a merge no longer refers to the running list afterwards.
  ws->suggestions = r;
  ws->spare_suggestions = a;
  ws->merge_state = 2;
}

uint32_t correct_word_speller_word_state(speller_output* out, bool with_costs, char separator,
                                         const char* word, const speller* sp, FSOBJECT* dict,
                                         speller_word_state* ws, edit_matrix* work) {
  set_word_speller_word_state(ws, word);
  speller_word_engine* e = ws->word_engine;
  // Set before the phases because search::offer drops candidates once the heap holds this many.
  // The capacity only grows, so an engine used with several contexts keeps the largest.
  e->heap_capacity = std::max<size_t>(e->heap_capacity, max_maxstates_speller_context(sp->context));
  for (uint32_t i = 0; i < sp->context->nb_phases; ++i) {
    // Here the phases run one after the other whatever earlier ones found;
    // correct_word_phases_speller is the one that may stop early.
    run_phase_speller_word_state(ws, word, i, sp, dict, nullptr, work);
    merge_speller_suggestions(ws);
    reset_phase_speller_word_state(ws);
  }
  return output_speller_suggestions(out, with_costs, separator, ws->suggestions,
                                    sp->context->max_suggestions, sp->context->global_threshold);
}

uint32_t correct_word_phases_speller(speller_output* out, bool with_costs, char separator,
                                     const char* word, speller* sp, FSOBJECT* dict,
                                     edit_matrix* work) {
  speller_word_state* ws = get_speller_word_state(sp);
  if (ws == nullptr) return 0;
  set_word_speller_word_state(ws, word);
  bool found = false;
  for (uint32_t i = 0; i < sp->context->nb_phases; ++i) {
    // The first optional phase after a success ends the loop, and a mandatory phase behind it is
    // not reached either. With phases 0, 1 (optional) and 2 (mandatory), a solution in phase 0
    // means that only phase 0 runs.
    if (i > 0 && found && sp->context->phases[i]->mandatory == 0) break;
    if (run_phase_speller_word_state(ws, word, i, sp, dict, nullptr, work) > 0) found = true;
    merge_speller_suggestions(ws);
    reset_phase_speller_word_state(ws);
  }
  const uint32_t n =
      output_speller_suggestions(out, with_costs, separator, ws->suggestions,
                                 sp->context->max_suggestions, sp->context->global_threshold);
  // Comes after the output, which still reads the lists of the borrowed state.
  release_speller_word_state(sp);
  return n;
}

// ---- checks ----

int is_roman_numeral(const char* word) {
  // Only the set of letters is tested, not their order: "XIV" and "IIX" both answer 1, "MIX"
  // answers 0 because M is not in the set, and an empty word answers 1.
  for (const char* c = word; *c != '\0'; ++c)
    if (std::strchr("CDILVX", *c) == nullptr) return 0;
  return 1;
}

int is_upper_char_speller(unsigned char c, const accentuated_char* t) {
  return t != nullptr ? (t->is_upper[c] != 0 ? 1 : 0) : (is_upper(c) ? 1 : 0);
}

unsigned char lower_char_speller(unsigned char c, const accentuated_char* t) {
  return t != nullptr ? lower_char_accentuated_char(c, t) : to_lower(c);
}

unsigned char base_upper_char_speller(unsigned char c, const accentuated_char* t) {
  if (t == nullptr) return to_upper(c);
  // An unaccented lower-case letter, or an accented one listed among the
  // lower-case forms of its capital.
  if (t->to_upper_plain[c] != c) return t->to_upper_plain[c];
  // Otherwise the capital (keeping the accent) and the family holding it.
  const unsigned char a = t->is_upper[c] != 0 ? c : t->to_upper[c];
  // An unaccented capital is already the base. An accented one is looked for in the families of
  // the unaccented letters, from their second character on; if none lists it, it is returned with
  // its accent.
  if (t->is_accented[a] == 0) return a;
  for (int u = 0; u < 256; ++u) {
    if (t->is_accented[u] != 0) continue;
    const std::string_view f = family_of(static_cast<unsigned char>(u), t);
    if (f.size() > 1 && f.find(static_cast<char>(a), 1) != std::string_view::npos)
      return static_cast<unsigned char>(u);
  }
  return a;
}

int is_all_upper_speller(const char* word, const accentuated_char* t) {
  if (t != nullptr) return all_upper_accentuated_char(word, t);
  // A digit or a hyphen makes the answer 0, and an empty word answers 1, which is why the callers
  // test the length themselves.
  for (const auto* c = reinterpret_cast<const unsigned char*>(word); *c != 0; ++c)
    if (is_lower(*c) || !is_alpha(*c)) return 0;
  return 1;
}

int is_all_lower_speller(const char* word, const accentuated_char* t) {
  if (t != nullptr) return no_upper_accentuated_char(word, t);
  for (const auto* c = reinterpret_cast<const unsigned char*>(word); *c != 0; ++c)
    if (is_upper(*c) || !is_alpha(*c)) return 0;
  return 1;
}

std::string lower_word_speller(const std::string& word, const accentuated_char* t) {
  std::string s = word;
  for (char& ch : s) ch = static_cast<char>(lower_char_speller(static_cast<unsigned char>(ch), t));
  return s;
}

std::string capitalize_word_speller(const std::string& word, const accentuated_char* t) {
  std::string s = lower_word_speller(word, t);
  // The first letter is put back as typed, not converted: "PARIS" gives "Paris", but "paris" stays
  // as it is.
  if (!s.empty()) s[0] = word[0];
  return s;
}

int check_exact_speller_word_engine(const char* word, const speller* sp, speller_word_engine* e) {
  const speller_core* core = sp->core;
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  const size_t n = std::strlen(word);
  if (n == 0 || n > SPELLER_MAX_WORD) return 0;
  if (core->checking_fso != nullptr) {
    FSOBJECT* C = core->checking_fso;
    // The table gives the state after the first byte, so the loop below starts with the second.
    // This route leaves the engine's input automaton untouched.
    uint32_t s = static_cast<uint32_t>(core->checking_first[w[0]]);
    if (s == SPELLER_ABSENT) return 0;
    fso_trans_buf* buf = C->getTransX(C);
    uint32_t labels[4] = {0, 0, 0, 0};
    for (size_t k = 1; k < n && s != SPELLER_ABSENT; ++k) {
      uint32_t next = SPELLER_ABSENT;
      for (fso_trans_buf* t = C->firstTransX(C, buf, s); t != nullptr; t = C->nextTransX(C, t)) {
        C->labelsX(C, labels, t);
        // Only the low byte of the label is compared, and the first matching arc is followed
        // without trying others.
        if ((labels[0] & 0xFFu) == w[k]) {
          next = C->arrStateX(C, t);
          break;
        }
      }
      s = next;
    }
    C->freeTransX(C, buf);
    return s != SPELLER_ABSENT && C->stateType(C, s) != 0 ? 1 : 0;
  }
  // The typed word as a path of the input automaton.
  e->input_states = 0;
  e->input_epsilon = SPELLER_ABSENT;
  add_input_state(e);
  for (size_t k = 0; k < n; ++k) {
    // The source state is taken beforehand because add_input_state in the call below raises
    // input_states.
    const uint32_t from = e->input_states - 1;
    add_input_arc(e, from, w[k], 0.0f, add_input_state(e));
  }
  e->input_final[n] = 1;
  return accepts_input_speller(sp, e);
}

int check_variants_speller_word_engine(const char* word, const speller* sp, int mode,
                                       speller_word_engine* e) {
  const accentuated_char* T = sp->accents;
  const speller_core* core = sp->core;
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  const size_t n = std::strlen(word);
  if (T == nullptr || core == nullptr || core->main_fso == nullptr || n == 0 ||
      n > SPELLER_MAX_WORD)
    return 0;
  // The variant automaton, in the engine's input automaton.
  e->input_states = 0;
  e->input_epsilon = SPELLER_ABSENT;
  auto forms = [T](unsigned char c, bool upper) {
    // A letter without listed variants stands for itself, so there is an arc to read at every
    // position.
    std::string f(upper ? family_of(c, T) : lower_forms_of(c, T));
    if (f.empty()) f.push_back(static_cast<char>(c));
    return f;
  };
  auto arcs = [e](uint32_t from, const std::string& letters, uint32_t to) {
    for (char l : letters) add_input_arc(e, from, static_cast<unsigned char>(l), 0.0f, to);
  };
  add_input_state(e);
  if (mode == 1) {
    add_input_state(e);
    // Only the first letter varies, over its capitals and its lower-case forms; the rest must
    // match as typed.
    arcs(0, forms(w[0], true) + forms(w[0], false), 1);
    for (size_t k = 1; k < n; ++k) {
      const uint32_t from = e->input_states - 1;
      add_input_arc(e, from, w[k], 0.0f, add_input_state(e));
    }
    e->input_final[e->input_states - 1] = 1;
  } else {
    // Two tracks: capitals, and lower case (which a capitalised word joins
    // after its first letter).
    uint32_t up = add_input_state(e), low = add_input_state(e);
    arcs(0, forms(w[0], true), up);
    arcs(0, forms(w[0], false), low);
    for (size_t k = 1; k < n; ++k) {
      // For three letters the capitals go through states 1, 3, 5 and the lower case through 2, 4,
      // 6, with 5 and 6 final. The extra arcs from 1 to 4 allow a capital followed by small
      // letters. Later crossings do not exist, so a form such as "CAt" is not accepted.
      const uint32_t up2 = add_input_state(e), low2 = add_input_state(e);
      arcs(up, forms(w[k], true), up2);
      if (k == 1) arcs(up, forms(w[k], false), low2);
      arcs(low, forms(w[k], false), low2);
      up = up2;
      low = low2;
    }
    e->input_final[up] = e->input_final[low] = 1;
  }
  return accepts_input_speller(sp, e);
}

int check_word_speller(const char* word, speller* sp) {
  const speller_core* core = sp->core;
  if (core == nullptr) return 0;
  const accentuated_char* T = sp->accents;
  const std::string w(word);
  const bool all_upper = !w.empty() && is_all_upper_speller(word, T) != 0;
  const bool first_upper =
      !all_upper && !w.empty() && is_upper_char_speller(static_cast<unsigned char>(w[0]), T) != 0;
  // The word with its first letter lowered by the ASCII classes.
  auto ascii_lower_first = [&w] {
    std::string s = w;
    s[0] = static_cast<char>(to_lower(static_cast<unsigned char>(s[0])));
    return s;
  };
  int found = 0;
  if (core->fcheck != nullptr) {
    // The quickest test comes first; later steps run only while found is still 0.
    found = lookup_at_dir_13(word, core->fcheck) != SPELLER_ABSENT;
    // The case-folded form, in the speller engine's buffer: a word in
    // capitals lowered whole, a capitalised one its first letter by the
    // ASCII classes.
    char* folded =
        !found && (all_upper || first_upper) ? copy_d_string(sp->engine->buffer, word) : nullptr;
    // The folded copy lives in the speller engine's buffer, so it is not released here and lasts
    // only until that buffer is used again.
    if (folded != nullptr) {
      if (all_upper)
        for (char* c = folded; *c != '\0'; ++c)
          *c = static_cast<char>(lower_char_speller(static_cast<unsigned char>(*c), T));
      else
        folded[0] = static_cast<char>(to_lower(static_cast<unsigned char>(folded[0])));
      found = lookup_at_dir_13(folded, core->fcheck) != SPELLER_ABSENT;
    }
  }
  speller_word_engine* e = nullptr;
  // When checking_complete is set, the automata are never consulted: only the table, the numeral
  // test and the added or user words decide, and no engine is taken.
  if (core->checking_complete == 0 && !found) {
    e = get_speller_word_engine(sp);
    if (e == nullptr) return 0;
    found = check_exact_speller_word_engine(word, sp, e);
  }
  if (!found) found = is_roman_numeral(word);
  if (!found && sp->context->uses_ignore != 0) found = check_added_words_speller(word, sp);
  if (!found && sp->context->uses_user_dic != 0) found = check_user_dics_speller(word, sp);
  // Past this return e is set: the word was not found and checking_complete is 0, so the branch
  // above has taken the engine. The lambda below relies on that.
  if (core->checking_complete != 0 || found) {
    if (e != nullptr) release_speller_word_engine(sp);
    return found;
  }
  // Exact check, and with user dictionaries their check, of a form.
  auto known = [&](const std::string& form, bool user_dics) {
    return check_exact_speller_word_engine(form.c_str(), sp, e) != 0 ||
           (user_dics && sp->context->uses_user_dic != 0 &&
            check_user_dics_speller(form.c_str(), sp) != 0);
  };
  const bool accented = has_accent_accentuated_char(word, T) != 0;
  if (all_upper) {
    // "PARIS" is tried as "paris" and then as "Paris", without the user dictionaries. The accent
    // variants come last, and only if the word was typed without accents.
    found = known(lower_word_speller(w, T), false) || known(capitalize_word_speller(w, T), false);
    if (!found && T != nullptr && !accented)
      found = check_variants_speller_word_engine(word, sp, 0, e);
  } else if (first_upper) {
    // "Table" is tried as "table", in the user dictionaries too. A first letter that is a capital
    // only by the table skips this step and is lowered through the table further down.
    if (is_upper(static_cast<unsigned char>(w[0]))) found = known(ascii_lower_first(), true);
    if (!found && T != nullptr) {
      if (!accented) {
        found = check_variants_speller_word_engine(word, sp, 1, e);
      } else {
        std::string s = w;
        s[0] = static_cast<char>(lower_char_speller(static_cast<unsigned char>(w[0]), T));
        found = known(s, true);
      }
    }
  }
  // Pairs with get_speller_word_engine above; a new early return after that call would have to
  // release the engine as well.
  release_speller_word_engine(sp);
  return found;
}
