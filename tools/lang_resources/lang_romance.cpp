#include "lang_romance.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "lang_data.h"

namespace lang_resources {

namespace {

// One part of an analysis: "lemma<t1><t2>...".
struct part {
  std::string lemma;
  std::vector<std::string> tags;
  bool has(const char* t) const { return std::find(tags.begin(), tags.end(), t) != tags.end(); }
  // "m", "f" or "" (both genders, neuter, none).
  std::string gender() const { return has("m") ? "m" : has("f") ? "f" : ""; }
  // "s", "p" or "" (either number, none).
  std::string number() const { return has("sg") ? "s" : has("pl") ? "p" : ""; }
  std::string gn() const {
    const std::string g = gender(), n = number();
    return g.empty() || n.empty() ? "" : g + n;
  }
  std::string person() const { return has("p1") ? "1" : has("p2") ? "2" : has("p3") ? "3" : ""; }
};

// The parts of an analysis; empty when one has no tag. A "#" marks where the
// invariable rest of a multiword lemma follows its tags ("palavra<n>#-chave"):
// the rest is put back in the lemma.
std::vector<part> parts_of(const std::string& analysis) {
  std::vector<part> out;
  size_t at = 0;
  while (at <= analysis.size()) {
    size_t end = analysis.find('+', at);
    if (end == std::string::npos) end = analysis.size();
    std::string text = analysis.substr(at, end - at);
    std::string rest;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
      rest = text.substr(hash + 1);
      text.erase(hash);
    }
    const size_t lt = text.find('<');
    if (lt == std::string::npos || lt == 0) return {};
    part p{text.substr(0, lt) + rest, {}};
    for (size_t a = lt; a < text.size();) {
      const size_t b = text.find('>', a);
      if (text[a] != '<' || b == std::string::npos) return {};
      p.tags.push_back(text.substr(a + 1, b - a - 1));
      a = b + 1;
    }
    out.push_back(std::move(p));
    at = end + 1;
  }
  return out;
}

bool is_verb(const part& p) {
  const std::string& c = p.tags[0];
  return c == "vblex" || c == "vbser" || c == "vbhaver" || c == "vbmod";
}

// The person and number of a finite verb or a personal pronoun: "1s",
// "3p"; "" when either is missing.
std::string person_number(const part& p) {
  const std::string person = p.person(), n = p.number();
  return person.empty() || n.empty() ? "" : person + n;
}

// The tag of a verb part; tense letters are each language's own.
std::string verb_tag(const part& p, const std::map<std::string, std::string>& tenses,
                     const std::string& infinitive, const std::string& gerund,
                     const std::string& participle) {
  if (p.has("inf")) return infinitive;
  if (p.has("ger")) return gerund;
  if (p.has("pp")) return participle;
  for (const std::string& t : p.tags)
    if (auto it = tenses.find(t); it != tenses.end()) {
      const std::string pn = person_number(p);
      return pn.empty() ? "" : it->second + pn;
    }
  return "";
}

// The personal pronoun tag of person and number with gender: the rows name
// the gender in the plural ("1mp", "1fp") and in the third person ("3ms"),
// and have "1s", "2s", "3s", "3p" where the gender is open.
std::string person_suffix(const part& p, bool gender_in_plural) {
  const std::string person = p.person(), n = p.number().empty() ? "s" : p.number();
  const std::string g = p.gender();
  if (person == "3") return "3" + g + n;
  if (n == "p" && gender_in_plural) return person + (g.empty() ? "m" : g) + "p";
  return person + n;
}

bool in(const std::string& w, std::initializer_list<const char*> list) {
  for (const char* x : list)
    if (w == x) return true;
  return false;
}

// Italian. Finite tenses: present W, imperfect X, past historic Y, future F,
// conditional K, present subjunctive J, imperfect subjunctive H, imperative
// Q; infinitive VI, gerund VG, past participle VU (with gender and number)
// or Vpastpart, present participle VZ.
const std::map<std::string, std::string> kItalianTenses = {
    {"pri", "VW"}, {"pii", "VX"}, {"ifi", "VY"}, {"fti", "VF"},
    {"cni", "VK"}, {"prs", "VJ"}, {"pis", "VH"}, {"imp", "VQ"}};

std::string italian_verb(const part& p) {
  if (p.has("pp")) return p.gn().empty() ? "Vpastpart" : "VU" + p.gn();
  if (p.has("pprs")) return p.gn().empty() ? "" : "VZ" + p.gn();
  const std::string t = verb_tag(p, kItalianTenses, "VI", "VG", "");
  // The imperative has no first person singular.
  return t == "VQ1s" ? "" : t;
}

std::string italian_pronoun(const part& p, const std::string& form) {
  const std::string g = p.gender(), n = p.number().empty() ? "s" : p.number();
  if (p.has("itg")) return "INTPRO" + std::string(form == "chi" ? "h" : g.empty() ? "a" : g) + n;
  if (!p.person().empty()) {
    if (p.has("tn"))
      return (in(form, {"me", "te", "sé", "se"}) ? "DJPRO" : "SPRO") + person_suffix(p, true);
    if (p.has("ref")) return "ROPRO" + p.person() + n;
    if (p.person() == "3" && p.lemma == "gli")
      return "IOPRO3" + (p.gn().empty() ? n : p.gn());  // "gli", "le" (to him, to her)
    if (p.person() == "3") return "DOPRO3" + (p.has("nt") ? "ns" : p.gn().empty() ? n : p.gn());
    return "DOPRO" + p.person() + n;
  }
  if (p.has("pro")) return p.has("nt") ? "DOPRO3ns" : "PRO";  // "ci", "ne"
  if (in(p.lemma, {"questo", "quello", "codesto", "ciò", "costui", "colui", "costei", "colei"}))
    return "DEMPRO" + (p.has("nt") ? std::string("ns") : p.gn().empty() ? "ms" : p.gn());
  if (in(p.lemma, {"qualcuno", "ognuno", "nessuno", "chiunque", "alcuno", "ciascuno"}))
    return "INDEFPRO" + std::string(g.empty() ? "h" : g) + n;
  if (in(p.lemma, {"tutto", "niente", "nulla", "qualcosa", "altro", "molto", "poco", "tanto",
                   "troppo", "parecchio", "certo", "vario"}))
    return "INDEFPRO" + std::string(g.empty() ? "a" : g) + n;
  return p.gn().empty() ? "PRO" : "PRO" + p.gn();
}

// The tag of a one-part Italian analysis; "" to leave it out.
std::string italian_tag(const part& p, const std::string& form) {
  const std::string& c = p.tags[0];
  const std::string gn = p.gn();
  if (is_verb(p)) return italian_verb(p);
  if (c == "n") return "N" + gn;
  if (c == "adj") return "A" + gn;
  if (c == "adv" || c == "preadv") return p.has("itg") ? "INTPROadv" : "AVV";
  if (c == "det" || c == "predet") return "DET" + gn;
  if (c == "prn") return italian_pronoun(p, form);
  if (c == "rel") return p.has("adv") ? "RELPROAdv" : gn.empty() ? "RELPRO" : "RELPRO" + gn;
  if (c == "pr") return "PREP";
  if (c == "cnjcoo") return "COORDCONG";
  if (c == "cnjsub" || c == "cnjadv") return "CONG";
  if (c == "ij") return "ESC";
  if (c == "num") return "digit";
  if (c == "np") return p.has("top") ? "PNG" : "PN";
  return "";
}

// The articulated preposition tags of the Italian role table: "PA", the
// preposition's letters, the article's series and gender and number.
// Series 302: with "lo", "gli" ("allo", "degli"); 41: with "la", "le" or
// the elided "l'" ("alla", "dell'"); the series of "il", "i" ("al", "dei")
// is each preposition's own number.
const std::set<std::string> kItalianArticulated = {
    "PAA302mp",  "PAA302ms",  "PAA303mp",  "PAA303ms", "PAA41fp",  "PAA41fs",  "PAA41ms",
    "PAC302mp",  "PAC302ms",  "PAC305mp",  "PAC305ms", "PAC41fp",  "PAC41fs",  "PADA302mp",
    "PADA302ms", "PADA303mp", "PADA303ms", "PADA41fp", "PADA41fs", "PADA41ms", "PADI302mp",
    "PADI302ms", "PADI306mp", "PADI306ms", "PADI41fp", "PADI41fs", "PADI41ms", "PAI302mp",
    "PAI302ms",  "PAI306mp",  "PAI306ms",  "PAI41fp",  "PAI41fs",  "PAP306mp", "PAP306ms",
    "PAS302mp",  "PAS302ms",  "PAS304mp",  "PAS304ms", "PAS41fp",  "PAS41fs",  "PAS41ms",
    "PAT302mp",  "PAT302ms",  "PAT303mp",  "PAT303ms", "PAT41fp",  "PAT41fs"};

std::string italian_articulated(const std::string& form, const part& prep, const part& article) {
  static const std::map<std::string, std::pair<std::string, std::string>> preps = {
      {"a", {"A", "303"}},   {"con", {"C", "305"}}, {"da", {"DA", "303"}},
      {"di", {"DI", "306"}}, {"in", {"I", "306"}},  {"per", {"P", "306"}},
      {"su", {"S", "304"}},  {"tra", {"T", "303"}}, {"fra", {"T", "303"}}};
  auto it = preps.find(prep.lemma);
  const std::string gn = article.gn();
  if (it == preps.end() || gn.empty()) return "PREP";
  std::string series = it->second.second;
  const bool elided = form.back() == '\'';
  if (gn[0] == 'f' || elided)
    series = "41";
  else if (form.size() > 2 && (form.compare(form.size() - 2, 2, "lo") == 0 ||
                               form.compare(form.size() - 3, 3, "gli") == 0))
    series = "302";
  const std::string tag = "PA" + it->second.first + series + gn;
  return kItalianArticulated.count(tag) ? tag : "PREP";
}

// The tag of an Italian verb with enclitic pronouns.
std::string italian_enclitic(const std::vector<part>& ps) {
  const part& v = ps[0];
  bool reflexive = false, particle = false, other = false;
  for (size_t i = 1; i < ps.size(); ++i) {
    if (ps[i].tags[0] != "prn" || !ps[i].has("enc")) return "";
    if (ps[i].has("ref"))
      reflexive = true;
    else if (ps[i].has("adv"))
      particle = true;  // "ci", "ne"
    else
      other = true;
  }
  if (v.has("inf"))
    return reflexive && !other && !particle   ? "VI+Rfl"
           : particle && !other && !reflexive ? "VI+PRT"
                                              : "VI+PRO";
  if (v.has("ger")) {
    if (other) return "VG";
    if (reflexive && particle) return "VG+si+PRT";
    return reflexive ? "VG+si" : "VG+PRT";
  }
  // Imperatives with pronouns ("dimmi") are rare in documentation, and
  // many of their forms are other words ("attuale": "attua" and "le").
  return "";
}

// Portuguese. Finite tenses: present P, imperfect I, preterite S,
// pluperfect M, future F, conditional C, present subjunctive J, imperfect
// subjunctive U, future subjunctive V, personal infinitive D, imperative Y;
// infinitive VB, gerund VG, past participle VH (with gender and number).
const std::map<std::string, std::string> kPortugueseTenses = {
    {"pri", "VP"}, {"pii", "VI"}, {"ifi", "VS"}, {"pmp", "VM"}, {"fti", "VF"},  {"cni", "VC"},
    {"prs", "VJ"}, {"pis", "VU"}, {"fts", "VV"}, {"imp", "VY"}, {"infps", "VD"}};

std::string portuguese_verb(const part& p) {
  if (p.has("pp")) return "VH" + p.gn();
  const std::string t = verb_tag(p, kPortugueseTenses, "VB", "VG", "");
  return t == "VY1s" ? "" : t;
}

std::string portuguese_pronoun(const part& p, const std::string& form) {
  const std::string g = p.gender(), n = p.number().empty() ? "s" : p.number();
  if (p.has("itg")) return "INTPRO" + std::string(form == "quem" ? "h" : g.empty() ? "a" : g) + n;
  if (!p.person().empty()) {
    if (p.has("tn"))
      return (in(form, {"mim", "ti", "si", "comigo", "contigo", "consigo", "conosco", "convosco"})
                  ? "DJPRON"
                  : "SPRON") +
             person_suffix(p, true);
    if (p.has("ref")) return "ROPRO" + p.person() + n;
    if (p.person() == "3" && p.lemma == "lhe") return "IOPRO3" + (g.empty() ? "m" : g) + n;
    if (p.person() == "3")
      return "DOPRO3" + (p.has("nt") ? "ns" : p.gn().empty() ? "m" + n : p.gn());
    return "DOPRO" + p.person() + n;
  }
  if (in(p.lemma, {"este", "esse", "aquele", "isto", "isso", "aquilo"}))
    return "DEMPRO" + (p.has("nt") ? std::string("ns") : p.gn().empty() ? "ns" : p.gn());
  if (in(p.lemma, {"alguém", "ninguém", "outrem"})) return "INDEFPROhs";
  if (in(p.lemma, {"tudo", "nada", "algo", "todo", "algum", "nenhum", "outro", "muito", "pouco",
                   "tanto", "qualquer", "cada", "vários", "certo"}))
    return "INDEFPRO" + std::string(g.empty() ? "a" : g) + n;
  return "PRO";
}

std::string portuguese_tag(const part& p, const std::string& form) {
  const std::string& c = p.tags[0];
  const std::string gn = p.gn();
  if (is_verb(p)) return portuguese_verb(p);
  if (c == "n") return "N" + gn;
  if (c == "adj") return (p.has("sup") ? "AS" : "A") + gn;
  if (c == "adv" || c == "preadv") return p.has("itg") ? "INTPROadv" : "ADV";
  if (c == "det" || c == "predet") return "DET" + gn;
  if (c == "prn") return portuguese_pronoun(p, form);
  if (c == "rel") return p.has("adv") ? "RELPROAdv" : gn.empty() ? "RELPRO" : "RELPRO" + gn;
  if (c == "pr") return "PREP";
  if (c == "cnjcoo" || c == "cnjsub" || c == "cnjadv") return "CONJ";
  if (c == "ij") return "INTJ";
  if (c == "num") return "DNUM";
  if (c == "np") return p.has("loc") ? "PNG" : "PN";
  return "";
}

// Portuguese forms of two parts: a preposition with a determiner, a
// demonstrative or an adverb, and a verb with one enclitic pronoun.
std::string portuguese_two_parts(const std::vector<part>& ps) {
  const part &a = ps[0], &b = ps[1];
  if (a.tags[0] == "pr") {
    const std::string& c = b.tags[0];
    if (c == "det" && b.has("ind")) return "PREPDETI";
    if (c == "det" ||
        (c == "prn" && in(b.lemma, {"este", "esse", "aquele", "isto", "isso", "aquilo", "outro"})))
      return "PREPDET" + b.gn();
    if (c == "adv") return "PREPADV";
    if (c == "prn") return "PREP";  // "dele", "nela"
    return "";
  }
  if (!is_verb(a) || b.tags[0] != "prn" || !b.has("enc")) return "";
  if (b.has("ref")) return portuguese_verb(a);
  return a.has("inf") ? "VBC" : "";
}

// Adds the rows of the closed list; a form it lists keeps only the rows it
// gives there.
// A noun, adjective or determiner of both genders ("mf") or either number
// ("sp") as one part for each ("utente": m and f; "città": sg and pl), so
// that context can choose; other parts as they are.
std::vector<part> variants(const part& p) {
  std::vector<part> out{p};
  const std::string& c = p.tags[0];
  if (c != "n" && c != "adj" && c != "det" && c != "predet") return out;
  for (const auto& [both, one, other] :
       {std::tuple<const char*, const char*, const char*>{"mf", "m", "f"}, {"sp", "sg", "pl"}}) {
    std::vector<part> next;
    for (const part& x : out) {
      auto it = std::find(x.tags.begin(), x.tags.end(), both);
      if (it == x.tags.end()) {
        next.push_back(x);
        continue;
      }
      for (const char* t : {one, other}) {
        part y = x;
        y.tags[static_cast<size_t>(it - x.tags.begin())] = t;
        next.push_back(std::move(y));
      }
    }
    out = std::move(next);
  }
  return out;
}

bool read_closed(const std::string& tsv, lexicon& out) {
  std::ifstream closed(tsv);
  if (!closed) return false;
  lexicon rows;
  std::string line;
  while (std::getline(closed, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    lexicon_row r;
    if (!std::getline(f, r.form, '\t') || !std::getline(f, r.lemma, '\t') ||
        !std::getline(f, r.tag))
      continue;
    if (r.form.find('\'') != std::string::npos)
      rows.push_back({typographic_apostrophes(r.form), r.lemma, r.tag});
    rows.push_back(std::move(r));
  }
  if (closed.bad()) return false;
  std::set<std::string> forms;
  for (const lexicon_row& r : rows) forms.insert(r.form);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](const lexicon_row& r) { return forms.count(r.form) != 0; }),
            out.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return true;
}

