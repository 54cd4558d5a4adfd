// Perl-compatible regular expressions: `regex_matcher`.
//
// A matcher wraps one compiled pattern of the PCRE2 library (8-bit code
// units, JIT-compiled where the platform allows) together with the subject of
// its last search, the capture offsets of the last match, an error text and
// the work strings of the higher operations: all captures of all matches,
// split, and substitution with a template or a callback. The procedures use
// it for the HTML test of a document's first bytes; the rule language keeps
// compiled patterns and their capture-vector sizes through the accessors at
// the end.
//
// Failures to compile, to save or to load are not raised as engine errors:
// the matcher has no pattern (every search gives 0) and regex_error tells
// why. Allocation failures go to the memory handler (code 2).
//
// Empty matches: every loop over matches (regex_next, all captures, split,
// substitution) advances past an empty match. After an empty match the next
// search first tries a non-empty match at the same position, then moves on by
// one byte, so "x*" over "axb" matches "", "x", "" and "" at 0, 1, 2 and 3.
//
// A saved matcher (doc/formats/regex_matcher.md) stores the pattern text and
// its options, not the library's compiled bytes; loading compiles the text
// again, so a saved matcher does not depend on the library's version or on
// the byte order, and a file that does not hold a valid pattern is refused.
//
// Texts handed out (regex_capture, regex_split_part, regex_replace, ...)
// live in the matcher's work strings and change with its next operation.
// The subject is not copied: the caller keeps it alive while it searches.
//
// Thread safety: a matcher holds the state of its last search; one thread
// uses it at a time. Separate matchers are independent.
#ifndef MVSTD_REGEX_MATCHER_H
#define MVSTD_REGEX_MATCHER_H

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_strings;
struct d_ptr;
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

// Version history of the saved form:
//   0: the library's in-memory compiled bytes (no longer read: refused with
//      "Version 0 file is not supported.").
//   1: pattern text and options, compiled on load.
inline constexpr uint32_t REGEX_FILE_VERSION = 1;
// Option bit of the saved form and of regex_options: case-insensitive.
inline constexpr uint32_t REGEX_CASELESS = 1;
// Longest pattern text a saved matcher may hold.
inline constexpr uint32_t REGEX_MAX_SAVED_PATTERN = 1u << 24;

struct regex_matcher {
  pcre2_real_code_8* pattern;  // compiled pattern, or null
  d_string* error;             // message of the last failure, or empty
  int32_t ovector_capacity;    // ints allocated in ovector
  int32_t ovector_count;       // 3 x (capturing groups + 1)
  int32_t* ovector;            // start/end of group i at 2i, 2i + 1 (-1: unset)
  const char* subject;         // subject of the last search (not copied)
  int32_t subject_length;
  int32_t match_count;                  // 1 + highest group that took part; 0: no match
  d_string* capture;                    // one capture
  d_strings* parts;                     // captures or split parts
  d_string* work;                       // used while splitting
  d_string* result;                     // substituted text
  d_string* scratch;                    // callback output, quoted patterns
  pcre2_real_match_data_8* match_data;  // the library's match block for the pattern
  d_string* source;                     // the compiled pattern's text (for saving)
  uint32_t options;                     // REGEX_CASELESS or 0
};

// Produces the replacement of one match into scratch (which is empty when it
// is called); the matcher's captures describe the match.
using regex_callback = void (*)(regex_matcher* m, d_string* scratch, void* user_data);

// ---- life and compilation ----

// A matcher with all its work strings; when pattern is not null it is
// compiled with regex_compile. Null after the memory handler returned.
// Caller owns it; release with regex_free.
regex_matcher* regex_new(const char* pattern);
// Frees everything the matcher holds and the record. Null is ignored.
void regex_free(regex_matcher* m);
// Compiles the pattern (no options / case-insensitive), replacing the one
// held. On failure the matcher has no pattern and the error text is
// "Error \"%s\" at offset %d in pattern \"%s\"." (library message, offset,
// pattern). Ends with regex_reset. Returns 1 on success, 0 on failure.
int regex_compile(regex_matcher* m, const char* pattern);
int regex_compile_caseless(regex_matcher* m, const char* pattern);
// Builds and compiles (regex_compile) a pattern matching text character for
// character, each '*' matching any run of characters: '*' becomes ".*", each
// of ".^$+?{}\[]|()" is escaped, and "(?i)" comes first when caseless is
// non-zero. The pattern is left in scratch. Returns regex_compile's result.
int regex_quote(regex_matcher* m, const char* text, int caseless);
// The error text (empty when there is none); 1 when it is not empty.
const char* regex_error(const regex_matcher* m);
int regex_has_error(const regex_matcher* m);

// ---- searching ----

// regex_reset; compiles pattern when it is not null; searches subject
// (length 0: up to its NUL) from its start. Returns the match count, 0 for no
// match, no compiled pattern or a null subject.
int regex_exec(regex_matcher* m, const char* pattern, const char* subject, int32_t length);
// The next match after the previous one (empty matches advance, see above) /
// the next match starting at least one byte after the previous match's
// start. 0 (match count 0) when there is none, and at once when the previous
// search found nothing.
int regex_next(regex_matcher* m);
int regex_next_overlapping(regex_matcher* m);
int regex_match_count(const regex_matcher* m);
// Byte offsets of group i (0: the whole match) in the subject; 100000000
// when i is not below the match count or the group did not take part.
uint32_t regex_capture_start(const regex_matcher* m, int i);
uint32_t regex_capture_end(const regex_matcher* m, int i);
// Copies group i into d (or the capture string when d is null) and returns
// its text; an empty text for a group below the match count that did not
// take part; null when i is not below the match count.
char* regex_capture(regex_matcher* m, int i, d_string* d);
// The number of the named group, or 100000000 when there is none (or no
// pattern).
uint32_t regex_group_number(const regex_matcher* m, const char* name);
// Forgets the subject, sets the match count to 0 and empties the work
// strings and the parts list; the pattern stays.
void regex_reset(regex_matcher* m);

