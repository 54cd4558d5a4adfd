#include "lexicon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "lang_data.h"
#include "lang_north.h"
#include "lang_romance.h"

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

// Names of a Unix system that messages and documentation write as they are,
// in lower case: user and group names, commands, maintainer scripts and
// streams ("Sólo root puede", "Die Datei passwd", "addgroup avec deux
// noms"). The development samples tag them as names; the tagger read them
// as unknown words, that is nouns. Each becomes a name where the lexicon
// has no reading of its own for it.
void add_system_names(lexicon& out) {
  static const char* const names[] = {
      "root",    "passwd",    "apt",       "apt-get",  "aptitude", "dpkg",    "adduser", "addgroup",
      "deluser", "delgroup",  "useradd",   "userdel",  "groupadd", "sudo",    "setenv",  "getenv",
      "getopts", "mapfile",   "locate",    "xargs",    "grep",     "sed",     "gawk",    "bash",
      "gzip",    "bzip2",     "wget",      "postinst", "postrm",   "preinst", "prerm",   "stdin",
      "stdout",  "stderr",    "umask",     "chmod",    "chown",    "mkdir",   "rmdir",   "ls",
      "systemd", "systemctl", "journalctl"};
  std::set<std::string> forms;
  for (const lexicon_row& r : out) forms.insert(r.form);
  for (const char* n : names)
    if (!forms.count(n)) out.push_back({n, n, "PN"});
}

// s with its umlauts written as their plain vowels ("Flüsse" -> "Flusse").
std::string without_umlauts(const std::string& s) {
  static const char* const pairs[][2] = {{"ä", "a"}, {"ö", "o"}, {"ü", "u"},
                                         {"Ä", "A"}, {"Ö", "O"}, {"Ü", "U"}};
  std::string out = s;
  for (const auto& p : pairs)
    for (size_t at = out.find(p[0]); at != std::string::npos; at = out.find(p[0], at))
      out.replace(at, std::strlen(p[0]), p[1]);
  return out;
}

}  // namespace

std::string todays_spelling(const std::string& lemma, const std::vector<std::string>& forms) {
  std::vector<std::string> plain;
  for (const std::string& f : forms) plain.push_back(without_umlauts(f));
  std::string out;
  size_t from = 0;
  for (size_t at = lemma.find("ß"); at != std::string::npos; at = lemma.find("ß", from)) {
    const std::string ss = without_umlauts(lemma.substr(0, at)) + "ss";
    const bool short_vowel = std::any_of(plain.begin(), plain.end(), [&](const std::string& f) {
      return f.compare(0, ss.size(), ss) == 0;
    });
    out += lemma.substr(from, at - from) + (short_vowel ? "ss" : "ß");
    from = at + std::strlen("ß");
  }
  return out + lemma.substr(from);
}

