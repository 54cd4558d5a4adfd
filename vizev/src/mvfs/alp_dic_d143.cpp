#include "mvfs/alp_dic_d143.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool_set.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/object_table.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using dint_own = std::unique_ptr<d_int, free_fn<free_d_int>>;
using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Capacity hints read from a file are honoured up to these bounds (larger
// hints fall back to what the data needs): a hint is not a reason to
// allocate gigabytes.
constexpr uint32_t MAX_TABLE_HINT = 1u << 22;
constexpr uint64_t MAX_STORE_HINT = uint64_t{1} << 24;
// Work strings of a dictionary read from a file.
constexpr uint64_t WORK_CAPACITY = 1000;
// Unit of growth while reading from a stream of unknown size.
constexpr uint32_t READ_CHUNK = 1u << 16;

// ---- registry of live dictionaries ----
// A cookie reference (flag 0) names an object recorded for the stream; the
// object there may belong to another kind when the file is forged. Only an
// address that is a live dictionary is taken as one.

std::mutex& live_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const void*>& live_set() {
  static std::unordered_set<const void*> s;
  return s;
}
void note_live(const ALP_DIC_D143* d) {
  std::lock_guard<std::mutex> lock(live_mutex());
  live_set().insert(d);
}
void note_dead(const ALP_DIC_D143* d) {
  std::lock_guard<std::mutex> lock(live_mutex());
  live_set().erase(d);
}
bool is_live(const void* p) {
  std::lock_guard<std::mutex> lock(live_mutex());
  return live_set().count(p) != 0;
}

// A zero-filled record. `live`: registered at once; a record being read is
// registered only when complete, so that a reference from inside its own
// body cannot reach it half-built.
ALP_DIC_D143* new_record(bool live = true) {
  auto* d = static_cast<ALP_DIC_D143*>(mem_calloc(sizeof(ALP_DIC_D143)));
  if (d != nullptr && live) note_live(d);
  return d;
}

// Frees the parts a record owns outright (tables, work strings, work list,
// tree) and the record. Fixed parts are left alone.
void free_record_parts(ALP_DIC_D143* d) {
  free_d_string(d->work1);
  free_d_string(d->work2);
  free_d_string(d->store);
  free_d_int(d->offsets);
  free_d_int(d->values);
  if (d->tree != nullptr) destroy_at_l13(d->tree);
  free_d_int(d->work_list);
  note_dead(d);
  mem_free(d);
}

// Owns a dictionary under construction.
struct dic_guard {
  ALP_DIC_D143* d;
  explicit dic_guard(ALP_DIC_D143* p) : d(p) {}
  ~dic_guard() {
    if (d != nullptr) rm_alp_dic_d143(d, d->owner);
  }
  ALP_DIC_D143* release() {
    ALP_DIC_D143* p = d;
    d = nullptr;
    return p;
  }
  dic_guard(const dic_guard&) = delete;
  dic_guard& operator=(const dic_guard&) = delete;
};

uint32_t as_u32(int32_t v) { return static_cast<uint32_t>(v); }

// ---- tree walk ----

// Follows text from the start state. Returns the number of bytes read and
// leaves the state reached in *state (the last state when the walk broke).
size_t walk_tree(const AT_L13* tree, const char* text, uint32_t* state) {
  uint32_t cur = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  for (; p[n] != 0; ++n) {
    const atl13_trans* t = tree->state[cur]->first;
    uint32_t c = p[n];
    while (t != nullptr && label_atl13_trans(t) < c) t = t->next;
    if (t == nullptr || label_atl13_trans(t) != c) break;
    cur = arrival_atl13_trans(t);
  }
  *state = cur;
  return n;
}

// The value of an id found in the tree: the table's value for an
// extensible string, 1 for the epsilon id, else unchanged.
void tree_value(const ALP_DIC_D143* d, uint32_t id, uint32_t* value) {
  if (value == nullptr) return;
  if (id >= d->nb_string1 && id - d->nb_string1 < d->list_count)
    *value = as_u32(get_d_int(d->values, id - d->nb_string1));
  else if (id == as_u32(d->epsilon_id))
    *value = 1;
}

// Looks text up in the fixed part. Returns the id or MV_NONE.
uint32_t find_fixed(uint32_t* value, const char* text, ALP_DIC_D143* d, object_pool_set* pools,
                    d_int* own_list) {
  if (d->transducer != nullptr) {
    // The transducer also numbers texts that are only prefixes of its
    // words: only a final state means the text is a word.
    uint32_t fin = 0;
    uint32_t id = lookup_tr_d143(&fin, text, d->transducer);
    if (id != MV_NONE && fin != 0) {
      if (value != nullptr) *value = fin;
      return id;
    }
    return MV_NONE;
  }
  FSOBJECT* fso = d->number_fso;
  // A numbering automaton has the characters on band 0 and the numbers on
  // band 1.
  if (fso == nullptr || fso->spaceDim == nullptr || fso->spaceDim(fso) < 2) return MV_NONE;
  if (pools != nullptr) {
    d_int* list = pool_set_get_d_int(pools);
    if (list == nullptr) return MV_NONE;
    fso_trans_buf* buf = get_object_table(pools->objects, ALP_DIC_D143_POOL_KEY);
    if (buf == nullptr) {
      buf = fso->getTransX(fso);
      if (buf != nullptr && !add_object_table(pools->objects, ALP_DIC_D143_POOL_KEY, buf,
                                              [](void* p) { mem_free(p); })) {
        mem_free(buf);
        buf = nullptr;
      }
    }
    uint32_t id = MV_NONE;
    if (buf != nullptr && sum_outputs_fso(list, fso, 0, 1, text, ',', buf, nullptr))
      id = as_u32(get_d_int(list, 0)) + 1;
    pool_set_release_d_int(pools, list);
    return id;
  }
  dint_own fresh;
  d_int* list = own_list;
  if (list == nullptr) {
    fresh.reset(new_d_int(100));
    list = fresh.get();
  }
  fso_trans_buf* buf = fso->getTransX(fso);
  if (list == nullptr || buf == nullptr) {
    if (buf != nullptr) fso->freeTransX(fso, buf);
    return MV_NONE;
  }
  uint32_t id = MV_NONE;
  if (sum_outputs_fso(list, fso, 0, 1, text, ',', buf, nullptr))
    id = as_u32(get_d_int(list, 0)) + 1;
  fso->freeTransX(fso, buf);
  return id;
}

// Extensible string k's bytes in the store, bounded by the buffer.
const char* store_text(const ALP_DIC_D143* d, uint32_t k, size_t* len) {
  const d_string* s = d->store;
  uint64_t off = as_u32(get_d_int(d->offsets, k));
  if (s == nullptr || s->buf == nullptr || off >= s->capacity) {
    *len = 0;
    return "";
  }
  *len = strnlen(s->buf + off, s->capacity - off);
  return s->buf + off;
}

// ---- the alphabet object's slots ----

ALP_DIC_D143* dic_of(alph_o* a) { return static_cast<ALP_DIC_D143*>(a->impl); }

uint32_t slot_size(alph_o* a) { return dic_of(a)->nb_strings; }
uint32_t slot_find_or_add(alph_o* a, const char* text) {
  uint32_t v = ALP_DIC_D143_DEFAULT_VALUE;
  return in_add_alp_dic_d143(&v, text, dic_of(a));
}
uint32_t slot_find(alph_o* a, const char* text) {
  return find_alp_dic_d143(nullptr, text, dic_of(a), nullptr);
}
int slot_print_id(alph_o* a, char* buf, uint32_t size, uint32_t id) {
  if (size == 0) return 0;
  return static_cast<int>(string_of_id_to_buf_alp_dic_d143(buf, size, nullptr, id, dic_of(a)));
}
uint32_t slot_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  return get_str_alp_dic_d143(out, nullptr, id, dic_of(a));
}
int slot_write(alph_o* a, FILE* fp) {
  write_two_u32(fp, BIN_OLD_HEADER, ALP_DIC_D143_TAG);
  return write_alp_dic_d143(fp, dic_of(a)) && flush_checked_file(fp);
}
uint32_t slot_get_epsilon(alph_o* a) { return as_u32(dic_of(a)->epsilon_id); }
// The whole id is stored: keeping only its low byte would silently change
// an epsilon id of 256 or more into another string's id.
void slot_set_epsilon(alph_o* a, uint32_t v) { dic_of(a)->epsilon_id = static_cast<int32_t>(v); }
uint32_t slot_times(alph_o* a, uint32_t x, uint32_t y) {
  return times_alp_dic_d143(dic_of(a), x, y);
}
uint32_t slot_plus(alph_o* a, uint32_t x, uint32_t y) { return plus_alp_dic_d143(dic_of(a), x, y); }
uint32_t slot_divide(alph_o* a, uint32_t x, uint32_t y) {
  return divide_alp_dic_d143(dic_of(a), x, y);
}
alph_o* slot_weight_alph(alph_o* a) { return dic_of(a)->weight != 0 ? a : nullptr; }
int slot_assert(alph_o* a) { return assert_struct_alp_dic_d143(dic_of(a)); }
void slot_release(alph_o* a, int32_t owner) {
  if (owner != a->owner) return;
  if (a->refcount < 2) {
    rm_alp_dic_d143(dic_of(a), owner);
    mem_free(a);
  } else {
    ref_drop(a->refcount);
  }
}
void slot_free(alph_o* a) {
  free_alp_dic_d143(dic_of(a));
  mem_free(a);
}
alph_o* slot_extendable_copy(alph_o* a, void*, uint32_t, uint32_t) {
  ALP_DIC_D143* c = create_extendable_copy_alp_dic_143(dic_of(a));
  if (c == nullptr) return nullptr;
  alph_o* o = alp_dic_d143_as_alph_o(c);
  if (o == nullptr) rm_alp_dic_d143(c, c->owner);
  return o;
}
int slot_lock(alph_o* a) { return lock_alp_dic_d143(dic_of(a)); }
void slot_unlock(alph_o* a) { unlock_alp_dic_d143(dic_of(a)); }

