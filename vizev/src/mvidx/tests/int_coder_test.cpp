// The canonical integer code: worked code lengths and codes, block and word
// stream round trips against the original values, the code file and its
// refusal of damaged files.
#include "mvidx/int_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_postings.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

std::vector<uint32_t> decode_all(const int_coder* c, const d_string* bytes, uint32_t count) {
  d_int_own out(new_d_int(4));
  const uint32_t n =
      decode_block_int_coder(out.get(), reinterpret_cast<const uint8_t*>(get_d_string(bytes)),
                             length_d_string(bytes), count, c);
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(static_cast<uint32_t>(get_d_int(out.get(), i)));
  return v;
}

TEST(IntCoder, FrequenciesOneOneTwoGiveLengthsTwoTwoOne) {
  int_coder_own c(new_int_coder(8));
  const uint32_t values[] = {10, 20, 30, 30};
  ASSERT_EQ(build_int_coder_values(values, 4, c.get()), 1);
  ASSERT_EQ(c->nb_symbols, 3u);
  EXPECT_EQ(c->code_lengths, (std::vector<uint32_t>{2, 2, 1}));
  EXPECT_EQ(c->codes, (std::vector<uint64_t>{0b00, 0b01, 0b1}));
  EXPECT_EQ(c->first_codes[2], 0u);
  EXPECT_EQ(c->first_codes[1], 1u);
  // 30 10 20 30 -> 1 00 01 1 = 1000 1100 -> one byte 0x8C
  d_string_own out(new_d_string(4));
  const uint32_t seq[] = {30, 10, 20, 30};
  ASSERT_EQ(encode_block_int_coder(out.get(), seq, 4, c.get()), 1u);
  EXPECT_EQ(static_cast<uint8_t>(get_d_string(out.get())[0]), 0x8C);
  EXPECT_EQ(decode_all(c.get(), out.get(), 4), std::vector<uint32_t>(seq, seq + 4));
}

// The worked code of the test above (10 -> 00, 20 -> 01, 30 -> 1): 30 10 20
// 30 is the six bits 100011. In words they stand at the top (0x8C000000), or
// at the bottom as shifted in (0x23); decoding without the count reads the
// 26 zero bits of padding as thirteen 10s. The exact byte count is the index
// of the byte being filled.
TEST(IntCoder, WordVariantsOfTheWorkedCode) {
  int_coder_own c(new_int_coder(8));
  const uint32_t values[] = {10, 20, 30, 30};
  ASSERT_EQ(build_int_coder_values(values, 4, c.get()), 1);
  const uint32_t seq[] = {30, 10, 20, 30};
  d_string_own out(new_d_string(4));
  EXPECT_EQ(encode_block_int_coder_exact(out.get(), seq, 4, c.get()), 0u);
  EXPECT_EQ(static_cast<uint8_t>(get_d_string(out.get())[0]), 0x8C);
  auto words_of = [&](auto encode) {
    FILE* in = tmpfile();
    write_u32_array(in, seq, 4);
    rewind(in);
    FILE* words = tmpfile();
    EXPECT_EQ(encode(words, in, c.get()), 4);
    rewind(words);
    uint32_t w = 0;
    EXPECT_EQ(fread(&w, 4, 1, words), 1u);
    fclose(in);
    return std::make_pair(w, words);
  };
  auto [top, top_words] = words_of(encode_stream_int_coder);
  EXPECT_EQ(top, 0x8C000000u);
  auto [low, low_words] = words_of(encode_stream_int_coder_low);
  EXPECT_EQ(low, 0x23u);
  fclose(low_words);
  rewind(top_words);
  FILE* back = tmpfile();
  ASSERT_EQ(decode_stream_int_coder_all(back, top_words, c.get()), 17);
  rewind(back);
  std::vector<uint32_t> got(17);
  ASSERT_EQ(fread(got.data(), 4, 17, back), 17u);
  std::vector<uint32_t> want(seq, seq + 4);
  want.resize(17, 10);
  EXPECT_EQ(got, want);
  fclose(back);
  fclose(top_words);
}

