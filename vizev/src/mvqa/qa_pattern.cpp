/*
 * Turns question patterns into automata in two stages. The build functions write a pattern as text
 * from a parsed question or a term list. compile_qa_pattern reads that text back into a
 * parsed_pattern and builds match_fso from it, so the writers and parsers must agree on the
 * syntax. An exact pattern may be joined with a second scramble pattern; the result is then their
 * union. Compilation runs once until reset_qa_pattern clears the flag, and the words it meets are
 * numbered through the qa_vocabulary passed in.
 */
#include "mvqa/qa_pattern.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvqa/term_list.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

// ---- vocabulary ----

uint32_t find_qa_vocabulary(qa_vocabulary* v, const char* text) {
  return v->terms != nullptr ? find_alph_o(v->terms, text) : MV_NONE;
}

// Request ids start at the size of the vocabulary: with 1000 terms, the first missing word gets
// 1000, the next 1001, and asking for the first again gives 1000. This holds only while the
// vocabulary keeps its size, since base is read afresh at each call.
uint32_t lookup_qa_vocabulary(qa_vocabulary* v, const char* text) {
  const uint32_t id = find_qa_vocabulary(v, text);
  if (id != MV_NONE) return id;
  auto it = v->request_ids.find(text);
  if (it != v->request_ids.end()) return it->second;
  const uint32_t base = v->terms != nullptr ? v->terms->size(v->terms) : 0;
  const uint32_t made = base + static_cast<uint32_t>(v->request_words.size());
  v->request_words.emplace_back(text);
  v->request_ids.emplace(text, made);
  return made;
}

// The inverse of lookup_qa_vocabulary: ids below the vocabulary's size are read through a
// temporary d_string, the others index request_words after base is taken off. The subtraction
// cannot wrap, because smaller ids have already returned.
std::string text_qa_vocabulary(qa_vocabulary* v, uint32_t id) {
  const uint32_t base = v->terms != nullptr ? v->terms->size(v->terms) : 0;
  if (id < base) {
    d_string* s = new_d_string(32);
    if (s == nullptr) return std::string();
    string_of_id_alph_o(v->terms, s, id);
    std::string text = get_d_string(s);
    free_d_string(s);
    return text;
  }
  if (id - base < v->request_words.size()) return v->request_words[id - base];
  return std::string();
}

uint32_t kind_qa_vocabulary(const qa_vocabulary* v, uint32_t id) {
  return v->kinds != nullptr && id < v->nb_kinds ? v->kinds[id] : MV_NONE;
}

// MV_NONE, which kind_qa_vocabulary gives for an id without a table entry, is not below itself and
// so is not taken for an index number; it ends as QA_SLOT_NONE.
qa_slot_kind slot_kind_qa_vocabulary(uint32_t kind) {
  if (kind == QA_KIND_CONCEPT) return QA_SLOT_CONCEPT;
  if (kind < MV_NONE) return QA_SLOT_TERM;
  if (kind >= QA_KIND_IGNORED_FIRST && kind <= QA_KIND_IGNORED_LAST) return QA_SLOT_IGNORED;
  return QA_SLOT_NONE;
}

// ---- records ----

parsed_pattern* new_parsed_pattern() { return new parsed_pattern(); }

void free_parsed_pattern(parsed_pattern* parsed, int32_t owner) {
  if (parsed == nullptr || !ref_release_owned(parsed->refcount, parsed->owner, owner)) return;
  delete parsed;
}

// The parse record exists from the start, since compile_qa_pattern writes into it unchecked; the
// automata stay null until a compilation needs them.
qa_pattern* new_qa_pattern() {
  qa_pattern* pattern = new qa_pattern();
  pattern->parsed = new_parsed_pattern();
  return pattern;
}

namespace {

// Clearing the caller's pointer makes a second release harmless and lets prepare build a new
// automaton in the same slot.
void release_fso(FSOBJECT*& fso, int32_t owner) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, owner);
  fso = nullptr;
}

}  // namespace

void free_qa_pattern(qa_pattern* pattern, int32_t owner) {
  if (pattern == nullptr || !ref_release_owned(pattern->refcount, pattern->owner, owner)) return;
  free_parsed_pattern(pattern->parsed, owner);
  release_fso(pattern->match_fso, owner);
  release_fso(pattern->work_fso, owner);
  release_fso(pattern->exact_fso, owner);
  release_fso(pattern->scramble_fso, owner);
  delete pattern;
}

