// Abbreviations of the German, French and Spanish word tokenizers, written for this
// project.
#pragma once

#include <string>
#include <vector>

namespace lang_resources {

// The abbreviations of the language ("de", "fr" or "es") with their dots, sorted,
// with the single capital letters and a dot (initials). French also lists
// the elided words ("l'", "d'", "qu'") so that they are tokens of their
// own, and the words written with an apostrophe ("aujourd'hui"). Every
// language lists the marks « » ¿ ¡, which are tokens of their own. Spanish
// also lists the ordinals 1 to 999 with their dot and indicator ("1.º",
// "2.ª"), which the word tokenizer takes as one token.
// French lists every elided word and word with an apostrophe twice: with
// "'" and with the typographic apostrophe U+2019 ("l’", "aujourd’hui").
std::vector<std::string> abbreviations(const std::string& language);

// text with every "'" written as the typographic apostrophe U+2019.
std::string typographic_apostrophes(const std::string& text);

// Whether the sentence tokenizer of the language reads digits as word
// characters (German and Spanish): a number followed by a dot and a letter
// ("1.º", "1.ª") is then one word, and a listed ordinal one abbreviation,
// so that neither ends a sentence. A number or date with dots inside that
// stands at the end of a sentence ("bis 31.12.2020.") is then one word with
// its last dot too, and does not end the sentence either.
bool digits_in_sentence_words(const std::string& language);

// The closing quotation marks that the language's sentence tokenizer keeps
// in a sentence when one follows its end ("« Oui ! »"): "»" for French and
// Spanish, none for German (whose quotations may close with "«").
std::vector<std::string> closing_marks(const std::string& language);

// The abbreviations of the language's sentence tokenizer: its
// abbreviations without the Spanish ordinals (which the sentence tokenizer
// reads as dotted words), and for German the ordinals of one or two digits
// with their dot ("3." in "am 3. Oktober"), sorted.
std::vector<std::string> sentence_abbreviations(const std::string& language);

}  // namespace lang_resources
