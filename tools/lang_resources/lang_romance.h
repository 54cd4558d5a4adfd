// The Italian and Portuguese lexicons, read from the morphological analysers
// of Apertium as lt-print lists them, with this system's Italian and
// Portuguese tags (rows of the two languages' role tables; see the tables of
// tags in doc/resources.md), and what the two languages' tokenizers and tag
// order need.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lexicon.h"

namespace lang_resources {

// Italian: the analyses of the Italian analyser of apertium-spa-ita
// (ita-spa.automorf.bin) with one lemma, those of a verb with enclitic
// pronouns ("farlo", "facendosi": the verb's lemma, an infinitive or gerund
// tag that says which pronoun follows) and those of a preposition with an
// article ("nella": the preposition's lemma and an articulated preposition
// tag), then the rows of closed_tsv (form, lemma, tag; "#" lines are
// comments): the elided words and what the analyser lacks. False when a
// file cannot be read.
bool read_italian(const std::string& att, const std::string& closed_tsv, lexicon& out);
// Portuguese: the same of the Portuguese analyser of apertium-es-pt
// (pt-es.automorf.bin): a verb with the enclitic "se" keeps the verb's tag,
// an infinitive with one other enclitic pronoun ("fazê-lo") has VBC, a
// preposition with an article or a demonstrative ("do", "num", "deste")
// PREPDET..., with an adverb ("daqui") PREPADV.
bool read_portuguese(const std::string& att, const std::string& closed_tsv, lexicon& out);

// A suffix rule of a hunspell affix file: its flag, the number of the rule
// among the flag's rules, and its morphological fields ("+N=p,T=pi"; "" for
// none).
struct hunspell_rule {
  char flag;
  size_t index;
  std::string morph;
};
// Calls visit(stem, stem_morph, form, rule) for every word of a hunspell
// dictionary (DIC, "word/flags" and morphological fields in brackets) and
// every form one of its suffix rules of the affix file AFF makes of it (the
// word itself with rule null); prefixes and the flags that rules add are
// not followed. Single-character flags only. False when a file cannot be
// read.
bool walk_hunspell(const std::string& aff, const std::string& dic,
                   const std::function<void(const std::string&, const std::string&,
                                            const std::string&, const hunspell_rule*)>& visit);

// More forms of words the analyser lacks, from the hunspell dictionary
// DIC (its affix file beside it: the same name with ".aff"): each form the
// lexicon does not hold, with the dictionary word as lemma. Portuguese
// tags come from the dictionary's morphological fields (word class, gender,
// number, tense, person); Italian tags from the lexicon: a suffix rule
// gives the tags that at least three in ten of the lexicon's forms it makes
// have (the lemma being the dictionary word; at least five forms), a
// dictionary word those of the lexicon's words with the same flags. Rules that derive words of
// another class ("-mente") and clitic forms are left out. False when a
// file cannot be read.
bool add_hunspell_forms(const std::string& language, const std::string& dic, lexicon& rows,
                        size_t* added);

// The order of the tags of one Italian or Portuguese word in its entries
// (a lower rank first): prepositions (Portuguese: determiners first),
// determiners, pronouns, conjunctions, adverbs, finite verbs of the third
// person, infinitives, nouns, participles and gerunds, adjectives, the
// other finite verbs and the imperative, proper nouns, interjections,
// numerals. Finite verbs of one person: the present first, then the past,
// the future, the conditional and the subjunctive; of one word class:
// masculine before feminine, singular before plural.
int romance_tag_rank(const std::string& language, const std::string& tag);

// The abbreviations of the Italian or Portuguese word tokenizer, unsorted:
// abbreviations with their dots, and for Italian the elided words ("l'",
// "dell'", "c'", "po'"), which are tokens of their own, each written with
// "'" and with the typographic apostrophe U+2019.
std::vector<std::string> romance_abbreviations(const std::string& language);

}  // namespace lang_resources
