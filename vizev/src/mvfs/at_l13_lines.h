// AT_L13 dictionaries from line files.
//
// Word lists and dictionaries arrive as text with one entry per line: a word,
// optionally followed by a separator byte (a comma by default) and an
// information number. The readers here turn such lines into AT_L13 word trees
// (mvfs/at_l13.h); the builders read large files in chunks, minimize each
// chunk and merge the partial automata pairwise in binary-counter order, so
// that merges join automata of similar size and memory stays near that of a
// few minimized automata.
//
// Line types (the `type` argument):
//   0  word SEP number   simple escapes   state type number + 1
//   1  word SEP anything simple escapes   5
//   2  word              simple escapes   5
//   3  word              full escapes     5
//   4  word SEP number   full escapes     number + 1; SEP is the last one
// Simple escapes: "\c" comma, "\n" line feed, "\r" carriage return; any other
// backslash stays and the next byte is read normally. Full escapes: "\/",
// "\\", "\n", "\r", "\t", "\xHH"; any other backslash stays. With simple
// escapes the word ends at the first separator byte; in type 4 at the last
// one (no separator, or only one at the start: the empty word, which adds
// nothing). Types 2 and 3 take the whole line as the word (info 0, the
// word-only layout); 0, 1 and 4 read a word and its information (info 1).
// The number is the leading decimal integer of the text after the separator.
//
// Progress: the chunked builds write "0...", "%d..." (lines so far) and
// "done.\n" to standard error unless set_quiet_atl13_dic(1) was called.
//
// Temporary files of the dicnum_builder are made with make_temp_file
// (mvstd/temp_file.h): unique names in the temporary directory, removed when
// the run ends, also on failure.
//
// Thread safety: the quiet switch is process-wide (atomic). A builder, a pool
// and an automaton are used by one thread at a time. The process-wide
// automaton pool of get_free_at_l13 is per thread.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_L13;
struct d_ptr;
struct d_string;
struct d_strings;
struct int_stack;
struct pair_lset;
struct plmr;
struct ptr_stack;

// Default of the builders.
inline constexpr uint32_t DICNUM_DEFAULT_LINES = 65536;
inline constexpr uint32_t DICNUM_DEFAULT_SEPARATOR = 44;  // ','
inline constexpr uint32_t DICNUM_DEFAULT_TYPE = 1;
// Longest line lst_atl13 reads; the rest of a longer line is skipped.
inline constexpr uint32_t AT_L13_LINE_MAX = 1u << 20;
// Slots of the merge table of build_at_l13_from_lines.
inline constexpr uint32_t AT_L13_BUILD_SLOTS = 1000;

// ---- switches ----

// Sets (non-zero) or clears the quiet flag of the chunked builds (off by
// default). Thread-safe.
void set_quiet_atl13_dic(int quiet);
int get_quiet_atl13_dic();

// ---- reading lines ----

// Clears aut, makes state 0 exist and reads at most `count` lines of file
// (each cut at its first CR or LF; at most AT_L13_LINE_MAX bytes, the rest of
// a longer line is skipped) as lines of `type`, adding each word from state 0
// with add_path_tree_atl13. `info` 1 reads the word-and-information layout
// (types 0, 1, 4), 0 the word-only layout (types 2, 3). Empty lines are read
// and counted. At the end the automaton is marked deterministic, band 0
// subsequential, accessible, co-accessible, ordered, unambiguous and acyclic.
// Returns the number of lines read (0 at the end of the file), or -1 after
// raising code 0 "The line\n%s\n is incorrectly formated. One separator %c is
// expected.\n" for a type-0 or type-1 line without separator (the words of
// the lines before it stay in aut). The number of a numbered line (types 0
// and 4) is read as strtol reads it (no digits count 0); a negative number
// or one above 99999998 (its type would mean "not found") is refused the
// same way with "The line\n%s\n has an incorrect type number. A
// number from 0 to 99999998 is expected.\n". A word that add_path_tree_atl13
// refuses (after its raise) also ends the read with -1.
int64_t lst_atl13(AT_L13* aut, FILE* file, int info, int sep, uint32_t count, int type);

