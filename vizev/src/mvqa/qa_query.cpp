/*
 * Turns a question or a query text into term ids, weights and a pattern automaton held in one
 * qa_query. On the question path, analyze_words folds case, cuts out class stretches and
 * tokenizes; write_question_query_text puts the words and concept patterns into keyword lines;
 * parse_qa_query_text reads those lines back, resolves the terms and hands PAT values to
 * compile_qa_query_pattern. Ids come from the vocabulary in force at parse time, so it has to be
 * set first. The term group functions share no state with the query.
 */
#include "mvqa/qa_query.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvix/vix/vix_alph.h"
#include "mvqa/qa_config.h"
#include "mvqa/qa_cursor.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_text_file.h"
#include "mvqa/syndic_question.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"

qa_query* new_qa_query() {
  qa_query* q = new qa_query();
  q->cursors = new_qa_cursor_set();
  return q;
}

void free_qa_query(qa_query* q, int32_t owner) {
  if (q == nullptr || !ref_release_owned(q->refcount, q->owner, owner)) return;
  if (q->vocabulary.terms != nullptr) release_alph_o(q->vocabulary.terms, owner);
  if (q->holder.pattern != nullptr) q->holder.pattern->release(q->holder.pattern, 0);
  free_qa_cursor_set(q->cursors, 0);
  delete q;
}

// Cursors, vocabulary, bounds, the pattern and pattern_flag stay as they were, so parsing a text
// without a PAT line leaves an earlier pattern in place.
void reset_qa_query(qa_query* q) {
  q->not_found = 0;
  q->mandatory.clear();
  q->weight_terms.clear();
  q->weights.clear();
  q->doc_mandatory.clear();
  q->doc_weight_terms.clear();
  q->doc_weights.clear();
  q->docs = 0;
}

void set_vocabulary_qa_query(qa_query* q, alph_o* terms, const uint32_t* kinds, uint32_t nb_kinds) {
  // The new count is taken before the old one is released, so setting the same terms again cannot
  // drop their count to zero in between.
  if (terms != nullptr) ++terms->refcount;
  if (q->vocabulary.terms != nullptr) release_alph_o(q->vocabulary.terms, q->owner);
  q->vocabulary = qa_vocabulary();
  q->vocabulary.terms = terms;
  q->vocabulary.kinds = kinds;
  q->vocabulary.nb_kinds = nb_kinds;
}

