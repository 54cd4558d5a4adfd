// en_liti_build: compiles the English entity rule file en-liti-ne.li with
// the engine's own builders.
//
//   en_liti_build RESOURCE_DIR WORDNET_DIR OUT_FILE ISO_3166_JSON [LANG ISO_3166_MO]
//
// ISO_3166_JSON is the ISO 3166-1 list of the iso-codes package; its
// country names (the common name where there is one) are places that are
// names first, like WordNet's countries.
//
// With LANG (de, fr, es, ...) and the iso-codes translation catalog of the
// country names into that language (ISO_3166_MO, a gettext catalog), the
// rule file of that language: its own word tokenizer, sentence tokenizer
// and tagger form the classifier stage; the countries are named as the
// language names them ("Deutschland", "Allemagne", "Alemania"); WordNet's
// people, places and organizations stand as they are written (most are
// written alike in these languages), but a one-word name that the language's dictionary
// knows as a word ("Essen", "Bad") is left out. Its noun groups are over
// the tagger's own tags: nouns are the tags that begin with N (NSg, NPl,
// Nfs, ...; not Num), adjectives A and the Spanish A with gender and number
// (Afs, ...); before a noun one to three adjectives (German, Dutch,
// Swedish, Polish and the other languages alike), and in the Romance
// languages also one or two adjectives after it and a noun, "de" (and its
// forms: "d'", "du", "del", "di", "do", ...) and a noun ("gestionnaire de
// paquets", "système d'exploitation").
// RESOURCE_DIR holds the word tokenizer, sentence tokenizer and tagger that
// en_resources_build made; they become the rule object's classifier stage,
// so that every word of a text carries its tag item (":N", ":A", ...). The
// rules are LI automata of learned-rule paths (2, 4, labels, 5, concept, 3,
// 7, 29, rank):
//   NOUN_GROUP  one to three adjectives or nouns before a noun, over the
//               tags; longer groups rank higher.
//   PERSON      WordNet's instance nouns of people (noun.person),
//   PLACE       and of places (noun.location), as the word tokenizer splits
//               their names; a person's name of one word also with one or
//               two proper nouns (the tag PN) around it, as the whole name
//               ("Simon McVittie"). A one-word name that is also a common
//               word ("Bush", "Job"; a person's or organization's also the
//               plural or -s form of one, "Marks") and a name of both kinds
//               are left out (a person's name is of two kinds also when it
//               names an instance of an artifact, "Harvard"), but
//               for the countries, states, cities and capitals, which are
//               names first ("Paris", "China", "Washington"): those are
//               places unless they are also verbs, adjectives or adverbs.
//               Names of two or three capitals ("ID", "CA") are left out
//               but for the countries ("US", "UK"); in another language, so
//               are the one-word names that are its own words or stop words,
//               and the persons and organizations named by an English word
//               that WordNet's tagged texts use ("Here", "White").
//   ORGANIZATION  the proper names among WordNet's groups (noun.group)
//               below "organization", by kind or instance ("United
//               Nations", "NATO", "Greenpeace", "Church of Ireland"); the
//               one-word names that are common words left out as above, and
//               so are acronyms of two or three capitals ("UN", "CID").
// Every table is ordered, so the same inputs give the same bytes.
// Exit status 0 on success, 1 on failure.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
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
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

using namespace en_resources;

