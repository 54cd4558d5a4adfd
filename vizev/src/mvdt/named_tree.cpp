// Tree of named nodes with exact and folded path indexes.
#include "mvdt/named_tree.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/attribute_table.h"
#include "mvdt/hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// Keeps a tree of named nodes whose ids run from 0 in order of creation, with one index by exact
// path and one by folded path. Nodes come from the tree's pool and start unmarked; add_node gives
// them a parent, marks them live and indexes them. Name and parent changes rebuild the paths
// below, each old path leaving the indexes before its text is overwritten. Removal only unmarks
// and unindexes, so ids stay fixed until clear_named_tree. kNone stands for "no node" throughout
// and fits in int32_t, so parent links can hold it.
constexpr uint32_t kNone = 100000000u;

// Null for an id at or past node_count, which covers kNone and, after a clear, the old pointers
// still lying in the array.
named_node* node_at(const named_tree* t, uint32_t id) {
  return id < t->node_count ? static_cast<named_node*>(t->nodes->data[id]) : nullptr;
}

// folded and join_path write into a buffer of the calling thread, kept from
// one call to the next so that building a tree allocates no path texts; the
// answer holds until the next call of the same function.
const std::string& folded(const char* text) {
  thread_local std::string f;
  f.assign(text);
  for (char& c : f) {
    // Where char is signed, byte 192 reads as -64 and would miss the second range; as unsigned it
    // becomes 224. "Top" becomes "top".
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 65 && b <= 90) || (b >= 192 && b <= 223)) c = static_cast<char>(b + 32);
  }
  return f;
}

// Gives "" for a missing string or buffer, so that callers can read the first character or build a
// std::string without a test.
const char* text_of(const d_string* s) { return s && s->buf ? s->buf : ""; }

const std::string& join_path(const char* parent_path, const char* name) {
  thread_local std::string p;
  p.assign(parent_path);
  // An empty parent path adds no slash: "" and "Top" give "Top", while "Top" and "a" give "Top/a".
  // name must not be the result of an earlier call, since the assign above has already overwritten
  // it.
  if (!p.empty()) p += '/';
  p += name;
  return p;
}

void set_text(d_string* s, const char* text) { copy_d_string(s, text); }
void set_text(d_string* s, const std::string& text) { copy_d_string(s, text.c_str()); }

void index_node(named_tree* t, const named_node* n) {
  const char* p = text_of(n->path);
  // A node without a path, such as one added while names are off, goes into neither index.
  if (!*p) return;
  add_hash_string(t->paths, p, static_cast<uint32_t>(n->id));
  add_hash_string(t->folded_paths, folded(p).c_str(), static_cast<uint32_t>(n->id));
}

// Drops the node's path from the indexes where they name this node.
void unindex_path(named_tree* t, const char* path, int32_t id) {
  // Call this with the old path, before the node's text changes. The id test matters because nodes
  // can share a key: "Top/A" and "Top/a" may both exist under the exact test, but both fold to
  // "top/a", and dropping one must not take away an entry that names the other.
  if (!*path) return;
  if (find_hash_string(path, t->paths) == static_cast<uint32_t>(id))
    remove_hash_string(t->paths, path);
  const std::string& f = folded(path);
  if (find_hash_string(f.c_str(), t->folded_paths) == static_cast<uint32_t>(id))
    remove_hash_string(t->folded_paths, f.c_str());
}

named_node* child_at(const named_node* n, uint32_t i) {
  return i < n->child_count ? static_cast<named_node*>(n->children->data[i]) : nullptr;
}

// Rebuilds the paths of every descendant of n, depth first in child order.
void repath_descendants(named_tree* t, const named_node* n) {
  // An explicit stack keeps deep trees off the call stack. The caller must already have set n's
  // own path, because the children read it.
  std::vector<named_node*> stack;
  // Pushed last to first, so that child 0 is popped first.
  for (uint32_t i = n->child_count; i-- > 0;) stack.push_back(child_at(n, i));
  while (!stack.empty()) {
    named_node* d = stack.back();
    stack.pop_back();
    // The parent was handled before d was pushed, so its path is already the new one.
    const named_node* p = node_at(t, static_cast<uint32_t>(d->parent));
    // Has to come before set_text: the index entry can be found only by the old path.
    unindex_path(t, text_of(d->path), d->id);
    if (p) {
      set_text(d->parent_path, text_of(p->path));
      set_text(d->path, join_path(text_of(p->path), text_of(d->name)));
    }
    index_node(t, d);
    for (uint32_t i = d->child_count; i-- > 0;) stack.push_back(child_at(d, i));
  }
}

