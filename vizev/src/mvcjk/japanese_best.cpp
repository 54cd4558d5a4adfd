// The Japanese lattice segmenter kind.
#include "mvcjk/japanese_best.h"

#include <cstdio>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/text_pieces.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvtkzo/tokenizer_o.h"

// The struct comes zeroed, so it starts with owner 0 and null members. When any of the three parts
// cannot be made, the half-built state goes through free_j_lattice_state with owner 0, which
// therefore matches and releases what exists.
j_lattice_state* new_j_lattice_state() {
  auto* s = static_cast<j_lattice_state*>(mem_calloc(sizeof(j_lattice_state)));
  if (s == nullptr) return nullptr;
  s->lattice = new_cjk_lattice_state();
  if (s->lattice != nullptr) {
    // The Chinese work area is not used here.
    free_cjk_lattice_work(s->lattice->work, 0);
    // Cleared because the work area has just been released and the lattice state stays in use
    // without one.
    s->lattice->work = nullptr;
  }
  s->work = new_j_lattice_work();
  s->pieces = new_text_pieces();
  if (s->lattice == nullptr || s->work == nullptr || s->pieces == nullptr) {
    free_j_lattice_state(s, 0);
    return nullptr;
  }
  return s;
}

void free_j_lattice_state(j_lattice_state* s, int32_t owner) {
  // A call with an owner other than the state's own does nothing, not even drop a count.
  if (s == nullptr || owner != s->owner) return;
  // With a count of 2 or more only the count goes down; at 0 or 1 the parts and the state are
  // released.
  if (s->refcount > 1) {
    ref_drop(s->refcount);
    return;
  }
  if (s->pieces != nullptr) free_text_pieces(s->pieces, 0);
  free_cjk_lattice_state(s->lattice, owner);
  free_j_lattice_work(s->work, s->work != nullptr ? s->work->owner : 0);
  mem_free(s);
}

