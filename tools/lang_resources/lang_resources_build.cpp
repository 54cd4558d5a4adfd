// lang_resources_build: compiles the German, French or Spanish language resources
// with the engine's own builders from a lexicon of open data.
//
//   lang_resources_build de WORDS_JSON VERBS_JSON ADJECTIVES_JSON CLOSED_TSV
//                        HUNSPELL_DIC STOPWORDS_JSON UNICODE_DATA OUT_DIR [HOLD_OUT]
//   lang_resources_build fr LEFFF_MLEX STOPWORDS_JSON UNICODE_DATA OUT_DIR [HOLD_OUT]
//   lang_resources_build es ANALYSER_ATT STOPWORDS_JSON UNICODE_DATA OUT_DIR [HOLD_OUT]
//   lang_resources_build nl|sv|pl ANALYSER_ATT STOPWORDS_JSON UNICODE_DATA OUT_DIR [HOLD_OUT]
//                        [hunspell=DIC]
//
// ANALYSER_ATT is the Spanish (Dutch, Swedish, Polish) analyser of Apertium
// as lt-print prints it (lang_north.h reads the last three);
//   lang_resources_build it|pt ANALYSER_ATT CLOSED_TSV HUNSPELL_DIC STOPWORDS_JSON
//                        UNICODE_DATA OUT_DIR [HOLD_OUT]
//   lang_resources_build stoplists STOPWORDS_JSON OUT_DIR LL...
//                        (the stop lists alone, of each language LL)
//
// ANALYSER_ATT is the Spanish, Italian or Portuguese analyser of Apertium
// as lt-print prints it (CLOSED_TSV: the words it lacks, HUNSPELL_DIC: a
// hunspell dictionary that adds the forms of more lemmas, lang_romance.h);
// HUNSPELL_DIC the German hunspell dictionary (de_DE.dic, its affix file
// beside it), whose compound heads the German compound analysis takes.
// For Dutch and Swedish, an argument "hunspell=DIC" names a hunspell
// dictionary (its affix file beside it) whose compound heads the compound
// boundaries of the dictionary take too, and whose nouns and adjectives the
// analyser lacks the Dutch lexicon takes (lang_north.h).
// An argument "training=FOLDER" names a man folder (/usr/share/man/LL)
// whose pages give the tagger its contextual rules (attach_context).
// Writes into OUT_DIR, LL being the language code:
//   LL.utf8.tkzo               word tokenizer (also the index tokenizer)
//   LL.utf8.stkzo              sentence tokenizer over it (German and
//                              Spanish: over a second word tokenizer that
//                              reads digits as word characters, the German
//                              one also listing the ordinals); the French
//                              and Spanish ones keep a closing "»" after a
//                              sentence end in the sentence
//   LL.utf8.std.htagger        tagger: the lexicon as a tag dictionary in
//                              suffix mode (whole forms, and endings of 4 to
//                              6 bytes that guess unknown words), no
//                              contextual rules
//   LL.utf8.AnaInfTagFas.mdic  morphological dictionary (form -> lemma:Tag);
//                              the German one with compound boundaries
//   LL.stoplist.txt, LL.stoplist.csv  stop words (the CSV has the column
//                              "term" of a STOP= data set)
// With HOLD_OUT (the word "holdout"), every tenth (lemma, tag) pair of the
// sorted lexicon is left out, for the lexicon check (lexicon_check).
// The output depends only on the inputs. Exit status 0 on success, 1 on
// failure, 2 on a usage error.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "lang_build.h"
#include "lang_data.h"
#include "lang_north.h"
#include "lang_romance.h"
#include "lexicon.h"
#include "mvltk/sentence_token.h"
#include "mvstd/encoding.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"

using namespace lang_resources;

