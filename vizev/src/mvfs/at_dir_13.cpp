/*
 * Packs an AT_L13 into one flat table of cells and answers key lookups from that table. Packing
 * picks two bytes that label nothing, places each state at a base by first fit, then writes a
 * check byte and a value for each transition and each final state. Lookups walk from base to base
 * by comparing check bytes, starting at base 0, so they rely on state 0 being placed first. The
 * reader verifies that each transition cell leads to a base with 256 cells behind it, the same
 * bound lookups test as they go. A record owns its arrays unless its owner is -1.
 */
#include "mvfs/at_dir_13.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/dir_pack_impl.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Atomic, so the flag may be switched by one thread while another is packing.
std::atomic<int> verbose{0};

// Allocates just one of the two value arrays; which one is set tells every later access the cell
// width. Zeroed memory gives unused cells the value 0. On failure whatever was allocated stays in
// d, and the caller's dir_own releases it.
bool alloc_cells(AT_DIR_13* d, uint32_t size, bool wide) {
  d->size = size;
  d->check = static_cast<uint8_t*>(mem_calloc(size));
  if (wide)
    d->values32 = static_cast<uint32_t*>(mem_calloc(uint64_t{size} * 4));
  else
    d->values16 = static_cast<uint16_t*>(mem_calloc(uint64_t{size} * 2));
  return d->check != nullptr && (d->values32 != nullptr || d->values16 != nullptr);
}

void set_value(AT_DIR_13* d, uint32_t i, uint32_t v) {
  if (d->values32 != nullptr)
    d->values32[i] = v;
  else
    d->values16[i] = static_cast<uint16_t>(v);
}

using dir_own = std::unique_ptr<AT_DIR_13, release_as_owner_fn<free_at_dir_13>>;

}  // namespace

void set_verbose_at_dir_13(int flag) { verbose = flag; }

AT_DIR_13* new_at_dir_13() { return dir_pack::new_record_with_props<AT_DIR_13>(1); }

// The last reference destroys the record whatever owner is passed; with more references, only a
// caller naming the record's own owner drops one. For a record inside an image the arrays must not
// be freed here.
void free_at_dir_13(AT_DIR_13* d, int32_t owner) {
  if (d == nullptr) return;
  if (d->refcount < 2) {
    if (d->owner != -1) {
      free_fso_props(d->props);
      mem_free(d->check);
      mem_free(d->values32);
      mem_free(d->values16);
    } else {
      mem_free(d->props);  // the record relocation made; its arrays are the image's
    }
    mem_free(d);
  } else if (owner == d->owner) {
    ref_drop(d->refcount);
  }
}

AT_DIR_13* at_l13_to_at_dir_13(AT_L13* aut, d_int* bases, int wide) {
  // Work on a trimmed copy unless the source is known to be useful.
  AT_L13* src = aut;
  // Keeps the trimmed copy alive until the function returns, because src points into it.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> trimmed;
  if (aut->props->trimmed != FSO_YES || aut->props->accessible != FSO_YES) {
    FSOBJECT* w = at_l13_fso_wrap(aut);
    trimmed.reset(w != nullptr ? trim_fso(w, 0) : nullptr);
    free_fso_surface(&w);
    if (!trimmed) return nullptr;
    src = static_cast<AT_L13*>(trimmed->underlying);
  }
  uint32_t n = src->nb_states;
  bool used[256] = {};
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* t = src->state[s]->first; t; t = t->next)
      used[label_atl13_trans(t)] = true;
  // Two distinct bytes that label no transition are needed: one to mark unused cells, one to
  // address a state's type. If either were also a label, its cell could not be told from a
  // transition.
  int markers[2] = {-1, -1};
  if (dir_pack::smallest_free_bytes(used, markers) < 2) {
    P_THROWF(MV_ERROR, "The input automaton should have at least one unused ASCII character\n");
    return nullptr;
  }
  const int filler = markers[0], endb = markers[1];
  if (verbose) p_diag("Compressing %u states: ", n);
  // Every state takes its end-marker cell.
  std::vector<uint32_t> base(n, 0);
  // Because each state reserves its end cell, final or not, no two states can share a base, so a
  // base identifies its state.
  dir_pack::first_fit_placer placer(static_cast<uint8_t>(endb), true);
  for (uint32_t j = 0; j < n; ++j) {
    if (verbose && j % 65536 == 0) p_diag("%u...", j);
    uint64_t b = placer.place(
        src->state[j]->type != 0, static_cast<const atl13_trans*>(src->state[j]->first),
        static_cast<const atl13_trans*>(nullptr), [](const atl13_trans* t) { return t->next; },
        [](const atl13_trans* t) { return label_atl13_trans(t); });
    // The highest cell index of a state is b + 255, and the table size b + 256 must fit in 32 bits
    // as well.
    if (b + 256 > UINT32_MAX) {
      P_THROWF(MV_ERROR, "at_l13_to_at_dir_13: the automaton is too large\n");
      return nullptr;
    }
    base[j] = static_cast<uint32_t>(b);
  }
  if (verbose) p_diag("%u.\n", n);
  uint32_t size = dir_pack::table_size(base);
  dir_own d(new_at_dir_13());
  if (!d) return nullptr;
  // With fewer than 65536 cells every base is below 65536 and fits a 16-bit value.
  if (!alloc_cells(d.get(), size, wide == 1 || size >= 65536)) return nullptr;
  // The filler is never a label, so a cell left untouched by the loop below fails the comparison
  // for every label.
  std::memset(d->check, filler, size);
  // For a state with base 300 and type 7, end byte 1 and a transition on byte 97 to a state with
  // base 512: check[301] = 1 with value 7, and check[397] = 97 with value 512.
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t b = base[j];
    if (src->state[j]->type != 0) {
      d->check[b + endb] = static_cast<uint8_t>(endb);
      set_value(d.get(), b + endb, src->state[j]->type);
    }
    for (const atl13_trans* t = src->state[j]->first; t; t = t->next) {
      uint32_t x = label_atl13_trans(t);
      d->check[b + x] = static_cast<uint8_t>(x);
      set_value(d.get(), b + x, base[arrival_atl13_trans(t)]);
    }
  }
  d->nb_states = n;
  d->nb_transitions = src->nb_transitions;
  copy_fso_props(d->props, src->props);
  d->filler = static_cast<uint8_t>(filler);
  d->end = static_cast<uint8_t>(endb);
  d->lead = 1;
  dir_pack::store_bases(base, bases);
  return d.release();
}

