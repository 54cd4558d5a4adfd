// AT_LT14: building, files, the kind's slots and images.
#include "mvfs/at_lt14.h"

#include <cstring>
#include <memory>

#include "mvfs/compact_kind_fso.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

using at_own = std::unique_ptr<AT_LT14, free_fn<destroy_at_lt14>>;

// Grows *p from `have` to `want` elements of `size` bytes, zero-filling.
template <class T>
bool grow(T** p, uint64_t have, uint64_t want) {
  // Eight zeroed bytes of slack follow the last element, as in the allocations of new_at_lt14. *p
  // and the caller's capacity change after the allocation has succeeded, so a null result leaves
  // both as they were.
  void* q = mem_realloc(*p, want * sizeof(T) + 8);
  if (q == nullptr) return false;
  // Clearing starts at the old element count, so existing entries survive and the new ones read as
  // zero. The caller must pass a `want` not below `have`, or the length of this fill would wrap.
  std::memset(static_cast<char*>(q) + have * sizeof(T), 0, (want - have) * sizeof(T) + 8);
  *p = static_cast<T*>(q);
  return true;
}

}  // namespace

// MV_NONE asks for the default capacity of that table; zero is taken literally and still gives
// small non-null blocks. The result has 32-bit state types, and byte_types stays null until
// byte_types_at_lt14 or the file reader sets it.
AT_LT14* new_at_lt14(uint32_t states, uint32_t transitions) {
  if (states == MV_NONE) states = 1000;
  if (transitions == MV_NONE) transitions = 10000;
  at_own a(static_cast<AT_LT14*>(mem_calloc(sizeof(AT_LT14))));
  if (a == nullptr) return nullptr;
  a->props = new_fso_props(1);
  a->types = static_cast<uint32_t*>(mem_calloc(uint64_t{states} * 4 + 8));
  // The 8 extra bytes matter here: they hold the closing offset, entry number `states`, which
  // marks the end of the last state's run.
  a->offsets = static_cast<uint32_t*>(mem_calloc(uint64_t{states} * 4 + 8));
  a->labels = static_cast<uint8_t*>(mem_calloc(uint64_t{transitions} + 8));
  a->arrivals = static_cast<uint32_t*>(mem_calloc(uint64_t{transitions} * 4 + 8));
  if (a->props == nullptr || a->types == nullptr || a->offsets == nullptr || a->labels == nullptr ||
      a->arrivals == nullptr)
    return nullptr;
  a->state_capacity = states;
  a->trans_capacity = transitions;
  return a.release();
}

// Grows whichever type array is in use together with the offsets. The capacity is raised last: if
// the offsets fail to grow after the types did, it still gives the old, smaller size and a later
// call can try again.
int reserve_states_at_lt14(AT_LT14* a, uint32_t n) {
  if (a->state_capacity >= n) return 1;
  uint32_t have = a->state_capacity;
  bool ok = a->byte_types != nullptr ? grow(&a->byte_types, have, n) : grow(&a->types, have, n);
  // Both counts include the closing offset, so the entry at index `have` is copied rather than
  // cleared. The sum is done in 64 bits and cannot wrap.
  if (!ok || !grow(&a->offsets, uint64_t{have} + 1, uint64_t{n} + 1)) return 0;
  a->state_capacity = n;
  return 1;
}

int reserve_trans_at_lt14(AT_LT14* a, uint32_t n) {
  if (a->trans_capacity >= n) return 1;
  uint32_t have = a->trans_capacity;
  if (!grow(&a->labels, have, n) || !grow(&a->arrivals, have, n)) return 0;
  a->trans_capacity = n;
  return 1;
}

