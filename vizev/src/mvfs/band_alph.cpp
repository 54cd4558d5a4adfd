/*
 * Gives each band alphabet kind its behaviour as a table of slot functions, and rebuilds the kinds
 * from a stream. An alphabet is a generic object whose impl points to a record; the slots cast
 * impl back, so a slot table must be paired with its own record type, as the wrapping functions
 * do. CHAR, INT and FLOAT compute ids straight from text, while a composite shifts its members'
 * ids by cumulative sizes. Reading goes from the envelope to the kind's reader, and back to the
 * envelope for composite members. Cookies kept per stream let an object written twice be read as
 * one.
 */
#include "mvfs/band_alph.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp4.h"
#include "mvfs/alp_dic_d143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// ---- CHAR ----

alp_ascii* chr(alph_o* a) { return static_cast<alp_ascii*>(a->impl); }

uint32_t chr_size(alph_o*) { return 256; }
// Looks at the first byte alone, so "abc" and "a" give the same id and an empty text gives 0. The
// cast to unsigned keeps high bytes in range: 0xE9 becomes 233 and not a huge sign-extended
// number.
uint32_t chr_find(alph_o*, const char* text) { return static_cast<uint8_t>(text[0]); }
int chr_print(alph_o*, char* buf, uint32_t size, uint32_t id) {
  snprintf(buf, size, "%c", static_cast<int>(id & 0xff));
  return 1;
}
uint32_t chr_string(alph_o*, d_string* out, uint32_t id) {
  char c = static_cast<char>(id & 0xff);
  clear_d_string(out);
  // The length is given explicitly because id 0 is a zero byte, which would look like an empty
  // text if passed as a C string.
  set_bytes_d_string(out, &c, 1);
  return 1;
}
alph_o* self(alph_o* a) { return a; }
// The reader takes these in two steps: read_envelope consumes the header pair and read_alp_ascii
// the single byte. A change of order or width here must be made in both.
int chr_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_CHAR);
  write_u8(fp, chr(a)->epsilon);
  return flush_checked_file(fp);
}
uint32_t chr_get_eps(alph_o* a) { return chr(a)->epsilon; }
void chr_set_eps(alph_o* a, uint32_t v) { chr(a)->epsilon = static_cast<uint8_t>(v & 0xff); }
uint64_t chr_image_size(alph_o*) { return 16; }
uint64_t chr_serialize(alph_o* a, void* buf) {
  // The record takes 12 of the 16 bytes. Clearing first gives the last 4 a fixed value, and the
  // size must stay equal to what chr_image_size reports.
  std::memset(buf, 0, 16);
  std::memcpy(buf, chr(a), sizeof(alp_ascii));
  return 16;
}

// The record of CHAR, INT and FLOAT: freed when its own count is below 2,
// else decremented for its owner.
template <typename R>
void release_record(R* r, int32_t owner) {
  if (r->refcount < 2)
    mem_free(r);
  else if (owner == r->owner)
    ref_drop(r->refcount);
}

