// FSOBJECT: the one record through which every automaton, transducer and
// dictionary of the engine is used.
//
// A record holds a reference count and owner (the engine object header), the
// numbers of states and transitions, an image-base word, a fixed table of
// operation slots, the kind's own object and a 32-bit kind tag. The generic
// algorithms (pruning, minimization, determinization, application, display,
// files, images) are written against the slots only; a kind's constructor
// fills the subset of slots it supports and leaves the others null.
//
// Conventions shared by every kind:
// - states are numbered from 0, state 0 is the initial state;
// - a state type of 0 means "not final", any other value is the final
//   state's value (what lookups return);
// - labels are 32-bit symbol ids of the band's alphabet (alph_o);
// - FSO_NONE (100000000) is none / not accepted; FSO_END (100000001) ends a
//   label sequence;
// - a transition buffer is an opaque cursor of sizeTransX bytes that the
//   caller owns; copying its bytes saves a position.
//
// The byte layout of the record is fixed: memory images store it as it stands
// (544 bytes; the image base at 16, the kind object at 512, the tag at 520).
//
// Thread safety: a record and its kind object are changed by one thread at a
// time. A finished or loaded object may be read by several threads at once,
// each walker with its own transition buffer: reading writes nothing but the
// alphabet cache, which is filled atomically (fso_cache_alph), and the
// reference counts change atomically (mvstd/ref_count.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvfs/fso_display.h"
#include "mvstd/ref_count.h"

struct alph_o;
struct d_string;
struct fso_props;
struct plmr;
struct FSOBJECT;

// A transition buffer: opaque bytes owned by the caller.
using fso_trans_buf = void;
// A legacy transition handle, 0 means none. Pointer-wide, so that kinds whose
// legacy handles are node addresses do not lose their upper bits.
using fso_handle = uintptr_t;

inline constexpr uint32_t FSO_NONE = 100000000u;
inline constexpr uint32_t FSO_END = 100000001u;
// Marks a finite-state object container in files ("T_FSOBJECT").
inline constexpr uint32_t FSO_CONTAINER_TAG = 543u;

// Kind tags (the value of FSOBJECT::type).
enum fso_kind_tag : uint32_t {
  FSO_AT_L13 = 24,
  FSO_TR_LT113 = 29,
  FSO_AT_TAB_L13 = 147,
  FSO_TR_L143 = 154,
  FSO_TR_D143 = 164,
  FSO_AT_LT44 = 9995,
  FSO_AT_LT14 = 9997,
  FSO_MUL_L4 = 17765,
  FSO_AT_LT12 = 20394,
  FSO_MUL_HF = 28343,
  FSO_STR_FSO = 99953,
  FSO_AT_DIR_13 = 486949,
  FSO_DYN_UNION = 623490,
  FSO_DYN_INTER = 623491,
  FSO_DYN_DET = 623492,
  FSO_AT_L44 = 649345,
  FSO_MUL_DIR_4 = 2039843,
  FSO_TR_LT114 = 2308039,
};

