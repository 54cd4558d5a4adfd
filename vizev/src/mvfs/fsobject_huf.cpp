// Counting labels, state types and arrival distances of finite-state objects
// and building their codes.
#include "mvfs/fsobject_huf.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/reg_mapping.h"

namespace {

// Calls f(source, buffer) for every transition of the object, state by
// state. Returns 0 when no transition buffer could be had.
template <class F>
int for_each_trans(FSOBJECT* fso, F f) {
  // A null buffer means f is never called, so the 0 returned here lets callers tell this failure
  // from an object that simply has no transitions, which returns 1.
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return 0;
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* t = fso->firstTransX(fso, buf, s); t != nullptr;
         t = fso->nextTransX(fso, buf))
      f(s, t);
  // The walk reuses this one buffer and frees it here, so f must copy out what it needs and not
  // keep t.
  fso->freeTransX(fso, buf);
  return 1;
}

// The arrival distances of all transitions; false when no transition
// buffer could be had (the list is then incomplete).
bool arrival_distances(FSOBJECT* fso, std::vector<int32_t>* d) {
  // A backward transition has to come out negative: from state 5 to state 3 the difference 3 - 5
  // wraps in unsigned arithmetic, and the cast to int32_t turns it into -2.
  return for_each_trans(fso, [&](uint32_t s, fso_trans_buf* t) {
           d->push_back(static_cast<int32_t>(fso->arrStateX(fso, t) - s));
         }) != 0;
}

// Runs f on a temporary wrapper of a raw AT_L13.
template <class F>
auto with_wrapper(AT_L13* at, F f) -> decltype(f(static_cast<FSOBJECT*>(nullptr))) {
  FSOBJECT* w = at_l13_fso_wrap(at);
  // The result type is that of f, and its value-initialised form stands for failure: null for the
  // functions returning a code, 0 for the printing lambda.
  if (w == nullptr) return decltype(f(w))();
  // f has to finish before the wrapper is released, so its result is held in r. This is also why f
  // must return a value, not void.
  auto r = f(w);
  free_fso_surface(&w);
  return r;
}

}  // namespace

HF_ASCII* hf_ascii_of_fso(FSOBJECT* fso, const uint32_t* bands) {
  const uint32_t dim = fso->spaceDim(fso);
  // The whole list is checked before any counting, so a bad band late in the list costs no walk
  // over the transitions. Testing against dim first also keeps an out-of-range band from reaching
  // getAlph.
  for (const uint32_t* b = bands; *b != MV_END; ++b) {
    if (*b >= dim) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "hf_ascii_of_fso",
                  "The band %d is too large for the dimension : %d", static_cast<int>(*b),
                  static_cast<int>(dim));
      return nullptr;
    }
    alph_o* a = fso->getAlph(fso, *b);
    if (a == nullptr || a->tag != ALPH_TAG_CHAR) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "hf_ascii_of_fso",
                  "The band %d has not an alphabet of type T_ALP_ASCIId", static_cast<int>(*b));
      return nullptr;
    }
  }
  uint32_t counts[256] = {0};
  if (!for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
        // One transition adds one count per listed band, and a band listed twice counts twice. The
        // mask keeps the index inside the table: label 0x141 is counted as 0x41.
        for (const uint32_t* b = bands; *b != MV_END; ++b) ++counts[fso->labelX(fso, t, *b) & 0xFF];
      }))
    return nullptr;
  return build_hf_ascii(counts);
}

HF_ASCII* hf_ascii_of_band_fso(FSOBJECT* fso, uint32_t band) {
  uint32_t counts[256] = {0};
  // Only the first label that does not fit is remembered. The walk still runs to its end, so the
  // buffer is released normally and the error is raised once, however many labels are too big.
  uint32_t bad = MV_NONE;
  if (!for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
        const uint32_t l = fso->labelX(fso, t, band);
        if (l < 256)
          ++counts[l];
        else if (bad == MV_NONE)
          bad = l;
      }))
    return nullptr;
  if (bad != MV_NONE) {
    P_THROWF(
        MV_ERROR,
        "The label %u of the band %u is bigger than 255 and cannot be encoded with a HF_ASCII code",
        bad, band);
    return nullptr;
  }
  return build_hf_ascii(counts);
}

