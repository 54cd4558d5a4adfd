// The utkzo record and its file.
#include "mvcjk/utkzo_file.h"

#include "mvcjk/j_mdic.h"
#include "mvcjk/object_file.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

constexpr const char* kNotSupported = "utkzo type not supported.\n";

// The codes a version-2 record accepts: the two plain kinds and the file
// magics of their lattice twins.
bool accepted_code(uint32_t code) {
  return code == U_TKZ_JAPANESE || code == U_TKZ_CHINESE || code == U_TKZ_JAPANESE_BEST_MAGIC ||
         code == U_TKZ_CHINESE_BEST_MAGIC;
}

}  // namespace

// The reference is taken only after the allocation succeeds, so on null the segmenter's count is
// unchanged.
utkzo* new_utkzo(u_tokenizer_o* segmenter) {
  auto* u = static_cast<utkzo*>(mem_calloc(sizeof(utkzo)));
  if (u == nullptr) return nullptr;
  if (segmenter != nullptr) ref_take(segmenter->refcount);
  u->segmenter = segmenter;
  return u;
}

void free_utkzo(utkzo* u, int32_t owner) {
  if (u == nullptr || !ref_release_owned(u->refcount, u->owner, owner)) return;
  // Passing the segmenter's own owner keeps its free slot from treating this release as a foreign
  // one and ignoring it.
  if (u->segmenter != nullptr) free_u_tokenizer_o(u->segmenter, u->segmenter->owner);
  mem_free(u);
}

u_tokenizer_o* get_segmenter_utkzo(const utkzo* u) { return u != nullptr ? u->segmenter : nullptr; }

int write_utkzo(FILE* stream, const utkzo* u) {
  // A null record gets code 0, which is not accepted, and the check comes before any write, so a
  // refusal leaves the stream untouched.
  const uint32_t code = u != nullptr ? stored_code_u_tokenizer_o(u->segmenter) : 0;
  if (!accepted_code(code)) {
    P_THROWF(0, "%s", kNotSupported);
    return 0;
  }
  write_u32(stream, UTKZO_FILE_TYPE);
  write_u32(stream, UTKZO_VERSION);
  // The stream's error flag stays set, so this one test also covers the two words written above.
  return write_stored_u_tokenizer_o(stream, u->segmenter) && std::ferror(stream) == 0;
}

utkzo* read_utkzo(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&sr, &type) || type != UTKZO_FILE_TYPE) {
    P_THROWF(0, "Incorrect file type\n");
    return nullptr;
  }
  if (!sr_read_u32(&sr, &version) || (version != 1 && version != 2)) {
    P_THROWF(0, "Unknown version\n");
    return nullptr;
  }
  u_tokenizer_o* s = nullptr;
  if (version == 1) {
    // The Japanese segmenter's body alone.
    s = u_tokenizer_new_japanese();
    if (s == nullptr) return nullptr;
    if (s->read(s, stream) == nullptr) {
      // No record holds the segmenter yet, so a failed read has to release it here.
      release_u_tokenizer_o(s);
      return nullptr;
    }
  } else {
    uint32_t code = 0;
    if (!sr_read_u32(&sr, &code) || !accepted_code(code)) {
      P_THROWF(0, "%s", kNotSupported);
      return nullptr;
    }
    // The code is already consumed, so it is handed over and the reader goes on from the word
    // after it.
    s = read_stored_u_tokenizer_o(stream, code);
    if (s == nullptr) return nullptr;
  }
  utkzo* u = new_utkzo(s);
  // new_utkzo took no reference when it failed, so the segmenter is released here; otherwise it
  // belongs to the record.
  if (u == nullptr) release_u_tokenizer_o(s);
  return u;
}

utkzo* load_utkzo(const char* path) {
  file_own f = open_object_file(path, UTKZO_FILE_TYPE, "Incorrect file type in %s.\n");
  if (!f) return nullptr;
  utkzo* u = read_utkzo(f.get());
  // The record must end exactly at the end of the file. One extra byte discards the record just
  // read, which has count 0 and is freed with owner 0.
  if (u != nullptr && std::fgetc(f.get()) != EOF) {
    free_utkzo(u, 0);
    P_THROWF(0, "Incorrect file type in %s.\n", path);
    return nullptr;
  }
  return u;
}

int save_utkzo(const char* path, const utkzo* u) {
  // The callback writes only the record; its own type word therefore follows the file header
  // written by save_object_file.
  return save_object_file(path, UTKZO_FILE_TYPE, [&](FILE* f) { return write_utkzo(f, u); });
}
