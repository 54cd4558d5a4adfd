// Memory images of the table automaton AT_TAB_L13: the 64-byte record,
// then its properties, the three per-state arrays (types, counts, offsets;
// state count each) and the transition words (word count), each member on
// an 8-byte boundary. Pointers hold the addresses the members had when the
// image was laid out (file positions in the file form).
//
// A relocated table is a new record with owner -1 whose arrays are the
// image's; the relocation checks every pointer, length and run against the
// image bounds, so walking the result never leaves the image. Release it
// with free_at_tab_l13(tab, -1): only the records relocation made are freed.
//
// Thread safety: a mapped image may be read by several threads.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_TAB_L13;
struct image_reloc;
struct plmr;

// The image size: the record and every present member, each rounded to 8.
uint64_t serialized_size_at_tab_l13(const AT_TAB_L13* tab);
// Lays the image out at dst (8-aligned, serialized_size bytes); returns the
// bytes used.
uint64_t serialize_at_tab_l13(void* dst, const AT_TAB_L13* tab);
// Writes the image at the stream's position (a multiple of 8) with file
// positions in place of pointers. Returns the bytes written, 0 on failure.
uint64_t serialize_to_file_at_tab_l13(FILE* stream, const AT_TAB_L13* tab);
// A new record (owner -1) over the image record at `image`. Null after
// raising code 0 "Invalid memory image.\n" when a check fails, or when
// memory ran out. The record comes from the pool when one is given (and
// then goes with the pool).
AT_TAB_L13* offset_pointers_at_tab_l13_with_plmr(const void* image, const image_reloc* r,
                                                 plmr* pool);
AT_TAB_L13* offset_pointers_at_tab_l13(const void* image, const image_reloc* r);
