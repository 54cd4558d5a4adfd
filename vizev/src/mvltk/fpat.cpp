/*
 * Steps through, loads, saves and prints pattern matchers built on automata with failure links.
 * Loading parses a record and its nested sub-patterns, then finish_fpat builds a transition table
 * for each automaton, and stepping works on those tables. Packed automaton kinds are used in
 * place, while other kinds are copied into a row-displaced table. write_record and read_body
 * follow one version-dependent field order, so a change to one needs the matching change in the
 * other. A pattern holds references on its members, which free_fpat gives back.
 */
#include "mvltk/fpat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvltk/key_info_table.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// This word fills the slot of an optional member that is not there. The reader tests only for the
// tag it expects, so any other word also counts as absent.
constexpr uint32_t kAbsent = MV_NONE;
constexpr uint32_t kCaseTag = 230983;
constexpr uint32_t kTokenizerTag = 8872393;

void release_fso(FSOBJECT* f, int32_t owner) {
  if (f != nullptr && f->release != nullptr) f->release(f, owner);
}

// Picks the file version to write from the compatibility date; 0, no date, gives the newest. The
// limits are tested from the latest down, so 20040101 fails 20040322, passes 20031022 and gives 6.
uint32_t version_for_date() {
  uint32_t d = get_compatibility_date();
  if (d == 0 || d >= 20070320) return 9;
  if (d >= 20050303) return 8;
  if (d >= 20040322) return 7;
  if (d >= 20031022) return 6;
  if (d >= 20021127) return 5;
  if (d >= 20021120) return 4;
  if (d >= 20021118) return 3;
  if (d >= 20021114) return 2;
  return 1;
}

uint32_t state_count(FSOBJECT* f) { return f == nullptr ? 0 : f->nb_states; }

}  // namespace

// ---- transition cache ----

int64_t fpat_table::step(uint32_t s, uint32_t c, uint32_t* w) const {
  // The result is the target state, or -1 when s has no transition on c. It is 64 bits wide so
  // that -1 cannot be mistaken for a 32-bit state.
  if (c > 255) return -1;
  if (in_place) {
    // Packed kinds: states are bases.
    const packed_view& d = packed;
    if (c == d.filler || c == d.end) return -1;
    // A transition on c from base s lies in cell s + c and counts only if check holds c there:
    // from base 3, byte 97 looks at cell 100. The 64-bit sum keeps a large s from wrapping back
    // into the table.
    const uint64_t cell = static_cast<uint64_t>(s) + c;
    if (cell >= d.size || d.check[cell] != c) return -1;
    const uint32_t t = d.value(static_cast<uint32_t>(cell));
    // A target needs room for a full row of 256 cells. With size 1000 the highest accepted is 744,
    // whose last cell is 999.
    if (t > d.size - 256) return -1;
    // The weight is added to *w, so the caller sets the starting value and carries the sum along
    // the path.
    if (w != nullptr && d.weight != nullptr) *w += static_cast<uint32_t>(d.weight[cell]);
    return t;
  }
  if (s >= base.size()) return -1;
  const uint32_t b = base[s];
  // b + c needs no range test, because pack_rows grows the arrays to at least b + 256 cells for
  // each base it assigns.
  if (b == kNoBase || check[b + c] != c) return -1;
  return next[b + c];
}

int64_t fpat_table::advance(uint32_t s, uint32_t c, const int32_t* fail, uint32_t n) const {
  // The state's own transition comes first, then its default symbol, then the failure links, where
  // the default is not tried again. With fail[5] = 2 and fail[2] = 0, a miss in 5 tries 2 and then
  // 0. A complete miss gives 0 from any other state but -1 from state 0.
  int64_t t = step(s, c);
  if (t < 0 && default_symbol < 256) t = step(s, default_symbol);
  if (t >= 0) return t;
  if (s == 0) return -1;
  // A chain longer than the table can only be a cycle (a damaged file): it
  // ends at the start state.
  uint32_t steps = 0;
  do {
    // A state at or past n has no link to follow and goes to the start state. A negative link
    // becomes a large number in the cast and ends up there too, so fail is not indexed out of
    // range.
    s = s < n && ++steps <= n ? static_cast<uint32_t>(fail[s]) : 0;
    t = step(s, c);
    if (t >= 0) return t;
  } while (s != 0);
  return 0;
}

