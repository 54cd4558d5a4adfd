// Builders of the dictionary objects over word lists (mdic_o.h) from text.
//
// A source list holds lines "key,info"; the word-list compiler sorts it
// (repeated lines dropped) and writes a numbered word file (one line
// "key,n" per distinct key) and an info file (the infos of each key joined
// by ","), which the loaders of mdic_o.h read. The segmenters add regular
// expressions (lines "/tags,regex"), replacement patterns and a tag grammar.
//
// Work files go to a private folder made for the build (mkdtemp) inside the
// folder given (the temporary directory when it is null or empty), named
// independently of the sources, and are removed with the folder on every
// path.
//
// Thread-safety: builds share nothing; each may run on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct d_int;
struct d_strings;
struct d_strings2;
struct mdic_o;
struct FSOBJECT;

// Compiles the source list into word_path and info_path. Empty lines are
// skipped, and so are lines beginning with "," when skip_comma_lines is set
// (otherwise they give an empty key); a line without "," raises code 0
// "err:039854035" and is skipped. Returns 1, or 0 when the source cannot be
// sorted or an output cannot be written.
int compile_word_list_mdic_o(const char* source, const char* work_folder, const char* word_path,
                             const char* info_path, int skip_comma_lines);
// Splits a regular-expression source: each line beginning with "/" gives its
// text up to the first "," to info_path and the rest to regex_path, one line
// each. A line without "," raises code 0 "err:wrong format in regex", a line
// whose part before the "," is "/" alone raises code 0 "no tag for regex",
// and a line whose expression does not compile raises code 0 "regex does not
// compile: %s"; each is skipped. Returns 1, or 0 when a file cannot be
// opened or written.
int split_regex_source_mdic_o(const char* source, const char* regex_path, const char* info_path);

// An analysis text split into (root, tag) pairs: analyses separated by ",",
// the root before the first "/", the tag after it. An empty text or an empty
// tag raises code 0 "empty tag" and adds nothing for that analysis; the
// plain form also refuses an empty root ("empty root", code 0).
void parse_main_info_mdic_o(std::vector<std::pair<std::string, std::string>>* out,
                            const std::string& text);
void parse_plain_info_mdic_o(std::vector<std::pair<std::string, std::string>>* out,
                             const std::string& text);
// A replacement line split at every ","; empty items are kept, an empty line
// has none.
std::vector<std::string> split_replacements_mdic_o(const std::string& text);

// The union, minimized and trimmed, of the regular expressions of the
// file's lines that are not empty and do not begin with "," (a line that
// does not compile raises code 0 "regex does not compile: %s" and is
// skipped). Null when the file cannot be opened or no line compiles.
FSOBJECT* build_tag_grammar_mdic_o(const char* path);

// The segmenters. Null when the dictionary source cannot be compiled, a
// work folder cannot be made, or memory ran out.
mdic_o* build_pattern_mdic_o(const char* dictionary, const char* regexes, const char* replacements,
                             const char* grammar, const char* folder);
mdic_o* build_plain_mdic_o(const char* dictionary, const char* replacements, const char* grammar,
                           const char* folder);
// The affix dictionary over `count` entries of four path lists (stems
// numbered; prefixes, suffixes plain; infos); an empty path leaves the
// member null. Null when memory ran out.
mdic_o* build_affix_mdic_o(const d_strings* stems, const d_strings* prefixes,
                           const d_strings* suffixes, const d_strings* infos, uint32_t count);
// The chained dictionary of chain_count chains: chain j has get_d_int(lengths,
// j) positions, position k reading the source list named at row j, index k
// of names. Each distinct name is compiled once (lines beginning with ","
// give an empty key) and held under the next dictionary id; a name used at
// several positions shares its automaton and infos. Null when a name is
// missing or its list cannot be compiled (raised by the compiler), a work
// folder cannot be made, or memory ran out.
mdic_o* build_chain_mdic_o(const d_strings2* names, const d_int* lengths, uint32_t chain_count,
                           const char* folder);
