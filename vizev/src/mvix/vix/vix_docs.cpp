/*
 * Keeps the table of indexed documents: urls, infos, dates, boolean term ids and the vdocs each
 * document is split into, and reads, writes, extends and merges it. Columns run in parallel by
 * document or by vdoc, with texts and id lists in shared areas reached through start offsets.
 * After a read, columns that follow from a flag or are all zero are dropped, so code that needs a
 * whole column asks the accessors, which rebuild it. The second part keeps the table of text and
 * integer field names, which numbers fields in the order they are added.
 */
#include "mvix/vix/vix_docs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "mvdt/g_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_stream.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using vix_stream::reader;

using docs_own = std::unique_ptr<vix_docs, free_fn<free_vix_docs>>;

void write_u32s(FILE* f, const std::vector<uint32_t>& v) {
  if (!v.empty()) write_u32_array(f, v.data(), v.size());
}
// The flag goes out even when it is 0, because the reader uses it to decide whether a column
// follows.
void write_optional(FILE* f, uint32_t flag, const std::vector<uint32_t>& v) {
  write_u32(f, flag);
  if (flag) write_u32s(f, v);
}
void write_optional(FILE* f, uint32_t flag, const std::vector<float>& v) {
  write_u32(f, flag);
  if (flag) write_all(f, v.data(), 4 * v.size());
}

// Every offset inside its area, and the area ends with a NUL.
template <class Offsets>
bool offsets_fit(const Offsets& offsets, const std::string& area) {
  // The closing NUL ensures that a string started at any accepted offset ends inside the area. An
  // area of 5 bytes takes offsets 0 to 4. A table without documents passes whatever its area
  // holds.
  if (offsets.empty()) return true;
  if (area.empty() || area.back() != '\0') return false;
  for (size_t i = 0; i < offsets.size(); ++i)
    if (offsets[i] >= area.size()) return false;
  return true;
}

// The url starts as the writers store them.
std::vector<uint32_t> url_offsets_of(const vix_docs* t) {
  std::vector<uint32_t> out(t->url_offsets.size());
  for (size_t d = 0; d < out.size(); ++d) out[d] = t->url_offsets[d];
  return out;
}

// Run on data read from file before anything indexes with it. A first_vdoc equal to nb_vdocs is
// allowed, as a last document without vdocs starts there. The boolean starts must not fall, or the
// length that get_bterms_vix_docs computes by subtraction would wrap.
bool consistent(const vix_docs* t) {
  for (uint32_t d : t->doc_of_vdoc)
    if (d >= t->nb_docs) return false;
  for (uint32_t v : t->first_vdoc)
    if (v > t->nb_vdocs) return false;
  if (!offsets_fit(t->url_offsets, t->urls) || !offsets_fit(t->info_offsets, t->infos))
    return false;
  uint32_t prev = 0;
  for (uint32_t b : t->first_bterm) {
    if (b < prev || b > t->bterms.size()) return false;
    prev = b;
  }
  return true;
}

template <class T>
void append(std::vector<T>& a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
}

template <class T>
void append_shifted(std::vector<T>& a, const std::vector<T>& b, uint64_t by) {
  for (T v : b) a.push_back(static_cast<T>(v + by));
}