// Slot signatures, in slot order. See the table of contracts in fsobject.cpp's
// kinds; results are unsigned 32-bit unless stated.
namespace fso_slot {
using spaceDim = uint32_t (*)(FSOBJECT*);
using stateType = uint32_t (*)(FSOBJECT*, uint32_t state);
using setStateType = void (*)(FSOBJECT*, uint32_t state, uint32_t type);
using setStateNumber = void (*)(FSOBJECT*, uint32_t n);
using firstTrans = fso_handle (*)(FSOBJECT*, uint32_t state);
using nextTrans = fso_handle (*)(FSOBJECT*, fso_handle);
using sizeTransX = uint32_t (*)(FSOBJECT*);
using getTransX = fso_trans_buf* (*)(FSOBJECT*);
using freeTransX = void (*)(FSOBJECT*, fso_trans_buf*);
using firstTransX = fso_trans_buf* (*)(FSOBJECT*, fso_trans_buf*, uint32_t state);
using nextTransX = fso_trans_buf* (*)(FSOBJECT*, fso_trans_buf*);
using firstTransLetX = fso_trans_buf* (*)(FSOBJECT*, fso_trans_buf*, uint32_t state, uint32_t label,
                                          uint32_t band);
using nextTransLetX = fso_trans_buf* (*)(FSOBJECT*, fso_trans_buf*, uint32_t label, uint32_t band);
using labelsX = uint32_t (*)(FSOBJECT*, uint32_t* labels, fso_trans_buf*);
using labelX = uint32_t (*)(FSOBJECT*, fso_trans_buf*, uint32_t band);
using arrStateX = uint32_t (*)(FSOBJECT*, fso_trans_buf*);
using reset = void (*)(FSOBJECT*);
using chgArrStateX = void (*)(FSOBJECT*, fso_trans_buf*, uint32_t state);
using deleteFirstTransX = void (*)(FSOBJECT*, uint32_t state);
// Unlinks the transition at buf (which follows prev); leaves the following
// transition in buf and returns buf, or null when none followed.
using deleteTransX = fso_trans_buf* (*)(FSOBJECT*, uint32_t state, fso_trans_buf* prev,
                                        fso_trans_buf* buf);
using chgLabelX = void (*)(FSOBJECT*, fso_trans_buf*, uint32_t band, uint32_t label);
using firstTransLet = fso_handle (*)(FSOBJECT*, uint32_t state, uint32_t label);
using nextTransLet = fso_handle (*)(FSOBJECT*, uint32_t label, uint32_t band, fso_handle);
using label = uint32_t (*)(FSOBJECT*, fso_handle, uint32_t band);
using labels = uint32_t (*)(FSOBJECT*, uint32_t* labels, fso_handle);
using stateName = void (*)(FSOBJECT*, d_string* out, uint32_t state);
using arrState = uint32_t (*)(FSOBJECT*, fso_handle);
using vlabel = void (*)(char* text, FSOBJECT*, uint32_t label, uint32_t band);
using epsilon = uint32_t (*)(FSOBJECT*);
using interog = uint32_t (*)(FSOBJECT*);
using addState = uint32_t (*)(FSOBJECT*);
using adjustStateSize = uint32_t (*)(FSOBJECT*, uint32_t n);
using addTrans = uint32_t (*)(FSOBJECT*, uint32_t state, const uint32_t* labels, uint32_t arrival);
using init_new_fso = FSOBJECT* (*)(FSOBJECT*);
using duplicate = FSOBJECT* (*)(FSOBJECT*);
using deleteFirstTrans = void (*)(FSOBJECT*, uint32_t state);
using deleteTrans = void (*)(FSOBJECT*, uint32_t state, fso_handle prev, fso_handle);
using chgLabel = void (*)(FSOBJECT*, fso_handle, uint32_t label, uint32_t band);
using chgArrState = void (*)(FSOBJECT*, fso_handle, uint32_t state);
using getAlph = alph_o* (*)(FSOBJECT*, uint32_t band);
using setAlph = void (*)(FSOBJECT*, uint32_t band, alph_o*);
using write = int (*)(FSOBJECT*, FILE*);
using read = int (*)(FSOBJECT*, FILE*);
using clear = void (*)(FSOBJECT*);
using destroy = void (*)(FSOBJECT*);
using release = void (*)(FSOBJECT*, int32_t owner);
using freeSurface = void (*)(FSOBJECT*);
using props = fso_props* (*)(FSOBJECT*);
using addRho = void (*)(FSOBJECT*, uint32_t state, uint32_t band, uint32_t value);
using firstRho = uintptr_t (*)(FSOBJECT*, uint32_t* value, uint32_t state, uint32_t band);
using nextRho = uintptr_t (*)(FSOBJECT*, uint32_t* value, uintptr_t cursor);
using sortTrans = void (*)(FSOBJECT*);
using hasProp = uint32_t (*)(FSOBJECT*, uint32_t band);
using denseStates = uint32_t (*)(FSOBJECT*);
using updateCounts = void (*)(FSOBJECT*);
using serializedSize = uint64_t (*)(FSOBJECT*);
using serialize = uint64_t (*)(FSOBJECT*, void* destination);
using assertStruct = uint32_t (*)(FSOBJECT*);
using unused = void (*)();
}  // namespace fso_slot

