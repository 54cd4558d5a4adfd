/*
 * Stores a transducer as an array of state records, each heading a sorted list of pool-allocated
 * cells, and uses it to turn words into ranks and ranks back into words. Building adds states
 * first, then transitions between them; numbering copies an acyclic automaton and gives its
 * transitions outputs that a lookup adds up and the reverse walk subtracts again. The reader, the
 * structural check and the rank walk depend on the list order that insertion keeps. State arrays
 * are replaced when they grow, while cells and rho nodes stay where they are in the pool. The body
 * written to a stream follows the in-memory order state by state, and the reader checks it as it
 * rebuilds the lists.
 */
#include "mvfs/tr_l143.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t pool_block = 10000;

// The arrays of one capacity: the pointer table, the block of records and
// the two rho-head arrays.
struct tables {
  tr_l143_state** state = nullptr;
  tr_l143_rho** rho0 = nullptr;
  tr_l143_rho** rho1 = nullptr;
};

// The block of records has no pointer of its own: it is reached through state[0], so entry 0 must
// keep pointing at the start of the block. Swapping state pointers around would make this free the
// wrong address.
void free_tables(tables& t) {
  if (t.state != nullptr) mem_free(t.state[0]);
  mem_free(t.state);
  mem_free(t.rho0);
  mem_free(t.rho1);
  t = tables{};
}

// Either fills *out with a complete set or frees what it got and leaves *out alone, so a caller
// can try a larger size without risking the tables it already has.
bool alloc_tables(uint32_t n, tables* out) {
  // Capacity 0 still gets one slot, because free_tables reads state[0] whenever the pointer table
  // exists.
  uint64_t slots = n == 0 ? 1 : n;
  tables t;
  t.state = static_cast<tr_l143_state**>(mem_alloc(slots * sizeof(tr_l143_state*)));
  auto* block = static_cast<tr_l143_state*>(mem_calloc(slots * sizeof(tr_l143_state)));
  t.rho0 = static_cast<tr_l143_rho**>(mem_calloc(slots * sizeof(tr_l143_rho*)));
  t.rho1 = static_cast<tr_l143_rho**>(mem_calloc(slots * sizeof(tr_l143_rho*)));
  if (t.state == nullptr || block == nullptr || t.rho0 == nullptr || t.rho1 == nullptr) {
    mem_free(block);
    if (t.state != nullptr) t.state[0] = nullptr;
    mem_free(t.state);
    mem_free(t.rho0);
    mem_free(t.rho1);
    return false;
  }
  for (uint64_t i = 0; i < slots; ++i) t.state[i] = &block[i];
  *out = t;
  return true;
}

tables tables_of(TR_L143* t) { return tables{t->state, t->rho[0], t->rho[1]}; }

// Works on a copy of the table pointers, so the transducer's own fields are left stale; both
// callers free the record itself soon after. The output alphabet and dictionary are not touched
// here, as the two callers let go of them differently.
void free_members(TR_L143* t) {
  free_fso_props(t->props);
  tables old = tables_of(t);
  free_tables(old);
  // Cells and rho nodes are not freed one by one; they go with the pool. The pool can be null here
  // when creation stopped halfway.
  if (t->pool != nullptr) free_plmr(t->pool);
}

// Compares (l1, o1) with (l2, o2): labels, then outputs, both unsigned.
int key_cmp(uint32_t l1, uint32_t o1, uint32_t l2, uint32_t o2) {
  // Compares instead of subtracting, since the difference of two unsigned values wraps: 0 minus 1
  // would come out as a huge positive number.
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  if (o1 != o2) return o1 < o2 ? -1 : 1;
  return 0;
}

// The signed output is read as unsigned wherever order matters, so an output of -1 counts as
// 4294967295 and sorts last among cells of one label.
uint32_t out_of(const tr_l143_cell* c) { return static_cast<uint32_t>(c->output); }

bool ends_text(uint8_t c) { return c == 0 || c == '\r' || c == '\n'; }

}  // namespace

// ---- cells ----