// Puts the documents of b after those of a and shifts whatever refers to a document, a vdoc or a
// place in an area. If a has 3 documents, document 0 of b becomes 3. Boolean ids are copied as
// they are, so both tables must number terms alike unless the caller remaps them afterwards.
vix_docs* merge(const vix_docs* a, const vix_docs* b) {
  if ((a->has_end_dates != 0) != (b->has_end_dates != 0)) {
    p_throw(MV_ERROR, "can't merge two index with different configruation\n");
    return nullptr;
  }
  // Integer values lie in one array with nb_int_fields per document, so plain appending works only
  // when both widths agree.
  if (a->nb_int_fields != b->nb_int_fields) {
    p_throw(MV_ERROR, "int fields does not match\n");
    return nullptr;
  }
  docs_own m(new_vix_docs());
  m->nb_vdocs = a->nb_vdocs + b->nb_vdocs;
  m->nb_docs = a->nb_docs + b->nb_docs;
  // Taken through the accessors, since either table may have dropped the column and the member
  // would then be empty.
  m->doc_of_vdoc = doc_of_vdocs_vix_docs(a);
  append_shifted(m->doc_of_vdoc, doc_of_vdocs_vix_docs(b), a->nb_docs);
  m->field_of_vdoc = field_of_vdocs_vix_docs(a);
  append(m->field_of_vdoc, field_of_vdocs_vix_docs(b));
  m->first_vdoc = first_vdocs_vix_docs(a);
  append_shifted(m->first_vdoc, first_vdocs_vix_docs(b), a->nb_vdocs);
  m->url_offsets = url_offsets_of(a);
  append_shifted(m->url_offsets.vec(), url_offsets_of(b), a->urls.size());
  m->urls = a->urls + b->urls;
  m->info_offsets = info_offsets_vix_docs(a);
  append_shifted(m->info_offsets.vec(), info_offsets_vix_docs(b), a->infos.size());
  m->infos = a->infos + b->infos;
  m->dates = a->dates;
  append(m->dates, b->dates);
  m->has_end_dates = a->has_end_dates;
  if (m->has_end_dates) {
    m->end_dates = a->end_dates;
    append(m->end_dates, b->end_dates);
  }
  m->first_bterm = first_bterms_vix_docs(a);
  append_shifted(m->first_bterm, first_bterms_vix_docs(b), a->bterms.size());
  m->bterms = a->bterms;
  append(m->bterms, b->bterms);
  auto optional = [&](uint32_t vix_docs::*flag, auto vix_docs::*arr) {
    m.get()->*flag = a->*flag;
    if (m.get()->*flag) {
      m.get()->*arr = a->*arr;
      append(m.get()->*arr, b->*arr);
    }
  };
  optional(&vix_docs::has_sort_keys, &vix_docs::sort_keys);
  optional(&vix_docs::has_term_counts, &vix_docs::term_counts);
  optional(&vix_docs::has_x, &vix_docs::x);
  optional(&vix_docs::has_y, &vix_docs::y);
  optional(&vix_docs::has_z, &vix_docs::z);
  m->nb_int_fields = a->nb_int_fields;
  m->int_values = a->int_values;
  append(m->int_values, b->int_values);
  return m.release();
}

}  // namespace

int verify_vix_docs(const vix_docs* table) { return consistent(table) ? 1 : 0; }

// Tells whether the vdocs of each document form one run and the runs follow in document order.
// With 3 vdocs and first_vdoc 0, 2, doc_of_vdoc must be 0, 0, 1. A document without vdocs is an
// empty run and passes.
uint32_t vdocs_in_order_vix_docs(const vix_docs* t) {
  const uint32_t V = t->nb_vdocs, D = t->nb_docs;
  // The columns were dropped because each document has one vdoc, which implies the order.
  if (t->doc_of_vdoc.empty() && t->one_vdoc_each != 0) return 1;
  // The test for no documents has to come first, as first_vdoc[0] is read at the end of the
  // condition.
  if (D == 0 || t->first_vdoc.size() != D || t->doc_of_vdoc.size() != V || t->first_vdoc[0] != 0)
    return 0;
  for (uint32_t d = 0; d < D; ++d) {
    const uint32_t begin = t->first_vdoc[d], end = d + 1 < D ? t->first_vdoc[d + 1] : V;
    if (end < begin || end > V) return 0;
    for (uint32_t v = begin; v < end; ++v)
      if (t->doc_of_vdoc[v] != d) return 0;
  }
  return 1;
}

