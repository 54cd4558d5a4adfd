// The morpheme analysis of Hangul words over a k_mdic and the Korean word
// segmenter.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mvcjk/c_mdic_index.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/k_mdic_private.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvdt/hash_lset.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"

// ---- hypotheses

k_hypothesis* new_k_hypothesis() {
  auto* h = static_cast<k_hypothesis*>(mem_calloc(sizeof(k_hypothesis)));
  // The memory is zeroed, so refcount, complete and the three array pointers start at 0. No step 0
  // is written: its state and position are read as 0 from the fresh arrays.
  if (h == nullptr) return nullptr;
  h->states = new_d_int(10);
  h->positions = new_d_int(10);
  h->labels = new_d_int(10);
  if (h->states == nullptr || h->positions == nullptr || h->labels == nullptr) {
    // The count is still 0 here, so this releases the half-built hypothesis at once instead of
    // dropping a count.
    free_k_hypothesis(h);
    return nullptr;
  }
  h->steps = 1;
  h->alive = 1;
  return h;
}

k_hypothesis* copy_k_hypothesis(const k_hypothesis* h, uint32_t k) {
  if (h == nullptr || k == 0 || k > h->steps) return nullptr;
  k_hypothesis* c = new_k_hypothesis();
  if (c == nullptr) return nullptr;
  // There is one label fewer than there are states and positions, because label i joins step i to
  // step i + 1. With k = 1 there is no label to copy, so that call is left out.
  if (!set_range_d_int(c->states, 0, k, h->states->data) ||
      !set_range_d_int(c->positions, 0, k, h->positions->data) ||
      (k > 1 && !set_range_d_int(c->labels, 0, k - 1, h->labels->data))) {
    free_k_hypothesis(c);
    return nullptr;
  }
  c->steps = k;
  return c;
}

void free_k_hypothesis(k_hypothesis* h) {
  if (h == nullptr) return;
  // Counts 0 and 1 both mean a single holder; a hypothesis that nobody counted is freed by the
  // first call.
  if (h->refcount >= 2) {
    ref_drop(h->refcount);
    return;
  }
  free_d_int(h->states);
  free_d_int(h->positions);
  free_d_int(h->labels);
  mem_free(h);
}

void print_k_hypothesis(const k_hypothesis* h) {
  if (h == nullptr || h->steps == 0) return;
  const uint32_t last = h->steps - 1;
  for (uint32_t i = 0; i < last; ++i)
    host_printf("Pattern Position: %d  String Position: %d  Pattern Label: %d\n",
                get_d_int(h->states, i), get_d_int(h->positions, i), get_d_int(h->labels, i));
  host_printf("Pattern Position: %d  String_Position: %d\n", get_d_int(h->states, last),
              get_d_int(h->positions, last));
}

// ---- analysis

namespace {

// A word whose decompositions branch without end would make the search keep
// ever more partial analyses: past this many, no new branch is opened (the
// branches already open are followed to their end).
constexpr size_t kMaxHypotheses = 20000;

uint32_t word_length(const uint16_t* w) {
  uint32_t n = 0;
  while (w[n] != 0) ++n;
  return n;
}

// Sums nothing itself: it scores the single morpheme word[from, to). The key is its units widened
// to 32 bits and closed by K_ANALYSIS_END, the form in which the set stores morphemes. The caller
// passes the key vector so that its storage is reused from one morpheme to the next.
int32_t morpheme_score(const k_mdic* d, const uint16_t* word, uint32_t from, uint32_t to,
                       std::vector<uint32_t>& key) {
  key.assign(word + from, word + to);
  key.push_back(K_ANALYSIS_END);
  const uint32_t id = lookup_hash_lset(d->morphemes, key.data());
  // An id outside the score table adds 0, so an unscored morpheme neither helps nor excludes an
  // analysis.
  if (id >= d->nb_scored) return 0;
  return get_d_int(d->scores, id);
}

uint32_t at(const d_int* a, uint32_t i) { return static_cast<uint32_t>(get_d_int(a, i)); }

// Appends one morpheme: its pattern state, the position after it, its label.
bool push_step(k_hypothesis* h, uint32_t state, uint32_t position, uint32_t label) {
  // With steps = 1 this fills states[1], positions[1] and labels[0], then steps becomes 2. The
  // step count is raised last, so after a failed store the hypothesis still reads as its old k
  // steps.
  const uint32_t k = h->steps;
  if (set_d_int(h->states, k, static_cast<int32_t>(state)) == nullptr ||
      set_d_int(h->positions, k, static_cast<int32_t>(position)) == nullptr ||
      set_d_int(h->labels, k - 1, static_cast<int32_t>(label)) == nullptr)
    return false;
  h->steps = k + 1;
  return true;
}

// The hypotheses of one search, freed with it.
struct hypothesis_list {
  std::vector<k_hypothesis*> items;
  ~hypothesis_list() {
    for (k_hypothesis* h : items) free_k_hypothesis(h);
  }
};

}  // namespace