uint32_t label_tr_l143_cell(const tr_l143_cell* c) { return c->word >> 24; }
uint32_t arr_state_tr_l143_cell(const tr_l143_cell* c) { return c->word & 0xFFFFFFu; }
uint32_t set_arr_state_tr_l143_cell(tr_l143_cell* c, uint32_t state) {
  c->word = (c->word & 0xFF000000u) | (state & 0xFFFFFFu);
  return c->word & 0xFF000000u;
}
void set_label_tr_l143_cell(tr_l143_cell* c, uint32_t label) {
  c->word = (label & 0xFFu) << 24 | (c->word & 0xFFFFFFu);
}
// The sign is turned round because key_cmp looks from the given key towards the cell. Key ('a', 0)
// against a cell ('b', 0) gives -1 there and 1 here.
int compare_tr_l143_cell(const tr_l143_cell* c, uint32_t label, int32_t output) {
  return -key_cmp(label, static_cast<uint32_t>(output), label_tr_l143_cell(c), out_of(c));
}

// Label and arrival are cut to 8 and 24 bits without any error, so a caller that must refuse large
// targets checks first, as add_trans_tr_l143 does. The new cell takes over whatever *head pointed
// to, so passing the address of a cell's next field inserts in the middle of a list, and passing
// the null tail link appends.
tr_l143_cell* push_tr_l143_cell(tr_l143_cell** head, uint32_t label, int32_t output,
                                uint32_t arrival, plmr* pool) {
  void* m =
      pool != nullptr ? plmr_alloc(pool, sizeof(tr_l143_cell)) : mem_alloc(sizeof(tr_l143_cell));
  if (m == nullptr) return nullptr;
  auto* c = static_cast<tr_l143_cell*>(m);
  c->word = (label & 0xFFu) << 24 | (arrival & 0xFFFFFFu);
  c->output = output;
  c->next = *head;
  *head = c;
  return c;
}

tr_l143_cell* push_copy_tr_l143_cell(tr_l143_cell** head, const tr_l143_cell* cell, plmr* pool) {
  tr_l143_cell* c = push_tr_l143_cell(head, 0, cell->output, 0, pool);
  // The word is copied whole, label and target together, instead of being split and packed again;
  // the zeros passed above are only placeholders.
  if (c != nullptr) c->word = cell->word;
  return c;
}

tr_l143_cell* reverse_tr_l143_cells(tr_l143_cell** head) {
  tr_l143_cell* prev = nullptr;
  tr_l143_cell* cur = *head;
  while (cur != nullptr) {
    // The next pointer has to be saved before it is overwritten, or the rest of the list would be
    // lost.
    tr_l143_cell* next = cur->next;
    cur->next = prev;
    prev = cur;
    cur = next;
  }
  *head = prev;
  return nullptr;
}

// Must not be given cells that came from a pool: each one is handed to mem_free separately.
void free_tr_l143_cells(tr_l143_cell** head) {
  tr_l143_cell* c = *head;
  while (c != nullptr) {
    tr_l143_cell* next = c->next;
    mem_free(c);
    c = next;
  }
  *head = nullptr;
}

// ---- creation and release ----

TR_L143* new_tr_l143(uint32_t capacity) {
  // Capping before allocation keeps the stored capacity equal to what the tables really hold.
  capacity = std::min(capacity, MAX_TR_L143_STATES);
  auto* t = static_cast<TR_L143*>(mem_calloc(sizeof(TR_L143)));
  if (t == nullptr) return nullptr;
  // From here on each early return destroys the half-built record through the guard, so fields not
  // yet set must be null.
  tr_l143_own guard(t);
  t->output_kind = TR_L143_OUT_CHAR;
  t->props = new_fso_props(2);
  if (t->props == nullptr) return nullptr;
  tables tb;
  if (!alloc_tables(capacity, &tb)) return nullptr;
  t->state = tb.state;
  t->rho[0] = tb.rho0;
  t->rho[1] = tb.rho1;
  t->capacity = capacity;
  t->pool = new_plmr(pool_block);
  if (t->pool == nullptr) return nullptr;
  return guard.release();
}

// Ignores both the count and the owner, which suits the guard used while a transducer is still
// being built or read. The alphabet is freed through its own function pointer rather than
// released.
void destroy_tr_l143(TR_L143* t) {
  if (t == nullptr) return;
  free_members(t);
  if (t->output_alph != nullptr && t->output_alph->free != nullptr)
    t->output_alph->free(t->output_alph);
  if (t->output_dic != nullptr) free_alp_dic_d143(t->output_dic);
  mem_free(t);
}

