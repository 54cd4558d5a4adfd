/*
 * Turns job text into work: the text is split into statements, macro references are replaced, and
 * a step's statements are gathered until RUN, QUIT, the next step or the end of the text makes the
 * step run. Sorting, printing and CSV import and export are done here; other procedures and DATA
 * steps are handed on. The parts share the session: its store holds the data sets, its log counts
 * the errors that become a job's result, and its last data set name stands in for a missing DATA=.
 * Data sets are written between a begun step and its commit or rollback.
 */
#include "job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "csv.h"
#include "row_step.h"
#include "session.h"
#include "statements.h"
#include "stop_cleanup.h"
#include "text_util.h"
#include "transcode.h"

namespace qel {
namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Decimal number syntax: an optional sign, digits with an optional point,
// an optional exponent. No blanks, hex, "inf" or "nan".
bool decimal_syntax(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail here.
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < n && isdigit(static_cast<unsigned char>(t[i]))) ++i, ++e;
    // An exponent mark needs a digit after it: "1e5" passes, "1e" and "1e+" fail.
    if (e == 0) return false;
  }
  return i == n;
}

// A decimal number, blanks around it allowed (for values the user declared
// numeric).
bool parse_number(const std::string& s, double& v) {
  std::string t = trim(s);
  // strtod alone would also take hex, "inf" and "nan", so the syntax is checked before it sees the
  // text.
  if (!decimal_syntax(t)) return false;
  char* end = nullptr;
  // strtod reports a number out of range through errno and does not clear it on success, so an old
  // value would look like a failure. "1e400" is refused this way.
  errno = 0;
  v = strtod(t.c_str(), &end);
  return end && *end == 0 && errno == 0 && std::isfinite(v);
}

