// Question and concept searches over a local index.
#include "mvix/search/question_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "mvdt/alph_o.h"
#include "mvdt/named_tree.h"
#include "mvdt/path_tree.h"
#include "mvfs/fsobject.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_alph_alph_o.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vterm_bool.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_output.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"
#include "mvqa/term_list.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Runs question and concept searches on a local index and writes the answers for a client or for a
// merging composite. Request values go into the parameters, are copied to the question state, and
// become a lattice pattern and a boolean query. The search walks the matching contexts, fills an
// answer table and a concept set, and turns the table into result columns that the writers print.
// These steps share the search context's work area, whose batch holds one context at a time, so
// its text must be taken before the next read. The atomic limit on answers is shared by the whole
// process.
std::atomic<int32_t> answer_limit{1000};

}  // namespace

// A negative limit is stored as given; the search reads it as 0.
void set_answer_limit_vix(int32_t limit) { answer_limit.store(limit); }
int32_t get_answer_limit_vix() { return answer_limit.load(); }

// ---- parameters ----

qasearch_params* new_qasearch_params() {
  auto* p = new (std::nothrow) qasearch_params{};
  if (p != nullptr) p->state = new_qa_state();
  if (p == nullptr || p->state == nullptr) {
    // Deleting a null pointer does nothing, so this one branch serves both failed allocations.
    delete p;
    p_throw(MV_ERROR, "can't allocate question search parameters");
    return nullptr;
  }
  // The parameters hold this reference until free_qasearch_params gives it up.
  p->state->refcount = 1;
  return p;
}

void free_qasearch_params(qasearch_params* p, int32_t owner) {
  if (p == nullptr) return;
  free_qa_state(p->state, owner);
  delete p;
}

// Empties the parameters for the next request but keeps the state, slot and pattern objects
// allocated. Reading a request sets only the attributes that are present, so what is not emptied
// here would carry over.
void reset_qasearch_params(qasearch_params* p) {
  p->request_text.clear();
  p->first_answer = p->last_answer = p->first_document = p->last_document = 0;
  p->fields.clear();
  p->question.clear();
  p->data_source.clear();
  p->bsearch_and.clear();
  p->internal = 0;
  qa_state* qs = p->state;
  reset_qa_state(qs);
  // What the state keeps across its resets belongs to one request here: a
  // question is prepared afresh for each.
  qs->status = 0;
  qs->term_ids.clear();
  if (qs->slots != nullptr) clear_term_slots(qs->slots);
  if (qs->pattern != nullptr) {
    qs->pattern->pattern_text.clear();
    qs->pattern->second_pattern_text.clear();
    qs->pattern->has_second_pattern = 0;
  }
}

void reset_vix_csearch_limits(vix_csearch_limits* limits) {
  limits->first = 0;
  limits->last = 9;
}

// ---- reading ----

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

int32_t decimal32(const char* text) {
  // Text without a leading number gives 0. A value beyond 32 bits keeps its low 32 bits:
  // "4294967297" gives 1 and "4294967295" gives -1.
  const long long v = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

// The concept-set value of a request: "__default" marks every concept,
// otherwise the names split at commas.
void read_concept_set(qa_state* qs, const std::vector<std::string>& names) {
  qs->use_concepts = 1;
  qs->concepts.clear();
  qs->nb_concepts = 0;
  // The mark is recognised only as the first name, and any names after it are then ignored.
  if (!names.empty() && names[0] == "__default") {
    qs->all_concepts = 1;
    return;
  }
  for (const std::string& n : names) {
    qs->concepts.push_back(n);
    ++qs->nb_concepts;
  }
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty name.
    out.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The children of node named name and theirs, in tree order.
std::vector<const named_node*> named_below(const named_node* node, const char* name,
                                           const named_tree* tree) {
  // Descends only through nodes of the wanted name, so one that lies below a node of another name
  // is not found. The starting node itself is not in the result.
  std::vector<const named_node*> out, stack;
  auto push = [&](const named_node* n) {
    const uint32_t id = node_id_named_tree_node(n);
    // Children are pushed last to first so that the first is popped first. For children A and B,
    // with A1 below A, the result is A, A1, B.
    for (uint32_t i = child_count_named_tree_node(id, tree); i-- > 0;) {
      const named_node* k = child_node_named_tree(id, i, tree);
      if (k != nullptr && std::strcmp(node_name_named_tree_node(k), name) == 0) stack.push_back(k);
    }
  };
  push(node);
  while (!stack.empty()) {
    const named_node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    push(n);
  }
  return out;
}

}  // namespace

int read_qasearch_vix(qasearch_params* p, const named_node* node, const named_tree* tree,
                      vix_search_context* context, int no_index) {
  d_string_own value(new_d_string(64));
  if (!value) return 0;
  // The returned text lies in the one shared value buffer, so each result must be used or copied
  // before the next attribute is read.
  auto attr = [&](const named_node* n, const char* name) -> const char* {
    return get_attribute_named_tree_node(value.get(), name, n) ? get_d_string(value.get())
                                                               : nullptr;
  };
  if (const char* v = attr(node, "FROM_A")) p->first_answer = decimal32(v);
  if (const char* v = attr(node, "TO_A")) p->last_answer = decimal32(v);
  if (const char* v = attr(node, "FROM_D")) p->first_document = decimal32(v);
  if (const char* v = attr(node, "TO_D")) p->last_document = decimal32(v);
  if (const char* v = attr(node, "QUERY")) p->question = v;
  for (const named_node* f : named_below(node, "field", tree))
    if (const char* v = attr(f, "FIELD")) p->fields.emplace_back(v);
  // The request parser gathers the options of one request into one node:
  // each of its keys is taken.
  for (const named_node* o : named_below(node, "option", tree)) {
    if (const char* v = attr(o, "DATA_SOURCE")) p->data_source = v;
    if (const char* v = attr(o, "CONCEPT_SET")) read_concept_set(p->state, split_commas(v));
    if (const char* v = attr(o, "BSEARCH_AND")) p->bsearch_and = v;
  }
  // The index is opened while the request is read, so a bad data source fails here and not in the
  // middle of a search.
  if (!no_index && !p->data_source.empty() &&
      open_index_vix_search_context(context, p->data_source.c_str()) == nullptr) {
    p_throw(MV_ERROR, "can't load index for this query\n");
    return 0;
  }
  return 1;
}

void set_csearch_vix_request(vix_request* request, const vix_protocol_parsed_obj* parsed) {
  request->kind = VIX_REQUEST_QUESTION;
  qasearch_params* p = request->qa;
  qa_state* qs = p->state;
  // The search builds a pattern only in template mode 0.
  qs->template_mode = 0;
  qs->max_instances = parsed->max_entities;
  qs->max_concepts = parsed->max_concepts;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count_d_strings(parsed->concept_set); ++i)
    names.emplace_back(get_d_strings(nullptr, parsed->concept_set, i));
  read_concept_set(qs, names);
  p->question = get_d_string(parsed->concept_query);
  // Asks for at most two answers with one context each, since the last answer is included and the
  // last document is an end that is not.
  p->first_answer = 0;
  p->last_answer = 1;
  p->first_document = 0;
  p->last_document = 1;
}

