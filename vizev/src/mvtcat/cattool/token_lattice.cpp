/*
 * Finds where a pattern network matches in a text and reports each match as a byte span, with a
 * phrase on request. The dictionary and tagger finders tokenize the text, look the words up in a
 * lattice, optionally tag it, then share one path: order the states by word, add feature arcs,
 * match, and map state pairs back to bytes. The token finder skips ordering and feature arcs,
 * because its state numbers already are token positions. The levels array links these steps:
 * ordering fills it, the feature step extends it to the states it adds, and the span step reads
 * it. Ordering must therefore come first and matching last. The print functions run one finder
 * over each line of a file.
 */
#include "mvtcat/cattool/token_lattice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvdt/int_stack.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/object_table.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Ends the order list. Readers compare entries with it before using them as state numbers, so a
// lattice must have fewer states than this.
constexpr int32_t kEnd = 100000000;

// An arc cursor and the kind functions that made it.
struct arc_cursor {
  // Kept so that a later lattice can be compared with the one that made the buffer; a buffer may
  // only walk lattices with the same pair of functions.
  fso_slot::getTransX make;
  fso_slot::freeTransX release;
  fso_trans_buf* buffer;
};

// Frees the sentence on every return path, with the tokenizer that filled it.
struct sentence_guard {
  sentence* s;
  tokenizer_o* tokenizer;
  ~sentence_guard() { free_sentence(s, tokenizer, 0); }
};

// Returns a lattice to the lookup context it was borrowed from. A failed borrow leaves fso null
// and nothing is returned.
struct borrowed {
  mdic_context* context;
  FSOBJECT* fso;
  ~borrowed() {
    if (fso != nullptr) put_fso_mdic_context(context, fso);
  }
};

// Topological walk from state 0 that also computes the longest path counted in boundary arcs.
// Example with B as boundary: arcs 0-B-1, 1-the-2, 2-B-3, 3-cat-4, state 4 final. The levels
// become 0, 1, 1, 2, 2 and the order list 0, 2, 4, end mark: states 0 and 2 start tokens 0 and 1,
// and the final state's level equals the token count.
void order_states(d_int* levels, d_int* order, FSOBJECT* lattice, uint32_t word_boundary,
                  d_int* in_degree, int_stack* stack, fso_trans_buf* buffer) {
  const uint32_t n = FSO_nb_states(lattice);
  ensure_d_int(levels, n + 1);
  ensure_d_int(in_degree, n + 1);
  for (uint32_t s = 0; s < n; s++) {
    set_d_int(levels, s, 0);
    set_d_int(in_degree, s, 0);
  }
  // FSO_labelsX writes one label per band, so the buffer must hold them all; up to 16 bands fit on
  // the stack and wider lattices use the vector.
  uint32_t labels[16] = {};
  const bool small = FSO_spaceDim(lattice) <= 16;
  std::vector<uint32_t> wide(small ? 0 : FSO_spaceDim(lattice));
  uint32_t* l = small ? labels : wide.data();
  // Counts arcs, not distinct predecessors: two parallel arcs to a state add 2 here and are taken
  // off one by one in the walk below.
  for (uint32_t s = 0; s < n; s++)
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, s); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g < n) add_to_d_int(in_degree, g, 1);
    }
  uint32_t count = 0;
  clear_int_stack(stack);
  // State 0 is the only seed. A state is pushed once its last incoming arc has been walked, so
  // states on a cycle, or with an arc from a state the walk does not reach, stay out of the order
  // list.
  if (n > 0) push_int_stack(stack, 0);
  while (!empty_int_stack(stack)) {
    const uint32_t d = static_cast<uint32_t>(pop_int_stack(stack));
    // Final at this point: every arc into d was walked before d was pushed, so no later step can
    // raise its level.
    const int32_t e = get_d_int(levels, d);
    bool starts_word = false;
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n) continue;
      FSO_labelsX(lattice, l, x);
      int32_t* degree = add_to_d_int(in_degree, g, -1);
      if (degree != nullptr && *degree == 0) push_int_stack(stack, static_cast<int32_t>(g));
      // Only band 0 is tested for the boundary. The larger value wins when paths of different
      // length meet: levels 1 and 2 arriving at g leave 2.
      const int32_t reached = l[0] == word_boundary ? e + 1 : e;
      if (l[0] == word_boundary) starts_word = true;
      if (get_d_int(levels, g) < reached) set_d_int(levels, g, reached);
    }
    // States inside a word are left out, because the feature step needs only places where a word
    // can begin or the text can end.
    if (starts_word || FSO_stateType(lattice, d) != 0)
      set_d_int(order, count++, static_cast<int32_t>(d));
  }
  set_d_int(order, count, kEnd);
}

