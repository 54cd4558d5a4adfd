/*
 * Parses an XML text and reports it as a stream of events to a set of handlers, without building a
 * tree. The grammar's reductions call the ev_ functions, which take token texts from the rule's
 * items and pass them to the report_ functions, and those call the handlers that are set. One
 * xml_event_state per parse carries the declaration values and the attributes gathered for the tag
 * being read. Events go out while the parse is still running, so a text that fails later may
 * already have reported some of them.
 */
#include "mvltk/xml_events.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/encoding.h"
#include "mvstd/line_file.h"

namespace {

// Reported to the declaration handler when the text names no encoding.
constexpr uint32_t kUtf8EncodingId = 85;

xml_event_state* state_of(void* data) { return static_cast<xml_event_state*>(data); }
// Only for items whose value is a token or null. The null results of most callbacks read as an
// empty string, so callers need no check of their own.
const char* text_of(void* value) {
  return value == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(value));
}

void* ev_nothing(void*, void**, ty_lri*) { return nullptr; }
void* ev_version(void* data, void** a, ty_lri*) {
  state_of(data)->version = strtod(text_of(a[1]), nullptr);
  return nullptr;
}
void* ev_encoding(void* data, void** a, ty_lri*) {
  // The declaration handler gets this value cast back to int32_t, so a negative id would come
  // through both casts unchanged.
  state_of(data)->encoding = static_cast<uint32_t>(encoding_id(text_of(a[1])));
  return nullptr;
}
void* ev_standalone(void* data, void** a, ty_lri*) {
  const char* v = text_of(a[1]);
  // Only the beginning is compared, and the words ignore case: "Yes" and "1" give 1, while "no"
  // and an empty value give 0.
  state_of(data)->standalone =
      strncasecmp(v, "true", 4) == 0 || strncasecmp(v, "yes", 3) == 0 || strncmp(v, "1", 1) == 0
          ? 1
          : 0;
  return nullptr;
}
void* ev_close_without_content(void* data, void** a, ty_lri*) {
  report_end_element(state_of(data), text_of(a[1]));
  return nullptr;
}
void* ev_close_with_content(void* data, void** a, ty_lri*) {
  report_end_element(state_of(data), text_of(a[2]));
  return nullptr;
}
void clear_attributes(xml_event_state* s) {
  clear_d_strings(s->attributes);
  s->attribute_count = 0;
}
// One tag yields both events, start before end, under the same name. The attributes go with the
// start event only.
void* ev_empty_elt(void* data, void** a, ty_lri*) {
  xml_event_state* s = state_of(data);
  report_start_element(s, text_of(a[1]));
  report_end_element(s, text_of(a[1]));
  clear_attributes(s);
  return nullptr;
}
void* ev_start_tag(void* data, void** a, ty_lri*) {
  xml_event_state* s = state_of(data);
  report_start_element(s, text_of(a[1]));
  clear_attributes(s);
  return nullptr;
}
// Hands the name token up as the value of the end tag. The two close callbacks receive it as an
// item and can read it with text_of as if it were a terminal.
void* ev_end_tag(void*, void** a, ty_lri*) { return a[1]; }
// Names take the even slots and values the odd ones: with two attributes stored, the third goes to
// slots 4 and 5. find_xml_attribute relies on this layout. A repeated name is stored again, not
// replaced.
void add_attribute(xml_event_state* s, const char* name, const char* value) {
  set_d_strings(s->attributes, 2 * s->attribute_count, name);
  set_d_strings(s->attributes, 2 * s->attribute_count + 1, value);
  ++s->attribute_count;
}
// An attribute without a value still takes two slots, with an empty string as its value, so the
// pairs after it stay aligned.
void* ev_at_name(void* data, void** a, ty_lri*) {
  add_attribute(state_of(data), text_of(a[0]), "");
  return nullptr;
}
void* ev_at_name_value(void* data, void** a, ty_lri*) {
  add_attribute(state_of(data), text_of(a[0]), text_of(a[1]));
  return nullptr;
}
void* ev_characters(void* data, void** a, ty_lri*) {
  report_characters(state_of(data), text_of(a[0]));
  return nullptr;
}
void* ev_cdata(void* data, void** a, ty_lri*) {
  report_cdata(state_of(data), text_of(a[0]));
  return nullptr;
}
void* ev_one_bracket(void* data, void**, ty_lri*) {
  report_cdata(state_of(data), "]");
  return nullptr;
}
// The bracket and the text behind it go out as two calls, so a CDATA handler has to join the
// pieces itself if it needs the whole section.
void* ev_one_bracket_plus(void* data, void** a, ty_lri*) {
  report_cdata(state_of(data), "]");
  report_cdata(state_of(data), text_of(a[0]));
  return nullptr;
}
void* ev_two_brackets_plus(void* data, void** a, ty_lri*) {
  report_cdata(state_of(data), "]]");
  report_cdata(state_of(data), text_of(a[0]));
  return nullptr;
}

