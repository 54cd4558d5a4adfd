// Question and concept searches (QASEARCH, CSEARCH) over a local index:
// the parameters a request carries, reading them from the parsed request,
// preparing the question's term list, building the question pattern over
// the index's terms, walking the contexts (sentences) in which the
// question's query matches, and assembling the ranked answers with their
// supporting contexts.
//
// The question analysis belongs to the question-answering layer (mvqa):
// prepare_question_qa turns a question to prepare (status 3) into a
// pattern text (status 2) or gives up (status 4), with the router handed
// to the search as its question-answering configuration.
//
// Pattern kinds, by the text's keyword: 1 "SCRAMBLE[" (term slots) and 2
// "EXACT[" (weighted term lists) are compiled by the question-answering
// layer over a vocabulary that is the index's dictionary looked up without
// adding (terms a pattern names that the dictionary lacks get ids of the
// request: they match nothing and the shared dictionary never grows); 3
// "FSO[" (a textual automaton) is read here. The compiled automaton
// becomes a lattice pattern (vix_context_batch.h) whose answer label, the
// id of "?", stands for any term.
//
// Contexts: the question query's matches are walked forwards, one visit per
// context (the sentence number of the match within its vdoc); at most 1000
// contexts are visited (and, when the search context's request wants
// concordance lines, listed with their skips in the work area), and pattern matching stops once the
// answers reach the process-wide answer limit (1000 unless set_answer_limit_vix changed it).
// Reading contexts needs an index of context level 3 or more.
//
// Thread safety: the parameters, the work area and the answers belong to
// one search context; the answer limit is an atomic set at start-up.
#ifndef MVIX_SEARCH_QUESTION_SEARCH_H
#define MVIX_SEARCH_QUESTION_SEARCH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvix/search/doc_filter.h"
#include "mvix/vix/vix_context_batch.h"

struct alph_o;
struct answer_set;
struct cont_result;
struct named_node;
struct named_tree;
struct qa_answer_table;
struct qa_result;
struct qa_search;
struct qa_state;
struct vis_router;
struct vix_alph;
struct vix;
struct vix_protocol_parsed_obj;
struct vix_request;
struct vix_result;
struct vix_search_context;
struct vterm_table;
struct VTERM;

inline constexpr uint32_t VIX_QA_MAX_CONTEXTS = 1000;

// The parameters of a QASEARCH (or of the question a CSEARCH asks).
struct qasearch_params {
  std::string request_text;
  int32_t first_answer;  // FROM_A
  int32_t last_answer;   // TO_A, inclusive
  int32_t first_document;
  int32_t last_document;  // TO_D, exclusive
  std::vector<std::string> fields;
  std::string question;  // QUERY
  qa_state* state;       // one count
  std::string data_source;
  std::string bsearch_and;
  // A part's run of a question asked of a composite index (the verb marked
  // "_"): every answer and every context from the first are kept and the
  // answer is the part form (question_merge.h), which the composite merges.
  int32_t internal;
};

// Null after raising the memory error.
qasearch_params* new_qasearch_params();
void free_qasearch_params(qasearch_params* params, int32_t owner);
// Empties the texts and the fields, the ranges to 0, and resets the state
// (reset_qa_state) with its status, term ids, term slots and pattern texts,
// which belong to one request.
void reset_qasearch_params(qasearch_params* params);

// The limits of a concept search: first 0 and last 9 after a reset.
struct vix_csearch_limits {
  uint64_t value;
  int32_t first;
  int32_t last;
};
void reset_vix_csearch_limits(vix_csearch_limits* limits);

// The answer limit of every question search in the process (1000 at
// start).
void set_answer_limit_vix(int32_t limit);
int32_t get_answer_limit_vix();

// Reads a QASEARCH node ("Top/query"): FROM_A, TO_A, FROM_D, TO_D and QUERY,
// the FIELD of every "field" node below it (in tree order), and of every
// "option" node DATA_SOURCE, CONCEPT_SET ("__default" marks every concept,
// otherwise the names split at commas) and BSEARCH_AND. Unless no_index is
// set and when a data source is named, the index is opened through the
// context's opener (open_index_vix_search_context); when none opens, code 0
// "can't load index for this query\n" is raised and the result is 0.
// Returns 1 otherwise.
int read_qasearch_vix(qasearch_params* params, const named_node* node, const named_tree* tree,
                      vix_search_context* context, int no_index);
// A CSEARCH: request kind 1; concept-search mode, extraction on, the
// maximum entities and concepts from the parsed request, the question the
// BQUERY or SQUERY text, the concept set ("__default" first marks every
// concept); answers 0 to 1 and documents 0 to 1.
void set_csearch_vix_request(vix_request* request, const vix_protocol_parsed_obj* parsed);

// Copies the ranges, the question and the boolean condition into the
// state, sets the status to 3 and fills the state's term ids: each token of
// the question (the index's tokenizer) looked up normalised without adding
// (100000000 when unknown), ended by 100000001. A question without a token
// leaves the term list empty.
void prepare_qa_state_vix(qasearch_params* params, const vix* index, vix_search_context* context);

// The term vocabulary of an index for the question-answering layer: the
// dictionary as an alphabet (looked up without adding) and a kind per term
// id (the id itself, or QA_KIND_CONCEPT for a concept term: capitals and
// "_" ending with "_").
struct vix_qa_vocabulary {
  const vix* index;
  uint32_t nb_terms;
  alph_o* terms;  // one count
  std::vector<uint32_t> kinds;
};

