// code_o: the integer code record, its five kinds' slot tables, the ALPHA0
// code and the choice of a code by cost.
#include "mvzp/code_o.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "mvdt/hash_long.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvzp/alpha_n.h"
#include "mvzp/bit_vector.h"
#include "mvzp/elias_codes.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

// Negation is done in unsigned arithmetic so that INT32_MIN, whose magnitude does not fit int32_t,
// yields 2147483648 without overflow.
inline uint32_t abs_u32(int32_t x) {
  return x < 0 ? static_cast<uint32_t>(0u - static_cast<uint32_t>(x)) : static_cast<uint32_t>(x);
}

// ---- shared defaults ----

uint32_t missing_encode(const code_o*, bit_vector*, uint32_t, int32_t) {
  // A slot that a kind does not support points here, so a call through the record raises an error
  // instead of jumping through a null pointer. HF_ASCII uses this pair for its signed slots. The 0
  // returned means that no bits were written.
  P_THROWF(MV_ERROR, "Function not implemented");
  return 0;
}
int32_t missing_decode(const code_o*, const bit_vector*, uint32_t, uint32_t* length) {
  P_THROWF(MV_ERROR, "Function not implemented");
  if (length) *length = 0;
  return 0;
}
// Stands in the size_in_bits slot of ALPHA0, gamma, delta and alpha_n; HF_ASCII reports a real bit
// count there.
uint64_t zero_size(const code_o*) { return 0; }
int check_one(const code_o*) { return 1; }
// For kinds whose record can be used as it is; the result is the argument itself, not a new
// reference.
code_o* final_self(code_o* c) { return c; }

// The slots of one kind, copied into every record of that kind.
struct code_kind {
  uint32_t tag;
  code_write_fn write;
  code_read_fn read;
  code_size_fn size;
  code_size_fn size_in_bits;
  code_encode_fn encode;
  code_decode_fn decode;
  code_encode_fn encode_signed;
  code_decode_fn decode_signed;
  code_release_fn release;
  code_final_fn final_code;
  code_check_fn check;
  // May be null, unlike the other slots; serialize_code_o tests it before calling.
  code_serialize_fn serialize;
};

// Evaluated at compile time for each kind table, so a slot forgotten in a table stops the build
// instead of failing at a call. The serialize slot is left out because gamma and delta have none.
constexpr bool filled(const code_kind& k) {
  return k.write && k.read && k.size && k.size_in_bits && k.encode && k.decode && k.encode_signed &&
         k.decode_signed && k.release && k.final_code && k.check;
}

// Ownership of object moves to the record only on success; after a null result the caller still
// has to release it. The zeroed allocation starts refcount at 0, which release_with treats like a
// single holder.
code_o* make_code(const code_kind& k, void* object) {
  code_o* c = static_cast<code_o*>(mem_calloc(sizeof(code_o)));
  if (c == nullptr) return nullptr;
  c->write = k.write;
  c->read = k.read;
  c->size = k.size;
  c->size_in_bits = k.size_in_bits;
  c->encode = k.encode;
  c->decode = k.decode;
  c->encode_signed = k.encode_signed;
  c->decode_signed = k.decode_signed;
  c->release = k.release;
  c->final_code = k.final_code;
  c->check = k.check;
  c->serialize = k.serialize;
  c->object = object;
  // A record without an object carries MV_NONE until a read function attaches one and sets the
  // real tag.
  c->tag = object ? k.tag : MV_NONE;
  return c;
}

// Frees the record at a count below 2 (after free_object), else decrements.
template <class F>
void release_with(code_o* c, F free_object) {
  if (c == nullptr) return;
  // Counts 0 and 1 both mean the last holder, so a record that was never shared is freed by its
  // first release. The unsigned cast sends a negative count down the decrement path.
  if (static_cast<uint32_t>(c->refcount) < 2) {
    free_object(c->object);
    mem_free(c);
  } else {
    ref_drop(c->refcount);
  }
}

// ---- HF_ASCII ----

