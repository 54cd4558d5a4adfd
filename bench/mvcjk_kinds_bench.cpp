// The CJK tokenizer kinds on real data: the dictionary-and-template
// tokenizer over the first MB of the Chinese benchmark corpus with jieba's
// dict.txt compiled by the dictionary-and-template compiler; the CJK
// tokenizer adapter against the same dictionary's segmenter run directly
// (the adapter's conversion and offset cost); the Thai segmenter over text
// joined from the hunspell-th word list (words/s, and how many words come
// back exactly); the Korean segmenter over the Korean Debian FAQ (words/s,
// whole words and split into spans); the Korean rule analyzer (language
// analyzer kind 4) over the same FAQ with rules from the Korean dictionary
// dump (words/s). jieba on the same MB: bench/cjk/run_mvdic_jieba.sh.
//
// Environment: VIZEV_CJK_CORPORA (folder of zh.txt; default
// ../shared/bench/corpora), VIZEV_JIEBA_DICT (default the python3-jieba
// dict.txt), VIZEV_THAI_DIC (default /usr/share/hunspell/th_TH.dic),
// VIZEV_KO_SEG (default resources/ko.seg of the build folder),
// VIZEV_KO_FAQ (default the debian-faq-ko text, gzip), VIZEV_KO_LANG
// (default resources/ko.lang), VIZEV_KO_DUMP (default
// tools/segmenter_resources/ko_dump.txt of the build folder).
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
#include <unordered_set>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/mvdic_build.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/thai.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l13_lines.h"
#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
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

// The Korean Debian FAQ, unpacked (empty when it cannot be read).
std::string ko_faq_text() {
  std::string text;
  if (gzFile gz = gzopen(
          env_or("VIZEV_KO_FAQ", "/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz").c_str(), "rb")) {
    char buf[65536];
    for (int n; (n = gzread(gz, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    gzclose(gz);
  }
  return text;
}

// Korean: the lines of the Korean Debian FAQ through the Korean segmenter,
// whole Hangul words with their analysis texts (0) or agreed spans (1).
void BM_KoreanFaq(benchmark::State& state) {
  const std::string text = ko_faq_text();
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

// The Korean rule analyzer (kind 4) over the lines of the Korean FAQ. Its
// dictionary and segmenting tokenizer are those of the built ko.lang (the
// mecab-ko-dic stems with their particles and endings; a Hangul run is one
// segment); the words are cut at ASCII separators. The rules come from the
// dictionary dump: a wildcard rule "*:TAG " for every first-part tag of the
// compound and inflected entries, and a spelled-out rule "surface:TAG " for
// each compound noun (the cheapest `range(0)` of them, 0 for all), so
// that a listed compound is taken whole over a shorter stem ("사용자" over
// "사용"). Spelled-out rules for the lemmas of inflected entries are left out:
// they beat every wildcard and turned nouns into predicates ("단어" read as
// "달다"). NP chunks are not run.
bool hangul_only(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
  });
}

std::string korean_rules(const std::string& dump_path, size_t limit, size_t* spelled) {
  std::ifstream in(dump_path);
  std::vector<std::pair<int, std::string>> compounds;
  std::vector<std::string> tags;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
    if (f.size() != 8 || (f[4] != "C" && f[4] != "I") || !hangul_only(f[0])) continue;
    const size_t slash = f[7].find('/'), plus = f[7].find('+');
    if (slash == std::string::npos || slash == 0) continue;
    const std::string tag =
        f[7].substr(slash + 1, plus == std::string::npos ? plus : plus - slash - 1);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    if (f[4] == "C" && (tag == "NNG" || tag == "NNP"))
      compounds.emplace_back(std::atoi(f[3].c_str()), f[0] + ":" + f[5] + " ");
  }
  std::sort(compounds.begin(), compounds.end());
  std::string rules;
  std::unordered_set<std::string> taken;
  *spelled = 0;
  for (const auto& c : compounds) {
    if (limit != 0 && *spelled == limit) break;
    if (taken.insert(c.second).second) {
      rules += c.second + "\n";
      ++*spelled;
    }
  }
  for (const std::string& t : tags) rules += "*:" + t + " \n";
  return rules;
}

void BM_KoreanRuleAnalyzer(benchmark::State& state) {
  set_quiet_atl13_dic(1);
  const std::string text = ko_faq_text();
  lang_analyzer* lang = lang_analyzer_load(env_or("VIZEV_KO_LANG", "resources/ko.lang").c_str());
  work_dir w;
  if (lang == nullptr || text.empty() || w.path.empty()) {
    lang_analyzer_free(lang);
    return state.SkipWithError("no ko.lang or no Korean FAQ");
  }
  size_t spelled = 0;
  const std::string rules =
      korean_rules(env_or("VIZEV_KO_DUMP", "tools/segmenter_resources/ko_dump.txt"),
                   static_cast<size_t>(state.range(0)), &spelled);
  const std::string mdic_path = w.path + "/ko.mdic", seg_path = w.path + "/seg.tkzo",
                    words_path = w.path + "/words.tok", rules_path = w.path + "/rules.txt",
                    np_path = w.path + "/np.txt";
  FILE* f = std::fopen(mdic_path.c_str(), "wb");
  const uint32_t head[2] = {1, MDIC_TYPE};
  bool ok = f != nullptr && std::fwrite(head, 4, 2, f) == 2 &&
            write_mdic(f, lang_analyzer_mdic(lang)) != 0;
  ok = f != nullptr && std::fclose(f) == 0 && ok;
  ok = ok && save_tokenizer_o(seg_path.c_str(), lang->segmenter) != 0;
  lang_analyzer_free(lang);
  tokenizer* words = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[A-Za-z0-9]"));
  ok = ok && words != nullptr && save_tokenizer(words_path.c_str(), words) != 0;
  free_tokenizer(words, 0);
  ok = ok && static_cast<bool>(std::ofstream(rules_path) << rules) &&
       static_cast<bool>(std::ofstream(np_path) << " NNG \n");
  lang_analyzer* an =
      ok ? build_lang_analyzer_kr(mdic_path.c_str(), seg_path.c_str(), words_path.c_str(),
                                  rules_path.c_str(), np_path.c_str())
         : nullptr;
  if (an == nullptr) return state.SkipWithError("cannot build the kind-4 analyzer");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lang_analysis* a = lang_analyzer_new(4);
  uint64_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const std::string& l : lines) n += lang_analyzer_analyze(a, l.c_str(), an);
  }
  lang_analyzer_free_analysis(a);
  lang_analyzer_free(an);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["words"] = static_cast<double>(n);
  state.counters["rules_spelled"] = static_cast<double>(spelled);
  state.counters["words_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_KoreanRuleAnalyzer)->Arg(2000)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