void free_tr_l143(TR_L143* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  // Counts 0 and 1 both mean that no other holder is left, so a transducer that was never
  // referenced is freed by its first release.
  if (t->refcount > 1) {
    ref_drop(t->refcount);
    return;
  }
  if (t->output_alph != nullptr) release_alph_o(t->output_alph, owner);
  t->output_alph = nullptr;
  if (t->output_dic != nullptr) rm_alp_dic_d143(t->output_dic, owner);
  t->output_dic = nullptr;
  free_members(t);
  mem_free(t);
}

// The lists are unhooked before the pool is reset, so that no state is left pointing into memory
// the pool will hand out again. Only the first nb_states rows are visited, which is why the count
// is zeroed last. An attached output alphabet or dictionary stays attached.
void clear_tr_l143(TR_L143* t) {
  reset_fso_props(t->props);
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    t->state[i]->final_value = 0;
    t->state[i]->first = nullptr;
    t->rho[0][i] = nullptr;
    t->rho[1][i] = nullptr;
  }
  reset_plmr(t->pool);
  t->nb_states = 0;
  t->nb_transitions = 0;
}

// The new tables are allocated in full before the old ones are dropped, which is what leaves the
// transducer unchanged on failure. Cells do not move, so pointers to cells stay valid, but a
// pointer to a state record or to a rho head does not survive a growth.
int grow_tr_l143(TR_L143* t, uint32_t capacity) {
  capacity = std::min(capacity, MAX_TR_L143_STATES);
  if (capacity <= t->capacity) return 1;
  tables tb;
  if (!alloc_tables(capacity, &tb)) return 0;
  // Only rows below nb_states are carried over, so a caller that fills rows must raise nb_states
  // before growing again.
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    *tb.state[i] = *t->state[i];
    tb.rho0[i] = t->rho[0][i];
    tb.rho1[i] = t->rho[1][i];
  }
  tables old = tables_of(t);
  free_tables(old);
  t->state = tb.state;
  t->rho[0] = tb.rho0;
  t->rho[1] = tb.rho1;
  t->capacity = capacity;
  return 1;
}

// Copies the settings but no states or transitions; the result starts with nb_states 0.
TR_L143* new_tr_l143_like(const TR_L143* t, int flag) {
  if (!flag) return nullptr;
  TR_L143* c = new_tr_l143(t->capacity);
  if (c == nullptr) return nullptr;
  copy_fso_props(c->props, t->props);
  c->output_kind = t->output_kind;
  c->output_alph = t->output_alph;
  // Both transducers release the alphabet when they go: hold a reference.
  if (c->output_alph != nullptr && c->output_alph->owner == 0) ref_take(c->output_alph->refcount);
  c->output_dic = t->output_dic;
  if (c->output_dic != nullptr && c->output_dic->owner == 0) ref_take(c->output_dic->refcount);
  return c;
}

// ---- building ----

uint32_t add_state_trl143(TR_L143* t) {
  if (t->nb_states >= TR_L143_MAX_STATES || t->capacity >= MAX_TR_L143_STATES) {
    P_THROWF(MV_ERROR,
             "The number of states in a single automaton is bounded by MAX_TR_L143_STATES=%d, it "
             "is thus impossible to add a new state.\n",
             static_cast<int>(TR_L143_MAX_STATES));
    return t->nb_states;
  }
  if (t->capacity == 0) {
    // Doubling would leave a capacity of 0 at 0, so the first growth uses a fixed size.
    if (!grow_tr_l143(t, 10)) return t->nb_states;
  } else if (t->nb_states >= t->capacity - 1) {
    // The product is computed in 64 bits because twice a large 32-bit capacity could wrap before
    // the cap applies.
    uint64_t grown = std::min<uint64_t>(2ull * t->capacity, MAX_TR_L143_STATES);
    if (!grow_tr_l143(t, static_cast<uint32_t>(grown))) return t->nb_states;
  }
  uint32_t s = t->nb_states;
  t->state[s]->final_value = 0;
  t->state[s]->first = nullptr;
  t->rho[0][s] = nullptr;
  t->rho[1][s] = nullptr;
  return ++t->nb_states;
}