// ---- reading ----

struct read_messages {
  const char* type;   // wrong type word (code 0)
  bool older_number;  // older file: "%u" with the word read
  const char* older;  // older file (code 1)
};
constexpr read_messages PLAIN_MESSAGES = {"Incorrect type\n", true, "Older version (%u)\n"};
constexpr read_messages COMPRESS_MESSAGES = {"The file is of incorrect type.", false,
                                             "Older version of ALP_DIC_D143"};

ALP_DIC_D143* refuse_body() {
  P_THROWF(MV_ERROR, "Incorrect ALP_DIC_D143 body\n");
  return nullptr;
}

// Reads a d_int of the stored capacity hint followed by n values. Where
// the stream cannot tell its size, the table grows as values arrive, so a
// forged count costs no more memory than the data holds.
d_int* read_table(stream_reader* r, uint32_t n) {
  uint32_t cap = 0;
  if (!sr_read_u32(r, &cap)) return nullptr;
  if (!sr_check_count(r, n, 4)) return nullptr;
  uint32_t hint = cap <= MAX_TABLE_HINT ? cap : 0;
  uint32_t want = hint > n ? hint : n;
  if (want == 0) want = 1;
  uint32_t first =
      r->known_size ? want : (want < READ_CHUNK ? want : (hint > READ_CHUNK ? hint : READ_CHUNK));
  dint_own t(new_d_int(first));
  if (!t) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    if (i >= t->capacity && !resize_d_int(t.get(), i + 1)) return nullptr;
    uint32_t v = 0;
    if (!sr_read_u32(r, &v)) return nullptr;
    t->data[i] = static_cast<int32_t>(v);
  }
  if (t->capacity < want && !resize_d_int(t.get(), want)) return nullptr;
  return t.release();
}