// The same over whole lines of any length read with fgets_d_string; empty
// lines are skipped and not counted; at most `count` non-empty lines. A
// type-0 or type-1 line without separator raises code 0 "Input line
// incorrectly formatted, separator \"%c\" missing:\n----\n  %s\n----\n";
// when the handler returns the whole line is added as the word, with type 5
// (type 1) or 1 (type 0: no number, taken as 0). A line with an incorrect
// number raises lst_atl13's message and is left out. Returns 1 when at least
// one line was read, else 0.
int lst_tvf_atl13_buff(AT_L13* aut, FILE* file, int info, int sep, uint32_t count, int type);

// A new automaton of capacity 10,000 filled by lst_atl13 with type 0. Null
// when memory ran out or lst_atl13 failed (after its raise). Caller owns it;
// release with free_at_l13.
AT_L13* at_l13_from_lines(FILE* file, int info, int sep, uint32_t count);

// ---- chunked build ----

// Reads the whole of file in chunks of `count` lines of `type`, minimizes
// each chunk, merges them in binary-counter order and returns the minimal
// automaton of all words (compact: every state reachable). For a word given
// twice the earlier line's type wins. Null after a raise (malformed line,
// memory). Caller owns the result; release with free_at_l13.
// REQUIRES: count > 0.
AT_L13* build_at_l13_from_lines(FILE* file, int sep, uint32_t count, int type);

// ---- automaton pool ----

// Reusable automata handed out by a builder.
struct at_l13_pool {
  int32_t refcount;
  int32_t owner;
  uint32_t nb;       // automata in the pool
  d_ptr* automata;   // AT_L13* each
  d_string* in_use;  // one flag byte per automaton
};

// An empty pool (arrays of 20). Null when no memory. Release with
// free_at_l13_pool(pool, 0).
at_l13_pool* new_at_l13_pool();
// The first automaton whose flag is 0, now flagged 1; when none, a new
// init_at_l13(1000) appended with flag 1 (its count raised when its owner is
// 0: the pool holds it). The automaton belongs to the pool. Null when no
// memory.
AT_L13* take_at_l13_from_pool(at_l13_pool* pool);
// Clears aut and, when it is an in-use automaton of the pool, flags it 0.
void release_at_l13_to_pool(at_l13_pool* pool, AT_L13* aut);
// With a count below 2, frees every automaton of the pool (free_at_l13 with
// owner 0) and the pool; else decrements the count when owner matches.
void free_at_l13_pool(at_l13_pool* pool, int32_t owner);

// The per-thread pool (not used by the builders): the first automaton of the
// table whose count is 0, created with init_at_l13(10000) when needed; the
// caller raises its count while it uses it. Null when no memory. The
// automata are freed when the thread ends.
AT_L13* get_free_at_l13();
// Clears aut and sets its count to 0 (it may be handed out again).
void release_at_l13_to_global_pool(AT_L13* aut);

// ---- numbered-dictionary builder ----

// Partial automata of a dicnum_builder run with their levels. In
// temporary-file mode every automaton lives in the file of its depth and the
// stack holds null placeholders.
struct dicnum_stack {
  uint32_t temp;        // temporary-file flag, equal to the builder's
  ptr_stack* automata;  // AT_L13* (null placeholders in temporary-file mode)
  int_stack* levels;
  d_strings* names;    // temporary file name of each depth
  uint32_t max_depth;  // largest depth that has a file, +1 (0: none)
};

struct dicnum_builder {
  int32_t refcount;
  int32_t owner;
  uint32_t temp;       // temporary-file flag (0 by default)
  uint32_t lines;      // lines per chunk (65,536 by default)
  uint32_t separator;  // 44 by default
  uint32_t type;       // line type (1 by default)
  FILE* file;          // the open input, or null
  dicnum_stack* stack;
  plmr* long_pool;  // minimization work pools (memory mode)
  plmr* short_pool;
  pair_lset* pairs;  // 10,000 pairs for unions (memory mode)
  at_l13_pool* pool;
};

