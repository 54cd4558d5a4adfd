/*
 * Keeps user dictionaries as two-band automata, where every step of a word pairs its typed byte
 * with the byte the speller's gene map gives for it. Words enter one by one or from a text file,
 * or a finished automaton is read from a stream. A set groups dictionaries and answers lookups
 * from one union automaton covering the active ones. Activation extends that union, deactivation
 * rebuilds it from those still active, and a word added to an active dictionary is also put into a
 * separate union. Automata are shared by reference count, so the union may be a dictionary's own
 * automaton.
 */
#include "mvspell/user_dic.h"

#include <cstring>
#include <string>
#include <utility>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/tr_l143.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_engine.h"
#include "mvspell/speller_text.h"
#include "mvspell/speller_word_engine.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint32_t USER_DIC_TYPE = 43949283;
constexpr uint32_t USER_DIC_FINAL = 5;

// Passes null through, so a fresh allocation can be taken first and tested afterwards, as
// new_words_fso does.
void take(FSOBJECT* f) {
  if (f != nullptr) ref_take_unowned(f->refcount, f->owner);
}

FSOBJECT* new_words_fso() {
  FSOBJECT* f = new_tr_l143_fso_with_capacity(100, TR_L143_OUT_CHAR);
  take(f);
  return f;
}

// The union of a and b in a new automaton (one reference), or null.
FSOBJECT* union_of(user_dic_set* set, FSOBJECT* a, FSOBJECT* b) {
  // The pair table is created at the first union and kept in the set, so later unions reuse it;
  // free_user_dic_set releases it.
  if (set->pairs == nullptr) set->pairs = new_pair_lset(100);
  FSOBJECT* u = new_words_fso();
  if (u == nullptr || set->pairs == nullptr) {
    free_fso(u);
    return nullptr;
  }
  unify_into_fso(u, a, b, set->pairs);
  return u;
}

// Adds the path with the speller engine's cursor of f and its label
// buffer (an automaton of more bands than the buffer holds gets a cursor of
// its own). The last state, or FSO_NONE.
uint32_t add_path_speller(const speller* sp, FSOBJECT* f, const uint32_t* labels) {
  speller_engine* e = sp->engine;
  constexpr uint32_t room = sizeof e->path_buffer / sizeof e->path_buffer[0];
  if (f->spaceDim(f) > room) return add_path_fso(f, 0, labels, USER_DIC_FINAL);
  // The cursor and the path buffer belong to the speller's engine, so two adds through the same
  // speller must not overlap.
  void* cursor = cursor_speller_engine(e, f);
  if (cursor == nullptr) return FSO_NONE;
  return add_path_with_buffer_fso(f, 0, labels, USER_DIC_FINAL, cursor, e->path_buffer);
}

}  // namespace

// Takes its own reference to the automaton. On null nothing was taken, and the caller still has to
// free fso, as new_user_dic and read_user_dic do.
user_dic* new_user_dic_from_fso(FSOBJECT* fso) {
  auto* d = static_cast<user_dic*>(mem_calloc(sizeof(user_dic)));
  if (d == nullptr) return nullptr;
  d->fso = fso;
  take(fso);
  d->from_file = 1;
  return d;
}

user_dic* new_user_dic() {
  FSOBJECT* f = new_tr_l143_fso_with_capacity(100, TR_L143_OUT_CHAR);
  if (f == nullptr) return nullptr;
  user_dic* d = new_user_dic_from_fso(f);
  if (d == nullptr) {
    free_fso(f);
    return nullptr;
  }
  d->from_file = 0;
  return d;
}

// A count of 0 or 1 destroys the record whatever the owner; above that only the matching owner
// lowers it. With refcount 2 and owner 0, a first call with 0 leaves 1 and a second one frees.
void free_user_dic(user_dic* dic, int32_t owner) {
  if (dic == nullptr) return;
  if (dic->refcount <= 1) {
    free_fso(dic->fso);
    mem_free(dic);
  } else if (owner == dic->owner) {
    --dic->refcount;
  }
}

// Forces the count to 0 so that the release below destroys the record even if other holders were
// counted; none of them may use it afterwards.
void free_parts_user_dic(user_dic* dic) {
  if (dic == nullptr) return;
  dic->refcount = 0;
  free_user_dic(dic, dic->owner);
}

