// Builders of morphological dictionaries: joining a word automaton and a
// code table, pair-to-code conversion, accent stripping, option files.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// The dictionary takes the table over: the raised count below is its hold on it, and if no record
// can be made the table is freed here, so callers must not release it afterwards. A null table,
// the sign of a failed compile, gives null before words is touched.
mdic* join(FSOBJECT* words, morpho_dic* table, const uint8_t* case_map) {
  if (table == nullptr) return nullptr;
  mdic_own d(new_mdic());
  if (!d) {
    free_morpho_dic(table, 0);
    return nullptr;
  }
  d->morpho = table;
  ++table->refcount;
  d->fso = words;
  // The automaton is shared. With owner 0 the dictionary adds its own reference; with another
  // owner the count is left as it was.
  if (words->owner == 0) ++words->refcount;
  // new_mdic has already filled char_map with the default folding, which stays when case_map is
  // null. A given map must hold all 256 bytes.
  if (case_map) std::memcpy(d->char_map, case_map, 256);
  return d.release();
}

}  // namespace

mdic* build_mdic(AT_L13* words, FILE* code_file, const uint8_t* case_map) {
  // Compiling comes first, so an unusable code file ends the build before words has been wrapped.
  morpho_dic* table = compile_cod(code_file);
  if (table == nullptr) return nullptr;
  FSOBJECT* fso = at_l13_fso_wrap(words);
  if (fso == nullptr) {
    // No dictionary holds the table yet, so this path has to release it itself.
    free_morpho_dic(table, 0);
    return nullptr;
  }
  return join(fso, table, case_map);
}

mdic* build_mdic_fso(FSOBJECT* words, FILE* code_file, const uint8_t* case_map) {
  return join(words, compile_cod(code_file), case_map);
}

mdic* build_mdic_pref_accent(FSOBJECT* words, FILE* code_file, const uint8_t* case_map,
                             int prefix_flag, int accent_flag) {
  return join(words, compile_cod_pref_accent(code_file, prefix_flag, accent_flag), case_map);
}

// Each code is built around the longest substring shared by word and lemma: count to remove in
// front, letters to put there, "|", count to remove at the end, letters to append. Counts of zero
// are left out. For "gemacht,machen:V" the shared part is "mach" (v = 2, a = 0, best = 4), which
// gives "gemacht,2|1en:V"; "dogs,dog:Noun" gives "dogs,|1:Noun".
int write_codes_from_pairs(FILE* out, FILE* pairs) {
  std::string line;
  while (read_text_line(pairs, &line, true)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // Stopping at "!" too keeps the accent list written by write_accentless_pairs out of the
    // lemma; the list passes through unchanged in rest.
    const size_t stop = line.find_first_of(":!", comma + 1);
    if (stop == std::string::npos) continue;
    const std::string w = line.substr(0, comma);
    const std::string m = line.substr(comma + 1, stop - comma - 1);
    const char c = line[stop];
    const std::string rest = line.substr(stop + 1);
    const size_t k = w.size(), l = m.size();
    // Longest common substring, the first one found winning ties.
    size_t best = 0, v = 0, a = 0;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < l; ++j) {
        if (w[i] != m[j]) continue;
        size_t n = 0;
        while (i + n < k && j + n < l && w[i + n] == m[j + n]) ++n;
        if (n > best) {
          best = n;
          v = i;
          a = j;
        }
      }
    std::string code;
    if (best == 0) {
      // With no letter in common the whole word is removed and the lemma appended: "went" and "go"
      // give "|4go".
      code = "|" + std::to_string(k) + m;
    } else {
      const size_t o = v + best, b = a + best;
      if (v > 0) code += std::to_string(v);
      code += m.substr(0, a);
      code += "|";
      if (o < k) code += std::to_string(k - o);
      code += m.substr(b);
    }
    std::fprintf(out, "%s,%s%c%s\n", w.c_str(), code.c_str(), c, rest.c_str());
  }
  return !std::ferror(out);
}