ALP_DIC_D143* read_dic(FILE* fp, const read_messages& msg) {
  stream_reader r = make_stream_reader(fp);
  uint32_t first = 0;
  uint32_t type = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != ALP_DIC_D143_TAG) {
    P_THROWF(MV_ERROR, "%s", msg.type);
    return nullptr;
  }
  uint32_t v = 0;
  if (!sr_read_u32(&r, &v)) return refuse_body();
  uint32_t fields[5];
  uint32_t next_field = 0;
  bool cookie = false;
  uint32_t index = 0;
  if (v == ALP_DIC_D143_VERSION) {
    uint32_t flag = 0;
    if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index)) return refuse_body();
    if (flag == 0) {
      void* p = get_object_from_file_cookies<ALP_DIC_D143>(index, fp);
      if (p == nullptr) return nullptr;
      if (!is_live(p)) return refuse_body();
      return static_cast<ALP_DIC_D143*>(p);
    }
    cookie = true;
  } else {
    if (msg.older_number)
      P_THROWF(MV_WARNING, msg.older, v);
    else
      P_THROWF(MV_WARNING, "%s", msg.older);
    fields[next_field++] = v;
  }
  ALP_DIC_D143* d = new_record(false);
  if (d == nullptr) return nullptr;
  dic_guard guard(d);
  // The index is taken at once, so that the parts' own cookies follow it;
  // a reference to the record from inside its body is refused (it is not
  // live yet), and a refused body leaves a null entry.
  if (cookie && !set_in_file_cookies(index, d, fp)) return nullptr;
  struct cookie_undo {
    FILE* fp;
    uint32_t index;
    bool armed;
    ~cookie_undo() {
      if (armed) set_in_file_cookies(index, nullptr, fp);
    }
  } undo{fp, index, cookie};

  for (; next_field < 5; ++next_field)
    if (!sr_read_u32(&r, &fields[next_field])) return refuse_body();
  d->weight = static_cast<int32_t>(fields[0]);
  d->epsilon_id = static_cast<int32_t>(fields[1]);
  d->epsilon_char = static_cast<int32_t>(fields[2]);
  d->nb_strings = fields[3];
  d->nb_string1 = fields[4];
  if (d->nb_string1 > d->nb_strings || d->nb_strings >= MV_NONE) return refuse_body();

  uint32_t word = 0;
  if (!sr_read_u32(&r, &word)) return refuse_body();
  if (word == TR_D143_TAG) {
    TR_D143* t = read_tr_d143(fp);
    if (t == nullptr) return nullptr;
    // The dictionary holds one reference on the transducer it read.
    if (t->owner == 0) ref_take(t->refcount);
    d->transducer = t;
    r = make_stream_reader(fp);
  }
  if (!sr_read_u32(&r, &word)) return refuse_body();
  if (word == FSO_CONTAINER_TAG) {
    FSOBJECT* f = read_fsobject(fp);
    if (f == nullptr) return nullptr;
    ref_take(f->refcount);
    d->number_fso = f;
    r = make_stream_reader(fp);
  }

  d->work_list = new_d_int(10);
  if (d->work_list == nullptr) return nullptr;
  if (!sr_read_u32(&r, &d->list_count)) return refuse_body();
  // Each extensible string has at least a value and an offset in the file.
  if (!sr_check_count(&r, d->list_count, 8) ||
      uint64_t{d->nb_strings} - d->nb_string1 > d->list_count)
    return refuse_body();
  d->tree = read_at_l13(fp);
  if (d->tree == nullptr) return nullptr;
  r = make_stream_reader(fp);
  if (d->tree->nb_states == 0) return refuse_body();
  for (uint32_t s = 0; s < d->tree->nb_states; ++s) {
    uint32_t t = d->tree->state[s]->type;
    if (t != 0 && t - 1 >= d->nb_strings) return refuse_body();
  }
  d->values = read_table(&r, d->list_count);
  if (d->values == nullptr) return refuse_body();
  d->offsets = read_table(&r, d->list_count);
  if (d->offsets == nullptr) return refuse_body();

  uint32_t cap = 0;
  if (!sr_read_u32(&r, &cap)) return refuse_body();
  uint32_t b = 0;
  uint32_t len = 0;
  if (d->list_count != 0) {
    if (!sr_read_u32(&r, &b) || !sr_read_u32(&r, &len)) return refuse_body();
    if (len > b || !sr_check_count(&r, b, 1)) return refuse_body();
  }
  uint64_t hint = cap <= MAX_STORE_HINT ? cap : 0;
  uint64_t want = hint > uint64_t{b} + 1 ? hint : uint64_t{b} + 1;
  uint64_t first_cap =
      r.known_size || want <= READ_CHUNK ? want : (hint > READ_CHUNK ? hint : READ_CHUNK);
  d->store = new_d_string(first_cap);
  if (d->store == nullptr) return nullptr;
  for (uint64_t done = 0; done < b;) {
    uint64_t n = b - done < READ_CHUNK ? b - done : READ_CHUNK;
    if (d->store->capacity < done + n + 1 &&
        !resize_d_string(d->store, std::min<uint64_t>(want, 2 * (done + n) + 1)))
      return nullptr;
    if (!sr_read_bytes(&r, d->store->buf + done, n)) return refuse_body();
    done += n;
  }
  if (d->store->capacity < want && !resize_d_string(d->store, want)) return nullptr;
  // The store keeps its terminator at its length.
  if (len < b && d->store->buf[len] != 0) return refuse_body();
  d->store->length = len;
  for (uint32_t k = 0; k < d->list_count; ++k)
    if (as_u32(d->offsets->data[k]) > uint64_t{len} + 1) return refuse_body();

  d->work1 = new_d_string(WORK_CAPACITY);
  d->work2 = new_d_string(WORK_CAPACITY);
  if (d->work1 == nullptr || d->work2 == nullptr) return nullptr;
  undo.armed = false;
  note_live(d);
  return guard.release();
}

