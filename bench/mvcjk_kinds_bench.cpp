// The CJK tokenizer kinds on real data: the dictionary-and-template
// tokenizer over the first MB of the Chinese benchmark corpus with jieba's
// dict.txt compiled by the dictionary-and-template compiler; the CJK
// tokenizer adapter against the same dictionary's segmenter run directly
// (the adapter's conversion and offset cost); the Thai segmenter over text
// joined from the hunspell-th word list (words/s, and how many words come
// back exactly); the Korean segmenter over the Korean Debian FAQ (words/s,
// whole words and split into spans). jieba on the same MB:
// bench/cjk/run_mvdic_jieba.sh.
//
// Environment: VIZEV_CJK_CORPORA (folder of zh.txt; default
// ../shared/bench/corpora), VIZEV_JIEBA_DICT (default the python3-jieba
// dict.txt), VIZEV_THAI_DIC (default /usr/share/hunspell/th_TH.dic),
// VIZEV_KO_SEG (default resources/ko.seg of the build folder),
// VIZEV_KO_FAQ (default the debian-faq-ko text, gzip).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/mvdic_build.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/thai.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l13_lines.h"
#include "mvstd/d_ustring.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"

namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first MB of zh.txt, cut back to a whole UTF-8 character.
const std::string& zh_text() {
  static const std::string text = [] {
    std::string t = slurp(env_or("VIZEV_CJK_CORPORA", "../shared/bench/corpora") + "/zh.txt");
    if (t.size() > (1u << 20)) {
      size_t n = 1u << 20;
      while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
      t.resize(n);
    }
    return t;
  }();
  return text;
}

