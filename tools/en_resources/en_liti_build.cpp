// en_liti_build: compiles the English entity rule file en-liti-ne.li with
// the engine's own builders.
//
//   en_liti_build RESOURCE_DIR WORDNET_DIR OUT_FILE ISO_3166_JSON
//
// ISO_3166_JSON is the ISO 3166-1 list of the iso-codes package; its
// country names (the common name where there is one) are places that are
// names first, like WordNet's countries.
// RESOURCE_DIR holds the word tokenizer, sentence tokenizer and tagger that
// en_resources_build made; they become the rule object's classifier stage,
// so that every word of a text carries its tag item (":N", ":A", ...). The
// rules are LI automata of learned-rule paths (2, 4, labels, 5, concept, 3,
// 7, 29, rank):
//   NOUN_GROUP  one to three adjectives or nouns before a noun, over the
//               tags; longer groups rank higher.
//   PERSON      WordNet's instance nouns of people (noun.person),
//   PLACE       and of places (noun.location), as the word tokenizer splits
//               their names. A one-word name that is also a common word
//               ("Bush", "Job") and a name of both kinds are left out, but
//               for the countries, states, cities and capitals, which are
//               names first ("Paris", "China", "Washington"): those are
//               places unless they are also verbs, adjectives or adverbs.
// Every table is ordered, so the same inputs give the same bytes.
// Exit status 0 on success, 1 on failure.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "en_rules.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/ref_count.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

using namespace en_resources;

namespace {

// Codes of the rule language take the ids below 43 of the rule alphabet.
constexpr uint32_t kFirstLabel = kFirstRuleLabel;
constexpr uint32_t kNounGroupRank = 10, kNameRank = 30;
// WordNet lexicographer files of the instance nouns used.
constexpr int kPersonFile = 18, kLocationFile = 15;

// The names of the instance nouns of people and places, blanks for '_',
// the nouns written in lower case (common nouns), and the places that are
// names first: the instances of countries, states, cities and capitals
// ("Paris", "China", "Washington").
struct instance_names {
  std::set<std::string> person, place, common, major_place;
};

// Kinds of place whose instances are names first.
bool major_place_kind(const std::string& first_word) {
  static const std::set<std::string> kinds = {"country",
                                              "European_country",
                                              "African_country",
                                              "Asian_country",
                                              "South_American_country",
                                              "North_American_country",
                                              "Central_American_country",
                                              "state",
                                              "American_state",
                                              "national_capital",
                                              "state_capital",
                                              "provincial_capital",
                                              "city",
                                              "port",
                                              "kingdom"};
  return kinds.count(first_word) != 0;
}

bool read_instances(const std::string& data_noun, instance_names& out) {
  std::ifstream in(data_noun);
  if (!in) return false;
  std::vector<std::string> lines;
  std::map<std::string, std::string> first_word;  // offset -> the synset's first word
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string offset, lexfile, type, words, w;
    if (f >> offset >> lexfile >> type >> words >> w) first_word[offset] = w;
    lines.push_back(std::move(line));
  }
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ' ') continue;  // the licence header
    const size_t bar = line.find(" | ");
    std::istringstream f(line.substr(0, bar));
    std::string offset, type;
    int lexfile = 0;
    unsigned words = 0;
    if (!(f >> offset >> lexfile >> type >> std::hex >> words >> std::dec)) continue;
    std::vector<std::string> names;
    for (unsigned k = 0; k < words; ++k) {
      std::string w, lex_id;
      if (!(f >> w >> lex_id)) break;
      if (!w.empty() && std::islower(static_cast<unsigned char>(w[0]))) out.common.insert(w);
      for (char& c : w)
        if (c == '_') c = ' ';
      names.push_back(w);
    }
    if (lexfile != kPersonFile && lexfile != kLocationFile) continue;
    unsigned pointers = 0;
    if (!(f >> pointers)) continue;
    bool instance = false, major = false;
    for (unsigned k = 0; k < pointers; ++k) {
      std::string symbol, target, pos, source;
      if (!(f >> symbol >> target >> pos >> source)) break;
      if (symbol != "@i") continue;
      instance = true;
      auto kind = first_word.find(target);
      major = major || (lexfile == kLocationFile && kind != first_word.end() &&
                        major_place_kind(kind->second));
    }
    if (!instance) continue;
    for (const std::string& n : names) {
      (lexfile == kPersonFile ? out.person : out.place).insert(n);
      if (major) out.major_place.insert(n);
    }
  }
  return true;
}

// The lemmas of an index file (index.verb, index.adj, ...) that WordNet's
// tagged texts use: a tagged-sense count above 0.
std::set<std::string> tagged_lemmas(const std::string& index_file) {
  std::set<std::string> out;
  std::ifstream in(index_file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string lemma, pos, symbol;
    unsigned synsets = 0, pointers = 0, senses = 0, tagged = 0;
    if (!(f >> lemma >> pos >> synsets >> pointers)) continue;
    for (unsigned k = 0; k < pointers; ++k) f >> symbol;
    if (f >> senses >> tagged && tagged > 0) out.insert(lemma);
  }
  return out;
}

// The country names of the ISO 3166-1 list of iso-codes ("common_name",
// else "name"; names with a comma are left out) as places that are names
// first. False when the file has none.
bool read_countries(const std::string& json, instance_names& out) {
  std::ifstream in(json);
  std::string name, common;
  size_t n = 0;
  auto field = [](const std::string& line, const char* key) {
    const std::string k = std::string("\"") + key + "\": \"";
    const size_t at = line.find(k);
    if (at == std::string::npos) return std::string();
    const size_t from = at + k.size(), to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
  };
  for (std::string line; std::getline(in, line);) {
    if (line.find('{') != std::string::npos) name.clear(), common.clear();
    if (const std::string v = field(line, "name"); !v.empty()) name = v;
    if (const std::string v = field(line, "common_name"); !v.empty()) common = v;
    if (line.find('}') == std::string::npos) continue;
    const std::string& c = common.empty() ? name : common;
    if (c.empty() || c.find(',') != std::string::npos || c.find('\\') != std::string::npos)
      continue;
    out.place.insert(c);
    out.major_place.insert(c);
    ++n;
  }
  return n > 0;
}

