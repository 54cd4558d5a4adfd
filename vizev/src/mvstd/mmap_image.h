// Relocatable memory images: the file-mapping layer, alignment and rebasing
// helpers, and the image functions of the base containers.
//
// An image is an object tree laid out so that it can be mapped and used in
// place. It is a sequence of blocks, each starting at a multiple of 8 bytes
// from the image start and zero-padded to a multiple of 8. A record block
// holds an object's record exactly as it is in memory (64-bit little-endian);
// a pointer field holds the address the pointed block had when the image was
// laid out (0 = absent). The root record of a mappable type stores that
// layout base: the buffer's address for an image built in memory (copy
// operations), 0 for an image written to a file (write operations, whose
// pointers are then file positions). A reader that maps the image at M
// rebases every pointer by M - base (delta = |M - base|, sign -1 when M is
// below the base, else +1).
//
// Every mappable type has five image operations (size, copy, write, wrap on
// the heap, wrap in a pool); the base containers' are declared here, and the
// layout is documented in doc/formats/memory_image.md.
//
// Untrusted images: the wrap operations (offset_pointers_*) take the bounds
// of the bytes being wrapped (the mapped view or the copy buffer) and check,
// before using it, that every rebased pointer and the record itself lie
// inside those bounds, are aligned, and that every length they imply fits.
// An image that fails a check is refused: code 0 with IMAGE_INVALID_MESSAGE
// is raised and null returned. Types built on these helpers (hash tables,
// automata) check their own invariants the same way.
//
// Wrappers: objects made from an image are new records (from a pool or the
// heap) whose pointers lead into the read-only image bytes. Reference-counted
// wrappers carry owner -1. A wrapper is never modified; a heap wrapper of a
// base container is released with mem_free of the record alone, a pool
// wrapper goes with its pool, and both must die before the mapping.
//
// Thread-safety: a mapped image is read-only and may be read by any number of
// threads. Writing an image is single-threaded per stream.
#ifndef MVSTD_MMAP_IMAGE_H
#define MVSTD_MMAP_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <cstring>

struct d_string;
struct d_int;
struct d_strings;
struct static_d_strings;
struct plmr;

// Message raised (code 0) by every wrap operation that refuses an image.
inline constexpr const char* IMAGE_INVALID_MESSAGE = "Invalid memory image.\n";

// ---- mapping layer ----

// Protection bits of mmap_file.
inline constexpr int MMAP_PROT_READ = 1;
inline constexpr int MMAP_PROT_WRITE = 2;
// Flags of mmap_file: shared (the only value callers pass besides fixed) and
// fixed (the view must be placed at the hint).
inline constexpr int MMAP_SHARED_FLAG = 1;
inline constexpr int MMAP_FIXED_FLAG = 0x10;
// The all-ones address returned by a failed mmap_file.
inline void* const MMAP_FAILED_ADDRESS = reinterpret_cast<void*>(~uintptr_t{0});

// Maps `length` bytes of the file fd from `offset`. Protection bit 2 gives a
// read-write shared view; else bit 1 a read-only shared view; with neither a
// private copy-on-write view. With the fixed flag the view must be placed at
// hint (never replacing an existing mapping); otherwise hint is only a wish.
// Returns the view, or MMAP_FAILED_ADDRESS with errno EACCES (the file's
// access mode does not allow the protection) or EINVAL (anything else,
// including the fixed flag without a hint).
void* mmap_file(void* hint, uint64_t length, int protection, int flags, int fd, uint64_t offset);
// Unmaps a view. Returns 0, or -1 with errno EINVAL.
int munmap_file(void* address, uint64_t length);
// Flushes a view's bytes to its file. Returns 0, or -1 with errno EINVAL.
int msync_file(void* address, uint64_t length);
// The granularity of view offsets (the page size here).
uint64_t allocation_granularity();

// Flushes fp and maps read-write, shared, `length` bytes of its file from
// `offset`, the view starting at offset rounded down to the granularity.
// Stores the view in *view and its length (length plus the rounding) in
// *view_length, and returns the address of the byte at `offset`. Returns null
// on failure; when the stream's mode does not allow writing it first raises
// code 0 "read/write mmap() failed, probably due to write-only file pointer".
// Release with munmap_file(*view, *view_length).
void* mmap_stream_segment(FILE* fp, uint64_t offset, uint64_t length, void** view,
                          uint64_t* view_length);
// Maps the whole file at path read-only and shared, stores its size in *size
// and returns the view (null when the file cannot be opened or mapped; an
// empty file cannot be mapped). Release with munmap_file(view, *size).
void* mmap_whole_file(const char* path, uint64_t* size);

// ---- helpers ----

