/*
 * Builds a tree of concepts from a text file, links dictionary terms to it, answers lookups both
 * ways between ids, names and paths, and writes or reads the tree in binary form. The by-id
 * vectors share one index space with slot 0 as a placeholder, and the two hash maps lead back into
 * it. Building takes three passes in fixed order: relations give names their ids, dictionary terms
 * are matched against those names, then paths are derived by walking up the parents. Writing turns
 * each container into its library table first, and reading takes the same sections in the same
 * order, checking ids before anything is indexed by them.
 */
#include "mvix/search/concept_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "mvdt/hash_string.h"
#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Returns the id of a known name, or gives a new name the next id and grows the four by-id vectors
// together, so each can be indexed by any id below next_id. The growth may move the vectors'
// elements, so a reference into them must not be held across a call.
uint32_t name_id(vix_concept_tree* t, const std::string& name) {
  const auto it = t->name_ids.find(name);
  if (it != t->name_ids.end()) return it->second;
  const uint32_t id = t->next_id++;
  t->name_ids.emplace(name, id);
  t->names.resize(t->next_id);
  t->paths.resize(t->next_id);
  t->children.resize(t->next_id);
  t->parents.resize(t->next_id);
  t->names[id] = name;
  return id;
}

struct alph_release {
  void operator()(vix_alph* d) const { release_vix_alph(d, 0); }
};

}  // namespace

vix_concept_tree* new_vix_concept_tree() {
  auto* t = new vix_concept_tree{};
  // Ids start at 1 because 0 means "no concept" in term_map. The vectors get their slot 0 here, so
  // their size equals next_id from the start.
  t->next_id = 1;
  t->names.resize(1);
  t->paths.resize(1);
  t->children.resize(1);
  t->parents.resize(1);
  return t;
}

void free_vix_concept_tree(vix_concept_tree* tree) { delete tree; }

vix_concept_tree* build_vix_concept_tree(const char* concept_file, const char* term_file) {
  // The owner frees the half-built tree on the early return below; release() hands it over only on
  // success.
  std::unique_ptr<vix_concept_tree, void (*)(vix_concept_tree*)> t(new_vix_concept_tree(),
                                                                   free_vix_concept_tree);
  std::ifstream in(concept_file != nullptr ? concept_file : "");
  if (!in) {
    p_throw(MV_ERROR, "can't open concept file\n");
  } else {
    std::string line;
    while (std::getline(in, line)) {
      // Drops the carriage return of a CRLF line, which would otherwise become part of the child's
      // name.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      // Only the first colon splits: "a:b:c" gives parent "a" and child "b:c". Both "a:" and ":b"
      // are skipped.
      if (colon == std::string::npos || colon == 0 || colon + 1 >= line.size()) continue;
      // Both ids are fetched before children and parents are indexed, since either call may resize
      // those vectors. A relation given twice adds the parent twice, and the path pass then
      // refuses the tree.
      const uint32_t parent = name_id(t.get(), line.substr(0, colon));
      const uint32_t child = name_id(t.get(), line.substr(colon + 1));
      t->children[parent].push_back(child);
      t->parents[child].push_back(parent);
    }
  }
  if (term_file != nullptr) {
    std::unique_ptr<vix_alph, alph_release> dict(vix_alph_load(term_file));
    if (dict != nullptr) {
      for (uint32_t id = 0; id < dict->nb_terms; ++id) {
        const char* text = get_term_vix_alph(dict.get(), id);
        if (text == nullptr) continue;
        const char* first = std::strchr(text, ':');
        const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second == nullptr) continue;
        // The name is the text between the first two colons, so "x:car:y" looks up "car". A
        // concept whose own name holds a colon is therefore never matched here.
        const auto it = t->name_ids.find(std::string(first + 1, second));
        if (it == t->name_ids.end()) continue;
        // The map grows only as far as the last matched term, with 0 in the gaps: if only term 5
        // matches, the size is 6 and entries 0 to 4 are 0.
        if (t->term_map.size() <= id) t->term_map.resize(id + 1, 0);
        t->term_map[id] = it->second;
      }
    }
  }
  // Needs the complete parent lists, so it runs after the whole concept file is read.
  for (uint32_t id = 1; id < t->next_id; ++id) {
    std::string path;
    // A chain longer than the number of concepts has a cycle.
    uint32_t at = id, steps = 0;
    for (;;) {
      // Both checks apply at every step up, so a concept is also refused for a fault in one of its
      // ancestors. The step count matters because a cycle has no root at which the loop could end.
      if (t->parents[at].size() > 1 || ++steps > t->next_id) {
        p_throw(MV_ERROR, "not a tree structure for concept\n");
        return nullptr;
      }
      // Names are put in front while climbing: with "a:b" and "b:c", the path of c grows from "c"
      // to "b/c" to "a/b/c".
      path = path.empty() ? t->names[at] : t->names[at] + "/" + path;
      if (t->parents[at].empty()) break;
      at = t->parents[at][0];
    }
    t->paths[id] = path;
    t->path_ids[path] = id;
  }
  return t.release();
}

