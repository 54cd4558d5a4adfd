// Fuzz target of the CJK parser's dictionary reader. The first byte
// chooses: 0 the input is a whole dictionary file (cjkseg_dict_read); 1 the
// input describes a small dictionary whose framing the harness completes
// (flags, byte order, a few index entries, the node area) with a correct
// checksum, so that the trie walks of matching and the merge rules run over
// fuzzed nodes. Accepted dictionaries segment a fixed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvcjk/cjkseg.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v, bool be) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(be ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Flags, byte order, up to 16 (unit, entry) pairs, then the node area.
std::vector<uint8_t> framed(const uint8_t* p, size_t n) {
  if (n < 3) return {};
  const uint8_t flags = p[0] & 0x0E;
  const bool be = p[1] & 1;
  const size_t pairs = p[2] % 17;
  p += 3;
  n -= 3;
  std::vector<uint32_t> index(CJKSEG_INDEX_ENTRIES, 0);
  for (size_t i = 0; i < pairs && n >= 6; ++i, p += 6, n -= 6) {
    const uint16_t unit = static_cast<uint16_t>(0x4E00 + (p[0] | (p[1] << 8)) % 64);
    uint32_t entry;
    memcpy(&entry, p + 2, 4);
    index[unit] = entry;
  }
  std::vector<uint8_t> data;
  for (int block = 0; block < ((flags & 6) == 6 ? 2 : 1); ++block) {
    put32(data, static_cast<uint32_t>(CJKSEG_INDEX_ENTRIES * 4 + n), be);
    for (uint32_t e : index) put32(data, e, be);
    data.insert(data.end(), p, p + n);
  }
  std::vector<uint8_t> file = {static_cast<uint8_t>(be ? 0xFE : 0xFF),
                               static_cast<uint8_t>(be ? 0xFF : 0xFE),
                               static_cast<uint8_t>(flags & 6), 0};
  uint8_t sum[4];
  cjkseg_dict_checksum(data.data(), data.size(), sum);
  file.insert(file.end(), sum, sum + 4);
  put32(file, static_cast<uint32_t>(data.size()), be);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::vector<uint8_t> bytes =
      data[0] % 2 == 0 ? std::vector<uint8_t>(data + 1, data + size) : framed(data + 1, size - 1);
  for (int32_t language : {CJKSEG_SIMPLIFIED_CHINESE, CJKSEG_JAPANESE, CJKSEG_KOREAN}) {
    cjkseg_context c;
    if (cjkseg_dict_setup(&c, language) != 0) continue;
    if (cjkseg_dict_read(&c, bytes.data(), bytes.size(), "fuzz") == 0) {
      std::u16string text =
          u"\u4E00\u4E01\u4E02\u4E03 "
          u"12.5%\u4E04\u4E05\n\u4E06\u4E07\u4E08\uAC00\uAC01#,\u7B2C\u4E09";
      for (int i = 0; i < 40; ++i) text.push_back(static_cast<char16_t>(0x4E00 + (i * 7) % 64));
      std::vector<uint16_t> units(text.begin(), text.end());
      c.scan(&c, units.data(), static_cast<uint32_t>(units.size()));
    }
    cjkseg_context_release(&c);
  }
  return 0;
}
