// Analysis pattern symbols: normalization and scanning.
#include "mvtag/analysis_patterns.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_recursive.h"
#include "mvfs/fso_sequ.h"
#include "mvfs/fso_sequence_filter.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// The end of the part starting at text[pos]: the first of the delimiters or
// the end of the text.
size_t part_end(const char* text, size_t pos, const char* delimiters) {
  while (text[pos] != '\0' && std::strchr(delimiters, text[pos]) == nullptr) ++pos;
  return pos;
}

}  // namespace

// Two written forms become bracketed symbols and other labels are copied unchanged: ":N:s" gives
// "<:N:s>", and "dog,N:s" gives "<dog;:N:s>", split at the first comma. The colon test comes
// first, so a label that starts with a colon is wrapped whole even if it holds a comma. A comma in
// first place has no form before it and changes nothing.
void normalize_pattern_label(std::string* out, const char* label) {
  const char* comma = std::strchr(label, ',');
  if (label[0] == ':') {
    *out = std::string("<") + label + ">";
  } else if (comma != nullptr && comma != label) {
    *out = "<" + std::string(label, static_cast<size_t>(comma - label)) + ";:" + (comma + 1) + ">";
  } else {
    *out = label;
  }
}

// The caller starts in SYMBOL_START, advances text by *consumed after each call and hands back the
// same state until SYMBOL_END. "<dogs;dog:N>" yields the word "dogs" (6 bytes), the canonical form
// "dog" (3), the tag "N" (2), then the end at ">". A NUL ends a part too, so a symbol lacking its
// ">" still scans to an end.
int next_symbol_part(std::string* out, const char* text, int* state, size_t* consumed) {
  out->clear();
  *consumed = 0;
  size_t pos = 0;
  switch (*state) {
    case SYMBOL_DONE:
      return SYMBOL_END;
    case SYMBOL_START: {
      if (text[0] != '<') {
        // A plain word: the whole text.
        *out = text;
        *consumed = out->size();
        *state = SYMBOL_DONE;
        return SYMBOL_WORD;
      }
      pos = 1;
      // The first delimiter decides what the leading text is: only a semicolon makes it a word, so
      // "<dog>" and "<dog:N>" both give "dog" as a canonical form.
      const size_t d = part_end(text, pos, ";:>");
      if (text[d] == ';') {
        if (d > pos) {
          out->assign(text + pos, d - pos);
          *consumed = d + 1;
          *state = SYMBOL_AFTER_WORD;
          return SYMBOL_WORD;
        }
        pos = d + 1;  // no word: the canonical form follows
        break;
      }
      if (d > pos) {
        out->assign(text + pos, d - pos);
        *consumed = d;
        *state = text[d] == ':' ? SYMBOL_AFTER_PART : SYMBOL_DONE;
        return SYMBOL_CAN;
      }
      *state = SYMBOL_AFTER_PART;
      // With nothing before the colon, as in "<:N>", the same call goes straight on to the first
      // tag. The nested call resets *consumed and counts from text + d, so d is added afterwards:
      // 2 for ":N" plus 1 for "<" makes 3.
      return next_symbol_part(out, text + d, state, consumed) == SYMBOL_END
                 ? (*consumed += d, SYMBOL_END)
                 : (*consumed += d, SYMBOL_TAG);
    }
    case SYMBOL_AFTER_WORD:
      break;
    case SYMBOL_AFTER_PART: {
      if (text[0] != ':') {
        *state = SYMBOL_DONE;
        return SYMBOL_END;
      }
      // The search starts past the colon, but d counts it, so even an empty tag consumes 1 byte. A
      // semicolon is no delimiter here and stays part of the tag.
      const size_t d = part_end(text, 1, ":>");
      out->assign(text + 1, d - 1);
      *consumed = d;
      return SYMBOL_TAG;
    }
    default:
      *state = SYMBOL_DONE;
      return SYMBOL_END;
  }
  // The canonical form after a word (or after an empty word).
  const size_t d = part_end(text, pos, ";:>");
  if (d > pos) {
    out->assign(text + pos, d - pos);
    *consumed = d;
    *state = text[d] == ':' ? SYMBOL_AFTER_PART : SYMBOL_DONE;
    return SYMBOL_CAN;
  }
  *state = SYMBOL_AFTER_PART;
  // A separate count for the nested call, joined with the bytes skipped here: "<;:N>" skips 2, the
  // tag takes 2, and 4 bytes lead to the ">".
  size_t more = 0;
  const int kind = next_symbol_part(out, text + d, state, &more);
  *consumed = d + more;
  return kind;
}

