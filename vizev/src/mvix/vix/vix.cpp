/*
 * Loads, writes, verifies and releases the index handle, and sums term counts over a set of
 * handles. A load gathers everything under an owning pointer: the postings are mapped, the term
 * table is read from P.idx or taken from an image, the table is tested against the mapped size,
 * and the remaining files are attached in turn, so a failed step frees what came before. The
 * accessors read the builder's tables when a handle has a builder, and its own loaded tables
 * otherwise; a composite handle holds only its parts. Both checkers walk the mapped postings from
 * the offsets of the term table, so they are meant for handles whose table passed term_table_fits.
 * Query tokens are the one state here guarded by a mutex.
 */
#include "mvix/vix/vix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "mvcjk/c_mdic.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/search/concept_tree.h"
#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vix_serialized.h"
#include "mvix/vix/vix_stream.h"
#include "mvix/wildcard_expander/wildcard_expander.h"
#include "mvltk/character_normalizer.h"
#include "mvspell/query_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/positional_read.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Binds the owner argument to 0, which gives the deleter the one-argument shape it needs. With it
// every early return of a loader releases the half-filled handle.
void free_vix_0(vix* h) { free_vix(h, 0); }
using vix_own = std::unique_ptr<vix, free_fn<free_vix_0>>;
using vix_stream::reader;

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so one call adds at most 255 characters and a longer text is cut
// there. Callers pass numbers and fixed wording rather than paths or terms.
void appendf(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// The 0 lets an integer reader raise the error and fail in one statement. Callers that return a
// bool or a pointer ignore it and return their own failure value.
int refuse_idx() {
  p_throw(MV_ERROR, "Corrupted idx file\n");
  return 0;
}

// The term table's own invariants, and every offset against the postings
// size (UINT64_MAX before the file is known).
bool term_table_fits(const vix* h, uint64_t toc_size) {
  // Without a document table the count is 0, so a term with any posting is refused further down.
  const uint32_t v = h->docs ? h->docs->nb_vdocs : 0;
  const uint64_t s = h->skips.size();
  // The skips are pairs of a vdoc and a postings offset, hence an even number of words. The
  // interval is a divisor in check_vix, so 0 must not get through.
  if (s % 2 != 0 || h->skip_interval == 0) return false;
  uint64_t prev_pos = 0;
  uint32_t prev_skip = 0;
  // Offsets may repeat but not fall, because a term ends where the next one begins. With toc_pos
  // 0, 40, 40 and a toc_size of 100, term 1 is empty and term 2 owns bytes 40 to 99. The last vdoc
  // is tested only when df is above 0, since a term without postings has none.
  for (uint32_t t = 0; t < h->nb_terms; ++t) {
    if (h->toc_pos[t] < prev_pos || h->toc_pos[t] > toc_size) return false;
    if (h->skip_pos[t] < prev_skip || h->skip_pos[t] > s || h->skip_pos[t] % 2 != 0) return false;
    if (h->df[t] > v || (h->df[t] > 0 && h->last_vdoc[t] >= v)) return false;
    prev_pos = h->toc_pos[t];
    prev_skip = h->skip_pos[t];
  }
  // The lower bound of 1 lets a pair of zeros pass in an index with no documents or no postings.
  // With 10 vdocs the values 0 to 9 pass and 10 is refused.
  for (uint64_t i = 0; i < s; i += 2)
    if (h->skips[i] >= std::max<uint32_t>(v, 1) ||
        h->skips[i + 1] >= std::max<uint64_t>(toc_size, 1))
      return false;
  // There is one first context per vdoc, and it may equal the number of offsets: that is a vdoc at
  // the end with no context of its own. The offsets must not fall, because each record ends where
  // the next begins.
  if (h->ctx_level > 1) {
    if (h->first_context.size() != v) return false;
    for (uint64_t c : h->first_context)
      if (c > h->context_offsets.size()) return false;
    for (size_t i = 1; i < h->context_offsets.size(); ++i)
      if (h->context_offsets[i] < h->context_offsets[i - 1]) return false;
  }
  return true;
}

// End of term t's postings.
uint64_t toc_end(const vix* h, uint32_t t) {
  // The last term has no successor, so its postings run to the end of the file.
  return t + 1 < h->nb_terms ? h->toc_pos[t + 1] : h->toc_size;
}

uint64_t skip_end(const vix* h, uint32_t t) {
  return t + 1 < h->nb_terms ? h->skip_pos[t + 1] : h->skips.size();
}

// The pointers and the descriptor are reset after use, so a second call finds nothing left to
// unmap.
void release_tables(vix* h) {
  if (h->toc) munmap_file(const_cast<uint8_t*>(h->toc), h->toc_size);
  if (h->ctx) munmap_file(const_cast<uint8_t*>(h->ctx), h->ctx_size);
  h->toc = h->ctx = nullptr;
  close_read_fd(h->toc_fd);
  h->toc_fd = -1;
}

}  // namespace

// Gives other loaders the same test that the loaders here run. A caller that does not know the
// postings size yet passes UINT64_MAX, which leaves the order and count rules in force.
int verify_term_table_vix(const vix* h, uint64_t toc_size) {
  return term_table_fits(h, toc_size) ? 1 : 0;
}

// The spare query tokens of a handle (vix.h).
struct vix_token_pool {
  // Guards the vector below. The pool hangs off the handle by pointer, so tokens can be lent from
  // a const handle.
  std::mutex lock;
  std::vector<token*> spare;
};

// The descriptor starts at -1 because 0 is a valid one, and the skip interval starts at a usable
// value because term_table_fits refuses 0.
vix* new_vix() {
  auto* h = new vix{};
  h->query_tokens = new vix_token_pool;
  h->lock_fd = -1;
  h->skip_interval = VIX_SKIP_INTERVAL;
  return h;
}

// The refcount holds the number of extra holders, so 0 means a single one. A handle with refcount
// 2 takes three calls: the first two count down to 0 and the third releases it. Null is accepted.
void free_vix(vix* h, int32_t owner) {
  if (h == nullptr) return;
  if (h->refcount > 0) {
    --h->refcount;
    return;
  }
  unlock_vix_builder_server_lock(h->lock_fd);
  h->lock_fd = -1;
  // A composite holds one reference on each part and gives it back here. A part that is also held
  // elsewhere only counts down.
  for (vix* p : h->parts) free_vix(p, owner);
  release_vix_alph(h->dict, 0);
  free_vix_builder(h->builder, owner);
  // The spare tokens are released through the tokenizer that made them, so this has to come before
  // the tokenizer is freed.
  free_query_tokens_vix(h);
  delete h->query_tokens;
  h->query_tokens = nullptr;
  free_tokenizer_o(h->tokenizer, 0);
  release_tables(h);
  free_vix_ccd(h->ccd);
  free_vix_docs(h->docs);
  free_vix_fields(h->fields, 0);
  free_query_speller(h->speller, 0);
  free_vix_concept_tree(h->concepts);
  free_patch(h->patch);
  // The tables view the image: drop them before it goes.
  void* image = h->image;
  // Copied out first, since the handle is already deleted when the image is unmapped.
  const uint64_t image_size = h->image_size;
  delete h;
  if (image != nullptr) unmap_image(image, image_size);
}

