// Tagger concept matching: a failure-link walk of the rule matcher over the
// word, tag and unit symbols of a tagged sentence, a backward search with
// the reverse automaton where a rule ends, a second matcher over the joined
// words, and one kept span per starting word.
#include "mvtcat/cpset/tagger_concepts.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_lexical.h"

namespace {

// A symbol and the position it leads to.
struct step_symbol {
  // The position reached is a boundary, never above n when match_rules uses it, so it indexes its
  // active lists directly.
  uint32_t symbol, to;
};

// The forward and reverse transition tables hold byte labels only.
int64_t step_on(const fpat_table* table, uint32_t state, uint32_t symbol) {
  // A symbol above 255 has no column in the byte-labelled tables, so it yields -1 here. Callers
  // read a negative result as no transition and pass symbols on unchecked.
  if (table == nullptr || symbol > 255) return -1;
  return table->step(state, symbol);
}

struct sentence_view {
  const tagger_state* state;
  const tagging_chart* chart;
  uint32_t n;
  uint32_t word_symbol(uint32_t w) const {
    return w < chart->word_symbol.size() ? chart->word_symbol[w] : MV_NONE;
  }
  uint32_t tag_symbol(uint32_t w) const {
    return w < state->tag_ids.size() ? state->tag_ids[w] : MV_NONE;
  }
  // Null when the chart has no list for word w, which lets both directions of the search skip
  // units with one test.
  const std::vector<uint32_t>* units(const std::vector<std::vector<uint32_t>>& lists,
                                     uint32_t w) const {
    return w < lists.size() ? &lists[w] : nullptr;
  }
  // The symbols word p offers, in order.
  void symbols_from(std::vector<step_symbol>& out, uint32_t p) const {
    out.clear();
    out.push_back({word_symbol(p), p + 1});
    out.push_back({tag_symbol(p), p + 1});
    // A unit is offered only if its number is below concept_count and its last word lies inside
    // the n words in view. Without the second test its target position would fall outside the
    // lists in match_rules.
    if (const auto* list = units(chart->concepts_starting, p))
      for (uint32_t u : *list)
        if (u < chart->concept_count && chart->concept_last[u] < n)
          out.push_back({chart->concept_value[u], chart->concept_last[u] + 1});
  }
};

// The smallest first word of the rules that end with word `last`, or
// MV_NONE. A pair (w, h) stands for reverse state h with word w the next
// to read (MV_NONE before word 0).
uint32_t rule_start(const sentence_view& v, const fpat* rules, uint32_t last) {
  const fpat_table* reverse = rules->reverse_cache.get();
  if (reverse == nullptr) return MV_NONE;
  std::vector<std::pair<uint32_t, uint32_t>> work{{last, 0}};
  // Each pair enters the work list once, which ends the search even when several symbol paths meet
  // in the same word and state.
  std::set<std::pair<uint32_t, uint32_t>> seen{{last, 0}};
  uint32_t best = MV_NONE;
  auto add = [&](uint32_t w, uint32_t h) {
    if (seen.insert({w, h}).second) work.emplace_back(w, h);
  };
  for (size_t i = 0; i < work.size(); ++i) {
    // The pair is copied, not referenced, because add appends to work and may move its storage.
    const auto [w, h] = work[i];
    if (reverse->final_type(h) != 0) {
      if (w == MV_NONE) {
        best = 0;
        continue;
      }
      // Word w is still unread, so the rule begins at w + 1: with last = 4 and words 4 and 3 read,
      // w is 2 and the start is 3. The search goes on from this state, since a longer rule may
      // begin earlier.
      best = std::min(best, w + 1);
    } else if (w == MV_NONE) {
      continue;
    }
    const uint32_t before = w == 0 ? MV_NONE : w - 1;
    for (uint32_t symbol : {v.word_symbol(w), v.tag_symbol(w)}) {
      const int64_t t = step_on(reverse, h, symbol);
      if (t >= 0) add(before, static_cast<uint32_t>(t));
    }
    if (const auto* list = v.units(v.chart->concepts_ending, w))
      for (uint32_t u : *list) {
        if (u >= v.chart->concept_count) continue;
        const int64_t t = step_on(reverse, h, v.chart->concept_value[u]);
        // One unit symbol consumes all words of the unit at once: a unit over words 2 to 4, met at
        // w = 4, continues at word 1.
        const uint32_t first = v.chart->concept_first[u];
        if (t >= 0) add(first == 0 ? MV_NONE : first - 1, static_cast<uint32_t>(t));
      }
  }
  return best;
}

// The forward pass: every rule end found and its start added as a span.
void match_rules(tagger_state* state, const sentence_view& v, const fpat* rules) {
  const fpat_table* forward = rules->match_cache.get();
  if (forward == nullptr) return;
  // There is one list of forward states per boundary, n + 1 in all, because a rule that ends with
  // the last word is noticed at position n.
  std::vector<std::vector<uint32_t>> active(v.n + 1);
  active[0].push_back(0);
  std::vector<step_symbol> symbols;
  for (uint32_t j = 0; j <= v.n; ++j) {
    if (j < v.n) v.symbols_from(symbols, j);
    for (size_t k = 0; k < active[j].size(); ++k) {
      const uint32_t d = active[j][k];
      // Position 0 has no word before it, so j - 1 would wrap there.
      if (j > 0 && forward->final_type(d) != 0) {
        // Failure links forget where a match began, so the start is searched backward from the
        // last word. The result depends on that word alone: several final states at one position
        // lead to the same span.
        const uint32_t start = rule_start(v, rules, j - 1);
        if (start != MV_NONE) add_span_tagger_state(state, start, j - 1);
      }
      if (j == v.n) continue;
      for (const step_symbol& s : symbols) {
        uint32_t x = d, target = 0;
        // The state itself is tried first, then its chain of failure links. If nothing accepts the
        // symbol, target stays 0 and matching starts afresh at the position reached. The counter
        // bounds the chain even if the links form a loop.
        for (uint32_t guard = 0; guard <= rules->failure_count + 1; ++guard) {
          const int64_t t = step_on(forward, x, s.symbol);
          if (t >= 0) {
            target = static_cast<uint32_t>(t);
            break;
          }
          if (x == 0 || rules->failure == nullptr || x >= rules->failure_count) break;
          x = static_cast<uint32_t>(get_d_int(rules->failure, x));
        }
        std::vector<uint32_t>& at = active[s.to];
        // A state is kept once per position. The order of insertion matters, because it decides
        // the order in which spans are added and so which one keep_one_per_start prefers.
        if (std::find(at.begin(), at.end(), target) == at.end()) at.push_back(target);
      }
    }
  }
}

bool ensure_arrays(tagging_context* c) {
  // The arrays are created on first use and stay in the context for later sentences. If one
  // allocation fails, those already made remain there and the next call tries only the missing
  // ones.
  for (d_int** a : {&c->match_positions, &c->match_types, &c->match_words, &c->match_offsets,
                    &c->word_of_pos, &c->word_offsets})
    if (*a == nullptr && (*a = new_d_int(1000)) == nullptr) return false;
  return true;
}

// The second matcher over the joined words: its matches become spans in
// the order found.
void match_joined(tagger_state* state, const tagging_chart& chart, const fpat* second,
                  tagging_context* c, uint32_t n) {
  if (!ensure_arrays(c)) return;
  const int count =
      match_fpat(c->match_positions, nullptr, c->match_types, chart.framed.c_str(), second, 1);
  if (count <= 0) return;
  // The two word maps are copied only once a match is known, as collect_matches_fpat needs them to
  // turn text positions into word pairs.
  set_range_d_int(c->word_of_pos, 0, static_cast<uint32_t>(chart.word_of_pos.size()),
                  reinterpret_cast<const int32_t*>(chart.word_of_pos.data()));
  set_range_d_int(c->word_offsets, 0, static_cast<uint32_t>(chart.offsets.size()),
                  reinterpret_cast<const int32_t*>(chart.offsets.data()));
  collect_matches_fpat(c->match_words, c->match_offsets, count, chart.framed.c_str(), '/',
                       c->match_positions, c->word_of_pos, c->word_offsets);
  for (int j = 0; j < count; ++j) {
    const auto f = static_cast<uint32_t>(get_d_int(c->match_words, 2 * static_cast<uint32_t>(j)));
    const auto e =
        static_cast<uint32_t>(get_d_int(c->match_words, 2 * static_cast<uint32_t>(j) + 1));
    // Pairs that are reversed or reach past the n words in view are dropped; a negative word
    // number becomes a huge unsigned value and fails the same test.
    if (f <= e && e < n) add_span_tagger_state(state, f, e);
  }
}

// One span per starting word: the last added among those that start there;
// the walk goes on after the largest last word among them. The kept spans
// move to the front.
uint32_t keep_one_per_start(tagger_state* s, uint32_t n) {
  if (s->span_count == 0) return 0;
  std::fill(s->span_marks.begin(), s->span_marks.end(), '\0');
  for (uint32_t j = 0; j < n;) {
    if (j >= s->spans_of_token.size() || s->spans_of_token[j].empty()) {
      ++j;
      continue;
    }
    uint32_t last = j, chosen = 0;
    for (uint32_t span : s->spans_of_token[j]) {
      last = std::max(last, s->span_tokens[2 * span + 1]);
      chosen = std::max(chosen, span);
    }
    s->span_marks[chosen] = 1;
    j = last + 1;
  }
  uint32_t kept = 0;
  // Moving in place works because kept never exceeds span, so a pair is overwritten only after it
  // has been read. The lists in spans_of_token keep the numbers from before the move.
  for (uint32_t span = 0; span < s->span_count; ++span) {
    if (s->span_marks[span] == 0) continue;
    for (uint32_t k = 0; k < 2; ++k) {
      s->span_tokens[2 * kept + k] = s->span_tokens[2 * span + k];
      s->span_offsets[2 * kept + k] = s->span_offsets[2 * span + k];
    }
    ++kept;
  }
  s->span_count = kept;
  s->span_tokens.resize(2 * kept);
  s->span_offsets.resize(2 * kept);
  s->span_marks.assign(kept, '\0');
  return kept;
}

void reset_spans(tagger_state* s) {
  s->span_count = 0;
  s->span_tokens.clear();
  s->span_offsets.clear();
  s->span_marks.clear();
  // Only the inner lists are emptied; the outer vector keeps its length.
  for (auto& list : s->spans_of_token) list.clear();
}

}  // namespace

