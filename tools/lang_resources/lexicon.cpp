#include "lexicon.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace lang_resources {

namespace {

bool read_json(const std::string& path, nlohmann::json& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out = nlohmann::json::parse(in, nullptr, false);
  return !out.is_discarded() && out.is_object();
}

void add(lexicon& out, const nlohmann::json& form, const std::string& lemma, const char* tag) {
  if (form.is_string()) out.push_back({form.get<std::string>(), lemma, tag});
}

}  // namespace

bool read_german(const std::string& words_json, const std::string& verbs_json,
                 const std::string& adjectives_json, const std::string& closed_tsv, lexicon& out) {
  nlohmann::json words, verbs, adjectives;
  if (!read_json(words_json, words) || !read_json(verbs_json, verbs) ||
      !read_json(adjectives_json, adjectives))
    return false;
  // Nouns: case -> number -> form.
  for (const auto& [lemma, cases] : words.items()) {
    if (!cases.is_object()) continue;
    for (const char* c : {"NOM", "GEN", "DAT", "AKK"}) {
      auto it = cases.find(c);
      if (it == cases.end() || !it->is_object()) continue;
      if (auto s = it->find("SIN"); s != it->end()) add(out, *s, lemma, "NSg");
      if (auto p = it->find("PLU"); p != it->end()) add(out, *p, lemma, "NPl");
    }
  }
  // Verbs: infinitive, participles, "zu" infinitive, imperative and the
  // finite forms of four tenses and moods. A separated form (a list of the
  // verb part and its particle) is the form of the verb without the
  // particle, which has its own entry.
  for (const auto& [lemma, v] : verbs.items()) {
    if (!v.is_object()) continue;
    if (auto i = v.find("INF"); i != v.end()) add(out, *i, lemma, "VInf");
    if (auto i = v.find("PA1"); i != v.end()) add(out, *i, lemma, "VPart1");
    if (auto i = v.find("PA2"); i != v.end() && i->is_array())
      for (const auto& f : *i) add(out, f, lemma, "VPart2");
    if (auto i = v.find("EIZ"); i != v.end()) add(out, *i, lemma, "VZu");
    if (auto i = v.find("IMP"); i != v.end() && i->is_object())
      for (const auto& [n, f] : i->items()) add(out, f, lemma, "VImp");
    for (const char* t : {"PRÄ", "PRT", "KJ1", "KJ2"}) {
      auto i = v.find(t);
      if (i == v.end() || !i->is_object()) continue;
      for (const auto& [number, persons] : i->items()) {
        if (!persons.is_object()) continue;
        for (const auto& [person, f] : persons.items()) add(out, f, lemma, "VFin");
      }
    }
  }
  for (const auto& [form, lemma] : adjectives.items())
    if (lemma.is_string()) out.push_back({form, lemma.get<std::string>(), "A"});
  std::ifstream closed(closed_tsv);
  if (!closed) return false;
  std::string line;
  while (std::getline(closed, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    lexicon_row r;
    if (std::getline(f, r.form, '\t') && std::getline(f, r.lemma, '\t') && std::getline(f, r.tag))
      out.push_back(std::move(r));
  }
  normalise(out);
  return true;
}

namespace {

// The tag of a Lefff entry; "" for entries left out.
std::string french_tag(const std::string& category, const std::string& features) {
  static const std::map<std::string, std::string> fixed = {
      {"adj", "A"},       {"adv", "ADV"},    {"advneg", "ADV"}, {"advm", "ADV"},
      {"advp", "ADV"},    {"det", "DET"},    {"prep", "PREP"},  {"coo", "CONJ"},
      {"csu", "CONJ"},    {"que", "CONJ"},   {"np", "PN"},      {"pres", "INTJ"},
      {"pro", "PRO"},     {"cln", "PRO"},    {"cla", "PRO"},    {"cld", "PRO"},
      {"clr", "PRO"},     {"cll", "PRO"},    {"clg", "PRO"},    {"clar", "PRO"},
      {"cldr", "PRO"},    {"pri", "PRO"},    {"prel", "PRO"},   {"ce", "PRO"},
      {"ilimp", "PRO"},   {"clneg", "ADV"},  {"poncts", "sep"}, {"ponctw", "sep"},
      {"parento", "sep"}, {"parentf", "sep"}};
  if (category == "nc") return features.find('p') != std::string::npos ? "NPl" : "NSg";
  if (category == "v" || category == "auxAvoir" || category == "auxEtre") {
    if (features.find('W') != std::string::npos) return "VInf";
    if (features.find('K') != std::string::npos) return "VPP";
    if (features.find('G') != std::string::npos) return "VPpr";
    return "VFin";
  }
  auto it = fixed.find(category);
  return it == fixed.end() ? "" : it->second;
}

}  // namespace

bool read_french(const std::string& lefff_mlex, lexicon& out) {
  std::ifstream in(lefff_mlex);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string form, category, lemma, features;
    if (!std::getline(f, form, '\t') || !std::getline(f, category, '\t') ||
        !std::getline(f, lemma, '\t'))
      continue;
    std::getline(f, features, '\t');
    const std::string tag = french_tag(category, features);
    // Lefff writes some lemmas with a sense number ("être__1").
    const size_t sense = lemma.find("__");
    if (sense != std::string::npos) lemma.erase(sense);
    // Clitic pronouns have their category as lemma ("il", "cln"): their
    // lemma is the form.
    if (lemma == category) lemma = form;
    if (!tag.empty() && tag != "sep") out.push_back({form, lemma, tag});
  }
  normalise(out);
  return !out.empty();
}