// Whether the token's text is made only of ASCII letters and "/" to "9".
bool alpha_text(const char* t) {
  // Without this test an empty text would pass the loop and count as alpha.
  if (*t == 0) return false;
  for (; *t != 0; t++) {
    const char c = *t;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '/' && c <= '9'))) return false;
  }
  return true;
}

const token* token_at(const sentence* s, uint32_t i) {
  return static_cast<const token*>(get_d_ptr(s->tokens, i));
}

// The spans of the matches (pairs of lattice states) through the levels;
// matches that cover no token are dropped. Returns their number.
uint32_t spans_of_matches(d_int* spans, const d_int* matches, uint32_t count, const d_int* levels,
                          const sentence* s, std::vector<uint32_t>* kept_matches = nullptr) {
  const uint32_t tokens = token_count_sentence(s);
  uint32_t kept = 0;
  for (uint32_t m = 0; m < count; m++) {
    // Matches are stored flat: entry 2m is the start state and entry 2m + 1 the end state of match
    // m.
    const int32_t a = get_d_int(levels, static_cast<uint32_t>(get_d_int(matches, 2 * m)));
    const int32_t b = get_d_int(levels, static_cast<uint32_t>(get_d_int(matches, 2 * m + 1)));
    // An end level equal to the token count is valid, since it lies just after the last token; a
    // greater one would make b - 1 index past the sentence.
    if (b <= a || a < 0 || static_cast<uint32_t>(b) > tokens) continue;
    set_d_int(spans, 2 * kept, static_cast<int32_t>(token_char_start_sentence(s, a)));
    // The end level names the token after the match, hence b - 1; the tokenizer's end is the last
    // byte itself, hence + 1.
    set_d_int(spans, 2 * kept + 1,
              static_cast<int32_t>(token_char_end_sentence(s, static_cast<uint32_t>(b - 1)) + 1));
    // Dropped matches shift the numbering, so the source match of each span is recorded for
    // callers that need its states again.
    if (kept_matches != nullptr) kept_matches->push_back(m);
    kept++;
  }
  return kept;
}

// Orders the lattice, adds the feature arcs and matches the network; with
// a phrase grammar, the phrase of every span kept.
uint32_t match_word_lattice(d_int* spans, FSOBJECT* lattice, FSOBJECT* network,
                            uint32_t word_boundary, const sentence* s, const char* text,
                            rtn* grammar = nullptr, std::string* phrases = nullptr) {
  d_int_own levels(new_d_int(64));
  d_int_own order(new_d_int(64));
  d_int_own matches(new_d_int(64));
  if (!levels || !order || !matches) return 0;
  // The feature step reads both lists and adds states and arcs; the matcher has to run after it to
  // see labels such as "#w".
  order_token_states(levels.get(), order.get(), lattice, word_boundary);
  add_feature_arcs(lattice, order.get(), levels.get(), s);
  const uint32_t n = find_matches_fso(matches.get(), lattice, network);
  std::vector<uint32_t> kept;
  const uint32_t count = spans_of_matches(spans, matches.get(), n, levels.get(), s, &kept);
  if (phrases == nullptr) return count;
  phrases->clear();
  std::unique_ptr<AT_L44, void (*)(AT_L44*)> sub(new_at_l44(64),
                                                 [](AT_L44* a) { free_at_l44(a, 0); });
  std::string phrase;
  for (uint32_t k = 0; k < count; k++) {
    // Span k need not be match k: if match 1 of 0, 1, 2 was dropped, kept holds 0, 2 and span 1
    // takes its states from match 2.
    const uint32_t m = kept[k];
    phrase.clear();
    // Without a grammar the phrase stays empty, but its NUL is still appended below, so the number
    // of phrases equals the number of spans.
    if (sub && grammar != nullptr) {
      extract_span_lattice(sub.get(), lattice,
                           static_cast<uint32_t>(get_d_int(matches.get(), 2 * m)),
                           static_cast<uint32_t>(get_d_int(matches.get(), 2 * m + 1)), nullptr);
      // The grammar sees just the states between the two ends of the match, so words outside the
      // span cannot take part in the parse.
      AT_L44* parse = parse_fso_rtn(sub.get(), grammar, nullptr);
      if (parse != nullptr && parse->nb_states > 0)
        format_parse_phrase(&phrase, parse, FSO_getAlph(lattice, 0));
      else
        phrase.clear();
      const bool parsed = parse != nullptr && parse->nb_states > 0;
      if (parse != nullptr) free_at_l44(parse, 0);
      // A parse that succeeds but formats to nothing keeps its empty phrase; the text is used only
      // when there is no parse or it has no states.
      if (!parsed) {
        // No parse: the span's own text stands for the match.
        const int32_t from = get_d_int(spans, 2 * k);
        const int32_t to = get_d_int(spans, 2 * k + 1);
        phrase.assign(text + from, static_cast<size_t>(to - from));
      }
    }
    phrases->append(phrase);
    // The NUL is the only separator: a reader steps through the phrases in span order by their
    // string ends.
    phrases->push_back('\0');
  }
  return count;
}

