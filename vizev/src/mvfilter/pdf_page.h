// PDF page content interpreter: for each page, the page dictionary, the
// fonts of its resources with their glyph widths, its content streams
// (decoded by the stream decoders) and the text operators in them. Every
// shown string becomes a text run measured through the text state, the
// text matrix and the current transformation matrix, and the runs of each
// stream are laid out through the sink.
//
// The interpreter is a byte scanner: operators are found by their bytes
// outside parenthesised strings and their operands read backwards. Only
// what places and measures text is interpreted. A simple font's /Encoding
// (a standard encoding by name, or a dictionary with /BaseEncoding and
// /Differences) turns its codes into characters; codes of fonts without
// one are taken as characters, and /ToUnicode maps are not read. Such a
// font is measured with its /Widths even when its base font is a standard
// one (the standard widths follow the built-in codes), and without them by
// the standard font's glyph for each code's character. Every
// number of a TJ array moves the text position, one after the last string
// too, and a literal string in it ends at its balancing ")". Form
// XObjects drawn with "Do" are entered with their /Matrix and resources,
// to a depth limit, never into a form that is already being drawn, and at
// most a bounded number of times per content stream.
//
// Diagnostics go to the diagnostic route: "Error getting page content
// stream %u\n", "Stream content length is 0\n", "Text length is 0\n",
// "unknown font format\n" and the warnings for composite, Type3 and CID
// fonts. Nothing stops a conversion.
//
// Thread-safety: a converter belongs to one conversion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvfilter/pdf_layout.h"

struct pdf_doc;
struct pdf_sink;
struct pdf_stream_buffers;
struct d_ustring;

struct pdf_matrix {
  double a, b, c, d, e, f;
};
constexpr pdf_matrix pdf_identity{1, 0, 0, 1, 0, 0};
// a := a × b (row-vector product of the PDF standard).
void pdf_matrix_concat(pdf_matrix* a, const pdf_matrix& b);

struct pdf_font {
  int32_t kind;  // 1 Type0, 2 Type1, 3 MMType1, 4 Type3, 5 TrueType, 6/7 CID, 0 other
  int32_t object;
  double widths[256];     // text-space units (thousandths of the font size)
  bool encoded;           // unicode[] holds the font's own encoding
  uint16_t unicode[256];  // character by code; 0: the code itself
};

// The Unicode value of a glyph name (slash excluded): the standard names,
// "uniXXXX", "uXXXX" and names with a "." suffix by their base; 0 when
// unknown.
uint16_t pdf_glyph_unicode(const char* name, uint64_t length);
// Reads the /Encoding of a simple font dictionary into font->unicode;
// `standard` is the font's standard font number (0 for none).
void pdf_read_encoding(pdf_doc* doc, pdf_font* font, const char* text, uint64_t length,
                       int standard);

// The standard font that `name` (slash included) selects: the longest of
// the 14 names that it begins with, numbered from 1; 0 for none.
int pdf_standard_font(const char* name, uint64_t length);
// The width table of standard font 1..14 in text-space units.
void pdf_standard_font_widths(int font, double widths[256]);

struct pdf_gstate {
  std::vector<pdf_matrix> ctm;  // the bottom first; never empty
  uint32_t overflow;            // pushes past the depth limit, not stored
  double Tc, Tw, Th, TL, Tfs, Ts;
  int32_t Tr;
  std::string font;
  pdf_matrix line;
  pdf_matrix text;
};
constexpr uint32_t pdf_max_gstate_depth = 1024;
// The q operation: the current CTM is saved on the stack; past the depth
// limit only counted, so that the matching Q pops nothing.
void pdf_gstate_push(pdf_gstate* g);
// The Q operation: undoes one push, never below depth 1.
void pdf_gstate_pop(pdf_gstate* g);
// The cm operation: CTM := m × CTM.
void pdf_gstate_concat(pdf_gstate* g, const pdf_matrix& m);
constexpr uint32_t pdf_max_form_depth = 8;  // forms drawn inside forms
constexpr uint32_t pdf_max_forms_per_stream = 1000;

struct pdf_converter {
  int32_t refcount;
  int32_t owner;
  pdf_doc* doc;
  std::vector<int32_t> contents;  // the page's content streams
  pdf_stream_buffers* streams;
  std::unordered_map<std::string, int32_t> font_map;     // resource name -> object
  std::unordered_map<std::string, int32_t> xobject_map;  // resource name -> object
  std::vector<int32_t> forms;                            // the forms being drawn, outermost first
  uint32_t forms_entered;                                // in the current content stream
  std::vector<pdf_font> fonts;                           // loaded fonts
  std::array<std::unique_ptr<pdf_font>, 14> standard;    // made on first use
  uint32_t page_counter;
  pdf_gstate gs;
  pdf_text_runs runs;
  d_ustring* chars;
  int32_t fold;
  int (*page_filter)(uint32_t page_index, void* user);
  void* page_filter_user;
};

// Null when no memory.
pdf_converter* pdf_converter_new(pdf_doc* doc);
void pdf_converter_free(pdf_converter* c, int32_t owner);
// Empties the content list and the loaded fonts and resets the interpreter.
void pdf_converter_clear(pdf_converter* c);

// Converts one page: 1 when converted or without /Contents (no callbacks
// then), 0 when it has /Contents but no /Parent.
int pdf_process_page(pdf_doc* doc, pdf_converter* c, pdf_sink* sink, int32_t page);
// Loads the font object into the table (nothing without /Subtype).
void pdf_load_font(pdf_converter* c, int32_t object);
// The font record for a resource name.
const pdf_font* pdf_font_for_name(pdf_converter* c, const std::string& name);
// Horizontal displacement of one glyph with adjustment `adjust`.
double pdf_glyph_width(const pdf_font* font, uint32_t code, double Tfs, double Tc, double Tw,
                       double Th, double adjust);
// Interprets one decoded content stream and lays out its runs.
void pdf_run_content(pdf_converter* c, pdf_sink* sink, const char* data, uint64_t length);
// The text state defaults, identity text and line matrices, CTM bottom
// identity, runs emptied.
void pdf_gstate_reset_all(pdf_converter* c);
