// TR_LT113: conversion from TR_L143, files, display, the kind's slots and
// images.
#include "mvfs/tr_lt113.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/compact_kind_fso.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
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

namespace {

using tr_own = std::unique_ptr<TR_LT113, release_as_owner_fn<free_tr_lt113>>;

uint32_t target_at(const uint8_t* p) {
  return uint32_t{p[2]} | uint32_t{p[3]} << 8 | uint32_t{p[4]} << 16;
}
void set_target_at(uint8_t* p, uint32_t pos) {
  p[2] = static_cast<uint8_t>(pos);
  p[3] = static_cast<uint8_t>(pos >> 8);
  p[4] = static_cast<uint8_t>(pos >> 16);
}
// A transition starts at p: not the end byte, and 5 bytes inside the array
// (a position that names no state must not lead a walk out of it).
bool is_trans(const TR_LT113* t, const uint8_t* p) {
  return p != nullptr && p >= t->bytes && static_cast<uint64_t>(p - t->bytes) + 5 <= t->nb_bytes &&
         *p != END_TRANSI_TR_LT113;
}

}  // namespace

TR_LT113* new_tr_lt113(uint32_t size) {
  auto* t = static_cast<TR_LT113*>(mem_calloc(sizeof(TR_LT113)));
  if (t == nullptr) return nullptr;
  t->props = new_fso_props(2);
  t->bytes = static_cast<uint8_t*>(mem_calloc(uint64_t{size} + 8));
  if (t->props == nullptr || t->bytes == nullptr) {
    free_fso_props(t->props);
    mem_free(t->bytes);
    mem_free(t);
    return nullptr;
  }
  t->nb_bytes = size;
  return t;
}

void free_tr_lt113(TR_LT113* t, int32_t owner) {
  if (t == nullptr) return;
  if (t->refcount < 2) {
    if (t->owner == -1) {
      mem_free(t->props);
    } else {
      free_fso_props(t->props);
      mem_free(t->bytes);
    }
    mem_free(t);
  } else if (owner == t->owner) {
    --t->refcount;
  }
}

TR_LT113* tr_l143_2_tr_lt113(TR_L143* t) {
  if (t == nullptr) return nullptr;
  if (t->output_kind != TR_L143_OUT_CHAR) {
    P_THROWF(MV_ERROR, "TR_LT113 holds byte outputs only (output kind %u)\n", t->output_kind);
    return nullptr;
  }
  TR_L143* src = t;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> trimmed;
  if (t->props->trimmed != FSO_YES || t->props->accessible != FSO_YES) {
    FSOBJECT* w = tr_l143_fso_wrap(t);
    trimmed.reset(w != nullptr ? trim_fso(w, 0) : nullptr);
    free_fso_surface(&w);
    if (!trimmed || trimmed->type != TR_L143_TAG || trimmed->underlying == nullptr) return nullptr;
    src = static_cast<TR_L143*>(trimmed->underlying);
  }
  // Lay the states out and check what the form can hold.
  std::vector<uint32_t> start(src->nb_states);
  uint64_t size = 0;
  uint32_t transitions = 0;
  for (uint32_t i = 0; i < src->nb_states; ++i) {
    if (size >= TR_LT113_MAX_BYTES) {
      P_THROWF(MV_ERROR, "Unable to do 3-byte tr_lt113 conversion\n");
      return nullptr;
    }
    start[i] = static_cast<uint32_t>(size);
    if (src->state[i]->final_value != 0) ++size;
    for (const tr_l143_cell* c = src->state[i]->first; c != nullptr; c = c->next) {
      uint32_t label = label_tr_l143_cell(c);
      if (label == END_TRANSI_TR_LT113) {
        P_THROWF(MV_ERROR, "Conflict at state %d with END_TRANSI_TR_LT113.\n", static_cast<int>(i));
        return nullptr;
      }
      if (label == IS_TERMINAL_TR_LT113) {
        P_THROWF(MV_ERROR, "Conflict at state %d with IS_TERMINAL_TR_LT113.\n",
                 static_cast<int>(i));
        return nullptr;
      }
      if (c->output < 0 || c->output > 255) {
        P_THROWF(MV_ERROR, "Output %d at state %u is not a byte\n", c->output, i);
        return nullptr;
      }
      size += 5;
      ++transitions;
    }
    ++size;
  }
  if (size > TR_LT113_MAX_BYTES) {
    P_THROWF(MV_ERROR, "Unable to do 3-byte tr_lt113 conversion\n");
    return nullptr;
  }
  tr_own r(new_tr_lt113(static_cast<uint32_t>(size)));
  if (r == nullptr) return nullptr;
  copy_fso_props(r->props, src->props);
  uint8_t* p = r->bytes;
  for (uint32_t i = 0; i < src->nb_states; ++i) {
    if (src->state[i]->final_value != 0) *p++ = IS_TERMINAL_TR_LT113;
    for (const tr_l143_cell* c = src->state[i]->first; c != nullptr; c = c->next) {
      p[0] = static_cast<uint8_t>(label_tr_l143_cell(c));
      p[1] = static_cast<uint8_t>(c->output);
      set_target_at(p, start[arr_state_tr_l143_cell(c)]);
      p += 5;
    }
    *p++ = END_TRANSI_TR_LT113;
  }
  r->nb_states = src->nb_states;
  r->nb_transitions = transitions;
  return r.release();
}

