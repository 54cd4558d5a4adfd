// The rtn record, its file, its printing and its making from a rule
// automaton.
#include "mvcfg/rtn.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mvcfg/rtn_internal.h"
#include "mvdt/alph_o.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Builds, owns, checks, saves and reloads the record that pairs a rule automaton with symbol
// tables indexed by alphabet id. rtn_from_fso marks the labels leaving state 0 as networks,
// interns bracket symbols for them and finishes with add_root_rtn, which puts a new root network
// on top. The flag array, both bracket tables and the root refer to ids in the automaton's band 0
// alphabet, so they are meaningful only with that alphabet. write_rtn and read_rtn share one field
// order and must change together. A failure while building or reading drops the partly filled
// record through its unique_ptr.
uint32_t* new_u32_array(uint32_t n, uint32_t fill) {
  auto* a = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * sizeof(uint32_t) + 4));
  if (a != nullptr) std::fill(a, a + n, fill);
  return a;
}

// Grows the flag array to n bytes (new bytes `fill`). 0 when memory ran out.
int grow_flags(rtn* r, uint32_t n, uint8_t fill) {
  // The array only grows. With 4 flags and n = 6, entries 0 to 3 keep their values and entries 4
  // and 5 get `fill`.
  if (n <= r->terminal_flags_length) return 1;
  // The result is kept apart from r->terminal_flags, so on failure the record still has its old
  // array and length.
  auto* f = static_cast<uint8_t*>(mem_realloc(r->terminal_flags, n));
  if (f == nullptr) return 0;
  std::fill(f + r->terminal_flags_length, f + n, fill);
  r->terminal_flags = f;
  r->terminal_flags_length = n;
  return 1;
}

// 0 also stands for a null alphabet or one without a size slot; read_rtn relies on this to reject
// ids when there is no alphabet.
uint32_t alph_size(alph_o* a) { return a != nullptr && a->size != nullptr ? a->size(a) : 0; }

}  // namespace

// An empty result covers a null alphabet, MV_NONE, an id without a string and lack of memory, so a
// caller cannot tell these apart.
std::string rtn_symbol_name(alph_o* a, uint32_t id) {
  if (a == nullptr || id == MV_NONE) return std::string();
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(32));
  if (!s) return std::string();
  if (string_of_id_alph_o(a, s.get(), id) == MV_NONE) return std::string();
  return std::string(get_d_string(s.get()), length_d_string(s.get()));
}

// Visits only band 0 labels and cannot be stopped early, so callers wanting the first hit keep a
// flag of their own. The callers here change the automaton only after the walk has ended, not from
// inside visit.
void for_each_trans_fso(FSOBJECT* fso, uint32_t state,
                        const std::function<void(uint32_t, uint32_t)>& visit) {
  fso_trans_buf* buf = FSO_getTransX(fso);
  if (buf == nullptr) return;
  for (fso_trans_buf* t = FSO_firstTransX(fso, buf, state); t != nullptr;
       t = FSO_nextTransX(fso, t)) {
    uint32_t label = fso->labelX(fso, t, 0);
    visit(label, FSO_arrStateX(fso, t));
  }
  FSO_freeTransX(fso, buf);
}

// Shares the longest prefix found by taking the first matching transition at each state, without
// backtracking. With a path a b present, the labels a c reuse the state after a and add one state
// for c. An empty label list only sets the type of `state`.
uint32_t add_labels_path_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t type) {
  uint32_t cur = state;
  size_t i = 0;
  for (; labels[i] != FSO_END; ++i) {
    uint32_t next = FSO_NONE;
    for_each_trans_fso(fso, cur, [&](uint32_t label, uint32_t arrival) {
      if (next == FSO_NONE && label == labels[i]) next = arrival;
    });
    // i stays at the first unmatched label, where the second loop goes on.
    if (next == FSO_NONE) break;
    cur = next;
  }
  for (; labels[i] != FSO_END; ++i) {
    const uint32_t s = FSO_addState(fso) - 1;  // addState returns the new count
    FSO_addTrans(fso, cur, &labels[i], s);
    cur = s;
  }
  FSO_setStateType(fso, cur, type);
  return cur;
}

rtn* new_rtn() {
  auto* r = static_cast<rtn*>(mem_calloc(sizeof(rtn)));
  if (r == nullptr) return nullptr;
  // The zeroed record would otherwise name symbol 0, a valid id, as its root and any symbol.
  r->root = MV_NONE;
  r->any_symbol = MV_NONE;
  return r;
}

