#include "lang_north.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "en_corpus.h"
#include "lang_build.h"

namespace lang_resources {

namespace {

using tags = std::vector<std::string>;

bool has(const tags& t, const char* x) { return std::find(t.begin(), t.end(), x) != t.end(); }

bool is_verb(const std::string& c) {
  return c == "vblex" || c == "vbmod" || c == "vaux" || c == "vbser" || c == "vbhaver";
}

std::string noun_tag(const tags& t) { return has(t, "pl") ? "NPl" : "NSg"; }

bool is_conjunction(const std::string& c) {
  return c == "cnjcoo" || c == "cnjsub" || c == "cnjadv";
}

// Dutch tags (pos_map_dutch): NSg NPl PN A ADV VFin VInf VPP VPpr PRO DET
// DNUM PREP CONJ. The two interjections are adverbs: the Dutch map has no
// role for "I".
std::string dutch_tag(const tags& t) {
  const std::string& c = t[0];
  if (c == "n") return noun_tag(t);
  if (c == "np") return "PN";
  if (c == "adj") return "A";
  if (c == "adv" || c == "preadv" || c == "ij") return "ADV";
  if (is_verb(c)) {
    if (has(t, "inf") || has(t, "ger")) return "VInf";
    if (has(t, "pp")) return "VPP";
    if (has(t, "pprs")) return "VPpr";
    return "VFin";
  }
  if (c == "prn" || c == "rel") return "PRO";
  if (c == "det") return has(t, "ord") ? "DNUM" : "DET";
  if (c == "num") return "DNUM";
  if (c == "pr") return "PREP";
  if (is_conjunction(c)) return "CONJ";
  return "";
}

// Swedish tags (pos_map_swedish): NSg NPl PN A ADV VFin VInf VSup PRO DET
// DNUM PREP CONJ INTJ. Participles are adjectives, as the analyser has them.
std::string swedish_tag(const tags& t) {
  const std::string& c = t[0];
  if (c == "n") return noun_tag(t);
  if (c == "np") return "PN";
  if (c == "adj") return has(t, "ord") ? "DNUM" : "A";
  if (c == "adv" || c == "preadv") return "ADV";
  if (is_verb(c)) {
    if (has(t, "inf")) return "VInf";
    if (has(t, "supn")) return "VSup";
    return "VFin";
  }
  if (c == "prn" || c == "rel") return "PRO";
  if (c == "det") return "DET";
  if (c == "num") return "DNUM";
  if (c == "pr") return "PREP";
  if (is_conjunction(c)) return "CONJ";
  if (c == "ij") return "INTJ";
  return "";
}

// Polish tags (pos_map_polish): NSg NPl PN A ADV VFin VInf VGer VImps VTr
// VAP (the adjectival participles, VerbAdj) PA (pronouns and determiners)
// NUM PREP CONJ INTJ AB.
std::string polish_tag(const tags& t) {
  const std::string& c = t[0];
  if (c == "n") return noun_tag(t);
  if (c == "np") return "PN";
  if (c == "adj") return has(t, "cpd") ? "" : "A";
  if (c == "adv" || c == "preadv" || (c == "rel" && has(t, "adv"))) return "ADV";
  if (is_verb(c)) {
    if (has(t, "inf")) return "VInf";
    if (has(t, "ger")) return "VGer";
    if (has(t, "impers")) return "VImps";
    if ((has(t, "pp") || has(t, "pprs")) && has(t, "adv")) return "VTr";
    if (has(t, "pp") || has(t, "pprs")) return "VAP";
    return "VFin";
  }
  if (c == "det" && has(t, "ord")) return "NUM";
  if (c == "prn" || c == "det" || c == "rel") return "PA";
  if (c == "num") return "NUM";
  if (c == "pr") return "PREP";
  if (is_conjunction(c)) return "CONJ";
  if (c == "ij") return "INTJ";
  if (c == "abbr") return "AB";
  return "";
}

// Swedish cardinals, which the analyser has as quantifying determiners.
bool swedish_cardinal(const std::string& lemma) {
  static const std::set<std::string> cardinals = {
      "noll",    "två",   "tre",    "fyra",   "fem",     "sex",     "sju",    "åtta",
      "nio",     "tio",   "elva",   "tolv",   "tretton", "fjorton", "femton", "sexton",
      "sjutton", "arton", "nitton", "tjugo",  "trettio", "fyrtio",  "femtio", "sextio",
      "sjuttio", "åttio", "nittio", "hundra", "tusen"};
  return cardinals.count(lemma) > 0;
}

// The form in capitals when one of its letters is a small letter beyond
// ASCII of capital_of_letter (otherwise the form unchanged): the tagger and
// the dictionary lower-case ASCII letters only, so a placeholder such as
// "MÅL" is found only as written.
std::string capitals_beyond_ascii(const std::string& form) {
  std::string out;
  bool beyond = false;
  for (size_t i = 0; i < form.size();) {
    const unsigned char b = static_cast<unsigned char>(form[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    const std::string letter = form.substr(i, n);
    const std::string upper = n == 2 ? capital_of_letter(letter) : "";
    beyond = beyond || !upper.empty();
    if (n == 1 && b >= 'a' && b <= 'z')
      out += static_cast<char>(b - 32);
    else
      out += upper.empty() ? letter : upper;
    i += n;
  }
  return beyond ? out : form;
}

// The lemma as the analyser writes it without its sense marks ("vara¹").
std::string plain_lemma(std::string lemma) {
  for (const char* mark : {"¹", "²", "³", "⁴"})
    for (size_t at = lemma.find(mark); at != std::string::npos; at = lemma.find(mark))
      lemma.erase(at, std::string(mark).size());
  return lemma;
}

}  // namespace

bool is_northern(const std::string& language) {
  return language == "nl" || language == "sv" || language == "pl";
}

bool read_northern(const std::string& language, const std::string& att, lexicon& out,
                   compound_parts* parts) {
  if (!is_northern(language)) return false;
  const auto tag_of = language == "nl" ? dutch_tag : language == "sv" ? swedish_tag : polish_tag;
  const bool compounds = parts != nullptr && language != "pl";
  // Swedish participles used as adjectives have the participle as lemma
  // ("sorterade" -> "sorterad", "tillhörande"), not the analyser's verb: the
  // rows of past participles, and each verb's common-gender indefinite
  // singular participle.
  std::vector<size_t> participles;
  std::map<std::string, std::string> participle_of;
  const bool ok =
      walk_apertium(att, SIZE_MAX, 96, [&](const std::string& form, const std::string& analysis) {
        const size_t lt = analysis.find('<');
        if (lt == std::string::npos || lt == 0 || form.find(' ') != std::string::npos ||
            analysis.find_first_of("+#") != std::string::npos)
          return;
        tags t;
        for (size_t a = lt; a < analysis.size();) {
          const size_t b = analysis.find('>', a);
          if (analysis[a] != '<' || b == std::string::npos) return;
          t.push_back(analysis.substr(a + 1, b - a - 1));
          a = b + 1;
        }
        if (has(t, "cmp-split")) return;  // "import-" of "import- en export"
        std::string tag = tag_of(t);
        if (tag.empty()) return;
        std::string lemma = plain_lemma(analysis.substr(0, lt));
        // Personal pronouns have the lemma "prpers": theirs is the form.
        if (lemma == "prpers") lemma = en_resources::lower_ascii(form);
        // Dutch articles, determiners and pronouns are their own lemmas ("het",
        // "dit", not the analyser's "de", "deze"); the Polish demonstrative
        // determiner's lemma is "ten" (the analyser's "to").
        if (language == "nl" && (t[0] == "det" || t[0] == "prn") && !has(t, "ord"))
          lemma = en_resources::lower_ascii(form);
        if (language == "pl" && t[0] == "det" && has(t, "dem") && lemma == "to") lemma = "ten";
        if (language == "sv" && tag == "DET" && swedish_cardinal(lemma)) tag = "DNUM";
        if (language == "sv" && t[0] == "adj" && has(t, "pprs")) lemma = form;
        if (language == "sv" && t[0] == "adj" && has(t, "pp") && !has(t, "compound-only-L")) {
          participles.push_back(out.size());
          if (has(t, "ut") && has(t, "sg") && has(t, "ind")) participle_of.emplace(lemma, form);
        }
        if (has(t, "compound-only-L")) {
          if (compounds) parts->heads.insert(en_resources::lower_ascii(form));
          return;
        }
        if (compounds && has(t, "compound-R") && (tag == "NSg" || tag == "NPl"))
          parts->tails[en_resources::lower_ascii(form)].insert(en_resources::lower_ascii(lemma) +
                                                               ":" + tag);
        out.push_back({form, lemma, tag});
      });
  if (!ok) return false;
  for (size_t i : participles) {
    const auto p = participle_of.find(out[i].lemma);
    if (p != participle_of.end()) out[i].lemma = p->second;
  }
  // Words the Dutch analyser lacks or misclasses: determiners of every
  // ("ieder", "elk", "zo'n", "alle"), the possessive "uw", the prepositions "na" and "tot"
  // and the conjunction "zoals" (which it has as conjunction and preposition
  // the other way round), the adverbs "er" (not a preposition) and "minstens";
  // "te" is the preposition of an infinitive ("op te geven"), its adverb
  // "te groot" rare beside it (given both, the learnt rules take the adverb
  // before infinitives); "op" is also the separable particle ("op te
  // geven"), which the analyser has not, nor are "in", "af", "mee" and "toe"
  // ("stelt deze in"); "invoer", "uitvoer" and "overloop" are the nouns, not
  // the rare verb forms of "invoeren", ... it has, and it lacks the noun
  // "opmaak" and the adjective "betreffende" ("de betreffende limiet").
  if (language == "nl") {
    static const char* const wrong[][2] = {
        {"er", "PREP"},     {"na", "CONJ"},      {"tot", "CONJ"},
        {"zoals", "PREP"},  {"te", "ADV"},       {"alle", "ADV"},
        {"invoer", "VFin"}, {"uitvoer", "VFin"}, {"overloop", "VFin"}};
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const lexicon_row& r) {
                               for (const auto& w : wrong)
                                 if (lower_first(r.form) == w[0] && r.tag == w[1]) return true;
                               return false;
                             }),
              out.end());
    static const char* const closed[][3] = {
        {"ieder", "ieder", "DET"},     {"iedere", "ieder", "DET"},
        {"elk", "elk", "DET"},         {"elke", "elk", "DET"},
        {"welk", "welk", "DET"},       {"welke", "welk", "DET"},
        {"uw", "uw", "DET"},           {"na", "na", "PREP"},
        {"tot", "tot", "PREP"},        {"er", "er", "ADV"},
        {"beide", "beide", "PRO"},     {"zulke", "zulk", "DET"},
        {"zoals", "zoals", "CONJ"},    {"zo'n", "zo'n", "DET"},
        {"alle", "alle", "DET"},       {"minstens", "minstens", "ADV"},
        {"op", "op", "ADV"},           {"invoer", "invoer", "NSg"},
        {"uitvoer", "uitvoer", "NSg"}, {"overloop", "overloop", "NSg"},
        {"in", "in", "ADV"},           {"af", "af", "ADV"},
        {"mee", "mee", "ADV"},         {"toe", "toe", "ADV"},
        {"opmaak", "opmaak", "NSg"},   {"betreffende", "betreffend", "A"}};
    for (const auto& c : closed) out.push_back({c[0], c[1], c[2]});
    // "standaard" is also the adjective and the adverb ("de standaard
    // invoer", "Standaard verwijdert het geen mappen"), "dezelfde" and
    // "hetzelfde" also determiners ("in dezelfde volgorde"), "geen" also the
    // pronoun ("geen van de opties"); the analyser lacks the noun "shell",
    // the adjective "expliciet" (which the hunspell dictionary has as a
    // noun), the verb "verschillen" ("als ze verschillen"), the plural
    // "invoeren" ("als de invoeren gelijk zijn"), the noun "aanroep" ("een
    // systeem aanroep"), the participle "getest" and the nouns "bouw" and
    // "bereik" (it has the verb forms alone); "bijvoorbeeld" is the adverb.
    static const char* const more[][3] = {{"standaard", "standaard", "A"},
                                          {"standaard", "standaard", "ADV"},
                                          {"dezelfde", "dezelfde", "DET"},
                                          {"hetzelfde", "hetzelfde", "DET"},
                                          {"geen", "geen", "PRO"},
                                          {"shell", "shell", "NSg"},
                                          {"shells", "shell", "NPl"},
                                          {"expliciet", "expliciet", "A"},
                                          {"expliciete", "expliciet", "A"},
                                          {"verschillen", "verschillen", "VInf"},
                                          {"verschillen", "verschillen", "VFin"},
                                          {"verschilt", "verschillen", "VFin"},
                                          {"invoeren", "invoer", "NPl"},
                                          {"aanroep", "aanroep", "NSg"},
                                          {"aanroepen", "aanroep", "NPl"},
                                          {"getest", "testen", "VPP"},
                                          {"bouw", "bouw", "NSg"},
                                          {"bereik", "bereik", "NSg"},
                                          {"bijvoorbeeld", "bijvoorbeeld", "ADV"}};
    for (const auto& c : more) out.push_back({c[0], c[1], c[2]});
    // Words of the manual pages that neither the analyser nor the hunspell
    // dictionary knows, the most frequent unknown Dutch words of
    // /usr/share/man/nl: conjunctions ("ofwel", "alsof", "noch", "mits",
    // "vermits"), adverbs ("vooraf", "hierna", "hierop", "erop", "evenwel",
    // "idem"), "vóór" with its stress marks, the forms of "hoeven" and "kun"
    // ("kun je"), and nouns of the trade ("syntaxis", "scripts", "modi").
    static const char* const unknown[][3] = {{"ofwel", "ofwel", "CONJ"},
                                             {"alsof", "alsof", "CONJ"},
                                             {"noch", "noch", "CONJ"},
                                             {"mits", "mits", "CONJ"},
                                             {"vermits", "vermits", "CONJ"},
                                             {"vooraf", "vooraf", "ADV"},
                                             {"hierna", "hierna", "ADV"},
                                             {"hierop", "hierop", "ADV"},
                                             {"erop", "erop", "ADV"},
                                             {"evenwel", "evenwel", "ADV"},
                                             {"idem", "idem", "ADV"},
                                             {"achterop", "achterop", "ADV"},
                                             {"bovenop", "bovenop", "ADV"},
                                             {"allebei", "allebei", "PRO"},
                                             {"inzake", "inzake", "PREP"},
                                             {"vóór", "voor", "PREP"},
                                             {"hoeft", "hoeven", "VFin"},
                                             {"hoef", "hoeven", "VFin"},
                                             {"hoeven", "hoeven", "VFin"},
                                             {"hoeven", "hoeven", "VInf"},
                                             {"kun", "kunnen", "VFin"},
                                             {"blanco", "blanco", "A"},
                                             {"gelijktijdig", "gelijktijdig", "A"},
                                             {"gelijktijdige", "gelijktijdig", "A"},
                                             {"syntaxis", "syntaxis", "NSg"},
                                             {"scripts", "script", "NPl"},
                                             {"modi", "modus", "NPl"},
                                             {"backslash", "backslash", "NSg"},
                                             {"backslashes", "backslash", "NPl"},
                                             {"backup", "backup", "NSg"},
                                             {"backups", "backup", "NPl"},
                                             {"proxy", "proxy", "NSg"},
                                             {"regex", "regex", "NSg"},
                                             {"wachtrij", "wachtrij", "NSg"},
                                             {"wachtrijen", "wachtrij", "NPl"},
                                             {"slash", "slash", "NSg"},
                                             {"schakelen", "schakelen", "VInf"},
                                             {"schakelen", "schakelen", "VFin"},
                                             {"schakelt", "schakelen", "VFin"},
                                             {"geschakeld", "schakelen", "VPP"},
                                             {"uitgelijnd", "uitlijnen", "VPP"},
                                             {"uitlijnen", "uitlijnen", "VInf"}};
    for (const auto& c : unknown) out.push_back({c[0], c[1], c[2]});
    // "bevat" is the finite verb, not the rare participle, "aanroep" the
    // noun, not the rare finite verb ("dat ik aanroep"); "bijvoorbeeld" is
    // no conjunction and "begin" no adverb.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const lexicon_row& r) {
                               const std::string w = lower_first(r.form);
                               return (w == "bevat" && r.tag == "VPP") ||
                                      (w == "aanroep" && r.tag == "VFin") ||
                                      (w == "bijvoorbeeld" && r.tag == "CONJ") ||
                                      (w == "begin" && r.tag == "ADV");
                             }),
              out.end());
    // A weak participle's inflected form is the adjective of the participle
    // ("de gewijzigde buffering", "de laatst uitgevoerde opdracht"), which
    // the analyser lacks or has only as a finite verb ("verplichte"); so is
    // a present participle's ("het ontbrekende bestand": "ontbrekend").
    std::map<std::string, std::set<std::string>> tags_of;
    for (const lexicon_row& r : out) tags_of[r.form].insert(r.tag);
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
      const lexicon_row& r = out[i];
      const bool weak = r.tag == "VPP" && (r.form.back() == 'd' || r.form.back() == 't');
      const bool present = r.tag == "VPpr" && r.form.back() == 'd';
      if (r.form.size() < 4 || (!weak && !present)) continue;
      const std::string inflected = r.form + "e";
      const auto known = tags_of.find(inflected);
      if (known == tags_of.end() ||
          (known->second.size() == 1 && *known->second.begin() == "VFin")) {
        out.push_back({inflected, r.form, "A"});
        tags_of[inflected].insert("A");
      }
    }
  }
  // The Swedish analyser's preposition "som" ("som ett jobb") is the
  // comparative conjunction; "det" keeps its article beside the pronoun
  // (the tag dictionary puts the pronoun first), and the pronouns "det"
  // and "detta" are their own lemmas (the analyser's "den", "denna"). It
  // lacks the adverb "minst" ("minst ett paket") and the determiner "alla"
  // ("alla paket"), which it has as a pronoun only, the verb "ange"
  // ("ange en fil") and the adjective "läsbar", which it has not at all,
  // and the relative pronoun "som" ("paket som saknas"; the tagger's rules
  // choose it between a noun and a finite verb). Nor has it the determiner
  // "vilka" ("vilka filer"), the adverbs "vidare" ("och så vidare"),
  // "nedan", "ovan", "tusentals", "hundratals", "reda" ("ta reda på") and
  // "loss" ("kopplar loss"), the particles "om" ("talar om") and "av" ("bli
  // av med"), the noun "makefil", the forms "anger" and "angavs" of "ange",
  // the adjective "enda" and the preposition "inklusive"; nor the
  // preposition "runt" ("komma runt problemen"), the adverb "något" ("något
  // långsammare"), the adjective "diverse", the conjunction "innan" ("innan
  // den formateras"), "endera" ("either"), the noun "begäran" (singular and plural), the
  // comparative
  // "långsammare" and the adjectives "kompatibel" and "inkompatibel"; nor
  // the conjunction "närhelst" ("närhelst det är möjligt") and the adverb
  // "samtidigt" ("installerade på ett system samtidigt"); nor the determiner
  // "vissa", the verb "bete" of "bete sig", the adjectives "implicit", "explicit" and
  // "särskilt" of "särskild" ("Särskilt configure ...").
  if (language == "sv") {
    static const char* const closed[][3] = {{"som", "som", "PRO"},
                                            {"minst", "minst", "ADV"},
                                            {"alla", "all", "DET"},
                                            {"ange", "ange", "VInf"},
                                            {"ange", "ange", "VFin"},
                                            {"anges", "ange", "VFin"},
                                            {"angav", "ange", "VFin"},
                                            {"angett", "ange", "VSup"},
                                            {"angiven", "angiven", "A"},
                                            {"angivet", "angiven", "A"},
                                            {"angivna", "angiven", "A"},
                                            {"läsbar", "läsbar", "A"},
                                            {"läsbart", "läsbar", "A"},
                                            {"läsbara", "läsbar", "A"},
                                            {"annan", "annan", "A"},
                                            {"annat", "annan", "A"},
                                            {"andra", "annan", "A"},
                                            {"samma", "samma", "A"},
                                            {"till", "till", "ADV"},
                                            {"över", "över", "ADV"},
                                            {"än", "än", "CONJ"},
                                            {"stödjs", "stödja", "VFin"},
                                            {"alias", "alias", "NSg"},
                                            {"alias", "alias", "NPl"},
                                            {"vilken", "vilken", "DET"},
                                            {"vilket", "vilken", "DET"},
                                            {"vilka", "vilken", "DET"},
                                            {"vidare", "vidare", "ADV"},
                                            {"nedan", "nedan", "ADV"},
                                            {"ovan", "ovan", "ADV"},
                                            {"reda", "reda", "ADV"},
                                            {"loss", "loss", "ADV"},
                                            {"tusentals", "tusentals", "ADV"},
                                            {"hundratals", "hundratals", "ADV"},
                                            {"makefil", "makefil", "NSg"},
                                            {"makefilen", "makefil", "NSg"},
                                            {"makefiler", "makefil", "NPl"},
                                            {"makefilerna", "makefil", "NPl"},
                                            {"om", "om", "ADV"},
                                            {"av", "av", "ADV"},
                                            {"anger", "ange", "VFin"},
                                            {"angavs", "ange", "VFin"},
                                            {"enda", "enda", "A"},
                                            {"inklusive", "inklusive", "PREP"},
                                            {"snarare", "snarare", "ADV"},
                                            {"något", "något", "ADV"},
                                            {"diverse", "diverse", "A"},
                                            {"innan", "innan", "CONJ"},
                                            {"endera", "endera", "CONJ"},
                                            {"begäran", "begäran", "NSg"},
                                            {"begäran", "begäran", "NPl"},
                                            {"runt", "runt", "PREP"},
                                            {"sådan", "sådan", "A"},
                                            {"sådant", "sådan", "A"},
                                            {"sådana", "sådan", "A"},
                                            {"långsammare", "långsam", "A"},
                                            {"kompatibel", "kompatibel", "A"},
                                            {"kompatibelt", "kompatibel", "A"},
                                            {"kompatibla", "kompatibel", "A"},
                                            {"inkompatibel", "inkompatibel", "A"},
                                            {"inkompatibelt", "inkompatibel", "A"},
                                            {"inkompatibla", "inkompatibel", "A"},
                                            {"vissa", "viss", "DET"},
                                            {"bete", "bete", "VInf"},
                                            {"beter", "bete", "VFin"},
                                            {"betedde", "bete", "VFin"},
                                            {"implicit", "implicit", "A"},
                                            {"explicit", "explicit", "A"},
                                            {"särskilt", "särskild", "A"},
                                            {"närhelst", "närhelst", "CONJ"},
                                            {"samtidigt", "samtidigt", "ADV"}};
    for (const auto& c : closed) out.push_back({c[0], c[1], c[2]});
    // "annan", "annat", "andra" and "samma" are adjectives ("ett annat
    // paket", "är samma som"), not the analyser's pronouns; "till" and
    // "över" are also verb particles ("läggs till", "skriv över"), which the
    // analyser has not, nor the comparative "än" ("större än") and the
    // passive "stödjs"; "men" is the conjunction, not the rare noun ("harm"),
    // and "slut" the noun ("filens slut"), not the rare imperative; "ut" is
    // the particle ("skriv ut", "standard ut"), not a preposition, "här" the
    // adverb ("den här filen"), not the noun ("army"), "så" and "andra" no
    // verbs ("sow", "second"), "fortfarande" the adverb alone, "de" no
    // name, and "alias" also the noun ("ett alias"); "med" is no noun (the
    // rare "mede"), nor "kör" ("choir") beside the verb, "loss" no name and
    // "just" the adverb alone; "data" is plural ("data stämmer"); "vara"
    // is the verb, not the noun ("goods": "får inte vara 0"), "när" no verb
    // ("nära"). The manual pages of man-db add: "ovan" is the adverb
    // ("beskrivits ovan"), not a preposition, "redan" no noun ("reda"),
    // "bara" no adjective ("bar"), "hela" the adjective alone ("hela
    // sidnamnet", not "heal"), "permanent" no noun, "används" no adjective,
    // "rad" and "raden" no plurals, "visar" the verb alone (not "vise"), "sådan", "sådant",
    // "sådana" the adjectives
    // ("sådana meddelanden", entered above) and not the pronoun "sån";
    // "dess" is its own lemma (the analyser also has "dens"); "båda" no
    // verb ("de båda ovan"), "format" the noun alone ("detta format"); "samtidigt" the
    // adverb alone (entered above).
    out.erase(std::remove_if(
                  out.begin(), out.end(),
                  [](const lexicon_row& r) {
                    const std::string w = lower_first(r.form);
                    return (w == "som" && r.tag == "PREP") ||
                           ((w == "annan" || w == "annat" || w == "andra" || w == "samma") &&
                            r.tag == "PRO") ||
                           (w == "men" && r.tag != "CONJ") || (w == "slut" && r.tag == "VFin") ||
                           (w == "ut" && r.tag == "PREP") || (w == "här" && r.tag == "NSg") ||
                           ((w == "så" || w == "andra") && r.tag[0] == 'V') ||
                           (w == "fortfarande" && r.tag == "A") || (w == "de" && r.tag == "PN") ||
                           (w == "med" && r.tag == "NSg") || (w == "kör" && r.tag == "NSg") ||
                           (w == "loss" && r.tag == "PN") || (w == "just" && r.tag == "CONJ") ||
                           (w == "data" && r.tag == "NSg") || (w == "vara" && r.tag == "NSg") ||
                           (w == "när" && r.tag[0] == 'V') || (w == "ovan" && r.tag == "PREP") ||
                           (w == "redan" && r.tag == "NSg") || (w == "bara" && r.tag == "A") ||
                           (w == "hela" && r.tag != "A") || (w == "permanent" && r.tag == "NSg") ||
                           (w == "används" && r.tag == "A") ||
                           ((w == "raden" || w == "rad" || w == "visar") && r.tag == "NPl") ||
                           ((w == "sådan" || w == "sådant" || w == "sådana") && r.tag == "PRO") ||
                           (w == "dess" && r.lemma == "dens") || (w == "båda" && r.tag[0] == 'V') ||
                           (w == "format" && (r.tag == "VSup" || r.tag == "A")) ||
                           (w == "samtidigt" && r.tag == "A");
                  }),
              out.end());
    for (lexicon_row& r : out) {
      const std::string w = lower_first(r.form);
      if (r.tag == "PRO" && (w == "det" || w == "detta")) r.lemma = w;
    }
    // A form in "-s" that is a finite verb or an infinitive is no adjective
    // and no inflected noun: the analyser's adjectives and nouns in "-s"
    // beside passives ("används", "användas", "visas", "listas") are
    // genitives, which manual pages hardly write (a noun's own form in
    // "-s", "ras", stays).
    std::set<std::string> finite_s;
    for (const lexicon_row& r : out)
      if ((r.tag == "VFin" || r.tag == "VInf") && r.form.size() > 2 && r.form.back() == 's')
        finite_s.insert(r.form);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const lexicon_row& r) {
                               return finite_s.count(r.form) != 0 &&
                                      (r.tag == "A" ||
                                       ((r.tag == "NSg" || r.tag == "NPl") && r.form != r.lemma));
                             }),
              out.end());
    // The participles used as adjectives of the verbs in "-era" that the
    // analyser has without them ("allokerade storleken", "existerade
    // filer"): "-erad", "-erat", "-erade", with the participle as lemma.
    std::set<std::string> adjectives, verbs;
    for (const lexicon_row& r : out) {
      if (r.tag == "A") adjectives.insert(r.form);
      if (r.tag == "VInf" && r.form == r.lemma && r.form.size() > 5 &&
          r.form.compare(r.form.size() - 3, 3, "era") == 0)
        verbs.insert(r.form);
    }
    for (const std::string& v : verbs) {
      const std::string stem = v.substr(0, v.size() - 1);  // "allokera" -> "alloker"
      const std::string participle = stem + "ad";
      if (adjectives.count(participle)) continue;
      for (const char* e : {"ad", "at", "ade"}) out.push_back({stem + e, participle, "A"});
    }
  }
  // The Polish analyser's conjunctive adverb "przynajmniej" ("at least") is an
  // adverb, not a conjunction.
  if (language == "pl") {
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const lexicon_row& r) {
                               return lower_first(r.form) == "przynajmniej" && r.tag == "CONJ";
                             }),
              out.end());
    out.push_back({"przynajmniej", "przynajmniej", "ADV"});
    // "dane", "danych", "danym", "danymi" are the noun ("data"), not the
    // participle of "dać" ("given"), whose other forms stay ("dany plik");
    // "zmienna" is also the noun ("variable"), which the analyser lacks.
    out.erase(
        std::remove_if(out.begin(), out.end(),
                       [](const lexicon_row& r) {
                         const std::string w = lower_first(r.form);
                         return r.tag == "VAP" && r.lemma == "dać" &&
                                (w == "dane" || w == "danych" || w == "danym" || w == "danymi");
                       }),
        out.end());
    // "składowa" is also the noun ("component"), which the analyser lacks;
    // "linie" is the plural of "linia" ("line"), not a case of "lina"
    // ("rope"), whose forms go.
    static const char* const component[][2] = {
        {"składowa", "NSg"},   {"składowej", "NSg"}, {"składową", "NSg"},  {"składowe", "NPl"},
        {"składowych", "NPl"}, {"składowym", "NPl"}, {"składowymi", "NPl"}};
    for (const auto& c : component) out.push_back({c[0], "składowa", c[1]});
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const lexicon_row& r) { return r.lemma == "lina"; }),
              out.end());
    // Nouns of the manual pages that the analyser lacks: "terminal"
    // ("terminala", "terminalu"), "tylda" ("tyldy", "tyldą"), "offset",
    // "fałsz" ("prawda lub fałsz"), and "potrzeby" ("w razie potrzeby"),
    // which it has only as the verb "potrzeba"; frequent unknown words of
    // /usr/share/man/pl.
    static const char* const nouns[][3] = {
        {"terminal", "terminal", "NSg"},    {"terminala", "terminal", "NSg"},
        {"terminalu", "terminal", "NSg"},   {"terminalem", "terminal", "NSg"},
        {"terminale", "terminal", "NPl"},   {"terminali", "terminal", "NPl"},
        {"terminalach", "terminal", "NPl"}, {"terminalami", "terminal", "NPl"},
        {"tylda", "tylda", "NSg"},          {"tyldy", "tylda", "NSg"},
        {"tyldę", "tylda", "NSg"},          {"tyldą", "tylda", "NSg"},
        {"tyldzie", "tylda", "NSg"},        {"offset", "offset", "NSg"},
        {"offsetu", "offset", "NSg"},       {"offsetem", "offset", "NSg"},
        {"fałsz", "fałsz", "NSg"},          {"potrzeby", "potrzeba", "NSg"},
        {"potrzeby", "potrzeba", "NPl"}};
    for (const auto& n : nouns) out.push_back({n[0], n[1], n[2]});
    // "zarówno" begins the conjunction "zarówno ... jak i" ("both ... and").
    for (lexicon_row& r : out)
      if (lower_first(r.form) == "zarówno" && r.tag == "ADV") r.tag = "CONJ";
    static const char* const variable[][2] = {
        {"zmienna", "NSg"},   {"zmiennej", "NSg"}, {"zmienną", "NSg"},  {"zmienne", "NPl"},
        {"zmiennych", "NPl"}, {"zmiennym", "NPl"}, {"zmiennymi", "NPl"}};
    for (const auto& v : variable) out.push_back({v[0], "zmienna", v[1]});
    // Verbal nouns with a meaning of their own in software texts
    // ("połączenie" a connection, "wyjście" an output, "kodowanie" an
    // encoding) are nouns, not the analyser's verbal nouns: their forms in
    // either number replace its readings.
    static const char* const own_nouns[] = {"połączenie",    "wyjście",   "przepełnienie",
                                            "uprawnienie",   "kodowanie", "wywołanie",
                                            "stronicowanie", "wejście"};
    std::set<std::string> forms;
    for (const char* noun : own_nouns) {
      const std::string stem = std::string(noun).substr(0, std::strlen(noun) - 1);  // "połączeni"
      // The genitive plural drops the soft "i" ("połączeń", "wyjść").
      std::string genitive = stem.substr(0, stem.size() - 2);
      const std::string soft = stem.substr(stem.size() - 2, 1);
      genitive += soft == "n" ? "ń" : soft == "c" ? "ć" : soft == "s" ? "ś" : "ź";
      for (const char* e : {"e", "a", "u", "em"}) out.push_back({stem + e, noun, "NSg"});
      for (const char* e : {"a", "om", "ami", "ach"}) out.push_back({stem + e, noun, "NPl"});
      out.push_back({genitive, noun, "NPl"});
      for (const char* e : {"e", "a", "u", "em", "om", "ami", "ach"}) forms.insert(stem + e);
      forms.insert(genitive);
    }
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const lexicon_row& r) {
                               return r.tag == "VGer" && forms.count(lower_first(r.form)) > 0;
                             }),
              out.end());
  }
  // A word that begins with a letter beyond ASCII also capitalised ("Ändra",
  // "Żaden" at a sentence start), a noun with such a letter also in
  // capitals (placeholders such as "MÅL", "VÄRDE", "SYGNAŁ").
  const size_t analysed = out.size();
  add_accented_capitals(out);
  for (size_t i = 0; i < analysed; ++i) {
    if (out[i].tag != "NSg" && out[i].tag != "NPl") continue;
    const std::string capitals = capitals_beyond_ascii(out[i].form);
    if (capitals != out[i].form) out.push_back({capitals, out[i].lemma, out[i].tag});
  }
  normalise(out);
  return !out.empty();
}

