// Merged classifiers: the pattern-numbered classifier merge and the
// semantic-dictionary merge, through intermediate files in a private
// directory.
#include "mvtcat/tx/tx_merge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvdt/tsort/tsort.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_builders.h"
#include "mvltk/key_info_table.h"
#include "mvltk/parse_repository.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvuni/case_mapping.h"

namespace {

// Turns many source files into one matcher. Classifier lines are rewritten into a file in a
// temporary directory, sorted, grouped by key and handed to a classifier or class-string builder.
// Regular expressions stay in memory as pairs of expression and information; each becomes a
// forward and a reverse automaton, and the unions of these make one matcher whose match types
// index a table of information texts. Both combining paths group by comparing neighbours, so
// sorting has to come first. A failed step ends in a null result, and the directory goes when its
// scope ends.
constexpr uint64_t kRunSize = 1000000;

// A private directory removed with everything in it when the scope ends.
class work_dir {
 public:
  // On failure path_ stays empty. That is the one sign of it, so ok() has to be asked before
  // file() is used.
  work_dir() {
    d_string* name = new_d_string(64);
    if (name != nullptr && temp_dir(name) != nullptr) path_ = name->buf;
    free_d_string(name);
  }
  // The merges declare their directory ahead of the streams they open in it and close those
  // streams before returning, so nothing here is still open when the directory is removed.
  ~work_dir() {
    if (!path_.empty()) remove_dir(path_.c_str(), 1);
  }
  // A copy would hold the same path, and whichever object died first would remove the directory
  // under the other.
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The text goes in as an argument of "%s", so a percent sign in it is not taken for a format.
void progress(const char* text) {
  if (get_verbose_build()) P_THROWF(MV_MESSAGE, "%s", text);
}

// Reports the failure itself, so callers just return on null. The rule file is opened with "ab",
// which keeps the lines it already has.
FILE* open_for_writing(const std::string& path, const char* mode = "wb") {
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path.c_str());
  return f;
}

// Sorts `in` into `out` (byte order, identical lines once), then groups
// `out` into `grouped`: one line per key (the text before the first comma)
// with its values joined by commas.
bool sort_and_group(const std::string& in, const std::string& sorted, const std::string& grouped,
                    bool frame_keys = false) {
  // Byte order puts all lines that begin with the same "key," next to each other, which the single
  // pass below depends on. For example "ab,3:x" and "ab,7:y" become "ab,3:x,7:y", or
  // "/ab/,3:x,7:y" with frame_keys set.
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
  // Tells "no line read yet" from an empty key: a first line ",v" has the key "", which equals the
  // initial value of key.
  bool any = false;
  while (fgets_d_string(line, s.get())) {
    const char* comma = std::strchr(line->buf, ',');
    if (comma == nullptr) continue;
    const std::string k(line->buf, static_cast<size_t>(comma - line->buf));
    // A new key closes the group before it, so a group is written when its successor appears.
    if (!any || k != key) {
      if (any) {
        current += '\n';
        std::fputs(current.c_str(), g);
      }
      key = k;
      current = frame_keys ? "/" + k + "/," : k + ",";
      any = true;
    } else {
      current += ',';
    }
    // Everything after the first comma is kept whole, so a value may hold further commas.
    current += comma + 1;
  }
  // The last group has no successor to push it out. Without any usable line the grouped file stays
  // empty.
  if (any) {
    current += '\n';
    std::fputs(current.c_str(), g);
  }
  free_d_string(line);
  // The results of the writes above are not looked at one by one; a failed write is expected to
  // show up at this close.
  if (!close_checked_file(g)) {
    P_THROWF(MV_ERROR, "%s: error writing file\n", grouped.c_str());
    return false;
  }
  return true;
}

classifier* build_grouped(const std::string& grouped) {
  // The separator is the first comma of a grouped line, the same one sort_and_group cuts at.
  classifier* c = new_string_classifier(grouped.c_str(), ',', 1);
  if (c != nullptr) progress("Building combined classifier done.\n");
  return c;
}

void fold_key(d_string* out, const char* key, const accentuated_char* table,
              const case_mapping* mapping) {
  // Only the key passes through here. Values keep their case, as they carry the "__MVIF:{" and
  // "__MVUNLESS:{" prefixes and the information text.
  if (table != nullptr)
    map_case_bytes(out, key, table);
  else if (mapping != nullptr)
    map_utf8_case_mapping(out, key, mapping);
  else
    lower_case_bytes(out, key);
}

}  // namespace

