#include "hqbplus.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qel {
namespace {

// ---------------------------------------------------------------- storage
// Keys and values live in chunks that never move, so the value pointers
// handed out stay valid until the tree is emptied or closed.
class slab {
 public:
  void* alloc(size_t n) {
    n = (n + 7) & ~size_t{7};
    if (used_ + n > cap_) {
      size_t size = n > kChunk ? n : kChunk;
      chunks_.emplace_back(new (std::nothrow) char[size]);
      if (!chunks_.back()) {
        chunks_.pop_back();
        return nullptr;
      }
      used_ = 0;
      cap_ = size;
      if (chunks_.size() == 1) first_cap_ = size;
    }
    void* p = chunks_.back().get() + used_;
    used_ += n;
    return p;
  }
  void clear() {
    chunks_.clear();
    used_ = cap_ = first_cap_ = 0;
  }
  // Forgets every allocation but keeps the first chunk for reuse: a tree
  // emptied after each document then allocates nothing for the next one.
  void reset() {
    if (chunks_.empty()) return;
    chunks_.resize(1);
    used_ = 0;
    cap_ = first_cap_;
  }

 private:
  static constexpr size_t kChunk = 1 << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0, cap_ = 0, first_cap_ = 0;
};

struct value_rec {
  value_rec* next;
  uint32_t length;
  uint32_t capacity;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct entry {
  uint64_t prefix;      // the key's first 8 bytes, big-endian, zero-padded
  const char* key;      // order key
  const char* out_key;  // the caller's key bytes
  uint32_t key_length;
  uint32_t out_length;
  value_rec* first;
  value_rec* last;
};

constexpr int kFanout = 64;

struct node {
  bool leaf;
  int count;
};
struct leaf_node : node {
  entry e[kFanout];
  leaf_node* next;
};
struct inner_node : node {
  // key[i] is the smallest key under child[i + 1]
  uint64_t prefix[kFanout];
  const char* key[kFanout];
  uint32_t length[kFanout];
  node* child[kFanout + 1];
};

// The inner nodes passed on the way down to a leaf.
struct tree_path {
  static constexpr int kMax = 40;  // 64-way fan-out: far more than any tree needs
  struct {
    inner_node* in;
    int index;
  } step[kMax];
  int depth = 0;
};

int compare(const char* a, uint32_t al, const char* b, uint32_t bl) {
  int c = memcmp(a, b, al < bl ? al : bl);
  if (c) return c;
  return al < bl ? -1 : al > bl ? 1 : 0;
}

uint64_t prefix_of(const char* k, uint32_t kl) {
  uint64_t p = 0;
  uint32_t n = kl < 8 ? kl : 8;
  for (uint32_t i = 0; i < n; ++i)
    p |= static_cast<uint64_t>(static_cast<unsigned char>(k[i])) << (56 - 8 * i);
  return p;
}

// Orders by the prefixes first; the bytes decide only when they are equal.
inline int compare_p(uint64_t ap, const char* a, uint32_t al, uint64_t bp, const char* b,
                     uint32_t bl) {
  if (ap != bp) return ap < bp ? -1 : 1;
  if (al <= 8 && bl <= 8) return al < bl ? -1 : al > bl ? 1 : 0;
  return compare(a, al, b, bl);
}

// A hash index over the keys of a large tree with one value per key (kinds
// 18 and 4): inserts of keys already present and lookups skip the descent.
// Key bytes and value records never move, so the index points at them.
struct index_slot {
  const char* key;  // null: free
  value_rec* first;
  uint32_t length;
  uint32_t hash;
};

uint64_t hash_key(const char* k, uint32_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, k, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    k += 8;
    n -= 8;
  }
  uint64_t w = 0;
  memcpy(&w, k, n);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

struct tree : btree_object {
  // Trees smaller than this are searched by descent alone.
  static constexpr uint64_t kIndexFrom = 512;
  static constexpr size_t kSpareNodes = 64;

  uint32_t kind = 18;
  uint32_t key_length = 0;
  bool multi = false;
  node* root = nullptr;
  leaf_node* first_leaf = nullptr;
  uint64_t changes = 0;  // bumped by every change of the structure
  slab data;
  std::vector<node*> nodes;
  std::vector<node*> spare;       // nodes of an emptied tree, for reuse
  std::vector<index_slot> index;  // empty: no index