void add_command_names(const std::string& language, const std::string& folder, lexicon& rows,
                       size_t* added) {
  *added = 0;
  if ((language != "nl" && language != "sv" && language != "pl" && language != "es") ||
      folder.empty())
    return;
  namespace fs = std::filesystem;
  std::set<std::string> forms;
  for (const lexicon_row& r : rows) forms.insert(lower_first(r.form));
  std::set<std::string> names;
  std::error_code ec;
  for (const char* section : {"man1", "man8"}) {
    const fs::path dir = fs::path(folder) / section;
    if (!fs::is_directory(dir, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      const std::string file = e.path().filename().string();  // "rm.1.gz"
      const std::string name = file.substr(0, file.find('.'));
      // Swedish takes the names with a hyphen inside too ("dpkg-divert"),
      // which its pages write as one word (chosen on its development
      // sample).
      const bool hyphens = language == "sv";
      bool plain = name.size() > 1 && name.front() != '-' && name.back() != '-';
      for (char c : name)
        plain =
            plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (hyphens && c == '-'));
      if (plain && forms.count(name) == 0) names.insert(name);
    }
  }
  for (const std::string& n : names) rows.push_back({n, n, "PN"});
  *added = names.size();
}

bool read_hunspell_heads(const std::string& aff, const std::string& dic,
                         std::set<std::string>& heads) {
  return each_compound_head(
      aff, dic, [&](const std::string& w) { heads.insert(en_resources::lower_ascii(w)); });
}