// Copies a one-band object into packed form: the transitions of state s take positions offsets[s]
// up to, not including, offsets[s + 1]. Two transitions from state 0, none from state 1 and three
// from state 2 give offsets 0, 2, 2, 5. Stored order within a state is the order in which the
// source walks it.
AT_LT14* at_lt14_from_fso(FSOBJECT* fso) {
  if (fso->spaceDim(fso) != 1) {
    P_THROWF(MV_ERROR, "at_lt14_from_fso: the object should have one band\n");
    return nullptr;
  }
  const uint32_t n = fso->nb_states;
  // The source's transition count is just a starting capacity; the loop below grows the arrays if
  // the walk yields more.
  at_own a(new_at_lt14(n, fso->nb_transitions > 0 ? fso->nb_transitions : 1));
  if (a == nullptr) return nullptr;
  copy_fso_props(a->props, fso->props(fso));
  fso_trans_buf* b = FSO_getTransX(fso);
  if (b == nullptr) return nullptr;
  uint32_t m = 0;
  bool ok = true;
  for (uint32_t s = 0; s < n && ok; ++s) {
    a->types[s] = fso->stateType(fso, s);
    a->offsets[s] = m;
    for (fso_trans_buf* t = fso->firstTransX(fso, b, s); t != nullptr && ok;
         t = fso->nextTransX(fso, b)) {
      // From a full table of 10 positions this asks for 36. The added 16 keeps the growth useful
      // when the table is tiny.
      if (m == a->trans_capacity && !reserve_trans_at_lt14(a.get(), 2 * m + 16)) ok = false;
      uint32_t arrival = fso->arrStateX(fso, t);
      if (ok && arrival >= n) {
        P_THROWF(MV_ERROR, "at_lt14_from_fso: arrival %u of state %u is not a state\n", arrival, s);
        ok = false;
      }
      if (ok) {
        a->labels[m] = static_cast<uint8_t>(fso->labelX(fso, t, 0));
        a->arrivals[m++] = arrival;
      }
    }
  }
  // Success and failure both pass through here, so the source's handle is released before `ok` is
  // looked at.
  FSO_freeTransX(fso, b);
  if (!ok) return nullptr;
  // The closing offset ends the last state's run; without it, first_trans_x would misjudge state n
  // - 1. With no states it is offsets[0] and equals 0.
  a->offsets[n] = m;
  a->nb_states = n;
  a->nb_transitions = m;
  return a.release();
}

// Switches the automaton from 32-bit to byte state types, keeping the low byte of each: 7 stays 7,
// 300 becomes 44. Calling it again does nothing and returns 1. When memory runs out it returns 0
// and the old types remain in use.
int byte_types_at_lt14(AT_LT14* a) {
  if (a->types == nullptr) return 1;
  // Sized by capacity rather than by state count, because reserve_states_at_lt14 grows this array
  // from state_capacity.
  auto* bytes = static_cast<uint8_t*>(mem_calloc(uint64_t{a->state_capacity} + 8));
  if (bytes == nullptr) return 0;
  for (uint32_t s = 0; s < a->nb_states; ++s) bytes[s] = static_cast<uint8_t>(a->types[s]);
  mem_free(a->types);
  a->types = nullptr;
  a->byte_types = bytes;
  return 1;
}

// The arrays and their capacities stay for reuse. An offsets[0] of 0 then serves as both first and
// closing offset, which is what verify_at_lt14 expects of an empty automaton.
int clear_at_lt14(AT_LT14* a) {
  reset_fso_props(a->props);
  a->nb_states = 0;
  a->nb_transitions = 0;
  return 0;
}

void destroy_at_lt14(AT_LT14* a) {
  if (a == nullptr) return;
  // Owner -1 marks a record that does not own its arrays, so just the props block and the record
  // are freed here, whatever the reference count.
  if (a->owner == -1) {
    mem_free(a->props);
    mem_free(a);
    return;
  }
  free_fso_props(a->props);
  mem_free(a->byte_types);
  mem_free(a->types);
  mem_free(a->offsets);
  mem_free(a->labels);
  mem_free(a->arrivals);
  mem_free(a);
}

// Drops one reference. With a count of 2 and owner 0, a first call with owner 0 lowers the count
// to 1 and a second one destroys the automaton. A caller whose id does not match changes nothing
// while the count is 2 or more.
void release_at_lt14(AT_LT14* a, int32_t owner) {
  if (a == nullptr) return;
  if (a->owner == -1 || a->refcount < 2)
    destroy_at_lt14(a);
  else if (owner == a->owner)
    --a->refcount;
}

