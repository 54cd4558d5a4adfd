/*
 * Turns numbered messages and free text into log lines and keeps the counts of warnings and
 * errors. A message issued through vissue() is looked up by catalog and number, formatted with the
 * caller's arguments, kept if capture is on, and handed to line(), which adds the prefix, counts
 * and writes. Progress notes also go out through line(), but a clock that begin_step() sets holds
 * them back, so that call has to come before a step's progress() calls.
 */
#include "host_log.h"

#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace qel {
namespace {

// The message catalogs of the host. Formats match the arguments that the
// modules pass at their call sites: "%.*s" takes a length and a text. A
// quiet message only says what the code is doing and is not printed.
constexpr catalog_entry kCatalog[] = {
    // 129: statement binding
    {msg::statements_not_bound, severity::error, "The statement interface could not be bound."},
    // 842: TERMSIFT
    {msg::var_needs_one_or_two, severity::error,
     "The VAR statement must name one or two variables."},
    {msg::multiterm_given_twice, severity::error,
     "MULTITERM= is given both as a file reference and as a text."},
    {msg::multiterm_not_assigned, severity::error,
     "The MULTITERM= text could not be assigned to a file reference."},
    {msg::multiterm_path_unknown, severity::error,
     "The path of the MULTITERM= file could not be found."},
    {msg::no_key_data, severity::error, "No KEY= data set is given."},
    {msg::no_out_data, severity::error, "No OUT= data set is given."},
    {msg::no_terms_found, severity::error, "No terms were found in the documents."},
    {msg::no_documents_read, severity::error, "No documents were read."},
    {msg::document_file_missing, severity::warning,
     "The document file %.*s does not exist; the document is empty."},
    {msg::statement_not_understood, severity::error,
     "The statement or group %s is not understood."},
    {msg::select_needs_keep_or_drop, severity::error,
     "A SELECT or FILTER statement needs KEEP or DROP."},
    {msg::parser_error, severity::error, "The parser reported an error:"},
    {msg::parser_error_without_message, severity::error,
     "The parser reported an error without a message."},
    {msg::language_not_supported, severity::error, "The language %.*s is not supported."},
    {msg::nothing_to_extract, severity::error,
     "Nothing to extract: no noun groups, entities or terms are asked for."},
    {msg::variable_not_in_data, severity::error, "The variable %s is not in the %s data set."},
    {msg::select_has_no_items, severity::error, "A SELECT or FILTER statement has no items."},
    {msg::newkey_needs_inkey, severity::error, "NEWKEY= needs INKEY=."},
    {msg::documents_read_from, severity::note, "Documents are read from %.*s.%.*s."},
    {msg::named_options_applied, severity::quiet, "The named options are applied."},
    {msg::termsift_starts, severity::quiet, "TERMSIFT starts."},
    {msg::termsift_completed, severity::note, "TERMSIFT completed successfully."},
    {msg::termsift_ends, severity::quiet, "TERMSIFT ends."},
    {msg::variable_names_files, severity::quiet, "Variable %d names the document files."},
    {msg::variable_holds_texts, severity::quiet, "Variable %d holds the document texts."},
    {msg::stop_term_twice, severity::warning, "The term %.*s is listed twice in the STOP= list."},
    {msg::addparent_without_stemming, severity::warning, "ADDPARENT is ignored without stemming."},
    {msg::addtag_without_tagging, severity::warning, "ADDTAG is ignored without tagging."},
    {msg::document_file_not_assigned, severity::warning,
     "The document file %.*s could not be assigned; the document is empty."},
    {msg::retain_with_ignore, severity::error, "RETAIN= and IGNORE= cannot be used together."},
    {msg::start_with_stop, severity::error, "START= and STOP= cannot be used together."},
    // 710: shared with the scoring functions
    {msg::synonym_repeated, severity::warning,
     "The synonym %.*s is given more than once; the last row is used."},
    {msg::synonym_repeated_for_roles, severity::warning,
     "The synonym %.*s is given more than once for some roles; the last row is used."},
    {msg::characters_replaced, severity::warning,
     "Some characters of document %d have no UTF-8 form and were replaced."},
    {msg::file_not_read, severity::warning, "The file %.*s could not be read."},
    {msg::plugin_not_used, severity::note,
     "The engine named by PLUGIN= is not used; the system's own parser runs."},
    {msg::text_not_transcoded, severity::warning,
     "The text %.*s at byte %d of observation %d could not be transcoded."},
    {msg::multiword_terms_off, severity::note, "Multi-word terms are off."},
    {msg::document_file_not_opened, severity::warning,
     "The file %.*s of document %d could not be opened; the document is empty."},
    {msg::further_files_not_reported, severity::warning,
     "Further document files that cannot be opened are not reported."},
    {msg::chinese_stemming_off, severity::note,
     "Stemming is not available for Chinese and is switched off."},
    {msg::syn_data_variables, severity::warning,
     "The SYN= data set needs the variables term and parent, and termrole and parentrole or "
     "category; no synonyms are used."},
    {msg::engine_error_text, severity::error, "%.*s"},
    {msg::entity_rules_not_loaded, severity::error, "The entity rule file %.*s cannot be loaded."},
    {msg::start_term_twice, severity::warning, "The term %.*s is listed twice in the START= list."},
    {msg::retain_term_twice, severity::warning,
     "The term %.*s is listed twice in the RETAIN= list."},
    {msg::ignore_term_twice, severity::warning,
     "The term %.*s is listed twice in the IGNORE= list."},
    {msg::config_no_room_for_ignore, severity::warning,
     "The CONFIG= data set has no room for the IGNORE= list of this run; the scoring functions "
     "will count the forms that the list left out."},
    // 1: the host's own
    {msg::statement_out_of_order, severity::error,
     "Statement is not valid or used out of order: %s"},
    {msg::data_set_missing, severity::error, "The data set %s does not exist."},
    {msg::option_value_not_valid, severity::error, "The option %s has a value that is not valid."},
    {msg::no_input_data, severity::error, "No input data set is available: name one with DATA=."},
    {msg::too_many_variables, severity::error, "Too many variables in the %s statement."},
    {msg::variable_not_in_input, severity::error, "The variable %s is not in the input data set."},
    {msg::number_out_of_range, severity::error, "The number %s is out of range."},
    {msg::data_option_unknown, severity::error,
     "The data set option %s is not known or names no variable of the data set."},
    {msg::data_options_input_only, severity::error,
     "Data set options are taken on input data sets only: %s."},
    {msg::option_value_out_of_range, severity::error,
     "The value %s of the option %s= is out of range (%s to %s)."},
};
// find_message() returns the first match, so a second entry with the same numbers could never be
// reached.
static_assert(distinct_messages(kCatalog), "a message is in the catalog twice");

}  // namespace