struct work_dir {
  std::string path;
  work_dir() {
    std::string tmpl = (fs::temp_directory_path() / "mvcjk_bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~work_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// jieba's "word freq tag" lines as "word,tag" lines.
std::string jieba_source(const work_dir& w) {
  std::ifstream in(env_or("VIZEV_JIEBA_DICT", "/usr/lib/python3/dist-packages/jieba/dict.txt"));
  const std::string out = w.path + "/jieba.txt";
  std::ofstream o(out);
  std::string word, freq, tag;
  while (in >> word >> freq >> tag) o << word << "," << tag << "\n";
  return out;
}

struct zh_fixture {
  work_dir w;
  tokenizer_o* tkzo = nullptr;
  u_tokenizer_o* seg = nullptr;
  tokenizer_o* adapter = nullptr;
  zh_fixture() {
    set_quiet_atl13_dic(1);
    const std::string src = jieba_source(w);
    if (mvdic_tkzo_data* d = build_mvdic_tkzo_data(src.c_str(), nullptr, nullptr, w.path.c_str()))
      tkzo = mvdic_tkzo_new_with(d);
    tokenizer_o* ascii = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    const std::string ascii_path = w.path + "/ascii.tkzo";
    save_tokenizer_o(ascii_path.c_str(), ascii);
    free_tokenizer_o(ascii, 0);
    if (mvdic_seg_data* d = build_u_tokenizer_mvdic_new(src.c_str(), nullptr, nullptr,
                                                        ascii_path.c_str(), w.path.c_str())) {
      seg = u_tokenizer_new_mvdic_with(d);
      const std::string seg_path = w.path + "/zh.seg";
      save_u_tokenizer_o(seg_path.c_str(), seg);
      chinese_tkzo* r = chinese_tkzo_alloc();
      r->refcount = 1;
      chinese_tkzo_set_segmenter(r, load_u_tokenizer_o(seg_path.c_str()));
      adapter = chinese_tkzo_new_with(r);
    }
  }
  ~zh_fixture() {
    free_tokenizer_o(tkzo, 0);
    free_tokenizer_o(adapter, 0);
    free_u_tokenizer_o(seg, 0);
  }
};

zh_fixture& zh() {
  static zh_fixture* f = new zh_fixture;
  return *f;
}

// Tokens of the text, walked line by line as the token lists do.
uint64_t walk_lines(tokenizer_o* t, const std::string& text) {
  token* k = new_token_tokenizer_o(t);
  uint64_t n = 0;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line))
    for (int got = first_token_tokenizer_o(t, k, line.c_str()); got;
         got = next_token_tokenizer_o(t, k, line.c_str()))
      ++n;
  free_token_tokenizer_o(t, k, 0);
  return n;
}

void BM_MvdicTkzoZh(benchmark::State& state) {
  const std::string& text = zh_text();
  if (text.empty() || zh().tkzo == nullptr) return state.SkipWithError("no zh.txt or dict.txt");
  uint64_t tokens = 0;
  for (auto _ : state) tokens = walk_lines(zh().tkzo, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_MvdicTkzoZh)->Unit(benchmark::kMillisecond);

void BM_ChineseTkzoOverSegmenter(benchmark::State& state) {
  const std::string& text = zh_text();
  if (text.empty() || zh().adapter == nullptr) return state.SkipWithError("no zh.txt or dict.txt");
  uint64_t tokens = 0;
  for (auto _ : state) tokens = walk_lines(zh().adapter, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_ChineseTkzoOverSegmenter)->Unit(benchmark::kMillisecond);

// The same segmenter walked directly over UTF-16 lines.
void BM_MvdicSegmenterDirect(benchmark::State& state) {
  const std::string& text = zh_text();
  if (text.empty() || zh().seg == nullptr) return state.SkipWithError("no zh.txt or dict.txt");
  std::vector<d_ustring*> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    d_ustring* u = new_d_ustring(static_cast<uint32_t>(line.size()) + 1);
    utf8_to_utf16_d_ushort(u, line.c_str());
    lines.push_back(u);
  }
  u_tokenizer_o* s = zh().seg;
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  uint64_t words = 0;
  for (auto _ : state) {
    words = 0;
    for (d_ustring* u : lines)
      for (auto* r = first_token_u_tokenizer_o(s, st, get_d_ustring(u)); r != nullptr;
           r = next_token_u_tokenizer_o(s, st, get_d_ustring(u)))
        ++words;
  }
  free_state_u_tokenizer_o(s, st, 0);
  for (d_ustring* u : lines) free_d_ustring(u);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_MvdicSegmenterDirect)->Unit(benchmark::kMillisecond);

// Thai: every 7th word of the list joined into lines of 20 words without
// spaces; words/s and the share of words whose boundaries come back.
void BM_ThaiJoinedWords(benchmark::State& state) {
  std::ifstream in(env_or("VIZEV_THAI_DIC", "/usr/share/hunspell/th_TH.dic"));
  std::string line, list;
  std::vector<std::u16string> sample;
  std::getline(in, line);
  for (int i = 0; std::getline(in, line); ++i) {
    const std::string w = line.substr(0, line.find('/'));
    list += w + "\n";
    if (i % 7 == 0) {
      d_ustring* u = new_d_ustring(64);
      utf8_to_utf16_d_ushort(u, w.c_str());
      sample.emplace_back(reinterpret_cast<const char16_t*>(get_d_ustring(u)), length_d_ustring(u));
      free_d_ustring(u);
    }
  }
  if (sample.empty()) return state.SkipWithError("no hunspell-th word list");
  work_dir w;
  const std::string words = w.path + "/w.txt", punct = w.path + "/p.txt", out = w.path + "/th.seg";
  std::ofstream(words) << list;
  std::ofstream(punct) << " \n";
  build_thai_dictionary(out.c_str(), words.c_str(), punct.c_str(), nullptr, w.path.c_str(),
                        nullptr);
  u_tokenizer_o* s = load_u_tokenizer_o(out.c_str());
  if (s == nullptr) return state.SkipWithError("Thai dictionary not built");
  std::vector<std::u16string> lines;
  std::vector<std::vector<uint32_t>> ends;  // expected word ends per line
  for (size_t i = 0; i < sample.size(); i += 20) {
    std::u16string l;
    std::vector<uint32_t> e;
    for (size_t k = i; k < sample.size() && k < i + 20; ++k) {
      l += sample[k];
      e.push_back(static_cast<uint32_t>(l.size() - 1));
    }
    lines.push_back(l);
    ends.push_back(e);
  }
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  uint64_t got_words = 0, exact = 0;
  for (auto _ : state) {
    got_words = 0;
    exact = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto* t = reinterpret_cast<const uint16_t*>(lines[i].c_str());
      std::vector<uint32_t> got;
      for (auto* r = first_token_u_tokenizer_o(s, st, t); r != nullptr;
           r = next_token_u_tokenizer_o(s, st, t))
        got.push_back(st->end), ++got_words;
      // A listed word comes back exactly when both its ends are word ends.
      uint32_t prev = UINT32_MAX;
      for (uint32_t e : ends[i]) {
        const bool start_ok =
            prev == UINT32_MAX || std::find(got.begin(), got.end(), prev) != got.end();
        if (start_ok && std::find(got.begin(), got.end(), e) != got.end()) ++exact;
        prev = e;
      }
    }
  }
  free_state_u_tokenizer_o(s, st, 0);
  free_u_tokenizer_o(s, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * got_words));
  state.counters["listed"] = static_cast<double>(sample.size());
  state.counters["exact"] = static_cast<double>(exact);
}
BENCHMARK(BM_ThaiJoinedWords)->Unit(benchmark::kMillisecond);

// Korean: the lines of the Korean Debian FAQ through the Korean segmenter,
// whole Hangul words with their analysis texts (0) or agreed spans (1).
void BM_KoreanFaq(benchmark::State& state) {
  std::string text;
  if (gzFile gz = gzopen(
          env_or("VIZEV_KO_FAQ", "/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz").c_str(), "rb")) {
    char buf[65536];
    for (int n; (n = gzread(gz, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    gzclose(gz);
  }
  std::vector<std::u16string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    d_ustring* u = new_d_ustring(64);
    utf8_to_utf16_d_ushort(u, line.c_str());
    lines.emplace_back(reinterpret_cast<const char16_t*>(get_d_ustring(u)), length_d_ustring(u));
    free_d_ustring(u);
  }
  u_tokenizer_o* s = load_u_tokenizer_o(env_or("VIZEV_KO_SEG", "resources/ko.seg").c_str());
  if (s == nullptr || lines.empty()) return state.SkipWithError("no ko.seg or no Korean FAQ");
  set_korean_split_words(s, static_cast<int32_t>(state.range(0)));
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  uint64_t words = 0;
  for (auto _ : state) {
    words = 0;
    for (const auto& l : lines) {
      const auto* t = reinterpret_cast<const uint16_t*>(l.c_str());
      for (auto* r = first_token_u_tokenizer_o(s, st, t); r != nullptr;
           r = next_token_u_tokenizer_o(s, st, t))
        ++words;
    }
  }
  free_state_u_tokenizer_o(s, st, 0);
  free_u_tokenizer_o(s, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_KoreanFaq)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
