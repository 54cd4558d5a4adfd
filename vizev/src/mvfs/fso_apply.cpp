/*
 * Runs texts and integer lists through a transducer and collects the labels of another band. The
 * functions start at state 0 and step in the same way: a first/next call places a transition in a
 * buffer, from which labelX and arrStateX then read. Most walks follow a single path, while the
 * n-path walk keeps several in a work record that the caller makes once and can use again. A walk
 * that ends in a state of type 0 is not accepted.
 */
#include "mvfs/fso_apply.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/int_fifo.h"
#include "mvfs/alp4.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using str_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// How a band's labels become output: as single bytes, as numbers to add up, or as strings looked
// up in the alphabet.
enum class out_kind { chars, ints, texts };

out_kind kind_of_band(FSOBJECT* fso, uint32_t band) {
  alph_o* a = fso->getAlph(fso, band);
  uint32_t tag = a != nullptr ? a->tag : 0;
  if (tag == ALPH_TAG_CHAR) return out_kind::chars;
  if (tag == ALPH_TAG_INT) return out_kind::ints;
  // A band without an alphabet lands here too, so users of texts have to test the alphabet for
  // null.
  return out_kind::texts;
}

// Appends bytes to a d_string being written at `pos`, keeping a terminator.
struct writer {
  d_string* s;
  uint64_t pos = 0;
  bool put(const char* bytes, uint64_t n) {
    // The extra byte keeps room for the terminator: at pos 4, three more bytes need a capacity of
    // 8.
    if (pos + n + 1 > s->capacity && !reserve_d_string(s, pos + n + 1)) return false;
    std::memcpy(s->buf + pos, bytes, n);
    pos += n;
    return true;
  }
  bool put(char c) { return put(&c, 1); }
  void end() {
    if (pos + 1 > s->capacity && !reserve_d_string(s, pos + 1)) return;
    // The terminator is not counted: pos and length stay at the number of bytes put.
    s->buf[pos] = 0;
    s->length = pos;
  }
};

uint32_t epsilon_of(FSOBJECT* fso, uint32_t band) {
  fso_props* p = fso->props(fso);
  return p != nullptr && band < p->nb_bands ? p->epsilon[band] : MV_NONE;
}

}  // namespace

// Follows one transition per byte of text and returns the type of the last state, or MV_NONE when
// a byte has no transition, memory runs out or the state is not final. With an integer band the
// labels are summed and the total is written once at the end.
uint32_t apply_trans_to_string_fso(d_string* out, const char* text, FSOBJECT* fso, uint32_t in_band,
                                   uint32_t out_band, d_string* scratch) {
  fso_trans_guard buf(fso);
  if (buf.get() == nullptr) return MV_NONE;
  out_kind kind = kind_of_band(fso, out_band);
  alph_o* alph = kind == out_kind::texts ? fso->getAlph(fso, out_band) : nullptr;
  str_own own_scratch;
  if (kind == out_kind::texts && scratch == nullptr) {
    own_scratch.reset(new_d_string(100));
    scratch = own_scratch.get();
  }
  uint64_t len = std::strlen(text);
  clear_d_string(out);
  // Only a first estimate of one output byte per input byte; the writer grows the string when
  // labels are longer.
  if (!reserve_d_string(out, len + (kind == out_kind::ints ? 10 : 1))) return MV_NONE;
  writer w{out};
  uint32_t state = 0;
  uint32_t sum = 0;
  bool ok = fso->nb_states > 0;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); ok && *p != 0; ++p) {
    if (fso->firstTransLetX(fso, buf.get(), state, *p, in_band) == nullptr) {
      ok = false;
      break;
    }
    uint32_t label = fso->labelX(fso, buf.get(), out_band);
    switch (kind) {
      case out_kind::chars:
        ok = w.put(static_cast<char>(label));
        break;
      case out_kind::ints:
        // Labels 3 and 4 give the text "7". The sum wraps at 32 bits and is printed as signed.
        sum += label;
        break;
      case out_kind::texts:
        if (alph == nullptr || scratch == nullptr) {
          ok = false;
          break;
        }
        string_of_id_alph_o(alph, scratch, label);
        ok = w.put(get_d_string(scratch), length_d_string(scratch));
        break;
    }
    // Read after the label and before the next search, which reuses the buffer.
    state = fso->arrStateX(fso, buf.get());
  }
  if (ok && kind == out_kind::ints) {
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", static_cast<int>(sum));
    w.put(digits, static_cast<uint64_t>(n));
  }
  // Done on failure too, so out is a proper string holding what was translated before the walk
  // stopped.
  w.end();
  if (!ok) return MV_NONE;
  uint32_t type = fso->stateType(fso, state);
  return type != 0 ? type : MV_NONE;
}

