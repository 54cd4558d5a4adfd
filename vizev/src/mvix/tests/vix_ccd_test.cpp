#include "mvix/vix/vix_ccd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvzp/hf_ascii.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using ccd_own = std::unique_ptr<vix_ccd, free_fn<free_vix_ccd>>;

// The index's code: every byte counted once, plus the bytes of a sample.
HF_ASCII* code_of(const std::string& sample) {
  std::vector<uint32_t> counts(256, 1);
  for (unsigned char c : sample) ++counts[c];
  return build_hf_ascii(counts.data());
}

// A header whose code is made from sample, and that header written and
// read back (its decoding tables made by the reader); back is null when the
// reading fails.
struct code_and_copy {
  ccd_own made, back;
};
code_and_copy written_and_read(const std::string& sample) {
  code_and_copy c;
  c.made.reset(new_vix_ccd());
  c.made->code = code_of(sample);
  if (c.made->code == nullptr) return c;
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_vix_ccd(f, c.made.get()); });
  FILE* f = stream_bytes::stream_of(bytes);
  c.back.reset(read_vix_ccd(f));
  std::fclose(f);
  return c;
}

// Writes prefix.ccd with the units of texts and returns its header.
vix_ccd* build(const std::string& prefix, const std::vector<std::string>& texts, HF_ASCII* code) {
  auto* h = new_vix_ccd();
  h->code = code;
  std::string file, unit;
  for (const auto& t : texts) {
    h->offsets.push_back(file.size());
    EXPECT_GT(encode_ccd_unit(unit, t.c_str(), code), 0u);
    file += unit;
  }
  h->count = static_cast<uint32_t>(texts.size());
  h->size = file.size();
  std::ofstream(prefix + ".ccd", std::ios::binary) << file;
  return h;
}

TEST(VixCcd, EveryByteRoundTrips) {
  std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>> code(code_of("the quick brown fox"));
  std::string all, unit, back;
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_GT(encode_ccd_unit(unit, one.c_str(), code.get()), 0u);
    ASSERT_EQ(decode_ccd_unit(back, reinterpret_cast<const uint8_t*>(unit.data()), unit.size(),
                              code.get()),
              1u);
    ASSERT_EQ(back, one) << b;
    all += one;
  }
  ASSERT_GT(encode_ccd_unit(unit, all.c_str(), code.get()), 0u);
  decode_ccd_unit(back, reinterpret_cast<const uint8_t*>(unit.data()), unit.size(), code.get());
  EXPECT_EQ(back, all);
  // An empty text is the code of byte 0 alone; bits that end early are
  // refused.
  EXPECT_EQ(encode_ccd_unit(unit, "", code.get()), 1u);
  vizev_testing::recording_handler rec;
  encode_ccd_unit(unit, all.c_str(), code.get());
  for (size_t cut = 0; cut + 1 < unit.size(); ++cut)
    EXPECT_EQ(decode_ccd_unit(back, reinterpret_cast<const uint8_t*>(unit.data()), cut, code.get()),
              MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Corrupted concordance unit\n"));
}

