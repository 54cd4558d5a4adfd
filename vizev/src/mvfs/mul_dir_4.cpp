/*
 * Creates, releases, self-checks, writes and reads the overlaid transition table of a MUL_DIR_4.
 * Writer and reader share one fixed field order, in which each count or width precedes the arrays
 * it sizes, so a change to one needs the same change in the other. The reader distrusts the
 * stream: it checks counts before allocating and finally tests transition targets against the
 * table length, because lookups index the arrays without bounds checks. Partly built records sit
 * in an owning pointer, so an early return releases them through free_mul_dir_4.
 */
#include "mvfs/mul_dir_4.h"

#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// cell_label_mul_dir_4 reads any other width as 4 bytes, so a stored width of 3 would run past an
// array of 3-byte cells.
bool valid_width(uint32_t w) { return w == 1 || w == 2 || w == 4; }

}  // namespace

MUL_DIR_4* new_mul_dir_4(uint32_t b) {
  if (b == 0) return nullptr;
  auto* m = static_cast<MUL_DIR_4*>(mem_calloc(sizeof(MUL_DIR_4)));
  if (m == nullptr) return nullptr;
  m->nb_bands = b;
  m->primary = MV_NONE;
  // From here a failed allocation frees the arrays already made; the zeroed record leaves the
  // others null.
  mul_dir_4_own own(m);
  m->alphs = static_cast<alph_o**>(mem_calloc(uint64_t{b} * sizeof(alph_o*)));
  m->labels = static_cast<void**>(mem_calloc(uint64_t{b} * sizeof(void*)));
  m->widths = static_cast<uint32_t*>(mem_calloc(uint64_t{b} * 4));
  m->max_labels = static_cast<uint32_t*>(mem_calloc(uint64_t{b} * 4));
  m->props = new_fso_props(b);
  if (m->alphs == nullptr || m->labels == nullptr || m->widths == nullptr ||
      m->max_labels == nullptr || m->props == nullptr)
    return nullptr;
  return own.release();
}

void free_mul_dir_4(MUL_DIR_4* m, int32_t owner) {
  if (m == nullptr) return;
  // Counts 0 (still with its maker) and 1 (last holder) both go on to the release below; only a
  // shared record is merely lowered, and only for a matching owner.
  if (m->refcount >= 2) {
    if (owner == m->owner) ref_drop(m->refcount);
    return;
  }
  if (m->owner == -1) {
    // Relocated out of an image: the arrays lie in the mapping; the record,
    // its properties record, the address arrays and the alphabets are ours.
    if (m->alphs != nullptr)
      for (uint32_t i = 0; i < m->nb_bands; ++i)
        if (m->alphs[i] != nullptr) release_alph_o(m->alphs[i], -1);
    // Widths, largest labels, targets and the label arrays themselves are left alone here, as they
    // belong to the image.
    mem_free(m->alphs);
    mem_free(m->props);
    mem_free(m->labels);
    mem_free(m);
    return;
  }
  free_fso_props(m->props);
  if (m->alphs != nullptr)
    for (uint32_t i = 0; i < m->nb_bands; ++i)
      if (m->alphs[i] != nullptr) release_alph_o(m->alphs[i], m->owner);
  mem_free(m->alphs);
  if (m->labels != nullptr)
    for (uint32_t i = 0; i < m->nb_bands; ++i) mem_free(m->labels[i]);
  mem_free(m->labels);
  mem_free(m->widths);
  mem_free(m->max_labels);
  mem_free(m->targets);
  mem_free(m);
}

int assert_mul_dir_4(MUL_DIR_4* m) {
  assert_struct_fso_props(m->props);
  FSOBJECT* f = mul_dir_4_fso_wrap(m);
  // Without a wrapper the structural check is skipped and the result is still 1.
  if (f == nullptr) return 1;
  assert_struct_common_fsobject(f);
  free_fso_surface(&f);
  return 1;
}

int write_mul_dir_4(FILE* f, const MUL_DIR_4* m) {
  uint32_t b = m->nb_bands;
  write_u32(f, MUL_DIR_4_TAG);
  write_u32(f, MUL_DIR_4_VERSION);
  write_u32(f, b);
  write_u32(f, m->primary);
  for (uint32_t i = 0; i < b; ++i) {
    // A missing alphabet takes a single word, which lets the reader restore the null entry.
    if (m->alphs[i] == nullptr) {
      write_u32(f, BIN_ABSENT);
      continue;
    }
    write_u32(f, MUL_DIR_4_ALPH_PRESENT);
    if (!write_alph_o(f, m->alphs[i])) return 0;
  }
  for (uint32_t i = 0; i < b; ++i) write_u32(f, m->max_labels[i]);
  write_fso_props(f, m->props);
  write_u32(f, m->nb_states);
  write_u32(f, m->nb_transitions);
  write_u32(f, m->empty);
  write_u32(f, m->type_label);
  write_u32(f, m->size);
  // All widths precede the first array, since the reader needs width times table length to size
  // each one.
  for (uint32_t i = 0; i < b; ++i) write_u32(f, m->widths[i]);
  for (uint32_t i = 0; i < b; ++i)
    if (valid_width(m->widths[i]) && m->labels[i] != nullptr)
      fwrite_big(m->labels[i], m->widths[i], m->size, f);
  write_u32(f, m->target_width);
  if ((m->target_width == 2 || m->target_width == 4) && m->targets != nullptr)
    fwrite_big(m->targets, m->target_width, m->size, f);
  return 1;
}