// A result of 0 is ambiguous: no transitions, no buffer, or a failed write. After a failed write
// the list may already hold the earlier labels.
uint32_t band_labels_fso(d_int* list, FSOBJECT* fso, uint32_t band) {
  uint32_t k = 0;
  bool ok = true;
  if (!for_each_trans(fso, [&](uint32_t, fso_trans_buf* t) {
        // Testing ok first stops further writes after one has failed. The walk itself cannot be
        // cut short, so k keeps counting and is discarded at the end.
        if (ok && set_d_int(list, k, static_cast<int32_t>(fso->labelX(fso, t, band))) == nullptr)
          ok = false;
        ++k;
      }))
    return 0;
  return ok ? k : 0;
}

HF_ASCII* build_hf_ascii_stype_fso(FSOBJECT* fso) {
  uint32_t counts[256] = {0};
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t type = fso->stateType(fso, s);
    if (type > 255) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_hf_ascii_stype_fso",
                  "The type %d of the state %d is bigger than 255 and cannot be encoded with a "
                  "HF_ASCII code",
                  static_cast<int>(type), static_cast<int>(s));
      // Unlike hf_ascii_of_band_fso, an oversized symbol does not end the work: the error is
      // raised for each such state, and the code is still built from the remaining types.
      continue;
    }
    ++counts[type];
  }
  return build_hf_ascii(counts);
}

uint32_t stype_list_fso(d_int* list, FSOBJECT* fso) {
  const uint32_t n = FSO_nb_states(fso);
  for (uint32_t s = 0; s < n; ++s)
    if (set_d_int(list, s, static_cast<int32_t>(fso->stateType(fso, s))) == nullptr) return 0;
  return n;
}

// The types are read once into a list to choose the code kind. A single type of 256 or more, say
// 3, 7, 300, sends the whole list to build_code_o; otherwise a byte code is built.
code_o* stype_code_fso(FSOBJECT* fso) {
  const uint32_t n = FSO_nb_states(fso);
  std::vector<int32_t> types(n);
  bool bytes = true;
  for (uint32_t s = 0; s < n; ++s) {
    types[s] = static_cast<int32_t>(fso->stateType(fso, s));
    if (bytes && static_cast<uint32_t>(types[s]) >= 256) bytes = false;
  }
  if (!bytes) return build_code_o(types.data(), n, 1);
  // This reads the state types a second time to count them. Its range error is not expected here,
  // because the list has just shown every type to be below 256.
  HF_ASCII* h = build_hf_ascii_stype_fso(fso);
  if (h == nullptr) return nullptr;
  code_o* c = hf_ascii_code_o(h);
  // On success the code object holds h, so h is freed here only when no code object could be made
  // around it.
  if (c == nullptr) free_hf_ascii(h);
  return c;
}

code_o* arr_diff_code_fso(FSOBJECT* fso) {
  std::vector<int32_t> d;
  // A failed walk leaves the list incomplete, and a code built from it could lack distances that
  // occur, so nothing is built.
  if (!arrival_distances(fso, &d)) return nullptr;
  return build_code_o(d.data(), d.size(), 0);
}

ALPHA0* arr_diff_fixed_code_fso(FSOBJECT* fso) {
  // Both objects are held by owning pointers so that each early return frees them. Only the ALPHA0
  // is released to the caller; the counting table goes at the end in every case.
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> a(new_alpha0());
  std::unique_ptr<hash_long, free_fn<free_hash_long>> counts(new_hash_long(1000));
  if (!a || !counts) return nullptr;
  std::vector<int32_t> d;
  if (!arrival_distances(fso, &d)) return nullptr;
  // best and counts carry the running state from one add_value_alpha0 call to the next, so both
  // must live across the whole loop and start fresh for each code.
  uint32_t best = 0;
  for (int32_t v : d) add_value_alpha0(a.get(), v, &best, counts.get());
  return a.release();
}

