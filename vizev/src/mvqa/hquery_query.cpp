// Preparing a question query for matching, the pattern of its mandatory
// terms, and the displays of windows and queries.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_display.h"
#include "mvfs/fsobject.h"
#include "mvqa/hquery.h"
#include "mvqa/qa_cursor.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_request.h"
#include "mvqa/term_list.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Gets a question query ready for matching, builds a pattern from its mandatory terms, and prints
// windows and queries. Preparing fills the query's cursor set from the pattern's slots, shares the
// state's compiled automaton and turns the question's tokens into term ids. The mandatory pattern
// is the other source of an automaton, with weights stored as float bits that the matcher copies
// back. Both ways release the automaton the query held and count a reference on the new one, so
// the query holds one pattern at a time.
uint32_t float_bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// A null vocabulary, an unknown id and a failed allocation all give an empty text, so a display
// keeps its commas and goes on. The characters are copied out before the work string is freed.
std::string text_of(alph_o* vocabulary, uint32_t id) {
  if (vocabulary == nullptr) return std::string();
  d_string* s = new_d_string(32);
  if (s == nullptr) return std::string();
  std::string text;
  if (string_of_id_alph_o(vocabulary, s, id) != MV_NONE) text = get_d_string(s);
  free_d_string(s);
  return text;
}

// The term numbers of the SCRAMBLE slots, one group per slot that has term
// words, checked as the SCRAMBLE compiler checks them (without stopping at
// a fault). False after a message when no concept was seen or a kind was
// inconsistent or a slot had no known word.
bool scramble_groups(std::vector<std::vector<uint32_t>>* groups, const parsed_pattern* pp,
                     qa_vocabulary* v) {
  enum {
    NONE = QA_SLOT_NONE,
    TERM = QA_SLOT_TERM,
    CONCEPT = QA_SLOT_CONCEPT,
    IGNORED = QA_SLOT_IGNORED
  };
  // A fault clears ok but does not end the loop, so every fault is reported and the groups still
  // hold all that was found.
  bool ok = true;
  bool any_concept = false;
  std::string last_word;
  for (uint32_t i = 0; i < pp->nb_slots; ++i) {
    // Set by the slot's first word that has a kind and not changed by a conflict. For kinds TERM,
    // CONCEPT, TERM the second word is reported and the third fits again.
    int kind = NONE;
    bool known = false;
    bool opened = false;
    const uint32_t n = i < pp->nb_alternatives.size() ? pp->nb_alternatives[i] : 0;
    for (uint32_t j = 0; j < n && j < pp->slot_words[i].size(); ++j) {
      const std::string& word = pp->slot_words[i][j];
      last_word = word;
      const uint32_t id = find_qa_vocabulary(v, word.c_str());
      if (id == MV_NONE) continue;
      // Set before the kind is looked at, so a slot whose words are in the vocabulary but have no
      // kind is not reported as lacking exemplars.
      known = true;
      const uint32_t k = kind_qa_vocabulary(v, id);
      const int word_kind = slot_kind_qa_vocabulary(k);
      if (word_kind == NONE) continue;  // a vocabulary term without a kind: not indexed
      if (kind != NONE && kind != word_kind) {
        p_diag("Inconsistent term types: %s %d\n", word.c_str(), kind);
        ok = false;
      } else {
        kind = word_kind;
      }
      // Counts even when the word conflicts with its slot, so one fault does not bring the message
      // about missing concepts as well.
      if (word_kind == CONCEPT) any_concept = true;
      if (word_kind != TERM) continue;
      // The group is opened at the first TERM word, so slots without one leave no empty group
      // behind.
      if (!opened) groups->emplace_back();
      opened = true;
      // The number stored is k, not the vocabulary id, because cursors are opened on k.
      groups->back().push_back(k);
    }
    if (!known) {
      p_diag("No exemplars of term found: %s\n", last_word.c_str());
      ok = false;
    }
  }
  if (!any_concept) {
    p_diag("No concept found\n");
    ok = false;
  }
  return ok;
}

}  // namespace

