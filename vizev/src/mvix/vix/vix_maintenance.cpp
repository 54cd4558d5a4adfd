/*
 * Rewrites whole index sets under a new prefix: dropping listed documents, ordering documents by
 * date, replacing boolean terms or joining two indexes; it also tests containment and date order
 * and records set totals. A rewrite first builds the new document table and the vdoc renumbering,
 * then streams the postings in term id order, then handles skips, contexts and concordance, and
 * commits the files together at the end. The in-place variants run the same rewrite and then swap
 * its tables into the caller's handle. Failures come back as null, 0 or false.
 */
#include "mvix/vix/vix_maintenance.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/varint.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvzp/hf_ascii.h"

namespace {

// free_fn wants a function of one argument, so the second argument of free_vix is fixed to 0 here;
// the two release functions below do the same.
void free_vix_0(vix* h) { free_vix(h, 0); }
using vix_own = std::unique_ptr<vix, free_fn<free_vix_0>>;
using docs_own = std::unique_ptr<vix_docs, free_fn<free_vix_docs>>;
void release_alph_0(vix_alph* a) { release_vix_alph(a, 0); }
using alph_own = std::unique_ptr<vix_alph, free_fn<release_alph_0>>;
void release_expander_0(vix_wildcard_expander* e) { release_vix_wildcard_expander(e, 0); }
using expander_own = std::unique_ptr<vix_wildcard_expander, free_fn<release_expander_0>>;

// One posting record held by reference: its vdoc and its data bytes (count,
// positions, context lists: everything between the length and the trailer).
struct rec {
  // Absolute number, not the stored gap. Rewrites replace it by the new number before the record
  // is written.
  uint32_t vdoc;
  // Borrowed from the source's postings image or from kBoolData, so the source handle must stay
  // loaded until the record is written.
  const uint8_t* data;
  // Bytes of data without the trailer, which term_records has already taken off.
  uint32_t len;
};

// Data of the record the builder writes for a boolean value: one occurrence
// at position 0 (and context 0, paragraph 0 above context level 0).
const uint8_t kBoolData[4] = {1, 0, 0, 0};

// A term's postings end where the next term's begin, which holds because terms are written in id
// order. With toc_pos {0, 40, 40} and toc_size 90, term 0 has bytes 0 to 39, term 1 has none and
// term 2 has 40 to 89.
uint64_t toc_end(const vix* h, uint32_t t) {
  return t + 1 < h->nb_terms ? h->toc_pos[t + 1] : h->toc_size;
}

// Appends term t's records of h, their vdocs absolute. False after raising
// "corrupted index\n".
bool term_records(std::vector<rec>& out, const vix* h, uint32_t t) {
  // Callers loop up to a dictionary's or a union's term count, which can exceed h->nb_terms; such
  // an id has no postings and is not an error.
  if (t >= h->nb_terms) return true;
  const uint64_t begin = h->toc_pos[t], end = toc_end(h, t);
  // Tested before the null check of toc, so that a term without postings passes even when no image
  // is present.
  if (begin == end) return true;
  if (h->toc == nullptr || begin > end || end > h->toc_size) {
    p_throw(MV_ERROR, "corrupted index\n");
    return false;
  }
  // A record is a varint gap, a varint length and then length bytes that end in the trailer. The
  // gaps add up from 0: vdocs 3 and 10 are stored as gaps 3 and 7.
  byte_reader in = make_byte_reader(h->toc + begin, end - begin);
  uint64_t vdoc = 0;
  const uint32_t v = h->docs->nb_vdocs;
  while (!br_at_end(&in)) {
    uint64_t gap = 0, length = 0, back = 0;
    // The length is held against the bytes left before body is used, and against UINT32_MAX
    // because rec::len has 32 bits.
    if (br_read_varint64(&in, &gap) != BR_OK || br_read_varint64(&in, &length) != BR_OK ||
        length > br_remaining(&in) || length > UINT32_MAX) {
      p_throw(MV_ERROR, "corrupted index\n");
      return false;
    }
    const uint8_t* body = in.pos;
    br_skip(&in, length);
    // Reads the trailer backwards from the record's end. Only its size k matters here: a length of
    // 5 with a one-byte trailer leaves 4 data bytes.
    const int k = decode_rvarint64_checked(&back, body, body + length);
    vdoc += gap;
    // A trailer that fills the whole record would leave no data, so it is refused too. The vdoc
    // bound must be checked here, because rewrite_documents indexes new_of_old with the result
    // without a test of its own.
    if (k <= 0 || static_cast<uint64_t>(k) >= length || vdoc >= v) {
      p_throw(MV_ERROR, "corrupted index\n");
      return false;
    }
    out.push_back({static_cast<uint32_t>(vdoc), body, static_cast<uint32_t>(length - k)});
  }
  return true;
}

// Writes new postings term by term with a skip pair before every
// skip-interval-th record.
struct toc_writer {
  // Borrowed: the .toc stream, whose save belongs to the new_file_set.
  FILE* f = nullptr;
  // Bytes of the finished terms. Together with buf.size() it gives the file offset of the next
  // record.
  uint64_t written = 0;
  uint32_t interval = VIX_SKIP_INTERVAL;
  // Flat pairs for all terms: the vdoc before the record, then the record's offset. skip_pos
  // therefore counts entries, two per pair.
  std::vector<uint64_t> skips;
  // Collects one term's records, so that each term goes to the file in one write.
  std::string buf;

  // Term t of out gets the records (vdocs rising). False after a raise.
  bool term(vix* out, uint32_t t, const std::vector<rec>& recs) {
    // Terms must be passed in rising id order from 0 with none left out, since toc_end takes a
    // term's end from the start of the next. A term without records still gets its start offset
    // for that reason.
    out->toc_pos.mut(t) = written;
    out->skip_pos.mut(t) = static_cast<uint32_t>(skips.size());
    buf.clear();
    uint32_t prev = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      const rec& r = recs[i];
      // Equal vdocs are refused as well as falling ones, since a term has one record per vdoc. The
      // first record is exempt because prev starts at 0 and vdoc 0 is valid.
      if (i > 0 && r.vdoc <= prev) {
        p_throw(MV_ERROR, "corrupted index\n");
        return false;
      }
      // The stored vdoc is the one the record's gap counts from, so a reader can start at the
      // offset and add the gap. With interval 2 and vdocs 2, 5, 9 the pairs are (0, start of the
      // term) and (5, start of the third record).
      if (i % interval == 0) {
        skips.push_back(prev);
        skips.push_back(written + buf.size());
      }
      if (!record(r.vdoc - prev, r.data, r.len)) return false;
      prev = r.vdoc;
    }
    out->df.mut(t) = static_cast<uint32_t>(recs.size());
    // An empty term gets 0, which is also a valid vdoc; df being 0 tells the two apart.
    out->last_vdoc.mut(t) = recs.empty() ? 0 : prev;
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
      p_throw(MV_ERROR, "can't write toc file\n");
      return false;
    }
    written += buf.size();
    return true;
  }

  bool record(uint64_t gap, const uint8_t* data, uint64_t d) {
    return append_posting_vix(buf, gap, data, static_cast<size_t>(d)) != 0;
  }
};