// The smallest multiple of 8 not below n.
constexpr uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }
// *offset = align8(*offset + n).
inline void advance_align8(uint64_t* offset, uint64_t n) { *offset = align8(*offset + n); }
// Writes zero bytes until the stream position is a multiple of 8.
void pad_file_align8(FILE* fp);
// Writes g - (position mod g) zero bytes, g = allocation_granularity() (a
// whole granule when the position is already a multiple).
void pad_file_granularity(FILE* fp);
// Writes the 8 bytes of value at `position` (unsigned 32-bit) and returns to
// the current position.
void write_u64_at(FILE* fp, uint32_t position, uint64_t value);
// pointer - delta when sign < 1, else pointer + delta (modulo 2^64).
constexpr uint64_t rebase_pointer(uint64_t pointer, uint64_t delta, int sign) {
  return sign < 1 ? pointer - delta : pointer + delta;
}
// a when b divides a, else the next multiple of b above a (unsigned 32-bit).
// REQUIRES: b != 0.
uint32_t round_up_to_multiple(uint32_t a, uint32_t b);

// ---- checked relocation (for every offset_pointers_* function) ----

// The bytes an image is wrapped from: [begin, end).
struct image_bounds {
  const char* begin;
  const char* end;
};

// The relocation of one image: bounds, delta and sign. Built once per
// mapping and passed down the wrap operations.
struct image_reloc {
  image_bounds bounds;
  uint64_t delta;
  int sign;
};

// delta and sign for an image laid out at `base` and now found at `view`.
void image_delta(const void* view, uint64_t base, uint64_t* delta, int* sign);
// An image_reloc for the image at view (length bytes) laid out at base.
image_reloc make_image_reloc(const void* view, uint64_t length, uint64_t base);

// 1 when `length` bytes at p lie within the bounds and p is a multiple of
// `align` (a power of two; 1 for bytes), else 0.
int image_check(const image_reloc* r, const void* p, uint64_t length, uint64_t align);
// Rebases the stored pointer word `stored`. A stored 0 is an absent member:
// *out = null, returns 1. Otherwise the rebased address must pass image_check
// for count * element_size bytes (checked multiplication) and `align`:
// returns 1 with *out set, or 0 (and *out null) when it does not.
int image_rebase(const image_reloc* r, uint64_t stored, uint64_t count, uint64_t element_size,
                 uint64_t align, const void** out);
// Raises code 0 IMAGE_INVALID_MESSAGE; returns 0. Wrap operations call it
// once when refusing an image.
int image_refuse();

// ---- steps of image functions ----

// The address that an image laid out at `base` stores for its block at
// offset `off`.
template <class T>
T* image_address(uint64_t base, uint64_t off) {
  return reinterpret_cast<T*>(base + off);
}

// An image being laid out in `buf` for the address `base`: the buffer's own
// address for an image in memory, the stream position for an image written
// to a file (whose pointer words then hold file positions). Parts go end to
// end at 8-aligned offsets with zeroed padding; pointer words hold base plus
// the part's offset.
struct image_layout {
  char* buf;
  uint64_t base;
  uint64_t at;
  // Copies n bytes of data (n may be 0) at the next offset; returns the
  // address the image stores for them.
  uint64_t place(const void* data, uint64_t n) {
    const uint64_t off = at;
    if (n > 0) std::memcpy(buf + at, data, n);
    std::memset(buf + at + n, 0, align8(n) - n);
    at += align8(n);
    return base + off;
  }
  // A zeroed record of n bytes at the next offset, to be filled in place;
  // *stored (may be null) receives its stored address.
  void* reserve(uint64_t n, uint64_t* stored = nullptr) {
    if (stored != nullptr) *stored = base + at;
    void* p = buf + at;
    std::memset(p, 0, align8(n));
    at += align8(n);
    return p;
  }
  // *field = the stored address of n bytes of src, or null when src is.
  template <class T>
  void put(T** field, const void* src, uint64_t n) {
    *field = src == nullptr ? nullptr : reinterpret_cast<T*>(place(src, n));
  }
  // *field = the stored address of n bytes of src (a place even when empty).
  template <class T>
  void put_always(T** field, const void* src, uint64_t n) {
    *field = reinterpret_cast<T*>(place(src, n));
  }
};

// serialize / serialize_to_file of an object whose image lay(layout, object)
// lays out (its result, if any, is dropped): in memory at dst (its address as base), or at the
// stream's position (size(object) bytes, through write_laid_out_image; 0 when the position is not
// 8-aligned or the write failed).
template <class K, auto lay>
uint64_t serialize_laid_out(void* dst, const K* k) {
  image_layout l{static_cast<char*>(dst), reinterpret_cast<uintptr_t>(dst), 0};
  lay(l, k);
  return l.at;
}
// Writes an image at the stream's position: lays it out with
// lay_out(buf, base, object) in a buffer of `size` bytes, base being the
// stream position, then writes the buffer. Returns size, or 0 when the
// position is not a multiple of 8, memory is short or the write failed.
uint64_t write_laid_out_image(FILE* fp, uint64_t size,
                              uint64_t (*lay_out)(char* buf, uint64_t base, const void* object),
                              const void* object);

// Writes at the stream's position (a multiple of 8) the `size` bytes of an
// image that lay_out(buf, object) lays out in memory with its pointers as
// addresses inside buf, as images holding the memory images of other
// objects do. Laid out in two buffers, a word that differs between the two
// by the distance between the buffers is a pointer: it is written as a file
// position (the stream position plus its offset), so that the same object
// gives the same bytes in every process. Returns size, or 0 when the
// position is not a multiple of 8, memory is short, the layouts differ in any
// other way or the write failed.
uint64_t write_memory_laid_out_image(FILE* fp, uint64_t size,
                                     uint64_t (*lay_out)(void* buf, const void* object),
                                     const void* object);