// The ids of n's subtree, children before their parent.
std::vector<uint32_t> subtree_post_order(const named_node* n) {
  // For node 1 with children 2 and 3, where 2 has child 4, the result is 4, 2, 3, 1. The list
  // holds ids, so callers may change marks and indexes while going through it.
  std::vector<uint32_t> out;
  std::vector<std::pair<const named_node*, uint32_t>> stack{{n, 0}};
  while (!stack.empty()) {
    // These names refer into the top entry, and push_back may move the stack's storage. The child
    // is fetched and i advanced before the push, and neither name is used after it.
    auto& [node, i] = stack.back();
    if (i < node->child_count) {
      const named_node* c = child_at(node, i++);
      stack.push_back({c, 0});
    } else {
      out.push_back(static_cast<uint32_t>(node->id));
      stack.pop_back();
    }
  }
  return out;
}

int set_mark(named_tree* t, uint32_t id, char on) {
  if (id >= t->node_count) return 0;
  // marks is used as an array of bytes, one per id, and not as text. live_count moves only when
  // the byte really flips, so marking a node twice counts it once.
  bool was = id < t->marks->capacity && t->marks->buf[id];
  if (!set_char_d_string(t->marks, id, on)) return 0;
  if (on && !was) t->live_count++;
  if (!on && was) t->live_count--;
  // The numbering is dropped even when the mark had its value already; callers that want to keep
  // it test the mark first.
  t->numbering_valid = 0;
  return 1;
}

// Puts x, or a new node when x is null, under parent and returns its id, or kNone when no node can
// be made, the parent is unknown or the path is taken. The order is: write the new texts, test the
// path, then link and index. An x that already has children brings its subtree along, with paths
// rebuilt.
uint32_t add_node(named_tree* t, uint32_t parent, const char* name, named_node* x,
                  int folded_unique) {
  if (!x) {
    x = new_named_tree_node(t);
    if (!x) return kNone;
    set_mark(t, static_cast<uint32_t>(x->id), 1);
  }
  named_node* p = node_at(t, parent);
  if (!p) return kNone;
  std::string old_path;
  if (t->names_on) {
    // The index still lists x under this path, but set_text is about to overwrite it. The copy
    // lets the entry be removed later, once the node is accepted.
    old_path = text_of(x->path);
    // move_named_tree_node passes the node's own name buffer; copying it onto itself is skipped.
    if (name != x->name->buf) set_text(x->name, name);
    set_text(x->parent_path, text_of(p->path));
    set_text(x->path, join_path(text_of(p->path), text_of(x->name)));
    if (t->unique_paths) {
      // With "Top/a" present, the folded test refuses "Top/A" and the exact test lets it in.
      uint32_t hit = folded_unique
                         ? find_hash_string(folded(text_of(x->path)).c_str(), t->folded_paths)
                         : find_hash_string(text_of(x->path), t->paths);
      if (hit != kNone) {
        // A refused node keeps its id and its slot in the node array, but unmarked it is neither
        // counted as live nor given a rank.
        set_mark(t, static_cast<uint32_t>(x->id), 0);
        return kNone;
      }
    }
  }
  set_mark(t, static_cast<uint32_t>(x->id), 1);
  append_child_named_tree_node(p, x);
  x->parent = static_cast<int32_t>(parent);
  if (t->names_on) {
    // The old entry goes first, then x is indexed under its new path, and only then the
    // descendants, whose paths are built from x's.
    unindex_path(t, old_path.c_str(), x->id);
    index_node(t, x);
    repath_descendants(t, x);
  }
  t->numbering_valid = 0;
  return static_cast<uint32_t>(x->id);
}

// Tries "Copy of a", then "Copy of (2) a", "Copy of (3) a" and so on until names does not hold the
// result. copy_walk adds each name it uses, so a second copy of "a" in the same walk gets the (2).
std::string copy_name(const char* base, const hash_string* names) {
  std::string c = std::string("Copy of ") + base;
  for (int k = 2; find_hash_string(c.c_str(), names) != kNone; k++)
    c = "Copy of (" + std::to_string(k) + ") " + base;
  return c;
}

