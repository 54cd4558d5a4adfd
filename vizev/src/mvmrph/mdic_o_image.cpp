// Memory images of the affix and chained dictionaries and of the pattern
// segmenter.
#include "mvmrph/mdic_o_image.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

// Deleter behind fso_own: a packed copy is handed to free_fso when the imageable's map goes, or at
// once when of() turns the copy down.
struct fso_release {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_release>;

// Shared by size_of, write_image and the relocation dispatch. __FILE__ and __LINE__ expand here,
// so a report names this place and not the caller.
void invalid_type() {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "Invalid object type");
}

// The automata of an object in a form that has an image: their own, or a
// packed copy for word-list automata (each distinct automaton packed once).
class imageable {
 public:
  // The form of f to lay out; null for an absent f. Clears ok() when f has
  // no image form.
  FSOBJECT* of(FSOBJECT* f) {
    if (f == nullptr) return nullptr;
    // An automaton that has both callbacks is used as it is: it gets no entry in the map and its
    // ownership does not change.
    if (f->serializedSize != nullptr && f->serialize != nullptr) return f;
    // The lookup makes the size pass and the layout pass share one packed object, so both ask the
    // same automaton for its byte count and the totals can agree.
    auto it = packed_.find(f);
    if (it != packed_.end()) return it->second.get();
    fso_own p(fso_at_l13_to_at_dir_13(f));
    FSOBJECT* got = p.get();
    // A failed conversion, or a result that lacks a callback, clears ok_ for good, and p frees the
    // result on return. The null returned looks just like the one for an absent member, so callers
    // must consult ok() to tell the two apart.
    if (got == nullptr || got->serializedSize == nullptr || got->serialize == nullptr) {
      ok_ = false;
      return nullptr;
    }
    // The raw pointer was taken before this move because p is empty afterwards. The map entry
    // keeps the copy alive until the imageable is destroyed.
    packed_.emplace(f, std::move(p));
    return got;
  }
  // Rounded up because members start at 8-byte boundaries: an automaton of 20 bytes counts as 24.
  // An absent one counts as 0, as lay_fso reserves nothing for it.
  uint64_t size(FSOBJECT* f) {
    FSOBJECT* g = of(f);
    return g == nullptr ? 0 : align8(g->serializedSize(g));
  }
  bool ok() const { return ok_; }

 private:
  std::unordered_map<FSOBJECT*, fso_own> packed_;
  bool ok_ = true;
};

// Reserves room and lets the automaton write itself there, then returns its address for the
// parent's pointer word. The bytes cannot be built elsewhere and moved in, since the automaton may
// store addresses of its own position.
uint64_t lay_fso(image_layout& l, imageable& im, FSOBJECT* f) {
  FSOBJECT* g = im.of(f);
  if (g == nullptr) return 0;
  const uint64_t n = g->serializedSize(g);
  void* at = l.reserve(n);
  g->serialize(g, at);
  return reinterpret_cast<uintptr_t>(at);
}

uint64_t strings_size(const d_strings* s) { return align8(size_d_strings_image(s)); }

// A d_strings image at the layout's next offset (the layout's base is its
// buffer's address: the copy lays pointers out as addresses).
uint64_t lay_strings(image_layout& l, const d_strings* s) {
  // An absent list takes no room; its pointer word becomes 0, which relocate_affix reads back as
  // an absent member.
  if (s == nullptr) return 0;
  uint64_t stored = 0;
  void* at = l.reserve(size_d_strings_image(s), &stored);
  copy_d_strings_image(at, s);
  return stored;
}

// ---- variant 1 ----

uint64_t affix_size(const mdic_o_affix* d, imageable& im) {
  // With 3 entries the fixed part is 64 bytes for the record and 4 tables of 24 bytes, 160 in all;
  // the member images come on top. The sum must follow lay_affix exactly, or lay_out reports
  // failure.
  const uint64_t n = d->stems.size();
  uint64_t size = align8(sizeof(mdic_o_affix_image)) + 4 * align8(n * 8);
  for (const auto* t : {&d->stems, &d->prefixes, &d->suffixes})
    for (FSOBJECT* f : *t) size += im.size(f);
  for (const d_strings* s : d->infos) size += strings_size(s);
  return size;
}

