// Context for the taggers of languages without a tagged corpus: the running
// text of the installed manual pages, and the contextual rules learnt from
// it (see lang_build.h).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lang_build.h"
#include "mvltk/sentence_token.h"
#include "mvtag/hntagger.h"

namespace lang_resources {

namespace {

// The bytes of a file, gzip-compressed or not; false when it cannot be read.
bool read_page(const std::string& path, std::string& out) {
  out.clear();
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[1 << 16];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  const bool ok = n == 0;
  return gzclose(f) == Z_OK && ok;
}

// The text of the special character named name ("em", "aq"), "" for the
// ones that carry no letter.
std::string special_character(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"aq", "'"}, {"cq", "’"}, {"oq", "‘"}, {"dq", "\""}, {"lq", "“"}, {"rq", "”"}, {"Fo", "«"},
      {"Fc", "»"}, {"fo", "‹"}, {"fc", "›"}, {"em", "—"},  {"en", "–"}, {"hy", "-"}, {"mi", "-"},
      {"bu", "•"}, {"co", "©"}, {"rg", "®"}, {"de", "°"},  {"'e", "é"}, {"`e", "è"}, {"^e", "ê"},
      {"`a", "à"}, {"'a", "á"}, {"^a", "â"}, {":a", "ä"},  {":o", "ö"}, {":u", "ü"}, {":A", "Ä"},
      {":O", "Ö"}, {":U", "Ü"}, {"ss", "ß"}, {",c", "ç"},  {"~n", "ñ"}, {"'o", "ó"}, {"'i", "í"},
      {"'u", "ú"}, {"^o", "ô"}, {"^i", "î"}, {"^u", "û"},  {"`u", "ù"}, {":e", "ë"}, {":i", "ï"},
      {"'E", "É"}, {"ti", "~"}, {"ha", "^"}, {"rs", "\\"}, {"sl", "/"}, {"ba", "|"}, {"at", "@"},
      {"sh", "#"}, {"Do", "$"}, {"r!", "¡"}, {"r?", "¿"},  {"ga", "`"}};
  for (const auto& [n, t] : table)
    if (name == n) return t;
  return "";
}

// A roff line without its escapes: fonts, sizes, motions and strings taken
// out, special characters as their letters, unbreakable blanks as blanks.
std::string unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i >= line.size()) break;
    const char e = line[i];
    // The name after an escape: one character, "(xx" or "[name]".
    auto name = [&]() {
      if (i + 1 >= line.size()) return std::string();
      if (line[i + 1] == '(') {
        std::string n = line.substr(i + 2, 2);
        i = std::min(line.size() - 1, i + 3);
        return n;
      }
      if (line[i + 1] == '[') {
        const size_t close = line.find(']', i + 2);
        const size_t end = close == std::string::npos ? line.size() - 1 : close;
        std::string n = line.substr(i + 2, end - i - 2);
        i = end;
        return n;
      }
      return std::string(1, line[++i]);
    };
    switch (e) {
      case '"':
      case '#':
        return out;  // a comment
      case 'f':
      case 'F':
      case 'n':
      case 'g':
      case 'k':
      case 'm':
      case 'M':
      case 'Y':
        name();
        break;
      case '*': {
        const std::string n = name();
        if (n == "(lq" || n == "lq" || n == "rq" || n == "Aq" || n == "dq") out += '"';
        if (n == "R") out += "®";
        break;
      }
      case '(':
      case '[':
        --i;
        out += special_character(name());
        break;
      case 's':
        if (i + 1 < line.size() && (line[i + 1] == '+' || line[i + 1] == '-')) ++i;
        if (i + 1 < line.size() && line[i + 1] == '(') {
          i = std::min(line.size() - 1, i + 3);
        } else if (i + 1 < line.size() && line[i + 1] == '[') {
          name();
        } else {
          while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') ++i;
        }
        break;
      case 'h':
      case 'v':
      case 'w':
      case 'l':
      case 'L':
      case 'D':
      case 'o':
      case 'X':
      case 'b':
      case 'x':
      case 'N':
      case 'Z':
      case 'A':
      case 'B':
      case 'C':
      case 'R':
      case 'S':
        // An argument between quotes.
        if (i + 1 < line.size() && line[i + 1] == '\'') {
          const size_t close = line.find('\'', i + 2);
          i = close == std::string::npos ? line.size() : close;
        }
        break;
      case ' ':
      case '~':
      case '0':
      case 't':
        out += ' ';
        break;
      case 'e':
      case '\\':
        out += '\\';
        break;
      case '-':
        out += '-';
        break;
      case '.':
      case '\'':
      case '`':
        out += e;
        break;
      default:
        break;  // \& \) \c \% \: \/ \, \^ \| and the rest carry no text
    }
  }
  return out;
}

// The words of a request line after its name, quotes taken out.
std::vector<std::string> request_arguments(const std::string& rest) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size()) break;
    std::string a;
    if (rest[i] == '"') {
      ++i;
      while (i < rest.size() && rest[i] != '"') a += rest[i++];
      ++i;
    } else {
      while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') a += rest[i++];
    }
    out.push_back(a);
  }
  return out;
}