// Needed after a text has changed: the build functions leave the flag alone, and
// compile_qa_pattern returns at once while it is 1. The old automata stay in place until that next
// compilation clears them.
void reset_qa_pattern(qa_pattern* pattern) { pattern->compiled = 0; }

// ---- parsing ----

namespace {

// Text from p up to the first of the stop characters (or the end).
std::string take_until(const char*& p, const char* stops) {
  const char* start = p;
  while (*p != '\0' && strchr(stops, *p) == nullptr) ++p;
  // p is left on the stop character, not past it, so the caller can tell a stop from the end of
  // the text by looking at *p.
  return std::string(start, p);
}

template <class T>
std::vector<T>& row(std::vector<std::vector<T>>& rows, uint32_t i) {
  // Rows grow but never shrink, so a record parsed twice may still hold words of the earlier text.
  // Readers must go by the counts (nb_slots, nb_alternatives, group_sizes, rule_sizes), not by the
  // vector sizes. The returned reference is good until rows grows again.
  if (rows.size() <= i) rows.resize(size_t{i} + 1);
  return rows[i];
}

template <class T>
void put(std::vector<T>& v, uint32_t i, T value) {
  if (v.size() <= i) v.resize(size_t{i} + 1);
  v[i] = std::move(value);
}

// "<" word "," number ">" into slot i at position j.
bool parse_scramble_word(parsed_pattern* pp, const char*& p, uint32_t i, uint32_t j) {
  // For "<big,0>" this stores the word "big", the value 0 and the mark 1, and leaves p after the
  // ">". The word cannot contain a comma or ">", and a number that atol cannot read counts as 0.
  if (*p != '<') return false;
  ++p;
  std::string word = take_until(p, ",>");
  if (*p != ',') return false;
  ++p;
  std::string number = take_until(p, ">");
  if (*p != '>') return false;
  ++p;
  put(row(pp->slot_words, i), j, std::move(word));
  put(row(pp->values, i), j, static_cast<int32_t>(atol(number.c_str())));
  put(row(pp->marks, i), j, int32_t{1});
  return true;
}

// p starts after "SCRAMBLE[". The text "<CITY_,1>,(<big,0>|<large,0>)]" gives two slots with 1 and
// 2 alternatives. Text after the closing bracket is not looked at. On a syntax fault nb_slots
// counts the slots completed before it.
bool parse_scramble(parsed_pattern* pp, const char* p) {
  pp->scramble_text = p;
  pp->nb_slots = 0;
  if (*p == ']') return true;
  for (;;) {
    const uint32_t i = pp->nb_slots;
    uint32_t n = 0;
    if (*p == '<') {
      if (!parse_scramble_word(pp, p, i, 0)) return false;
      n = 1;
    } else if (*p == '(') {
      ++p;
      // "()" is accepted as a slot with no alternatives; build_scramble_pattern writes it for a
      // word slot without words.
      if (*p != ')') {
        for (;;) {
          if (!parse_scramble_word(pp, p, i, n)) return false;
          ++n;
          if (*p == '|') {
            ++p;
            continue;
          }
          break;
        }
      }
      if (*p != ')') return false;
      ++p;
    } else {
      return false;
    }
    put(pp->nb_alternatives, i, n);
    pp->nb_slots = i + 1;
    if (*p == ',') {
      ++p;
      continue;
    }
    return *p == ']';
  }
}

// p starts after "EXACT[". The text "the/(big,?)/city|town]" gives groups of 3 and 1 words; "big"
// gets value 1 and mark 0, the others value 0 and mark 10. compile_exact_pattern turns the mark
// into the weight and the value into the flag.
void parse_exact(parsed_pattern* pp, const char* p) {
  pp->nb_groups = 0;
  pp->nb_rules = 0;
  if (*p != ']' && *p != '\0') {
    for (;;) {
      const uint32_t g = pp->nb_groups;
      uint32_t n = 0;
      // Two bars in a row, or a bar at the start, make a group of size 0, which keeps its number
      // and is passed over at compilation.
      if (*p != '|' && *p != ']' && *p != '\0') {
        for (;;) {
          bool optional = false;
          std::string word;
          if (*p == '(') {
            ++p;
            optional = true;
            word = take_until(p, ",/|]");
            if (strncmp(p, ",?)", 3) == 0) p += 3;
          } else {
            word = take_until(p, "/|]");
          }
          put(row(pp->group_words, g), n, std::move(word));
          put(row(pp->values, g), n, int32_t{optional ? 1 : 0});
          put(row(pp->marks, g), n, int32_t{optional ? 0 : 10});
          ++n;
          if (*p != '/') break;
          ++p;
        }
      }
      put(pp->group_sizes, g, n);
      pp->nb_groups = g + 1;
      if (*p == '|') {
        ++p;
        // A bar right before the end opens no further group, so "a|]" has one group, not two.
        if (*p == ']' || *p == '\0') break;
        continue;
      }
      break;
    }
  }
  if (*p == ']') ++p;
  // Rewrite rules.
  while (*p != '\0') {
    // Characters between rules are passed over one at a time until the next "[s/".
    if (strncmp(p, "[s/", 3) != 0) {
      ++p;
      continue;
    }
    p += 3;
    std::string word = take_until(p, "/");
    if (*p != '/') break;
    ++p;
    const uint32_t r = pp->nb_rules;
    std::vector<std::string>& rule = row(pp->rules, r);
    // assign drops what an earlier parse left in this row; without it the push_back calls below
    // would add to the old replacements.
    rule.assign(1, std::move(word));
    while (*p != '\0' && *p != ']') {
      rule.push_back(take_until(p, ",]"));
      if (*p == ',') ++p;
    }
    if (*p == ']') ++p;
    // The word itself is not counted: "[s/CITY_/LOCATION_]" stores two strings and the size 1.
    put(pp->rule_sizes, r, static_cast<uint32_t>(rule.size() - 1));
    pp->nb_rules = r + 1;
  }
}

}  // namespace

