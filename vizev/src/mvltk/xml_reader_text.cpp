/*
 * Collects text from a parsed tree, tests for elements, writes subtrees back as XML and rewrites a
 * document by a mapping file. The text extractors each fill a walk with their settings and run
 * extract, which clears the outputs, walks the tree for the named elements and, on request, falls
 * back to the text of the whole document. Beside the text a walk can keep a map from output bytes
 * to source offsets and a list of token spans, so text, map and spans must be added in step. The
 * tree walks use explicit stacks, so nesting depth does not use up the call stack.
 */
#include "mvltk/xml_reader_text.h"

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvltk/xml_escape.h"
#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters never match.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_text_kind(int32_t kind) {
  return kind == XML_READER_CHARDATA || kind == XML_READER_REFERENCE || kind == XML_READER_CDATA;
}

// Undoes the reversed storage and drops ids that resolve to no node. The node itself must not be
// null.
std::vector<const xml_reader_node*> children_in_order(const xml_reader* reader,
                                                      const xml_reader_node* node) {
  std::vector<const xml_reader_node*> v;
  for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
    const xml_reader_node* c = node_xml_reader(reader, *it);
    if (c != nullptr) v.push_back(c);
  }
  return v;
}

bool has_attribute_value(const xml_reader_node* n, const char* attribute, const char* value) {
  for (const auto& a : n->attributes)
    if (a.first == attribute) return value == nullptr || a.second == value;
  return false;
}

// Settings, outputs and progress of one extraction. make_walk zeroes everything, and a null
// pointer switches its feature off, so each entry point sets only what it needs.
struct walk {
  const xml_reader* reader;
  d_string* out;
  d_strings* list;
  // Name of the elements whose text is wanted. "all" also permits the fallback in extract.
  std::string R;
  const char* attribute;
  const char* value;
  const char* container;
  // Names of elements inside a wanted one whose tags are written along with their text.
  const hash_string* tags;
  const char* marker_a;
  const char* marker_b;
  // One entry for each output byte: the offset in the parsed text that it stands for.
  d_int* map;
  uint32_t* map_count;
  tokenizer_o* tk;
  d_int* spans;  // start and end pairs
  uint32_t* span_count;
  // Created on first use by tokens_of and released by extract.
  token* tok;
  uint32_t wanted;  // 0: every piece; L: the L-th piece of an element
  // found says that a wanted piece was reached, written that something was put out and the next
  // part needs a separator. extract reports success only when both hold, or written alone after
  // its fallback.
  bool found = false;
  bool written = false;
  int32_t list_added = 0;

