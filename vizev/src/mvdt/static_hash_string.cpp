// static_hash_string: flat read-only table, file form and memory image.
#include "mvdt/static_hash_string.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_impl.h"
#include "mvdt/text_hash_impl.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

// Flattens a hash_string into bucket heads, (key offset, value) pairs and a pool of key texts, and
// serves lookups, iteration, merging, files and memory images from that form. A lookup hashes the
// key to a bucket, walks that bucket's list and compares texts in the pool. The id-to-key array
// exists in built tables and images but is not part of the file form. Loaded and mapped tables are
// verified before use, because lookups trust the offsets they find. The offsets asserted here pin
// the record layout, which images store byte for byte.
static_assert(offsetof(static_hash_string, heads) == 16 &&
              offsetof(static_hash_string, pairs) == 24 &&
              offsetof(static_hash_string, keys) == 40 &&
              offsetof(static_hash_string, values) == 48 &&
              offsetof(static_hash_string, reverse) == 64 &&
              offsetof(static_hash_string, mod_magic) == 80 &&
              offsetof(static_hash_string, base) == 88);

namespace {

constexpr const char* k_bad_type = "Unknown file type.";

using text_hash::mod_magic_of;

// mod_magic must belong to nb_buckets, so each path that makes a table computes it from the bucket
// count. The hash must also agree with hash_string's, because the heads are taken over bucket by
// bucket.
inline uint32_t bucket_of(const char* key, const static_hash_string* s) {
  return text_hash::hash_text(key, s->mod_magic, s->nb_buckets);
}

// Only for a table that owns its arrays (wrapper 0); in an image wrapper these pointers lead into
// the image.
void free_arrays(static_hash_string* s) {
  mem_free(s->heads);
  mem_free(s->pairs);
  mem_free(s->keys);
  mem_free(s->values);
  mem_free(s->reverse);
}

// Null means either that n is 0 or that memory ran out, so callers must also look at the source
// length to tell the two apart.
template <class T>
T* copy_array(const T* src, uint64_t n) {
  if (n == 0) return nullptr;
  T* p = static_cast<T*>(mem_alloc(n * sizeof(T)));
  if (p) std::memcpy(p, src, n * sizeof(T));
  return p;
}

using static_own =
    std::unique_ptr<static_hash_string, release_as_owner_fn<free_static_hash_string>>;

}  // namespace

static_hash_string* new_static_hash_string() {
  return static_cast<static_hash_string*>(mem_calloc(sizeof(static_hash_string)));
}

// The owner is compared as given, so an image wrapper, whose owner is -1, is released by passing
// -1.
void free_static_hash_string(static_hash_string* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  switch (s->wrapper) {
    case 0:
      free_arrays(s);
      mem_free(s);
      break;
    case 1:
      mem_free(s);
      break;
    default:  // lives in a pool
      break;
  }
}

