// Merge rules of the CJK segmenter and the class functions that define the
// class bits of its dictionaries.
#include <cstring>

#include "mvcjk/cjkseg.h"
#include "mvcjk/cjkseg_tables.h"
#include "mvstd/p_catch.h"

using namespace cjkseg_tables;

namespace {

// Joins runs of one-character segments into longer words. Each language entry point hands chain()
// a list of rules; chain() walks the cells from segment to segment and, at a one-character
// segment, takes the first rule that reaches its least distance and stretches that cell's end over
// the merged characters. The rules only read the cells and move the position passed to them, so
// they can call one another as lookahead, as the number and numeral rules do. The class functions
// set the bits the rules test, and binary searches over ascending tables answer the set questions.
inline bool in(const char16_t* t, size_t n, uint32_t ch) { return cjkseg_in_set(t, n, ch) != 0; }

bool digit(uint16_t u) { return (u >= '0' && u <= '9') || (u >= 0xFF10 && u <= 0xFF19); }
bool numeral(uint16_t u) { return in(kChineseNumerals, kChineseNumeralsCount, u); }
bool measure(uint16_t u) { return in(kMeasureWords, kMeasureWordsCount, u); }

// The s < n test comes first, so callers may ask about a position past the end of the run, such as
// s + 1 at the last character, and get false without a cell being read.
inline bool single(const cjkseg_context* c, uint32_t s, uint32_t n) {
  return s < n && c->cells[s].end == s + 1;
}

bool letter_digit(const cjkseg_context* c, uint16_t u) {
  return cjkseg_class_of(c, u) & CJKSEG_LETTER_DIGIT;
}
bool joining(const cjkseg_context* c, uint16_t u) { return cjkseg_class_of(c, u) & CJKSEG_JOINING; }
bool run_separator(uint16_t u) { return in(kRunSeparators, kRunSeparatorsCount, u); }

// A rule's result: moved the position from p to q (q > p) with q - p more
// characters merged.
uint32_t moved(uint32_t* p, uint32_t* c, uint32_t q) {
  const uint32_t d = q - *p;
  *c += d;
  *p = q;
  return d;
}

using rule_fn = uint32_t (*)(cjkseg_context*, const uint16_t*, uint32_t, uint32_t*, uint32_t*);

// Applies a chain of rules at every single segment; `min` gives a rule's
// least distance to count as a match; a lone joining symbol without match
// is dropped when drop_joining is set.
void chain(cjkseg_context* c, const uint16_t* run, uint32_t n, const rule_fn* rules,
           const uint32_t* min, size_t count, bool drop_joining) {
  uint32_t pos = 0;
  while (pos < n) {
    if (!single(c, pos, n)) {
      pos = c->cells[pos].end;
      continue;
    }
    const uint32_t s = pos;
    bool matched = false;
    for (size_t r = 0; r < count && !matched; ++r) {
      // Each rule works on copies, so a match under its least distance leaves no trace and the
      // next rule starts again from s.
      uint32_t p = s, k = 0;
      const uint32_t d = rules[r](c, run, n, &p, &k);
      if (d >= min[r]) {
        // Only the first cell changes; the merged cells behind it keep their old ends and are
        // passed over because pos jumps to p. A match of three characters at s = 4 gives end = 7
        // and the walk goes on at 7.
        c->cells[s].end = s + k;
        pos = p;
        matched = true;
      }
    }
    if (matched) continue;
    if (drop_joining && joining(c, run[s])) c->cells[s].emit = 0;
    pos = s + 1;
  }
}

}  // namespace

uint32_t cjkseg_rule_measure(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* k) {
  // The number and numeral rules pass their own end position as p, so a measure word right behind
  // them moves that end by one and anything else leaves it as it was.
  if (single(c, *p, n) && measure(run[*p])) return moved(p, k, *p + 1);
  return 0;
}

