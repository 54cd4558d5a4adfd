/*
 * Gives consecutive ids to sequences of tokens and turns ids back into text. A text is cut at the
 * separator, each piece gets an id from the dictionary, and the resulting list, ended by MV_END,
 * is walked through a trie whose states hold the sequence id plus one. For the way back, offsets
 * and store keep the lists end to end. The trie's alphabet object wraps the dictionary that the
 * record itself holds, so creating, writing, reading and freeing must treat the two together. Text
 * and id lookups use the record's work list and work string, so even lookups change the record and
 * must not run at the same time.
 */
#include "mvfs/alp4.h"

#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Releases what a record holds, as release_alp4 does at the last count; also
// used on records left incomplete by new_alp4 and read_alp4.
void release_members(alp4* r) {
  if (r->dic != nullptr) rm_alp_dic_d143(r->dic, 0);
  free_d_int(r->values);
  free_d_int(r->offsets);
  free_d_int(r->store);
  if (r->trie != nullptr) free_at_l44(r->trie, 0);
  free_d_int(r->work_list);
  if (r->work_string != nullptr) free_d_string(r->work_string);
  mem_free(r);
}

using alp4_guard = std::unique_ptr<alp4, free_fn<release_members>>;

// d_int holds signed values, while token ids and MV_END are compared as unsigned.
const uint32_t* list_of(const d_int* a) { return reinterpret_cast<const uint32_t*>(a->data); }

// The trie state reached by the longest prefix of tokens; *used is the number
// of tokens read (tokens[*used] is MV_END for a complete walk).
uint32_t walk(const AT_L44* trie, const uint32_t* tokens, size_t* used) {
  // The walk starts at state 0, so the trie must have at least one state. If only 4 7 is stored,
  // the list 4 9 stops with used at 1 in the state after 4; an empty list stays at state 0 with
  // used at 0.
  uint32_t s = 0;
  size_t i = 0;
  for (; tokens[i] != MV_END; ++i) {
    const at_l44_trans* t = trie->state[s]->first;
    // Lists are sorted by label.
    while (t != nullptr && t->label < tokens[i]) t = t->next;
    if (t == nullptr || t->label != tokens[i]) break;
    s = t->arrival;
  }
  *used = i;
  return s;
}

// Fills the work list with the token ids of text (MV_END at the end). False
// when a token could not be had (the dictionary raised).
bool split(const char* text, alp4* r) {
  d_int* list = r->work_list;
  uint32_t n = 0;
  // A separator of 0 turns cutting off: the whole text is one token. Otherwise two separators in a
  // row give an empty token between them, so with a blank "a  b" has three tokens. An empty text
  // gives a list of MV_END alone.
  const char sep = static_cast<char>(r->separator);
  if (*text != 0) {
    const char* p = text;
    for (;;) {
      const char* q = sep != 0 ? std::strchr(p, sep) : nullptr;
      const size_t len = q != nullptr ? static_cast<size_t>(q - p) : std::strlen(p);
      if (!set_bytes_d_string(r->work_string, p, len)) return false;
      const char* piece = get_d_string(r->work_string);
      // Present tokens are looked up first, so that a locked dictionary only
      // refuses texts with new tokens.
      uint32_t id = find_alp_dic_d143(nullptr, piece, r->dic, nullptr);
      if (id == MV_NONE) id = in_add_alp_dic_d143(nullptr, piece, r->dic);
      if (id == MV_NONE) return false;
      if (set_d_int(list, n++, static_cast<int32_t>(id)) == nullptr) return false;
      if (q == nullptr) break;
      p = q + 1;
      if (*p == 0) break;  // a trailing separator ends the text
    }
  }
  return set_d_int(list, n, static_cast<int32_t>(MV_END)) != nullptr;
}

void refuse_file(int line) {
  P_THROWF(MV_ERROR, "[%s,%d] error 0 read_alp4.\nThe file is of incorrect type.", __FILE__, line);
}