void prepare_qa_state_vix(qasearch_params* p, const vix* index, vix_search_context*) {
  qa_state* qs = p->state;
  // A part of a composite keeps every answer and every context from the
  // first: the composite cuts the merged answers.
  qs->first_answer = p->internal ? 0 : p->first_answer;
  // The largest value stands for no limit; fill_qa_result_vix lowers it to the last answer there
  // is.
  qs->last_answer = p->internal ? INT32_MAX : p->last_answer;
  qs->first_document = p->internal ? 0 : p->first_document;
  // The end holds for a part too. A context among the first N of the merged order is also among
  // the first N of its own part, so nothing needed is lost.
  qs->end_document = p->last_document;
  qs->question = p->question;
  qs->query = p->question;
  // Status 3 makes run_question_vix prepare the question before it decides whether to search.
  set_status_qa_state(qs, 3);
  qs->bsearch_and = p->bsearch_and;
  qs->fields = p->fields;
  qs->term_ids.clear();
  tokenizer_o* tokenizer = index != nullptr ? index->tokenizer : nullptr;
  if (tokenizer == nullptr || index->dict == nullptr) return;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return;
  const std::string& text = qs->query;
  std::string scratch;
  for (int more = first_token_tokenizer_o(tokenizer, t, text.c_str()); more;
       more = next_token_tokenizer_o(tokenizer, t, text.c_str())) {
    // Passes over virtual tokens and those whose range does not lie within the text. The end
    // position is inclusive: a token from 4 to 7 has four bytes.
    if (t->is_virtual || t->char_end < t->char_start || t->char_end >= text.size()) continue;
    scratch.assign(text, t->char_start, t->char_end - t->char_start + 1);
    const uint32_t id = lookup_vix_alph(index->dict, scratch.data(), 0, 1, 0, nullptr);
    // A word the dictionary lacks gets an entry as well, so the list is empty only when no token
    // was usable.
    qs->term_ids.push_back(static_cast<int32_t>(id));
  }
  free_token_tokenizer_o(tokenizer, t, 0);
  // The end mark is added only to a list with words, because run_question_vix takes an empty list
  // to mean a question without any.
  if (!qs->term_ids.empty()) qs->term_ids.push_back(QA_LIST_END);
}

// ---- vocabulary ----

namespace {

// True for terms such as "PERSON_" or "NEW_YORK_": ASCII capitals and underscores with an
// underscore at the end. "PERSON" and "A1_" are ordinary words. The length test must come first,
// as it guards the look at the last character.
bool concept_term(const char* text) {
  const size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '_') return false;
  for (size_t i = 0; i < n; ++i)
    if ((text[i] < 'A' || text[i] > 'Z') && text[i] != '_') return false;
  return true;
}

void drop_vocabulary(vix_qa_vocabulary* v) {
  if (v->terms != nullptr) release_alph_o(v->terms, 0);
  v->terms = nullptr;
  v->index = nullptr;
  v->nb_terms = 0;
  v->kinds.clear();
}

// The vocabulary of index, made again when the index or its size changed.
bool vocabulary_of(vix_qa_vocabulary* v, const vix* index) {
  // The number of terms is compared too, because the same index object may have gained terms since
  // the table was made.
  if (v->terms != nullptr && v->index == index && v->nb_terms == index->nb_terms) return true;
  drop_vocabulary(v);
  alph_o* terms = new_vix_alph_alph_o(index->dict);
  if (terms == nullptr) return false;
  // This is the reference that drop_vocabulary releases.
  ++terms->refcount;
  v->terms = terms;
  v->index = index;
  v->nb_terms = index->nb_terms;
  v->kinds.resize(index->nb_terms);
  for (uint32_t id = 0; id < index->nb_terms; ++id) {
    const char* text = get_term_vix_alph(index->dict, id);
    // Concept terms share one kind, while another term's kind is its own id. A term without text
    // counts as an ordinary one.
    v->kinds[id] = text != nullptr && concept_term(text) ? QA_KIND_CONCEPT : id;
  }
  return true;
}

// The view borrows the pointers of v, so it must not be used once v is rebuilt or dropped.
qa_vocabulary qa_view(const vix_qa_vocabulary* v) {
  qa_vocabulary q;
  q.terms = v->terms;
  q.kinds = v->kinds.data();
  q.nb_kinds = static_cast<uint32_t>(v->kinds.size());
  return q;
}

}  // namespace

// ---- question query ----

vix_question_query* new_vix_question_query() {
  auto* q = new (std::nothrow) vix_question_query{};
  if (q != nullptr) q->table = new_vterm_table();
  if (q == nullptr || q->table == nullptr) {
    delete q;
    p_throw(MV_ERROR, "can't allocate a question query");
    return nullptr;
  }
  return q;
}

void free_vix_question_query(vix_question_query* q) {
  if (q == nullptr) return;
  free_vterm_table(q->table, 0);
  delete q;
}

// The nodes belong to the table, so root must be cleared together with it or it would point at
// nodes given up.
void reset_vix_question_query(vix_question_query* q) {
  reset_vterm_table(q->table);
  reset_doc_filter(&q->filter);
  q->root = nullptr;
}