// Whether the analyser's form can be a word of the tokenizer: no blank, and
// no "'" (the analyser writes accented endings so: "perche'"; the
// tokenizer splits there).
bool word_form(const std::string& form) { return form.find_first_of(" '") == std::string::npos; }

// Readings that documentation nearly never means, of forms that have a
// likelier one, left out so that neither the first tag nor the context
// learnt from untagged text takes them: an imperative that is also another
// form of the same verb ("usa", "altera"); a Portuguese personal infinitive
// or future subjunctive that is the infinitive itself ("ser"); a finite verb
// of the first or second person that is also a word of another class
// ("numero", "acordo"), or a first or second person singular that is the
// third of the same verb and tense ("venga", "fosse"), an Italian present
// subjunctive of the first person plural ("dobbiamo") or a second person
// plural or a past of the first person that is a participle ("separate",
// "rimossi"); an interrogative pronoun that
// is also a relative one ("che", "que"); the pronouns that are also
// articles or determiners
// ("la", "le", "o", "os", "una", "um", but for Italian "lo" and "la"
// before a verb; the demonstratives and indefinites
// "questa", "este", "tutte", "alguns"), which documentation writes before
// their noun far more often.
void drop_rare_readings(const std::string& language, lexicon& rows) {
  normalise(rows);
  auto finite = [](const std::string& tag) {
    return tag.size() >= 4 && tag.size() <= 5 && tag[0] == 'V' && tag[2] >= '1' && tag[2] <= '3';
  };
  const char imperative = language == "it" ? 'Q' : 'Y';
  std::vector<bool> drop(rows.size(), false);
  for (size_t a = 0; a < rows.size();) {
    size_t b = a;
    bool other_class = false, article = false, relative = false;
    while (b < rows.size() && rows[b].form == rows[a].form) {
      const std::string& tag = rows[b].tag;
      if (tag[0] != 'V') other_class = true;
      if (tag.rfind("DET", 0) == 0) article = true;
      if (tag.rfind("RELPRO", 0) == 0) relative = true;
      ++b;
    }
    for (size_t i = a; i < b; ++i) {
      const lexicon_row& r = rows[i];
      if (finite(r.tag) && r.tag[1] == imperative)
        for (size_t j = a; j < b; ++j)
          if (j != i && rows[j].lemma == r.lemma && rows[j].tag[0] == 'V' &&
              rows[j].tag[1] != imperative)
            drop[i] = true;
      if (language == "pt" && r.form == r.lemma && in(r.tag, {"VD1s", "VD3s", "VV1s", "VV3s"}))
        drop[i] = true;
      if (finite(r.tag) && r.tag[2] != '3' && other_class) drop[i] = true;
      // A first or second person singular that is the third of the same
      // verb and tense ("venga", "carregue", "fosse").
      if (finite(r.tag) && (r.tag.compare(2, 2, "1s") == 0 || r.tag.compare(2, 2, "2s") == 0))
        for (size_t j = a; j < b; ++j)
          if (rows[j].lemma == r.lemma && rows[j].tag == r.tag.substr(0, 2) + "3s") drop[i] = true;
      // An Italian present subjunctive of the first person plural, which
      // is the indicative's form ("dobbiamo", "possiamo"), a second person
      // plural that is the feminine plural participle ("separate") and a
      // past of the first person singular that is the masculine plural one
      // ("rimossi").
      if (language == "it" && (r.tag == "VJ1p" || r.tag == "VW2p" || r.tag == "VY1s")) {
        const char* other = r.tag == "VJ1p" ? "VW1p" : r.tag == "VW2p" ? "VUfp" : "VUmp";
        for (size_t j = a; j < b; ++j)
          if (rows[j].lemma == r.lemma && rows[j].tag == other) drop[i] = true;
      }
      if (relative && r.tag.rfind("INTPRO", 0) == 0 && r.tag.find("adv") == std::string::npos)
        drop[i] = true;
      // The Italian object pronouns "lo" and "la" stay: the tagger's rules
      // take them before a finite verb ("umount lo stacca").
      const bool clitic =
          language == "it" && (r.form == "lo" || r.form == "la") && r.tag.rfind("DOPRO", 0) == 0;
      if (article && r.tag.find("PRO") != std::string::npos &&
          r.tag.find("adv") == std::string::npos && r.tag.find("Adv") == std::string::npos &&
          !clitic)
        drop[i] = true;
    }
    a = b;
  }
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (drop[i]) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.resize(kept);
}

}  // namespace

