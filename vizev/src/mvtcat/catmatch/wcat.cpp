/*
 * Scores a text against weighted terms: pattern matches are turned back into terms by their text,
 * each term adds its positive weights to the category sums, and a category is reported once its
 * sum reaches its threshold. A record comes either from a text file of weights, which numbers
 * categories and terms and compiles the terms into patterns, or from its binary form, whose reader
 * and writer must keep the same member order. Applying a record runs the case-folded pattern first
 * and the case-kept one second over one shared set of sums. The record stays unchanged by that,
 * while the scratch arrays of the match context are overwritten.
 */
#include "mvtcat/catmatch/wcat.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvcjk/c_mdic.h"
#include "mvdt/d_float2.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t kTokenizerFileType = 8872393;

// Hands free_wcat the record's own owner word, so its owner check passes and an early return in
// the reader or the build releases a half-filled record.
struct wcat_free {
  void operator()(wcat* w) const { free_wcat(w, w->owner); }
};
using wcat_own = std::unique_ptr<wcat, wcat_free>;

void bad_data() { P_THROWF(MV_ERROR, "Bad WCAT data\n"); }

// A stored fpat behind its own type word; null after its reader refused it.
fpat* read_pattern(FILE* f) {
  // The extra count is the wcat's own hold on the pattern, given back by free_wcat; build_wcat
  // takes the same count on the patterns it compiles.
  fpat* p = read_fpat(f);
  if (p != nullptr) ++p->refcount;
  return p;
}

// Adds the weight of one occurrence of term `term` found at (s, e), (t, u).
struct scorer {
  const wcat* w;
  // Running sum per category, starting at 0. `crossing` keeps category indexes in the order their
  // thresholds were reached, and the span lists grow with each scoring occurrence, including those
  // before and after the crossing.
  std::vector<float> score;
  std::vector<int32_t> crossing;
  std::vector<std::vector<int32_t>> chars, tokens;
  explicit scorer(const wcat* x)
      : w(x), score(x->category_count, 0.0f), chars(x->category_count), tokens(x->category_count) {}
  void add(uint32_t term, int32_t s, int32_t e, int32_t t, int32_t u) {
    for (uint32_t k = 0; k < w->category_count; ++k) {
      const float weight = get_d_float2(w->weights, term, k);
      // Only positive weights count, so a sum can never fall and a category cannot cross its
      // threshold twice. Terms without a positive weight in the category leave no span either.
      if (!(weight > 0.0f)) continue;
      const float before = score[k];
      const float after = before + weight;
      const float threshold = w->thresholds[k];
      // True only for the step that lifts the sum from below the threshold to it or above. With
      // threshold 1.0 and three weights of 0.6 the sums are 0.6, 1.2 and 1.8, and only the second
      // step registers. A threshold of 0 or less is already met by the starting sum, so it never
      // registers.
      if (threshold <= after && !(threshold <= before)) crossing.push_back(static_cast<int32_t>(k));
      score[k] = after;
      chars[k].insert(chars[k].end(), {s, e});
      tokens[k].insert(tokens[k].end(), {t, u});
    }
  }
};

// Runs one pattern over `matched` and scores every match whose bytes of the
// original text (folded when `fold`) are a term.
void score_pattern(scorer* sc, const fpat* p, const std::string& matched, const char* text,
                   bool fold, wcat_match_context* c) {
  // Fills the context's pair arrays: match j has its values at 2j and 2j+1, in characters and in
  // tokens alike.
  const int n = match_tokens_fpat(c->token_pairs, c->char_pairs, nullptr, c->outputs,
                                  matched.c_str(), 1, p, c->work);
  const size_t len = strlen(text);
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<uint32_t>(j);
    const int32_t s = get_d_int(c->char_pairs, 2 * u), e = get_d_int(c->char_pairs, 2 * u + 1);
    // The offsets come from matching `matched` but index `text`, so the two must agree byte for
    // byte in position. Ends are inclusive: s = 4 and e = 7 name four bytes, and e must stay below
    // the length.
    if (s < 0 || e < s || static_cast<size_t>(e) >= len) continue;
    std::string bytes(text + s, static_cast<size_t>(e - s + 1));
    if (fold) bytes = fold_text_mcat_matcher(bytes);
    // The term number is found from the matched bytes, not from the pattern's output, since the
    // patterns are compiled with list positions rather than term numbers. Folded and case-kept
    // terms share this index.
    const uint32_t term = find_static_hash_string(bytes.c_str(), sc->w->term_index);
    if (term == MV_NONE || term >= sc->w->term_count) continue;
    sc->add(term, s, e, get_d_int(c->token_pairs, 2 * u), get_d_int(c->token_pairs, 2 * u + 1));
  }
}