// The record. Plain and standard-layout: memory images copy it byte for byte.
// Slot order is part of the image format; two words no kind fills are kept
// where images place them.
struct FSOBJECT {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_states;
  uint32_t nb_transitions;
  uint64_t image_base;  // 0 in memory; the record's address when an image was made

  fso_slot::spaceDim spaceDim;
  fso_slot::stateType stateType;
  fso_slot::setStateType setStateType;
  fso_slot::setStateNumber setStateNumber;
  fso_slot::firstTrans firstTrans;
  fso_slot::nextTrans nextTrans;
  fso_slot::sizeTransX sizeTransX;
  fso_slot::getTransX getTransX;
  fso_slot::freeTransX freeTransX;
  fso_slot::firstTransX firstTransX;
  fso_slot::nextTransX nextTransX;
  fso_slot::firstTransLetX firstTransLetX;
  fso_slot::nextTransLetX nextTransLetX;
  fso_slot::labelsX labelsX;
  fso_slot::labelX labelX;
  fso_slot::arrStateX arrStateX;
  fso_slot::reset reset;
  fso_slot::chgArrStateX chgArrStateX;
  fso_slot::deleteFirstTransX deleteFirstTransX;
  fso_slot::deleteTransX deleteTransX;
  fso_slot::chgLabelX chgLabelX;
  fso_slot::firstTransLet firstTransLet;
  fso_slot::nextTransLet nextTransLet;
  fso_slot::label label;
  fso_slot::labels labels;
  fso_slot::stateName stateName;
  d_string* name_buffer;  // scratch for stateName; freed with the record
  fso_slot::arrState arrState;
  fso_slot::unused unused_slot1;
  fso_slot::vlabel vlabel;
  fso_slot::epsilon epsilon;
  fso_slot::interog interog;
  fso_slot::addState addState;
  fso_slot::adjustStateSize adjustStateSize;
  fso_slot::addTrans addTrans;
  fso_slot::init_new_fso init_new_fso;
  fso_slot::duplicate duplicate;
  fso_slot::deleteFirstTrans deleteFirstTrans;
  fso_slot::deleteTrans deleteTrans;
  fso_slot::chgLabel chgLabel;
  fso_slot::chgArrState chgArrState;
  fso_slot::getAlph getAlph;
  fso_slot::setAlph setAlph;
  fso_slot::write write;
  fso_slot::read read;
  fso_slot::clear clear;
  fso_slot::destroy destroy;
  fso_slot::release release;
  fso_slot::freeSurface freeSurface;
  fso_slot::props props;
  fso_slot::addRho addRho;
  fso_slot::firstRho firstRho;
  fso_slot::nextRho nextRho;
  fso_slot::sortTrans sortTrans;
  fso_slot::hasProp hasProp;
  fso_slot::denseStates denseStates;
  fso_slot::updateCounts updateCounts;
  fso_slot::serializedSize serializedSize;
  fso_slot::serialize serialize;
  fso_slot::unused unused_slot2;
  fso_slot::assertStruct assertStruct;

  void* underlying;       // the kind's own object
  uint32_t type;          // kind tag (fso_kind_tag)
  alph_o* alph_cache[2];  // band 0 and 1 alphabets made on demand by getAlph
};

