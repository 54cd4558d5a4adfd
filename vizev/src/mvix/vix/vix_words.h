// vix_words: a table of 64-bit words of a full-text index's term table
// (the posting starts, and the skip pairs (vdoc, posting offset) per
// term), stored in the .idx as 64-bit words; vix_u32s: a column of 32-bit
// words of the same table (last vdocs, vdoc counts, skip starts).
//
// A vix_words table is either wide (64-bit words in an mv_array, which may
// view a mapped image) or narrow (32-bit words) when every word is below
// 2^32 (narrow(), or adopt() of words a reader kept in 32 bits), as the
// tables of an index whose postings are smaller than 4 GiB read from its
// .idx: half the memory, the same words, and no 64-bit copy on the way.
// Either table may also be packed (pack(): vix_packed.h; the skip pairs
// with their vdocs and offsets packed apart, stride 2), as the reader of
// the .idx leaves them. Reading gives the same values in every form;
// every change (push_back, mut, vec, mutable_data, assignment, the arrays)
// first turns a narrow or packed table back into its plain array, so that
// writers and the builder see the words as before.
//
// Thread safety: const reads may run in parallel; a change needs the table
// to itself.
#ifndef MVIX_VIX_VIX_WORDS_H
#define MVIX_VIX_VIX_WORDS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mvix/vix/vix_packed.h"
#include "mvstd/mv_array.h"