namespace {

// The lemma of the rows from first on, one word's paradigm, in today's
// spelling.
void respell_lemmas(lexicon& rows, size_t first) {
  if (first == rows.size() || rows[first].lemma.find("ß") == std::string::npos) return;
  std::vector<std::string> forms;
  for (size_t i = first; i < rows.size(); ++i) forms.push_back(rows[i].form);
  const std::string lemma = todays_spelling(rows[first].lemma, forms);
  for (size_t i = first; i < rows.size(); ++i) rows[i].lemma = lemma;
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
    const size_t first = out.size();
    for (const char* c : {"NOM", "GEN", "DAT", "AKK"}) {
      auto it = cases.find(c);
      if (it == cases.end() || !it->is_object()) continue;
      if (auto s = it->find("SIN"); s != it->end()) add(out, *s, lemma, "NSg");
      if (auto p = it->find("PLU"); p != it->end()) add(out, *p, lemma, "NPl");
    }
    // The data writes many lemmas in the spelling before 1996 ("Prozeß" of
    // "Prozesse"): they take today's.
    respell_lemmas(out, first);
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
  const size_t first_adjective = out.size();
  for (const auto& [form, lemma] : adjectives.items())
    if (lemma.is_string()) out.push_back({form, lemma.get<std::string>(), "A"});
  // The same for adjectives ("naß" of "nasse"), each lemma's forms its paradigm.
  std::map<std::string, std::vector<std::string>> adjective_paradigms;
  for (size_t i = first_adjective; i < out.size(); ++i)
    if (out[i].lemma.find("ß") != std::string::npos)
      adjective_paradigms[out[i].lemma].push_back(out[i].form);
  for (size_t i = first_adjective; i < out.size(); ++i)
    if (auto p = adjective_paradigms.find(out[i].lemma); p != adjective_paradigms.end())
      out[i].lemma = todays_spelling(p->first, p->second);
  // The adjectives come without their regular comparatives ("neuere",
  // "kleinere Dateien", "eine niedrigere Version" read as nouns): each
  // lemma's comparative, its "-er" ("-r" after "e"), with the endings of
  // its declension, where the lexicon has no such form. Comparatives that
  // change their vowel or stem are listed in the closed classes.
  std::set<std::string> adjective_forms, lemmas;
  for (const auto& [form, lemma] : adjectives.items()) {
    adjective_forms.insert(form);
    if (lemma.is_string() && lemma.get<std::string>() == form) lemmas.insert(form);
  }
  auto respelt = [&](const std::string& l) {
    auto p = adjective_paradigms.find(l);
    return p == adjective_paradigms.end() ? l : todays_spelling(l, p->second);
  };
  for (const std::string& l : lemmas) {
    if (l.size() < 3 || l.find_first_of("-0123456789") != std::string::npos) continue;
    const std::string comparative = l + (l.back() == 'e' ? "r" : "er");
    for (const char* ending : {"", "e", "en", "em", "er", "es"}) {
      const std::string f = comparative + ending;
      if (!adjective_forms.count(f)) out.push_back({f, respelt(l), "A"});
    }
  }
  // Many verb and adjective forms are listed only in the spelling before
  // 1996 ("muß", "läßt", "wußte"): each form with "ß" is also listed with
  // "ss" where the lexicon has no such form ("muss"; after a long vowel this
  // is the Swiss spelling, "grüsst").
  std::set<std::string> forms;
  for (const lexicon_row& r : out) forms.insert(r.form);
  const size_t listed = out.size();
  for (size_t i = 0; i < listed; ++i) {
    std::string ss = out[i].form;
    for (size_t at = ss.find("ß"); at != std::string::npos; at = ss.find("ß", at))
      ss.replace(at, std::string("ß").size(), "ss");
    if (ss != out[i].form && !forms.count(ss)) out.push_back({ss, out[i].lemma, out[i].tag});
  }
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
  add_system_names(out);
  add_accented_capitals(out);
  normalise(out);
  return true;
}

namespace {

// The form in capitals when one of its letters is an accented small
// letter of capital_of_letter; "" otherwise.
std::string accented_capitals(const std::string& form) {
  std::string out;
  bool accented = false;
  for (size_t i = 0; i < form.size();) {
    const auto b = static_cast<unsigned char>(form[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    const std::string upper = n == 2 ? capital_of_letter(form.substr(i, 2)) : "";
    accented = accented || !upper.empty();
    if (n == 1 && b >= 'a' && b <= 'z')
      out += static_cast<char>(b - 32);
    else
      out += upper.empty() ? form.substr(i, n) : upper;
    i += n;
  }
  return accented ? out : "";
}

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
    // lemma is the form, an elided one written out ("j'" -> "je").
    if (lemma == category) {
      lemma = form;
      if (lemma.size() >= 2 && lemma.back() == '\'') lemma.back() = 'e';
    }
    // Interrogative pronouns are marked in their lemma ("quand?",
    // "quiAcc?"): a lemma holds the word only.
    if (category == "pri" && form.find('?') == std::string::npos) {
      lemma.erase(std::remove(lemma.begin(), lemma.end(), '?'), lemma.end());
      for (const char* mark : {"Acc", "Nom"})
        if (lemma.size() > 3 && lemma.compare(lemma.size() - 3, 3, mark) == 0)
          lemma.erase(lemma.size() - 3);
    }
    if (tag.empty() || tag == "sep") continue;
    // Lefff reads the signs "<", "=" and ">" as verbs ("précéder",
    // "égaler", "suivre"): a form without a letter or digit is no word.
    if (std::none_of(form.begin(), form.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 (c & 0x80) != 0;
        }))
      continue;
    out.push_back({form, lemma, tag});
    // French text writes the apostrophe as U+2019 as often as "'": the
    // form is listed both ways, with the same lemma.
    if (form.find('\'') != std::string::npos)
      out.push_back({typographic_apostrophes(form), lemma, tag});
  }
  // Lefff lacks the contracted articles "au" and "aux" (it has "du"); its
  // noun "moins" (the sign) makes "au moins" a noun group.
  out.erase(
      std::remove_if(out.begin(), out.end(),
                     [](const lexicon_row& r) { return r.form == "moins" && r.tag == "NSg"; }),
      out.end());
  for (const char* form : {"au", "aux"}) out.push_back({form, "au", "DET"});
  // Readings that documentation never means and that the learnt rules took:
  // "plus" the participle of "plaire" and the conjunction of sums
  // ("spécifier plus de deux"), "est" the adjective ("la position d'arrêt
  // est, par défaut, ...").
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const lexicon_row& r) {
                             return (r.form == "plus" && (r.tag == "VPP" || r.tag == "CONJ")) ||
                                    (r.form == "est" && r.tag == "A");
                           }),
            out.end());
  // Lefff has "merci" only as a noun: it is also the interjection ("merci de
  // réessayer").
  out.push_back({"merci", "merci", "INTJ"});
  // Lefff has the cardinal numbers only as nouns ("le deux"): they are
  // numbers as digits are ("avec deux arguments", "Deux chaînes"), and
  // nouns no more; nor are the function words that Lefff also lists as
  // nouns ("le pour et le contre", "le plus", "l'est", "des sous"), which
  // the learnt rules took after nouns ("du périphérique pour", "par
  // défaut", "la clé est permanente" in the manual pages of fr.csv).
  const std::set<std::string> function_nouns = {"rien", "pour", "plus", "par", "est", "sous"};
  const std::set<std::string> cardinals = {"deux",  "trois",  "quatre",   "cinq",      "six",
                                           "sept",  "huit",   "neuf",     "dix",       "onze",
                                           "douze", "treize", "quatorze", "quinze",    "seize",
                                           "vingt", "trente", "quarante", "cinquante", "soixante"};
  out.erase(
      std::remove_if(out.begin(), out.end(),
                     [&](const lexicon_row& r) {
                       return (r.tag == "NSg" || r.tag == "NPl") &&
                              (cardinals.count(r.form) != 0 || function_nouns.count(r.form) != 0);
                     }),
      out.end());
  for (const char* form :
       {"deux",   "trois",    "quatre",    "cinq",     "six",      "sept",   "huit",  "neuf",
        "dix",    "onze",     "douze",     "treize",   "quatorze", "quinze", "seize", "vingt",
        "trente", "quarante", "cinquante", "soixante", "cent",     "mille"})
    out.push_back({form, form, "digit"});
  add_system_names(out);
  add_accented_capitals(out);
  // A noun with an accented letter also in capitals: the placeholders of
  // help texts ("RÉPERTOIRE"), which the tagger, lower-casing ASCII letters
  // only, would otherwise read as names.
  const size_t listed = out.size();
  for (size_t i = 0; i < listed; ++i)
    if (out[i].tag == "NSg" || out[i].tag == "NPl") {
      const std::string capitals = accented_capitals(out[i].form);
      if (!capitals.empty()) out.push_back({capitals, out[i].lemma, out[i].tag});
    }
  normalise(out);
  return !out.empty();
}