// Adds up the out_band labels along one path. A character band reads text byte by byte; for other
// bands text is split at separator and each token is looked up in the alphabet. Returns 1 and
// stores the total in sum[0] on acceptance; otherwise returns 0 and leaves sum as it was.
int sum_outputs_fso(d_int* sum, FSOBJECT* fso, uint32_t in_band, uint32_t out_band,
                    const char* text, char separator, void* buf, d_string*) {
  if (fso->nb_states == 0) return 0;
  uint32_t state = 0;
  uint32_t total = 0;
  auto step = [&](uint32_t symbol) {
    if (fso->firstTransLetX(fso, buf, state, symbol, in_band) == nullptr) return false;
    total += fso->labelX(fso, buf, out_band);
    state = fso->arrStateX(fso, buf);
    return true;
  };
  if (kind_of_band(fso, in_band) == out_kind::chars) {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
      if (!step(*p)) return 0;
  } else {
    alph_o* a = fso->getAlph(fso, in_band);
    if (a == nullptr) return 0;
    std::string token;
    for (const char* p = text;; ++p) {
      // The terminator closes a token just as a separator does, so the last one is not lost. Empty
      // tokens are skipped: with ',' the text "a,,b" reads as a, b.
      if (*p == separator || *p == 0) {
        if (!token.empty()) {
          uint32_t id = find_alph_o(a, token.c_str());
          if (id == MV_NONE || !step(id)) return 0;
          token.clear();
        }
        if (*p == 0) break;
      } else {
        token += *p;
      }
    }
  }
  if (fso->stateType(fso, state) == 0) return 0;
  set_d_int(sum, 0, static_cast<int32_t>(total));
  return 1;
}

uint32_t get_sum_outputs_fso(const char* text, char separator, FSOBJECT* fso, uint32_t in_band,
                             uint32_t out_band) {
  d_int_own sum(new_d_int(10));
  fso_trans_guard buf(fso);
  if (sum == nullptr || buf.get() == nullptr) return MV_NONE;
  if (!sum_outputs_fso(sum.get(), fso, in_band, out_band, text, separator, buf.get(), nullptr))
    return MV_NONE;
  return static_cast<uint32_t>(get_d_int(sum.get(), 0));
}