user_dic* read_user_dic(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t tag = 0;
  if (!sr_read_u32(&r, &tag)) {
    P_THROWF(MV_ERROR, "Incorrect user dictionary\n");
    return nullptr;
  }
  FSOBJECT* f = read_fsobject(stream);
  if (f == nullptr) return nullptr;
  // Words are stored as pairs of labels, hence exactly two bands. The function pointers are tested
  // because the walks below call them without checking.
  if (f->spaceDim == nullptr || f->spaceDim(f) != 2 || f->getTransX == nullptr ||
      f->firstTransX == nullptr || f->labelsX == nullptr || f->stateType == nullptr) {
    free_fso(f);
    P_THROWF(MV_ERROR, "Incorrect user dictionary\n");
    return nullptr;
  }
  user_dic* d = new_user_dic_from_fso(f);
  if (d == nullptr) free_fso(f);
  return d;
}

int write_user_dic(FILE* stream, const user_dic* dic) {
  write_u32(stream, USER_DIC_TYPE);
  // The automaton must follow the type word directly, which is the order read_user_dic consumes
  // them in. A failed write of the type word itself shows up only in the ferror test.
  if (!dic->fso->write(dic->fso, stream)) return 0;
  return std::ferror(stream) ? 0 : 1;
}

// Returns the dictionary's word count in every case, so a caller detects a rejected word by the
// count staying the same.
uint32_t add_word_user_dic(user_dic* dic, user_dic_set* set, const char* typed, const speller* sp) {
  std::string mapped(typed);
  map_bytes_speller(sp->map_to, mapped.data());
  const char* word = mapped.c_str();
  const size_t n = mapped.size();
  if (n == 0 || n > SPELLER_MAX_WORD) return dic->nb_words;
  std::unique_ptr<d_string, free_fn<free_d_string>> code(new_d_string(n + 2));
  std::unique_ptr<d_string, free_fn<free_d_string>> work(new_d_string(n + 2));
  // The two bands are interleaved by index, so the code must have exactly one byte for each byte
  // of the word; any other length rejects the word.
  if (code == nullptr || work == nullptr ||
      !map_word_gene_map_fso(code.get(), word, sp->core->gene_map, 1, work.get()) ||
      length_d_string(code.get()) != n)
    return dic->nb_words;
  std::vector<uint32_t> labels;
  for (size_t i = 0; i < n; ++i) {
    // The cast keeps bytes above 127 positive: where char is signed, 0xE9 would otherwise become
    // the label 0xFFFFFFE9. For the word "ab" with code "xy" the labels are a, x, b, y, FSO_END,
    // FSO_END.
    labels.push_back(static_cast<unsigned char>(word[i]));
    labels.push_back(static_cast<unsigned char>(get_d_string(code.get())[i]));
  }
  labels.push_back(FSO_END);
  labels.push_back(FSO_END);
  if (add_path_speller(sp, dic->fso, labels.data()) == FSO_NONE) return dic->nb_words;
  ++dic->nb_words;
  // When the union is this dictionary's own automaton the word is already in it. An inactive
  // dictionary is skipped, since activation brings in its words.
  if (dic->active != 0 && set != nullptr && set->union_fso != nullptr && set->union_fso != dic->fso)
    add_path_speller(sp, set->union_fso, labels.data());
  return dic->nb_words;
}

// No set is passed because the new dictionary belongs to none yet. Empty lines and words that
// add_word_user_dic rejects are skipped without stopping the load.
user_dic* load_text_user_dic(FILE* stream, const speller* sp) {
  user_dic* d = new_user_dic();
  if (d == nullptr) return nullptr;
  std::string line;
  while (read_text_line_speller(stream, line))
    if (!line.empty()) add_word_user_dic(d, nullptr, line.c_str(), sp);
  return d;
}

