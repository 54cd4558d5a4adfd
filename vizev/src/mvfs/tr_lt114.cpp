// TR_LT114: conversion from TR_L143, files, the kind's slots and images.
#include "mvfs/tr_lt114.h"

#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/compact_kind_fso.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

using tr_own = std::unique_ptr<TR_LT114, release_as_owner_fn<free_tr_lt114>>;

// The zero-filled record has count 0, owner 0 and null arrays, so a half-built one can be released
// through free_tr_lt114 with owner 0.
TR_LT114* new_empty() {
  auto* t = static_cast<TR_LT114*>(mem_calloc(sizeof(TR_LT114)));
  if (t == nullptr) return nullptr;
  t->props = new_fso_props(2);
  if (t->props == nullptr) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

// Allocates the four arrays for n states and m transitions (zero-filled).
bool allocate(TR_LT114* t, uint32_t n, uint32_t m) {
  // Summed in 64 bits so the check sees the true total. The limit keeps 2 * e within 32 bits:
  // 0x7FFFFFFF entries need 0xFFFFFFFE label bytes. Three states and five transitions give 8
  // entries and 16 label bytes.
  uint64_t e = uint64_t{n} + m;
  if (e > 0x7FFFFFFFu) return false;
  t->nb_states = n;
  t->nb_transitions = m;
  t->nb_entries = static_cast<uint32_t>(e);
  t->nb_label_bytes = static_cast<uint32_t>(2 * e);
  // The few bytes added to each size keep the requests nonzero when there are no states or
  // transitions.
  t->finals = static_cast<uint32_t*>(mem_calloc(uint64_t{n} * 4 + 4));
  t->firsts = static_cast<uint32_t*>(mem_calloc(uint64_t{n} * 4 + 4));
  t->labels = static_cast<uint8_t*>(mem_calloc(2 * e + 8));
  t->targets = static_cast<int32_t*>(mem_calloc(e * 4 + 4));
  return t->finals != nullptr && t->firsts != nullptr && t->labels != nullptr &&
         t->targets != nullptr;
}

// The target alone marks an end entry; the label pair is not looked at.
bool is_end(const TR_LT114* t, uint32_t e) {
  return static_cast<uint32_t>(t->targets[e]) == MV_NONE;
}

}  // namespace

// Flattens the linked transition lists into consecutive runs. With two transitions at state 0 and
// none at state 1, entries 0 and 1 hold transitions, 2 and 3 are end entries, and firsts is 0, 3.
// Until the final release, t owns the partial result and each early return frees it.
TR_LT114* tr_l143_to_tr_lt114(TR_L143* src) {
  if (src->output_kind != TR_L143_OUT_CHAR) {
    P_THROWF(MV_ERROR, "TR_LT114 holds byte outputs only (output kind %u)\n", src->output_kind);
    return nullptr;
  }
  tr_own t(new_empty());
  if (t == nullptr) return nullptr;
  copy_fso_props(t->props, src->props);
  if (!allocate(t.get(), src->nb_states, src->nb_transitions)) {
    P_THROWF(MV_MEMORY, "Not enough memory in tr_l143_to_tr_lt114\n");
    return nullptr;
  }
  uint32_t e = 0;
  for (uint32_t i = 0; i < src->nb_states; ++i) {
    // Even a state without transitions needs one entry for its end mark.
    if (e >= t->nb_entries) {
      // The counts disagree with the lists: refuse rather than write past
      // the arrays.
      P_THROWF(MV_ERROR, "Incorrect number of transitions in the input\n");
      return nullptr;
    }
    t->finals[i] = src->state[i]->final_value;
    t->firsts[i] = e;
    for (const tr_l143_cell* c = src->state[i]->first; c != nullptr; c = c->next) {
      uint32_t label = label_tr_l143_cell(c);
      if (label == 0) {
        P_THROWF(MV_ERROR, "Input label 0 at state %u cannot be held by TR_LT114\n", i);
        return nullptr;
      }
      if (c->output < 0 || c->output > 255) {
        P_THROWF(MV_ERROR, "Output %d at state %u is not a byte\n", c->output, i);
        return nullptr;
      }
      // Keeps one entry free for this state's end mark: with 4 entries in total, a transition may
      // go into entry 2 but not into entry 3.
      if (e + 1 >= t->nb_entries) {
        P_THROWF(MV_ERROR, "Incorrect number of transitions in the input\n");
        return nullptr;
      }
      t->labels[2 * e] = static_cast<uint8_t>(label);
      t->labels[2 * e + 1] = static_cast<uint8_t>(c->output);
      t->targets[e] = static_cast<int32_t>(arr_state_tr_l143_cell(c));
      ++e;
    }
    // Just the target is written, as the zero-filled labels already hold the pair (0, 0).
    t->targets[e++] = static_cast<int32_t>(MV_NONE);
  }
  // Catches lists shorter than the counts, which would leave unused zero entries at the tail that
  // read as transitions to state 0.
  if (e != t->nb_entries) {
    P_THROWF(MV_ERROR, "Incorrect number of transitions in the input\n");
    return nullptr;
  }
  return t.release();
}