bool read_italian(const std::string& att, const std::string& closed_tsv, lexicon& out) {
  const bool walked = walk_apertium(att, 3, 64, [&](const std::string& form, const std::string& a) {
    if (!word_form(form)) return;
    const std::vector<part> ps = parts_of(a);
    if (ps.empty()) return;
    std::string tag;
    if (ps.size() == 1) {
      for (const part& v : variants(ps[0])) {
        tag = italian_tag(v, form);
        if (!tag.empty()) out.push_back({form, v.lemma, tag});
      }
      return;
    }
    if (ps[0].tags[0] == "pr" && ps.size() == 2 && ps[1].tags[0] == "det" && ps[1].has("def"))
      tag = italian_articulated(form, ps[0], ps[1]);
    else if (is_verb(ps[0]))
      tag = italian_enclitic(ps);
    if (!tag.empty()) out.push_back({form, ps[0].lemma, tag});
  });
  if (!walked) return false;
  drop_rare_readings("it", out);
  if (!read_closed(closed_tsv, out)) return false;
  add_accented_capitals(out);
  normalise(out);
  return !out.empty();
}

bool read_portuguese(const std::string& att, const std::string& closed_tsv, lexicon& out) {
  const bool walked = walk_apertium(att, 2, 64, [&](const std::string& form, const std::string& a) {
    if (!word_form(form)) return;
    const std::vector<part> ps = parts_of(a);
    if (ps.empty()) return;
    if (ps.size() > 1) {
      const std::string tag = portuguese_two_parts(ps);
      if (!tag.empty()) out.push_back({form, ps[0].lemma, tag});
      return;
    }
    for (const part& v : variants(ps[0])) {
      const std::string tag = portuguese_tag(v, form);
      if (!tag.empty()) out.push_back({form, v.lemma, tag});
    }
  });
  if (!walked) return false;
  drop_rare_readings("pt", out);
  if (!read_closed(closed_tsv, out)) return false;
  add_accented_capitals(out);
  normalise(out);
  return !out.empty();
}