// Fifteen digits are tried first because they give the short form: 0.1 becomes "0.1", where 17
// digits would give "0.10000000000000001". If that text reads back as another number, as it does
// for 1/3, 17 digits are used, which are enough to restore a double. NaN becomes an empty text.
std::string format_number(double v) {
  if (std::isnan(v)) return "";
  char buf[40];
  snprintf(buf, sizeof buf, "%.15g", v);
  if (strtod(buf, nullptr) != v) snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A value that a numeric column keeps exactly: stored as a number it is
// written back as the same text. "007", "0x10", "-0", "1.50" and integers
// past 2^53 are not.
bool exact_number(const std::string& t, double& v) {
  // parse_number allows blanks around the number, but a numeric column would lose them, so a text
  // such as " 12" is refused here.
  if (!parse_number(t, v) || t != trim(t)) return false;
  // "-0" would pass the comparison below, because negative zero is formatted as "-0" again; this
  // test is what refuses it.
  if (v == 0 && std::signbit(v)) return false;
  // "1.50" comes back as "1.5" and "9007199254740993" as "9007199254740992", so neither counts as
  // exact.
  return format_number(v) == t;
}

// A blank text or a lone point means a missing value. The import asks this before it tries a
// number, so a "." does not turn a numeric column into text.
bool missing_text(const std::string& t) {
  std::string u = trim(t);
  return u.empty() || u == ".";
}

// Option list of a host procedure: NAME=value pairs, each NAME one of
// `allowed`.
bool proc_options(session& s, const std::string& text, std::initializer_list<const char*> allowed,
                  std::map<std::string, std::string>& opts) {
  std::vector<stmt_token> toks;
  std::string err;
  if (!tokenize_statement(text, toks, &err)) {
    s.log.error("The statement is not valid: " + err + ".");
    return false;
  }
  // toks[0] is the procedure name
  for (size_t i = 1; i + 1 < toks.size();) {
    // Finds a parenthesis right after NAME=value. For PRINT DATA=A(...) the tokens PRINT, DATA, =,
    // A and ( have the indexes 0 to 4, so i is 4 and toks[i - 3] is the option name. The test i >=
    // 3 keeps the look back inside the list.
    if (toks[i].kind == stmt_token::punct && toks[i].text == "(" && i >= 3 &&
        toks[i - 2].text == "=") {
      s.log.error("PROC " + toks[0].text + " takes no data set options (" + toks[i - 3].text + "=" +
                  toks[i - 1].text +
                  "(...)); data set options apply where a module procedure or the DATA step's "
                  "SET statement reads a data set.");
      return false;
    }
    // The loop condition covers toks[i + 1], but toks[i + 2] may be read only after the size test.
    // An end token there means NAME= with nothing after it.
    if (toks[i].kind != stmt_token::name || toks[i + 1].text != "=" || i + 2 >= toks.size() ||
        toks[i + 2].kind == stmt_token::end) {
      s.log.error("The option " + toks[i].text + " is not valid here; write NAME=value.");
      return false;
    }
    bool known = false;
    for (const char* a : allowed) known = known || toks[i].text == a;
    if (!known) {
      std::string list;
      for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a + "=";
      s.log.error("PROC " + toks[0].text + " has no option " + toks[i].text +
                  "=; its options are " + list + ".");
      return false;
    }
    const stmt_token& v = toks[i + 2];
    // An option given twice keeps its last value.
    opts[toks[i].text] = v.text;
    i += 3;
  }
  return true;
}

bool need_ds(session& s, const std::map<std::string, std::string>& o, const char* key, ds_name& n) {
  auto it = o.find(key);
  if (it == o.end()) {
    // Only DATA= may be left out, and only once the session has a last data set; a missing OUT= is
    // an error.
    if (std::string(key) == "DATA" && !s.last_dataset.empty())
      return parse_ds_name(s.last_dataset, n);
    s.log.error(std::string(key) + "= is required.");
    return false;
  }
  if (!parse_ds_name(it->second, n)) {
    s.log.error("The data set name " + it->second + " is not valid.");
    return false;
  }
  return true;
}

// Makes a variable name from a header text. "2nd score" becomes "_2nd_score", and an empty text at
// index 2 becomes "VAR3". The underscore goes in front of a digit before the cut, so the result
// never passes 32 characters.
std::string sanitize_name(const std::string& raw, size_t index) {
  std::string n;
  for (char c : trim(raw))
    n.push_back(isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_');
  if (n.empty()) n = "VAR" + std::to_string(index + 1);
  if (isdigit(static_cast<unsigned char>(n[0]))) n = "_" + n;
  if (n.size() > 32) n.resize(32);
  return n;
}

// Variable names for the header: each column keeps its cleaned name (at most
// 32 characters) unless an earlier column has it; such a column gets the
// first free "_<k>" suffix (the name cut to make room). Every name that
// differs from its header text is noted in the log.
std::vector<std::string> column_names(session& s, const std::vector<std::string>& header) {
  std::vector<std::string> base(header.size()), names(header.size());
  std::set<std::string> taken;
  for (size_t c = 0; c < header.size(); ++c) {
    base[c] = sanitize_name(header[c], c);
    // Names are compared in upper case, so "a" and "A" clash. This loop covers all columns before
    // any suffix is given out, so a later column that is really called "a_2" keeps its name.
    if (taken.insert(upper(base[c])).second) names[c] = base[c];
  }
  for (size_t c = 0; c < header.size(); ++c) {
    if (!names[c].empty()) continue;
    // The number starts at the column's own position and grows until a name is free. With the
    // header a, A, a_2 the second column tries A_2, finds it taken and becomes A_3. The base is
    // cut to 32 less the suffix length, which is 30 for "_2".
    for (size_t k = c + 1;; ++k) {
      std::string suffix = "_" + std::to_string(k);
      std::string cand = base[c].substr(0, 32 - suffix.size()) + suffix;
      if (taken.insert(upper(cand)).second) {
        names[c] = cand;
        break;
      }
    }
  }
  for (size_t c = 0; c < header.size(); ++c)
    if (names[c] != header[c])
      s.log.note("Column " + std::to_string(c + 1) + " (\"" + header[c] + "\") is named " +
                 names[c] + ".");
  return names;
}

// Parses --types / TYPES=: "name=num" or "name=char" or "name=char(W)",
// separated by commas or blanks. Width 0 means "as wide as the longest
// value".
bool parse_types(const std::string& types, std::map<std::string, variable>& given,
                 std::string* error) {
  std::string t = types;
  // Commas become blanks so that the stream splits on both. It also means that an item may hold no
  // blanks: "a = num" is read as three items, and the first one fails.
  for (char& c : t)
    if (c == ',') c = ' ';
  std::istringstream is(t);
  std::string item;
  while (is >> item) {
    size_t eq = item.find('=');
    std::string kind = eq == std::string::npos ? "" : upper(item.substr(eq + 1));
    variable v;
    bool ok = eq != std::string::npos && eq > 0;
    if (ok && kind == "NUM") {
      v.type = 1;
      v.width = 8;
    } else if (ok && kind == "CHAR") {
      v.type = 2;
      // "CHAR(" takes five characters and ")" one, so more than six leaves something between them.
      // "CHAR(12)" has 8, and the width is the 8 - 6 = 2 characters from index 5.
      v.width = 0;
    } else if (ok && kind.size() > 6 && kind.compare(0, 5, "CHAR(") == 0 && kind.back() == ')') {
      std::string w = kind.substr(5, kind.size() - 6);
      // The limit of five digits comes before strtol, so the number cannot overflow; the range
      // test after it refuses 0 and anything above 32767.
      ok = !w.empty() && w.size() <= 5 && std::all_of(w.begin(), w.end(), [](char ch) {
        return isdigit(static_cast<unsigned char>(ch)) != 0;
      });
      long width = ok ? strtol(w.c_str(), nullptr, 10) : 0;
      ok = ok && width >= 1 && width <= 32767;
      v.type = 2;
      v.width = static_cast<uint32_t>(width);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "The type " + item +
               " is not name=num, name=char or name=char(W) with W from 1 to 32767.";
      return false;
    }
    // The key is in upper case because the import looks types up by the upper-case variable name.
    // A name given twice keeps its last type.
    given[upper(item.substr(0, eq))] = v;
  }
  return true;
}

// Takes digits only, so an empty text, a sign or a blank fails. A negative count can therefore not
// come from the user, which lets PRINT use -1 for "all rows". On failure out is left as it was.
bool parse_count(const std::string& text, long& out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  out = strtol(text.c_str(), nullptr, 10);
  return true;
}

// PROC SORT DATA= OUT=; BY [DESCENDING] var ...: the rows in memory,
// stably sorted (missing numbers and blank texts first, as in ascending
// order), written as a new data set.
void sort_dataset(session& s, const std::map<std::string, std::string>& o,
                  const std::vector<std::string>& stmts) {
  ds_name in, out;
  if (!need_ds(s, o, "DATA", in)) return;
  // Without OUT= the sorted rows replace the input data set.
  if (!o.count("OUT"))
    out = in;
  else if (!need_ds(s, o, "OUT", out))
    return;
  std::vector<stmt_token> toks;
  std::string err;
  // The first statement is the PROC line itself, so exactly two statements means a single BY.
  if (stmts.size() != 2 || !tokenize_statement(stmts[1], toks, &err) || toks.empty() ||
      toks[0].text != "BY") {
    s.log.error("PROC SORT needs one BY statement.");
    return;
  }
  auto r = s.store.open_read(in, &err);
  if (!r) {
    s.log.error(err);
    return;
  }
  std::vector<variable> vars = r->vars();
  std::vector<std::pair<size_t, bool>> keys;  // variable, descending
  bool descending = false;
  for (size_t i = 1; i < toks.size() && toks[i].kind != stmt_token::end; ++i) {
    // The word applies to the next variable only: BY DESCENDING A B sorts A downwards and B
    // upwards.
    if (toks[i].kind == stmt_token::name && toks[i].text == "DESCENDING") {
      descending = true;
      continue;
    }
    size_t k = 0;
    while (k < vars.size() && !same_name(vars[k].name, toks[i].text)) ++k;
    if (k == vars.size()) {
      s.log.error("The BY variable " + toks[i].text + " is not in " + in.text() + ".");
      return;
    }
    keys.push_back({k, descending});
    descending = false;
  }
  struct sort_row {
    std::vector<std::string> texts;
    std::vector<double> numbers;
  };
  std::vector<sort_row> rows;
  while (r->next()) {
    sort_row x;
    for (size_t i = 0; i < vars.size(); ++i) {
      // Negative infinity marks a missing number, which puts it below every finite one; the
      // writing loop turns it back into missing. Both lists get an entry for each variable, so one
      // index serves for either.
      x.numbers.push_back(vars[i].type == 1 && !r->is_missing(i) ? r->number(i) : -HUGE_VAL);
      x.texts.emplace_back(vars[i].type == 1 ? std::string_view() : r->raw_text(i));
    }
    rows.push_back(std::move(x));
  }
  // next() also returns false when reading fails. Without this test a partly read data set would
  // be sorted and could replace its own input.
  if (!r->error().empty()) {
    s.log.error(r->error());
    return;
  }
  // The output may be the same data set, so the reader is closed before the writing step begins.
  r.reset();
  // The first key that differs decides. For a descending key the test is turned round, not the
  // finished list, so rows with equal keys keep their input order in both directions. Texts
  // compare by their bytes, so "Z" comes before "a".
  std::stable_sort(rows.begin(), rows.end(), [&](const sort_row& a, const sort_row& b) {
    for (const auto& [k, desc] : keys) {
      int c = vars[k].type == 1 ? (a.numbers[k] < b.numbers[k]   ? -1
                                   : a.numbers[k] > b.numbers[k] ? 1
                                                                 : 0)
                                : a.texts[k].compare(b.texts[k]);
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return false;
  });
  if (!s.store.begin_step(&err)) {
    s.log.error(err);
    return;
  }
  auto w = s.store.create(out, vars, &err);
  // If create fails, w is null and the loop does not run; if a row fails, w is reset and the loop
  // ends. The one test below then covers both cases and rolls the step back.
  for (size_t i = 0; w && i < rows.size(); ++i) {
    for (size_t c = 0; c < vars.size(); ++c) {
      if (vars[c].type == 1) {
        if (rows[i].numbers[c] == -HUGE_VAL)
          w->set_missing(c);
        else
          w->set_number(c, rows[i].numbers[c]);
      } else {
        w->set_text(c, rows[i].texts[c]);
      }
    }
    if (!w->write_row(&err)) w.reset();
  }
  if (!w) {
    s.store.rollback_step();
    s.log.error(err);
    return;
  }
  // The writer is closed before the commit. The data set becomes the session's last one only after
  // the commit has succeeded, so a failed sort leaves that name alone.
  w.reset();
  if (!s.store.commit_step(&err)) {
    s.log.error(err);
    return;
  }
  s.last_dataset = out.text();
  s.log.note("The data set " + out.text() + " has " + std::to_string(rows.size()) +
             " observations, sorted.");
}

void run_host_proc(session& s, const std::string& proc, const std::vector<std::string>& stmts) {
  std::map<std::string, std::string> o;
  // A name not listed here is handled as PRINT. A new host procedure therefore needs its option
  // list here, a branch below, and its name in the test in run_job_text that leads here.
  bool ok = proc == "IMPORT"   ? proc_options(s, stmts[0], {"FILE", "DATAFILE", "OUT", "TYPES"}, o)
            : proc == "EXPORT" ? proc_options(s, stmts[0], {"DATA", "FILE", "OUTFILE"}, o)
            : proc == "SORT"   ? proc_options(s, stmts[0], {"DATA", "OUT"}, o)
                               : proc_options(s, stmts[0], {"DATA", "OBS"}, o);
  if (!ok) return;
  if (proc == "SORT") {
    sort_dataset(s, o, stmts);
    return;
  }
  // SORT has already returned, since it is the one that needs a second statement.
  if (stmts.size() > 1) {
    s.log.error("Procedure " + proc + " takes no further statements.");
    return;
  }
  std::string err;
  if (proc == "IMPORT") {
    ds_name out;
    // FILE= wins when both spellings are given.
    auto f = o.count("FILE") ? o.find("FILE") : o.find("DATAFILE");
    if (f == o.end()) {
      s.log.error("FILE= is required.");
      return;
    }
    if (!need_ds(s, o, "OUT", out)) return;
    if (!import_csv(s, f->second, out, o.count("TYPES") ? o["TYPES"] : "", &err)) s.log.error(err);
  } else if (proc == "EXPORT") {
    ds_name in;
    auto f = o.count("FILE") ? o.find("FILE") : o.find("OUTFILE");
    if (f == o.end()) {
      s.log.error("FILE= is required.");
      return;
    }
    if (!need_ds(s, o, "DATA", in)) return;
    if (!export_csv(s, in, f->second, &err)) s.log.error(err);
  } else {  // PRINT
    ds_name in;
    // -1 prints all rows. OBS=0 is accepted and prints the headings without rows.
    long obs = -1;
    if (o.count("OBS") && !parse_count(o["OBS"], obs)) {
      s.log.error("OBS=" + o["OBS"] + " is not a number of rows.");
      return;
    }
    if (!need_ds(s, o, "DATA", in)) return;
    if (!print_dataset(s, in, obs, &err)) s.log.error(err);
  }
}

// Decodes one UTF-8 character at `p`; returns its length (0 when the bytes
// are not a valid, shortest-form character).
size_t utf8_char(std::string_view t, size_t p, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(t[p]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The first byte gives the length: C2 to DF two bytes, E0 to EF three, F0 to F4 four. 80 to C1
  // and F5 upwards cannot start a valid character and give 0.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (n == 0 || p + n > t.size()) return 0;
  // The mask keeps the payload bits of the first byte, and each further byte adds six. For E2 82
  // AC, n is 3 and the mask 0F: the value goes from 2 to 82 and then to 20AC (hex).
  cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(t[p + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses forms longer than needed, values past 10FFFF and surrogates. E0 80 AF has the right
  // shape but gives 2F, which is below 800. Two-byte forms need no test here, because C0 and C1
  // were already refused as first bytes.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Byte offset of the first byte that is not valid UTF-8, or npos.
size_t invalid_utf8(std::string_view t) {
  uint32_t cp;
  for (size_t p = 0; p < t.size();) {
    size_t n = utf8_char(t, p, cp);
    if (!n) return p;
    p += n;
  }
  return std::string_view::npos;
}

}  // namespace

size_t char_cut(std::string_view t, size_t max, int32_t encoding) {
  if (t.size() <= max) return t.size();
  if (encoding != kEncUtf8) return max;  // the other session encodings have one byte a character
  // t[cut] is the first byte left out, and it exists because the text is longer than max. If it
  // continues a character, the cut moves back to where that character starts. For the bytes 61 C3
  // A9 and a max of 2, t[2] is A9, so the result is 1 and the two-byte character is dropped whole.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Gives the columns a character takes in a fixed-width display. The combining accent 0301 gives 0,
// the ideograph 4E2D gives 2 and the letter 41 gives 1 (hex). Both ends of a range belong to it.
// Control characters would count as 1 here, but display_text writes them as escapes and does not
// ask.
int display_columns(uint32_t cp) {
  struct range {
    uint32_t lo, hi;
  };
  // Combining marks and zero-width characters.
  static constexpr range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                                    {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1AB0, 0x1AFF},
                                    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064},
                                    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
  // East Asian wide and full-width characters, and emoji.
  static constexpr range kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},  {0x2E80, 0x303E},
      {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const range& r : kZero)
    if (cp >= r.lo && cp <= r.hi) return 0;
  for (const range& r : kWide)
    if (cp >= r.lo && cp <= r.hi) return 2;
  return 1;
}

// Makes a value printable and counts its width in display columns, not bytes. With a limit of 60,
// a value of 60 one-column characters is shown whole, while one of 61 keeps its first 57 and gets
// "...".
std::string display_text(const std::string& value, int32_t encoding, size_t max_columns,
                         size_t* columns) {
  std::string text = value;
  if (encoding != kEncUtf8) {
    std::string u;
    transcode(encoding, kEncUtf8, value, u);
    text = u;
  }
  std::string out;
  size_t width = 0;
  bool cut = false;
  size_t keep_bytes = 0, keep_width = 0;  // the last point where "..." still fits
  for (size_t p = 0; p < text.size();) {
    uint32_t cp = 0;
    size_t n = utf8_char(text, p, cp);
    // A byte that starts no valid character shows as itself, whatever the
    // decoder left in cp.
    if (n == 0) cp = static_cast<unsigned char>(text[p]) | 0x100;
    std::string piece;
    size_t w;
    // Control characters and undecodable bytes would upset the layout of a listing, so they are
    // written as escapes. A valid two-byte control character shows both bytes: C2 85 becomes
    // \xC2\x85.
    if (n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      unsigned char b = static_cast<unsigned char>(text[p]);
      if (n == 0) n = 1;
      if (cp == '\n' && n == 1)
        piece = "\\n";
      else if (cp == '\t' && n == 1)
        piece = "\\t";
      else if (cp == '\r' && n == 1)
        piece = "\\r";
      else {
        char buf[16];
        for (size_t k = 0; k < n; ++k) {
          b = static_cast<unsigned char>(text[p + k]);
          snprintf(buf, sizeof buf, "\\x%02X", b);
          piece += buf;
        }
      }
      // An escape is plain ASCII, so its bytes and its columns are the same number.
      w = piece.size();
    } else {
      piece.assign(text, p, n);
      w = static_cast<size_t>(display_columns(cp));
    }
    // Whether the text must be cut is known only when a later character does not fit, so the last
    // point with room for three more columns is remembered on the way. The cut at the end goes
    // back to that point.
    if (width + w + 3 <= max_columns) {
      keep_bytes = out.size() + piece.size();
      keep_width = width + w;
    }
    if (width + w > max_columns) {
      cut = true;
      break;
    }
    out += piece;
    width += w;
    p += n;
  }
  if (cut) {
    out.resize(keep_bytes);
    out += "...";
    width = keep_width + 3;
  }
  if (columns) *columns = width;
  return out;
}

namespace {

// Splits job text into statements with the line each one starts on.
bool split_lines(const std::string& text, std::vector<std::string>& out, std::vector<long>* lines,
                 std::string* error) {
  out.clear();
  if (lines) lines->clear();
  std::string cur;
  size_t i = 0, n = text.size();
  long line = 1, first = 0;
  bool start = true;  // at the start of a statement (only blanks so far)
  // Counts the line ends in the skipped bytes. CR LF counts once, at the LF, and a CR alone counts
  // too. Code that moves i over anything that may hold a line end has to call this, or later
  // messages name the wrong line.
  auto advance = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= n || text[k + 1] != '\n'))) ++line;
  };
  while (i < n) {
    char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) {
        if (error)
          *error = "the comment that starts on line " + std::to_string(line) + " is not closed";
        return false;
      }
      cur.push_back(' ');
      advance(i, e + 2);
      i = e + 2;
      continue;
    }
    // A star opens a comment only at the start of a statement; elsewhere, as in x = a*b, it is
    // ordinary text. Such a comment runs to the next semicolon, even one inside quotes, or to the
    // end of the text.
    if (start && c == '*') {
      size_t e = text.find(';', i);
      size_t to = e == std::string::npos ? n : e + 1;
      advance(i, to);
      i = to;
      continue;
    }
    if (!isspace(static_cast<unsigned char>(c)) && start) first = line;
    // Quoted text is copied whole, because semicolons and comment marks in it mean nothing. A
    // doubled quote does not end it: in 'it''s' j steps over both middle quotes and goes on.
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;;) {
        if (j >= n) {
          if (error)
            *error =
                "the quoted string that starts on line " + std::to_string(line) + " is not closed";
          return false;
        }
        if (text[j] == c) {
          if (j + 1 < n && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      cur.append(text, i, j + 1 - i);
      advance(i, j + 1);
      i = j + 1;
      start = false;
      continue;
    }
    if (c == ';') {
      out.push_back(trim(cur));
      // Empty statements are kept as well, so that both lists have the same length and one index
      // fits both.
      if (lines) lines->push_back(start ? line : first);
      cur.clear();
      start = true;
      ++i;
      continue;
    }
    if (!isspace(static_cast<unsigned char>(c))) start = false;
    cur.push_back(c);
    advance(i, i + 1);
    ++i;
  }
  // Only blanks and comments may follow the last semicolon; otherwise the whole text is refused.
  if (!trim(cur).empty()) {
    if (error) *error = "the statement on line " + std::to_string(first) + " does not end with ';'";
    return false;
  }
  return true;
}

// A short name of a statement for messages: "PROC PRINT", "LIBNAME", ...
std::string statement_label(const std::string& st) {
  std::vector<stmt_token> toks;
  std::string err;
  size_t k = 0;
  while (k < st.size() && !isspace(static_cast<unsigned char>(st[k])) && st[k] != '=') ++k;
  std::string head = upper(st.substr(0, k));
  // A PROC whose name cannot be read falls back to its first word, so a message still gets a
  // label.
  if (head == "PROC" && tokenize_statement(trim(st.substr(k)), toks, &err) && !toks.empty() &&
      toks[0].kind == stmt_token::name)
    return "PROC " + toks[0].text;
  return head.size() > 20 ? head.substr(0, 20) + "..." : head;
}

}  // namespace

