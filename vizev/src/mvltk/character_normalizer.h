// character_normalizer: rewrites a text byte by byte through a table of 256
// replacement strings (entry b replaces byte b; an entry may be empty, one
// byte or several). The full-text index normalizes its terms through the
// process-wide current normalizer.
//
// File form (normalizer files and the index's "%s.cn"): u32 magic 226040706,
// u32 version 1, then the 256 entries as write_d_strings writes them.
//
// Functions return 0 on success and -1 on failure unless stated; nothing is
// raised by this type itself.
//
// Thread safety: a normalizer is changed by one thread; once loaded it is
// read-only and may be applied by several threads, each with its own output
// string. The current normalizer is an atomic pointer: any thread may read or
// install it, and install_character_normalizer_once lets racing installers
// agree on one.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_strings;

inline constexpr uint32_t CHARACTER_NORMALIZER_MAGIC = 226040706;
// v1: magic, version, the 256 entries as a d_strings.
inline constexpr uint32_t CHARACTER_NORMALIZER_VERSION = 1;
inline constexpr uint32_t CHARACTER_NORMALIZER_ENTRIES = 256;

struct character_normalizer {
  d_strings* entries;  // 256 replacement strings, entry b for byte b
};

// A normalizer whose 256 entries are empty. Null when memory ran out.
// Caller owns it; release with free_character_normalizer.
character_normalizer* new_character_normalizer();
// Releases the entries and the record. Null -> -1.
int free_character_normalizer(character_normalizer* n);
// Empties every entry. Null -> -1.
int reset_character_normalizer(character_normalizer* n);
// Stores a copy of replacement as entry (byte & 255). Fails (-1, nothing
// changed) when n or replacement is null, when the low 8 bits of byte are 0
// (byte 0 ends a text), or when memory ran out.
int set_entry_character_normalizer(character_normalizer* n, uint32_t byte, const char* replacement);
// Empties out, appends the entry of every byte of text up to its NUL, and
// returns out's buffer. Null when an argument is null.
char* apply_character_normalizer(character_normalizer* n, const char* text, d_string* out);

// Writes the file form. -1 for null arguments or a failed write.
int write_character_normalizer(character_normalizer* n, FILE* stream);
// Writes the file form to path through a checked save (temporary name, every
// write, the flush and the close checked, then renamed). -1 when an argument
// is null or the file could not be written; no partial file is left.
int save_character_normalizer(character_normalizer* n, const char* path);
// Empties every entry, then reads the file form into n. -1 (every entry left
// empty) for null arguments, another magic or version, a truncated or
// inconsistent entry list, or more than 256 entries.
int read_character_normalizer(character_normalizer* n, FILE* stream);
// Opens path ("rb") and reads it. -1 when it cannot be opened or read.
int load_character_normalizer(character_normalizer* n, const char* path);

// Makes n (or null) the current normalizer; the previous one is not
// released. Returns 0.
int set_current_character_normalizer(character_normalizer* n);
// The current normalizer, or null.
character_normalizer* get_current_character_normalizer();
// Installs n as the current normalizer only when none is current yet, in one
// atomic step, and returns the normalizer that is current afterwards: n when
// it was installed, otherwise the one another caller installed first (the
// caller then still owns n and releases it).
character_normalizer* install_character_normalizer_once(character_normalizer* n);