const HF_ASCII* hf_of(const code_o* c) { return static_cast<const HF_ASCII*>(c->object); }
int hf_write(const code_o* c, FILE* f) {
  // The tag goes first because read_code_o consumes it to pick the kind; hf_read then starts at
  // the body.
  write_u32(f, HF_ASCII_CODE_TAG);
  return write_hf_ascii_v1(f, hf_of(c));
}
int hf_read(code_o* c, FILE* f) {
  HF_ASCII* h = read_hf_ascii(f);
  // The object is attached only after a successful read. read_code_o depends on this: on failure
  // it frees the bare record and nothing else.
  if (h == nullptr) return 0;
  c->object = h;
  c->tag = HF_ASCII_CODE_TAG;
  return 1;
}
uint64_t hf_size(const code_o* c) { return align8(sizeof(code_o)) + image_size_hf_ascii(hf_of(c)); }
uint64_t hf_bits(const code_o* c) { return image_bits_hf_ascii(hf_of(c)); }
uint32_t hf_encode(const code_o* c, bit_vector* v, uint32_t pos, int32_t x) {
  // A negative x turns into a large unsigned symbol, since this code works on unsigned symbols.
  return encode_bv_hf_ascii(v, pos, static_cast<uint32_t>(x), hf_of(c));
}
int32_t hf_decode(const code_o* c, const bit_vector* v, uint32_t pos, uint32_t* length) {
  return static_cast<int32_t>(decode_symbol_hf_ascii(hf_of(c), v, pos, length));
}
void hf_release(code_o* c, int32_t) {
  release_with(c, [](void* o) { free_hf_ascii(static_cast<HF_ASCII*>(o)); });
}
void hf_mapped_release(code_o* c, int32_t) {
  release_with(c, [](void* o) { free_hf_ascii_wrapper(static_cast<HF_ASCII*>(o)); });
}
// With code words present the same record comes back. Otherwise the result is a new record over a
// copy, and c stays with the caller, who must compare the two pointers to know whether there is a
// second record to release.
code_o* hf_final(code_o* c) {
  if (hf_of(c) == nullptr || hf_of(c)->codeword != nullptr) return c;
  HF_ASCII* copy = copy_hf_ascii(hf_of(c));
  if (copy == nullptr) return nullptr;
  code_o* r = hf_ascii_code_o(copy);
  if (r == nullptr) free_hf_ascii(copy);
  return r;
}
uint64_t hf_serialize(const code_o* c, void* dst) {
  char* t = static_cast<char*>(dst);
  // The record is copied whole, function pointers included, and just its object is redirected to
  // the place after it. The stored function pointers are not used on loading:
  // offset_pointers_code_o takes the tag and the object and fills the slots from its own table.
  code_o rec = *c;
  rec.object = t + align8(sizeof(code_o));
  std::memcpy(t, &rec, sizeof rec);
  return align8(sizeof(code_o)) + serialize_hf_ascii(t + align8(sizeof(code_o)), hf_of(c));
}

constexpr code_kind hf_kind{
    HF_ASCII_CODE_TAG, hf_write,       hf_read,    hf_size,  hf_bits,   hf_encode,   hf_decode,
    missing_encode,    missing_decode, hf_release, hf_final, check_one, hf_serialize};
// Differs from hf_kind in the release slot alone: the object of a mapped record is a wrapper over
// image data, so it goes to free_hf_ascii_wrapper.
constexpr code_kind hf_mapped_kind{HF_ASCII_CODE_TAG, hf_write,          hf_read,   hf_size,
                                   hf_bits,           hf_encode,         hf_decode, missing_encode,
                                   missing_decode,    hf_mapped_release, hf_final,  check_one,
                                   hf_serialize};
static_assert(filled(hf_kind) && filled(hf_mapped_kind));

// ---- ALPHA0 ----

