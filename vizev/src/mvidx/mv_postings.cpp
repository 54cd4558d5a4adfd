// Postings reading: windows of bytes from the map or the shared stream,
// decoded through the bounded reader.
#include "mvidx/mv_postings.h"

#include <algorithm>
#include <mutex>

#include "mvidx/int_coder.h"
#include "mvidx/mv_index.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"

namespace {

// Guards each seek-and-read pair on a shared ".td" stream.
std::mutex& postings_lock() {
  static std::mutex lock;
  return lock;
}

// Reads up to n bytes of the index's postings from byte `offset` into buf
// (resized to what arrived): from the map (cut at its end) or the stream.
void fetch(std::vector<uint8_t>* buf, const mv_index* index, FILE* stream, uint64_t offset,
           uint64_t n, bool use_map, bool lock) {
  // Every early return below leaves the buffer empty, which the callers decode as a list with no
  // whole postings.
  buf->clear();
  if (use_map && index->td_map) {
    if (offset >= index->td_map_size) return;
    // The check above guarantees offset < td_map_size, so this subtraction cannot wrap. With a map
    // of 100 bytes, offset 90 and n 40, 10 bytes are copied.
    const uint64_t m = std::min(n, index->td_map_size - offset);
    buf->assign(index->td_map + offset, index->td_map + offset + m);
    return;
  }
  if (stream == nullptr) return;
  buf->resize(static_cast<size_t>(n));
  size_t got = 0;
  {
    // The file position belongs to the stream, so the seek and the read must share one critical
    // section; another thread's seek in between would make this read return the wrong bytes.
    // Callers that pass lock = false must be the only user of the stream.
    std::unique_lock<std::mutex> guard(postings_lock(), std::defer_lock);
    if (lock) guard.lock();
    if (fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0)
      got = fread(buf->data(), 1, buf->size(), stream);
    // Windows are upper bounds, so a read near the end of the file can come up short; the
    // end-of-file and error flags are cleared for the next user of the stream.
    clearerr(stream);
  }
  // Trimming matters: resize filled the buffer with zeros, and leftover zero bytes would decode as
  // postings with gap 0 and count 0.
  buf->resize(got);
}

// Checks both tables as well as max_term, so callers may index ft[term] and tdpos[term] once this
// returns true.
bool has_term(uint32_t term, const mv_index* index) {
  return term <= index->max_term && term < index->ft.size() && term < index->tdpos.size();
}

// Window size for n postings of `width` values.
uint64_t window_of(uint64_t n, uint32_t width) { return 5ull * width * n; }

// Decodes up to n postings of `width` values from r, keeping `keep` values
// each (document, count, running third, running fourth) into out, with the
// running document starting at *last. Blocked layout: skip 4 bytes ahead of
// each block of 20 (counted from `first_index`). Returns the postings decoded.
uint32_t decode(byte_reader* r, uint32_t n, uint32_t width, uint32_t keep, uint32_t* last,
                std::vector<uint32_t>* out, bool blocked = false, uint32_t first_index = 0) {
  // Only the document carries over between calls, through *last. The running third and fourth
  // values restart at zero, so a list decoded in several calls, as load_block does, can keep only
  // the first two values.
  uint32_t doc = *last;
  uint32_t run3 = 0, run4 = 0;
  uint32_t done = 0;
  for (; done < n; ++done) {
    // With first_index 0 the skip falls before postings 0, 20, 40 and so on.
    if (blocked && (first_index + done) % TD_BLOCK_POSTINGS == 0 && !br_skip(r, 4)) break;
    uint32_t v[4] = {0, 0, 0, 0};
    // A posting is pushed only after all its values were read, so out grows by exactly `keep`
    // values per decoded posting even when the bytes stop in the middle of one.
    bool whole = true;
    for (uint32_t k = 0; k < width && whole; ++k) whole = br_read_varint(r, &v[k]) == BR_OK;
    if (!whole) break;
    // Gaps become absolute values here: stored pairs (5,2) (4,1) come out as (5,2) (9,1). Values
    // beyond `width` stay zero, so a `keep` larger than `width` pads with zeros.
    doc += v[0];
    run3 += v[2];
    run4 += v[3];
    const uint32_t vals[4] = {doc, v[1], run3, run4};
    for (uint32_t k = 0; k < keep; ++k) out->push_back(vals[k]);
  }
  *last = doc;
  return done;
}

// The whole list of a term in `keep` values per posting (in-memory lists
// copied), limited to `limit` postings for ".td" lists.
uint32_t read_list(std::vector<uint32_t>* out, uint32_t term, const mv_index* index, uint32_t keep,
                   uint32_t limit, bool use_map, bool lock, std::vector<uint8_t>* buffer) {
  out->clear();
  if (!has_term(term, index)) return 0;
  const uint32_t ft = index->ft[term];
  if (ft == 0) return 0;
  const uint32_t width = index->td_values;
  // The upper bound also protects decode, whose per-posting array has four slots.
  if (width < 2 || width > 4) return 0;
  if (!index->td_in_file) {
    const uint64_t first = index->tdpos[term];
    // Computed in 64 bits because ft * width can exceed 32 bits. A list that would run past
    // td_memory gives no postings at all, not a shortened list.
    const uint64_t end = first + uint64_t{ft} * width;
    if (end > index->td_memory.size()) return 0;
    for (uint64_t p = first; p < end; p += width)
      for (uint32_t k = 0; k < keep; ++k) out->push_back(k < width ? index->td_memory[p + k] : 0);
    return ft;
  }
  const uint32_t n = std::min(ft, limit);
  // A caller's buffer keeps its capacity from one call to the next; without one, a local buffer
  // lives just for this read.
  std::vector<uint8_t> local;
  std::vector<uint8_t>* buf = buffer ? buffer : &local;
  const bool blocked = index->td_blocked != 0;
  // Adds room for the skipped bytes of the blocked layout. For n = 45 the skips come before
  // postings 0, 20 and 40, and 4 * 2 + 4 = 12 bytes cover them; for n = 40 the sum is 4 bytes more
  // than needed.
  const uint64_t bytes = window_of(n, width) + (blocked ? 4ull * (n / TD_BLOCK_POSTINGS) + 4 : 0);
  // The map is ruled out for blocked lists because fetch would prefer it over the stream passed
  // here, and the offset and layout belong to td_blocked_file.
  fetch(buf, index, blocked ? index->td_blocked_file : index->td_file, index->tdpos[term], bytes,
        use_map && !blocked, lock);
  byte_reader r = make_byte_reader(buf->data(), buf->size());
  uint32_t last = 0;
  return decode(&r, n, width, blocked ? std::min(keep, 3u) : keep, &last, out, blocked);
}

// Loads the block starting at posting (nb_blocks - 1) * block_size.
uint32_t load_block(td_cursor* c, uint32_t count) {
  c->pairs.clear();
  c->scratch.clear();
  const mv_index* index = c->index;
  uint32_t got = 0;
  if (!index->td_in_file) {
    const uint64_t first =
        index->tdpos[c->term] + uint64_t{c->nb_blocks - 1} * c->block_size * c->width;
    // Unlike read_list, this keeps the postings that fit when the list runs past td_memory, and
    // in_block then tells how many there are.
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t p = first + uint64_t{i} * c->width;
      if (p + c->width > index->td_memory.size()) break;
      c->pairs.push_back(index->td_memory[p]);
      c->pairs.push_back(index->td_memory[p + 1]);
      ++got;
    }
  } else {
    // Requests the largest size the block could have, since its real length is known only after
    // decoding. The window vector is reused from block to block.
    fetch(&c->window, index, index->td_file, c->next_offset, window_of(count, c->width), true,
          true);
    byte_reader r = make_byte_reader(c->window.data(), c->window.size());
    got = decode(&r, count, c->width, 2, &c->last_doc, &c->pairs);
    // Advances by the bytes decoded, not by the bytes fetched. Two postings of two values fetch up
    // to 20 bytes; if each value took one byte, 4 were used and the next block starts 4 bytes
    // further on. last_doc carries the document the next gap adds to.
    c->next_offset += c->window.size() - br_remaining(&r);
  }
  // May be less than `count` when the bytes end early; slot_of relies on it to refuse postings
  // that were not decoded.
  c->in_block = got;
  return got;
}

}  // namespace

