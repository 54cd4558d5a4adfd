// The LXUTIL step: statements into the run context, stored contexts, the
// checks between options, the failure exits and the clean-up.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "lx_host.h"
#include "lxutil.h"
#include "lxutil_grammar.h"
#include "proc.h"

namespace lxutil {
namespace {

using namespace qelmod;

// ---------------------------------------------------------------- parse result
const qel::statement_slot* slot_of(const qel::statement_record* r, int k) {
  if (!r || k < 1 || static_cast<uint32_t>(k) > r->slot_count) return nullptr;
  const qel::statement_slot* s = &r->slots[k - 1];
  return s->given ? s : nullptr;
}
bool given(const qel::statement_record* r, int k) { return slot_of(r, k) != nullptr; }
double num(const qel::statement_record* r, int k, double absent) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s) return absent;
  double d;
  memcpy(&d, &s->word8, 8);
  return d;
}
int32_t inum(const qel::statement_record* r, int k, int32_t absent) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s) return absent;
  double d = num(r, k, 0);
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483647.0) return -INT32_MAX;
  return static_cast<int32_t>(d);
}
qel::ds_handle* ds(const qel::statement_record* r, int k) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s || (s->mode != qel::kModeInput && s->mode != qel::kModeOutput)) return nullptr;
  return reinterpret_cast<qel::ds_handle*>(s->word8);
}
bool flag(const qel::statement_record* r, int bit) { return qel::statement_flag(r, bit); }

// Copies of texts and lists live in the context's option pool.
text_ref text(lxutil_run* run, const qel::statement_record* r, int k) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s || !s->word16) return {nullptr, 0};
  const char* src = reinterpret_cast<const char*>(s->word16);
  uint32_t n = static_cast<uint32_t>(s->word8);
  if (!run->option_pool) run->option_pool = lx_new_pool(1024, 1024, 0x8000);
  char* copy =
      run->option_pool ? static_cast<char*>(lx_alloc(run->option_pool, n + 1ull, 0x2002)) : nullptr;
  if (!copy) return {nullptr, 0};
  memcpy(copy, src, n);
  return {copy, static_cast<int32_t>(strnlen(copy, n))};
}
number_list list(lxutil_run* run, const qel::statement_record* r, int k) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s || !s->word16 || s->word8 == 0) return {nullptr, 0};
  uint64_t n = s->word8 > 1000000000 ? 1000000000 : s->word8;
  if (!run->option_pool) run->option_pool = lx_new_pool(1024, 1024, 0x8000);
  auto* copy =
      run->option_pool ? static_cast<double*>(lx_alloc(run->option_pool, n * 8, 0x2002)) : nullptr;
  if (!copy) return {nullptr, 0};
  memcpy(copy, reinterpret_cast<const double*>(s->word16), n * 8);
  return {copy, static_cast<int32_t>(n)};
}
int32_t variable(const qel::statement_record* r, int k) {
  const qel::statement_slot* s = slot_of(r, k);
  if (!s || !s->word16) return 0;
  int32_t v;
  memcpy(&v, reinterpret_cast<const void*>(s->word16), 4);
  return v;
}

bool named(const qel::statement_record* r, const char* name8) {
  return memcmp(r->name, name8, 8) == 0;
}

void set_status_text() {
  lxutil_set_status(g_last_message.text, static_cast<int32_t>(g_last_message.length));
}

// The text of message `code` for SYSLXUTIL: the last message issued, or the
// catalog text of the code when the step issued none.
void status_for(uint32_t code) {
  if (g_last_message.number == 0) {
    g_last_message.length = host_format_message(g_last_message.text, sizeof g_last_message.text,
                                                kCatalog, code, 0, "", 0, "");
    g_last_message.number = code;
  }
  set_status_text();
}