// The order of fields is the one read_at_lt14 expects, so the two must change together. The two
// flags tell which type array follows, and the offsets are written with their closing entry.
// Single writes are not checked; the stream's error flag, tested at the end, covers them.
int write_at_lt14(FILE* file, const AT_LT14* a) {
  write_two_u32(file, BIN_OLD_HEADER, AT_LT14_TAG);
  write_fso_props(file, a->props);
  write_u32(file, a->nb_states);
  write_u32(file, a->nb_transitions);
  write_u32(file, a->byte_types != nullptr ? 1 : 0);
  if (a->byte_types != nullptr && a->nb_states > 0) fwrite(a->byte_types, 1, a->nb_states, file);
  write_u32(file, a->types != nullptr ? 1 : 0);
  if (a->types != nullptr) write_u32_array(file, a->types, a->nb_states);
  write_u32_array(file, a->offsets, uint64_t{a->nb_states} + 1);
  if (a->nb_transitions > 0) fwrite(a->labels, 1, a->nb_transitions, file);
  write_u32_array(file, a->arrivals, a->nb_transitions);
  return ferror(file) ? 0 : 1;
}

// Checks what the slots rely on without testing it themselves: one band, exactly one type array,
// runs inside the transition arrays and arrivals that are states. The offsets array must already
// have room for nb_states + 1 entries, since its last one is read here.
int verify_at_lt14(const AT_LT14* a) {
  if (a->props == nullptr || a->props->nb_bands != 1) return 0;
  if ((a->types == nullptr) == (a->byte_types == nullptr)) return 0;
  if (a->offsets == nullptr || a->offsets[0] != 0 || a->offsets[a->nb_states] != a->nb_transitions)
    return 0;
  // Offsets that start at 0, never fall and end at nb_transitions cannot point past the labels or
  // arrivals. For 5 transitions 0, 2, 2, 5 passes, while 0, 4, 2, 5 fails at state 1.
  for (uint32_t s = 0; s < a->nb_states; ++s)
    if (a->offsets[s] > a->offsets[s + 1]) return 0;
  for (uint32_t t = 0; t < a->nb_transitions; ++t)
    if (a->arrivals[t] >= a->nb_states) return 0;
  return 1;
}

AT_LT14* read_at_lt14(FILE* file) {
  if (!check_magic(file, BIN_OLD_HEADER, AT_LT14_TAG)) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_at_lt14", "Incorrect object type\n");
    return nullptr;
  }
  auto bad = [] {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_at_lt14", "Incorrect AT_LT14 body\n");
    return nullptr;
  };
  fso_props* p = read_fso_props(file);
  if (p == nullptr) return nullptr;
  // Holds the properties until the automaton takes them over, so the early returns in between do
  // not leak them.
  std::unique_ptr<fso_props, free_fn<free_fso_props>> props_guard(p);
  stream_reader r = make_stream_reader(file);
  uint32_t n = 0, m = 0, has_bytes = 0, has_numbers = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &m);
  // Each state takes at least 5 bytes (type, offset), each transition 5.
  if (r.failed || p->nb_bands != 1 || !sr_check_count(&r, n, 5) || !sr_check_count(&r, m, 5))
    return bad();
  at_own a(new_at_lt14(n, m));
  if (a == nullptr) return nullptr;
  // new_at_lt14 made default properties; they are freed before the ones from the file take their
  // place. Releasing the guard leaves a single owner.
  free_fso_props(a->props);
  a->props = props_guard.release();
  sr_read_u32(&r, &has_bytes);
  if (r.failed || has_bytes > 1) return bad();
  if (has_bytes) {
    a->byte_types = static_cast<uint8_t*>(mem_calloc(uint64_t{n} + 8));
    if (a->byte_types == nullptr) return nullptr;
    if (n > 0 && !sr_read_bytes(&r, a->byte_types, n)) return bad();
  }
  sr_read_u32(&r, &has_numbers);
  // Exactly one type array must be present, so equal flags, both 0 or both 1, are refused.
  if (r.failed || has_numbers > 1 || has_numbers == has_bytes) return bad();
  if (has_numbers) {
    for (uint32_t s = 0; s < n; ++s) sr_read_u32(&r, &a->types[s]);
  } else {
    // new_at_lt14 allocated 32-bit types. They must go when bytes were read, because a non-null
    // `types` beside `byte_types` fails verify_at_lt14.
    mem_free(a->types);
    a->types = nullptr;
  }
  // Reads n + 1 entries, the closing offset included; the 64-bit counter cannot wrap at the top of
  // the 32-bit range.
  for (uint64_t s = 0; s <= n; ++s) sr_read_u32(&r, &a->offsets[s]);
  if (m > 0 && !sr_read_bytes(&r, a->labels, m)) return bad();
  for (uint32_t t = 0; t < m; ++t) sr_read_u32(&r, &a->arrivals[t]);
  // verify_at_lt14 works from these counts, so they are set before it runs. The loops above do not
  // test their reads; r.failed is looked at once, ahead of the verification.
  a->nb_states = n;
  a->nb_transitions = m;
  if (r.failed || !verify_at_lt14(a.get())) return bad();
  return a.release();
}