  // Bytes that have no source of their own, such as separators, repeat this value; it is 0 while
  // the map is empty.
  int32_t last_entry() const {
    return map != nullptr && map_count != nullptr && *map_count > 0 ? get_d_int(map, *map_count - 1)
                                                                    : 0;
  }
  void map_push(int32_t v) {
    if (map == nullptr || map_count == nullptr) return;
    set_d_int(map, *map_count, v);
    ++*map_count;
  }
  // Reached only from callbacks of tokens_of, which calls nothing without spans and span_count, so
  // neither is tested here.
  void span_push(int32_t start, int32_t end) {
    const uint32_t n = *span_count;
    set_d_int(spans, 2 * n, start);
    set_d_int(spans, 2 * n + 1, end);
    ++*span_count;
  }
  int32_t last_span_end() const {
    return span_count != nullptr && spans != nullptr && *span_count > 0
               ? get_d_int(spans, 2 * *span_count - 1)
               : 0;
  }
  // Runs the tokenizer over text, calling f(token) for each token.
  template <class F>
  void tokens_of(const std::string& text, F f) {
    // Without a tokenizer, or without somewhere to put spans, f is never called and the walk
    // produces text and map alone.
    if (tk == nullptr || spans == nullptr || span_count == nullptr) return;
    if (tok == nullptr && (tok = new_token_tokenizer_o(tk)) == nullptr) return;
    for (int ok = first_token_tokenizer_o(tk, tok, text.c_str()); ok;
         ok = next_token_tokenizer_o(tk, tok, text.c_str()))
      f(tok);
  }
  // Marker B's position: the piece's first token start, else its offset.
  int32_t first_token_at(const std::string& text, int32_t offset) {
    // For a piece at offset 40 whose first token starts at byte 2 this gives 42; with no token or
    // no tokenizer it stays 40.
    int32_t at = offset;
    bool first = true;
    tokens_of(text, [&](const token* t) {
      if (first) at = offset + static_cast<int32_t>(get_char_start_token(t));
      first = false;
    });
    return at;
  }
  void piece_spans(const std::string& text, int32_t offset) {
    // Token positions count from the start of the piece; adding the offset makes them positions in
    // the parsed text.
    tokens_of(text, [&](const token* t) {
      span_push(offset + static_cast<int32_t>(get_char_start_token(t)),
                offset + static_cast<int32_t>(get_char_end_token(t)));
    });
  }
  // A marker is not in the source, so each of its tokens gets a zero-width span. That keeps one
  // span per token put out.
  void marker_spans(const char* marker, int32_t at) {
    tokens_of(marker, [&](const token*) { span_push(at, at); });
  }
  void append_at(const std::string& text, int32_t entry) {
    // The map describes bytes of out, so without out these filler bytes get no entries either.
    if (out == nullptr) return;
    cat_bytes_d_string(out, text.data(), text.size());
    for (size_t k = 0; k < text.size(); ++k) map_push(entry);
  }
  void append_repeat(const std::string& text) { append_at(text, last_entry()); }
  // A missing out counts as empty, which also keeps markers from being added.
  bool out_empty() const { return out == nullptr || length_d_string(out) == 0; }
  bool tagged(const std::string& n) const {
    return tags != nullptr && find_hash_string(n.c_str(), tags) != MV_NONE;
  }

  // With a list output every piece and tag is one entry.
  bool to_list(const std::string& text) {
    // False tells the caller to go on with the string output. With a list, neither separators,
    // markers, map entries nor spans are made.
    if (list == nullptr) return false;
    add_d_strings(list, text.c_str());
    ++list_added;
    written = true;
    return true;
  }

  void tag(const std::string& n, bool closing) {
    const std::string t = (closing ? "</" : "<") + n + ">";
    if (to_list(t)) return;
    if (written) append_repeat(" ");
    // Tag tokens have no place in the document and get the span 0, 0.
    tokens_of(t, [&](const token*) { span_push(0, 0); });
    if (closing) {
      append_repeat(t);
    } else {
      // The bytes of an opening tag map to their index in the tag, so "<b>" gives 0, 1, 2, while a
      // closing tag repeats the last entry.
      if (out != nullptr) cat_bytes_d_string(out, t.data(), t.size());
      for (size_t k = 0; k < t.size(); ++k) map_push(static_cast<int32_t>(k));
    }
    written = true;
  }

  // The piece's bytes map to offset + k, never beyond its last non-white byte.
  void piece_bytes(const std::string& text, int32_t offset) {
    size_t last = text.size();
    while (last > 0 && is_space(text[last - 1])) --last;
    // "ab" and two spaces at offset 10 give last = 2 and cap = 11, so the entries are 10, 11, 11,
    // 11. For a piece of white space only, cap is the offset and each byte maps there.
    const int32_t cap = offset + static_cast<int32_t>(last == 0 ? 0 : last - 1);
    if (out != nullptr) cat_bytes_d_string(out, text.data(), text.size());
    for (size_t k = 0; k < text.size(); ++k) {
      const int32_t v = offset + static_cast<int32_t>(k);
      map_push(v < cap ? v : cap);
    }
  }

  int32_t first_non_white(const std::string& text, int32_t offset) const {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    // Two spaces and "ab" at offset 10 give 12; a piece of white space only gives 10.
    return offset + static_cast<int32_t>(i == text.size() ? 0 : i);
  }

