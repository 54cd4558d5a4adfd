/*
 * Builds acyclic automata from lists of words, label sequences or text lines, in two ways. The
 * incremental builders take items in ascending order and merge the branch that a new item leaves
 * behind with equal registered states, so just the path of the latest item is not yet minimal;
 * finish_incmin closes it before finish_result wraps the automaton. The line builders need no
 * sorted input: they fill one tree per chunk of lines, minimize it and unite chunk automata in
 * pairs. The chunks of a run share one alphabet, so a label means the same in both sources of a
 * union.
 */
#include "mvfs/at_l44_build.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/block_pool.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/pair_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kRegisterSize = 1000000;
// Capacity at the start, not a limit: add_state_at_l44 doubles the table when it fills up.
constexpr uint32_t kStates = 1000000;

// The builder of one run: the automaton, the register of finished states
// (signature bytes -> state number), a scratch signature and the numbers of
// states merged away, reused before new states are added.
struct incmin_builder {
  AT_L44* automaton = nullptr;
  // A state in here must not change any more, because its stored signature would then no longer
  // describe it.
  hash_string* reg = nullptr;
  std::string signature;
  std::vector<uint32_t> free_stack;
  // Stays true once set: the reading loops stop and finish_result destroys the automaton instead
  // of wrapping it.
  bool failed = false;
};

void free_incmin_builder(incmin_builder* b) {
  if (b->reg != nullptr) free_hash_string(b->reg);
  b->reg = nullptr;
}

// On false the caller destroys b->automaton if it is still set and then calls free_incmin_builder.
// A failed register therefore clears the pointer after destroying the automaton, while a failed
// root state leaves both for the caller.
bool new_incmin_builder(incmin_builder* b) {
  block_pool* cells = new_block_pool(sizeof(at_l44_trans));
  if (cells == nullptr) return false;
  // On success the automaton takes the pool over and releases it when freed; on failure the pool
  // still has to be freed here.
  b->automaton = new_at_l44_with_allocator(kStates, cells);
  if (b->automaton == nullptr) {
    free_block_pool(cells, 0);
    return false;
  }
  b->reg = new_hash_string(kRegisterSize, 1);
  if (b->reg == nullptr) {
    destroy_at_l44(b->automaton);
    b->automaton = nullptr;
    return false;
  }
  b->signature.reserve(100);
  b->free_stack.reserve(10000);
  add_state_at_l44(b->automaton);  // state 0, the root
  return b->automaton->nb_states == 1;
}

// Reuses the state merged away last, and adds a new one just when none is waiting. A reused state
// looks like a fresh one, because drop_cells and free_state_incmin left it without cells and with
// type 0. On failure returns MV_NONE with the failed flag set.
uint32_t new_state_incmin(incmin_builder* b) {
  if (!b->free_stack.empty()) {
    uint32_t s = b->free_stack.back();
    b->free_stack.pop_back();
    return s;
  }
  AT_L44* a = b->automaton;
  uint32_t before = a->nb_states;
  if (add_state_at_l44(a) != before + 1) {
    b->failed = true;
    return MV_NONE;
  }
  return before;
}

// The cells of s must be dropped already and no transition may still arrive at s, since the next
// new_state_incmin may hand the number out again.
void free_state_incmin(incmin_builder* b, uint32_t s) {
  b->free_stack.push_back(s);
  b->automaton->state[s]->type = 0;
}

