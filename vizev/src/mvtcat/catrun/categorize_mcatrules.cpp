#include "mvtcat/catrun/categorize_mcatrules.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/int_lists.h"
#include "mvdt/static_hash_string.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvltk/xml_reader_text.h"
#include "mvltk/xml_tree.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catmatch/wcat.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcat_engine.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "mvtcat/catrun/relevance.h"
#include "mvtcat/catrun/rule_frame.h"
#include "mvtcat/mcatrules/blank_html_markup.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// The text with the letters A to Z made a to z, every other byte kept.
void lowercase_text(std::string_view text, std::string* output) {
  output->assign(text);
  for (char& ch : *output)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
}

constexpr uint64_t LONG_TEXT = 1000000;

// One span of a field: its characters and numbers.
struct span {
  uint32_t first = 0;  // first character in the field text
  uint32_t length = 0;
  uint32_t sentence = 0;
  uint32_t paragraph = 0;
};

// The hits of a concept term held back in a field until the term has as
// many different matched texts as it needs.
struct held_hits {
  uint32_t count = 0;  // different texts counted
  std::vector<int32_t> hits;
};

// Offset p of a field text in the document text, through the map when
// there is one.
int64_t document_offset(const std::vector<int32_t>* map, int64_t p) {
  if (map == nullptr || map->empty()) return p;
  if (p < 0) return (*map)[0];
  return (*map)[std::min(static_cast<size_t>(p), map->size() - 1)];
}

// The state of one categorization.
struct run {
  mcat_result* result = nullptr;
  const mcatrules* rules = nullptr;
  mcatrules_context* ctx = nullptr;
  mcat_engine* engine = nullptr;
  const case_mapping* case_map = nullptr;
  const uni_punc_mapping* punctuation = nullptr;
  const static_hash_string* weights = nullptr;
  int32_t method = 0;
  bool bands_set = false;            // band limits of method 3 set for this text
  uint32_t token_total = 0;          // tokens of the fields before the current one
  std::vector<int32_t> records;      // the scored rule's match records
  std::vector<int32_t> group_sizes;  // and its groups
  std::vector<int32_t> group_records;
  std::string scratch;
  // The text-wide run of the rule set's concept matcher: its matches (first
  // and last characters in offsets of the document text, ordered by first
  // character), their matched texts and global action sets, and the zone's
  // cursor into them; the matched texts counted over the whole text (with
  // the term number) and the hits held back in the current zone.
  bool concepts_run = false;
  std::vector<int64_t> concept_chars;
  std::vector<std::string> concept_texts;
  std::vector<uint32_t> concept_sets;
  size_t concept_cursor = 0;
  std::unordered_set<std::string> counted;
  std::unordered_map<uint32_t, held_hits> held;
  // For an XML document, the offset in the document text of each byte of
  // the current field text (null for a plain text, whose field text is the
  // document text).
  const std::vector<int32_t>* field_map = nullptr;
  // In tree mode, the offset in the field text of each byte of the
  // normalized text the spans are cut from (null when the field text is
  // used as it is, or once the map was dropped for the field).
  const std::vector<int32_t>* norm_map = nullptr;
  uint32_t slot = 0;  // the field slot of the current zone
  // The weighted categorizer: its scratch (made at its first run) and the
  // number of score triples it contributed, which lead the scores list.
  owner_ptr<wcat_match_context, free_wcat_match_context> wcat_context;
  uint32_t wcat_count = 0;
};

float field_weight(const mcatrules_context* ctx, int32_t weight_number) {
  if (static_cast<uint32_t>(weight_number) == MV_NONE) return 1.0F;
  return get_value_d_float(ctx->field_weights, static_cast<uint32_t>(weight_number));
}

bool term_silent(const mcatrules* rules, uint32_t term) {
  return rules->term_silent != nullptr && term < rules->term_count && rules->term_silent[term] != 0;
}

// The terms of an action set (up to its end marker).
template <typename F>
void for_each_action_term(const mcatrules* rules, uint32_t set, F f) {
  if (set >= rules->action_set_count) return;
  for (uint32_t i = rules->action_set_start[set];
       i < rules->action_member_count && rules->action_members[i] != MCAT_END_OF_LIST; ++i)
    f(rules->action_members[i]);
}

void add_hit(run& s, uint32_t term, const int32_t* record) {
  add_term_hits_mcat_term_hits(s.engine->term_hits, term, 1, record, s.ctx->selected_index,
                               s.ctx->selected_count, s.rules);
}

void add_field_existence_hits(run& s, uint32_t slot, uint32_t zone, int present) {
  const uint32_t* sets = present ? s.rules->field_present_set : s.rules->field_absent_set;
  if (sets == nullptr) return;
  const uint32_t set = sets[slot];
  if (set == MV_NONE) return;
  for_each_action_term(s.rules, set, [&](uint32_t term) {
    const int32_t record[HIT_WORDS] = {static_cast<int32_t>(term),
                                       0,
                                       0,
                                       0,
                                       0,
                                       static_cast<int32_t>(zone),
                                       1,
                                       static_cast<int32_t>(term),
                                       static_cast<int32_t>(MV_NONE)};
    add_hit(s, term, record);
  });
}

// The number of different matched texts a concept term needs before its
// hits count, or 0 when it needs none.
uint32_t needed_texts(const mcatrules* rules, uint32_t term) {
  if (rules->unique_terms == nullptr) return 0;
  const uint32_t r = find_hash_long(term, rules->unique_terms);
  return r == MV_NONE ? 0 : r;
}

// A hit of a concept term: added at once, or held back while the term has
// fewer different matched texts in this field than it needs. `matched` is
// the matched text of the document.
void add_concept_hit(run& s, uint32_t term, const int32_t* record, const std::string& matched) {
  const uint32_t needed = needed_texts(s.rules, term);
  if (needed == 0) {
    add_hit(s, term, record);
    return;
  }
  held_hits& slot = s.held[term];
  if (slot.count >= needed) {
    add_hit(s, term, record);
    return;
  }
  std::string key = matched;
  key += '#';
  key += std::to_string(term);
  if (s.counted.insert(key).second) ++slot.count;
  if (slot.count < needed) {
    // Held back; a text seen before is held with the others, so that every
    // occurrence counts once the term has enough different texts.
    slot.hits.insert(slot.hits.end(), record, record + HIT_WORDS);
    return;
  }
  for (size_t k = 0; k < slot.hits.size(); k += HIT_WORDS)
    add_hit(s, static_cast<uint32_t>(slot.hits[k]), slot.hits.data() + k);
  slot.hits.clear();
  add_hit(s, term, record);
}

// One match of a span: the token-to-character table, the multi-word list
// and the hit records of the terms of its action set. Tokens a, b count
// within the span, characters c0, c1 within the span text.
// `matched` is the concept's matched text for a concept match, else null.
void record_match(run& s, const char* text, const span& sp, uint32_t base, uint32_t a, uint32_t b,
                  int32_t c0, int32_t c1, uint32_t set, uint32_t zone, int32_t weight_number,
                  const std::string* matched) {
  mcat_engine* e = s.engine;
  mcat_term_hits* hits = e->term_hits;
  const d_int* offsets = e->matcher_work->token_offsets;
  const auto at = static_cast<int32_t>(sp.first);
  const bool chars_ok = c0 >= 0 && c1 >= c0 && static_cast<uint32_t>(c1) < sp.length;
  if (s.field_map != nullptr) {
    // The match's first and last characters in the document text.
    if (chars_ok) {
      set_d_int(hits->token_offsets, 2 * (base + a),
                static_cast<int32_t>(document_offset(s.field_map, at + c0)));
      set_d_int(hits->token_offsets, 2 * (base + b) + 1,
                static_cast<int32_t>(document_offset(s.field_map, at + c1)));
    }
  } else {
    auto place = [&](int32_t p) {
      const int64_t q = static_cast<int64_t>(at) + p;
      if (s.norm_map == nullptr || s.norm_map->empty() || q < 0) return static_cast<int32_t>(q);
      return (*s.norm_map)[std::min(static_cast<size_t>(q), s.norm_map->size() - 1)];
    };
    for (const uint32_t t : {a, b}) {
      set_d_int(hits->token_offsets, 2 * (base + t), place(get_d_int(offsets, 2 * t + 2)));
      set_d_int(hits->token_offsets, 2 * (base + t) + 1, place(get_d_int(offsets, 2 * t + 3)));
    }
  }
  if (s.ctx->collect_multiword_matches && chars_ok) {
    const char* from = text + c0;
    const auto len = static_cast<size_t>(c1 - c0 + 1);
    if (std::memchr(from, ' ', len) != nullptr) {
      for (size_t k = 0; k < len; ++k)
        if (from[k] != ' ') add_char_d_string(hits->multiword_texts, from[k]);
      add_char_d_string(hits->multiword_texts, '\0');
      ++hits->multiword_count;
    }
  }
  int32_t value = 1;
  if (s.method == 3 && s.weights != nullptr && chars_ok) {
    std::string lowered;
    lowercase_text(std::string_view(text + c0, static_cast<size_t>(c1 - c0 + 1)), &lowered);
    const uint32_t v = find_static_hash_string(lowered.c_str(), s.weights);
    if (v != MV_NONE) value = static_cast<int32_t>(v);
  }
  if (set >= s.rules->action_set_count) return;
  for_each_action_term(s.rules, set, [&](uint32_t term) {
    const int32_t record[HIT_WORDS] = {static_cast<int32_t>(term),
                                       static_cast<int32_t>(base + a),
                                       static_cast<int32_t>(base + b),
                                       static_cast<int32_t>(sp.sentence),
                                       static_cast<int32_t>(sp.paragraph),
                                       static_cast<int32_t>(zone),
                                       value,
                                       static_cast<int32_t>(term),
                                       weight_number};
    if (matched != nullptr)
      add_concept_hit(s, term, record, *matched);
    else
      add_hit(s, term, record);
  });
}

