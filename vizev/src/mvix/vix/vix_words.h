// vix_words: a table of 64-bit words of a full-text index's term table
// (the posting starts, and the skip pairs (vdoc, posting offset) per
// term), stored in the .idx as 64-bit words.
//
// The table is either wide (64-bit words in an mv_array, which may view a
// mapped image) or narrow (32-bit words) when every word is below 2^32
// (narrow(), or adopt() of words a reader kept in 32 bits), as the tables
// of an index whose postings are smaller than 4 GiB read from its .idx:
// half the memory, the same words, and no 64-bit copy on the way. Reading
// gives the same values in both forms; every change (push_back, mut, vec,
// mutable_data, assignment) first widens a narrow table, so that writers
// and the builder see 64-bit words as before.
//
// Thread safety: const reads may run in parallel; a change needs the table
// to itself.
#ifndef MVIX_VIX_VIX_WORDS_H
#define MVIX_VIX_VIX_WORDS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mvstd/mv_array.h"

class vix_words {
 public:
  vix_words() = default;
  vix_words(std::vector<uint64_t> v) : wide_(std::move(v)) {}  // NOLINT: as mv_array
  vix_words& operator=(std::vector<uint64_t> v) {
    wide_ = std::move(v);
    std::vector<uint32_t>().swap(narrow_);
    return *this;
  }

  std::size_t size() const { return narrow_.empty() ? wide_.size() : narrow_.size(); }
  bool empty() const { return size() == 0; }
  uint64_t operator[](std::size_t i) const { return narrow_.empty() ? wide_[i] : narrow_[i]; }
  // 1 in the narrow form.
  bool is_narrow() const { return !narrow_.empty(); }
  // The words as 32-bit words (narrow form), or null.
  const uint32_t* narrow_data() const { return narrow_.empty() ? nullptr : narrow_.data(); }
  // The 64-bit words of the wide form (null when narrow or empty), and
  // whether they view elements the table does not own.
  const uint64_t* data() const { return narrow_.empty() ? wide_.data() : nullptr; }
  bool is_view() const { return narrow_.empty() && wide_.is_view(); }
  // The wide array (empty in the narrow form).
  const mv_array<uint64_t>& wide_view() const { return wide_; }

  // The words as a reader gives them: in narrow when wide is empty (as
  // vix_stream's u64s_narrow leaves them), else in wide.
  void adopt(std::vector<uint64_t> wide, std::vector<uint32_t> narrow) {
    if (!wide.empty()) {
      *this = std::move(wide);
      return;
    }
    wide_ = std::vector<uint64_t>();
    narrow_ = std::move(narrow);
  }
  // Turns an owned wide table whose words all fit in 32 bits into the
  // narrow form; a view, an empty table or a wider word leaves it wide.
  void narrow() {
    if (!narrow_.empty() || wide_.empty() || wide_.is_view()) return;
    for (uint64_t w : wide_)
      if (w > UINT32_MAX) return;
    std::vector<uint32_t> n(wide_.begin(), wide_.end());
    narrow_.swap(n);
    wide_ = std::vector<uint64_t>();
  }

  // ---- changes (a narrow table is widened first) ----
  std::vector<uint64_t>& vec() {
    widen();
    return wide_.vec();
  }
  mv_array<uint64_t>& wide_array() {
    widen();
    return wide_;
  }
  uint64_t* mutable_data() { return vec().data(); }
  uint64_t& mut(std::size_t i) { return vec()[i]; }
  void push_back(uint64_t v) { vec().push_back(v); }
  void assign(std::size_t n, uint64_t v) { *this = std::vector<uint64_t>(n, v); }

  friend bool operator==(const vix_words& a, const vix_words& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  void widen() {
    if (narrow_.empty()) return;
    wide_ = std::vector<uint64_t>(narrow_.begin(), narrow_.end());
    std::vector<uint32_t>().swap(narrow_);
  }
  mv_array<uint64_t> wide_;
  std::vector<uint32_t> narrow_;  // empty unless narrow
};

#endif  // MVIX_VIX_VIX_WORDS_H
