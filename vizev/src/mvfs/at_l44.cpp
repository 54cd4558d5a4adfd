#include "mvfs/at_l44.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/block_pool.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kPoolBlock = 10000;
// Largest stored capacity taken as it stands beyond the state count: room
// that every builder leaves (doubling, or tables made for a million states).
constexpr uint64_t kCapacitySlack = uint64_t{1} << 20;
// First table of a stream whose size is unknown (pipes, memory streams).
constexpr uint64_t kUnknownSizeStates = 1024;

void free_surface_ptr(FSOBJECT* f) { free_fso_surface(&f); }
using fso_surface_own = std::unique_ptr<FSOBJECT, free_fn<free_surface_ptr>>;
fso_surface_own wrap(AT_L44* a) { return fso_surface_own(at_l44_fso_wrap(a)); }

// A table of n pointers into one zeroed block of n records.
bool alloc_table(uint32_t n, at_l44_state*** table) {
  *table = nullptr;
  if (n == 0) return true;
  auto** t = static_cast<at_l44_state**>(mem_alloc(uint64_t{n} * sizeof(at_l44_state*)));
  if (t == nullptr) return false;
  auto* block = static_cast<at_l44_state*>(mem_calloc(uint64_t{n} * sizeof(at_l44_state)));
  if (block == nullptr) {
    mem_free(t);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) t[i] = block + i;
  *table = t;
  return true;
}

void free_table(at_l44_state** t) {
  if (t == nullptr) return;
  mem_free(t[0]);  // the block starts at the first record
  mem_free(t);
}

at_l44_trans* new_cell(AT_L44* a) {
  if (a->allocator != nullptr)
    return static_cast<at_l44_trans*>(block_pool_alloc(a->allocator, sizeof(at_l44_trans)));
  return static_cast<at_l44_trans*>(plmr_alloc(a->pool, sizeof(at_l44_trans)));
}

void free_members(AT_L44* a, bool destroy_alph) {
  if (a->alph != nullptr) {
    if (destroy_alph && a->alph->free != nullptr)
      a->alph->free(a->alph);
    else
      release_alph_o(a->alph, a->owner);
  }
  free_fso_props(a->props);
  free_table(a->state);
  if (a->pool != nullptr)
    free_plmr(a->pool);
  else if (a->allocator != nullptr)
    free_block_pool(a->allocator, 0);
  mem_free(a);
}

// Splits text at each separator; a trailing separator adds no piece.
std::vector<std::string> split_pieces(const char* text, char separator) {
  std::vector<std::string> out;
  size_t start = 0, len = strlen(text);
  for (size_t i = 0; i < len; ++i)
    if (text[i] == separator) {
      out.emplace_back(text + start, i - start);
      start = i + 1;
    }
  if (start < len) out.emplace_back(text + start, len - start);
  return out;
}

std::string label_text(alph_o* alph, uint32_t label) {
  d_string* s = new_d_string(16);
  if (s == nullptr) return std::string();
  std::string out;
  if (string_of_id_alph_o(alph, s, label) != MV_NONE)
    out.assign(get_d_string(s), length_d_string(s));
  free_d_string(s);
  return out;
}

// Appends a chain of pieces from state 0 of a cleared automaton.
int chain_pieces(AT_L44* a, const std::vector<std::string>& pieces) {
  if (add_state_at_l44(a) == 0) return 0;
  uint32_t cur = 0;
  for (const std::string& p : pieces) {
    uint32_t label = find_or_add_alph_o(a->alph, p.c_str());
    uint32_t next = add_state_at_l44(a) - 1;
    if (next != a->nb_states - 1 || next == cur) return 0;
    if (!add_trans_at_l44(a, cur, label, next)) return 0;
    cur = next;
  }
  a->state[cur]->type = AT_L44_LIST_TYPE;
  return 1;
}

}  // namespace

// ---- creation and release ----

AT_L44* new_at_l44(uint32_t capacity) { return new_at_l44_with_allocator(capacity, nullptr); }

