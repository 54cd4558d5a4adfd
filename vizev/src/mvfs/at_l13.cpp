/*
 * Builds, searches, copies, saves and prints a byte-labelled automaton whose transitions are
 * linked lists. States are records in one block reached through a pointer table, while all
 * transition nodes come from a pool that is reset or freed as a whole. Searching relies on each
 * list being in ascending label order, which insertion maintains. An automaton starts with no
 * states, and state 0, where lookups begin, must be added before any path. Adding a state may
 * replace the table and the records, so state pointers must not be kept across it; state numbers
 * and transition nodes remain valid.
 */
#include "mvfs/at_l13.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

constexpr uint32_t first_pool_block = 160000;

// Allocates a table of n pointers and a block of n records, links them and
// initialises every record to type 0, no transitions.
bool alloc_table(uint32_t n, atl13_state*** table) {
  // At least one slot is allocated even for n = 0, so t[0] exists and free_table can use it to
  // find the block.
  uint64_t slots = n == 0 ? 1 : n;
  auto** t = static_cast<atl13_state**>(mem_alloc(slots * sizeof(atl13_state*)));
  auto* block = static_cast<atl13_state*>(mem_calloc(slots * sizeof(atl13_state)));
  if (t == nullptr || block == nullptr) {
    mem_free(t);
    mem_free(block);
    return false;
  }
  for (uint64_t i = 0; i < slots; ++i) t[i] = &block[i];
  *table = t;
  return true;
}

// The records are one allocation whose address is t[0], so the first entry of the table must never
// be exchanged with another.
void free_table(atl13_state** t) {
  if (t == nullptr) return;
  mem_free(t[0]);
  mem_free(t);
}

}  // namespace

// Turns the links round in place, in one pass without allocating. The caller must store the
// returned head, as the old head is now the tail. Reversing an ascending list of distinct labels
// leaves it unfit for find_label.
atl13_trans* reverse_atl13_trans_list(atl13_trans* head) {
  atl13_trans* prev = nullptr;
  while (head != nullptr) {
    atl13_trans* next = head->next;
    head->next = prev;
    prev = head;
    head = next;
  }
  return prev;
}

// An empty automaton has all these properties trivially. add_state_atl13 and add_trans_atl13 do
// not update them, so code that builds with those directly must withdraw whatever no longer holds,
// as at_l13_of_fso does for tree.
void reset_props_at_l13(AT_L13* aut) {
  fso_props* p = aut->props;
  p->tree = FSO_YES;
  p->deterministic = FSO_YES;
  p->trimmed = FSO_YES;
  p->acyclic = FSO_YES;
  p->minimal = FSO_YES;
  p->subsequential[0] = FSO_YES;
}

AT_L13* init_at_l13(uint32_t capacity) {
  if (capacity >= 16777216u) {
    P_THROWF(MV_ERROR,
             "Number of states %d is greater than 16777216 which is the maximum of AT_L13. "
             "Please use AT_L44\n",
             static_cast<int>(capacity));
    return nullptr;
  }
  auto* aut = static_cast<AT_L13*>(mem_calloc(sizeof(AT_L13)));
  if (aut == nullptr) return nullptr;
  // Any early return below destroys the partly built automaton; this works because the zeroed
  // record has null for whatever is not yet made.
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> guard(aut);
  aut->props = new_fso_props(1);
  if (aut->props == nullptr) return nullptr;
  reset_fso_props(aut->props);
  reset_props_at_l13(aut);
  if (!alloc_table(capacity, &aut->state)) return nullptr;
  aut->capacity = capacity;
  aut->pool = new_plmr(first_pool_block);
  if (aut->pool == nullptr) return nullptr;
  return guard.release();
}

// Capacity and table are kept, so refilling needs no new table until it outgrows them. The list
// heads must be cleared along with the pool, since they point to nodes the reset takes back. The
// result has no state at all: state 0 has to be added again before a path is.
int clear_at_l13(AT_L13* aut) {
  for (uint32_t i = 0; i < aut->nb_states; ++i) {
    aut->state[i]->type = 0;
    aut->state[i]->first = nullptr;
  }
  reset_plmr(aut->pool);
  aut->nb_states = 0;
  aut->nb_transitions = 0;
  reset_fso_props(aut->props);
  reset_props_at_l13(aut);
  return 1;
}