int build_vix_question_query(vix_question_query* q, qa_state* qs, const vix* index,
                             vix_search_context* context) {
  // Builds SENT over one OR group per slot and, when there is a condition, an AND of the condition
  // and that SENT. Gives 0 when the condition cannot be parsed or no slot word is in the index,
  // and the caller then reports no answers.
  reset_vix_question_query(q);
  VTERM* and_node = nullptr;
  if (!qs->bsearch_and.empty()) {
    and_node = new_vterm_bool(&q->table->list, VTERM_BOOL_OPERATOR_AND, 0);
    const vix_search_grammars* g = context->grammars;
    // A context without grammars cannot parse the condition and is treated like one that does not
    // parse: the question is refused, not run without its condition.
    VTERM* condition =
        g != nullptr && and_node != nullptr
            ? parse_bsearch_expr(g->bsearch, context->bsearch_parser, qs->bsearch_and.c_str(),
                                 q->table, &q->filter, index)
            : nullptr;
    if (condition == nullptr) {
      reset_vix_question_query(q);
      return 0;
    }
    add_child_vterm_bool(and_node, condition);
  }
  VTERM* sent = new_vterm_bool(&q->table->list, VTERM_BOOL_OPERATOR_SENT, 0);
  if (sent == nullptr) return 0;
  // The question's words are looked for in the fields it names (a name
  // that names no field is passed over, as in a ranked search's TYPE); the
  // boolean condition, built above, holds for the whole document.
  for (const std::string& name : qs->fields) {
    const uint32_t id =
        index->fields != nullptr ? text_field_id_vix(name.c_str(), index->fields) : MV_NONE;
    // Field ids above 65535 are passed over like unknown names.
    if (id != MV_NONE && id <= 65535) add_field_doc_filter(&q->filter, id);
  }
  // The slots: those of a term-slot pattern, else the state's own.
  std::vector<std::vector<std::string>> slots;
  // A parsed pattern may remain from build_pattern, which run_qasearch_vix calls before this
  // function. Its slots are used only when no concepts are asked for.
  const parsed_pattern* pp = qs->pattern != nullptr ? qs->pattern->parsed : nullptr;
  if (pp != nullptr && pp->type == 1 && qs->use_concepts == 0) {
    for (uint32_t i = 0; i < pp->nb_slots && i < pp->slot_words.size(); ++i)
      slots.push_back(pp->slot_words[i]);
  } else if (qs->slots != nullptr) {
    // Each count tells how many of a slot's alternatives are in use; it is held to the number
    // present.
    for (uint32_t i = 0; i < qs->slots->slot_count && i < qs->slots->alternatives.size(); ++i)
      slots.emplace_back(
          qs->slots->alternatives[i].begin(),
          qs->slots->alternatives[i].begin() +
              std::min<size_t>(qs->slots->counts[i], qs->slots->alternatives[i].size()));
  }
  VTERM* group = nullptr;
  std::string scratch;
  for (const std::vector<std::string>& slot : slots) {
    for (const std::string& word : slot) {
      scratch = word;
      const uint32_t id = lookup_vix_alph(index->dict, scratch.data(), 0, 1, 0, nullptr);
      // Unknown words drop out of their group. A slot with no known word leaves no group at all,
      // so it does not keep the other slots from matching.
      if (id == MV_NONE || id >= index->nb_terms) continue;
      // The group is made at the first known word, so no empty OR arises. Slots {who}, {founded,
      // created} and {zzz}, with zzz unknown, give SENT(OR(who), OR(founded, created)).
      if (group == nullptr) group = new_vterm_bool(&q->table->list, VTERM_BOOL_OPERATOR_OR, 0);
      VTERM* leaf = new_word_id_VTERM(&q->table->list, index, id, &q->filter);
      if (group == nullptr || leaf == nullptr) return 0;
      add_child_vterm_bool(group, leaf);
    }
    if (group != nullptr && !vterm_bool_of(group)->children.empty()) {
      add_child_vterm_bool(sent, group);
      group = nullptr;
    }
  }
  // With no known word in any slot there is nothing to look for, and a condition alone is not
  // searched.
  if (vterm_bool_of(sent)->children.empty()) {
    reset_vix_question_query(q);
    return 0;
  }
  if (and_node != nullptr) {
    add_child_vterm_bool(and_node, sent);
    q->root = and_node;
  } else {
    q->root = sent;
  }
  return 1;
}

// ---- work area ----

vix_qa_work* new_vix_qa_work() {
  // The members are zeroed first, which lets free_vix_qa_work take a work area that was only
  // partly built.
  auto* w = new (std::nothrow) vix_qa_work{};
  if (w == nullptr) {
    p_throw(MV_ERROR, "can't allocate the question search work area");
    return nullptr;
  }
  w->search = new_qa_search();
  // The work area's own reference to the search object.
  w->search->refcount = 1;
  w->table = new_qa_answer_table();
  w->matches = new_cont_result();
  w->concepts = new_answer_set();
  w->query = new_vix_question_query();
  w->batch = new_vix_context_batch();
  if (w->query == nullptr || w->batch == nullptr) {
    free_vix_qa_work(w);
    return nullptr;
  }
  return w;
}

void free_vix_qa_work(vix_qa_work* w) {
  if (w == nullptr) return;
  // The vocabulary keeps a counted reference to its terms, which must be given back before the
  // work area goes.
  drop_vocabulary(&w->vocabulary);
  free_qa_search(w->search, 0);
  free_qa_answer_table(w->table, 0);
  free_cont_result(w->matches, 0);
  free_answer_set(w->concepts, 0);
  free_vix_question_query(w->query);
  if (w->batch != nullptr) free_vix_context_batch(w->batch);
  delete w;
}

// ---- patterns ----

namespace {

// Reads a decimal number at p (a sign allowed); p moves past it.
long read_number(const char*& p) {
  char* end = nullptr;
  // Without digits strtol returns 0 and leaves p where it was, so callers cannot tell a missing
  // number from a zero.
  const long v = std::strtol(p, &end, 10);
  p = end;
  return v;
}

const char* skip(const char* p, size_t n) {
  // Stops at the end of the text, so a fixed-width step over a text cut short does not run beyond
  // it.
  for (size_t i = 0; i < n && *p != '\0'; ++i) ++p;
  return p;
}

const char* skip_past(const char* p, char c) {
  while (*p != '\0' && *p != c) ++p;
  // Leaves p behind the character, while skip_to leaves it on the character. Both stop at the end
  // when it does not occur.
  return *p == c ? p + 1 : p;
}

const char* skip_to(const char* p, char c) {
  while (*p != '\0' && *p != c) ++p;
  return p;
}

}  // namespace