uint32_t cjkseg_rule_number(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                            uint32_t* k) {
  const uint32_t s = *p;
  if (!single(c, s, n) || !digit(run[s])) return 0;
  uint32_t q = s;
  // q is the end of what is taken so far. The digit and separator tests come before the
  // alphanumeric rule because a match there returns at once, without trying a measure word, and
  // digits carry its class bit too.
  for (;;) {
    ++q;  // take the character
    const uint32_t b = q;
    if (b >= n || !single(c, b, n)) break;
    uint32_t q2 = b, k2 = 0;
    // One numeral is enough here, while the Chinese chain refuses a lone one. The numeral rule
    // calls this rule in turn, but each call starts at least one character further on, so the
    // recursion ends.
    if (cjkseg_rule_numeral(c, run, n, &q2, &k2)) {
      q = q2;
      break;
    }
    if (digit(run[b])) continue;
    if (in(kNumberSeparators, kNumberSeparatorsCount, run[b]) && single(c, b + 1, n) &&
        digit(run[b + 1])) {
      // The ++q at the head of the loop then takes the digit: for digit, separator, digit from 0,
      // q goes 1, 2, 3.
      q = b + 1;  // the separator, then the digit
      continue;
    }
    q2 = b;
    k2 = 0;
    // Letters right behind the digits join them, so "3km" from 0 ends at 3 as one segment. Symbols
    // with no letter or digit among them give 0 here and fall through to the percent test.
    if (cjkseg_rule_alnum(c, run, n, &q2, &k2)) return moved(p, k, q2);
    if (in(kPercentSigns, kPercentSignsCount, run[b])) return moved(p, k, b + 1);
    break;
  }
  // kk is thrown away: moved() counts from the start position to q, which already covers the
  // measure word.
  uint32_t kk = 0;
  cjkseg_rule_measure(c, run, n, &q, &kk);
  return moved(p, k, q);
}

uint32_t cjkseg_rule_numeral(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* k) {
  const uint32_t s = *p;
  if (!single(c, s, n) || !numeral(run[s])) return 0;
  uint32_t q = s;
  for (;;) {
    ++q;
    const uint32_t b = q;
    if (b >= n || !single(c, b, n)) break;
    uint32_t q2 = b, k2 = 0;
    // A digit behind the numerals hands over to the number rule, whose end, with any measure word
    // it took, becomes the end here.
    if (cjkseg_rule_number(c, run, n, &q2, &k2)) {
      q = q2;
      break;
    }
    if (numeral(run[b])) continue;
    break;
  }
  uint32_t kk = 0;
  cjkseg_rule_measure(c, run, n, &q, &kk);
  return moved(p, k, q);
}

uint32_t cjkseg_rule_ordinal(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* k) {
  const uint32_t s = *p;
  if (!single(c, s, n) || !in(kOrdinalPrefix, kOrdinalPrefixCount, run[s])) return 0;
  // The prefix alone is no match. It needs a digit or numeral behind it, so the least distance is
  // 2; no measure word is tried afterwards.
  if (!single(c, s + 1, n) || !(digit(run[s + 1]) || numeral(run[s + 1]))) return 0;
  uint32_t q = s + 2;
  while (single(c, q, n) && (digit(run[q]) || numeral(run[q]))) ++q;
  return moved(p, k, q);
}

uint32_t cjkseg_rule_alnum(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                           uint32_t* k) {
  const uint32_t s = *p;
  if (!single(c, s, n)) return 0;
  const uint16_t first = run[s];
  if (!letter_digit(c, first) && !(joining(c, first) && !run_separator(first))) return 0;
  uint32_t q = s;
  bool any = false;
  while (single(c, q, n)) {
    const uint16_t u = run[q];
    if (letter_digit(c, u)) {
      any = true;
    } else if (run_separator(u)) {
      // A run separator stays only when a letter or digit follows: for letter, separator, letter,
      // separator from 0, the run ends at 3. This is tested before the joining class, whose
      // symbols may also end a run, so a separator carrying that bit too still meets the stricter
      // test.
      if (!(single(c, q + 1, n) && letter_digit(c, run[q + 1]))) break;
    } else if (!joining(c, u)) {
      break;
    }
    ++q;
  }
  return any ? moved(p, k, q) : 0;
}