// affix_size and lay_affix take the entry count from stems alone and index the other vectors with
// it, so unequal lengths have to be refused before either runs.
bool affix_consistent(const mdic_o_affix* d) {
  const size_t n = d->stems.size();
  return d->prefixes.size() == n && d->suffixes.size() == n && d->infos.size() == n;
}

uint64_t lay_affix(image_layout& l, const mdic_o_affix* d, imageable& im) {
  auto* rec = static_cast<mdic_o_affix_image*>(l.reserve(sizeof(mdic_o_affix_image)));
  const size_t n = d->stems.size();
  rec->code = 1;
  rec->entries = static_cast<uint32_t>(n);
  // tables and members run in parallel: the address of the table built from members[t] is stored
  // in the record field that tables[t] points to.
  uint64_t* tables[3] = {&rec->stems, &rec->prefixes, &rec->suffixes};
  const std::vector<FSOBJECT*>* members[3] = {&d->stems, &d->prefixes, &d->suffixes};
  for (int t = 0; t < 3; ++t) {
    // The table is reserved before its members so that it precedes them in the image. The slots
    // can be filled while further room is reserved, because the layout advances through one fixed
    // buffer and nothing moves.
    auto* pointers = static_cast<uint64_t*>(l.reserve(n * 8, tables[t]));
    for (size_t i = 0; i < n; ++i) pointers[i] = lay_fso(l, im, (*members[t])[i]);
  }
  auto* pointers = static_cast<uint64_t*>(l.reserve(n * 8, &rec->infos));
  for (size_t i = 0; i < n; ++i) pointers[i] = lay_strings(l, d->infos[i]);
  return l.at;
}

// ---- variant 2 ----

bool chain_consistent(const mdic_o_chain* d) {
  // chain_size and lay_chain index dictionaries and infos with the chain ids without a test of
  // their own, so each id used in a chain is checked here for range and for a dictionary and an
  // info list behind it.
  if (d->infos.size() != d->dictionaries.size()) return false;
  for (const auto& c : d->chains)
    for (uint32_t id : c)
      if (id >= d->dictionaries.size() || d->dictionaries[id] == nullptr || d->infos[id] == nullptr)
        return false;
  return true;
}

uint64_t chain_size(const mdic_o_chain* d, imageable& im) {
  const uint64_t c = d->chains.size();
  uint64_t size = align8(sizeof(mdic_o_chain_image)) + align8(c * 4) + 3 * align8(c * 8);
  // Members are counted once per use, as lay_chain writes them. Chains {0, 2} and {2} count
  // dictionary 2 twice here, and the loop over the distinct dictionaries below adds it a third
  // time.
  for (const auto& chain : d->chains) {
    size += 2 * align8(chain.size() * 8) + align8(chain.size() * 4);
    for (uint32_t id : chain) size += im.size(d->dictionaries[id]) + strings_size(d->infos[id]);
  }
  const uint64_t n = d->dictionaries.size();
  size += 2 * align8(n * 8);
  for (size_t i = 0; i < n; ++i) size += im.size(d->dictionaries[i]) + strings_size(d->infos[i]);
  return size;
}