classifier* combine_with_info_classifiers_from_files(
    int* has_conditions, const char* rule_path, const d_strings* files,
    const hash_string* text_index, const accentuated_char* case_table, const case_mapping* mapping,
    uint32_t n, int full_fpat, int fold, fpat** class_strings) {
  // Cleared ahead of every return below, so the caller can test it whatever the outcome.
  if (class_strings != nullptr) *class_strings = nullptr;
  if (full_fpat != 0 && class_strings == nullptr) return nullptr;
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
  // Opened before any source is read, so a rule file that cannot be written stops the merge early.
  // A null rule_path means that conditions are numbered but their texts are not recorded.
  FILE* rules = rule_path != nullptr ? open_for_writing(rule_path, "ab") : nullptr;
  if (rule_path != nullptr && rules == nullptr) {
    close_checked_file(out);
    return nullptr;
  }
  d_string* line = new_d_string(1000);
  d_string* key = new_d_string(100);
  // k numbers the conditional entries across all files of this call, so two patterns never share a
  // condition number within one merge. contributed counts the files that gave at least one entry.
  uint32_t contributed = 0, k = 0;
  bool ok = line != nullptr && key != nullptr;
  for (uint32_t i = 0; ok && i < n && i < count_d_strings(files); ++i) {
    const char* name = get_d_strings(nullptr, files, i);
    // The file name doubles as the key of the index; a file without an entry there belongs to no
    // pattern and is passed over without a message.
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
      // The line is cut in place at its first comma: line->buf then reads as the key, and value
      // points into the same buffer, valid until the next line is read.
      char* comma = std::strchr(line->buf, ',');
      if (comma == nullptr) continue;
      *comma = 0;
      const char* value = comma + 1;
      if (fold != 0)
        fold_key(key, line->buf, case_table, mapping);
      else
        copy_d_string(key, line->buf);
      // The lengths 8 and 12 are those of the two prefixes, and are used again below to step over
      // them to the condition text.
      const bool if_ = std::strncmp(value, "__MVIF:{", 8) == 0;
      const bool unless = std::strncmp(value, "__MVUNLESS:{", 12) == 0;
      if (if_ || unless) {
        const char* condition = value + (if_ ? 8 : 12);
        // The first "}:" ends the condition, so the condition itself cannot contain that pair;
        // what follows it is the information text.
        const char* close = std::strstr(condition, "}:");
        if (close == nullptr) {
          // Written without its pattern number it would be credited to
          // whatever pattern the next value names.
          P_THROWF(MV_ERROR, "Condition without \"}:\" in %s: %s\n", name, value);
          // Skips setting any as well, so a file with nothing but such lines does not count as
          // contributing.
          continue;
        }
        const std::string cond(condition, static_cast<size_t>(close - condition));
        // With pattern 5 and k = 2, the line "run,__MVIF:{a b}:x" gives the entry
        // "run,5:__MVOP1:2:x" and the rule line "2:2:a b". The shared number is what ties the
        // entry to its rule.
        std::fprintf(out, "%s,%u:%s:%u:%s\n", key->buf, pattern, if_ ? "__MVOP1" : "__MVOP2", k,
                     close + 2);
        if (rules != nullptr) std::fprintf(rules, "%u:%u:%s\n", k, k, cond.c_str());
        // Advances even without a rule file, so the numbers in the entries do not depend on
        // whether rules are written.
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
  // Closed on the failure path too, but its own error is raised only while ok still holds, so an
  // earlier failure is not followed by a second message.
  if (!close_checked_file(out)) {
    if (ok) P_THROWF(MV_ERROR, "%s: error writing file\n", a.c_str());
    ok = false;
  }
  if (rules != nullptr && !close_checked_file(rules)) {
    if (ok) P_THROWF(MV_ERROR, "%s: error writing file\n", rule_path);
    ok = false;
  }
  // No entries at all is not an error: null comes back without a message, and the sort is not
  // started.
  if (!ok || contributed == 0) return nullptr;
  if (!sort_and_group(a, b, c, full_fpat != 0)) return nullptr;
  progress("Combining classifier text files done.\n");
  if (full_fpat != 0) {
    // Keys between slashes over the framed token text.
    *class_strings = build_cl_strings_fpat_actual(c.c_str(), 0, 1);
    if (*class_strings != nullptr) progress("Building combined classifier done.\n");
    // Null is the result for success and failure alike here; the caller tells them apart by
    // *class_strings.
    return nullptr;
  }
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
  // No index is consulted, so each listed file is used and its entries get no pattern number. Two
  // dictionaries that give the same key and value leave one entry after the sort.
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
  // ok is tested first so that a partly written file is never sorted into a classifier.
  if (!ok || !sort_and_group(a, b, c)) return nullptr;
  progress("Combining classifier text files done.\n");
  return build_grouped(c);
}

// ---- regular expressions ----

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using regex_entry = std::pair<std::string, std::string>;  // expression, information

// The split of a line at its last comma from the second character on
// (without one, at the first character: no expression).
regex_entry split_regex_line(const std::string& line) {
  // "a,b,x" splits into "a,b" and "x", since an expression may hold commas but its information may
  // not. ",x" gives no expression and "x"; "abc" gives no expression and "abc".
  const size_t comma = line.size() > 1 ? line.rfind(',') : std::string::npos;
  if (comma == std::string::npos || comma == 0)
    return {std::string(), line.substr(line.empty() || line[0] != ',' ? 0 : 1)};
  return {line.substr(0, comma), line.substr(comma + 1)};
}

// The deterministic union of the automata (one kind and alphabet), the
// final states of automaton i taking type i + 1 (the first one where they
// meet). Caller owns one reference. Null when memory ran out.
FSOBJECT* typed_union(const std::vector<fso_own>& automata) {
  if (automata.empty()) return nullptr;
  FSOBJECT* first = automata[0].get();
  // Holds the union while it is built and frees it on the early returns; the caller gets the
  // separate result of det_fso.
  fso_own united(new_fso_like(first, 1));
  if (united == nullptr) return nullptr;
  FSOBJECT* u = united.get();
  // The matcher compiler reads the automata's properties.
  copy_fso_props(u->props(u), first->props(first));
  // State 0 is a new common start that belongs to none of the automata.
  u->addState(u);
  for (size_t i = 0; i < automata.size(); ++i) {
    FSOBJECT* f = automata[i].get();
    // Taken before the states are added, so state s of this automaton becomes base + s. If the
    // first automaton has 3 states they become 1 to 3, and the second starts at base 4.
    const uint32_t base = u->nb_states;
    for (uint32_t s = 0; s < f->nb_states; ++s) u->addState(u);
    fso_trans_buf* buf = f->getTransX(f);
    if (buf == nullptr) return nullptr;
    for (uint32_t s = 0; s < f->nb_states; ++s) {
      if (f->stateType(f, s) != 0) u->setStateType(u, base + s, static_cast<uint32_t>(i + 1));
      for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t)) {
        uint32_t labels[2] = {f->labelX(f, t, 0), 0};
        const uint32_t to = base + f->arrStateX(f, t);
        u->addTrans(u, base + s, labels, to);
        // Transitions leaving an automaton's start, its state 0, are repeated from the common
        // start. This joins the automata without empty transitions, and the original start stays
        // for paths that lead back to it.
        if (s == 0) u->addTrans(u, 0, labels, to);
      }
    }
    f->freeTransX(f, buf);
  }
  // An automaton that accepts the empty text gives no empty match.
  u->setStateType(u, 0, 0);
  return det_fso(nullptr, u, 1);
}

