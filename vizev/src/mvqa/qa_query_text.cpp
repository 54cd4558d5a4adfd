/*
 * Checks a query text in one forward pass, keeping little more than the scan position and the
 * number of open parentheses. check_qa_query_text picks a checker by the keyword that starts a
 * line; check_weights and check_pattern run a small state machine over the rest of that line and
 * move the position past it. The first fault ends the pass. The parenthesis count runs on over the
 * PAT lines and is judged at "ENDQ" or at the end of the text.
 */
#include "mvqa/qa_query_text.h"

#include <cctype>
#include <cstring>

namespace {

bool starts_with(const char* p, const char* word, size_t n) { return strncmp(p, word, n) == 0; }
bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }
const char* skip_line(const char* p) {
  while (*p != '\0' && *p != '\n') ++p;
  return *p == '\n' ? p + 1 : p;
}
const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A weight list "term:weight,term:weight". Returns 0 when valid, else the
// fault's offset from the WEIGHT_TERMS codes (0 comma, 1 colon, 2 value,
// 3 line end) plus 1; *p moves past the line.
int check_weights(const char** at) {
  // Trace of "cat:1,dog": IN_TERM, AFTER_COLON at ":", IN_WEIGHT at "1", TERM_START at ",", then
  // IN_TERM, where the line end gives 4.
  enum { TERM_START, IN_TERM, AFTER_COLON, IN_WEIGHT } state = TERM_START;
  const char* p = *at;
  int fault = 0;
  for (; !is_line_end(*p) && fault == 0; ++p) {
    const char c = *p;
    switch (state) {
      case TERM_START:
        if (c == ',')
          fault = 1;
        else if (c == ':')
          fault = 2;
        else
          state = IN_TERM;
        break;
      case IN_TERM:
        if (c == ':')
          state = AFTER_COLON;
        else if (c == ',')
          fault = 1;
        break;
      case AFTER_COLON:
        // A sign is refused like other characters, so "cat:-1" gives 3.
        if (isdigit(static_cast<unsigned char>(c)) || c == '.')
          state = IN_WEIGHT;
        else
          fault = 3;
        break;
      case IN_WEIGHT:
        if (c == ',')
          state = TERM_START;
        else if (c == ':')
          fault = 2;
        else if (!isdigit(static_cast<unsigned char>(c)) && c != '.')
          fault = 3;
        break;
    }
  }
  if (fault == 0 && (state == IN_TERM || state == AFTER_COLON)) fault = 4;
  *at = skip_line(p);
  return fault;
}

// One PAT: line; depth carries the open parentheses across lines. 0 when
// valid, else the code.
int check_pattern(const char** at, int* depth) {
  enum { OUT, IN_TERM, IN_WEIGHT, IN_FLAG } state = OUT;
  // The last thing seen outside an element. It starts afresh on each line, unlike depth.
  enum { NOTHING, ELEMENT, CLOSE, OPERATOR, OPENING } prev = NOTHING;
  size_t run = 0;  // characters of the current term, weight or flag
  const char* p = *at;
  int fault = 0;
  for (; !is_line_end(*p) && fault == 0; ++p) {
    const char c = *p;
    // Blanks do not count toward run, so "< /1/0>" has an empty term and gives 17.
    if (c == ' ' || c == '\t') continue;
    switch (state) {
      case OUT:
        if (c == '<') {
          state = IN_TERM;
          run = 0;
        } else if (c == '(') {
          ++*depth;
          prev = OPENING;
        } else if (c == ')') {
          if (*depth == 0)
            fault = 12;
          else if (prev != ELEMENT && prev != CLOSE && prev != OPERATOR)
            fault = 11;
          else {
            --*depth;
            prev = CLOSE;
          }
        } else if (c == '|') {
          if (prev != ELEMENT && prev != CLOSE && prev != OPERATOR)
            fault = 13;
          else
            prev = OPERATOR;
        } else if (c == '?' || c == '+' || c == '*') {
          // Only a closed element sets ELEMENT, so "<a/1/0>+" passes, while a second postfix
          // operator after it gives 14.
          if (prev != ELEMENT)
            fault = 14;
          else
            prev = OPERATOR;
        } else if (c == '>') {
          fault = 16;
        } else if (c == '/') {
          fault = 17;
        } else {
          fault = 18;
        }
        break;
      case IN_TERM:
        if (c == '(')
          fault = 10;
        else if (c == '<')
          fault = 15;
        else if (c == '>')
          fault = 16;
        else if (c == '/') {
          if (run == 0)
            fault = 17;
          else {
            state = IN_WEIGHT;
            run = 0;
          }
        } else {
          // Inside a term, ")", "|" and the postfix signs are ordinary text.
          ++run;
        }
        break;
      case IN_WEIGHT:
      case IN_FLAG:
        if (c == '(')
          fault = 10;
        else if (c == '<')
          fault = 15;
        else if (c == '/') {
          // Weight and flag each need at least one character. "<cat/0.5/1>" has runs of 3, 3 and
          // 1, with run back at 0 after each "/".
          if (state == IN_WEIGHT && run > 0) {
            state = IN_FLAG;
            run = 0;
          } else {
            fault = 17;
          }
        } else if (c == '>') {
          if (state == IN_FLAG && run > 0) {
            state = OUT;
            prev = ELEMENT;
          } else {
            fault = 16;
          }
        } else if (isdigit(static_cast<unsigned char>(c)) || (c == '.' && state == IN_WEIGHT)) {
          ++run;
        } else {
          fault = 18;
        }
        break;
    }
  }
  // An element cannot continue on the next line, though an open parenthesis can.
  if (fault == 0 && state != OUT) fault = 16;
  *at = skip_line(p);
  return fault;
}

}  // namespace

int check_qa_query_text(const char* text) {
  int depth = 0;
  const char* p = text;
  while (*p != '\0') {
    if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
      p = skip_line(p);
      continue;
    }
    if (starts_with(p, "ENDQ", 4)) return depth == 0 ? 1 : 19;
    if (starts_with(p, "DOCS", 4)) {
      p = skip_line(p);
    } else if (starts_with(p, "PLUS_TERMS", 10) || starts_with(p, "DPLUS_TERMS", 11)) {
      p = skip_line(p);
    } else if (starts_with(p, "WEIGHT_TERMS", 12) || starts_with(p, "DWEIGHT_TERMS", 13)) {
      const bool document = *p == 'D';
      p += document ? 13 : 12;
      // An LF must not be skipped, or the next line would be checked as this one's value.
      if (*p != '\0' && *p != '\n') ++p;  // the colon, unchecked
      p = skip_blanks(p);
      const int fault = check_weights(&p);
      // Shifts faults 1 to 4 into codes 2 to 5 for WEIGHT_TERMS and 6 to 9 for DWEIGHT_TERMS;
      // pattern faults are codes already.
      if (fault != 0) return (document ? 5 : 1) + fault;
    } else if (starts_with(p, "PAT", 3)) {
      p += 3;
      if (*p != '\0' && *p != '\n') ++p;
      p = skip_blanks(p);
      const int fault = check_pattern(&p, &depth);
      if (fault != 0) return fault;
    } else {
      p = skip_line(p);
    }
  }
  // No "ENDQ" was met, but parentheses left open take precedence over that result.
  return depth == 0 ? 0 : 19;
}
