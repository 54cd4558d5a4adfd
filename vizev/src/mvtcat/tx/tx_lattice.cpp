// The word-lattice matcher's arcs and relation text.
#include "mvtcat/tx/tx_lattice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcfg/rtn.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_alph.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/alp_dic_mark.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/cpset/word_lattice_select.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/sentence.h"

namespace {

// Size of the label buffers passed to the automaton calls, which take one label per band. Only
// entry 0 is used with it here.
constexpr uint32_t kMaxBands = 16;

// Adds an arc with the label on band 0 and zeros in the remaining entries.
uint32_t add_arc(FSOBJECT* f, uint32_t from, uint32_t label, uint32_t to) {
  uint32_t labels[kMaxBands] = {};
  labels[0] = label;
  return FSO_addTrans(f, from, labels, to);
}

// A new state's number.
uint32_t new_state(FSOBJECT* f) {
  // States are numbered from 0 without gaps, so the count before the addition is the new state's
  // number. Asking afterwards would give one too many.
  const uint32_t id = FSO_nb_states(f);
  FSO_addState(f);
  return id;
}

}  // namespace

// Lets a found pattern be matched like a word: the arc carries the pattern's own symbol, which a
// later grammar level can read. Bad patterns and states outside the lattice, such as an MV_NONE
// from a missing token state, add nothing, so callers need not test them.
void add_concept_arc_tx(FSOBJECT* lattice, uint32_t pattern, uint32_t from, uint32_t to,
                        const tx_data* data) {
  if (lattice == nullptr || data == nullptr || data->pattern_symbols == nullptr ||
      pattern >= data->nb_patterns)
    return;
  const uint32_t states = FSO_nb_states(lattice);
  if (from >= states || to >= states) return;
  add_arc(lattice, from, data->pattern_symbols[pattern], to);
}

// Follows one path from state 0 and writes its labels, each with a space after it: a path with
// labels a and b gives "a b " including the last space. A null or empty output leaves the text
// empty.
void relation_analysis_string_tx(d_string* out, FSOBJECT* output, ling_work_context*) {
  clear_d_string(out);
  if (output == nullptr || FSO_nb_states(output) == 0) return;
  alph_o* alphabet = FSO_getAlph(output, 0);
  d_string* text = new_d_string(32);
  if (text == nullptr) return;
  fso_trans_buf* buf = FSO_getTransX(output);
  uint32_t labels[kMaxBands] = {};
  uint32_t state = 0;
  // The number of states bounds the walk, so a cycle cannot keep it going for ever.
  for (uint32_t steps = 0; steps < FSO_nb_states(output); ++steps) {
    // A state of non-zero type ends the path, even when arcs leave it.
    if (FSO_stateType(output, state) != 0) break;
    // Only the first arc of a state is followed; alternatives are not written.
    fso_trans_buf* x = FSO_firstTransX(output, buf, state);
    if (x == nullptr) break;
    FSO_labelsX(output, labels, x);
    if (alphabet != nullptr) {
      string_of_id_alph_o(alphabet, text, labels[0]);
      cat_d_string(out, get_d_string(text));
    } else {
      // Without an alphabet there is no text for the label, so its number is written instead.
      cat_d_string(out, std::to_string(labels[0]).c_str());
    }
    add_char_d_string(out, ' ');
    state = FSO_arrStateX(output, x);
  }
  FSO_freeTransX(output, buf);
  free_d_string(text);
}