// Grows all partial analyses side by side. Each one stands at a pattern state and a word position;
// every transition out of that state whose label dictionary holds a prefix of the rest of the word
// gives one continuation. Those that reach the word's end in a final state are complete; the
// shortest are then kept, filtered by score if asked, and written out.
uint32_t korean_analyze(d_ustring* labels_text, d_int* label_ids, d_int* positions,
                        const uint16_t* word, const k_mdic* d, int scored) {
  // Only the text is cleared. label_ids and positions are overwritten from index 0, so after a
  // result of 0 they may still hold an earlier word's values; callers must read no more analyses
  // than the returned count.
  clear_d_ustring(labels_text);
  const k_index* x = d->index;
  const uint32_t n = word_length(word);
  if (x == nullptr || d->pattern == nullptr || x->pattern_final.empty() || n == 0) return 0;
  hypothesis_list hl;
  std::vector<k_hypothesis*>& list = hl.items;
  list.push_back(new_k_hypothesis());
  if (list[0] == nullptr) return 0;
  // Holds indexes into list, not pointers. A new branch takes the next index.
  std::vector<uint32_t> alive{0};
  d_int_own lengths(new_d_int(16));
  if (lengths == nullptr) return 0;
  while (!alive.empty()) {
    // The size is read again on each turn because branches are appended to alive inside the loop;
    // a branch opened in this sweep is itself extended before the sweep ends.
    for (size_t a = 0; a < alive.size(); ++a) {
      // The list holds pointers, so h stays valid when push_back below moves the list's storage.
      k_hypothesis* h = list[alive[a]];
      // k is kept from before any extension. Once h has taken its first continuation it has k + 1
      // steps, and later branches must copy only the k steps they share with it.
      const uint32_t k = h->steps;
      const uint32_t s = at(h->states, k - 1), p = at(h->positions, k - 1);
      if (p == n) {
        h->alive = 0;
        // Using up the whole word is not enough: the pattern must also allow the analysis to stop
        // in state s.
        h->complete = x->pattern_final[s] != 0;
        continue;
      }
      bool extended = false;
      // The transitions of state s lie between two neighbouring entries of pattern_first, which is
      // why that array has one entry more than there are states.
      for (uint32_t t = x->pattern_first[s]; t < x->pattern_first[s + 1]; ++t) {
        const uint32_t l = x->pattern_labels[t];
        const uint32_t c = label_prefix_lengths(lengths.get(), word + p, d, l);
        for (uint32_t i = 0; i < c; ++i) {
          const uint32_t end = p + at(lengths.get(), i);
          // The first continuation extends h in place and the others become copies. If the first
          // matching label has prefixes of lengths 1 and 3 at p = 2, h goes on to position 3 and a
          // branch made from its first k steps goes to position 5.
          if (!extended) {
            extended = push_step(h, x->pattern_targets[t], end, l);
            if (!extended) break;
            continue;
          }
          // The limit is tested after the in-place extension, so a full list stops new branches
          // but still lets each open hypothesis follow its first continuation.
          if (list.size() >= kMaxHypotheses) break;
          k_hypothesis* branch = copy_k_hypothesis(h, k);
          if (branch == nullptr) break;
          list.push_back(branch);
          if (!push_step(branch, x->pattern_targets[t], end, l)) {
            // The branch is already in list, which will free it; it is marked dead and never
            // enters alive.
            branch->alive = 0;
            break;
          }
          alive.push_back(static_cast<uint32_t>(list.size() - 1));
        }
      }
      // No morpheme fits here. complete stays 0, so the selection below passes over this dead end.
      if (!extended) h->alive = 0;
    }
    // Appended hypotheses were visited in this sweep; those still going, in
    // list order, make the next one.
    std::vector<uint32_t> keep;
    for (uint32_t hi : alive)
      if (list[hi]->alive) keep.push_back(hi);
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    alive.swap(keep);
  }

  // steps is one more than the number of morphemes, so the smallest step count gives the fewest
  // morphemes. 100 is the starting bound when hypothesis 0 did not complete.
  uint32_t m = list[0]->complete ? list[0]->steps : 100;
  for (const k_hypothesis* h : list)
    if (h->complete && h->steps < m) m = h->steps;
  std::vector<int64_t> score(list.size(), 0);
  int64_t best = 0;
  const bool scoring = scored && d->morphemes != nullptr && d->scores != nullptr && d->nb_scored;
  if (scoring) {
    std::vector<uint32_t> key;
    for (size_t i = 0; i < list.size(); ++i) {
      const k_hypothesis* h = list[i];
      if (!h->complete || h->steps != m) continue;
      // Morpheme j covers the units from positions[j] up to positions[j + 1], so the last step
      // starts no morpheme.
      for (uint32_t j = 0; j + 1 < h->steps; ++j)
        score[i] += morpheme_score(d, word, at(h->positions, j), at(h->positions, j + 1), key);
      best = std::max(best, score[i]);
    }
  }
  uint32_t count = 0, id_at = 0, pos_at = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const k_hypothesis* h = list[i];
    // Ties are kept: every shortest analysis that reaches the best score is written, in list
    // order.
    if (!h->complete || h->steps != m || (scoring && score[i] != best)) continue;
    // For a word of 3 units cut after unit 2, with label ids 4 and 7, m is 3; label_ids receives
    // 4, 7, end mark and positions receives 0, 2, 3, end mark.
    for (uint32_t j = 0; j + 1 < m; ++j) {
      const uint32_t l = at(h->labels, j);
      set_d_int(label_ids, id_at++, static_cast<int32_t>(l));
      if (j > 0) add_char_d_ustring(labels_text, ',');
      // A label id without a name adds no characters, but its comma is still written, so the n-th
      // field of the text keeps matching the n-th label id.
      if (l < x->names.size())
        for (char ch : x->names[l]) add_char_d_ustring(labels_text, static_cast<uint8_t>(ch));
      set_d_int(positions, pos_at++, get_d_int(h->positions, j));
    }
    // Each analysis's labels end with a 0 unit inside the text.
    add_char_d_ustring(labels_text, 0);
    set_d_int(label_ids, id_at++, static_cast<int32_t>(K_ANALYSIS_END));
    // The loop above wrote the start of each morpheme; the last step adds the end of the final
    // one, which is the word's length.
    set_d_int(positions, pos_at++, get_d_int(h->positions, m - 1));
    set_d_int(positions, pos_at++, static_cast<int32_t>(K_ANALYSIS_END));
    ++count;
  }
  return count;
}

