/*
 * Stores a table of label rows and answers the finite-state slots from it by arithmetic, without
 * building states or transitions. Records are filled from memory by set_rows_str_fso or from a
 * stream by read_str_fso; both size the buffer through reserve_str_fso and put MV_END behind the
 * last label. The slots share two helpers that turn a 1-based transition number into a row, so 0
 * is free to mean "no transition". An object made by new_str_fso needs a record before it can be
 * walked, either from its read slot or by way of new_fso_of_str_fso.
 */
#include "mvfs/str_fso.h"

#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Adapts free_str_fso, which takes the address of a pointer, to the deleter form; the null it
// stores goes into the local copy.
void destroy_record(STR_FSO* s) { free_str_fso(&s); }
using str_own = std::unique_ptr<STR_FSO, free_fn<destroy_record>>;

}  // namespace

STR_FSO* init_str_fso(uint32_t, uint32_t dimension, alph_o** alphabets) {
  auto* s = static_cast<STR_FSO*>(mem_calloc(sizeof(STR_FSO)));
  if (s == nullptr) return nullptr;
  // From here on every early return frees the partly built record. This relies on mem_calloc,
  // which leaves the fields not yet set at null.
  str_own guard(s);
  s->dimension = dimension;
  // Dimension 0 still asks for one pointer, so that a null result can mean nothing but lack of
  // memory.
  s->alphabets =
      static_cast<alph_o**>(mem_calloc((dimension == 0 ? 1 : dimension) * sizeof(alph_o*)));
  if (s->alphabets == nullptr) return nullptr;
  if (alphabets != nullptr) std::memcpy(s->alphabets, alphabets, dimension * sizeof(alph_o*));
  s->labels = static_cast<int32_t*>(mem_alloc(STR_FSO_BUFFER * sizeof(int32_t)));
  if (s->labels == nullptr) return nullptr;
  // An empty table is closed as well: its end marker is the first word.
  s->labels[0] = static_cast<int32_t>(MV_END);
  s->label_capacity = STR_FSO_BUFFER;
  s->props = new_fso_props(dimension);
  if (s->props == nullptr) return nullptr;
  return guard.release();
}

int reserve_str_fso(STR_FSO* s, uint64_t words) {
  if (words <= s->label_capacity) return 1;
  // Keeps the buffer's size in bytes within 32 bits: at most 1073741823 words of 4 bytes. The cast
  // to label_capacity below depends on this limit.
  if (words > UINT32_MAX / sizeof(int32_t)) {
    P_THROWF(MV_ERROR, "Too many labels for a STR_FSO (%llu)\n",
             static_cast<unsigned long long>(words));
    return 0;
  }
  // The result goes into a separate pointer, because a failed realloc leaves the old buffer valid
  // and still owned by the record.
  void* m = mem_realloc(s->labels, words * sizeof(int32_t));
  if (m == nullptr) return 0;
  s->labels = static_cast<int32_t*>(m);
  s->label_capacity = static_cast<uint32_t>(words);
  return 1;
}

int set_rows_str_fso(STR_FSO* s, const uint32_t* labels, uint32_t rows) {
  // Computed in 64 bits, since rows times dimension can exceed 32. Three rows of two bands give n
  // = 6, so 7 words are reserved and MV_END goes to index 6.
  uint64_t n = uint64_t{rows} * s->dimension;
  // Done before anything is written, so a refusal leaves the old rows in place. labels must not
  // point into s->labels, which this call may move.
  if (!reserve_str_fso(s, n + 1)) return 0;
  // With no labels the copy is skipped, so labels may then be null.
  if (n != 0) std::memcpy(s->labels, labels, n * sizeof(uint32_t));
  s->labels[n] = static_cast<int32_t>(MV_END);
  s->length = rows;
  return 1;
}

void free_str_fso(STR_FSO** s) {
  if (s == nullptr || *s == nullptr) return;
  mem_free((*s)->alphabets);
  mem_free((*s)->labels);
  free_fso_props((*s)->props);
  mem_free(*s);
  *s = nullptr;
}