// Inserts through a pointer to the link, so the head and the middle of the list need no separate
// cases. The target is checked only against the 24-bit limit and not against nb_states, which lets
// a builder add transitions to states it creates later; the source state must already exist.
tr_l143_cell* add_trans_tr_l143(TR_L143* t, uint32_t state, uint32_t label, int32_t output,
                                uint32_t target) {
  if (target >= TR_L143_MAX_STATES) {
    P_THROWF(MV_ERROR, "Target state %u does not fit in a TR_L143 transition\n", target);
    return nullptr;
  }
  label &= 0xFFu;
  uint32_t out = static_cast<uint32_t>(output);
  tr_l143_cell** link = &t->state[state]->first;
  // Skips smaller keys. With ('a', 0) and ('b', 2) in the list, a new ('a', 5) stops at the link
  // to ('b', 2) and goes in between.
  while (*link != nullptr && key_cmp(label_tr_l143_cell(*link), out_of(*link), label, out) < 0)
    link = &(*link)->next;
  // Among equal keys a cell with the same target is returned and the transition count stays as it
  // is. Otherwise the loop ends after the last equal key, so the new cell follows the older ones.
  while (*link != nullptr && key_cmp(label_tr_l143_cell(*link), out_of(*link), label, out) == 0) {
    if (arr_state_tr_l143_cell(*link) == target) return *link;
    link = &(*link)->next;
  }
  tr_l143_cell* c = push_tr_l143_cell(link, label, output, target, t->pool);
  if (c == nullptr) return nullptr;
  ++t->nb_transitions;
  return c;
}

// The head is returned whether or not the value was already there, so null means only that the
// pool gave no memory.
tr_l143_rho* add_rho_tr_l143(TR_L143* t, uint32_t band, uint32_t state, uint32_t value) {
  tr_l143_rho*& head = t->rho[band][state];
  for (tr_l143_rho* r = head; r != nullptr; r = r->next)
    if (r->value == value) return head;
  auto* r = static_cast<tr_l143_rho*>(plmr_alloc(t->pool, sizeof(tr_l143_rho)));
  if (r == nullptr) return nullptr;
  r->value = value;
  r->next = head;
  head = r;
  return head;
}

// Each output is the number of words that come before those reached through its transition. For
// the words a, ab, b, state 0 gets a/0 and b/2 because two words start with a, and the final state
// after a gets b/1. The sums are then a = 0, ab = 1, b = 2. A failure after the clearing returns 0
// with t only partly filled.
int tr_l143_from_at_l13(TR_L143* t, AT_L13* a) {
  if (a->props->acyclic != FSO_YES) {
    P_THROWF(MV_WARNING, "The input automaton should be acyclic.\n");
    return 0;
  }
  std::unique_ptr<d_int, free_fn<free_d_int>> counts(new_d_int(a->nb_states + 1));
  // The counting comes before the clearing, so a failure here leaves t as it was.
  if (counts == nullptr || !count_words_per_state_at_l13(counts.get(), a)) return 0;
  clear_tr_l143(t);
  if (!grow_tr_l143(t, a->nb_states)) return 0;
  copy_fso_props_global(t->props, a->props);
  // This is the value apply_trans_to_file insists on before it will print sums.
  t->props->output_space = 1;
  t->props->functional = FSO_YES;
  t->props->ambiguous_transducer = FSO_NO;
  t->props->subsequential[0] = FSO_YES;
  for (uint32_t i = 0; i < a->nb_states; ++i) {
    // Any other result means the state was not added, and the transitions below would then be
    // attached to a row that does not exist.
    if (add_state_trl143(t) != i + 1) return 0;
    uint32_t type = a->state[i]->type;
    t->state[i]->final_value = type;
    // In a final state the word that ends there comes first and takes offset 0, so its transitions
    // start at 1.
    uint32_t o = type != 0 ? 1 : 0;
    for (const atl13_trans* tr = a->state[i]->first; tr != nullptr; tr = tr->next) {
      uint32_t target = arrival_atl13_trans(tr);
      if (add_trans_tr_l143(t, i, label_atl13_trans(tr), static_cast<int32_t>(o), target) ==
          nullptr)
        return 0;
      // Moves past all words that go through this target, so the next transition's range starts
      // where this one ends.
      o += static_cast<uint32_t>(get_d_int(counts.get(), target));
    }
  }
  t->output_kind = TR_L143_OUT_INT;
  return 1;
}

// ---- lookups ----

