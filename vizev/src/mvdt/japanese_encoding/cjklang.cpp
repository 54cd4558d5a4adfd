// CJK encoding and language detection: see cjklang.h and
// doc/formats/cjk_langmap_tab.md.
#include "mvdt/japanese_encoding/cjklang.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/host_fmt.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Finds the language and encoding of Chinese, Japanese or Korean text from five 256 x 256 tables
// indexed by the first and second byte of a pair. The tables are built from code and frequency
// files or read back from a stream. Table 0 holds the set of languages using a pair, table 1 its
// most frequent language, and tables 2 to 4 one encoding value per language. detect_cjk_lang tries
// escape sequences, then byte pairs, then Unicode ranges; a text with a byte-order mark goes
// straight to the ranges. Encoding 18 passes from one step to the next as "not decided".
static_assert(std::endian::native == std::endian::little, "rows are read in place");

namespace {

constexpr int kTables = 5;
// count_pair takes 7 in table 0 as no language, and enter_code takes 18 in tables 2 to 4 as a free
// cell.
constexpr uint32_t kInitial[kTables] = {7, 7, 18, 18, 18};
constexpr uint32_t kNone = 18;

using map_own = std::unique_ptr<cjk_langmap_tab, free_fn<free_cjk_langmap_tab>>;

// The five tables of a new map, each one allocation of 256 rows.
cjk_langmap_tab* new_map() {
  auto* m = static_cast<cjk_langmap_tab*>(mem_calloc(sizeof(cjk_langmap_tab)));
  if (!m) return nullptr;
  // From here on an early return frees what was made so far; the zeroed table and row pointers
  // tell the free function what is there.
  map_own own(m);
  for (int t = 0; t < kTables; t++) {
    m->tables[t] = static_cast<uint32_t**>(mem_calloc(256 * sizeof(uint32_t*)));
    if (!m->tables[t]) return nullptr;
    auto* cells = static_cast<uint32_t*>(mem_alloc(256 * 256 * sizeof(uint32_t)));
    if (!cells) return nullptr;
    for (int i = 0; i < 256 * 256; i++) cells[i] = kInitial[t];
    // The rows point into one block, so row 0 is also the address to free.
    for (int r = 0; r < 256; r++) m->tables[t][r] = cells + 256 * r;
  }
  return own.release();
}

std::string path_in(const char* folder, const char* name) {
  // A null or empty folder gives the bare name; "tab" and "freq.B5" give "tab/freq.B5".
  std::string p = folder ? folder : "";
  if (p.empty()) return name;
  if (p.back() != '/') p += '/';
  return p + name;
}

void unable_to_open(const std::string& path) {
  P_THROWF(MV_MESSAGE, "Unable to open %s.\n", path.c_str());
}

// The cell of the language's encoding table.
int value_table_of(int language) {
  return language == CJK_CHINESE ? 2 : language == CJK_JAPANESE ? 3 : 4;
}

void enter_code(cjk_langmap_tab* map, int language, int value, uint32_t b1, uint32_t b2) {
  b1 &= 0xFF;
  b2 &= 0xFF;
  uint32_t& cell = map->tables[value_table_of(language)][b1][b2];
  // A pair entered a second time for the same language goes back to kNone, because a code shared
  // by two encodings cannot tell them apart: Big5 value 4 followed by GB value 5 leaves 18.
  cell = cell == kNone ? static_cast<uint32_t>(value) : kNone;
  // The language set grows even when the encoding cell was reset, so a shared pair still counts
  // for its language.
  uint32_t& set = map->tables[0][b1][b2];
  set = static_cast<uint32_t>(merge_cjk_langset(static_cast<int>(set), language));
}

void enter_freq(cjk_langmap_tab* map, int language, uint32_t b1, uint32_t b2) {
  uint32_t& cell = map->tables[1][b1 & 0xFF][b2 & 0xFF];
  const auto lang = static_cast<uint32_t>(language), none = static_cast<uint32_t>(CJK_UNDECIDED);
  // A pair that another language already holds becomes undecided, so it speaks for neither of the
  // two.
  cell = (cell == lang || cell == none) ? lang : none;
}

// Raw byte pairs up to the first NUL in either position.
void read_pair_file(cjk_langmap_tab* map, int language, const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return unable_to_open(path);
  for (;;) {
    int a = std::fgetc(f.get());
    // fgetc answers a negative EOF, so this one test stops at a NUL and at the end of the file.
    if (a <= 0) break;
    int b = std::fgetc(f.get());
    if (b <= 0) break;
    enter_freq(map, language, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  }
}

// Lines "row column ..." in decimal up to a line whose row or column is 0.
void read_decimal_file(cjk_langmap_tab* map, int language, const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) return unable_to_open(path);
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    if (line[0] == '#') continue;
    char* end = nullptr;
    long row = std::strtol(line, &end, 10);
    long col = std::strtol(end, nullptr, 10);
    // strtol gives 0 where it finds no number, so a blank line or a line with a single number ends
    // the reading too.
    if (row == 0 || col == 0) break;
    if (row < 0 || row > 255 || col < 0 || col > 255) continue;  // outside the tables
    enter_freq(map, language, static_cast<uint32_t>(row), static_cast<uint32_t>(col));
  }
}

