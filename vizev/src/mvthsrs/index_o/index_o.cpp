// index_o over an index_pf.
#include "mvthsrs/index_o/index_o.h"

#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/index_pf/index_pf.h"

namespace {

// exists, count and positions need an index: the index_pf calls read its fields without a null
// check, so a record from new_index_o_index_pf must be filled first.
int exists_op(index_o* self, const char* key) { return exists_index_pf(key, self->index); }
uint32_t count_op(index_o* self, const char* key) {
  return count_index_pf(key, self->index, nullptr);
}
uint32_t positions_op(index_o* self, d_int* result, const char* key) {
  return positions_index_pf(result, key, self->index);
}
int write_op(index_o* self, FILE* stream) {
  write_u32(stream, INDEX_O_KIND);
  return self->index != nullptr && write_index_pf(stream, self->index) ? 1 : 0;
}
// The kind word must already be taken from the stream; read_internal_index_o gets it as an
// argument. The old index is released only once the new one has been read.
int read_op(index_o* self, FILE* stream) {
  index_pf* x = read_index_pf(stream);
  if (x == nullptr) return 0;
  free_index_pf(self->index);
  ref_take(x->refcount);
  self->index = x;
  return 1;
}
void free_op(index_o* self) {
  if (!ref_detail::drop_or_last(self->refcount)) return;
  free_index_pf(self->index);
  delete self;
}

constexpr index_o_ops kIndexPfOps = {
    .exists = exists_op,
    .count = count_op,
    .positions = positions_op,
    .write = write_op,
    .read = read_op,
    .free = free_op,
};

}  // namespace

index_o* new_index_o_index_pf() { return new index_o{0, INDEX_O_KIND, nullptr, &kIndexPfOps}; }

index_o* index_o_over_index_pf(index_pf* index) {
  index_o* x = new_index_o_index_pf();
  ref_take(index->refcount);
  x->index = index;
  return x;
}

void free_index_o(index_o* x) {
  if (x != nullptr) x->ops->free(x);
}

index_o* read_internal_index_o(FILE* stream, uint32_t kind) {
  if (kind != INDEX_O_KIND) {
    P_THROWF(MV_ERROR, "%s", UNKNOWN_OBJECT_TYPE_MESSAGE);
    return nullptr;
  }
  index_o* x = new_index_o_index_pf();
  // On failure the new record still has count 0, so free_index_o deletes it at once; its index is
  // null, which free_index_pf accepts.
  if (!x->ops->read(x, stream)) {
    free_index_o(x);
    return nullptr;
  }
  return x;
}

uint32_t read_kind_word(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t kind = 0;
  // 0 differs from INDEX_O_KIND, so a stream that ends here is reported as an unknown object type.
  return sr_read_u32(&r, &kind) ? kind : 0;
}

index_o* read_index_o(FILE* stream) {
  return read_internal_index_o(stream, read_kind_word(stream));
}

int save_index_o(const char* path, index_o* x) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  // A saved file begins with 106, 234837, 4393425 and then the index_pf version 1. read_index_o
  // expects the kind word first, so the two leading words must be consumed before it is called.
  write_two_u32(save.stream(), 106, INDEX_O_FILE_TYPE);
  // A failed write skips commit, and without commit the file at path is not replaced.
  if (!x->ops->write(x, save.stream()) || !save.commit()) {
    P_THROWF(MV_ERROR, "I can't write %s.", path);
    return 0;
  }
  return 1;
}

void dump_positions_index_o(FILE* out, FILE* in, index_o* x) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  std::unique_ptr<d_int, free_fn<free_d_int>> pos(new_d_int(16));
  if (line == nullptr || pos == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    const char* key = get_d_string(line.get());
    if (key[0] == '\0') continue;
    // pos is reused for each line, so n, not the array, tells how many entries belong to this key.
    const uint32_t n = x->ops->positions(x, pos.get(), key);
    if (n == 0) {
      std::fputs("OUT\n", out);
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) std::fprintf(out, "%d ", get_d_int(pos.get(), i));
    std::fputs("\n", out);
  }
}