// Paired by index with xml_callback_names. The assertion below catches a missing or extra entry
// but not two swapped ones, which would bind rules to the wrong functions. Rules that cause no
// event are bound to ev_nothing, since binding raises an error for a rule name that is not listed.
constexpr ty_callback kEventFunctions[] = {
    ev_nothing,
    ev_version,
    ev_encoding,
    ev_standalone,
    ev_close_without_content,
    ev_close_with_content,
    ev_empty_elt,
    ev_start_tag,
    ev_end_tag,
    ev_at_name,
    ev_at_name_value,
    ev_characters,
    ev_characters,
    ev_nothing,
    ev_nothing,
    ev_characters,
    ev_nothing,
    ev_nothing,
    ev_cdata,
    ev_one_bracket,
    ev_one_bracket_plus,
    ev_two_brackets_plus,
};
static_assert(sizeof kEventFunctions / sizeof kEventFunctions[0] == XML_CALLBACK_NAME_COUNT);

}  // namespace

const char* const xml_callback_names[XML_CALLBACK_NAME_COUNT] = {
    "add_top_element_to_tree_o",
    "add_version_to_tree_o",
    "add_encoding_to_tree_o",
    "add_standalone_to_tree_o",
    "close_elt_without_content_o",
    "close_elt_with_content_o",
    "create_empty_elt_o",
    "create_start_tag_o",
    "create_end_tag_o",
    "create_at_name_o",
    "create_at_name_value_pair_o",
    "make_single_chardata_content_list_o",
    "prepend_chardata_to_content_list_o",
    "make_content_elt_into_list_o",
    "prepend_elt_to_content_list_o",
    "make_chardata_content_list_elt_o",
    "make_single_ref_content_list_o",
    "prepend_to_cdata_list_o",
    "make_cdata_cdata_list_o",
    "make_one_bracket_cdata_list_o",
    "make_one_bracket_plus_cdata_list_o",
    "make_two_brackets_plus_cdata_list_o",
};

void bind_xml_event_callbacks(ty* grammar) {
  bind_callbacks_ty(grammar, XML_CALLBACK_NAME_COUNT, xml_callback_names, kEventFunctions);
}

xml_handlers* new_xml_handlers(xml_any_handler any, xml_free_handler free_handler,
                               xml_declaration_handler declaration,
                               xml_end_document_handler end_document,
                               xml_start_element_handler start_element,
                               xml_end_element_handler end_element, xml_text_handler characters,
                               xml_text_handler cdata) {
  // The values are positional and must follow the field order of xml_handlers. The last two have
  // the same type, so swapping them would still compile.
  return new xml_handlers{nullptr,       any,         free_handler, declaration, end_document,
                          start_element, end_element, characters,   cdata};
}

void free_xml_handlers(xml_handlers* handlers, void* a, void* b, void* c) {
  if (handlers == nullptr) return;
  // Called before the delete, so the handler can still read the record, user_data included. The
  // three extra arguments are passed through as they are.
  if (handlers->free_handler != nullptr) handlers->free_handler(handlers, a, b, c);
  delete handlers;
}

void call_any_handler(xml_handlers* handlers, void* a, void* b, void* c) {
  if (handlers != nullptr && handlers->any_handler != nullptr)
    handlers->any_handler(handlers->user_data, a, b, c);
}

// The report functions read the handler afresh for each event, so a change takes effect from the
// next event on, even when made from inside a handler. Null turns the event off.
void set_any_handler_xml(xml_handlers* h, xml_any_handler f) { h->any_handler = f; }
void set_free_handler_xml(xml_handlers* h, xml_free_handler f) { h->free_handler = f; }
void set_declaration_handler_xml(xml_handlers* h, xml_declaration_handler f) {
  h->declaration_handler = f;
}
void set_end_document_handler_xml(xml_handlers* h, xml_end_document_handler f) {
  h->end_document_handler = f;
}
void set_start_element_handler_xml(xml_handlers* h, xml_start_element_handler f) {
  h->start_element_handler = f;
}
void set_end_element_handler_xml(xml_handlers* h, xml_end_element_handler f) {
  h->end_element_handler = f;
}
void set_characters_handler_xml(xml_handlers* h, xml_text_handler f) { h->characters_handler = f; }
void set_cdata_handler_xml(xml_handlers* h, xml_text_handler f) { h->cdata_handler = f; }