// Counts 0 and 1 both mean a last holder: from 2, one release by the owner leaves 1, and the next
// frees. The record has a count of its own, so one still held elsewhere survives the object. R
// must have refcount and owner fields.
template <typename R>
void simple_release(alph_o* a, int32_t owner) {
  if (a->refcount < 2) {
    release_record(static_cast<R*>(a->impl), owner);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}

// Ignores both counts and the owner, so it suits only an object and a record that nobody else
// holds.
template <typename R>
void simple_free(alph_o* a) {
  mem_free(a->impl);
  mem_free(a);
}

// ---- INT ----

alp_int* integer(alph_o* a) { return static_cast<alp_int*>(a->impl); }
// MV_NONE stands for no finite size. Code that loops over ids, such as copy_alph_o_by_type and
// list_alph_o, must test for it before looping.
uint32_t unbounded_size(alph_o*) { return MV_NONE; }
uint32_t int_find_or_add(alph_o*, const char* text) {
  // Nothing is stored: the id is the number itself in two's complement. "-3" becomes 4294967293,
  // which int_print casts back to -3. Text that does not start with a number gives 0.
  return static_cast<uint32_t>(std::strtol(text, nullptr, 10));
}
// INT and FLOAT hold no symbols to look up, so a plain find reports nothing; ids come from
// find_or_add, which converts the text.
uint32_t none_find(alph_o*, const char*) { return MV_NONE; }
int int_print(alph_o*, char* buf, uint32_t size, uint32_t id) {
  snprintf(buf, size, "%d", static_cast<int32_t>(id));
  return 1;
}
uint32_t int_string(alph_o*, d_string* out, uint32_t id) {
  reserve_d_string(out, 30);
  sprintf_d_string(out, "%d", static_cast<int32_t>(id));
  return 1;
}
alph_o* no_alph(alph_o*) { return nullptr; }
int int_write(alph_o*, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_INT);
  return flush_checked_file(fp);
}
uint32_t int_get_eps(alph_o* a) {
  int32_t m = integer(a)->mode;
  // The epsilon is the neutral weight of the mode: 0 where weights are added, 1 where they are
  // multiplied, and MV_NONE for other modes.
  return m == 0 || m == 1 ? 0 : m == 2 ? 1 : MV_NONE;
}
// Checks the value and stores nothing, because int_get_eps derives the epsilon from the mode. A
// value that does not fit the mode raises a warning; one that fits changes nothing.
void int_set_eps(alph_o* a, uint32_t v) {
  int32_t m = integer(a)->mode;
  if ((m == 0 || m == 1) && v != 0)
    P_THROWF(MV_WARNING,
             "[%s,%d] error setEpsilon_alp_int 0.\nEpsilon can only be 0 in the case of additive "
             "weights",
             __FILE__, __LINE__);
  else if (m == 2 && v != 1)
    P_THROWF(MV_WARNING,
             "[%s,%d] error setEpsilon_alp_int 1.\nEpsilon can only be 1 in the case of "
             "multiplicative weights",
             __FILE__, __LINE__);
}
// Weights combine by addition along a path. Unsigned arithmetic wraps, so negative weights come
// out right: 5 plus the id of -3 gives 2.
uint32_t int_times(alph_o*, uint32_t x, uint32_t y) { return x + y; }
uint32_t int_plus(alph_o*, uint32_t x, uint32_t y) {
  // Keeps the smaller weight. The comparison must be signed: as unsigned ids, -2 would count as
  // larger than 3.
  return static_cast<int32_t>(x) < static_cast<int32_t>(y) ? x : y;
}
// The divisor comes first: divide(3, 10) is 7. This undoes int_times, as adding x to the result
// gives y again.
uint32_t int_divide(alph_o*, uint32_t x, uint32_t y) { return y - x; }

// ---- FLOAT ----

alp_float* flt(alph_o* a) { return static_cast<alp_float*>(a->impl); }
uint32_t float_find_or_add(alph_o*, const char* text) {
  float f = static_cast<float>(std::strtod(text, nullptr));
  uint32_t id;
  // The id is the bit pattern of the value and not its integer part: "1" gives 0x3F800000. Copying
  // the bytes avoids the undefined behaviour of reading a float through an integer pointer.
  std::memcpy(&id, &f, 4);
  return id;
}
float as_float(uint32_t id) {
  float f;
  std::memcpy(&f, &id, 4);
  return f;
}
int float_print(alph_o*, char* buf, uint32_t size, uint32_t id) {
  snprintf(buf, size, "%f", static_cast<double>(as_float(id)));
  return 1;
}
uint32_t float_string(alph_o*, d_string* out, uint32_t id) {
  reserve_d_string(out, 30);
  sprintf_d_string(out, "%f", static_cast<double>(as_float(id)));
  return 1;
}
int float_write(alph_o*, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_FLOAT);
  return flush_checked_file(fp);
}
uint32_t float_get_eps(alph_o* a) {
  int32_t m = flt(a)->mode;
  return m == 0 ? 0 : m == 1 ? 1 : MV_NONE;
}
void float_set_eps(alph_o* a, uint32_t v) {
  int32_t m = flt(a)->mode;
  if (m == 0 && v != 0)
    P_THROWF(MV_WARNING,
             "[%s,%d] error setEpsilon_alp_float 0.\nEpsilon can only be 0 in the case of additive "
             "weights",
             __FILE__, __LINE__);
  else if (m == 2 && v != 1)
    P_THROWF(MV_WARNING,
             "[%s,%d] error setEpsilon_alp_float 1.\nEpsilon can only be 1 in the case of "
             "multiplicative weights",
             __FILE__, __LINE__);
}