void write_words_user_dic(FILE* out, const user_dic* dic) {
  if (dic->nb_words == 0) return;
  FSOBJECT* f = dic->fso;
  // Depth-first over the (acyclic) automaton with an explicit stack of
  // transition cursors; each cursor is a copy of the kind's buffer.
  const uint32_t size = f->sizeTransX(f);
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::vector<uint8_t>> stack;
  std::string word;
  uint32_t labels[4] = {0, 0, 0, 0};
  // Prints before descending, so "car" comes out before "cart". An empty stack entry means that
  // the state has no transitions left to follow.
  auto push_state = [&](uint32_t s) {
    if (f->stateType(f, s) != 0) std::fprintf(out, "%s\n", word.c_str());
    fso_trans_buf* t = f->firstTransX(f, buf, s);
    stack.emplace_back();
    if (t != nullptr)
      stack.back().assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
  };
  if (f->nb_states > 0) push_state(0);
  // The root has a cursor but no letter, so a word of SPELLER_MAX_WORD bytes needs one cursor more
  // than its length. A deeper path ends the whole listing.
  while (!stack.empty() && stack.size() <= SPELLER_MAX_WORD + 1) {
    if (stack.back().empty()) {
      stack.pop_back();
      if (!word.empty()) word.pop_back();
      continue;
    }
    // All levels share buf: the label and target must be read before nextTransX moves it, and the
    // advanced cursor saved before push_state overwrites it.
    std::memcpy(buf, stack.back().data(), size);
    f->labelsX(f, labels, buf);
    const uint32_t target = f->arrStateX(f, buf);
    if (f->nextTransX(f, buf) != nullptr)
      stack.back().assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
    else
      stack.back().clear();
    word.push_back(static_cast<char>(labels[0]));
    push_state(target);
  }
  f->freeTransX(f, buf);
}

// ---- sets ----

user_dic_set* new_user_dic_set() {
  auto* s = new user_dic_set;
  s->dics.reserve(5);
  return s;
}

void free_user_dic_set(user_dic_set* set, int32_t owner) {
  if (set == nullptr) return;
  if (set->refcount >= 2) {
    if (owner == set->owner) --set->refcount;
    return;
  }
  // Slots emptied by remove_user_dic_set are null, which free_user_dic ignores.
  for (user_dic* d : set->dics) free_user_dic(d, 0);
  free_fso(set->union_fso);
  if (set->pairs != nullptr) free_pair_lset(set->pairs);
  delete set;
}

void free_parts_user_dic_set(user_dic_set* set) {
  if (set == nullptr) return;
  set->refcount = 0;
  free_user_dic_set(set, set->owner);
}

// The returned index is the dictionary's handle in the other set calls; the first one added gets
// 0. It joins without touching the union until it is activated.
uint32_t add_user_dic_set(user_dic_set* set, user_dic* dic) {
  if (dic->owner == 0) ++dic->refcount;
  set->dics.push_back(dic);
  set->active_flags.push_back(0);
  return set->count++;
}

void activate_user_dic_set(user_dic_set* set, uint32_t index) {
  if (index >= set->count || set->dics[index] == nullptr || set->dics[index]->active != 0) return;
  user_dic* d = set->dics[index];
  if (set->union_fso == nullptr) {
    // A single active dictionary needs no copy: the set shares its automaton, and words added
    // later are visible at once.
    set->union_fso = d->fso;
    take(d->fso);
  } else {
    FSOBJECT* u = union_of(set, set->union_fso, d->fso);
    // Nothing has been changed yet at this point, so a failed union leaves the set as it was and
    // the dictionary inactive.
    if (u == nullptr) return;
    free_fso(set->union_fso);
    set->union_fso = u;
  }
  d->active = 1;
  set->active_flags[index] = 1;
  ++set->nb_active;
}

// Returns 0 for an index out of range or an emptied slot, and 1 when the dictionary was already
// inactive.
int deactivate_user_dic_set(user_dic_set* set, uint32_t index) {
  if (index >= set->count || set->dics[index] == nullptr) return 0;
  if (set->dics[index]->active == 0) return 1;
  if (index == set->current)
    for (uint32_t i = 0; i < set->count; ++i)
      if (i != index && set->dics[i] != nullptr && set->dics[i]->active != 0) {
        set->current = i;
        break;
      }
  // Words cannot simply be taken out of a union, since another dictionary may hold them too, so it
  // is rebuilt. With 0, 1 and 2 active, dropping 1 starts from the automaton of 0 and unites it
  // with that of 2.
  free_fso(set->union_fso);
  set->union_fso = nullptr;
  set->dics[index]->active = 0;
  set->active_flags[index] = 0;
  --set->nb_active;
  for (uint32_t i = 0; i < set->count; ++i) {
    user_dic* d = set->dics[i];
    if (d == nullptr || d->active == 0) continue;
    if (set->union_fso == nullptr) {
      set->union_fso = d->fso;
      take(d->fso);
    } else {
      FSOBJECT* u = union_of(set, set->union_fso, d->fso);
      free_fso(set->union_fso);
      set->union_fso = u;
      if (u == nullptr) break;
    }
  }
  return 1;
}