// Turns a number back into its string: at each state it takes the last transition whose number is
// not above the rest, writes its character and subtracts the number. The transitions of a state
// must be in increasing order of number, as the scan stops at the first larger one. With numbers
// 0, 2, 5 and a rest of 3 it takes 2 and goes on with 1. After a null result the contents of out
// are not to be used.
char* nb_to_dstring_fso(d_string* out, uint32_t number, FSOBJECT* fso, uint32_t number_band,
                        uint32_t char_band) {
  if (kind_of_band(fso, char_band) != out_kind::chars) {
    p_throwf_at(MV_ERROR, "fsobject_apply_trans", __LINE__, "nb_to_dstring_fso", "TODO\n");
    return get_d_string(out);
  }
  if (fso->nb_states == 0) return nullptr;
  fso_trans_guard buf(fso);
  fso_trans_guard next(fso);
  if (buf.get() == nullptr || next.get() == nullptr) return nullptr;
  writer w{out};
  uint32_t state = 0;
  uint32_t n = number;
  // No path of a numbering transducer is longer than its state count.
  uint64_t steps = 0;
  while (n != 0) {
    if (fso->firstTransX(fso, buf.get(), state) == nullptr || ++steps > fso->nb_states)
      return nullptr;
    if (fso->labelX(fso, buf.get(), number_band) > n) return nullptr;
    // A second buffer looks ahead while buf stays on the best transition so far; with one buffer
    // the step past it would lose that transition.
    next.copy_from(buf.get());
    while (fso->nextTransX(fso, next.get()) != nullptr &&
           fso->labelX(fso, next.get(), number_band) <= n)
      buf.copy_from(next.get());
    if (!w.put(static_cast<char>(fso->labelX(fso, buf.get(), char_band)))) return nullptr;
    n -= fso->labelX(fso, buf.get(), number_band);
    state = fso->arrStateX(fso, buf.get());
  }
  // The rest is 0 but the state may not be final: first transitions are followed to the nearest
  // final state on that way. Their numbers are not looked at, and the step count runs on from the
  // loop above.
  while (fso->stateType(fso, state) == 0 && fso->firstTransX(fso, buf.get(), state) != nullptr) {
    if (++steps > fso->nb_states) return nullptr;
    if (!w.put(static_cast<char>(fso->labelX(fso, buf.get(), char_band)))) return nullptr;
    state = fso->arrStateX(fso, buf.get());
  }
  if (fso->stateType(fso, state) == 0) return nullptr;
  w.end();
  return get_d_string(out);
}

// ---- bounded multi-path walk ----

apply_paths_work* new_apply_paths_work(uint32_t n) {
  if (n == 0) n = 1;
  auto* w = static_cast<apply_paths_work*>(mem_calloc(sizeof(apply_paths_work)));
  if (w == nullptr) return nullptr;
  // From here on each early return frees whatever has been made so far.
  std::unique_ptr<apply_paths_work, free_fn<free_apply_paths_work>> guard(w);
  w->states = new_d_int(n);
  w->lengths = new_d_int(n);
  w->alive = static_cast<uint8_t*>(mem_calloc(n));
  w->done = static_cast<uint8_t*>(mem_calloc(n));
  w->outputs = static_cast<d_int**>(mem_calloc(uint64_t{n} * sizeof(d_int*)));
  w->label_text = new_d_string(100);
  if (!w->states || !w->lengths || !w->alive || !w->done || !w->outputs || !w->label_text)
    return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    w->outputs[i] = new_d_int(25);
    if (w->outputs[i] == nullptr) return nullptr;
    // Counts just the output arrays that exist, so that freeing a half-built record visits no
    // others.
    w->n = i + 1;
  }
  return guard.release();
}

void free_apply_paths_work(apply_paths_work* w) {
  if (w == nullptr) return;
  free_d_int(w->states);
  free_d_int(w->lengths);
  mem_free(w->alive);
  mem_free(w->done);
  if (w->outputs != nullptr)
    for (uint32_t i = 0; i < w->n; ++i) free_d_int(w->outputs[i]);
  mem_free(w->outputs);
  free_d_string(w->label_text);
  mem_free(w);
}

namespace {

// The walk's paths over the work record; every write goes through set_d_int,
// so outputs longer than the input (epsilon moves) grow their arrays.
struct paths {
  apply_paths_work* w;
  uint32_t count = 0;
  // Once a store fails this stays false and later stores are skipped; the walk tests it and gives
  // up.
  bool ok = true;

