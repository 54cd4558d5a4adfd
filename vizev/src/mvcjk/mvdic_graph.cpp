// Cheapest paths over segmentation graphs and split information strings.
#include "mvcjk/mvdic_graph.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>

#include "mvstd/p_catch.h"

namespace mvdic {

namespace {
// Runs a lowest-distance-first search over the positions of a segmentation graph and reads back
// the edges it used; separately, it turns a split string into parts with offsets and texts. The
// search keeps one distance and one incoming edge per position, so the path can be rebuilt
// backwards from the last position. The constant is the starting distance, so a path must cost
// less than it to be recorded.
constexpr uint64_t kUnreached = 100000000;
}

bool cheapest_path(const graph& g, std::vector<edge>* path) {
  std::vector<uint64_t> dist(g.n + 1, kUnreached);
  std::vector<const edge*> via(g.n + 1, nullptr);
  std::vector<bool> settled(g.n + 1, false);
  using item = std::pair<uint64_t, uint32_t>;  // (distance, position): lowest first
  std::priority_queue<item, std::vector<item>, std::greater<item>> queue;
  dist[0] = 0;
  queue.push({0, 0});
  while (!queue.empty()) {
    auto [d, p] = queue.top();
    queue.pop();
    // An improved position is pushed again rather than updated in the queue, so outdated entries
    // are dropped here.
    if (settled[p] || d != dist[p]) continue;
    settled[p] = true;
    for (const edge& e : g.out[p]) {
      if (e.to > g.n || settled[e.to]) continue;
      const uint64_t nd = d + e.cost;
      if (nd < dist[e.to]) {
        dist[e.to] = nd;
        via[e.to] = &e;
        queue.push({nd, e.to});
      }
    }
  }
  path->clear();
  // With n = 0 the path is empty and the answer is true.
  if (g.n > 0 && via[g.n] == nullptr) return false;
  for (uint32_t p = g.n; p > 0; p = via[p]->from) path->push_back(*via[p]);
  std::reverse(path->begin(), path->end());
  return true;
}

std::vector<split_part> parse_split(const char* info) {
  std::vector<split_part> parts;
  const char* p = info;
  uint32_t sum = 0;
  while (*p != '\0' && *p != '|') {
    uint64_t len = 0;
    while (*p >= '0' && *p <= '9') {
      // The guard stops the growth at nine digits (99999999 still becomes 999999999), so the cast
      // to 32 bits below loses nothing.
      if (len < 100000000) len = len * 10 + static_cast<uint64_t>(*p - '0');
      ++p;
    }
    const uint32_t n = static_cast<uint32_t>(len);
    // For "2/3|N/V" this stores offset 0 with length 2, then offset 2 with length 3.
    parts.push_back(split_part{sum, n, {}});
    sum += n;
    if (*p != '/' && *p != '|') {
      P_THROWF(0, "wrong format, miss / or |");
      break;
    }
    if (*p == '/') ++p;
  }
  if (*p == '|') {
    ++p;
  } else {
    P_THROWF(0, "wrong format, miss ,");
  }
  std::vector<std::string> infos;
  // An empty text after the bar still counts as one empty information, so "2|" gives one part with
  // one text.
  if (*p != '\0' || (p > info && p[-1] == '|')) {
    const char* s = p;
    for (;;) {
      const char* slash = std::strchr(s, '/');
      if (slash == nullptr) {
        infos.emplace_back(s);
        break;
      }
      infos.emplace_back(s, static_cast<size_t>(slash - s));
      s = slash + 1;
    }
  }
  if (infos.size() != parts.size()) P_THROWF(0, "nb not match");
  for (size_t i = 0; i < parts.size() && i < infos.size(); ++i) parts[i].info = infos[i];
  return parts;
}

}  // namespace mvdic