// same keeps the source name, unique numbers it through copy_name, and prefixed puts "Copy of " in
// front without looking for a clash.
enum class copy_naming { same, unique, prefixed };

// Copies source under new_parent depth first (pre-order); each source's
// child list is taken before its copy is added.
uint32_t copy_walk(named_tree* t, uint32_t new_parent, uint32_t source, copy_naming naming,
                   hash_string* names, const char* top_name) {
  struct item {
    uint32_t src, dst_parent;
    bool top;
  };
  std::vector<item> stack{{source, new_parent, true}};
  uint32_t top_id = kNone;
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    named_node* s = node_at(t, it.src);
    if (!s) continue;
    // When new_parent is the source itself, the copy becomes one of its children; a list read
    // after the add would include the copy and copy it again.
    std::vector<uint32_t> kids;
    for (uint32_t i = 0; i < s->child_count; i++)
      kids.push_back(static_cast<uint32_t>(child_at(s, i)->id));
    std::string name;
    switch (naming) {
      case copy_naming::same:
        name = text_of(s->name);
        break;
      case copy_naming::unique:
        // The caller's name serves the top copy only and is not looked up in names; everything
        // below gets a numbered name.
        name = (it.top && top_name) ? std::string(top_name) : copy_name(text_of(s->name), names);
        break;
      case copy_naming::prefixed:
        name = std::string("Copy of ") + text_of(s->name);
        break;
    }
    named_node* n = new_named_tree_node(t);
    // When no node can be made the walk stops, and the copies made so far stay in the tree. The
    // answer is the top copy's id, or kNone if there is none yet.
    if (!n) return top_id;
    set_mark(t, static_cast<uint32_t>(n->id), 1);
    // Uses the exact path test, so while unique paths are on, a copy with an unchanged name is
    // refused next to its source.
    uint32_t id = add_node(t, it.dst_parent, name.c_str(), n, 0);
    if (id == kNone) {
      if (it.top) return kNone;
      continue;  // nothing below a refused copy
    }
    if (it.top) top_id = id;
    if (names) add_hash_string(names, name.c_str(), id);
    copy_attributes_named_tree_node(n, s);
    for (size_t k = kids.size(); k-- > 0;) stack.push_back({kids[k], id, false});
  }
  return top_id;
}

void default_printer(FILE* fp, const named_node* n) {
  // A fresh root with two children prints as NODE 0 (PARENT=100000000) (NB_CHLD=2) [Top] [Top],
  // the parent being kNone.
  std::fprintf(fp, "NODE %d (PARENT=%d) (NB_CHLD=%d) [%s] [%s]\n", n->id, n->parent,
               static_cast<int>(n->child_count), text_of(n->name), text_of(n->path));
  uint32_t count = count_attributes_named_tree_node(n);
  std::fprintf(fp, "%d ATTRIBUTES:\n", static_cast<int>(count));
  d_string* name = new_d_string(100);
  d_string* value = new_d_string(100);
  if (name && value) {
    for (uint32_t i = 0; i < count; i++) {
      get_name_attribute_table(name, n->attributes, node_key_named_tree_node(n), i);
      // Without the clear, an attribute whose value can't be read would print the value of the one
      // before it.
      if (!get_attribute_named_tree_node(value, name->buf, n)) clear_d_string(value);
      std::fprintf(fp, "(%s,%s),", text_of(name), text_of(value));
    }
  }
  if (name) free_d_string(name);
  if (value) free_d_string(value);
}

// Gives the marked nodes consecutive ranks in id order. With ids 0 to 3 and 1 unmarked, ids 0, 2
// and 3 get ranks 0, 1 and 2, and id 1 gets kNone. Runs only when a rank is asked for and the
// numbering has been dropped since the last run. Entries of id_of_rank past the last rank may be
// left from an earlier, longer numbering.
void compute_numbering(named_tree* t) {
  if (t->numbering_valid || t->no_numbering) return;
  uint32_t r = 0;
  for (uint32_t id = 0; id < t->node_count; id++) {
    if (is_marked_named_tree_node(t, id)) {
      set_d_int(t->id_of_rank, r, static_cast<int32_t>(id));
      set_d_int(t->rank_of_id, id, static_cast<int32_t>(r));
      r++;
    } else {
      set_d_int(t->rank_of_id, id, static_cast<int32_t>(kNone));
    }
  }
  t->numbering_valid = 1;
}

}  // namespace

