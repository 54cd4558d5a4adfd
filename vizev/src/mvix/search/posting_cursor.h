// vix_posting_cursor: reads the postings of one term of a local index from
// P.toc, forwards or backwards, jumping over stretches of records with the
// term's skip pairs.
//
// An index that holds P.toc open for positional reads (toc_fd) is read into
// the cursor's own window: the bytes from the record it needs on (forwards)
// or up to it (backwards): VIX_POSTING_WINDOW bytes of the term where the
// term has them, twice the last window's bytes (up to
// VIX_POSTING_WINDOW_MAX) when the walk runs on from it, and the whole
// record when a record is longer; the index
// is not written and its mapping not touched, so the postings a search reads
// never stay resident. Other indexes (those a builder has just written) are
// read from their mapping. A read that fails (a file cut short) raises and
// stops the cursor as damaged bytes at that place do.
//
// A record (doc/formats/vix_toc.md) is: vdoc gap, length, count, positions
// as gaps, at context level 1 and above the context numbers as gaps and the
// paragraph numbers, then a trailer holding the byte length of the fields
// before it as a reversed varint, so a reader standing after a record can
// step back over it. A skip pair (vdoc, offset) names the offset of a record
// and the vdoc of the record before it (0 for a term's first pair).
//
// Forward reading: open_forward_posting_cursor, then advance_posting_cursor
// with targets that never decrease. Backward reading:
// open_backward_posting_cursor (the cursor stands at the term's last vdoc),
// then retreat_posting_cursor with bounds that never increase. After a
// vdoc has been reached, next_position_posting_cursor reads its occurrences
// forwards (positions and, at context level 1 and above, context numbers).
//
// Every read is bounded by the term's byte range: a record that does not fit
// it, a trailer longer than the distance to the term's start or a gap above
// the current vdoc raises code 0 with the message of the check (for example
// "index corrupted. v->prev_doc<del_doc v->prev_doc=%d del_doc=%u\n"),
// marks the cursor failed and exhausted, and the step returns MV_NONE.
// A term id that is MV_NONE or not below the number of terms gives an
// exhausted cursor (no error); so does an index without a postings image.
//
// An index opened with a patch (vix_patch.h) overrides terms: a term the
// patch removed gives an exhausted cursor; a term it replaced is read from
// its replacement list of vdocs, whose records have no occurrences. A
// replaced term with an empty list read backwards raises "error in
// patch\n" and gives an exhausted cursor.
//
// Work: a sequence of advances costs one pass over the term's skip pairs
// plus at most 100 records per target; the window is allocated once per
// cursor and kept when the cursor is opened again.
//
// Thread safety: a cursor belongs to one query; the index is only read.
#ifndef MVIX_SEARCH_POSTING_CURSOR_H
#define MVIX_SEARCH_POSTING_CURSOR_H

#include <cstdint>
#include <vector>

struct vterm_position;

struct vix;

inline constexpr uint64_t POSTING_CURSOR_UNSET = ~0ull;
inline constexpr uint64_t VIX_POSTING_WINDOW = 8192;
inline constexpr uint64_t VIX_POSTING_WINDOW_MAX = 131072;

// The bytes [from, to) of P.toc as last read by a cursor.
struct vix_posting_window {
  std::vector<uint8_t> bytes;
  uint64_t from = 0;
  uint64_t to = 0;
};

struct vix_posting_cursor {
  const vix* index;
  uint32_t term;
  uint64_t offset;          // forward: next record; backward: just past the current one
  uint64_t end;             // the end of the term's postings
  uint64_t start;           // the start of the term's postings
  uint32_t vdoc;            // current vdoc, MV_NONE when unset
  uint64_t positions;       // offset of the current record's next position gap
  uint64_t first_position;  // offset of the current record's first position gap
  uint64_t first_context;   // offset of the current record's first context gap
  uint64_t record_end;      // the end of the current record
  uint64_t context_list;    // offset of the next context gap (context level >= 1)
  uint32_t count;           // occurrences in the current record
  uint32_t read;            // occurrences read
  uint32_t position;        // current position, MV_NONE when unset
  uint32_t context;         // current context number, MV_NONE when unset
  uint32_t skip;            // current skip word
  uint32_t skip_end;        // forward: the term's end skip word
  uint32_t skip_first;      // backward: the term's first skip word
  uint32_t records_read;    // records decoded since the cursor was opened
  int32_t exhausted;
  int32_t failed;    // damaged postings were met
  int32_t backward;  // opened for backward reading
  // Reading the term's replacement list in the index's patch: offset, start
  // and end are then indexes into the patch's term lists (no positions).
  int32_t patched;
  vix_posting_window window;
  // The skip pair at word skip_read (vdoc, offset) and the vdocs of the
  // pairs after it (UINT64_MAX when none) and before it (0 when none), read
  // once per skip word the cursor stands at (the index's skip table may be
  // packed); skip_read is UINT32_MAX before the first.
  uint64_t skip_vdoc, skip_offset, skip_next, skip_prev;
  uint32_t skip_read = UINT32_MAX;
};

// Sets the cursor before the first record of term (forward reading).
void open_forward_posting_cursor(vix_posting_cursor* cursor, const vix* index, uint32_t term);
// Sets the cursor after the last record of term, standing at its last vdoc
// (backward reading).
void open_backward_posting_cursor(vix_posting_cursor* cursor, const vix* index, uint32_t term);
// Forward: moves to the first record whose vdoc is at least target; returns
// that vdoc, or MV_NONE when the term has none (the cursor is then
// exhausted). REQUIRES: opened forward; targets never decrease.
uint32_t advance_posting_cursor(vix_posting_cursor* cursor, uint32_t target);
// Backward: moves to the last record whose vdoc is at most bound and reads
// its header; returns that vdoc or MV_NONE. REQUIRES: opened backward;
// bounds never increase.
uint32_t retreat_posting_cursor(vix_posting_cursor* cursor, uint32_t bound);
// Reads the current record's occurrences forward until a position at least
// p; returns it (cursor->context then holds its context number at context
// level 1 and above), or MV_NONE when none is left.
uint32_t next_position_posting_cursor(vix_posting_cursor* cursor, uint32_t p);
// Reads the current record's next occurrence; returns its position, or
// MV_NONE when every occurrence has been read.
uint32_t read_occurrence_posting_cursor(vix_posting_cursor* cursor);
// Reads the current record's occurrences left to read, as that many
// read_occurrence_posting_cursor calls would (the cursor then stands as
// they leave it, damaged postings included), appending each one to out as
// {document, vdoc, 0, context number (0 below context level 1), position}.
void read_occurrences_posting_cursor(vix_posting_cursor* cursor, uint32_t document,
                                     std::vector<vterm_position>* out);
// Rewinds the current record's occurrences to the first one.
void rewind_positions_posting_cursor(vix_posting_cursor* cursor);

#endif  // MVIX_SEARCH_POSTING_CURSOR_H