// True when vdoc v is the single vdoc of document v throughout, so both columns are just 0, 1, 2
// and so on and can be dropped. An empty table also gives 1.
uint32_t one_vdoc_each_vix_docs(const vix_docs* t) {
  const uint32_t V = t->nb_vdocs, D = t->nb_docs;
  if (t->doc_of_vdoc.empty() && t->one_vdoc_each != 0) return 1;
  if (V != D || t->first_vdoc.size() != D || t->doc_of_vdoc.size() != V) return 0;
  for (uint32_t v = 0; v < V; ++v)
    if (t->doc_of_vdoc[v] != v || t->first_vdoc[v] != v) return 0;
  return 1;
}

uint32_t one_field_vix_docs(const vix_docs* t, uint32_t* field) {
  *field = 0;
  // The column is gone after compaction; the field kept in sole_field answers instead.
  if (t->field_of_vdoc.empty() && t->one_field != 0) return *field = t->sole_field, 1;
  if (t->nb_vdocs == 0 || t->field_of_vdoc.size() != t->nb_vdocs) return 0;
  const uint32_t first = t->field_of_vdoc[0];
  for (uint32_t f : t->field_of_vdoc)
    if (f != first) return 0;
  *field = first;
  return 1;
}

vix_docs* new_vix_docs() { return new vix_docs{}; }
void free_vix_docs(vix_docs* table) { delete table; }

void add_doc_vix_docs(vix_docs* t, const std::vector<uint32_t>& vdoc_fields, const char* url,
                      const char* info, uint32_t date, std::vector<uint32_t> bterms) {
  // The dropped columns are restored before the counts and flags change: the accessors size their
  // result by the current counts and rebuild only while the flags are set. Clearing one_vdoc_each
  // first would give back empty columns.
  if (t->first_bterm.size() < t->nb_docs) t->first_bterm = first_bterms_vix_docs(t);
  // A table read from file grows with each vdoc's document and field, and
  // each document's first vdoc.
  if (t->doc_of_vdoc.empty()) t->doc_of_vdoc = doc_of_vdocs_vix_docs(t);
  if (t->field_of_vdoc.empty()) t->field_of_vdoc = field_of_vdocs_vix_docs(t);
  if (t->first_vdoc.empty()) t->first_vdoc = first_vdocs_vix_docs(t);
  const uint32_t doc = t->nb_docs++;
  t->vdocs_in_order = 0;  // known again only when the table is read
  t->one_vdoc_each = 0;
  t->one_field = 0;
  // Stored before the loop raises nb_vdocs, so it is the number of this document's first vdoc, or
  // the next free number if it has none.
  t->first_vdoc.push_back(t->nb_vdocs);
  for (uint32_t f : vdoc_fields) {
    t->doc_of_vdoc.push_back(doc);
    t->field_of_vdoc.push_back(f);
    ++t->nb_vdocs;
  }
  // The start is the area's size before the text goes in; the same holds for the infos and boolean
  // ids below.
  t->url_offsets.push_back(static_cast<uint32_t>(t->urls.size()));
  t->urls.append(url);
  t->urls.push_back('\0');
  // A table read from file grows in the wide form.
  t->info_offsets.push_back(t->infos.size());
  t->infos.append(info);
  t->infos.push_back('\0');
  t->dates.push_back(date);
  if (t->has_end_dates) t->end_dates.push_back(0);
  // Every list is kept rising and without repeats. merge_remap_vix_docs counts on distinct ids
  // when it takes a repeat for corruption.
  std::sort(bterms.begin(), bterms.end());
  bterms.erase(std::unique(bterms.begin(), bterms.end()), bterms.end());
  t->first_bterm.push_back(static_cast<uint32_t>(t->bterms.size()));
  append(t->bterms, bterms);
  // Each optional column in use grows by one zero, so that it keeps one value per document.
  if (t->has_sort_keys) t->sort_keys.push_back(0);
  if (t->has_term_counts) t->term_counts.push_back(0);
  if (t->has_x) t->x.push_back(0);
  if (t->has_y) t->y.push_back(0);
  if (t->has_z) t->z.push_back(0);
  t->int_values.resize(static_cast<size_t>(t->nb_docs) * t->nb_int_fields, 0);
  t->garbage_break = t->nb_vdocs;
}

