// Pattern matches over automata, maximal matches, their printing, depths,
// 16-bit words, span replacement and concordance lines.
#include "mvcfg/fso_matches.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcfg/rtn_internal.h"
#include "mvdt/hash_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"

namespace {

// Yields the first entry of the pattern's defaults, or MV_NONE when the automaton has no props
// function, no bands or no defaults. step_default reads MV_NONE as having no fallback.
uint32_t default_symbol(FSOBJECT* fso) {
  if (fso->props == nullptr) return MV_NONE;
  const fso_props* p = fso->props(fso);
  if (p == nullptr || p->nb_bands == 0 || p->defaults == nullptr) return MV_NONE;
  return p->defaults[0];
}

// The arrival of the first transition of state labelled label, or MV_NONE.
uint32_t step(FSOBJECT* fso, uint32_t state, uint32_t label) {
  uint32_t out = MV_NONE;
  // The callback has no way to end the walk, so the test on out is what keeps the first matching
  // transition when several share a label.
  for_each_trans_fso(fso, state, [&](uint32_t l, uint32_t arrival) {
    if (out == MV_NONE && l == label) out = arrival;
  });
  return out;
}

// The arrival by label, or by the default symbol when there is no exact one.
uint32_t step_default(FSOBJECT* fso, uint32_t state, uint32_t label, uint32_t def) {
  uint32_t out = step(fso, state, label);
  if (out == MV_NONE && def != MV_NONE) out = step(fso, state, def);
  return out;
}

// Reading past the capacity gives -1, which the callers below treat as no position, so a short
// array leads to skipped pairs instead of a stray read.
int32_t at(const d_int* a, uint32_t i) { return i < a->capacity ? a->data[i] : -1; }

}  // namespace

// Breadth-first walk over triples (text state e, pattern state g, start state f), where f is
// MV_NONE until a match has begun. work is both the queue and the visited set, so cyclic texts end
// too. For text 0-a-1-b-2 and pattern ab: (0,0,none) adds (1,1,0), which on b adds (2,2,0); its
// typed state reports the pair 0, 2.
uint32_t find_matches_with_types_fso(d_int* matches, d_int* types, FSOBJECT* text,
                                     FSOBJECT* pattern, hash_lset* work, pool_set* /*pools*/) {
  clear_hash_lset(work);
  if (text->nb_states == 0 || pattern->nb_states == 0) return 0;
  const uint32_t def = default_symbol(pattern);
  uint32_t count = 0;
  auto add = [work](uint32_t e, uint32_t g, uint32_t f) {
    const uint32_t triple[4] = {e, g, f, MV_END};
    find_hash_lset(work, triple);
  };
  add(0, 0, MV_NONE);
  for (uint32_t id = 0; id < work->count; ++id) {
    const uint32_t* t = sequence_of_id_hash_lset(work, id);
    // The values are copied out before any add, so nothing below depends on the stored sequence
    // once the set grows.
    const uint32_t e = t[0], g = t[1], f = t[2];
    if (f == MV_NONE) {
      for_each_trans_fso(text, e, [&](uint32_t h, uint32_t l) {
        const uint32_t target = step_default(pattern, 0, h, def);
        if (target != MV_NONE) add(l, target, e);
        // Every text state reached is also kept as a possible new start. Types are tested only for
        // begun triples, so a pattern whose state 0 is typed gives no match before a symbol is
        // consumed.
        add(l, 0, MV_NONE);
      });
      continue;
    }
    const uint32_t type = FSO_stateType(pattern, g);
    if (type != 0) {
      // Pairs lie flat as start, end at 2k and 2k+1, with the type at k. Neither array is cleared
      // first, so the returned count is what bounds the valid entries.
      set_d_int(matches, 2 * count, static_cast<int32_t>(f));
      set_d_int(matches, 2 * count + 1, static_cast<int32_t>(e));
      if (types != nullptr) set_d_int(types, count, static_cast<int32_t>(type));
      ++count;
    }
    // The walk goes on after a typed state as well, so longer matches from the same start are
    // reported besides the shorter ones.
    for_each_trans_fso(text, e, [&](uint32_t h, uint32_t l) {
      const uint32_t target = step_default(pattern, g, h, def);
      if (target != MV_NONE) add(l, target, f);
    });
  }
  return count;
}