void free_rtn(rtn* r, int32_t owner) {
  if (r == nullptr) return;
  if (!ref_release_owned(r->refcount, r->owner, owner)) return;
  if (r->fso != nullptr && r->fso->release != nullptr) r->fso->release(r->fso, 0);
  mem_free(r->terminal_flags);
  mem_free(r->close_bracket);
  mem_free(r->open_bracket);
  mem_free(r);
}

int is_terminal_rtn(const rtn* r, uint32_t id) {
  // The length test comes first and guards the access; a record without flags therefore reports
  // every id as terminal.
  return id >= r->terminal_flags_length || r->terminal_flags[id] != 0;
}

// With d = 5 states and final state f = 3, the added path is 0 -NROOT-> 5 -old root-> 6 -"$"-> 3.
// Without a usable f, a state 7 of type 5 is added as the end.
uint32_t add_root_rtn(rtn* r, const char* new_root_name, const char* end_symbol) {
  FSOBJECT* fso = r->fso;
  alph_o* a = FSO_getAlph(fso, 0);
  // A rule automaton trimmed to nothing still needs its initial state.
  if (fso->nb_states == 0) FSO_addState(fso);
  const uint32_t d = fso->nb_states;
  // The first final state without outgoing transitions ends the new network.
  uint32_t f = MV_NONE;
  for (uint32_t s = 0; s < d && f == MV_NONE; ++s) {
    if (FSO_stateType(fso, s) == 0) continue;
    bool has_out = false;
    for_each_trans_fso(fso, s, [&](uint32_t, uint32_t) { has_out = true; });
    if (!has_out) f = s;
  }
  const uint32_t e = find_or_add_alph_o(a, end_symbol);
  const uint32_t n = find_or_add_alph_o(a, new_root_name);
  // Keeps nb_symbols equal to bracket_count, since rtn_from_fso sizes the tables for two more
  // symbols.
  r->nb_symbols += 2;
  if (!grow_flags(r, std::max(e, n) + 1, 1)) return MV_NONE;
  r->terminal_flags[e] = 1;
  r->terminal_flags[n] = 0;
  const uint32_t old_root = r->root;
  FSO_addState(fso);
  FSO_addState(fso);
  // Detects an automaton that did not take the two states, before any transition refers to them.
  if (fso->nb_states != d + 2) return MV_NONE;
  FSO_addTrans(fso, 0, &n, d);
  FSO_addTrans(fso, d, &old_root, d + 1);
  if (f != MV_NONE) {
    FSO_addTrans(fso, d + 1, &e, f);
  } else {
    FSO_addState(fso);
    FSO_addTrans(fso, d + 1, &e, d + 2);
    FSO_setStateType(fso, d + 2, 5);
  }
  r->root = n;
  return n;
}

rtn* rtn_from_fso(FSOBJECT* fso, const char* root_name, char open_char, char close_char) {
  alph_o* a = FSO_getAlph(fso, 0);
  if (a == nullptr || a->find_or_add == nullptr || a->string_of_id == nullptr) {
    P_THROWF(MV_ERROR, "The grammar automaton has no string alphabet");
    return nullptr;
  }
  std::unique_ptr<rtn, rtn_release> r(new_rtn());
  if (!r) return nullptr;
  r->fso = fso;
  // Taken before any later failure return, because freeing r releases fso.
  ref_take_unowned(fso->refcount, fso->owner);
  r->root = find_or_add_alph_o(a, root_name);
  r->any_symbol = find_or_add_alph_o(a, "?");
  // Read after the root name and "?" are interned, so both have a flag entry.
  r->nb_symbols = alph_size(a);
  // Everything starts as a terminal; the walk from state 0 then clears the flag of each label
  // found there. A root name without such a transition stays a terminal.
  if (!grow_flags(r.get(), r->nb_symbols, 1)) return nullptr;
  for_each_trans_fso(fso, 0, [&](uint32_t label, uint32_t) {
    if (label < r->terminal_flags_length) r->terminal_flags[label] = 0;
  });
  // Bracket symbols of every network; their ids come after the grammar's.
  std::vector<uint32_t> close, open;
  // nb_symbols stays fixed while the loop adds symbols to the alphabet, so the new bracket symbols
  // get no brackets themselves. One entry is pushed per id, MV_NONE for terminals, to keep the
  // vectors indexed by id. With "(" and ")", a network NP gets "NP)" and "(NP".
  for (uint32_t i = 0; i < r->nb_symbols; ++i) {
    if (r->terminal_flags[i] != 0) {
      close.push_back(MV_NONE);
      open.push_back(MV_NONE);
      continue;
    }
    const std::string name = rtn_symbol_name(a, i);
    close.push_back(find_or_add_alph_o(a, (name + close_char).c_str()));
    open.push_back(find_or_add_alph_o(a, (std::string(1, open_char) + name).c_str()));
  }
  const uint32_t n = alph_size(a);
  r->nb_symbols = n;
  // The two extra entries cover the ids that add_root_rtn may add for "$" and NROOT; they stay
  // MV_NONE. With n = 12 these are entries 12 and 13.
  r->bracket_count = n + 2;
  r->close_bracket = new_u32_array(n + 2, MV_NONE);
  r->open_bracket = new_u32_array(n + 2, MV_NONE);
  if (r->close_bracket == nullptr || r->open_bracket == nullptr) return nullptr;
  std::copy(close.begin(), close.end(), r->close_bracket);
  std::copy(open.begin(), open.end(), r->open_bracket);
  if (add_root_rtn(r.get(), "NROOT", "$") == MV_NONE) return nullptr;
  return r.release();
}