uint32_t korean_analyze_unscored(d_ustring* labels_text, d_int* positions, const uint16_t* word,
                                 const u_tokenizer_o* segmenter) {
  clear_d_ustring(labels_text);
  const k_mdic* d = k_mdic_of_segmenter(segmenter);
  if (d == nullptr) return 0;
  // The label ids are needed only by korean_analyze, so they go to a scratch array that is freed
  // on return.
  d_int_own ids(new_d_int(100));
  if (ids == nullptr) return 0;
  return korean_analyze(labels_text, ids.get(), positions, word, d, 0);
}

namespace {

// The analyses as lists of morpheme ends.
std::vector<std::vector<uint32_t>> analysis_ends(const d_int* positions, uint32_t count) {
  // The numbers 0, 2, 3, end mark, 0, 1, 3, end mark with count 2 become {0, 2, 3} and {0, 1, 3}.
  // Only the end mark closes a list, so count must be exactly what korean_analyze returned for
  // these positions.
  std::vector<std::vector<uint32_t>> out(count);
  uint32_t at = 0;
  for (uint32_t a = 0; a < count; ++a)
    for (;;) {
      const auto v = static_cast<uint32_t>(get_d_int(positions, at++));
      if (v == K_ANALYSIS_END) break;
      out[a].push_back(v);
    }
  return out;
}

}  // namespace

uint32_t korean_segment_word(d_int* spans, const uint16_t* word, const k_mdic* d,
                             d_ustring* labels_text, d_int* label_ids, d_int* positions) {
  const uint32_t count = korean_analyze(labels_text, label_ids, positions, word, d, 1);
  if (count == 0) return 0;
  const auto ends = analysis_ends(positions, count);
  // Every complete analysis ends at the word's length, so the first one is enough to learn it.
  const uint32_t n = ends[0].back();
  // mark[q] counts the analyses in which position q falls inside a morpheme instead of on a
  // boundary. Ends {0, 2, 3} and {0, 1, 3} mark positions 1 and 2 once each, so no inner cut is
  // shared and the word stays one span (0, 2). With {0, 2, 3} alone only position 1 is marked,
  // which gives (0, 1) and (2, 2).
  std::vector<uint32_t> mark(n + 2, 0);
  for (const auto& e : ends)
    for (size_t j = 0; j + 1 < e.size(); ++j)
      for (uint32_t q = e[j] + 1; q < e[j + 1]; ++q) ++mark[q];
  uint32_t nb = 0;
  for (uint32_t c = 0; c < n;) {
    // The span grows over every position that at least one analysis does not cut; the first
    // unmarked position starts the next span, so the spans cover the word without gaps.
    uint32_t e = c;
    while (e + 1 < n && mark[e + 1] != 0) ++e;
    set_d_int(spans, 2 * nb, static_cast<int32_t>(c));
    set_d_int(spans, 2 * nb + 1, static_cast<int32_t>(e));
    ++nb;
    c = e + 1;
  }
  return nb;
}