// The matches of the text-wide concept run that lie inside the span, as
// term matches of the zone: the tokens that hold their first and last
// characters in the span's own tokenization (as the matcher maps concept
// matches it finds itself), their action set the zone's set of the concept.
void record_concept_matches(run& s, const char* text, const span& sp, uint32_t base, uint32_t zone,
                            int32_t weight_number, int32_t segments) {
  mcat_engine* e = s.engine;
  mcat_matcher_work* w = e->matcher_work;
  const mcatrules* r = s.rules;
  const auto lo = static_cast<int64_t>(sp.first);
  const int64_t hi = lo + static_cast<int64_t>(sp.length) - 1;
  const std::vector<int32_t>* map = s.field_map;
  const int64_t from = document_offset(map, lo);
  const int64_t to = document_offset(map, hi);
  const size_t n = s.concept_sets.size();
  size_t& k = s.concept_cursor;
  while (k < n && s.concept_chars[2 * k] < from) ++k;
  const int32_t last = segments > 0 ? segments - 1 : 0;
  auto adjust = [last](int32_t t) {
    if (t > 0) --t;
    return t > last ? last : t;
  };
  for (; k < n; ++k) {
    const int64_t d0 = s.concept_chars[2 * k];
    const int64_t d1 = s.concept_chars[2 * k + 1];
    if (d1 > to) break;
    // The match's characters in the span.
    int64_t c0 = d0 - lo;
    int64_t c1 = d1 - lo;
    if (map != nullptr) {
      // The first characters that reach its first and its last character
      // (bytes the field text adds between elements repeat the offset
      // before them).
      int64_t p0 = hi + 1;
      int64_t p1 = hi + 1;
      for (int64_t p = lo; p <= hi && p1 > hi; ++p) {
        const int64_t d = document_offset(map, p);
        if (d >= d0 && p0 > hi) p0 = p;
        if (d >= d1) p1 = d > d1 ? p - 1 : p;
      }
      if (p0 > hi || p1 > hi || p0 > p1) continue;
      c0 = p0 - lo;
      c1 = p1 - lo;
    }
    const uint32_t global = s.concept_sets[k];
    if (global >= r->concept_id_count) continue;
    // The concept's action set of the zone's field slot (further names of
    // the default-field group, whose zone numbers lie past the slots, use
    // the group's slot, as they use its matcher).
    const uint64_t at = static_cast<uint64_t>(r->concept_ids[global]) + s.slot;
    if (at >= r->concept_offset_count) continue;
    const uint32_t set = r->concept_offsets[at];
    if (set == MCAT_NONE || set >= r->action_set_count) continue;
    set_d_int(w->raw_positions, 0, static_cast<int32_t>(c0));
    set_d_int(w->raw_positions, 1, static_cast<int32_t>(c1));
    collect_matches_fpat(w->temp_token_spans, w->temp_char_spans, 1, text, '/', w->raw_positions,
                         w->char_map, w->token_offsets);
    const auto a = static_cast<uint32_t>(adjust(get_d_int(w->temp_token_spans, 0)));
    const auto b = static_cast<uint32_t>(adjust(get_d_int(w->temp_token_spans, 1)));
    record_match(s, text, sp, base, a, b, get_d_int(w->temp_char_spans, 0),
                 get_d_int(w->temp_char_spans, 1), set, zone, weight_number, &s.concept_texts[k]);
  }
}

// Matches one span and records its hits; returns the span's token count.
uint32_t record_term_hits(run& s, uint32_t field_tokens, const char* field_text, const span& sp,
                          const char* raw_text, bool first_span, bool last_span, uint32_t zone,
                          const mcat_matcher* m, int32_t weight_number, int32_t mode) {
  mcat_engine* e = s.engine;
  mcat_term_hits* hits = e->term_hits;
  const uint32_t base = s.token_total + field_tokens;
  hits->multiword_count = 0;
  clear_d_string(hits->multiword_texts);
  s.scratch.assign(field_text + sp.first, sp.length);
  const char* text = s.scratch.c_str();
  int32_t segments = 0;
  int32_t words = 0;
  clear_d_string(e->match_ids);
  // With the text-wide concept run, the field matcher leaves concepts out.
  mcat_matcher_work* w = e->matcher_work;
  const int32_t skip = w->skip_concepts;
  if (s.concepts_run) w->skip_concepts = 1;
  const int n = match_mcat_matcher(e->token_pairs, e->char_pairs, e->match_ids, &segments, text,
                                   raw_text, first_span ? 1 : 0, last_span ? 1 : 0, mode, m, w,
                                   s.case_map, s.punctuation, &words);
  w->skip_concepts = skip;
  // The matcher writes its n action strings one after another.
  const char* ids = get_d_string(e->match_ids);
  uint64_t id_at = 0;
  for (int i = 0; i < n; ++i) {
    const auto ui = static_cast<uint32_t>(i);
    const auto a = static_cast<uint32_t>(get_d_int(e->token_pairs, 2 * ui));
    const auto b = static_cast<uint32_t>(get_d_int(e->token_pairs, 2 * ui + 1));
    const int32_t c0 = get_d_int(e->char_pairs, 2 * ui);
    const int32_t c1 = get_d_int(e->char_pairs, 2 * ui + 1);
    // The action-set number of the match.
    const char* id_text = ids + id_at;
    id_at += std::strlen(id_text) + 1;
    char* end = nullptr;
    const unsigned long set = std::strtoul(id_text, &end, 10);
    const uint32_t action_set =
        end == id_text || set >= s.rules->action_set_count ? MV_NONE : static_cast<uint32_t>(set);
    record_match(s, text, sp, base, a, b, c0, c1, action_set, zone, weight_number, nullptr);
  }
  if (s.concepts_run) record_concept_matches(s, text, sp, base, zone, weight_number, segments);
  return segments > 0 ? static_cast<uint32_t>(segments) : 0;
}