int tag_rank(const std::string& language, const std::string& tag) {
  // Without contextual rules the first tag of an entry is the tag of the
  // word. Function words come before content words. German: nouns (written
  // with a capital, rarely ambiguous with the rest) before verbs, finite
  // forms first, then adjectives. French: prepositions before determiners
  // ("de"), then pronouns; finite verbs and past participles before nouns
  // ("est", "venu"), nouns before the other verb forms and adjectives.
  static const std::vector<std::string> german = {
      "DET", "PRO", "WPRO", "POSD", "PREP", "CONJ", "E",      "Num",    "ADV", "NSg",
      "NPl", "PN",  "VFin", "VInf", "VImp", "VZu",  "VPart2", "VPart1", "A"};
  static const std::vector<std::string> french = {"PREP", "DET", "PRO", "CONJ", "ADV",
                                                  "VFin", "VPP", "NSg", "NPl",  "VInf",
                                                  "VPpr", "A",   "PN",  "INTJ"};
  const auto& order = language == "de" ? german : french;
  auto it = std::find(order.begin(), order.end(), tag);
  return static_cast<int>(it - order.begin());
}

void normalise(lexicon& rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const lexicon_row& r) {
                              if (r.form.empty() || r.lemma.empty() || r.tag.empty()) return true;
                              for (unsigned char c : r.form)
                                if (c < 0x21 || c == ',') return true;
                              for (unsigned char c : r.lemma)
                                if (c < 0x21 || c == ',' || c == ':') return true;
                              return false;
                            }),
             rows.end());
  auto key = [](const lexicon_row& r) { return std::tie(r.form, r.lemma, r.tag); };
  std::sort(rows.begin(), rows.end(),
            [&](const auto& a, const auto& b) { return key(a) < key(b); });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [&](const auto& a, const auto& b) { return key(a) == key(b); }),
             rows.end());
}

lexicon held_out_rows(lexicon& rows) {
  std::set<std::pair<std::string, std::string>> pairs;
  for (const lexicon_row& r : rows) pairs.emplace(r.lemma, r.tag);
  std::set<std::pair<std::string, std::string>> out;
  size_t i = 0;
  for (const auto& p : pairs)
    if (i++ % 10 == 9) out.insert(p);
  lexicon held, kept;
  for (lexicon_row& r : rows) (out.count({r.lemma, r.tag}) ? held : kept).push_back(std::move(r));
  rows = std::move(kept);
  return held;
}

std::string word_class(const std::string& tag) {
  if (tag == "NSg" || tag == "NPl") return "N";
  if (!tag.empty() && tag[0] == 'V') return "V";
  return tag;
}

}  // namespace lang_resources
