// Memory images of classifiers.
//
// A classifier and everything it points to are laid out one after the other
// in one relocatable block (each piece 8-aligned, pointers holding addresses
// inside the block; doc/formats/memory_image.md for the shared rules). Such a
// file is mapped read-only; only the small records are copied into a pool
// (or the heap) while every array and bit string stays in the mapping.
// Layout of the records: doc/formats/classifier.md.
//
// Every member can be imaged: the pattern matcher, the string table (its
// exception automaton as its table form, AT_TAB_L13; the positions and
// values of an indirect table), the compound table (its word alphabet as an
// alphabet part, its static or dynamic sequence set, its values), the
// automaton (its own image, a word-list automaton packed into the
// direct-access kind) and the percent and string infos. The automaton's
// object image keeps the base it was laid out at and is rebuilt against it,
// so it goes into direct writes too; the word alphabet lays itself out at
// the addresses it is written to, so a classifier with a compound table is
// imaged in memory (copy) only: the direct writer refuses it with code 0
// "Implement me. If you dare.\n".
// An automaton without an image form raises code 0 "Unknown subobject
// type\n", an alphabet without one "Alphabets of type %u have no memory
// image\n"; the size and copy operations then return 0.
//
// The info coder pointers are copied as they are: after mapping they are
// only tested for null.
//
// Thread-safety: a mapped classifier is read-only; lookups may run in
// parallel.
#pragma once

#include <cstdint>
#include <cstdio>

struct classifier;
struct hash_match;
struct huf_hash_string;
struct image_reloc;
struct percent_cl_info;
struct plmr;
struct string_cl_info;

// Bytes of the classifier's image; 0 (after the raises above) when a member
// has no image form.
uint64_t size_classifier_image(const classifier* c);
// Lays the image out at buffer (8-aligned, room for the size); the record's
// self address becomes the buffer's address. Returns the bytes used (0 as
// above).
uint64_t copy_classifier_image(void* buffer, const classifier* c);
// Writes the same image at the stream's position (a multiple of 8), pointer
// words holding file positions and the record's relocation base 0: the
// file, mapped at M, relocates from base 0 to M. Returns the bytes written;
// 0 when a member has no image form or is imaged in memory only (raised as
// above), the position is not 8-aligned or a write failed.
uint64_t write_classifier_image(FILE* stream, const classifier* c);

// A usable classifier (owner -1) from the image record at `record`, every
// pointer rebased and checked against the reloc's bounds. Records come from
// the pool, or from the heap when pool is null (release a heap copy with
// free_classifier(c, -1)). Null after raising code 0 "Invalid memory
// image.\n" when a check fails.
classifier* offset_pointers_classifier_with_plmr(const void* record, const image_reloc* r,
                                                 plmr* pool);

// The same with every record on the heap (release with free_classifier(c,
// -1)).
classifier* offset_pointers_classifier(const void* record, const image_reloc* r);

// An info record (owner -1) from its image record at `record`: the percent
// info with its percent code (null when the image has none) and work
// string, the string info with its code (required). Records from the pool,
// or the heap when pool is null; a heap record is released by
// free_classifier_info_wrapper. Null after raising code 0 "Invalid memory
// image.\n" when a check fails, or when memory ran out.
percent_cl_info* offset_pointers_info_data_for_percent_cl_with_plmr(const void* record,
                                                                    const image_reloc* r,
                                                                    plmr* pool);
percent_cl_info* offset_pointers_info_data_for_percent_cl(const void* record, const image_reloc* r);
string_cl_info* offset_pointers_info_data_for_string_with_plmr(const void* record,
                                                               const image_reloc* r, plmr* pool);
string_cl_info* offset_pointers_info_data_for_string(const void* record, const image_reloc* r);
// Releases a heap info record made by the functions above.
void free_classifier_info_wrapper(percent_cl_info* i);
void free_classifier_info_wrapper(string_cl_info* i);

// Releases what the relocation allocated on the heap for a classifier
// relocated without a pool (free_classifier calls it for owner -1 records).
void free_classifier_image_wrappers(classifier* c);
// For a classifier relocated into a pool: releases the members that are
// heap objects even then (the compound table's word alphabet, an automaton
// of a kind relocated on the heap). free_mmap_classifier calls it; a caller
// of offset_pointers_classifier_with_plmr with its own pool calls it before
// the pool goes.
void free_classifier_pool_wrappers(classifier* c);

// Writes an image file by copy. Returns 1, or 0 after raising code 0
// ("%s: cannot open file for writing\n" and the errors above). *size (may
// be null) receives the image size.
int create_mmapfile_classifier(const classifier* c, const char* path, uint64_t* size);
// Writes an image file by direct writing (write_classifier_image: pointer
// words hold file positions, relocation base 0), through a temporary file
// beside path renamed over it once every write succeeded. Returns 1, or 0
// after raising code 0 "%s: cannot open file for writing\n" (also when a
// write failed; path is then left as it was) or the errors above.
int create_mmapfile_direct_classifier(const classifier* c, const char* path);
// Maps an image file and relocates it into the pool. Null after raising
// code 0 "%s: cannot open file\n", "mmap() load error\n" or the image
// refusal. Release with free_mmap_classifier (the pool stays the caller's).
classifier* get_mmap_classifier_with_plmr(const char* path, plmr* pool);
// The same with a pool of its own (65,536-byte blocks), freed with it.
classifier* get_mmap_classifier(const char* path);
// Unmaps the mapping and frees the classifier's own pool ("Not a valid
// mmap()'ed object\n" when unmapping fails; the pool is still freed).
void free_mmap_classifier(classifier* c);