// Sections must be laid in this order and with these sizes to match chain_size. Three tables of
// per-chain pointers come first (automata, infos, ids), followed by the two tables of distinct
// members.
uint64_t lay_chain(image_layout& l, const mdic_o_chain* d, imageable& im) {
  auto* rec = static_cast<mdic_o_chain_image*>(l.reserve(sizeof(mdic_o_chain_image)));
  const size_t c = d->chains.size();
  const size_t n = d->dictionaries.size();
  rec->code = 2;
  rec->chains = static_cast<uint32_t>(c);
  rec->dictionaries = static_cast<uint32_t>(n);
  auto* lengths = static_cast<uint32_t*>(l.reserve(c * 4, &rec->chain_lengths));
  for (size_t j = 0; j < c; ++j) lengths[j] = static_cast<uint32_t>(d->chains[j].size());
  auto* automata = static_cast<uint64_t*>(l.reserve(c * 8, &rec->chain_automata));
  for (size_t j = 0; j < c; ++j) {
    // The row's address goes straight into the chain's slot of the outer table, and the row is
    // then filled with the addresses of its automata. A dictionary met again is laid out afresh,
    // not pointed to twice.
    auto* row = static_cast<uint64_t*>(l.reserve(d->chains[j].size() * 8, &automata[j]));
    for (size_t k = 0; k < d->chains[j].size(); ++k)
      row[k] = lay_fso(l, im, d->dictionaries[d->chains[j][k]]);
  }
  auto* infos = static_cast<uint64_t*>(l.reserve(c * 8, &rec->chain_infos));
  for (size_t j = 0; j < c; ++j) {
    auto* row = static_cast<uint64_t*>(l.reserve(d->chains[j].size() * 8, &infos[j]));
    for (size_t k = 0; k < d->chains[j].size(); ++k)
      row[k] = lay_strings(l, d->infos[d->chains[j][k]]);
  }
  auto* ids = static_cast<uint64_t*>(l.reserve(c * 8, &rec->chain_ids));
  // The ids are what relocation rebuilds the chains from; the rows of automata and info pointers
  // above are then just checked.
  for (size_t j = 0; j < c; ++j) ids[j] = l.place(d->chains[j].data(), d->chains[j].size() * 4);
  auto* dictionaries = static_cast<uint64_t*>(l.reserve(n * 8, &rec->dictionary_automata));
  for (size_t i = 0; i < n; ++i) dictionaries[i] = lay_fso(l, im, d->dictionaries[i]);
  auto* dinfos = static_cast<uint64_t*>(l.reserve(n * 8, &rec->dictionary_infos));
  for (size_t i = 0; i < n; ++i) dinfos[i] = lay_strings(l, d->infos[i]);
  return l.at;
}

// ---- variant 3 ----

uint64_t table_size(const std::vector<std::vector<uint32_t>>& t) {
  // Rows of 3, 0 and 1 values take 24 bytes of pointers, 16 + 0 + 8 bytes of rows and 16 bytes of
  // counts, 64 in all. The empty row adds nothing, in step with lay_table.
  uint64_t n = align8(t.size() * 8);
  for (const auto& row : t) n += align8(row.size() * 4);
  return n + align8(t.size() * 4);  // the counts
}

bool pattern_consistent(const mdic_o_segmenter* d) {
  // Roots and tags must agree row by row, not just in number of rows, because the image keeps a
  // single count array that serves both tables.
  if (d->main == nullptr || d->roots.size() != d->tags.size()) return false;
  for (size_t i = 0; i < d->roots.size(); ++i)
    if (d->roots[i].size() != d->tags[i].size()) return false;
  return true;
}

uint64_t pattern_size(const mdic_o_segmenter* d, imageable& im) {
  uint64_t n = align8(sizeof(mdic_o_pattern_image));
  for (FSOBJECT* f : {d->patterns, d->main, d->grammar}) n += im.size(f);
  // table_size includes a count array for each of the three tables, while lay_pattern passes null
  // counts for the tags, so that array is taken off again.
  n += table_size(d->replacements) + table_size(d->roots) + table_size(d->tags) -
       align8(d->tags.size() * 4);  // one count array for roots and tags
  return n + align8(d->pool.size());
}

// Lays out a table: pointers, then each row; the counts go to *counts.
uint64_t lay_table(image_layout& l, const std::vector<std::vector<uint32_t>>& t, uint64_t* counts) {
  // An empty row stores pointer 0 and takes no room; read_table skips it by its count and does not
  // look at the pointer. The counts follow the rows, and an empty table is returned as 0 instead
  // of the layout's current position.
  uint64_t stored = 0;
  auto* pointers = static_cast<uint64_t*>(l.reserve(t.size() * 8, &stored));
  for (size_t i = 0; i < t.size(); ++i)
    pointers[i] = t[i].empty() ? 0 : l.place(t[i].data(), t[i].size() * 4);
  if (counts != nullptr) {
    std::vector<uint32_t> n;
    for (const auto& row : t) n.push_back(static_cast<uint32_t>(row.size()));
    *counts = l.place(n.data(), n.size() * 4);
  }
  return t.empty() ? 0 : stored;
}