// Works in place on band 0. Without an alphabet, a chgLabelX operation or memory it returns with
// the labels unchanged and no report. Normalized texts new to the alphabet are added to it.
void normalize_labels_fso(FSOBJECT* fso) {
  alph_o* a = FSO_getAlph(fso, 0);
  if (a == nullptr || fso->chgLabelX == nullptr) return;
  d_string* text = new_d_string(32);
  if (text == nullptr) return;
  std::string normal;
  fso_trans_buf* buf = FSO_getTransX(fso);
  uint32_t labels[8] = {};
  for (uint32_t s = 0; s < FSO_nb_states(fso); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, s); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels, x);
      string_of_id_alph_o(a, text, labels[0]);
      normalize_pattern_label(&normal, get_d_string(text));
      if (normal != get_d_string(text))
        fso->chgLabelX(fso, x, 0, find_or_add_alph_o(a, normal.c_str()));
    }
  FSO_freeTransX(fso, buf);
  free_d_string(text);
}

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// Every band-0 label of the flat automaton in use, with its text.
std::vector<uint32_t> labels_in_use(FSOBJECT* fso) {
  std::vector<uint32_t> out;
  fso_trans_buf* buf = FSO_getTransX(fso);
  uint32_t labels[8] = {};
  for (uint32_t s = 0; s < FSO_nb_states(fso); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, s); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels, x);
      out.push_back(labels[0]);
    }
  FSO_freeTransX(fso, buf);
  // std::unique removes only neighbouring duplicates, so the ids are sorted first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Entries keep their index; those past old_n, or all of them when old is null, get fill. At least
// one element is requested even for n of 0, so a null result means no memory and not an empty
// table.
template <class T>
T* grown_copy(const T* old, uint32_t old_n, uint32_t n, T fill) {
  auto* t = static_cast<T*>(mem_alloc(sizeof(T) * (n == 0 ? 1 : n)));
  if (t == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) t[i] = old != nullptr && i < old_n ? old[i] : fill;
  return t;
}

// out := the linear automaton of the labels, its last state final (type 5).
void linear(FSOBJECT* out, const std::vector<uint32_t>& labels) {
  FSO_clear(out);
  FSO_addState(out);
  // At least one element, so that band[0] exists; bands after the first stay 0.
  std::vector<uint32_t> band(std::max<uint32_t>(FSO_spaceDim(out), 1), 0);
  for (uint32_t k = 0; k < labels.size(); ++k) {
    FSO_addState(out);
    band[0] = labels[k];
    FSO_addTrans(out, k, band.data(), k + 1);
  }
  // Three labels give states 0 to 3 with state 3 final. Without labels the only state, 0, is
  // itself final, so the automaton accepts just the empty sequence.
  FSO_setStateType(out, static_cast<uint32_t>(labels.size()), 5);
}

// Chooses the labels that expand_patterns_fso hands to symbol_automaton. "dog" and "<:N>" qualify,
// "$x" and "NROOT" do not. Only the first character counts apart from "NROOT", which must match in
// full.
int is_symbol(const char* text, void*) {
  return text[0] != '!' && text[0] != '$' && text[0] != '*' && text[0] != '{' && text[0] != '_' &&
                 std::strcmp(text, "NROOT") != 0
             ? 1
             : 0;
}

// Callback of expand_patterns_fso; user is the pattern_context passed there. The result is scratch
// itself, not a new object, and its content lasts only until the next symbol is built. Null stands
// for a failure as well as for a symbol without a match.
FSOBJECT* symbol_automaton(FSOBJECT* scratch, const char* text, FSOBJECT* caller, void* user) {
  auto* c = static_cast<pattern_context*>(user);
  // Label ids are carried as plain numbers between the model and the caller's automaton, so they
  // mean the same text only when both use one alphabet.
  if (!same_alphabet_fso(c->model, FSO_getAlph(caller, 0), 0)) return nullptr;
  if (!build_symbol_fso(scratch, text, c->model, c->pairs, c->marks, c->labels, c->walker))
    return nullptr;
  // A symbol no analysis of the model carries matches nothing: its arc goes.
  return FSO_nb_states(scratch) > 0 ? scratch : nullptr;
}