namespace {

// Each analysis as "morpheme:LABEL/" for each of its morphemes, followed by
// `after`.
void append_listing(d_ustring* out, const uint16_t* word, const d_ustring* labels,
                    const d_int* positions, uint32_t count, uint16_t after) {
  const uint16_t* t = get_d_ustring(labels);
  // The text has a 0 unit after each analysis, so the walk must be bounded by its length and not
  // by the first 0.
  const uint32_t tl = length_d_ustring(labels);
  // This index runs on through all analyses, in step with the morphemes: each takes one name and
  // the comma or 0 after it. Units xyz with ends 0, 2, 3 and names A,B give "xy:A/z:B/" and then
  // the closing unit.
  uint32_t at = 0;
  for (const auto& e : analysis_ends(positions, count)) {
    for (size_t j = 0; j + 1 < e.size(); ++j) {
      for (uint32_t q = e[j]; q < e[j + 1]; ++q) add_char_d_ustring(out, word[q]);
      add_char_d_ustring(out, ':');
      while (at < tl && t[at] != ',' && t[at] != 0) add_char_d_ustring(out, t[at++]);
      if (at < tl) ++at;
      add_char_d_ustring(out, '/');
    }
    add_char_d_ustring(out, after);
  }
}

// Looks at the first two units only, so a longer name with the same start passes as well.
bool starts_ad_or_vp(const uint16_t* t) {
  return (t[0] == 'A' && t[1] == 'D') || (t[0] == 'V' && t[1] == 'P');
}

// The lemma of a word of one "AD" or "VP" morpheme; false when its block
// does not hold it.
bool word_lemma(d_ustring* out, const uint16_t* word, uint32_t n, const k_mdic* d,
                const uint16_t* first_label) {
  // The word is turned into jamo and then into one-byte codes, which are walked through the
  // block's automaton. The final value leads to an entry that says how many codes to cut from the
  // end and which to append; the result goes back through jamo to syllables. out is touched only
  // after every check has passed, so a false return leaves it as it was.
  const k_index* x = d->index;
  if (d->jamo_to_code == nullptr || d->code_to_jamo == nullptr) return false;
  const bool ad = first_label[0] == 'A';
  const k_lemma_block& b = ad ? d->ad : d->vp;
  const c_mdic_index* walk = ad ? x->ad : x->vp;
  if (b.automaton == nullptr || walk == nullptr || walk->types.empty()) return false;
  // A unit gives at most three jamo, and one more place holds the closing 0.
  std::vector<uint16_t> jamo(3 * n + 1);
  hangul_to_jamo(jamo.data(), word);
  std::vector<uint8_t> codes(jamo.size() + 1);
  jamo_to_codes(codes.data(), jamo.data(), d->jamo_to_code);
  const auto c = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(codes.data())));
  // A jamo without a code ends the code string: the word is not in the block.
  if (c != word_length(jamo.data())) return false;
  uint32_t state = 0;
  for (uint32_t i = 0; i < c; ++i) {
    state = walk->step(state, codes[i]);
    // This is the walk's value for a code that has no transition.
    if (state == 100000000u) return false;
  }
  // An empty code string gets value 0, which names no entry. Values count from 1, so a final value
  // of 5 reads offsets[4].
  const uint32_t v = c == 0 ? 0 : walk->types[state];
  if (v < 2 || v - 1 >= b.nb_entries) return false;
  const char* entry = b.pool + b.offsets[v - 1];
  uint64_t f = 0;
  // All leading digit bytes are taken as the strip count. Of 6 codes, an entry "2" followed by two
  // codes keeps the first 4 and appends 2.
  while (*entry >= '0' && *entry <= '9') {
    f = f * 10 + static_cast<uint64_t>(*entry++ - '0');
    // Tested after each digit, so a count longer than the word is refused early and f cannot
    // overflow on a long run of digits.
    if (f > c) return false;
  }
  std::vector<uint8_t> lemma(codes.begin(), codes.begin() + (c - f));
  while (*entry != 0) lemma.push_back(static_cast<uint8_t>(*entry++));
  lemma.push_back(0);
  std::vector<uint16_t> back(lemma.size());
  codes_to_jamo(back.data(), lemma.data(), d->code_to_jamo);
  std::vector<uint16_t> syllables(back.size());
  jamo_to_hangul(syllables.data(), back.data());
  clear_d_ustring(out);
  cat_d_ustring(out, syllables.data());
  add_char_d_ustring(out, ':');
  // Copies up to the first 0, which is the whole first analysis. The caller allows only one
  // morpheme there, so no comma can occur.
  for (const uint16_t* l = first_label; *l != 0; ++l) add_char_d_ustring(out, *l);
  return true;
}

}  // namespace