constexpr uint32_t kPathBuckets = 2053;

// The new tree has no nodes, not even a root; reset_named_tree makes that.
named_tree* new_named_tree() {
  named_tree* t = static_cast<named_tree*>(mem_calloc(sizeof(named_tree)));
  if (!t) return nullptr;
  t->names_on = 1;
  t->unique_paths = 1;
  t->nodes = new_d_ptr(100);
  t->marks = new_d_string(100);
  t->attributes = new_attribute_table();
  // A tree holds one request or one record: tens of nodes as a rule, a few
  // thousand at most. Longer chains cost a large tree a little; buckets a
  // tree never fills would cost every holder their pages.
  t->paths = new_hash_string(kPathBuckets, 0);
  t->folded_paths = new_hash_string(kPathBuckets, 0);
  t->pool = new_plmr(100);
  t->rank_of_id = new_d_int(100);
  t->id_of_rank = new_d_int(100);
  if (!t->nodes || !t->marks || !t->attributes || !t->paths || !t->folded_paths || !t->pool ||
      !t->rank_of_id || !t->id_of_rank) {
    // The record was zeroed, so its owner is 0 and matches this call, its count is below 2, and
    // members that failed are null and skipped.
    release_named_tree(t, 0);
    return nullptr;
  }
  t->attributes->refcount = 1;
  return t;
}

// Empties the tree and makes the root by hand, since add_node needs a parent. The root gets id 0
// because the clear set node_count back to 0. Returns 0, leaving an empty tree, when the root
// can't be made.
int reset_named_tree(named_tree* t) {
  clear_named_tree(t);
  named_node* root = new_named_tree_node(t);
  if (!root) return 0;
  set_text(root->name, "Top");
  set_text(root->path, "Top");
  set_mark(t, 0, 1);
  add_hash_string(t->paths, "Top", 0);
  // Must equal the folded form of "Top", or folded lookups would miss the root.
  add_hash_string(t->folded_paths, "top", 0);
  t->numbering_valid = 0;
  return 1;
}

// Ends the life of every named_node handed out, because they lie in the pool. Attributes are keyed
// by node id and ids start again at 0, so old values left behind would turn up on new nodes. The
// names, unique-path and numbering flags keep their settings.
void clear_named_tree(named_tree* t) {
  t->live_count = 0;
  t->node_count = 0;
  reset_plmr(t->pool);
  clear_attribute_table(t->attributes);
  clear_hash_string(t->paths);
  clear_hash_string(t->folded_paths);
  // live_count was set to 0 directly, so all old marks have to go with it.
  std::memset(t->marks->buf, 0, t->marks->capacity);
  t->numbering_valid = 0;
}

// A call with another owner does nothing. With a count of 2 or more only the count drops; at 1 or
// less everything is freed, nodes included.
void release_named_tree(named_tree* t, int32_t owner) {
  if (!t || owner != t->owner) return;
  if (t->refcount >= 2) {
    ref_drop(t->refcount);
    return;
  }
  if (t->nodes) free_d_ptr(t->nodes);
  if (t->marks) free_d_string(t->marks);
  if (t->attributes) {
    // Count and owner are set to fit the release that follows, whatever they were before.
    t->attributes->refcount = 1;
    t->attributes->owner = owner;
    release_attribute_table(t->attributes, owner);
  }
  if (t->paths) free_hash_string(t->paths);
  if (t->folded_paths) free_hash_string(t->folded_paths);
  if (t->pool) free_plmr(t->pool);
  if (t->rank_of_id) free_d_int(t->rank_of_id);
  if (t->id_of_rank) free_d_int(t->id_of_rank);
  mem_free(t);
}