// The calls below fix the order of the sections in the image. analysis_counts is written from the
// roots and also describes the tags, which pattern_consistent has shown to have the same row
// lengths.
uint64_t lay_pattern(image_layout& l, const mdic_o_segmenter* d, imageable& im) {
  auto* rec = static_cast<mdic_o_pattern_image*>(l.reserve(sizeof(mdic_o_pattern_image)));
  rec->code = 3;
  rec->extra_refs = 0;
  rec->patterns = lay_fso(l, im, d->patterns);
  rec->replacement_entries = static_cast<uint32_t>(d->replacements.size());
  rec->replacement_table = lay_table(l, d->replacements, &rec->replacement_counts);
  rec->main = lay_fso(l, im, d->main);
  rec->main_entries = static_cast<uint32_t>(d->roots.size());
  rec->root_table = lay_table(l, d->roots, &rec->analysis_counts);
  rec->tag_table = lay_table(l, d->tags, nullptr);
  rec->grammar = lay_fso(l, im, d->grammar);
  rec->pool = l.place(d->pool.data(), d->pool.size());
  rec->pool_size = d->pool.size();
  return l.at;
}

// ---- dispatch ----

// The size of the object's image (0 after a raise), with its automata made
// imageable in im.
uint64_t size_of(const mdic_o* o, imageable& im) {
  // The code selects the cast below, so an object with another code must not get past this test.
  // The casts work because a variant begins with the common head, which is also what free_mdic_o
  // is given.
  if (o == nullptr || o->code < 1 || o->code > 3) {
    invalid_type();
    return 0;
  }
  uint64_t size = 0;
  bool consistent = true;
  switch (o->code) {
    case 1: {
      const auto* d = reinterpret_cast<const mdic_o_affix*>(o);
      consistent = affix_consistent(d);
      if (consistent) size = affix_size(d, im);
      break;
    }
    case 2: {
      const auto* d = reinterpret_cast<const mdic_o_chain*>(o);
      consistent = chain_consistent(d);
      if (consistent) size = chain_size(d, im);
      break;
    }
    default: {
      const auto* d = reinterpret_cast<const mdic_o_segmenter*>(o);
      consistent = pattern_consistent(d);
      if (consistent) size = pattern_size(d, im);
      break;
    }
  }
  // Consistency comes first because the size functions were skipped for an inconsistent object,
  // leaving size at 0 with nothing learned about its automata.
  if (!consistent) {
    P_THROWF(MV_ERROR, "Invalid dictionary object.\n");
    return 0;
  }
  // Tested after the sums: an automaton without an image form has added 0 to size, so the total is
  // too small to lay out.
  if (!im.ok()) {
    P_THROWF(MV_ERROR, "Unknown subobject type\n");
    return 0;
  }
  return size;
}

// The image laid out at buffer: the record's size and self address are
// filled last. Returns the bytes used, or 0 when they differ from size.
uint64_t lay_out(void* buffer, const mdic_o* o, imageable& im, uint64_t size) {
  // The buffer's own address is the base of the stored pointers. It is kept in self_address too,
  // so that relocation can work out how far the bytes have moved. The imageable must be the one
  // size_of used, as it holds the packed copies.
  image_layout l{static_cast<char*>(buffer), reinterpret_cast<uintptr_t>(buffer), 0};
  const auto self = reinterpret_cast<uintptr_t>(buffer);
  switch (o->code) {
    case 1: {
      lay_affix(l, reinterpret_cast<const mdic_o_affix*>(o), im);
      auto* rec = static_cast<mdic_o_affix_image*>(buffer);
      rec->image_size = size;
      rec->self_address = self;
      break;
    }
    case 2: {
      lay_chain(l, reinterpret_cast<const mdic_o_chain*>(o), im);
      auto* rec = static_cast<mdic_o_chain_image*>(buffer);
      rec->image_size = size;
      rec->self_address = self;
      break;
    }
    default: {
      lay_pattern(l, reinterpret_cast<const mdic_o_segmenter*>(o), im);
      auto* rec = static_cast<mdic_o_pattern_image*>(buffer);
      rec->image_size = size;
      rec->self_address = self;
      break;
    }
  }
  // The two passes are written separately; this comparison turns any disagreement between them
  // into a failure result.
  return l.at == size ? size : 0;
}