lxutil_run* new_context() {
  void* block =
      host_word<qel::pool*>(qel::kWordFunctionPool)
          ->ops->alloc(host_word<qel::pool*>(qel::kWordFunctionPool), sizeof(lxutil_run), 0x3002);
  if (!block) return nullptr;
  memset(block, 0, sizeof(lxutil_run));
  return static_cast<lxutil_run*>(block);
}

}  // namespace

uint32_t lxutil_plain_fail(uint32_t code) {
  status_for(code);
  lx_end_step(1012);
  return code;
}

uint32_t lxutil_phase_unavailable(const char* phase) {
  msg(990u, phase);
  return 990;
}

void lxutil_init_context(lxutil_run* run) { run->terms.update_needed = 1; }

void lxutil_reset_step(lxutil_run* run) {
  run->inputs.config_ds = nullptr;
  // A data set handle lives for its step only.
  run->weight_in = nullptr;
  run->syn = syn_options{};
  run->select = select_options{};
  run->factors.method = run->factors.k = run->factors.p = 0;
  run->score.u_in = run->score.v_in = nullptr;
  run->factors.u_out = run->factors.v_out = run->factors.s_out = nullptr;
  run->factors.on_key = run->factors.on_doc = run->factors.center_docs = 0;
  run->factors.prefix = {nullptr, 0};
  int32_t reindex = run->outputs.reindex;
  run->outputs = output_tables{};
  run->outputs.reindex = reindex;
  run->score.activation = 0;
  run->score.distance = -1;
  run->topics.all_terms = run->topics.add_tags = run->topics.no_scale = 0;
  run->filter = filter_options{};
  run->search.build_index = run->search.load_index = run->search.undo_search = 0;
  run->search.undo_all_searches = run->search.complement_search = 0;
  run->search.query_ds = nullptr;
  for (int32_t& g : run->statement_given) g = 0;
  run->language_length = 0;
  // The lookup table opened for keyed reads closed with its step.
  run->lookup.bound_ds = run->lookup.lookup_ds = nullptr;
  key_lookup_close(&run->lookup);
  run->lookup.opened_once = 0;
}

void lxutil_release_context(lxutil_run* run) {
  lxutil_terms& t = run->terms;
  for (qel::pool* p : {t.term_pool, t.doc_pool, t.cell_pool, t.touched_pool, t.scratch_pool,
                       run->inputs.doc.category_pool, run->option_pool})
    lx_destroy_pool(p);
  lxutil_release_factors(&run->factors);
  key_lookup_close(&run->lookup);
  lxutil_unregister_context(run);
  qel::pool* p = host_word<qel::pool*>(qel::kWordFunctionPool);
  p->ops->free(p, run, sizeof(lxutil_run), 0);
}

void lxutil_end_step(lxutil_run* run) { key_lookup_close(&run->lookup); }

uint32_t lxutil_fail(lxutil_run* run, const char* name, int32_t length, uint32_t code) {
  if (run->initial) {
    lxutil_release_context(run);
    if (name && length > 0) lxutil_forget_context(name, length);
    msg_aside(855u);
    status_for(code);
    lx_end_step(1012);
    return code;
  }
  status_for(code);
  return code;
}