namespace {

// The code points of UTF-8 text.
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Whether word ends in what a hunspell condition ("[^icg]are", ".", "[au]l")
// describes.
bool condition_holds(const std::u32string& word, const std::u32string& condition) {
  std::vector<std::pair<bool, std::u32string>> classes;  // (negated, letters); "." is {true, ""}
  for (size_t i = 0; i < condition.size(); ++i) {
    if (condition[i] == U'.') {
      classes.push_back({true, U""});
    } else if (condition[i] == U'[') {
      const size_t close = condition.find(U']', i);
      if (close == std::u32string::npos) return false;
      const bool negated = i + 1 < close && condition[i + 1] == U'^';
      classes.push_back({negated, condition.substr(i + 1 + negated, close - i - 1 - negated)});
      i = close;
    } else {
      classes.push_back({false, std::u32string(1, condition[i])});
    }
  }
  if (classes.size() > word.size()) return false;
  const size_t at = word.size() - classes.size();
  for (size_t k = 0; k < classes.size(); ++k) {
    const bool in_set = classes[k].second.find(word[at + k]) != std::u32string::npos;
    if (in_set == classes[k].first) return false;
  }
  return true;
}

struct suffix_rule {
  std::string strip, add, morph;
  std::u32string condition;
};

}  // namespace

