// Term records and their texts in the host pool.
#include <algorithm>
#include <cstring>
#include <vector>

#include "binding.h"
#include "textfront_internal.h"

namespace textfront_detail {

namespace {
constexpr uint32_t kPoolZeroed = 0x2002;

// The arena of the document parse: host-pool chunks handed out in order and
// kept for the next document. It rewinds when the last of its records is
// freed. Chunks grow with the arena (64 KB doubling to 4 MB), and a sorted
// copy of their bounds answers holds() by binary search: a long document
// fills thousands of chunks, and every record and text freed asks.
struct term_arena {
  struct chunk {
    char* base;
    size_t size;
  };
  std::vector<chunk> chunks;
  std::vector<chunk> by_address;  // the same chunks, in address order
  size_t current = 0;             // the chunk being filled
  size_t used = 0;                // bytes of it handed out
  int64_t live = 0;               // records handed out and not yet freed
  int depth = 0;                  // open arena_scope objects

  bool holds(const void* p) const {
    const char* c = static_cast<const char*>(p);
    // Most records and texts are in the chunk being filled.
    if (current < chunks.size() && c >= chunks[current].base &&
        c < chunks[current].base + chunks[current].size)
      return true;
    auto after = std::upper_bound(by_address.begin(), by_address.end(), c,
                                  [](const char* x, const chunk& k) { return x < k.base; });
    if (after == by_address.begin()) return false;
    const chunk& k = *(after - 1);
    return c >= k.base && c < k.base + k.size;
  }

  void* take(size_t n) {
    n = (n + 7) & ~size_t{7};
    // Most blocks fit in the chunk being filled.
    if (current < chunks.size() && used + n <= chunks[current].size) {
      char* p = chunks[current].base + used;
      used += n;
      return p;
    }
    return take_next_chunk(n);
  }

  // A block of n bytes (a multiple of 8) from the next chunk with room,
  // made when there is none.
  [[gnu::noinline]] void* take_next_chunk(size_t n) {
    while (current < chunks.size() && used + n > chunks[current].size) {
      ++current;
      used = 0;
    }
    if (current == chunks.size()) {
      size_t size = size_t{1} << 16;
      if (!chunks.empty()) size = std::min(chunks.back().size * 2, size_t{1} << 22);
      size = std::max(size, n);
      char* base = static_cast<char*>(qelmod::host_pool_alloc(size, kPoolZeroed));
      if (!base) return nullptr;
      try {
        chunks.reserve(chunks.size() + 1);
        by_address.reserve(chunks.size() + 1);
        chunks.push_back({base, size});
        const chunk k{base, size};
        by_address.insert(
            std::upper_bound(by_address.begin(), by_address.end(), k,
                             [](const chunk& x, const chunk& y) { return x.base < y.base; }),
            k);
      } catch (...) {
        if (chunks.size() > by_address.size()) chunks.pop_back();
        qelmod::host_pool_free(base, size);
        return nullptr;
      }
      used = 0;
    }
    char* p = chunks[current].base + used;
    used += n;
    return p;
  }

  void rewind() {
    current = 0;
    used = 0;
  }

