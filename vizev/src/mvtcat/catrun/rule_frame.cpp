/*
 * Evaluates one node of a rule tree from the results of its children, using frames that a stack
 * hands out and reuses. A caller resets a frame, stores the truth and score of its children,
 * appends their hit records to one shared array and calls evaluate_rule_mcat_context, which
 * dispatches on the node code. Operators that select records write them to new_records, which is
 * swapped into records at the end, so the frame then carries the node's own output. The token
 * walks share the child_cursors array and rely on each child's records being sorted by first
 * token. Running out of memory while building records makes the node not hold.
 */
#include "mvtcat/catrun/rule_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mvdt/object_pool.h"
#include "mvdt/sorter.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/catrun/mcat_term_hits.h"

// ---- frame and stack ----

namespace {

// Frees the frame itself as well as its arrays, so f is gone afterwards. The reference count is
// not looked at here: free_rule_frame checks it first, and new_rule_frame calls this on a frame
// that nobody else holds yet.
void release_frame_members(rule_frame* f) {
  free_d_int(f->child_truth);
  free_d_int(f->child_occurrence_counts);
  free_d_int(f->child_occurrence_totals);
  free_d_string(f->child_is_leaf);
  free_d_float(f->child_scores);
  free_d_int(f->child_record_counts);
  free_d_int(f->child_record_offsets);
  free_d_int(f->child_cursors);
  free_d_int(f->records);
  free_d_int(f->new_records);
  free_d_int(f->group_sizes);
  free_d_int(f->group_records);
  mem_free(f);
}

}  // namespace

rule_frame* new_rule_frame() {
  auto* f = static_cast<rule_frame*>(mem_calloc(sizeof(rule_frame)));
  if (f == nullptr) return nullptr;
  f->weight = 1.0F;
  f->child_truth = new_d_int(100);
  f->child_occurrence_counts = new_d_int(100);
  f->child_occurrence_totals = new_d_int(100);
  f->child_is_leaf = new_d_string(100);
  f->child_scores = new_d_float(100);
  f->child_record_counts = new_d_int(100);
  f->child_record_offsets = new_d_int(100);
  f->child_cursors = new_d_int(100);
  f->records = new_d_int(100);
  f->new_records = new_d_int(100);
  f->group_sizes = new_d_int(100);
  f->group_records = new_d_int(100);
  // The arrays are all requested before this single test, so one failure path covers every one of
  // them and a caller gets either a complete frame or null.
  if (f->child_truth == nullptr || f->child_occurrence_counts == nullptr ||
      f->child_occurrence_totals == nullptr || f->child_is_leaf == nullptr ||
      f->child_scores == nullptr || f->child_record_counts == nullptr ||
      f->child_record_offsets == nullptr || f->child_cursors == nullptr || f->records == nullptr ||
      f->new_records == nullptr || f->group_sizes == nullptr || f->group_records == nullptr) {
    release_frame_members(f);
    return nullptr;
  }
  return f;
}

// Gives up one reference for the given owner. The arrays and the frame are released only when
// ref_release_owned reports that the frame may go, so a frame shared with another holder survives
// this call.
void free_rule_frame(rule_frame* f, int32_t owner) {
  if (f == nullptr || !ref_release_owned(f->refcount, f->owner, owner)) return;
  release_frame_members(f);
}

// Empties a frame for reuse while keeping its arrays allocated. The weight settings and the stored
// child truths and scores are not touched, so results for all children below child_count must be
// stored again before the next evaluation.
void reset_rule_frame(rule_frame* f) {
  f->node_code = 0;
  f->child_count = 0;
  f->min_count = 0;
  f->distance = 0;
  f->start_limit = 0;
  f->end_limit = 0;
  f->minoc_count = 0;
  f->maxoc_count = 0;
  f->maxpar_limit = 0;
  f->maxsent_limit = 0;
  f->paragraph_position = 0;
  f->orddist_distance = 0;
  f->children_done = 0;
  clear_d_string(f->child_is_leaf);
  zero_d_int(f->child_record_counts);
  f->record_count = 0;
  f->has_new_records = 0;
  f->new_record_count = 0;
  f->group_count = 0;
  zero_d_int(f->group_sizes);
  f->occurrence_count = 0;
  f->occurrence_total = 0;
  f->in_sent = f->in_par = f->in_dist = 0;
  f->dist_limit = 0;
  f->in_maxpar = 0;
  f->maxpar_context = 0;
  f->in_maxsent = 0;
  f->maxsent_context = 0;
  f->in_parpos = 0;
  f->parpos_context = 0;
  f->in_start = 0;
  f->start_context = 0;
}

// Stores the outcome of child i; its records arrive separately through
// append_child_records_rule_frame. For a child that is not a leaf, occurrence_sum also reads
// child_occurrence_counts and child_occurrence_totals, which are left to the caller.
void set_child_result_rule_frame(rule_frame* f, uint32_t i, int32_t is_leaf, int32_t truth,
                                 float score) {
  set_d_int(f->child_truth, i, truth);
  put_char_d_string(f->child_is_leaf, static_cast<char>(is_leaf), i);
  set_d_float(f->child_scores, i, score);
}

int append_child_records_rule_frame(rule_frame* f, uint32_t i, uint32_t count,
                                    const int32_t* records) {
  // The sum is formed in 64 bits so that a huge record count is rejected by the next test instead
  // of wrapping to a small size.
  const uint64_t words = (static_cast<uint64_t>(f->record_count) + count) * HIT_WORDS + 10;
  if (words > UINT32_MAX || resize_d_int(f->records, static_cast<uint32_t>(words)) == 0) return 0;
  // The offset counts words, not records. With 3 records already stored, a child adding 2 gets
  // offset 3 * HIT_WORDS, and evaluator::record(i, 1) then reaches the fifth record of the array.
  // The offset must be taken before record_count grows.
  if (set_d_int(f->child_record_offsets, i, static_cast<int32_t>(HIT_WORDS * f->record_count)) ==
          nullptr ||
      set_d_int(f->child_record_counts, i, static_cast<int32_t>(count)) == nullptr)
    return 0;
  // A child without records may come with a null pointer, and memcpy must not be given one even
  // for zero bytes.
  if (count > 0)
    std::memcpy(f->records->data + HIT_WORDS * f->record_count, records,
                sizeof(int32_t) * HIT_WORDS * count);
  f->record_count += count;
  return 1;
}