  void add_piece(const std::string& text, int32_t offset, bool is_tagged) {
    found = true;
    if (to_list(text)) return;
    if (written) append_repeat(" ");
    // Markers stand between pieces, never before the first, and not in front of text directly
    // inside a tagged element. After "foo", the piece "bar" with markers A = "E" and B = "S" makes
    // "foo E S bar".
    if (!is_tagged && !out_empty()) {
      if (marker_a != nullptr) {
        // Marker A belongs to what came before: its bytes repeat the last entry and its spans sit
        // at the last span end. Marker B below points forward to the new piece.
        append_repeat(std::string(marker_a) + " ");
        marker_spans(marker_a, last_span_end());
      }
      if (marker_b != nullptr) {
        append_at(std::string(marker_b) + " ", first_non_white(text, offset));
        marker_spans(marker_b, first_token_at(text, offset));
      }
    }
    piece_bytes(text, offset);
    // Spans are added after those of the markers, so their order follows the order of the tokens
    // in the output.
    piece_spans(text, offset);
    written = true;
  }

  // The L-th piece of an element replaces the output (or joins the list).
  void replace_with_piece(const std::string& text, int32_t offset, uint32_t spans_before) {
    found = true;
    if (to_list(text)) return;
    if (out != nullptr) clear_d_string(out);
    // Setting the count back makes map_push overwrite from the start. The span count returns to
    // its value before the walk, so pairs the caller already had are kept.
    if (map_count != nullptr) *map_count = 0;
    if (span_count != nullptr) *span_count = spans_before;
    piece_bytes(text, offset);
    piece_spans(text, offset);
    written = true;
  }

  // An element being walked: its children, the next one, and what rule 2
  // decided for it. Walks keep their own stack: documents nest as deep as
  // their text allows.
  struct frame {
    const xml_reader_node* node;
    std::vector<const xml_reader_node*> kids;
    size_t next = 0;
    // take collects the text directly in this element, children_inside is handed to each child
    // element as inside, and write_tags puts tags around it.
    bool take = false, children_inside = false, write_tags = false, is_tagged = false;
    // Non-empty text children counted so far in this element; used only when wanted is not 0.
    uint32_t taken = 0;
  };

  // Decides once, on entry, how an element is treated. An unnamed element gets no role.
  frame enter(const xml_reader_node* node, bool inside) {
    frame f{node, children_in_order(reader, node)};
    const std::string& n = node->name;
    f.is_tagged = tagged(n);
    if (!n.empty()) {
      // Only a direct child of the container counts: an element entered with inside set never sets
      // children_inside. In container c, a wanted p directly in c is taken, but a p inside c's
      // child x is not.
      if (container != nullptr) {
        if (inside)
          f.take = n == R;
        else
          f.children_inside = n == container;
      } else if (inside && f.is_tagged) {
        // A tagged element keeps its children inside, so tagged elements may nest. An untagged
        // element of another name takes nothing and ends the inside state for what is below it,
        // though a further R deeper down is still found.
        f.take = f.children_inside = f.write_tags = true;
      } else if (n == R) {
        // The condition applies only when both attribute and value are given. An element that
        // fails it gives no text itself, but the walk still goes through its children.
        f.take = f.children_inside =
            attribute == nullptr || value == nullptr || has_attribute_value(node, attribute, value);
        // An element really named "all" blocks the fallback in extract, even if it yields no text.
        if (R == "all") found = true;
      } else if (written && R == "all" && f.is_tagged) {
        // Outside a wanted element and after some output, a tagged element leaves its tags but not
        // its text.
        f.write_tags = true;
      }
    }
    // The opening tag goes out before any child is visited; the walk writes the closing one when
    // the element's children are done.
    if (f.write_tags) tag(n, false);
    return f;
  }

  void visit(const xml_reader_node* root, bool inside) {
    std::vector<frame> stack;
    stack.push_back(enter(root, inside));
    while (!stack.empty()) {
      frame& f = stack.back();
      if (f.next == f.kids.size()) {
        if (f.write_tags) tag(f.node->name, true);
        stack.pop_back();
        continue;
      }
      const xml_reader_node* c = f.kids[f.next++];
      if (is_text_kind(c->kind)) {
        // Empty pieces are skipped before counting, so wanted numbers the non-empty ones from 1.
        if (!f.take || c->text.empty()) continue;
        if (wanted == 0)
          add_piece(c->text, c->offset, f.is_tagged);
        else if (++f.taken == wanted)
          replace_with_piece(c->text, c->offset, spans_start);
      } else if (c->kind == XML_READER_ELEMENT && !(wanted != 0 && found)) {
        const bool child_inside = f.children_inside;
        // The push may move the frames, so f must not be used after it. With wanted set, no
        // further element is opened once a piece was found, but elements already open run to their
        // end.
        stack.push_back(enter(c, child_inside));
      }
    }
  }
  // Span count when extract began; replace_with_piece goes back to it.
  uint32_t spans_start = 0;

