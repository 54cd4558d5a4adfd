/*
 * Makes, fills, counts, frees and images the records that stand in front of the kinds' own
 * objects. A kind's constructor hands its constant table to new_fsobject_with_slots and then sets
 * underlying; callers reach the kind through the copied function pointers. Teardown has two forms,
 * one giving memory back to the heap and one leaving it to the pool, and the second is installed
 * over the table's entries for pool records. The alphabet cache and the once-only warning flags
 * use atomics because several threads may reach them together.
 */
#include "mvfs/fsobject.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

// The raw byte copy, the memset over a range of members and the offsetof arithmetic in
// serialize_fso_record are defined only for such a type, so a member with a constructor or a
// virtual function must not be added.
static_assert(std::is_standard_layout_v<FSOBJECT> && std::is_trivially_copyable_v<FSOBJECT>);

FSOBJECT* new_fsobject() { return static_cast<FSOBJECT*>(mem_calloc(sizeof(FSOBJECT))); }

FSOBJECT* new_fsobject_in_plmr(plmr* pool) {
  if (pool == nullptr) return new_fsobject();
  auto* fso = static_cast<FSOBJECT*>(plmr_alloc(pool, sizeof(FSOBJECT)));
  // The caller fills only some members afterwards, so the block is cleared here to make the rest
  // read as null or 0, as mem_calloc does for heap records.
  if (fso != nullptr) std::memset(fso, 0, sizeof(FSOBJECT));
  return fso;
}

void free_fso(FSOBJECT* fso) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, 0);
}

// Does not touch underlying: the caller has already released the kind object or left it to another
// holder. The owner is read for the alphabets before the record itself goes, so mem_free must stay
// last.
void free_fso_surface_default(FSOBJECT* fso) {
  for (alph_o*& a : fso->alph_cache) {
    if (a != nullptr) release_alph_o(a, fso->owner);
    a = nullptr;
  }
  free_d_string(fso->name_buffer);
  mem_free(fso);
}

void release_fso_default(FSOBJECT* fso, int32_t owner,
                         void (*release_kind)(void* kind, int32_t owner)) {
  // With a count of 2 and a matching owner, the first call only lowers the count to 1 and the
  // second one frees. The kind object goes before the surface, and underlying is nulled in between
  // so that a freeSurface function cannot reach a dead object.
  if (ref_release_shared(fso->refcount, fso->owner, owner)) {
    if (release_kind != nullptr && fso->underlying != nullptr) release_kind(fso->underlying, 0);
    fso->underlying = nullptr;
    if (fso->freeSurface != nullptr)
      fso->freeSurface(fso);
    else
      free_fso_surface_default(fso);
  }
}

void free_fso_surface(FSOBJECT** holder) {
  FSOBJECT* fso = *holder;
  if (fso == nullptr) return;
  // Kinds whose object starts with the engine object header keep their count
  // in the first word; AT_DIR_13 keeps it in the second.
  switch (fso->type) {
    case FSO_DYN_UNION:
      return;
    case FSO_AT_L13:
    case FSO_TR_LT113:
    case FSO_AT_TAB_L13:
    case FSO_TR_L143:
    case FSO_TR_D143:
    case FSO_AT_LT44:
    case FSO_AT_LT14:
    case FSO_AT_LT12:
    case FSO_MUL_L4:
    case FSO_MUL_HF:
    case FSO_AT_L44:
    case FSO_MUL_DIR_4:
    case FSO_TR_LT114:
    case FSO_DYN_INTER:
    case FSO_DYN_DET:
      // Lowers the counter directly instead of calling the kind's release function. ref_drop sees
      // only the integer, so the kind object is not freed here even if the count reaches 0.
      if (fso->underlying != nullptr) ref_drop(static_cast<int32_t*>(fso->underlying)[0]);
      break;
    case FSO_AT_DIR_13:
      if (fso->underlying != nullptr) ref_drop(static_cast<int32_t*>(fso->underlying)[1]);
      break;
    default:
      // For an unlisted tag the place of the count is unknown, so nothing is dropped or freed; the
      // return keeps it so if the raise comes back.
      P_THROWF(MV_ERROR, "Unknown underlying object type (%u)\n", fso->type);
      return;
  }
  if (fso->freeSurface != nullptr)
    fso->freeSurface(fso);
  else
    free_fso_surface_default(fso);
  *holder = nullptr;
}