// While off, add_node writes no names or paths and indexes nothing. Switching it on later does not
// index the nodes added meanwhile.
void set_names_named_tree(named_tree* t, int32_t flag) { t->names_on = flag; }
int32_t names_named_tree(const named_tree* t) { return t->names_on; }
// Affects later adds and moves, and only while names are on. Duplicates already in the tree are
// not looked for.
void set_unique_paths_named_tree(named_tree* t, int32_t flag) { t->unique_paths = flag; }
int32_t unique_paths_named_tree(const named_tree* t) { return t->unique_paths; }
// Only stops new numberings from being computed: one that is still valid goes on answering, and
// once it is dropped the rank functions return kNone.
void set_no_numbering_named_tree(named_tree* t, int32_t flag) { t->no_numbering = flag; }
int32_t no_numbering_named_tree(const named_tree* t) { return t->no_numbering; }
uint32_t live_count_named_tree(const named_tree* t) { return t->live_count; }

// The node comes back unmarked, with no parent and in no index; pass it to one of the add
// functions to place it.
named_node* new_named_tree_node(named_tree* t) {
  named_node* n = static_cast<named_node*>(plmr_alloc(t->pool, sizeof(named_node)));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof *n);
  n->parent = static_cast<int32_t>(kNone);
  n->id = static_cast<int32_t>(t->node_count);
  n->parent_path = new_d_string_in_plmr(100, t->pool);
  n->name = new_d_string_in_plmr(100, t->pool);
  n->path = new_d_string_in_plmr(100, t->pool);
  n->children = new_d_ptr_in_plmr(100, t->pool);
  n->attributes = t->attributes;
  n->tree = t;
  if (!n->parent_path || !n->name || !n->path || !n->children) return nullptr;
  if (!set_d_ptr(t->nodes, t->node_count, n)) return nullptr;
  if (!set_char_d_string(t->marks, t->node_count, 0)) return nullptr;
  // Counted only after every step has succeeded, so a failure leaves the tree's ids unchanged and
  // the next call takes the same id.
  t->node_count++;
  return n;
}

named_node* named_tree_node(uint32_t id, const named_tree* t) { return node_at(t, id); }

uint32_t add_named_tree_node(named_tree* t, uint32_t parent, const char* name, named_node* node) {
  return add_node(t, parent, name, node, 0);
}
uint32_t add_named_tree_node_folded(named_tree* t, uint32_t parent, const char* name,
                                    named_node* node) {
  return add_node(t, parent, name, node, 1);
}
uint32_t add_named_tree_node_by_flag(named_tree* t, uint32_t parent, const char* name,
                                     named_node* node, int folded_unique) {
  return add_node(t, parent, name, node, folded_unique ? 1 : 0);
}

// Appends the node to the new parent's children and then takes it out of old_parent's list. With
// old_parent kNone no list is shortened, so that form fits only a node that is in no child list.
// Returns 0 for unknown ids, equal parents, a new parent inside the node's subtree or a path
// already taken.
int move_named_tree_node(named_tree* t, uint32_t new_parent, uint32_t old_parent, uint32_t id) {
  named_node* c = node_at(t, id);
  named_node* a = node_at(t, new_parent);
  if (!c || !a) return 0;
  named_node* b = nullptr;
  if (old_parent != kNone) {
    b = node_at(t, old_parent);
    if (!b || new_parent == old_parent) return 0;
  }
  // The new parent must not lie inside the node's own subtree.
  uint32_t p = new_parent;
  // Climbs from the new parent towards the root, whose parent is kNone; new_parent equal to id is
  // caught at the first step. The step limit ends the climb even if parent links formed a loop.
  for (uint32_t steps = 0; p != kNone && steps <= t->node_count; steps++) {
    if (p == id) return 0;
    const named_node* pn = node_at(t, p);
    p = pn ? static_cast<uint32_t>(pn->parent) : kNone;
  }
  // Test acceptance first, so that a refusal leaves everything in place.
  if (t->names_on && t->unique_paths &&
      find_hash_string(join_path(text_of(a->path), text_of(c->name)).c_str(), t->paths) != kNone)
    return 0;
  // add_node drops the numbering, but moving a live node changes no id and no mark, so the ranks
  // still hold and the flag is put back.
  int32_t valid = t->numbering_valid;
  if (add_node(t, new_parent, c->name->buf, c, 0) == kNone) return 0;
  t->numbering_valid = valid;
  if (b) {
    for (uint32_t i = 0; i < b->child_count; i++) {
      if (child_at(b, i) != c) continue;
      for (uint32_t k = i + 1; k < b->child_count; k++)
        b->children->data[k - 1] = b->children->data[k];
      b->child_count--;
      break;
    }
  }
  return 1;
}

