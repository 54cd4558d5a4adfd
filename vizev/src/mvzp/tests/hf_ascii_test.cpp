/*
 * Checks byte-wise Huffman codes against known words, an independent cost computation and round
 * trips. The tests build a code from 256 counts, append words to a bit vector at a running bit
 * position, and decode from the same vector by advancing with the length that each decode reports.
 * One encoded text then serves as the yardstick for codes that went through streams, buffers,
 * copies and relocated images: whatever comes back has to decode the same bits. The remaining
 * tests cover refused input, the coder for whole files and the printing of coded lines.
 */
#include "mvzp/hf_ascii.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <queue>
#include <random>

#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvzp/bit_vector.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using hf_own = std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>>;
using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;

// The word sits in the low l bits of w, so the loop runs from bit l - 1 down to 0 and the string
// reads first bit first. With w = 1 and l = 2 it gives "01", keeping the leading zero that the
// number alone would lose.
std::string word(const HF_ASCII* c, uint32_t byte) {
  uint32_t l = 0;
  const uint32_t w = code_of_byte_hf_ascii(&l, byte, c);
  std::string s;
  for (uint32_t b = l; b-- > 0;) s += (w >> b) & 1 ? '1' : '0';
  return s;
}

// Optimal total cost of a Huffman code (independent reference).
uint64_t reference_cost(const uint32_t* counts) {
  // Each merge puts one more bit on the symbols below it, so the sum of the merged weights equals
  // the sum of count times length. Counts 1, 1, 2 merge to 2 and then 4, cost 6, which matches
  // words of 2, 2 and 1 bits.
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
  int n = 0;
  for (int b = 0; b < 256; ++b)
    if (counts[b]) q.push(counts[b]), ++n;
  // A lone symbol has nothing to merge with, yet its word is still one bit long, so its cost is
  // its count and not 0.
  if (n < 2) return n == 1 ? q.top() : 0;
  uint64_t cost = 0;
  while (q.size() > 1) {
    uint64_t a = q.top();
    q.pop();
    uint64_t b = q.top();
    q.pop();
    cost += a + b;
    q.push(a + b);
  }
  return cost;
}

TEST(HfAscii, SmallExamplesBitForBit) {
  {
    uint32_t counts[256] = {0};
    counts['a'] = 7;
    hf_own c(build_hf_ascii(counts));
    // One used byte still gives a code of two entries: byte 0 joins as a partner, so that both
    // one-bit words are taken.
    ASSERT_EQ(c->n, 2u);
    EXPECT_EQ(c->index_of_byte['a'], 0u);
    EXPECT_EQ(c->index_of_byte[0], 1u);
    EXPECT_EQ(word(c.get(), 'a'), "0");
    EXPECT_EQ(word(c.get(), 0), "1");
  }
  {
    uint32_t counts[256] = {0};
    counts[0] = 3;
    hf_own c(build_hf_ascii(counts));
    // Byte 0 is the used one here and cannot be its own partner, so byte 1 takes the second place.
    EXPECT_EQ(c->byte_of_index[1], 1);
  }
  {
    uint32_t counts[256] = {0};
    hf_own c(build_hf_ascii(counts));
    EXPECT_EQ(word(c.get(), 0), "0");
    EXPECT_EQ(word(c.get(), 1), "1");
  }
  {
    uint32_t counts[256] = {0};
    counts['a'] = 1;
    counts['b'] = 1;
    counts['c'] = 2;
    hf_own c(build_hf_ascii(counts));
    EXPECT_EQ(c->max_length, 2u);
    // The two 2-bit words 00 and 01 fill the subtree under 0, so the 1-bit words start at 1. No
    // word has length 0, which is marked by MV_NONE.
    EXPECT_EQ(c->first_code[2], 0u);
    EXPECT_EQ(c->first_code[1], 1u);
    EXPECT_EQ(c->first_code[0], MV_NONE);
    EXPECT_EQ(word(c.get(), 'a'), "00");
    EXPECT_EQ(word(c.get(), 'b'), "01");
    EXPECT_EQ(word(c.get(), 'c'), "1");
  }
  {
    // Equal counts: a complete tree of depth 2, codes in index order.
    uint32_t counts[256] = {0};
    for (int b : {'w', 'x', 'y', 'z'}) counts[b] = 5;
    hf_own c(build_hf_ascii(counts));
    EXPECT_EQ(word(c.get(), 'w'), "00");
    EXPECT_EQ(word(c.get(), 'x'), "01");
    EXPECT_EQ(word(c.get(), 'y'), "10");
    EXPECT_EQ(word(c.get(), 'z'), "11");
  }
}