template <class K, auto lay, auto size>
uint64_t serialize_to_file_laid_out(FILE* fp, const K* k) {
  return write_laid_out_image(
      fp, size(k),
      [](char* buf, uint64_t base, const void* o) {
        image_layout l{buf, base, 0};
        lay(l, static_cast<const K*>(o));
        return l.at;
      },
      k);
}

// Rebases a stored pointer to n 32-bit words (4-aligned) with image_rebase.
// Returns the words; clears *ok (and returns null) when the pointer fails a
// check or is absent while n > 0. *ok is left alone otherwise.
const uint32_t* image_rebase_words(const image_reloc* r, const void* stored, uint64_t n, bool* ok);

// n bytes for a wrapper record: from the pool when one is given (null when n
// does not fit 32 bits), else from the heap. Null when memory is short.
void* new_image_record(plmr* pool, uint64_t n);

// ---- roots of mappable types ----
// The shared steps of every mappable type's root operations.

// Step "build in memory": writes the size bytes of an image laid out in buf
// to path (opened "wb"). Returns 1, or 0 after raising code 0
// "%s: cannot open file for writing\n" (or a write error) with the path.
int save_image_buffer(const char* path, const void* buf, uint64_t size);
// Step "map": opens path, maps all of it read-only and shared and stores its
// length. Returns the view, or null after raising code 0
// "%s: cannot open file\n" (with the path) or "mmap() load error\n".
void* map_image_file(const char* path, uint64_t* length);
// Step "free": unmaps a view from map_image_file. Returns 1, or 0 after
// raising code 0 "Not a valid mmap()'ed object\n".
int unmap_image(void* view, uint64_t length);

// ---- image functions of the base containers ----
// size: bytes of the object's image (record block and its data blocks, each
//   rounded to 8); 0 for a null object.
// copy: lays the image out at target (room for size bytes, 8-aligned),
//   pointers being the addresses inside target; returns the bytes used.
// write: writes the image at the stream's position (a multiple of 8),
//   pointers being file positions; returns the bytes written (0 when the
//   stream position is not 8-aligned or a write failed).
// offset_pointers: a wrapper of the image record at `record` (inside the
//   reloc's bounds): a new record whose pointers are rebased and checked; null
//   after image_refuse() when a check fails, or when memory ran out. The
//   _with_plmr forms take every new record from the pool (the heap when the
//   pool is null).

// d_string: 40-byte record, then the buffer (capacity bytes). The wrapper's
// length must be below its capacity and its buffer must hold a NUL at length.
uint64_t size_d_string_image(const d_string* s);
uint64_t copy_d_string_image(void* target, const d_string* s);
uint64_t write_d_string_image(FILE* fp, const d_string* s);
// The same image laid out at the layout's next offset (as part of a larger
// image); returns the address the image stores for its record.
uint64_t lay_d_string_image(image_layout& l, const d_string* s);
d_string* offset_pointers_d_string(const void* record, const image_reloc* r);
d_string* offset_pointers_d_string_with_plmr(const void* record, const image_reloc* r, plmr* pool);

// d_int: 32-byte record, then the data (4 x capacity bytes).
uint64_t size_d_int_image(const d_int* a);
uint64_t copy_d_int_image(void* target, const d_int* a);
uint64_t write_d_int_image(FILE* fp, const d_int* a);
d_int* offset_pointers_d_int(const void* record, const image_reloc* r);
d_int* offset_pointers_d_int_with_plmr(const void* record, const image_reloc* r, plmr* pool);

// d_strings: 48-byte record, then the d_int image of the offsets and the
// d_string image of the buffer (the work string is not part of the image).
// The wrapper (owner -1, no work string) is checked: every offset up to the
// max index lies within the `used` bytes of the buffer, which end with a
// NUL. A heap wrapper is released by mem_free of its offsets, buffer and
// record.
uint64_t size_d_strings_image(const d_strings* l);
uint64_t copy_d_strings_image(void* target, const d_strings* l);
uint64_t write_d_strings_image(FILE* fp, const d_strings* l);
d_strings* offset_pointers_d_strings(const void* record, const image_reloc* r);
d_strings* offset_pointers_d_strings_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool);

// static_d_strings: 40-byte record, the offsets (4 x count bytes), the bytes
// (size bytes). The wrapper (owner -1) is checked: every offset lies within
// the bytes, which end with a NUL. A heap wrapper is released by mem_free.
uint64_t size_static_d_strings_image(const static_d_strings* s);
uint64_t copy_static_d_strings_image(void* target, const static_d_strings* s);
uint64_t write_static_d_strings_image(FILE* fp, const static_d_strings* s);
static_d_strings* offset_pointers_static_d_strings(const void* record, const image_reloc* r);
static_d_strings* offset_pointers_static_d_strings_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool);

#endif  // MVSTD_MMAP_IMAGE_H