// Orders records by first token and then by last token. The words are compared as unsigned, like
// everywhere in the evaluator, and by explicit tests because a subtraction could wrap and give the
// wrong sign.
int compare_records_by_span(const void* a, const void* b) {
  const auto* x = static_cast<const uint32_t*>(a);
  const auto* y = static_cast<const uint32_t*>(b);
  if (x[HIT_FIRST_TOKEN] != y[HIT_FIRST_TOKEN])
    return x[HIT_FIRST_TOKEN] < y[HIT_FIRST_TOKEN] ? -1 : 1;
  if (x[HIT_LAST_TOKEN] != y[HIT_LAST_TOKEN]) return x[HIT_LAST_TOKEN] < y[HIT_LAST_TOKEN] ? -1 : 1;
  return 0;
}

// Sorts the whole array without regard to which child a record came from, so with several children
// the stored child offsets no longer describe it. It suits a finished result: operators emit
// records group by group or child by child, while a parent's binary searches need them in order of
// first token.
void sort_records_rule_frame(rule_frame* f) {
  if (f->record_count > 1)
    sort_records(f->records->data, f->record_count, HIT_WORDS * sizeof(int32_t),
                 compare_records_by_span, nullptr);
}

// Gives AND and OR the sum of their child scores and NOT zero; any other node is valued by its
// occurrence count, so this is meaningful only after the evaluation has set that count.
float weighted_value_rule_frame(const rule_frame* f) {
  if (f->node_code == RULE_AND || f->node_code == RULE_OR) {
    float sum = 0;
    for (uint32_t i = 0; i < f->child_count; ++i) sum += get_value_d_float(f->child_scores, i);
    return sum;
  }
  if (f->node_code == RULE_NOT) return 0;
  return static_cast<float>(f->occurrence_count);
}

// Maps an occurrence count to a value that climbs from 0 towards 1, by table up to 15 and by
// straight segments up to 49. For example, n = 18 gives 0.949 + 0.0039 * 3 = 0.9607, n = 49 gives
// 0.984 + 0.0008 * 19 = 0.9992, and from 50 on the result stays 1.
float saturation_value(uint32_t n) {
  static constexpr double table[16] = {0,       0.77389, 0.79667, 0.81728, 0.835,   0.85185,
                                       0.86667, 0.87963, 0.8909,  0.90185, 0.91111, 0.9205,
                                       0.9285,  0.9354,  0.9422,  0.949};
  double v = 1.0;
  if (n <= 15)
    v = table[n];
  else if (n <= 20)
    v = 0.949 + 0.0039 * (n - 15);
  else if (n <= 30)
    v = 0.968 + 0.00155 * (n - 20);
  else if (n <= 49)
    v = 0.984 + 0.0008 * (n - 30);
  return static_cast<float>(v);
}

// Folds the scores with s + x - s * x, which equals 1 - (1 - s)(1 - x). Two children at 0.5 give
// 0.75 and a third raises it to 0.875. Scores within 0 to 1 keep the result in that range, and no
// children give 0.
float probabilistic_or_rule_frame(const rule_frame* f) {
  float s = 0;
  for (uint32_t i = 0; i < f->child_count; ++i) {
    const float x = get_value_d_float(f->child_scores, i);
    s = s + x - s * x;
  }
  return s;
}