bool split_statements(const std::string& text, std::vector<std::string>& out, std::string* error) {
  return split_lines(text, out, nullptr, error);
}

// Replaces macro references in a single pass; an inserted value is not searched again. A point
// right after the name ends the reference and is dropped: with lib set to work, "&lib..x" becomes
// "work.x".
std::string resolve_macros(session& s, const std::string& text) {
  std::string out;
  // Only single-quoted text is left as it is; an apostrophe inside a
  // double-quoted string does not start a quote.
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == 0 && (c == '\'' || c == '"'))
      quote = c;
    else if (quote != 0 && c == quote)
      quote = 0;  // a doubled quote closes and opens again
    // An ampersand counts as a reference only before a letter or an underscore, so "a & b" stays
    // as it is.
    if (c != '&' || quote == '\'' || i + 1 >= text.size() ||
        !(isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      out.push_back(c);
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    std::string name = text.substr(i + 1, j - i - 1);
    std::string value;
    if (s.get_macro(name, value)) {
      out += value;
      if (j < text.size() && text[j] == '.') ++j;
      // The loop adds one, so reading goes on at j, just past the name and its point.
      i = j - 1;
    } else {
      s.log.warning("Apparent symbolic reference " + upper(name) + " not resolved.");
      // Only the ampersand is copied here; the name follows as ordinary characters in the next
      // rounds, so an unknown reference stays in the text unchanged.
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// LIBNAME name "path": binds a library.
void libname_statement(session& s, const std::string& rest) {
  std::string err;
  std::vector<stmt_token> toks;
  // The three tokens are the name, the quoted path and the end token.
  if (!tokenize_statement(rest, toks, &err) || toks.size() != 3 ||
      toks[0].kind != stmt_token::name || toks[1].kind != stmt_token::string) {
    s.log.error("LIBNAME needs a name and a quoted path.");
    return;
  }
  if (!s.store.assign(toks[0].text, toks[1].text, &err))
    s.log.error("LIBNAME " + toks[0].text + ": " + err);
  else
    s.log.note("Library " + toks[0].text + " is bound to " + toks[1].text + ".");
}

// OPTIONS: name=value pairs; a value is a quoted string or a run of
// non-blanks.
void options_statement(session& s, const std::string& rest) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i >= rest.size()) break;
    size_t b = i;
    while (i < rest.size() && (isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '_')) ++i;
    std::string name = upper(rest.substr(b, i - b));
    // A character that cannot be part of a name would leave i where it is and the loop without
    // end, so the rest of the statement is given up.
    if (name.empty()) {
      s.log.error("OPTIONS: " + rest.substr(b) + " is not an option.");
      break;
    }
    // An option without "=" gets this value, so a bare name switches it on.
    std::string value = "1";
    if (i < rest.size() && rest[i] == '=') {
      ++i;
      if (i < rest.size() && (rest[i] == '"' || rest[i] == '\'')) {
        char q = rest[i];
        size_t e = rest.find(q, i + 1);
        // Without a closing quote the value runs to the end of the statement. i then passes the
        // size, which ends the loop.
        if (e == std::string::npos) e = rest.size();
        value = rest.substr(i + 1, e - i - 1);
        i = e + 1;
      } else {
        size_t vb = i;
        while (i < rest.size() && !isspace(static_cast<unsigned char>(rest[i]))) ++i;
        value = rest.substr(vb, i - vb);
      }
    }
    // The encoding is tried first and is not stored as an option when it is refused. The options
    // after it are still read.
    if (name == "ENCODING" && !s.set_session_encoding(value)) {
      s.log.error("The encoding " + value + " is not supported.");
      continue;
    }
    s.set_option(name, value);
  }
}

