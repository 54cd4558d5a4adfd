/*
 * Holds the corrections found for a query and the lattice they are chosen from. Word and phrase
 * candidates are pushed into a query_correction, select_candidates turns the strongest into spans
 * through add_alternative, order_spans puts those in token order, and fill_from_correction copies
 * them into a query_spelling; the steps have to run in that order, with nb_tokens and
 * token_offsets set before selection. The query_spelling can also be filled directly with
 * add_correction. Both records are sets of parallel arrays tied together by index and by their
 * counters, so a change to one array has to be made to its partners too. Readers rebuild a
 * suggestion from stored text and then fit its case to the query.
 */
#include "mvspell/query_spelling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mvspell/thread_speller.h"
#include "mvstd/ref_count.h"

namespace {

// These tests cover ASCII only, so bytes of multi-byte characters pass through the case code
// unchanged.
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
char lower(char c) { return ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// The terminating zero counts as a word end, which is what stops the scan of the original text in
// restore_case_query_spelling.
bool word_end(char c) { return c == ' ' || c == '-' || c == 0; }

// Release rule of the result, the lattice and the holder: only the owner
// acts; a count of 2 or more is decremented; else the record goes.
template <class T>
bool release_now(T* p, int32_t owner) {
  // A null record gives false, so the free functions below return without touching it.
  return p != nullptr && ref_release_owned(p->refcount, p->owner, owner);
}

}  // namespace

// ---- query_spelling ----

query_spelling* new_query_spelling() {
  auto* s = new query_spelling();
  s->correction = new_query_correction();
  // Suggestions are addressed by offset and not by pointer, so text that outgrows this reserve may
  // move without breaking earlier entries.
  s->suggestion_text.reserve(10000);
  return s;
}

void free_query_spelling(query_spelling* s, int32_t owner) {
  if (!release_now(s, owner)) return;
  // The lattice follows the same release rule on its own count and owner: if it has another owner
  // or is still shared, it outlives this record.
  free_query_correction(s->correction, owner);
  delete s;
}

// Empties the result for the next query but keeps the lattice object allocated. The counter and
// the arrays have to be reset together, because add_correction appends to the arrays while using
// nb_corrections as the row index.
void clear_query_spelling(query_spelling* s) {
  s->nb_corrections = 0;
  s->query.clear();
  clear_query_correction(s->correction);
  s->converted = 0;
  s->token_ranges.clear();
  s->char_spans.clear();
  s->nb_suggestions.clear();
  s->first_suggestion.clear();
  s->suggestion_offsets.clear();
  s->suggestion_text.clear();
  s->scores.clear();
  s->weights.clear();
  s->marks.clear();
  s->distances.clear();
}

uint32_t nb_corrections_query_spelling(const query_spelling* s) { return s->nb_corrections; }

// The number returned is that of the suggestions stored for correction i, and 0 when i is out of
// range.
uint32_t count_tokens_query_spelling(const query_spelling* s, uint32_t i) {
  return i < s->nb_corrections ? static_cast<uint32_t>(s->nb_suggestions[i]) : 0;
}

int32_t start_query_spelling(uint32_t i, const query_spelling* s) { return s->char_spans[2 * i]; }
int32_t end_query_spelling(uint32_t i, const query_spelling* s) { return s->char_spans[2 * i + 1]; }
// Copies the query piecewise: the gap before a correction, then its suggestion, with `at` marking
// the first byte not yet copied. For "helo wrld" with spans 0-3 and 5-8, `at` goes from 0 to 4 to
// 9 and the result is "hello world". Case is read from s->query at the same offsets, so the two
// texts have to line up.
uint32_t best_text_query_spelling(std::string* text, const char* query, const query_spelling* s) {
  const std::string q(query);
  size_t at = 0;
  uint32_t replaced = 0;
  std::string suggestion;
  for (uint32_t i = 0; i < nb_corrections_query_spelling(s); ++i) {
    if (s->nb_suggestions[i] == 0) continue;
    const auto a = static_cast<size_t>(start_query_spelling(i, s));
    const auto b = static_cast<size_t>(end_query_spelling(i, s));
    // Skips a span that starts before text already copied, ends beyond the query or is reversed.
    // Corrections therefore have to be in ascending order, or later ones are left out. A negative
    // offset becomes a huge size_t and fails here as well.
    if (a < at || b >= q.size() || b < a) continue;
    text->append(q, at, a - at);
    suggestion_query_spelling(&suggestion, i, 0, s);
    text->append(suggestion);
    at = b + 1;
    ++replaced;
  }
  // When the last correction ends the query, `at` equals the size, which append accepts and adds
  // nothing.
  text->append(q, at, std::string::npos);
  return replaced;
}
int32_t first_token_query_spelling(uint32_t i, const query_spelling* s) {
  return s->token_ranges[2 * i];
}
int32_t last_token_query_spelling(uint32_t i, const query_spelling* s) {
  return s->token_ranges[2 * i + 1];
}

namespace {

// Out-of-range indexes give zero, which a caller can't tell from a stored zero.
template <class T>
T cell(const std::vector<std::vector<T>>& table, uint32_t i, uint32_t j) {
  if (i >= table.size() || j >= table[i].size()) return T{};
  return table[i][j];
}

}  // namespace

int32_t score_query_spelling(uint32_t i, uint32_t j, const query_spelling* s) {
  return cell(s->scores, i, j);
}
int32_t weight_query_spelling(uint32_t i, uint32_t j, const query_spelling* s) {
  return cell(s->weights, i, j);
}
int32_t mark_query_spelling(uint32_t i, uint32_t j, const query_spelling* s) {
  return cell(s->marks, i, j);
}
float distance_query_spelling(uint32_t i, uint32_t j, const query_spelling* s) {
  return cell(s->distances, i, j);
}

int token_query_spelling(std::string* text, uint32_t i, const query_spelling* s) {
  if (i >= s->nb_corrections) return 0;
  text->clear();
  // Negative offsets are raised to 0, and the loop also stops at the end of the query. The last
  // byte is included, so span 3-5 of "abcdefg" gives "def".
  const auto first = static_cast<size_t>(std::max(0, s->char_spans[2 * i]));
  const auto last = static_cast<size_t>(std::max(0, s->char_spans[2 * i + 1]));
  for (size_t k = first; k <= last && k < s->query.size(); ++k) text->push_back(s->query[k]);
  return 1;
}

// Walks both texts in step and copies capitals from the original onto matching letters; capitals
// already in the suggestion are never lowered. At the first differing letter of a word both sides
// skip to their word ends, so that the next words line up again even when their lengths differ.
// "Helo" against "hello" gives "Hello".
void restore_case_query_spelling(std::string* out, const char* original) {
  std::string& o = *out;
  size_t a = 0, b = 0, n = 0;
  while (original[a] != 0 && b < o.size()) {
    if (lower(original[a]) == lower(o[b])) {
      if (ascii_upper(original[a]) && ascii_lower(o[b])) o[b] = original[a];
    } else {
      while (!word_end(original[a])) ++a;
      // Two capitals just before the difference are taken as an all-capitals word, and the rest of
      // it is raised too. With "HELO" and "hello", the first three letters become "HEL", the 'O'
      // differs from 'l', and the result is "HELLO".
      if (n >= 2 && ascii_upper(o[n - 2]) && ascii_upper(o[n - 1])) {
        for (; b < o.size() && !word_end(o[b]); ++b)
          if (ascii_lower(o[b])) o[b] = static_cast<char>(o[b] - 'a' + 'A');
      } else {
        while (b < o.size() && !word_end(o[b])) ++b;
      }
    }
    if (original[a] == 0 || b >= o.size()) break;
    ++a;
    ++b;
    ++n;
  }
}

int suggestion_query_spelling(std::string* text, uint32_t i, uint32_t j, const query_spelling* s) {
  if (i >= s->nb_corrections || j >= static_cast<uint32_t>(s->nb_suggestions[i])) return 0;
  // first_suggestion indexes suggestion_offsets, which in turn indexes the text, where the zero
  // byte after each suggestion ends the copy.
  const auto k = static_cast<size_t>(s->first_suggestion[i]) + j;
  *text = s->suggestion_text.c_str() + s->suggestion_offsets[k];
  const auto first = static_cast<size_t>(std::max(0, s->char_spans[2 * i]));
  // The original is passed from the span's first byte on, without an end, so a suggestion with
  // more words than the span is compared with the query text that follows it. If the span starts
  // beyond the query, the stored case is kept.
  if (first < s->query.size()) restore_case_query_spelling(text, s->query.c_str() + first);
  return 1;
}

uint32_t nb_unmatched_query_spelling(const query_spelling* s) {
  return s->correction->nb_unmatched;
}

// The returned pointer refers to the lattice's own string, so it must not be used after the
// lattice is cleared or freed, or after more unmatched words are added.
const char* unmatched_query_spelling(int32_t* first, int32_t* last, int32_t* token,
                                     int32_t* next_token, uint32_t i, const query_spelling* s) {
  const query_correction* c = s->correction;
  if (i >= c->nb_unmatched) return nullptr;
  if (first != nullptr) *first = c->unmatched_offsets[2 * i];
  if (last != nullptr) *last = c->unmatched_offsets[2 * i + 1];
  if (token != nullptr) *token = c->unmatched_tokens[2 * i];
  if (next_token != nullptr) *next_token = c->unmatched_tokens[2 * i + 1];
  return c->unmatched_words[i].c_str();
}

void print_query_spelling(FILE* stream, const query_spelling* s) {
  std::string original, suggestion;
  for (uint32_t i = 0; i < s->nb_corrections; ++i) {
    if (s->nb_suggestions[i] == 0) continue;
    token_query_spelling(&original, i, s);
    std::fprintf(stream, "%s [%d-%d]: ", original.c_str(), s->char_spans[2 * i],
                 s->char_spans[2 * i + 1]);
    for (uint32_t j = 0; j < static_cast<uint32_t>(s->nb_suggestions[i]); ++j) {
      suggestion_query_spelling(&suggestion, i, j, s);
      std::fprintf(stream, "%s |", suggestion.c_str());
    }
    std::fputc('\n', stream);
  }
}

// Removes a correction, along with its other suggestions, when its first suggestion equals the
// original text. The comparison comes after case restoration: "Hello" with suggestion "hello" is
// dropped, but "hello" with suggestion "Hello" stays.
void drop_unchanged_query_spelling(query_spelling* s) {
  std::string original, first;
  // Going from last to first keeps the indexes still to be visited valid while rows are erased.
  for (uint32_t i = s->nb_corrections; i-- > 0;) {
    if (s->nb_suggestions[i] == 0) continue;
    token_query_spelling(&original, i, s);
    suggestion_query_spelling(&first, i, 0, s);
    if (original != first) continue;
    auto erase_pair = [i](std::vector<int32_t>& v) {
      v.erase(v.begin() + 2 * i, v.begin() + 2 * i + 2);
    };
    erase_pair(s->token_ranges);
    erase_pair(s->char_spans);
    s->nb_suggestions.erase(s->nb_suggestions.begin() + i);
    // The suggestion offsets and text stay in place unreferenced. Removing them would shift the
    // indexes that the remaining corrections hold.
    s->first_suggestion.erase(s->first_suggestion.begin() + i);
    auto erase_row = [i](auto& table) {
      if (i < table.size()) table.erase(table.begin() + i);
    };
    erase_row(s->scores);
    erase_row(s->weights);
    erase_row(s->marks);
    erase_row(s->distances);
    --s->nb_corrections;
  }
}

// Translates spans through the position tables, first bytes by start_positions and last bytes by
// end_positions. An offset beyond its table is left as it is, so empty tables change nothing. The
// spans are overwritten, so a second call would translate them twice.
void map_back_query_spelling(query_spelling* s) {
  for (uint32_t i = 0; i < s->nb_corrections; ++i) {
    const auto a = static_cast<size_t>(s->char_spans[2 * i]);
    const auto b = static_cast<size_t>(s->char_spans[2 * i + 1]);
    if (a < s->start_positions.size()) s->char_spans[2 * i] = s->start_positions[a];
    if (b < s->end_positions.size()) s->char_spans[2 * i + 1] = s->end_positions[b];
  }
}

// A distance of 0.25 gives 75, 0.99 gives 1 and 1.0 gives 0; a negative distance gives more than
// 100, such as 110 for -0.1.
int32_t priority_of_cost_rspeller(float distance) {
  double p = 100.0 * static_cast<double>(distance);
  // Makes up for halves that a float stores slightly too low. 0.285f times 100 is about
  // 28.4999996, which would round to 28; with the shift it rounds to 29 and the priority is 71.
  p += p < 0 ? -0.00001 : 0.00001;
  const double r = std::round(p);
  if (r > 99) return 0;
  return 100 - static_cast<int32_t>(r);
}

// Derives scores from the distances, so those have to be filled in first; a missing distance
// counts as 0 and scores 100. Existing scores, weights and marks are overwritten, including those
// taken from the lattice.
void set_speller_scores_query_spelling(query_spelling* s) {
  for (uint32_t i = 0; i < s->nb_corrections; ++i) {
    const auto n = static_cast<size_t>(s->nb_suggestions[i]);
    if (s->scores.size() <= i) s->scores.resize(i + 1);
    if (s->weights.size() <= i) s->weights.resize(i + 1);
    if (s->marks.size() <= i) s->marks.resize(i + 1);
    if (s->distances.size() <= i) s->distances.resize(i + 1);
    s->scores[i].resize(n);
    s->weights[i].assign(n, 1);
    s->marks[i].assign(n, 1);
    s->distances[i].resize(n, 0.0f);
    for (size_t j = 0; j < n; ++j) s->scores[i][j] = priority_of_cost_rspeller(s->distances[i][j]);
  }
}

void add_correction_query_spelling(query_spelling* s, int32_t first_token, int32_t last_token,
                                   int32_t first_byte, int32_t last_byte,
                                   const std::vector<std::string>& suggestions,
                                   const std::vector<float>& costs) {
  s->token_ranges.insert(s->token_ranges.end(), {first_token, last_token});
  s->char_spans.insert(s->char_spans.end(), {first_byte, last_byte});
  s->nb_suggestions.push_back(static_cast<int32_t>(suggestions.size()));
  // Taken before this correction's offsets are pushed, so it points at its first suggestion. If
  // the first correction has "cat" and "cart", their offsets are 0 and 4, and the next correction
  // starts at index 2.
  s->first_suggestion.push_back(static_cast<int32_t>(s->suggestion_offsets.size()));
  const uint32_t i = s->nb_corrections;
  s->scores.resize(i + 1);
  s->weights.resize(i + 1);
  s->marks.resize(i + 1);
  s->distances.resize(i + 1);
  s->scores[i].assign(suggestions.size(), 0);
  s->weights[i].assign(suggestions.size(), 0);
  s->marks[i].assign(suggestions.size(), 0);
  s->distances[i].assign(suggestions.size(), 0.0f);
  for (size_t j = 0; j < suggestions.size(); ++j) {
    s->suggestion_offsets.push_back(static_cast<int32_t>(s->suggestion_text.size()));
    s->suggestion_text += suggestions[j];
    s->suggestion_text.push_back('\0');
    // Costs may be fewer than suggestions; the rest keep distance 0.
    if (j < costs.size()) s->distances[i][j] = costs[j];
  }
  ++s->nb_corrections;
}

// Copies the ordered spans into the result. The result has to be empty beforehand, because scores
// and weights are stored by span place `l` while add_correction appends at nb_corrections.
// order_spans must have run, since span_order is read for nb_spans entries.
uint32_t fill_from_correction_query_spelling(query_spelling* s) {
  const query_correction* c = s->correction;
  s->query = c->query;
  for (uint32_t l = 0; l < c->nb_spans; ++l) {
    const auto sp = static_cast<size_t>(c->span_order[l]);
    add_correction_query_spelling(s, c->span_tokens[2 * sp], c->span_tokens[2 * sp + 1],
                                  c->span_offsets[2 * sp], c->span_offsets[2 * sp + 1],
                                  c->alternative_text[sp], c->alternative_distance[sp]);
    // These replace the zero rows made by add_correction and have the same length as the
    // suggestions. Scores here are lattice priorities, where phrases carry the factor 100; marks
    // stay 0.
    s->scores[l] = c->alternative_priority[sp];
    s->weights[l] = c->alternative_weight[sp];
  }
  return s->nb_corrections;
}

// ---- query_correction ----

query_correction* new_query_correction() { return new query_correction(); }

void free_query_correction(query_correction* c, int32_t owner) {
  if (release_now(c, owner)) delete c;
}

void clear_query_correction(query_correction* c) {
  c->query.clear();
  c->nb_tokens = 0;
  c->token_offsets.clear();
  c->nb_spans = 0;
  c->span_order.clear();
  c->span_tokens.clear();
  c->span_offsets.clear();
  c->nb_alternatives.clear();
  c->alternative_priority.clear();
  c->alternative_weight.clear();
  c->alternative_value.clear();
  c->alternative_distance.clear();
  c->alternative_text.clear();
  // Leftover keys would make the same alternative in the next query look like a duplicate and be
  // dropped.
  c->seen_alternatives.clear();
  c->covered.clear();
  c->token_span.clear();
  c->token_span_start.clear();
  c->token_span_end.clear();
  c->nb_unmatched = 0;
  c->unmatched_words.clear();
  c->unmatched_offsets.clear();
  c->unmatched_tokens.clear();
  c->nb_candidates = 0;
  c->nb_word_candidates = 0;
  c->candidate_tokens.clear();
  c->candidate_words.clear();
  c->candidate_priority.clear();
  c->candidate_weight.clear();
  c->candidate_value.clear();
  c->candidate_nb_tokens.clear();
  c->candidate_distance.clear();
  c->candidate_flag.clear();
  c->word_positions.clear();
}

namespace {

// Keeps the candidate arrays in step: candidate k has its token pair at 2k and 2k+1 and its other
// values at k.
void push_candidate(query_correction* c, int32_t first, int32_t last,
                    const std::vector<std::string>& words, int32_t priority, int32_t weight,
                    int32_t value, float distance, int flag) {
  c->candidate_tokens.insert(c->candidate_tokens.end(), {first, last});
  c->candidate_words.push_back(words);
  c->candidate_priority.push_back(priority);
  c->candidate_weight.push_back(weight);
  c->candidate_value.push_back(value);
  c->candidate_nb_tokens.push_back(last - first + 1);
  c->candidate_distance.push_back(distance);
  c->candidate_flag.push_back(static_cast<char>(flag));
  ++c->nb_candidates;
}

}  // namespace

void add_word_candidate_query_correction(query_correction* c, int32_t token, const char* word,
                                         int32_t priority, int32_t weight, int32_t value,
                                         float distance, int flag) {
  push_candidate(c, token, token, {word}, priority, weight, value, distance, flag);
  note_word_position_query_correction(c, word, token);
  ++c->nb_word_candidates;
}

void add_phrase_candidate_query_correction(query_correction* c, int32_t first, int32_t last,
                                           const std::vector<std::string>& words, int32_t priority,
                                           int32_t weight, int32_t value, float distance) {
  // Word candidates store their priority as given and both kinds are sorted together, so a phrase
  // of priority 3, stored as 300, ranks above a word given 250.
  push_candidate(c, first, last, words, priority * 100, weight, value, distance, 0);
  // Words are placed by their index in the list, so an empty word still holds its token: {"new",
  // "", "york"} from token 4 puts "york" at 6.
  for (size_t k = 0; k < words.size(); ++k)
    note_word_position_query_correction(c, words[k].c_str(), first + static_cast<int32_t>(k));
}

// A word seen at tokens 3 and 7 is stored as "3,7". Repeats are appended again, which doesn't
// alter the lookup.
void note_word_position_query_correction(query_correction* c, const char* word, int32_t position) {
  auto [it, added] = c->word_positions.try_emplace(word, std::to_string(position));
  if (!added) it->second += "," + std::to_string(position);
}

int has_word_position_query_correction(const char* word, int32_t position,
                                       const query_correction* c) {
  auto it = c->word_positions.find(word);
  if (it == c->word_positions.end()) return 0;
  const std::string p = std::to_string(position);
  size_t start = 0;
  const std::string& v = it->second;
  // Compares whole entries between commas, so a search for 1 doesn't match "11,2".
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string::npos) comma = v.size();
    if (v.compare(start, comma - start, p) == 0 && comma - start == p.size()) return 1;
    start = comma + 1;
  }
  return 0;
}

