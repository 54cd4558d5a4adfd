/*
 * Turns XML text into a tree in two passes. xml_scan cuts the text into a linked list of tokens
 * (tags, character data, CDATA content), and xml_tree_build walks that list from scanner->head,
 * taking the header first and handing the rest to xml_tree_build_content. Token records belong to
 * the scanner and are reused after xml_scanner_reset, so the list must not be reset while a tree
 * is being built from it. The tree's filter pointer decides which tags become elements and which
 * stay as literal text. Failures are logged and passed up as 0 or null.
 */
#include "mvltk/xml_scanner.h"

#include <cstring>
#include <string>

#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"
#include "mvstd/os_util.h"

namespace {

constexpr uint64_t kBufferCapacity = 1000000;
constexpr uint64_t kTokenCapacity = 100;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Hands out the next token record (reused when one is free) holding text.
void emit(xml_scanner* s, const char* text, uint64_t n, int32_t is_cdata) {
  xml_scanner_token* t;
  if (s->used_count < s->allocated_count) {
    t = s->records[s->used_count];
  } else {
    t = new xml_scanner_token{new_d_string(kTokenCapacity), nullptr, 0};
    s->records.push_back(t);
    ++s->allocated_count;
  }
  ++s->used_count;
  clear_d_string(t->text);
  cat_bytes_d_string(t->text, text, n);
  t->next = nullptr;
  t->is_cdata = is_cdata;
  if (s->tail == nullptr)
    s->head = t;
  else
    s->tail->next = t;
  s->tail = t;
}

// Skips a markup declaration ("<!DOCTYPE ...>", "<!ENTITY ...>") whose "<!"
// ends before `p`: up to its '>' outside quoted literals and outside an
// internal subset in square brackets. Returns the position after it, or the
// end of the text.
const char* skip_declaration(const char* p) {
  // Both states matter: in <!DOCTYPE a [<!ENTITY b "x>y">]> the first '>' is inside quotes and the
  // second is at depth 1, so only the last one ends the declaration.
  int depth = 0;
  char quote = 0;
  for (; *p != 0; ++p) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      return p + 1;
    }
  }
  return p;
}

bool begins_with_cdata_opener(const char* p) {
  static constexpr char kOpener[] = "[CDATA[";
  // Clearing bit 0x20 makes the letters match in either case. The test for 0 stops at the end of
  // the text, so nothing past the terminator is read.
  for (size_t i = 0; i < sizeof kOpener - 1; ++i)
    if (p[i] == 0 || (p[i] & ~0x20) != (kOpener[i] & ~0x20)) return false;
  return true;
}

// Reads name="value" pairs from text[from] up to the first '/' or '>'
// outside a value, or the end. Each pair is passed to add (name lower-cased).
// Returns 0 after logging the message and the text for a malformed pair.
template <typename Add>
int read_attributes(const char* text, size_t from, const char* no_quote_message,
                    const char* not_closed_message, Add add) {
  std::string name;
  std::string value;
  for (const char* p = text + from; *p != 0; ++p) {
    const char c = *p;
    if (c == '/' || c == '>') break;
    if (c == '=') {
      // Only double quotes are accepted, directly after the equals sign.
      if (p[1] != '"') {
        log_line(no_quote_message);
        log_line(text);
        return 0;
      }
      p += 2;
      value.clear();
      // Leading white space of a value is dropped and the rest is kept: " a b " becomes "a b ". A
      // '/' or '>' in here is ordinary text, which is why a URL as a value does not end the tag.
      for (; *p != 0 && *p != '"'; ++p)
        if (!(value.empty() && is_space(*p))) value.push_back(*p);
      if (*p == 0) {
        log_line(not_closed_message);
        log_line(text);
        return 0;
      }
      add(name, value);
      name.clear();
      value.clear();
      continue;
    }
    if (name.empty() && is_space(c)) continue;
    // Characters left over without an equals sign are never passed on. In <?xml version="1.0"?>
    // the last '?' lands here and is forgotten when '>' ends the loop.
    name.push_back(lower_ascii(c));
  }
  return 1;
}

void attach(xml_tree* tree, xml_node* parent, xml_node* node) {
  if (parent != nullptr)
    xml_node_add_child(parent, node);
  else
    xml_tree_set_root(tree, node);
  xml_tree_add_node(tree, node);
}

// A text node holding `text` as the parent's next child, registered; dropped
// without a parent.
void add_text(xml_tree* tree, xml_node* parent, const char* text) {
  if (parent == nullptr) return;
  xml_node* t = xml_node_new();
  xml_node_set_kind(t, XML_NODE_TEXT);
  xml_node_set_text(t, text);
  xml_node_add_child(parent, t);
  xml_tree_add_node(tree, t);
}

}  // namespace

xml_scanner* xml_scanner_new() {
  auto* s = new xml_scanner{};
  s->buffer = new_d_string(kBufferCapacity);
  if (s->buffer == nullptr) {
    delete s;
    return nullptr;
  }
  return s;
}