uint32_t cjkseg_rule_name(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                          uint32_t* k) {
  const uint32_t s = *p;
  uint32_t i = 0;
  while (single(c, s + i, n)) {
    const uint16_t u = run[s + i];
    // The two dots are named here because the Chinese class does not hold them. A stop character
    // ends the run whatever its class.
    const bool name_char = (cjkseg_class_of(c, u) & CJKSEG_CHINESE) || u == 0x2022 || u == 0x00B7;
    if (!name_char || in(kStopCharacters, kStopCharactersCount, u)) break;
    ++i;
  }
  // From here on there are at least two characters, so run[s + 1] and the pair read by the
  // compound surname search lie inside the run.
  if (i < 2) return 0;
  const uint16_t a = run[s], b = run[s + 1];
  uint32_t merge = i;  // runs that fit no pattern are merged whole
  if (i <= 4 && cjkseg_in_pair_set(kCompoundSurnames, kCompoundSurnamesCount, run + s))
    merge = i;
  else if (i == 2 && in(kSurnames, kSurnamesCount, a) && in(kKinshipTerms, kKinshipTermsCount, b))
    merge = 2;
  else if (i <= 3 && in(kSurnames, kSurnamesCount, a))
    merge = i;
  else if (i == 2 && in(kNamePrefixes, kNamePrefixesCount, a) && in(kSurnames, kSurnamesCount, b))
    merge = 2;
  return moved(p, k, s + merge);
}

uint32_t cjkseg_rule_place(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                           uint32_t* k) {
  const uint32_t s = *p;
  for (uint32_t q = s, i = 0;; ++q) {
    // This also ends the loop at n: without a closing suffix among the single segments there is no
    // place.
    if (!single(c, q, n)) return 0;
    ++i;
    if (i > 1 && in(kPlaceSuffixes, kPlaceSuffixesCount, run[q])) {
      // The last of several suffixes in a row closes the place: with suffixes at s + 1 and s + 2
      // and none at s + 3, three characters are merged.
      if (q + 1 >= n || !in(kPlaceSuffixes, kPlaceSuffixesCount, run[q + 1]))
        return moved(p, k, q + 1);
    }
  }
}

uint32_t cjkseg_rule_hangul(cjkseg_context* c, const uint16_t* run, uint32_t n, uint32_t* p,
                            uint32_t* k) {
  uint32_t q = *p;
  while (single(c, q, n) && (cjkseg_class_of(c, run[q]) & CJKSEG_KOREAN_CHAR)) ++q;
  // A lone Korean character matches with distance 1, which leaves its cell's end as it was but
  // keeps the later rule from being tried.
  return q > *p ? moved(p, k, q) : 0;
}

void cjkseg_rules_chinese(cjkseg_context* c, const uint16_t* run, uint32_t n) {
  // The order matters. The number rule precedes the alphanumeric one so that digits can take a
  // measure word. The name rule merges any run of two or more name characters, so the place rule
  // gets its turn only where that run is shorter.
  static constexpr rule_fn kRules[] = {cjkseg_rule_number,  cjkseg_rule_alnum, cjkseg_rule_ordinal,
                                       cjkseg_rule_numeral, cjkseg_rule_name,  cjkseg_rule_place};
  // Entries pair with kRules by index. The 2 belongs to the numeral rule, so a lone numeral is
  // left to the name and place rules.
  static constexpr uint32_t kMin[] = {1, 1, 1, 2, 1, 1};
  chain(c, run, n, kRules, kMin, std::size(kRules), true);
}

void cjkseg_rules_japanese(cjkseg_context* c, const uint16_t* run, uint32_t n) {
  static constexpr rule_fn kRules[] = {cjkseg_rule_alnum};
  static constexpr uint32_t kMin[] = {1};
  chain(c, run, n, kRules, kMin, 1, false);
}

void cjkseg_rules_korean(cjkseg_context* c, const uint16_t* run, uint32_t n) {
  static constexpr rule_fn kRules[] = {cjkseg_rule_hangul, cjkseg_rule_alnum};
  static constexpr uint32_t kMin[] = {1, 1};
  chain(c, run, n, kRules, kMin, 2, true);
}

// ---- class functions

namespace {
struct code_range {
  uint32_t first, last;
};
// A linear scan with both ends included, so the ranges need no order.
bool in_ranges(uint32_t ch, const code_range* r, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ch >= r[i].first && ch <= r[i].last) return true;
  return false;
}
constexpr code_range kHan[] = {{0x4E00, 0x9FBF}, {0x3400, 0x4DBF}, {0xF900, 0xFAFF}};
}  // namespace