// ---- composite ----

alph_list* lst(alph_o* a) { return static_cast<alph_list*>(a->impl); }
alph_o* member(const alph_list* l, uint32_t i) { return static_cast<alph_o*>(l->members->data[i]); }
uint32_t cum(const alph_list* l, uint32_t i) { return static_cast<uint32_t>(l->sizes->data[i]); }
// The first composite id of member i. With cumulative sizes 256 and 300, member 1 starts at 256,
// so its own id 10 is composite id 266. Member 0 has no entry before it, hence the separate case.
uint32_t offset_of(const alph_list* l, uint32_t i) { return i == 0 ? 0 : cum(l, i - 1); }

uint32_t list_size(alph_o* a) {
  alph_list* l = lst(a);
  return l->count == 0 ? 0 : cum(l, l->count - 1);
}
uint32_t list_find(alph_o* a, const char* text) {
  alph_list* l = lst(a);
  // Members are asked in order and the first that knows the text answers, so an earlier member
  // hides the same symbol in a later one.
  for (uint32_t i = 0; i < l->count; ++i) {
    alph_o* m = member(l, i);
    uint32_t id = m->find(m, text);
    if (id != MV_NONE) return id + offset_of(l, i);
  }
  return MV_NONE;
}
uint32_t list_find_or_add(alph_o* a, const char* text) {
  alph_list* l = lst(a);
  if (l->count == 0) return MV_NONE;
  uint32_t id = list_find(a, text);
  if (id != MV_NONE) return id;
  // New symbols go to the last member only. Growing an earlier one would shift the ids of the
  // members behind it, including ids already handed out.
  uint32_t last = l->count - 1;
  alph_o* m = member(l, last);
  id = m->find_or_add(m, text) + offset_of(l, last);
  // The text was in no member, so the last one has just grown by one symbol. Its cumulative size
  // must follow at once, or member_of would not find the new id: with sizes 256 and 300 the new
  // symbol gets id 300 and the entry becomes 301.
  ++l->sizes->data[last];
  return id;
}
// The member holding a composite id, or -1.
int64_t member_of(const alph_list* l, uint32_t id) {
  // The first cumulative size above the id marks its member. Empty members are passed over, since
  // their entry repeats the one before: with 256, 256, 300, id 256 belongs to member 2.
  for (uint32_t i = 0; i < l->count; ++i)
    if (cum(l, i) > id) return i;
  return -1;
}
uint32_t list_string(alph_o* a, d_string* out, uint32_t id) {
  alph_list* l = lst(a);
  int64_t i = member_of(l, id);
  // An id beyond the last member leaves out as it was, so text from an earlier call stays in it.
  if (i < 0) return 0;
  alph_o* m = member(l, static_cast<uint32_t>(i));
  m->string_of_id(m, out, id - offset_of(l, static_cast<uint32_t>(i)));
  return 0;
}
int list_print(alph_o* a, char* buf, uint32_t size, uint32_t id) {
  alph_list* l = lst(a);
  int64_t i = member_of(l, id);
  if (i < 0) return 0;
  alph_o* m = member(l, static_cast<uint32_t>(i));
  return m->string_of_id_to_buf(m, buf, size, id - offset_of(l, static_cast<uint32_t>(i)));
}
int list_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALPH_TAG_LIST);
  return write_alph_list(fp, lst(a)) && flush_checked_file(fp);
}
void list_release(alph_o* a, int32_t owner) {
  if (a->refcount < 2) {
    // For the list to be let go, the owner passed has to be the list's own, since
    // release_alph_list does nothing for another. This gives back the reference that
    // alph_list_as_alph_o takes for owner 0.
    release_alph_list(lst(a), owner);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}

// Outputs of a byte band accumulate as strings: a new STRING alphabet whose
// epsilon character is the band's epsilon byte. Caller owns it (count 0).
alph_o* chr_output_alph(alph_o* a) {
  alph_o* s = new_string_alph_o(1000);
  // The cast relies on a string alphabet keeping an ALP_DIC_D143 as its record.
  if (s != nullptr) static_cast<ALP_DIC_D143*>(s->impl)->epsilon_char = chr(a)->epsilon;
  return s;
}

}  // namespace