namespace {

j_lattice_state* jpriv_of(u_tokenizer_state* state) {
  return static_cast<j_lattice_state*>(state->priv);
}
const j_mdic* jdict_of(u_tokenizer_o* seg) { return static_cast<const j_mdic*>(seg->data); }

// Offset of the current piece in the whole text. It is 0 when current_piece is past the last
// piece, as after the end of a walk or with no pieces at all.
uint32_t piece_start(const j_lattice_state* js) {
  return js->current_piece < js->pieces->count ? js->pieces->starts[js->current_piece] : 0;
}

// Segments the current piece into the state's segments.
void segment_piece(u_tokenizer_o* seg, j_lattice_state* js) {
  cjk_lattice_state* p = js->lattice;
  const uint16_t* piece = get_text_piece(nullptr, nullptr, js->pieces, js->current_piece);
  // The ends are stored relative to the piece, not to the text. A missing piece gives count 0, so
  // walk_from passes straight on to the next piece or to the end.
  p->count =
      piece == nullptr ? 0 : j_segment_lattice(p->ends, p->types, piece, jdict_of(seg), js->work);
}

// Takes segment i of the current piece; true when it gave a word.
bool take_segment(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text, uint32_t i) {
  j_lattice_state* js = jpriv_of(state);
  cjk_lattice_state* p = js->lattice;
  const j_mdic* d = jdict_of(seg);
  const uint32_t at = piece_start(js);
  // Stored ends are exclusive and a segment starts where the one before it ended. For a piece
  // starting at 1000 with ends 3 and 5, segment 1 gets s = 1003, e = 1004 (inclusive) and length
  // 2.
  const uint32_t s = at + (i > 0 ? static_cast<uint32_t>(get_d_int(p->ends, i - 1)) : 0);
  const uint32_t e = at + static_cast<uint32_t>(get_d_int(p->ends, i)) - 1;
  const auto type = static_cast<uint32_t>(get_d_int(p->types, i));
  // A run goes to the tokenizer only when the dictionary has one; otherwise it falls through and
  // is handed out whole as a single word. A false result means the run gave no token, and
  // walk_from then skips the segment.
  if (type == J_TAG_ASCII && d->tokenizer != nullptr) {
    if (!start_lattice_run(state, p, d->tokenizer, d->owner, text, s, e)) return false;
    state->word_class = p->subtoken->case_class;
    return true;
  }
  state->start = s;
  state->end = e;
  state->length = e - s + 1;
  set_units_d_ustring(state->text, text + s, state->length);
  value_analysis_text(state->tag, text + s, state->length, type, d);
  state->class_flag = 0;
  if (is_cjk_symbol_unit(text[s])) {
    state->word_class = 5;
  } else {
    state->word_class = 2;
    // Counts words that do not begin with a symbol. The count is taken before classification, so a
    // word raised to class 3 below is still counted.
    ++p->words;
  }
  // Runs last because a successful classification overrides the word class 2 or 5 chosen above.
  if (d->class_classifier != nullptr &&
      classify_text_ref(state->class_text, get_d_ustring(state->text), d->class_classifier)) {
    state->class_flag = 1;
    state->word_class = 3;
  }
  return true;
}

// Hands out the word of segment i of the current piece or of a later one.
u_tokenizer_state* walk_from(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text,
                             uint32_t i) {
  j_lattice_state* js = jpriv_of(state);
  cjk_lattice_state* p = js->lattice;
  for (;;) {
    while (i < p->count) {
      // A run still open has priority: its next sub-token is asked for before any new segment is
      // taken. current stays on the run's segment so that the next call comes back here.
      if (p->run_flag && p->subtokenizer != nullptr) {
        if (p->subtokenizer->next_token(p->subtokenizer, p->subtoken, get_d_string(p->run_text))) {
          take_lattice_subtoken(state, p);
          state->word_class = p->subtoken->case_class;
          p->current = i;
          return state;
        }
        // The run is used up. The flag must fall before i moves on, or the next segment would be
        // taken for a continuation of this run.
        p->run_flag = 0;
        ++i;
        continue;
      }
      if (take_segment(seg, state, text, i)) {
        // The position is kept for japanese_best_next_token, which resumes after this segment, or
        // on it when the segment has opened a run.
        p->current = i;
        return state;
      }
      ++i;
    }
    // Written as a sum so that an empty list of pieces ends here too. Setting current_piece to the
    // count marks the walk as finished, and later calls for a next token return null at once.
    if (js->current_piece + 1 >= js->pieces->count) {
      js->current_piece = js->pieces->count;
      p->count = 0;
      p->current = 0;
      return nullptr;
    }
    ++js->current_piece;
    // Pieces are segmented only when the walk reaches them. The new ends and types replace those
    // of the previous piece, so i restarts at 0.
    segment_piece(seg, js);
    i = 0;
  }
}

u_tokenizer_state* best_first(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text,
                              bool reset) {
  j_lattice_state* js = jpriv_of(state);
  cjk_lattice_state* p = js->lattice;
  if (reset) {
    p->current = 0;
    p->run_flag = 0;
    p->run_start = p->run_end = p->run_length = 0;
    p->count = 0;
    state->class_flag = 0;
  }
  // The split and the segmentation of piece 0 happen with or without reset, since both depend on
  // the text given.
  split_text_pieces(js->pieces, text);
  js->current_piece = 0;
  segment_piece(seg, js);
  return walk_from(seg, state, text, 0);
}

}  // namespace

u_tokenizer_state* japanese_best_first_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                             const uint16_t* text) {
  return best_first(seg, state, text, true);
}

u_tokenizer_state* japanese_best_next_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                            const uint16_t* text) {
  j_lattice_state* js = jpriv_of(state);
  cjk_lattice_state* p = js->lattice;
  // Keeps the classification of the previous word from carrying over; take_segment sets the flag
  // again only for a word that the classifier accepts.
  state->class_flag = 0;
  if (js->current_piece >= js->pieces->count) return nullptr;
  // With a run open, the walk re-enters the same segment for its next sub-token; otherwise segment
  // current has been handed out, and current = 4 resumes at 5.
  return walk_from(seg, state, text, p->run_flag ? p->current : p->current + 1);
}