MUL_DIR_4* read_mul_dir_4(FILE* f) {
  // For malformed bodies only. Where a called reader has raised its own message, or memory ran
  // out, the code returns null directly.
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect MUL_DIR_4 body\n");
    return nullptr;
  };
  stream_reader r = make_stream_reader(f);
  uint32_t tag = 0, version = 0, b = 0, primary = 0;
  sr_read_u32(&r, &tag);  // the kind tag is not compared
  sr_read_u32(&r, &version);
  // A failed read stays recorded in r, so several reads can share one test.
  if (r.failed) return bad();
  if (!check_header_version(version, MUL_DIR_4_MIN_VERSION, MUL_DIR_4_VERSION)) return nullptr;
  sr_read_u32(&r, &b);
  sr_read_u32(&r, &primary);
  // Each band stores at least its alphabet word, largest label and width.
  if (r.failed || b == 0 || primary >= b || !sr_check_count(&r, b, 12)) return bad();
  // The alphabets come first, so that b-sized records are allocated only
  // for bands the stream really holds.
  std::vector<alph_o*> alphs;
  // Releases the alphabets collected so far on an early return, until the list is cleared.
  fso_alph_list_guard guard(&alphs);
  for (uint32_t i = 0; i < b; ++i) {
    uint32_t present = 0;
    if (!sr_read_u32(&r, &present)) return bad();
    if (present == BIN_ABSENT) {
      alphs.push_back(nullptr);
      continue;
    }
    if (present != MUL_DIR_4_ALPH_PRESENT) return bad();
    alph_o* a = read_alph_o_fs(f);
    if (a == nullptr) return nullptr;
    // The record counts as a holder of alphabets with owner 0, matching the release in
    // free_mul_dir_4.
    if (a->owner == 0) ref_take(a->refcount);
    alphs.push_back(a);
    // The alphabet was read from f directly, so r has to start afresh at the new position.
    r = make_stream_reader(f);
  }
  mul_dir_4_own m(new_mul_dir_4(b));
  if (!m) return nullptr;
  m->primary = primary;
  for (uint32_t i = 0; i < b; ++i) m->alphs[i] = alphs[i];
  // The record owns the alphabets now; leaving them in the list would release them twice.
  alphs.clear();
  for (uint32_t i = 0; i < b; ++i) sr_read_u32(&r, &m->max_labels[i]);
  if (r.failed) return bad();
  fso_props* p = read_fso_props(f);
  if (p == nullptr) return nullptr;
  free_fso_props(m->props);
  // Stored before the band count is compared, so that a mismatch frees p along with the record.
  m->props = p;
  if (p->nb_bands != b) return bad();
  r = make_stream_reader(f);
  uint32_t n = 0;
  sr_read_u32(&r, &m->nb_states);
  sr_read_u32(&r, &m->nb_transitions);
  sr_read_u32(&r, &m->empty);
  sr_read_u32(&r, &m->type_label);
  sr_read_u32(&r, &n);
  for (uint32_t i = 0; i < b; ++i) sr_read_u32(&r, &m->widths[i]);
  if (r.failed) return bad();
  m->size = n;
  // Row labels run from 0 to max_row, so a largest label of 5 needs at least 6 cells for the start
  // state at base 0.
  uint32_t max_row = m->max_labels[primary];
  // Base 0 must have room for every row label, the empty and the type label
  // among them: lookups then stay inside.
  if (uint64_t{max_row} >= n || m->empty > max_row || m->type_label > max_row ||
      m->empty == m->type_label)
    return bad();
  for (uint32_t i = 0; i < b; ++i) {
    uint32_t w = m->widths[i];
    // Checking n cells against the stream first keeps a false length from causing a huge
    // allocation.
    if (!valid_width(w) || !sr_check_count(&r, n, w)) return bad();
    m->labels[i] = mem_alloc(uint64_t{n} * w);
    if (m->labels[i] == nullptr) return nullptr;
    if (!sr_read_bytes(&r, m->labels[i], uint64_t{n} * w)) return bad();
  }
  uint32_t tw = 0;
  if (!sr_read_u32(&r, &tw)) return bad();
  m->target_width = tw;
  // With any other width targets stays null, and cell_target_mul_dir_4 then answers 100000000.
  if (tw == 2 || tw == 4) {
    if (!sr_check_count(&r, n, tw)) return bad();
    m->targets = mem_alloc(uint64_t{n} * tw);
    if (m->targets == nullptr) return nullptr;
    if (!sr_read_bytes(&r, m->targets, uint64_t{n} * tw)) return bad();
    // Every transition cell must lead to a base whose cells lie in the table.
    for (uint32_t c = 0; c < n; ++c) {
      // A cell with label l belongs to base c - l, so l > c fits no state. Empty cells have no
      // arrival, and a type cell's target is a state type, not a base.
      uint32_t l = cell_label_mul_dir_4(m.get(), primary, c);
      if (l > max_row || l > c || l == m->empty || l == m->type_label) continue;
      // With max_row 4 and 10 cells, target 5 passes because its last cell is 9, while target 6
      // would reach cell 10 and is refused. The 64-bit sum cannot wrap.
      if (uint64_t{cell_target_mul_dir_4(m.get(), c)} + max_row >= n) return bad();
    }
  }
  return m.release();
}