// Collects everything in vectors and copies them into the record at the end. If one bucket holds
// "ab" with value 7 and "c" with value 9 and is laid out first, pairs starts 0, 7, 3, 9, MV_END,
// the key pool holds 5 bytes, and the next non-empty bucket's head is 5.
static_hash_string* hash_string_to_static(const hash_string* t) {
  if (t == nullptr) return nullptr;
  // Starting from MV_NONE lets the bucket loop skip empty buckets without writing to them.
  std::vector<uint32_t> heads(t->nb_buckets, MV_NONE);
  std::vector<uint32_t> pairs;
  std::vector<char> keys;
  pairs.reserve(uint64_t{t->count} * 2 + 16);
  // First id of each recorded key, as id_of_string_hash_string finds it.
  std::unordered_map<std::string_view, uint32_t> id_of;
  uint32_t nrev = t->count;
  if (t->reverse_offsets) {
    // Ids run up to next_id but are read only as far as the offset array reaches.
    nrev = std::min<uint32_t>(t->next_id, t->reverse_offsets->capacity);
    for (uint32_t id = 0; id < nrev; ++id) {
      uint32_t off = static_cast<uint32_t>(t->reverse_offsets->data[id]);
      // emplace leaves an existing entry alone, so the lowest id of a repeated key wins. The views
      // point into reverse_keys, which must stay unchanged until the bucket loop is done.
      if (off < t->reverse_len) id_of.emplace(std::string_view(t->reverse_keys->buf + off), id);
    }
    // With next_id 5, capacity 8 and count 6, nrev is 5 and then raised to 6. Slots that get no
    // key stay MV_NONE.
    nrev = std::max(nrev, t->count);
  }
  std::vector<uint32_t> reverse(nrev, MV_NONE);
  uint32_t running = 0;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (t->buckets[b] == nullptr) continue;
    heads[b] = static_cast<uint32_t>(pairs.size());
    for (const hs_node* n = t->buckets[b]; n; n = n->next) {
      uint32_t off = static_cast<uint32_t>(keys.size());
      pairs.push_back(off);
      pairs.push_back(n->value);
      // The key ends at its first NUL or after len bytes, whichever comes first; the pool copy
      // gets its own terminator below.
      size_t klen = strnlen(n->key, n->len);
      if (t->reverse_offsets) {
        auto it = id_of.find(std::string_view(n->key, klen));
        if (it != id_of.end()) reverse[it->second] = off;
      } else if (running < nrev) {
        // Without a reverse store, ids follow layout order: the first key written gets id 0.
        reverse[running++] = off;
      }
      keys.insert(keys.end(), n->key, n->key + klen);
      keys.push_back('\0');
    }
    pairs.push_back(MV_END);
  }
  // Offsets were narrowed to 32 bits while the vectors grew. They are right only if the final
  // sizes fit, so this test must come before anything is stored in the record.
  if (pairs.size() > UINT32_MAX || keys.size() > UINT32_MAX) {
    P_THROWF(MV_ERROR, "hash_string_to_static: table too large\n");
    return nullptr;
  }
  static_own s(new_static_hash_string());
  if (!s) return nullptr;
  s->count = t->count;
  s->nb_buckets = t->nb_buckets;
  s->mod_magic = mod_magic_of(t->nb_buckets);
  s->heads = copy_array(heads.data(), heads.size());
  s->pairs = copy_array(pairs.data(), pairs.size());
  s->pairs_len = static_cast<uint32_t>(pairs.size());
  s->keys = copy_array(keys.data(), keys.size());
  s->keys_len = static_cast<uint32_t>(keys.size());
  // Null is a failure only where the source vector had something in it.
  if ((!s->heads && !heads.empty()) || (!s->pairs && !pairs.empty()) || (!s->keys && !keys.empty()))
    return nullptr;
  if (t->values) {
    // Set even for an empty value store, where values stays null; has_values, not the pointer,
    // tells whether there is one.
    s->has_values = 1;
    s->values_len = t->values_len;
    s->values = copy_array(t->values->buf, t->values_len);
    if (!s->values && t->values_len) return nullptr;
  }
  s->reverse = copy_array(reverse.data(), reverse.size());
  s->reverse_count = static_cast<uint32_t>(reverse.size());
  if (!s->reverse && !reverse.empty()) return nullptr;
  return s.release();
}

uint32_t find_static_hash_string(const char* key, const static_hash_string* s) {
  if (key == nullptr || s == nullptr || s->nb_buckets == 0) return MV_NONE;
  uint32_t found = MV_NONE;
  static_hash::walk_list(s->pairs, s->pairs_len, s->heads[bucket_of(key, s)],
                         [&](uint32_t off, uint32_t value, uint64_t) {
                           // A match holding MV_NONE is passed over, so a later pair with the same
                           // key can still answer.
                           if (value == MV_NONE || std::strcmp(s->keys + off, key) != 0)
                             return false;
                           found = value;
                           return true;
                         });
  return found;
}