rule_frame_stack* new_rule_frame_stack() {
  auto* s = static_cast<rule_frame_stack*>(mem_calloc(sizeof(rule_frame_stack)));
  if (s == nullptr) return nullptr;
  s->frames = new_d_ptr(100);
  if (s->frames == nullptr) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

void free_rule_frame_stack(rule_frame_stack* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  // The loop runs to allocated, not used, because frames beyond the current depth still belong to
  // the stack after a rewind.
  for (uint32_t i = 0; i < s->allocated; ++i)
    free_rule_frame(static_cast<rule_frame*>(get_d_ptr(s->frames, i)), owner);
  free_d_ptr(s->frames);
  mem_free(s);
}

// Only rewinds the depth. The frames and their grown arrays stay with the stack, and
// next_rule_frame hands them out again.
void reset_rule_frame_stack(rule_frame_stack* s) { s->used = 0; }

// Returns the frame at the current depth and moves one deeper, creating a frame only when all
// existing ones are in use. A reused frame still has the contents of its last use, so it needs
// reset_rule_frame before it is filled.
rule_frame* next_rule_frame(rule_frame_stack* s) {
  if (s->used < s->allocated) return static_cast<rule_frame*>(get_d_ptr(s->frames, s->used++));
  rule_frame* f = new_rule_frame();
  if (f == nullptr) return nullptr;
  if (set_d_ptr(s->frames, s->used, f) == nullptr) {
    free_rule_frame(f, 0);
    return nullptr;
  }
  // A new frame is made only when used equals allocated, so both counters move up together and
  // slots below allocated are filled without gaps.
  s->allocated = ++s->used;
  return f;
}

rule_frame* get_rule_frame(const rule_frame_stack* s, uint32_t i) {
  return static_cast<rule_frame*>(get_d_ptr(s->frames, i));
}

// ---- evaluation ----

namespace {

// A scratch d_int borrowed from the pool (or made for the call).
class scratch_ints {
 public:
  // With a pool the array is borrowed, without one it is newly made; the destructor follows the
  // same choice. A failed request leaves a_ null, so ok() has to be checked before any other use.
  explicit scratch_ints(object_pool* pool)
      : pool_(pool), a_(pool != nullptr ? get_d_int_from_pool(pool) : new_d_int(100)) {}
  ~scratch_ints() {
    if (a_ == nullptr) return;
    if (pool_ != nullptr)
      put_back_d_int_to_pool(pool_, a_);
    else
      free_d_int(a_);
  }
  // Copying is ruled out because two objects holding the same array would both hand it back.
  scratch_ints(const scratch_ints&) = delete;
  scratch_ints& operator=(const scratch_ints&) = delete;
  bool ok() const { return a_ != nullptr; }
  // Appends v; false when memory ran out.
  bool push(int32_t v) {
    // Writing goes by n_, not by what the array held before, so leftovers from an earlier borrower
    // are overwritten and never counted in size().
    if (set_d_int(a_, n_, v) == nullptr) return false;
    ++n_;
    return true;
  }
  uint32_t size() const { return n_; }
  int32_t operator[](uint32_t i) const { return a_->data[i]; }
  int32_t* data() const { return a_->data; }

 private:
  object_pool* pool_;
  d_int* a_;
  uint32_t n_ = 0;
};

using rec = const int32_t*;

// Hit words are stored signed but hold unsigned positions, so order comparisons go through this
// conversion. Plain equality tests can use the stored words directly.
inline uint32_t u(rec r, uint32_t w) { return static_cast<uint32_t>(r[w]); }

// Works on one frame for the length of one call. The eval_ methods return whether the node holds
// and write the score through sc; occurrence counts, groups and selected records go into the
// frame. A node that does not hold may leave sc untouched.
struct evaluator {
  rule_frame* f;
  int32_t method;
  int32_t want_positions;
  const mcat_term_hits* hits;
  object_pool* pool;
  uint32_t k = 0;
  // Write position in group_records, counted in words; it grows by HIT_WORDS per record and runs
  // on across groups, so group_sizes is needed to split the array again.
  uint32_t group_words = 0;
  bool failed = false;  // memory ran out while building records

  int32_t truth(uint32_t i) const { return get_d_int(f->child_truth, i); }
  uint32_t count(uint32_t i) const {
    return static_cast<uint32_t>(get_d_int(f->child_record_counts, i));
  }
  bool is_leaf(uint32_t i) const { return char_at_d_string(f->child_is_leaf, i) != 0; }
  float score(uint32_t i) const { return get_value_d_float(f->child_scores, i); }
  rec record(uint32_t i, uint32_t j) const {
    return f->records->data + get_d_int(f->child_record_offsets, i) + HIT_WORDS * j;
  }
  // Gives direct write access to a child's position, bypassing the array helpers, so reset_cursors
  // must have sized the array first. It can be const because the cursors live in the frame, not in
  // the evaluator.
  uint32_t& cursor(uint32_t i) const {
    return reinterpret_cast<uint32_t*>(f->child_cursors->data)[i];
  }
  bool has_current(uint32_t i) const { return cursor(i) < count(i); }
  rec current(uint32_t i) const { return record(i, cursor(i)); }

  bool all_hold() const {
    for (uint32_t i = 0; i < k; ++i)
      if (truth(i) == 0) return false;
    return true;
  }
  bool any_records() const {
    for (uint32_t i = 0; i < k; ++i)
      if (count(i) > 0) return true;
    return false;
  }
  float sum_scores() const {
    float s = 0;
    for (uint32_t i = 0; i < k; ++i) s += score(i);
    return s;
  }
  // Method 1 divides by k + 1, so children scoring 1.0 and 0.5 give 1.5 / 3 = 0.5; method 2 takes
  // the plain sum. Other methods get 0 here, and method 4 is scored later by method4_value.
  float ratio_score() const {
    if (k == 0) return 0;
    if (method == 1) return sum_scores() / static_cast<float>(k + 1);
    if (method == 2) return sum_scores();
    return 0;
  }
  bool has_context() const {
    return f->in_sent || f->in_par || f->in_dist || f->in_maxpar || f->in_maxsent || f->in_parpos ||
           f->in_start;
  }

  // The context conditions other than START.
  bool incompatible_common(rec r, rec a) const {
    // Sentence, distance and paragraph are compared with the anchor, whereas the paragraph
    // position and the two maximum limits look at r alone.
    if (f->in_sent && r[HIT_SENTENCE] != a[HIT_SENTENCE]) return true;
    if (f->in_dist) {
      // Widened to signed 64 bits because either record may come first: tokens 3 and 10 have to
      // give -7, not a large unsigned number.
      const int64_t d = static_cast<int64_t>(u(r, HIT_FIRST_TOKEN)) - u(a, HIT_FIRST_TOKEN);
      if (d > f->dist_limit || -d > f->dist_limit) return true;
    }
    if (f->in_par && r[HIT_PARAGRAPH] != a[HIT_PARAGRAPH]) return true;
    if (f->in_parpos && u(r, HIT_PARAGRAPH) != f->parpos_context) return true;
    if (f->in_maxpar && u(r, HIT_PARAGRAPH) >= f->maxpar_context) return true;
    if (f->in_maxsent && u(r, HIT_SENTENCE) >= f->maxsent_context) return true;
    return false;
  }
  // Compatibility of r with anchor a; START passes up to its limit.
  bool compatible(rec r, rec a) const {
    if (incompatible_common(r, a)) return false;
    return !(f->in_start && u(r, HIT_FIRST_TOKEN) > f->start_context);
  }
  // The same, with the START limit itself excluded.
  bool compatible_strict(rec r, rec a) const {
    if (incompatible_common(r, a)) return false;
    return !(f->in_start && u(r, HIT_FIRST_TOKEN) >= f->start_context);
  }
  // Tells whether the anchor has passed a limit of the context. Anchors are taken in order of
  // first token, and paragraph and sentence numbers grow with it, so once this is true no later
  // anchor can qualify and the walk may end.
  bool stops(rec a) const {
    return (f->in_maxpar && u(a, HIT_PARAGRAPH) >= f->maxpar_context) ||
           (f->in_maxsent && u(a, HIT_SENTENCE) >= f->maxsent_context) ||
           (f->in_start && u(a, HIT_FIRST_TOKEN) >= f->start_context);
  }

  // The child whose current record has the smallest first token, visiting
  // the children cyclically from `from`; k when no child has one.
  uint32_t choose_anchor(uint32_t from) const {
    uint32_t best = k;
    for (uint32_t t = 0; t < k; ++t) {
      const uint32_t c = (from + t) % k;
      if (!has_current(c)) continue;
      // The strict comparison lets the first child visited win a tie, so starting from the
      // previous anchor child keeps it as anchor when several records begin at the same token.
      if (best == k || u(current(c), HIT_FIRST_TOKEN) < u(current(best), HIT_FIRST_TOKEN)) best = c;
    }
    return best;
  }
  // The position of child c's first record whose first token is at least v.
  uint32_t first_at_least(uint32_t c, uint64_t v) const {
    // Binary search over records sorted by first token; the result is count(c) when none
    // qualifies. The bound v is 64 bits wide so that callers can pass a token plus one without
    // wrapping.
    uint32_t lo = 0, hi = count(c);
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (u(record(c, mid), HIT_FIRST_TOKEN) >= v)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }
  // Puts every child back at its first record. The array is also cleared beyond k because it
  // serves other purposes elsewhere: eval_ord stores its picks there and eval_orddist its
  // placement marks.
  void reset_cursors() {
    if (resize_d_int(f->child_cursors, k + 1) == 0) failed = true;
    for (uint32_t i = 0; i < f->child_cursors->capacity; ++i) f->child_cursors->data[i] = 0;
  }

  void add_new_record(rec r) {
    if (set_range_d_int(f->new_records, HIT_WORDS * f->new_record_count, HIT_WORDS, r) == 0) {
      failed = true;
      return;
    }
    ++f->new_record_count;
    f->has_new_records = 1;
  }
  // Adds r both to the open group and to the node's output. open_group must have cleared the size
  // entry at group_count before, and the caller raises group_count once the group is finished.
  void add_group_record(rec r) {
    if (set_range_d_int(f->group_records, group_words, HIT_WORDS, r) == 0) {
      failed = true;
      return;
    }
    group_words += HIT_WORDS;
    add_to_d_int(f->group_sizes, f->group_count, 1);
    add_new_record(r);
  }
  // The size entry has to be zeroed explicitly, since starting an evaluation resets group_count
  // but not the sizes left from an earlier one.
  void open_group() {
    if (set_d_int(f->group_sizes, f->group_count, 0) == nullptr) failed = true;
  }
  void set_counts(uint32_t n) { f->occurrence_count = f->occurrence_total = n; }

  // All children must hold, and the count is that of the child with the fewest records: children
  // with 4 and 2 records give 2. A child that passes no records brings the count to 0 while the
  // node still holds.
  int eval_and(float* sc) {
    uint32_t smallest = 0;
    for (uint32_t i = 0; i < k; ++i) {
      if (truth(i) == 0) return 0;
      if (i == 0 || count(i) < smallest) smallest = count(i);
    }
    set_counts(smallest);
    *sc = ratio_score();
    return 1;
  }

  // Counts come only from children that hold, but the score is written either way, and the
  // dispatcher keeps an OR's score even if the node fails. With method 1, child scores 1.0 and 0.5
  // give (1.5 - 1) / 2 + 1 = 1.25.
  int eval_or(float* sc) {
    uint32_t sum = 0;
    int holds = 0;
    for (uint32_t i = 0; i < k; ++i)
      if (truth(i) != 0) {
        holds = 1;
        sum += count(i);
      }
    set_counts(sum);
    if (method == 1)
      *sc = k <= 1 ? 1.0F : (sum_scores() - 1) / static_cast<float>(k) + 1;
    else if (method == 2)
      *sc = sum_scores();
    return holds;
  }

  int eval_not(float* sc) {
    if (truth(0) != 0) return 0;
    set_counts(1);
    *sc = method == 1 ? 1.0F : 0.0F;
    return 1;
  }

  // With method 1 and at least two children the sum is divided by k + 1 and raised by 1, so scores
  // 1, 1 and 0 give 2 / 4 + 1 = 1.5. Negative results are cut to 0.
  float min_plain_score() const {
    if (method == 1) {
      if (k < 2) return 1.0F;
      const float v = sum_scores() / static_cast<float>(k + 1) + 1;
      return v > 0 ? v : 0;
    }
    return method == 2 ? sum_scores() : 0;
  }

  // Needs at least min_count children that hold. Outside a context that is enough; inside one,
  // min_walk must also find records of that many children that fit together, otherwise the counts
  // are cleared and the node fails.
  int eval_min(float* sc) {
    const uint32_t n = f->min_count;
    uint32_t m = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < k; ++i) {
      if (truth(i) != 0) ++m;
      sum += count(i);
    }
    set_counts(sum);
    if (k == 0 || m < n) return 0;
    if (!has_context()) {
      *sc = min_plain_score();
      return 1;
    }
    if (min_walk()) {
      *sc = min_plain_score();
      return 1;
    }
    set_counts(0);
    return 0;
  }

  // Looks for one anchor around which the current records of at least n children are compatible.
  // Take n = 2 and a distance limit of 5, with child 0 at tokens 3 and 20 and child 1 at 10 and
  // 22. Anchor 3 fails against 10, anchor 10 fails against 20, and anchor 20 accepts 22, so the
  // walk succeeds.
  bool min_walk() {
    const uint32_t n = f->min_count;
    if (!any_records()) return false;
    reset_cursors();
    uint32_t a = choose_anchor(0);
    if (a == k || stops(current(a))) return false;
    if (k == 1) return n <= 1;
    for (;;) {
      rec anchor = current(a);
      uint32_t found = 1;
      if (found >= n) return true;
      bool others = false;
      for (uint32_t t = 1; t < k; ++t) {
        const uint32_t c = (a + t) % k;
        if (!has_current(c)) continue;
        others = true;
        if (compatible(current(c), anchor) && ++found >= n) return true;
      }
      // With every other child used up, moving the anchor on could never bring in a second child.
      if (!others) return false;
      // Only the anchor's child advances. Its record has the smallest first token, so the records
      // of the others remain available for later anchors.
      ++cursor(a);
      a = choose_anchor(a);
      if (a == k || stops(current(a))) return false;
    }
  }

  // DIST compatibility: the context plus the distance n between first tokens.
  bool dist_compatible(rec r, rec a) const {
    const int64_t d = static_cast<int64_t>(u(r, HIT_FIRST_TOKEN)) - u(a, HIT_FIRST_TOKEN);
    if (d > f->distance || -d > f->distance) return false;
    return compatible_strict(r, a);
  }

  // Finds windows in which every child has a record whose first token lies within distance n of
  // the anchor, then builds one group per window start. The walk only collects starts; records are
  // placed afterwards, so nothing is emitted when no window exists.
  int eval_dist(float* sc) {
    if (!all_hold() || !any_records()) return 0;
    const uint32_t n = f->distance;
    reset_cursors();
    scratch_ints starts(pool);
    if (!starts.ok()) return 0;
    uint32_t a = choose_anchor(0);
    rec anchor = current(a);
    for (;;) {
      bool window = true;
      for (uint32_t t = 0; t < k && window; ++t) {
        const uint32_t c = (a + t) % k;
        window = has_current(c) && dist_compatible(current(c), anchor);
      }
      if (window) {
        const uint32_t start = u(anchor, HIT_FIRST_TOKEN);
        if (!starts.push(static_cast<int32_t>(start))) return 0;
        // Without positions the first window settles the answer, so the node reports a single
        // group.
        if (!want_positions) break;
        bool exhausted = false;
        rec next = nullptr;
        uint32_t next_child = k;
        for (uint32_t c = 0; c < k; ++c) {
          if (!has_current(c)) {
            exhausted = true;
            break;
          }
          // The child's first record starting beyond the window (records
          // are sorted by first token).
          uint32_t lo = 0, hi = count(c);
          while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (u(record(c, mid), HIT_FIRST_TOKEN) > static_cast<uint64_t>(start) + n)
              hi = mid;
            else
              lo = mid + 1;
          }
          if (lo < count(c) &&
              (next == nullptr || u(record(c, lo), HIT_FIRST_TOKEN) < u(next, HIT_FIRST_TOKEN))) {
            next = record(c, lo);
            next_child = c;
          }
        }
        if (exhausted || next == nullptr || stops(next)) break;
        // The anchor jumps ahead but the cursors stay, so an old start can be reached again. With
        // n = 5, child 0 at 10 and child 1 at 12, 13 and 20, start 10 is noted and the anchor
        // becomes 20. That window fails, child 1 moves to 13, and the smallest current token is 10
        // again, giving starts 10 and 10.
        a = next_child;
        anchor = next;
        continue;
      }
      ++cursor(a);
      bool any_empty = false;
      for (uint32_t c = 0; c < k; ++c)
        if (!has_current(c)) any_empty = true;
      // A window needs a record from every child, so one exhausted child ends the search.
      if (any_empty) break;
      a = choose_anchor(a);
      anchor = current(a);
      if (stops(anchor)) break;
    }
    if (starts.size() == 0) return 0;
    // One group per window start; a start met again gives an empty group.
    // `seen` holds the distinct starts sorted, `grouped` a flag per entry.
    scratch_ints seen(pool);
    scratch_ints grouped(pool);
    if (!seen.ok() || !grouped.ok()) return 0;
    for (uint32_t g = 0; g < starts.size(); ++g)
      if (!seen.push(starts[g]) || !grouped.push(0)) return 0;
    std::sort(seen.data(), seen.data() + seen.size());
    uint64_t upper = 0;
    for (uint32_t g = 0; g < starts.size(); ++g) {
      const auto start = static_cast<uint32_t>(starts[g]);
      open_group();
      // lower_bound lands on the first of several equal entries, so repeated starts share one flag
      // and only the first gets the records.
      const auto at = static_cast<uint32_t>(
          std::lower_bound(seen.data(), seen.data() + seen.size(), starts[g]) - seen.data());
      if (grouped.data()[at] == 0) {
        grouped.data()[at] = 1;
        // Skips the part an earlier window has covered. With n = 5, a window from 10 sets upper to
        // 15; a later start at 12 then takes tokens 16 to 17 only.
        const uint64_t low = start < upper ? upper + 1 : start;
        const uint64_t high = static_cast<uint64_t>(start) + n;
        for (uint32_t c = 0; c < k; ++c)
          for (uint32_t j = first_at_least(c, low); j < count(c); ++j) {
            rec r = record(c, j);
            if (u(r, HIT_FIRST_TOKEN) > high) break;
            add_group_record(r);
          }
        upper = high;
      }
      ++f->group_count;
    }
    set_counts(f->group_count);
    *sc = ratio_score();
    return 1;
  }

  // Finds the sentences or paragraphs, chosen by unit_word, in which every child has a record, and
  // makes one group per unit. Unit numbers must not fall from one record of a child to the next,
  // because the cursors only move forward.
  int eval_unit(float* sc, uint32_t unit_word) {
    if (!all_hold() || k == 0) return 0;
    reset_cursors();
    // A shared unit must occur in the child with the fewest records, so its records alone supply
    // the candidates. If they lie in units 2, 2 and 5 and another child's in 1, 2, 4 and 5, the
    // units noted are 2 and 5.
    uint32_t rare = 0;
    for (uint32_t i = 1; i < k; ++i)
      if (count(i) < count(rare)) rare = i;
    scratch_ints units(pool);
    if (!units.ok()) return 0;
    for (uint32_t j = 0; j < count(rare); ++j) {
      const uint32_t target = u(record(rare, j), unit_word);
      bool ok = true;
      for (uint32_t c = 0; c < k && ok; ++c) {
        if (c == rare) continue;
        while (has_current(c) && u(current(c), unit_word) < target) ++cursor(c);
        ok = has_current(c) && u(current(c), unit_word) == target;
      }
      // Units grow with the token position, so a unit noted before is the
      // last one noted.
      if (ok && (units.size() == 0 || units[units.size() - 1] != static_cast<int32_t>(target)) &&
          !units.push(static_cast<int32_t>(target)))
        return 0;
    }
    if (units.size() == 0) return 0;
    // The search has moved the cursors up to the last candidate, so the placing pass has to start
    // over to collect every record of each unit.
    reset_cursors();
    open_group();
    for (uint32_t g = 0; g < units.size(); ++g) {
      const auto unit = static_cast<uint32_t>(units[g]);
      bool every = true;
      for (uint32_t c = 0; c < k; ++c) {
        bool contributed = false;
        while (has_current(c) && u(current(c), unit_word) < unit) ++cursor(c);
        for (; has_current(c) && u(current(c), unit_word) == unit; ++cursor(c)) {
          add_group_record(current(c));
          contributed = true;
        }
        every = every && contributed;
      }
      if (every) {
        ++f->group_count;
        open_group();
      }
    }
    set_counts(f->group_count);
    *sc = ratio_score();
    return 1;
  }

  // Tests one record against the node's own limit. Positions for START and END are relative to the
  // record's zone, whose first and last tokens come from the term hits.
  bool passes(rec r) const {
    const uint64_t first = u(r, HIT_FIRST_TOKEN);
    const auto zone = u(r, HIT_ZONE);
    switch (f->node_code) {
      case RULE_START:
        // The limit counts tokens from the zone's start: first token 100 and limit 10 accept 100
        // to 109.
        return first < static_cast<uint64_t>(
                           static_cast<uint32_t>(get_d_int(hits->zone_first_tokens, zone))) +
                           f->start_limit;
      case RULE_END:
        // Written as an addition in 64 bits, since taking the limit from the last token would wrap
        // in a zone shorter than the limit. Last token 199 and limit 10 accept 190 to 199.
        return first + f->end_limit >
               static_cast<uint32_t>(get_d_int(hits->zone_last_tokens, zone));
      case RULE_MAXPAR:
        return u(r, HIT_PARAGRAPH) < f->maxpar_limit;
      case RULE_MAXSENT:
        return u(r, HIT_SENTENCE) < f->maxsent_limit;
      default:
        return u(r, HIT_PARAGRAPH) == f->paragraph_position;
    }
  }

  int eval_filter(float* sc) {
    if (!all_hold()) return 0;
    // Every child is checked before any record is added. The dispatcher swaps in new records even
    // for a node that fails, so adding while checking would leave a partial selection behind.
    for (uint32_t c = 0; c < k; ++c) {
      bool any = false;
      for (uint32_t j = 0; j < count(c) && !any; ++j) any = passes(record(c, j));
      if (!any) return 0;
    }
    for (uint32_t c = 0; c < k; ++c)
      for (uint32_t j = 0; j < count(c); ++j)
        if (passes(record(c, j))) add_new_record(record(c, j));
    f->has_new_records = 1;
    set_counts(f->node_code == RULE_PARPOS ? 1 : f->new_record_count);
    *sc = ratio_score();
    return 1;
  }

  // Finds chains in which the first child's record is followed by records of the other children in
  // child order. Inside a context the search ends at the first chain that fits; outside, it
  // collects a start for each successive head. The starts are then turned into groups in a second
  // pass.
  int eval_ord(float* sc) {
    if (!all_hold() || k == 0) return 0;
    scratch_ints starts(pool);
    if (!starts.ok()) return 0;
    if (has_context()) {
      for (uint32_t j = 0; j < count(0); ++j) {
        rec r = record(0, j);
        uint32_t p = u(r, HIT_FIRST_TOKEN);
        bool chain = true;
        for (uint32_t c = 1; c < k && chain; ++c) {
          bool found = false;
          for (uint32_t i = 0; i < count(c) && !found; ++i) {
            rec x = record(c, i);
            if (u(x, HIT_FIRST_TOKEN) <= p) continue;
            // p moves on even when x turns out incompatible. Records are sorted by first token, so
            // the search never has to return to an earlier one.
            p = u(x, HIT_FIRST_TOKEN);
            found = compatible_strict(x, r);
          }
          chain = found;
        }
        if (chain) {
          if (!starts.push(r[HIT_FIRST_TOKEN])) return 0;
          break;
        }
      }
    } else {
      bool first_chain = true;
      uint32_t previous = 0;
      for (;;) {
        const uint32_t at = first_at_least(0, first_chain ? 0 : uint64_t{previous} + 1);
        rec head = at < count(0) ? record(0, at) : nullptr;
        if (head == nullptr) break;
        const uint32_t start = u(head, HIT_FIRST_TOKEN);
        uint32_t last_pick = start;
        bool chain = true;
        for (uint32_t c = 1; c < k && chain; ++c) {
          // Later children must begin after the head but may share a token with the pick before
          // them. With children at 3 and 8, at 5 and 9, and at 9, head 3 picks 5 and 9 while head
          // 8 picks 9 and 9, so the starts are 3 and 8.
          const uint32_t i = first_at_least(c, std::max(uint64_t{start} + 1, uint64_t{last_pick}));
          rec pick = i < count(c) ? record(c, i) : nullptr;
          chain = pick != nullptr;
          if (chain) last_pick = u(pick, HIT_FIRST_TOKEN);
        }
        // A later head only raises the lower bounds for the other children, so after one failure
        // no further chain can succeed.
        if (!chain) break;
        if (!starts.push(static_cast<int32_t>(start))) return 0;
        previous = start;
        first_chain = false;
      }
    }
    if (starts.size() == 0) return 0;
    bool head_picked = false;
    uint32_t head_pick = 0;
    scratch_ints picks(pool);
    if (!picks.ok()) return 0;
    for (uint32_t g = 0; g < starts.size(); ++g) {
      const auto start = static_cast<uint32_t>(starts[g]);
      // picks holds record positions: child c's pick at c.
      bool complete = true;
      uint32_t before = 0;
      uint32_t chosen_head = 0;
      for (uint32_t c = 0; c < k && complete; ++c) {
        // The records are sorted by first token: the pick is the first one
        // at or above the largest of the lower bounds.
        uint64_t low = start;
        // Keeps two groups from using the same head: each head has to begin after the one picked
        // last.
        if (c == 0 && head_picked) low = std::max(low, uint64_t{head_pick} + 1);
        if (c > 0) low = std::max({low, uint64_t{chosen_head} + 1, uint64_t{before}});
        const uint32_t at = first_at_least(c, low);
        const int32_t pick = at < count(c) ? static_cast<int32_t>(at) : -1;
        complete = pick >= 0;
        if (!complete) break;
        before = u(record(c, static_cast<uint32_t>(pick)), HIT_FIRST_TOKEN);
        if (c == 0) {
          chosen_head = before;
          head_picked = true;
          head_pick = before;
        }
        // The child_cursors array is borrowed to hold the position picked for each child, which is
        // safe to overwrite since no cursor walk runs in this operator.
        if (set_d_int(f->child_cursors, c, pick) == nullptr) return 0;
      }
      // The group is opened only after all picks are known, so an incomplete chain adds neither
      // records nor a group.
      if (!complete) continue;
      open_group();
      for (uint32_t c = 0; c < k; ++c)
        add_group_record(record(c, static_cast<uint32_t>(get_d_int(f->child_cursors, c))));
      ++f->group_count;
    }
    f->has_new_records = 1;
    set_counts(f->group_count);
    *sc = ratio_score();
    return 1;
  }

  // The occurrence sum of MINOC (counts) or MAXOC (totals).
  uint32_t occurrence_sum(bool totals) const {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < k; ++i) {
      if (truth(i) == 0) continue;
      if (is_leaf(i))
        sum += count(i);
      else
        sum += static_cast<uint32_t>(
            get_d_int(totals ? f->child_occurrence_totals : f->child_occurrence_counts, i));
    }
    return sum;
  }

  // The counting walk of MINOC and MAXOC: true when some window reaches n;
  // `last` is the count of the last window examined.
  bool count_walk(uint32_t n, uint32_t* last) {
    reset_cursors();
    uint32_t a = choose_anchor(0);
    *last = 0;
    for (;;) {
      rec anchor = current(a);
      uint32_t found = 0;
      for (uint32_t t = 0; t < k && found < n; ++t) {
        const uint32_t c = (a + t) % k;
        for (uint32_t j = cursor(c); j < count(c) && found < n; ++j) {
          if (!compatible(record(c, j), anchor)) break;
          ++found;
        }
      }
      *last = found;
      if (found >= n) return true;
      ++cursor(a);
      a = choose_anchor(a);
      if (a == k || stops(current(a))) return false;
    }
  }

  // Compares the overall sum first, as a context can only narrow it. With n = 3 and a sum of 5,
  // the node reports 5 occurrences outside a context, but 3 inside one, where the walk stops as
  // soon as n is reached.
  int eval_minoc(float* sc) {
    const uint32_t n = f->minoc_count;
    const uint32_t sum = occurrence_sum(false);
    if (sum < n) {
      f->occurrence_count = 0;
      f->occurrence_total = sum;
      return 0;
    }
    if (has_context()) {
      if (n == 0) {
        set_counts(0);
      } else {
        if (!any_records()) return 0;
        uint32_t last = 0;
        if (!count_walk(n, &last)) {
          f->occurrence_count = 0;
          f->occurrence_total = last;
          return 0;
        }
        set_counts(n);
      }
    } else {
      set_counts(sum);
    }
    *sc = ratio_score();
    return 1;
  }

  // Holds for a sum from 1 to n; zero occurrences fail as well as too many. On failure the sum
  // goes into occurrence_count and the total is 0, the reverse of eval_minoc.
  int eval_maxoc(float* sc) {
    const uint32_t n = f->maxoc_count;
    const uint32_t sum = occurrence_sum(true);
    if (sum == 0 || sum > n) {
      f->occurrence_total = 0;
      f->occurrence_count = sum;
      return 0;
    }
    // Inside a context without records to walk (children such as NOT pass
    // none), the node is judged by its occurrence sum as outside one.
    if (has_context() && any_records()) {
      uint32_t last = 0;
      // The return value is not needed because the sum has already decided that the node holds;
      // the walk only supplies the count of its last window.
      count_walk(n, &last);
      set_counts(last);
    } else {
      set_counts(sum);
    }
    *sc = ratio_score();
    return 1;
  }

  // Tells whether record y of the second child rules out record x of the first, by the kind of
  // node.
  bool covers(rec y, rec x) const {
    switch (f->node_code) {
      case RULE_NOTIN: {
        if (hits->xml_tree_text)
          return u(y, HIT_FIRST_TOKEN) <= u(x, HIT_FIRST_TOKEN) &&
                 u(x, HIT_LAST_TOKEN) <= u(y, HIT_LAST_TOKEN);
        // Outside XML tree text the spans are compared through token_offsets, where token t has
        // its start at entry 2 * t and its end at 2 * t + 1. Token 7 uses entries 14 and 15.
        const d_int* o = hits->token_offsets;
        const int32_t yf = get_d_int(o, 2 * u(y, HIT_FIRST_TOKEN));
        const int32_t yl = get_d_int(o, 2 * u(y, HIT_LAST_TOKEN) + 1);
        const int32_t xf = get_d_int(o, 2 * u(x, HIT_FIRST_TOKEN));
        const int32_t xl = get_d_int(o, 2 * u(x, HIT_LAST_TOKEN) + 1);
        return yf <= xf && xl <= yl;
      }
      case RULE_NOTINSENT:
        return y[HIT_SENTENCE] == x[HIT_SENTENCE];
      case RULE_NOTINPAR:
        return y[HIT_PARAGRAPH] == x[HIT_PARAGRAPH];
      default: {
        const uint64_t n = f->distance;
        const uint64_t xf = u(x, HIT_FIRST_TOKEN), xl = u(x, HIT_LAST_TOKEN);
        const uint64_t yf = u(y, HIT_FIRST_TOKEN), yl = u(y, HIT_LAST_TOKEN);
        // Measures the gap between the nearer ends on either side. With n = 5 and x spanning 10 to
        // 12, a y that starts at 12 to 16 or ends at 6 to 10 rules x out.
        return (xl <= yf && yf < xl + n) || (yl <= xf && xf < yl + n);
      }
    }
  }

  // Keeps the records of child 0 that no record of child 1 covers. If child 1 does not hold, all
  // of them are kept, and the node holds even when there are none; if it does hold, at least one
  // record must remain.
  int eval_notin(float* sc) {
    if (truth(0) == 0) return 0;
    const bool y_holds = k > 1 && truth(1) != 0;
    for (uint32_t j = 0; j < count(0); ++j) {
      rec x = record(0, j);
      bool covered = false;
      for (uint32_t i = 0; y_holds && i < count(1) && !covered; ++i)
        covered = covers(record(1, i), x);
      if (!covered) add_new_record(x);
    }
    f->has_new_records = 1;
    if (y_holds && f->new_record_count == 0) return 0;
    set_counts(f->new_record_count);
    *sc = method == 1 || method == 2 ? score(0) : 0;
    return 1;
  }

  bool usable_head(rec r) const {
    if (f->in_parpos && u(r, HIT_PARAGRAPH) != f->parpos_context) return false;
    return !stops(r);
  }
  bool continues(rec x, rec r) const {
    if (f->in_sent && x[HIT_SENTENCE] != r[HIT_SENTENCE]) return false;
    if (f->in_par && x[HIT_PARAGRAPH] != r[HIT_PARAGRAPH]) return false;
    if (f->in_parpos && u(x, HIT_PARAGRAPH) != f->parpos_context) return false;
    if (f->in_maxpar && u(x, HIT_PARAGRAPH) >= f->maxpar_context) return false;
    if (f->in_maxsent && u(x, HIT_SENTENCE) >= f->maxsent_context) return false;
    if (f->in_start && u(x, HIT_FIRST_TOKEN) >= f->start_context) return false;
    // The distance runs from the head's last token to the first token of x, not from the previous
    // link, so all links of a chain share one upper bound.
    return static_cast<uint64_t>(u(x, HIT_FIRST_TOKEN)) <=
           static_cast<uint64_t>(u(r, HIT_LAST_TOKEN)) + f->orddist_distance;
  }

  // Builds the chain from head record r; on success, with `place`, adds the
  // group. `marks` holds per child the highest last token placed (+1, 0 =
  // none).
  bool orddist_chain(rec r, bool place, scratch_ints* chain, int32_t* marks) {
    uint32_t p = u(r, HIT_LAST_TOKEN);
    uint32_t entries = 0;
    for (uint32_t c = 1; c < k; ++c) {
      uint32_t j = first_at_least(c, uint64_t{p} + 1);
      if (j == count(c) || !continues(record(c, j), r)) return false;
      // Each child takes every record that follows without overlap before the next child gets its
      // turn. With the head ending at 4 and distance 10, a child with spans 6-6, 8-9 and 20-20
      // takes the first two, so the next child must begin between 10 and 14.
      for (; j < count(c); ++j) {
        rec x = record(c, j);
        if (u(x, HIT_FIRST_TOKEN) <= p) continue;
        if (!continues(x, r)) break;
        p = u(x, HIT_LAST_TOKEN);
        if (place) {
          if (!chain->push(static_cast<int32_t>(c)) || !chain->push(static_cast<int32_t>(j)))
            failed = true;
          ++entries;
        }
      }
    }
    if (!place) return true;
    open_group();
    add_group_record(r);
    // The chain array is shared by all heads and never cut back, even when a head fails halfway.
    // Reading only the last 2 * entries values picks out the pairs of child and record position
    // pushed for this head.
    for (uint32_t e = chain->size() - 2 * entries; e < chain->size(); e += 2) {
      const auto c = static_cast<uint32_t>((*chain)[e]);
      rec x = record(c, static_cast<uint32_t>((*chain)[e + 1]));
      const int64_t mark = marks[c];
      // A record that ends no later than one already placed for the same child is left out, so
      // chains with overlapping tails do not repeat it. The head is added before this loop and is
      // not subject to the marks.
      if (static_cast<int64_t>(u(x, HIT_LAST_TOKEN)) + 1 > mark) {
        add_group_record(x);
        marks[c] = static_cast<int32_t>(u(x, HIT_LAST_TOKEN) + 1);
      }
    }
    ++f->group_count;
    return true;
  }

  int eval_orddist(float* sc) {
    if (!all_hold() || k == 0) return 0;
    bool holds = false;
    // A trial pass that places nothing decides whether the node holds; the second pass then visits
    // all heads and emits a group for each one that succeeds.
    for (uint32_t j = 0; j < count(0) && !holds; ++j)
      if (usable_head(record(0, j))) holds = orddist_chain(record(0, j), false, nullptr, nullptr);
    if (!holds) return 0;
    scratch_ints chain(pool);
    if (!chain.ok()) return 0;
    reset_cursors();  // the cursors serve as the per-child placement marks
    // A raw pointer into child_cursors, valid as long as the array is not resized; placing groups
    // writes only to the group and record arrays.
    auto* marks = f->child_cursors->data;
    for (uint32_t j = 0; j < count(0); ++j)
      if (usable_head(record(0, j))) orddist_chain(record(0, j), true, &chain, marks);
    f->has_new_records = 1;
    set_counts(f->group_count);
    *sc = ratio_score();
    return 1;
  }

  // nearbyint follows the current rounding mode; under the default one, ties go to the even
  // neighbour, so 0.5 becomes 0 and 2.5 becomes 2.
  double round_half_even(double v) const { return std::nearbyint(v); }

  float method4_value() const {
    switch (f->weight_type) {
      case 0:
        return f->under_fixed_weight ? weighted_value_rule_frame(f) : 1.0F;
      case 1: {
        const float w = weighted_value_rule_frame(f);
        // Zero and negative values are mapped to 0 first, because converting a negative float to
        // an unsigned integer is undefined.
        const auto n = w > 0 ? static_cast<uint32_t>(w) : 0U;
        return static_cast<float>(
            round_half_even(static_cast<double>(saturation_value(n)) + 0.001));
      }
      case 2:
        return k == 0 ? 0.0F : sum_scores();
      case 3:
        return probabilistic_or_rule_frame(f);
      default:
        return 0;
    }
  }
};

}  // namespace

