/*
 * Writes a loaded index, its dictionary or one of their parts as a single relocatable image, and
 * rebuilds handles from such images. Each lay_ function reserves its record, places the members
 * while noting their stored addresses, then patches the finished record in; the sink it is given
 * decides whether this measures, fills memory or writes a stream. Reading goes the other way: the
 * leading record gives the base the addresses were stored against, and every member is rebased,
 * checked and then copied or viewed. The order in which lay_vix and lay_docs place their members
 * is part of the format, because the reader walks them with a cursor that expects the same order.
 */
#include "mvix/vix/vix_serialized.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/g_hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvzp/hf_ascii.h"

namespace {

// ---- sinks: one layout, three destinations ----
//
// An image is laid out by one function over a sink: measuring (sizes
// only), in memory (a zeroed buffer whose address is the layout base) or
// into a file (base 0, pointers are file positions). Every member starts at
// an 8-aligned offset; reserve() gives a record's offset, patch() fills it
// in once its members are placed.

struct measure_sink {
  // Counts the bytes laid out so far and stays a multiple of 8, because every step adds a rounded
  // size.
  uint64_t at = 0;
  bool ok = true;
  uint64_t base() const { return 0; }
  uint64_t reserve(uint64_t n) {
    const uint64_t o = at;
    at += align8(n);
    return o;
  }
  // Goes through the same rounding as the writing sinks; a member measured differently from how it
  // is written would make the memory pass disagree with the measured total.
  uint64_t put(const void*, uint64_t n) { return reserve(n); }
  void patch(uint64_t, const void*, uint64_t) {}
  uint64_t ghash(g_hash_string* h) { return reserve(size_g_hash_string_image(h)); }
  uint64_t hf(const HF_ASCII* c) { return reserve(image_size_hf_ascii(c)); }
  uint64_t shash(const static_hash_string* s) { return reserve(size_static_hash_string_image(s)); }
  uint64_t dint(const d_int* a) { return reserve(size_d_int_image(a)); }
  uint64_t dstring(const d_string* s) { return reserve(size_d_string_image(s)); }
};

// Fills a buffer whose size was measured beforehand. ok is sticky: once something does not fit,
// nothing more is placed, and the caller must look at ok at the end because the offsets returned
// meanwhile mean nothing.
struct memory_sink {
  char* buf;
  uint64_t size;
  uint64_t at = 0;
  bool ok = true;
  uint64_t base() const { return reinterpret_cast<uintptr_t>(buf); }
  bool room(uint64_t n) {
    // at never passes size, so the subtraction cannot wrap below zero.
    ok = ok && n <= size - at;
    return ok;
  }
  // Only moves the position; the bytes of the record are written later by patch().
  uint64_t reserve(uint64_t n) {
    const uint64_t o = at;
    if (room(align8(n))) at += align8(n);
    return o;
  }
  uint64_t put(const void* p, uint64_t n) {
    const uint64_t o = at;
    if (!room(align8(n))) return o;
    // Padding after the bytes is not written and keeps what the buffer already held.
    if (n > 0) std::memcpy(buf + at, p, n);
    at += align8(n);
    return o;
  }
  void patch(uint64_t off, const void* p, uint64_t n) {
    if (ok) std::memcpy(buf + off, p, n);
  }
  // Lets a member's own copy routine write at the current position. The position advances by the
  // measured need, not by the bytes used, so that later offsets agree with the measuring pass.
  template <class F>
  uint64_t sub(uint64_t need, F copy) {
    const uint64_t o = at;
    if (!room(align8(need))) return o;
    const uint64_t used = copy(buf + at);
    ok = ok && used <= align8(need);
    at += align8(need);
    return o;
  }
  uint64_t ghash(g_hash_string* h) {
    return sub(size_g_hash_string_image(h),
               [h](char* t) { return copy_g_hash_string_image(t, h); });
  }
  uint64_t hf(const HF_ASCII* c) {
    return sub(image_size_hf_ascii(c), [c](char* t) { return serialize_hf_ascii(t, c); });
  }
  uint64_t shash(const static_hash_string* s) {
    return sub(size_static_hash_string_image(s),
               [s](char* t) { return copy_static_hash_string_image(t, s); });
  }
  uint64_t dint(const d_int* a) {
    return sub(size_d_int_image(a), [a](char* t) { return copy_d_int_image(t, a); });
  }
  uint64_t dstring(const d_string* s) {
    return sub(size_d_string_image(s), [s](char* t) { return copy_d_string_image(t, s); });
  }
};

// Appends to a stream. at mirrors the stream position, so padding has to be written out as real
// bytes rather than skipped.
struct file_sink {
  FILE* f;
  uint64_t at = 0;
  bool ok = true;
  uint64_t base() const { return 0; }
  void pad(uint64_t n) {
    static const char zeros[8] = {};
    // Writes 0 to 7 zero bytes: a 13-byte text gets 3, a 16-byte array none.
    if (align8(n) > n) ok = ok && write_all(f, zeros, align8(n) - n) != 0;
  }
  uint64_t put(const void* p, uint64_t n) {
    const uint64_t o = at;
    if (n > 0) ok = ok && write_all(f, p, n) != 0;
    pad(n);
    at += align8(n);
    return o;
  }
  // Writes zeros as a placeholder, since the record's addresses are unknown until its members have
  // been written.
  uint64_t reserve(uint64_t n) {
    std::vector<char> zeros(n, 0);
    return put(zeros.data(), n);
  }
  // Goes back to fill in a record, then returns to the end so that the next put() appends. The
  // stream must therefore be seekable.
  void patch(uint64_t off, const void* p, uint64_t n) {
    ok = ok && std::fseek(f, static_cast<long>(off), SEEK_SET) == 0 && write_all(f, p, n) != 0 &&
         std::fseek(f, 0, SEEK_END) == 0;
  }
  // A member written by its own image writer at the stream's position.
  uint64_t sub(uint64_t written) {
    const uint64_t o = at;
    // A writer that reports 0 bytes has failed, as no member placed this way is empty.
    ok = ok && written > 0;
    pad(written);
    at += align8(written);
    return o;
  }
  // The writer runs only while ok holds, because its call is the argument of sub(); after a
  // failure nothing more reaches the stream.
  uint64_t ghash(g_hash_string* h) { return ok ? sub(write_g_hash_string_image(f, h)) : at; }
  uint64_t hf(const HF_ASCII* c) { return ok ? sub(serialize_to_file_hf_ascii(f, c)) : at; }
  uint64_t shash(const static_hash_string* s) {
    return ok ? sub(write_static_hash_string_image(f, s)) : at;
  }
  uint64_t dint(const d_int* a) { return ok ? sub(write_d_int_image(f, a)) : at; }
  uint64_t dstring(const d_string* s) { return ok ? sub(write_d_string_image(f, s)) : at; }
};

// The stored address of a vector's elements, 0 when it is empty.
template <class S, class T>
uint64_t put_array(S& s, const std::vector<T>& v) {
  // Address 0 is free to mean "no elements": with base 0 the leading record occupies offset 0, so
  // no member can start there. The reader decides by the stored count and does not look at the
  // address.
  if (v.empty()) return 0;
  return s.base() + s.put(v.data(), sizeof(T) * v.size());
}

template <class S, class T>
uint64_t put_array(S& s, const mv_array<T>& v) {
  if (v.empty()) return 0;
  return s.base() + s.put(v.data(), sizeof(T) * v.size());
}

// A term-table word array as 64-bit words (widened from the narrow or
// packed form).
template <class S>
uint64_t put_array(S& s, const vix_words& v) {
  // A non-null data() means the elements are already 64-bit words and are written as they lie;
  // otherwise each one is expanded through operator[], so the image has one form whatever the
  // handle holds in memory.
  if (v.data() != nullptr || v.empty()) return put_array(s, v.wide_view());
  std::vector<uint64_t> wide(v.size());
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = v[i];
  return put_array(s, wide);
}

// A term-table column as 32-bit words (unpacked from the packed form).
template <class S>
uint64_t put_array(S& s, const vix_u32s& v) {
  if (v.empty()) return 0;
  if (v.data() != nullptr) return s.base() + s.put(v.data(), sizeof(uint32_t) * v.size());
  // The temporary needs to live only for the call, since put() copies or writes the bytes at once.
  std::vector<uint32_t> plain(v.size());
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = v[i];
  return put_array(s, plain);
}

template <class S>
uint64_t put_text(S& s, const std::string& t) {
  if (t.empty()) return 0;
  return s.base() + s.put(t.data(), t.size());
}

// Lays the document table and returns its stored address. take_docs reads the members back in
// exactly this order, so an array added or moved here must be added or moved there too.
template <class S>
uint64_t lay_docs(S& s, const vix_docs* t) {
  const uint64_t at = s.reserve(sizeof(vix_docs_image_record));
  vix_docs_image_record r{};
  r.nb_vdocs = t->nb_vdocs;
  r.nb_docs = t->nb_docs;
  r.set_total = t->set_total;
  r.garbage_break = t->garbage_break;
  r.low_date = t->low_date;
  r.high_date = t->high_date;
  r.doc_of_vdoc = put_array(s, doc_of_vdocs_vix_docs(t));
  r.field_of_vdoc = put_array(s, field_of_vdocs_vix_docs(t));
  r.first_vdoc = put_array(s, first_vdocs_vix_docs(t));
  r.url_offsets = put_array(s, t->url_offsets);
  r.urls = put_text(s, t->urls);
  r.urls_length = static_cast<uint32_t>(t->urls.size());
  r.info_offsets = put_array(s, info_offsets_vix_docs(t));
  r.infos = put_text(s, t->infos);
  r.infos_length = t->infos.size();
  r.dates = put_array(s, t->dates);
  // The optional columns are written only when their flag is set; the reader then expects nothing
  // at their place, and the next member follows directly.
  r.has_end_dates = t->has_end_dates ? 1 : 0;
  if (r.has_end_dates) r.end_dates = put_array(s, t->end_dates);
  r.first_bterm = put_array(s, first_bterms_vix_docs(t));
  r.nb_bterms = static_cast<uint32_t>(t->bterms.size());
  r.bterms = put_array(s, t->bterms);
  r.has_sort_keys = t->has_sort_keys ? 1 : 0;
  if (r.has_sort_keys) r.sort_keys = put_array(s, t->sort_keys);
  r.has_term_counts = t->has_term_counts ? 1 : 0;
  if (r.has_term_counts) r.term_counts = put_array(s, t->term_counts);
  r.has_x = t->has_x ? 1 : 0;
  if (r.has_x) r.x = put_array(s, t->x);
  r.has_y = t->has_y ? 1 : 0;
  if (r.has_y) r.y = put_array(s, t->y);
  r.has_z = t->has_z ? 1 : 0;
  if (r.has_z) r.z = put_array(s, t->z);
  r.nb_int_fields = t->nb_int_fields;
  if (t->nb_int_fields != 0) r.int_values = put_array(s, t->int_values);
  // The local copy r is complete only now, so this must stay after the last put.
  s.patch(at, &r, sizeof r);
  return s.base() + at;
}

template <class S>
uint64_t lay_fields(S& s, vix_fields* f) {
  const uint64_t at = s.reserve(sizeof(vix_fields_image_record));
  vix_fields_image_record r{};
  r.nb_text = f->nb_text;
  r.nb_int = f->nb_int;
  // A missing name table keeps address 0, which take_names turns into an empty table.
  if (f->text_names != nullptr) r.text_names = s.base() + s.ghash(f->text_names);
  if (f->int_names != nullptr) r.int_names = s.base() + s.ghash(f->int_names);
  s.patch(at, &r, sizeof r);
  return s.base() + at;
}

template <class S>
uint64_t lay_ccd(S& s, const vix_ccd* c) {
  const uint64_t at = s.reserve(sizeof(vix_ccd_image_record));
  vix_ccd_image_record r{};
  r.count = c->count;
  r.size = c->size;
  r.offsets = put_array(s, vix_ccd_offsets(c));
  if (c->code != nullptr) r.code = s.base() + s.hf(c->code);
  s.patch(at, &r, sizeof r);
  return s.base() + at;
}

// Lays the whole index with the handle's record first, so that an opener finds it at the start of
// the image.
template <class S>
void lay_vix(S& s, const vix* h) {
  const uint64_t at = s.reserve(sizeof(vix_image_record));
  vix_image_record r{};
  // The base every stored address counts from: the buffer's address for an image built in memory,
  // 0 for one written straight to a stream. The reader subtracts nothing by itself but passes this
  // value to make_image_reloc.
  r.self = s.base();
  r.ctx_level = h->ctx_level;
  r.nb_terms = h->nb_terms;
  r.last_vdoc = put_array(s, h->last_vdoc);
  r.df = put_array(s, h->df);
  r.toc_pos = put_array(s, h->toc_pos);
  r.skip_pos = put_array(s, h->skip_pos);
  r.skips = put_array(s, h->skips);
  r.nb_skips = static_cast<uint32_t>(h->skips.size());
  r.skip_interval = h->skip_interval;
  if (h->ctx_level > 1) {
    // The length of first_context is not stored in this record. It equals the number of vdocs,
    // which the reader fetches from the document record.
    r.first_context = put_array(s, h->first_context);
    r.context_offsets = put_array(s, h->context_offsets);
    r.nb_contexts = h->context_offsets.size();
  }
  // The document table must come before the fields: the reader can check exact placement only up
  // to the name tables, whose sizes it does not know.
  r.docs = lay_docs(s, h->docs);
  r.fields = lay_fields(s, h->fields);
  r.has_ccd = h->has_ccd ? 1 : 0;
  if (h->has_ccd && h->ccd != nullptr) r.ccd = lay_ccd(s, h->ccd);
  // The size written: an opener refuses a file of any other length.
  r.image_size = s.at - at;
  s.patch(at, &r, sizeof r);
}

// Accepts a finished local index with all its parts. The upper limits are those of the 32-bit
// counts nb_skips, urls_length and nb_bterms, which would otherwise be cut short when stored.
bool imageable(const vix* h) {
  if (h != nullptr && h->kind == VIX_LOCAL && h->builder == nullptr && h->docs != nullptr &&
      h->fields != nullptr && (!h->has_ccd || h->ccd != nullptr) && h->skips.size() <= UINT32_MAX &&
      h->docs->urls.size() <= UINT32_MAX && h->docs->bterms.size() <= UINT32_MAX)
    return true;
  p_throw(MV_ERROR, "only a local loaded index can be imaged\n");
  return false;
}

// Reports the failure and returns 0, so that a caller can return its result directly. The same
// message serves when memory runs out or the layout passes disagree.
int cannot_write(const char* path) {
  P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
  return 0;
}

// ---- readers ----

int refuse() { return image_refuse(); }

// The reader's place in an image: members must lie end to end in the
// writer's order (so none overlaps another), as long as their sizes are
// known from the records; `next` is the stored address the next one must
// have.
struct image_cursor {
  const image_reloc* r;
  uint64_t next;
  bool strict;
  // Accepts a member at stored and moves next behind it, rounded up as the writer did: 3 four-byte
  // elements at address 200 take 12 bytes, so the next member must start at 216. When strict is
  // off any address is accepted, but next still moves.
  bool at(uint64_t stored, uint64_t bytes) {
    if (strict && stored != next) return false;
    next = stored + align8(bytes);
    return true;
  }
};

template <class T>
bool take_array(image_cursor& c, uint64_t stored, uint64_t n, std::vector<T>& out) {
  out.clear();
  // The writer places nothing for an empty array, so the stored address is ignored and the cursor
  // stays where it is.
  if (n == 0) return true;
  const void* p = nullptr;
  // The rebase bounds and aligns the range before any element is touched; a null result with a
  // non-zero count is refused as well.
  if (!image_rebase(c.r, stored, n, sizeof(T), alignof(T), &p) || p == nullptr ||
      !c.at(stored, n * sizeof(T)))
    return false;
  const T* b = static_cast<const T*>(p);
  out.assign(b, b + n);
  return true;
}

// An array of the image: a view of its elements in place when view is set
// (the image outlives the array), else an owned copy.
template <class T>
bool take_array(image_cursor& c, uint64_t stored, uint64_t n, mv_array<T>& out, bool view) {
  out.clear();
  if (n == 0) return true;
  const void* p = nullptr;
  if (!image_rebase(c.r, stored, n, sizeof(T), alignof(T), &p) || p == nullptr ||
      !c.at(stored, n * sizeof(T)))
    return false;
  const T* b = static_cast<const T*>(p);
  if (view)
    out = mv_array<T>::view_of(b, n);
  else
    out.assign(b, b + n);
  return true;
}

// Takes n bytes without a terminator; the length comes from the record, so the text may contain
// NUL bytes.
bool take_text(image_cursor& c, uint64_t stored, uint64_t n, std::string& out) {
  out.clear();
  if (n == 0) return true;
  const void* p = nullptr;
  if (!image_rebase(c.r, stored, n, 1, 1, &p) || p == nullptr || !c.at(stored, n)) return false;
  out.assign(static_cast<const char*>(p), n);
  return true;
}

template <class T>
bool take_optional(image_cursor& c, uint32_t flag, uint64_t stored, uint64_t n, uint32_t& has,
                   std::vector<T>& out) {
  // A flag other than 0 or 1 refuses the image. With flag 0 the address and count are not looked
  // at and the cursor does not move.
  if (flag > 1) return false;
  has = flag;
  if (!flag) {
    out.clear();
    return true;
  }
  return take_array(c, stored, n, out);
}

// The record of type R at stored, placed at the cursor.
template <class R>
bool take_record(image_cursor& c, uint64_t stored, R& out) {
  const void* p = nullptr;
  if (!image_rebase(c.r, stored, 1, sizeof(R), 8, &p) || p == nullptr || !c.at(stored, sizeof(R)))
    return false;
  // Works on a copy, so later changes to the record do not touch the image, which may be mapped.
  std::memcpy(&out, p, sizeof out);
  return true;
}

// Rebuilds the document table, or returns null when a member is misplaced or the table fails its
// check; the partly filled table is then released by its owner pointer.
vix_docs* take_docs(image_cursor& r, uint64_t stored) {
  vix_docs_image_record rec;
  if (!take_record(r, stored, rec)) return nullptr;
  std::unique_ptr<vix_docs, free_fn<free_vix_docs>> t(new_vix_docs());
  const uint64_t v = rec.nb_vdocs, d = rec.nb_docs;
  t->nb_vdocs = rec.nb_vdocs;
  t->nb_docs = rec.nb_docs;
  t->set_total = rec.set_total;
  t->garbage_break = rec.garbage_break;
  t->low_date = rec.low_date;
  t->high_date = rec.high_date;
  // The && chain fixes the order of the cursor steps and stops at the first failure. Reordering
  // two calls would make the cursor refuse images that the writer produced.
  bool ok = take_array(r, rec.doc_of_vdoc, v, t->doc_of_vdoc) &&
            take_array(r, rec.field_of_vdoc, v, t->field_of_vdoc) &&
            take_array(r, rec.first_vdoc, d, t->first_vdoc) &&
            take_array(r, rec.url_offsets, d, t->url_offsets.vec()) &&
            take_text(r, rec.urls, rec.urls_length, t->urls) &&
            take_array(r, rec.info_offsets, d, t->info_offsets.vec()) &&
            take_text(r, rec.infos, rec.infos_length, t->infos) &&
            take_array(r, rec.dates, d, t->dates) &&
            take_optional(r, rec.has_end_dates, rec.end_dates, d, t->has_end_dates, t->end_dates) &&
            take_array(r, rec.first_bterm, d, t->first_bterm) &&
            take_array(r, rec.bterms, rec.nb_bterms, t->bterms) &&
            take_optional(r, rec.has_sort_keys, rec.sort_keys, d, t->has_sort_keys, t->sort_keys) &&
            take_optional(r, rec.has_term_counts, rec.term_counts, d, t->has_term_counts,
                          t->term_counts) &&
            take_optional(r, rec.has_x, rec.x, d, t->has_x, t->x) &&
            take_optional(r, rec.has_y, rec.y, d, t->has_y, t->y) &&
            take_optional(r, rec.has_z, rec.z, d, t->has_z, t->z);
  t->nb_int_fields = rec.nb_int_fields;
  // d is 64 bits wide, so the product is too: 3,000,000 documents with 2,000 fields give
  // 6,000,000,000 values, which 32 bits could not hold.
  ok = ok && take_array(r, rec.int_values, d * rec.nb_int_fields, t->int_values);
  if (!ok || !verify_vix_docs(t.get())) return nullptr;
  // These three properties are not part of the image. They are worked out from the arrays just
  // verified, and before the table is compacted.
  t->vdocs_in_order = vdocs_in_order_vix_docs(t.get());
  t->one_vdoc_each = one_vdoc_each_vix_docs(t.get());
  t->one_field = one_field_vix_docs(t.get(), &t->sole_field);
  compact_vix_docs(t.get());
  return t.release();
}

// An owned, frozen copy of the name table of an image.
g_hash_string* take_names(const image_reloc* r, uint64_t stored) {
  const void* p = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(g_hash_string), 8, &p)) return nullptr;
  g_hash_string* copy = new_g_hash_string(31, 0);
  if (copy == nullptr) return nullptr;
  // A null p with a successful rebase stands for an absent table: the loop is skipped and the
  // result is an empty frozen table, not a failure.
  if (p != nullptr) {
    g_hash_string* w = offset_pointers_g_hash_string(p, r);
    if (w == nullptr) {
      free_g_hash_string(copy, 0);
      return nullptr;
    }
    if (w->frozen != nullptr)
      foreach_static_hash_string(
          w->frozen,
          [](const char* key, uint32_t, uint32_t value, void* user) {
            // The return value steers the walk: 0 stops it, which happens when a name cannot be
            // added.
            return add_g_hash_string(static_cast<g_hash_string*>(user), key, value) >= 0 ? 1 : 0;
          },
          copy);
    free_g_hash_string(w, -1);
  }
  // Freezing comes last, after all names are in.
  freeze_g_hash_string(copy);
  return copy;
}

