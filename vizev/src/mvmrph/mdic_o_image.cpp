// Memory images of the pattern segmenter.
#include "mvmrph/mdic_o_image.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

struct fso_release {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_release>;

// The automata of a segmenter in a form that has an image: their own, or a
// packed copy for word-list automata.
struct imageable {
  FSOBJECT* at[3] = {nullptr, nullptr, nullptr};  // patterns, main, grammar
  fso_own packed[3];
  bool ok = true;
  explicit imageable(const mdic_o_segmenter* d) {
    FSOBJECT* const in[3] = {d->patterns, d->main, d->grammar};
    for (int i = 0; i < 3; ++i) {
      FSOBJECT* f = in[i];
      if (f == nullptr) continue;
      if (f->serializedSize == nullptr || f->serialize == nullptr) {
        packed[i].reset(fso_at_l13_to_at_dir_13(f));
        f = packed[i].get();
      }
      if (f == nullptr || f->serializedSize == nullptr || f->serialize == nullptr) ok = false;
      at[i] = f;
    }
  }
};

const mdic_o_segmenter* pattern_of(const mdic_o* o) {
  if (o == nullptr || o->code < 1 || o->code > 3) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "Invalid object type");
    return nullptr;
  }
  if (o->code != 3) {
    P_THROWF(MV_ERROR, "This dictionary object cannot be imaged.\n");
    return nullptr;
  }
  return reinterpret_cast<const mdic_o_segmenter*>(o);
}

uint64_t table_size(const std::vector<std::vector<uint32_t>>& t) {
  uint64_t n = align8(t.size() * 8);
  for (const auto& row : t) n += align8(row.size() * 4);
  return n + align8(t.size() * 4);  // the counts
}

uint64_t size_of(const mdic_o_segmenter* d, const imageable& im) {
  uint64_t n = align8(sizeof(mdic_o_pattern_image));
  for (FSOBJECT* f : im.at)
    if (f != nullptr) n += align8(f->serializedSize(f));
  n += table_size(d->replacements) + table_size(d->roots) + table_size(d->tags) -
       align8(d->tags.size() * 4);  // one count array for roots and tags
  return n + align8(d->pool.size());
}

// Lays out a table: pointers, then each row; the counts go to *counts.
uint64_t lay_table(image_layout& l, const std::vector<std::vector<uint32_t>>& t, uint64_t* counts) {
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

uint64_t lay_fso(image_layout& l, FSOBJECT* f) {
  if (f == nullptr) return 0;
  const uint64_t n = f->serializedSize(f);
  void* at = l.reserve(n);
  f->serialize(f, at);
  return reinterpret_cast<uintptr_t>(at);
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
    if (counts[i] == 0) continue;
    if (!image_rebase(r, pointers[i], counts[i], 4, 4, &row) || row == nullptr) return false;
    const auto* w = static_cast<const uint32_t*>(row);
    (*out)[i].assign(w, w + counts[i]);
  }
  return true;
}

}  // namespace

uint64_t image_size_mdic_o(const mdic_o* o) {
  const mdic_o_segmenter* d = pattern_of(o);
  if (d == nullptr) return 0;
  const imageable im(d);
  if (!im.ok || d->main == nullptr) {
    P_THROWF(MV_ERROR, "This dictionary object cannot be imaged.\n");
    return 0;
  }
  return size_of(d, im);
}

uint64_t copy_image_mdic_o(void* buffer, const mdic_o* o) {
  const mdic_o_segmenter* d = pattern_of(o);
  if (d == nullptr) return 0;
  const imageable im(d);
  if (!im.ok || d->main == nullptr) {
    P_THROWF(MV_ERROR, "This dictionary object cannot be imaged.\n");
    return 0;
  }
  const uint64_t size = size_of(d, im);
  image_layout l{static_cast<char*>(buffer), reinterpret_cast<uintptr_t>(buffer), 0};
  auto* rec = static_cast<mdic_o_pattern_image*>(l.reserve(sizeof(mdic_o_pattern_image)));
  rec->code = 3;
  rec->extra_refs = 0;
  rec->patterns = lay_fso(l, im.at[0]);
  rec->replacement_entries = static_cast<uint32_t>(d->replacements.size());
  rec->replacement_table = lay_table(l, d->replacements, &rec->replacement_counts);
  rec->main = lay_fso(l, im.at[1]);
  rec->main_entries = static_cast<uint32_t>(d->roots.size());
  rec->root_table = lay_table(l, d->roots, &rec->analysis_counts);
  rec->tag_table = lay_table(l, d->tags, nullptr);
  rec->grammar = lay_fso(l, im.at[2]);
  rec->pool = l.place(d->pool.data(), d->pool.size());
  rec->pool_size = d->pool.size();
  rec->image_size = size;
  rec->self_address = reinterpret_cast<uintptr_t>(buffer);
  return l.at == size ? size : 0;
}

uint64_t write_image_pattern_mdic_o(FILE* stream, const mdic_o* o) {
  const uint64_t size = image_size_mdic_o(o);
  if (size == 0) return 0;
  std::vector<uint64_t> buffer(size / 8 + 1);
  if (copy_image_mdic_o(buffer.data(), o) != size) return 0;
  return std::fwrite(buffer.data(), 1, size, stream) == size ? size : 0;
}

mdic_o* relocate_image_mdic_o(const void* image, const image_reloc* r) {
  if (!image_check(r, image, sizeof(mdic_o_pattern_image), 8)) {
    image_refuse();
    return nullptr;
  }
  mdic_o_pattern_image rec;
  std::memcpy(&rec, image, sizeof rec);
  if (rec.code != 3) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "Invalid object type");
    return nullptr;
  }
  // The image must lie whole inside the bytes given.
  if (rec.image_size < sizeof rec || !image_check(r, image, rec.image_size, 8)) {
    image_refuse();
    return nullptr;
  }
  std::unique_ptr<mdic_o_segmenter> d(new_segmenter_mdic_o(3));
  if (!d) return nullptr;
  auto release_all = [&]() { free_mdic_o(reinterpret_cast<mdic_o*>(d.release())); };
  const void* at = nullptr;
  const void* counts = nullptr;
  auto automaton = [&](uint64_t stored, FSOBJECT** out) {
    if (stored == 0) return true;
    if (!image_rebase(r, stored, 1, 8, 8, &at) || at == nullptr) return false;
    *out = offset_pointers_fsobject(at, r);
    return *out != nullptr;
  };
  bool ok = automaton(rec.patterns, &d->patterns) && automaton(rec.main, &d->main) &&
            d->main != nullptr && automaton(rec.grammar, &d->grammar);
  ok = ok && image_rebase(r, rec.replacement_counts, rec.replacement_entries, 4, 4, &counts) &&
       (rec.replacement_entries == 0 || counts != nullptr) &&
       read_table(r, rec.replacement_table, static_cast<const uint32_t*>(counts),
                  rec.replacement_entries, &d->replacements);
  ok = ok && image_rebase(r, rec.analysis_counts, rec.main_entries, 4, 4, &counts) &&
       (rec.main_entries == 0 || counts != nullptr) &&
       read_table(r, rec.root_table, static_cast<const uint32_t*>(counts), rec.main_entries,
                  &d->roots) &&
       read_table(r, rec.tag_table, static_cast<const uint32_t*>(counts), rec.main_entries,
                  &d->tags);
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
  if (!ok) {
    release_all();
    image_refuse();
    return nullptr;
  }
  return reinterpret_cast<mdic_o*>(d.release());
}