bool walk_hunspell(const std::string& aff, const std::string& dic,
                   const std::function<void(const std::string&, const std::string&,
                                            const std::string&, const hunspell_rule*)>& visit) {
  std::ifstream a(aff), d(dic);
  if (!a || !d) return false;
  std::map<char, std::vector<suffix_rule>> rules;
  std::string line;
  while (std::getline(a, line)) {
    std::istringstream f(line);
    std::string key, flag, strip, add, condition, morph, more;
    f >> key >> flag >> strip >> add >> condition;
    if (key != "SFX" || flag.size() != 1 || condition.empty()) continue;
    while (f >> more) morph += (morph.empty() ? "" : " ") + more;
    if (condition == "Y" || condition == "N") continue;  // the flag's header line
    add = add.substr(0, add.find('/'));
    rules[flag[0]].push_back(
        {strip == "0" ? "" : strip, add == "0" ? "" : add, morph, code_points(condition)});
  }
  std::getline(d, line);  // the number of words
  while (std::getline(d, line)) {
    if (line.empty() || line[0] == '/') continue;  // comments of the Italian list
    std::string morph;
    const size_t bracket = line.find('[');
    if (bracket != std::string::npos) {
      const size_t close = line.find(']', bracket);
      morph = line.substr(bracket + 1,
                          close == std::string::npos ? std::string::npos : close - bracket - 1);
    }
    std::string word = line.substr(0, line.find_first_of(" \t"));
    std::string flags;
    const size_t slash = word.find('/');
    if (slash != std::string::npos) {
      flags = word.substr(slash + 1);
      word.erase(slash);
    }
    if (word.empty()) continue;
    visit(word, morph, word, nullptr);
    const std::u32string cp = code_points(word);
    for (char flag : flags) {
      auto it = rules.find(flag);
      if (it == rules.end()) continue;
      for (size_t i = 0; i < it->second.size(); ++i) {
        const suffix_rule& r = it->second[i];
        if (r.strip.size() > word.size() ||
            word.compare(word.size() - r.strip.size(), r.strip.size(), r.strip) != 0 ||
            !condition_holds(cp, r.condition))
          continue;
        const hunspell_rule rule{flag, i, r.morph};
        visit(word, morph, word.substr(0, word.size() - r.strip.size()) + r.add, &rule);
      }
    }
  }
  return !d.bad();
}

