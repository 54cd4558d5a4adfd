// Pattern matchers from pattern-list files: one "KEY,INFO" entry per line.
// The list is read into memory; no work files are written.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"

namespace {

struct entry {
  std::string key;
  long info;
};

struct file_closer {
  void operator()(FILE* f) const { fclose_file(f); }
};

// The key read from its last byte to its first, the pairs "\c", "\n" and
// "\r" kept in their order.
std::string reversed_key(const std::string& k) {
  std::string r;
  size_t i = k.size();
  while (i > 0) {
    char c = k[i - 1];
    if (i >= 2 && k[i - 2] == '\\' && (c == 'c' || c == 'n' || c == 'r')) {
      r.push_back('\\');
      r.push_back(c);
      i -= 2;
    } else {
      r.push_back(c);
      --i;
    }
  }
  return r;
}

bool read_list(const char* path, bool fold, std::vector<entry>* out) {
  std::unique_ptr<FILE, file_closer> f(fopen(path, "rb"));
  if (!f) {
    char m[1000];
    snprintf(m, sizeof m, "[fpat_build,%d,build_dicnum_fpat] error 0.\nUnable to open %s.",
             __LINE__, path);
    p_throw(0, m);
    return false;
  }
  std::string line;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = fgetc(f.get())) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0) continue;
    entry e{line.substr(0, comma), strtol(line.c_str() + comma + 1, nullptr, 10)};
    if (fold)
      for (char& b : e.key)
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    out->push_back(std::move(e));
  }
  if (ferror(f.get())) {
    p_throw(0, "Read error in a pattern list.");
    return false;
  }
  return true;
}

FSOBJECT* automaton_of(const std::vector<entry>& list, bool reversed) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(list.size()) + 16);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  add_state_atl13(a);
  for (const entry& e : list) {
    if (reversed) {
      uint32_t type = static_cast<uint32_t>(e.info + 1);
      add_path_tree_atl13(a, 0, reversed_key(e.key).c_str(), type == 0 ? 1 : type);
    } else {
      add_path_tree_atl13(a, 0, e.key.c_str(), AT_L13_WORD_TYPE);
    }
  }
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

}  // namespace

fpat* build_dicnum_list_fpat(const char* path, int expand, int fold) {
  if (expand) {
    p_throw(0, "Wildcard expansion in pattern lists is not available.\n");
    return nullptr;
  }
  std::vector<entry> list;
  if (!read_list(path, fold != 0, &list)) return nullptr;
  FSOBJECT* forward = automaton_of(list, false);
  if (forward == nullptr) return nullptr;
  fpat* p = new_fpat_from_match_fpat(forward);
  free_fso(forward);
  if (p == nullptr) return nullptr;
  p = set_reverse_fpat(p, automaton_of(list, true));
  if (p == nullptr) return nullptr;
  if (fold) p->case_folded = 1;
  return p;
}

namespace {
fpat* build(const char* path, int expand, int dicnum, bool fold) {
  if (dicnum == 0 || expand != 0) return build_dicnum_list_fpat(path, expand, fold ? 1 : 0);
  p_throw(0, "Dictionary-numbered pattern matchers are not available.\n");
  return nullptr;
}
}  // namespace

fpat* build_fpat_from_file(const char* path, int expand, int dicnum, int) {
  return build(path, expand, dicnum, false);
}
fpat* build_fpat_from_file_folded(const char* path, int expand, int dicnum, int) {
  return build(path, expand, dicnum, true);
}