uint32_t id_of_name_vix_concept_tree(const vix_concept_tree* tree, const char* name) {
  const auto it = tree->name_ids.find(name != nullptr ? name : "");
  return it != tree->name_ids.end() ? it->second : MV_NONE;
}
const char* name_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id) {
  // The pointer belongs to the tree and lasts only as long as the tree and this string are
  // unchanged.
  return id < tree->names.size() ? tree->names[id].c_str() : "";
}
uint32_t id_of_path_vix_concept_tree(const vix_concept_tree* tree, const char* path) {
  const auto it = tree->path_ids.find(path != nullptr ? path : "");
  return it != tree->path_ids.end() ? it->second : MV_NONE;
}
const char* path_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id) {
  return id < tree->paths.size() ? tree->paths[id].c_str() : "";
}
uint32_t concept_of_term_vix_concept_tree(const vix_concept_tree* tree, uint32_t term) {
  // Terms past the end of term_map are those after the last matched one, so they count as having
  // no concept.
  return term < tree->term_map.size() ? tree->term_map[term] : 0;
}

// ---- binary form ----

namespace {

struct hash_own {
  void operator()(hash_string* h) const { free_hash_string(h); }
};
struct d_int2_own {
  void operator()(d_int2* t) const { free_d_int2(t); }
};
struct d_strings_own {
  void operator()(d_strings* l) const { free_d_strings(l, 0); }
};

// The table of texts -> ids, entered in id order so that one tree always
// writes the same bytes.
hash_string* table_of(const std::unordered_map<std::string, uint32_t>& ids) {
  hash_string* h = new_hash_string(static_cast<uint32_t>(ids.size() * 2 + 16), 1);
  if (h == nullptr) return nullptr;
  // Holds pointers to the map's own keys instead of copies; the map must stay unchanged until the
  // table is filled.
  std::vector<std::pair<uint32_t, const std::string*>> entries;
  for (const auto& [key, id] : ids) entries.emplace_back(id, &key);
  // An unordered_map has no fixed iteration order, so the entries are sorted by id, with the text
  // deciding between equal ids.
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : *x.second < *y.second;
  });
  for (const auto& [id, key] : entries)
    if (add_hash_string(h, key->c_str(), id) < 0) {
      free_hash_string(h);
      return nullptr;
    }
  return h;
}

// Row i holds list i from column 0 on. The lengths are written separately by write_counts, which
// tells read_lists how many columns of each row to take.
d_int2* lists_of(const std::vector<std::vector<uint32_t>>& lists) {
  d_int2* t = new_d_int2(static_cast<uint32_t>(lists.size()) + 1);
  if (t == nullptr) return nullptr;
  for (size_t i = 0; i < lists.size(); ++i)
    for (size_t j = 0; j < lists[i].size(); ++j)
      if (set_d_int2(t, static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                     static_cast<int32_t>(lists[i][j])) == nullptr) {
        free_d_int2(t);
        return nullptr;
      }
  return t;
}