  uint32_t state(uint32_t p) const { return static_cast<uint32_t>(get_d_int(w->states, p)); }
  uint32_t length(uint32_t p) const { return static_cast<uint32_t>(get_d_int(w->lengths, p)); }
  void set_state(uint32_t p, uint32_t s) {
    ok = ok && set_d_int(w->states, p, static_cast<int32_t>(s));
  }
  void set_length(uint32_t p, uint32_t n) {
    ok = ok && set_d_int(w->lengths, p, static_cast<int32_t>(n));
  }
  void append(uint32_t p, uint32_t label) {
    uint32_t n = length(p);
    ok = ok && set_d_int(w->outputs[p], n, static_cast<int32_t>(label));
    set_length(p, n + 1);
  }
  // A new path: p's first `keep` labels, then `label`, at state `s`.
  bool fork(uint32_t p, uint32_t keep, uint32_t label, uint32_t s, uint8_t done, uint32_t n) {
    // With n paths made, further branches are dropped and the existing ones go on. Slots of dead
    // paths are not reused, so n bounds all paths made during a walk.
    if (count >= n) return false;
    uint32_t q = count++;
    // p may already have moved on and gained a label. Copying just keep labels gives the branch
    // p's output from before that move: with keep = 2, p's new third label is left out.
    for (uint32_t i = 0; i < keep; ++i)
      ok = ok && set_d_int(w->outputs[q], i, get_d_int(w->outputs[p], i));
    set_length(q, keep);
    append(q, label);
    set_state(q, s);
    w->alive[q] = 1;
    w->done[q] = done;
    return true;
  }
};

}  // namespace

