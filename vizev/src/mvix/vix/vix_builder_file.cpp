/*
 * Saves a vix_builder as one run of counts and arrays and rebuilds a builder from it, so that a
 * later run can go on adding documents. write_vix_builder and read_body are two halves of one
 * format: fields carry no tags, so a change of order or width in one must be made in the other.
 * read_vix_builder leaves the terms in the compact lists of the file, and
 * spread_loaded_terms_vix_builder must turn them into per-term-id arrays before the builder can be
 * saved again. The chunk records stay in the chunk file; only their offsets are stored here.
 */
#include "mvix/vix/vix_builder_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvdt/int_lists2.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvzp/hf_ascii.h"

namespace {

// Fixes the second argument at 0, because a unique_ptr deleter passes just the pointer.
void free_builder_0(vix_builder* b) { free_vix_builder(b, 0); }
using builder_own = std::unique_ptr<vix_builder, free_fn<free_builder_0>>;
using lists_own = std::unique_ptr<int_lists2, free_fn<free_int_lists2>>;
using hash_own = std::unique_ptr<hash_long, free_fn<free_hash_long>>;
using code_own = std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>>;
using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

constexpr uint32_t kFormat = 1;

// Writes the elements raw, without a count: the reader derives the length from counts written
// earlier, so a vector of another length would shift everything after it. The data pointer of an
// empty vector may be null, hence the test.
template <typename T>
void write_array(FILE* f, const std::vector<T>& v) {
  if (!v.empty()) write_all(f, v.data(), v.size() * sizeof(T));
}

// A document table's url or info starts, as the arrays of their widths.
void write_array(FILE* f, const vix_u32s& v) {
  std::vector<uint32_t> plain(v.size());
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = v[i];
  write_array(f, plain);
}
void write_array(FILE* f, const vix_words& v) {
  std::vector<uint64_t> plain(v.size());
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = v[i];
  write_array(f, plain);
}

// The distinct terms of a builder: the term ids that have postings in the
// chunk file, ascending.
std::vector<uint32_t> distinct_terms(const vix_builder* b) {
  // With max_term 4 and term_df {0, 2, 0, 1} the result is {1, 3}. A term's position in this list
  // is its number k, under which the saved file keeps its offsets, last vdoc and vdoc count.
  std::vector<uint32_t> ids;
  for (uint32_t t = 0; t < b->term_df.size() && t < b->max_term; ++t)
    if (b->term_df[t] != 0) ids.push_back(t);
  return ids;
}

// Raises and yields 0, so that a writer can leave with the message and its failure result in one
// statement.
int refuse(const char* message) {
  p_throw(MV_ERROR, message);
  return 0;
}

// ---- reading ----

struct reader {
  byte_reader in;
  // Sticky: once a read fails, the later calls return false without touching the input, which lets
  // callers chain reads with || and test once.
  bool ok = true;

  bool u32(uint32_t* v) { return ok = ok && br_read_u32(&in, v); }
  bool u64(uint64_t* v) { return ok = ok && br_read_u64(&in, v); }
  template <typename T>
  bool array(std::vector<T>& out, uint64_t n) {
    // The count is checked against the bytes left before the resize, so a damaged count fails here
    // instead of asking for a huge allocation.
    ok = ok && br_check_count(&in, n, sizeof(T));
    if (!ok) return false;
    out.resize(static_cast<size_t>(n));
    return ok = n == 0 || br_read_bytes(&in, out.data(), static_cast<size_t>(n) * sizeof(T));
  }
  bool bytes(std::string& out, uint64_t n) {
    ok = ok && br_check_count(&in, n, 1);
    if (!ok) return false;
    out.resize(static_cast<size_t>(n));
    return ok = n == 0 || br_read_bytes(&in, out.data(), static_cast<size_t>(n));
  }
};

bool below(const std::vector<uint32_t>& v, uint64_t limit) {
  for (uint32_t x : v)
    if (x >= limit) return false;
  return true;
}

// Equal neighbours pass. first_bterm needs this: a document without boolean terms has the same
// start as the next document.
bool rising(const std::vector<uint32_t>& v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] < v[i - 1]) return false;
  return true;
}

// The limit itself is allowed, since a last vdoc that adds nothing starts at the very end. In
// first_context with C = 10, the values 0, 4, 10 pass and 0, 4, 11 fail.
bool rising64(const std::vector<uint64_t>& v, uint64_t limit) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] > limit || (i > 0 && v[i] < v[i - 1])) return false;
  return true;
}