// Sets bits in *w and never clears any, so the language functions can add their own first. ch
// comes back unchanged.
uint32_t cjkseg_class_common(uint32_t ch, uint32_t* w) {
  static constexpr code_range kLetterDigit[] = {
      {'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};
  // Must stay ascending, since cjkseg_in_set searches it by halves. The - 1 at the call leaves out
  // the literal's closing zero, which would break that order.
  static constexpr char16_t kJoining[] =
      u"#$%*+,-./"
      u":@_"
      u"\u00B1\u00D7\u00F7\u2030\u20AC\u221D\u221E\u222B\u222E\u2234\u2235\u223D\u2248\u224C\u2260"
      u"\u2261\u2264\u2265\u226E\u226F\uFF03\uFF04\uFF05\uFF0A\uFF0B\uFF0C\uFF0D\uFF0E\uFF0F\uFF1A"
      u"\uFF1D\uFF20"
      u"\uFF3F\uFFE1\uFFE5";
  if (in_ranges(ch, kLetterDigit, std::size(kLetterDigit))) *w |= CJKSEG_LETTER_DIGIT;
  if (cjkseg_in_set(kJoining, std::size(kJoining) - 1, ch)) *w |= CJKSEG_JOINING;
  return ch;
}

uint32_t cjkseg_class_chinese(uint32_t ch, uint32_t* w) {
  if (in_ranges(ch, kHan, std::size(kHan)) || ch == 0x25CB || ch == 0x3007) *w |= CJKSEG_CHINESE;
  // The common set lacks these two dots, so of the three languages only Chinese treats them as
  // joining.
  if (ch == 0x2022 || ch == 0x00B7) *w |= CJKSEG_JOINING;
  return cjkseg_class_common(ch, w);
}

uint32_t cjkseg_class_japanese(uint32_t ch, uint32_t* w) {
  static constexpr code_range kKana[] = {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x3005, 0x3007},
                                         {0x301C, 0x301C}, {0x3024, 0x3024}, {0x3031, 0x3032}};
  if (in_ranges(ch, kHan, std::size(kHan)) || in_ranges(ch, kKana, std::size(kKana)))
    *w |= CJKSEG_JAPANESE_CHAR;
  return cjkseg_class_common(ch, w);
}

uint32_t cjkseg_class_korean(uint32_t ch, uint32_t* w) {
  if (in_ranges(ch, kHan, std::size(kHan)) || (ch >= 0xAC00 && ch <= 0xD7AF) || ch == 0x3007)
    *w |= CJKSEG_KOREAN_CHAR;
  return cjkseg_class_common(ch, w);
}

// ---- sorted tables

int cjkseg_in_set(const char16_t* table, size_t entries, uint32_t ch) {
  if (!table) return 0;
  size_t lo = 0, hi = entries;
  // The entry sought, if present, lies within [lo, hi). With 0 entries the loop is skipped, and a
  // ch above 0xFFFF equals no 16-bit entry.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (table[mid] == ch) return 1;
    if (table[mid] < ch)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0;
}

int cjkseg_in_pair_set(const char16_t* table, size_t entries, const uint16_t* pair) {
  if (!table) return 0;
  // The first unit takes the high half, so pairs are ordered by first unit, then second: 0x4E00,
  // 0x4E8C gives 0x4E004E8C. entries counts pairs, and pair must have two readable units.
  const uint32_t key = (uint32_t{pair[0]} << 16) | pair[1];
  size_t lo = 0, hi = entries;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t v = (uint32_t{table[2 * mid]} << 16) | table[2 * mid + 1];
    if (v == key) return 1;
    if (v < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0;
}

namespace {
// Gives 0 for a strictly ascending table, the order both searches rely on, and -1 at the first
// entry that breaks it. With width 2 the number reported is the index of a pair, not of a unit.
int check(const char* name, const char16_t* table, size_t entries, size_t width) {
  if (!table) {
    P_THROWF(MV_WARNING, "array '%s' is null.", name);
    return -1;
  }
  auto key = [&](size_t i) {
    return width == 1 ? uint32_t{table[i]} : (uint32_t{table[2 * i]} << 16) | table[2 * i + 1];
  };
  for (size_t i = 1; i < entries; ++i) {
    if (key(i) < key(i - 1)) {
      P_THROWF(MV_WARNING, "array '%s' is not sorted. check the %d character", name,
               static_cast<int>(i));
      return -1;
    }
    if (key(i) == key(i - 1)) {
      P_THROWF(MV_WARNING,
               "There are some duplicate characters in array '%s' . check the %d character", name,
               static_cast<int>(i));
      return -1;
    }
  }
  return 0;
}
}  // namespace

int cjkseg_check_set(const char* name, const char16_t* table, size_t entries) {
  return check(name, table, entries, 1);
}
int cjkseg_check_pair_set(const char* name, const char16_t* table, size_t entries) {
  return check(name, table, entries, 2);
}
