// The XML dialect of the grammar engine: the lexer text, the tree and event
// grammar texts, and the tree-building callbacks.
#include <cstring>
#include <string>

#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvltk/xml_events.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"

namespace {

// One line per lexer rule: [state,match,"token",next state]. State 54 (after
// an empty-element tag, an end tag or a comment in content) skips white space
// and otherwise reads on as the content state 43 does: the lexer never takes
// an empty match, so a lone "skip optional white space" rule would stop the
// lexer at the next tag.
constexpr const char* kLexerText = R"XML([0,"<","OT",37]
[0,"<?","__ignore",4]
[0,"<!DOCTYPE","__ignore",28]
[0,"<?xml","__ignore",6]
[0,"<!--","__ignore",1]
[0,/\s+/,"__ignore",0]
[0,/\xef\xbb\xbf/,"__ignore",0]
[1,"-","__ignore",2]
[1,/[^-]+/,"__ignore",1]
[2,"-","__ignore",3]
[2,/[^-]/,"__ignore",1]
[3,">","__ignore",0]
[3,/[^>]/,"__ignore",1]
[4,"?","__ignore",5]
[4,/[^?]+/,"__ignore",4]
[5,">","__ignore",0]
[5,"?","__ignore",5]
[5,/[^?>]/,"__ignore",4]
[6,"version","VERSION",7]
[6,"?>","__ignore",24]
[6,/\s+/,"__ignore",6]
[7,"=","__ignore",8]
[7,/\s+/,"__ignore",7]
[8,"'","__ignore",9]
[8,"\"","__ignore",10]
[8,/\s+/,"__ignore",8]
[9,"'","__ignore",11]
[9,/[^\']+/,"VERS",9]
[10,"\"","__ignore",11]
[10,/[^\"]+/,"VERS",10]
[11,"encoding","ENCODING",12]
[11,"?>","__ignore",24]
[11,/\s+/,"__ignore",11]
[12,"=","__ignore",13]
[12,/\s+/,"__ignore",12]
[13,"'","__ignore",14]
[13,"\"","__ignore",15]
[13,/\s+/,"__ignore",13]
[14,"'","__ignore",16]
[14,/[^\']+/,"ENC",14]
[15,"\"","__ignore",16]
[15,/[^\"]+/,"ENC",15]
[16,"standalone","STANDALONE",17]
[16,"?>","__ignore",24]
[16,/\s+/,"__ignore",16]
[17,"=","__ignore",18]
[17,/\s+/,"__ignore",17]
[18,"'","__ignore",19]
[18,"\"","__ignore",21]
[19,"yes","STAND",20]
[19,"no","STAND",20]
[20,"'","__ignore",23]
[21,"yes","STAND",22]
[21,"no","STAND",22]
[22,"\"","__ignore",23]
[23,"?>","__ignore",24]
[23,/\s+/,"__ignore",23]
[24,"<!--","__ignore",25]
[24,"<!DOCTYPE","__ignore",28]
[24,"<?","__ignore",32]
[24,"<","OT",37]
[24,/\s+/,"__ignore",24]
[25,"-","__ignore",26]
[25,/[^-]+/,"__ignore",25]
[26,"-","__ignore",27]
[26,/[^-]/,"__ignore",25]
[27,">","__ignore",24]
[27,/[^>]/,"__ignore",25]
[28,"[","__ignore",29]
[28,/[^>\[]+/,"__ignore",28]
[29,"]","__ignore",30]
[29,/[^\]]+/,"__ignore",29]
[30,">","__ignore",31]
[30,/[^>]+/,"__ignore",30]
[28,">","__ignore",31]
[31,"<!--","__ignore",34]
[31,"<?","__ignore",32]
[31,"<","OT",37]
[31,/\s+/,"__ignore",31]
[32,"?","__ignore",33]
[32,/[^?]+/,"__ignore",32]
[33,">","__ignore",24]
[33,"?","__ignore",33]
[33,/[^?>]/,"__ignore",32]
[34,"-","__ignore",35]
[34,/[^-]+/,"__ignore",34]
[35,"-","__ignore",36]
[35,/[^-]/,"__ignore",34]
[36,">","__ignore",31]
[36,/[^>]/,"__ignore",34]
[37,/[a-zA-Z0-9.\-_:;\\,+()]+/,"NAME",38]
[38,">","CT",43]
[38,"/>","ECT",54]
[38,/\s+/,"__ignore",38]
[38,/[a-zA-Z0-9.\-_:;\\,+()]+/,"AT_NAME",39]
[39,"=","__ignore",40]
[39,/\s+/,"__ignore",39]
[40,"\"","__ignore",41]
[40,"'","__ignore",55]
[40,/\s+/,"__ignore",40]
[41,"\"","__ignore",38]
[41,/[^"]+/,"VALUE",42]
[42,"\"","__ignore",38]
[43,"<","OT",37]
[43,"<!--","__ignore",44]
[43,"<?","__ignore",47]
[43,"<![CDATA[","__ignore",49]
[43,"</","OET",52]
[43,/[^<]+/,"CHARDATA",43]
[43,/&#[0-9a-fA-F]+;/,"REFERENCE",43]
[44,"-","__ignore",45]
[44,/[^-]+/,"__ignore",44]
[45,"-","__ignore",46]
[45,/[^-]/,"__ignore",44]
[46,">","__ignore",54]
[46,/[^>]/,"__ignore",44]
[47,"?","__ignore",48]
[47,/[^?]+/,"__ignore",47]
[48,"?","__ignore",48]
[48,">","__ignore",43]
[48,/[^?>]/,"__ignore",47]
[49,"]","__ignore",50]
[49,/[^\]]+/,"CDATA",49]
[50,"]","__ignore",51]
[50,/[^\]]/,"ONE_BRACKET_PLUS",49]
[51,">","__ignore",43]
[51,"]","ONE_BRACKET",51]
[51,/[^>\]]/,"TWO_BRACKETS_PLUS",49]
[52,/[a-zA-Z0-9.\-_:;\\,+()]+/,"NAME",53]
[53,">","CT",54]
[53,/\s+/,"__ignore",53]
[54,/\s+/,"__ignore",43]
[54,"<","OT",37]
[54,"<!--","__ignore",44]
[54,"<?","__ignore",47]
[54,"<![CDATA[","__ignore",49]
[54,"</","OET",52]
[54,/[^<\s][^<]*/,"CHARDATA",43]
[55,"'","__ignore",38]
[55,/[^\']+/,"VALUE",56]
[56,"'","__ignore",38]
)XML";

// Callbacks find their values in a[] by position on the right-hand side, from 0: in "element ::=
// s_tag content e_tag" the content is a[1], so a symbol added to a rule shifts the indexes. The
// list rules are right-recursive: the rest of a list is complete before the item in front of it
// joins. Rules without a callback, such as "element ::= empty_elt", must hand on their symbol's
// value, since enclosing callbacks read a node there.
constexpr const char* kTreeGrammarText = R"XML(#ROOT ::= xml_doc
xml_doc ::= element {add_top_element_to_tree_o}
xml_doc ::= prolog element {add_top_element_to_tree_with_prolog_o}
prolog ::= version
prolog ::= version encoding
prolog ::= version standalone
prolog ::= version encoding standalone
version ::= VERSION VERS {add_version_to_tree_o}
encoding ::= ENCODING ENC {add_encoding_to_tree_o}
standalone ::= STANDALONE STAND {add_standalone_to_tree_o}
element ::= empty_elt
element ::= s_tag e_tag {close_elt_without_content_o}
element ::= s_tag content e_tag {close_elt_with_content_o}
empty_elt ::= OT NAME ECT {create_empty_elt_o}
empty_elt ::= OT NAME at_list ECT {create_empty_elt_o}
s_tag ::= OT NAME CT {create_start_tag_o}
s_tag ::= OT NAME at_list CT {create_start_tag_o}
e_tag ::= OET NAME CT {create_end_tag_o}
at_list ::= attr
at_list ::= attr at_list
attr ::= AT_NAME {create_at_name_o}
attr ::= AT_NAME VALUE {create_at_name_value_pair_o}
content ::= CHARDATA {make_single_chardata_content_list_o}
content ::= CHARDATA content_list {prepend_chardata_to_content_list_o}
content ::= content_list
content_list ::= content_list_elt {make_content_elt_into_list_o}
content_list ::= content_list_elt content_list {prepend_elt_to_content_list_o}
content_list_elt ::= m_content
content_list_elt ::= CHARDATA {make_chardata_content_list_elt_o}
m_content ::= element
m_content ::= REFERENCE {make_single_ref_content_list_o}
m_content ::= cdata_list
cdata_list ::= cdata
cdata_list ::= cdata cdata_list {prepend_to_cdata_list_o}
cdata ::= CDATA {make_cdata_cdata_list_o}
cdata ::= ONE_BRACKET {make_one_bracket_cdata_list_o}
cdata ::= ONE_BRACKET_PLUS {make_one_bracket_plus_cdata_list_o}
cdata ::= TWO_BRACKETS_PLUS {make_two_brackets_plus_cdata_list_o}
)XML";

// The event grammar names a different callback for documents with a prolog.
std::string event_grammar_text() {
  std::string text = kTreeGrammarText;
  // This must match the tree grammar letter for letter: if the name changes there alone, find
  // gives npos and replace throws std::out_of_range. The tree needs the separate name because its
  // element is a[0] without a prolog but a[1] behind one.
  const std::string from = "{add_top_element_to_tree_with_prolog_o}";
  text.replace(text.find(from), from.size(), "{add_top_element_to_tree_o}");
  return text;
}

// ---- tree-building callbacks (callback data: the xml_reader) ----

xml_reader* reader_of(void* data) { return static_cast<xml_reader*>(data); }
// Nothing in a void* value marks it as node or token; the rule decides. Element and content
// symbols carry nodes, terminals carry tokens, and e_tag carries its NAME token. Node pointers are
// held while further nodes are made, so the reader must not move its nodes in memory.
xml_reader_node* node_of(void* value) { return static_cast<xml_reader_node*>(value); }
const tlex_token* token_of(void* value) { return static_cast<const tlex_token*>(value); }
const char* text_of(void* value) {
  return value == nullptr ? "" : terminal_text_ty(token_of(value));
}
int32_t offset_of(void* value) { return value == nullptr ? 0 : token_of(value)->start; }

// Both directions of the link are ids and are set together. The child goes to the end of the
// vector, so a list filled from its last item holds its children in reverse: content "x<b/>y" is
// stored as y, b, x.
void add_child(xml_reader_node* parent, xml_reader_node* child) {
  if (parent == nullptr || child == nullptr) return;
  parent->children.push_back(child->id);
  child->parent = parent->id;
}

// A repeated name keeps its first position and takes the last value: a="1" b="2" a="3" gives a=3,
// b=2.
void set_attribute(xml_reader_node* node, const std::string& name, const std::string& value) {
  for (auto& a : node->attributes)
    if (a.first == name) {
      a.second = value;
      return;
    }
  node->attributes.emplace_back(name, value);
}

// Writes a pending CDATA join into its head node.
void flush_cdata(xml_reader* reader) {
  // The joined text stays in the builder while pieces are still being put in front of it, and
  // until this runs the head node holds just its own piece. cdata_join and cdata_head are reset
  // together, so a second call finds nothing to do.
  xml_builder* b = reader->builder;
  if (b == nullptr || b->cdata_join == nullptr) return;
  xml_reader_node* head = node_xml_reader(reader, b->cdata_head);
  if (head != nullptr)
    head->text.assign(get_d_string(b->cdata_join), length_d_string(b->cdata_join));
  free_d_string(b->cdata_join);
  b->cdata_join = nullptr;
  b->cdata_head = XML_READER_NONE;
}

void* text_node(void* data, int32_t kind, std::string text, int32_t offset) {
  xml_reader* reader = reader_of(data);
  // The limit counts bytes and applies to CDATA only, piece by piece as each node is made; 0 means
  // no limit. With a limit of 4, the piece "abcdef" is stored as "abcd".
  if (kind == XML_READER_CDATA && reader->builder != nullptr && reader->builder->text_limit > 0 &&
      text.size() > reader->builder->text_limit)
    text.resize(reader->builder->text_limit);
  xml_reader_node* n = new_node_xml_reader(reader, kind);
  n->text = std::move(text);
  n->offset = offset;
  return n;
}

// The list is made as an element node without a name, because close_elt_with_content_o later turns
// this same node into the element. The children already point to its id by then and need no new
// links.
void* new_list(void* data, xml_reader_node* first) {
  xml_reader_node* list = new_node_xml_reader(reader_of(data), XML_READER_ELEMENT);
  add_child(list, first);
  return list;
}

// Node 0 must exist before the parse: it takes the document element as its child, and without it
// add_child would leave the element unlinked.
void top(void* data, void* element) {
  xml_reader* reader = reader_of(data);
  flush_cdata(reader);
  add_child(node_xml_reader(reader, 0), node_of(element));
}

void* add_top_element_to_tree_o(void* data, void** a, ty_lri*) {
  top(data, a[0]);
  return nullptr;
}
void* add_top_element_to_tree_with_prolog_o(void* data, void** a, ty_lri*) {
  top(data, a[1]);
  return nullptr;
}
// a[0] is the keyword token and a[1] the value. The lexer ignores the quotes, so version="1.0"
// leaves 1.0 to copy.
void* add_version_to_tree_o(void* data, void** a, ty_lri*) {
  copy_d_string(reader_of(data)->version, text_of(a[1]));
  return nullptr;
}
void* add_encoding_to_tree_o(void* data, void** a, ty_lri*) {
  copy_d_string(reader_of(data)->encoding, text_of(a[1]));
  return nullptr;
}
void* add_standalone_to_tree_o(void* data, void** a, ty_lri*) {
  copy_d_string(reader_of(data)->standalone, text_of(a[1]));
  return nullptr;
}

// 1 when the end tag names the start node; otherwise the parse is aborted
// with the start-tag message.
bool end_tag_matches(const xml_reader_node* start, void* end_token) {
  const char* end = text_of(end_token);
  const std::string start_name = start == nullptr ? "" : start->name;
  if (start_name == end) return true;
  d_string* message = new_d_string(100);
  printf_d_string(message, "Start tag %s doesn't match end tag %s.\n", start_name.c_str(), end);
  abort_parse_ty(get_d_string(message));
  free_d_string(message);
  return false;
}

// Without content the start-tag node is itself the finished element. The result of the check is
// not needed, because a mismatch is reported through abort_parse_ty.
void* close_elt_without_content_o(void*, void** a, ty_lri*) {
  end_tag_matches(node_of(a[0]), a[1]);
  return a[0];
}
// The content list, not the start-tag node, becomes the element: it takes over the name and
// attributes, and the start-tag node stays in the reader unlinked. Returning a[0] here would lose
// the content.
void* close_elt_with_content_o(void* data, void** a, ty_lri*) {
  flush_cdata(reader_of(data));
  const xml_reader_node* start = node_of(a[0]);
  xml_reader_node* list = node_of(a[1]);
  if (end_tag_matches(start, a[2]) && list != nullptr && start != nullptr) {
    list->name = start->name;
    for (const auto& at : start->attributes) set_attribute(list, at.first, at.second);
  }
  return a[1];
}

// A tag's attributes are on the stack by the time its node is made, and its content has not been
// read yet, so the pairs found there belong to this element. The stack must be cleared, or the
// next element would get them too.
void* create_element(void* data, void* name) {
  xml_reader* reader = reader_of(data);
  xml_reader_node* n = new_node_xml_reader(reader, XML_READER_ELEMENT);
  n->name = text_of(name);
  if (reader->builder != nullptr) {
    std::vector<std::string>& stack = reader->builder->attribute_stack;
    for (size_t i = 0; i + 1 < stack.size(); i += 2) set_attribute(n, stack[i], stack[i + 1]);
    stack.clear();
  }
  return n;
}
void* create_empty_elt_o(void* data, void** a, ty_lri*) { return create_element(data, a[1]); }
void* create_start_tag_o(void* data, void** a, ty_lri*) { return create_element(data, a[1]); }
void* create_end_tag_o(void*, void** a, ty_lri*) { return a[1]; }

// Attributes travel through the builder's stack and not through the parser's values, so the attr
// callbacks return null and at_list needs no callback. Name and value must go in as a pair, since
// create_element reads them two by two.
void push_attribute(void* data, const char* name, const char* value) {
  xml_builder* b = reader_of(data)->builder;
  if (b == nullptr) return;
  b->attribute_stack.emplace_back(name);
  b->attribute_stack.emplace_back(value);
}
// This is also the path of an empty value: for a="" the lexer ignores both quotes and delivers no
// VALUE token, so the attribute arrives as a name alone.
void* create_at_name_o(void* data, void** a, ty_lri*) {
  push_attribute(data, text_of(a[0]), "");
  return nullptr;
}
void* create_at_name_value_pair_o(void* data, void** a, ty_lri*) {
  push_attribute(data, text_of(a[0]), text_of(a[1]));
  return nullptr;
}

void* chardata(void* data, void* token) {
  return text_node(data, XML_READER_CHARDATA, text_of(token), offset_of(token));
}
void* make_single_chardata_content_list_o(void* data, void** a, ty_lri*) {
  return new_list(data, node_of(chardata(data, a[0])));
}
// a[1] already holds everything after this text. Returning the same node lets one list serve the
// whole content of an element.
void* prepend_chardata_to_content_list_o(void* data, void** a, ty_lri*) {
  add_child(node_of(a[1]), node_of(chardata(data, a[0])));
  return a[1];
}
void* make_content_elt_into_list_o(void* data, void** a, ty_lri*) {
  return new_list(data, node_of(a[0]));
}
void* prepend_elt_to_content_list_o(void*, void** a, ty_lri*) {
  add_child(node_of(a[1]), node_of(a[0]));
  return a[1];
}
void* make_chardata_content_list_elt_o(void* data, void** a, ty_lri*) {
  return chardata(data, a[0]);
}
void* make_single_ref_content_list_o(void* data, void** a, ty_lri*) {
  return text_node(data, XML_READER_REFERENCE, text_of(a[0]), offset_of(a[0]));
}

// Joins the pieces of one CDATA section from the last backwards: a[0] is a
// piece, a[1] the head of the pieces after it.
void* prepend_to_cdata_list_o(void* data, void** a, ty_lri*) {
  xml_reader* reader = reader_of(data);
  xml_builder* b = reader->builder;
  xml_reader_node* piece = node_of(a[0]);
  xml_reader_node* rest = node_of(a[1]);
  if (b == nullptr || piece == nullptr || rest == nullptr) return a[0];
  // A join can be extended only when the rest is its current head; otherwise the rest starts a new
  // one, after the earlier join was written to its own head. For the pieces "a" and "]b", the rest
  // "]b" seeds the join, which then becomes "a]b" with the "a" node as head. A further piece in
  // front finds that head as its rest and extends the same join.
  if (b->cdata_join == nullptr || b->cdata_head != rest->id) {
    flush_cdata(reader);
    b->cdata_join = new_d_string(rest->text.size() + 16);
    cat_bytes_d_string(b->cdata_join, rest->text.data(), rest->text.size());
  }
  d_string* joined = new_d_string(piece->text.size() + length_d_string(b->cdata_join) + 16);
  cat_bytes_d_string(joined, piece->text.data(), piece->text.size());
  cat_bytes_d_string(joined, get_d_string(b->cdata_join), length_d_string(b->cdata_join));
  free_d_string(b->cdata_join);
  b->cdata_join = joined;
  b->cdata_head = piece->id;
  // The nodes of the later pieces stay in the reader without a parent; the head returned here
  // stands for the joined text.
  return a[0];
}
void* make_cdata_cdata_list_o(void* data, void** a, ty_lri*) {
  return text_node(data, XML_READER_CDATA, text_of(a[0]), offset_of(a[0]));
}
// This is a third or later "]" in a row. In "x]]]>" the lexer ignores two brackets while it looks
// for the end, the third gives this token, and the text is "x" plus "]".
void* make_one_bracket_cdata_list_o(void* data, void** a, ty_lri*) {
  return text_node(data, XML_READER_CDATA, "]", offset_of(a[0]));
}
// The token holds just the character after a bracket that the lexer ignored. For "a]b" it is "b":
// the text becomes "]b" and the offset moves back by 1 to the bracket.
void* make_one_bracket_plus_cdata_list_o(void* data, void** a, ty_lri*) {
  return text_node(data, XML_READER_CDATA, std::string("]") + text_of(a[0]), offset_of(a[0]) - 1);
}
// With two ignored brackets, "a]]b" gives the token "b", the text "]]b" and an offset 2 lower.
void* make_two_brackets_plus_cdata_list_o(void* data, void** a, ty_lri*) {
  return text_node(data, XML_READER_CDATA, std::string("]]") + text_of(a[0]), offset_of(a[0]) - 2);
}

// In the order of xml_callback_names, then the prolog callback.
constexpr ty_callback kTreeFunctions[] = {
    add_top_element_to_tree_o,
    add_version_to_tree_o,
    add_encoding_to_tree_o,
    add_standalone_to_tree_o,
    close_elt_without_content_o,
    close_elt_with_content_o,
    create_empty_elt_o,
    create_start_tag_o,
    create_end_tag_o,
    create_at_name_o,
    create_at_name_value_pair_o,
    make_single_chardata_content_list_o,
    prepend_chardata_to_content_list_o,
    make_content_elt_into_list_o,
    prepend_elt_to_content_list_o,
    make_chardata_content_list_elt_o,
    make_single_ref_content_list_o,
    prepend_to_cdata_list_o,
    make_cdata_cdata_list_o,
    make_one_bracket_cdata_list_o,
    make_one_bracket_plus_cdata_list_o,
    make_two_brackets_plus_cdata_list_o,
    add_top_element_to_tree_with_prolog_o,
};
constexpr uint32_t kTreeCallbackCount = XML_CALLBACK_NAME_COUNT + 1;
// This checks the count but not the order. Names and functions are paired by index when the
// grammar is bound, so an entry in the wrong place still compiles and ties a name to another
// rule's callback.
static_assert(sizeof kTreeFunctions / sizeof kTreeFunctions[0] == kTreeCallbackCount);

}  // namespace

tlex* new_xml_lexer(regex_context* context) { return tlex_from_lexer_text(kLexerText, context); }

ty* new_xml_tree_grammar_over(tlex* lexer, regex_context* context) {
  if (lexer == nullptr) return nullptr;
  ty* grammar = ty_from_grammar_text(kTreeGrammarText, lexer, context);
  if (grammar == nullptr) return nullptr;
  const char* names[kTreeCallbackCount];
  for (uint32_t i = 0; i < XML_CALLBACK_NAME_COUNT; ++i) names[i] = xml_callback_names[i];
  // The prolog callback takes the last slot, index 22, opposite the last entry of kTreeFunctions.
  names[XML_CALLBACK_NAME_COUNT] = "add_top_element_to_tree_with_prolog_o";
  bind_callbacks_ty(grammar, kTreeCallbackCount, names, kTreeFunctions);
  return grammar;
}

ty* new_xml_tree_grammar(regex_context* context) {
  tlex* lexer = new_xml_lexer(context);
  ty* grammar = new_xml_tree_grammar_over(lexer, context);
  // The lexer made here is released whether or not the grammar was built, while
  // new_xml_tree_grammar_over leaves a lexer to its caller.
  if (lexer != nullptr) free_tlex(lexer, 0);
  return grammar;
}

ty* new_xml_event_grammar_over(tlex* lexer, regex_context* context) {
  if (lexer == nullptr) return nullptr;
  // The temporary string lives until this whole statement ends, so the pointer from c_str() stays
  // valid during the call but not after it.
  ty* grammar = ty_from_grammar_text(event_grammar_text().c_str(), lexer, context);
  if (grammar == nullptr) return nullptr;
  bind_xml_event_callbacks(grammar);
  return grammar;
}

ty* new_xml_event_grammar(regex_context* context) {
  tlex* lexer = new_xml_lexer(context);
  ty* grammar = new_xml_event_grammar_over(lexer, context);
  if (lexer != nullptr) free_tlex(lexer, 0);
  return grammar;
}