// Finds the first document whose date falls below that of the document just before it, and records
// that document's first vdoc; nb_vdocs means there is no such drop. A date of 0 never counts as a
// drop. With dates 5, 7, 0, 6, 3 the 0 is passed over, 6 is not below 0, and 3 is below 6, so the
// break is at the first vdoc of document 4.
void compute_date_break_vix(vix_docs* t) {
  uint32_t low = MV_NONE, high = 0;
  t->garbage_break = t->nb_vdocs;
  // The end dates decide the break when the table has them, while the low and high dates take in
  // both columns. The loop is bounded by the chosen column, so the dates column must be at least
  // as long as the end dates.
  const std::vector<uint32_t>& dates = t->has_end_dates ? t->end_dates : t->dates;
  bool found = false;
  for (uint32_t i = 0; i + 1 < t->nb_docs && i + 1 < dates.size(); ++i) {
    low = std::min(low, t->dates[i]);
    high = std::max(high, t->dates[i]);
    if (t->has_end_dates) {
      low = std::min(low, t->end_dates[i]);
      high = std::max(high, t->end_dates[i]);
    }
    // Only the first drop is kept. The loop still runs on, because the lowest and highest dates
    // need the later documents too.
    if (!found && dates[i + 1] != 0 && dates[i + 1] < dates[i]) {
      t->garbage_break = first_vdoc_vix_docs(t, i + 1);
      found = true;
    }
  }
  t->low_date = low;
  t->high_date = high;
}

