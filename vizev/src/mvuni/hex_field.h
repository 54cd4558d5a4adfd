// Helpers of the builders that read the Unicode data text files and the
// punctuation mapping text: a field of four hexadecimal digits, and the name
// under which the punctuation mapping builder holds its streams.
#ifndef MVUNI_HEX_FIELD_H
#define MVUNI_HEX_FIELD_H

#include <cstddef>
#include <cstdint>

#include "mvstd/checked_file.h"

// The value of a field of exactly four upper-case hexadecimal digits. Any
// other field raises code 0 "Incorrect format in \"%s\"." (with the field's
// text) and gives 0.
uint32_t hex4_field(const char* field, size_t n);

// The engine's stream owner (mvstd/checked_file.h) under the name the
// punctuation mapping builder still uses; new code uses file_own.
using stream_own = file_own;

#endif  // MVUNI_HEX_FIELD_H