void xml_scanner_free(xml_scanner* scanner) {
  if (scanner == nullptr) return;
  for (xml_scanner_token* t : scanner->records) {
    free_d_string(t->text);
    delete t;
  }
  free_d_string(scanner->buffer);
  delete scanner;
}

void xml_scanner_reset(xml_scanner* scanner) {
  // Keeps the records and their strings for the next scan. Tokens handed out earlier are
  // overwritten from then on.
  if (scanner == nullptr) return;
  scanner->used_count = 0;
  scanner->head = nullptr;
  scanner->tail = nullptr;
}

// Tokens are appended to the scanner's list, so a new document needs xml_scanner_reset first. For
// "<a> x</a>" the list gets "<a>", "x" and "</a>".
void xml_scan(xml_scanner* scanner, const char* text) {
  if (scanner == nullptr || text == nullptr) return;
  d_string* b = scanner->buffer;
  clear_d_string(b);
  bool comment = false;
  bool cdata = false;
  auto buf = [&]() { return get_d_string(b); };
  auto n = [&]() { return length_d_string(b); };
  auto drop = [&]() { clear_d_string(b); };
  bool section_done = false;  // the buffer holds a finished CDATA section
  auto emit_buffer = [&]() {
    emit(scanner, buf(), n(), section_done ? 1 : 0);
    section_done = false;
    drop();
  };
  const char* p = text;
  while (*p != 0) {
    const char c = *p++;
    if (c == '<') {
      // A '<' ends the character data collected so far. Inside a comment or CDATA section it is
      // plain content.
      if (n() > 0 && !comment && !cdata) emit_buffer();
      add_char_d_string(b, c);
    } else if (c == '>') {
      add_char_d_string(b, c);
      const uint64_t len = n();
      char* s = buf();
      if (!comment && !cdata) {
        if (s[0] != '<') drop();  // a '>' in character data
      } else if (comment) {
        // The '>' just added is at len - 1, so the two characters before it decide. In "<!-- a > b
        // -->" the first '>' follows a space and the comment goes on.
        if (len > 2 && s[len - 3] == '-' && s[len - 2] == '-') {
          drop();
          comment = false;
        }
      } else if (len > 2 && s[len - 3] == ']' && s[len - 2] == ']') {
        cdata = false;
        // The opener has 9 characters and the closer 3. "<![CDATA[ab]]>" has length 14, so 2 bytes
        // move to the front. With length 12 the section is empty and yields no token.
        if (len >= 12) {
          // The content between "<![CDATA[" and "]]>".
          memmove(s, s + 9, len - 12);
          set_length_d_string(b, len - 12);
          s[len - 12] = 0;
          section_done = true;
        } else {
          host_printf("xml corrupt\n");
          drop();
        }
      }
      if (n() > 0 && !comment && !cdata) emit_buffer();
      // An empty section never reaches emit_buffer, so the flag is cleared here; otherwise the
      // next token would be marked as CDATA.
      section_done = false;
    } else if (c == '!') {
      add_char_d_string(b, c);
      // Only the mark right after '<' opens a comment, a CDATA section or a
      // declaration; marks inside them change nothing.
      if (!comment && !cdata && n() == 2 && buf()[0] == '<') {
        if (p[0] == '-' && p[1] == '-' && p[2] != 0) {
          comment = true;
        } else if (begins_with_cdata_opener(p)) {
          cdata = true;
        } else {
          // A declaration is dropped whole; the document goes on after it.
          p = skip_declaration(p);
          drop();
        }
      }
    } else {
      // White space is skipped only while the buffer is empty, so runs of it between tags give no
      // token and text loses its leading but not its trailing blanks.
      if (n() == 0 && is_space(c)) continue;
      add_char_d_string(b, c);
    }
  }
  // Character data after the last '>' is not emitted.
  drop();
}

int32_t xml_tree_parse_header(xml_tree* tree, const char* token) {
  if (tree == nullptr || token == nullptr) return 0;
  const size_t len = strlen(token);
  // The shortest header accepted is "<?xml?>", 7 characters, which gives no attributes and still
  // returns 1.
  if (len < 7 || strncmp(token, "<?xml", 5) != 0 || token[len - 1] != '>' || token[len - 2] != '?')
    return 0;
  return read_attributes(token, 5, "ERROR: String literal without beginning quote",
                         "ERROR: String literal not closed",
                         [&](const std::string& name, const std::string& value) {
                           xml_attribute* a = xml_attribute_new();
                           xml_attribute_set_name(a, name.c_str());
                           xml_attribute_set_value(a, value.c_str());
                           xml_tree_add_header_attribute(tree, a);
                         });
}