void free_tr_lt114(TR_LT114* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  // With other holders left, this gives up one reference and leaves the record in place.
  if (t->refcount >= 2) {
    --t->refcount;
    return;
  }
  if (t->owner == -1) {
    mem_free(t->props);  // relocated properties copy
    mem_free(t);
    return;
  }
  free_fso_props(t->props);
  mem_free(t->finals);
  mem_free(t->firsts);
  mem_free(t->labels);
  mem_free(t->targets);
  mem_free(t);
}

// The order and widths here must match read_tr_lt114, which compares the two stored array counts
// with those it derives from n and m.
int write_tr_lt114(FILE* stream, const TR_LT114* t) {
  write_two_u32(stream, TR_LT114_TAG, TR_LT114_VERSION);
  write_fso_props(stream, t->props);
  write_u32(stream, t->nb_states);
  write_u32(stream, t->nb_transitions);
  write_u32_array(stream, t->finals, t->nb_states);
  write_u32_array(stream, t->firsts, t->nb_states);
  write_u32(stream, t->nb_label_bytes);
  if (t->nb_label_bytes > 0) fwrite(t->labels, 1, t->nb_label_bytes, stream);
  write_u32(stream, t->nb_entries);
  for (uint32_t e = 0; e < t->nb_entries; ++e)
    write_u32(stream, static_cast<uint32_t>(t->targets[e]));
  // The stream's error flag stays set after a failed write, so one test at the end covers the
  // writes above.
  return ferror(stream) ? 0 : 1;
}

// Proves that the runs tile the entries exactly, which the cursor functions rely on to stay inside
// a state's run. The four arrays must already have the lengths their counts claim; read_tr_lt114
// and the image code see to that first.
int verify_tr_lt114(const TR_LT114* t) {
  uint64_t e = uint64_t{t->nb_states} + t->nb_transitions;
  if (t->props == nullptr || t->props->nb_bands != 2 || t->nb_entries != e ||
      t->nb_label_bytes != 2 * e)
    return 0;
  // Holds the entry where the next run must begin. For firsts 0, 3 and end entries at 2 and 3, it
  // goes from 0 to 3 and then to 4, the entry count.
  uint32_t at = 0;
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    if (t->firsts[i] != at) return 0;
    while (at < t->nb_entries && !is_end(t, at)) {
      // The sign is tested before the cast to unsigned; valid targets are 0 to nb_states - 1.
      if (t->targets[at] < 0 || static_cast<uint32_t>(t->targets[at]) >= t->nb_states) return 0;
      ++at;
    }
    // The run reached the end of the array without an end entry.
    if (at >= t->nb_entries) return 0;
    ++at;  // the end entry
  }
  // Entries left over after the last state's run also make the record invalid.
  return at == t->nb_entries ? 1 : 0;
}