// Offsets into a buffer of NUL-terminated texts: each starts a text.
template <typename T>
bool text_offsets(const std::vector<T>& offsets, const std::string& buffer) {
  // A final NUL guarantees that a text read from a valid offset ends inside the buffer. For the
  // five bytes a b NUL c NUL, offsets 0 and 3 pass, 1 fails because the byte before it is a, and 5
  // is past the end.
  if (!offsets.empty() && (buffer.empty() || buffer.back() != '\0')) return false;
  for (T o : offsets)
    if (o >= buffer.size() || (o > 0 && buffer[o - 1] != '\0')) return false;
  return true;
}

// Reads the body into b; false when a read or check failed.
bool read_body(reader& r, vix_builder* b) {
  // Values go straight into b as they are read, so after a false result b is half filled and must
  // be discarded, as read_vix_builder does.
  vix_docs* t = b->docs;
  uint32_t format = 0, max_term = 0, V = 0, D = 0, T = 0, level = 0;
  uint64_t C = 0;
  if (!r.u32(&format) || !r.u32(&max_term) || !r.u32(&V) || !r.u64(&C) || !r.u32(&D) ||
      !r.u32(&T) || !r.u32(&level))
    return false;
  // Every distinct term is a term id; every document has a vdoc; contexts
  // belong to vdocs only at context level 2 and above.
  if (T > max_term || D > V || level > 4 || (level <= 1 && C != 0) || max_term == UINT32_MAX)
    return false;
  // From here on the array lengths follow from these counts: T per distinct term, V per vdoc, D
  // per document, C per context.
  b->max_term = max_term;
  b->nb_vdocs = t->nb_vdocs = V;
  b->nb_contexts = C;
  t->nb_docs = D;
  b->ctx_level = level;
  std::vector<uint32_t> last;  // sized by r.array once the bytes are known to hold it
  if (!r.array(last, T) || !below(last, V) || !r.array(b->context_offsets, C)) return false;
  if (level > 1 && (!r.array(b->first_context, V) || !rising64(b->first_context, C))) return false;
  uint32_t U = 0;
  if (!r.array(t->url_offsets.vec(), D) || !r.u32(&U) || !r.bytes(t->urls, U) ||
      !text_offsets(t->url_offsets.vec(), t->urls))
    return false;
  uint64_t F = 0;
  if (!r.array(t->info_offsets.vec(), D) || !r.u64(&F) || !r.bytes(t->infos, F) ||
      !text_offsets(t->info_offsets.vec(), t->infos))
    return false;
  if (!r.array(t->doc_of_vdoc, V) || !below(t->doc_of_vdoc, D) || !rising(t->doc_of_vdoc) ||
      !r.array(t->field_of_vdoc, V) || !r.array(t->first_vdoc, D) || !below(t->first_vdoc, V) ||
      !rising(t->first_vdoc) || !r.array(t->dates, D) || !r.array(t->first_bterm, D) ||
      !rising(t->first_bterm))
    return false;
  // Each document's first vdoc is a vdoc of that document.
  for (uint32_t d = 0; d < D; ++d)
    if (t->doc_of_vdoc[t->first_vdoc[d]] != d) return false;
  if (V > 0 && (D == 0 || t->doc_of_vdoc[0] != 0)) return false;
  // first_bterm is already known to rise, so comparing its last entry with B bounds all the
  // starts.
  uint32_t B = 0;
  if (!r.u32(&B) || !r.array(t->bterms, B) || !below(t->bterms, max_term) ||
      (D > 0 && t->first_bterm.back() > B))
    return false;
  uint32_t flag = 0;
  if (!r.u32(&flag) || flag > 1) return false;
  b->ccd = flag;
  if (flag) {
    if (!r.array(b->ccd_offsets, V)) return false;
    // The code's reader takes a stream: give it the rest of the bytes and
    // go on after what it read.
    const size_t left = br_remaining(&r.in);
    // fmemopen may refuse a size of 0, hence the test on left. The stream is opened for reading,
    // so the const_cast leads to no write. Its position after read_hf_ascii tells how many bytes
    // the code took.
    file_own f(left > 0 ? fmemopen(const_cast<uint8_t*>(r.in.pos), left, "rb") : nullptr);
    if (!f) return false;
    code_own code(read_hf_ascii(f.get()));
    const long used = std::ftell(f.get());
    if (!code || used <= 0 || static_cast<size_t>(used) > left) return false;
    br_skip(&r.in, static_cast<size_t>(used));
    b->code = code.release();
    // ccd_offsets can be checked only now, because the size that bounds them is stored after the
    // code.
    if (!r.u64(&b->ccd_size) || !rising64(b->ccd_offsets, b->ccd_size)) return false;
  }
  if (!r.u32(&flag) || flag > 1) return false;
  t->has_term_counts = flag;
  if (flag && !r.array(t->term_counts, D)) return false;
  if (!r.u32(&flag) || flag > 1) return false;
  // One flag stands for all three coordinates. A builder saved with x alone therefore comes back
  // with y and z present and filled with 0.
  t->has_x = t->has_y = t->has_z = flag;
  if (flag) {
    std::vector<float> xyz;
    // The product is formed in 64 bits, so a large D cannot wrap to a small count. Values are
    // interleaved by document: document 1 owns entries 3, 4 and 5.
    if (!r.array(xyz, uint64_t{3} * D)) return false;
    for (uint32_t d = 0; d < D; ++d) {
      t->x.push_back(xyz[3 * d]);
      t->y.push_back(xyz[3 * d + 1]);
      t->z.push_back(xyz[3 * d + 2]);
    }
  }
  // The chunk record offsets per distinct term, in order.
  const uint8_t* cursor = r.in.pos;
  lists_own lists(sread_int_lists2(&cursor, r.in.end));
  if (!lists || lists->in_order != 1 || lists->key_count != T) return false;
  br_skip(&r.in, static_cast<size_t>(cursor - r.in.pos));
  uint32_t cnk = 0;
  if (!r.u32(&cnk)) return false;
  b->chunk_bytes = b->kept_cnk = cnk;
  const uint8_t* hash_cursor = r.in.pos;
  hash_own map(sread_hash_long(&hash_cursor, r.in.end));
  if (!map || map->count != T) return false;
  br_skip(&r.in, static_cast<size_t>(hash_cursor - r.in.pos));
  std::vector<uint32_t>& ids = b->loaded_ids;
  std::vector<uint32_t>& df = b->loaded_df;
  if (!r.array(ids, T) || !r.array(df, T)) return false;
  // The per-term-id arrays wait for the dictionary (the ids it knows bound
  // their length, which the file's counts do not): the distinct terms are
  // kept as the file lists them.
  b->loaded_last = std::move(last);
  b->loaded_offsets.assign(T, {});
  // Scratch for the offsets of one term at a time, shared by all rounds of the loop.
  d_int_own out(new_d_int(4));
  if (!out) return false;
  for (uint32_t k = 0; k < T; ++k) {
    const uint32_t id = ids[k];
    // Ids are distinct terms ascending, the map names each one's number,
    // and a term has as many vdocs as it has postings, each record at least
    // one, within the chunk file.
    if (id >= max_term || (k > 0 && id <= ids[k - 1]) || find_hash_long(id, map.get()) != k ||
        df[k] == 0 || df[k] > V)
      return false;
    const uint32_t n = get_int_lists2(out.get(), k, lists.get());
    if (n == 0 || n > df[k]) return false;
    for (uint32_t j = 0; j < n; ++j) {
      // The lists hold signed 32-bit values; the cast restores offsets of 2^31 and above.
      // 3000000000 is stored as -1294967296 and comes back as 3000000000.
      const uint32_t offset = static_cast<uint32_t>(out->data[j]);
      // A record needs its 12-byte header (three 32-bit fields) and at least one posting of 5
      // bytes. With cnk = 17 only offset 0 passes. The sum is taken in 64 bits so that an offset
      // near the 32-bit limit cannot wrap.
      if (uint64_t{offset} + 12 + 5 > cnk) return false;
      b->loaded_offsets[k].push_back(offset);
    }
  }
  uint32_t M = 0;
  // A mark per document at most; '1' marks one.
  if (!r.u32(&M) || M > D || !r.bytes(b->marks, M)) return false;
  uint32_t I = 0;
  if (!r.u32(&I)) return false;
  t->nb_int_fields = I;
  if (I != 0 && !r.array(t->int_values, uint64_t{I} * D)) return false;
  // Bytes left over after the last field make the file count as damaged too.
  return r.ok && br_at_end(&r.in);
}

}  // namespace