// Reads the text form of a lattice into arcs and final marks. 0 stands for a wrong head or state
// count; after that the reader is lenient, and a text that breaks off returns 1 with the arcs read
// so far.
int read_fso_text_pattern_vix(vix_lattice_pattern* out, const char* text, const vix* index) {
  out->arcs.clear();
  out->final.clear();
  out->answer_label = MV_NONE;
  static const char kHead[] = "FSO[NB_STATES=";
  if (std::strncmp(text, kHead, sizeof kHead - 1) != 0) return 0;
  const char* p = text + sizeof kHead - 1;
  const long n = read_number(p);
  // The count sizes the vectors below, so it is bounded before anything is allocated.
  if (*p != ';' || n < 0 || n > 1000000) return 0;
  ++p;
  // The answer label is the dictionary's "?", or a label of its own when
  // the dictionary lacks it (no answer transition is then lost).
  std::string term = "?";
  const uint32_t answer = lookup_vix_alph(index->dict, term.data(), 0, 0, 0, nullptr);
  out->answer_label = answer != MV_NONE ? answer : MV_NONE - 1;
  out->arcs.resize(static_cast<size_t>(n));
  out->final.assign(static_cast<size_t>(n), 0);
  for (long s = 0; s < n && *p != '\0'; ++s) {
    // The layout is walked by fixed steps and separators: seven characters, on to the comma, six
    // more, the number that marks a final state, then past the colon to the first arc.
    p = skip(p, 7);
    p = skip_to(p, ',');
    p = skip(p, 6);
    if (read_number(p) != 0) out->final[static_cast<size_t>(s)] = 1;
    p = skip_past(p, ':');
    // An opening parenthesis starts the next state and is left unread, as the seven characters
    // skipped at the top of the loop begin with it.
    while (*p != '\0' && *p != ']' && *p != '(') {
      // After two characters the word runs to the next quote, followed by weight, flag and target.
      // If the two characters are gone and new"/1:0->3; remains, the word is new, the weight 1,
      // the flag 0 and the target 3.
      p = skip(p, 2);
      const char* quote = std::strchr(p, '"');
      // Without a closing quote the rest cannot be split, so reading ends with what was gathered.
      if (quote == nullptr) return 1;
      term.assign(p, quote);
      p = skip(quote, 2);
      const long weight = read_number(p);
      p = skip_past(p, ':');
      const long flag = read_number(p);
      p = skip_to(p, '-');
      p = skip(p, 2);
      const long target = read_number(p);
      p = skip_past(p, ';');
      // A name in capitals is a concept: the term of its marks is its
      // concept form (the name and "_"). Any other word is taken as written,
      // else lowered as a search's word is: the pattern lowers ASCII
      // capitals alone, and the index holds the others in small letters too.
      const bool concept_name = !term.empty() && std::all_of(term.begin(), term.end(), [](char c) {
        return c >= 'A' && c <= 'Z';
      });
      // PERSON is looked up as PERSON_, the form that concept_term recognises.
      if (concept_name) term += '_';
      uint32_t id = out->answer_label;
      if (term != "?") {
        id = lookup_vix_alph(index->dict, term.data(), 0, 0, 0, nullptr);
        if (id == MV_NONE && !concept_name)
          id = lookup_vix_alph(index->dict, term.data(), 0, 1, 0, nullptr);
      }
      // The arc's text has been read to its end by now, so dropping it leaves p at the next arc.
      if (id == MV_NONE || target < 0 || target >= n) continue;
      // The written weight counts only as zero or not: 3 and 70 both give 10000.
      out->arcs[static_cast<size_t>(s)].push_back(
          {id, static_cast<uint32_t>(target), weight != 0 ? 10000.0f : 0.0f, flag != 0 ? 1 : 0});
    }
  }
  return 1;
}

namespace {

float float_of_label(uint32_t bits) {
  // The label carries the bits of a float, which are copied and not converted: 0x3f800000 gives
  // 1.0. Infinities and NaN become 0 so that they cannot spoil a sum of weights.
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return std::isfinite(f) ? f : 0.0f;
}

// The lattice form of a compiled pattern automaton.
void lattice_of_fso(vix_lattice_pattern* out, FSOBJECT* fso, uint32_t answer_label) {
  // Copies states and arcs out of the automaton, so the result stays usable after the automaton is
  // released. The three labels of an arc are its term, the bits of its weight and its flag.
  out->arcs.assign(fso->nb_states, {});
  out->final.assign(fso->nb_states, 0);
  out->answer_label = answer_label;
  fso_trans_buf* buf = fso->getTransX(fso);
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    out->final[s] = fso->stateType(fso, s) != 0 ? 1 : 0;
    for (fso_trans_buf* t = buf != nullptr ? fso->firstTransX(fso, buf, s) : nullptr; t != nullptr;
         t = fso->nextTransX(fso, t)) {
      uint32_t labels[3] = {0, 0, 0};
      fso->labelsX(fso, labels, t);
      const uint32_t target = fso->arrStateX(fso, t);
      // An arc to a state outside the automaton would index past the arrays, so it is left out.
      if (target >= fso->nb_states) continue;
      out->arcs[s].push_back(
          {labels[0], target, float_of_label(labels[1]), labels[2] != 0 ? 1 : 0});
    }
  }
  if (buf != nullptr) fso->freeTransX(fso, buf);
}

// Clears each pointer along with its automaton and resets compiled, so a second call does nothing
// and the next compile starts afresh.
void release_pattern_automata(qa_pattern* pattern) {
  for (FSOBJECT** f :
       {&pattern->match_fso, &pattern->work_fso, &pattern->exact_fso, &pattern->scramble_fso}) {
    if (*f != nullptr) (*f)->release(*f, 0);
    *f = nullptr;
  }
  pattern->compiled = 0;
}

// The lattice pattern of the state's pattern text; false when it gives
// none.
bool build_pattern(vix_lattice_pattern* out, qa_state* qs, const vix* index, vix_qa_work* w) {
  // Cleared before any early return, so a failed build leaves no arcs of an earlier question.
  out->arcs.clear();
  out->final.clear();
  qa_pattern* pattern = qs->pattern;
  if (pattern == nullptr || pattern->pattern_text.empty()) return false;
  // The parsed form stays with the pattern after this call; build_vix_question_query reads its
  // slots.
  if (pattern->parsed == nullptr) pattern->parsed = new_parsed_pattern();
  if (!parse_pattern_string(pattern->parsed, pattern->pattern_text.c_str())) return false;
  // This type is already written out as a lattice, so it needs neither the vocabulary nor a
  // compilation.
  if (pattern->parsed->type == 3)
    return read_fso_text_pattern_vix(out, pattern->pattern_text.c_str(), index) == 1;
  if (!vocabulary_of(&w->vocabulary, index)) return false;
  qa_vocabulary v = qa_view(&w->vocabulary);
  release_pattern_automata(pattern);
  compile_qa_pattern(pattern, &v);
  const bool made = pattern->match_fso != nullptr && pattern->match_fso->nb_states > 0;
  // The lattice must be copied before the automata are released below.
  if (made) lattice_of_fso(out, pattern->match_fso, lookup_qa_vocabulary(&v, "?"));
  // The automata hold the vocabulary: none is kept past the search.
  release_pattern_automata(pattern);
  return made;
}