// Cursors come first, then the automaton, then the term ids. A fault only changes the return
// value, and the later steps still run. Without a cursor set the groups are checked but not
// stored.
bool prepare_qa_query(qa_query* query, qa_state* qs, qa_vocabulary* index, tokenizer_o* tokenizer) {
  qa_cursor_set* set = query->cursors;
  const parsed_pattern* pp = qs->pattern != nullptr ? qs->pattern->parsed : nullptr;
  bool ready = true;
  if (set != nullptr) clear_qa_cursor_set(set);
  // In this branch ready stays true: an alternative the vocabulary lacks is passed over, and a
  // slot left with none simply gets no group.
  if (pp != nullptr && pp->type == 2) {
    const term_slots* slots = qs->slots;
    for (uint32_t i = 0; slots != nullptr && i < slots->slot_count; ++i) {
      qa_cursor_group* group = nullptr;
      for (uint32_t j = 0; i < slots->counts.size() && j < slots->counts[i] &&
                           i < slots->alternatives.size() && j < slots->alternatives[i].size();
           ++j) {
        const uint32_t id = find_qa_vocabulary(index, slots->alternatives[i][j].c_str());
        if (id == MV_NONE) continue;
        const uint32_t number = kind_qa_vocabulary(index, id);
        if (number >= MV_NONE || set == nullptr) continue;
        // Opened at the first usable alternative, so each group in the set has at least one
        // cursor.
        if (group == nullptr) {
          group = add_group_qa_cursor_set(set);
          group->doc_found = 0;
        }
        add_cursor_qa_cursor_group(group, number);
      }
    }
  } else if (pp == nullptr || pp->nb_slots == 0) {
    p_diag("No concept found\n");
    ready = false;
  } else {
    std::vector<std::vector<uint32_t>> groups;
    ready = scramble_groups(&groups, pp, index);
    for (const std::vector<uint32_t>& numbers : groups) {
      if (set == nullptr) break;
      qa_cursor_group* group = add_group_qa_cursor_set(set);
      group->doc_found = 0;
      for (uint32_t number : numbers) add_cursor_qa_cursor_group(group, number);
    }
  }
  query->pattern_flag = 1;
  if (query->holder.pattern != nullptr) query->holder.pattern->release(query->holder.pattern, 0);
  // The automaton is shared with the state. The query counts its own reference, which the release
  // above gives back at the next preparation. With no compiled pattern the query holds null, and
  // matching then finds nothing.
  query->holder.pattern = qs->pattern != nullptr ? qs->pattern->match_fso : nullptr;
  if (query->holder.pattern != nullptr) ++query->holder.pattern->refcount;
  qs->term_ids.clear();
  if (tokenizer != nullptr) {
    token* tok = new_token_tokenizer_o(tokenizer);
    const char* text = qs->question.c_str();
    for (int more = tok != nullptr ? first_token_tokenizer_o(tokenizer, tok, text) : 0; more != 0;
         more = next_token_tokenizer_o(tokenizer, tok, text)) {
      // A virtual token gets no entry at all, whereas an ordinary token missing from the
      // vocabulary keeps its place with MV_NONE.
      if (tok->is_virtual != 0) continue;
      const char* word = get_text_token(tok);
      qs->term_ids.push_back(
          static_cast<int32_t>(word != nullptr ? find_qa_vocabulary(index, word) : MV_NONE));
    }
    if (tok != nullptr) free_token_tokenizer_o(tokenizer, tok, 0);
  }
  // Added even without a tokenizer or a token, so a reader can always stop at the mark.
  qs->term_ids.push_back(QA_LIST_END);
  return ready;
}

