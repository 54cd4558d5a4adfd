// vix_packed: a read-only sequence of unsigned words held in few bits: per
// block of 64 words, the block's smallest word and, per word, its excess
// over it in as many bits as the block's largest excess needs. The term
// table's columns (rising posting and skip starts, vdoc counts, last
// vdocs, skip pairs) and the rising starts of the document table and the
// concordance take from a fifth to a little over half of their 32-bit size
// this way, and a word is read by one load, a shift and a mask.
//
// Thread safety: const reads may run in parallel; pack() needs the object
// to itself.
#ifndef MVIX_VIX_VIX_PACKED_H
#define MVIX_VIX_VIX_PACKED_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class vix_packed {
 public:
  // The widest excess a block may hold: a word then lies within the eight
  // bytes loaded from its first byte.
  static constexpr unsigned kMaxBits = 56;
  static constexpr std::size_t kBlock = 64;

  // Packs the n words get(0), ..., get(n - 1) (each read twice), replacing
  // the contents. False, leaving the object empty, when a block's excess
  // needs more than kMaxBits bits.
  template <class Get>
  bool pack(std::size_t n, Get get) {
    *this = vix_packed();
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<uint64_t> base(blocks), meta(blocks);
    uint64_t bits = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t from = b * kBlock, to = std::min(n, from + kBlock);
      uint64_t low = UINT64_MAX, high = 0;
      for (std::size_t i = from; i < to; ++i) {
        const uint64_t w = get(i);
        low = std::min(low, w);
        high = std::max(high, w);
      }
      const auto width = static_cast<unsigned>(std::bit_width(high - low));
      if (width > kMaxBits) return false;
      base[b] = low;
      meta[b] = bits | (uint64_t{width} << kWidthShift);
      bits += uint64_t{width} * (to - from);
    }
    // Eight bytes past the last word's first byte are always there to load.
    std::vector<uint8_t> data(static_cast<std::size_t>(bits / 8) + 9, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
      const unsigned width = static_cast<unsigned>(meta[b] >> kWidthShift);
      uint64_t at = meta[b] & kBitMask;
      const std::size_t from = b * kBlock, to = std::min(n, from + kBlock);
      for (std::size_t i = from; i < to; ++i, at += width) {
        uint64_t x = 0;
        std::memcpy(&x, data.data() + at / 8, 8);
        x = little(little(x) | ((get(i) - base[b]) << (at % 8)));
        std::memcpy(data.data() + at / 8, &x, 8);
      }
    }
    base_ = std::move(base);
    meta_ = std::move(meta);
    data_ = std::move(data);
    size_ = n;
    return true;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes held.
  std::size_t bytes() const { return 8 * (base_.size() + meta_.size()) + data_.size(); }

  // Word i. REQUIRES: i < size().
  uint64_t operator[](std::size_t i) const {
    const std::size_t b = i / kBlock;
    const uint64_t meta = meta_[b];
    const auto width = static_cast<unsigned>(meta >> kWidthShift);
    const uint64_t at = (meta & kBitMask) + (i % kBlock) * width;
    uint64_t x = 0;
    std::memcpy(&x, data_.data() + at / 8, 8);
    return base_[b] + ((little(x) >> (at % 8)) & ((uint64_t{1} << width) - 1));
  }

 private:
  // The eight bytes of x read (or written) as a little-endian word.
  static uint64_t little(uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(x);
    return x;
  }
  // meta: the block's first bit in data (low 56 bits) and its width.
  static constexpr unsigned kWidthShift = 56;
  static constexpr uint64_t kBitMask = (uint64_t{1} << kWidthShift) - 1;
  std::vector<uint64_t> base_, meta_;
  std::vector<uint8_t> data_;
  std::size_t size_ = 0;
};

#endif  // MVIX_VIX_VIX_PACKED_H