// A copy of the deterministic automaton without the arcs that lead where
// their state's default arc (label any) leads, or null when it has none (or
// no copy can be made).
FSOBJECT* without_redundant_arcs(FSOBJECT* f, uint32_t any) {
  const uint32_t n = FSO_nb_states(f);
  std::vector<uint32_t> defaults(n, MV_NONE);
  fso_trans_buf* buf = FSO_getTransX(f);
  uint32_t label = 0;
  bool redundant = false;
  // Defaults are gathered in a pass of their own because a default arc may come after the arcs it
  // makes redundant. A state without one keeps MV_NONE, so none of its arcs counts as redundant.
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x != nullptr; x = FSO_nextTransX(f, x)) {
      FSO_labelsX(f, &label, x);
      if (label == any) defaults[s] = FSO_arrStateX(f, x);
    }
  // Looks for one redundant arc before copying anything; finding none gives the null that ends the
  // loop in compile_patterns_rtn.
  for (uint32_t s = 0; s < n && !redundant; ++s)
    for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x != nullptr; x = FSO_nextTransX(f, x)) {
      FSO_labelsX(f, &label, x);
      if (label != any && FSO_arrStateX(f, x) == defaults[s]) redundant = true;
    }
  FSOBJECT* out = redundant ? new_fso_like(f, 1) : nullptr;
  if (out != nullptr) {
    FSO_clear(out);
    copy_fso_props(out->props(out), f->props(f));
    // States are added in the old order and keep their numbers, so the arcs below can reuse
    // arrival states without a mapping.
    for (uint32_t s = 0; s < n; ++s) {
      FSO_addState(out);
      if (FSO_stateType(f, s) != 0) FSO_setStateType(out, s, FSO_stateType(f, s));
    }
    for (uint32_t s = 0; s < n; ++s)
      for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x != nullptr; x = FSO_nextTransX(f, x)) {
        FSO_labelsX(f, &label, x);
        // If state 3 has arcs ? to 7, a to 7 and b to 9, the arc for a is dropped: a then follows
        // the default to 7 anyway. The arc for b must stay, or b would be led to 7.
        if (label == any || FSO_arrStateX(f, x) != defaults[s])
          FSO_addTrans(out, s, &label, FSO_arrStateX(f, x));
      }
  }
  FSO_freeTransX(f, buf);
  return out;
}

}  // namespace