uint64_t arr_diff_bits_fso(FSOBJECT* fso, const ALPHA0* code) {
  // Owns a code only when one is built here, and frees it on return; a code passed in by the
  // caller is left alone.
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> own;
  if (code == nullptr) {
    own.reset(arr_diff_fixed_code_fso(fso));
    if (!own) return 0;
    code = own.get();
  }
  std::vector<int32_t> d;
  // The distances are collected again even after building a code here, since
  // arr_diff_fixed_code_fso does not hand back its list. A return of 0 can mean failure as well as
  // an object without transitions.
  if (!arrival_distances(fso, &d)) return 0;
  uint64_t bits = 0;
  for (int32_t v : d) bits += length_alpha0(code, v);
  return bits;
}

void print_arr_diffs_fso(FILE* stream, FSOBJECT* fso) {
  std::vector<int32_t> d;
  if (!arrival_distances(fso, &d)) return;
  for (int32_t v : d) std::fprintf(stream, "%d\n", v);
}

// ---- raw AT_L13 ----

namespace {

// Only adds to counts, so the caller must pass a zeroed table with an entry for each byte value.
// It follows the linked transition lists directly and needs no wrapper or transition buffer.
void count_label_bytes(const AT_L13* at, uint32_t* counts) {
  for (uint32_t s = 0; s < at->nb_states; ++s)
    for (const atl13_trans* t = at->state[s]->first; t != nullptr; t = t->next)
      ++counts[label_atl13_trans(t)];
}

}  // namespace

HF_ASCII* hf_ascii_of_at_l13(const AT_L13* at) {
  uint32_t counts[256] = {0};
  count_label_bytes(at, counts);
  return build_hf_ascii(counts);
}

HF_ASCII* hf_ascii_of_at_l13_with_end(const AT_L13* at, uint32_t* end) {
  uint32_t counts[256] = {0};
  count_label_bytes(at, counts);
  uint32_t e = 0;
  // The search starts at 1 so that 0 in *end can mean that nothing was reserved; 255 is not
  // considered either. If the labels use 1, 2 and 4, byte 3 is chosen.
  for (uint32_t b = 1; b <= 254; ++b)
    if (counts[b] == 0) {
      e = b;
      // The end symbol is weighted as if it occurred once per state, so its code length reflects
      // that use. With 3 free and 50 states, counts[3] becomes 50.
      counts[b] = at->nb_states;
      break;
    }
  if (end) *end = e;
  return build_hf_ascii(counts);
}

// Null comes back both when the wrapper cannot be made and when the code cannot be built.
code_o* arr_diff_code_of_at_l13(AT_L13* at) { return with_wrapper(at, arr_diff_code_fso); }
code_o* stype_code_of_at_l13(AT_L13* at) { return with_wrapper(at, stype_code_fso); }
void print_arr_diffs_at_l13(FILE* stream, AT_L13* at) {
  with_wrapper(at, [stream](FSOBJECT* f) {
    print_arr_diffs_fso(stream, f);
    return 0;
  });
}

// ---- memory images of a MUL_HF record ----

