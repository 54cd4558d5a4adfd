// The QEL job language and the data-set commands of `qel`.
//
// A job is a sequence of statements ending in ';'. Comments are /* ... */
// anywhere and statements that begin with '*'. Macro references &name (or
// &name.) are replaced before a statement runs (not inside single quotes;
// inside double quotes they are). Every ERROR line of a job ends with the
// line and the statement it comes from, "(line 3, PROC PRINT)".
//
//   LIBNAME name "path";            bind a library to a database file
//   OPTIONS name=value ...;         system options (ENCODING= sets the session encoding)
//   %LET name = value;  %PUT text;  %PUT _USER_;  %SYMDEL name;
//   PROC name options; statements... RUN;
//
// Procedures: IMPORT (FILE= OUT= [TYPES=]), EXPORT (DATA= FILE=), PRINT
// (DATA= [OBS=]) run in the host and refuse other options; every other
// procedure runs through the module that serves it.
//
// Import: a column is numeric when every value that is not blank or "." is
// a decimal number that reads back as the same text (so "007", "0x10",
// "-0", "1.50" and integers past 2^53 keep their column character); TYPES=
// overrides. A blank line is a row with a missing value in a one-column file
// and is skipped elsewhere. Header names are made valid, cut to 32
// characters and made unique; each rename is noted. Values are stored whole
// (a character value holds at most 32767 bytes; a longer one stops the
// import) unless TYPES= gives a narrower width, when they are cut at a
// character boundary with a warning. Bytes are kept as they are: the file is
// taken to be in the session encoding.
//
// Export writes to a temporary file renamed over FILE at the end, and
// refuses FILE when it is the database file of a bound library. Print shows
// values decoded from the session encoding, escapes control bytes and bytes
// that are not valid characters ("\n", "\x85"), and aligns columns by
// display width (wide East Asian characters take two columns).
//
// Thread-safety: not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace qel {

class session;

// Splits job text into statements (without their ';'), dropping comments.
// Returns false with `error` on an unclosed quote or comment.
bool split_statements(const std::string& text, std::vector<std::string>& out, std::string* error);

// Replaces &name and &name. by macro values (not inside single quotes).
std::string resolve_macros(session& s, const std::string& text);

// Where a value may be cut to at most `max` bytes without splitting a
// character of the session encoding `encoding` (an encoding id).
size_t char_cut(std::string_view t, size_t max, int32_t encoding);

// Runs a job text. Returns the number of ERROR lines it caused.
int run_job_text(session& s, const std::string& text);
int run_job_file(session& s, const std::string& path);

// Column types for import: "name=num,name=char(20)".
bool import_csv(session& s, const std::string& file, const ds_name& out, const std::string& types,
                std::string* error);
bool export_csv(session& s, const ds_name& in, const std::string& file, std::string* error);
bool print_dataset(session& s, const ds_name& in, long max_rows, std::string* error);

// Columns a code point takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for wide East Asian characters and emoji, else 1.
int display_columns(uint32_t cp);
// `value` (in `encoding`) as UTF-8 for display, with control bytes and
// invalid bytes escaped, cut with "..." to at most `max_columns` columns;
// `columns` receives its width.
std::string display_text(const std::string& value, int32_t encoding, size_t max_columns,
                         size_t* columns);

}  // namespace qel
