// Internal helpers shared by the MUL_HF sources: decoding one state's type
// and transitions from the state stream, and the wrapper record of the
// finite-state object. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvzp/code_o.h"
#include "mvzp/reg_mapping.h"

namespace mul_hf_detail {

// The wrapper: the object record followed by the getAlph cache (one alphabet
// per band, made at the first getAlph of a band without a stored alphabet).
// The object record comes first, so the block is freed like any record.
struct surface {
  FSOBJECT fso;
  alph_o** cache;  // nb_bands entries, or null before the first use
};

inline MUL_HF* rec(FSOBJECT* f) { return static_cast<MUL_HF*>(f->underlying); }

// The transition cursor: source, target, position of the next transition,
// end of the state, then one label per band (16 + 4b bytes).
struct cursor {
  uint32_t source;
  uint32_t target;
  uint32_t next;
  uint32_t end;
  uint32_t labels[1];  // nb_bands entries
};
inline constexpr uint32_t CURSOR_HEAD = 16;
static_assert(offsetof(cursor, labels) == CURSOR_HEAD);

// Decodes the transition of `source` at bit position p into labels[0..b-1]
// and *target; returns the position after it. Every code reads inside the
// vector whatever its bits (positions beyond it read as 0).
inline uint64_t decode_trans(const MUL_HF* m, uint32_t source, uint64_t p, uint32_t* labels,
                             uint32_t* target) {
  uint32_t len = 0;
  const uint32_t b = m->nb_bands;
  for (uint32_t j = 0; j < b; ++j) {
    const code_o* c = m->label_codes[j];
    labels[j] = static_cast<uint32_t>(c->decode(c, m->stream, static_cast<uint32_t>(p), &len));
    p += len;
  }
  const code_o* t = m->target_code;
  const int32_t d = t->decode_signed(t, m->stream, static_cast<uint32_t>(p), &len);
  *target = source + static_cast<uint32_t>(d);
  return p + len;
}

// Decodes the type at the start of state i; its bits go to *len.
inline uint32_t decode_type(const MUL_HF* m, uint32_t i, uint32_t* len) {
  const code_o* c = m->type_code;
  return static_cast<uint32_t>(c->decode(c, m->stream, value_reg_mapping(i, m->positions), len));
}

}  // namespace mul_hf_detail