// The consistency a record must have before any lookup may index its
// tables with what it holds.
bool consistent(const alp4* r) {
  // next_id must stay below MV_NONE, which is the answer for "no id" and could not also name a
  // sequence.
  if (r->first_id > r->next_id || r->next_id >= MV_NONE ||
      r->nb_sequences != r->next_id - r->first_id)
    return false;
  const uint32_t n = r->nb_sequences;
  if (r->values != nullptr && r->values->capacity < n) return false;
  if (r->offsets->capacity < n || r->store_length > r->store->capacity) return false;
  const uint32_t* store = list_of(r->store);
  // Each list must start inside the used part of the store, name only tokens the dictionary has,
  // and meet MV_END before store_length. A store of 4 7 END 2 END with length 5 and offsets 0 and
  // 3 passes; with length 4 the second list has no end.
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t at = static_cast<uint32_t>(r->offsets->data[k]);
    if (at >= r->store_length) return false;
    while (at < r->store_length && store[at] != MV_END) {
      if (store[at] >= r->dic->nb_strings) return false;
      ++at;
    }
    if (at == r->store_length) return false;  // no end of list
  }
  const AT_L44* t = r->trie;
  if (t->nb_states == 0) return false;
  for (uint32_t s = 0; s < t->nb_states; ++s) {
    // Type 0 marks a state where no sequence ends, and type t stands for id t - 1. With first_id
    // 10 and next_id 12 the types 11 and 12 are accepted.
    const uint32_t type = t->state[s]->type;
    if (type != 0 && (type - 1 < r->first_id || type - 1 >= r->next_id)) return false;
  }
  return true;
}

// ---- alphabet object slots ----

alp4* rec(alph_o* a) { return static_cast<alp4*>(a->impl); }

uint32_t slot_size(alph_o* a) { return rec(a)->next_id; }
uint32_t slot_find_or_add(alph_o* a, const char* text) {
  return add_text_alp4(nullptr, text, rec(a));
}
uint32_t slot_find(alph_o* a, const char* text) { return find_text_alp4(nullptr, text, rec(a)); }
uint32_t slot_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  return get_str_alp4(out, nullptr, id, rec(a));
}
int slot_write(alph_o* a, FILE* fp) {
  // write_alp4 writes the same two words again, so the pair stands twice in an object's file.
  // read_alp4 takes one pair, so the outer one must have been read before it is called.
  write_two_u32(fp, BIN_OLD_HEADER, ALP4_TAG);
  return write_alp4(fp, rec(a)) && flush_checked_file(fp);
}
alph_o* slot_base_alph(alph_o* a) { return alp_dic_d143_as_alph_o(rec(a)->dic); }
void slot_release(alph_o* a, int32_t owner) {
  // The object and the record have separate counts. The object's last release gives up one
  // reference to the record, which lives on if others hold it.
  if (a->refcount < 2) {
    release_alp4(rec(a), owner);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}
// Ignores both counts: the record and its dictionary go at once, whoever else refers to them.
void slot_free(alph_o* a) {
  free_alp4(rec(a));
  mem_free(a);
}

}  // namespace

// ---- creation and release ----

alp4* new_alp4(uint32_t n, ALP_DIC_D143* dic, int with_values) {
  // Until r.release() at the end the guard owns the record, so each early return gives back
  // whatever was built so far.
  alp4_guard r(static_cast<alp4*>(mem_calloc(sizeof(alp4))));
  if (r == nullptr) return nullptr;
  r->separator = static_cast<uint8_t>(ALP4_DEFAULT_SEPARATOR);
  if (dic == nullptr) {
    dic = new_alp_dic_d143(100);
    if (dic == nullptr) return nullptr;
  }
  // This reference is the one release_members returns with owner 0. It is taken before r->dic is
  // set, so the guard cannot return a reference that was never taken.
  if (dic->owner == 0) ref_take(dic->refcount);
  r->dic = dic;
  r->trie = new_at_l44(10 * n);
  if (r->trie == nullptr) return nullptr;
  alph_o* a = alp_dic_d143_as_alph_o(dic);
  if (a == nullptr) return nullptr;
  set_alph_at_l44(r->trie, a);
  // The call returns the new number of states, so 1 means that the root is state 0, where walk
  // starts.
  if (add_state_at_l44(r->trie) != 1) return nullptr;
  r->trie->props->tree = FSO_YES;
  if (with_values) {
    r->values = new_d_int(n);
    if (r->values == nullptr) return nullptr;
  }
  r->offsets = new_d_int(n);
  r->store = new_d_int(2 * n);
  r->work_list = new_d_int(1000);
  r->work_string = new_d_string(100);
  if (r->offsets == nullptr || r->store == nullptr || r->work_list == nullptr ||
      r->work_string == nullptr)
    return nullptr;
  return r.release();
}