int write_str_fso(FILE* stream, const STR_FSO* s) {
  write_u32(stream, s->length);
  write_u32(stream, s->dimension);
  uint64_t n = uint64_t{s->length} * s->dimension;
  // The closing marker is not written; the reader puts it back from the two counts.
  for (uint64_t i = 0; i < n; ++i) write_u32(stream, static_cast<uint32_t>(s->labels[i]));
  return 1;
}

STR_FSO* read_str_fso(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t length = 0, dimension = 0;
  sr_read_u32(&r, &length);
  sr_read_u32(&r, &dimension);
  uint64_t n = uint64_t{length} * dimension;
  // The counts are checked before any buffer is sized by them. Dimension 0 passes only together
  // with length 0: otherwise n would be 0 and a file could claim states without holding a single
  // label. The last test leaves room for the end marker.
  if (r.failed || dimension > STR_FSO_MAX_DIMENSION || (dimension == 0 && length != 0) ||
      !sr_check_count(&r, n, 4) || n + 1 > UINT32_MAX / sizeof(int32_t)) {
    P_THROWF(MV_ERROR, "Incorrect STR_FSO body\n");
    return nullptr;
  }
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, dimension, nullptr);
  if (s == nullptr) return nullptr;
  str_own guard(s);
  // init_str_fso gives a buffer of fixed size whatever its first argument, so larger tables have
  // to be grown here.
  if (!reserve_str_fso(s, n + 1)) return nullptr;
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    if (!sr_read_u32(&r, &v)) {
      P_THROWF(MV_ERROR, "Incorrect STR_FSO body\n");
      return nullptr;
    }
    s->labels[i] = static_cast<int32_t>(v);
  }
  s->labels[n] = static_cast<int32_t>(MV_END);
  s->length = length;
  return guard.release();
}

// ---- the slots of kind 99953 ----