// Moves the label tables of r to the normalized ids along with the arcs. Returns 1 also when there
// is no automaton or alphabet to work on. A 0 leaves the tables and arcs of r as they were, though
// the alphabet may already have gained texts.
int normalize_labels_rtn(rtn* r) {
  FSOBJECT* fso = r->fso;
  alph_o* a = fso != nullptr ? FSO_getAlph(fso, 0) : nullptr;
  if (a == nullptr) return 1;
  d_string* text = new_d_string(32);
  if (text == nullptr) return 0;
  std::unique_ptr<d_string, free_fn<free_d_string>> text_own(text);
  // Old id -> normalized id, for every label in use.
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  uint32_t largest = 0;
  std::string normal;
  for (uint32_t id : labels_in_use(fso)) {
    string_of_id_alph_o(a, text, id);
    normalize_pattern_label(&normal, get_d_string(text));
    const uint32_t to = normal == get_d_string(text) ? id : find_or_add_alph_o(a, normal.c_str());
    if (to == MV_NONE) return 0;
    if (to != id) moves.emplace_back(id, to);
    largest = std::max(largest, to);
  }
  // Ids just added can lie beyond the old tables: with a largest id of 120 and tables of 100
  // entries, n becomes 121. The new entries start as flag 1 and no bracket partner.
  const uint32_t n =
      std::max({largest + 1, r->terminal_flags_length, r->bracket_count, r->nb_symbols});
  uint8_t* flags = grown_copy<uint8_t>(r->terminal_flags, r->terminal_flags_length, n, 1);
  uint32_t* close = grown_copy<uint32_t>(r->close_bracket, r->bracket_count, n, MV_NONE);
  uint32_t* open = grown_copy<uint32_t>(r->open_bracket, r->bracket_count, n, MV_NONE);
  if (flags == nullptr || close == nullptr || open == nullptr) {
    mem_free(flags);
    mem_free(close);
    mem_free(open);
    return 0;
  }
  auto entry = [](const auto* table, uint32_t length, uint32_t id, auto fill) {
    return table != nullptr && id < length ? table[id] : fill;
  };
  // Values are read from the old tables and written to the new ones, so an id that is both a
  // source and a target causes no mix-up. When two ids move to the same target, the larger one,
  // handled last, decides the entry.
  for (auto [from, to] : moves) {
    flags[to] = entry(r->terminal_flags, r->terminal_flags_length, from, uint8_t{1});
    close[to] = entry(r->close_bracket, r->bracket_count, from, MV_NONE);
    open[to] = entry(r->open_bracket, r->bracket_count, from, MV_NONE);
  }
  // Left until the tables are ready, since relabelling cannot be undone here. It applies the same
  // normalization, so the arcs receive the ids the tables were prepared for.
  normalize_labels_fso(fso);
  mem_free(r->terminal_flags);
  mem_free(r->close_bracket);
  mem_free(r->open_bracket);
  r->terminal_flags = flags;
  r->close_bracket = close;
  r->open_bracket = open;
  r->terminal_flags_length = r->bracket_count = r->nb_symbols = n;
  return 1;
}

