// The two-pass language identifier: hit counts per pass, ranking, variant
// merge, the decision chain, the English mixture check and segmentation.
#include "mvltk/language_identify.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mvltk/language_id.h"
#include "mvltk/language_vote.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr int32_t kCounters = LANGUAGE_ID_COUNTERS;
constexpr int32_t kVariant = 142;  // id + 142: the same language in UTF-8
// Lies far above the 300 possible identifiers, so a stored list can hold any identifier without
// being cut short.
constexpr int32_t kListEnd = 100000001;
constexpr int32_t kNoEntry = 100000000;
// At confidence 1 a language with 1 hit in 10 words still reaches this share, because the float
// quotient 1/10 is slightly larger than this value.
constexpr float kTenth = 0.099999994f;

bool in_list(int32_t id, std::initializer_list<int32_t> list) {
  return std::find(list.begin(), list.end(), id) != list.end();
}
bool flag_group(int32_t id) { return in_list(id, {15, 21, 22, 28, 123, 141, 142}); }
bool short_text_group(int32_t id) {
  return in_list(id, {2,   3,   4,   5,   7,   8,   9,   10,  11,  12,  23, 44,
                      145, 146, 147, 149, 150, 151, 152, 153, 154, 165, 186});
}
bool clears_flag(int32_t id) { return id == 123 || id == 28; }

// The words of both passes: each word's counted languages (ended by
// kListEnd) and its byte range.
struct word_records {
  std::vector<uint32_t> start;  // index in `store` of word k's list
  std::vector<int32_t> store;
  std::vector<uint32_t> char_start, char_end;
  const int32_t* languages(uint32_t k) const { return store.data() + start[k]; }
};

struct pass_result {
  uint32_t words = 0;      // nA or nB
  uint32_t hit_words = 0;  // hA or hB
};

// One pass over the text. Plain identifiers (below 143) count in pass A,
// the UTF-8 variants (144 to 286) in pass B.
pass_result run_pass(const char* text, const language_id* model, tokenizer_o* tokenizer,
                     bool pass_b, bool both_tokenizers, const uint8_t* token_map,
                     uint32_t max_set_size, uint32_t max_words, bool keep, bool segment,
                     const hash_long* allowed, uint32_t* hits, uint32_t* unique,
                     word_records* records) {
  // Without a token record the pass reports zero words, just as it does for an empty text.
  pass_result r;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return r;
  // A checked model keeps each set to at most language_count identifiers, so the largest set fits
  // with one place to spare.
  std::vector<int32_t> set(model->language_count + 1);
  std::string copy;
  auto counted = [pass_b](int32_t x) { return pass_b ? x >= 144 && x <= 286 : x < 143; };
  for (int ok = first_token_tokenizer_o(tokenizer, t, text); ok;
       ok = next_token_tokenizer_o(tokenizer, t, text)) {
    // When the word lists are kept, max_words does not apply and the whole text is read, so that
    // mixture check and segmentation see all of it.
    if (!keep && r.words >= max_words) break;
    const char* word = get_text_token(t);
    // A word starting with a digit is left out entirely: it adds no record and does not raise the
    // word count, so record indexes and word counts stay in step.
    if (*word >= '0' && *word <= '9') continue;
    copy.clear();
    for (const char* p = word; *p != 0; ++p)
      copy.push_back(static_cast<char>(token_map[static_cast<uint8_t>(*p)]));
    uint32_t n = lookup_language_set(set.data(), copy.c_str(), model, allowed);
    if (keep) records->start.push_back(static_cast<uint32_t>(records->store.size()));
    if (segment) {
      records->char_start.push_back(t->char_start);
      records->char_end.push_back(t->char_end);
    }
    // A word shared by too many languages says little, so it adds no hits. It still counts as a
    // word and still gets an empty list, which lowers every language's share of the text.
    if (n <= max_set_size) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!counted(set[i])) continue;
        ++hits[set[i]];
        if (keep) records->store.push_back(set[i]);
      }
      // Any known word within the size limit counts here, even when none of its languages belongs
      // to this pass.
      if (n != 0) ++r.hit_words;
    }
    if (keep) records->store.push_back(kListEnd);
    // Words of five or more mapped bytes that point to one language are tallied separately. The
    // length is measured up to the first zero byte, since token_map may turn a byte into 0.
    if (std::strlen(copy.c_str()) >= 5) {
      // With both passes running, a language and its variant count as one language. The set {5,
      // 147} raises unique[5] in pass A and unique[147] in pass B, in whichever order the two are
      // listed.
      if (!pass_b && both_tokenizers && n == 2 && set[0] < 143 && (set[1] == set[0] + kVariant)) {
        ++unique[set[0]];
      } else if (!pass_b && both_tokenizers && n == 2 && set[1] < 143 &&
                 set[0] == set[1] + kVariant) {
        ++unique[set[1]];
      } else if (pass_b && n == 2 && counted(set[0]) && set[1] == set[0] - kVariant) {
        ++unique[set[0]];
      } else if (pass_b && n == 2 && counted(set[1]) && set[0] == set[1] - kVariant) {
        ++unique[set[1]];
      } else if (n == 1 && counted(set[0])) {
        ++unique[set[0]];
      }
    }
    ++r.words;
  }
  free_token_tokenizer_o(tokenizer, t, 0);
  return r;
}