AT_L44* new_at_l44_with_allocator(uint32_t capacity, block_pool* allocator) {
  auto* a = static_cast<AT_L44*>(mem_calloc(sizeof(AT_L44)));
  if (a == nullptr) return nullptr;
  a->props = new_fso_props(1);
  if (a->props == nullptr || !alloc_table(capacity, &a->state)) {
    free_fso_props(a->props);
    mem_free(a);
    return nullptr;
  }
  a->props->tree = FSO_YES;
  a->capacity = capacity;
  if (allocator != nullptr) {
    a->allocator = allocator;
  } else {
    a->pool = new_plmr(kPoolBlock);
    if (a->pool == nullptr) {
      free_members(a, false);
      return nullptr;
    }
  }
  return a;
}

void free_at_l44(AT_L44* a, int32_t owner) {
  if (a == nullptr || owner != a->owner) return;
  if (a->refcount <= 1)
    free_members(a, false);
  else
    ref_drop(a->refcount);
}

void destroy_at_l44(AT_L44* a) {
  if (a != nullptr) free_members(a, true);
}

int clear_at_l44(AT_L44* a) {
  reset_fso_props(a->props);
  for (uint32_t i = 0; i < a->nb_states; ++i) {
    a->state[i]->type = 0;
    a->state[i]->first = nullptr;
  }
  if (a->pool != nullptr) reset_plmr(a->pool);
  a->nb_states = 0;
  a->nb_transitions = 0;
  return 0;
}

// ---- building ----

int adjust_to_size_at_l44(AT_L44* a, uint32_t n) {
  if (n < a->nb_states) {
    P_THROWF(MV_WARNING,
             "WARNING adjust_to_size_atl13 0.\nI can't make the size of the automaton smaller "
             "than the number of states + 1.\n");
    return 0;
  }
  if (n <= a->capacity) return 1;
  at_l44_state** t = nullptr;
  if (!alloc_table(n, &t)) return 0;
  for (uint32_t i = 0; i < a->nb_states; ++i) *t[i] = *a->state[i];
  free_table(a->state);
  a->state = t;
  a->capacity = n;
  return 1;
}

uint32_t add_state_at_l44(AT_L44* a) {
  if (a->nb_states == UINT32_MAX) {
    P_THROWF(MV_ERROR, "Too many states in AT_L44\n");
    return a->nb_states;
  }
  if (a->nb_states + 1 >= a->capacity) {
    uint64_t grown = a->capacity == 0 ? 10 : uint64_t{a->capacity} * 2;
    if (!adjust_to_size_at_l44(a, static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX))))
      return a->nb_states;
  }
  at_l44_state* s = a->state[a->nb_states];
  s->type = 0;
  s->first = nullptr;
  return ++a->nb_states;
}

int add_trans_at_l44(AT_L44* a, uint32_t state, uint32_t label, uint32_t arrival) {
  at_l44_trans* c = new_cell(a);
  if (c == nullptr) return 0;
  c->label = label;
  c->arrival = arrival;
  at_l44_trans** link = &a->state[state]->first;
  while (*link != nullptr && (*link)->label <= label) link = &(*link)->next;
  c->next = *link;
  *link = c;
  ++a->nb_transitions;
  return 1;
}

struct at_l44_path_index {
  std::unordered_map<uint64_t, uint32_t> arrival;  // state << 32 | label
};

