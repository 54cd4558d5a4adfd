// Helpers of the builders that read the Unicode data text files and the
// punctuation mapping text: a field of four hexadecimal digits.
#ifndef MVUNI_HEX_FIELD_H
#define MVUNI_HEX_FIELD_H

#include <cstddef>
#include <cstdint>

// The value of a field of exactly four upper-case hexadecimal digits. Any
// other field raises code 0 "Incorrect format in \"%s\"." (with the field's
// text) and gives 0.
uint32_t hex4_field(const char* field, size_t n);

#endif  // MVUNI_HEX_FIELD_H