uint32_t lookup_tr_l143(const char* text, const TR_L143* t) {
  if (t->nb_states == 0) return MV_NONE;
  uint32_t state = 0;
  uint32_t sum = 0;
  // Bytes are read as unsigned so that values from 128 up can equal a label, which is between 0
  // and 255.
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); !ends_text(*p); ++p) {
    const tr_l143_cell* c = t->state[state]->first;
    while (c != nullptr && label_tr_l143_cell(c) != *p) c = c->next;
    if (c == nullptr) return MV_NONE;
    sum += out_of(c);
    state = arr_state_tr_l143_cell(c);
  }
  return t->state[state]->final_value != 0 ? sum : MV_NONE;
}

namespace {

// Appends one byte at *pos, growing the buffer by 100 bytes when the byte
// and a terminator would not fit.
bool put_byte(d_string* out, uint64_t* pos, uint32_t byte) {
  if (*pos + 2 > out->capacity && !resize_d_string(out, out->capacity + 100)) return false;
  out->buf[(*pos)++] = static_cast<char>(byte);
  return true;
}

}  // namespace

// Undoes the summing: at each state it takes the last transition whose output does not exceed the
// remainder, then subtracts that output. This needs outputs that rise along each list. With a/0
// and b/2 at the start and b/1 after a, number 1 takes a (remainder 1), then b (remainder 0),
// giving ab. On failure the buffer may already hold part of a word.
char* nb_to_dstring_tr_l143(d_string* out, uint32_t number, const TR_L143* t) {
  uint64_t pos = 0;
  uint32_t n = number;
  uint32_t state = 0;
  if (t->nb_states == 0) return nullptr;
  // A numbering transducer is acyclic: no path is longer than the state
  // count. The bound keeps a cyclic transducer from looping forever.
  uint64_t steps = 0;
  while (n != 0) {
    const tr_l143_cell* c = t->state[state]->first;
    // If even the first output is larger than the remainder, or no transition is left while
    // something remains, the number has no word. The step count is also tested here, before the
    // byte is written.
    if (c == nullptr || out_of(c) > n || ++steps > t->nb_states) {
      P_THROWF(MV_ERROR, "The remain (%d) is inconsistent with the state %d", static_cast<int>(n),
               static_cast<int>(state));
      return nullptr;
    }
    const tr_l143_cell* chosen = nullptr;
    const tr_l143_cell* prev = c;
    for (const tr_l143_cell* d = c->next; d != nullptr; prev = d, d = d->next) {
      // The first output that reaches the remainder settles the choice: an exact match is taken,
      // while a larger one means the number falls in the previous transition's range.
      if (out_of(d) >= n) {
        chosen = out_of(d) == n ? d : prev;
        break;
      }
    }
    if (chosen == nullptr) chosen = prev;  // the last transition
    if (!put_byte(out, &pos, label_tr_l143_cell(chosen))) return nullptr;
    n -= out_of(chosen);
    state = arr_state_tr_l143_cell(chosen);
  }
  // With nothing left to subtract, the word is the first one below this state, so first
  // transitions are followed until a final state. Number 0 comes straight here. The step count
  // carries on from the loop above, so both share one limit.
  while (t->state[state]->final_value == 0 && t->state[state]->first != nullptr) {
    if (++steps > t->nb_states) return nullptr;
    const tr_l143_cell* c = t->state[state]->first;
    if (!put_byte(out, &pos, label_tr_l143_cell(c))) return nullptr;
    state = arr_state_tr_l143_cell(c);
  }
  if (t->state[state]->final_value == 0) return nullptr;
  // Matters when no byte was put, since put_byte already keeps room for the terminator.
  if (pos + 1 > out->capacity && !resize_d_string(out, out->capacity + 100)) return nullptr;
  out->buf[pos] = 0;
  return out->buf;
}

// ---- applying to line files ----

void apply_trans_to_file(FILE* out, FILE* in, TR_L143* t, int with_input) {
  if (t->props->output_space != 1) {
    p_diag("%s", "I don't knwon the type of the output space in apply_trans_to_file.\n");
    return;
  }
  if (t->props->p_subsequentiality != 0) {
    p_diag("%s", "The transducer should be subsequential.\n");
    return;
  }
  apply_trans_to_lines_tr_l143(out, in, t, with_input);
}

