// hash_string: chained string-to-number table with pools, segment mode,
// reverse and value stores, binary form and memory image.
#include "mvdt/hash_string.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_source_impl.h"
#include "mvdt/text_hash_impl.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/segment_pool.h"

// Keeps a chained hash table from byte strings to 32-bit numbers. Text, raw-byte and (int, text)
// keys share one node type and one set of helpers; each public call picks the bucket with the hash
// of its key kind and passes on the key's bytes, so a key has to be looked up by the kind it was
// added with. Nodes and keys come from a pair of plmr pools or a pair of segment pools, and a
// table rebuilt from a memory image has neither. The binary form goes out through emit_v3 and
// comes back through read_entries, while images go through emit_image and
// offset_pointers_hash_string_with_plmr.
static_assert(offsetof(hs_node, len) == 8 && offsetof(hs_node, value) == 12 &&
              offsetof(hs_node, next) == 16);
// emit_image stores this record as raw bytes and the image reader copies it back, so a field that
// moved would misread stored images; here it stops the build instead.
static_assert(offsetof(hash_string, pool) == 8 && offsetof(hash_string, count) == 16 &&
              offsetof(hash_string, buckets) == 24 && offsetof(hash_string, used_buckets) == 32 &&
              offsetof(hash_string, node_pool) == 48 && offsetof(hash_string, values) == 80 &&
              offsetof(hash_string, reverse_offsets) == 96 &&
              offsetof(hash_string, reverse_keys) == 104 && offsetof(hash_string, base) == 128 &&
              offsetof(hash_string, image_pool) == 136);

