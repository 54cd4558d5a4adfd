// The phase driver: the work of a step in its fixed order.
#include <utility>

#include "lx_host.h"
#include "lxutil.h"
#include "lxutil_search.h"

namespace lxutil {
namespace {

// Timing of a group of phases (TIME).
struct timer {
  bool on;
  double start = 0;
  explicit timer(bool t) : on(t) {
    if (on) start = lx_time();
  }
  // The progress label goes to the host even with timing off. With timing on, start moves to now
  // after each message, so a label reports the seconds since the previous label, including work
  // done between the two that had no label of its own.
  void line(const char* label) {
    qelmod::host_progress(label, nullptr, 0, 0);
    if (!on) return;
    double now = lx_time();
    issue(msg::phase_seconds, label, now - start);
    start = now;
  }
};

// One kind of query is enough. The test is used twice: load_and_query() searches on it, and
// general_output() uses it to decide whether it still has to write the document table.
bool has_query(const search_options& s) {
  return s.boolean_query.length > 0 || s.simple_query.length > 0 || s.stob_query.length > 0 ||
         s.query_ds;
}

}  // namespace

// flags[0] is the release request and flags[1] tells whether this step creates the context. Only a
// later step with a release request is changed: {1, 0} becomes {0, 0} with one message, while {1,
// 1} stays as it is. A second call finds flags[0] already 0 and issues nothing.
void lxutil_keep_stored_context(int32_t* flags) {
  if (flags[0] && !flags[1]) {
    flags[0] = 0;
    issue_aside(msg::context_kept_after_failure);
  }
}

namespace {

// Evaluates the expression once and leaves the enclosing function with its status when that is not
// 0. The do/while form makes it a single statement, so it can stand in an if/else without braces.
#define LX_TRY(expr)                       \
  do {                                     \
    if (uint32_t rc_ = (expr)) return rc_; \
  } while (0)
// Like LX_TRY, but the status passes through guarded() first, so it works only inside phase_runner
// members.
#define LX_GUARD(expr)                            \
  do {                                            \
    if (uint32_t rc_ = guarded(expr)) return rc_; \
  } while (0)

// The phases of a step in their fixed order, each a function with one
// status; a phase that changes the stored context and fails keeps it
// (guarded).
struct phase_runner {
  // The members below are initialized from run in the order declared, so run must stay first and
  // in must stay ahead of all_start and tm. The option members are references: what a phase
  // changes in them is changed in the run itself.
  lxutil_run* run;
  lxutil_terms* terms = &run->terms;
  input_tables& in = run->inputs;
  search_options& sr = run->search;
  filter_options& f = run->filter;
  select_options& s = run->select;
  double all_start = in.time_phases != 0 ? lx_time() : 0;
  timer tm{in.time_phases != 0};
  // A copy taken when the runner is made. guarded() writes only the release flag back to the run,
  // so a later change to run->release or run->initial is not seen here.
  int32_t flags[2] = {run->release, run->initial};
  bool pushed = false;  // a filter level is open for this step's filters

  // Hands the status back unchanged; its work is the side effect on run->release, which happens
  // only for a status other than 0.
  uint32_t guarded(uint32_t rc) {
    if (rc != 0) {
      lxutil_keep_stored_context(flags);
      run->release = flags[0];
    }
    return rc;
  }