namespace {

// Codes of the rule language take the ids below 43 of the rule alphabet.
constexpr uint32_t kFirstLabel = kFirstRuleLabel;
constexpr uint32_t kNounGroupRank = 10, kNameRank = 30;
// WordNet lexicographer files of the names used: instance nouns of people
// and places (continents among the objects), and the groups among which
// the organizations stand.
constexpr int kPersonFile = 18, kLocationFile = 15, kGroupFile = 14, kObjectFile = 17;
// The file of artifacts, among which stand the universities, buildings and
// other instances that people gave their names to ("Harvard").
constexpr int kArtifactFile = 6;

// The names of the instance nouns of people and places, blanks for '_',
// the nouns written in lower case (common nouns), the places that are
// names first (the instances of countries, states, cities and capitals:
// "Paris", "China", "Washington"), and the proper names of organizations.
struct instance_names {
  std::set<std::string> person, place, common, major_place, country, organization;
  // The names of places that are instances of a kind of country ("US",
  // "UK" among them).
  std::set<std::string> country_place;
  // The names of instances of artifacts ("Harvard", "Yale", "Ritz").
  std::set<std::string> artifact;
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

// One synset of data.noun: its lexicographer file, its words (blanks for
// '_', WordNet's "(a)"-style markers dropped) and the synsets it is a kind
// ("@") or an instance ("@i") of.
struct noun_synset {
  int lexfile = 0;
  std::vector<std::string> words;
  std::vector<std::string> kinds, instance_of;
};

std::string underscores_to_blanks(std::string w) {
  std::replace(w.begin(), w.end(), '_', ' ');
  return w;
}

bool read_synset(const std::string& line, std::string* offset, noun_synset* s) {
  std::istringstream f(line.substr(0, line.find(" | ")));
  std::string type;
  unsigned words = 0, pointers = 0;
  if (!(f >> *offset >> s->lexfile >> type >> std::hex >> words >> std::dec)) return false;
  for (unsigned k = 0; k < words; ++k) {
    std::string w, lex_id;
    if (!(f >> w >> lex_id)) return false;
    if (const size_t paren = w.find('('); paren != std::string::npos) w.erase(paren);
    s->words.push_back(w);
  }
  if (!(f >> pointers)) return false;
  for (unsigned k = 0; k < pointers; ++k) {
    std::string symbol, target, pos, source;
    if (!(f >> symbol >> target >> pos >> source)) return false;
    if (pos != "n") continue;
    if (symbol == "@") s->kinds.push_back(target);
    if (symbol == "@i") s->instance_of.push_back(target);
  }
  return true;
}

// A proper name: every word begins with a capital or a digit, but for the
// short words that join the words of a name ("Church of Ireland",
// "Organization for the Prohibition of Chemical Weapons"); the first is a
// capital.
bool proper_name(const std::string& name) {
  static const std::set<std::string> joining = {"of", "the", "for", "and", "on", "in", "to", "at"};
  std::istringstream f(name);
  bool first = true;
  for (std::string w; f >> w; first = false) {
    const auto c = static_cast<unsigned char>(w[0]);
    if (std::isupper(c) || (!first && std::isdigit(c))) continue;
    if (first || !joining.count(w)) return false;
  }
  return !first;
}

// Two or three capitals ("UN", "CID", "SA"): in running text, and in
// technical text above all, such a word stands for many things besides the
// organization.
bool short_acronym(const std::string& name) {
  return name.size() <= 3 && std::all_of(name.begin(), name.end(), [](char c) {
           return std::isupper(static_cast<unsigned char>(c)) != 0;
         });
}

bool read_instances(const std::string& data_noun, instance_names& out) {
  std::ifstream in(data_noun);
  if (!in) return false;
  std::map<std::string, noun_synset> synsets;  // offset -> synset
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ') continue;  // the licence header
    std::string offset;
    noun_synset s;
    if (read_synset(line, &offset, &s)) synsets.emplace(offset, std::move(s));
  }
  auto first_word = [&](const std::string& offset) {
    auto it = synsets.find(offset);
    return it != synsets.end() && !it->second.words.empty() ? it->second.words[0] : std::string();
  };
  // The groups that are organizations: "organization" and every group
  // below it by kind or instance.
  std::string root;
  for (const auto& [offset, s] : synsets)
    if (s.lexfile == kGroupFile && !s.words.empty() && s.words[0] == "organization") root = offset;
  std::map<std::string, bool> below_root;  // a guard while a synset is being answered
  std::function<bool(const std::string&)> is_organization = [&](const std::string& offset) {
    if (offset == root) return true;
    if (auto known = below_root.find(offset); known != below_root.end()) return known->second;
    below_root[offset] = false;
    bool found = false;
    if (auto it = synsets.find(offset); it != synsets.end())
      for (const auto* up : {&it->second.kinds, &it->second.instance_of})
        for (const std::string& o : *up) found = found || is_organization(o);
    below_root[offset] = found;
    return found;
  };
  // Names that WordNet also gives to something other than a group: a
  // building ("White House"), a belief ("Hinduism"), a continent ("Europe",
  // also a name of the European Union) or a kind of person ("Roman
  // Catholic") are no organization's names alone.
  std::set<std::string> other_names;
  for (const auto& [offset, s] : synsets)
    if (s.lexfile != kGroupFile)
      for (std::string w : s.words) other_names.insert(underscores_to_blanks(w));
  for (const auto& [offset, s] : synsets) {
    std::vector<std::string> names;
    for (std::string w : s.words) {
      if (!w.empty() && std::islower(static_cast<unsigned char>(w[0]))) out.common.insert(w);
      names.push_back(underscores_to_blanks(w));
    }
    // The organizations: a synset named by proper names ("limited company,
    // Ltd." is none).
    if (s.lexfile == kGroupFile && !root.empty() && proper_name(names[0]) &&
        is_organization(offset)) {
      for (const std::string& n : names)
        if (proper_name(n) && !other_names.count(n) && !short_acronym(n))
          out.organization.insert(n);
      continue;
    }
    // The continents stand among the objects (noun.object), the other
    // places among the locations.
    bool continent = false, major = false, country = false;
    for (const std::string& kind : s.instance_of) {
      const std::string k = first_word(kind);
      continent = continent || (s.lexfile == kObjectFile && k == "continent");
      major = major || (s.lexfile == kLocationFile && major_place_kind(k));
      country =
          country || (s.lexfile == kLocationFile && (k == "kingdom" || k.ends_with("country")));
    }
    if (s.lexfile == kArtifactFile && !s.instance_of.empty())
      out.artifact.insert(names.begin(), names.end());
    if (s.instance_of.empty() ||
        (s.lexfile != kPersonFile && s.lexfile != kLocationFile && !continent))
      continue;
    for (const std::string& n : names) {
      (s.lexfile == kPersonFile ? out.person : out.place).insert(n);
      if (major || continent) out.major_place.insert(n);
      if (country) out.country_place.insert(n);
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
// The translations of a gettext catalog (msgid -> msgstr; the first form
// of plural entries); empty when the file is not one.
std::map<std::string, std::string> read_catalog(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at, bool swap) -> uint64_t {
    if (at + 4 > bytes.size()) return UINT64_MAX;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
      v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k]))
           << (swap ? 8 * (3 - k) : 8 * k);
    return v;
  };
  const uint64_t magic = word(0, false);
  const bool swap = magic == 0xde120495u;
  if (magic != 0x950412deu && !swap) return out;
  const uint64_t n = word(8, swap), originals = word(12, swap), translations = word(16, swap);
  if (n == UINT64_MAX || originals == UINT64_MAX || translations == UINT64_MAX) return out;
  auto text = [&](uint64_t table, uint64_t i, std::string* s) {
    const uint64_t length = word(table + 8 * i, swap), offset = word(table + 8 * i + 4, swap);
    if (length == UINT64_MAX || offset == UINT64_MAX || offset + length > bytes.size())
      return false;
    *s = bytes.substr(offset, length);
    s->resize(std::strlen(s->c_str()));  // the first form
    return true;
  };
  for (uint64_t i = 0; i < n && i < bytes.size(); ++i) {
    std::string id, str;
    if (!text(originals, i, &id) || !text(translations, i, &str)) return {};
    if (!id.empty() && !str.empty()) out.emplace(id, str);
  }
  return out;
}