// Searches this table from the top and asks find_lxutil_message() only when nothing matches, so an
// entry here wins over one there with the same numbers.
const catalog_entry* find_message(uint32_t catalog, uint32_t number) {
  for (const auto& e : kCatalog)
    if (e.id.catalog == catalog && e.id.number == number) return &e;
  return find_lxutil_message(catalog, number);
}

// Tries a stack buffer first and formats a second time only when the text is too long for it.
// Callers should treat `args` as used up afterwards, because the long path reads it.
std::string vformat_text(const char* format, va_list args) {
  va_list copy;
  // vsnprintf() leaves the list it reads in an unspecified state, so the first pass works on a
  // copy and `args` stays fresh for the second.
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // `n` leaves out the terminating null: a text of 511 characters still fits in the 512 bytes,
  // while one of 512 was cut and goes on to the second pass.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  // One byte more than the text, because vsnprintf() also writes the terminator; resize() then
  // takes it off again.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(big.data(), big.size(), format, args);
  big.resize(n);
  return big;
}

std::string format_text(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vformat_text(format, ap);
  va_end(ap);
  return s;
}

// Quiet text is not filtered here: it would be printed without a prefix, like plain text. vissue()
// is what holds quiet messages back.
void host_log::line(severity s, const std::string& text) {
  const char* prefix = "";
  switch (s) {
    case severity::note:
      prefix = "NOTE: ";
      break;
    case severity::warning:
      prefix = "WARNING: ";
      // The two counters run for the life of the log; neither begin_step() nor clear() sets them
      // back.
      ++warnings_;
      break;
    case severity::error:
      prefix = "ERROR: ";
      ++errors_;
      break;
    case severity::plain:
    case severity::quiet:
      break;
  }
  std::string full = std::string(prefix) + text;
  if (s == severity::error) {
    step_error_ = text;
    if (text.empty()) full += "The operation failed for a reason that was not reported.";
    if (!where_.empty()) full += " (" + where_ + ")";
  }
  // Capture does not depend on `quiet_`, so a test can silence the stream and still read the
  // lines. They are stored without the newline.
  if (capture_) lines_.push_back(full);
  if (!quiet_ && out_) {
    fputs(full.c_str(), out_);
    fputc('\n', out_);
    // Every line reaches the file as it is written, so `tail -f` follows a
    // job and a killed job leaves every line it wrote.
    fflush(out_);
  }
}