void release_alp4(alp4* r, int32_t owner) {
  if (r == nullptr || owner != r->owner) return;
  // A new record has count 0, so its first release frees it, just as with a count of 1.
  if (r->refcount > 1) {
    ref_drop(r->refcount);
    return;
  }
  release_members(r);
}

// Frees the record without looking at its count or owner, and the dictionary with it, whereas
// release_alp4 only gives up a reference to the dictionary.
void free_alp4(alp4* r) {
  if (r == nullptr) return;
  alph_o* a = nullptr;
  if (r->trie != nullptr) {
    a = r->trie->alph;
    // Detached first, so that the trie is destroyed without its alphabet, which is then freed
    // separately below.
    r->trie->alph = nullptr;
    destroy_at_l44(r->trie);
  }
  // The trie's alphabet wraps the dictionary: its free operation frees the
  // dictionary, which must be freed only once.
  const bool wraps_dic = a != nullptr && a->impl == r->dic && a->free != nullptr;
  if (a != nullptr && a->free != nullptr) a->free(a);
  if (r->dic != nullptr && !wraps_dic) free_alp_dic_d143(r->dic);
  free_d_int(r->values);
  free_d_int(r->offsets);
  free_d_int(r->store);
  free_d_int(r->work_list);
  if (r->work_string != nullptr) free_d_string(r->work_string);
  mem_free(r);
}

// ---- ids ----

uint32_t add_sequence_alp4(uint32_t* value, const uint32_t* tokens, alp4* r) {
  size_t used;
  uint32_t s = walk(r->trie, tokens, &used);
  // Both tests are needed: a complete walk may end in a state of type 0 when the list is only a
  // prefix of a longer sequence. It then gets an id below without any new state.
  if (tokens[used] == MV_END && r->trie->state[s]->type != 0) {
    const uint32_t id = r->trie->state[s]->type - 1;
    // For a known sequence value is an output and the stored value stays as it was; for a new one
    // *value is the input that is stored.
    if (value != nullptr && r->values != nullptr)
      *value = static_cast<uint32_t>(r->values->data[id - r->first_id]);
    return id;
  }
  // A new sequence: the rest of the path as a chain of new states.
  for (size_t i = used; tokens[i] != MV_END; ++i) {
    // The new state's index is the number of states before the call. If a later step fails, the
    // states added so far remain with type 0, so lookups do not report them as sequences and no id
    // is used up.
    const uint32_t next = r->trie->nb_states;
    if (add_state_at_l44(r->trie) != next + 1) return MV_NONE;
    if (!add_trans_at_l44(r->trie, s, tokens[i], next)) return MV_NONE;
    s = next;
  }
  size_t len = used;
  while (tokens[len] != MV_END) ++len;
  const uint32_t id = r->next_id;
  // The tables are indexed from first_id, not by the id itself.
  const uint32_t k = id - r->first_id;
  // Grow every table before the sequence is recorded, so that a failure
  // leaves no id without its entries.
  if ((r->values != nullptr && !ensure_d_int(r->values, k + 1)) ||
      !ensure_d_int(r->offsets, k + 1) ||
      !ensure_d_int(r->store, static_cast<uint32_t>(r->store_length + len + 1)))
    return MV_NONE;
  r->trie->state[s]->type = id + 1;
  ++r->next_id;
  ++r->nb_sequences;
  if (r->values != nullptr)
    r->values->data[k] = static_cast<int32_t>(value != nullptr ? *value : ALP4_DEFAULT_VALUE);
  // With store_length 3, the list 4 9 END has len 2: its offset is 3, three entries are copied
  // with the end mark, and store_length becomes 6.
  r->offsets->data[k] = static_cast<int32_t>(r->store_length);
  std::memcpy(r->store->data + r->store_length, tokens, (len + 1) * sizeof(uint32_t));
  r->store_length += static_cast<uint32_t>(len + 1);
  return id;
}

uint32_t find_sequence_alp4(uint32_t* value, const uint32_t* tokens, alp4* r) {
  size_t used;
  const uint32_t s = walk(r->trie, tokens, &used);
  if (tokens[used] != MV_END || r->trie->state[s]->type == 0) return MV_NONE;
  const uint32_t id = r->trie->state[s]->type - 1;
  if (value != nullptr && r->values != nullptr)
    *value = static_cast<uint32_t>(r->values->data[id - r->first_id]);
  return id;
}

