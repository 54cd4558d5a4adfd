// Class matchers: a classifier with the tokenizer and the case semantic it
// runs with, and their relocatable memory images.
//
// A matcher runs its classifier over real text: the text is normalized
// through the case semantic's byte table (byte positions are kept), split
// into tokens by the matcher's tokenizer, the token texts are joined with
// "/" and the classifier's pattern matcher finds its entries in the joined
// text. Matches are reported as token ranges and as byte spans of the
// caller's text, each with its information text. A matcher can also serve
// as a tokenizer (kind 3402938) whose token stream ends with the matches.
//
// File format: doc/formats/clmatcher.md (type code 3402938; version 3
// written, or 2 under a compatibility date before 20081001; 1..3 read).
//
// References: new and read matchers have count 0 and owner 0; holders raise
// the count and release with free_clmatcher(matcher, owner).
//
// Image of a class matcher: the 40-byte record, then, each on the next
// 8-byte boundary and only if present, the classifier image, the tokenizer
// image and the case-semantic image. The record's pointer words hold the
// addresses of those parts (file positions in the stream form); the word at
// offset 24 (the lower-case flag and its padding) is copied unchanged. The
// record keeps no relocation base of its own: it is always a part inside a
// larger image whose top record carries the base.
//
// A rebuilt matcher (owner -1) is a new record whose parts are rebuilt from
// the image with the same pool (the heap when none): it lives as long as the
// pool and the mapped bytes. A heap one is released by
// free_clmatcher_image_copy.
//
// Thread-safety: a rebuilt matcher is read-only and may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct case_semantic;
struct classifier;
struct d_int;
struct d_string;
struct image_reloc;
struct plmr;
struct tokenizer_o;

inline constexpr uint32_t CLMATCHER_TYPE = 3402938;
// Versions (members in file order):
// v1: classifier, tokenizer.
// v2: adds the case-semantic marker (230983 and the case semantic, or
//     100000000).
// v3: the tokenizer behind its marker 8872393 (100000000: none).
inline constexpr uint32_t CLMATCHER_VERSION = 3;
// Compatibility date from which version 3 is written.
inline constexpr uint32_t CLMATCHER_V3_DATE = 20081001;
// Kind code of the class-matcher tokenizer.
inline constexpr uint32_t CLMATCHER_TOKENIZER_KIND = 3402938;

struct clmatcher {
  uint32_t refcount;
  int32_t owner;  // -1: rebuilt from an image
  classifier* classes;
  tokenizer_o* tokenizer;
  uint32_t lower_case;  // 1: token texts are lower-cased
  uint32_t pad;
  case_semantic* semantic;  // null: the text is not normalized
};
static_assert(sizeof(clmatcher) == 40);
static_assert(offsetof(clmatcher, classes) == 8 && offsetof(clmatcher, tokenizer) == 16 &&
              offsetof(clmatcher, lower_case) == 24 && offsetof(clmatcher, semantic) == 32);

// Bytes of the matcher's image; 0 when a present part cannot be imaged.
uint64_t size_clmatcher_image(const clmatcher* m);
// Lays the image out at buffer (8-aligned, room for the size), the pointer
// words holding addresses inside it. Returns the bytes used (0 as above).
uint64_t copy_clmatcher_image(void* buffer, const clmatcher* m);
// Writes the image at the stream's position (a multiple of 8), the pointer
// words holding the file positions where each part's own stream writer put
// it. Returns the bytes written; 0 when the position is not 8-aligned, a
// part cannot be imaged or a write failed.
uint64_t write_clmatcher_image_direct(FILE* stream, const clmatcher* m);
// A new record (owner -1) from the image record at `image`, its classifier,
// tokenizer and case semantic rebuilt with the same pool (every record on
// the heap when pool is null); an absent part stays absent. Null after
// raising code 0 "Invalid memory image.\n" when a check fails (or the
// parts' own refusals), or when memory ran out.
clmatcher* offset_pointers_clmatcher_with_plmr(const void* image, const image_reloc* r, plmr* pool);
clmatcher* offset_pointers_clmatcher(const void* image, const image_reloc* r);
// Releases a matcher rebuilt on the heap with its parts. Null is allowed.
void free_clmatcher_image_copy(clmatcher* m);