namespace {

constexpr const char* k_too_big = "number is too big";
// Raised for damaged contents behind a valid header too, such as buckets out of order or a wrong
// node count.
constexpr const char* k_bad_type = "Incorrect file type";
constexpr const char* k_bad_version = "Unknown version";

using text_hash::hash_bytes;
using text_hash::hash_int_text;
using text_hash::hash_text;
using text_hash::mod_magic_of;

// There is no separate flag: a built table holds plmr pools or segment pools, so the lack of both
// marks an image. A further kind of node store would have to be added to this test.
inline bool is_image(const hash_string* t) {
  return t->node_pool == nullptr && t->node_segments == nullptr;
}

inline void check_value(uint32_t value) {
  if (value > HASH_MAX_VALUE) p_throw(MV_ERROR, k_too_big);
}

// The bytes of an (int, text) key: the int's four bytes, least significant
// first, then the text and its NUL.
struct int_key {
  std::string bytes;
  int_key(int32_t n, const char* text) {
    // The unsigned copy gives negative numbers a fixed byte pattern: -2 becomes 0xFFFFFFFE and is
    // stored as FE FF FF FF. kind_of and add_like rebuild the number from these bytes with
    // load_u32.
    uint32_t u = static_cast<uint32_t>(n);
    char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                 static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
    // The length is given because the number's bytes may be NUL: 1 is stored as 01 00 00 00.
    bytes.assign(b, 4);
    bytes.append(text);
    bytes.push_back('\0');
  }
  // Counts the four number bytes, the text and its NUL, so (1, "ab") has length 7.
  uint32_t len() const { return static_cast<uint32_t>(bytes.size()); }
};

// Walks the chain from its head, the newest node first. Unlike find_in it also returns a node
// whose value is MV_NONE, so that add_key fills such a node instead of linking a second one. The
// length is compared first, which keeps memcmp inside the stored key.
inline hs_node* first_match(const hash_string* t, uint32_t bucket, const void* bytes,
                            uint32_t len) {
  for (hs_node* n = t->buckets[bucket]; n; n = n->next)
    if (n->len == len && std::memcmp(n->key, bytes, len) == 0) return n;
  return nullptr;
}

// The find rule: the first matching node whose value is not MV_NONE.
inline uint32_t find_in(const hash_string* t, uint32_t bucket, const void* bytes, uint32_t len) {
  // A match that holds MV_NONE is stepped over and does not end the search, so an older node with
  // the same key can still answer.
  for (hs_node* n = t->buckets[bucket]; n; n = n->next)
    if (n->len == len && n->value != MV_NONE && std::memcmp(n->key, bytes, len) == 0)
      return n->value;
  return MV_NONE;
}

void* table_alloc(hash_string* t, uint64_t n) {
  // plmr_alloc takes a 32-bit size. Without the test a request of 2^32 + 8 bytes would be cut to 8
  // and appear to succeed.
  if (t->pool) return n > UINT32_MAX ? nullptr : plmr_alloc(t->pool, static_cast<uint32_t>(n));
  return mem_alloc(n);
}
void table_free(hash_string* t, void* p) {
  // Blocks taken from the caller's pool are not given back one by one; they stay there until that
  // pool goes.
  if (!t->pool) mem_free(p);
}

// Appends bucket to the used list, doubling it when fewer than two free
// words remain.
bool record_used(hash_string* t, uint32_t bucket) {
  // One word is for the new entry and one for the MV_END behind it. With capacity 4, the add at
  // count 2 still fits and brings the count to 3; the next one finds a single free word and grows
  // the list to 8.
  if (t->used_capacity - t->used_count < 2) {
    uint64_t cap = std::max<uint64_t>(4, uint64_t{t->used_capacity} * 2);
    // The new block is taken before the old one is freed, so a failure leaves the list as it was.
    auto* grown = static_cast<uint32_t*>(table_alloc(t, cap * 4));
    if (grown == nullptr) return false;
    if (t->used_count) std::memcpy(grown, t->used_buckets, uint64_t{t->used_count} * 4);
    table_free(t, t->used_buckets);
    t->used_buckets = grown;
    t->used_capacity = static_cast<uint32_t>(cap);
  }
  // A bucket emptied by remove_keys stays listed and is listed again when it fills up, so the list
  // may hold duplicates and empty buckets. Its readers have to cope with both.
  t->used_buckets[t->used_count++] = bucket;
  // The end mark is not counted in used_count; verify_hash_string checks that it is there.
  t->used_buckets[t->used_count] = MV_END;
  return true;
}

// Only segment pools take back single nodes. With plmr pools this does nothing, and the memory
// returns when the pools are reset or freed. The key goes first because its address is read from
// the node.
void release_node(hash_string* t, hs_node* n) {
  if (t->node_segments) {
    segment_pool_free(t->key_segments, const_cast<char*>(n->key));
    segment_pool_free(t->node_segments, n);
  }
}

// Takes a node and a copy of the key (len bytes and a NUL) and links it at
// the head of the bucket. Null when memory ran out (nothing changed).
hs_node* link_new(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len,
                  uint32_t value) {
  hs_node* n;
  char* k;
  if (t->node_segments) {
    n = static_cast<hs_node*>(segment_pool_alloc(t->node_segments, sizeof(hs_node)));
    if (n == nullptr) return nullptr;
    k = static_cast<char*>(segment_pool_alloc(t->key_segments, len + 1));
    if (k == nullptr) {
      segment_pool_free(t->node_segments, n);
      return nullptr;
    }
  } else {
    // At this length len + 1 would wrap to 0, and the copy below would run past its block.
    if (len == UINT32_MAX) return nullptr;
    n = static_cast<hs_node*>(plmr_alloc(t->node_pool, sizeof(hs_node)));
    if (n == nullptr) return nullptr;
    k = static_cast<char*>(plmr_alloc(t->key_pool, len + 1));
    if (k == nullptr) return nullptr;
  }
  // Only the step from empty to filled is recorded; further nodes in the same bucket add no entry.
  bool was_empty = t->buckets[bucket] == nullptr;
  // The used list grows before the node is linked, so a failure cannot leave a filled bucket that
  // clear_hash_string would miss.
  if (was_empty && !record_used(t, bucket)) {
    release_node(t, n);
    return nullptr;
  }
  std::memcpy(k, bytes, len);
  // This NUL lies outside len. The text "ab" has len 3 with its own NUL and takes 4 bytes; a raw
  // key gains an end that strlen and printing can rely on.
  k[len] = '\0';
  n->key = k;
  n->len = len;
  n->value = value;
  // New nodes go to the head, so a chain runs from newest to oldest. each_oldest_first turns that
  // round when it copies a table.
  n->next = t->buckets[bucket];
  t->buckets[bucket] = n;
  return n;
}

// Records the key of id `id` in the reverse store.
void record_reverse(hash_string* t, uint32_t id, const char* key, uint32_t len_with_nul) {
  if (t->reverse_offsets == nullptr) return;
  if (set_d_int(t->reverse_offsets, id, static_cast<int32_t>(t->reverse_len)) == nullptr) return;
  // The extra byte is for the closing NUL, which is written behind reverse_len and not counted in
  // it.
  uint64_t need = uint64_t{t->reverse_len} + len_with_nul + 1;
  if (t->reverse_keys->capacity < need && !grow_d_string(t->reverse_keys, need, 2.0f)) return;
  std::memcpy(t->reverse_keys->buf + t->reverse_len, key, len_with_nul);
  t->reverse_len += len_with_nul;
  t->reverse_keys->buf[t->reverse_len] = '\0';
  set_length_d_string(t->reverse_keys, t->reverse_len);
}

// Common add: sets the first matching node, or links a new one. Returns the
// count after the call, or -1 when no memory was left.
int64_t add_key(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len, uint32_t value,
                bool text_key) {
  check_value(value);
  if (is_image(t)) {
    P_THROWF(MV_ERROR, "hash_string: a table made from a memory image cannot be changed\n");
    return -1;
  }
  // A known key only gets the new value; count, next_id and the reverse store do not change.
  if (hs_node* n = first_match(t, bucket, bytes, len)) {
    n->value = value;
    return t->count;
  }
  if (link_new(t, bucket, bytes, len, value) == nullptr) return -1;
  if (text_key) record_reverse(t, t->next_id, static_cast<const char*>(bytes), len);
  // Counts linked nodes, not values: a first key added with value 50 still moves next_id from 0 to
  // 1. remove_keys lowers count but not this, so an id is not handed out again after a removal.
  ++t->next_id;
  ++t->count;
  return t->count;
}

uint32_t find_or_add(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len,
                     bool text_key) {
  uint32_t v = find_in(t, bucket, bytes, len);
  if (v != MV_NONE) return v;
  // Read before add_key, which moves next_id on when it links a node.
  uint32_t id = t->next_id;
  if (add_key(t, bucket, bytes, len, id, text_key) < 0) return MV_NONE;
  return id;
}

int set_all(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len, uint32_t value) {
  check_value(value);
  // Changes every node with this key, not just the first, and adds none. The result is 1 even when
  // nothing matched.
  for (hs_node* n = t->buckets[bucket]; n; n = n->next)
    if (n->len == len && std::memcmp(n->key, bytes, len) == 0) n->value = value;
  return 1;
}

uint32_t remove_keys(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len, bool all) {
  if (is_image(t)) return t->count;
  // link is the pointer that leads to the current node, either the bucket head or the next field
  // of the node before. Unlinking therefore needs no special case for the head, and after it link
  // already points at the following node.
  hs_node** link = &t->buckets[bucket];
  while (*link) {
    hs_node* n = *link;
    if (n->len == len && std::memcmp(n->key, bytes, len) == 0) {
      *link = n->next;
      release_node(t, n);
      --t->count;
      // Stopping at the first match takes out the newest node only, so an older one with the same
      // key comes into view.
      if (!all) break;
    } else {
      link = &n->next;
    }
  }
  return t->count;
}

// Creates a table with exactly nb buckets.
hash_string* create(uint32_t nb, int with_values, plmr* pool, uint32_t used_capacity,
                    uint32_t node_block, uint32_t values_capacity) {
  hash_string tmp{};
  tmp.pool = pool;
  auto* t = static_cast<hash_string*>(table_alloc(&tmp, sizeof(hash_string)));
  if (t == nullptr) return nullptr;
  // Zeroing first lets free_hash_string run on a half-built table: members not yet made are null,
  // and owner 0 keeps it off the image path.
  std::memset(t, 0, sizeof *t);
  t->pool = pool;
  t->nb_buckets = nb;
  t->mod_magic = mod_magic_of(nb);
  const uint64_t bucket_bytes = uint64_t{nb} * sizeof(hs_node*);
  t->buckets = static_cast<hs_node**>(table_alloc(t, bucket_bytes));
  // record_used needs two free words and the end mark is written below, so even a tiny table gets
  // four.
  t->used_capacity = std::max<uint32_t>(used_capacity, 4);
  t->used_buckets = static_cast<uint32_t*>(table_alloc(t, uint64_t{t->used_capacity} * 4));
  t->node_pool = new_plmr_in_plmr(node_block, pool);
  t->key_pool = new_plmr_in_plmr(node_block, pool);
  bool ok = t->buckets && t->used_buckets && t->node_pool && t->key_pool;
  if (ok && with_values) {
    t->values = new_d_string_in_plmr(values_capacity, pool);
    ok = t->values != nullptr;
  }
  if (!ok) {
    free_hash_string(t);
    return nullptr;
  }
  std::memset(t->buckets, 0, bucket_bytes);
  t->used_buckets[0] = MV_END;
  return t;
}

// The kind of a stored key, found from the bucket it sits in: a text key (a
// single NUL, at its end) hashed as text, an (int, text) key, or bytes.
enum class key_kind { text, int_text, bytes };

// Nodes do not store their kind, so it is worked out from the bytes and then confirmed by hashing
// them again. The final byte is tested before strlen runs, and equal lengths rule out an inner
// NUL: "ab" has len 3 and strlen 2.
key_kind kind_of(const hash_string* t, const hs_node* n, uint32_t bucket) {
  if (n->len >= 1 && n->key[n->len - 1] == '\0' && std::strlen(n->key) == n->len - 1 &&
      hash_text(n->key, t->mod_magic, t->nb_buckets) == bucket)
    return key_kind::text;
  // Four number bytes and a NUL are the least such a key can have. For (1, "ab") the length is 7
  // and the text behind the number measures 7 - 5 = 2.
  if (n->len >= 5 && n->key[n->len - 1] == '\0' && std::strlen(n->key + 4) == n->len - 5) {
    int32_t v = static_cast<int32_t>(load_u32(n->key));
    if (hash_int_text(v, n->key + 4, t->mod_magic, t->nb_buckets) == bucket)
      return key_kind::int_text;
  }
  return key_kind::bytes;
}

// Adds a node of source table s (found in bucket b) to t under the same kind.
int64_t add_like(hash_string* t, const hash_string* s, const hs_node* n, uint32_t b,
                 uint32_t value) {
  // Goes through the public add of each kind because the bucket must be computed again: the target
  // usually has another bucket count, so b is only good for the source.
  switch (kind_of(s, n, b)) {
    case key_kind::text:
      return add_hash_string(t, n->key, value);
    case key_kind::int_text:
      return add_int_key_hash_string(t, static_cast<int32_t>(load_u32(n->key)), n->key + 4, value);
    case key_kind::bytes:
      return add_len_hash_string(t, n->key, n->len, value);
  }
  return -1;
}

// Nodes of a chain in reverse (oldest first), so that re-adding them keeps
// the chain order.
template <class F>
void each_oldest_first(const hash_string* t, F f) {
  std::vector<const hs_node*> chain;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (t->buckets[b] == nullptr) continue;
    chain.clear();
    // The chain is gathered first because nodes link one way only. A chain C, B, A is handed out
    // as A, B, C, and linking each at the head gives C, B, A again.
    for (const hs_node* n = t->buckets[b]; n; n = n->next) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) f(*it, b);
  }
}

}  // namespace

// ---- creation and life ----