TR_LT114* read_tr_lt114(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!read_typed_header(&r, TR_LT114_TAG, TR_LT114_VERSION, TR_LT114_VERSION, &version,
                         "Incorrect object type (%u)\n"))
    return nullptr;
  // Passes the reader's name explicitly, so the error is reported under read_tr_lt114 although it
  // is raised inside a lambda.
  auto bad = [] {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_tr_lt114", "Incorrect TR_LT114 body\n");
    return nullptr;
  };
  tr_own t(new_empty());
  if (t == nullptr) return nullptr;
  fso_props* p = read_fso_props(stream);
  if (p == nullptr) return nullptr;
  // new_empty already made a properties object; it is freed here so the one from the file can take
  // its place.
  free_fso_props(t->props);
  t->props = p;
  if (p->nb_bands != 2) return bad();
  // The properties were read from the stream itself and not through r, so the reader is made anew
  // for the rest of the body.
  r = make_stream_reader(stream);
  uint32_t n = 0, m = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &m);
  // Each state takes at least 8 + 2 + 4 bytes, each transition 2 + 4.
  if (r.failed || !sr_check_count(&r, n, 14) || !sr_check_count(&r, m, 6)) return bad();
  if (!allocate(t.get(), n, m)) return bad();
  for (uint32_t i = 0; i < n; ++i) sr_read_u32(&r, &t->finals[i]);
  for (uint32_t i = 0; i < n; ++i) sr_read_u32(&r, &t->firsts[i]);
  uint32_t nl = 0, ne = 0;
  sr_read_u32(&r, &nl);
  // The reads of finals and firsts are not tested one by one; a failure in them shows in r.failed
  // here. The label count must equal the one allocate derived, since it is the length of the
  // labels array.
  if (r.failed || nl != t->nb_label_bytes) return bad();
  if (nl > 0 && !sr_read_bytes(&r, t->labels, nl)) return bad();
  sr_read_u32(&r, &ne);
  if (r.failed || ne != t->nb_entries) return bad();
  for (uint32_t e = 0; e < ne; ++e) {
    uint32_t v = 0;
    sr_read_u32(&r, &v);
    t->targets[e] = static_cast<int32_t>(v);
  }
  // The structure is checked last, once firsts and targets are both filled.
  if (r.failed || !verify_tr_lt114(t.get())) return bad();
  return t.release();
}

// ---- slots ----

namespace {

// One entry index is the whole walking state. The source state is not kept, because the end entry
// is enough to stop a walk.
struct cursor {
  uint32_t entry;
};

TR_LT114* tr(FSOBJECT* f) { return static_cast<TR_LT114*>(f->underlying); }
cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }

uint32_t space_dim(FSOBJECT*) { return 2; }
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  const TR_LT114* t = tr(f);
  // A state number out of range reads as not final.
  return s < t->nb_states ? t->finals[s] : 0;
}
uint32_t size_trans_x(FSOBJECT*) { return sizeof(cursor); }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(sizeof(cursor)); }
// Moves the buffer to entry e, or returns null at an end entry or past the array. On null the
// buffer keeps its old position.
fso_trans_buf* at_entry(FSOBJECT* f, fso_trans_buf* b, uint32_t e) {
  const TR_LT114* t = tr(f);
  if (e >= t->nb_entries || is_end(t, e)) return nullptr;
  cur(b)->entry = e;
  return b;
}
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  const TR_LT114* t = tr(f);
  if (s >= t->nb_states) return nullptr;
  return at_entry(f, b, t->firsts[s]);
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) {
  // The transitions of a state are adjacent, so the next one is the next entry. The buffer must
  // have been set by an earlier successful first call.
  return at_entry(f, b, cur(b)->entry + 1);
}
// Searches from entry e to the end of the run for a letter on band 0 (input) or 1 (output). Entry
// 3 has its input at labels[6] and its output at labels[7]. A letter above 255 matches nothing, as
// labels are bytes.
fso_trans_buf* scan_let(FSOBJECT* f, fso_trans_buf* b, uint32_t e, uint32_t letter, uint32_t band) {
  const TR_LT114* t = tr(f);
  if (band > 1) return nullptr;
  for (; e < t->nb_entries && !is_end(t, e); ++e)
    if (t->labels[2 * e + band] == letter) {
      cur(b)->entry = e;
      return b;
    }
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t letter,
                                 uint32_t band) {
  const TR_LT114* t = tr(f);
  if (s >= t->nb_states) return nullptr;
  return scan_let(f, b, t->firsts[s], letter, band);
}
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t letter, uint32_t band) {
  // Starts one past the current match, so repeated calls with the same letter and band visit each
  // match once.
  return scan_let(f, b, cur(b)->entry + 1, letter, band);
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  const TR_LT114* t = tr(f);
  out[0] = t->labels[2 * cur(b)->entry];
  out[1] = t->labels[2 * cur(b)->entry + 1];
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t band) {
  return band <= 1 ? tr(f)->labels[2 * cur(b)->entry + band] : 0;
}
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) {
  return static_cast<uint32_t>(tr(f)->targets[cur(b)->entry]);
}
// The new target goes into the record and not the buffer, so other walkers of the same record see
// it. Setting MV_NONE would turn the entry into an end entry and cut the run short.
void chg_arr_state_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  tr(f)->targets[cur(b)->entry] = static_cast<int32_t>(s);
}
// The handle is an entry index; an end entry and an index out of range both give MV_NONE.
uint32_t arr_state(FSOBJECT* f, fso_handle h) {
  const TR_LT114* t = tr(f);
  return h < t->nb_entries ? static_cast<uint32_t>(t->targets[h]) : MV_NONE;
}
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  return band <= 1 ? fso_cached_ascii_alph(f, '0') : nullptr;
}
// Setting the count to 0 and passing the record's own owner makes free_tr_lt114 free it even if
// references remain. The record is fetched before the surface is freed.
void destroy(FSOBJECT* f) {
  TR_LT114* t = tr(f);
  compact_free_surface(f);
  if (t != nullptr) {
    t->refcount = 0;
    free_tr_lt114(t, t->owner);
  }
}
// The owner argument is ignored: a relocated record has owner -1, and free_tr_lt114 does nothing
// for a different one.
void release_relocated_kind(void* k, int32_t) { free_tr_lt114(static_cast<TR_LT114*>(k), -1); }
void release_relocated(FSOBJECT* f, int32_t owner) {
  release_fso_default(f, owner, release_relocated_kind);
}