// Returns 0 on failure and 1 otherwise. A bracketed symbol that nothing in the model matches is no
// failure: it gives 1 with out left without states. pairs, marks, labels and walker are work space
// lent by the caller and overwritten here; walker must belong to model.
int build_symbol_fso(FSOBJECT* out, const char* symbol, FSOBJECT* model, pair_lset* pairs,
                     d_int* marks, d_int* labels, fso_trans_buf* walker) {
  alph_o* a = FSO_getAlph(out, 0);
  auto id = [&](const char* text) { return find_or_add_alph_o(a, text); };
  // Plain symbols need no model: "dog" becomes the path "#w", "dog" over three states.
  if (symbol[0] != '<') {
    const auto* u = reinterpret_cast<const unsigned char*>(symbol);
    if (u[0] == '#' && u[1] >= 'a' && u[2] <= 'z')
      linear(out, {id(symbol), id("?")});
    else if (u[0] == '_')
      linear(out, {id(symbol), id("?"), id("_s")});
    else
      linear(out, {id("#w"), id(symbol)});
    return 1;
  }
  // The label sequence of the symbol's parts.
  std::vector<uint32_t> sequence;
  std::string part, word, can;
  bool has_word = false, has_can = false;
  int state = SYMBOL_START;
  size_t at = 0, consumed = 0;
  const size_t length = std::strlen(symbol);
  // Every part but an empty tag consumes bytes: the scan ends within the
  // symbol's length plus one steps.
  for (size_t step = 0; step <= length + 1; ++step) {
    const int kind = next_symbol_part(&part, symbol + at, &state, &consumed);
    if (kind == SYMBOL_END) break;
    at += consumed;
    switch (static_cast<symbol_part>(kind)) {
      case SYMBOL_WORD:
        has_word = true;
        word = part;
        // The sequence gets the placeholder WORD, not the word itself, because the model is
        // searched by placeholder; the text is kept for the replacement below. "<dogs;dog:N>"
        // searches for WORD, CAN, N.
        sequence.push_back(id("WORD"));
        break;
      case SYMBOL_CAN:
        has_can = true;
        can = part;
        sequence.push_back(id("CAN"));
        break;
      case SYMBOL_TAG:
        sequence.push_back(id(part.c_str()));
        break;
      case SYMBOL_END:
        break;
    }
  }
  fso_own filtered(new_fso_like(out, 1));
  if (!filtered) return 0;
  filter_sequence_fso(filtered.get(), model, sequence.data(),
                      static_cast<uint32_t>(sequence.size()), FSO_FILTER_SUBSEQUENCE, pairs,
                      nullptr, labels, walker);
  // The useful states, renumbered, with the placeholders replaced.
  FSO_clear(out);
  if (FSO_nb_states(filtered.get()) == 0) return 1;
  prune_fso(nullptr, filtered.get(), marks, 2);
  const uint32_t any = id("?"), word_label = id("WORD"), can_label = id("CAN");
  const uint32_t word_to = has_word ? id(word.c_str()) : any;
  const uint32_t can_to = has_can ? id(can.c_str()) : any;
  uint32_t kept = 0;
  // marks gives each state its new number, or MV_NONE for a dropped one. Marks of 0, MV_NONE, 1
  // mean two kept states, and old state 2 becomes 1.
  for (uint32_t q = 0; q < FSO_nb_states(filtered.get()); ++q)
    if (static_cast<uint32_t>(get_d_int(marks, q)) != MV_NONE) ++kept;
  // All states exist before the first arc is added, since an arc may lead to a state with a higher
  // number.
  for (uint32_t q = 0; q < kept; ++q) FSO_addState(out);
  std::vector<uint32_t> band(std::max<uint32_t>(FSO_spaceDim(out), 1), 0);
  fso_trans_buf* buf = FSO_getTransX(filtered.get());
  for (uint32_t q = 0; q < FSO_nb_states(filtered.get()); ++q) {
    const auto from = static_cast<uint32_t>(get_d_int(marks, q));
    if (from == MV_NONE) continue;
    if (FSO_stateType(filtered.get(), q) != 0)
      FSO_setStateType(out, from, FSO_stateType(filtered.get(), q));
    for (fso_trans_buf* x = FSO_firstTransX(filtered.get(), buf, q); x != nullptr;
         x = FSO_nextTransX(filtered.get(), x)) {
      const auto to = static_cast<uint32_t>(get_d_int(marks, FSO_arrStateX(filtered.get(), x)));
      if (to == MV_NONE) continue;
      FSO_labelsX(filtered.get(), band.data(), x);
      // Placeholders turn into the symbol's own texts, or into "?" for a part the symbol does not
      // name: for "<dog:N>" CAN becomes "dog" and WORD becomes "?".
      if (band[0] == word_label)
        band[0] = word_to;
      else if (band[0] == can_label)
        band[0] = can_to;
      FSO_addTrans(out, from, band.data(), to);
    }
  }
  FSO_freeTransX(filtered.get(), buf);
  // "?" stands in for at least one unnamed part, so it is declared the default label of band 0.
  // With both word and canonical form given, no placeholder became "?" and no default is set.
  if (!(has_word && has_can)) {
    fso_props* p = out->props(out);
    p->default_band = 0;
    p->defaults[0] = any;
  }
  return 1;
}

pattern_context* new_pattern_context(FSOBJECT* model) {
  // Zeroed memory matters: the failure path below hands a partly filled context to
  // free_pattern_context, which relies on null pointers and a zero refcount.
  auto* c = static_cast<pattern_context*>(mem_calloc(sizeof(pattern_context)));
  if (c == nullptr) return nullptr;
  c->model = model;
  // Records whether the context took a count on the model, so that its release gives back just
  // that count and leaves a model with a nonzero owner alone.
  c->model_counted = model->owner == 0 ? 1 : 0;
  ref_take_unowned(model->refcount, model->owner);
  c->pairs = new_pair_lset(1000);
  c->marks = new_d_int(100);
  c->labels = new_d_int(100);
  c->walker = FSO_getTransX(model);
  if (c->pairs == nullptr || c->marks == nullptr || c->labels == nullptr || c->walker == nullptr) {
    free_pattern_context(c, 0);
    return nullptr;
  }
  return c;
}

// While two or more counts are held, a call only drops one, and only if owner matches. With fewer,
// the context is released whatever owner is.
void free_pattern_context(pattern_context* c, int32_t owner) {
  if (c == nullptr) return;
  if (c->refcount >= 2) {
    if (owner == c->owner) --c->refcount;
    return;
  }
  // The walker is released through the model, so this must come before the model's count is given
  // back.
  if (c->walker != nullptr) FSO_freeTransX(c->model, c->walker);
  free_pair_lset(c->pairs);
  free_d_int(c->marks);
  free_d_int(c->labels);
  if (c->model_counted) free_fso(c->model);
  mem_free(c);
}