// Takes child out of parent's list, keeping the order of the rest, then unmarks and unindexes its
// whole subtree. The nodes keep their ids, texts, attributes and links to each other and can still
// be reached by id. Returns 0 when child is not in that list.
int remove_child_named_tree(named_tree* t, uint32_t parent, uint32_t child) {
  named_node* p = node_at(t, parent);
  named_node* c = node_at(t, child);
  if (!p || !c) return 0;
  uint32_t i = 0;
  while (i < p->child_count && child_at(p, i) != c) i++;
  if (i == p->child_count) return 0;
  for (uint32_t k = i + 1; k < p->child_count; k++) p->children->data[k - 1] = p->children->data[k];
  p->child_count--;
  for (uint32_t id : subtree_post_order(c)) {
    named_node* d = node_at(t, id);
    set_mark(t, id, 0);
    unindex_path(t, text_of(d->path), d->id);
  }
  return 1;
}

// Makes no test for a path already in use, unlike an add or a move. The new path is built from the
// stored parent_path, and all descendants follow.
int rename_named_tree_node(uint32_t id, const char* name, named_tree* t) {
  named_node* n = node_at(t, id);
  if (!n) {
    std::printf("Node Not Found: ID=%d\n", static_cast<int>(id));
    return 0;
  }
  // Comes first because the entry can be found only under the path the node has now.
  unindex_path(t, text_of(n->path), n->id);
  if (name != n->name->buf) set_text(n->name, name);
  set_text(n->path, join_path(text_of(n->parent_path), text_of(n->name)));
  index_node(t, n);
  repath_descendants(t, n);
  return 1;
}

// Nodes already marked are passed over, since set_mark would drop the numbering for nothing. Only
// marks are set; paths are not put back into the indexes.
void mark_subtree_named_tree(named_tree* t, const named_node* node) {
  if (!node) return;
  for (uint32_t id : subtree_post_order(node))
    if (!is_marked_named_tree_node(t, id)) set_mark(t, id, 1);
}

void mark_named_tree_node(named_tree* t, uint32_t id) { set_mark(t, id, 1); }
void unmark_named_tree_node(named_tree* t, uint32_t id) { set_mark(t, id, 0); }
int is_marked_named_tree_node(const named_tree* t, uint32_t id) {
  return id < t->node_count && id < t->marks->capacity && t->marks->buf[id] ? 1 : 0;
}

uint32_t copy_subtree_named_tree(named_tree* t, uint32_t new_parent, uint32_t source) {
  return copy_walk(t, new_parent, source, copy_naming::same, nullptr, nullptr);
}

// A nonzero flag ignores name, so the top copy is numbered like the rest; a null name does the
// same. names is both searched and extended.
uint32_t copy_subtree_unique_named_tree(named_tree* t, uint32_t new_parent, uint32_t source,
                                        hash_string* names, int flag, const char* name) {
  return copy_walk(t, new_parent, source, copy_naming::unique, names, flag ? nullptr : name);
}

uint32_t copy_subtree_prefixed_named_tree(named_tree* t, uint32_t new_parent, uint32_t source,
                                          hash_string* names) {
  return copy_walk(t, new_parent, source, copy_naming::prefixed, names, nullptr);
}

void reverse_children_named_tree(named_tree* t, uint32_t id) {
  named_node* n = node_at(t, id);
  // With no children, child_count - 1 would wrap round to 4294967295, so short lists leave here.
  if (!n || n->child_count < 2) return;
  void** c = n->children->data;
  for (uint32_t i = 0, j = n->child_count - 1; i < j; i++, j--) std::swap(c[i], c[j]);
}

// Finds the root through the path index, whereas print_named_tree_to starts from id 0.
named_node* root_named_tree(const named_tree* t) { return node_by_path_named_tree("Top", t); }

