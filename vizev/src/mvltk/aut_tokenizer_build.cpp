// Building automaton tokenizers from configuration files: the expression
// list, known terms, split list and cutting sequences, and the loaders of
// the normalizing transducer and the case mapping.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/aut_tokenizer.h"
#include "mvltk/parse_repository.h"
#include "mvltk/treg.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

// Turns text configuration files into the automata and tables of an aut_tokenizer record.
// build_aut_tokenizer creates the record from the expression list, and the other loaders each add
// or replace one layer on it. They share a pattern: parse all lines into local vectors, pack the
// keys with pack_tree, and only then release the old layer and store the new one. The order of the
// loaders matters, because add_known_terms_aut_tokenizer runs the tokenizer itself with whatever
// layers the record already has.
void release_known_aut_tokenizer(aut_tokenizer* a);
void release_split_aut_tokenizer(aut_tokenizer* a);

namespace {

constexpr uint32_t kNone = AUT_TOKENIZER_NONE;
constexpr const char* kSource = "aut_tokenizer";
constexpr size_t kMaxSequence = 100;

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using at_l13_own = std::unique_ptr<AT_L13, release_fn<free_at_l13>>;

// Reads every line of the file (line ends removed).
bool read_lines(const char* path, std::vector<std::string>* lines) {
  file_own f(fopen(path, "rb"));
  if (f == nullptr) return false;
  // One growing buffer serves all lines, so each line is copied out before the next read
  // overwrites it.
  d_string_own line(new_d_string(256));
  if (line == nullptr) return false;
  while (fgets_d_string(line.get(), f.get()))
    lines->emplace_back(get_d_string(line.get()), length_d_string(line.get()));
  return true;
}

// The tree of (path, type) pairs packed into a direct-access automaton
// with a reference taken for the record. Null when nothing was added or
// a path was refused.
FSOBJECT* pack_tree(const std::vector<std::pair<std::string, uint32_t>>& paths) {
  // Null has two meanings for callers: nothing to pack, or a failure. They tell them apart by
  // testing whether their path list was empty.
  if (paths.empty()) return nullptr;
  at_l13_own tree(init_at_l13(1024));
  if (tree == nullptr) return nullptr;
  // The first state added is number 0, the root from which each path below starts and from which
  // the walks begin.
  add_state_atl13(tree.get());
  for (const auto& [key, type] : paths)
    if (!add_path_tree_atl13(tree.get(), 0, key.c_str(), type)) return nullptr;
  AT_DIR_13* dir = at_l13_to_at_dir_13(tree.get(), nullptr, 1);
  if (dir == nullptr) return nullptr;
  FSOBJECT* f = at_dir_13_fso_wrap(dir);
  if (f == nullptr) {
    // The wrapper was not made, so nothing else owns the packed automaton yet and it must be freed
    // here.
    free_at_dir_13(dir, 0);
    return nullptr;
  }
  ++f->refcount;
  return f;
}

// Packs a minimized token automaton for direct reading when it leaves two
// bytes free for the packing's markers; otherwise keeps it as it is.
FSOBJECT* pack_if_possible(FSOBJECT* f) {
  // Takes over f: the caller must go on with the returned pointer, since f is freed when packing
  // succeeds and returned unchanged when it does not.
  if (f->type != AT_L13_TAG || f->underlying == nullptr) return f;
  auto* aut = static_cast<AT_L13*>(f->underlying);
  bool used[256] = {};
  // Byte 0 counts as taken from the start, so it is never offered as one of the free marker bytes.
  used[0] = true;
  for (uint32_t s = 0; s < aut->nb_states; ++s)
    for (const atl13_trans* t = aut->state[s]->first; t != nullptr; t = t->next)
      used[label_atl13_trans(t) & 0xFF] = true;
  int free_bytes = 0;
  for (bool u : used) free_bytes += u ? 0 : 1;
  // The packed form needs a filler and an end marker that no transition uses. With 254 distinct
  // labels besides 0, for example, one byte is left and the automaton stays unpacked.
  if (free_bytes < 2) return f;
  AT_DIR_13* dir = at_l13_to_at_dir_13(aut, nullptr, 1);
  if (dir == nullptr) return f;
  FSOBJECT* packed = at_dir_13_fso_wrap(dir);
  if (packed == nullptr) {
    free_at_dir_13(dir, 0);
    return f;
  }
  free_fso(f);
  return packed;
}

// Ties the expression parser's repository to a scope, so that each early return of the builder
// also closes it.
struct repository_use {
  repository_use() { init_parse_repository(); }
  ~repository_use() { fini_parse_repository(); }
};

}  // namespace