vix_builder* read_vix_builder(const void* data, size_t size) {
  // The chunk size is not part of the file, so a loaded builder starts with the default one.
  builder_own b(new_vix_builder(VIX_DEFAULT_CHUNK_SIZE));
  reader r{make_byte_reader(data, size)};
  if (!read_body(r, b.get())) {
    p_throw(MV_ERROR, "the builder file is damaged\n");
    return nullptr;
  }
  // Set only after the whole body was accepted. The file carries record offsets into a single
  // chunk file, so the builder has to go on appending to that file by offset.
  b->by_offset = 1;
  b->continued = 1;
  b->kept_ctx = b->kept_ccd = UINT64_MAX;  // measured when a run opens them
  return b.release();
}

int spread_loaded_terms_vix_builder(vix_builder* b, uint64_t known_ids) {
  // A builder that was not loaded, or whose terms are already spread, has nothing to do, and
  // repeated calls succeed.
  if (!b->continued || b->terms_spread) return 1;
  // Tested before anything is changed, so a refused builder keeps its loaded lists. It also bounds
  // the three allocations below by the size of the dictionary rather than by a number from the
  // file.
  if (b->max_term > known_ids) {
    p_throw(MV_ERROR, "alphabet mismatch with the index\n");
    return 0;
  }
  // Ids without postings keep 0 and an empty offset list. With max_term 9 and loaded ids {3, 7},
  // each array gets 9 entries, of which 3 and 7 are filled below.
  b->last_vdoc.assign(b->max_term, 0);
  b->term_df.assign(b->max_term, 0);
  b->chunk_offsets.assign(b->max_term, {});
  for (size_t k = 0; k < b->loaded_ids.size(); ++k) {
    const uint32_t id = b->loaded_ids[k];
    b->last_vdoc[id] = b->loaded_last[k];
    b->term_df[id] = b->loaded_df[k];
    b->chunk_offsets[id] = std::move(b->loaded_offsets[k]);
  }
  b->loaded_ids = {};
  b->loaded_last = {};
  b->loaded_df = {};
  b->loaded_offsets = {};
  b->terms_spread = 1;
  return 1;
}