TEST(HfAscii, RandomCountsGiveOptimalCompleteCodes) {
  std::mt19937 g(3);
  for (int t = 0; t < 200; ++t) {
    uint32_t counts[256] = {0};
    // Gives 2 to 256 draws. They may hit the same byte again, so the number of distinct bytes can
    // be smaller than k.
    const int k = 2 + static_cast<int>(g() % 255);
    for (int i = 0; i < k; ++i) counts[g() % 256] = 1 + g() % (t % 2 ? 10 : 100000);
    hf_own c(build_hf_ascii(counts));
    ASSERT_TRUE(c);
    EXPECT_EQ(verify_hf_ascii(c.get()), 1);
    // Costs are compared instead of single lengths because equal weights allow several optimal
    // trees with different lengths.
    EXPECT_EQ(cost_of_counts_hf_ascii(counts, c.get()), reference_cost(counts));
    // Kraft equality.
    double kraft = 0;
    for (uint32_t i = 0; i < c->n; ++i)
      kraft += std::ldexp(1.0, -static_cast<int>(c->codelength[i]));
    // The terms are powers of two no smaller than 2^-32, so the double sum is exact. A sum below 1
    // would mean that some bit patterns belong to no symbol.
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
}

// Fibonacci counts give the deepest Huffman tree: 45 symbols would need words of up to 44 bits
// without a limit. The code therefore has to give up the optimal cost, and the test asks for
// validity and a round trip but not for the reference cost.
TEST(HfAscii, SkewedCountsAreLimitedTo32Bits) {
  uint32_t counts[256] = {0};
  uint64_t a = 1, b = 1;
  for (int i = 0; i < 45; ++i) {
    // The largest count, 1134903170 at i = 44, still fits in 32 bits, so the clamp leaves the
    // sequence unchanged.
    counts[i] = static_cast<uint32_t>(std::min<uint64_t>(a, 0xFFFFFFFFu));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  hf_own c(build_hf_ascii(counts));
  ASSERT_TRUE(c);
  EXPECT_EQ(verify_hf_ascii(c.get()), 1);
  EXPECT_LE(c->max_length, 32u);
  // The vector starts empty and grows as words are stored. The encoder returns the number of bits
  // it wrote, which makes pos the place of the next word.
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (int i = 0; i < 45; ++i)
    pos += encode_bv_hf_ascii(v.get(), pos, static_cast<uint32_t>(i), c.get());
  pos = 0;
  for (int i = 0; i < 45; ++i) {
    uint32_t l = 0;
    ASSERT_EQ(decode_symbol_hf_ascii(c.get(), v.get(), pos, &l), static_cast<uint32_t>(i));
    pos += l;
  }
}

// Codes a random text with a code of its counts; returns the text.
std::vector<uint8_t> random_text(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> t(n);
  // Takes the absolute value of a normal draw with deviation 30, so small bytes are frequent and
  // large ones rare, which gives words of quite different lengths. The cap at 255 keeps the cast
  // in range.
  for (auto& b : t)
    b = static_cast<uint8_t>(std::min(255.0, std::abs(std::normal_distribution<>(0, 30)(g))));
  return t;
}

// Words have no separators, so one wrong length shifts all later reads; the check stops at the
// first mismatch. ASSERT_EQ leaves just this helper, and the calling test goes on.
void expect_decodes(const HF_ASCII* c, const bit_vector* v, const std::vector<uint8_t>& text) {
  uint32_t pos = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t l = 0;
    ASSERT_EQ(decode_symbol_hf_ascii(c, v, pos, &l), text[i]) << i;
    pos += l;
  }
}

TEST(HfAscii, EncodesAndDecodesThroughBodiesAndImages) {
  vizev_testing::recording_handler rec;
  const std::vector<uint8_t> text = random_text(20000, 11);
  uint32_t counts[256] = {0};
  for (uint8_t b : text) ++counts[b];
  hf_own c(build_hf_ascii(counts));
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (uint8_t b : text) pos += encode_bv_hf_ascii(v.get(), pos, b, c.get());
  EXPECT_EQ(pos, cost_of_counts_hf_ascii(counts, c.get()));
  expect_decodes(c.get(), v.get(), text);

  // One reader takes both stream forms. Only the version 1 form brings back the codeword table,
  // but decoding has to work without it.
  for (int version = 1; version <= 2; ++version) {
    zp_test::temp_stream s;
    ASSERT_EQ(version == 1 ? write_hf_ascii_v1(s.f, c.get()) : write_hf_ascii(s.f, c.get()), 1);
    const auto body = zp_test::stream_bytes(s.f);
    if (version == 1) {
      EXPECT_EQ(body.size(), buffer_size_hf_ascii_v1(c.get()));
    }
    FILE* f = zp_test::stream_of(body);
    hf_own r(read_hf_ascii(f));
    std::fclose(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(verify_hf_ascii(r.get()), 1);
    EXPECT_EQ(r->codeword != nullptr, version == 1);
    expect_decodes(r.get(), v.get(), text);
    // Every truncation is refused.
    for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 64) {
      // Cuts start at the empty stream and take each length up to 64, then wider steps; the full
      // body is never among them.
      f = zp_test::stream_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
      EXPECT_EQ(read_hf_ascii(f), nullptr) << cut;
      std::fclose(f);
    }
    // Flipped bytes are refused or give a code that decodes within bounds.
    for (size_t i = 0; i < body.size(); i += 7) {
      std::vector<uint8_t> bad = body;
      // XOR with a nonzero value changes the byte whatever it held.
      bad[i] ^= 0x5A;
      f = zp_test::stream_of(bad);
      hf_own x(read_hf_ascii(f));
      std::fclose(f);
      if (x) {
        // The decoded symbols are not compared, since a flipped byte may still describe a valid
        // but different code.
        uint32_t p = 0, l = 0;
        for (int k = 0; k < 200; ++k, p += l) (void)decode_symbol_hf_ascii(x.get(), v.get(), p, &l);
      }
    }
  }
  {
    std::vector<uint8_t> buf(buffer_size_hf_ascii_v1(c.get()));
    uint8_t* w = buf.data();
    ASSERT_EQ(write_buffer_hf_ascii_v1(&w, c.get()), 1);
    // The writer moves the caller's pointer past what it wrote, so this also checks the announced
    // size to the byte.
    EXPECT_EQ(w, buf.data() + buf.size());
    const uint8_t* rd = buf.data();
    hf_own r(read_buffer_hf_ascii(&rd, buf.data() + buf.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(rd, buf.data() + buf.size());
    expect_decodes(r.get(), v.get(), text);
    rd = buf.data();
    EXPECT_EQ(read_buffer_hf_ascii(&rd, buf.data() + buf.size() - 1), nullptr);
    // A failed read leaves the caller's pointer where it was, while a successful one moves it past
    // the body.
    EXPECT_EQ(rd, buf.data());
  }
  {
    hf_own cp(copy_hf_ascii(c.get()));
    for (const HF_ASCII* code :
         {static_cast<const HF_ASCII*>(c.get()), static_cast<const HF_ASCII*>(cp.get())}) {
      const uint64_t size = serialized_size_hf_ascii(code);
      zp_test::image_buffer a(size), b(size);
      ASSERT_EQ(serialize_hf_ascii(a.data(), code), size);
      // The image holds pointers made for buffer a, so a's address is the base. Placing the bytes
      // in b makes those pointers wrong until they are relocated.
      image_reloc r =
          zp_test::move_image(a.data(), size, reinterpret_cast<uintptr_t>(a.data()), &b);
      HF_ASCII* w = offset_pointers_hf_ascii(b.data(), &r);
      ASSERT_NE(w, nullptr);
      expect_decodes(w, v.get(), text);
      // Releases the wrapper but not the arrays, which live in b; b is filled again below.
      free_hf_ascii_wrapper(w);
      zp_test::temp_stream s;
      ASSERT_EQ(serialize_to_file_hf_ascii(s.f, code), size);
      auto bytes = zp_test::stream_bytes(s.f);
      // The file image starts at offset 0 of its stream, so its base is 0 and not a memory
      // address.
      image_reloc r2 = zp_test::move_image(bytes.data(), size, 0, &b);
      w = offset_pointers_hf_ascii(b.data(), &r2);
      ASSERT_NE(w, nullptr);
      expect_decodes(w, v.get(), text);
      free_hf_ascii_wrapper(w);
      // A damaged count is refused.
      b.data()[size - 1] ^= 1;
      // Finds the counts by adding up the parts before them, the variable ones rounded up to 8.
      // For n = 5 and max_length = 3 that is 72 + 1024 + 8 + 16 = 1120, and element 1 lies at
      // 1124. A change of the image layout has to be repeated here.
      uint32_t* counts_in_image = reinterpret_cast<uint32_t*>(
          b.data() + 72 + 1024 + align8(code->n) + align8(4 * (code->max_length + 1)));
      counts_in_image[1] += 1;
      EXPECT_EQ(offset_pointers_hf_ascii(b.data(), &r2), nullptr);
    }
  }
  rec.clear();
  hf_own cp(copy_hf_ascii(c.get()));
  // The copy decoded the text above, but encoding with it is expected to write 0 bits.
  EXPECT_EQ(encode_bv_hf_ascii(v.get(), 0, 'A', cp.get()), 0u);
}

TEST(HfAscii, InvalidInputsRaise) {
  vizev_testing::recording_handler rec;
  uint32_t counts[256] = {0};
  counts['a'] = 1;
  counts['b'] = 2;
  hf_own c(build_hf_ascii(counts));
  bv_own v(new_bit_vector(8));
  EXPECT_EQ(encode_bv_hf_ascii(v.get(), 0, 'z', c.get()), 0u);
  // The message names the byte in octal, decimal and hexadecimal: 1 * 64 + 7 * 8 + 2 = 122 = 7 *
  // 16 + 10.
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid character specified (172o / 122d / 7Ah)\n"));
  // The 8 passed at creation is room and not length, so a refused encode leaves the vector at 0
  // bits.
  EXPECT_EQ(v->nbits, 0u);
  std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  FILE* f = zp_test::stream_of(junk);
  EXPECT_EQ(read_hf_ascii(f), nullptr);
  std::fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The input file is of incorrect type."));
  EXPECT_EQ(hf_ascii_of_file("/nonexistent/x", nullptr), nullptr);
  // Both sums come to 1132 bytes, here given as 9056 bits, though they are split differently.
  EXPECT_EQ(size_in_bits_hf_ascii(c.get()), 8u * (1112 + 4 + 16));
  EXPECT_EQ(size_hf_ascii(c.get()), 1096u + 4 + 32);
}

TEST(HfAscii, FileCoderRoundTrip) {
  vizev_testing::recording_handler rec;
  zp_test::temp_dir dir;
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}}) {
    const std::string path = dir.file("in" + std::to_string(n));
    const std::vector<uint8_t> text = random_text(n, 5);
    {
      // The inner block closes the stream, so the bytes are in the file before the encoder opens
      // it.
      std::ofstream o(path, std::ios::binary);
      o.write(reinterpret_cast<const char*>(text.data()),
              static_cast<std::streamsize>(text.size()));
    }
    ASSERT_EQ(f_encode_hf_ascii(path.c_str()), 1);
    // With the input gone, the bytes compared below can only come from the decoder.
    std::remove(path.c_str());
    ASSERT_EQ(f_decode_hf_ascii((path + ".hf").c_str()), 1);
    std::ifstream i(path, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(i)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(f_decode_hf_ascii(dir.file("x.txt").c_str()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

TEST(HfAscii, PrintsLinesOfATraceFile) {
  const char* lines[] = {"first line", "second"};
  uint32_t counts[256] = {0};
  for (const char* l : lines)
    for (const char* p = l; *p; ++p) ++counts[static_cast<uint8_t>(*p)];
  // One newline ends each of the two lines and a third makes an empty line. Without a count here
  // the newline would have no word.
  counts['\n'] = 3;
  hf_own c(build_hf_ascii(counts));
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (const char* l : lines) {
    for (const char* p = l; *p; ++p)
      pos += encode_bv_hf_ascii(v.get(), pos, static_cast<uint8_t>(*p), c.get());
    pos += encode_bv_hf_ascii(v.get(), pos, '\n', c.get());
  }
  // The empty line is coded but missing from the expected output, so printing ends there.
  pos += encode_bv_hf_ascii(v.get(), pos, '\n', c.get());
  zp_test::temp_stream in, out;
  write_u32(in.f, 106);
  write_u32(in.f, 181818);
  write_hf_ascii_v1(in.f, c.get());
  write_u32(in.f, 923847);
  write_bit_vector(in.f, v.get());
  // Goes back to the start, which is also required between writing and reading the same stream.
  std::rewind(in.f);
  print_lines_hf_ascii_file(out.f, in.f);
  auto bytes = zp_test::stream_bytes(out.f);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first line\nsecond\n");
}

}  // namespace
