// The pattern-span and phrase finders over word lattices and their file
// drivers.
#include "mvtcat/cattool/pattern_spans.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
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
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Frees the sentence on every return path, with the tokenizer that filled it; the tokenizer itself
// is not owned. A copy of the guard would free the sentence twice.
struct sentence_guard {
  sentence* s;
  tokenizer_o* tokenizer;
  ~sentence_guard() { free_sentence(s, tokenizer, 0); }
};

// Hands a lattice back to the lookup context it came from instead of freeing it, so the context
// must outlive this guard. Being declared after the sentence guard, it is destroyed before the
// sentence is.
struct borrowed {
  mdic_context* context;
  FSOBJECT* fso;
  ~borrowed() {
    if (fso != nullptr) put_fso_mdic_context(context, fso);
  }
};

// The spans of the matches (pairs of lattice states) through the levels;
// matches that cover no token are dropped. Returns their number.
uint32_t spans_of_matches(d_int* spans, const d_int* matches, uint32_t count, const d_int* levels,
                          const sentence* s, std::vector<uint32_t>* kept_matches = nullptr) {
  // A match names two lattice states, and levels turns each into a token position: positions a and
  // b cover tokens a to b - 1.
  const uint32_t tokens = token_count_sentence(s);
  uint32_t kept = 0;
  for (uint32_t m = 0; m < count; m++) {
    const int32_t a = get_d_int(levels, static_cast<uint32_t>(get_d_int(matches, 2 * m)));
    const int32_t b = get_d_int(levels, static_cast<uint32_t>(get_d_int(matches, 2 * m + 1)));
    // Since b is greater than a and a is not negative once the first two tests pass, the cast of b
    // to unsigned cannot turn a negative value into a large one.
    if (b <= a || a < 0 || static_cast<uint32_t>(b) > tokens) continue;
    set_d_int(spans, 2 * kept, static_cast<int32_t>(token_char_start_sentence(s, a)));
    // The stored end is exclusive, hence the + 1 on the last character of token b - 1. In "Hello
    // world", positions 1 and 2 give the pair 6, 11.
    set_d_int(spans, 2 * kept + 1,
              static_cast<int32_t>(token_char_end_sentence(s, static_cast<uint32_t>(b - 1)) + 1));
    // Dropped matches make span numbers and match numbers drift apart, so the match index behind
    // each span is recorded for callers that need its states again.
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
  // Has to come first: the feature arcs need both the order and the levels, and the levels later
  // translate matched states into tokens. The feature arcs in turn must be in the lattice before
  // the network is matched against it.
  order_token_states(levels.get(), order.get(), lattice, word_boundary);
  add_feature_arcs(lattice, order.get(), levels.get(), s);
  const uint32_t n = find_matches_fso(matches.get(), lattice, network);
  std::vector<uint32_t> kept;
  const uint32_t count = spans_of_matches(spans, matches.get(), n, levels.get(), s, &kept);
  // Callers that want only spans pass no phrase string and skip the parsing below.
  if (phrases == nullptr) return count;
  phrases->clear();
  // One automaton is refilled for each match instead of being allocated anew, and is freed on
  // return.
  std::unique_ptr<AT_L44, void (*)(AT_L44*)> sub(new_at_l44(64),
                                                 [](AT_L44* a) { free_at_l44(a, 0); });
  std::string phrase;
  for (uint32_t k = 0; k < count; k++) {
    // The k-th span came from match kept[k], not from match k, when an earlier match was dropped.
    const uint32_t m = kept[k];
    phrase.clear();
    if (sub && grammar != nullptr) {
      // Cuts out the part of the lattice between the two matched states, so the grammar parses
      // just the readings of this match.
      extract_span_lattice(sub.get(), lattice,
                           static_cast<uint32_t>(get_d_int(matches.get(), 2 * m)),
                           static_cast<uint32_t>(get_d_int(matches.get(), 2 * m + 1)), nullptr);
      AT_L44* parse = parse_fso_rtn(sub.get(), grammar, nullptr);
      if (parse != nullptr && parse->nb_states > 0)
        format_parse_phrase(&phrase, parse, FSO_getAlph(lattice, 0));
      else
        phrase.clear();
      // The result is noted before parse is freed, because the fallback below still depends on it.
      const bool parsed = parse != nullptr && parse->nb_states > 0;
      if (parse != nullptr) free_at_l44(parse, 0);
      if (!parsed) {
        // No parse: the span's own text stands for the match.
        const int32_t from = get_d_int(spans, 2 * k);
        const int32_t to = get_d_int(spans, 2 * k + 1);
        // The end is exclusive, so the length is a plain difference: the pair 6, 11 copies the 5
        // bytes of "world".
        phrase.assign(text + from, static_cast<size_t>(to - from));
      }
    }
    // A string is appended for every span, even an empty one when there is no grammar or no work
    // automaton. Readers walk the NUL-ended strings in step with the spans, so leaving one out
    // would shift all that follow.
    phrases->append(phrase);
    phrases->push_back('\0');
  }
  return count;
}

}  // namespace

// Matches the bare token sequence, with no dictionary or tagger involved; the work context is
// accepted but not used. Returns 0 for a text without tokens.
uint32_t find_token_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                  tokenizer_o* tokenizer, wtagger_context* /*work*/) {
  sentence_guard s{new_sentence(), tokenizer};
  if (s.s == nullptr || tokenize_sentence(s.s, text, tokenizer) == 0) return 0;
  // The lattice is built over the network's own band 0 alphabet, so that a symbol has the same
  // number on both sides of the match.
  alph_o* alphabet = FSO_getAlph(network, 0);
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
  return spans_of_matches(spans, matches.get(), n, levels.get(), s.s);
}

