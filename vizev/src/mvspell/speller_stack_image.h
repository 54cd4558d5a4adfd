// Memory images of the spellers that correct whole queries: thread spellers
// (".ss"), rule spellers (".srs"), multi spellers and query spellers
// (".sqs"). A speller and everything it holds are laid out as one file that
// is mapped read-only and turned back into working objects without parsing
// their automata, dictionaries or lists.
//
// Layout (every piece on an 8-byte boundary from the image start, gaps
// zeroed; positions are offsets from the image start):
//   header (48 bytes): u32 106, u32 the top record's type code, u32 image
//     version (below), u32 0, u64 layout base (the buffer's address for an image
//     laid out in memory, 0 for one written piece by piece), u64 image size,
//     u64 position of the top node, u64 0;
//   a node per record: u32 the record's type code, u32 slot count n, then n
//     slots of 32 bytes: u32 what, u32 count, u64 position, u64 length, u64
//     a value (plain fields) or the address the piece was laid out at;
//   the pieces of a node follow it depth first in slot order: child nodes,
//     and the images of the engine's own types (word spellers, automata,
//     packed dictionaries, hash tables, classifiers, tokenizers, case
//     semantics, character maps, language models, thesauri) each laid out
//     by that type's own image operation, plus integer arrays and name
//     lists.
//
// The image is never trusted: the header's tag, type, version and size must
// match the file, every node, slot and piece must lie inside the mapping,
// every piece is relocated by its own type's checked relocation within its
// own bounds, and counts are checked against the record they fill. A
// refused image raises code 0 "Invalid memory image.\n" and gives null.
//
// Mapped objects are working objects: word spellers get fresh working
// records, rebuilt first-letter tables and speller tokenizers relocated as
// such (see speller_image.h); records with vectors (multi and query
// spellers, contexts) are rebuilt on the heap. Automata, dictionaries, lists
// and tables stay in the mapping. A mapped object has owner -1, keeps the
// mapping's address and length in its image words and is released with its
// type's free_mmap_* (never with its ordinary free).
//
// A query speller's default context and a thesaurus's compiled entries
// are stored in their binary forms and read back; the query speller's case
// mapping is a case-mapping image wrapped in place. The word spellers carry
// their user dictionaries and added words (speller_image.h).
//
// Thread safety: a mapped object is read-only, shared like its source.
#pragma once

#include <cstdint>
#include <cstdio>

struct multi_speller;
struct query_speller;
struct rspeller;
struct thread_speller;

// v1: the first layout.
// v2: the query speller's node ends with its case mapping (case-mapping
//     image) and the thesaurus speller's with its thesaurus's compiled
//     entries (their stream form, read back when mapped). Version 1 images
//     are still read.
inline constexpr uint32_t SPELLER_STACK_IMAGE_VERSION = 2;
inline constexpr uint32_t SPELLER_STACK_IMAGE_MIN_VERSION = 1;
// Bits of the first image word of a record made from an image (0 for every
// other record): made from an image; its character map lies in the image.
// The ordinary free functions pass such records to free_mmap_*.
inline constexpr uint64_t SPELLER_IMAGE_RELOCATED = 1;
inline constexpr uint64_t CHAR_MAP_FROM_IMAGE = 2;

// ---- laying out: the image's size, the image laid out at target (zero-
// filled, room for the size; the layout base is target's address), the
// image written at a stream's position piece by piece (layout base 0).
// Each returns the bytes, or 0 after raising why a member has no image form
// (or when a write failed). ----
uint64_t size_image_thread_speller(const thread_speller* ts);
uint64_t copy_image_thread_speller(void* target, const thread_speller* ts);
uint64_t serialize_to_file_thread_speller(FILE* stream, const thread_speller* ts);
uint64_t size_image_rspeller(const rspeller* rs);
uint64_t copy_image_rspeller(void* target, const rspeller* rs);
uint64_t serialize_to_file_rspeller(FILE* stream, const rspeller* rs);
uint64_t size_image_multi_speller(const multi_speller* ms);
uint64_t copy_image_multi_speller(void* target, const multi_speller* ms);
uint64_t serialize_to_file_multi_speller(FILE* stream, const multi_speller* ms);
uint64_t size_image_query_speller(const query_speller* qs);
uint64_t copy_image_query_speller(void* target, const query_speller* qs);
uint64_t serialize_to_file_query_speller(FILE* stream, const query_speller* qs);

// ---- writers: 1, or 0 after raising code 0 ("%s: cannot open file for
// writing\n", or why a member has no image form); nothing is left on
// failure. The first lays the image out in one buffer (its size in *size
// when size is not null), the second writes it piece by piece. ----
int create_mmapfile_thread_speller(const thread_speller* ts, const char* path, uint64_t* size);
int create_mmapfile_direct_thread_speller(const thread_speller* ts, const char* path);
int create_mmapfile_rspeller(const rspeller* rs, const char* path, uint64_t* size);
int create_mmapfile_direct_rspeller(const rspeller* rs, const char* path);
int create_mmapfile_multi_speller(const multi_speller* ms, const char* path, uint64_t* size);
int create_mmapfile_direct_multi_speller(const multi_speller* ms, const char* path);
int create_mmapfile_query_speller(const query_speller* qs, const char* path, uint64_t* size);
int create_mmapfile_direct_query_speller(const query_speller* qs, const char* path);

// ---- loaders: null after raising code 0 "%s: cannot open file\n", "mmap()
// load error\n" or "Invalid memory image.\n" ----
thread_speller* load_mmap_thread_speller(const char* path);
rspeller* load_mmap_rspeller(const char* path);
multi_speller* load_mmap_multi_speller(const char* path);
query_speller* load_mmap_query_speller(const char* path);

// The object from an image of `length` bytes at view (which must outlive
// it); null after the refusal. Release with free_relocated_*.
thread_speller* relocate_image_thread_speller(const void* view, uint64_t length);
rspeller* relocate_image_rspeller(const void* view, uint64_t length);
multi_speller* relocate_image_multi_speller(const void* view, uint64_t length);
query_speller* relocate_image_query_speller(const void* view, uint64_t length);
void free_relocated_thread_speller(thread_speller* ts);
void free_relocated_rspeller(rspeller* rs);
void free_relocated_multi_speller(multi_speller* ms);
void free_relocated_query_speller(query_speller* qs);

// Frees a loaded object, then unmaps its file ("Not a valid mmap()'ed
// object\n" when unmapping fails). Null allowed.
void free_mmap_thread_speller(thread_speller* ts);
void free_mmap_rspeller(rspeller* rs);
void free_mmap_multi_speller(multi_speller* ms);
void free_mmap_query_speller(query_speller* qs);

// Releases the query speller's character map (the image's or one loaded
// later) and clears it.
void release_char_map_query_speller(query_speller* qs);

// 1 when path ends in ext (".ss", ".srs", ".sqs"): images are named by
// their extension only.
int has_image_extension_speller(const char* path, const char* ext);
