// Checks words against the English speller, one word a line on standard
// input, and answers on standard output in the pipe format of interactive
// spell checkers: a banner line, then for each word "*" (correct), "& WORD N
// 0: S1, S2, ..." (N suggestions) or "# WORD 0" (none), each followed by an
// empty line.
//
//   en_spell [SPELLER_FILE]
//
// The speller file defaults to the one the build made. Words are read and
// written in UTF-8 (the speller works in ISO 8859-1). Exit status 0, or 1
// when the speller cannot be read or the output cannot be written.
#include <cstdio>
#include <cstring>
#include <string>

#include "latin1.h"
#include "mvspell/speller.h"
#include "mvspell/speller_word_engine.h"
#include "mvstd/checked_file.h"
#include "mvstd/edit_matrix.h"

#ifndef EN_SPELLER_FILE
#define EN_SPELLER_FILE "en.speller"
#endif

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : EN_SPELLER_FILE;
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    std::fprintf(stderr, "en_spell: cannot open %s\n", path);
    return 1;
  }
  speller_own sp(read_speller(f.get()));
  f.reset();
  if (sp == nullptr) {
    std::fprintf(stderr, "en_spell: cannot read the speller %s\n", path);
    return 1;
  }
  std::unique_ptr<edit_matrix, free_fn<free_edit_matrix>> work(new_edit_matrix(100, 100));
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::printf("@(#) vizev en_spell 1.0 (%s)\n", path);
  std::string line, word, text;
  speller_output out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
    line.assign(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (!en_speller::to_latin1(line, word) || word.size() > SPELLER_MAX_WORD) {
      std::printf("# %s 0\n\n", line.c_str());
      continue;
    }
    if (check_word_speller(word.c_str(), sp.get())) {
      std::fputs("*\n\n", stdout);
      continue;
    }
    const uint32_t n =
        correct_word_speller(&out, false, '\0', word.c_str(), sp.get(), nullptr, work.get());
    if (n == 0) {
      std::printf("# %s 0\n\n", line.c_str());
      continue;
    }
    std::printf("& %s %u 0: ", line.c_str(), n);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t begin = out.offsets[k];
      const uint32_t end = k + 1 < n ? out.offsets[k + 1] - 1 : out.offsets[k + 1];
      en_speller::to_utf8(out.text.data() + begin, end - begin, text);
      if (k > 0) std::fputs(", ", stdout);
      std::fputs(text.c_str(), stdout);
    }
    std::fputs("\n\n", stdout);
  }
  return flush_checked_file(stdout) ? 0 : 1;
}
