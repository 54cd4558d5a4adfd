// Segmenters stored by kind code.
#include "mvcjk/segmenter_code.h"

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/japanese_best.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/thai.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"

namespace {

// The plain kinds' write slots put their type code in front of the body,
// which their read slots do not read: `leading_code` says the reader takes
// that repeated code before the read slot.
struct segmenter_code {
  uint32_t code;
  u_tokenizer_o* (*make)();
  bool leading_code;
};
constexpr segmenter_code kSegmenterCodes[] = {
    {U_TKZ_MVDIC, u_tokenizer_new_mvdic, false},
    {U_TKZ_JAPANESE, u_tokenizer_new_japanese, true},
    {U_TKZ_CHINESE, u_tokenizer_new_chinese, true},
    {U_TKZ_CHINESE_BEST_MAGIC, u_tokenizer_new_chinese_best, false},
    {U_TKZ_JAPANESE_BEST_MAGIC, u_tokenizer_new_japanese_best, false},
    {U_TKZ_THAI, u_tokenizer_new_thai, false},
    {U_TKZ_FROM_TKZO, u_tokenizer_new_from_tkzo, false},
    {U_TKZ_KOREAN, u_tokenizer_new_korean, false},
};

// Linear search over the table. Null means the code has no reader here, and both the write and the
// read path refuse on that before they touch a segmenter.
const segmenter_code* code_entry(uint32_t code) {
  for (const auto& c : kSegmenterCodes)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace

uint32_t stored_code_u_tokenizer_o(const u_tokenizer_o* s) {
  if (s == nullptr) return 0;
  // The lattice kinds are asked for first because they carry the plain kinds' type. Going by
  // s->type alone would store a lattice Chinese segmenter as 32120324, and it would read back as
  // the plain kind.
  if (is_chinese_best_u_tokenizer_o(s)) return U_TKZ_CHINESE_BEST_MAGIC;
  if (is_japanese_best_u_tokenizer_o(s)) return U_TKZ_JAPANESE_BEST_MAGIC;
  if (s->type == U_TKZ_CHINESE || s->type == U_TKZ_JAPANESE || s->type == U_TKZ_MVDIC ||
      s->type == U_TKZ_THAI || s->type == U_TKZ_FROM_TKZO || s->type == U_TKZ_KOREAN)
    return s->type;
  return 0;
}

int write_stored_u_tokenizer_o(FILE* stream, u_tokenizer_o* s) {
  const uint32_t code = stored_code_u_tokenizer_o(s);
  const segmenter_code* c = code_entry(code);
  if (c == nullptr || s->write == nullptr) return 0;
  // For plain Chinese and Japanese the write slot repeats this code, so the stream holds it twice:
  // the caller of the read function takes the first, the leading_code branch there the second.
  write_u32(stream, code);
  // The result of write_u32 is not looked at, so ferror also covers a failure of that first word.
  return s->write(s, stream) != 0 && std::ferror(stream) == 0;
}

void release_u_tokenizer_o(u_tokenizer_o* s) {
  if (s == nullptr) return;
  if (s->data != nullptr)
    s->free(s, s->owner);
  else
    mem_free(s);
}

u_tokenizer_o* read_stored_u_tokenizer_o(FILE* stream, uint32_t code) {
  const segmenter_code* c = code_entry(code);
  if (c == nullptr) {
    P_THROWF(0, "utkzo file is not supported\n");
    return nullptr;
  }
  u_tokenizer_o* s = c->make();
  if (s == nullptr) return nullptr;
  if (c->leading_code) {
    stream_reader sr = make_stream_reader(stream);
    uint32_t again = 0;
    if (!sr_read_u32(&sr, &again) || again != code) {
      raise_incorrect_file_type(again);
      // The read slot has not run yet, so only the shell made above has to go.
      mem_free(s);
      return nullptr;
    }
  }
  if (s->read(s, stream) == nullptr) {
    // The read slot can fail before or after it has set data; the release function handles both
    // states.
    release_u_tokenizer_o(s);
    return nullptr;
  }
  return s;
}