const ALPHA0* a0_of(const code_o* c) { return static_cast<const ALPHA0*>(c->object); }
int a0_write(const code_o* c, FILE* f) {
  write_u32(f, ALPHA0_CODE_TAG);
  return write_alpha0(f, a0_of(c));
}
int a0_read(code_o* c, FILE* f) {
  ALPHA0* a = read_alpha0(f);
  if (a == nullptr) return 0;
  c->object = a;
  c->tag = ALPHA0_CODE_TAG;
  return 1;
}
// Must match the layout of a0_serialize, which returns this value as the number of bytes it used.
uint64_t a0_size(const code_o*) { return align8(sizeof(code_o)) + align8(sizeof(ALPHA0)); }
uint32_t a0_encode(const code_o* c, bit_vector* v, uint32_t pos, int32_t x) {
  return encode_alpha0(v, a0_of(c), pos, x);
}
int32_t a0_decode(const code_o* c, const bit_vector* v, uint32_t pos, uint32_t* length) {
  return decode_alpha0(a0_of(c), v, pos, length);
}
void a0_release(code_o* c, int32_t) {
  release_with(c, [](void* o) { free_alpha0(static_cast<ALPHA0*>(o)); });
}
void a0_mapped_release(code_o* c, int32_t) {
  // The ALPHA0 of a mapped record lies inside the image, so the last release frees the code_o and
  // leaves the object alone.
  release_with(c, [](void*) {});
}
uint64_t a0_serialize(const code_o* c, void* dst) {
  char* t = static_cast<char*>(dst);
  code_o rec = *c;
  rec.object = t + align8(sizeof(code_o));
  std::memcpy(t, &rec, sizeof rec);
  copy_padded(t + align8(sizeof(code_o)), a0_of(c), sizeof(ALPHA0));
  return a0_size(c);
}

// The signed slots repeat the plain ones, because the ALPHA0 record itself says whether a sign bit
// is stored.
constexpr code_kind a0_kind{ALPHA0_CODE_TAG, a0_write,  a0_read,     a0_size,   zero_size,
                            a0_encode,       a0_decode, a0_encode,   a0_decode, a0_release,
                            final_self,      check_one, a0_serialize};
constexpr code_kind a0_mapped_kind{
    ALPHA0_CODE_TAG, a0_write,  a0_read,           a0_size,    zero_size, a0_encode,   a0_decode,
    a0_encode,       a0_decode, a0_mapped_release, final_self, check_one, a0_serialize};
static_assert(filled(a0_kind) && filled(a0_mapped_kind));

// ---- gamma and delta ----

const elias_params* el_of(const code_o* c) { return static_cast<const elias_params*>(c->object); }
int gamma_write(const code_o* c, FILE* f) {
  write_u32(f, GAMMA_CODE_TAG);
  return write_gamma(f, el_of(c));
}
int delta_write(const code_o* c, FILE* f) {
  write_u32(f, DELTA_CODE_TAG);
  return write_delta(f, el_of(c));
}
int gamma_read(code_o* c, FILE* f) {
  elias_params* p = read_gamma(f);
  if (p == nullptr) return 0;
  c->object = p;
  c->tag = GAMMA_CODE_TAG;
  return 1;
}
int delta_read(code_o* c, FILE* f) {
  elias_params* p = read_delta(f);
  if (p == nullptr) return 0;
  c->object = p;
  c->tag = DELTA_CODE_TAG;
  return 1;
}
uint64_t el_size(const code_o*) { return 12; }
uint32_t gamma_enc(const code_o* c, bit_vector* v, uint32_t pos, int32_t x) {
  return encode_gamma(v, el_of(c), pos, x);
}
int32_t gamma_dec(const code_o* c, const bit_vector* v, uint32_t pos, uint32_t* length) {
  return decode_gamma(v, el_of(c), pos, length);
}
uint32_t delta_enc(const code_o* c, bit_vector* v, uint32_t pos, int32_t x) {
  return encode_delta(v, el_of(c), pos, x);
}
int32_t delta_dec(const code_o* c, const bit_vector* v, uint32_t pos, uint32_t* length) {
  return decode_delta(v, el_of(c), pos, length);
}
void gamma_rel(code_o* c, int32_t owner) {
  // The owner argument reaches release_gamma only when the code_o itself goes away; releases that
  // merely lower the count leave the parameters untouched.
  release_with(c, [owner](void* o) { release_gamma(static_cast<elias_params*>(o), owner); });
}
void delta_rel(code_o* c, int32_t owner) {
  release_with(c, [owner](void* o) { release_delta(static_cast<elias_params*>(o), owner); });
}

// The null serialize slot makes serialize_code_o raise an error for this kind.
constexpr code_kind gamma_kind{GAMMA_CODE_TAG, gamma_write, gamma_read, el_size,   zero_size,
                               gamma_enc,      gamma_dec,   gamma_enc,  gamma_dec, gamma_rel,
                               final_self,     check_one,   nullptr};