// Does not look at the properties itself; a caller that wants them checked goes through
// apply_trans_to_file.
void apply_trans_to_lines_tr_l143(FILE* out, FILE* in, TR_L143* t, int with_input) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(1024));
  if (line == nullptr) return;
  // Whole lines of any length; blank lines (and the empty read that ends a
  // file) give nothing.
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    const char* l = get_d_string(line.get());
    uint32_t sum = lookup_tr_l143(l, t);
    if (sum == MV_NONE)
      fputs("OUT\n", out);
    else if (with_input)
      fprintf(out, "%s,%d\n", l, static_cast<int>(sum));
    else
      fprintf(out, "%d\n", static_cast<int>(sum));
  }
}

void apply_trans_n_to_string_file_tr_l143(FILE* out, FILE* in, TR_L143* t, int with_number) {
  if (t->output_kind != TR_L143_OUT_INT) {
    P_THROWF(MV_ERROR, "error 0\n");
    return;
  }
  std::unique_ptr<d_string, free_fn<free_d_string>> word(new_d_string(100));
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(1024));
  if (word == nullptr || line == nullptr) return;
  while (fgets_d_string(line.get(), in)) {
    if (length_d_string(line.get()) == 0) continue;
    // A line without a leading number gives 0 from strtol, and so asks for the first word.
    int number = static_cast<int>(strtol(get_d_string(line.get()), nullptr, 10));
    // The one buffer is reused for each line.
    clear_d_string(word.get());
    const char* w = nb_to_dstring_tr_l143(word.get(), static_cast<uint32_t>(number), t);
    if (with_number)
      fprintf(out, "%d,%s\n", number, w != nullptr ? w : "OUT");
    else
      fprintf(out, "%s\n", w != nullptr ? w : "OUT");
  }
}

// ---- files ----

int write_tr_l143(FILE* stream, const TR_L143* t) {
  // The list terminator doubles as the word "label 5, target 16113921": a
  // body holding that word would read back wrong, so refuse it up front.
  for (uint32_t i = 0; i < t->nb_states; ++i)
    for (const tr_l143_cell* c = t->state[i]->first; c != nullptr; c = c->next)
      if (c->word == MV_END) {
        P_THROWF(MV_ERROR,
                 "State %u has a transition that a TR_L143 file cannot store (label 5 to state "
                 "16113921)\n",
                 i);
        return 0;
      }
  write_two_u32(stream, BIN_OLD_HEADER, TR_L143_TAG);
  write_fso_props(stream, t->props);
  write_u32(stream, t->nb_states);
  // The reader compares this number with the cells it finds, so nb_transitions must match the
  // lists or the body will be rejected.
  write_u32(stream, t->nb_transitions);
  write_u32(stream, t->capacity);
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    write_u32(stream, t->state[i]->final_value);
    for (const tr_l143_cell* c = t->state[i]->first; c != nullptr; c = c->next) {
      write_u32(stream, c->word);
      write_u32(stream, out_of(c));
    }
    write_u32(stream, MV_END);
    for (int b = 0; b < 2; ++b) {
      // Rho lists are written with a count in front instead of a terminator, because a rho value
      // may be any 32-bit number.
      uint32_t n = 0;
      for (const tr_l143_rho* r = t->rho[b][i]; r != nullptr; r = r->next) ++n;
      write_u32(stream, n);
      for (const tr_l143_rho* r = t->rho[b][i]; r != nullptr; r = r->next)
        write_u32(stream, r->value);
    }
  }
  write_u32(stream, t->output_kind);
  if (t->output_kind == TR_L143_OUT_ALPH) return write_alph_o(stream, t->output_alph) != 0 ? 1 : 0;
  if (t->output_kind == TR_L143_OUT_STRING)
    return t->output_dic != nullptr ? write_alp_dic_d143(stream, t->output_dic) : 0;
  return 1;
}

namespace {

TR_L143* bad_body() {
  P_THROWF(MV_ERROR, "Incorrect TR_L143 body\n");
  return nullptr;
}

}  // namespace