void set_fso_rtn(rtn* r, FSOBJECT* fso) {
  uint32_t largest = 0;
  bool any = false;
  for (uint32_t s = 0; s < fso->nb_states; ++s)
    for_each_trans_fso(fso, s, [&](uint32_t label, uint32_t) {
      largest = std::max(largest, label);
      any = true;
    });
  // Label 9 needs 10 flags. An automaton without transitions leaves the array alone, and a largest
  // label of MV_NONE is not used as a size.
  if (any && largest != MV_NONE) grow_flags(r, largest + 1, 0);
  // The new reference is taken before the old automaton is released, which matters when both are
  // the same object.
  ref_take_unowned(fso->refcount, fso->owner);
  FSOBJECT* old = r->fso;
  r->fso = fso;
  if (old != nullptr && old->release != nullptr) old->release(old, 0);
}

int assert_rtn(rtn* r) {
  if (r->fso == nullptr) {
    P_THROWF(MV_ERROR, "rtn without automaton");
    return 0;
  }
  if (!assert_struct_fsobject(r->fso)) return 0;
  // Counting the walked transitions catches a stored count that disagrees with the per-state
  // lists; arrivals must also be existing states.
  uint64_t walked = 0;
  bool arrivals_ok = true;
  for (uint32_t s = 0; s < r->fso->nb_states; ++s)
    for_each_trans_fso(r->fso, s, [&](uint32_t, uint32_t arrival) {
      ++walked;
      if (arrival >= r->fso->nb_states) arrivals_ok = false;
    });
  if (!arrivals_ok || walked != r->fso->nb_transitions) {
    P_THROWF(MV_ERROR, "rtn automaton: %llu transitions walked, %u counted",
             static_cast<unsigned long long>(walked), r->fso->nb_transitions);
    return 0;
  }
  // Null arrays are accepted when their length is 0, as in a record from new_rtn.
  if ((r->terminal_flags_length > 0 && r->terminal_flags == nullptr) ||
      (r->bracket_count > 0 && (r->close_bracket == nullptr || r->open_bracket == nullptr))) {
    P_THROWF(MV_ERROR, "rtn arrays missing");
    return 0;
  }
  return 1;
}

// ---- file ----

int write_rtn(FILE* stream, rtn* r) {
  if (r->fso == nullptr || r->fso->write == nullptr) return 0;
  write_u32(stream, RTN_FILE_TYPE);
  write_u32(stream, RTN_VERSION);
  write_u32(stream, r->nb_symbols);
  write_u32(stream, r->root);
  write_u32(stream, r->any_symbol);
  write_u32(stream, r->terminal_flags_length);
  if (r->terminal_flags_length > 0 &&
      fwrite(r->terminal_flags, 1, r->terminal_flags_length, stream) != r->terminal_flags_length)
    return 0;
  write_u32(stream, r->bracket_count);
  if (write_u32_array(stream, r->close_bracket, r->bracket_count) != r->bracket_count ||
      write_u32_array(stream, r->open_bracket, r->bracket_count) != r->bracket_count)
    return 0;
  // The write slot puts the kind tag first; read_fsobject reads it back.
  if (!r->fso->write(r->fso, stream)) return 0;
  // The results of the write_u32 calls are not tested one by one; the stream's error flag reports
  // their failures here.
  return ferror(stream) ? 0 : 1;
}