namespace {

// CR counts as an end, so values from CRLF text carry no trailing CR; the zero byte stops scans at
// the end of the text.
bool line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

const char* next_line(const char* p) {
  while (*p != '\0' && *p != '\n') ++p;
  return *p == '\n' ? p + 1 : p;
}

// Terms separated by ","; each runs to ",", CR, LF or the end.
void read_terms(const char* p, qa_query* q, std::vector<uint32_t>* ids, const char* message) {
  while (!line_end(*p)) {
    const char* start = p;
    while (!line_end(*p) && *p != ',') ++p;
    // The run is taken as it stands, blanks included: "cat, dog" yields "cat" and " dog".
    const std::string term(start, p);
    const uint32_t id = find_qa_vocabulary(&q->vocabulary, term.c_str());
    if (id != MV_NONE) {
      ids->push_back(id);
    } else {
      p_diag(message, term.c_str());
      q->not_found = 1;
    }
    if (*p == ',') ++p;
  }
}

// Entry i of ids belongs to entry i of weights, so both grow together. An item without a colon or
// with an unknown term is dropped with no diagnostic and without setting not_found.
void read_weights(const char* p, qa_query* q, std::vector<uint32_t>* ids,
                  std::vector<float>* weights) {
  while (!line_end(*p)) {
    const char* start = p;
    while (!line_end(*p) && *p != ',') ++p;
    const std::string pair(start, p);
    const size_t colon = pair.find(':');
    if (colon != std::string::npos) {
      const uint32_t id = find_qa_vocabulary(&q->vocabulary, pair.substr(0, colon).c_str());
      if (id != MV_NONE) {
        ids->push_back(id);
        weights->push_back(static_cast<float>(atof(pair.c_str() + colon + 1)));
      }
    }
    if (*p == ',') ++p;
  }
}

const char* value_of(const char* p, size_t keyword) {
  p += keyword;
  // At a line end nothing is skipped; stepping over it would take the next line as this one's
  // value.
  if (!line_end(*p)) ++p;  // the colon, unchecked
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace

// Repeated term lines add to their lists, while a later PAT line that compiles replaces the
// earlier pattern. One that does not parse leaves holder and flag alone.
int parse_qa_query_text(qa_query* q, const char* text) {
  reset_qa_query(q);
  p_diag("RAW INPUT: %s\n", text);
  for (const char* p = text; *p != '\0'; p = next_line(p)) {
    if (strncmp(p, "ENDQ", 4) == 0) break;
    if (strncmp(p, "DOCS", 4) == 0) {
      q->docs = 1;
    } else if (strncmp(p, "PLUS_TERMS", 10) == 0) {
      read_terms(value_of(p, 10), q, &q->mandatory, "TERM_NOT_FOUND: %s\n");
    } else if (strncmp(p, "DPLUS_TERMS", 11) == 0) {
      read_terms(value_of(p, 11), q, &q->doc_mandatory, "TERM_NOT_FOUND_HERE3: %s\n");
    } else if (strncmp(p, "WEIGHT_TERMS", 12) == 0) {
      read_weights(value_of(p, 12), q, &q->weight_terms, &q->weights);
    } else if (strncmp(p, "DWEIGHT_TERMS", 13) == 0) {
      read_weights(value_of(p, 13), q, &q->doc_weight_terms, &q->doc_weights);
    } else if (strncmp(p, "PAT", 3) == 0) {
      const char* v = value_of(p, 3);
      const char* e = v;
      while (!line_end(*e)) ++e;
      if (compile_qa_query_pattern(&q->holder, std::string(v, e).c_str(), &q->vocabulary))
        q->pattern_flag = 1;
    }
  }
  return 1;
}

namespace {

// Glushkov construction: one state per element plus the start state, no
// epsilon transitions. The expression is read into postfix form with an
// explicit operator stack, so nesting costs no recursion.
enum op : char { CAT = '.', ALT = '|', OPEN = '(' };

// What the construction needs of a subexpression: whether it can match nothing, and which elements
// can begin and end a match.
struct fragment {
  bool nullable;
  std::vector<uint32_t> first, last;  // element numbers
};

// Transition labels by band: term id, the bits of the float weight, flag.
struct element {
  uint32_t labels[3];
};

void add_all(std::vector<uint32_t>* to, const std::vector<uint32_t>& from) {
  to->insert(to->end(), from.begin(), from.end());
}

}  // namespace

// The text becomes postfix, the postfix is evaluated into first, last and follow sets, and these
// become transitions. For "<a/1/0><b/1/0>?" the postfix is "ee?.", follow[0] is {1} and last is
// {1, 0}: state 0 goes to 1 on a, 1 goes to 2 on b, and states 1 and 2 accept.
int compile_qa_query_pattern(qa_pattern_holder* holder, const char* text, qa_vocabulary* v) {
  std::vector<element> elements;
  std::string postfix;  // 'e' for the next element, operators
  std::vector<char> ops;
  bool operand_before = false;  // an element, ")" or postfix operator just ended
  // Operators that bind at least as tightly are emitted first, so equal ones group to the left; an
  // open parenthesis stops the unwinding. For elements a|b c, CAT finds only the weaker ALT, both
  // stay stacked, and the result is "eee.|".
  auto push_op = [&](char o) {
    const int prec = o == ALT ? 1 : 2;
    while (!ops.empty() && ops.back() != OPEN && (ops.back() == ALT ? 1 : 2) >= prec) {
      postfix += ops.back();
      ops.pop_back();
    }
    ops.push_back(o);
  };
  for (const char* p = text; *p != '\0';) {
    const char c = *p;
    if (c == ' ' || c == '\t') {
      ++p;
      continue;
    }
    if (c == '<') {
      std::string parts[3];
      int part = 0;
      ++p;
      while (*p != '\0' && *p != '>') {
        if (*p == '/') {
          if (++part > 2) return 0;
        } else if (*p != ' ' && *p != '\t') {
          // Blanks are dropped even inside a term: "<new york/1/0>" looks up "newyork".
          parts[part] += *p;
        }
        ++p;
      }
      if (*p != '>' || part != 2 || parts[0].empty()) return 0;
      ++p;
      uint32_t id = lookup_qa_vocabulary(v, parts[0].c_str());
      // An id at or above a nonzero limit makes the term be looked up again in folded case; a
      // limit of 0 turns this retry off.
      if (holder->vocabulary_limit != 0 && id >= holder->vocabulary_limit) {
        std::string lower = parts[0];
        fold_case_vix_alph(lower.data());
        id = lookup_qa_vocabulary(v, lower.c_str());
      }
      const float weight = static_cast<float>(atof(parts[1].c_str()));
      uint32_t bits = 0;
      // Labels are integers, so the weight travels as its bits: 0.5 becomes 0x3F000000 with IEEE
      // floats.
      memcpy(&bits, &weight, 4);
      // Juxtaposition has no character of its own, so CAT is supplied here. It must precede the
      // "e", because push_op may first emit operators pending for the elements to the left: three
      // in a row give "ee.e.".
      if (operand_before) push_op(CAT);
      elements.push_back({{id, bits, static_cast<uint32_t>(atol(parts[2].c_str()))}});
      postfix += 'e';
      operand_before = true;
    } else if (c == '(') {
      if (operand_before) push_op(CAT);
      ops.push_back(OPEN);
      operand_before = false;
      ++p;
    } else if (c == ')') {
      while (!ops.empty() && ops.back() != OPEN) {
        postfix += ops.back();
        ops.pop_back();
      }
      // Refuses a ")" without "(", and also "()" or a group ending in "|".
      if (ops.empty() || !operand_before) return 0;
      ops.pop_back();
      operand_before = true;
      ++p;
    } else if (c == '|') {
      // A "|" at the very end passes this test, but leaves the postfix one operand short and fails
      // in the evaluation below.
      if (!operand_before) return 0;
      push_op(ALT);
      operand_before = false;
      ++p;
    } else if (c == '?' || c == '+' || c == '*') {
      if (!operand_before) return 0;
      // The operand, an element or a whole group, is already complete in the postfix, so the
      // operator binds more tightly than CAT.
      postfix += c;  // postfix operators apply at once
      ++p;
    } else {
      return 0;
    }
  }
  while (!ops.empty()) {
    if (ops.back() == OPEN) return 0;
    postfix += ops.back();
    ops.pop_back();
  }
  // follow[x] holds the elements that may come right after element x; a set, since nested
  // repetition such as "(a+)+" adds the same pair twice.
  std::vector<std::set<uint32_t>> follow(elements.size());
  std::vector<fragment> stack;
  uint32_t next_element = 0;
  for (char c : postfix) {
    if (c == 'e') {
      stack.push_back({false, {next_element}, {next_element}});
      ++next_element;
      continue;
    }
    if (stack.empty()) return 0;
    if (c == '?' || c == '+' || c == '*') {
      fragment& f = stack.back();
      // Repetition links each possible end back to each possible beginning. "?" adds no link, and
      // "+" leaves nullable as it is.
      if (c != '?')
        for (uint32_t l : f.last) follow[l].insert(f.first.begin(), f.first.end());
      if (c != '+') f.nullable = true;
      continue;
    }
    if (stack.size() < 2) return 0;
    fragment b = std::move(stack.back());
    stack.pop_back();
    fragment& a = stack.back();
    if (c == CAT) {
      // Order matters: the links need a.last before it is overwritten, and the tests need
      // a.nullable before it is combined. A nullable b lets a match end in a, so a.last joins
      // b.last.
      for (uint32_t l : a.last) follow[l].insert(b.first.begin(), b.first.end());
      if (a.nullable) add_all(&a.first, b.first);
      if (b.nullable) add_all(&b.last, a.last);
      a.last = std::move(b.last);
      a.nullable = a.nullable && b.nullable;
    } else {
      add_all(&a.first, b.first);
      add_all(&a.last, b.last);
      a.nullable = a.nullable || b.nullable;
    }
  }
  if (stack.size() > 1) return 0;
  FSOBJECT* fso = new_qa_pattern_fso(v);
  if (fso == nullptr) return 0;
  ++fso->refcount;
  // One state more than elements: state 0 is the start, and state e + 1 means element e was just
  // read.
  for (size_t s = 0; s <= elements.size(); ++s) fso->addState(fso);
  for (size_t s = 0; s <= elements.size(); ++s) fso->setStateType(fso, static_cast<uint32_t>(s), 0);
  // An empty expression leaves no fragment; the result is a lone start state that does not accept.
  if (!stack.empty()) {
    const fragment& whole = stack.back();
    std::set<uint32_t> start(whole.first.begin(), whole.first.end());
    for (uint32_t e : start) fso->addTrans(fso, 0, elements[e].labels, e + 1);
    for (uint32_t e = 0; e < elements.size(); ++e)
      for (uint32_t f : follow[e]) fso->addTrans(fso, e + 1, elements[f].labels, f + 1);
    for (uint32_t l : whole.last) fso->setStateType(fso, l + 1, QA_ACCEPT);
    if (whole.nullable) fso->setStateType(fso, 0, QA_ACCEPT);
  }
  set_qa_pattern_default(fso, v);
  // The old pattern is released only once the new one is complete, which keeps the holder
  // unchanged on the failing returns above.
  if (holder->pattern != nullptr) holder->pattern->release(holder->pattern, 0);
  holder->pattern = fso;
  return 1;
}

// ---- term groups ----

int parse_term_group(term_group* group, const char* item) {
  // The bracket must be the very first character. "[big dog:AFF]" gives words "big dog" and tag
  // "AFF"; text after the "]" is ignored.
  if (item[0] != '[') return 0;
  const char* p = item + 1;
  const char* colon = strchr(p, ':');
  if (colon == nullptr) return 0;
  group->words.assign(p, colon);
  const char* close = strchr(colon + 1, ']');
  group->tag.assign(colon + 1, close != nullptr ? close : colon + 1 + strlen(colon + 1));
  return close != nullptr ? 1 : 0;
}

// Splits at commas before looking at brackets, so "[a,b:T]" becomes "[a" and "b:T]" and adds
// nothing. Slots are reused, and high_water is not reset with count.
uint32_t parse_term_groups(term_group_list* list, const char* text) {
  list->count = 0;
  uint32_t added = 0;
  term_group scratch;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    const std::string item = comma != nullptr ? std::string(p, comma) : std::string(p);
    if (parse_term_group(&scratch, item.c_str())) {
      if (list->groups.size() <= list->count) list->groups.resize(list->count + 1);
      list->groups[list->count++] = scratch;
      if (list->count > list->high_water) list->high_water = list->count;
      ++added;
    }
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return added;
}

const term_group* get_term_group(term_group* copy, uint32_t i, const term_group_list* list) {
  // Bounded by high_water, not count: after a list of three and then a list of one, index 2 still
  // yields the older third group.
  if (i >= list->high_water) return nullptr;
  if (copy == nullptr) return &list->groups[i];
  *copy = list->groups[i];
  return copy;
}

int apply_syndic_aff(syndic_question* question, const term_group* group, const syndic* dict,
                     syndic_work* work) {
  if (group->tag == "AFF") generate_equic_syndic(question, dict, 1, work);
  return 0;
}

// ---- question analysis ----

namespace {

// Shared by both public variants; marked puts the class name back into the text. Without a
// tokenizer no words result, though classes may already be filled.
uint32_t analyze_words(std::vector<std::string>* words, std::string* classes, const char* text,
                       const qa_config* config, bool marked) {
  words->clear();
  classes->clear();
  // Small letters as the index holds them (capitals beyond ASCII too).
  std::string lower = text;
  fold_case_vix_alph(lower.data());
  std::string rest = lower;
  if (config->has_question_patterns && config->question_patterns != nullptr) {
    d_int* ws = new_d_int(8);
    d_int* spans = new_d_int(8);
    d_string* infos = new_d_string(64);
    const uint32_t n =
        ws != nullptr && spans != nullptr && infos != nullptr
            ? match_clmatcher(ws, spans, infos, lower.c_str(), 1, config->question_patterns)
            : 0;
    if (n > 0) {
      std::vector<char> drop(lower.size(), 0);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = static_cast<uint32_t>(get_d_int(spans, 2 * i));
        const uint32_t b = static_cast<uint32_t>(get_d_int(spans, 2 * i + 1));
        for (uint32_t k = a; k <= b && k < drop.size(); ++k) drop[k] = 1;
      }
      // The class texts, one after the other (each ended by its zero byte).
      const char* info = get_d_string(infos);
      for (uint32_t i = 0; i < n; ++i) {
        classes->append(info);
        info += strlen(info) + 1;
      }
      const size_t first_span = static_cast<uint32_t>(get_d_int(spans, 0));
      rest.clear();
      for (size_t k = 0; k < lower.size(); ++k) {
        // Inserted before the drop test, since position k itself is dropped. With "what is"
        // matched at 0 to 6 and class text "DEF,x", "what is the capital" becomes " DEF  the
        // capital"; the blanks keep the name apart from its neighbours.
        if (marked && k == first_span) rest += " " + classes->substr(0, classes->find(',')) + " ";
        if (!drop[k]) rest += lower[k];
      }
    }
    free_d_int(ws);
    free_d_int(spans);
    free_d_string(infos);
  }
  tokenizer_o* tk = config->tokenizer;
  if (tk == nullptr) return 0;
  token* t = tk->new_token(tk);
  if (t == nullptr) return 0;
  for (int more = tk->first_token(tk, t, rest.c_str()); more;
       more = tk->next_token(tk, t, rest.c_str())) {
    const char* word = get_text_token(t);
    if (!config->noise_loaded || config->noise_words.count(word) == 0) words->emplace_back(word);
  }
  tk->free_token(tk, t, t->owner);
  return static_cast<uint32_t>(words->size());
}

}  // namespace

uint32_t analyze_question_words(std::vector<std::string>* words, std::string* classes,
                                const char* text, const qa_config* config) {
  return analyze_words(words, classes, text, config, false);
}

uint32_t analyze_question_words_marked(std::vector<std::string>* words, std::string* classes,
                                       const char* text, const qa_config* config) {
  return analyze_words(words, classes, text, config, true);
}

void append_concept_patterns(std::string* out, const std::string& classes, const char* dir,
                             const char* name) {
  std::vector<std::string> lines;
  if (!read_lines_qa(std::string(dir) + "/" + name + ".concepts", &lines)) return;
  const std::string key = classes.substr(0, classes.find(','));
  for (const std::string& line : lines) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // Comparing lengths first stops key "DEF" from taking a line "DEFX,...". No separator is
    // added, so the patterns "<a/1/0>" and "<b/1/0>" of two matching lines read as one sequence.
    if (comma == key.size() && line.compare(0, comma, key) == 0) out->append(line, comma + 1);
  }
}