struct ranked {
  uint32_t counts[3] = {};
  int32_t ids[3] = {};
  uint32_t n = 0;
};

// Keeps the best three by insertion. Equal counts stay in identifier order because a newcomer goes
// behind them. With 5:4, 7:9, 9:4 and 11:6 the list ends as 7:9, 11:6, 5:4; the 9 is pushed out
// when 11 goes in second.
ranked rank_hits(const uint32_t* hits) {
  ranked k;
  for (int32_t id = 0; id < kCounters; ++id) {
    uint32_t c = hits[id];
    if (c == 0) continue;
    uint32_t at = 0;
    while (at < k.n && k.counts[at] >= c) ++at;
    if (at >= 3) continue;
    for (uint32_t j = std::min<uint32_t>(k.n, 2); j > at; --j) {
      k.counts[j] = k.counts[j - 1];
      k.ids[j] = k.ids[j - 1];
    }
    k.counts[at] = c;
    k.ids[at] = id;
    if (k.n < 3) ++k.n;
  }
  return k;
}

// The language with the most hits outside `skip`, smallest on ties; 0 with
// count 0 when there is none.
int32_t best_outside(const uint32_t* hits, std::initializer_list<int32_t> skip, uint32_t* count) {
  int32_t best = 0;
  *count = 0;
  for (int32_t id = 0; id < kCounters; ++id)
    if (!in_list(id, skip) && hits[id] > *count) {
      *count = hits[id];
      best = id;
    }
  return best;
}

float ratio(uint32_t a, uint32_t b) { return static_cast<float>(a) / static_cast<float>(b); }

}  // namespace

// Gives the largest runner-up share, in percent of the first language's hits, at which the first
// still wins at confidence 1. A higher value is more lenient: at 60, counts of 20 and 11 (55
// percent) pass, while 20 and 13 (65 percent) do not.
int32_t pair_confidence(int32_t first, int32_t second) {
  int32_t p = 60;
  if (in_list(first, {149, 153})) {
    p = 85;
  } else if (in_list(first, {4, 5, 6, 7, 11, 26, 146, 147, 148})) {
    p = 80;
  } else if (in_list(first, {19, 113, 161, 255})) {
    p = 70;
  } else if (in_list(first, {10, 152})) {
    if (in_list(second, {20, 141, 162, 283})) return 90;
    p = 60;
  } else if (first == 9) {
    if (second == 141) return 90;
    p = 85;
  } else if (first == 151) {
    if (second == 157) return 90;
    p = 85;
  } else if (in_list(first, {20, 162})) {
    p = 50;
  } else if (first == 24) {
    p = 30;
  } else if (in_list(first, {166, 168})) {
    p = 35;
  }
  // Replaces the value found above: the pair (9, 2) gives 95 instead of 85, while (24, 2) keeps
  // its 30.
  if (second == 2 && !in_list(first, {20, 23, 24, 26, 162, 165, 166, 168})) p = 95;
  return p;
}