TEST(VixCcd, HeaderFilesSelectAndJoin) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  const std::vector<std::string> ta = {"alpha beta ", "", "gamma delta epsilon "};
  const std::vector<std::string> tb = {"zeta \xC3\xA9ta ", "theta "};
  const std::string a = dir.path("a"), b = dir.path("b");
  ccd_own ha(build(a, ta, code_of(ta[0])));
  ccd_own hb(build(b, tb, code_of(tb[0] + tb[1])));
  // Header round trip.
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_vix_ccd(f, ha.get()); });
  FILE* f = stream_bytes::stream_of(bytes);
  ccd_own back(read_vix_ccd(f));
  std::fclose(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(vix_ccd_offsets(back.get()), vix_ccd_offsets(ha.get()));
  EXPECT_EQ(back->size, ha->size);
  // Every cut in the counts and offsets, then a sample of the code's body.
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 13) {
    FILE* g = stream_bytes::stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_vix_ccd(g), nullptr) << cut;
    std::fclose(g);
  }
  // Reading units from the file and from the mapped file.
  std::string scratch, text;
  for (int mapped : {0, 1}) {
    ccd_own h(read_vix_ccd(f = stream_bytes::stream_of(bytes)));
    std::fclose(f);
    ASSERT_EQ(attach_vix_ccd(h.get(), (a + ".ccd").c_str(), mapped), 1);
    for (uint32_t j = 0; j < ta.size(); ++j) {
      ASSERT_EQ(read_ccd_unit(h.get(), j, scratch, text), ta[j].size());
      EXPECT_EQ(text, ta[j]);
    }
    EXPECT_EQ(read_ccd_unit(h.get(), 3, scratch, text), MV_NONE);
  }
  // Selecting units 2 and 0.
  const uint32_t order[] = {2, 0};
  ccd_own sel(select_ccd_vix(back.get(), a.c_str(), dir.path("s").c_str(), order, 2));
  ASSERT_TRUE(sel);
  EXPECT_EQ(back->code, nullptr);  // taken over
  ASSERT_EQ(attach_vix_ccd(sel.get(), (dir.path("s") + ".ccd").c_str(), 0), 1);
  read_ccd_unit(sel.get(), 0, scratch, text);
  EXPECT_EQ(text, ta[2]);
  read_ccd_unit(sel.get(), 1, scratch, text);
  EXPECT_EQ(text, ta[0]);
  // Joining: the second file re-coded with the first code.
  ccd_own joined(join_ccd_vix(ha.get(), a.c_str(), hb.get(), b.c_str(), dir.path("j").c_str()));
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->count, 5u);
  ASSERT_EQ(attach_vix_ccd(joined.get(), (dir.path("j") + ".ccd").c_str(), 1), 1);
  std::vector<std::string> all = ta;
  all.insert(all.end(), tb.begin(), tb.end());
  for (uint32_t j = 0; j < 5; ++j) {
    read_ccd_unit(joined.get(), j, scratch, text);
    EXPECT_EQ(text, all[j]) << j;
  }
  // A first file whose length differs from its header's size.
  ccd_own hc(build(dir.path("c"), ta, code_of("")));
  std::ofstream(dir.path("c") + ".ccd", std::ios::app) << "x";
  EXPECT_EQ(
      join_ccd_vix(hc.get(), dir.path("c").c_str(), hb.get(), b.c_str(), dir.path("k").c_str()),
      nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "ccd size wrong\n"));
  EXPECT_EQ(attach_vix_ccd(hc.get(), (dir.path("c") + ".ccd").c_str(), 0), 0);
}

// The units of a span come end to end in one piece, mapped or read, each
// decoding to its own text; spans outside the header and a file cut short
// after attaching are refused.
TEST(VixCcd, SpansOfUnits) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  const std::vector<std::string> texts = {"one two ", "", "three ", "four five six ", "seven "};
  const std::string a = dir.path("a");
  const std::string bytes = [&] {
    ccd_own h(build(a, texts, code_of(texts[0] + texts[3])));
    return stream_bytes::written([&](FILE* f) { write_vix_ccd(f, h.get()); });
  }();
  const auto count = static_cast<uint32_t>(texts.size());
  for (int mapped : {0, 1}) {
    FILE* f = stream_bytes::stream_of(bytes);
    ccd_own h(read_vix_ccd(f));
    std::fclose(f);
    ASSERT_TRUE(h);
    ASSERT_EQ(attach_vix_ccd(h.get(), (a + ".ccd").c_str(), mapped), 1);
    EXPECT_EQ(h->base != nullptr, mapped == 1);
    std::string scratch, text;
    for (uint32_t first = 0; first < count; ++first) {
      for (uint32_t end = first + 1; end <= count; ++end) {
        const uint8_t* units = read_ccd_units(h.get(), first, end, scratch);
        ASSERT_NE(units, nullptr) << first << " " << end;
        for (uint32_t v = first; v < end; ++v) {
          const uint64_t at = vix_ccd_offset(h.get(), v) - vix_ccd_offset(h.get(), first);
          ASSERT_EQ(
              decode_ccd_unit_vix(text, units + at,
                                  static_cast<size_t>(vix_ccd_unit_length(h.get(), v)), h.get()),
              texts[v].size());
          EXPECT_EQ(text, texts[v]) << first << " " << end << " " << v;
        }
      }
    }
    for (const auto& [first, end] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, count + 1}, {count, count + 1}, {2, 2}, {3, 1}}) {
      EXPECT_EQ(read_ccd_units(h.get(), first, end, scratch), nullptr) << first << " " << end;
    }
    EXPECT_TRUE(rec.saw(MV_ERROR, "corrupted index\n"));
  }
  // The open file is read where the units are: a file cut short after
  // attaching fails its reads past the cut.
  FILE* f = stream_bytes::stream_of(bytes);
  ccd_own h(read_vix_ccd(f));
  std::fclose(f);
  ASSERT_EQ(attach_vix_ccd(h.get(), (a + ".ccd").c_str(), 0), 1);
  std::filesystem::resize_file(a + ".ccd", vix_ccd_offset(h.get(), 3));
  std::string scratch, text;
  EXPECT_NE(read_ccd_units(h.get(), 0, 3, scratch), nullptr);
  EXPECT_EQ(read_ccd_units(h.get(), 2, 4, scratch), nullptr);
  EXPECT_EQ(read_ccd_unit(h.get(), 4, scratch, text), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't read ccd file\n"));
}