constexpr code_kind delta_kind{DELTA_CODE_TAG, delta_write, delta_read, el_size,   zero_size,
                               delta_enc,      delta_dec,   delta_enc,  delta_dec, delta_rel,
                               final_self,     check_one,   nullptr};
static_assert(filled(gamma_kind) && filled(delta_kind));

// ---- alpha_n ----

const alpha_n* an_of(const code_o* c) { return static_cast<const alpha_n*>(c->object); }
int an_write(const code_o* c, FILE* f) {
  write_u32(f, ALPHA_N_CODE_TAG);
  return write_alpha_n(f, an_of(c));
}
int an_read(code_o* c, FILE* f) {
  alpha_n* a = read_alpha_n(f);
  if (a == nullptr) return 0;
  c->object = a;
  c->tag = ALPHA_N_CODE_TAG;
  return 1;
}
uint64_t an_size(const code_o* c) { return header_cost_alpha_n(an_of(c)) / 8; }
uint32_t an_enc(const code_o* c, bit_vector* v, uint32_t pos, int32_t x) {
  return encode_alpha_n(v, an_of(c), pos, x);
}
int32_t an_dec(const code_o* c, const bit_vector* v, uint32_t pos, uint32_t* length) {
  return decode_alpha_n(an_of(c), v, pos, length);
}
void an_rel(code_o* c, int32_t) {
  release_with(c, [](void* o) { free_alpha_n(static_cast<alpha_n*>(o)); });
}
// The bytes come from the alpha_n record and its parts alone, with no code_o record in front.
uint64_t an_serialize(const code_o* c, void* dst) { return serialize_alpha_n(dst, an_of(c)); }

constexpr code_kind an_kind{ALPHA_N_CODE_TAG, an_write,  an_read,     an_size, zero_size,
                            an_enc,           an_dec,    an_enc,      an_dec,  an_rel,
                            final_self,       check_one, an_serialize};
static_assert(filled(an_kind));

// ---- candidates of the code choice ----

enum class candidate { alpha0, gamma, delta, alpha_n };

// Builds the parameters of the chosen kind and wraps them in a code_o. N matters for alpha_n
// alone. A failed wrapper has not taken the parameters over, so each branch frees them before
// returning null.
code_o* build_candidate(candidate k, uint32_t N, const int32_t* values, size_t n) {
  switch (k) {
    case candidate::alpha0: {
      ALPHA0* a = build_alpha0(values, n);
      if (a == nullptr) return nullptr;
      code_o* c = alpha0_code_o(a);
      if (c == nullptr) free_alpha0(a);
      return c;
    }
    case candidate::gamma:
    case candidate::delta: {
      elias_params* p = k == candidate::gamma ? build_gamma(values, n) : build_delta(values, n);
      if (p == nullptr) return nullptr;
      code_o* c = k == candidate::gamma ? gamma_code_o(p) : delta_code_o(p);
      if (c == nullptr) {
        mem_free(p);
        return nullptr;
      }
      return c;
    }
    case candidate::alpha_n: {
      alpha_n* a = build_alpha_n_top(n, values, N);
      if (a == nullptr) return nullptr;
      code_o* c = alpha_n_code_o(a);
      if (c == nullptr) free_alpha_n(a);
      return c;
    }
  }
  return nullptr;
}

// An empty list has nothing to divide by, so its total is returned unchanged.
double per_value(double total, size_t n) { return n ? total / static_cast<double>(n) : total; }

}  // namespace

// ---- generic ----

code_o* read_code_o(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t tag = 0;
  if (!sr_read_u32(&r, &tag)) {
    P_THROWF(MV_ERROR, "ADD MESSAGE.");
    return nullptr;
  }
  code_o* c;
  switch (tag) {
    case DELTA_CODE_TAG:
      c = new_delta_code_o();
      break;
    case ALPHA0_CODE_TAG:
      c = new_alpha0_code_o();
      break;
    case ALPHA_N_CODE_TAG:
      c = new_alpha_n_code_o();
      break;
    case HF_ASCII_CODE_TAG:
      c = new_hf_ascii_code_o();
      break;
    case GAMMA_CODE_TAG:
      c = new_gamma_code_o();
      break;
    default:
      P_THROWF(MV_ERROR, "ADD MESSAGE.");
      return nullptr;
  }
  if (c == nullptr) return nullptr;
  // An empty record of the right kind is made first and its own read slot fills it. A failed read
  // has attached no object, so freeing the record is enough and the release slot is not needed.
  if (!c->read(c, file)) {
    mem_free(c);
    return nullptr;
  }
  return c;
}

