// The compiled Italian and Portuguese resources: tokens of elisions and
// clitics, the tags and lemmas of words the analysers give in several
// parts, tag and lemma accuracy on manual-page paragraphs tagged by hand
// (tests/data/it_manpages.tsv, pt_manpages.tsv) and roles on help texts
// tagged by hand (it_help.tsv, pt_help.tsv).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "en_tagging.h"
#include "testing/romance_roles.h"

namespace romance_test {

const std::string kResources = LANG_RESOURCE_DIR;
const std::string kData = LANG_TEST_DATA_DIR;

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out;
}

// Each token of text as text/tag/lemma, sentences joined by " | ".
std::string tagged_text(const en_resources::english_tagger& t, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& s : t.tag_text(text)) {
    if (!out.empty()) out.push_back("|");
    for (const auto& w : s) out.push_back(w.text + "/" + w.tag + "/" + w.lemma);
  }
  return joined(out);
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct hand_token {
  std::string text, tag, lemma;
};

// The paragraphs of a hand-tagged fixture: token, tag, lemma a line, a
// blank line between paragraphs, "#" lines are comments.
std::vector<std::vector<hand_token>> read_hand_tagged(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<hand_token>> out(1);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    std::istringstream f(line);
    hand_token t;
    std::getline(f, t.text, '\t');
    std::getline(f, t.tag, '\t');
    std::getline(f, t.lemma);
    out.back().push_back(t);
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

bool is_determiner(const std::string& tag) {
  return tag.rfind("DET", 0) == 0 || tag.rfind("PREPDET", 0) == 0 ||
         (tag.rfind("PA", 0) == 0 && tag.size() > 4);  // Italian "della", "nel"
}

struct figures {
  size_t words = 0, tags = 0, roles = 0, lemmas = 0, nouns_after_det = 0,
         tagged_nouns_after_det = 0;
};

// Tags each paragraph of the text and compares its words (tokens that are
// not punctuation) with the hand tags; the tokens must be the same. Sample
// "_manpages" is the test text, "_manpages_dev" paragraphs of other manual
// pages and "_gnupg_dev" messages of GnuPG, for choosing mends (see
// tests/data/README.md).
figures measure(const std::string& language, const std::string& sample) {
  figures f;
  en_resources::english_tagger t(kResources, language);
  EXPECT_TRUE(t.ok()) << language;
  if (!t.ok()) return f;
  const auto hand = read_hand_tagged(kData + "/" + language + sample + ".tsv");
  const auto text = lines_of(kData + "/" + language + sample + ".txt");
  EXPECT_EQ(hand.size(), text.size()) << language;
  for (size_t p = 0; p < hand.size() && p < text.size(); ++p) {
    std::vector<en_resources::tagged_token> got;
    for (const auto& s : t.tag_text(text[p])) got.insert(got.end(), s.begin(), s.end());
    EXPECT_EQ(got.size(), hand[p].size()) << text[p];
    for (size_t i = 0; i < got.size() && i < hand[p].size(); ++i) {
      const hand_token& h = hand[p][i];
      EXPECT_EQ(got[i].text, h.text) << text[p];
      if (h.tag == "sep") continue;
      ++f.words;
      if (got[i].tag == h.tag) ++f.tags;
      if (vizev_testing::romance_role_of(got[i].tag) == vizev_testing::romance_role_of(h.tag))
        ++f.roles;
      if (lower(got[i].lemma) == lower(h.lemma)) ++f.lemmas;
      if (i > 0 && is_determiner(hand[p][i - 1].tag) && h.tag[0] == 'N') {
        ++f.nouns_after_det;
        if (got[i].tag[0] == 'N') ++f.tagged_nouns_after_det;
      }
    }
  }
  return f;
}

double share(size_t a, size_t b) {
  return b == 0 ? 0 : 100.0 * static_cast<double>(a) / static_cast<double>(b);
}

TEST(RomanceResources, TokensOfElisionsAndClitics) {
  struct row {
    const char* language;
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      // Italian elisions with either apostrophe are tokens of their own,
      // with the article's or the preposition's lemma.
      {"it", "Il sistema legge l'indirizzo dell'utente.",
       "Il/DETms/Il sistema/Nms/sistema legge/VW3s/leggere l'/DET/il indirizzo/Nms/indirizzo "
       "dell'/PADI41ms/di utente/Nms/utente ./sep/."},
      {"it", "C’è un po’ d’aria.",
       "C’/PRO/Ci è/VW3s/essere un/DETms/un po’/AVV/poco d’/PREP/di aria/Nfs/aria ./sep/."},
      // Articulated prepositions and a verb with enclitic pronouns.
      {"it", "Nel file degli utenti, per configurarlo.",
       "Nel/PAI306ms/in file/Nms/file degli/PADI302mp/di utenti/Nmp/utente ,/sep/, per/PREP/per "
       "configurarlo/VI+PRO/configurare ./sep/."},
      {"pt", "O arquivo do usuário encontra-se no diretório.",
       "O/DETms/O arquivo/Nms/arquivo do/PREPDETms/de usuário/Nms/usuário "
       "encontra-se/VP3s/encontrar no/PREPDETms/em diretório/Nms/diretório ./sep/."},
      {"pt", "Para fazê-lo, o usuário edita a opção. Ela mostra tudo.",
       "Para/PREP/Para fazê-lo/VBC/fazer ,/sep/, o/DETms/o usuário/Nms/usuário edita/VP3s/editar "
       "a/DETfs/o opção/Nfs/opção ./sep/. | Ela/SPRON3fs/Ele mostra/VP3s/mostrar "
       "tudo/INDEFPROas/tudo ./sep/."},
      // "ser" and "ir" share "foi": documentation means "ser".
      {"pt", "O arquivo foi removido.",
       "O/DETms/O arquivo/Nms/arquivo foi/VS3s/ser removido/VHms/remover ./sep/."},
  };
  for (const row& r : rows) {
    en_resources::english_tagger t(kResources, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    EXPECT_EQ(tagged_text(t, r.text), r.expected) << r.text;
  }
}

// Readings of documentation words that the lexicon's Italian rows decide.
TEST(RomanceResources, ItalianReadingsOfDocumentationWords) {
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      // Nouns in "-tore" are masculine; a first person plural is the
      // indicative, a second person plural in "-ate" the participle;
      // "chiamate", "revoca" nouns, a possessive after an article an
      // adjective.
      {"Il puntatore e i visualizzatori.",
       "Il/DETms/Il puntatore/Nms/puntatore e/COORDCONG/e i/DETmp/il "
       "visualizzatori/Nmp/visualizzatore ./sep/."},
      {"Dobbiamo leggere le chiamate di sistema.",
       "Dobbiamo/VW1p/Dovere leggere/VI/leggere le/DETfp/il chiamate/Nfp/chiamata di/PREP/di "
       "sistema/Nms/sistema ./sep/."},
      {"Le righe separate da spazi sono vuote.",
       "Le/DETfp/il righe/Nfp/riga separate/VUfp/separare da/PREP/da spazi/Nmp/spazio "
       "sono/VW3p/essere vuote/Afp/vuoto ./sep/."},
      {"La revoca della chiave è nella tua cartella.",
       "La/DETfs/il revoca/Nfs/revoca della/PADI41fs/di chiave/Nfs/chiave \u00e8/VW3s/essere "
       "nella/PAI41fs/in tua/Afs/tuo cartella/Nfs/cartella ./sep/."},
      // "come" before a noun is the preposition; the noun after an article
      // and "cat" takes the article's number.
      {"Usa il file come argomento.",
       "Usa/VW3s/Usare il/DETms/il file/Nms/file come/PREP/come argomento/Nms/argomento ./sep/."},
      {"Le cat page sono salvate.",
       "Le/DETfp/il cat/N/cat page/Nfp/page sono/VW3p/essere salvate/VUfp/salvare ./sep/."},
      // A past of the first person that is a participle is the participle,
      // a participle that is an adjective after "non" the adjective.
      {"I dati non corretti sono rimossi per sbaglio.",
       "I/DETmp/Il dati/Nmp/dato non/AVV/non corretti/Amp/corretto sono/VW3p/essere "
       "rimossi/VUmp/rimuovere per/PREP/per sbaglio/Nms/sbaglio ./sep/."},
      // An adjective after its noun takes the noun's gender and number,
      // and before a participle ("predefinite"); "essere" after a finite
      // verb stays the infinitive; "ancora" is the adverb.
      {"Le sezioni predefinite possono essere vuote.",
       "Le/DETfp/il sezioni/Nfp/sezione predefinite/Afp/predefinito possono/VW3p/potere "
       "essere/VI/essere vuote/Afp/vuoto ./sep/."},
      {"Il valore predefinito \u00e8 ancora valido.",
       "Il/DETms/Il valore/Nms/valore predefinito/Ams/predefinito \u00e8/VW3s/essere "
       "ancora/AVV/ancora valido/Ams/valido ./sep/."},
      // "lo" and "la" before a finite verb are its object.
      {"Il comando lo legge e la scrive.",
       "Il/DETms/Il comando/Nms/comando lo/DOPRO3ms/lo legge/VW3s/leggere e/COORDCONG/e "
       "la/DOPRO3fs/lo scrive/VW3s/scrivere ./sep/."},
  };
  en_resources::english_tagger t(kResources, "it");
  ASSERT_TRUE(t.ok());
  for (const auto& r : rows) EXPECT_EQ(tagged_text(t, r.text), r.expected) << r.text;
}

// The figures of the hand-tagged paragraphs, as the README's language table
// gives them, are floors here.
TEST(RomanceResources, AccuracyOnHandTaggedManualPages) {
  struct row {
    const char* language;
    const char* sample;
    double tags, lemmas, nouns_after_det;
  };
  const row rows[] = {{"it", "_manpages", 94.8, 97.4, 98},
                      {"pt", "_manpages", 95.1, 99, 97.8},
                      // Grown by 158 words of apt-mark(8) and apt-secure(8)
                      // (94.9 % of them right): 96.6 and 98.7 before.
                      // 96.4 and 96.1 before the mends of the demonstratives,
                      // "diverso", "sia" and an adjective before its noun.
                      {"it", "_manpages_dev", 97.4, 98.7, 99.5},
                      {"it", "_gnupg_dev", 97.1, 98.6, 99.9},
                      {"pt", "_manpages_dev", 96.9, 99.9, 99.9}};
  for (const row& r : rows) {
    const figures f = measure(r.language, r.sample);
    const double tags = share(f.tags, f.words), lemmas = share(f.lemmas, f.words),
                 nouns = share(f.tagged_nouns_after_det, f.nouns_after_det);
    std::printf(
        "%s%s: %zu words, tags %.1f %% (roles %.1f %%), lemmas %.1f %%, nouns after a "
        "determiner %.1f %% (%zu)\n",
        r.language, r.sample, f.words, tags, share(f.roles, f.words), lemmas, nouns,
        f.nouns_after_det);
    EXPECT_GT(f.words, 250u) << r.language << r.sample;
    EXPECT_GE(tags, r.tags) << r.language << r.sample;
    EXPECT_GE(lemmas, r.lemmas) << r.language << r.sample;
    EXPECT_GE(nouns, r.nouns_after_det) << r.language << r.sample;
  }
}

// Roles on text the taggers never learnt from: paragraphs of GnuPG's online
// help with their roles tagged by hand (tests/data/it_help.tsv,
// pt_help.tsv).
TEST(RomanceResources, RolesOnHandTaggedHelpTexts) {
  const struct {
    const char* language;
    double roles;  // floor, in %
    // Portuguese: 91.7 while the typographic marks, newly tokens of their
    // own in the pages the context is learnt from, moved one word of 193;
    // 92.2 again with the article rules and fixed expressions. Italian:
    // 93.5 before the mends chosen on the development samples (the
    // demonstratives both determiners and pronouns, "diverso" also the
    // adjective, "sia" also the conjunction, an adjective before its noun
    // of the noun's gender and number), which raised every development
    // figure and moved two of these 186 words.
  } rows[] = {{"it", 92.4}, {"pt", 92.2}};
  for (const auto& r : rows) {
    en_resources::english_tagger t(kResources, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    const auto text = lines_of(kData + "/" + std::string(r.language) + "_help.txt");
    std::vector<std::vector<hand_token>> hand;
    {
      std::ifstream in(kData + "/" + std::string(r.language) + "_help.tsv");
      std::string line;
      hand.emplace_back();
      while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty()) {
          if (!hand.back().empty()) hand.emplace_back();
          continue;
        }
        const size_t tab = line.find('\t');
        hand.back().push_back({line.substr(0, tab), line.substr(tab + 1), ""});
      }
      if (hand.back().empty()) hand.pop_back();
    }
    ASSERT_EQ(hand.size(), text.size()) << r.language;
    size_t words = 0, right = 0;
    for (size_t p = 0; p < text.size(); ++p) {
      std::vector<en_resources::tagged_token> got;
      for (const auto& s : t.tag_text(text[p])) got.insert(got.end(), s.begin(), s.end());
      ASSERT_EQ(got.size(), hand[p].size()) << text[p];
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, hand[p][i].text) << text[p];
        if (hand[p][i].tag == "Punct") continue;
        ++words;
        if (vizev_testing::romance_role_of(got[i].tag) == hand[p][i].tag) ++right;
      }
    }
    const double roles = share(right, words);
    std::printf("%s help: %zu words, roles %.1f %%\n", r.language, words, roles);
    EXPECT_GE(roles, r.roles) << r.language;
  }
}

}  // namespace romance_test
