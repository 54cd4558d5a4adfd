// utkzo: the wrapper of a word segmenter through which the CJK path walks
// the sentences of UTF-16 text (the walks are in mvltk/utkzo.h), and its
// file.
//
// File (u32 little-endian; doc/formats/utkzo.md): a header word that is not
// checked and 3245044, then the record: 3245044, version, and
//   v1: the Japanese segmenter's body (no code);
//   v2: the segmenter stored by kind code (mvcjk/segmenter_code.h); the
//       codes 252342356 (Japanese) and 32120324 (Chinese) and the lattice
//       kinds' file magics are accepted.
// The writer writes version 2.
//
// References: the record holds one reference of its segmenter. Thread
// safety: read-only once made; walks keep their state in sentence_iter.
#pragma once

#include <cstdint>
#include <cstdio>

struct u_tokenizer_o;

inline constexpr uint32_t UTKZO_FILE_TYPE = 3245044;
inline constexpr uint32_t UTKZO_VERSION = 2;  // v2: the segmenter's kind code

struct utkzo {
  int32_t refcount;
  int32_t owner;
  u_tokenizer_o* segmenter;  // one reference held
};

// A new record over the segmenter (takes a reference on a non-null one).
// Null when memory ran out. Release with free_utkzo(u, 0).
utkzo* new_utkzo(u_tokenizer_o* segmenter);
// Owner-first rule: nothing for a foreign owner; a count of 2 or more drops
// by one; otherwise releases the segmenter through its free slot and frees
// the record. Null is ignored.
void free_utkzo(utkzo* u, int32_t owner);
u_tokenizer_o* get_segmenter_utkzo(const utkzo* u);

// Writes 3245044, 2 and the segmenter by kind code. 1, or 0 after a failed
// write or after raising code 0 "utkzo type not supported.\n" for a
// segmenter that would not read back as its kind.
int write_utkzo(FILE* stream, const utkzo* u);
// Reads a record at its first word. A new record (count 0) holding a
// reference on the segmenter it read, or null after raising code 0:
// "Incorrect file type\n", "Unknown version\n", "utkzo type not
// supported.\n", or the segmenter reader's error.
utkzo* read_utkzo(FILE* stream);
// Opens a utkzo file. Null after raising code 0 "Unable to open %s.\n",
// "Incorrect file type in %s.\n" (the second header word) or read_utkzo's
// error; trailing bytes are refused as the wrong type.
utkzo* load_utkzo(const char* path);
// Writes a utkzo file (words 1, 3245044, the record) through a temporary
// name. 1, or 0 after raising code 0 "Unable to write %s.\n" or
// write_utkzo's error; no partial file stays.
int save_utkzo(const char* path, const utkzo* u);