uint32_t get_value_static_hash_string(d_string* out, const char* key, const static_hash_string* s) {
  if (s == nullptr || !s->has_values) return MV_NONE;
  uint32_t v = find_static_hash_string(key, s);
  // The order matters: v >= values_len also catches an empty pool, so values_len - 1 cannot wrap
  // around. The closing NUL is required because the text is copied up to its terminator. If either
  // test fails, the number is still returned and out is left alone.
  if (v == MV_NONE || v >= s->values_len || s->values[s->values_len - 1] != '\0') return v;
  copy_d_string(out, s->values + v);
  return v;
}

uint32_t string_of_id_static_hash_string(d_string* out, uint32_t id, const static_hash_string* s) {
  if (s == nullptr || s->reverse == nullptr || id >= s->reverse_count) return MV_NONE;
  uint32_t off = s->reverse[id];
  // Ids that got no key hold MV_NONE in reverse; out is written only for an offset inside the key
  // pool.
  if (off >= s->keys_len) return MV_NONE;
  copy_d_string(out, s->keys + off);
  return 0;
}

int foreach_static_hash_string(const static_hash_string* s, static_hash_string_callback callback,
                               void* user) {
  int r = 1;
  if (s == nullptr) return r;
  // r stops both levels: the callback's 0 ends the walk of the current list, and the loop
  // condition then ends the walk over buckets.
  for (uint32_t b = 0; b < s->nb_buckets && r != 0; ++b)
    static_hash::walk_list(s->pairs, s->pairs_len, s->heads[b],
                           [&](uint32_t off, uint32_t v, uint64_t) {
                             const char* k = s->keys + off;
                             // Lengths are not stored, so each one is measured up to the NUL in
                             // the pool.
                             r = callback(k, static_cast<uint32_t>(std::strlen(k)), v, user);
                             return r == 0;
                           });
  return r;
}

namespace {
// Leaves out empty keys, and returns 1 so that the walk covers the whole table.
int add_nonempty(const char* key, uint32_t len, uint32_t value, void* user) {
  if (len > 0) add_hash_string(static_cast<hash_string*>(user), key, value);
  return 1;
}
}  // namespace

// Both tables must be non-null, as their counts are read at once. Values are carried over as plain
// numbers; where they were offsets into a's or b's value pool, the result has no pool to resolve
// them.
hash_string* merge_static_hash_strings(const static_hash_string* a, const static_hash_string* b) {
  // Leaves about 30 percent of room: counts of 10 and 20 give 13 + 1 + 26 = 40 buckets requested.
  // The limit is applied while size is still a double, since converting an out-of-range double to
  // uint32_t is undefined.
  double size = std::rint(1.3 * a->count + 1 + 1.3 * b->count);
  hash_string* t = new_hash_string(size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size), 0);
  if (t == nullptr) return nullptr;
  foreach_static_hash_string(a, add_nonempty, t);
  // b goes in second so that its value replaces a's for a common key.
  foreach_static_hash_string(b, add_nonempty, t);
  return t;
}

// ---- verification ----

int verify_static_hash_string(const static_hash_string* s) {
  // Unlike static_hash_long, a table without buckets is refused.
  if (s == nullptr || s->nb_buckets == 0 || s->heads == nullptr) return 0;
  // With a NUL as the last byte, text starting at any offset below keys_len ends inside the pool.
  // The strcmp and strlen calls of the lookups depend on this.
  if (s->keys_len > 0 && (s->keys == nullptr || s->keys[s->keys_len - 1] != '\0')) return 0;
  const uint32_t keys_len = s->keys_len;
  if (!static_hash::check_lists(s->heads, s->nb_buckets, s->pairs, s->pairs_len, s->count,
                                [keys_len](uint32_t off, uint32_t) { return off < keys_len; }))
    return 0;
  if (s->reverse_count > 0 && s->reverse == nullptr) return 0;
  // MV_NONE is allowed here, as it marks an id without a key.
  for (uint32_t k = 0; k < s->reverse_count; ++k)
    if (s->reverse[k] != MV_NONE && s->reverse[k] >= s->keys_len) return 0;
  // The content of the value pool is not examined; get_value_static_hash_string tests its closing
  // NUL at lookup.
  if (s->values_len > 0 && s->values == nullptr) return 0;
  return 1;
}

