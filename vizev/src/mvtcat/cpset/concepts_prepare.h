// Preparation tools of concept configurations: classifier sources
// pretokenized (each entry rewritten as its tokens joined by "/", with case
// and character-reference variants), string-mapping sources made from
// pretokenized mapping lists, and string normalizers (class matchers that
// map token runs to replacement texts) built from mapping lists.
//
// Case variants: the first mapping of case semantics removes accents (its
// accented-character table's base letters), the second lower-cases; a case
// mapping stands in for the second when there are no case semantics.
//
// Thread safety: one call at a time (the classifier builder shares
// process-wide flags).
#ifndef MVTCAT_CPSET_CONCEPTS_PREPARE_H
#define MVTCAT_CPSET_CONCEPTS_PREPARE_H

#include <cstdio>

struct case_mapping;
struct case_semantic;
struct clmatcher;
struct d_string;
struct token;
struct tokenizer_o;

// Copies the configuration at config to the file at out line by line. With
// tokenize, a "TOKENIZER=" line loads that tokenizer (any kind); with
// either case flag, "CASE_SEMANTIC=" loads text case semantics and
// "CASE_MAPPING=" a case mapping. A "CONCEPT=" line of type "CLASSIFIER:"
// or "CLASSIFIER/I:" has its file pretokenized into the file name followed
// by ".pretokenized" and, when that succeeds, is written with
// ".pretokenized" appended. 1 when a tokenizer, case semantics or case
// mapping was loaded; 0 otherwise or when a file cannot be opened or
// written (the output is then removed). A resource that cannot be loaded
// raises its loader's message.
int pretokenize_config_concepts(const char* out, const char* config, int tokenize,
                                int second_case_flag, int first_case_flag, int char_refs);
// Writes the variants of every "entry,info" line of in to out: the entry,
// its case variants (first_case_flag, second_case_flag) and, with
// char_refs, its XML-escaped form and three numeric character-reference
// forms; without tokenize as "variant,info", with it as the variant's
// tokens joined by "/" ("," in a token as "\c", "/" as " s"), then "," and
// the info (a variant without tokens is not written). 0 for a
// regular-expression file, an input that cannot be opened, a write error,
// or tokenize without a tokenizer and token; scratch may be null.
int pretokenize_classifier_concepts(FILE* in, FILE* out, tokenizer_o* tokenizer, token* state,
                                    d_string* scratch, int tokenize, int second_case_flag,
                                    int first_case_flag, int char_refs,
                                    const case_semantic* semantic, const case_mapping* mapping);
// The string-mapping source of a pretokenized mapping list at in: each
// "from,to" line's from part as text ("/" joins tokens; before "'", "*",
// "-", "." , ":" or ";" it glues, "/\c" is a comma, otherwise a blank),
// rewritten by the class matcher at clmatcher_file when one is given and
// matches, written "from,to" with commas in it as "\c". Lines whose from
// part is empty, a case variant (by the case semantics of
// case_semantic_file) of another line's, or already written are left out.
// 1, or 0 for a regular-expression file or when in, out, the case semantics
// or the class matcher cannot be opened or out cannot be written (out is
// then removed).
int build_string_mapping_concepts(const char* out, const char* in, const char* case_semantic_file,
                                  const char* clmatcher_file);
// A class matcher (count 0) of the tokenizer and a classifier of the
// "from,to" lines of the mapping file at path ("\c" in a from part stands
// for a comma; lines without a comma are skipped), each from part
// tokenized and joined by "/". Null after raising code 0 "%s: cannot open
// string mapping file\n" or "%s: cannot open temporary file\n", or when no
// line was written or the classifier could not be built. The work file
// lives in a private directory removed on every path.
clmatcher* build_string_normalize_concepts(const char* path, tokenizer_o* tokenizer);

#endif  // MVTCAT_CPSET_CONCEPTS_PREPARE_H
