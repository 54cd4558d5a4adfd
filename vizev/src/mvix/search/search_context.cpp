// vix_search_context and the shared grammars of the query languages.
#include "mvix/search/search_context.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "mvdt/bounded_heap.h"
#include "mvdt/callback_sort.h"
#include "mvix/search/plain_query.h"
#include "mvix/search/question_search.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvqa/qa_question.h"
#include "mvqa/question_lei.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

// Builds and releases two kinds of search state: the grammars, which several threads may ask for,
// and the search context, which holds the parsers, heaps, request and result that searches reuse.
// Much of a context is made up front, while its slots, display heaps, question work area and hit
// table appear on first use and then stay. An index opened for a request is held until
// end_request_vix_search_context, which must run before another can be opened. Constructors that
// fail hand the partly built record to the matching free function and return null.
vix_search_grammars* new_vix_search_grammars() {
  auto* g = new (std::nothrow) vix_search_grammars{};
  if (g == nullptr) {
    p_throw(MV_ERROR, "can't allocate the search grammars");
    return nullptr;
  }
  g->bsearch = build_bsearch_query_grammar();
  // Each step runs only when the one before it worked, so a failure anywhere leaves request_parser
  // null and the single test below covers the whole chain.
  g->plain = g->bsearch != nullptr ? build_plain_query_grammar() : nullptr;
  if (g->plain != nullptr) {
    g->request_regex = new_regex_context();
    g->request_lexer =
        g->request_regex != nullptr ? vix_protocol_lexer_new(g->request_regex) : nullptr;
    g->request_parser = g->request_lexer != nullptr
                            ? vix_protocol_parser_new(g->request_lexer, g->request_regex)
                            : nullptr;
  }
  if (g->request_parser == nullptr) {
    free_vix_search_grammars(g);
    return nullptr;
  }
  return g;
}

// Built on the first call. Threads that arrive during the build wait for it and then read the same
// pointer. A build that returns null is not tried again, so callers must be ready for null.
const constraint_grammar* int_constraints_grammar(const vix_search_grammars* g) {
  std::call_once(g->int_built, [g] { g->int_constraints = build_int_constraints_grammar(); });
  return g->int_constraints;
}

const constraint_grammar* boolean_constraints_grammar(const vix_search_grammars* g) {
  std::call_once(g->boolean_built,
                 [g] { g->boolean_constraints = build_boolean_constraints_grammar(); });
  return g->boolean_constraints;
}

void free_vix_search_grammars(vix_search_grammars* g) {
  if (g == nullptr) return;
  // Released in the reverse order of building, since the parser was made from the lexer and the
  // regex context, and the lexer from the regex context.
  if (g->request_parser != nullptr) free_ty(g->request_parser, 0);
  if (g->request_lexer != nullptr) free_tlex(g->request_lexer, 0);
  if (g->request_regex != nullptr) free_regex_context(g->request_regex, 0);
  // The two constraint grammars may never have been asked for. No thread may still be in their
  // getters when this runs.
  free_boolean_constraints_grammar(g->boolean_constraints);
  free_int_constraints_grammar(g->int_constraints);
  free_plain_query_grammar(g->plain);
  free_bsearch_query_grammar(g->bsearch);
  delete g;
}

namespace {

// Calls every pair equal, so a heap that keeps this comparison cannot rank its entries.
int no_order(const void*, const void*) { return 0; }

}  // namespace

vix_search_context* new_vix_search_context() {
  auto* c = new (std::nothrow) vix_search_context{};
  if (c == nullptr) {
    p_throw(MV_ERROR, "can't allocate a search context");
    return nullptr;
  }
  c->parsed = new_vix_protocol_parsed_obj();
  c->request_context = new_ty_context();
  c->sort_heap = new_bounded_heap(10, no_order);
  c->item_heap = new_owning_heap(200, sort_item_comparisons[0], nullptr, nullptr);
  c->items = new_sort_item_list();
  c->merge_entries = new (std::nothrow) std::vector<sort_merge_entry>();
  c->bsearch_parser = new_bsearch_query_expr_parser();
  c->plain_parser = new_plain_query_parser();
  c->boolean_parser = new_boolean_constraints_expr_parser();
  c->int_pool = new_int_constraint_node_pool();
  // The parser takes its nodes from the pool. Without a pool it stays null, which is why the test
  // below names int_parser and not int_pool.
  c->int_parser = c->int_pool != nullptr ? new_int_constraints_expr_parser(c->int_pool) : nullptr;
  c->request = new_vix_request();
  c->result = new_vix_result();
  c->attribute = new_d_string(64);
  c->pairs = new (std::nothrow) value_pairs{};
  if (c->attribute == nullptr || c->pairs == nullptr || c->parsed == nullptr ||
      c->request_context == nullptr || c->sort_heap == nullptr || c->item_heap == nullptr ||
      c->items == nullptr || c->merge_entries == nullptr || c->bsearch_parser == nullptr ||
      c->plain_parser == nullptr || c->boolean_parser == nullptr || c->int_parser == nullptr ||
      c->request == nullptr || c->result == nullptr) {
    // Released before raising, so nothing is left behind even if the handler does not return.
    free_vix_search_context(c, 0);
    p_throw(MV_ERROR, "can't allocate a search context");
    return nullptr;
  }
  return c;
}