namespace {

uint64_t path_key(uint32_t state, uint32_t label) { return uint64_t{state} << 32 | label; }

// The state's first cell of `label`, from its list.
struct list_steps {
  bool find(const AT_L44* a, uint32_t state, uint32_t label, uint32_t* arrival) const {
    const at_l44_trans* t = a->state[state]->first;
    while (t != nullptr && t->label != label) t = t->next;
    if (t == nullptr) return false;
    *arrival = t->arrival;
    return true;
  }
  void added(uint32_t, uint32_t, uint32_t) const {}
};

struct indexed_steps {
  at_l44_path_index* index;
  bool find(const AT_L44*, uint32_t state, uint32_t label, uint32_t* arrival) const {
    auto it = index->arrival.find(path_key(state, label));
    if (it == index->arrival.end()) return false;
    *arrival = it->second;
    return true;
  }
  void added(uint32_t state, uint32_t label, uint32_t arrival) const {
    index->arrival.emplace(path_key(state, label), arrival);
  }
};

template <class Steps>
int add_path_with(AT_L44* a, const Steps& steps, uint32_t start, const uint32_t* labels,
                  uint32_t type) {
  if (labels[0] == MV_END) return 1;
  uint32_t cur = start;
  size_t i = 0;
  for (; labels[i] != MV_END; ++i) {
    uint32_t next = 0;
    if (!steps.find(a, cur, labels[i], &next)) break;
    cur = next;
  }
  if (labels[i] == MV_END) {
    uint32_t old = a->state[cur]->type;
    if (old == 0) {
      a->state[cur]->type = type;
    } else if (old != type) {
      if (a->alph != nullptr) {
        std::string path;
        for (size_t k = 0; labels[k] != MV_END; ++k) path += label_text(a->alph, labels[k]) + "/";
        P_THROWF(MV_ERROR,
                 "The automaton already contains a path labeled \"%s\", but the number associated "
                 "to the terminal number (%u) is incompatible with the new one (%u).\n",
                 path.c_str(), old, type);
      } else {
        P_THROWF(MV_ERROR,
                 "The automaton already contains a path labeled %u, but the number associated to "
                 "the terminal number (%u) is incompatible with the new one (%u).\n",
                 labels[0], old, type);
      }
      return 0;
    }
    return 1;
  }
  for (; labels[i] != MV_END; ++i) {
    uint32_t next = a->nb_states;
    if (!add_trans_at_l44(a, cur, labels[i], next)) return 0;
    if (add_state_at_l44(a) != next + 1) return 0;
    steps.added(cur, labels[i], next);
    cur = next;
  }
  a->state[cur]->type = type;
  return 1;
}

std::vector<uint32_t> utf16_labels(const uint16_t* text) {
  std::vector<uint32_t> labels;
  for (const uint16_t* p = text; *p != 0; ++p) labels.push_back(*p);
  labels.push_back(MV_END);
  return labels;
}

}  // namespace

int add_path_tree_at_l44(AT_L44* a, uint32_t start, const uint32_t* labels, uint32_t type) {
  return add_path_with(a, list_steps{}, start, labels, type);
}

int add_path_utf16_at_l44(AT_L44* a, uint32_t start, const uint16_t* text, uint32_t type) {
  return add_path_tree_at_l44(a, start, utf16_labels(text).data(), type);
}

