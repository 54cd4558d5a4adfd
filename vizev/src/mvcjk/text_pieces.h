// Text pieces: a UTF-16 text cut into consecutive pieces of at most 1000
// units, so that a segmentation of one piece bounds its work. A piece takes
// 900 units and then runs on to the next unit that is 0, a line feed, a
// space or in U+3000 to U+303F (CJK symbols and punctuation), 1000 units at
// most; that unit begins the next piece. Piece buffers are kept from text
// to text.
#pragma once

#include <cstdint>
#include <vector>

struct d_ustring;

struct text_pieces {
  int32_t refcount;
  int32_t owner;
  uint32_t count;
  std::vector<d_ustring*> texts;  // 0-terminated piece texts (kept for reuse)
  std::vector<uint32_t> starts;
  std::vector<uint32_t> ends;  // exclusive
};

text_pieces* new_text_pieces();
// Cuts text into pieces; their number.
uint32_t split_text_pieces(text_pieces* pieces, const uint16_t* text);
// Piece `index` (its start written to both outputs), or null beyond the last.
const uint16_t* get_text_piece(uint32_t* start_out, uint32_t* start_out2, const text_pieces* pieces,
                               uint32_t index);
// Nothing unless the stored owner is 0; a count of 0 or 1 frees, else the
// count drops.
void free_text_pieces(text_pieces* pieces, int32_t owner);