// Follows up to n paths at once, and returns how many are accepted, with their outputs joined in
// out. Path p lives at index p of the work arrays: alive is 0 when dropped, 1 while walking and 2
// once found accepting in the final closure; done says that the path has read the current byte.
uint32_t apply_trans_n_paths_fso(d_string* out, FSOBJECT* fso, uint32_t in_band, uint32_t out_band,
                                 const char* text, char separator, uint32_t n,
                                 apply_paths_work* w) {
  clear_d_string(out);
  // The work arrays were made for w->n paths, so a larger n would index past them.
  if (n > w->n) n = w->n;
  if (n == 0 || fso->nb_states == 0) return 0;
  uint32_t e_in = epsilon_of(fso, in_band);
  uint32_t e_out = epsilon_of(fso, out_band);
  fso_trans_guard buf(fso);
  if (buf.get() == nullptr) return 0;
  paths ps{w};
  ps.count = 1;
  ps.set_state(0, 0);
  // A length of 0 is enough to discard the labels left from an earlier walk.
  ps.set_length(0, 0);
  w->alive[0] = 1;
  // Epsilon moves of one path in one step are bounded by the state count.
  const uint64_t max_moves = uint64_t{fso->nb_states} + 1;

  for (const auto* c = reinterpret_cast<const uint8_t*>(text); *c != 0 && ps.ok; ++c) {
    if (e_in != MV_NONE && *c == e_in) continue;
    for (uint32_t p = 0; p < ps.count; ++p) w->done[p] = 0;
    // The count is read anew each time, so paths forked during this byte are visited as well:
    // those marked done are passed over, the others still have to read it.
    for (uint32_t p = 0; p < ps.count && ps.ok; ++p) {
      uint64_t moves = 0;
      while (w->alive[p] == 1 && !w->done[p]) {
        // Start state and length are saved before p moves, because the later branches start from
        // here too.
        uint32_t s = ps.state(p);
        uint32_t keep = ps.length(p);
        bool extended = false;
        for (void* t = fso->firstTransLetX(fso, buf.get(), s, *c, in_band); t != nullptr;
             t = fso->nextTransLetX(fso, buf.get(), *c, in_band)) {
          uint32_t label = fso->labelX(fso, buf.get(), out_band);
          uint32_t arrival = fso->arrStateX(fso, buf.get());
          // p itself takes the first transition on the byte and each further one forks: two
          // transitions on 'a' leave p and one new path.
          if (!extended) {
            ps.set_state(p, arrival);
            if (label != e_out) ps.append(p, label);
            extended = true;
          } else {
            ps.fork(p, keep, label, arrival, 1, n);
          }
        }
        // Input-epsilon moves: a path made by one reads the byte later in
        // this step; without a move on the byte, p itself takes the first
        // and then tries the byte again.
        bool moved = false;
        // The limit ends epsilon cycles: with 5 states p gets 6 rounds per byte, and if it has
        // still not read the byte it is dropped.
        if (e_in != MV_NONE && ++moves <= max_moves) {
          for (void* t = fso->firstTransLetX(fso, buf.get(), s, e_in, in_band); t != nullptr;
               t = fso->nextTransLetX(fso, buf.get(), e_in, in_band)) {
            uint32_t label = fso->labelX(fso, buf.get(), out_band);
            uint32_t arrival = fso->arrStateX(fso, buf.get());
            // If p has already read the byte, its epsilon moves all fork, and those forks still
            // have to read it.
            if (!extended && !moved) {
              ps.set_state(p, arrival);
              if (label != e_out) ps.append(p, label);
              moved = true;
            } else {
              ps.fork(p, keep, label, arrival, 0, n);
            }
          }
        }
        if (extended) {
          w->done[p] = 1;
        } else if (!moved) {
          w->alive[p] = 0;  // no move on the byte: dropped at once
        }
      }
    }
  }
  if (!ps.ok) return 0;

  // Final closure over input-epsilon moves, bounded by the state count.
  if (e_in != MV_NONE) {
    bool changed = true;
    // Rounds go on until nothing changes or the limit is reached. An accepting path is kept as a
    // result and its epsilon moves fork; any other path takes the first move itself.
    for (uint64_t round = 0; changed && round < max_moves && ps.ok; ++round) {
      changed = false;
      for (uint32_t p = 0; p < ps.count; ++p) {
        if (w->alive[p] != 1) continue;
        uint32_t s = ps.state(p);
        uint32_t keep = ps.length(p);
        bool accepting = fso->stateType(fso, s) != 0;
        if (accepting) {
          // The value 2 takes the path out of later rounds, so its moves are forked once.
          w->alive[p] = 2;
          changed = true;
        }
        bool first = !accepting;
        for (void* t = fso->firstTransLetX(fso, buf.get(), s, e_in, in_band); t != nullptr;
             t = fso->nextTransLetX(fso, buf.get(), e_in, in_band)) {
          uint32_t label = fso->labelX(fso, buf.get(), out_band);
          uint32_t arrival = fso->arrStateX(fso, buf.get());
          if (first) {
            ps.set_state(p, arrival);
            if (label != e_out) ps.append(p, label);
            first = false;
            changed = true;
          } else if (ps.fork(p, keep, label, arrival, 0, n)) {
            changed = true;
          }
        }
      }
    }
    if (!ps.ok) return 0;
  }

  out_kind kind = kind_of_band(fso, out_band);
  alph_o* alph = kind != out_kind::chars ? fso->getAlph(fso, out_band) : nullptr;
  writer wr{out};
  uint32_t kept = 0;
  for (uint32_t p = 0; p < ps.count; ++p) {
    // Paths that ended in a non-final state are cleared, so among the paths made alive is nonzero
    // afterwards for exactly those written to out.
    if (w->alive[p] == 0 || fso->stateType(fso, ps.state(p)) == 0) {
      w->alive[p] = 0;
      continue;
    }
    ++kept;
    uint32_t len = ps.length(p);
    for (uint32_t i = 0; i < len; ++i) {
      uint32_t label = static_cast<uint32_t>(get_d_int(w->outputs[p], i));
      // Characters get one separator per path, strings one per label: paths ab and cd give
      // "ab,cd", while a path x y and a path z give "x,y,z", with no mark between the paths.
      if (kind == out_kind::chars) {
        wr.put(static_cast<char>(label));
      } else {
        if (alph != nullptr)
          string_of_id_alph_o(alph, w->label_text, label);
        else
          clear_d_string(w->label_text);
        wr.put(get_d_string(w->label_text), length_d_string(w->label_text));
        wr.put(separator);
      }
    }
    if (kind == out_kind::chars) wr.put(separator);
  }
  // Stepping back lets end() write the terminator over it: "ab,cd," at pos 6 ends at 5.
  if (wr.pos > 0) --wr.pos;  // the last separator
  wr.end();
  return kept;
}

