// Predicate templates and slot texts.
#include "mvqa/qa_templates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvix/vix/vix_alph.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_request.h"
#include "mvqa/question_lei.h"
#include "mvqa/term_list.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/fact_templates.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using lei_own = owner_ptr<question_lei, free_question_lei>;

// The message buffer of the missing-template warning.
constexpr size_t kMessageBytes = 1000;
// Bands an instantiated template may have.
constexpr uint32_t kMaxTemplateBands = 9;

// An empty word counts as all capitals; a digit, a blank or a letter beyond ASCII makes the answer
// false.
bool all_capitals(const std::string& word) {
  for (char c : word)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// Small letters as the index holds them (capitals beyond ASCII too).
std::string lower_case(std::string text) {
  // The folding works in place on the by-value copy, so the caller's string is unchanged.
  fold_case_vix_alph(text.data());
  return text;
}

// The tokens of text: through the tokenizer (virtual tokens left out), or
// the blank-separated words without one.
std::vector<std::string> tokens_of(const std::string& text, tokenizer_o* tokenizer) {
  std::vector<std::string> out;
  if (tokenizer != nullptr) {
    token* tok = new_token_tokenizer_o(tokenizer);
    // Without a token the result is an empty list; there is no fall back to splitting at blanks.
    if (tok == nullptr) return out;
    for (int more = first_token_tokenizer_o(tokenizer, tok, text.c_str()); more != 0;
         more = next_token_tokenizer_o(tokenizer, tok, text.c_str())) {
      if (tok->is_virtual != 0) continue;
      const char* t = get_text_token(tok);
      if (t != nullptr && *t != '\0') out.emplace_back(t);
    }
    free_token_tokenizer_o(tokenizer, tok, 0);
    return out;
  }
  // The casts to unsigned char are needed because isspace is undefined for negative values, which
  // bytes beyond ASCII can have as plain char.
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    const size_t start = at;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) == 0) ++at;
    // Trailing blanks bring at to the end with nothing collected, so " who  is " gives just "who"
    // and "is".
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

// A new empty automaton for instantiating templ: band 0 over an alphabet of
// its own, the other bands over the template's alphabets (their labels are
// copied unchanged). Null when memory ran out or the template has too many
// bands.
FSOBJECT* new_template_target(FSOBJECT* templ) {
  const uint32_t bands = templ->spaceDim(templ);
  // The upper limit keeps every index b inside the fixed array below, and at least one band is
  // needed because entry 0 is replaced.
  if (bands == 0 || bands > kMaxTemplateBands) return nullptr;
  alph_o* alphabets[kMaxTemplateBands];
  for (uint32_t b = 0; b < bands; ++b) alphabets[b] = templ->getAlph(templ, b);
  alph_o* own = new_string_alph_o(100);
  if (own == nullptr) return nullptr;
  ref_take(own->refcount);
  // This replaces the template's own band 0 alphabet, so words added for one question do not go
  // into the dictionary's template.
  alphabets[0] = own;
  FSOBJECT* target = new_fso_of_alphabets(bands, alphabets, 1);
  // The count taken above is given back whether or not the automaton could be created; a null
  // target goes on to the caller.
  release_alph_o(own, 0);
  return target;
}

}  // namespace

// "NASA" becomes "NASA_" and "Who" becomes "who". The result is never empty, since an empty word
// gives "_"; fill_term_slots relies on this when it looks at the last character.
std::string concept_form(const std::string& word) {
  if (all_capitals(word)) return word + "_";
  return lower_case(word);
}

tokenizer_o* template_tokenizer(const kqd* dict) {
  if (dict == nullptr || dict->question_rules == nullptr) return nullptr;
  return get_tokenizer_lei_data(dict->question_rules);
}