// The shifts fix the byte order whatever the host: 258 becomes the bytes 2, 1, 0, 0.
void put_u32(std::string* s, uint32_t v) {
  char w[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  s->append(w, 4);
}

// Type, then (label, arrival) per transition, little-endian words.
void state_signature_incmin(incmin_builder* b, uint32_t s) {
  // Children appear by state number, so equal signatures mean equal subtrees once the children are
  // registered. Type 6 with the one cell (97, 3) gives 12 bytes, the words 6, 97 and 3. The words
  // contain zero bytes, so the register is used with an explicit length.
  b->signature.clear();
  const at_l44_state* st = b->automaton->state[s];
  put_u32(&b->signature, st->type);
  for (const at_l44_trans* t = st->first; t != nullptr; t = t->next) {
    put_u32(&b->signature, t->label);
    put_u32(&b->signature, t->arrival);
  }
}

// Gives the cells of s back to the allocator and empties its list.
void drop_cells(incmin_builder* b, uint32_t s) {
  AT_L44* a = b->automaton;
  at_l44_trans* t = a->state[s]->first;
  while (t != nullptr) {
    // Read before the cell goes back, since its memory belongs to the pool afterwards.
    at_l44_trans* next = t->next;
    block_pool_free(a->allocator, t);
    --a->nb_transitions;
    t = next;
  }
  a->state[s]->first = nullptr;
}

// Merges or registers the arrival of cell's transition (whose subtree is
// finished), deepest states first. The depth of the chain is the length of
// one item, so the walk goes down first and back up with an explicit list.
void replace_or_register_chain(incmin_builder* b, at_l44_trans* cell) {
  // Example: "ab" gives 0 -a-> 1 -b-> 2, then "cb" with the same number registers 2 and 1 and adds
  // 0 -c-> 3 -b-> 4. At the end 4 equals 2, so the b cell of 3 is pointed at 2; now 3 equals 1, so
  // the c cell is pointed at 1. States 4 and 3 go on the free stack.
  std::vector<at_l44_trans*> chain;
  AT_L44* a = b->automaton;
  for (at_l44_trans* c = cell;;) {
    chain.push_back(c);
    // Lists are sorted and items come in ascending order, so the last cell is the one on the
    // latest item's path; the cells before it lead to states already registered.
    at_l44_trans* last = a->state[c->arrival]->first;
    if (last == nullptr) break;
    while (last->next != nullptr) last = last->next;
    c = last;
  }
  // Backwards, because a signature contains the arrivals: a child needs its final number before
  // its parent is looked up.
  for (size_t i = chain.size(); i-- > 0;) {
    at_l44_trans* c = chain[i];
    uint32_t child = c->arrival;
    state_signature_incmin(b, child);
    uint32_t len = static_cast<uint32_t>(b->signature.size());
    uint32_t e = find_len_hash_string(b->signature.data(), len, b->reg);
    if (e == MV_NONE) {
      if (add_len_hash_string(b->reg, b->signature.data(), len, child) < 0) b->failed = true;
    } else {
      // The registered state e has the same arrivals as child, so giving back child's cells cuts
      // off no subtree.
      c->arrival = e;
      drop_cells(b, child);
      free_state_incmin(b, child);
    }
  }
}

// Minimizes the last branch below s; returns 1 when s had a transition.
int replace_or_register_incmin(incmin_builder* b, uint32_t s) {
  at_l44_trans* last = b->automaton->state[s]->first;
  // The first item finds the root like this: there is no earlier branch to close.
  if (last == nullptr) return 0;
  while (last->next != nullptr) last = last->next;
  replace_or_register_chain(b, last);
  return 1;
}

// Adds one accepted item (labels[0..n)) with type `type`.
void add_item_incmin(incmin_builder* b, const uint32_t* labels, size_t n, uint32_t type) {
  AT_L44* a = b->automaton;
  // The shared prefix lies on the previous item's path, whose states are not registered yet, so
  // cur may still gain a cell. This relies on ascending items, which the callers check.
  uint32_t cur = 0;
  size_t i = 0;
  for (; i < n; ++i) {
    const at_l44_trans* t = a->state[cur]->first;
    while (t != nullptr && t->label < labels[i]) t = t->next;
    if (t == nullptr || t->label != labels[i]) break;
    cur = t->arrival;
  }
  // Must run before the new cell is linked: after that the last cell of cur would belong to the
  // new item, and the old branch would stay unregistered.
  replace_or_register_incmin(b, cur);
  // An item strictly greater than the previous one is never a prefix of it, so at least one state
  // is added here and the last one takes the type.
  for (; i < n; ++i) {
    uint32_t s = new_state_incmin(b);
    if (s == MV_NONE) return;
    if (i + 1 == n) a->state[s]->type = type;
    if (!add_trans_at_l44(a, cur, labels[i], s)) {
      b->failed = true;
      return;
    }
    cur = s;
  }
}

// Minimizes the branch of the last item; state 0 is never registered.
void finish_incmin(incmin_builder* b) { replace_or_register_incmin(b, 0); }

// -1, 0, 1 as a is below, equal to or above b (unsigned, prefix smaller).
template <class T>
int compare_sequences(const T* a, size_t na, const T* b, size_t nb) {
  size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // Reached when one sequence is a prefix of the other: "ab" against "abc" gives -1.
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int compare_texts_incmin(const std::string& a, const std::string& b) {
  return compare_sequences(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Word front ends: a word must be strictly greater than the previous one.
struct word_state {
  std::string previous;
  std::vector<uint32_t> labels;
};

void add_word_incmin(incmin_builder* b, word_state* w, const std::string& word, uint32_t number,
                     const char* function) {
  // The previous word starts out empty, so an empty word is refused like a repeated one. If the
  // error call returns, the word is left out and the next one is compared with the last accepted
  // word.
  if (compare_texts_incmin(word, w->previous) <= 0) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, function,
                "List not sorted: %s and %s in the wrong order", w->previous.c_str(), word.c_str());
    return;
  }
  w->previous = word;
  w->labels.clear();
  for (unsigned char c : word) w->labels.push_back(c);
  // Adding 1 keeps a word with number 0 final, since type 0 means not final.
  add_item_incmin(b, w->labels.data(), w->labels.size(), number + 1);
}

// Merged states may be reached by several transitions, so the tree flag is cleared. Without
// `deterministic`, that flag keeps the value it already has.
void set_result_props(AT_L44* a, bool deterministic) {
  a->props->acyclic = FSO_YES;
  a->props->tree = FSO_NO;
  a->props->subsequential[0] = FSO_YES;
  if (deterministic) a->props->deterministic = FSO_YES;
}

// Wraps the finished automaton (as AT_L13 on request); frees it on failure.
FSOBJECT* finish_result(incmin_builder* b, int to_at_l13) {
  AT_L44* a = b->automaton;
  // Taken out of the builder first: from here this function must free, wrap or convert the
  // automaton on each way out.
  b->automaton = nullptr;
  free_incmin_builder(b);
  if (b->failed) {
    destroy_at_l44(a);
    return nullptr;
  }
  if (to_at_l13) {
    // Null when a label is above 255 or the states do not fit; the AT_L44 is freed in either case.
    AT_L13* t = at_l13_from_at_l44(a);
    if (t != nullptr) copy_fso_props(t->props, a->props);
    free_at_l44(a, 0);
    if (t == nullptr) return nullptr;
    FSOBJECT* f = at_l13_fso_wrap(t);
    if (f == nullptr) destroy_at_l13(t);
    return f;
  }
  FSOBJECT* f = at_l44_fso_wrap(a);
  if (f == nullptr) destroy_at_l44(a);
  return f;
}

}  // namespace

FSOBJECT* txt_incmin_at_l44(const char* path, int to_at_l13) {
  FILE* fp = fopen(path, "rb");
  if (fp == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "txt_incmin_at_l44", "Unable to open %s.", path);
    return nullptr;
  }
  file_own file_guard(fp);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  incmin_builder b;
  if (line == nullptr || !new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  word_state w;
  while (!b.failed && fgets_d_string(line.get(), fp)) {
    const char* text = get_d_string(line.get());
    size_t len = length_d_string(line.get());
    const void* comma = nullptr;
    // Searched from the end, so a word may itself contain commas: "a,b,12" is the word "a,b" with
    // number 12. Lines without a comma are skipped.
    for (size_t i = len; i-- > 0;)
      if (text[i] == ',') {
        comma = text + i;
        break;
      }
    if (len == 0 || comma == nullptr) continue;
    size_t wlen = static_cast<size_t>(static_cast<const char*>(comma) - text);
    std::string word(text, wlen);
    std::string num(text + wlen + 1, len - wlen - 1);
    // A field that does not start with a number gives 0, so the word is still accepted, with type
    // 1.
    uint32_t number = static_cast<uint32_t>(strtol(num.c_str(), nullptr, 10));
    add_word_incmin(&b, &w, word, number, "txt_incmin_at_l44");
  }
  finish_incmin(&b);
  set_result_props(b.automaton, false);
  return finish_result(&b, to_at_l13);
}

FSOBJECT* inc_build_from_iterator_at_l44(incmin_word_fn next, void* data, int to_at_l13) {
  incmin_builder b;
  if (!new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  word_state w;
  uint32_t cursor = 0, number = 0;
  // The word is copied into a string for the call, so `next` may reuse its buffer for the
  // following word.
  for (const char* word; !b.failed && (word = next(&cursor, &number, data)) != nullptr;) {
    // Skipped here because add_word_incmin would report an empty word as out of order.
    if (word[0] == '\0') continue;
    add_word_incmin(&b, &w, word, number, "inc_build_from_iterator_at_l44");
  }
  finish_incmin(&b);
  set_result_props(b.automaton, true);
  return finish_result(&b, to_at_l13);
}

FSOBJECT* inc_build_from_long_iterator_at_l44(incmin_seq_fn next, void* data) {
  incmin_builder b;
  if (!new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  std::vector<uint32_t> previous, item;
  uint32_t cursor = 0, number = 0;
  for (const uint32_t* seq; !b.failed && (seq = next(&cursor, &number, data)) != nullptr;) {
    item.clear();
    for (const uint32_t* p = seq; *p != MV_END; ++p) item.push_back(*p);
    if (item.empty()) continue;
    int cmp = compare_sequences(item.data(), item.size(), previous.data(), previous.size());
    if (cmp < 0) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "inc_build_from_long_iterator_at_l44",
                  "List not sorted");
      continue;
    }
    // A repeated item is passed over without an error, unlike in add_word_incmin, and the first
    // one's number stays.
    if (cmp == 0) continue;
    previous = item;
    add_item_incmin(&b, item.data(), item.size(), number + 1);
  }
  finish_incmin(&b);
  set_result_props(b.automaton, true);
  return finish_result(&b, 0);
}

// ---- line files ----

namespace {

constexpr uint32_t kListLines = 10000;
constexpr uint32_t kChunkStates = 200000;
constexpr uint32_t kSlots = 1000;

// Needed after each fill, because restart_list resets the properties. They describe a tree of
// paths in which a state has one cell per label.
void set_list_props(AT_L44* a) {
  fso_props* p = a->props;
  p->deterministic = FSO_YES;
  p->subsequential[0] = FSO_YES;
  p->accessible = FSO_YES;
  p->coaccessible = FSO_YES;
  p->ordered = FSO_YES;
  p->ambiguous = FSO_NO;
  p->acyclic = FSO_YES;
  p->tree = FSO_YES;
}

bool restart_list(AT_L44* a) {
  // Clearing keeps capacity, alphabet and cell storage, so a chunk slot can be refilled without
  // building a new automaton. The new state must be number 0, the start state.
  clear_at_l44(a);
  return add_state_at_l44(a) == 1;
}

// Accepts digits and capital A to F: "1F" gives 1 * 16 + 15 = 31. Any other unit makes the whole
// result 0, as does an empty field.
uint32_t hex_value_utf16(const uint16_t* u, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t d;
    if (u[i] >= '0' && u[i] <= '9')
      d = u[i] - '0';
    else if (u[i] >= 'A' && u[i] <= 'F')
      d = u[i] - 'A' + 10;
    else
      return 0;
    v = v * 16 + d;
  }
  return v;
}

// The chunk automata of a run and their levels (a level-k automaton holds
// 2^(k-1) chunks); work tables shared by every minimization and union.
struct chunk_run {
  std::vector<AT_L44*> slot = std::vector<AT_L44*>(kSlots, nullptr);
  std::vector<uint32_t> level = std::vector<uint32_t>(kSlots, 0);
  // Slots 0 to used - 1 hold chunk automata; a slot from `used` on is null or cleared, ready for a
  // fill or as the target of a merge.
  uint32_t used = 0;
  alph_o* alph = nullptr;
  plmr* pool1 = nullptr;
  plmr* pool2 = nullptr;
  pair_lset* pairs = nullptr;
  hash_lset* work = nullptr;
  bool failed = false;

  // Also cleans up after an init that failed halfway and after the early returns of
  // build_in_chunks.
  ~chunk_run() {
    for (AT_L44* a : slot) free_at_l44(a, 0);
    if (pool1) free_plmr(pool1);
    if (pool2) free_plmr(pool2);
    if (pairs) free_pair_lset(pairs);
    if (work) free_hash_lset(work);
  }
  bool init(alph_o* a) {
    alph = a;
    pool1 = new_plmr(10000);
    pool2 = new_plmr(10000);
    pairs = new_pair_lset(200000);
    work = new_hash_lset(10000, 10000);
    return pool1 && pool2 && pairs && work && ensure(0, kChunkStates);
  }
  // The capacity counts just when the slot is created; an existing automaton is kept and grows as
  // needed.
  bool ensure(uint32_t i, uint32_t capacity) {
    if (slot[i] != nullptr) return true;
    slot[i] = new_at_l44(capacity);
    if (slot[i] == nullptr) return false;
    set_alph_at_l44(slot[i], alph);
    return true;
  }
  // Merges the two last used slots into the spare slot beyond them.
  bool merge_last_two() {
    uint32_t x = used - 2, y = used - 1, t = used;
    if (t >= kSlots) {
      P_THROWF(MV_ERROR, "Too many chunk automata\n");
      return false;
    }
    // The sum is room for the states of both sources side by side.
    if (!ensure(t, slot[x]->nb_states + slot[y]->nb_states)) return false;
    FSOBJECT* ft = at_l44_fso_wrap(slot[t]);
    FSOBJECT* fx = at_l44_fso_wrap(slot[x]);
    FSOBJECT* fy = at_l44_fso_wrap(slot[y]);
    bool ok = ft && fx && fy;
    if (ok) unify_into_fso(ft, fx, fy, pairs);
    // Just the wrappers go; the automata stay in their slots.
    if (ft) free_fso_surface(&ft);
    if (fx) free_fso_surface(&fx);
    if (fy) free_fso_surface(&fy);
    if (!ok) return false;
    minimize_at_l44(slot[t], pool1, pool2, work);
    // The sources are cleared after the union has read them, and both then lie beyond `used`
    // again.
    clear_at_l44(slot[x]);
    clear_at_l44(slot[y]);
    AT_L44* target = slot[t];
    slot[t] = slot[x];  // the first cleared source becomes the spare
    slot[x] = target;
    // Exact while equal levels are merged; the closing merges of build_in_chunks also join unequal
    // ones, where the level no longer gives the number of chunks.
    level[x] = level[x] + 1;
    level[y] = 0;
    --used;
    return true;
  }
};

using chunk_filler = int (*)(AT_L44* a, FILE* file, void* args, uint32_t count);

AT_L44* build_in_chunks(FILE* file, uint32_t count, alph_o* alph, chunk_filler fill, void* args,
                        bool rewind_pool1) {
  chunk_run run;
  if (!run.init(alph)) return nullptr;
  p_diag("0...");
  uint64_t total = 0;
  // The end shows after a read has run into it, so an empty file still gets one fill and a last
  // chunk may hold nothing but state 0.
  while (!feof(file)) {
    uint32_t i = run.used;
    // Stops one slot early, so that merge_last_two still finds a spare slot at index `used`.
    if (i >= kSlots - 1 || !run.ensure(i, kChunkStates)) return nullptr;
    run.used = i + 1;
    if (fill(run.slot[i], file, args, count) < 0) return nullptr;
    total += count;
    p_diag("%llu...", static_cast<unsigned long long>(total));
    if (rewind_pool1) reset_plmr(run.pool1);
    minimize_at_l44(run.slot[i], run.pool1, run.pool2, run.work);
    run.level[i] = 1;
    // Works like a carry in binary counting: the levels after chunks 1 to 5 are 1; 2; 2 1; 3; 3 1.
    // Few automata are alive at once, and unions mostly join sources of similar size.
    while (run.used >= 2 && run.level[run.used - 1] == run.level[run.used - 2])
      if (!run.merge_last_two()) return nullptr;
  }
  // Joins what is left from the right, the smallest automata first.
  while (run.used >= 2)
    if (!run.merge_last_two()) return nullptr;
  minimize_at_l44(run.slot[0], run.pool1, run.pool2, run.work);
  p_diag("done.\n");
  AT_L44* result = run.slot[0];
  // Takes the result out of the run, whose destructor would free it.
  run.slot[0] = nullptr;
  return result;
}

struct byte_args {
  char separator;
  int mode;
  char end;
};
int fill_bytes(AT_L44* a, FILE* file, void* args, uint32_t count) {
  auto* b = static_cast<byte_args*>(args);
  return add_lines_to_at_l44(a, file, b->separator, b->mode, b->end, count, nullptr);
}

struct utf16_args {
  int mode;
  uint16_t separator;
  // One variable for the whole run: what the line reader stores in it during one chunk is there
  // for the next.
  int byte_order;
};
int fill_utf16(AT_L44* a, FILE* file, void* args, uint32_t count) {
  auto* u = static_cast<utf16_args*>(args);
  return add_utf16_lines_to_at_l44(a, file, u->mode, u->separator, count, &u->byte_order);
}

}  // namespace