// The paragraphs of one page, each on its own line, appended to out.
void page_paragraphs(const std::string& page, std::string& out) {
  std::string paragraph;
  bool skip_section = false, unfilled = false, skip_next = false;
  auto end_paragraph = [&]() {
    std::string clean;
    size_t letters = 0, blanks = 0;
    for (char ch : paragraph) {
      const bool blank = ch == ' ' || ch == '\t' || ch == '\r';
      if (blank && (clean.empty() || clean.back() == ' ')) continue;
      clean += blank ? ' ' : ch;
      if (blank) ++blanks;
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ++letters;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    if (blanks >= 3 && letters * 2 > clean.size()) out += clean + "\n";
    paragraph.clear();
  };
  size_t start = 0;
  while (start < page.size()) {
    size_t stop = page.find('\n', start);
    if (stop == std::string::npos) stop = page.size();
    std::string line = page.substr(start, stop - start);
    start = stop + 1;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      size_t at = 1;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      size_t end = at;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      const std::string request = line.substr(at, end - at);
      const std::string rest = line.substr(end);
      if (request.rfind("\\\"", 0) == 0 || request.empty()) continue;  // a comment
      if (request == "so") return;                                     // a link to another page
      if (request == "SH" || request == "SS") {
        end_paragraph();
        unfilled = false;
        if (request == "SH") {
          std::string title;
          for (const std::string& a : request_arguments(unescape(rest))) title += a;
          // The synopsis lists commands, not sentences.
          skip_section = title == "SYNOPSIS" || title == "ÜBERSICHT" || title == "SINOPSIS" ||
                         title == "RÉSUMÉ" || title == "SYNTAX" || title == "SINTAXIS";
        }
        continue;
      }
      if (request == "nf" || request == "EX" || request == "TS" || request == "EQ") {
        end_paragraph();
        unfilled = true;
        continue;
      }
      if (request == "fi" || request == "EE" || request == "TE" || request == "EN") {
        unfilled = false;
        continue;
      }
      if (skip_section || unfilled) continue;
      if (request == "TP" || request == "TQ") {
        end_paragraph();
        skip_next = true;  // the next line is the item's label
        continue;
      }
      static const char* const breaks[] = {"PP", "P",  "LP", "IP", "HP", "br", "sp",
                                           "RS", "RE", "in", "ti", "bp", "ne"};
      if (std::find_if(std::begin(breaks), std::end(breaks),
                       [&](const char* b) { return request == b; }) != std::end(breaks)) {
        end_paragraph();
        continue;
      }
      // Font requests carry words of the running text: the alternating
      // ones join their arguments.
      static const char* const fonts[] = {"B", "I", "SM", "SB"};
      static const char* const alternating[] = {"BR", "RB", "IR", "RI", "BI", "IB"};
      const bool font = std::find_if(std::begin(fonts), std::end(fonts), [&](const char* f) {
                          return request == f;
                        }) != std::end(fonts);
      const bool alt =
          std::find_if(std::begin(alternating), std::end(alternating),
                       [&](const char* f) { return request == f; }) != std::end(alternating);
      if (!font && !alt) continue;
      if (skip_next) {
        skip_next = false;
        continue;
      }
      const std::vector<std::string> args = request_arguments(rest);
      std::string words;
      for (size_t k = 0; k < args.size(); ++k) words += (font && k > 0 ? " " : "") + args[k];
      paragraph += " " + unescape(words);
      continue;
    }
    if (skip_section || unfilled) continue;
    if (skip_next) {
      skip_next = false;
      continue;
    }
    bool blank = true;
    for (char ch : line) blank = blank && (ch == ' ' || ch == '\t' || ch == '\r');
    if (blank) {
      end_paragraph();
      continue;
    }
    paragraph += " " + unescape(line);
  }
  end_paragraph();
}

}  // namespace

std::string manual_page_text(const std::string& folder, size_t max_bytes) {
  namespace fs = std::filesystem;
  std::vector<std::string> pages;
  std::error_code ec;
  for (int section = 1; section <= 9; ++section) {
    const fs::path dir = fs::path(folder) / ("man" + std::to_string(section));
    if (!fs::is_directory(dir, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file(ec)) pages.push_back(e.path().string());
  }
  std::sort(pages.begin(), pages.end());
  std::string out, page;
  for (const std::string& p : pages) {
    if (!read_page(p, page)) continue;
    std::string text;
    page_paragraphs(page, text);
    if (out.size() + text.size() > max_bytes) break;
    out += text;
  }
  return out;
}

grammar_rules learn_context_rules(hntagger* t, const std::string& text, tokenizer* sentences) {
  (void)t;
  (void)text;
  (void)sentences;
  return grammar_rules{};
}

bool attach_context(hntagger* t, const std::string& training, tokenizer* sentences) {
  if (training.empty()) return attach_rules(t, grammar_rules{});
  const std::string text = manual_page_text(training);
  if (text.empty()) return false;
  return attach_rules(t, learn_context_rules(t, text, sentences));
}

}  // namespace lang_resources
