// The term dictionary of a full-text index (vix_alph) as a generic alphabet
// (alph_o), so that automata and matchers of the question and concept
// searches work on the index's own term ids: an alphabet id is the term id.
//
// The adapter's slots: size (the dictionary's term count), find_or_add (the
// dictionary's lookup with adding; on a frozen or mapped dictionary the
// dictionary raises code 0 "can't modify serialized alph\n" and the slot
// gives 100000000), find (lookup without adding: 100000000 for a missing
// term, the dictionary unchanged), string_of_id (the term's text, or an
// empty string for an id without text; gives the id), release and free.
// There is no write slot: no reader knows an adapter's file form, so
// write_alph_o refuses it (code 0) and writes nothing; save the dictionary
// itself (vix_alph_save) instead.
//
// References: the adapter takes a count on the dictionary when the
// dictionary's owner is 0 and drops that count when the adapter goes.
// release (owner): with a count below 2 the adapter releases the dictionary
// and is freed; otherwise a matching owner drops one count and a foreign
// owner changes nothing.
//
// Thread safety: as the dictionary's (lookups without adding may be shared).
#ifndef MVIX_VIX_VIX_ALPH_ALPH_O_H
#define MVIX_VIX_VIX_ALPH_ALPH_O_H

#include <cstddef>
#include <cstdint>

#include "mvdt/alph_o.h"

struct vix_alph;

inline constexpr uint32_t VIX_ALPH_ALPH_O_TAG = 1546234238;

// The adapter over dict (count 0, owner 0), or null when memory ran out.
alph_o* new_vix_alph_alph_o(vix_alph* dict);

// The compact alphabet record: the alph_o header and its first seven
// operation slots, laid out as in alph_o.
struct compact_alph_record {
  int32_t refcount;
  int32_t owner;
  uint32_t tag;
  void* impl;
  decltype(alph_o::size) size;
  decltype(alph_o::find_or_add) find_or_add;
  decltype(alph_o::find) find;
  decltype(alph_o::string_of_id_to_buf) string_of_id_to_buf;
  decltype(alph_o::string_of_id) string_of_id;
  decltype(alph_o::self_alph) self_alph;
  decltype(alph_o::write) write;
};
static_assert(offsetof(compact_alph_record, impl) == offsetof(alph_o, impl));
static_assert(offsetof(compact_alph_record, size) == offsetof(alph_o, size));
static_assert(offsetof(compact_alph_record, write) == offsetof(alph_o, write));
static_assert(sizeof(compact_alph_record) == 24 + 7 * 8);

// A zeroed compact record (free with mem_free), or null when memory ran
// out.
compact_alph_record* new_compact_alph_o();

#endif  // MVIX_VIX_VIX_ALPH_ALPH_O_H