// Each line is an expression, a comma and a type number; empty lines are skipped. The result is
// null on the first line that fails, but entries already put into map stay there. Without any
// expression the record is still returned, with no token automaton set here.
aut_tokenizer* build_aut_tokenizer(hash_string* map, const char* path) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) {
    raise_located(0, kSource, __LINE__, "build_aut_tokenizer",
                  "%s: cannot open configuration file\n", path);
    return nullptr;
  }
  repository_use repository;
  fso_own all;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      // The key is the single character after the colon and the value starts two places further
      // on: "#MAP:x=abc" stores "abc" under "x". The character between them is skipped without a
      // check. Any other line starting with # is a plain comment.
      if (map != nullptr && line.size() >= 7 && line.compare(0, 5, "#MAP:") == 0)
        set_value_hash_string(map, line.substr(5, 1).c_str(), line.c_str() + 7);
      continue;
    }
    // The last comma separates the type, so an expression may hold commas itself: "a,b,7" gives
    // the expression "a,b" and type 7.
    size_t comma = line.rfind(',');
    if (comma == std::string::npos) {
      raise_located(0, kSource, __LINE__, "build_aut_tokenizer",
                    "Missing type after the last comma in \"%s\"\n", line.c_str());
      return nullptr;
    }
    std::string expression = line.substr(0, comma);
    uint32_t type = static_cast<uint32_t>(strtoul(line.c_str() + comma + 1, nullptr, 10));
    fso_own f(regex_to_fsobject(expression.c_str(), nullptr, nullptr, nullptr));
    if (f == nullptr) {
      raise_located(0, kSource, __LINE__, "build_aut_tokenizer",
                    "Failed to parse regular expression \"%s\"\n", expression.c_str());
      return nullptr;
    }
    // The parser only marks states as final. Overwriting each final state's type with the line's
    // number is what lets a match report which kind of token it is after the union.
    for (uint32_t s = 0; s < f->nb_states; ++s) {
      uint32_t t = f->stateType(f.get(), s);
      if (t != 0 && t != kNone) f->setStateType(f.get(), s, type);
    }
    if (all == nullptr) {
      all = std::move(f);
    } else {
      // The union is a new object. The previous automata are freed by their owners, f at the end
      // of this round and the old union on assignment.
      fso_own u(unify_fso(all.get(), f.get()));
      if (u == nullptr) return nullptr;
      all = std::move(u);
    }
  }
  aut_tokenizer* a = alloc_aut_tokenizer();
  if (a == nullptr) return nullptr;
  if (all != nullptr) {
    gmnm_fso(all.get(), 1, nullptr, nullptr, nullptr);
    // The untrimmed automaton stays owned by this function and is freed on return; only the
    // trimmed result goes into the record.
    FSOBJECT* trimmed = trim_fso(all.get(), 0);
    if (trimmed == nullptr) {
      free_aut_tokenizer(a, 0);
      return nullptr;
    }
    a->token_fso = pack_if_possible(trimmed);
    ++a->token_fso->refcount;
  }
  return a;
}

