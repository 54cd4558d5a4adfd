// The host's log and its message catalogs.
//
// Every line the host or a module writes to the log goes through one
// `host_log`: NOTE, WARNING and ERROR lines, plain lines and procedure
// output. Messages are addressed by (catalog, number); the catalogs are
// tables of printf formats written for this host, each with its severity.
// Tests install a capture and assert on (catalog, number) and on lines.
//
// Thread-safety: one log per session; not thread-safe.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qel_names.h"

namespace qel {

// `quiet`: a message that only says what the code is doing ("TERMSIFT
// starts."); it is kept for a capturing log, never printed.
enum class severity { note, warning, error, plain, quiet };

struct catalog_entry {
  message_id id;
  severity level;
  const char* format;  // printf format matching the call sites' arguments
};

// True when no two entries of a catalog table have the same message: the
// tables check themselves with it at compile time.
template <size_t N>
constexpr bool distinct_messages(const catalog_entry (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (table[i].id.catalog == table[j].id.catalog && table[i].id.number == table[j].id.number)
        return false;
  return true;
}

// Returns the catalog entry, or null when (catalog, number) is unknown.
const catalog_entry* find_message(uint32_t catalog, uint32_t number);
inline const catalog_entry* find_message(message_id m) { return find_message(m.catalog, m.number); }
// The messages of the LXUTIL procedure (catalog 710), or null.
const catalog_entry* find_lxutil_message(uint32_t catalog, uint32_t number);

struct issued_message {
  uint32_t catalog;
  uint32_t number;
  std::string text;
};

class host_log {
 public:
  explicit host_log(FILE* out = stdout) : out_(out) {}
  // Writes one line with the prefix of its severity ("NOTE: ", ...).
  void line(severity s, const std::string& text);
  void note(const std::string& t) { line(severity::note, t); }
  void warning(const std::string& t) { line(severity::warning, t); }
  void error(const std::string& t) { line(severity::error, t); }
  void plain(const std::string& t) { line(severity::plain, t); }
  // Formats message (catalog, number) with the arguments and logs it.
  // Unknown messages are logged as "message CAT-NUM" with severity note.
  std::string vissue(uint32_t catalog, uint32_t number, va_list args);
  std::string vformat(uint32_t catalog, uint32_t number, va_list args) const;

  // Where the job is (for example "line 3, PROC PRINT"); ERROR lines end
  // with it in parentheses while it is set.
  void set_where(const std::string& where) { where_ = where; }
  const std::string& where() const { return where_; }

  // Capture for tests: when on, lines are also kept in `lines()`; when
  // quiet, nothing goes to the output stream.
  void capture(bool on, bool quiet) {
    capture_ = on;
    quiet_ = quiet;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<issued_message>& messages() const { return messages_; }
  void clear() {
    lines_.clear();
    messages_.clear();
  }
  int errors() const { return errors_; }
  // The text of the last ERROR since begin_step() (without its prefix and
  // where it comes from), empty when none.
  const std::string& step_error() const { return step_error_; }
  int warnings() const { return warnings_; }

  // Progress of a long step. begin_step() starts the step's clock;
  // progress() writes a NOTE saying how far the step is ("TERMSIFT reading
  // documents: 52000 of 140736 documents, 5200 per second (10 s).") only
  // when at least 10 seconds of the step have passed since its start or the
  // last such NOTE, so a short step logs nothing. `unit` may be null (a
  // phase without a count); `total` 0 means the end is not known. The rate
  // counts from the first call of the phase. end_step() returns the step's
  // seconds. `now` is in seconds of a monotonic clock (monotonic_seconds()).
  void begin_step(const std::string& procedure, double now);
  void progress(const char* phase, const char* unit, uint64_t done, uint64_t total, double now);
  // Whether progress() at `now` writes a NOTE.
  bool progress_due(double now) const { return now - last_progress_ >= progress_interval_; }
  double end_step(double now) const { return now - step_start_; }
  // The seconds between progress NOTEs (tests shorten it).
  void set_progress_interval(double seconds) { progress_interval_ = seconds; }

 private:
  FILE* out_;
  bool capture_ = false;
  bool quiet_ = false;
  int errors_ = 0;
  int warnings_ = 0;
  std::vector<std::string> lines_;
  std::vector<issued_message> messages_;
  std::string where_;
  std::string step_error_;
  std::string procedure_;
  std::string phase_;
  double step_start_ = 0;
  double last_progress_ = 0;
  double phase_start_ = 0;
  uint64_t phase_done_ = 0;
  double progress_interval_ = 10;
};

// Seconds of a monotonic clock.
double monotonic_seconds();

std::string vformat_text(const char* format, va_list args);
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qel