namespace {

// The first n words of a term table column.
void write_column(FILE* f, const vix_u32s& column, uint32_t n) {
  if (n == 0) return;
  // data() is null for a column that is not held as plain words; its values are then fetched one
  // at a time. Both ways must leave the same bytes, since read_idx_vix reads a column in one form
  // only.
  if (column.data() != nullptr) {
    write_u32_array(f, column.data(), n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) write_u32(f, column[i]);
}

}  // namespace

// The order of the writes is the file format: read_idx_vix takes the same parts in the same order,
// and nothing in between marks where one starts. Any change here needs its counterpart there.
int write_idx_vix(const char* prefix, const vix* h) {
  const std::string path = std::string(prefix) + ".idx";
  if (h == nullptr || h->kind != VIX_LOCAL || h->docs == nullptr || h->fields == nullptr ||
      h->tokenizer == nullptr) {
    P_THROWF(MV_ERROR, "can't write idx file %s\n", path.c_str());
    return 0;
  }
  // The single word writes below are not tested one by one. Success rests on the results gathered
  // in ok and on commit() at the end.
  checked_save out(path.c_str());
  FILE* f = out.stream();
  bool ok = f != nullptr;
  if (ok) {
    write_u32(f, h->nb_terms);
    write_column(f, h->last_vdoc, h->nb_terms);
    write_column(f, h->df, h->nb_terms);
    // No count goes in front of this column. The reader takes nb_terms values, so toc_pos must
    // hold exactly that many or all that follows shifts.
    for (size_t i = 0; i < h->toc_pos.size(); ++i) write_u64(f, h->toc_pos[i]);
    write_column(f, h->skip_pos, h->nb_terms);
    // Counts words, not pairs: three skip pairs are announced as 6.
    write_u32(f, static_cast<uint32_t>(h->skips.size()));
    for (size_t i = 0; i < h->skips.size(); ++i) write_u64(f, h->skips[i]);
    write_u32(f, h->skip_interval);
    ok = write_vix_docs(h->docs, f) != 0;
    write_u32(f, h->ctx_level);
    // Levels 0 and 1 have no context tables and write nothing here; the reader branches on the
    // level it has just read. The first contexts go without a count, since there is one per vdoc.
    if (h->ctx_level > 1) {
      for (uint64_t c : h->first_context) write_u64(f, c);
      write_u64(f, h->context_offsets.size());
      for (uint64_t c : h->context_offsets) write_u64(f, c);
    }
    ok = ok && write_tokenizer_o(h->tokenizer, f) && write_vix_fields(f, h->fields);
    write_u32(f, h->has_ccd ? 1 : 0);
    // A handle that announces a concordance but has no header for it fails the save, as a reader
    // would look for the header after the flag.
    if (ok && h->has_ccd) ok = h->ccd != nullptr && write_vix_ccd(f, h->ccd);
  }
  if (!ok || !out.commit()) {
    P_THROWF(MV_ERROR, "can't write idx file %s\n", path.c_str());
    return 0;
  }
  // The terms were normalized by the normalizer in force: keep it beside
  // the term table so that an open in another process normalizes alike.
  // Without one, a P.cn left by an earlier build of the prefix would give
  // the reopened index a normalizer its terms never went through.
  const std::string cn = std::string(prefix) + ".cn";
  character_normalizer* n = get_current_character_normalizer();
  // Saving reports success with 0. When there is nothing to save, a file that was already absent
  // is as good as one removed, hence ENOENT passes; errno is looked at only after remove has
  // failed.
  const bool saved = n != nullptr ? save_character_normalizer(n, cn.c_str()) == 0
                                  : std::remove(cn.c_str()) == 0 || errno == ENOENT;
  if (!saved) {
    P_THROWF(MV_ERROR, "can't write character normalizer file %s\n", cn.c_str());
    return 0;
  }
  return 1;
}

// The list is built on the first call, which the language makes safe between threads, and callers
// share the one copy. P.gdf is not in it: read_set_counts_stream_vix ignores counts whose totals
// do not match the index.
const std::vector<std::string>& vix_index_set_extensions() {
  // A patch belongs to the index it was built over: a new set has none, so
  // a P.pch left beside the old one goes with it.
  static const std::vector<std::string> kExtensions{".idx",  ".alph", ".toc", ".ccd", ".ctx",
                                                    ".expt", ".expo", ".cn",  ".pch"};
  return kExtensions;
}

// A normalizer already in force wins, and path is then not even opened. Mind the two conventions:
// load_character_normalizer reports success with 0, this function with 1.
int install_character_normalizer_vix(const char* path) {
  if (get_current_character_normalizer() != nullptr) return 1;
  character_normalizer* n = new_character_normalizer();
  if (n == nullptr || load_character_normalizer(n, path) != 0) {
    free_character_normalizer(n);
    return 0;
  }
  // Racing opens agree on the first normalizer installed; the others
  // release their copy.
  if (install_character_normalizer_once(n) != n) free_character_normalizer(n);
  return 1;
}

namespace {

// n words of the term table, in 32 bits when every one fits.
void read_words(vix_stream::reader& in, vix_words& out, uint64_t n) {
  std::vector<uint64_t> wide;
  std::vector<uint32_t> narrow;
  in.u64s_narrow(wide, narrow, n);
  out.adopt(std::move(wide), std::move(narrow));
}

}  // namespace

// Fills the handle from the layout of write_idx_vix. On a return of 0 the handle keeps the parts
// read so far, and the caller must free it rather than use it.
int read_idx_vix(vix* h, FILE* file) {
  reader in{make_stream_reader(file)};
  const uint32_t n = in.u32();
  // One term takes 20 bytes over the four columns: 4 for last_vdoc, 4 for df, 8 for toc_pos and 4
  // for skip_pos. Testing the count against that first keeps a damaged count from asking for a
  // huge allocation.
  if (!in.ok || !sr_check_count(&in.r, n, 20)) return refuse_idx();
  h->nb_terms = n;
  // Each column packed once read (vix_words.h), before the next is.
  in.u32s(h->last_vdoc.vec(), n);
  h->last_vdoc.pack();
  in.u32s(h->df.vec(), n);
  h->df.pack();
  read_words(in, h->toc_pos, n);
  h->toc_pos.pack();
  in.u32s(h->skip_pos.vec(), n);
  h->skip_pos.pack();
  read_words(in, h->skips, in.u32());
  h->skips.pack(2);
  h->skip_interval = in.u32();
  if (!in.ok) return refuse_idx();
  h->docs = read_vix_docs(file);
  if (h->docs == nullptr) return 0;
  // The document table was read straight from the file, so a new reader takes over at the position
  // it left. The same happens after the tokenizer and the fields.
  reader rest{make_stream_reader(file)};
  h->ctx_level = rest.u32();
  if (h->ctx_level > 4) return refuse_idx();
  if (h->ctx_level > 1) {
    // The number of first contexts comes from the document table, which is why that table has to
    // be read earlier. The offsets carry their own count.
    rest.u64s(h->first_context.vec(), h->docs->nb_vdocs);
    rest.u64s(h->context_offsets.vec(), rest.u64());
  }
  if (!rest.ok) return refuse_idx();
  h->tokenizer = read_any_tokenizer_o(file);
  if (h->tokenizer == nullptr) return 0;
  // read_image_tokenizer does the same after its read, so a gram tokenizer ends up in the same
  // mode whichever way the index was loaded.
  if (h->tokenizer->kind == GRAM_TOKENIZER_KIND)
    set_hyphen_mode_gram_tokenizer(static_cast<gram_tokenizer*>(h->tokenizer->impl));
  h->fields = read_vix_fields(file);
  if (h->fields == nullptr) return 0;
  reader tail{make_stream_reader(file)};
  h->has_ccd = tail.u32();
  if (!tail.ok || h->has_ccd > 1) return refuse_idx();
  if (h->has_ccd) {
    h->ccd = read_vix_ccd(file);
    if (h->ccd == nullptr) return 0;
    // The concordance has one entry per vdoc, so a different count means the two parts do not
    // belong together.
    if (h->ccd->count != h->docs->nb_vdocs) return refuse_idx();
  }
  uint8_t extra = 0;
  // The fields or the concordance must end the file exactly; one byte more means that the layout
  // was misread or the file is damaged.
  if (std::fread(&extra, 1, 1, file) == 1) return refuse_idx();
  // Tests order and counts only, as the postings size is not an argument here.
  // load_vix_prefix_with_dict repeats the test with the mapped size.
  if (!term_table_fits(h, UINT64_MAX)) return refuse_idx();
  return 1;
}

namespace {

// Maps P.toc into the handle and opens it for the cursors' positional
// reads (none for an empty file).
bool map_toc(vix* h) {
  // The separate stat tells a missing file, which is an error, from an empty one, which is an
  // index without postings. For an empty file toc stays null and toc_size 0, and the readers below
  // test for that null. What is opened here is given back by release_tables, also when the second
  // step fails.
  const std::string toc = h->prefix + ".toc";
  struct stat st {};
  if (stat(toc.c_str(), &st) != 0) {
    p_throw(MV_ERROR, "can't find toc file\n");
    return false;
  }
  if (st.st_size > 0) {
    uint64_t size = 0;
    void* view = mmap_whole_file(toc.c_str(), &size);
    if (view == nullptr) {
      p_throw(MV_ERROR, "can't mmap toc\n");
      return false;
    }
    h->toc = static_cast<const uint8_t*>(view);
    h->toc_size = size;
    h->toc_fd = open_read_fd(toc.c_str());
    if (h->toc_fd < 0) {
      p_throw(MV_ERROR, "can't mmap toc\n");
      return false;
    }
  }
  return true;
}

// The tokenizer kept beside an image in P.tkzo.
bool read_image_tokenizer(vix* h) {
  // A missing file just skips the read, so it is caught by the same test as a tokenizer that could
  // not be read.
  file_own f(std::fopen((h->prefix + ".tkzo").c_str(), "rb"));
  if (f) h->tokenizer = read_any_tokenizer_o(f.get());
  if (h->tokenizer == nullptr) {
    p_throw(MV_ERROR, "can't load tokenizer, check the prefix option, and the file prefix.tkzo\n");
    return false;
  }
  if (h->tokenizer->kind == GRAM_TOKENIZER_KIND)
    set_hyphen_mode_gram_tokenizer(static_cast<gram_tokenizer*>(h->tokenizer->impl));
  return true;
}

// Maps P.ctx (none when empty or absent); every context offset must fall
// inside it.
bool map_contexts(vix* h) {
  // A failed map is not an error in itself; the offsets decide. With nothing mapped, offsets of 0
  // still pass and an offset of 1 is refused; with 100 bytes mapped, 99 passes and 100 does not.
  uint64_t size = 0;
  void* view = mmap_whole_file((h->prefix + ".ctx").c_str(), &size);
  if (view != nullptr) {
    h->ctx = static_cast<const uint8_t*>(view);
    h->ctx_size = size;
  }
  for (uint64_t o : h->context_offsets)
    if (o >= std::max<uint64_t>(h->ctx_size, 1)) {
      refuse_idx();
      return false;
    }
  return true;
}

// The normalizer kept beside the index becomes the process-wide one when
// none is in force yet; an index without P.cn leaves it as it is.
bool install_index_normalizer(const vix* h) {
  // The handle is const, but the effect reaches the whole process: the first index loaded with a
  // P.cn sets the normalizer for those opened later.
  const std::string cn = h->prefix + ".cn";
  struct stat st {};
  if (get_current_character_normalizer() == nullptr && stat(cn.c_str(), &st) == 0 &&
      !install_character_normalizer_vix(cn.c_str())) {
    P_THROWF(MV_ERROR, "Cannot load character normalizer \"%s\".\n", cn.c_str());
    return false;
  }
  return true;
}

void free_builder_0(vix_builder* b) { free_vix_builder(b, 0); }

}  // namespace

// Passes no shared dictionary, so level 2, which demands one, cannot succeed through this call.
vix* load_vix_prefix(const char* prefix, uint32_t mmap_level) {
  return load_vix_prefix_with_dict(prefix, mmap_level, nullptr);
}

// Returns a handle owned by the caller, or null after an error. Levels 0 and 1 take the same steps
// here and differ only in the level stored and one message. A shared dictionary stays the
// caller's: the handle takes a reference of its own.
vix* load_vix_prefix_with_dict(const char* prefix, uint32_t mmap_level, vix_alph* shared) {
  if (mmap_level > 2) {
    p_throw(MV_ERROR, "unsupport mmap level\n");
    return nullptr;
  }
  // Every file of the set is opened under the lock: a writer's renames
  // wait until the handle has its files.
  file_set_read_lock hold(prefix);
  if (!hold.ok()) return nullptr;
  vix_own h;
  if (mmap_level == 2) {
    // The term table, document table, field table and concordance header
    // come from the image; the dictionary must be a shared one.
    h.reset(get_mmap_vix_with_plmr((std::string(prefix) + ".sidx").c_str(), nullptr));
    if (!h) return nullptr;
    h->prefix = prefix;
    if (!read_image_tokenizer(h.get())) return nullptr;
    if (shared == nullptr) {
      p_throw(MV_ERROR, "A serialized alphabet file (.salph) must be specified");
      return nullptr;
    }
    if (!map_toc(h.get())) return nullptr;
  } else {
    h.reset(new_vix());
    h->prefix = prefix;
    h->mmap_level = mmap_level;
    if (!map_toc(h.get())) return nullptr;
    file_own f(std::fopen((h->prefix + ".idx").c_str(), "rb"));
    if (!f) {
      p_throw(MV_ERROR, mmap_level == 0 ? "can't find idx file\n" : "can't fine idx file\n");
      return nullptr;
    }
    if (!read_idx_vix(h.get(), f.get())) return nullptr;
  }
  // Needed for both branches: the image has not been tested here yet, and the table from P.idx was
  // tested without the real size. From here on offsets can be used on the mapping.
  if (!term_table_fits(h.get(), h->toc_size)) {
    refuse_idx();
    return nullptr;
  }
  if (h->has_ccd) {
    const std::string ccd = h->prefix + ".ccd";
    const int64_t size = get_path_size(ccd.c_str());
    // A negative size means that the file is not there, and the index then loads without its
    // concordance text. A file that is there must have exactly the size its header gives.
    if (size >= 0) {
      if (static_cast<uint64_t>(size) != h->ccd->size) {
        p_throw(MV_ERROR, "error in concordance\n");
        return nullptr;
      }
      // Open for positional reads: a request reads the units it shows.
      if (!attach_vix_ccd(h->ccd, ccd.c_str(), 0)) return nullptr;
    }
  }
  if (shared != nullptr) {
    // A shared dictionary (a superset of the index's terms) stands for P.alph.
    if (h->nb_terms > chain_terms_vix_alph(shared)) {
      p_throw(MV_ERROR, "alphabet mismatch with the index\n");
      return nullptr;
    }
    // free_vix releases the dictionary of every handle, so the handle needs its own reference. It
    // is taken only after the size test, so a refused dictionary keeps its count.
    ref_take(shared->refcount);
    h->dict = shared;
  } else {
    h->dict = vix_alph_load_compact((h->prefix + ".alph").c_str());
    // The opposite of the test for a shared dictionary. For an index of 100 terms a shared one of
    // 99 is refused and one of 101 is fine, while an own one of 101 is refused and one of 99 is
    // fine. A dictionary that fails to load leaves dict null, and the code that uses it tests for
    // that.
    if (h->dict != nullptr && h->dict->nb_terms > h->nb_terms) {
      p_throw(MV_ERROR, "alphabet mismatch with the index\n");
      return nullptr;
    }
  }
  if (h->ctx_level > 1 && !map_contexts(h.get())) return nullptr;
  if (!install_index_normalizer(h.get())) return nullptr;
  if (!load_handle_patch_vix(h.get(), (h->prefix + ".pch").c_str())) return nullptr;
  if (!read_set_counts_vix(h.get())) return nullptr;
  return h.release();
}

namespace {

// The dictionary a part's terms are read from.
const vix_alph* dictionary_of(const vix* h) {
  // The handle's own dictionary comes first, then the builder's. The result may be null, so
  // callers must test it.
  if (h->dict != nullptr) return h->dict;
  return h->builder != nullptr ? h->builder->dict : nullptr;
}

}  // namespace

uint32_t expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                          const vix* index) {
  if (index == nullptr) return 0;
  // Takes at most two dictionaries: that of a local index, or those of the two parts of a
  // composite, main first and builder second. Other kinds of handle leave the list empty and yield
  // 0.
  std::vector<const vix_alph*> dicts;
  if (index->kind == VIX_COMPOSITE) {
    if (index->parts.size() > 2) {
      p_throw(MV_ERROR, "can't support index set other than main/builder");
      return 0;
    }
    if (index->parts.size() == 2) {
      // Climbs from the first part's dictionary to the root of its chain, so the root is what gets
      // searched. The second part's dictionary is used as it stands.
      const vix_alph* main = dictionary_of(index->parts[0]);
      while (main != nullptr && main->parent != nullptr) main = main->parent;
      dicts.push_back(main);
      dicts.push_back(dictionary_of(index->parts[1]));
    } else if (index->parts.size() == 1) {
      dicts.push_back(dictionary_of(index->parts[0]));
    }
  } else if (index->kind == VIX_LOCAL) {
    dicts.push_back(dictionary_of(index));
  }
  // Parts without a dictionary pushed a null above. Dropping those here means that the expander
  // gets usable pointers only.
  dicts.erase(std::remove(dicts.begin(), dicts.end(), nullptr), dicts.end());
  if (dicts.empty()) return 0;
  return expand_regex_vix(list, expression, max, dicts.data(), static_cast<uint32_t>(dicts.size()));
}