int korean_word_analysis_text(d_ustring* out, const uint16_t* word,
                              const u_tokenizer_o* segmenter) {
  clear_d_ustring(out);
  const k_mdic* d = k_mdic_of_segmenter(segmenter);
  if (d == nullptr) return 0;
  d_ustring* labels = new_d_ustring(100);
  d_int* ids = new_d_int(100);
  d_int* positions = new_d_int(100);
  int result = 0;
  if (labels != nullptr && ids != nullptr && positions != nullptr) {
    const uint32_t count = korean_analyze(labels, ids, positions, word, d, 0);
    const uint32_t n = word_length(word);
    const uint16_t* t = get_d_ustring(labels);
    const uint32_t tl = length_d_ustring(labels);
    // Checks only the first analysis, which must read 0, n, end mark. That covers a second one
    // too, because all returned analyses have the same number of morphemes.
    const bool one_morpheme = count >= 1 && get_d_int(positions, 0) == 0 &&
                              static_cast<uint32_t>(get_d_int(positions, 1)) == n &&
                              static_cast<uint32_t>(get_d_int(positions, 2)) == K_ANALYSIS_END;
    // Two analyses are accepted only if both have such a label. Two-unit names put the second name
    // at index 3, after the first name and its 0. The first label alone decides which block is
    // searched.
    const bool lemma_path = (count == 1 || count == 2) && one_morpheme && tl >= 2 &&
                            starts_ad_or_vp(t) &&
                            (count == 1 || (tl >= 5 && starts_ad_or_vp(t + 3)));
    if (lemma_path && word_lemma(out, word, n, d, t)) {
      result = 1;
    } else {
      clear_d_ustring(out);
      // When the word has no analysis, count is 0 and out stays empty.
      append_listing(out, word, labels, positions, count, '|');
    }
  }
  free_d_ustring(labels);
  free_d_int(ids);
  free_d_int(positions);
  return result;
}

namespace {

// Units that end a chunk of the analysis tool.
bool is_chunk_break(uint16_t u) { return (u >= 0x20 && u <= 0xFF) || (u >= 0x3001 && u <= 0x303E); }

bool write_units(FILE* out, const d_ustring* text, int little_endian) {
  const uint16_t* t = get_d_ustring(text);
  const uint32_t n = length_d_ustring(text);
  // A text unit may have the same value as UTF16_EOF, and writing it then returns that value on
  // success; only for other units does it mean a failed write.
  for (uint32_t i = 0; i < n; ++i)
    if (fputc_utf16(t[i], out, little_endian) == UTF16_EOF && t[i] != UTF16_EOF) return false;
  return true;
}

}  // namespace

int korean_analysis_tool(FILE* out, FILE* in, const k_mdic* d) {
  if (out == nullptr || in == nullptr || d == nullptr) return 0;
  d_ustring_own line(new_d_ustring(1000));
  d_ustring_own text(new_d_ustring(1000));
  d_ustring_own labels(new_d_ustring(100));
  d_int_own ids(new_d_int(100));
  d_int_own positions(new_d_int(100));
  if (!line || !text || !labels || !ids || !positions) return 0;
  std::vector<uint16_t> chunk;
  // Passed to every read and then to write_units, so the byte order found while reading is the one
  // used for the output.
  int order = 0;
  while (read_line_d_ustring(line.get(), in, &order)) {
    const uint16_t* t = get_d_ustring(line.get());
    if (t[0] == 0) continue;
    // Each turn handles one chunk [i, j) and the break units [j, k) after it. A line that starts
    // with a break unit gives an empty first chunk, which has no analysis but still gets its line
    // feeds.
    for (uint32_t i = 0;;) {
      uint32_t j = i;
      while (t[j] != 0 && !is_chunk_break(t[j])) ++j;
      chunk.assign(t + i, t + j);
      chunk.push_back(0);
      clear_d_ustring(text.get());
      cat_d_ustring(text.get(), chunk.data());
      add_char_d_ustring(text.get(), '\n');
      const uint32_t count =
          korean_analyze(labels.get(), ids.get(), positions.get(), chunk.data(), d, 0);
      append_listing(text.get(), chunk.data(), labels.get(), positions.get(), count, '\n');
      add_char_d_ustring(text.get(), '\n');
      uint32_t k = j;
      // All break units are stepped over, but only the visible ASCII ones are copied; spaces, the
      // units above U+007E and the CJK marks are dropped.
      for (; t[k] != 0 && is_chunk_break(t[k]); ++k)
        if (t[k] >= 0x21 && t[k] <= 0x7E) add_char_d_ustring(text.get(), t[k]);
      add_char_d_ustring(text.get(), '\n');
      add_char_d_ustring(text.get(), '\n');
      if (!write_units(out, text.get(), order)) return 0;
      // Break units at the line's end do not open another, empty chunk.
      if (t[k] == 0) break;
      i = k;
    }
  }
  // The lines end at a read error as at the input's end.
  if (std::ferror(in) != 0) return 0;
  // Flushing first brings out write errors that were still hidden in the stream's buffer.
  return std::fflush(out) == 0 && std::ferror(out) == 0 ? 1 : 0;
}

// ---- the segmenter