uint32_t hash_string_bucket(const char* key, uint32_t nb_buckets) {
  // Tables keep mod_magic in their record; here it is computed on each call because only the
  // bucket count is given.
  return hash_text(key, mod_magic_of(nb_buckets), nb_buckets);
}
uint32_t hash_len_string_bucket(const void* bytes, uint32_t len, uint32_t nb_buckets) {
  return hash_bytes(bytes, len, mod_magic_of(nb_buckets), nb_buckets);
}
uint32_t hash_int_key_bucket(int32_t n, const char* key, uint32_t nb_buckets) {
  return hash_int_text(n, key, mod_magic_of(nb_buckets), nb_buckets);
}

hash_string* new_hash_string(uint32_t size, int with_values) {
  // The bucket count comes from next_prime and need not equal size, so a caller working out
  // buckets itself has to use nb_buckets.
  uint32_t nb = next_prime(size);
  return create(nb, with_values, nullptr, nb, nb, nb * 32u);
}

hash_string* new_hash_string_in_plmr(uint32_t size, int with_values, plmr* pool) {
  uint32_t nb = next_prime(size);
  return create(nb, with_values, pool, nb, nb, nb * 100u);
}

hash_string* new_hash_string_segmented(uint32_t size, int with_values,
                                       const uint32_t* key_size_classes,
                                       uint32_t key_bytes_per_bucket) {
  uint32_t nb = next_prime(size);
  uint64_t node_bytes = uint64_t{nb} * 48;
  uint64_t key_bytes = uint64_t{nb} * key_bytes_per_bucket;
  // The segment pools take their size as an int32, so both products are made in 64 bits and tested
  // first. At 48 bytes a bucket, 44739242 buckets still pass and one more does not.
  if (node_bytes > INT32_MAX || key_bytes > INT32_MAX || key_size_classes == nullptr) {
    P_THROWF(MV_ERROR, "new_hash_string_segmented: arena too large\n");
    return nullptr;
  }
  hash_string* t = create(nb, with_values, nullptr, nb, nb, nb * 32u);
  if (t == nullptr) return nullptr;
  // create has made plmr pools, which this mode replaces. They must be null afterwards, since
  // clear_hash_string would otherwise go on resetting them.
  free_plmr(t->node_pool);
  free_plmr(t->key_pool);
  t->node_pool = t->key_pool = nullptr;
  // Nodes have one size, so the list holds a single class and its MV_END.
  const uint32_t node_class[2] = {sizeof(hs_node), MV_END};
  t->node_segments = new_segment_pool(static_cast<int32_t>(node_bytes), node_class);
  t->key_segments = new_segment_pool(static_cast<int32_t>(key_bytes), key_size_classes);
  if (!t->node_segments || !t->key_segments) {
    free_hash_string(t);
    return nullptr;
  }
  return t;
}

// Null is ignored, and the table is freed only when ref_release_owned reports that this call ends
// its use.
void release_hash_string(hash_string* t, int32_t owner) {
  // A table made from an image (owner -1) may be released by anyone.
  if (t && ref_release_owned(t->refcount, t->owner, t->owner == -1 ? -1 : owner))
    free_hash_string(t);
}

void free_hash_string(hash_string* t) {
  if (t == nullptr) return;
  // The owner is tested as well because a segmented table whose pools could not be made has no
  // node store either, yet its owner is 0 and its buckets must be freed below.
  if (t->owner == -1 && is_image(t)) {
    // With image_pool null the table lives in the caller's pool and goes with it. After the call t
    // itself is gone and must not be read.
    if (t->image_pool) free_plmr(t->image_pool);  // holds the record too
    return;
  }
  table_free(t, t->buckets);
  table_free(t, t->used_buckets);
  free_plmr(t->node_pool);
  free_plmr(t->key_pool);
  if (t->node_segments) free_segment_pool(t->node_segments, t->node_segments->owner);
  if (t->key_segments) free_segment_pool(t->key_segments, t->key_segments->owner);
  free_d_string(t->values);
  free_d_int(t->reverse_offsets);
  free_d_string(t->reverse_keys);
  // Comes last because each table_free call above reads t->pool.
  table_free(t, t);
}

void clear_hash_string(hash_string* t) {
  if (t == nullptr || is_image(t)) return;
  // Walks the used list instead of every bucket, so the cost follows what was filled. A bucket
  // listed twice is already null the second time.
  for (uint32_t i = 0; i < t->used_count; ++i) {
    uint32_t b = t->used_buckets[i];
    if (t->node_segments) {
      for (hs_node* n = t->buckets[b]; n;) {
        // Read before the release, after which the node may no longer be touched.
        hs_node* next = n->next;
        release_node(t, n);
        n = next;
      }
    }
    t->buckets[b] = nullptr;
  }
  // Resetting drops the nodes and keys together, which is why the loop above sets every listed
  // bucket head to null.
  if (t->node_pool) reset_plmr(t->node_pool);
  if (t->key_pool) reset_plmr(t->key_pool);
  t->used_count = 0;
  t->used_buckets[0] = MV_END;
  t->count = 0;
  // Numbering starts again, so ids handed out before the clear will be given to other keys.
  t->next_id = 0;
  t->values_len = 0;
  t->reverse_len = 0;
  if (t->values) set_length_d_string(t->values, 0);
  if (t->reverse_keys) {
    t->reverse_keys->buf[0] = '\0';
    set_length_d_string(t->reverse_keys, 0);
  }
}

// Keys already in the table are not entered, so this has to run before the adds whose ids are to
// be turned back into text. A second call changes nothing.
void enable_reverse_hash_string(hash_string* t) {
  if (t == nullptr || t->reverse_offsets != nullptr || is_image(t)) return;
  t->reverse_offsets = t->pool ? new_d_int_in_plmr(1000, t->pool) : new_d_int(1000);
  t->reverse_keys = new_d_string_in_plmr(1000, t->pool);
  // Both parts or neither: the other methods test only reverse_offsets and then use reverse_keys
  // too.
  if (!t->reverse_offsets || !t->reverse_keys) {
    free_d_int(t->reverse_offsets);
    free_d_string(t->reverse_keys);
    t->reverse_offsets = nullptr;
    t->reverse_keys = nullptr;
    return;
  }
  t->reverse_len = 0;
}

uint32_t count_hash_string(const hash_string* t) { return t ? t->count : 0; }

// ---- text keys ----

int64_t add_hash_string(hash_string* t, const char* key, uint32_t value) {
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  // The NUL is part of the key, so "ab" has length 3. kind_of looks for that NUL, and
  // record_reverse copies it along.
  return add_key(t, b, key, static_cast<uint32_t>(std::strlen(key)) + 1, value, true);
}

uint32_t find_hash_string(const char* key, const hash_string* t) {
  // The empty key is reported as absent even when it has been added.
  if (key == nullptr || *key == '\0' || t == nullptr) return MV_NONE;
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  return find_in(t, b, key, static_cast<uint32_t>(std::strlen(key)) + 1);
}

uint32_t find_or_add_hash_string(const char* key, hash_string* t) {
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  uint32_t len = static_cast<uint32_t>(std::strlen(key)) + 1;
  if (len == 1) {  // find never reports the empty key: it is (re)set to the next id
    uint32_t id = t->next_id;
    return add_key(t, b, key, len, id, true) < 0 ? MV_NONE : id;
  }
  return find_or_add(t, b, key, len, true);
}

int set_hash_string(hash_string* t, const char* key, uint32_t value) {
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  return set_all(t, b, key, static_cast<uint32_t>(std::strlen(key)) + 1, value);
}

uint32_t remove_hash_string(hash_string* t, const char* key) {
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  // Takes out the newest match only, while the byte-key removal takes out every match.
  return remove_keys(t, b, key, static_cast<uint32_t>(std::strlen(key)) + 1, false);
}