void destroy_at_l13(AT_L13* aut) {
  if (aut == nullptr) return;
  if (aut->pool != nullptr) free_plmr(aut->pool);
  free_fso_props(aut->props);
  free_table(aut->state);
  mem_free(aut);
}

// A call with another owner than the automaton's own does nothing, even on the last reference.
void free_at_l13(AT_L13* aut, int32_t owner) {
  if (aut == nullptr || owner != aut->owner) return;
  if (aut->refcount <= 1)
    destroy_at_l13(aut);
  else
    ref_drop(aut->refcount);
}

// Only grows: a size between the state count and the capacity succeeds without changing anything.
// On a failed allocation the old table is still in place.
int adjust_to_size_atl13(AT_L13* aut, uint32_t n) {
  if (n < aut->nb_states) {
    P_THROWF(MV_WARNING,
             "WARNING adjust_to_size_atl13 0.\nI can't make the size of the automaton smaller "
             "than the number of states + 1.\n");
    return 0;
  }
  if (n <= aut->capacity) return 1;
  atl13_state** t;
  if (!alloc_table(n, &t)) return 0;
  // Records are copied by value because the old block is freed next; the lists they head stay
  // where they are in the pool.
  for (uint32_t i = 0; i < aut->nb_states; ++i) *t[i] = *aut->state[i];
  free_table(aut->state);
  aut->state = t;
  aut->capacity = n;
  return 1;
}

// Returns the new number of states, so the added state is that number minus one. A refusal returns
// the count unchanged, which is how callers recognise it.
uint32_t add_state_atl13(AT_L13* aut) {
  if (aut->nb_states >= AT_L13_MAX_STATES) {
    // The arrival field has 24 bits: refuse rather than wrap state numbers.
    P_THROWF(MV_ERROR,
             "Reached the maximum number of states in AT_L13 (3 bytes). Please use AT_L44.");
    return aut->nb_states;
  }
  // Capacity 0 needs its own case, as capacity - 1 would wrap and the table would never grow.
  // Otherwise growth comes one slot early: with capacity 10, the tenth state finds nb_states = 9
  // and doubles the table to 20.
  if (aut->capacity == 0) {
    if (!adjust_to_size_atl13(aut, 10)) return aut->nb_states;
  } else if (aut->nb_states >= aut->capacity - 1) {
    uint64_t grown = std::min<uint64_t>(2ull * aut->capacity, MAX_AT_L13_STATES);
    if (!adjust_to_size_atl13(aut, static_cast<uint32_t>(grown))) return aut->nb_states;
  }
  atl13_state* s = aut->state[aut->nb_states];
  s->type = 0;
  s->first = nullptr;
  return ++aut->nb_states;
}

// Label and arrival share one word: label 0x61 to state 5 gives 0x61000005. Both are cut to their
// field, 8 and 24 bits, and the arrival is not checked to exist.
int add_trans_atl13(AT_L13* aut, uint32_t state, uint32_t label, uint32_t arrival) {
  auto* node = static_cast<atl13_trans*>(plmr_alloc(aut->pool, sizeof(atl13_trans)));
  if (node == nullptr) return 0;
  label &= 0xFFu;
  node->word = label << 24 | (arrival & 0xFFFFFFu);
  // Walking the links rather than the nodes makes insertion at the head an ordinary case. A label
  // already present does not replace the old transition: the new node goes after its equals, so
  // find_label still meets the oldest first.
  atl13_trans** link = &aut->state[state]->first;
  while (*link != nullptr && label_atl13_trans(*link) <= label) link = &(*link)->next;
  node->next = *link;
  *link = node;
  ++aut->nb_transitions;
  return 1;
}

namespace {

// Stops at the first larger label, so a missing label is usually noticed early; on an unordered
// list it could miss a transition that is there.
atl13_trans* find_label(atl13_trans* t, uint32_t label) {
  for (; t != nullptr; t = t->next) {
    uint32_t l = label_atl13_trans(t);
    if (l == label) return t;
    if (l > label) return nullptr;
  }
  return nullptr;
}

}  // namespace

