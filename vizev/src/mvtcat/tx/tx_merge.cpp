// Merged classifiers: the pattern-numbered classifier merge and the
// semantic-dictionary merge, through intermediate files in a private
// directory.
#include "mvtcat/tx/tx_merge.h"

#include <cstring>
#include <string>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvdt/tsort/tsort.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvuni/case_mapping.h"

namespace {

constexpr uint64_t kRunSize = 1000000;

// A private directory removed with everything in it when the scope ends.
class work_dir {
 public:
  work_dir() {
    d_string* name = new_d_string(64);
    if (name != nullptr && temp_dir(name) != nullptr) path_ = name->buf;
    free_d_string(name);
  }
  ~work_dir() {
    if (!path_.empty()) remove_dir(path_.c_str(), 1);
  }
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void progress(const char* text) {
  if (get_verbose_build()) P_THROWF(MV_MESSAGE, "%s", text);
}

FILE* open_for_writing(const std::string& path, const char* mode = "wb") {
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path.c_str());
  return f;
}

// Sorts `in` into `out` (byte order, identical lines once), then groups
// `out` into `grouped`: one line per key (the text before the first comma)
// with its values joined by commas.
bool sort_and_group(const std::string& in, const std::string& sorted, const std::string& grouped) {
  if (!t_sort(in.c_str(), sorted.c_str(), 0, 0, 1, kRunSize)) return false;
  file_own s(std::fopen(sorted.c_str(), "rb"));
  if (!s) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", sorted.c_str());
    return false;
  }
  FILE* g = open_for_writing(grouped);
  if (g == nullptr) return false;
  d_string* line = new_d_string(1000);
  if (line == nullptr) {
    close_checked_file(g);
    return false;
  }
  std::string key, current;
  bool any = false;
  while (fgets_d_string(line, s.get())) {
    const char* comma = std::strchr(line->buf, ',');
    if (comma == nullptr) continue;
    const std::string k(line->buf, static_cast<size_t>(comma - line->buf));
    if (!any || k != key) {
      if (any) {
        current += '\n';
        std::fputs(current.c_str(), g);
      }
      key = k;
      current = k + ",";
      any = true;
    } else {
      current += ',';
    }
    current += comma + 1;
  }
  if (any) {
    current += '\n';
    std::fputs(current.c_str(), g);
  }
  free_d_string(line);
  if (!close_checked_file(g)) {
    P_THROWF(MV_ERROR, "%s: error writing file\n", grouped.c_str());
    return false;
  }
  return true;
}

classifier* build_grouped(const std::string& grouped) {
  classifier* c = new_string_classifier(grouped.c_str(), ',', 1);
  if (c != nullptr) progress("Building combined classifier done.\n");
  return c;
}

void fold_key(d_string* out, const char* key, const accentuated_char* table,
              const case_mapping* mapping) {
  if (table != nullptr)
    map_case_bytes(out, key, table);
  else if (mapping != nullptr)
    map_utf8_case_mapping(out, key, mapping);
  else
    lower_case_bytes(out, key);
}

}  // namespace

