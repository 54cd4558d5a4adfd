// Helpers of the builders that read the Unicode data text files and the
// punctuation mapping text: a field of four hexadecimal digits, and an owning
// handle of an open stream.
#ifndef MVUNI_HEX_FIELD_H
#define MVUNI_HEX_FIELD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/bin_io.h"

// The value of a field of exactly four upper-case hexadecimal digits. Any
// other field raises code 0 "Incorrect format in \"%s\"." (with the field's
// text) and gives 0.
uint32_t hex4_field(const char* field, size_t n);

struct stream_closer {
  void operator()(FILE* f) const noexcept { fclose_file(f); }
};
// A stream closed when the handle goes.
using stream_own = std::unique_ptr<FILE, stream_closer>;

#endif  // MVUNI_HEX_FIELD_H