vix_fields* take_fields(image_cursor& c, uint64_t stored) {
  vix_fields_image_record rec;
  if (!take_record(c, stored, rec)) return nullptr;
  // The name tables' sizes are their own: the members after them are
  // placed by their pointers alone.
  if (c.strict && rec.text_names != 0 && rec.text_names != c.next) return nullptr;
  // From here on the cursor no longer checks placement, for this image's remaining members
  // included. Taking the fields earlier would therefore weaken the checks on whatever follows
  // them.
  c.strict = false;
  const image_reloc* r = c.r;
  auto* f = new vix_fields{};
  f->nb_text = rec.nb_text;
  f->nb_int = rec.nb_int;
  f->text_names = take_names(r, rec.text_names);
  // The second table is tried only when the first one loaded; the test below then handles either
  // failure and frees what exists.
  f->int_names = f->text_names != nullptr ? take_names(r, rec.int_names) : nullptr;
  if (f->text_names == nullptr || f->int_names == nullptr) {
    free_vix_fields(f, 0);
    return nullptr;
  }
  return f;
}

vix_ccd* take_ccd(image_cursor& c, uint64_t stored) {
  vix_ccd_image_record rec;
  if (!take_record(c, stored, rec)) return nullptr;
  const image_reloc* r = c.r;
  std::unique_ptr<vix_ccd, free_fn<free_vix_ccd>> h(new_vix_ccd());
  h->count = rec.count;
  h->size = rec.size;
  if (!take_array(c, rec.offsets, rec.count, h->offsets.vec())) return nullptr;
  uint64_t prev = 0;
  for (uint64_t o : h->offsets.vec()) {
    // Offsets may repeat but not fall, and none may pass size. With size 10, the offsets 0, 4, 4,
    // 9 are accepted, while 0, 4, 3 is refused at the 3.
    if (o < prev || o > h->size) return nullptr;
    prev = o;
  }
  const void* code = nullptr;
  // The code is required, so a stored address that yields null refuses the column.
  if (!image_rebase(r, rec.code, 1, 8, 8, &code) || code == nullptr) return nullptr;
  HF_ASCII* w = offset_pointers_hf_ascii(code, r);
  if (w == nullptr) return nullptr;
  // w is only a wrapper made for the relocation; the copy is what the handle keeps, and the
  // wrapper is released whether or not the copy succeeded.
  h->code = copy_hf_ascii(w);
  free_hf_ascii_wrapper(w);
  if (h->code == nullptr) return nullptr;
  // Runs after the offsets were checked in their plain form.
  compact_vix_ccd_offsets(h.get());
  return h.release();
}

}  // namespace