// Runs the rule set's concept matcher once over the whole text (the text
// every zone is cut from), keeping its matches ordered by first character
// for the spans to take up. Left off (the field matchers then match
// concepts span by span) when the matcher has no concept set or its work
// area cannot be had.
void run_concepts_once(run& s, const std::string& text, const std::vector<int32_t>* map) {
  const mcat_concept_matcher* cm = s.rules->concept_matcher;
  mcat_engine* e = s.engine;
  mcat_matcher_work* w = e->matcher_work;
  s.concepts_run = false;
  s.concept_chars.clear();
  s.concept_texts.clear();
  s.concept_sets.clear();
  s.counted.clear();
  if (cm == nullptr || cm->concept_set == nullptr || w == nullptr) return;
  if (w->concept_work == nullptr && (w->concept_work = new_mcat_concept_matcher_work()) == nullptr)
    return;
  clear_d_string(e->match_ids);
  const int n = match_mcat_concept_matcher(e->char_pairs, e->match_ids, text.c_str(), cm,
                                           w->concept_work, w->concepts_without_relations);
  const char* ids = get_d_string(e->match_ids);
  std::vector<int64_t> chars;   // in the text run over
  std::vector<int64_t> places;  // in the document text
  std::vector<uint32_t> sets;
  uint64_t id_at = 0;
  for (int i = 0; i < n; ++i) {
    const auto ui = static_cast<uint32_t>(i);
    const char* id_text = ids + id_at;
    id_at += std::strlen(id_text) + 1;
    char* end = nullptr;
    const unsigned long set = std::strtoul(id_text, &end, 10);
    const int64_t c0 = get_d_int(e->char_pairs, 2 * ui);
    const int64_t c1 = get_d_int(e->char_pairs, 2 * ui + 1);
    if (end == id_text || set >= MCAT_NONE || c0 < 0 || c1 < c0 ||
        static_cast<uint64_t>(c1) >= text.size())
      continue;
    chars.push_back(c0);
    chars.push_back(c1);
    places.push_back(document_offset(map, c0));
    places.push_back(document_offset(map, c1));
    sets.push_back(static_cast<uint32_t>(set));
  }
  std::vector<size_t> order(sets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return places[2 * a] != places[2 * b] ? places[2 * a] < places[2 * b]
                                          : places[2 * a + 1] < places[2 * b + 1];
  });
  for (const size_t k : order) {
    s.concept_chars.push_back(places[2 * k]);
    s.concept_chars.push_back(places[2 * k + 1]);
    s.concept_texts.emplace_back(text, static_cast<size_t>(chars[2 * k]),
                                 static_cast<size_t>(chars[2 * k + 1] - chars[2 * k] + 1));
    s.concept_sets.push_back(sets[k]);
  }
  s.concepts_run = true;
}

// The tokens of a tokenizer walked with a token stream over the text, as
// (first character, length) pairs. Empty tokens are kept: a paragraph
// between two adjacent separators is a (blank) paragraph of its own.
void tokens_of(std::vector<uint32_t>* out, tokenizer* t, const char* text) {
  out->clear();
  token_stream* stream = new_token_stream(t);
  if (stream == nullptr) return;
  for (token_stream* x = first_token(stream, text, t, nullptr); x != nullptr;
       x = next_token(stream, text, t, nullptr)) {
    const char* token = token_text(x);
    out->push_back(token_start(x));
    out->push_back(token != nullptr ? static_cast<uint32_t>(std::strlen(token)) : 0);
  }
  free_token_stream(stream, t, 0);
}

// The spans of a field text: each sentence of the sentence tokenizer that
// is not blank, each paragraph of the paragraph tokenizer (blank ones
// counted), or the sentences of each paragraph, as the rules need.
void cut_spans(run& s, std::vector<span>* spans, const char* text, uint64_t length) {
  spans->clear();
  const mcatrules* r = s.rules;
  const bool is_long = length > LONG_TEXT;
  const bool sentences = r->sentence_tokenizer != nullptr;
  const bool paragraphs = r->uses_paragraphs != 0 && r->paragraph_tokenizer != nullptr;
  const auto whole = static_cast<uint32_t>(length);
  std::vector<uint32_t> cuts;
  std::string part;
  auto add_sentences = [&](uint32_t from, uint32_t to, uint32_t paragraph, uint32_t* number) {
    // Sentences of the characters [from, to).
    part.assign(text + from, to - from);
    tokens_of(&cuts, r->sentence_tokenizer, part.c_str());
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
      const uint32_t a = cuts[i];
      const uint32_t n = std::min(cuts[i + 1], to - from - std::min(a, to - from));
      if (n == 0 || is_blank_text(part.c_str() + a, n)) continue;
      spans->push_back({from + a, n, (*number)++, paragraph});
    }
  };
  uint32_t sentence = 0;
  if (paragraphs && !is_long) {
    std::vector<uint32_t> pieces;
    tokens_of(&pieces, r->paragraph_tokenizer, text);
    uint32_t paragraph = 0;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2, ++paragraph) {
      const uint32_t a = std::min(pieces[i], whole);
      const uint32_t b = a + std::min(pieces[i + 1], whole - a);
      if (r->uses_sentences != 0 && sentences) {
        if (b > a) add_sentences(a, b, paragraph, &sentence);
      } else {
        spans->push_back({a, b - a, 0, paragraph});
      }
    }
    return;
  }
  if ((r->uses_sentences != 0 || is_long) && sentences) {
    add_sentences(0, whole, 0, &sentence);
    return;
  }
  spans->push_back({0, whole, 0, 0});
}

// The field slot and name of the single pass over a plain or HTML text.
void plain_zone(const mcatrules* r, uint32_t* slot, const char** name, bool* declared) {
  const mcat_field_table* t = r->fields;
  *slot = 0;
  *name = nullptr;
  *declared = false;
  if (t == nullptr) return;
  if (t->group_count > 0) {
    *slot = t->group_slot;
    *name = t->group_names != nullptr ? get_d_strings(nullptr, t->group_names, 0) : nullptr;
    return;
  }
  const uint32_t all = t->name_index != nullptr ? find_hash_string("all", t->name_index) : MV_NONE;
  if (all != MV_NONE) {
    *slot = all;
    *name = "all";
    *declared = true;
  }
}

// One pass over a field: its slot, its zone number and its name.
struct zone_pass {
  uint32_t slot = 0;
  uint32_t zone = 0;
  std::string name;
  bool declared = false;  // a declared field, not a name of the group
};

// The passes over a document: one over a plain or HTML text; for XML the
// names of the default-field group (the first takes the group's slot as
// its zone, the k-th further one the declared count + k), then the declared
// fields, each in its own slot.
std::vector<zone_pass> zone_passes(const mcatrules* r, bool xml) {
  std::vector<zone_pass> out;
  if (!xml) {
    zone_pass z;
    const char* name = nullptr;
    plain_zone(r, &z.slot, &name, &z.declared);
    z.zone = z.slot;
    if (name != nullptr) z.name = name;
    out.push_back(z);
    return out;
  }
  const mcat_field_table* t = r->fields;
  if (t == nullptr) return out;
  const bool group = t->group_count > 0;
  for (uint32_t g = 0; group && t->group_names != nullptr && g < t->group_count; ++g) {
    const char* name = get_d_strings(nullptr, t->group_names, g);
    if (name == nullptr) continue;
    out.push_back({t->group_slot, g == 0 ? t->group_slot : t->declared_count + g, name, false});
  }
  const uint32_t slots = t->declared_count + (group ? 1 : 0);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    if (group && slot == t->group_slot) continue;
    if (t->name_offsets == nullptr || t->names == nullptr || t->name_offsets[slot] >= t->names_size)
      continue;
    out.push_back({slot, slot, t->names + t->name_offsets[slot], true});
  }
  return out;
}

// A field name of the form element\attribute="value" names the elements
// that have that attribute value; any other name is an element name.
struct element_filter {
  std::string element;
  std::string attribute;
  std::string value;
  bool filtered = false;
  const char* attribute_or_null() const { return filtered ? attribute.c_str() : nullptr; }
  const char* value_or_null() const { return filtered ? value.c_str() : nullptr; }
};

element_filter split_field_name(const std::string& name) {
  element_filter f;
  f.element = name;
  const size_t slash = name.find('\\');
  if (slash == std::string::npos) return f;
  const size_t equals = name.find('=', slash + 1);
  if (equals == std::string::npos || equals + 2 >= name.size() || name[equals + 1] != '"' ||
      name.back() != '"')
    return f;
  f.element = name.substr(0, slash);
  f.attribute = name.substr(slash + 1, equals - slash - 1);
  f.value = name.substr(equals + 2, name.size() - equals - 3);
  f.filtered = true;
  return f;
}