int remove_user_dic_set(user_dic_set* set, uint32_t index) {
  if (index >= set->count || set->dics[index] == nullptr || set->dics[index]->active == 0) return 0;
  // Deactivation must come first, because it still reads the record and releases the union's share
  // of its automaton.
  deactivate_user_dic_set(set, index);
  free_user_dic(set->dics[index], 0);
  // The slot is emptied rather than erased, so the indexes of the other dictionaries stay valid.
  set->dics[index] = nullptr;
  return 0;
}

uint64_t display_memory_user_dic_set(FILE* stream, const user_dic_set* set) {
  auto fso_bytes = [](FSOBJECT* f) -> uint64_t {
    return f != nullptr && f->serializedSize != nullptr ? f->serializedSize(f) : 0;
  };
  // The union is counted when it is an automaton of its own, not the one
  // active dictionary's, which its line counts.
  bool own_union = set->union_fso != nullptr;
  for (const user_dic* d : set->dics)
    if (d != nullptr && d->fso == set->union_fso) own_union = false;
  // Capacities are counted instead of sizes, because reserved room occupies memory too.
  uint64_t total = sizeof(user_dic_set) + set->dics.capacity() * sizeof(user_dic*) +
                   set->active_flags.capacity() +
                   (set->pairs != nullptr ? size_pair_lset_image(set->pairs) : 0) +
                   (own_union ? fso_bytes(set->union_fso) : 0);
  std::fprintf(stream, "MEMORY FOR USER_DIC_SET.\n");
  std::fprintf(stream, "The structure itself:%d.\n", static_cast<int>(total));
  std::fprintf(stream, "FOR EACH USER DICTIONARY:\n");
  for (uint32_t i = 0; i < set->count; ++i) {
    const user_dic* d = set->dics[i];
    if (d == nullptr) continue;
    const uint64_t n = sizeof(user_dic) + fso_bytes(d->fso);
    std::fprintf(stream, "%d\t%d.\n", static_cast<int>(i), static_cast<int>(n));
    total += n;
  }
  std::fprintf(stream, "Total for USER_DIC_SET:%d.\n", static_cast<int>(total));
  return std::ferror(stream) ? 0 : total;
}

// Searches depth-first over pairs of word position and state. Bytes are compared as given, without
// the map_to pass that add_word_user_dic applies before storing.
int accepts_user_dic_set(const user_dic_set* set, const char* word, uint32_t budget) {
  FSOBJECT* f = set->union_fso;
  if (f == nullptr || f->nb_states == 0) return 0;
  const size_t n = std::strlen(word);
  const uint32_t eps = f->epsilon != nullptr ? f->epsilon(f) : FSO_NONE;
  std::vector<std::pair<size_t, uint32_t>> todo{{0, 0}};
  uint32_t pushed = 0;
  fso_trans_buf* buf = f->getTransX(f);
  uint32_t labels[4] = {0, 0, 0, 0};
  int found = 0;
  // The budget limits the pairs pushed, which also stops a cycle of epsilon transitions. Reaching
  // it ends the search before the last pair is examined: "ab" on a plain path pushes 2 pairs, so
  // it needs a budget of at least 3.
  while (!todo.empty() && !found && pushed < budget) {
    const auto [k, s] = todo.back();
    todo.pop_back();
    if (k == n) {
      found = f->stateType(f, s) != 0;
      continue;
    }
    for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr && pushed < budget;
         t = f->nextTransX(f, t)) {
      f->labelsX(f, labels, t);
      // Only the typed band decides; the mapped byte in labels[1] is ignored. An epsilon
      // transition changes the state but keeps the position.
      if (labels[0] == static_cast<unsigned char>(word[k])) {
        todo.push_back({k + 1, f->arrStateX(f, t)});
        ++pushed;
      } else if (labels[0] == eps) {
        todo.push_back({k, f->arrStateX(f, t)});
        ++pushed;
      }
    }
  }
  f->freeTransX(f, buf);
  return found;
}