namespace {

constexpr uint64_t kHead = sizeof(MUL_HF);
// The parts follow the record directly, with no padding of their own, so its size must itself be a
// multiple of 8 for the first part to be aligned.
static_assert(kHead % 8 == 0);
constexpr uint64_t kCodeRecord = sizeof(code_o);
static_assert(kCodeRecord % 8 == 0);

// The gate for the image functions below: they cast object by its tag and take any tag other than
// HF_ASCII_CODE_TAG to be an ALPHA0, so a code must pass here first.
bool imageable_code(const code_o* c) {
  return c != nullptr && c->object != nullptr && c->serialize != nullptr &&
         (c->tag == HF_ASCII_CODE_TAG || c->tag == ALPHA0_CODE_TAG);
}

// Bytes of a code's image (its record, then its object).
uint64_t code_image_size(const code_o* c) {
  if (c->tag == HF_ASCII_CODE_TAG)
    return kCodeRecord + align8(image_size_hf_ascii(static_cast<const HF_ASCII*>(c->object)));
  return kCodeRecord + align8(sizeof(ALPHA0));
}

// Writes n bytes, then zeros up to a multiple of 8. Returns 1, or 0 on a
// write error.
int put_padded(FILE* fp, const void* p, uint64_t n) {
  static const char zeros[8] = {0};
  // Skipping the write for n = 0 also covers a null p, which an empty vector's data() may give.
  if (n != 0 && std::fwrite(p, 1, n, fp) != n) return 0;
  // The padding is 0 to 7 bytes: for n = 13, align8 gives 16 and three zeros follow.
  const uint64_t pad = align8(n) - n;
  return pad == 0 || std::fwrite(zeros, 1, pad, fp) == pad ? 1 : 0;
}

// A code's image written at file position pos: the record with its slots
// cleared and its object address set to the object's position, then the
// object. Returns the bytes written, 0 on failure.
uint64_t write_code_image(FILE* fp, const code_o* c, uint64_t pos) {
  // Value initialisation leaves the function slots null, because addresses of this process would
  // mean nothing in a file. They are supplied again when the code is relocated.
  code_o rec{};
  rec.refcount = c->refcount;
  rec.tag = c->tag;
  rec.object = reinterpret_cast<void*>(static_cast<uintptr_t>(pos + kCodeRecord));
  if (!put_padded(fp, &rec, sizeof rec)) return 0;
  if (c->tag == HF_ASCII_CODE_TAG) {
    if (serialize_to_file_hf_ascii(fp, static_cast<const HF_ASCII*>(c->object)) == 0) return 0;
  } else if (!put_padded(fp, c->object, sizeof(ALPHA0))) {
    return 0;
  }
  // This is the computed size, not a tally of bytes written. The HF_ASCII writer must therefore
  // emit its padded size, or the parts that follow would no longer sit at the positions stored for
  // them.
  return code_image_size(c);
}

// The properties' image at file position pos: laid out in a scratch block,
// its four array addresses turned into file positions.
uint64_t write_props_image(FILE* fp, const fso_props* p, uint64_t pos) {
  const uint64_t n = serialized_size_fso_props(p);
  // Zeroed memory keeps any gaps between the parts from carrying stray heap bytes into the file.
  void* block = mem_calloc(n);
  if (block == nullptr) return 0;
  serialize_fso_props(block, p);
  auto* rec = static_cast<fso_props*>(block);
  const uint64_t base = image_word_of(block);
  // serialize_fso_props leaves addresses inside the scratch block; subtracting its base and adding
  // pos makes them file positions. With pos 1000, an array 64 bytes into the block gets 1064. Null
  // fields stay null.
  auto to_file = [&](auto*& field) {
    if (field != nullptr)
      field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(
          static_cast<uintptr_t>(image_word_of(field) - base + pos));
  };
  to_file(rec->subsequential);
  to_file(rec->band_p);
  to_file(rec->epsilon);
  to_file(rec->defaults);
  const int ok = std::fwrite(block, 1, n, fp) == n;
  mem_free(block);
  return ok ? n : 0;
}

// Offsets of the parts from the record (each a multiple of 8).
struct mul_hf_layout {
  uint64_t props, stream, type, label_table, labels, target, positions, alph_table, end;
  std::vector<uint64_t> label_at;
};

// Requires a record that serialized_size_mul_hf accepts, since it follows the code and part
// pointers unchecked. Both writers place their parts by these offsets, so a change of order here
// must be matched in serialize_to_file_mul_hf, which writes sequentially.
mul_hf_layout layout_of(const MUL_HF* m) {
  mul_hf_layout l;
  const uint64_t b = m->nb_bands;
  l.props = kHead;
  l.stream = l.props + serialized_size_fso_props(m->props);
  l.type = l.stream + serialized_size_bit_vector(m->stream);
  l.label_table = l.type + code_image_size(m->type_code);
  // One 8-byte address per band: with 2 bands and the table at offset 400, the first band code
  // starts at 416.
  l.labels = l.label_table + align8(8 * b);
  uint64_t at = l.labels;
  for (uint64_t j = 0; j < b; ++j) {
    // Band codes differ in size, so each start is recorded before its size is added.
    l.label_at.push_back(at);
    at += code_image_size(m->label_codes[j]);
  }
  l.target = at;
  l.positions = l.target + code_image_size(m->target_code);
  l.alph_table = l.positions + serialized_size_reg_mapping(m->positions);
  l.end = l.alph_table + align8(8 * b);
  return l;
}

// A code relocated from the record address stored in an image, counted
// once for the record. Null after the refusal.
code_o* relocate_code(const image_reloc* r, uint64_t stored) {
  const void* at = nullptr;
  // The stored address comes from the image, so the code record is checked for bounds and
  // alignment before anything reads it.
  if (!image_rebase(r, stored, 1, kCodeRecord, 8, &at) || at == nullptr) {
    image_refuse();
    return nullptr;
  }
  code_o* c = offset_pointers_code_o(at, r);
  // This reference belongs to the record being built and is given back by release_codes_mul_hf.
  if (c != nullptr) ref_take(c->refcount);
  return c;
}

// Frees what a relocation made so far: the codes always (heap objects), the
// other records when they are on the heap.
void drop_relocated(MUL_HF* m, plmr* pool) {
  if (pool == nullptr) {
    destroy_mul_hf(m);
  } else {
    release_codes_mul_hf(m);
  }
}

}  // namespace