namespace {

// The Spanish tag of an analysis's tags ("n", "f", "pl" -> "Nfp"), a row of
// the Spanish role table; "" for analyses left out.
std::string spanish_tag(const std::vector<std::string>& t, const std::string& lemma) {
  auto has = [&](const char* x) { return std::find(t.begin(), t.end(), x) != t.end(); };
  if (t.empty()) return "";
  const std::string g = has("m") ? "m" : has("f") ? "f" : "";
  const std::string n = has("sg") ? "s" : has("pl") ? "p" : "";
  const std::string gn = g.empty() || n.empty() ? "" : g + n;
  const std::string& c = t[0];
  if (c == "n") return "N" + gn;
  // The interrogative adjectives "qué" and "cuánto" ("¿Qué seguridad
  // ...?", "cuántas veces") stand before their noun as determiners do.
  if (c == "adj") return (has("itg") && (lemma == "qué" || lemma == "cuánto") ? "DET" : "A") + gn;
  if (c == "adv" || c == "preadv") return "Adv";
  if (c == "prn") return "PRON";
  if (c == "det") return "DET" + gn;
  if (c == "pr") return "PREP";
  if (c == "cnjcoo") return "COORDCONJ";
  if (c == "cnjsub" || c == "cnjadv") return "CONJ";
  if (c == "np") return "PN";
  if (c == "ij") return "INTJ";
  // Relatives: adverbs ("donde"; "cuando" is a conjunction, added in
  // read_spanish), determiners ("cuyo") and pronouns ("quien", "cual").
  if (c == "rel") return has("adv") ? "Adv" : has("aa") ? "DET" + gn : "PRON";
  if (c == "num") return "digit";
  if (c == "vblex" || c == "vbser" || c == "vbhaver" || c == "vbmod") {
    if (has("inf")) return "VB";
    if (has("ger")) return "VE";
    if (has("pp")) return "VH" + gn;
    static const std::map<std::string, std::string> tense = {
        {"pri", "VP"}, {"pii", "VI"}, {"ifi", "VA"}, {"fti", "VF"}, {"cni", "VC"},
        {"prs", "VS"}, {"pis", "VM"}, {"fts", "VO"}, {"imp", "VZ"}};
    std::string base;
    for (const std::string& x : t)
      if (auto it = tense.find(x); it != tense.end()) base = it->second;
    const std::string person = has("p1") ? "1" : has("p2") ? "2" : has("p3") ? "3" : "";
    if (base.empty() || person.empty() || n.empty()) return "";
    if (base == "VZ" && person == "1" && n == "s") return "";
    return base + person + n;
  }
  return "";
}

}  // namespace