uint32_t string_of_id_hash_string(d_string* out, uint32_t id, const hash_string* t) {
  // The id is also held against the capacity of the offset array, which need not reach as far as
  // next_id.
  if (t == nullptr || t->reverse_offsets == nullptr || id >= t->next_id ||
      id >= t->reverse_offsets->capacity)
    return MV_NONE;
  uint32_t off = static_cast<uint32_t>(t->reverse_offsets->data[id]);
  // An offset equal to reverse_len is accepted; it meets the closing NUL and gives an empty text.
  // The second test makes sure that this NUL lies inside the buffer.
  if (off > t->reverse_len || uint64_t{t->reverse_len} >= t->reverse_keys->capacity) return MV_NONE;
  copy_d_string(out, t->reverse_keys->buf + off);
  return 1;
}

// Scans the ids from 0 upward and compares texts, so the cost grows with the table. The result is
// the lowest id with that text, not the value stored in the node.
uint32_t id_of_string_hash_string(const char* key, const hash_string* t) {
  if (t == nullptr || t->reverse_offsets == nullptr || key == nullptr || *key == '\0' ||
      t->count == 0)
    return MV_NONE;
  uint32_t n = std::min<uint32_t>(t->next_id, t->reverse_offsets->capacity);
  for (uint32_t id = 0; id < n; ++id) {
    uint32_t off = static_cast<uint32_t>(t->reverse_offsets->data[id]);
    if (off < t->reverse_len && std::strcmp(t->reverse_keys->buf + off, key) == 0) return id;
  }
  return MV_NONE;
}

// ---- byte keys ----

int64_t add_len_hash_string(hash_string* t, const void* bytes, uint32_t len, uint32_t value) {
  uint32_t b = hash_bytes(bytes, len, t->mod_magic, t->nb_buckets);
  return add_key(t, b, bytes, len, value, false);
}

uint32_t find_len_hash_string(const void* bytes, uint32_t len, const hash_string* t) {
  // A key of length 0 is allowed here and may come with a null pointer; the empty text key, by
  // contrast, is not looked up at all.
  if (t == nullptr || (bytes == nullptr && len != 0)) return MV_NONE;
  uint32_t b = hash_bytes(bytes, len, t->mod_magic, t->nb_buckets);
  return find_in(t, b, bytes, len);
}

uint32_t find_or_add_len_hash_string(const void* bytes, uint32_t len, hash_string* t) {
  uint32_t b = hash_bytes(bytes, len, t->mod_magic, t->nb_buckets);
  // Byte keys draw ids from the same next_id as text keys but leave no text in the reverse store.
  return find_or_add(t, b, bytes, len, false);
}

int set_len_hash_string(hash_string* t, const void* bytes, uint32_t len, uint32_t value) {
  uint32_t b = hash_bytes(bytes, len, t->mod_magic, t->nb_buckets);
  return set_all(t, b, bytes, len, value);
}

uint32_t remove_len_hash_string(hash_string* t, const void* bytes, uint32_t len) {
  uint32_t b = hash_bytes(bytes, len, t->mod_magic, t->nb_buckets);
  return remove_keys(t, b, bytes, len, true);
}

// ---- (int, text) keys ----

int64_t add_int_key_hash_string(hash_string* t, int32_t n, const char* key, uint32_t value) {
  int_key k(n, key);
  // The bucket comes from the number and the text, not from hashing the joined bytes. The same
  // bytes given as a raw key may therefore belong in another bucket.
  uint32_t b = hash_int_text(n, key, t->mod_magic, t->nb_buckets);
  return add_key(t, b, k.bytes.data(), k.len(), value, false);
}

uint32_t find_int_key_hash_string(int32_t n, const char* key, const hash_string* t) {
  // As with text keys, an empty text counts as absent whatever number goes with it.
  if (t == nullptr || key == nullptr || *key == '\0') return MV_NONE;
  int_key k(n, key);
  uint32_t b = hash_int_text(n, key, t->mod_magic, t->nb_buckets);
  return find_in(t, b, k.bytes.data(), k.len());
}

int set_int_key_hash_string(hash_string* t, int32_t n, const char* key, uint32_t value) {
  int_key k(n, key);
  uint32_t b = hash_int_text(n, key, t->mod_magic, t->nb_buckets);
  return set_all(t, b, k.bytes.data(), k.len(), value);
}

uint32_t remove_int_key_hash_string(hash_string* t, int32_t n, const char* key) {
  int_key k(n, key);
  uint32_t b = hash_int_text(n, key, t->mod_magic, t->nb_buckets);
  return remove_keys(t, b, k.bytes.data(), k.len(), false);
}

// ---- string values ----

namespace {

// Appends text and its NUL to the value store; returns its offset, or
// MV_NONE when memory ran out.
uint32_t append_value(hash_string* t, const char* text) {
  uint64_t n = std::strlen(text) + 1;
  uint64_t need = uint64_t{t->values_len} + n + 1;
  // The offset becomes a node value, so the store has to stay within the range a value may have.
  if (need > HASH_MAX_VALUE) {
    p_throw(MV_ERROR, k_too_big);
    return MV_NONE;
  }
  if (t->values->capacity < need && !grow_d_string(t->values, need, 1.3f)) return MV_NONE;
  uint32_t off = t->values_len;
  std::memcpy(t->values->buf + off, text, n);
  t->values_len += static_cast<uint32_t>(n);
  t->values->buf[t->values_len] = '\0';
  set_length_d_string(t->values, t->values_len);
  return off;
}

const char* value_text(const hash_string* t, uint32_t off) {
  // Also catches values that were set as plain numbers and lie beyond the store. The capacity test
  // makes sure the closing NUL is inside the buffer, so the text returned has an end.
  if (t->values == nullptr || off >= t->values_len ||
      uint64_t{t->values_len} >= t->values->capacity)
    return nullptr;
  return t->values->buf + off;
}

int64_t set_value_at(hash_string* t, uint32_t bucket, const void* bytes, uint32_t len,
                     const char* text, bool text_key) {
  if (t->values == nullptr || is_image(t)) return -1;
  hs_node* n = nullptr;
  // The same rule as find_in, repeated because the node is needed here and not just its value.
  for (hs_node* m = t->buckets[bucket]; m; m = m->next)
    if (m->len == len && m->value != MV_NONE && std::memcmp(m->key, bytes, len) == 0) {
      n = m;
      break;
    }
  if (n != nullptr) {
    const char* old = value_text(t, n->value);
    // A text no longer than the present one is written over it and keeps its offset. What counts
    // is the present length, not the room once taken: "blue" then "red" reuses the place, but
    // "blue" after that is appended. The old text stays in the store.
    if (old != nullptr && std::strlen(old) >= std::strlen(text)) {
      std::memcpy(t->values->buf + n->value, text, std::strlen(text) + 1);
      return t->count;
    }
    uint32_t off = append_value(t, text);
    if (off == MV_NONE) return -1;
    n->value = off;
    return t->count;
  }
  // The text goes in first because the node needs its offset. If the add then fails, the text
  // stays in the store with no node pointing to it.
  uint32_t off = append_value(t, text);
  if (off == MV_NONE) return -1;
  return add_key(t, bucket, bytes, len, off, text_key);
}

}  // namespace

int64_t set_value_hash_string(hash_string* t, const char* key, const char* text) {
  uint32_t b = hash_text(key, t->mod_magic, t->nb_buckets);
  return set_value_at(t, b, key, static_cast<uint32_t>(std::strlen(key)) + 1, text, true);
}

uint32_t get_value_hash_string(d_string* out, const char* key, const hash_string* t) {
  uint32_t off = find_hash_string(key, t);
  const char* text = off == MV_NONE ? nullptr : value_text(t, off);
  // off may still be a number when there is no text, because the value was not an offset into the
  // store. out is then emptied and the number returned.
  if (text == nullptr) {
    clear_d_string(out);
    return off;
  }
  copy_d_string(out, text);
  return off;
}