// Serves as the check for both writers, which give up on 0 before writing anything. The null tests
// come first because layout_of would follow these pointers.
uint64_t serialized_size_mul_hf(const MUL_HF* m) {
  if (m == nullptr || m->props == nullptr || m->stream == nullptr || m->positions == nullptr ||
      !imageable_code(m->type_code) || !imageable_code(m->target_code))
    return 0;
  for (uint32_t j = 0; j < m->nb_bands; ++j)
    if (!imageable_code(m->label_codes[j]) || m->alphs[j] != nullptr) return 0;
  return layout_of(m).end;
}

uint64_t serialize_mul_hf(void* buffer, const MUL_HF* m) {
  if (serialized_size_mul_hf(m) == 0) return 0;
  const mul_hf_layout l = layout_of(m);
  char* out = static_cast<char*>(buffer);
  const uint32_t b = m->nb_bands;
  auto* head = reinterpret_cast<MUL_HF*>(out);
  // Copies the plain fields as they are, the reference count and owner included; the pointer
  // fields are then overwritten one by one with addresses inside the buffer.
  std::memcpy(head, m, sizeof(MUL_HF));
  head->props = reinterpret_cast<fso_props*>(out + l.props);
  serialize_fso_props(out + l.props, m->props);
  head->stream = reinterpret_cast<bit_vector*>(out + l.stream);
  serialize_bit_vector(out + l.stream, m->stream);
  head->type_code = reinterpret_cast<code_o*>(out + l.type);
  serialize_code_o(out + l.type, m->type_code);
  head->label_codes = reinterpret_cast<code_o**>(out + l.label_table);
  std::memset(out + l.label_table, 0, l.labels - l.label_table);
  for (uint32_t j = 0; j < b; ++j) {
    code_o* at = reinterpret_cast<code_o*>(out + l.label_at[j]);
    // The table holds the address of each band code in the buffer, so an image moved elsewhere has
    // to be rebased by offset_pointers_mul_hf before use.
    std::memcpy(out + l.label_table + 8 * uint64_t{j}, &at, 8);
    serialize_code_o(at, m->label_codes[j]);
  }
  head->target_code = reinterpret_cast<code_o*>(out + l.target);
  serialize_code_o(out + l.target, m->target_code);
  head->positions = reinterpret_cast<REG_MAPPING*>(out + l.positions);
  serialize_reg_mapping(out + l.positions, m->positions);
  head->alphs = reinterpret_cast<alph_o**>(out + l.alph_table);
  // The alphabet table keeps its place in the image but holds only zeros; the loader refuses any
  // other entry.
  std::memset(out + l.alph_table, 0, l.end - l.alph_table);
  return l.end;
}