bool read_countries(const std::string& json, instance_names& out,
                    const std::map<std::string, std::string>* names_in = nullptr) {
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
    std::string c = common.empty() ? name : common;
    if (names_in != nullptr) {
      // The language's name of the country, when the catalog has one.
      auto t = names_in->find(c);
      if (t == names_in->end()) t = names_in->find(name);
      if (t != names_in->end()) c = t->second;
    }
    if (c.empty() || c.find(',') != std::string::npos || c.find('\\') != std::string::npos)
      continue;
    out.country.insert(c);
    out.place.insert(c);
    out.major_place.insert(c);
    ++n;
  }
  return n > 0;
}

bool capitalised(const std::string& w) {
  return !w.empty() && std::isupper(static_cast<unsigned char>(w[0]));
}

// The noun and adjective tags of a language's tagger (its dictionary's tag
// names), for the noun-group rules.
struct group_tags {
  std::vector<std::string> nouns, adjectives;
  std::vector<std::string> proper;  // the proper-noun tag, for the names around a name
};
group_tags tags_of(const htagger* t) {
  group_tags g;
  if (t == nullptr || t->rules == nullptr || t->rules->dic == nullptr) return g;
  std::set<std::string> names;
  for (const std::string& name : t->rules->dic->names)  // ":NSg" and the like
    if (name.size() > 1 && name[0] == ':') names.insert(name.substr(1));
  for (const std::string& n : names) {
    if (n.size() >= 1 && n[0] == 'N' && n.rfind("Nu", 0) != 0 && n.rfind("NU", 0) != 0)
      g.nouns.push_back(":" + n);
    const bool spanish_adjective = n.size() == 3 && n[0] == 'A' && (n[1] == 'f' || n[1] == 'm') &&
                                   (n[2] == 's' || n[2] == 'p');
    if (n == "A" || spanish_adjective) g.adjectives.push_back(":" + n);
    if (n == "PN") g.proper.push_back(":PN");
  }
  return g;
}