namespace {

// Passes the context's own owner, so the owner test in free_pattern_context holds for the smart
// pointer.
void release_pattern_context(pattern_context* c) { free_pattern_context(c, c->owner); }
using pattern_context_own = std::unique_ptr<pattern_context, free_fn<release_pattern_context>>;

// A context over a model the caller keeps: the model holds one more count
// while the context lives, so releasing the context never frees it.
struct lent_context {
  FSOBJECT* model;
  pattern_context_own context;
  explicit lent_context(FSOBJECT* m) : model(m) {
    // Taken before the context exists, because a failed construction also gives back the context's
    // count on the model.
    ref_take(model->refcount);
    context.reset(new_pattern_context(model));
  }
  ~lent_context() {
    // The explicit reset sets the order: members are destroyed after the destructor body, so
    // without it the lent count would be dropped while the context still used the model.
    context.reset();
    ref_drop(model->refcount);
  }
  // A copy would drop the lent count a second time.
  lent_context(const lent_context&) = delete;
  lent_context& operator=(const lent_context&) = delete;
};

}  // namespace

// Returns a new automaton owned by the caller, or null. A fresh scratch automaton serves all
// symbols of the expansion in turn.
FSOBJECT* expand_patterns_fso(FSOBJECT* fso, FSOBJECT* model) {
  fso_own out(new_fso_like(fso, 1));
  fso_own scratch(new_fso_like(fso, 1));
  lent_context lent(model);
  if (!out || !scratch || !lent.context) return nullptr;
  rtn_one_level_fso_buff(out.get(), fso, is_symbol, symbol_automaton, scratch.get(),
                         lent.context.get());
  fso_props* p = out->props(out.get());
  // MV_NONE means no state breaks the sequential property, so both flags can be set; otherwise
  // they are left as they are.
  if (log_sequential_fso(nullptr, out.get(), 0) == MV_NONE) {
    p->subsequential[0] = FSO_YES;
    p->deterministic = FSO_YES;
  }
  if (is_acyclic_fso(fso) == 1) p->acyclic = FSO_YES;
  return out.release();
}

// Expands, prunes, determinizes and minimizes in separate automata. r receives the result only at
// the end, so a return of 0 leaves it with its old automaton.
int compile_patterns_rtn(rtn* r, FSOBJECT* model) {
  if (r->fso == nullptr) return 0;
  fso_own expanded(expand_patterns_fso(r->fso, model));
  if (!expanded) return 0;
  fso_own pruned(new_fso_like(expanded.get(), 1));
  d_int_own marks(new_d_int(100));
  if (!pruned || !marks) return 0;
  prune_fso(pruned.get(), expanded.get(), marks.get(), 0);
  fso_props* p = pruned->props(pruned.get());
  // Set before det_fso, so "?" is already marked as the default label in the automaton it works
  // from.
  p->default_band = 0;
  const uint32_t any = find_or_add_alph_o(FSO_getAlph(pruned.get(), 0), "?");
  p->defaults[0] = any;
  fso_own current(det_fso(nullptr, pruned.get(), 1));
  if (!current) return 0;
  // Minimization compares arcs as written, so an arc that leads where the
  // state's default arc leads would keep apart states that read every
  // label alike; such arcs are dropped and the automaton minimized again
  // until none is left (each round drops at least one arc).
  for (;;) {
    gmnm_fso(current.get(), 1, nullptr, nullptr, nullptr);
    fso_own trimmed(trim_fso(current.get(), 0));
    if (!trimmed) return 0;
    FSOBJECT* leaner = without_redundant_arcs(trimmed.get(), any);
    // Null also covers a copy that could not be made; the trimmed automaton is then installed with
    // its redundant arcs, which change its size but not what it reads.
    if (leaner == nullptr) {
      set_fso_rtn(r, trimmed.release());
      return 1;
    }
    current.reset(leaner);
  }
}

// The ">" may stand anywhere after the "<": "<:N>" and "<a>b" give 1, "dog>" and "<" give 0.
int is_pattern_symbol(const char* text) {
  return text[0] == '<' && std::strchr(text + 1, '>') != nullptr ? 1 : 0;
}