uint32_t lxutil_read_statements(lxutil_run* run, const qel::statement_record* first) {
  const qel::statement_record* p = first;
  input_tables& in = run->inputs;
  if (qel::ds_handle* k = ds(p, 1)) in.key_ds = k;
  in.data_ds = ds(p, 2);
  in.doc_ds = ds(p, 7);
  in.config_ds = ds(p, 11);
  in.time_phases = flag(p, 10);
  in.text_var = given(p, 9) ? variable(p, 9) : 0;
  if (given(p, 8)) {
    in.target_var = variable(p, 8);
    if (in.target_var == 0) {
      msg(859u);
      return lxutil_fail(run, run->name, run->name_length, 859);
    }
  }
  if (run->initial && in.key_ds) run->lookup.wanted = 1;

  for (const qel::statement_record* r = first->next; r; r = r->next) {
    if (named(r, "SYN     ")) {
      run->syn.syn_ds = ds(r, 1);
      run->syn.syn_parent = inum(r, 2, 0);
      run->syn.syn_children = list(run, r, 3);
      run->syn.syn_unset = flag(r, 4);
      run->syn.syn_parent_term = text(run, r, 5);
      run->statement_given[kStmtSyn] = 1;
    } else if (named(r, "SELECT  ")) {
      select_options& s = run->select;
      s.keep_list = list(run, r, 1);
      s.drop_list = list(run, r, 2);
      s.keep_ds = ds(r, 3);
      s.drop_ds = ds(r, 4);
      s.select_reduce_w = num(r, 5, 0);
      s.select_reduce_f = inum(r, 6, 0);
      s.select_reduce_n = inum(r, 7, 0);
      s.select_reduce_p = inum(r, 8, 0);
      s.select_reduce_nsqr = inum(r, 9, 0);
      run->statement_given[kStmtSelect] = 1;
    } else if (named(r, "FACTOR  ")) {
      factor_options& f = run->factors;
      f.method = inum(r, 1, 0);
      f.k = inum(r, 2, 0);
      f.p = inum(r, 3, 0);
      f.svd_tol = num(r, 4, 1e-6);
      f.iter = inum(r, 5, 5);
      f.seed = inum(r, 6, -1);
      // W= names the term factors like SCORE IN_U=; a FACTOR statement
      // without it leaves what SCORE gave.
      if (qel::ds_handle* w = ds(r, 7)) run->score.u_in = w;
      f.u_out = ds(r, 8);
      f.v_out = ds(r, 9);
      f.s_out = ds(r, 10);
      f.zero_tol = num(r, 11, 1e-4);
      f.resolution = inum(r, 12, 2);
      f.on_key = flag(r, 13);
      f.on_doc = flag(r, 14);
      f.prefix = text(run, r, 15);
      f.center_docs = flag(r, 16);
      f.sample = num(r, 17, 1.0);
      run->statement_given[kStmtFactor] = 1;
      if (f.svd_tol > 0.1) {
        msg(20u);
        return lxutil_plain_fail(20);
      }
      if (run->score.u_in && f.seed != -1) {
        msg(844u);
        f.seed = -1;
      }
      if (f.method > 0 && f.k <= 0) {
        f.k = 10;
        msg(49u, 10);
      }
    } else if (named(r, "OUTPUT  ")) {
      output_tables& o = run->outputs;
      o.key_out = ds(r, 1);
      o.out = ds(r, 2);
      o.unweighted = flag(r, 3);
      o.stop_out = ds(r, 4);
      o.syn_out = ds(r, 5);
      o.doc_out = ds(r, 6);
      o.filter_column = flag(r, 7);
      o.keep_only = flag(r, 8);
      o.key_format = inum(r, 9, 0);
      o.reindex = flag(r, 10);
      o.topics_out = ds(r, 11);
      o.term_text = flag(r, 12);
      o.outchild_out = ds(r, 13);
      if (o.key_format != 0) o.keep_only = 1;
      run->statement_given[kStmtOutput] = 1;
    } else if (named(r, "SCORE   ")) {
      score_options& s = run->score;
      s.score_terms = flag(r, 1);
      s.score_docs = flag(r, 2);
      s.norm_doc = flag(r, 3);
      s.norm_word = flag(r, 4);
      s.scale_doc = flag(r, 5);
      s.scale_word = flag(r, 6);
      s.s_in = ds(r, 7);
      if (qel::ds_handle* u = ds(r, 8)) s.u_in = u;  // shared with FACTOR W=
      s.v_in = ds(r, 9);
      s.distance = inum(r, 10, 0);
      s.activation = inum(r, 11, 0);
      run->statement_given[kStmtScore] = 1;
    } else if (named(r, "WEIGHT  ")) {
      int32_t tw = inum(r, 1, 0);
      if (tw > 0 || tw != run->term_weight) run->terms.weights_needed = 1;
      run->term_weight = tw;
      run->cell_weight = inum(r, 2, 0);
      run->weight_in = ds(r, 3);
      run->statement_given[kStmtWeight] = 1;
    } else if (named(r, "TOPIC   ")) {
      if (run->topics.topic_count > 0) {
        msg(889u);
        return lxutil_plain_fail(889);
      }
      topic_options& t = run->topics;
      t.all_terms = flag(r, 1);
      t.topic_name = text(run, r, 2);
      if (given(r, 4)) t.topic_terms = list(run, r, 4);
      t.topic_ds = ds(r, 5);
      t.add_tags = flag(r, 6);
      t.top_n_terms = inum(r, 7, 0);
      t.top_n_method = inum(r, 8, 2);
      t.max_topics = inum(r, 9, 1000);
      t.start_num = inum(r, 10, 1);
      t.no_scale = flag(r, 11);
      run->statement_given[kStmtTopic] = 1;
    } else if (named(r, "FILTER  ")) {
      filter_options& f = run->filter;
      f.term_filter_ds = ds(r, 1);
      f.doc_filter_ds = ds(r, 2);
      f.complement = flag(r, 3);
      f.undo_filter = flag(r, 4);
      f.undo_all_filters = flag(r, 5);
      f.term_filter_list = list(run, r, 6);
      f.doc_filter_list = list(run, r, 7);
      f.filter_reduce_w = num(r, 8, 0);
      f.filter_reduce_f = inum(r, 9, 0);
      f.filter_reduce_n = inum(r, 10, 0);
      f.filter_reduce_p = inum(r, 11, 0);
      f.in_docs = flag(r, 12);
      run->statement_given[kStmtFilter] = 1;
    } else if (named(r, "CODE    ")) {
      run->code_requested = 1;
      run->statement_given[kStmtCode] = 1;
      code_output_context& c = run->code;
      c = code_output_context{};
      c.file = text(run, r, 11);
      c.catalog_given = given(r, 12);
      c.line_size = inum(r, 14, 78);
      c.xml = flag(r, 17);
      if (code_options_from_statement(&c) != 0) {
        msg(870u);
        return lxutil_fail(run, run->name, run->name_length, 870);
      }
    } else if (named(r, "SEARCH  ")) {
      search_options& s = run->search;
      s.simple_query = text(run, r, 1);
      s.resources_path = text(run, r, 2);
      s.first_result = inum(r, 4, 1);
      s.last_result = inum(r, 5, -1);
      s.index_path = text(run, r, 6);
      s.stob_query = text(run, r, 7);
      s.boolean_query = text(run, r, 8);
      s.no_snippet = flag(r, 10);
      s.w_cos = inum(r, 11, 0);
      s.w_prox = inum(r, 12, 0);
      s.w_pos = inum(r, 13, 0);
      s.w_dens = inum(r, 14, 0);
      s.w_fresh = inum(r, 15, 0);
      s.build_index = flag(r, 16);
      s.flag17 = flag(r, 17);
      s.index_name = text(run, r, 18);
      s.index_language = text(run, r, 19);
      s.query_ds = ds(r, 20);
      s.load_index = flag(r, 21);
      s.undo_search = flag(r, 22);
      s.undo_all_searches = flag(r, 23);
      s.complement_search = flag(r, 24);
      if (given(r, 6) || given(r, 2) || given(r, 18)) s.index_files_ready = 0;
      run->statement_given[kStmtSearch] = 1;
    }
  }
  return 0;
}