// A failed allocation returns 0, just as a text without matches does.
uint32_t find_matches_fso(d_int* matches, FSOBJECT* text, FSOBJECT* pattern) {
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> work(new_hash_lset(1000, 4000));
  if (!work) return 0;
  return find_matches_with_types_fso(matches, nullptr, text, pattern, work.get(), nullptr);
}

namespace {

// Largest end per start and smallest start per end over pairs in range.
struct extremes {
  // The starting values are neutral for max and min, which relies on MV_NONE comparing above any
  // position. Both arrays have length + 1 slots because an end may equal the length.
  std::vector<uint32_t> max_end, min_start;
  extremes(const d_int* m, uint32_t count, uint32_t length)
      : max_end(length + 1, 0), min_start(length + 1, MV_NONE) {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t s = at(m, 2 * i), e = at(m, 2 * i + 1);
      if (s < 0 || e < 0 || static_cast<uint32_t>(s) > length || static_cast<uint32_t>(e) > length)
        continue;
      max_end[s] = std::max<uint32_t>(max_end[s], e);
      min_start[e] = std::min<uint32_t>(min_start[e], s);
    }
  }
  // A pair passes when no pair with the same start ends later and none with the same end starts
  // earlier. Of (0,2), (0,3) and (1,3) only (0,3) passes. Pairs sharing neither end are not
  // compared, so (1,4) passes beside (0,5).
  bool maximal(int32_t s, int32_t e) const {
    return s >= 0 && e >= 0 && static_cast<size_t>(s) < max_end.size() &&
           static_cast<size_t>(e) < min_start.size() && max_end[s] == static_cast<uint32_t>(e) &&
           min_start[e] == static_cast<uint32_t>(s);
  }
};

}  // namespace

uint32_t keep_maximal_matches(d_int* out, const d_int* matches, uint32_t count,
                              uint32_t text_length, pool_set* /*pools*/) {
  // The extremes are complete before anything is written, and kept never exceeds i, so out may be
  // the same array as matches.
  const extremes x(matches, count, text_length);
  int32_t last_s = 0, last_e = 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t s = at(matches, 2 * i), e = at(matches, 2 * i + 1);
    if (!x.maximal(s, e) || (s == last_s && e == last_e)) continue;
    set_d_int(out, 2 * kept, s);
    set_d_int(out, 2 * kept + 1, e);
    ++kept;
    last_s = s;
    last_e = e;
  }
  return kept;
}

match_print_options* new_match_print_options(int32_t mode, uint32_t left, uint32_t right,
                                             const char* open_marker, const char* close_marker) {
  auto* o = static_cast<match_print_options*>(mem_calloc(sizeof(match_print_options)));
  if (o == nullptr) return nullptr;
  o->mode = mode;
  // Only MV_NONE selects the default width; 0 is kept and means no context on that side.
  o->left_width = left == MV_NONE ? 10 : left;
  o->right_width = right == MV_NONE ? 40 : right;
  o->open_marker = mem_strdup(open_marker != nullptr ? open_marker : "<<");
  o->close_marker = mem_strdup(close_marker != nullptr ? close_marker : ">>");
  // If either marker copy fails the whole object is released, so the caller gets complete options
  // or null.
  if (o->open_marker == nullptr || o->close_marker == nullptr) {
    free_match_print_options(o);
    return nullptr;
  }
  return o;
}

void free_match_print_options(match_print_options* o) {
  if (o == nullptr) return;
  mem_free(o->open_marker);
  mem_free(o->close_marker);
  mem_free(o);
}