// The expression with each capture group "(...)" written "(?:...)". A
// capture group frames its match with the marks 17 and 18, which no text
// holds: a concept's expression that had one could never match. Escaped
// bytes, set bodies and the forms "(?:", "(?$" are kept as written.
std::string plain_groups(const std::string& e) {
  // Copies the expression in one pass, so "a(b|c)[(]\(" becomes "a(?:b|c)[(]\(": only the first
  // parenthesis opens a capture group.
  std::string out;
  out.reserve(e.size() + 8);
  bool in_set = false;
  for (size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    // Tested before the set state, so an escaped "]" inside a set does not end the set. A lone
    // backslash at the end is copied as it is.
    if (c == '\\') {
      out += c;
      if (i + 1 < e.size()) out += e[++i];
      continue;
    }
    if (in_set) {
      out += c;
      if (c == ']') in_set = false;
      continue;
    }
    if (c == '[') {
      in_set = true;
      out += c;
      if (i + 1 < e.size() && e[i + 1] == '^') out += e[++i];
      continue;
    }
    // A "(" that ends the expression is rewritten too, since there is no "?" after it to look at.
    if (c == '(' && (i + 1 >= e.size() || e[i + 1] != '?')) {
      out += "(?:";
      continue;
    }
    out += c;
  }
  return out;
}