// Splits words at spaces and expands the resulting path, so plain words and bracketed symbols can
// be mixed, as in "the <:N>". A symbol that contains a space would be split as well. Empty text
// gives a path of one final state.
FSOBJECT* words_pattern_fso(const char* words, FSOBJECT* model) {
  alph_o* a = FSO_getAlph(model, 0);
  fso_own path(new_fso_like(model, 1));
  if (a == nullptr || !path) return nullptr;
  std::vector<uint32_t> labels;
  for (const char* at = words; *at != '\0';) {
    const char* end = std::strchr(at, ' ');
    if (end == nullptr) end = at + std::strlen(at);
    // Skips the empty pieces left by leading, trailing or repeated spaces.
    if (end > at) labels.push_back(find_or_add_alph_o(a, std::string(at, end).c_str()));
    at = *end == ' ' ? end + 1 : end;
  }
  linear(path.get(), labels);
  return expand_patterns_fso(path.get(), model);
}

// Each byte of the expression's language is treated as a word of its own: for "ab" the arcs "a"
// and "b" are expanded to "#w", "a" and "#w", "b".
FSOBJECT* regex_pattern_fso(const char* expression, FSOBJECT* model) {
  alph_o* a = FSO_getAlph(model, 0);
  fso_own bytes(regex_to_fsobject(expression, nullptr, nullptr, nullptr));
  fso_own words(new_fso_like(model, 1));
  d_string* text = new_d_string(8);
  std::unique_ptr<d_string, free_fn<free_d_string>> text_own(text);
  if (a == nullptr || !bytes || !words || text == nullptr) return nullptr;
  // The byte automaton over the model's alphabet: state for state, each
  // byte the word of its text.
  alph_o* from = FSO_getAlph(bytes.get(), 0);
  FSO_clear(words.get());
  const uint32_t n = FSO_nb_states(bytes.get());
  // States come first and keep their numbers and types, so the second loop can copy arrival states
  // directly.
  for (uint32_t q = 0; q < n; ++q) {
    FSO_addState(words.get());
    if (FSO_stateType(bytes.get(), q) != 0)
      FSO_setStateType(words.get(), q, FSO_stateType(bytes.get(), q));
  }
  std::vector<uint32_t> band(std::max<uint32_t>(FSO_spaceDim(words.get()), 1), 0);
  fso_trans_buf* buf = FSO_getTransX(bytes.get());
  if (buf == nullptr) return nullptr;
  uint32_t label = 0;
  for (uint32_t q = 0; q < n; ++q)
    for (fso_trans_buf* x = FSO_firstTransX(bytes.get(), buf, q); x != nullptr;
         x = FSO_nextTransX(bytes.get(), x)) {
      FSO_labelsX(bytes.get(), &label, x);
      // Without an alphabet the label value is the byte itself; with one, the label is an id and
      // its text replaces this word.
      std::string word(1, static_cast<char>(label));
      if (from != nullptr) {
        string_of_id_alph_o(from, text, label);
        word = get_d_string(text);
      }
      band[0] = find_or_add_alph_o(a, word.c_str());
      FSO_addTrans(words.get(), q, band.data(), FSO_arrStateX(bytes.get(), x));
    }
  FSO_freeTransX(bytes.get(), buf);
  return expand_patterns_fso(words.get(), model);
}

// Builds one symbol without the is_symbol choice, so "_" symbols are accepted here too. A symbol
// without a match gives an automaton with no states, where symbol_automaton would give null.
FSOBJECT* symbol_pattern_fso(const char* symbol, FSOBJECT* model) {
  fso_own out(new_fso_like(model, 1));
  lent_context lent(model);
  pattern_context* c = lent.context.get();
  if (!out || c == nullptr ||
      !build_symbol_fso(out.get(), symbol, model, c->pairs, c->marks, c->labels, c->walker))
    return nullptr;
  fso_props* p = out->props(out.get());
  if (log_sequential_fso(nullptr, out.get(), 0) == MV_NONE) p->subsequential[0] = FSO_YES;
  if (is_acyclic_fso(out.get()) == 1) p->acyclic = FSO_YES;
  return out.release();
}