namespace {

STR_FSO* rec(FSOBJECT* f) { return static_cast<STR_FSO*>(f->underlying); }
uint32_t& handle(fso_trans_buf* b) { return *static_cast<uint32_t*>(b); }
// The label of transition h (1-based) on a band; MV_NONE for a band the
// record does not have.
uint32_t label_of(const STR_FSO* s, uint32_t h, uint32_t band) {
  // Handle 0 stands for no transition, and the last valid one is length. Both ends are tested
  // before h - 1 is used as a row index.
  if (band >= s->dimension || h == 0 || h > s->length) return MV_NONE;
  // Rows lie one after the other. With two bands, transition 3 on band 1 is at index 2 * 2 + 1 =
  // 5.
  return static_cast<uint32_t>(s->labels[uint64_t{h - 1} * s->dimension + band]);
}
// An invalid handle leaves out unchanged; otherwise it receives `dimension` words.
void copy_row(const STR_FSO* s, uint32_t* out, uint32_t h) {
  if (h == 0 || h > s->length) return;
  std::memcpy(out, s->labels + uint64_t{h - 1} * s->dimension, s->dimension * sizeof(uint32_t));
}

uint32_t space_dim(FSOBJECT* f) { return rec(f)->dimension; }
uint32_t state_type(FSOBJECT* f, uint32_t s) { return s == rec(f)->length ? 1 : 0; }
// State 0 yields handle 1, so the first transition differs from the 0 that means none.
fso_handle first_trans(FSOBJECT* f, uint32_t s) { return s < rec(f)->length ? s + 1 : 0; }
fso_handle next_trans(FSOBJECT*, fso_handle) { return 0; }
uint32_t size_trans_x(FSOBJECT*) { return 4; }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(4); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  if (s >= rec(f)->length) return nullptr;
  handle(b) = s + 1;
  return b;
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf*) { return nullptr; }
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  // Both tests come before the buffer is written, so a failed lookup leaves the cursor where it
  // was.
  if (s >= rec(f)->length || label_of(rec(f), s + 1, band) != label) return nullptr;
  handle(b) = s + 1;
  return b;
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf*, uint32_t, uint32_t) { return nullptr; }
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  copy_row(rec(f), out, handle(b));
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t band) {
  return label_of(rec(f), handle(b), band);
}
// No lookup is needed, because the number of a transition is also the state it leads to.
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return handle(b); }
// The legacy form has no band argument: band 0.
fso_handle first_trans_let(FSOBJECT* f, uint32_t s, uint32_t label) {
  return s < rec(f)->length && label_of(rec(f), s + 1, 0) == label ? s + 1 : 0;
}
fso_handle next_trans_let(FSOBJECT*, uint32_t, uint32_t, fso_handle) { return 0; }
uint32_t legacy_label(FSOBJECT* f, fso_handle h, uint32_t band) {
  return label_of(rec(f), static_cast<uint32_t>(h), band);
}
uint32_t legacy_labels(FSOBJECT* f, uint32_t* out, fso_handle h) {
  copy_row(rec(f), out, static_cast<uint32_t>(h));
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle h) { return static_cast<uint32_t>(h); }
// Writes the text of `label` on `band` (at most 1000 bytes with the
// terminator) through the band alphabet's string_of_id_to_buf.
void vlabel(char* text, FSOBJECT* f, uint32_t label, uint32_t band) {
  // Emptied first, so that a missing band, alphabet or text function gives an empty string rather
  // than old contents.
  text[0] = 0;
  STR_FSO* s = rec(f);
  if (band >= s->dimension || s->alphabets[band] == nullptr) return;
  alph_o* a = s->alphabets[band];
  if (a->string_of_id_to_buf != nullptr) a->string_of_id_to_buf(a, text, 1000, label);
}
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  return band < rec(f)->dimension ? rec(f)->alphabets[band] : nullptr;
}
void set_alph(FSOBJECT* f, uint32_t band, alph_o* a) {
  if (band < rec(f)->dimension) fso_replace_alph(f, &rec(f)->alphabets[band], a, 0);
}
int read(FSOBJECT* f, FILE* fp) {
  // The new record is read completely before the old one is freed: a failed read returns 0 and the
  // object keeps its record and counts.
  STR_FSO* s = read_str_fso(fp);
  if (s == nullptr) return 0;
  STR_FSO* old = rec(f);
  free_str_fso(&old);
  f->underlying = s;
  f->nb_states = s->length + 1;
  f->nb_transitions = s->length;
  f->type = STR_FSO_TAG;
  return 1;
}
void destroy(FSOBJECT* f) {
  STR_FSO* s = rec(f);
  // free_str_fso accepts null, so an object that never got a record can be destroyed too. The
  // pointer is cleared before the surface goes.
  free_str_fso(&s);
  f->underlying = nullptr;
  free_fso_surface_default(f);
}

constexpr fso_file_form kFile = {.tag = STR_FSO_TAG};

constexpr fso_slots kSlots = {
    .spaceDim = space_dim,
    .stateType = state_type,
    .firstTrans = first_trans,
    .nextTrans = next_trans,
    .sizeTransX = size_trans_x,
    .getTransX = get_trans_x,
    .freeTransX = fso_free_trans_x,
    .firstTransX = first_trans_x,
    .nextTransX = next_trans_x,
    .firstTransLetX = first_trans_let_x,
    .nextTransLetX = next_trans_let_x,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .firstTransLet = first_trans_let,
    .nextTransLet = next_trans_let,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<STR_FSO, write_str_fso, kFile>,
    .read = read,
    .destroy = destroy,
    .props = fso_props_of<STR_FSO>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
};

}  // namespace

FSOBJECT* new_str_fso() { return new_fsobject_with_slots(nullptr, STR_FSO_TAG, kSlots); }

FSOBJECT* new_fso_of_str_fso(STR_FSO* s) {
  FSOBJECT* f = new_str_fso();
  if (f == nullptr) return nullptr;
  // s changes hands only once the object exists; on the failure return above it still belongs to
  // the caller.
  f->underlying = s;
  f->nb_states = s->length + 1;
  f->nb_transitions = s->length;
  return f;
}