// ---- slots ----

namespace {

// A cursor over one state's run: `index` is the current position in labels and arrivals, `end` is
// one past the run's last position. Keeping `end` here lets a walk advance without going back to
// the offsets.
struct handle {
  uint32_t state, index, end;
};
static_assert(sizeof(handle) == 12);

AT_LT14* at(FSOBJECT* f) { return static_cast<AT_LT14*>(f->underlying); }
handle* hd(fso_trans_buf* b) { return static_cast<handle*>(b); }

// Makes index equal to end, so later next calls on the handle return null at once. The null result
// lets callers end a walk in one statement.
fso_trans_buf* exhausted(fso_trans_buf* b) {
  *hd(b) = {MV_NONE, MV_NONE, MV_NONE};
  return nullptr;
}

// A state out of range has type 0, and the width of the stored type is hidden from the caller.
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  const AT_LT14* a = at(f);
  if (s >= a->nb_states) return 0;
  return a->byte_types != nullptr ? a->byte_types[s] : a->types[s];
}
// With byte types in use just the low byte of `type` is stored, as in byte_types_at_lt14.
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) {
  AT_LT14* a = at(f);
  if (s >= a->nb_states) return;
  if (a->byte_types != nullptr)
    a->byte_types[s] = static_cast<uint8_t>(type);
  else
    a->types[s] = type;
}
uint32_t size_trans_x(FSOBJECT*) { return sizeof(handle); }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(sizeof(handle)); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  const AT_LT14* a = at(f);
  if (s >= a->nb_states || a->offsets[s] == a->offsets[s + 1]) return exhausted(b);
  *hd(b) = {s, a->offsets[s], a->offsets[s + 1]};
  return b;
}
// For a run at positions 3 and 4 the handle starts at 3, moves to 4, then to 5, which is `end`,
// and null is returned. The first test keeps further calls from moving the index again.
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  handle* h = hd(b);
  if (h->index >= h->end) return nullptr;
  return ++h->index < h->end ? b : nullptr;
}
// A linear search, so labels may stand in any order within a run and may repeat. The letter is cut
// to its low byte, like the stored labels. A miss wipes the handle, so the walk cannot be resumed
// from it.
fso_trans_buf* scan(const AT_LT14* a, fso_trans_buf* b, uint32_t from, uint32_t letter) {
  handle* h = hd(b);
  for (uint32_t i = from; i < h->end; ++i)
    if (a->labels[i] == (letter & 0xFFu)) {
      h->index = i;
      return b;
    }
  return exhausted(b);
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t letter,
                                 uint32_t) {
  const AT_LT14* a = at(f);
  if (s >= a->nb_states) return exhausted(b);
  *hd(b) = {s, a->offsets[s], a->offsets[s + 1]};
  return scan(a, b, a->offsets[s], letter);
}
// Resumes one position after the current match, which is how several transitions with the same
// label are found one after another.
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t letter, uint32_t) {
  if (hd(b)->index >= hd(b)->end) return exhausted(b);
  return scan(at(f), b, hd(b)->index + 1, letter);
}
// With one band there is one label to store. The handle must stand on a transition, here and in
// the four slots below, because the index is used unchecked.
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  out[0] = at(f)->labels[hd(b)->index];
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t) { return at(f)->labels[hd(b)->index]; }
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) { return at(f)->arrivals[hd(b)->index]; }
// Redirects the transition in place, leaving the runs as they are. `s` should be an existing
// state, since verify_at_lt14 refuses other arrivals.
void chg_arr_state_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  at(f)->arrivals[hd(b)->index] = s;
}
// Relabelling needs no reordering of the run, because scan does not depend on sorted labels.
void chg_label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t, uint32_t l) {
  at(f)->labels[hd(b)->index] = static_cast<uint8_t>(l);
}
alph_o* get_alph(FSOBJECT*, uint32_t) { return nullptr; }
// Destroys the automaton whatever its reference count, unlike the release slot, which goes through
// release_at_lt14. The pointer is fetched first because the object that holds it is given up
// before the automaton.
void destroy(FSOBJECT* f) {
  AT_LT14* a = at(f);
  compact_free_surface(f);
  destroy_at_lt14(a);
}

