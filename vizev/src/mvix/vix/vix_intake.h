// Document intake: a document of a source arrives as a path or a text with
// a type; the handler of its type (type_handler_vix) wraps or converts it
// into XML and parses it into the intake document's element tree, keeping
// the elements its element filter names. The info readers take numbers out
// of the intake document's info text ("NAME=value" lines).
//
// Handlers by type name: "txt", "text/plain" plain text; "linetxt" line
// text; "sgml", "text/sgml", "xml", "text/xml" markup; "XML" XML; "XML2"
// XML through libxml2 (no network, no external entities or DTDs); "html",
// "html/xml" HTML. Any other name has no handler.
//
// Text from a document never becomes markup: the plain-text wrapping splits
// every "]]>" of the text between two CDATA sections, and the HTML wrapping
// escapes "&", "<" and ">" in the text and the meta values it copies, so a
// document cannot forge its own identifier, fields or boolean terms.
//
// Thread safety: the wrappings and readers are stateless; an intake
// document belongs to one thread.
#ifndef MVIX_VIX_VIX_INTAKE_H
#define MVIX_VIX_VIX_INTAKE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mvix/coll_context/coll_context.h"

struct tokenizer;
struct tokenizer_o;
struct vdoc_ops;
struct vix_alph;
struct xml_filter;
struct xml_tree;

// One intake document, reused for every document of a source.
struct vix_intake_doc {
  uint32_t nb_fields;      // std/vqx fields
  uint32_t field;          // the field being produced
  uint32_t next_field;     // the next field to produce (cycling over the fields)
  tokenizer_o* tokenizer;  // borrowed: the word tokenizer of the build
  xml_tree* tree;          // the current document's element tree (owned)
  const coll_context* cc;  // the configuration the tree was parsed for
  int32_t first_field;     // 1 while the document's first field is to be handed out
  int32_t date, to_date, third;
  std::string field_text, info, url, non_vqx, wildcard;
  std::vector<int32_t> d_int;
  char separator;  // between the texts of one element's occurrences; ';'
  // Set by the source in vqx mode: the markup handler then keeps the line
  // feeds of the document, which end the contexts of vqx text, and sets
  // flat_line_feeds so that every text taken outside a vqx field has them
  // as spaces, as the handler would have made them.
  bool vqx;
  bool flat_line_feeds;
  // Where the field text holds the "stbt-" and "xybt-" terms that intake
  // added (offset, length), in text order: only these are read as such
  // terms.
  std::vector<std::pair<uint32_t, uint32_t>> term_spans;
  vix_alph* dict;  // borrowed: the term dictionary of the build
  // The sentence tokenizer of the build (borrowed, or null) and, while a
  // vdoc's contexts are read, where each context begins in the field text,
  // the next context and the next position.
  ::tokenizer* sentence_tokenizer;
  std::vector<uint32_t> context_starts;
  uint32_t next_context;
  uint32_t next_position;
};

// A new intake document with an empty tree. Null when memory ran out.
vix_intake_doc* new_intake_doc_vix(tokenizer_o* tokenizer);
void free_intake_doc_vix(vix_intake_doc* doc);
// Empties the field, info, non-vqx and wildcard texts, zeroes the int
// values, the third value and both field cursors (the first-field flag is
// the source's to set).
void reset_intake_doc_vix(vix_intake_doc* doc);
xml_tree* get_tree_intake_doc_vix(vix_intake_doc* doc);

// After a successful parse for cc (borrowed until the next document): the
// configuration is attached and the field cursors and first-field flag
// reset; the info text gets, per info field, NAME "=" the element's text
// with everything between "<" and ">" removed and cut at cc->max_info bytes
// (no cut when 0), or the field's default when that is empty, and a line
// feed; line ends inside a value become spaces, so a value cannot start an
// info line of its own. Every int field takes the integer value of its
// element's text. The url is the text of the url element when one is
// configured and not empty, else name. The date comes from the
// configuration's date reader, the third value from its value reader when
// one is set.
void start_document_intake_doc_vix(vix_intake_doc* doc, const coll_context* cc, const char* name);
// Produces std/vqx field f of the current document into the field text,
// the non-vqx text (unless f is a vqx field) and the wildcard text (when f
// is a wildcard field), each emptied first: per element of the field, the
// texts of all its occurrences joined by the separator (or the element's
// default when that is empty), followed by a space; when the element name
// is also a bol name every piece of that text (split at the separator)
// adds its "stbt-" term between spaces to the field text. While the
// first-field flag is set, every bol field adds the "xybt-" term of every
// piece of its element's text (or of its default when it has none) to the
// field text between spaces. Line ends of the non-vqx text become spaces.
// Sets doc->field to f. Returns 1 when the field text is not empty, else 0
// (also for f out of range).
int produce_field_intake_doc_vix(vix_intake_doc* doc, uint32_t f);

// The document interface over an intake document, which the builder reads
// (index_vdoc_vix_builder): the vdoc is the field last produced. At context
// level 0, or without a sentence tokenizer, one context batch holds the
// whole field text; otherwise each sentence the sentence tokenizer finds is
// one context (from where the sentence begins to where the next one
// begins, so no word is lost; a context without a term is passed over). The
// text is tokenized with the document's word tokenizer, every token looked
// up (adding) in doc->dict, and positions rise by one over the field,
// across contexts. The
// terms that intake added (term_spans) are taken whole, and those of them
// that begin with "xybt-" are flagged as boolean terms; a token of the
// document's own text is never flagged, whatever it spells. url and info
// are the document's (the source empties them after the document's first
// vdoc), the field number is doc->field, the concordance text the non-vqx
// text, the wildcard text the wildcard text, the date, to-date and third
// value the document's, x, y and z the numbers of the configuration's
// coordinate fields in the info text, int value i the i-th int field (0
// beyond them). The record borrows doc; its free slot frees the record and
// the document.
vdoc_ops* new_intake_doc_ops_vix(vix_intake_doc* doc);