// An ampersand moves to the next slot, a parenthesised list puts its alternatives into the current
// slot, and other text takes one slot per token. "(a|b)&c" puts a and b into slot 0 and c into
// slot 1. In "c&(a|b)" the token already moves on to slot 1 and the ampersand to slot 2, so slot 1
// is passed over.
int fill_term_slots(qa_state* qs, const char* text, const kqd* dict, question_lei* /*lei*/) {
  clear_term_slots(qs->slots);
  // A slot passed over has no alternative, whatever an earlier text left.
  std::fill(qs->slots->counts.begin(), qs->slots->counts.end(), 0u);
  tokenizer_o* tokenizer = template_tokenizer(dict);
  const classifier* words = dict != nullptr ? dict->word_classifier : nullptr;
  dstring_own info(words != nullptr ? new_d_string(32) : nullptr);
  uint32_t slot = 0;
  // The count only grows, to one past the highest slot filled, so passed-over slots below it are
  // included and trailing ampersands add none.
  auto bump = [qs](uint32_t s) {
    if (qs->slots->slot_count < s + 1) qs->slots->slot_count = s + 1;
  };
  const char* p = text;
  while (*p != '\0') {
    if (*p == '&') {
      ++slot;
      ++p;
      continue;
    }
    if (*p == '(') {
      ++p;
      uint32_t j = 0;
      bool closed = false;
      std::string alternative;
      for (; *p != '\0'; ++p) {
        if (*p == '|' || *p == ')') {
          // Alternatives are stored as written: they are not tokenized, classified or put into
          // concept form. The slot does not advance at the closing parenthesis.
          set_term_slot(qs->slots, slot, j++, alternative.c_str());
          bump(slot);
          alternative.clear();
          if (*p == ')') {
            closed = true;
            ++p;
            break;
          }
        } else {
          alternative += *p;
        }
      }
      // The text ended inside the list. Alternatives already closed by a bar stay and the rest is
      // dropped: "(a|b" keeps only a.
      if (!closed) break;
      continue;
    }
    // The run reaches to the next ampersand, so a parenthesis inside it is ordinary text; a list
    // is recognised only where a new piece begins.
    const char* end = std::strchr(p, '&');
    std::string run = end != nullptr ? std::string(p, static_cast<size_t>(end - p)) : p;
    p += run.size();
    for (const std::string& tok : tokens_of(run, tokenizer)) {
      // A token the word classifier accepts is left out and takes no slot, so the following token
      // moves up. If the buffer could not be created, no token is dropped.
      if (words != nullptr && info != nullptr && classify_string(info.get(), tok.c_str(), words))
        continue;
      std::string word = concept_form(tok);
      // The trailing underscore marks a word made of capitals. Such a word is added to the
      // requested concepts and still fills its slot.
      if (word.back() == '_' && qs->use_concepts != 0 && qs->all_concepts != 0) {
        qs->concepts.push_back(word);
        ++qs->nb_concepts;
      }
      set_term_slot(qs->slots, slot, 0, word.c_str());
      bump(slot);
      ++slot;
    }
  }
  return 1;
}

// Arguments are joined by bars and the tokens of a value by slashes: who = "Big Cat" and where =
// "Rome" give "$who=big/cat|$where=rome" when lower is set. Names are never lower-cased.
int write_fact_arguments(std::string* out, uint32_t fact, tokenizer_o* tokenizer,
                         const lei_result* result, const lei_data* data, int lower) {
  out->clear();
  dstring_own name(new_d_string(16)), value(new_d_string(64));
  if (name == nullptr || value == nullptr) return 1;
  const uint32_t n = get_nb_args_lei_result(fact, result);
  // MV_NONE has to be caught before the loop, where it would be taken for a number of arguments.
  if (n == MV_NONE) return 1;
  for (uint32_t j = 0; j < n; ++j) {
    clear_d_string(name.get());
    clear_d_string(value.get());
    get_fact_arg_lei_result(name.get(), value.get(), fact, j, result, data);
    if (j > 0) *out += "|";
    *out += "$";
    *out += get_d_string(name.get());
    *out += "=";
    const std::vector<std::string> tokens = tokens_of(get_d_string(value.get()), tokenizer);
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (k > 0) *out += "/";
      *out += lower != 0 ? lower_case(tokens[k]) : tokens[k];
    }
  }
  return 1;
}

// The result is 1 even when no buffer could be created; out is then empty.
int expand_fact_template(std::string* out, const char* templ, uint32_t fact,
                         const lei_result* result, const lei_data* data) {
  dstring_own text(new_d_string(64));
  out->clear();
  if (text == nullptr) return 1;
  expand_predicate_template_lei(text.get(), templ, fact, result, data);
  *out = get_d_string(text.get());
  return 1;
}

int clear_template_fso(FSOBJECT* fso) {
  if (fso != nullptr && fso->clear != nullptr) fso->clear(fso);
  return 0;
}