vix_builder* vix_builder_load(const char* path) {
  file_own f(std::fopen(path, "rb"));
  std::string bytes;
  const int64_t size = f ? get_file_size(fileno(f.get())) : -1;
  if (size >= 0) {
    bytes.resize(static_cast<size_t>(size));
    // A short read drops the stream, so that the test below reports it like a failed open. An
    // empty file goes on to read_vix_builder and is refused there as damaged.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) f.reset();
  }
  if (!f || size < 0) {
    P_THROWF(MV_ERROR, "can't open the builder file %s\n", path);
    return nullptr;
  }
  return read_vix_builder(bytes.data(), bytes.size());
}

int write_vix_builder(const vix_builder* b, FILE* f) {
  // The checks before the first write refuse states that the format cannot express. Later refusals
  // can leave a partial body in f, so the caller must drop the output when the result is 0.
  const vix_docs* t = b->docs;
  // Until the terms are spread, term_df is empty and distinct_terms would find no term at all.
  if (b->continued && !b->terms_spread)
    return refuse("the loaded builder's terms wait for its dictionary\n");
  if (b->files_open) return refuse("the builder still holds open files\n");
  // Postings still in memory are in no chunk file, so the saved offsets would not cover them.
  if (!b->chunks.entries.empty()) return refuse("the builder still holds postings\n");
  if (!b->by_offset && b->chunks.nb_chunks != 0)
    return refuse("the builder's chunk files are not kept by offset\n");
  if (t->has_end_dates || t->has_sort_keys)
    return refuse("the builder file keeps no to-dates or third values\n");
  if (b->ccd && b->code == nullptr)
    return refuse("a builder with a concordance needs a document before it is saved\n");
  const std::vector<uint32_t> ids = distinct_terms(b);
  const uint32_t T = static_cast<uint32_t>(ids.size());
  const uint32_t D = t->nb_docs;
  const uint32_t V = b->nb_vdocs;
  // These three sizes are stored in 32 bits, while the info text has a 64-bit size and needs no
  // test. The reader takes nb_contexts as the length of context_offsets, so the two must agree.
  if (t->urls.size() > UINT32_MAX || t->bterms.size() > UINT32_MAX || b->chunk_bytes > UINT32_MAX ||
      b->context_offsets.size() != b->nb_contexts)
    return refuse("integer limit is reached");
  write_u32(f, kFormat);
  write_u32(f, b->max_term);
  write_u32(f, V);
  write_u64(f, b->nb_contexts);
  write_u32(f, D);
  write_u32(f, T);
  write_u32(f, b->ctx_level);
  for (uint32_t id : ids) write_u32(f, b->last_vdoc[id]);
  write_array(f, b->context_offsets);
  if (b->ctx_level > 1) write_array(f, b->first_context);
  write_array(f, t->url_offsets);
  write_u32(f, static_cast<uint32_t>(t->urls.size()));
  write_all(f, t->urls.data(), t->urls.size());
  write_array(f, t->info_offsets);
  write_u64(f, t->infos.size());
  write_all(f, t->infos.data(), t->infos.size());
  write_array(f, t->doc_of_vdoc);
  write_array(f, t->field_of_vdoc);
  write_array(f, t->first_vdoc);
  write_array(f, t->dates);
  write_array(f, t->first_bterm);
  write_u32(f, static_cast<uint32_t>(t->bterms.size()));
  write_array(f, t->bterms);
  // Written as exactly 0 or 1, because the reader refuses a larger flag.
  write_u32(f, b->ccd ? 1 : 0);
  if (b->ccd) {
    write_array(f, b->ccd_offsets);
    if (!write_hf_ascii_v1(f, b->code)) return refuse("can't write the builder file\n");
    write_u64(f, b->ccd_size);
  }
  write_u32(f, t->has_term_counts ? 1 : 0);
  if (t->has_term_counts) write_array(f, t->term_counts);
  const bool coords = t->has_x || t->has_y || t->has_z;
  write_u32(f, coords ? 1 : 0);
  if (coords)
    for (uint32_t d = 0; d < D; ++d) {
      const float xyz[3] = {t->has_x ? t->x[d] : 0.0f, t->has_y ? t->y[d] : 0.0f,
                            t->has_z ? t->z[d] : 0.0f};
      write_all(f, xyz, sizeof xyz);
    }
  // The capacity is at least 1 even for a builder without terms. The reader accepts the lists only
  // with in_order 1 and exactly T keys.
  lists_own lists(new_int_lists2(T > 0 ? T : 1, 1));
  hash_own map(new_hash_long(T > 0 ? T : 1));
  if (!lists || !map) return refuse("running out of memory\n");
  // Builds the map from term id to number k, the inverse of ids, and the offset list of each k. A
  // term with vdocs but no recorded offset is refused, as the reader demands at least one record
  // per term.
  for (uint32_t k = 0; k < T; ++k) {
    if (add_hash_long(map.get(), ids[k], k) == MV_NONE) return refuse("running out of memory\n");
    const std::vector<uint32_t>* offsets =
        ids[k] < b->chunk_offsets.size() ? &b->chunk_offsets[ids[k]] : nullptr;
    if (offsets == nullptr || offsets->empty())
      return refuse("the builder's chunk files are not kept by offset\n");
    for (uint32_t o : *offsets)
      if (!add_int_lists2(lists.get(), k, static_cast<int32_t>(o)))
        return refuse("running out of memory\n");
  }
  if (lists->key_count != T) return refuse("the builder's chunk files are not kept by offset\n");
  if (!write_int_lists2(f, lists.get())) return refuse("can't write the builder file\n");
  write_u32(f, static_cast<uint32_t>(b->chunk_bytes));
  if (!write_hash_long(f, map.get())) return refuse("can't write the builder file\n");
  write_array(f, ids);
  for (uint32_t id : ids) write_u32(f, b->term_df[id]);
  if (b->marks.size() > D) return refuse("the builder's marks outgrow its documents\n");
  write_u32(f, static_cast<uint32_t>(b->marks.size()));
  write_all(f, b->marks.data(), b->marks.size());
  write_u32(f, t->nb_int_fields);
  if (t->nb_int_fields != 0) write_array(f, t->int_values);
  // The results of the plain writes above are not looked at one by one; the stream's error flag
  // stays set after a failure and is tested once here.
  if (std::ferror(f)) return refuse("can't write the builder file\n");
  return 1;
}

int vix_builder_save(const vix_builder* b, const char* path) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "can't write the builder file %s\n", path);
    return 0;
  }
  // write_vix_builder has already raised its own message, so nothing is raised here, and the
  // output is left uncommitted.
  if (!write_vix_builder(b, out.stream())) return 0;
  if (!out.commit()) {
    P_THROWF(MV_ERROR, "can't write the builder file %s\n", path);
    return 0;
  }
  return 1;
}

// Runs the real writer into memory, so the result matches what a save would write, at the cost of
// holding the whole image for a moment. A builder that cannot be saved raises the same message as
// a save and gives 0.
uint64_t size_vix_builder(const vix_builder* b) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (f == nullptr) return 0;
  const int ok = write_vix_builder(b, f);
  // open_memstream brings data and size up to date on a flush or close, so the stream is closed
  // before either is used. The buffer then belongs to the caller and is released with free.
  fclose_file(f);
  std::free(data);
  return ok ? size : 0;
}