constexpr fso_file_form kFile = {.tag = AT_LT14_TAG};

constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
    .stateType = state_type,
    .setStateType = set_state_type,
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
    .chgArrStateX = chg_arr_state_x,
    .chgLabelX = chg_label_x,
    .getAlph = get_alph,
    .write = fso_write_of<AT_LT14, write_at_lt14, kFile>,
    .read = fso_read_of<AT_LT14, read_at_lt14, kFile>,
    .destroy = destroy,
    .release = release_fso_of<AT_LT14, release_at_lt14>,
    .freeSurface = compact_free_surface,
    .props = fso_props_of<AT_LT14>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .serializedSize = fso_serialized_size_of<AT_LT14, serialized_size_at_lt14>,
    .serialize = fso_serialize_of<AT_LT14, serialize_at_lt14>,
};

using kind = compact_fso_kind<AT_LT14, AT_LT14_TAG, kSlots>;

}  // namespace

FSOBJECT* new_at_lt14_fso_in_plmr(plmr* pool) { return kind::make(pool); }

FSOBJECT* new_at_lt14_fso() { return kind::make(nullptr); }

FSOBJECT* at_lt14_fso_wrap(AT_LT14* a) { return kind::wrap(a); }

int assert_struct_at_lt14(AT_LT14* a) { return kind::assert_struct(a); }

// Must agree piece by piece with lay_at_lt14. With 3 states of byte type and 5 transitions the
// arrays take 8 for types, 16 for offsets, 8 for labels and 24 for arrivals, 56 bytes besides the
// record and properties. The 64-bit counts keep 4 * (n + 1) from wrapping.
uint64_t serialized_size_at_lt14(const AT_LT14* a) {
  uint64_t n = a->nb_states, m = a->nb_transitions;
  return align8(sizeof(AT_LT14)) + serialized_size_fso_props(a->props) +
         (a->byte_types != nullptr ? align8(n) : 0) + (a->types != nullptr ? align8(4 * n) : 0) +
         align8(4 * (n + 1)) + align8(m) + align8(4 * m);
}

// Copies the whole record first, then replaces the fields that differ in an image: padding,
// capacities and pointers. A new array in AT_LT14 needs a line here, a term in
// serialized_size_at_lt14 and a rebase in offset_pointers_at_lt14_with_plmr.
void lay_at_lt14(image_layout& l, const AT_LT14* a) {
  auto* rec = static_cast<AT_LT14*>(l.reserve(sizeof(AT_LT14)));
  std::memcpy(rec, a, sizeof(AT_LT14));
  // Zeroed padding keeps stray bytes of the live record out of the image.
  rec->pad0 = rec->pad1 = 0;
  // The image's arrays are exactly the counts.
  rec->state_capacity = a->nb_states;
  rec->trans_capacity = a->nb_transitions;
  rec->props = reinterpret_cast<fso_props*>(lay_fso_props(l, a->props));
  const uint64_t n = a->nb_states, m = a->nb_transitions;
  l.put(&rec->byte_types, a->byte_types, n);
  l.put(&rec->types, a->types, 4 * n);
  l.put(&rec->offsets, a->offsets, 4 * (n + 1));
  l.put(&rec->labels, a->labels, m);
  l.put(&rec->arrivals, a->arrivals, 4 * m);
}