uint64_t serialize_to_file_mul_hf(FILE* stream, const MUL_HF* m) {
  if (serialized_size_mul_hf(m) == 0) return 0;
  const long at = std::ftell(stream);
  // Offsets in the layout are multiples of 8 from the record, so the parts are aligned in the file
  // only if the record is. A negative position means ftell failed.
  if (at < 0 || (at & 7) != 0) return 0;
  const uint64_t pos = static_cast<uint64_t>(at);
  const mul_hf_layout l = layout_of(m);
  const uint32_t b = m->nb_bands;
  // Packs a file position into a pointer field; it is never dereferenced here. With pos 1000, an
  // offset of 88 is stored as 1088.
  auto file_ptr = [pos](uint64_t offset) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(pos + offset));
  };
  // The positions go into a copy, so the caller's record keeps its real pointers.
  MUL_HF head = *m;
  head.props = static_cast<fso_props*>(file_ptr(l.props));
  head.stream = static_cast<bit_vector*>(file_ptr(l.stream));
  head.type_code = static_cast<code_o*>(file_ptr(l.type));
  head.label_codes = static_cast<code_o**>(file_ptr(l.label_table));
  head.target_code = static_cast<code_o*>(file_ptr(l.target));
  head.positions = static_cast<REG_MAPPING*>(file_ptr(l.positions));
  head.alphs = static_cast<alph_o**>(file_ptr(l.alph_table));
  // From here the parts go out strictly in layout order without seeking. A failure returns 0 but
  // leaves the bytes already written in the stream.
  if (!put_padded(stream, &head, sizeof head)) return 0;
  if (write_props_image(stream, m->props, pos + l.props) == 0) return 0;
  if (serialize_to_file_bit_vector(stream, m->stream) == 0) return 0;
  if (write_code_image(stream, m->type_code, pos + l.type) == 0) return 0;
  std::vector<uint64_t> table(b);
  // The table precedes the codes it points to, so its entries come from the layout computed
  // beforehand.
  for (uint32_t j = 0; j < b; ++j) table[j] = pos + l.label_at[j];
  if (!put_padded(stream, table.data(), 8 * uint64_t{b})) return 0;
  for (uint32_t j = 0; j < b; ++j)
    if (write_code_image(stream, m->label_codes[j], pos + l.label_at[j]) == 0) return 0;
  if (write_code_image(stream, m->target_code, pos + l.target) == 0) return 0;
  if (serialize_to_file_reg_mapping(stream, m->positions) == 0) return 0;
  std::vector<uint64_t> none(b, 0);
  if (!put_padded(stream, none.data(), 8 * uint64_t{b})) return 0;
  return std::ferror(stream) ? 0 : l.end;
}

void release_codes_mul_hf(MUL_HF* m) {
  auto drop = [m](code_o*& c) {
    // The record's owner is passed to each code's release. Clearing the slot afterwards makes a
    // second call on the same record do nothing.
    if (c != nullptr) c->release(c, m->owner);
    c = nullptr;
  };
  drop(m->type_code);
  drop(m->target_code);
  // The table may still be null in a record whose construction stopped early. Only its entries are
  // released here, not the table.
  if (m->label_codes != nullptr)
    for (uint32_t j = 0; j < m->nb_bands; ++j) drop(m->label_codes[j]);
}

