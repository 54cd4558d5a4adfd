// Sentence walks over UTF-16 text.
#include "mvltk/utkzo.h"

#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

namespace {

bool terminator(uint16_t u) {
  switch (u) {
    case 0x0021:
    case 0x003F:
    case 0x3002:
    case 0xFE52:
    case 0xFE56:
    case 0xFE57:
    case 0xFF01:
    case 0xFF1F:
      return true;
    default:
      return false;
  }
}

// Kept apart from terminator because a full stop alone decides nothing: walk also looks at the
// unit after it, so "3.14" stays in one sentence.
bool full_stop(uint16_t u) { return u == 0x002E || u == 0xFF0E; }

bool white_space(uint16_t u) {
  return u == 0x000A || u == 0x000D || u == 0x0020 || u == 0x00A0 || (u >= 0x2000 && u <= 0x200B) ||
         u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// One sentence from `from`: copies its units (and, with_end, its end) into
// state->units. Null when the text is empty there or memory ran out.
sentence_iter* walk(sentence_iter* state, const uint16_t* text, uint32_t from, bool with_end) {
  // Returning before anything is written leaves start and consumed as they were, so a continue
  // call at the end of the text gives null again however often it is repeated.
  if (state == nullptr || text == nullptr || text[from] == 0) return nullptr;
  d_ustring* units = state->units;
  clear_d_ustring(units);
  // The loop goes on only while copied is below 10000, so the worst case is 9999 units, a full
  // stop and its white space, then the closing zero: 10002 units.
  if (!reserve_d_ustring(units, UTKZO_SENTENCE_MAX + 3)) return nullptr;
  uint16_t* out = units->buf;
  uint32_t copied = 0;
  uint32_t consumed = 0;
  const uint16_t* p = text + from;
  for (;;) {
    const uint16_t u = p[consumed];
    if (terminator(u)) {
      if (with_end) out[copied++] = u;
      ++consumed;
      break;
    }
    // Looking one unit ahead stays inside the text, since u is not the closing zero. That zero is
    // not white space, so a full stop ending the text is copied as an ordinary unit, even by the
    // plain walks.
    if (full_stop(u) && white_space(p[consumed + 1])) {
      if (with_end) {
        out[copied++] = u;
        out[copied++] = p[consumed + 1];
      }
      // For "Hi. Yo" the plain walk copies 2 units and consumes 4, so end is 1 and the next
      // sentence starts at 4; the with-end walk copies 4 and sets end to 3.
      consumed += 2;
      break;
    }
    out[copied++] = u;
    ++consumed;
    // The closing zero is left unconsumed, so the next walk finds it at its start and returns
    // null.
    if (p[consumed] == 0 || copied >= UTKZO_SENTENCE_MAX) break;
  }
  out[copied] = 0;
  units->length = copied;
  state->start = from;
  state->end = from + copied - 1;
  state->consumed = consumed;
  return state;
}

}  // namespace

sentence_iter* new_sentence_iter_utkzo(const utkzo*) {
  auto* s = static_cast<sentence_iter*>(mem_calloc(sizeof(sentence_iter)));
  if (s == nullptr) return nullptr;
  s->units = new_d_ustring(1000);
  if (s->units == nullptr) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

void free_sentence_iter_utkzo(sentence_iter* state, const utkzo*, int32_t owner) {
  if (state == nullptr || owner != state->owner) return;
  if (state->refcount >= 2) {
    --state->refcount;
    return;
  }
  free_d_ustring(state->units);
  mem_free(state);
}

sentence_iter* first_sentence_utkzo(sentence_iter* state, const uint16_t* text, const utkzo*) {
  return walk(state, text, 0, false);
}

sentence_iter* continue_sentence_utkzo(sentence_iter* state, const uint16_t* text, const utkzo*) {
  return walk(state, text, state->start + state->consumed, false);
}

sentence_iter* first_sentence_with_end_utkzo(sentence_iter* state, const uint16_t* text,
                                             const utkzo*) {
  return walk(state, text, 0, true);
}

sentence_iter* continue_sentence_with_end_utkzo(sentence_iter* state, const uint16_t* text,
                                                const utkzo*) {
  return walk(state, text, state->start + state->consumed, true);
}

uint32_t sentence_start_utkzo(const sentence_iter* state) { return state->start; }
uint32_t sentence_end_utkzo(const sentence_iter* state) { return state->end; }
const uint16_t* sentence_units_utkzo(const sentence_iter* state) {
  return get_d_ustring(state->units);
}
