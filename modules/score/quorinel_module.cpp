// The LXSCORE function: scores one text per call against a projection data
// set written by LXUTIL.
//
//   rc = LXSCORE(text, options, projection, k, weighting, prefix, out{1});
//
// text: the document; options: the parser options data set TERMSIFT wrote;
// projection: the projection data set (TERM, ROLE, KEY, PARENT, WEIGHT and
// the factor columns); k: the number of factors (truncated; 0 scores
// nothing); weighting: "BIN", "LOG" or anything else (plain counts);
// prefix: the prefix of the factor columns (empty: the columns after the
// first); out{1}: the first of k numbers that receive the text's scores, a
// vector of unit length, or zeros when no known term with a factor row was
// found or the call failed. The function's value is always 0; failures show
// in the log.
#include <cmath>
#include <cstring>

#include "binding.h"
#include "key_table.h"
#include "score_state.h"

namespace qelmod {
namespace {

void no_row(void*, int32_t term) { host_message(qel::msg::term_not_in_projection, term); }

uint32_t lxscore_end_step() {
  lxscore_call_state* s = scoring_state_at_end(kLxscoreStateKey);
  if (!s) return 0;
  bool debug = s->options.debug == 'Y';
  double t0 = debug ? scoring_now() : 0;
  lxscore_matrix_free(&s->matrix);
  lxscore_weights_free(&s->weights);
  scoring_release(s, 0);
  if (debug) scoring_timing_lines(s->timers, t0, true);
  scoring_state_release(s, kLxscoreStateKey);
  return 0;
}

// The set-up of a call site's first call. 0 or a failure status.
uint32_t first_call(lxscore_call_state* s, qel::function_argument_block* b) {
  // The number of factors first: a call whose set-up fails still writes
  // zeros into its output.
  const double* k = argument_number(b, 4);
  double kv = k && std::isfinite(*k) ? std::trunc(*k) : 0;
  // A negative number of factors scores nothing (as 0 does).
  s->factors = kv < 0 ? 0 : kv > 100000 ? 100000 : static_cast<int32_t>(kv);
  if (host_at_step_end(&lxscore_end_step) != 0) return kStatusFailure;
  uint32_t rc = scoring_setup_common(s, argument_text(b, 2));
  if (rc != 0) return rc;
  s->key_ds = scoring_open(argument_text(b, 3), qel::kOpenKeyInput);
  if (!s->key_ds) return kStatusFailure;
  std::string w = argument_text(b, 5);
  host_uppercase(w.data(), static_cast<uint32_t>(w.size()));
  s->weighting_kind = w == "BIN" ? 1 : w == "LOG" ? 2 : 0;
  s->prefix = new std::string(argument_text(b, 6));
  double t0 = scoring_now();
  rc = lxscore_read_projection(s->key_ds, &s->matrix, nullptr, s->prefix->data(),
                               static_cast<int32_t>(s->prefix->size()), s->factors, &s->weights);
  s->timers = scoring_timers{};
  if (s->options.debug == 'Y') s->timers.projection_initialization = scoring_now() - t0;
  if (rc != 0) return kStatusFailure;
  // Without a single row to project on, every text would score zeros.
  if (s->factors > 0 && s->matrix.rows == 0) {
    host_log_line(
        "ERROR: The projection data set %s has no row with a term number and factor values: "
        "no text can be scored against it.",
        data_set_name(s->key_ds).c_str());
    return kStatusFailure;
  }
  return 0;
}

uint32_t lxscore_call(qel::function_argument_block* b, double* result) {
  if (result) *result = 0;
  // The state is cached in the argument block after the first look-up.
  if (!b->state) b->state = lxscore_state(b->call_site);
  auto* s = static_cast<lxscore_call_state*>(b->state);
  if (!s) return kStatusNoMemory;
  ++s->call_count;
  if (s->call_count == 1) {
    uint32_t rc = first_call(s, b);
    if (rc != 0) {
      s->setup_failed = true;
      s->last_status = rc;
    }
  }
  int32_t k = s->factors;
  // The output: k numbers, never more than the host says the array holds.
  double* out = argument_output(b, 7, k);
  if (!out && k > 0) {
    host_message(qel::msg::lxscore_output_too_small, k, static_cast<int32_t>(argument_cells(b, 7)));
    return kStatusFailure;
  }
  // Every path that does not project leaves zeros, never the previous row's
  // scores.
  if (k > 0) std::fill(out, out + k, 0.0);
  if (s->setup_failed) return s->last_status ? s->last_status : kStatusFailure;
  bool debug = s->options.debug == 'Y';
  double t0 = debug ? scoring_now() : 0;
  std::string text = argument_text(b, 1);
  uint32_t rc = lxscore_parser_setup(s, text.c_str(), static_cast<int32_t>(text.size()));
  // The first call's parser set-up failed: the step cannot score.
  if (s->setup_failed) return rc ? rc : kStatusFailure;
  if (rc != 0) host_message(qel::msg::text_not_parsed);
  double t1 = debug ? scoring_now() : 0;
  if (debug) s->timers.parsing += t1 - t0;
  if (rc == 0 && k > 0) {
    std::vector<term_count>& c = *s->counts;
    lxscore_weight(c.data(), static_cast<int32_t>(c.size()), s->weighting_kind, s->weights.values,
                   &s->matrix);
    lxscore_project(out, k, c.data(), static_cast<int32_t>(c.size()), &s->matrix, &no_row, nullptr);
  }
  if (debug) s->timers.projection += scoring_now() - t1;
  s->counts->clear();
  return 0;
}

}  // namespace

void* lxscore_entry(int32_t kind) {
  static void* const callbacks[1] = {reinterpret_cast<void*>(&lxscore_call)};
  // text, options, projection, k, weighting, prefix, out{1} (k cells) and
  // two arguments that are not used.
  static const char* const names[9] = {"text",   "parser options", "projection",
                                       "k",      "weighting",      "prefix",
                                       "scores", "unused",         "unused"};
  static const qel::function_parameter params[9] = {
      {qel::kArgText, 0, 0, 0},   {qel::kArgText, 0, 0, 0}, {qel::kArgText, 0, 0, 0},
      {qel::kArgNumber, 0, 0, 0}, {qel::kArgText, 0, 0, 0}, {qel::kArgText, 0, 0, 0},
      {qel::kArgOutput, 0, 4, 0}, {qel::kArgAny, 0, 0, 0},  {qel::kArgAny, 0, 0, 0}};
  static const qel::function_signature signature = {7, 9, names, params};
  if (kind == 1) return function_register_record(1, 1, "LXSCORE", nullptr);
  if (kind == 2) return function_register_record(2, 1, nullptr, callbacks);
  if (kind == qel::kFunctionSignatureKind) return const_cast<qel::function_signature*>(&signature);
  return nullptr;
}

}  // namespace qelmod

using qelmod::lxscore_entry;
QEL_DEFINE_MODULE("quorinel", lxscore_entry, 1, 0x00020529)