// Follows the existing path as far as it goes and creates states only for the rest. With "ab"
// present, adding "abc" reuses two transitions and adds one state. An empty text succeeds without
// giving the start state a type.
int add_path_tree_atl13(AT_L13* aut, uint32_t state, const char* text, uint32_t type) {
  aut->props->minimal = FSO_NO;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  if (*p == 0) return 1;
  uint32_t cur = state;
  while (*p != 0) {
    atl13_trans* t = find_label(aut->state[cur]->first, *p);
    if (t == nullptr) break;
    cur = arrival_atl13_trans(t);
    ++p;
  }
  // The whole text is already a path. Type 0 means not final, so the type can be set; the same
  // type again is accepted, and a different one is refused with the old one kept.
  if (*p == 0) {
    uint32_t old = aut->state[cur]->type;
    if (old == 0) {
      aut->state[cur]->type = type;
    } else if (old != type) {
      P_THROWF(MV_ERROR,
               "The automaton contains a path labeled \"%s\", associated with a terminal state "
               "of type %d, which is incompatible with the new one (%d).\n",
               text, static_cast<int>(old), static_cast<int>(type));
      return 0;
    }
    return 1;
  }
  // Each new state is added before the transition that leads to it, so its number is known and
  // valid. If this stops halfway, the states already added remain, but the text does not become a
  // key because the type is set last.
  for (; *p != 0; ++p) {
    uint32_t next = aut->nb_states;
    if (add_state_atl13(aut) == next) return 0;  // refused: leave no dangling arrival
    if (!add_trans_atl13(aut, cur, *p, next)) return 0;
    cur = next;
  }
  aut->state[cur]->type = type;
  return 1;
}

// Discards the previous content and leaves an automaton that holds this text alone.
int build_path_at_l13(AT_L13* aut, const char* text) {
  clear_at_l13(aut);
  add_state_atl13(aut);
  return add_path_tree_atl13(aut, 0, text, AT_L13_WORD_TYPE);
}

// MV_NONE stands for three cases: no states, no path for the text, and a path ending in a state of
// type 0. An empty text gives the type of state 0.
uint32_t lookup_at_l13(const char* text, const AT_L13* aut) {
  if (aut->nb_states == 0) return MV_NONE;
  uint32_t cur = 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
    atl13_trans* t = find_label(aut->state[cur]->first, *p);
    if (t == nullptr) return MV_NONE;
    cur = arrival_atl13_trans(t);
  }
  uint32_t type = aut->state[cur]->type;
  return type == 0 ? MV_NONE : type;
}

// Equal neighbouring labels count as ordered, in line with where add_trans_atl13 puts duplicates.
int is_state_ordered_at_l13(const AT_L13* aut, uint32_t state) {
  const atl13_trans* t = aut->state[state]->first;
  for (; t != nullptr && t->next != nullptr; t = t->next)
    if (label_atl13_trans(t) > label_atl13_trans(t->next)) return 0;
  return 1;
}

// Returns 1 when all states are ordered and leaves *state untouched; on 0, *state is the lowest
// offending state.
int first_unordered_state_at_l13(const AT_L13* aut, uint32_t* state) {
  for (uint32_t i = 0; i < aut->nb_states; ++i)
    if (!is_state_ordered_at_l13(aut, i)) {
      *state = i;
      return 0;
    }
  return 1;
}

// Verifies a claim only: when the properties do not say the automaton is ordered, there is nothing
// to contradict and the answer is 1.
int is_ordered_at_l13(const AT_L13* aut) {
  if (aut->props->ordered != FSO_YES) return 1;
  uint32_t s;
  if (first_unordered_state_at_l13(aut, &s)) return 1;
  p_diag("The transitions should be ordered and it is not the case at the state number %d.\n",
         static_cast<int>(s));
  return 0;
}

int assert_struct_at_l13(const AT_L13* aut) {
  assert_struct_fso_props(aut->props);
  check_plmr(aut->pool);
  return 1;
}

