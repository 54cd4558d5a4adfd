// Matching a pattern matcher over a string: the forward scan through the
// match automaton with its failure table, and for every match end a
// backward walk through the reverse automaton that finds the starts.
#include <cstring>
#include <string>

#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"

namespace {

// Finds matches and answers lookups by stepping compiled automata over bytes that end at a zero.
// The entry points first get their step tables, borrowed from the matcher or built for the one
// call, and add anchor bytes where that search supports them. Match n keeps its start and
// inclusive end at positions 2n and 2n+1 and its type at types n. The running count is the sole
// record of how many entries are valid, so it is passed from one sub-pattern to the next and may
// also shrink. Lookups skip the failure table and answer with one type.
struct tables {
  // These two point either into the matcher's caches or at own_m and own_r, so a tables object has
  // to outlive every use of them.
  const fpat_table* m;
  const fpat_table* r;
  std::unique_ptr<fpat_table> own_m, own_r;
};

// The matcher's caches, or a finished copy for a matcher assembled by hand
// and never finished (the shared matcher is not written).
bool tables_of(const fpat* p, tables* t) {
  // Both caches are needed for the shortcut; with one missing, both tables are built anew. The
  // result reports on m alone, so a caller that walks backwards has to test r itself.
  if (p->match_cache && p->reverse_cache) {
    t->m = p->match_cache.get();
    t->r = p->reverse_cache.get();
    return true;
  }
  fpat copy;
  copy.match_fso = p->match_fso;
  copy.reverse_fso = p->reverse_fso;
  finish_fpat(&copy);
  // The automata were only lent to the local matcher. Clearing the pointers before it goes out of
  // scope leaves them with p, while the new tables move into t.
  copy.match_fso = nullptr;
  copy.reverse_fso = nullptr;
  t->own_m = std::move(copy.match_cache);
  t->own_r = std::move(copy.reverse_cache);
  t->m = t->own_m.get();
  t->r = t->own_r.get();
  return t->m != nullptr;
}

// The text with the anchor bytes the match automaton asks for.
const char* anchored(const fpat_table* m, const char* text, std::string* buffer, int* a) {
  *a = m->start_anchor ? 1 : 0;
  // Without anchors the caller's own text comes back; otherwise the result points into buffer,
  // which must stay alive and unchanged while it is read. *a is how far indexes are shifted: with
  // both anchors "ab" becomes 02 'a' 'b' 03 and *a is 1, so 'a' at index 1 is reported as 0. An
  // end anchor alone shifts nothing.
  if (!m->start_anchor && !m->end_anchor) return text;
  buffer->clear();
  if (m->start_anchor) buffer->push_back('\x02');
  buffer->append(text);
  if (m->end_anchor) buffer->push_back('\x03');
  return buffer->c_str();
}

// Walks the reverse automaton backwards from byte i of the text (taking the
// reverse default symbol where a byte has no transition) and calls
// on_start(k, final type, weight sum) at every final state, k being the
// byte the walk has reached.
template <class F>
void walk_back(const fpat_table& r, const unsigned char* bytes, uint32_t i, F&& on_start) {
  uint32_t rs = 0, w = 0;
  // k is signed so that the loop can end below 0. Starts are reported from right to left, so a
  // callback that keeps overwriting its candidate ends with the leftmost start, which is the
  // longest match for this end.
  for (int64_t k = i; k >= 0; --k) {
    int64_t rn = r.step(rs, bytes[k], &w);
    // The default step is taken without &w, so it adds nothing to the weight sum.
    if (rn < 0 && r.default_symbol < 256) rn = r.step(rs, r.default_symbol);
    if (rn < 0) return;
    rs = static_cast<uint32_t>(rn);
    const uint32_t rfinal = r.final_type(rs);
    if (rfinal != 0) on_start(k, rfinal, w);
  }
}

}  // namespace