void free_vix_search_context(vix_search_context* c, int32_t owner) {
  if (c == nullptr) return;
  // Part contexts are owned, and each one releases its own parts, index and slots through the same
  // call.
  for (vix_search_context* p : c->part_contexts) free_vix_search_context(p, owner);
  // Gives back an index that this context opened and that a request may have left open.
  end_request_vix_search_context(c);
  // The request's filters hold integer-constraint trees of the context's
  // pool: the request goes first.
  if (c->request != nullptr) free_vix_request(c->request, owner);
  if (c->result != nullptr) free_vix_result(c->result, owner);
  if (c->parsed != nullptr) free_vix_protocol_parsed_obj(c->parsed);
  free_d_string(c->attribute);
  delete c->pairs;
  if (c->request_context != nullptr) free_ty_context(c->request_context, owner);
  // The slots are freed here and nowhere else in this function: a merged result only borrows them
  // through its parts.
  for (vix_result* r : c->slots) free_vix_result(r, owner);
  for (bounded_heap* h : c->display_heaps) free_bounded_heap(h);
  free_bounded_heap(c->sort_heap);
  free_owning_heap(c->item_heap);
  if (c->items != nullptr) free_sort_item_list(c->items);
  delete c->merge_entries;
  if (c->bsearch_parser != nullptr) free_bsearch_query_expr_parser(c->bsearch_parser);
  if (c->plain_parser != nullptr) free_plain_query_parser(c->plain_parser);
  if (c->boolean_parser != nullptr) free_boolean_constraints_expr_parser(c->boolean_parser);
  // The parser goes before the pool it was made with.
  if (c->int_parser != nullptr) free_int_constraints_expr_parser(c->int_parser);
  if (c->int_pool != nullptr) free_int_constraint_node_pool(c->int_pool);
  free_vix_qa_work(c->qa_work);
  if (c->hit_table != nullptr) free_vix_hit_table(c->hit_table);
  if (c->spelling != nullptr) free_query_spelling(c->spelling, owner);
  if (c->speller_holder != nullptr) free_query_speller_holder(c->speller_holder, owner);
  if (c->speller_context != nullptr) free_query_speller_context(c->speller_context, owner);
  delete c;
}

void set_index_opener_vix_search_context(vix_search_context* c, vix_index_open_fn open,
                                         void* user) {
  c->open_index = open;
  c->open_user = user;
}

void set_dump_folder_vix_search_context(vix_search_context* c, const char* folder) {
  c->dump_folder = folder != nullptr ? folder : "";
}

// An index already in place wins and prefix is then ignored, so asking for a second prefix within
// one request returns the first index. Null means no opener, no prefix or a failed open.
vix* open_index_vix_search_context(vix_search_context* c, const char* prefix) {
  if (c->current_index != nullptr) return c->current_index;
  if (c->open_index == nullptr || prefix == nullptr || *prefix == '\0') return nullptr;
  vix* h = c->open_index(c->open_user, prefix);
  if (h == nullptr) return nullptr;
  c->current_index = h;
  // Marks the index as this context's to free. One that was put into current_index by other means
  // keeps the flag at 0 and is not freed here.
  c->index_opened = 1;
  return h;
}

void end_request_vix_search_context(vix_search_context* c) {
  if (c->index_opened && c->current_index != nullptr) free_vix(c->current_index, 0);
  // Clearing both fields makes a second call harmless, which matters because freeing the context
  // calls this again.
  c->current_index = nullptr;
  c->index_opened = 0;
}

// The slots never shrink: with 4 present, asking for 2 returns all 4. Asking for 6 frees the 4 and
// makes 6 new ones, so pointers to earlier slots, such as those in a result's parts, become
// invalid.
std::vector<vix_result*>& vix_context_resize_slots(vix_search_context* c, uint32_t n) {
  if (c->slots.size() >= n) return c->slots;
  for (vix_result* r : c->slots) free_vix_result(r, 0);
  c->slots.clear();
  for (uint32_t i = 0; i < n; ++i) {
    vix_result* r = new_vix_result();
    // The list can end up shorter than n, so the caller has to check its size.
    if (r == nullptr) break;
    c->slots.push_back(r);
  }
  return c->slots;
}

