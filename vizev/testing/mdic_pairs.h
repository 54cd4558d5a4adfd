// Builds a morphological dictionary from (form, "lemma:tag") pairs the way a
// resource build does: pair lines become code lines (write_codes_from_pairs),
// the codes of each form make its entry (identical code lists share one),
// the code file is compiled with prefix codes, and the forms go into a word
// automaton whose state types are entry + 1. Also reads WordNet's
// morphological exception lists and index files into such pairs.
// Header-only; tests and benchmarks only.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"

namespace mdic_pairs {

// Pairs: form and "lemma:tag".
using pair_list = std::vector<std::pair<std::string, std::string>>;

// The dictionary of the pairs (null when a builder failed); with pack set
// its automaton is packed into a direct table (AT_DIR_13). Caller releases
// with free_mdic(d, 0).
inline mdic* build(const pair_list& pairs, bool pack = false) {
  FILE* in = std::tmpfile();
  FILE* codes = std::tmpfile();
  if (!in || !codes) return nullptr;
  for (const auto& [form, analysis] : pairs)
    std::fprintf(in, "%s,%s\n", form.c_str(), analysis.c_str());
  std::rewind(in);
  write_codes_from_pairs(codes, in);
  std::fclose(in);
  std::rewind(codes);
  // form -> its codes in order, each once.
  std::vector<std::string> order;
  std::map<std::string, std::string> codes_of;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, codes)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t comma = line.find(',');
    const std::string form = line.substr(0, comma), code = line.substr(comma + 1);
    auto [it, fresh] = codes_of.emplace(form, code);
    if (fresh) {
      order.push_back(form);
    } else if (("," + it->second + ",").find("," + code + ",") == std::string::npos) {
      it->second += "," + code;
    }
  }
  std::fclose(codes);
  std::map<std::string, uint32_t> entry_of;
  std::vector<std::string> entries;
  AT_L13* aut = init_at_l13(1000);
  add_state_atl13(aut);
  for (const std::string& form : order) {
    const std::string& list = codes_of[form];
    auto [it, fresh] = entry_of.emplace(list, static_cast<uint32_t>(entries.size()));
    if (fresh) entries.push_back(list);
    add_path_tree_atl13(aut, 0, form.c_str(), it->second + 1);
  }
  FILE* cod = std::tmpfile();
  std::fprintf(cod, "%zu\n1000\n", entries.size());
  for (const std::string& e : entries) std::fprintf(cod, "%s\n", e.c_str());
  std::rewind(cod);
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  if (pack) {
    FSOBJECT* packed = fso_at_l13_to_at_dir_13(fso);
    free_fso(fso);
    fso = packed;
    if (fso == nullptr) return nullptr;
  }
  mdic* d = build_mdic_pref_accent(fso, cod, nullptr, 1, 0);
  std::fclose(cod);
  if (d) d->use_prefix_codes = 1;
  return d;
}

// The WordNet data folder of Debian's wordnet-base, or "" when absent.
inline std::string wordnet_dir() {
  const std::string dir = "/usr/share/wordnet";
  std::ifstream probe(dir + "/noun.exc");
  return probe ? dir : std::string();
}

// Pairs from WordNet: every exception line "form lemma ..." of noun, verb
// and adj.exc (tags N, V, A), and every lemma of the index files as its own
// form (at most `limit` index lemmas per part of speech).
inline pair_list wordnet_pairs(const std::string& dir, size_t limit) {
  pair_list out;
  const std::pair<const char*, const char*> pos[] = {{"noun", "N"}, {"verb", "V"}, {"adj", "A"}};
  for (const auto& [name, tag] : pos) {
    std::ifstream exc(dir + "/" + name + ".exc");
    std::string form, lemma, line;
    while (std::getline(exc, line)) {
      const size_t sp = line.find(' ');
      if (sp == std::string::npos) continue;
      form = line.substr(0, sp);
      const size_t end = line.find(' ', sp + 1);
      lemma = line.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
      if (form.empty() || lemma.empty()) continue;
      out.emplace_back(form, lemma + ":" + tag);
    }
    std::ifstream index(dir + "/index." + name);
    size_t n = 0;
    while (n < limit && std::getline(index, line)) {
      if (line.empty() || line[0] == ' ') continue;
      const std::string w = line.substr(0, line.find(' '));
      out.emplace_back(w, w + ":" + tag);
      ++n;
    }
  }
  return out;
}

}  // namespace mdic_pairs
