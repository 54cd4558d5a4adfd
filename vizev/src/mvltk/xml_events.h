// Event-driven XML parsing: the XML text is read with the event grammar of
// the grammar engine, and the declaration, start and end tags, character
// data, CDATA text and the end of the document are delivered to handlers
// that the caller supplies. Any handler may be absent: its event is dropped.
//
// The declaration event comes just before the first start element, also
// without an XML declaration (version 1.0, standalone 1, encoding 85).
#pragma once

#include <cstdint>

struct d_string;
struct d_strings;
struct ty;
struct xml_reader;

using xml_any_handler = void (*)(void* user_data, void* a, void* b, void* c);
struct xml_handlers;
using xml_free_handler = void (*)(xml_handlers* handlers, void* a, void* b, void* c);
using xml_declaration_handler = void (*)(double version, int32_t standalone, int32_t encoding,
                                         void* user_data);
using xml_end_document_handler = void (*)(void* user_data);
using xml_start_element_handler = void (*)(const char* name, const d_strings* attributes,
                                           uint32_t count, void* user_data);
using xml_end_element_handler = void (*)(const char* name, void* user_data);
using xml_text_handler = void (*)(const char* text, uint32_t length, void* user_data);

struct xml_handlers {
  void* user_data;
  xml_any_handler any_handler;
  xml_free_handler free_handler;
  xml_declaration_handler declaration_handler;
  xml_end_document_handler end_document_handler;
  xml_start_element_handler start_element_handler;
  xml_end_element_handler end_element_handler;
  xml_text_handler characters_handler;
  xml_text_handler cdata_handler;
};

struct xml_event_state {
  double version;
  uint32_t encoding;
  int32_t standalone;
  d_strings* attributes;  // name of attribute i at 2i, its value at 2i+1
  uint32_t attribute_count;
  xml_handlers* handlers;
  int32_t declared;
};

xml_handlers* new_xml_handlers(xml_any_handler any, xml_free_handler free_handler,
                               xml_declaration_handler declaration,
                               xml_end_document_handler end_document,
                               xml_start_element_handler start_element,
                               xml_end_element_handler end_element, xml_text_handler characters,
                               xml_text_handler cdata);
void free_xml_handlers(xml_handlers* handlers, void* a, void* b, void* c);
void call_any_handler(xml_handlers* handlers, void* a, void* b, void* c);
// The setters replace one handler each.
void set_any_handler_xml(xml_handlers* h, xml_any_handler f);
void set_free_handler_xml(xml_handlers* h, xml_free_handler f);
void set_declaration_handler_xml(xml_handlers* h, xml_declaration_handler f);
void set_end_document_handler_xml(xml_handlers* h, xml_end_document_handler f);
void set_start_element_handler_xml(xml_handlers* h, xml_start_element_handler f);
void set_end_element_handler_xml(xml_handlers* h, xml_end_element_handler f);
void set_characters_handler_xml(xml_handlers* h, xml_text_handler f);
void set_cdata_handler_xml(xml_handlers* h, xml_text_handler f);

// 1 when the text parsed, 0 otherwise (after the events delivered up to the
// error; the error stays in the reader's builder's parse context when the
// reader has a builder, else in a private context).
int parse_xml_events(const char* text, xml_handlers* handlers, xml_reader* reader, void* user_data);
int parse_xml_events_file(const char* path, xml_handlers* handlers, xml_reader* reader,
                          void* user_data);
// 1 when an attribute of that name is among the first count pairs (its value
// is then copied into out). Names compare exactly.
int find_xml_attribute(const d_strings* attributes, uint32_t count, const char* name,
                       d_string* out);

void report_start_element(xml_event_state* state, const char* name);
void report_end_element(xml_event_state* state, const char* name);
void report_characters(xml_event_state* state, const char* text);
void report_cdata(xml_event_state* state, const char* text);

// The callback names that the tree and the event grammars share, in the
// order of the event callbacks; the tree grammar adds
// "add_top_element_to_tree_with_prolog_o".
inline constexpr uint32_t XML_CALLBACK_NAME_COUNT = 22;
extern const char* const xml_callback_names[XML_CALLBACK_NAME_COUNT];

// Binds the event callbacks to the event grammar.
void bind_xml_event_callbacks(ty* grammar);