// The text of the XML elements of a field, with the offset in the document
// text of each of its bytes: the elements' texts joined by a full stop or,
// under the context's xml_text_variant, each enclosed between the bytes
// BC BD and BD BC followed by a full stop. Elements named as paragraph
// markers keep their tags in the text when the markers are active. The
// name "all", when no element has it, stands for the whole text. False
// when memory ran out.
bool xml_field_text(const run& s, const mcat_document* d, const element_filter& f,
                    std::string* text, std::vector<int32_t>* map) {
  text->clear();
  map->clear();
  const bool variant = s.ctx->xml_text_variant != 0;
  d_string* out = new_d_string(256);
  d_int* offsets = new_d_int(256);
  d_strings* pieces = variant ? new_d_strings(16) : nullptr;
  bool ok = out != nullptr && offsets != nullptr && (!variant || pieces != nullptr);
  if (ok) {
    uint32_t count = 0;
    xml_text_request q{};
    q.out = out;
    q.name = f.element.c_str();
    q.attribute = f.attribute_or_null();
    q.value = f.value_or_null();
    q.map_count = &count;
    q.map = offsets;
    q.tag_names = s.ctx->paragraph_markers_active ? s.ctx->paragraph_markers : nullptr;
    q.fall_back = 1;
    q.marker_a = variant ? nullptr : ".";
    if (extract_text_full_xml_reader(&q, d->reader) == 1) {
      const std::string joined(get_d_string(out), length_d_string(out));
      std::vector<int32_t> joined_map(count);
      for (uint32_t k = 0; k < count; ++k) joined_map[k] = get_d_int(offsets, k);
      if (!variant) {
        *text = joined;
        *map = std::move(joined_map);
      } else {
        // The same pieces as a list, found in turn in the joined text for
        // their offsets.
        q.out = nullptr;
        q.map = nullptr;
        q.map_count = nullptr;
        q.list = pieces;
        const int n = extract_text_full_xml_reader(&q, d->reader);
        size_t at = 0;
        for (int i = 0; i < n; ++i) {
          const char* piece = get_d_strings(nullptr, pieces, static_cast<uint32_t>(i));
          if (piece == nullptr) continue;
          const size_t len = std::strlen(piece);
          const size_t found = joined.find(piece, at, len);
          const size_t from = found == std::string::npos ? at : found;
          const int64_t first = document_offset(&joined_map, static_cast<int64_t>(from));
          text->append("\xBC\xBD");
          map->insert(map->end(), 2, static_cast<int32_t>(first));
          for (size_t k = 0; k < len; ++k) {
            text->push_back(piece[k]);
            map->push_back(found == std::string::npos
                               ? static_cast<int32_t>(first)
                               : static_cast<int32_t>(document_offset(
                                     &joined_map, static_cast<int64_t>(found + k))));
          }
          const int32_t end = map->empty() ? 0 : map->back();
          text->append("\xBD\xBC.");
          map->insert(map->end(), 3, end);
          if (found != std::string::npos) at = found + len;
        }
      }
    }
  }
  free_d_string(out);
  if (offsets != nullptr) free_d_int(offsets);
  free_d_strings(pieces, 0);
  return ok;
}

// Runs the rule set's weighted categorizer over a field text: each
// category it reports becomes a score triple (its rule, its score, its
// place) after those of earlier fields.
void run_wcat(run& s, const std::string& text) {
  if (!s.wcat_context) s.wcat_context.reset(new_wcat_match_context());
  if (!s.wcat_context) return;
  wcat_result found;
  const int n = apply_wcat(&found, text.c_str(), nullptr, s.rules->wcat, s.wcat_context.get());
  for (int i = 0; i < n && 3 * static_cast<size_t>(i) + 2 < found.triples.size(); ++i) {
    const auto k = static_cast<uint32_t>(i);
    set_d_float(s.engine->scores, 3 * s.wcat_count, found.triples[3 * k]);
    set_d_float(s.engine->scores, 3 * s.wcat_count + 1, found.triples[3 * k + 1]);
    set_d_float(s.engine->scores, 3 * s.wcat_count + 2, static_cast<float>(s.wcat_count));
    ++s.wcat_count;
  }
}

// The text of the tree's elements of a field (every element for "all"),
// their text children joined by blanks; with an attribute qualifier only
// the elements that have that attribute value. Names compare ignoring
// ASCII case, attribute names as the parsers stored them (lower case).
std::string tree_field_text(const xml_tree* tree, const element_filter& f) {
  std::string out;
  if (tree == nullptr) return out;
  const bool all = f.element == "all";
  std::string attribute = f.attribute;
  for (char& ch : attribute)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (const xml_node* n : tree->nodes) {
    if (n == nullptr || n->kind != XML_NODE_ELEMENT) continue;
    const char* name = xml_node_name(n);
    if (!all && (name == nullptr || strcasecmp(name, f.element.c_str()) != 0)) continue;
    if (f.filtered) {
      const xml_attribute* a = xml_node_attribute_by_name(n, attribute.c_str());
      const char* v = a != nullptr ? xml_attribute_value(a) : nullptr;
      if (v == nullptr || f.value != v) continue;
    }
    for (const xml_node* c : n->children) {
      if (c == nullptr || c->kind != XML_NODE_TEXT) continue;
      const char* t = xml_node_text(c);
      if (!out.empty()) out.push_back(' ');
      if (t != nullptr) out += t;
    }
  }
  return out;
}

// Whether the document's element tree holds an element.
bool tree_has_elements(const mcat_document* d) {
  if (d->is_xml == 0 || d->tree == nullptr) return false;
  for (const xml_node* n : d->tree->nodes)
    if (n != nullptr && n->kind == XML_NODE_ELEMENT) return true;
  return false;
}

// The spans of one field matched and recorded; returns the field's token
// count. In tree mode the spans are cut from the normalized text and each
// span's raw text is the part of the field text the map gives for it,
// until a span maps backwards (the map is then dropped for the field).
uint32_t match_field(run& s, const std::string& text, bool tree_mode, uint32_t zone,
                     const mcat_matcher* m, int32_t weight_number, int32_t mode) {
  std::string normalized;
  std::vector<int32_t> norm_map;
  if (tree_mode) {
    d_string* out = new_d_string(text.size() + 1);
    d_int* offsets = new_d_int(static_cast<uint32_t>(text.size() + 2));
    if (out != nullptr && offsets != nullptr) {
      normalize_xml_field_text(out, text.c_str(), s.ctx->decode_entities, offsets);
      normalized.assign(get_d_string(out), length_d_string(out));
      norm_map.resize(normalized.size() + 1);
      for (size_t k = 0; k <= normalized.size(); ++k)
        norm_map[k] = get_d_int(offsets, static_cast<uint32_t>(k));
    }
    free_d_string(out);
    if (offsets != nullptr) free_d_int(offsets);
    if (out == nullptr || offsets == nullptr) return 0;
  }
  const std::string& cut = tree_mode ? normalized : text;
  bool mapped = tree_mode;
  s.norm_map = mapped ? &norm_map : nullptr;
  std::vector<span> spans;
  cut_spans(s, &spans, cut.c_str(), cut.size());
  uint32_t tokens = 0;
  std::string raw;
  for (size_t i = 0; i < spans.size(); ++i) {
    const span& sp = spans[i];
    const char* raw_text = nullptr;
    if (mapped && sp.length > 0) {
      const int32_t from = norm_map[sp.first];
      const int32_t to = norm_map[sp.first + sp.length - 1];
      if (to < from) {
        mapped = false;
        s.norm_map = nullptr;
      } else {
        // The last character's whole entity belongs to the span.
        const int32_t end = norm_map[sp.first + sp.length];
        raw.assign(text, static_cast<size_t>(from), static_cast<size_t>(end - from));
        raw_text = raw.c_str();
      }
    }
    tokens += record_term_hits(s, tokens, cut.c_str(), sp, raw_text, i == 0, i + 1 == spans.size(),
                               zone, m, weight_number, mode);
  }
  s.norm_map = nullptr;
  return tokens;
}