uint32_t lxutil_check_options(lxutil_run* run, const char* name, int32_t length) {
  auto fail = [&](uint32_t code) {
    msg(code);
    bool created = run->initial != 0;  // lxutil_fail releases a context created in this step
    lxutil_fail(run, name, length, code);
    if (!created) {
      status_for(code);
      lx_end_step(1012);
    }
    return code;
  };
  const int32_t* given_stmt = run->statement_given;
  filter_options& f = run->filter;
  select_options& s = run->select;
  search_options& sr = run->search;
  if (run->outputs.reindex) run->outputs.keep_only = 1;
  if (run->inputs.target_var == 0 && run->term_weight >= 5 && run->term_weight <= 7) {
    run->term_weight = 0;
    return fail(836);
  }
  if (run->weight_in && !run->release) {
    run->term_weight = 0;
    return fail(554);
  }
  if (run->weight_in && run->term_weight != 0) {
    run->term_weight = 0;
    return fail(553);
  }
  if ((run->initial && !run->inputs.data_ds && !given_stmt[kStmtSearch]) ||
      (run->inputs.data_ds && !run->initial))
    return fail(837);
  if (f.complement && !f.term_filter_ds && !f.doc_filter_ds && f.term_filter_list.count == 0 &&
      f.doc_filter_list.count == 0) {
    msg(842u);
    f.complement = 0;
  }
  if (f.in_docs && f.term_filter_list.count == 0 && !f.term_filter_ds) {
    msg(884u);
    f.in_docs = 0;
  }
  int filters = (f.term_filter_ds != nullptr) + (f.doc_filter_ds != nullptr) +
                (f.term_filter_list.count > 0) + (f.doc_filter_list.count > 0);
  if (filters > 1) return fail(890);
  bool filter_reduce =
      f.filter_reduce_n || f.filter_reduce_f || f.filter_reduce_w != 0 || f.filter_reduce_p;
  bool select_reduce = s.select_reduce_n || s.select_reduce_p || s.select_reduce_f ||
                       s.select_reduce_w != 0 || s.select_reduce_nsqr;
  if (filter_reduce && select_reduce) {
    run->term_weight = 0;
    return fail(865);
  }
  if ((f.filter_reduce_n && (f.filter_reduce_f || f.filter_reduce_w != 0 || f.filter_reduce_p)) ||
      (s.select_reduce_n && (s.select_reduce_f || s.select_reduce_w != 0 || s.select_reduce_p))) {
    run->term_weight = 0;
    return fail(866);
  }
  if (s.select_reduce_nsqr && (s.select_reduce_f || s.select_reduce_w != 0 || s.select_reduce_p)) {
    run->term_weight = 0;
    return fail(536);
  }
  if (s.select_reduce_n && s.select_reduce_nsqr) {
    run->term_weight = 0;
    return fail(537);
  }
  if (!run->score.u_in && run->factors.seed == -1) run->factors.seed = 100;
  if (run->topics.top_n_terms > 0 && !run->outputs.topics_out) return fail(821);
  if (run->topics.top_n_terms > 0 && run->topics.all_terms) {
    run->topics.all_terms = 0;
    msg(888u);
  }
  if (run->outputs.reindex) {
    for (int k : {kStmtFactor, kStmtFilter, kStmtSyn, kStmtSelect, kStmtCode, kStmtScore,
                  kStmtWeight, kStmtSearch})
      if (given_stmt[k]) return fail(882);
    if (run->stack.depth != 0) return fail(879);
    if (!run->outputs.out || !run->outputs.key_out) return fail(880);
    if (!run->release) return fail(881);
  }
  if (!(sr.w_cos && sr.w_prox && sr.w_pos && sr.w_dens && sr.w_fresh)) sr.w_cos = 1;
  bool query = sr.boolean_query.length > 0 || sr.simple_query.length > 0 ||
               sr.stob_query.length > 0 || sr.query_ds;
  if (sr.query_ds &&
      (sr.boolean_query.length > 0 || sr.simple_query.length > 0 || sr.stob_query.length > 0))
    return fail(509);
  if (given_stmt[kStmtSearch] && given_stmt[kStmtFilter]) return fail(513);
  if (query && !sr.index_files_ready && !sr.load_index && !sr.build_index) return fail(515);
  if (given_stmt[kStmtSearch] && sr.index_files_ready && sr.index_language.length > 0 &&
      !(sr.build_index && sr.load_index))
    msg(514u);
  if (sr.build_index && run->inputs.text_var == 0) return fail(523);
  if ((sr.load_index || sr.build_index) && sr.index_files_ready) msg(516u);
  if (sr.build_index && !run->inputs.doc_ds) return fail(523);
  if (!run->terms.data_read && !run->inputs.data_ds)
    for (int k : {kStmtFactor, kStmtFilter, kStmtSyn, kStmtSelect, kStmtCode, kStmtScore,
                  kStmtWeight, kStmtTopic})
      if (given_stmt[k]) return fail(543);
  return 0;
}

