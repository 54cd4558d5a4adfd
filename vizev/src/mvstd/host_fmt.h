// Formatting services of the host.
//
// Inside a module the engine's printf-style formatting into memory and its
// trace lines go through the host's formatting services (the host service
// vector, extension 1: slot 46 host_printf, slot 47 host_sprintf, slot 48
// host_vsprintf). A module installs routes to them with
// set_host_fmt_services; until then (stand-alone programs, tests) they go to
// vsnprintf and to standard error.
//
// The services here always take the size of the caller's buffer: the text is
// cut to fit and always ends with a zero byte. The installed routes receive
// that size too.
//
// Thread-safety: the routes are process-wide; install them during set-up.
// The formatting itself is thread-safe when the installed routes are.
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes formatted trace text to the host's log.
using host_vprintf_route = int (*)(const char* format, va_list args);
// Formats into buffer[0 .. size-1] with printf conventions, ending it with a
// zero byte; returns the number of bytes written (without the zero byte).
using host_vsnprintf_route = int (*)(char* buffer, size_t size, const char* format, va_list args);

// The routes. A null member keeps the default for that service.
struct host_fmt_services {
  host_vprintf_route vprintf;      // slot 46
  host_vsnprintf_route vsnprintf;  // slots 47 and 48
};

// Installs the routes (a copy is kept). Null restores the defaults.
void set_host_fmt_services(const host_fmt_services* services);

// printf-style trace output to the host's log (standard error by default).
// Returns what the route returns (the default: the count printed, or a
// negative value on an output error). Callers rely on nothing it returns.
int host_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int host_vprintf(const char* format, va_list args);

// Formats into `buffer` of `size` bytes (size >= 1), ending it with a zero
// byte. Returns the number of bytes written without the zero byte: at most
// size - 1, also when the text had to be cut. No failure is reported; a
// formatting error leaves an empty text and returns 0.
int host_sprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int host_vsprintf(char* buffer, size_t size, const char* format, va_list args);
