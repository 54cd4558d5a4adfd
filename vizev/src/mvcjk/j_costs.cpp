// The word and connection costs of the Japanese dictionary.
#include "mvcjk/j_costs.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>

#include "mvcjk/j_lattice.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"

namespace {

// n little-endian words of T into dst through the bounded reader, read as
// one run of bytes (then put in the host's order).
template <typename T>
bool read_words(stream_reader* sr, T* dst, size_t n) {
  if (!sr_check_count(sr, n, sizeof(T))) return false;
  if (n != 0 && !sr_read_bytes(sr, dst, n * sizeof(T))) return false;
  // The bytes arrive lowest first, so a big-endian host rebuilds each word from its last byte
  // down: 0x22, 0x02 gives 0x02, then 0x0222. dst[i] is written only after all its bytes are read,
  // because b points into it.
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < n; ++i) {
      T v = 0;
      const auto* b = reinterpret_cast<const uint8_t*>(dst + i);
      for (size_t k = sizeof(T); k-- > 0;) v = static_cast<T>((v << 8) | b[k]);
      dst[i] = v;
    }
  return true;
}

// Returns null so that a reader can raise the error and leave in one statement; the caller's
// unique_ptr then frees the half-filled costs.
j_costs* refuse(const char* what) {
  P_THROWF(0, "Incorrect J_MDIC costs: %s\n", what);
  return nullptr;
}

bool read_entries(stream_reader* sr, std::vector<j_entry>* out, uint32_t before, uint32_t after,
                  uint32_t nb_strings) {
  uint32_t n = 0;
  // An entry takes 8 bytes, four 16-bit words. The count is checked before the buffers are sized
  // from it.
  if (!sr_read_u32(sr, &n) || !sr_check_count(sr, n, 8)) return false;
  std::vector<uint16_t> words(static_cast<size_t>(n) * 4);
  if (!read_words(sr, words.data(), words.size())) return false;
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t* w = words.data() + 4 * static_cast<size_t>(i);
    j_entry& e = (*out)[i];
    // left picks a row and right a column in connection(), hence left is held below after and
    // right below before.
    e.left = w[0];
    e.right = w[1];
    e.cost = static_cast<int16_t>(w[2]);
    // The item keeps its flag, and only the bound check masks it: 0x8005 is string 5 on a word's
    // last entry.
    e.item = w[3];
    // Context ids index the connection table, items the analysis strings.
    if (e.left >= after || e.right >= before || (e.item & ~J_ENTRY_LAST) >= nb_strings)
      return false;
  }
  return true;
}

// False when the stream refused the bytes.
bool write_entries(FILE* stream, const std::vector<j_entry>& entries) {
  write_u32(stream, static_cast<uint32_t>(entries.size()));
  std::vector<uint16_t> words;
  words.reserve(entries.size() * 4);
  for (const j_entry& e : entries) {
    words.push_back(e.left);
    words.push_back(e.right);
    words.push_back(static_cast<uint16_t>(e.cost));
    words.push_back(e.item);
  }
  // An empty list is a success with nothing to write; fwrite is skipped because data() may then be
  // null.
  return words.empty() || std::fwrite(words.data(), 2, words.size(), stream) == words.size();
}

}  // namespace

void expand_j_char_ranges(j_costs* c) {
  // With an empty matrix the least costs all stay 0. Otherwise before_size must be at least 1,
  // since row[0] is read for each row.
  c->least.assign(c->after_size, 0);
  for (uint32_t l = 0; l < c->after_size && !c->matrix.empty(); ++l) {
    const int16_t* row = c->matrix.data() + static_cast<size_t>(l) * c->before_size;
    int16_t m = row[0];
    for (uint32_t r = 1; r < c->before_size; ++r) m = std::min(m, row[r]);
    c->least[l] = m;
  }
  // Units outside every range keep class 0 and mask 1, the bit of class 0. The ranges are applied
  // in stored order, so a later one overwrites both values. The 0xFFFF limit in the loop keeps the
  // writes inside the tables even for a range that read_j_costs has not checked.
  c->unit_class.assign(0x10000, 0);
  c->unit_mask.assign(0x10000, 1);
  for (const j_char_range& r : c->ranges)
    for (uint32_t u = r.first; u <= r.last && u <= 0xFFFF; ++u) {
      c->unit_class[u] = static_cast<uint8_t>(r.cls);
      c->unit_mask[u] = r.mask;
    }
}