bool romance(const std::string& language) {
  return language == "fr" || language == "es" || language == "it" || language == "pt";
}

// One run of the builder: its sources, the names it keeps, and the rules.
struct liti_build {
  std::string res, wordnet_dir, out, language;
  bool english = true;
  std::map<std::string, std::string> country_names;
  wordnet wn;
  instance_names names;
  liti* x = nullptr;
  mdic* dictionary = nullptr;        // another language's own words
  std::set<std::string> stop_words;  // and its stop list
  std::set<std::string> used_words;  // verbs, adjectives and adverbs of WordNet's tagged texts
  std::map<std::vector<std::string>, std::string> name_rules;  // words -> concept
  group_tags tags;
  std::vector<std::string> of;  // the words that join a noun to the noun it qualifies
  std::map<std::string, uint32_t> id;
  std::vector<rule_path> groups, entities;

  liti_build() = default;
  liti_build(const liti_build&) = delete;
  liti_build& operator=(const liti_build&) = delete;
  ~liti_build() {
    if (dictionary != nullptr) free_mdic(dictionary, 0);
    if (x != nullptr) liti_free(x, 0);
  }
};

// The command line and the name sources: WordNet, the countries and, for
// another language, the catalog of its country names. 2 after the usage
// message, 1 after saying which source could not be read.
int read_sources(liti_build& b, int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::fprintf(stderr,
                 "usage: en_liti_build RESOURCE_DIR WORDNET_DIR OUT_FILE ISO_3166_JSON "
                 "[LANG ISO_3166_MO]\n");
    return 2;
  }
  b.res = argv[1];
  b.wordnet_dir = argv[2];
  b.out = argv[3];
  b.english = argc == 5;
  b.language = b.english ? "en" : argv[5];
  if (!b.english && (b.country_names = read_catalog(argv[6])).empty()) {
    std::fprintf(stderr, "en_liti_build: %s is no translation catalog\n", argv[6]);
    return 1;
  }
  if (!read_wordnet(b.wordnet_dir, b.wn) ||
      !read_instances(b.wordnet_dir + "/data.noun", b.names)) {
    std::fprintf(stderr, "en_liti_build: cannot read WordNet files in %s\n", b.wordnet_dir.c_str());
    return 1;
  }
  if (!read_countries(argv[4], b.names, b.english ? nullptr : &b.country_names)) {
    std::fprintf(stderr, "en_liti_build: no country names in %s\n", argv[4]);
    return 1;
  }
  return 0;
}