void add_unmatched_word_query_correction(query_correction* c, const char* word, int32_t first,
                                         int32_t last, int32_t token, int32_t next_token) {
  c->unmatched_words.emplace_back(word);
  c->unmatched_offsets.insert(c->unmatched_offsets.end(), {first, last});
  c->unmatched_tokens.insert(c->unmatched_tokens.end(), {token, next_token});
  ++c->nb_unmatched;
}

// Adds one replacement text for a token range, opening a new span if the first token is still
// free. A new range must not run into tokens covered by another span, since their span numbers
// would be overwritten; selection rejects such phrases beforehand.
void add_alternative_query_correction(query_correction* c, int32_t first, int32_t last,
                                      const std::vector<std::string>& words, int32_t priority,
                                      int32_t weight, int32_t value, float distance) {
  std::string joined;
  for (size_t k = 0; k < words.size(); ++k) {
    // Empty words after the first add no extra space: {"new", "", "york"} becomes "new york".
    if (k > 0 && words[k].empty()) continue;
    if (k > 0) joined.push_back(' ');
    joined += words[k];
  }
  std::string key = std::to_string(first) + " " + std::to_string(last) + " " + joined;
  // The same text for the same range is kept once, with the values of the first call. Selection
  // adds in descending priority, so the strongest copy wins.
  if (!c->seen_alternatives.insert(key).second) return;
  const auto ntok = static_cast<size_t>(c->nb_tokens);
  if (c->covered.size() < ntok) c->covered.resize(ntok, 0);
  c->token_span.resize(std::max(c->token_span.size(), ntok), -1);
  c->token_span_start.resize(std::max(c->token_span_start.size(), ntok), -1);
  c->token_span_end.resize(std::max(c->token_span_end.size(), ntok), -1);
  if (first < 0 || last < first || static_cast<size_t>(last) >= ntok) return;
  int32_t span = 0;
  if (c->covered[static_cast<size_t>(first)] != 0) {
    // The alternative joins the span that covers its first token, and that span keeps its own
    // range.
    span = c->token_span[static_cast<size_t>(first)];
  } else {
    span = static_cast<int32_t>(c->nb_spans++);
    // Every token of the span records its number and limits, so an overlap can be recognised from
    // whichever token is met first.
    for (int32_t t = first; t <= last; ++t) {
      const auto u = static_cast<size_t>(t);
      c->covered[u] = 1;
      c->token_span[u] = span;
      c->token_span_start[u] = first;
      c->token_span_end[u] = last;
    }
    c->span_tokens.insert(c->span_tokens.end(), {first, last});
    c->span_offsets.insert(c->span_offsets.end(),
                           {c->token_offsets[2 * static_cast<size_t>(first)],
                            c->token_offsets[2 * static_cast<size_t>(last) + 1]});
    c->nb_alternatives.push_back(0);
    c->alternative_priority.emplace_back();
    c->alternative_weight.emplace_back();
    c->alternative_value.emplace_back();
    c->alternative_distance.emplace_back();
    c->alternative_text.emplace_back();
  }
  const auto s = static_cast<size_t>(span);
  c->alternative_priority[s].push_back(priority);
  c->alternative_weight[s].push_back(weight);
  c->alternative_value[s].push_back(value);
  c->alternative_distance[s].push_back(distance);
  c->alternative_text[s].push_back(joined);
  ++c->nb_alternatives[s];
}