// %LET name = value.
void let_statement(session& s, const std::string& rest) {
  // The first "=" divides the statement, so a value may hold more of them: %LET a = b=c sets a to
  // "b=c".
  size_t eq = rest.find('=');
  std::string name = trim(rest.substr(0, eq == std::string::npos ? rest.size() : eq));
  if (eq == std::string::npos || name.empty()) {
    s.log.error("%LET needs name = value.");
    return;
  }
  s.set_macro(name, trim(rest.substr(eq + 1)));
}

}  // namespace

// Runs a job and returns how many errors it logged. The whole text is split before anything runs,
// so a job with an open quote or comment does nothing but report it. An error in one statement
// does not stop those after it.
int run_job_text(session& s, const std::string& text) {
  int errors_before = s.log.errors();
  std::vector<std::string> stmts;
  std::vector<long> lines;
  std::string err;
  std::string where_before = s.log.where();
  if (!split_lines(text, stmts, &lines, &err)) {
    s.log.error("The job cannot be read: " + err + ".");
    return s.log.errors() - errors_before;
  }
  // Whether a step begins at or after statement n: only then are the rows a
  // step writes kept in memory for a later step to read.
  std::vector<bool> step_follows(stmts.size() + 1, false);
  // Filled from the end, so each entry builds on the one after it. For PROC, RUN, PROC, RUN the
  // entries are true, true, true, false, plus the extra false at the end.
  for (size_t n = stmts.size(); n-- > 0;) {
    std::string head = upper(stmts[n].substr(0, stmts[n].find_first_of(" \t\r\n=;")));
    step_follows[n] = step_follows[n + 1] || head == "PROC" || head == "DATA";
  }
  size_t at = 0;
  std::string proc;
  std::string proc_where;
  std::vector<std::string> proc_stmts;
  std::vector<long> proc_lines;
  // Runs the gathered step, if there is one, and empties it, so a second call does nothing. The
  // log position moves to the step's own first line, because the statement being read by now is
  // usually the RUN or the next PROC.
  auto finish_proc = [&]() {
    if (proc.empty()) return;
    s.store.set_keep_images(step_follows[at]);
    s.log.set_where(proc_where);
    if (proc == "IMPORT" || proc == "EXPORT" || proc == "PRINT" || proc == "SORT")
      run_host_proc(s, proc, proc_stmts);
    else if (proc == " DATA")
      run_row_step(s, proc_stmts);
    else
      s.run_procedure(proc, proc_stmts, proc_lines);
    proc.clear();
    proc_stmts.clear();
    proc_lines.clear();
  };
  for (size_t n = 0; n < stmts.size(); ++n) {
    at = n;
    const std::string& raw = stmts[n];
    if (raw.empty()) continue;
    std::string where = "line " + std::to_string(lines[n]) + ", " + statement_label(raw);
    s.log.set_where(where);
    // References are replaced when a statement's turn comes, so it sees each %LET already carried
    // out. A gathered statement keeps the text it got here, even though its step runs later.
    std::string st = resolve_macros(s, raw);
    std::string head;
    size_t k = 0;
    while (k < st.size() && !isspace(static_cast<unsigned char>(st[k])) && st[k] != '=') ++k;
    head = upper(st.substr(0, k));
    std::string rest = trim(st.substr(k));
    // "DATA=..." is no step: the word must be followed by a blank or by nothing.
    bool data_step = head == "DATA" && (k >= st.size() || st[k] != '=');
    if (head == "RUN" || head == "QUIT") {
      if (proc.empty()) s.log.warning("RUN without a procedure is ignored.");
      finish_proc();
      continue;
    }
    // While a step is open, all other statements go to it, LIBNAME, OPTIONS and %LET included. The
    // branches below see them only when no step is open.
    if (!proc.empty() && head != "PROC" && !data_step) {
      proc_stmts.push_back(st);
      proc_lines.push_back(lines[n]);
      continue;
    }
    if (data_step) {
      // A DATA step gathers its statements up to RUN like a procedure; the
      // blank keeps it apart from a procedure named DATA.
      finish_proc();
      proc = " DATA";
      proc_where = "line " + std::to_string(lines[n]) + ", DATA";
      proc_stmts.push_back(rest);
      proc_lines.push_back(lines[n]);
      continue;
    }
    if (head == "PROC") {
      // The step before runs first, even when this PROC turns out to have no name. It moves the
      // log position, so that is set back before errors of this statement are logged.
      finish_proc();
      s.log.set_where(where);
      std::vector<stmt_token> toks;
      if (!tokenize_statement(rest, toks, &err) || toks.empty() ||
          toks[0].kind != stmt_token::name) {
        s.log.error("PROC needs a procedure name.");
        continue;
      }
      proc = toks[0].text;
      proc_where = "line " + std::to_string(lines[n]) + ", PROC " + proc;
      proc_stmts.push_back(rest);
      proc_lines.push_back(lines[n]);
    } else if (head == "LIBNAME") {
      libname_statement(s, rest);
    } else if (head == "OPTIONS") {
      options_statement(s, rest);
    } else if (head == "%LET") {
      let_statement(s, rest);
    } else if (head == "%PUT") {
      if (upper(rest) == "_USER_") {
        for (const auto& m : s.macros()) s.log.plain(m.first + "=" + m.second);
      } else {
        s.log.plain(rest);
      }
    } else if (head == "%SYMDEL") {
      if (!s.delete_macro(rest))
        s.log.warning("The macro variable " + upper(rest) + " does not exist.");
    } else {
      s.log.error("Statement is not valid or used out of order: " +
                  (st.size() > 60 ? st.substr(0, 60) : st));
    }
  }
  if (!proc.empty()) {
    s.log.warning("The job ends without RUN; the last procedure runs now.");
    // This is the extra entry of step_follows, which is false: no step comes after, so the rows
    // need not be kept.
    at = stmts.size();
    finish_proc();
  }
  // Back to keeping rows, whatever the last step had set, for the next user of the session.
  s.store.set_keep_images(true);
  s.log.set_where(where_before);
  return s.log.errors() - errors_before;
}