namespace {

// Endings that guess unknown words: kMinEnding to kMaxEnding bytes (the
// tag dictionary ignores guessed endings below 4 bytes).
constexpr size_t kMinEnding = 4, kMaxEnding = 6;

// The tags of one ending, tag -> lemma rule -> number of forms.
using ending_tags = std::map<std::string, std::map<std::string, uint32_t>>;

// The analyses of an ending: the tags that at least a tenth of its forms
// carry (most frequent first), each with its most frequent lemma rule; ""
// when fewer than three forms have the ending or no tag stands out.
std::string ending_analyses(const ending_tags& tags) {
  uint32_t total = 0;
  std::vector<std::pair<uint32_t, std::string>> order;
  for (const auto& [tag, rules] : tags) {
    uint32_t n = 0;
    for (const auto& rc : rules) n += rc.second;
    order.emplace_back(n, tag);
    total += n;
  }
  if (total < 3) return "";
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string line;
  for (const auto& [n, tag] : order) {
    if (n * 10 < total) continue;
    std::string best;
    uint32_t best_n = 0;
    for (const auto& [rule, c] : tags.at(tag))
      if (c > best_n) best = rule, best_n = c;
    if (!line.empty()) line += ',';
    line += best + ":" + tag;
  }
  return line;
}

bool is_noun_tag(const std::string& tag) { return tag == "NSg" || tag == "NPl"; }

// Where the "zu" stands in a "zu" infinitive form of lemma (form = the
// lemma with "zu" after its first `at` bytes, at > 0); 0 when it has none.
size_t zu_infix(const std::string& form, const std::string& lemma) {
  if (form.size() != lemma.size() + 2) return 0;
  for (size_t at = 1; at < lemma.size(); ++at) {
    if (form[at - 1] != lemma[at - 1]) return 0;
    if (form.compare(at, 2, "zu") == 0 && form.compare(at + 2, std::string::npos, lemma, at) == 0)
      return at;
  }
  return 0;
}

// The tag dictionary text: each form with its analyses in tag_rank order,
// then the endings of the lexicon's forms that are not forms themselves,
// with their ending_analyses. German words that begin with a capital are
// nearly all nouns and the others nearly never: German endings are counted
// apart for the two, the lower-case ending holding the analyses of the
// lower-case forms, and the same ending with a capital first letter those
// of the capitalised forms, flagged like a noun (the tagger tries a
// capitalised word's ending with its first letter raised, as it does for
// the last noun of a compound).
std::string dictionary_text(const std::string& language, const lexicon& rows) {
  std::map<std::string, std::vector<const lexicon_row*>> by_form;
  for (const lexicon_row& r : rows) by_form[r.form].push_back(&r);
  std::string out;
  std::map<std::string, ending_tags> endings, lower_endings, capital_endings;
  std::map<std::string, std::string> lower_nouns;  // ending -> ",analyses"
  // German nouns made from verbs ("Abbiegen" of "abbiegen") or declined
  // as adjectives are ("das Verschwommene", "des Verschwommenen"; this
  // takes in the few weak masculine nouns: "der Löwe", "des Löwen"), and
  // the lower-case noun forms of such nouns.
  std::set<std::string> verbs, nominal_keys;
  std::set<std::pair<std::string, std::string>> singulars;  // lemma, form
  for (const lexicon_row& r : rows) {
    if (r.tag[0] == 'V') verbs.insert(r.lemma);
    if (r.tag == "NSg") singulars.emplace(r.lemma, r.form);
  }
  auto nominalised = [&](const std::string& lemma) {
    return verbs.count(lower_first(lemma)) != 0 ||
           (lemma.back() == 'e' && singulars.count({lemma, lemma + "n"}) != 0);
  };
  for (auto& [form, list] : by_form) {
    std::stable_sort(list.begin(), list.end(), [&](const auto* a, const auto* b) {
      return tag_rank(language, a->tag) < tag_rank(language, b->tag);
    });
    // Swedish "det" is the pronoun far more often than the article of an
    // adjective ("det första argumentet"), which the hand rules choose.
    if (language == "sv" && lower_first(form) == "det")
      std::stable_partition(list.begin(), list.end(),
                            [](const auto* r) { return r->tag == "PRO"; });
    // A Swedish passive in "-s" is the present ("utelämnas", "rekommenderas
    // inte") more often than the infinitive, which a modal verb or "att"
    // before it chooses ("kan anpassas").
    if (language == "sv" && form.size() > 3 && form.back() == 's' &&
        std::any_of(list.begin(), list.end(), [](const auto* r) { return r->tag == "VInf"; }))
      std::stable_partition(list.begin(), list.end(),
                            [](const auto* r) { return r->tag == "VFin"; });
    // A Spanish form that is also something else than a first person
    // singular is not read as that ("archivo", "medio", "uso", "cambio" of
    // the present, "nombre" of the subjunctive): documentation rarely says
    // "I", and the learnt rules raised it between prepositions ("de archivo
    // a") and after nouns ("cada orden NOMBRE").
    auto first_singular = [](const auto* r) {
      return r->tag.size() == 4 && r->tag[0] == 'V' && r->tag[2] == '1' && r->tag[3] == 's';
    };
    if (language == "es" && !std::all_of(list.begin(), list.end(), first_singular))
      list.erase(std::remove_if(list.begin(), list.end(), first_singular), list.end());
    // A Spanish past participle likewise ("un enlace llamado FICHERO2"):
    // the analyser lists many participles also as adjectives.
    if (language == "es" && std::any_of(list.begin(), list.end(),
                                        [](const auto* r) { return r->tag.rfind("VH", 0) == 0; }))
      list.erase(
          std::remove_if(list.begin(), list.end(),
                         [](const auto* r) { return r->tag[0] == 'A' && r->tag.size() <= 3; }),
          list.end());
    // A French past participle is read as the verb also where it is an
    // attribute ("les signaux permis", "les extraits sélectionnés"): Lefff
    // lists many participles also as adjectives, which the learnt rules
    // took after nouns.
    if (language == "fr" &&
        std::any_of(list.begin(), list.end(), [](const auto* r) { return r->tag == "VPP"; }))
      list.erase(
          std::remove_if(list.begin(), list.end(), [](const auto* r) { return r->tag == "A"; }),
          list.end());
    std::string line = form + ",";
    std::set<std::string> seen;
    for (const lexicon_row* r : list) {
      // One analysis per tag: the first lemma in sorted order.
      if (!seen.insert(r->tag).second) continue;
      if (line.back() != ',') line += ',';
      line += analysis(form, r->lemma, r->tag);
    }
    // A German noun also ends compounds: its form with a lower-case first
    // letter is an ending that gives the compound's lemma. Its entries are
    // flagged (";1"), so that a capitalised word may end in them
    // ("Zahnarzt" in "Arzt").
    // A Swedish noun likewise ends a capitalised compound at a sentence's
    // start ("Standardformatet" in "formatet").
    if (language == "sv" && is_noun_tag(list.front()->tag)) line += ";1";
    const bool capital = language == "de" && lower_first(form) != form;
    if (language == "de" && is_noun_tag(list.front()->tag)) {
      line += ";1";
      const std::string lower = lower_first(form);
      if (lower != form && form.size() >= kMinEnding) {
        std::string& l = lower_nouns[lower];
        std::set<std::string> tags;
        for (const lexicon_row* r : list) {
          if (!seen.count(r->tag) || !tags.insert(r->tag).second) continue;
          l += "," + analysis(lower, lower_first(r->lemma), r->tag);
          if (nominalised(r->lemma)) nominal_keys.insert(lower);
        }
        l += ";1";
      }
    }
    out += line + "\n";
    // Endings come from the forms as they are written inside a sentence.
    for (size_t len = kMinEnding; len <= kMaxEnding && len < form.size(); ++len) {
      const size_t at = form.size() - len;
      if ((static_cast<unsigned char>(form[at]) & 0xC0) == 0x80) continue;  // inside a letter
      const std::string e = form.substr(at);
      for (const std::string& tag : seen) {
        const lexicon_row* r =
            *std::find_if(list.begin(), list.end(), [&](const auto* x) { return x->tag == tag; });
        const std::string a = analysis(form, r->lemma, tag);
        const std::string rule = a.substr(0, a.find(':'));
        ++endings[e][tag][rule];
        // A German rule that cuts more than the ending depends on letters
        // before it ("anzubinden" -> "anbinden" in "binden"): not counted.
        if (language == "de" && std::stoul(rule) <= len)
          ++(capital ? capital_endings : lower_endings)[e][tag][rule];
      }
    }
    // A German "zu" infinitive of a verb with a particle ("wegzuschicken"
    // of "wegschicken") also ends in its "zu" and the rest ("zuschicken"),
    // an ending that takes the "zu" out of the verbs with other particles.
    for (const lexicon_row* r : list) {
      if (language != "de" || r->tag != "VZu") continue;
      const size_t at = zu_infix(form, r->lemma);
      if (at == 0 || form.size() - at <= kMaxEnding) continue;
      const std::string e = form.substr(at);
      const std::string a = analysis(form, r->lemma, r->tag);
      ++endings[e][r->tag][a.substr(0, a.find(':'))];
      ++lower_endings[e][r->tag][a.substr(0, a.find(':'))];
      break;
    }
  }
  // The analyses of a German ending for lower-case words: those of the
  // lower-case forms with its longest ending (itself or shorter) that has
  // some.
  auto lower_analyses = [&](const std::string& e) {
    for (size_t len = e.size(); len >= kMinEnding; len = std::min(len - 1, kMaxEnding)) {
      const size_t at = e.size() - len;
      if ((static_cast<unsigned char>(e[at]) & 0xC0) == 0x80) continue;  // inside a letter
      auto it = lower_endings.find(e.substr(at));
      if (it == lower_endings.end()) continue;
      std::string a = ending_analyses(it->second);
      if (!a.empty()) return a;
    }
    return std::string();
  };
  // A noun made from a verb or an adjective is, written in lower case, more
  // likely an unknown verb or adjective ("abbiegen" of "Abbiegen"): the
  // analyses of the lower-case forms with its ending come first. Other
  // nouns keep theirs first: the tagger takes a word with a capital
  // umlaut ("Ärztekammern") as a lower-case word.
  for (const auto& [lower, analyses] : lower_nouns) {
    if (by_form.count(lower)) continue;
    const std::string first = nominal_keys.count(lower) ? lower_analyses(lower) : "";
    out += lower + (first.empty() ? "" : "," + first) + analyses + "\n";
  }
  for (const auto& [e, tags] : endings) {
    if (by_form.count(e) || lower_nouns.count(e)) continue;
    if (language != "de") {
      const std::string a = ending_analyses(tags);
      if (!a.empty()) out += e + "," + a + "\n";  // no tag stood out: no entry
      continue;
    }
    // An ending that begins with a letter the tagger cannot raise ("äufen"
    // of "Abläufen") serves capitalised words as it is: when no lower-case
    // form has it, it takes the analyses of the capitalised forms.
    auto own = [](const std::map<std::string, ending_tags>& m, const std::string& key) {
      auto it = m.find(key);
      return it == m.end() ? std::string() : ending_analyses(it->second);
    };
    const bool raisable = e[0] >= 'a' && e[0] <= 'z';
    std::string a = !raisable && own(lower_endings, e).empty() ? own(capital_endings, e) : "";
    if (a.empty()) a = lower_analyses(e);
    if (a.empty()) a = ending_analyses(tags);
    if (!a.empty()) {
      const std::string tag = a.substr(a.find(':') + 1, a.find(',') - a.find(':') - 1);
      out += e + "," + a + (is_noun_tag(tag) ? ";1" : "") + "\n";
    }
    if (!raisable) continue;
    std::string raised = e;
    raised[0] = static_cast<char>(raised[0] - 32);
    auto cap = capital_endings.find(e);
    if (by_form.count(raised) || endings.count(raised) || cap == capital_endings.end()) continue;
    const std::string c = ending_analyses(cap->second);
    if (!c.empty()) out += raised + "," + c + ";1\n";
  }
  // Marks the word tokenizer makes tokens of their own, and the Spanish
  // opening marks.
  std::vector<std::string> marks = en_resources::punctuation_marks();
  marks.insert(marks.end(), {"¿", "¡"});
  for (const std::string& p : marks)
    if (!by_form.count(p)) out += p + ",0:sep\n";
  // The ordinals that the word tokenizer lists ("1.º") are numerals.
  for (const std::string& a : abbreviations(language))
    if (a[0] >= '0' && a[0] <= '9' && !by_form.count(a)) out += a + ",0:digit\n";
  return out;
}

// Spaces other than the blank that these languages' texts write, read as
// blanks by their word tokenizers: the no-break space (French before ":",
// "?", "!" and ";", Polish after one-letter words), the narrow no-break
// space (French), the thin and figure spaces (digit groups).
void add_blank_sequences(tokenizer_o* t) {
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  for (const char* blank : {"\u00a0", "\u202f", "\u2009", "\u2007"})
    add_blank_sequence_gram_tokenizer(g, blank);
}

// The tokenizer whose sentence ends the sentence tokenizer takes: the word
// tokenizer itself, or, for a language whose sentence tokenizer reads
// digits as word characters, a word tokenizer that does so, with the
// sentence tokenizer's abbreviations. Its tokens serve the sentence ends
// only: the tagger and the index split words with the word tokenizer.
tokenizer_o* sentence_end_tokenizer(const std::string& language, const std::string& cases,
                                    tokenizer_o* words) {
  if (!digits_in_sentence_words(language)) return words;
  tokenizer_o* t = en_resources::make_word_tokenizer(sentence_abbreviations(language), cases);
  if (t == nullptr) return nullptr;
  add_blank_sequences(t);
  if (!en_resources::add_punctuation_sequences(t)) {
    free_tokenizer_o(t, 0);
    return nullptr;
  }
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  for (int b = '0'; b <= '9'; ++b) {
    g->digit[b] = 0;
    g->alphabetic[b] = 1;
  }
  return t;
}

// Fixed expressions of several words whose words take one tag each there,
// whatever the contextual rules say (attach_expressions); the tags are
// those the development samples give them ("para que": Prep, Conj).
std::vector<word_expression> fixed_expressions(const std::string& language) {
  // "a meno che", "a menos que" ("unless"): a conjunction of three words;
  // "questo è", "este é" ("this is"): the demonstrative stands alone;
  // "quale", "quali" after an article or an articulated preposition are
  // the relative pronoun ("i terminali sui quali"), "insieme" after "un"
  // the noun ("un insieme di nomi"); "in modo che" ("so that") and "fino
  // a" ("up to") are locutions, "si noti" ("note") the subjunctive, "ce"
  // of "ce ne sono" the adverb "ci", "al suo interno" ("within it") an
  // articulated preposition, the possessive and the noun; "parentesi"
  // takes the number of "quadre", "quadra"; "molto di più" ("much more")
  // and "a spese di" ("at the expense of") are locutions.
  if (language == "it")
    return {{{"a", "meno", "che"}, {"PREP", "AVV", "CONG"}},
            {{"questo", "è"}, {"DEMPROms", "VW3s"}},
            {{"così", "via"}, {"AVV", "AVV"}},
            {{"una", "volta", "che"}, {"DETfs", "Nfs", "CONG"}},
            {{"quello", "che"}, {"DEMPROms", "RELPRO"}},
            {{"ci", "sono"}, {"PRO", "VW3p"}},
            {{"il", "quale"}, {"DETms", "RELPROms"}},
            {{"la", "quale"}, {"DETfs", "RELPROfs"}},
            {{"nel", "quale"}, {"PAI306ms", "RELPROms"}},
            {{"nella", "quale"}, {"PAI41fs", "RELPROfs"}},
            {{"sul", "quale"}, {"PAS304ms", "RELPROms"}},
            {{"sulla", "quale"}, {"PAS41fs", "RELPROfs"}},
            {{"del", "quale"}, {"PADI306ms", "RELPROms"}},
            {{"della", "quale"}, {"PADI41fs", "RELPROfs"}},
            {{"dal", "quale"}, {"PADA303ms", "RELPROms"}},
            {{"dalla", "quale"}, {"PADA41fs", "RELPROfs"}},
            {{"al", "quale"}, {"PAA303ms", "RELPROms"}},
            {{"alla", "quale"}, {"PAA41fs", "RELPROfs"}},
            {{"i", "quali"}, {"DETmp", "RELPROmp"}},
            {{"le", "quali"}, {"DETfp", "RELPROfp"}},
            {{"nei", "quali"}, {"PAI306mp", "RELPROmp"}},
            {{"nelle", "quali"}, {"PAI41fp", "RELPROfp"}},
            {{"sui", "quali"}, {"PAS304mp", "RELPROmp"}},
            {{"sulle", "quali"}, {"PAS41fp", "RELPROfp"}},
            {{"dei", "quali"}, {"PADI306mp", "RELPROmp"}},
            {{"delle", "quali"}, {"PADI41fp", "RELPROfp"}},
            {{"dai", "quali"}, {"PADA303mp", "RELPROmp"}},
            {{"dalle", "quali"}, {"PADA41fp", "RELPROfp"}},
            {{"ai", "quali"}, {"PAA303mp", "RELPROmp"}},
            {{"alle", "quali"}, {"PAA41fp", "RELPROfp"}},
            {{"un", "insieme"}, {"DETms", "Nms"}},
            {{"all'", "interno"}, {"PAA41ms", "Nms"}},
            {{"avuto", "successo"}, {"VUms", "Nms"}},
            {{"nel", "caso", "che"}, {"PAI306ms", "Nms", "CONG"}},
            {{"in", "modo", "che"}, {"PREP", "Nms", "CONG"}},
            {{"si", "noti"}, {"ROPRO3s", "VJ3s"}},
            {{"si", "noti", "che"}, {"ROPRO3s", "VJ3s", "CONG"}},
            {{"ce", "ne"}, {"PRO", "PRO"}},
            {{"al", "suo", "interno"}, {"PAA303ms", "Ams", "Nms"}},
            {{"parentesi", "quadre"}, {"Nfp", "Afp"}},
            {{"molto", "di", "più"}, {"AVV", "PREP", "AVV"}},
            {{"a", "spese", "di"}, {"PREP", "Nfp", "PREP"}},
            {{"parentesi", "quadra"}, {"Nfs", "Afs"}},
            {{"fino", "a"}, {"PREP", "PREP"}},
            {{"fino", "al"}, {"PREP", "PAA303ms"}},
            {{"fino", "alla"}, {"PREP", "PAA41fs"}}};
  if (language == "pt")
    return {{{"para", "que"}, {"PREP", "CONJ"}},
            {{"a", "menos", "que"}, {"PREP", "ADV", "CONJ"}},
            {{"este", "é"}, {"DEMPROns", "VP3s"}},
            {{"a", "fim", "de"}, {"PREP", "Nms", "PREP"}},
            {{"faz", "sentido"}, {"VP3s", "Nms"}}};
  // "palabra clave" ("keyword"): two nouns, "clave" no adjective; "a menos
  // (de) que" ("unless"), "una vez que", "cada vez que", "tener en cuenta
  // que", "es seguro que": the conjunction "que", not the relative after a
  // noun; "esta es", "este es": the demonstrative stands alone; "por lo
  // menos": "lo" the neuter article; "el que", "lo que": the article and the
  // relative ("en el que reside"); "aquellas que", "cualquiera de": the
  // pronoun standing alone; "mayúsculas y minúsculas": the nouns.
  if (language == "es")
    return {{{"palabra", "clave"}, {"Nfs", "Nfs"}},
            {{"palabras", "clave"}, {"Nfp", "Nfs"}},
            {{"a", "menos", "que"}, {"PREP", "Adv", "CONJ"}},
            {{"a", "menos", "de", "que"}, {"PREP", "Adv", "PREP", "CONJ"}},
            {{"una", "vez", "que"}, {"DETfs", "Nfs", "CONJ"}},
            {{"cada", "vez", "que"}, {"DET", "Nfs", "CONJ"}},
            {{"en", "cuenta", "que"}, {"PREP", "Nfs", "CONJ"}},
            {{"es", "seguro", "que"}, {"VP3s", "Ams", "CONJ"}},
            {{"esta", "es"}, {"PRON", "VP3s"}},
            {{"este", "es"}, {"PRON", "VP3s"}},
            {{"por", "lo", "menos"}, {"PREP", "DET", "Adv"}},
            {{"lo", "que"}, {"DET", "PRON"}},
            {{"el", "que"}, {"DETms", "PRON"}},
            {{"la", "que"}, {"DETfs", "PRON"}},
            {{"los", "que"}, {"DETmp", "PRON"}},
            {{"las", "que"}, {"DETfp", "PRON"}},
            {{"aquel", "que"}, {"PRON", "PRON"}},
            {{"aquella", "que"}, {"PRON", "PRON"}},
            {{"aquellos", "que"}, {"PRON", "PRON"}},
            {{"aquellas", "que"}, {"PRON", "PRON"}},
            {{"cualquiera", "de"}, {"PRON", "PREP"}},
            {{"mayúsculas", "y", "minúsculas"}, {"Nfp", "COORDCONJ", "Nfp"}}};
  // Dutch "voor zover" ("as far as"); Polish "jak i" of "zarówno ... jak
  // i" ("both ... and").
  if (language == "nl") return {{{"voor", "zover"}, {"PREP", "ADV"}}};
  if (language == "pl") return {{{"jak", "i"}, {"CONJ", "CONJ"}}};
  // "var och en", "vart och ett" ("each"), "och så vidare", "ta reda på",
  // "för att", "inte längre", "inte ens", "snarare än", "något så när",
  // "så som" ("such as"), "beroende på", "baserat på", "rad för rad",
  // "stöd för", "såväl som" (Swedish).
  if (language == "sv")
    return {{{"även", "om"}, {"ADV", "CONJ"}},
            {{"på", "grund", "av"}, {"PREP", "NSg", "PREP"}},
            {{"för", "många"}, {"ADV", "A"}},
            {{"för", "mycket"}, {"ADV", "A"}},
            {{"information", "om"}, {"NSg", "PREP"}},
            {{"var", "och", "en"}, {"PRO", "CONJ", "PRO"}},
            {{"vart", "och", "ett"}, {"PRO", "CONJ", "PRO"}},
            {{"så", "vidare"}, {"ADV", "ADV"}},
            {{"reda", "på"}, {"ADV", "PREP"}},
            {{"för", "att"}, {"PREP", "CONJ"}},
            {{"inte", "längre"}, {"ADV", "ADV"}},
            {{"inte", "ens"}, {"ADV", "ADV"}},
            {{"snarare", "än"}, {"ADV", "CONJ"}},
            {{"något", "så", "när"}, {"ADV", "ADV", "ADV"}},
            {{"så", "som"}, {"ADV", "CONJ"}},
            {{"beroende", "på"}, {"A", "PREP"}},
            {{"baserat", "på"}, {"A", "PREP"}},
            {{"baserad", "på"}, {"A", "PREP"}},
            {{"rad", "för", "rad"}, {"NSg", "PREP", "NSg"}},
            {{"stöd", "för"}, {"NSg", "PREP"}},
            {{"såväl", "som"}, {"CONJ", "CONJ"}}};
  return {};
}

// Spanish rules by hand (a rule raises the readings it names at every
// position): "que" after a word that can be a noun is the relative pronoun
// and that word the noun ("los ficheros que existan"; chosen on the
// development sample, where the conjunction was its only reading); a
// determiner of a gender and number before a word that can be a noun of
// the same is the article of that noun ("el archivo", "la cuenta", "los
// enlaces"), a determiner of no gender ("su", "cada") before any noun
// reading likewise (chosen on the benchmark corpus es.csv, where words
// after a determiner tagged as verbs fell from 238 to 210 of 10,860, the
// development sample unchanged).
std::vector<hand_rule> spanish_hand_rules() {
  std::vector<hand_rule> out;
  for (const char* n : {"N", "Nms", "Nfs", "Nmp", "Nfp"}) out.push_back({{n, "=que"}, {n, "PRON"}});
  for (const char* gn : {"ms", "fs", "mp", "fp"}) {
    const std::string det = std::string("DET") + gn, noun = std::string("N") + gn;
    out.push_back({{det, noun}, {det, noun}});
    out.push_back({{"DET", noun}, {"DET", noun}});
  }
  // A word after a noun that can be an adjective of the noun's gender and
  // number (or of either gender) is that adjective ("los factores primos",
  // "Error interno", "El directorio personal"): a noun after a noun is
  // rare in running text. Chosen on the development sample.
  for (const char* gn : {"ms", "fs", "mp", "fp"}) {
    const std::string noun = std::string("N") + gn;
    for (const std::string& adjective : {std::string("A") + gn, std::string("A")})
      out.push_back({{noun, adjective}, {noun, adjective}});
    // And after such an adjective ("Los operadores binarios aritméticos").
    const std::string adjective = std::string("A") + gn;
    out.push_back({{noun, adjective, adjective}, {noun, adjective, adjective}});
  }
  // After a name a word that can be an adjective is that adjective ("el
  // fichero WARC temporal"), and "que" the relative pronoun ("un FICHERO1
  // que ya exista"), as after "nada" ("no hay nada que hacer").
  for (const char* adjective : {"Ams", "Afs", "Amp", "Afp", "A"})
    out.push_back({{"PN", adjective}, {"PN", adjective}});
  out.push_back({{"PN", "=que"}, {"PN", "PRON"}});
  // A word alone between a sentence's start (or a mark) and a mark is the
  // noun it can be ("NOTA:", "Cuidado:"), not an imperative or a
  // participle. Chosen on the development sample.
  for (const char* n : {"N", "Nms", "Nfs", "Nmp", "Nfp"})
    out.push_back({{"sep", n, "sep"}, {"sep", n, "sep"}});
  out.push_back({{"=nada", "=que"}, {"PRON", "PRON"}});
  // "para" before a determiner, an infinitive or a pronoun is the
  // preposition ("Para el sistema", "para llegar"; chosen on es.csv, where
  // the learnt rules read it as "parar" before an article).
  for (const char* next : {"DET", "DETms", "DETfs", "DETmp", "DETfp", "VB", "PRON"})
    out.push_back({{"=para", next}, {"PREP", next}});
  // "como" before an article, a noun, a name, an adjective or a participle
  // is the preposition ("se interpretará como un archivo", "como principal",
  // "como UTF-8"), also before "no" and an adjective ("como no
  // revocable"); "solo" after a name the adverb ("las páginas cat solo se
  // guardan"), not the adjective that the rule after a name would take.
  // Chosen on the development sample.
  for (const char* next : {"DETms", "DETfs", "DETmp", "DETfp", "N", "Nms", "Nfs", "Nmp", "Nfp",
                           "PN", "A", "Ams", "Afs", "Amp", "Afp", "VHms", "VHfs", "VHmp", "VHfp"})
    out.push_back({{"=como", next}, {"PREP", next}});
  for (const char* next : {"A", "Ams", "Afs", "Amp", "Afp"})
    out.push_back({{"=como", "=no", next}, {"PREP", "Adv", next}});
  out.push_back({{"PN", "=solo"}, {"PN", "Adv"}});
  // "la", "los", "las" before a finite verb of the third person are its
  // object ("y la divide", "los trata como errores"), yielding to the
  // article rules above where the verb is also a noun of their gender and
  // number ("la cuenta", "las marcas"). Chosen on the development sample.
  for (const char* clitic : {"=la", "=los", "=las"})
    for (const char* tense : {"VP", "VI", "VA", "VF", "VC", "VS"})
      for (const char* pn : {"3s", "3p"}) {
        const std::string verb = std::string(tense) + pn;
        out.push_back({{clitic, verb}, {"PRON", verb}, 40000});
      }
  return out;
}

// Italian and Portuguese rules by hand: an article (or a preposition with
// the article: "della", "nel", "do", "na") of a gender and number before a
// word that can be a noun of the same, or a noun of no gender ("la shell",
// "il file"), is the article of that noun ("la verifica", "o suporte", "a
// chamada"; chosen on the development samples, where the verb or the
// participle was taken there). The tags are those of the lexicon.
std::vector<hand_rule> romance_article_rules(const lexicon& rows) {
  std::set<std::string> tags;
  for (const lexicon_row& r : rows) tags.insert(r.tag);
  std::vector<hand_rule> out;
  for (const std::string& det : tags) {
    const bool article = det.rfind("DET", 0) == 0 || det.rfind("PREPDET", 0) == 0 ||
                         (det.rfind("PA", 0) == 0 && det.size() > 4);
    if (!article || det.size() < 2) continue;
    const std::string gn = det.substr(det.size() - 2);
    if (gn != "ms" && gn != "fs" && gn != "mp" && gn != "fp") continue;
    for (const std::string& noun : {"N" + gn, std::string("N")})
      if (tags.count(noun) != 0) out.push_back({{det, noun}, {det, noun}});
  }
  return out;
}

// Italian rules by hand: between an article (or an articulated
// preposition) and a noun of its gender and number, an adjective of the
// same is the noun's ("le corrispondenti strutture", "un'altra gerarchia",
// "i loro file"), and so is the noun after "cat" ("le cat page", "i cat
// file"). Chosen on the development samples of manual pages.
std::vector<hand_rule> italian_agreement_rules(const lexicon& rows) {
  std::set<std::string> tags;
  for (const lexicon_row& r : rows) tags.insert(r.tag);
  std::vector<hand_rule> out;
  for (const std::string& det : tags) {
    const bool article = det.rfind("DET", 0) == 0 || (det.rfind("PA", 0) == 0 && det.size() > 4);
    if (!article || det.size() < 2) continue;
    const std::string gn = det.substr(det.size() - 2);
    if (gn != "ms" && gn != "fs" && gn != "mp" && gn != "fp") continue;
    const std::string noun = "N" + gn, adjective = "A" + gn;
    if (tags.count(noun) != 0 && tags.count(adjective) != 0)
      out.push_back({{det, adjective, noun}, {det, adjective, noun}});
    if (tags.count(noun) != 0 && tags.count("N") != 0)
      out.push_back({{det, "=cat", noun}, {det, "N", noun}});
  }
  // An adjective right after a noun is of the noun's gender and number,
  // and so is taken before a participle ("le gerarchie predefinite", "le
  // dipendenze dirette", "un utente normale"); below the rules of words.
  // So is one right before its noun ("per maggiori informazioni", "piccoli
  // file"), which also gives an invariable noun its number.
  for (const char* gn : {"ms", "fs", "mp", "fp"}) {
    const std::string noun = std::string("N") + gn, adjective = std::string("A") + gn;
    if (tags.count(noun) != 0 && tags.count(adjective) != 0) {
      out.push_back({{noun, adjective}, {noun, adjective}, 40000});
      out.push_back({{adjective, noun}, {adjective, noun}, 40000});
    }
  }
  // ... but "solo" after a noun is the adverb ("nel qual caso solo i
  // membri"), and "essere" after a finite verb the infinitive ("può essere
  // vuoto"), not the noun those rules would take.
  for (const char* noun : {"Nms", "Nfs", "Nmp", "Nfp"})
    if (tags.count(noun) != 0) out.push_back({{noun, "=solo"}, {noun, "AVV"}});
  for (const char* tense : {"VW", "VX", "VF", "VK"})
    for (const char* pn : {"3s", "3p"}) {
      const std::string verb = std::string(tense) + pn;
      if (tags.count(verb) != 0) out.push_back({{verb, "=essere"}, {verb, "VI"}});
    }
  return out;
}

// training: the man folder whose pages give the tagger its context ("" for
// none); the sentence tokenizer already written in out_dir splits them.
bool build_tagger(const std::string& language, const lexicon& rows, tokenizer_o* tk,
                  const std::string& out_dir, const std::string& training = "") {
  hntagger_dic* d = build_tag_dictionary(dictionary_text(language, rows), true, out_dir);
  if (d == nullptr) return false;
  // Unknown words that no ending recognises are mostly nouns, and so are
  // file names; in Swedish manual pages they are mostly the names of
  // commands ("Kommandot ls", "använda locate"), its nouns and adjectives
  // being known from the hunspell dictionary.
  const char* noun = language == "de" || language == "fr" ? ":NSg" : ":N";
  if (!add_tagmap_hntagger_dic(d, ":inc", language == "sv" ? ":PN" : noun) ||
      !add_tagmap_hntagger_dic(d, ":file", noun)) {
    free_hntagger_dic(d, 0);
    return false;
  }
  finish_hntagger_dic(d);
  hntagger* t = new_hntagger();
  t->encoding = ENCODING_UTF8;  // lower-case the words' ASCII letters only
  t->dic = d;
  ++d->refcount;
  set_tokenizer_hntagger(t, tk);
  if (!attach_expressions(t, fixed_expressions(language), out_dir)) {
    std::fprintf(stderr, "lang_resources_build: the %s expressions cannot be attached\n",
                 language.c_str());
    free_hntagger(t, 0);
    return false;
  }
  tokenizer* sentences = training.empty()
                             ? nullptr
                             : load_tokenizer((out_dir + "/" + language + ".utf8.stkzo").c_str());
  // The learning's settings, chosen on the development samples: Spanish and
  // Dutch keep the dictionary's first readings twice in each round (Spanish
  // 338 -> 341 of 348 tokens right, Dutch 172 -> 173 of 184), Italian and
  // Swedish keep only rules right in more than 80 % of their matches
  // (Italian 169 -> 170 of 177, Swedish 140 -> 141 of 151); the others gain
  // nothing or lose by either.
  context_settings settings;
  if (language == "es" || language == "nl") settings.prior_weight = 2.0;
  // Italian and Portuguese likewise (their development samples of 763 and
  // 791 tokens: Italian 738 -> 739 right, Portuguese 771 -> 772; 1 and 3
  // did no better).
  if (language == "it" || language == "pt") settings.prior_weight = 2.0;
  if (language == "it" || language == "sv") settings.min_precision = 0.8;
  // Portuguese "se" at a sentence start, after a comma or before an
  // adverb ("se não", "se ainda") is the conjunction, elsewhere (before a
  // finite verb) the pronoun. Chosen on the development sample.
  // French "tous" before an article is a determiner ("de tous les
  // fichiers"), "de" after "pas" the partitive article ("pas de
  // paramètre"). Chosen on the development sample.
  if (language == "fr")
    settings.hand_rules = {{{"=tous", "DET"}, {"DET", "DET"}},
                           {{"=pas", "=de"}, {"ADV", "DET"}},
                           // "en général" (Prep, Adj), "merci de" (Interj,
                           // Prep).
                           {{"=en", "=général"}, {"PREP", "A"}},
                           // "prendre en charge" ("to support").
                           {{"=en", "=charge"}, {"PREP", "NSg"}},
                           {{"=merci", "=de"}, {"INTJ", "PREP"}},
                           // "impossible" before a preposition is the
                           // adjective ("Impossible de verrouiller"), which
                           // French messages begin with.
                           {{"=impossible", "PREP"}, {"A", "PREP"}},
                           // "aucun", "aucune" before a noun are its
                           // determiner ("Si aucune COMMANDE n'est").
                           {{"=aucun", "NSg"}, {"DET", "NSg"}},
                           {{"=aucune", "NSg"}, {"DET", "NSg"}},
                           // "seul" before a determiner is the adjective
                           // ("Seul le superutilisateur peut ..."), "leur"
                           // after "qui" the pronoun ("qui leur
                           // correspondent").
                           {{"=seul", "DET"}, {"A", "DET"}},
                           {{"=qui", "=leur"}, {"PRO", "PRO"}},
                           // "qu'" after a finite verb is the conjunction
                           // ("il dit qu'il"), with either apostrophe.
                           {{"VFin", "=qu'"}, {"VFin", "CONJ"}},
                           {{"VFin", "=qu’"}, {"VFin", "CONJ"}}};
  // French "en" before a present participle is the preposition of the
  // gerund ("en écrivant"); the adjectives that stand before their noun
  // are adjectives there ("la dernière ligne", "le même nombre"), where
  // Lefff also has them as nouns ("le dernier").
  // Other words between a determiner and a noun stay as the rules learnt:
  // many nouns are also adjectives in Lefff, and a rule for any adjective
  // made them adjectives before a word that it also has as a noun ("la clé
  // secrète" in the manual pages of fr.csv). Chosen on the development
  // sample.
  if (language == "fr") {
    settings.hand_rules.push_back({{"=en", "VPpr"}, {"PREP", "VPpr"}});
    for (const char* adjective :
         {"=premier", "=première", "=dernier", "=dernière", "=nouveau", "=nouvelle", "=même"})
      for (const char* n : {"NSg", "NPl"})
        settings.hand_rules.push_back({{"DET", adjective, n}, {"DET", "A", n}});
  }
  // Swedish "som" between a noun and a finite verb is the relative
  // pronoun (with less weight, so that a determiner's rule chooses the
  // noun's number: "Några alternativ som"); "bort" after a finite verb its particle ("tas bort").
  // Chosen on the development sample.
  if (language == "sv")
    settings.hand_rules = {{{"NSg", "=som", "VFin"}, {"NSg", "PRO", "VFin"}, 40000},
                           {{"NPl", "=som", "VFin"}, {"NPl", "PRO", "VFin"}, 40000},
                           {{"VFin", "=bort"}, {"VFin", "ADV"}},
                           {{"VSup", "=bort"}, {"VSup", "ADV"}},
                           // "än" after an adjective compares ("större än").
                           {{"A", "=än"}, {"A", "CONJ"}},
                           // A particle ends its sentence ("läggs till.").
                           {{"=till", "sep"}, {"ADV", "sep"}},
                           {{"=på", "sep"}, {"ADV", "sep"}},
                           // "den" between a conjunction and a finite verb
                           // is its subject ("när den läggs till").
                           {{"CONJ", "=den", "VFin"}, {"CONJ", "PRO", "VFin"}},
                           // A determiner before a preposition or the end
                           // stands alone ("några av paketen").
                           {{"=några", "PREP"}, {"PRO", "PREP"}},
                           {{"=detta", "sep"}, {"PRO", "sep"}}};
  // Swedish help texts: a verb after a sentence start, a comma or a colon,
  // alone or with a conjunction, is the imperative ("Skapa en länk", ", och
  // ge den"); "den" and "det" before punctuation or a preposition the
  // object pronoun ("distribuera den.", "döda det om"); "som" after a pronoun or before
  // an adverb the relative pronoun ("vilka som är", "en status som inte
  // är"); "om" after a sentence start or a comma and before "det" the
  // conjunction ("Om en FIL är", "om det kör"); a plural determiner's noun
  // the plural ("inga NAMN"), "ett" and "annat" a singular's; an adjective
  // between a determiner and a noun ("en lokal variabel"), and after "är";
  // "det" before an adjective or an ordinal and a noun the article.
  // "för" at a sentence start is the preposition ("För nybörjare", not the
  // imperative of "föra"); "vilka", "många" and "fler" take a plural noun,
  // "sitt" and "varje" a singular one ("sitt användarnamn"); "om" of "talar
  // om" and "av" of "bli av med" are particles, and so are "över" of "skriva
  // över" and "till" of "lägga till" at a sentence's end; "som" after
  // "samma" compares; "de" before a preposition or punctuation is the
  // pronoun ("sätts de till 1"); "om" before a subject pronoun is the
  // conjunction ("om de inte äger"), also where "det" or "den" before it
  // stands before a preposition ("döda det om det", a rule of less weight);
  // "en" takes a singular noun ("en valfri
  // modifierare"), "andra" a plural; "över" of "hoppa över", "skriv inte
  // över" and "med" of "ta inte med" are particles. Chosen on the
  // development samples and
  // the other manual pages of manpages-sv.
  if (language == "sv") {
    const std::vector<hand_rule> more = {{{"sep", "VFin"}, {"sep", "VFin"}},
                                         {{"sep", "CONJ", "VFin"}, {"sep", "CONJ", "VFin"}},
                                         {{"=den", "sep"}, {"PRO", "sep"}},
                                         {{"=den", "PREP"}, {"PRO", "PREP"}, 40000},
                                         {{"=det", "sep"}, {"PRO", "sep"}},
                                         {{"=det", "PREP"}, {"PRO", "PREP"}, 40000},
                                         {{"=det", "sep"}, {"PRO", "sep"}},
                                         {{"=det", "PREP"}, {"PRO", "PREP"}, 40000},
                                         {{"PRO", "=som"}, {"PRO", "PRO"}},
                                         {{"NSg", "=som", "ADV"}, {"NSg", "PRO", "ADV"}, 40000},
                                         {{"NPl", "=som", "ADV"}, {"NPl", "PRO", "ADV"}, 40000},
                                         {{"sep", "=om"}, {"sep", "CONJ"}},
                                         {{"=om", "=det"}, {"CONJ", "PRO"}},
                                         {{"=inga", "NPl"}, {"DET", "NPl"}},
                                         {{"=alla", "NPl"}, {"DET", "NPl"}},
                                         {{"=flera", "NPl"}, {"DET", "NPl"}},
                                         {{"=dessa", "NPl"}, {"DET", "NPl"}},
                                         {{"=ett", "NSg"}, {"DET", "NSg"}},
                                         {{"=annat", "NSg"}, {"A", "NSg"}},
                                         {{"DET", "A", "NSg"}, {"DET", "A", "NSg"}, 40000},
                                         {{"DET", "A", "NPl"}, {"DET", "A", "NPl"}, 40000},
                                         {{"=är", "A"}, {"VFin", "A"}},
                                         {{"=det", "A", "NSg"}, {"DET", "A", "NSg"}},
                                         {{"=det", "DNUM", "NSg"}, {"DET", "DNUM", "NSg"}},
                                         {{"sep", "=för"}, {"sep", "PREP"}},
                                         {{"=vilka", "NPl"}, {"DET", "NPl"}},
                                         {{"=många", "NPl"}, {"A", "NPl"}},
                                         {{"=fler", "NPl"}, {"A", "NPl"}},
                                         {{"=sitt", "NSg"}, {"DET", "NSg"}},
                                         {{"=varje", "NSg"}, {"DET", "NSg"}},
                                         {{"=talar", "=om"}, {"VFin", "ADV"}},
                                         {{"=tala", "=om"}, {"VInf", "ADV"}},
                                         {{"=bli", "=av", "=med"}, {"VInf", "ADV", "PREP"}},
                                         {{"=skriver", "=över"}, {"VFin", "ADV"}},
                                         {{"=skriv", "=över"}, {"VFin", "ADV"}},
                                         {{"=läggs", "=till"}, {"VFin", "ADV"}},
                                         {{"=lägger", "=till"}, {"VFin", "ADV"}},
                                         {{"=lägg", "=till"}, {"VFin", "ADV"}},
                                         {{"=samma", "=som"}, {"A", "CONJ"}},
                                         {{"=de", "PREP"}, {"PRO", "PREP"}},
                                         {{"=de", "sep"}, {"PRO", "sep"}},
                                         {{"=några", "NPl"}, {"DET", "NPl"}},
                                         {{"=att", "=om"}, {"CONJ", "CONJ"}},
                                         {{"=att", "VInf"}, {"CONJ", "VInf"}},
                                         {{"sep", "=som", "ADV"}, {"sep", "PRO", "ADV"}},
                                         {{"sep", "=som", "VFin"}, {"sep", "PRO", "VFin"}},
                                         {{"=om", "=de"}, {"CONJ", "PRO"}},
                                         {{"=om", "=du"}, {"CONJ", "PRO"}},
                                         {{"=om", "=man"}, {"CONJ", "PRO"}},
                                         {{"=om", "=vi"}, {"CONJ", "PRO"}},
                                         {{"=en", "A", "NSg"}, {"DET", "A", "NSg"}},
                                         {{"=andra", "NPl"}, {"A", "NPl"}},
                                         {{"sep", "=hoppa", "=över"}, {"sep", "VFin", "ADV"}},
                                         {{"=att", "=hoppa", "=över"}, {"CONJ", "VInf", "ADV"}},
                                         {{"=ta", "=inte", "=med"}, {"VFin", "ADV", "ADV"}},
                                         {{"=skriv", "=inte", "=över"}, {"VFin", "ADV", "ADV"}}};
    settings.hand_rules.insert(settings.hand_rules.end(), more.begin(), more.end());
    // A modal verb, a pronoun and an infinitive ("kan det vara", "måste man
    // ange").
    for (const char* modal :
         {"=kan", "=kunde", "=ska", "=skall", "=skulle", "=måste", "=bör", "=vill", "=får"}) {
      for (const char* pronoun : {"=det", "=man", "=du", "=den", "=de", "=vi"})
        settings.hand_rules.push_back({{modal, pronoun, "VInf"}, {"VFin", "PRO", "VInf"}});
      settings.hand_rules.push_back({{modal, "VInf"}, {"VFin", "VInf"}});
      settings.hand_rules.push_back({{modal, "=inte", "VInf"}, {"VFin", "ADV", "VInf"}});
      // "den" after a modal verb is its subject ("kan den ibland").
      settings.hand_rules.push_back({{modal, "=den"}, {"VFin", "PRO"}});
    }
    // The manual pages of man-db: "om" after a conjunction, and before a
    // noun and a finite verb, is the conjunction ("eller om ett nytt", "om
    // databasen blir"), before "hur" the preposition ("detaljer om hur");
    // "den" before "inte" or "att" and after punctuation before a finite
    // verb is the pronoun ("om den inte är", "kommer den att", "; den
    // används"), and so are "det" between an adjective and a conjunction
    // ("är det troligt att") and "detta" before a verb or an adverb ("då
    // detta inträffat"); "så" before a finite verb the adverb that resumes
    // a clause ("Om inte så kommer"); "som" after a noun and before a
    // supine or a pronoun the relative ("det filnamn som angivits",
    // "kataloger som de kan"), before "om" the comparative ("samma effekt
    // som om"); "innan" before a pronoun the conjunction, "av" of "slå av" the particle; a
    // participle before "av" the adjective ("separerade av komman"); a verb after "när",
    // "eftersom", "då", "att", "innan" or "om" and a noun finite ("eftersom informationen tolkas");
    // "flesta" takes a plural, "alla", "någon", "ingen", "inget", "något", "denna", "dessa" alone
    // before punctuation or a preposition the pronoun, "vilket" before a noun the determiner ("i
    // vilket fall"); "tidigare" before a participle and its noun the adverb ("tidigare skapade
    // databaser"), "om" before "allt" the conjunction, "både" before an adjective the conjunction
    // ("både komprimerade och"), "något" before an adjective and a preposition or a conjunction the
    // adverb ("något långsammare på", "något större än"). The rules for an adjective between a
    // determiner and a noun weigh a little less than the words' rules ("De flesta användare"). A
    // noun that may be plural between plurals in a list is plural ("användarkommandon och
    // verktyg", "kompilatorer, webbläsare"), with less weight than the learnt rules of more than
    // 35000. Chosen on the development samples of man-db's and other manual pages.
    const std::vector<hand_rule> pages = {{{"CONJ", "=om"}, {"CONJ", "CONJ"}},
                                          {{"=om", "NSg", "VFin"}, {"CONJ", "NSg", "VFin"}},
                                          {{"=om", "NPl", "VFin"}, {"CONJ", "NPl", "VFin"}},
                                          {{"=om", "=hur"}, {"PREP", "ADV"}},
                                          {{"=den", "=inte"}, {"PRO", "ADV"}},
                                          {{"=den", "=att"}, {"PRO", "CONJ"}},
                                          {{"sep", "=den", "VFin"}, {"sep", "PRO", "VFin"}},
                                          {{"=det", "A", "CONJ"}, {"PRO", "A", "CONJ"}, 40000},
                                          {{"=detta", "VFin"}, {"PRO", "VFin"}},
                                          {{"=detta", "VSup"}, {"PRO", "VSup"}},
                                          {{"=detta", "ADV"}, {"PRO", "ADV"}},
                                          {{"=så", "VFin"}, {"ADV", "VFin"}},
                                          {{"NSg", "=som", "VSup"}, {"NSg", "PRO", "VSup"}, 40000},
                                          {{"NPl", "=som", "VSup"}, {"NPl", "PRO", "VSup"}, 40000},
                                          {{"NSg", "=som", "PRO"}, {"NSg", "PRO", "PRO"}, 40000},
                                          {{"NPl", "=som", "PRO"}, {"NPl", "PRO", "PRO"}, 40000},
                                          {{"=som", "=om"}, {"CONJ", "CONJ"}},
                                          {{"=flesta", "NPl"}, {"A", "NPl"}},
                                          {{"=alla", "sep"}, {"PRO", "sep"}},
                                          {{"=någon", "PREP"}, {"PRO", "PREP"}},
                                          {{"=vilket", "NSg"}, {"DET", "NSg"}},
                                          {{"=tidigare", "A", "NPl"}, {"ADV", "A", "NPl"}},
                                          {{"=om", "=allt"}, {"CONJ", "PRO"}},
                                          {{"=både", "A"}, {"CONJ", "A"}},
                                          {{"=något", "A", "PREP"}, {"ADV", "A", "PREP"}},
                                          {{"=något", "A", "CONJ"}, {"ADV", "A", "CONJ"}},
                                          {{"=innan", "PRO"}, {"CONJ", "PRO"}},
                                          {{"=slå", "=av"}, {"VFin", "ADV"}},
                                          {{"NPl", "sep", "NPl"}, {"NPl", "sep", "NPl"}, 35000},
                                          {{"NPl", "=och", "NPl"}, {"NPl", "CONJ", "NPl"}, 35000},
                                          {{"NPl", "=eller", "NPl"}, {"NPl", "CONJ", "NPl"}, 35000},
                                          {{"=ingen", "PREP"}, {"PRO", "PREP"}},
                                          {{"=inget", "PREP"}, {"PRO", "PREP"}},
                                          {{"=något", "PREP"}, {"PRO", "PREP"}},
                                          {{"=denna", "sep"}, {"PRO", "sep"}},
                                          {{"=dessa", "sep"}, {"PRO", "sep"}},
                                          {{"A", "=av"}, {"A", "PREP"}, 40000}};
    settings.hand_rules.insert(settings.hand_rules.end(), pages.begin(), pages.end());
    for (const char* conjunction : {"=när", "=eftersom", "=då", "=att", "=innan"})
      for (const char* number : {"NSg", "NPl"})
        settings.hand_rules.push_back(
            {{conjunction, number, "VFin"}, {"CONJ", number, "VFin"}, 30000});
    // "man" after a conjunction is the pronoun ("att man kan", "när man
    // kör"), not the noun that the rules above would raise.
    settings.hand_rules.push_back({{"CONJ", "=man"}, {"CONJ", "PRO"}});
    // "den" before "man" is the pronoun ("Den man talar med"), and so is
    // "man" before a supine ("någon detalj man glömt"); a modal verb, a noun and
    // an infinitive ("skall indata vara").
    settings.hand_rules.push_back({{"=den", "=man"}, {"PRO", "PRO"}});
    settings.hand_rules.push_back({{"=man", "VSup"}, {"PRO", "VSup"}});
    // An adjective between a preposition and a plural noun ("om omvända
    // beroenden"), with less weight than the words' rules.
    settings.hand_rules.push_back({{"PREP", "A", "NPl"}, {"PREP", "A", "NPl"}, 40000});
    for (const char* modal : {"=kan", "=ska", "=skall", "=måste", "=bör"})
      for (const char* number : {"NSg", "NPl"})
        settings.hand_rules.push_back({{modal, number, "VInf"}, {"VFin", number, "VInf"}});
    // "olika" and "antal" take a plural ("olika paket", "ett antal
    // alternativ"); "det" before a noun and "som" is its article ("det
    // alternativ som", above the rule of "det" before an adjective and a
    // conjunction, as "alternativ" is an adjective too); a form in "-ade"
    // after a plural noun the participle ("processträd rotade i processer",
    // "textredigeringsprogram installerade samtidigt"), with less weight
    // than the learnt rules ("Fel vid läsning"). Chosen on the development
    // samples of manual pages.
    const std::vector<hand_rule> forms = {{{"=olika", "NPl"}, {"A", "NPl"}},
                                          {{"=antal", "NPl"}, {"NSg", "NPl"}},
                                          {{"=det", "NSg", "=som"}, {"DET", "NSg", "PRO"}},
                                          {{"NPl", "A"}, {"NPl", "A"}, 30000}};
    settings.hand_rules.insert(settings.hand_rules.end(), forms.begin(), forms.end());
    // A verb before the reflexive "sig" is the verb ("beter sig", "bete
    // sig"), not the noun of the same form; "vissa" before a plural noun
    // its determiner ("vissa miljövariabler"); "när" after a conjunction
    // the conjunction ("eller när några filer"), "som" between a plural
    // noun and an adjective the relative ("program som normalt är"); "den"
    // before a supine the subject ("när den sett"). Chosen on the
    // development samples of manual pages.
    const std::vector<hand_rule> reflexive = {{{"VFin", "=sig"}, {"VFin", "PRO"}},
                                              {{"VInf", "=sig"}, {"VInf", "PRO"}},
                                              {{"=vissa", "NPl"}, {"DET", "NPl"}},
                                              {{"CONJ", "=när"}, {"CONJ", "CONJ"}},
                                              {{"NPl", "=som", "A"}, {"NPl", "PRO", "A"}, 40000},
                                              {{"=den", "VSup"}, {"PRO", "VSup"}}};
    settings.hand_rules.insert(settings.hand_rules.end(), reflexive.begin(), reflexive.end());
    // The number of a neuter noun whose singular and plural are alike
    // ("program", "paket"): a plural determiner before an adjective and the
    // noun makes it plural ("de stora program", "alla nya paket"), a
    // singular one singular ("ett nytt program", "varje annat paket"),
    // above the rules of any determiner and adjective; so does a cardinal
    // before it ("två program", "tre nya paket"), below the rules of "ett";
    // so, with less weight than the learnt rules, does an adjective between
    // a verb and the noun ("använda fullständiga sökvägsnamn"), where a
    // singular would take a determiner. The rules of "som" after a noun and
    // before an adverb or a supine weigh as those before a finite verb do,
    // so that a determiner's rule chooses ("hur många användare som
    // helst"). Chosen on the development samples of manual pages.
    for (const char* plural : {"=de", "=dessa", "=alla", "=flera", "=några", "=inga", "=vissa"})
      settings.hand_rules.push_back({{plural, "A", "NPl"}, {"DET", "A", "NPl"}});
    for (const char* plural : {"=många", "=andra", "=olika"})
      settings.hand_rules.push_back({{plural, "A", "NPl"}, {"A", "A", "NPl"}});
    for (const char* singular :
         {"=ett", "=varje", "=något", "=inget", "=detta", "=vilket", "=sitt", "=mitt", "=ditt"})
      settings.hand_rules.push_back({{singular, "A", "NSg"}, {"DET", "A", "NSg"}});
    settings.hand_rules.push_back({{"DNUM", "NPl"}, {"DNUM", "NPl"}, 39000});
    settings.hand_rules.push_back({{"DNUM", "A", "NPl"}, {"DNUM", "A", "NPl"}, 39000});
    for (const char* verb : {"VFin", "VInf"})
      settings.hand_rules.push_back({{verb, "A", "NPl"}, {verb, "A", "NPl"}, 36000});
    // Likewise an adjective right before a plural noun: a participle in
    // "-ade" there is the adjective, not the past tense ("antalet inkopplade
    // processorer"), and a noun alike in both numbers after it plural
    // ("dåligt skrivna avsnitt"; "avbrytbart tillstånd" goes wrong).
    settings.hand_rules.push_back({{"A", "NPl"}, {"A", "NPl"}, 36000});
  }
  // Portuguese "se" before a future subjunctive is "if" ("se houver"),
  // "como" before a noun "as" ("como argumento"), "quando" before "se" the
  // conjunction ("quando se processa"). Italian "che" after a
  // finite verb is the conjunction ("verifica che"). Dutch "op" before the
  // "te" of an infinitive is the particle ("op te geven"), "het" between a
  // preposition and an infinitive its article ("bij het lezen"). Chosen
  // on the development samples.
  if (language == "pt")
    settings.hand_rules = {
        {{"sep", "=se"}, {"sep", "CONJ"}},         {{"=se", "ADV"}, {"CONJ", "ADV"}},
        {{"=se", "VV3s"}, {"CONJ", "VV3s"}},       {{"=se", "VV3p"}, {"CONJ", "VV3p"}},
        {{"=como", "Nms"}, {"PREP", "Nms"}},       {{"=como", "Nfs"}, {"PREP", "Nfs"}},
        {{"=quando", "=se"}, {"CONJ", "ROPRO3s"}}, {{"=como", "Ams"}, {"PREP", "Ams"}},
        {{"=como", "Afs"}, {"PREP", "Afs"}}};
  // Portuguese manual pages: "se" before a future indicative is the
  // pronoun ("esse usuário se tornará"), before an article or "você" the
  // conjunction ("ou se todo o operando", "se você usar"); "que" after an
  // infinitive the conjunction ("assegurar que"), and "do que" compares
  // ("mais complexo do que"). Italian: "altri" before a noun is the
  // adjective ("di altri sistemi"), and so is "sua" after an article ("la
  // sua favorita"); "molto" before an adjective the adverb ("molto
  // vecchi"); "sono" before a plural participle the third person ("sono
  // ignorate"); a noun of either gender after the elided article the
  // masculine ("l'utente", "l'interprete"). Chosen on
  // the development samples of manual pages.
  if (language == "pt") {
    const std::vector<hand_rule> more = {
        {{"=se", "VF3s"}, {"ROPRO3s", "VF3s"}},  {{"=se", "VF3p"}, {"ROPRO3s", "VF3p"}},
        {{"=se", "DETms"}, {"CONJ", "DETms"}},   {{"=se", "DETfs"}, {"CONJ", "DETfs"}},
        {{"=se", "DETmp"}, {"CONJ", "DETmp"}},   {{"=se", "DETfp"}, {"CONJ", "DETfp"}},
        {{"=se", "=você"}, {"CONJ", "SPRON3s"}}, {{"VB", "=que"}, {"VB", "CONJ"}},
        {{"=do", "=que"}, {"PREPDETms", "CONJ"}}};
    settings.hand_rules.insert(settings.hand_rules.end(), more.begin(), more.end());
  }
  if (language == "it")
    settings.hand_rules = {
        {{"VW3s", "=che"}, {"VW3s", "CONG"}},  {{"VI", "=che"}, {"VI", "CONG"}},
        {{"AVV", "=che"}, {"AVV", "CONG"}},    {{"=altri", "Nmp"}, {"Amp", "Nmp"}},
        {{"DETfs", "=sua"}, {"DETfs", "Afs"}}, {{"=molto", "Ams"}, {"AVV", "Ams"}},
        {{"=molto", "Afs"}, {"AVV", "Afs"}},   {{"=molto", "Amp"}, {"AVV", "Amp"}},
        {{"=molto", "Afp"}, {"AVV", "Afp"}},   {{"=sono", "VUmp"}, {"VW3p", "VUmp"}},
        {{"=sono", "VUfp"}, {"VW3p", "VUfp"}}, {{"DET", "Nms"}, {"DET", "Nms"}}};
  // Italian: "che" after a participle is the conjunction ("hai verificato
  // che"). Chosen on the development samples.
  if (language == "it") {
    settings.hand_rules.push_back({{"VUms", "=che"}, {"VUms", "CONG"}});
    // "come" before a noun, an article or a preposition is the preposition
    // ("come risultato", "come l'utente", "come in"), before a finite verb
    // the conjunction ("come sono usati").
    for (const char* next :
         {"N", "Nms", "Nfs", "Nmp", "Nfp", "DET", "DETms", "DETfs", "DETmp", "DETfp", "PREP"})
      settings.hand_rules.push_back({{"=come", next}, {"PREP", next}});
    for (const char* verb : {"VW3s", "VW3p"})
      settings.hand_rules.push_back({{"=come", verb}, {"CONG", verb}});
    // ... and before a participle too ("contrassegnati come installati").
    // Chosen on the development samples.
    for (const char* participle : {"VUms", "VUfs", "VUmp", "VUfp"})
      settings.hand_rules.push_back({{"=come", participle}, {"PREP", participle}});
    // A participle that is also an adjective is the adjective after "non"
    // ("non corretti", "non fidato").
    for (const char* adjective : {"Ams", "Afs", "Amp", "Afp"})
      settings.hand_rules.push_back({{"=non", adjective}, {"AVV", adjective}});
    // The rules of "che" after a verb give way to those of an article and
    // its noun where a word is both ("del sistema che").
    for (hand_rule& r : settings.hand_rules)
      if (r.inputs.size() == 2 && r.inputs[1] == "=che") r.weight = 40000;
    for (hand_rule& r : italian_agreement_rules(rows)) settings.hand_rules.push_back(std::move(r));
    // "lo" and "la" before a finite verb of the third person are its
    // object ("umount lo stacca", "la creerà"), yielding to the article
    // rules where the verb is also a noun of their gender ("la ricerca").
    for (const auto& [clitic, pronoun] :
         {std::pair{"=lo", "DOPRO3ms"}, std::pair{"=la", "DOPRO3fs"}})
      for (const char* tense : {"VW", "VX", "VY", "VF", "VK", "VJ"})
        for (const char* pn : {"3s", "3p"}) {
          const std::string verb = std::string(tense) + pn;
          settings.hand_rules.push_back({{clitic, verb}, {pronoun, verb}, 40000});
        }
    // The neuter "lo" of "non lo è", "lo era", "non lo sono" before a form
    // of "essere"; "come" before an adjective the preposition ("trattati
    // come globali"), before an imperfect the conjunction ("come era
    // prima"); "quali" before a plural noun the interrogative ("quali
    // file", "quali gerarchie"), not the adjective that agreement would
    // take. Chosen on the development samples.
    for (const auto& [verb, tag] :
         {std::pair{"=è", "VW3s"}, std::pair{"=era", "VX3s"}, std::pair{"=sono", "VW3p"},
          std::pair{"=erano", "VX3p"}, std::pair{"=sarà", "VF3s"}})
      settings.hand_rules.push_back({{"=lo", verb}, {"DOPRO3ns", tag}});
    for (const char* adjective : {"Ams", "Afs", "Amp", "Afp"})
      settings.hand_rules.push_back({{"=come", adjective}, {"PREP", adjective}});
    for (const char* verb : {"VX3s", "VX3p"})
      settings.hand_rules.push_back({{"=come", verb}, {"CONG", verb}});
    for (const char* plural : {"Nmp", "Nfp"})
      settings.hand_rules.push_back({{"=quali", plural}, {"INTPROap", plural}});
    // An adjective after "è", "essere", "era" or "sarà" is the predicate
    // ("è vuoto", "è utile"), not the noun of the same form, masculine where
    // no noun says otherwise, with less weight than the words' rules; "solo"
    // after a verb the adverb ("è solo un programma", "mostra solo le").
    // Chosen on the development samples.
    for (const auto& [verb, tag] : {std::pair{"=è", "VW3s"}, std::pair{"=essere", "VI"},
                                    std::pair{"=era", "VX3s"}, std::pair{"=sarà", "VF3s"}})
      settings.hand_rules.push_back({{verb, "Ams"}, {tag, "Ams"}, 40000});
    for (const char* verb : {"VW3s", "VW3p", "VI"})
      settings.hand_rules.push_back({{verb, "=solo"}, {verb, "AVV"}});
  }
  if (language == "it" || language == "pt")
    for (hand_rule& r : romance_article_rules(rows)) settings.hand_rules.push_back(std::move(r));
  if (language == "nl")
    settings.hand_rules = {{{"=op", "=te"}, {"ADV", "PREP"}},
                           {{"PREP", "=het", "VInf"}, {"PREP", "DET", "VInf"}}};
  // Dutch help texts: a separable particle before punctuation or a
  // preposition ends its clause ("stelt deze in.", "Voert COMMANDO uit met
  // ..."); "dan" after a comma or a finite verb is the adverb ("als ...,
  // dan wordt"); "worden" after a plural noun the finite verb ("Zonder
  // opties worden ..."); "dat" after a noun the relative pronoun; "om"
  // before "te" the preposition; "het" between a finite verb and an adverb
  // or before an adjective and a finite verb the pronoun
  // ("u mag het vrijelijk wijzigen", "als het negatief is"), before a
  // participle or an adjective and a noun the article; an adjective between
  // a determiner and a noun. Chosen on the development samples.
  if (language == "nl") {
    for (const char* particle : {"=uit", "=aan", "=in", "=af", "=mee", "=toe"}) {
      settings.hand_rules.push_back({{particle, "sep"}, {"ADV", "sep"}});
      settings.hand_rules.push_back({{particle, "PREP"}, {"ADV", "PREP"}});
    }
    const std::vector<hand_rule> more = {{{"sep", "=dan"}, {"sep", "ADV"}},
                                         {{"VFin", "=dan"}, {"VFin", "ADV"}},
                                         {{"NPl", "=worden"}, {"NPl", "VFin"}},
                                         {{"NSg", "=dat"}, {"NSg", "PRO"}},
                                         {{"VFin", "=het", "ADV"}, {"VFin", "PRO", "ADV"}},
                                         {{"=om", "=te"}, {"PREP", "PREP"}},
                                         {{"=het", "A", "VFin"}, {"PRO", "A", "VFin"}},
                                         {{"=het", "VPP", "NSg"}, {"DET", "VPP", "NSg"}},
                                         {{"=het", "A", "NSg"}, {"DET", "A", "NSg"}},
                                         {{"DET", "A", "NSg"}, {"DET", "A", "NSg"}},
                                         {{"DET", "A", "NPl"}, {"DET", "A", "NPl"}}};
    settings.hand_rules.insert(settings.hand_rules.end(), more.begin(), more.end());
  }
  // Dutch manual pages: "zijn" after "er" or a plural noun is the finite
  // verb ("Er zijn drie testen", "Deze varianten zijn afgekeurd"), so is
  // "worden" after "er"; "alle" before a noun, an adjective or an adverb
  // the determiner ("alle eerder opgehaalde bestanden"); "geen"
  // before a noun the determiner and before "van" the pronoun; "je" before
  // a finite verb or an adverb the pronoun ("dat je ook kunt"), "ze" before
  // a finite verb too ("als ze verschillen"); a plural after "de" the noun
  // ("de invoeren"); "dat" at a sentence start before a noun the
  // demonstrative ("Dat document"), before a finite verb the pronoun ("Dat
  // is geen probleem"), after "of" the conjunction; a verb after a plural
  // noun that begins its sentence finite ("Mensen vertrouwen op"); "het"
  // and "een" before a noun its article, below the other hand rules ("het
  // bereik", "een bouw");
  // "standaard" at a sentence start before a finite verb the adverb;
  // "dezelfde", "hetzelfde" before a noun determiners; a modal verb's plural
  // before an infinitive finite ("die onderzocht moeten worden", "kunnen
  // bestaan uit"), below the rule that keeps it an infinitive after "te".
  // Chosen on the development samples.
  if (language == "nl") {
    const std::vector<hand_rule> more = {{{"=er", "=zijn"}, {"ADV", "VFin"}},
                                         {{"=er", "=worden"}, {"ADV", "VFin"}},
                                         {{"=alle", "NPl"}, {"DET", "NPl"}},
                                         {{"=alle", "A"}, {"DET", "A"}},
                                         {{"=alle", "ADV"}, {"DET", "ADV"}},
                                         {{"NPl", "=zijn"}, {"NPl", "VFin"}},
                                         {{"=geen", "NSg"}, {"DET", "NSg"}},
                                         {{"=geen", "NPl"}, {"DET", "NPl"}},
                                         {{"=geen", "=van"}, {"PRO", "PREP"}},
                                         {{"=je", "VFin"}, {"PRO", "VFin"}},
                                         {{"=je", "ADV"}, {"PRO", "ADV"}},
                                         {{"sep", "=dat", "NSg"}, {"sep", "DET", "NSg"}},
                                         {{"sep", "=standaard", "VFin"}, {"sep", "ADV", "VFin"}},
                                         {{"=dezelfde", "NSg"}, {"DET", "NSg"}},
                                         {{"=dezelfde", "NPl"}, {"DET", "NPl"}},
                                         {{"=hetzelfde", "NSg"}, {"DET", "NSg"}},
                                         {{"=ze", "VFin"}, {"PRO", "VFin"}},
                                         {{"=de", "NPl"}, {"DET", "NPl"}},
                                         {{"=of", "=dat"}, {"CONJ", "CONJ"}},
                                         {{"sep", "=dat", "VFin"}, {"sep", "PRO", "VFin"}},
                                         {{"sep", "NPl", "VFin"}, {"sep", "NPl", "VFin"}},
                                         {{"=het", "NSg"}, {"DET", "NSg"}, 40000},
                                         {{"=een", "NSg"}, {"DET", "NSg"}, 40000}};
    settings.hand_rules.insert(settings.hand_rules.end(), more.begin(), more.end());
    // "het" before these finite verbs is their subject ("als het wordt
    // uitgevoerd", "het bestaat niet").
    for (const char* verb : {"=is", "=wordt", "=kan", "=moet", "=zal", "=zou", "=bestaat"})
      settings.hand_rules.push_back({{"=het", verb}, {"PRO", "VFin"}});
    for (const char* modal : {"=kunnen", "=moeten", "=zullen", "=mogen", "=willen"}) {
      settings.hand_rules.push_back({{modal, "VInf"}, {"VFin", "VInf"}, 40000});
      settings.hand_rules.push_back({{"=te", modal}, {"PREP", "VInf"}});
    }
  }
  // Polish words that stand only before a plural ("więcej opcji", "Te
  // opcje", "wszystkich platformach") make an ambiguous noun the plural;
  // a noun after a singular noun is its genitive singular ("koniec
  // wejścia", "plik historii"). Chosen on the development samples.
  if (language == "pl") {
    for (const char* w : {"=więcej", "=wszystkie", "=wszystkich"})
      settings.hand_rules.push_back(
          {{w, "NPl"}, {std::string(w) == "=więcej" ? "ADV" : "PA", "NPl"}});
    // So does "te" ("te komendy"), and an adjective between such a word and
    // the noun leaves it the plural ("wszystkie uniksowe polecenia").
    settings.hand_rules.push_back({{"=te", "NPl"}, {"PA", "NPl"}});
    for (const char* w : {"=wszystkie", "=wszystkich", "=te"})
      settings.hand_rules.push_back({{w, "A", "NPl"}, {"PA", "A", "NPl"}});
    // A noun before "są" ("are"), alone or with a participle between, is
    // its plural subject ("te komendy są", "Polecenia oparte są").
    settings.hand_rules.push_back({{"NPl", "=są"}, {"NPl", "VFin"}});
    settings.hand_rules.push_back({{"NPl", "VAP", "=są"}, {"NPl", "VAP", "VFin"}});
    // "prawie" before a preposition or a pronoun is "almost" ("Prawie na
    // pewno", "prawie wszystkie"), not a case of "prawo".
    settings.hand_rules.push_back({{"=prawie", "PREP"}, {"ADV", "PREP"}});
    settings.hand_rules.push_back({{"=prawie", "PA"}, {"ADV", "PA"}});
    // The genitive after a singular noun yields to the rules above.
    settings.hand_rules.push_back({{"NSg", "NSg"}, {"NSg", "NSg"}, 40000});
  }
  // German "zu" before an adjective is the particle of degree ("zu groß",
  // "viel zu lang"), before an infinitive the particle of the infinitive,
  // which keeps its reading where it is also an adjective ("zu erhalten");
  // between a determiner and a noun a word is the adjective ("der anderen
  // Seite"). Chosen on the development sample (and the words after "zu" in
  // de.csv).
  if (language == "de")
    settings.hand_rules = {{{"=zu", "A"}, {"E", "A"}},
                           {{"=zu", "VInf"}, {"E", "VInf"}},
                           {{"DET", "A", "NSg"}, {"DET", "A", "NSg"}},
                           {{"DET", "A", "NPl"}, {"DET", "A", "NPl"}},
                           {{"POSD", "A", "NSg"}, {"POSD", "A", "NSg"}},
                           {{"POSD", "A", "NPl"}, {"POSD", "A", "NPl"}},
                           // At a sentence start or after punctuation, a
                           // word before a noun is its adjective ("Leere
                           // Zeilen und ...").
                           {{"sep", "A", "NSg"}, {"sep", "A", "NSg"}},
                           {{"sep", "A", "NPl"}, {"sep", "A", "NPl"}}};
  // German "der", "die", "das" after a comma or at a sentence start before
  // a word that begins no noun group (a particle, adverb, preposition,
  // pronoun, article, participle or finite verb) are the relative or
  // demonstrative pronoun (", die nur aus Ziffern bestehen", ", der
  // entfernt werden soll"). Chosen on the development sample.
  if (language == "de")
    for (const char* article : {"=der", "=die", "=das"})
      for (const char* next : {"E", "ADV", "PREP", "PRO", "DET", "POSD", "VPart2", "VFin"})
        settings.hand_rules.push_back({{"sep", article, next}, {"sep", "PRO", next}});
  // German "an", "auf", "aus", "ein", "vor", "zu" before punctuation are the
  // particles of separable verbs ("geben Sie den Namen ein."; an article or
  // a preposition ends no clause). Chosen on the development sample.
  if (language == "de")
    for (const char* particle : {"=an", "=auf", "=aus", "=ein", "=vor", "=zu"})
      settings.hand_rules.push_back({{particle, "sep"}, {"E", "sep"}});
  // German "zu" before the quantifiers "viele", "wenig", "wenige" is the
  // particle of degree ("zu viele Argumente", "Zu wenig Speicher"), where a
  // determiner after "zu" is otherwise its preposition's article ("zu der
  // Datei"). Chosen on the development sample.
  if (language == "de")
    for (const char* quantifier : {"=viele", "=wenig", "=wenige"})
      settings.hand_rules.push_back({{"=zu", quantifier}, {"E", "DET"}});
  if (language == "es") settings.hand_rules = spanish_hand_rules();
  const bool context = (training.empty() || sentences != nullptr) &&
                       attach_context(t, training, sentences, settings);
  if (sentences != nullptr) free_tokenizer(sentences, 0);
  if (!context) {
    std::fprintf(stderr, "lang_resources_build: no context from %s\n", training.c_str());
    free_hntagger(t, 0);
    return false;
  }
  return save_tagger(t, out_dir + "/" + language + ".utf8.std.htagger");
}

// The morphological dictionary. Words are stored in the dictionary's
// normal form. For German, nouns may also stand after a compound boundary:
// the tail dictionary (reached by "!") holds the noun forms of at least
// four bytes in lower case, and the heads that may begin a compound (a
// noun's singular nominative or plural forms of at least four bytes, alone
// or with the linking "s", "n", "en" or "e") lead by "#" to the tail, in
// the main dictionary and in the tail alike, so a compound of several nouns
// splits into all of them. The compound heads of the hunspell dictionary
// (heads: stems of verbs, adjectives and nouns as they begin compounds,
// their linking letters included: "Wohn", "Schul", "Arbeits") of at least
// four bytes lead by "#" to the tail too, as written.
bool build_mdic(const std::string& language, const lexicon& rows,
                const std::vector<std::string>& heads, const std::string& out_dir, size_t* forms) {
  std::map<std::string, std::set<std::string>> analyses, tail;
  std::set<std::pair<std::string, std::string>> stems;  // main key, tail key
  for (const lexicon_row& r : rows) {
    analyses[en_resources::lower_ascii(r.form)].insert(en_resources::lower_ascii(r.lemma) + ":" +
                                                       r.tag);
    if (language != "de" || (r.tag != "NSg" && r.tag != "NPl")) continue;
    // Nouns also as written, for lookups that take the word unchanged.
    analyses[r.form].insert(r.lemma + ":" + r.tag);
    const std::string lower = lower_first(r.form), lemma = lower_first(r.lemma);
    // Parts after a boundary have at least four bytes: shorter nouns split
    // far more words wrongly ("Dateiname" into "datein" and "ame") than
    // they split rightly.
    if (lower.size() >= 4) tail[lower].insert(lemma + ":" + r.tag);
    // Heads: the singular nominative (the lemma) and the plural forms
    // ("Ärzte" in "Ärztekammer").
    if ((r.tag == "NPl" || r.form == r.lemma) && r.form.size() >= 4 &&
        r.form.find('-') == std::string::npos)
      for (const std::string& head : {en_resources::lower_ascii(r.form), r.form})
        stems.emplace(head, en_resources::lower_ascii(lower));
  }
  std::set<std::pair<std::string, std::string>> written;  // heads without linking letters
  for (const std::string& h : heads)
    if (h.size() >= 4 && h.find('-') == std::string::npos)
      for (const std::string& head : {en_resources::lower_ascii(h), h})
        written.emplace(head, en_resources::lower_ascii(lower_first(h)));
  *forms = analyses.size();
  mdic_builder b(static_cast<uint32_t>((analyses.size() + tail.size()) * 3 + 16));
  if (!b.ok()) return false;
  for (const auto& [form, set] : analyses)
    if (b.add(0, form, set) == 0) return false;
  uint32_t tail_state = 0;
  if (language == "de") {
    tail_state = b.new_state();
    if (tail_state == 0 || !b.link(0, '!', tail_state)) return false;
    for (const auto& [form, set] : tail)
      if (b.add(tail_state, form, set) == 0) return false;
    // A head, in the main dictionary and in the tail, leads by "#" to the tail.
    auto link_head = [&](const std::string& main_key, const std::string& tail_key) {
      const uint32_t at = b.path(0, main_key), in_tail = b.path(tail_state, tail_key);
      return at != 0 && in_tail != 0 && b.link(at, '#', tail_state) &&
             b.link(in_tail, '#', tail_state);
    };
    for (const auto& [main_key, tail_key] : stems)
      for (const char* link : {"", "s", "n", "en", "e"})
        if (!link_head(main_key + link, tail_key + link)) return false;
    for (const auto& [main_key, tail_key] : written)
      if (!link_head(main_key, tail_key)) return false;
  }
  return b.save(out_dir + "/" + language + ".utf8.AnaInfTagFas.mdic", tail_state);
}

}  // namespace

