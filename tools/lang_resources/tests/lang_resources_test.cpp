// The compiled German, French and Spanish resources: tokens and sentences of hard
// cases, tags and lemmas of real sentences, German compound analysis
// through the morphological dictionary, and a tag for every stop word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "en_tagging.h"
#include "lang_build.h"
#include "lexicon.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/d_string.h"

namespace {

const std::string kDir = LANG_RESOURCE_DIR;

std::string join(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// The sentences of text, each as its tokens joined by " ", joined by " | ".
std::string tokens(const en_resources::english_tagger& t, const std::string& text) {
  std::vector<std::string> sentences;
  for (const auto& s : t.tag_text(text)) {
    std::vector<std::string> words;
    for (const auto& w : s) words.push_back(w.text);
    sentences.push_back(join(words, " "));
  }
  return join(sentences, " | ");
}

// Each token as text/tag/lemma.
std::string tagged(const en_resources::english_tagger& t, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& s : t.tag_text(text))
    for (const auto& w : s) out.push_back(w.text + "/" + w.tag + "/" + w.lemma);
  return join(out, " ");
}

TEST(LanguageResources, TokensAndSentencesOfHardCases) {
  struct row {
    const char* language;
    const char* text;
    const char* expected;  // sentences' tokens
  };
  const row rows[] = {
      {"de", "Das gilt z. B. heute.", "Das gilt z. B. heute ."},
      {"de", "Es kostet 1.000,50 Euro.", "Es kostet 1.000,50 Euro ."},
      {"de", "Die Ärztekammer prüft Bahnhöfe. Sie tagt.",
       "Die Ärztekammer prüft Bahnhöfe . | Sie tagt ."},
      // An ordinal does not end the sentence; a year does. The word
      // tokenizer keeps a number and its dot apart.
      {"de", "Wir treffen uns am 3. Oktober in Berlin.",
       "Wir treffen uns am 3 . Oktober in Berlin ."},
      {"de", "Im 19. Jahrhundert wuchs die Stadt.", "Im 19 . Jahrhundert wuchs die Stadt ."},
      {"de", "Das war 2020. Dann kam er.", "Das war 2020 . | Dann kam er ."},
      {"fr", "L'homme arrive aujourd'hui.", "L' homme arrive aujourd'hui ."},
      {"fr", "M. Dupont dit oui. Il part.", "M. Dupont dit oui . | Il part ."},
      {"fr", "Il dit « Oui » et part.", "Il dit « Oui » et part ."},
      // A closing guillemet after a sentence end stays in the sentence.
      {"fr", "« Oui ! »", "« Oui ! »"},
      {"fr", "« Oui ! » Il part. « Non. »", "« Oui ! » | Il part . | « Non . »"},
      {"es", "El Sr. García vive en EE. UU. desde ayer.",
       "El Sr. García vive en EE. UU. desde ayer ."},
      {"es", "¿Dónde está? ¡Hola!", "¿ Dónde está ? | ¡ Hola !"},
      {"es", "«¡Hola!» Luego no.", "« ¡ Hola ! » | Luego no ."},
      // An ordinal with its indicator is one token and does not end the
      // sentence; a number and its dot stay apart.
      {"es", "Es el 1.º de la lista.", "Es el 1.º de la lista ."},
      {"es", "Es la 21.ª vez. Luego no.", "Es la 21.ª vez . | Luego no ."},
      {"es", "Pagó 1.000,50 euros el 3.", "Pagó 1.000,50 euros el 3 ."},
      {"es", "Eran 30. Luego no.", "Eran 30 . | Luego no ."},
      // Typographic quotes, guillemets, dashes and the ellipsis are tokens
      // of their own in the word and the sentence tokenizer; an ellipsis
      // ends a sentence as "..." does.
      {"de", "Er sagte \u201eHallo\u201c und ging \u2013 schnell.",
       "Er sagte \u201e Hallo \u201c und ging \u2013 schnell ."},
      {"fr", "Il a dit \u00abOui.\u00bb Puis il part.",
       "Il a dit \u00ab Oui . \u00bb | Puis il part ."},
      {"fr", "Attendez\u2026 Puis partez.", "Attendez \u2026 | Puis partez ."},
      {"de", "Vorteile: \u2022schnell \u2022 klein.", "Vorteile : \u2022 schnell \u2022 klein ."},
      {"fr", "Voir \u27e8Aide\u27e9 et \u27e8Paquets\u27e9.",
       "Voir \u27e8 Aide \u27e9 et \u27e8 Paquets \u27e9 ."},
      {"es", "Dijo \u2014claro\u2014 que s\u00ed\u2026 Luego no.",
       "Dijo \u2014 claro \u2014 que s\u00ed \u2026 | Luego no ."},
      // A quotation's closing mark after its sentence's end stays in that
      // sentence, in each language's quotation marks.
      {"de", "Er sagte: \u201eNein.\u201c Dann ging er.",
       "Er sagte : \u201e Nein . \u201c | Dann ging er ."},
      {"de", "Er las \u00bbFaust.\u00ab Dann schlief er.",
       "Er las \u00bb Faust . \u00ab | Dann schlief er ."},
      {"es", "Dijo \u201cs\u00ed.\u201d Luego no.", "Dijo \u201c s\u00ed . \u201d | Luego no ."},
      {"nl", "Hij zei \u201cNee.\u201d Toen ging hij.",
       "Hij zei \u201c Nee . \u201d | Toen ging hij ."},
      {"sv", "Han sa \u201dNej.\u201d Sedan gick han.",
       "Han sa \u201d Nej . \u201d | Sedan gick han ."},
      {"pl", "Powiedzia\u0142 \u201eNie.\u201d Potem wyszed\u0142.",
       "Powiedzia\u0142 \u201e Nie . \u201d | Potem wyszed\u0142 ."},
      {"it", "Disse \u00abNo.\u00bb Poi usc\u00ec.", "Disse \u00ab No . \u00bb | Poi usc\u00ec ."},
  };
  for (const row& r : rows) {
    en_resources::english_tagger t(kDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    EXPECT_EQ(tokens(t, r.text), r.expected) << r.text;
  }
}

TEST(LanguageResources, TagsAndLemmasOfRealSentences) {
  struct row {
    const char* language;
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      // Known forms, a guessed compound lemma (Ärztekammern -> Ärztekammer,
      // umlaut at the start), a plural with an umlaut inside.
      {"de", "Wir sahen die Ärztekammern und die Bahnhöfe.",
       "Wir/PRO/Wir sahen/VFin/sehen die/DET/der Ärztekammern/NPl/Ärztekammer und/CONJ/und "
       "die/DET/der Bahnhöfe/NPl/Bahnhof ./sep/."},
      {"de", "Er hat Kinderärzte gefunden.",
       "Er/PRO/Er hat/VFin/haben Kinderärzte/NPl/Kinderarzt gefunden/VPart2/finden ./sep/."},
      // Words of no entry: a lower-case one gets the analyses of lower-case
      // forms with its ending, a capitalised one those of capitalised forms
      // (nouns); a "zu" infinitive loses its "zu", and the "um" before it
      // is a conjunction.
      {"de", "Er sprach mit veganen Podcastern und Impfskeptikern, um es rauszufinden.",
       "Er/PRO/Er sprach/VFin/sprechen mit/PREP/mit veganen/A/vegan Podcastern/NPl/Podcaster "
       "und/CONJ/und Impfskeptikern/NPl/Impfskeptiker ,/sep/, um/CONJ/um es/PRO/es "
       "rauszufinden/VZu/rausfinden ./sep/."},
      // Lemmas in today's spelling: "ss" after a short vowel, as the plural
      // writes it ("Prozesse", "Flüsse", "nasse"), "ß" after a long vowel,
      // which every form keeps ("Straßen", "Füße", "große").
      {"de", "Die Prozesse des Prozesses und die Anschlüsse der Flüsse.",
       "Die/DET/Der Prozesse/NPl/Prozess des/DET/der Prozesses/NSg/Prozess und/CONJ/und "
       "die/DET/der Anschlüsse/NPl/Anschluss der/DET/der Flüsse/NPl/Fluss ./sep/."},
      {"de", "Die Straßen und Füße sind groß, gewisse Größen sind nasse.",
       "Die/DET/Der Straßen/NPl/Straße und/CONJ/und Füße/NPl/Fuß sind/VFin/sein groß/A/groß "
       ",/sep/, gewisse/A/gewiss Größen/NPl/Größe sind/VFin/sein nasse/A/nass ./sep/."},
      {"fr", "Les enfants sont là.",
       "Les/DET/Le enfants/NPl/enfant sont/VFin/être là/ADV/là ./sep/."},
      {"es", "Los niños comieron manzanas.",
       "Los/DETmp/el niños/Nmp/niño comieron/VA3p/comer manzanas/Nfp/manzana ./sep/."},
      // An ordinal is a numeral.
      {"es", "Es el 2.º día.", "Es/VP3s/ser el/DETms/el 2.º/digit/2.º día/Nms/día ./sep/."},
      {"fr", "Il est venu avec des amis.",
       "Il/PRO/Il est/VFin/être venu/VPP/venir avec/PREP/avec des/DET/un amis/NPl/ami ./sep/."},
  };
  for (const row& r : rows) {
    en_resources::english_tagger t(kDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    EXPECT_EQ(tagged(t, r.text), r.expected) << r.text;
  }
}

// French elision is written with "'" and with the typographic apostrophe
// U+2019 alike: the elided word is a token of its own in both, with the
// same tag and a lemma without punctuation, in the word and the sentence
// tokenizer. Interrogative pronouns have their word as lemma.
TEST(LanguageResources, FrenchElisionWithEitherApostrophe) {
  en_resources::english_tagger t(kDir, "fr");
  ASSERT_TRUE(t.ok());
  struct row {
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      {"Demandez de l'aide.", "Demandez de l' aide ."},
      {"Lisez l’aide. C’est tout.", "Lisez l’ aide . | C’ est tout ."},
      {"J’ai dit qu’il n’a pas d’accès jusqu’à demain.",
       "J’ ai dit qu’ il n’ a pas d’ accès jusqu’ à demain ."},
      {"Lorsqu’il s’identifie, puisqu’il doit, quoiqu’il sache.",
       "Lorsqu’ il s’ identifie , puisqu’ il doit , quoiqu’ il sache ."},
      {"Aujourd’hui il m’écrit. L’homme t’attend.",
       "Aujourd’hui il m’ écrit . | L’ homme t’ attend ."},
  };
  for (const row& r : rows) EXPECT_EQ(tokens(t, r.text), r.expected) << r.text;
  // Both apostrophes give the same tag and lemma; no lemma holds a mark.
  const char* pairs[][2] = {{"l'", "l’"},          {"d'", "d’"},         {"qu'", "qu’"},
                            {"j'", "j’"},          {"n'", "n’"},         {"s'", "s’"},
                            {"c'", "c’"},          {"jusqu'", "jusqu’"}, {"lorsqu'", "lorsqu’"},
                            {"puisqu'", "puisqu’"}};
  for (const auto& p : pairs) {
    const std::string a = tagged(t, std::string("Il dit ") + p[0] + "aide."),
                      b = tagged(t, std::string("Il dit ") + p[1] + "aide.");
    const size_t at = a.find(p[0]);
    ASSERT_NE(at, std::string::npos) << a;
    const std::string rest_a = a.substr(at + strlen(p[0])),
                      rest_b = b.substr(b.find(p[1]) + strlen(p[1]));
    EXPECT_EQ(rest_a, rest_b) << a << " | " << b;
    const size_t slash = rest_a.find('/', 1);
    const std::string lemma = rest_a.substr(slash + 1, rest_a.find(' ') - slash - 1);
    EXPECT_EQ(lemma.find_first_of("'?!"), std::string::npos) << a;
    EXPECT_EQ(lemma.find("\u2019"), std::string::npos) << b;
  }
  // "quand" keeps its word as lemma whichever of its analyses the context
  // picks (the manual pages the tagger learnt from ask no questions: there
  // it is the conjunction).
  const std::string quand = tagged(t, "Il part quand ?");
  EXPECT_TRUE(quand == "Il/PRO/Il part/VFin/partir quand/PRO/quand ?/sep/?" ||
              quand == "Il/PRO/Il part/VFin/partir quand/CONJ/quand ?/sep/?")
      << quand;
  EXPECT_NE(tagged(t, "Il voit qui ?").find(" qui/PRO/qui "), std::string::npos);
}

// Each "ß" of a lemma on its own: the one that a form writes "ss" becomes
// "ss", even behind an umlaut of the plural; the others stay.
TEST(LanguageResources, GermanLemmaInTodaysSpelling) {
  struct row {
    const char* lemma;
    std::vector<std::string> forms;
    const char* expected;
  };
  const row rows[] = {
      {"Prozeß", {"Prozeß", "Prozesses", "Prozesse"}, "Prozess"},
      {"Großanschluß", {"Großanschluß", "Großanschlüsse"}, "Großanschluss"},
      {"Fußgängerpaß", {"Fußgängerpaß", "Fußgängerpässe"}, "Fußgängerpass"},
      {"Fuß", {"Fuß", "Fußes", "Füße"}, "Fuß"},
      {"Straße", {"Straße", "Straßen"}, "Straße"},
      {"bewußt", {"bewußt", "bewußte"}, "bewußt"},  // no form tells
      {"Kissen", {"Kissen"}, "Kissen"},
  };
  for (const row& r : rows)
    EXPECT_EQ(lang_resources::todays_spelling(r.lemma, r.forms), r.expected) << r.lemma;
}

TEST(LanguageResources, GermanCompoundsSplitIntoLexiconNouns) {
  mdic* d = load_mdic((kDir + "/de.utf8.AnaInfTagFas.mdic").c_str());
  ASSERT_NE(d, nullptr);
  mdic_context* c = new_mdic_context();
  d_string* parts = new_d_string(64);
  d_string* analyses = new_d_string(64);
  struct row {
    const char* word;
    const char* parts;  // joined by "|"
    const char* lemma;  // lookup_word_compound_mdic's first lemma
  };
  const row rows[] = {
      // The dictionary's normal form lowers ASCII capitals only.
      {"Ärztekammer", "Ärzte|kammer", "Ärztekammer"},
      {"Bahnhofsvorsteher", "bahnhofs|vorsteher", "Bahnhofsvorsteher"},
      {"Dateisystemen", "datei|systemen", "Dateisystem"},
      // Heads that are no noun: stems that begin compounds.
      {"Sprachkursleiter", "sprach|kurs|leiter", "Sprachkursleiter"},
      {"Wohnblockmieter", "wohn|block|mieter", "Wohnblockmieter"},
      {"Haus", "haus", nullptr},  // a lexicon word: one part
  };
  for (const row& r : rows) {
    const uint32_t n = analyse_compound_mdic(parts, analyses, r.word, d, c, 1);
    std::vector<std::string> got;
    const char* p = get_d_string(parts);
    for (uint32_t i = 0; i < n; ++i, p += std::strlen(p) + 1) got.emplace_back(p);
    if (r.lemma == nullptr) {
      EXPECT_EQ(n, 1u) << r.word;
      continue;
    }
    EXPECT_EQ(join(got, "|"), r.parts) << r.word;
    d_string* out = new_d_string(64);
    ASSERT_GT(lookup_word_compound_mdic(out, r.word, d, c), 0u) << r.word;
    const std::string text = get_d_string(out);
    EXPECT_EQ(text.substr(0, text.find(':')), r.lemma) << text;
    free_d_string(out);
  }
  free_d_string(parts);
  free_d_string(analyses);
  free_mdic_context(c, 0);
  free_mdic(d, 0);
}

TEST(LanguageResources, EveryStopWordGetsATagOfTheTagSet) {
  for (const char* language : {"de", "fr", "es"}) {
    en_resources::english_tagger t(kDir, language);
    ASSERT_TRUE(t.ok());
    std::ifstream in(kDir + "/" + language + ".stoplist.txt");
    std::string w;
    size_t n = 0;
    while (std::getline(in, w)) {
      const std::string before = language[0] == 'd' ? "und " : language[0] == 'f' ? "et " : "y ";
      const auto s = t.tag_sentence(before + w);
      ASSERT_GE(s.size(), 2u) << w;
      EXPECT_FALSE(s.back().tag.empty()) << w;
      EXPECT_NE(s.back().tag, "inc") << w;  // unknown words are named NSg
      ++n;
    }
    EXPECT_GT(n, 500u) << language;
  }
}

// The stop-word object read as JSON reads it: a quote, a backslash or a
// bracket inside a word is a character of it (the Korean list has the words
// "\"" and "\\", and its list was cut to 3 of its 679 words), and the list
// is the language's member, not a key or a value of that name elsewhere.
TEST(LanguageResources, StopWordsReadAsJsonReadsThem) {
  const std::string json =
      "{\"en\":[\"a\"],\n \"ko\" : [ \"!\", \"\\\"\", \"\\\\\", \"]\", \"\\u00e9t\\u00e9\", "
      "\"\\ud83d\\ude00\", \"\xea\xb0\x80\", \"a b\", \"!\"],\"x\":\"ko\",\"ru\":[]}";
  const std::vector<std::string> want = {
      "!", "\"", "\\", "]", "a b", "\xc3\xa9t\xc3\xa9", "\xea\xb0\x80", "\xf0\x9f\x98\x80"};
  EXPECT_EQ(lang_resources::stop_words(json, "ko"), want);
  EXPECT_EQ(lang_resources::stop_words(json, "en"), std::vector<std::string>{"a"});
  EXPECT_TRUE(lang_resources::stop_words(json, "ru").empty());
  EXPECT_TRUE(lang_resources::stop_words(json, "x").empty());
  EXPECT_TRUE(lang_resources::stop_words("{\"ko\":[\"a\", \"b", "ko").empty());  // not closed
}

// Greek words without the tonos stand for their forms with it, the way
// text writes them; a word with it and the increment sign written for a
// delta are read as the letters.
TEST(LanguageResources, GreekStopWordsInTheirWrittenForms) {
  const std::vector<std::string> got =
      lang_resources::greek_written_forms({"αλλα", "από", "η", "η∆η"});
  const std::vector<std::string> want = {"άλλα", "ή", "ήδη", "αλλά", "αλλα",
                                         "από",  "η", "ηδή", "ηδη"};
  EXPECT_EQ(got, want);
}

// A Korean predicate in its dictionary form stands for its stem, the form
// the Korean analysis gives stemmed terms ("있습니다", "있는" under "있"); an
// inflected form ("습니다", "이었다", "해야한다"), a phrase and a word
// without the ending keep their own form alone.
TEST(LanguageResources, KoreanStopWordsWithTheirStems) {
  const std::vector<std::string> got = lang_resources::korean_stems(
      {"있다", "같다", "하", "다", "습니다", "이었다", "해야한다", "알 수 있다", "것"});
  const std::vector<std::string> want = {"같",     "같다", "것",   "다", "습니다",  "알 수 있다",
                                         "이었다", "있",   "있다", "하", "해야한다"};
  EXPECT_EQ(got, want);
}

// The CSV stop list reads back as the text list, a word with a quote
// included.
TEST(LanguageResources, CsvStopListHoldsTheWordsOfTheTextList) {
  char dir[] = "/tmp/stoplists_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_TRUE(lang_resources::write_stop_lists("{\"ko\":[\"\\\"\",\"a,b\",\"c\"]}", "ko", dir));
  std::ifstream txt(std::string(dir) + "/ko.stoplist.txt"),
      csv(std::string(dir) + "/ko.stoplist.csv");
  std::string t((std::istreambuf_iterator<char>(txt)), {}),
      c((std::istreambuf_iterator<char>(csv)), {});
  EXPECT_EQ(t, "\"\na,b\nc\n");
  EXPECT_EQ(c, "term\n\"\"\"\"\n\"a,b\"\n\"c\"\n");
  EXPECT_FALSE(lang_resources::write_stop_lists("{}", "ko", dir));
  for (const char* f : {"/ko.stoplist.txt", "/ko.stoplist.csv"})
    std::remove((std::string(dir) + f).c_str());
  rmdir(dir);
}

}  // namespace
