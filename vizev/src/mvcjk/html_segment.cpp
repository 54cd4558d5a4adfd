// Segmenting an HTML document into a stream of words.
#include "mvcjk/html_segment.h"

#include <memory>

#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvfilter/html_text.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvuni/utf8_utf16.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The blank table of the CJK analyzers: all zero, so that no decoded
// reference turns into a blank.
struct zero_blank_table {
  html_text_state table{};
};

// Releases a segmentation state through its segmenter.
struct state_guard {
  u_tokenizer_o* segmenter;
  u_tokenizer_state* state;
  ~state_guard() {
    if (state != nullptr) free_state_u_tokenizer_o(segmenter, state, 0);
  }
};

// Writes the units and the line end; 0 when the stream refused a byte.
int write_word(FILE* stream, const uint16_t* units, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) write_utf16_unit(units[i], stream, 0);
  write_utf16_unit(uint16_t{0x000A}, stream, 0);
  return ferror(stream) ? 0 : 1;
}

}  // namespace

int segment_html_to_stream(FILE* stream, const char* bytes, uint32_t length, int32_t encoding,
                           const chmap* map, u_tokenizer_o* segmenter) {
  d_ustring_own units(new_d_ustring(length + 1));
  d_string_own utf8(new_d_string(length + 1));
  d_string_own text(new_d_string(length + 1));
  if (units == nullptr || utf8 == nullptr || text == nullptr) return 0;
  if (!to_utf16_chmap(units.get(), bytes, length, encoding, map)) {
    P_THROWF(MV_ERROR, "Cannot convert the document from encoding %d.\n", encoding);
    return 0;
  }
  utf16_to_utf8_d_string(utf8.get(), get_d_ustring(units.get()));
  const zero_blank_table blanks;
  html_to_text(text.get(), utf8->buf, 1, &blanks.table, 0);
  utf8_to_utf16_d_ushort(units.get(), text->buf);

  const uint16_t* u = get_d_ustring(units.get());
  state_guard guard{segmenter, new_state_u_tokenizer_o(segmenter)};
  if (guard.state == nullptr) return 0;
  for (u_tokenizer_state* st = first_token_u_tokenizer_o(segmenter, guard.state, u); st != nullptr;
       st = next_token_u_tokenizer_o(segmenter, guard.state, u)) {
    const uint16_t* word = get_token_u_tokenizer_state(st);
    if (!write_word(stream, word, word ? length_d_ustring(st->text) : 0)) {
      P_THROWF(MV_ERROR, "Cannot write the words of the document.\n");
      return 0;
    }
  }
  return 1;
}