bool walk_apertium(const std::string& att, size_t max_parts, size_t max_depth,
                   const std::function<void(const std::string&, const std::string&)>& visit) {
  std::ifstream in(att);
  if (!in) return false;
  struct arc {
    uint32_t to;
    std::string in, out;
  };
  std::vector<std::vector<arc>> arcs, best_arcs;
  std::vector<bool> final, best_final;
  size_t size = 0, best_size = 0;
  // Only the largest transducer is read: the dictionary. The others (the
  // patterns of punctuation and numbers) have cycles, and the tokenizer
  // and the tagger's shape rules serve their tokens.
  auto keep = [&]() {
    if (size > best_size) {
      best_arcs = std::move(arcs);
      best_final = std::move(final);
      best_size = size;
    }
    arcs.clear();
    final.clear();
    size = 0;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line == "--") {
      keep();
      continue;
    }
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string x;
    while (std::getline(fields, x, '\t')) f.push_back(x);
    auto number = [](const std::string& t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (f.empty() || !number(f[0])) continue;
    if (f.size() >= 4) {
      if (!number(f[1])) continue;
      const uint32_t from = static_cast<uint32_t>(std::stoul(f[0])),
                     to = static_cast<uint32_t>(std::stoul(f[1]));
      if (std::max(from, to) >= arcs.size()) arcs.resize(std::max(from, to) + 1);
      arcs[from].push_back(
          {to, f[2] == "@_SPACE_@" ? " " : f[2], f[3] == "@_SPACE_@" ? " " : f[3]});
      ++size;
    } else {
      const uint32_t s = static_cast<uint32_t>(std::stoul(f[0]));
      if (s >= final.size()) final.resize(s + 1, false);
      final[s] = true;
    }
  }
  if (in.bad()) return false;
  keep();
  arcs = std::move(best_arcs);
  final = std::move(best_final);
  if (arcs.empty()) return true;
  // Every path from state 0, depth first with an explicit stack.
  struct frame {
    uint32_t state;
    size_t next, in_len, out_len, parts;
  };
  std::string form, analysis;
  std::vector<frame> stack{{0, 0, 0, 0, 1}};
  std::vector<bool> on_path(arcs.size(), false);
  on_path[0] = true;
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next == 0 && f.state < final.size() && final[f.state] && !form.empty())
      visit(form, analysis);
    if (f.next >= arcs[f.state].size() || stack.size() > max_depth) {
      on_path[f.state] = false;
      form.resize(f.in_len);
      analysis.resize(f.out_len);
      stack.pop_back();
      continue;
    }
    const arc& a = arcs[f.state][f.next++];
    if (a.to >= arcs.size() || on_path[a.to]) continue;
    const size_t parts = f.parts + (a.out == "+" ? 1 : 0);
    if (parts > max_parts) continue;
    const size_t in_len = form.size(), out_len = analysis.size();
    if (a.in != "ε") form += a.in;
    if (a.out != "ε") analysis += a.out;
    on_path[a.to] = true;
    stack.push_back({a.to, 0, in_len, out_len, parts});
  }
  return true;
}