// Picks greedily by priority, so an accepted range blocks weaker phrases that overlap it. If
// tokens 1-2 are taken at 900, a phrase on 2-3 at 800 is refused, but another on 1-2 at 700
// becomes a further alternative of that span. Single-token candidates without a flag are not
// considered.
void select_candidates_query_correction(query_correction* c, int /*flag*/) {
  std::vector<uint32_t> heap;
  for (uint32_t k = 0; k < c->nb_candidates; ++k)
    if (c->candidate_nb_tokens[k] > 1 || c->candidate_flag[k] != 0) heap.push_back(k);
  // The stable sort keeps the order of insertion among equal priorities, so the result is
  // repeatable.
  std::stable_sort(heap.begin(), heap.end(), [c](uint32_t a, uint32_t b) {
    return c->candidate_priority[a] > c->candidate_priority[b];
  });
  const auto ntok = static_cast<size_t>(c->nb_tokens);
  c->covered.resize(ntok, 0);
  c->token_span.resize(ntok, -1);
  c->token_span_start.resize(ntok, -1);
  c->token_span_end.resize(ntok, -1);
  for (uint32_t k : heap) {
    const int32_t d = c->candidate_tokens[2 * k], e = c->candidate_tokens[2 * k + 1];
    if (d < 0 || e < d || static_cast<size_t>(e) >= ntok) continue;
    const bool flag = c->candidate_flag[k] != 0;
    bool add = true;
    for (int32_t t = d; t <= e; ++t) {
      const auto u = static_cast<size_t>(t);
      if (c->covered[u] == 0) continue;
      // The first covered token settles it: an unflagged phrase is accepted only if that token's
      // span has exactly its range. Flagged candidates are not refused here.
      if (!flag) {
        add = c->token_span_start[u] == d && c->token_span_end[u] == e;
        break;
      }
      if (c->token_span_start[u] != d) continue;
      if (c->token_span_end[u] == e) break;
    }
    if (add)
      add_alternative_query_correction(c, d, e, c->candidate_words[k], c->candidate_priority[k],
                                       c->candidate_weight[k], c->candidate_value[k],
                                       c->candidate_distance[k]);
  }
}