// Works byte by byte, so each accented letter must be a single byte. One byte replaces one byte,
// so stripped is as long as text.
uint64_t remove_accents_with_codes(d_string* stripped, d_string* codes, const char* text,
                                   const uint8_t* table) {
  const size_t n = std::strlen(text);
  std::string s(text, n), list;
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = static_cast<uint8_t>(text[i]);
    if (table[x] == 0) continue;
    const char b = static_cast<char>(table[x]);
    size_t count = 0;
    // Counting starts after the previous accented letter, and only plain copies of the same base
    // letter count. "élevé" becomes "eleve" with the list "é1é": the second item has to skip the
    // plain "e" in the middle.
    for (size_t j = from; j < i; ++j)
      if (text[j] == b) ++count;
    if (count) list += std::to_string(count);
    list.push_back(static_cast<char>(x));
    s[i] = b;
    from = i + 1;
  }
  copy_d_string(stripped, s.c_str());
  copy_d_string(codes, list.c_str());
  return n;
}

int write_accentless_pairs(FILE* out, FILE* pairs, const uint8_t* table) {
  std::string line;
  std::unique_ptr<d_string, free_fn<free_d_string>> sw(new_d_string(64)), cw(new_d_string(64)),
      sl(new_d_string(64)), cl(new_d_string(64));
  // Lack of memory gives 0 before any line is read, the same result as a failed write.
  if (!sw || !cw || !sl || !cl) return 0;
  while (read_text_line(pairs, &line, true)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const size_t colon = line.find(':', comma + 1);
    if (colon == std::string::npos) continue;
    const std::string w = line.substr(0, comma);
    const std::string m = line.substr(comma + 1, colon - comma - 1);
    const std::string rest = line.substr(colon + 1);
    remove_accents_with_codes(sw.get(), cw.get(), w.c_str(), table);
    // The word's own list serves only as the test for accents; it is not written out.
    if (length_d_string(cw.get()) == 0) continue;
    remove_accents_with_codes(sl.get(), cl.get(), m.c_str(), table);
    // The lemma's list is kept because the lemma will be computed from the accent-free word and
    // needs its accents put back: "été,été:N" becomes "ete,ete!éé:N". A lemma without accents gets
    // a plain ":" line.
    if (length_d_string(cl.get()) != 0)
      std::fprintf(out, "%s,%s!%s:%s\n", get_d_string(sw.get()), get_d_string(sl.get()),
                   get_d_string(cl.get()), rest.c_str());
    else
      std::fprintf(out, "%s,%s:%s\n", get_d_string(sw.get()), get_d_string(sl.get()), rest.c_str());
  }
  return !std::ferror(out);
}

uint8_t* load_conf_remove_accent_tab(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  // The zero fill carries meaning: remove_accents_with_codes takes 0 as "no accent", so bytes the
  // file does not list stay as they are.
  auto* table = static_cast<uint8_t*>(mem_calloc(256));
  if (table == nullptr) return nullptr;
  std::string line;
  // Bytes after the second are ignored, and a later line for the same letter wins. The cast to
  // uint8_t keeps letters above 127 from becoming negative indexes where char is signed.
  while (read_text_line(f.get(), &line, true))
    if (line.size() >= 2 && line[0] != 0 && line[1] != 0)
      table[static_cast<uint8_t>(line[0])] = static_cast<uint8_t>(line[1]);
  return table;
}

mdic_config* load_config_mdic_context(const char* path) {
  auto* config = static_cast<mdic_config*>(mem_calloc(sizeof(mdic_config)));
  if (config == nullptr) return nullptr;
  if (path == nullptr) {
    config->expand_gcompounds = 1;
    return config;
  }
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    // config is a plain pointer, so it is freed before the error is raised; a handler that unwinds
    // would otherwise leave it behind.
    mem_free(config);
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  std::string line;
  // Searching back from position 0 can match only at the start of the line, so this is a prefix
  // test; the rest of the line is not looked at.
  while (read_text_line(f.get(), &line, true))
    if (line.rfind("EXPAND_GCOMPOUNDS", 0) == 0) config->expand_gcompounds = 1;
  return config;
}

void free_mdic_config(mdic_config* config, uint32_t owner) {
  if (config == nullptr || config->owner != owner) return;
  // A count of 0 is treated like 1, so a record nobody has retained is freed by its first release.
  if (config->refcount <= 1) {
    mem_free(config);
    return;
  }
  --config->refcount;
}