// Joins entries whose identifiers differ by 142 and keeps the one with the larger share of its own
// pass. With nA 100 and nB 50, 5:30 and 147:20 compare as 0.3 to 0.4, so 147:20 takes the earlier
// place. The list is not sorted again, so a later entry may then have the higher count. On equal
// shares the earlier entry stays.
void merge_encoding_variants(uint32_t* counts, int32_t* ids, uint32_t* count, uint32_t nA,
                             uint32_t nB) {
  auto scaled = [&](uint32_t i) { return ratio(counts[i], ids[i] > 143 ? nB : nA); };
  for (uint32_t i = 0; i < *count; ++i) {
    for (uint32_t k = i + 1; k < *count;) {
      if (ids[k] != ids[i] + kVariant && ids[i] != ids[k] + kVariant) {
        ++k;
        continue;
      }
      if (scaled(k) > scaled(i)) {
        counts[i] = counts[k];
        ids[i] = ids[k];
      }
      // Closes the gap without advancing k, because the entry moved into place k has not been
      // compared yet.
      for (uint32_t j = k; j + 1 < *count; ++j) {
        counts[j] = counts[j + 1];
        ids[j] = ids[j + 1];
      }
      --*count;
      // The caller reads all three places regardless of the count, so a vacated place must read as
      // language 0 with no hits.
      counts[*count] = 0;
      ids[*count] = 0;
    }
  }
}

int32_t decide_few_words(int32_t* status, uint32_t N, uint32_t H, int32_t L1, uint32_t c1,
                         int32_t L2, uint32_t c2, float b) {
  const double conf = b;
  auto too_few = [status] {
    *status = 2;
    return 0;
  };
  if (H <= 3) {
    // At confidence 1 the first language needs 1 hit for one known word and 2 hits for two or
    // three: 0.5 * 2 + 0.5 is 1.5, which rounds to 2 in the default rounding mode.
    if (c1 < std::nearbyint(0.5 * conf * H + 0.5)) return too_few();
    // With three known words, 2 hits against 1 are enough, but 3 against 2 are not, unless one of
    // the two languages is 2, which then wins.
    if (c1 >= c2 + 1 && c2 <= 1) return L1;
    if (L1 == 2 || L2 == 2) return 2;
    return too_few();
  }
  // At confidence 1 with 9 words and 6 of them known, the first language needs at least 4 hits and
  // a lead of 3. The lead is computed in signed numbers because the variant merge can leave c2
  // above c1, and an unsigned difference would wrap to a huge lead.
  if (H <= std::nearbyint(0.33 * conf * N) || c1 <= std::nearbyint(0.5 * conf * H) ||
      static_cast<int64_t>(c1) - static_cast<int64_t>(c2) < 3)
    return too_few();
  if (short_text_group(L1)) return L1;
  // Reached with a lead of at least 3, yet 6 hits against 3 still give no language at confidence
  // 1. The status is left as the caller set it.
  if (static_cast<double>(c2) / static_cast<double>(c1) >= 0.5 * conf) return 0;
  return L1;
}