uint64_t serialize_code_o(void* dst, const code_o* code) {
  if (code->serialize == nullptr) {
    P_THROWF(MV_ERROR, "ADD MESSAGE.");
    return 0;
  }
  return code->serialize(code, dst);
}

uint64_t serialize_to_file_code_o(FILE*, const code_o*) {
  P_THROWF(MV_ERROR, "Function not implemented");
  return 0;
}

code_o* offset_pointers_code_o(const void* record, const image_reloc* r) {
  // The image record is checked and then copied to a local before a field is used. Just HF_ASCII
  // and ALPHA0 images can be loaded; other tags end in the error at the bottom.
  if (!image_check(r, record, sizeof(code_o), 8)) return image_refuse(), nullptr;
  code_o rec;
  std::memcpy(&rec, record, sizeof rec);
  if (rec.tag == HF_ASCII_CODE_TAG) {
    const void* obj;
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.object), 1, sizeof(HF_ASCII), 8, &obj) ||
        obj == nullptr)
      return image_refuse(), nullptr;
    // The wrapper is built before the code_o, so it has to be freed by hand if the record cannot
    // be allocated.
    HF_ASCII* h = offset_pointers_hf_ascii(obj, r);
    if (h == nullptr) return nullptr;
    code_o* c = make_code(hf_mapped_kind, h);
    if (c == nullptr) free_hf_ascii_wrapper(h);
    return c;
  }
  if (rec.tag == ALPHA0_CODE_TAG) {
    const void* obj;
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.object), 1, sizeof(ALPHA0), 4, &obj) ||
        obj == nullptr)
      return image_refuse(), nullptr;
    const ALPHA0* a = static_cast<const ALPHA0*>(obj);
    // The same limit as in read_alpha0: 32 magnitude bits, plus one for the sign when the unsigned
    // flag is clear. A wider field would not fit the 32-bit reads and writes of the bit vector.
    if (a->width > (a->unsigned_flag ? 32u : 33u)) return image_refuse(), nullptr;
    // The object is used in place, so the image must outlive this record. Nothing was allocated
    // before make_code, so its null result needs no cleanup.
    return make_code(a0_mapped_kind, const_cast<ALPHA0*>(a));
  }
  P_THROWF(MV_ERROR, "ADD MESSAGE.");
  return nullptr;
}

// A record without a check slot counts as valid.
int call_check_code_o(const code_o* code) { return code->check ? code->check(code) : 1; }

// ---- wrappers ----

code_o* hf_ascii_code_o(HF_ASCII* hf) { return make_code(hf_kind, hf); }
code_o* alpha0_code_o(ALPHA0* record) { return make_code(a0_kind, record); }
code_o* alpha_n_code_o(alpha_n* record) { return make_code(an_kind, record); }
code_o* delta_code_o(elias_params* record) {
  code_o* c = make_code(delta_kind, record);
  // Parameters with owner 0 are reference-counted, so the new record takes its own reference. It
  // does so after the allocation succeeded, leaving the count unchanged on failure.
  if (c && record && record->owner == 0) ref_take(record->refcount);
  return c;
}
code_o* gamma_code_o(elias_params* record) {
  code_o* c = make_code(gamma_kind, record);
  if (c && record && record->owner == 0) ref_take(record->refcount);
  return c;
}
code_o* new_hf_ascii_code_o() { return make_code(hf_kind, nullptr); }
code_o* new_alpha0_code_o() { return make_code(a0_kind, nullptr); }
code_o* new_alpha_n_code_o() { return make_code(an_kind, nullptr); }
code_o* new_delta_code_o() {
  code_o* c = make_code(delta_kind, nullptr);
  // make_code leaves MV_NONE when there is no object; here the tag is set at once, so it is
  // already right before delta_read runs.
  if (c) c->tag = DELTA_CODE_TAG;
  return c;
}
code_o* new_gamma_code_o() {
  code_o* c = make_code(gamma_kind, nullptr);
  if (c) c->tag = GAMMA_CODE_TAG;
  return c;
}