void lxutil_main() {
  g_step_ended = false;
  g_last_message.number = 0;
  g_last_message.length = 0;
  proc_start();
  qel::proc_step_state* state = proc_step_state_of_step();
  qel::grammar_block* block = lxutil_grammar_block();
  if (!block) return;
  uint32_t rc = proc_parse_statements(block, g_host_context);
  if (rc != 0 || !state || state->error_count != 0 || !state->first) {
    lx_end_step(rc != 0 ? rc : 1012);
    return;
  }
  const qel::statement_record* first = state->first;
  const qel::statement_slot* mem = slot_of(first, 13);
  const char* name = mem && mem->word16 ? reinterpret_cast<const char*>(mem->word16) : nullptr;
  int32_t length = name ? static_cast<int32_t>(strnlen(name, static_cast<size_t>(mem->word8))) : 0;
  if (length == 0) name = nullptr;
  bool initial = flag(first, 14);
  bool release = flag(first, 12);
  if (!name && !(initial && release)) {
    msg(809u);
    lxutil_plain_fail(809);
    return;
  }
  if (length >= static_cast<int32_t>(sizeof(lxutil_run{}.name))) {
    msg(804u, length, name);
    lxutil_plain_fail(804);
    return;
  }
  lxutil_run* run = nullptr;
  bool found = false;
  if (name) {
    rc = lxutil_find_context(&run, name, length);
    if (rc == 800) {
      lxutil_plain_fail(800);
      return;
    }
    found = rc == 0;
  }
  if (initial) {
    if (found) {
      msg(838u, length, name);
      lxutil_plain_fail(838);
      return;
    }
    run = new_context();
    if (!run) {
      msg(800u);
      lxutil_plain_fail(800);
      return;
    }
    if (name) {
      rc = lxutil_store_context(run, name, length);
      if (rc != 0) {
        lxutil_release_context(run);
        lxutil_plain_fail(rc);
        return;
      }
    }
    lxutil_init_context(run);
    if (name) memcpy(run->name, name, static_cast<size_t>(length));
    run->name_length = length;
  } else if (!found) {
    msg(804u, length, name);
    lxutil_plain_fail(804);
    return;
  }
  lxutil_reset_step(run);
  run->initial = initial;
  run->release = release;
  if (lxutil_read_statements(run, first) != 0) {
    // A new context was released by the failure exit; a stored one stays.
    lx_end_step(1012);
    return;
  }
  if (lxutil_check_options(run, name, length) != 0) return;
  rc = lxutil_run_phases(run);
  if (rc != 0) {
    lxutil_fail(run, name, length, rc);
    if (initial || g_step_ended) return;
  }
  lxutil_end_step(run);
  if (run->release) {
    lxutil_release_context(run);
    if (name) lxutil_forget_context(name, length);
  }
  // A failed phase fails the step also when the context was stored before.
  lx_end_step(rc != 0 ? 1012 : 0);
}

}  // namespace lxutil