d_strings* strings_of(const std::vector<std::string>& texts) {
  d_strings* l = new_d_strings(static_cast<uint32_t>(texts.size()) + 1);
  if (l == nullptr) return nullptr;
  // The empty text of slot 0 is added too, so position equals id and the count equals next_id, as
  // read_texts demands.
  for (const std::string& t : texts)
    if (!add_d_strings(l, t.c_str())) {
      free_d_strings(l, 0);
      return nullptr;
    }
  return l;
}

// Writes exactly n counts, with 0 for a row the lists do not have. The stream's error flag stays
// set once raised, so one test after the loop covers all the writes.
bool write_counts(FILE* f, const std::vector<std::vector<uint32_t>>& lists, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    write_u32(f, i < lists.size() ? static_cast<uint32_t>(lists[i].size()) : 0);
  return std::ferror(f) == 0;
}

// Reads n counts and then the d_int2 lists they count, each id in 1..n-1.
bool read_lists(std::vector<std::vector<uint32_t>>* lists, FILE* f, uint32_t n) {
  stream_reader r = make_stream_reader(f);
  // Checked before the vector is allocated, so a corrupt count cannot ask for more memory than the
  // file could fill.
  if (!sr_check_count(&r, n, 4)) return false;
  std::vector<uint32_t> counts(n);
  if (!sr_read_u32_array(&r, counts.data(), n)) return false;
  std::unique_ptr<d_int2, d_int2_own> t(read_d_int2(f));
  if (t == nullptr) return false;
  lists->assign(n, {});
  for (uint32_t i = 0; i < n; ++i) {
    // A row holds at most as many ids as concepts there are.
    if (counts[i] >= n) return false;
    for (uint32_t j = 0; j < counts[i]; ++j) {
      const int32_t v = get_d_int2(t.get(), i, j);
      // The signed test refuses 0, which is no concept, and also values above the int32_t range,
      // which come back negative.
      if (v <= 0 || static_cast<uint32_t>(v) >= n) return false;
      (*lists)[i].push_back(static_cast<uint32_t>(v));
    }
  }
  return true;
}

// Every entry of the table names the concept whose text it is.
bool read_ids(std::unordered_map<std::string, uint32_t>* ids, FILE* f, uint32_t n) {
  std::unique_ptr<hash_string, hash_own> h(read_hash_string(f));
  if (h == nullptr) return false;
  // Carries the state through the callback's void pointer, since the lambda captures nothing. Once
  // ok is false nothing sets it back, so one bad id refuses the whole table.
  struct collect {
    std::unordered_map<std::string, uint32_t>* ids;
    uint32_t n;
    bool ok;
  } c{ids, n, true};
  foreach_hash_string(
      h.get(),
      [](const char* key, uint32_t len, uint32_t value, void* user) {
        auto* k = static_cast<collect*>(user);
        if (value == 0 || value >= k->n) {
          k->ok = false;
          return 0;
        }
        // The stored length counts the key's closing NUL.
        k->ids->emplace(std::string(key, strnlen(key, len)), value);
        return 1;
      },
      &c);
  return c.ok;
}

bool read_texts(std::vector<std::string>* texts, FILE* f, uint32_t n) {
  std::unique_ptr<d_strings, d_strings_own> l(read_d_strings(nullptr, f));
  // An exact count makes every id below n a valid index into the texts, which read_tree's
  // comparisons rely on.
  if (l == nullptr || count_d_strings(l.get()) != n) return false;
  texts->clear();
  for (uint32_t i = 0; i < n; ++i) texts->emplace_back(get_d_strings(nullptr, l.get(), i));
  return true;
}