TEST(IntCoder, CodesEndingOnAByteBoundaryLeaveOneZeroByteAndNoExtraValue) {
  int_coder_own c(new_int_coder(8));
  const uint32_t values[] = {10, 20, 30, 30};
  ASSERT_EQ(build_int_coder_values(values, 4, c.get()), 1);
  // 8 bits of code: 30 x8 -> 11111111, then a padding byte.
  const std::vector<uint32_t> seq(8, 30);
  d_string_own out(new_d_string(4));
  ASSERT_EQ(encode_block_int_coder(out.get(), seq.data(), seq.size(), c.get()), 2u);
  EXPECT_EQ(get_d_string(out.get())[1], 0);
  // The zero padding would read as 10 10 10 10 without the count.
  EXPECT_EQ(decode_all(c.get(), out.get(), 8), seq);
}

TEST(IntCoder, SingleSymbolStreamRoundTrips) {
  int_coder_own c(new_int_coder(8));
  const std::vector<uint32_t> seq(13, 77);
  ASSERT_EQ(build_int_coder_values(seq.data(), seq.size(), c.get()), 1);
  EXPECT_EQ(c->code_lengths, (std::vector<uint32_t>{1}));
  d_string_own out(new_d_string(4));
  ASSERT_EQ(encode_block_int_coder(out.get(), seq.data(), seq.size(), c.get()), 2u);
  EXPECT_EQ(decode_all(c.get(), out.get(), 13), seq);
}

TEST(IntCoder, RandomListsRoundTripThroughBlocksWordsAndTheCodeFile) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const size_t n = 1 + rng() % 3000;
    std::geometric_distribution<uint32_t> geo(0.05 + 0.04 * (round % 5));
    std::vector<uint32_t> values(n);
    for (auto& v : values) v = round % 3 == 0 ? static_cast<uint32_t>(rng()) : geo(rng);
    int_coder_own built(new_int_coder(16));
    ASSERT_EQ(build_int_coder_values(values.data(), n, built.get()), 1);
    // Kraft sum of a complete prefix code is 1 (for two or more symbols).
    if (built->nb_symbols > 1) {
      double kraft = 0;
      for (uint32_t len : built->code_lengths) kraft += std::ldexp(1.0, -static_cast<int>(len));
      EXPECT_DOUBLE_EQ(kraft, 1.0);
    }
    // Through the code file: the read coder decodes what the built one encoded.
    FILE* f = tmpfile();
    ASSERT_EQ(write_int_coder(f, built.get()), 1);
    rewind(f);
    int_coder_own read(new_int_coder(16));
    ASSERT_EQ(read_int_coder(f, read.get()), 1);
    fclose(f);
    d_string_own out(new_d_string(4));
    encode_block_int_coder(out.get(), values.data(), n, built.get());
    EXPECT_EQ(decode_all(read.get(), out.get(), static_cast<uint32_t>(n)), values);

    // Word streams, twice in a row: each stream has its own bit reader.
    FILE* in = tmpfile();
    write_u32_array(in, values.data(), n);
    FILE* words = tmpfile();
    rewind(in);
    ASSERT_EQ(encode_stream_int_coder(words, in, built.get()), static_cast<int64_t>(n));
    ASSERT_EQ(encode_stream_int_coder(words, (rewind(in), in), built.get()),
              static_cast<int64_t>(n));
    rewind(words);
    for (int pass = 0; pass < 2; ++pass) {
      FILE* back = tmpfile();
      ASSERT_EQ(decode_stream_int_coder(back, words, static_cast<uint32_t>(n), read.get()),
                static_cast<int64_t>(n));
      rewind(back);
      std::vector<uint32_t> got(n);
      ASSERT_EQ(fread(got.data(), 4, n, back), n);
      EXPECT_EQ(got, values) << "stream " << pass;
      fclose(back);
    }
    fclose(in);
    fclose(words);
  }
}