j_costs* read_j_costs(FILE* stream, uint32_t nb_strings) {
  stream_reader sr = make_stream_reader(stream);
  std::unique_ptr<j_costs> c(new (std::nothrow) j_costs());
  if (!c) return nullptr;
  uint32_t marker = 0;
  if (!sr_read_u32(&sr, &marker) || marker != J_COSTS_MARKER) return refuse("no cost marker");
  if (!sr_read_u32(&sr, &c->before_size) || !sr_read_u32(&sr, &c->after_size) ||
      c->before_size == 0 || c->after_size == 0 || c->before_size > 0xFFFF ||
      c->after_size > 0xFFFF)
    return refuse("bad connection table size");
  // Up to 65535 * 65535 = 4294836225 cells, whose byte count no longer fits in 32 bits, so the
  // product is kept in 64.
  const uint64_t cells = static_cast<uint64_t>(c->before_size) * c->after_size;
  if (!sr_check_count(&sr, cells, 2)) return refuse("connection table beyond the data");
  c->matrix.resize(cells);
  if (!read_words(&sr, reinterpret_cast<uint16_t*>(c->matrix.data()), cells))
    return refuse("truncated connection table");
  if (!read_entries(&sr, &c->entries, c->before_size, c->after_size, nb_strings))
    return refuse("bad entries");
  uint32_t n = 0;
  // At least one class is required because units outside the ranges fall into class 0.
  if (!sr_read_u32(&sr, &n) || n == 0 || n > J_COSTS_MAX_CLASSES) return refuse("bad class count");
  c->classes.resize(n);
  for (j_char_class& k : c->classes) {
    uint32_t w[6];
    if (!sr_read_u32_array(&sr, w, 6)) return refuse("truncated class");
    k = {w[0], w[1], w[2], w[3], w[4], w[5]};
  }
  if (!read_entries(&sr, &c->unknown, c->before_size, c->after_size, nb_strings))
    return refuse("bad unknown entries");
  // Runs after the unknown entries are read, as the classes precede them in the record. Comparing
  // count with size - first avoids a sum that could wrap: with 10 entries, first = 8 and count = 3
  // fails because 3 > 2.
  for (const j_char_class& k : c->classes)
    if (k.count == 0 || k.first > c->unknown.size() || k.count > c->unknown.size() - k.first ||
        !is_j_special_tag(k.tag))
      return refuse("class without its unknown entries");
  if (!sr_read_u32(&sr, &n) || !sr_check_count(&sr, n, 16)) return refuse("bad range count");
  c->ranges.resize(n);
  for (j_char_range& r : c->ranges) {
    uint32_t w[4];
    if (!sr_read_u32_array(&sr, w, 4)) return refuse("truncated range");
    r = {w[0], w[1], w[2], w[3]};
    // These bounds let expand_j_char_ranges index its tables and narrow cls to 8 bits without
    // loss.
    if (r.first > r.last || r.last > 0xFFFF || r.cls >= c->classes.size())
      return refuse("bad range");
  }
  expand_j_char_ranges(c.get());
  // The caller now owns the costs and gives them back through free_j_costs. The item tables are
  // still empty at this point.
  return c.release();
}

