// The shared grammar repository: the three built-in lexer/grammar pairs
// that read regular expressions, lexer specifications and grammar texts.
//
// The first init_parse_repository builds it (in a forced order: each pair
// is read with the pair built before it), the last fini_parse_repository
// frees it. Compilers take the pair they need from it and build a private
// copy when no repository exists.
//
// Thread safety: the global pointer, its use count and the lazily built
// members are guarded by one process-wide lock; the members themselves are
// read-only once built and may be shared.
#pragma once

#include <cstdint>
#include <cstdio>

struct tlex;
struct ty;
struct regex_context;

inline constexpr uint32_t PARSE_REPOSITORY_TYPE = 238093;
inline constexpr uint32_t PARSE_REPOSITORY_VERSION = 1;

struct parse_repository {
  int32_t refcount;
  int32_t owner;
  tlex* regex_lexer;  // member 1
  ty* regex_grammar;  // member 2
  tlex* spec_lexer;   // member 3
  ty* spec_grammar;   // member 4
  tlex* text_lexer;   // member 5
  ty* text_grammar;   // member 6
};

// Builds the repository when the use count is 0; adds one use. Returns 1.
int init_parse_repository();
// 0 when nothing is initialised; otherwise drops one use (freeing the
// repository at 0) and returns 1.
int fini_parse_repository();
parse_repository* get_parse_repository();
void free_parse_repository(parse_repository* repository, int32_t owner);
// Writes the current repository (raises "Nonexistent tlog repository\n"
// without one). Returns 1 when written.
int write_rep_ty_parse_repository(FILE* stream);
// Saves the current repository to path (temporary name, then rename).
int save_parse_repository(const char* path);
parse_repository* read_parse_repository(FILE* stream);
parse_repository* load_parse_repository(const char* path);
// Replaces the current repository by the file's (use count 1). Returns 1,
// or 0 when the file cannot be read (the repository is then absent).
int replace_parse_repository_from_file(const char* path);

// Get-or-build accessors used by the compilers. Each returns a new
// reference (the caller releases it), or null when no repository exists.
tlex* repository_regex_lexer();
ty* repository_regex_grammar();
tlex* repository_spec_lexer();
ty* repository_spec_grammar();
tlex* repository_text_lexer();
ty* repository_text_grammar();

// The built-in pairs built by program (no repository involved). Each
// returns a new object the caller owns, or null.
tlex* build_spec_lexer(regex_context* context);
ty* build_spec_grammar(tlex* spec_lexer);
tlex* build_text_lexer(regex_context* context);
ty* build_text_grammar(tlex* text_lexer);
// Binding of the callbacks of the read pairs.
void bind_spec_callbacks(ty* grammar);
void bind_text_callbacks(ty* grammar);