td_cursor* new_td_cursor(uint32_t block_size, uint32_t width) {
  auto* c = new td_cursor;
  // A block size of zero would never load a posting, so it is raised to 1. The width given here
  // lasts only until open_td_cursor sets it from the index.
  c->block_size = std::max(block_size, 1u);
  c->width = width;
  c->pairs.reserve(2 * static_cast<size_t>(c->block_size));
  // Makes sure the function-local mutex is constructed; it is not locked here.
  postings_lock();
  return c;
}

void free_td_cursor(td_cursor* cursor) { delete cursor; }

uint32_t open_td_cursor(td_cursor* c, uint32_t term, const mv_index* index) {
  if (!has_term(term, index) || index->ft[term] == 0) return 0;
  if (index->td_values < 2 || index->td_values > 4) return 0;
  // The cursor keeps a plain pointer, so the index must outlive its use and stay unchanged while
  // the cursor is open.
  c->index = index;
  c->term = term;
  c->width = index->td_values;
  c->nb_postings = index->ft[term];
  c->nb_blocks = 1;
  // The first gap of a list is the document itself, so a reused cursor must forget the last
  // document of its previous term.
  c->last_doc = 0;
  c->next_offset = index->tdpos[term];
  return load_block(c, std::min(c->block_size, c->nb_postings));
}

