// Loading and saving a term index: the ".idx" record (versions 1 to 3 read,
// 3 written), the ".alph" alphabet, and the loaders that assemble an index
// from its files.
//
// Every reader goes through the bounded reader: a truncated or altered
// record is refused with code 0 and a null result ("Unknown object type
// (%u)\n", "Unknown version (%u)\n", "Invalid index record\n" for counts,
// offsets and postings that do not fit the data).
//
// Thread safety: loaders and savers are single-threaded per index; the
// result is an index owned by the caller.
#ifndef MVIDX_MV_INDEX_IO_H
#define MVIDX_MV_INDEX_IO_H
#include <cstdint>
#include <cstdio>

struct mv_index;

// The default tokenizer's class text (letters, digits and the Latin-1
// letters).
const char* default_class_text_mv_index();

// Writes a version 3 record (the alphabet as given, or absent when
// with_alphabet is 0). Returns 1, or 0 after a write error.
int write_mv_index(FILE* stream, mv_index* index, int with_alphabet = 1);
// Reads a record of version 1, 2 or 3. Null after raising code 0.
mv_index* read_idx_mv_index(FILE* stream);
// Reads a version 1 record and opens its stored ".td" path. Null after
// raising code 0.
mv_index* read_mv_index(FILE* stream);

// Reads an addition directory (".idxp": tdp_max_term, tdp_ft, tdp_pos, then
// the document table's list starts, term lists and term flags, which it
// replaces) into the index and sets tdp_present. Returns 1, or 0 after
// raising code 0 "Invalid addition directory\n" (the index is unchanged).
int read_idxp_mv_index(FILE* stream, mv_index* index);

// Writes prefix".alph" and prefix".idx" (alphabet absent in the record).
// Returns 1, or 0 after raising "%s: cannot open file for writing\n" or
// "%s: cannot write file\n" (nothing is replaced then).
int save_index(const char* prefix, mv_index* index);
// The compressed form of an index with ".tc" lists: index_name + ".tcz"
// holds every word's list in word order, each as its value count (u32)
// and its values coded with the index's tc_coder (built over the whole
// ".tc" file when the index has none), and index_name + ".idxz" the index
// record as save_index writes it after the header words 0 and 298338,
// with tc_compressed 1, the coder and each list's byte offset (tc_pos) and
// byte count (tc_count) in ".tcz". Both are written through checked saves;
// afterwards the index reads its lists from ".tcz" (read_tc_list).
// Returns 1, or 0 after raising code 0 ("%s: cannot write file\n", or the
// coder's message) with the index unchanged.
int compress_tc_mv_index(mv_index* index);
// Reads prefix".idx", opens ".td" when the postings are in a file, reads
// ".idxp" and opens ".tdp" when they exist, attaches
// prefix".aux" when its ".idx" exists, reads ".alph"; opens ".tocc" when the
// postings carry three values, reads ".concpos" and opens ".conc", reads
// ".txtpos" and ".tknpos" and opens ".tokens" when the index type keeps
// token text, opens ".tc" and ".tcx" when the record has them; then the
// side files below and ".modif". A required file that does not open raises
// "%s: cannot open file\n" and the index goes on without it. Null when
// ".idx" is empty or does not open, or after a refusal. A ".mip" is read
// separately (load_mip_mv_index, mv_patch.h).
mv_index* load_mv_index(const char* prefix);
// The version 1 record of prefix".idx" (load_file_mv_index) with its
// ".modif" applied, without the files load_mv_index opens beside it. Null
// after load_file_mv_index's raise.
mv_index* load_idx_with_modif_mv_index(const char* prefix);
// The files every loader reads beside an index: ".patch" and ".fas", the
// term classes "morv.set1" and "morv.set2" from the index's folder (one
// reference taken on each), and the category index prefix".cat" when its
// ".idx" exists. Returns 1, or 0 after a refused file.
int load_side_files_mv_index(mv_index* index, const char* prefix);
// Reads a version 1 record file after its two header words. Null after
// raising "%s: cannot open file\n", "%s: unknown file type (%u)\n" or the
// reader's message.
mv_index* load_file_mv_index(const char* path);

#endif  // MVIDX_MV_INDEX_IO_H