namespace {

// Mode 1 prints one line per wanted match, mode 2 prints the text once with markers inserted, and
// other modes print nothing. Positions are byte offsets into text.
void print_matches_impl(FILE* stream, const char* text, uint32_t count, const d_int* matches,
                        const char* match_texts, const match_print_options* o) {
  const std::string t(text);
  const uint32_t n = static_cast<uint32_t>(t.size());
  const extremes x(matches, count, n);
  auto wanted = [&](int32_t s, int32_t e) {
    if (s < 0 || e < s || static_cast<uint32_t>(e) > n) return false;
    return o->maximal_only != 1 || x.maximal(s, e);
  };
  if (o->mode == 1) {
    const char* next_text = match_texts;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t s = at(matches, 2 * i), e = at(matches, 2 * i + 1);
      const char* own = next_text;
      // match_texts holds one zero-terminated string per match, back to back. The pointer must
      // advance before the wanted test, or a skipped match would shift the strings of all later
      // ones.
      if (next_text != nullptr) next_text += strlen(next_text) + 1;
      if (!wanted(s, e)) continue;
      const uint32_t lw = std::min<uint32_t>(o->left_width, s);
      // Padding lines up the opening markers: with left_width 10 and s = 3, seven spaces precede
      // the three bytes available.
      std::string left(o->left_width - lw, ' ');
      left += t.substr(s - lw, lw);
      const std::string middle = own != nullptr ? std::string(own) : t.substr(s, e - s);
      const std::string right = t.substr(e, o->right_width);
      fprintf(stream, "%s%s%s%s%s\n", left.c_str(), o->open_marker, middle.c_str(), o->close_marker,
              right.c_str());
    }
    return;
  }
  if (o->mode != 2) return;
  std::vector<uint32_t> opens(n + 1, 0), closes(n + 1, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t s = at(matches, 2 * i), e = at(matches, 2 * i + 1);
    if (!wanted(s, e)) continue;
    ++opens[s];
    ++closes[e];
  }
  std::string out;
  for (uint32_t p = 0; p <= n; ++p) {
    // Closing markers come before opening ones, so touching matches (0,2) and (2,4) on abcd print
    // as <<ab>><<cd>>. The loop runs to p = n to close matches that end with the text.
    for (uint32_t k = 0; k < closes[p]; ++k) out += o->close_marker;
    for (uint32_t k = 0; k < opens[p]; ++k) out += o->open_marker;
    if (p < n) out += t[p];
  }
  fprintf(stream, "%s\n", out.c_str());
}

}  // namespace

void print_matches(FILE* stream, const char* text, uint32_t count, const d_int* matches,
                   const match_print_options* o, pool_set* /*pools*/) {
  print_matches_impl(stream, text, count, matches, nullptr, o);
}

void print_matches_with_texts(FILE* stream, const char* text, uint32_t count, const d_int* matches,
                              const char* match_texts, const match_print_options* o,
                              pool_set* /*pools*/) {
  print_matches_impl(stream, text, count, matches, match_texts, o);
}

// Breadth-first from state 0, so each depth is the shortest distance. One counter numbers both
// callbacks: for 0-1, 0-2, 1-2 in that order the calls are tree(0,0), tree(0,1), edge(0,2),
// tree(0,3), edge(0,4), edge(1,5). Unreachable states get no entry in depths.
uint32_t visit_depths_fso(d_int* depths, FSOBJECT* fso, depth_visit_fn tree_edge,
                          depth_visit_fn edge) {
  if (fso->nb_states == 0) return 0;
  std::vector<uint32_t> depth(fso->nb_states, MV_NONE);
  std::vector<uint32_t> queue{0};
  depth[0] = 0;
  uint32_t counter = 0, greatest = 0;
  if (tree_edge != nullptr) tree_edge(0, counter);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t s = queue[head];
    if (depths != nullptr) set_d_int(depths, s, static_cast<int32_t>(depth[s]));
    greatest = std::max(greatest, depth[s]);
    for_each_trans_fso(fso, s, [&](uint32_t, uint32_t arrival) {
      if (arrival >= depth.size()) return;
      if (depth[arrival] == MV_NONE) {
        depth[arrival] = depth[s] + 1;
        queue.push_back(arrival);
        ++counter;
        if (tree_edge != nullptr) tree_edge(s, counter);
      }
      ++counter;
      if (edge != nullptr) edge(s, counter);
    });
  }
  return greatest;
}

uint32_t depths_fso(d_int* depths, FSOBJECT* fso) {
  return visit_depths_fso(depths, fso, nullptr, nullptr);
}

uint32_t depth_counts_fso(d_int* counts, FSOBJECT* fso) {
  std::unique_ptr<d_int, free_fn<free_d_int>> depths(new_d_int(fso->nb_states + 1));
  if (!depths) return 0;
  // The -1 marks states the walk never reaches, so they are left out of the counts.
  for (uint32_t s = 0; s < fso->nb_states; ++s) set_d_int(depths.get(), s, -1);
  const uint32_t greatest = depths_fso(depths.get(), fso);
  for (uint32_t d = 0; d <= greatest; ++d) set_d_int(counts, d, 0);
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    const int32_t d = get_d_int(depths.get(), s);
    if (d >= 0) add_to_d_int(counts, static_cast<uint32_t>(d), 1);
  }
  // This is the greatest depth, so counts holds one entry more than the value returned.
  return greatest;
}