// ---- binary form ----

int write_static_hash_string(FILE* fp, const static_hash_string* s) {
  // The reverse array is not written, so a table read back cannot map ids to keys.
  static_hash::write_lists(fp, STATIC_HASH_STRING_TYPE, STATIC_HASH_STRING_VERSION, s);
  write_u32(fp, s->keys_len);
  if (s->keys_len) fwrite_big(s->keys, 1, s->keys_len, fp);
  if (s->has_values) {
    write_u32(fp, 1);
    write_u32(fp, s->values_len);
    if (s->values_len) fwrite_big(s->values, 1, s->values_len, fp);
  } else {
    write_u32(fp, MV_NONE);
  }
  return std::ferror(fp) ? 0 : 1;
}

namespace {

// On a failed read the buffer stays in *out. That is a field of the record being built, so it is
// released with the record.
bool read_chars(stream_reader* r, uint32_t n, char** out) {
  *out = nullptr;
  if (n == 0) return true;
  // Comes before the allocation, so a length the stream cannot supply is refused without asking
  // for that much memory.
  if (!sr_check_count(r, n, 1)) return false;
  *out = static_cast<char*>(mem_alloc(n));
  return *out != nullptr && sr_read_bytes(r, *out, n);
}

}  // namespace

static_hash_string* read_static_hash_string(FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t magic, version;
  if (!sr_read_u32(&r, &magic) || magic != STATIC_HASH_STRING_TYPE) {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return nullptr;
  }
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return nullptr;
  }
  // Has to precede the range test, which would report version 3 as unknown.
  if (version == 3) {
    P_THROWF(MV_ERROR, "STATIC_HASH_STRING version 3 not yet implemented\n");
    return nullptr;
  }
  if (version < STATIC_HASH_STRING_MIN_VERSION || version > STATIC_HASH_STRING_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  static_own s(new_static_hash_string());
  if (!s) return nullptr;
  auto bad = []() -> static_hash_string* {
    P_THROWF(MV_ERROR, "%s", k_bad_type);
    return nullptr;
  };
  const int rc = static_hash::read_lists(&r, s.get(), false);
  if (rc < 0) return nullptr;
  // The bucket count is limited before mod_magic_of uses it.
  if (rc == 0 || s->nb_buckets == 0 || s->nb_buckets > LARGEST_TABLE_PRIME) return bad();
  s->mod_magic = mod_magic_of(s->nb_buckets);
  if (!sr_read_u32(&r, &s->keys_len) || !read_chars(&r, s->keys_len, &s->keys)) return bad();
  // Version 1 ends after the key pool; has_values then keeps the 0 of the zeroed record.
  if (version >= 2) {
    uint32_t flag;
    if (!sr_read_u32(&r, &flag)) return bad();
    // Any flag other than 1 is taken as no value part; the writer puts MV_NONE there.
    if (flag == 1) {
      s->has_values = 1;
      if (!sr_read_u32(&r, &s->values_len) || !read_chars(&r, s->values_len, &s->values))
        return bad();
    }
  }
  if (!verify_static_hash_string(s.get())) return bad();
  return s.release();
}

static_hash_string* load_static_hash_string(const char* path) {
  return static_hash::load_file(path, STATIC_HASH_STRING_TYPE, read_static_hash_string);
}

// ---- memory images ----

namespace {

// Copies the record whole, then resets what belongs to the source object alone. Each put then
// places an array and redirects the record's pointer, so the source pointers copied a moment
// earlier do not remain for stored arrays.
void lay_out(image_layout& l, const static_hash_string* s, uint64_t stored_base) {
  auto* rec = static_cast<static_hash_string*>(l.reserve(sizeof *s));
  *rec = *s;
  rec->refcount = 0;
  rec->wrapper = 0;
  rec->base = stored_base;
  l.put(&rec->heads, s->heads, uint64_t{s->nb_buckets} * 4);
  l.put(&rec->pairs, s->pairs, uint64_t{s->pairs_len} * 4);
  l.put(&rec->keys, s->keys, s->keys_len);
  l.put(&rec->values, s->values, s->values_len);
  l.put(&rec->reverse, s->reverse, uint64_t{s->reverse_count} * 4);
}

}  // namespace