// Returns the job's error count, or 1 for the one error logged here when the file cannot be used.
// Pipes and devices are refused along with directories.
int run_job_file(session& s, const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) {
    s.log.error("The job file " + path + " cannot be read: " + strerror(errno) + ".");
    return 1;
  }
  if (!S_ISREG(sb.st_mode)) {
    s.log.error("The job file " + path +
                (S_ISDIR(sb.st_mode) ? " is a directory." : " is not a regular file."));
    return 1;
  }
  std::string text;
  if (!read_whole_file(path, text)) {
    s.log.error("The job file " + path + " cannot be read.");
    return 1;
  }
  return run_job_text(s, text);
}

namespace {

// One CSV import: the file read twice (the types and widths, then the
// rows), never held in memory. Each step returns false with *error set
// (or its warning logged and *error set).
struct csv_import {
  // A value holds at most this many bytes, and a row at most as many
  // values as a data set holds variables: the reader stops at the first
  // value or row over its bound.
  static constexpr size_t kMaxValue = 32767;
  // What the rows say about each column.
  struct column_facts {
    // A column counts as numeric until a value proves otherwise. The second flag tells whether it
    // had a value at all, because a column with nothing but missing values becomes text. The width
    // starts at 1, so such a column still has one.
    bool numeric = true, any = false;
    size_t width = 1;
  };
  session& s;
  const std::string& file;
  const ds_name& out;
  std::string* error;
  std::map<std::string, variable> given{};
  // Owns the stream and closes it when the import ends in any way; f below is a plain copy of the
  // pointer for reading.
  std::unique_ptr<FILE, int (*)(FILE*)> in{nullptr, &fclose};
  FILE* f = nullptr;
  // Members are initialized in the order they are declared, so the session must stay above this
  // line and above the encoding, which also reads it.
  const size_t max_vars = s.store.max_variables();
  std::vector<std::string> header{}, rec{};
  bool one_column = false;
  std::vector<std::string> names{};
  std::vector<bool> cut_columns{};
  std::vector<column_facts> facts{};
  const int32_t enc = s.session_encoding();
  long bad_utf8_line = 0;
  std::vector<variable> vars{};
  std::optional<csv_reader> first{};  // the first pass, from the header on