// A builder with the defaults. Null when no memory. Caller owns it; release
// with free_dicnum_builder(builder, 0).
dicnum_builder* new_dicnum_builder();
// Nothing when owner differs from the builder's; a count of 2 or more is
// decremented; else closes the input, frees the stack (removing its
// temporary files), the pools, the pair set and the automaton pool (with the
// automaton a memory-mode run returned), and the record. Null allowed.
void free_dicnum_builder(dicnum_builder* builder, int32_t owner);
void set_separator_dicnum_builder(dicnum_builder* builder, int byte);
// REQUIRES: lines > 0.
void set_limit_dicnum_builder(dicnum_builder* builder, uint32_t lines);
void set_mode_dicnum_builder(dicnum_builder* builder, int type);
// Opens path for reading (closing a file opened before). Returns 1, or 0
// after raising code 0 "%s: cannot open file\n".
int set_file_dicnum_builder(dicnum_builder* builder, const char* path);
// Sets the temporary-file flag of the builder and its stack; a non-zero flag
// frees the work pools and the pair set (memory mode makes them again).
void set_temp_mode_dicnum_builder(dicnum_builder* builder, int flag);
// Reads the file in chunks (lst_tvf_atl13_buff), merges them in
// binary-counter order (for a word given twice the later chunk's type wins)
// and returns the automaton of all entries with band 0 marked subsequential
// (redirect-minimized after merges; minimize_at_l13 in compact mode gives
// the minimal form). Memory mode: the automaton belongs to the builder's
// pool (give it back with release_at_l13_to_pool, or free_dicnum_builder
// frees it). Temporary-file mode: a new automaton owned by the caller
// (free_at_l13). An empty file gives an automaton of one state. Null after a
// raise (no input file: code 0 "run_dicnum_builder: no input file\n";
// temporary files, memory). Temporary files are removed before returning.
AT_L13* run_dicnum_builder(dicnum_builder* builder);

dicnum_stack* new_dicnum_stack();
// Removes the temporary files of every depth used and frees the record.
// Null allowed.
void free_dicnum_stack(dicnum_stack* stack);
// Merges the top entries while at least two remain and (final, or their
// levels are equal): pops the top and the one below, unions them (the top
// first), minimizes the union in redirect mode and pushes it with the top
// level + 1. In temporary-file mode each automaton is read from the file of
// its depth and the union written to the file of its new depth (made with
// make_temp_file the first time a depth is used). Returns 1, or 0 after a
// raise ("%s: cannot open temporary file for writing\n", memory, a file
// that does not read back).
int push_dicnum_stack(dicnum_stack* stack, int final, dicnum_builder* builder);
// Pops the top automaton (loaded from its file in temporary-file mode) and
// stores its level in *level. Null when the stack is empty or the file
// could not be read (after the raise of load_at_l13).
AT_L13* pop_dicnum_stack(int32_t* level, dicnum_stack* stack);

// ---- line utilities ----

// For a line "key SEP1 info" appends to out the key, SEP1, the number of
// trailing key bytes that differ from the info (omitted when 0) and the rest
// of the info after the longest common prefix of key and info (the
// comparison stops at the info's first SEP2). Returns 1, or 0 after writing
// "error 0 mk_can_diff_line. The input lines is of incorrect type.\n" to
// standard error when the line has no SEP1.
int mk_can_diff_line(d_string* out, const char* line, int sep1, int sep2);
// mk_can_diff_line on every non-empty line of in, writing "%s\n" for each
// good line to out and "The input line %s has an incorrect format.\n" to
// standard error for each bad one. Returns 1 when all lines were good.
int mk_can_diff_file(FILE* out, FILE* in, int sep1, int sep2);
// Joins consecutive lines of in with the same text before the first comma
// into one line "key,info1,info2,...\n" on out; lines without a comma are
// skipped. Returns the number of lines written.
uint32_t group_lines_by_key(FILE* out, FILE* in);
// When line and other have the same text before sep and both have sep there,
// appends other from its separator to its end to out and returns 1; else 0.
int append_if_same_key(const char* line, d_string* out, const char* other, int sep);
// Fills the fresh automaton aut with the information part (after the first
// sep) of every non-empty line of file as a word of type 5, marks it and
// minimizes it in compact mode. Returns 1, or 0 after writing "Each line of
// the dictionary should be of type keySEP1info\n" and "%s : is not of this
// type.\n" to standard error for the first line without sep (aut then holds
// the words before it, not minimized).
int info_words_at_l13(AT_L13* aut, FILE* file, int sep);