int check_at_l13(AT_L13* aut) {
  assert_struct_at_l13(aut);
  // Counted in 64 bits so that the sum cannot wrap round and agree with the 32-bit record by
  // chance.
  uint64_t n = 0;
  for (uint32_t i = 0; i < aut->nb_states; ++i)
    for (const atl13_trans* t = aut->state[i]->first; t != nullptr; t = t->next) ++n;
  if (n != aut->nb_transitions) {
    P_THROWF(MV_ERROR, "Wrong number of transitions: %llu counted, %u recorded\n",
             static_cast<unsigned long long>(n), aut->nb_transitions);
    return 0;
  }
  return 1;
}

uint64_t mem_size_at_l13(const AT_L13* aut) {
  uint64_t props = aut->props != nullptr ? serialized_size_fso_props(aut->props) : 0;
  // The table is charged by capacity and not by states in use, since both pointers and records are
  // allocated for the full capacity.
  return props + uint64_t{aut->capacity} * 24 + plmr_size(aut->pool);
}

// The copy has its own pool and properties, and its capacity shrinks to the number of states, so
// the next added state makes the table grow.
AT_L13* copy_at_l13(const AT_L13* aut) {
  AT_L13* c = init_at_l13(aut->nb_states);
  if (c == nullptr) return nullptr;
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> guard(c);
  copy_fso_props(c->props, aut->props);
  for (uint32_t i = 0; i < aut->nb_states; ++i) {
    c->state[i]->type = aut->state[i]->type;
    // Nodes are appended through a tail link, which keeps the order of the source list without the
    // search add_trans_atl13 would make for each.
    atl13_trans** tail = &c->state[i]->first;
    for (const atl13_trans* t = aut->state[i]->first; t != nullptr; t = t->next) {
      auto* node = static_cast<atl13_trans*>(plmr_alloc(c->pool, sizeof(atl13_trans)));
      if (node == nullptr) return nullptr;
      node->word = t->word;
      node->next = nullptr;
      *tail = node;
      tail = &node->next;
    }
  }
  c->nb_states = aut->nb_states;
  c->nb_transitions = aut->nb_transitions;
  return guard.release();
}

// Requires states numbered from 0 to nb_states - 1, because the numbers are used directly as
// indices. An object whose states are table bases does not qualify.
AT_L13* at_l13_of_fso(FSOBJECT* fso) {
  AT_L13* c = init_at_l13(fso->nb_states);
  if (c == nullptr) return nullptr;
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> guard(c);
  fso_trans_guard buf_guard(fso);
  fso_trans_buf* buf = buf_guard.get();
  // All states are added before any transition, so every arrival exists when it is linked. The
  // state is looked up again after each addition because growth may have moved the records.
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    add_state_atl13(c);
    uint32_t type = fso->stateType(fso, s);
    if (type != 0) c->state[s]->type = type;
  }
  for (uint32_t s = 0; s < fso->nb_states; ++s)
    for (void* t = fso->firstTransX(fso, buf, s); t != nullptr; t = fso->nextTransX(fso, buf))
      if (!add_trans_atl13(c, s, fso->labelX(fso, buf, 0), fso->arrStateX(fso, buf)))
        return nullptr;
  // The source may join paths, so the tree property set at creation can no longer be claimed.
  c->props->tree = FSO_UNKNOWN;
  return guard.release();
}

int write_at_l13(FILE* file, const AT_L13* aut) {
  write_two_u32(file, BIN_OLD_HEADER, AT_L13_TAG);
  write_fso_props(file, aut->props);
  write_u32(file, aut->nb_states);
  write_u32(file, aut->nb_transitions);
  write_u32(file, aut->capacity);
  // Each state is its type, its transition words and an end mark, so no per-state count is stored.
  // Two states with one transition between them take five words.
  for (uint32_t i = 0; i < aut->nb_states; ++i) {
    write_u32(file, aut->state[i]->type);
    for (const atl13_trans* t = aut->state[i]->first; t != nullptr; t = t->next)
      write_u32(file, t->word);
    write_u32(file, MV_END);
  }
  return flush_checked_file(file);
}