// Share of x in y as the percentage the rules compare (single precision).
inline float share(uint32_t x, uint32_t y) {
  // y must not be 0; the callers test for that first.
  return 100.0f * static_cast<float>(x) / static_cast<float>(y);
}
// Both comparisons are strict, so on a tie neither count leads.
inline bool leads(uint32_t x, uint32_t a, uint32_t b) { return x > a && x > b; }

}  // namespace

void write_cjk_langmap_tab(FILE* stream, const cjk_langmap_tab* table) {
  static const uint32_t zero_row[256] = {};
  write_u32(stream, CJK_LANGMAP_TYPE);
  write_u32(stream, CJK_LANGMAP_VERSION);
  // Row b1 of all five tables is written before row b1 + 1 of any; read_cjk_langmap_tab depends on
  // this order.
  for (int b1 = 0; b1 < 256; b1++)
    for (int t = 0; t < 5; t++) {
      const uint32_t* row =
          table->tables[t] && table->tables[t][b1] ? table->tables[t][b1] : zero_row;
      // Rows are written in memory order (little-endian on the platforms served).
      fwrite_big(row, sizeof(uint32_t), 256, stream);
    }
}

cjk_langmap_tab* read_cjk_langmap_tab(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != CJK_LANGMAP_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != CJK_LANGMAP_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  // Asks for all 256 x 5 x 256 = 327680 cells of 4 bytes before the map is allocated, so a short
  // stream is turned away early.
  if (!sr_check_count(&r, uint64_t{256} * kTables * 256, 4)) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  map_own m(new_map());
  if (!m) return nullptr;
  for (int b1 = 0; b1 < 256; b1++)
    for (int t = 0; t < kTables; t++)
      if (!sr_read_bytes(&r, m->tables[t][b1], 256 * sizeof(uint32_t))) {
        P_THROWF(MV_ERROR, "Incorrect file type");
        return nullptr;
      }
  return m.release();
}

void free_cjk_langmap_tab(cjk_langmap_tab* map) {
  if (!map) return;
  for (int t = 0; t < kTables; t++) {
    if (map->tables[t]) mem_free(map->tables[t][0]);  // one block of cells per table
    // Freed after the cells, since the address of their block is read from this row array.
    mem_free(map->tables[t]);
  }
  mem_free(map);
}