// The in-memory writers measure first, then lay the image out in a zeroed
// buffer whose address is the layout base.
namespace {

// Builds the image in memory and saves it in one go, so it needs as much extra memory as the image
// is long. size_out receives the measured size even when a later step fails.
template <class K, class Lay>
int write_memory_image(const K* object, const char* path, uint64_t* size_out, Lay lay) {
  measure_sink m;
  lay(m, object);
  if (size_out != nullptr) *size_out = m.at;
  // Words rather than bytes give the 8-alignment the layout needs, and () zeroes them, so padding
  // is zero in the file. One spare word is added: an image of 40 bytes gets 6 words.
  std::unique_ptr<uint64_t[]> words(new (std::nothrow) uint64_t[m.at / 8 + 1]());
  if (!words) return cannot_write(path);
  memory_sink s{reinterpret_cast<char*>(words.get()), m.at};
  lay(s, object);
  // Both passes must end at the same position; a difference means that the sizes stored or the
  // members placed cannot be relied on.
  if (!s.ok || s.at != m.at) return cannot_write(path);
  return save_image_buffer(path, words.get(), m.at);
}

// Streams the image without building it in memory. The save is committed only when every write and
// patch succeeded.
template <class K, class Lay>
int write_direct_image(const K* object, const char* path, Lay lay) {
  checked_save out(path);
  if (out.stream() == nullptr) return cannot_write(path);
  file_sink s{out.stream()};
  lay(s, object);
  if (!s.ok || !out.commit()) return cannot_write(path);
  return 1;
}

// A callable object with a template operator: one value can be applied to several sink types,
// which a function template passed by name could not.
struct lay_vix_fn {
  template <class S>
  void operator()(S& s, const vix* h) const {
    lay_vix(s, h);
  }
};

// Copies the leading record of the image at view into rec; false when the
// view is not 8-aligned, is shorter than the record or is not exactly as
// long as the record says.
template <class R>
bool read_image_record(const void* view, uint64_t length, R& rec) {
  if (view == nullptr || length < sizeof(R) || reinterpret_cast<uintptr_t>(view) % 8 != 0)
    return false;
  std::memcpy(&rec, view, sizeof rec);
  return rec.image_size == length;
}

// Maps the image file at path and relocates it with relocate; the object
// then owns the mapping. Nothing stays mapped when either step fails.
template <class T, class Relocate>
T* map_image(const char* path, Relocate relocate) {
  uint64_t length = 0;
  void* view = map_image_file(path, &length);
  if (view == nullptr) return nullptr;
  T* object = relocate(view, length);
  // The handle has not been given the mapping yet, so unmapping it falls to this function alone.
  if (object == nullptr) {
    unmap_image(view, length);
    return nullptr;
  }
  object->image = view;
  object->image_size = length;
  return object;
}

}  // namespace