// Results are read from the return value, score_out and the frame. Nodes that select nothing
// themselves, such as AND and OR, leave the children's records in place, so these become the
// node's output unchanged.
int evaluate_rule_mcat_context(rule_frame* f, float* score_out, int32_t method,
                               int32_t want_positions, const mcat_term_hits* term_hits,
                               object_pool* int_pool) {
  evaluator e{f, method, want_positions, term_hits, int_pool};
  e.k = f->child_count;
  f->has_new_records = 0;
  f->new_record_count = 0;
  f->group_count = 0;
  f->occurrence_count = 0;
  f->occurrence_total = 0;
  float score = 0;
  int holds = 0;
  switch (f->node_code) {
    case RULE_AND:
      holds = e.eval_and(&score);
      break;
    case RULE_OR:
      holds = e.eval_or(&score);
      break;
    case RULE_NOT:
      holds = e.eval_not(&score);
      break;
    case RULE_MIN:
      holds = e.eval_min(&score);
      break;
    case RULE_DIST:
      holds = e.eval_dist(&score);
      break;
    case RULE_SENT:
      holds = e.eval_unit(&score, HIT_SENTENCE);
      break;
    case RULE_PAR:
      holds = e.eval_unit(&score, HIT_PARAGRAPH);
      break;
    case RULE_START:
    case RULE_END:
    case RULE_MAXPAR:
    case RULE_MAXSENT:
    case RULE_PARPOS:
      holds = e.eval_filter(&score);
      break;
    case RULE_ORD:
      holds = e.eval_ord(&score);
      break;
    case RULE_MINOC:
      holds = e.eval_minoc(&score);
      break;
    case RULE_MAXOC:
      holds = e.eval_maxoc(&score);
      break;
    case RULE_NOTIN:
    case RULE_NOTINSENT:
    case RULE_NOTINPAR:
    case RULE_NOTINDIST:
      holds = e.eval_notin(&score);
      break;
    case RULE_ORDDIST:
      holds = e.eval_orddist(&score);
      break;
    default:
      break;
  }
  // An operator can run to its end after an allocation failed, so this check overrides its
  // verdict; the records and groups may be incomplete then.
  if (e.failed) holds = 0;
  if (!holds && f->node_code != RULE_OR) score = 0;
  // Method 4 replaces whatever the operator wrote. It comes after the operator because
  // weighted_value_rule_frame reads the occurrence count set there.
  if (method == 4 && holds) score = e.method4_value() * f->weight;
  if (f->has_new_records) {
    // Swapping the pointers avoids a copy and leaves the old array as the buffer for next time.
    // The child offsets and counts still describe the old array, so the children's records must be
    // appended again before this frame is evaluated anew.
    std::swap(f->records, f->new_records);
    f->record_count = f->new_record_count;
    f->has_new_records = 0;
  }
  *score_out = score;
  return holds;
}