// Spans are numbered in order of selection, so this lists them from left to right. If span 0
// covers tokens 3-4 and span 1 covers 0-1, span_order becomes 1, 0. Run it again after adding
// alternatives that open spans.
void order_spans_query_correction(query_correction* c) {
  c->span_order.clear();
  for (size_t t = 0; t < c->covered.size() && t < c->nb_tokens;) {
    if (c->covered[t] != 0) {
      c->span_order.push_back(c->token_span[t]);
      // Jumps past the whole span so that it is listed once and not once per token.
      t = static_cast<size_t>(c->token_span_end[t]) + 1;
    } else {
      ++t;
    }
  }
}

uint32_t nb_spans_query_correction(const query_correction* c) { return c->nb_spans; }

int span_tokens_query_correction(int32_t* first, int32_t* last, uint32_t place,
                                 const query_correction* c) {
  // `place` counts spans from left to right and has to be translated to the span's number, which
  // indexes the arrays; the accessors below do the same. None of them checks the range, and both
  // outputs must be given.
  const auto s = static_cast<size_t>(c->span_order[place]);
  *first = c->span_tokens[2 * s];
  *last = c->span_tokens[2 * s + 1];
  return 1;
}

int span_offsets_query_correction(int32_t* first, int32_t* last, uint32_t place,
                                  const query_correction* c) {
  const auto s = static_cast<size_t>(c->span_order[place]);
  *first = c->span_offsets[2 * s];
  *last = c->span_offsets[2 * s + 1];
  return 1;
}