alp_ascii* new_alp_ascii(uint8_t epsilon) {
  auto* r = static_cast<alp_ascii*>(mem_calloc(sizeof(alp_ascii)));
  if (r != nullptr) r->epsilon = epsilon == 0 ? '0' : epsilon;
  return r;
}

// find and find_or_add are the same function, because all 256 bytes exist from the start and there
// is nothing to add.
constexpr alph_slots kCharSlots = {
    .size = chr_size,
    .find_or_add = chr_find,
    .find = chr_find,
    .string_of_id_to_buf = chr_print,
    .string_of_id = chr_string,
    .self_alph = self,
    .write = chr_write,
    .getEpsilon = chr_get_eps,
    .setEpsilon = chr_set_eps,
    .weight_alph = chr_output_alph,
    .release = simple_release<alp_ascii>,
    .free = simple_free<alp_ascii>,
    .serialized_size = chr_image_size,
    .serialize = chr_serialize,
};

// Null leaves the record with the caller, who must free it, as new_alp_ascii_alph_o does. The INT
// and FLOAT wrappers follow the same rule.
alph_o* alp_ascii_as_alph_o(alp_ascii* r) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_CHAR, r, kCharSlots);
  if (a == nullptr) return nullptr;
  return a;
}

alph_o* new_alp_ascii_alph_o(uint8_t epsilon) {
  alp_ascii* r = new_alp_ascii(epsilon);
  if (r == nullptr) return nullptr;
  alph_o* a = alp_ascii_as_alph_o(r);
  if (a == nullptr) mem_free(r);
  return a;
}

alp_ascii* read_alp_ascii(FILE* fp) {
  stream_reader in = make_stream_reader(fp);
  uint8_t c = 0;
  if (!sr_read_u8(&in, &c)) return nullptr;
  // Built directly and not through new_alp_ascii, which would turn a stored epsilon byte of 0 into
  // '0'.
  auto* r = static_cast<alp_ascii*>(mem_calloc(sizeof(alp_ascii)));
  if (r != nullptr) r->epsilon = c;
  return r;
}

alp_int* new_alp_int(int32_t mode) {
  auto* r = static_cast<alp_int*>(mem_calloc(sizeof(alp_int)));
  if (r != nullptr) r->mode = mode;
  return r;
}

// weight_alph returns the alphabet itself with no reference taken, whereas the CHAR slot makes a
// new object for its caller. Code that releases the result has to tell the two apart.
constexpr alph_slots kIntSlots = {
    .size = unbounded_size,
    .find_or_add = int_find_or_add,
    .find = none_find,
    .string_of_id_to_buf = int_print,
    .string_of_id = int_string,
    .self_alph = no_alph,
    .write = int_write,
    .getEpsilon = int_get_eps,
    .setEpsilon = int_set_eps,
    .times = int_times,
    .plus = int_plus,
    .divide = int_divide,
    .weight_alph = self,
    .release = simple_release<alp_int>,
    .free = simple_free<alp_int>,
};

alph_o* alp_int_as_alph_o(alp_int* r) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_INT, r, kIntSlots);
  if (a == nullptr) return nullptr;
  return a;
}

alp_float* new_alp_float(int32_t mode) {
  auto* r = static_cast<alp_float*>(mem_calloc(sizeof(alp_float)));
  if (r != nullptr) r->mode = mode;
  return r;
}