// State 0 lies before the first term and state k + 1 is reached by term k, so arcs can be computed
// from term indexes. The list is cut at its anchors: each round builds the stretch up to the next
// anchor, and the last round builds the rest and makes its states accepting. Without mandatory
// terms the result is a single accepting state; without a vocabulary the query is left with no
// pattern.
void build_mandatory_pattern_qa_query(qa_query* query) {
  if (query->holder.pattern != nullptr) query->holder.pattern->release(query->holder.pattern, 0);
  query->holder.pattern = nullptr;
  qa_vocabulary* v = &query->vocabulary;
  if (v->terms == nullptr) return;
  FSOBJECT* fso = new_qa_pattern_fso(v);
  if (fso == nullptr) return;
  ++fso->refcount;
  set_qa_pattern_default(fso, v);
  const std::vector<uint32_t>& t = query->mandatory;
  const auto n = static_cast<int64_t>(t.size());
  // A term with no value beside it reads as 0: it is never an anchor, and it counts as equal to
  // other terms of value 0.
  auto value = [query](int64_t k) {
    return static_cast<size_t>(k) < query->doc_mandatory.size()
               ? query->doc_mandatory[static_cast<size_t>(k)]
               : 0u;
  };
  // Before the first anchor (k = -1) there is no value: always a difference.
  auto differ = [&value](int64_t k, int64_t j) { return k < 0 || value(k) != value(j); };
  const uint32_t wildcard[3] = {lookup_qa_vocabulary(v, "?"), float_bits(0.0f), 0};
  auto label = [&t](int64_t j, uint32_t flag) {
    return std::vector<uint32_t>{t[static_cast<size_t>(j)], float_bits(1.0f), flag};
  };
  auto state = [](int64_t s) { return static_cast<uint32_t>(s); };
  fso->addState(fso);
  fso->setStateType(fso, 0, 0);
  // Index of the last anchor handled, -1 while there is none; state a + 1 is where the next
  // stretch begins.
  int64_t a = -1;
  for (;;) {
    int64_t i = a + 1;
    // States are created here in term order, which is what keeps term k at state k + 1. On
    // leaving, i is the next anchor, or n when no anchor is left.
    for (; i < n; ++i) {
      fso->addState(fso);
      fso->setStateType(fso, state(i + 1), 0);
      if (value(i) >= 1024) break;
    }
    if (i < n) {
      // The loops let other terms stand between the pattern's terms. State 0 needs none, because
      // matching tries every start position anyway.
      for (int64_t s = a + 1; s <= i; ++s)
        if (s != 0) fso->addTrans(fso, state(s), wildcard, state(s));
      // Example for values 3, 3, 1024: state 0 reaches 1 and 2 on the first two terms, but 1 does
      // not reach 2 because their values are equal. States 0, 1 and 2 all reach 3 on the anchor.
      for (int64_t j = a + 1; j < i; ++j)
        for (int64_t k = a; k < j; ++k)
          if (differ(k, j)) fso->addTrans(fso, state(k + 1), label(j, 0).data(), state(j + 1));
      // Every state of the stretch has an arc on the anchor, so the optional terms can be left
      // out. These arcs are the only way past it, and their flag 1 puts the anchor into the
      // answer.
      for (int64_t s = a + 1; s <= i; ++s)
        fso->addTrans(fso, state(s), label(i, 1).data(), state(i + 1));
      a = i;
      continue;
    }
    // The terms after the last anchor: optional, with gaps.
    fso->setStateType(fso, state(a + 1), QA_ACCEPT);
    // Entries left at MV_NONE have no gap state. That always holds for state a + 1, so no other
    // term may come between the last anchor and the term after it.
    std::vector<uint32_t> gap(static_cast<size_t>(n + 1), MV_NONE);  // by k + 1
    for (int64_t j = a + 1; j + 1 <= n - 1; ++j) {
      fso->setStateType(fso, state(j + 1), QA_ACCEPT);
      if (value(j) != value(n - 1)) {
        // Gap states come after the n + 1 term states and so do not disturb their numbers. They
        // are separate and not accepting, so that a match cannot end on a term that was merely
        // passed over.
        const uint32_t g = fso->addState(fso) - 1;
        fso->setStateType(fso, g, 0);
        fso->addTrans(fso, state(j + 1), wildcard, g);
        fso->addTrans(fso, g, wildcard, g);
        gap[static_cast<size_t>(j + 1)] = g;
      }
    }
    fso->setStateType(fso, state(n), QA_ACCEPT);
    // Example for values 1024, 5, 6: state 1 reaches 2 and 3, state 2 reaches 3 directly or
    // through gap state 4, and states 1, 2 and 3 accept.
    for (int64_t m = a + 1; m < n; ++m)
      for (int64_t k = a; k < m; ++k) {
        if (!differ(k, m)) continue;
        fso->addTrans(fso, state(k + 1), label(m, 0).data(), state(m + 1));
        const uint32_t g = gap[static_cast<size_t>(k + 1)];
        if (g != MV_NONE) fso->addTrans(fso, g, label(m, 0).data(), state(m + 1));
      }
    break;
  }
  query->holder.pattern = fso;
}

