// vix_wildcard_expander: the automaton of the words of an index's wildcard
// fields, and expansion of query words with wildcards ("*", "?") or regular
// expressions into the terms they match.
//
// The expander is built at index time from the word file .expt (one word a
// line), stored in the .expo file (u32 1, 875987, 875987, version 1, then
// the automaton as its own write operation stores it, kind tag first;
// doc/formats/vix_expo.md) and loaded with the index.
//
// Regular-expression expansion runs a PCRE2 pattern over the texts of term
// dictionaries. The pattern comes from a query, so every expansion runs with
// a match limit, a depth limit and a time budget.
//
// Reference counted: a new expander has count 0, a read one count 1; the
// owner must match to release. Thread safety: a built or loaded expander is
// only read by matching.
#ifndef MVIX_WILDCARD_EXPANDER_WILDCARD_EXPANDER_H
#define MVIX_WILDCARD_EXPANDER_WILDCARD_EXPANDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FSOBJECT;
struct vix_alph;

inline constexpr uint32_t VIX_EXPO_TYPE = 875987;
inline constexpr uint32_t VIX_EXPO_VERSION = 1;
// Regular-expression expansion: terms returned when max is 0, PCRE2 limits
// per term, and the time budget of one expansion.
inline constexpr uint32_t VIX_REGEX_DEFAULT_MAX = 50;
inline constexpr uint32_t VIX_REGEX_MATCH_LIMIT = 100000;
inline constexpr uint32_t VIX_REGEX_DEPTH_LIMIT = 5000;
inline constexpr double VIX_REGEX_TIME_BUDGET = 2.0;  // seconds

struct vix_wildcard_expander {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* automaton;
};

// Sorts the lines of word_file (byte order, unique) into a private temporary
// file (removed on every path), builds the numbered-dictionary automaton of
// the sorted words and wraps it in a new expander (count 0). Null after the
// sort or the builder raised.
vix_wildcard_expander* build_vix_wildcard_expander(const char* word_file);
// Appends to list the words the wildcard pattern matches (the pattern is
// lower-cased first), at most max of them; returns the number added.
uint32_t match_vix_wildcard_expander(std::vector<std::string>& list, const char* pattern,
                                     uint32_t max, const vix_wildcard_expander* expander);
// One of them absent: the other with one more count (null when both are).
// Otherwise a new expander (count 1) with the minimized, trimmed union of
// the two automata (their alphabets are unified in place); null when the
// union fails.
vix_wildcard_expander* union_vix_wildcard_expander(vix_wildcard_expander* a,
                                                   vix_wildcard_expander* b);
// Nothing unless owner is the stored owner; at a count below 2 frees the
// automaton and the record, otherwise decrements the count.
void release_vix_wildcard_expander(vix_wildcard_expander* expander, int32_t owner);

// Writes 875987, 1 and the automaton. Returns 1, or 0 on a write failure.
int write_vix_wildcard_expander(FILE* file, const vix_wildcard_expander* expander);
// Null after raising code 0 "Incorrect file type\n" (also for an automaton
// with a cycle, which no word list gives) or "Unknown version\n", or when
// the automaton is refused.
vix_wildcard_expander* read_vix_wildcard_expander(FILE* file);
// Null when the file does not open (nothing raised); null after raising
// code 0 "Unknown file type in %s.\n" for a second word other than 875987,
// or as read_vix_wildcard_expander.
vix_wildcard_expander* load_vix_wildcard_expander(const char* path);
// Writes 1, 875987 and the expander through a checked save. Returns 1, or 0
// after raising code 0 "Unable to write %s.\n".
int save_vix_wildcard_expander(const char* path, const vix_wildcard_expander* expander);

// Appends to list, in dictionary order and id order within each, the texts
// of ids 0 .. own terms - 1 of each dictionary (as get_term_vix_alph gives
// them) that the expression finds (unanchored), at most max (0 means 50).
// Returns the number added. Raises code 0 and returns 0 with nothing added
// when the expression does not compile ("Invalid regular expression: %s\n")
// or when the expansion exceeds its match or depth limit or time budget
// ("Regular expression expansion too costly\n").
uint32_t expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                          const vix_alph* const* dicts, uint32_t nb_dicts);
// As expand_regex_vix, but raises nothing: when the expression does not
// compile or its expansion is too costly it returns 0 with nothing added
// and sets *error to the text expand_regex_vix would raise, without its
// line end (*error is emptied otherwise). Thread-safe over read-only
// dictionaries.
uint32_t try_expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                              const vix_alph* const* dicts, uint32_t nb_dicts, std::string* error);

#endif  // MVIX_WILDCARD_EXPANDER_WILDCARD_EXPANDER_H
