// Merged matchers of the pattern data build: the CLASSIFIER (or
// ICLASSIFIER) source files of all patterns merged into one string
// classifier whose entries carry their pattern number in their information
// text, conditional entries ("__MVIF:{c}:", "__MVUNLESS:{c}:") turned into
// "__MVOP1"/"__MVOP2" references with one rule line each, and the semantic
// dictionaries merged into one classifier as they are.
//
// The merges work through intermediate text files ("tmp.tx2a.txt" ...) and
// an external sort. They are made in a private directory of their own
// (mode 0700, in the temporary directory) that is removed when the merge
// returns, also on failure, so that builds never meet in a working
// directory. Progress is reported as messages (code MV_MESSAGE) while the
// builders' verbose flag is set.
//
// Thread safety: merges run one at a time (the classifier builders share
// process-wide flags).
#ifndef MVTCAT_TX_TX_MERGE_H
#define MVTCAT_TX_TX_MERGE_H

#include <cstdint>

struct accentuated_char;
struct case_mapping;
struct classifier;
struct d_strings;
struct fpat;
struct hash_string;

// Merges the first n files of the list. A file is used when its name is a
// key of text_index (the value is its pattern number). With fold set, keys
// are case-mapped (the byte table, else the case mapping, else lower case).
// Conditional entries append "k:k:condition" lines to the rule file and set
// *has_conditions to 1; a condition without "}:" after it is reported
// ("Condition without \"}:\" in %s: %s\n", code 0) and its line skipped.
// With full_fpat set, the grouped keys are written "/" key "/" and become a
// class-string matcher (over the framed token text) in *class_strings, and
// the classifier result is null; without class_strings nothing is merged.
// Null (and *class_strings null) when no file gave an entry or a file
// could not be read or written (reported).
classifier* combine_with_info_classifiers_from_files(
    int* has_conditions, const char* rule_path, const d_strings* files,
    const hash_string* text_index, const accentuated_char* case_table, const case_mapping* mapping,
    uint32_t n, int full_fpat, int fold, fpat** class_strings = nullptr);
// Merges the first n semantic dictionary files, entries as they are.
classifier* combine_classifiers_from_files(const d_strings* files, uint32_t n);

// Merges the first n regular-expression files (a first line "__REGEX__"
// skipped; each other non-empty line an expression, a comma and a value,
// split at the last comma) of the files that are keys of text_index into
// one matcher: every distinct expression once, its match type naming the
// information text "p:value" of each pattern p that lists it (joined by
// commas, in byte order). With fold set the expressions match regardless
// of case. Null when no entry was found, or with *failed set (when given)
// after raising code 0 "Failed to parse regular expression \"%s\"\n" (the
// merge stops there) or "%s: cannot open file\n".
fpat* combine_with_info_regex_from_files(const d_strings* files, const hash_string* text_index,
                                         uint32_t n, int fold, int* failed = nullptr);
// The matcher of a file of lines "expression,information" (split at the
// last comma from the second character on; empty lines skipped): the
// expression of line v (counting non-empty lines from 1) gives match type
// v, whose name is the information text. Null when the file cannot be
// opened (raised), has no entry, or an expression does not compile
// (raised as above).
fpat* build_simple_regex_fpat_tx_data(const char* path, int fold);
// The matcher of one file of lines "expression,information" as
// build_simple_regex_fpat_tx_data reads them, expressions matched as
// written (no folding). Null as there.
fpat* build_regex_fpat_tx_data(const char* path);

#endif  // MVTCAT_TX_TX_MERGE_H