// The language's rule object (its tokenizers and tagger as the classifier
// stage) and, for another language, its dictionary. 1 when either is missing.
int load_resources(liti_build& b) {
  b.x = new_language_liti(b.res, b.language);
  if (b.x == nullptr) {
    std::fprintf(stderr, "en_liti_build: cannot load the %s resources of %s\n", b.language.c_str(),
                 b.res.c_str());
    return 1;
  }
  if (!b.english) {
    const std::string path = b.res + "/" + b.language + ".utf8.AnaInfTagFas.mdic";
    if ((b.dictionary = load_mdic(path.c_str())) == nullptr) {
      std::fprintf(stderr, "en_liti_build: cannot load %s\n", path.c_str());
      return 1;
    }
    const std::string stop_list = b.res + "/" + b.language + ".stoplist.txt";
    std::ifstream in(stop_list);
    for (std::string w; std::getline(in, w);)
      if (!w.empty()) b.stop_words.insert(w);
    if (!in.eof() || b.stop_words.empty()) {
      std::fprintf(stderr, "en_liti_build: cannot read %s\n", stop_list.c_str());
      return 1;
    }
  }
  return 0;
}

// A word of the language itself: an analysis ("lemma:Tag") that is no
// proper noun and whose lemma is the word ("essen:VInf"), not another
// word's form ("pari:NPl" of "paris") nor a name ("madrid:PN").
bool word_of_language(const std::string& lower, mdic* dictionary, d_string* analyses) {
  clear_d_string(analyses);
  if (lookup_word_mdic(analyses, lower.c_str(), dictionary) == 0) return false;
  const std::string all = get_d_string(analyses);
  for (size_t at = 0; at < all.size();) {
    const size_t comma = std::min(all.find(',', at), all.size());
    const std::string a = all.substr(at, comma - at);
    const size_t colon = a.find(':');
    if (colon != std::string::npos && a.substr(0, colon) == lower && a.substr(colon + 1) != "PN")
      return true;
    at = comma + 1;
  }
  return false;
}

// An English word, lower-cased. In English, a common noun of WordNet, a
// verb, an adjective or an adverb ("job", "bush"); in another language's
// text, which quotes English words, a verb, adjective or adverb that
// WordNet's tagged texts use ("here", "white", "key"). With forms, also the
// plural of such a word or its verb form in -s ("bridges", "marks").
bool english_word(const liti_build& b, const std::string& lower, bool forms) {
  auto word = [&](const std::string& w) {
    return b.english ? b.names.common.count(w) || b.wn.verb.lemmas.count(w) ||
                           b.wn.adj.lemmas.count(w) || b.wn.adv.lemmas.count(w)
                     : b.used_words.count(w) != 0;
  };
  if (word(lower)) return true;
  if (!forms || lower.size() < 3 || lower.back() != 's') return false;
  const std::string plural_of = lemma_of(b.wn, lower, "Npl");
  return (plural_of != lower && word(plural_of)) || word(lower.substr(0, lower.size() - 1));
}