// A header read from its file decodes through its tables of short code
// words and of pairs of them: on random texts under skewed codes (words
// longer and shorter than the table's window) and on every cut of their
// units it gives the bytes and errors of the bit-by-bit decoding.
// Starts that all fit in 32 bits are kept so, the others as they are;
// either way they read back unchanged.
TEST(VixCcd, UnitStartsKeepTheirValues) {
  struct row {
    std::vector<uint64_t> offsets;
    uint64_t size;
    bool narrow;
  };
  const uint64_t g = uint64_t{1} << 32;
  const row rows[] = {
      {{0, 10, 20}, 30, true},       {{0, 0, 4}, g - 1, true}, {{0, g - 1}, g, true},
      {{0, g - 1, g}, g + 5, false}, {{0, 7}, g + 5, true},    {{}, 0, false},
  };
  for (const row& r : rows) {
    ccd_own h(new_vix_ccd());
    h->offsets = r.offsets;
    h->count = static_cast<uint32_t>(r.offsets.size());
    h->size = r.size;
    h->code = code_of("abc");
    // Through the header's file form, and in memory.
    const std::string bytes = stream_bytes::written([&](FILE* f) { write_vix_ccd(f, h.get()); });
    FILE* f = stream_bytes::stream_of(bytes);
    ccd_own back(read_vix_ccd(f));
    std::fclose(f);
    ASSERT_TRUE(back) << r.size;
    compact_vix_ccd_offsets(h.get());
    for (const vix_ccd* x : {h.get(), back.get()}) {
      EXPECT_EQ(x->offsets.is_narrow(), r.narrow) << r.size;
      EXPECT_EQ(vix_ccd_offsets(x), r.offsets) << r.size;
      for (uint32_t j = 0; j < x->count; ++j) EXPECT_EQ(vix_ccd_offset(x, j), r.offsets[j]);
    }
  }
}

TEST(VixCcd, TableDecodingMatchesBitByBitDecoding) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(11);
  // The last round's code gives 'a' one bit: its texts decode to many more
  // bytes than their units hold.
  for (int round = 0; round < 5; ++round) {
    std::string sample;
    for (int k = 0; k < 3000; ++k)
      sample +=
          round == 4 && rng() % 50 != 0
              ? 'a'
              : static_cast<char>(1 + rng() % (round % 2 ? 255 : 1 + (rng() % 40 ? 30 : 254)));
    const code_and_copy c = written_and_read(sample);
    const ccd_own &h = c.made, &back = c.back;
    ASSERT_TRUE(back);
    ASSERT_EQ(back->fast.size(), size_t{1} << VIX_CCD_FAST_BITS);
    ASSERT_EQ(back->fast2.size(), size_t{1} << VIX_CCD_FAST_BITS);
    for (int t = 0; t < 30; ++t) {
      const std::string text = sample.substr(rng() % 2000, rng() % 400);
      std::string unit, plain, fast;
      ASSERT_GT(encode_ccd_unit(unit, text.c_str(), h->code), 0u);
      const auto* u = reinterpret_cast<const uint8_t*>(unit.data());
      for (size_t cut = 0; cut <= unit.size(); ++cut) {
        const uint32_t n = decode_ccd_unit(plain, u, cut, h->code);
        ASSERT_EQ(decode_ccd_unit_vix(fast, u, cut, back.get()), n) << cut;
        ASSERT_EQ(fast, plain);
      }
      EXPECT_EQ(plain, text);
    }
  }
}

// Whole long units, as the concordance of a manual page holds them: text
// of ASCII words and rare bytes whose code words are longer than the
// table's window, so that the table decoding starts again after many of
// them, at every bit of a byte (a start at a byte's first bit once loaded
// the window whole and lost the bytes after it), far from the unit's end.
TEST(VixCcd, LongUnitsDecodeWhole) {
  std::string text;
  for (int i = 0; i < 1500; ++i)
    text += (i > 0 ? " w" : "w") + std::to_string(i) + "\xe2\x80\x90x\xe2\x80\x99y";
  text += " alpha beta gamma target delta epsilon zeta\n";
  const code_and_copy c = written_and_read(text);
  const ccd_own &h = c.made, &back = c.back;
  ASSERT_TRUE(back);
  int wrong = 0;
  for (size_t length = text.size() - 300; length <= text.size(); ++length) {
    const std::string t = text.substr(0, length);
    std::string unit, plain, fast;
    ASSERT_GT(encode_ccd_unit(unit, t.c_str(), h->code), 0u);
    const auto* u = reinterpret_cast<const uint8_t*>(unit.data());
    ASSERT_EQ(decode_ccd_unit(plain, u, unit.size(), h->code), t.size());
    decode_ccd_unit_vix(fast, u, unit.size(), back.get());
    if (fast != plain && ++wrong <= 3) ADD_FAILURE() << "a text of " << length << " bytes";
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