TEST(IntCoder, BlockAndStreamFileToolsRoundTrip) {
  std::mt19937 rng(3);
  std::vector<uint32_t> values(250000);
  for (auto& v : values) v = rng() % 1000;
  for (int tool = 0; tool < 2; ++tool) {
    FILE* in = tmpfile();
    write_u32_array(in, values.data(), values.size());
    rewind(in);
    FILE* packed = tmpfile();
    ASSERT_EQ(tool == 0 ? compress_blocks(packed, in) : compress_stream(packed, in), 1);
    rewind(packed);
    FILE* out = tmpfile();
    ASSERT_EQ(tool == 0 ? decompress_blocks(out, packed) : decompress_stream(out, packed), 1);
    rewind(out);
    std::vector<uint32_t> got(values.size());
    ASSERT_EQ(fread(got.data(), 4, got.size(), out), got.size());
    EXPECT_EQ(got, values);
    fclose(in);
    fclose(packed);
    fclose(out);
  }
}

TEST(IntCoder, DamagedCodeFilesAreRefused) {
  int_coder_own c(new_int_coder(8));
  const uint32_t values[] = {1, 2, 3, 3, 4, 4, 4, 4};
  ASSERT_EQ(build_int_coder_values(values, 8, c.get()), 1);
  FILE* f = tmpfile();
  ASSERT_EQ(write_int_coder(f, c.get()), 1);
  const long size = ftell(f);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  rewind(f);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  vizev_testing::recording_handler rec;
  auto try_read = [&](const std::vector<uint8_t>& b) {
    FILE* g = stream_bytes::stream_of(std::string(b.begin(), b.end()));
    if (g == nullptr) return -1;
    int_coder_own r(new_int_coder(8));
    const int ok = read_int_coder(g, r.get());
    fclose(g);
    return ok;
  };
  EXPECT_EQ(try_read(bytes), 1);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    rec.clear();
    EXPECT_EQ(try_read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut))),
              0);
    EXPECT_TRUE(rec.saw(0, "Invalid integer code file\n"));
  }
  // Altered tables: a length count, a first code, a symbol number out of range.
  for (size_t word = 0; word + 4 <= bytes.size(); word += 4) {
    std::vector<uint8_t> b = bytes;
    b[word] = static_cast<uint8_t>(b[word] + 9);
    if (word < 4 || (word >= 8 && word < 8 + 4 * 4)) continue;  // counts and values are free
    rec.clear();
    EXPECT_EQ(try_read(b), 0) << "word " << word / 4;
  }
}

// A code of no symbols has no lengths: the writer's form reads, and a
// count of symbols of length 0 (which the bytes could not hold: a 60-byte
// file asking for gigabytes) or a first code is refused before anything is
// sized from it.
TEST(IntCoder, EmptyCodeWithCountsIsRefused) {
  struct row {
    const char* what;
    std::vector<uint32_t> words;
    int accepted;
  };
  const row rows[] = {
      {"empty", {0, 0, 0, 0, 0}, 1},
      {"symbols of length 0", {0, 0, 0, 0, 0xE7000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"a first code", {0, 0, 0, 7, 0}, 0},
      {"a length and no symbols", {0, 0, 1, 0, 0, 0, 0}, 0},
      {"more symbols than bytes", {0, 1, 5, 1, 0, 0, 0, 0xFFFFFFFFu, 0}, 0},
  };
  vizev_testing::recording_handler rec;
  for (const row& r : rows) {
    rec.clear();
    FILE* g = stream_bytes::stream_of(
        std::string(reinterpret_cast<const char*>(r.words.data()), 4 * r.words.size()));
    ASSERT_NE(g, nullptr);
    int_coder_own c(new_int_coder(8));
    EXPECT_EQ(read_int_coder(g, c.get()), r.accepted) << r.what;
    fclose(g);
    if (!r.accepted) {
      EXPECT_TRUE(rec.saw(0, "Invalid integer code file\n")) << r.what;
    }
  }
}

}  // namespace

