// Test helpers of the term index: a random index with a brute-force
// inverted list beside it, a ".td" writer (no operation of the index writes
// one), and a private folder for index files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvidx/mv_index.h"
#include "mvstd/varint.h"

namespace mvidx_testing {

struct posting {
  uint32_t doc, count, third, fourth;
  bool operator==(const posting&) const = default;
};
using inverted = std::map<uint32_t, std::vector<posting>>;

// A private folder removed at the end of the test.
struct temp_folder {
  std::filesystem::path path;
  temp_folder() {
    std::string t = (std::filesystem::temp_directory_path() / "mvidx_XXXXXX").string();
    path = mkdtemp(t.data()) ? t : std::string();
  }
  ~temp_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Random postings for terms 0..nterms-1 over ndocs documents; some terms
// have none, some have long lists, document ids cross the varint widths.
inline inverted random_inverted(uint32_t nterms, uint32_t ndocs, uint32_t seed) {
  std::mt19937 rng(seed);  // 32-bit results
  inverted inv;
  for (uint32_t t = 0; t < nterms; ++t) {
    std::vector<posting>& list = inv[t];
    const uint32_t kind = rng() % 5;
    if (kind == 0) continue;
    const double p = kind == 1 ? 0.9 : kind == 2 ? 0.2 : 0.01;
    uint32_t third = 0, fourth = 0;
    for (uint32_t d = 0; d < ndocs; ++d) {
      if (std::uniform_real_distribution<double>(0, 1)(rng) >= p) continue;
      third += static_cast<uint32_t>(rng() % 300);
      fourth += static_cast<uint32_t>(rng() % 20000);
      list.push_back(
          {d * (kind == 4 ? 4099u : 1u), static_cast<uint32_t>(1 + rng() % 200), third, fourth});
    }
  }
  return inv;
}

// The index arrays for the inverted list, postings in memory with `width`
// absolute values each.
inline void fill_index(mv_index* x, const inverted& inv, uint32_t width) {
  x->max_term = inv.empty() ? 0 : inv.rbegin()->first;
  const size_t n = x->max_term + 1u;
  x->ft.assign(n, 0);
  x->tdpos.assign(n, 0);
  x->lastdoc.assign(n, 0);
  x->td_values = width;
  x->td_in_file = 0;
  x->td_memory.clear();
  for (const auto& [t, list] : inv) {
    x->ft.mut(t) = static_cast<uint32_t>(list.size());
    x->tdpos.mut(t) = static_cast<uint32_t>(x->td_memory.size());
    x->lastdoc.mut(t) = list.empty() ? 0 : list.back().doc;
    for (const posting& p : list) {
      const uint32_t v[4] = {p.doc, p.count, p.third, p.fourth};
      x->td_memory.insert(x->td_memory.end(), v, v + width);
    }
  }
  x->td_memory_count = static_cast<uint32_t>(x->td_memory.size() / width);
}

// The ".td" bytes of the inverted list (gaps as the readers expect) and
// each term's byte offset; `blocked` puts 4 bytes ahead of every 20
// postings.
inline std::string td_bytes(const inverted& inv, uint32_t width, std::vector<uint32_t>* tdpos,
                            bool blocked = false) {
  std::string out;
  uint8_t buf[VARINT_MAX_BYTES];
  auto put = [&](uint32_t v) {
    const int n = encode_varint(buf, v);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  };
  for (const auto& [t, list] : inv) {
    if (tdpos->size() <= t) tdpos->resize(t + 1, 0);
    (*tdpos)[t] = static_cast<uint32_t>(out.size());
    posting prev{0, 0, 0, 0};
    for (size_t i = 0; i < list.size(); ++i) {
      if (blocked && i % 20 == 0) out.append("\xAB\xCD\xEF\x01", 4);
      const posting& p = list[i];
      const uint32_t v[4] = {p.doc - prev.doc, p.count, p.third - prev.third,
                             p.fourth - prev.fourth};
      for (uint32_t k = 0; k < width; ++k) put(v[k]);
      prev = p;
    }
  }
  return out;
}

// The first `keep` values of each posting, flattened.
inline std::vector<uint32_t> flat(const std::vector<posting>& list, uint32_t keep) {
  std::vector<uint32_t> out;
  for (const posting& p : list) {
    const uint32_t v[4] = {p.doc, p.count, p.third, p.fourth};
    out.insert(out.end(), v, v + keep);
  }
  return out;
}

}  // namespace mvidx_testing