  std::string line_of(long line) const { return "Line " + std::to_string(line) + " of " + file; }
  bool open_input();
  bool read_header();
  bool next_row(csv_reader& rd);
  bool scan_columns();
  bool choose_types();
  bool write_rows();
};

// Opens the file to read.
bool csv_import::open_input() {
  struct stat sb;
  // On Linux fopen opens a directory for reading and only the reads fail, so this is asked first
  // to give a clear message.
  if (stat(file.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
    *error = "The file " + file + " is a directory.";
    return false;
  }
  in.reset(fopen(file.c_str(), "rb"));
  if (!in) {
    *error = "The file " + file + " cannot be opened: " + strerror(errno) + ".";
    return false;
  }
  // The file is read twice, once for the types and widths and once for the
  // rows, and never held in memory: a pipe is first copied to a temporary
  // file (removed at once, so it goes with its stream).
  if (fstat(fileno(in.get()), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    const char* dir = getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/qelimportXXXXXX";
    int fd = mkstemp(tmpl.data());
    std::unique_ptr<FILE, int (*)(FILE*)> copy(fd >= 0 ? fdopen(fd, "w+b") : nullptr, &fclose);
    // The open descriptor keeps the data reachable after the name is gone.
    if (fd >= 0) unlink(tmpl.c_str());
    if (!copy) {
      if (fd >= 0) close(fd);
      *error = "The file " + file + " cannot be copied for reading: " + strerror(errno) + ".";
      return false;
    }
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in.get())) > 0)
      if (fwrite(buf, 1, got, copy.get()) != got) break;
    // The last bytes may still be in the stream's buffer, so a full disk can show up as late as
    // this flush.
    if (ferror(in.get()) || ferror(copy.get()) || fflush(copy.get()) != 0) {
      *error = "The file " + file + " could not be read completely.";
      return false;
    }
    in = std::move(copy);
  }
  f = in.get();
  return true;
}