int add_lines_to_at_l44(AT_L44* a, FILE* file, char separator, int mode, char end, uint32_t count,
                        plmr* pool) {
  if (mode != 0 && mode != 1) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "add_lines_to_at_l44", "Unknown mode %d", mode);
    return -1;
  }
  if (!restart_list(a)) return -1;
  // Made after the restart, because the table is built from the automaton's cells and does not
  // notice a clear.
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> index(
      new_at_l44_path_index(a));
  if (index == nullptr) return -1;
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(1024));
  if (line == nullptr) return -1;
  std::vector<uint32_t> labels;
  std::string piece;
  int lines = 0;
  for (uint32_t n = 0; n < count && fgets_d_string(line.get(), file); ++n) {
    // Counts lines read, including badly formed ones and the empty line that ends the loop.
    ++lines;
    const char* text = get_d_string(line.get());
    size_t len = length_d_string(line.get());
    // An empty line ends this fill, not the file: build_in_chunks goes on with the next line in a
    // new chunk.
    if (len == 0) break;
    size_t stop = len;
    uint32_t type = AT_L44_LIST_TYPE;
    // With separator ' ' and end ';' the line "a b;7" is cut at index 3, giving the pieces "a" and
    // "b" and type 8. The first `end` byte counts.
    if (mode == 1) {
      const void* e = memchr(text, end, len);
      if (e == nullptr) {
        p_throwf_at(MV_ERROR, __FILE__, __LINE__, "lst_at_l44_buff",
                    "Incorrectly formatted line, expected a separator character '%c'\n=> %s\n", end,
                    text);
        continue;
      }
      stop = static_cast<size_t>(static_cast<const char*>(e) - text);
      type = static_cast<uint32_t>(strtol(text + stop + 1, nullptr, 10)) + 1;
    }
    labels.clear();
    size_t start = 0;
    // Runs up to and including stop so that the last piece is closed too. Adjacent separators give
    // an empty piece, and so does a leading one.
    for (size_t i = 0; i <= stop; ++i)
      if (i == stop || text[i] == separator) {
        if (i == stop && start == stop) break;  // a trailing separator adds no piece
        piece.assign(text + start, i - start);
        labels.push_back(find_or_add_alph_o(a->alph, piece.c_str()));
        start = i + 1;
      }
    labels.push_back(MV_END);
    // If a path comes again with another number, this call raises an error and the first type
    // stays.
    add_path_indexed_at_l44(a, index.get(), 0, labels.data(), type);
  }
  set_list_props(a);
  if (pool != nullptr) reset_plmr(pool);
  return lines;
}

