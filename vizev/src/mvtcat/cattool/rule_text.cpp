/*
 * Rewrites category rules as text, without building a parse tree. Inflection copies a rule through
 * byte by byte, holds back the field key of a quoted term, picks language resources for the term
 * and writes the key, the leading words and the suffix again around each form. Normalization first
 * decides whether the text is a rule or a list of term lines and then filters white space
 * accordingly. Macro ordering reads the whole list into memory and passes over it repeatedly,
 * writing the lines whose macros are already written, until a pass makes no progress or leaves
 * nothing waiting.
 */
#include "mvtcat/cattool/rule_text.h"

#include <cstring>
#include <memory>
#include <unordered_set>

#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtkzo/case.h"
#include "mvuni/unicode_db.h"
#include "mvuni/utf8_utf16.h"

namespace {

struct term_marker {
  bool present = false;
  char pos = 0;  // N, V, A (upper case) or 0
  std::string language;
  bool keep_case = false;
};

// Whether an inflection marker starts at p (at "@"): then fills m and the
// marker's length.
bool read_marker(const char* p, term_marker* m, size_t* length) {
  // The parts are read in a fixed order and must end at the closing quote; otherwise m and length
  // stay untouched and the "@" counts as plain text. For @N:en_C" the length is 7, which puts the
  // caller on the quote.
  const char* q = p + 1;
  term_marker r;
  r.present = true;
  if (*q == 'N' || *q == 'n' || *q == 'V' || *q == 'v' || *q == 'A' || *q == 'a') {
    r.pos = static_cast<char>(std::toupper(static_cast<unsigned char>(*q)));
    q++;
  }
  // Both code bytes are tested before they are taken, so a marker cut short by the quote or the
  // end of the rule is not read past.
  if (*q == ':' && q[1] != 0 && q[1] != '"' && q[2] != 0 && q[2] != '"') {
    r.language.assign(q + 1, 2);
    q += 3;
  }
  if (q[0] == '_' && q[1] == 'C') {
    r.keep_case = true;
    q += 2;
  }
  if (*q != '"') return false;
  *m = r;
  *length = static_cast<size_t>(q - p);
  return true;
}

// A term suffix after the closing quote: ":N:" or ":N:label:".
size_t suffix_length(const char* p) {
  if (*p != ':') return 0;
  const char* q = p + 1;
  if (*q < '0' || *q > '9') return 0;
  while (*q >= '0' && *q <= '9') q++;
  if (*q != ':') return 0;
  q++;
  // A label counts if it is not empty and a colon closes it: :3:abc: gives 7, while :3:abc, gives
  // 3 and leaves abc in the rule.
  const char* label = q;
  while (*label != 0 && *label != ':' && *label != ',' && *label != ')' && *label != '"') label++;
  if (*label == ':' && label > q) q = label + 1;
  return static_cast<size_t>(q - p);
}

// A byte has a case if the opposite table changes it; digits and signs therefore count as neither
// upper nor lower.
bool upper_byte(uint8_t c, const uint8_t* lower) { return lower[c] != c; }
bool lower_byte(uint8_t c, const uint8_t* upper) { return upper[c] != c; }

std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  const char* p = s.c_str();
  while (*p != 0) {
    uint32_t n = 1;
    out.push_back(static_cast<char16_t>(utf8_char_to_ucs2(&n, p)));
    // A reported length of 0 still moves on by one byte, or the loop would not end.
    p += n == 0 ? 1 : n;
  }
  return out;
}

std::string to_utf8(const std::u16string& s) {
  std::string out;
  char buffer[4];
  for (char16_t u : s) out.append(buffer, static_cast<size_t>(ucs2_to_utf8_char(buffer, u)));
  return out;
}