// The files of one new index set. Files are written through checked saves
// and committed together; a set that is not committed, or whose commit
// fails, leaves none of its files (files written by other routines are
// registered and removed as well).
class new_file_set {
 public:
  explicit new_file_set(const char* prefix) : prefix_(prefix) {}
  // Removes only the registered files of other routines; the checked saves look after their own.
  ~new_file_set() {
    if (!done_)
      for (const std::string& p : others_) std::remove(p.c_str());
  }
  new_file_set(const new_file_set&) = delete;
  new_file_set& operator=(const new_file_set&) = delete;
  std::string path(const char* ext) const { return prefix_ + ext; }
  // A stream for prefix + ext, or null after raising message.
  FILE* open(const char* ext, const char* message) {
    // The save and its name are added even when the stream is null, because commit relies on
    // saves_ and names_ having the same index.
    saves_.push_back(std::make_unique<checked_save>(path(ext).c_str()));
    names_.push_back(path(ext));
    if (saves_.back()->stream() == nullptr) p_throw(MV_ERROR, message);
    return saves_.back()->stream();
  }
  // To be called before the other routine starts to write, so that a file it leaves behind when it
  // fails is removed too.
  void written_elsewhere(const char* ext) { others_.push_back(path(ext)); }
  bool commit() {
    // Commits in the order of opening. When the third of .alph, .toc and .ctx fails, the first two
    // are already in place and are removed here; done_ stays false, so the destructor takes the
    // registered files.
    for (size_t i = 0; i < saves_.size(); ++i)
      if (!saves_[i]->commit()) {
        for (size_t j = 0; j < i; ++j) std::remove(names_[j].c_str());
        P_THROWF(MV_ERROR, "can't write %s\n", names_[i].c_str());
        return false;
      }
    done_ = true;
    return true;
  }

 private:
  std::string prefix_;
  std::vector<std::unique_ptr<checked_save>> saves_;
  std::vector<std::string> names_;
  std::vector<std::string> others_;
  bool done_ = false;
};

// Without a dictionary the .alph file is still opened and committed, only empty.
bool write_dict(new_file_set& files, const vix_alph* dict) {
  FILE* f = files.open(".alph", "can't write alph file\n");
  if (f == nullptr) return false;
  if (dict != nullptr && !write_vix_alph(dict, f)) {
    p_throw(MV_ERROR, "can't write alph file\n");
    return false;
  }
  return true;
}

// Writes the dictionary of a new set and opens its postings.
bool open_rewrite(new_file_set& files, toc_writer& toc, const vix_alph* dict, uint32_t interval) {
  // The interval must be set before the first call of toc.term, which places the skip pairs by it,
  // and must not be 0, as term takes a remainder by it. Callers pass the same source's skip
  // interval that new_result copies into the handle.
  if (!write_dict(files, dict)) return false;
  toc.interval = interval;
  toc.f = files.open(".toc", "can't open toc file\n");
  return toc.f != nullptr;
}

// A new local handle sharing src's field table and tokenizer (and, when
// share_dict, its dictionary), with term arrays for nb_terms terms.
vix* new_result(const vix* src, const char* prefix, uint32_t nb_terms, bool share_dict) {
  // The term arrays get their full size here because toc_writer::term fills them by index. The
  // skips, the postings size and the document table are set only at the end of a rewrite, so the
  // handle can't be read before that.
  vix* h = new_vix();
  h->kind = VIX_LOCAL;
  h->prefix = prefix;
  h->ctx_level = src->ctx_level;
  h->skip_interval = src->skip_interval;
  h->nb_terms = nb_terms;
  h->last_vdoc.assign(nb_terms, 0);
  h->df.assign(nb_terms, 0);
  h->toc_pos.assign(nb_terms, 0);
  h->skip_pos.assign(nb_terms, 0);
  // Unions pass false, as the source's dictionary does not cover the merged term ids.
  if (share_dict && src->dict != nullptr) {
    h->dict = src->dict;
    ++h->dict->refcount;
  }
  h->fields = src->fields;
  if (h->fields != nullptr) ++h->fields->refcount;
  h->tokenizer = src->tokenizer;
  if (h->tokenizer != nullptr) {
    // Counts 0 and 1 both mean one holder.
    incref_tokenizer_o(h->tokenizer);
    // A count that was 0 has just become 1, though src and h now both hold the tokenizer. Making
    // it 2 keeps the first release from freeing it under the other holder.
    if (h->tokenizer->refcount == 1) h->tokenizer->refcount = 2;
  }
  return h;
}

// The document table of the listed documents of src, in list order, their
// vdocs following in their old order; new_of_old receives every old vdoc's
// new number (MV_NONE when its document is not listed), old_of_new the
// reverse.
vix_docs* select_docs(const vix_docs* s, const std::vector<uint32_t>& docs,
                      std::vector<uint32_t>& new_of_old, std::vector<uint32_t>& old_of_new) {
  // With documents 0 (vdocs 0, 1), 1 (vdoc 2) and 2 (vdocs 3, 4), the list {2, 0} gives new_of_old
  // {2, 3, MV_NONE, 0, 1} and old_of_new {3, 4, 0, 1}. A document must not be listed twice, since
  // new_of_old has room for one new number per vdoc.
  vix_docs* t = new_vix_docs();
  t->set_total = s->set_total;
  t->has_end_dates = s->has_end_dates;
  t->has_sort_keys = s->has_sort_keys;
  t->has_term_counts = s->has_term_counts;
  t->has_x = s->has_x;
  t->has_y = s->has_y;
  t->has_z = s->has_z;
  t->nb_int_fields = s->nb_int_fields;
  new_of_old.assign(s->nb_vdocs, MV_NONE);
  old_of_new.clear();
  const size_t f = s->nb_int_fields;
  for (uint32_t d : docs) {
    const uint32_t n = t->nb_docs++;
    // Taken before the loop below raises nb_vdocs, so it is the document's first new vdoc.
    t->first_vdoc.push_back(t->nb_vdocs);
    const uint32_t last = end_vdoc_vix_docs(s, d);
    for (uint32_t v = first_vdoc_vix_docs(s, d); v < last; ++v) {
      new_of_old[v] = t->nb_vdocs++;
      old_of_new.push_back(v);
      t->doc_of_vdoc.push_back(n);
      t->field_of_vdoc.push_back(field_of_vdoc_vix_docs(s, v));
    }
    // The texts are stored end to end, each closed by a NUL, so the offset has to be taken before
    // the append.
    t->url_offsets.push_back(static_cast<uint32_t>(t->urls.size()));
    t->urls.append(get_url_vix_docs(s, d));
    t->urls.push_back('\0');
    t->info_offsets.push_back(t->infos.size());
    t->infos.append(get_info_vix_docs(s, d));
    t->infos.push_back('\0');
    t->dates.push_back(s->dates[d]);
    if (t->has_end_dates) t->end_dates.push_back(s->end_dates[d]);
    const uint32_t* ids = nullptr;
    // Boolean ids are term ids. They are copied unchanged because the rewrites that use this table
    // keep the dictionary's numbering.
    const uint32_t nb = get_bterms_vix_docs(&ids, s, d);
    t->first_bterm.push_back(static_cast<uint32_t>(t->bterms.size()));
    t->bterms.insert(t->bterms.end(), ids, ids + nb);
    if (t->has_sort_keys) t->sort_keys.push_back(s->sort_keys[d]);
    if (t->has_term_counts) t->term_counts.push_back(s->term_counts[d]);
    if (t->has_x) t->x.push_back(s->x[d]);
    if (t->has_y) t->y.push_back(s->y[d]);
    if (t->has_z) t->z.push_back(s->z[d]);
    // The int values lie in rows of f per document: with f = 3, document 2 owns entries 6 to 8.
    if (f != 0)
      t->int_values.insert(t->int_values.end(), s->int_values.begin() + static_cast<long>(d * f),
                           s->int_values.begin() + static_cast<long>((d + 1) * f));
  }
  // The break depends on the order of the documents, so it is worked out from the finished table
  // and not copied from s.
  compute_date_break_vix(t);
  return t;
}