// Adds a language to a set code: 0, 1 and 2 are single languages, 3 is 0 with 1, 4 is 0 with 2, 5
// is 1 with 2, 6 is all three and 7 is none. So 7 with 1 gives 1, then 0 gives 3, then 2 gives 6.
int merge_cjk_langset(int set, int language) {
  if (set == language || set == 6) return set;
  if (set == 7) return language;
  auto has = [](int s, int l) {
    switch (s) {
      case 0:
        return l == 0;
      case 1:
        return l == 1;
      case 2:
        return l == 2;
      case 3:
        return l == 0 || l == 1;
      case 4:
        return l == 0 || l == 2;
      case 5:
        return l == 1 || l == 2;
      default:
        return false;
    }
  };
  if (has(set, language)) return set;
  int a = set, b = language;
  // Sorting the two lets one test serve both orders of arrival.
  if (a > b) std::swap(a, b);
  if (a == 0 && b == 1) return 3;
  if (a == 0 && b == 2) return 4;
  if (a == 1 && b == 2) return 5;
  // A two-language set joined by the language it lacks becomes the full set.
  if ((set == 3 && language == 2) || (set == 4 && language == 1) || (set == 5 && language == 0))
    return 6;
  // Reached by values outside the scheme, such as set 0 with language 7.
  return 7;
}

int hex_digit_cjk(int c) {
  // The digit 0 needs no case of its own: it falls through to the final 0, as does any other
  // character not listed.
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int hex_byte_cjk(const char* digits) {
  return hex_digit_cjk(digits[0]) * 16 + hex_digit_cjk(digits[1]);
}

void read_cjk_code_table(cjk_langmap_tab* map, FILE* file, int language, int value) {
  // Once a heading line has been seen, this and the new value hold for the rest of the file.
  bool euc = false;
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(64));
  if (!text) return;
  while (fgets_d_string(text.get(), file)) {
    std::string line(text->buf, text->length);
    // A character that begins no known form is reported and skipped; the
    // scan goes on with the next one.
    for (size_t pos = 0; pos < line.size(); pos++) {
      const char* q = line.c_str() + pos;
      size_t left = line.size() - pos;
      // Tested before the headings, so a heading name inside a comment has no effect.
      if (*q == '#') break;
      if (line.compare(pos, 7, "JIS0208") == 0 || line.compare(pos, 6, "GB2312") == 0) {
        euc = true;
        value = language == CJK_JAPANESE ? 1 : 5;
        break;
      }
      // Five characters are the least that hold the prefix, two digits and the character after
      // them, which tells a one-byte code from a two-byte one.
      if (left >= 5 && q[0] == '0' && q[1] == 'x') {
        uint32_t b1 = static_cast<uint32_t>(hex_byte_cjk(q + 2));
        uint32_t b2;
        if (q[4] == '\t') {
          b2 = b1, b1 = 0;  // one-byte code: row 0
        } else {
          b2 = left >= 6 ? static_cast<uint32_t>(hex_byte_cjk(q + 4)) : 0;
        }
        // The EUC form sets the high bit of both bytes: 0x3021 becomes 0xB0, 0xA1.
        if (euc) b1 = (b1 + 0x80) & 0xFF, b2 = (b2 + 0x80) & 0xFF;
        enter_code(map, language, value, b1, b2);
        // Just the first code on a line is used; whatever follows it is ignored.
        break;
      }
      P_THROWF(MV_MESSAGE, "Bad format table\n");
    }
  }
}

void read_cjk_freq_table(cjk_langmap_tab* map, int language, const char* first_path,
                         const char* second_path) {
  // The Japanese pairs are fixed ranges, so the paths are not used and may be null.
  if (language == CJK_JAPANESE) {
    // Shift-JIS and EUC-JP katakana.
    for (uint32_t s = 0x40; s <= 0x96; s++)
      if (s != 0x56) enter_freq(map, language, 0x83, s);
    for (uint32_t s = 0xA1; s <= 0xF6; s++) enter_freq(map, language, 0xA5, s);
    return;
  }
  for (const char* path : {first_path, second_path}) {
    if (!path) continue;
    // The Chinese lists are raw byte pairs, the Korean ones decimal text.
    if (language == CJK_CHINESE)
      read_pair_file(map, language, path);
    else
      read_decimal_file(map, language, path);
  }
}

