// The automaton tokenizer over English text: 50 expressions (words,
// capitalised words, numbers, abbreviations, mail and web addresses, one
// rule per punctuation byte, blanks skipped) and 100,000 known two-word
// terms (word pairs of the text, then generated pairs). The text is the
// licence texts of /usr/share/common-licenses repeated to the size asked
// (default 100 MB), tokenized in pieces of about 64 KB cut at line ends.
// Counters: MB/s and tokens/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// NUL-terminated pieces of about 64 KB, cut after a line end.
const std::vector<std::string>& pieces(size_t megabytes) {
  static std::vector<std::string> out;
  static size_t made = 0;
  // The pieces are kept between calls and rebuilt only for another size. A rebuild changes the
  // same vector, so a reference from an earlier call then shows the new pieces.
  if (made == megabytes) return out;
  std::string base = bench_text::licence_text(), text;
  while (text.size() < (megabytes << 20)) text += base;
  // Cuts the overshoot of the last repeat, so 100 gives exactly 104,857,600 bytes and the last
  // line may be incomplete.
  text.resize(megabytes << 20);
  out.clear();
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.size(), at + 65536);
    // The search starts 65,536 bytes into the piece, so a piece is at least that long and runs on
    // to the end of its line. With the next line end at offset 65,540 the piece has 65,541 bytes.
    // Near the end of the text nothing is found and the piece takes the rest.
    size_t nl = text.find('\n', end);
    end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  made = megabytes;
  return out;
}

// Returns the path of a new file, which the caller must unlink, or an empty string on failure,
// when no file is left behind.
std::string write_temp(const std::string& text) {
  const char* t = getenv("TMPDIR");
  std::string path = std::string(t != nullptr ? t : "/tmp") + "/aut_benchXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  const bool ok = f != nullptr && write_all(f, text.data(), text.size()) != 0;
  // fclose stands before the test of ok, so the file is closed even after a failed write, and an
  // error while flushing counts as a failure too.
  if (f == nullptr || fclose(f) != 0 || !ok) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

// Built once and kept for the life of the process. A failed build leaves made null, so the next
// call tries again.
aut_tokenizer* make_tokenizer() {
  static aut_tokenizer* made = nullptr;
  if (made != nullptr) return made;
  std::string expressions =
      "[a-z]+,2\n[A-Z][a-z]+,2\n[A-Z]+,2\n[a-zA-Z]+'s,2\n[a-zA-Z]+n't,2\n[0-9]+,4\n"
      "[0-9]+[.][0-9]+,4\n[0-9]+(,[0-9][0-9][0-9])+,4\n[0-9]+(st|nd|rd|th),4\n"
      "[a-zA-Z0-9._]+@[a-zA-Z0-9.]+[a-z],8\nhttps?://[^ \\n]+,8\nwww[.][a-z.]+,8\n"
      "[A-Z][.]([A-Z][.])+,3\nMr[.],3\nDr[.],3\n[ \\t\\r\\n]+,1\n[.][.][.],6\n--,6\n";
  const char* punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  char line[32];
  for (const char* p = punctuation; *p != 0; ++p) {
    // The hex form keeps bytes such as '*', '[' and ',' from being read as pattern syntax or as
    // the separator before the type: ',' becomes "\x2c,6" and '.' becomes "\x2e,5".
    snprintf(line, sizeof line, "\\x%02x,%d\n", static_cast<unsigned char>(*p), *p == '.' ? 5 : 6);
    expressions += line;
  }
  std::string expr_path = write_temp(expressions);
  aut_tokenizer* a = build_aut_tokenizer(nullptr, expr_path.c_str());
  unlink(expr_path.c_str());
  if (a == nullptr) return nullptr;
  // 100,000 two-word terms: pairs of the text first, then generated ones.
  std::set<std::string> terms;
  std::string base = bench_text::licence_text(), previous, word;
  for (char c : base) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
      continue;
    }
    if (word.empty()) continue;
    // The set drops repeated pairs, so the limit counts distinct ones. Punctuation and line ends
    // do not break a pair: "end.\nNext" gives "end Next".
    if (!previous.empty() && terms.size() < 50000) terms.insert(previous + " " + word);
    previous = word;
    word.clear();
  }
  std::mt19937 rng(7);
  // Words of 3 to 8 letters. The fixed seed gives the same sequence in each run, and a duplicate
  // leaves the size unchanged, so another is drawn.
  while (terms.size() < 100000) {
    std::string w1, w2;
    for (int n = 3 + static_cast<int>(rng() % 6); n > 0; --n)
      w1 += static_cast<char>('a' + rng() % 26);
    for (int n = 3 + static_cast<int>(rng() % 6); n > 0; --n)
      w2 += static_cast<char>('a' + rng() % 26);
    terms.insert(w1 + " " + w2);
  }
  std::string list;
  uint32_t n = 0;
  // The number follows the sorted order of the set and wraps at 100, so V0 to V99 get 1,000 terms
  // each.
  for (const std::string& t : terms) list += t + ":7:V" + std::to_string(n++ % 100) + "\n";
  std::string known_path = write_temp(list);
  int ok = add_known_terms_aut_tokenizer(a, known_path.c_str());
  unlink(known_path.c_str());
  if (!ok) return nullptr;
  made = a;
  return a;
}

void BM_AutTokenizer(benchmark::State& state) {
  aut_tokenizer* a = make_tokenizer();
  if (a == nullptr) {
    state.SkipWithError("building the tokenizer failed");
    return;
  }
  // Cutting the text happens before the timed loop, as does building the tokenizer.
  const auto& text = pieces(static_cast<size_t>(state.range(0)));
  token* t = new_token_aut_tokenizer();
  uint64_t tokens = 0, bytes = 0;
  for (auto _ : state) {
    for (const std::string& piece : text) {
      for (int ok = first_token_aut_tokenizer(t, a, piece.c_str()); ok;
           ok = next_token_aut_tokenizer(t, a, piece.c_str()))
        ++tokens;
      bytes += piece.size();
    }
  }
  free_token_aut_tokenizer(t);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1048576.0, benchmark::Counter::kIsRate);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["known terms"] = static_cast<double>(a->known_count);
}
BENCHMARK(BM_AutTokenizer)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
