// Compilers of the dictionary-and-template data: a dictionary (WORD,INFO
// lines; a word may have several lines), templates (TEMPLATE,INFO lines,
// file order) and regular expressions (EXPRESSION,INFO lines) merge into one
// automaton whose values number the information strings (+1). A line is cut
// at its last comma; "\c" in a word or template stands for a comma. A word
// with several lines gets the informations joined by commas.
//
// Work files (the sorted dictionary and the combined key lists) go into a
// private directory made with mkdtemp inside the given working directory
// (the temporary directory when it is null) and are removed when the
// compiler returns, also on failure.
//
// Errors go to the error handler with code 0 and the offending line is
// skipped: "can't parse the line in dictionary: %s\n" (also "template",
// "regex"), "regex error: %s" for an expression that does not compile,
// "can't open mvdic.combined.txt" when no work file can be made (the result
// is then null).
//
// Thread safety: each call works in its own directory.
#pragma once

#include <cstdint>

struct mvdic_tkzo_data;
struct mvdic_seg_data;
struct u_tokenizer_o;

// Data of the dictionary-and-template tokenizer; any source may be null.
// New data with count 0, or null after a raise.
mvdic_tkzo_data* build_mvdic_tkzo_data(const char* dictionary, const char* templates,
                                       const char* expressions, const char* working_directory);
// Data of the dictionary-and-template segmenter; with a base segmenter file
// (of this kind) its informations and automaton are extended. The ASCII
// tokenizer is a tokenizer-object file (load_tokenizer_o). Null after a
// raise (also when the base is of another kind or the ASCII tokenizer does
// not load).
mvdic_seg_data* build_u_tokenizer_mvdic(const char* dictionary, const char* templates,
                                        const char* expressions, const char* base_segmenter,
                                        const char* ascii_tokenizer, const char* working_directory);
mvdic_seg_data* build_u_tokenizer_mvdic_new(const char* dictionary, const char* templates,
                                            const char* expressions, const char* ascii_tokenizer,
                                            const char* working_directory);