cjk_langmap_tab* build_cjk_langmap_tab(const char* folder) {
  map_own m(new_map());
  if (!m) return nullptr;
  struct code_file {
    const char* name;
    int language;
    int value;
  };
  static constexpr code_file kFiles[] = {
      {"big5enc.tab", CJK_CHINESE, 4},  {"gb2312.tab", CJK_CHINESE, 5},
      {"jis0208.tab", CJK_JAPANESE, 2}, {"sjs.tab", CJK_JAPANESE, 0},
      {"ksc5601.tab", CJK_KOREAN, 9},   {"ksx.tab", CJK_KOREAN, 10},
  };
  for (const code_file& cf : kFiles) {
    std::string p = path_in(folder, cf.name);
    file_own f(std::fopen(p.c_str(), "rb"));
    if (!f) {
      unable_to_open(p);
      // A missing file is reported and its pairs stay out; the map is still built from the others.
      continue;
    }
    read_cjk_code_table(m.get(), f.get(), cf.language, cf.value);
  }
  // The strings path_in returns live until the call ends, which keeps both c_str pointers valid.
  read_cjk_freq_table(m.get(), CJK_CHINESE, path_in(folder, "freq.B5").c_str(),
                      path_in(folder, "freq.GB").c_str());
  read_cjk_freq_table(m.get(), CJK_JAPANESE, nullptr, nullptr);
  read_cjk_freq_table(m.get(), CJK_KOREAN, path_in(folder, "freq.KSC").c_str(),
                      path_in(folder, "freq.KSX").c_str());
  return m.release();
}

void read_cjkencdct(hash_string* dictionary, const char* folder) {
  std::string p = path_in(folder, "cjkencdct.tab");
  file_own f(std::fopen(p.c_str(), "rb"));
  if (!f) return unable_to_open(p);
  int c;
  while ((c = std::fgetc(f.get())) != EOF) {
    if (c == '\n' || c == '\r') continue;
    if (c < '0' || c > '2') {
      P_THROWF(MV_MESSAGE, "Bad format, %s\n", p.c_str());
      continue;
    }
    // Stored one higher than the digit, because detect_cjk_escape takes 0 as no entry. A line "1
    // $B" stores 2 under "$B", and a text with that escape gets encoding 2.
    int value = c - '0' + 1;
    if (std::fgetc(f.get()) == EOF) break;  // the separator
    std::string key;
    int d;
    while ((d = std::fgetc(f.get())) != EOF && d != '\n') key.push_back(static_cast<char>(d));
    // The file is opened in binary mode, so a carriage return before the newline would otherwise
    // become part of the key.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (!key.empty()) add_hash_string(dictionary, key.c_str(), static_cast<uint32_t>(value));
  }
}

// In detect_cjk_unicode just these units speak for Chinese; other ideographs raise the total
// alone, since Japanese text uses them as well.
int is_common_hanzi(uint16_t unit) {
  static constexpr uint16_t kCommon[30] = {
      0x4E00, 0x4E0A, 0x4E0D, 0x4E2D, 0x4E5F, 0x4E86, 0x4EBA, 0x4ED6, 0x4EE5, 0x5230,
      0x53BB, 0x53EF, 0x5404, 0x548C, 0x5728, 0x5730, 0x591A, 0x5927, 0x5C31, 0x5DF1,
      0x5E74, 0x6211, 0x65B0, 0x65E5, 0x662F, 0x6708, 0x6709, 0x7684, 0x7B49, 0x8981};
  for (uint16_t c : kCommon)
    if (c == unit) return 1;
  return 0;
}

int detect_cjk_escape(const d_ustring* text, const hash_string* dictionary) {
  const uint16_t* u = text->buf;
  uint32_t n = text->length;
  for (uint32_t i = 0; i < n && u[i]; i++) {
    if (u[i] != 0x1B) continue;
    uint32_t value = MV_NONE;
    // Tries the two units after the escape, then three. The escape itself is not part of the key,
    // so dictionary keys must leave it out.
    for (uint32_t len = 2; len <= 3 && value == MV_NONE; len++) {
      char key[4] = {};
      uint32_t k = 0;
      while (k < len && i + 1 + k < n && u[i + 1 + k]) {
        key[k] = static_cast<char>(u[i + 1 + k] & 0xFF);
        k++;
      }
      // A unit such as 0x4E00 has a low byte of 0 and cuts the key short, so the key's length is
      // tested besides k.
      if (k < len || std::strlen(key) < len) break;  // the text ends first
      value = find_hash_string(key, dictionary);
    }
    if (value != MV_NONE && value != 0) {
      if (value == 1) return 6;
      if (value == 2) return 2;
      if (value == 3) return 9;
      return 18;
    }
    // With the loop's own step the scan resumes four units after the escape: from 10 at 14.
    i += 3;
    if (i >= n) break;
  }
  return 18;
}

