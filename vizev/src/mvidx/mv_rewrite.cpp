/*
 * Encodes the postings of every term into a new ".td" file and then switches the index over to it.
 * rewrite_postings is a two-value front to rewrite_wide_postings, and its callback falls back on
 * current_postings for terms the caller leaves alone. That fallback reads through the index's old
 * stream and tables while the new file is being written. The new tables are therefore built in
 * local vectors and moved into the index only after the file is committed.
 */
#include "mvidx/mv_rewrite.h"

#include <cstdio>
#include <string>

#include "mvidx/mv_index.h"
#include "mvidx/mv_postings.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/varint.h"

void current_postings(std::vector<wide_posting>* out, const mv_index* x, uint32_t term) {
  out->clear();
  if (term > x->max_term || term >= x->ft.size() || x->ft[term] == 0) return;
  std::vector<uint32_t> v;
  const uint32_t w = std::max<uint32_t>(x->td_values, 2);
  const uint32_t n = read_postings(&v, term, x);
  // Tests the vector's length as well as n, so a posting is copied only when all its w values are
  // there; values beyond w stay zero.
  for (size_t k = 0; k < n && (k + 1) * w <= v.size(); ++k) {
    wide_posting p{0, 0, 0, 0};
    for (uint32_t i = 0; i < w && i < 4; ++i) p[i] = v[k * w + i];
    out->push_back(p);
  }
}

int rewrite_wide_postings(mv_index* x, const char* prefix,
                          const std::function<void(uint32_t, std::vector<wide_posting>*)>& give) {
  const std::string path = std::string(prefix) + ".td";
  const uint32_t width = std::min<uint32_t>(std::max<uint32_t>(x->td_values, 2), 4);
  const size_t n = x->max_term + 1u;
  std::vector<uint32_t> ft(n, 0), tdpos(n, 0), lastdoc(n, 0);
  checked_save save(path.c_str());
  FILE* f = save.stream();
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", path.c_str());
    return 0;
  }
  uint64_t offset = 0;
  std::vector<wide_posting> list;
  std::vector<uint8_t> bytes;
  uint8_t buf[VARINT_MAX_BYTES];
  for (uint32_t t = 0; t < n; ++t) {
    list.clear();
    give(t, &list);
    // tdpos holds 32-bit byte offsets, so every list has to start within that range; the test
    // comes before the cast, which would otherwise cut the offset.
    if (offset > UINT32_MAX) {
      P_THROWF(MV_ERROR, "%s: cannot write file\n", path.c_str());
      return 0;
    }
    tdpos[t] = static_cast<uint32_t>(offset);
    ft[t] = static_cast<uint32_t>(list.size());
    lastdoc[t] = list.empty() ? 0 : list.back()[0];
    bytes.clear();
    // Starting from zero makes the first posting store its own document: 5, 9, 20 are written as
    // 5, 4, 11. Wrapped gaps survive the round trip because decode adds in 32 bits too: 10
    // followed by 7 stores 2^32 - 3, and the sum is 7 again.
    wide_posting prev{0, 0, 0, 0};
    for (const wide_posting& p : list) {
      // Document, third and fourth values as gaps (unsigned: a list whose
      // further values descend stores their wrapped differences).
      const uint32_t v[4] = {p[0] - prev[0], p[1], p[2] - prev[2], p[3] - prev[3]};
      for (uint32_t i = 0; i < width; ++i) {
        const int len = encode_varint(buf, v[i]);
        bytes.insert(bytes.end(), buf, buf + len);
      }
      prev = p;
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    offset += bytes.size();
  }
  // Up to here the index is untouched, so on failure it goes on with its old postings.
  if (!save.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", path.c_str());
    return 0;
  }
  // The index now reads the new file.
  if (x->td_file) fclose_file(x->td_file);
  if (x->td_blocked_file) fclose_file(x->td_blocked_file);
  // The map has to be released before td_map_size is reset, as unmapping needs the size.
  if (x->td_map) munmap_file(const_cast<uint8_t*>(x->td_map), x->td_map_size);
  x->td_file = nullptr;
  x->td_blocked_file = nullptr;
  x->td_map = nullptr;
  x->td_map_size = 0;
  x->td_blocked = 0;
  x->td_memory.clear();
  x->td_memory_count = 0;
  x->td_in_file = 1;
  x->td_values = width;
  x->td_name = path;
  x->ft = std::move(ft);
  x->tdpos = std::move(tdpos);
  x->lastdoc = std::move(lastdoc);
  x->td_file = std::fopen(path.c_str(), "rb");
  if (x->td_file == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path.c_str());
    return 0;
  }
  return 1;
}

int rewrite_postings(mv_index* x, const char* prefix,
                     const std::function<bool(uint32_t, posting_list*)>& give) {
  if (x->td_values > 2) {
    P_THROWF(MV_ERROR, "Field updates need two values per posting\n");
    return 0;
  }
  // Declared outside the callback so that its memory is reused from term to term; capturing it by
  // reference works because the callback runs only during this call.
  posting_list given;
  return rewrite_wide_postings(x, prefix, [&](uint32_t t, std::vector<wide_posting>* out) {
    given.clear();
    if (!give(t, &given)) {
      current_postings(out, x, t);
      return;
    }
    for (auto [d, c] : given) out->push_back({d, c, 0, 0});
  });
}