int64_t set_value_int_key_hash_string(hash_string* t, int32_t n, const char* key,
                                      const char* text) {
  int_key k(n, key);
  uint32_t b = hash_int_text(n, key, t->mod_magic, t->nb_buckets);
  return set_value_at(t, b, k.bytes.data(), k.len(), text, false);
}

uint32_t get_value_int_key_hash_string(d_string* out, int32_t n, const char* key,
                                       const hash_string* t) {
  uint32_t off = find_int_key_hash_string(n, key, t);
  const char* text = off == MV_NONE ? nullptr : value_text(t, off);
  // Without a text out keeps its old contents, unlike in get_value_hash_string.
  if (text != nullptr) copy_d_string(out, text);
  return off;
}

// ---- whole tables ----

void foreach_hash_string(const hash_string* t, hash_string_callback callback, void* user) {
  if (t == nullptr) return;
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hs_node* n = t->buckets[b]; n; n = n->next)
      if (callback(n->key, n->len, n->value, user) == 0) return;
}

void print_hash_string(FILE* fp, const hash_string* t) {
  std::fprintf(fp, "HASH_STRING\n");
  std::fprintf(fp, "%d elements.\n", static_cast<int>(t->count));
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hs_node* n = t->buckets[b]; n; n = n->next)
      std::fprintf(fp, "%s :%d\n", n->key, static_cast<int>(n->value));
}

void display_hash_string(const hash_string* t) { print_hash_string(stdout, t); }

hash_string* dup_hash_string(const hash_string* t) {
  // Sized by the number of keys, not by the source's bucket count, and given its own memory even
  // when the source lives in a pool.
  hash_string* d = new_hash_string(t->count, t->values != nullptr);
  if (d == nullptr) return nullptr;
  // Nodes with equal keys collapse into one. The newest is added last, so its value remains.
  each_oldest_first(t, [&](const hs_node* n, uint32_t b) { add_like(d, t, n, b, n->value); });
  return d;
}

void copy_hash_string(hash_string* target, const hash_string* source) {
  // Runs before the source is read, so target and source must be different tables.
  clear_hash_string(target);
  each_oldest_first(
      source, [&](const hs_node* n, uint32_t b) { add_like(target, source, n, b, n->value); });
}

hash_string* concat_hash_strings(const hash_string* a, const hash_string* b) {
  hash_string* d = new_hash_string(a->count + b->count + 1, a->values != nullptr);
  if (d == nullptr) return nullptr;
  each_oldest_first(a, [&](const hs_node* n, uint32_t k) { add_like(d, a, n, k, n->value); });
  // Values of b are moved up by a's count: when a has 3 keys, b's value 0 becomes 3. MV_NONE is a
  // mark and not a number, so it passes unchanged. A key found in both tables ends with b's moved
  // value.
  each_oldest_first(b, [&](const hs_node* n, uint32_t k) {
    add_like(d, b, n, k, n->value == MV_NONE ? MV_NONE : n->value + a->count);
  });
  return d;
}

namespace {

// Adds every line of the file (cut at its first CR or LF) with value 1. A
// file whose last line ends with LF yields one more, empty line, as the
// engine's line reader does. Returns false when the file cannot be opened.
bool add_lines(hash_string* t, const char* path) {
  FILE* fp = path ? std::fopen(path, "r") : nullptr;
  if (fp == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path ? path : "(null)");
    return false;
  }
  std::string line;
  auto add = [&]() {
    size_t cut = line.find('\r');
    if (cut != std::string::npos) line.resize(cut);
    if (find_len_hash_string(line.c_str(), static_cast<uint32_t>(line.size()) + 1, t) == MV_NONE)
      add_hash_string(t, line.c_str(), 1);
  };
  // read_text_line gives no empty line after a final LF; a line that ended
  // with LF leaves the stream short of its end, so the loop knows.
  bool ended_with_lf = false;
  while (read_text_line(fp, &line)) {
    // For a file holding "a" and an LF this is true after the only line, and an empty line
    // follows; for "a" alone the reader has met the end and nothing is added.
    ended_with_lf = !std::feof(fp) && !std::ferror(fp);
    add();
  }
  if (ended_with_lf) {
    line.clear();
    add();
  }
  fclose_file(fp);
  return true;
}

}  // namespace

hash_string* build_membership_from_file_hash_string(const char* path) {
  hash_string* t = new_hash_string(14057, 0);
  if (t == nullptr) return nullptr;
  // The table is given up when the file cannot be opened, so a caller does not mistake a missing
  // file for an empty one.
  if (!add_lines(t, path)) {
    free_hash_string(t);
    return nullptr;
  }
  return t;
}

void add_from_file_hash_string(hash_string* t, const char* path) { (void)add_lines(t, path); }

// ---- binary form ----