classifier* combine_with_info_classifiers_from_files(int* has_conditions, const char* rule_path,
                                                     const d_strings* files,
                                                     const hash_string* text_index,
                                                     const accentuated_char* case_table,
                                                     const case_mapping* mapping, uint32_t n,
                                                     int full_fpat, int fold) {
  if (full_fpat != 0) {
    P_THROWF(MV_ERROR, "Class-string matchers are not available in this build\n");
    return nullptr;
  }
  progress("Combine classifiers.\n");
  work_dir dir;
  if (!dir.ok()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", "tmp.tx2a.txt");
    return nullptr;
  }
  const std::string a = dir.file("tmp.tx2a.txt"), b = dir.file("tmp.tx2b.txt"),
                    c = dir.file("tmp.tx2c.txt");
  FILE* out = open_for_writing(a);
  if (out == nullptr) return nullptr;
  FILE* rules = rule_path != nullptr ? open_for_writing(rule_path, "ab") : nullptr;
  if (rule_path != nullptr && rules == nullptr) {
    close_checked_file(out);
    return nullptr;
  }
  d_string* line = new_d_string(1000);
  d_string* key = new_d_string(100);
  uint32_t contributed = 0, k = 0;
  bool ok = line != nullptr && key != nullptr;
  for (uint32_t i = 0; ok && i < n && i < count_d_strings(files); ++i) {
    const char* name = get_d_strings(nullptr, files, i);
    const uint32_t pattern = find_hash_string(name, text_index);
    if (pattern == MV_NONE) continue;
    file_own in(std::fopen(name, "rb"));
    if (!in) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", name);
      ok = false;
      break;
    }
    bool any = false;
    while (fgets_d_string(line, in.get())) {
      char* comma = std::strchr(line->buf, ',');
      if (comma == nullptr) continue;
      *comma = 0;
      const char* value = comma + 1;
      if (fold != 0)
        fold_key(key, line->buf, case_table, mapping);
      else
        copy_d_string(key, line->buf);
      const bool if_ = std::strncmp(value, "__MVIF:{", 8) == 0;
      const bool unless = std::strncmp(value, "__MVUNLESS:{", 12) == 0;
      if (if_ || unless) {
        const char* condition = value + (if_ ? 8 : 12);
        const char* close = std::strstr(condition, "}:");
        if (close == nullptr) {
          // Written without its pattern number it would be credited to
          // whatever pattern the next value names.
          P_THROWF(MV_ERROR, "Condition without \"}:\" in %s: %s\n", name, value);
          continue;
        }
        const std::string cond(condition, static_cast<size_t>(close - condition));
        std::fprintf(out, "%s,%u:%s:%u:%s\n", key->buf, pattern, if_ ? "__MVOP1" : "__MVOP2", k,
                     close + 2);
        if (rules != nullptr) std::fprintf(rules, "%u:%u:%s\n", k, k, cond.c_str());
        ++k;
        *has_conditions = 1;
      } else {
        std::fprintf(out, "%s,%u:%s\n", key->buf, pattern, value);
      }
      any = true;
    }
    if (any) ++contributed;
  }
  free_d_string(line);
  free_d_string(key);
  if (!close_checked_file(out)) {
    if (ok) P_THROWF(MV_ERROR, "%s: error writing file\n", a.c_str());
    ok = false;
  }
  if (rules != nullptr && !close_checked_file(rules)) {
    if (ok) P_THROWF(MV_ERROR, "%s: error writing file\n", rule_path);
    ok = false;
  }
  if (!ok || contributed == 0) return nullptr;
  if (!sort_and_group(a, b, c)) return nullptr;
  progress("Combining classifier text files done.\n");
  return build_grouped(c);
}

classifier* combine_classifiers_from_files(const d_strings* files, uint32_t n) {
  progress("Combine classifiers.\n");
  work_dir dir;
  if (!dir.ok()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", "tmp.tx1a.txt");
    return nullptr;
  }
  const std::string a = dir.file("tmp.tx1a.txt"), b = dir.file("tmp.tx1b.txt"),
                    c = dir.file("tmp.tx1c.txt");
  FILE* out = open_for_writing(a);
  if (out == nullptr) return nullptr;
  d_string* line = new_d_string(1000);
  bool ok = line != nullptr;
  for (uint32_t i = 0; ok && i < n && i < count_d_strings(files); ++i) {
    const char* name = get_d_strings(nullptr, files, i);
    file_own in(std::fopen(name, "rb"));
    if (!in) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", name);
      ok = false;
      break;
    }
    while (fgets_d_string(line, in.get()))
      if (std::strchr(line->buf, ',') != nullptr) std::fprintf(out, "%s\n", line->buf);
  }
  free_d_string(line);
  if (!close_checked_file(out)) {
    if (ok) P_THROWF(MV_ERROR, "%s: error writing file\n", a.c_str());
    ok = false;
  }
  if (!ok || !sort_and_group(a, b, c)) return nullptr;
  progress("Combining classifier text files done.\n");
  return build_grouped(c);
}