// ---- choice ----

code_o* build_code_o(const int32_t* values, size_t n, int level) {
  // ALPHA0 is the starting choice and each later candidate must be strictly cheaper, so ties go to
  // the earlier one: ALPHA0, gamma, delta, then alpha_n by rising N.
  candidate kind = candidate::alpha0;
  uint32_t best_n = 0;
  // A cost of UINT64_MAX means its trial build ran out of memory (the memory
  // handler returned): the choice is then unreliable and the build fails.
  const uint64_t a0 = cost_alpha0(values, n);
  if (a0 == UINT64_MAX) return nullptr;
  // The gamma and delta costs are averages per value while this one is a total, so it is divided
  // to make them comparable.
  double best = per_value(static_cast<double>(a0), n);
  const double g = average_cost_gamma(values, n);
  if (g < best) {
    best = g;
    kind = candidate::gamma;
  }
  const double d = average_cost_delta(values, n);
  if (d < best) {
    best = d;
    kind = candidate::delta;
  }
  static const uint32_t Ns[] = {2, 5, 10, 100};
  // Level 0 or below compares the first three kinds alone, level 1 adds N = 2 and 5, and higher
  // levels try all four sizes. Each size costs a full trial build.
  const int tried = level <= 0 ? 0 : level == 1 ? 2 : 4;
  for (int i = 0; i < tried; ++i) {
    // This total includes the header of the code, whereas cost_alpha0 counts value bits alone. Two
    // frequent values add at least 4 x 2 + 40 = 48, which is 4.8 per value on a list of ten, so
    // short lists lean towards the other kinds.
    const uint64_t total = cost_alpha_n_top(n, values, Ns[i]);
    if (total == UINT64_MAX) return nullptr;
    const double c = per_value(static_cast<double>(total), n);
    if (c < best) {
      best = c;
      kind = candidate::alpha_n;
      best_n = Ns[i];
    }
  }
  // The trial codes were discarded after costing, so the winner is built again from the values.
  return build_candidate(kind, best_n, values, n);
}

code_o* build_best_code_o(const int32_t* values, size_t n) { return build_code_o(values, n, 2); }

// ---- ALPHA0 ----

ALPHA0* new_alpha0() {
  ALPHA0* a = static_cast<ALPHA0*>(mem_alloc(sizeof(ALPHA0)));
  if (a == nullptr) return nullptr;
  a->unsigned_flag = 1;
  // MV_NONE is a placeholder until a value has been counted. It is still an ordinary int32_t to
  // the encoder, which compares values with it.
  a->frequent = static_cast<int32_t>(MV_NONE);
  a->width = 0;
  return a;
}

void free_alpha0(ALPHA0* record) { mem_free(record); }

ALPHA0* build_alpha0(const int32_t* values, size_t n) {
  ALPHA0* a = new_alpha0();
  if (a == nullptr) return nullptr;
  uint32_t mag_bits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (values[i] < 0) a->unsigned_flag = 0;
    // The width covers all values, including the one that becomes frequent and is then written as
    // a single bit. It is the price of the others only.
    mag_bits = std::max(mag_bits, bits_of_u32(abs_u32(values[i])));
  }
  // The sign bit is part of width. For 3, -5, 3 the largest magnitude needs 3 bits and the sign
  // one more, so width = 4. An empty list keeps width 0.
  a->width = n ? mag_bits + (a->unsigned_flag ? 0 : 1) : 0;
  std::unordered_map<int32_t, uint64_t> count;
  uint64_t best = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t c = ++count[values[i]];
    // The strict comparison gives a tie to the value that reaches the top count first: in 7, 4, 4,
    // 7 both occur twice, but 4 gets there first and stays.
    if (c > best) {
      best = c;
      a->frequent = values[i];
    }
  }
  return a;
}

uint32_t length_alpha0(const ALPHA0* a, int32_t value) {
  // One flag bit comes first in both cases. With width 4 the frequent value costs 1 bit and any
  // other costs 5.
  return value == a->frequent ? 1 : a->width + 1;
}