AT_L13* read_at_l13(FILE* file) {
  if (!check_magic(file, BIN_OLD_HEADER, AT_L13_TAG)) {
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  fso_props* props = read_fso_props(file);
  if (props == nullptr) return nullptr;
  // Holds the properties until the automaton takes them over, so that the error returns in between
  // do not leak them.
  std::unique_ptr<fso_props, free_fn<free_fso_props>> props_guard(props);
  stream_reader r = make_stream_reader(file);
  uint32_t n = 0, nt = 0, capacity = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &nt);
  sr_read_u32(&r, &capacity);
  if (r.failed || props->nb_bands != 1) {
    P_THROWF(MV_ERROR, "Incorrect AT_L13 body\n");
    return nullptr;
  }
  if (n > AT_L13_MAX_STATES) {
    P_THROWF(MV_ERROR, "nb_states doesn't fit on three bytes, please use AT_L44 instead.");
    return nullptr;
  }
  // Each state takes at least two words; each transition one.
  if (!sr_check_count(&r, n, 8) || !sr_check_count(&r, nt, 4)) {
    P_THROWF(MV_ERROR, "Incorrect AT_L13 body\n");
    return nullptr;
  }
  // A stored capacity smaller than the state count cannot hold the states:
  // take the state count instead. A capacity far above what any builder
  // leaves (growth doubles) is damage: do not allocate for it.
  uint64_t sane = std::max<uint64_t>(2ull * n, uint64_t{n} + (1u << 20));
  // With n = 1000 the ceiling is 1000 + 1048576 = 1049576: a stored capacity of 10 becomes 1000,
  // and one of 4000000 becomes 1049576.
  capacity = static_cast<uint32_t>(
      std::min<uint64_t>(std::min<uint64_t>(std::max(capacity, n), sane), AT_L13_MAX_STATES));
  AT_L13* aut = init_at_l13(capacity);
  if (aut == nullptr) return nullptr;
  std::unique_ptr<AT_L13, free_fn<destroy_at_l13>> guard(aut);
  // The default properties made by init_at_l13 are replaced by those from the file, so they must
  // be freed first.
  free_fso_props(aut->props);
  aut->props = props_guard.release();
  aut->nb_states = n;
  aut->nb_transitions = nt;
  // The body of a whole automaton is 2n + nt words (each state's type, its
  // transitions and an end mark), read a block at a time and never beyond.
  uint64_t left = 2ull * n + nt;
  uint32_t block[1024];
  size_t at = 0, have = 0;
  // Hands out one word at a time and refills from the stream when the block is used up. Asking for
  // more words than the counts announce fails the reader, which also ends the loops below.
  const auto next_word = [&](uint32_t* w) {
    if (at == have) {
      have = static_cast<size_t>(std::min<uint64_t>(left, std::size(block)));
      at = 0;
      if (have == 0 || !sr_read_u32_array(&r, block, have)) {
        have = 0;
        r.failed = 1;
        return false;
      }
      left -= have;
    }
    *w = block[at++];
    return true;
  };
  uint64_t seen = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t type = 0, word = 0;
    if (!next_word(&type)) break;
    aut->state[i]->type = type;
    // Transitions are appended in file order and not sorted, so the ascending order that
    // find_label needs has to be present in the file.
    atl13_trans** tail = &aut->state[i]->first;
    for (;;) {
      if (!next_word(&word)) break;
      if (word == MV_END) break;
      // Every arrival must name a state of the automaton, and the list must
      // stay within the announced transition count.
      if ((word & 0xFFFFFFu) >= n || ++seen > nt) {
        r.failed = 1;
        break;
      }
      auto* node = static_cast<atl13_trans*>(plmr_alloc(aut->pool, sizeof(atl13_trans)));
      if (node == nullptr) return nullptr;
      node->word = word;
      node->next = nullptr;
      *tail = node;
      tail = &node->next;
    }
    if (r.failed) break;
  }
  // A body with fewer transitions than announced is refused too; otherwise the recorded count
  // would disagree with the lists.
  if (r.failed || seen != nt) {
    P_THROWF(MV_ERROR, "Incorrect AT_L13 body\n");
    return nullptr;
  }
  return guard.release();
}

