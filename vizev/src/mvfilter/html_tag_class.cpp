// HTML tag classes: see html_tag_class.h.
#include "mvfilter/html_tag_class.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Recognises tags that end a piece of text by comparing the text with stored spellings.
// make_tables expands each name into its letter-case forms with "<" and, where allowed, "</", and
// files each twice under its first letter: in `exact` with the '>' and in `start` without.
// tables() builds this once, and the two public functions each hand one of the lists to matches.
// Comparison is by prefix, so a start row also fits longer names: "<p" fits "<param".
struct tag_name {
  const char* name;
  const char* mixed;  // the mixed-case form, or null
  bool capitalised;   // the capitalised form is accepted
  bool closing;       // closing rows exist
};

constexpr tag_name kNames[] = {
    {"title", nullptr, true, true},       {"table", nullptr, true, true},
    {"tr", nullptr, true, true},          {"th", nullptr, true, true},
    {"td", nullptr, true, true},          {"ul", nullptr, true, true},
    {"select", nullptr, true, true},      {"server", nullptr, true, true},
    {"pre", nullptr, true, true},         {"ol", nullptr, true, true},
    {"option", nullptr, true, true},      {"menu", nullptr, true, true},
    {"marquee", nullptr, true, true},     {"li", nullptr, true, true},
    {"label", nullptr, true, true},       {"layer", nullptr, true, true},
    {"legend", nullptr, true, true},      {"form", nullptr, true, true},
    {"html", nullptr, true, true},        {"head", nullptr, true, true},
    {"dd", nullptr, true, true},          {"dl", nullptr, true, true},
    {"dt", nullptr, true, true},          {"div", nullptr, true, true},
    {"dir", nullptr, true, true},         {"center", nullptr, true, true},
    {"caption", nullptr, true, true},     {"col", nullptr, true, true},
    {"body", nullptr, true, true},        {"address", nullptr, true, true},
    {"tbody", "TBody", true, true},       {"textarea", "TextArea", true, true},
    {"tfooter", "TFooter", true, true},   {"thead", "THead", true, true},
    {"optgroup", "OptGroup", true, true}, {"noembed", "NoEmbed", true, true},
    {"noframes", "NoFrames", true, true}, {"noscript", "NoScript", true, true},
    {"multicol", "MultiCol", true, true}, {"isindex", "IsIndex", true, true},
    {"iframe", "IFrame", true, true},     {"fieldset", "FieldSet", true, true},
    {"colspan", "ColSpan", true, true},   {"blockquote", "BlockQuote", true, true},
    {"p", nullptr, false, true},          {"h1", nullptr, false, true},
    {"h2", nullptr, false, true},         {"h3", nullptr, false, true},
    {"h4", nullptr, false, true},         {"h5", nullptr, false, true},
    {"h6", nullptr, false, true},         {"img", nullptr, false, true},
    {"spacer", nullptr, true, false},     {"hr", nullptr, true, false},
    {"embed", nullptr, true, false},      {"button", nullptr, true, false},
    {"br", nullptr, true, false},
};
static_assert(sizeof kNames / sizeof kNames[0] == 57);

// Bytes of a row that are compared.
size_t compared_length(const std::string& name, size_t row_length) {
  if (name == "isindex" || name == "embed" || name == "fieldset" || name == "center" ||
      name == "caption")
    return row_length - 1;
  if (name == "col") return row_length - 2;
  return row_length;
}

// Rows of both tables, by the lower-cased first letter of the name.
struct tag_tables {
  std::vector<std::string> exact[26];
  std::vector<std::string> start[26];
  size_t rows = 0;
};

tag_tables make_tables() {
  tag_tables t;
  for (const tag_name& n : kNames) {
    const std::string lower = n.name;
    std::string upper = lower, cap = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
    std::vector<std::string> forms = {lower};
    if (n.capitalised && cap != upper) forms.push_back(cap);
    if (n.mixed) forms.push_back(n.mixed);
    forms.push_back(upper);
    // Names in kNames must begin with a lower-case letter from a to z, or this index leaves the 26
    // lists.
    const size_t letter = static_cast<size_t>(lower[0] - 'a');
    // "tbody" has four forms (tbody, Tbody, TBody, TBODY) and two heads for each, so it adds eight
    // rows to each table.
    for (const std::string& f : forms) {
      std::vector<std::string> heads = {"<" + f};
      if (n.closing) heads.push_back("</" + f);
      for (const std::string& h : heads) {
        const std::string exact = h + ">";
        t.exact[letter].push_back(exact.substr(0, compared_length(lower, exact.size())));
        t.start[letter].push_back(h.substr(0, compared_length(lower, h.size())));
        ++t.rows;
      }
    }
  }
  return t;
}

const tag_tables& tables() {
  // Built on the first call; C++ makes other threads wait while a function-local static is being
  // initialised, and it is only read afterwards.
  static const tag_tables t = make_tables();
  return t;
}

// 1 when the tag at `text` begins with a row of the table; only the rows of
// the letter after "<" or "</" can match.
bool matches(const char* text, const std::vector<std::string> (&by_letter)[26]) {
  if (text[0] != '<') return false;
  // text[2] is read only after a '/', so a text that ends right after the '<' is not overrun; its
  // NUL fails the letter test below.
  const char letter = text[1] == '/' ? text[2] : text[1];
  const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
  if (lower < 'a' || lower > 'z') return false;
  for (const std::string& r : by_letter[lower - 'a'])
    if (std::strncmp(text, r.data(), r.size()) == 0) return true;
  return false;
}

}  // namespace

int html_tag_kind(const char* text, uint32_t* length) {
  if (!matches(text, tables().exact)) return 0;
  // The matching row may stop short of the '>', so the end is searched for: "<center align=x>"
  // gives 16. A '>' inside a quoted attribute ends the tag too.
  const char* gt = std::strchr(text + 1, '>');
  const size_t n = gt ? static_cast<size_t>(gt + 1 - text) : std::strlen(text);
  *length = static_cast<uint32_t>(n);
  return 1;
}

// "<table border=1>" is no exact tag, as "<table>" does not fit, but it begins with "<table" and
// breaks the line.
int html_tag_breaks_line(const char* text) { return matches(text, tables().start) ? 1 : 0; }
