// The text categorizer: scores one document against a compiled rule set.
//
// The document's text is cut into spans (the whole text, its sentences, its
// paragraphs or the sentences of its paragraphs, as the rules need), the
// field's term matcher runs over every span, and every match becomes hit
// records of the rule terms it stands for. Rules that have hits are then
// evaluated level by level with the node evaluator (rule_frame.h); the
// scoring method of the rule-matching context decides which are kept and
// with what score, and the kept rules are ranked by score into the result.
//
// Weighted categorizer: when the rule set has one, it runs over every
// field text; the categories it reports (as rules of the rule set, under
// its threshold rule list) lead the scores list with their summed weights
// and are ranked with the rules (scoring methods other than 0).
//
// Concept terms: when the rule set has a concept matcher of its own, it
// runs once over the whole text and every span takes up the concept
// matches that lie inside it (the field matchers then leave concepts out);
// a match reaches the terms of the zone's action set of its concept. A
// concept term that needs r different matched texts ("[NAME]_U:r") has its
// hits in a field held back until r different texts (counted over the
// whole text) stood for it; then the held hits and all later ones count.
// Without a concept matcher of the rule set, the field matchers find the
// concepts span by span.
//
// Scoring methods: 0 match only, 1 averaging, 2 summing (with the
// threshold of the context or of the rule set), 3 relevance by size bands,
// 4 node weights. A text longer than 1,000,000 bytes is always cut into
// sentences. A rule set that needs a sentence or paragraph tokenizer it does
// not carry is matched over the text as one span.
//
// Tree mode: when the document is XML and its element tree (filled by the
// caller) holds elements, each field is the text of the tree's elements of
// that name joined by blanks, normalized by normalize_xml_field_text; hit
// spans are then offsets in that field text, and a field without text
// counts as absent. Concept terms are matched span by span there.
//
// Zones: a plain or HTML text is one zone, the default field's. An XML
// document (its reader holding the parse) has a zone per name of the
// default-field group and per declared field: the text of the elements of
// that name (a name element\attribute="value" takes only the elements with
// that attribute value; "all", when no element has it, the whole text),
// joined by full stops or, under xml_text_variant, each enclosed in the
// bytes BC BD ... BD BC and a full stop. Hit spans are offsets in the
// document text. A declared field without text adds its field-existence
// hits by whether its element is in the document.
//
// All scratch storage is the engine's; nothing is kept between calls. The
// context keeps what the categorization sets in it (record_positions, the
// switches of method 3, xml_text_variant, the paragraph markers and the
// expanded selection).
//
// Thread safety: one engine, result and context per call.
#ifndef MVTCAT_CATRUN_CATEGORIZE_MCATRULES_H
#define MVTCAT_CATRUN_CATEGORIZE_MCATRULES_H

#include <cstdint>

struct case_mapping;
struct d_int;
struct d_string;
struct mcat_document;
struct mcat_engine;
struct mcat_result;
struct mcatrules;
struct mcatrules_context;
struct static_hash_string;
struct uni_punc_mapping;

// Categorizes the document: returns the number of kept rules, ranked in
// `result`. case_map, punctuation_map and term_weights may be null.
uint32_t categorize_mcatrules(mcat_result* result, mcat_document* document, const mcatrules* rules,
                              mcatrules_context* context, mcat_engine* engine,
                              const case_mapping* case_map, int32_t option,
                              const uni_punc_mapping* punctuation_map,
                              const static_hash_string* term_weights);

// Resets the result, sets the engine's document from the text (parsed when
// the document's format is XML; a text that does not parse is read as plain
// text, and the format stays for the next text), switches record_positions
// on, expands the selection, categorizes (option 1, 0 or the caller's) and
// sorts the hit spans. Returns the number of distinct hit spans.
uint32_t categorize_text_mcatrules(mcat_result* result, const char* text, const mcatrules* rules,
                                   mcatrules_context* context, mcat_engine* engine,
                                   const static_hash_string* term_weights,
                                   const case_mapping* case_map);
uint32_t categorize_text_mcatrules_option0(mcat_result* result, const char* text,
                                           const mcatrules* rules, mcatrules_context* context,
                                           mcat_engine* engine,
                                           const static_hash_string* term_weights,
                                           const case_mapping* case_map);
uint32_t categorize_text_mcatrules_with_option(mcat_result* result, const char* text,
                                               const mcatrules* rules, mcatrules_context* context,
                                               mcat_engine* engine, int32_t option,
                                               const static_hash_string* term_weights,
                                               const case_mapping* case_map);

// The text of an element of the tree, made ready for matching: one output
// byte per input byte except for entities ("&amp;" "&gt;" "&lt;" "&quot;"
// become their character, "&apos;" an apostrophe when decode is set, else a
// blank; another ampersand stays); a UTF-8 no-break space (C2 A0) becomes two
// blanks; an apostrophe stays under decode, else becomes a blank; a comma
// and a slash become blanks; a question mark stays under decode, else
// becomes a full stop. Output is cleared first. Entry k of offset_map (when
// not null) is set to the input position of output byte k, and one more
// entry to the input length.
void normalize_xml_field_text(d_string* output, const char* text, int32_t decode,
                              d_int* offset_map);

// 1 when the text is empty or only white space.
int is_blank_text(const char* text, uint64_t length);

#endif  // MVTCAT_CATRUN_CATEGORIZE_MCATRULES_H