uint64_t cost_alpha0(const int32_t* values, size_t n) {
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> a(build_alpha0(values, n));
  // UINT64_MAX marks a failed build; build_code_o gives up on seeing it rather than choosing from
  // incomplete costs.
  if (!a) return UINT64_MAX;
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += length_alpha0(a.get(), values[i]);
  return s;
}

// A 1 bit stands for the frequent value; a 0 bit is followed by width bits. With frequent 3, width
// 4 and a sign bit, -5 becomes 0, 1, 101: flag, sign, magnitude. The value must fit the width the
// record was built for, since higher magnitude bits are not stored.
uint32_t encode_alpha0(bit_vector* v, const ALPHA0* a, uint32_t pos, int32_t value) {
  if (value == a->frequent) {
    set_bit_bit_vector(v, pos, 1);
    return 1;
  }
  set_bit_bit_vector(v, pos, 0);
  if (a->unsigned_flag) {
    if (a->width) write_bits_bit_vector(v, pos + 1, a->width, static_cast<uint32_t>(value));
  } else if (a->width) {
    set_bit_bit_vector(v, pos + 1, value < 0 ? 1 : 0);
    // With a sign bit present, width 1 leaves no room for a magnitude, so just the sign is
    // written.
    if (a->width > 1) write_bits_bit_vector(v, pos + 2, a->width - 1, abs_u32(value));
  }
  return a->width + 1;
}

int32_t decode_alpha0(const ALPHA0* a, const bit_vector* v, uint32_t pos, uint32_t* length) {
  if (get_bit_bit_vector(v, pos)) {
    if (length) *length = 1;
    return a->frequent;
  }
  // The length comes from the record and not from the bits, so a caller can step to the next value
  // even where the payload reads as zeros.
  if (length) *length = a->width + 1;
  if (a->width == 0) return 0;
  if (a->unsigned_flag) return static_cast<int32_t>(get_bits_bit_vector(v, pos + 1, a->width));
  const int neg = get_bit_bit_vector(v, pos + 1);
  const uint32_t m = a->width > 1 ? get_bits_bit_vector(v, pos + 2, a->width - 1) : 0;
  // Negating as unsigned also restores INT32_MIN, whose magnitude 2147483648 has no positive
  // int32_t.
  return neg ? static_cast<int32_t>(0u - m) : static_cast<int32_t>(m);
}

// Extends a record one value at a time, as build_alpha0 would over the whole list. The caller
// keeps *best_count and counts between calls; they belong to this one record.
void add_value_alpha0(ALPHA0* a, int32_t value, uint32_t* best_count, hash_long* counts) {
  if (value < 0 && a->unsigned_flag) {
    a->unsigned_flag = 0;
    // The first negative value adds a sign bit to all fields, so the width already reached grows
    // by one. Going from width 3 to a first value of -2 gives 4, and the 2 + 1 = 3 bits that -2
    // needs raise it no further.
    ++a->width;
  }
  const uint32_t b = bits_of_u32(abs_u32(value)) + (a->unsigned_flag ? 0 : 1);
  if (b > a->width) a->width = b;
  const uint32_t key = static_cast<uint32_t>(value);
  uint32_t c = find_hash_long(key, counts);
  // MV_NONE from the lookup means the value has not been seen, so its count starts at 1.
  c = c == MV_NONE ? 1 : c + 1;
  add_hash_long(counts, key, c);
  // As in build_alpha0, a value must exceed the best count to take over, so ties keep the current
  // one.
  if (c > *best_count) {
    *best_count = c;
    a->frequent = value;
  }
}

int write_alpha0(FILE* file, const ALPHA0* a) {
  write_u32(file, a->unsigned_flag);
  write_u32(file, static_cast<uint32_t>(a->frequent));
  write_u32(file, a->width);
  return std::ferror(file) ? 0 : 1;
}