// Reads into guarded objects, so each early return frees what was built so far. Failed reads set a
// flag on the reader; the loops stop on it and one test after them reports the bad body.
TR_L143* read_tr_l143(FILE* stream) {
  if (!check_magic(stream, BIN_OLD_HEADER, TR_L143_TAG)) {
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  fso_props* props = read_fso_props(stream);
  if (props == nullptr) return nullptr;
  std::unique_ptr<fso_props, free_fn<free_fso_props>> props_guard(props);
  stream_reader r = make_stream_reader(stream);
  uint32_t n = 0, nt = 0, capacity = 0;
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &nt);
  sr_read_u32(&r, &capacity);
  // Each state takes at least four words, each transition two.
  if (r.failed || props->nb_bands != 2 || n > TR_L143_MAX_STATES || !sr_check_count(&r, n, 16) ||
      !sr_check_count(&r, nt, 8))
    return bad_body();
  // The stored capacity only reserves room: never less than the states, and
  // never so much more that a short file could demand a huge table.
  uint64_t room = 2ull * n + 65536;
  // With 10 states and a stored capacity of 1000000, room is 65556 and that becomes the capacity.
  // With 100 states and a stored capacity of 50, the result is 100.
  capacity = static_cast<uint32_t>(std::max<uint64_t>(n, std::min<uint64_t>(capacity, room)));
  // Tables grow with the states actually read, so that a count taken from
  // a short stream whose size is unknown allocates nothing large.
  TR_L143* t = new_tr_l143(std::min<uint32_t>(capacity, 1024));
  if (t == nullptr) return nullptr;
  tr_l143_own guard(t);
  // The fresh properties made by new_tr_l143 are replaced by those read, so they have to be freed
  // first.
  free_fso_props(t->props);
  t->props = props_guard.release();
  uint64_t seen = 0;
  for (uint32_t i = 0; i < n && !r.failed; ++i) {
    // Doubles up to the final capacity: for 5000 the sizes are 1024, 2048, 4096, 5000.
    if (i >= t->capacity &&
        !grow_tr_l143(t, static_cast<uint32_t>(std::min<uint64_t>(2ull * t->capacity, capacity))))
      return nullptr;
    // Raised state by state because grow_tr_l143 copies only rows below nb_states; setting it once
    // at the end would lose the states already read.
    t->nb_states = i + 1;
    uint32_t value = 0;
    sr_read_u32(&r, &value);
    t->state[i]->final_value = value;
    tr_l143_cell** tail = &t->state[i]->first;
    const tr_l143_cell* prev = nullptr;
    for (;;) {
      uint32_t word = 0, output = 0;
      if (!sr_read_u32(&r, &word) || word == MV_END) break;
      if (!sr_read_u32(&r, &output)) break;
      // Targets name states of the body; lists keep the (label, output)
      // order that lookups and rank walks rely on.
      if ((word & 0xFFFFFFu) >= n || ++seen > nt ||
          (prev != nullptr &&
           key_cmp(label_tr_l143_cell(prev), out_of(prev), word >> 24, output) > 0)) {
        r.failed = 1;
        break;
      }
      // The tail link is null, so pushing there appends and keeps the order of the stream without
      // searching the list. Label and target arrive already packed, so the word is stored whole
      // afterwards.
      tr_l143_cell* c = push_tr_l143_cell(tail, 0, static_cast<int32_t>(output), 0, t->pool);
      if (c == nullptr) return nullptr;
      c->word = word;
      tail = &c->next;
      prev = c;
    }
    for (int b = 0; b < 2 && !r.failed; ++b) {
      uint32_t count = 0;
      if (!sr_read_u32(&r, &count) || !sr_check_count(&r, count, 4)) {
        r.failed = 1;
        break;
      }
      tr_l143_rho** rtail = &t->rho[b][i];
      for (uint32_t k = 0; k < count; ++k) {
        auto* node = static_cast<tr_l143_rho*>(plmr_alloc(t->pool, sizeof(tr_l143_rho)));
        if (node == nullptr) return nullptr;
        node->value = 0;
        node->next = nullptr;
        if (!sr_read_u32(&r, &node->value)) break;
        *rtail = node;
        rtail = &node->next;
      }
    }
  }
  uint32_t kind = 0;
  sr_read_u32(&r, &kind);
  // A body with fewer transitions than announced is refused here; one with more was stopped in the
  // loop.
  if (r.failed || seen != nt) return bad_body();
  if (!grow_tr_l143(t, capacity)) return nullptr;
  t->nb_states = n;
  t->nb_transitions = nt;
  t->output_kind = kind;
  switch (kind) {
    case TR_L143_OUT_CHAR:
    case TR_L143_OUT_INT:
      break;
    case TR_L143_OUT_ALPH: {
      alph_o* a = read_alph_o_fs(stream);
      if (a == nullptr) return nullptr;
      // The transducer becomes a holder of the alphabet, matching the release in free_tr_l143. The
      // dictionary below is treated the same way.
      ref_take(a->refcount);
      t->output_alph = a;
      break;
    }
    case TR_L143_OUT_STRING: {
      ALP_DIC_D143* d = read_alp_dic_d143(stream);
      if (d == nullptr) return nullptr;
      ref_take(d->refcount);
      t->output_dic = d;
      break;
    }
    default:
      return bad_body();
  }
  return guard.release();
}

