#include "lang_data.h"

#include <algorithm>

#include "lang_romance.h"

namespace lang_resources {

// Spanish ordinals are listed up to this number (exclusive).
constexpr int kSpanishOrdinals = 1000;

namespace {

// The abbreviations both tokenizers of the language list, unsorted.
std::vector<std::string> listed(const std::string& language) {
  std::vector<std::string> out;
  if (language == "de")
    out = {"z.",   "Z.",    "d.",    "h.",    "u.",    "a.",   "bzw.", "usw.",  "etc.", "ca.",
           "vgl.", "Vgl.",  "Nr.",   "Dr.",   "Prof.", "Hr.",  "Fr.",  "S.",    "Abs.", "Abb.",
           "Tab.", "evtl.", "ggf.",  "inkl.", "insb.", "max.", "min.", "bspw.", "sog.", "St.",
           "Str.", "geb.",  "gest.", "Jh.",   "Mio.",  "Mrd.", "Tel.", "u.a.",  "z.B.", "d.h.",
           "o.ä.", "Kap.",  "Bd.",   "Hrsg.", "zzgl.", "Jan.", "Feb.", "Okt.",  "Nov.", "Dez."};
  else if (language == "fr")
    out = {"M.",      "MM.",         "Mme",         "Mmes",      "Mlle",    "Dr.",     "Pr.",
           "p.",      "pp.",         "etc.",        "cf.",       "av.",     "apr.",    "J.-C.",
           "env.",    "ex.",         "fig.",        "vol.",      "n°",      "chap.",   "St.",
           "Ste.",    "boul.",       "c.-à-d.",     "l'",        "L'",      "d'",      "D'",
           "j'",      "J'",          "m'",          "M'",        "n'",      "N'",      "s'",
           "S'",      "t'",          "T'",          "c'",        "C'",      "qu'",     "Qu'",
           "jusqu'",  "Jusqu'",      "lorsqu'",     "Lorsqu'",   "puisqu'", "Puisqu'", "quoiqu'",
           "Quoiqu'", "aujourd'hui", "Aujourd'hui", "presqu'île"};
  else if (language == "es")
    out = {"Sr.",  "Sra.",  "Srta.", "Sres.", "Dr.",    "Dra.", "EE.",    "UU.",  "Ud.",  "Uds.",
           "pág.", "págs.", "etc.",  "núm.",  "art.",   "cap.", "aprox.", "p.",   "ej.",  "vol.",
           "Av.",  "avda.", "tel.",  "Prof.", "Profa.", "Lic.", "Ing.",   "Sto.", "Sta.", "S.A."};
  else if (language == "it" || language == "pt")
    out = romance_abbreviations(language);
  if (language == "fr") {
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i)
      if (out[i].find('\'') != std::string::npos) out.push_back(typographic_apostrophes(out[i]));
  }
  // Marks written against the word they open ("¿Dónde", "«Oui"): their
  // bytes are word bytes to the tokenizer, so they are listed to make
  // tokens of their own (a listed word is found only where a word starts).
  for (const char* mark : {"«", "»", "¿", "¡"}) out.push_back(mark);
  for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string(1, c) + ".");
  return out;
}

}  // namespace

std::string typographic_apostrophes(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c == '\'')
      out += "\u2019";
    else
      out += c;
  return out;
}

std::vector<std::string> abbreviations(const std::string& language) {
  std::vector<std::string> out = listed(language);
  // Spanish ordinals: a number, a dot and the ordinal indicator ("1.º",
  // "3.ª") are one word. The word tokenizer takes a listed abbreviation
  // that begins with a digit where a number starts.
  if (language == "es")
    for (int n = 1; n < kSpanishOrdinals; ++n)
      for (const char* indicator : {"º", "ª"}) out.push_back(std::to_string(n) + "." + indicator);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool digits_in_sentence_words(const std::string& language) {
  return language == "de" || language == "es";
}

// The marks that close a quotation: after a sentence end they stay in its
// sentence ("Er sagte: „Nein.“ Dann ging er."). German closes „…“ with “
// and »…« with «; the others close «…» with » and “…” or ”…” with ”.
std::vector<std::string> closing_marks(const std::string& language) {
  if (language == "de") return {"\u201c", "\u00ab"};
  if (language == "fr" || language == "es" || language == "it" || language == "pt" ||
      language == "nl" || language == "sv" || language == "pl")
    return {"\u00bb", "\u201d"};
  return {};
}

std::vector<std::string> sentence_abbreviations(const std::string& language) {
  std::vector<std::string> out = listed(language);
  // A German number with a dot is mostly an ordinal ("am 3. Oktober", "im
  // 19. Jahrhundert"); a number of three or more digits and its dot still
  // end a sentence ("seit 2020.").
  if (language == "de")
    for (int n = 1; n < 100; ++n) out.push_back(std::to_string(n) + ".");
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace lang_resources