static_assert(sizeof(FSOBJECT) == 544, "FSOBJECT image record is 544 bytes");
static_assert(offsetof(FSOBJECT, image_base) == 16);
static_assert(offsetof(FSOBJECT, spaceDim) == 24);
static_assert(offsetof(FSOBJECT, underlying) == 512);
static_assert(offsetof(FSOBJECT, type) == 520);
static_assert(offsetof(FSOBJECT, alph_cache) == 528);

// ---- creation and release ----

// A zero-filled record (every slot null, counts 0), from the pool when one is
// given, else from the heap. Only kind constructors call them. Null after the
// memory handler returned.
FSOBJECT* new_fsobject();
FSOBJECT* new_fsobject_in_plmr(plmr* pool);

// Releases fso through its release slot with owner 0 (the reference-count
// rule: the object is freed when its count is 0 or 1). Null, or a record
// without a release slot, is left alone.
void free_fso(FSOBJECT* fso);

// Frees the record held in *holder while leaving the kind object to its other
// holders: drops one count of the kind object (nothing at all for a lazy
// union), then frees the surface through freeSurface, or by releasing the
// cached alphabets with the record's owner and freeing the name buffer and the
// record. An unknown tag raises code 0 "Unknown underlying object type (%u)\n"
// and leaves the record as it was. *holder is set to null when freed.
void free_fso_surface(FSOBJECT** holder);

// The release rule that kinds' release slots follow: when the record's count
// is 0 or 1, the kind object is released with owner 0 (release_kind) and the
// surface freed (freeSurface, or free_fso_surface_default), whatever owner
// was passed; otherwise, when owner equals the record's owner, the count is
// decremented; otherwise nothing happens. free_fso_surface_default releases
// the cached alphabets with the record's owner, frees the name buffer and
// the record.
void release_fso_default(FSOBJECT* fso, int32_t owner,
                         void (*release_kind)(void* kind, int32_t owner));
void free_fso_surface_default(FSOBJECT* fso);