// Replaces what the batch held; any result other than 1 counts as a failed read.
bool read_context(vix_context_batch* batch, const vix* index, uint32_t vdoc, uint32_t number) {
  return read_vix_context_batch(batch, vdoc, number, index) == 1;
}

void mark_concept_terms(qa_state* qs, const vix* index) {
  std::string scratch;
  for (const std::string& name : qs->concepts) {
    scratch = name;
    const uint32_t id = lookup_vix_alph(index->dict, scratch.data(), 0, 0, 0, nullptr);
    if (id == MV_NONE) continue;
    // The flags are indexed by term id and grow as needed: id 12 makes room for 13. Widening
    // before adding one avoids a 32-bit wrap.
    if (qs->concept_flags.size() <= id) qs->concept_flags.resize(size_t{id} + 1, 0);
    qs->concept_flags[id] = 1;
    qs->nb_concept_flags = std::max<uint32_t>(qs->nb_concept_flags, id + 1);
  }
}

}  // namespace

// ---- the search ----

int run_qasearch_vix(qa_result* answers, qa_state* qs, vix* index, const vis_router* router,
                     vix_search_context* context) {
  // Only a local index with its dictionary can be searched here; a composite is answered through
  // its parts.
  if (index == nullptr || index->kind != VIX_LOCAL || index->dict == nullptr) return 0;
  vix_qa_work* w = vix_context_qa_work(context);
  if (w == nullptr) return 0;
  // The work area outlives a search, so the traces of the previous one are removed before any
  // early return below.
  w->contexts_visited = 0;
  w->context_lines.clear();
  const bool lines = context->request != nullptr && context->request->query != nullptr &&
                     context->request->query->want_ccd != 0;
  clear_qa_answer_table(w->table);
  // Without a set in the result the work area's own is used, so concept extraction has somewhere
  // to write in either case.
  answer_set* found = answers->answers != nullptr ? answers->answers : w->concepts;
  reset_answer_set(found);
  // Must run before the query is built, which takes its slots from the pattern parsed here.
  const bool has_pattern = qs->template_mode == 0 && build_pattern(&w->pattern, qs, index, w);
  if (router != nullptr && router->trace != 0) {
    answers->debug_text += "question: " + qs->question + "\n";
    answers->debug_text += "-------------------------------------------------\n";
    answers->debug_text += qs->pattern != nullptr ? qs->pattern->pattern_text : std::string();
  }
  const bool concepts = qs->use_concepts != 0;
  if (concepts) mark_concept_terms(qs, index);
  // The range from 0 to -1 selects no answer, so the result is emptied. It still returns 1:
  // finding nothing to search for is not a failure.
  if (!build_vix_question_query(w->query, qs, index, context) || (!has_pattern && !concepts)) {
    fill_qa_result_vix(answers, w->table, 0, -1, 0, 0, index, context);
    return 1;
  }
  vterm_collection view = collection_of_vix(index);
  vterm_context vc{&view, 0};
  VTERM* root = w->query->root;
  reset_vterm(root);
  const vterm_flags flags{{1, 1, 0, 1, 0}};
  vterm_position start{0, 0, 0, 0, 0};
  vterm_position m{};
  const uint32_t limit = static_cast<uint32_t>(std::max(get_answer_limit_vix(), 0));
  bool matching = has_pattern;
  // The call gives MV_NONE both at the end and after a failed read; vc.failed tells them apart
  // after the loop.
  while (w->contexts_visited < VIX_QA_MAX_CONTEXTS &&
         next_position_vterm(&m, root, &vc, &start, &flags) != MV_NONE) {
    const uint32_t vdoc = m.context, number = m.p3;
    ++w->contexts_visited;
    if (!read_context(w->batch, index, vdoc, number)) {
      // A context that cannot be read voids the whole search: lines and table are emptied so that
      // no partial answers are shown.
      w->context_lines.clear();
      clear_qa_answer_table(w->table);
      fill_qa_result_vix(answers, w->table, 0, -1, 0, 0, index, context);
      return 0;
    }
    if (lines) {
      w->context_lines.emplace_back();
      skips_text_vix_context_batch(w->context_lines.back(), w->batch, index->dict);
    }
    if (matching) {
      vix_concept_pattern_apply(w->table, w->matches, w->batch, vdoc, number, &w->pattern, qs);
      // Tested after a whole context, so the table may pass the limit by what that context adds,
      // and with a limit of 0 one context is still matched. The loop goes on, because concepts and
      // context lines are still gathered.
      if (w->table->nb_answers >= limit) matching = false;
    }
    if (concepts)
      extract_concepts_vix_context_batch(found, w->batch, vdoc, number, qs, index->dict);
    // Resumes at the following context of the same document, so one with several matches is
    // visited once. After a match in context 4 the search continues at 5.
    start = vterm_position{m.document, vdoc, 0, number + 1, 0};
  }
  if (vc.failed) {
    w->context_lines.clear();
    clear_qa_answer_table(w->table);
    fill_qa_result_vix(answers, w->table, 0, -1, 0, 0, index, context);
    return 0;
  }
  // Must precede the fill, which reads the order and returns no answers when it is too short.
  order_qa_answer_table(w->table);
  fill_qa_result_vix(answers, w->table, qs->first_answer, qs->last_answer, qs->first_document,
                     qs->end_document, index, context);
  if (concepts && router != nullptr && router->dict != nullptr)
    rank_answers(found, router->dict, qs);
  return 1;
}

int run_question_vix(vix_result* result, vix_request* request, vix* index, const vis_router* router,
                     vix_search_context* context) {
  // Prepares the state, decides from the word list and the status whether there is anything to
  // search, and then searches. A question that yields no search returns 1 with empty columns; 0 is
  // kept for failures.
  qa_result* answers = result->answers;
  result->answers_clean = 0;
  reset_qa_result(answers);
  result->state = VIX_RESULT_FILLED;
  qasearch_params* p = request->qa;
  prepare_qa_state_vix(p, index, context);
  qa_state* qs = p->state;
  // The list is empty when the index has no tokenizer or dictionary, or the question has no usable
  // token.
  if (qs->term_ids.empty()) {
    fill_qa_result_vix(answers, nullptr, 0, -1, 0, 0, index, context);
    return 1;
  }
  if (qs->status == 3) {
    vix_qa_work* w = vix_context_qa_work(context);
    if (w == nullptr) return 0;
    prepare_question_qa(qs, router, w->search);
  }
  // Only status 2 leads to a search. The value is read after preparation, which may have changed
  // it.
  if (qs->status != 2) {
    fill_qa_result_vix(answers, nullptr, 0, -1, 0, 0, index, context);
    return 1;
  }
  return run_qasearch_vix(answers, qs, index, router, context);
}