int verify_tr_lt113(const TR_LT113* t, uint32_t* states, uint32_t* transitions) {
  const uint32_t b = t->nb_bytes;
  std::vector<uint8_t> is_start(b, 0);
  uint32_t pos = 0, ns = 0, nt = 0;
  while (pos < b) {
    is_start[pos] = 1;
    ++ns;
    if (t->bytes[pos] == IS_TERMINAL_TR_LT113) ++pos;
    while (pos < b && t->bytes[pos] != END_TRANSI_TR_LT113) {
      // A transition needs 5 bytes and a label that is not a marker.
      if (t->bytes[pos] == IS_TERMINAL_TR_LT113 || b - pos < 5) return 0;
      pos += 5;
      ++nt;
    }
    if (pos >= b) return 0;  // a run without its end byte
    ++pos;
  }
  // Every target must name the start of a state.
  for (pos = 0; pos < b;) {
    if (t->bytes[pos] == IS_TERMINAL_TR_LT113) ++pos;
    for (; t->bytes[pos] != END_TRANSI_TR_LT113; pos += 5) {
      uint32_t target = target_at(t->bytes + pos);
      if (target >= b || !is_start[target]) return 0;
    }
    ++pos;
  }
  if (states != nullptr) *states = ns;
  if (transitions != nullptr) *transitions = nt;
  return t->props != nullptr && t->props->nb_bands == 2 ? 1 : 0;
}

int write_tr_lt113(FILE* stream, const TR_LT113* t) {
  write_two_u32(stream, BIN_OLD_HEADER, TR_LT113_TAG);
  write_fso_props(stream, t->props);
  write_u32(stream, t->nb_states);
  write_u32(stream, t->nb_bytes);
  if (t->nb_bytes > 0) fwrite(t->bytes, 1, t->nb_bytes, stream);
  return ferror(stream) ? 0 : 1;
}