// One matcher over the entries: entry i's expression ends in match type
// i + 1 (the type of the reverse automaton's final state, which the
// matcher reports), named by its information.
fpat* regex_fpat_of_entries(const std::vector<regex_entry>& entries, int fold) {
  if (entries.empty()) return nullptr;
  // Pairs the start and end of the parse repository over every return. Being declared ahead of the
  // automata, it ends after they have been freed.
  struct repository_use {
    repository_use() { init_parse_repository(); }
    ~repository_use() { fini_parse_repository(); }
  } use;
  std::vector<fso_own> forward, backward;
  for (const regex_entry& e : entries) {
    // Messages quote the expression as the source file has it, not the rewritten form that is
    // compiled.
    const char* expression = e.first.c_str();
    const std::string plain = plain_groups(e.first);
    fso_own one(fold != 0 ? regex_to_fsobject_nocase(plain.c_str(), nullptr, nullptr, nullptr)
                          : regex_to_fsobject(plain.c_str(), nullptr, nullptr, nullptr));
    if (one == nullptr) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_simple_regex_fpat_tx_data",
                  "Failed to parse regular expression \"%s\"\n", expression);
      return nullptr;
    }
    // Reversing can leave several transitions with one label on a state, so each reversed
    // automaton is made deterministic again before the union.
    fso_own reversed(reverse_fso(one.get()));
    if (reversed == nullptr) return nullptr;
    fso_own back(det_fso(nullptr, reversed.get(), 1));
    if (back == nullptr) return nullptr;
    // Both lists grow in step, so index i means the same entry in each, and its type i + 1 agrees
    // between the two unions.
    forward.push_back(std::move(one));
    backward.push_back(std::move(back));
  }
  fso_own matches(typed_union(forward));
  // The single automata are not needed once united; dropping them now keeps them from adding to
  // the memory minimization takes.
  forward.clear();
  if (matches == nullptr) return nullptr;
  FSOBJECT* minimal = gmnm_fso_copy(matches.get());
  matches.reset();
  if (minimal == nullptr) return nullptr;
  fso_own pattern(trim_fso(minimal, 1));
  // A plain pointer, because ownership passes to the matcher below; until then each failure has to
  // free it by hand.
  FSOBJECT* reverse = typed_union(backward);
  backward.clear();
  if (reverse == nullptr) return nullptr;
  fpat* p = new_fpat_from_match_fpat(pattern.get());
  if (p == nullptr) {
    free_fso(reverse);
    return nullptr;
  }
  // The matcher takes the reverse automaton over.
  p = set_reverse_fpat(p, reverse);
  if (p == nullptr) return nullptr;
  key_info_table* table = new_key_info_table();
  if (table == nullptr) {
    free_fpat(p, 0);
    return nullptr;
  }
  table->coded = 0;
  // Counts the reference the matcher holds through type_table.
  ++table->refcount;
  // Match types start at 1, so slot 0 gets an empty name. For the informations "x" and "yz" the
  // offsets are 0, 1 and 3, and type 2 finds "yz" at 3.
  table->offsets.push_back(0);
  table->text.push_back('\0');
  for (const regex_entry& e : entries) {
    table->offsets.push_back(static_cast<uint32_t>(table->text.size()));
    table->text += e.second;
    table->text.push_back('\0');
  }
  p->type_table = table;
  if (fold != 0) p->case_folded = 1;
  progress("Building combined regex done.\n");
  return p;
}