// ---- answers ----

int display_qa_result(FILE* file, const qa_answer_table* table, vix_alph* dict,
                      const std::vector<int32_t>* case_map) {
  // A view of the dictionary made for this one call and released after writing.
  alph_o* terms = new_vix_alph_alph_o(dict);
  if (terms == nullptr) {
    p_throw(MV_ERROR, "running out of memory\n");
    return 0;
  }
  const int ok = write_qa_result_file(file, table, terms, case_map);
  release_alph_o(terms, 0);
  return ok;
}

void fill_qa_result_vix(qa_result* r, const qa_answer_table* table, int32_t first, int32_t last,
                        int32_t first_document, int32_t end_document, const vix* index,
                        vix_search_context* context) {
  // Empties the columns first, so a null or empty table is the way to report no answers. Ranks run
  // from first up to and including last; contexts run from first_document up to but not including
  // end_document.
  r->nb_answers = 0;
  r->total_answers = table != nullptr ? table->nb_answers : 0;
  r->max_weight = 0;
  r->answer_numbers.clear();
  r->weights.clear();
  r->answer_texts.clear();
  r->nb_documents.clear();
  r->total_documents.clear();
  r->document_relevances.clear();
  r->document_infos.clear();
  r->document_urls.clear();
  r->document_contexts.clear();
  if (table == nullptr || table->nb_answers == 0) return;
  // Taken over the whole table, not just the shown ranks, because weights are later shown relative
  // to it.
  for (uint32_t a = 0; a < table->nb_answers; ++a)
    r->max_weight = std::max(r->max_weight, static_cast<uint32_t>(table->weights[a]));
  const int32_t n = static_cast<int32_t>(table->nb_answers);
  if (last > n - 1) last = n - 1;
  if (first < 0) first = 0;
  // Also returns when the table has not been ordered, since the ranks could not be looked up then.
  if (first > last || static_cast<size_t>(last) >= table->order.size()) return;
  vix_qa_work* w = vix_context_qa_work(context);
  std::string text;
  for (int32_t rank = first; rank <= last; ++rank) {
    const auto a = static_cast<size_t>(table->order[static_cast<size_t>(rank)]);
    // The number is the answer's position in the table, not its rank; a merge uses it to restore
    // the order of finding.
    r->answer_numbers.push_back(static_cast<int32_t>(a));
    r->weights.push_back(table->weights[a]);
    text.clear();
    for (int32_t id : table->answer_terms[a]) {
      if (id == QA_LIST_END) break;
      const char* t = get_term_vix_alph(index->dict, static_cast<uint32_t>(id));
      if (!text.empty()) text += ' ';
      if (t != nullptr) text += t;
    }
    r->answer_texts.push_back(text);
    // The answer's contexts by weight, heaviest first (ties keep the
    // earlier context).
    const std::vector<std::array<int32_t, 7>>& rows = table->rows[a];
    // Sorts positions instead of rows, as the table is read-only here. Weights are compared as
    // unsigned, so a stored -1 counts as the heaviest.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&rows](size_t x, size_t y) {
      return static_cast<uint32_t>(rows[x][2]) > static_cast<uint32_t>(rows[y][2]);
    });
    const size_t end =
        std::min<size_t>(static_cast<size_t>(std::max(end_document, 0)), rows.size());
    std::vector<int32_t> relevances;
    std::vector<std::string> infos, urls, contexts;
    // When the range starts past the rows the answer is still listed, with no contexts but with
    // its true total.
    for (size_t k = static_cast<size_t>(std::max(first_document, 0)); k < end; ++k) {
      const std::array<int32_t, 7>& row = rows[order[k]];
      const auto vdoc = static_cast<uint32_t>(row[0]);
      const auto number = static_cast<uint32_t>(row[1]);
      // A context that cannot be read leaves an empty text. The row is kept, so relevance, url,
      // info and text stay aligned by position.
      std::string context_text;
      if (w != nullptr && read_context(w->batch, index, vdoc, number))
        text_vix_context_batch(context_text, w->batch, index->dict);
      // The bound is checked first, because doc_of_vdoc_vix_docs is asked only for document
      // numbers the index has.
      const uint32_t doc =
          vdoc < index->docs->nb_vdocs ? doc_of_vdoc_vix_docs(index->docs, vdoc) : MV_NONE;
      const char* url = doc != MV_NONE ? get_url_vix_docs(index->docs, doc) : nullptr;
      const char* info = doc != MV_NONE ? get_info_vix_docs(index->docs, doc) : nullptr;
      relevances.push_back(row[2]);
      urls.emplace_back(url != nullptr ? url : "");
      infos.emplace_back(info != nullptr ? info : "");
      contexts.push_back(std::move(context_text));
    }
    r->nb_documents.push_back(static_cast<int32_t>(relevances.size()));
    // The number of all contexts, before the cut to the requested range.
    r->total_documents.push_back(static_cast<int32_t>(rows.size()));
    r->document_relevances.push_back(std::move(relevances));
    r->document_infos.push_back(std::move(infos));
    r->document_urls.push_back(std::move(urls));
    r->document_contexts.push_back(std::move(contexts));
    ++r->nb_answers;
  }
}

namespace {

// The answer as the context writes it: the first place where it occurs
// there, compared without case, gives as many characters of the context;
// else the answer itself.
std::string answer_in_context(const std::string& answer, const std::string& context) {
  // An answer longer than the context cannot occur in it. For "new york" in "He moved to New York
  // in May" the folded search hits at 12 and returns "New York".
  if (answer.empty() || answer.size() > context.size()) return answer;
  // The index's fold keeps every character's length, so a place in the
  // folded context is the same place in the context.
  std::string a = answer, c = context;
  fold_case_vix_alph(a.data());
  fold_case_vix_alph(c.data());
  const size_t at = c.find(a);
  return at == std::string::npos ? answer : context.substr(at, answer.size());
}

}  // namespace