// The printed counts come from the window's fields, while the loops also stop at the vectors'
// sizes. An index outside the local alphabet prints as an empty text.
void display_hquery_text(FILE* file, const hquery_text* text) {
  std::fprintf(file, "HTEXT, NB_LOCAL_TERMS %d\n", static_cast<int>(text->nb_local_terms));
  std::fputs("LOCAL ALPHABET:", file);
  for (uint32_t i = 0; i < text->nb_local_terms && i < text->local_terms.size(); ++i)
    std::fprintf(file, "%s%s", i > 0 ? "," : "",
                 text_of(text->vocabulary, text->local_terms[i]).c_str());
  std::fprintf(file, "\nSEQUENCE (%d TERMS):", static_cast<int>(text->length));
  for (uint32_t j = 0; j < text->length && j < text->sequence.size(); ++j) {
    const uint32_t local = text->sequence[j];
    std::fprintf(file, "%s%s", j > 0 ? "," : "",
                 local < text->local_terms.size()
                     ? text_of(text->vocabulary, text->local_terms[local]).c_str()
                     : "");
  }
  std::fputc('\n', file);
}

void print_hquery_text(const hquery_text* text) { display_hquery_text(stdout, text); }

void display_qa_query(FILE* file, const qa_query* query) {
  auto* v = const_cast<qa_vocabulary*>(&query->vocabulary);
  std::fprintf(file, "HQUERY\nBOUNDS: %d %d %d %d\n", query->bounds[0], query->bounds[1],
               query->bounds[2], query->bounds[3]);
  std::fprintf(file, "%d mandatory terms: ", static_cast<int>(query->mandatory.size()));
  for (size_t i = 0; i < query->mandatory.size(); ++i)
    std::fprintf(file, "%s%s", i > 0 ? "," : "",
                 text_qa_vocabulary(v, query->mandatory[i]).c_str());
  std::fprintf(file, "\n%d weight terms: ", static_cast<int>(query->weight_terms.size()));
  // A term without a weight is shown with 0, which agrees with score_hquery_text adding nothing
  // for it.
  for (size_t i = 0; i < query->weight_terms.size(); ++i)
    std::fprintf(file, "%s%s:%f", i > 0 ? "," : "",
                 text_qa_vocabulary(v, query->weight_terms[i]).c_str(),
                 static_cast<double>(i < query->weights.size() ? query->weights[i] : 0.0f));
  std::fputc('\n', file);
  if (query->holder.pattern != nullptr) {
    std::fputs("PATTERN:\n", file);
    display_fso(file, query->holder.pattern, 1);
  } else {
    std::fputs("NO PATTERN\n", file);
  }
}

void print_qa_query(const qa_query* query) { display_qa_query(stdout, query); }