namespace {

// Exactly eight characters with no terminating zero, so it is compared and written by its size and
// never as a string.
constexpr char kSetCountsMagic[8] = {'V', 'I', 'X', 'G', 'D', 'F', '0', '1'};

}  // namespace

// Writes the magic, the set's vdoc total, the number of terms and then one count per term.
// global_update_vix fills both the total and the counts, so it has to run first; a total of 0 is
// ignored when the file is read back.
int write_set_counts_vix(const char* prefix, const vix* h) {
  const std::string path = std::string(prefix) + ".gdf";
  checked_save out(path.c_str());
  FILE* f = out.stream();
  bool ok = f != nullptr && h != nullptr && h->docs != nullptr;
  if (ok) {
    // One count per term id of the index (a set sharing one dictionary
    // counts more ids than this index holds).
    std::vector<uint32_t> counts(h->nb_terms, 0);
    // Cuts or pads the counts to the terms of this index. With 3 terms, counts 5, 2, 9, 4 are
    // written as 5, 2, 9, and a lone 5 as 5, 0, 0.
    std::copy_n(h->global_df.begin(), std::min<size_t>(counts.size(), h->global_df.size()),
                counts.begin());
    ok = std::fwrite(kSetCountsMagic, 1, sizeof kSetCountsMagic, f) == sizeof kSetCountsMagic;
    write_u32(f, h->docs->set_total);
    write_u32(f, h->nb_terms);
    if (!counts.empty()) write_u32_array(f, counts.data(), counts.size());
  }
  if (!ok || !out.commit()) {
    P_THROWF(MV_ERROR, "can't write set counts file %s\n", path.c_str());
    return 0;
  }
  return 1;
}

int read_set_counts_vix(vix* h) {
  const std::string path = h->prefix + ".gdf";
  file_own f(std::fopen(path.c_str(), "rb"));
  // The file is optional, so its absence counts as success and leaves the handle without set
  // counts.
  if (!f) return 1;
  return read_set_counts_stream_vix(h, f.get(), path.c_str());
}

// Tells two cases apart: a malformed file raises an error and returns 0, while a well-formed one
// that belongs to other data returns 1 and changes nothing.
int read_set_counts_stream_vix(vix* h, FILE* stream, const char* path) {
  stream_reader in = make_stream_reader(stream);
  char magic[sizeof kSetCountsMagic];
  uint32_t total = 0, n = 0;
  std::vector<uint32_t> counts;
  // The chain stops at the first failure, so the count is tested against the 4 bytes each entry
  // takes before the vector is sized by it.
  bool ok = sr_read_bytes(&in, magic, sizeof magic) &&
            std::memcmp(magic, kSetCountsMagic, sizeof magic) == 0 && sr_read_u32(&in, &total) &&
            sr_read_u32(&in, &n) && sr_check_count(&in, n, 4);
  if (ok) {
    counts.resize(n);
    for (uint32_t t = 0; ok && t < n; ++t) ok = sr_read_u32(&in, &counts[t]) != 0;
    uint8_t extra = 0;
    ok = ok && !sr_read_u8(&in, &extra);
  }
  if (!ok) {
    P_THROWF(MV_ERROR, "can't read set counts file %s\n", path);
    return 0;
  }
  // Counts of another set or of an earlier build of the prefix.
  if (h->docs == nullptr || total == 0 || total != h->docs->set_total || n != h->nb_terms) return 1;
  // The counts were read aside and are moved in last, so a damaged or foreign file leaves
  // global_df as it was.
  h->global_df = std::move(counts);
  return 1;
}

