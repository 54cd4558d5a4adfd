// The row-processing step of the job language: reads a data set row by row,
// evaluates assignments (some of which call functions that modules provide)
// and writes an output data set.
//
//   DATA out;                       the output data set
//     SET in;                       the input data set (required, once), with
//                                   the data-set options of the procedures:
//                                   SET in(KEEP=a DROP=b RENAME=(c=d) FIRSTOBS=2 OBS=9)
//     ARRAY a [n] v1-vn;            n numeric variables v1 ... vn (new ones)
//     ARRAY t [n] _TEMPORARY_;      n numbers kept from row to row, not written
//     x = expr;  a{i} = expr;       assignment
//     DO i = 1 TO n; ... END;       counted loop (n a number or DIM(a))
//     DROP v ...;                   variables left out of the output
//     %INCLUDE "file";              the statements of a file, in place
//   RUN;
//
// _N_ counts the rows of the step from 1 (after FIRSTOBS=); it is never
// written and an input variable of that name is not read.
//
// An expression is a number, a quoted string, NULL or "." (missing), a
// variable, an array element a{i}, DIM(a), or a call NAME(arg, ...) of a
// function module. Every call in the program text is one call site: the
// function's module keeps one state per call site for the step and releases
// it in the end-of-step callbacks it registered. A character argument is
// passed as a descriptor (length, text); a numeric argument and an array
// element as the address of the double, so a function can write the
// elements that follow an array's element (its output).
//
// Function modules (entry kind 1) are found by function name: LXSCORE in
// quorinel, TERMRATE in zelbarot (map_function adds others, for tests).
//
// Thread-safety: not thread-safe; one step at a time in the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace qel {

// Runs one DATA step; statements[0] is the DATA statement without "DATA".
// Returns 0 when the step succeeded.
uint32_t run_row_step(session& s, const std::vector<std::string>& statements);

// Serves function NAME (upper case) from module `module`.
void map_function(const std::string& name, const std::string& module);

// The services of function modules: per-call-site storage (svc::make_call_site_storage,
// svc::find_call_site_storage, svc::store_call_site) and end-of-step callbacks (svc::at_step_end).
const std::vector<session::service_entry>& function_services();

}  // namespace qel
