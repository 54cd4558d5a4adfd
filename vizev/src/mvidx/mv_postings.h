// Reading a term's postings back: the buffered cursor and the direct
// readers.
//
// Postings in ".td" are td_values prefix varints per posting: the document
// gap (the first posting carries its document), the count, and with three or
// four values the running gaps of the position offset and of the fourth
// value. In memory (td_in_file 0) td_memory holds absolute values, the list
// of term t being ft[t] postings from element tdpos[t]. The blocked layout
// (td_blocked) puts 4 skipped bytes ahead of every 20 postings.
//
// Every reader decodes through the bounded reader: a list whose bytes end
// early (a damaged or truncated ".td", a tdpos beyond the file) yields the
// postings that are whole and no more; a term beyond max_term has none.
//
// Thread safety: the cursor and read_term_postings may run on several
// threads over one index; each seek-and-read of a shared ".td" stream holds
// the process-wide postings lock. The other readers serve one thread at a
// time per index stream.
#ifndef MVIDX_MV_POSTINGS_H
#define MVIDX_MV_POSTINGS_H
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mvstd/mem.h"

struct mv_index;

// Postings a blocked-layout block holds.
inline constexpr uint32_t TD_BLOCK_POSTINGS = 20;

struct td_cursor {
  uint32_t block_size = 0;
  uint32_t nb_blocks = 0;
  uint64_t next_offset = 0;
  uint32_t nb_postings = 0;
  uint32_t in_block = 0;
  uint32_t width = 0;
  std::vector<uint32_t> pairs;    // (document, count) of the loaded block
  std::vector<uint8_t> window;    // raw bytes of one block
  std::vector<uint32_t> scratch;  // values of one posting
  uint32_t last_doc = 0;
  const mv_index* index = nullptr;
  uint32_t term = 0;
};

// A cursor loading block_size postings at a time from an index with `width`
// values per posting. Caller frees with free_td_cursor. REQUIRES:
// block_size >= 1.
td_cursor* new_td_cursor(uint32_t block_size, uint32_t width);
void free_td_cursor(td_cursor* cursor);
using td_cursor_own = std::unique_ptr<td_cursor, free_fn<free_td_cursor>>;

// Opens the cursor on term's postings and loads the first block; returns its
// number of postings (0, cursor unchanged, for a term without postings).
uint32_t open_td_cursor(td_cursor* cursor, uint32_t term, const mv_index* index);
// Loads the next block and returns its number of postings (0 past the end).
uint32_t next_block_td_cursor(td_cursor* cursor);
// Document and count of posting k of the open term (ascending k only; 0 for
// a posting beyond the list).
uint32_t doc_td_cursor(td_cursor* cursor, uint32_t k);
uint32_t count_td_cursor(td_cursor* cursor, uint32_t k);
// Index of the first posting at or after k whose document is at least doc,
// or MV_NONE when there is none.
uint32_t seek_td_cursor(td_cursor* cursor, uint32_t k, uint32_t doc);

// The direct readers. Each returns the number of postings read (ft[term],
// or fewer when the stored list ends early).
// docs and counts of every posting, by map or under the postings lock.
uint32_t read_term_postings(std::vector<uint32_t>* docs, std::vector<uint32_t>* counts,
                            uint32_t term, const mv_index* index);
// td_values values per posting (document, count, running third and fourth).
uint32_t read_postings(std::vector<uint32_t>* out, uint32_t term, const mv_index* index);
// The first min(limit, ft) postings; in memory every posting is copied.
uint32_t read_postings_prefix(std::vector<uint32_t>* out, uint32_t term, const mv_index* index,
                              uint32_t limit);
// As read_postings with at most three values kept, decoding from the
// caller's byte buffer and scratch; 0 for in-memory postings.
uint32_t read_postings_into(std::vector<uint32_t>* out, uint32_t term, const mv_index* index,
                            std::vector<uint8_t>* buffer, std::vector<uint32_t>* scratch);
// Documents only; 0 for a term above max_term or without postings.
uint32_t read_doc_ids(std::vector<uint32_t>* out, uint32_t term, const mv_index* index);

// The term's addition postings from ".tdp" (td_values plain words each, as
// stored); returns the number of postings read (tdp_ft[term], or fewer when
// the file ends early; 0 without additions).
uint32_t read_tdp_postings(std::vector<uint32_t>* out, uint32_t term, const mv_index* index);
// The word's ".tc" list into out (replaced): plain, tc_count[word] 32-bit
// values at byte 4 x tc_pos[word]; compressed (tc_compressed, the ".tcz"
// form compress_tc_mv_index writes), tc_count[word] bytes at tc_pos[word]:
// the list's value count (u32) and its bytes coded with tc_coder. Returns
// the number of values (0 for a word without a list or past nb_words, and
// for bytes that do not decode to the count they give).
uint32_t read_tc_list(std::vector<uint32_t>* out, uint32_t word, const mv_index* index);
// The ".td" (or in-memory) postings of the term merged with its additions
// by document, counts of a document in both added; (document, count) pairs
// when the postings are in ".td". Returns the number of postings, or 0 after
// raising code 0 "Additions need two values per posting\n" for ".td"
// postings with more than two values.
uint32_t read_postings_with_additions(std::vector<uint32_t>* out, uint32_t term,
                                      const mv_index* index);

#endif  // MVIDX_MV_POSTINGS_H