// The one map serves character offsets and token positions alike; without a map the value passes
// through.
int32_t mapped(const d_int* map, int32_t v) {
  return map != nullptr ? get_d_int(map, static_cast<uint32_t>(v)) : v;
}

}  // namespace

// The zeroing matters: null members mark what has not been filled yet, and owner 0 with count 0 is
// a record that free_wcat(w, 0) releases at once.
wcat* new_wcat() { return static_cast<wcat*>(mem_calloc(sizeof(wcat))); }

void free_wcat(wcat* w, int32_t owner) {
  if (w == nullptr || w->owner != owner) return;
  if (w->refcount > 1) {
    --w->refcount;
    return;
  }
  free_static_hash_string(w->category_index, 0);
  free_static_hash_string(w->term_index, 0);
  mem_free(w->thresholds);
  free_d_float2(w->weights);
  // Patterns can be null here, because a failed read or build releases its record before they are
  // set, and the case-kept one is optional in a complete record too.
  if (w->term_pattern != nullptr) free_fpat(w->term_pattern, 0);
  if (w->term_pattern_cs != nullptr) free_fpat(w->term_pattern_cs, 0);
  mem_free(w->threshold_rules);
  mem_free(w);
}

wcat_match_context* new_wcat_match_context() {
  auto* c = static_cast<wcat_match_context*>(mem_calloc(sizeof(wcat_match_context)));
  if (c == nullptr) return nullptr;
  c->token_pairs = new_d_int(100);
  c->char_pairs = new_d_int(100);
  c->outputs = new_d_int(100);
  c->work = new_fpat_token_work();
  if (c->token_pairs == nullptr || c->char_pairs == nullptr || c->outputs == nullptr ||
      c->work == nullptr) {
    // The context is still zeroed apart from the arrays that were obtained, so the ordinary
    // release also cleans up a partial one.
    free_wcat_match_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_wcat_match_context(wcat_match_context* c, int32_t owner) {
  if (c == nullptr || c->owner != owner) return;
  if (c->refcount > 1) {
    --c->refcount;
    return;
  }
  for (d_int* a : {c->token_pairs, c->char_pairs, c->outputs})
    if (a != nullptr) free_d_int(a);
  free_fpat_token_work(c->work);
  mem_free(c);
}

wcat* read_wcat(FILE* f) {
  uint32_t type = 0, version = 0;
  {
    // A wrong type or version is refused without a message, which lets a caller try the data as
    // something else; from the category count on, refusals of the data go through bad_data.
    stream_reader r = make_stream_reader(f);
    if (!sr_read_u32(&r, &type) || type != WCAT_TYPE) return nullptr;
    if (!sr_read_u32(&r, &version) || version < 1 || version > 2) return nullptr;
  }
  wcat_own w(new_wcat());
  if (!w) return nullptr;
  sticky_file_reader words{f};
  w->category_count = words.u32();
  // The count is held against the bytes left before it sizes an allocation. The name index is read
  // inside the same condition, so the order of the tests is the order of the file.
  if (!words.ok || !words.fits(w->category_count, 4) ||
      (w->category_index = read_static_hash_string(f)) == nullptr) {
    bad_data();
    return nullptr;
  }
  const uint32_t n = w->category_count;
  // At least one element is requested, so an empty category list does not turn into a zero-sized
  // allocation whose null would look like a failure.
  w->thresholds = static_cast<float*>(mem_calloc(sizeof(float) * (n > 0 ? n : 1)));
  if (w->thresholds == nullptr) return nullptr;
  {
    stream_reader r = make_stream_reader(f);
    for (uint32_t k = 0; k < n && !r.failed; ++k) sr_read_float(&r, &w->thresholds[k]);
    if (r.failed) {
      bad_data();
      return nullptr;
    }
  }
  w->term_count = words.u32();
  // Each test reads the next member, so they cannot be reordered. A weights table with more rows
  // than there are terms is refused, as its extra rows would belong to no term.
  if (!words.ok || (w->term_index = read_static_hash_string(f)) == nullptr ||
      (w->weights = read_d_float2(f)) == nullptr || w->weights->row_count > w->term_count ||
      (w->term_pattern = read_pattern(f)) == nullptr) {
    bad_data();
    return nullptr;
  }
  w->threshold_rule_count = words.u32();
  if (!words.ok || !words.fits(w->threshold_rule_count, 4)) {
    bad_data();
    return nullptr;
  }
  if (w->threshold_rule_count > 0) {
    w->threshold_rules =
        static_cast<int32_t*>(mem_calloc(sizeof(int32_t) * w->threshold_rule_count));
    stream_reader r = make_stream_reader(f);
    if (w->threshold_rules == nullptr ||
        !sr_read_u32_array(&r, reinterpret_cast<uint32_t*>(w->threshold_rules),
                           w->threshold_rule_count)) {
      bad_data();
      return nullptr;
    }
  }
  if (version == 2) {
    // Only the value 1 announces a case-kept pattern; with another value nothing more is read and
    // the pattern stays null.
    const uint32_t present = words.u32();
    if (!words.ok) {
      bad_data();
      return nullptr;
    }
    if (present == 1 && (w->term_pattern_cs = read_pattern(f)) == nullptr) {
      bad_data();
      return nullptr;
    }
  }
  return w.release();
}

wcat* load_wcat(const char* path) {
  file_own f =
      open_typed_file(path, WCAT_TYPE, "Unable to open %s.\n", "Unknown file type in %s.\n");
  return f ? read_wcat(f.get()) : nullptr;
}

int write_wcat(FILE* f, const wcat* w) {
  // Version 1 has no place for the case-kept pattern, so it is dropped without a message and a
  // record read back finds only its folded terms.
  const uint32_t version = compat_date_allows(WCAT_V2_DATE) ? 2 : 1;
  write_u32(f, WCAT_TYPE);
  write_u32(f, version);
  write_u32(f, w->category_count);
  if (!write_static_hash_string(f, w->category_index)) return 0;
  for (uint32_t k = 0; k < w->category_count; ++k) write_float(f, w->thresholds[k]);
  write_u32(f, w->term_count);
  if (!write_static_hash_string(f, w->term_index) || !write_d_float2(f, w->weights) ||
      !write_fpat(f, w->term_pattern))
    return 0;
  if (w->threshold_rules != nullptr && w->threshold_rule_count > 0) {
    write_u32(f, w->threshold_rule_count);
    if (write_u32_array(f, reinterpret_cast<const uint32_t*>(w->threshold_rules),
                        w->threshold_rule_count) != w->threshold_rule_count)
      return 0;
  } else {
    // The count is written even without a list, because read_wcat expects the word in both
    // versions.
    write_u32(f, 0);
  }
  if (version == 2) {
    write_u32(f, w->term_pattern_cs != nullptr ? 1 : 0);
    if (w->term_pattern_cs != nullptr && !write_fpat(f, w->term_pattern_cs)) return 0;
  }
  // The single-word writes above are not checked one by one; the stream's error flag stays set
  // after a failed write and is tested here once.
  return ferror(f) ? 0 : 1;
}

int apply_wcat(wcat_result* result, const char* text, const d_int* offset_map, const wcat* w,
               wcat_match_context* c) {
  // Cleared before the arguments are tested, so a call that returns 0 never leaves the previous
  // text's categories in the result.
  result->entries.clear();
  result->triples.clear();
  if (w == nullptr || text == nullptr || w->term_pattern == nullptr) return 0;
  scorer sc(w);
  score_pattern(&sc, w->term_pattern, fold_text_mcat_matcher(text), text, true, c);
  // Both passes add to the same sums, so one stretch of text can score as a folded term and again
  // as a case-kept one. A category that crosses in this pass is reported after those of the first
  // pass, even when its term stands earlier in the text.
  if (w->term_pattern_cs != nullptr) score_pattern(&sc, w->term_pattern_cs, text, text, false, c);
  for (size_t order = 0; order < sc.crossing.size(); ++order) {
    const auto k = static_cast<uint32_t>(sc.crossing[order]);
    wcat_result::entry e;
    // With a rule list of 7, 3 category 1 is reported as 3, while category 2, beyond the list, is
    // reported as 2.
    e.id = w->threshold_rules != nullptr && k < w->threshold_rule_count ? w->threshold_rules[k]
                                                                        : static_cast<int32_t>(k);
    // Read after both passes, so this is the full sum and not the sum at the crossing.
    e.score = sc.score[k];
    for (int32_t v : sc.chars[k]) e.char_spans.push_back(mapped(offset_map, v));
    for (int32_t v : sc.tokens[k]) e.token_spans.push_back(mapped(offset_map, v));
    result->triples.insert(result->triples.end(),
                           {static_cast<float>(e.id), e.score, static_cast<float>(order)});
    result->entries.push_back(std::move(e));
  }
  return static_cast<int>(sc.crossing.size());
}

// ---- build ----

namespace {

struct hash_free {
  void operator()(hash_string* h) const { free_hash_string(h); }
};

void skipped(const std::string& line) {
  P_THROWF(MV_WARNING, "Weight line skipped: %s\n", line.c_str());
}

}  // namespace

// Categories are numbered in the order their "__threshold" lines first appear, terms in the order
// their texts first appear. The lines "__threshold,SPORT:1.0", "goal,SPORT:0.6" and
// "US_C,SPORT:0.5" give category 0 with threshold 1.0, folded term 0 "goal" with 0.6 and case-kept
// term 1 "US" with 0.5. No threshold rule list is set, so a built record reports category indexes.
wcat* build_wcat(const char* weights_file, const char* tokenizer_file,
                 const char* case_semantic_file) {
  if (weights_file == nullptr) {
    P_THROWF(MV_ERROR, "No weight file specified.\n");
    return nullptr;
  }
  if (tokenizer_file == nullptr) {
    P_THROWF(MV_ERROR, "No tokenizer file specified.\n");
    return nullptr;
  }
  tokenizer_o* t = nullptr;
  {
    file_own f = open_typed_file(tokenizer_file, kTokenizerFileType, "Unable to open %s.\n",
                                 "Unknown file type in %s.\n");
    if (!f || (t = read_any_tokenizer_o(f.get())) == nullptr) return nullptr;
    incref_tokenizer_o(t);
  }
  std::unique_ptr<tokenizer_o, void (*)(tokenizer_o*)> t_own(
      t, [](tokenizer_o* x) { free_tokenizer_o(x, 0); });
  if (case_semantic_file == nullptr) {
    P_THROWF(MV_ERROR, "No case semantic file specified.\n");
    return nullptr;
  }
  case_semantic* cs = load_from_txt_file_case_semantic(case_semantic_file);
  if (cs == nullptr) return nullptr;
  ++cs->refcount;
  std::unique_ptr<case_semantic, void (*)(case_semantic*)> cs_own(
      cs, [](case_semantic* x) { free_case_semantic(x, 0); });
  std::vector<std::string> lines;
  {
    // Opened only to raise a message that names the file, then closed at the end of the block;
    // read_lines opens the path for itself.
    file_own f(fopen(weights_file, "rb"));
    if (!f) {
      P_THROWF(MV_ERROR, "Could not open file %s\n", weights_file);
      return nullptr;
    }
  }
  if (!catmatch::read_lines(weights_file, "build_wcat", &lines) || lines.empty()) return nullptr;

  std::unique_ptr<hash_string, hash_free> categories(new_hash_string(367, 0));
  std::unique_ptr<hash_string, hash_free> terms(new_hash_string(367, 0));
  std::unique_ptr<d_float2, void (*)(d_float2*)> weights(new_d_float2(100), free_d_float2);
  if (!categories || !terms || !weights) return nullptr;
  std::vector<float> thresholds;
  std::vector<std::string> folded_terms, kept_terms;
  uint32_t term_count = 0;
  uint32_t current = MV_NONE;  // the category opened last
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    // The colon is looked for behind the comma, so a term may contain one: "12:30,TIME:0.5" gives
    // the term "12:30", the category "TIME" and the value 0.5.
    const size_t colon = comma == std::string::npos ? comma : line.find(':', comma + 1);
    if (colon == std::string::npos) {
      skipped(line);
      continue;
    }
    const bool kept = line.find("_C,") != std::string::npos;
    std::string term = line.substr(0, comma);
    if (kept && term.size() >= 2 && term.compare(term.size() - 2, 2, "_C") == 0)
      term.resize(term.size() - 2);
    else if (!kept)
      term = fold_text_mcat_matcher(term);
    const std::string category = line.substr(comma + 1, colon - comma - 1);
    const float value = static_cast<float>(atof(line.c_str() + colon + 1));
    // A category named again keeps its number and takes the new threshold. Either way it becomes
    // the current one, and the weight lines that follow go to it: their own category text is not
    // consulted, so the order of lines matters.
    if (fold_text_mcat_matcher(term) == "__threshold") {
      current = find_hash_string(category.c_str(), categories.get());
      if (current == MV_NONE) {
        current = static_cast<uint32_t>(thresholds.size());
        add_hash_string(categories.get(), category.c_str(), current);
        thresholds.push_back(value);
      } else {
        thresholds[current] = value;
      }
      continue;
    }
    // A weight before the first category has no column to go to.
    if (current == MV_NONE || term.empty()) {
      skipped(line);
      continue;
    }
    // One number per distinct text, whatever the number of categories it has weights in; the text
    // still goes into its pattern list once per line.
    uint32_t id = find_hash_string(term.c_str(), terms.get());
    if (id == MV_NONE) {
      id = term_count++;
      add_hash_string(terms.get(), term.c_str(), id);
    }
    if (!set_d_float2(weights.get(), id, current, value)) return nullptr;
    (kept ? kept_terms : folded_terms).push_back(term);
  }
  catmatch::work_dir dir;
  if (!dir.ok()) return nullptr;
  d_int* offsets = new_d_int(100);
  d_int* set_lists = new_d_int(100);
  std::unique_ptr<d_int, void (*)(d_int*)> o_own(offsets, free_d_int), l_own(set_lists, free_d_int);
  if (offsets == nullptr || set_lists == nullptr) return nullptr;
  // These counters and the two arrays are shared by both calls of `pattern`, so the second build
  // starts from whatever the first left in them.
  int32_t next_id = 0, next_index = 0;
  auto pattern = [&](const std::vector<std::string>& list, const char* name, bool fold,
                     const char* failure) -> fpat* {
    std::vector<std::string> out;
    // The number behind the comma is the position in this list, not the term number, which is why
    // matches are looked up again by their text.
    for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i] + "," + std::to_string(i));
    const std::string path = dir.file(name);
    if (!catmatch::write_lines(path.c_str(), "build_wcat", out)) return nullptr;
    fpat* p = build_fpat_action_sets_mcat_matcher(path.c_str(), t, cs, &next_id, offsets,
                                                  &next_index, set_lists, 0, nullptr, fold ? 1 : 0);
    if (p == nullptr) P_THROWF(MV_ERROR, "%s", failure);
    return p;
  };
  wcat_own w(new_wcat());
  if (!w) return nullptr;
  if ((w->term_pattern = pattern(folded_terms, "terms.fpat", true, "Error building FPAT.\n")) ==
      nullptr)
    return nullptr;
  ++w->term_pattern->refcount;
  if (!kept_terms.empty()) {
    w->term_pattern_cs =
        pattern(kept_terms, "terms.fpat.cs", false, "Error building case-sensitive FPAT.\n");
    if (w->term_pattern_cs == nullptr) return nullptr;
    ++w->term_pattern_cs->refcount;
  }
  w->category_count = static_cast<uint32_t>(thresholds.size());
  w->thresholds = static_cast<float*>(mem_calloc(sizeof(float) * (thresholds.size() + 1)));
  if (w->thresholds == nullptr) return nullptr;
  for (size_t k = 0; k < thresholds.size(); ++k) w->thresholds[k] = thresholds[k];
  w->term_count = term_count;
  w->category_index = hash_string_to_static(categories.get());
  w->term_index = hash_string_to_static(terms.get());
  if (w->category_index == nullptr || w->term_index == nullptr) return nullptr;
  // Handed over after the last step that can fail; until then the smart pointer frees the table on
  // each early return.
  w->weights = weights.release();
  return w.release();
}
