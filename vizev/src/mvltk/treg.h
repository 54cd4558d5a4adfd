// The engine's regular-expression dialect: parse tree, tree to automaton,
// and the compile entry points.
//
// Patterns work on bytes 1-252. Compiled automata are one-band AT_L13
// objects (kind 24) over bytes, deterministic and epsilon-free. Labels with
// a fixed meaning: 2 and 3 mark the start and the end of the text in
// anchored patterns, 17 and 18 the opening and closing of a capture group.
//
// Syntax: concatenation, alternation "|", "*", "+", "?", counted
// repetition "{n}", "{n,}", "{n,m}", groups "(?:...)" (no trace) and
// "(...)" (framed by 17 and 18), sets "[...]" and "[^...]", "." (any byte
// 1-252), escapes \a \n \r \t \f \e \d \D \w \W \s \S, "\xHH", "\0oo",
// "\1oo", anchors "^" (first) and "$" (last), and "(?$name)", which inserts
// a stored automaton file. File inclusion reads only files inside the
// folder set in the options (regex_file_to_fsobject sets the pattern file's
// folder); without a folder it is refused.
//
// Thread safety: compilation state lives in the regex_context and its jobs;
// a context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FSOBJECT;
struct AT_L13;
struct tlex;
struct ty;
struct regex_context;
struct regex_options;
struct regex_job;

// Node kinds of the parse tree (also the token kinds of the dialect's
// lexer where a node comes from a token).
enum treg_kind : int32_t {
  TREG_NONE = 0,      // a node whose kind was never set
  TREG_TEXT = 1,      // plain bytes ("STRING")
  TREG_STAR = 3,      // zero or more of its child
  TREG_PLUS = 4,      // one or more of its child
  TREG_SET = 5,       // set body ("STRING")
  TREG_NOTSET = 6,    // negated set body ("STRING")
  TREG_CAT = 10,      // concatenation of 2 or more children
  TREG_OR = 11,       // alternation of 2 children
  TREG_SPECIAL = 12,  // "\d", ".", ... ("STRING")
  TREG_QMARK = 13,    // zero or one of its child
  TREG_COUNT = 16,    // counted repetition ("min", "max")
  TREG_FILE = 18,     // inclusion of an automaton file ("STRING")
};

struct treg_node {
  int32_t kind;
  std::vector<uint32_t> children;
  std::string string;  // "STRING"
  std::string type;    // "TYPE"
  std::string min;
  std::string max;
};

struct treg_tree_o {
  int32_t refcount;
  int32_t owner;
  uint32_t text_id;              // the "__text" token id of the grammar's lexer
  std::vector<treg_node> nodes;  // node 0 is the root
  int32_t start_anchor;
  int32_t end_anchor;
};

treg_tree_o* new_treg_tree_o();
void reset_treg_tree_o(treg_tree_o* tree);
void free_treg_tree_o(treg_tree_o* tree, int32_t owner);
// The debugging print: one node per line, depth first, as
// "NODE id (NB_CHLD=n)LABEL:->child;...".
void print_treg_tree_o(FILE* stream, const treg_tree_o* tree);
// The same text; with_attributes adds "{min,max}" to counted repetitions
// and the file name to inclusions (the canonical form of the tests).
std::string dump_treg_tree_o(const treg_tree_o* tree, bool with_attributes);

// The dialect's lexer (kept in the grammar repository when one exists; the
// caller then receives a new reference). Caller owns one reference.
tlex* regex_lexer_treg();
// The dialect's grammar with its actions bound. Caller owns it.
ty* regex_grammar_treg();
// The same built by program without the repository; caller owns them.
tlex* build_regex_lexer();
ty* build_regex_grammar(tlex* lexer);
// Binds the dialect's actions to a grammar read from a file.
void bind_regex_actions(ty* grammar);

// Builds the job's automaton from its tree (epsilon-free, not yet
// deterministic). On failure (an error raised) the job keeps no automaton.
void tree_to_nfa_treg(regex_job* job, const regex_options* options, regex_context* context);

// Compile entry points. Options and context may be null. Return a new
// reference to a deterministic AT_L13 object, or null when the pattern does
// not parse (or building raised an error).
FSOBJECT* regex_to_fsobject(const char* text, const char* key, const regex_options* options,
                            regex_context* context);
FSOBJECT* regex_to_fsobject_nocase(const char* text, const char* key, const regex_options* options,
                                   regex_context* context);
AT_L13* regex_to_plain_automaton(const char* text, const char* key, const regex_options* options,
                                 regex_context* context);
// The case folding applied by regex_to_fsobject_nocase.
std::string fold_case_regex(const char* text);
// 1 when an automaton was written (automaton file form), else 0.
int regex_to_fso_file(const char* text, const char* path);
int regex_to_fso_file_nocase(const char* text, const char* path);
int regex_to_fso_stream(const char* text, FILE* stream);
int regex_to_fso_stream_nocase(const char* text, FILE* stream);
// 1 when the text parses.
int check_regex_syntax(const char* text, regex_context* context);
// The union of the patterns of a file, one per line (empty lines skipped).
// Null when the file cannot be opened or holds no pattern, or after raising
// code 0 "regex error: %s" for a line that does not compile.
FSOBJECT* regex_file_to_fsobject(const char* path);
