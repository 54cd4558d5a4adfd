// Memory-mapped images of byte maps and chmaps (layout in
// doc/formats/chmap.md): the object's records laid end to end, every part
// 8-aligned, so that a reader maps the file read-only and gets a working
// object after one relocation pass. Only the records are rebuilt (in a pool,
// or on the heap); the 256-unit tables, the from_unicode arrays and the large
// arrays of the CJK tables are used in place.
//
// Two frames: the buffer form (create_mmapfile_*, copy_*_image) stores
// addresses inside the buffer and the buffer's address as image_base; the
// direct form (create_mmapfile_direct_*, write_*_image_direct) stores file
// offsets and image_base 0. Relocation adds (mapped address - image_base)
// to every pointer after checking it against the mapping's bounds; an image
// that fails a check (truncated, or a pointer or count out of range) is
// refused with "Invalid memory image.\n".
//
// Release: objects from get_mmap_* own a pool and are released with
// free_mmap_* (unmap, then free the pool). Wrappers made with a caller's
// pool go with that pool; heap wrappers from offset_pointers_chmap /
// offset_pointers_byte_map are released with free_wrapped_chmap /
// free_wrapped_byte_map (records only). free_chmap and free_byte_map leave
// image objects (owner -1) alone.
//
// Thread-safety: mapped objects are read-only.
#ifndef MVCL_CHMAP_IMAGE_H
#define MVCL_CHMAP_IMAGE_H

#include <cstdint>
#include <cstdio>

struct chmap;
struct byte_map;
struct plmr;
struct image_reloc;

uint64_t size_byte_map_image(const byte_map* m);
uint64_t copy_byte_map_image(void* buffer, const byte_map* m);
// Builds the buffer form and writes it to the stream; stores the size in
// *size_out when given. 1, or 0 on failure.
int write_byte_map_image(const byte_map* m, FILE* f, uint64_t* size_out);
int create_mmapfile_byte_map(const byte_map* m, const char* path, uint64_t* size_out);
// Streams the direct form at the stream's position (8-aligned, below 2 GiB).
// Returns the bytes written, 0 on failure.
uint64_t write_byte_map_image_direct(FILE* f, const byte_map* m);
int create_mmapfile_direct_byte_map(const byte_map* m, const char* path);
byte_map* offset_pointers_byte_map_with_plmr(const void* image, const image_reloc* r, plmr* pool);
byte_map* offset_pointers_byte_map(const void* image, const image_reloc* r);
byte_map* get_mmap_byte_map_with_plmr(const char* path, plmr* pool);
byte_map* get_mmap_byte_map(const char* path);
void free_mmap_byte_map(byte_map* m);
void free_wrapped_byte_map(byte_map* m);

uint64_t size_chmap_image(const chmap* m);
uint64_t copy_chmap_image(void* buffer, const chmap* m);
int write_chmap_image(const chmap* m, FILE* f, uint64_t* size_out);
int create_mmapfile_chmap(const chmap* m, const char* path, uint64_t* size_out);
uint64_t write_chmap_image_direct(FILE* f, const chmap* m);
int create_mmapfile_direct_chmap(const chmap* m, const char* path);
chmap* offset_pointers_chmap_with_plmr(const void* image, const image_reloc* r, plmr* pool);
chmap* offset_pointers_chmap(const void* image, const image_reloc* r);
// Maps a chmap image file: null after raising "%s: cannot open file\n",
// "mmap() load error\n" or "Invalid memory image.\n". With a null pool the
// chmap owns a pool of its own (as get_mmap_chmap).
chmap* get_mmap_chmap_with_plmr(const char* path, plmr* pool);
chmap* get_mmap_chmap(const char* path);
// Unmaps the view ("Not a valid mmap()'ed object\n" when that fails) and
// frees the pool the chmap owns.
void free_mmap_chmap(chmap* m);
void free_wrapped_chmap(chmap* m);

#endif  // MVCL_CHMAP_IMAGE_H
