// Document intake: the wrappings that turn a plain-text or HTML document
// into the XML text from which its fields are taken.
//
// Text from a document never becomes markup: the plain-text wrapping splits
// every "]]>" of the text between two CDATA sections, and the HTML wrapping
// escapes "&", "<" and ">" in the text and the meta values it copies, so a
// document cannot forge its own identifier, fields or boolean terms.
//
// Thread safety: stateless.
#ifndef MVIX_VIX_VIX_INTAKE_H
#define MVIX_VIX_VIX_INTAKE_H

#include <string>

// out = "<?xml?><body><![CDATA[" text "]]></body>", every "]]>" of the text
// written as "]]]]><![CDATA[>".
void wrap_plain_text_vix(std::string& out, const char* text);

// The body of an HTML document as XML: out = "<?xml?><body>" text
// "</body>", the text being what lies between "<html>" (or "<html ...>", any
// case) and "</html>" with comments, scripts and tags removed (one space
// each), every line end inside html becoming " . ". Meta tags with a name
// are collected into metas as "<NAME>content</NAME>" (a name that is not a
// plain element name is dropped).
void wrap_html_vix(std::string& out, std::string& metas, const char* text);

// The phrase index needs concept extraction, which this build does not
// have: raises code 0 "the phrase index needs concept extraction, which is
// not available\n" and returns 0 without writing anything.
int build_phrase_index_vix(const char* input_folder, const char* output_folder,
                           const char* concepts_file, const char* list_file,
                           const char* tokenizer_file, const char* sentence_tokenizer_file,
                           const char* prefix);

#endif  // MVIX_VIX_VIX_INTAKE_H