// The caller owns the returned node until it is attached and registered. The element name keeps
// its case while attribute names are lower-cased: <Item ID="7"> gives Item with id.
xml_node* xml_tree_parse_tag(const char* token, xml_tree* tree) {
  if (token == nullptr || token[0] == 0) return nullptr;
  xml_node* node = xml_node_new();
  size_t end = 1;
  while (token[end] != 0 && token[end] != '/' && token[end] != '>' && !is_space(token[end])) ++end;
  if (end > 1) {
    const std::string name(token + 1, end - 1);
    xml_node_set_name(node, name.c_str());
  }
  // An excluded tag comes back as a text node before its attributes are read, so the caller can
  // keep the tag literally in the enclosing element.
  if (tree != nullptr && tree->filter != nullptr &&
      xml_filter_excludes(tree->filter, xml_node_name(node))) {
    xml_node_set_kind(node, XML_NODE_TEXT);
    return node;
  }
  const int ok = read_attributes(token, end, "ERROR: string literal without beginning quote",
                                 "ERROR: string literal not closed",
                                 [&](const std::string& name, const std::string& value) {
                                   xml_attribute* a = xml_attribute_new();
                                   xml_attribute_set_name(a, name.c_str());
                                   xml_attribute_set_value(a, value.c_str());
                                   xml_node_add_attribute(node, a);
                                 });
  if (!ok) {
    xml_node_free(node);
    return nullptr;
  }
  return node;
}

// The content of nested elements is built with an explicit stack of open
// elements, so deeply nested input cannot exhaust the call stack. An open
// element is attached and registered when its closing tag comes or the
// tokens run out.
xml_scanner_token* xml_tree_build_content(xml_tree* tree, xml_node* parent,
                                          xml_scanner_token* token, int32_t* status) {
  std::vector<xml_node*> open;
  auto current = [&]() { return open.empty() ? parent : open.back(); };
  // The node is popped first so that current() is its parent. Children are therefore registered
  // before their parents: in <a><b></b></a> b comes first, then a becomes the root.
  auto finish_top = [&]() {
    xml_node* node = open.back();
    open.pop_back();
    attach(tree, current(), node);
  };
  while (*status == 1 && token != nullptr) {
    const char* text = get_d_string(token->text);
    const size_t len = length_d_string(token->text);
    // CDATA content may itself begin with '<', so the flag has to be tested as well.
    if (text[0] != '<' || token->is_cdata) {
      add_text(tree, current(), text);
      token = token->next;
      continue;
    }
    if (strncmp(text, "<!--", 4) == 0) {
      token = token->next;
      continue;
    }
    if (text[1] == '/') {
      // "</ab>" has length 5; leaving out "</" and ">" gives the 2 characters of the name.
      const std::string name = len > 3 ? std::string(text + 2, len - 3) : std::string();
      // This mirrors the filter test in xml_tree_parse_tag. An excluded opening tag was never
      // pushed, so its closing tag must not be matched against the open elements.
      if (tree->filter != nullptr && xml_filter_excludes(tree->filter, name.c_str())) {
        add_text(tree, current(), text);
        token = token->next;
        continue;
      }
      xml_node* p = current();
      if (p == nullptr || name != xml_node_name(p)) {
        log_line("XML PARSING ERROR: CLOSING TAG DOES NOT MATCH, TAG IS SHOWN ON NEXT LINE");
        log_line(name.c_str());
        *status = 0;
        break;
      }
      token = token->next;
      if (open.empty()) return token;  // the caller's parent is complete
      finish_top();
      continue;
    }
    xml_node* node = xml_tree_parse_tag(text, tree);
    if (node == nullptr) {
      *status = 0;
      break;
    }
    token = token->next;
    if (xml_node_kind(node) == XML_NODE_TEXT) {
      if (current() == nullptr) {
        xml_node_free(node);
      } else {
        xml_node_set_text(node, text);
        xml_node_add_child(current(), node);
        xml_tree_add_node(tree, node);
      }
      continue;
    }
    // A self-closing tag such as <br/> has its '/' just before the '>'. It has no content, so it
    // is attached at once and never becomes current.
    if (len >= 2 && text[len - 2] == '/') {
      attach(tree, current(), node);
    } else {
      open.push_back(node);
    }
  }
  // Elements left open at the end of the tokens count as closed, innermost first.
  if (*status == 1) {
    while (!open.empty()) finish_top();
  } else {
    // Open elements were not yet registered with the tree, so they are freed here.
    for (xml_node* node : open) xml_node_free(node);
  }
  return token;
}

int32_t xml_tree_build(xml_tree* tree, xml_scanner* scanner, const xml_filter* filter) {
  if (tree == nullptr || scanner == nullptr || scanner->head == nullptr) return 0;
  tree->filter = filter;
  xml_scanner_token* token = scanner->head;
  if (xml_tree_parse_header(tree, get_d_string(token->text)) == 1) {
    token = token->next;
  } else if (filter == nullptr || filter->header_required != 0) {
    log_line("Invalid XML Header");
    return 0;
  }
  int32_t status = 1;
  while (token != nullptr && status == 1)
    token = xml_tree_build_content(tree, nullptr, token, &status);
  if (status == 0) {
    xml_tree_clear(tree);
    return 0;
  }
  return 1;
}
