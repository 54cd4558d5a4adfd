// The taggers in context: their roles on paragraphs tagged by hand
// (tests/data/tagged_LL.txt and .tsv, from the GnuPG help texts, and the
// development samples tagged_LL_dev.*, from apt's messages; see
// tests/data/README.md) stay at or above the accuracy they reached, and
// nouns after a determiner are nouns; the text of manual
// pages that the context is learnt from, and the learning's determinism.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "en_tagging.h"
#include "lang_build.h"
#include "mvdt/alph_o.h"
#include "mvstd/d_int2.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"

namespace {

const std::string kContextDir = LANG_RESOURCE_DIR;
const std::string kContextData = LANG_TEST_DATA;

// The role of a tag, as the role tables of doc/resources.md give it.
std::string role_of_tag(const std::string& language, const std::string& tag) {
  if (tag == "sep") return "Punct";
  if (tag == "digit" || tag == "date" || tag == "time" || tag == "Num") return "Num";
  if (tag == "url") return "Noun";
  if (tag == "PN") return "Prop";
  if (language == "it" || language == "pt") {
    if (tag == "PNG") return "Prop";
    if (tag == "DNUM") return "Num";
    if (tag == "INTPROadv" || tag == "RELPROAdv" || tag == "INDEFPROadv" || tag == "ADV" ||
        tag == "PREPADV")
      return "Adv";
    if (tag.rfind("PREPDET", 0) == 0 || tag.rfind("DET", 0) == 0) return "Det";
    // Verbs with enclitic pronouns ("modificarlo" VI+PRO) are verbs.
    if (tag[0] == 'V' && tag.find('+') != std::string::npos) return "Verb";
    if (tag.find("PRO") != std::string::npos) return "Pron";
    if (tag.rfind("PREP", 0) == 0 || tag.rfind("PA", 0) == 0) return "Prep";
    if (tag.rfind("CONG", 0) == 0 || tag.rfind("COORDCONG", 0) == 0 || tag == "CONJ") return "Conj";
    if (tag == "ESC" || tag == "INTJ") return "Interj";
    if (tag[0] == 'N') return "Noun";
    if (tag[0] == 'V') return "Verb";
    if (tag[0] == 'A') return "Adj";  // Italian adverbs (AVV) too, as its role table has them
    return "?" + tag;
  }
  if (language == "nl" || language == "sv" || language == "pl") {
    static const std::pair<const char*, const char*> north[] = {
        {"NSg", "Noun"},  {"NPl", "Noun"},    {"A", "Adj"},       {"ADV", "Adv"}, {"DET", "Det"},
        {"PRO", "Pron"},  {"PA", "Pron"},     {"DNUM", "Num"},    {"NUM", "Num"}, {"PREP", "Prep"},
        {"CONJ", "Conj"}, {"INTJ", "Interj"}, {"VAP", "VerbAdj"}, {"AB", "Abbr"}, {"N", "Noun"}};
    for (const auto& [name, role] : north)
      if (tag == name) return role;
    if (!tag.empty() && tag[0] == 'V') return "Verb";
    return "?" + tag;
  }
  if (language == "es") {
    static const std::pair<const char*, const char*> spanish[] = {
        {"PREP", "Prep"}, {"DET", "Det"}, {"PRON", "Pron"},   {"COORDCONJ", "Conj"},
        {"CONJ", "Conj"}, {"Adv", "Adv"}, {"INTJ", "Interj"}, {"N", "Noun"},
        {"A", "Adj"},     {"V", "Verb"}};
    for (const auto& [prefix, role] : spanish)
      if (tag.rfind(prefix, 0) == 0) return role;
    return "?" + tag;
  }
  static const std::pair<const char*, const char*> others[] = {
      {"NSg", "Noun"},  {"NPl", "Noun"},  {"A", "Adj"},    {"ADV", "Adv"},
      {"DET", "Det"},   {"POSD", "Det"},  {"PRO", "Pron"}, {"WPRO", "Pron"},
      {"PREP", "Prep"}, {"CONJ", "Conj"}, {"E", "Part"},   {"INTJ", "Interj"}};
  for (const auto& [name, role] : others)
    if (tag == name) return role;
  if (!tag.empty() && tag[0] == 'V') return "Verb";
  return "?" + tag;
}

struct hand_token {
  std::string text, role;
};

// The paragraphs of tagged_LL.txt (one a line) and their tokens with the
// roles given by hand (tagged_LL.tsv: "token TAB role" lines, a blank line
// after each paragraph); with sample "_dev", the development sample
// tagged_LL_dev.* (another source, for choosing mends; see the README).
bool read_hand_tagged(const std::string& language, const std::string& sample,
                      std::vector<std::string>& paragraphs,
                      std::vector<std::vector<hand_token>>& tokens) {
  std::ifstream text(kContextData + "/tagged_" + language + sample + ".txt");
  std::ifstream roles(kContextData + "/tagged_" + language + sample + ".tsv");
  if (!text || !roles) return false;
  std::string line;
  while (std::getline(text, line))
    if (!line.empty()) paragraphs.push_back(line);
  tokens.emplace_back();
  while (std::getline(roles, line)) {
    if (line.empty()) {
      tokens.emplace_back();
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    tokens.back().push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  while (!tokens.empty() && tokens.back().empty()) tokens.pop_back();
  return tokens.size() == paragraphs.size();
}

struct context_score {
  size_t tokens = 0, right = 0, after_det = 0, after_det_right = 0;
  static double percent(size_t a, size_t b) {
    return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0;
  }
  double accuracy() const { return percent(right, tokens); }
  double nouns_after_det() const { return percent(after_det_right, after_det); }
};

// The roles of the tagger on the hand-tagged paragraphs, each paragraph
// tagged as the text front tags a text (sentence by sentence).
context_score score_language(const std::string& language, const std::string& sample) {
  context_score s;
  std::vector<std::string> paragraphs;
  std::vector<std::vector<hand_token>> hand;
  EXPECT_TRUE(read_hand_tagged(language, sample, paragraphs, hand)) << language << sample;
  en_resources::english_tagger t(kContextDir, language);
  EXPECT_TRUE(t.ok()) << language;
  if (!t.ok()) return s;
  for (size_t p = 0; p < paragraphs.size() && p < hand.size(); ++p) {
    std::vector<en_resources::tagged_token> got;
    for (const auto& sentence : t.tag_text(paragraphs[p]))
      got.insert(got.end(), sentence.begin(), sentence.end());
    EXPECT_EQ(got.size(), hand[p].size()) << paragraphs[p];
    for (size_t i = 0; i < got.size() && i < hand[p].size(); ++i) {
      EXPECT_EQ(got[i].text, hand[p][i].text) << paragraphs[p];
      const bool right = role_of_tag(language, got[i].tag) == hand[p][i].role;
      ++s.tokens;
      if (right) ++s.right;
      // Polish determiners are pronouns in its tag set.
      const char* determiner = language == "pl" ? "Pron" : "Det";
      if (i > 0 && hand[p][i - 1].role == determiner && hand[p][i].role == "Noun") {
        ++s.after_det;
        if (right) ++s.after_det_right;
      }
    }
  }
  return s;
}

TEST(TaggerContext, RolesOfHandTaggedParagraphs) {
  struct row {
    const char* language;
    const char* sample;                // "" the test sample, "_dev" the development one
    double accuracy, nouns_after_det;  // the floors, in percent
    size_t tokens;                     // tokens of the sample
  };
  // French test: 95.0 % before the rules for "impossible", "en général" and
  // "merci de" (chosen on the development sample, 97.8 -> 98.5 %), which
  // moved two of its tokens (95.3 % without them). Once the ASCII marks
  // that the tokenizer cuts ("=", "_", "|") were punctuation in the lexicon,
  // the context learnt from the manual pages moved a token of each sample:
  // the test 95.3 -> 95.6 %, the development sample 96.8 -> 96.7 %.
  const row rows[] = {
      {"de", "", 95.2, 96.3, 358},      {"fr", "", 95.5, 99.9, 319},
      {"es", "", 95.2, 97.1, 339},      {"de", "_dev", 98.0, 99.9, 517},
      {"es", "_dev", 98.0, 97.5, 3028}, {"fr", "_dev", 96.6, 99.3, 1112},
      {"it", "_dev", 96.9, 99.9, 763},  {"pt", "_dev", 97.5, 99.9, 791},
      {"nl", "_dev", 95.3, 99.9, 325},  {"sv", "_dev", 98.0, 99.9, 460},
      {"pl", "_dev", 97.6, 99.9, 300},
  };
  for (const row& r : rows) {
    const context_score s = score_language(r.language, r.sample);
    std::printf("%s%s: %zu tokens, %.1f %% right; nouns after a determiner: %zu, %.1f %% right\n",
                r.language, r.sample, s.tokens, s.accuracy(), s.after_det, s.nouns_after_det());
    EXPECT_EQ(s.tokens, r.tokens) << r.language;
    EXPECT_GE(s.accuracy(), r.accuracy) << r.language;
    EXPECT_GE(s.nouns_after_det(), r.nouns_after_det) << r.language;
  }
}

// A text of a language and its tokens' roles, joined by " ", read by hand.
struct role_row {
  const char* language;
  const char* text;
  const char* roles;
};

// Each text tagged by its language's built tagger gives the roles written.
template <size_t N>
void expect_roles(const role_row (&rows)[N]) {
  for (const role_row& r : rows) {
    en_resources::english_tagger t(kContextDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    std::string roles;
    for (const auto& sentence : t.tag_text(r.text))
      for (const auto& token : sentence)
        roles += (roles.empty() ? "" : " ") + role_of_tag(r.language, token.tag);
    EXPECT_EQ(roles, r.roles) << r.text;
  }
}

// A capitalised word after a determiner, an opening "¿" or a ":" reads as
// its lower-case form would (German: an unknown one is a noun); a word in
// capitals stays a name. Each text's roles were read by hand.
TEST(TaggerContext, CapitalisedWordsAfterADeterminerAreNoNames) {
  const role_row rows[] = {
      {"de", "Der Server antwortet nicht.", "Det Noun Verb Part Punct"},
      {"de", "Mit dem Zertifikat des Servers.", "Prep Det Noun Det Noun Punct"},
      {"es", "\u00bfDesea continuar?", "Punct Verb Verb Punct"},
      {"es", "Verifique la Firma del paquete.", "Verb Det Noun Prep Noun Punct"},
      {"es", "Ejecute: Borrar el fichero.", "Verb Punct Verb Det Noun Punct"},
      {"es", "El RSA es un algoritmo.", "Det Prop Verb Det Noun Punct"},
  };
  expect_roles(rows);
}

// The hand rules and lexicon readings of German, French and Spanish: each
// text's roles were read by hand (none is from a sample above).
TEST(TaggerContext, HandRulesOfGermanFrenchAndSpanish) {
  const role_row rows[] = {
      // "que" after a noun, nouns after a determiner, "e", "del".
      {"es", "Los ficheros que faltan se copian.", "Det Noun Pron Verb Pron Verb Punct"},
      {"es", "El registro del sistema e interfaz.", "Det Noun Prep Noun Conj Noun Punct"},
      {"es", "Abra el archivo con el nombre nuevo.", "Verb Det Noun Prep Det Noun Adj Punct"},
      // The adjectives of comparisons.
      {"es", "El valor es menor o igual que el l\u00edmite.",
       "Det Noun Verb Adj Conj Adj Conj Det Noun Punct"},
      // A cardinal number; an adjective that Lefff also lists as a noun.
      {"fr", "La commande prend deux arguments.", "Det Noun Verb Num Noun Punct"},
      {"fr", "Le nom interne est vide.", "Det Noun Adj Verb Adj Punct"},
      // "zu" before an adjective and before an infinitive that is also an
      // adjective; an adjective between a determiner and a noun; "…".
      {"de", "Die Datei ist viel zu lang.", "Det Noun Verb Adv Part Adj Punct"},
      {"de", "Es ist schwer zu erhalten.", "Pron Verb Adj Part Verb Punct"},
      {"de", "Er steht auf der anderen Seite …", "Pron Verb Prep Det Adj Noun Punct"},
      // A verb form of the spelling after 1996 ("muß" in the lexicon).
      {"de", "Die Datei muss ein Pfad sein.", "Det Noun Verb Det Noun Verb Punct"},
      // A relative pronoun after a comma.
      {"de", "Das ist der Server, der entfernt wurde.",
       "Pron Verb Det Noun Punct Pron Verb Verb Punct"},
      // The particle of a separable verb before punctuation.
      {"de", "Geben Sie den Namen ein.", "Verb Pron Det Noun Part Punct"},
      // "zu" before a quantifier is the particle, before an article the
      // preposition.
      {"de", "Es gibt zu viele offene Dateien.", "Pron Verb Part Det Adj Noun Punct"},
      {"de", "Das Programm hat zu wenig Speicher.", "Det Noun Verb Part Det Noun Punct"},
      {"de", "Er geht zu dem Server.", "Pron Verb Prep Det Noun Punct"},
      // Names of the system in lower case.
      {"fr", "Lancez addgroup avec deux noms.", "Verb Prop Prep Num Noun Punct"},
      {"fr", "Le fichier passwd est vide.", "Det Noun Prop Verb Adj Punct"},
      {"es", "La cuenta de root está bloqueada.", "Det Noun Prep Prop Verb Verb Punct"},
      // A determiner before a verb only is its pronoun; "cuando"; a
      // second-person verb form that is also a noun.
      {"es", "Copia los ficheros y los comprime.", "Verb Det Noun Conj Pron Verb Punct"},
      {"es", "Muestra el error cuando falla la copia.", "Verb Det Noun Conj Verb Det Noun Punct"},
      {"es", "Crea enlaces a los ficheros.", "Verb Noun Prep Det Noun Punct"},
      // French "impossible" before a preposition, "en général", "merci de".
      {"fr", "Impossible d'ouvrir le fichier.", "Adj Prep Verb Det Noun Punct"},
      {"fr", "En général, le fichier est vide.", "Prep Adj Punct Det Noun Verb Adj Punct"},
      {"fr", "Merci de patienter.", "Interj Prep Verb Punct"},
      // A sign is no verb ("<" was "précéder").
      {"fr", "La valeur < 10 est vide.", "Det Noun Punct Num Verb Adj Punct"},
      // A regular German comparative, the adverb "gerade", a word with an
      // accented capital at a sentence start (German and Spanish).
      {"de", "Installieren Sie eine neuere Version.", "Verb Pron Det Adj Noun Punct"},
      {"de", "Der Server ist gerade beschäftigt.", "Det Noun Verb Adv Verb Punct"},
      {"de", "Üblicherweise ist die Datei leer.", "Adv Verb Det Noun Adj Punct"},
      // An adjective before a noun at a sentence start.
      {"de", "Leere Dateien werden gelöscht.", "Adj Noun Verb Verb Punct"},
      {"es", "Él lo sabe.", "Pron Pron Verb Punct"},
      // "para" before an article or an infinitive; nouns that are also the
      // first person singular of a verb ("medio", "archivo").
      {"es", "Para el sistema se usa un medio de archivo a archivo.",
       "Prep Det Noun Pron Verb Det Noun Prep Noun Prep Noun Punct"},
      {"es", "Para instalar el paquete, use apt.", "Prep Verb Det Noun Punct Verb Prop Punct"},
      // Spanish placeholders in capitals with an accented letter, the noun
      // "ID", adjectives after their nouns, "nada" and "entonces".
      {"es", "Muestra la TUBERÍA y el ID del proceso.",
       "Verb Det Noun Conj Det Noun Prep Noun Punct"},
      {"es", "Los valores enteros y el nombre completo.", "Det Noun Adj Conj Det Noun Adj Punct"},
      {"es", "Si no hay nada, entonces sale.", "Conj Adv Verb Pron Punct Adv Verb Punct"},
      // After a name: an adjective, the relative "que"; a participle after
      // its noun.
      {"es", "El fichero WARC temporal no existe.", "Det Noun Prop Adj Adv Verb Punct"},
      {"es", "Lee un FICHERO1 que ya existe.", "Verb Det Prop Pron Adv Verb Punct"},
      {"es", "Crea un enlace llamado destino.", "Verb Det Noun Verb Noun Punct"},
      // The conjunction "que" of fixed expressions, where a noun or an
      // adjective stands before it; "a menos (de) que", "por lo menos", a
      // demonstrative standing alone.
      {"es", "Tenga en cuenta que la copia tarda.", "Verb Prep Noun Conj Det Noun Verb Punct"},
      {"es", "Una vez que termina, cada vez que falla.",
       "Det Noun Conj Verb Punct Det Noun Conj Verb Punct"},
      {"es", "No es seguro que el disco exista.", "Adv Verb Adj Conj Det Noun Verb Punct"},
      {"es", "Falla a menos que el disco exista.", "Verb Prep Adv Conj Det Noun Verb Punct"},
      {"es", "Falla a menos de que lo borres.", "Verb Prep Adv Prep Conj Pron Verb Punct"},
      {"es", "Use por lo menos dos discos.", "Verb Prep Det Adv Num Noun Punct"},
      {"es", "Esta es la copia y este es el disco.",
       "Pron Verb Det Noun Conj Pron Verb Det Noun Punct"},
      // "qué" before a noun, an adjective in "-dor" also the noun, a noun
      // alone before a colon.
      {"es", "\u00bfQu\u00e9 disco usa el programa?", "Punct Det Noun Verb Det Noun Punct"},
      {"es", "Un revocador designado revoca la clave.", "Det Noun Verb Verb Det Noun Punct"},
      {"es", "NOTA: la copia ha fallado.", "Noun Punct Det Noun Verb Verb Punct"},
      {"es", "Cuidado: el disco est\u00e1 lleno.", "Noun Punct Det Noun Verb Adj Punct"},
      // "como" the preposition before an article, an adjective and "no";
      // "el que" the article and the relative; "ser" the verb; names of
      // commands of the manual pages.
      {"es", "Se usa como un disco y como principal.",
       "Pron Verb Prep Det Noun Conj Prep Adj Punct"},
      {"es", "La firma se marca como no revocable.", "Det Noun Pron Verb Prep Adv Adj Punct"},
      {"es", "Es el disco en el que reside.", "Verb Det Noun Prep Det Pron Verb Punct"},
      {"es", "Puede ser lento.", "Verb Verb Adj Punct"},
      {"es", "Use whatis y manpath.", "Verb Prop Conj Prop Punct"},
      // "más" the adverb before a noun, "cualquiera de" and "aquellas que"
      // pronouns, "mayúsculas y minúsculas" nouns.
      {"es", "Copia m\u00e1s ficheros y cualquiera de ellos.",
       "Verb Adv Noun Conj Pron Prep Pron Punct"},
      {"es", "Lee aquellas que distinguen may\u00fasculas y min\u00fasculas.",
       "Verb Pron Pron Verb Noun Conj Noun Punct"},
      // French "aucune" before a noun, "plus" the adverb, "seul" before a
      // determiner, an adjective before its noun, a cardinal at a sentence
      // start, the gerund, "en charge", a placeholder with an accented
      // capital.
      {"fr", "Si aucune COMMANDE n'est donnée, afficher plus de lignes.",
       "Conj Det Noun Adv Verb Verb Punct Verb Adv Prep Noun Punct"},
      {"fr", "Seul le dernier fichier est lu.", "Adj Det Adj Noun Verb Verb Punct"},
      {"fr", "Deux fichiers sont copiés en écrivant les données.",
       "Num Noun Verb Verb Prep Verb Det Noun Punct"},
      {"fr", "Prendre en charge le RÉPERTOIRE indiqué.", "Verb Prep Noun Det Noun Verb Punct"},
  };
  expect_roles(rows);
}

// Swedish, Dutch and Polish: words that begin with a capital beyond ASCII
// and placeholders in such capitals read as the lexicon's words, verb
// particles, pronouns and articles chosen by the hand rules, passive
// participles. Each text's roles were read by hand (none is from a sample).
TEST(TaggerContext, NorthernCapitalsParticlesAndPronouns) {
  const role_row rows[] = {
      {"sv", "Ändra värdet på VÄRDE.", "Verb Noun Prep Noun Punct"},
      {"sv", "Skriv ut det nya värdet.", "Verb Adv Det Adj Noun Punct"},
      {"sv", "Om det finns, ta bort den.", "Conj Pron Verb Punct Verb Adv Pron Punct"},
      // A command's name that no entry knows; a compound at a sentence start
      // read as its last noun; "var och en"; a modal, a pronoun and an
      // infinitive; an adjective that only hunspell-sv knows; passives in
      // "-s" as the present.
      {"sv", "Kommandot cp kopierar filer.", "Noun Prop Verb Noun Punct"},
      {"sv", "Loggkatalogen är tom.", "Noun Verb Adj Punct"},
      {"sv", "Var och en av filerna kopieras.", "Pron Conj Pron Prep Noun Verb Punct"},
      {"sv", "Det kan vara bättre att använda locate.", "Pron Verb Verb Adj Conj Verb Prop Punct"},
      {"sv", "Utdata är koncisa.", "Noun Verb Adj Punct"},
      {"sv", "Filen tas bort om den saknas.", "Noun Verb Adv Conj Pron Verb Punct"},
      {"nl", "De optie wordt genegeerd.", "Det Noun Verb Verb Punct"},
      {"nl", "Stel de waarde in.", "Verb Det Noun Adv Punct"},
      {"pl", "Zmienna SYGNAŁ zawiera dane.", "Noun Noun Verb Noun Punct"},
      {"pl", "Żaden plik nie istnieje.", "Pron Noun Adv Verb Punct"},
  };
  expect_roles(rows);
}

// The Swedish rules and readings chosen on man-db's pages: "den", "det"
// and "detta" as pronouns, the resuming "så", the relative "som" before a
// passive, "om" after a conjunction, the names of the commands of the man
// folder, passives in "-s" no genitives, "så som", "baserat på", the
// supine without "har", "runt" and "något" before an adjective, "ingen"
// alone, "innan" before a pronoun. Each
// text's roles were read by hand (none is from a sample).
TEST(TaggerContext, SwedishManualPagesRules) {
  const role_row rows[] = {
      {"sv", "Om den inte är satt används standardvärdet som beskrivs ovan.",
       "Conj Pron Adv Verb Adj Verb Noun Pron Verb Adv Punct"},
      {"sv", "Kommandot whatis söker i databasen.", "Noun Prop Verb Prep Noun Punct"},
      {"sv", "Om inte så kommer filen att tas bort.", "Conj Adv Adv Verb Noun Conj Verb Adv Punct"},
      {"sv", "Det är troligt att filen saknas.", "Pron Verb Adj Conj Noun Verb Punct"},
      {"sv", "Sidan visas baserat på terminalens bredd.", "Noun Verb Adj Prep Noun Noun Punct"},
      {"sv", "Då detta inträffat måste databasen skapas igen.",
       "Conj Pron Verb Verb Noun Verb Adv Punct"},
      {"sv", "Filen skrevs för att komma runt problemet.",
       "Noun Verb Prep Conj Verb Prep Noun Punct"},
      {"sv", "Utdata så som felmeddelanden skrivs alltid ut.",
       "Noun Adv Conj Noun Verb Adv Adv Punct"},
      {"sv", "Det sker om databasen är tom eller om filen saknas.",
       "Pron Verb Conj Noun Verb Adj Conj Conj Noun Verb Punct"},
      {"sv", "Sådana filer kan vara något större än väntat.",
       "Adj Noun Verb Verb Adv Adj Conj Verb Punct"},
      {"sv", "Ingen av filerna finns.", "Pron Prep Noun Verb Punct"},
      {"sv", "Visa listan innan den formateras.", "Verb Noun Conj Pron Verb Punct"},
      // "visar" no noun beside a list's plurals.
      {"sv", "Den läser filer och visar namn och nummer.",
       "Pron Verb Noun Conj Verb Noun Conj Noun Punct"},
      // "det" before a noun and "som" is its article, "samtidigt" the
      // adverb, "närhelst" the conjunction.
      {"sv", "Det är svårt att välja det alternativ som fungerar.",
       "Pron Verb Adj Conj Verb Det Noun Pron Verb Punct"},
      {"sv", "Programmen körs samtidigt närhelst det är möjligt.",
       "Noun Verb Adv Conj Pron Verb Adj Punct"},
  };
  expect_roles(rows);
}

// The Italian and Portuguese rules and lexicon readings: an article before
// a word that can be a noun of its gender and number ("la verifica", "o
// suporte": a verb form first in the lexicon), the nouns that hunspell adds
// to Portuguese forms the analyser has as verb forms only ("suporte",
// "chamada"), the adverb "já"; an Italian adjective between an article and
// its noun, the possessives and "loro" after an article, the noun
// "chiamate". Each text's roles were read by hand (none is from a sample
// above).
TEST(TaggerContext, HandRulesOfItalianAndPortuguese) {
  const role_row rows[] = {
      {"it", "La verifica della firma non riesce.", "Det Noun Prep Noun Adj Verb Punct"},
      {"it", "La chiamata del programma \u00e8 vuota.", "Det Noun Prep Noun Verb Adj Punct"},
      {"it", "Le chiamate di sistema restituiscono un valore.",
       "Det Noun Prep Noun Verb Det Noun Punct"},
      {"it", "I loro file sono salvati nella tua cartella.",
       "Det Adj Noun Verb Verb Prep Adj Noun Punct"},
      {"it", "Usa un'altra gerarchia e le corrispondenti strutture.",
       "Verb Det Adj Noun Conj Det Adj Noun Punct"},
      {"pt", "O suporte do programa foi removido.", "Det Noun Det Noun Verb Verb Punct"},
      {"pt", "A chamada falhou.", "Det Noun Verb Punct"},
      {"pt", "O arquivo já foi copiado.", "Det Noun Adv Verb Verb Punct"},
  };
  expect_roles(rows);
}

// A man folder in a fresh temporary folder, removed at the end.
class man_folder {
 public:
  man_folder() {
    char name[] = "/tmp/context_man_XXXXXX";
    if (mkdtemp(name) != nullptr) root_ = name;
  }
  ~man_folder() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  // Writes page (compressed when the name ends in ".gz") as section/name.
  bool add(const std::string& section, const std::string& name, const std::string& page) {
    const std::string dir = root_ + "/" + section;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/" + name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
      gzFile f = gzopen(path.c_str(), "wb");
      if (f == nullptr) return false;
      const bool ok = gzwrite(f, page.data(), static_cast<unsigned>(page.size())) ==
                      static_cast<int>(page.size());
      return gzclose(f) == Z_OK && ok;
    }
    std::ofstream out(path, std::ios::binary);
    out << page;
    return static_cast<bool>(out.flush());
  }

 private:
  std::string root_;
};

TEST(TaggerContext, ManualPagesGiveTheirRunningText) {
  struct row {
    const char* page;
    const char* text;  // the paragraphs, one a line
  };
  const row rows[] = {
      // Fonts, special characters, strings and dashes; lines of one
      // paragraph are joined.
      {".TH BZIP2 1\n.SH DESCRIPTION\n\\fBbzip2\\fP compresse des fichiers\nen utilisant "
       "l\\(aqalgorithme de Burrows\\-Wheeler, d\\*(Aqabord \\(Fo\\ ici\\ \\(Fc.\n",
       "bzip2 compresse des fichiers en utilisant l'algorithme de Burrows-Wheeler, d'abord « "
       "ici ».\n"},
      // The synopsis and unfilled blocks (examples) are left out, and so is
      // the label of an item; a blank line or a paragraph request ends a
      // paragraph.
      {".SH SYNOPSIS\n\\fBls\\fP [\\fIOPTION\\fP]... [\\fIDATEI\\fP]...\n.SH BESCHREIBUNG\n"
       "Listet die Dateien im Verzeichnis auf.\n.nf\ncp eine datei in den ordner\n.fi\n"
       ".TP\n\\fB\\-a\\fR, \\fB\\-\\-all\\fR\nZeigt auch die versteckten Dateien an.\n\n"
       "Der Rest folgt in einem neuen Absatz.\n.PP\nUnd noch einer davon hier.\n",
       "Listet die Dateien im Verzeichnis auf.\nZeigt auch die versteckten Dateien an.\n"
       "Der Rest folgt in einem neuen Absatz.\nUnd noch einer davon hier.\n"},
      // Font requests carry words of the sentence, the alternating ones
      // joined; comments and size changes leave nothing.
      {".\\\" a comment line\nUtilice la opción\n.B \\-\\-force\npara sobrescribir \\s-1LOS\\s0 "
       "archivos\n.BR ls (1). \\\" a comment\n",
       "Utilice la opción --force para sobrescribir LOS archivos ls(1).\n"},
      // Paragraphs of fewer than four words or mostly without letters, and
      // pages that only point to another, give nothing.
      {".SH NAME\nls \\- list\n.PP\n0 1 2 3 4 5 6 7 8 9 10 11\n", ""},
      {".so man1/other.1\nThis page would say a great deal.\n", ""},
  };
  for (const row& r : rows) {
    for (const char* name : {"page.1", "page.1.gz"}) {
      man_folder m;
      ASSERT_FALSE(m.root().empty());
      ASSERT_TRUE(m.add("man1", name, r.page));
      EXPECT_EQ(lang_resources::manual_page_text(m.root()), r.text) << r.page;
    }
  }
}

TEST(TaggerContext, ManualPagesComeInNameOrderUpToTheLimit) {
  man_folder m;
  ASSERT_FALSE(m.root().empty());
  ASSERT_TRUE(m.add("man8", "a.8", "Section eight comes after one.\n"));
  ASSERT_TRUE(m.add("man1", "b.1.gz", "The second page of section one.\n"));
  ASSERT_TRUE(m.add("man1", "a.1", "The first page of section one.\n"));
  ASSERT_TRUE(m.add("mann", "a.n", "Not a numbered section at all.\n"));
  EXPECT_EQ(lang_resources::manual_page_text(m.root()),
            "The first page of section one.\nThe second page of section one.\n"
            "Section eight comes after one.\n");
  // Whole pages only, while they fit.
  EXPECT_EQ(lang_resources::manual_page_text(m.root(), 40), "The first page of section one.\n");
  EXPECT_EQ(lang_resources::manual_page_text(m.root() + "/none"), "");
}

// The rules as one comparable text.
std::string rules_text(const lang_resources::grammar_rules& g) {
  std::string out;
  for (size_t r = 0; r < g.inputs.size(); ++r) {
    for (size_t k = 0; k < g.inputs[r].size(); ++k)
      out += std::to_string(g.inputs[r][k]) + "/" + std::to_string(g.outputs[r][k]) + " ";
    out += std::to_string(g.weights[r]) + "\n";
  }
  return out;
}

TEST(TaggerContext, TheSameTextGivesTheSameRules) {
  // French running text; the learning on two loads of the French tagger,
  // and twice on one of them, gives the same rules.
  const std::string text =
      "La commande affiche la page du manuel. Il commande la machine depuis la ligne de "
      "commande.\nLe programme lit le fichier et écrit la sortie. Cette option change le "
      "format de la sortie.\nOn ferme la porte de la ferme. La porte est fermée.\n";
  std::string first;
  for (int load = 0; load < 2; ++load) {
    htagger* h = load_htagger((kContextDir + "/fr.utf8.std.htagger").c_str());
    ASSERT_NE(h, nullptr);
    hntagger* t = get_first_member_htagger(h);
    for (int round = 0; round < 2; ++round) {
      const std::string rules = rules_text(lang_resources::learn_context_rules(t, text, nullptr));
      EXPECT_FALSE(rules.empty());
      if (first.empty()) first = rules;
      EXPECT_EQ(rules, first) << "load " << load << ", round " << round;
    }
    free_htagger(h, 0);
  }
}

// Hand rules join the learnt ones above every learnt weight, replacing a
// learnt rule on the same inputs; one that names an unknown tag, raises a
// word or has a single position gives no rules at all.
TEST(TaggerContext, HandRulesJoinTheLearntRules) {
  const std::string text =
      "La commande affiche la page du manuel. Il commande la machine depuis la ligne de "
      "commande.\nLe programme lit le fichier et la sortie. Cette option change la sortie.\n";
  htagger* h = load_htagger((kContextDir + "/fr.utf8.std.htagger").c_str());
  ASSERT_NE(h, nullptr);
  hntagger* t = get_first_member_htagger(h);
  const uint32_t sep = t->dic->special[HN_SEP];
  const uint32_t la = tag_id_hntagger_dic(t->dic, "la");
  const uint32_t det = tag_id_hntagger_dic(t->dic, ":DET");
  ASSERT_LT(la, 256u);
  ASSERT_LT(det, 256u);
  const lang_resources::grammar_rules learnt =
      lang_resources::learn_context_rules(t, text, nullptr);
  auto count = [&](const lang_resources::grammar_rules& g, uint32_t weight) {
    size_t n = 0;
    for (size_t r = 0; r < g.inputs.size(); ++r)
      if (g.inputs[r] == std::vector<uint32_t>{sep, la} &&
          g.outputs[r] == std::vector<uint32_t>{sep, det} &&
          (weight == 0 || g.weights[r] == weight))
        ++n;
    return n;
  };
  size_t learnt_same = 0;
  for (const auto& in : learnt.inputs) learnt_same += in == std::vector<uint32_t>{sep, la};
  lang_resources::context_settings one;
  one.hand_rules = {{{"sep", "=la"}, {"sep", "DET"}}};
  const lang_resources::grammar_rules with =
      lang_resources::learn_context_rules(t, text, nullptr, one);
  EXPECT_EQ(count(with, 40001), 1u);
  EXPECT_EQ(with.inputs.size(), learnt.inputs.size() + (learnt_same == 0 ? 1 : 0));
  const std::vector<uint32_t> hand_inputs{sep, la};
  for (size_t r = 0; r < with.weights.size(); ++r)
    EXPECT_TRUE(with.inputs[r] == hand_inputs || with.weights[r] < 40001u) << r;
  const std::vector<lang_resources::hand_rule> refused[] = {
      {{{"sep", "=la"}, {"sep", "NOPE"}}},
      {{{"sep", "=la"}, {"sep", "=la"}}},
      {{{"=la"}, {"DET"}}},
      {{{"sep", "=la"}, {"sep"}}},
  };
  for (const auto& hand : refused) {
    lang_resources::context_settings bad;
    bad.hand_rules = hand;
    EXPECT_TRUE(lang_resources::learn_context_rules(t, text, nullptr, bad).inputs.empty());
  }
  free_htagger(h, 0);
}

// The words of the hand rules find room among the rule symbols even when
// more frequent ambiguous words would fill it: a tagger over 300 words of
// two tags each and a rare word, whose hand rule would otherwise be refused.
TEST(TaggerContext, HandRuleWordsKeepRoomAmongTheSymbols) {
  htagger* h = load_htagger((kContextDir + "/fr.utf8.std.htagger").c_str());
  ASSERT_NE(h, nullptr);
  std::string lines = ".,0:sep\nrare,0:A,0:B\n", text;
  char name[8];
  for (int w = 0; w < 300; ++w) {
    std::snprintf(name, sizeof name, "w%03d", w);
    lines += std::string(name) + ",0:A,0:B\n";
    // w000 most often, then fewer: the order of the symbols is fixed.
    for (int k = 0; k < 2 + (300 - w) / 30; ++k) text += std::string(name) + " w000 .\n";
  }
  text += "rare w001 .\n";
  hntagger_dic* d = lang_resources::build_tag_dictionary(lines, false, "/tmp");
  ASSERT_NE(d, nullptr);
  hntagger* t = new_hntagger();
  t->encoding = get_first_member_htagger(h)->encoding;
  t->dic = d;
  ++d->refcount;
  set_tokenizer_hntagger(t, get_first_member_htagger(h)->word_tokenizer);
  lang_resources::context_settings settings;
  settings.hand_rules = {{{"=rare", "A"}, {"B", "A"}}};
  const lang_resources::grammar_rules rules =
      lang_resources::learn_context_rules(t, text, nullptr, settings);
  const uint32_t rare = tag_id_hntagger_dic(t->dic, "rare");
  const uint32_t w000 = tag_id_hntagger_dic(t->dic, "w000");
  EXPECT_LT(rare, 256u);
  EXPECT_LT(w000, 256u);                              // the most frequent word is a symbol still
  EXPECT_EQ(t->dic->tags->size(t->dic->tags), 250u);  // the room is full
  size_t hand = 0;
  for (size_t r = 0; r < rules.inputs.size(); ++r)
    hand += rules.weights[r] == 40001 && rules.inputs[r].size() == 2 && rules.inputs[r][0] == rare;
  EXPECT_EQ(hand, 1u);
  free_hntagger(t, 0);
  free_htagger(h, 0);
}

// The tags of text tagged as one sentence by t, joined by " ".
std::string expression_tags(hntagger* t, const std::string& text) {
  tagger_state* state = new_tagger_state(t);
  tagging_context* context = new_tagging_context();
  std::string copy = text, out;
  const uint32_t n = tag_sentence_htagger(state, copy.data(), t, context, nullptr, nullptr);
  for (uint32_t w = 0; w < n; ++w) out += (w > 0 ? " " : "") + state->tags[w].substr(1);
  free_tagger_state(state, 0);
  free_tagging_context(context, 0);
  return out;
}

// Fixed expressions force the tags of their words wherever the words stand
// in a row, a capitalised first letter beyond ASCII included, and nowhere
// else; they survive the tagger's file; faulty lists are refused and leave
// the tagger without lexical rules.
TEST(TaggerContext, FixedExpressionsForceTheTagsOfTheirWords) {
  htagger* h = load_htagger((kContextDir + "/fr.utf8.std.htagger").c_str());
  ASSERT_NE(h, nullptr);
  hntagger* t = get_first_member_htagger(h);
  ASSERT_EQ(t->lexical, nullptr);
  // Without the expressions: "à" a preposition, "que" as the rules say.
  const std::string apart = "Je pense que la page est vide.";
  const std::string before_apart = expression_tags(t, apart);
  EXPECT_EQ(expression_tags(t, "À peine le fichier est ouvert."), "PREP VFin DET NSg VFin VPP sep");
  const std::vector<lang_resources::word_expression> refused[] = {
      {{{"à", "peine"}, {"ADV", "NOPE"}}},  // an unknown tag
      {{{"à", "peine"}, {"ADV"}}},          // words and tags differ in number
      {{{"bien"}, {"ADV"}}},                // a single word
      {{{"bien/que", "x"}, {"ADV", "ADV"}}},
  };
  for (const auto& list : refused) {
    EXPECT_FALSE(lang_resources::attach_expressions(t, list, "/tmp")) << list[0].words[0];
    EXPECT_EQ(t->lexical, nullptr);
  }
  ASSERT_TRUE(lang_resources::attach_expressions(t, {}, "/tmp"));
  EXPECT_EQ(t->lexical, nullptr);
  ASSERT_TRUE(lang_resources::attach_expressions(
      t, {{{"à", "peine"}, {"ADV", "ADV"}}, {{"bien", "que"}, {"ADV", "CONJ"}}}, "/tmp"));
  ASSERT_NE(t->lexical, nullptr);
  // A second list is refused: the tagger has its lexical rules.
  EXPECT_FALSE(lang_resources::attach_expressions(t, {{{"a", "b"}, {"ADV", "ADV"}}}, "/tmp"));
  struct row {
    const char* text;
    const char* tags;  // the expression's words' tags, then the others as before
  } rows[] = {
      {"À peine le fichier est ouvert.", "ADV ADV DET NSg VFin VPP sep"},
      {"à peine le fichier est ouvert.", "ADV ADV DET NSg VFin VPP sep"},
      {"Il part bien que la page soit vide.", nullptr},
  };
  // Written and read back, the tagger tags alike.
  char name[] = "/tmp/expressions_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_hntagger(f, t), 1);
  std::rewind(f);
  hntagger* back = read_hntagger(f);
  std::fclose(f);
  std::remove(name);
  ASSERT_NE(back, nullptr);
  ++back->refcount;
  ASSERT_NE(back->lexical, nullptr);
  for (hntagger* x : {t, back}) {
    for (const row& r : rows) {
      const std::string got = expression_tags(x, r.text);
      if (r.tags != nullptr) {
        EXPECT_EQ(got, r.tags) << r.text;
        continue;
      }
      std::istringstream words(got);
      std::vector<std::string> tags{std::istream_iterator<std::string>(words), {}};
      ASSERT_EQ(tags.size(), 9u) << got;
      EXPECT_EQ(tags[2] + " " + tags[3], "ADV CONJ") << r.text;
    }
    // "que" outside the expression keeps the tag the rules gave it.
    EXPECT_EQ(expression_tags(x, apart), before_apart);
  }
  free_hntagger(back, 0);
  free_htagger(h, 0);
}

// The built Portuguese, Italian and Swedish taggers give their fixed
// expressions' words the tags of the development samples' conventions, a capitalised
// first word included, and leave the words alone elsewhere.
TEST(TaggerContext, BuiltTaggersTagTheirFixedExpressions) {
  struct row {
    const char* language;
    const char* text;
    size_t first;      // the expression's first token
    const char* tags;  // its tokens' tags, joined by " "
  };
  const row rows[] = {
      {"sv", "Installera paketet även om det misslyckas.", 2, "ADV CONJ"},
      {"sv", "Även om filen saknas fortsätter programmet.", 0, "ADV CONJ"},
      {"sv", "Filen togs bort på grund av ett fel.", 3, "PREP NSg PREP"},
      {"sv", "Visa information om paketet.", 2, "PREP"},
      {"pt", "Use esta opção para que o programa termine.", 3, "PREP CONJ"},
      {"pt", "Edite o arquivo a fim de mudar a cor.", 3, "PREP Nms PREP"},
      {"pt", "O programa termina a menos que seja interrompido.", 3, "PREP ADV CONJ"},
      {"pt", "Este é o arquivo de configuração.", 0, "DEMPROns VP3s"},
      {"it", "Il programma termina a meno che non venga interrotto.", 3, "PREP AVV CONG"},
      {"it", "Questo è il file di configurazione.", 0, "DEMPROms VW3s"},
      {"it", "Il programma attende in modo che la chiave sia pronta.", 3, "PREP Nms CONG"},
      {"it", "Si noti che il file è vuoto.", 0, "ROPRO3s VJ3s CONG"},
      {"it", "Il valore cresce fino al limite.", 3, "PREP PAA303ms"},
      {"it", "Se ce ne sono, dobbiamo leggerli.", 1, "PRO PRO"},
      {"it", "Il nuovo programma fa molto di più.", 4, "AVV PREP AVV"},
      {"it", "Il nome va fra parentesi quadre.", 4, "Nfp Afp"},
  };
  for (const row& r : rows) {
    en_resources::english_tagger t(kContextDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    std::vector<en_resources::tagged_token> got;
    for (const auto& sentence : t.tag_text(r.text))
      got.insert(got.end(), sentence.begin(), sentence.end());
    std::string tags;
    const size_t n = static_cast<size_t>(std::count(r.tags, r.tags + std::strlen(r.tags), ' ')) + 1;
    for (size_t i = r.first; i < r.first + n && i < got.size(); ++i)
      tags += (i > r.first ? " " : "") + got[i].tag;
    EXPECT_EQ(tags, r.tags) << r.text;
  }
}

}  // namespace