// Appends after the first count entries and returns the new total. Types 0 and 2 record every
// start found for an end, type 2 with a constant in place of the end byte. Types 1 and 3 keep one
// start per end and may replace earlier entries. limit counts bytes of the anchored string, so a
// start anchor uses up one of them.
int match_core_fpat(d_int* positions, void*, d_int* types, const char* text, uint32_t limit,
                    const fpat* p, int match_type, int count) {
  if (p == nullptr || p->reverse_fso == nullptr || p->failure == nullptr || p->match_fso == nullptr)
    return 0;
  if (match_type < 0 || match_type > 3) {
    p_throw(0, "Unknown match_type");
    match_type = 0;
  }
  tables t;
  if (!tables_of(p, &t) || t.r == nullptr) return 0;
  const fpat_table& m = *t.m;
  const fpat_table& r = *t.r;
  std::string buffer;
  int a = 0;
  const char* s_text = anchored(&m, text, &buffer, &a);
  // Empty input keeps the matches already counted. With an anchor the string is never empty, so an
  // empty text is still scanned.
  if (s_text[0] == '\0') return count;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s_text);
  const bool longest = match_type == 1 || match_type == 3;
  const uint32_t nfail = p->failure_count;
  const int32_t* fail = data_d_int(p->failure);
  uint32_t s = 0;
  for (uint32_t i = 0; bytes[i] != 0 && i < limit; ++i) {
    const int64_t next = m.advance(s, bytes[i], fail, nfail);
    // A negative result leaves s as it was, and the scan goes on with the next byte.
    if (next < 0) continue;
    s = static_cast<uint32_t>(next);
    if (m.final_type(s) == 0) continue;
    // A match ends at i: find its starts backwards.
    bool have = false;
    int32_t best_start = 0, best_type = 0;
    walk_back(r, bytes, i, [&](int64_t k, uint32_t rfinal, uint32_t w) {
      const int32_t start = static_cast<int32_t>(k) - a;
      // A weighted reverse automaton reports the sum gathered on the way back instead of the final
      // type.
      const int32_t type = r.has_weights() ? static_cast<int32_t>(w) : static_cast<int32_t>(rfinal);
      if (!longest) {
        const int32_t end = match_type == 2 ? 1 : static_cast<int32_t>(i);
        set_d_int(positions, 2 * static_cast<uint32_t>(count), start);
        set_d_int(positions, 2 * static_cast<uint32_t>(count) + 1, end - a);
        set_d_int(types, static_cast<uint32_t>(count), type);
        ++count;
        return;
      }
      // Type 3 drops a start that lies inside a recorded match but after its first byte. With 0..4
      // recorded, starts 2 and 4 are dropped, because ends are inclusive, while start 0 passes and
      // can extend that match.
      if (match_type == 3) {
        bool inside = false;
        for (int j = count - 1; j >= 0; --j) {
          if (get_d_int(positions, 2 * static_cast<uint32_t>(j) + 1) < start) break;
          if (get_d_int(positions, 2 * static_cast<uint32_t>(j)) < start) {
            inside = true;
            break;
          }
        }
        if (inside) return;
      }
      have = true;
      best_start = start;
      best_type = type;
    });
    if (!have) continue;
    const int32_t end = static_cast<int32_t>(i) - a;
    // A start to the right of the last recorded one is appended, which keeps starts ascending in a
    // list that began empty.
    if (count == 0 || best_start > get_d_int(positions, 2 * static_cast<uint32_t>(count - 1))) {
      set_d_int(positions, 2 * static_cast<uint32_t>(count), best_start);
      set_d_int(positions, 2 * static_cast<uint32_t>(count) + 1, end);
      set_d_int(types, static_cast<uint32_t>(count), best_type);
      ++count;
      continue;
    }
    // Goes back to the earliest entry in the run whose starts are not left of the new one,
    // overwrites it and cuts off the rest. With starts 2, 5, 7 and a new match at 5, j goes from 2
    // to 1, entry 1 gets the longer end, and count becomes 2.
    int j = count - 1;
    while (j > 0 && get_d_int(positions, 2 * static_cast<uint32_t>(j - 1)) >= best_start) --j;
    set_d_int(positions, 2 * static_cast<uint32_t>(j), best_start);
    set_d_int(positions, 2 * static_cast<uint32_t>(j) + 1, end);
    set_d_int(types, static_cast<uint32_t>(j), best_type);
    count = j + 1;
  }
  return count;
}