namespace {

// What the scan must remember between two calls, kept in the priv field of the tokenizer state.
// Three kinds of run can be waiting to be handed out: one below 256, the spans of a Hangul word,
// or other units. A new run is started only when none is pending, so at most one flag is set.
struct korean_state {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t last_emission = 0;
  int32_t ascii_pending = 0;
  std::string ascii;
  // Inclusive text positions of the run held in ascii; the embedded tokenizer counts from the
  // run's start, so ascii_start is added to its positions.
  uint32_t ascii_start = 0, ascii_end = 0;
  tokenizer_o* tokenizer = nullptr;
  token* record = nullptr;
  int32_t spans_pending = 0;
  uint32_t next_span = 0, nb_spans = 0;
  uint32_t word_start = 0, word_end = 0;
  std::vector<uint16_t> other;
  uint32_t other_start = 0, other_end = 0;
  int32_t other_pending = 0;
  d_int* spans = nullptr;
  std::vector<uint16_t> word;
  d_ustring* labels = nullptr;
  d_int* label_ids = nullptr;
  d_int* positions = nullptr;
  uint32_t position = 0;  // where the scan goes on
};

korean_state* new_korean_state() {
  auto* s = new korean_state();
  s->spans = new_d_int(1000);
  s->labels = new_d_ustring(100);
  s->label_ids = new_d_int(100);
  s->positions = new_d_int(100);
  if (s->spans == nullptr || s->labels == nullptr || s->label_ids == nullptr ||
      s->positions == nullptr) {
    free_d_int(s->spans);
    free_d_ustring(s->labels);
    free_d_int(s->label_ids);
    free_d_int(s->positions);
    delete s;
    return nullptr;
  }
  return s;
}

void free_korean_state(korean_state* s, int32_t owner) {
  // A caller that is not the recorded owner changes nothing, not even the count.
  if (s == nullptr || s->owner != owner) return;
  if (s->refcount >= 2) {
    ref_drop(s->refcount);
    return;
  }
  if (s->tokenizer != nullptr) {
    // The record is freed by the tokenizer that made it, so this must come before the state gives
    // up its hold on that tokenizer.
    if (s->record != nullptr) s->tokenizer->free_token(s->tokenizer, s->record, owner);
    s->tokenizer->free(s->tokenizer, owner);
  }
  free_d_int(s->spans);
  free_d_ustring(s->labels);
  free_d_int(s->label_ids);
  free_d_int(s->positions);
  delete s;
}

// A new text: nothing of the last one is pending.
void reset_pending(korean_state* s) {
  // The tokenizer, its record and the work buffers are kept for the next text. position is not
  // reset here; korean_first_token does that itself.
  s->ascii_pending = 0;
  s->ascii_start = s->ascii_end = 0;
  s->spans_pending = 0;
  s->next_span = s->nb_spans = 0;
  s->other_pending = 0;
  s->last_emission = 0;
}

u_tokenizer_state* emit(u_tokenizer_state* state, const uint16_t* units, uint32_t n, uint32_t start,
                        uint32_t end, uint32_t word_class) {
  set_word_u_tokenizer_state(state, units, n);
  state->start = start;
  state->end = end;
  // end is inclusive: start 4 and end 6 give length 3 and scan position 7.
  state->length = end - start + 1;
  state->word_class = word_class;
  state->scan_position = end + 1;
  state->word_number2 = state->word_number;
  return state;
}

// The embedded tokenizer's token as the word; false when it gave none.
u_tokenizer_state* take_ascii_token(u_tokenizer_state* state, korean_state* k) {
  const token* t = k->record;
  const char* bytes = get_d_string(t->text);
  const auto n = static_cast<uint32_t>(length_d_string(t->text));
  std::vector<uint16_t> units(n);
  // Goes through an unsigned byte so that values above 0x7F are not sign-extended: 0xE9 becomes
  // U+00E9, not 0xFFE9.
  for (uint32_t i = 0; i < n; ++i) units[i] = static_cast<uint8_t>(bytes[i]);
  k->last_emission = 1;
  // A token at 2 to 4 in a run that starts at text position 10 is reported at 12 to 14.
  return emit(state, units.data(), n, k->ascii_start + t->char_start, k->ascii_start + t->char_end,
              t->case_class);
}

// Returns one word per call. A pending run is served first; otherwise the next run is cut from the
// text by the class of its first unit: below 256, Hangul syllables, or anything else. Runs that
// need splitting are stored with their flag set and the loop turns again to hand out their first
// piece. The same text must be passed on every call, since position is an index into it.
u_tokenizer_state* korean_scan(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text) {
  auto* k = static_cast<korean_state*>(state->priv);
  auto* d = static_cast<k_mdic*>(seg->data);
  if (k == nullptr || d == nullptr) return nullptr;
  // Otherwise a word without analysis text would carry the tag of the word before it.
  clear_d_ustring(state->tag);
  state->class_flag = 0;
  // Attached on the first scan, because the state is created without looking at the dictionary.
  // The state takes its own count and keeps this tokenizer, even if the dictionary is given
  // another one later.
  if (k->tokenizer == nullptr && d->tokenizer != nullptr) {
    k->tokenizer = d->tokenizer;
    incref_tokenizer_o(k->tokenizer);
    k->record = k->tokenizer->new_token(k->tokenizer);
    if (k->record != nullptr) incref_token(k->record);
  }
  if (k->ascii_pending) {
    if (k->tokenizer != nullptr && k->record != nullptr &&
        k->tokenizer->next_token(k->tokenizer, k->record, k->ascii.c_str()))
      return take_ascii_token(state, k);
    k->ascii_pending = 0;
    // position was left at the run's start while its tokens were handed out, so it has to be moved
    // past the run now.
    k->position = k->ascii_end + 1;
  }
  for (;;) {
    if (k->spans_pending) {
      if (k->next_span < k->nb_spans) {
        const auto s = static_cast<uint32_t>(get_d_int(k->spans, 2 * k->next_span));
        const auto e = static_cast<uint32_t>(get_d_int(k->spans, 2 * k->next_span + 1));
        ++k->next_span;
        k->last_emission = 2;
        // Span positions are relative to the word: with word_start 5, span (2, 3) is reported as 7
        // to 8.
        return emit(state, k->word.data() + s, e - s + 1, k->word_start + s, k->word_start + e, 2);
      }
      k->spans_pending = 0;
      k->position = k->word_end + 1;
    }
    if (k->other_pending) {
      k->other_pending = 0;
      k->last_emission = 1;
      return emit(state, k->other.data(), static_cast<uint32_t>(k->other.size()), k->other_start,
                  k->other_end, 0);
    }
    // Spaces are skipped only in front of a run. One inside a run below 256 stays in it and is
    // left to the embedded tokenizer.
    uint32_t p = k->position;
    while (text[p] == 0x20) ++p;
    if (text[p] == 0) return nullptr;
    const uint32_t u = text[p];
    uint32_t q = p;
    if (is_latin1(u)) {
      while (text[q] != 0 && is_latin1(text[q])) ++q;
      k->ascii.clear();
      // One byte per unit keeps positions in the byte string equal to positions in the text run.
      for (uint32_t i = p; i < q; ++i) k->ascii.push_back(static_cast<char>(text[i]));
      k->ascii_start = p;
      k->ascii_end = q - 1;
      if (k->tokenizer == nullptr || k->record == nullptr) {
        // Without an embedded tokenizer the run is one word.
        k->position = q;
        k->last_emission = 1;
        return emit(state, text + p, q - p, p, q - 1, 0);
      }
      k->ascii_pending = 1;
      // If the first-token scan gives nothing, the next-token scan is tried once. When both give
      // nothing the whole run is passed over without a word.
      if (k->tokenizer != nullptr && k->record != nullptr &&
          (k->tokenizer->first_token(k->tokenizer, k->record, k->ascii.c_str()) ||
           k->tokenizer->next_token(k->tokenizer, k->record, k->ascii.c_str())))
        return take_ascii_token(state, k);
      k->ascii_pending = 0;
      k->position = q;
      continue;
    }
    if (!is_hangul_syllable(u)) {
      while (text[q] != 0 && text[q] >= 256 && !is_hangul_syllable(text[q])) ++q;
      k->other.assign(text + p, text + q);
      k->other_start = p;
      k->other_end = q - 1;
      k->other_pending = 1;
      k->position = q;
      // The next turn finds other_pending set and returns this run as one word.
      continue;
    }
    while (is_hangul_syllable(text[q])) ++q;
    k->word.assign(text + p, text + q);
    k->word.push_back(0);
    k->word_start = p;
    k->word_end = q - 1;
    k->position = q;
    // Without splitting, the Hangul run is returned whole and its analysis goes into the state's
    // tag. With splitting, the tag stays empty and the agreed spans become the words.
    if (d->split == 0) {
      emit(state, text + p, q - p, p, q - 1, 2);
      korean_word_analysis_text(state->tag, k->word.data(), seg);
      k->last_emission = 2;
      return state;
    }
    k->nb_spans =
        korean_segment_word(k->spans, k->word.data(), d, k->labels, k->label_ids, k->positions);
    if (k->nb_spans > 0) {
      k->spans_pending = 1;
      k->next_span = 0;
      continue;
    }
    // No analysis was found, so the run is returned whole; the value 3 lets callers tell this from
    // a word that was analysed.
    k->last_emission = 3;
    return emit(state, text + p, q - p, p, q - 1, 2);
  }
}

u_tokenizer_state* korean_first_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                      const uint16_t* text) {
  auto* k = static_cast<korean_state*>(state->priv);
  if (k == nullptr) return nullptr;
  // A new text is scanned from its start, with nothing of an earlier text
  // pending.
  reset_pending(k);
  k->position = 0;
  state->word_number = 0;
  return korean_scan(seg, state, text);
}