constexpr alph_slots kFloatSlots = {
    .size = unbounded_size,
    .find_or_add = float_find_or_add,
    .find = none_find,
    .string_of_id_to_buf = float_print,
    .string_of_id = float_string,
    .self_alph = self,
    .write = float_write,
    .getEpsilon = float_get_eps,
    .setEpsilon = float_set_eps,
    .release = simple_release<alp_float>,
    .free = simple_free<alp_float>,
};

alph_o* alp_float_as_alph_o(alp_float* r) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_FLOAT, r, kFloatSlots);
  if (a == nullptr) return nullptr;
  return a;
}

alph_list* new_alph_list() {
  auto* l = static_cast<alph_list*>(mem_calloc(sizeof(alph_list)));
  if (l == nullptr) return nullptr;
  l->members = new_d_ptr(10);
  l->sizes = new_d_int(10);
  // One array may exist without the other, so both are handed back along with the list.
  if (l->members == nullptr || l->sizes == nullptr) {
    free_d_ptr(l->members);
    free_d_int(l->sizes);
    mem_free(l);
    return nullptr;
  }
  // The count is still 0, so the array entries mean nothing until alph_list_set_first or
  // read_alph_list fills them.
  return l;
}

constexpr alph_slots kListSlots = {
    .size = list_size,
    .find_or_add = list_find_or_add,
    .find = list_find,
    .string_of_id_to_buf = list_print,
    .string_of_id = list_string,
    .write = list_write,
    .release = list_release,
};

alph_o* alph_list_as_alph_o(alph_list* l) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_LIST, l, kListSlots);
  if (a == nullptr) return nullptr;
  if (l->owner == 0) ref_take(l->refcount);
  // The object carries the list's owner, so that a release made with the object's owner is also
  // accepted by release_alph_list.
  a->owner = l->owner;
  return a;
}

int set_int_out(int32_t* p, int32_t value) {
  *p = value;
  return 1;
}

// The new base must not be null, as its owner and size are read. The old base is released first,
// so passing the current base again needs a further reference held elsewhere.
int alph_list_set_first(alph_list* l, alph_o* a) {
  // A list that came from read_alph_list with a null first member has a count above 0 and still
  // nothing to release here.
  if (l->count > 0 && member(l, 0) != nullptr) {
    release_alph_o(member(l, 0), l->owner);
    l->members->data[0] = nullptr;
  }
  if (l->count == 0) {
    if (!ensure_d_ptr(l->members, 1) || !ensure_d_int(l->sizes, 1)) return 0;
    l->count = 1;
  }
  l->members->data[0] = a;
  if (l->owner == a->owner) ref_take(a->refcount);
  l->sizes->data[0] = static_cast<int32_t>(a->size(a));
  // Each entry builds on the one before, so the loop must run upwards. Replacing a base of 256
  // symbols by one of 100, in front of an extension of 44, turns 256 and 300 into 100 and 144;
  // composite ids of the extension taken earlier no longer hold.
  for (uint32_t i = 1; i < l->count; ++i) {
    alph_o* m = member(l, i);
    l->sizes->data[i] = static_cast<int32_t>(m->size(m) + cum(l, i - 1));
  }
  return 1;
}

int alph_list_append(alph_list* l, alph_o* a) {
  // The base has to be set first. This also guarantees that entry n - 1, read below for the
  // cumulative size, exists.
  if (l->count == 0) return 0;
  uint32_t n = l->count;
  // Both arrays get their room before anything is stored, and the count is raised last, so a
  // failed allocation leaves the members and the count as they were.
  if (!ensure_d_ptr(l->members, n + 1) || !ensure_d_int(l->sizes, n + 1)) return 0;
  l->members->data[n] = a;
  if (l->owner == a->owner) ref_take(a->refcount);
  l->sizes->data[n] = static_cast<int32_t>(a->size(a) + cum(l, n - 1));
  l->count = n + 1;
  return 1;
}

