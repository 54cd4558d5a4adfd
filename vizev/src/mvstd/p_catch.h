// Raising conditions: the engine's error handler.
//
// Engine code raises a condition with a code (mvstd/base.h: MV_ERROR 0,
// MV_WARNING 1, MV_MEMORY 2, MV_MESSAGE 4) and a message text. One
// process-wide handler of type `exception_handler` receives (code, text).
// The default handler p_catch prints on standard error and ends the process
// for errors; an embedding program installs its own with set_p_catch.
//
// A raise returns when the handler returns. Every raising function of the
// engine then returns its documented failure value (readers as a rule null,
// builders 0): callers must never rely on a raise not returning. A handler
// may also throw a C++ exception (the modules do): engine code holds its
// resources in RAII guards so that unwinding releases them.
//
// Usual form inside the engine:
//   P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", type);
//   return nullptr;
//
// Thread-safety: the handler is process-wide; install it during set-up.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "mvstd/base.h"

struct d_string;

// Installs the error handler (null reinstalls p_catch).
void set_p_catch(exception_handler handler);

// Reinstalls p_catch.
void reset_p_catch();

// The handler installed now.
exception_handler get_p_catch();

// Calls the error handler with the code and the message text. Returns 1 when
// the handler returns. p_throw_code is the same operation under its second
// name.
int p_throw(uint32_t code, const char* message);
int p_throw_code(uint32_t code, const char* message);

// The raise used by nearly all engine code. `message` is a d_string the
// caller has just built (as a rule with new_printf_d_string); the handler
// receives only the code and the message's text (file, line and function
// are not added). Takes ownership of `message`: it is freed with
// free_d_string once the handler returns, or while unwinding when the
// handler throws. A null message is raised as an empty text. Returns 1.
int p_throw_at(uint32_t code, const char* file, int line, const char* function, d_string* message);

// Formats the message with printf conventions and raises it as p_throw_at
// does. When no memory is left for the message it is formatted into a
// bounded local buffer instead, so the handler always receives a text.
// Returns 1.
int p_throwf_at(uint32_t code, const char* file, int line, const char* function, const char* format,
                ...) __attribute__((format(printf, 5, 6)));

// Fill in the raising source location.
#define P_THROW_AT(code, message) p_throw_at((code), __FILE__, __LINE__, __func__, (message))
#define P_THROWF(code, ...) p_throwf_at((code), __FILE__, __LINE__, __func__, __VA_ARGS__)

// Returns 0 when `condition` is non-zero. Otherwise raises code 1 (a warning)
// with "Condition failed: %s" filled with `condition_text` and returns 1;
// callers leave the operation when it returns 1.
int p_check(int condition, const char* condition_text, const char* file, int line);
#define P_CHECK(cond) p_check((cond) ? 1 : 0, #cond, __FILE__, __LINE__)

// Does nothing when `condition` is non-zero. Otherwise prints on standard
// error "****\n", "**** In %s:%d, %s():\n" (file, line, function),
// "**** ASSERT FAILED: %s\n" (condition text) and "****\n", then calls the
// error handler with code 0 and `message`.
void p_assert(int condition, const char* message, const char* condition_text, const char* file,
              int line, const char* function);
#define P_ASSERT(cond, message) \
  p_assert((cond) ? 1 : 0, (message), #cond, __FILE__, __LINE__, __func__)

// The default error handler: code 0 prints "ERROR: %s\n" and exits with
// status 1; code 1 prints "WARNING: %s\n"; code 2 prints "MEMORY LIMIT\n"
// (not the message) and exits with status 1; code 4 prints "MESSAGE: %s\n";
// any other code prints "p_catch(): unrecognized exception code (%u)\n".
// All on standard error; returns for codes other than 0 and 2.
void p_catch(uint32_t code, const char* message);

// Fatal misuse. Formats the message with printf conventions. With the
// default handler installed (stand-alone programs) it prints the text and
// "\nAbort at file %s, line %d\n" (this function's own location) on standard
// error and aborts. Library code never ends an embedding program, so with
// any other handler installed it raises the text with code 0 through that
// handler instead and returns when the handler returns: callers return
// their failure value after it.
void mv_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- diagnostic text ----
// Traces, statistics and dumps that engine functions write for a person to
// read go through one route instead of standard error: by default the text
// is written to standard error; an embedding program (a module, the host's
// log) installs its own route. Text arrives as formatted, without anything
// added. Thread safety: the route is process-wide; install it during set-up.
using diag_route = void (*)(const char* text);
// Installs the route (null reinstalls the default).
void set_p_diag(diag_route route);
// Formats with printf conventions and hands the text to the route.
void p_diag(const char* format, ...) __attribute__((format(printf, 1, 2)));
void p_vdiag(const char* format, va_list args);

// Prints `message` and a newline on standard error, then reads one
// whitespace-delimited word from standard input and discards it.
void print_and_wait(const char* message);