uint32_t add_text_alp4(uint32_t* value, const char* text, alp4* r) {
  if (!split(text, r)) return MV_NONE;
  return add_sequence_alp4(value, list_of(r->work_list), r);
}

uint32_t find_text_alp4(uint32_t* value, const char* text, alp4* r) {
  // Looking up a text may add its new tokens to the dictionary, since split does so for both
  // callers; the sequence itself is not added.
  if (!split(text, r)) return MV_NONE;
  return find_sequence_alp4(value, list_of(r->work_list), r);
}

uint32_t get_sequence_alp4(const uint32_t** tokens, uint32_t* value, uint32_t id, alp4* r) {
  if (r->first_id != 0) {
    // Records read with a first id other than 0 do not hold the lists of
    // the ids below it, and their own lists are not addressed by id here.
    P_THROWF(MV_ERROR, "TODO get_str_alp_dic_d143\n");
    return MV_NONE;
  }
  if (id < r->first_id) return 0;
  if (id >= r->next_id) return MV_NONE;
  const uint32_t* store = list_of(r->store);
  uint32_t at = static_cast<uint32_t>(r->offsets->data[id - r->first_id]);
  uint32_t n = 0;
  // The end mark is copied too, so an empty sequence still gives a list of one entry. The caller
  // gets a pointer into the work list, which the next text or id lookup overwrites.
  do {
    if (set_d_int(r->work_list, n++, static_cast<int32_t>(store[at])) == nullptr) return MV_NONE;
  } while (store[at++] != MV_END);
  if (tokens != nullptr) *tokens = list_of(r->work_list);
  if (value != nullptr && r->values != nullptr)
    *value = static_cast<uint32_t>(r->values->data[id - r->first_id]);
  return id;
}

uint32_t get_str_alp4(d_string* out, uint32_t* value, uint32_t id, alp4* r) {
  clear_d_string(out);
  const uint32_t* tokens;
  const uint32_t res = get_sequence_alp4(&tokens, value, id, r);
  if (res == MV_NONE || id < r->first_id) return res;
  for (size_t i = 0; tokens[i] != MV_END; ++i) {
    if (i > 0) add_char_d_string(out, static_cast<char>(r->separator));
    // The work string is overwritten for each token, so out must be a different string. The
    // separator goes only between tokens, so a text added with a trailing separator comes back
    // without it.
    get_str_alp_dic_d143(r->work_string, nullptr, tokens[i], r->dic);
    cat_bytes_d_string(out, get_d_string(r->work_string), length_d_string(r->work_string));
  }
  return res;
}

// Stored sequences are token ids and do not change. Later texts are cut at the new separator, and
// old sequences are joined with it when read back.
void set_separator_alp4(alp4* r, char separator) { r->separator = static_cast<uint8_t>(separator); }

// ---- files and text ----

int write_alp4(FILE* fp, alp4* r) {
  write_two_u32(fp, BIN_OLD_HEADER, ALP4_TAG);
  if (!write_alp_dic_d143(fp, r->dic)) return 0;
  write_u8(fp, r->separator);
  write_u32(fp, r->next_id);
  write_u32(fp, r->first_id);
  write_u32(fp, r->nb_sequences);
  // read_alp4 reads this word and ignores its value, but it must stay in place to keep the parts
  // after it aligned.
  write_u32(fp, 0);
  // The trie's alphabet is the dictionary, already written: leave it out.
  alph_o* a = r->trie->alph;
  r->trie->alph = nullptr;
  int ok = write_at_l44(fp, r->trie);
  // Put back before the result is tested, so a failed write leaves the record usable.
  r->trie->alph = a;
  if (!ok) return 0;
  if (r->values != nullptr) {
    write_u32(fp, ALP4_VALUES_MARKER);
    if (!write_d_int(fp, r->values)) return 0;
  } else {
    write_u32(fp, 0);
  }
  if (!write_d_int(fp, r->offsets) || !write_d_int(fp, r->store)) return 0;
  write_u32(fp, r->store_length);
  // The results of the single-word writes above are not tested one by one; the stream's error flag
  // covers them.
  return ferror(fp) ? 0 : 1;
}