AT_L44* lst_at_l44_buff(FILE* file, char separator, int mode, char end) {
  if (mode != 0 && mode != 1) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "lst_at_l44_buff", "Unknown mode %d", mode);
    return nullptr;
  }
  // A STRING alphabet over a new string dictionary.
  alph_o* alph = new_string_alph_o(1000);
  if (alph == nullptr) return nullptr;
  AT_L44* a = new_at_l44(kListLines);
  if (a == nullptr) {
    release_alph_o(alph, 0);
    return nullptr;
  }
  // From here the automaton releases the alphabet, so the failure path below frees just the
  // automaton.
  set_alph_at_l44(a, alph);
  // Takes at most kListLines lines; later ones stay unread in the stream.
  if (add_lines_to_at_l44(a, file, separator, mode, end, kListLines, nullptr) < 0) {
    free_at_l44(a, 0);
    return nullptr;
  }
  return a;
}

int add_utf16_lines_to_at_l44(AT_L44* a, FILE* file, int mode, uint16_t separator, uint32_t count,
                              int* byte_order) {
  if (!restart_list(a)) return -1;
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> index(
      new_at_l44_path_index(a));
  if (index == nullptr) return -1;
  std::unique_ptr<d_ustring, free_fn<free_d_ustring>> line(new_d_ustring(256));
  if (line == nullptr) return -1;
  std::vector<uint32_t> labels;
  int lines = 0;
  for (uint32_t n = 0;
       (mode == 0 || mode == 1) && n < count && read_line_d_ustring(line.get(), file, byte_order);
       ++n) {
    ++lines;
    const uint16_t* u = get_d_ustring(line.get());
    // The text ends at the first 0 unit, even if the line is longer.
    size_t len = 0;
    while (len < length_d_ustring(line.get()) && u[len] != 0) ++len;
    labels.clear();
    uint32_t type = AT_L44_LIST_TYPE;
    if (mode == 0) {
      // Labels are the bare UTF-16 units, so a character outside the basic plane takes two
      // transitions. An empty line adds no path but, unlike in add_lines_to_at_l44, does not end
      // the fill.
      labels.assign(u, u + len);
    } else {
      size_t k = 0;
      while (k < len && u[k] != separator) ++k;
      if (k == len) continue;  // no separator: skipped
      labels.assign(u, u + k);
      // The number is hexadecimal here, not decimal as in the byte version: "1F" after the
      // separator gives type 32.
      type = hex_value_utf16(u + k + 1, len - k - 1) + 1;
    }
    labels.push_back(MV_END);
    add_path_indexed_at_l44(a, index.get(), 0, labels.data(), type);
  }
  set_list_props(a);
  return lines;
}

AT_L44* build_at_l44_from_lines_with_alph(FILE* file, uint32_t count, char separator, char end,
                                          int mode, alph_o* alphabet) {
  if (mode != 0 && mode != 1) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "lst_at_l44_buff", "Unknown mode %d", mode);
    return nullptr;
  }
  byte_args args{separator, mode, end};
  return build_in_chunks(file, count, alphabet, fill_bytes, &args, false);
}

AT_L44* build_at_l44_from_lines(FILE* file, uint16_t separator, uint32_t count, int mode) {
  alph_o* alph = init_alph_o_from_type(ALPH_TAG_INT);
  if (alph == nullptr) return nullptr;
  // The slots take and drop references of their own, so this one keeps the alphabet alive until
  // the release below, even when the run fails and frees its slots.
  ref_take(alph->refcount);  // held for the run
  utf16_args args{mode, separator, 0};
  AT_L44* a = build_in_chunks(file, count, alph, fill_utf16, &args, true);
  release_alph_o(alph, 0);
  // Set on the final automaton, since the flags of a chunk fill belong to the chunk and the result
  // may come from unions.
  if (a != nullptr) a->props->subsequential[0] = FSO_YES;
  return a;
}