// Loads the saved builder, gives it the dictionary from P.alph, and lets a pass over its terms
// produce a handle that can be queried. Until the handle takes the builder over, the local owner
// frees it on each failing return.
vix* load_builder_prefix_vix(const char* prefix, vix_alph* parent) {
  const std::string base = prefix;
  std::unique_ptr<vix_builder, free_fn<free_builder_0>> b(
      vix_builder_load((base + ".bdr").c_str()));
  if (!b) return nullptr;
  b->prefix = base;
  const std::string alph = base + ".alph";
  vix_alph* dict = vix_alph_load(alph.c_str());
  if (dict == nullptr) {
    P_THROWF(MV_ERROR, "can't load alph file %s\n", alph.c_str());
    return nullptr;
  }
  // Must precede the spreading of terms: the limit passed there is the size of the whole chain,
  // and ids that belong to the parent would otherwise be out of range.
  if (parent != nullptr) set_parent_vix_alph(dict, parent);
  release_vix_alph(b->dict, 0);
  b->dict = dict;
  // Every term id of the chunk records must be one the dictionary knows.
  if (!spread_loaded_terms_vix_builder(b.get(), chain_terms_vix_alph(dict))) return nullptr;
  vix_own h(memory_term_pass_vix_builder(b.get()));
  if (!h) return nullptr;
  h->prefix = base;
  h->mmap_level = b->mmap_level;
  // From here free_vix frees the builder together with the handle, so the local pointer must let
  // go of it.
  h->builder = b.release();
  // Documents the builder marks (deleted since it was saved) are hidden as
  // a patch hides the documents it deletes.
  if (nb_marked_vix_builder(h->builder) != 0) {
    const std::string& marks = h->builder->marks;
    h->patch_deleted.assign(marks.size(), 0);
    // The marks are characters, the flags numbers: marks "0110" become 0, 1, 1, 0.
    for (size_t d = 0; d < marks.size(); ++d) h->patch_deleted[d] = marks[d] == '1' ? 1 : 0;
  }
  if (!term_table_fits(h.get(), h->toc_size)) {
    refuse_idx();
    return nullptr;
  }
  if (h->has_ccd) {
    const std::string ccd = base + ".ccd";
    const int64_t size = get_path_size(ccd.c_str());
    if (size >= 0) {
      if (static_cast<uint64_t>(size) != h->ccd->size) {
        p_throw(MV_ERROR, "error in concordance\n");
        return nullptr;
      }
      // Open for positional reads: a request reads the units it shows.
      if (!attach_vix_ccd(h->ccd, ccd.c_str(), 0)) return nullptr;
    }
  }
  if (h->ctx_level > 1 && !map_contexts(h.get())) return nullptr;
  if (!install_index_normalizer(h.get())) return nullptr;
  return h.release();
}

// Replaces the tokenizer, the fields or both; a null path leaves that part alone. The two are
// applied in turn, so when the field file is refused a tokenizer just set stays in place.
int set_builder_query_files_vix(vix* h, const char* tkzo, const char* fields) {
  if (h == nullptr || h->builder == nullptr) {
    p_throw(MV_ERROR, "not a builder-backed index\n");
    return 0;
  }
  vix_builder* b = h->builder;
  if (tkzo != nullptr) {
    if (!vix_builder_set_tokenizer(b, tkzo)) return 0;
    // The spare tokens belong to the old tokenizer and must go while it still exists. Left in the
    // pool, they would be handed out for use with the new one.
    free_query_tokens_vix(h);
    free_tokenizer_o(h->tokenizer, 0);
    // Counts 0 and 1 both mean one holder: the handle's reference makes two.
    incref_tokenizer_o(b->tokenizer);
    // A count of 0 became 1 in the line above and is raised to 2; a count of 1 is already 2 and is
    // left alone. Without this the first of the two releases would free a tokenizer still in use.
    if (b->tokenizer->refcount == 1) b->tokenizer->refcount = 2;
    h->tokenizer = b->tokenizer;
  }
  if (fields != nullptr) {
    if (!vix_builder_set_config(b, fields)) return 0;
    vix_fields* names = new_vix_fields();
    for (uint32_t f = 0; f < b->cc->nb_std; ++f)
      add_text_field_vix(names, b->cc->std_names[f].c_str());
    for (uint32_t f = 0; f < b->cc->nb_int; ++f)
      add_int_field_vix(names, b->cc->int_names[f].c_str());
    // The new table is complete before the old one is freed, so the handle goes straight from one
    // to the other.
    free_vix_fields(h->fields, 0);
    h->fields = names;
  }
  return 1;
}

// Copies the pointers and takes over the caller's reference on each part; the array itself stays
// with the caller. free_vix on the composite releases the parts.
vix* new_composite_vix(vix** parts, uint32_t count) {
  vix* h = new_vix();
  h->kind = VIX_COMPOSITE;
  h->parts.assign(parts, parts + count);
  return h;
}

// The handle takes the builder over and free_vix will free it; on a null return it stays with the
// caller. No document or term table is copied, as the accessors go to the builder and so follow it
// while it grows.
vix* new_builder_vix(vix_builder* b) {
  if (b == nullptr || b->dict == nullptr) return nullptr;
  vix* h = new_vix();
  h->builder = b;
  h->prefix = b->prefix;
  h->ctx_level = b->ctx_level;
  h->mmap_level = b->mmap_level;
  h->has_ccd = b->ccd;
  // free_vix releases h->dict and frees the builder separately, so the handle needs a reference
  // beside the builder's.
  ref_take(b->dict->refcount);
  h->dict = b->dict;
  return h;
}

namespace {

// The document table a handle's accessors read: the builder's while it
// grows, else the loaded one.
const vix_docs* docs_of(const vix* h) { return h->builder != nullptr ? h->builder->docs : h->docs; }

// The number of term ids a part knows: its builder's for a builder-backed
// part.
uint32_t terms_of(const vix* h) {
  if (h->builder == nullptr) return h->nb_terms;
  const uint64_t known = h->builder->dict ? chain_terms_vix_alph(h->builder->dict) : 0;
  // The dictionary can know terms that have no posting yet, and the larger number wins: a max_term
  // of 50 with a chain of 80 terms gives 80.
  return static_cast<uint32_t>(std::max<uint64_t>(h->builder->max_term, known));
}

// Per term id, the vdocs of a builder that hold it: those of the chunk
// files written, and the postings still in the chunk store (one per vdoc).
std::vector<uint32_t> builder_dfs(const vix_builder* b) {
  std::vector<uint32_t> df(b->term_df);
  df.resize(std::max<size_t>(df.size(), b->max_term), 0);
  // The stored postings are counted in a single pass over the entries. An entry whose term lies
  // beyond the table is passed over.
  for (const vix_chunk_entry& e : b->chunks.entries)
    if (e.term < df.size()) ++df[e.term];
  return df;
}

const vix_alph* root_of(const vix_alph* d) {
  while (d != nullptr && d->parent != nullptr) d = d->parent;
  return d;
}

// 1 when the parts number their terms alike: one dictionary (or chains of
// one root) for all, or a builder-backed part, whose ids continue the
// set's shared dictionary.
bool shares_term_ids(const std::vector<vix*>& parts) {
  for (const vix* p : parts)
    if (p->builder != nullptr) return true;
  // Parts without a dictionary have a null root and so compare equal to each other. With no parts
  // the loop does not run and parts[0] is not touched.
  for (const vix* p : parts)
    if (root_of(p->dict) != root_of(parts[0]->dict)) return false;
  return true;
}

// The global update of parts that each have a dictionary of their own: a
// term's count over the set adds the counts of the same text in every part.
void add_counts_by_text(const std::vector<vix*>& parts, uint32_t set_total) {
  // A term can have a different id in each part, so it is looked up by its text. If a text is id 3
  // with df 5 in one part and id 8 with df 2 in another, global_df[3] of the first and
  // global_df[8] of the second both become 7.
  std::string text;
  for (vix* p : parts) {
    const uint32_t n = std::min<uint32_t>(p->nb_terms, static_cast<uint32_t>(p->df.size()));
    p->global_df.assign(n, 0);
    if (p->docs) p->docs->set_total = set_total;
    for (uint32_t t = 0; t < n; ++t) {
      const char* own = p->dict != nullptr ? get_term_vix_alph(p->dict, t) : nullptr;
      // A term whose text cannot be had keeps a set count of 0.
      if (own == nullptr) continue;
      uint64_t sum = 0;
      for (const vix* q : parts) {
        if (q == p) {
          sum += p->df[t];
          continue;
        }
        if (q->dict == nullptr) continue;
        // The lookup takes a writable buffer, so it gets a fresh copy of the text for each part.
        text.assign(own);
        const uint32_t id = lookup_vix_alph(q->dict, text.data(), 0, 0, 0, nullptr);
        // Any id outside the other part's table adds nothing, which covers a text that part does
        // not have.
        if (id < q->nb_terms && id < q->df.size()) sum += q->df[id];
      }
      // The sum is kept in 64 bits and capped, so a very large one cannot wrap round to a small
      // count.
      p->global_df[t] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
    }
  }
}

}  // namespace