MUL_HF* offset_pointers_mul_hf_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, kHead, 8)) {
    image_refuse();
    return nullptr;
  }
  MUL_HF src;
  // The header is copied out after its bounds check, and the fields are then read from the copy.
  std::memcpy(&src, image, sizeof src);
  const uint32_t b = src.nb_bands;
  const void *props_at = nullptr, *stream_at = nullptr, *positions_at = nullptr,
             *label_table = nullptr, *alph_table = nullptr;
  // Only the fixed-size records and the two tables are checked here; the arrays behind them are
  // left to each part's own relocation function. A null address is refused as well as one out of
  // bounds, and so is a record without bands.
  if (b == 0 || !image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_at) ||
      !image_rebase(r, image_word_of(src.stream), 1, sizeof(bit_vector), 8, &stream_at) ||
      !image_rebase(r, image_word_of(src.positions), 1, sizeof(REG_MAPPING), 8, &positions_at) ||
      !image_rebase(r, image_word_of(src.label_codes), b, 8, 8, &label_table) ||
      !image_rebase(r, image_word_of(src.alphs), b, 8, 8, &alph_table) || props_at == nullptr ||
      stream_at == nullptr || positions_at == nullptr || label_table == nullptr ||
      alph_table == nullptr) {
    image_refuse();
    return nullptr;
  }
  // No band alphabet has an image: every entry of the table must be empty.
  for (uint32_t j = 0; j < b; ++j) {
    uint64_t a;
    std::memcpy(&a, static_cast<const char*>(alph_table) + 8 * uint64_t{j}, 8);
    if (a != 0) {
      image_refuse();
      return nullptr;
    }
  }
  auto alloc = [pool](uint64_t n) -> void* {
    void* p = pool ? plmr_alloc(pool, static_cast<uint32_t>(n)) : mem_alloc(n);
    // Zeroing matters beyond tidiness: the cleanup paths and the chained tests below read a null
    // field as a part not made.
    if (p != nullptr) std::memset(p, 0, n);
    return p;
  };
  auto* m = static_cast<MUL_HF*>(alloc(sizeof(MUL_HF)));
  if (m == nullptr) return nullptr;
  m->owner = -1;
  // Set before the first step that can fail, because release_codes_mul_hf loops over this many
  // entries.
  m->nb_bands = b;
  m->label_codes = static_cast<code_o**>(alloc(8 * uint64_t{b}));
  m->alphs = static_cast<alph_o**>(alloc(8 * uint64_t{b}));
  if (m->label_codes == nullptr || m->alphs == nullptr) {
    drop_relocated(m, pool);
    return nullptr;
  }
  m->reserved = src.reserved;
  m->nb_states = src.nb_states;
  m->nb_transitions = src.nb_transitions;
  m->source_kind = src.source_kind;
  // Each step runs only if the one before it succeeded, so one failure leaves the later fields
  // null. If positions fails, type_code stays null, the band loop is skipped, target_code stays
  // null, and the single test after the chain catches it.
  m->props = offset_pointers_fso_props_with_plmr(props_at, r, pool);
  if (m->props != nullptr) m->stream = offset_pointers_bit_vector_with_plmr(stream_at, r, pool);
  if (m->stream != nullptr)
    m->positions = offset_pointers_reg_mapping_with_plmr(positions_at, r, pool);
  if (m->positions != nullptr) m->type_code = relocate_code(r, image_word_of(src.type_code));
  for (uint32_t j = 0; j < b && m->type_code != nullptr; ++j) {
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(label_table) + 8 * uint64_t{j}, 8);
    m->label_codes[j] = relocate_code(r, stored);
    // The band loop needs its own exit: the target code step looks only at type_code and would go
    // ahead despite a missing band code.
    if (m->label_codes[j] == nullptr) {
      drop_relocated(m, pool);
      return nullptr;
    }
  }
  if (m->type_code != nullptr) m->target_code = relocate_code(r, image_word_of(src.target_code));
  // No refusal is raised here, since the null may also mean that memory ran out; relocate_code
  // raises its own for a bad address.
  if (m->target_code == nullptr) {
    drop_relocated(m, pool);
    return nullptr;
  }
  // The walkers trust the stream: it must decode within its states.
  if (!verify_mul_hf(m)) {
    drop_relocated(m, pool);
    image_refuse();
    return nullptr;
  }
  return m;
}

MUL_HF* offset_pointers_mul_hf(const void* image, const image_reloc* r) {
  // A null pool selects heap allocation for the record and its parts.
  return offset_pointers_mul_hf_with_plmr(image, r, nullptr);
}
