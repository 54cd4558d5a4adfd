// answer_set: the concept occurrences of one question-answering request and
// their ranking against the concept tree of the question-type dictionary.
// Each occurrence brings a concept (the answer's type, known by the term id
// of its name) and an instance (the term ids the concept matched). Ranking
// keeps the most frequent instances, groups them under their concepts,
// counts kept instances per concept over the tree, keeps the concepts with
// the most and copies them, with the tree's branching concepts, into an
// output tree, then marks the instances behind the kept concepts.
//
// Answers are numbered in the order their concepts first occur, instances
// in the order their term lists first occur. Selections order by count
// (unsigned, larger first), then by the lower number.
//
// Thread safety: a set belongs to one request.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct kqd;
struct path_tree;
struct qa_state;

// (context offset, document, answer or instance number)
using answer_record = std::array<int32_t, 3>;

struct answer_set {
  uint32_t nb_answers = 0;
  std::unordered_map<int32_t, uint32_t> answer_ids;  // concept term id -> answer
  std::vector<std::string> answer_names;             // answers, then tree-only names from ranking
  std::unordered_map<std::string, uint32_t> answer_index_by_name;
  uint32_t nb_instances = 0;
  std::map<std::vector<int32_t>, uint32_t> instance_ids;  // list without its end mark
  std::vector<int32_t> instance_counts;
  std::vector<int32_t> instance_starts;
  std::vector<int32_t> instance_terms;  // each list ended by QA_LIST_END
  uint32_t instance_terms_fill = 0;
  std::vector<std::vector<answer_record>> occurrences_by_instance;
  std::vector<std::vector<answer_record>> records_by_answer;
  std::vector<int32_t> best_instances;
  uint32_t nb_best_instances = 0;
  std::vector<int32_t> own_counts;
  std::vector<int32_t> nb_child_answers;
  path_tree* output_tree = nullptr;  // owned
  std::vector<int32_t> kept_answers;
  std::vector<int32_t> kept_instances;
  std::vector<int32_t> log_documents;
  std::vector<int32_t> log_contexts;
  std::vector<int32_t> log_instances;
  uint32_t nb_log = 0;
  int32_t last_document = 100000000;
  int32_t last_context = 100000000;
  const path_tree* concept_tree = nullptr;  // not owned
  // A set gathered from the answers of several indexes names its terms and
  // contexts by text: term_texts[id] is the text of a term id (empty: the
  // ids are those of the index's dictionary) and context_texts holds the
  // url, info and text of each (document, context) of the log.
  std::vector<std::string> term_texts;
  std::map<std::pair<int32_t, int32_t>, std::array<std::string, 3>> context_texts;
};

answer_set* new_answer_set();
// Empties everything for the next request; concept_tree stays.
void reset_answer_set(answer_set* as);
// Frees the set whatever the owner.
void free_answer_set(answer_set* as, int32_t owner);
// Records one occurrence; terms is ended by QA_LIST_END.
void add_answer_occurrence(answer_set* as, int32_t concept_id, const char* concept_name,
                           const int32_t* terms, int32_t document, int32_t context_offset);
// Ranks with the dictionary's concept tree and the limits of qs; 1. Assumes
// a freshly reset set. Without a concept tree only the instances are
// ranked and grouped.
int rank_answers(answer_set* as, const kqd* dict, const qa_state* qs);