// Copies the contexts of the listed old vdocs (in list order) into f and
// sets out's first-context array and offsets. A context is the bytes from
// its offset to the next one's (the last: to the image's end).
bool copy_contexts(FILE* f, vix* out, const vix* src, const std::vector<uint32_t>& old_vdocs,
                   uint64_t& written) {
  const uint64_t nc = src->context_offsets.size();
  const uint32_t v = src->docs->nb_vdocs;
  for (uint32_t old : old_vdocs) {
    // Counts the contexts already in out, so a second call for another source continues after the
    // first; written is carried on by the caller in the same way.
    out->first_context.push_back(out->context_offsets.size());
    const uint64_t c0 = src->first_context[old];
    // A vdoc without contexts has c0 == c1: nothing is copied, and its entry in first_context
    // equals that of the next vdoc.
    const uint64_t c1 = old + 1 < v ? src->first_context[old + 1] : nc;
    // The second test keeps a first_context value beyond the table from reading past
    // context_offsets.
    for (uint64_t c = c0; c < c1 && c < nc; ++c) {
      const uint64_t from = src->context_offsets[c];
      const uint64_t to = c + 1 < nc ? src->context_offsets[c + 1] : src->ctx_size;
      // The image is tested per context, so a source without contexts may have none.
      if (src->ctx == nullptr || from > to || to > src->ctx_size) {
        p_throw(MV_ERROR, "corrupted index\n");
        return false;
      }
      out->context_offsets.push_back(written);
      if (to > from && std::fwrite(src->ctx + from, 1, to - from, f) != to - from) {
        p_throw(MV_ERROR, "can't open context file\n");
        return false;
      }
      written += to - from;
    }
  }
  return true;
}

// The identity list, with which copy_contexts takes over a whole index in its old order.
std::vector<uint32_t> all_vdocs(const vix* h) {
  std::vector<uint32_t> v(h->docs->nb_vdocs);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = i;
  return v;
}

// Concordance of the listed old vdocs under the new prefix (when src has
// one).
bool select_ccd(new_file_set& files, vix* out, vix* src, const std::vector<uint32_t>& old,
                const char* new_prefix) {
  if (!src->has_ccd || src->ccd == nullptr) return true;
  // Registered first, so that a partly written concordance goes away with the rest of the set when
  // the call fails.
  files.written_elsewhere(".ccd");
  out->ccd = select_ccd_vix(src->ccd, src->prefix.c_str(), new_prefix, old.data(),
                            static_cast<uint32_t>(old.size()));
  if (out->ccd == nullptr) return false;
  out->has_ccd = 1;
  // The new header took the code over: the source keeps a copy, so that it
  // still reads its own concordance.
  src->ccd->code = copy_hf_ascii(out->ccd->code);
  return true;
}

// The rest of a rewrite of src whose postings are written: the skip table,
// the contexts and the concordance of the old vdocs in their new order, the
// document table; then the files are committed.
vix* finish_rewrite(new_file_set& files, toc_writer& toc, vix_own out, docs_own table, vix* src,
                    const std::vector<uint32_t>& old_of_new, const char* new_prefix) {
  // Takes the skip pairs out of toc, so no term may be written after this.
  out->skips = std::move(toc.skips);
  out->toc_size = toc.written;
  // Levels 0 and 1 keep no context file, so there is nothing to carry over.
  if (src->ctx_level > 1) {
    FILE* ctx = files.open(".ctx", "can't open context file\n");
    uint64_t written = 0;
    if (ctx == nullptr || !copy_contexts(ctx, out.get(), src, old_of_new, written)) return nullptr;
  }
  out->docs = table.release();
  if (!select_ccd(files, out.get(), src, old_of_new, new_prefix)) return nullptr;
  // The last step that can fail. Until then every early return frees the new handle through its
  // owner and leaves files uncommitted.
  if (!files.commit()) return nullptr;
  return out.release();
}

// Rewrites src with the listed documents (in list order) under new_prefix:
// the document table, postings, dictionary, concordance and contexts.
vix* rewrite_documents(vix* src, const std::vector<uint32_t>& docs, const char* new_prefix) {
  // One pass over the terms: records of documents that are not listed are dropped, the others get
  // their new vdoc. Their data bytes are written unchanged, because the vdoc is held only in the
  // gap.
  std::vector<uint32_t> new_of_old, old_of_new;
  docs_own table(select_docs(src->docs, docs, new_of_old, old_of_new));
  // Terms the dictionary gained since the build have no postings yet.
  const uint32_t nb_terms = std::max(src->nb_terms, src->dict ? src->dict->nb_terms : 0);
  vix_own out(new_result(src, new_prefix, nb_terms, true));
  new_file_set files(new_prefix);
  toc_writer toc;
  if (!open_rewrite(files, toc, src->dict, src->skip_interval)) return nullptr;
  // A rising list keeps the vdocs in their old relative order, so the filtered records stay
  // sorted. Only another order, as from a sort by date, needs the sort per term, without which
  // toc.term would refuse the records.
  const bool in_order = std::is_sorted(docs.begin(), docs.end());
  std::vector<rec> recs;
  for (uint32_t t = 0; t < nb_terms; ++t) {
    recs.clear();
    if (!term_records(recs, src, t)) return nullptr;
    size_t kept = 0;
    // Compacts the vector in place. kept never passes the element being read, so no unread record
    // is overwritten. With new_of_old {0, MV_NONE, 1}, records at vdocs 0, 1, 2 become two at 0
    // and 1.
    for (const rec& r : recs)
      if (new_of_old[r.vdoc] != MV_NONE) recs[kept++] = {new_of_old[r.vdoc], r.data, r.len};
    recs.resize(kept);
    if (!in_order)
      std::sort(recs.begin(), recs.end(),
                [](const rec& a, const rec& b) { return a.vdoc < b.vdoc; });
    if (!toc.term(out.get(), t, recs)) return nullptr;
  }
  return finish_rewrite(files, toc, std::move(out), std::move(table), src, old_of_new, new_prefix);
}

