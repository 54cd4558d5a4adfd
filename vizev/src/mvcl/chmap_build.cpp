// Compiling a chmap from its text definition: see chmap_build.h.
#include "mvcl/chmap_build.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Accepts both letter cases. The -1 for any other character is what is_field_char and parse_field
// test for.
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Counting 'x' as a field character lets load_txt_byte_map pick up "0x41" in one scan. An x in the
// wrong place is caught later by parse_field, where hexval gives -1 for it.
bool is_field_char(char c) { return hexval(c) >= 0 || c == 'x'; }

// "0x" and exactly `digits` hexadecimal digits; raises and gives 0 otherwise.
uint32_t parse_field(const std::string& field, size_t digits) {
  // The length is tested first, so the two prefix characters are read only when they exist. With
  // digits 2, "0x41" has length 4 and gives 4 * 16 + 1 = 65.
  bool ok = field.size() == digits + 2 && field[0] == '0' && field[1] == 'x';
  uint32_t v = 0;
  for (size_t i = 2; ok && i < field.size(); i++) {
    int d = hexval(field[i]);
    if (d < 0)
      ok = false;
    else
      v = v * 16 + static_cast<uint32_t>(d);
  }
  if (!ok) {
    P_THROWF(MV_ERROR, "Incorrect format in %s.", field.c_str());
    return 0;
  }
  return v;
}

jp_maptb* build_jp_from_files(const std::string& main_name, const std::string* second_name,
                              int contype) {
  file_own main_file(std::fopen(main_name.c_str(), "rb"));
  if (!main_file) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", main_name.c_str());
    return nullptr;
  }
  // Stays null for the tables built from a single file, and build_jp_maptb is then passed a null
  // second stream.
  file_own second;
  if (second_name) {
    second.reset(std::fopen(second_name->c_str(), "rb"));
    if (!second) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", second_name->c_str());
      return nullptr;
    }
  }
  return build_jp_maptb(contype, main_file.get(), second.get());
}

// Opens the file, lets the given reader parse it and closes it on return. Null stands for a failed
// open as well as a failed read, and build_chmap then keeps the table it already had.
template <class T, class Reader>
T* read_pair_file(const std::string& name, Reader reader) {
  file_own f(std::fopen(name.c_str(), "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", name.c_str());
    return nullptr;
  }
  return reader(f.get());
}

}  // namespace

// Fills the byte-to-unit table while reading and notes the inverse in a work array over all 16-bit
// values. Once the lowest and highest mapped values are known, the part between them is copied out
// as from_unicode.
byte_map* load_txt_byte_map(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  auto* m = static_cast<byte_map*>(mem_calloc(sizeof(byte_map)));
  if (!m) return nullptr;
  // From here each early return releases the half-built map; only the release() at the end hands
  // it to the caller.
  owner_ptr<byte_map, free_byte_map> own(m);
  // 256 entries of two bytes, one for each byte value.
  m->to_unicode = static_cast<uint16_t*>(mem_calloc(512));
  if (!m->to_unicode) return nullptr;
  std::vector<int32_t> work(65536, 0);  // byte of each UTF-16 value
  uint32_t lo = MV_NONE, hi = 0;
  std::string line;
  while (read_text_line(f.get(), &line, true)) {
    if (line.empty() || line[0] != '0') continue;
    size_t i = 0;
    while (i < line.size() && is_field_char(line[i])) i++;
    uint32_t byte = parse_field(line.substr(0, i), 2) & 0xFF;
    while (i < line.size() && line[i] != '0' && line[i] != '#') i++;
    // For "0x81", blanks and "#UNDEFINED" the scan stops at the '#', so neither table is touched
    // for byte 0x81.
    if (i >= line.size() || line[i] == '#') continue;  // no second field: unmapped
    size_t s = i;
    while (i < line.size() && is_field_char(line[i])) i++;
    uint32_t value = parse_field(line.substr(s, i - s), 4);
    m->to_unicode[byte] = static_cast<uint16_t>(value);
    // The index stays below 65536 because parse_field takes exactly four digits here. If two bytes
    // map to one value, the later line decides the inverse, while both bytes keep their to_unicode
    // entry.
    work[value] = static_cast<int32_t>(byte);
    if (value < lo) lo = value;
    if (value > hi) hi = value;
  }
  // False when no line gave a mapping, since lo then still holds its start value above hi.
  if (lo <= hi) {
    m->min_code = lo;
    m->max_code = hi;
    // Both ends are included: values from 0x0020 to 0x00FF give a span of 224, with value 0x0041
    // at index 33.
    m->span = hi - lo + 1;
    m->from_unicode = static_cast<uint8_t*>(mem_calloc(m->span));
    if (!m->from_unicode) return nullptr;
    // Values inside the range that no line mentioned get byte 0, so a lookup can't tell them from
    // a value mapped to byte 0.
    for (uint32_t v = 0; v < m->span; v++) m->from_unicode[v] = static_cast<uint8_t>(work[lo + v]);
  }
  return own.release();
}