u_tokenizer_state* japanese_best_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                       const uint16_t* text, int first) {
  if (!first) return japanese_best_next_token(seg, state, text);
  return best_first(seg, state, text, false);
}

// ---- the kind

namespace {

int best_write(u_tokenizer_o* seg, FILE* stream) {
  write_u32(stream, seg->type);
  return write_j_mdic(stream, jdict_of(seg));
}

void* best_read(u_tokenizer_o* seg, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  // The word is consumed to reach the dictionary record, and its value is not tested.
  uint32_t discarded;
  if (!sr_read_u32(&sr, &discarded)) return nullptr;
  j_mdic* d = read_j_mdic(stream);
  seg->data = d;
  seg->type = U_TKZ_JAPANESE;
  return d;
}

void best_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner, [](void* d) { free_j_mdic(static_cast<j_mdic*>(d)); });
}

u_tokenizer_state* best_new_state(u_tokenizer_o*) {
  return new_state_with_priv([]() -> void* { return new_j_lattice_state(); });
}

void best_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  free_state_with_priv(state, owner, [](void* p, int32_t o) {
    free_j_lattice_state(static_cast<j_lattice_state*>(p), o);
  });
}

// The copy gets the segmentation of the current piece and the pieces
// themselves (so that its offsets stay those of the text), but walks from
// its own current segment.
void best_copy_state(u_tokenizer_o*, u_tokenizer_state* destination,
                     const u_tokenizer_state* source) {
  const auto* from = static_cast<const j_lattice_state*>(source->priv);
  j_lattice_state* to = jpriv_of(destination);
  copy_lattice_segments(to->lattice, from->lattice);
  text_pieces* tp = to->pieces;
  const text_pieces* fp = from->pieces;
  // The count starts at 0 and rises only after a text is copied, so a failed allocation leaves it
  // covering just the pieces that are complete.
  tp->count = 0;
  tp->starts = fp->starts;
  tp->ends = fp->ends;
  for (uint32_t i = 0; i < fp->count; ++i) {
    // texts can hold more strings than count from an earlier, longer text. Those are reused, and a
    // new string is made only beyond the end of the vector.
    if (i == tp->texts.size()) {
      d_ustring* s = new_d_ustring(length_d_ustring(fp->texts[i]) + 1);
      if (s == nullptr) break;
      tp->texts.push_back(s);
    }
    set_units_d_ustring(tp->texts[i], get_d_ustring(fp->texts[i]), length_d_ustring(fp->texts[i]));
    tp->count = i + 1;
  }
  to->current_piece = from->current_piece;
  copy_u_tokenizer_state(destination, source);
}

}  // namespace

// The kind's type code and slots.
const u_tokenizer_o kJapaneseBest = {
    .type = U_TKZ_JAPANESE,
    .first_token = japanese_best_first_token,
    .next_token = japanese_best_next_token,
    .write = best_write,
    .read = best_read,
    .free = best_free,
    .new_state = best_new_state,
    .free_state = best_free_state,
    .copy_state = best_copy_state,
};

u_tokenizer_o* u_tokenizer_new_japanese_best() { return new_u_tokenizer_o_of(kJapaneseBest); }

u_tokenizer_o* u_tokenizer_new_japanese_best_with(j_mdic* d) {
  u_tokenizer_o* seg = u_tokenizer_new_japanese_best();
  // The segmenter holds d from here on. When no segmenter could be made, d is not touched and
  // stays with the caller.
  if (seg != nullptr) seg->data = d;
  return seg;
}

int is_japanese_best_u_tokenizer_o(const u_tokenizer_o* seg) {
  // Recognised by its first_token function, not by its type code.
  return seg != nullptr && seg->first_token == japanese_best_first_token;
}