// Adds for each span a bracketed path beside the existing ones: the labels lead to a new state,
// the tokens follow one by one, and "_s" closes at the state after the span. Span 2 to 4 with
// labels "A,B" gets arcs A and B into one head state, two token arcs and the "_s" arc, with three
// new states in all. state_of_token needs an entry for the end position too, so one more than
// there are tokens.
void add_span_arcs_tx(FSOBJECT* lattice, uint32_t n, const uint32_t* spans,
                      const char* const* labels, const uint32_t* state_of_token,
                      const sentence* s) {
  if (lattice == nullptr || spans == nullptr || labels == nullptr || state_of_token == nullptr ||
      s == nullptr)
    return;
  alph_o* alphabet = FSO_getAlph(lattice, 0);
  if (alphabet == nullptr) return;
  const uint32_t tokens = token_count_sentence(s);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t first = spans[2 * k];
    const uint32_t end = spans[2 * k + 1];
    // Spans are half open. Empty or reversed ones, ones past the text and ones without a label are
    // skipped and do not stop the others.
    if (first >= end || end > tokens || labels[k] == nullptr) continue;
    const uint32_t from = state_of_token[first];
    const uint32_t to = state_of_token[end];
    // A token position may have no state in the lattice, and then there is nothing to attach the
    // path to.
    if (from == MV_NONE || to == MV_NONE) continue;
    // One head serves all labels of the span, so the token chain is built once however many labels
    // there are.
    const uint32_t head = new_state(lattice);
    std::string all = labels[k];
    size_t at = 0;
    // The last label has no comma after it: comma then becomes the length, and at moves one past
    // it, which ends the loop. Empty labels, as in "A,,B", add no arc.
    while (at <= all.size()) {
      const size_t comma = std::min(all.find(',', at), all.size());
      const std::string label = all.substr(at, comma - at);
      if (!label.empty()) add_arc(lattice, from, find_or_add_alph_o(alphabet, label.c_str()), head);
      at = comma + 1;
    }
    uint32_t state = head;
    for (uint32_t t = first; t < end; ++t) {
      const uint32_t next = new_state(lattice);
      add_arc(lattice, state, find_or_add_alph_o(alphabet, token_text_sentence(s, t)), next);
      state = next;
    }
    add_arc(lattice, state, find_or_add_alph_o(alphabet, "_s"), to);
  }
}

// ---- the run ----