uint64_t serialize_at_lt14(void* dst, const AT_LT14* a) {
  return serialize_laid_out<AT_LT14, lay_at_lt14>(dst, a);
}

uint64_t serialize_to_file_at_lt14(FILE* stream, const AT_LT14* a) {
  return serialize_to_file_laid_out<AT_LT14, lay_at_lt14, serialized_size_at_lt14>(stream, a);
}

// Builds a usable record over an image without copying its arrays, which stay where they are. The
// image must therefore outlive the result, and setters such as chg_label_x write into it.
AT_LT14* offset_pointers_at_lt14_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(AT_LT14), 8)) {
    image_refuse();
    return nullptr;
  }
  AT_LT14 src;
  std::memcpy(&src, image, sizeof src);
  const void *props_image = nullptr, *bt = nullptr, *nt = nullptr, *off = nullptr, *lab = nullptr,
             *arr = nullptr;
  uint64_t n = src.nb_states, m = src.nb_transitions;
  // The pointer fields of src are still image words and must not be followed before image_rebase
  // has turned them into addresses. Offsets are required even with no states, labels and arrivals
  // once there are transitions. The last two tests make sure a type array is absent after rebasing
  // exactly when it was absent in the image.
  bool ok =
      image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
      props_image != nullptr && image_rebase(r, image_word_of(src.byte_types), n, 1, 1, &bt) &&
      image_rebase(r, image_word_of(src.types), n, 4, 4, &nt) &&
      image_rebase(r, image_word_of(src.offsets), n + 1, 4, 4, &off) && off != nullptr &&
      image_rebase(r, image_word_of(src.labels), m, 1, 1, &lab) &&
      image_rebase(r, image_word_of(src.arrivals), m, 4, 4, &arr) &&
      (m == 0 || (lab != nullptr && arr != nullptr)) &&
      (src.byte_types == nullptr) == (bt == nullptr) && (src.types == nullptr) == (nt == nullptr);
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  if (props == nullptr) return nullptr;
  AT_LT14 view = src;
  view.props = props;
  view.byte_types = const_cast<uint8_t*>(static_cast<const uint8_t*>(bt));
  view.types = const_cast<uint32_t*>(static_cast<const uint32_t*>(nt));
  view.offsets = const_cast<uint32_t*>(static_cast<const uint32_t*>(off));
  view.labels = const_cast<uint8_t*>(static_cast<const uint8_t*>(lab));
  view.arrivals = const_cast<uint32_t*>(static_cast<const uint32_t*>(arr));
  // Runs after rebasing because it reads the arrays through the view. It catches wrong contents,
  // such as an arrival that is not a state.
  if (!verify_at_lt14(&view)) {
    // The properties block is freed singly when it came from the heap; one taken from a pool is
    // left to the pool.
    if (pool == nullptr) mem_free(props);
    image_refuse();
    return nullptr;
  }
  return static_cast<AT_LT14*>(compact_record_copy(&view, sizeof(AT_LT14), pool, props));
}

// Works from the inside out: finds the kind's record in the object image, rebuilds the automaton
// over it, then puts a new object around it. The callback gives the shared wrapping code the means
// to destroy this kind of automaton.
FSOBJECT* relocate_at_lt14_fso(const void* image, const image_reloc* r, plmr* pool) {
  const void* kind = compact_kind_image(image, r, sizeof(AT_LT14));
  if (kind == nullptr) return nullptr;
  AT_LT14* a = offset_pointers_at_lt14_with_plmr(kind, r, pool);
  if (a == nullptr) return nullptr;
  FSOBJECT* f =
      wrap_relocated_compact(a, a->nb_states, a->nb_transitions, pool, new_at_lt14_fso_in_plmr,
                             [](void* k) { destroy_at_lt14(static_cast<AT_LT14*>(k)); });
  return f;
}
