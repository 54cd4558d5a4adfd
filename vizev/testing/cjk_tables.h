// CJK test data shared by the engine's tests and benchmarks: iconv
// conversion, the prose and frequency fixtures under
// vizev/src/mvdt/tests/data/cjk, and a folder holding the table set of the
// CJK language map (code tables that iconv enumerates, frequency lists made
// from the fixtures, an escape dictionary), removed with the folder object.
// Test and benchmark code only.
#ifndef VIZEV_TESTING_CJK_TABLES_H
#define VIZEV_TESTING_CJK_TABLES_H

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/d_ustring.h"
#include "source_dir.h"
#include "testing/temp_dir.h"

namespace cjk_testing {

namespace fs = std::filesystem;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Converts with iconv; false when any byte does not convert. Conversion
// descriptors are opened once per pair of encodings and kept (test code, one
// thread).
inline bool convert(const std::string& in, const char* from, const char* to, std::string* out) {
  // Never destroyed, so the descriptors stay reachable until the end.
  static auto* open_descriptors = new std::map<std::pair<std::string, std::string>, iconv_t>;
  auto key = std::make_pair(std::string(from), std::string(to));
  auto it = open_descriptors->find(key);
  if (it == open_descriptors->end()) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    it = open_descriptors->emplace(key, cd).first;
  }
  iconv_t cd = it->second;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  std::vector<char> buf(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  if (r == static_cast<size_t>(-1) || il != 0) return false;
  out->assign(buf.data(), op);
  return true;
}

inline std::string data_dir() {
  return vizev_testing::source_dir() + "/vizev/src/mvdt/tests/data/cjk/";
}

// The two-byte codes of an encoding that iconv maps to one BMP character.
inline std::vector<std::pair<int, int>> codes_of(const char* enc, int lead_lo, int lead_hi,
                                                 bool (*trail)(int)) {
  std::vector<std::pair<int, int>> v;
  for (int a = lead_lo; a <= lead_hi; a++)
    for (int b = 0x40; b <= 0xFE; b++) {
      if (!trail(b)) continue;
      std::string in{static_cast<char>(a), static_cast<char>(b)}, out;
      if (convert(in, enc, "UTF-16BE", &out) && out.size() == 2) v.push_back({a, b});
    }
  return v;
}

inline void write_code_table(const fs::path& p, const char* header,
                             const std::vector<std::pair<int, int>>& codes, int minus) {
  std::ofstream o(p);
  o << "# generated with iconv\n";
  if (header) o << header << "\n";
  char line[32];
  for (auto [a, b] : codes) {
    std::snprintf(line, sizeof line, "0x%02X%02X\t0x0000\n", a - minus, b - minus);
    o << line;
  }
}

// The table set in a fresh folder.
struct table_folder {
  vizev_testing::temp_dir folder{"cjk_tables"};
  fs::path dir = folder.dir();
  bool ok = true;  // every frequency list converted
  table_folder() {
    auto high = [](int b) { return b >= 0xA1 && b <= 0xFE; };
    auto big5_trail = [](int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); };
    auto sjs_trail = [](int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); };
    auto uhc_trail = [](int b) {
      return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || b >= 0x81;
    };
    write_code_table(dir / "big5enc.tab", nullptr, codes_of("BIG5", 0xA1, 0xF9, big5_trail), 0);
    write_code_table(dir / "gb2312.tab", "GB2312", codes_of("GB2312", 0xA1, 0xF7, high), 0x80);
    write_code_table(dir / "jis0208.tab", "JIS0208", codes_of("EUC-JP", 0xA1, 0xF4, high), 0x80);
    auto sjs = codes_of("SHIFT_JIS", 0x81, 0x9F, sjs_trail);
    auto sjs2 = codes_of("SHIFT_JIS", 0xE0, 0xEF, sjs_trail);
    sjs.insert(sjs.end(), sjs2.begin(), sjs2.end());
    write_code_table(dir / "sjs.tab", nullptr, sjs, 0);
    auto ksc = codes_of("EUC-KR", 0xA1, 0xFE, high);
    write_code_table(dir / "ksc5601.tab", nullptr, ksc, 0);
    // The extension codes of the unified Hangul code page.
    std::vector<std::pair<int, int>> ksx;
    for (auto code : codes_of("CP949", 0x81, 0xFE, uhc_trail))
      if (!std::binary_search(ksc.begin(), ksc.end(), code)) ksx.push_back(code);
    write_code_table(dir / "ksx.tab", nullptr, ksx, 0);
    // Frequency lists from the frequency fixtures.
    std::string gb, b5, kr;
    ok = ok && (convert(slurp(data_dir() + "freq_zh_cn.txt"), "UTF-8", "GB2312", &gb));
    ok = ok && (convert(slurp(data_dir() + "freq_zh_tw.txt"), "UTF-8", "BIG5", &b5));
    ok = ok && (convert(slurp(data_dir() + "freq_ko.txt"), "UTF-8", "EUC-KR", &kr));
    auto pairs_only = [](const std::string& s) {
      std::string r;
      for (size_t i = 0; i + 1 < s.size(); i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80) r += s.substr(i, 2), i++;
      return r;
    };
    std::ofstream(dir / "freq.GB", std::ios::binary) << pairs_only(gb);
    std::ofstream(dir / "freq.B5", std::ios::binary) << pairs_only(b5);
    std::ofstream ko(dir / "freq.KSC");
    ko << "# row column, decimal\n";
    std::string kp = pairs_only(kr);
    for (size_t i = 0; i + 1 < kp.size(); i += 2)
      ko << int(static_cast<unsigned char>(kp[i])) << " "
         << int(static_cast<unsigned char>(kp[i + 1])) << " \n";
    std::ofstream(dir / "freq.KSX") << "0 0 \n";
    std::ofstream(dir / "cjkencdct.tab") << "0 $)A\n1 $B\n1 $@\n1 (J\n2 $)C\n";
  }
};

// A detection input: each byte as one unit, or (utf16) 0xFEFF and then the
// big-endian units of the bytes; 0-terminated. Caller frees it.
inline d_ustring* units_of(const std::string& bytes, bool utf16) {
  d_ustring* t = new_d_ustring(static_cast<uint32_t>(bytes.size() + 2));
  uint32_t n = 0;
  if (utf16) {
    t->buf[n++] = 0xFEFF;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      t->buf[n++] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                          static_cast<unsigned char>(bytes[i + 1]));
  } else {
    for (char c : bytes) t->buf[n++] = static_cast<unsigned char>(c);
  }
  t->buf[n] = 0;
  t->length = n;
  return t;
}

}  // namespace cjk_testing

#endif  // VIZEV_TESTING_CJK_TABLES_H
