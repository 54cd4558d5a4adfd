// alph_o: generic calls, the hash_string and static_hash_string kinds, and
// the alphabet file form shared through file cookies.
#include "mvdt/alph_o.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

// Calls on an alphabet go through function pointers held in the object itself, so its users need
// not know which table lies behind it. A constructor joins a table to its tag and a constant list
// of slots; the slot functions then cast impl back to that table and pass the call on. Writing and
// reading share the stream's cookies, so an alphabet met again is stored as an index, and the
// reader must take the words in the order the writer put them. The offsets checked here pin the
// record's layout.
static_assert(offsetof(alph_o, size) == 24 && offsetof(alph_o, assert_struct) == 24 + 15 * 8 &&
              offsetof(alph_o, source) == 24 + 20 * 8 &&
              offsetof(alph_o, serialize) == 24 + 25 * 8);

// ---- generic calls ----

alph_o* new_alph_o() { return static_cast<alph_o*>(mem_calloc(sizeof(alph_o))); }

// A null in s overwrites too, so this replaces the whole set of operations and does not merge. The
// header's size check cannot notice a line left out here: a new slot without its own assignment
// would just stay null in new objects.
void set_alph_slots(alph_o* a, const alph_slots& s) {
  a->size = s.size;
  a->find_or_add = s.find_or_add;
  a->find = s.find;
  a->string_of_id_to_buf = s.string_of_id_to_buf;
  a->string_of_id = s.string_of_id;
  a->self_alph = s.self_alph;
  a->write = s.write;
  a->getEpsilon = s.getEpsilon;
  a->setEpsilon = s.setEpsilon;
  a->times = s.times;
  a->slot15 = s.slot15;
  a->plus = s.plus;
  a->divide = s.divide;
  a->weight_alph = s.weight_alph;
  a->base_alph = s.base_alph;
  a->assert_struct = s.assert_struct;
  a->release = s.release;
  a->set_owner = s.set_owner;
  a->free = s.free;
  a->clear = s.clear;
  a->extendable_copy = s.extendable_copy;
  a->lock = s.lock;
  a->unlock = s.unlock;
  a->serialized_size = s.serialized_size;
  a->serialize = s.serialize;
}

// On null nothing has happened to impl, so the caller still has to dispose of it.
alph_o* new_alph_o_with_slots(uint32_t tag, void* impl, const alph_slots& slots) {
  alph_o* a = new_alph_o();
  if (a == nullptr) return nullptr;
  a->tag = tag;
  a->impl = impl;
  set_alph_slots(a, slots);
  return a;
}

// The slot is not tested. An alphabet over a static table has none, so the caller must know that
// the kind can grow.
uint32_t find_or_add_alph_o(alph_o* a, const char* text) { return a->find_or_add(a, text); }
uint32_t find_alph_o(alph_o* a, const char* text) { return a->find(a, text); }
uint32_t string_of_id_alph_o(alph_o* a, d_string* out, uint32_t id) {
  return a->string_of_id(a, out, id);
}
void release_alph_o(alph_o* a, int32_t owner) {
  if (a) a->release(a, owner);
}
void clear_alph_o(alph_o* a) {
  if (a && a->clear) a->clear(a);
}
// The slot's own result is dropped. Neither kind built here fills it, so for them this does
// nothing.
int compact_alph_o(alph_o* a) {
  if (a && a->assert_struct) a->assert_struct(a);
  return 1;
}
uint32_t tag_alph_o(const alph_o* a) { return a->tag; }

void display_symbol_alph_o(alph_o* a, uint32_t id) {
  d_string* s = new_d_string(100);
  if (s == nullptr) return;
  a->string_of_id(a, s, id);
  std::fprintf(stdout, "%s\n", s->buf);
  free_d_string(s);
}

void increment_counter(int* counter) { ++*counter; }

// ---- hash_string kind ----

namespace {

// Unchecked casts. They hold because each constructor below installs its slots together with a
// table of the matching type.
hash_string* hs(alph_o* a) { return static_cast<hash_string*>(a->impl); }
static_hash_string* shs(alph_o* a) { return static_cast<static_hash_string*>(a->impl); }

uint32_t hs_size(alph_o* a) { return hs(a)->count; }
uint32_t hs_find(alph_o* a, const char* text) { return find_hash_string(text, hs(a)); }
// The new id is the count read before the add, so a table of 3 symbols with ids 0 to 2 gives the
// next one id 3. This needs ids without gaps: a table filled under other numbers could already use
// the id handed out.
uint32_t hs_find_or_add(alph_o* a, const char* text) {
  uint32_t id = find_hash_string(text, hs(a));
  if (id != MV_NONE) return id;
  id = hs(a)->count;
  add_hash_string(hs(a), text, id);
  return id;
}
uint32_t hs_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  return string_of_id_hash_string(out, id, hs(a));
}
// The tag pair must come before the body, since read_alph_o consumes it to choose the table
// reader. A failed body skips the flush and gives 0.
int hs_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_HASH_STRING);
  return write_hash_string(fp, hs(a)) && flush_checked_file(fp);
}
// At count 0 or 1 the object goes, whatever owner is passed; above that only the matching owner
// lowers the count. From 2, a matching release leaves 1 and the next one frees. The table is
// released as owner 0, the counterpart of the reference the constructor takes on a table whose
// owner is 0.
void hs_release(alph_o* a, int32_t owner) {
  if (a->refcount <= 1) {
    release_hash_string(hs(a), 0);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}
int hs_set_owner(alph_o* a, int32_t owner) {
  a->owner = owner;
  return 1;
}
// Looks at neither count, so no other holder of the alphabet or its table may remain.
void hs_free(alph_o* a) {
  free_hash_string(hs(a));
  mem_free(a);
}
void hs_clear(alph_o* a) { clear_hash_string(hs(a)); }

// ---- static_hash_string kind ----

uint32_t shs_size(alph_o* a) { return shs(a)->count; }
uint32_t shs_find(alph_o* a, const char* text) { return find_static_hash_string(text, shs(a)); }
uint32_t shs_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  return string_of_id_static_hash_string(out, id, shs(a));
}
int shs_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_STATIC_HASH_STRING);
  return write_static_hash_string(fp, shs(a)) && flush_checked_file(fp);
}
// Counts as hs_release does, but hands the caller's owner on to the table instead of 0.
void shs_release(alph_o* a, int32_t owner) {
  if (a->refcount <= 1) {
    free_static_hash_string(shs(a), owner);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}
uint64_t shs_serialized_size(alph_o* a) { return size_static_hash_string_image(shs(a)); }
// The caller supplies the memory, with room for the size that shs_serialized_size reports.
uint64_t shs_serialize(alph_o* a, void* buffer) {
  return copy_static_hash_string_image(buffer, shs(a));
}

}  // namespace

