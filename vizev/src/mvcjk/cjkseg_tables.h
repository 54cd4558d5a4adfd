// The character tables of the CJK segment rules.
#pragma once

#include <cstddef>

namespace cjkseg_tables {

// Declares the character tables that the segment rules search by halves, so each must be
// ascending. The arrays are declared without a bound, so each count is kept by hand: too large,
// and a search reads past the end; too small, and the last entries are never found.
extern const char16_t kNumberSeparators[];
inline constexpr size_t kNumberSeparatorsCount = 3;

extern const char16_t kPercentSigns[];
inline constexpr size_t kPercentSignsCount = 2;

extern const char16_t kOrdinalPrefix[];
inline constexpr size_t kOrdinalPrefixCount = 1;

extern const char16_t kRunSeparators[];
inline constexpr size_t kRunSeparatorsCount = 6;

extern const char16_t kChineseNumerals[];
inline constexpr size_t kChineseNumeralsCount = 48;

extern const char16_t kMeasureWords[];
inline constexpr size_t kMeasureWordsCount = 314;

extern const char16_t kStopCharacters[];
inline constexpr size_t kStopCharactersCount = 208;

extern const char16_t kCompoundSurnames[];
// Counts pairs, not units: 34 entries take 68 units, two for each surname.
inline constexpr size_t kCompoundSurnamesCount = 34;

extern const char16_t kSurnames[];
inline constexpr size_t kSurnamesCount = 436;

extern const char16_t kKinshipTerms[];
inline constexpr size_t kKinshipTermsCount = 14;

extern const char16_t kNamePrefixes[];
inline constexpr size_t kNamePrefixesCount = 4;

extern const char16_t kPlaceSuffixes[];
inline constexpr size_t kPlaceSuffixesCount = 47;

}  // namespace cjkseg_tables
