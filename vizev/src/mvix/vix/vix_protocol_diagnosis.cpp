/*
 * Replays a request line against the lexer table to find the first byte that no row accepts, and
 * words the result as a one-line message. The table text is parsed and compiled once; the walk
 * then goes from state to state by the longest match, and the rows of the state it stops in become
 * the "expected" part of the message. The grammar itself is not run, so a line whose tokens all
 * read gets only the general message about their order. A separate function wraps a message into
 * the answer sent back.
 */
#include "mvix/vix/vix_protocol_diagnosis.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_protocol_text.h"

namespace {

// Plain data with a raw pointer: copying a row shares its compiled expression, and only the
// lexer_table destructor frees it. code stays null for a fixed text.
struct lexer_row {
  bool literal = true;
  std::string pattern;  // the fixed text, or the expression's text
  pcre2_code* code = nullptr;
  int next = 0;
};

struct lexer_table {
  // A state without rows has no entry here, which is how the walk recognises the end of a request.
  std::map<int, std::vector<lexer_row>> states;
  ~lexer_table() {
    for (auto& [state, rows] : states)
      for (lexer_row& r : rows) pcre2_code_free(r.code);
  }
};

// Reads one row "[state,PATTERN,"TOKEN",next]"; false for a line of
// another shape.
bool read_row(const std::string& line, int* state, lexer_row* row) {
  size_t at = 0;
  if (line.empty() || line[at++] != '[') return false;
  char* end = nullptr;
  *state = static_cast<int>(std::strtol(line.c_str() + at, &end, 10));
  at = static_cast<size_t>(end - line.c_str());
  if (at >= line.size() || line[at++] != ',' || at >= line.size()) return false;
  // The opening character picks the kind of row and is also the one that closes the pattern.
  const char close = line[at];
  if (close != '"' && close != '/') return false;
  row->literal = close == '"';
  for (++at; at < line.size() && line[at] != close; ++at) {
    // In a fixed text \" becomes a plain quote; in an expression \d stays \d, while \/ becomes a
    // plain slash.
    if (line[at] == '\\' && at + 1 < line.size()) {
      // A fixed text keeps the escaped byte; an expression keeps its
      // escapes, except for the escaped slash that ends it otherwise.
      if (!row->literal && line[at + 1] != '/') row->pattern.push_back('\\');
      ++at;
    }
    row->pattern.push_back(line[at]);
  }
  if (at >= line.size()) return false;
  // The token name is skipped unread. Searching from the end keeps a comma inside it from being
  // taken for the separator: the row [3,"AB ","T",5] gives next 5.
  const size_t last = line.rfind(',');
  if (last == std::string::npos || last <= at) return false;
  row->next = static_cast<int>(std::strtol(line.c_str() + last + 1, nullptr, 10));
  if (!row->literal) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    row->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(row->pattern.data()),
                              row->pattern.size(), PCRE2_ANCHORED, &error, &offset, nullptr);
    if (row->code == nullptr) return false;
  }
  return true;
}

const lexer_table& table() {
  static const std::unique_ptr<lexer_table> t = [] {
    auto out = std::make_unique<lexer_table>();
    const std::string text = vix_protocol_lexer_text;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      int state = 0;
      lexer_row row;
      // Lines that read_row rejects, blank ones included, add nothing to the table.
      if (read_row(text.substr(at, end - at), &state, &row)) out->states[state].push_back(row);
      at = end + 1;
    }
    return out;
  }();
  return *t;
}

// The length of the row's match at pos, or -1.
long match_at(const lexer_row& row, const std::string& text, size_t pos) {
  if (row.literal)
    return text.compare(pos, row.pattern.size(), row.pattern) == 0
               ? static_cast<long>(row.pattern.size())
               : -1;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(row.code, nullptr);
  if (md == nullptr) return -1;
  const int rc = pcre2_match(row.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos,
                             PCRE2_ANCHORED, md, nullptr);
  long n = -1;
  // The second offset is the end of the match counted from the start of text, so pos is taken off:
  // a match from byte 8 to byte 12 has length 4.
  if (rc > 0) n = static_cast<long>(pcre2_get_ovector_pointer(md)[1] - pos);
  pcre2_match_data_free(md);
  return n;
}

// What a state's rows accept, for a message.
std::string expected_of(const std::vector<lexer_row>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size() && i < 16; ++i) {
    // With 16 rows or fewer the last one is joined by " or "; a longer list shows 16 and ends in
    // ", ...".
    if (i > 0) out += i + 1 == rows.size() ? " or " : ", ";
    std::string shown = rows[i].pattern;
    if (rows[i].literal) {
      // A text that holds a double quote is shown in single quotes, with a
      // blank that ends it named (`" ` reads '"' and one blank).
      const bool quote = shown.find('"') != std::string::npos;
      if (shown == " ")
        out += "one blank";
      else if (!quote)
        out += "\"" + shown + "\"";
      else if (shown.size() > 1 && shown.back() == ' ')
        out += "'" + shown.substr(0, shown.size() - 1) + "' and one blank";
      else
        out += "'" + shown + "'";
    } else {
      out += "a value of the form /" + shown + "/";
    }
  }
  if (rows.size() > 16) out += ", ...";
  return out;
}

// The text before pos, at most 30 bytes, for a message.
std::string before(const std::string& text, size_t pos) {
  const size_t from = pos > 30 ? pos - 30 : 0;
  std::string out = (from > 0 ? "..." : "") + text.substr(from, pos - from);
  // Control bytes, line ends among them, become blanks so that the message stays on one line.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

}  // namespace

std::string describe_unparsed_request_vix(const std::string& text) {
  if (text.size() > VIX_PROTOCOL_MAX_REQUEST)
    return "request not understood: the line is longer than " +
           std::to_string(VIX_PROTOCOL_MAX_REQUEST) + " bytes";
  const lexer_table& t = table();
  int state = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto it = t.states.find(state);
    if (it == t.states.end())
      return "request not understood at byte " + std::to_string(pos) + " (after \"" +
             before(text, pos) + "\"): the request ended there, text follows it";
    long best = -1;
    int next = state;
    for (const lexer_row& r : it->second) {
      const long n = match_at(r, text, pos);
      // The strict comparison lets the earlier row win when two match the same length.
      if (n > best) {
        best = n;
        next = r.next;
      }
    }
    // A match of zero bytes is refused like no match, since pos would not move and the loop might
    // never end.
    if (best <= 0)
      return "request not understood at byte " + std::to_string(pos) + " (after \"" +
             before(text, pos) + "\"): expected " + expected_of(it->second);
    pos += static_cast<size_t>(best);
    state = next;
  }
  const auto it = t.states.find(state);
  if (it != t.states.end() && !it->second.empty())
    return "request not understood: the line ends before the request does (after \"" +
           before(text, pos) + "\"): expected " + expected_of(it->second);
  return "request not understood: its items are not in an order the request language accepts";
}

std::string refused_request_answer_vix(const std::string& message) {
  std::string line = message;
  // A line end inside the message would start a new line of the answer, and its text could then be
  // read as END_ALERT or OK.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return "NB_DOC=0\nALERT=ERROR\n" + line + "\nEND_ALERT\nOK\n";
}
