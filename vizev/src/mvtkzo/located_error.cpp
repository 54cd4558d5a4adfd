/*
 * Formats a location prefix and the caller's printf-style message into one stack buffer and raises
 * the result through p_throw.
 */
#include "mvtkzo/located_error.h"

#include <cstdarg>
#include <cstdio>

#include "mvstd/p_catch.h"

int raise_located(uint32_t code, const char* source, int line, const char* function,
                  const char* format, ...) {
  char buffer[1000];
  int n = snprintf(buffer, sizeof buffer, "[%s,%d,%s] error 0.\n", source, line, function);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, so a prefix of 1000 characters or more leaves no room
  // and the message is dropped.
  if (static_cast<size_t>(n) < sizeof buffer) {
    va_list args;
    va_start(args, format);
    vsnprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), format, args);
    va_end(args);
  }
  return p_throw(code, buffer);
}