// Adds the remaining bytes of text from `state` as a chain of new states.
// Returns the last state, or MV_NONE when a state could not be added.
uint32_t add_chain(AT_L13* tree, uint32_t state, const char* rest) {
  uint32_t cur = state;
  for (const auto* p = reinterpret_cast<const uint8_t*>(rest); *p != 0; ++p) {
    uint32_t before = tree->nb_states;
    uint32_t n = add_state_atl13(tree);
    if (n == before) return MV_NONE;
    if (!add_trans_atl13(tree, cur, *p, n - 1)) return MV_NONE;
    cur = n - 1;
  }
  return cur;
}

}  // namespace

// ---- creation and release ----

ALP_DIC_D143* new_alp_dic_d143(uint32_t n) {
  uint64_t cap64 = uint64_t{n} * 10;
  uint32_t cap = cap64 == 0 ? 1
                            : (cap64 >= AT_L13_MAX_STATES ? AT_L13_MAX_STATES - 1
                                                          : static_cast<uint32_t>(cap64));
  ALP_DIC_D143* d = new_record();
  if (d == nullptr) return nullptr;
  dic_guard guard(d);
  d->epsilon_char = '0';
  d->tree = init_at_l13(cap);
  d->values = new_d_int(cap);
  d->offsets = new_d_int(cap);
  d->store = new_d_string(cap);
  d->work_list = new_d_int(10);
  d->work1 = new_d_string(WORK_CAPACITY);
  d->work2 = new_d_string(WORK_CAPACITY);
  if (d->tree == nullptr || d->values == nullptr || d->offsets == nullptr || d->store == nullptr ||
      d->work_list == nullptr || d->work1 == nullptr || d->work2 == nullptr)
    return nullptr;
  if (add_state_atl13(d->tree) != 1) return nullptr;
  uint32_t v = ALP_DIC_D143_DEFAULT_VALUE;
  if (in_add_alp_dic_d143(&v, "", d) != 0) return nullptr;
  return guard.release();
}

void rm_alp_dic_d143(ALP_DIC_D143* dic, int32_t owner) {
  if (dic == nullptr || owner != dic->owner) return;
  if (dic->refcount > 1) {
    ref_drop(dic->refcount);
    return;
  }
  if (!dic->shared) {
    if (dic->number_fso != nullptr) dic->number_fso->release(dic->number_fso, 0);
    if (dic->transducer != nullptr) free_tr_d143(dic->transducer, 0);
  }
  free_record_parts(dic);
}

void free_alp_dic_d143(ALP_DIC_D143* dic) {
  if (dic == nullptr) return;
  P_THROWF(MV_WARNING, "Call rm_alp_dic_d143() instead.\n");
  // The work list belongs to the record alone: freed too, else it leaks.
  free_record_parts(dic);
}

// ---- ids ----

uint32_t find_alp_dic_d143(uint32_t* value, const char* text, ALP_DIC_D143* dic,
                           object_pool_set* pools) {
  uint32_t id = find_fixed(value, text, dic, pools, nullptr);
  if (id != MV_NONE) return id;
  uint32_t state = 0;
  size_t n = walk_tree(dic->tree, text, &state);
  if (text[n] != 0) return MV_NONE;
  uint32_t t = dic->tree->state[state]->type;
  if (t == 0) return MV_NONE;
  tree_value(dic, t - 1, value);
  return t - 1;
}

uint32_t in_add_alp_dic_d143(uint32_t* value, const char* text, ALP_DIC_D143* dic) {
  if (dic->locked) {
    P_THROWF(MV_ERROR, "Alphabet is locked, modification not authorized\n");
    return MV_NONE;
  }
  uint32_t id = find_fixed(value, text, dic, nullptr, dic->work_list);
  if (id != MV_NONE) return id;
  AT_L13* tree = dic->tree;
  uint32_t state = 0;
  size_t n = walk_tree(tree, text, &state);
  bool complete = text[n] == 0;
  if (complete) {
    uint32_t t = tree->state[state]->type;
    if (t != 0) {
      tree_value(dic, t - 1, value);
      return t - 1;
    }
  }
  if (dic->nb_strings >= MV_NONE - 1) return MV_NONE;
  uint32_t k = dic->nb_strings - dic->nb_string1;
  size_t len = std::strlen(text);
  d_string* store = dic->store;
  bool store_empty = store->length == 0;
  uint64_t offset = store_empty ? (complete ? 1 : 0) : store->length + 1;
  bool keep_terminator = false;
  if (store_empty && len == 0 && as_u32(dic->epsilon_id) != dic->nb_strings) {
    // An empty string that the epsilon id does not answer (an extendable
    // copy, a reset dictionary): give it a NUL of its own, so that a later
    // string cannot be read at its offset.
    offset = 0;
    keep_terminator = true;
  }
  if (offset > 0x7FFFFFFFu) return MV_NONE;
  // Grow everything first, so that a failure leaves the dictionary as it was
  // (apart from unused capacity).
  if (!ensure_d_int(dic->values, k + 1) || !ensure_d_int(dic->offsets, k + 1)) return MV_NONE;
  if (!reserve_d_string(store, store->length + len + 2)) return MV_NONE;
  if (!complete) {
    uint32_t last = add_chain(tree, state, text + n);
    if (last == MV_NONE) return MV_NONE;
    state = last;
  }
  id = dic->nb_strings;
  ++dic->nb_strings;
  tree->state[state]->type = id + 1;
  if (dic->list_count < k + 1) dic->list_count = k + 1;
  dic->values->data[k] =
      static_cast<int32_t>(value != nullptr ? *value : ALP_DIC_D143_DEFAULT_VALUE);
  dic->offsets->data[k] = static_cast<int32_t>(offset);
  if (keep_terminator) {
    cat_bytes_d_string(store, "", 1);
  } else {
    if (!store_empty) cat_bytes_d_string(store, "", 1);
    cat_bytes_d_string(store, text, len);
  }
  return id;
}