// The form with the capitalisation pattern of the word.
std::string adjust_case(const std::string& form, const std::string& word, const unicode_db* db) {
  if (db != nullptr) {
    std::u16string w = to_utf16(word);
    w.push_back(0);
    const int pattern =
        case_pattern_utf16_mcatrules(reinterpret_cast<const uint16_t*>(w.data()), db);
    // Pattern 0 leaves the form alone, 1 raises all of it, and 2 raises the first character and
    // lowers the rest: GO turns going into GOING, Go turns it into Going.
    if (pattern == 0) return form;
    std::u16string f = to_utf16(form);
    for (size_t i = 0; i < f.size(); i++) {
      const bool up = pattern == 1 || i == 0;
      const uint16_t m = up ? upper_unicode_db(f[i], db) : lower_unicode_db(f[i], db);
      // A mapping of 0 is taken as no mapping, and the unit stays as it is.
      if (m != 0) f[i] = static_cast<char16_t>(m);
    }
    return to_utf8(f);
  }
  const uint8_t* lower = lower_case_table();
  const uint8_t* upper = upper_case_table();
  const int pattern = case_pattern_bytes_mcatrules(word.c_str(), lower, upper);
  if (pattern == 0) return form;
  std::unique_ptr<d_string, void (*)(d_string*)> s(new_d_string(form.size() + 1), free_d_string);
  if (pattern == 1) {
    upper_case_bytes(s.get(), form.c_str());
    return get_d_string(s.get());
  }
  lower_case_bytes(s.get(), form.c_str());
  // Copied out before s is used again for the first character below.
  std::string out = get_d_string(s.get());
  if (out.empty()) return out;
  // The first character in upper case: one byte, or a whole UTF-8 character.
  uint32_t n = 1;
  utf8_char_to_ucs2(&n, out.c_str());
  if (n == 0) n = 1;
  upper_case_bytes(s.get(), out.substr(0, n).c_str());
  return get_d_string(s.get()) + out.substr(n);
}

struct triple {
  const language_pkg* package = nullptr;
  language_pkg_context* context = nullptr;
  language_pkg_work* work = nullptr;
};

