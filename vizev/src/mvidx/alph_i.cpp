// The index alphabet: offset ids over an inner alphabet, concept ids below.
#include "mvidx/alph_i.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// The literal 3 in is_concept and concept_id is this prefix's length, and ai_string_of_id spells
// the prefix out again, so these must change together.
constexpr char kConceptPrefix[] = "__c";
constexpr uint32_t kOldHeader = 106;

alph_i* ai(alph_o* a) { return static_cast<alph_i*>(a->impl); }

bool is_concept(const char* text) { return strncmp(text, kConceptPrefix, 3) == 0; }

// The number after the prefix as the C library reads it (0 when none).
uint32_t concept_id(const char* text) { return static_cast<uint32_t>(atol(text + 3)); }

// Counts the whole range below the offset, whether or not those concept ids are in use: 10 inner
// terms with offset 1000 give 1010.
uint32_t ai_size(alph_o* a) {
  alph_o* in = ai(a)->inner;
  return in->size(in) + static_cast<uint32_t>(ai(a)->offset);
}

uint32_t ai_find_or_add(alph_o* a, const char* text) {
  // Concept texts bypass the inner alphabet: "__c42" gives 42 and adds nothing. With offset 1000,
  // an ordinary term with inner id 5 gets 1005.
  if (is_concept(text)) return concept_id(text);
  alph_o* in = ai(a)->inner;
  return in->find_or_add(in, text) + static_cast<uint32_t>(ai(a)->offset);
}

uint32_t ai_find(alph_o* a, const char* text) {
  if (is_concept(text)) return concept_id(text);
  alph_o* in = ai(a)->inner;
  const uint32_t id = in->find(in, text);
  // MV_NONE is passed on unshifted; with the offset added, callers could not recognise it as a
  // miss.
  return id == MV_NONE ? MV_NONE : id + static_cast<uint32_t>(ai(a)->offset);
}

uint32_t ai_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  const uint32_t offset = static_cast<uint32_t>(ai(a)->offset);
  // Reverses the mapping: with offset 1000, id 42 becomes "__c42" and id 1005 asks the inner
  // alphabet for 5.
  if (id < offset) {
    resize_d_string(out, 100);
    printf_d_string(out, "__c%d", static_cast<int>(id));
    return 1;
  }
  alph_o* in = ai(a)->inner;
  return in->string_of_id(in, out, id - offset);
}

// The tag is written twice because the readers consume it twice: once to choose the kind, then
// again at the start of read_alph_i_body.
int ai_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, kOldHeader, ALPH_I_TAG);
  write_u32(fp, ALPH_I_TAG);
  write_u32(fp, ALPH_I_VERSION);
  write_u32(fp, static_cast<uint32_t>(ai(a)->offset));
  return write_alph_o(fp, ai(a)->inner) && flush_checked_file(fp);
}

void ai_release(alph_o* a, int32_t owner) {
  if (a->refcount <= 1) {
    // The wrapper and the record have separate counts. Dropping the wrapper's last reference gives
    // up one reference to the record, which lives on if others hold it.
    free_alph_i(ai(a), owner);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}

int ai_set_owner(alph_o* a, int32_t owner) {
  a->owner = owner;
  return 1;
}

// Frees the wrapper and record without looking at their counts, so nobody else may still use them.
// The inner alphabet is released by reference, as it may be shared.
void ai_free(alph_o* a) {
  alph_i* r = ai(a);
  release_alph_o(r->inner, 0);
  mem_free(r);
  mem_free(a);
}

constexpr alph_slots kAlphISlots = {
    .size = ai_size,
    .find_or_add = ai_find_or_add,
    .find = ai_find,
    .string_of_id = ai_string_of_id,
    .write = ai_write,
    .release = ai_release,
    .set_owner = ai_set_owner,
    .free = ai_free,
};

// Takes over the caller's reference to inner on success; on failure the caller still has to
// release it. The memory is not zeroed, so each field is set here.
alph_i* new_record(int32_t offset, alph_o* inner) {
  auto* a = static_cast<alph_i*>(mem_alloc(sizeof(alph_i)));
  if (a == nullptr) return nullptr;
  a->refcount = 0;
  a->owner = 0;
  a->offset = offset;
  a->inner = inner;
  return a;
}

}  // namespace