// A line is text, optionally followed by ":type" and ":value". "New York:7:city" gives type 7 and
// the value text ":city", whose leading colon is kept. A missing or zero type becomes 3. Lines
// with the same key share one term, which keeps the type of its first line and collects the
// distinct values.
int add_known_terms_aut_tokenizer(aut_tokenizer* a, const char* path) {
  std::vector<std::string> lines;
  if (a == nullptr || !read_lines(path, &lines)) return 0;
  token* t = new_token_aut_tokenizer();
  if (t == nullptr) return 0;
  std::map<std::string, uint32_t> keys;           // key -> term
  std::set<std::pair<uint32_t, uint32_t>> pairs;  // (term, value)
  std::map<std::string, uint32_t> texts;          // value text -> number
  std::vector<std::string> text_list;
  std::vector<std::pair<std::string, uint32_t>> paths;
  std::vector<int32_t> types;
  std::vector<std::vector<uint32_t>> values;
  std::string key;
  for (const std::string& line : lines) {
    size_t c1 = line.find(':');
    std::string text = line.substr(0, c1);
    uint32_t type = 3, value = kNone;
    if (c1 != std::string::npos) {
      size_t c2 = line.find(':', c1 + 1);
      std::string number =
          line.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      type = static_cast<uint32_t>(strtoul(number.c_str(), nullptr, 10));
      if (type == 0) type = 3;
      std::string v = c2 == std::string::npos ? std::string() : line.substr(c2);
      // Equal value texts share one number, which is the text's position in text_list.
      auto [it, added] = texts.emplace(v, static_cast<uint32_t>(text_list.size()));
      if (added) text_list.push_back(v);
      value = it->second;
    }
    // The key: the line's tokens under the record's current layers.
    key.clear();
    uint32_t count = 0;
    // The token keys are made by the record's own walk, so layers already loaded shape them. The
    // look-up in find_base spells its keys from base matches, before splitting, cutting and
    // normalizing, which is why loading order counts.
    for (int ok = first_token_aut_tokenizer(t, a, text.c_str()); ok;
         ok = next_token_aut_tokenizer(t, a, text.c_str())) {
      if (count++ > 0) key += '/';
      key += get_d_string(t->text);
    }
    // A term exists to merge tokens, so a line that yields fewer than two is dropped.
    if (count < 2 || key.empty()) continue;
    auto [it, added] = keys.emplace(key, static_cast<uint32_t>(types.size()));
    uint32_t term = it->second;
    // The same key with the same value again adds nothing. For a new term this insertion cannot
    // fail, so the table entries below are made exactly once per term.
    if (!pairs.emplace(term, value).second) continue;
    if (added) {
      // Stored as term + 1 because type 0 means "not final" to the walks; the look-up subtracts
      // the one again.
      paths.emplace_back(key, term + 1);
      types.push_back(static_cast<int32_t>(type));
      values.emplace_back();
    }
    values[term].push_back(value);
  }
  free_token_aut_tokenizer(t);

  FSOBJECT* fso = pack_tree(paths);
  if (!paths.empty() && fso == nullptr) return 0;
  uint32_t n = static_cast<uint32_t>(types.size());
  uint64_t length = 0;
  // One extra slot per term holds the end marker of its value list.
  for (const auto& v : values) length += v.size() + 1;
  // The spare four bytes keep the request above zero when there are no terms.
  auto* known_types = static_cast<int32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  auto* starts = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  auto* lists = static_cast<int32_t*>(mem_alloc(length * 4 + 4));
  d_strings* list = new_d_strings(static_cast<uint32_t>(text_list.size()) + 1);
  bool ok = known_types != nullptr && starts != nullptr && lists != nullptr && list != nullptr;
  for (size_t i = 0; ok && i < text_list.size(); ++i)
    ok = set_d_strings(list, static_cast<uint32_t>(i), text_list[i].c_str()) != 0;
  static_d_strings* packed = nullptr;
  if (ok && !text_list.empty()) {
    packed = build_static_d_strings(static_cast<uint32_t>(text_list.size()), list);
    ok = packed != nullptr;
  }
  free_d_strings(list, 0);
  if (!ok) {
    mem_free(known_types);
    mem_free(starts);
    mem_free(lists);
    release_static_d_strings(packed, 0);
    free_fso(fso);
    return 0;
  }
  uint32_t at = 0;
  // Flattens the lists. Terms with values {0, 2} and {1} give the list 0, 2, none, 1, none and the
  // starts 0 and 3.
  for (uint32_t i = 0; i < n; ++i) {
    known_types[i] = types[i];
    starts[i] = at;
    for (uint32_t v : values[i]) lists[at++] = static_cast<int32_t>(v);
    lists[at++] = static_cast<int32_t>(kNone);
  }
  // The old terms are dropped only now, when all new tables exist, so the failures above leave the
  // record as it was. A file without usable terms clears the layer and counts as success.
  release_known_aut_tokenizer(a);
  if (fso == nullptr) {
    mem_free(known_types);
    mem_free(starts);
    mem_free(lists);
    release_static_d_strings(packed, 0);
    return 1;
  }
  a->known_fso = fso;
  a->known_count = n;
  a->known_types = known_types;
  a->value_starts = starts;
  a->value_length = at;
  a->value_lists = lists;
  a->value_text_count = static_cast<uint32_t>(text_list.size());
  a->value_texts = packed;
  if (packed != nullptr) ++packed->refcount;
  return 1;
}

