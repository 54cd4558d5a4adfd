// Category block files: categories written as blocks of marked term lines
// with a ratio or a minimum, turned into rules of the category rule
// language.
//
// A block: "Category:" NAME, "Ratio:" n or "Min:" n, term lines, and
// "Endcategory" (each keyword also in upper and lower case). A term line is
// [marker]text[suffix]: markers "" and "?" (plain), "+" (required), "-"
// (excluded when enough occur), "--" (excluded), "*" (optional, counted with
// the plain terms), "**" (optional, counted apart); a line starting with
// "(" is a whole rule. Suffixes: "@", "@N", "@V" inflect the last word
// through a language package, "~" adds the thesaurus's related terms of the
// last word, "!" keeps the term as written.
//
// Blocks whose numbers would divide by zero ("Min:" 0, a ratio above 100, a
// minimum above the number of plain terms when a minimum count is needed)
// are refused with a message, and an incomplete block is reported with its
// name and line; both are skipped and the file goes on.
//
// Thread-safety: records belong to one caller; the compile functions keep
// no state between calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct language_pkg;
struct language_pkg_context;
struct language_pkg_work;
struct thesaurus;

// One parsed term line (reused for every line of a parse).
struct mcat_term_line {
  int inflect = 0;
  int noun = 0;
  int verb = 0;
  int thesaurus = 0;
  int plain = 0;
  int required = 0;        // "+"
  int excluded_some = 0;   // "-"
  int excluded = 0;        // "--"
  int optional = 0;        // "*"
  int optional_apart = 0;  // "**"
  int kept_marker = 0;     // "?"
  int rule_line = 0;       // starts with "("
  std::string line;
  std::string head;  // up to and including the last blank or hyphen
  std::string last_word;
  std::string text;
  std::string marker;
};

// Lists of a block: 0 plain, "?" and rule lines; 1 "+"; 2 "-"; 3 "--";
// 4 "*"; 5 "**".
struct mcat_category_block {
  int32_t counts[6] = {0, 0, 0, 0, 0, 0};
  int32_t divisor = 0;
  int whole_rule = 0;
  std::string name;
  std::string rule_text;  // the first rule line of the block
  std::vector<std::string> lists[6];
  // What the block file gave (for the divisor and the reports).
  int has_name = 0;
  int has_ratio = 0;
  int has_min = 0;
  int has_end = 0;
  int32_t ratio = 0;
  int32_t minimum = 0;
  uint32_t term_lines = 0;  // lines filed
  uint32_t first_line = 0;  // line number (from 1) of the block's first line
  // Set when the numbers would divide by zero: the block is refused.
  std::string refusal;
};

mcat_term_line* new_mcat_term_line();
void clear_mcat_term_line(mcat_term_line* record);
void free_mcat_term_line(mcat_term_line* record);
mcat_category_block* new_mcat_category_block();
void clear_mcat_category_block(mcat_category_block* block);
void free_mcat_category_block(mcat_category_block* block);

// Fills the record from one line (any line is accepted; an empty line has
// no kind). `default_inflection`: terms without a suffix are inflected,
// except "+" terms.
int parse_term_line_mcatrules(mcat_term_line* record, const char* line, int default_inflection);
// Files a parsed line into its list (rule lines into list 0, the first one
// also as the block's rule text); lines of no kind are dropped.
void add_term_line_to_block_mcatrules(const mcat_term_line* record, mcat_category_block* block);
// Sets the divisor from the ratio or minimum; an empty refusal when the
// numbers are usable, else the reason.
void set_divisor_mcatrules(mcat_category_block* block);
// Reads the next block from the stream (line_number counts the lines read,
// from 1). 1 when the block is complete (name, ratio or minimum, end line).
int parse_category_file_mcatrules(mcat_category_block* block, FILE* stream, mcat_term_line* record,
                                  uint32_t* line_number);
// The rule of a block; 1 when the block has a positive part (lists 0, 4, 5
// or a whole rule). A refused block gives an empty rule and 0.
int rule_from_block_mcatrules(std::string* out, const mcat_category_block* block);

// The index-th text of one list (0 and an empty text past the end).
int get_plain_term_category_block(std::string* out, uint32_t index, const mcat_category_block* b);
int get_required_term_category_block(std::string* out, uint32_t index,
                                     const mcat_category_block* b);
int get_excluded_some_term_category_block(std::string* out, uint32_t index,
                                          const mcat_category_block* b);
int get_excluded_term_category_block(std::string* out, uint32_t index,
                                     const mcat_category_block* b);
int get_optional_term_category_block(std::string* out, uint32_t index,
                                     const mcat_category_block* b);
int get_optional_apart_term_category_block(std::string* out, uint32_t index,
                                           const mcat_category_block* b);

// Expands one parsed term line into the lines it stands for (inflected
// forms as one (OR,...) line, related terms as plain lines, or the marker
// and text). Package, context, work and thesaurus may be null (no
// expansion of that kind).
void expand_term_line_mcatrules(std::vector<std::string>* out, const mcat_term_line* record,
                                const language_pkg* package, language_pkg_context* context,
                                language_pkg_work* work, const thesaurus* related);

// Converts a category block file into a rule list file ("%d:%s:%s\n" per
// block: block number, category name, rule). The intermediate file is
// written in a private temporary folder that is removed whatever happens.
// Returns 1 when the rule list was written (each skipped block is reported
// through the diagnostic route and, when `skipped` is given, appended to
// it), 0 after raising code 0: "Stemming data not
// defined.\n", "Thesaurus not defined.\n", "No input file specified.\n",
// "Unable to open stemming data.\n", "Unable to open thesaurus.\n", "Unable
// to open %s.\n", "%s: cannot open file for writing\n".
int compile_category_file_mcatrules(const char* output, const char* input, const char* package_file,
                                    const char* context_file, const char* thesaurus_file,
                                    int default_inflection,
                                    std::vector<std::string>* skipped = nullptr);

// One rule from a text of term lines: lines split at runs of CR and LF,
// each expanded and filed into one block with the divisor 100 / ratio (10
// when 0). 1, or 0 after raising code 0 "Ratio %d is out of range (1 to
// 100).\n" for a ratio above 100 or below 0.
int terms_to_rule_mcatrules(std::string* out, const char* text, const language_pkg* package,
                            language_pkg_work* work, language_pkg_context* context,
                            const thesaurus* related, int default_inflection, int ratio);
// Loads the resources and calls terms_to_rule_mcatrules. 1 when a rule was
// made, else 0 (after raising one of the resource messages above).
int expand_terms_to_rule_mcatrules(std::string* out, const char* text, const char* package_file,
                                   const char* context_file, const char* thesaurus_file,
                                   int default_inflection, int ratio);

// Loads a thesaurus file: a compiled thesaurus (load_thesaurus form) or a
// text of extended entries. Null when it cannot be read.
thesaurus* load_block_thesaurus_mcatrules(const char* path);
