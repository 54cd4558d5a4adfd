// The TERMRATE function: writes the term counts of one text per call as rows
// of an output data set in the layout of TERMSIFT's out table.
//
//   rc = TERMRATE(text, options, keys, output [, name] [, index]);
//
// text: the document, or the path of the file that holds it when the
// options say NAMEDFILE; options: the parser options data set; keys: the
// key data set (TERM, KEY and optionally ROLE, PARENT, KEEP); output: the
// data set that receives one row per counted term: _TERMNUM_, _DOCUMENT_
// (the number of the call at this call site, 1 for the first) and _COUNT_,
// in ascending term number. A sixth argument hands each document to the
// text indexer. The function's value is always 0.
#include <cstring>

#include "binding.h"
#include "score_state.h"
#include "termsift_statements.h"
#include "termsift_store.h"

namespace qelmod {
namespace {

// The text read from a named file, kept for the step.
struct file_buffer {
  char* text;
  int32_t size;
};
file_buffer g_file{};

uint32_t termrate_end_step() {
  lxscore_call_state* s = scoring_state_at_end(kTermrateStateKey);
  if (!s) return 0;
  bool debug = s->options.debug == 'Y';
  double t0 = debug ? scoring_now() : 0;
  // The text index is finished only when the last call's parse succeeded.
  scoring_release(s, s->last_status);
  if (s->out_ds) {
    host_free_descriptor(s->out_ds);
    host_close(s->out_ds, 0);
    s->out_ds = nullptr;
  }
  if (g_file.text) host_pool_free(g_file.text, static_cast<uint64_t>(g_file.size));
  g_file = {};
  if (debug) scoring_timing_lines(s->timers, t0, false);
  scoring_state_release(s, kTermrateStateKey);
  return 0;
}

uint32_t first_call(lxscore_call_state* s, qel::function_argument_block* b) {
  if (host_at_step_end(&termrate_end_step) != 0) return kStatusFailure;
  s->last_status = 0;
  uint32_t rc = scoring_setup_common(s, argument_text(b, 2));
  if (rc != 0) return rc;
  // The session encoding must be the options' encoding.
  const qel::session_record* sr = host_word<const qel::session_record*>(qel::kWordSession);
  char name[17] = {};
  uint32_t length = 16;
  if (!sr || host_encoding_name(sr->encoding_id, 2, name, &length) != 0) length = 0;
  const engine_option_record& rec = s->engine;
  if (length != rec.encoding_length || memcmp(name, rec.encoding, length) != 0) {
    host_message(qel::msg::parser_options_encoding, static_cast<int>(rec.encoding_length),
                 rec.encoding, static_cast<int>(length), name);
    char buf[1024] = {};
    host_format_message(buf, sizeof buf, qel::msg::parser_options_encoding,
                        static_cast<int>(rec.encoding_length), rec.encoding,
                        static_cast<int>(length), name);
    status_to_systermsift(buf, static_cast<uint32_t>(strnlen(buf, sizeof buf)), 0);
    return kStatusFailure;
  }
  s->key_ds = scoring_open(argument_text(b, 3), qel::kOpenKeyInput);
  if (!s->key_ds) return kStatusFailure;
  s->out_ds = scoring_open(argument_text(b, 4), qel::kOpenOutput);
  if (!s->out_ds) return kStatusFailure;
  if (b->count > 5) s->engine.flags |= kOptBuildIndex;
  s->timers = scoring_timers{};
  return 0;
}

// Defines the three columns at the first call, then appends one row per
// counted term. 0, or 1008 when a column cannot be described.
uint32_t termrate_write_output(lxscore_call_state* s) {
  if (!s->out_defined) {
    qel::ds_handle* layout = nullptr;
    uint32_t rc = host_begin_layout(s->out_ds, 3, &layout);
    uint32_t offset = 0;
    for (const char* name : {"_TERMNUM_", "_DOCUMENT_", "_COUNT_"}) {
      if (rc != 0) break;
      qel::column_desc d{};
      host_reset_column(&d);
      d.name = name;
      d.name_length = static_cast<uint32_t>(strlen(name));
      d.type = 1;
      d.length = 8;
      rc = host_add_column(layout, &d, offset);
      offset += 8;
    }
    if (rc == 0) rc = host_finish_layout(layout);
    if (rc != 0) {
      host_message(qel::msg::column_not_defined);
      return 1008;
    }
    s->out_defined = true;
  }
  for (const term_count& c : *s->counts) {
    double row[3] = {static_cast<double>(c.term), static_cast<double>(s->call_count), c.value};
    for (uint32_t col = 0; col < 3; ++col)
      if (host_set_column(s->out_ds, col + 1, &row[col], 8) != 0) return 1008;
    uint32_t rc = host_write_row(s->out_ds);
    if (rc != 0) {
      host_report_code(rc);
      return rc;
    }
  }
  return 0;
}

uint32_t termrate_call(qel::function_argument_block* b, double* result) {
  if (result) *result = 0;
  // The state is cached in the argument block after the first look-up.
  if (!b->state) b->state = termrate_state(b->call_site);
  auto* s = static_cast<lxscore_call_state*>(b->state);
  if (!s) return kStatusNoMemory;
  ++s->call_count;
  if (s->call_count == 1) {
    uint32_t rc = first_call(s, b);
    if (rc != 0) {
      s->setup_failed = true;
      s->last_status = rc;
      return rc;
    }
  }
  if (s->setup_failed) return s->last_status;  // nothing was set up: every call fails at once
  bool debug = s->options.debug == 'Y';
  double t0 = debug ? scoring_now() : 0;
  std::string text = argument_text(b, 1);
  const char* doc = text.c_str();
  int32_t length = static_cast<int32_t>(text.size());
  if (s->engine.flags & kOptNamedFile) {
    // The file is read as TERMSIFT reads its documents: a missing file is
    // an empty document, with a warning.
    termsift_counters c{};
    c.current_document = s->call_count - 1;
    int32_t flen = 0;
    uint32_t frc = doc_read_fileref(&c, text.c_str(), length, &g_file.text, &flen, &g_file.size);
    if (frc != 0) {
      s->last_status = frc;
      return frc;
    }
    if (flen > 0) --flen;  // the NUL that the reader counts
    doc = g_file.text ? g_file.text : "";
    length = flen;
  }
  uint32_t rc = lxscore_parser_setup(s, doc, length);
  // The first call's parser set-up failed: nothing can be counted.
  if (s->setup_failed) return rc ? rc : kStatusFailure;
  uint32_t wrc = 0;
  if (rc == 0) {
    double t1 = debug ? scoring_now() : 0;
    if (debug) s->timers.parsing += t1 - t0;
    // Rows that cannot be written fail the step; they are not lost quietly.
    wrc = termrate_write_output(s);
    if (debug) s->timers.projection += scoring_now() - t1;
  } else {
    // A text that cannot be parsed has no rows; the step goes on.
    host_message(qel::msg::text_not_parsed);
  }
  if (s->counts) s->counts->clear();
  if (debug) s->timers.scoring += scoring_now() - t0;
  return wrc != 0 ? (wrc & qel::kRcFailure ? wrc : kStatusFailure) : 0;
}

}  // namespace

void* termrate_entry(int32_t kind) {
  static void* const callbacks[1] = {reinterpret_cast<void*>(&termrate_call)};
  // text, options, keys, output and two optional arguments of either type
  // (the second turns on document indexing).
  static const char* const names[6] = {"text",   "parser options", "keys",
                                       "output", "fifth",          "index"};
  static const qel::function_parameter params[6] = {
      {qel::kArgText, 0, 0, 0}, {qel::kArgText, 0, 0, 0}, {qel::kArgText, 0, 0, 0},
      {qel::kArgText, 0, 0, 0}, {qel::kArgAny, 0, 0, 0},  {qel::kArgAny, 0, 0, 0}};
  static const qel::function_signature signature = {4, 6, names, params};
  if (kind == 1) return function_register_record(1, 1, "TERMRATE", nullptr);
  if (kind == 2) return function_register_record(2, 1, nullptr, callbacks);
  if (kind == qel::kFunctionSignatureKind) return const_cast<qel::function_signature*>(&signature);
  return nullptr;
}

}  // namespace qelmod

using qelmod::termrate_entry;
QEL_DEFINE_MODULE("zelbarot", termrate_entry, 1, 0x00020529)
