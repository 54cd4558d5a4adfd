// Fuzz target of the automaton tokenizer's list compilers: the input holds
// up to four lists separated by NUL bytes (expressions, known terms, split
// list, cutting sequences). Whatever they hold, building either refuses or
// gives a record that passes its self-check and walks a text within it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/mem.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// A list in a private file, removed when the holder goes.
struct list_file {
  explicit list_file(const std::string& text) {
    const char* t = getenv("TMPDIR");
    path = std::string(t != nullptr && *t != 0 ? t : "/tmp") + "/aut_listsXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
      path.clear();
      return;
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) path.clear();
    close(fd);
  }
  ~list_file() {
    if (!path.empty()) unlink(path.c_str());
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // regular expressions are costly to compile
  fuzz_support::start_capped_run();
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 4) {
      parts.emplace_back();
      continue;
    }
    parts.back() += static_cast<char>(data[i] == 0 ? ' ' : data[i]);
  }
  parts.resize(4);
  list_file expressions(parts[0]);
  if (!expressions.path.empty()) {
    if (aut_tokenizer* a = build_aut_tokenizer(nullptr, expressions.path.c_str())) {
      list_file split(parts[2]), cuts(parts[3]), known(parts[1]);
      if (!split.path.empty()) add_split_list_aut_tokenizer(a, split.path.c_str());
      if (!cuts.path.empty()) add_known_tokens_types_aut_tokenizer(a, cuts.path.c_str());
      if (!known.path.empty()) add_known_terms_aut_tokenizer(a, known.path.c_str());
      if (!verify_aut_tokenizer(a)) std::abort();
      const char* text = "I cannot see New York--or Los  Angeles, ab  cd ... 1,000";
      size_t n = std::strlen(text);
      token* t = new_token_aut_tokenizer();
      int steps = 0;
      for (int ok = first_token_aut_tokenizer(t, a, text); ok && steps < 1000;
           ok = next_token_aut_tokenizer(t, a, text), ++steps)
        if (t->char_start > t->char_end || t->char_end >= n) std::abort();
      free_token_aut_tokenizer(t);
      free_aut_tokenizer(a, 0);
    }
  }
  reset_mem_functions();
  return 0;
}