// Gives each part the term counts and the vdoc total of the whole set. The first loop only tests
// and measures, so a set that is refused is left unchanged.
int global_update_vix(vix* c) {
  if (c == nullptr || c->kind != VIX_COMPOSITE) {
    p_throw(MV_ERROR, "I can only update a set of index\n");
    return 0;
  }
  uint32_t m = 0;
  uint64_t total = 0;
  for (vix* p : c->parts) {
    if (p->kind != VIX_LOCAL) {
      p_throw(MV_ERROR, "can't apply global update on non-local index\n");
      return 0;
    }
    m = std::max(m, terms_of(p));
    total += get_nb_vdocs_vix(p);
  }
  const uint32_t set_total = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  if (!shares_term_ids(c->parts)) {
    add_counts_by_text(c->parts, set_total);
    return 1;
  }
  for (vix* p : c->parts) {
    // Each part gets room for the largest number of term ids in the set, since the loops below add
    // to all parts at any id. With parts of 3 and 5 terms both get 5 entries. Zeroing first lets
    // the update be repeated without counting twice.
    p->global_df.assign(m, 0);
    if (p->builder != nullptr && p->builder->docs) p->builder->docs->set_total = set_total;
    if (p->docs) p->docs->set_total = set_total;
  }
  // A builder-backed part's term ids are its dictionary's, which continue
  // the ids of the set's shared dictionary.
  for (vix* p : c->parts) {
    const std::vector<uint32_t> built =
        p->builder != nullptr ? builder_dfs(p->builder) : std::vector<uint32_t>{};
    const size_t size = p->builder != nullptr ? built.size() : p->df.size();
    const uint32_t n = std::min<uint32_t>(terms_of(p), static_cast<uint32_t>(size));
    for (uint32_t t = 0; t < n; ++t) {
      const uint32_t df = p->builder != nullptr ? built[t] : p->df[t];
      // Every part receives every count, its own included: a term with df 4 in one part and 1 in
      // the other ends at 5 in both.
      for (vix* q : c->parts) q->global_df[t] += df;
    }
  }
  return 1;
}

uint32_t get_nb_docs_vix(const vix* h) {
  const vix_docs* t = docs_of(h);
  return t ? t->nb_docs : 0;
}
uint32_t get_nb_vdocs_vix(const vix* h) {
  const vix_docs* t = docs_of(h);
  return t ? t->nb_vdocs : 0;
}
// For a builder this walks all the stored chunk entries on each call. To count many terms,
// builder_dfs does the same work in one pass.
uint32_t get_term_df_vix(const vix* h, uint32_t id) {
  if (h->builder != nullptr) {
    const vix_builder* b = h->builder;
    uint32_t df = id < b->term_df.size() ? b->term_df[id] : 0;
    for (const vix_chunk_entry& e : b->chunks.entries) df += e.term == id ? 1 : 0;
    return df;
  }
  return id < h->nb_terms ? h->df[id] : 0;
}
// An unknown id gives 0, which is also a real vdoc number; get_term_df_vix tells whether the term
// has any postings.
uint32_t get_term_last_vdoc_vix(const vix* h, uint32_t id) {
  if (h->builder != nullptr)
    return id < h->builder->last_vdoc.size() ? h->builder->last_vdoc[id] : 0;
  return id < h->nb_terms ? h->last_vdoc[id] : 0;
}
uint32_t get_vdoc_doc_vix(const vix* h, uint32_t vdoc) {
  const vix_docs* t = docs_of(h);
  return t && vdoc < t->doc_of_vdoc.size() ? doc_of_vdoc_vix_docs(t, vdoc) : MV_NONE;
}
const char* get_doc_url_vix(const vix* h, uint32_t doc) {
  const vix_docs* t = docs_of(h);
  return t ? get_url_vix_docs(t, doc) : "";
}
// A composite answers for its first part alone, and an empty one has no concordance.
int has_concordance_vix(const vix* h) {
  if (h == nullptr) return 0;
  if (h->kind == VIX_COMPOSITE) return h->parts.empty() ? 0 : has_concordance_vix(h->parts[0]);
  if (h->builder != nullptr) return h->builder->ccd ? 1 : 0;
  return h->has_ccd ? 1 : 0;
}
// Hands out the token returned last, or makes one when the pool is empty. The lock covers only the
// pool, so making a token does not hold up other threads. The caller owns it until
// give_back_query_token_vix.
token* take_query_token_vix(const vix* h) {
  if (h == nullptr || h->tokenizer == nullptr || h->query_tokens == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> hold(h->query_tokens->lock);
    std::vector<token*>& spare = h->query_tokens->spare;
    if (!spare.empty()) {
      token* t = spare.back();
      spare.pop_back();
      return t;
    }
  }
  return new_token_tokenizer_o(h->tokenizer);
}

void give_back_query_token_vix(const vix* h, token* t) {
  // Tested before the handle is touched, so the result of a take that found no handle can be
  // passed back as it is.
  if (t == nullptr) return;
  std::lock_guard<std::mutex> hold(h->query_tokens->lock);
  h->query_tokens->spare.push_back(t);
}

void free_query_tokens_vix(vix* h) {
  if (h == nullptr || h->query_tokens == nullptr) return;
  std::vector<token*> spare;
  {
    std::lock_guard<std::mutex> hold(h->query_tokens->lock);
    // The list is swapped out under the lock and freed outside it. Tokens still lent out are not
    // in the list and are not freed here.
    spare.swap(h->query_tokens->spare);
  }
  for (token* t : spare) free_token_tokenizer_o(h->tokenizer, t, 0);
}

int write_tokenizer_vix(const vix* h, FILE* f) {
  if (h == nullptr || h->tokenizer == nullptr || f == nullptr) return 0;
  return write_tokenizer_o(h->tokenizer, f) ? 1 : 0;
}
int get_ctx_level_vix(const vix* h) {
  return static_cast<int>(h->builder != nullptr ? h->builder->ctx_level : h->ctx_level);
}
void set_caller_value_vix(vix* h, uint64_t value) { h->caller_value = value; }

// A posting is a vdoc gap, a byte length and a body of that length, which opens with the number of
// positions and their gaps. Gaps 3 and 2 give vdocs 3 and 5; position gaps 2 and 5 give positions
// 2 and 7. An unknown id or an index without postings gives an empty list and 1. After an error
// the list may hold the postings decoded before it.
int read_term_postings_vix(std::vector<vix_posting>& out, const vix* h, uint32_t id) {
  out.clear();
  if (id >= h->nb_terms || h->toc == nullptr) return 1;
  const uint64_t begin = h->toc_pos[id], end = toc_end(h, id);
  if (begin > end || end > h->toc_size) {
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  byte_reader in = make_byte_reader(h->toc + begin, end - begin);
  uint64_t vdoc = 0;
  while (!br_at_end(&in)) {
    uint64_t gap = 0, length = 0, count = 0;
    if (br_read_varint64(&in, &gap) != BR_OK || br_read_varint64(&in, &length) != BR_OK ||
        length > br_remaining(&in)) {
      p_throw(MV_ERROR, "corrupted index\n");
      return 0;
    }
    // Taken before the skip, which moves in.pos past the body. Whatever follows the positions in
    // the body is thereby passed over without being decoded.
    byte_reader body = make_byte_reader(in.pos, length);
    br_skip(&in, length);
    vdoc += gap;
    // A position takes at least one byte, so a count above the body's length cannot be true and is
    // refused before the loop.
    if (br_read_varint64(&body, &count) != BR_OK || count > length) {
      p_throw(MV_ERROR, "corrupted index\n");
      return 0;
    }
    vix_posting p{static_cast<uint32_t>(vdoc), {}};
    uint64_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t d = 0;
      if (br_read_varint64(&body, &d) != BR_OK) {
        p_throw(MV_ERROR, "corrupted index\n");
        return 0;
      }
      pos += d;
      p.positions.push_back(static_cast<uint32_t>(pos));
    }
    out.push_back(std::move(p));
  }
  return 1;
}