// The type is set before the body is parsed, so after a return of 0 a type of 1 does not mean that
// the slots are complete.
int parse_pattern_string(parsed_pattern* parsed, const char* text) {
  if (strncmp(text, "FSO[", 4) == 0) {
    parsed->type = 3;
    return 1;
  }
  if (strncmp(text, "SCRAMBLE[", 9) == 0) {
    parsed->type = 1;
    return parse_scramble(parsed, text + 9) ? 1 : 0;
  }
  if (strncmp(text, "EXACT[", 6) == 0) {
    parsed->type = 2;
    parse_exact(parsed, text + 6);
    return 1;
  }
  return 0;
}

// out grows but is never cut back, so that one vector can serve many calls; only the returned
// number of entries belongs to this word. With the fixed rules "<V:have>" returns 3 and leaves
// anything after the third entry as it was.
uint32_t lookup_pattern_macro(std::vector<std::string>* out, const char* word,
                              const parsed_pattern* parsed) {
  for (uint32_t r = 0; r < parsed->nb_rules && r < parsed->rules.size(); ++r) {
    const std::vector<std::string>& rule = parsed->rules[r];
    if (rule.empty() || rule[0] != word) continue;
    const uint32_t n = parsed->rule_sizes[r];
    if (out->size() < n) out->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = rule[i + 1];
    return n;
  }
  return 0;
}

// ---- builders ----

namespace {

constexpr const char* kFixedRules =
    "[s/<V:be>/is,are,am,were,was][s/<V:have>/has,had,have][s/CITY_/LOCATION_]";

// "CITY" becomes "CITY_", the form the fixed rule for CITY_ looks for, while "City", "CITY_" and
// words with digits stay as they are. An empty word has no character to object and becomes "_".
std::string concept_form(const char* word) {
  std::string form = word;
  bool capitals = true;
  for (const char* c = word; *c != '\0'; ++c)
    if (*c < 'A' || *c > 'Z') capitals = false;
  if (capitals) form += "_";
  return form;
}

}  // namespace

