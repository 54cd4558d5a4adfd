// Question handling for question-answering requests.
#include "mvqa/qa_question.h"

#include <atomic>

#include "mvqa/hquery.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_config.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"
#include "mvqa/qa_templates.h"
#include "mvqa/question_lei.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvqa/term_list.h"
#include "mvstd/ref_count.h"

namespace {

// The switch starts at 0, so a question without a usable dictionary parse ends with status 4 until
// some nonzero value is stored. It is atomic because every request in the process reads the same
// variable.
std::atomic<int> inexact_matches{0};

}  // namespace

void set_inexact_matches_qa(int value) { inexact_matches.store(value); }
int get_inexact_matches_qa() { return inexact_matches.load(); }

// The record itself comes back with refcount 0 and its creator takes the count, as new_qa_search
// does; query and hquery already carry the one count that free_qa_work gives back.
qa_work* new_qa_work() {
  auto* work = new qa_work();
  work->answers = new_qa_answer_table();
  work->query = new_qa_query();
  work->query->refcount = 1;
  work->hquery = new_hquery_text();
  work->hquery->refcount = 1;
  work->matches = new_cont_result();
  return work;
}

void free_qa_work(qa_work* work, int32_t owner) {
  // The members are released only when this call gives up the last count, since other holders
  // still reach them through the record.
  if (work == nullptr || !ref_release_owned(work->refcount, work->owner, owner)) return;
  free_cont_result(work->matches, 0);
  free_qa_answer_table(work->answers, owner);
  free_qa_query(work->query, owner);
  free_hquery_text(work->hquery, owner);
  delete work;
}

qa_search* new_qa_search() {
  auto* search = new qa_search();
  search->work = new_qa_work();
  search->work->refcount = 1;
  search->q = new_question();
  search->q->refcount = 1;
  search->collection = new_qa_collection();
  search->collection->refcount = 1;
  search->lei = new_question_lei();
  // A null lei is accepted here because apply_predicate_template makes a question_lei of its own
  // when it is handed none.
  if (search->lei != nullptr) search->lei->refcount = 1;
  return search;
}

void free_qa_search(qa_search* search, int32_t owner) {
  if (search == nullptr || !ref_release_owned(search->refcount, search->owner, owner)) return;
  free_qa_work(search->work, owner);
  free_question(search->q, owner);
  free_qa_collection(search->collection, owner);
  free_question_lei(search->lei, 0);
  delete search;
}

int fill_template_slots_qa(qa_state* qs, const char* text, const vis_router* router,
                           qa_search* search) {
  // A null router or search is passed on as a null dictionary or lei. Without a dictionary,
  // fill_term_slots splits the text at blanks and drops no words.
  return fill_term_slots(qs, text, router != nullptr ? router->dict : nullptr,
                         search != nullptr ? search->lei : nullptr);
}

// Only parse 0 of the question is used. Each alternative text gets a slot of its own, unlike
// fill_term_slots_from_question_qa, which keeps alternatives together in one slot. A first word
// with two alternatives and a second with none fill slots 0, 1 and 2.
void fill_term_slots_from_syndic_qa(qa_state* qs, question* q, const syndic* dict,
                                    qa_search* search) {
  clear_term_slots(qs->slots);
  syndic_parse* wording = new_syndic_parse();
  if (get_parse_syndic_parses(wording, 0, q->dict_side) != nullptr) {
    resolve_syndic_parse(wording, dict, search->collection->work);
    uint32_t k = 0;
    for (uint32_t i = 0; i < wording->word_count; ++i) {
      // A flagged word takes no slot, so k can fall behind i and must be counted separately.
      if (flag2_syndic_parse(i, wording) != 0) continue;
      const bool has_texts = i < wording->alternative_texts.size();
      uint32_t n = count_alternatives_syndic_parse(i, wording);
      if (n > 0 && has_texts) {
        for (uint32_t j = 0; j < n && j < wording->alternative_texts[i].size(); ++j)
          set_term_slot(qs->slots, k++, 0, wording->alternative_texts[i][j].c_str());
      } else {
        std::string word;
        mark_concept_word(&word,
                          i < wording->word_texts.size() ? wording->word_texts[i].c_str() : "");
        set_term_slot(qs->slots, k++, 0, word.c_str());
      }
    }
    qs->slots->slot_count = k;
  }
  free_syndic_parse(wording, 0);
}

