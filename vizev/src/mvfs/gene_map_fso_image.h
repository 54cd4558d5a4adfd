// Memory images of compiled character maps (gene_map_fso), their release
// and self-check.
//
// Image: the 56-byte record (its first reserved word is the reference
// count, the second the owner id), then the automaton's object image and
// the class values (class_count 32-bit words), each on an 8-byte boundary.
// The transition cursor and the start-byte cache are not part of it (0 in
// the image); a relocated record maps words without the cache.
//
// A relocated record has owner -1: its automaton wrapper is freed with it,
// its class values lie in the image and are not freed.
//
// Thread safety: a mapped image may be read by several threads.
#pragma once

#include <cstdint>
#include <cstdio>

struct gene_map_fso;
struct image_reloc;
struct plmr;

uint64_t serialized_size_gene_map_fso(const gene_map_fso* g);
// Lays the image out at dst (8-aligned, serialized_size bytes); returns the
// bytes used, 0 after raising code 0 when the automaton has no image form.
uint64_t serialize_gene_map_fso(void* dst, const gene_map_fso* g);
// Automata have no file form of their image: with an automaton this reports
// "Implement me. If you dare.\n" and returns 0; without one it writes the
// record and the class values with file positions as pointers.
uint64_t serialize_to_file_gene_map_fso(FILE* stream, const gene_map_fso* g);
// A new record (owner -1) over the image record at `image`; null after
// raising code 0 "Invalid memory image.\n". With a pool the record comes
// from it (and goes with it: do not release it).
gene_map_fso* offset_pointers_gene_map_fso_with_plmr(const void* image, const image_reloc* r,
                                                     plmr* pool);
gene_map_fso* offset_pointers_gene_map_fso(const void* image, const image_reloc* r);

// With a count of 1 or less frees the record whatever the owner: the
// automaton's cursor through the automaton, the automaton (owner 0), the
// class values and start cache unless the owner id is -1, and the record.
// Otherwise lowers the count when owner matches. Null is ignored.
void release_gene_map_fso(gene_map_fso* g, int32_t owner);
// Runs the structural self-check on the automaton when there is one.
// Returns 1.
int check_gene_map_fso(gene_map_fso* g);