// The order of the writes is the file format, and read_vix_docs takes the parts in the same order,
// so change both together. Dropped columns are written out in full through the accessors, so the
// file does not depend on whether the table was compacted.
int write_vix_docs(const vix_docs* t, FILE* f) {
  write_two_u32(f, t->nb_vdocs, t->nb_docs);
  write_u32s(f, doc_of_vdocs_vix_docs(t));
  write_u32s(f, field_of_vdocs_vix_docs(t));
  write_u32s(f, url_offsets_of(t));
  write_u32(f, static_cast<uint32_t>(t->urls.size()));
  write_all(f, t->urls.data(), t->urls.size());
  // Written as 64-bit values one by one, whatever width the offsets have in memory.
  for (uint32_t d = 0; d < t->nb_docs; ++d) write_u64(f, info_offset_vix_docs(t, d));
  write_u64(f, t->infos.size());
  write_all(f, t->infos.data(), t->infos.size());
  write_u32s(f, first_vdocs_vix_docs(t));
  write_u32(f, t->garbage_break);
  write_two_u32(f, t->low_date, t->high_date);
  write_u32s(f, t->dates);
  write_optional(f, t->has_end_dates, t->end_dates);
  write_u32s(f, first_bterms_vix_docs(t));
  write_u32(f, static_cast<uint32_t>(t->bterms.size()));
  write_u32s(f, t->bterms);
  write_u32(f, t->set_total);
  write_optional(f, t->has_sort_keys, t->sort_keys);
  write_optional(f, t->has_x, t->x);
  write_optional(f, t->has_y, t->y);
  write_optional(f, t->has_z, t->z);
  write_optional(f, t->has_term_counts, t->term_counts);
  write_u32(f, t->nb_int_fields);
  if (t->nb_int_fields != 0) write_u32s(f, t->int_values);
  return flush_checked_file(f);
}

// The parts are read without a check after each one; in.ok and the consistency test decide once at
// the end. Until then the table belongs to t, which frees it on failure.
vix_docs* read_vix_docs(FILE* file) {
  reader in{make_stream_reader(file)};
  docs_own t(new_vix_docs());
  t->nb_vdocs = in.u32();
  t->nb_docs = in.u32();
  const uint32_t d = t->nb_docs;
  in.u32s(t->doc_of_vdoc, t->nb_vdocs);
  in.u32s(t->field_of_vdoc, t->nb_vdocs);
  // The starts packed once read (vix_words.h).
  in.u32s(t->url_offsets.vec(), d);
  t->url_offsets.pack();
  in.bytes(t->urls, in.u32());
  {
    std::vector<uint64_t> wide;
    std::vector<uint32_t> narrow;
    in.u64s_narrow(wide, narrow, d);
    t->info_offsets.adopt(std::move(wide), std::move(narrow));
    t->info_offsets.pack();
  }
  in.bytes(t->infos, in.u64());
  in.u32s(t->first_vdoc, d);
  t->garbage_break = in.u32();
  t->low_date = in.u32();
  t->high_date = in.u32();
  in.u32s(t->dates, d);
  t->has_end_dates = in.optional(t->end_dates, d);
  // Starts that are all 0 are kept only when there are ids (all of the
  // last document's).
  in.u32s_unless_zero(t->first_bterm, d);
  in.u32s(t->bterms, in.u32());
  // Puts back starts that were left out for being all 0, because get_bterms_vix_docs takes an
  // empty first_bterm for no ids at all. With 3 documents and 5 ids, documents 0 and 1 get 0 to 0
  // and document 2 gets all 5.
  if (!t->bterms.empty() && t->first_bterm.empty()) t->first_bterm.assign(d, 0);
  t->set_total = in.u32();
  t->has_sort_keys = in.optional(t->sort_keys, d);
  t->has_x = in.optional(t->x, d);
  t->has_y = in.optional(t->y, d);
  t->has_z = in.optional(t->z, d);
  t->has_term_counts = in.optional(t->term_counts, d);
  t->nb_int_fields = in.u32();
  // Widened before the multiplication: 70000 documents with 70000 fields make 4900000000, which
  // does not fit 32 bits.
  if (t->nb_int_fields != 0) in.u32s(t->int_values, static_cast<uint64_t>(d) * t->nb_int_fields);
  if (!in.ok || !consistent(t.get())) {
    p_throw(MV_ERROR, "Corrupted document table\n");
    return nullptr;
  }
  // The flags are worked out while the columns are still there, and compaction comes last because
  // it drops columns on the strength of these flags.
  t->vdocs_in_order = vdocs_in_order_vix_docs(t.get());
  t->one_vdoc_each = one_vdoc_each_vix_docs(t.get());
  t->one_field = one_field_vix_docs(t.get(), &t->sole_field);
  compact_vix_docs(t.get());
  return t.release();
}