// The null phrase string and grammar make the shared routine stop once the spans are known.
uint32_t find_lexicon_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                    wdic* dictionary, wtagger_context* work) {
  return find_lexicon_pattern_phrases(spans, nullptr, text, network, nullptr, dictionary, work);
}

uint32_t find_lexicon_pattern_phrases(d_int* spans, std::string* phrases, const char* text,
                                      FSOBJECT* network, rtn* grammar, wdic* dictionary,
                                      wtagger_context* work) {
  // Cleared before any early return, so a result of 0 never leaves the phrases of a previous text
  // behind.
  if (phrases != nullptr) phrases->clear();
  if (dictionary->tokenizer == nullptr) return 0;
  sentence_guard s{new_sentence(), dictionary->tokenizer};
  if (s.s == nullptr || tokenize_sentence(s.s, text, dictionary->tokenizer) == 0) return 0;
  // The lattice is drawn from the caller's lookup context, which is why one work context can serve
  // many texts in turn but not two calls at once.
  borrowed lattice{work->lookup, new_fso_wdic(dictionary, work->lookup, nullptr)};
  if (lattice.fso == nullptr) return 0;
  lookup_fso_wdic(lattice.fso, s.s, dictionary, work->lookup);
  // Here the network sees every reading the dictionary gives a word, since no tagger has chosen
  // among them.
  return match_word_lattice(spans, lattice.fso, network, dictionary->mrph_dic->word_separator, s.s,
                            text, grammar, phrases);
}

// Makes and frees a work context for a single text. For many texts, keep one context and call
// find_lexicon_pattern_spans, as print_file does.
uint32_t find_lexicon_pattern_spans_once(d_int* spans, const char* text, FSOBJECT* network,
                                         wdic* dictionary) {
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

// Looks the words up in the tagger's dictionary, lets the tagger reduce that lattice to a tagged
// one and matches the network against the latter. Each stage that yields nothing ends the call
// with 0.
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
  // A dictionary without an integer alphabet takes the one of the transducer's band 1, since the
  // tagged lattice needs a second band in any case.
  if (bands[1] == nullptr) bands[1] = FSO_getAlph(tagger->transducer, 1);
  // The analysis lattice has the second band only when the dictionary carries weights; the tagged
  // lattice always has two.
  const uint32_t analysis_bands = d->mrph_dic->has_weights ? 2 : 1;
  borrowed analysis{work->lookup, get_fso_mdic_context(work->lookup, analysis_bands, bands)};
  borrowed tagged{work->lookup, get_fso_mdic_context(work->lookup, 2, bands)};
  // Tested only after both guards exist, so if one lattice could not be had, the other still goes
  // back to the context.
  if (analysis.fso == nullptr || tagged.fso == nullptr) return 0;
  lookup_fso_wdic(analysis.fso, s.s, d, work->lookup);
  if (tag_fso_wtagger(tagged.fso, analysis.fso, tagger, work) == MV_NONE) return 0;
  return match_word_lattice(spans, tagged.fso, network, d->mrph_dic->word_separator, s.s, text,
                            grammar, phrases);
}

namespace {

// Runs find on every line of the file and prints it: the marked line for
// span finders, one concordance line per match with its phrase for phrase
// finders.
template <class Find>
uint32_t print_file(FILE* out, const char* path, bool with_phrases, Find find) {
  // A file that cannot be opened gives 0, the same result as a file without matches.
  file_own in(std::fopen(path, "rb"));
  if (in == nullptr) return 0;
  // The work context, span array and both strings are shared by all lines, so their storage is
  // reused from line to line.
  wtagger_context* work = new_wtagger_context();
  d_int_own spans(new_d_int(32));
  match_print_options* options =
      new_match_print_options(with_phrases ? 1 : 2, 100000000, 100000000, nullptr, nullptr);
  uint32_t total = 0;
  // If one of these could not be made, no line is read, but control still reaches the frees below
  // and the total stays 0.
  if (work != nullptr && spans && options != nullptr) {
    std::string line;
    std::string phrases;
    while (read_text_line(in.get(), &line, true)) {
      // The finder writes its spans from index 0 each time, so only the first n pairs belong to
      // this line; older values may follow them.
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

// The finder is passed as a lambda that captures by reference; this holds because print_file calls
// it only before returning. The phrase string is ignored, as the false flag selects the printer
// that takes none.
uint32_t print_token_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network,
                                        tokenizer_o* tokenizer) {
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

// The true flag and a finder that fills the phrases go together: the printer reads one string per
// span from what this lambda writes.
uint32_t print_lexicon_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network,
                                            rtn* grammar, wdic* dictionary) {
  return print_file(
      out, path, true,
      [&](d_int* spans, std::string* phrases, const char* line, wtagger_context* work) {
        return find_lexicon_pattern_phrases(spans, phrases, line, network, grammar, dictionary,
                                            work);
      });
}

// Differs from the lexicon variant in matching the tagger's output, so the phrases are parsed from
// the tagged lattice.
uint32_t print_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network, rtn* grammar,
                                    wtagger* tagger) {
  return print_file(
      out, path, true,
      [&](d_int* spans, std::string* phrases, const char* line, wtagger_context* work) {
        return find_pattern_phrases(spans, phrases, line, network, grammar, tagger, work);
      });
}