uint32_t next_block_td_cursor(td_cursor* c) {
  // nb_blocks counts the loaded block too. With 250 postings in blocks of 100, the third block
  // makes 300 >= 250 and the next call ends the walk. The product is taken in 64 bits so that it
  // cannot wrap.
  if (c->index == nullptr || uint64_t{c->nb_blocks} * c->block_size >= c->nb_postings) {
    c->in_block = 0;
    c->pairs.clear();
    return 0;
  }
  ++c->nb_blocks;
  // The last block may be short: with 250 postings in blocks of 100, the third gets 250 - 200 =
  // 50.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(
      c->block_size, c->nb_postings - uint64_t{c->nb_blocks - 1} * c->block_size));
  return load_block(c, count);
}

namespace {

// Slot of posting k in the loaded block after loading forward, or -1.
int64_t slot_of(td_cursor* c, uint32_t k) {
  if (c->index == nullptr || k >= c->nb_postings) return -1;
  // Blocks in between are loaded in turn, not jumped over, because the offset and base document of
  // a ".td" block come from decoding the one before it. With blocks of 100 and block 1 loaded, k =
  // 230 loads blocks 2 and 3 and gives slot 30.
  while (uint64_t{k} >= uint64_t{c->nb_blocks} * c->block_size)
    if (next_block_td_cursor(c) == 0) return -1;
  const uint64_t first = uint64_t{c->nb_blocks - 1} * c->block_size;
  // A posting before the loaded block is gone, since the cursor cannot go back without being
  // opened again.
  if (k < first || k - first >= c->in_block) return -1;
  return static_cast<int64_t>(k - first);
}

}  // namespace

uint32_t doc_td_cursor(td_cursor* c, uint32_t k) {
  const int64_t s = slot_of(c, k);
  return s < 0 ? 0 : c->pairs[2 * static_cast<size_t>(s)];
}

uint32_t count_td_cursor(td_cursor* c, uint32_t k) {
  const int64_t s = slot_of(c, k);
  return s < 0 ? 0 : c->pairs[2 * static_cast<size_t>(s) + 1];
}

uint32_t seek_td_cursor(td_cursor* c, uint32_t k, uint32_t doc) {
  // A linear scan that loads blocks as it goes. On success the block of the returned posting is
  // the loaded one, so its count can be read at once.
  for (; k < c->nb_postings; ++k) {
    const int64_t s = slot_of(c, k);
    if (s < 0) return MV_NONE;
    if (c->pairs[2 * static_cast<size_t>(s)] >= doc) return k;
  }
  return MV_NONE;
}

uint32_t read_term_postings(std::vector<uint32_t>* docs, std::vector<uint32_t>* counts,
                            uint32_t term, const mv_index* index) {
  std::vector<uint32_t> all;
  const uint32_t n = read_list(&all, term, index, 2, UINT32_MAX, true, true, nullptr);
  docs->clear();
  counts->clear();
  // The list is flat, document then count, so each step of two values yields one posting.
  for (size_t i = 0; i + 1 < all.size(); i += 2) {
    docs->push_back(all[i]);
    counts->push_back(all[i + 1]);
  }
  return n;
}

uint32_t read_postings(std::vector<uint32_t>* out, uint32_t term, const mv_index* index) {
  return read_list(out, term, index, index->td_values, UINT32_MAX, false, false, nullptr);
}

uint32_t read_postings_prefix(std::vector<uint32_t>* out, uint32_t term, const mv_index* index,
                              uint32_t limit) {
  return read_list(out, term, index, index->td_values, limit, false, false, nullptr);
}

uint32_t read_postings_into(std::vector<uint32_t>* out, uint32_t term, const mv_index* index,
                            std::vector<uint8_t>* buffer, std::vector<uint32_t>* scratch) {
  out->clear();
  if (!index->td_in_file) return 0;
  scratch->clear();
  // Passing the caller's buffer lets repeated reads reuse its memory.
  return read_list(out, term, index, std::min(index->td_values, 3u), UINT32_MAX, false, false,
                   buffer);
}

uint32_t read_doc_ids(std::vector<uint32_t>* out, uint32_t term, const mv_index* index) {
  std::vector<uint32_t> all;
  const uint32_t n = read_list(&all, term, index, 1, UINT32_MAX, false, false, nullptr);
  *out = std::move(all);
  return n;
}

