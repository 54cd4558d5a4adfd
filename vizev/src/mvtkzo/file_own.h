// An owning handle of a stream opened by the tokenizer readers and builders:
// the stream is closed on every way out.
#pragma once

#include <cstdio>
#include <memory>

struct file_closer {
  void operator()(FILE* f) const { fclose(f); }
};
using file_own = std::unique_ptr<FILE, file_closer>;
