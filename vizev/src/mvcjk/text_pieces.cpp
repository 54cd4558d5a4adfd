// Cutting a text into pieces of bounded length.
#include "mvcjk/text_pieces.h"

#include <new>

#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_ustring.h"
#include "mvstd/ref_count.h"

// Cuts a 0-terminated UTF-16 text into pieces and keeps a copy of each with its start and end
// offsets. split_text_pieces replaces the result of the previous text, and get_text_piece then
// reads it by index. The valid number of pieces is count, not the size of texts, which keeps
// buffers from longer texts.
text_pieces* new_text_pieces() {
  auto* p = new (std::nothrow) text_pieces();
  if (p != nullptr) {
    p->texts.reserve(100);
    p->starts.reserve(100);
    p->ends.reserve(100);
  }
  return p;
}

namespace {
bool piece_break(uint16_t u) {
  return u == 0 || u == '\n' || u == ' ' || (u >= 0x3000 && u <= 0x303F);
}
}  // namespace

uint32_t split_text_pieces(text_pieces* pieces, const uint16_t* text) {
  pieces->count = 0;
  pieces->starts.clear();
  pieces->ends.clear();
  uint32_t at = 0;
  while (text[at] != 0) {
    const uint32_t start = at;
    // A text of 2500 units without a break gives pieces 0 to 1000, 1000 to 2000 and 2000 to 2500,
    // ends exclusive.
    uint32_t n = 0;
    while (n < 900 && text[at + n] != 0) ++n;
    while (n < 1000 && !piece_break(text[at + n])) ++n;
    if (pieces->count == pieces->texts.size()) {
      d_ustring* s = new_d_ustring(n + 1);
      // When no buffer can be made, the pieces cut so far stay valid and their number is returned.
      if (s == nullptr) return pieces->count;
      pieces->texts.push_back(s);
    }
    set_units_d_ustring(pieces->texts[pieces->count], text + start, n);
    pieces->starts.push_back(start);
    pieces->ends.push_back(start + n);
    ++pieces->count;
    at += n;
  }
  return pieces->count;
}

const uint16_t* get_text_piece(uint32_t* start_out, uint32_t* start_out2, const text_pieces* pieces,
                               uint32_t index) {
  if (index >= pieces->count) return nullptr;
  if (start_out != nullptr) *start_out = pieces->starts[index];
  if (start_out2 != nullptr) *start_out2 = pieces->starts[index];
  return get_d_ustring(pieces->texts[index]);
}

void free_text_pieces(text_pieces* pieces, int32_t) {
  if (pieces == nullptr || pieces->owner != 0) return;
  if (pieces->refcount > 1) {
    ref_drop(pieces->refcount);
    return;
  }
  for (d_ustring* s : pieces->texts) free_d_ustring(s);
  delete pieces;
}