namespace {

using lattice_fso = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using lattice_ints = std::unique_ptr<d_int, free_fn<free_d_int>>;
using lattice_text = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The symbols of the pattern data: the lexical syntax's, else those of the
// first level automaton.
alph_o* pattern_symbols_alphabet(const tx_data* d) {
  // Labels are compared by number, so the lattice must use the numbering the level automata were
  // built with. Null means the data has neither source, and build_lattice falls back to the word
  // codes.
  if (d->lex_syntax != nullptr) return FSO_getAlph(d->lex_syntax, 0);
  for (uint32_t l = 0; l < d->nb_levels && d->level_fsos != nullptr; ++l)
    if (d->level_fsos[l] != nullptr) return FSO_getAlph(d->level_fsos[l], 0);
  return nullptr;
}

// Copies band 0 of `from` (labels of `labels`) into `to` (cleared), every
// label put by its text onto to's alphabet; states keep their numbers and
// types.
void copy_relabelled(FSOBJECT* to, FSOBJECT* from, alph_o* labels) {
  FSO_clear(to);
  alph_o* target = FSO_getAlph(to, 0);
  const uint32_t n = FSO_nb_states(from);
  // All states are made before the first arc, so an arc may lead to a state with a higher number.
  for (uint32_t s = 0; s < n; ++s) FSO_addState(to);
  lattice_text text(new_d_string(32));
  fso_trans_buf* buf = FSO_getTransX(from);
  if (buf == nullptr || text == nullptr) {
    if (buf != nullptr) FSO_freeTransX(from, buf);
    return;
  }
  // At least one entry, because in[0] is read below; otherwise one for each band of the source.
  std::vector<uint32_t> in(std::max(FSO_spaceDim(from), 1u));
  for (uint32_t s = 0; s < n; ++s) {
    FSO_setStateType(to, s, FSO_stateType(from, s));
    for (fso_trans_buf* x = FSO_firstTransX(from, buf, s); x != nullptr;
         x = FSO_nextTransX(from, x)) {
      FSO_labelsX(from, in.data(), x);
      uint32_t label = in[0];
      // With one shared alphabet the numbers already agree and the detour through the text is not
      // needed.
      if (labels != target) {
        clear_d_string(text.get());
        // An arc whose label has no text, or finds no place in the target alphabet, is dropped,
        // while its states stay.
        if (string_of_id_alph_o(labels, text.get(), in[0]) == MV_NONE) continue;
        label = find_or_add_alph_o(target, get_d_string(text.get()));
        if (label == MV_NONE) continue;
      }
      add_arc(to, s, label, FSO_arrStateX(from, x));
    }
  }
  FSO_freeTransX(from, buf);
}

// Nine digits at most, so the value stays below 1000000000 and cannot overflow 32 bits. "12" goes
// through 1 to 12; an empty text, a sign or any other character gives MV_NONE.
uint32_t decimal_entry(const char* p, size_t n) {
  if (n == 0 || n > 9) return MV_NONE;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return MV_NONE;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  return v;
}

// The pattern of one entry of an information list ("pattern:info"): a
// decimal number (by_name false) or a name of pattern_ids.
uint32_t entry_pattern(const std::string& entry, bool by_name, const tx_data* d) {
  // An entry without a colon is taken whole, since the search then gives the largest length.
  // "7:abc" leaves "7".
  const std::string head = entry.substr(0, entry.find(':'));
  uint32_t p = MV_NONE;
  if (!by_name)
    p = decimal_entry(head.data(), head.size());
  else if (d->pattern_ids != nullptr)
    p = find_hash_string(head.c_str(), d->pattern_ids);
  // The range test catches an unknown number and a missing name alike, so a result other than
  // MV_NONE can be used as an index.
  return p < d->nb_patterns ? p : MV_NONE;
}

// Empty entries are left out: "a,,b," gives "a" and "b". An empty list gives no entries.
std::vector<std::string> split_entries(const char* list) {
  std::vector<std::string> out;
  std::string all = list;
  size_t at = 0;
  while (at < all.size()) {
    const size_t comma = std::min(all.find(',', at), all.size());
    if (comma > at) out.push_back(all.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// One classifier match: its tokens (end exclusive) and information list.
struct classifier_span {
  // Token positions; end is one past the last token.
  uint32_t first, end;
  std::string entries;
};

// Runs one classifier over the joined tokens and turns its parallel results into spans. A null
// classifier gives no spans, so callers pass optional members without a test.
std::vector<classifier_span> classify_spans(const classifier* c, const char* joined,
                                            const tx_context* ctx, ling_work_context* work) {
  std::vector<classifier_span> out;
  lattice_ints words(new_d_int(16)), spans(new_d_int(16));
  lattice_text infos(new_d_string(64));
  if (c == nullptr || words == nullptr || spans == nullptr || infos == nullptr) return out;
  const uint32_t n = classify_match(words.get(), spans.get(), infos.get(), joined, '/', c,
                                    ctx->resolve_overlaps != 0 ? 1 : 0, 1, work->holder);
  // The information lists lie one after the other in one buffer, each ended by a zero byte. The
  // walk steps over that byte, and the end test stops it if there are fewer lists than matches.
  const char* list = infos->buf;
  const char* end = infos->buf + infos->length;
  for (uint32_t m = 0; m < n && list < end; ++m, list += std::strlen(list) + 1)
    out.push_back({static_cast<uint32_t>(get_d_int(words.get(), 2 * m)),
                   static_cast<uint32_t>(get_d_int(words.get(), 2 * m + 1)) + 1, list});
  return out;
}

// One grammar match in lattice states, with one pattern of its rule value.
struct grammar_span {
  // start and end are lattice states and not tokens; list_spans converts them. The priority is the
  // highest among the patterns of the same rule value, not this pattern's own.
  uint32_t start, end, pattern, priority;
};

// One text's run of the word-tagger matcher. Each step that can fail says
// whether the run goes on; a stopped run keeps the matches added so far.
struct tagger_match_run {
  tagger_match_run(mcat_work* into, const char* of, const tx_data* data, const tx_context* options,
                   ling_work_context* holder)
      : list(into), text(of), d(data), ctx(options), work(holder) {}

  mcat_work* list;
  const char* text;
  const tx_data* d;
  const tx_context* ctx;
  ling_work_context* work;
  wtagger* tagger = nullptr;
  wdic* dictionary = nullptr;
  // Points into list, which therefore has to outlive the run.
  const sentence* s = nullptr;
  uint32_t tokens = 0;
  uint64_t text_length = 0;
  // Working text that add_match fills anew for each match.
  lattice_text matched;
  owner_ptr<wtagger_context, free_wtagger_context> tagging;
  // Two numberings are in play: codes labels the dictionary's analyses, alphabet the lattice. A
  // number of one means nothing in the other; going across is done through the text.
  alph_o* codes = nullptr;
  alph_o* alphabet = nullptr;
  lattice_fso lattice;
  lattice_fso analysis;
  lattice_fso tagged, reduced;
  // The same automaton as lattice, without ownership.
  FSOBJECT* l = nullptr;
  // Opposite directions: from a lattice state to its token, and from a token to its state.
  lattice_ints state_token, token_states;
  lattice_text separator_text, joined;
  std::vector<classifier_span> combined, precompiled;
  // Kept parallel to the front of the span list: span i below n_grammar is grammar[i].
  std::vector<grammar_span> grammar;
  lattice_ints found, types;
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> seen;
  // The span list has n entries, the n_grammar grammar spans first; classifier span k therefore
  // stands at n_grammar + k.
  uint32_t n_grammar = 0, n_classifier = 0, n = 0;
  // spans holds two numbers for each span, the first token at 2 * i and the exclusive end at 2 * i
  // + 1.
  lattice_ints spans, priorities, grammar_patterns, classifier_patterns;
  std::vector<uint8_t> selected;
  std::vector<std::pair<uint32_t, uint32_t>> analysed;  // (span, match)

  bool tokenize();
  void add_word_matches();
  bool build_lattice();
  FSOBJECT* tagged_words();
  bool index_tokens();
  void add_classifier_arcs();
  bool add_grammar_spans();
  void add_level_match(uint32_t level, uint32_t start, uint32_t end, uint32_t value);
  bool list_spans();
  void select_spans();
  void add_span_matches();
  bool add_analyses();
  void add_relation_analysis(uint32_t i, d_string* out, owner_ptr<AT_L44, free_at_l44>& sub,
                             lattice_fso& output, d_int* sub_map, d_int* parse_map);

  // The result is used as an offset into text, both for copying and as the match's position.
  uint32_t token_first_byte(uint32_t t) const { return token_char_start_sentence(s, t); }
  uint32_t token_last_byte(uint32_t t) const {
    // A token whose end lies before its start is given its start, so the last byte is not before
    // the first.
    return std::max(token_char_end_sentence(s, t), token_char_start_sentence(s, t));
  }
  uint32_t add_match(uint32_t first, uint32_t last, uint32_t pattern, const char* info);
  uint32_t state_of(uint32_t token) const {
    return static_cast<uint32_t>(get_d_int(token_states.get(), token));
  }
  // The k-th classifier span: the combined classifier's, then the
  // precompiled classifier's (whose entries name their patterns).
  bool by_name(uint32_t k) const { return k >= combined.size(); }
  const classifier_span& classifier_at(uint32_t k) const {
    return by_name(k) ? precompiled[k - combined.size()] : combined[k];
  }
  uint32_t span_first(uint32_t i) const {
    return static_cast<uint32_t>(get_d_int(spans.get(), 2 * i));
  }
  // Cut to the token count, as a span's end may lie beyond it. A span starting there becomes
  // empty, which add_span_matches tests for.
  uint32_t span_end(uint32_t i) const {
    return std::min(static_cast<uint32_t>(get_d_int(spans.get(), 2 * i + 1)), tokens);
  }
};

// The text's tokens into the work's sentence; false when there are none or
// the tagger lacks a part.
bool tagger_match_run::tokenize() {
  // Done before any test, so a run that stops early leaves an empty list and not the previous
  // text's matches.
  clear_mcat_work(list);
  if (text == nullptr || d == nullptr || d->wtagger_ == nullptr || ctx == nullptr) return false;
  copy_d_string(list->text, text);
  tagger = d->wtagger_;
  dictionary = tagger->wdic;
  tokenizer_o* tokenizer = tokenizer_wtagger(tagger);
  if (tokenizer == nullptr || dictionary == nullptr || dictionary->mrph_dic == nullptr)
    return false;
  clear_sentence(list->sentence_);
  list->tokenizer = tokenizer;
  tokens = tokenize_sentence(list->sentence_, text, tokenizer);
  list->token_count = static_cast<int32_t>(tokens);
  list->tagged = 1;
  // Without tokens there is nothing to match, and the run ends with an empty list.
  if (tokens == 0) return false;
  s = list->sentence_;
  text_length = list->text->length;
  matched.reset(new_d_string(64));
  return matched != nullptr;
}

// first and last are both inclusive. Returns the match's number in the list, or MV_NONE.
uint32_t tagger_match_run::add_match(uint32_t first, uint32_t last, uint32_t pattern,
                                     const char* info) {
  const uint32_t a = token_first_byte(first), b = token_last_byte(last);
  clear_d_string(matched.get());
  // Both byte positions are inclusive: 4 and 6 copy three bytes. Positions outside the text leave
  // the matched text empty, but the match is added all the same.
  if (b >= a && b < text_length) cat_bytes_d_string(matched.get(), text + a, b - a + 1);
  return add_match_mcat_work(list, static_cast<int32_t>(first), static_cast<int32_t>(last),
                             static_cast<int32_t>(a), static_cast<int32_t>(b), pattern,
                             get_d_string(matched.get()), nullptr, info);
}

// Single-word matches of the words that begin with an ASCII letter and are
// not in the skip list.
void tagger_match_run::add_word_matches() {
  if (ctx->option_d == 0) return;
  for (uint32_t t = 0; t < tokens; ++t) {
    const char* word = token_text_sentence(s, t);
    // Looks at the first byte only, so numbers, punctuation and words that begin with a non-ASCII
    // letter are passed over.
    const bool letter = (*word >= 'a' && *word <= 'z') || (*word >= 'A' && *word <= 'Z');
    if (!letter) continue;
    // Without a skip list no word is left out.
    if (d->static_ids != nullptr && find_static_hash_string(word, d->static_ids) != MV_NONE)
      continue;
    // These matches belong to no pattern, which MV_NONE expresses.
    add_match(t, t, MV_NONE, nullptr);
  }
}

// The lattice: the dictionary's analyses of the words (tagged and reduced
// with use_tagger), put onto the run's copy of the pattern symbols.
bool tagger_match_run::build_lattice() {
  tagging.reset(new_wtagger_context());
  codes = dictionary->mrph_dic->alphabet;
  alph_o* symbols = pattern_symbols_alphabet(d);
  // A copy that can grow, since the run adds words and labels of this text which must not end up
  // in the pattern data.
  alphabet = extendable_copy_alph_o(symbols != nullptr ? symbols : codes);
  lattice.reset(alphabet != nullptr ? new_at_l44_fso_with_capacity(1000, alphabet) : nullptr);
  if (lattice == nullptr) {
    // No lattice took over the copy, so it is given back here.
    if (alphabet != nullptr) release_alph_o(alphabet, 0);
    return false;
  }
  analysis.reset(new_fso_wdic(dictionary, nullptr, nullptr));
  if (tagging == nullptr || analysis == nullptr) return false;
  // The strings the previous text added to the code dictionary go.
  restore_alp_dic(codes);
  // The mark comes after the restore and before the lookup, so it stands at the state to which the
  // next text's restore returns.
  mark_alp_dic(codes);
  lookup_fso_wdic(analysis.get(), s, dictionary, tagging->lookup);
  // The copy goes from the dictionary's numbering to the pattern symbols; only then can the level
  // automata match its labels.
  copy_relabelled(lattice.get(), tagged_words(), codes);
  l = lattice.get();
  return true;
}

// The analyses, or with use_tagger the tagger's reduced path through them;
// a sentence the tagger finds no path for keeps its analyses.
FSOBJECT* tagger_match_run::tagged_words() {
  // Each result is owned by a member of the run, so the caller must not free it.
  if (ctx->use_tagger == 0) return analysis.get();
  alph_o* bands[2] = {codes, dictionary->mrph_dic->int_alphabet};
  // The second band carries the tagger's output labels. When the dictionary has no such alphabet,
  // the transducer's own is used.
  if (bands[1] == nullptr) bands[1] = FSO_getAlph(tagger->transducer, 1);
  tagged.reset(new_fso_of_alphabets(2, bands, 1));
  reduced.reset(new_fso_of_alphabets(1, bands, 1));
  if (tagged == nullptr || reduced == nullptr ||
      tag_fso_wtagger(tagged.get(), analysis.get(), tagger, tagging.get()) == MV_NONE)
    return analysis.get();
  reduce_lattice_tx(reduced.get(), tagged.get(), nullptr);
  return reduced.get();
}

// The token of each lattice state and the state of each token, the feature
// arcs, and the tokens joined by '/' (a '/' in a token written " s") for the
// classifiers.
bool tagger_match_run::index_tokens() {
  state_token.reset(new_d_int(64));
  token_states.reset(new_d_int(64));
  separator_text.reset(new_d_string(8));
  joined.reset(new_d_string(64));
  if (state_token == nullptr || token_states == nullptr || separator_text == nullptr ||
      joined == nullptr)
    return false;
  // The separator is known by its number among the codes, but the lattice has its own numbering,
  // so it is looked up there by its text.
  string_of_id_alph_o(codes, separator_text.get(), dictionary->mrph_dic->word_separator);
  compute_state_tokens(state_token.get(), token_states.get(), l,
                       find_alph_o(alphabet, get_d_string(separator_text.get())));
  // Needs both state tables, so it comes after they have been computed.
  add_feature_arcs(l, token_states.get(), state_token.get(), s);
  for (uint32_t t = 0; t < tokens; ++t) {
    if (t != 0) add_char_d_string(joined.get(), '/');
    // Replacing the slash keeps each '/' of the joined text a token boundary, so the classifier's
    // positions agree with the tokens. The tokens "a/b" and "c" give "a sb/c", which is two words.
    for (const char* c = token_text_sentence(s, t); *c != 0; ++c)
      if (*c == '/')
        cat_d_string(joined.get(), " s");
      else
        add_char_d_string(joined.get(), *c);
  }
  return true;
}

// Semantic dictionaries: their labels as arcs. The merged classifiers: an
// arc per entry of each match.
void tagger_match_run::add_classifier_arcs() {
  // These entries are labels as they stand, without a pattern number to look up, and they report
  // no match; they only give the grammars more to match on.
  for (const classifier* dictionary_of_labels :
       {d->semantic_dictionary, d->user_semantic_dictionary})
    for (const classifier_span& c : classify_spans(dictionary_of_labels, joined->buf, ctx, work))
      for (const std::string& label : split_entries(c.entries.c_str())) {
        const uint32_t id = find_or_add_alph_o(alphabet, label.c_str());
        // An end equal to the token count is allowed: it is the position after the last token.
        if (id != MV_NONE && c.end <= tokens) add_arc(l, state_of(c.first), id, state_of(c.end));
      }
  // Both lists are kept in the run, because list_spans and add_span_matches use them again.
  combined = classify_spans(d->combined_classifier, joined->buf, ctx, work);
  precompiled = classify_spans(d->precompiled_classifier, joined->buf, ctx, work);
  for (const auto* group : {&combined, &precompiled})
    for (const classifier_span& c : *group) {
      if (c.end > tokens) continue;
      for (const std::string& entry : split_entries(c.entries.c_str())) {
        // The combined classifier's entries begin with a pattern number, the precompiled one's
        // with a pattern name.
        const uint32_t p = entry_pattern(entry, group == &precompiled, d);
        if (p != MV_NONE) add_concept_arc_tx(l, p, state_of(c.first), state_of(c.end), d);
      }
    }
}

// The grammar levels: spans in lattice states, one per pattern of each
// match's rule value.
bool tagger_match_run::add_grammar_spans() {
  found.reset(new_d_int(32));
  types.reset(new_d_int(32));
  seen.reset(new_hash_lset(64, 1024));
  if (found == nullptr || types == nullptr || seen == nullptr) return false;
  // The levels run in ascending order on the same lattice, so arcs added for one level's matches
  // are there when the next is matched. Another order would lose the patterns built on others.
  for (uint32_t level = 0; level < d->nb_levels && d->level_fsos != nullptr; ++level) {
    FSOBJECT* automaton = d->level_fsos[level];
    if (automaton == nullptr) continue;
    const uint32_t m =
        find_matches_with_types_fso(found.get(), types.get(), l, automaton, seen.get(), nullptr);
    // The same span and value may be found along several paths; only the first is taken, so no arc
    // or span is doubled.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> reported;
    for (uint32_t i = 0; i < m; ++i) {
      const auto start = static_cast<uint32_t>(get_d_int(found.get(), 2 * i));
      const auto end = static_cast<uint32_t>(get_d_int(found.get(), 2 * i + 1));
      const auto value = static_cast<uint32_t>(get_d_int(types.get(), i));
      if (!reported.insert({start, end, value}).second) continue;
      // The value is used as an index in add_level_match, which does not test it itself.
      if (value >= d->level_set_offset_counts[level]) continue;
      add_level_match(level, start, end, value);
    }
  }
  return true;
}

// The spans of one level's match, one per pattern of its rule value, with
// the highest priority of them; below the top level each is an arc too.
void tagger_match_run::add_level_match(uint32_t level, uint32_t start, uint32_t end,
                                       uint32_t value) {
  const uint32_t at = d->level_set_offsets[level][value];
  std::vector<uint32_t> patterns;
  uint32_t priority = 0;
  // Takes the patterns from the offset up to MV_END. With the list 4, 7, MV_END, 2, MV_END the
  // offset 0 gives 4 and 7, and the offset 3 gives 2. An offset of MV_NONE gives none, and the
  // count bounds a list without an end mark.
  for (uint32_t k = at; at != MV_NONE && k < d->level_set_pattern_counts[level]; ++k) {
    const uint32_t p = d->level_set_patterns[level][k];
    if (p == MV_END || p >= d->nb_patterns) break;
    patterns.push_back(p);
    // The maximum is needed before any span is made, which is why patterns are collected first.
    // Priorities 3 and 8 give both spans 8.
    if (d->priorities != nullptr) priority = std::max(priority, d->priorities[p]);
  }
  for (uint32_t p : patterns) {
    // No level follows the last one, so an arc added there would not be read by any grammar.
    if (level + 1 < d->nb_levels) add_concept_arc_tx(l, p, start, end, d);
    grammar.push_back({start, end, p, priority});
  }
}

// The span list in tokens: grammar spans, then the classifiers'.
bool tagger_match_run::list_spans() {
  // Brings both kinds of span into one numbering and one unit, tokens, so the selection can weigh
  // them against each other. It must run after the grammar levels, when no more spans are added.
  n_grammar = static_cast<uint32_t>(grammar.size());
  n_classifier = static_cast<uint32_t>(combined.size() + precompiled.size());
  n = n_grammar + n_classifier;
  spans.reset(new_d_int(2 * n + 2));
  priorities.reset(new_d_int(n + 1));
  grammar_patterns.reset(new_d_int(n_grammar + 1));
  classifier_patterns.reset(new_d_int(n_classifier + 1));
  if (spans == nullptr || priorities == nullptr || grammar_patterns == nullptr ||
      classifier_patterns == nullptr)
    return false;
  for (uint32_t i = 0; i < n_grammar; ++i) {
    const auto first = static_cast<uint32_t>(get_d_int(state_token.get(), grammar[i].start));
    const auto after = static_cast<uint32_t>(get_d_int(state_token.get(), grammar[i].end));
    set_d_int(spans.get(), 2 * i, static_cast<int32_t>(first));
    // A match whose end state belongs to the same or an earlier token still gets one token: first
    // 5 and after 5 become 5 to 6. An empty span would otherwise drop out later.
    set_d_int(spans.get(), 2 * i + 1, static_cast<int32_t>(after > first ? after : first + 1));
    set_d_int(priorities.get(), i, static_cast<int32_t>(grammar[i].priority));
    set_d_int(grammar_patterns.get(), i, static_cast<int32_t>(grammar[i].pattern));
  }
  for (uint32_t k = 0; k < n_classifier; ++k) {
    const classifier_span& c = classifier_at(k);
    const std::vector<std::string> entries = split_entries(c.entries.c_str());
    const uint32_t i = n_grammar + k;
    set_d_int(spans.get(), 2 * i, static_cast<int32_t>(c.first));
    set_d_int(spans.get(), 2 * i + 1, static_cast<int32_t>(c.end));
    // Classifier spans have no priority in the data, so all get the same fixed one.
    set_d_int(priorities.get(), i, 10);
    // The selection sees one pattern for each span, that of the first entry; add_span_matches
    // later reports all entries. A span without entries gets MV_NONE.
    const uint32_t p = entries.empty() ? MV_NONE : entry_pattern(entries[0], by_name(k), d);
    set_d_int(classifier_patterns.get(), k, static_cast<int32_t>(p));
  }
  return true;
}

// The spans kept: without overlaps (the longest, or by score), or merged by
// pattern.
void tagger_match_run::select_spans() {
  // One flag per span with a spare, so there is a valid array even without spans. Zero means not
  // kept.
  selected.assign(n + 1, 0);
  const bool with_priorities = ctx->has_relations != 0;
  if (ctx->resolve_overlaps != 0) {
    // A null priority array means the spans compete without priorities.
    const d_int* by = with_priorities ? priorities.get() : nullptr;
    if (ctx->resolve_overlaps_alt != 0)
      select_spans_by_score_tx(selected.data(), spans.get(), by, n, tokens, nullptr);
    else
      select_longest_spans_tx(selected.data(), spans.get(), by, n, tokens);
  } else {
    // Overlapping spans may remain on this path, as only spans of the same pattern are merged.
    merge_spans_by_pattern_tx(selected.data(), spans.get(), n_grammar, n_classifier,
                              grammar_patterns.get(), classifier_patterns.get(), ctx, work);
  }
}

// The matches: grammar spans, then each classifier entry of the classifier
// spans.
void tagger_match_run::add_span_matches() {
  for (uint32_t i = 0; i < n_grammar; ++i) {
    // The end is already cut to the token count, so a span starting past the last token shows up
    // as empty here. Without the test, span_end - 1 could fall before the first token.
    if (selected[i] == 0 || span_first(i) >= span_end(i)) continue;
    const uint32_t at = add_match(span_first(i), span_end(i) - 1, grammar[i].pattern, nullptr);
    // Keeps the match number beside the span, as add_analyses needs the span for its states and
    // the number for storing the result.
    if (at != MV_NONE) analysed.emplace_back(i, at);
  }
  for (uint32_t k = 0; k < n_classifier; ++k) {
    const uint32_t i = n_grammar + k;
    if (selected[i] == 0 || span_first(i) >= span_end(i)) continue;
    for (const std::string& entry : split_entries(classifier_at(k).entries.c_str())) {
      const size_t colon = entry.find(':');
      // Everything after the first colon: "7:x:y" gives "x:y". Without a colon the information is
      // empty.
      const std::string info = colon == std::string::npos ? "" : entry.substr(colon + 1);
      // One span gives as many matches as it has entries. An entry with an unknown pattern is
      // still reported, with MV_NONE.
      add_match(span_first(i), span_end(i) - 1, entry_pattern(entry, by_name(k), d), info.c_str());
    }
  }
}

// Analyses of the grammar matches: a relation's parse, a normalizer's
// output, else none.
bool tagger_match_run::add_analyses() {
  if (ctx->analysis == 0 || analysed.empty()) return true;
  // Made at the first relation and then used again for the following ones, so a text without
  // relations does not pay for them.
  owner_ptr<AT_L44, free_at_l44> sub;
  lattice_ints sub_map(new_d_int(64)), parse_map(new_d_int(64));
  lattice_fso output;
  lattice_text analysis_text(new_d_string(64)), match_text(new_d_string(64));
  if (sub_map == nullptr || parse_map == nullptr || analysis_text == nullptr ||
      match_text == nullptr)
    return false;
  for (const auto& [i, at] : analysed) {
    const uint32_t p = grammar[i].pattern;
    clear_d_string(analysis_text.get());
    rtn* network = d->pattern_rtns != nullptr ? d->pattern_rtns[p] : nullptr;
    normalizer* nz = d->normalizers != nullptr ? d->normalizers[p] : nullptr;
    // A network alone is not enough: the pattern's compiled flag must be set too. This branch
    // comes before the normalizer, so a pattern with both is parsed.
    if (network != nullptr && d->pattern_compiled != nullptr && d->pattern_compiled[p] != 0) {
      if (sub == nullptr) sub.reset(new_at_l44(1000));
      if (output == nullptr) output.reset(new_at_l44_fso_with_capacity(64, alphabet));
      if (sub == nullptr || output == nullptr) continue;
      add_relation_analysis(i, analysis_text.get(), sub, output, sub_map.get(), parse_map.get());
    } else if (d->pattern_types[p] == TX_PATTERN_NORMALIZER && nz != nullptr) {
      // The normalizer works on the text stored with the match, not on the lattice.
      get_match_text_mcat_work(match_text.get(), at, list);
      normalize_text_normalizer(analysis_text.get(), get_d_string(match_text.get()), nz,
                                tagging.get());
    }
    // Also stored when the text stayed empty, so a match of another kind or without a parse has an
    // empty analysis.
    set_match_analysis_mcat_work(list, at, get_d_string(analysis_text.get()));
  }
  return true;
}

// The relation text of grammar span i: its pattern's network parsed over the
// span's part of the lattice; nothing when no parse is found.
void tagger_match_run::add_relation_analysis(uint32_t i, d_string* out,
                                             owner_ptr<AT_L44, free_at_l44>& sub,
                                             lattice_fso& output, d_int* sub_map,
                                             d_int* parse_map) {
  const uint32_t p = grammar[i].pattern;
  // Cuts out only the part between the span's two states, so the parse cannot use words outside
  // the match. sub_map is filled anew for each span.
  extract_span_lattice(sub.get(), l, grammar[i].start, grammar[i].end, sub_map);
  owner_ptr<AT_L44, free_at_l44> parse(parse_fso_rtn(sub.get(), d->pattern_rtns[p], parse_map));
  // out was cleared by the caller, so returning here leaves the analysis empty.
  if (parse == nullptr || parse->nb_states == 0) return;
  // Takes both maps and state_token, because the parse has its own state numbers and must be
  // related to the sentence's tokens.
  build_relation_analysis_tx(output.get(), parse.get(), p, parse_map, sub_map, state_token.get(), s,
                             d, work);
  relation_analysis_string_tx(out, output.get(), work);
}

}  // namespace

// Runs the steps in the order in which each needs the results of the one before. The return value
// is 0 in every case; what was found is in list, and a run that stops keeps the matches added
// until then.
int match_tx_data_wtagger(mcat_work* list, const char* text, const tx_data* d,
                          const tx_context* ctx, ling_work_context* work) {
  tagger_match_run run(list, text, d, ctx, work);
  if (!run.tokenize()) return 0;
  // Needs nothing but the tokens, so these matches are there even when no lattice can be built.
  run.add_word_matches();
  if (!run.build_lattice() || !run.index_tokens()) return 0;
  // Has to come before the grammar levels, which match on the arcs added here.
  run.add_classifier_arcs();
  if (!run.add_grammar_spans() || !run.list_spans()) return 0;
  run.select_spans();
  run.add_span_matches();
  // The result is not used: the matches are already in the list, and a failure only leaves them
  // without analyses.
  run.add_analyses();
  return 0;
}