bool capitalised(const std::string& w) {
  return !w.empty() && std::isupper(static_cast<unsigned char>(w[0]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: en_liti_build RESOURCE_DIR WORDNET_DIR OUT_FILE ISO_3166_JSON\n");
    return 2;
  }
  const std::string res = argv[1], wordnet_dir = argv[2], out = argv[3];
  wordnet wn;
  instance_names names;
  if (!read_wordnet(wordnet_dir, wn) || !read_instances(wordnet_dir + "/data.noun", names)) {
    std::fprintf(stderr, "en_liti_build: cannot read WordNet files in %s\n", wordnet_dir.c_str());
    return 1;
  }
  if (!read_countries(argv[4], names)) {
    std::fprintf(stderr, "en_liti_build: no country names in %s\n", argv[4]);
    return 1;
  }
  liti* x = new_english_liti(res);
  if (x == nullptr) {
    std::fprintf(stderr, "en_liti_build: cannot load the English resources of %s\n", res.c_str());
    return 1;
  }
  li_classifier* c = x->classifier;

  // Names as the word tokenizer splits them; the ambiguous ones left out.
  std::map<std::vector<std::string>, std::string> name_rules;  // words -> concept
  std::set<std::vector<std::string>> ambiguous, first_places;
  std::set<std::string> used_words;
  for (const char* pos : {"verb", "adj", "adv"}) {
    const std::set<std::string> t = tagged_lemmas(wordnet_dir + "/index." + pos);
    used_words.insert(t.begin(), t.end());
  }
  auto add_names = [&](const std::set<std::string>& list, const char* concept_name) {
    for (const std::string& n : list) {
      std::vector<std::string> words = tokenize(c->word_tokenizer, n);
      if (words.empty() || words.size() > 6 || !capitalised(words[0])) continue;
      const bool major = std::string(concept_name) == "PLACE" && names.major_place.count(n);
      if (words.size() == 1) {
        // A place that is a name first may also be a common noun ("China",
        // "Turkey") or a word that WordNet's tagged texts never use as
        // verb, adjective or adverb ("Japan"), not one they do ("Nice",
        // "Reading").
        const std::string lower = lower_ascii(words[0]);
        if (major ? used_words.count(lower) != 0
                  : names.common.count(lower) || wn.verb.lemmas.count(lower) ||
                        wn.adj.lemmas.count(lower) || wn.adv.lemmas.count(lower))
          continue;
      }
      if (major) {
        first_places.insert(words);
        name_rules[words] = concept_name;
        continue;
      }
      auto [it, fresh] = name_rules.emplace(words, concept_name);
      if (!fresh && it->second != concept_name) ambiguous.insert(words);
    }
  };
  add_names(names.person, "PERSON");
  add_names(names.place, "PLACE");
  // A name of both kinds is left out, but for places that are names first
  // ("Paris", "Washington", "France").
  for (const auto& w : ambiguous)
    if (!first_places.count(w)) name_rules.erase(w);

  // The labels, sorted: concepts, tags and name words.
  const std::vector<std::string> modifiers = {":A", ":N"}, heads = {":N", ":Npl"};
  std::set<std::string> label_set = {"NOUN_GROUP", "PERSON", "PLACE", ":A", ":N", ":Npl"};
  for (const auto& [words, concept_name] : name_rules) label_set.insert(words.begin(), words.end());
  const std::vector<std::string> labels(label_set.begin(), label_set.end());
  std::map<std::string, uint32_t> id;
  for (size_t i = 0; i < labels.size(); ++i) id[labels[i]] = kFirstLabel + static_cast<uint32_t>(i);
  x->alphabet = rule_alphabet(labels);
  ref_take(x->alphabet->refcount);

  // Noun groups: every sequence of one to three modifiers and a head.
  std::vector<rule_path> groups;
  for (uint32_t n = 1; n <= 3; ++n)
    for (uint32_t combo = 0; combo < (1u << n); ++combo)
      for (const std::string& head : heads) {
        rule_path r{{}, id["NOUN_GROUP"], kNounGroupRank + 2 * n};
        for (uint32_t k = 0; k < n; ++k) r.labels.push_back(id[modifiers[(combo >> k) & 1]]);
        r.labels.push_back(id[head]);
        groups.push_back(r);
      }
  std::vector<rule_path> entities;
  for (const auto& [words, concept_name] : name_rules) {
    rule_path r{{}, id[concept_name], kNameRank + static_cast<uint32_t>(words.size())};
    for (const std::string& w : words) r.labels.push_back(id[w]);
    entities.push_back(r);
  }
  for (const auto* rules : {&entities, &groups}) {
    li* l = rule_li(*rules);
    if (l == nullptr) {
      liti_free(x, 0);
      return 1;
    }
    x->lis.push_back(l);
  }
  x->li_count = static_cast<uint32_t>(x->lis.size());
  std::fprintf(stderr, "en_liti_build: %zu name rules, %zu noun-group rules\n", entities.size(),
               groups.size());
  const bool ok = save_liti(out.c_str(), x) == 1 && chmod(out.c_str(), 0644) == 0;
  liti_free(x, 0);
  if (!ok) {
    std::fprintf(stderr, "en_liti_build: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