namespace {

// A suffix rule of a hunspell affix file: strip, add and the condition on
// the word's end (each position a set of bytes, or its complement).
struct suffix_rule {
  std::string strip, add, tag;
  std::vector<std::pair<bool, std::string>> condition;  // (negated, bytes)
};

// The condition ("[^eo]y", ".", "e"); false when it holds bytes beyond
// ASCII, which a byte set cannot hold.
bool read_condition(const std::string& text, suffix_rule& r) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    if (text[i] == '.') {
      r.condition.push_back({true, ""});
    } else if (text[i] == '[') {
      const size_t end = text.find(']', i);
      if (end == std::string::npos) return false;
      const bool negated = i + 1 < end && text[i + 1] == '^';
      r.condition.push_back(
          {negated, text.substr(i + (negated ? 2 : 1), end - i - (negated ? 2 : 1))});
      i = end;
    } else {
      r.condition.push_back({false, std::string(1, text[i])});
    }
  }
  return true;
}

// A word of a Dutch past participle's shape: at least seven letters,
// ending in "d" or "t", beginning with "ge", "be", "ver", "ont" or "her"
// or holding "ge" after a separable particle ("aangemaakt").
bool dutch_participle_shape(const std::string& w) {
  if (w.size() < 7 || (w.back() != 'd' && w.back() != 't')) return false;
  for (const char* prefix : {"ge", "be", "ver", "ont", "her"})
    if (w.rfind(prefix, 0) == 0) return true;
  for (const char* particle :
       {"aan", "af", "in", "op", "uit", "toe", "mee", "terug", "over", "door"})
    if (w.rfind(std::string(particle) + "ge", 0) == 0) return true;
  return false;
}