// The tree of VTERMs that selects the contexts of a question: an AND of the
// boolean condition and a SENT node, or the SENT node alone; under SENT one
// OR node per slot of the question with a word per known exemplar.
struct vix_question_query {
  vterm_table* table;
  doc_filter filter;
  VTERM* root;
};
vix_question_query* new_vix_question_query();
void free_vix_question_query(vix_question_query* query);
void reset_vix_question_query(vix_question_query* query);
// Builds the tree for qs over index: kind-1 patterns (SCRAMBLE) give one
// OR node per slot of the pattern, others one per term slot of qs (in
// concept-search mode too); a slot whose exemplars are all unknown adds
// nothing and the next slot's go into the same OR node; an empty OR node
// left at the end is dropped. The slots' words are looked for in the
// fields qs->fields names (every field when it names none of the index's).
// A boolean condition that does not parse gives no tree. Returns 1 when a
// root was made, else 0.
int build_vix_question_query(vix_question_query* query, qa_state* qs, const vix* index,
                             vix_search_context* context);

// The work area of the question searches of one search context, made on
// first use (vix_context_qa_work).
struct vix_qa_work {
  qa_search* search;  // one count
  qa_answer_table* table;
  cont_result* matches;
  answer_set* concepts;
  vix_question_query* query;
  vix_context_batch* batch;
  vix_qa_vocabulary vocabulary;
  vix_lattice_pattern pattern;
  uint32_t contexts_visited;  // by the last search
  // The concordance list of the last search: the text and skip line
  // (skips_text_vix_context_batch) of every visited context, in visiting
  // order, when the context's request wants concordance lines.
  std::vector<std::string> context_lines;
};
vix_qa_work* new_vix_qa_work();
void free_vix_qa_work(vix_qa_work* work);

// Reads a kind-3 pattern text ("FSO[NB_STATES=n;" then per state
// "(STATE=s,TYPE=t):" and its transitions "-\"term\":w:f->d;", then "]")
// over the dictionary (looked up as written): a non-zero type makes the
// state final, a non-zero w weighs 10000, f is the capture flag; a
// transition whose term the dictionary lacks is dropped, and "?" is the
// answer label (the dictionary's "?", or 99999999 when it lacks one). Returns 1, or 0 (out empty)
// when the text does not begin with "FSO[NB_STATES=" and a count followed by ";".
int read_fso_text_pattern_vix(vix_lattice_pattern* out, const char* text, const vix* index);

// The question search proper (the state's status is 2): builds the
// pattern and the question query, walks the contexts, applies the pattern
// and extracts concepts, then fills answers (its ranges from the state).
// Returns 1 (also when there is nothing to find), 0 when the index is not
// local or reading a context failed (answers then empty).
int run_qasearch_vix(qa_result* answers, qa_state* qs, vix* index, const vis_router* router,
                     vix_search_context* context);
// A question request (kind 1) on a local index: prepare, analyse with the
// router when the status is 3, search when it is then 2; the result holds
// the answers and is filled. Returns 1, or 0 when the search failed.
int run_question_vix(vix_result* result, vix_request* request, vix* index, const vis_router* router,
                     vix_search_context* context);

// Answers of ranks first..last (last clipped to the number of answers less
// one) from the table, heaviest first, and per answer its contexts of ranks
// first_document up to end_document (exclusive) by weight: text, url, info
// and weight.
void fill_qa_result_vix(qa_result* answers, const qa_answer_table* table, int32_t first,
                        int32_t last, int32_t first_document, int32_t end_document,
                        const vix* index, vix_search_context* context);

// The table's QA_RESULT text (write_qa_result_file) onto file, its terms
// named by the index's term dictionary dict. Returns 1, or 0 when the write
// failed or memory ran out (raised).
int display_qa_result(FILE* file, const qa_answer_table* table, vix_alph* dict,
                      const std::vector<int32_t>* case_map);

// The question answer form of the answer protocol (replacing out): the
// counts, each answer with its relevance class (5 from a weight of
// 1,000,000, else 36 x weight / largest weight graded at 16, 9, 4 and 1)
// and its contexts, then the answer set of a concept search
// (write_answer_set_vix), the debug text first when there is one.
void write_qa_answer_vix(std::string* out, const qa_result* answers, const vix* index,
                         vix_search_context* context);
// The ranked concept answers: the output tree and the concept tree as
// bracketed lines (each node's instances with their counts), then
// "NB_CONTEXT=%d\n" and up to 10 of the contexts of kept instances (url,
// info, "CONTEXT=" text). Nothing for a set without answers.
// A set with term texts of its own (gathered from parts) names its terms
// and contexts by them; index may then be null.
void write_answer_set_vix(std::string* out, const answer_set* answers, const vix* index,
                          vix_search_context* context);

// The part form of a question's answers (replacing out), which
// read_qa_part_vix (question_merge.h) reads back: "QA_PART" with the
// answer counts, every answer with its raw weight, its number and its
// context rows (relevance, url, info, text), the concept occurrences in the
// order they were found (document, context, concept name, instance words),
// the url, info and text of every context they name, the debug text, and
// "OK". Texts are written one a line with "\\", "\n" and "\r" for a
// backslash, a line feed and a carriage return.
void write_qa_part_vix(std::string* out, const qa_result* answers, const vix* index,
                       vix_search_context* context);

#endif  // MVIX_SEARCH_QUESTION_SEARCH_H