constexpr fso_file_form kFile = {.tag = TR_LT114_TAG};

constexpr fso_slots kSlots = {
    .spaceDim = space_dim,
    .stateType = state_type,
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
    .arrState = arr_state,
    .epsilon = fso_epsilon_band0,
    .interog = fso_interog_band0,
    .getAlph = get_alph,
    .write = fso_write_of<TR_LT114, write_tr_lt114, kFile>,
    .read = fso_read_of<TR_LT114, read_tr_lt114, kFile>,
    .destroy = destroy,
    .release = release_fso_of<TR_LT114, free_tr_lt114>,
    .freeSurface = compact_free_surface,
    .props = fso_props_of<TR_LT114>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .serializedSize = fso_serialized_size_of<TR_LT114, serialized_size_tr_lt114>,
    .serialize = fso_serialize_of<TR_LT114, serialize_tr_lt114>,
};

using kind = compact_fso_kind<TR_LT114, TR_LT114_TAG, kSlots>;

}  // namespace

FSOBJECT* new_tr_lt114_fso_in_plmr(plmr* pool) { return kind::make(pool); }

FSOBJECT* new_tr_lt114_fso() { return kind::make(nullptr); }

FSOBJECT* tr_lt114_fso_wrap(TR_LT114* t) { return kind::wrap(t); }

int assert_struct_tr_lt114(TR_LT114* t) { return kind::assert_struct(t); }

// Must add up to what lay_tr_lt114 lays out, piece by piece. For 3 states and 2 transitions: 72
// for the record, 16 + 16 for finals and firsts, 16 for 10 label bytes and 24 for 5 targets, so
// 144 plus the properties.
uint64_t serialized_size_tr_lt114(const TR_LT114* t) {
  return align8(sizeof(TR_LT114)) + serialized_size_fso_props(t->props) +
         2 * align8(uint64_t{t->nb_states} * 4) + align8(t->nb_label_bytes) +
         align8(uint64_t{t->nb_entries} * 4);
}

