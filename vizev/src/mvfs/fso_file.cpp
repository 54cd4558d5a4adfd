/*
 * Stores finite-state objects as tagged streams and rebuilds them by looking the tag up in the
 * kind registry. Writing puts down the container words and hands over to the object's own write
 * slot. Reading narrows down in steps: load_fsobject tells the file form from its second word,
 * read_fsobject takes the kind tag, and read_internal_fsobject builds an empty object and lets its
 * read slot fill it from the same stream position. A raised error may come back to the code that
 * raised it, so a return follows.
 */
#include "mvfs/fso_file.h"

#include <cstdio>
#include <memory>

#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"

int write_fso(FILE* stream, FSOBJECT* fso) {
  if (fso == nullptr) return 0;
  write_two_u32(stream, 106, FSO_CONTAINER_TAG);
  return fso->write(fso, stream);
}

int save_fso(const char* path, FSOBJECT* fso) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  const int written = write_fso(out.stream(), fso);
  if (!out.commit() || !written) {
    P_THROWF(MV_ERROR, "I can't write %s.", path);
    return 0;
  }
  return 1;
}

int save_fso_to_default_file(FSOBJECT* fso, d_string* path) {
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(64));
  if (!name) return 0;
  make_temp_name("save_fso", name.get());
  // An empty name is how a failed make_temp_name shows; there is no path to report then, so the
  // message carries the prefix.
  if (length_d_string(name.get()) == 0) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", "save_fso");
    return 0;
  }
  if (!save_fso(get_d_string(name.get()), fso)) return 0;
  // Copied only after the save succeeded, so a failure leaves the caller's string as it was.
  if (path != nullptr) copy_d_string(path, get_d_string(name.get()));
  return 1;
}

namespace {

FSOBJECT* refuse_unknown_kind() {
  P_THROWF(MV_ERROR,
           "Unknown object type: the link between read_fsobject andfso->read might be "
           "missing. You should probably update thefunction read_fsobject");
  return nullptr;
}

}  // namespace

FSOBJECT* read_internal_fsobject(FILE* stream, uint32_t tag) {
  const fso_kind_entry* kind = find_fso_kind(tag);
  if (kind == nullptr) return refuse_unknown_kind();
  FSOBJECT* fso = kind->new_empty();
  if (fso == nullptr) return nullptr;
  // The handler may throw out of the kind's reader: free the object then too.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> guard(fso);
  if (!fso->read(fso, stream)) return nullptr;
  return guard.release();
}

FSOBJECT* read_fsobject(FILE* stream) {
  // The body is read from the same FILE straight after the tag, so this reader must take four
  // bytes and no more.
  stream_reader r = make_stream_reader(stream);
  uint32_t tag = 0;
  // A stream that ends before its tag names no kind.
  if (!sr_read_u32(&r, &tag)) return refuse_unknown_kind();
  return read_internal_fsobject(stream, tag);
}

FSOBJECT* read_held_fsobject(FILE* stream) {
  FSOBJECT* x = read_fsobject(stream);
  if (x != nullptr) ref_take(x->refcount);
  return x;
}

FSOBJECT* load_fsobject(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: Cannot open file", path);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0;
  uint32_t second = 0;
  if (sr_read_u32(&r, &first) && sr_read_u32(&r, &second)) {
    // With 106, 543, tag, body the tag is still unread, so read_fsobject fetches it. With 106,
    // tag, body the second word was the tag, so it is passed on directly. A file shorter than two
    // words falls through to the refusal below.
    if (second == FSO_CONTAINER_TAG) return read_fsobject(f.get());
    const fso_kind_entry* kind = find_fso_kind(second);
    if (kind != nullptr && kind->saved_kind_file) return read_internal_fsobject(f.get(), second);
  }
  P_THROWF(MV_ERROR, "%s: File does not have a compatible file type", path);
  return nullptr;
}