  // The fallback walk: it takes each non-empty piece of the document, whatever element holds it.
  void visit_all(const xml_reader_node* root) {
    std::vector<frame> stack;
    auto open = [&](const xml_reader_node* node) {
      frame f{node, children_in_order(reader, node)};
      // Nothing is written for a tagged element that opens before the first piece. The choice is
      // kept in the frame, so opening and closing tags go together.
      f.write_tags = tagged(node->name) && written;
      if (f.write_tags) tag(node->name, false);
      stack.push_back(std::move(f));
    };
    open(root);
    while (!stack.empty()) {
      frame& f = stack.back();
      if (f.next == f.kids.size()) {
        if (f.write_tags) tag(f.node->name, true);
        stack.pop_back();
        continue;
      }
      const xml_reader_node* c = f.kids[f.next++];
      if (is_text_kind(c->kind)) {
        if (c->text.empty()) continue;
        found = true;
        if (!to_list(c->text)) {
          // Unlike in add_piece, the separator maps to the piece that follows, and marker A is not
          // used.
          if (written) append_at(" ", c->offset);
          if (marker_b != nullptr && !out_empty()) {
            append_at(std::string(marker_b) + " ", c->offset);
            marker_spans(marker_b, first_token_at(c->text, c->offset));
          }
          piece_bytes(c->text, c->offset);
          piece_spans(c->text, c->offset);
        }
        written = true;
      } else if (c->kind == XML_READER_ELEMENT) {
        // open pushes onto the stack, so f is stale from here.
        open(c);
      }
    }
  }
};

// Runs one prepared walk and returns 1 when it gave wanted text. Outputs are cleared here and not
// in the walks, so that the fallback can follow the first walk.
int extract(walk& w, int fall_back) {
  const xml_reader_node* root = root_xml_reader(w.reader);
  // A name that is also among the tag names is refused before anything is cleared, so the outputs
  // keep their former content.
  if (w.tagged(w.R)) return 0;
  if (w.out != nullptr) clear_d_string(w.out);
  if (w.map != nullptr) zero_d_int(w.map);
  if (w.map_count != nullptr) *w.map_count = 0;
  if (w.spans != nullptr) zero_d_int(w.spans);
  // Unlike the map count, the span count is not set to 0: new pairs go behind the caller's count.
  // A caller that wants them from index 0 passes a count of 0.
  if (w.span_count != nullptr) w.spans_start = *w.span_count;
  if (root == nullptr) return 0;
  w.visit(root, false);
  bool any = w.found && w.written;
  // Runs only for the name "all", and only when no piece was found and no element has that name.
  if (w.R == "all" && fall_back && !w.found) {
    w.visit_all(root);
    any = w.written;
  }
  // The returns above come before any walk, so no token can exist there. The tokenizer itself
  // stays with the caller.
  if (w.tok != nullptr) free_token_tokenizer_o(w.tk, w.tok, 0);
  w.tok = nullptr;
  return any ? 1 : 0;
}

walk make_walk(const xml_reader* reader, d_string* out, const char* name) {
  walk w{};
  w.reader = reader;
  w.out = out;
  // A null name becomes an empty one, which no element matches because enter gives unnamed
  // elements no role.
  w.R = name == nullptr ? "" : name;
  return w;
}