void build_exact_pattern(qa_pattern* pattern, syndic_question* question, const syndic* dict,
                         syndic_work* work) {
  std::string& out = pattern->pattern_text;
  out = "EXACT[";
  syndic_parse* wording = new_syndic_parse();
  const uint32_t n = count_syndic_parses(question);
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) out += "|";
    // A wording that cannot be fetched leaves its bar behind; parse_exact reads that as an empty
    // group or, at the end, as no group.
    if (get_parse_syndic_parses(wording, i, question) == nullptr) continue;
    resolve_syndic_parse(wording, dict, work);
    for (uint32_t j = 0; j < wording->word_count; ++j) {
      if (j > 0) out += "/";
      const std::string form = concept_form(word_syndic_parse(j, wording));
      const uint32_t alternatives = count_alternatives_syndic_parse(j, wording);
      // The flag is tested first, so a flagged word is written as optional even when it has
      // alternatives.
      if (flag1_syndic_parse(j, wording)) {
        out += "(" + form + ",?)";
      } else if (alternatives > 0) {
        for (uint32_t a = 0; a < alternatives; ++a) {
          if (a > 0) out += "/";
          out += alternative_syndic_parse(j, a, wording);
        }
      } else {
        out += form;
      }
    }
  }
  free_syndic_parse(wording, 0);
  out += "]";
  out += kFixedRules;
}

// A slot that is not a word slot gives its first alternative with the number 1; words get 0, in
// brackets unless there is exactly one. A list with such a slot and the words big and large gives
// "SCRAMBLE[<CITY_,1>,(<big,0>|<large,0>)]" if the first alternative is CITY_.
void build_scramble_pattern(qa_pattern* pattern, const term_list* list, int second) {
  std::string out = "SCRAMBLE[";
  for (uint32_t i = 0; i < list->slot_count; ++i) {
    if (i > 0) out += ",";
    const uint32_t n = count_slot_term_list(list, i);
    if (!is_word_slot_term_list(list, i)) {
      out += std::string("<") + alternative_term_list(list, i, 0) + ",1>";
    } else if (n == 1) {
      out += std::string("<") + alternative_term_list(list, i, 0) + ",0>";
    } else {
      out += "(";
      for (uint32_t j = 0; j < n; ++j) {
        if (j > 0) out += "|";
        out += std::string("<") + alternative_term_list(list, i, j) + ",0>";
      }
      out += ")";
    }
  }
  out += "]";
  if (second) {
    pattern->second_pattern_text = std::move(out);
    pattern->has_second_pattern = 1;
  } else {
    pattern->pattern_text = std::move(out);
    // Writing the primary text switches off a second pattern set earlier, so the second one has to
    // be built after it.
    pattern->has_second_pattern = 0;
  }
}

// ---- compilation ----