namespace {

std::vector<uint32_t> sorted_used(const hash_string* t) {
  std::vector<uint32_t> v;
  if (t->used_buckets) {
    v.assign(t->used_buckets, t->used_buckets + t->used_count);
  } else {  // image tables keep no used list
    for (uint32_t b = 0; b < t->nb_buckets; ++b)
      if (t->buckets[b]) v.push_back(b);
  }
  // read_entries refuses buckets that do not strictly ascend, so the list is sorted and its
  // duplicates dropped. Buckets that are now empty may remain and are skipped by the callers.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// An id beyond the array is written as offset 0, which the reader's test against the store length
// accepts.
uint32_t reverse_offset_of(const hash_string* t, uint32_t id) {
  return id < t->reverse_offsets->capacity ? static_cast<uint32_t>(t->reverse_offsets->data[id])
                                           : 0;
}

// Emits the version-3 layout through put32/putbytes.
template <class P32, class PB>
void emit_v3(const hash_string* t, P32 put32, PB putbytes) {
  put32(HASH_STRING_TYPE);
  put32(HASH_STRING_VERSION);
  put32(t->count);
  put32(t->nb_buckets);
  // Each section is the bucket number, then length, bytes and value for each node in chain order,
  // then MV_NONE. A further MV_NONE in place of a bucket number ends the list.
  for (uint32_t b : sorted_used(t)) {
    if (t->buckets[b] == nullptr) continue;
    put32(b);
    for (const hs_node* n = t->buckets[b]; n; n = n->next) {
      put32(n->len);
      putbytes(n->key, n->len);
      put32(n->value);
    }
    put32(MV_NONE);
  }
  put32(MV_NONE);
  if (t->reverse_offsets) {
    put32(1);
    for (uint32_t i = 0; i < t->count; ++i) put32(reverse_offset_of(t, i));
    put32(t->reverse_len);
    putbytes(t->reverse_keys->buf, t->reverse_len);
  } else {
    put32(0);
  }
}

// Reads the form's header and bucket sections from src: *count and *nb
// set, entry(bucket, len, stored bytes, value) called for each node in
// stored order (stored bytes: len, and one more in version 2). Returns
// false after raising the error that refuses the form.
template <class S, class F>
bool read_entries(S& src, bool v3_only, uint32_t* count_out, uint32_t* nb_out, F&& entry) {
  uint32_t magic, version;
  if (!src.u32(&magic) || magic != HASH_STRING_TYPE) {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return false;
  }
  // v3_only shuts out version 2, whose keys are stored with one byte more than their length says.
  if (!src.u32(&version) || version < (v3_only ? 3u : HASH_STRING_MIN_VERSION) ||
      version > HASH_STRING_VERSION) {
    P_THROWF(MV_ERROR, "%s", k_bad_version);
    return false;
  }
  uint32_t count, nb;
  auto bad = [&]() {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return false;
  };
  // nb is held to a limit that follows from count, because decode makes a bucket array of that
  // size; zero would leave no bucket to use.
  if (!src.u32(&count) || !src.u32(&nb) || nb == 0 || !src.fits(count, 12) ||
      nb > stored_table_bucket_limit(count))
    return bad();
  uint32_t extra = version == 2 ? 1 : 0;
  uint64_t nodes = 0;
  // Signed and 64 bits wide, so that bucket 0 passes the first comparison with -1.
  int64_t prev = -1;
  std::string key;
  while (true) {
    uint32_t b;
    if (!src.u32(&b)) return bad();
    if (b == MV_NONE) break;
    // Strict ascent means a bucket has one section only. decode depends on this when it tells
    // sections apart by comparing neighbouring entries.
    if (b >= nb || static_cast<int64_t>(b) <= prev) return bad();
    prev = b;
    while (true) {
      uint32_t len;
      if (!src.u32(&len)) return bad();
      if (len == MV_NONE) break;
      // Tested before the key is read, so a surplus node is refused without taking memory for it.
      if (++nodes > count) return bad();
      uint64_t stored = uint64_t{len} + extra;
      // The key and the value behind it must both still be there. The second test keeps stored + 1
      // within 32 bits, as decode asks the pool for that many bytes.
      if (!src.fits(1, stored + 4) || stored + 1 > UINT32_MAX) return bad();
      // Read in pieces, so that a stream ends before a long stated key is
      // allocated whole.
      key.clear();
      for (uint64_t left = stored; left > 0;) {
        char piece[4096];
        // A key of 10000 bytes arrives as 4096, 4096 and 1808.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof piece));
        if (!src.bytes(piece, n)) return bad();
        key.append(piece, n);
        left -= n;
      }
      uint32_t value;
      if (!src.u32(&value)) return bad();
      entry(b, len, key, value);
    }
  }
  // Too many nodes were refused in the loop, so this catches too few. The outputs are set only
  // after it.
  if (nodes != count) return bad();
  *count_out = count;
  *nb_out = nb;
  return true;
}

template <class S>
hash_string* decode(S& src, bool v3_only) {
  auto bad = [&]() -> hash_string* {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return nullptr;
  };
  // The entries are read before the table is made: a stream of unknown
  // size can then not ask for the buckets of a count it does not hold.
  struct entry {
    uint32_t bucket;
    uint32_t len;
    uint32_t value;
    std::string key;  // the stored bytes
  };
  std::vector<entry> entries;
  uint32_t max_value = 0;
  bool any_value = false;
  uint32_t count = 0, nb = 0;
  if (!read_entries(src, v3_only, &count, &nb,
                    [&](uint32_t b, uint32_t len, const std::string& key, uint32_t value) {
                      // MV_NONE is not an id and must not push next_id up.
                      if (value < MV_NONE) {
                        max_value = std::max(max_value, value);
                        any_value = true;
                      }
                      entries.push_back(entry{b, len, value, key});
                    }))
    return nullptr;
  // Made without a value store, since the form holds only the numbers in the nodes.
  hash_string* t = create(nb, 0, nullptr, 1000, 100000, 0);
  if (t == nullptr) return nullptr;
  // Frees the table on every early return below; the last line hands it to the caller.
  std::unique_ptr<hash_string, free_fn<free_hash_string>> own(t);
  hs_node* tail = nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    const entry& e = entries[i];
    const auto stored = static_cast<uint32_t>(e.key.size());
    auto* n = static_cast<hs_node*>(plmr_alloc(t->node_pool, sizeof(hs_node)));
    auto* k = static_cast<char*>(plmr_alloc(t->key_pool, stored + 1));
    if (!n || !k) return nullptr;
    std::memcpy(k, e.key.data(), stored);
    k[stored] = '\0';
    n->key = k;
    n->len = e.len;
    n->value = e.value;
    n->next = nullptr;
    // Nodes are hung on at the tail, not through link_new, so the stored newest-first order
    // survives. An entry with the same bucket as the one before continues that chain.
    if (i > 0 && entries[i - 1].bucket == e.bucket)
      tail->next = n;
    else
      t->buckets[e.bucket] = n;
    tail = n;
    // Recorded once for each bucket, at the last entry of its section.
    if ((i + 1 == entries.size() || entries[i + 1].bucket != e.bucket) && !record_used(t, e.bucket))
      return nullptr;
  }
  t->count = count;
  t->next_id = count;
  uint32_t flag;
  if (!src.u32(&flag)) return bad();
  if (flag != 0) {
    if (!src.fits(count, 4)) return bad();
    t->reverse_offsets = new_d_int(count + 1);
    if (t->reverse_offsets == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t off;
      if (!src.u32(&off)) return bad();
      t->reverse_offsets->data[i] = static_cast<int32_t>(off);
    }
    uint32_t rlen;
    // The capacity is rlen + 1, which would wrap to 0 at the largest value.
    if (!src.u32(&rlen) || !src.fits(rlen, 1) || rlen == UINT32_MAX) return bad();
    std::string keys;  // read in pieces, as the entries' keys
    for (uint32_t left = rlen; left > 0;) {
      char piece[4096];
      const uint32_t n = std::min<uint32_t>(left, sizeof piece);
      if (!src.bytes(piece, n)) return bad();
      keys.append(piece, n);
      left -= n;
    }
    t->reverse_keys = new_d_string(rlen);  // capacity rlen + 1, zero-filled
    if (t->reverse_keys == nullptr) return nullptr;
    if (rlen > 0) std::memcpy(t->reverse_keys->buf, keys.data(), rlen);
    t->reverse_len = rlen;
    set_length_d_string(t->reverse_keys, rlen);
    // Can only be tested now, because the form puts the offsets before the length. An offset equal
    // to rlen is accepted and means the empty text at the closing NUL.
    for (uint32_t i = 0; i < count; ++i)
      if (static_cast<uint32_t>(t->reverse_offsets->data[i]) > rlen) return bad();
    // Ids given before removals may exceed the count: never give them again.
    if (any_value && max_value + 1 > t->next_id) t->next_id = max_value + 1;
  }
  return own.release();
}

// Reads the reverse section as decode does, keeping nothing of it.
template <class S>
bool skip_reverse(S& src, uint32_t count) {
  auto bad = [&]() {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return false;
  };
  uint32_t flag;
  if (!src.u32(&flag)) return bad();
  if (flag == 0) return true;
  if (!src.fits(count, 4)) return bad();
  uint32_t highest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t off;
    if (!src.u32(&off)) return bad();
    // The store's length comes after the offsets, so keeping the highest one is enough to make
    // decode's test with a single comparison.
    highest = std::max(highest, off);
  }
  uint32_t rlen;
  if (!src.u32(&rlen) || !src.fits(rlen, 1) || rlen == UINT32_MAX) return bad();
  for (uint32_t left = rlen; left > 0;) {
    char piece[4096];
    const uint32_t n = std::min<uint32_t>(left, sizeof piece);
    if (!src.bytes(piece, n)) return bad();
    left -= n;
  }
  return highest <= rlen ? true : bad();
}
}  // namespace

int write_hash_string(FILE* fp, const hash_string* t) {
  emit_v3(
      t, [&](uint32_t v) { write_u32(fp, v); },
      [&](const void* p, uint32_t n) {
        if (n) fwrite_big(p, 1, n, fp);
      });
  // The stream's error mark stays set, so a failure in any write above shows here, as does one
  // left from before the call.
  return std::ferror(fp) ? 0 : 1;
}

hash_string* read_hash_string(FILE* fp) {
  hash_source::stream s{make_stream_reader(fp)};
  // Files may hold version 2 or later, while sread_hash_string takes version 3 only.
  return decode(s, false);
}

int walk_stored_hash_string(FILE* fp, hash_string_entry_visitor visit, void* user,
                            uint32_t* nb_buckets) {
  hash_source::stream s{make_stream_reader(fp)};
  uint32_t count = 0, nb = 0;
  if (!read_entries(s, false, &count, &nb,
                    [&](uint32_t b, uint32_t len, const std::string& key, uint32_t value) {
                      // Called while the form is still being read, so the visitor may have seen
                      // entries of a form that is refused later. The key's bytes are overwritten
                      // by the next entry and must be copied to be kept.
                      visit(b, key.data(), len, value, user);
                    }) ||
      !skip_reverse(s, count))
    return 0;
  if (nb_buckets != nullptr) *nb_buckets = nb;
  return 1;
}