// Fact 0 of the question names a predicate, which selects the slot text, an optional constraint
// and the template that becomes the pattern. Every path returns 0, and only full success sets
// status 2. A failure after the slots are filled leaves the slots and the constraint in qs.
int apply_predicate_template(qa_state* qs, const kqd* dict, question_lei* lei) {
  if (dict == nullptr || dict->question_rules == nullptr) return 0;
  lei_own own;
  if (lei == nullptr) {
    // own frees this object on every return; a lei passed in stays with the caller.
    own.reset(new_question_lei());
    lei = own.get();
    if (lei == nullptr) return 0;
  }
  const lei_data* rules = dict->question_rules;
  set_lei_option(lei->options, 1);
  if (extract_facts_lei(lei->result, qs->question.c_str(), rules, lei->options, lei->context) == 0)
    return 0;
  dstring_own name(new_d_string(32));
  if (name == nullptr || !get_fact_predicate_lei_result(name.get(), 0, lei->result, rules))
    return 0;
  const std::string predicate = get_d_string(name.get());
  auto query = dict->query_strings.find(predicate);
  if (query == dict->query_strings.end()) return 0;
  std::string slot_text, constraint;
  expand_fact_template(&slot_text, query->second.c_str(), 0, lei->result, rules);
  auto constraint_template = dict->query_constraints.find(predicate);
  if (constraint_template != dict->query_constraints.end())
    expand_fact_template(&constraint, constraint_template->second.c_str(), 0, lei->result, rules);
  // This is assigned even when the predicate has no constraint, so that the text of an earlier
  // question does not remain.
  qs->bsearch_and = constraint;
  fill_term_slots(qs, slot_text.c_str(), dict, lei);
  if (lei->trace != 0) {
    dstring_own dump(new_d_string(64));
    if (dump != nullptr) format_term_slots(dump.get(), qs->slots);
    lei->trace_texts[0] = slot_text + "\n\n" + (dump != nullptr ? get_d_string(dump.get()) : "");
  }
  auto named = dict->template_names.find(predicate);
  // The stored index is checked against the template list before use, so a name pointing past the
  // end is treated like a missing one.
  if (named == dict->template_names.end() || named->second >= dict->templates.size()) {
    char message[kMessageBytes];
    std::snprintf(message, sizeof message, "No template associated to that predicate %s",
                  predicate.c_str());
    // Passing the text through "%s" keeps a percent sign in the predicate from being read as a
    // format.
    P_THROWF(MV_WARNING, "%s", message);
    return 0;
  }
  FSOBJECT* templ = dict->templates[named->second];
  std::string assignment;
  // Values are cut with the dictionary's tokenizer, the same one that fill_term_slots uses, so
  // both split words alike.
  write_fact_arguments(&assignment, 0, template_tokenizer(dict), lei->result, rules, 1);
  // A new automaton for every question: the last question's labels go with
  // the old one.
  if (lei->template_fso != nullptr) lei->template_fso->release(lei->template_fso, 0);
  // The result is stored even when it is null, so lei never keeps a pointer to the automaton just
  // released.
  lei->template_fso = new_template_target(templ);
  if (lei->template_fso == nullptr ||
      !instantiate_fso_template_lei(lei->template_fso, templ, assignment.c_str(), 0))
    return 0;
  write_fso_pattern(&qs->pattern->pattern_text, lei->template_fso);
  // An earlier question may have left a second pattern; clearing the flag keeps it from being used
  // with this one.
  qs->pattern->has_second_pattern = 0;
  if (lei->trace != 0) lei->trace_texts[1] = qs->pattern->pattern_text;
  qs->status = 2;
  return 0;
}

// Each state is followed by its transitions. A state 0 of type 0 with one transition to state 1 is
// written as (STATE=0,TYPE=0):-"who":0:0->1; where the numbers after the word are the labels of
// bands 1 and 2.
void write_fso_pattern(std::string* out, FSOBJECT* fso) {
  char buffer[96];
  uint32_t states = fso->nb_states;
  std::snprintf(buffer, sizeof buffer, "FSO[NB_STATES=%d;", static_cast<int>(states));
  *out = buffer;
  alph_o* alphabet = fso->getAlph(fso, 0);
  d_string* label = new_d_string(32);
  fso_trans_buf* buf = fso->getTransX(fso);
  // The labels of every band are read; bands past the third are not written.
  std::vector<uint32_t> labels(std::max<uint32_t>(3, fso->spaceDim(fso)), 0);
  for (uint32_t s = 0; s < states; ++s) {
    std::snprintf(buffer, sizeof buffer, "(STATE=%d,TYPE=%d):", static_cast<int>(s),
                  static_cast<int>(fso->stateType(fso, s)));
    *out += buffer;
    // If no transition buffer could be had, the states are still written, without transitions.
    for (fso_trans_buf* t = buf != nullptr ? fso->firstTransX(fso, buf, s) : nullptr; t != nullptr;
         t = fso->nextTransX(fso, t)) {
      std::fill(labels.begin(), labels.end(), 0u);
      fso->labelsX(fso, labels.data(), t);
      std::string text;
      if (alphabet != nullptr && label != nullptr) {
        string_of_id_alph_o(alphabet, label, labels[0]);
        text = get_d_string(label);
      }
      // Words in capitals keep their case, which preserves concept names; other labels are folded
      // like the slot words.
      if (!all_capitals(text)) text = lower_case(text);
      // Only numbers go through the fixed buffer. The label is appended as a string, so a long
      // word is not cut.
      std::snprintf(buffer, sizeof buffer, "\":%d:%d->%d;", static_cast<int>(labels[1]),
                    static_cast<int>(labels[2]), static_cast<int>(fso->arrStateX(fso, t)));
      *out += "-\"" + text + buffer;
    }
  }
  if (buf != nullptr) fso->freeTransX(fso, buf);
  if (label != nullptr) free_d_string(label);
  *out += "]";
}