  ~tree() {
    release_nodes();
    for (node* n : spare) delete_node(n);
  }
  static void delete_node(node* n) {
    if (n->leaf)
      delete static_cast<leaf_node*>(n);
    else
      delete static_cast<inner_node*>(n);
  }
  void release_nodes() {
    for (node* n : nodes) {
      if (spare.size() < kSpareNodes)
        spare.push_back(n);
      else
        delete_node(n);
    }
    nodes.clear();
    root = nullptr;
    first_leaf = nullptr;
    data.reset();
    index.clear();
    key_count = 0;
    ++changes;
  }
  // A spare node of the wanted sort, or null.
  node* take_spare(bool leaf) {
    for (size_t i = spare.size(); i-- > 0;) {
      if (spare[i]->leaf != leaf) continue;
      node* n = spare[i];
      spare[i] = spare.back();
      spare.pop_back();
      return n;
    }
    return nullptr;
  }
  leaf_node* new_leaf() {
    node* s = take_spare(true);
    leaf_node* l = s ? static_cast<leaf_node*>(s) : new leaf_node();
    l->leaf = true;
    l->count = 0;
    l->next = nullptr;
    nodes.push_back(l);
    return l;
  }
  inner_node* new_inner() {
    node* s = take_spare(false);
    inner_node* n = s ? static_cast<inner_node*>(s) : new inner_node();
    n->leaf = false;
    n->count = 0;
    nodes.push_back(n);
    return n;
  }
  bool indexable() const { return !multi && kind != 2; }
  index_slot* index_find(const char* k, uint32_t kl, uint64_t h) {
    size_t mask = index.size() - 1;
    uint32_t h32 = static_cast<uint32_t>(h);
    for (size_t i = static_cast<size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
      index_slot& s = index[i];
      if (!s.key) return nullptr;
      if (s.hash == h32 && s.length == kl && memcmp(s.key, k, kl) == 0) return &s;
    }
  }
  static void index_place(std::vector<index_slot>& to, const index_slot& s, uint64_t h) {
    size_t mask = to.size() - 1;
    size_t i = static_cast<size_t>(h >> 32) & mask;
    while (to[i].key) i = (i + 1) & mask;
    to[i] = s;
  }
  // Adds a key (absent from the index). False when memory runs out; the
  // index is then dropped and the tree goes on by descent alone.
  bool index_add(const char* k, uint32_t kl, value_rec* first, uint64_t h) {
    if ((key_count + 1) * 4 > index.size() * 3) {
      try {
        std::vector<index_slot> bigger(index.size() * 2, index_slot{});
        for (const index_slot& s : index)
          if (s.key) index_place(bigger, s, hash_key(s.key, s.length));
        index.swap(bigger);
      } catch (const std::bad_alloc&) {
        index.clear();
        return false;
      }
    }
    index_place(index, index_slot{k, first, kl, static_cast<uint32_t>(h)}, h);
    return true;
  }
  // Builds the index over every key once the tree has grown large enough.
  void index_build() {
    size_t n = 1;
    while (n < key_count * 2) n *= 2;
    try {
      index.assign(n, index_slot{});
    } catch (const std::bad_alloc&) {
      index.clear();
      return;
    }
    for (leaf_node* l = first_leaf; l; l = l->next)
      for (int i = 0; i < l->count; ++i) {
        const entry& e = l->e[i];
        index_place(index,
                    index_slot{e.key, e.first, e.key_length,
                               static_cast<uint32_t>(hash_key(e.key, e.key_length))},
                    hash_key(e.key, e.key_length));
      }
  }
  value_rec* new_value(const void* p, uint32_t n) {
    auto* v = static_cast<value_rec*>(data.alloc(sizeof(value_rec) + n));
    if (!v) return nullptr;
    v->next = nullptr;
    v->length = n;
    v->capacity = n;
    if (n && p) memcpy(v->bytes(), p, n);
    return v;
  }
  // Index of the child of `in` that holds `k`.
  static int child_index(const inner_node* in, const char* k, uint32_t kl, uint64_t kp) {
    int lo = 0, hi = in->count;  // first separator greater than k
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare_p(in->prefix[mid], in->key[mid], in->length[mid], kp, k, kl) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // Position of the first entry >= k in a leaf.
  static int leaf_index(const leaf_node* l, const char* k, uint32_t kl, uint64_t kp) {
    int lo = 0, hi = l->count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compare_p(l->e[mid].prefix, l->e[mid].key, l->e[mid].key_length, kp, k, kl) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  leaf_node* find_leaf(const char* k, uint32_t kl, uint64_t kp, tree_path* path) const {
    node* n = root;
    while (n && !n->leaf) {
      auto* in = static_cast<inner_node*>(n);
      int i = child_index(in, k, kl, kp);
      if (path && path->depth < tree_path::kMax) path->step[path->depth++] = {in, i};
      n = in->child[i];
    }
    return static_cast<leaf_node*>(n);
  }
  entry* find(const char* k, uint32_t kl) const {
    uint64_t kp = prefix_of(k, kl);
    leaf_node* l = find_leaf(k, kl, kp, nullptr);
    if (!l) return nullptr;
    int i = leaf_index(l, k, kl, kp);
    if (i < l->count && compare_p(l->e[i].prefix, l->e[i].key, l->e[i].key_length, kp, k, kl) == 0)
      return &l->e[i];
    return nullptr;
  }
  // Where k is or would go: the leaf, the position and the path to it.
  struct place {
    tree_path path;
    leaf_node* leaf = nullptr;
    int pos = 0;
    uint64_t prefix = 0;
    entry* found = nullptr;
  };
  void locate(const char* k, uint32_t kl, place& p) {
    if (!root) {
      first_leaf = new_leaf();
      root = first_leaf;
    }
    p.prefix = prefix_of(k, kl);
    p.leaf = find_leaf(k, kl, p.prefix, &p.path);
    p.pos = leaf_index(p.leaf, k, kl, p.prefix);
    leaf_node* l = p.leaf;
    if (p.pos < l->count && compare_p(l->e[p.pos].prefix, l->e[p.pos].key, l->e[p.pos].key_length,
                                      p.prefix, k, kl) == 0)
      p.found = &l->e[p.pos];
  }
  // Inserts a new entry for k at the place `locate` found (k absent), with
  // its first value. Null when memory runs out (nothing is inserted).
  entry* insert_at(place& p, const char* k, uint32_t kl, const void* out_key, uint32_t out_len,
                   value_rec* v) {
    tree_path& path = p.path;
    uint64_t kp = p.prefix;
    leaf_node* l = p.leaf;
    int pos = p.pos;
    char* kc = static_cast<char*>(data.alloc(kl ? kl : 1));
    if (!kc) return nullptr;
    memcpy(kc, k, kl);
    const char* oc = kc;
    if (out_key != k || out_len != kl) {
      char* o = static_cast<char*>(data.alloc(out_len ? out_len : 1));
      if (!o) return nullptr;
      memcpy(o, out_key, out_len);
      oc = o;
    }
    ++changes;
    if (l->count == kFanout) {
      // Split the leaf and push the separator up.
      leaf_node* r = new_leaf();
      int half = kFanout / 2;
      r->count = kFanout - half;
      memcpy(r->e, l->e + half, sizeof(entry) * static_cast<size_t>(r->count));
      l->count = half;
      r->next = l->next;
      l->next = r;
      insert_separator(path, r->e[0].prefix, r->e[0].key, r->e[0].key_length, l, r);
      if (pos > half) {
        l = r;
        pos -= half;
      } else if (pos == half &&
                 compare_p(kp, k, kl, r->e[0].prefix, r->e[0].key, r->e[0].key_length) >= 0) {
        l = r;
        pos = 0;
      }
    }
    memmove(l->e + pos + 1, l->e + pos, sizeof(entry) * static_cast<size_t>(l->count - pos));
    ++l->count;
    entry& e = l->e[pos];
    e.prefix = kp;
    e.key = kc;
    e.key_length = kl;
    e.out_key = oc;
    e.out_length = out_len;
    e.first = e.last = v;
    ++key_count;
    return &e;
  }
  void insert_separator(tree_path& path, uint64_t kp, const char* k, uint32_t kl, node* left,
                        node* right) {
    while (true) {
      if (path.depth == 0) {
        inner_node* r = new_inner();
        r->count = 1;
        r->prefix[0] = kp;
        r->key[0] = k;
        r->length[0] = kl;
        r->child[0] = left;
        r->child[1] = right;
        root = r;
        return;
      }
      inner_node* in = path.step[path.depth - 1].in;
      int i = path.step[path.depth - 1].index;
      --path.depth;
      if (in->count < kFanout) {
        memmove(in->prefix + i + 1, in->prefix + i,
                sizeof(in->prefix[0]) * static_cast<size_t>(in->count - i));
        memmove(in->key + i + 1, in->key + i,
                sizeof(in->key[0]) * static_cast<size_t>(in->count - i));
        memmove(in->length + i + 1, in->length + i,
                sizeof(in->length[0]) * static_cast<size_t>(in->count - i));
        memmove(in->child + i + 2, in->child + i + 1,
                sizeof(in->child[0]) * static_cast<size_t>(in->count - i));
        in->prefix[i] = kp;
        in->key[i] = k;
        in->length[i] = kl;
        in->child[i + 1] = right;
        ++in->count;
        return;
      }
      // Split a full inner node: gather, then halve around the middle key.
      uint64_t pres[kFanout + 1];
      const char* keys[kFanout + 1];
      uint32_t lens[kFanout + 1];
      node* kids[kFanout + 2];
      for (int j = 0, s = 0; j <= kFanout; ++j) {
        if (j == i) {
          pres[j] = kp;
          keys[j] = k;
          lens[j] = kl;
        } else {
          pres[j] = in->prefix[s];
          keys[j] = in->key[s];
          lens[j] = in->length[s];
          ++s;
        }
      }
      for (int j = 0, s = 0; j <= kFanout + 1; ++j) {
        if (j == i + 1)
          kids[j] = right;
        else
          kids[j] = in->child[s++];
      }
      int mid = (kFanout + 1) / 2;
      inner_node* r = new_inner();
      in->count = mid;
      for (int j = 0; j < mid; ++j) {
        in->prefix[j] = pres[j];
        in->key[j] = keys[j];
        in->length[j] = lens[j];
      }
      for (int j = 0; j <= mid; ++j) in->child[j] = kids[j];
      r->count = kFanout - mid;
      for (int j = 0; j < r->count; ++j) {
        r->prefix[j] = pres[mid + 1 + j];
        r->key[j] = keys[mid + 1 + j];
        r->length[j] = lens[mid + 1 + j];
      }
      for (int j = 0; j <= r->count; ++j) r->child[j] = kids[mid + 1 + j];
      kp = pres[mid];
      k = keys[mid];
      kl = lens[mid];
      left = in;
      right = r;
    }
  }
};

// Internal order key: kind 2 integers become big-endian with the sign bit
// flipped, so byte order is numeric order; other kinds keep their bytes.
bool order_key(const tree* t, const void* key, uint32_t length, char (&buf)[8], const char** k,
               uint32_t* kl) {
  if (!key && length) return false;
  if (t->kind == 2) {
    if (length != 4 && length != 8) return false;
    uint64_t v = 0;
    if (length == 4) {
      int32_t i;
      memcpy(&i, key, 4);
      v = static_cast<uint64_t>(static_cast<int64_t>(i));
    } else {
      memcpy(&v, key, 8);
    }
    v ^= uint64_t{1} << 63;
    for (int b = 0; b < 8; ++b) buf[b] = static_cast<char>(v >> (56 - 8 * b));
    *k = buf;
    *kl = 8;
    return true;
  }
  if (t->kind == 4 && length != t->key_length) return false;
  *k = static_cast<const char*>(key);
  *kl = length;
  return true;
}

void fill_out(btree_request* r, const entry& e, value_rec* v) {
  r->out_value = v->bytes();
  r->out_length = v->length;
  r->out_key = e.out_key;
  r->out_key_length = e.out_length;
}

// ---------------------------------------------------------------- cursors
// A cursor remembers its place as (leaf, index, value). When the tree has
// changed since, it finds its key again before it moves on.
struct cursor {
  void* const* slots;
  tree* owner;
  leaf_node* leaf = nullptr;
  int index = 0;
  value_rec* value = nullptr;
  uint64_t changes = 0;
  bool started = false;
  std::string key;  // order key of the current entry
  uint64_t value_number = 0;
};

void cursor_place(cursor* c, const char* k, uint32_t kl) {
  uint64_t kp = prefix_of(k, kl);
  c->leaf = c->owner->find_leaf(k, kl, kp, nullptr);
  c->index = c->leaf ? tree::leaf_index(c->leaf, k, kl, kp) : 0;
  c->value = nullptr;
  c->changes = c->owner->changes;
}

void cursor_normalise(cursor* c) {  // step over the end of a leaf
  while (c->leaf && c->index >= c->leaf->count) {
    c->leaf = c->leaf->next;
    c->index = 0;
  }
}

uint32_t cursor_seek(cursor* c, btree_request* r, uint64_t, uint64_t) {
  char buf[8];
  const char* k;
  uint32_t kl;
  if (!r || !order_key(c->owner, r->key, r->key_length, buf, &k, &kl)) return kRcBadArgument;
  cursor_place(c, k, kl);
  cursor_normalise(c);
  c->started = false;
  bool found =
      c->leaf && compare(c->leaf->e[c->index].key, c->leaf->e[c->index].key_length, k, kl) == 0;
  return found ? kRcOk : kRcKeyAbsent;
}

uint32_t cursor_next(cursor* c, btree_request* r, uint64_t, uint64_t) {
  if (c->started && c->changes != c->owner->changes) {
    // The tree changed: find the current key again.
    cursor_place(c, c->key.data(), static_cast<uint32_t>(c->key.size()));
    cursor_normalise(c);
    if (c->leaf) {
      entry& e = c->leaf->e[c->index];
      if (compare(e.key, e.key_length, c->key.data(), static_cast<uint32_t>(c->key.size())) == 0) {
        value_rec* v = e.first;
        for (uint64_t i = 0; v && i < c->value_number; ++i) v = v->next;
        c->value = v;
        if (!v) {  // the value is gone: continue with the next key
          ++c->index;
          c->value = nullptr;
        }
      } else {
        c->started = false;  // the key is gone; the entry here comes next
      }
    }
  }
  if (!c->started) {
    c->started = true;
    c->value = nullptr;
  } else if (c->leaf) {
    bool skip = r && (r->options & 4);
    if (!skip && c->value && c->value->next) {
      c->value = c->value->next;
      ++c->value_number;
    } else {
      ++c->index;
      c->value = nullptr;
    }
  }
  cursor_normalise(c);
  if (!c->leaf) return kRcKeyAbsent;
  entry& e = c->leaf->e[c->index];
  if (!c->value) {
    c->value = e.first;
    c->value_number = 0;
    c->key.assign(e.key, e.key_length);
  }
  c->changes = c->owner->changes;
  if (r) fill_out(r, e, c->value);
  return kRcOk;
}

uint32_t cursor_close(cursor* c, uint64_t, uint64_t, uint64_t) {
  delete c;
  return kRcOk;
}

void* const* cursor_slots() {
  static void* slots[32] = {};
  slots[14] = reinterpret_cast<void*>(&cursor_seek);
  slots[17] = reinterpret_cast<void*>(&cursor_next);
  slots[21] = reinterpret_cast<void*>(&cursor_close);
  return slots;
}

// ---------------------------------------------------------------- tree slots
cursor* tree_open_cursor(tree* t, const uint32_t*, uint64_t, uint64_t) {
  cursor* c = new (std::nothrow) cursor();
  if (!c) return nullptr;
  c->slots = cursor_slots();
  c->owner = t;
  c->leaf = t->first_leaf;
  c->changes = t->changes;
  return c;
}

uint32_t tree_close(tree* t, uint64_t, uint64_t, uint64_t) {
  delete t;
  return kRcOk;
}

uint32_t tree_empty(tree* t, uint64_t, uint64_t, uint64_t) {
  t->release_nodes();
  return kRcOk;
}

uint32_t tree_insert(tree* t, btree_request* r, uint64_t, uint64_t) {
  char buf[8];
  const char* k;
  uint32_t kl;
  if (!r || !order_key(t, r->key, r->key_length, buf, &k, &kl) || (!r->value && r->value_length))
    return kRcBadArgument;
  uint64_t h = 0;
  if (!t->index.empty()) {
    h = hash_key(k, kl);
    if (index_slot* s = t->index_find(k, kl, h)) {
      // Indexed trees hold one value per key and their own key bytes.
      r->out_value = s->first->bytes();
      r->out_length = s->first->length;
      r->out_key = s->key;
      r->out_key_length = s->length;
      return kRcKeyExists;
    }
  }
  tree::place p;
  t->locate(k, kl, p);
  entry* e = p.found;
  if (!e) {
    value_rec* v = t->new_value(r->value, r->value_length);
    if (!v) return kRcNoMemory;
    e = t->insert_at(p, k, kl, r->key, r->key_length, v);
    if (!e) return kRcNoMemory;
    fill_out(r, *e, v);
    if (!t->index.empty())
      t->index_add(e->key, e->key_length, v, h);
    else if (t->key_count >= tree::kIndexFrom && t->indexable())
      t->index_build();
    return kRcOk;
  }
  if (t->multi && (r->options & 4) == 0) {
    value_rec* v = t->new_value(r->value, r->value_length);
    if (!v) return kRcNoMemory;
    e->last->next = v;
    e->last = v;
    ++t->changes;
    fill_out(r, *e, v);
    return kRcOk;
  }
  fill_out(r, *e, e->first);
  return kRcKeyExists;
}

uint32_t tree_update(tree* t, btree_request* r, uint64_t, uint64_t) {
  char buf[8];
  const char* k;
  uint32_t kl;
  if (!r || !order_key(t, r->key, r->key_length, buf, &k, &kl) || (!r->value && r->value_length))
    return kRcBadArgument;
  entry* e = t->find(k, kl);
  if (!e) return kRcKeyAbsent;
  value_rec* v = e->first;
  if (r->value_length > v->capacity) {
    // A longer value gets a new record in the first place of the chain.
    value_rec* nv = t->new_value(r->value, r->value_length);
    if (!nv) return kRcNoMemory;
    nv->next = v->next;
    if (e->last == v) e->last = nv;
    e->first = nv;
    if (!t->index.empty()) {
      if (index_slot* s = t->index_find(k, kl, hash_key(k, kl))) s->first = nv;
    }
    v = nv;
    ++t->changes;
  } else if (r->value != v->bytes() && r->value_length) {
    memmove(v->bytes(), r->value, r->value_length);
  }
  v->length = r->value_length;
  fill_out(r, *e, v);
  return kRcOk;
}

uint32_t tree_find(tree* t, btree_request* r, uint64_t, uint64_t) {
  char buf[8];
  const char* k;
  uint32_t kl;
  if (!r || !order_key(t, r->key, r->key_length, buf, &k, &kl)) return kRcBadArgument;
  if (!t->index.empty()) {
    if (index_slot* s = t->index_find(k, kl, hash_key(k, kl))) {
      r->out_value = s->first->bytes();
      r->out_length = s->first->length;
      r->out_key = s->key;
      r->out_key_length = s->length;
      return kRcOk;
    }
    r->out_value = nullptr;
    r->out_length = 0;
    return kRcKeyAbsent;
  }
  entry* e = t->find(k, kl);
  if (!e) {
    r->out_value = nullptr;
    r->out_length = 0;
    return kRcKeyAbsent;
  }
  fill_out(r, *e, e->first);
  return kRcOk;
}

void* const* tree_slots() {
  static void* slots[64] = {};
  slots[39] = reinterpret_cast<void*>(&tree_open_cursor);
  slots[40] = reinterpret_cast<void*>(&tree_close);
  slots[42] = reinterpret_cast<void*>(&tree_empty);
  slots[47] = reinterpret_cast<void*>(&tree_insert);
  slots[48] = reinterpret_cast<void*>(&tree_update);
  slots[49] = reinterpret_cast<void*>(&tree_find);
  return slots;
}

// ---------------------------------------------------------------- extension
struct extension : slot_object {};

tree* ext_create(extension*, const btree_spec* spec, uint64_t, uint64_t) {
  if (!spec) return nullptr;
  if (spec->kind != 18 && spec->kind != 4 && spec->kind != 2) return nullptr;
  if (spec->kind == 4 && spec->key_length == 0) return nullptr;
  tree* t = new (std::nothrow) tree();
  if (!t) return nullptr;
  t->slots = tree_slots();
  t->key_count = 0;
  t->kind = spec->kind;
  t->key_length = spec->key_length;
  t->multi = spec->multi == 1;
  return t;
}

uint32_t ext_release(extension* e, uint64_t, uint64_t, uint64_t) {
  delete e;
  return kRcOk;
}

void* const kExtSlots[16] = {nullptr, nullptr, reinterpret_cast<void*>(&ext_release),
                             nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr,
                             nullptr, nullptr, reinterpret_cast<void*>(&ext_create)};

}  // namespace

slot_object* hqbplus_load() {
  extension* e = new extension();
  e->slots = kExtSlots;
  return e;
}

}  // namespace qel