// A line is the token, a colon and its parts separated by slashes, each part after the first with
// an optional ":offset". "can't:ca/n't:2" makes the parts "ca" and "n't", the second starting 2
// bytes after the first. Lines without a colon, with an empty token or without a slash are
// skipped.
int add_split_list_aut_tokenizer(aut_tokenizer* a, const char* path) {
  std::vector<std::string> lines;
  if (a == nullptr || !read_lines(path, &lines)) return 0;
  alph_o* alph = new_string_alph_o(1000);
  if (alph == nullptr) return 0;
  std::vector<std::pair<std::string, uint32_t>> paths;
  std::vector<int32_t> parts, labels, offsets;
  std::vector<uint32_t> firsts;
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string rest = line.substr(colon + 1);
    if (rest.find('/') == std::string::npos) continue;
    std::vector<std::pair<std::string, int32_t>> items;
    size_t from = 0;
    for (bool first = true;; first = false) {
      size_t slash = rest.find('/', from);
      std::string item =
          rest.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      // The first part is taken whole, including any colon, and starts where the token starts.
      if (first) {
        items.emplace_back(item, 0);
      } else {
        size_t c = item.find(':');
        // Base 0 lets the offset be written in decimal, hexadecimal with 0x, or octal with a
        // leading 0.
        int32_t offset = c == std::string::npos
                             ? 0
                             : static_cast<int32_t>(strtol(item.c_str() + c + 1, nullptr, 0));
        items.emplace_back(item.substr(0, c), offset);
      }
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (items.size() < 2) continue;
    // The entry number is stored plus one, since type 0 would mean no entry. Read it before parts
    // grows, or the numbering shifts.
    paths.emplace_back(line.substr(0, colon), static_cast<uint32_t>(parts.size()) + 1);
    parts.push_back(static_cast<int32_t>(items.size()));
    // Position of the entry's first part in the flat label and offset arrays: entries of 2 and 3
    // parts start at 0 and 2.
    firsts.push_back(static_cast<uint32_t>(labels.size()));
    for (const auto& [label, offset] : items) {
      labels.push_back(static_cast<int32_t>(find_or_add_alph_o(alph, label.c_str())));
      offsets.push_back(offset);
    }
  }
  FSOBJECT* fso = pack_tree(paths);
  if (!paths.empty() && fso == nullptr) {
    release_alph_o(alph, 0);
    return 0;
  }
  auto copy = [](const auto& v) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    auto* out = static_cast<T*>(mem_alloc(v.size() * sizeof(T) + 4));
    if (out != nullptr && !v.empty()) std::memcpy(out, v.data(), v.size() * sizeof(T));
    return out;
  };
  // From here on the old split list is gone. A failed copy below therefore leaves the record
  // without splitting, while the earlier failures keep the old list.
  release_split_aut_tokenizer(a);
  if (fso == nullptr) {
    release_alph_o(alph, 0);
    return 1;
  }
  a->split_fso = fso;
  a->split_count = static_cast<uint32_t>(parts.size());
  a->split_parts = copy(parts);
  a->split_first = copy(firsts);
  a->part_count = static_cast<uint32_t>(labels.size());
  a->part_labels = copy(labels);
  a->part_offsets = copy(offsets);
  a->part_alph = alph;
  // The reference is taken before the copies are checked, so that the release on failure can treat
  // the alphabet like any complete layer.
  ++alph->refcount;
  if (a->split_parts == nullptr || a->split_first == nullptr || a->part_labels == nullptr ||
      a->part_offsets == nullptr) {
    release_split_aut_tokenizer(a);
    return 0;
  }
  return 1;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A line is a run of \xHH escapes, a comma and a type: "\x41\x42,7" gives the bytes "AB" and type