// One zone: the field's text, its field-existence hits, its spans matched
// and recorded, and its first and last tokens in the term-hit store.
void categorize_zone(run& s, const mcat_document* d, const zone_pass& z, bool xml, bool tree_mode,
                     const std::string& plain_text) {
  const mcatrules* rules = s.rules;
  const mcat_field_table* fields = rules->fields;
  mcatrules_context* ctx = s.ctx;
  mcat_term_hits* hits = s.engine->term_hits;
  s.slot = z.slot;
  s.concept_cursor = 0;
  s.held.clear();
  int32_t weight_number = static_cast<int32_t>(MV_NONE);
  if (!z.name.empty() && ctx->field_weight_index != nullptr) {
    const uint32_t w = find_hash_string(z.name.c_str(), ctx->field_weight_index);
    if (w != MV_NONE) weight_number = static_cast<int32_t>(w);
  }
  const mcat_matcher* m = field_matcher_mcatrules(rules, z.slot);
  const bool skipped = z.declared && fields != nullptr && fields->field_skip != nullptr &&
                       fields->field_skip[z.slot] != 0;
  const element_filter filter = split_field_name(z.name);
  std::string xml_text;
  std::vector<int32_t> map;
  if (tree_mode)
    xml_text = tree_field_text(d->tree, filter);
  else if (xml && m != nullptr && !skipped)
    xml_field_text(s, d, filter, &xml_text, &map);
  const std::string& text = xml ? xml_text : plain_text;
  s.field_map = xml && !tree_mode ? &map : nullptr;
  uint32_t field_tokens = 0;
  if (!text.empty()) {
    if (rules->wcat != nullptr) run_wcat(s, text);
    if (z.declared) add_field_existence_hits(s, z.slot, z.zone, 1);
    if (!skipped && m != nullptr) {
      int32_t mode = 0;
      const bool field_modes = fields != nullptr && fields->has_field_modes != 0;
      if (field_modes || ctx->uniform_matcher_option) {
        mode = 1;
        if (field_modes && !ctx->uniform_matcher_option)
          mode = get_d_int(fields->field_modes, z.slot);
      }
      field_tokens = match_field(s, text, tree_mode, z.zone, m, weight_number, mode);
    }
  } else if (xml && z.declared) {
    // In tree mode a field without text counts as absent.
    const int present =
        tree_mode ? 0
                  : has_element_xml_reader(d->reader, filter.element.c_str(),
                                           filter.attribute_or_null(), filter.value_or_null());
    add_field_existence_hits(s, z.slot, z.zone, present != 0 ? 1 : 0);
  }
  s.field_map = nullptr;
  set_d_int(hits->zone_first_tokens, z.zone, static_cast<int32_t>(s.token_total));
  if (s.token_total + field_tokens > 0)
    set_d_int(hits->zone_last_tokens, z.zone,
              static_cast<int32_t>(s.token_total + field_tokens - 1));
  s.token_total += field_tokens;
}

// ---- rule scoring ----

// Score triples (rule, score, slot): the larger score first; equal or
// unordered scores compare equal.
int compare_score_descending(const float* a, const float* b) {
  if (a[1] > b[1]) return -1;
  if (a[1] < b[1]) return 1;
  return 0;
}

int compare_pair_ascending(const int32_t* a, const int32_t* b) {
  for (int k = 0; k < 2; ++k) {
    const auto x = static_cast<uint32_t>(a[k]);
    const auto y = static_cast<uint32_t>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The value of a leaf whose term hit.
float leaf_value(const run& s, const rule_term_list* list, uint32_t entry, bool fixed_weight) {
  const auto term = static_cast<uint32_t>(get_d_int(list->entry_terms, entry));
  if (term_silent(s.rules, term)) return 0;
  const auto occurrences = static_cast<float>(get_d_int(list->entry_occurrences, entry));
  float v = 1.0F;
  if (s.method == 2 || (s.method == 4 && fixed_weight)) v = occurrences;
  return v * field_weight(s.ctx, get_d_int(list->entry_weight_numbers, entry));
}

const int32_t* stored_hits(const rule_term_list* list, uint32_t entry, uint32_t* count) {
  *count = static_cast<uint32_t>(get_d_int(list->entry_stored, entry));
  if (*count == 0) return nullptr;
  return data_d_int(list->stored_hits) + get_d_int(list->entry_offsets, entry);
}

void matched_terms_of(run& s, uint32_t rule) {
  if (!s.ctx->collect_matched_terms || s.rules->term_ordinal == nullptr) return;
  mcat_result* r = s.result;
  uint32_t count = 0;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < s.records.size(); i += HIT_WORDS) {
    const auto term = static_cast<uint32_t>(s.records[i]);
    if (term >= s.rules->term_count || term_silent(s.rules, term)) continue;
    if (std::find(seen.begin(), seen.end(), term) != seen.end()) continue;
    seen.push_back(term);
    set_d_int2(r->matched_terms, rule, count++, static_cast<int32_t>(s.rules->term_ordinal[term]));
  }
  set_d_int(r->matched_term_counts, rule, static_cast<int32_t>(count));
}

bool has_parameter(uint32_t word) {
  return word == RULE_MIN || word == RULE_DIST || word == RULE_START || word == RULE_END ||
         word == RULE_MINOC || word == RULE_MAXPAR || word == RULE_MAXSENT || word == RULE_PARPOS ||
         word == RULE_ORDDIST || word == RULE_MAXOC || word == RULE_NOTINDIST;
}

// Whether the NOT nodes of a node list carry a child count (always 1), as
// the rule compiler writes them, rather than none: true when the list read
// that way is one complete tree of exactly `length` words.
bool not_has_count(const uint32_t* code, uint32_t length) {
  std::vector<uint32_t> remaining;  // children still to come, per open node
  uint32_t pc = 0;
  while (pc < length) {
    const uint32_t word = code[pc++];
    if (word < 1000) {
      if (word == 0 || word > RULE_NOTINDIST) return false;
      if (has_parameter(word)) ++pc;
      if (pc >= length) return false;
      const uint32_t k = code[pc++];
      if (word == RULE_NOT && k != 1) return false;
      if (k > 0) {
        remaining.push_back(k);
        continue;
      }
    }
    // A complete child: close every node that has all its children.
    for (;;) {
      if (remaining.empty()) return pc == length;
      if (--remaining.back() > 0) break;
      remaining.pop_back();
    }
  }
  return false;
}

uint32_t scaled(uint32_t n, float scale) {
  if (scale == 0.0F) return n;
  const auto v = static_cast<uint32_t>(std::nearbyint(static_cast<float>(n) * scale));
  return v == 0 ? 1 : v;
}

// The rule's hits of the slot into the engine's term list, ordered by term
// (and first token when positions count). False when memory ran out.
bool collect_rule_hits(run& s, uint32_t slot, bool positions) {
  mcat_engine* e = s.engine;
  rule_term_list* list = e->rule_terms;
  reset_rule_term_list(list);
  d_string* raw = new_d_string(64);
  if (raw == nullptr) return false;
  const uint32_t n = get_int_lists(raw, slot, e->term_hits->slot_hits, nullptr);
  e->rule_hits.assign(reinterpret_cast<const int32_t*>(get_d_string(raw)),
                      reinterpret_cast<const int32_t*>(get_d_string(raw)) + n * HIT_WORDS);
  free_d_string(raw);
  // Records come back newest first: order them by term (and first token).
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = n - 1 - i;
  const int32_t* h = e->rule_hits.data();
  if (positions)
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return compare_pair_ascending(h + a * HIT_WORDS, h + b * HIT_WORDS) < 0;
    });
  else
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return static_cast<uint32_t>(h[a * HIT_WORDS]) < static_cast<uint32_t>(h[b * HIT_WORDS]);
    });
  for (uint32_t i : order)
    if (!add_hit_rule_term_list(list, static_cast<uint32_t>(h[i * HIT_WORDS]), h + i * HIT_WORDS,
                                positions ? 1 : 0))
      return false;
  return true;
}

// A rule of one term (code word term + 1000): 1 when the list's first entry
// is that term, with its value, records and matched term.
int score_single_term(run& s, uint32_t rule, uint32_t word, float* score_out) {
  const rule_term_list* list = s.engine->rule_terms;
  if (list->entry_count == 0 ||
      static_cast<uint32_t>(get_d_int(list->entry_terms, 0)) != word - 1000)
    return 0;
  *score_out = leaf_value(s, list, 0, true);
  uint32_t count = 0;
  const int32_t* stored = stored_hits(list, 0, &count);
  if (stored != nullptr) s.records.assign(stored, stored + count * HIT_WORDS);
  if (s.ctx->collect_matched_terms && s.rules->term_ordinal != nullptr) {
    set_d_int2(s.result->matched_terms, rule, 0, 0);
    set_d_int(s.result->matched_term_counts, rule, 1);
  }
  return 1;
}