namespace {

// The text of a term id of an answer set: its own texts when it has them,
// else the index's dictionary.
std::string set_term_text(const answer_set* as, const vix* index, int32_t id) {
  // Having texts of its own decides the source: the ids of such a set are positions in term_texts
  // and would name other words in the index.
  if (!as->term_texts.empty())
    return id >= 0 && static_cast<size_t>(id) < as->term_texts.size()
               ? as->term_texts[static_cast<size_t>(id)]
               : std::string();
  const char* t = index != nullptr && index->dict != nullptr
                      ? get_term_vix_alph(index->dict, static_cast<uint32_t>(id))
                      : nullptr;
  return t != nullptr ? t : "";
}

// The words of instance k, joined by blanks.
std::string instance_text(const answer_set* as, const vix* index, size_t k) {
  std::string out;
  // A flag is used instead of testing out for emptiness, so an empty first word still gets its
  // blank after it.
  bool first = true;
  for (size_t i = static_cast<size_t>(as->instance_starts[k]);
       i < as->instance_terms.size() && as->instance_terms[i] != QA_LIST_END; ++i) {
    if (!first) out += ' ';
    out += set_term_text(as, index, as->instance_terms[i]);
    first = false;
  }
  return out;
}

// The url, info and text of a context of the log: the set's own texts, or
// read from the index.
std::array<std::string, 3> set_context_texts(const answer_set* as, const vix* index,
                                             int32_t document, int32_t number,
                                             vix_search_context* context) {
  // A set with its own texts never falls back to the index, whose document numbers are different
  // ones. A pair that is not recorded gives three empty texts.
  if (!as->term_texts.empty()) {
    const auto it = as->context_texts.find({document, number});
    return it != as->context_texts.end() ? it->second : std::array<std::string, 3>{};
  }
  std::array<std::string, 3> out;
  if (index == nullptr || index->docs == nullptr) return out;
  const auto vdoc = static_cast<uint32_t>(document);
  const uint32_t doc =
      vdoc < index->docs->nb_vdocs ? doc_of_vdoc_vix_docs(index->docs, vdoc) : MV_NONE;
  const char* url = doc != MV_NONE ? get_url_vix_docs(index->docs, doc) : nullptr;
  const char* info = doc != MV_NONE ? get_info_vix_docs(index->docs, doc) : nullptr;
  out[0] = url != nullptr ? url : "";
  out[1] = info != nullptr ? info : "";
  vix_qa_work* w = vix_context_qa_work(context);
  // This replaces the batch's current context.
  if (w != nullptr && read_context(w->batch, index, vdoc, static_cast<uint32_t>(number)))
    text_vix_context_batch(out[2], w->batch, index->dict);
  return out;
}

// One tree of an answer set as a bracketed line: per node "(" its name,
// "," and each child's subtree, then for each record of the node's answer
// (the last recorded first) ",\"words\"/count", then ")".
void write_answer_tree(std::string* out, const path_tree* tree, const answer_set* as,
                       const vix* index) {
  // A root with a child PERSON that holds the instance "new york" counted twice gives
  // (root,(PERSON,"new york"/2)).
  if (tree == nullptr || tree->count == 0) return;
  auto name_of = [tree](uint32_t node) {
    const char* base = path_basename(tree, node);
    return std::string(base != nullptr ? base : path_of_path_tree(tree, node));
  };
  auto records = [&](uint32_t node) {
    // Nodes and answers are joined by name; a node without an answer of its name writes no
    // records.
    const auto it = as->answer_index_by_name.find(name_of(node));
    if (it == as->answer_index_by_name.end() || it->second >= as->records_by_answer.size()) return;
    const std::vector<answer_record>& rows = as->records_by_answer[it->second];
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
      const auto k = static_cast<size_t>((*r)[2]);
      if (k >= as->instance_starts.size() || k >= as->instance_counts.size()) continue;
      *out += ",\"" + instance_text(as, index, k);
      qa_appendf(out, "\"/%d", static_cast<int>(as->instance_counts[k]));
    }
  };
  // Depth first with an explicit stack of (node, next child).
  std::vector<std::pair<uint32_t, uint32_t>> stack{{0u, 0u}};
  *out += "(" + name_of(0);
  while (!stack.empty()) {
    // These refer into the stack, and the push below may move its elements. So next is advanced
    // before the push, and neither is used after it.
    auto& [node, next] = stack.back();
    if (next < child_count_path_tree(tree, node)) {
      const uint32_t child = child_path_tree(tree, node, next++);
      *out += ",(" + name_of(child);
      stack.push_back({child, 0u});
      continue;
    }
    // Reached once every child is written, which puts a node's own records behind its subtrees.
    records(node);
    *out += ")";
    stack.pop_back();
  }
  *out += "\n";
}

}  // namespace

void write_answer_set_vix(std::string* out, const answer_set* as, const vix* index,
                          vix_search_context* context) {
  // Only a ranked set has trees to show.
  if (as == nullptr || as->nb_answers == 0 || as->output_tree == nullptr ||
      as->output_tree->count == 0)
    return;
  // Term ids can be turned into words only by the set's own texts or by a dictionary.
  if (as->term_texts.empty() && (index == nullptr || index->dict == nullptr)) return;
  write_answer_tree(out, as->output_tree, as, index);
  write_answer_tree(out, as->concept_tree, as, index);
  // The contexts of the kept instances, a run in one context counted once.
  std::vector<uint32_t> shown;
  int32_t last_document = -1, last_context = -1;
  for (uint32_t i = 0; i < as->nb_log && i < as->log_instances.size(); ++i) {
    const auto k = static_cast<size_t>(as->log_instances[i]);
    if (k >= as->kept_instances.size() || as->kept_instances[k] != 1) continue;
    // Only neighbouring log entries are folded together: contexts A, A, B, A count as three.
    if (as->log_documents[i] == last_document && as->log_contexts[i] == last_context) continue;
    last_document = as->log_documents[i];
    last_context = as->log_contexts[i];
    shown.push_back(i);
  }
  qa_appendf(out, "NB_CONTEXT=%d\n", static_cast<int>(shown.size()));
  // The line above gives the full count, but at most ten contexts are written out.
  for (size_t j = 0; j < shown.size() && j < 10; ++j) {
    // The info text is written without a label or a newline of its own, so it has to bring its
    // line ends with it.
    const std::array<std::string, 3> texts = set_context_texts(
        as, index, as->log_documents[shown[j]], as->log_contexts[shown[j]], context);
    *out += "URL=" + texts[0] + "\n";
    *out += texts[1];
    *out += "CONTEXT=" + texts[2] + "\n";
  }
}