// Grows in the same way as the slots. The capacity applies only to heaps made by this call; those
// already present are returned as they are.
std::vector<bounded_heap*>& vix_context_resize_heaps(vix_search_context* c, uint32_t capacity,
                                                     uint32_t n) {
  if (c->display_heaps.size() >= n) return c->display_heaps;
  for (bounded_heap* h : c->display_heaps) free_bounded_heap(h);
  c->display_heaps.clear();
  for (uint32_t i = 0; i < n; ++i) {
    bounded_heap* h = new_bounded_heap(capacity, no_order);
    if (h == nullptr) break;
    c->display_heaps.push_back(h);
  }
  return c->display_heaps;
}

vix_qa_work* vix_context_qa_work(vix_search_context* c) {
  if (c->qa_work == nullptr) {
    c->qa_work = new_vix_qa_work();
    // A setting given before the work area existed was only stored; this passes it on to the new
    // record.
    if (c->qa_work != nullptr) vix_context_set_qa_fact_setting(c, c->qa_fact_setting);
  }
  return c->qa_work;
}

namespace {

// The fact-extraction record of the work area, made on first use.
question_lei* fact_record(vix_search_context* c) {
  vix_qa_work* w = vix_context_qa_work(c);
  // Null here means the work area itself could not be made; one that lacks its inner records
  // raises an error instead.
  if (w == nullptr) return nullptr;
  if (w->search == nullptr || w->search->lei == nullptr) {
    p_throw(MV_ERROR, "can't allocate the question search work area");
    return nullptr;
  }
  return w->search->lei;
}

}  // namespace

// The record belongs to the work area and goes with it, so the caller must not free it. The same
// holds for the context and options below.
lei_result* vix_context_qa_fact_result(vix_search_context* c) {
  question_lei* lei = fact_record(c);
  return lei != nullptr ? lei->result : nullptr;
}

lei_context* vix_context_qa_fact_context(vix_search_context* c) {
  question_lei* lei = fact_record(c);
  return lei != nullptr ? lei->context : nullptr;
}

lei_options* vix_context_qa_fact_options(vix_search_context* c) {
  question_lei* lei = fact_record(c);
  return lei != nullptr ? lei->options : nullptr;
}

void vix_context_set_qa_fact_setting(vix_search_context* c, int32_t value) {
  c->qa_fact_setting = value;
  // Tests qa_work directly instead of asking for it, so changing the setting does not create a
  // work area.
  if (c->qa_work != nullptr && c->qa_work->search != nullptr && c->qa_work->search->lei != nullptr)
    c->qa_work->search->lei->trace = value;
}

value_pairs* vix_context_value_pairs(vix_search_context* c) { return c->pairs; }

// There is one table per context. Each later call empties it and returns the same pointer, so hits
// from an earlier call must be used up first.
vix_hit_table* vix_context_hit_table(vix_search_context* c) {
  if (c->hit_table == nullptr) return c->hit_table = new_vix_hit_table();
  clear_vix_hit_table(c->hit_table);
  return c->hit_table;
}

namespace {

struct record_run {
  unsigned char* base;
  uint32_t size;
  int (*compare)(const void*, const void*);
  // Widened before multiplying: record 100000000 of 48 bytes starts at 4800000000, which does not
  // fit in 32 bits.
  unsigned char* at(uint32_t i) const { return base + static_cast<size_t>(i) * size; }
};

int compare_records(uint32_t i, uint32_t j, void* user) {
  const auto* r = static_cast<const record_run*>(user);
  return r->compare(r->at(i), r->at(j));
}

void swap_records(uint32_t i, uint32_t j, void* user) {
  const auto* r = static_cast<const record_run*>(user);
  // swap_ranges needs ranges that do not overlap, so swapping a record with itself is skipped.
  if (i != j) std::swap_ranges(r->at(i), r->at(i) + r->size, r->at(j));
}

}  // namespace

// Sorts records of any size, not just integers, through callbacks that work on record numbers.
// Records are moved byte by byte, so they must be plain data. The comparison gets two record
// addresses, as with qsort.
void vix_sort_ints(void* records, uint32_t count, uint32_t size,
                   int (*compare)(const void*, const void*)) {
  if (records == nullptr || size == 0 || compare == nullptr) return;
  record_run run{static_cast<unsigned char*>(records), size, compare};
  quick_sort_cb(count, compare_records, swap_records, &run);
}

void vix_close_handle(int descriptor) {
  // A negative descriptor means nothing is open; 0 is a valid one and is closed.
  if (descriptor >= 0) close(descriptor);
}