// ---- slot tables and shared slots ----

void set_fso_slots(FSOBJECT* fso, const fso_slots& s) {
  // Copied member by member because the layouts differ: name_buffer sits after stateName in the
  // record only, so arrState is 208 bytes into the table but 216 bytes into the record's slot
  // area. A new slot needs a line here too; the size assertion in the header cannot notice a
  // missing one. Null table entries overwrite what the record had.
  fso->spaceDim = s.spaceDim;
  fso->stateType = s.stateType;
  fso->setStateType = s.setStateType;
  fso->setStateNumber = s.setStateNumber;
  fso->firstTrans = s.firstTrans;
  fso->nextTrans = s.nextTrans;
  fso->sizeTransX = s.sizeTransX;
  fso->getTransX = s.getTransX;
  fso->freeTransX = s.freeTransX;
  fso->firstTransX = s.firstTransX;
  fso->nextTransX = s.nextTransX;
  fso->firstTransLetX = s.firstTransLetX;
  fso->nextTransLetX = s.nextTransLetX;
  fso->labelsX = s.labelsX;
  fso->labelX = s.labelX;
  fso->arrStateX = s.arrStateX;
  fso->reset = s.reset;
  fso->chgArrStateX = s.chgArrStateX;
  fso->deleteFirstTransX = s.deleteFirstTransX;
  fso->deleteTransX = s.deleteTransX;
  fso->chgLabelX = s.chgLabelX;
  fso->firstTransLet = s.firstTransLet;
  fso->nextTransLet = s.nextTransLet;
  fso->label = s.label;
  fso->labels = s.labels;
  fso->stateName = s.stateName;
  fso->arrState = s.arrState;
  fso->vlabel = s.vlabel;
  fso->epsilon = s.epsilon;
  fso->interog = s.interog;
  fso->addState = s.addState;
  fso->adjustStateSize = s.adjustStateSize;
  fso->addTrans = s.addTrans;
  fso->init_new_fso = s.init_new_fso;
  fso->duplicate = s.duplicate;
  fso->deleteFirstTrans = s.deleteFirstTrans;
  fso->deleteTrans = s.deleteTrans;
  fso->chgLabel = s.chgLabel;
  fso->chgArrState = s.chgArrState;
  fso->getAlph = s.getAlph;
  fso->setAlph = s.setAlph;
  fso->write = s.write;
  fso->read = s.read;
  fso->clear = s.clear;
  fso->destroy = s.destroy;
  fso->release = s.release;
  fso->freeSurface = s.freeSurface;
  fso->props = s.props;
  fso->addRho = s.addRho;
  fso->firstRho = s.firstRho;
  fso->nextRho = s.nextRho;
  fso->sortTrans = s.sortTrans;
  fso->hasProp = s.hasProp;
  fso->denseStates = s.denseStates;
  fso->updateCounts = s.updateCounts;
  fso->serializedSize = s.serializedSize;
  fso->serialize = s.serialize;
  fso->assertStruct = s.assertStruct;
}

namespace {

// The pool variants every kind shares: a record taken from a pool, and the
// kind object placed there with it, go with the pool. Releasing or
// destroying such a record frees nothing of the pool's; it only gives back
// what lives on the heap (the cached alphabets and the name buffer).
void free_surface_in_pool(FSOBJECT* fso) {
  // The record's memory outlives this call, so each pointer is nulled once released. A destroy
  // after a release then finds nothing left to give back.
  for (alph_o*& a : fso->alph_cache) {
    if (a != nullptr) release_alph_o(a, fso->owner);
    a = nullptr;
  }
  free_d_string(fso->name_buffer);
  fso->name_buffer = nullptr;
}
void release_in_pool(FSOBJECT* fso, int32_t owner) {
  if (ref_release_shared(fso->refcount, fso->owner, owner)) free_surface_in_pool(fso);
}

}  // namespace

void set_fso_pool_slots(FSOBJECT* fso) {
  fso->release = release_in_pool;
  fso->destroy = free_surface_in_pool;
  fso->freeSurface = free_surface_in_pool;
}