alp4* read_alp4(FILE* fp) {
  stream_reader sr = make_stream_reader(fp);
  uint32_t first_word, tag;
  // Only the tag decides; the first word is read to move past it and is not compared.
  if (!sr_read_u32(&sr, &first_word) || !sr_read_u32(&sr, &tag) || tag != ALP4_TAG) {
    refuse_file(__LINE__);
    return nullptr;
  }
  alp4_guard r(static_cast<alp4*>(mem_calloc(sizeof(alp4))));
  if (r == nullptr) return nullptr;
  r->dic = read_alp_dic_d143(fp);
  if (r->dic == nullptr) return nullptr;
  if (r->dic->owner == 0) ref_take(r->dic->refcount);

  // Made anew after each part that another function has read from fp, since the stream has moved
  // on meanwhile.
  sr = make_stream_reader(fp);
  uint8_t sep;
  uint32_t reserved;
  if (!sr_read_u8(&sr, &sep) || !sr_read_u32(&sr, &r->next_id) || !sr_read_u32(&sr, &r->first_id) ||
      !sr_read_u32(&sr, &r->nb_sequences) || !sr_read_u32(&sr, &reserved)) {
    refuse_file(__LINE__);
    return nullptr;
  }
  r->separator = sep;

  r->trie = read_at_l44(fp);
  if (r->trie == nullptr) return nullptr;
  alph_o* a = alp_dic_d143_as_alph_o(r->dic);
  if (a == nullptr) return nullptr;
  // The trie was written without its alphabet, so the dictionary read above is attached again.
  set_alph_at_l44(r->trie, a);

  sr = make_stream_reader(fp);
  uint32_t marker;
  if (!sr_read_u32(&sr, &marker)) {
    refuse_file(__LINE__);
    return nullptr;
  }
  // Any other marker means a record without values, and r->values stays null.
  if (marker == ALP4_VALUES_MARKER) {
    r->values = read_d_int(fp);
    if (r->values == nullptr) return nullptr;
  }
  r->offsets = read_d_int(fp);
  if (r->offsets == nullptr) return nullptr;
  r->store = read_d_int(fp);
  if (r->store == nullptr) return nullptr;
  sr = make_stream_reader(fp);
  if (!sr_read_u32(&sr, &r->store_length)) {
    refuse_file(__LINE__);
    return nullptr;
  }
  // Needs the dictionary, trie, offsets and store in place, so it runs last; later lookups index
  // these tables without checking again.
  if (!consistent(r.get())) {
    refuse_file(__LINE__);
    return nullptr;
  }
  r->work_list = new_d_int(100);
  r->work_string = new_d_string(100);
  if (r->work_list == nullptr || r->work_string == nullptr) return nullptr;
  return r.release();
}

void print_alp4(FILE* stream, alp4* r) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(100));
  if (s == nullptr) return;
  // Ids are taken from 0, so a record whose first_id is not 0 stops at the first one and prints
  // nothing.
  for (uint32_t id = 0; id < r->next_id; ++id) {
    uint32_t value = 0;
    if (get_str_alp4(s.get(), &value, id, r) == MV_NONE) return;
    if (r->values != nullptr)
      std::fprintf(stream, "%s : %d\n", get_d_string(s.get()), static_cast<int32_t>(value));
    else
      std::fprintf(stream, "%s\n", get_d_string(s.get()));
  }
}

// ---- as an alphabet object ----

constexpr alph_slots kAlp4Slots = {
    .size = slot_size,
    .find_or_add = slot_find_or_add,
    .find = slot_find,
    .string_of_id = slot_string_of_id,
    .write = slot_write,
    .base_alph = slot_base_alph,
    .release = slot_release,
    .free = slot_free,
};

alph_o* alp4_as_alph_o(alp4* r) {
  // No reference is taken: the object takes over the caller's, and slot_release gives it up.
  alph_o* a = new_alph_o_with_slots(ALP4_TAG, r, kAlp4Slots);
  if (a == nullptr) return nullptr;
  return a;
}

alph_o* read_alp4_as_alph_o(FILE* fp) {
  alp4* r = read_alp4(fp);
  if (r == nullptr) return nullptr;
  alph_o* a = alp4_as_alph_o(r);
  // Without an object nobody else holds the record; passing its own owner makes the owner test in
  // release_alp4 succeed.
  if (a == nullptr) release_alp4(r, r->owner);
  return a;
}