// Appends what it finds to report and returns 1 whatever that is, so a caller has to look at the
// text. It goes on after a finding to collect as many as it can.
int check_vix(const vix* h, std::string& report) {
  if (h->docs == nullptr) return 1;
  const vix_docs* t = h->docs;
  const uint32_t v = t->nb_vdocs;
  {
    // The recomputation overwrites the table it works on, so it is given a copy and the handle
    // stays as it was.
    vix_docs copy = *t;
    compute_date_break_vix(&copy);
    if (copy.garbage_break != t->garbage_break)
      appendf(report, "doc garbage break is not consistent %d != %d\n",
              static_cast<int>(t->garbage_break), static_cast<int>(copy.garbage_break));
  }
  for (uint32_t d = 0; d < t->nb_docs; ++d) {
    const uint32_t first = first_vdoc_vix_docs(t, d);
    const uint32_t last = end_vdoc_vix_docs(t, d);
    for (uint32_t j = first; j < last && j < v; ++j)
      if (doc_of_vdoc_vix_docs(t, j) != d)
        appendf(report,
                "first_doc_id is not compatible with info_id, vdoc=%d doc=%d first=%d last=%d\n",
                static_cast<int>(j), static_cast<int>(d), static_cast<int>(first),
                static_cast<int>(last));
    const uint32_t* ids = nullptr;
    const uint32_t nb = get_bterms_vix_docs(&ids, t, d);
    for (uint32_t i = 0; i < nb; ++i) {
      const char* text = h->dict ? get_term_vix_alph(h->dict, ids[i]) : nullptr;
      // One line per document is enough, hence the break. Without a dictionary no text can be had,
      // and each document with boolean terms is reported.
      if (text == nullptr || std::strncmp(text, "xybt-", 5) != 0) {
        appendf(report, "boolean term is wrong for vdoc %d\n", static_cast<int>(d));
        break;
      }
    }
  }
  const uint64_t s = h->skips.size();
  for (uint32_t i = 0; i < h->nb_terms; ++i) {
    if (h->last_vdoc[i] >= std::max<uint32_t>(v, 1))
      appendf(report, "ld[%d] for %d wrong\n", static_cast<int>(i),
              static_cast<int>(h->last_vdoc[i]));
    if (h->df[i] > v)
      appendf(report, "ft[%d] for %d wrong\n", static_cast<int>(i), static_cast<int>(h->df[i]));
    if (h->toc_pos[i] > h->toc_size)
      appendf(report, "tocpos[%u] for %d greater than size_toc %u\n",
              static_cast<unsigned>(h->toc_pos[i]), static_cast<int>(i),
              static_cast<unsigned>(h->toc_size));
    if (h->skip_pos[i] > s)
      appendf(report, "toc_skip_pos[%d]=%d bigger than size_toc_skip %d\n", static_cast<int>(i),
              static_cast<int>(h->skip_pos[i]), static_cast<int>(s));
  }
  for (uint64_t i = 0; i + 1 < s; i += 2) {
    if (h->skips[i] >= std::max<uint32_t>(v, 1))
      appendf(report, "skip[doc=%u] for term %d greater than nb_docs %d\n",
              static_cast<unsigned>(h->skips[i]), static_cast<int>(i / 2), static_cast<int>(v));
    if (h->skips[i + 1] >= std::max<uint64_t>(h->toc_size, 1))
      appendf(report, "skip[%u] for %d wrong\n", static_cast<unsigned>(h->skips[i + 1]),
              static_cast<int>(i / 2));
  }
  if (h->toc == nullptr) return 1;
  for (uint32_t term = 0; term < h->nb_terms; ++term) {
    const uint64_t begin = h->toc_pos[term], end = toc_end(h, term);
    // Such a term cannot be walked without leaving the mapping, so its postings are passed over.
    if (begin > end || end > h->toc_size) continue;
    uint64_t at = begin, vdoc = 0;
    uint64_t skip = h->skip_pos[term];
    const uint64_t skips_end = std::min<uint64_t>(skip_end(h, term), s);
    for (uint32_t p = 0; at < end; ++p) {
      // Every skip_interval-th posting, the first included, has a pair: the vdoc before it and its
      // own offset. With an interval of 2, gaps 3, 2, 4 and postings of 6 bytes from offset 100,
      // the pairs are 0 with 100 and 5 with 112. The second condition covers terms that have no
      // pair left.
      if (p % h->skip_interval == 0 && skip + 1 < skips_end) {
        if (h->skips[skip] != vdoc)
          appendf(report, "skip mismatch with toc for prev_doc of term %d, skip=%d real=%d\n",
                  static_cast<int>(term), static_cast<int>(h->skips[skip]), static_cast<int>(vdoc));
        if (h->skips[skip + 1] != at)
          appendf(report, "skip mismatch with toc for tocpos of term %d skip=%u real=%u\n",
                  static_cast<int>(term), static_cast<unsigned>(h->skips[skip + 1]),
                  static_cast<unsigned>(at));
        skip += 2;
      }
      byte_reader in = make_byte_reader(h->toc + at, end - at);
      uint64_t gap = 0, length = 0, count = 0, x = 0;
      if (br_read_varint64(&in, &gap) != BR_OK || br_read_varint64(&in, &length) != BR_OK ||
          length > br_remaining(&in)) {
        appendf(report, "back pointer is wrong %u!=%u\n", 0u, static_cast<unsigned>(at - begin));
        break;
      }
      const uint8_t* posting_end = in.pos + length;
      byte_reader body = make_byte_reader(in.pos, length);
      bool fields_ok = br_read_varint64(&body, &count) == BR_OK && count <= length;
      // With a context level each occurrence has three numbers, otherwise just its position. They
      // must be stepped over one by one to find where the closing code starts.
      const uint64_t per = h->ctx_level ? 3 : 1;
      for (uint64_t i = 0; fields_ok && i < count * per; ++i)
        fields_ok = br_read_varint64(&body, &x) == BR_OK;
      // The closing code must hold the number of bytes from the start of the posting up to itself.
      // One-byte gap, length and count with one occurrence of three one-byte numbers make 6, so
      // the last byte is 0x06; the length byte is 5 and the posting takes 7 bytes.
      const uint64_t stepped = static_cast<uint64_t>(body.pos - (h->toc + at));
      uint64_t back = 0;
      // The lower bound is the end of the fields, so a wrong tag cannot make the decoder read back
      // into them. The code must also fill the rest of the body exactly.
      const int n = decode_rvarint64_checked(&back, body.pos, posting_end);
      if (!fields_ok || n <= 0 || body.pos + n != posting_end)
        appendf(report, "hoc, cid, pid wrong %u!=%u\n", static_cast<unsigned>(posting_end - h->toc),
                static_cast<unsigned>(stepped + at + static_cast<uint64_t>(n > 0 ? n : 0)));
      else if (back != stepped)
        appendf(report, "back pointer is wrong %u!=%u\n", static_cast<unsigned>(back),
                static_cast<unsigned>(stepped));
      else if (back < 4)
        appendf(report, "back pointer is too small, %u\n", static_cast<unsigned>(back));
      // The step relies on the posting's length alone, so a wrong closing code is reported and the
      // walk still reaches the next posting.
      vdoc += gap;
      at = static_cast<uint64_t>(posting_end - h->toc);
    }
    // The sum of all gaps is the vdoc of the last posting. A term without postings sums to 0 and
    // is expected to store 0.
    if (vdoc != h->last_vdoc[term])
      appendf(report, "ld mismatch for term %d, ld = %d, doc=%d\n", static_cast<int>(term),
              static_cast<int>(h->last_vdoc[term]), static_cast<int>(vdoc));
  }
  return 1;
}