uint32_t fpat_table::final_type(uint32_t s) const {
  if (in_place) {
    const packed_view& d = packed;
    // A packed state is final when it has a cell for the end code, and that cell's value is its
    // type. A stored 0 is returned as 1, since 0 is the answer for a state that is not final.
    const uint64_t cell = static_cast<uint64_t>(s) + d.end;
    if (cell >= d.size || d.check[cell] != d.end) return 0;
    const uint32_t v = d.value(static_cast<uint32_t>(cell));
    return v == 0 ? 1 : v;
  }
  return s < type.size() ? type[s] : 0;
}

namespace {

// Packs the rows of the states into one table by row displacement: each
// state with transitions gets its own base, placed at the first offset
// where all its labels fall on free cells.
void pack_rows(fpat_table* t, const std::vector<std::vector<std::pair<uint8_t, uint32_t>>>& rows) {
  // Each row must be sorted by label without duplicates: row[0] is taken as the smallest label,
  // and two equal labels would share one cell.
  const size_t n = rows.size();
  t->base.assign(n, fpat_table::kNoBase);
  t->check.assign(256, fpat_table::kFreeCell);
  t->next.assign(256, 0);
  std::vector<bool> base_used;
  size_t first_free = 0;  // no free cell below it
  for (size_t s = 0; s < n; ++s) {
    const auto& row = rows[s];
    if (row.empty()) continue;
    while (first_free < t->check.size() && t->check[first_free] != fpat_table::kFreeCell)
      ++first_free;
    // A lower base would put the smallest label on a taken cell. With first_free 100 and smallest
    // label 97 the search starts at 3; with first_free 50 it starts at 0.
    size_t b = first_free > row[0].first ? first_free - row[0].first : 0;
    for (;; ++b) {
      // check stores the label but not the state, so two states on one base would accept each
      // other's transitions. Bases must therefore be unique, even where the labels would fit.
      if (b < base_used.size() && base_used[b]) continue;
      // Growing first gives every label a cell to test. New cells are free, so the search is bound
      // to end.
      if (b + 256 > t->check.size()) {
        t->check.resize(b + 256, fpat_table::kFreeCell);
        t->next.resize(b + 256, 0);
      }
      bool fits = true;
      for (const auto& [label, target] : row)
        if (t->check[b + label] != fpat_table::kFreeCell) {
          fits = false;
          break;
        }
      if (fits) break;
    }
    if (b >= base_used.size()) base_used.resize(b + 1, false);
    base_used[b] = true;
    t->base[s] = static_cast<uint32_t>(b);
    for (const auto& [label, target] : row) {
      t->check[b + label] = label;
      t->next[b + label] = target;
    }
  }
}

std::unique_ptr<fpat_table> table_of(FSOBJECT* f) {
  if (f == nullptr) return nullptr;
  auto t = std::make_unique<fpat_table>();
  fso_props* p = f->props != nullptr ? f->props(f) : nullptr;
  if (p != nullptr) {
    if (p->defaults != nullptr && p->nb_bands > 0 && p->defaults[0] != MV_NONE &&
        p->defaults[0] < 256)
      t->default_symbol = p->defaults[0];
    t->start_anchor = p->start_anchor;
    t->end_anchor = p->end_anchor;
  }
  if (f->type == FSO_TR_D143) {
    const auto* d = static_cast<const TR_D143*>(f->underlying);
    if (d == nullptr || d->size < 256 || d->check == nullptr || d->output == nullptr ||
        (d->target32 == nullptr && d->target16 == nullptr))
      return nullptr;
    // The view points into the automaton's own arrays, so this table is usable only while that
    // automaton lives.
    t->in_place = true;
    t->packed = {d->check, d->target32,     d->target16,    d->output,
                 d->size,  d->empty_marker, d->final_marker};
    return t;
  }
  if (f->type == FSO_AT_DIR_13) {
    const auto* d = static_cast<const AT_DIR_13*>(f->underlying);
    if (d == nullptr || d->size < 256 || d->check == nullptr ||
        (d->values32 == nullptr && d->values16 == nullptr))
      return nullptr;
    t->in_place = true;
    // This kind has no weights, hence the null pointer in their place; step then leaves *w
    // unchanged.
    t->packed = {d->check, d->values32, d->values16, nullptr, d->size, d->filler, d->end};
    return t;
  }
  uint32_t n = f->nb_states;
  t->type.assign(n, 0);
  uint32_t dim = f->spaceDim != nullptr ? f->spaceDim(f) : 1;
  std::vector<uint32_t> labels(dim == 0 ? 1 : dim);
  std::vector<std::vector<std::pair<uint8_t, uint32_t>>> rows(n);
  fso_trans_buf* buf = FSO_getTransX(f);
  for (uint32_t s = 0; s < n; ++s) {
    t->type[s] = FSO_stateType(f, s);
    auto& row = rows[s];
    for (fso_trans_buf* b = FSO_firstTransX(f, buf, s); b != nullptr; b = FSO_nextTransX(f, b)) {
      FSO_labelsX(f, labels.data(), b);
      const uint32_t target = FSO_arrStateX(f, b);
      // Only the first band's label is used. A label above 255 does not fit a byte row, and a
      // target outside the states could not be followed, so such transitions are dropped.
      if (labels[0] > 255 || target >= n) continue;
      row.emplace_back(static_cast<uint8_t>(labels[0]), target);
    }
    // Deterministic: of two transitions on one byte the first wins.
    std::stable_sort(row.begin(), row.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // For example, 98 to 4, 97 to 2, 98 to 7 becomes 97 to 2, 98 to 4. pack_rows relies on this
    // order.
    row.erase(std::unique(row.begin(), row.end(),
                          [](const auto& x, const auto& y) { return x.first == y.first; }),
              row.end());
  }
  FSO_freeTransX(f, buf);
  pack_rows(t.get(), rows);
  return t;
}

}  // namespace

// Run this after the automata are in place, and again if one is replaced, since the tables
// describe the automata they were built from. Null sub-patterns are skipped by the first test.
void finish_fpat(fpat* p) {
  if (p == nullptr) return;
  p->match_cache = table_of(p->match_fso);
  p->reverse_cache = table_of(p->reverse_fso);
  for (fpat* s : p->subpatterns) finish_fpat(s);
}

// ---- record ----

fpat* new_fpat() { return new fpat(); }

// Drops one reference and releases the members when the count is 0 or 1, so a pattern whose count
// was never raised goes at the first call. A call with a different owner does nothing.
// Sub-patterns take the same path, so one that is also held elsewhere survives.
void free_fpat(fpat* p, int32_t owner) {
  if (p == nullptr || owner != p->owner) return;
  if (p->refcount >= 2) {
    --p->refcount;
    return;
  }
  release_fso(p->match_fso, owner);
  if (p->failure != nullptr) free_d_int(p->failure);
  if (p->case_sem != nullptr) free_case_semantic(p->case_sem, owner);
  if (p->pattern_tokenizer != nullptr) free_tokenizer_o(p->pattern_tokenizer, owner);
  release_fso(p->reverse_fso, owner);
  free_key_info_table(p->type_table, owner);
  for (fpat* s : p->subpatterns) free_fpat(s, owner);
  release_fso(p->classes.class_fso, 0);
  if (p->classes.class_alphabet != nullptr) release_alph_o(p->classes.class_alphabet, 0);
  delete[] p->break_table;
  delete p;
}

// The pattern takes over both references without raising their counts, and free_fpat gives them
// back later. Null for either argument leaves that member absent.
void set_tokenizer_fpat(fpat* p, tokenizer_o* tokenizer, case_semantic* cs) {
  if (p->pattern_tokenizer != nullptr) free_tokenizer_o(p->pattern_tokenizer, 0);
  if (p->case_sem != nullptr) free_case_semantic(p->case_sem, 0);
  p->pattern_tokenizer = tokenizer;
  p->case_sem = cs;
}

// Searches sub-patterns at every depth, while tokenizer_of_fpat looks only at the pattern itself.
// This can therefore return 1 where that one returns null.
int has_tokenizer_fpat(const fpat* p) {
  if (p->pattern_tokenizer != nullptr) return 1;
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && has_tokenizer_fpat(s)) return 1;
  return 0;
}