at_l44_path_index* new_at_l44_path_index(const AT_L44* a) {
  auto* index = new (std::nothrow) at_l44_path_index;
  if (index == nullptr) {
    P_THROWF(MV_ERROR, "Out of memory for a path table\n");
    return nullptr;
  }
  index->arrival.reserve(uint64_t{a->nb_transitions} + 1024);
  // Each list's first cell of a label is the one the lists lead to.
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (const at_l44_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      index->arrival.emplace(path_key(s, t->label), t->arrival);
  return index;
}

void free_at_l44_path_index(at_l44_path_index* index) { delete index; }

int add_path_indexed_at_l44(AT_L44* a, at_l44_path_index* index, uint32_t start,
                            const uint32_t* labels, uint32_t type) {
  return add_path_with(a, indexed_steps{index}, start, labels, type);
}

int add_path_utf16_indexed_at_l44(AT_L44* a, at_l44_path_index* index, uint32_t start,
                                  const uint16_t* text, uint32_t type) {
  return add_path_indexed_at_l44(a, index, start, utf16_labels(text).data(), type);
}

int add_path_text_at_l44(AT_L44* a, uint32_t start, const char* text, char separator,
                         uint32_t type) {
  std::vector<uint32_t> labels;
  for (const std::string& p : split_pieces(text, separator))
    labels.push_back(find_or_add_alph_o(a->alph, p.c_str()));
  labels.push_back(MV_END);
  return add_path_tree_at_l44(a, start, labels.data(), type);
}

int set_path_text_at_l44(AT_L44* a, const char* text, char separator) {
  clear_at_l44(a);
  std::vector<std::string> pieces;
  const char* p = text;
  while (*p != '\0') {
    const char* q = p;
    while (*q != '\0' && *q != separator) ++q;
    pieces.emplace_back(p, static_cast<size_t>(q - p));
    while (*q == separator) ++q;  // a run of separators ends one piece
    p = q;
  }
  return chain_pieces(a, pieces);
}

AT_L44* new_at_l44_path_text(AT_L44* a, const char* text, char separator, alph_o* alphabet) {
  if (a == nullptr) {
    a = new_at_l44(1000);
    if (a == nullptr) return nullptr;
  } else {
    clear_at_l44(a);
  }
  if (a->alph != alphabet) {
    if (a->alph != nullptr) release_alph_o(a->alph, a->owner);
    a->alph = alphabet;  // the caller's reference passes to the automaton
  }
  chain_pieces(a, split_pieces(text, separator));
  return a;
}

// ---- alphabets ----

void set_alph_at_l44(AT_L44* a, alph_o* alphabet) {
  if (a->alph == alphabet) return;
  if (a->alph != nullptr) release_alph_o(a->alph, a->owner);
  a->alph = alphabet;
  if (alphabet != nullptr && alphabet->owner == 0) ref_take(alphabet->refcount);
}

int remap_alph_at_l44(AT_L44* a, alph_o* alphabet) {
  if (alphabet == nullptr || a->alph == nullptr || alphabet == a->alph) return 0;
  if (a->alph->tag != ALPH_TAG_STRING_DIC || alphabet->tag != ALPH_TAG_STRING_DIC) return 0;
  d_string* s = new_d_string(64);
  if (s == nullptr) return 0;
  for (uint32_t i = 0; i < a->nb_states; ++i)
    for (at_l44_trans* t = a->state[i]->first; t != nullptr; t = t->next) {
      clear_d_string(s);
      string_of_id_alph_o(a->alph, s, t->label);
      t->label = find_or_add_alph_o(alphabet, get_d_string(s));
    }
  free_d_string(s);
  if (alphabet->owner == 0) ref_take(alphabet->refcount);
  release_alph_o(a->alph, a->owner);
  a->alph = alphabet;
  sort_trans_at_l44(a);  // new ids need not keep the old order
  return 0;
}

// ---- conversions and algorithms ----

AT_L44* at_l44_from_at_l13(const AT_L13* t) {
  AT_L44* a = new_at_l44(t->nb_states);
  if (a == nullptr) return nullptr;
  std::unique_ptr<AT_L44, free_fn<destroy_at_l44>> guard(a);
  for (uint32_t i = 0; i < t->nb_states; ++i)
    if (add_state_at_l44(a) != i + 1) return nullptr;
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    a->state[i]->type = t->state[i]->type;
    at_l44_trans** tail = &a->state[i]->first;
    for (const atl13_trans* x = t->state[i]->first; x != nullptr; x = x->next) {
      at_l44_trans* c = new_cell(a);
      if (c == nullptr) return nullptr;
      *c = {label_atl13_trans(x), arrival_atl13_trans(x), nullptr};
      *tail = c;
      tail = &c->next;
      ++a->nb_transitions;
    }
  }
  return guard.release();
}

AT_L13* at_l13_from_at_l44(const AT_L44* a) {
  if (a->nb_states > AT_L13_MAX_STATES) {
    P_THROWF(MV_ERROR, "Number of states %u does not fit AT_L13\n", a->nb_states);
    return nullptr;
  }
  AT_L13* t = init_at_l13(std::max<uint32_t>(a->nb_states, 1));
  if (t == nullptr) return nullptr;
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> guard(t);
  for (uint32_t i = 0; i < a->nb_states; ++i)
    if (add_state_atl13(t) != i + 1) return nullptr;
  for (uint32_t i = 0; i < a->nb_states; ++i) {
    t->state[i]->type = a->state[i]->type;
    for (const at_l44_trans* c = a->state[i]->first; c != nullptr; c = c->next) {
      if (c->label > 255) {
        P_THROWF(MV_ERROR, "Label %u does not fit AT_L13\n", c->label);
        return nullptr;
      }
      if (!add_trans_atl13(t, i, c->label, c->arrival)) return nullptr;
    }
  }
  return guard.release();
}

void sort_trans_at_l44(AT_L44* a) {
  std::vector<at_l44_trans*> cells;
  for (uint32_t i = 0; i < a->nb_states; ++i) {
    at_l44_trans* head = a->state[i]->first;
    if (head == nullptr || head->next == nullptr) continue;
    cells.clear();
    for (at_l44_trans* t = head; t != nullptr; t = t->next) cells.push_back(t);
    std::stable_sort(cells.begin(), cells.end(), [](const at_l44_trans* x, const at_l44_trans* y) {
      return x->label < y->label;
    });
    for (size_t k = 0; k + 1 < cells.size(); ++k) cells[k]->next = cells[k + 1];
    cells.back()->next = nullptr;
    a->state[i]->first = cells.front();
  }
}

