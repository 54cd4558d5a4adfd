// The LXUTIL step: statements into the run context, stored contexts, the
// checks between options, the failure exits and the clean-up.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>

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

void set_status_text() {
  lxutil_set_status(g_last_message.text, static_cast<int32_t>(g_last_message.length));
}

// The text of message `code` for SYSLXUTIL: the last message issued, or the
// catalog text of the code when the step issued none.
void status_for(uint32_t code) {
  if (g_last_message.number == 0) {
    g_last_message.length = host_format_message(g_last_message.text, sizeof g_last_message.text,
                                                code_message(code), 0, "", 0, "");
    g_last_message.number = code;
  }
  set_status_text();
}

// Unpacks the options of a record into their fields of the run context.
void unpack(lxutil_run* run, const qel::statement_record* r,
            std::span<const statement_option> options) {
  for (const statement_option& o : options) {
    const int k = o.slot;
    if (o.kind == field_kind::none || (o.only_given && !given(r, k))) continue;
    void* field = o.place(*run);
    switch (o.kind) {
      case field_kind::none:
        break;
      case field_kind::data_set:
        if (qel::ds_handle* h = ds(r, k); h || !o.only_given)
          *static_cast<qel::ds_handle**>(field) = h;
        break;
      case field_kind::integer:
        *static_cast<int32_t*>(field) = inum(r, k, static_cast<int32_t>(o.absent));
        break;
      case field_kind::real:
        *static_cast<double*>(field) = num(r, k, o.absent);
        break;
      case field_kind::flag:
        *static_cast<int32_t*>(field) = flag(r, k);
        break;
      case field_kind::text:
        *static_cast<text_ref*>(field) = text(run, r, k);
        break;
      case field_kind::list:
        *static_cast<number_list*>(field) = list(run, r, k);
        break;
      case field_kind::variable:
        *static_cast<int32_t*>(field) = variable(r, k);
        break;
      case field_kind::given:
        *static_cast<int32_t*>(field) = given(r, k);
        break;
    }
  }
}

// The statement that a record belongs to (its keyword, blank-padded to 8).
const statement_form* form_of(std::span<const statement_form> forms,
                              const qel::statement_record* r) {
  for (const statement_form& f : forms) {
    const size_t n = strlen(f.keyword);
    if (memcmp(r->name, f.keyword, n) == 0 &&
        memcmp(r->name + n, "        ", sizeof r->name - n) == 0)
      return &f;
  }
  return nullptr;
}

// What a statement does before its options are unpacked: 0, or the code
// of the failure that ends the step.
uint32_t before_options(lxutil_run* run, const qel::statement_record* r, int kind) {
  switch (kind) {
    case kStmtTopic:
      if (run->topics.topic_count > 0) {
        issue(msg::context_holds_topics);
        return lxutil_plain_fail(889);
      }
      break;
    case kStmtWeight: {
      // The weights are computed again for a weighting other than the
      // context's (TERMWGT= is slot 1).
      const int32_t tw = inum(r, 1, 0);
      if (tw > 0 || tw != run->term_weight) run->terms.weights_needed = 1;
      break;
    }
    case kStmtCode:
      run->code_requested = 1;
      run->code = code_output_context{};
      break;
    default:
      break;
  }
  return 0;
}