tokenizer_o* tokenizer_of_fpat(const fpat* p) { return p->pattern_tokenizer; }

// Looks one level down only. The pattern's own nonzero value is returned as it stands; a folded
// sub-pattern gives 1.
int is_case_folded_fpat(const fpat* p) {
  if (p->case_folded != 0) return static_cast<int>(p->case_folded);
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && s->case_folded != 0) return 1;
  return 0;
}

namespace {
// The pattern's own table is preferred, then the first suitable one among its direct sub-patterns.
// The tests and the lookups share this search, so a lookup reads the same table that the test
// found.
const key_info_table* first_table(const fpat* p, int (*holds)(const key_info_table*)) {
  if (holds(p->type_table)) return p->type_table;
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && holds(s->type_table)) return s->type_table;
  return nullptr;
}
}  // namespace

int has_type_names_fpat(const fpat* p) {
  return first_table(p, has_texts_key_info_table) != nullptr ? 1 : 0;
}
int has_type_values_fpat(const fpat* p) {
  return first_table(p, has_numbers_key_info_table) != nullptr ? 1 : 0;
}
int32_t type_value_fpat(uint32_t type, const fpat* p) {
  const key_info_table* t = first_table(p, has_numbers_key_info_table);
  if (t == nullptr) return static_cast<int32_t>(MV_NONE);
  return number_key_info_table(type, t);
}
int type_name_fpat(d_string* out, uint32_t type, const fpat* p) {
  const key_info_table* t = first_table(p, has_texts_key_info_table);
  if (t == nullptr) return 0;
  return text_key_info_table(out, type, t);
}