uint32_t nb_alternatives_query_correction(uint32_t place, const query_correction* c) {
  return static_cast<uint32_t>(c->nb_alternatives[static_cast<size_t>(c->span_order[place])]);
}

const char* alternative_query_correction(uint32_t place, uint32_t j, const query_correction* c) {
  // The pointer refers to stored text and ends with it, when the lattice is cleared or freed or
  // when this span gains an alternative.
  return c->alternative_text[static_cast<size_t>(c->span_order[place])][j].c_str();
}

int32_t alternative_priority_query_correction(uint32_t place, uint32_t j,
                                              const query_correction* c) {
  return c->alternative_priority[static_cast<size_t>(c->span_order[place])][j];
}

int32_t alternative_weight_query_correction(uint32_t place, uint32_t j, const query_correction* c) {
  return c->alternative_weight[static_cast<size_t>(c->span_order[place])][j];
}

int32_t alternative_value_query_correction(uint32_t place, uint32_t j, const query_correction* c) {
  return c->alternative_value[static_cast<size_t>(c->span_order[place])][j];
}

float alternative_distance_query_correction(uint32_t place, uint32_t j, const query_correction* c) {
  return c->alternative_distance[static_cast<size_t>(c->span_order[place])][j];
}

// ---- query_speller_holder ----

query_speller_holder* new_query_speller_holder() {
  auto* h = new query_speller_holder();
  h->check_context = new_speller_check_context();
  h->call_context = new_speller_call_context();
  if (h->check_context == nullptr || h->call_context == nullptr) {
    // A new holder has owner 0 and count 0, so by the release rule this call deletes it at once.
    free_query_speller_holder(h, 0);
    return nullptr;
  }
  return h;
}

void free_query_speller_holder(query_speller_holder* h, int32_t owner) {
  if (!release_now(h, owner)) return;
  // The contexts are released with the caller's owner number, so they have to belong to the same
  // owner as the holder.
  free_speller_check_context(h->check_context, owner);
  free_speller_call_context(h->call_context, owner);
  delete h;
}