// ---- slot tables and shared slots ----
//
// A kind writes its slots once, as a constexpr fso_slots table with C++20
// designated initializers in slot order, and makes its records with
// new_fsobject_with_slots. The table's members are the record's slots in
// record order, without the name buffer and the two unused words; a slot the
// kind leaves out is null, exactly as in a zero-filled record. Slots that
// several kinds share are below: plain functions to put in a table, and
// templates over the kind's object type K for slots that only reach K's
// common members (refcount, owner, nb_states, nb_transitions, props).
// The stored-form slots (write, read, serializedSize, serialize) come from
// the kind's container form in mvfs/fso_kind_slots.h.
struct fso_slots {
  fso_slot::spaceDim spaceDim = nullptr;
  fso_slot::stateType stateType = nullptr;
  fso_slot::setStateType setStateType = nullptr;
  fso_slot::setStateNumber setStateNumber = nullptr;
  fso_slot::firstTrans firstTrans = nullptr;
  fso_slot::nextTrans nextTrans = nullptr;
  fso_slot::sizeTransX sizeTransX = nullptr;
  fso_slot::getTransX getTransX = nullptr;
  fso_slot::freeTransX freeTransX = nullptr;
  fso_slot::firstTransX firstTransX = nullptr;
  fso_slot::nextTransX nextTransX = nullptr;
  fso_slot::firstTransLetX firstTransLetX = nullptr;
  fso_slot::nextTransLetX nextTransLetX = nullptr;
  fso_slot::labelsX labelsX = nullptr;
  fso_slot::labelX labelX = nullptr;
  fso_slot::arrStateX arrStateX = nullptr;
  fso_slot::reset reset = nullptr;
  fso_slot::chgArrStateX chgArrStateX = nullptr;
  fso_slot::deleteFirstTransX deleteFirstTransX = nullptr;
  fso_slot::deleteTransX deleteTransX = nullptr;
  fso_slot::chgLabelX chgLabelX = nullptr;
  fso_slot::firstTransLet firstTransLet = nullptr;
  fso_slot::nextTransLet nextTransLet = nullptr;
  fso_slot::label label = nullptr;
  fso_slot::labels labels = nullptr;
  fso_slot::stateName stateName = nullptr;
  fso_slot::arrState arrState = nullptr;
  fso_slot::vlabel vlabel = nullptr;
  fso_slot::epsilon epsilon = nullptr;
  fso_slot::interog interog = nullptr;
  fso_slot::addState addState = nullptr;
  fso_slot::adjustStateSize adjustStateSize = nullptr;
  fso_slot::addTrans addTrans = nullptr;
  fso_slot::init_new_fso init_new_fso = nullptr;
  fso_slot::duplicate duplicate = nullptr;
  fso_slot::deleteFirstTrans deleteFirstTrans = nullptr;
  fso_slot::deleteTrans deleteTrans = nullptr;
  fso_slot::chgLabel chgLabel = nullptr;
  fso_slot::chgArrState chgArrState = nullptr;
  fso_slot::getAlph getAlph = nullptr;
  fso_slot::setAlph setAlph = nullptr;
  fso_slot::write write = nullptr;
  fso_slot::read read = nullptr;
  fso_slot::clear clear = nullptr;
  fso_slot::destroy destroy = nullptr;
  fso_slot::release release = nullptr;
  fso_slot::freeSurface freeSurface = nullptr;
  fso_slot::props props = nullptr;
  fso_slot::addRho addRho = nullptr;
  fso_slot::firstRho firstRho = nullptr;
  fso_slot::nextRho nextRho = nullptr;
  fso_slot::sortTrans sortTrans = nullptr;
  fso_slot::hasProp hasProp = nullptr;
  fso_slot::denseStates denseStates = nullptr;
  fso_slot::updateCounts updateCounts = nullptr;
  fso_slot::serializedSize serializedSize = nullptr;
  fso_slot::serialize serialize = nullptr;
  fso_slot::assertStruct assertStruct = nullptr;
};
// Every slot of the record is in the table (all but three words of the slot
// area are slots).
static_assert(sizeof(fso_slots) ==
              offsetof(FSOBJECT, underlying) - offsetof(FSOBJECT, spaceDim) - 3 * sizeof(void*));

// A zero-filled record from the pool (the heap when null) with kind tag
// `type` and the slots of `slots`. A record from a pool gets the shared pool
// variants of release, destroy and freeSurface (set_fso_pool_slots), so no
// kind can free pool memory with the heap's free. Null after the memory
// handler returned.
FSOBJECT* new_fsobject_with_slots(plmr* pool, uint32_t type, const fso_slots& slots);
// The pool variants: the record and its kind object go with their pool, so
// destroy and freeSurface only release the cached alphabets with the record's
// owner and free the name buffer; release does the same when the count rule
// says the last holder let go.
void set_fso_pool_slots(FSOBJECT* fso);
// Copies every slot of `slots` into fso; counts, name buffer, kind object,
// tag and alphabets are left alone.
void set_fso_slots(FSOBJECT* fso, const fso_slots& slots);

// Shared slots.
uint32_t fso_slot_one(FSOBJECT*);   // 1: spaceDim of one band, denseStates, assertStruct
uint32_t fso_slot_zero(FSOBJECT*);  // 0: denseStates of kinds with sparse states
uint32_t fso_has_prop_none(FSOBJECT*, uint32_t band);   // hasProp: 0
uint32_t fso_has_prop_band0(FSOBJECT*, uint32_t band);  // hasProp: 1 for band 0, else 0
// A transition buffer of one pointer (8 bytes, zero-filled from the heap).
uint32_t fso_size_trans_x_pointer(FSOBJECT*);
fso_trans_buf* fso_get_trans_x_pointer(FSOBJECT*);
// Frees a transition buffer from the heap (any kind whose getTransX uses it).
void fso_free_trans_x(FSOBJECT*, fso_trans_buf* buf);
// epsilon / interog of one-band kinds: band 0's epsilon and default labels
// in the props slot's record.
uint32_t fso_epsilon_band0(FSOBJECT* fso);
uint32_t fso_interog_band0(FSOBJECT* fso);

