// The simple word scanner of the built-in parser, for languages other than
// Chinese, Japanese and Korean.
#include <cstring>

#include "mvcjk/cjkseg.h"

namespace {

// The values index the table columns, and 0 to 3 also index counts[4]; kSeparator has no counter.
enum byte_class : int32_t { kOther = 0, kLetter = 1, kDigit = 2, kPunct = 3, kSeparator = 4 };

int32_t class_of(const uint8_t* classes, uint8_t b) {
  const uint8_t k = classes[b];
  // The first matching bit wins: a byte whose class value is 0x5 is a letter, not a digit.
  if (k & 0x3) return kLetter;
  if (k & 0x4) return kDigit;
  if (k & 0x8) return kSeparator;
  if (k & 0x10) return kPunct;
  return kOther;
}

// table[state * 5 + class]: next state.
void build_table(int32_t* t, int32_t mode, int collect) {
  // State 0 is inside a word, state 1 between words. Out of state 0, a next state of 1 ends the
  // word and keeps it, while 2 drops it, so a kOther byte discards the word it touches.
  auto row = [&](int32_t cls, int32_t s0, int32_t s1, int32_t s2) {
    t[0 * 5 + cls] = s0;
    t[1 * 5 + cls] = s1;
    t[2 * 5 + cls] = s2;
  };
  row(kOther, 2, 2, 2);
  row(kLetter, 0, 0, 0);
  row(kSeparator, 1, 2, 2);
  if (collect || mode == 2) {
    row(kDigit, 0, 0, 0);
    row(kPunct, 0, 0, 0);
  } else if (mode == 0) {
    row(kDigit, 0, 0, 0);
    row(kPunct, 1, 2, 2);
  } else {
    row(kDigit, 1, 2, 2);
    row(kPunct, 1, 2, 2);
  }
}

// The test of ch comes first because strchr also finds the terminating NUL.
bool trailing_mark(char ch) { return ch && strchr("!'),.?\"", ch) != nullptr; }

}  // namespace

int32_t cjkseg_token_type(const char* text, int32_t length, const uint8_t* classes) {
  cjkseg_byte_counts c;
  for (int32_t i = 0; i < length; ++i) cjkseg_count_byte(c, static_cast<uint8_t>(text[i]), classes);
  return cjkseg_type_of_counts(c, text, length);
}

int32_t cjkseg_type_of_counts(const cjkseg_byte_counts& c, const char* text, int32_t length) {
  const int32_t sign = length > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // The order of the tests decides: an empty text with zero counts returns 1 here, before
  // text[length - 1] is read.
  if (length == c.letters + c.spaces) return 1;
  if (length == c.punct + c.spaces) return 4;
  if (length == c.spaces + c.digits + c.marks + sign) return 2;
  if (c.letters > 1 && text[length - 1] == '.') return 16;
  return 32;
}

bool simple_word_term(cjkseg_term& term, const char* word, int32_t length, int32_t mode,
                      const int32_t counts[4], const uint8_t* classes) {
  if (length <= 0) return false;
  int32_t keep = length;
  // Only a single punctuation byte at the end is cut: "end." becomes "end", "U.S." stays whole,
  // and a lone "." gives no term.
  if (mode == 2 && counts[kPunct] == 1 && trailing_mark(word[length - 1])) {
    if (length == 1) return false;
    keep = length - 1;
  }
  term.text.assign(word, static_cast<size_t>(keep));
  term.token_type = cjkseg_token_type(term.text.data(), keep, classes);
  return true;
}

void simple_word_scan(std::vector<cjkseg_term>& out, char* text, int32_t length, int collect,
                      int32_t mode, int32_t* table, const uint8_t* classes, const uint8_t* lower) {
  if (collect) mode = 2;
  // A filled table is kept for later calls, so one table serves one combination of mode and
  // collect.
  if (table[0] == -1) build_table(table, mode, collect);
  int32_t counts[4] = {0, 0, 0, 0};
  int32_t state = 1, start = 0;
  auto finish = [&](int32_t end) {
    cjkseg_term t;
    // Without collect nothing is stored, and the scan only lower-cases the word bytes in place.
    if (collect && simple_word_term(t, text + start, end - start, mode, counts, classes)) {
      t.position = start;
      out.push_back(std::move(t));
    }
  };
  for (int32_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    const int32_t cls = class_of(classes, b);
    const int32_t next = table[state * 5 + cls];
    if (state != 0) {
      if (next != 0) continue;  // skipped between words
      // The first byte of a word falls through, so it is counted and lower-cased like the rest.
      counts[0] = counts[1] = counts[2] = counts[3] = 0;
      start = i;
    } else if (next != 0) {
      if (next == 1) finish(i);
      state = 1;
      continue;
    }
    if (cls < 4) ++counts[cls];
    text[i] = static_cast<char>(lower[b]);
    state = 0;
  }
  if (state == 0) finish(length);  // the last word of the text is kept
}