bool csv_import::read_header() {
  rewind(f);
  // The reader is kept in a member because scan_columns goes on with it right after the header
  // row.
  first.emplace(f);
  csv_reader& r = *first;
  r.set_limits(max_vars, kMaxValue);
  // over_limit tells why the reader stopped: 1 for too many values, 2 for a value that is too
  // long. In the second case the row holds the values before the refused one, so its column number
  // is the size plus one.
  if (!r.next(header)) {
    *error = r.over_limit() == 1
                 ? line_of(1) + " has more than " + std::to_string(max_vars) +
                       " columns; a data set holds at most " + std::to_string(max_vars) +
                       " variables. Nothing was imported."
             : r.over_limit() == 2 ? line_of(1) + ": the name of column " +
                                         std::to_string(header.size() + 1) + " is longer than " +
                                         std::to_string(kMaxValue) + " bytes. Nothing was imported."
             : r.error().empty() ? "The file " + file + " has no header row."
                                 : line_of(r.line()) + ": " + r.error() + ".";
    return false;
  }
  // The UTF-8 byte order mark would otherwise count as part of the first column's name.
  if (!header.empty() && header[0].size() >= 3 && header[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
    header[0].erase(0, 3);
  // A blank line is a row with a missing value in a one-column file (that
  // is how such a row is written); elsewhere it is skipped.
  one_column = header.size() == 1;
  names = column_names(s, header);
  // Values of a column whose type is given may be longer: they are cut (a
  // character width) or missing (a number that is no number).
  cut_columns.assign(header.size(), false);
  for (size_t c = 0; c < header.size(); ++c) {
    auto g = given.find(upper(names[c]));
    // A given type without a width has width 0 and does not count: such a column must hold its
    // longest value whole, so a value over the bound is refused and not cut.
    cut_columns[c] = g != given.end() && (g->second.type == 1 || g->second.width > 0);
  }
  facts.assign(header.size(), column_facts{});
  return true;
}

// Reads the next row; false at the end or with `error` set.
bool csv_import::next_row(csv_reader& rd) {
  while (rd.next(rec)) {
    if (!one_column && rec.size() == 1 && rec[0].empty()) continue;
    if (rec.size() != header.size()) {
      *error = line_of(rd.record_line()) + " has " + std::to_string(rec.size()) +
               " fields; the header has " + std::to_string(header.size()) + ".";
      return false;
    }
    return true;
  }
  // The reader has stopped. If none of these cases applies, the error stays empty, and the callers
  // take that as the normal end of the file. For a value that is too long, the size of the row is
  // the index of its column.
  if (rd.over_limit() == 1) {
    *error = line_of(rd.record_line()) + " has more than " + std::to_string(header.size()) +
             " fields; the header has " + std::to_string(header.size()) + ".";
  } else if (rd.over_limit() == 2) {
    *error = line_of(rd.record_line()) + ": a value of " + names[rec.size()] + " is longer than " +
             std::to_string(kMaxValue) + " bytes; a value holds at most " +
             std::to_string(kMaxValue) + " bytes. Nothing was imported.";
  } else if (!rd.error().empty()) {
    *error = line_of(rd.line()) + ": " + rd.error() + ".";
  } else if (ferror(f)) {
    *error = "The file " + file + " could not be read completely.";
  }
  return false;
}

// The first pass: what the rows say about each column.
bool csv_import::scan_columns() {
  csv_reader& r = *first;
  // From here on a row may have as many values as the header. The flagged columns have long values
  // cut, where the others stop the import.
  r.set_limits(header.size(), kMaxValue, cut_columns);
  while (next_row(r)) {
    bool bad = false;
    for (size_t c = 0; c < rec.size(); ++c) {
      const std::string& v = rec[c];
      column_facts& k = facts[c];
      // Only the first bad line is reported, so the check stops once one has been found.
      if (enc == kEncUtf8 && !bad_utf8_line) bad = bad || invalid_utf8(v) != std::string_view::npos;
      // The width is measured before the test for missing values, because a text column stores a
      // "." or blanks as well.
      if (v.size() > k.width) k.width = v.size();
      if (missing_text(v)) continue;
      k.any = true;
      double d;
      // One value that would not come back as the same text makes the whole column text. The
      // values 1, 2.5 and "." leave it numeric; a "007" among them makes it text. Of a cut value
      // only the start is known, so it cannot count as exact.
      if (k.numeric && (r.cut(c) || !exact_number(v, d))) k.numeric = false;
    }
    if (bad) bad_utf8_line = r.record_line();
  }
  if (!error->empty()) return false;
  if (bad_utf8_line) {
    // The bytes are kept as they are; say where they are not UTF-8.
    s.log.warning(line_of(bad_utf8_line) +
                  " is not valid UTF-8; its bytes are kept as they are. Set OPTIONS ENCODING= to "
                  "the file's encoding.");
  }
  return true;
}

// The types and widths: those given, or what the first pass found.
bool csv_import::choose_types() {
  vars.resize(header.size());
  std::vector<std::string> numeric_names;
  for (size_t c = 0; c < header.size(); ++c) {
    vars[c].name = names[c];
    const bool numeric = facts[c].numeric && facts[c].any;
    // Types are matched with the cleaned name, not the header text: a column headed "my col" is
    // given as my_col=num.
    auto g = given.find(upper(names[c]));
    if (g != given.end()) {
      vars[c].type = g->second.type;
      vars[c].width = g->second.type == 1 ? 8 : g->second.width;
      // Each type that is used is taken out, so whatever is left after the loop names no column.
      given.erase(g);
    } else {
      vars[c].type = numeric ? 1 : 2;
      vars[c].width = 0;
      if (numeric) numeric_names.push_back(names[c]);
    }
    // Values are stored whole or not at all (the reader refused longer ones).
    if (vars[c].type == 2 && vars[c].width == 0)
      vars[c].width = static_cast<uint32_t>(std::min(facts[c].width, kMaxValue));
    if (vars[c].type == 1) vars[c].width = 8;
  }
  if (!given.empty()) {
    *error = "The types name a column that the file does not have: " + given.begin()->first + ".";
    return false;
  }
  if (!numeric_names.empty()) {
    std::string list;
    for (const auto& n : numeric_names) list += (list.empty() ? "" : ", ") + n;
    s.log.note("Columns read as numbers: " + list + ".");
  }
  return true;
}

// The second pass: the rows into the data set.
bool csv_import::write_rows() {
  // The rows, read again.
  rewind(f);
  csv_reader rows(f);
  // Reads the header row only to get past it; the variables keep the names from the first pass.
  if (!rows.next(header)) {
    *error = "The file " + file + " changed while it was read.";
    return false;
  }
  rows.set_limits(header.size(), kMaxValue, cut_columns);
  if (!s.store.begin_step(error)) return false;
  auto w = s.store.create(out, vars, error);
  if (!w) {
    // Once the step has begun, every failure up to the commit rolls it back, so no part of the
    // data set stays behind. An open writer is closed before that.
    s.store.rollback_step();
    return false;
  }
  std::vector<long> cut(vars.size(), 0);
  while (next_row(rows)) {
    for (size_t c = 0; c < vars.size(); ++c) {
      const std::string& v = rec[c];
      if (vars[c].type == 1) {
        double d;
        // A cut value with a blank start may hold more further on, so it is not taken for missing;
        // it gets the warning below.
        if (missing_text(v) && !rows.cut(c)) {
          w->set_missing(c);
        } else if (!rows.cut(c) && parse_number(v, d)) {
          // parse_number is looser than the test of the first pass: a column declared num takes "
          // 007 " as 7, though the scan alone would have made it text.
          w->set_number(c, d);
        } else {
          // A long value is named by its start.
          const size_t shown = char_cut(v, 64, enc);
          s.log.warning("Line " + std::to_string(rows.record_line()) + ": the value " +
                        v.substr(0, shown) + (shown < v.size() ? "..." : "") + " of " +
                        vars[c].name + " is not a number; it is missing.");
          w->set_missing(c);
        }
      } else {
        // Only a given width can be too small, since a width from the first pass fits the longest
        // value. The cut is counted, so that one warning covers a column.
        size_t keep = char_cut(v, vars[c].width, enc);
        if (keep < v.size()) ++cut[c];
        w->set_text(c, std::string_view(v).substr(0, keep));
      }
    }
    if (!w->write_row(error)) {
      w.reset();
      s.store.rollback_step();
      return false;
    }
  }
  // The loop also ends when a row is bad or cannot be read. The rows already written are then
  // undone with the step.
  if (!error->empty()) {
    w.reset();
    s.store.rollback_step();
    return false;
  }
  for (size_t c = 0; c < vars.size(); ++c)
    if (cut[c])
      s.log.warning(std::to_string(cut[c]) + " values of " + vars[c].name +
                    " are longer than its width of " + std::to_string(vars[c].width) +
                    " bytes and were cut at a character boundary.");
  // The count is taken while the writer still exists; the writer must be closed before the commit.
  int64_t n = w->rows();
  w.reset();
  if (!s.store.commit_step(error)) return false;
  s.last_dataset = out.text();
  s.log.note("The data set " + out.text() + " has " + std::to_string(n) + " observations and " +
             std::to_string(vars.size()) + " variables.");
  return true;
}

}  // namespace

bool import_csv(session& s, const std::string& file, const ds_name& out, const std::string& types,
                std::string* error) {
  csv_import im{s, file, out, error};
  error->clear();
  if (!parse_types(types, im.given, error)) return false;
  // The order matters: the scan goes on from the header's reader, the types need what the scan
  // found, and the writing needs the types. The first step that fails ends the import.
  return im.open_input() && im.read_header() && im.scan_columns() && im.choose_types() &&
         im.write_rows();
}

bool export_csv(session& s, const ds_name& in, const std::string& file, std::string* error) {
  std::string lib;
  if (s.store.is_library_file(file, &lib)) {
    *error = "The file " + file + " is the database of library " + lib +
             "; the export would destroy it.";
    return false;
  }
  struct stat target;
  bool exists = stat(file.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) {
    *error = "The file " + file + " is a directory.";
    return false;
  }
  // The file is replaced by a rename, which its own permissions would not
  // stop: a file that is read-only (to everyone, or to this user) is kept.
  if (exists && S_ISREG(target.st_mode) &&
      ((target.st_mode & 0222) == 0 || access(file.c_str(), W_OK) != 0)) {
    *error = "The file " + file + " is read-only; it is unchanged.";
    return false;
  }
  // The source is opened before anything is created, so a wrong data set name leaves no file
  // behind.
  auto r = s.store.open_read(in, error);
  if (!r) return false;
  // A regular file is written to a temporary file beside it (beside the
  // file a link points to) and renamed at the end, so a failed export
  // leaves no partial file and keeps an old one. A device or a pipe
  // (/dev/stdout) is written directly.
  bool replace = !exists || S_ISREG(target.st_mode);
  std::string dest = file;
  if (exists && replace) {
    // A rename onto a symbolic link would replace the link itself, so the path is resolved to the
    // file it points to.
    if (char* real = realpath(file.c_str(), nullptr)) {
      dest = real;
      free(real);
    }
  }
  // mkstemp fills in the X characters. The file lies in the target's directory because a rename
  // does not work from one file system to another.
  std::string tmp = dest + ".XXXXXX";
  FILE* f = nullptr;
  // The temporary file goes also when a signal stops the export.
  struct stop_slot {
    int slot = -1;
    // Runs when the function returns, which is after the temporary file has been renamed or
    // removed.
    ~stop_slot() { forget_at_stop(slot); }
  } tmp_at_stop;
  if (replace) {
    int fd = mkstemp(tmp.data());
    if (fd >= 0) tmp_at_stop.slot = remove_at_stop(tmp);
    if (fd >= 0) {
      mode_t mode;
      if (exists) {
        // mkstemp makes a file that only its owner can use, so the mode is set here: an existing
        // file hands on its own.
        mode = target.st_mode & 07777;
      } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file the mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
      }
      f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
      if (!f) {
        // close and unlink may change errno, which the message below still needs.
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
      }
    }
  } else {
    f = fopen(file.c_str(), "wb");
  }
  if (!f) {
    *error = "The file " + file + " cannot be written: " + strerror(errno) + ".";
    return false;
  }
  std::vector<std::string> fields;
  for (const auto& v : r->vars()) fields.emplace_back(trim_right_blanks(v.name));
  // Write errors are not looked at row by row: the stream remembers them, and ferror finds them
  // after the last row.
  write_csv_record(f, fields);
  int64_t n = 0;
  while (r->next()) {
    fields.clear();
    for (size_t i = 0; i < r->vars().size(); ++i)
      fields.push_back(r->vars()[i].type == 1 ? format_number(r->number(i))
                                              : std::string(r->raw_text(i)));
    write_csv_record(f, fields);
    ++n;
  }
  bool written = fflush(f) == 0 && ferror(f) == 0;
  int e = written ? 0 : errno;
  // The data must be on the disk before the rename; after a crash the new name could otherwise
  // stand for an incomplete file.
  if (written && replace && fsync(fileno(f)) != 0) {
    written = false;
    e = errno;
  }
  if (fclose(f) != 0 && written) {
    written = false;
    e = errno;
  }
  // The rename comes last in the condition, so it is tried only when everything was read and
  // written. Until then the old file stays in place.
  if (!r->error().empty() || !written || (replace && rename(tmp.c_str(), dest.c_str()) != 0)) {
    // With no other failure it was the rename that failed. Its errno is taken before unlink can
    // change it.
    if (written && r->error().empty()) e = errno;
    if (replace) unlink(tmp.c_str());
    *error = !r->error().empty()
                 ? r->error()
                 : "The file " + file + " could not be written" +
                       (e ? std::string(": ") + strerror(e) : std::string()) + "; it is unchanged.";
    return false;
  }
  s.log.note(std::to_string(n) + " observations of " + in.text() + " were written to " + file +
             ".");
  return true;
}