// Names as the word tokenizer splits them; the ambiguous ones left out.
void collect_names(liti_build& b) {
  li_classifier* c = b.x->classifier;
  d_string* analyses = new_d_string(256);
  std::set<std::vector<std::string>> ambiguous, first_places;
  for (const char* pos : {"verb", "adj", "adv"}) {
    const std::set<std::string> t = tagged_lemmas(b.wordnet_dir + "/index." + pos);
    b.used_words.insert(t.begin(), t.end());
  }
  auto add_names = [&](const std::set<std::string>& list, const char* concept_name) {
    for (const std::string& n : list) {
      std::vector<std::string> words = tokenize(c->word_tokenizer, n);
      if (words.empty() || words.size() > 6 || !capitalised(words[0])) continue;
      // Two or three capitals stand for many things in technical text ("ID",
      // "CA", "OK" are states too), but for the countries ("US", "UK").
      if (words.size() == 1 && short_acronym(words[0]) && !b.names.country_place.count(n)) continue;
      const bool place = std::string(concept_name) == "PLACE";
      const bool major = place && b.names.major_place.count(n);
      // A person whose name alone is also the name of a university or a
      // building ("Harvard" is Harvard University more often than John
      // Harvard) is a name of two kinds.
      if (words.size() == 1 && std::string(concept_name) == "PERSON" && b.names.artifact.count(n))
        continue;
      if (words.size() == 1 && b.english) {
        // A place that is a name first may also be a common noun ("China",
        // "Turkey") or a word that WordNet's tagged texts never use as
        // verb, adjective or adverb ("Japan"), not one they do ("Nice",
        // "Reading").
        const std::string lower = lower_ascii(words[0]);
        if (major ? b.used_words.count(lower) != 0 : english_word(b, lower, !place)) continue;
      } else if (words.size() == 1 && !b.names.country.count(n)) {
        // In another language, a one-word name that is one of its own words
        // ("Essen") or of its stop words (the Portuguese article "Uma"), but
        // for the countries as the language names them. Nor is a person or
        // an organization named by an English word, which technical text
        // quotes ("Here", "White", "Key").
        const std::string lower = lower_ascii(words[0]);
        if (b.stop_words.count(lower) || word_of_language(lower, b.dictionary, analyses) ||
            (!place && english_word(b, lower, true)))
          continue;
      }
      if (major) {
        first_places.insert(words);
        b.name_rules[words] = concept_name;
        continue;
      }
      auto [it, fresh] = b.name_rules.emplace(words, concept_name);
      if (!fresh && it->second != concept_name) ambiguous.insert(words);
    }
  };
  add_names(b.names.person, "PERSON");
  add_names(b.names.place, "PLACE");
  add_names(b.names.organization, "ORGANIZATION");
  // A name of two kinds is left out, but for places that are names first
  // ("Paris", "Washington", "France").
  for (const auto& w : ambiguous)
    if (!first_places.count(w)) b.name_rules.erase(w);
  free_d_string(analyses);
}

// The labels, sorted: concepts, tags and name words; each gets its id and
// the rule object its alphabet.
void make_labels(liti_build& b) {
  std::set<std::string> label_set = {"NOUN_GROUP", "ORGANIZATION", "PERSON", "PLACE"};
  if (!b.english) b.tags = tags_of(b.x->classifier->tagger);
  const std::string& language = b.language;
  b.of = language == "fr"   ? std::vector<std::string>{"de", "d'", "d’", "du", "des"}
         : language == "es" ? std::vector<std::string>{"de", "del"}
         : language == "it" ? std::vector<std::string>{"di", "del", "della", "dei", "delle"}
         : language == "pt" ? std::vector<std::string>{"de", "do", "da", "dos", "das"}
                            : std::vector<std::string>{};
  if (b.english) {
    label_set.insert({":A", ":N", ":Npl", ":PN"});
    b.tags.proper = {":PN"};
  }
  label_set.insert(b.tags.proper.begin(), b.tags.proper.end());
  label_set.insert(b.tags.nouns.begin(), b.tags.nouns.end());
  label_set.insert(b.tags.adjectives.begin(), b.tags.adjectives.end());
  label_set.insert(b.of.begin(), b.of.end());
  for (const auto& rule : b.name_rules) label_set.insert(rule.first.begin(), rule.first.end());
  const std::vector<std::string> labels(label_set.begin(), label_set.end());
  for (size_t i = 0; i < labels.size(); ++i)
    b.id[labels[i]] = kFirstLabel + static_cast<uint32_t>(i);
  b.x->alphabet = rule_alphabet(labels);
  ref_take(b.x->alphabet->refcount);
}