// True means refused and raised. After false, h and h->docs are known not to be null, which the
// code behind each call depends on.
bool refuse_kind(const vix* h, const char* message) {
  if (h != nullptr && h->kind == VIX_LOCAL && h->docs != nullptr) return false;
  p_throw(MV_ERROR, message);
  return true;
}

constexpr const char* kPatchedDelete =
    "do not delete document from patched index, apply the patch first\n";

// A handle opened with a patch is rewritten only by applying the patch.
bool refuse_patched(const vix* h, const char* message) {
  // Reads h without a null test, so refuse_kind has to come first.
  if (h->patch == nullptr) return false;
  p_throw(MV_ERROR, message);
  return true;
}

// Moves the tables of r into h (whose mapped postings stay as they are).
void install(vix* h, vix* r) {
  // Swapping leaves the former tables in r, whose owner frees them. The dictionary and field table
  // are not moved because the result of a rewrite already shares them with h.
  h->nb_terms = r->nb_terms;
  std::swap(h->last_vdoc, r->last_vdoc);
  std::swap(h->df, r->df);
  std::swap(h->toc_pos, r->toc_pos);
  std::swap(h->skip_pos, r->skip_pos);
  std::swap(h->skips, r->skips);
  std::swap(h->docs, r->docs);
  std::swap(h->first_context, r->first_context);
  std::swap(h->context_offsets, r->context_offsets);
  std::swap(h->ccd, r->ccd);
  std::swap(h->has_ccd, r->has_ccd);
}

// With per_listing 0 a listed url removes every document that has it. Otherwise each listing
// removes one document, the lowest numbers first: url A listed once and held by documents 2 and 7
// removes only 2. The returned list rises, so rewrite_documents needs no sorting.
std::vector<uint32_t> docs_to_keep(const vix* h, const char* id_file, int per_listing) {
  std::unordered_map<std::string, uint32_t> counts;
  std::vector<std::string> lines;
  read_text_lines_vix(lines, id_file);
  for (const std::string& l : lines)
    if (!l.empty()) ++counts[l];
  std::vector<uint32_t> keep;
  for (uint32_t d = 0; d < h->docs->nb_docs; ++d) {
    auto it = counts.find(get_url_vix_docs(h->docs, d));
    bool marked = false;
    if (it != counts.end()) {
      marked = per_listing == 0 || it->second > 0;
      if (per_listing != 0 && it->second > 0) --it->second;
    }
    if (!marked) keep.push_back(d);
  }
  return keep;
}

// ---- boolean updates ----

struct update_plan {
  // 1 for a term the update file names. Its old postings and its entries in the boolean lists are
  // dropped and replaced by the pairs below.
  std::vector<uint8_t> marked;                             // per term id
  // Sorted by document, the order in which the boolean lists are rebuilt.
  std::vector<std::pair<uint32_t, uint32_t>> doc_pairs;    // (doc, xybt id)
  // The term id comes first because the postings are written term by term.
  std::vector<std::pair<uint32_t, uint32_t>> field_pairs;  // (stbt id, vdoc)
  // Can exceed the index's own count, since reading the update may add terms to the dictionary.
  uint32_t nb_terms = 0;
};

bool read_update(update_plan& p, vix* h, const char* path) {
  std::vector<std::string> lines;
  if (!read_text_lines_vix(lines, path)) {
    p_throw(MV_ERROR, "can't open boolean update file\n");
    return false;
  }
  const vix_docs* t = h->docs;
  std::unordered_map<std::string, uint32_t> id_map;
  // When several documents share a url, the last of them receives the updates.
  for (uint32_t d = 0; d < t->nb_docs; ++d) id_map[get_url_vix_docs(t, d)] = d;
  p.nb_terms = std::max(h->nb_terms, h->dict ? h->dict->nb_terms : 0);
  p.marked.assign(p.nb_terms, 0);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    vix_update_line u;
    parse_update_line_vix(u, line);
    uint32_t doc = MV_NONE;
    if (u.has_id) {
      auto it = id_map.find(u.id);
      if (it != id_map.end()) doc = it->second;
    }
    std::string xy, st;
    // Each assignment makes two terms: the xybt term goes into the document's boolean list, the
    // stbt term into the postings of the field's vdoc.
    if (h->dict == nullptr || !make_xybt_term_vix(xy, u.field.c_str(), u.value.c_str()) ||
        !make_stbt_term_vix(st, u.field.c_str(), u.value.c_str())) {
      p_throw(MV_ERROR, "wrong update format\n");
      return false;
    }
    const uint32_t xid = lookup_vix_alph(h->dict, xy.data(), 1, 1, 1, nullptr);
    const uint32_t sid = lookup_vix_alph(h->dict, st.data(), 1, 1, 1, nullptr);
    if (xid == MV_NONE || sid == MV_NONE) return false;
    // The lookups may have added a term with a higher id than before, so the count and marked grow
    // before the ids are used as indexes.
    p.nb_terms = std::max({p.nb_terms, xid + 1, sid + 1});
    if (p.marked.size() < p.nb_terms) p.marked.resize(p.nb_terms, 0);
    p.marked[xid] = p.marked[sid] = 1;
    // A line without an id, or with an id that no document has, has still marked its terms. Their
    // old occurrences are dropped and this line adds none, so a line with only "color:red" clears
    // that value.
    if (doc == MV_NONE) continue;
    p.doc_pairs.push_back({doc, xid});
    // The stbt posting needs a vdoc to stand in, so the document must already have the field;
    // field_vdoc_vix raises when it does not.
    const uint32_t found = field_vdoc_vix(h, doc, u.field.c_str());
    if (found == MV_NONE) return false;
    p.field_pairs.push_back({sid, found});
  }
  // Sorting brings duplicates next to each other and also lets update_boolean_terms walk both
  // lists with one forward cursor each.
  for (auto* pairs : {&p.doc_pairs, &p.field_pairs}) {
    std::sort(pairs->begin(), pairs->end());
    if (std::adjacent_find(pairs->begin(), pairs->end()) != pairs->end()) {
      p_throw(MV_ERROR, "update boolean contains duplicated entries\n");
      return false;
    }
  }
  return true;
}