// 7. Any other character before the comma fails the whole load, and the record keeps its old
// sequences.
int add_known_tokens_types_aut_tokenizer(aut_tokenizer* a, const char* path) {
  std::vector<std::string> lines;
  if (a == nullptr || !read_lines(path, &lines)) return 0;
  std::vector<std::pair<std::string, uint32_t>> paths;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    std::string bytes;
    size_t i = 0;
    while (i < line.size() && line[i] != ',') {
      // The bound covers all four characters of the escape, so a line ending in the middle of one
      // yields -1 and is refused. A zero byte is refused too, because the keys are passed on as
      // NUL-terminated strings.
      int hi = i + 3 < line.size() ? hex_digit(line[i + 2]) : -1;
      int lo = i + 3 < line.size() ? hex_digit(line[i + 3]) : -1;
      if (line[i] != '\\' || i + 1 >= line.size() || line[i + 1] != 'x' || hi < 0 || lo < 0 ||
          hi * 16 + lo == 0) {
        raise_located(0, kSource, __LINE__, "add_known_tokens_types_aut_tokenizer",
                      "Failed to parse byte sequence \"%s\"\n", line.c_str());
        return 0;
      }
      bytes += static_cast<char>(hi * 16 + lo);
      i += 4;
    }
    if (bytes.size() > kMaxSequence) {
      raise_located(0, kSource, __LINE__, "add_known_tokens_types_aut_tokenizer",
                    "Byte sequence too long \"%s\"\n", line.c_str());
      return 0;
    }
    // A line without a comma, or with nothing before it, is skipped rather than reported.
    if (i >= line.size() || bytes.empty()) continue;
    // The type is stored as written, without the added one of the other layers, because cutting
    // assigns it directly to the token.
    paths.emplace_back(bytes, static_cast<uint32_t>(strtoul(line.c_str() + i + 1, nullptr, 10)));
  }
  FSOBJECT* fso = pack_tree(paths);
  if (!paths.empty() && fso == nullptr) return 0;
  if (a->cut_fso != nullptr) free_fso(a->cut_fso);
  // An empty list stores null here, which turns cutting off.
  a->cut_fso = fso;
  return 1;
}

// The new transducer is loaded first, so a failed load keeps the old one in use. The record must
// not be null.
int load_transducer_aut_tokenizer(aut_tokenizer* a, const char* path) {
  FSOBJECT* f = load_fsobject(path);
  if (f == nullptr) return 0;
  ++f->refcount;
  if (a->transducer != nullptr) free_fso(a->transducer);
  a->transducer = f;
  return 1;
}

// Replaces the mapping in the same load-then-release order. Having one set is also what switches
// on case classification during a walk.
int load_case_mapping_aut_tokenizer(aut_tokenizer* a, const char* path) {
  case_mapping* m = load_case_mapping(path);
  if (m == nullptr) return 0;
  ++m->refcount;
  if (a->case_map != nullptr) free_case_mapping(a->case_map, 0);
  a->case_map = m;
  return 1;
}