  void release() {
    for (const chunk& k : chunks) qelmod::host_pool_free(k.base, k.size);
    chunks.clear();
    by_address.clear();
    rewind();
    live = 0;
  }
};

term_arena g_arena;

}  // namespace

arena_scope::arena_scope() { ++g_arena.depth; }
arena_scope::~arena_scope() { --g_arena.depth; }

void release_arena() {
  // Records still out would point into the chunks: keep them then.
  if (g_arena.live == 0) g_arena.release();
}

namespace {

// A record of nothing at p, field by field: a block fill of 96 bytes
// would start slower than the stores take.
term_record* blank_record(void* p) {
  auto* t = static_cast<term_record*>(p);
  t->role = nullptr;
  t->role_length = 0;
  t->term = nullptr;
  t->term_length = 0;
  t->parent = nullptr;
  t->parent_length = 0;
  t->role2 = nullptr;
  t->role2_length = 0;
  t->term2 = nullptr;
  t->term2_length = 0;
  t->parent2 = nullptr;
  t->parent2_length = 0;
  t->token_type = 0;
  t->offset = 0;
  t->sentence = 0;
  t->next = nullptr;
  return t;
}

}  // namespace

term_record* new_term() {
  if (g_arena.depth > 0) {
    void* p = g_arena.take(sizeof(term_record));
    if (!p) return nullptr;
    ++g_arena.live;
    return blank_record(p);
  }
  return static_cast<term_record*>(qelmod::host_pool_alloc(sizeof(term_record), kPoolZeroed));
}

term_record* new_term_with_text(const char* text, int32_t n) {
  if (n < 0) n = 0;
  if (g_arena.depth == 0) {
    term_record* t = new_term();
    if (t && !set_term(t, text, n)) {
      qelmod::host_pool_free(t, sizeof(term_record));
      return nullptr;
    }
    return t;
  }
  char* p = static_cast<char*>(g_arena.take(sizeof(term_record) + static_cast<size_t>(n) + 1));
  if (!p) return nullptr;
  ++g_arena.live;
  term_record* t = blank_record(p);
  t->term = p + sizeof(term_record);
  if (n > 0) memcpy(t->term, text, static_cast<size_t>(n));
  t->term[n] = 0;
  t->term_length = n;
  return t;
}

char* copy_text(const char* text, int32_t n) {
  if (n < 0) n = 0;
  char* p = static_cast<char*>(
      g_arena.depth > 0 ? g_arena.take(static_cast<size_t>(n) + 1)
                        : qelmod::host_pool_alloc(static_cast<uint64_t>(n) + 1, kPoolZeroed));
  if (!p) return nullptr;
  if (n > 0) memcpy(p, text, static_cast<size_t>(n));
  p[n] = 0;
  return p;
}

void free_text(char* text, int32_t n) {
  if (text && !g_arena.holds(text))
    qelmod::host_pool_free(text, static_cast<uint64_t>(n < 0 ? 0 : n) + 1);
}

int32_t cut_length(const char* text, int32_t length) {
  if (length <= kCut) return length;
  int32_t n = kCut;
  // Byte n starts the character that would be split: a continuation byte
  // there means the cut falls inside a character; back up to its lead byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool set_term(term_record* t, const char* text, int32_t n) {
  t->term = copy_text(text, n);
  t->term_length = t->term ? n : 0;
  return t->term != nullptr;
}

bool set_parent(term_record* t, const char* text, int32_t n) {
  t->parent = copy_text(text, n);
  t->parent_length = t->parent ? n : 0;
  return t->parent != nullptr;
}

void role_map(pos_map_callback map, uint32_t flags, term_record* t, const char* tag) {
  t->role_length = static_cast<int32_t>(strlen(tag));
  if (!map || map(flags, t, tag) != 0) {
    t->role = nullptr;
    t->role_length = -1;
  }
}

}  // namespace textfront_detail

uint32_t textfront_free_terms(term_record* list) {
  using textfront_detail::free_text;
  using textfront_detail::g_arena;
  // Most records and their texts lie in the arena's chunk being filled:
  // those are known as the arena's by two comparisons. Rewinding the arena
  // waits for the end of the list (nothing is taken meanwhile).
  const char* lo = nullptr;
  const char* hi = nullptr;
  if (g_arena.current < g_arena.chunks.size()) {
    lo = g_arena.chunks[g_arena.current].base;
    hi = lo + g_arena.chunks[g_arena.current].size;
  }
  auto in_chunk = [lo, hi](const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= lo && c < hi;
  };
  auto release = [&in_chunk](char* text, int32_t n) {
    if (text && !in_chunk(text)) free_text(text, n);
  };
  bool emptied = false;
  while (list) {
    term_record* next = list->next;
    release(list->role, list->role_length);
    release(list->term, list->term_length);
    release(list->parent, list->parent_length);
    release(list->role2, list->role2_length);
    release(list->term2, list->term2_length);
    release(list->parent2, list->parent2_length);
    if (in_chunk(list) || g_arena.holds(list)) {
      if (--g_arena.live == 0) emptied = true;
    } else {
      qelmod::host_pool_free(list, sizeof(term_record));
    }
    list = next;
  }
  if (emptied && g_arena.live == 0) g_arena.rewind();
  return 0;
}