int alph_list_release_last(alph_list* l) {
  if (l->count == 0) return 0;
  uint32_t last = l->count - 1;
  alph_o* m = member(l, last);
  // The member is emptied but stays in the list, and the count does not change, so later additions
  // still have a last member to go to.
  clear_alph_o(m);
  // offset_of and not the previous entry, because the last member may also be the first, which
  // starts at 0.
  l->sizes->data[last] = static_cast<int32_t>(m->size(m) + offset_of(l, last));
  return 1;
}

void release_alph_list(alph_list* l, int32_t owner) {
  // A foreign owner is turned away before the count is looked at, unlike the CHAR, INT and FLOAT
  // records, which are freed below count 2 whatever the owner.
  if (l == nullptr || owner != l->owner) return;
  if (l->refcount < 2) {
    for (uint32_t i = 0; i < l->count; ++i)
      if (member(l, i) != nullptr) release_alph_o(member(l, i), owner);
    free_d_ptr(l->members);
    free_d_int(l->sizes);
    mem_free(l);
  } else {
    ref_drop(l->refcount);
  }
}

int write_alph_list(FILE* fp, alph_list* l) {
  write_two_u32(fp, ALPH_LIST_TYPE, ALPH_LIST_VERSION);
  uint32_t index;
  // A list that this stream already holds is written as a reference only, which read_alph_list
  // recognises by flag 0. Nothing follows it, so the reader must stop there too.
  if (find_in_file_cookies(fp, l, &index)) {
    write_bool_int(fp, index);
    return 1;
  }
  write_true_int(fp, add_to_file_cookies(fp, l));
  write_u32(fp, l->count);
  // The sizes cover member 0 as well, although its body is not written.
  for (uint32_t i = 0; i < l->count; ++i) write_u32(fp, cum(l, i));
  // Starts at 1: the base is left out of the file and has to be supplied by the reader, through
  // its first parameter or alph_list_set_first.
  for (uint32_t i = 1; i < l->count; ++i)
    if (!write_alph_o(fp, member(l, i))) return 0;
  return ferror(fp) ? 0 : 1;
}

alph_list* read_alph_list(alph_o* first, FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t type = 0;
  if (!sr_read_u32(&r, &type) || type != ALPH_LIST_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version) || version != ALPH_LIST_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  // The cookie pair (flag, index) then, for a list written here, the count
  // and the cumulative sizes, four bytes each: a count the stream cannot
  // hold is refused before anything is allocated for it.
  uint32_t flag = 0;
  uint32_t index = 0;
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index)) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  // A reference gives back the list already read from this stream, so the caller shares it with
  // the earlier holder. No count is taken here.
  if (flag == 0) return get_object_from_file_cookies<alph_list>(index, fp);
  uint32_t n = 0;
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 4)) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  alph_list* l = new_alph_list();
  if (l == nullptr) return nullptr;
  // From here on, each early return releases the half-read list and the members it has taken.
  std::unique_ptr<alph_list, release_as_owner_fn<release_alph_list>> guard(l);
  if (!ensure_d_ptr(l->members, n) || !ensure_d_int(l->sizes, n)) return nullptr;
  // int32_t and uint32_t may alias: the sizes are read in place.
  if (!sr_read_u32_array(&r, reinterpret_cast<uint32_t*>(l->sizes->data), n)) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  // Set before the members are read, because release_alph_list walks count entries: if member 3 is
  // refused, members 1 and 2 are still reached and released.
  l->count = n;
  if (n > 0) {
    l->members->data[0] = first;
    if (first != nullptr && l->owner == first->owner) ref_take(first->refcount);
  }
  for (uint32_t i = 1; i < n; ++i) {
    alph_o* m = read_alph_o_fs(fp);
    if (m == nullptr) return nullptr;
    // The member may be an object read earlier from the same stream and held elsewhere, so the
    // list takes a reference of its own.
    ref_take(m->refcount);
    l->members->data[i] = m;
  }
  // Recorded under the index its writer gave it, so that a later reference
  // to it resolves to this list.
  if (!set_in_file_cookies(index, l, fp)) return nullptr;
  return guard.release();
}