// Returns 0 for a handle that has no complete local index, without raising an error. copy_mmap_vix
// and write_direct_vix use this as their gate before lay_vix follows docs and fields.
uint64_t size_mmap_vix(const vix* h) {
  if (h == nullptr || h->kind != VIX_LOCAL || h->docs == nullptr || h->fields == nullptr) return 0;
  measure_sink m;
  lay_vix(m, h);
  return m.at;
}

int create_mmapfile_vix(const vix* h, const char* path, uint64_t* size) {
  if (!imageable(h)) return 0;
  return write_memory_image(h, path, size, lay_vix_fn{});
}

// Stores file positions with self 0, where create_mmapfile_vix stores buffer addresses with self
// set to that buffer; relocation evens this out, so both files open alike.
int create_mmapfile_direct_vix(const vix* h, const char* path) {
  if (!imageable(h)) return 0;
  return write_direct_image(h, path, lay_vix_fn{});
}

namespace {

// The handle of the image at view; its term, skip and context tables view
// the image when views is set, else they are copies.
vix* relocate_image(const void* view, uint64_t length, bool views) {
  vix_image_record rec;
  if (!read_image_record(view, length, rec)) {
    refuse();
    return nullptr;
  }
  const image_reloc r = make_image_reloc(view, length, rec.self);
  // The handle is owned from the start, so each early return below also frees the tables loaded so
  // far.
  std::unique_ptr<vix, free_fn<[](vix* h) { free_vix(h, 0); }>> h(new_vix());
  h->mmap_level = 2;
  h->ctx_level = rec.ctx_level;
  h->nb_terms = rec.nb_terms;
  h->skip_interval = rec.skip_interval;
  h->has_ccd = rec.has_ccd;
  const uint64_t n = rec.nb_terms;
  // The first member is expected directly behind the rounded leading record, in the same address
  // space as the stored pointers.
  image_cursor c{&r, rec.self + align8(sizeof rec), true};
  bool ok = rec.ctx_level <= 4 && rec.has_ccd <= 1 &&
            take_array(c, rec.last_vdoc, n, h->last_vdoc.array(), views) &&
            take_array(c, rec.df, n, h->df.array(), views) &&
            take_array(c, rec.toc_pos, n, h->toc_pos.wide_array(), views) &&
            take_array(c, rec.skip_pos, n, h->skip_pos.array(), views) &&
            take_array(c, rec.skips, rec.nb_skips, h->skips.wide_array(), views);
  if (ok && rec.ctx_level > 1) {
    // The first-context array has one entry per vdoc of the document
    // table, which follows the context arrays.
    const void* p = nullptr;
    // Looks ahead at the document record only for nb_vdocs and leaves the cursor alone; take_docs
    // reads the same record again at its proper place, where its position is checked.
    ok = image_rebase(&r, rec.docs, 1, sizeof(vix_docs_image_record), 8, &p) && p != nullptr;
    vix_docs_image_record docs{};
    if (ok) std::memcpy(&docs, p, sizeof docs);
    ok = ok && take_array(c, rec.first_context, docs.nb_vdocs, h->first_context, views) &&
         take_array(c, rec.context_offsets, rec.nb_contexts, h->context_offsets, views);
  }
  if (ok) ok = (h->docs = take_docs(c, rec.docs)) != nullptr;
  if (ok) ok = (h->docs->nb_vdocs == h->first_context.size() || rec.ctx_level <= 1);
  if (ok) ok = (h->fields = take_fields(c, rec.fields)) != nullptr;
  // The column must have one entry per vdoc, a count known only once the document table is loaded.
  if (ok && rec.has_ccd)
    ok = (h->ccd = take_ccd(c, rec.ccd)) != nullptr && h->ccd->count == h->docs->nb_vdocs;
  // The term table is verified last, when the handle has all its parts.
  if (!ok || !verify_term_table_vix(h.get(), UINT64_MAX)) {
    refuse();
    return nullptr;
  }
  return h.release();
}

}  // namespace

