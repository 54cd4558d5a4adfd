// The Traditional Chinese lattice segmenter file zht.best.seg from the
// Chinese word-frequency list and two copies of it converted to traditional
// characters at build time by the simplified-to-traditional tables of the
// open conversion data (one with the standard character forms, one with
// the Taiwan forms and vocabulary, so that 软件 stands as 軟件 and 軟體).
// The copies keep the list's lines, so line i of each is the same word.
//
// Each traditional form takes the frequency of the words it comes from
// (summed where several simplified words meet in one traditional form, once
// per word where both copies agree) and the tag of its most frequent one.
// The simplified words stay beside them wherever their form is not already
// a traditional word, so that simplified text and mixed text segment too.
// The unknown-word model's characters get their traditional forms beside
// them in the same way.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "resource_build.h"

namespace {

struct merged_word {
  double freq;
  double tag_freq;
  std::string tag;
};

}  // namespace

int build_zht(const std::string& dict, const std::string& dict_t, const std::string& dict_tw,
              const std::string& tkzo_path, const std::string& out, const char* model_dir) {
  std::vector<chinese_word> simplified, standard, taiwan;
  if (!read_chinese_word_list(dict, &simplified)) return resource_build::fail("cannot read", dict);
  if (!read_chinese_word_list(dict_t, &standard))
    return resource_build::fail("cannot read", dict_t);
  if (!read_chinese_word_list(dict_tw, &taiwan))
    return resource_build::fail("cannot read", dict_tw);
  if (standard.size() != simplified.size() || taiwan.size() != simplified.size())
    return resource_build::fail("the converted lists do not keep the lines of", dict);
  std::vector<std::string> order;
  std::unordered_map<std::string, merged_word> words;
  auto add = [&](const std::string& form, const chinese_word& from) {
    auto [it, added] = words.emplace(form, merged_word{0, -1, from.tag});
    if (added) order.push_back(form);
    it->second.freq += from.freq;
    if (from.freq > it->second.tag_freq) {
      it->second.tag_freq = from.freq;
      it->second.tag = from.tag;
    }
  };
  for (size_t i = 0; i < simplified.size(); ++i) {
    const chinese_word& w = simplified[i];
    if (w.word.empty() || standard[i].word.empty()) continue;
    add(standard[i].word, w);
    if (!taiwan[i].word.empty() && taiwan[i].word != standard[i].word) add(taiwan[i].word, w);
  }
  for (const chinese_word& w : simplified)
    if (!w.word.empty() && words.count(w.word) == 0) add(w.word, w);
  std::vector<chinese_word> list;
  list.reserve(order.size());
  for (const std::string& form : order) {
    const merged_word& m = words[form];
    list.push_back({form, m.freq, m.tag});
  }
  // The unknown-word model's characters in their traditional forms too,
  // as the converted copies give the list's one-character words.
  unknown_word_rows model;
  if (model_dir != nullptr) {
    if (!read_unknown_word_model(model_dir, &model))
      return resource_build::fail("cannot read the unknown-word model in", model_dir);
    std::unordered_map<std::string, std::string> rows(model.begin(), model.end());
    for (size_t i = 0; i < simplified.size(); ++i) {
      const auto found = rows.find(simplified[i].word);
      if (simplified[i].word.empty() || found == rows.end()) continue;
      const std::string value = found->second;
      for (const std::string* form : {&standard[i].word, &taiwan[i].word}) {
        if (form->empty() || rows.count(*form) != 0) continue;
        rows.emplace(*form, value);
        model.emplace_back(*form, value);
      }
    }
  }
  return build_chinese_segmenters(list, tkzo_path, out, "zht", false, model);
}