uint32_t lookup_from_at_dir_13(const char* text, uint32_t b, const AT_DIR_13* d) {
  // The size test comes first because size - 256 would wrap for a smaller table. A base of at most
  // size - 256 keeps b + 255 inside the table, so the loop can index with any byte unchecked.
  if (d->size < 256 || b > d->size - 256) return MV_NONE;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
    // The marker bytes never label a transition: a text byte equal to one
    // must not be taken for a cell of the other kind.
    if (*p == d->filler || *p == d->end) return MV_NONE;
    uint32_t c = b + *p;
    if (d->check[c] != *p) return MV_NONE;
    b = value_at_dir_13(d, c);
    if (b > d->size - 256) return MV_NONE;
  }
  // Reaching a state is not enough: without an end cell the text is only a prefix of some key.
  uint32_t c = b + d->end;
  return d->check[c] == d->end ? value_at_dir_13(d, c) : MV_NONE;
}

uint32_t lookup_at_dir_13(const char* text, const AT_DIR_13* d) {
  return lookup_from_at_dir_13(text, 0, d);
}

namespace {

// Shared walk for both directions: byte_at(i) gives the i-th byte in reading order. With keys "a"
// and "abc" and the text "abd", the end cell after one byte records length 1, the state after "ab"
// has none, and the byte d stops the walk, so the value of "a" is returned with length 1.
template <typename Next>
uint32_t longest(uint32_t* length, const AT_DIR_13* d, size_t n, Next byte_at) {
  *length = 0;
  uint32_t best = MV_NONE;
  if (d->size < 256) return best;
  uint32_t b = 0;
  for (size_t i = 0;; ++i) {
    // The end cell is tested before the next byte is read, so an empty key counts, and so does a
    // key that spans the whole text.
    uint32_t e = b + d->end;
    if (d->check[e] == d->end) {
      best = value_at_dir_13(d, e);
      *length = static_cast<uint32_t>(i);
    }
    if (i == n) break;
    uint8_t x = byte_at(i);
    if (x == d->filler || x == d->end || d->check[b + x] != x) break;
    b = value_at_dir_13(d, b + x);
    if (b > d->size - 256) break;
  }
  return best;
}

}  // namespace

uint32_t longest_prefix_at_dir_13(uint32_t* length, const char* text, const AT_DIR_13* d) {
  size_t n = std::strlen(text);
  return longest(length, d, n, [&](size_t i) { return static_cast<uint8_t>(text[i]); });
}

// Bytes are fed from the last to the first, so the automaton must hold its keys reversed: the
// suffix "ing" is found through the key "gni".
uint32_t longest_suffix_at_dir_13(uint32_t* length, const char* text, const AT_DIR_13* d) {
  size_t n = std::strlen(text);
  return longest(length, d, n, [&](size_t i) { return static_cast<uint8_t>(text[n - 1 - i]); });
}