// Copies the term tables instead of viewing them. The mapping is not handed over: the caller still
// owns view.
vix* relocate_mmap_vix(const void* view, uint64_t length) {
  return relocate_image(view, length, false);
}

vix* get_mmap_vix_with_plmr(const char* path, plmr*) {
  // Views are possible here because map_image makes the handle the owner of the mapping. The plmr
  // argument is not used.
  return map_image<vix>(
      path, [](const void* view, uint64_t length) { return relocate_image(view, length, true); });
}

// ---- the dictionary image ----

namespace {

// Borrows the vector's elements, so it must not outlive v or be freed as a d_int. The const_cast
// only fits the record's field type; the image writers take it as const.
d_int int_view(const std::vector<uint32_t>& v) {
  d_int a{};
  a.valid = 1;
  a.data = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(v.data()));
  a.capacity = static_cast<uint32_t>(v.size());
  return a;
}

// A d_string record over the bytes of t and its terminating NUL.
d_string string_view(const std::string& t) {
  d_string s{};
  s.valid = 1;
  s.buf = const_cast<char*>(t.c_str());
  s.length = t.size();
  // The capacity counts the NUL and the length does not: "abc" gives length 3 and capacity 4.
  s.capacity = t.size() + 1;
  return s;
}

// Only a dictionary without a parent qualifies, since the image has no place for the parent's
// terms. The limits keep table_size and text_length within their 32-bit fields.
bool alph_imageable(vix_alph* d) {
  if (d == nullptr || d->parent != nullptr || d->offsets.size() > UINT32_MAX ||
      d->text.size() >= UINT32_MAX) {
    p_throw(MV_ERROR, "only a root dictionary can be imaged\n");
    return false;
  }
  return true;
}