void minimize_at_l44(AT_L44* a, plmr* pool1, plmr* pool2, hash_lset* work) {
  fso_surface_own f = wrap(a);
  if (f == nullptr) return;
  gmnm_fso(f.get(), 1, pool1, pool2, work);
}

AT_L44* det_at_l44(AT_L44* dest, AT_L44* src) {
  if (dest == nullptr) {
    dest = new_at_l44(src->nb_states);
    if (dest == nullptr) return nullptr;
    set_alph_at_l44(dest, src->alph);
  } else {
    clear_at_l44(dest);
    if (dest->alph == nullptr) set_alph_at_l44(dest, src->alph);
  }
  copy_fso_props(dest->props, src->props);
  fso_surface_own d = wrap(dest);
  fso_surface_own s = wrap(src);
  if (d != nullptr && s != nullptr) det_fso(d.get(), s.get(), 0);
  return dest;
}

int assert_struct_at_l44(AT_L44* a) {
  uint64_t count = 0;
  for (uint32_t i = 0; i < a->capacity; ++i) {
    const at_l44_state* s = a->state[i];
    if (i >= a->nb_states) {
      if (s->type != 0 || s->first != nullptr) {
        P_THROWF(MV_ERROR, "AT_L44: state %u beyond the state count is not empty\n", i);
        return 0;
      }
      continue;
    }
    for (const at_l44_trans* t = s->first; t != nullptr; t = t->next) {
      ++count;
      if (t->arrival >= a->nb_states) {
        P_THROWF(MV_ERROR, "AT_L44: state %u has a transition to %u, beyond %u states\n", i,
                 t->arrival, a->nb_states);
        return 0;
      }
      if (t->next != nullptr && t->next->label < t->label) {
        P_THROWF(MV_ERROR, "AT_L44: the transitions of state %u are not sorted\n", i);
        return 0;
      }
    }
  }
  if (count != a->nb_transitions) {
    P_THROWF(MV_ERROR, "AT_L44 has %llu transitions, but nb_transitions == %u\n",
             static_cast<unsigned long long>(count), a->nb_transitions);
    return 0;
  }
  return 1;
}

// ---- files ----

int write_at_l44(FILE* file, const AT_L44* a) {
  write_two_u32(file, BIN_OLD_HEADER, AT_L44_TAG);
  if (a->alph != nullptr) {
    write_u32(file, AT_L44_ALPH_MARKER);
    write_alph_o(file, a->alph);
  } else {
    write_u32(file, 0);
  }
  write_fso_props(file, a->props);
  write_u32(file, a->nb_states);
  write_u32(file, a->nb_transitions);
  write_u32(file, a->capacity);
  for (uint32_t i = 0; i < a->nb_states; ++i) {
    write_u32(file, a->state[i]->type);
    for (const at_l44_trans* t = a->state[i]->first; t != nullptr; t = t->next) {
      write_u32(file, t->label);
      write_u32(file, t->arrival);
    }
    write_u32(file, MV_END);
  }
  return 1;
}