// ---- integer lists with default transitions ----

uint32_t apply_trans_int_list_buff_fso(d_int* out, const uint32_t* input, FSOBJECT* fso,
                                       uint32_t in_band, uint32_t out_band, int_fifo* fifo,
                                       void* buf, d_int* expansion) {
  // Symbols left by an earlier call would otherwise turn up in this output.
  clear_int_fifo(fifo);
  fso_props* p = fso->props(fso);
  const uint32_t d = p != nullptr && in_band < p->nb_bands ? p->defaults[in_band] : MV_NONE;
  alph_o* a = fso->getAlph(fso, out_band);
  // When the output alphabet holds sequences, a label is the id of a whole list of values;
  // otherwise the label is the value.
  alp4* seqs = a != nullptr && a->tag == ALP4_TAG ? static_cast<alp4*>(a->impl) : nullptr;
  uint32_t pos = 0;
  uint32_t state = 0;
  bool ok = fso->nb_states > 0;
  auto put = [&](uint32_t v) {
    // An output equal to the default symbol stands for the oldest input symbol still waiting. With
    // default 9, an input 5 without a transition of its own takes the one on 9, and an output
    // label 9 becomes 5. If nothing waits, 9 is written as it is.
    if (d != MV_NONE && v == d && !is_empty_int_fifo(fifo))
      v = static_cast<uint32_t>(pop_int_fifo(fifo));
    ok = ok && set_d_int(out, pos++, static_cast<int32_t>(v)) != nullptr;
  };
  for (const uint32_t* s = input; ok && *s != MV_END; ++s) {
    // The symbol's own transition comes first, the default one second; either way buf holds the
    // transition used below. With neither, the walk stops and the result is the type of the state
    // reached so far.
    if (fso->firstTransLetX(fso, buf, state, *s, in_band) == nullptr) {
      if (d == MV_NONE || fso->firstTransLetX(fso, buf, state, d, in_band) == nullptr) break;
      if (!push_int_fifo(fifo, static_cast<int32_t>(*s))) break;
    }
    const uint32_t label = fso->labelX(fso, buf, out_band);
    if (seqs != nullptr) {
      const uint32_t* tokens = nullptr;
      if (get_sequence_alp4(&tokens, nullptr, label, seqs) != MV_NONE && tokens != nullptr) {
        uint32_t n = 0;
        for (const uint32_t* t = tokens; *t != MV_END; ++t)
          ok = ok && set_d_int(expansion, n++, static_cast<int32_t>(*t)) != nullptr;
        for (uint32_t i = 0; ok && i < n; ++i) put(static_cast<uint32_t>(get_d_int(expansion, i)));
      }
    } else {
      put(label);
    }
    state = fso->arrStateX(fso, buf);
  }
  // Closes the list right after the last value, also when the walk stopped early.
  set_d_int(out, pos, static_cast<int32_t>(MV_END));
  if (fso->nb_states == 0) return MV_NONE;
  const uint32_t type = fso->stateType(fso, state);
  return type != 0 ? type : MV_NONE;
}

uint32_t apply_trans_to_int_list_fso(d_int* out, const uint32_t* input, FSOBJECT* fso,
                                     uint32_t in_band, uint32_t out_band) {
  // Makes the queue and buffers for a single call; repeated calls can keep their own and use the
  // function above directly. If one cannot be made, out is left untouched.
  int_fifo_own fifo(new_int_fifo(nullptr));
  d_int_own expansion(new_d_int(100));
  fso_trans_guard buf(fso);
  if (fifo == nullptr || expansion == nullptr || buf.get() == nullptr) return MV_NONE;
  return apply_trans_int_list_buff_fso(out, input, fso, in_band, out_band, fifo.get(), buf.get(),
                                       expansion.get());
}