// The alphabet cache of a record (alph_cache[band], band 0 or 1). Readers of
// a shared object may fill it concurrently: fso_cached_alph reads the slot
// atomically; fso_cache_alph publishes `made` (taking one count when its
// owner is 0) unless another reader published one first, in which case
// `made` is released and the published one returned. Null when made is
// null and nothing is cached.
alph_o* fso_cached_alph(FSOBJECT* fso, uint32_t band);
alph_o* fso_cache_alph(FSOBJECT* fso, uint32_t band, alph_o* made);
// The band 0 alphabet of one-band byte kinds, made on demand and cached in
// alph_cache[0] through fso_cache_alph: an ASCII alphabet whose epsilon is
// `epsilon`. Null when it cannot be made. Safe on a shared object.
alph_o* fso_cached_ascii_alph(FSOBJECT* fso, uint8_t epsilon);
// Replaces the alphabet held at *held by a: nothing when it is already
// there; otherwise the old one is released with the record's owner, and a
// takes one count when its owner is `count_owner`.
void fso_replace_alph(FSOBJECT* fso, alph_o** held, alph_o* a, int32_t count_owner);
// Starts a memory image of fso at `image`: copies the record there with its
// image base set to image and its kind object to image + the returned offset
// (the record block rounded to 8), where the kind's image goes next.
uint64_t serialize_fso_record(FSOBJECT* fso, void* image);

// Slots over the kind's object type K.

// props: the kind object's props.
template <class K>
fso_props* fso_props_of(FSOBJECT* fso) {
  return static_cast<K*>(fso->underlying)->props;
}
// release: release_fso_default with release_kind(K*, owner).
template <class K, void (*release_kind)(K*, int32_t)>
void release_fso_of(FSOBJECT* fso, int32_t owner) {
  release_fso_default(fso, owner, [](void* k, int32_t o) { release_kind(static_cast<K*>(k), o); });
}
// destroy: destroys the kind object with destroy_kind, then frees the
// surface with free_fso_surface_default.
template <class K, void (*destroy_kind)(K*)>
void destroy_fso_of(FSOBJECT* fso) {
  destroy_kind(static_cast<K*>(fso->underlying));
  fso->underlying = nullptr;
  free_fso_surface_default(fso);
}
// destroy of kinds whose object is released, not destroyed: frees the
// surface (free_fso_surface_default), then releases the kind object with
// release_kind(k, 0).
template <class K, void (*release_kind)(K*, int32_t)>
void destroy_fso_releasing(FSOBJECT* fso) {
  K* k = static_cast<K*>(fso->underlying);
  fso->underlying = nullptr;
  free_fso_surface_default(fso);
  if (k != nullptr) release_kind(k, 0);
}
// clear: zero counts, then clear_kind on the kind object (its result, if
// any, is dropped).
template <class K, auto clear_kind>
void clear_fso_of(FSOBJECT* fso) {
  fso->nb_states = 0;
  fso->nb_transitions = 0;
  clear_kind(static_cast<K*>(fso->underlying));
}
// The wrap step of kinds: makes k the object of the new record fso with its
// counts, taking one count of k when its owner is 0. Returns fso (null when
// fso is null; k is then untouched).
template <class K>
FSOBJECT* attach_fso_kind(FSOBJECT* fso, K* k) {
  if (fso == nullptr) return nullptr;
  fso->underlying = k;
  fso->nb_states = k->nb_states;
  fso->nb_transitions = k->nb_transitions;
  ref_take_unowned(k->refcount, k->owner);
  return fso;
}
// The object functions of a kind K with its tag and slot table, whose
// objects new_object(pool, tag, slots) makes (new_fsobject_with_slots, or
// new_compact_fso_in_plmr for the compact kinds):
// - make: a new object, in the pool or not;
// - wrap: k made the object of a new record (attach_fso_kind);
// - made<drop_kind>: a new k wrapped; null when k is null, and k given to
//   drop_kind when no record could be made;
// - assert_struct: the structure check of k (assert_struct_fsobject)
//   through a record that is freed after; k stays. Returns 1.
// A kind's new_..._fso, ..._fso_wrap and assert_struct_... are these.
template <class K, uint32_t tag, const fso_slots& slots,
          FSOBJECT* (*new_object)(plmr*, uint32_t, const fso_slots&) = new_fsobject_with_slots>