namespace {
// 0, 1, ..., n - 1: the arrays a table of one vdoc each does not hold.
std::vector<uint32_t> identity(uint32_t n) {
  std::vector<uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0u);
  return v;
}
}  // namespace

// A stored column is returned as it is; only an empty one with the flag set is rebuilt. The result
// is a copy, so callers can change it freely.
std::vector<uint32_t> doc_of_vdocs_vix_docs(const vix_docs* t) {
  if (!t->doc_of_vdoc.empty() || t->one_vdoc_each == 0) return t->doc_of_vdoc;
  return identity(t->nb_vdocs);
}

std::vector<uint32_t> field_of_vdocs_vix_docs(const vix_docs* t) {
  if (!t->field_of_vdoc.empty() || t->one_field == 0) return t->field_of_vdoc;
  return std::vector<uint32_t>(t->nb_vdocs, t->sole_field);
}

std::vector<uint32_t> first_vdocs_vix_docs(const vix_docs* t) {
  if (!t->first_vdoc.empty() || t->one_vdoc_each == 0) return t->first_vdoc;
  return identity(t->nb_docs);
}

std::vector<uint64_t> info_offsets_vix_docs(const vix_docs* t) {
  std::vector<uint64_t> out(t->info_offsets.size());
  for (size_t d = 0; d < out.size(); ++d) out[d] = t->info_offsets[d];
  return out;
}

// Empty means that no document has boolean ids, for which a start of 0 everywhere is right.
std::vector<uint32_t> first_bterms_vix_docs(const vix_docs* t) {
  if (t->first_bterm.empty()) return std::vector<uint32_t>(t->nb_docs, 0);
  return t->first_bterm;
}

// Needs one_vdoc_each and one_field to be up to date, as the dropped data can be rebuilt only from
// them. Swapping with an empty vector gives the memory back, which clear() need not do.
void compact_vix_docs(vix_docs* t) {
  // Every offset is below the area's size, so the size alone tells whether all fit 32 bits.
  if (t->infos.size() <= UINT32_MAX) t->info_offsets.narrow();
  // The starts rise within the ids (the readers check it): all 0 here.
  if (t->bterms.empty()) std::vector<uint32_t>().swap(t->first_bterm);
  if (t->one_vdoc_each != 0) {
    std::vector<uint32_t>().swap(t->doc_of_vdoc);
    std::vector<uint32_t>().swap(t->first_vdoc);
  }
  if (t->one_field != 0) std::vector<uint32_t>().swap(t->field_of_vdoc);
}

// The pointer goes into the shared area and can become stale when a document is added. An unknown
// document gives an empty text.
const char* get_url_vix_docs(const vix_docs* t, uint32_t doc) {
  return doc < t->nb_docs ? t->urls.c_str() + t->url_offsets[doc] : "";
}

