// The registry of tokenizer kinds: kind code -> the kind's constructor and
// image relocation.
//
// The reader of tokenizer-object files, the relocation of mapped tokenizer
// images and the factory find a kind here by its code. Kinds built into the
// engine have one row each in the table of tokenizer_kind.cpp (a kind that
// lands adds its row); kinds that live outside the engine (or that a program
// brings) add themselves at set-up with register_tokenizer_kind. A code
// without an entry is a kind this build does not hold.
//
// Thread safety: lookups and registrations may run on any thread (the
// run-time part is guarded by a mutex).
#pragma once

#include <cstdint>

struct image_reloc;
struct plmr;
struct token;
struct tokenizer_o;

// Kind codes.
inline constexpr uint32_t GRAM_TOKENIZER_KIND = 243359;
inline constexpr uint32_t CHARSET_TKIZE_KIND = 3837483;
inline constexpr uint32_t LANG_TOKENIZER_KIND = 8265028;
inline constexpr uint32_t AUT_TOKENIZER_KIND = 23987483;
inline constexpr uint32_t CASCADE_TOKENIZER_KIND = 32983;

struct tokenizer_kind_entry {
  uint32_t kind;
  const char* name;  // for messages
  // An empty object of the kind (from the pool when one is given), ready for
  // its read slot. Null when memory ran out.
  tokenizer_o* (*new_empty)(plmr* pool);
  // Rebuilds an object of the kind from the image object at `image` (inside
  // the reloc's bounds): a new object with owner -1 whose record is the
  // image's, every pointer rebased and checked. Null (after a raise) when a
  // check fails. Null in the entry when the kind has no images.
  tokenizer_o* (*relocate)(const void* image, const image_reloc* r, plmr* pool);
  // Scans bounded by a byte limit (the counted first and next token), or
  // null when the kind has none.
  int (*first_token_count)(tokenizer_o*, token*, const char* text, uint32_t limit);
  int (*next_token_count)(tokenizer_o*, token*, const char* text, uint32_t limit);
  // The kind's default tokenizer for a language id, or null when the kind
  // has none (the factory's LANGUAGE keyword asks the language tokenizer).
  tokenizer_o* (*new_for_language)(int32_t language);
};

// The name of a kind code the engine knows (registered or not), for
// messages; null for codes it does not know.
const char* tokenizer_kind_name(uint32_t kind);
// 1 when the kind has a row of the engine's own table (every kind the
// engine builds, as opposed to kinds registered at run time), else 0.
int is_builtin_tokenizer_kind(uint32_t kind);
// The entry of a kind code, or null when the kind is not in the registry.
const tokenizer_kind_entry* find_tokenizer_kind(uint32_t kind);
// Adds a kind at run time. The entry must outlive the process's use of it
// (a static). Returns 1, or 0 when another entry already holds the code (the
// first one stays).
int register_tokenizer_kind(const tokenizer_kind_entry* entry);