u_tokenizer_state* korean_next_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                     const uint16_t* text) {
  ++state->word_number;
  return korean_scan(seg, state, text);
}

int korean_write(u_tokenizer_o* seg, FILE* stream) {
  // This code stands in front of the dictionary's own record. korean_read steps over one word
  // before it calls read_k_mdic, so the two functions must change together.
  write_u32(stream, U_TKZ_KOREAN);
  const auto* d = static_cast<const k_mdic*>(seg->data);
  return d != nullptr && write_k_mdic(stream, d);
}

void* korean_read(u_tokenizer_o* seg, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t discarded;
  if (!sr_read_u32(&sr, &discarded)) return nullptr;
  k_mdic* d = read_k_mdic(stream);
  seg->data = d;
  seg->type = U_TKZ_KOREAN;
  return d;
}

void korean_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner, [](void* d) { free_k_mdic(static_cast<k_mdic*>(d)); });
}

u_tokenizer_state* korean_new_state(u_tokenizer_o*) {
  return new_state_with_priv([]() -> void* { return new_korean_state(); });
}

void korean_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  free_state_with_priv(state, owner, [](void* p, int32_t o) {
    free_korean_state(static_cast<korean_state*>(p), o);
  });
}

void korean_copy_state(u_tokenizer_o*, u_tokenizer_state* destination,
                       const u_tokenizer_state* source) {
  copy_u_tokenizer_state(destination, source);
}

}  // namespace