// The non-empty lines of f as regular-expression entries; false when no
// line buffer is to be had.
bool read_regex_entries(FILE* f, std::vector<regex_entry>* entries) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (line == nullptr) return false;
  while (fgets_d_string(line.get(), f)) {
    // Built from the length, so a zero byte inside a line does not cut it short.
    const std::string text(line->buf, line->length);
    // Empty lines take no entry and so no match type. A line without a usable comma still takes
    // one, which keeps later types in step with the count of non-empty lines.
    if (!text.empty()) entries->push_back(split_regex_line(text));
  }
  return true;
}

}  // namespace

fpat* build_simple_regex_fpat_tx_data(const char* path, int fold) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  std::vector<regex_entry> entries;
  if (!read_regex_entries(f.get(), &entries)) return nullptr;
  // Entries keep the file's order and repeats. Where two expressions accept the same text, the
  // earlier line's type is the one kept by the union.
  return regex_fpat_of_entries(entries, fold);
}

fpat* build_regex_fpat_tx_data(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_regex_fpat_tx_data", "%s: cannot open file\n",
                path);
    return nullptr;
  }
  std::vector<regex_entry> entries;
  // No header line is skipped in this reading, unlike in the combining function, so a first line
  // "__REGEX__" would become entry 1.
  if (!read_regex_entries(f.get(), &entries)) return nullptr;
  return regex_fpat_of_entries(entries, 0);
}

fpat* combine_with_info_regex_from_files(const d_strings* files, const hash_string* text_index,
                                         uint32_t n, int fold, int* failed) {
  // Gives the pointer a target when the caller passes none, so the code below can write through it
  // without asking.
  int ignored = 0;
  if (failed == nullptr) failed = &ignored;
  *failed = 0;
  progress("Combine regex.\n");
  // Every (expression, "p:value") once, in byte order; then one entry per
  // expression with its values joined by commas. Expressions stay apart
  // from their values all along, so an expression holding commas or listed
  // by two patterns keeps its own text.
  std::vector<regex_entry> lines;
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (line == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = get_d_strings(nullptr, files, i);
    // The loop runs to n without comparing it with the size of the list, so a position that yields
    // no name is passed over here.
    if (name == nullptr) continue;
    const uint32_t pattern = find_hash_string(name, text_index);
    if (pattern == MV_NONE) continue;
    file_own f(std::fopen(name, "rb"));
    if (!f) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", name);
      *failed = 1;
      return nullptr;
    }
    bool first = true;
    while (fgets_d_string(line.get(), f.get())) {
      const std::string text(line->buf, line->length);
      // Compares the first nine characters, so a first line that merely begins with "__REGEX__" is
      // skipped as well.
      const bool header = first && text.compare(0, 9, "__REGEX__") == 0;
      // Cleared before empty lines are skipped: a header after a blank first line is read as an
      // ordinary entry.
      first = false;
      if (header || text.empty()) continue;
      regex_entry e = split_regex_line(text);
      lines.push_back({e.first, std::to_string(pattern) + ":" + e.second});
    }
  }
  // Pairs order by expression, then by value as text, so "12:v" comes before "7:v". Removing
  // repeats and grouping both need equal expressions side by side.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::vector<regex_entry> grouped;
  for (const regex_entry& e : lines) {
    // If patterns 7 and 12 both list "a,b" with the value v, one entry "a,b" remains with the
    // information "12:v,7:v", so one match type reports both patterns.
    if (!grouped.empty() && grouped.back().first == e.first)
      grouped.back().second += "," + e.second;
    else
      grouped.push_back(e);
  }
  progress("Combining regex text files done.\n");
  // Null with *failed still 0 means there was nothing to merge, which the caller can tell from an
  // expression that did not compile.
  if (grouped.empty()) return nullptr;
  fpat* p = regex_fpat_of_entries(grouped, fold);
  if (p == nullptr) *failed = 1;
  return p;
}