int mark_concept_word(std::string* out, const char* word) {
  *out = word;
  // Starting from true makes the empty word count as capitals. "NATO" becomes "NATO_", while
  // "Nato" and "A1" stay as they are; concept_form differs in that it lower-cases such words.
  bool capitals = true;
  for (const char c : *out) capitals = capitals && c >= 'A' && c <= 'Z';
  if (capitals) out->push_back('_');
  return 1;
}

// Slots are numbered by word slots only: if q has a word, a non-word and a word, they land in
// slots 0 and 1, each with all its alternatives.
void fill_term_slots_from_question_qa(qa_state* qs, const question* q) {
  clear_term_slots(qs->slots);
  uint32_t k = 0;
  for (uint32_t j = 0; j < q->terms->slot_count; ++j) {
    if (is_word_slot_term_list(q->terms, j) == 0) continue;
    const std::vector<std::string>& alternatives = q->terms->alternatives[j];
    for (uint32_t a = 0; a < alternatives.size(); ++a)
      set_term_slot(qs->slots, k, a, alternatives[a].c_str());
    ++k;
  }
  qs->slots->slot_count = k;
}

int prepare_question_qa(qa_state* qs, const vis_router* router, qa_search* search) {
  // Without a router, its configuration or a search there is nothing to
  // prepare with: no pattern.
  if (router == nullptr || search == nullptr) {
    qs->status = 4;
    return 1;
  }
  if (qs->template_mode != 0) {
    qs->status = 2;
    return fill_template_slots_qa(qs, qs->query.c_str(), router, search);
  }
  // With a question-type dictionary nothing below is tried, even when it yields no pattern. Its
  // return value is 0 either way, so qs->status tells whether a pattern was prepared.
  if (router->dict != nullptr) return apply_predicate_template(qs, router->dict, search->lei);
  qa_config* config = router->config;
  if (config == nullptr) {
    qs->status = 4;
    return 1;
  }
  question* q = search->q;
  const char* text = qs->question.c_str();
  // The order of the tests matters: dict_side is read only after a successful parse, and the last
  // test also fills term_groups, from which group 0 is taken below.
  if (config->dict != nullptr && parse_syndic_question(q, text, config, search->collection) &&
      q->dict_side->entry != nullptr &&
      parse_term_groups(&search->term_groups, q->dict_side->entry->info_text.c_str()) > 0) {
    const term_group* group = get_term_group(&search->group, 0, &search->term_groups);
    if (group != nullptr)
      apply_syndic_aff(q->dict_side, group, config->dict, search->collection->work);
    fill_term_slots_from_syndic_qa(qs, q, config->dict, search);
    build_exact_pattern(qs->pattern, q->dict_side, config->dict, search->collection->work);
    // The exact pattern is already built, so a failure here costs only the second pattern, and the
    // question still ends with status 2.
    if (!extract_question_terms(q, text, config, search->collection)) {
      qs->pattern->second_pattern_text = "SCRAMBLE[]";
      qs->pattern->has_second_pattern = 0;
    }
    qs->status = 2;
    return 1;
  }
  // This is also reached when the dictionary parse succeeded but gave no entry or no term groups.
  // The switch is tested first, so extraction is not run when the fallback is off.
  if (get_inexact_matches_qa() != 0 &&
      extract_question_terms(q, text, config, search->collection)) {
    fill_term_slots_from_question_qa(qs, q);
    build_scramble_pattern(qs->pattern, q->terms, 0);
    qs->status = 2;
  } else {
    qs->status = 4;
  }
  return 1;
}