TR_LT113* read_tr_lt113(FILE* stream) {
  if (!check_magic(stream, BIN_OLD_HEADER, TR_LT113_TAG)) {
    // Refused like any bad file: the caller gets null, the process goes on.
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  auto bad = [] {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_tr_lt113", "Incorrect TR_LT113 body\n");
    return nullptr;
  };
  fso_props* p = read_fso_props(stream);
  if (p == nullptr) return nullptr;
  std::unique_ptr<fso_props, free_fn<free_fso_props>> props_guard(p);
  stream_reader r = make_stream_reader(stream);
  uint32_t n = 0, b = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &b);
  if (r.failed || p->nb_bands != 2 || b > TR_LT113_MAX_BYTES || !sr_check_count(&r, b, 1))
    return bad();
  tr_own t(new_tr_lt113(b));
  if (t == nullptr) return nullptr;
  free_fso_props(t->props);
  t->props = props_guard.release();
  if (b > 0 && !sr_read_bytes(&r, t->bytes, b)) return bad();
  uint32_t ns = 0, nt = 0;
  if (!verify_tr_lt113(t.get(), &ns, &nt) || ns != n) return bad();
  t->nb_states = n;
  t->nb_transitions = nt;
  return t.release();
}

void display_tr_lt113_state(FILE* stream, const TR_LT113* t, uint32_t position) {
  if (position >= t->nb_bytes) return;
  const uint8_t* p = t->bytes + position;
  bool final = *p == IS_TERMINAL_TR_LT113;
  fprintf(stream, "[%d,%s", static_cast<int>(position), final ? ",5]:" : ",0]:");
  if (final) ++p;
  for (; is_trans(t, p); p += 5)
    fprintf(stream, "-%c,%c->%d,", p[0], p[1], static_cast<int>(target_at(p)));
  fputc('\n', stream);
}

void display_tr_lt113(FILE* stream, const TR_LT113* t) {
  fputs("Transducer of type TR_L113\n", stream);
  fputs("--- PROPERTIES-----------.\n", stream);
  display_fso_props(stream, t->props);
  fprintf(stream, "Nb of states\t:\t%d\n", static_cast<int>(t->nb_states));
  fprintf(stream, "Size of transitions\t:\t%d\n", static_cast<int>(t->nb_bytes));
  for (uint32_t pos = 0; pos < t->nb_bytes;) {
    display_tr_lt113_state(stream, t, pos);
    if (t->bytes[pos] == IS_TERMINAL_TR_LT113) ++pos;
    while (t->bytes[pos] != END_TRANSI_TR_LT113) pos += 5;
    ++pos;
  }
}

// ---- slots ----

namespace {

struct cursor {
  uint8_t* p;  // the transition's first byte
};
static_assert(sizeof(cursor) == 8);

TR_LT113* tr(FSOBJECT* f) { return static_cast<TR_LT113*>(f->underlying); }
cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }

// The first transition byte of a state, or null for a position outside the
// array.
uint8_t* first_of(const TR_LT113* t, uint32_t s) {
  if (s >= t->nb_bytes) return nullptr;
  uint8_t* p = t->bytes + s;
  if (*p == IS_TERMINAL_TR_LT113) ++p;
  return p;
}

uint32_t space_dim(FSOBJECT*) { return 2; }
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  const TR_LT113* t = tr(f);
  return s < t->nb_bytes && t->bytes[s] == IS_TERMINAL_TR_LT113 ? 1 : 0;
}
uint32_t size_trans_x(FSOBJECT*) { return sizeof(cursor); }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(sizeof(cursor)); }
fso_trans_buf* at(const TR_LT113* t, fso_trans_buf* b, uint8_t* p) {
  if (!is_trans(t, p)) return nullptr;
  cur(b)->p = p;
  return b;
}
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  return at(tr(f), b, first_of(tr(f), s));
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) { return at(tr(f), b, cur(b)->p + 5); }
fso_trans_buf* scan_let(const TR_LT113* t, fso_trans_buf* b, uint8_t* p, uint32_t letter,
                        uint32_t band) {
  if (band > 1) return nullptr;
  for (; is_trans(t, p); p += 5)
    if (p[band] == letter) {
      cur(b)->p = p;
      return b;
    }
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t letter,
                                 uint32_t band) {
  return scan_let(tr(f), b, first_of(tr(f), s), letter, band);
}
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t letter, uint32_t band) {
  return scan_let(tr(f), b, cur(b)->p + 5, letter, band);
}
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = cur(b)->p[0];
  out[1] = cur(b)->p[1];
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band) {
  return band <= 1 ? cur(b)->p[band] : 0;
}
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return target_at(cur(b)->p); }
void chg_arr_state_x(FSOBJECT*, fso_trans_buf* b, uint32_t s) { set_target_at(cur(b)->p, s); }