bool bracket_label(const std::string& l) {
  return !l.empty() && (l.front() == '(' || l.back() == ')');
}

}  // namespace

void free_cached_arc_cursor(void* cursor) {
  auto* c = static_cast<arc_cursor*>(cursor);
  if (c == nullptr) return;
  // The buffer can outlive the lattice that made it, so no lattice is passed. This works because
  // only buffers released by fso_free_trans_x enter the cache.
  c->release(nullptr, c->buffer);
  mem_free(c);
}

// Makes its own work arrays and cursor for one call; the cached variant below is for callers that
// order many lattices.
void order_token_states(d_int* levels, d_int* order, FSOBJECT* lattice, uint32_t word_boundary) {
  d_int_own in_degree(new_d_int(64));
  std::unique_ptr<int_stack, void (*)(int_stack*)> stack(new_int_stack(64), free_int_stack);
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (in_degree && stack && buffer != nullptr)
    order_states(levels, order, lattice, word_boundary, in_degree.get(), stack.get(), buffer);
  if (buffer != nullptr) FSO_freeTransX(lattice, buffer);
}

// Tries the cached cursor first and falls back to one made for this call, so a missing cache, a
// failed allocation or another kind of lattice costs time but does not change the result.
void order_token_states_cached(d_int* levels, d_int* order, FSOBJECT* lattice,
                               uint32_t word_boundary, d_int* in_degree, int_stack* stack,
                               object_table* cache) {
  arc_cursor* cursor = nullptr;
  if (cache != nullptr) {
    cursor = static_cast<arc_cursor*>(get_object_table(cache, TOKEN_LATTICE_CURSOR_INDEX));
    // Only buffers that the heap release frees are kept across lattices.
    if (cursor == nullptr && lattice->freeTransX == fso_free_trans_x) {
      cursor = static_cast<arc_cursor*>(mem_calloc(sizeof(arc_cursor)));
      if (cursor != nullptr) {
        *cursor = {lattice->getTransX, lattice->freeTransX, FSO_getTransX(lattice)};
        // The table takes over the cursor only when the add succeeds. Otherwise the buffer and the
        // record are released here, and cursor is reset so that the code below does not use it.
        if (cursor->buffer == nullptr ||
            !add_object_table(cache, TOKEN_LATTICE_CURSOR_INDEX, cursor, free_cached_arc_cursor)) {
          if (cursor->buffer != nullptr) FSO_freeTransX(lattice, cursor->buffer);
          mem_free(cursor);
          cursor = nullptr;
        }
      }
    }
  }
  // The cached cursor may come from an earlier lattice, so both functions are compared; on a
  // mismatch it stays in the table for lattices of its own kind.
  if (cursor != nullptr && cursor->make == lattice->getTransX &&
      cursor->release == lattice->freeTransX) {
    order_states(levels, order, lattice, word_boundary, in_degree, stack, cursor->buffer);
    return;
  }
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (buffer == nullptr) return;
  order_states(levels, order, lattice, word_boundary, in_degree, stack, buffer);
  FSO_freeTransX(lattice, buffer);
}