ALPHA0* read_alpha0(FILE* file) {
  stream_reader r = make_stream_reader(file);
  uint32_t flag = 0, freq = 0, width = 0;
  // The reads run in file order and stop at the first failure. A width too large for the bit
  // vector's 32-bit fields is refused together with a short body.
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &freq) || !sr_read_u32(&r, &width) ||
      width > (flag ? 32u : 33u)) {
    P_THROWF(MV_ERROR, "Invalid ALPHA0 body.\n");
    return nullptr;
  }
  ALPHA0* a = new_alpha0();
  if (a == nullptr) return nullptr;
  // Any non-zero flag is stored as 1, so a record read from a file matches a built one.
  a->unsigned_flag = flag ? 1 : 0;
  a->frequent = static_cast<int32_t>(freq);
  a->width = width;
  return a;
}

// ---- analysis ----

ALPHA0* alpha0_of_stdin() {
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> v(read_numbers_file(stdin, &n));
  return v ? build_alpha0(v.get(), n) : nullptr;
}

double average_cost_alpha0_file(FILE* file) {
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> v(read_numbers_file(file, &n));
  // The stream returns to its start even when reading failed, so the same file can be measured
  // again by another function.
  std::rewind(file);
  if (!v || n == 0) return 0;
  return per_value(static_cast<double>(cost_alpha0(v.get(), n)), n);
}

uint32_t cost_offset(int32_t x) {
  // Tested first, because 1 would otherwise fall into the 9-bit class like 0 and -1.
  if (x == 1) return 1;
  // Widened to 64 bits so that INT32_MIN can be negated; it then exceeds the last limit and raises
  // the error. At a class border, 63 costs 9 and 64 costs 17.
  const int64_t a = x < 0 ? -int64_t{x} : int64_t{x};
  if (a <= 63) return 9;
  if (a <= 8191) return 17;
  if (a <= 1048576) return 25;
  if (a <= 268435456) return 33;
  P_THROWF(MV_ERROR, "error cost_offset: n = %d is too big\n", x);
  return 0;
}

double average_cost_offset(const int32_t* values, size_t n) {
  // A value that is too big raises its error and adds 0, but it still counts in n.
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += cost_offset(values[i]);
  return per_value(s, n);
}

double cost_offset_file(FILE* file) {
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> v(read_numbers_file(file, &n));
  return v ? average_cost_offset(v.get(), n) : 0;
}

uint32_t cost_one_or_17(int32_t x) { return x == 1 ? 1 : 17; }

double cost_one_or_17_file(FILE* file) {
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> v(read_numbers_file(file, &n));
  if (!v) return 0;
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += cost_one_or_17(v.get()[i]);
  return per_value(s, n);
}

void print_costs_ncode(FILE* file, const int32_t* values, size_t n) {
  // The ALPHA line shows the cost_offset classes, for comparison; build_code_o has no such
  // candidate. The figures are per value, and the sizes of N below are those build_code_o tries.
  std::fprintf(file, "ALPHA : %f\n", average_cost_offset(values, n));
  std::fprintf(file, "ALPHA0 : %f\n", per_value(static_cast<double>(cost_alpha0(values, n)), n));
  std::fprintf(file, "DELTA : %f\n", average_cost_delta(values, n));
  std::fprintf(file, "GAMMA : %f\n", average_cost_gamma(values, n));
  for (uint32_t N : {2u, 5u, 10u, 100u})
    std::fprintf(file, "ALPHA_N (N=%d) : %f\n", static_cast<int>(N),
                 per_value(static_cast<double>(cost_alpha_n_top(n, values, N)), n));
}

uint32_t log2_histogram_file(FILE* file, d_int* counts) {
  // All 32 counters are cleared before the file is read, so they are valid zeros even when reading
  // fails. Previous contents are lost.
  for (uint32_t i = 0; i < 32; ++i) set_d_int(counts, i, 0);
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> v(read_numbers_file(file, &n));
  if (!v) return 0;
  uint32_t largest = 0;
  for (size_t i = 0; i < n; ++i) {
    // Values are grouped by the highest set bit of their magnitude: 0, 1 and -1 go to counter 0, 5
    // to counter 2 and -8 to counter 3. INT32_MIN reaches 31, the last counter.
    const uint32_t b = floor_log2(abs_u32(v.get()[i]));
    set_d_int(counts, b, get_d_int(counts, b) + 1);
    largest = std::max(largest, b);
  }
  // A result of 0 can mean an empty or unreadable file as well as values of magnitude at most 1;
  // counter 0 tells them apart.
  return largest;
}
