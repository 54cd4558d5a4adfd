// The builder file P.bdr: a builder saved between runs, so that a later run
// goes on adding documents to it or finishes it (doc/formats/vix_bdr.md).
//
// All integers little-endian; arrays are raw element arrays whose counts
// come from the header: T distinct terms, C contexts, V vdocs, D documents,
// B boolean-term ids, I int fields.
//   u32 1, u32 greatest term id + 1, u32 V, u64 C, u32 D, u32 T,
//   u32 context level, T x u32 last vdoc per distinct term, C x u64 context
//   offsets, (context level > 1) V x u64 first context per vdoc, D x u32 url
//   offsets, u32 U, U bytes of urls, D x u64 info offsets, u64 F, F bytes of
//   info texts, V x u32 document per vdoc, V x u32 field per vdoc, D x u32
//   first vdoc per document, D x u32 dates, D x u32 first boolean index,
//   u32 B, B x u32 boolean-term ids, u32 concordance flag (set: V x u64
//   concordance offsets, the Huffman code as write_hf_ascii_v1 writes it, u64
//   concordance size), u32 word-count flag (set: D x u32), u32 coordinates
//   flag (set: x, y, z per document, 3 x D x f32), the chunk record offsets
//   per distinct term (int_lists2 file form, in order), u32 bytes in P.0.cnk,
//   the term map from term id to distinct number (hash_long file form), T x
//   u32 term id per distinct number, T x u32 vdocs per distinct term, u32 M,
//   M bytes of document marks, u32 I, (I > 0) I x D x u32 int values.
//
// Distinct terms are numbered in increasing term-id order. A loaded builder
// keeps its chunk records by offset in P.0.cnk, has chunk size 100000, skip
// interval 100, an empty prefix and no configuration, tokenizer or
// dictionary; its output prefix must be the one it was saved from, whose
// P.0.cnk, P.ctx, P.ccd and P.alph it continues.
//
// The reader checks every count and offset against the bytes that remain
// and the builder's own limits; a damaged file is refused.
//
// Thread safety: a builder belongs to one thread; the functions keep no
// state.
#ifndef MVIX_VIX_VIX_BUILDER_FILE_H
#define MVIX_VIX_VIX_BUILDER_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct vix_builder;

// The builder held by the size bytes at data, or null after raising code 0
// "the builder file is damaged\n".
vix_builder* read_vix_builder(const void* data, size_t size);
// The builder saved at path, or null after raising "can't open the builder
// file %s\n" or what read_vix_builder raises.
vix_builder* vix_builder_load(const char* path);
// A loaded builder keeps its distinct terms as the file lists them until
// its dictionary is known: this spreads them into the per-term-id arrays,
// as long as the greatest term id + 1 of the file, once that is no more
// than known_ids (the ids the dictionary knows). 1 (also for a builder that
// was not loaded or is spread already), or 0 after raising "alphabet
// mismatch with the index\n". new_options_vix_builder and
// load_builder_prefix_vix (vix.h) call it with their dictionary's count.
int spread_loaded_terms_vix_builder(vix_builder* builder, uint64_t known_ids);
// Writes the builder. 1, or 0 after raising: "the loaded builder's terms
// wait for its dictionary\n" (spread_loaded_terms_vix_builder not called
// yet), "the builder still holds open files\n" or "the builder still holds postings\n" (its
// document pass has not ended), "the builder's chunk files are not kept by offset\n" (a builder
// that wrote numbered chunk files, which the file cannot name), "the builder file keeps no to-dates
// or third values\n" (a document table that has them: they would be lost), "a builder with a
// concordance needs a document before it is saved\n" (no concordance code yet), or a write failure
// ("can't write the builder file\n").
int write_vix_builder(const vix_builder* builder, FILE* stream);
// Saves the builder through a temporary file renamed over path. 1, or 0
// after raising as write_vix_builder or "can't write the builder file %s\n".
int vix_builder_save(const vix_builder* builder, const char* path);
// The bytes write_vix_builder would write.
uint64_t size_vix_builder(const vix_builder* builder);

#endif  // MVIX_VIX_VIX_BUILDER_FILE_H