// Builds a second route beside each word: from d a feature arc to the new state f, then the word's
// text to each next word start. With word starts 0 and 2 and final state 4 for "the cat", state 0
// gets "#w" to f and f gets "the" to 2. A pattern can thus ask for a feature and then for a given
// word.
void add_feature_arcs(FSOBJECT* lattice, const d_int* order, d_int* levels, const sentence* s) {
  alph_o* alphabet = FSO_getAlph(lattice, 0);
  if (alphabet == nullptr) return;
  // A label missing from the alphabet gives MV_NONE and its arcs are skipped.
  const uint32_t word = find_alph_o(alphabet, "#w");
  const uint32_t cap = find_alph_o(alphabet, "#cap");
  const uint32_t alpha = find_alph_o(alphabet, "#alpha");
  const uint32_t bands = FSO_spaceDim(lattice);
  uint32_t stack_labels[10] = {};
  std::vector<uint32_t> heap_labels(bands > 10 ? bands : 0);
  uint32_t* labels = bands > 10 ? heap_labels.data() : stack_labels;
  const uint32_t tokens = token_count_sentence(s);
  auto add_arc = [&](uint32_t from, uint32_t label, uint32_t to) {
    // The buffer is shared by all arcs, so every band is reset before band 0 is set; the other
    // bands of a feature arc are 0.
    std::fill(labels, labels + std::max(bands, 1u), 0u);
    labels[0] = label;
    FSO_addTrans(lattice, from, labels, to);
  };
  // The last entry gets no state of its own, since there is no following entry for its text arc to
  // reach.
  for (uint32_t i = 0; get_d_int(order, i) != kEnd && get_d_int(order, i + 1) != kEnd; i++) {
    const uint32_t d = static_cast<uint32_t>(get_d_int(order, i));
    const int32_t t = get_d_int(levels, d);
    // A final state has the token count as its level and so has no token to describe.
    if (t < 0 || static_cast<uint32_t>(t) >= tokens) continue;
    const token* k = token_at(s, static_cast<uint32_t>(t));
    const uint32_t f = FSO_addState(lattice) - 1;  // the count of states is returned
    // Gives f the level of the word it stands for, so that a match which begins or ends at f can
    // still be mapped to tokens.
    set_d_int(levels, f, t);
    if (word != MV_NONE) add_arc(d, word, f);
    if (cap != MV_NONE &&
        (k->case_class == CASE_STR_UPPER || k->case_class == CASE_STR_FIRST_UPPER))
      add_arc(d, cap, f);
    const char* text = token_text_sentence(s, static_cast<uint32_t>(t));
    if (alpha != MV_NONE && alpha_text(text)) add_arc(d, alpha, f);
    const uint32_t label = find_or_add_alph_o(alphabet, text);
    for (uint32_t j = i + 1; get_d_int(order, j) != kEnd; j++) {
      const uint32_t e = static_cast<uint32_t>(get_d_int(order, j));
      const int32_t level = get_d_int(levels, e);
      // Relies on the entries of level t + 1 forming one run after those of level t. Entries of
      // level t are other analyses starting at the same word and are passed over; the first entry
      // of any further level ends the scan.
      if (level == t) continue;
      if (level != t + 1) break;
      add_arc(f, label, e);
    }
  }
}

// Here each token is one arc and there are no boundary arcs or feature labels, so patterns for
// this finder are written over token texts alone.
uint32_t find_token_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                  tokenizer_o* tokenizer, wtagger_context* /*work*/) {
  sentence_guard s{new_sentence(), tokenizer};
  if (s.s == nullptr || tokenize_sentence(s.s, text, tokenizer) == 0) return 0;
  alph_o* alphabet = FSO_getAlph(network, 0);
  // The lattice shares the network's own alphabet, so equal texts have equal label numbers and the
  // two can be matched directly.
  std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)> lattice(new_fso_of_alphabets(1, &alphabet, 1),
                                                         free_fso);
  d_int_own levels(new_d_int(64));
  d_int_own matches(new_d_int(64));
  if (!lattice || !levels || !matches) return 0;
  sentence_to_fso(lattice.get(), s.s);
  // State i of the token path starts token i.
  for (uint32_t i = 0; i < FSO_nb_states(lattice.get()); i++)
    set_d_int(levels.get(), i, static_cast<int32_t>(i));
  const uint32_t n = find_matches_fso(matches.get(), lattice.get(), network);
  // The state after the last token has the token count as its number, which is the highest end
  // level the span step accepts.
  return spans_of_matches(spans, matches.get(), n, levels.get(), s.s);
}

