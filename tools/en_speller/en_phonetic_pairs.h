// The example pairs from which the English speller's gene map is learned:
// an English spelling and its sound classes, one class letter per letter.
//
// The classes follow these rules of English spelling, written for this
// builder: vowels a e i o u, and y after a consonant, sound 'a'; a final e
// after a consonant is silent; b p -> 'b' (p before h -> 'f'); f v -> 'f';
// c -> 's' before e, i, y, else 'k' (silent before k); k q -> 'k' (k before
// n at the start silent); g -> 'j' before e, i, y, else 'k' (silent before
// h); j -> 'j'; s z x -> 's'; d t -> 't'; l -> 'l'; m n -> 'n'; r -> 'r';
// w -> 'w' (silent before r at the start); h -> 'h' at the start or after a
// vowel and before a vowel, else silent (always after p, t, g, c, s, w); the
// second letter of a doubled consonant is silent. The silent class is '-'.
#pragma once

#include <string>
#include <vector>

namespace en_speller {

// The sound classes of a lower-case ASCII word.
std::string sound_classes(const std::string& word);
// The pair lines "word classes\n" of every 25th word of 2 to 12 lower-case
// ASCII letters of the list.
std::string phonetic_pairs(const std::vector<std::string>& words);

}  // namespace en_speller
