// Tree of slash-separated paths numbered in order of appearance.
#include "mvdt/path_tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace {

// Doubles as the index's "not found" answer, which add_path_tree compares against, and as this
// module's failure value. Real ids must stay below it.
constexpr uint32_t kNone = 100000000u;

// Record and ids both come from the pool, so a list is never freed alone; it lives until the pool
// is rewound or freed.
path_list* new_list(plmr* pool, uint32_t capacity) {
  path_list* l = static_cast<path_list*>(plmr_alloc(pool, sizeof(path_list)));
  if (!l) return nullptr;
  l->count = 0;
  l->ids = new_d_int_in_plmr(capacity, pool);
  return l->ids ? l : nullptr;
}

// An id not below count gives null, so a failed index lookup can be passed straight in.
path_list* list_of(const path_tree* t, uint32_t id) {
  return id < t->count ? static_cast<path_list*>(get_d_ptr(t->children, id)) : nullptr;
}

// "a/b/c" gives "a/b", while "a" and "/a" both give an empty text and so count as top level.
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Adds a path whose parent (when it has one) is known.
uint32_t add_one(path_tree* t, const std::string& path) {
  std::string parent = parent_of(path);
  const uint32_t id = t->count;
  if (!parent.empty()) {
    path_list* pl = list_of(t, find_hash_string(parent.c_str(), t->index));
    if (!pl || !set_d_int(pl->ids, pl->count, static_cast<int32_t>(id))) return kNone;
    pl->count++;
  }
  path_list* l = new_list(t->pool, 100);
  if (!l || !set_d_ptr(t->children, id, l) || !set_d_strings(t->paths, id, path.c_str()))
    return kNone;
  if (add_hash_string(t->index, path.c_str(), id) < 0) return kNone;
  // Raised last, because list_of and path_of_path_tree answer for ids below count and need the
  // child list and the text in place.
  t->count++;
  return id;
}

// The reader passes false because it takes index and paths from the stream. Members not yet set
// are null, which free_path_tree skips.
path_tree* make_tree(bool with_index_and_paths) {
  path_tree* t = static_cast<path_tree*>(mem_calloc(sizeof(path_tree)));
  if (!t) return nullptr;
  t->pool = new_plmr(1000);
  t->children = new_d_ptr(1000);
  if (with_index_and_paths) {
    t->index = new_hash_string(1000, 0);
    t->paths = new_d_strings(1000);
  }
  if (!t->pool || !t->children || (with_index_and_paths && (!t->index || !t->paths))) {
    free_path_tree(t, 0);
    return nullptr;
  }
  return t;
}

}  // namespace

path_tree* new_path_tree() { return make_tree(true); }

uint32_t add_path_tree(path_tree* t, const char* path) {
  uint32_t id = find_hash_string(path, t->index);
  if (id != kNone) return id;
  // The unknown ancestors, nearest first; added from the top down.
  std::vector<std::string> missing{path};
  // The climb stops at the first known ancestor, since a path is only added after its own
  // ancestors. In an empty tree "a/b/c" collects three texts, then adds "a" as 0, "a/b" as 1 and
  // "a/b/c" as 2, and returns 2.
  for (std::string p = parent_of(path);
       !p.empty() && find_hash_string(p.c_str(), t->index) == kNone; p = parent_of(p))
    missing.push_back(p);
  for (size_t k = missing.size(); k-- > 0;) {
    id = add_one(t, missing[k]);
    // Ancestors added before the failure stay in the tree.
    if (id == kNone) return kNone;
  }
  return id;
}

uint32_t add_child_path_tree(path_tree* t, uint32_t parent, const char* name) {
  const char* p = path_of_path_tree(t, parent);
  if (!p) return kNone;
  // A name may itself contain "/": "x/y" under "a" also creates "a/x", and the id returned is that
  // of "a/x/y", a grandchild.
  return add_path_tree(t, (std::string(p) + "/" + name).c_str());
}

uint32_t child_count_path_tree(const path_tree* t, uint32_t id) {
  path_list* l = list_of(t, id);
  return l ? l->count : 0;
}

uint32_t child_path_tree(const path_tree* t, uint32_t id, uint32_t i) {
  path_list* l = list_of(t, id);
  return l && i < l->count ? static_cast<uint32_t>(l->ids->data[i]) : kNone;
}

const char* path_of_path_tree(const path_tree* t, uint32_t id) {
  return id < t->count ? get_d_strings(nullptr, t->paths, id) : nullptr;
}

// "a/b" gives "b", "a/" gives an empty text, and a top-level "a" gives null just as an unknown id
// does, so callers cannot tell those two apart.
const char* path_basename(const path_tree* t, uint32_t id) {
  const char* p = path_of_path_tree(t, id);
  if (!p) return nullptr;
  const char* slash = std::strrchr(p, '/');
  return slash ? slash + 1 : nullptr;
}