void write_qa_answer_vix(std::string* out, const qa_result* r, const vix* index,
                         vix_search_context* context) {
  // The answers are collected apart because the debug block, if there is one, goes before them.
  std::string buffer;
  qa_appendf(&buffer, "NB_ANSWERS %d %d\n", static_cast<int>(r->nb_answers),
             static_cast<int>(r->total_answers));
  for (uint32_t f = 0; f < r->nb_answers && f < r->answer_texts.size(); ++f) {
    const std::vector<std::string>& contexts = r->document_contexts[f];
    qa_appendf(&buffer, "ANSWER %d\nANS=", static_cast<int>(r->answer_numbers[f]));
    // Shows the answer in the spelling of its first listed context; without contexts the
    // dictionary's words are used.
    buffer +=
        contexts.empty() ? r->answer_texts[f] : answer_in_context(r->answer_texts[f], contexts[0]);
    qa_appendf(&buffer, "\nREL=%d\nNB_DOCS %d %d",
               relevance_class_million(static_cast<uint32_t>(r->weights[f]), r->max_weight),
               static_cast<int>(r->nb_documents[f]), static_cast<int>(r->total_documents[f]));
    for (size_t k = 0; k < contexts.size(); ++k) {
      qa_appendf(&buffer, "\nDOC %d\nID=%d\nDOC_REL=%d\nURL=", static_cast<int>(k),
                 static_cast<int>(k), static_cast<int>(r->document_relevances[f][k]));
      const std::string& url = r->document_urls[f][k];
      // Only the first line of the url is written, since a newline in it would break the line
      // form. Without one, find gives npos and the whole url is taken.
      buffer += url.substr(0, url.find('\n'));
      buffer += "\n";
      buffer += r->document_infos[f][k];
      buffer += "CONTEXT=";
      buffer += contexts[k];
      buffer += "\nEND_DOC";
    }
    buffer += "\nEND_ANSWER\n";
  }
  write_answer_set_vix(&buffer, r->answers, index, context);
  out->clear();
  if (!r->debug_text.empty()) {
    *out += "__START_DEBUG_INFO\n\n";
    *out += r->debug_text;
    *out += "\n\n__END_DEBUG_INFO\n";
  }
  *out += buffer;
}

// ---- the part form ----

namespace {

// Puts any text on exactly one line, so the reader can count lines. The backslash is escaped too;
// otherwise a text holding a backslash and an n would be read back as a newline. Must stay in step
// with unescape.
void put_text_line(std::string* out, const std::string& text) {
  for (char c : text) {
    if (c == '\\')
      *out += "\\\\";
    else if (c == '\n')
      *out += "\\n";
    else if (c == '\r')
      *out += "\\r";
    else
      *out += c;
  }
  *out += '\n';
}

}  // namespace

void write_qa_part_vix(std::string* out, const qa_result* r, const vix* index,
                       vix_search_context* context) {
  out->clear();
  qa_appendf(out, "QA_PART %u %u %u\n", r->nb_answers, r->total_answers, r->max_weight);
  for (uint32_t f = 0; f < r->nb_answers && f < r->answer_texts.size(); ++f) {
    const size_t rows = r->document_relevances[f].size();
    // The order and signs must agree with read_part, which refuses a negative weight or row count
    // but accepts a signed number and total.
    qa_appendf(out, "ANSWER %d %u %d %zu\n", static_cast<int>(r->answer_numbers[f]),
               static_cast<uint32_t>(r->weights[f]), static_cast<int>(r->total_documents[f]), rows);
    put_text_line(out, r->answer_texts[f]);
    for (size_t k = 0; k < rows; ++k) {
      qa_appendf(out, "ROW %u\n", static_cast<uint32_t>(r->document_relevances[f][k]));
      put_text_line(out, r->document_urls[f][k]);
      put_text_line(out, r->document_infos[f][k]);
      put_text_line(out, r->document_contexts[f][k]);
    }
  }
  // The occurrences in the order they were found: the j-th log entry of an
  // instance is that instance's j-th occurrence, which names its concept.
  const answer_set* as = r->answers;
  const uint32_t nb_log = as != nullptr ? as->nb_log : 0;
  qa_appendf(out, "OCCURRENCES %u\n", nb_log);
  std::vector<size_t> taken(as != nullptr ? as->occurrences_by_instance.size() : 0, 0);
  std::vector<std::pair<int32_t, int32_t>> contexts;
  std::set<std::pair<int32_t, int32_t>> seen;
  for (uint32_t i = 0; i < nb_log; ++i) {
    const auto k = static_cast<size_t>(as->log_instances[i]);
    std::string concept_name;
    // An entry without a matching occurrence is written with an empty concept name, because the
    // count announced above must equal the number of groups.
    if (k < taken.size() && taken[k] < as->occurrences_by_instance[k].size()) {
      const auto a = static_cast<size_t>(as->occurrences_by_instance[k][taken[k]++][2]);
      if (a < as->answer_names.size()) concept_name = as->answer_names[a];
    }
    std::vector<std::string> words;
    if (k < as->instance_starts.size())
      for (size_t t = static_cast<size_t>(as->instance_starts[k]);
           t < as->instance_terms.size() && as->instance_terms[t] != QA_LIST_END; ++t)
        words.push_back(set_term_text(as, index, as->instance_terms[t]));
    qa_appendf(out, "OCC %d %d %zu\n", static_cast<int>(as->log_documents[i]),
               static_cast<int>(as->log_contexts[i]), words.size());
    put_text_line(out, concept_name);
    for (const std::string& w : words) put_text_line(out, w);
    const std::pair<int32_t, int32_t> key{as->log_documents[i], as->log_contexts[i]};
    // The set answers whether a context was seen and the vector keeps the order of first sight.
    // Each context's texts are thus sent once, however many occurrences it has.
    if (seen.insert(key).second) contexts.push_back(key);
  }
  // The number of distinct contexts is known only after all occurrences have been passed, so this
  // section follows them.
  qa_appendf(out, "CONTEXTS %zu\n", contexts.size());
  for (const auto& [document, number] : contexts) {
    qa_appendf(out, "CTX %d %d\n", static_cast<int>(document), static_cast<int>(number));
    for (const std::string& t : set_context_texts(as, index, document, number, context))
      put_text_line(out, t);
  }
  *out += "DEBUG\n";
  // Written even when empty, because the reader expects a text line after DEBUG.
  put_text_line(out, r->debug_text);
  *out += "OK\n";
}