uint32_t find_lexicon_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                    wdic* dictionary, wtagger_context* work) {
  // A null phrases pointer makes the shared path stop after the spans, so no grammar is needed.
  return find_lexicon_pattern_phrases(spans, nullptr, text, network, nullptr, dictionary, work);
}

uint32_t find_lexicon_pattern_phrases(d_int* spans, std::string* phrases, const char* text,
                                      FSOBJECT* network, rtn* grammar, wdic* dictionary,
                                      wtagger_context* work) {
  // Cleared before the early returns, so a text without tokens does not leave the phrases of an
  // earlier call behind.
  if (phrases != nullptr) phrases->clear();
  if (dictionary->tokenizer == nullptr) return 0;
  sentence_guard s{new_sentence(), dictionary->tokenizer};
  if (s.s == nullptr || tokenize_sentence(s.s, text, dictionary->tokenizer) == 0) return 0;
  // Declared after the sentence, so on return the lattice goes back to the context before the
  // sentence is freed.
  borrowed lattice{work->lookup, new_fso_wdic(dictionary, work->lookup, nullptr)};
  if (lattice.fso == nullptr) return 0;
  lookup_fso_wdic(lattice.fso, s.s, dictionary, work->lookup);
  // The separator label of the dictionary is the boundary that levels count; one from another
  // alphabet would leave the word positions wrong.
  return match_word_lattice(spans, lattice.fso, network, dictionary->mrph_dic->word_separator, s.s,
                            text, grammar, phrases);
}

uint32_t find_lexicon_pattern_spans_once(d_int* spans, const char* text, FSOBJECT* network,
                                         wdic* dictionary) {
  // Building a context for each call suits single texts; loops should keep one and call
  // find_lexicon_pattern_spans.
  wtagger_context* work = new_wtagger_context();
  if (work == nullptr) return 0;
  const uint32_t n = find_lexicon_pattern_spans(spans, text, network, dictionary, work);
  free_wtagger_context(work, 0);
  return n;
}

uint32_t find_pattern_spans(d_int* spans, const char* text, FSOBJECT* network, wtagger* tagger,
                            wtagger_context* work) {
  return find_pattern_phrases(spans, nullptr, text, network, nullptr, tagger, work);
}

// Works on the tagger's output lattice, so a pattern sees the analyses the tagger left rather than
// all those of the dictionary.
uint32_t find_pattern_phrases(d_int* spans, std::string* phrases, const char* text,
                              FSOBJECT* network, rtn* grammar, wtagger* tagger,
                              wtagger_context* work) {
  if (phrases != nullptr) phrases->clear();
  wdic* d = tagger->wdic;
  tokenizer_o* tokenizer = tokenizer_wtagger(tagger);
  if (tokenizer == nullptr) return 0;
  sentence_guard s{new_sentence(), tokenizer};
  if (s.s == nullptr || tokenize_sentence(s.s, text, tokenizer) == 0) return 0;
  alph_o* bands[2] = {d->mrph_dic->alphabet, d->mrph_dic->int_alphabet};
  // A dictionary without an integer alphabet takes the second band's alphabet from the tagger's
  // transducer.
  if (bands[1] == nullptr) bands[1] = FSO_getAlph(tagger->transducer, 1);
  // The lookup result needs its second band only when the dictionary has weights; the tagged
  // lattice has two bands in either case.
  const uint32_t analysis_bands = d->mrph_dic->has_weights ? 2 : 1;
  // Both lattices come from the same lookup context and are held together, since tagging reads one
  // while it writes the other.
  borrowed analysis{work->lookup, get_fso_mdic_context(work->lookup, analysis_bands, bands)};
  borrowed tagged{work->lookup, get_fso_mdic_context(work->lookup, 2, bands)};
  if (analysis.fso == nullptr || tagged.fso == nullptr) return 0;
  lookup_fso_wdic(analysis.fso, s.s, d, work->lookup);
  if (tag_fso_wtagger(tagged.fso, analysis.fso, tagger, work) == MV_NONE) return 0;
  return match_word_lattice(spans, tagged.fso, network, d->mrph_dic->word_separator, s.s, text,
                            grammar, phrases);
}

