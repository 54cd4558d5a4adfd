// The QEL job language and the data-set commands of `qel`.
//
// A job is a sequence of statements ending in ';'. Comments are /* ... */
// anywhere and statements that begin with '*'. Macro references &name (or
// &name.) are replaced before a statement runs (not inside single quotes).
//
//   LIBNAME name "path";            bind a library to a database file
//   OPTIONS name=value ...;         system options (ENCODING= sets the session encoding)
//   %LET name = value;  %PUT text;  %PUT _USER_;  %SYMDEL name;
//   PROC name options; statements... RUN;
//
// Procedures: IMPORT (FILE= OUT= [TYPES=]), EXPORT (DATA= FILE=), PRINT
// (DATA= [OBS=]) run in the host; every other procedure runs through the
// module that serves it.
//
// Thread-safety: not thread-safe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dataset.h"

namespace qel {

class session;

// Splits job text into statements (without their ';'), dropping comments.
// Returns false with `error` on an unclosed quote or comment.
bool split_statements(const std::string& text, std::vector<std::string>& out, std::string* error);

// Replaces &name and &name. by macro values (not inside single quotes).
std::string resolve_macros(session& s, const std::string& text);

// Runs a job text. Returns the number of ERROR lines it caused.
int run_job_text(session& s, const std::string& text);
int run_job_file(session& s, const std::string& path);

// Column types for import: "name=num,name=char(20)".
bool import_csv(session& s, const std::string& file, const ds_name& out, const std::string& types,
                std::string* error);
bool export_csv(session& s, const ds_name& in, const std::string& file, std::string* error);
bool print_dataset(session& s, const ds_name& in, long max_rows, std::string* error);

}  // namespace qel