uint32_t get_str_alp_dic_d143(d_string* out, uint32_t* value, uint32_t id, ALP_DIC_D143* dic) {
  if (id == as_u32(dic->epsilon_id)) {
    copy_d_string(out, "");
    if (value != nullptr) *value = 1;
    return 0;
  }
  if (id < dic->nb_string1) {
    clear_d_string(out);
    FSOBJECT* f = dic->number_fso;
    if (f != nullptr && id >= 1 && f->spaceDim != nullptr && f->spaceDim(f) >= 2 &&
        nb_to_dstring_fso(out, id - 1, dic->number_fso, 1, 0) == nullptr)
      clear_d_string(out);
    return 0;
  }
  if (id >= dic->nb_strings) return MV_NONE;
  uint32_t k = id - dic->nb_string1;
  size_t len = 0;
  const char* s = store_text(dic, k, &len);
  set_bytes_d_string(out, s, len);
  if (value != nullptr) *value = as_u32(get_d_int(dic->values, k));
  return 1;
}

uint32_t string_of_id_to_buf_alp_dic_d143(char* buf, uint32_t capacity, uint32_t* value,
                                          uint32_t id, ALP_DIC_D143* dic) {
  if (id >= dic->nb_strings && id != as_u32(dic->epsilon_id)) return MV_NONE;
  if (id != as_u32(dic->epsilon_id) && id < dic->nb_string1) {
    dstring_own tmp(new_d_string(100));
    if (!tmp) return MV_NONE;
    uint32_t r = get_str_alp_dic_d143(tmp.get(), value, id, dic);
    size_t n = length_d_string(tmp.get());
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(buf, get_d_string(tmp.get()), n);
    buf[n] = 0;
    return r;
  }
  if (id == as_u32(dic->epsilon_id)) {
    buf[0] = 0;
    if (value != nullptr) *value = 1;
    return 0;
  }
  uint32_t k = id - dic->nb_string1;
  size_t len = 0;
  const char* s = store_text(dic, k, &len);
  if (len > capacity - 1) len = capacity - 1;
  std::memcpy(buf, s, len);
  buf[len] = 0;
  if (value != nullptr) *value = as_u32(get_d_int(dic->values, k));
  return 1;
}

uint32_t times_alp_dic_d143(ALP_DIC_D143* dic, uint32_t id, uint32_t c) {
  if (c == as_u32(dic->epsilon_char)) return id;
  d_string* w = dic->work1;
  if (get_str_alp_dic_d143(w, nullptr, id, dic) == MV_NONE) return MV_NONE;
  char ch = static_cast<char>(c & 0xFFu);
  if (ch == 0) return id;  // a NUL cannot be part of a text
  if (add_char_d_string(w, ch) == 0) return MV_NONE;
  uint32_t v = ALP_DIC_D143_DEFAULT_VALUE;
  return in_add_alp_dic_d143(&v, get_d_string(w), dic);
}

uint32_t plus_alp_dic_d143(ALP_DIC_D143* dic, uint32_t a, uint32_t b) {
  uint32_t eps = as_u32(dic->epsilon_id);
  if (a == eps || b == eps) return eps;
  if (get_str_alp_dic_d143(dic->work1, nullptr, a, dic) == MV_NONE ||
      get_str_alp_dic_d143(dic->work2, nullptr, b, dic) == MV_NONE)
    return MV_NONE;
  char* x = get_d_string(dic->work1);
  const char* y = get_d_string(dic->work2);
  size_t i = 0;
  while (x[i] != 0 && x[i] == y[i]) ++i;
  if (x[i] == 0) return a;
  if (y[i] == 0) return b;
  set_length_d_string(dic->work1, i);
  x[i] = 0;
  uint32_t v = ALP_DIC_D143_DEFAULT_VALUE;
  return in_add_alp_dic_d143(&v, x, dic);
}

uint32_t divide_alp_dic_d143(ALP_DIC_D143* dic, uint32_t a, uint32_t b) {
  if (a == as_u32(dic->epsilon_id)) return b;
  if (get_str_alp_dic_d143(dic->work1, nullptr, a, dic) == MV_NONE ||
      get_str_alp_dic_d143(dic->work2, nullptr, b, dic) == MV_NONE)
    return MV_NONE;
  const char* x = get_d_string(dic->work1);
  const char* y = get_d_string(dic->work2);
  size_t n = length_d_string(dic->work1);
  if (length_d_string(dic->work2) < n || std::memcmp(x, y, n) != 0) return MV_NONE;
  if (!set_bytes_d_string(dic->work1, y + n, length_d_string(dic->work2) - n)) return MV_NONE;
  uint32_t v = ALP_DIC_D143_DEFAULT_VALUE;
  return in_add_alp_dic_d143(&v, get_d_string(dic->work1), dic);
}

// ---- files ----

int write_alp_dic_d143(FILE* fp, ALP_DIC_D143* dic) {
  write_two_u32(fp, BIN_OLD_HEADER, ALP_DIC_D143_TAG);
  write_u32(fp, ALP_DIC_D143_VERSION);
  uint32_t index = 0;
  if (find_in_file_cookies(fp, dic, &index)) {
    write_bool_int(fp, index);
    return 1;
  }
  write_true_int(fp, add_to_file_cookies(fp, dic));
  write_u32(fp, as_u32(dic->weight));
  write_u32(fp, as_u32(dic->epsilon_id));
  write_u32(fp, as_u32(dic->epsilon_char));
  write_u32(fp, dic->nb_strings);
  write_u32(fp, dic->nb_string1);
  if (dic->transducer != nullptr) {
    write_u32(fp, TR_D143_TAG);
    if (!write_tr_d143(fp, dic->transducer)) return 0;
  } else {
    write_u32(fp, AT_L13_TAG);
  }
  if (dic->number_fso != nullptr) {
    write_u32(fp, FSO_CONTAINER_TAG);
    if (!dic->number_fso->write(dic->number_fso, fp)) return 0;
  } else {
    write_u32(fp, BIN_ABSENT);
  }
  write_u32(fp, dic->list_count);
  if (!write_at_l13(fp, dic->tree)) return 0;
  write_u32(fp, dic->values->capacity);
  if (write_u32_array(fp, reinterpret_cast<const uint32_t*>(dic->values->data), dic->list_count) !=
      dic->list_count)
    return 0;
  write_u32(fp, dic->offsets->capacity);
  if (write_u32_array(fp, reinterpret_cast<const uint32_t*>(dic->offsets->data), dic->list_count) !=
      dic->list_count)
    return 0;
  const d_string* s = dic->store;
  // The capacity as new_d_string takes it (without the terminator's byte).
  write_u32(fp, static_cast<uint32_t>(s->capacity > 0 ? s->capacity - 1 : 0));
  if (dic->list_count != 0) {
    // Bytes up to and including the NUL that ends the last string; the
    // buffer always holds a NUL at the store's length.
    uint64_t b = s->length + 1;
    uint64_t last = as_u32(dic->offsets->data[dic->list_count - 1]);
    if (last < s->capacity) {
      uint64_t end = last + strnlen(s->buf + last, s->capacity - last) + 1;
      if (end <= s->capacity && end > b) b = end;
    }
    write_u32(fp, static_cast<uint32_t>(b));
    write_u32(fp, static_cast<uint32_t>(s->length));
    if (!write_all(fp, s->buf, b)) return 0;
  }
  return ferror(fp) ? 0 : 1;
}

