#include "mvix/vix/vix_intake.h"

#include <cctype>
#include <cstring>

#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

bool starts_nocase(const char* p, const char* word) {
  for (; *word; ++p, ++word)
    if (std::tolower(static_cast<unsigned char>(*p)) != *word) return false;
  return true;
}

// The first occurrence of word (lower case) at or after p, any case; null
// when there is none.
const char* find_nocase(const char* p, const char* word) {
  for (; *p; ++p)
    if (starts_nocase(p, word)) return p;
  return nullptr;
}

void put_escaped(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out.push_back(c);
  }
}

// The value of attr="..." inside [tag, end), "<" and ">" dropped; false
// when the attribute is absent.
bool attribute(std::string& value, const char* tag, const char* end, const char* attr) {
  const std::string key = std::string(attr) + "=\"";
  const std::string inside(tag, end);
  std::string lower = inside;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(key);
  if (at == std::string::npos) return false;
  value.clear();
  for (size_t i = at + key.size(); i < inside.size() && inside[i] != '"'; ++i)
    if (inside[i] != '<' && inside[i] != '>') value.push_back(inside[i]);
  return true;
}

bool element_name(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

}  // namespace

void wrap_plain_text_vix(std::string& out, const char* text) {
  out = "<?xml?><body><![CDATA[";
  for (const char* p = text; *p; ++p) {
    if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
      out += "]]]]><![CDATA[>";
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  out += "]]></body>";
}

void wrap_html_vix(std::string& out, std::string& metas, const char* text) {
  std::string body;
  metas.clear();
  bool copying = false;
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (starts_nocase(p + 1, "html>") || starts_nocase(p + 1, "html ")) {
        const char* gt = std::strchr(p, '>');
        copying = true;
        p = gt ? gt + 1 : p + std::strlen(p);
        continue;
      }
      if (starts_nocase(p + 1, "/html>")) {
        copying = false;
        p += 7;
        continue;
      }
      if (std::strncmp(p, "<!--", 4) == 0) {
        const char* dashes = std::strstr(p + 4, "--");
        const char* gt = dashes ? std::strchr(dashes + 2, '>') : nullptr;
        p = gt ? gt + 1 : p + std::strlen(p);
      } else if (starts_nocase(p + 1, "script ")) {
        const char* close = find_nocase(p, "</script>");
        p = close ? close + 9 : p + std::strlen(p);
      } else if (starts_nocase(p + 1, "meta ")) {
        const char* gt = std::strchr(p, '>');
        const char* end = gt ? gt : p + std::strlen(p);
        std::string name, content;
        if (attribute(name, p, end, "name") && element_name(name)) {
          attribute(content, p, end, "content");
          metas += "<" + name + ">";
          for (char c : content) put_escaped(metas, c);
          metas += "</" + name + ">";
        }
        p = gt ? gt + 1 : end;
      } else {
        // Any other tag, to its matching ">" (nested "<" and ">" counted).
        int depth = 0;
        for (; *p; ++p) {
          if (*p == '<') ++depth;
          if (*p == '>' && --depth == 0) break;
        }
        if (*p) ++p;
      }
      if (copying) body.push_back(' ');
      continue;
    }
    if (copying) {
      if (*p == '\n' || *p == '\r')
        body += " . ";
      else if (*p != '>')
        put_escaped(body, *p);
    }
    ++p;
  }
  out = "<?xml?><body>" + body + "</body>";
}

int build_phrase_index_vix(const char*, const char*, const char*, const char*, const char*,
                           const char*, const char*) {
  p_throw(MV_ERROR, "the phrase index needs concept extraction, which is not available\n");
  return 0;
}