// Plain output uses the marked analysis, the query text the unmarked one. No "ENDQ" is written:
// the parser also stops at the end of the text, while check_qa_query_text answers 0 for such a
// text when it finds no fault.
uint32_t write_question_query_text(std::string* out, const char* text, const qa_config* config,
                                   const char* dir, const char* name, int plain) {
  std::vector<std::string> words;
  std::string classes;
  const uint32_t n = plain ? analyze_question_words_marked(&words, &classes, text, config)
                           : analyze_question_words(&words, &classes, text, config);
  out->clear();
  if (plain) {
    for (size_t i = 0; i < words.size(); ++i) *out += (i > 0 ? " " : "") + words[i];
    return n;
  }
  *out = "PLUS_TERMS:";
  for (size_t i = 0; i < words.size(); ++i) *out += (i > 0 ? "," : "") + words[i];
  *out += "\nWEIGHT_TERMS:\nPAT: ";
  if (!classes.empty()) append_concept_patterns(out, classes, dir, name);
  return n;
}

// The result counts the words written, including those the vocabulary lacks; for these the parse
// sets not_found.
uint32_t question_to_qa_query(qa_query* query, const char* text, const qa_config* config,
                              const char* dir, const char* name) {
  std::string out;
  const uint32_t n = write_question_query_text(&out, text, config, dir, name, 0);
  parse_qa_query_text(query, out.c_str());
  return n;
}