AT_L44* read_at_l44(FILE* file) {
  if (!check_magic(file, BIN_OLD_HEADER, AT_L44_TAG)) {
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  stream_reader head = make_stream_reader(file);
  uint32_t marker = 0;
  if (!sr_read_u32(&head, &marker)) {
    P_THROWF(MV_ERROR, "Incorrect AT_L44 body\n");
    return nullptr;
  }
  alph_o* alph = nullptr;
  if (marker == AT_L44_ALPH_MARKER) {
    alph = read_alph_o_fs(file);
    if (alph == nullptr) return nullptr;
  }
  // Holds one reference on the alphabet until the automaton takes it over.
  if (alph != nullptr && alph->owner == 0) ref_take(alph->refcount);
  owner_ptr<alph_o, release_alph_o> alph_guard(alph);
  fso_props* props = read_fso_props(file);
  if (props == nullptr) return nullptr;
  std::unique_ptr<fso_props, free_fn<free_fso_props>> props_guard(props);
  stream_reader r = make_stream_reader(file);
  uint32_t n = 0, nt = 0, capacity = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &nt);
  sr_read_u32(&r, &capacity);
  // Each state takes at least two words, each transition two.
  if (r.failed || props->nb_bands != 1 || !sr_check_count(&r, n, 8) || !sr_check_count(&r, nt, 8)) {
    P_THROWF(MV_ERROR, "Incorrect AT_L44 body\n");
    return nullptr;
  }
  // A stored capacity below the state count cannot hold the states: take the
  // state count. Room far beyond the states is not allocated for a file.
  uint64_t cap = std::max<uint64_t>(capacity, n);
  cap = std::min<uint64_t>(cap, std::max<uint64_t>(uint64_t{n} * 2, uint64_t{n} + kCapacitySlack));
  cap = std::min<uint64_t>(cap, UINT32_MAX);
  // When the stream cannot tell its size, the table grows with the states
  // actually read instead of trusting the count.
  uint64_t first = r.known_size ? cap : std::min<uint64_t>(cap, kUnknownSizeStates);
  AT_L44* a = new_at_l44(static_cast<uint32_t>(first));
  if (a == nullptr) return nullptr;
  std::unique_ptr<AT_L44, free_fn<destroy_at_l44>> guard(a);
  free_fso_props(a->props);
  a->props = props_guard.release();
  a->alph = alph_guard.release();
  uint64_t seen = 0;
  for (uint32_t i = 0; i < n && !r.failed; ++i) {
    if (i >= a->capacity &&
        !adjust_to_size_at_l44(a, static_cast<uint32_t>(std::min<uint64_t>(cap, uint64_t{i} * 2))))
      return nullptr;
    a->nb_states = i + 1;
    uint32_t type = 0;
    sr_read_u32(&r, &type);
    a->state[i]->type = type;
    at_l44_trans* tail = nullptr;
    for (;;) {
      uint32_t label = 0, arrival = 0;
      if (!sr_read_u32(&r, &label) || label == MV_END) break;
      // Arrivals name states of the automaton; lists stay within the
      // announced transition count.
      if (!sr_read_u32(&r, &arrival) || arrival >= n || ++seen > nt) {
        r.failed = 1;
        break;
      }
      // Stored lists are sorted: append at the tail, insert only when not.
      if (tail != nullptr && tail->label <= label) {
        at_l44_trans* c = new_cell(a);
        if (c == nullptr) return nullptr;
        *c = {label, arrival, nullptr};
        tail->next = c;
        tail = c;
        ++a->nb_transitions;
      } else {
        if (!add_trans_at_l44(a, i, label, arrival)) return nullptr;
        tail = a->state[i]->first;
        while (tail->next != nullptr) tail = tail->next;
      }
    }
  }
  if (r.failed || seen != nt) {
    P_THROWF(MV_ERROR, "Incorrect AT_L44 body\n");
    return nullptr;
  }
  if (!adjust_to_size_at_l44(a, static_cast<uint32_t>(cap))) return nullptr;
  return guard.release();
}

// ---- text ----

void fdisplay_at_l44(FILE* file, const AT_L44* a, int level) {
  fprintf(file, "AUTOMATON OF TYPE AT_L44.\n\n");
  if (level < 0 || level > 3) return;
  if (level == 0 || level == 3) {
    fprintf(file, "--- PROPERTIES-----------.\n");
    display_fso_props(file, a->props);
  }
  if (level <= 2) {
    fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(a->nb_states));
    fprintf(file, "SIZE OF STATE TAB : %d.\n", static_cast<int>(a->capacity));
    fprintf(file, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(a->nb_transitions));
  }
  if (level <= 1) {
    fprintf(file, "---  STATES  -----------.\n");
    d_string* s = new_d_string(64);
    for (uint32_t i = 0; i < a->nb_states; ++i) {
      fprintf(file, "[%d,%d]:", static_cast<int>(i), static_cast<int>(a->state[i]->type));
      for (const at_l44_trans* t = a->state[i]->first; t != nullptr; t = t->next) {
        if (a->alph != nullptr && s != nullptr) {
          clear_d_string(s);
          string_of_id_alph_o(a->alph, s, t->label);
          fprintf(file, "-%.1000s->%d,", get_d_string(s), static_cast<int>(t->arrival));
        } else {
          fprintf(file, "-%d->%d,", static_cast<int>(t->label), static_cast<int>(t->arrival));
        }
      }
      fprintf(file, "\n");
    }
    free_d_string(s);
  }
}

void display_at_l44(const AT_L44* a, int level) { fdisplay_at_l44(stdout, a, level); }