template <class S>
void lay_alph(S& s, const vix_alph* d) {
  const uint64_t at = s.reserve(sizeof(vix_alph_image_record));
  vix_alph_image_record r{};
  r.refcount = 1;
  r.self = s.base();
  r.nb_terms = d->nb_terms;
  r.table_size = static_cast<uint32_t>(d->offsets.size());
  // The views borrow from d and are only needed until the dint and dstring calls below have copied
  // or written them.
  const d_int offsets = int_view(d->offsets);
  const d_string text = string_view(d->text), flags = string_view(d->flags);
  r.offsets = s.base() + s.dint(&offsets);
  r.text_length = static_cast<uint32_t>(d->text.size());
  r.text = s.base() + s.dstring(&text);
  r.frozen = 1;
  if (d->shash != nullptr) r.shash = s.base() + s.shash(d->shash);
  // Empty flags are stored as address 0, which the reader accepts only for a dictionary without
  // terms.
  if (!d->flags.empty()) r.flags = s.base() + s.dstring(&flags);
  r.image_size = s.at - at;
  s.patch(at, &r, sizeof r);
}

struct lay_alph_fn {
  template <class S>
  void operator()(S& s, const vix_alph* d) const {
    lay_alph(s, d);
  }
};

// State handed through the user pointer to a callback that cannot capture: the exclusive upper
// limit for a value, and whether all values seen so far were below it.
struct value_below {
  uint32_t limit;
  int ok;
};

}  // namespace

uint64_t size_mmap_vix_alph(const vix_alph* d) {
  // Requires a frozen dictionary, whereas the file writers below prepare theirs first with
  // make_static_vix_alph.
  if (d == nullptr || d->parent != nullptr || !d->frozen) return 0;
  measure_sink m;
  lay_alph(m, d);
  return m.at;
}

