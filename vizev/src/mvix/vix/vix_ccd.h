// The concordance of an index: the text of every virtual document, each
// compressed on its own with one Huffman code (HF_ASCII) for the whole
// index, in the .ccd file, and the header (vix_ccd) that the .idx stream
// keeps for it: the number of units, the byte offset of each, the file's
// size and the code (doc/formats/vix_ccd.md).
//
// A unit is the text coded byte by byte, followed by the code of byte 0,
// packed from the most significant bit of its first byte and padded to a
// whole byte.
//
// A loaded index keeps its .ccd file open, not mapped: the units a request
// reads come in one positional read each (a document's units together), so
// that the texts read stay out of the process's resident size. A file that
// is not the header's own (rewrites, joins) is read with seeks under one
// process-wide mutex.
//
// Thread safety: a header is read-only once read and attached to its file;
// read_ccd_unit and read_ccd_units may run on several threads with their own
// strings (positional reads share the open file without a lock).
#ifndef MVIX_VIX_VIX_CCD_H
#define MVIX_VIX_VIX_CCD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvix/vix/vix_words.h"

struct HF_ASCII;

struct vix_ccd {
  // The start of each unit, count entries: narrow when every one fits in
  // 32 bits (compact_vix_ccd_offsets keeps them so), packed as read_vix_ccd
  // leaves them (vix_words.h). Read them through vix_ccd_offset and
  // vix_ccd_offsets.
  vix_words offsets;
  uint32_t count;
  const uint8_t* base;  // mapped .ccd file, or null
  uint64_t size;        // bytes of the .ccd file
  HF_ASCII* code;
  FILE* file;  // .ccd file open for positional reads when not mapped, or null
  // Byte and length (byte | length << 8) of the code word that starts each
  // window of VIX_CCD_FAST_BITS bits, 0 when it is longer; filled by
  // read_vix_ccd, empty otherwise (units are then decoded bit by bit).
  std::vector<uint16_t> fast;
  // The same windows read as up to two code words: first byte, second byte,
  // how many of them are text before a byte 0 (with a flag when a byte 0 is
  // among them) and their bits, a byte each from the lowest; 0 when the
  // first word is longer than the window. Filled with fast.
  std::vector<uint32_t> fast2;
};

enum : uint32_t { VIX_CCD_FAST_BITS = 12 };

vix_ccd* new_vix_ccd();
// The start of unit j below the header's count.
inline uint64_t vix_ccd_offset(const vix_ccd* header, uint32_t j) { return header->offsets[j]; }
// Every unit's start, as the writers store them.
std::vector<uint64_t> vix_ccd_offsets(const vix_ccd* header);
// Keeps the starts of a header in 32 bits when every one fits (half the
// memory of a loaded index's concordance header); else leaves them as they
// are.
void compact_vix_ccd_offsets(vix_ccd* header);
// Frees the offsets, unmaps or closes the file, frees the code and the
// record. Null allowed.
void free_vix_ccd(vix_ccd* header);
// Writes count, offsets, size and the code (version 1 body). Returns 1, or
// 0 on a write error.
int write_vix_ccd(FILE* file, const vix_ccd* header);
// Null after raising code 0 "Corrupted concordance header\n" when the count
// does not fit the bytes left, the offsets are not rising within the size,
// or the code is refused (its own message).
vix_ccd* read_vix_ccd(FILE* file);

// The unit of text (bytes up to its NUL) into out (replaced); returns its
// byte length, or 0 after the code raised (a byte without a code word).
size_t encode_ccd_unit(std::string& out, const char* text, const HF_ASCII* code);
// Decodes a unit of `length` bytes into out (replaced) and returns the
// text's length. A unit whose bits end before the code of byte 0 raises
// code 0 "Corrupted concordance unit\n" and gives MV_NONE with out empty.
uint32_t decode_ccd_unit(std::string& out, const uint8_t* bytes, size_t length,
                         const HF_ASCII* code);
// As decode_ccd_unit, the code words that fit the header's window read from
// its table (the same bytes and errors).
uint32_t decode_ccd_unit_vix(std::string& out, const uint8_t* bytes, size_t length,
                             const vix_ccd* header);

// Attaches the .ccd file at path to the header: mapped (mapped != 0) or
// open for positional reads. Returns 1, or 0 after raising code 0 "Unable to open
// %s." or "ccd size wrong\n" when the file's size differs from the header's.
int attach_vix_ccd(vix_ccd* header, const char* path, int mapped);
// The text of one vdoc into text (scratch receives the unit's bytes when the
// file is not mapped). Returns the text length, or MV_NONE after raising
// code 0 ("corrupted index\n" for a vdoc outside the header, "can't read
// ccd file\n", or the unit's error).
uint32_t read_ccd_unit(const vix_ccd* header, uint32_t vdoc, std::string& scratch,
                       std::string& text);
// The bytes of the units [first, end) (first < end) end to end: a view of
// the mapped file, or scratch filled by one positional read of the open
// file. Unit v of them starts vix_ccd_offset(v) - vix_ccd_offset(first)
// bytes in and has vix_ccd_unit_length(v) bytes. Null after raising code 0
// ("corrupted index\n" for units outside the header, "can't read ccd
// file\n").
const uint8_t* read_ccd_units(const vix_ccd* header, uint32_t first, uint32_t end,
                              std::string& scratch);
// The byte length of unit j below the header's count.
inline uint64_t vix_ccd_unit_length(const vix_ccd* header, uint32_t j) {
  const uint64_t to = j + 1 < header->count ? vix_ccd_offset(header, j + 1) : header->size;
  return to - vix_ccd_offset(header, j);
}
// Asks the processor to fetch the first bytes of a vdoc's unit of a mapped
// file ahead of its reading (nothing for another vdoc or file).
void prefetch_ccd_unit(const vix_ccd* header, uint32_t vdoc);

// Writes new_prefix.ccd with the listed vdocs' units of old_prefix.ccd in
// list order; the new header takes over the old header's code. Null after
// raising code 0 (files that do not open or read, a vdoc outside the
// header, "ccd size wrong\n").
vix_ccd* select_ccd_vix(vix_ccd* header, const char* old_prefix, const char* new_prefix,
                        const uint32_t* vdocs, uint32_t count);
// Writes new_prefix.ccd: the first file copied, then every unit of the
// second decoded with the second code and encoded with the first. The new
// header has both offset sets and takes over the first code. Null after
// raising code 0 ("ccd size wrong\n" when the first file's bytes differ
// from its header's size, or an open, read or write failure).
vix_ccd* join_ccd_vix(vix_ccd* first, const char* first_prefix, const vix_ccd* second,
                      const char* second_prefix, const char* new_prefix);
// As join_ccd_vix with both files taken from the mapped headers.
vix_ccd* append_ccd_vix(vix_ccd* first, const vix_ccd* second, const char* new_prefix);

#endif  // MVIX_VIX_VIX_CCD_H