int match_fpat(d_int* positions, void* unused, d_int* types, const char* text, const fpat* p,
               int match_type) {
  if (p->subpattern_count == 0)
    return match_core_fpat(positions, unused, types, text, MV_NONE, p, match_type, 0);
  int count = 0;
  // Each sub-pattern continues at the count of the one before. With the longest types a later
  // sub-pattern can therefore overwrite matches of an earlier one.
  for (const fpat* s : p->subpatterns)
    if (s != nullptr)
      count = match_core_fpat(positions, unused, types, text, MV_NONE, s, match_type, count);
  return count;
}

int match_folded_fpat(d_int* positions, void* unused, d_int* types, const char* text, const fpat* p,
                      int match_type) {
  // Folding works on a copy and replaces byte for byte, so positions also hold for the caller's
  // text. Bytes outside A to Z stay as they are.
  std::string copy(text);
  for (char& c : copy)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return match_fpat(positions, unused, types, copy.c_str(), p, match_type);
}

namespace {
// Walks the match automaton from 0 over the anchored text. whole: every byte
// must have a transition.
int walk_one(uint32_t* type, const char* text, const fpat* p, bool whole) {
  if (p->match_fso == nullptr) return 0;
  tables t;
  if (!tables_of(p, &t)) return 0;
  std::string buffer;
  int a = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(anchored(t.m, text, &buffer, &a));
  uint32_t s = 0;
  for (size_t i = 0; bytes[i] != 0; ++i) {
    int64_t next = t.m->step(s, bytes[i]);
    if (next < 0) {
      if (whole) return 0;
      break;
    }
    s = static_cast<uint32_t>(next);
  }
  uint32_t ty = t.m->final_type(s);
  *type = ty;
  return whole ? 1 : (ty != 0 ? 1 : 0);
}
}  // namespace

int lookup_one_fpat(uint32_t* type, const char* text, const fpat* p) {
  return walk_one(type, text, p, true);
}
int lookup_fpat(uint32_t* type, const char* text, const fpat* p) {
  if (p->subpattern_count == 0) return lookup_one_fpat(type, text, p);
  // The first sub-pattern that accepts the text decides the type, so their order matters.
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && lookup_one_fpat(type, text, s)) return 1;
  return 0;
}
int match_all_one_fpat(uint32_t* type, const char* text, const fpat* p) {
  return walk_one(type, text, p, false);
}
int match_all_fpat(uint32_t* type, const char* text, const fpat* p) {
  if (p->subpattern_count == 0) return match_all_one_fpat(type, text, p);
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && match_all_one_fpat(type, text, s)) return 1;
  return 0;
}

// Unlike match_core_fpat, this adds no anchor bytes, so indexes are text offsets without a shift,
// and it starts from an empty list and has no type 3.
int match_simple_fpat(d_int* positions, void*, d_int* types, const char* text, const fpat* p,
                      int match_type) {
  if (p == nullptr || p->reverse_fso == nullptr || p->failure == nullptr || p->match_fso == nullptr)
    return 0;
  if (match_type < 0 || match_type > 2) {
    p_throw(0, "Unknown match_type");
    match_type = 0;
  }
  tables t;
  if (!tables_of(p, &t) || t.r == nullptr) return 0;
  const fpat_table& m = *t.m;
  const fpat_table& r = *t.r;
  // A direct-access reverse automaton gives the weight sum as the type, or
  // 0 without weights; any other kind its final type.
  const bool direct_reverse = p->reverse_fso->type == FSO_AT_DIR_13;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const uint32_t nfail = p->failure_count;
  const int32_t* fail = data_d_int(p->failure);
  int count = 0;
  uint32_t s = 0;
  for (uint32_t i = 0; bytes[i] != 0; ++i) {
    const int64_t next = m.advance(s, bytes[i], fail, nfail);
    if (next < 0) continue;
    s = static_cast<uint32_t>(next);
    if (m.final_type(s) == 0) continue;
    bool have = false;
    int32_t best_start = 0, best_type = 0;
    walk_back(r, bytes, i, [&](int64_t k, uint32_t rfinal, uint32_t w) {
      const int32_t type = r.has_weights()  ? static_cast<int32_t>(w)
                           : direct_reverse ? 0
                                            : static_cast<int32_t>(rfinal);
      if (match_type != 1) {
        set_d_int(positions, 2 * static_cast<uint32_t>(count), static_cast<int32_t>(k));
        set_d_int(positions, 2 * static_cast<uint32_t>(count) + 1,
                  match_type == 2 ? 1 : static_cast<int32_t>(i));
        set_d_int(types, static_cast<uint32_t>(count), type);
        ++count;
        return;
      }
      have = true;
      best_start = static_cast<int32_t>(k);
      best_type = type;
    });
    if (!have) continue;
    // Type 1: a candidate that starts at or before the last recorded match
    // replaces that one only.
    int j = count;
    // Only the last entry is compared. With starts 2 and 5 recorded, a candidate at 1 overwrites
    // the 5 and leaves the 2, where match_core_fpat would drop both.
    if (count > 0 && best_start <= get_d_int(positions, 2 * static_cast<uint32_t>(count - 1)))
      j = count - 1;
    set_d_int(positions, 2 * static_cast<uint32_t>(j), best_start);
    set_d_int(positions, 2 * static_cast<uint32_t>(j) + 1, static_cast<int32_t>(i));
    set_d_int(types, static_cast<uint32_t>(j), best_type);
    count = j + 1;
  }
  return count;
}