uint64_t write_image(FILE* stream, const mdic_o* o, uint32_t code) {
  // Stricter than size_of, which accepts codes 1 to 3: a writer takes just the variant it is named
  // for.
  if (o == nullptr || o->code != code) {
    invalid_type();
    return 0;
  }
  imageable im;
  const uint64_t size = size_of(o, im);
  if (size == 0) return 0;
  // The automata lay themselves out at their addresses in the buffer: the
  // image's pointers become file positions as it is written.
  struct job {
    const mdic_o* o;
    imageable* im;
    uint64_t size;
  } const j{o, &im, size};
  // The lambda captures nothing, so the object, the imageable and the size travel through the job
  // pointer. All three live in this frame and outlast the call.
  return write_memory_laid_out_image(
      stream, size,
      [](void* buffer, const void* p) {
        const auto* x = static_cast<const job*>(p);
        return lay_out(buffer, x->o, *x->im, x->size);
      },
      &j);
}

// ---- relocation ----

// The pieces an image's members are rebuilt with.
struct relocation {
  const image_reloc* r;
  plmr* pool;

  // An automaton at a stored pointer; a stored 0 gives null and succeeds
  // only when the member may be absent.
  bool automaton(uint64_t stored, bool optional, FSOBJECT** out) const {
    const void* at = nullptr;
    // On a stored 0 *out is left untouched, so callers pass a slot that already holds null.
    if (stored == 0) return optional;
    if (!image_rebase(r, stored, 1, 8, 8, &at) || at == nullptr) return false;
    *out = offset_pointers_fsobject_with_plmr(at, r, pool);
    // Counts the new object's hold on the automaton, which free_mdic_o gives up later.
    if (*out != nullptr) ++(*out)->refcount;
    return *out != nullptr;
  }
  // A heap copy of the info list at a stored pointer (the list's bytes are
  // checked by its own relocation).
  bool strings(uint64_t stored, bool optional, d_strings** out) const {
    const void* at = nullptr;
    if (stored == 0) return optional;
    if (!image_rebase(r, stored, 1, sizeof(d_strings), 8, &at) || at == nullptr) return false;
    // w is an intermediate list whose strings are copied by the clone. Its two arrays and its
    // record are freed even when cloning fails, and the result is tested after that. The object's
    // info lists therefore do not depend on the image bytes.
    d_strings* w = offset_pointers_d_strings(at, r);
    if (w == nullptr) return false;
    *out = clone_d_strings(w);
    mem_free(w->offsets);
    mem_free(w->buffer);
    mem_free(w);
    return *out != nullptr;
  }
  // n pointer words at a stored pointer (none needed when n is 0).
  const uint64_t* pointers(uint64_t stored, uint64_t n, bool* ok) const {
    const void* at = nullptr;
    // A null result for n of 0 is not a failure, so callers must test *ok and not the pointer. *ok
    // is set to false but not back to true, which lets a run of calls share one flag and be tested
    // once at the end.
    if (n == 0) return nullptr;
    if (!image_rebase(r, stored, n, 8, 8, &at) || at == nullptr) *ok = false;
    return static_cast<const uint64_t*>(at);
  }
  const uint32_t* words(uint64_t stored, uint64_t n, bool* ok) const {
    const void* at = nullptr;
    if (n == 0) return nullptr;
    if (!image_rebase(r, stored, n, 4, 4, &at) || at == nullptr) *ok = false;
    return static_cast<const uint32_t*>(at);
  }
};

// Besides fitting in the given bytes, image_size has to cover the record itself: an affix image
// that claims 40 bytes is refused, as its record alone takes 64.
template <class T>
bool read_record(const image_reloc* r, const void* image, T* rec) {
  std::memcpy(rec, image, sizeof *rec);
  // The image must lie whole inside the bytes given.
  return image_check(r, image, sizeof *rec, 8) && rec->image_size >= sizeof *rec &&
         image_check(r, image, rec->image_size, 8);
}

mdic_o* relocate_affix(const void* image, const relocation& x) {
  mdic_o_affix_image rec;
  if (!read_record(x.r, image, &rec)) return nullptr;
  // The guard releases the half-built object through free_mdic_o on each early or failed return;
  // success ends with release().
  std::unique_ptr<mdic_o_affix, free_fn<[](mdic_o_affix* d) { free_mdic_o(&d->head); }>> d(
      new_affix_mdic_o());
  if (!d) return nullptr;
  bool ok = true;
  const uint64_t n = rec.entries;
  const uint64_t* stems = x.pointers(rec.stems, n, &ok);
  const uint64_t* prefixes = x.pointers(rec.prefixes, n, &ok);
  const uint64_t* suffixes = x.pointers(rec.suffixes, n, &ok);
  const uint64_t* infos = x.pointers(rec.infos, n, &ok);
  // The four vectors grow together, with nulls, before any slot is filled. If a member fails, the
  // guard then frees an object of equal-length vectors in which the members not rebuilt are null.
  // The first failure ends the loop.
  for (uint64_t i = 0; ok && i < n; ++i) {
    d->stems.push_back(nullptr);
    d->prefixes.push_back(nullptr);
    d->suffixes.push_back(nullptr);
    d->infos.push_back(nullptr);
    ok = x.automaton(stems[i], true, &d->stems[i]) &&
         x.automaton(prefixes[i], true, &d->prefixes[i]) &&
         x.automaton(suffixes[i], true, &d->suffixes[i]) && x.strings(infos[i], true, &d->infos[i]);
  }
  return ok ? &d.release()->head : nullptr;
}