// Works in two passes, numbering the reachable states and then copying arcs, because an arc may
// lead to a state with a higher number that must already exist in out. If end is not reached, out
// has no final state; if start equals end, it is a single final state without arcs.
void extract_span_lattice(AT_L44* out, FSOBJECT* lattice, uint32_t start, uint32_t end,
                          d_int* map) {
  clear_at_l44(out);
  set_alph_at_l44(out, FSO_getAlph(lattice, 0));
  const uint32_t n = FSO_nb_states(lattice);
  if (start >= n) return;
  // Number the states reached from start (the end state's arcs are not
  // followed).
  std::vector<uint32_t> number(n, MV_NONE);
  std::vector<uint32_t> reached;
  std::vector<uint32_t> stack = {start};
  // The start state takes number 0, so the copy begins at state 0 whatever its number was in the
  // lattice.
  number[start] = 0;
  reached.push_back(start);
  fso_trans_buf* buffer = FSO_getTransX(lattice);
  if (buffer == nullptr) return;
  const uint32_t bands = FSO_spaceDim(lattice);
  std::vector<uint32_t> labels(std::max(bands, 1u));
  while (!stack.empty()) {
    const uint32_t d = stack.back();
    stack.pop_back();
    // Stopping here keeps the words after the match out of the copy.
    if (d == end) continue;
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n || number[g] != MV_NONE) continue;
      number[g] = static_cast<uint32_t>(reached.size());
      reached.push_back(g);
      stack.push_back(g);
    }
  }
  for (size_t i = 0; i < reached.size(); i++) {
    add_state_at_l44(out);
    if (map != nullptr) set_d_int(map, static_cast<uint32_t>(i), static_cast<int32_t>(reached[i]));
  }
  for (size_t i = 0; i < reached.size(); i++) {
    const uint32_t d = reached[i];
    if (d == end) {
      // Only the end state gets a final type here; a final state of the lattice inside the span is
      // copied as an ordinary one.
      out->state[i]->type = 5;
      continue;
    }
    for (fso_trans_buf* x = FSO_firstTransX(lattice, buffer, d); x != nullptr;
         x = FSO_nextTransX(lattice, x)) {
      const uint32_t g = FSO_arrStateX(lattice, x);
      if (g >= n || number[g] == MV_NONE) continue;
      FSO_labelsX(lattice, labels.data(), x);
      add_trans_at_l44(out, static_cast<uint32_t>(i), labels[0], number[g]);
    }
  }
  FSO_freeTransX(lattice, buffer);
}

// Example: labels "(S", "(NP", "the", "##", "cat", "NP)", "S)". The marker selects "the", the last
// pass selects "cat", and the outermost pair is dropped, which gives "(NP the cat NP) " with its
// trailing blank. Where several labels precede a marker, as in "run", "+V", "##", only the closest
// one, "+V", is shown.
void format_parse_phrase(std::string* out, AT_L44* parse, alph_o* alphabet) {
  out->clear();
  std::vector<std::string> labels;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (!name || parse->nb_states == 0) return;
  uint32_t state = 0;
  // The step limit ends the walk when the first arcs form a cycle.
  for (uint32_t steps = 0; steps < parse->nb_states; steps++) {
    const at_l44_trans* t = parse->state[state]->first;
    if (t == nullptr) break;
    string_of_id_alph_o(alphabet, name.get(), t->label);
    labels.emplace_back(get_d_string(name.get()));
    state = t->arrival;
    // The label leading into the final state has been stored already, so it takes part in the
    // selection below.
    if (state >= parse->nb_states || parse->state[state]->type != 0) break;
  }
  std::vector<bool> shown(labels.size(), false);
  auto marker = [](const std::string& l) { return l == "##" || l == "#w"; };
  for (size_t i = 0; i < labels.size(); i++) {
    if (!marker(labels[i])) continue;
    // Bracket labels are stepped over, but another marker ends the search, so two markers in a row
    // select one label and not two.
    for (size_t j = i; j-- > 0;) {
      if (bracket_label(labels[j])) continue;
      if (!marker(labels[j])) shown[j] = true;
      break;
    }
  }
  // The last word may have no marker after it; this pass selects its label as the others were.
  for (size_t j = labels.size(); j-- > 0;) {
    if (bracket_label(labels[j])) continue;
    if (!marker(labels[j])) shown[j] = true;
    break;
  }
  // Written as i + 1 < size because size - 1 would wrap around for an empty list. Fewer than three
  // labels give an empty phrase.
  for (size_t i = 1; i + 1 < labels.size(); i++)
    if (shown[i] || bracket_label(labels[i])) *out += labels[i] + " ";
}