FSOBJECT* new_fsobject_with_slots(plmr* pool, uint32_t type, const fso_slots& slots) {
  FSOBJECT* fso = new_fsobject_in_plmr(pool);
  if (fso == nullptr) return nullptr;
  fso->type = type;
  set_fso_slots(fso, slots);
  // Must follow set_fso_slots, which would otherwise put the table's heap versions of release,
  // destroy and freeSurface back.
  if (pool != nullptr) set_fso_pool_slots(fso);
  return fso;
}

uint32_t fso_slot_one(FSOBJECT*) { return 1; }
uint32_t fso_slot_zero(FSOBJECT*) { return 0; }
uint32_t fso_has_prop_none(FSOBJECT*, uint32_t) { return 0; }
uint32_t fso_has_prop_band0(FSOBJECT*, uint32_t band) { return band == 0 ? 1 : 0; }
// Must equal the size allocated by fso_get_trans_x_pointer, since code that saves a position
// copies this many bytes. A kind with a larger cursor has to replace both functions.
uint32_t fso_size_trans_x_pointer(FSOBJECT*) { return 8; }
fso_trans_buf* fso_get_trans_x_pointer(FSOBJECT*) { return mem_calloc(8); }
// Pairs with mem_calloc, so it fits only buffers that came from the engine's heap, not ones placed
// in a pool.
void fso_free_trans_x(FSOBJECT*, fso_trans_buf* buf) { mem_free(buf); }
// Goes through the props slot, so a table that uses this function must fill props as well.
uint32_t fso_epsilon_band0(FSOBJECT* fso) { return fso->props(fso)->epsilon[0]; }
uint32_t fso_interog_band0(FSOBJECT* fso) { return fso->props(fso)->defaults[0]; }

alph_o* fso_cached_alph(FSOBJECT* fso, uint32_t band) {
  // The acquire load pairs with the release half of the exchange in fso_cache_alph: a reader that
  // sees the pointer also sees the finished alphabet behind it. The band is not checked and must
  // be 0 or 1.
  return std::atomic_ref<alph_o*>(fso->alph_cache[band]).load(std::memory_order_acquire);
}

alph_o* fso_cache_alph(FSOBJECT* fso, uint32_t band, alph_o* made) {
  if (made == nullptr) return fso_cached_alph(fso, band);
  // The count is taken before publishing, because from the exchange on other threads can already
  // use the alphabet.
  ref_take_unowned(made->refcount, made->owner);
  alph_o* expected = nullptr;
  if (std::atomic_ref<alph_o*>(fso->alph_cache[band])
          .compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    return made;
  }
  // Another reader cached one first: keep it, drop the one made here.
  release_alph_o(made, made->owner);
  // The failed exchange has stored the winner's pointer in expected, so no second load is needed.
  return expected;
}

// The epsilon matters only to the call that fills the cache; later calls get the cached alphabet
// whatever value they pass. Two threads may both build one, and both end up with the one published
// first.
alph_o* fso_cached_ascii_alph(FSOBJECT* fso, uint8_t epsilon) {
  if (alph_o* a = fso_cached_alph(fso, 0)) return a;
  return fso_cache_alph(fso, 0, new_alp_ascii_alph_o(epsilon));
}

void fso_replace_alph(FSOBJECT* fso, alph_o** held, alph_o* a, int32_t count_owner) {
  // Without this test, setting the same alphabet again could free it in the release below and then
  // store a dead pointer.
  if (*held == a) return;
  if (*held != nullptr) release_alph_o(*held, fso->owner);
  *held = a;
  // An alphabet with a different owner is stored without a count. With count_owner 0, for example,
  // only alphabets of owner 0 are counted.
  if (a != nullptr && a->owner == count_owner) ref_take(a->refcount);
}