namespace {

// An index whose three words have ".tc" lists (the second empty), read
// plain, then compressed into ".tcz" and ".idxz" and read again.
TEST(IntCoder, CompressedTcListsReadAsThePlainOnes) {
  mvidx_testing::temp_folder dir;
  const std::vector<std::vector<uint32_t>> lists = {
      {7, 7, 9, 100000, 7}, {}, {9, 9, 9, 1, 2, 3, 7, 4000000000u}};
  {
    FILE* f = std::fopen((dir / "ix.tc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& l : lists)
      for (uint32_t v : l) write_u32(f, v);
    ASSERT_EQ(fclose_file(f), 0);
  }
  mv_index_own x(new_mv_index());
  x->index_name = dir / "ix";
  x->nb_words = 3;
  x->tc_present = 1;
  x->tc_pos = {0, 5, 5};
  x->tc_count = {5, 0, 8};
  x->tc_file = std::fopen((dir / "ix.tc").c_str(), "rb");
  ASSERT_NE(x->tc_file, nullptr);
  std::vector<uint32_t> got;
  for (uint32_t w = 0; w < 3; ++w) {
    EXPECT_EQ(read_tc_list(&got, w, x.get()), lists[w].size()) << w;
    EXPECT_EQ(got, lists[w]) << w;
  }
  EXPECT_EQ(read_tc_list(&got, 3, x.get()), 0u);
  ASSERT_EQ(compress_tc_mv_index(x.get()), 1);
  EXPECT_EQ(x->tc_compressed, 1u);
  for (uint32_t w = 0; w < 3; ++w) {
    EXPECT_EQ(read_tc_list(&got, w, x.get()), lists[w].size()) << w;
    EXPECT_EQ(got, lists[w]) << w;
  }
  // The record of ".idxz" (after its header words 0 and 298338) gives the
  // same lists over ".tcz".
  FILE* f = std::fopen((dir / "ix.idxz").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint32_t head[2] = {9, 9};
  ASSERT_EQ(std::fread(head, 4, 2, f), 2u);
  EXPECT_EQ(head[0], 0u);
  EXPECT_EQ(head[1], MV_INDEX_TYPE);
  mv_index_own back(read_idx_mv_index(f));
  ASSERT_EQ(fclose_file(f), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->tc_compressed, 1u);
  EXPECT_EQ(back->tc_pos, x->tc_pos);
  EXPECT_EQ(back->tc_count, x->tc_count);
  back->tc_file = std::fopen((dir / "ix.tcz").c_str(), "rb");
  ASSERT_NE(back->tc_file, nullptr);
  for (uint32_t w = 0; w < 3; ++w) {
    EXPECT_EQ(read_tc_list(&got, w, back.get()), lists[w].size()) << w;
    EXPECT_EQ(got, lists[w]) << w;
  }
  // A list whose count says more than its bytes hold reads as none.
  back->tc_count[2] = 5;
  EXPECT_EQ(read_tc_list(&got, 2, back.get()), 0u);
  EXPECT_TRUE(got.empty());
  // An index already compressed is not compressed again.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(compress_tc_mv_index(x.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

// The heap checks over hand-made pointer heaps (values in slots 4 .. 6),
// then over random heaps against a brute-force reading of the heap rule.
TEST(IntCoder, HeapChecks) {
  struct heap_case {
    std::vector<uint64_t> slots;
    int ordered;
    const char* message;
  };
  const heap_case cases[] = {
      {{0, 4, 5, 6, 1, 2, 3}, 1, ""},
      {{0, 5, 4, 6, 1, 2, 3}, 0, "check heap: n=3 i=1 root=2 left=1\n"},
      {{0, 5, 6, 4, 1, 2, 3}, 0, "check heap: n=3 i=1 root=2 right=1\n"},
      {{0, 4, 4, 4, 7, 0, 0}, 1, ""},
      {{0, 4, 9, 6, 1, 2, 3}, 0, "check heap: n=3 i=2 outside\n"},
  };
  for (const heap_case& c : cases) {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(check_heap(c.slots, 3), c.ordered) << c.message;
    if (c.ordered == 0) {
      EXPECT_TRUE(rec.saw(MV_ERROR, c.message)) << c.message;
    }
  }
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { print_heap(f, cases[1].slots, 3); }),
            "1:5=2\n2:4=1\n3:6=3\n");
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 1 + rng() % 9;
    std::vector<uint64_t> a(2 * n + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
      a[n + 1 + i] = rng() % 4;
      a[1 + i] = n + 1 + i;
    }
    std::shuffle(a.begin() + 1, a.begin() + 1 + n, rng);
    bool ordered = true;
    for (uint32_t i = 2; i <= n; ++i) ordered = ordered && a[a[i / 2]] <= a[a[i]];
    vizev_testing::recording_handler rec;
    EXPECT_EQ(check_heap(a, n), ordered ? 1 : 0);
  }
}

}  // namespace