ALP_DIC_D143* read_alp_dic_d143(FILE* fp) { return read_dic(fp, PLAIN_MESSAGES); }
ALP_DIC_D143* read_alp_dic_d143_compress(FILE* fp) { return read_dic(fp, COMPRESS_MESSAGES); }

// ---- as an alphabet object ----

constexpr alph_slots kStringDicSlots = {
    .size = slot_size,
    .find_or_add = slot_find_or_add,
    .find = slot_find,
    .string_of_id_to_buf = slot_print_id,
    .string_of_id = slot_string_of_id,
    .self_alph = nullptr,
    .write = slot_write,
    .getEpsilon = slot_get_epsilon,
    .setEpsilon = slot_set_epsilon,
    .times = slot_times,
    .plus = slot_plus,
    .divide = slot_divide,
    .weight_alph = slot_weight_alph,
    .assert_struct = slot_assert,
    .release = slot_release,
    .free = slot_free,
    .extendable_copy = slot_extendable_copy,
    .lock = slot_lock,
    .unlock = slot_unlock,
};

alph_o* alp_dic_d143_as_alph_o(ALP_DIC_D143* dic) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_STRING_DIC, dic, kStringDicSlots);
  if (a == nullptr) return nullptr;
  if (dic->owner == 0) ref_take(dic->refcount);
  return a;
}

alph_o* new_string_alph_o(uint32_t n) {
  ALP_DIC_D143* d = new_alp_dic_d143(n);
  if (d == nullptr) return nullptr;
  alph_o* a = alp_dic_d143_as_alph_o(d);
  if (a == nullptr) rm_alp_dic_d143(d, d->owner);
  return a;
}

alph_o* string_alph_of_fso(FSOBJECT* fso) {
  alph_o* band0 = fso->getAlph != nullptr ? FSO_getAlph(fso, 0) : nullptr;
  if (band0 == nullptr || band0->tag != ALPH_TAG_CHAR) return nullptr;
  ALP_DIC_D143* d = alp_dic_d143_of_fso(fso);
  if (d == nullptr) return nullptr;
  alph_o* a = alp_dic_d143_as_alph_o(d);
  if (a == nullptr) rm_alp_dic_d143(d, d->owner);
  return a;
}

void update_kind_alph_o(alph_o* a) {
  if (a != nullptr && a->tag == ALPH_TAG_STRING_DIC) update_kind_alp_dic_d143(dic_of(a));
}
void reset_alph_o(alph_o* a) {
  if (a != nullptr && a->tag == ALPH_TAG_STRING_DIC) reset_alp_dic_d143(dic_of(a));
}
uint32_t nb_strings_alph_o(alph_o* a) {
  return a != nullptr && a->tag == ALPH_TAG_STRING_DIC ? dic_of(a)->nb_strings : MV_NONE;
}

// ---- derived dictionaries ----

ALP_DIC_D143* create_extendable_copy_alp_dic_143(ALP_DIC_D143* dic) {
  if (dic->nb_strings != dic->nb_string1) {
    P_THROWF(MV_ERROR, "Operation not possible\n");
    return nullptr;
  }
  uint64_t cap64 = uint64_t{dic->nb_strings} * 10;
  uint32_t cap = cap64 == 0 ? 1
                            : (cap64 >= AT_L13_MAX_STATES ? AT_L13_MAX_STATES - 1
                                                          : static_cast<uint32_t>(cap64));
  ALP_DIC_D143* c = new_record();
  if (c == nullptr) return nullptr;
  dic_guard guard(c);
  c->epsilon_char = '0';
  c->shared = 1;
  c->tree = init_at_l13(cap);
  c->values = new_d_int(cap);
  c->offsets = new_d_int(cap);
  c->store = new_d_string(cap);
  c->work_list = new_d_int(10);
  c->work1 = new_d_string(100);
  c->work2 = new_d_string(100);
  if (c->tree == nullptr || c->values == nullptr || c->offsets == nullptr || c->store == nullptr ||
      c->work_list == nullptr || c->work1 == nullptr || c->work2 == nullptr)
    return nullptr;
  if (add_state_atl13(c->tree) != 1) return nullptr;
  c->transducer = dic->transducer;
  c->number_fso = dic->number_fso;
  c->nb_strings = dic->nb_strings;
  c->nb_string1 = dic->nb_string1;
  return guard.release();
}