bool read_spanish(const std::string& att, lexicon& out) {
  const bool walked =
      walk_apertium(att, SIZE_MAX, 64, [&](const std::string& form, const std::string& analysis) {
        const size_t lt = analysis.find('<');
        // A preposition joined with the article ("al", "del": a<pr>+el<det>...)
        // is the preposition; a verb with enclitic pronouns ("hacerlo",
        // "dámelo": dar<vblex><imp>...+me<prn><enc>...+lo<prn><enc>...) the
        // verb.
        const size_t plus = analysis.find('+');
        bool joined = false;
        if (plus != std::string::npos && lt != std::string::npos && lt < plus) {
          const bool contraction = analysis.compare(lt, 4, "<pr>") == 0 &&
                                   analysis.compare(plus + 1, 8, "el<det><") == 0;
          bool enclitic = analysis.compare(lt, 3, "<vb") == 0;
          for (size_t p = plus; enclitic && p != std::string::npos; p = analysis.find('+', p + 1)) {
            const size_t next = analysis.find('+', p + 1);
            enclitic = analysis.substr(p, next == std::string::npos ? next : next - p)
                           .find("<prn><enc>") != std::string::npos;
          }
          joined = contraction || enclitic;
        }
        if (lt != std::string::npos && lt > 0 && (plus == std::string::npos || joined)) {
          std::vector<std::string> tags;
          for (size_t a = lt; a < (joined ? plus : analysis.size());) {
            const size_t b = analysis.find('>', a);
            if (b == std::string::npos) break;
            tags.push_back(analysis.substr(a + 1, b - a - 1));
            a = b + 1;
          }
          const std::string tag = spanish_tag(tags, analysis.substr(0, lt));
          if (!tag.empty()) out.push_back({form, analysis.substr(0, lt), tag});
        }
      });
  if (!walked) return false;
  // Readings the analyser lacks: "e" (before an i-sound) is "y"; "fuera"
  // also the adverb ("fuera de rango"); "todo" also the determiner of an
  // article ("todos los problemas"); "nada" also the pronoun ("no hay
  // nada"); "que" also the relative pronoun ("el paquete que falta"), which
  // the analyser tags as a relative of its own; "cuando", a relative adverb
  // there, only the conjunction ("cuando el TIPO es b"); "id" also the noun
  // ("un ID de proceso"), which documentation means rather than the
  // imperative of "ir".
  static const char* const added[][3] = {
      {"e", "e", "COORDCONJ"},         {"fuera", "fuera", "Adv"},  {"todo", "todo", "DETms"},
      {"toda", "todo", "DETfs"},       {"todos", "todo", "DETmp"}, {"todas", "todo", "DETfp"},
      {"nada", "nada", "PRON"},        {"que", "que", "PRON"},     {"cuando", "cuando", "CONJ"},
      {"entonces", "entonces", "Adv"}, {"id", "id", "Nms"},        {"como", "como", "CONJ"}};
  for (const auto& a : added) out.push_back({a[0], a[1], a[2]});
  // "e" in running text is the conjunction; the letter's name, a noun
  // ("la e"), left out, as it outweighed the conjunction ("malo e
  // inconsistente").
  // "entonces" is the adverb ("entonces la primera línea"), which the
  // analyser has as a conjunction; "nada" the pronoun ("no hay nada que
  // hacer"), never "nadar" nor the adverb of degree in documentation.
  // "como" is the preposition ("como principal") or the conjunction ("tal
  // como se describe", "tan simple como"), which the analyser has as a
  // relative adverb; "ser" only the verb ("puede ser"), "resulta" too
  // ("su medio resulta imposible"); "más" the adverb, also before a noun
  // ("más firmas"), never the adjective.
  // "igual", "menor" and "mayor" are the adjectives of comparisons ("es
  // igual", "menor o igual que ARG2"), never nouns there nor "igual" the
  // adverb.
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const lexicon_row& r) {
                             const bool comparison =
                                 r.form == "igual" || r.form == "menor" || r.form == "mayor";
                             return (comparison && (r.tag[0] == 'N' || r.tag == "Adv")) ||
                                    (r.form == "e" && r.tag[0] == 'N') ||
                                    (r.form == "cuando" && r.tag == "Adv") ||
                                    (r.form == "entonces" && r.tag == "CONJ") ||
                                    (r.form == "nada" && r.tag != "PRON") ||
                                    (r.form == "como" && r.tag == "Adv") ||
                                    (r.form == "ser" && r.tag[0] == 'N') ||
                                    (r.form == "resulta" && r.tag[0] == 'N') ||
                                    (r.form == "más" && r.tag[0] == 'A' && r.tag != "Adv");
                           }),
            out.end());
  // An adjective of an agent in "-dor" is also its noun ("un revocador
  // designado", "como revocador"), which the analyser lacks for some.
  const size_t analysed = out.size();
  std::set<std::pair<std::string, std::string>> nouns;  // form, tag
  for (const lexicon_row& r : out)
    if (r.tag[0] == 'N') nouns.emplace(r.form, r.tag);
  auto agent = [](const std::string& form) {
    for (const char* end : {"dor", "dora", "dores", "doras"}) {
      const size_t n = std::strlen(end);
      if (form.size() > n + 2 && form.compare(form.size() - n, n, end) == 0) return true;
    }
    return false;
  };
  for (size_t i = 0; i < analysed; ++i) {
    const lexicon_row r = out[i];
    if (r.tag.size() != 3 || r.tag[0] != 'A' || r.tag == "Adv" || !agent(r.form)) continue;
    const std::string noun = "N" + r.tag.substr(1);
    if (!nouns.count({r.form, noun})) out.push_back({r.form, r.lemma, noun});
  }
  add_system_names(out);
  add_accented_capitals(out);
  // A noun with an accented letter also in capitals: the placeholders of
  // help texts ("EXPRESIÓN", "TUBERÍA", "NÚMEROs"), which the tagger, lower-
  // casing ASCII letters only, would otherwise read as names.
  const size_t listed = out.size();
  for (size_t i = 0; i < listed; ++i)
    if (out[i].tag[0] == 'N') {
      const std::string capitals = accented_capitals(out[i].form);
      if (!capitals.empty()) out.push_back({capitals, out[i].lemma, out[i].tag});
    }
  normalise(out);
  return !out.empty();
}