const u_tokenizer_o kKorean = {
    .type = U_TKZ_KOREAN,
    .first_token = korean_first_token,
    .next_token = korean_next_token,
    .write = korean_write,
    .read = korean_read,
    .free = korean_free,
    .new_state = korean_new_state,
    .free_state = korean_free_state,
    .copy_state = korean_copy_state,
};

u_tokenizer_o* u_tokenizer_new_korean() { return new_u_tokenizer_o_of(kKorean); }

u_tokenizer_o* u_tokenizer_new_korean_with(k_mdic* d) {
  u_tokenizer_o* seg = u_tokenizer_new_korean();
  if (seg != nullptr && d != nullptr) {
    seg->data = d;
    // The segmenter holds its own count, so the caller keeps the one it had and still has to
    // release it.
    ref_take(d->refcount);
  }
  return seg;
}

void set_korean_option(u_tokenizer_o* segmenter, int32_t value) {
  // The value is stored in the dictionary, not in the segmenter, so every segmenter that shares
  // the dictionary sees the change; the same holds for the split setting below.
  if (k_mdic* d = k_mdic_of_segmenter(segmenter)) d->option = value;
}
void set_korean_split_words(u_tokenizer_o* segmenter, int32_t value) {
  if (k_mdic* d = k_mdic_of_segmenter(segmenter)) d->split = value;
}

k_mdic* k_mdic_of_segmenter(const u_tokenizer_o* segmenter) {
  // data is an untyped pointer, and the type code is what justifies the cast below.
  if (segmenter == nullptr || segmenter->type != U_TKZ_KOREAN) return nullptr;
  return static_cast<k_mdic*>(segmenter->data);
}

u_tokenizer_state* korean_token(u_tokenizer_o* segmenter, u_tokenizer_state* state,
                                const uint16_t* text, int first) {
  if (k_mdic_of_segmenter(segmenter) == nullptr || state == nullptr) return nullptr;
  return first ? korean_first_token(segmenter, state, text)
               : korean_next_token(segmenter, state, text);
}

void reset_korean_pending(u_tokenizer_state* state) {
  auto* k = state != nullptr ? static_cast<korean_state*>(state->priv) : nullptr;
  if (k == nullptr) return;
  // The embedded tokenizer's place in the run is forgotten with the flag:
  // the scan must not go back to the run's start, or its tokens would come
  // again.
  if (k->ascii_pending) k->position = state->scan_position;
  k->ascii_pending = 0;
  k->ascii_start = k->ascii_end = 0;
}

int32_t korean_last_emission(const u_tokenizer_state* state) {
  const auto* k = state != nullptr ? static_cast<const korean_state*>(state->priv) : nullptr;
  return k != nullptr ? k->last_emission : 0;
}

uint32_t korean_analyze_current_token(const u_tokenizer_o* segmenter,
                                      const u_tokenizer_state* state) {
  const auto* k = state != nullptr ? static_cast<const korean_state*>(state->priv) : nullptr;
  // Value 1 marks words that did not come from a Hangul run. For a span, the text analysed is the
  // span alone, not the word it was cut from.
  if (k == nullptr || k->last_emission == 1) return 0;
  d_ustring_own labels(new_d_ustring(100));
  d_int_own positions(new_d_int(100));
  if (!labels || !positions) return 0;
  return korean_analyze_unscored(labels.get(), positions.get(), get_token_u_tokenizer_state(state),
                                 segmenter);
}