uint32_t count_words_fso(d_int* counts, FSOBJECT* fso) {
  uint32_t n = fso->nb_states;
  if (n == 0) return MV_NONE;
  dint_own own;
  if (counts == nullptr) {
    own.reset(new_d_int(n));
    counts = own.get();
    if (counts == nullptr) return MV_NONE;
  } else if (!ensure_d_int(counts, n)) {
    return MV_NONE;
  }
  for (uint32_t s = 0; s < n; ++s) counts->data[s] = static_cast<int32_t>(MV_NONE);
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return MV_NONE;
  uint32_t unknown = n;
  while (unknown != 0) {
    uint32_t before = unknown;
    for (uint32_t s = n; s-- > 0;) {
      if (as_u32(counts->data[s]) != MV_NONE) continue;
      uint64_t sum = fso->stateType(fso, s) != 0 ? 1 : 0;
      bool known = true;
      for (fso_trans_buf* t = fso->firstTransX(fso, buf, s); t != nullptr;
           t = fso->nextTransX(fso, t)) {
        uint32_t a = fso->arrStateX(fso, t);
        uint32_t c = a < n ? as_u32(counts->data[a]) : MV_NONE;
        if (c == MV_NONE) {
          known = false;
          break;
        }
        sum += c;
      }
      if (!known) continue;
      // Counts at or above 100000000 cannot be ids: kept saturated.
      counts->data[s] = static_cast<int32_t>(sum >= MV_NONE ? MV_NONE - 1 : sum);
      --unknown;
    }
    // A pass that settles nothing means a cycle (or an arrival outside the
    // automaton): the words cannot be counted.
    if (unknown == before) break;
  }
  fso->freeTransX(fso, buf);
  if (unknown != 0) return MV_NONE;
  uint32_t w = as_u32(counts->data[0]);
  return w >= MV_NONE - 1 ? MV_NONE : w;
}

ALP_DIC_D143* alp_dic_d143_of_fso(FSOBJECT* fso) {
  uint32_t w = count_words_fso(nullptr, fso);
  if (w == MV_NONE || w >= MV_NONE - 3) {
    P_THROWF(MV_ERROR,
             "The words of the automaton cannot be numbered (cyclic or too many words).\n");
    return nullptr;
  }
  ALP_DIC_D143* d = new_alp_dic_d143(1000);
  if (d == nullptr) return nullptr;
  d->nb_string1 = w + 1;
  d->nb_strings = d->nb_string1 + d->list_count;
  d->number_fso = fso;
  if (fso->owner == 0) ref_take(fso->refcount);
  return d;
}

ALP_DIC_D143* compress_alp_dic_d143(ALP_DIC_D143* dic) {
  bool no_extensible = dic->list_count <= 1 && dic->store->length == 0;
  if (dic->number_fso != nullptr && dic->number_fso->type == FSO_MUL_HF && no_extensible)
    return nullptr;
  // Every string must have a text to move into the automaton.
  if (dic->nb_string1 > 1 && dic->number_fso == nullptr) {
    P_THROWF(MV_ERROR, "Operation not possible\n");
    return nullptr;
  }
  using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
  aut_own copy(copy_at_l13(dic->tree));
  if (!copy) return nullptr;
  for (uint32_t s = 0; s < copy->nb_states; ++s)
    if (copy->state[s]->type != 0) copy->state[s]->type = AT_L13_WORD_TYPE;
  dstring_own text(new_d_string(100));
  if (!text) return nullptr;
  for (uint32_t id = 0; id < dic->nb_string1; ++id) {
    if (get_str_alp_dic_d143(text.get(), nullptr, id, dic) == MV_NONE) continue;
    const char* t = get_d_string(text.get());
    if (t[0] != 0 && !add_path_tree_atl13(copy.get(), 0, t, AT_L13_WORD_TYPE)) return nullptr;
  }
  if (!minimize_at_l13(copy.get(), 1, nullptr, nullptr)) return nullptr;
  TR_L143* tl = new_tr_l143(copy->nb_states);
  if (tl == nullptr) return nullptr;
  if (!tr_l143_from_at_l13(tl, copy.get())) {
    free_tr_l143(tl, 0);
    return nullptr;
  }
  copy.reset();
  FSOBJECT* tf = tr_l143_fso_wrap(tl);
  if (tf == nullptr) {
    free_tr_l143(tl, 0);
    return nullptr;
  }
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> tf_own(tf);
  MUL_HF* m = fso_to_mul_hf_buff(tf);
  if (m == nullptr) return nullptr;
  FSOBJECT* mf = mul_hf_fso_wrap(m);
  if (mf == nullptr) {
    release_mul_hf(m, 0);
    return nullptr;
  }
  tf_own.reset();
  ALP_DIC_D143* d = alp_dic_d143_of_fso(mf);
  if (d == nullptr) free_fso(mf);
  return d;
}

alph_o* compress_alph_o(alph_o* a) {
  if (a == nullptr || a->tag != ALPH_TAG_STRING_DIC) return nullptr;
  ALP_DIC_D143* d = compress_alp_dic_d143(dic_of(a));
  if (d == nullptr) return nullptr;
  alph_o* c = alp_dic_d143_as_alph_o(d);
  if (c == nullptr) rm_alp_dic_d143(d, d->owner);
  return c;
}

static_hash_string* static_hash_of_alp_dic_d143(ALP_DIC_D143* dic) {
  hash_string* h = new_hash_string(dic->nb_strings == 0 ? 1 : dic->nb_strings, 1);
  if (h == nullptr) return nullptr;
  std::unique_ptr<hash_string, free_fn<free_hash_string>> guard(h);
  dstring_own s(new_d_string(100));
  if (!s) return nullptr;
  uint32_t eps = as_u32(dic->epsilon_id);
  for (uint32_t id = 0; id < dic->nb_strings; ++id) {
    // Fixed-part texts need the number automaton.
    if (id != eps && id < dic->nb_string1 && dic->number_fso == nullptr) continue;
    if (get_str_alp_dic_d143(s.get(), nullptr, id, dic) == MV_NONE) continue;
    const char* text = get_d_string(s.get());
    if (text[0] == 0) {
      // The epsilon id answers the empty text.
      if (id != eps) continue;
    } else if (find_hash_string(text, h) != MV_NONE) {
      continue;  // an earlier id keeps the text
    }
    if (add_hash_string(h, text, id) < 0) return nullptr;
  }
  if (eps >= dic->nb_strings && add_hash_string(h, "", eps) < 0) return nullptr;
  static_hash_string* st = hash_string_to_static(h);
  if (st == nullptr) return nullptr;
  // The static's reverse array follows its layout; the alphabet over it must
  // answer the text of a dictionary id, so key the array by the stored value.
  uint32_t n = std::max(dic->nb_strings, eps + 1);
  auto* rev = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4));
  if (rev == nullptr) {
    free_static_hash_string(st, st->owner);
    return nullptr;
  }
  std::fill(rev, rev + n, MV_NONE);
  for (uint32_t b = 0; b < st->nb_buckets; ++b)
    for (uint32_t i = st->heads[b]; i != MV_NONE && i + 1 < st->pairs_len && st->pairs[i] != MV_END;
         i += 2)
      if (st->pairs[i + 1] < n) rev[st->pairs[i + 1]] = st->pairs[i];
  mem_free(st->reverse);
  st->reverse = rev;
  st->reverse_count = n;
  return st;
}

