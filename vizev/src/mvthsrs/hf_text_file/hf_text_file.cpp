// hf_text_file: Huffman-coded text read from its file on demand.
#include "mvthsrs/hf_text_file/hf_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/hf_text/hf_text.h"
#include "mvthsrs/text_o/text_o.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

using own = std::unique_ptr<hf_text_file, free_fn<free_hf_text_file>>;

uint32_t get_text_op(text_o* self, d_string* result, uint32_t position, uint32_t n) {
  return get_text_hf_text_file(static_cast<hf_text_file*>(self->impl), result, position, n);
}
// The new body is read before the old one is freed, so a failed read leaves the object as it was.
// impl is null on a new object, which free_hf_text_file accepts.
int read_op(text_o* self, FILE* stream) {
  hf_text_file* t = read_hf_text_file(stream);
  if (t == nullptr) return 0;
  free_hf_text_file(static_cast<hf_text_file*>(self->impl));
  ref_take(t->refcount);
  self->impl = t;
  return 1;
}
void free_op(text_o* self) {
  if (!ref_detail::drop_or_last(self->refcount)) return;
  free_hf_text_file(static_cast<hf_text_file*>(self->impl));
  delete self;
}

// The streamed kind has no write operation.
constexpr text_o_ops kOps = {
    .get_text = get_text_op, .write = nullptr, .read = read_op, .free = free_op};

}  // namespace

hf_text_file* read_hf_text_file(FILE* stream) {
  if (!read_header_hf_text(stream)) return nullptr;
  sticky_file_reader r{stream};
  // The descriptor starts at -1 so that an early return, which runs free_hf_text_file through own,
  // closes nothing; 0 would be a real descriptor.
  own t(new hf_text_file{0, read_hf_ascii(stream), 0, -1, 0, 0, 0});
  if (t->code == nullptr) return nullptr;
  t->nbits = r.u32();
  t->nbytes = r.u32();
  const int fd = r.ok ? fileno(stream) : -1;
  // The position is taken after the two count words and before the seek, so it is that of the
  // first coded byte.
  const long at = fd >= 0 ? std::ftell(stream) : -1;
  if (!r.ok || t->nbits / 8 > t->nbytes || at < 0 || !r.fits(t->nbytes, 1) ||
      std::fseek(stream, static_cast<long>(t->nbytes), SEEK_CUR) != 0) {
    P_THROWF(MV_ERROR, "Bad hf_text_file data.");
    return nullptr;
  }
  t->start = at;
  t->after = at + static_cast<int64_t>(t->nbytes);
  // The duplicate stays open when the caller closes the stream. It shares the stream's file
  // offset, which pread neither uses nor moves.
  t->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (t->fd < 0) {
    P_THROWF(MV_ERROR, "Bad hf_text_file data.");
    return nullptr;
  }
  return t.release();
}

void free_hf_text_file(hf_text_file* t) {
  if (t == nullptr || !ref_detail::drop_or_last(t->refcount)) return;
  if (t->fd >= 0) close(t->fd);
  free_hf_ascii(t->code);
  delete t;
}

uint32_t get_text_hf_text_file(const hf_text_file* t, d_string* result, uint32_t a, uint32_t n) {
  clear_d_string(result);
  const uint32_t first = a / 8;
  if (first >= t->nbytes) return 0;
  // A code word is at most 32 bits: 4 bytes per character are enough for n
  // characters, whatever the code's lengths.
  uint64_t want = uint64_t{n} * 4 + 1;
  // Stops at the last coded byte so that data stored behind the text is not decoded. For n = 10
  // and position 19, first is 2 and want is 41; with 30 coded bytes it becomes 28. The one extra
  // byte covers the up to 7 bits skipped in the first.
  if (want > t->nbytes - first) want = t->nbytes - first;
  std::vector<uint8_t> buf(static_cast<size_t>(want));
  const ssize_t got = pread(t->fd, buf.data(), buf.size(), t->start + first);
  if (got <= 0) return 0;
  bit_vector* v = bit_vector_over_bytes(buf.data(), static_cast<uint32_t>(got));
  if (v == nullptr) return 0;
  v->nbits = static_cast<uint32_t>(got) * 8;
  // Decoding begins inside the first byte, at bit 3 for position 19. The limit follows the bytes
  // really got, so a short read gives fewer characters.
  const uint32_t count =
      decode_chars_hf_text(t->code, v, a % 8, uint64_t{8} * static_cast<uint64_t>(got), n, result);
  free_bit_vector_shell(v);
  return count;
}

text_o* new_text_o_hf_text_file() { return new text_o{0, TEXT_O_HF_TEXT_FILE, nullptr, &kOps}; }

text_o* text_o_over_hf_text_file(hf_text_file* t) {
  text_o* o = new_text_o_hf_text_file();
  ref_take(t->refcount);
  o->impl = t;
  return o;
}