int create_mmapfile_vix_alph(vix_alph* d, const char* path, uint64_t* size) {
  if (!alph_imageable(d)) return 0;
  // Must run before the measuring pass, because lay_alph writes the static hash and both passes
  // have to see the same dictionary. It works on d itself, which is why d is not const.
  if (!make_static_vix_alph(d)) return cannot_write(path);
  return write_memory_image(static_cast<const vix_alph*>(d), path, size, lay_alph_fn{});
}

int create_mmapfile_direct_vix_alph(vix_alph* d, const char* path) {
  if (!alph_imageable(d)) return 0;
  if (!make_static_vix_alph(d)) return cannot_write(path);
  return write_direct_image(static_cast<const vix_alph*>(d), path, lay_alph_fn{});
}

// Rebuilds a dictionary from an image. Offsets, text and flags are copied out, while the static
// hash is kept as relocated, so view must stay valid as long as the dictionary is used. Members
// are found by their addresses alone; no cursor checks their order.
vix_alph* relocate_mmap_vix_alph(const void* view, uint64_t length) {
  vix_alph_image_record rec;
  if (!read_image_record(view, length, rec)) {
    refuse();
    return nullptr;
  }
  const image_reloc r = make_image_reloc(view, length, rec.self);
  auto* d = new vix_alph{};
  d->refcount = 1;
  d->owner = -1;
  d->frozen = 1;
  d->nb_terms = rec.nb_terms;
  // Releases the half-built dictionary on every refusal; release() at the end hands it to the
  // caller.
  std::unique_ptr<vix_alph, free_fn<[](vix_alph* a) { release_vix_alph(a, a->owner); }>> own(d);
  const void* p = nullptr;
  bool ok = rec.nb_terms < MV_NONE && rec.table_size <= rec.nb_terms && rec.parent == 0 &&
            image_rebase(&r, rec.offsets, 1, sizeof(d_int), 8, &p) && p != nullptr;
  if (ok) {
    d_int* a = offset_pointers_d_int(p, &r);
    // The array may be larger than needed, but must hold the table_size entries copied next.
    ok = a != nullptr && a->capacity >= rec.table_size;
    if (ok)
      d->offsets.assign(reinterpret_cast<const uint32_t*>(a->data),
                        reinterpret_cast<const uint32_t*>(a->data) + rec.table_size);
    mem_free(a);
  }
  ok = ok && image_rebase(&r, rec.text, 1, sizeof(d_string), 8, &p) && p != nullptr;
  if (ok) {
    d_string* s = offset_pointers_d_string(p, &r);
    // The text has to begin with a NUL byte, so that offset 0 reads as the empty string.
    ok = s != nullptr && s->length == rec.text_length && s->length > 0 && s->buf[0] == '\0';
    if (ok) d->text.assign(s->buf, s->length);
    mem_free(s);
  }
  ok = ok && image_rebase(&r, rec.flags, 1, sizeof(d_string), 8, &p);
  if (ok && p != nullptr) {
    d_string* s = offset_pointers_d_string(p, &r);
    // One flag byte per term, exactly.
    ok = s != nullptr && s->length == rec.nb_terms;
    if (ok) d->flags.assign(s->buf, s->length);
    mem_free(s);
  } else if (ok) {
    ok = rec.nb_terms == 0;
  }
  // A final NUL together with offsets below the text's size means that a string read from any
  // offset ends inside the text. For the 7 bytes \0ab\0cd\0 the offsets 1 and 4 pass, and 7 is
  // refused.
  ok = ok && (d->text.size() == 1 || d->text.back() == '\0');
  for (size_t i = 0; ok && i < d->offsets.size(); ++i) ok = d->offsets[i] < d->text.size();
  ok = ok && image_rebase(&r, rec.shash, 1, 8, 8, &p);
  if (ok && p != nullptr) {
    d->shash = offset_pointers_static_hash_string(p, &r);
    ok = d->shash != nullptr;
    value_below vb{rec.nb_terms, 1};
    if (ok)
      foreach_static_hash_string(
          d->shash,
          [](const char*, uint32_t, uint32_t value, void* user) {
            auto* b = static_cast<value_below*>(user);
            // Clearing ok also stops the walk, as it is the callback's return value. With 5 terms
            // the values 0 to 4 pass and 5 ends it.
            if (value >= b->limit) b->ok = 0;
            return b->ok;
          },
          &vb);
    ok = ok && vb.ok;
  } else if (ok) {
    ok = false;  // a frozen dictionary reads its terms through the static hash
  }
  if (!ok || !verify_vix_alph(d)) {
    refuse();
    return nullptr;
  }
  return own.release();
}

vix_alph* get_mmap_vix_alph_with_plmr(const char* path, plmr*) {
  return map_image<vix_alph>(path, relocate_mmap_vix_alph);
}

vix_alph* load_mmap_vix_alph(const char* path) {
  return get_mmap_vix_alph_with_plmr(path, nullptr);
}

void free_mmap_vix_alph(vix_alph* d) {
  // Releases with the owner recorded in the dictionary, which is -1 for one made by
  // relocate_mmap_vix_alph.
  if (d != nullptr) release_vix_alph(d, d->owner);
}

// ---- the records one by one ----