// There is no bound to check against: the buffer must have serialized_size_hash_string bytes. The
// cursor ends just behind the form.
void swrite_hash_string(uint8_t** cursor, const hash_string* t) {
  emit_v3(
      t, [&](uint32_t v) { put_u32(cursor, v); },
      [&](const void* p, uint32_t n) {
        if (n) std::memcpy(*cursor, p, n);
        *cursor += n;
      });
}

// Has to follow emit_v3 word for word. A table with only "ab" takes 16 for the header, 8 for the
// bucket number and its end mark, 3 + 8 for the node, and 8 for the list's end and the reverse
// flag: 43 bytes.
uint64_t serialized_size_hash_string(const hash_string* t) {
  uint64_t n = 16;
  for (uint32_t b : sorted_used(t)) {
    if (t->buckets[b] == nullptr) continue;
    n += 8;
    for (const hs_node* x = t->buckets[b]; x; x = x->next) n += uint64_t{x->len} + 8;
  }
  n += 8;
  if (t->reverse_offsets) n += 4 * uint64_t{t->count} + t->reverse_len + 4;
  return n;
}

hash_string* sread_hash_string(const uint8_t** cursor, size_t size) {
  hash_source::memory s{make_byte_reader(*cursor, size)};
  hash_string* t = decode(s, true);
  // Moved only on success, so after a refusal the caller still stands at the start of the form.
  if (t) *cursor = s.r.pos;
  return t;
}

// ---- memory images ----

namespace {

// Lays out or writes an image: `mem` set for copy, `fp` for write. `at` is
// the layout address of the image's first byte.
struct image_out {
  char* mem;
  FILE* fp;
  uint64_t at;
  uint64_t pos;  // bytes emitted
  // Once false it stays false. Later writes go on and pos keeps counting, and emit_image turns the
  // failure into a result of 0.
  bool ok = true;
  void put(const void* p, uint64_t n) {
    if (mem)
      std::memcpy(mem + pos, p, n);
    else if (n && std::fwrite(p, 1, n, fp) != n)
      ok = false;
    pos += n;
  }
  void pad() {
    static const char zeros[8] = {};
    // At position 43 this adds 5 zeros to reach 48; at a multiple of 8 it adds none.
    put(zeros, align8(pos) - pos);
  }
  uint64_t addr(uint64_t offset) const { return at + offset; }
};

// Record, key, one NUL and padding. "ab" with len 3 takes 24 + align8(4) = 32 bytes, and an empty
// key takes 32 as well.
uint64_t node_piece(const hs_node* n) { return sizeof(hs_node) + align8(uint64_t{n->len} + 1); }

uint64_t sub_image(image_out& o, const d_string* s) {
  if (s == nullptr) return 0;
  uint64_t n = o.mem ? copy_d_string_image(o.mem + o.pos, s) : write_d_string_image(o.fp, s);
  if (n == 0) o.ok = false;
  // The helper has already put the bytes at the current place, so only the count moves on.
  o.pos += n;
  return n;
}
uint64_t sub_image(image_out& o, const d_int* a) {
  if (a == nullptr) return 0;
  uint64_t n = o.mem ? copy_d_int_image(o.mem + o.pos, a) : write_d_int_image(o.fp, a);
  if (n == 0) o.ok = false;
  o.pos += n;
  return n;
}

// Works in two passes. The record and bucket heads stand before the nodes they point to, so the
// first pass only adds up sizes to find every address; the second emits the parts in exactly that
// order.
uint64_t emit_image(image_out& o, const hash_string* t, uint64_t base) {
  const uint64_t rec_size = align8(sizeof(hash_string));
  const uint64_t buckets_at = rec_size;
  uint64_t pos = buckets_at + align8(uint64_t{t->nb_buckets} * 8);
  std::vector<uint64_t> head(t->nb_buckets, 0);
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (t->buckets[b] == nullptr) continue;
    // A chain's nodes lie one behind the other, so its first address is all the head needs.
    head[b] = o.addr(pos);
    for (const hs_node* n = t->buckets[b]; n; n = n->next) pos += node_piece(n);
  }
  const uint64_t used_at = pos;
  const uint64_t used_words = t->used_buckets ? t->used_capacity : 0;
  pos += align8(used_words * 4);
  const uint64_t values_at = pos;
  pos += size_d_string_image(t->values);
  const uint64_t roff_at = pos;
  pos += size_d_int_image(t->reverse_offsets);
  const uint64_t rkeys_at = pos;
  pos += size_d_string_image(t->reverse_keys);

  // A copy, so the live table is not touched. The pools are set to null because the image holds
  // the nodes itself.
  hash_string rec = *t;
  rec.pool = nullptr;
  rec.node_pool = rec.key_pool = nullptr;
  rec.node_segments = rec.key_segments = nullptr;
  rec.image_pool = nullptr;
  rec.buckets = reinterpret_cast<hs_node**>(o.addr(buckets_at));
  rec.used_buckets = used_words ? reinterpret_cast<uint32_t*>(o.addr(used_at)) : nullptr;
  rec.values = t->values ? reinterpret_cast<d_string*>(o.addr(values_at)) : nullptr;
  rec.reverse_offsets = t->reverse_offsets ? reinterpret_cast<d_int*>(o.addr(roff_at)) : nullptr;
  rec.reverse_keys = t->reverse_keys ? reinterpret_cast<d_string*>(o.addr(rkeys_at)) : nullptr;
  rec.base = base;
  o.put(&rec, sizeof rec);
  o.pad();
  o.put(head.data(), uint64_t{t->nb_buckets} * 8);
  o.pad();
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    for (const hs_node* n = t->buckets[b]; n; n = n->next) {
      hs_node copy;
      uint64_t here = o.pos;
      // With "ab" at address 1000 the key is at 1024 and the next node at 1032. This holds only
      // while node_piece counts exactly the bytes put below.
      copy.key = reinterpret_cast<const char*>(o.addr(here + sizeof(hs_node)));
      copy.len = n->len;
      copy.value = n->value;
      copy.next = n->next ? reinterpret_cast<hs_node*>(o.addr(here + node_piece(n))) : nullptr;
      o.put(&copy, sizeof copy);
      o.put(n->key, n->len);
      o.put("", 1);
      o.pad();
    }
  }
  if (used_words) {
    // The extra word is MV_END. The unused rest is written as zeros: capacity 8 with 3 entries
    // gives 4 words and then 16 zero bytes.
    o.put(t->used_buckets, uint64_t{t->used_count + 1} * 4);
    std::vector<char> zeros((used_words - t->used_count - 1) * 4, 0);
    o.put(zeros.data(), zeros.size());
    o.pad();
  }
  sub_image(o, t->values);
  sub_image(o, t->reverse_offsets);
  sub_image(o, t->reverse_keys);
  // Catches a mismatch between the two passes, which would leave pointers aimed at the wrong
  // bytes. After a failed write the comparison means nothing and is left out.
  MV_ASSERT(!o.ok || o.pos == pos);
  return o.ok ? o.pos : 0;
}

}  // namespace

// Must count the same parts as emit_image, because a target for copy_hash_string_image is sized by
// it.
uint64_t size_hash_string_image(const hash_string* t) {
  uint64_t n = align8(sizeof(hash_string)) + align8(uint64_t{t->nb_buckets} * 8);
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hs_node* x = t->buckets[b]; x; x = x->next) n += node_piece(x);
  if (t->used_buckets) n += align8(uint64_t{t->used_capacity} * 4);
  n += size_d_string_image(t->values) + size_d_int_image(t->reverse_offsets) +
       size_d_string_image(t->reverse_keys);
  return n;
}