namespace {

// Runs find on every line of the file and prints it: the marked line for
// span finders, one concordance line per match with its phrase for phrase
// finders.
template <class Find>
uint32_t print_file(FILE* out, const char* path, bool with_phrases, Find find) {
  file_own in(std::fopen(path, "rb"));
  if (in == nullptr) return 0;
  wtagger_context* work = new_wtagger_context();
  d_int_own spans(new_d_int(32));
  // The flag also picks the print function below, so it must agree with the finder: phrase
  // printing reads phrases, which span finders leave empty.
  match_print_options* options =
      new_match_print_options(with_phrases ? 1 : 2, 100000000, 100000000, nullptr, nullptr);
  uint32_t total = 0;
  // If one of the three could not be made, no line is read and the total stays 0, while the
  // clean-up below still runs.
  if (work != nullptr && spans && options != nullptr) {
    std::string line;
    std::string phrases;
    while (read_text_line(in.get(), &line, true)) {
      // The arrays are reused from line to line, so only the first 2n entries of spans belong to
      // this line.
      const uint32_t n = find(spans.get(), &phrases, line.c_str(), work);
      if (with_phrases)
        print_matches_with_texts(out, line.c_str(), n, spans.get(), phrases.c_str(), options,
                                 nullptr);
      else
        print_matches(out, line.c_str(), n, spans.get(), options, nullptr);
      total += n;
    }
  }
  free_match_print_options(options);
  free_wtagger_context(work, 0);
  return total;
}

}  // namespace

uint32_t print_token_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network,
                                        tokenizer_o* tokenizer) {
  // The adapter drops the phrases argument, which print_file passes to each finder so that both
  // kinds fit one loop.
  return print_file(out, path, false,
                    [&](d_int* spans, std::string*, const char* line, wtagger_context* work) {
                      return find_token_pattern_spans(spans, line, network, tokenizer, work);
                    });
}

uint32_t print_lexicon_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network,
                                          wdic* dictionary) {
  return print_file(out, path, false,
                    [&](d_int* spans, std::string*, const char* line, wtagger_context* work) {
                      return find_lexicon_pattern_spans(spans, line, network, dictionary, work);
                    });
}

uint32_t print_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network, wtagger* tagger) {
  return print_file(out, path, false,
                    [&](d_int* spans, std::string*, const char* line, wtagger_context* work) {
                      return find_pattern_spans(spans, line, network, tagger, work);
                    });
}

uint32_t print_lexicon_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network,
                                            rtn* grammar, wdic* dictionary) {
  // With true, each match is printed with its own phrase, so the finder must give one phrase per
  // span even when the grammar has no parse.
  return print_file(
      out, path, true,
      [&](d_int* spans, std::string* phrases, const char* line, wtagger_context* work) {
        return find_lexicon_pattern_phrases(spans, phrases, line, network, grammar, dictionary,
                                            work);
      });
}

uint32_t print_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network, rtn* grammar,
                                    wtagger* tagger) {
  return print_file(
      out, path, true,
      [&](d_int* spans, std::string* phrases, const char* line, wtagger_context* work) {
        return find_pattern_phrases(spans, phrases, line, network, grammar, tagger, work);
      });
}