int write_path_list(FILE* fp, const path_list* list) {
  write_u32(fp, list->count);
  for (uint32_t i = 0; i < list->count; i++)
    write_u32(fp, static_cast<uint32_t>(list->ids->data[i]));
  // The stream's error flag stays set, so one test at the end covers all the writes above.
  return std::ferror(fp) ? 0 : 1;
}

path_list* read_path_list(FILE* fp, plmr* pool) {
  stream_reader r = make_stream_reader(fp);
  uint32_t n;
  // The count is checked at 4 bytes per id before it sizes an allocation.
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 4)) return nullptr;
  path_list* l = new_list(pool, n ? n : 1);
  if (!l) return nullptr;
  for (uint32_t i = 0; i < n; i++)
    if (!sr_read_u32(&r, reinterpret_cast<uint32_t*>(&l->ids->data[i]))) return nullptr;
  l->count = n;
  return l;
}

int write_path_tree(FILE* fp, const path_tree* t) {
  // read_path_tree reads index, paths, count and child lists in this same order.
  if (!write_hash_string(fp, t->index) || !write_d_strings(fp, t->paths)) return 0;
  write_u32(fp, t->count);
  for (uint32_t id = 0; id < t->count; id++)
    if (!write_path_list(fp, list_of(t, id))) return 0;
  return std::ferror(fp) ? 0 : 1;
}

path_tree* read_path_tree(FILE* fp) {
  path_tree* t = make_tree(false);
  if (!t) return nullptr;
  t->index = read_hash_string(fp);
  if (t->index) t->paths = read_d_strings(nullptr, fp);
  uint32_t count = 0;
  bool ok = t->index && t->paths;
  if (ok) {
    stream_reader r = make_stream_reader(fp);
    // Each id needs a path text and a child list of at least 4 bytes, its count word, so both
    // limits apply before any list is read.
    ok = sr_read_u32(&r, &count) && count <= count_d_strings(t->paths) &&
         sr_check_count(&r, count, 4);
  }
  for (uint32_t id = 0; ok && id < count; id++) {
    path_list* l = read_path_list(fp, t->pool);
    ok = l && set_d_ptr(t->children, id, l);
    for (uint32_t i = 0; ok && i < l->count; i++)
      ok = static_cast<uint32_t>(l->ids->data[i]) < count;
  }
  // Every indexed id must name a path of the tree.
  if (ok) {
    // Must be set before the loop below, because path_of_path_tree returns null for ids not below
    // t->count. The child ids above were checked against the local count for the same reason.
    t->count = count;
    for (uint32_t id = 0; ok && id < count; id++)
      ok = find_hash_string(path_of_path_tree(t, id), t->index) < count;
  }
  if (!ok) {
    free_path_tree(t, 0);
    return nullptr;
  }
  return t;
}

void print_path_tree(const path_tree* t) { print_path_tree_to(stdout, t); }

void print_path_tree_to(FILE* fp, const path_tree* t) {
  if (t->count == 0) return;
  // The walk starts at id 0 alone, so other top-level paths and what lies below them are not
  // printed.
  std::vector<uint32_t> stack{0};
  std::vector<bool> seen(t->count, false);
  while (!stack.empty()) {
    uint32_t id = stack.back();
    stack.pop_back();
    if (seen[id]) continue;  // a corrupt list cannot make the walk loop
    seen[id] = true;
    std::fprintf(fp, "%s\n", path_of_path_tree(t, id));
    // Children are pushed last to first so that the first is popped first: children 1 and 2 go on
    // as 2, 1 and print as 1, 2.
    for (uint32_t i = child_count_path_tree(t, id); i-- > 0;) {
      uint32_t c = child_path_tree(t, id, i);
      // Keeps a child id outside the tree from indexing seen.
      if (c < t->count) stack.push_back(c);
    }
  }
}

void clear_path_tree(path_tree* t) {
  t->count = 0;
  // Rewinding the pool invalidates each child list, so the pointers in children have to be zeroed
  // along with it.
  reset_plmr(t->pool);
  clear_hash_string(t->index);
  zero_d_ptr(t->children);
  clear_d_strings(t->paths);
}

// Accepts a partly built tree, as make_tree and read_path_tree pass on failure. The child lists go
// with the pool.
void free_path_tree(path_tree* t, int32_t owner) {
  if (!t) return;
  if (t->pool) free_plmr(t->pool);
  if (t->index) release_hash_string(t->index, owner);
  if (t->children) free_d_ptr(t->children);
  if (t->paths) free_d_strings(t->paths, owner);
  mem_free(t);
}