bool read_tree(vix_concept_tree* t, FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t n = 0, length = 0;
  // n counts slot 0 as well, so even an empty tree has n = 1 and 0 is refused. Both counts are
  // checked against the stream before they size anything.
  if (!sr_read_u32(&r, &n) || n == 0 || !sr_check_count(&r, n, 4) || !sr_read_u32(&r, &length) ||
      !sr_check_count(&r, length, 4))
    return false;
  t->next_id = n;
  t->term_map.assign(length, 0);
  if (!sr_read_u32_array(&r, t->term_map.data(), length)) return false;
  // Here 0 is allowed, unlike in the other tables, because it marks a term without a concept.
  for (uint32_t c : t->term_map)
    if (c >= n) return false;
  if (!read_ids(&t->name_ids, f, n)) return false;
  if (!read_ids(&t->path_ids, f, n)) return false;
  if (!read_lists(&t->children, f, n)) return false;
  if (!read_lists(&t->parents, f, n)) return false;
  if (!read_texts(&t->names, f, n)) return false;
  if (!read_texts(&t->paths, f, n)) return false;
  // Runs last because it needs both sides loaded; indexing by id is in range since read_ids kept
  // ids below n and read_texts gave n entries.
  for (const auto& [name, id] : t->name_ids)
    if (t->names[id] != name) return false;
  for (const auto& [path, id] : t->path_ids)
    if (t->paths[id] != path) return false;
  for (uint32_t id = 1; id < n; ++id)
    if (t->parents[id].size() > 1) return false;
  return true;
}

}  // namespace

int write_vix_concept_tree(FILE* f, const vix_concept_tree* t) {
  // All six tables are built before the first byte goes out, so a failed build leaves the stream
  // untouched.
  std::unique_ptr<hash_string, hash_own> names(table_of(t->name_ids));
  std::unique_ptr<hash_string, hash_own> paths(table_of(t->path_ids));
  std::unique_ptr<d_int2, d_int2_own> children(lists_of(t->children));
  std::unique_ptr<d_int2, d_int2_own> parents(lists_of(t->parents));
  std::unique_ptr<d_strings, d_strings_own> name_list(strings_of(t->names));
  std::unique_ptr<d_strings, d_strings_own> path_list(strings_of(t->paths));
  if (!names || !paths || !children || !parents || !name_list || !path_list) return 0;
  write_u32(f, t->next_id);
  write_u32(f, static_cast<uint32_t>(t->term_map.size()));
  for (uint32_t c : t->term_map) write_u32(f, c);
  // The || chain stops at the first failure and fixes the section order, which must stay the same
  // as in read_tree.
  if (std::ferror(f) != 0 || !write_hash_string(f, names.get()) ||
      !write_hash_string(f, paths.get()) || !write_counts(f, t->children, t->next_id) ||
      !write_d_int2(f, children.get()) || !write_counts(f, t->parents, t->next_id) ||
      !write_d_int2(f, parents.get()) || !write_d_strings(f, name_list.get()) ||
      !write_d_strings(f, path_list.get()))
    return 0;
  return std::ferror(f) == 0 ? 1 : 0;
}

vix_concept_tree* read_vix_concept_tree(FILE* f) {
  // read_tree fills this tree in place; when it fails midway, the owner frees whatever was loaded.
  std::unique_ptr<vix_concept_tree, void (*)(vix_concept_tree*)> t(new_vix_concept_tree(),
                                                                   free_vix_concept_tree);
  // The tables' own readers may raise on their part; the tree's message
  // follows.
  if (f == nullptr || !read_tree(t.get(), f)) {
    p_throw(MV_ERROR, "Incorrect concept tree file\n");
    return nullptr;
  }
  return t.release();
}

vix_concept_tree* load_vix_concept_tree(const char* path) {
  // Binary mode keeps the bytes from newline translation on platforms that do it.
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return read_vix_concept_tree(f.get());
}