// The update file gives the complete new set of documents for each term it names, not a change to
// the old set; terms it doesn't name keep their postings and list entries.
vix* update_boolean_terms(vix* h, const char* update_file, const char* new_prefix) {
  if (refuse_kind(h, "can't delete documents on this index type\n")) return nullptr;
  if (refuse_patched(h, "do not update boolean terms from patched index, apply the patch first\n"))
    return nullptr;
  update_plan p;
  if (!read_update(p, h, update_file)) return nullptr;
  // All documents in their old order, so every vdoc keeps its number and the vdocs in field_pairs,
  // found in the old index, hold in the new one.
  std::vector<uint32_t> every(h->docs->nb_docs), new_of_old, old_of_new;
  for (uint32_t d = 0; d < every.size(); ++d) every[d] = d;
  docs_own table(select_docs(h->docs, every, new_of_old, old_of_new));
  // New boolean lists: unmarked old ids and the paired ones, ascending.
  table->bterms.clear();
  // Cursor into doc_pairs, which is sorted by document, so one pass over the documents uses up
  // every pair.
  size_t k = 0;
  for (uint32_t d = 0; d < table->nb_docs; ++d) {
    table->first_bterm[d] = static_cast<uint32_t>(table->bterms.size());
    // With an old list {4, 9}, term 4 marked and the pair (d, 12), the document's new list is {9,
    // 12}.
    std::vector<uint32_t> ids;
    const uint32_t* old = nullptr;
    for (uint32_t i = 0, n = get_bterms_vix_docs(&old, h->docs, d); i < n; ++i)
      if (old[i] >= p.marked.size() || !p.marked[old[i]]) ids.push_back(old[i]);
    for (; k < p.doc_pairs.size() && p.doc_pairs[k].first == d; ++k)
      ids.push_back(p.doc_pairs[k].second);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    table->bterms.insert(table->bterms.end(), ids.begin(), ids.end());
  }
  vix_own out(new_result(h, new_prefix, p.nb_terms, true));
  new_file_set files(new_prefix);
  toc_writer toc;
  if (!open_rewrite(files, toc, h->dict, h->skip_interval)) return nullptr;
  // At context level 0 the record is a count and a position; above it a context and a paragraph
  // byte follow.
  const uint32_t data_len = h->ctx_level > 0 ? 4 : 2;
  std::vector<rec> recs;
  size_t fp = 0;
  for (uint32_t t = 0; t < p.nb_terms; ++t) {
    recs.clear();
    if (!p.marked[t]) {
      if (!term_records(recs, h, t)) return nullptr;
    } else {
      // field_pairs is sorted by term and then vdoc, so each marked term finds its records at the
      // cursor in the rising order toc.term asks for. A marked xybt term has no pairs here and is
      // written without postings; its documents are in the boolean lists.
      for (; fp < p.field_pairs.size() && p.field_pairs[fp].first == t; ++fp)
        recs.push_back({p.field_pairs[fp].second, kBoolData, data_len});
    }
    if (!toc.term(out.get(), t, recs)) return nullptr;
  }
  return finish_rewrite(files, toc, std::move(out), std::move(table), h, old_of_new, new_prefix);
}

// Re-attaches the concordance written under new_prefix to an in-place
// handle, mapped.
bool attach_new_ccd(vix* h, const char* new_prefix) {
  // Runs after install, when h->ccd is already the new header and only has to be attached to its
  // file. A handle without a concordance counts as success.
  if (!h->has_ccd || h->ccd == nullptr) return true;
  return attach_vix_ccd(h->ccd, (std::string(new_prefix) + ".ccd").c_str(), 1) != 0;
}

// ---- union ----

// Copies the contexts of `second` after those of main: records are taken
// byte for byte, or with their term ids renumbered through map.
bool union_contexts(FILE* f, vix* out, const vix* main, const vix* second,
                    const std::vector<uint32_t>* map) {
  uint64_t written = 0;
  if (!copy_contexts(f, out, main, all_vdocs(main), written)) return false;
  // Without a map both indexes number their terms alike, so the records can be copied as bytes.
  if (map == nullptr) return copy_contexts(f, out, second, all_vdocs(second), written);
  // Taken once main's contexts are in, so it is the shift for the second's: with 100 contexts in
  // main, a vdoc that began at context 7 begins at 107.
  const uint64_t main_contexts = out->context_offsets.size();
  const uint64_t nc = second->context_offsets.size();
  std::unique_ptr<vix_context_batch, free_fn<free_vix_context_batch>> batch(
      new_vix_context_batch());
  std::string record;
  for (uint32_t v = 0; v < second->docs->nb_vdocs; ++v)
    out->first_context.push_back(main_contexts + second->first_context[v]);
  for (uint64_t c = 0; c < nc; ++c) {
    const uint64_t from = second->context_offsets[c];
    const uint64_t to = c + 1 < nc ? second->context_offsets[c + 1] : second->ctx_size;
    if (second->ctx == nullptr || from > to || to > second->ctx_size) {
      p_throw(MV_ERROR, "corrupted index\n");
      return false;
    }
    record.clear();
    byte_reader in = make_byte_reader(second->ctx + from, to - from);
    // At level 2 only the list of ids is decoded; the bytes that follow it are copied unchanged.
    if (second->ctx_level == 2) {
      // u32 byte count S, then S bytes of term ids as varints.
      uint32_t s = 0;
      std::string ids;
      if (!br_read_u32(&in, &s) || s > br_remaining(&in)) {
        p_throw(MV_ERROR, "context corrupted\n");
        return false;
      }
      byte_reader body = make_byte_reader(in.pos, s);
      while (!br_at_end(&body)) {
        uint64_t id = 0;
        // An id beyond the map can't be renumbered, so the record is refused.
        if (br_read_varint64(&body, &id) != BR_OK || id >= map->size()) {
          p_throw(MV_ERROR, "context corrupted\n");
          return false;
        }
        uint8_t b[VARINT64_MAX_BYTES];
        ids.append(reinterpret_cast<const char*>(b),
                   static_cast<size_t>(encode_varint64(b, (*map)[id])));
      }
      // A renumbered id can take another number of bytes as a varint, so the byte count is taken
      // from the new list and not from the old record.
      const auto n = static_cast<uint32_t>(ids.size());
      record.append(reinterpret_cast<const char*>(&n), 4);
      record += ids;
      record.append(reinterpret_cast<const char*>(in.pos + s), br_remaining(&in) - s);
    } else {
      // Above level 2 the record goes through the batch, which is reused for every context: it is
      // read, its ids and skip symbols are renumbered, and it is written again.
      if (!read_record_vix_context_batch(batch.get(), second->ctx + from, to - from)) return false;
      for (uint32_t& id : batch->ids)
        if (id < map->size()) id = (*map)[id];
      for (uint32_t& id : batch->skip_symbols)
        if (id < map->size()) id = (*map)[id];
      batch->level = second->ctx_level;
      write_vix_context_batch(record, batch.get());
    }
    // Uses the running output size, since a renumbered record can differ in length from the one in
    // the second index.
    out->context_offsets.push_back(written);
    if (std::fwrite(record.data(), 1, record.size(), f) != record.size()) {
      p_throw(MV_ERROR, "can't open context file\n");
      return false;
    }
    written += record.size();
  }
  return true;
}

bool union_expo(new_file_set& files, const vix* main, const vix* second) {
  expander_own a(load_vix_wildcard_expander((main->prefix + ".expo").c_str()));
  expander_own b(load_vix_wildcard_expander((second->prefix + ".expo").c_str()));
  expander_own u;
  // With both expanders the file gets their union, with only one that one as it is. With neither,
  // no .expo file is written and the union goes on.
  if (a && b)
    u.reset(union_vix_wildcard_expander(a.get(), b.get()));
  else if (a || b)
    u = std::move(a ? a : b);
  if (!u) return true;
  FILE* f = files.open(".expo", "can't write expo file\n");
  if (f == nullptr) return false;
  if (!write_vix_wildcard_expander(f, u.get())) {
    p_throw(MV_ERROR, "can't write expo file\n");
    return false;
  }
  return true;
}