int write_j_costs(FILE* stream, const j_costs* c) {
  // The order of the writes must mirror read_j_costs. The least costs and per-unit tables are left
  // out, since loading makes them again.
  write_u32(stream, J_COSTS_MARKER);
  write_u32(stream, c->before_size);
  write_u32(stream, c->after_size);
  if (!c->matrix.empty() &&
      std::fwrite(c->matrix.data(), 2, c->matrix.size(), stream) != c->matrix.size())
    return 0;
  if (!write_entries(stream, c->entries)) return 0;
  write_u32(stream, static_cast<uint32_t>(c->classes.size()));
  for (const j_char_class& k : c->classes) {
    const uint32_t w[6] = {k.invoke, k.group, k.length, k.first, k.count, k.tag};
    write_u32_array(stream, w, 6);
  }
  if (!write_entries(stream, c->unknown)) return 0;
  write_u32(stream, static_cast<uint32_t>(c->ranges.size()));
  for (const j_char_range& r : c->ranges) {
    const uint32_t w[4] = {r.first, r.last, r.cls, r.mask};
    write_u32_array(stream, w, 4);
  }
  // Catches failures of the small writes whose results were not looked at, as the stream's error
  // flag stays set.
  return !std::ferror(stream);
}

// Null is accepted, since delete ignores it.
void free_j_costs(j_costs* c) { delete c; }

j_trie* read_j_trie(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t n = 0;
  // Three cells is the least: the unused cell 0 and a start record with a value and an arc count
  // of 0.
  if (!sr_read_u32(&sr, &n) || n < 3 || !sr_check_count(&sr, n, 4)) {
    P_THROWF(0, "Incorrect J_MDIC word trie: bad size\n");
    return nullptr;
  }
  std::unique_ptr<j_trie> t(new (std::nothrow) j_trie());
  if (!t) return nullptr;
  t->cells.resize(n);
  if (!read_words(&sr, t->cells.data(), n)) {
    P_THROWF(0, "Incorrect J_MDIC word trie: truncated\n");
    return nullptr;
  }
  // The records' starts, then every arc into one of them.
  std::vector<bool> starts(n, false);
  bool ok = true;
  uint32_t at = 1;
  while (ok && at < n) {
    starts[at] = true;
    // The tests depend on their order: two cells must be left before the arc count is read, and
    // the count is bounded before record_size uses it, since 0xFFFFFFFF arcs would wrap to a size
    // of 1.
    ok = n - at >= 2 && t->cells[at + 1] <= (n - at - 2) / 2 &&
         j_trie::record_size(t->cells[at + 1]) <= n - at;
    if (ok) at += j_trie::record_size(t->cells[at + 1]);
  }
  ok = ok && at == n;
  // A second pass is needed because an arc may lead to a record further on, which the first pass
  // had not yet marked.
  for (at = 1; ok && at < n; at += j_trie::record_size(t->cells[at + 1])) {
    const uint32_t* rec = t->cells.data() + at;
    const uint32_t k = rec[1];
    for (uint32_t i = 0; ok && i < k; ++i) {
      // Arrivals follow the label cells: with k = 3 the labels fill rec[2] and rec[3], and the
      // arrivals are rec[4] to rec[6]. Target 0 would read as no arc in step(), whose search also
      // relies on ascending labels.
      const uint32_t label = j_trie::label(rec, i), target = rec[2 + (k + 1) / 2 + i];
      ok = label != 0 && target > 1 && target < n && starts[target] &&
           (i == 0 || label > j_trie::label(rec, i - 1));
    }
    // The unused half of an odd count's last label cell is 0.
    ok = ok && (k % 2 == 0 || (rec[2 + k / 2] >> 16) == 0);
  }
  if (!ok) {
    P_THROWF(0, "Incorrect J_MDIC word trie: inconsistent records\n");
    return nullptr;
  }
  // Spreads the start's arcs into a table indexed by unit, so that step() from state 0 needs no
  // search; 0 means no arc.
  t->root.assign(0x10000, 0);
  const uint32_t* start = t->cells.data() + 1;
  for (uint32_t i = 0; i < start[1]; ++i)
    t->root[j_trie::label(start, i)] = start[2 + (start[1] + 1) / 2 + i];
  return t.release();
}

// root is not stored, because read_j_trie rebuilds it from the start's record.
int write_j_trie(FILE* stream, const j_trie* t) {
  write_u32(stream, static_cast<uint32_t>(t->cells.size()));
  write_u32_array(stream, t->cells.data(), t->cells.size());
  return !std::ferror(stream);
}