// Where a rule's node weights are read under scoring method 4: the next
// weight and the end of the rule's weights (at == MV_NONE: none).
struct rule_weights {
  uint32_t at = MV_NONE;
  uint32_t end = 0;
};

// Sets up frame f of operator `word` under parent: its parameter and child
// count read from code at *pc (both advance it), the limits the operator
// sets, the contexts it inherits, and its weight. False on a malformed code.
bool set_up_rule_frame(const run& s, rule_frame* f, uint32_t word, rule_frame* parent,
                       const uint32_t* code, uint32_t length, uint32_t* pc, bool not_counted,
                       rule_weights* w) {
  const mcatrules_context* ctx = s.ctx;
  reset_rule_frame(f);
  f->node_code = static_cast<int32_t>(word);
  uint32_t param = 0;
  const bool counted = word != RULE_NOT || not_counted;
  const bool has_param = has_parameter(word);
  if (word == 0 || word > RULE_NOTINDIST) return false;
  if (has_param) {
    if (*pc >= length) return false;
    param = code[(*pc)++];
  }
  if (counted) {
    if (*pc >= length) return false;
    f->child_count = code[(*pc)++];
  } else {
    f->child_count = 1;
  }
  switch (word) {
    case RULE_MIN:
      f->min_count = scaled(param, ctx->min_scale);
      break;
    case RULE_MINOC:
      f->minoc_count = scaled(param, ctx->minoc_scale);
      break;
    case RULE_MAXOC:
      f->maxoc_count = scaled(param, ctx->maxoc_scale);
      break;
    case RULE_DIST:
    case RULE_NOTINDIST:
      f->distance = param;
      break;
    case RULE_START:
      f->start_limit = param;
      break;
    case RULE_END:
      f->end_limit = param;
      break;
    case RULE_MAXPAR:
      f->maxpar_limit = param;
      break;
    case RULE_MAXSENT:
      f->maxsent_limit = param;
      break;
    case RULE_PARPOS:
      f->paragraph_position = param;
      break;
    case RULE_ORDDIST:
      f->orddist_distance = param;
      break;
    default:
      break;
  }
  if (parent != nullptr) {
    const int32_t pcode = parent->node_code;
    f->in_sent = parent->in_sent || pcode == RULE_SENT;
    f->in_par = parent->in_par || pcode == RULE_PAR;
    f->in_dist = parent->in_dist || pcode == RULE_DIST;
    f->dist_limit = pcode == RULE_DIST ? parent->distance : parent->dist_limit;
    f->in_maxpar = parent->in_maxpar || pcode == RULE_MAXPAR;
    f->maxpar_context = pcode == RULE_MAXPAR ? parent->maxpar_limit : parent->maxpar_context;
    f->in_maxsent = parent->in_maxsent || pcode == RULE_MAXSENT;
    f->maxsent_context = pcode == RULE_MAXSENT ? parent->maxsent_limit : parent->maxsent_context;
    f->in_parpos = parent->in_parpos || pcode == RULE_PARPOS;
    f->parpos_context = pcode == RULE_PARPOS ? parent->paragraph_position : parent->parpos_context;
    f->in_start = parent->in_start || pcode == RULE_START;
    f->start_context = pcode == RULE_START ? parent->start_limit : parent->start_context;
  }
  f->weight_type = 0;
  f->weight = 1.0F;
  const mcatrules* r = s.rules;
  if (s.method == 4 && w->at != MV_NONE && w->at < w->end) {
    f->weight_type = static_cast<int32_t>(r->weight_type[w->at]);
    f->weight = r->weight_value[w->at];
    ++w->at;
  }
  f->under_fixed_weight =
      parent != nullptr && (parent->weight_type == 1 || parent->under_fixed_weight) ? 1 : 0;
  return true;
}

// Term t as the parent's next child: found when it is the list's entry at
// *cursor (which then advances), with its value, occurrences and records.
// False when memory ran out.
bool add_term_child(const run& s, rule_frame* parent, uint32_t t, uint32_t* cursor,
                    bool positions) {
  const rule_term_list* list = s.engine->rule_terms;
  const uint32_t i = parent->children_done;
  if (*cursor < list->entry_count &&
      static_cast<uint32_t>(get_d_int(list->entry_terms, *cursor)) == t) {
    const bool fixed = parent->weight_type == 1 || parent->under_fixed_weight;
    set_child_result_rule_frame(parent, i, 1, 1, leaf_value(s, list, *cursor, fixed));
    set_d_int(parent->child_occurrence_counts, i, get_d_int(list->entry_occurrences, *cursor));
    set_d_int(parent->child_occurrence_totals, i, get_d_int(list->entry_occurrences, *cursor));
    uint32_t count = 0;
    const int32_t* stored = stored_hits(list, *cursor, &count);
    if (positions && !append_child_records_rule_frame(parent, i, count, stored)) return false;
    ++*cursor;
  } else {
    set_child_result_rule_frame(parent, i, 1, 0, 0);
    set_d_int(parent->child_occurrence_counts, i, 0);
    set_d_int(parent->child_occurrence_totals, i, 0);
    if (positions && !append_child_records_rule_frame(parent, i, 0, nullptr)) return false;
  }
  ++parent->children_done;
  return true;
}

// The rule's outcome from its top frame f (holds, score): the score under
// a scoring method, and when it holds its records, groups and matched terms.
int finish_rule(run& s, uint32_t rule, const rule_frame* f, int holds, float score, bool positions,
                float* score_out) {
  if (s.method != 0) *score_out = score;
  if (!holds) return 0;
  const int32_t* records = data_d_int(f->records);
  if (positions && records != nullptr)
    s.records.assign(records, records + f->record_count * HIT_WORDS);
  if (f->group_count > 0) {
    uint32_t total = 0;
    for (uint32_t g = 0; g < f->group_count; ++g) {
      const int32_t size = get_d_int(f->group_sizes, g);
      s.group_sizes.push_back(size);
      total += static_cast<uint32_t>(size);
    }
    const int32_t* grouped = data_d_int(f->group_records);
    if (grouped != nullptr) s.group_records.assign(grouped, grouped + total * HIT_WORDS);
  }
  matched_terms_of(s, rule);
  return 1;
}

// Frame f, evaluated, as the next child of p. False when memory ran out.
bool add_frame_child(rule_frame* p, rule_frame* f, int holds, float score, bool positions) {
  const uint32_t i = p->children_done;
  set_child_result_rule_frame(p, i, 0, holds, score);
  set_d_int(p->child_occurrence_counts, i, static_cast<int32_t>(f->occurrence_count));
  set_d_int(p->child_occurrence_totals, i, static_cast<int32_t>(f->occurrence_total));
  if (positions && !append_child_records_rule_frame(p, i, holds ? f->record_count : 0,
                                                    holds ? data_d_int(f->records) : nullptr))
    return false;
  ++p->children_done;
  return true;
}