bool applies(const suffix_rule& r, const std::string& word) {
  if (word.size() < r.condition.size() || word.size() <= r.strip.size() ||
      word.compare(word.size() - r.strip.size(), r.strip.size(), r.strip) != 0)
    return false;
  const size_t at = word.size() - r.condition.size();
  for (size_t i = 0; i < r.condition.size(); ++i) {
    const bool in = r.condition[i].second.find(word[at + i]) != std::string::npos;
    if (in == r.condition[i].first) return false;
  }
  return true;
}

}  // namespace

bool add_dutch_hunspell_words(const std::string& aff, const std::string& dic, lexicon& rows,
                              size_t* added) {
  std::ifstream a(aff), d(dic);
  if (!a || !d) return false;
  std::map<std::string, std::vector<suffix_rule>> rules;  // flag -> its rules
  size_t width = 1;
  std::string line;
  while (std::getline(a, line)) {
    std::istringstream f(line);
    std::vector<std::string> x;
    for (std::string w; f >> w;) x.push_back(w);
    if (x.size() >= 2 && x[0] == "FLAG" && x[1] == "long") width = 2;
    if (x.size() < 5 || x[0] != "SFX") continue;
    std::string tag;
    for (size_t i = 5; i < x.size(); ++i) {
      if (x[i].rfind("ts:NN2", 0) == 0 && x[i] != "ts:NN2r" && x[i] != "ts:NN2d") tag = "NPl";
      if (x[i].rfind("ts:AJ", 0) == 0 || x[i] == "ts:VBpe") tag = "A";
    }
    suffix_rule r;
    r.strip = x[2] == "0" ? "" : x[2];
    r.add = x[3].substr(0, x[3].find('/'));
    if (r.add == "0") r.add.clear();
    r.tag = tag;
    // Forms ending in "-" are compound heads ("bestanden-"), not words.
    if (tag.empty() || (!r.add.empty() && r.add.back() == '-') || !read_condition(x[4], r))
      continue;
    rules[x[1]].push_back(r);
  }
  std::set<std::string> known;
  for (const lexicon_row& r : rows) known.insert(en_resources::lower_ascii(r.form));
  lexicon more;
  std::getline(d, line);  // the number of words
  while (std::getline(d, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos || slash == 0) continue;
    const std::string word = line.substr(0, slash);
    // Lower-case words of letters only.
    bool letters = true;
    for (unsigned char c : word)
      if (c < 0x80 && (c < 'a' || c > 'z')) letters = false;
    if (!letters || known.count(word)) continue;
    const std::string flags = line.substr(slash + 1, line.find_first_of(" \t", slash) - slash - 1);
    std::string own;
    lexicon forms;
    for (size_t i = 0; i + width <= flags.size(); i += width) {
      auto it = rules.find(flags.substr(i, width));
      if (it == rules.end()) continue;
      for (const suffix_rule& r : it->second) {
        if (!applies(r, word)) continue;
        if (own.empty() || r.tag == "NPl") own = r.tag == "NPl" ? "NSg" : "A";
        const std::string form = word.substr(0, word.size() - r.strip.size()) + r.add;
        if (known.count(form)) continue;
        forms.push_back({form, word, r.tag});
        if (r.tag == "A" && dutch_participle_shape(form)) forms.push_back({form, word, "VPP"});
      }
    }
    if (own.empty()) continue;
    more.push_back({word, word, own});
    // An adjective of a past participle's shape ("genegeerd", "verwisseld",
    // "aangemaakt") is also the participle, as a passive reads it ("wordt
    // genegeerd"), and the participle first, as the tag order has it.
    if (own == "A" && dutch_participle_shape(word)) more.push_back({word, word, "VPP"});
    for (lexicon_row& r : forms) more.push_back(std::move(r));
  }
  if (d.bad()) return false;
  *added = more.size();
  for (lexicon_row& r : more) rows.push_back(std::move(r));
  normalise(rows);
  return true;
}