// Each 16-bit unit up to the zero becomes one label, so a surrogate pair counts as two.
// add_u16_word_fso converts the same way, which both must keep for added words to be found.
uint32_t accepts_u16_fso(FSOBJECT* fso, const uint16_t* units) {
  std::vector<uint32_t> labels;
  for (const uint16_t* u = units; *u != 0; ++u) labels.push_back(*u);
  labels.push_back(FSO_END);
  return isin_num_fso(fso, labels.data());
}

uint32_t add_u16_word_fso(FSOBJECT* fso, uint32_t state, const uint16_t* units, uint32_t type) {
  std::vector<uint32_t> labels;
  for (const uint16_t* u = units; *u != 0; ++u) labels.push_back(*u);
  labels.push_back(FSO_END);
  // An empty automaton gets its state 0 here, before the range check that would otherwise reject
  // it.
  if (fso->nb_states == 0 && state == 0) FSO_addState(fso);
  if (state >= fso->nb_states) return FSO_NONE;
  return add_labels_path_fso(fso, state, labels.data(), type);
}

// from and to are values stored in offsets, one per byte of text, not indices. With abcd, offsets
// 0,1,2,3, from 1, to 3 and replacement X, q is 3 and p is 1, giving aXd with offsets 0,1,3. If
// either value is not found, nothing changes.
void replace_span_d_string(d_string* text, d_int* offsets, int32_t from, int32_t to,
                           const char* replacement) {
  const uint32_t n = static_cast<uint32_t>(length_d_string(text));
  uint32_t q = 0;
  while (q < n && at(offsets, q) != to) ++q;
  if (q == n) return;
  uint32_t p = q;
  bool found = false;
  for (uint32_t i = 0; i < q; ++i)
    if (at(offsets, i) == from) {
      // No break, so the last index before q that carries from wins.
      p = i;
      found = true;
    }
  if (!found) return;
  const std::string t(get_d_string(text), n);
  const uint32_t r = static_cast<uint32_t>(strlen(replacement));
  std::vector<int32_t> off(offsets->data, offsets->data + std::min(n, offsets->capacity));
  off.resize(n, -1);
  std::string out = t.substr(0, p) + replacement + t.substr(q);
  std::vector<int32_t> new_off(off.begin(), off.begin() + p);
  new_off.insert(new_off.end(), r, from);
  new_off.insert(new_off.end(), off.begin() + q, off.end());
  // The text is replaced first; on failure the offsets stay untouched and still fit the old text.
  // When the text shrinks, entries past its new length are not cleared.
  if (!set_bytes_d_string(text, out.data(), out.size())) return;
  for (uint32_t i = 0; i < new_off.size(); ++i) set_d_int(offsets, i, new_off[i]);
}

int find_next_occurrence(uint32_t* start, uint32_t* end, uint32_t position, const char* text,
                         const char* pattern, uint32_t pattern_length) {
  // Refusing an empty pattern also ensures that end lies beyond position, so a caller resuming
  // from end always advances. start and end are written only on a hit.
  if (pattern_length == 0) return 0;
  const size_t n = strlen(text);
  if (position >= n) return 0;
  const void* hit = memmem(text + position, n - position, pattern, pattern_length);
  if (hit == nullptr) return 0;
  *start = static_cast<uint32_t>(static_cast<const char*>(hit) - text);
  *end = *start + pattern_length;
  return 1;
}

uint32_t print_concordance_file(FILE* out, const char* pattern, FILE* in, uint32_t width) {
  const uint32_t m = static_cast<uint32_t>(strlen(pattern));
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line || m == 0) return 0;
  uint32_t found = 0;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0 && feof(in)) break;
    // Longer lines are cut to 10000 bytes, before the text pointer is taken, so matches beyond
    // that are not counted.
    if (length_d_string(line.get()) > 10000) set_length_d_string(line.get(), 10000);
    const char* text = get_d_string(line.get());
    const std::string t(text);
    uint32_t pos = 0, s = 0, e = 0;
    while (find_next_occurrence(&s, &e, pos, text, pattern, m)) {
      const uint32_t lw = std::min(width, s);
      const std::string left = std::string(width - lw, ' ') + t.substr(s - lw, lw);
      fprintf(out, "%s << %s >> %s\n", left.c_str(), t.substr(s, m).c_str(),
              t.substr(e, width).c_str());
      ++found;
      // Resuming at the end makes hits non-overlapping: aa is found twice in aaaa, at 0 and 2.
      pos = e;
    }
  }
  return found;
}