namespace {

// The group flag of the best language L1 (or, when it ties with L2 or is 2,
// of L2) over N words. Returns whether L2 was looked at.
bool set_group_flag(int32_t* group_flag, uint32_t N, int32_t L1, uint32_t c1, int32_t L2,
                    uint32_t c2) {
  *group_flag = 0;
  if (c1 == 0) return false;
  // The flag needs more than a twentieth of the words: with 100 words, 6 hits set it and 5 do not.
  if (flag_group(L1)) {
    *group_flag = N < 20 * c1 ? 1 : 0;
    return false;
  }
  if (c1 == c2 || L1 == 2) {
    *group_flag = flag_group(L2) && N < 20 * c2 ? 1 : 0;
    return true;
  }
  return false;
}

// Ranking output: its entry count at 0 (up to three), the word count, then
// each language with its count.
void write_ranking(d_int* ranking, const ranked& k, uint32_t N) {
  const uint32_t c1 = k.counts[0], c2 = k.counts[1], c3 = k.counts[2];
  const int32_t L1 = k.ids[0], L2 = k.ids[1], L3 = k.ids[2];
  // Written first, so that an early return leaves an empty ranking. The count is then raised with
  // each language, and 5:30 and 2:10 over 50 words end up as 2, 50, 5, 30, 2, 10.
  set_d_int(ranking, 0, 0);
  if (k.n == 0 || L1 == 0 || L1 == kNoEntry) return;
  set_d_int(ranking, 0, 1);
  set_d_int(ranking, 1, static_cast<int32_t>(N));
  set_d_int(ranking, 2, L1);
  set_d_int(ranking, 3, static_cast<int32_t>(c1));
  if (k.n <= 1 || c2 == 0) return;
  set_d_int(ranking, 0, 2);
  set_d_int(ranking, 4, L2);
  set_d_int(ranking, 5, static_cast<int32_t>(c2));
  if (k.n <= 2 || c3 == 0) return;
  set_d_int(ranking, 0, 3);
  set_d_int(ranking, 6, L3);
  set_d_int(ranking, 7, static_cast<int32_t>(c3));
}

// Whether a sliding window of `window` words over the `words` word records
// from `base` on confirms both L1 and L2 (one of them 3 confirms both from
// the start): a window confirms the language with most of its entries (at
// least half of them and twice the next language's; the first window, of
// window - 1 words, also at equality). window_counts: the caller's zeroed
// counters.
bool mixture_confirmed(const word_records& records, uint32_t base, uint32_t words, uint32_t window,
                       int32_t L1, int32_t L2, uint32_t* window_counts) {
  bool confirmed1 = L1 == 3 || L2 == 3;
  bool confirmed2 = confirmed1;
  uint32_t total = 0;
  auto add_word = [&](uint32_t w) {
    for (const int32_t* p = records.languages(base + w); *p != kListEnd; ++p) {
      ++window_counts[*p];
      ++total;
    }
  };
  auto remove_word = [&](uint32_t w) {
    // The check for a positive counter keeps the unsigned counters and the total from wrapping
    // below zero.
    for (const int32_t* p = records.languages(base + w); *p != kListEnd; ++p)
      if (window_counts[*p] > 0) {
        --window_counts[*p];
        --total;
      }
  };
  auto test = [&](bool first_window) {
    uint32_t m1 = 0;
    uint32_t m2 = 0;
    const int32_t lm = best_outside(window_counts, {}, &m1);
    best_outside(window_counts, {lm}, &m2);
    // With 12 entries, 6 for the leader and 3 for the next, the first window confirms the leader
    // and a later window does not. Entries are languages, not words, so a word shared by two
    // languages adds two.
    bool pass = first_window ? 2 * m1 >= total && m1 >= 2 * m2 : 2 * m1 > total && m1 > 2 * m2;
    if (!pass) return;
    if (lm == L1)
      confirmed1 = true;
    else if (lm == L2)
      confirmed2 = true;
  };
  if (window != 1) {
    for (uint32_t w = 0; w + 2 <= window && w < words; ++w) add_word(w);
    // A window with fewer than five entries is too thin to confirm anything.
    if (total > 4) test(true);
  }
  // Starts at `window`, so w - window cannot go below zero, and stops as soon as both languages
  // are confirmed.
  for (uint32_t w = window; w < words && !(confirmed1 && confirmed2); ++w) {
    remove_word(w - window);
    add_word(w);
    if (total > 4) test(false);
  }
  return confirmed1 && confirmed2;
}

// The segments of a text into the caller's arrays: segment i keeps its flag
// at i and its bounds at 2i and 2i + 1.
struct segmenter {
  uint32_t* count;
  d_int* flags;
  d_int* bounds;

  // Either array may be null; the count still rises, so a caller can ask for the number of
  // segments alone.
  void add(uint32_t first, uint32_t last, int32_t flag) {
    const uint32_t i = *count;
    if (flags != nullptr) set_d_int(flags, i, flag);
    if (bounds != nullptr) {
      set_d_int(bounds, 2 * i, static_cast<int32_t>(first));
      set_d_int(bounds, 2 * i + 1, static_cast<int32_t>(last));
    }
    ++*count;
  }

  // A mixed text: each word record of [first, last) says L1, L2, both or
  // neither; words between two equal single-language verdicts take it; each
  // run of one single-language verdict is a segment (flag 1 for L2).
  void add_mixed(const word_records& records, uint32_t first, uint32_t last, int32_t L1,
                 int32_t L2) {
    std::vector<int32_t> verdict;
    for (uint32_t w = first; w < last && w < records.start.size(); ++w) {
      bool has1 = false, has2 = false;
      for (const int32_t* p = records.languages(w); *p != kListEnd; ++p) {
        has1 = has1 || *p == L1;
        has2 = has2 || *p == L2;
      }
      verdict.push_back(has1 && has2 ? IDENTIFY_BOTH_LANGUAGES : has1 ? L1 : has2 ? L2 : 0);
    }
    auto single = [](int32_t v) { return v != 0 && v != IDENTIFY_BOTH_LANGUAGES; };
    // Smoothing: words between two equal single-language verdicts take it.
    int64_t previous = -1;
    // With L1 = 5 and L2 = 2, the verdicts 5, 0, both, 5, 2 become 5, 5, 5, 5, 2 and yield two
    // segments with flags 0 and 1. Undecided words between different languages stay undecided and
    // fall into no segment.
    for (size_t w = 0; w < verdict.size(); ++w) {
      if (!single(verdict[w])) continue;
      if (previous >= 0 && verdict[static_cast<size_t>(previous)] == verdict[w])
        for (size_t j = static_cast<size_t>(previous) + 1; j < w; ++j) verdict[j] = verdict[w];
      previous = static_cast<int64_t>(w);
    }
    for (size_t w = 0; w < verdict.size();) {
      if (!single(verdict[w])) {
        ++w;
        continue;
      }
      size_t end = w;
      while (end + 1 < verdict.size() && verdict[end + 1] == verdict[w]) ++end;
      // Verdicts are numbered from the start of the range, records from the start of the first
      // pass, hence the added `first`.
      add(records.char_start[first + w], records.char_end[first + end], verdict[w] != L1 ? 1 : 0);
      w = end + 1;
    }
  }
};

}  // namespace