namespace {

// The letters of a UTF-8 word, one string each.
std::vector<std::string> utf8_letters(const std::string& w) {
  std::vector<std::string> out;
  for (size_t i = 0; i < w.size();) {
    const unsigned char b = static_cast<unsigned char>(w[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    out.push_back(w.substr(i, n));
    i += n;
  }
  return out;
}

// A suffix rule of the Swedish affix file, its condition read letter by
// letter ("[^dtneiyåöa]", "[mn]a", "."): each position a set of letters or
// its complement.
struct swedish_suffix {
  std::string strip, add;
  std::vector<std::pair<bool, std::set<std::string>>> condition;  // (negated, letters)
};

bool swedish_condition(const std::string& text, swedish_suffix& r) {
  const std::vector<std::string> c = utf8_letters(text);
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == ".") {
      r.condition.push_back({true, {}});
    } else if (c[i] == "[") {
      size_t end = i + 1;
      while (end < c.size() && c[end] != "]") ++end;
      if (end == c.size()) return false;
      const bool negated = i + 1 < end && c[i + 1] == "^";
      std::set<std::string> letters(c.begin() + static_cast<long>(i + (negated ? 2 : 1)),
                                    c.begin() + static_cast<long>(end));
      r.condition.push_back({negated, letters});
      i = end;
    } else {
      r.condition.push_back({false, {c[i]}});
    }
  }
  return true;
}

bool swedish_applies(const swedish_suffix& r, const std::string& word) {
  if (word.size() <= r.strip.size() ||
      word.compare(word.size() - r.strip.size(), r.strip.size(), r.strip) != 0)
    return false;
  const std::vector<std::string> letters = utf8_letters(word);
  if (letters.size() < r.condition.size()) return false;
  const size_t at = letters.size() - r.condition.size();
  for (size_t i = 0; i < r.condition.size(); ++i) {
    const bool in = r.condition[i].second.count(letters[at + i]) > 0;
    if (in == r.condition[i].first) return false;
  }
  return true;
}

}  // namespace