uint32_t match_concept_rules_htagger(tagger_state* state, tagging_chart* lattice,
                                     const hntagger* tagger, tagging_context* context) {
  if (tagger == nullptr || tagger->concepts == nullptr || tagger->concepts->main == nullptr)
    return 0;
  reset_spans(state);
  // The lattice and the state may differ in length, and the shorter one limits the words both
  // matchers can report.
  const uint32_t n = std::min(lattice->words, state->count);
  const sentence_view view{state, lattice, n};
  // The order of the two matchers counts: spans of the second are added later, so they win over
  // rule spans that start at the same word.
  match_rules(state, view, tagger->concepts->main);
  if (tagger->concepts->second != nullptr)
    match_joined(state, *lattice, tagger->concepts->second, context, n);
  return keep_one_per_start(state, n);
}

int clear_units_htagger(tagger_state*, tagging_chart* lattice, const hntagger*, tagging_context*) {
  // With the count at 0, unit numbers fail the bounds tests of the matcher, so the unit values
  // themselves can stay in place.
  lattice->concept_count = 0;
  for (auto& list : lattice->concepts_starting) list.clear();
  for (auto& list : lattice->concepts_ending) list.clear();
  return 0;
}

uint32_t tag_and_match_concepts_htagger(tagger_state* state, const char* text, hntagger* tagger,
                                        tagging_context* context, tokenizer_o* word_tokenizer,
                                        tokenizer* sentence_tokenizer) {
  // The tagger is handed a writable buffer, so it works on a copy and the caller's text is left
  // alone. A null text is treated as an empty one.
  std::string copy(text != nullptr ? text : "");
  if (tag_sentence_htagger(state, copy.data(), tagger, context, word_tokenizer,
                           sentence_tokenizer) == 0) {
    // Spans of an earlier sentence would otherwise stay visible in the state.
    reset_spans(state);
    return 0;
  }
  // The chart belongs to the context and describes the sentence just tagged, so nothing else may
  // be tagged with this context in between.
  return match_concept_rules_htagger(state, &context->chart, tagger, context);
}

uint32_t tag_utf8_and_match_concepts_htagger(tagger_state* state, const char* text,
                                             hntagger* tagger, tagging_context* context,
                                             tokenizer_o* word_tokenizer, uint32_t,
                                             tokenizer* sentence_tokenizer) {
  if (tag_normalized_hntagger(state, text != nullptr ? text : "", tagger, context, word_tokenizer,
                              sentence_tokenizer) == 0) {
    reset_spans(state);
    return 0;
  }
  return match_concept_rules_htagger(state, &context->chart, tagger, context);
}