int detect_cjk_unicode(int* encoding, const uint16_t* units) {
  uint32_t kana = 0, hangul = 0, hanzi = 0, total = 0;
  // No length is passed, so the units must end in 0 or 0xFFFF.
  for (const uint16_t* p = units; *p && *p != 0xFFFF; p++) {
    uint16_t u = *p;
    if ((u >= 0x3041 && u <= 0x309E) || (u >= 0x30A1 && u <= 0x30FE) ||
        (u >= 0xFF61 && u <= 0xFF9F && u != 0xFF64)) {
      kana++;
      total++;
    } else if ((u >= 0x3131 && u <= 0x318E) || (u >= 0xAC00 && u <= 0xD600) ||
               (u >= 0xD700 && u <= 0xD7A3)) {
      hangul++;
      total++;
    } else if (is_common_hanzi(u)) {
      hanzi++;
      total++;
    } else if ((u >> 8) != 0x00 && (u >> 8) != 0xFF) {
      total++;
    }
  }
  if (total > 0) {
    // The comma expression sets the encoding and then returns the language. With 3 kana in a total
    // of 30 and fewer of the other two, the share is exactly 10 and the text is Japanese.
    if (leads(kana, hangul, hanzi) && share(kana, total) >= 10) return *encoding = 3, CJK_JAPANESE;
    if (leads(hangul, kana, hanzi) && share(hangul, total) >= 10) return *encoding = 12, CJK_KOREAN;
    if (leads(hanzi, kana, hangul) && share(hanzi, total) >= 10) return *encoding = 8, CJK_CHINESE;
  }
  *encoding = 17;
  // The 17 set just above replaces the caller's 18, so detect_cjk_lang ends with a definite
  // encoding value even when no language is found.
  return CJK_UNDECIDED;
}

namespace {

// The byte-pair counts of a text by the language map's tables: the pairs
// of one language (c, j, k), of two (cj, ck, jk) or all three (cjk), by
// frequency (fc, fj, fk) and by encoding table.
struct cjk_byte_counts {
  // P counts the pairs that table 0 knows and is the base of the shares in the language decision;
  // H counts the hiragana pairs among them, and hh the pairs with both bytes above 0xA0, known or
  // not.
  uint32_t c = 0, j = 0, k = 0, cj = 0, ck = 0, jk = 0, cjk = 0, P = 0, H = 0, hh = 0;
  // One pair can raise several of these, for example gb and euc, because each language has its own
  // encoding table.
  uint32_t fc = 0, fj = 0, fk = 0, gb = 0, big5 = 0, euc = 0, sjs = 0, ksc = 0, ksx = 0;
  // Apart from pairs, which encoding_for reads, these serve the debug print alone and have no part
  // in the decision.
  uint32_t consumed = 0, pair_spaces = 0, singles = 0, single_spaces = 0, pairs = 0;

