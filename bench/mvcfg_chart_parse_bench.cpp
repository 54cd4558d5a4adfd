// Chart parsing with a recursive transition network: 1,000 sentences of 30
// tokens against a 200-rule grammar, one parse context reused throughout.
//
// The grammar is generated here: clause lists (right recursion) of noun and
// verb phrases with optional determiners, adjectives, adverbs and one
// prepositional phrase per clause (attached to the noun or the verb phrase,
// so many sentences have two parses), over 170 word rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"

namespace {

std::string grammar_text() {
  std::string g =
      "*S = *C *S\n*S = *C\n*C = *NP *VP\n*NP = *DET *N1\n*NP = *N1\n*N1 = *ADJ *N1\n"
      "*N1 = *N\n*NP = *NP *PP\n*VP = *V *NP\n*VP = *V\n*VP = *ADV *VP\n*VP = *VP *PP\n"
      "*PP = *P *NP\n*NP = *N and *N\n*VP = *V and *V\n";
  auto words = [&g](const char* net, const char* prefix, int n) {
    for (int i = 0; i < n; ++i) g += std::string(net) + " = " + prefix + std::to_string(i) + "\n";
  };
  words("*DET", "d", 10);
  words("*N", "n", 45);
  words("*V", "v", 45);
  words("*P", "p", 20);
  words("*ADV", "r", 20);
  words("*ADJ", "a", 45);
  return g;  // 15 + 185 = 200 rules
}

std::vector<std::string> sentences(size_t count, size_t length) {
  std::mt19937 rng(2026);
  auto pick = [&rng](const char* prefix, int n) {
    return std::string(prefix) + std::to_string(rng() % n);
  };
  auto np = [&](std::vector<std::string>* out) {
    if (rng() % 2) out->push_back(pick("d", 10));
    if (rng() % 3 == 0) out->push_back(pick("a", 45));
    out->push_back(pick("n", 45));
  };
  std::vector<std::string> result;
  while (result.size() < count) {
    std::vector<std::string> words;
    while (words.size() < length) {
      std::vector<std::string> clause;
      np(&clause);
      if (rng() % 4 == 0) clause.push_back(pick("r", 20));
      clause.push_back(pick("v", 45));
      np(&clause);
      if (rng() % 2) {
        clause.push_back(pick("p", 20));
        np(&clause);
      }
      words.insert(words.end(), clause.begin(), clause.end());
    }
    if (words.size() != length) continue;  // keep exactly `length` tokens
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    result.push_back(s);
  }
  return result;
}

void BM_ChartParse1000Sentences(benchmark::State& state) {
  const std::string text = grammar_text();
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  rtn* r = build_from_gram_file_rtn(f, "*S");
  fclose(f);
  alph_o* a = FSO_getAlph(r->fso, 0);
  const std::vector<std::string> input = sentences(1000, 30);
  rtn_parse_context* c = new_rtn_parse_context(a);
  AT_L44* sentence = new_at_l44(64);
  set_alph_at_l44(sentence, a);
  AT_L44* result = new_at_l44(256);
  size_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (const std::string& s : input) {
      set_path_text_at_l44(sentence, s.c_str(), ' ');
      parsed += parse_fso_with_context_rtn(result, sentence, r, c, 1, nullptr);
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["parsed"] = static_cast<double>(parsed);
  state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(input.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  free_at_l44(result, 0);
  free_at_l44(sentence, 0);
  free_rtn_parse_context(c);
  free_rtn(r, 0);
}
BENCHMARK(BM_ChartParse1000Sentences)->Unit(benchmark::kMillisecond);

}  // namespace