int save_at_l13(const char* path, const AT_L13* aut) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return 0;
  }
  // The header goes out twice, here and again in write_at_l13. load_at_l13 relies on this:
  // open_typed_file looks at the type first, then read_at_l13 checks a header of its own.
  write_two_u32(out.stream(), BIN_OLD_HEADER, AT_L13_TAG);
  const int written = write_at_l13(out.stream(), aut);
  if (!out.commit() || !written) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", path);
    return 0;
  }
  return 1;
}

AT_L13* load_at_l13(const char* path) {
  file_own f =
      open_typed_file(path, AT_L13_TAG, "%s: cannot open file\n", "%s: incorrect file type\n");
  return f ? read_at_l13(f.get()) : nullptr;
}

// A state 0 of type 0 with a transition on a to state 1 prints as "[0,0]:-a->1,".
void print_state_at_l13(FILE* file, const AT_L13* aut, uint32_t state) {
  fprintf(file, "[%d,%d]:", static_cast<int>(state), static_cast<int>(aut->state[state]->type));
  for (const atl13_trans* t = aut->state[state]->first; t != nullptr; t = t->next)
    fprintf(file, "-%c->%d,", static_cast<int>(label_atl13_trans(t)),
            static_cast<int>(arrival_atl13_trans(t)));
  fputc('\n', file);
}

// Mode 0 prints everything, 1 the counts and the states, 2 the counts alone, and 3 the properties
// alone; another mode gives just the title.
void display_at_l13(FILE* file, const AT_L13* aut, int mode) {
  fputs("AUTOMATON OF TYPE AT_L13.\n\n", file);
  if (mode == 0 || mode == 3) {
    fputs("--- PROPERTIES-----------.\n", file);
    display_fso_props(file, aut->props);
  }
  if (mode == 0 || mode == 1 || mode == 2) {
    fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(aut->nb_states));
    fprintf(file, "SIZE OF STATE TAB : %d.\n", static_cast<int>(aut->capacity));
    fprintf(file, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(aut->nb_transitions));
  }
  if (mode == 0 || mode == 1) {
    fputs("---  STATES  -----------.\n", file);
    fprintf(file, "(%d : NOT TERMINAL; %d : TERMINAL)\n", 0, 5);
    for (uint32_t i = 0; i < aut->nb_states; ++i) print_state_at_l13(file, aut, i);
  }
}

void print_at_l13(const AT_L13* aut, int mode) { display_at_l13(stdout, aut, mode); }

// One line per state: its number and type, then each label byte directly followed by its arrival,
// as in "0 0a1". Labels are written as raw bytes, so a digit or newline used as a label makes the
// line ambiguous.
void dump_at_l13(FILE* file, const AT_L13* aut) {
  for (uint32_t i = 0; i < aut->nb_states; ++i) {
    fprintf(file, "%d %d", static_cast<int>(i), static_cast<int>(aut->state[i]->type));
    for (const atl13_trans* t = aut->state[i]->first; t != nullptr; t = t->next)
      fprintf(file, "%c%d", static_cast<int>(label_atl13_trans(t)),
              static_cast<int>(arrival_atl13_trans(t)));
    fputc('\n', file);
  }
}

void write_c_at_l13(FILE* file, const AT_L13* aut, const char* name) {
  fputs("#include\"atl13.h\"\n", file);
  fputs("\n", file);
  fprintf(file, "AT_L13 %s(void){\n", name);
  fputs("  AT_L13 aut;\n", file);
  fputs("\n", file);
  fprintf(file, "  aut=init_at_l13(%d);\n", static_cast<int>(aut->capacity));
  fprintf(file, "  aut->nb_states=%d;\n", static_cast<int>(aut->nb_states));
  for (uint32_t i = 0; i < aut->nb_states; ++i)
    fprintf(file, "  aut->state[%d]->type=%d;\n", static_cast<int>(i),
            static_cast<int>(aut->state[i]->type));
  fputs("  return aut;\n}\n", file);
}