uint64_t serialize_fso_record(FSOBJECT* fso, void* image) {
  char* out = static_cast<char*>(image);
  // The memset that follows clears bytes 24 to 511 of the copy, 488 in all, which takes the name
  // buffer pointer along with the slots. The counts and the kind tag stay, and fso itself is not
  // changed.
  std::memcpy(out, fso, sizeof(FSOBJECT));
  // A reader rebuilds the slots from the kind tag: the image keeps no
  // function address of this process.
  std::memset(out + offsetof(FSOBJECT, spaceDim), 0,
              offsetof(FSOBJECT, underlying) - offsetof(FSOBJECT, spaceDim));
  auto* rec = reinterpret_cast<FSOBJECT*>(out);
  // Both addresses stored here are absolute. Subtracting image_base from underlying gives the
  // offset again wherever the bytes are later placed.
  rec->image_base = reinterpret_cast<uintptr_t>(out);
  uint64_t at = align8(FSO_IMAGE_RECORD);
  rec->underlying = out + at;
  return at;
}

namespace {
std::atomic<bool> deprecated_warned[2];
std::atomic<int> trace_isin_num{0};
}  // namespace

void warn_deprecated_fso(const char* name, const char* file, int line, fso_deprecated_flag flag) {
  // Testing and setting in one atomic step lets just one of several racing threads log. The line
  // therefore names only the first caller, and the two legacy functions have separate flags.
  if (deprecated_warned[flag].exchange(true)) return;
  // A log line, not a raised warning: handlers that end the current step on
  // any message would otherwise fail the first step that walks a kind
  // through the legacy interface.
  log_printf(
      "Using deprecated FSOBJECT function %s at %s:%d. Recommend using the extended "
      "FSOBJECT interface instead.\n",
      name, file, line);
}

fso_handle FSO_firstTrans(FSOBJECT* fso, uint32_t state, const char* file, int line) {
  warn_deprecated_fso("FSO_firstTrans", file, line, FSO_WARN_FIRST_TRANS);
  return fso->firstTrans(fso, state);
}

fso_handle FSO_nextTrans(FSOBJECT* fso, fso_handle handle, const char* file, int line) {
  warn_deprecated_fso("FSO_nextTrans", file, line, FSO_WARN_NEXT_TRANS);
  return fso->nextTrans(fso, handle);
}

void set_trace_isin_num_fso(int value) { trace_isin_num = value; }
int get_trace_isin_num_fso() { return trace_isin_num; }

// These accessors forward without checking the slot, so the caller must know that the kind fills
// it.
uint32_t FSO_spaceDim(FSOBJECT* fso) { return fso->spaceDim(fso); }
uint32_t FSO_stateType(FSOBJECT* fso, uint32_t state) { return fso->stateType(fso, state); }
void FSO_setStateType(FSOBJECT* fso, uint32_t state, uint32_t type) {
  fso->setStateType(fso, state, type);
}
// Reads the record's own counter, which attach_fso_kind copies from the kind object once; it is as
// current as the last update of the record.
uint32_t FSO_nb_states(const FSOBJECT* fso) { return fso->nb_states; }
uint32_t FSO_addState(FSOBJECT* fso) { return fso->addState(fso); }
uint32_t FSO_addTrans(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t arrival) {
  return fso->addTrans(fso, state, labels, arrival);
}
fso_trans_buf* FSO_getTransX(FSOBJECT* fso) { return fso->getTransX(fso); }
void FSO_freeTransX(FSOBJECT* fso, fso_trans_buf* buf) { fso->freeTransX(fso, buf); }
fso_trans_buf* FSO_firstTransX(FSOBJECT* fso, fso_trans_buf* buf, uint32_t state) {
  return fso->firstTransX(fso, buf, state);
}
fso_trans_buf* FSO_nextTransX(FSOBJECT* fso, fso_trans_buf* buf) {
  return fso->nextTransX(fso, buf);
}
uint32_t FSO_labelsX(FSOBJECT* fso, uint32_t* labels, fso_trans_buf* buf) {
  return fso->labelsX(fso, labels, buf);
}
uint32_t FSO_arrStateX(FSOBJECT* fso, fso_trans_buf* buf) { return fso->arrStateX(fso, buf); }
alph_o* FSO_getAlph(FSOBJECT* fso, uint32_t band) { return fso->getAlph(fso, band); }
void FSO_stateName(FSOBJECT* fso, d_string* out, uint32_t state) {
  fso->stateName(fso, out, state);
}
void FSO_clear(FSOBJECT* fso) { fso->clear(fso); }
int FSO_write(FSOBJECT* fso, FILE* stream) { return fso == nullptr ? 0 : fso->write(fso, stream); }