namespace {

// Band 1 holds the bits of the float itself as its label: 1.0f becomes 0x3F800000 and 0.0f becomes
// 0. memcpy copies the bits without breaking the aliasing rules.
uint32_t float_label(float f) {
  uint32_t bits = 0;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

// The order of the alphabets fixes the order of the labels in every transition built here: term,
// weight, flag.
FSOBJECT* new_qa_pattern_fso(qa_vocabulary* v) {
  alp_float* floats = new_alp_float(0);
  alp_int* ints = new_alp_int(1);
  alph_o* alphabets[3] = {v->terms, floats != nullptr ? alp_float_as_alph_o(floats) : nullptr,
                          ints != nullptr ? alp_int_as_alph_o(ints) : nullptr};
  if (alphabets[1] == nullptr || alphabets[2] == nullptr) return nullptr;
  return new_fso_of_alphabets(3, alphabets, 1);
}

void set_qa_pattern_default(FSOBJECT* fso, qa_vocabulary* v) {
  fso_props* props = fso->props != nullptr ? fso->props(fso) : nullptr;
  if (props == nullptr || props->nb_bands == 0) return;
  props->default_band = 0;
  // When the collection has no term "?", this makes a request id for it, and later lookups with
  // the same qa_vocabulary give the same id.
  props->defaults[0] = lookup_qa_vocabulary(v, "?");
}

namespace {

// Takes the default band off while the generic algorithms treat "?" as a
// plain label, and puts it back.
uint32_t hide_default(FSOBJECT* fso) {
  // The returned band must be handed to show_default afterwards; until then the automaton has no
  // default band and "?" stands for itself alone.
  fso_props* props = fso->props != nullptr ? fso->props(fso) : nullptr;
  if (props == nullptr) return MV_NONE;
  const uint32_t band = props->default_band;
  props->default_band = MV_NONE;
  return band;
}
void show_default(FSOBJECT* fso, uint32_t band) {
  fso_props* props = fso->props != nullptr ? fso->props(fso) : nullptr;
  if (props != nullptr) props->default_band = band;
}

// An empty pattern automaton in *slot (made when absent) with state 0.
bool prepare(FSOBJECT*& slot, qa_vocabulary* v) {
  if (slot == nullptr) {
    slot = new_qa_pattern_fso(v);
    if (slot == nullptr) return false;
    ++slot->refcount;
  }
  slot->clear(slot);
  set_qa_pattern_default(slot, v);
  slot->addState(slot);
  slot->setStateType(slot, 0, 0);
  return true;
}

struct trans_rec {
  uint32_t labels[3];
  uint32_t arrival;
};

// Copies the transitions out first, so the caller can add transitions to the same state while it
// goes through the list. No buffer means an empty list.
std::vector<trans_rec> transitions_of(FSOBJECT* fso, uint32_t state) {
  std::vector<trans_rec> out;
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return out;
  for (fso_trans_buf* t = fso->firstTransX(fso, buf, state); t != nullptr;
       t = fso->nextTransX(fso, t)) {
    trans_rec r{};
    fso->labelsX(fso, r.labels, t);
    r.arrival = fso->arrStateX(fso, t);
    out.push_back(r);
  }
  fso->freeTransX(fso, buf);
  return out;
}

void minimize(FSOBJECT* fso) {
  if (fso->sortTrans != nullptr) fso->sortTrans(fso);
  gmnm_fso(fso, 1, nullptr, nullptr, nullptr);
}

}  // namespace

// Works in three steps: one path per word group, parallel transitions for the rewrite rules, then
// minimising and pruning through work_fso. It returns 1 even when an automaton could not be made.
int compile_exact_pattern(qa_pattern* pattern, qa_vocabulary* v, const parsed_pattern* pp) {
  if (!prepare(pattern->match_fso, v)) return 1;
  if (pattern->work_fso == nullptr) {
    pattern->work_fso = new_qa_pattern_fso(v);
    if (pattern->work_fso == nullptr) return 1;
    ++pattern->work_fso->refcount;
  }
  FSOBJECT* fso = pattern->match_fso;
  const uint32_t groups = pp->nb_groups > 0 ? pp->nb_groups : 1;
  std::vector<uint32_t> labels;
  for (uint32_t g = 0; g < groups; ++g) {
    labels.clear();
    const uint32_t n = g < pp->group_sizes.size() ? pp->group_sizes[g] : 0;
    for (uint32_t j = 0; j < n; ++j) {
      // "the/(big,?)" becomes the triples (the, 10000.0, 0) and (big, 0.0, 1). The optional word
      // is still a step of the path, with no way round it; its weight and flag set it apart.
      const bool plain = pp->marks[g][j] != 0;
      labels.push_back(lookup_qa_vocabulary(v, pp->group_words[g][j].c_str()));
      labels.push_back(float_label(plain ? 10000.0f : 0.0f));
      labels.push_back(static_cast<uint32_t>(pp->values[g][j]));
    }
    // A group without words would otherwise add a path made of the end marker alone.
    if (labels.empty()) continue;
    labels.push_back(FSO_END);
    labels.push_back(0);
    labels.push_back(0);
    add_path_fso(fso, 0, labels.data(), QA_ACCEPT);
  }
  // Rewrite rules: each transition gets parallel ones for the replacements
  // of its word.
  std::vector<std::string> replacements;
  const uint32_t states = fso->nb_states;
  for (uint32_t s = 0; s < states; ++s) {
    // The list is taken before the replacements are added, so rules do not chain: a replacement
    // that is itself the word of a rule is not rewritten again.
    for (const trans_rec& t : transitions_of(fso, s)) {
      const std::string word = text_qa_vocabulary(v, t.labels[0]);
      const uint32_t n = lookup_pattern_macro(&replacements, word.c_str(), pp);
      for (uint32_t i = 0; i < n; ++i) {
        // A replacement keeps weight, flag and arrival state, so beside a CITY_ transition of
        // weight 10000 there is a LOCATION_ one of the same weight to the same state.
        const uint32_t added[3] = {lookup_qa_vocabulary(v, replacements[i].c_str()), t.labels[1],
                                   t.labels[2]};
        fso->addTrans(fso, s, added, t.arrival);
      }
    }
  }
  // Minimising and pruning must see "?" as a plain label; the band is put back on the pruned
  // automaton after the swap.
  const uint32_t band = hide_default(fso);
  minimize(fso);
  pattern->work_fso->clear(pattern->work_fso);
  d_int* marks = new_d_int(fso->nb_states + 1);
  if (marks != nullptr) {
    prune_fso(pattern->work_fso, fso, marks, 0);
    free_d_int(marks);
  }
  // The pruned automaton becomes match_fso. The unpruned one stays in work_fso as scratch space,
  // and the next compilation clears it.
  std::swap(pattern->match_fso, pattern->work_fso);
  set_qa_pattern_default(pattern->match_fso, v);
  show_default(pattern->match_fso, band);
  return 1;
}

// First gathers the usable words of the slots into groups, then builds states from the groups. A
// fault stops the gathering, but the groups found so far are still built.
int compile_scramble_pattern(qa_pattern* pattern, qa_vocabulary* v, const parsed_pattern* pp) {
  if (!prepare(pattern->match_fso, v)) return 0;
  FSOBJECT* fso = pattern->match_fso;
  enum {
    NONE = QA_SLOT_NONE,
    TERM = QA_SLOT_TERM,
    CONCEPT = QA_SLOT_CONCEPT,
    IGNORED = QA_SLOT_IGNORED
  };
  struct word_rec {
    uint32_t label;
    bool is_concept;
  };
  std::vector<std::vector<word_rec>> groups;
  uint32_t concept_slot = MV_NONE;
  bool failed = false;
  bool any_concept = false;
  std::string last_word;
  for (uint32_t i = 0; i < pp->nb_slots && !failed; ++i) {
    const size_t group_start = groups.size();
    int kind = NONE;
    bool known = false;
    const uint32_t n = pp->nb_alternatives[i];
    for (uint32_t j = 0; j < n; ++j) {
      const std::string& word = pp->slot_words[i][j];
      last_word = word;
      // find, not lookup: a missing word must not get a request id here, because a slot with no
      // word in the vocabulary has to be reported.
      const uint32_t id = find_qa_vocabulary(v, word.c_str());
      if (id == MV_NONE) continue;
      known = true;
      const uint32_t k = kind_qa_vocabulary(v, id);
      const int word_kind = slot_kind_qa_vocabulary(k);
      if (word_kind == NONE) continue;  // a vocabulary term without a kind: not indexed
      // The first kind found in a slot sets the standard, and ignored counts as a kind too, so an
      // ignored word next to a plain term is also reported.
      const bool inconsistent = kind != NONE && kind != word_kind;
      if (inconsistent) {
        p_diag("Inconsistent term types: %s %d\n", word.c_str(), kind);
        failed = true;
      } else {
        kind = word_kind;
      }
      if (word_kind == IGNORED) continue;
      // The group is made at its first usable word, so a slot of ignored or unindexed words makes
      // none. Group numbers can therefore lag behind slot numbers, and concept_slot is a group
      // number.
      if (groups.size() == group_start) groups.emplace_back();
      // A concept is labelled with its vocabulary id, a plain term with its index number k.
      if (word_kind == CONCEPT) {
        groups.back().push_back({id, true});
        concept_slot = static_cast<uint32_t>(groups.size() - 1);
        any_concept = true;
      } else {
        groups.back().push_back({k, false});
      }
    }
    if (!known) {
      p_diag("No exemplars of term found: %s\n", last_word.c_str());
      failed = true;
    }
  }
  if (!any_concept) {
    p_diag("No concept found\n");
    failed = true;
  }
  // Build: each group's words are parallel choices from the states made
  // before the group; the states after the concept group accept, with
  // wildcard gaps between later groups.
  const uint32_t wildcard[3] = {lookup_qa_vocabulary(v, "?"), float_label(0.0f), 0};
  // next is the state to be made, from the earliest state a word may start at. For groups a,
  // concept c, b: a goes from 0 to 1, which loops on the wildcard; c goes from 0 and 1 to 2, which
  // accepts; the wildcard goes from 2 to 3, which loops; b goes from 2 and 3 to 4, which accepts.
  // So a may be missing before c, and c alone is enough.
  uint32_t next = 1, from = 0;
  const uint32_t nb_groups = static_cast<uint32_t>(groups.size());
  for (uint32_t l = 0; l < nb_groups; ++l) {
    const uint32_t first = next;
    for (const word_rec& w : groups[l]) {
      const uint32_t label[3] = {w.label, float_label(1.0f), w.is_concept ? 1u : 0u};
      while (fso->nb_states <= next) fso->addState(fso);
      for (uint32_t s = from; s < first; ++s) fso->addTrans(fso, s, label, next);
      // From here on later groups cannot start at states made before the concept; in the example b
      // starts at 2 or 3, not at 0 or 1.
      if (w.is_concept) from = next;
      // Without a concept group this holds for each state, so none accepts.
      if (concept_slot == MV_NONE || l < concept_slot) {
        fso->setStateType(fso, next, 0);
        fso->addTrans(fso, next, wildcard, next);
      } else {
        fso->setStateType(fso, next, QA_ACCEPT);
        // The gap has a state of its own so that the accepting state does not loop over further
        // words. After the last group nothing follows, so no gap is made.
        if (l + 1 < nb_groups) {
          while (fso->nb_states <= next + 1) fso->addState(fso);
          fso->setStateType(fso, next + 1, 0);
          fso->addTrans(fso, next, wildcard, next + 1);
          fso->addTrans(fso, next + 1, wildcard, next + 1);
          ++next;
        }
      }
      ++next;
    }
  }
  return failed ? 0 : 1;
}

int compile_qa_pattern(qa_pattern* pattern, qa_vocabulary* v) {
  if (pattern->compiled == 1) return 1;
  // Cleared before parsing, so that a text that is no pattern leaves no automaton of an earlier
  // one behind.
  for (FSOBJECT* f :
       {pattern->match_fso, pattern->work_fso, pattern->exact_fso, pattern->scramble_fso})
    if (f != nullptr) f->clear(f);
  parsed_pattern* pp = pattern->parsed;
  if (!parse_pattern_string(pp, pattern->pattern_text.c_str())) return 1;
  if (pp->type == 1) {
    compile_scramble_pattern(pattern, v, pp);
  } else if (pp->type == 2) {
    compile_exact_pattern(pattern, v, pp);
    // The second text gets its own record, so pattern->parsed keeps the exact parse.
    parsed_pattern* second = new_parsed_pattern();
    if (pattern->has_second_pattern == 1 &&
        parse_pattern_string(second, pattern->second_pattern_text.c_str()) && second->type == 1) {
      // compile_scramble_pattern writes to match_fso, so the exact automaton is moved aside first.
      // After the second swap match_fso holds the former scramble automaton, which is released to
      // make room for the union; if the union fails, match_fso stays null.
      std::swap(pattern->exact_fso, pattern->match_fso);
      compile_scramble_pattern(pattern, v, second);
      std::swap(pattern->scramble_fso, pattern->match_fso);
      release_fso(pattern->match_fso, 0);
      FSOBJECT* exact = pattern->exact_fso;
      FSOBJECT* scramble = pattern->scramble_fso;
      const uint32_t band = hide_default(scramble);
      // The band saved from the scramble automaton serves for both, since set_qa_pattern_default
      // gave both band 0.
      hide_default(exact);
      FSOBJECT* det = det_fso(nullptr, scramble, 1);
      FSOBJECT* both = nullptr;
      if (det != nullptr) {
        if (det->sortTrans != nullptr) det->sortTrans(det);
        if (exact->sortTrans != nullptr) exact->sortTrans(exact);
        both = unify_fso(exact, det);
        free_fso(det);
      }
      show_default(scramble, band);
      show_default(exact, band);
      if (both != nullptr) {
        minimize(both);
        FSOBJECT* trimmed = trim_fso(both, 0);
        free_fso(both);
        if (trimmed != nullptr) {
          // This is the pattern's own reference; det and both were temporary and are freed here.
          ++trimmed->refcount;
          // The union was made while the defaults were hidden, so "?" has to be made the default
          // again before the automaton is used for matching.
          set_qa_pattern_default(trimmed, v);
          pattern->match_fso = trimmed;
        }
      }
    }
    free_parsed_pattern(second, 0);
  }
  // Also set after a scramble fault, so the same text is not compiled and reported again until
  // reset_qa_pattern.
  pattern->compiled = 1;
  return 1;
}