// Gives an empty triple unless the index lies within all three lists, so lists of unequal length
// are not overrun. Callers test the package to see whether an entry was found.
triple entry_of(int index, const std::vector<language_pkg*>* packages,
                const std::vector<language_pkg_context*>* contexts,
                const std::vector<language_pkg_work*>* works) {
  triple t;
  if (packages == nullptr || contexts == nullptr || works == nullptr || index < 0) return t;
  const size_t i = static_cast<size_t>(index);
  if (i >= packages->size() || i >= contexts->size() || i >= works->size()) return t;
  t.package = (*packages)[i];
  t.context = (*contexts)[i];
  t.work = (*works)[i];
  return t;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The key of a rule list line: the text between its first two colons (the
// whole line without a second colon).
std::string line_key(const std::string& line) {
  size_t first = line.find(':');
  if (first == std::string::npos) return line;
  size_t second = line.find(':', first + 1);
  // With a single colon the key is the text after it; the whole line serves as key if there is no
  // colon at all. For 12:name:rule the key is name.
  if (second == std::string::npos) return line.substr(first + 1);
  return line.substr(first + 1, second - first - 1);
}

// Finds macro uses by plain text search for this exact spelling. The list is cleared first so one
// vector can serve line after line, and a name used twice is listed twice.
void macros_of(const std::string& line, std::vector<std::string>* names) {
  names->clear();
  static const char mark[] = "_vmac:\"@";
  size_t at = 0;
  while ((at = line.find(mark, at)) != std::string::npos) {
    at += sizeof mark - 1;
    size_t end = line.find('"', at);
    if (end == std::string::npos) end = line.size();
    names->push_back(line.substr(at, end - at));
    at = end;
  }
}

}  // namespace

int case_pattern_bytes_mcatrules(const char* word, const uint8_t* lower, const uint8_t* upper) {
  const uint8_t a = static_cast<uint8_t>(word[0]);
  // The second byte is read only if the first is not the NUL, so an empty word is allowed; it
  // gives 2, as does a one-byte word.
  const uint8_t b = a == 0 ? 0 : static_cast<uint8_t>(word[1]);
  if (a != 0 && b != 0 && upper_byte(a, lower) && upper_byte(b, lower)) return 1;
  if (a != 0 && b != 0 && lower_byte(a, upper) && lower_byte(b, upper)) return 0;
  return 2;
}

int case_pattern_utf16_mcatrules(const uint16_t* word, const unicode_db* db) {
  if (word[0] == 0 || word[1] == 0) return 2;
  if (is_uppercase_letter_unicode_db(word[0], db) && is_uppercase_letter_unicode_db(word[1], db))
    return 1;
  if (is_lowercase_letter_unicode_db(word[0], db) && is_lowercase_letter_unicode_db(word[1], db))
    return 0;
  return 2;
}

// Walks the rule once, copying what lies outside quoted terms and replacing each term that can be
// inflected. The filter fields of the chosen context are overwritten along the way, so a context
// must not be in use elsewhere during the call.
int inflect_rule_terms_mcatrules(std::string* out, const char* rule,
                                 const std::unordered_map<std::string, int>* codes,
                                 const std::vector<language_pkg*>* packages,
                                 const std::vector<language_pkg_context*>* contexts,
                                 const std::vector<language_pkg_work*>* works, int marked_only,
                                 int noun, const language_pkg* default_package,
                                 language_pkg_context* default_context,
                                 language_pkg_work* default_work, const unicode_db* db) {
  out->clear();
  std::unique_ptr<d_string, void (*)(d_string*)> forms(new_d_string(100), free_d_string);
  std::string key;  // field key held for the next quoted term
  const char* p = rule;
  while (*p != 0) {
    if (*p != '"') {
      if (*p == ',' && p[1] == '_') {
        // A fielded term: its key ends at ":" or "="; comparison terms and
        // anything else pass through as they are.
        const char* q = p + 2;
        while (*q != 0 && *q != ':' && *q != '=' && *q != '<' && *q != '>' && *q != ',' &&
               *q != ')' && *q != '"')
          q++;
        out->push_back(',');
        if ((*q == ':' || *q == '=') && q[1] == '"') {
          // The key runs from the underscore through the ":" or "=" and is held back because it
          // must stand before each form, inside the group: ,_f:"run" becomes
          // ,(OR,_f:"run",_f:"runs") if those are the forms. The comma is already written.
          key.assign(p + 1, static_cast<size_t>(q + 1 - (p + 1)));
          p = q + 1;
          continue;
        }
        p++;
        continue;
      }
      out->push_back(*p++);
      continue;
    }
    // A quoted term.
    p++;
    std::string text;
    term_marker marker;
    size_t last_blank = std::string::npos;
    while (*p != 0) {
      if (*p == '\\' && p[1] == '"') {
        // The backslash is kept with the quote, so the text can be written back between quotes
        // unchanged.
        text.append(p, 2);
        p += 2;
        continue;
      }
      if (*p == '"') break;
      size_t length = 0;
      // A leading "@" is not tried as a marker, because it starts a macro name.
      if (*p == '@' && !text.empty() && read_marker(p, &marker, &length)) {
        p += length;
        break;
      }
      if (*p == ' ') last_blank = text.size();
      text.push_back(*p++);
    }
    if (*p == '"') p++;
    const size_t sl = suffix_length(p);
    const std::string suffix(p, sl);
    p += sl;
    // The resources of the term.
    triple t;
    bool has_triple = false;
    if (!marker.language.empty() && codes != nullptr) {
      auto found = codes->find(marker.language);
      if (found != codes->end()) {
        t = entry_of(found->second, packages, contexts, works);
        has_triple = t.package != nullptr;
      }
    }
    // The fallback is for a term with no language or an unknown code. A known code whose entry has
    // no package gets no substitute language, and the term is written back as it stands.
    if (!has_triple && (marker.language.empty() || codes == nullptr ||
                        codes->find(marker.language) == codes->end())) {
      if (default_package != nullptr && default_context != nullptr && default_work != nullptr) {
        t = {default_package, default_context, default_work};
        has_triple = true;
      } else if (codes != nullptr) {
        auto en = codes->find("en");
        if (en != codes->end()) {
          t = entry_of(en->second, packages, contexts, works);
          has_triple = t.package != nullptr;
        }
      }
    }
    const char* keep_mark = marker.keep_case ? "_C" : "";
    if (!has_triple || text[0] == '@' || (marked_only && !marker.present)) {
      *out += key + "\"" + text + keep_mark + "\"" + suffix;
      // Dropped once used, or the next plain term would inherit this field.
      key.clear();
      continue;
    }
    if (t.context != nullptr) {
      char letter = 0;
      if (noun || marker.pos == 'N')
        letter = 'N';
      else if (marker.pos == 'V' || marker.pos == 'A')
        letter = marker.pos;
      // Set for each term, also to off, since the context still holds the filter of the previous
      // term. A nonzero noun overrides the marker's own part of speech.
      t.context->filter = letter != 0;
      t.context->filter_letter = letter;
    }
    // Only the last word is inflected: "hot dog" splits at blank 3 into head "hot" and last "dog",
    // and the head is repeated before each form.
    std::string head;
    std::string last = text;
    if (last_blank != std::string::npos) {
      head = text.substr(0, last_blank);
      last = text.substr(last_blank + 1);
    }
    uint32_t n = analyze_word_language_pkg(forms.get(), last.c_str(), t.context, t.package, t.work);
    std::vector<std::string> list;
    const char* s = get_d_string(forms.get());
    // The buffer holds n NUL-ended forms one after another, so each step skips the form and its
    // NUL.
    for (uint32_t k = 0; k < n; k++) {
      list.emplace_back(s);
      s += list.back().size() + 1;
    }
    // With no forms the word stands for itself, which keeps the group from being empty.
    if (list.empty()) list.push_back(last);
    *out += "(OR";
    for (const std::string& form : list) {
      *out += "," + key + "\"";
      if (!head.empty()) *out += head + " ";
      *out += marker.keep_case ? adjust_case(form, last, db) : form;
      *out += std::string(keep_mark) + "\"" + suffix;
    }
    *out += ")";
    key.clear();
  }
  return 1;
}

int normalize_rule_text_mcatrules(std::string* out, const char* text) {
  out->clear();
  const char* p = text;
  while (blank(*p)) p++;
  // A text that begins with one of these is treated as a rule, any other as a list of term lines.
  // Any match will do, so the order is free.
  static const char* const operators[] = {
      "(AND", "(OR",   "(NOT", "(MIN",   "(DIST",      "(MINOC",    "(START",  "(END",
      "(ORD", "(SENT", "(PAR", "(NOTIN", "(NOTINSENT", "(NOTINPAR", "(ORDDIST"};
  bool is_rule = false;
  for (const char* op : operators)
    if (std::strncmp(p, op, std::strlen(op)) == 0) is_rule = true;
  if (is_rule) {
    bool quoted = false;
    size_t backslashes = 0;  // run of backslashes right before the current byte
    for (; *p != 0; p++) {
      const char c = *p;
      if (quoted) {
        // An even run of backslashes escapes only itself, so the quote closes the term; after an
        // odd run the quote is part of the text.
        if (c == '"' && backslashes % 2 == 0) quoted = false;
        out->push_back(c == '\r' || c == '\n' ? ' ' : c);
        backslashes = c == '\\' ? backslashes + 1 : 0;
        continue;
      }
      if (blank(c)) continue;
      if (c == ',') {
        // An empty term is dropped with its comma.
        const char* q = p + 1;
        while (blank(*q)) q++;
        if (q[0] == '"' && q[1] == '"') {
          // Lands on the second quote, which the loop then steps over; (OR,"a", "","b") becomes
          // (OR,"a","b").
          p = q + 1;
          continue;
        }
      }
      if (c == '"') quoted = true;
      backslashes = 0;
      out->push_back(c);
    }
    return !out->empty();
  }
  // A break is held until the next non-blank byte, so empty lines and a final line end leave
  // nothing behind. Blanks before a break are kept: "cat", an empty line and "  dog " give "cat",
  // a line feed and "dog ".
  bool after_break = false;
  for (; *p != 0; p++) {
    if (*p == '\r' || *p == '\n') {
      after_break = true;
      continue;
    }
    if (after_break) {
      if (blank(*p)) continue;
      out->push_back('\n');
      after_break = false;
    }
    out->push_back(*p);
  }
  return !out->empty();
}

int order_macro_rules_mcatrules(const char* output, const char* input,
                                std::vector<std::string>* left) {
  // The input is read completely and closed at the end of this block, before the output is opened.
  std::vector<std::string> lines;
  {
    file_own in(std::fopen(input, "rb"));
    if (in == nullptr) {
      P_THROWF(0, "Unable to open %s.\n", input);
      return -1;
    }
    std::string line;
    while (read_text_line(in.get(), &line, true))
      if (!line.empty()) lines.push_back(line);
  }
  checked_save save(output);
  if (save.stream() == nullptr) {
    P_THROWF(0, "%s: cannot open file for writing\n", output);
    return -1;
  }
  std::unordered_set<std::string> written;
  std::vector<std::string> names;
  // Points into lines, which must not change from here on.
  std::vector<const std::string*> deferred;
  for (;;) {
    deferred.clear();
    size_t wrote = 0;
    for (const std::string& line : lines) {
      macros_of(line, &names);
      bool ready = true;
      for (const std::string& n : names)
        if (written.count(n) == 0) ready = false;
      if (!ready) {
        deferred.push_back(&line);
        continue;
      }
      std::string key = line_key(line);
      // Skips lines written in an earlier pass as well as repeated names. As this follows the
      // macro test, a repeated name whose macros are missing is still counted as left out.
      if (written.count(key) != 0) continue;
      std::fprintf(save.stream(), "%s\n", line.c_str());
      // Recorded at once, so later lines of the same pass can already use this macro.
      written.insert(key);
      wrote++;
    }
    if (deferred.empty() || wrote == 0) break;
  }
  for (const std::string* line : deferred) {
    p_diag("Rule left out: its macros are undefined or cyclic: %s\n", line->c_str());
    if (left != nullptr) left->push_back(*line);
  }
  // The left-out lines are already reported and appended by now, so left may be filled even when
  // the result is -1.
  if (!save.commit()) {
    P_THROWF(0, "%s: cannot open file for writing\n", output);
    return -1;
  }
  return static_cast<int>(deferred.size());
}