// Evaluates one rule over its hits: 1 when it matched, with its score and,
// in s.records / s.group_*, its match records and groups. The rule's code
// is read as a prefix walk: an operator word opens a frame, a term word
// (term + 1000) is a leaf of the open frame, and each frame whose children
// are all in is evaluated and becomes a child of the frame below it.
int score_rule_mcatrules(run& s, uint32_t rule, uint32_t slot, float* score_out) {
  const mcatrules* r = s.rules;
  mcat_engine* e = s.engine;
  mcatrules_context* ctx = s.ctx;
  s.records.clear();
  s.group_sizes.clear();
  s.group_records.clear();
  *score_out = 0;
  const bool positions = ctx->record_positions || ctx->record_match_details ||
                         ctx->collect_matched_terms || rule_positional_mcatrules(r, rule) == 1;
  if (!collect_rule_hits(s, slot, positions)) return 0;

  if (rule >= r->rule_count) return 0;
  const uint32_t start = r->rule_node_start[rule];
  const uint32_t length = r->rule_node_count[rule];
  if (length == 0 || start > r->node_word_count || length > r->node_word_count - start) return 0;
  const uint32_t* code = r->node_words + start;
  if (code[0] >= 1000) return score_single_term(s, rule, code[0], score_out);

  rule_frame_stack* stack = e->frames;
  reset_rule_frame_stack(stack);
  std::vector<rule_frame*> open;
  uint32_t cursor = 0;
  rule_weights weights;
  if (s.method == 4 && r->weight_count > 0 && r->rule_weight_start != nullptr) {
    weights.at = r->rule_weight_start[rule];
    weights.end = rule + 1 < r->rule_count ? r->rule_weight_start[rule + 1] : r->weight_count;
    weights.end = std::min(weights.end, r->weight_count);
  }
  const bool not_counted = not_has_count(code, length);
  uint32_t pc = 0;
  while (pc < length) {
    const uint32_t word = code[pc++];
    rule_frame* parent = open.empty() ? nullptr : open.back();
    if (word < 1000) {
      rule_frame* f = next_rule_frame(stack);
      if (f == nullptr) return 0;
      if (!set_up_rule_frame(s, f, word, parent, code, length, &pc, not_counted, &weights))
        return 0;
      open.push_back(f);
      if (f->child_count > 0) continue;
    } else {
      if (parent == nullptr) return 0;
      if (!add_term_child(s, parent, word - 1000, &cursor, positions)) return 0;
    }
    // Evaluate every frame that has all its children.
    while (!open.empty() && open.back()->children_done >= open.back()->child_count) {
      rule_frame* f = open.back();
      open.pop_back();
      float score = 0;
      const int holds = evaluate_rule_mcat_context(f, &score, s.method, positions ? 1 : 0,
                                                   e->term_hits, e->int_pool);
      if (holds && positions) sort_records_rule_frame(f);
      if (open.empty()) return finish_rule(s, rule, f, holds, score, positions, score_out);
      if (!add_frame_child(open.back(), f, holds, score, positions)) return 0;
    }
  }
  return 0;
}

// The relevance of a kept rule under scoring method 3.
float relevance(run& s, uint32_t token_count) {
  mcat_result* res = s.result;
  const uint32_t bands = res->band_count > 0 ? res->band_count : 3;
  if (!s.bands_set) {
    for (uint32_t b = 0; b < bands; ++b)
      set_d_int(res->band_limits, b, static_cast<int32_t>(token_count / bands * (b + 1)));
    s.bands_set = true;
  }
  float sums[3] = {0, 0, 0};
  std::vector<int32_t>& positions = s.engine->positions;
  positions.clear();
  for (size_t i = 0; i < s.records.size(); i += HIT_WORDS) {
    const int32_t* rec = s.records.data() + i;
    if (term_silent(s.rules, static_cast<uint32_t>(rec[HIT_TERM]))) continue;
    const int32_t p = rec[HIT_FIRST_TOKEN];
    positions.push_back(p);
    if (p < 11) continue;
    for (uint32_t b = 0; b < bands && b < 3; ++b)
      if (get_d_int(res->band_limits, b) > p) {
        sums[b] += field_weight(s.ctx, rec[HIT_WEIGHT_NUMBER]);
        break;
      }
  }
  std::sort(positions.begin(), positions.end());
  const int32_t p0 = positions.empty() ? 0 : positions[0];
  const size_t w = 4 * positions.size() / 5;
  float factor = 1.0F;
  if (w >= 1) {
    int32_t best = -1;
    int32_t best_first = 0;
    for (size_t i = 0; i + w <= positions.size(); ++i) {
      const int32_t width = positions[i + w - 1] - positions[i];
      if (best < 0 || width < best) {
        best = width;
        best_first = positions[i];
      }
    }
    const float relative = static_cast<float>(best) * (1.0F / static_cast<float>(token_count));
    if (best_first > get_d_int(res->band_limits, 0) && relative < 0.1F) factor = 0.5F;
  }
  const auto b0 = static_cast<uint32_t>(std::nearbyint(sums[0]));
  const auto b1 = static_cast<uint32_t>(std::nearbyint(sums[1]));
  const auto b2 = static_cast<uint32_t>(std::nearbyint(sums[2]));
  const uint32_t total = b0 + b1 + b2;
  const uint32_t most = max_of_three(b0, b1, b2);
  float value = 0;
  if (token_count < 200) {
    value = total_relevance(total, token_count) * 10.0F * factor;
  } else {
    const uint32_t size = token_count / 3;
    const float mix = 0.5F * total_relevance(total, token_count) +
                      0.25F * band_relevance(b0, size) + 0.15F * band_relevance(b1, size) +
                      0.1F * band_relevance(b2, size);
    const float part = mix * 0.6F;
    const auto whole = static_cast<float>(
        (static_cast<double>(part) + 0.4 * static_cast<double>(band_relevance(most, size))) * 10.0);
    value = whole * factor;
  }
  if (p0 <= 11) {
    if (value >= 9.5F && value < 10.0F)
      value += 0.1F;
    else if (value >= 9.0F && value < 9.5F)
      value += 0.2F;
    else if (value >= 7.0F && value < 9.0F)
      value += 0.5F;
    else if (value < 7.0F)
      value += 1.0F;
  }
  return value;
}

void record_matches(run& s, uint32_t rule, uint32_t candidate) {
  if (!s.ctx->record_positions || selected_by_expansion_mcatrules_context(rule, s.ctx)) return;
  record_matches_mcat_result(
      s.result, static_cast<uint32_t>(s.records.size() / HIT_WORDS), s.records.data(),
      s.ctx->record_match_details, rule, candidate, s.engine->term_hits, s.rules, s.ctx,
      static_cast<uint32_t>(s.group_sizes.size()), s.group_sizes.data(), s.group_records.data());
}

// Copies row `from` of a per-candidate table into row `to` of another.
void copy_row(d_int2* to, uint32_t to_row, const d_int2* from, uint32_t from_row, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) set_d_int2(to, to_row, k, get_d_int2(from, from_row, k));
}

void rank(run& s, uint32_t n) {
  mcat_result* res = s.result;
  std::vector<uint32_t> order(n);
  const float* triples = data_d_float(s.engine->scores);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return compare_score_descending(triples + 3 * a, triples + 3 * b) < 0;
  });
  const bool details = s.ctx->record_match_details != 0;
  d_int2* token_spans = details ? new_d_int2(100) : nullptr;
  res->result_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float* t = triples + 3 * order[i];
    const auto rule = static_cast<int32_t>(std::lround(t[0]));
    const auto j = static_cast<uint32_t>(std::lround(t[2]));
    set_d_int(res->result_rules, i, rule);
    set_d_float(res->result_scores, i, t[1]);
    if (details) {
      const int32_t count = get_d_int(res->match_counts, j);
      const auto c = static_cast<uint32_t>(std::max(count, 0));
      set_d_int(res->ranked_match_counts, i, count);
      copy_row(res->ranked_match_spans, i, res->match_spans, j, 2 * c);
      if (token_spans != nullptr) copy_row(token_spans, i, res->match_token_spans, j, 2 * c);
      copy_row(res->ranked_match_values, i, res->match_values, j, c);
      copy_row(res->ranked_match_infos, i, res->match_infos, j, c);
    }
    set_d_int(res->ranked_rule_values, i, get_d_int(res->rule_values, j));
    ++res->result_count;
  }
  if (details) {
    std::swap(res->ranked_match_counts, res->match_counts);
    std::swap(res->ranked_match_spans, res->match_spans);
    if (token_spans != nullptr) std::swap(token_spans, res->match_token_spans);
  }
  if (token_spans != nullptr) free_d_int2(token_spans);
}

}  // namespace

void normalize_xml_field_text(d_string* output, const char* text, int32_t decode,
                              d_int* offset_map) {
  clear_d_string(output);
  uint32_t out_count = 0;
  auto put = [&](char ch, size_t from) {
    add_char_d_string(output, ch);
    if (offset_map != nullptr) set_d_int(offset_map, out_count, static_cast<int32_t>(from));
    ++out_count;
  };
  static constexpr struct {
    const char* name;
    char decoded;
  } kEntities[] = {{"&amp;", '&'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&lt;", '<'}, {"&quot;", '"'}};
  const size_t n = text != nullptr ? std::strlen(text) : 0;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < n &&
        static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      put(' ', i);
      put(' ', i + 1);
      i += 2;
      continue;
    }
    if (c == '&') {
      bool done = false;
      for (const auto& e : kEntities) {
        const size_t len = std::strlen(e.name);
        if (std::strncmp(text + i, e.name, len) != 0) continue;
        put(e.decoded == '\'' && decode == 0 ? ' ' : e.decoded, i);
        i += len;
        done = true;
        break;
      }
      if (done) continue;
    }
    char out = c;
    if (c == '\'') out = decode != 0 ? c : ' ';
    if (c == ',' || c == '/') out = ' ';
    if (c == '?') out = decode != 0 ? c : '.';
    put(out, i);
    ++i;
  }
  if (offset_map != nullptr) set_d_int(offset_map, out_count, static_cast<int32_t>(n));
}