mdic_o* relocate_chain(const void* image, const relocation& x) {
  mdic_o_chain_image rec;
  if (!read_record(x.r, image, &rec)) return nullptr;
  std::unique_ptr<mdic_o_chain, free_fn<[](mdic_o_chain* d) { free_mdic_o(&d->head); }>> d(
      new_chain_mdic_o());
  if (!d) return nullptr;
  bool ok = true;
  const uint64_t c = rec.chains;
  const uint64_t n = rec.dictionaries;
  const uint32_t* lengths = x.words(rec.chain_lengths, c, &ok);
  const uint64_t* automata = x.pointers(rec.chain_automata, c, &ok);
  const uint64_t* infos = x.pointers(rec.chain_infos, c, &ok);
  const uint64_t* ids = x.pointers(rec.chain_ids, c, &ok);
  const uint64_t* dictionaries = x.pointers(rec.dictionary_automata, n, &ok);
  const uint64_t* dinfos = x.pointers(rec.dictionary_infos, n, &ok);
  // The distinct members come first: they are the ones the object owns, and here neither the
  // automaton nor the info list may be absent.
  for (uint64_t i = 0; ok && i < n; ++i) {
    d->dictionaries.push_back(nullptr);
    d->infos.push_back(nullptr);
    ok = x.automaton(dictionaries[i], false, &d->dictionaries[i]) &&
         x.strings(dinfos[i], false, &d->infos[i]);
  }
  for (uint64_t j = 0; ok && j < c; ++j) {
    const uint64_t k = lengths[j];
    const uint32_t* row = x.words(ids[j], k, &ok);
    // The positions' own copies of their members must lie in the image;
    // the chain is rebuilt over the distinct members by id.
    const uint64_t* at = x.pointers(automata[j], k, &ok);
    const uint64_t* in = x.pointers(infos[j], k, &ok);
    for (uint64_t p = 0; ok && p < k; ++p) {
      const void* member = nullptr;
      // The id is checked against n because the chain will index the rebuilt members with it. The
      // pointers of this position are checked but build nothing: chains {0, 2} and {2} share one
      // rebuilt dictionary 2.
      ok = row[p] < n && image_rebase(x.r, at[p], 1, 8, 8, &member) && member != nullptr &&
           image_rebase(x.r, in[p], 1, sizeof(d_strings), 8, &member) && member != nullptr;
    }
    if (ok) d->chains.emplace_back(row, row + k);
  }
  return ok ? &d.release()->head : nullptr;
}

// Copies the rows of a stored table after checking every pointer.
bool read_table(const image_reloc* r, uint64_t stored, const uint32_t* counts, uint32_t n,
                std::vector<std::vector<uint32_t>>* out) {
  const void* at = nullptr;
  if (n == 0) return true;
  if (!image_rebase(r, stored, n, 8, 8, &at) || at == nullptr) return false;
  const auto* pointers = static_cast<const uint64_t*>(at);
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const void* row = nullptr;
    // lay_table stores pointer 0 for an empty row. The resize above has already made the row
    // empty, so it can be passed over.
    if (counts[i] == 0) continue;
    if (!image_rebase(r, pointers[i], counts[i], 4, 4, &row) || row == nullptr) return false;
    const auto* w = static_cast<const uint32_t*>(row);
    (*out)[i].assign(w, w + counts[i]);
  }
  return true;
}

