// charset_tables: writes the text tables from which the character-set map is
// compiled, taken from the C library's character maps (the charmaps
// directory: one gzip-compressed file per character set).
//
//   charset_tables CHARMAP_DIR OUT_DIR
//
// Writes into OUT_DIR:
//   - one code-page mapping file per single-byte character set
//     ("0xBB<TAB>0xUUUU<TAB># comment" lines, an unmapped byte as
//     "0xBB<TAB><TAB>#UNDEFINED");
//   - jpconv_jis2.tab (Shift-JIS, JIS X 0208, Unicode), jpconv_sjs.tab
//     (Shift-JIS, Unicode) and cp932.tab (cp932, Unicode), TAB-separated;
//   - big5.pair, gb.pair and ksc.pair: the 65,536-entry pair form (for each
//     index, the code-to-Unicode value then the Unicode-to-code value, each a
//     little-endian 32-bit word);
//   - chmap.def: the definition that names all of them.
//
// Only characters of the Basic Multilingual Plane are taken. Lines marked
// %IRREVERSIBLE% map bytes to Unicode only.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct entry {
  std::vector<uint8_t> bytes;
  uint32_t unicode;
  bool reversible;
};

bool parse_hex(const char* s, size_t n, uint32_t* out) {
  uint32_t v = 0;
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// Reads the CHARMAP section of a charmap file.
bool read_charmap(const std::string& path, std::vector<entry>* out) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) {
    std::fprintf(stderr, "charset_tables: cannot open %s\n", path.c_str());
    return false;
  }
  char line[4096];
  bool in_map = false;
  while (gzgets(g, line, sizeof line)) {
    if (!in_map) {
      if (std::strncmp(line, "CHARMAP", 7) == 0) in_map = true;
      continue;
    }
    if (std::strncmp(line, "END CHARMAP", 11) == 0) break;
    const char* p = line;
    bool reversible = true;
    if (std::strncmp(p, "%IRREVERSIBLE%", 14) == 0) {
      p += 14;
      reversible = false;
    }
    if (p[0] != '<' || p[1] != 'U') continue;
    const char* close = std::strchr(p, '>');
    if (!close) continue;
    uint32_t u;
    if (!parse_hex(p + 2, static_cast<size_t>(close - p - 2), &u)) continue;
    if (close[1] == '.') continue;  // ranges are not used by the maps we read
    const char* q = close + 1;
    while (*q == ' ' || *q == '\t') q++;
    entry e{{}, u, reversible};
    while (q[0] == '/' && q[1] == 'x') {
      uint32_t b;
      if (!parse_hex(q + 2, 2, &b)) break;
      e.bytes.push_back(static_cast<uint8_t>(b));
      q += 4;
    }
    if (e.bytes.empty() || u > 0xFFFF) continue;
    out->push_back(std::move(e));
  }
  gzclose(g);
  return true;
}

// Closes a written stream; false when any write before the close failed
// (the stream's error flag) or the close itself did (the last flush).
bool close_written(FILE* f) {
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

bool write_byte_map_file(const std::vector<entry>& map, const std::string& path) {
  int32_t to_uni[256];
  for (int& v : to_uni) v = -1;
  for (const entry& e : map)
    if (e.bytes.size() == 1 && to_uni[e.bytes[0]] < 0)
      to_uni[e.bytes[0]] = static_cast<int32_t>(e.unicode);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "#\n#\tByte to Unicode map, from the C library's character map\n#\n");
  for (int b = 0; b < 256; b++) {
    if (to_uni[b] >= 0)
      std::fprintf(f, "0x%02X\t0x%04X\t#\n", b, static_cast<unsigned>(to_uni[b]));
    else
      std::fprintf(f, "0x%02X\t\t#UNDEFINED\n", b);
  }
  return close_written(f);
}

uint32_t jis_to_sjis(uint32_t jis) {
  uint32_t j1 = jis >> 8, j2 = jis & 0xFF;
  uint32_t s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  uint32_t s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
  return (s1 << 8) | s2;
}