  uint32_t tables();
  uint32_t load_and_query();
  uint32_t undos();
  uint32_t synonyms();
  uint32_t keep_and_drop();
  uint32_t filters();
  uint32_t update_and_weight();
  uint32_t reductions();
  uint32_t factors();
  uint32_t projection_factors();
  uint32_t general_output();
  uint32_t score_code();
};

uint32_t phase_runner::tables() {
  // 1. Tables, in the step that creates the context.
  if (run->initial) {
    if (in.key_ds) {
      LX_TRY(lxutil_read_key(terms, &in, &run->lookup, run->name, run->name_length));
      tm.line("Reading Key");
    }
    if (in.data_ds) {
      LX_TRY(lxutil_read_data(terms, &in, run->initial));
      terms->data_read = 1;
      tm.line("Reading Data");
    }
    if (in.doc_ds && !sr.build_index) {
      LX_TRY(lxutil_read_docs(terms, &in));
      if (in.data_ds) tm.line("Reading Docs");
    } else {
      // Without a document table to read, or when an index is being built, each document known so
      // far is taken in: the recount treats filter 0 as included.
      for (int32_t d = 0; d < terms->doc_count; ++d) terms->docs[d].filter = 0;
    }
    if (in.config_ds)
      LX_TRY(lxutil_read_config(in.config_ds, run->language, &run->language_length,
                                &run->term_weight, &run->cell_weight));
    // The weights are tested only after the configuration has been read, because
    // lxutil_read_config is given their addresses. A term weight above 0 makes update_and_weight()
    // run the weighting.
    if (run->term_weight > 0) terms->weights_needed = 1;
    // Term weights 5, 6 and 7 are refused with 836 when there is no target variable; 4 and 8 pass
    // this test.
    if (in.target_var == 0 && run->term_weight >= 5 && run->term_weight <= 7) {
      issue(msg::termwgt_needs_target);
      run->term_weight = 0;
      return 836;
    }
    if (sr.build_index) {
      LX_TRY(lxutil_build_index_phase(run));
      tm.line("Building Index");
    }
  }
  return 0;
}

uint32_t phase_runner::load_and_query() {
  // 2. Loading (BUILD with LOAD opened the index it built).
  if (sr.load_index && !(run->initial && sr.build_index)) LX_TRY(lxutil_load_index_phase(run));
  // 3. Querying.
  if (sr.index_files_ready && has_query(sr)) {
    if (!run->outputs.doc_out) {
      return fail_with(msg::query_needs_doc);
    }
    // An index must be open at this point, either from the load above or from a build in this
    // step; otherwise the step ends before the search.
    if (!sr.index_open) {
      return fail_with(msg::index_not_open);
    }
    LX_TRY(lxutil_search_documents(run));
    tm.line("Querying Index");
    // The search makes the counts out of date. The flag has update_and_weight() recount before
    // anything is weighted or factorized.
    terms->update_needed = 1;
  }
  return 0;
}

uint32_t phase_runner::undos() {
  // 4. Undos.
  if (f.undo_filter) lxutil_undo_filter(terms, &run->stack);
  // The undos run before filters() opens a level for this step, so they cannot take back the
  // filters that the same step is about to set.
  if (sr.undo_search) lxutil_undo_search(terms, &run->stack);
  if (f.undo_all_filters) lxutil_undo_all_filters(terms, &run->stack);
  if (sr.undo_all_searches) lxutil_undo_all_searches(terms, &run->stack);
  tm.line("Applying Undos");
  return 0;
}

uint32_t phase_runner::synonyms() {
  // 5. Synonyms.
  syn_options& syn = run->syn;
  // Unlinking and linking exclude each other: with syn_unset, neither the synonym data set nor the
  // child list is looked at.
  if (!syn.syn_unset) {
    if (syn.syn_ds) LX_TRY(lxutil_read_syndata(syn.syn_ds, terms));
    if (syn.syn_children.count > 0 && (syn.syn_parent > 0 || syn.syn_parent_term.length > 0)) {
      // A parent named by its text is looked up in the context's term table;
      // a text that names no term links nothing.
      if (syn.syn_parent <= 0 && in.lookup_ready)
        syn.syn_parent = lxutil_find_term(&run->lookup, terms->term_count, syn.syn_parent_term);
      // After the lookup, only a positive number counts as a parent. A text that was not found, or
      // could not be looked up, gives a message and the phase goes on with status 0.
      if (syn.syn_parent > 0)
        LX_GUARD(lxutil_syn_list(&syn, terms));
      else
        issue(msg::synonym_term_missing, syn.syn_parent_term.length, syn.syn_parent_term.text);
      // The list is used up. As syn refers to run->syn, the zero count remains in the run after
      // this phase.
      syn.syn_children.count = 0;
    }
  } else {
    LX_GUARD(lxutil_syn_unset(&syn, terms));
  }
  tm.line("Applying Synonyms");
  return 0;
}

uint32_t phase_runner::keep_and_drop() {
  // 6. Keep and drop.
  if (s.keep_ds) LX_GUARD(lxutil_keep_data(terms, s.keep_ds));
  if (s.drop_ds) LX_GUARD(lxutil_drop_data(terms, s.drop_ds));
  if (s.keep_list.count > 0) {
    LX_GUARD(lxutil_keep_list(terms, &s));
    s.keep_list.count = 0;
  }
  if (s.drop_list.count > 0) {
    LX_GUARD(lxutil_drop_list(terms, &s));
    s.drop_list.count = 0;
  }
  tm.line("Keep and Drop");
  return 0;
}

uint32_t phase_runner::filters() {
  // 7. Filters.
  if (f.term_filter_ds || f.doc_filter_ds || f.term_filter_list.count > 0 ||
      f.doc_filter_list.count > 0) {
    // One level is opened for all the filters of this step, and pushed tells reductions() to add
    // to it instead of opening another.
    LX_GUARD(lxutil_push_level(&run->stack, 0));
    pushed = true;
    // The scratch array holds one 4-byte count per document, so 1000 documents need 4000 bytes.
    if (lxutil_scratch_ints(terms, &terms->scratch, static_cast<uint64_t>(terms->doc_count) * 4) !=
        0) {
      return fail_with(msg::scratch_memory_exhausted);
    }
    if (f.term_filter_ds) LX_GUARD(lxutil_filter_termdata(terms, &run->stack, &f));
    if (f.doc_filter_ds) {
      // The complement option turns only the document filters into exclusions; the term filters
      // are applied the same way with or without it.
      if (f.complement)
        LX_GUARD(lxutil_exclude_docdata(terms, &run->stack, &f));
      else
        lxutil_filter_docdata(terms, &run->stack, &f);
    }
    if (f.term_filter_list.count > 0) LX_GUARD(lxutil_filter_termlist(terms, &run->stack, &f));
    if (f.doc_filter_list.count > 0) {
      if (f.complement)
        LX_GUARD(lxutil_exclude_doclist(terms, &run->stack, &f));
      else
        LX_GUARD(lxutil_filter_doclist(terms, &run->stack, &f));
    }
    tm.line("Filters");
  }
  return 0;
}

uint32_t phase_runner::update_and_weight() {
  // 8. Update.
  if (terms->update_needed) LX_GUARD(lxutil_update_all(terms, run));
  // Children are numbered after the recount because their numbers start at kept_terms and depend
  // on the columns of their roots, both of which lxutil_update_all sets.
  if (run->outputs.reindex) LX_GUARD(lxutil_number_children(terms));
  tm.line("Update All");

  // 9. Weighting.
  if (terms->weights_needed)
    LX_GUARD(lxutil_weight_terms(terms, run->term_weight, &run->inputs.doc, &run->stack, run));
  tm.line("Weightings");
  return 0;
}

uint32_t phase_runner::reductions() {
  // 10. Weights data set and reductions.
  if (run->weight_in) LX_TRY(lxutil_read_weights(run->weight_in, terms));
  // Each reduction runs when its own limit is above 0, so several can apply in one step, one after
  // the other in this order.
  if (s.select_reduce_w > 0) LX_GUARD(lxutil_reduce_weight(terms, &s));
  if (s.select_reduce_f > 0) LX_GUARD(lxutil_reduce_docs(terms, &s));
  if (s.select_reduce_n > 0) LX_GUARD(lxutil_reduce_top_n(terms, &s));
  if (s.select_reduce_nsqr > 0) LX_GUARD(lxutil_reduce_top_n_sqrt(terms, &s));
  if (s.select_reduce_p > 0) LX_GUARD(lxutil_reduce_percent(terms, &s));
  // The FILTER reductions share one level, opened by the first that runs
  // when the filters above opened none.
  using filter_fn = uint32_t (*)(lxutil_terms*, filter_stack*, filter_options*);
  const std::pair<bool, filter_fn> reductions[] = {{f.filter_reduce_w > 0, lxutil_filter_weight},
                                                   {f.filter_reduce_f > 0, lxutil_filter_docs},
                                                   {f.filter_reduce_n > 0, lxutil_filter_top_n},
                                                   {f.filter_reduce_p > 0, lxutil_filter_percent}};
  for (const auto& [active, fn] : reductions) {
    if (!active) continue;
    // With only filter_reduce_n and filter_reduce_p set and no filters before, the first pushes
    // the level and sets pushed, and the second works on that same level.
    if (!pushed) {
      LX_GUARD(lxutil_push_level(&run->stack, 0));
      pushed = true;
    }
    LX_GUARD(fn(terms, &run->stack, &f));
  }
  // The factorization tests kept_terms and uses row and column numbers, so a reduction that asked
  // for a recount gets it before the next phase.
  if (terms->update_needed) lxutil_update_all(terms, run);
  return 0;
}

uint32_t phase_runner::factors() {
  // 11 to 13. Factorization, factor outputs and factors for projection.
  factor_options& fa = run->factors;
  // Method 2 is not decomposed here, though its U can still be written below if it has data.
  bool factoring = fa.method == 1 || fa.method == 3 || fa.method == 4;
  if (terms->kept_terms > 0) {
    if (factoring) LX_GUARD(lxutil_factorize(&fa, terms, run->cell_weight, run));
    tm.line("Factorization");
    // The form of U depends on the method: 4 writes the sparse form, 2 and 3 a full matrix, and
    // method 1 writes no U.
    if (fa.u_out) {
      if (fa.method == 4)
        LX_TRY(lxutil_write_sparse_u(fa.u_out, &fa, terms));
      else if ((fa.method == 2 || fa.method == 3) && fa.u.data)
        LX_TRY(lxutil_write_matrix(&fa.u, fa.u_out));
    }
    if (fa.v_out && fa.v.data) LX_TRY(lxutil_write_matrix(&fa.v, fa.v_out));
    if (fa.s_out) {
      if ((fa.method == 1 || fa.method == 3 || fa.method == 4) && fa.s.data)
        LX_TRY(lxutil_write_svalues(&fa.s, fa.s_out, fa.recommended_k, fa.s.columns));
      else
        issue(msg::no_singular_values);
    }
    tm.line("Output Factors");
    // The sampling level served the decomposition and its outputs only.
    if (factoring && fa.sampled) {
      // The undo must come before the recount, so that the projection and general outputs get
      // counts and numbers without the sampling level.
      lxutil_undo_filter(terms, &run->stack);
      lxutil_update_all(terms, run);
    }
  } else if (factoring || fa.u_out || fa.v_out || fa.s_out) {
    // An empty selection is not an error: the step goes on. Method 0 tells the later phases that
    // no factors were computed, which also lets projection_factors() read stored ones.
    issue(msg::no_terms_left);
    fa.method = 0;
  }
  return 0;
}

uint32_t phase_runner::projection_factors() {
  factor_options& fa = run->factors;
  // 13. Stored factors for projections.
  score_options& sc = run->score;
  // Singular values are read only when a requested scoring will scale by them.
  if (((sc.score_terms && sc.scale_word) || (sc.score_docs && sc.scale_doc)) && sc.s_in)
    LX_TRY(lxutil_read_svalues(&fa, &sc));
  auto read_factors = [&](qel::ds_handle* ds, qelmod::lxscore_matrix* m, int32_t count,
                          int32_t* read) -> uint32_t {
    if (uint32_t rc = qelmod::lxscore_read_projection(ds, m, &count, "", 0, 0, nullptr)) return rc;
    *read = 1;
    // The first matrix read fixes k if it is not set yet, and the next must agree. With k at 0, a
    // U of 50 columns sets k to 50; a V of 40 columns then ends the step with 528.
    if (fa.k <= 0) {
      fa.k = m->columns;
      issue(msg::k_set, fa.k);
    }
    if (fa.k != m->columns) {
      issue(msg::k_differs_from_factors);
      return 528;
    }
    return 0;
  };
  // The factors are crossed: scoring documents needs the term factors U, and scoring terms needs
  // the document factors V. Factors computed in this step take precedence, as method is then not
  // 0.
  if (sc.score_docs && fa.method == 0 && sc.u_in)
    LX_TRY(read_factors(sc.u_in, &fa.u, terms->term_count, &fa.u_read));
  if (sc.score_terms && fa.method == 0 && sc.v_in)
    LX_TRY(read_factors(sc.v_in, &fa.v, terms->doc_count, &fa.v_read));
  tm.line("Read for Projections");
  return 0;
}

uint32_t phase_runner::general_output() {
  factor_options& fa = run->factors;
  score_options& sc = run->score;
  // 15. General output.
  if (run->topics.top_n_terms != 0 && run->outputs.topics_out) {
    // The topics are written whatever the selection gave (no rows after a
    // failed first selection); its failure then ends the step.
    const uint32_t topics_rc =
        lxutil_topic_pool_build(&run->topics, terms, &run->lookup, run->inputs.lookup_ready);
    LX_TRY(lxutil_topic_pool_write(&run->outputs, &run->topics, terms));
    LX_TRY(topics_rc);
  }
  if (run->outputs.key_out) {
    // The scoring functions find terms by their texts: KEYFORMAT=LXSCORE
    // carries them whenever the context has its term lookup table.
    output_tables& o = run->outputs;
    // The order of these two tests matters: without a lookup table the texts stay off, even for
    // format 2.
    if (o.key_format == 2) o.term_text = 1;
    if (!in.lookup_ready) o.term_text = 0;
    LX_TRY(lxutil_write_projection(&o, &fa, terms, &run->lookup, &sc));
  }
  if (run->outputs.out) LX_TRY(lxutil_write_counts(&run->outputs, terms, &run->cell_weight));
  if (run->outputs.outchild_out) LX_TRY(lxutil_write_counts(&run->outputs, terms, nullptr));
  if (run->outputs.stop_out) LX_TRY(lxutil_write_stop_list(terms, run->outputs.stop_out, run));
  // After a query the document table is not written here, except with complement_search.
  if (run->outputs.doc_out && (!has_query(sr) || sr.complement_search))
    LX_TRY(lxutil_write_docs(run));
  if (run->outputs.syn_out) LX_TRY(lxutil_write_synonyms(run->outputs.syn_out, terms, run));
  tm.line("General Output");
  if (tm.on) issue(msg::phase_seconds, "all functions", lx_time() - all_start);
  return 0;
}

uint32_t phase_runner::score_code() {
  factor_options& fa = run->factors;
  // 17. Scoring code.
  if (run->code_requested) {
    // The status 0xFFFFFFFF is turned into 873; other failures are returned as they are.
    uint32_t crc = lxutil_write_score_code(fa.k, run->outputs.key_out, &run->inputs, run);
    if (crc != 0) return crc == 0xFFFFFFFFu ? 873 : crc;
  }
  return 0;
}

#undef LX_TRY
#undef LX_GUARD

}  // namespace

uint32_t lxutil_run_phases(lxutil_run* run) {
  // One runner serves all phases, because the timer, the flags and pushed carry over from one to
  // the next.
  phase_runner p{run};
  using phase = uint32_t (phase_runner::*)();
  static constexpr phase kPhases[] = {&phase_runner::tables,
                                      &phase_runner::load_and_query,
                                      &phase_runner::undos,
                                      &phase_runner::synonyms,
                                      &phase_runner::keep_and_drop,
                                      &phase_runner::filters,
                                      &phase_runner::update_and_weight,
                                      &phase_runner::reductions,
                                      &phase_runner::factors,
                                      &phase_runner::projection_factors,
                                      &phase_runner::general_output,
                                      &phase_runner::score_code};
  // The first status other than 0 ends the step, and the phases after it do not run: when
  // factors() fails, general_output() writes nothing.
  for (phase ph : kPhases)
    if (uint32_t rc = (p.*ph)()) return rc;
  return 0;
}

}  // namespace lxutil