// ---- lists ----

// Collects, for every match, the whole match when the match count is 1,
// else the texts of groups 1 .. count - 1 (empty for groups that did not take
// part), into list (or the parts list when null; emptied first). Compiles
// pattern when not null. Returns the number of entries (0 without pattern).
int regex_all_captures(regex_matcher* m, const char* pattern, const char* subject, int32_t length,
                       d_strings* list);
// Splits subject at the matches into list (or the parts list; emptied
// first): the text before each match, then the texts of its groups 1 ..
// count - 1, and at the end the rest of the subject. At most max matches are
// used (max <= 0: all). A subject without a match gives one entry, itself.
// Returns the number of entries (0 without pattern).
int regex_split(regex_matcher* m, const char* pattern, const char* subject, int32_t length, int max,
                d_strings* list);
// Entries in the parts list / entry i of it (copied into d when given; the
// empty text for an index beyond the list).
int regex_split_count(const regex_matcher* m);
char* regex_split_part(regex_matcher* m, int i, d_string* d);

// ---- substitution ----

// Writes subject with (at most max; max <= 0: all) matches replaced by the
// expanded template into d (or the result string when null; emptied first).
// Template: "\N" (decimal digits) is the text of group N when N is below the
// match count, else nothing; "\\", "\a", "\b", "\f", "\n", "\r", "\t", "\v"
// are a backslash and the bytes 7, 8, 12, 10, 13, 9, 11; a backslash before
// any other character stays with it; a final backslash stays. Pattern may be
// null to use the compiled one. Returns the number of replacements (0
// without pattern, the output then empty).
int regex_substitute(regex_matcher* m, const char* pattern, const char* templ, const char* subject,
                     int32_t length, int max, d_string* d);
// regex_substitute, returning the output's text (null without pattern).
char* regex_replace(regex_matcher* m, const char* pattern, const char* templ, const char* subject,
                    int32_t length, int max, d_string* d);
// The same with each replacement produced by callback(m, scratch,
// user_data).
int regex_substitute_with(regex_matcher* m, const char* pattern, regex_callback callback,
                          void* user_data, const char* subject, int32_t length, int max,
                          d_string* d);
char* regex_replace_with(regex_matcher* m, const char* pattern, regex_callback callback,
                         void* user_data, const char* subject, int32_t length, int max,
                         d_string* d);

// ---- files ----

// Writes the saved form to fp. Without a pattern text (no pattern, or one
// set with regex_set_pattern) nothing is written and the error text becomes
// "You can only save a matcher which has a pattern."; returns 0. Returns 1
// when written (write errors stay in the stream's error indicator).
int regex_save(regex_matcher* m, FILE* fp);
// Opens path "wb", saves, closes. When it cannot be opened the error text is
// "Cannot open file \"%s\"." and 0 is returned.
int regex_save_file(regex_matcher* m, const char* path);
// Reads a saved matcher into a new matcher. A file that is not a valid saved
// matcher gives a matcher without pattern whose error text tells why:
// "Version %d file is not supported." for another version, otherwise
// "Bad saved matcher: %s" (a truncated file, unknown options, a bad length,
// a pattern that does not compile or a capture count that does not agree).
// Null only after the memory handler returned. Caller owns the result.
regex_matcher* regex_load(FILE* fp);
// Opens path "rb", loads, closes; a matcher without pattern whose error is
// "Cannot open file \"%s\"." when it cannot be opened.
regex_matcher* regex_load_file(const char* path);

// ---- stack of reusable matchers ----

struct regex_stack {
  int32_t count;
  d_ptr* matchers;
};
// Null after the memory handler returned. Release with free_regex_stack.
regex_stack* new_regex_stack();
// Stores m on top; the stack owns it until popped. Returns 1, or 0 when the
// stack cannot grow (m is then still the caller's).
int push_regex_stack(regex_stack* s, regex_matcher* m);
// The top matcher (the caller's again), or regex_new(null) when empty.
regex_matcher* pop_regex_stack(regex_stack* s);
// Frees the matchers on the stack, the list and the record. Null is ignored.
void free_regex_stack(regex_stack* s);

// ---- accessors for holders of compiled patterns ----

pcre2_real_code_8* regex_pattern(const regex_matcher* m);
// Gives the matcher p (freed by the matcher from now on; the one held before
// is freed). The capture vector is sized for p. Such a matcher has no pattern
// text and cannot be saved. Null clears the pattern.
void regex_set_pattern(regex_matcher* m, pcre2_real_code_8* p);
int32_t regex_ovector_count(const regex_matcher* m);
void regex_set_ovector_count(regex_matcher* m, int32_t n);
int32_t* regex_ovector(const regex_matcher* m);
// Replaces the capture vector (the matcher frees v from now on, with
// mem_free; the one held before is freed). Set its capacity with
// regex_set_ovector_capacity.
void regex_set_ovector(regex_matcher* m, int32_t* v);
void regex_set_ovector_capacity(regex_matcher* m, int32_t n);
// The byte size of a compiled pattern as the library reports it; 0 for null.
uint64_t regex_compiled_size(const pcre2_real_code_8* p);
// The saved-form options of the compiled pattern (REGEX_CASELESS or 0).
uint32_t regex_options(const regex_matcher* m);

#endif  // MVSTD_REGEX_MATCHER_H
