// Builds the English word speller from open data at build time.
//
//   en_speller_build WORDS BROWN_DIR EXAMPLE_WORDS PHASE... OUT_DIR
//
// WORDS: the word list, one word a line in UTF-8 (the expanded hunspell
// en_US list, or wamerican); words are stored in ISO 8859-1, and words with
// characters outside it are left out. BROWN_DIR: the tagged Brown corpus,
// whose word counts give every dictionary word a frequency class (the
// terminal type of its path), which orders suggestions of equal cost.
// EXAMPLE_WORDS: a word list (wamerican) from which the example pairs of
// spellings and sound classes are made (en_phonetic_pairs.h), written to
// OUT_DIR/en_phonetic_pairs.txt; the gene map is learned from that file.
// PHASE: the correction phases in their text form, in order. Writes
// OUT_DIR/en.speller (the speller file) and OUT_DIR/en.speller.init with
// OUT_DIR/en.spcore (the same speller as an initialisation file and its
// core). Exit status 0 on success, 1 with a message otherwise.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "en_build_files.h"
#include "en_corpus.h"
#include "en_phonetic_pairs.h"
#include "latin1.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"

namespace {

std::string lower_ascii(const std::string& w) {
  std::string s = w;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool fail(const std::string& message) {
  std::fprintf(stderr, "en_speller_build: %s\n", message.c_str());
  return false;
}

bool save(const std::string& path, const std::function<int(FILE*)>& write) {
  return en_speller::save_checked_file(path, write) || fail("cannot write " + path);
}

bool build(int argc, char** argv) {
  const std::string words_path = argv[1], brown = argv[2], examples = argv[3];
  const std::string out_dir = argv[argc - 1];
  std::vector<std::string> phases(argv + 4, argv + argc - 1);

  std::unordered_map<std::string, uint32_t> counts;
  for (const auto& doc : en_resources::read_brown(brown))
    for (const auto& sentence : doc.sentences)
      for (const auto& w : sentence) ++counts[lower_ascii(w.word)];
  if (counts.empty()) return fail("no Brown corpus in " + brown);

  std::ifstream in(words_path);
  if (!in) return fail("cannot read " + words_path);
  std::vector<std::string> words;
  std::string line, word;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.size() > SPELLER_MAX_WORD || !en_speller::to_latin1(line, word))
      continue;
    words.push_back(word);
  }
  if (words.empty()) return fail("no words in " + words_path);

  std::ifstream ex(examples);
  std::vector<std::string> example_words;
  while (std::getline(ex, line)) example_words.push_back(line);
  const std::string pairs = out_dir + "/en_phonetic_pairs.txt";
  const std::string pair_text = en_speller::phonetic_pairs(example_words);
  if (pair_text.empty()) return fail("no example words in " + examples);
  if (!save(pairs, [&](FILE* f) { return std::fputs(pair_text.c_str(), f) >= 0 ? 1 : 0; }))
    return false;
  file_own pf(std::fopen(pairs.c_str(), "r"));
  if (!pf) return fail("cannot read " + pairs);
  gene_map* learned = generalize_map_file(pf.get(), '-');
  if (learned == nullptr) return fail("cannot learn the gene map");
  gene_map_fso* g = gene_map_fso_of_gene_map(learned);
  release_gene_map(learned, 0);
  if (g == nullptr) return fail("cannot compile the gene map");

  FSOBJECT* trie = new_speller_dictionary(g);
  if (trie == nullptr) return fail("out of memory");
  size_t added = 0;
  for (const std::string& w : words) {
    auto it = counts.find(lower_ascii(w));
    const uint32_t n = it == counts.end() ? 0 : it->second;
    const auto frequency_class = static_cast<uint32_t>(std::log2(1.0 + n));
    added +=
        static_cast<size_t>(add_word_speller_dictionary(trie, w.c_str(), g, 1 + frequency_class));
  }
  FSOBJECT* dict = minimize_speller_dictionary(trie);
  free_fso(trie);
  if (dict == nullptr) return fail("cannot minimize the dictionary");
  AT_DIR_13* fcheck = build_fcheck_speller(words);
  if (fcheck == nullptr) return fail("cannot pack the word list");
  speller_core_own core(new_speller_core_from_parts(dict, g, nullptr, fcheck));
  free_fso(dict);
  if (core == nullptr) return fail("cannot build the core");
  core->checking_complete = 1;

  const std::string core_path = out_dir + "/en.spcore", init_path = out_dir + "/en.speller.init";
  if (!save(core_path, [&](FILE* f) { return write_speller_core(f, core.get()); })) return false;
  std::string init = "core\t" + core_path + "\n";
  for (size_t i = 0; i < phases.size(); ++i)
    init += "passe\t" + std::to_string(i) + "\t" + phases[i] + "\n";
  init += "max_suggestions\t15\nglobal_threshold\t1.5\n";
  if (!save(init_path, [&](FILE* f) { return std::fputs(init.c_str(), f) >= 0 ? 1 : 0; }))
    return false;
  file_own initf(std::fopen(init_path.c_str(), "r"));
  speller_own sp(initf ? read_speller_with_init_file(initf.get()) : nullptr);
  if (sp == nullptr || sp->context->nb_phases != phases.size())
    return fail("cannot read " + init_path);
  if (!save(out_dir + "/en.speller", [&](FILE* f) { return write_speller(f, sp.get()); }))
    return false;
  std::fprintf(stderr, "en_speller_build: %zu words, %u dictionary states\n", added,
               core->main_fso->nb_states);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: en_speller_build WORDS BROWN_DIR PAIRS PHASE... OUT_DIR\n");
    return 1;
  }
  return build(argc, argv) ? 0 : 1;
}