bool each_compound_head(const std::string& aff, const std::string& dic,
                        const std::function<void(const std::string&)>& each) {
  std::ifstream a(aff), d(dic);
  if (!a || !d) return false;
  std::string line, begin;
  bool long_flags = false;
  std::vector<std::string> rules;
  while (std::getline(a, line)) {
    std::istringstream f(line);
    std::string key, value;
    f >> key >> value;
    if (key == "FLAG") long_flags = value == "long";
    if (key == "COMPOUNDBEGIN") begin = value;
    if (key == "SFX" || key == "PFX") rules.push_back(line);
  }
  const size_t width = long_flags ? 2 : 1;
  if (begin.size() != width) return false;
  auto gives = [&](const std::string& flags, const std::set<std::string>& wanted) {
    for (size_t i = 0; i + width <= flags.size(); i += width)
      if (wanted.count(flags.substr(i, width))) return true;
    return false;
  };
  // Affix rules "SFX f 0 0/flags ." that add nothing and give the flag.
  std::set<std::string> flags{begin};
  for (const std::string& r : rules) {
    std::istringstream f(r);
    std::string key, flag, strip, add;
    f >> key >> flag >> strip >> add;
    const size_t slash = add.find('/');
    if (flag.size() == width && strip == "0" && slash != std::string::npos &&
        add.substr(0, slash) == "0" && gives(add.substr(slash + 1), {begin}))
      flags.insert(flag);
  }
  std::getline(d, line);  // the number of words
  while (std::getline(d, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos || slash == 0) continue;
    const std::string word_flags =
        line.substr(slash + 1, line.find_first_of(" \t", slash) - slash - 1);
    if (gives(word_flags, flags)) each(line.substr(0, slash));
  }
  return !d.bad();
}

bool read_compound_heads(const std::string& aff, const std::string& dic,
                         std::vector<std::string>& out) {
  return each_compound_head(aff, dic, [&](const std::string& w) { out.push_back(w); });
}

