// The mapped image of a term index: one relocatable file holding the index
// record, its index type, its tokenizer, its document table and the per-term
// arrays ft, group_counts, tdpos and lastdoc, mapped back read-only.
//
// Blocks start at multiples of 8 from the image start: the 552-byte record,
// the 72-byte index type, the tokenizer's image, the 368-byte document table
// followed by the images of its sixteen carried members, then the arrays.
// A stored location is where the block lies when the image is mapped at the
// record's image_address: the build buffer's address for an image built in
// memory, 0 (file offsets) for an image written directly. Coded document
// strings are stored decoded. Postings, alphabet and other files are
// attached by load_sidx_mv_index.
//
// Mapping checks every stored location before it is used (inside the
// mapping, aligned, its whole block and data fitting) and refuses the image
// with code 0 "Invalid memory image.\n" otherwise. The mapped index has
// owner -1 and is released with free_mmap_mv_index only; the wrappers over
// the mapping live in a pool, the index's own or one the caller gives. The
// index record, its index type and its document table record are copies; the
// arrays and texts (ft, group_counts, tdpos, lastdoc and the document table's
// members) are views in place in the mapping (mv_array.h), and the tokenizer
// and the external-id table are read-only wrappers over it. Nothing is
// written into the mapping, which stays read-only and shared: a change to a
// mapped index's array gives that array a copy of its own. The mapping (or,
// for offset_pointers_mv_index*, the caller's bytes) must outlive the index.
//
// Thread safety: a mapped index is read-only and may be shared; its readers
// must be done before free_mmap_mv_index ends the mapping.
#ifndef MVIDX_MV_INDEX_IMAGE_H
#define MVIDX_MV_INDEX_IMAGE_H
#include <cstdint>
#include <cstdio>

struct idocs;
struct image_reloc;
struct index_type;
struct mv_index;
struct plmr;

inline constexpr uint64_t MV_INDEX_IMAGE_RECORD = 552;
inline constexpr uint64_t INDEX_TYPE_IMAGE_RECORD = 72;
inline constexpr uint64_t IDOCS_IMAGE_RECORD = 368;

// Byte length of the image (a multiple of 8).
uint64_t image_size_mv_index(mv_index* index);
// Lays the image out in buffer (image_size_mv_index bytes, 8-aligned) for
// the buffer's own address. Returns the bytes used, or 0 when a member could
// not be laid out.
uint64_t copy_image_mv_index(void* buffer, mv_index* index);
// Writes the image built in memory to path; *size_out (may be null) gets its
// length. Returns 1, or 0 after raising "%s: cannot open file for writing\n".
int create_mmapfile_mv_index(mv_index* index, const char* path, uint64_t* size_out);
// Writes the image member by member to path. Returns 1, or 0 after raising
// "%s: cannot open file for writing\n" or a write error.
int create_mmapfile_direct_mv_index(mv_index* index, const char* path);
// Maps the image at path. Null after raising "%s: cannot open file\n",
// "mmap() load error\n" or "Invalid memory image.\n".
mv_index* get_mmap_mv_index(const char* path);
// Maps the image with the wrappers over the mapping made in the caller's
// pool, which must outlive the index (image_pool stays 0, and
// free_mmap_mv_index leaves the pool to the caller). A null pool: as
// get_mmap_mv_index.
mv_index* get_mmap_mv_index_with_plmr(const char* path, plmr* pool);
// Wraps an image already in memory (bytes at view, laid out for the record's
// image_address), with a pool of its own; its arrays view those bytes,
// which the caller keeps until free_mmap_mv_index. Null after the refusal
// above.
mv_index* offset_pointers_mv_index(const void* view, uint64_t length);
// The same with the wrappers in the caller's pool (a null pool: its own).
mv_index* offset_pointers_mv_index_with_plmr(const void* view, uint64_t length, plmr* pool);
// Releases a mapped index: its copies, wrappers and the mapping. Raises
// "Not a valid mmap()'ed object\n" when unmapping fails.
void free_mmap_mv_index(mv_index* index);
// ---- the records of the image, one by one ----
// Each record's image is the block it has inside the index image: the
// 72-byte index type, or the 368-byte document table followed by the
// images of its carried members. size: its byte length (a multiple of 8; 0
// for a null record). copy: lays it out at buffer (room for size bytes,
// 8-aligned) for the buffer's own address; the bytes used, or 0 when a
// member could not be laid out. serialize_to_file: writes it at the
// stream's position (a multiple of 8), locations being file positions; the
// bytes written, or 0 when the position is not aligned or a write failed.
// serialize_to_file_mv_index writes the whole index image so (the record's
// image_address 0), as create_mmapfile_direct_mv_index does at position 0.
uint64_t image_size_index_type(const index_type* type);
uint64_t image_size_idocs(idocs* table);
uint64_t copy_image_index_type(void* buffer, const index_type* type);
uint64_t copy_image_idocs(void* buffer, idocs* table);
uint64_t serialize_to_file_mv_index(FILE* stream, mv_index* index);
uint64_t serialize_to_file_index_type(FILE* stream, const index_type* type);
uint64_t serialize_to_file_idocs(FILE* stream, idocs* table);
// The record whose image block lies at `record` (inside the relocation's
// bounds), its locations rebased by reloc and checked: a copy with owner -1.
// The index type is a plain copy, in the pool (left to it) or, without a
// pool, on the heap (free_index_type(type, -1)). The document table is a
// heap record in both forms (it holds growable arrays, which a pool cannot
// release), released with free_idocs(table, -1): its arrays and texts are
// views into the image, which must outlive it, and its id table is a
// read-only wrapper, from the pool when one is given. Null after raising
// code 0 "Invalid memory image.\n" when a check fails.
index_type* offset_pointers_index_type_with_plmr(const void* record, const image_reloc* reloc,
                                                 plmr* pool);
index_type* offset_pointers_index_type(const void* record, const image_reloc* reloc);
idocs* offset_pointers_idocs_with_plmr(const void* record, const image_reloc* reloc, plmr* pool);
idocs* offset_pointers_idocs(const void* record, const image_reloc* reloc);
// The two layout checks of the image: the record layouts are fixed at
// compile time, so both answer 1.
int image_check_a();
int image_check_b();

// Maps prefix".sidx", maps and opens prefix".td", attaches prefix".aux"
// (or aux_name) when its ".idx" exists, with its ".td" mapped too, and reads
// prefix".alph" (or shares the auxiliary index's alphabet), then the side
// files of load_side_files_mv_index. Null when the image cannot be mapped
// or a companion file is refused.
mv_index* load_sidx_mv_index(const char* prefix, const char* aux_name);
// As load_sidx_mv_index(prefix, null), but the ".td" files are opened, not
// mapped, and the alphabet is always prefix".alph", read with the
// compressed alphabet reader (read_alph_o_compress).
mv_index* load_sidx_with_aux_mv_index(const char* prefix);

#endif  // MVIDX_MV_INDEX_IMAGE_H