// ---- the matcher ----

// A new matcher (count 0, owner 0, lower-case flag 0) sharing the three
// parts, each count raised. Null when memory ran out.
// REQUIRES: classes has a pattern matcher and a string info for matching.
clmatcher* new_clmatcher(tokenizer_o* tokenizer, classifier* classes, case_semantic* semantic);
// Owner first: a different owner does nothing; a count above 1 is
// decremented; otherwise the parts are released with the same owner and the
// record is freed. Image copies (owner -1) are released by
// free_clmatcher_image_copy or with their pool. Null is allowed.
void free_clmatcher(clmatcher* m, int32_t owner);

// Reads versions 1 to 3. A new matcher (count 0), every part's count
// raised; null after raising code 0 "Incorrect file type.", "Unknown
// version.", "Invalid class matcher member marker (%u).\n" (a marker word
// that is neither the member's nor 100000000, or a stream cut before it)
// or a part's own error.
clmatcher* read_clmatcher(FILE* stream);
// Writes the file format: version 3 (tokenizer behind its marker) unless
// the compatibility date is set and before 20081001, then version 2 (the
// tokenizer written directly; a matcher without tokenizer cannot be written
// so). Returns 1, or 0 when a write failed or version 2 has no tokenizer.
int write_clmatcher(FILE* stream, const clmatcher* m);
// The same with 100000000 in the tokenizer's place (version 2 as above).
int write_clmatcher_without_tokenizer(FILE* stream, const clmatcher* m);
// Writes the words 1 and 3402938 and the matcher to a temporary file beside
// path and renames it over path. Returns 1, or 0 (nothing raised, path
// unchanged) when the file cannot be created or written.
int save_clmatcher(const char* path, const clmatcher* m);
// Reads a saved matcher (the first header word is not checked). Null after
// raising code 0 "Unable to open %s." or "Unknwon file type n %s.", or an
// error of read_clmatcher.
clmatcher* load_clmatcher(const char* path);

// Finds the classifier's entries in the text. Match i writes its first and
// last token numbers at 2i and 2i + 1 of words, the byte offsets in text of
// its first and last byte at the same indexes of spans, and its
// information text (with its terminating 0) after the previous ones in
// infos. match_type as for match_pattern_hash_match (callers use 1).
// Returns the number of matches; 0 when the text has no token or the
// matcher has no tokenizer.
uint32_t match_clmatcher(d_int* words, d_int* spans, d_string* infos, const char* text,
                         uint32_t match_type, const clmatcher* m);
// Looks the whole text up: the token texts kept whole, joined with "/"
// unless a token begins with one. Not found: 0. Found: the information text
// in out with every separator replaced by 0, and the number of parts so
// delimited (0 for an empty information text).
uint32_t classify_clmatcher(d_string* out, const char* text, const clmatcher* m, char separator);
// For every line of in, prints its type-1 matches: mode 2 "/%s/ [%s]; %s\n"
// (line, match text, information), mode 1 "[%s]; %s\n", any other mode
// "[%s];\n".
void print_matches_clmatcher(FILE* out, FILE* in, const clmatcher* m, int mode);

// ---- the tokenizer kind ----

// A tokenizer of kind 3402938 without a matcher (ready for its read slot).
// Null when memory ran out.
tokenizer_o* new_clmatcher_tokenizer_o();
// A tokenizer of kind 3402938 over the matcher (its count raised when its
// owner is 0); sets the matcher's lower-case flag. Its walks hand out the
// tokenizer's tokens (texts lower-cased, C locale) and then one token per
// type-1 match: the match's byte span and token range, its information text
// (lower-cased) as text. Null when memory ran out.
tokenizer_o* tokenizer_o_from_clmatcher(clmatcher* m);
// Reads a kind code and the body of a grammar (243359), character-set
// (3837483) or class-matcher (3402938) tokenizer. Null after raising code 0
// "[tokenizer_o_2,62,read_tokenizer_o] error 0.\nUnknown tokenizer
// type.\n" for any other code, or what the kind's reader raised.
tokenizer_o* read_tokenizer_o_of_kind(FILE* stream);