int tag_rank(const std::string& language, const std::string& tag) {
  // Without contextual rules the first tag of an entry is the tag of the
  // word. Function words come before content words. German: nouns (written
  // with a capital, rarely ambiguous with the rest) before verbs, finite
  // forms first, then adjectives. French: prepositions before determiners
  // ("de"), then pronouns; finite verbs and past participles before
  // adjectives ("est", "venu"), adjectives before nouns (Lefff lists many
  // adjectives also as nouns: "interne", "immédiat"; chosen on the
  // development sample), nouns before the other verb forms.
  static const std::vector<std::string> german = {
      "DET", "PRO", "WPRO", "POSD", "PREP", "CONJ", "E",      "Num",    "ADV", "NSg",
      "NPl", "PN",  "VFin", "VInf", "VImp", "VZu",  "VPart2", "VPart1", "A"};
  static const std::vector<std::string> french = {"PREP", "DET",  "PRO", "CONJ", "ADV",
                                                  "VFin", "VPP",  "A",   "NSg",  "NPl",
                                                  "VInf", "VPpr", "PN",  "INTJ"};
  if (const int rank = northern_tag_rank(language, tag); rank >= 0) return rank;  // nl, sv, pl
  if (language == "it" || language == "pt") return romance_tag_rank(language, tag);
  if (language == "es") {
    // Spanish tags carry gender, number and person: ranked by their
    // beginning, finite verbs before nouns before the other verb forms.
    static const std::vector<std::string> spanish = {
        "PREP", "DET", "PRON", "COORDCONJ", "CONJ", "Adv", "VP", "VI", "VA", "VF",   "VC",   "VS",
        "VM",   "VO",  "VZ",   "N",         "VH",   "VB",  "VE", "A",  "PN", "INTJ", "digit"};
    // The first person singular of the present comes after the nouns and
    // adjectives it shares its form with ("archivo", "interno", "registro"):
    // documentation rarely says "I".
    if (tag.rfind("VP1s", 0) == 0) return 20;  // after "A"
    // So do the forms of the second person ("enlaces", "señales", "id"):
    // documentation addresses its reader as "usted".
    if (tag.size() == 4 && tag[0] == 'V' && tag[2] == '2') return 20;
    for (size_t i = 0; i < spanish.size(); ++i)
      if (tag.rfind(spanish[i], 0) == 0) return static_cast<int>(i);
    return static_cast<int>(spanish.size());
  }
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

std::string capital_of_letter(const std::string& letter) {
  if (letter.size() != 2) return "";
  const auto a = static_cast<unsigned char>(letter[0]), b = static_cast<unsigned char>(letter[1]);
  // Latin-1's small letters but the division sign and ÿ.
  if (a == 0xC3 && b >= 0xA0 && b <= 0xBE && b != 0xB7)
    return std::string{letter[0], static_cast<char>(b - 0x20)};
  // Polish letters of Latin Extended-A: ą ć ę ł ń ś ź ż.
  static const std::pair<const char*, const char*> pairs[] = {{"ą", "Ą"}, {"ć", "Ć"}, {"ę", "Ę"},
                                                              {"ł", "Ł"}, {"ń", "Ń"}, {"ś", "Ś"},
                                                              {"ź", "Ź"}, {"ż", "Ż"}};
  for (const auto& [lower, upper] : pairs)
    if (letter == lower) return upper;
  return "";
}

void add_accented_capitals(lexicon& rows) {
  const size_t n = rows.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& f = rows[i].form;
    const auto b = f.empty() ? 0u : static_cast<unsigned char>(f[0]);
    const std::string capital = (b >> 5) == 6 ? capital_of_letter(f.substr(0, 2)) : "";
    if (!capital.empty()) rows.push_back({capital + f.substr(2), rows[i].lemma, rows[i].tag});
  }
}

std::string lower_first(const std::string& w) {
  std::string s = w;
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z')
    s[0] = static_cast<char>(s[0] + 32);
  else if (s.size() > 1 && static_cast<unsigned char>(s[0]) == 0xC3 &&
           static_cast<unsigned char>(s[1]) >= 0x80 && static_cast<unsigned char>(s[1]) <= 0x9E &&
           static_cast<unsigned char>(s[1]) != 0x97)
    s[1] = static_cast<char>(s[1] + 0x20);
  return s;
}

std::string word_class(const std::string& tag) {
  if (tag == "NSg" || tag == "NPl" || (tag.size() <= 3 && tag[0] == 'N' && tag != "Num"))
    return "N";
  if (!tag.empty() && tag[0] == 'V') return "V";
  if (tag.size() <= 3 && tag[0] == 'A' && tag != "ADV") return "A";  // Spanish Ams, Afp
  if (tag.rfind("DET", 0) == 0) return "DET";
  return tag;
}

}  // namespace lang_resources