namespace {

alph_o* refuse_kind(bool compressed) {
  P_THROWF(MV_ERROR,
           compressed ? "Unknown alphabet type." : "error read_alph_o :Unknwon alphabet type.");
  return nullptr;
}

// Reads the kind after the envelope and the (106, tag) pair. `compressed`
// selects the compressed objects' variant.
alph_o* read_band_kind(FILE* fp, uint32_t tag, bool compressed) {
  // Leaving the switch by break raises the unknown-kind message, while a plain null return is for
  // readers that raise their own. A CHAR body cut short therefore counts as an unknown kind.
  switch (tag) {
    case ALPH_TAG_CHAR: {
      alp_ascii* r = read_alp_ascii(fp);
      if (r == nullptr) break;
      alph_o* a = alp_ascii_as_alph_o(r);
      if (a == nullptr) mem_free(r);
      return a;
    }
    case ALPH_TAG_INT: {
      // The file holds no mode for INT or FLOAT, so both are rebuilt with additive weights: mode 1
      // here, whose epsilon is 0, and mode 0 for FLOAT.
      alp_int* r = new_alp_int(1);
      alph_o* a = r ? alp_int_as_alph_o(r) : nullptr;
      if (a == nullptr) mem_free(r);
      return a;
    }
    case ALPH_TAG_FLOAT: {
      alp_float* r = new_alp_float(0);
      alph_o* a = r ? alp_float_as_alph_o(r) : nullptr;
      if (a == nullptr) mem_free(r);
      return a;
    }
    case ALPH_TAG_STRING_DIC: {
      // The two readers take different bodies under the same tag, so the flag has to come from the
      // caller; the stream does not tell them apart.
      ALP_DIC_D143* d = compressed ? read_alp_dic_d143_compress(fp) : read_alp_dic_d143(fp);
      if (d == nullptr) return nullptr;
      alph_o* a = alp_dic_d143_as_alph_o(d);
      if (a == nullptr) rm_alp_dic_d143(d, d->owner);
      return a;
    }
    case ALPH_TAG_HASH_STRING: {
      hash_string* t = read_hash_string(fp);
      if (t == nullptr) return nullptr;
      alph_o* a = new_alph_o_of_hash_string(t);
      if (a == nullptr) free_hash_string(t);
      return a;
    }
    case ALPH_TAG_TOKEN_SEQ:
      return read_alp4_as_alph_o(fp);
    case ALPH_TAG_LIST:
      if (compressed) break;
      {
        alph_list* l = read_alph_list(nullptr, fp);
        if (l == nullptr) return nullptr;
        alph_o* a = alph_list_as_alph_o(l);
        if (a == nullptr) release_alph_list(l, l->owner);
        return a;
      }
    default:
      break;
  }
  return refuse_kind(compressed);
}

alph_o* read_envelope(FILE* fp, bool compressed) {
  stream_reader r = make_stream_reader(fp);
  uint32_t magic = 0;  // not compared
  uint32_t version = 0;
  if (!sr_read_u32(&r, &magic) || !sr_read_u32(&r, &version) || version != ALPH_O_VERSION) {
    if (compressed)
      P_THROWF(MV_ERROR, "Unknown version.");
    else
      P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nUnknown version.\n", __FILE__, __LINE__,
               "read_alph_o");
    return nullptr;
  }
  // The cookie pair, then the (106, tag) pair of an alphabet written here. A
  // stream that ends inside them is refused like an unknown kind.
  uint32_t flag = 0;
  uint32_t index = 0;
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index)) return refuse_kind(compressed);
  // A reference has no header pair after it, so this return must come before the next two words
  // are read.
  if (flag == 0) return get_object_from_file_cookies<alph_o>(index, fp);
  uint32_t first = 0;
  uint32_t tag = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &tag)) return refuse_kind(compressed);
  alph_o* a = read_band_kind(fp, tag, compressed);
  // Recorded under the index found in the file and not by order of reading, since alphabets nested
  // in the body have been read and recorded before this one.
  set_in_file_cookies(index, a, fp);
  return a;
}

}  // namespace