  void count(const d_ustring* text, const cjk_langmap_tab* map);
  void count_pair(const cjk_langmap_tab* map, uint32_t f, uint32_t s);
  void print() const;
  int language(int* encoding) const;
  int pair_language(uint32_t with_a, uint32_t with_b, uint32_t fa, uint32_t fb, bool only_a,
                    bool only_b, int a, int b) const;
  int encoding_for(int R, int* encoding) const;
};

// Counts the byte pairs of text by the map's tables.
void cjk_byte_counts::count(const d_ustring* text, const cjk_langmap_tab* map) {
  const uint16_t* u = text->buf;
  uint32_t n = text->length;
  uint32_t i = 0;
  while (i < n && u[i]) {
    // Each unit is taken as one byte of the text; its high byte is dropped.
    uint32_t f = u[i] & 0xFF;
    if (f <= 0x7F) {
      singles++;
      if (f == ' ') single_spaces++;
      consumed++;
      i++;
      continue;
    }
    if (i + 1 >= n || u[i + 1] == 0) break;  // a first byte without its second
    uint32_t s = u[i + 1] & 0xFF;
    consumed += 2;
    i += 2;
    if (f > 0xA0) {
      singles++;
      if (s < 0x80 || s > 0xA0) singles++;
      if (s == ' ') pair_spaces++;
    }
    pairs++;
    if (f > 0xA0 && s > 0xA0) hh++;
    count_pair(map, f, s);
  }
}

// Counts one pair (first byte f, second s) by the map's tables.
void cjk_byte_counts::count_pair(const cjk_langmap_tab* map, uint32_t f, uint32_t s) {
  // Table 0 gives the languages of the pair (7: none, and not counted),
  // table 1 its most frequent language.
  const bool hira = f == 0xA4 && s >= 0xA1 && s <= 0xF3;
  // Indexed by the set codes of merge_cjk_langset, so this order must match them: code 3 raises
  // cj, code 6 raises cjk.
  uint32_t* const by_languages[] = {&c, &j, &k, &cj, &ck, &jk, &cjk};
  const uint32_t languages = map->tables[0][f][s];
  if (languages != 7) {
    // A map read from a stream may hold any number, so values above 7 must not index the array.
    if (languages < 7) ++*by_languages[languages];
    P++, H += hira;
  }
  uint32_t* const by_frequency[] = {&fc, &fj, &fk};
  const uint32_t frequent = map->tables[1][f][s];
  // The undecided value and anything else from 3 up count for no language.
  if (frequent < 3) ++*by_frequency[frequent];
  uint32_t t2 = map->tables[2][f][s], t3 = map->tables[3][f][s], t4 = map->tables[4][f][s];
  // The numbers are the values build_cjk_langmap_tab enters; each comparison adds 0 or 1, and a
  // cell of 18 matches none of them.
  gb += t2 == 5, big5 += t2 == 4, euc += t3 == 1, sjs += t3 == 0, ksc += t4 == 9, ksx += t4 == 10;
}

// The counts on the host's output, for debugging.
void cjk_byte_counts::print() const {
  host_printf("\nTOTAL CHARACTERS --- %u\n", consumed);
  host_printf("2-byte character pairs %u\n", P);
  host_printf("   consisting of %u 1-byte characters\n", 2 * P);
  host_printf("   space letters %u\n\n", pair_spaces);
  host_printf("1-byte characters      %u\n", singles);
  host_printf("   space letters %u\n\n", single_spaces);
  host_printf("c%u j%u k%u cj%u ck%u jk%u cjk%u\n", c, j, k, cj, ck, jk, cjk);
  host_printf("fc%u fj%u fk%u\n", fc, fj, fk);
  host_printf("cgb%u cbig%u jeuc%u jsjs%u kksc%u kksx%u\n", gb, big5, euc, sjs, ksc, ksx);
  host_printf("hiragana%u\n", H);
}

// The language of a text led by the pairs that two languages a and b share:
// the one whose pairs with the third language lead (with_a, with_b) with a
// share of at least 1, else the more frequent (fa, fb), else b or a where
// the text's pairs are of it alone; undecided otherwise.
int cjk_byte_counts::pair_language(uint32_t with_a, uint32_t with_b, uint32_t fa, uint32_t fb,
                                   bool only_a, bool only_b, int a, int b) const {
  // With no known pair each share is 0, which fails the tests below without a division by 0.
  const auto sh = [this](uint32_t x) { return P == 0 ? 0.0f : share(x, P); };
  // With P at 200, with_a 3 and with_b 1, the share is 1.5 and a is chosen. With 1 and 0 it is
  // 0.5, and the frequencies decide.
  if (with_a > with_b && sh(with_a) >= 1) return a;
  if (with_b > with_a && sh(with_b) >= 1) return b;
  if (fa > fb) return a;
  if (fb > fa) return b;
  if (only_b) return b;
  if (only_a) return a;
  return CJK_UNDECIDED;
}

// The language the counts decide; a text with no pair of one language or two
// and none of all three sets the encoding to 13.
int cjk_byte_counts::language(int* encoding) const {
  // The branches go from strong evidence to weak: pairs of a single language, then pairs of two,
  // then frequency alone. The first branch whose condition holds is final, even if it leaves R
  // undecided, so their order matters.
  int R = CJK_UNDECIDED;
  auto sh = [this](uint32_t x) { return P == 0 ? 0.0f : share(x, P); };
  if (c == 0 && j == 0 && k == 0 && cj == 0 && ck == 0 && jk == 0) {
    if (leads(fc, fj, fk))
      R = CJK_CHINESE;
    else if (leads(fj, fc, fk))
      R = CJK_JAPANESE;
    else if (leads(fk, fc, fj))
      R = CJK_KOREAN;
    // A plain ASCII text has no pairs, gets 13 here and stays undecided. Being other than 18, this
    // value also keeps detect_cjk_lang from trying the Unicode ranges.
    if (cjk == 0) *encoding = 13;
  } else if (leads(c, j, k) && sh(c) >= 1 && fc > 0) {
    // A language's own pairs must make up at least 1 percent of P and be backed by a frequent
    // pair; otherwise the later branches are tried.
    R = CJK_CHINESE;
  } else if (leads(j, c, k) && sh(j) >= 1 && fj > 0) {
    R = CJK_JAPANESE;
  } else if (leads(k, c, j) && sh(k) >= 1 && fk > 0) {
    R = CJK_KOREAN;
  } else if (leads(cj, ck, jk) && sh(cj) >= 1) {
    // Pairs shared with Korean separate the two: ck speaks for Chinese, jk for Japanese.
    R = pair_language(ck, jk, fc, fj, c > 0 && j == 0 && k == 0, c == 0 && j > 0 && k == 0,
                      CJK_CHINESE, CJK_JAPANESE);
  } else if (cj > 0 && c == 0 && j == 0 && k == 0 && ck == 0 && jk == 0) {
    // Reached when cj stands alone but below 1 percent because cjk dominates: cj 1 and cjk 199
    // give 0.5. Only the frequencies are left to ask.
    R = fc > fj ? CJK_CHINESE : fj > fc ? CJK_JAPANESE : CJK_UNDECIDED;
  } else if (leads(ck, cj, jk) && sh(ck) >= 1) {
    R = pair_language(cj, jk, fc, fk, c > 0 && j == 0 && k == 0, c == 0 && j == 0 && k > 0,
                      CJK_CHINESE, CJK_KOREAN);
  } else if (ck > 0 && c == 0 && j == 0 && k == 0 && cj == 0 && jk == 0) {
    R = fc > fk ? CJK_CHINESE : fk > fc ? CJK_KOREAN : CJK_UNDECIDED;
  } else if (leads(jk, cj, ck) && sh(jk) >= 1) {
    // Written out because the order differs from pair_language: here a text with pairs of just one
    // language is settled before the frequencies are compared.
    if (cj > ck && sh(cj) >= 1)
      R = CJK_JAPANESE;
    else if (ck > cj && sh(ck) >= 1)
      R = CJK_KOREAN;
    else if (c == 0 && j == 0 && k > 0)
      R = CJK_KOREAN;
    else if (c == 0 && j > 0 && k == 0)
      R = CJK_JAPANESE;
    else
      R = fj > fk ? CJK_JAPANESE : fk > fj ? CJK_KOREAN : CJK_UNDECIDED;
  } else if (jk > 0 && c == 0 && j == 0 && k == 0 && cj == 0 && ck == 0) {
    R = fj > fk ? CJK_JAPANESE : fk > fj ? CJK_KOREAN : CJK_UNDECIDED;
  } else {
    // The last resort needs a frequency share of 10 percent. After that, two equal shared counts
    // with the third at 0 point to the language they have in common: cj 4, ck 4 and jk 0 give
    // Chinese.
    if (leads(fc, fj, fk) && sh(fc) >= 10)
      R = CJK_CHINESE;
    else if (leads(fj, fc, fk) && sh(fj) >= 10)
      R = CJK_JAPANESE;
    else if (leads(fk, fc, fj) && sh(fk) >= 10)
      R = CJK_KOREAN;
    else if (cj > 0 && cj == ck && jk == 0)
      R = CJK_CHINESE;
    else if (ck > 0 && ck == jk && cj == 0)
      R = CJK_KOREAN;
    else if (jk > 0 && jk == cj && ck == 0)
      R = CJK_JAPANESE;
  }
  return R;
}

// The encoding of the decided language R (a Chinese or Korean decision
// the counts contradict turns Japanese), and the language returned.
int cjk_byte_counts::encoding_for(int R, int* encoding) const {
  // The hiragana share is infinite when cjk is 0 and
  // H > 0, and below every threshold when both are 0.
  auto hira_at_least = [this](float threshold) {
    if (cjk == 0) return H > 0;
    return share(H, cjk) >= threshold;
  };
  if (R == CJK_CHINESE) {
    // Chinese turns Japanese when hiragana reach 10 percent of cjk and the EUC-JP count beats both
    // Chinese ones: H 10, cjk 50, euc 60, gb 55 and big5 0 do so.
    if (!(hira_at_least(10) && euc > big5 && euc > gb)) {
      if (gb > big5)
        *encoding = 5;
      else if (big5 > gb)
        *encoding = 4;
      // Equal counts (as a rule 0 and 0: the GB2312 codes are Big5 codes as
      // well) would leave the decided language undecided. A text whose pairs
      // all have both bytes above 0xA0 is in the EUC form that GB uses; Big5
      // text has second bytes below 0xA1.
      else if (pairs > 0 && hh == pairs)
        *encoding = 5;
      return CJK_CHINESE;
    }
    R = CJK_JAPANESE;
  } else if (R == CJK_KOREAN) {
    // For Korean 1 percent of hiragana is enough, or a Shift-JIS count above both Korean ones.
    // Otherwise 9 is set when ksc covers the high-byte pairs and 11 when it does not: hh 40 and
    // ksc 38 give 11.
    if (!((hira_at_least(1) && euc > ksc && euc > ksx) || (sjs > ksc && sjs > ksx))) {
      *encoding = hh <= ksc ? 9 : 11;
      return CJK_KOREAN;
    }
    R = CJK_JAPANESE;
  }
  if (R == CJK_JAPANESE) {
    // On a tie the encoding keeps the value it came in with.
    if (euc > sjs)
      *encoding = 1;
    else if (sjs > euc)
      *encoding = 0;
    return CJK_JAPANESE;
  }
  // The encoding is left as language() left it, at 13 or the caller's value.
  return CJK_UNDECIDED;
}

}  // namespace