// ---- printing ----

namespace {
void print_single_fpat(FILE* stream, fpat* p) {
  FSOBJECT* f = p->match_fso;
  if (f == nullptr) return;
  uint32_t dim = f->spaceDim != nullptr ? f->spaceDim(f) : 1;
  std::vector<uint32_t> labels(dim == 0 ? 1 : dim);
  char text[64];
  fso_trans_buf* buf = FSO_getTransX(f);
  for (uint32_t i = 0; i < f->nb_states; ++i) {
    // A state without an entry in the failure table is printed with failure 0.
    int32_t fail = p->failure != nullptr && i < p->failure->capacity ? get_d_int(p->failure, i) : 0;
    fprintf(stream, "[%u,%u,%d] : ", i, FSO_stateType(f, i), fail);
    for (fso_trans_buf* b = FSO_firstTransX(f, buf, i); b != nullptr; b = FSO_nextTransX(f, b)) {
      FSO_labelsX(f, labels.data(), b);
      fputs("- ", stream);
      for (uint32_t k = 0; k < dim; ++k) {
        if (k > 0) fputc(',', stream);
        if (f->vlabel != nullptr) {
          text[0] = 0;
          f->vlabel(text, f, labels[k], k);
          fputs(text, stream);
        } else {
          fprintf(stream, "%u", labels[k]);
        }
      }
      fprintf(stream, " ->%u,", FSO_arrStateX(f, b));
    }
    fputc('\n', stream);
  }
  FSO_freeTransX(f, buf);
  fputs("Reverse of original fso:\n", stream);
  if (p->reverse_fso != nullptr) display_fso(stream, p->reverse_fso, 1);
}
}  // namespace

