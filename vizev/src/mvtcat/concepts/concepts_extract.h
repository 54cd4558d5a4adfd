// The road of one text through concept extraction: the text is prepared by
// its format (plain, HTML blanked in place, XML fields), rewritten by the
// context's string mapping, matched by the pattern matcher into the
// result's match list, ordered, scored and filtered by the result builders,
// tested by the context's condition callback, and its offsets mapped back
// through the string mapping.
//
// A pattern concept set runs its classifier and regular-expression
// matchers and grammar levels; a tagger concept set tags the text and
// matches its tagger's concept rules (a UTF-8 text, options' encoding 85,
// with a Latin-1 tagger through the tagger's UTF-8 road), its spans being
// the results.
//
// Thread safety: the set is only read (the run sets the context's matcher
// option `analysis` when the set has relations); a context, a work context
// and a result serve one run at a time.
#ifndef MVTCAT_CONCEPTS_CONCEPTS_EXTRACT_H
#define MVTCAT_CONCEPTS_CONCEPTS_EXTRACT_H

#include <cstdint>
#include <cstdio>

struct concepts;
struct concepts_context;
struct concepts_result;
struct d_string;
struct hash_string;
struct tx_work_context;

// The full run. Returns the number of results reached before the
// threshold and condition filters; the reported number is the result's
// count. A null set gives 0 and leaves the result as it was.
uint32_t extract_concepts(concepts_result* result, char* text, const concepts* set,
                          concepts_context* ctx, tx_work_context* work);
// The same without relation rules.
uint32_t extract_concepts_without_relations(concepts_result* result, char* text,
                                            const concepts* set, concepts_context* ctx,
                                            tx_work_context* work);
// The full run, then, when the match list's sentence was not filled by a
// tagged run, its sentence is the input text's tokens by the tokenizer the
// pattern matcher chose, and its tagged flag is set. After a null set or a
// tagger concept set (no tokenizer of this run) the sentence is left as it
// is.
uint32_t extract_concepts_with_sent_info(concepts_result* result, char* text, const concepts* set,
                                         concepts_context* ctx, tx_work_context* work);
// The number of tokens of the match list's sentence; the text of its token
// index (callers keep it below the number). Both raise code 0 "SENT_INFO
// not created in CONCEPTS_RESULT object.  Call
// extract_concepts_with_sent_info." when the sentence was not filled, and
// then read the sentence as it is.
uint32_t get_nb_words_concepts_result(const concepts_result* result);
const char* get_word_concepts_result(const concepts_result* result, uint32_t index);
// The information the set's combined classifier gives the text under one
// concept: the text's tokens (set's tokenizer) joined by "/", a comma
// inside a token written "\c", are looked up in the classifier, and the
// first entry whose pattern's short name is concept_name gives out its
// information text. 1 then; 0 when an argument is missing, the set has no
// tokenizer or no combined classifier, or no entry belongs to the concept.
// Scratch comes from work's pools, or is made and freed without work.
int get_classifier_info_concepts(d_string* out, const char* text, const char* concept_name,
                                 const concepts* set, tx_work_context* work);
// Diagnostic of two concept sets over one text. The context is set to
// default priority 10, priority 0 for "POSSIBLY_MISSING" and "NOUNPHRASE",
// format text and match type 0; the text is extracted with the first set,
// and every distinct (concept key, matched text) pair it finds is kept. A
// concept's key is its value in keys when keys is given (a name not in it
// is left out), else a number given to each new name of the first
// extraction in order. Then, for each result of the second set whose key is
// known and whose pair the first set did not find, the pair's occurrences
// are counted and one line "NAME:TEXT,INFO\n" is written (blanks of the
// text written "/", commas "\c") for its first occurrence with mode 0 or
// 1, for every later one with mode 2. Returns 1, or 0 when a write to
// stream failed.
int compare_extractions_concepts(FILE* stream, char* text, const concepts* first,
                                 const concepts* second, concepts_context* ctx,
                                 tx_work_context* work, concepts_result* first_result,
                                 concepts_result* second_result, const hash_string* keys,
                                 int32_t mode);
// Tags the fields of an XML document with their concepts. The text is
// parsed with the engine's XML reader; when it does not parse, out is a
// copy of it. Otherwise every element that element_names[k] names (k below
// count; a name, or a path "a/b" whose last names are the element's and
// its parents') has its own text pieces, joined by single blanks,
// extracted with the caller's context (which should read plain text); each
// match with a text gives the element a text line
// "<NAME>matched text</NAME>", NAME being output_names[k], or the element's
// own name when that is null or empty ("<" and a "&" that begins no
// reference written as entity references). out then holds the declaration
// ("<?xml version=...", 1.0 when the document gives none, with its encoding
// and standalone values when given) and the document written back as XML
// with those lines after each element's content. 1; 0 when an argument is
// missing or memory runs out.
int tag_xml_fields_concepts(d_string* out, const concepts* set, concepts_context* ctx,
                            tx_work_context* work, concepts_result* result, const char* xml_text,
                            uint32_t count, const char* const* element_names,
                            const char* const* output_names);
// The same with sort_by_score in place of the context's order_by_relevancy.
uint32_t extract_concepts_with_flags(concepts_result* result, char* text, const concepts* set,
                                     concepts_context* ctx, tx_work_context* work,
                                     int skip_relations, int sort_by_score);
// Extracts the concepts of the whole file at path (read in binary) with
// both flags of extract_concepts_with_flags off and renders the result into
// out (text_process_concepts_result); then, when scores were computed and
// the context orders by relevancy, the result's order becomes score order
// (ties in output order) and ordered_by_relevancy is set. Returns the
// result's count; 0 after raising code 0 "%s: cannot open file\n".
uint32_t extract_file_concepts(concepts_result* result, d_string* out, const char* path,
                               const concepts* set, concepts_context* context,
                               tx_work_context* work);
// The prepared text of the context's format (same length as text). HTML
// input is blanked in place first.
void prepare_text_concepts(d_string* out, char* text, concepts_context* ctx, tx_work_context* work);

#endif  // MVTCAT_CONCEPTS_CONCEPTS_EXTRACT_H