constexpr alph_slots kHashStringSlots = {
    .size = hs_size,
    .find_or_add = hs_find_or_add,
    .find = hs_find,
    .string_of_id = hs_string_of_id,
    .write = hs_write,
    .release = hs_release,
    .set_owner = hs_set_owner,
    .free = hs_free,
    .clear = hs_clear,
};

// On null no reference was taken, so the table is still the caller's; read_alph_o relies on this
// when it frees the table itself.
alph_o* new_alph_o_of_hash_string(hash_string* table) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_HASH_STRING, table, kHashStringSlots);
  if (a == nullptr) return nullptr;
  if (table->owner == 0) ref_take(table->refcount);
  return a;
}

// With no clear slot, clear_alph_o leaves such an alphabet as it is.
constexpr alph_slots kStaticHashStringSlots = {
    .size = shs_size,
    .find = shs_find,
    .string_of_id = shs_string_of_id,
    .write = shs_write,
    .release = shs_release,
    .serialized_size = shs_serialized_size,
    .serialize = shs_serialize,
};

alph_o* new_alph_o_of_static_hash_string(static_hash_string* table) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_STATIC_HASH_STRING, table, kStaticHashStringSlots);
  if (a == nullptr) return nullptr;
  if (table->owner == 0) ref_take(table->refcount);
  return a;
}

// ---- file form ----

int write_alph_o(FILE* fp, const alph_o* a) {
  // Tested before the first write, so a refused alphabet adds nothing to the stream.
  if (a->write == nullptr) {
    P_THROWF(MV_ERROR, "write_alph_o: alphabets of type %u have no file form\n", a->tag);
    return 0;
  }
  write_two_u32(fp, ALPH_O_TYPE, ALPH_O_VERSION);
  uint32_t index;
  // The lookup goes by the object's address: two alphabets with equal contents are still written
  // separately.
  if (find_in_file_cookies(fp, a, &index)) {
    write_bool_int(fp, index);
    return 1;
  }
  alph_o* m = const_cast<alph_o*>(a);
  // The index goes out ahead of the body because the reader needs it to register the object it
  // builds.
  write_true_int(fp, add_to_file_cookies(fp, m));
  return m->write(m, fp);
}

void save_alph_o(const char* path, const alph_o* a) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s for writing.\n", path ? path : "(null)");
    return;
  }
  // This pair stands in front of the one write_alph_o writes. A reader must consume it before
  // calling read_alph_o, which would otherwise take 8533 for the version and refuse the file.
  write_two_u32(out.stream(), BIN_OLD_HEADER, ALPH_O_TYPE);
  // A kind without a file form leaves no file (the temporary one goes).
  if (!write_alph_o(out.stream(), a)) return;
  if (!out.commit()) P_THROWF(MV_ERROR, "I can't write %s.\n", path);
}

alph_o* read_alph_o(FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t magic = 0;  // not compared
  uint32_t version = 0;
  if (!sr_read_u32(&r, &magic) || !sr_read_u32(&r, &version) || version != ALPH_O_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  // The cookie pair, then the (106, tag) pair of an alphabet written here. A
  // stream that ends inside them is refused like an unknown kind (and no
  // cookie entry is made).
  uint32_t flag = 0;
  uint32_t index = 0;
  // Read only to step over the word; the tag alone decides the kind.
  uint32_t first = 0;
  uint32_t tag = 0;
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index) ||
      (flag != 0 && (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &tag)))) {
    P_THROWF(MV_ERROR, "error read_alph_o :Unknwon alphabet type.");
    return nullptr;
  }
  if (flag == 0) return get_object_from_file_cookies<alph_o>(index, fp);
  alph_o* a = nullptr;
  // Only the hash_string tag is rebuilt here; the tag shs_write puts out is refused.
  if (tag != ALPH_TAG_HASH_STRING) {
    P_THROWF(MV_ERROR, "error read_alph_o :Unknwon alphabet type.");
  } else if (hash_string* t = read_hash_string(fp)) {
    a = new_alph_o_of_hash_string(t);
    if (a == nullptr) free_hash_string(t);
  }
  // Also reached with a null alphabet, after an unknown tag or a failed table, so the index is set
  // on each path that got past the header words.
  set_in_file_cookies(index, a, fp);
  return a;
}
