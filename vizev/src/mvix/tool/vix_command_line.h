// The index tool's command line: the check that vets a whole command line
// before anything runs (check_command_line_vix, check_run_mode_vix,
// find_option_vix) and the option store that turns it into the option table
// the tool's operations read (read_command_line_vix).
//
// The check stops at its first problem and hands back that problem's message
// (the tool prints it on the standard error stream and ends with status 1;
// library code never ends the process). The store does not judge values.
//
// Three options set process-wide switches instead of being stored
// (-preserve_flatsite_tags, -boolean_term_separator,
// -vis_allow_inexact_matches); their current values are read with the
// getters below. They are set during start-up, before other threads run.
//
// Thread safety: the check and the store keep no state; the switches are
// atomic.
#ifndef MVIX_TOOL_VIX_COMMAND_LINE_H
#define MVIX_TOOL_VIX_COMMAND_LINE_H

#include <cstdint>
#include <string>

struct d_strings;
struct string_pair_table;

// The run modes, in the order in which the first one given is the mode;
// null-ended.
extern const char* const vix_run_modes[];

// The position of name in the list of given option names, or 100000000 when
// it is absent.
inline constexpr uint32_t VIX_OPTION_ABSENT = 100000000;
uint32_t find_option_vix(const d_strings* given, const char* name);

// The rule check of a run mode. required and allowed are null-ended lists.
// (1) Each name of required, in order, must be among the given names, else
// message = missing_format with that name. (2) Each given name, in
// command-line order, must be in one of the two lists, else message =
// invalid_format with that name. Returns 1 when both hold, else 0.
// REQUIRES: each format holds one "%s".
int check_run_mode_vix(const d_strings* given, const char* const* required,
                       const char* const* allowed, const char* missing_format,
                       const char* invalid_format, std::string& message);

// Vets the command line argv[0..argc): every option and its values, then the
// rules of the run mode. Returns 1 when it is acceptable; otherwise 0 with
// the first problem's message (one line ending in "\n").
int check_command_line_vix(int argc, const char* const* argv, std::string& message);

// Stores the options of argv[1..argc) in table (see doc/index-tool.md): an
// option with a value maps to it, a flag to "-", the options
// with several values to their joined values, and the plug-in, phrase
// recogniser and expander options to generated keys. Returns 1 when every
// option got its values, 0 when one ran out of arguments (what was stored
// before stays). With fewer than two arguments returns 1 and stores nothing.
int read_command_line_vix(string_pair_table* table, int argc, const char* const* argv);

// The process-wide switches: the flatsite reader's keep-markers flag (0 at
// start), the separator of joined field values (';' at start) and the
// question-answering layer's inexact-match switch (0 at start).
int get_flatsite_keep_markers_vix();
char get_boolean_term_separator_vix();
int get_allow_inexact_matches_vix();
void set_flatsite_keep_markers_vix(int flag);
void set_boolean_term_separator_vix(char c);
void set_allow_inexact_matches_vix(int flag);

#endif  // MVIX_TOOL_VIX_COMMAND_LINE_H
