// Helpers of the tagger tests: private temporary files and a small word
// tokenizer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mvstd/bin_io.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace tagger_test {

// A new file in the folder of the test process holding content; its path
// ("" when none could be made). The caller removes it (else the folder goes
// when the test ends).
inline std::string temp_file(const std::string& content) {
  std::string name = vizev_testing::temp_path("mvtag_XXXXXX");
  char* path = name.data();
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  return stream_bytes::write_file(path, content) ? path : "";
}

// Words of ASCII letters (or, with eight_bit, any byte above 127 too),
// separators and digits.
inline tokenizer_o* make_tokenizer(bool eight_bit = false) {
  const std::string config = std::string("ALPHABETIC=[a-zA-Z") + (eight_bit ? "\x80-\xFF" : "") +
                             "]\nSEPERATOR=[.,;:!?'()=]\nDIGIT=[0-9]\nLANGUAGE=ENGLISH\n";
  FILE* f = fmemopen(const_cast<char*>(config.data()), config.size(), "r");
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  std::fclose(f);
  return g != nullptr ? wrap_gram_tokenizer(g) : nullptr;
}

// Every cut of a tagger record, one every step bytes, is refused. The
// caller installs a recording handler.
inline void expect_every_cut_refused(const std::string& bytes, size_t step) {
  for (size_t cut = 0; cut < bytes.size(); cut += step) {
    const std::string part = bytes.substr(0, cut);
    FILE* f = fmemopen(const_cast<char*>(part.data()), part.size() + 1, "r");
    htagger* t = read_htagger(f);
    fclose_file(f);
    EXPECT_EQ(t, nullptr) << cut;
    free_htagger(t, 0);
  }
}

}  // namespace tagger_test