void report_start_element(xml_event_state* state, const char* name) {
  xml_handlers* h = state->handlers;
  // The declaration is reported once, just before the first start element, when a version,
  // encoding or standalone value read ahead of it is already in the state. The flag is set even
  // without a handler, because parse_xml_events also uses it to tell that an element was seen.
  if (!state->declared) {
    if (h->declaration_handler != nullptr)
      h->declaration_handler(state->version, state->standalone,
                             static_cast<int32_t>(state->encoding), h->user_data);
    state->declared = 1;
  }
  if (h->start_element_handler != nullptr)
    h->start_element_handler(name, state->attributes, state->attribute_count, h->user_data);
  // The list is emptied for the next tag, so a handler must take what it needs from the attributes
  // before it returns.
  clear_attributes(state);
}

void report_end_element(xml_event_state* state, const char* name) {
  xml_handlers* h = state->handlers;
  if (h->end_element_handler != nullptr) h->end_element_handler(name, h->user_data);
}

void report_characters(xml_event_state* state, const char* text) {
  xml_handlers* h = state->handlers;
  // Empty text causes no call. The length counts bytes, not characters.
  if (h->characters_handler != nullptr && text[0] != 0)
    h->characters_handler(text, static_cast<uint32_t>(strlen(text)), h->user_data);
}

void report_cdata(xml_event_state* state, const char* text) {
  xml_handlers* h = state->handlers;
  if (h->cdata_handler != nullptr && text[0] != 0)
    h->cdata_handler(text, static_cast<uint32_t>(strlen(text)), h->user_data);
}

int parse_xml_events(const char* text, xml_handlers* handlers, xml_reader* reader,
                     void* user_data) {
  if (text == nullptr || handlers == nullptr) return 0;
  xml_event_state state{};
  // Defaults for a text without an XML declaration, or for the parts its declaration leaves out.
  state.version = 1.0;
  state.encoding = kUtf8EncodingId;
  state.standalone = 1;
  state.attributes = new_d_strings(10);
  state.handlers = handlers;
  // Each parse overwrites user_data in the shared record, so one xml_handlers must not serve two
  // parses at the same time.
  handlers->user_data = user_data;

  xml_grammar_set* set = get_xml_grammar_set();
  ty* grammar = set != nullptr ? set->event_grammar : nullptr;
  regex_context* context = new_regex_context();
  bool private_grammar = false;
  if (grammar == nullptr) {
    grammar = new_xml_event_grammar(context);
    // The new grammar has a count of 1 and the set's reference makes it 2. The free_ty below drops
    // it to 1, so later parses find it in the set; without a set, free_ty releases it.
    if (grammar != nullptr && set != nullptr) set->event_grammar = ref_ty(grammar);
    private_grammar = true;  // a set that exists keeps its own reference
  }
  int ok = 0;
  if (grammar != nullptr) {
    if (reader != nullptr) reset_xml_reader(reader);
    // With a reader that has a builder, the run uses that builder's context, and the error kind
    // and message of a failed parse stay readable there. Otherwise they are lost when the local
    // context is freed below.
    ty_context* run = reader != nullptr && reader->builder != nullptr
                          ? reader->builder->context->parse_context
                          : context->parse_context;
    ok = parse_str_ty(&state, text, grammar, run) ? 1 : 0;
    // Only an accepted text with at least one start element gets the end event, so a handler
    // cannot count on it for cleanup after a failed parse.
    if (ok && state.declared && handlers->end_document_handler != nullptr)
      handlers->end_document_handler(user_data);
  }
  if (private_grammar && grammar != nullptr) free_ty(grammar, 0);
  free_regex_context(context, 0);
  free_d_strings(state.attributes, 0);
  return ok;
}

int parse_xml_events_file(const char* path, xml_handlers* handlers, xml_reader* reader,
                          void* user_data) {
  if (path == nullptr) return 0;
  d_string* text = new_d_string(1024);
  if (text == nullptr) return 0;
  int ok = 0;
  // An unreadable or empty file returns 0 without calling any handler.
  if (read_file_d_string(text, path) > 0)
    ok = parse_xml_events(get_d_string(text), handlers, reader, user_data);
  free_d_string(text);
  return ok;
}

// count is the number of pairs, not of strings. The first match wins when a name is repeated. out
// may be null to test for presence only, and it keeps its old content when the name is not found.
int find_xml_attribute(const d_strings* attributes, uint32_t count, const char* name,
                       d_string* out) {
  if (attributes == nullptr || name == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* n = get_d_strings(nullptr, attributes, 2 * i);
    if (n != nullptr && strcmp(n, name) == 0) {
      const char* v = get_d_strings(nullptr, attributes, 2 * i + 1);
      if (out != nullptr) copy_d_string(out, v != nullptr ? v : "");
      return 1;
    }
  }
  return 0;
}
