/*
 * Turns definition lines into records, gathers the records of one category and writes that
 * category's rule expression. Parsing takes two passes: the first lowers and maps the quoted texts
 * of a rule expression in the caller's line, and the second splits that changed line into the
 * record. Records then go one by one into a rule_parts, which must be reset between categories
 * because adding only appends or replaces. Assembly reads the gathered parts without changing
 * them. Macro names stay in the rule text until a later pass swaps them for indices, which needs
 * the finished name table.
 */
#include "mvtcat/catrules/mcatobj_line.h"

#include <cstdio>
#include <cstring>

#include "mvdt/hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"
#include "mvuni/utf8_utf16.h"

namespace {

// copy_rule writes these in place of "^" and "$" at the edges of a quoted text. The blank inside
// each one keeps the marker apart from the neighbouring word.
constexpr const char kStart[] = "\xBC\xBD ";
constexpr const char kEnd[] = " \xBD\xBC";

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A text kept as written: it ends in _C or _L (either optionally followed
// by _Q).
bool kept_text(const std::string& text) {
  std::string t = text;
  if (ends_with(t, "_Q")) t.resize(t.size() - 2);
  return ends_with(t, "_C") || ends_with(t, "_L");
}

// Narrower than kept_text: a text ending in _C keeps its letters but its "^" and "$" are still
// replaced, while _L also leaves those two as written.
bool verbatim_text(const std::string& text) {
  std::string t = text;
  if (ends_with(t, "_Q")) t.resize(t.size() - 2);
  return ends_with(t, "_L");
}

// The end of the quoted text that opens at `open` (the index of the
// closing quote, or the end of the line).
size_t closing_quote(const std::string& s, size_t open) {
  size_t i = open + 1;
  while (i < s.size() && !(s[i] == '"' && s[i - 1] != '\\')) i++;
  return i;
}

// One 16-bit unit takes at most three UTF-8 bytes. The text is appended by its returned length, so
// the buffer needs no room for a NUL.
void append_ucs2(std::string* out, uint16_t u) {
  char buf[3];
  int n = ucs2_to_utf8_char(buf, u);
  out->append(buf, static_cast<size_t>(n));
}

void normalize_text(std::string* out, const std::string& text, const case_mapping* cases,
                    const uni_punc_mapping* punctuation) {
  // The Q of the suffix must stay a capital while the rest is lowered: "Foo_Q" becomes "foo_Q".
  // Without that final suffix, a "_Q" inside the text is lowered like any other letter.
  bool keep_q = ends_with(text, "_Q");
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Punctuation is tried before case, and a mapped character skips the case step. ASCII never
    // reaches this table.
    if (punctuation != nullptr && c >= 0x80) {
      uint32_t len = 0;
      uint16_t u = utf8_char_to_ucs2(&len, text.c_str() + i);
      if (len == 0) len = 1;
      int32_t mapped = static_cast<uint32_t>(u) < UNI_PUNC_MAPPING_TABLE_SIZE
                           ? get_d_int(punctuation->table, u)
                           : 0;
      if (mapped != 0) {
        // The mapped form goes to the output only, whatever its length.
        append_ucs2(out, static_cast<uint16_t>(mapped));
        i += len;
        continue;
      }
    }
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z' && !(keep_q && c == 'Q' && i > 0 && text[i - 1] == '_'))
        c = static_cast<unsigned char>(c + 32);
      out->push_back(static_cast<char>(c));
      i++;
      continue;
    }
    if (cases == nullptr) {
      if (c == 0xC3 && i + 1 < text.size()) {
        auto d = static_cast<unsigned char>(text[i + 1]);
        out->push_back(static_cast<char>(c));
        out->push_back(static_cast<char>(d >= 0x80 && d <= 0x9F ? d + 0x20 : d));
        i += 2;
      } else {
        out->push_back(static_cast<char>(c));
        i++;
      }
      continue;
    }
    uint32_t len = 0;
    uint16_t u = utf8_char_to_ucs2(&len, text.c_str() + i);
    // A length of zero, or one that runs past the end of the text, counts as one byte, so the loop
    // always advances and the copy below stays inside the text.
    if (len == 0 || i + len > text.size()) len = 1;
    int32_t lower = u < 0xFFFF ? get_d_int(cases->lower, u) & 0xFFFF : 0;
    if (lower != 0)
      append_ucs2(out, static_cast<uint16_t>(lower));
    else
      out->append(text, i, len);
    i += len;
  }
}