// Reads the definition line by line, loads the named file at once and puts the result in its slot.
// A slot's old table is freed only after the new one has loaded, so a later line that fails leaves
// the earlier table in place. ISO maps are collected in a vector first, because their count is
// known only at the end.
chmap* build_chmap(const char* path) {
  file_own def(std::fopen(path, "r"));
  if (!def) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  chmap* m = new_chmap();
  if (!m) return nullptr;
  owner_ptr<chmap, free_chmap> own(m);
  std::vector<byte_map*> iso;
  // Frees the collected ISO maps on an early return. On success the vector is cleared after its
  // pointers have moved to the chmap, so nothing is freed twice.
  struct iso_guard {
    std::vector<byte_map*>* v;
    ~iso_guard() {
      for (byte_map* b : *v) free_byte_map(b, 0);
    }
  } guard{&iso};

  // Ties a key to the chmap member it fills and to the conversion type passed to build_jp_maptb. A
  // new row needs a key of exactly 11 characters, as the loop below cuts the line there.
  struct jp_key {
    const char* key;
    jp_maptb* chmap::*slot;
    int contype;
  };
  static const jp_key jp_keys[] = {
      {"EUC_TO_UNI=", &chmap::euc_to_uni, JP_EUC_TO_UNI},
      {"JIS_TO_UNI=", &chmap::jis_to_uni, JP_JIS_TO_UNI},
      {"SJS_TO_UNI=", &chmap::sjs_to_uni, JP_SJS_TO_UNI},
      {"UNI_TO_EUC=", &chmap::uni_to_euc, JP_UNI_TO_EUC},
      {"UNI_TO_JIS=", &chmap::uni_to_jis, JP_UNI_TO_JIS},
      {"UNI_TO_SJS=", &chmap::uni_to_sjs, JP_UNI_TO_SJS},
      {"EUC_TO_JIS=", &chmap::euc_to_jis, JP_EUC_TO_JIS},
      {"EUC_TO_SJS=", &chmap::euc_to_sjs, JP_EUC_TO_SJS},
      {"JIS_TO_EUC=", &chmap::jis_to_euc, JP_JIS_TO_EUC},
      {"JIS_TO_SJS=", &chmap::jis_to_sjs, JP_JIS_TO_SJS},
      {"SJS_TO_EUC=", &chmap::sjs_to_euc, JP_SJS_TO_EUC},
      {"SJS_TO_JIS=", &chmap::sjs_to_jis, JP_SJS_TO_JIS},
  };

  std::string line;
  while (read_text_line(def.get(), &line, true)) {
    // A line shorter than the key compares unequal, so no separate length test is needed.
    auto starts = [&](const char* key) { return line.compare(0, std::strlen(key), key) == 0; };
    bool done = false;
    for (const jp_key& k : jp_keys) {
      if (!starts(k.key)) continue;
      done = true;
      // 11 is the length of every key in jp_keys, '=' included.
      std::string rest = line.substr(11);
      size_t comma = rest.find(',');
      std::string first = rest.substr(0, comma);
      jp_maptb* t = nullptr;
      if (k.contype == JP_SJS_TO_UNI) {
        // Refuses both "SJS_TO_UNI=a.txt" and "SJS_TO_UNI=a.txt,", where nothing follows the
        // comma.
        if (comma == std::string::npos || comma + 1 >= rest.size()) {
          P_THROWF(MV_ERROR, "Insufficient file names\n");
        } else {
          std::string second = rest.substr(comma + 1);
          size_t c2 = second.find(',');
          // A further comma ends the second name: "a.txt,b.txt,c" uses a.txt and b.txt.
          if (c2 != std::string::npos) second.resize(c2);
          t = build_jp_from_files(first, &second, k.contype);
        }
      } else {
        t = build_jp_from_files(first, nullptr, k.contype);
      }
      if (t) {
        free_jp_maptb(m->*k.slot);
        m->*k.slot = t;
      }
      break;
    }
    if (done) continue;
    if (starts("BIG5=")) {
      if (big5_tab* t = read_pair_file<big5_tab>(line.substr(5), read_big5_tab)) {
        free_big5_tab(m->big5);
        m->big5 = t;
      }
    } else if (starts("GB=")) {
      if (gb_tab* t = read_pair_file<gb_tab>(line.substr(3), read_gb_tab)) {
        free_gb_tab(m->gb);
        m->gb = t;
      }
    } else if (starts("KSC=")) {
      if (ksc_tab* t = read_pair_file<ksc_tab>(line.substr(4), read_ksc_tab)) {
        free_ksc_tab(m->ksc);
        m->ksc = t;
      }
    } else if (starts("ISO_8859_")) {
      size_t i = 9;
      uint32_t part = 0;
      // The bound on part ends the loop after at most four significant digits, so the number can't
      // overflow. "ISO_8859_15=" gives part 15 and leaves i at 11, on the '='.
      while (i < line.size() && line[i] >= '0' && line[i] <= '9' && part < 1000)
        part = part * 10 + static_cast<uint32_t>(line[i++] - '0');
      // Parts up to 255 keep the array within 256 entries, the largest count chmap_wrap accepts
      // from an image.
      if (i == 9 || i >= line.size() || line[i] != '=' || part >= 256) continue;
      byte_map* b = load_txt_byte_map(line.c_str() + i + 1);
      if (!b) continue;
      // The part number is the index, so numbers with no line of their own stay null: part 15
      // alone gives 16 entries, 15 of them null.
      if (iso.size() <= part) iso.resize(part + 1, nullptr);
      free_byte_map(iso[part], 0);
      iso[part] = b;
    } else if (starts("CP")) {
      size_t i = 2;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
      if (i == 2 || i >= line.size() || line[i] != '=') continue;
      // Kept as text because leading zeros matter: "CP37=" doesn't match the name 037.
      std::string digits = line.substr(2, i - 2);
      byte_map* b = load_txt_byte_map(line.c_str() + i + 1);
      if (!b) continue;
      int slot = -1;
      for (int c = 0; c < CHMAP_CP_COUNT; c++)
        if (digits == chmap_cp_names[c]) slot = c;
      if (slot < 0) {  // not a code page of the chmap: read, then dropped
        free_byte_map(b, 0);
        continue;
      }
      free_byte_map(m->cp_maps[slot], 0);
      m->cp_maps[slot] = b;
    } else if (starts("KOI8-R")) {
      if (line.size() < 7 || line[6] != '=') continue;
      if (byte_map* b = load_txt_byte_map(line.c_str() + 7)) {
        free_byte_map(m->koi8r_map, 0);
        m->koi8r_map = b;
      }
    }
  }
  if (!iso.empty()) {
    m->iso_maps = static_cast<byte_map**>(mem_calloc(8 * iso.size()));
    if (!m->iso_maps) return nullptr;
    m->iso_count = static_cast<uint32_t>(iso.size());
    for (size_t i = 0; i < iso.size(); i++) m->iso_maps[i] = iso[i];
    // The chmap owns the maps from here on; without this the guard would free them while iso_maps
    // still points at them.
    iso.clear();
  }
  return own.release();
}