namespace {

// Returns 0 only for a null object, because the leading record alone already takes space.
template <class K, class Lay>
uint64_t size_with(K* object, Lay lay) {
  if (object == nullptr) return 0;
  measure_sink m;
  lay(m, object);
  return m.at;
}

// Lays the object into the caller's buffer, which must have at least the size the matching size_
// function reports and be 8-aligned, since members are aligned relative to its start. The stored
// pointers are addresses in that buffer. Returns the size, or 0 on failure.
template <class K, class Lay>
uint64_t copy_with(void* buffer, K* object, Lay lay) {
  const uint64_t size = size_with(object, lay);
  if (size == 0) return 0;
  memory_sink s{static_cast<char*>(buffer), size};
  lay(s, object);
  return s.ok && s.at == size ? size : 0;
}

// Writes at the stream's current position and returns the bytes added, or 0 on failure, when part
// of the image may already be in the stream.
template <class K, class Lay>
uint64_t write_with(FILE* f, K* object, Lay lay) {
  const long start = f != nullptr && object != nullptr ? std::ftell(f) : -1;
  // The start must be a multiple of 8 so that aligned offsets are aligned file positions too: 16
  // is accepted, 12 is refused. A failed ftell or a null argument gives -1 and ends here as well.
  if (start < 0 || start % 8 != 0) return 0;
  file_sink s{f};
  // Starting at the stream's position makes the stored pointers positions in the whole file, not
  // in this image; the start is taken off again for the returned length.
  s.at = static_cast<uint64_t>(start);
  lay(s, object);
  return s.ok ? s.at - static_cast<uint64_t>(start) : 0;
}

// Generic lambdas, so that one object serves every sink type. The address returned by the lay_
// function is dropped, as the record is the first thing laid.
const auto lay_docs_fn = [](auto& s, const vix_docs* t) { lay_docs(s, t); };
const auto lay_fields_fn = [](auto& s, vix_fields* f) { lay_fields(s, f); };
const auto lay_ccd_fn = [](auto& s, const vix_ccd* c) { lay_ccd(s, c); };

// The condition for copying or writing a dictionary that is const here and so cannot be made
// static on the way.
bool frozen_root(const vix_alph* d) { return d != nullptr && d->parent == nullptr && d->frozen; }

}  // namespace

uint64_t size_mmap_vix_docs(const vix_docs* docs) { return size_with(docs, lay_docs_fn); }
uint64_t size_mmap_vix_fields(vix_fields* fields) { return size_with(fields, lay_fields_fn); }
uint64_t size_mmap_vix_ccd(const vix_ccd* ccd) { return size_with(ccd, lay_ccd_fn); }

uint64_t copy_mmap_vix(void* buffer, const vix* handle) {
  return size_mmap_vix(handle) != 0 ? copy_with(buffer, handle, lay_vix_fn{}) : 0;
}
uint64_t copy_mmap_vix_docs(void* buffer, const vix_docs* docs) {
  return copy_with(buffer, docs, lay_docs_fn);
}
uint64_t copy_mmap_vix_fields(void* buffer, vix_fields* fields) {
  return copy_with(buffer, fields, lay_fields_fn);
}
uint64_t copy_mmap_vix_ccd(void* buffer, const vix_ccd* ccd) {
  return copy_with(buffer, ccd, lay_ccd_fn);
}
uint64_t copy_mmap_vix_alph(void* buffer, const vix_alph* dict) {
  return frozen_root(dict) ? copy_with(buffer, dict, lay_alph_fn{}) : 0;
}

uint64_t write_direct_vix(FILE* stream, const vix* handle) {
  return size_mmap_vix(handle) != 0 ? write_with(stream, handle, lay_vix_fn{}) : 0;
}
uint64_t write_direct_vix_docs(FILE* stream, const vix_docs* docs) {
  return write_with(stream, docs, lay_docs_fn);
}
uint64_t write_direct_vix_fields(FILE* stream, vix_fields* fields) {
  return write_with(stream, fields, lay_fields_fn);
}
uint64_t write_direct_vix_ccd(FILE* stream, const vix_ccd* ccd) {
  return write_with(stream, ccd, lay_ccd_fn);
}
uint64_t write_direct_vix_alph(FILE* stream, const vix_alph* dict) {
  return frozen_root(dict) ? write_with(stream, dict, lay_alph_fn{}) : 0;
}

vix* load_mmap_vix(const char* path) { return get_mmap_vix_with_plmr(path, nullptr); }

void free_mmap_vix(vix* handle) { free_vix(handle, 0); }

// Reads the .alph file of prefix and writes the .salph image beside it. Returns the image size, or
// 0 when loading or writing failed.
uint64_t make_salph_vix_alph(const char* prefix) {
  const std::string base = prefix;
  vix_alph* d = vix_alph_load((base + ".alph").c_str());
  if (d == nullptr) return 0;
  uint64_t size = 0;
  const int ok = create_mmapfile_vix_alph(d, (base + ".salph").c_str(), &size);
  release_vix_alph(d, 0);
  return ok ? size : 0;
}

// Makes the three image files of an index: .sidx, .tkzo and .salph. Returns 1 only when all are
// written. When the index cannot be loaded it returns before touching any of them.
int create_images_vix(const char* prefix) {
  const std::string base = prefix;
  vix* h = load_vix_prefix(prefix, 0);
  if (h == nullptr) return 0;
  const std::string sidx = base + ".sidx", tkzo = base + ".tkzo", salph = base + ".salph";
  bool ok = create_mmapfile_vix(h, sidx.c_str(), nullptr) != 0;
  if (ok) {
    checked_save out(tkzo.c_str());
    ok = out.stream() != nullptr && write_tokenizer_vix(h, out.stream()) && out.commit();
    if (!ok) cannot_write(tkzo.c_str());
  }
  // The dictionary the index was opened with is P.alph's: it is imaged as
  // it is, not read from the file again.
  if (ok && h->dict == nullptr) {
    P_THROWF(MV_ERROR, "can't load alph file %s\n", (base + ".alph").c_str());
    ok = false;
  }
  ok = ok && create_mmapfile_vix_alph(h->dict, salph.c_str(), nullptr) != 0;
  // The dictionary is reached through h, so the handle may be freed only after its image is
  // written.
  free_vix(h, 0);
  if (!ok) {
    // The images belong together, so one failure removes all three, including files that an
    // earlier run left under these names.
    std::remove(sidx.c_str());
    std::remove(tkzo.c_str());
    std::remove(salph.c_str());
  }
  return ok ? 1 : 0;
}
