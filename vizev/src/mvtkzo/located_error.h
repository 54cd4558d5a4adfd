// Raising a condition with the location prefix of the tokenizer readers:
// "[source,line,function] error 0.\n" followed by the formatted message, in
// a buffer of 1000 bytes.
#pragma once

#include <cstdint>

// Raises code `code` with the prefixed message. Returns 1.
int raise_located(uint32_t code, const char* source, int line, const char* function,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