int write_at_dir_13(FILE* f, const AT_DIR_13* d) {
  uint32_t date = get_compatibility_date();
  uint32_t version = date != 0 && date <= AT_DIR_13_PROPS_DATE ? 1 : 2;
  write_u32(f, AT_DIR_13_TAG);
  write_u32(f, version);
  if (version == 2) write_fso_props(f, d->props);
  write_u32(f, d->nb_states);
  write_u32(f, d->nb_transitions);
  write_u8(f, d->filler);
  write_u8(f, d->end);
  write_u32(f, d->size);
  fwrite_big(d->check, 1, d->size, f);
  if (d->values32 != nullptr) {
    write_u32(f, 1);
    fwrite_big(d->values32, 4, d->size, f);
  } else {
    write_u32(f, 2);
    fwrite_big(d->values16, 2, d->size, f);
  }
  return 1;
}

AT_DIR_13* read_at_dir_13(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  if (type != AT_DIR_13_TAG) {
    P_THROWF(MV_ERROR, "Incorrect type (%u)\n", type);
    return nullptr;
  }
  sr_read_u32(&r, &version);
  if (version != 1 && version != 2) {
    P_THROWF(MV_ERROR, "Unknown version (%u)", version);
    return nullptr;
  }
  dir_own d(new_at_dir_13());
  if (!d) return nullptr;
  if (version == 2) {
    fso_props* p = read_fso_props(f);
    if (p == nullptr) return nullptr;
    free_fso_props(d->props);
    d->props = p;
    // The properties were read directly from f, which moved it on, so the reader is made afresh at
    // the new position.
    r = make_stream_reader(f);
  }
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect AT_DIR_13 body\n");
    return nullptr;
  };
  uint8_t filler = 0, endb = 0;
  uint32_t size = 0, width = 0;
  sr_read_u32(&r, &d->nb_states);
  sr_read_u32(&r, &d->nb_transitions);
  sr_read_u8(&r, &filler);
  sr_read_u8(&r, &endb);
  sr_read_u32(&r, &size);
  // A cell takes at least three bytes in the file, one check byte and two of value. Testing this
  // before allocating keeps a damaged size from asking for memory the stream could never fill.
  if (r.failed || size < 256 || !sr_check_count(&r, size, 3)) return bad();
  d->filler = filler;
  d->end = endb;
  d->size = size;
  d->check = static_cast<uint8_t*>(mem_alloc(size));
  if (d->check == nullptr || !sr_read_bytes(&r, d->check, size)) return bad();
  sr_read_u32(&r, &width);
  bool wide = width == 1;
  if (r.failed || !sr_check_count(&r, size, wide ? 4 : 2)) return bad();
  if (wide) {
    d->values32 = static_cast<uint32_t*>(mem_alloc(uint64_t{size} * 4));
    if (d->values32 == nullptr || !sr_read_bytes(&r, d->values32, uint64_t{size} * 4)) return bad();
  } else {
    d->values16 = static_cast<uint16_t*>(mem_alloc(uint64_t{size} * 2));
    if (d->values16 == nullptr || !sr_read_bytes(&r, d->values16, uint64_t{size} * 2)) return bad();
  }
  // Every transition cell must lead to a base whose cells lie in the table;
  // lookups then never leave it.
  for (uint32_t i = 0; i < size; ++i) {
    // End cells are exempt because their value is a state type, not a base; filler cells are never
    // followed.
    uint8_t c = d->check[i];
    if (c != d->filler && c != d->end && value_at_dir_13(d.get(), i) > size - 256) return bad();
  }
  return d.release();
}

AT_DIR_13* load_at_dir_13(const char* path) {
  file_own f = open_typed_file(path, AT_DIR_13_TAG, "%s: cannot open file\n",
                               "%s: incorrect file type (%u)\n");
  if (!f) return nullptr;
  // The body read by read_at_dir_13 repeats the type word.
  fseek(f.get(), -4, SEEK_CUR);
  return read_at_dir_13(f.get());
}

// The object made here is only a shell for the structural check; freeing its surface leaves d with
// the caller.
int check_at_dir_13(AT_DIR_13* d) {
  FSOBJECT* f = at_dir_13_fso_wrap(d);
  if (f == nullptr) return 0;
  assert_struct_fsobject(f);
  free_fso_surface(&f);
  return 1;
}

void print_at_dir_13(AT_DIR_13* d) {
  fputs("AT_DIR_13:\n", stdout);
  fprintf(stdout, "FSOBJECT of dimension: 1, %u states, %u transitions\n", d->nb_states,
          d->nb_transitions);
}
