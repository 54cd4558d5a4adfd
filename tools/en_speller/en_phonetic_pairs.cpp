/*
 * Maps spelling to sound one letter at a time, looking only at the letters just before and after,
 * and samples a word list to make lines of spelling and classes. Both strings have equal length,
 * so each class lines up with its letter.
 */
#include "en_phonetic_pairs.h"

#include <cstring>

namespace en_speller {

namespace {

// The test for '\0' is needed because strchr also finds the terminator, which would make a word's
// edge count as a vowel.
bool vowel(char c) { return c != '\0' && std::strchr("aeiou", c) != nullptr; }
bool front(char c) { return c == 'e' || c == 'i' || c == 'y'; }

}  // namespace

std::string sound_classes(const std::string& w) {
  std::string out;
  const size_t n = w.size();
  for (size_t i = 0; i < n; ++i) {
    const char ch = w[i];
    const char prev = i > 0 ? w[i - 1] : '\0';
    const char next = i + 1 < n ? w[i + 1] : '\0';
    char c = ch;
    if (vowel(ch)) {
      c = ch == 'e' && i + 1 == n && i > 0 && !vowel(prev) ? '-' : 'a';
    } else if (ch == 'y') {
      c = i > 0 && !vowel(prev) ? 'a' : 'j';
    } else if (ch == prev) {
      // Vowels and y are handled before this test, so "ee" stays "aa" while "ll" becomes "l-".
      c = '-';
    } else if (ch == 'b' || ch == 'p') {
      c = ch == 'p' && next == 'h' ? 'f' : 'b';
    } else if (ch == 'f' || ch == 'v') {
      c = 'f';
    } else if (ch == 'c') {
      c = next == 'k' ? '-' : front(next) ? 's' : 'k';
    } else if (ch == 'k' || ch == 'q') {
      c = ch == 'k' && i == 0 && next == 'n' ? '-' : 'k';
    } else if (ch == 'g') {
      c = next == 'h' ? '-' : front(next) ? 'j' : 'k';
    } else if (ch == 'j') {
      c = 'j';
    } else if (ch == 's' || ch == 'z' || ch == 'x') {
      c = 's';
    } else if (ch == 'd' || ch == 't') {
      c = 't';
    } else if (ch == 'l') {
      c = 'l';
    } else if (ch == 'm' || ch == 'n') {
      c = 'n';
    } else if (ch == 'r') {
      c = 'r';
    } else if (ch == 'w') {
      c = i == 0 && next == 'r' ? '-' : 'w';
    } else if (ch == 'h') {
      if (prev != '\0' && std::strchr("ptgcsw", prev) != nullptr)
        c = '-';
      else
        c = (i == 0 || vowel(prev)) && vowel(next) ? 'h' : '-';
    }
    // For example "knight" gives "-na--t" and "phone" gives "f-an-".
    out.push_back(c);
  }
  return out;
}

std::string phonetic_pairs(const std::vector<std::string>& words) {
  std::string out;
  size_t k = 0;
  for (const std::string& w : words) {
    if (w.size() < 2 || w.size() > 12) continue;
    bool lower = true;
    for (char c : w) lower = lower && c >= 'a' && c <= 'z';
    if (!lower) continue;
    // Only words that passed the filters advance k, so the 1st, 26th and 51st accepted words are
    // taken.
    if (k++ % 25 == 0) out += w + " " + sound_classes(w) + "\n";
  }
  return out;
}

}  // namespace en_speller