bool print_dataset(session& s, const ds_name& in, long max_rows, std::string* error) {
  auto r = s.store.open_read(in, error);
  if (!r) return false;
  // This refers to the reader's own list, so the reader has to live until the last line is
  // printed.
  const auto& vars = r->vars();
  int32_t enc = s.session_encoding();
  struct shown {
    std::string text;
    size_t columns;
  };
  auto show = [&](const std::string& v) {
    shown c;
    c.text = display_text(v, enc, 60, &c.columns);
    return c;
  };
  // All cells are held in memory, because the column widths must be known before the first line
  // goes out. It also means that a read error prints no part of the table.
  std::vector<std::vector<shown>> cells;
  std::vector<size_t> width(vars.size() + 1, 0);
  long n = 0;
  // The limit is tested before next(), so no row is read beyond it.
  while ((max_rows < 0 || n < max_rows) && r->next()) {
    std::vector<shown> row;
    row.push_back(show(std::to_string(++n)));
    for (size_t i = 0; i < vars.size(); ++i)
      row.push_back(vars[i].type == 1 ? show(r->is_missing(i) ? "." : format_number(r->number(i)))
                                      : show(std::string(r->raw_text(i))));
    cells.push_back(std::move(row));
  }
  if (!r->error().empty()) {
    *error = r->error();
    return false;
  }
  std::vector<shown> head;
  head.push_back(show("Obs"));
  for (size_t i = 0; i < vars.size(); ++i)
    head.push_back(show(std::string(trim_right_blanks(vars[i].name))));
  for (size_t i = 0; i < head.size(); ++i) width[i] = std::max(width[i], head[i].columns);
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].columns);
  auto cell = [&](const shown& t, size_t i, bool right) {
    // Pads by display columns, since a byte count would misalign accented or wide characters. The
    // min keeps the unsigned subtraction from wrapping round. In a column of width 5 a numeric
    // "12" gets three blanks in front, a text "ab" three behind.
    std::string pad(width[i] - std::min(width[i], t.columns), ' ');
    return right ? pad + t.text : t.text + pad;
  };
  auto emit = [&](const std::vector<shown>& row) {
    std::string line = cell(row[0], 0, true);
    for (size_t i = 0; i < vars.size(); ++i)
      line += "  " + cell(row[i + 1], i + 1, vars[i].type == 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s.log.plain(line);
  };
  s.log.plain("The data set " + in.text());
  emit(head);
  for (const auto& row : cells) emit(row);
  return true;
}

}  // namespace qel