// Legacy handles: the transition's byte position plus one (0 is none).
fso_handle handle_of(const TR_LT113* t, const uint8_t* p) {
  if (!is_trans(t, p)) return 0;
  return static_cast<fso_handle>(p - t->bytes) + 1;
}
const uint8_t* of_handle(const TR_LT113* t, fso_handle h) {
  const uint8_t* p = h != 0 && h <= t->nb_bytes ? t->bytes + (h - 1) : nullptr;
  return is_trans(t, p) ? p : nullptr;
}
fso_handle first_trans(FSOBJECT* f, uint32_t s) { return handle_of(tr(f), first_of(tr(f), s)); }
fso_handle next_trans(FSOBJECT* f, fso_handle h) {
  const uint8_t* p = of_handle(tr(f), h);
  return p == nullptr ? 0 : handle_of(tr(f), p + 5);
}
fso_handle scan_handle(const TR_LT113* t, const uint8_t* p, uint32_t letter, uint32_t band) {
  if (band > 1) return 0;
  for (; is_trans(t, p); p += 5)
    if (p[band] == letter) return handle_of(t, p);
  return 0;
}
fso_handle first_trans_let(FSOBJECT* f, uint32_t s, uint32_t letter) {
  return scan_handle(tr(f), first_of(tr(f), s), letter, 0);
}
fso_handle next_trans_let(FSOBJECT* f, uint32_t letter, uint32_t band, fso_handle h) {
  const uint8_t* p = of_handle(tr(f), h);
  return p == nullptr ? 0 : scan_handle(tr(f), p + 5, letter, band);
}
uint32_t label(FSOBJECT* f, fso_handle h, uint32_t band) {
  const uint8_t* p = of_handle(tr(f), h);
  return p != nullptr && band <= 1 ? p[band] : 0;
}
uint32_t labels(FSOBJECT* f, uint32_t* out, fso_handle h) {
  const uint8_t* p = of_handle(tr(f), h);
  if (p == nullptr) return 0;
  out[0] = p[0];
  out[1] = p[1];
  return out[0];
}
uint32_t arr_state(FSOBJECT* f, fso_handle h) {
  const uint8_t* p = of_handle(tr(f), h);
  return p == nullptr ? MV_NONE : target_at(p);
}
void vlabel(char* text, FSOBJECT*, uint32_t l, uint32_t) {
  text[0] = static_cast<char>(l);
  text[1] = '\0';
}
FSOBJECT* init_new(FSOBJECT* f) {
  TR_LT113* t = new_tr_lt113(f->nb_states);
  if (t == nullptr) return nullptr;
  FSOBJECT* g = tr_lt113_fso_wrap(t);
  if (g == nullptr) free_tr_lt113(t, 0);
  return g;
}
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  return band <= 1 ? fso_cached_ascii_alph(f, '0') : nullptr;
}
void destroy(FSOBJECT* f) {
  TR_LT113* t = tr(f);
  compact_free_surface(f);
  if (t != nullptr) {
    t->refcount = 0;
    free_tr_lt113(t, t->owner);
  }
}