// The bytes a tokenizer writes, or an empty string when it cannot be written.
std::string tokenizer_bytes(tokenizer_o* t) {
  std::string out;
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (f == nullptr) return out;
  const int ok = write_tokenizer_o(t, f);
  // The pointer and size of a memory stream are settled once it is closed, so they are read only
  // after that. The buffer comes from the C library and is released with free.
  if (close_checked_file(f) && ok) out.assign(data, size);
  std::free(data);
  return out;
}

// A union keeps the main index's tokenizer, which cuts the searches of both
// parts: the second's terms must have been cut by the same one. Indexes
// whose tokenizers write different bytes are refused (raised; false).
bool same_tokenizers(const vix* main, const vix* second) {
  tokenizer_o* a = main->tokenizer;
  tokenizer_o* b = second->tokenizer;
  // The same object needs no comparison, and an index without a tokenizer gives nothing to
  // compare, so both cases are accepted.
  if (a == b || a == nullptr || b == nullptr) return true;
  if (a->kind == b->kind) {
    const std::string x = tokenizer_bytes(a);
    // An empty string means the tokenizer could not be written, so two failures don't pass as
    // equal.
    if (!x.empty() && x == tokenizer_bytes(b)) return true;
  }
  p_throw(MV_ERROR, "can't union indexes of different tokenizers\n");
  return false;
}

// The union with the second index's term t renumbered to map[t] (identity
// when map is null).
vix* unite(vix* main, vix* second, const char* new_prefix, const vix_alph* dict,
           const std::vector<uint32_t>* map, uint32_t nb_terms) {
  // Main's term ids stay as they are, so nb_terms must cover them and the mapped ids. A map must
  // have an entry for every term of the second index.
  if (main->ctx_level != second->ctx_level) {
    p_throw(MV_ERROR, "can't union indexes of different context levels\n");
    return nullptr;
  }
  // The boolean lists of the second document table hold term ids as well, so with a map they need
  // the same renumbering as the postings.
  docs_own table(map ? merge_remap_vix_docs(main->docs, second->docs, map->data(),
                                            static_cast<uint32_t>(map->size()))
                     : merge_vix_docs(main->docs, second->docs));
  if (!table) return nullptr;
  compute_date_break_vix(table.get());
  const uint32_t v1 = main->docs->nb_vdocs;
  // Merged id -> second id.
  std::vector<uint32_t> second_of(nb_terms, MV_NONE);
  // Turns the map around, because the postings are written in merged id order: map {5, 2} gives
  // second_of[5] = 0 and second_of[2] = 1. A term mapped to MV_NONE fails the range test and is
  // left out.
  for (uint32_t t = 0; t < second->nb_terms; ++t) {
    const uint32_t m = map ? (*map)[t] : t;
    if (m < nb_terms) second_of[m] = t;
  }
  vix_own out(new_result(main, new_prefix, nb_terms, false));
  new_file_set files(new_prefix);
  toc_writer toc;
  if (!open_rewrite(files, toc, dict, main->skip_interval)) return nullptr;
  std::vector<rec> recs;
  for (uint32_t t = 0; t < nb_terms; ++t) {
    recs.clear();
    if (!term_records(recs, main, t)) return nullptr;
    // Marks where the second index's records begin; only those are shifted by main's vdoc count.
    // With v1 = 500 its vdoc 0 becomes 500, which is above every vdoc of main, so the joined list
    // is already sorted.
    const size_t from = recs.size();
    if (second_of[t] != MV_NONE && !term_records(recs, second, second_of[t])) return nullptr;
    for (size_t i = from; i < recs.size(); ++i) recs[i].vdoc += v1;
    if (!toc.term(out.get(), t, recs)) return nullptr;
  }
  out->skips = std::move(toc.skips);
  out->toc_size = toc.written;
  if (main->ctx_level > 1) {
    FILE* ctx = files.open(".ctx", "can't open context file\n");
    if (ctx == nullptr || !union_contexts(ctx, out.get(), main, second, map)) return nullptr;
  }
  if (!union_expo(files, main, second)) return nullptr;
  out->docs = table.release();
  // Joined only when both parts have a concordance; otherwise the result has none.
  if (main->has_ccd && second->has_ccd && main->ccd != nullptr && second->ccd != nullptr) {
    files.written_elsewhere(".ccd");
    out->ccd = join_ccd_vix(main->ccd, main->prefix.c_str(), second->ccd, second->prefix.c_str(),
                            new_prefix);
    if (out->ccd == nullptr) return nullptr;
    out->has_ccd = 1;
    // As in select_ccd, main gets a copy of the code that the joined header now holds, so that it
    // can still read its own concordance.
    main->ccd->code = copy_hf_ascii(out->ccd->code);
  }
  if (!files.commit()) return nullptr;
  return out.release();
}

const char* term_text(const vix* h, uint32_t t) {
  return h->dict != nullptr ? get_term_vix_alph(h->dict, t) : nullptr;
}

// Id of text in dict without adding, or MV_NONE.
uint32_t find_term(vix_alph* dict, const char* text, std::string& scratch) {
  if (dict == nullptr || text == nullptr) return MV_NONE;
  // The lookup is given a writable copy of the text. The caller supplies scratch so that a loop
  // over many terms can reuse its memory.
  scratch = text;
  return lookup_vix_alph(dict, scratch.data(), 0, 0, 0, nullptr);
}

}  // namespace

// The line "doc7 <== color:red:dark" gives id "doc7", field "color" and value "red:dark", since
// only the first colon separates. Without the arrow the whole line is the assignment; without a
// colon it is all field and the value is empty. The 5 is the length of " <== ".
void parse_update_line_vix(vix_update_line& out, const std::string& line) {
  const size_t arrow = line.find(" <== ");
  out.has_id = arrow != std::string::npos;
  out.id = out.has_id ? line.substr(0, arrow) : "";
  const std::string assignment = out.has_id ? line.substr(arrow + 5) : line;
  const size_t colon = assignment.find(':');
  out.has_colon = colon != std::string::npos;
  out.field = assignment.substr(0, colon);
  out.value = out.has_colon ? assignment.substr(colon + 1) : "";
}