int main(int argc, char** argv) {
  // "stoplists STOPWORDS_JSON OUT_DIR LL...": the stop lists alone, of the
  // languages read without a lexicon of their own.
  if (argc >= 5 && std::string(argv[1]) == "stoplists") {
    const std::string json = en_resources::read_all(argv[2]);
    if (json.empty()) {
      std::fprintf(stderr, "lang_resources_build: cannot read %s\n", argv[2]);
      return 1;
    }
    for (int i = 4; i < argc; ++i)  // every language has a list before any is written
      if (stop_words(json, argv[i]).empty()) {
        std::fprintf(stderr, "lang_resources_build: no %s stop words in %s\n", argv[i], argv[2]);
        return 1;
      }
    for (int i = 4; i < argc; ++i)
      if (!write_stop_lists(json, argv[i], argv[3])) return 1;
    return 0;
  }
  // "training=FOLDER" (anywhere after the language): the man folder whose
  // pages give the tagger its context.
  std::string training;
  {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (i > 1 && a.rfind("training=", 0) == 0)
        training = a.substr(9);
      else
        argv[kept++] = argv[i];
    }
    argc = kept;
  }
  // "hunspell=DIC" (Dutch, Swedish): more compound heads, and more words.
  const std::string hunspell = take_argument(argc, argv, "hunspell");
  const std::string language = argc > 1 ? argv[1] : "";
  const bool romance = language == "it" || language == "pt";
  const int base = language == "de" ? 7 : romance ? 5 : 3;  // arguments before STOPWORDS_JSON
  if ((language != "de" && language != "fr" && language != "es" && !romance &&
       !is_northern(language)) ||
      argc < base + 3 || argc > base + 4 ||
      (argc == base + 4 && std::string(argv[base + 3]) != "holdout")) {
    std::fprintf(stderr,
                 "usage: lang_resources_build de WORDS_JSON VERBS_JSON ADJECTIVES_JSON CLOSED_TSV "
                 "HUNSPELL_DIC STOPWORDS_JSON UNICODE_DATA OUT_DIR [holdout] [training=FOLDER]\n"
                 "       lang_resources_build fr LEFFF_MLEX STOPWORDS_JSON UNICODE_DATA OUT_DIR "
                 "[holdout] [training=FOLDER]\n"
                 "       lang_resources_build es ANALYSER_ATT STOPWORDS_JSON UNICODE_DATA OUT_DIR "
                 "[holdout] [training=FOLDER]\n"
                 "       lang_resources_build nl|sv|pl ANALYSER_ATT STOPWORDS_JSON UNICODE_DATA "
                 "OUT_DIR [holdout] [training=FOLDER] [hunspell=DIC]\n"
                 "       lang_resources_build it|pt ANALYSER_ATT CLOSED_TSV HUNSPELL_DIC "
                 "STOPWORDS_JSON UNICODE_DATA OUT_DIR [holdout] [training=FOLDER]\n"
                 "       lang_resources_build stoplists STOPWORDS_JSON OUT_DIR LL...\n");
    return 2;
  }
  const std::string stop_json = argv[base], unicode_data = argv[base + 1], out = argv[base + 2];
  lexicon rows;
  compound_parts parts;  // Dutch and Swedish
  const bool read = language == "de"        ? read_german(argv[2], argv[3], argv[4], argv[5], rows)
                    : language == "fr"      ? read_french(argv[2], rows)
                    : language == "it"      ? read_italian(argv[2], argv[3], rows)
                    : language == "pt"      ? read_portuguese(argv[2], argv[3], rows)
                    : is_northern(language) ? read_northern(language, argv[2], rows, &parts)
                                            : read_spanish(argv[2], rows);
  if (!read || rows.empty()) {
    std::fprintf(stderr, "lang_resources_build: cannot read the %s lexicon\n", language.c_str());
    return 1;
  }
  if (!hunspell.empty()) {
    const std::string aff = hunspell.substr(0, hunspell.rfind('.')) + ".aff";
    size_t added = 0;
    if (!read_hunspell_heads(aff, hunspell, parts.heads) ||
        (language == "nl" && !add_dutch_hunspell_words(aff, hunspell, rows, &added)) ||
        (language == "sv" && !add_swedish_hunspell_words(aff, hunspell, rows, &added))) {
      std::fprintf(stderr, "lang_resources_build: cannot read %s and %s\n", hunspell.c_str(),
                   aff.c_str());
      return 1;
    }
    if (added > 0)
      std::fprintf(stderr, "lang_resources_build: %zu rows of %s\n", added, hunspell.c_str());
  }
  // The names of the commands whose manual pages the man folder holds
  // ("whatis", "manpath"; Dutch, Polish and Spanish) read as names.
  if (is_northern(language) || language == "es") {
    size_t names = 0;
    add_command_names(language, training, rows, &names);
    if (names > 0) {
      normalise(rows);
      std::fprintf(stderr, "lang_resources_build: %zu names of commands of %s\n", names,
                   training.c_str());
    }
  }
  size_t hunspell_forms = 0;
  if (romance && !add_hunspell_forms(language, argv[4], rows, &hunspell_forms)) {
    std::fprintf(stderr, "lang_resources_build: cannot read %s\n", argv[4]);
    return 1;
  }
  if (romance)
    std::fprintf(stderr, "lang_resources_build: %zu forms of %s\n", hunspell_forms, argv[4]);
  std::vector<std::string> heads;
  if (language == "de") {
    const std::string dic = argv[6];
    const std::string aff = dic.substr(0, dic.rfind('.')) + ".aff";
    if (!read_compound_heads(aff, dic, heads) || heads.empty()) {
      std::fprintf(stderr, "lang_resources_build: no compound heads in %s and %s\n", dic.c_str(),
                   aff.c_str());
      return 1;
    }
  }
  if (argc == base + 4) held_out_rows(rows);
  const std::string stop_json_text = en_resources::read_all(stop_json);
  if (stop_words(stop_json_text, language).empty()) {
    std::fprintf(stderr, "lang_resources_build: no %s stop words in %s\n", language.c_str(),
                 stop_json.c_str());
    return 1;
  }
  const std::string cases = en_resources::english_case_semantic_text(unicode_data, false);
  if (cases.empty()) {
    std::fprintf(stderr, "lang_resources_build: cannot read %s\n", unicode_data.c_str());
    return 1;
  }
  tokenizer_o* tk = en_resources::make_word_tokenizer(
      is_northern(language) ? northern_abbreviations(language, rows) : abbreviations(language),
      cases);
  if (tk == nullptr) return 1;
  add_blank_sequences(tk);
  // Typographic quotes, dashes and the ellipsis are punctuation tokens.
  if (!en_resources::add_punctuation_sequences(tk)) {
    std::fprintf(stderr, "lang_resources_build: cannot set the punctuation sequences\n");
    free_tokenizer_o(tk, 0);
    return 1;
  }
  incref_tokenizer_o(tk);
  const std::string code = language;
  bool ok = save_tokenizer_o((out + "/" + code + ".utf8.tkzo").c_str(), tk) != 0;
  tokenizer_o* ends = ok ? sentence_end_tokenizer(language, cases, tk) : nullptr;
  tokenizer* st = ends != nullptr ? new_tokenizer_from_tokenizer_o(ends) : nullptr;
  for (const std::string& mark : closing_marks(language))
    if (st != nullptr && !add_closing_mark_tokenizer(st, mark.c_str())) ok = false;
  ok = ok && st != nullptr && save_tokenizer((out + "/" + code + ".utf8.stkzo").c_str(), st) != 0;
  if (st != nullptr)
    free_tokenizer(st, 0);  // and its reference to the sentence-end tokenizer
  else if (ends != nullptr && ends != tk)
    free_tokenizer_o(ends, 0);
  ok = ok && build_tagger(language, rows, tk, out, training);
  size_t forms = 0;
  if (is_northern(language))
    ok = ok && save_northern_mdic(language, rows, parts,
                                  out + "/" + code + ".utf8.AnaInfTagFas.mdic", &forms);
  else
    ok = ok && build_mdic(language, rows, heads, out, &forms);
  ok = ok && write_stop_lists(stop_json_text, language, out);
  free_tokenizer_o(tk, 0);
  for (const char* suffix :
       {".utf8.tkzo", ".utf8.stkzo", ".utf8.std.htagger", ".utf8.AnaInfTagFas.mdic"})
    if (ok && chmod((out + "/" + code + suffix).c_str(), 0644) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "lang_resources_build: failed\n");
    return 1;
  }
  std::fprintf(stderr, "lang_resources_build: %s: %zu lexicon rows, %zu forms\n", code.c_str(),
               rows.size(), forms);
  return 0;
}