// The checks and consequences of a statement's options: 0, or the code of
// the failure that ends the step.
uint32_t after_options(lxutil_run* run, const qel::statement_record* r, int kind) {
  switch (kind) {
    case kStmtFactor: {
      factor_options& f = run->factors;
      if (f.svd_tol > 0.1) {
        issue(msg::svdtol_too_large);
        return lxutil_plain_fail(20);
      }
      if (run->score.u_in && f.seed != -1) {
        issue(msg::seed_ignored_with_w);
        f.seed = -1;
      }
      if (f.method > 0 && f.k <= 0) {
        f.k = 10;
        issue(msg::k_set, 10);
      }
      break;
    }
    case kStmtOutput:
      if (run->outputs.key_format != 0) run->outputs.keep_only = 1;
      break;
    case kStmtCode:
      if (code_options_from_statement(&run->code, r) != 0) {
        issue(msg::code_options_not_valid);
        return lxutil_fail(run, run->name, run->name_length, 870);
      }
      break;
    case kStmtSearch:
      // INDEXPATH=, RESOURCES= or INDEXNAME= name other index files.
      if (given(r, 6) || given(r, 2) || given(r, 18)) run->search.index_files_ready = 0;
      break;
    default:
      break;
  }
  return 0;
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
  // A query belongs to the step that gives it (also after a failed step).
  run->search.simple_query.length = run->search.stob_query.length = 0;
  run->search.boolean_query.length = 0;
  for (int32_t& g : run->statement_given) g = 0;
  // The scoring code is written by the step whose CODE statement asks for it.
  run->code_requested = 0;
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
    release_work_pool(p);
  lxutil_release_factors(&run->factors);
  lxutil_release_topics(&run->topics);
  lxutil_release_search(&run->search);
  key_lookup_close(&run->lookup);
  // The term lookup table (WORK.<MEMLOC>_I) goes with its context.
  if (run->lookup.member_length > 0)
    host_entry<svc::remove_work_data, uint32_t (*)(const char*, uint32_t)>()(
        run->lookup.member, static_cast<uint32_t>(run->lookup.member_length));
  lxutil_unregister_context(run);
  qel::pool* p = host_word<qel::pool*>(qel::kWordFunctionPool);
  p->ops->free(p, run, sizeof(lxutil_run), 0);
}

void lxutil_end_step(lxutil_run* run) { key_lookup_close(&run->lookup); }

uint32_t lxutil_fail(lxutil_run* run, const char* name, int32_t length, uint32_t code) {
  if (run->initial) {
    lxutil_release_context(run);
    if (name && length > 0) lxutil_forget_context(name, length);
    issue_aside(msg::context_released);
    status_for(code);
    lx_end_step(1012);
    return code;
  }
  status_for(code);
  return code;
}

uint32_t lxutil_read_statements(lxutil_run* run, const qel::statement_record* first) {
  const std::span<const statement_form> forms = lxutil_statement_forms();
  unpack(run, first, forms[0].options);  // PROC LXUTIL
  if (given(first, 8) && run->inputs.target_var == 0) {
    issue(msg::target_not_in_doc);
    return lxutil_fail(run, run->name, run->name_length, 859);
  }
  if (run->initial && run->inputs.key_ds) run->lookup.wanted = 1;

  for (const qel::statement_record* r = first->next; r; r = r->next) {
    statement_message_scope at(r);  // its ERRORs name its line
    const statement_form* form = form_of(forms, r);
    if (!form || form->kind < 0) continue;
    if (uint32_t rc = before_options(run, r, form->kind)) return rc;
    unpack(run, r, form->options);
    run->statement_given[form->kind] = 1;
    if (uint32_t rc = after_options(run, r, form->kind)) return rc;
  }
  return 0;
}