bool add_swedish_hunspell_words(const std::string& aff, const std::string& dic, lexicon& rows,
                                size_t* added) {
  std::ifstream a(aff), d(dic);
  if (!a || !d) return false;
  std::map<char, std::vector<swedish_suffix>> rules;  // the flags read here
  std::string line;
  while (std::getline(a, line)) {
    std::istringstream f(line);
    std::vector<std::string> x;
    for (std::string w; f >> w;) x.push_back(w);
    if (x.size() < 5 || x[0] != "SFX" || x[1].size() != 1 ||
        std::string("OPDEHGJ").find(x[1][0]) == std::string::npos)
      continue;
    swedish_suffix r;
    r.strip = x[2] == "0" ? "" : x[2];
    r.add = x[3].substr(0, x[3].find('/'));
    if (r.add == "0") r.add.clear();
    // Genitives and compound heads are no forms of their own here.
    if ((!r.add.empty() && (r.add.back() == 's' || r.add.back() == '-')) ||
        !swedish_condition(x[4], r))
      continue;
    rules[x[1][0]].push_back(r);
  }
  std::set<std::string> known;
  for (const lexicon_row& r : rows) known.insert(en_resources::lower_ascii(r.form));
  auto forms_of = [&](const std::string& word, char flag) {
    std::vector<std::string> out;
    for (const swedish_suffix& r : rules[flag])
      if (swedish_applies(r, word))
        out.push_back(word.substr(0, word.size() - r.strip.size()) + r.add);
    return out;
  };
  lexicon more;
  std::getline(d, line);  // the number of words
  while (std::getline(d, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos || slash == 0) continue;
    const std::string word = line.substr(0, slash);
    bool letters = true;
    for (unsigned char c : word)
      if (c < 0x80 && (c < 'a' || c > 'z')) letters = false;
    if (!letters || known.count(word)) continue;
    const std::string flags = line.substr(slash + 1, line.find_first_of(" \t", slash) - slash - 1);
    auto has_flag = [&](char c) { return flags.find(c) != std::string::npos; };
    lexicon forms;
    if (word.back() == 'a') {
      // Words in "a" are mostly verbs; the nouns among them have the
      // definite ending "n" and the plural "or" ("sida", "sidan", "sidor").
      if (has_flag('E') && has_flag('G')) {
        forms.push_back({word, word, "NSg"});
        for (const std::string& f : forms_of(word, 'E')) forms.push_back({f, word, "NSg"});
        for (const std::string& f : forms_of(word, 'G')) forms.push_back({f, word, "NPl"});
      }
    } else if (has_flag('O')) {
      forms.push_back({word, word, "A"});
      for (char flag : {'O', 'P'})
        if (has_flag(flag))
          for (const std::string& f : forms_of(word, flag)) forms.push_back({f, word, "A"});
    } else if ((has_flag('D') || has_flag('E')) && (has_flag('H') || has_flag('G'))) {
      forms.push_back({word, word, "NSg"});
      for (char flag : {'D', 'E'})
        if (has_flag(flag))
          for (const std::string& f : forms_of(word, flag)) forms.push_back({f, word, "NSg"});
      for (char flag : {'H', 'G'})
        if (has_flag(flag))
          for (const std::string& f : forms_of(word, flag)) forms.push_back({f, word, "NPl"});
    } else if (word.size() > 3 && word.compare(word.size() - 3, 3, "are") == 0 && has_flag('E') &&
               has_flag('J')) {
      forms.push_back({word, word, "NSg"});
      forms.push_back({word, word, "NPl"});
      forms.push_back({word + "n", word, "NSg"});
      forms.push_back({word.substr(0, word.size() - 1) + "na", word, "NPl"});
    }
    for (lexicon_row& r : forms) {
      if (known.count(r.form)) continue;
      // A noun with a letter beyond ASCII also in capitals (a placeholder
      // such as "LÖPTID"), as the analyser's nouns are.
      const std::string capitals = capitals_beyond_ascii(r.form);
      if ((r.tag == "NSg" || r.tag == "NPl") && capitals != r.form)
        more.push_back({capitals, r.lemma, r.tag});
      more.push_back(std::move(r));
    }
  }
  if (d.bad()) return false;
  *added = more.size();
  for (lexicon_row& r : more) rows.push_back(std::move(r));
  normalise(rows);
  return true;
}