uint32_t read_tdp_postings(std::vector<uint32_t>* out, uint32_t term, const mv_index* index) {
  out->clear();
  if (!index->tdp_present || index->tdp_file == nullptr || term > index->tdp_max_term ||
      term >= index->tdp_ft.size() || term >= index->tdp_pos.size())
    return 0;
  const uint32_t width = index->td_values;
  const uint32_t n = index->tdp_ft[term];
  if (n == 0 || width < 2 || width > 4) return 0;
  std::vector<uint8_t> buf;
  // tdp_pos counts 32-bit words, hence the factor 4: position 10 with 3 postings of two values
  // reads 24 bytes from byte 40.
  fetch(&buf, index, index->tdp_file, 4ull * index->tdp_pos[term], 4ull * n * width, false, true);
  // Drops a posting cut off by the end of the file: 20 bytes at width 2 make 2 whole postings, and
  // the last 4 bytes are ignored.
  const uint32_t whole = static_cast<uint32_t>(buf.size() / (4ull * width));
  out->resize(static_cast<size_t>(whole) * width);
  byte_reader r = make_byte_reader(buf.data(), buf.size());
  for (uint32_t& v : *out) br_read_u32(&r, &v);
  return whole;
}

uint32_t read_tc_list(std::vector<uint32_t>* out, uint32_t word, const mv_index* index) {
  out->clear();
  if (!index->tc_present || index->tc_file == nullptr || word >= index->nb_words ||
      word >= index->tc_count.size() || word >= index->tc_pos.size())
    return 0;
  const uint32_t n = index->tc_count[word];
  if (n == 0) return 0;
  std::vector<uint8_t> buf;
  if (!index->tc_compressed) {
    fetch(&buf, index, index->tc_file, 4ull * index->tc_pos[word], 4ull * n, false, false);
    out->resize(buf.size() / 4);
    byte_reader r = make_byte_reader(buf.data(), buf.size());
    for (uint32_t& v : *out) br_read_u32(&r, &v);
    return static_cast<uint32_t>(out->size());
  }
  if (index->tc_coder == nullptr) return 0;
  // In this form tc_pos and tc_count are in bytes, not in 32-bit words as in the plain form above.
  fetch(&buf, index, index->tc_file, index->tc_pos[word], n, false, false);
  byte_reader r = make_byte_reader(buf.data(), buf.size());
  uint32_t count = 0;
  // Each value takes at least one bit of the bytes that follow the count.
  if (!br_read_u32(&r, &count) || count > 8 * uint64_t{br_remaining(&r)}) return 0;
  d_int_own values(new_d_int(std::max<uint32_t>(count, 1)));
  if (!values) return 0;
  const uint32_t got =
      decode_block_int_coder(values.get(), r.pos, br_remaining(&r), count, index->tc_coder);
  if (got != count) return 0;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*out)[i] = static_cast<uint32_t>(values->data[i]);
  return count;
}

uint32_t read_postings_with_additions(std::vector<uint32_t>* out, uint32_t term,
                                      const mv_index* index) {
  out->clear();
  std::vector<uint32_t> main_list, adds;
  const uint32_t width = index->td_values;
  if (index->td_in_file && width != 2) {
    P_THROWF(MV_ERROR, "Additions need two values per posting\n");
    return 0;
  }
  const uint32_t n_main = read_postings(&main_list, term, index);
  const uint32_t n_add = read_tdp_postings(&adds, term, index);
  if (n_add == 0) {
    *out = std::move(main_list);
    return n_main;
  }
  // Merge by document; a document in both lists gets the sum of the counts
  // (other values are taken from the main list).
  uint32_t i = 0, j = 0, n = 0;
  // Both lists must ascend by document. Main (3,2) (7,1) with additions (7,4) (9,1) gives (3,2)
  // (7,5) (9,1) and returns 3.
  while (i < n_main || j < n_add) {
    const uint32_t* a = i < n_main ? &main_list[static_cast<size_t>(i) * width] : nullptr;
    const uint32_t* b = j < n_add ? &adds[static_cast<size_t>(j) * width] : nullptr;
    if (a && (!b || a[0] < b[0])) {
      out->insert(out->end(), a, a + width);
      ++i;
    } else if (b && (!a || b[0] < a[0])) {
      out->insert(out->end(), b, b + width);
      ++j;
    } else {
      // After the insertion the new posting starts at size - width, so the element one past that
      // is its count.
      out->insert(out->end(), a, a + width);
      (*out)[out->size() - width + 1] += b[1];
      ++i;
      ++j;
    }
    ++n;
  }
  return n;
}