// The handler of a type name, or null when the name selects none.
coll_type_handler type_handler_vix(const char* type);

// The handlers. Each takes the text when it is not null, else reads the
// file at path whole, and returns 1 when the document parsed into the
// tree, else 0 (also when the file cannot be read: a path that does not
// open, a directory or a file that does not read raises a warning naming
// it).
// Markup: line feeds become spaces (in vqx mode only in the texts taken
// outside vqx fields); the engine's scanner with the filter.
int markup_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                       const xml_filter* filter);
// XML: the text unchanged, the engine's scanner with the filter.
int xml_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                    const xml_filter* filter);
// XML2: libxml2 into the engine's tree with the filter (a null filter
// parses nothing and returns 0); libxml2 reads the declared encoding, and
// text in UTF-16 is recoded to UTF-8 first.
int xml2_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                     const xml_filter* filter);
// Plain text: wrap_plain_text_vix, parsed without filter.
int plain_text_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                           const xml_filter* filter);
// Line text: every CR and LF (and a NUL byte of a file) becomes a space,
// then as the plain text, with the filter.
int line_text_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                          const xml_filter* filter);
// PDF, RTF, Word ("pdf", "rtf", "doc"): the file (or the text) converted
// by convert_document_file (mvfilter/document_convert.h) as that kind, PDF
// through the process's outside converter (pdf_converter_setting) or the
// built-in reader; the text is wrapped as plain text and parsed without
// filter. A document that does not convert, or gives no text, raises a
// warning naming it and returns 0.
int pdf_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                    const xml_filter* filter);
int rtf_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                    const xml_filter* filter);
int word_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                     const xml_filter* filter);
// HTML: wrap_html_vix (its body only: the meta elements are not added),
// parsed without filter.
int html_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                     const xml_filter* filter);

// Date readers (coll_value_reader): the integer after the first "pdate="
// anywhere in the info text / after the first cc->int_sorter_key (the
// -int_sorter key with "=" appended; 0 when that is empty); 0 when absent.
// Values beyond the int32 range are clamped.
int32_t read_pdate_vix(const char* info, const coll_context* cc);
int32_t read_key_date_vix(const char* info, const coll_context* cc);
// The number after name= at the start of a line of the document's info
// text; 0 when absent or when name is empty or null.
int32_t read_int_info_vix(const vix_intake_doc* doc, const char* name);
float read_float_info_vix(const vix_intake_doc* doc, const char* name);

// out = "<?xml?><body><![CDATA[" text "]]></body>", every "]]>" of the text
// written as "]]]]><![CDATA[>".
void wrap_plain_text_vix(std::string& out, const char* text);

// The body of an HTML document as XML: out = "<?xml?><body>" text
// "</body>" (the text in a CDATA section, as wrap_plain_text_vix writes
// it), the text being what lies between "<html>" (or "<html ...>", any
// case, the name ended by white space, "/" or ">") and "</html>" with
// comments, script and style elements and tags removed (one space each),
// every line end inside html becoming " . " and every character reference
// (html_entity.h) the character it names, in UTF-8 (a no-break space a
// blank). Meta tags with a name
// are collected into metas as "<NAME>content</NAME>" (a name that is not a
// plain element name is dropped).
void wrap_html_vix(std::string& out, std::string& metas, const char* text);

// The phrase index (vix_phrase_index.cpp): loads the concept set of
// concepts_file (load_concepts); converts every regular file under
// input_folder (walked in name order, links to folders not followed) to
// text (convert_document_file, PDF through the process's outside converter,
// pdf_converter_setting; a file that does not convert raises a warning
// naming it and is passed over); a file that
// gives text is written as the XML copy output_folder/<its path below
// input_folder>.xml: "<xml>\n", one "  <phrase>%s</phrase>\n" per concept
// match of the text (every match kept), "  <body>%s</body>\n</xml>\n", the
// texts XML-escaped; its path goes as a line into list_file. Then a builder
// of chunk size 10000000 with the fields "std:body:body\nbol:phrase\n" (a
// configuration file of a unique temporary name, removed once read), the
// prefix, type "xml" for extension "xml", the word tokenizer of
// tokenizer_file (the default tokenizer when it is null or empty) and a new
// dictionary builds the index of the list's copies and writes its term
// table. Each match becomes the boolean term of the field "phrase" of its
// document. The sentence tokenizer is not used (the intake's contexts are
// whole fields). Returns 1, or 0 after a raise: the set does not load, the
// folder cannot be read, a copy or the list cannot be written, or the build
// fails; a failed call removes the copies, the list and the index files it
// wrote.
int build_phrase_index_vix(const char* input_folder, const char* output_folder,
                           const char* concepts_file, const char* list_file,
                           const char* tokenizer_file, const char* sentence_tokenizer_file,
                           const char* prefix);

#endif  // MVIX_VIX_VIX_INTAKE_H