int lookup_reverse_one_fpat(uint32_t* type, void*, const char* text, const fpat* p) {
  *type = 0;
  // One automaton is enough here: the reverse one is preferred, and the match automaton serves
  // when there is no reverse one.
  if (p == nullptr || (p->reverse_fso == nullptr && p->match_fso == nullptr)) return 0;
  tables t;
  // Declared at function level because m and r may point into its caches until the return.
  fpat copy;
  const fpat_table* m = p->match_cache.get();
  const fpat_table* r = p->reverse_cache.get();
  if ((p->match_fso != nullptr && m == nullptr) || (p->reverse_fso != nullptr && r == nullptr)) {
    copy.match_fso = p->match_fso;
    copy.reverse_fso = p->reverse_fso;
    finish_fpat(&copy);
    copy.match_fso = nullptr;
    copy.reverse_fso = nullptr;
    m = copy.match_cache.get();
    r = copy.reverse_cache.get();
  }
  std::string buffer;
  int a = 0;
  // The anchors come from the match table even when the reverse automaton does the walk, which
  // then reads the end anchor first.
  const char* s_text = m != nullptr ? anchored(m, text, &buffer, &a) : text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s_text);
  const size_t n = strlen(s_text);
  if (r != nullptr) {
    uint32_t s = 0, w = 0;
    // The test comes before the decrement, so the unsigned k runs from n - 1 to 0 and an empty
    // string skips the loop. No default symbol is tried: a single byte without a transition fails
    // the lookup.
    for (size_t k = n; k-- > 0;) {
      const int64_t next = r->step(s, bytes[k], &w);
      if (next < 0) return 0;
      s = static_cast<uint32_t>(next);
    }
    const uint32_t fin = r->final_type(s);
    if (fin == 0) return 0;
    // The kind of reverse automaton decides what the type is. In the last case a final type of 1
    // gives type 0, so callers must tell a hit from a miss by the return value. fin is not 0 here,
    // so the subtraction cannot wrap.
    const uint32_t kind = p->reverse_fso->type;
    if (kind == FSO_TR_D143)
      *type = w;
    else if (kind == FSO_AT_DIR_13)
      *type = fin;
    else
      *type = fin - 1;
    return 1;
  }
  uint32_t s = 0;
  for (size_t k = 0; k < n; ++k) {
    const int64_t next = m->step(s, bytes[k]);
    if (next < 0) return 0;
    s = static_cast<uint32_t>(next);
  }
  const uint32_t fin = m->final_type(s);
  if (fin == 0) return 0;
  *type = fin;
  return 1;
}

int lookup_reverse_fpat(uint32_t* type, void* unused, const char* text, const fpat* p) {
  if (p->subpattern_count == 0) return lookup_reverse_one_fpat(type, unused, text, p);
  for (const fpat* s : p->subpatterns)
    if (s != nullptr && lookup_reverse_one_fpat(type, unused, text, s)) return 1;
  *type = 0;
  return 0;
}
