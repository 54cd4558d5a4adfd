/*
 * Scans a rule line once, left to right, with one moving pointer, then hands the expression to the
 * grammar-based validator if the scan found nothing wrong. The top loop handles parentheses,
 * operators, commas and blanks and leaves quoted and field terms to the walk, which shares the
 * pointer and the message with it. Fatal errors stop the scan at once; noted ones let it go on and
 * fail the line at its end, so a later error replaces the earlier message.
 */
#include "mvtcat/cattool/rule_line_check.h"

#include <cstring>

#include "mvtcat/cattool/mcat_rule_validator.h"

namespace {

struct operator_name {
  const char* name;
  bool numbered;
};

// Tested in this order against the text after "(".
const operator_name kOperators[] = {
    {"AND", false},       {"MIN_", true},      {"NOTINDIST_", true}, {"ORDDIST_", true},
    {"DIST_", true},      {"SENT", false},     {"START_", true},     {"END_", true},
    {"MINOC_", true},     {"MAXOC_", true},    {"MAXPAR_", true},    {"MAXSENT_", true},
    {"NOTINSENT", false}, {"NOTINPAR", false}, {"NOTIN", false},     {"PARPOS_", true},
    {"PAR", false},       {"ORD", false},      {"OR", false},        {"NOT", false},
};

bool digit(char c) { return c >= '0' && c <= '9'; }

struct syntax_walk {
  std::string* message;
  const char* p;
  bool noted = false;  // an error was noted; the walk goes on

  void set(const std::string& m) { *message = m; }
  void note(const std::string& m) {
    *message = m;
    noted = true;
  }
  // A quoted text whose opening is at p.
  void quoted_text() {
    p++;
    if (*p == '@') p++;
    while (*p != 0 && !(*p == '"' && p[-1] != '\\')) p++;
    // An unclosed text leaves p on the final NUL, so the top loop ends next; for (AND,"a the
    // parenthesis count then replaces this message with the unbalanced one.
    if (*p == 0) {
      note("Missing closing quote.\n");
      return;
    }
    p++;
  }
  // What follows the colon of a field term. 0 on a fatal error.
  int after_colon() {
    if (*p == '"') {
      quoted_text();
      return 1;
    }
    if (*p == '0' || *p == '1') {
      p++;
      return 1;
    }
    if (digit(*p)) {
      quoted_text();
      return 1;
    }
    set("Missing quote.\n");
    return 0;
  }
  // A field term from its underscore. 0 on a fatal error.
  int field_term() {
    p++;
    bool backslash = false;
    bool equals = false;
    while (*p != 0 && std::strchr(":<>\",)", *p) == nullptr) {
      // A quote right after the name is accepted below if the name holds both a backslash and an
      // equals sign.
      backslash = backslash || *p == '\\';
      equals = equals || *p == '=';
      p++;
    }
    if (*p == ':') {
      p++;
      return after_colon();
    }
    if (*p == '<' || *p == '>') {
      p++;
      if (!digit(*p) && *p != '"') {
        set("Missing quote.\n");
        return 0;
      }
      // A quoted number such as >"3" is noted and stepped over, so the rest of the line is still
      // checked.
      if (!digit(*p)) {
        note("Missing numeric argument.\n");
        quoted_text();
        return 1;
      }
      while (digit(*p)) p++;
      // The point belongs to the number if a digit follows: 3.5 is read whole, while 3. leaves the
      // point for the after-term check to reject.
      if (*p == '.' && digit(p[1])) {
        p++;
        while (digit(*p)) p++;
      }
      return 1;
    }
    if (*p == '"' && backslash && equals) {
      while (*p != 0 && *p != ':') p++;
      if (*p == ':') p++;
      return after_colon();
    }
    // The walk resumes as if a colon had been there: _f"x" fails with this message, but _f, runs
    // into the fatal missing quote.
    note(std::string("Error at \n") + p);
    return after_colon();
  }
};

}  // namespace

int check_rule_line_syntax(std::string* message, const char* line) {
  const char* p = line;
  if (!digit(*p)) {
    *message = "Rule Id Missing";
    return 0;
  }
  while (digit(*p)) p++;
  if (*p != ':' || std::strchr(p + 1, ':') == nullptr) {
    *message = "Rule Id Missing";
    return 0;
  }
  // For 12:name:(AND the walk starts at the parenthesis; an empty expression passes here and is
  // left to the validator.
  p = std::strchr(p + 1, ':') + 1;
  syntax_walk w{message, p};
  long open = 0;
  long close = 0;
  for (;;) {
    const char c = *w.p;
    if (c == 0) {
      if (open != close) {
        w.set("Unbalanced parenthesis.\n");
        return 0;
      }
      return w.noted ? 0 : 1;
    }
    if (c == '(') {
      open++;
      const char* name = w.p + 1;
      const operator_name* found = nullptr;
      // The first prefix match wins, so longer names must stand ahead: with NOT before NOTIN,
      // (NOTIN would be cut after NOT and fail at IN.
      for (const operator_name& op : kOperators)
        if (std::strncmp(name, op.name, std::strlen(op.name)) == 0) {
          found = &op;
          break;
        }
      if (found == nullptr) {
        w.set(std::string("Unknown operator at ") + name);
        return 0;
      }
      w.p = name + std::strlen(found->name);
      if (found->numbered)
        while (*w.p != 0 && *w.p != ',') w.p++;
      continue;
    }
    if (c == ')') {
      close++;
      w.p++;
      continue;
    }
    if (c == ',') {
      const char next = w.p[1];
      if (next != '_' && next != '"' && next != '(' && next != ' ') {
        w.set(std::string("Syntax error at ") + (w.p + 1));
        return 0;
      }
      w.p++;
      continue;
    }
    if (c == ' ') {
      w.p++;
      continue;
    }
    if (c == '"') {
      w.quoted_text();
    } else if (c == '_') {
      if (!w.field_term()) return 0;
    } else {
      w.set(std::string("Syntax error at ") + w.p);
      return 0;
    }
    // After a term: blanks, then "," or ")" (or the end of the line).
    while (*w.p == ' ') w.p++;
    if (*w.p != ',' && *w.p != ')' && *w.p != 0) {
      w.set(std::string("Syntax error at ") + w.p);
      return 0;
    }
  }
}

int check_rule_line(std::string* message, const char* line, const mcat_rule_validator* validator,
                    mcat_rule_validator_context* context) {
  if (!check_rule_line_syntax(message, line)) return 0;
  const char* first = std::strchr(line, ':');
  if (first == nullptr) {
    *message = "Rule Number Missing";
    return 0;
  }
  const char* second = std::strchr(first + 1, ':');
  if (second == nullptr) {
    *message = "Rule Id Missing";
    return 0;
  }
  // On success message keeps its old content, so callers must go by the return value.
  if (check_rule_mcat_rule_validator(validator, context, second + 1) == 1) return 1;
  *message = "Syntax Error";
  return 0;
}