// Whether two columns (below) read the same words, whatever their forms.
template <class Column>
bool same_words(const Column& a, const Column& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

class vix_words {
 public:
  vix_words() = default;
  vix_words(std::vector<uint64_t> v) : wide_(std::move(v)) {}  // NOLINT: as mv_array
  vix_words& operator=(std::vector<uint64_t> v) {
    wide_ = std::move(v);
    std::vector<uint32_t>().swap(narrow_);
    drop_packed();
    return *this;
  }

  std::size_t size() const {
    return packed_size_ != 0 ? packed_size_ : narrow_.empty() ? wide_.size() : narrow_.size();
  }
  bool empty() const { return size() == 0; }
  uint64_t operator[](std::size_t i) const {
    if (packed_size_ != 0) return stride_ == 1 ? packed_[0][i] : packed_[i % 2][i / 2];
    return narrow_.empty() ? wide_[i] : narrow_[i];
  }
  // 1 in the narrow form.
  bool is_narrow() const { return !narrow_.empty(); }
  // 1 in the packed form.
  bool is_packed() const { return packed_size_ != 0; }
  // The words as 32-bit words (narrow form), or null.
  const uint32_t* narrow_data() const { return narrow_.empty() ? nullptr : narrow_.data(); }
  // The 64-bit words of the wide form (null when narrow, packed or empty),
  // and whether they view elements the table does not own.
  const uint64_t* data() const {
    return narrow_.empty() && packed_size_ == 0 ? wide_.data() : nullptr;
  }
  bool is_view() const { return narrow_.empty() && packed_size_ == 0 && wide_.is_view(); }
  // The wide array (empty in the narrow and packed forms).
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
    drop_packed();
  }
  // Packs an owned table (vix_packed.h): with stride 2 its even and its odd
  // words apart. A view, an empty or packed table, a table that packing
  // would not make smaller or a block too wide to pack stay as they are.
  void pack(unsigned stride = 1) {
    if (packed_size_ != 0 || empty() || is_view() || (stride != 1 && stride != 2)) return;
    const std::size_t n = size();
    vix_packed parts[2];
    std::size_t bytes = 0;
    for (unsigned s = 0; s < stride; ++s) {
      if (!parts[s].pack((n - s + stride - 1) / stride,
                         [&](std::size_t i) { return (*this)[i * stride + s]; }))
        return;
      bytes += parts[s].bytes();
    }
    if (bytes >= n * (narrow_.empty() ? 8 : 4)) return;
    packed_[0] = std::move(parts[0]);
    packed_[1] = std::move(parts[1]);
    stride_ = stride;
    packed_size_ = n;
    wide_ = std::vector<uint64_t>();
    std::vector<uint32_t>().swap(narrow_);
  }
  // Turns an owned wide table whose words all fit in 32 bits into the
  // narrow form; a view, an empty or packed table or a wider word leaves
  // it as it is.
  void narrow() {
    if (packed_size_ != 0 || !narrow_.empty() || wide_.empty() || wide_.is_view()) return;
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
  void clear() { *this = std::vector<uint64_t>(); }

  friend bool operator==(const vix_words& a, const vix_words& b) { return same_words(a, b); }

 private:
  void widen() {
    if (packed_size_ != 0) {
      std::vector<uint64_t> w(packed_size_);
      for (std::size_t i = 0; i < w.size(); ++i) w[i] = (*this)[i];
      drop_packed();
      wide_ = std::move(w);
      return;
    }
    if (narrow_.empty()) return;
    wide_ = std::vector<uint64_t>(narrow_.begin(), narrow_.end());
    std::vector<uint32_t>().swap(narrow_);
  }
  void drop_packed() {
    packed_[0] = vix_packed();
    packed_[1] = vix_packed();
    packed_size_ = 0;
  }
  mv_array<uint64_t> wide_;
  std::vector<uint32_t> narrow_;  // empty unless narrow
  // Packed: the words (stride 1), or the even and the odd words (stride 2).
  vix_packed packed_[2];
  std::size_t packed_size_ = 0;  // 0 unless packed
  unsigned stride_ = 1;
};

// A column of 32-bit words: an mv_array (which may view a mapped image),
// or packed (pack()). Reading gives the same words in both forms; every
// change, and the array itself, first unpacks it.
class vix_u32s {
 public:
  vix_u32s() = default;
  vix_u32s(std::vector<uint32_t> v) : plain_(std::move(v)) {}  // NOLINT: as mv_array
  vix_u32s& operator=(std::vector<uint32_t> v) {
    plain_ = std::move(v);
    packed_ = vix_packed();
    return *this;
  }

  std::size_t size() const { return packed_.empty() ? plain_.size() : packed_.size(); }
  bool empty() const { return size() == 0; }
  uint32_t operator[](std::size_t i) const {
    return packed_.empty() ? plain_[i] : static_cast<uint32_t>(packed_[i]);
  }
  bool is_packed() const { return !packed_.empty(); }
  // The words of the plain form (null when packed), and whether they view
  // elements the column does not own.
  const uint32_t* data() const { return packed_.empty() ? plain_.data() : nullptr; }
  bool is_view() const { return packed_.empty() && plain_.is_view(); }

  // Packs an owned column (vix_packed.h); a view, an empty column or one
  // that packing would not make smaller stays as it is.
  void pack() {
    if (!packed_.empty() || plain_.empty() || plain_.is_view()) return;
    vix_packed p;
    if (!p.pack(plain_.size(), [&](std::size_t i) { return uint64_t{plain_[i]}; }) ||
        p.bytes() >= 4 * plain_.size())
      return;
    packed_ = std::move(p);
    plain_ = std::vector<uint32_t>();
  }

  // ---- changes (a packed column is unpacked first) ----
  mv_array<uint32_t>& array() {
    if (!packed_.empty()) {
      std::vector<uint32_t> v(packed_.size());
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(packed_[i]);
      packed_ = vix_packed();
      plain_ = std::move(v);
    }
    return plain_;
  }
  std::vector<uint32_t>& vec() { return array().vec(); }
  uint32_t& mut(std::size_t i) { return vec()[i]; }
  void push_back(uint32_t v) { vec().push_back(v); }
  void resize(std::size_t n, uint32_t v = 0) { array().resize(n, v); }
  void assign(std::size_t n, uint32_t v) { *this = std::vector<uint32_t>(n, v); }

  friend bool operator==(const vix_u32s& a, const vix_u32s& b) { return same_words(a, b); }

 private:
  mv_array<uint32_t> plain_;
  vix_packed packed_;  // empty unless packed
};

#endif  // MVIX_VIX_VIX_WORDS_H