const char* get_info_vix_docs(const vix_docs* t, uint32_t doc) {
  return doc < t->nb_docs ? t->infos.c_str() + info_offset_vix_docs(t, doc) : "";
}

// Goes through the info line by line and takes the first line that starts with key. For the line
// "lang=fr" both "lang" and "lang=" give "fr", as one '=' after the key is skipped. A missing key
// and an empty value both leave out empty.
void get_info_value_vix_docs(std::string& out, const vix_docs* t, uint32_t doc, const char* key) {
  out.clear();
  const size_t klen = std::strlen(key);
  for (const char* line = get_info_vix_docs(t, doc); *line != '\0';) {
    const char* nl = std::strchr(line, '\n');
    const size_t len = nl != nullptr ? static_cast<size_t>(nl - line) : std::strlen(line);
    if (len >= klen && std::strncmp(line, key, klen) == 0) {
      size_t p = klen;
      if (p < len && line[p] == '=') ++p;
      out.assign(line + p, len - p);
      return;
    }
    if (nl == nullptr) break;
    line = nl + 1;
  }
}

// A list ends where the next document's begins, and the last one at the end of the ids. With
// starts 0, 2, 2 and 5 ids, the documents have 2, 0 and 3 ids. The pointer goes into the table and
// lasts until bterms changes.
uint32_t get_bterms_vix_docs(const uint32_t** ids, const vix_docs* t, uint32_t doc) {
  *ids = nullptr;
  if (doc >= t->nb_docs || t->first_bterm.empty()) return 0;
  const uint32_t from = t->first_bterm[doc];
  const uint32_t to =
      doc + 1 < t->nb_docs ? t->first_bterm[doc + 1] : static_cast<uint32_t>(t->bterms.size());
  *ids = t->bterms.data() + from;
  return to - from;
}

int get_bterms_text_vix_docs(std::string& out, const vix_alph* dict, const vix_docs* table,
                             uint32_t doc) {
  const uint32_t* ids = nullptr;
  const uint32_t n = get_bterms_vix_docs(&ids, table, doc);
  return bterms_text_vix(out, dict, ids, n);
}

// Each term is followed by "; ", the last one too. An id without a text empties out again, so no
// partial list is left behind; an empty list returns 1 with empty text.
int bterms_text_vix(std::string& out, const vix_alph* dict, const uint32_t* ids, uint32_t n) {
  out.clear();
  std::string one;
  for (uint32_t i = 0; i < n; ++i) {
    const char* t = get_term_vix_alph(dict, ids[i]);
    if (t == nullptr) {
      out.clear();
      p_throw(MV_ERROR, "the index corrupt\n");
      return 0;
    }
    parse_bterm_vix(one, t);
    out += one;
    out += "; ";
  }
  return 1;
}

