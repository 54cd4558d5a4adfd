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
    {129, 54, severity::error, "The statement interface could not be bound."},
    // 842: TERMSIFT
    {842, 101, severity::error, "The VAR statement must name one or two variables."},
    {842, 103, severity::error, "MULTITERM= is given both as a file reference and as a text."},
    {842, 104, severity::error, "The MULTITERM= text could not be assigned to a file reference."},
    {842, 105, severity::error, "The path of the MULTITERM= file could not be found."},
    {842, 107, severity::error, "No KEY= data set is given."},
    {842, 108, severity::error, "No OUT= data set is given."},
    {842, 109, severity::error, "No terms were found in the documents."},
    {842, 110, severity::error, "No documents were read."},
    {842, 111, severity::warning, "The document file %.*s does not exist; the document is empty."},
    {842, 112, severity::error, "The statement or group %s is not understood."},
    {842, 114, severity::error, "A SELECT or FILTER statement needs KEEP or DROP."},
    {842, 116, severity::error, "The parser reported an error:"},
    {842, 117, severity::error, "The parser reported an error without a message."},
    {842, 119, severity::error, "The language %.*s is not supported."},
    {842, 120, severity::error,
     "Nothing to extract: no noun groups, entities or terms are asked for."},
    {842, 123, severity::error, "The variable %s is not in the %s data set."},
    {842, 122, severity::error, "A SELECT or FILTER statement has no items."},
    {842, 153, severity::error, "NEWKEY= needs INKEY=."},
    {842, 200, severity::note, "Documents are read from %.*s.%.*s."},
    {842, 201, severity::quiet, "The named options are applied."},
    {842, 300, severity::quiet, "TERMSIFT starts."},
    {842, 301, severity::note, "TERMSIFT completed successfully."},
    {842, 302, severity::quiet, "TERMSIFT ends."},
    {842, 303, severity::quiet, "Variable %d names the document files."},
    {842, 304, severity::quiet, "Variable %d holds the document texts."},
    {842, 305, severity::warning, "The term %.*s is listed twice in the STOP= list."},
    {842, 307, severity::warning, "ADDPARENT is ignored without stemming."},
    {842, 308, severity::warning, "ADDTAG is ignored without tagging."},
    {842, 310, severity::warning,
     "The document file %.*s could not be assigned; the document is empty."},
    {842, 318, severity::error, "RETAIN= and IGNORE= cannot be used together."},
    {842, 319, severity::error, "START= and STOP= cannot be used together."},
    // 710: shared with the scoring functions
    {710, 951, severity::warning,
     "The synonym %.*s is given more than once; the last row is used."},
    {710, 952, severity::warning,
     "The synonym %.*s is given more than once for some roles; the last row is used."},
    {710, 953, severity::warning,
     "Some characters of document %d have no UTF-8 form and were replaced."},
    {710, 954, severity::warning, "The file %.*s could not be read."},
    {710, 955, severity::note,
     "The engine named by PLUGIN= is not used; the system's own parser runs."},
    {710, 957, severity::warning,
     "The text %.*s at byte %d of observation %d could not be transcoded."},
    {710, 958, severity::note, "Multi-word terms are off."},
    {710, 959, severity::warning,
     "The file %.*s of document %d could not be opened; the document is empty."},
    {710, 960, severity::warning, "Further document files that cannot be opened are not reported."},
    {710, 961, severity::note, "Stemming is not available for Chinese and is switched off."},
    {710, 964, severity::warning,
     "The SYN= data set needs the variables term and parent, and termrole and parentrole or "
     "category; no synonyms are used."},
    {710, 965, severity::error, "%.*s"},
    {710, 966, severity::error, "The entity rule file %.*s cannot be loaded."},
    {710, 967, severity::warning, "The term %.*s is listed twice in the START= list."},
    {710, 968, severity::warning, "The term %.*s is listed twice in the RETAIN= list."},
    {710, 969, severity::warning, "The term %.*s is listed twice in the IGNORE= list."},
    {710, 970, severity::warning,
     "The CONFIG= data set has no room for the IGNORE= list of this run; the scoring functions "
     "will count the forms that the list left out."},
    // 1: the host's own
    {1, 1, severity::error, "Statement is not valid or used out of order: %s"},
    {1, 2, severity::error, "The data set %s does not exist."},
    {1, 3, severity::error, "The option %s has a value that is not valid."},
    {1, 4, severity::error, "No input data set is available: name one with DATA=."},
    {1, 5, severity::error, "Too many variables in the %s statement."},
    {1, 6, severity::error, "The variable %s is not in the input data set."},
    {1, 7, severity::error, "The number %s is out of range."},
    {1, 8, severity::error,
     "The data set option %s is not known or names no variable of the data set."},
    {1, 9, severity::error, "Data set options are taken on input data sets only: %s."},
    {1, 10, severity::error, "The value %s of the option %s= is out of range (%s to %s)."},
};

}  // namespace

const catalog_entry* find_message(uint32_t catalog, uint32_t number) {
  for (const auto& e : kCatalog)
    if (e.catalog == catalog && e.number == number) return &e;
  return find_lxutil_message(catalog, number);
}

std::string vformat_text(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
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

void host_log::line(severity s, const std::string& text) {
  const char* prefix = "";
  switch (s) {
    case severity::note:
      prefix = "NOTE: ";
      break;
    case severity::warning:
      prefix = "WARNING: ";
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
  if (capture_) lines_.push_back(full);
  if (!quiet_ && out_) {
    fputs(full.c_str(), out_);
    fputc('\n', out_);
    // Every line reaches the file as it is written, so `tail -f` follows a
    // job and a killed job leaves every line it wrote.
    fflush(out_);
  }
}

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
  last_progress_ = now;
  phase_start_ = now;
  phase_done_ = 0;
}

void host_log::progress(const char* phase, const char* unit, uint64_t done, uint64_t total,
                        double now) {
  std::string p = phase ? phase : "";
  if (p != phase_) {
    phase_ = p;
    phase_start_ = now;
    phase_done_ = done;
  }
  if (now - last_progress_ < progress_interval_) return;
  last_progress_ = now;
  std::string text = procedure_ + (p.empty() ? "" : " " + p);
  if (unit) {
    text += format_text(": %" PRIu64, done);
    if (total) text += format_text(" of %" PRIu64, total);
    text += std::string(" ") + unit;
    double span = now - phase_start_;
    if (done > phase_done_ && span > 0)
      text += format_text(", %.0f per second", static_cast<double>(done - phase_done_) / span);
  }
  text += format_text(" (%.0f s).", now - step_start_);
  note(text);
}

std::string host_log::vformat(uint32_t catalog, uint32_t number, va_list args) const {
  const catalog_entry* e = find_message(catalog, number);
  if (!e) return format_text("message %u-%u", catalog, number);
  return vformat_text(e->format, args);
}

std::string host_log::vissue(uint32_t catalog, uint32_t number, va_list args) {
  const catalog_entry* e = find_message(catalog, number);
  std::string text = vformat(catalog, number, args);
  if (capture_) messages_.push_back({catalog, number, text});
  if (e && e->level == severity::quiet) return text;
  line(e ? e->level : severity::note, text);
  return text;
}

}  // namespace qel