alph_i* new_alph_i(uint32_t buckets, int flags) {
  hash_string* table = new_hash_string(buckets, flags);
  if (table == nullptr) return nullptr;
  // Ids are turned back into terms (string_of_id).
  enable_reverse_hash_string(table);
  alph_o* inner = new_alph_o_of_hash_string(table);
  if (inner == nullptr) {
    // The table is freed directly here because no alphabet has taken it over; later failures
    // release it through inner.
    free_hash_string(table);
    return nullptr;
  }
  // Taken before new_record, so the release on failure has a reference to give up.
  ref_take(inner->refcount);
  alph_i* a = new_record(ALPH_I_OFFSET, inner);
  if (a == nullptr) release_alph_o(inner, 0);
  return a;
}

void free_alph_i(alph_i* a, int32_t owner) {
  if (a == nullptr || a->owner != owner) return;
  if (a->refcount <= 1) {
    release_alph_o(a->inner, owner);
    mem_free(a);
  } else {
    ref_drop(a->refcount);
  }
}

alph_o* alph_i_as_alph_o(alph_i* a) {
  alph_o* w = new_alph_o_with_slots(ALPH_I_TAG, a, kAlphISlots);
  if (w == nullptr) return nullptr;
  // Raised after the wrapper exists, so on a null return the count is unchanged and the caller
  // still owns the record.
  if (a->owner == 0) ref_take(a->refcount);
  return w;
}

alph_i* read_alph_i_body(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0, offset = 0;
  if (!sr_read_u32(&r, &type) || type != ALPH_I_TAG) {
    P_THROWF(MV_ERROR, "Unknown file type\n");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != ALPH_I_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version\n");
    return nullptr;
  }
  // The offset is stored as a signed 32-bit field, so larger values are refused before the cast.
  if (!sr_read_u32(&r, &offset) || offset > INT32_MAX) {
    P_THROWF(MV_ERROR, "Unknown file type\n");
    return nullptr;
  }
  alph_o* inner = read_alph_o_compress(stream);
  if (inner == nullptr) return nullptr;
  ref_take(inner->refcount);
  alph_i* a = new_record(static_cast<int32_t>(offset), inner);
  if (a == nullptr) release_alph_o(inner, 0);
  return a;
}

alph_o* read_alph_i_file(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t tag = 0;
  if (!sr_read_u32(&r, &tag) || tag != ALPH_I_TAG) {
    P_THROWF(MV_ERROR, "Unknown file type\n");
    return nullptr;
  }
  alph_i* a = read_alph_i_body(stream);
  if (a == nullptr) return nullptr;
  alph_o* w = alph_i_as_alph_o(a);
  if (w == nullptr) free_alph_i(a, 0);
  return w;
}

alph_o* read_alph_i(FILE* stream) {
  // Remembered so that other kinds can be reread from the start. A stream that cannot seek still
  // loads this kind, since the position is used only for the others.
  const off_t start = ftello(stream);
  stream_reader r = make_stream_reader(stream);
  uint32_t magic = 0, version = 0, flag = 0, index = 0, first = 0, tag = 0;
  if (!sr_read_u32(&r, &magic) || !sr_read_u32(&r, &version) || version != ALPH_O_VERSION) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nUnknown version.\n", "alph_i_protocol", 373,
             "read_alph_o");
    return nullptr;
  }
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index)) {
    P_THROWF(MV_ERROR, "error read_alph_o :Unknwon alphabet type.");
    return nullptr;
  }
  // Flag 0 means the alphabet is not stored here: index refers to an object registered earlier for
  // this stream.
  if (flag == 0) return get_object_from_file_cookies<alph_o>(index, stream);
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &tag)) {
    P_THROWF(MV_ERROR, "error read_alph_o :Unknwon alphabet type.");
    return nullptr;
  }
  if (tag != ALPH_I_TAG) {
    // Any other kind: the engine's reader from the envelope on.
    if (start < 0 || fseeko(stream, start, SEEK_SET) != 0) {
      P_THROWF(MV_ERROR, "error read_alph_o :Unknwon alphabet type.");
      return nullptr;
    }
    return read_alph_o_fs(stream);
  }
  alph_o* a = nullptr;
  if (alph_i* body = read_alph_i_body(stream)) {
    a = alph_i_as_alph_o(body);
    // Without a wrapper nothing else holds the body, so it is freed here.
    if (a == nullptr) free_alph_i(body, 0);
  }
  // Registers the result under its index, so a later flag 0 entry with that index finds the same
  // object.
  set_in_file_cookies(index, a, stream);
  return a;
}