std::string escaped(const std::string& text, bool value) {
  std::string r;
  for (char c : text) {
    switch (c) {
      case '"':
        r += "&quot;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '&':
        // Entity references are kept undecoded in attribute values, so escaping their & again
        // would change them. For a&b<c an attribute value gives a&b&lt;c and other text gives
        // a&amp;b&lt;c.
        r += value ? "&" : "&amp;";
        break;
      case '>':
        r += value ? ">" : "&gt;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

}  // namespace

int get_text_xml_reader(d_string* out, const xml_reader* reader, const char* name) {
  walk w = make_walk(reader, out, name);
  // Without the fallback, "all" here means just elements of that name.
  return extract(w, 0);
}

int get_text_with_attribute_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                       const char* attribute, const char* value) {
  walk w = make_walk(reader, out, name);
  // If either attribute or value is null, the condition is off and each element of the name
  // counts.
  w.attribute = attribute;
  w.value = value;
  return extract(w, 0);
}

int get_text_in_container_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                     const char* container) {
  walk w = make_walk(reader, out, name);
  // The name must be a direct child of the container; with a null container this is the same as
  // get_text_xml_reader.
  w.container = container;
  return extract(w, 0);
}

int get_text_list_xml_reader(d_strings* list, const xml_reader* reader, const char* name,
                             const char* container) {
  if (list == nullptr) return 0;
  clear_d_strings(list);
  walk w = make_walk(reader, nullptr, name);
  w.list = list;
  w.container = container;
  extract(w, 0);
  // Gives the number of entries, not a flag; each non-empty piece is an entry of its own, with no
  // joining.
  return w.list_added;
}

int extract_text_full_xml_reader(const xml_text_request* q, const xml_reader* reader) {
  // extract clears the string, the map and its count but not the list, so that is done here.
  if (q->list != nullptr) clear_d_strings(q->list);
  walk w = make_walk(reader, q->out, q->name);
  w.list = q->list;
  w.attribute = q->attribute;
  w.value = q->value;
  w.container = q->container;
  w.span_count = q->span_count;
  w.spans = q->spans;
  w.map_count = q->map_count;
  w.map = q->map;
  w.tk = q->tokenizer;
  w.tags = q->tag_names;
  w.marker_a = q->marker_a;
  w.marker_b = q->marker_b;
  w.wanted = q->wanted;
  const int r = extract(w, q->fall_back);
  // With a list the result is its entry count. An out given as well ends up empty, since each
  // piece and tag goes to the list.
  return q->list != nullptr ? w.list_added : r;
}

int extract_double_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                          const char* attribute, const char* value,
                                          uint32_t* span_count, d_int* spans, uint32_t* map_count,
                                          d_int* map, tokenizer_o* tokenizer,
                                          const hash_string* tag_names, int fall_back,
                                          const char* marker_b, const char* marker_a) {
  // Value initialisation leaves list and container null and wanted 0, so each piece goes to the
  // string and the container rule is off.
  xml_text_request q{};
  q.out = out;
  q.name = name;
  q.attribute = attribute;
  q.value = value;
  q.span_count = span_count;
  q.spans = spans;
  q.map_count = map_count;
  q.map = map;
  q.tokenizer = tokenizer;
  q.tag_names = tag_names;
  q.fall_back = fall_back;
  // marker_b comes before marker_a in the parameters, and both have the same type, so a swapped
  // call still compiles.
  q.marker_b = marker_b;
  q.marker_a = marker_a;
  return extract_text_full_xml_reader(&q, reader);
}

int extract_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                   const char* attribute, const char* value, uint32_t* span_count,
                                   d_int* spans, uint32_t* map_count, d_int* map,
                                   tokenizer_o* tokenizer, const hash_string* tag_names,
                                   int fall_back, const char* marker_a) {
  return extract_double_marked_text_xml_reader(out, reader, name, attribute, value, span_count,
                                               spans, map_count, map, tokenizer, tag_names,
                                               fall_back, nullptr, marker_a);
}

int extract_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                            const char* attribute, const char* value, uint32_t* span_count,
                            d_int* spans, uint32_t* map_count, d_int* map, tokenizer_o* tokenizer,
                            const hash_string* tag_names, int fall_back) {
  return extract_double_marked_text_xml_reader(out, reader, name, attribute, value, span_count,
                                               spans, map_count, map, tokenizer, tag_names,
                                               fall_back, nullptr, nullptr);
}