named_node* node_by_path_named_tree(const char* path, const named_tree* t) {
  uint32_t id = find_hash_string(path, t->paths);
  return id == kNone ? nullptr : node_at(t, id);
}
uint32_t id_by_path_named_tree(const char* path, const named_tree* t) {
  uint32_t id = find_hash_string(path, t->paths);
  // kNone and any id past the current nodes both come out as kNone.
  return id < t->node_count ? id : kNone;
}
named_node* node_by_folded_path_named_tree(const char* path, const named_tree* t) {
  uint32_t id = id_by_folded_path_named_tree(path, t);
  return id == kNone ? nullptr : node_at(t, id);
}
uint32_t id_by_folded_path_named_tree(const char* path, const named_tree* t) {
  uint32_t id = find_hash_string(folded(path).c_str(), t->folded_paths);
  return id < t->node_count ? id : kNone;
}
named_node* node_by_parent_and_name_named_tree(uint32_t parent, const char* name,
                                               const named_tree* t) {
  uint32_t id = id_by_parent_and_name_named_tree(parent, name, t);
  return id == kNone ? nullptr : node_at(t, id);
}
// Joins the parent's path and the name and looks the result up, without going through the
// children: "Top" and "a" search for "Top/a". A node missing from the index is therefore not
// found, even if it is in the child list.
uint32_t id_by_parent_and_name_named_tree(uint32_t parent, const char* name, const named_tree* t) {
  const named_node* p = node_at(t, parent);
  if (!p) return kNone;
  return id_by_path_named_tree(join_path(text_of(p->path), name).c_str(), t);
}

uint32_t child_named_tree(uint32_t parent, uint32_t i, const named_tree* t) {
  const named_node* c = child_node_named_tree(parent, i, t);
  return c ? static_cast<uint32_t>(c->id) : kNone;
}
named_node* child_node_named_tree(uint32_t parent, uint32_t i, const named_tree* t) {
  const named_node* p = node_at(t, parent);
  return p ? child_at(p, i) : nullptr;
}
uint32_t child_count_named_tree_node(uint32_t id, const named_tree* t) {
  const named_node* n = node_at(t, id);
  return n ? n->child_count : 0;
}
// kNone means either an unknown id or a node without a parent, such as the root.
uint32_t parent_named_tree(uint32_t id, const named_tree* t) {
  const named_node* n = node_at(t, id);
  return n ? static_cast<uint32_t>(n->parent) : kNone;
}
// Null means an unknown id; a node without a name gives "". The text belongs to the node, so copy
// it if it must outlast a rename or a clear.
const char* name_named_tree(uint32_t id, const named_tree* t) {
  const named_node* n = node_at(t, id);
  return n ? text_of(n->name) : nullptr;
}
const char* path_named_tree(uint32_t id, const named_tree* t) {
  const named_node* n = node_at(t, id);
  return n ? text_of(n->path) : nullptr;
}

uint32_t rank_of_id_named_tree(uint32_t id, named_tree* t) {
  compute_numbering(t);
  if (!t->numbering_valid || id >= t->node_count) return kNone;
  return static_cast<uint32_t>(get_d_int(t->rank_of_id, id));
}

uint32_t id_of_rank_named_tree(uint32_t rank, named_tree* t) {
  compute_numbering(t);
  // Bounded by live_count and not by the array, whose tail may hold ids from an earlier numbering.
  if (!t->numbering_valid || rank >= t->live_count) return kNone;
  return static_cast<uint32_t>(get_d_int(t->id_of_rank, rank));
}

void print_named_tree(const named_tree* t, named_tree_printer printer) {
  print_named_tree_to(stdout, t, printer);
}

// Writes the tree on one line. If a printer wrote just names, a root Top with children a (holding
// x and y) and b would give Top(a,x,y)b: a node with children opens a bracket before itself, each
// of its children follows a comma, and the root's own children get no comma. A tree without nodes
// gives only the newline.
void print_named_tree_to(FILE* fp, const named_tree* t, named_tree_printer printer) {
  if (!printer) printer = default_printer;
  const named_node* root = node_at(t, 0);
  if (root) {
    printer(fp, root);
    std::vector<std::pair<const named_node*, uint32_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto& [n, i] = stack.back();
      if (i < n->child_count) {
        if (n != root) std::fputc(',', fp);
        const named_node* c = child_at(n, i++);
        if (c->child_count > 0) std::fputc('(', fp);
        printer(fp, c);
        stack.push_back({c, 0});
      } else {
        if (n != root && n->child_count > 0) std::fputc(')', fp);
        stack.pop_back();
      }
    }
  }
  std::fputc('\n', fp);
}