// First pass: the term texts after the rule start lowered and mapped.
// Returns the normalized line; *verbatim tells whether the last term text
// ended in _L.
std::string normalize_line(const std::string& s, const case_mapping* cases,
                           const uni_punc_mapping* punctuation, bool* verbatim) {
  std::string out;
  out.reserve(s.size() + 16);
  bool started = false, field = false;
  *verbatim = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    // Everything from a parenthesis through the next comma is copied untouched, so operator names
    // such as "(AND," keep their capitals.
    if (c == '(') {
      size_t comma = s.find(',', i);
      size_t end = comma == std::string::npos ? s.size() : comma + 1;
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    if (!started) {
      // Only a colon directly before "(" starts the lowering. A plain term list such as
      // 7:Cars:"Ford" never gets there and keeps its case.
      if (c == ':' && i + 1 < s.size() && s[i + 1] == '(') started = true;
      out.push_back(c);
      i++;
      continue;
    }
    if (c == '_') {
      field = !field;
      out.push_back(c);
      i++;
      continue;
    }
    if (c == ':') {
      char next = i + 1 < s.size() ? s[i + 1] : 0;
      if (next == '"' || next == '0' || next == '1') field = !field;
      out.push_back(c);
      i++;
      continue;
    }
    // Within a field part, the run from a backslash is copied whole, including a quoted value
    // after "=". In _a\b="X":"Y" the X stays and only the Y is lowered.
    if (c == '\\' && field) {
      size_t j = i;
      while (j < s.size() && s[j] != '=' && s[j] != ':') j++;
      if (j < s.size() && s[j] == '=' && j + 1 < s.size() && s[j + 1] == '"') {
        size_t close = closing_quote(s, j + 1);
        j = close < s.size() ? close + 1 : close;
      }
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    if (c == '"') {
      size_t close = closing_quote(s, i);
      std::string text = s.substr(i + 1, close - i - 1);
      out.push_back('"');
      *verbatim = verbatim_text(text);
      // Texts that begin with "@" or "[" are names, not words. resolve_macro_names later looks up
      // what follows the "@", so it must arrive with its case intact.
      if (kept_text(text) || (!text.empty() && (text[0] == '@' || text[0] == '[')))
        out += text;
      else
        normalize_text(&out, text, cases, punctuation);
      if (close < s.size()) out.push_back('"');
      i = close + 1;
      continue;
    }
    out.push_back(c);
    i++;
  }
  return out;
}

uint32_t label_number(concept_name_registry* labels, const std::string& label) {
  if (labels == nullptr) return 100000000;
  return number_concept_name_registry(labels, label.c_str());
}

// Copies a rule expression into the record (second pass, rule form).
bool copy_rule(mcatobj_line* r, const std::string& s, size_t i, bool verbatim,
               concept_name_registry* labels) {
  std::string& out = r->rule_text;
  bool in_quote = false;
  while (i < s.size()) {
    char c = s[i];
    // An empty text is dropped together with the comma before it: (OR,"a","") is copied as
    // (OR,"a").
    if (!in_quote && c == ',' && s.compare(i, 3, ",\"\"") == 0) {
      i += 3;
      continue;
    }
    if (c == '"') {
      if (!in_quote) {
        out.push_back(c);
        in_quote = true;
        i++;
        if (!verbatim && i < s.size() && s[i] == '^') {
          out += kStart;
          i++;
        }
        continue;
      }
      // A closing quote, perhaps after an end anchor already written.
      in_quote = false;
      out.push_back(c);
      i++;
      // A label between colons becomes its registry number, so "foo":city: turns into "foo":N:
      // with the same closing colon.
      if (i < s.size() && s[i] == ':') {
        out.push_back(':');
        size_t end = s.find(':', i + 1);
        if (end == std::string::npos) end = s.size();
        out += std::to_string(
            static_cast<int32_t>(label_number(labels, s.substr(i + 1, end - i - 1))));
        i = end;  // the colon that ends the label is copied next
      }
      continue;
    }
    if (in_quote) {
      if (!verbatim && c == '$' && i + 1 < s.size() && s[i + 1] == '"') {
        out += kEnd;
        i++;
        continue;
      }
      out.push_back(c);
      i++;
      continue;
    }
    // A label after a closing parenthesis belongs to the whole expression. trailing_rule_value in
    // the rule-set build reads this number back from the end of the rule line, so the "):N" shape
    // must be kept.
    if (c == ':' && i > 0 && s[i - 1] == ')') {
      out.push_back(':');
      size_t end = s.find(':', i + 1);
      if (end == std::string::npos) end = s.size();
      out +=
          std::to_string(static_cast<int32_t>(label_number(labels, s.substr(i + 1, end - i - 1))));
      i = end;
      continue;
    }
    if (c == '\\') {
      size_t j = i;
      while (j < s.size() && s[j] != ':' && s[j] != '>' && s[j] != '<' && s[j] != '=') j++;
      // After "=" a complete quoted text is required, otherwise the whole line is rejected. It is
      // copied as one piece, so "^" and "$" inside it are not replaced.
      if (j < s.size() && s[j] == '=') {
        if (j + 1 >= s.size() || s[j + 1] != '"') return false;
        size_t close = closing_quote(s, j + 1);
        if (close >= s.size()) return false;
        j = close + 1;
      }
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    out.push_back(c);
    i++;
  }
  return true;
}

// Reads a term list from i; false at the first invalid term.
bool read_terms(mcatobj_line* r, const std::string& s, size_t i, bool exclusion) {
  while (i < s.size()) {
    // The dash is optional before each excluded term and is left out of the stored text, because
    // assembly adds the NOT itself.
    if (exclusion && s[i] == '-') i++;
    size_t start = i;
    if (i < s.size() && s[i] == '_') {
      while (i < s.size() && s[i] != ':' && s[i] != '"' && s[i] != ',') i++;
      if (i >= s.size() || s[i] != ':') return false;
      i++;
    }
    if (i >= s.size() || s[i] != '"') return false;
    size_t close = closing_quote(s, i);
    if (close >= s.size()) return false;
    i = close + 1;
    r->terms.push_back(s.substr(start, i - start));
    r->term_count++;
    if (i < s.size()) {
      if (s[i] != ',') return false;
      i++;
    }
  }
  return true;
}

}  // namespace

int parse_mcatobj_line(mcatobj_line* r, std::string* line, const case_mapping* cases,
                       concept_name_registry* labels, const uni_punc_mapping* punctuation) {
  *r = mcatobj_line();
  // This has to look at the line before normalization, which would lower the capitals in the
  // marker's text.
  r->threshold_flag = line->find(MCAT_THRESHOLD_MARKER) != std::string::npos ? 1 : 0;
  bool verbatim = false;
  *line = normalize_line(*line, cases, punctuation, &verbatim);
  const std::string& s = *line;
  size_t i = 0;
  bool valid = true;
  int64_t number = 0;
  for (; i < s.size() && s[i] != ':'; i++) {
    if (s[i] < '0' || s[i] > '9') {
      valid = false;
      continue;
    }
    // Digits stop counting once nine significant ones are held, so the value stays at or below
    // 999999999 and fits the 32-bit field: 1234567890 gives 123456789.
    if (number < 100000000) number = number * 10 + (s[i] - '0');
  }
  r->category_number = static_cast<int32_t>(number);
  if (!valid || i >= s.size()) return 0;
  // The name runs to the next colon, so a colon within it must be written in its encoded form.
  // Decoding comes after the split for that reason.
  size_t name_end = s.find(':', i + 1);
  if (name_end == std::string::npos) return 0;
  r->category_name = decode_colon_name(s.substr(i + 1, name_end - i - 1));
  size_t d = name_end + 1;
  std::string_view def(s.c_str() + d, s.size() - d);
  if (!def.empty() && def[0] == '(') {
    r->rule_flag = 1;
    return copy_rule(r, s, d, verbatim, labels) ? 1 : 0;
  }
  if (def.substr(0, 3) == "MIN" || def.substr(0, 4) == "NEAR") {
    bool min = def[0] == 'M';
    (min ? r->min_flag : r->near_flag) = 1;
    // Four characters are skipped in both cases, "MIN_" or "NEAR", so MIN_2 gives the argument
    // "2". The bounds with std::min keep a line that ends early from indexing past its end.
    size_t from = std::min(d + 4, s.size());
    size_t comma = s.find(',', from);
    if (comma == std::string::npos) comma = s.size();
    (min ? r->min_argument : r->near_argument) = s.substr(from, comma - from);
    return read_terms(r, s, std::min(comma + 1, s.size()), false) ? 1 : 0;
  }
  if (!def.empty() && def[0] == '-') {
    r->exclusion_flag = 1;
    return read_terms(r, s, d, true) ? 1 : 0;
  }
  return read_terms(r, s, d, false) ? 1 : 0;
}

void reset_rule_parts(rule_parts* p) { *p = rule_parts(); }

// Each plain or MIN line becomes its own alternative, and exclusions from all lines share one
// list. A later rule expression replaces an earlier one. min_arguments and min_terms must grow
// together, since min_text uses one index for both.
void add_line_rule_parts(rule_parts* p, const mcatobj_line* l) {
  if (l->exclusion_flag) {
    p->exclusion_terms.insert(p->exclusion_terms.end(), l->terms.begin(), l->terms.end());
  } else if (l->min_flag) {
    p->min_arguments.push_back(l->min_argument);
    p->min_terms.push_back(l->terms);
  } else if (l->near_flag) {
    // A NEAR group has no place in the category's rule.
  } else if (l->rule_flag) {
    p->rule_text = l->rule_text;
    p->rule_flag = 1;
  } else {
    p->groups.push_back(l->terms);
  }
}

namespace {

std::string group_text(const std::vector<std::string>& g) {
  if (g.size() == 1) return g[0];
  std::string out = "(AND";
  for (const std::string& t : g) out += "," + t;
  return out + ")";
}

std::string min_text(const rule_parts* p, size_t k) {
  std::string out = "(MIN_" + p->min_arguments[k];
  for (const std::string& t : p->min_terms[k]) out += "," + t;
  return out + ")";
}

}  // namespace

// A rule expression wins over all other parts. Otherwise groups and MINs are alternatives under
// OR, and exclusions are added as NOTs under an outer AND: group "a","b" with exclusion "x" gives
// (AND,(AND,"a","b"),(NOT,"x")).
int assemble_rule_parts(std::string* out, const rule_parts* p, int32_t* macro_flag) {
  out->clear();
  if (p->rule_flag) {
    *out = p->rule_text;
    // The flag is only ever set here, never cleared, so one variable can collect the answer over
    // many categories.
    if (out->find("_vmac:\"@") != std::string::npos) *macro_flag = 1;
    return 1;
  }
  size_t e = p->exclusion_terms.size(), n = p->groups.size(), m = p->min_terms.size();
  std::string mins;
  // Each MIN carries its own leading comma, so the string can follow an opened operator or a group
  // directly.
  for (size_t k = 0; k < m; k++) mins += "," + min_text(p, k);
  if (e == 0) {
    if (n == 0 && m == 0) return 0;
    if (n == 0) {
      *out = m == 1 ? min_text(p, 0) : "(OR" + mins + ")";
      return 1;
    }
    if (n == 1 && m == 0) {
      // A lone term is still wrapped, as (OR,"a"), so that the rule is a parenthesized expression.
      // An empty group returns 1 with empty output, unlike a category with no parts, which returns
      // 0.
      const auto& g = p->groups[0];
      if (g.empty()) return 1;  // the empty rule
      *out = g.size() == 1 ? "(OR," + g[0] + ")" : group_text(g);
      return 1;
    }
    *out = "(OR";
    for (const auto& g : p->groups) *out += "," + group_text(g);
    *out += mins + ")";
    return 1;
  }
  // Exclusions alone give no rule, as there is nothing positive for them to restrict.
  if (n == 0 && m == 0) return 0;
  // With MINs but no groups the NOTs come first: (AND,(NOT,"x"),(MIN_2,"a","b")). Several MINs are
  // joined in an OR, so that one of them is enough.
  if (n == 0) {
    *out = "(AND";
    std::string nots;
    for (size_t k = 0; k < e; k++)
      nots += (k == 0 ? "" : ",") + ("(NOT," + p->exclusion_terms[k] + ")");
    *out += "," + nots;
    if (m > 1) *out += ",(OR";
    *out += mins;
    if (m > 1) *out += ")";
    *out += ")";
    return 1;
  }
  std::string positive;
  if (n > 1) {
    positive = "(OR";
    for (const auto& g : p->groups) positive += "," + group_text(g);
    positive += mins + ")";
  } else if (m == 0) {
    positive = group_text(p->groups[0]);
  } else {
    positive = "(OR," + group_text(p->groups[0]) + mins + ")";
  }
  *out = "(AND," + positive;
  for (const std::string& t : p->exclusion_terms) *out += ",(NOT," + t + ")";
  *out += ")";
  return 1;
}

int quoted_texts_mcatobj_line(std::string* out, const std::string& line) {
  out->clear();
  bool first = true;
  size_t i = line.find('"');
  while (i != std::string::npos) {
    size_t end = line.find('"', i + 1);
    if (!first) out->push_back(',');
    first = false;
    // A last text without a closing quote is taken to the end of the line. Empty texts still add
    // their comma.
    out->append(line, i + 1, (end == std::string::npos ? line.size() : end) - i - 1);
    if (end == std::string::npos) break;
    i = line.find('"', end + 1);
  }
  return 1;
}

std::string decode_colon_name(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 12, "__MV_COLON__") == 0) {
      out.push_back(':');
      i += 12;
    } else {
      out.push_back(name[i++]);
    }
  }
  return out;
}

int resolve_macro_names(std::string* out, const std::string& line, const hash_string* names) {
  out->clear();
  static constexpr char kRef[] = "_vmac:\"@";
  size_t i = 0;
  for (;;) {
    size_t at = line.find(kRef, i);
    if (at == std::string::npos) {
      out->append(line, i, std::string::npos);
      return 1;
    }
    // The size of kRef includes its NUL, hence the minus one. The "@" is kept and only the name is
    // replaced: with Cars at index 4, _vmac:"@Cars" becomes _vmac:"@4".
    size_t name_start = at + sizeof(kRef) - 1;
    out->append(line, i, name_start - i);
    size_t quote = line.find('"', name_start);
    if (quote == std::string::npos) quote = line.size();
    std::string name = line.substr(name_start, quote - name_start);
    uint32_t index = find_hash_string(name.c_str(), names);
    // This value is the lookup's answer for a name that is not in the table, so it cannot serve as
    // a rule index.
    if (index == 100000000) {
      std::string message = "Unknown macro name: " + name + ".";
      p_throw(0, message.c_str());
      return 0;
    }
    *out += std::to_string(index);
    *out += '"';
    i = quote < line.size() ? quote + 1 : quote;
  }
}
