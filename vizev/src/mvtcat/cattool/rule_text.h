// Text-to-text operations on category rules: inflecting marked terms into
// an (OR,...) of their forms, turning a rule or a list of term lines typed
// over several lines into the one-line form that the rule parser reads, and
// ordering a rule list file so that every macro is defined before it is
// used.
//
// Inflection marker inside a quoted term, right before the closing quote:
// "@", an optional part of speech (N, V, A in either case), an optional
// ":" and two-letter language code, an optional "_C" (keep the term's
// capitalisation on every form and the mark on each form).
//
// Thread-safety: the functions keep no state; the language resources are
// the caller's (their contexts' filters are set per term).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct language_pkg;
struct language_pkg_context;
struct language_pkg_work;
struct unicode_db;

// Rewrites every marked term of a rule (every term, unless marked_only) as
// an (OR,...) of its forms. `codes` maps language codes to indexes of the
// three lists (all may be null); a term without a known code uses the
// default triple when all three are given, else the entry of "en". A term
// that no package serves, a macro term ("@name") and, with marked_only, an
// unmarked term are kept as written (without their marker, "_C" kept).
// With a Unicode database the "_C" case adjustment works on UTF-16 through
// it, else on the byte case tables. Returns 1.
int inflect_rule_terms_mcatrules(std::string* out, const char* rule,
                                 const std::unordered_map<std::string, int>* codes,
                                 const std::vector<language_pkg*>* packages,
                                 const std::vector<language_pkg_context*>* contexts,
                                 const std::vector<language_pkg_work*>* works, int marked_only,
                                 int noun, const language_pkg* default_package,
                                 language_pkg_context* default_context,
                                 language_pkg_work* default_work, const unicode_db* db);

// Case pattern of the first two characters of a word: 1 both upper case,
// 0 both lower case, 2 otherwise.
int case_pattern_bytes_mcatrules(const char* word, const uint8_t* lower, const uint8_t* upper);
int case_pattern_utf16_mcatrules(const uint16_t* word, const unicode_db* db);

// One-line form of a rule (white space outside quotes dropped, line breaks
// inside quotes made blanks, empty terms dropped) or of a list of term
// lines (one line feed between non-empty lines, surrounding white space of
// the lines' starts removed). 1 when the output is not empty.
int normalize_rule_text_mcatrules(std::string* out, const char* text);

// Writes the lines of a rule list file ("number:name:rule") so that a line
// using a macro (_vmac:"@name") follows the line defining name; a second
// line of a name already written is dropped. Lines whose macros are never
// defined, or that use each other in a cycle, are left out: each is
// reported through the diagnostic route and, when `left` is given,
// appended to it. Returns the number of lines left out, or -1 after
// raising code 0 "Unable to open %s.\n" or "%s: cannot open file for
// writing\n".
int order_macro_rules_mcatrules(const char* output, const char* input,
                                std::vector<std::string>* left = nullptr);