// The result lies in out, so unlike the buffer of folded it survives later folding calls.
char* fold_named_tree_path(d_string* out, const char* text) {
  set_text(out, folded(text));
  return out->buf;
}

uint32_t node_id_named_tree_node(const named_node* n) { return static_cast<uint32_t>(n->id); }
uint32_t node_parent_named_tree_node(const named_node* n) {
  return static_cast<uint32_t>(n->parent);
}
named_node* parent_node_named_tree_node(const named_node* n) {
  return node_at(n->tree, static_cast<uint32_t>(n->parent));
}
uint32_t node_child_count_named_tree_node(const named_node* n) { return n->child_count; }
const char* node_name_named_tree_node(const named_node* n) { return text_of(n->name); }
const char* node_path_named_tree_node(const named_node* n) { return text_of(n->path); }
const char* node_parent_path_named_tree_node(const named_node* n) {
  return text_of(n->parent_path);
}
int set_kind_named_tree_node(named_node* n, int32_t kind) {
  n->kind = kind;
  return 1;
}
int32_t kind_named_tree_node(const named_node* n) { return n->kind; }
// Only extends the child list; parent link, mark and indexes are left to add_node. The count grows
// after the slot is written, so a failure leaves the list as it was.
int append_child_named_tree_node(named_node* n, named_node* child) {
  if (!set_d_ptr(n->children, n->child_count, child)) return 0;
  n->child_count++;
  return 1;
}
// All nodes share the tree's one attribute table, and this key keeps their values apart.
uint32_t node_key_named_tree_node(const named_node* n) { return static_cast<uint32_t>(n->id); }

int set_attribute_named_tree_node(named_node* n, const char* name, const char* value) {
  return set_attribute_table(n->attributes, node_key_named_tree_node(n), name, value);
}
int get_attribute_named_tree_node(d_string* out, const char* name, const named_node* n) {
  return get_value_attribute_table(out, n->attributes, node_key_named_tree_node(n), name);
}
int remove_attribute_named_tree_node(named_node* n, const char* name) {
  return remove_attribute_table(n->attributes, node_key_named_tree_node(n), name);
}
uint32_t count_attributes_named_tree_node(const named_node* n) {
  return count_values_attribute_table(n->attributes, node_key_named_tree_node(n));
}
int attribute_name_named_tree_node(d_string* out, const named_node* n, uint32_t i) {
  return get_name_attribute_table(out, n->attributes, node_key_named_tree_node(n), i);
}
// Attributes that dest already has under other names stay. One whose name or value can't be read
// is skipped, and nothing is copied when the work strings can't be had.
void copy_attributes_named_tree_node(named_node* dest, const named_node* src) {
  if (!dest || !src) return;
  uint32_t count = count_attributes_named_tree_node(src);
  d_string* name = new_d_string(100);
  d_string* value = new_d_string(100);
  if (name && value) {
    for (uint32_t i = 0; i < count; i++) {
      if (!attribute_name_named_tree_node(name, src, i)) continue;
      std::string nm = name->buf;
      if (get_attribute_named_tree_node(value, nm.c_str(), src))
        set_attribute_named_tree_node(dest, nm.c_str(), value->buf);
    }
  }
  if (name) free_d_string(name);
  if (value) free_d_string(value);
}
int set_int_attribute_named_tree_node(named_node* n, uint32_t key, int32_t value) {
  return set_int_attribute_table(n->attributes, node_key_named_tree_node(n), key, value);
}
int32_t get_int_attribute_named_tree_node(uint32_t key, const named_node* n) {
  return get_int_attribute_table(n->attributes, node_key_named_tree_node(n), key);
}
int set_text_attribute_named_tree_node(named_node* n, uint32_t key, const char* text) {
  return set_text_attribute_table(n->attributes, node_key_named_tree_node(n), key, text);
}
int get_text_attribute_named_tree_node(d_string* out, uint32_t key, const named_node* n) {
  return get_text_attribute_table(out, n->attributes, node_key_named_tree_node(n), key);
}