// Noun groups: every sequence of one to three modifiers and a head. In
// another language, adjectives before a noun, and in the Romance languages
// adjectives after it and "de" with a second noun.
void make_groups(liti_build& b) {
  auto group = [&](const std::vector<std::vector<std::string>>& slots) {
    std::vector<std::vector<std::string>> paths = {{}};
    for (const auto& slot : slots) {
      std::vector<std::vector<std::string>> longer;
      for (const auto& p : paths)
        for (const std::string& label : slot) {
          longer.push_back(p);
          longer.back().push_back(label);
        }
      paths = std::move(longer);
    }
    for (const auto& p : paths) {
      rule_path r{{}, b.id["NOUN_GROUP"], kNounGroupRank + 2 * static_cast<uint32_t>(p.size() - 1)};
      for (const std::string& label : p) r.labels.push_back(b.id[label]);
      b.groups.push_back(r);
    }
  };
  if (!b.english && !b.tags.nouns.empty() && !b.tags.adjectives.empty()) {
    const auto& a = b.tags.adjectives;
    const auto& n = b.tags.nouns;
    for (size_t k = 1; k <= 3; ++k) {
      std::vector<std::vector<std::string>> slots(k, a);
      slots.push_back(n);
      group(slots);
    }
    if (romance(b.language)) {
      group({n, a});
      group({n, a, a});
      group({n, b.of, n});
    }
  }
  const std::vector<std::string> modifiers = {":A", ":N"}, heads = {":N", ":Npl"};
  for (uint32_t n = 1; n <= 3 && b.english; ++n)
    for (uint32_t combo = 0; combo < (1u << n); ++combo)
      for (const std::string& head : heads) {
        rule_path r{{}, b.id["NOUN_GROUP"], kNounGroupRank + 2 * n};
        for (uint32_t k = 0; k < n; ++k) r.labels.push_back(b.id[modifiers[(combo >> k) & 1]]);
        r.labels.push_back(b.id[head]);
        b.groups.push_back(r);
      }
}

// One rule a name, ranked by its word count. A person's name of one word
// is mostly a first or a last name: beside one or two proper nouns
// ("Simon McVittie", "Neil Williams", "Martin Eberhard Schauer") the person
// is the whole name, which the longer rule finds.
void make_entities(liti_build& b) {
  auto add = [&](const std::vector<uint32_t>& labels, const std::string& concept_name) {
    b.entities.push_back(
        {labels, b.id[concept_name], kNameRank + static_cast<uint32_t>(labels.size())});
  };
  for (const auto& [words, concept_name] : b.name_rules) {
    std::vector<uint32_t> labels;
    for (const std::string& w : words) labels.push_back(b.id[w]);
    add(labels, concept_name);
    if (words.size() != 1 || concept_name != "PERSON") continue;
    const uint32_t name = labels[0];
    for (const std::string& tag : b.tags.proper) {
      const uint32_t p = b.id[tag];
      for (const std::vector<uint32_t>& around :
           {std::vector<uint32_t>{name, p}, {name, p, p}, {p, name}, {p, p, name}, {p, name, p}})
        add(around, concept_name);
    }
  }
}

// The rule automata into the rule object, and the object into its file.
int write_rules(liti_build& b) {
  for (const auto* rules : {&b.entities, &b.groups}) {
    if (rules->empty()) continue;
    li* l = rule_li(*rules);
    if (l == nullptr) return 1;
    b.x->lis.push_back(l);
  }
  b.x->li_count = static_cast<uint32_t>(b.x->lis.size());
  std::fprintf(stderr, "en_liti_build: %s: %zu name rules, %zu noun-group rules\n",
               b.language.c_str(), b.entities.size(), b.groups.size());
  if (save_liti(b.out.c_str(), b.x) == 1 && chmod(b.out.c_str(), 0644) == 0) return 0;
  std::fprintf(stderr, "en_liti_build: cannot write %s\n", b.out.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  liti_build b;
  if (const int status = read_sources(b, argc, argv); status != 0) return status;
  if (load_resources(b) != 0) return 1;
  collect_names(b);
  make_labels(b);
  make_groups(b);
  make_entities(b);
  return write_rules(b);
}