mdic_o* relocate_pattern(const void* image, const relocation& x) {
  mdic_o_pattern_image rec;
  if (!read_record(x.r, image, &rec)) return nullptr;
  const image_reloc* r = x.r;
  std::unique_ptr<mdic_o_segmenter, free_fn<[](mdic_o_segmenter* d) { free_mdic_o(&d->head); }>> d(
      new_segmenter_mdic_o(3));
  if (!d) return nullptr;
  const void* at = nullptr;
  const void* counts = nullptr;
  bool ok = x.automaton(rec.patterns, true, &d->patterns) &&
            x.automaton(rec.main, false, &d->main) && x.automaton(rec.grammar, true, &d->grammar);
  // The count array is checked before read_table indexes it; a null one is accepted just for zero
  // entries, where read_table returns before touching it.
  ok = ok && image_rebase(r, rec.replacement_counts, rec.replacement_entries, 4, 4, &counts) &&
       (rec.replacement_entries == 0 || counts != nullptr) &&
       read_table(r, rec.replacement_table, static_cast<const uint32_t*>(counts),
                  rec.replacement_entries, &d->replacements);
  // One count array drives both reads, so roots and tags come back with equal row lengths.
  ok = ok && image_rebase(r, rec.analysis_counts, rec.main_entries, 4, 4, &counts) &&
       (rec.main_entries == 0 || counts != nullptr) &&
       read_table(r, rec.root_table, static_cast<const uint32_t*>(counts), rec.main_entries,
                  &d->roots) &&
       read_table(r, rec.tag_table, static_cast<const uint32_t*>(counts), rec.main_entries,
                  &d->tags);
  // The size must be above 0 before pool_size - 1 is used as an index. With a final NUL, any
  // offset below pool_size reaches a terminated string: in a pool of 10 bytes offset 9 is an empty
  // string and 10 is refused.
  ok = ok && rec.pool_size > 0 && image_rebase(r, rec.pool, rec.pool_size, 1, 1, &at) &&
       at != nullptr && static_cast<const char*>(at)[rec.pool_size - 1] == '\0';
  if (ok) {
    const auto* p = static_cast<const char*>(at);
    d->pool.assign(p, p + rec.pool_size);
    // Every offset starts a string inside the pool.
    for (const auto* t : {&d->replacements, &d->roots, &d->tags})
      for (const auto& row : *t)
        for (uint32_t off : row)
          if (off >= d->pool.size()) ok = false;
  }
  return ok ? &d.release()->head : nullptr;
}

}  // namespace

// Packed copies made for the sum are dropped on return; a later copy_image_mdic_o packs the
// automata again.
uint64_t image_size_mdic_o(const mdic_o* o) {
  imageable im;
  return size_of(o, im);
}

uint64_t copy_image_mdic_o(void* buffer, const mdic_o* o) {
  imageable im;
  const uint64_t size = size_of(o, im);
  if (size == 0) return 0;
  return lay_out(buffer, o, im, size);
}

uint64_t write_image_affix_mdic_o(FILE* stream, const mdic_o* o) {
  return write_image(stream, o, 1);
}

uint64_t write_image_chain_mdic_o(FILE* stream, const mdic_o* o) {
  return write_image(stream, o, 2);
}

uint64_t write_image_pattern_mdic_o(FILE* stream, const mdic_o* o) {
  return write_image(stream, o, 3);
}

mdic_o* relocate_image_plmr_mdic_o(const void* image, const image_reloc* r, plmr* pool) {
  // The code in the first word picks the record type, so these 8 bytes are checked on their own
  // before the full record size is known.
  if (!image_check(r, image, 8, 8)) {
    image_refuse();
    return nullptr;
  }
  uint32_t code = 0;
  std::memcpy(&code, image, 4);
  const relocation x{r, pool};
  mdic_o* o = nullptr;
  switch (code) {
    case 1:
      o = relocate_affix(image, x);
      break;
    case 2:
      o = relocate_chain(image, x);
      break;
    case 3:
      o = relocate_pattern(image, x);
      break;
    default:
      invalid_type();
      return nullptr;
  }
  // The three relocate functions return null without a report for their own checks, so the refusal
  // is raised here once. An unknown code has already been reported as an invalid type and returns
  // earlier.
  if (o == nullptr) image_refuse();
  return o;
}

mdic_o* relocate_image_mdic_o(const void* image, const image_reloc* r) {
  return relocate_image_plmr_mdic_o(image, r, nullptr);
}