std::string take_argument(int& argc, char** argv, const std::string& key) {
  std::string value;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 1 && a.rfind(key + "=", 0) == 0)
      value = a.substr(key.size() + 1);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return value;
}

int northern_tag_rank(const std::string& language, const std::string& tag) {
  // Without contextual rules the first tag of an entry is the tag of the
  // word: function words before content words, finite verbs before nouns
  // before the other verb forms and adjectives. Polish "nie" is the adverb
  // far more often than the pronoun, so Polish adverbs come before pronouns.
  // Dutch and Swedish manual pages write infinitives (after modals, "te" and
  // "att") and Dutch ones past participles (passives) more often than the
  // finite forms that look the same ("laten", "beperkt", "tolka"); a Dutch
  // "dat" is more often the conjunction than the determiner, and "als" and
  // "sinds" more often conjunctions than prepositions.
  static const std::vector<std::string> dutch = {"CONJ", "PREP", "DET",  "PRO", "ADV",
                                                 "VPP",  "VInf", "VFin", "NSg", "NPl",
                                                 "A",    "VPpr", "PN",   "DNUM"};
  static const std::vector<std::string> swedish = {"PREP", "DET",  "CONJ", "PRO", "ADV",
                                                   "VInf", "VFin", "NSg",  "NPl", "VSup",
                                                   "A",    "PN",   "DNUM", "INTJ"};
  static const std::vector<std::string> polish = {"PREP",  "CONJ", "ADV", "PA",   "VFin", "NSg",
                                                  "NPl",   "A",    "VAP", "VInf", "VGer", "VTr",
                                                  "VImps", "NUM",  "PN",  "INTJ", "AB"};
  if (!is_northern(language)) return -1;
  const auto& order = language == "nl" ? dutch : language == "sv" ? swedish : polish;
  return static_cast<int>(std::find(order.begin(), order.end(), tag) - order.begin());
}

