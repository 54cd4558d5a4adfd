// The PDF stream decoders: every filter and a chain give back a payload that
// independent encoders produced; damaged, cut and unknown streams.
#include "mvfilter/pdf_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {

// Holds the diagnostics of the current capture. It sits at namespace scope because set_p_diag is
// given a plain function, which has no object of its own to write into.
std::string diag_text;
void record_diag(const char* text) { diag_text += text; }

// Collects diagnostics for one scope. Construction empties the text first, so an exact comparison
// sees just the messages of that scope. Destruction removes the hook altogether instead of
// restoring an earlier one, so two captures must not overlap.
struct diag_capture {
  diag_capture() {
    diag_text.clear();
    set_p_diag(record_diag);
  }
  ~diag_capture() { set_p_diag(nullptr); }
};

std::string deflate_stream_bytes(const std::string& in) {
  // compress reads n as the room available and overwrites it with the size produced. compressBound
  // covers the worst case, and the resize below drops the unused tail.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &n,
                     reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size())),
            Z_OK);
  out.resize(n);
  return out;
}

std::string ascii85(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    const size_t n = std::min<size_t>(4, in.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    // The short form stands for four zero bytes, so a shorter final group of zeros has to be
    // spelled out or it would decode too long.
    if (v == 0 && n == 4) {
      out += 'z';
      continue;
    }
    char g[5];
    for (int k = 4; k >= 0; --k) {
      g[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    // A group of n bytes is padded with zeros and keeps n + 1 digits: "Man " is 0x4D616E20 and
    // gives all five, "9jqo^", while a single last byte gives two.
    out.append(g, n + 1);
    // Scatters line breaks through the data, so the decoder also has to skip white space between
    // groups.
    if (i % 40 == 0) out += '\n';
  }
  return out + "~>";
}

std::string hex(const std::string& in) {
  // The mixed case is deliberate input: the decoder must accept both "a" and "B" as digits.
  static const char digits[] = "0123456789aBcDeF";
  std::string out;
  for (const char c : in) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed and index
    // before the table.
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out + ">";
}

// Runs of three or more equal bytes repeat, the rest are literal.
std::string runlength(const std::string& in) {
  std::string out, lit;
  auto flush = [&] {
    while (!lit.empty()) {
      const size_t n = std::min<size_t>(128, lit.size());
      // A literal run is led by its length less one, so 1 to 128 bytes give 0 to 127.
      out += static_cast<char>(n - 1);
      out += lit.substr(0, n);
      lit.erase(0, n);
    }
  };
  for (size_t i = 0; i < in.size();) {
    size_t j = i;
    while (j < in.size() && in[j] == in[i] && j - i < 128) ++j;
    if (j - i >= 3) {
      // Pending literals come before this run in the input, so they must be written before it.
      flush();
      // A run of 3 is written as 254 and one of 128 as 129. The cap of 128 in the scan keeps the
      // value off 128, which ends the data.
      out += static_cast<char>(257 - (j - i));
      out += in[i];
      i = j;
    } else {
      lit += in[i++];
    }
  }
  flush();
  return out + static_cast<char>(128);
}

// LZW with the early width change, codes written most significant bit first.
std::string lzw(const std::string& in, bool end_code = true) {
  std::string out;
  uint64_t acc = 0;
  int nbits = 0;
  int width = 9;
  auto emit = [&](uint32_t code) {
    // Bits already written are never masked off. They move up and out of the unsigned accumulator,
    // and the cast to char keeps just the eight wanted. At most 7 + 12 bits are pending at a time.
    acc = (acc << width) | code;
    nbits += width;
    while (nbits >= 8) {
      out += static_cast<char>(acc >> (nbits - 8));
      nbits -= 8;
    }
  };
  std::map<std::string, uint32_t> dict;
  uint32_t next = 258;
  emit(256);
  std::string w;
  for (const char c : in) {
    std::string wc = w + c;
    // Single bytes are their own codes and are not stored in dict, hence the size test here and
    // wherever a code is emitted.
    if (wc.size() == 1 || dict.count(wc)) {
      w = wc;
      continue;
    }
    emit(w.size() == 1 ? static_cast<unsigned char>(w[0]) : dict[w]);
    dict[wc] = next++;
    // The decoder adds each entry one code later, so the encoder widens
    // one entry later than the decoder's count says.
    if (next == 512) width = 10;
    if (next == 1024) width = 11;
    if (next == 2048) width = 12;
    if (next == 4094) {
      // The clear code must go out while the width is still 12, since the decoder returns to 9
      // bits only after reading it.
      emit(256);
      dict.clear();
      next = 258;
      width = 9;
    }
    w = std::string(1, c);
  }
  if (!w.empty()) emit(w.size() == 1 ? static_cast<unsigned char>(w[0]) : dict[w]);
  if (end_code) emit(257);
  // The last bits are moved to the top of their byte and the rest is filled with zeros.
  if (nbits > 0) out += static_cast<char>(acc << (8 - nbits));
  return out;
}

// Runs one decode and returns a copy, so the result outlives the next call on the same buffers. An
// empty filter is passed as a null pointer, the case of a stream with no filter.
std::string decode(pdf_stream_buffers* b, const std::string& filter, const std::string& data) {
  const uint64_t n = pdf_stream_decode(b, filter.empty() ? nullptr : filter.data(), filter.size(),
                                       data.data(), data.size());
  EXPECT_EQ(n, b->output->length);
  return std::string(b->output->buf, b->output->length);
}

std::string payload() {
  std::string p = "BT /F1 12 Tf 72 700 Td (Hello, world) Tj ET\n";
  // Since 251 is prime, the bytes pass through all values from 0 to 250 before repeating, with no
  // equal neighbours. The zeros and "x" that follow supply long runs, which need several
  // run-length records.
  for (int i = 0; i < 3000; ++i) p += static_cast<char>((i * 7919) % 251);
  p += std::string(700, '\0') + std::string(300, 'x') + "(tail)";
  return p;
}

TEST(PdfStream, FiltersRoundTrip) {
  pdf_stream_buffers* b = new_pdf_stream_buffers();
  ASSERT_NE(b, nullptr);
  const std::string p = payload();
  // The filter strings also vary what surrounds a name: leading space, further dictionary text, or
  // a closing ">>". A chain is decoded from left to right, so its encoders are nested the other
  // way: "/A85 /RL /AHx" needs ascii85 applied last. All rows share one set of buffers, so
  // leftovers from an earlier row would show.
  struct row {
    std::string filter;
    std::string data;
  } rows[] = {
      {"", p},
      {" /Standard", p},
      {" /FlateDecode\n/Length 5", deflate_stream_bytes(p)},
      {"/Fl ", deflate_stream_bytes(p)},
      {"/LZWDecode", lzw(p)},
      {"/LZW>>", lzw(p)},
      {"/ASCII85Decode", ascii85(p)},
      {"/A85", ascii85(p)},
      {"/ASCIIHexDecode", hex(p)},
      {"/AHx", hex(p)},
      {"/RunLengthDecode", runlength(p)},
      {"/RL", runlength(p)},
      {"[/ASCII85Decode /FlateDecode]", ascii85(deflate_stream_bytes(p))},
      {"[ /A85 /RL /AHx ]", ascii85(runlength(hex(p)))},
  };
  for (const row& r : rows) EXPECT_EQ(decode(b, r.filter, r.data), p) << r.filter;
  free_pdf_stream_buffers(b);
}

TEST(PdfStream, KindsAndEdges) {
  struct kind_row {
    const char* name;
    int32_t kind;
  } kinds[] = {{"/Standard", 0},
               {"/FlateDecode", 1},
               {"/Fl", 1},
               {"/LZWDecode", 2},
               {"/ASCII85Decode", 3},
               {"/A85", 3},
               {"/ASCIIHexDecode", 4},
               {"/AHx", 4},
               {"/RunLengthDecode", 5},
               {"/RL", 5},
               {"/Crypt", 6},
               {"/DCTDecode", 6}};
  for (const kind_row& k : kinds)
    EXPECT_EQ(pdf_filter_kind(k.name, std::strlen(k.name)), k.kind) << k.name;

  pdf_stream_buffers* b = new_pdf_stream_buffers();
  {
    diag_capture d;
    EXPECT_EQ(decode(b, "/Crypt /Length 4", "abcd"), "");
    EXPECT_EQ(diag_text, "Unknown filter type (6): /Crypt\n");
  }
  {
    // An unknown filter in a chain gives the next one an empty input.
    diag_capture d;
    // Had the raw data been passed on, the hex stage would have returned "ABC".
    EXPECT_EQ(decode(b, "[/JBIG2Decode /AHx]", "414243"), "");
    EXPECT_EQ(diag_text, "Unknown filter type (6): /JBIG2Decode\n");
  }
  // ASCII85 and hex edges: final partial groups, "z", white space.
  EXPECT_EQ(decode(b, "/A85", "z 9jqo^~>"), std::string(4, '\0') + "Man ");
  // Nine bytes make two full groups and one byte over, which the two digits "/c" encode as ".".
  EXPECT_EQ(decode(b, "/A85", "9jqo^F*2M7/c~>"), "Man sure.");
  // White space between digits is skipped, a lone last digit 4 counts as 0x40, or "@", and what
  // follows ">" is ignored.
  EXPECT_EQ(decode(b, "/AHx", "4 1 4>99"), "A@");
  // LZW: a 0 byte stays 0, and a stream without an end code ends with its bits.
  const std::string zeros = std::string("a\0b\0\0\0c", 7);
  EXPECT_EQ(decode(b, "/LZW", lzw(zeros)), zeros);
  EXPECT_EQ(decode(b, "/LZW", lzw(zeros + zeros + zeros, false)), zeros + zeros + zeros);
  // The classic sample of the LZW filter's description.
  const unsigned char sample[] = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(decode(b, "/LZW", std::string(reinterpret_cast<const char*>(sample), 9)),
            std::string("-----A---B"));
  // Run-length cut inside a literal run keeps what is there.
  EXPECT_EQ(decode(b, "/RL",
                   std::string("\x04"
                               "ab",
                               3)),
            "ab");
  free_pdf_stream_buffers(b);
}

TEST(PdfStream, CutAndDamagedFlate) {
  pdf_stream_buffers* b = new_pdf_stream_buffers();
  std::string p;
  for (int i = 0; i < 20000; ++i) p += "line " + std::to_string(i) + "\n";
  // Full flushes give points the decoder can resynchronise at.
  std::string z(p.size() + 1000, '\0');
  z_stream s{};
  deflateInit(&s, 6);
  s.next_out = reinterpret_cast<Bytef*>(z.data());
  s.avail_out = static_cast<uInt>(z.size());
  const size_t half = p.size() / 2;
  s.next_in = reinterpret_cast<Bytef*>(p.data());
  s.avail_in = static_cast<uInt>(half);
  // A full flush ends the output on a byte boundary and forgets the history, so the second half
  // can be decoded without the first.
  deflate(&s, Z_FULL_FLUSH);
  const size_t flush_point = z.size() - s.avail_out;
  // next_in already points at the second half, because deflate advanced it while consuming the
  // first.
  s.avail_in = static_cast<uInt>(p.size() - half);
  deflate(&s, Z_FINISH);
  z.resize(z.size() - s.avail_out);
  deflateEnd(&s);
  {
    diag_capture d;
    // The cut leaves the whole first half and 40 bytes of the second, so the output must be at
    // least half long and a true prefix of the text.
    const std::string cut = decode(b, "/FlateDecode", z.substr(0, flush_point + 40));
    EXPECT_GE(cut.size(), half);
    EXPECT_EQ(cut, p.substr(0, cut.size()));
    EXPECT_EQ(diag_text.rfind("Zlib error: ", 0), 0u) << diag_text;
    EXPECT_EQ(std::count(diag_text.begin(), diag_text.end(), '\n'), 1);
  }
  {
    // Damage after the flush point: the first half is kept, decoding
    // resynchronises or stops, and the error is reported.
    diag_capture d;
    std::string damaged = z;
    for (size_t i = flush_point + 10; i < flush_point + 30; ++i) damaged[i] = '\xff';
    const std::string out = decode(b, "/Fl", damaged);
    // Only the first half is compared, as the text recovered beyond the damage depends on where
    // decoding picks up again.
    EXPECT_EQ(out.substr(0, half), p.substr(0, half));
    EXPECT_NE(diag_text.find("Zlib error: "), std::string::npos);
  }
  free_pdf_stream_buffers(b);
}

TEST(PdfStream, OutputLimits) {
  pdf_stream_buffers* b = new_pdf_stream_buffers();
  // The calls below depend on their order, since they draw on one document allowance: the first
  // takes 100000 of the 150000 bytes, the second gets the 50000 left, and the third gets nothing.
  b->stream_limit = 100000;
  b->document_limit = 150000;
  const std::string bomb = deflate_stream_bytes(std::string(1 << 20, 'a'));
  {
    diag_capture d;
    EXPECT_EQ(decode(b, "/Fl", bomb).size(), 100000u);
    EXPECT_EQ(diag_text, "Decoded stream cut at 100000 bytes\n");
  }
  EXPECT_EQ(decode(b, "/LZW", lzw(std::string(1 << 18, 'b'))).size(), 50000u);
  EXPECT_EQ(decode(b, "/RL", runlength(std::string(1000, 'c'))).size(), 0u);
  free_pdf_stream_buffers(b);
}

}  // namespace