namespace {
rtn* bad_rtn(const char* message) {
  // The message goes through "%s", so a percent sign in it would not be read as a format.
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "read_rtn", "%s", message);
  return nullptr;
}
}  // namespace

rtn* read_rtn(FILE* stream) {
  stream_reader in = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&in, &type) || type != RTN_FILE_TYPE) return bad_rtn("Incorrect file type");
  if (!sr_read_u32(&in, &version) || version != RTN_VERSION) return bad_rtn("Unknown version");
  std::unique_ptr<rtn, rtn_release> r(new_rtn());
  if (!r) return nullptr;
  uint32_t flags = 0;
  sr_read_u32(&in, &r->nb_symbols);
  sr_read_u32(&in, &r->root);
  sr_read_u32(&in, &r->any_symbol);
  sr_read_u32(&in, &flags);
  // One test covers the four reads above. The count is checked against the stream before it
  // decides an allocation.
  if (in.failed || !sr_check_count(&in, flags, 1)) return bad_rtn("Incorrect rtn body");
  if (flags > 0) {
    r->terminal_flags = static_cast<uint8_t*>(mem_alloc(flags));
    if (r->terminal_flags == nullptr) return nullptr;
    r->terminal_flags_length = flags;
    if (!sr_read_bytes(&in, r->terminal_flags, flags)) return bad_rtn("Incorrect rtn body");
  }
  uint32_t brackets = 0;
  // Each bracket entry takes 8 bytes in the file: 4 in the close table and 4 in the open table.
  if (!sr_read_u32(&in, &brackets) || !sr_check_count(&in, brackets, 8))
    return bad_rtn("Incorrect rtn body");
  // With a count of 0 new_u32_array still asks for 4 bytes, so null here means that memory ran
  // out.
  r->close_bracket = new_u32_array(brackets, MV_NONE);
  r->open_bracket = new_u32_array(brackets, MV_NONE);
  if (r->close_bracket == nullptr || r->open_bracket == nullptr) return nullptr;
  r->bracket_count = brackets;
  for (uint32_t i = 0; i < brackets; ++i) sr_read_u32(&in, &r->close_bracket[i]);
  for (uint32_t i = 0; i < brackets; ++i) sr_read_u32(&in, &r->open_bracket[i]);
  if (in.failed) return bad_rtn("Incorrect rtn body");
  r->fso = read_fsobject(stream);
  if (r->fso == nullptr) return nullptr;
  ref_take_unowned(r->fso->refcount, r->fso->owner);
  // Every stored id must name a symbol of the automaton's alphabet.
  const uint32_t n = alph_size(FSO_getAlph(r->fso, 0));
  auto bad_id = [n](uint32_t id) { return id != MV_NONE && id >= n; };
  // MV_NONE passes as "no symbol". Without an alphabet n is 0 and any other id fails; the explicit
  // null test catches the case where all ids are MV_NONE.
  if (bad_id(r->root) || bad_id(r->any_symbol) || FSO_getAlph(r->fso, 0) == nullptr ||
      std::any_of(r->close_bracket, r->close_bracket + brackets, bad_id) ||
      std::any_of(r->open_bracket, r->open_bracket + brackets, bad_id))
    return bad_rtn("Incorrect rtn body");
  return r.release();
}

// A root id without an automaton prints an empty name, since names come from the automaton's
// alphabet.
void display_rtn(FILE* stream, rtn* r) {
  fprintf(stream, "RTN of type rtn\n");
  if (r->root == MV_NONE)
    fprintf(stream, "NO ROOT\n");
  else
    fprintf(stream, "Root : %s\n",
            r->fso != nullptr ? rtn_symbol_name(FSO_getAlph(r->fso, 0), r->root).c_str() : "");
  fprintf(stream, "THE AUTOMATON:\n");
  if (r->fso != nullptr) display_fso(stream, r->fso, 1);
}

void print_rtn(rtn* r) { display_rtn(stdout, r); }