// ---- kinds, locks, checks ----

void update_kind_alp_dic_d143(ALP_DIC_D143* dic) {
  if (dic->kind != 0) return;
  if (dic->list_count == 0)
    dic->kind = 1;
  else if (dic->list_count == 1 && dic->store->length == 0 && dic->tree->nb_states > 0 &&
           dic->tree->state[0]->type == 1)
    dic->kind = 2;
  else
    dic->kind = 3;
}

void reset_alp_dic_d143(ALP_DIC_D143* dic) {
  AT_L13* tree = dic->tree;
  switch (dic->kind) {
    case 1:
      if (tree->nb_states > 1 || dic->list_count != 0 || tree->state[0]->type != 0) {
        clear_at_l13(tree);
        add_state_atl13(tree);
        dic->list_count = 0;
        dic->nb_strings = dic->nb_string1;
      }
      break;
    case 2: {
      // The empty string keeps id 0: new strings must not get it again.
      uint32_t first = dic->nb_string1 > 1 ? dic->nb_string1 : 1;
      if (tree->nb_states > 1 || dic->list_count != 1 || dic->nb_strings != first) {
        clear_at_l13(tree);
        add_state_atl13(tree);
        tree->state[0]->type = 1;
        dic->list_count = 1;
        dic->nb_strings = first;
      }
      break;
    }
    default:
      break;
  }
}

int lock_alp_dic_d143(ALP_DIC_D143* dic) {
  int previous = dic->locked;
  dic->locked = 1;
  return previous;
}

void unlock_alp_dic_d143(ALP_DIC_D143* dic) { dic->locked = 0; }

int assert_struct_alp_dic_d143(ALP_DIC_D143* dic) {
  auto fail = [](const char* what) {
    P_THROWF(MV_ERROR, "ALP_DIC_D143 structure: %s\n", what);
    return 0;
  };
  if (dic->number_fso != nullptr && dic->number_fso->assertStruct != nullptr &&
      !dic->number_fso->assertStruct(dic->number_fso))
    return fail("number automaton");
  if (dic->tree == nullptr || !assert_struct_at_l13(dic->tree) || dic->tree->nb_states == 0)
    return fail("tree");
  if (dic->values == nullptr || !check_d_int(dic->values) || dic->offsets == nullptr ||
      dic->values->capacity < dic->list_count || dic->offsets->capacity < dic->list_count)
    return fail("tables");
  if (dic->nb_string1 > dic->nb_strings ||
      uint64_t{dic->nb_strings} - dic->nb_string1 > dic->list_count)
    return fail("counts");
  for (uint32_t s = 0; s < dic->tree->nb_states; ++s) {
    uint32_t t = dic->tree->state[s]->type;
    if (t != 0 && t - 1 >= dic->nb_strings) return fail("tree types");
  }
  for (uint32_t k = 0; k < dic->list_count; ++k)
    if (as_u32(dic->offsets->data[k]) > dic->store->length + 1) return fail("offsets");
  return 1;
}

uint64_t size_alp_dic_d143(const ALP_DIC_D143* dic) {
  uint64_t n = sizeof(ALP_DIC_D143);
  if (dic->transducer != nullptr) n += 128 + serialized_size_tr_d143(dic->transducer);
  if (dic->tree != nullptr) n += mem_size_at_l13(dic->tree);
  if (dic->values != nullptr) n += size_d_int_image(dic->values);
  if (dic->offsets != nullptr) n += size_d_int_image(dic->offsets);
  if (dic->store != nullptr) n += size_d_string_image(dic->store);
  if (dic->work1 != nullptr) n += size_d_string_image(dic->work1);
  if (dic->work2 != nullptr) n += size_d_string_image(dic->work2);
  return n;
}

// ---- text ----

void print_alp_dic_d143(FILE* stream, ALP_DIC_D143* dic, int flag) {
  fputs("ALP_DIC_D143: alphabet\n", stream);
  fprintf(stream, "nb_strings: %d\n", static_cast<int>(dic->nb_strings));
  fprintf(stream, "nb_string1: %d\n", static_cast<int>(dic->nb_string1));
  if (dic->transducer != nullptr) fputs("TODO: Has a transducer of type TR_D143\n", stream);
  fputs("-----------------------------\n", stream);
  fputs("TREE (AT_L13):\n", stream);
  display_at_l13(stream, dic->tree, flag);
  fputs("STRINGS (2):\n", stream);
  dstring_own s(new_d_string(100));
  if (!s) return;
  for (uint32_t id = dic->nb_string1; id < dic->nb_strings; ++id) {
    get_str_alp_dic_d143(s.get(), nullptr, id, dic);
    fprintf(stream, "[%d]:%s\n", static_cast<int>(id), get_d_string(s.get()));
  }
}

void display_alp_dic_d143(ALP_DIC_D143* dic, int flag) { print_alp_dic_d143(stdout, dic, flag); }

void list_alp_dic_d143(FILE* stream, ALP_DIC_D143* dic) {
  dstring_own s(new_d_string(100));
  if (!s) return;
  for (uint32_t id = 0; id < dic->nb_strings; ++id) {
    uint32_t v = 0;
    get_str_alp_dic_d143(s.get(), &v, id, dic);
    fprintf(stream, "%s : %d\n", get_d_string(s.get()), static_cast<int>(v));
  }
}

void display_list_alp_dic_d143(ALP_DIC_D143* dic) { list_alp_dic_d143(stdout, dic); }
