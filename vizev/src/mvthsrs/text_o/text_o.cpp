// text_o: kind dispatch, the streamed-text switch and the text tools.
#include "mvthsrs/text_o/text_o.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvthsrs/hf_text/hf_text.h"
#include "mvthsrs/hf_text_file/hf_text_file.h"
#include "mvthsrs/index_o/index_o.h"

namespace {
// Read once for each text, when it is built, so a later change of the switch leaves existing texts
// in the kind they have.
std::atomic<int> streamed{0};
}  // namespace

void use_streamed_texts(int on) { streamed.store(on != 0 ? 1 : 0); }
int streamed_texts_enabled() { return streamed.load(); }

text_o* read_internal_text_o(FILE* stream, uint32_t kind) {
  // TEXT_O_HF_TEXT_FILE is refused here as well: a streamed text comes from kind 30293 with the
  // switch on, not from a kind word of its own.
  if (kind != TEXT_O_HF_TEXT) {
    P_THROWF(MV_ERROR, "%s", UNKNOWN_OBJECT_TYPE_MESSAGE);
    return nullptr;
  }
  text_o* t = streamed_texts_enabled() ? new_text_o_hf_text_file() : new_text_o_hf_text();
  // The record must exist before its body is read, because the read operation is found through its
  // ops. On failure it is released here and the caller has nothing to free.
  if (!t->ops->read(t, stream)) {
    free_text_o(t);
    return nullptr;
  }
  return t;
}

text_o* read_text_o(FILE* stream) { return read_internal_text_o(stream, read_kind_word(stream)); }

void free_text_o(text_o* t) {
  if (t != nullptr) t->ops->free(t);
}

uint32_t get_text_text_o(text_o* t, d_string* result, uint32_t position, uint32_t n) {
  return t->ops->get_text(t, result, position, n);
}

int save_text_o(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  return close_checked_file(f);
}

void dump_texts_text_o(FILE* out, FILE* in, uint32_t n, text_o* t) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(64));
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(64));
  if (line == nullptr || text == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    const char* s = get_d_string(line.get());
    char* end = nullptr;
    const unsigned long a = std::strtoul(s, &end, 10);
    // "abc" or an empty line converts no digits and is skipped without output, while "12abc" reads
    // as position 12. Output lines can therefore be fewer than input lines. The range test comes
    // before the cast, which would otherwise cut a large value to 32 bits.
    if (end == s || a > UINT32_MAX) continue;
    t->ops->get_text(t, text.get(), static_cast<uint32_t>(a), n);
    std::fprintf(out, "%s\n", get_d_string(text.get()));
  }
}
