// Builds the Chinese segmenter files from the word list of the open
// Chinese word-frequency dictionary (lines "word frequency tag"):
//   zh.seg       plain segmenter (longest match; tags only)
//   zh.best.seg  lattice segmenter (cost classifier from the frequencies,
//                the English tokenizer for Latin runs)
// Each word's value designates its tag's analysis string; the cost number
// f of a word of probability p = frequency / total is made so that the
// lattice's arc cost is about K * -ln p (K chosen so that the rarest word
// still costs less than an unknown unit):
//   x = 100 * K * -ln p;  f = 1000000 - x (two units or more),
//   f = 10 * (1000000 - x) (one unit, which the lattice divides by 10).
//
// usage: cjk_resources_build zh DICT_TXT EN_TKZO OUT_DIR
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"

namespace {

struct entry {
  std::u16string word;
  std::string utf8;
  double freq;
  uint32_t tag;
};

std::u16string to_u16(const std::string& s) {
  std::vector<uint16_t> buf(s.size() + 1);
  utf8_to_utf16_buffer(buf.data(), s.c_str());
  std::u16string out;
  for (uint16_t u : buf) {
    if (u == 0) break;
    out.push_back(static_cast<char16_t>(u));
  }
  return out;
}

int fail(const char* what, const std::string& arg) {
  std::fprintf(stderr, "cjk_resources_build: %s %s\n", what, arg.c_str());
  return 1;
}

// The arc cost the lattice gives the rarest word.
constexpr double kMaxWordCost = 110.0;

int build_zh(const std::string& dict_path, const std::string& tkzo_path, const std::string& out) {
  std::ifstream in(dict_path);
  if (!in) return fail("cannot read", dict_path);
  std::vector<entry> entries;
  std::map<std::string, uint32_t> tag_ids;
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    char word[512], tag[64];
    double freq;
    if (line.size() >= 500 || std::sscanf(line.c_str(), "%511s %lf %63s", word, &freq, tag) != 3)
      continue;
    if (std::strchr(word, ',') != nullptr || !seen.insert(word).second) continue;
    auto [it, added] = tag_ids.emplace(tag, static_cast<uint32_t>(tags.size()));
    if (added) tags.push_back(tag);
    if (freq < 1) freq = 1;
    total += freq;
    entries.push_back({to_u16(word), word, freq, it->second});
  }
  if (entries.empty()) return fail("no words in", dict_path);
  double min_freq = entries[0].freq;
  for (const auto& e : entries) min_freq = std::min(min_freq, e.freq);
  const double k = kMaxWordCost / (std::log(total) - std::log(min_freq));

  FSOBJECT* words =
      new_at_l44_fso_with_capacity(static_cast<uint32_t>(entries.size()) * 2, nullptr);
  if (words == nullptr) return fail("out of memory building", "the word automaton");
  auto* aut = static_cast<AT_L44*>(words->underlying);
  add_state_at_l44(aut);  // the start state
  d_string* cost_path = new_d_string(256);
  FILE* cost_file = nullptr;
  if (make_temp_file(cost_path, &cost_file, nullptr) != 0)
    return fail("cannot make", "a temporary file");
  for (const auto& e : entries) {
    std::vector<uint16_t> units(e.word.begin(), e.word.end());
    units.push_back(0);
    add_path_utf16_at_l44(aut, 0, units.data(), e.tag + 2);
    const double x = 100.0 * k * (std::log(total) - std::log(e.freq));
    const double keep = std::max(1.0, 1000000.0 - std::round(x));
    const auto f = static_cast<uint64_t>(e.word.size() >= 2 ? keep : 10.0 * keep);
    std::fprintf(cost_file, "%s,%llu\n", e.utf8.c_str(), static_cast<unsigned long long>(f));
  }
  words->nb_states = aut->nb_states;
  words->nb_transitions = aut->nb_transitions;
  const bool written = std::fclose(cost_file) == 0;
  classifier* costs = written ? new_string_classifier(get_d_string(cost_path), ',', 0) : nullptr;
  std::remove(get_d_string(cost_path));
  free_d_string(cost_path);
  if (costs == nullptr) return fail("cannot build the cost classifier of", dict_path);

  std::vector<std::u16string> tag_units;
  for (const auto& t : tags) tag_units.push_back(to_u16(t));
  std::vector<const uint16_t*> strings;
  for (const auto& t : tag_units) strings.push_back(reinterpret_cast<const uint16_t*>(t.c_str()));

  // The plain segmenter needs the words and tags only.
  c_mdic* plain = make_c_mdic(words, strings.data(), static_cast<uint32_t>(strings.size()));
  c_mdic* best = make_c_mdic(words, strings.data(), static_cast<uint32_t>(strings.size()));
  if (plain == nullptr || best == nullptr) return fail("cannot make the dictionary of", dict_path);
  classifier_ref* ref = new_classifier_ref();
  ref->c = costs;
  costs->refcount = 1;
  set_cost_classifier_c_mdic(best, ref);
  tokenizer_o* latin = load_tokenizer_o(tkzo_path.c_str());
  if (latin == nullptr) return fail("cannot load", tkzo_path);
  set_subtokenizer_c_mdic(best, latin);

  u_tokenizer_o* plain_seg = u_tokenizer_new_chinese_with(plain);
  u_tokenizer_o* best_seg = u_tokenizer_new_chinese_best_with(best);
  const std::string plain_out = out + "/zh.seg", best_out = out + "/zh.best.seg";
  const int ok = save_u_tokenizer_o(plain_out.c_str(), plain_seg) &&
                 save_u_tokenizer_o(best_out.c_str(), best_seg);
  free_u_tokenizer_o(plain_seg, 0);
  free_u_tokenizer_o(best_seg, 0);
  if (!ok) return fail("cannot write the segmenters to", out);
  std::printf("zh: %zu words, %zu tags, cost scale %.3f\n", entries.size(), tags.size(), k);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "zh") == 0) return build_zh(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: cjk_resources_build zh DICT_TXT EN_TKZO OUT_DIR\n");
  return 2;
}