uint32_t lxutil_check_options(lxutil_run* run, const char* name, int32_t length) {
  auto fail = [&](uint32_t code) {
    issue(code_message(code));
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
    issue(msg::complement_ignored);
    f.complement = 0;
  }
  if (f.in_docs && f.term_filter_list.count == 0 && !f.term_filter_ds) {
    issue(msg::indocs_ignored);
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
  // TOPNTERMS= stays in a stored context; only a step whose TOPIC statement
  // asks for topics must say where they go.
  if (given_stmt[kStmtTopic] && run->topics.top_n_terms > 0 && !run->outputs.topics_out)
    return fail(821);
  if (run->topics.top_n_terms > 0 && run->topics.all_terms) {
    run->topics.all_terms = 0;
    issue(msg::allterms_ignored);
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
    issue(msg::language_ignored_prepared);
  if (sr.build_index && run->inputs.text_var == 0) return fail(523);
  if ((sr.load_index || sr.build_index) && sr.index_files_ready) issue(msg::index_already_prepared);
  if (sr.build_index && !run->inputs.doc_ds) return fail(523);
  if (!run->terms.data_read && !run->inputs.data_ds)
    for (int k : {kStmtFactor, kStmtFilter, kStmtSyn, kStmtSelect, kStmtCode, kStmtScore,
                  kStmtWeight, kStmtTopic})
      if (given_stmt[k]) return fail(543);
  return 0;
}

namespace {

// The stored context that a step works on: its name (MEMLOC=, null when
// none is given), INITIAL and RELEASE, and the context itself.
struct step_context {
  const char* name = nullptr;
  int32_t length = 0;
  bool initial = false, release = false;
  lxutil_run* run = nullptr;
};

// The statements; the first, or null after the step has failed.
const qel::statement_record* parse_step() {
  qel::proc_step_state* state = proc_step_state_of_step();
  qel::grammar_block* block = lxutil_grammar_block();
  if (!block) return nullptr;
  uint32_t rc = proc_parse_statements(block, g_host_context);
  if (rc != 0 || !state || state->error_count != 0 || !state->first) {
    // SYSLXUTIL says that this step failed, not what an earlier one did.
    lxutil_status_from_code(rc != 0 ? rc : 1012);
    lx_end_step(rc != 0 ? rc : 1012);
    return nullptr;
  }
  return state->first;
}

// MEMLOC=, INITIAL and RELEASE: a context without a name lives for one
// step only. False after the step has failed.
bool name_context(const qel::statement_record* first, step_context* c) {
  const qel::statement_slot* mem = slot_of(first, 13);
  c->name = mem && mem->word16 ? reinterpret_cast<const char*>(mem->word16) : nullptr;
  c->length = c->name ? static_cast<int32_t>(strnlen(c->name, static_cast<size_t>(mem->word8))) : 0;
  if (c->length == 0) c->name = nullptr;
  c->initial = flag(first, 14);
  c->release = flag(first, 12);
  if (!c->name && !(c->initial && c->release)) {
    issue(msg::memloc_needed);
    lxutil_plain_fail(809);
    return false;
  }
  if (c->length >= static_cast<int32_t>(sizeof(lxutil_run{}.name))) {
    issue(msg::no_stored_context, c->length, c->name);
    lxutil_plain_fail(804);
    return false;
  }
  return true;
}

// The context: a new one (INITIAL, stored under its name) or the stored
// one named. False after the step has failed.
bool open_context(step_context* c) {
  bool found = false;
  if (c->name) {
    uint32_t rc = lxutil_find_context(&c->run, c->name, c->length);
    if (rc == 800) {
      lxutil_plain_fail(800);
      return false;
    }
    found = rc == 0;
  }
  if (!c->initial) {
    if (found) return true;
    issue(msg::no_stored_context, c->length, c->name);
    lxutil_plain_fail(804);
    return false;
  }
  if (found) {
    issue(msg::context_exists, c->length, c->name);
    lxutil_plain_fail(838);
    return false;
  }
  c->run = new_context();
  if (!c->run) {
    issue(msg::memory_exhausted);
    lxutil_plain_fail(800);
    return false;
  }
  if (c->name) {
    uint32_t rc = lxutil_store_context(c->run, c->name, c->length);
    if (rc != 0) {
      lxutil_release_context(c->run);
      lxutil_plain_fail(rc);
      return false;
    }
  }
  lxutil_init_context(c->run);
  if (c->name) memcpy(c->run->name, c->name, static_cast<size_t>(c->length));
  c->run->name_length = c->length;
  return true;
}

// The step's statements into the context; false after the step has
// failed (a new context was released by the failure exit; a stored one
// stays).
bool read_step_statements(const step_context& c, const qel::statement_record* first) {
  lxutil_reset_step(c.run);
  c.run->initial = c.initial;
  c.run->release = c.release;
  if (lxutil_read_statements(c.run, first) != 0) {
    if (g_last_message.number == 0) lxutil_status_from_code(1012);
    lx_end_step(1012);
    return false;
  }
  return true;
}

// Ends the step after its phases: a failed phase fails the step also when
// the context was stored before; a step that succeeds replaces the status
// an earlier failure left.
void finish_step(const step_context& c, uint32_t rc) {
  if (rc != 0) {
    lxutil_fail(c.run, c.name, c.length, rc);
    if (c.initial || g_step_ended) return;
  }
  lxutil_end_step(c.run);
  if (c.run->release) {
    lxutil_release_context(c.run);
    if (c.name) lxutil_forget_context(c.name, c.length);
  }
  if (rc == 0) lxutil_status_from_code(0);
  lx_end_step(rc != 0 ? 1012 : 0);
}

}  // namespace

void lxutil_main() {
  g_step_ended = false;
  g_last_message.number = 0;
  g_last_message.length = 0;
  proc_start();
  const qel::statement_record* first = parse_step();
  if (!first) return;
  step_context c;
  if (!name_context(first, &c) || !open_context(&c) || !read_step_statements(c, first)) return;
  if (lxutil_check_options(c.run, c.name, c.length) != 0) return;
  finish_step(c, lxutil_run_phases(c.run));
}

}  // namespace lxutil