// Compares instead of subtracting, since an unsigned difference would lose its sign.
int compare_bterms_vix_docs(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

vix_docs* merge_vix_docs(const vix_docs* first, const vix_docs* second) {
  return merge(first, second);
}

// For tables numbered by different dictionaries: ids of the first stay, and those of the second
// are replaced through map, where map[old] is the new id.
vix_docs* merge_remap_vix_docs(const vix_docs* first, const vix_docs* second, const uint32_t* map,
                               uint32_t map_size) {
  docs_own m(merge(first, second));
  if (!m) return nullptr;
  const size_t base = first->bterms.size();
  for (size_t i = base; i < m->bterms.size(); ++i) {
    if (m->bterms[i] >= map_size) {
      p_throw(MV_ERROR, "Boolean term corrupt\n");
      return nullptr;
    }
    m->bterms[i] = map[m->bterms[i]];
  }
  // Mapping can upset the order, so the lists of the second table are sorted again. With map 7, 3
  // the list 0, 1 becomes 7, 3 and then 3, 7. Two equal ids mean that the map joined distinct
  // terms, which is refused.
  for (uint32_t doc = first->nb_docs; doc < m->nb_docs; ++doc) {
    const uint32_t* ids = nullptr;
    const uint32_t n = get_bterms_vix_docs(&ids, m.get(), doc);
    if (n == 0) continue;  // no list (ids may be null)
    // Turns the const pointer into a writable one by its distance from the start of the array.
    uint32_t* p = m->bterms.data() + (ids - m->bterms.data());
    std::qsort(p, n, sizeof(uint32_t), compare_bterms_vix_docs);
    if (std::adjacent_find(p, p + n) != p + n) {
      p_throw(MV_ERROR, "Boolean term corrupt\n");
      return nullptr;
    }
  }
  return m.release();
}

// Tests one direction: each url of second must occur in first. Documents found only in first do
// not change the result, and an empty second gives 1.
int same_docs_vix_docs(const vix_docs* first, const vix_docs* second) {
  std::unique_ptr<hash_string, free_fn<free_hash_string>> ids(new_hash_string(1215497, 0));
  if (!ids) return 0;
  for (uint32_t d = 0; d < first->nb_docs; ++d)
    add_hash_string(ids.get(), get_url_vix_docs(first, d), 1);
  for (uint32_t d = 0; d < second->nb_docs; ++d)
    if (find_hash_string(get_url_vix_docs(second, d), ids.get()) == MV_NONE) return 0;
  return 1;
}

// ---- field table ----

vix_fields* new_vix_fields() {
  auto* f = new vix_fields{};
  f->text_names = new_g_hash_string(31, 0);
  f->int_names = new_g_hash_string(31, 0);
  return f;
}

// The number given is the count before the increase, so the first name gets 0. Text and integer
// fields are numbered separately.
void add_text_field_vix(vix_fields* fields, const char* name) {
  add_g_hash_string(fields->text_names, name, fields->nb_text++);
}

void add_int_field_vix(vix_fields* fields, const char* name) {
  add_g_hash_string(fields->int_names, name, fields->nb_int++);
}

int write_vix_fields(FILE* file, vix_fields* fields) {
  write_u32(file, fields->nb_text);
  if (!write_g_hash_string(file, fields->text_names)) return 0;
  write_u32(file, fields->nb_int);
  if (!write_g_hash_string(file, fields->int_names)) return 0;
  return flush_checked_file(file);
}

// Starts from a bare record, because read_g_hash_string creates the name tables. Each step runs
// only if the one before succeeded, since count and names follow each other in the same file.
vix_fields* read_vix_fields(FILE* file) {
  std::unique_ptr<vix_fields, free_fn<[](vix_fields* f) { free_vix_fields(f, 0); }>> f(
      new vix_fields{});
  sticky_file_reader in{file};
  f->nb_text = in.u32();
  if (in.ok) f->text_names = read_g_hash_string(file);
  f->nb_int = in.ok && f->text_names != nullptr ? in.u32() : 0;
  if (in.ok && f->text_names != nullptr) f->int_names = read_g_hash_string(file);
  if (!in.ok || f->text_names == nullptr || f->int_names == nullptr) {
    p_throw(MV_ERROR, "Corrupted field table\n");
    return nullptr;
  }
  return f.release();
}

void free_vix_fields(vix_fields* fields, int32_t owner) {
  if (fields == nullptr) return;
  if (fields->refcount > 0) {
    --fields->refcount;
    return;
  }
  // Either table can be null here when a read stopped half way.
  if (fields->text_names != nullptr) free_g_hash_string(fields->text_names, owner);
  if (fields->int_names != nullptr) free_g_hash_string(fields->int_names, owner);
  delete fields;
}

// A record without a name table answers MV_NONE, the same as for an unknown name.
uint32_t text_field_id_vix(const char* name, const vix_fields* fields) {
  return fields->text_names != nullptr ? find_g_hash_string(name, fields->text_names) : MV_NONE;
}

uint32_t int_field_id_vix(const char* name, const vix_fields* fields) {
  return fields->int_names != nullptr ? find_g_hash_string(name, fields->int_names) : MV_NONE;
}