// Setting the system's date does not make this clock jump, so differences are usable as durations;
// a single value says nothing about the time of day.
double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void host_log::begin_step(const std::string& procedure, double now) {
  procedure_ = procedure;
  step_error_.clear();
  phase_.clear();
  step_start_ = now;
  // Counts as if a NOTE had just been written, so the first one waits a full interval from the
  // step's start.
  last_progress_ = now;
  phase_start_ = now;
  phase_done_ = 0;
}

void host_log::progress(const char* phase, const char* unit, uint64_t done, uint64_t total,
                        double now) {
  std::string p = phase ? phase : "";
  // Runs before the check for a due NOTE, so the rate's starting point is taken at the first call
  // of a phase even when that call writes nothing. Taken later, it would leave out the work done
  // until then.
  if (p != phase_) {
    phase_ = p;
    phase_start_ = now;
    phase_done_ = done;
  }
  if (!progress_due(now)) return;
  last_progress_ = now;
  std::string text = procedure_ + (p.empty() ? "" : " " + p);
  if (unit) {
    text += format_text(": %" PRIu64, done);
    if (total) text += format_text(" of %" PRIu64, total);
    text += std::string(" ") + unit;
    double span = now - phase_start_;
    // There is no rate on the first call of a named phase, where the span is zero, nor when the
    // count has gone back, where the unsigned difference would wrap. A phase entered at 4 s with
    // 1000 done and reported at 14 s with 6000 done gives 5000 / 10 = 500 per second.
    if (done > phase_done_ && span > 0)
      text += format_text(", %.0f per second", static_cast<double>(done - phase_done_) / span);
  }
  text += format_text(" (%.0f s).", now - step_start_);
  note(text);
}

// An unknown message leaves the arguments unread, since without a format their types are not
// known.
std::string host_log::vformat(uint32_t catalog, uint32_t number, va_list args) const {
  const catalog_entry* e = find_message(catalog, number);
  if (!e) return format_text("message %u-%u", catalog, number);
  return vformat_text(e->format, args);
}

std::string host_log::vissue(uint32_t catalog, uint32_t number, va_list args) {
  const catalog_entry* e = find_message(catalog, number);
  std::string text = vformat(catalog, number, args);
  // Quiet messages are kept too, so tests can assert on them although they do not become a line.
  if (capture_) messages_.push_back({catalog, number, text});
  if (e && e->level == severity::quiet) return text;
  line(e ? e->level : severity::note, text);
  return text;
}

}  // namespace qel
