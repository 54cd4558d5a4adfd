// Chunked building of TR_L143 transducers from line files.
#include "mvfs/tr_l143_chunks.h"

#include <functional>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/pair_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_props.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_l143_lines.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

struct work_objects {
  plmr* pool1 = new_plmr(10000);
  plmr* pool2 = new_plmr(10000);
  pair_lset* pairs = new_pair_lset(200000);
  hash_lset* labels = new_hash_lset(10000, 20000);
  ~work_objects() {
    free_plmr(pool1);
    free_plmr(pool2);
    free_pair_lset(pairs);
    free_hash_lset(labels);
  }
  bool ok() const { return pool1 && pool2 && pairs && labels; }
};

// One transducer per stack slot; slots above the stack keep cleared ones.
class chunk_stack {
 public:
  explicit chunk_stack(std::function<TR_L143*()> make) : make_(std::move(make)) {}
  ~chunk_stack() {
    for (TR_L143* t : slots_) free_tr_l143(t, 0);
  }

  // The transducer in slot i, created when the slot is empty.
  TR_L143* at(size_t i) {
    if (slots_.size() <= i) {
      slots_.resize(i + 1, nullptr);
      levels_.resize(i + 1, 0);
    }
    if (slots_[i] == nullptr) slots_[i] = make_();
    return slots_[i];
  }
  size_t height = 0;

  // Unites the top two into the slot above them, minimizes, and leaves the
  // union in the lower operand's slot (one level up) with the cleared lower
  // operand above the new top. Returns false when memory ran out.
  bool merge_top(work_objects* w) {
    const size_t lo = height - 2, hi = height - 1;
    TR_L143* dest = at(height);
    if (dest == nullptr) return false;
    unify_into_tr_l143(dest, slots_[lo], slots_[hi], w->pairs);
    gmnm_tr_l143(dest, 1, w->pool1, w->pool2, w->labels);
    clear_tr_l143(slots_[lo]);
    clear_tr_l143(slots_[hi]);
    TR_L143* lower = slots_[lo];
    slots_[lo] = dest;
    slots_[height] = lower;
    levels_[lo] += 1;
    height -= 1;
    return true;
  }
  uint32_t level(size_t i) const { return levels_[i]; }
  void set_level(size_t i, uint32_t v) { levels_[i] = v; }
  // Takes the transducer out of slot i.
  TR_L143* take(size_t i) {
    TR_L143* t = slots_[i];
    slots_[i] = nullptr;
    return t;
  }

 private:
  std::function<TR_L143*()> make_;
  std::vector<TR_L143*> slots_;
  std::vector<uint32_t> levels_;
};

TR_L143* build_in_chunks(FILE* file, uint32_t lines_per_chunk,
                         const std::function<TR_L143*()>& make,
                         const std::function<int(TR_L143*, plmr*)>& fill) {
  work_objects w;
  if (!w.ok()) return nullptr;
  chunk_stack stack(make);
  if (stack.at(0) == nullptr) return nullptr;
  p_diag("0...");
  uint64_t total = 0;
  while (!feof(file)) {
    TR_L143* t = stack.at(stack.height);
    if (t == nullptr) return nullptr;
    if (!fill(t, w.pool1)) return nullptr;
    reset_plmr(w.pool1);
    total += lines_per_chunk;
    p_diag("%llu...", static_cast<unsigned long long>(total));
    gmnm_tr_l143(t, 1, w.pool1, w.pool2, w.labels);
    stack.set_level(stack.height, 1);
    stack.height += 1;
    while (stack.height >= 2 && stack.level(stack.height - 1) == stack.level(stack.height - 2))
      if (!stack.merge_top(&w)) return nullptr;
  }
  while (stack.height > 1)
    if (!stack.merge_top(&w)) return nullptr;
  TR_L143* result = stack.take(0);
  if (result == nullptr) return nullptr;
  gmnm_tr_l143(result, 1, w.pool1, w.pool2, w.labels);
  p_diag("done.\n");
  result->props->acyclic = 1;
  result->props->minimal = 1;
  return result;
}

}  // namespace

TR_L143* build_tr_l143_in_chunks(FILE* file, uint32_t lines_per_chunk, char separator,
                                 uint32_t flag) {
  return build_in_chunks(
      file, lines_per_chunk, [] { return new_tr_l143(10000); },
      [&](TR_L143* t, plmr* pool) {
        return lst_tr_l143_buff(t, file, separator, flag, pool, lines_per_chunk);
      });
}

TR_L143* build_mul_l4_in_chunks(FILE* file, uint32_t lines_per_chunk, char first_separator,
                                char second_separator, uint32_t alphabet_kind,
                                alph_o* alphabet_list, ALP_DIC_D143* alphabet_source) {
  auto make = [&]() -> TR_L143* {
    TR_L143* t = new_tr_l143(10000);
    if (t == nullptr) return nullptr;
    if (alphabet_list != nullptr) {
      t->output_kind = TR_L143_OUT_ALPH;
      t->output_alph = alphabet_list;
      ref_take_unowned(alphabet_list->refcount, alphabet_list->owner);
    } else if (alphabet_source != nullptr) {
      t->output_kind = TR_L143_OUT_STRING;
      t->output_dic = alphabet_source;
      ref_take_unowned(alphabet_source->refcount, alphabet_source->owner);
    }
    return t;
  };
  return build_in_chunks(file, lines_per_chunk, make, [&](TR_L143* t, plmr* pool) {
    return lst_mul_l4_buff(t, file, first_separator, second_separator, alphabet_kind, pool,
                           lines_per_chunk);
  });
}