int detect_cjk_bytes(int* encoding, const d_ustring* text, const cjk_langmap_tab* map, int debug) {
  cjk_byte_counts counts;
  counts.count(text, map);
  if (debug == 1) counts.print();
  // Some paths through both calls set no encoding, so the caller must store a starting value
  // first; detect_cjk_lang passes 18.
  return counts.encoding_for(counts.language(encoding), encoding);
}

int detect_cjk_lang(int* encoding, const d_ustring* text, const cjk_langmap_tab* map,
                    const hash_string* dictionary, int debug) {
  int enc = *encoding;
  int language = CJK_UNDECIDED;
  // A byte-order mark shows that the units are Unicode, so the byte tables are not consulted.
  if (text->length > 0 && text->buf[0] == 0xFEFF) {
    language = detect_cjk_unicode(&enc, text->buf);
    *encoding = enc;
    return language;
  }
  // An escape settles the encoding alone; the language returned is then still CJK_UNDECIDED.
  enc = dictionary ? detect_cjk_escape(text, dictionary) : 18;
  if (enc == 18) {
    enc = 18;
    language = detect_cjk_bytes(&enc, text, map, debug);
    // An encoding still at 18 discards the language found from the bytes as well; the Unicode
    // ranges then decide both.
    if (enc == 18) language = detect_cjk_unicode(&enc, text->buf);
  }
  *encoding = enc;
  return language;
}