// Appends to out without clearing it. Returns 0 for a null path or a file that doesn't open. Empty
// lines are kept as empty strings, so callers skip them themselves.
int read_text_lines_vix(std::vector<std::string>& out, const char* path) {
  file_own f(path != nullptr ? std::fopen(path, "rb") : nullptr);
  if (!f) return 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  // getline enlarges and reuses one buffer over all lines, so it is freed once after the loop. A
  // last line without a line feed is returned as well.
  while ((n = getline(&line, &cap, f.get())) >= 0) {
    std::string s(line, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(std::move(s));
  }
  std::free(line);
  return 1;
}

// Gives the document's first vdoc in the field. A document out of range or an unknown field leaves
// the loop without a step and ends in the same raise as a field the document lacks.
uint32_t field_vdoc_vix(const vix* h, uint32_t doc, const char* field) {
  const vix_docs* t = h->docs;
  const uint32_t f = h->fields ? text_field_id_vix(field, h->fields) : MV_NONE;
  const uint32_t end = doc < t->nb_docs ? end_vdoc_vix_docs(t, doc) : t->nb_vdocs;
  for (uint32_t v = doc < t->nb_docs ? first_vdoc_vix_docs(t, doc) : end; f != MV_NONE && v < end;
       ++v)
    if (field_of_vdoc_vix_docs(t, v) == f) return v;
  p_throw(MV_ERROR,
          "can't update boolean terms in the field which is not originally in the document\n");
  return MV_NONE;
}

// ---- removal ----

vix* vix_delete_documents(vix* h, const char* id_file, const char* new_prefix) {
  // The result is a new handle that the caller owns; every document whose url is listed is
  // dropped, however often it is listed.
  if (refuse_kind(h, "can't delete documents on this index type\n")) return nullptr;
  if (refuse_patched(h, kPatchedDelete)) return nullptr;
  return rewrite_documents(h, docs_to_keep(h, id_file, 0), new_prefix);
}

int vix_delete_documents_in_place(vix* h, const char* id_file, const char* new_prefix,
                                  int per_listing) {
  if (refuse_kind(h, "can't delete documents on this index type\n")) return 0;
  if (refuse_patched(h, kPatchedDelete)) return 0;
  // The in-place form swaps the tables under the open handle, which is refused for any mmap level
  // but 0.
  if (h->mmap_level != 0) {
    p_throw(MV_ERROR, "can't do this operation with mmaped index");
    return 0;
  }
  // h is changed only after the rewrite has committed its files: a null result returns before
  // install.
  vix_own r(rewrite_documents(h, docs_to_keep(h, id_file, per_listing), new_prefix));
  if (!r) return 0;
  install(h, r.get());
  return attach_new_ccd(h, new_prefix) ? 1 : 0;
}

int vix_delete_all_listed_documents(vix* h, const char* id_file, const char* new_prefix) {
  return vix_delete_documents_in_place(h, id_file, new_prefix, 0);
}

// ---- boolean updates ----

int compare_update_pairs(const void* a, const void* b) {
  // Compares pairs of uint32 by the first and then the second number, in the form qsort takes. It
  // tests with < because the difference of two unsigned values would wrap.
  const auto* x = static_cast<const uint32_t*>(a);
  const auto* y = static_cast<const uint32_t*>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
  return 0;
}

vix* vix_update_boolean_terms(vix* h, const char* update_file, const char* new_prefix,
                              void* /*context*/) {
  return update_boolean_terms(h, update_file, new_prefix);
}

int vix_update_boolean_terms_in_place(vix* h, const char* update_file, const char* new_prefix,
                                      void* /*context*/) {
  // update_boolean_terms makes this test again, but mmap_level is read before that call, so a null
  // handle has to be caught here.
  if (refuse_kind(h, "can't delete documents on this index type\n")) return 0;
  if (h->mmap_level != 0) {
    p_throw(MV_ERROR, "can't do this operation with mmaped index");
    return 0;
  }
  vix_own r(update_boolean_terms(h, update_file, new_prefix));
  if (!r) return 0;
  install(h, r.get());
  return attach_new_ccd(h, new_prefix) ? 1 : 0;
}

// ---- date order ----

int compare_date_pairs(const void* a, const void* b) { return compare_update_pairs(a, b); }

vix* vix_sort_by_date(vix* h, const char* new_prefix) {
  if (refuse_kind(h, "can't sort index on this index type\n")) return nullptr;
  // The old number as second key keeps documents of equal date in their old order: dates {30, 10,
  // 30} give the list {1, 0, 2}.
  std::vector<std::pair<uint32_t, uint32_t>> order(h->docs->nb_docs);
  for (uint32_t d = 0; d < order.size(); ++d) order[d] = {h->docs->dates[d], d};
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> docs(order.size());
  for (size_t i = 0; i < order.size(); ++i) docs[i] = order[i].second;
  return rewrite_documents(h, docs, new_prefix);
}

int check_date_order_vix(std::string* out_id, uint32_t* out_date, const vix* h) {
  if (refuse_kind(h, "only local index is allowed\n")) return 0;
  const vix_docs* t = h->docs;
  // The break expected from the dates: the vdoc count when no document is out of order, else the
  // first vdoc of the first one that is. With dates 10, 20, 15 that is document 2.
  uint32_t expected = t->nb_vdocs;
  uint32_t found = MV_NONE;
  for (uint32_t d = 1; d < t->nb_docs && found == MV_NONE; ++d)
    if (t->dates[d] < (d == 1 ? 0 : t->dates[d - 1])) {
      found = d;
      expected = first_vdoc_vix_docs(t, d);
    }
  // Checked before the order is reported, so a caller can tell the two failures apart: a wrong
  // break raises and empties the id, while documents out of order raise nothing and fill in the id
  // and date.
  if (t->garbage_break != expected) {
    if (out_id) out_id->clear();
    p_throw(MV_ERROR, "wrong garbage break\n");
    return 0;
  }
  if (found == MV_NONE) return 1;
  if (out_date) *out_date = t->dates[found];
  if (out_id) *out_id = get_url_vix_docs(t, found);
  return 0;
}

// ---- union ----

namespace {

// Both indexes must give the same id to the same term, since unite is called without a map and
// joins postings by id alone.
vix* union_shared_dictionary(vix* main, vix* second, const char* new_prefix) {
  vix_alph* dict = second->dict ? second->dict : main->dict;
  // A dictionary with a parent first has its terms appended to that parent, and it is the parent
  // that is written to the new set.
  if (dict != nullptr && dict->parent != nullptr && !append_vix_alph(dict->parent, dict))
    return nullptr;
  const vix_alph* written = dict != nullptr && dict->parent != nullptr ? dict->parent : dict;
  vix* r =
      unite(main, second, new_prefix, written, nullptr, std::max(main->nb_terms, second->nb_terms));
  // unite leaves the dictionary out of the result, so the second's is attached here and counted
  // for its new holder.
  if (r != nullptr && second->dict != nullptr) {
    r->dict = second->dict;
    ++r->dict->refcount;
  }
  return r;
}

bool refuse_union(const vix* main, const vix* second) {
  // The order matters: same_tokenizers reads both handles and may run only after refuse_kind has
  // passed each of them.
  return refuse_kind(main, "can't union non-local indexes\n") ||
         refuse_kind(second, "can't union non-local indexes\n") || !same_tokenizers(main, second);
}

}  // namespace

vix* vix_union_shared_dictionary(vix* main, vix* second, const char* new_prefix) {
  if (refuse_union(main, second)) return nullptr;
  return union_shared_dictionary(main, second, new_prefix);
}

vix* vix_union(vix* main, vix* second, const char* new_prefix, int force_merge, void* /*context*/) {
  if (refuse_union(main, second)) return nullptr;
  // The shared way needs a second dictionary that is not frozen. A frozen or absent one, or
  // force_merge, leads to the merge by term text below.
  if (force_merge == 0 && second->dict != nullptr && !second->dict->frozen)
    return union_shared_dictionary(main, second, new_prefix);
  alph_own merged(new_vix_alph());
  std::string text;
  // Main's terms go first into an empty dictionary, so term t has to receive id t. A text that
  // occurs twice would get its earlier id and is refused, because unite keeps main's ids
  // unchanged.
  for (uint32_t t = 0; t < main->nb_terms; ++t) {
    const char* s = term_text(main, t);
    text = s != nullptr ? s : "";
    if (s == nullptr || lookup_vix_alph(merged.get(), text.data(), 1, 0, 1, nullptr) != t) {
      p_throw(MV_ERROR, "wrong mapping for main index alph\n");
      return nullptr;
    }
  }
  std::vector<uint32_t> map(second->nb_terms, MV_NONE);
  for (uint32_t t = 0; t < second->nb_terms; ++t) {
    const char* s = term_text(second, t);
    if (s == nullptr) continue;  // an id without text has no posting to move
    text = s;
    // A text that main also has gets main's id, a new one the next free id: main {a, b} and second
    // {b, c} give the map {1, 2} and three merged terms.
    map[t] = lookup_vix_alph(merged.get(), text.data(), 1, 0, 1, nullptr);
    if (map[t] == MV_NONE) return nullptr;
  }
  const uint32_t n = std::max(merged->nb_terms, main->nb_terms);
  return unite(main, second, new_prefix, merged.get(), &map, n);
}

// ---- containment ----

int vix_contains_index(vix* big, vix* small, void* /*context*/) {
  if (refuse_kind(big, "can't do this operation on non-local index\n") ||
      refuse_kind(small, "can't do this operation on non-local index\n"))
    return 0;
  const vix_docs* bt = big->docs;
  const vix_docs* st = small->docs;
  if (!same_docs_vix_docs(bt, st)) return 0;
  std::string scratch;
  // Candidate term -> container term.
  std::vector<uint32_t> map(small->nb_terms, MV_NONE);
  // Looked up without adding, so the container's dictionary stays as it is. A term it lacks gets
  // MV_NONE, which leads to a refusal only where that term is used.
  for (uint32_t t = 0; t < small->nb_terms; ++t)
    map[t] = find_term(big->dict, term_text(small, t), scratch);
  std::unordered_map<std::string, uint32_t> doc_map;
  for (uint32_t d = 0; d < bt->nb_docs; ++d) doc_map[get_url_vix_docs(bt, d)] = d;
  std::vector<uint32_t> vdoc_map(st->nb_vdocs, MV_NONE);
  for (uint32_t d = 0; d < st->nb_docs; ++d) {
    // Relies on same_docs_vix_docs having accepted both tables, so the url is expected to be in
    // the map.
    const uint32_t b = doc_map[get_url_vix_docs(st, d)];
    if (bt->dates[b] != st->dates[d]) return 0;
    if (bt->has_end_dates && st->has_end_dates && bt->end_dates[b] != st->end_dates[d]) return 0;
    const uint32_t s_end = end_vdoc_vix_docs(st, d);
    const uint32_t b_end = end_vdoc_vix_docs(bt, b);
    for (uint32_t v = first_vdoc_vix_docs(st, d); v < s_end; ++v) {
      // vdocs are matched by their place within the document: when it starts at 10 here and at 40
      // in the container, vdoc 12 is paired with 42, which must lie in the same document and have
      // the same field.
      const uint32_t w = first_vdoc_vix_docs(bt, b) + (v - first_vdoc_vix_docs(st, d));
      if (w >= b_end || field_of_vdoc_vix_docs(bt, w) != field_of_vdoc_vix_docs(st, v)) return 0;
      vdoc_map[v] = w;
    }
    const uint32_t *s_ids = nullptr, *b_ids = nullptr;
    const uint32_t ns = get_bterms_vix_docs(&s_ids, st, d);
    const uint32_t nb = get_bterms_vix_docs(&b_ids, bt, b);
    // Each boolean term of the candidate must be among the container's for that document; further
    // ones in the container don't matter.
    for (uint32_t i = 0; i < ns; ++i)
      if (s_ids[i] >= map.size() || std::find(b_ids, b_ids + nb, map[s_ids[i]]) == b_ids + nb)
        return 0;
  }
  // Every occurrence of the candidate, at the container's vdoc.
  std::vector<vix_posting> sp, bp;
  for (uint32_t t = 0; t < small->nb_terms; ++t) {
    // A term without postings has nothing to be contained, even when the container doesn't know
    // it.
    if (small->df[t] == 0) continue;
    const uint32_t b = map[t];
    // The count is compared first because it is cheap: a term found in fewer vdocs can't cover the
    // candidate's, so its postings need not be read.
    if (b == MV_NONE || b >= big->nb_terms || big->df[b] < small->df[t]) return 0;
    if (!read_term_postings_vix(sp, small, t) || !read_term_postings_vix(bp, big, b)) return 0;
    for (const vix_posting& p : sp) {
      const uint32_t w = p.vdoc < vdoc_map.size() ? vdoc_map[p.vdoc] : MV_NONE;
      // The binary search needs the container's postings in rising vdoc order. The positions must
      // match exactly, so a further occurrence in the container's vdoc is a refusal too.
      auto it = std::lower_bound(bp.begin(), bp.end(), w,
                                 [](const vix_posting& x, uint32_t y) { return x.vdoc < y; });
      if (it == bp.end() || it->vdoc != w || it->positions != p.positions) return 0;
    }
  }
  return 1;
}

// ---- set totals ----

int global_update_index_set(const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) {
    p_throw(MV_ERROR, "I can only update a set of local index\n");
    return 0;
  }
  std::vector<vix*> loaded;
  for (const std::string& p : prefixes) {
    loaded.push_back(load_vix_prefix(p.c_str(), 0));
    // The null entry is taken off first, so that the loop frees only handles that did load.
    if (loaded.back() == nullptr) {
      loaded.pop_back();
      for (vix* h : loaded) free_vix(h, 0);
      return 0;
    }
  }
  // The set's total and every term's count over the set, as the global
  // update of a composite of the same indexes works them out; each index
  // records both (P.gdf first, then the total in P.idx), so that a server
  // of one index ranks as one index of the set.
  vix_own set(new_composite_vix(loaded.data(), static_cast<uint32_t>(loaded.size())));
  // Until the composite exists the loaded handles have to be freed one by one; after that its
  // release stands for them and the later returns free nothing themselves.
  if (!set) {
    for (vix* h : loaded) free_vix(h, 0);
    return 0;
  }
  // Works out the totals over all parts before any file is touched, so a failure here leaves every
  // index's files as they were.
  if (!global_update_vix(set.get())) return 0;
  for (size_t i = 0; i < prefixes.size(); ++i) {
    // The parts are in the order of loaded, so part i belongs to prefixes[i].
    vix* h = set->parts[i];
    if (!write_set_counts_vix(prefixes[i].c_str(), h) || !write_idx_vix(prefixes[i].c_str(), h))
      return 0;
  }
  return 1;
}
