// Expansion of field terms in category definition lines through a language
// package.
#include <cstring>
#include <memory>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/catrules/language_pkg.h"

namespace {

// One term as parse_field_term reads it. A quoted value keeps its quotes, and
// rewrite_line_language_pkg joins field, operator and value again.
struct field_term {
  std::string field;  // the underscore and the name (and qualifier)
  std::string value;
  bool expand = false;
  bool anchors = false;
  int comparison = 0;  // 1 "<=", 2 "<", 3 ">=", 4 ">"
};

// Reads the field term at s[*i] (an underscore); advances *i past it.
int parse_field_term(field_term* t, const std::string& s, size_t* i) {
  int result = 1;
  size_t p = *i;
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  while (p < s.size() && s[p] != ':' && s[p] != '<' && s[p] != '=' && s[p] != '>' && s[p] != '\\')
    t->field.push_back(s[p++]);
  // A backslash opens a qualifier. It is read apart from the name because its quoted text may hold
  // ':' or '<', which would otherwise end the field.
  if (at(p) == '\\') {
    while (p < s.size() && s[p] != '=' && s[p] != ':') t->field.push_back(s[p++]);
    if (at(p) == '=') {
      t->field.push_back(s[p++]);
      if (at(p) != '"') {
        result = 0;
      } else {
        t->field.push_back(s[p++]);
        while (p < s.size() && s[p] != '"') t->field.push_back(s[p++]);
        if (at(p) == '"') t->field.push_back(s[p++]);
      }
    }
  }
  bool verbatim = false;
  char c = at(p);
  if (c == ':' && at(p + 1) == '"') {
    p++;
    t->value.push_back(s[p++]);
    // A quote behind a backslash does not close the value; without a closing quote the value runs
    // to the end of the line.
    while (p < s.size() && !(s[p] == '"' && s[p - 1] != '\\')) {
      char x = s[p];
      // '@' asks for forms when a quote, a space, N or V follows: "bank@N" does, while "@" alone
      // between the quotes stays a literal character.
      if (x == '@' &&
          (at(p + 1) == '"' || at(p + 1) == ' ' || at(p + 1) == 'N' || at(p + 1) == 'V') &&
          !(t->value == "\"" && at(p + 1) == '"'))
        t->expand = true;
      if (x == '^' || x == '$') t->anchors = true;
      if (x == '_' && at(p + 1) == 'L') verbatim = true;
      t->value.push_back(s[p++]);
    }
    if (p < s.size()) t->value.push_back(s[p++]);
  } else if (c == ':' && at(p + 1) == '1') {
    t->value = "1";
    p += 2;
  } else if (c == ':') {
    // No value is taken here; what follows the colon stays in the line for the caller's loop to
    // handle.
    p++;
  } else if (c == '=' && at(p + 1) == '"') {
    p += 2;
    std::string text;
    while (p < s.size() && s[p] != '"' && s[p] != ',' && s[p] != ')') text.push_back(s[p++]);
    if (at(p) == '"') p++;
    // These are the marks encode_anchors makes, so ="bank" and :"^bank$" give the same value. An
    // '@' in this text is not looked at and stays literal.
    t->value = "\"\xBC\xBD " + text + " \xBD\xBC\"";
  } else if (c == '<' || c == '>') {
    bool equal = at(p + 1) == '=';
    t->comparison = c == '<' ? (equal ? 1 : 2) : (equal ? 3 : 4);
    p += equal ? 2 : 1;
    while (p < s.size() && s[p] != ',' && s[p] != ')') t->value.push_back(s[p++]);
  } else if (c == '=') {
    p++;
  }
  // Decided once the whole value is read, because "_L" may follow an '@' or '^' that has already
  // set a request.
  if (verbatim || t->comparison != 0) {
    t->expand = false;
    t->anchors = false;
  }
  *i = p;
  return result;
}

// '^' is an anchor only directly behind the opening quote, '$' only before a quote or '_';
// elsewhere both stay plain characters.
std::string encode_anchors(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '^' && i == 1 && value[0] == '"') {
      // The space matters: expand_term_language_pkg takes the word from the last space or quote
      // before '@', so "^bank@N" still looks up bank without the mark.
      out += "\xBC\xBD ";
    } else if (c == '$' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '_')) {
      out += " \xBD\xBC";
      out.append(value, i + 1, std::string::npos);
      return out;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Replaces the word and its '@' request by a form and keeps the text on both sides. In "the
// bank@N", at is 9, start 5 and tag_end 11, so bank is looked up and the form banks gives "the
// banks".
uint32_t expand_term_language_pkg(std::vector<std::string>* out, const std::string& value,
                                  const language_pkg* package, language_pkg_context* context,
                                  language_pkg_work* work) {
  size_t at = value.find('@');
  if (at == std::string::npos) return 1;
  size_t start = 0;
  for (size_t k = 0; k < at; k++)
    if (value[k] == ' ' || value[k] == '"') start = k + 1;
  size_t tag_end = at + 1;
  while (tag_end < value.size() && value[tag_end] != '"' && value[tag_end] != ' ' &&
         value[tag_end] != '$' && value[tag_end] != '_')
    tag_end++;
  std::string word = value.substr(start, at - start);
  char letter = at + 1 < value.size() ? value[at + 1] : 0;
  if (context != nullptr) {
    // Both fields are overwritten on each call with a context, so an earlier term's filter does
    // not carry over; '@' without N or V turns it off.
    context->filter = letter == 'N' || letter == 'V' ? 1 : 0;
    context->filter_letter = letter;
  }
  std::unique_ptr<d_string, free_fn<free_d_string>> forms(new_d_string(100));
  if (!forms) return 1;
  uint32_t n = analyze_word_language_pkg(forms.get(), word.c_str(), context, package, work);
  // out is not cleared on this path and may still hold an earlier term's forms, so the count must
  // be checked before out is used.
  if (n < 2) return 1;
  out->clear();
  const char* f = get_d_string(forms.get());
  for (uint32_t k = 0; k < n; k++) {
    std::string form(f);
    f += form.size() + 1;
    out->push_back(value.substr(0, start) + form + value.substr(tag_end));
  }
  return n;
}

int rewrite_line_language_pkg(std::string* out, const std::string& line,
                              const language_pkg* package, language_pkg_context* context,
                              language_pkg_work* work) {
  out->clear();
  // Terms are looked for only behind the second colon; a line with fewer than two colons is copied
  // whole.
  size_t first = line.find(':');
  size_t second = first == std::string::npos ? first : line.find(':', first + 1);
  if (second == std::string::npos) {
    *out = line;
    return 1;
  }
  out->append(line, 0, second + 1);
  size_t i = second + 1;
  std::vector<std::string> forms;
  while (i < line.size()) {
    char c = line[i];
    if (c == '(' || c == ')' || c == ',') {
      out->push_back(c);
      i++;
      continue;
    }
    if (c == '_') {
      field_term t;
      parse_field_term(&t, line, &i);
      // Anchors are encoded before expansion so that the forms built from the value all carry the
      // marks.
      if (t.anchors) t.value = encode_anchors(t.value);
      uint32_t n = t.expand ? expand_term_language_pkg(&forms, t.value, package, context, work) : 1;
      // With the forms bank and banks, _T:"bank@N" becomes (OR,_T:"bank",_T:"banks").
      if (t.expand && n >= 2) {
        *out += "(OR";
        for (const std::string& f : forms) *out += "," + t.field + ":" + f;
        *out += ")";
      } else if (t.comparison != 0) {
        *out += t.field + (t.comparison <= 2 ? "<" : ">") +
                (t.comparison == 1 || t.comparison == 3 ? "=" : "") + t.value;
      } else {
        *out += t.field + ":" + t.value;
      }
      continue;
    }
    // c is not a comma here, so end lies beyond i and the loop moves on.
    size_t end = line.find(',', i);
    if (end == std::string::npos) end = line.size();
    out->append(line, i, end - i);
    i = end;
  }
  return 1;
}