std::vector<std::string> northern_abbreviations(const std::string& language, const lexicon& rows) {
  std::vector<std::string> out;
  if (language == "nl") {
    out = {"bijv.",  "bv.",    "blz.",   "ca.",  "d.w.z.", "dhr.",   "dr.",    "e.d.",
           "e.a.",   "enz.",   "etc.",   "evt.", "ik.",    "i.p.v.", "jl.",    "m.b.t.",
           "m.b.v.", "mevr.",  "mr.",    "nl.",  "nr.",    "o.a.",   "o.b.v.", "prof.",
           "resp.",  "t.a.v.", "t.o.v.", "vgl.", "z.g.",   "zgn."};
    // The forms with an apostrophe ("menu's", "auto's", "zo'n").
    for (const lexicon_row& r : rows)
      if (r.form.find('\'') != std::string::npos && r.form.front() != '\'' && r.form.back() != '\'')
        out.push_back(r.form);
  } else if (language == "sv") {
    out = {"bl.a.", "ca.",  "d.v.s.", "dvs.", "e.d.", "etc.", "f.d.",  "fr.o.m.", "jfr.", "kap.",
           "m.fl.", "m.m.", "nr.",    "o.d.", "osv.", "s.k.", "t.ex.", "t.o.m.",  "ung.", "resp."};
  } else if (language == "pl") {
    out = {"cd.", "dr",   "godz.", "im.", "inż.", "itd.", "itp.",  "jw.", "m.in.",
           "mgr", "nr",   "np.",   "ok.", "pkt",  "por.", "prof.", "r.",  "tel.",
           "tj.", "tzn.", "tzw.",  "ul.", "wg",   "ww.",  "zob."};
  }
  // Initials, and the capitalised abbreviations that begin a sentence.
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i)
    if (out[i][0] >= 'a' && out[i][0] <= 'z' && out[i].find('\'') == std::string::npos) {
      std::string c = out[i];
      c[0] = static_cast<char>(c[0] - 32);
      out.push_back(c);
    }
  for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string(1, c) + ".");
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool save_northern_mdic(const std::string& language, const lexicon& rows,
                        const compound_parts& parts, const std::string& path, size_t* forms) {
  std::map<std::string, std::set<std::string>> analyses;
  for (const lexicon_row& r : rows)
    analyses[en_resources::lower_ascii(r.form)].insert(en_resources::lower_ascii(r.lemma) + ":" +
                                                       r.tag);
  *forms = analyses.size();
  const bool compounds = language != "pl" && !parts.heads.empty() && !parts.tails.empty();
  mdic_builder b(static_cast<uint32_t>((analyses.size() + parts.tails.size()) * 3 + 16));
  if (!b.ok()) return false;
  for (const auto& [form, set] : analyses)
    if (b.add(0, form, set) == 0) return false;
  uint32_t tail = 0;
  if (compounds) {
    tail = b.new_state();
    if (tail == 0 || !b.link(0, '!', tail)) return false;
    // Parts after a boundary have at least four bytes, heads at least
    // three: shorter ones split far more words wrongly than rightly.
    for (const auto& [form, set] : parts.tails)
      if (form.size() >= 4 && b.add(tail, form, set) == 0) return false;
    // A head also takes the linking "s" of both languages ("bestands" in
    // "bestandssysteem", "gebruikers" in "gebruikersinstallatie").
    for (const std::string& head : parts.heads) {
      if (head.size() < 3 || head.find('-') != std::string::npos) continue;
      for (const std::string& key : {head, head + "s"}) {
        const uint32_t at = b.path(0, key), in_tail = b.path(tail, key);
        if (at == 0 || in_tail == 0 || !b.link(at, '#', tail) || !b.link(in_tail, '#', tail))
          return false;
      }
    }
  }
  return b.save(path, tail);
}

}  // namespace lang_resources