int get_nth_text_xml_reader(d_string* out, const xml_reader* reader, uint32_t n) {
  if (out != nullptr) clear_d_string(out);
  const xml_reader_node* root = root_xml_reader(reader);
  if (root == nullptr || n == 0) return 0;
  uint32_t seen = 0;
  // Document order without recursion: children pushed in reverse.
  std::vector<const xml_reader_node*> stack{root};
  while (!stack.empty()) {
    const xml_reader_node* node = stack.back();
    stack.pop_back();
    if (is_text_kind(node->kind)) {
      // n counts from 1 over the non-empty pieces of the whole document. If there are fewer, the
      // result is 0 and out stays empty.
      if (!node->text.empty() && ++seen == n) {
        if (out != nullptr) cat_bytes_d_string(out, node->text.data(), node->text.size());
        return 1;
      }
      continue;
    }
    const std::vector<const xml_reader_node*> kids = children_in_order(reader, node);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return 0;
}

namespace {

// Depth first in document order; an element of the name is not searched
// below.
int has_element_below(const xml_reader* reader, const xml_reader_node* top, const char* name,
                      const char* attribute, const char* value) {
  std::vector<const xml_reader_node*> stack;
  const auto push_children = [&](const xml_reader_node* node) {
    const std::vector<const xml_reader_node*> kids = children_in_order(reader, node);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if ((*it)->kind == XML_READER_ELEMENT) stack.push_back(*it);
  };
  // top itself is not tested, only what lies below it.
  push_children(top);
  while (!stack.empty()) {
    const xml_reader_node* c = stack.back();
    stack.pop_back();
    // For name "a" with x = "1", <a><a x="1"/></a> gives 0: the outer element has the name but
    // fails the condition, and its children are not pushed.
    if (c->name != name)
      push_children(c);
    else if (attribute == nullptr || value == nullptr || has_attribute_value(c, attribute, value))
      return 1;
  }
  return 0;
}

}  // namespace

int has_element_xml_reader(const xml_reader* reader, const char* name, const char* attribute,
                           const char* value) {
  const xml_reader_node* root = root_xml_reader(reader);
  // Without a document element there is nothing to search; a null name also gives 0.
  if (root == nullptr || name == nullptr) return 0;
  // The document element is searched like a child of "Top".
  return has_element_below(reader, node_xml_reader(reader, 0), name, attribute, value);
}

void write_element_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                              d_string*, d_string*) {
  // Text is added behind what out already holds; clearing it is up to the caller. The last two
  // parameters are ignored.
  if (out == nullptr || node == nullptr) return;
  struct open_element {
    const xml_reader_node* node;
    std::vector<const xml_reader_node*> kids;
    size_t next;
  };
  std::vector<open_element> stack;
  std::string s;
  const auto open = [&](const xml_reader_node* n) {
    s = "<" + n->name;
    for (const auto& a : n->attributes) {
      if (a.first.empty()) continue;
      s += " " + a.first + "=\"" + escaped(a.second, true) + "\"";
    }
    // Each tag and each piece ends with a line break, so the written text has white space that the
    // source did not have.
    s += ">\n";
    cat_bytes_d_string(out, s.data(), s.size());
    stack.push_back({n, children_in_order(reader, n), 0});
  };
  open(node);
  while (!stack.empty()) {
    open_element& e = stack.back();
    if (e.next == e.kids.size()) {
      s = "</" + e.node->name + ">\n";
      cat_bytes_d_string(out, s.data(), s.size());
      stack.pop_back();
      continue;
    }
    const xml_reader_node* c = e.kids[e.next++];
    if (is_text_kind(c->kind)) {
      if (c->text.empty()) continue;
      // CDATA text may hold raw < and &, which would be read as markup outside its section. The
      // other kinds are written as they are held.
      s = (c->kind == XML_READER_CDATA ? escaped(c->text, false) : c->text) + "\n";
      cat_bytes_d_string(out, s.data(), s.size());
    } else if (c->kind == XML_READER_ELEMENT) {
      // open pushes onto the stack, so e must not be used after it.
      open(c);
    }
  }
}