namespace {

// One term's reading in the context check: the next posting at `at`, the
// vdoc before it (the sum of the gaps read), the next skip pair, and the
// positions of the current posting with the next one to meet.
struct context_check_term {
  uint64_t at = 0, end = 0, before = 0, skip = 0, skips_end = 0;
  uint32_t vdoc = MV_NONE;  // the current posting's vdoc, MV_NONE before the first
  std::vector<uint32_t> positions;
  size_t next = 0;
  bool boolean = false;  // a boolean term ("xybt-") or field value ("stbt-")
};

// Reads term t's next posting into w, checking the skip pairs that lead to
// it. False after raising "corrupted index\n".
bool next_posting_checked(const vix* h, uint32_t t, uint32_t vdoc, context_check_term& w,
                          std::string& report) {
  // A pair holds the vdoc before its posting, so it is due once that vdoc has been reached. It
  // must then match both the vdoc and the offset; a pair that lies behind was passed without a
  // match and is reported too.
  while (w.skip + 1 < w.skips_end && h->skips[w.skip] <= w.before) {
    if (h->skips[w.skip] != w.before || h->skips[w.skip + 1] != w.at)
      appendf(report, "term %u in doc %d wrong for skip\n", t, static_cast<int>(vdoc));
    w.skip += 2;
  }
  byte_reader in = make_byte_reader(h->toc + w.at, w.end - w.at);
  uint64_t gap = 0, length = 0, count = 0;
  // MV_NONE marks a cursor that has read nothing yet, so no real vdoc may reach it. The bound also
  // keeps the vdoc within 32 bits.
  if (br_read_varint64(&in, &gap) != BR_OK || br_read_varint64(&in, &length) != BR_OK ||
      length > br_remaining(&in) || w.before + gap >= MV_NONE) {
    p_throw(MV_ERROR, "corrupted index\n");
    return false;
  }
  byte_reader body = make_byte_reader(in.pos, length);
  if (br_read_varint64(&body, &count) != BR_OK || count > length) {
    p_throw(MV_ERROR, "corrupted index\n");
    return false;
  }
  w.positions.clear();
  uint64_t pos = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t d = 0;
    if (br_read_varint64(&body, &d) != BR_OK) {
      p_throw(MV_ERROR, "corrupted index\n");
      return false;
    }
    pos += d;
    w.positions.push_back(static_cast<uint32_t>(pos));
  }
  w.next = 0;
  w.before += gap;
  w.vdoc = static_cast<uint32_t>(w.before);
  // Leaps over the whole body by its length, past the context numbers and the closing code that
  // were not decoded. The reader in still stands at the start of the body, since the positions
  // were read through a separate one.
  w.at = static_cast<uint64_t>(in.pos + length - h->toc);
  return true;
}

}  // namespace

// Replays the words of each vdoc from its context records and compares them with the postings. The
// vdocs are taken in rising order, so each term's postings are read once and forwards. Mismatches
// go to report and leave the result at 1; 0 means missing tables or bytes that cannot be decoded.
int check_contexts_vix(const vix* h, std::string& progress, std::string& report) {
  if (h == nullptr || h->ctx_level < 2 || h->ctx == nullptr || h->toc == nullptr ||
      h->docs == nullptr) {
    p_throw(MV_ERROR, "not enough context level\n");
    return 0;
  }
  const uint32_t v = h->docs->nb_vdocs;
  const uint64_t nc = h->context_offsets.size();
  if (h->first_context.size() < v) {
    p_throw(MV_ERROR, "corrupted index\n");
    return 0;
  }
  // A term gets its cursor when it is first met, and keeps it across the vdocs that follow.
  std::unordered_map<uint32_t, context_check_term> terms;
  for (uint32_t j = 0; j < v; ++j) {
    appendf(progress, "%d/%d\n", static_cast<int>(j), static_cast<int>(v));
    const uint64_t c0 = h->first_context[j];
    // A vdoc's contexts end where the next one's begin. First contexts 0, 2, 2 with 5 contexts in
    // all give vdoc 0 the contexts 0 and 1, vdoc 1 none and vdoc 2 the contexts 2 to 4.
    const uint64_t c1 = j + 1 < v ? h->first_context[j + 1] : nc;
    uint32_t k = 0;
    for (uint64_t c = c0; c < c1; ++c) {
      const uint64_t from = c < nc ? h->context_offsets[c] : h->ctx_size;
      const uint64_t to = c + 1 < nc ? h->context_offsets[c + 1] : h->ctx_size;
      byte_reader record =
          make_byte_reader(h->ctx + from, from <= to && to <= h->ctx_size ? to - from : 0);
      // A record opens with the byte size of its list of term ids; only those bytes are decoded
      // and the rest of the record is left alone. When the offsets do not fit, the reader above
      // was made empty and the test below raises before using it.
      uint32_t size = 0;
      if (c >= nc || from > to || to > h->ctx_size || !br_read_u32(&record, &size) ||
          size > br_remaining(&record)) {
        p_throw(MV_ERROR, "corrupted index\n");
        return 0;
      }
      byte_reader ids = make_byte_reader(record.pos, size);
      while (!br_at_end(&ids)) {
        uint32_t t = 0;
        if (br_read_varint(&ids, &t) != BR_OK) {
          p_throw(MV_ERROR, "corrupted index\n");
          return 0;
        }
        if (t >= h->nb_terms) {
          // An unknown term still takes a word number, so the words after it are compared with
          // their right positions.
          ++k;
          appendf(report, "ERROR: term %u in doc %d not found\n", t, static_cast<int>(j));
          continue;
        }
        auto [it, opened] = terms.try_emplace(t);
        context_check_term& w = it->second;
        if (opened) {
          // The cursor starts at the term's first posting and first skip pair, with both ends held
          // within the tables.
          w.at = h->toc_pos[t];
          w.end = std::min<uint64_t>(toc_end(h, t), h->toc_size);
          w.skip = h->skip_pos[t];
          w.skips_end = std::min<uint64_t>(skip_end(h, t), h->skips.size());
          const char* text = h->dict != nullptr ? get_term_vix_alph(h->dict, t) : nullptr;
          w.boolean = text != nullptr &&
                      (std::strncmp(text, "xybt-", 5) == 0 || std::strncmp(text, "stbt-", 5) == 0);
        }
        // A word stands at its number among the vdoc's words. The
        // document's boolean terms and its fields' values stand where the
        // intake put them, not by their place among the words: they take
        // no number and are not checked.
        if (w.boolean) continue;
        const uint32_t word = k++;
        // Moves on only while the cursor is behind vdoc j, so a word met again in the same vdoc
        // stays on its posting and uses the next position. For the words a b a, term a has
        // positions 0 and 2: its first use matches word 0 and its second word 2.
        while ((w.vdoc == MV_NONE || w.vdoc < j) && w.at < w.end)
          if (!next_posting_checked(h, t, j, w, report)) return 0;
        // The cursor has stopped at a later vdoc or run out of postings, so the term has no
        // posting for this vdoc. A later posting stays in place for the vdoc it belongs to.
        if (w.vdoc != j)
          appendf(report, "ERROR: term %u in doc %d not found\n", t, static_cast<int>(j));
        else if (w.next >= w.positions.size() || w.positions[w.next++] != word)
          appendf(report, "ERROR: term %u in doc %d with wrong pos\n", t, static_cast<int>(j));
      }
    }
  }
  return 1;
}