int is_blank_text(const char* text, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return 0;
  }
  return 1;
}

uint32_t categorize_mcatrules(mcat_result* result, mcat_document* document, const mcatrules* rules,
                              mcatrules_context* ctx, mcat_engine* engine,
                              const case_mapping* case_map, int32_t option,
                              const uni_punc_mapping* punctuation,
                              const static_hash_string* term_weights) {
  if (result == nullptr || document == nullptr || rules == nullptr || ctx == nullptr ||
      engine == nullptr)
    return 0;
  const mcat_field_table* fields = rules->fields;
  // Concept terms are extracted without the concept set's relation rules
  // under option 1, so that relation rules naming concepts of their own set
  // do not run themselves again.
  if (engine->matcher_work != nullptr)
    engine->matcher_work->concepts_without_relations = option != 0 ? 1 : 0;
  // Set-up.
  if (fields != nullptr && fields->list_count > 0 && fields->name_list != nullptr) {
    set_paragraph_markers_active_mcatrules_context(ctx, 1);
    for (uint32_t i = 0; i < fields->list_count; ++i) {
      const char* name = get_static_d_strings(i, fields->name_list);
      if (name != nullptr) add_paragraph_marker_mcatrules_context(ctx, name);
    }
  }
  if (ctx->xml_text_variant == 0 && fields != nullptr)
    ctx->xml_text_variant = static_cast<int32_t>(fields->context_option);
  if (rules->paragraph_tokenizer != nullptr && !ctx->markers_initialized)
    set_paragraph_markers_to_ignore_tag_mcatrules_context(ctx, rules);
  run s;
  s.result = result;
  s.rules = rules;
  s.ctx = ctx;
  s.engine = engine;
  s.case_map = case_map;
  s.punctuation = punctuation;
  s.weights = term_weights;
  s.method = ctx->scoring_method;
  if (s.method == 3) {
    ctx->record_positions = 1;
    ctx->record_match_details = 1;
  }
  mcat_term_hits* hits = engine->term_hits;
  reset_mcat_term_hits(hits, rules);
  reset_mcat_result(result);
  // Tree mode: the caller filled the document's element tree.
  const bool tree_mode = tree_has_elements(document);
  const bool xml = tree_mode || has_xml_mcat_document(document) != 0;
  hits->document_is_xml = xml ? 1 : 0;
  hits->xml_tree_text = tree_mode ? 1 : 0;

  std::string text;
  if (!xml) {
    text = get_d_string(document->text);
    if (document->is_html) blank_html_markup(text.data(), 1);
  }
  // In tree mode the field texts share no offsets with one text-wide run:
  // the field matchers find the concepts span by span.
  if (rules->concept_matcher != nullptr && !tree_mode) {
    if (xml) {
      // The text of every element, with the offsets that place it.
      std::string all;
      std::vector<int32_t> map;
      element_filter every;
      every.element = "all";
      if (xml_field_text(s, document, every, &all, &map)) run_concepts_once(s, all, &map);
    } else {
      run_concepts_once(s, text, nullptr);
    }
  }
  for (const zone_pass& z : zone_passes(rules, xml))
    categorize_zone(s, document, z, xml, tree_mode, text);
  const uint32_t token_count = s.token_total;

  // Rule evaluation, level by level.
  // The weighted categorizer's triples lead the scores list.
  uint32_t kept = s.wcat_count;
  uint32_t order = s.wcat_count;
  const uint32_t levels = rules->level_count > 0 ? rules->level_count : 1;
  for (uint32_t level = 0; level < levels; ++level) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(get_d_int(hits->level_slot_counts, level));
         ++i) {
      const auto sl = static_cast<uint32_t>(get_d_int2(hits->level_slots, level, i));
      const auto rule = static_cast<uint32_t>(get_d_int(hits->slot_rules, sl));
      float score = 0;
      if (s.method == 0 && !ctx->record_positions && !ctx->collect_matched_terms &&
          rules->rule_or_only != nullptr && rule < rules->rule_count &&
          rules->rule_or_only[rule] == 1) {
        s.records.assign(HIT_WORDS, 0);
        s.group_sizes.clear();
        s.group_records.clear();
      } else if (!score_rule_mcatrules(s, rule, sl, &score)) {
        continue;
      }
      if (s.method == 2) {
        const float threshold = ctx->threshold_set ? ctx->threshold : rules->score_threshold;
        if (threshold != 0.0F && score < threshold) continue;
      }
      if (s.method == 3) score = relevance(s, token_count);
      if (s.method == 0) {
        set_d_int(result->result_rules, result->result_count++, static_cast<int32_t>(rule));
      } else {
        const float triple[3] = {static_cast<float>(rule), score, static_cast<float>(order)};
        for (uint32_t k = 0; k < 3; ++k) set_d_float(engine->scores, 3 * kept + k, triple[k]);
      }
      record_matches(s, rule, order);
      if (rules->level_count > 1 && rules->rule_macro_set != nullptr &&
          rules->rule_macro_set[rule] != MV_NONE) {
        const auto count = static_cast<uint32_t>(s.records.size() / HIT_WORDS);
        for_each_action_term(rules, rules->rule_macro_set[rule], [&](uint32_t term) {
          add_term_hits_mcat_term_hits(hits, term, count, s.records.data(), ctx->selected_index,
                                       ctx->selected_count, rules);
        });
      }
      ++order;
      ++kept;
    }
  }
  if (s.method != 0 && kept > 0) rank(s, kept);
  if (ctx->collect_multiword_matches) {
    clear_d_string(result->multiword_text);
    const char* t = get_d_string(hits->multiword_texts);
    uint64_t at = 0;
    for (uint32_t i = 0; i < hits->multiword_count; ++i) {
      if (i > 0) add_char_d_string(result->multiword_text, ',');
      cat_d_string(result->multiword_text, t + at);
      at += std::strlen(t + at) + 1;
    }
    result->multiword_count = hits->multiword_count;
  }
  return s.method == 0 ? result->result_count : kept;
}

uint32_t categorize_text_mcatrules_with_option(mcat_result* result, const char* text,
                                               const mcatrules* rules, mcatrules_context* ctx,
                                               mcat_engine* engine, int32_t option,
                                               const static_hash_string* term_weights,
                                               const case_mapping* case_map) {
  reset_mcat_result(result);
  mcat_document* d = engine->document;
  // An XML text that does not parse is categorized as plain text (its
  // reader then holds no tree); the document stays an XML one for the
  // next text.
  // The text replaces the document's: an element tree filled for an
  // earlier text no longer describes it.
  xml_tree_clear(d->tree);
  if (d->is_xml) parse_xml_mcat_document(d, text);
  if (!set_text_mcat_document(d, text)) return 0;
  ctx->record_positions = 1;
  clear_hash_long(result->span_scratch);
  expand_selection_mcatrules_context(ctx, rules);
  categorize_mcatrules(result, d, rules, ctx, engine, case_map, option, nullptr, term_weights);
  return sort_spans_mcat_result(result);
}

uint32_t categorize_text_mcatrules(mcat_result* result, const char* text, const mcatrules* rules,
                                   mcatrules_context* ctx, mcat_engine* engine,
                                   const static_hash_string* term_weights,
                                   const case_mapping* case_map) {
  return categorize_text_mcatrules_with_option(result, text, rules, ctx, engine, 1, term_weights,
                                               case_map);
}

uint32_t categorize_text_mcatrules_option0(mcat_result* result, const char* text,
                                           const mcatrules* rules, mcatrules_context* ctx,
                                           mcat_engine* engine,
                                           const static_hash_string* term_weights,
                                           const case_mapping* case_map) {
  return categorize_text_mcatrules_with_option(result, text, rules, ctx, engine, 0, term_weights,
                                               case_map);
}