namespace {

// The fields of a morphological text ("CAT=nc,G=f,N=s" or "+N=p"); a "$"
// ends the fields read.
std::map<std::string, std::string> fields_of(const std::string& morph) {
  std::map<std::string, std::string> out;
  std::string text = morph.substr(0, morph.find('$'));
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  std::istringstream f(text);
  std::string field;
  while (std::getline(f, field, ',')) {
    const size_t eq = field.find('=');
    if (eq != std::string::npos) out[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return out;
}

// The Portuguese tags of a form of the hunspell dictionary: the word's
// fields with the rule's over them. None for derivations, clitics and
// proper nouns.
std::vector<std::string> portuguese_hunspell_tags(const std::string& word_morph,
                                                  const hunspell_rule* rule) {
  std::map<std::string, std::string> f = fields_of(word_morph);
  if (word_morph.find('$') != std::string::npos) return {};
  if (rule != nullptr) {
    const auto r = fields_of(rule->morph);
    for (const char* derived : {"CAT", "FSEM", "GR", "AP", "DP", "AN", "DN", "SUBCAT"})
      if (r.count(derived)) return {};
    if (auto t = r.find("T");
        t != r.end() && in(t->second, {"a_nc", "adj", "adv", "nc", "v", "modo", "inf"}))
      return {};
    for (const auto& [k, v] : r) f[k] = v;
  }
  auto genders = [&]() -> std::vector<std::string> {
    const std::string g = f["G"];
    return g == "m" || g == "f" ? std::vector<std::string>{g} : std::vector<std::string>{"m", "f"};
  };
  auto numbers = [&]() -> std::vector<std::string> {
    const std::string n = f["N"];
    return n == "s" || n == "p" ? std::vector<std::string>{n} : std::vector<std::string>{"s", "p"};
  };
  std::vector<std::string> out;
  const std::string cat = f["CAT"];
  auto inflected = [&](const char* head) {
    for (const std::string& g : genders())
      for (const std::string& n : numbers()) out.push_back(head + g + n);
  };
  if (cat == "nc" || cat == "a_nc") inflected("N");
  if (cat == "adj" || cat == "a_nc") inflected("A");
  if (cat == "adv" && rule == nullptr) out.push_back("ADV");
  if (cat != "v") return out;
  static const std::map<std::string, std::string> tenses = {
      {"p", "VP"},  {"pi", "VI"},  {"pp", "VS"}, {"pmp", "VM"}, {"f", "VF"}, {"c", "VC"},
      {"pc", "VJ"}, {"pic", "VU"}, {"fc", "VV"}, {"i", "VY"},   {"ip", "VD"}};
  const std::string t = f["T"];
  if (t == "inf") return {"VB"};
  if (t == "g") return {"VG"};
  if (t == "ppa") {
    inflected("VH");
    return out;
  }
  auto it = tenses.find(t);
  if (it == tenses.end() || (f["N"] != "s" && f["N"] != "p")) return {};
  for (const char* person : {"1", "2", "3"})
    if (f["P"].find(person) != std::string::npos) {
      const std::string tag = it->second + person + f["N"];
      if (tag != "VY1s") out.push_back(tag);
    }
  return out;
}

}  // namespace

bool add_hunspell_forms(const std::string& language, const std::string& dic, lexicon& rows,
                        size_t* added) {
  const std::string aff = dic.substr(0, dic.rfind('.')) + ".aff";
  std::set<std::string> forms;
  std::map<std::string, std::set<std::string>> tags_of;  // "form\tlemma" -> tags
  for (const lexicon_row& r : rows) {
    forms.insert(r.form);
    tags_of[r.form + "\t" + r.lemma].insert(r.tag);
  }
  lexicon more;
  bool ok = true;
  if (language == "pt") {
    // Forms that the analyser has as verb forms only also take the nouns
    // that the hunspell dictionary lists ("suporte", "chamada", "espera").
    std::set<std::string> verbs_only;
    {
      std::set<std::string> other;
      for (const lexicon_row& r : rows) (r.tag[0] == 'V' ? verbs_only : other).insert(r.form);
      for (const std::string& form : other) verbs_only.erase(form);
    }
    ok = walk_hunspell(aff, dic,
                       [&](const std::string& stem, const std::string& morph,
                           const std::string& form, const hunspell_rule* rule) {
                         if (form.find('-') != std::string::npos) return;
                         const bool nouns_only = forms.count(form) != 0;
                         if (nouns_only && verbs_only.count(form) == 0) return;
                         for (const std::string& tag : portuguese_hunspell_tags(morph, rule))
                           if (!nouns_only || tag[0] == 'N') more.push_back({form, stem, tag});
                       });
  } else {
    // The key of a form: its rule ("flag index"), or the flags of a
    // dictionary word.
    std::map<std::string, std::string> flags_of;
    auto key = [&](const std::string& stem, const hunspell_rule* rule) {
      return rule != nullptr ? std::string(1, rule->flag) + " " + std::to_string(rule->index)
                             : "word " + flags_of[stem];
    };
    {
      std::ifstream d(dic);
      std::string line;
      while (std::getline(d, line)) {
        const std::string w = line.substr(0, line.find_first_of(" \t"));
        const size_t slash = w.find('/');
        std::string flags = slash == std::string::npos ? "" : w.substr(slash + 1);
        std::sort(flags.begin(), flags.end());
        flags_of[w.substr(0, slash)] = flags;
      }
    }
    // A feminine adjective is listed apart from its masculine ("adottiva",
    // "adottivo"), which is its lemma.
    auto lemma_of = [&](const std::string& stem) {
      if (stem.size() < 2 || stem.back() != 'a') return stem;
      const std::string masculine = stem.substr(0, stem.size() - 1) + "o";
      auto it = flags_of.find(masculine);
      return it != flags_of.end() && it->second.find('O') != std::string::npos ? masculine : stem;
    };
    std::map<std::string, std::map<std::string, uint32_t>> counts;
    std::map<std::string, uint32_t> totals;
    ok = walk_hunspell(aff, dic,
                       [&](const std::string& stem, const std::string&, const std::string& form,
                           const hunspell_rule* rule) {
                         auto it = tags_of.find(form + "\t" + lemma_of(stem));
                         if (it == tags_of.end()) return;
                         const std::string k = key(stem, rule);
                         ++totals[k];
                         for (const std::string& tag : it->second) ++counts[k][tag];
                       });
    // The tags that at least three in ten of a key's forms have, with at
    // least five forms.
    std::map<std::string, std::vector<std::string>> best;
    for (const auto& [k, tags] : counts)
      for (const auto& [tag, n] : tags)
        if (totals[k] >= 5 && n * 10 >= totals[k] * 3) best[k].push_back(tag);
    ok = ok && walk_hunspell(aff, dic,
                             [&](const std::string& stem, const std::string&,
                                 const std::string& form, const hunspell_rule* rule) {
                               // A word without flags is a form of its own
                               // ("stringhe"), of an unknown lemma.
                               if (forms.count(form) || flags_of[stem].empty()) return;
                               auto it = best.find(key(stem, rule));
                               if (it == best.end()) return;
                               // Nouns in "-tore" are masculine ("il
                               // visualizzatore"), whatever the rule's
                               // other words are.
                               const bool agent = form.size() > 4 &&
                                                  (form.compare(form.size() - 4, 4, "tore") == 0 ||
                                                   form.compare(form.size() - 4, 4, "tori") == 0);
                               for (std::string tag : it->second) {
                                 if (agent && tag.size() == 3 && tag[0] == 'N' && tag[1] == 'f')
                                   tag[1] = 'm';
                                 more.push_back({form, lemma_of(stem), tag});
                               }
                             });
  }
  if (!ok) return false;
  // Forms with a capital are names or the dictionary's capitalised entries.
  more.erase(std::remove_if(more.begin(), more.end(),
                            [](const lexicon_row& r) {
                              return r.form.empty() || (r.form[0] >= 'A' && r.form[0] <= 'Z');
                            }),
             more.end());
  drop_rare_readings(language, more);
  *added = more.size();
  rows.insert(rows.end(), more.begin(), more.end());
  normalise(rows);
  return true;
}

int romance_tag_rank(const std::string& language, const std::string& tag) {
  auto starts = [&](const char* p) { return tag.rfind(p, 0) == 0; };
  int group;
  int within = 0;
  if (starts("PREPDET") || starts("PA") || starts("PREP") || tag == "PX" || tag == "PFX")
    group = language == "pt" ? 1 : 0;
  else if (starts("DET") && !starts("DEMPRO"))
    group = language == "pt" ? 0 : 1;
  else if (tag == "AVV" || tag == "ADV" || tag.find("adv") != std::string::npos ||
           tag.find("Adv") != std::string::npos)
    group = 4;
  else if (tag.find("PRO") != std::string::npos) {
    // Relative pronouns before the others, interrogative ones last ("che",
    // "que").
    group = 2;
    within = starts("RELPRO") ? 0 : starts("INTPRO") ? 2 : 1;
  } else if (starts("CONG") || starts("COORDCONG") || starts("CONJ"))
    group = 3;
  else if (tag[0] == 'V') {
    // Finite verbs: a tense letter and a person.
    const bool finite = tag.size() >= 4 && tag.size() <= 5 && tag[2] >= '1' && tag[2] <= '3';
    static const std::string italian_tenses = "WXYFKJHQ", portuguese_tenses = "PISMFCJUVDY";
    const std::string& order = language == "it" ? italian_tenses : portuguese_tenses;
    if (finite) {
      // The first and second persons and the imperative are rare in
      // documentation: after the adjectives.
      // So are the Portuguese personal infinitive and future subjunctive,
      // most of whose forms are infinitives too ("ser", "alterar").
      const bool rare = tag[1] == 'Q' || (language == "pt" && strchr("YDV", tag[1]) != nullptr);
      group = tag[2] == '3' && !rare ? 5 : 11;
      // The Italian present subjunctive shares many forms with nouns
      // ("argomenti", "documenti"): after the nouns.
      if (group == 5 && language == "it" && tag[1] == 'J') group = 8;
      within = static_cast<int>(order.find(tag[1]));
    } else if (starts("VI") || starts("VB"))
      group = 6;
    else
      group = 9;
  } else if (tag[0] == 'N')
    group = 7;
  else if (tag[0] == 'A')
    group = 10;
  else if (starts("PN"))
    group = 12;
  else if (tag == "ESC" || tag == "INTJ")
    group = 13;
  else
    group = 14;
  // Of the genders and numbers of one word: masculine, then singular, first.
  if (group == 1 || group == 7 || group == 10 || (group == 0 && tag.size() > 2)) {
    const std::string end = tag.substr(tag.size() - 2);
    if (end == "fs" || end == "fp" || end == "ms" || end == "mp")
      within = (end[0] == 'f' ? 1 : 0) + (end[1] == 'p' ? 2 : 0);
  }
  return group * 32 + within;
}

std::vector<std::string> romance_abbreviations(const std::string& language) {
  std::vector<std::string> out;
  if (language == "it") {
    out = {"ecc.",   "es.",   "pag.",  "pagg.", "sig.",  "Sig.", "sigg.", "sig.ra",
           "Sig.ra", "dott.", "Dott.", "prof.", "Prof.", "ing.", "Ing.",  "avv.",
           "Avv.",   "art.",  "cap.",  "n.",    "nr.",   "num.", "vol.",  "cfr.",
           "Cfr.",   "p.es.", "ca.",   "tel.",  "fig.",  "tab.", "pp.",   "ed.",
           "S.p.A.", "dr.",   "Dr.",   "on.",   "sez.",  "par.", "lett.", "v."};
    // Elided words ("l'uomo", "dell'utente", "c'è", "un po'"): the article,
    // the articulated prepositions and the pronouns, and a few words that
    // drop their last vowel before a vowel.
    for (const char* e :
         {"l'",     "dell'",  "all'",  "nell'", "sull'", "dall'", "coll'", "un'",
          "quest'", "quell'", "c'",    "d'",    "s'",    "m'",    "t'",    "v'",
          "n'",     "po'",    "anch'", "dev'",  "com'",  "dov'",  "tutt'", "nessun'",
          "qual'",  "cos'",   "bell'", "sant'", "gl'",   "tra'",  "senz'", "buon'"}) {
      out.push_back(e);
      std::string capital = e;
      capital[0] = static_cast<char>(capital[0] - 32);
      out.push_back(capital);
    }
  } else if (language == "pt") {
    out = {"Sr.",    "Sra.",  "Srta.",  "Dr.",  "Dra.", "pág.", "págs.", "etc.", "p.",
           "pp.",    "ex.",   "núm.",   "art.", "cap.", "vol.", "fig.",  "tel.", "Av.",
           "av.",    "Prof.", "Profa.", "obs.", "Obs.", "Exa.", "Ltda.", "S.A.", "p.ex.",
           "aprox.", "séc.",  "n.º",    "N.º",  "nº.",  "cf.",  "Cf."};
  }
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i)
    if (out[i].find('\'') != std::string::npos) out.push_back(typographic_apostrophes(out[i]));
  return out;
}

}  // namespace lang_resources