constexpr fso_file_form kFile = {.tag = TR_LT113_TAG};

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
    .chgArrStateX = chg_arr_state_x,
    .firstTransLet = first_trans_let,
    .nextTransLet = next_trans_let,
    .label = label,
    .labels = labels,
    .arrState = arr_state,
    .vlabel = vlabel,
    .epsilon = fso_epsilon_band0,
    .interog = fso_interog_band0,
    .init_new_fso = init_new,
    .getAlph = get_alph,
    .write = fso_write_of<TR_LT113, write_tr_lt113, kFile>,
    .read = fso_read_of<TR_LT113, read_tr_lt113, kFile>,
    .destroy = destroy,
    .release = release_fso_of<TR_LT113, free_tr_lt113>,
    .freeSurface = compact_free_surface,
    .props = fso_props_of<TR_LT113>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_zero,
    .serializedSize = fso_serialized_size_of<TR_LT113, serialized_size_tr_lt113>,
    .serialize = fso_serialize_of<TR_LT113, serialize_tr_lt113>,
};

using kind = compact_fso_kind<TR_LT113, TR_LT113_TAG, kSlots>;

}  // namespace

FSOBJECT* new_tr_lt113_fso_in_plmr(plmr* pool) { return kind::make(pool); }

FSOBJECT* new_tr_lt113_fso() { return kind::make(nullptr); }

FSOBJECT* tr_lt113_fso_wrap(TR_LT113* t) { return kind::wrap(t); }

int assert_struct_tr_lt113(TR_LT113* t) { return kind::assert_struct(t); }

uint64_t serialized_size_tr_lt113(const TR_LT113* t) {
  return align8(sizeof(TR_LT113)) + serialized_size_fso_props(t->props) + align8(t->nb_bytes);
}

void lay_tr_lt113(image_layout& l, const TR_LT113* t) {
  auto* rec = static_cast<TR_LT113*>(l.reserve(sizeof(TR_LT113)));
  std::memcpy(rec, t, sizeof(TR_LT113));
  rec->pad = 0;
  rec->props = reinterpret_cast<fso_props*>(lay_fso_props(l, t->props));
  l.put_always(&rec->bytes, t->bytes, t->nb_bytes);
}

uint64_t serialize_tr_lt113(void* dst, const TR_LT113* t) {
  return serialize_laid_out<TR_LT113, lay_tr_lt113>(dst, t);
}

uint64_t serialize_to_file_tr_lt113(FILE* stream, const TR_LT113* t) {
  return serialize_to_file_laid_out<TR_LT113, lay_tr_lt113, serialized_size_tr_lt113>(stream, t);
}

TR_LT113* offset_pointers_tr_lt113_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(TR_LT113), 8)) {
    image_refuse();
    return nullptr;
  }
  TR_LT113 src;
  std::memcpy(&src, image, sizeof src);
  const void *props_image = nullptr, *bytes = nullptr;
  bool ok = src.nb_bytes <= TR_LT113_MAX_BYTES &&
            image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr &&
            image_rebase(r, image_word_of(src.bytes), src.nb_bytes, 1, 1, &bytes) &&
            (src.nb_bytes == 0 || bytes != nullptr);
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  if (props == nullptr) return nullptr;
  TR_LT113 view = src;
  view.props = props;
  view.bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes));
  uint32_t ns = 0, nt = 0;
  if (!verify_tr_lt113(&view, &ns, &nt) || ns != src.nb_states || nt != src.nb_transitions) {
    if (pool == nullptr) mem_free(props);
    image_refuse();
    return nullptr;
  }
  return static_cast<TR_LT113*>(compact_record_copy(&view, sizeof(TR_LT113), pool, props));
}

FSOBJECT* relocate_tr_lt113_fso(const void* image, const image_reloc* r, plmr* pool) {
  const void* kind = compact_kind_image(image, r, sizeof(TR_LT113));
  if (kind == nullptr) return nullptr;
  TR_LT113* t = offset_pointers_tr_lt113_with_plmr(kind, r, pool);
  if (t == nullptr) return nullptr;
  FSOBJECT* f =
      wrap_relocated_compact(t, t->nb_states, t->nb_transitions, pool, new_tr_lt113_fso_in_plmr,
                             [](void* k) { free_tr_lt113(static_cast<TR_LT113*>(k), -1); });
  return f;
}
