// An owning handle of a stream opened by the tokenizer readers and builders:
// the stream is closed on every way out.
#pragma once

#include <cstdio>
#include <memory>

#include "mvstd/bin_io.h"

struct file_closer {
  void operator()(FILE* f) const { fclose_file(f); }
};
using file_own = std::unique_ptr<FILE, file_closer>;