struct fso_kind_objects {
  static FSOBJECT* make(plmr* pool) { return new_object(pool, tag, slots); }
  static FSOBJECT* wrap(K* k) { return attach_fso_kind(make(nullptr), k); }
  template <auto drop_kind>
  static FSOBJECT* made(K* k) {
    if (k == nullptr) return nullptr;
    FSOBJECT* f = wrap(k);
    if (f == nullptr) drop_kind(k);
    return f;
  }
  static int assert_struct(K* k) {
    FSOBJECT* f = wrap(k);
    if (f == nullptr) return 1;
    assert_struct_fsobject(f);
    free_fso_surface(&f);
    return 1;
  }
};

// ---- the legacy walking interface ----

// Issue a once-per-process deprecation warning (code 1) naming the caller's
// file and line, then call firstTrans / nextTrans.
fso_handle FSO_firstTrans(FSOBJECT* fso, uint32_t state, const char* file, int line);
fso_handle FSO_nextTrans(FSOBJECT* fso, fso_handle handle, const char* file, int line);
// Which of the two process-wide warning flags a call uses.
enum fso_deprecated_flag { FSO_WARN_FIRST_TRANS = 0, FSO_WARN_NEXT_TRANS = 1 };
// When the flag is set, nothing; otherwise writes "Using deprecated FSOBJECT
// function %s at %s:%d. Recommend using the extended FSOBJECT interface
// instead." as a line of the engine's log (log_printf; nothing goes to the
// error handler, so no host step ends on it) and sets the flag. Thread-safe.
void warn_deprecated_fso(const char* name, const char* file, int line, fso_deprecated_flag flag);

// Sets the process-wide switch that makes the walking functions print their
// trace lines; get_trace_isin_num_fso reads it.
void set_trace_isin_num_fso(int value);
int get_trace_isin_num_fso();

// ---- slot accessors ----
uint32_t FSO_spaceDim(FSOBJECT* fso);
uint32_t FSO_stateType(FSOBJECT* fso, uint32_t state);
void FSO_setStateType(FSOBJECT* fso, uint32_t state, uint32_t type);
uint32_t FSO_nb_states(const FSOBJECT* fso);
uint32_t FSO_addState(FSOBJECT* fso);
uint32_t FSO_addTrans(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t arrival);
fso_trans_buf* FSO_getTransX(FSOBJECT* fso);
void FSO_freeTransX(FSOBJECT* fso, fso_trans_buf* buf);
fso_trans_buf* FSO_firstTransX(FSOBJECT* fso, fso_trans_buf* buf, uint32_t state);
fso_trans_buf* FSO_nextTransX(FSOBJECT* fso, fso_trans_buf* buf);
uint32_t FSO_labelsX(FSOBJECT* fso, uint32_t* labels, fso_trans_buf* buf);
uint32_t FSO_arrStateX(FSOBJECT* fso, fso_trans_buf* buf);
alph_o* FSO_getAlph(FSOBJECT* fso, uint32_t band);
void FSO_stateName(FSOBJECT* fso, d_string* out, uint32_t state);
void FSO_clear(FSOBJECT* fso);
// Does nothing for a null object.
int FSO_write(FSOBJECT* fso, FILE* stream);