// Must cover the blocks lay_out places. With 3 buckets, 5 words of pairs and 5 key bytes, and no
// values or reverse array, the sum is 96 + 16 + 24 + 8 = 144.
uint64_t size_static_hash_string_image(const static_hash_string* s) {
  uint64_t n = align8(sizeof(static_hash_string)) + align8(uint64_t{s->nb_buckets} * 4) +
               align8(uint64_t{s->pairs_len} * 4) + align8(s->keys_len);
  if (s->values) n += align8(s->values_len);
  if (s->reverse) n += align8(uint64_t{s->reverse_count} * 4);
  return n;
}

uint64_t copy_static_hash_string_image(void* target, const static_hash_string* s) {
  return static_hash::copy_image<static_hash_string, lay_out>(target, s);
}

uint64_t write_static_hash_string_image(FILE* fp, const static_hash_string* s) {
  return static_hash::write_image<static_hash_string, lay_out, size_static_hash_string_image>(fp,
                                                                                              s);
}

static_hash_string* offset_pointers_static_hash_string_with_plmr(const void* record,
                                                                 const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(static_hash_string), 8)) return image_refuse(), nullptr;
  static_hash_string rec;
  std::memcpy(&rec, record, sizeof rec);
  if (rec.nb_buckets == 0 || rec.nb_buckets > LARGEST_TABLE_PRIME) return image_refuse(), nullptr;
  const void *heads, *pairs, *keys, *values, *reverse;
  // The stored pointers are turned into addresses here, each with its element count, element size
  // and alignment; one that fails refuses the whole image.
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.heads), rec.nb_buckets, 4, 4, &heads) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.pairs), rec.pairs_len, 4, 4, &pairs) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.keys), rec.keys_len, 1, 1, &keys) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.values), rec.values_len, 1, 1, &values) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.reverse), rec.reverse_count, 4, 4, &reverse))
    return image_refuse(), nullptr;
  // Built from zeros and filled field by field, so the image's refcount and wrapper are not taken
  // over.
  static_hash_string w{};
  w.owner = -1;
  w.count = rec.count;
  w.nb_buckets = rec.nb_buckets;
  w.heads = const_cast<uint32_t*>(static_cast<const uint32_t*>(heads));
  w.pairs = const_cast<uint32_t*>(static_cast<const uint32_t*>(pairs));
  // A length is kept only with its array, so verification and lookups do not meet a null array
  // with a non-zero length.
  w.pairs_len = pairs ? rec.pairs_len : 0;
  w.keys = const_cast<char*>(static_cast<const char*>(keys));
  w.keys_len = keys ? rec.keys_len : 0;
  w.values = const_cast<char*>(static_cast<const char*>(values));
  w.values_len = values ? rec.values_len : 0;
  w.has_values = rec.has_values ? 1 : 0;
  w.reverse = const_cast<uint32_t*>(static_cast<const uint32_t*>(reverse));
  w.reverse_count = reverse ? rec.reverse_count : 0;
  // Computed again rather than taken from the image, since a value that does not match nb_buckets
  // would send lookups to the wrong bucket.
  w.mod_magic = mod_magic_of(rec.nb_buckets);
  w.base = rec.base;
  if (!verify_static_hash_string(&w)) return image_refuse(), nullptr;
  // Tells free_static_hash_string what to release: 1 frees the heap record alone, 2 leaves the
  // record to its pool.
  w.wrapper = pool ? 2 : 1;
  return static_hash::new_wrapper(w, pool);
}

static_hash_string* offset_pointers_static_hash_string(const void* record, const image_reloc* r) {
  return offset_pointers_static_hash_string_with_plmr(record, r, nullptr);
}