uint64_t size_tr_l143(const TR_L143* t) {
  // The 40 bytes are an 8-byte state pointer, a 16-byte record and two 8-byte rho heads.
  uint64_t n = sizeof(TR_L143) + 40ull * t->capacity + plmr_size(t->pool) +
               serialized_size_fso_props(t->props);
  if (t->output_alph != nullptr && t->output_alph->serialized_size != nullptr)
    n += t->output_alph->serialized_size(t->output_alph);
  if (t->output_dic != nullptr) n += size_alp_dic_d143(t->output_dic);
  return n;
}

// Checks order and targets but accepts exact duplicates of a cell, since equal keys pass; the rho
// lists are not looked at.
int verify_tr_l143(const TR_L143* t) {
  if (t->nb_states > t->capacity || t->props == nullptr || t->props->nb_bands != 2) return 0;
  uint64_t count = 0;
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    const tr_l143_cell* prev = nullptr;
    for (const tr_l143_cell* c = t->state[i]->first; c != nullptr; prev = c, c = c->next) {
      if (arr_state_tr_l143_cell(c) >= t->nb_states) return 0;
      if (prev != nullptr) {
        int k = key_cmp(label_tr_l143_cell(prev), out_of(prev), label_tr_l143_cell(c), out_of(c));
        if (k > 0) return 0;
      }
      ++count;
    }
  }
  return count == t->nb_transitions ? 1 : 0;
}

// ---- text ----

void display_tr_l143(FILE* stream, TR_L143* t, int level) {
  fputs("TRANSDUCER OF TYPE TR_L143.\n\n", stream);
  if (level == 0 || level == 3) {
    fputs("--- PROPERTIES-----------.\n", stream);
    display_fso_props(stream, t->props);
  }
  if (level >= 0 && level <= 2) {
    fprintf(stream, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(t->nb_states));
    fprintf(stream, "SIZE OF STATE TAB : %d.\n", static_cast<int>(t->capacity));
    fprintf(stream, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(t->nb_transitions));
  }
  if (level != 0 && level != 1) return;
  fputs("---  STATES  -----------.\n", stream);
  fprintf(stream, "(%d : NOT TERMINAL; %d : TERMINAL)\n", 0, 5);
  // May be null when memory runs out; the branches that need it are then skipped and the raw
  // output number is printed.
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(100));
  for (uint32_t i = 0; i < t->nb_states; ++i) {
    fprintf(stream, "[%d,%d]:", static_cast<int>(i), static_cast<int>(t->state[i]->final_value));
    for (const tr_l143_cell* c = t->state[i]->first; c != nullptr; c = c->next) {
      int label = static_cast<int>(label_tr_l143_cell(c));
      int target = static_cast<int>(arr_state_tr_l143_cell(c));
      if (t->output_kind == TR_L143_OUT_INT) {
        fprintf(stream, "-%c,%d->%d,", label, c->output, target);
      } else if (t->output_kind == TR_L143_OUT_CHAR) {
        fprintf(stream, "-%c,%c->%d,", label, c->output & 0xFF, target);
      } else if (t->output_kind == TR_L143_OUT_STRING && t->output_dic != nullptr &&
                 text != nullptr) {
        // An id without a string clears the buffer, as otherwise the previous transition's text
        // could be printed again.
        if (get_str_alp_dic_d143(text.get(), nullptr, out_of(c), t->output_dic) == MV_NONE)
          clear_d_string(text.get());
        fprintf(stream, "-%c,%s->%d,", label, get_d_string(text.get()), target);
      } else if (t->output_alph != nullptr && text != nullptr) {
        string_of_id_alph_o(t->output_alph, text.get(), out_of(c));
        fprintf(stream, "-%c,%s->%d,", label, get_d_string(text.get()), target);
      } else {
        fprintf(stream, "-%c,%u->%d,", label, out_of(c), target);
      }
    }
    fputc('\n', stream);
  }
}

void print_tr_l143(TR_L143* t) { display_tr_l143(stdout, t, 1); }