alph_o* read_alph_o_fs(FILE* fp) { return read_envelope(fp, false); }
alph_o* read_alph_o_compress(FILE* fp) { return read_envelope(fp, true); }

alph_o* init_alph_o_from_type(uint32_t tag) {
  switch (tag) {
    case ALPH_TAG_CHAR:
      return new_alp_ascii_alph_o('0');
    case ALPH_TAG_STRING_DIC:
      return new_string_alph_o(10000);
    case ALPH_TAG_TOKEN_SEQ: {
      alp4* r = new_alp4(100, nullptr, 0);
      alph_o* a = r ? alp4_as_alph_o(r) : nullptr;
      if (a == nullptr && r != nullptr) release_alp4(r, 0);
      return a;
    }
    case ALPH_TAG_INT: {
      alp_int* r = new_alp_int(1);
      alph_o* a = r ? alp_int_as_alph_o(r) : nullptr;
      if (a == nullptr) mem_free(r);
      return a;
    }
    // FLOAT, hash string and composite tags end here too, so copy_alph_o_by_type gives null for
    // alphabets of those kinds.
    default:
      P_THROWF(MV_ERROR, "I can't create this type of alphabet in init_alph_o_from_type");
      return nullptr;
  }
}

alph_o* init_alph_o_from_type_of(const alph_o* a) { return init_alph_o_from_type(a->tag); }

alph_o* copy_alph_o_by_type(alph_o* a) {
  alph_o* c = init_alph_o_from_type(a->tag);
  if (c == nullptr) return nullptr;
  d_string* s = new_d_string(100);
  if (s == nullptr) {
    release_alph_o(c, 0);
    return nullptr;
  }
  uint32_t n = a->size(a);
  // An alphabet without a finite size has no symbols to carry over, so for INT the new alphabet is
  // already the whole copy.
  if (n != MV_NONE)
    for (uint32_t id = 0; id < n; ++id) {
      // Symbols travel as text in ascending id order, which is what keeps ids equal in kinds that
      // number by addition. The one string buffer is filled anew for each id.
      a->string_of_id(a, s, id);
      c->find_or_add(c, get_d_string(s));
    }
  free_d_string(s);
  return c;
}

int all_char_alph_o(const alph_o* a, const alph_o* b, const alph_o* c) {
  return a->tag == ALPH_TAG_CHAR && b->tag == ALPH_TAG_CHAR && c->tag == ALPH_TAG_CHAR;
}

void print_alph_o(FILE* stream, const alph_o* a, int flag) {
  fputs("ALPH_O: alphabet\n", stream);
  if (a->tag == ALPH_TAG_STRING_DIC)
    print_alp_dic_d143(stream, static_cast<ALP_DIC_D143*>(a->impl), flag);
}

void list_alph_o(FILE* stream, alph_o* a) {
  if (a->tag == ALPH_TAG_STRING_DIC) {
    list_alp_dic_d143(stream, static_cast<ALP_DIC_D143*>(a->impl));
    return;
  }
  d_string* s = new_d_string(100);
  if (s == nullptr) return;
  uint32_t n = a->size(a);
  if (n != MV_NONE)
    for (uint32_t id = 0; id < n; ++id) {
      a->string_of_id(a, s, id);
      // Written by length and not as a C string, because a symbol can hold a zero byte, as id 0 of
      // a CHAR alphabet does.
      fwrite(get_d_string(s), 1, length_d_string(s), stream);
      fputc('\n', stream);
    }
  free_d_string(s);
}

const char* alph_kind_name(const alph_o* a) {
  switch (a->tag) {
    case ALPH_TAG_CHAR:
      return "CHAR";
    case ALPH_TAG_INT:
      return "INT";
    case ALPH_TAG_FLOAT:
      return "FLOAT";
    // A catch-all: dictionaries, hash strings, token sequences and composites are all called
    // STRING, so the name does not lead back to a single tag.
    default:
      return "STRING";
  }
}