// A pattern with sub-patterns prints those and not its own automaton. An empty slot still gets its
// heading, so the printed numbers match the slot indexes.
void print_fpat(FILE* stream, fpat* p) {
  if (p->subpattern_count > 0) {
    for (uint32_t i = 0; i < p->subpattern_count; ++i) {
      fprintf(stream, "FPAT %u:\n", i);
      if (p->subpatterns[i] != nullptr) print_fpat(stream, p->subpatterns[i]);
    }
    return;
  }
  print_single_fpat(stream, p);
}

void display_fpat(fpat* p) {
  to_diag([&](FILE* f) { print_fpat(f, p); });
}

// ---- writing ----

namespace {

// An automaton member: the object's own write (its tag first), as
// read_fsobject reads it. Nothing for an absent one. False when a present
// member's write slot failed.
bool write_fso_member(FILE* f, FSOBJECT* fso) {
  return fso == nullptr || fso->write == nullptr || fso->write(fso, f) != 0;
}

// The count is left out where the reader gets it another way. In version 1 the reader uses the
// match automaton's state count, so failure_count must equal it; from version 7 the caller has
// already written it.
void write_failure(FILE* f, const fpat* p, bool with_count) {
  if (with_count) write_u32(f, p->failure_count);
  for (uint32_t i = 0; i < p->failure_count; ++i)
    write_u32(f, static_cast<uint32_t>(get_d_int(p->failure, i)));
}

void write_u32_vector(FILE* f, const std::vector<uint32_t>& v) {
  write_u32_array(f, v.data(), v.size());
}

// False when a member's writer failed.
bool write_class(FILE* f, const fpat_class_block& c) {
  if (!c.present) {
    write_u32(f, 0);
    return true;
  }
  write_u32(f, 1);
  write_u32(f, c.class_value);
  if (c.class_alphabet != nullptr && !write_alph_o(f, c.class_alphabet)) return false;
  if (!write_fso_member(f, c.class_fso)) return false;
  // One count serves class_c1, class_c2 and class_c3, so they must have equal lengths or the
  // reader loses its place. The same holds for class_d1, class_d2 and class_d3.
  write_u32(f, static_cast<uint32_t>(c.class_c3.size()));
  write_all(f, c.class_c1.data(), c.class_c1.size());
  write_all(f, c.class_c2.data(), c.class_c2.size());
  write_u32_vector(f, c.class_c3);
  write_u32(f, static_cast<uint32_t>(c.class_a.size()));
  write_u32_vector(f, c.class_a);
  write_u32(f, static_cast<uint32_t>(c.class_b.size()));
  write_u32_vector(f, c.class_b);
  write_u32(f, static_cast<uint32_t>(c.class_d1.size()));
  write_u32_vector(f, c.class_d1);
  write_u32_vector(f, c.class_d2);
  write_u32_vector(f, c.class_d3);
  write_u32(f, static_cast<uint32_t>(c.class_e.size()));
  write_all(f, c.class_e.data(), c.class_e.size());
  return true;
}

// Returns 1 on success and 0 on failure. Members newer than the chosen version are left out: below
// 7 no sub-patterns are written, below 3 no type table.
int write_record(FILE* f, fpat* p, bool with_tokenizer) {
  uint32_t v = version_for_date();
  write_u32(f, FPAT_TYPE);
  write_u32(f, v);
  if (v >= 7) write_u32(f, p->match_fso != nullptr ? 1 : 0);
  if (!write_fso_member(f, p->match_fso)) return 0;
  if (v >= 4) write_u32(f, p->dictionary_mode);
  // In dictionary mode the record has neither failure table nor reverse automaton. Versions below
  // 4 have no mode word, so the reader expects both parts there.
  if (v < 4 || p->dictionary_mode == 0) {
    if (v == 1) {
      write_failure(f, p, false);
    } else if (v >= 7) {
      write_u32(f, p->failure_count);
      if (p->failure_count != 0) write_failure(f, p, false);
      write_u32(f, p->reverse_fso != nullptr ? 1 : 0);
    } else {
      write_failure(f, p, true);
    }
    if (!write_fso_member(f, p->reverse_fso)) return 0;
  }
  if (v >= 5 && !write_class(f, p->classes)) return 0;
  if (p->case_sem != nullptr) {
    write_u32(f, kCaseTag);
    if (!write_case_semantic(f, p->case_sem)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  // with_tokenizer matters only from version 9 on; older versions write the tokenizer regardless.
  // The absent word keeps the slot, so the fields after it stay in place.
  if (p->pattern_tokenizer != nullptr && (with_tokenizer || v < 9)) {
    write_u32(f, kTokenizerTag);
    if (!write_tokenizer_o(p->pattern_tokenizer, f)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  if (v >= 3) {
    if (p->type_table != nullptr) {
      write_u32(f, KEY_INFO_TABLE_TYPE);
      if (!write_key_info_table(f, p->type_table)) return 0;
    } else {
      write_u32(f, kAbsent);
    }
  }
  if (v >= 6) write_u32(f, p->case_folded);
  if (v >= 7) {
    write_u32(f, p->subpattern_count);
    for (uint32_t i = 0; i < p->subpattern_count; ++i) {
      // This word marks the slot as filled, and the nested record then begins with the same type
      // word of its own. Sub-patterns keep their tokenizers even when the outer one is left out.
      write_u32(f, FPAT_TYPE);
      fpat* s = i < p->subpatterns.size() ? p->subpatterns[i] : nullptr;
      if (s == nullptr) {
        // An absent slot has no record; write an empty matcher in its place.
        fpat empty;
        if (!write_record(f, &empty, true)) return 0;
      } else if (!write_record(f, s, true)) {
        return 0;
      }
    }
  }
  if (v >= 8) {
    bool breaks = p->has_breaks != 0 && p->break_table != nullptr;
    // A flag without a table is written as 0, because the reader expects 256 bytes after any
    // nonzero flag.
    write_u32(f, breaks ? p->has_breaks : 0);
    if (breaks) write_all(f, p->break_table, 256);
  }
  if (v >= 9) write_u32(f, p->token_separator);
  // The results of the plain word writes are not tested above; a failure among them shows here
  // through the stream's error flag.
  return ferror(f) ? 0 : 1;
}

}  // namespace

int write_fpat(FILE* stream, fpat* p) { return write_record(stream, p, true); }
int write_fpat_without_tokenizer(FILE* stream, fpat* p) { return write_record(stream, p, false); }

int save_fpat_file(const char* path, fpat* p) {
  return save_object_ltk(
      path, FPAT_TYPE, [](FILE* f, void* x) { return write_fpat(f, static_cast<fpat*>(x)); }, p);
}

// ---- reading ----

namespace {

// read_record and read_body call each other for nested patterns, so this limit keeps a damaged
// file from exhausting the stack.
constexpr int kMaxDepth = 64;

// Once a read fails, ok stays false, so several fields can be read before one test. Counts are
// checked against the stream before memory is taken, so a damaged count cannot demand a huge
// block.
struct reader : sticky_file_reader {
  // A count of records of at least `size` bytes that the stream can hold.
  bool count_fits(uint32_t n, size_t size) { return fits(n, size); }
  // extra zero bytes follow the data: n = 5 with extra = 10 gives 15 bytes, the last ten 0.
  void bytes(std::vector<uint8_t>* v, uint32_t n, size_t extra = 0) {
    if (!count_fits(n, 1)) return;
    v->assign(n + extra, 0);
    sticky_file_reader::bytes(v->data(), n);
  }
  void words(std::vector<uint32_t>* v, uint32_t n) {
    if (!count_fits(n, 4)) return;
    v->assign(n, 0);
    for (uint32_t i = 0; i < n && ok; ++i) (*v)[i] = u32();
  }
  FSOBJECT* fso() {
    if (!ok) return nullptr;
    FSOBJECT* x = read_held_fsobject(f);
    if (x == nullptr) ok = false;
    return x;
  }
};

bool read_failure(reader* r, fpat* p, uint32_t n) {
  if (!r->count_fits(n, 4)) return false;
  // A count of 0 still gets a table of one cell, while failure_count stays 0.
  p->failure = new_d_int(n == 0 ? 1 : n);
  if (p->failure == nullptr) return false;
  p->failure_count = n;
  for (uint32_t i = 0; i < n && r->ok; ++i)
    set_d_int(p->failure, i, static_cast<int32_t>(r->u32()));
  return r->ok;
}

// Members go straight into the block, so when a later one fails, free_fpat still finds and
// releases those already read.
void read_class(reader* r, fpat_class_block* c) {
  c->present = true;
  c->class_value = r->u32();
  if (!r->ok) return;
  c->class_alphabet = read_alph_o_compress(r->f);
  if (c->class_alphabet == nullptr) {
    r->ok = false;
    return;
  }
  c->class_fso = r->fso();
  uint32_t n = r->u32();
  r->bytes(&c->class_c1, n);
  r->bytes(&c->class_c2, n);
  r->words(&c->class_c3, n);
  r->words(&c->class_a, r->u32());
  r->words(&c->class_b, r->u32());
  n = r->u32();
  r->words(&c->class_d1, n);
  r->words(&c->class_d2, n);
  r->words(&c->class_d3, n);
  r->bytes(&c->class_e, r->u32(), 10);
}

fpat* read_record(reader* r, int depth);

// Returns p, or null on failure. It does not free p itself; read_record does that, along with
// whatever was read by then.
fpat* read_body(reader* r, fpat* p, uint32_t v, int depth) {
  if (v >= 7) {
    uint32_t present = r->u32();
    if (present) p->match_fso = r->fso();
  } else {
    p->match_fso = r->fso();
  }
  if (v >= 4) p->dictionary_mode = r->u32();
  if (!r->ok) return nullptr;
  if (v < 4 || p->dictionary_mode == 0) {
    if (v == 1) {
      if (!read_failure(r, p, state_count(p->match_fso))) return nullptr;
    } else if (v >= 7) {
      uint32_t n = r->u32();
      if (n != 0) {
        if (!read_failure(r, p, n)) return nullptr;
      } else {
        p->failure_count = 0;
      }
    } else {
      if (!read_failure(r, p, r->u32())) return nullptr;
    }
    if (v >= 7) {
      uint32_t present = r->u32();
      if (present) p->reverse_fso = r->fso();
    } else {
      p->reverse_fso = r->fso();
    }
  }
  if (!r->ok) return nullptr;
  if (v >= 5) {
    // Any value but 0 or 1 means that the reader is out of step with the file, so reading stops.
    uint32_t flag = r->u32();
    if (flag == 1)
      read_class(r, &p->classes);
    else if (flag != 0)
      r->ok = false;
  }
  if (!r->ok) return nullptr;
  if (r->u32() == kCaseTag) {
    p->case_sem = read_case_semantic(r->f);
    // The pattern takes a reference on each member it may share, as it does below for the
    // tokenizer and the type table; free_fpat gives it back.
    if (p->case_sem != nullptr) ++p->case_sem->refcount;
    // A member that its reader refused leaves the stream in its middle.
    if (p->case_sem == nullptr) return nullptr;
  }
  if (r->ok && r->u32() == kTokenizerTag) {
    p->pattern_tokenizer = read_tokenizer_o(r->f);
    if (p->pattern_tokenizer == nullptr) return nullptr;
    incref_tokenizer_o(p->pattern_tokenizer);
  }
  if (v >= 3 && r->ok && r->u32() == KEY_INFO_TABLE_TYPE) {
    p->type_table = read_key_info_table(r->f);
    if (p->type_table == nullptr) return nullptr;
    ++p->type_table->refcount;
  }
  if (v >= 6) p->case_folded = r->u32();
  if (v >= 7 && r->ok) {
    uint32_t n = r->u32();
    // Each sub-pattern takes at least its tag, type and version words.
    if (!r->count_fits(n, 12)) return nullptr;
    p->subpattern_count = n;
    p->subpatterns.assign(n, nullptr);
    for (uint32_t i = 0; i < n && r->ok; ++i) {
      // A slot with another tag takes up just this one word and stays null.
      if (r->u32() != FPAT_TYPE) continue;
      fpat* s = read_record(r, depth + 1);
      if (s == nullptr) return nullptr;
      ++s->refcount;
      p->subpatterns[i] = s;
    }
  }
  if (v >= 8 && r->ok) {
    p->has_breaks = r->u32();
    if (p->has_breaks != 0) {
      // The bytes go to a temporary first, so break_table is set only after all 256 have arrived.
      std::vector<uint8_t> b;
      r->bytes(&b, 256);
      if (r->ok) {
        p->break_table = new uint8_t[256];
        memcpy(p->break_table, b.data(), 256);
      }
    }
  }
  if (v >= 9) p->token_separator = static_cast<uint8_t>(r->u32());
  if (!r->ok) return nullptr;
  // The failure table must fit the match automaton it serves.
  if (p->dictionary_mode == 0 && p->match_fso != nullptr && p->failure_count != 0) {
    // States of the packed kinds are bases: the table reaches the highest.
    const uint32_t kind = p->match_fso->type;
    if (kind == FSO_AT_DIR_13) {
      const auto* d = static_cast<const AT_DIR_13*>(p->match_fso->underlying);
      // Bases run from 0 to size - 256, so a table has at most size - 255 entries: with size 1000,
      // 745 entries for bases 0 to 744.
      if (d == nullptr || d->size < 256 || p->failure_count > d->size - 255) return nullptr;
    } else if (p->failure_count != p->match_fso->nb_states) {
      return nullptr;
    }
    // advance uses each entry as its next index, so an entry at or past the count is refused.
    // Negative entries become large in the unsigned cast and fail as well.
    for (uint32_t i = 0; i < p->failure_count; ++i)
      if (static_cast<uint32_t>(get_d_int(p->failure, i)) >= p->failure_count) return nullptr;
  }
  return p;
}

fpat* read_record(reader* r, int depth) {
  if (depth > kMaxDepth) {
    r->ok = false;
    return nullptr;
  }
  uint32_t type = r->u32();
  if (!r->ok || type != FPAT_TYPE) {
    p_throw(0, "Incorrect file type\n");
    r->ok = false;
    return nullptr;
  }
  uint32_t v = r->u32();
  if (!r->ok || v < 1 || v > 9) {
    p_throw(0, "Unknown version\n");
    r->ok = false;
    return nullptr;
  }
  fpat* p = new_fpat();
  if (read_body(r, p, v, depth) == nullptr) {
    // Clearing ok also stops the enclosing records, which share this reader.
    r->ok = false;
    free_fpat(p, 0);
    return nullptr;
  }
  return p;
}

}  // namespace

fpat* read_fpat(FILE* stream) {
  reader r{stream};
  fpat* p = read_record(&r, 0);
  if (p == nullptr) {
    return nullptr;
  }
  // Called once, for the outermost pattern; it descends into the sub-patterns, so read_record
  // builds no tables.
  finish_fpat(p);
  return p;
}

fpat* load_fpat(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    std::string m = std::string("Unable to open ") + path + ".\n";
    p_throw(0, m.c_str());
    return nullptr;
  }
  reader r{f};
  // Two header words precede the record. The first is read but not tested, the second must be the
  // type. The record then starts at byte 8 with its own type and version, which read_fpat checks.
  r.u32();
  uint32_t type = r.u32();
  if (!r.ok || type != FPAT_TYPE) {
    fclose_file(f);
    std::string m = std::string("Incorrect file type in ") + path + ".\n";
    p_throw(0, m.c_str());
    return nullptr;
  }
  fpat* p = read_fpat(f);
  fclose_file(f);
  return p;
}