int32_t identify_language(const char* text, const language_id* model, tokenizer_o* tokenizer_a,
                          tokenizer_o* tokenizer_b, const uint8_t* token_map, uint32_t max_set_size,
                          uint32_t max_words, float confidence, int32_t* group_flag,
                          int32_t* status, int keep_word_lists, uint32_t window, int32_t* mixed,
                          int32_t* second_language, d_int* ranking, int segment,
                          uint32_t* segment_count, d_int* segment_flags, d_int* segment_bounds,
                          const hash_long* allowed) {
  // Stand in for output pointers passed as null, so the steps below can write without checking.
  // *mixed and *second_language are written only when a mixture is confirmed; *mixed is also read
  // by step 11, so the caller must pass it as zero.
  int32_t flag_slot = 0;
  int32_t status_slot = 0;
  int32_t mixed_slot = 0;
  int32_t second_slot = 0;
  uint32_t count_slot = 0;
  if (group_flag == nullptr) group_flag = &flag_slot;
  if (status == nullptr) status = &status_slot;
  if (mixed == nullptr) mixed = &mixed_slot;
  if (second_language == nullptr) second_language = &second_slot;
  if (segment_count == nullptr) segment_count = &count_slot;
  const bool keep = keep_word_lists != 0;
  // With a window of 0 the sliding loop would remove the very word it is about to add instead of
  // the one that leaves.
  if (window == 0) window = 1;

  // 1. Counters.
  uint32_t hits[kCounters] = {};
  uint32_t unique[kCounters] = {};
  uint32_t window_counts[kCounters] = {};
  if (max_words == IDENTIFY_DEFAULT_WORDS) max_words = 1000;
  // With two passes a language may appear in a word's set twice, plain and as variant, so a limit
  // of 3 languages becomes 6 identifiers.
  if (tokenizer_b != nullptr) max_set_size *= 2;
  word_records records;

  // 2, 3. The two passes.
  pass_result a;
  pass_result b;
  if (model != nullptr && text != nullptr) {
    // Pass A must run first: with kept lists its records take places 0 to nA - 1 and those of pass
    // B follow from nA, which steps 10 and 11 rely on. Both passes can share the hit counters
    // because their identifier ranges do not overlap.
    if (tokenizer_a != nullptr)
      a = run_pass(text, model, tokenizer_a, false, tokenizer_b != nullptr, token_map, max_set_size,
                   max_words, keep, segment != 0, allowed, hits, unique, &records);
    if (tokenizer_b != nullptr)
      b = run_pass(text, model, tokenizer_b, true, tokenizer_a != nullptr, token_map, max_set_size,
                   max_words, keep, segment != 0, allowed, hits, unique, &records);
  }
  const uint32_t nA = a.words;
  const uint32_t nB = b.words;

  // 4, 5. Ranking and the variant merge.
  ranked k = rank_hits(hits);
  uint32_t most_unique = 0;
  const int32_t U = best_outside(unique, {}, &most_unique);
  merge_encoding_variants(k.counts, k.ids, &k.n, nA, nB);

  // 6. The best three and the pass of the first.
  uint32_t c1 = k.counts[0], c2 = k.counts[1], c3 = k.counts[2];
  int32_t L1 = k.ids[0], L2 = k.ids[1], L3 = k.ids[2];
  // Shares must be taken against the pass that counted L1, since the two tokenizers may cut the
  // text into different numbers of words.
  const bool second_pass = L1 > 143;
  const uint32_t N = second_pass ? nB : nA;
  const uint32_t H = second_pass ? b.hit_words : a.hit_words;

  // 7. Ranking output.
  if (ranking != nullptr) write_ranking(ranking, k, N);

  // 8. Group flag.
  const bool looked_at_L2 = set_group_flag(group_flag, N, L1, c1, L2, c2);
  // Captures by reference, so it tests L2 as it stands when called, including a replacement made
  // in step 9.
  auto clear_flag = [&] {
    if (clears_flag(L1) || (looked_at_L2 && clears_flag(L2))) *group_flag = 0;
  };
  auto clear_flag_for_L1 = [&] {
    if (clears_flag(L1)) *group_flag = 0;
  };

  // 9. Decision.
  int32_t result = 0;
  bool mixture_requested = false;
  // Marks a result given only provisionally, which the mixture check must confirm or withdraw.
  bool pending = false;
  if (c1 == 0) {
    *status = 1;
  } else {
    *status = 0;
    const int32_t J = pair_confidence(L1, L2);
    // These three are not accepted as each other's rival, so the runner-up is sought again in the
    // raw hits. J above still belongs to the ranked pair, and the ranking already written keeps
    // the old L2.
    if (L1 == 15 || L1 == 141 || L1 == 142) L2 = best_outside(hits, {15, 141, 142}, &c2);
    // A sure language skips the runner-up comparison below, but not the tests for too few words or
    // too small a share.
    bool sure = U == L1 && (L1 == 5 || L1 == 147);
    if (static_cast<float>(N) <= 20.0f * confidence && short_text_group(L1) &&
        (L1 == 2 || c1 > c2 + 1))
      sure = true;
    const float conf100 = 100.0f * confidence;
    // At confidence 1 this takes texts of up to 9 words, where the percentages used further down
    // would be too coarse.
    if (static_cast<float>(N) < std::nearbyint(10.0f * confidence)) {
      if (L1 == 23 || L1 == 24)
        *status = 2;
      else
        result = decide_few_words(status, N, H, L1, c1, L2, c2, confidence);
    } else if (ratio(c1, N) < kTenth * confidence) {
      *status = 3;
      clear_flag();
    } else if (sure || (ratio(c2, c1) * conf100 <= static_cast<float>(J) && c1 > c2 + 1)) {
      result = L1;
      // The result stands even if the mixture is not confirmed, because `pending` stays false
      // here.
      if (keep && ratio(c2, N) >= kTenth * confidence &&
          ratio(c3, c2) * conf100 <= static_cast<float>(pair_confidence(L2, L3)))
        mixture_requested = true;
    } else if (!keep) {
      *status = 4;
      clear_flag_for_L1();
    } else if (L1 == 2 || L2 == 2) {
      // If c2 and c3 are both zero the quotient is not a number and the comparison is false. The
      // provisional branch is then taken, and the mixture check rejects it because c2 is too
      // small.
      if (ratio(c3, c2) * conf100 > static_cast<float>(pair_confidence(L2, L3))) {
        *status = 4;
        clear_flag();
      } else {
        result = L1;
        mixture_requested = true;
        pending = true;
      }
    } else {
      *status = 4;
      clear_flag();
    }
  }

  // 10. Mixture check.
  auto fail_pending = [&] {
    if (!pending) return;
    *status = 4;
    result = 0;
    clear_flag_for_L1();
  };
  if (keep && mixture_requested && (L1 == 2 || L2 == 2)) {
    // The second language needs at least 8 hits for the pair of 2 and 3, and at least 11 for other
    // pairs.
    const uint32_t T = (L1 == 2 && L2 == 3) || (L1 == 3 && L2 == 2) ? 7 : 10;
    const uint32_t base = second_pass ? nA : 0;
    if (c2 > T && mixture_confirmed(records, base,
                                    std::min(N, static_cast<uint32_t>(records.start.size()) - base),
                                    window, L1, L2, window_counts)) {
      *mixed = 1;
      *second_language = L2;
    } else {
      fail_pending();
    }
  }

  // 11. Segmentation.
  if (segment != 0) {
    segmenter g{segment_count, segment_flags, segment_bounds};
    *segment_count = 0;
    // A text that is neither mixed nor undecided is one segment running from 0 to its length in
    // bytes.
    if (*mixed == 0 && *status != 4)
      g.add(0, text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0, 0);
    else if (keep && records.char_start.size() == records.start.size())
      g.add_mixed(records, result > 143 ? nA : 0, result > 143 ? nA + nB : nA, L1, L2);
  }

  // 12.
  return result;
}