// Two-byte codes (and, when with_single, the bytes 0xA1-0xDF) of a charmap,
// as "0xCODE<TAB>0xUUUU<TAB>#" lines.
bool write_code_tab(const std::vector<entry>& map, const std::string& path, bool with_kana) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "# code\tUnicode\n");
  for (const entry& e : map) {
    if (!e.reversible) continue;
    if (e.bytes.size() == 2) {
      std::fprintf(f, "0x%02X%02X\t0x%04X\t#\n", e.bytes[0], e.bytes[1], e.unicode);
    } else if (with_kana && e.bytes.size() == 1 && e.bytes[0] >= 0xA1 && e.bytes[0] <= 0xDF) {
      std::fprintf(f, "0x%02X\t0x%04X\t#\n", e.bytes[0], e.unicode);
    }
  }
  return close_written(f);
}

// The pair form of a double-byte table. Single bytes below 0x80 map to
// themselves; a code without a character gives U+FFFD, and a character
// without a code gives '?'.
bool write_pair_file(const std::vector<entry>& map, const std::string& path) {
  std::vector<uint32_t> c2u(65536, 0xFFFD), u2c(65536, '?');
  for (uint32_t i = 0; i < 0x80; i++) c2u[i] = u2c[i] = i;
  for (const entry& e : map) {
    uint32_t code;
    if (e.bytes.size() == 1)
      code = e.bytes[0];
    else if (e.bytes.size() == 2)
      code = (static_cast<uint32_t>(e.bytes[0]) << 8) | e.bytes[1];
    else
      continue;
    c2u[code] = e.unicode;
  }
  for (const entry& e : map) {  // reverse direction: the first reversible code wins
    if (!e.reversible || e.bytes.size() > 2) continue;
    uint32_t code =
        e.bytes.size() == 1 ? e.bytes[0] : (static_cast<uint32_t>(e.bytes[0]) << 8) | e.bytes[1];
    if (u2c[e.unicode] == '?' && e.unicode != '?') u2c[e.unicode] = code;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  for (uint32_t i = 0; i < 65536; i++) {
    uint32_t w[2] = {c2u[i], u2c[i]};
    for (uint32_t v : w) {
      unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                            static_cast<unsigned char>(v >> 16),
                            static_cast<unsigned char>(v >> 24)};
      std::fwrite(b, 1, 4, f);
    }
  }
  return close_written(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: charset_tables CHARMAP_DIR OUT_DIR\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2];
  auto load = [&](const char* name, std::vector<entry>* m) {
    if (!read_charmap(in + "/" + name + ".gz", m)) std::exit(1);
  };
  std::string def;
  auto fail = [](const std::string& p) {
    std::fprintf(stderr, "charset_tables: cannot write %s\n", p.c_str());
    std::exit(1);
  };

  // Single-byte code pages: chmap key, charmap name.
  static const char* const single[][2] = {
      {"ISO_8859_1", "ISO-8859-1"},
      {"ISO_8859_2", "ISO-8859-2"},
      {"ISO_8859_3", "ISO-8859-3"},
      {"ISO_8859_4", "ISO-8859-4"},
      {"ISO_8859_5", "ISO-8859-5"},
      {"ISO_8859_6", "ISO-8859-6"},
      {"ISO_8859_7", "ISO-8859-7"},
      {"ISO_8859_8", "ISO-8859-8"},
      {"ISO_8859_9", "ISO-8859-9"},
      {"ISO_8859_10", "ISO-8859-10"},
      {"ISO_8859_13", "ISO-8859-13"},
      {"ISO_8859_14", "ISO-8859-14"},
      {"ISO_8859_15", "ISO-8859-15"},
      {"CP037", "IBM037"},
      {"CP10000", "MACINTOSH"},
      {"CP10007", "CP10007"},
      {"CP10029", "MAC-CENTRALEUROPE"},
      {"CP10079", "MAC-IS"},
      {"CP1026", "IBM1026"},
      {"CP1250", "CP1250"},
      {"CP1251", "CP1251"},
      {"CP1252", "CP1252"},
      {"CP1253", "CP1253"},
      {"CP1254", "CP1254"},
      {"CP1255", "CP1255"},
      {"CP1256", "CP1256"},
      {"CP1257", "CP1257"},
      {"CP1258", "CP1258"},
      {"CP424", "IBM424"},
      {"CP437", "IBM437"},
      {"CP500", "IBM500"},
      {"CP737", "CP737"},
      {"CP775", "CP775"},
      {"CP850", "IBM850"},
      {"CP852", "IBM852"},
      {"CP855", "IBM855"},
      {"CP856", "IBM856"},
      {"CP857", "IBM857"},
      {"CP860", "IBM860"},
      {"CP861", "IBM861"},
      {"CP862", "IBM862"},
      {"CP863", "IBM863"},
      {"CP864", "IBM864"},
      {"CP865", "IBM865"},
      {"CP866", "IBM866"},
      {"CP869", "IBM869"},
      {"CP874", "IBM874"},
      {"CP875", "IBM875"},
      {"CP878", "KOI8-R"},
      {"KOI8-R", "KOI8-R"},
  };
  for (const auto& s : single) {
    std::vector<entry> m;
    load(s[1], &m);
    std::string file = out + "/" + s[0] + ".txt";
    if (!write_byte_map_file(m, file)) fail(file);
    def += std::string(s[0]) + "=" + file + "\n";
  }

  // Japanese: JIS X 0208 through EUC-JP.
  std::vector<entry> euc, sjs, cp932;
  load("EUC-JP", &euc);
  load("SHIFT_JIS", &sjs);
  load("WINDOWS-31J", &cp932);
  std::string jis2 = out + "/jpconv_jis2.tab";
  {
    FILE* f = std::fopen(jis2.c_str(), "w");
    if (!f) fail(jis2);
    std::fprintf(f, "# Shift-JIS\tJIS X 0208\tUnicode\n");
    for (const entry& e : euc) {
      if (!e.reversible || e.bytes.size() != 2 || e.bytes[0] < 0xA1 || e.bytes[1] < 0xA1) continue;
      uint32_t jis = ((static_cast<uint32_t>(e.bytes[0]) << 8) | e.bytes[1]) - 0x8080;
      std::fprintf(f, "0x%04X\t0x%04X\t0x%04X\t#\n", jis_to_sjis(jis), jis, e.unicode);
    }
    if (!close_written(f)) fail(jis2);
  }
  std::string sjs_tab = out + "/jpconv_sjs.tab", cp932_tab = out + "/cp932.tab";
  if (!write_code_tab(sjs, sjs_tab, true)) fail(sjs_tab);
  if (!write_code_tab(cp932, cp932_tab, true)) fail(cp932_tab);
  def += "EUC_TO_UNI=" + jis2 + "\n";
  def += "JIS_TO_UNI=" + jis2 + "\n";
  def += "SJS_TO_UNI=" + sjs_tab + "," + cp932_tab + "\n";
  def += "UNI_TO_EUC=" + jis2 + "\n";
  def += "UNI_TO_JIS=" + jis2 + "\n";
  def += "UNI_TO_SJS=" + sjs_tab + "\n";
  for (const char* k :
       {"EUC_TO_JIS=", "EUC_TO_SJS=", "JIS_TO_EUC=", "JIS_TO_SJS=", "SJS_TO_EUC=", "SJS_TO_JIS="})
    def += std::string(k) + jis2 + "\n";

  // Chinese and Korean.
  static const char* const pairs[][3] = {
      {"BIG5", "BIG5", "big5.pair"}, {"GB", "GB2312", "gb.pair"}, {"KSC", "EUC-KR", "ksc.pair"}};
  for (const auto& p : pairs) {
    std::vector<entry> m;
    load(p[1], &m);
    std::string file = out + "/" + p[2];
    if (!write_pair_file(m, file)) fail(file);
    def += std::string(p[0]) + "=" + file + "\n";
  }

  std::string def_path = out + "/chmap.def";
  FILE* f = std::fopen(def_path.c_str(), "w");
  if (!f || std::fputs(def.c_str(), f) < 0 || !close_written(f)) fail(def_path);
  return 0;
}