int write_elements_xml_reader(d_string* out, const xml_reader* reader, const char* name) {
  const xml_reader_node* root = root_xml_reader(reader);
  if (root == nullptr || name == nullptr) return 0;
  int found = 0;
  std::vector<const xml_reader_node*> stack{root};
  while (!stack.empty()) {
    const xml_reader_node* n = stack.back();
    stack.pop_back();
    // The walk goes on below a match, so a matching element inside another one is written twice:
    // within the outer one and again on its own.
    if (n->name == name) {
      write_element_xml_reader(out, reader, n, nullptr, nullptr);
      found = 1;
    }
    // The last child pushed is taken first, so <a>1</a><a>2</a> under one parent is written with 2
    // before 1.
    for (const xml_reader_node* c : children_in_order(reader, n))
      if (c->kind == XML_READER_ELEMENT) stack.push_back(c);
  }
  return found;
}

namespace {

// One line of a mapping file: the element, its optional attribute condition
// and the output names.
struct map_line {
  // An empty attribute means that the line applies without a condition.
  std::string element, attribute, value;
  std::vector<std::string> outputs;
};

// Empty parts are kept, so there is at least one part: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part. The caller relies on this when it reads head[0].
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool holds(const map_line& line, const xml_reader_node* n) {
  if (line.attribute.empty()) return true;
  for (const auto& a : n->attributes)
    if (a.first == line.attribute) return line.value == "__PRESENT__" || a.second == line.value;
  return line.value == "__ABSENT__";
}

}  // namespace

int map_elements_xml_reader(d_string* out, const char* text, const char* map_path,
                            xml_builder* builder) {
  std::ifstream in(map_path);
  if (!in) return 0;
  std::map<std::string, std::vector<map_line>> lines;  // per element, in file order
  for (std::string l; std::getline(in, l);) {
    // getline leaves the \r of a \r\n line end, which would otherwise become part of the last
    // output name.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const size_t colon = l.find(':');
    // Lines without a colon are skipped. The first colon is the divider, so an element name with a
    // prefix would be cut at its own colon.
    if (colon == std::string::npos) continue;
    const std::vector<std::string> head = split(l.substr(0, colon), ',');
    // "p,class,x:para,body" gives element p, attribute class, value x and outputs para and body;
    // "p,class:para" asks only that class is there.
    map_line m;
    m.element = head[0];
    if (head.size() > 1) {
      m.attribute = head[1];
      m.value = head.size() > 2 ? head[2] : "__PRESENT__";
    }
    m.outputs = split(l.substr(colon + 1), ',');
    if (!m.element.empty()) lines[m.element].push_back(std::move(m));
  }
  xml_reader* reader = new_xml_reader();
  if (reader == nullptr) return 0;
  // On failure nothing is added to out, and the parse error can still be read from the builder.
  if (!parse_xml_reader(reader, text, builder) || root_xml_reader(reader) == nullptr) {
    free_xml_reader(reader, 0);
    return 0;
  }
  std::string s = "<xml>\n";
  std::vector<const xml_reader_node*> stack{root_xml_reader(reader)};
  while (!stack.empty()) {
    const xml_reader_node* n = stack.back();
    stack.pop_back();
    if (auto it = lines.find(n->name); it != lines.end()) {
      for (const map_line& line : it->second) {
        // The first line that holds is used and the rest are passed over, so a line with a
        // condition has to stand before an unconditional one for the same element.
        if (!holds(line, n)) continue;
        std::string joined;
        // Only text directly in the element is joined, with one space between pieces; text of
        // nested elements is left to their own lines.
        for (const xml_reader_node* c : children_in_order(reader, n)) {
          if (!is_text_kind(c->kind) || c->text.empty()) continue;
          if (!joined.empty()) joined += ' ';
          joined += c->text;
        }
        // Each output name gets the same text. An element without text still gives an empty pair
        // of tags.
        for (const std::string& o : line.outputs) s += "<" + o + ">" + joined + "</" + o + ">\n";
        break;
      }
    }
    // Elements are visited whether or not their parent was mapped, and among siblings the last
    // comes first, so the output does not follow document order.
    for (const xml_reader_node* c : children_in_order(reader, n))
      if (c->kind == XML_READER_ELEMENT) stack.push_back(c);
  }
  s += "</xml>\n";
  free_xml_reader(reader, 0);
  // s has its own copy of the text, so the reader can be freed first. The result is added to out
  // without clearing it.
  if (out != nullptr) cat_bytes_d_string(out, s.data(), s.size());
  return 1;
}