uint64_t copy_hash_string_image(void* target, const hash_string* t) {
  // The addresses stored are those the parts have in target itself, and the same address is
  // recorded as the base.
  image_out o{static_cast<char*>(target), nullptr, reinterpret_cast<uintptr_t>(target), 0};
  return emit_image(o, t, reinterpret_cast<uintptr_t>(target));
}

uint64_t write_hash_string_image(FILE* fp, const hash_string* t) {
  long p = std::ftell(fp);
  // The file position serves as the address of the first byte. Padding is counted from there, so a
  // start off the 8-byte grid would misalign every record. Nothing has been written when 0 is
  // returned here.
  if (p < 0 || p % 8 != 0) return 0;
  image_out o{nullptr, fp, static_cast<uint64_t>(p), 0};
  return emit_image(o, t, 0);
}

hash_string* offset_pointers_hash_string_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool) {
  if (!image_check(r, record, sizeof(hash_string), 8)) return image_refuse(), nullptr;
  hash_string rec;
  std::memcpy(&rec, record, sizeof rec);
  // Every node takes at least 32 distinct bytes of the image (its record and
  // its key with a NUL, 8-aligned): a larger count cannot be genuine, and
  // bounding it bounds the walk over a chain that loops.
  uint64_t image_bytes = static_cast<uint64_t>(r->bounds.end - r->bounds.begin);
  if (rec.nb_buckets == 0 || rec.nb_buckets > LARGEST_TABLE_PRIME ||
      rec.count > image_bytes / (sizeof(hs_node) + 8))
    return image_refuse(), nullptr;
  const void* heads;
  // Unlike the value and reverse stores, the bucket heads may not be absent.
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.buckets), rec.nb_buckets, 8, 8, &heads) ||
      heads == nullptr)
    return image_refuse(), nullptr;
  plmr* own = nullptr;
  if (pool == nullptr) {
    // Without a pool from the caller the table gets one of its own, kept in image_pool for
    // free_hash_string to free.
    own = new_plmr(4096);
    if (own == nullptr) return nullptr;
    pool = own;
  }
  // refuse is true for a damaged image and false when memory ran out. Only a pool made here is
  // freed; what was taken from the caller's pool stays in it.
  auto fail = [&](bool refuse) -> hash_string* {
    if (refuse) image_refuse();
    if (own) free_plmr(own);
    return nullptr;
  };
  auto* t = static_cast<hash_string*>(plmr_alloc(pool, sizeof(hash_string)));
  auto* buckets =
      static_cast<hs_node**>(plmr_alloc(pool, static_cast<uint32_t>(rec.nb_buckets * 8)));
  if (!t || !buckets) return fail(false);
  std::memset(t, 0, sizeof *t);
  std::memset(buckets, 0, uint64_t{rec.nb_buckets} * 8);
  uint64_t seen = 0;
  for (uint32_t b = 0; b < rec.nb_buckets; ++b) {
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(heads) + uint64_t{b} * 8, 8);
    hs_node* tail = nullptr;
    while (stored != 0) {
      if (++seen > rec.count) return fail(true);  // a cycle or a foreign node
      const void* np;
      if (!image_rebase(r, stored, 1, sizeof(hs_node), 8, &np)) return fail(true);
      hs_node in;
      std::memcpy(&in, np, sizeof in);
      const void* key;
      // The length is widened before 1 is added, so it cannot wrap. The range covers the closing
      // NUL, which is then checked because later code relies on it.
      if (!image_rebase(r, reinterpret_cast<uintptr_t>(in.key), uint64_t{in.len} + 1, 1, 1, &key) ||
          key == nullptr || static_cast<const char*>(key)[in.len] != '\0')
        return fail(true);
      // Nodes are built anew in the pool, but their keys keep pointing into the image, which
      // therefore has to outlive the table.
      auto* n = static_cast<hs_node*>(plmr_alloc(pool, sizeof(hs_node)));
      if (n == nullptr) return fail(false);
      n->key = static_cast<const char*>(key);
      n->len = in.len;
      n->value = in.value;
      n->next = nullptr;
      if (tail)
        tail->next = n;
      else
        buckets[b] = n;
      tail = n;
      // Still an address as stored in the image; the next turn checks and converts it.
      stored = reinterpret_cast<uintptr_t>(in.next);
    }
  }
  // Too many nodes were refused in the loop; this refuses too few.
  if (seen != rec.count) return fail(true);
  const void* p;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.values), 1, sizeof(d_string), 8, &p))
    return fail(true);
  if (p) {
    t->values = offset_pointers_d_string_with_plmr(p, r, pool);
    // The stored length must lie inside the string, as value_text trusts it later. Refused only
    // when the string was made but is too short.
    if (t->values == nullptr || rec.values_len > t->values->length)
      return fail(t->values != nullptr);
  }
  const void* q;
  // The offsets and the texts must both be there or both be missing, as in a table built in
  // memory.
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.reverse_offsets), 1, sizeof(d_int), 8, &p) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.reverse_keys), 1, sizeof(d_string), 8, &q) ||
      (p == nullptr) != (q == nullptr))
    return fail(true);
  if (p) {
    t->reverse_offsets = offset_pointers_d_int_with_plmr(p, r, pool);
    if (t->reverse_offsets == nullptr) return fail(false);
    t->reverse_keys = offset_pointers_d_string_with_plmr(q, r, pool);
    if (t->reverse_keys == nullptr || rec.reverse_len > t->reverse_keys->length)
      return fail(t->reverse_keys != nullptr);
  }
  t->refcount = 0;
  // Together with the null node stores this sends free_hash_string down the image path.
  // used_buckets stays null too, so sorted_used scans the buckets instead.
  t->owner = -1;
  t->pool = own ? nullptr : pool;
  t->count = rec.count;
  t->nb_buckets = rec.nb_buckets;
  // Computed anew from the checked bucket count instead of being taken from the image.
  t->mod_magic = mod_magic_of(rec.nb_buckets);
  t->buckets = buckets;
  t->values_len = rec.values_len;
  t->reverse_len = rec.reverse_len;
  t->next_id = rec.next_id;
  t->base = rec.base;
  t->image_pool = own;
  return t;
}

hash_string* offset_pointers_hash_string(const void* record, const image_reloc* r) {
  return offset_pointers_hash_string_with_plmr(record, r, nullptr);
}

// ---- verification ----

int verify_hash_string(const hash_string* t) {
  if (t == nullptr || t->nb_buckets == 0 || t->buckets == nullptr) return 0;
  uint64_t nodes = 0;
  std::vector<char> in_used;
  if (t->used_buckets) {
    in_used.assign(t->nb_buckets, 0);
    // Reading this word is within bounds because record_used keeps a free one behind the entries.
    if (t->used_buckets[t->used_count] != MV_END) return 0;
    for (uint32_t i = 0; i < t->used_count; ++i) {
      if (t->used_buckets[i] >= t->nb_buckets) return 0;
      in_used[t->used_buckets[i]] = 1;
    }
  }
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    // Such a bucket would survive clear_hash_string. The opposite, a listed bucket that is empty,
    // is normal after removals.
    if (t->buckets[b] && t->used_buckets && !in_used[b]) return 0;
    for (const hs_node* n = t->buckets[b]; n; n = n->next) {
      // Also ends the walk when a chain loops back on itself.
      if (++nodes > t->count) return 0;
      if (n->key[n->len] != '\0') return 0;
    }
  }
  // A new key raises both numbers and a removal lowers only count, so next_id cannot fall below
  // it.
  if (nodes != t->count || t->next_id < t->count) return 0;
  if ((t->reverse_offsets == nullptr) != (t->reverse_keys == nullptr)) return 0;
  // The closing NUL of the store sits at values_len and needs a place inside the buffer.
  if (t->values && t->values_len >= t->values->capacity) return 0;
  return 1;
}