void lay_tr_lt114(image_layout& l, const TR_LT114* t) {
  auto* rec = static_cast<TR_LT114*>(l.reserve(sizeof(TR_LT114)));
  // Copies the record as it stands, then the lines below replace its pointer fields with places in
  // the image.
  std::memcpy(rec, t, sizeof(TR_LT114));
  rec->pad0 = rec->pad1 = 0;
  rec->props = reinterpret_cast<fso_props*>(lay_fso_props(l, t->props));
  l.put_always(&rec->finals, t->finals, uint64_t{t->nb_states} * 4);
  l.put_always(&rec->firsts, t->firsts, uint64_t{t->nb_states} * 4);
  l.put_always(&rec->labels, t->labels, t->nb_label_bytes);
  l.put_always(&rec->targets, t->targets, uint64_t{t->nb_entries} * 4);
}

uint64_t serialize_tr_lt114(void* dst, const TR_LT114* t) {
  return serialize_laid_out<TR_LT114, lay_tr_lt114>(dst, t);
}

uint64_t serialize_to_file_tr_lt114(FILE* stream, const TR_LT114* t) {
  return serialize_to_file_laid_out<TR_LT114, lay_tr_lt114, serialized_size_tr_lt114>(stream, t);
}

TR_LT114* offset_pointers_tr_lt114_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(TR_LT114), 8)) {
    image_refuse();
    return nullptr;
  }
  TR_LT114 src;
  // Works on a local copy, so the image itself is not modified.
  std::memcpy(&src, image, sizeof src);
  const void *props_image = nullptr, *finals = nullptr, *firsts = nullptr, *labels = nullptr,
             *targets = nullptr;
  uint64_t e = uint64_t{src.nb_states} + src.nb_transitions;
  // The counts are checked against each other first, since they give the lengths for the pointer
  // checks that follow. Null arrays pass only when there are no states, in which case
  // verify_tr_lt114 reads none of them.
  bool ok = src.nb_entries == e && src.nb_label_bytes == 2 * e &&
            image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr &&
            image_rebase(r, image_word_of(src.finals), src.nb_states, 4, 4, &finals) &&
            image_rebase(r, image_word_of(src.firsts), src.nb_states, 4, 4, &firsts) &&
            image_rebase(r, image_word_of(src.labels), src.nb_label_bytes, 1, 1, &labels) &&
            image_rebase(r, image_word_of(src.targets), src.nb_entries, 4, 4, &targets) &&
            (src.nb_states == 0 ||
             (finals != nullptr && firsts != nullptr && labels != nullptr && targets != nullptr));
  TR_LT114 view = src;
  view.finals = const_cast<uint32_t*>(static_cast<const uint32_t*>(finals));
  view.firsts = const_cast<uint32_t*>(static_cast<const uint32_t*>(firsts));
  view.labels = const_cast<uint8_t*>(static_cast<const uint8_t*>(labels));
  view.targets = const_cast<int32_t*>(static_cast<const int32_t*>(targets));
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  // Relocated after the array checks, so a refusal above has nothing to free.
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  if (props == nullptr) return nullptr;
  view.props = props;
  // Runs over the image's arrays through the local view, before a record is made from it.
  if (!verify_tr_lt114(&view)) {
    // A properties copy from the heap is freed here; one from a pool is left to the pool.
    if (pool == nullptr) mem_free(props);
    image_refuse();
    return nullptr;
  }
  return static_cast<TR_LT114*>(compact_record_copy(&view, sizeof(TR_LT114), pool, props));
}

FSOBJECT* relocate_tr_lt114_fso(const void* image, const image_reloc* r, plmr* pool) {
  const void* kind = compact_kind_image(image, r, sizeof(TR_LT114));
  if (kind == nullptr) return nullptr;
  TR_LT114* t = offset_pointers_tr_lt114_with_plmr(kind, r, pool);
  if (t == nullptr) return nullptr;
  FSOBJECT* f =
      wrap_relocated_compact(t, t->nb_states, t->nb_transitions, pool, new_tr_lt114_fso_in_plmr,
                             [](void* k) { free_tr_lt114(static_cast<TR_LT114*>(k), -1); });
  // Heap objects need release and destroy functions that pass owner -1, and that free the record
  // and properties but leave the arrays to the image. Pool objects keep the functions they were
  // wrapped with.
  if (f != nullptr && pool == nullptr) {
    f->release = release_relocated;
    f->destroy = [](FSOBJECT* g) {
      TR_LT114* k = tr(g);
      compact_free_surface(g);
      if (k != nullptr) free_tr_lt114(k, -1);
    };
  }
  return f;
}
