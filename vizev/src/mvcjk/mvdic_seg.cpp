// The dictionary-and-template word segmenter and the tokenizer-wrapping
// segmenter.
#include "mvcjk/mvdic_seg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/mvdic_graph.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"

namespace {

using mvdic::edge;

// Cuts UTF-16 text into words behind the u_tokenizer_o slots, in two ways. The dictionary kind
// does its work in the first-token call: each sentence is matched as UTF-8, the matches are mapped
// back to units, the cheapest path is taken, and the resulting words are stored in the state for
// the next-token calls to replay. The wrapping kind keeps a converted copy of the text and one
// token in its state and steps the wrapped tokenizer once per call. In both kinds the first-token
// call must come before the next-token calls on the same state.
constexpr uint32_t kSingleUnitCost = 1000;

// One recorded word.
struct word {
  // Offsets count UTF-16 units from the start of the whole text, not of the sentence, and the end
  // is inclusive.
  uint32_t start;
  uint32_t end;
  // One of the MVDIC_WORD codes, or the type the ASCII tokenizer gave for words recorded by
  // record_ascii.
  uint32_t type;
  std::string info;
};

// The per-text private state.
struct seg_state {
  std::vector<word> words;
  // Index of the word that the next mvdic_next call hands out.
  uint32_t cursor = 0;
  // Work areas kept between texts.
  d_ustring* sentence = nullptr;
  d_string* utf8 = nullptr;
  d_int* byte_map = nullptr;
  d_int* positions = nullptr;
  d_int* types = nullptr;
  d_string* ascii_text = nullptr;
  mvdic::graph g;
  std::vector<edge> path;
  // Also runs from mvdic_new_state when one of the areas could not be allocated, so members may
  // still be null here.
  ~seg_state() {
    free_d_ustring(sentence);
    free_d_string(utf8);
    free_d_int(byte_map);
    free_d_int(positions);
    free_d_int(types);
    free_d_string(ascii_text);
  }
};

seg_state* priv_of(u_tokenizer_state* s) { return static_cast<seg_state*>(s->priv); }

// Takes the zero-based number, so callers pass the edge value minus 1. A number out of range gives
// an empty text, which does not begin with a digit and is therefore handled as a plain word.
const char* info_text(const mvdic_seg_data* d, uint32_t number) {
  if (d->infos == nullptr || number >= count_d_strings(d->infos)) return "";
  return get_d_strings(nullptr, d->infos, number);
}

// The pieces of units [w, x] of the sentence graph by the split search.
void split_units(const mvdic_seg_data* d, const mvdic::graph& sg, uint32_t w, uint32_t x,
                 std::vector<word>* out, uint32_t base) {
  // Both w and x are inclusive, while edge ends are one past the last unit. The small graph is
  // renumbered so that w becomes position 0.
  const uint32_t len = x - w + 1;
  mvdic::graph g;
  g.reset(len);
  for (uint32_t p = w; p <= x; ++p)
    for (const edge& e : sg.out[p]) {
      // An edge may end exactly at x + 1 but not beyond, so words that reach out of the range
      // cannot take part in the split.
      if (e.to > x + 1) continue;
      const uint32_t units = e.to - e.from;
      // These weights make two or more shorter words cheaper than one long word. With match edges
      // of cost 1, a four-unit word taken whole costs 3, two two-unit words cost 1 + 1 = 2, and a
      // three-unit word plus a single one costs 2 + 2 = 4, so the pair wins.
      const uint32_t cost = units == 1 ? 2 * e.cost : (units - 1) * e.cost;
      g.add(p - w, e.to - w, cost, e.value);
    }
  std::vector<edge> path;
  mvdic::cheapest_path(g, &path);
  std::vector<word> pieces;
  uint32_t at = len;
  // Walks the path from its end and stops at the first edge that has no information or covers one
  // unit; at then marks where the accepted tail begins.
  for (size_t i = path.size(); i > 0 && at > 0; --i) {
    const edge& e = path[i - 1];
    if (e.value == 0 || e.to - e.from <= 1) break;
    pieces.push_back(
        word{base + e.from, base + e.to - 1, MVDIC_WORD_DICTIONARY, info_text(d, e.value - 1)});
    at = e.from;
  }
  // Everything before the accepted tail becomes one piece without information. For a path of 2, 1
  // and 2 units, the last two units are a piece of their own and units 0 to 2 come out together.
  if (at > 0) pieces.push_back(word{base, base + at - 1, MVDIC_WORD_DICTIONARY, ""});
  // The pieces were gathered from right to left, so they are appended in reverse to keep the word
  // list in text order.
  out->insert(out->end(), pieces.rbegin(), pieces.rend());
}

// Here units is the whole text, and first and last are inclusive offsets in it.
void record_ascii(const mvdic_seg_data* d, seg_state* st, const uint16_t* units, uint32_t first,
                  uint32_t last) {
  // Without an ASCII tokenizer the run leaves no words in the list.
  if (d->ascii == nullptr) return;
  // A unit below 0x80 becomes exactly one UTF-8 byte, so the byte offsets of the tokens can be
  // added to first and used as unit offsets.
  utf16_to_utf8_len_d_string(st->ascii_text, units + first, last - first + 1);
  token* t = new_token_tokenizer_o(d->ascii);
  if (t == nullptr) return;
  const char* text = get_d_string(st->ascii_text);
  const auto n = static_cast<uint32_t>(length_d_string(st->ascii_text));
  for (int got = first_token_tokenizer_o(d->ascii, t, text); got;
       got = next_token_tokenizer_o(d->ascii, t, text)) {
    // A token range that is reversed or leaves the converted run ends the loop, so no recorded
    // word can reach past the run.
    if (t->char_start > t->char_end || t->char_end >= n) break;
    st->words.push_back(word{first + t->char_start, first + t->char_end, t->type_id, "ASCII"});
  }
  free_token_tokenizer_o(d->ascii, t, 0);
}

void segment_sentence(const mvdic_seg_data* d, seg_state* st, const uint16_t* text, uint32_t m,
                      uint32_t n) {
  // The caller has already put the sentence in st->sentence. Positions in units, matches and graph
  // count from the sentence start; m is added when a word is recorded.
  const uint16_t* units = get_d_ustring(st->sentence);
  utf16_to_utf8_len_byte_map_d_string(st->byte_map, st->utf8, units, n);
  const char* bytes = get_d_string(st->utf8);
  const auto nbytes = static_cast<uint32_t>(length_d_string(st->utf8));
  struct unit_match {
    uint32_t first;
    uint32_t last;
    uint32_t value;
  };
  std::vector<unit_match> matches;
  if (d->dic != nullptr) {
    // Each match fills two entries of positions, its first and its last byte, and one entry of
    // types, its value.
    const uint32_t k = apply_anchored_fso(st->positions, st->types, bytes, d->dic, 1);
    for (uint32_t i = 0; i < k; ++i) {
      const auto sb = static_cast<uint32_t>(get_d_int(st->positions, 2 * i));
      const auto eb = static_cast<uint32_t>(get_d_int(st->positions, 2 * i + 1));
      if (sb > eb || eb >= nbytes) continue;
      const auto su = static_cast<uint32_t>(get_d_int(st->byte_map, sb));
      const auto eu = static_cast<uint32_t>(get_d_int(st->byte_map, eb));
      // A zero from the byte map is believed just where unit 0 can really lie: a match starting
      // there starts at byte 0, and a single UTF-16 unit takes at most three UTF-8 bytes, so its
      // last byte is below 3. Other zeros are treated as no mapping and the match is dropped.
      if ((su == 0 && sb != 0) || (eu == 0 && eb >= 3) || su > eu || eu >= n) continue;
      matches.push_back(unit_match{su, eu, static_cast<uint32_t>(get_d_int(st->types, i))});
    }
    // The graph loop below consumes the matches with one forward index, which needs them ordered
    // by start. Equal spans keep the automaton's order, and that decides ties because the path
    // search keeps the first edge found.
    std::stable_sort(matches.begin(), matches.end(), [](const unit_match& a, const unit_match& b) {
      return a.first != b.first ? a.first < b.first : a.last < b.last;
    });
  }
  // Marks units that lie in at least one match, whether or not that match ends up on the path.
  std::vector<bool> covered(n, false);
  for (const auto& mt : matches)
    for (uint32_t u = mt.first; u <= mt.last; ++u) covered[u] = true;
  mvdic::graph& g = st->g;
  g.reset(n);
  size_t next = 0;
  for (uint32_t k = 0; k < n;) {
    while (next < matches.size() && matches[next].first < k) ++next;
    if (covered[k] || units[k] >= 0x80) {
      bool single = false;
      for (; next < matches.size() && matches[next].first == k; ++next) {
        g.add(k, matches[next].last + 1, 1, matches[next].value);
        // A one-unit match makes the expensive fallback edge unnecessary for this position.
        if (matches[next].last == k) single = true;
      }
      // The fallback lets the path go on where no match starts, at a price that favours matches.
      // With AB, ABC and CD over ABCD, AB + CD costs 2, while ABC followed by a lone D costs 1001.
      if (!single) g.add(k, k + 1, kSingleUnitCost, 0);
      ++k;
    } else {
      // A whole run of uncovered ASCII units becomes one cheap edge, so the ASCII tokenizer later
      // sees it in one piece instead of unit by unit.
      uint32_t e = k;
      while (e < n && !covered[e] && units[e] < 0x80) ++e;
      g.add(k, e, 1, 0);
      k = e;
    }
  }
  mvdic::cheapest_path(g, &st->path);
  const std::vector<edge> path = st->path;
  for (const edge& e : path) {
    const uint32_t w = e.from, x = e.to - 1, i = m + w, j = m + x;
    if (e.value == 0) {
      // Value 0 marks both fallback edges and ASCII runs, so the unit itself tells them apart. A
      // covered ASCII unit that the path crosses by a fallback edge also goes to record_ascii, as
      // a run of one.
      if (x == w && units[w] >= 0x80) {
        // The word list is cleared once per text, not per sentence, so an unknown run can be
        // continued from the previous sentence.
        if (!st->words.empty() && st->words.back().info == "UNKNOWN")
          st->words.back().end = j;
        else
          st->words.push_back(word{i, j, MVDIC_WORD_UNKNOWN, "UNKNOWN"});
      } else {
        record_ascii(d, st, text, i, j);
      }
      continue;
    }
    const char* info = info_text(d, e.value - 1);
    // A leading digit marks a split information string; other texts belong to the word as a whole.
    if (!(info[0] >= '0' && info[0] <= '9')) {
      // Both ends are inclusive, so x >= w + 3 means at least four units.
      if (d->split != 0 && x >= w + 3)
        split_units(d, g, w, x, &st->words, i);
      else
        st->words.push_back(word{i, j, MVDIC_WORD_DICTIONARY, info});
      continue;
    }
    const uint32_t width = x - w + 1;
    // Part lengths count UTF-16 units here. A five-unit word at offset 10 with "2/3|N/V" gives 10
    // to 11 with "N" and 12 to 14 with "V".
    for (const mvdic::split_part& part : mvdic::parse_split(info)) {
      // Lengths come from the dictionary text and may not fit the word. Comparing with width -
      // part.first, after first is known to be below width, avoids an overflow that first + length
      // could cause.
      if (part.length == 0 || part.first >= width || part.length > width - part.first) continue;
      const uint32_t a = part.first, b = part.first + part.length - 1;
      // A long part that goes through split_units takes its information from the dictionary pieces
      // found inside it; the text given for the part itself is not used then.
      if (d->split == 0 || part.length < 4)
        st->words.push_back(word{i + a, i + b, MVDIC_WORD_DICTIONARY, part.info});
      else
        split_units(d, g, w + a, w + b, &st->words, i + a);
    }
  }
}

// Returns the caller's own state, overwritten by each call, or null once the list is used up. The
// text must be the one given to mvdic_first, since the stored offsets index into it.
u_tokenizer_state* mvdic_next(u_tokenizer_o*, u_tokenizer_state* state, const uint16_t* text) {
  seg_state* st = priv_of(state);
  if (st == nullptr || st->cursor >= st->words.size() || text == nullptr) return nullptr;
  const word& w = st->words[st->cursor++];
  state->start = w.start;
  state->end = w.end;
  // A leading "W" in the information overrides the recorded type. With an empty information the
  // first character reads as the terminator, so the recorded type stays.
  state->word_class = w.info[0] == 'W' ? MVDIC_WORD_W : w.type;
  set_word_u_tokenizer_state(state, text + w.start, w.end - w.start + 1);
  utf8_to_utf16_d_ushort(state->tag, w.info.c_str());
  return state;
}

u_tokenizer_state* mvdic_first(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text) {
  const auto* d = static_cast<const mvdic_seg_data*>(seg->data);
  seg_state* st = priv_of(state);
  if (d == nullptr || st == nullptr || text == nullptr) return nullptr;
  // Clearing the list and the cursor lets one state serve several texts in turn.
  st->words.clear();
  st->cursor = 0;
  uint32_t m = 0;
  const uint16_t* rest = text;
  while (*rest != 0) {
    const uint32_t n = first_sentence_utf16(st->sentence, rest);
    // Without this stop, a sentence length of zero would leave rest in place and the loop would
    // not end.
    if (n == 0) break;
    segment_sentence(d, st, text, m, n);
    m += n;
    rest += n;
  }
  // Gives the first word, or null when the text produced none.
  return mvdic_next(seg, state, text);
}

u_tokenizer_state* mvdic_new_state(u_tokenizer_o*) {
  u_tokenizer_state* state = new_u_tokenizer_state();
  if (state == nullptr) return nullptr;
  auto* st = new (std::nothrow) seg_state;
  if (st != nullptr) {
    st->sentence = new_d_ustring(256);
    st->utf8 = new_d_string(256);
    st->byte_map = new_d_int(256);
    st->positions = new_d_int(100);
    st->types = new_d_int(100);
    st->ascii_text = new_d_string(100);
  }
  if (st == nullptr || st->sentence == nullptr || st->utf8 == nullptr || st->byte_map == nullptr ||
      st->positions == nullptr || st->types == nullptr || st->ascii_text == nullptr) {
    // The private part is attached to the state further down, so at this point the two have to be
    // released separately.
    delete st;
    free_u_tokenizer_state(state, 0);
    return nullptr;
  }
  state->priv = st;
  return state;
}

void mvdic_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  if (state == nullptr) return;
  // The private part goes with the last count; while other holders remain, they still need its
  // word list and cursor.
  if (state->refcount <= 1) {
    delete priv_of(state);
    state->priv = nullptr;
  }
  free_u_tokenizer_state(state, owner);
}

int mvdic_write(u_tokenizer_o* seg, FILE* stream) {
  return write_mvdic_seg_data(stream, static_cast<const mvdic_seg_data*>(seg->data));
}

void* mvdic_read(u_tokenizer_o* seg, FILE* stream) {
  mvdic_seg_data* d = read_mvdic_seg_data(stream);
  // The old data is released whether or not the read succeeded. After a failed read the segmenter
  // has no data, and mvdic_first answers null.
  free_mvdic_seg_data(static_cast<mvdic_seg_data*>(seg->data));
  seg->data = d;
  seg->type = U_TKZ_MVDIC;
  return d;
}

void mvdic_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(
      seg, owner, [](void* d) { free_mvdic_seg_data(static_cast<mvdic_seg_data*>(d)); });
}

const u_tokenizer_o kMvdic = {
    .type = U_TKZ_MVDIC,
    .first_token = mvdic_first,
    .next_token = mvdic_next,
    .write = mvdic_write,
    .read = mvdic_read,
    .free = mvdic_free,
    .new_state = mvdic_new_state,
    .free_state = mvdic_free_state,
};

// ---- the tokenizer-wrapping kind

struct wrap_state {
  d_string* utf8 = nullptr;
  // Maps a byte offset in utf8 to the UTF-16 unit it came from.
  d_int* byte_map = nullptr;
  // Made by the first wrap_first call and then kept for later texts.
  token* t = nullptr;
  // The tokenizer that made t. The destructor hands t back through it, so the tokenizer has to
  // outlive the state.
  tokenizer_o* owner_tokenizer = nullptr;
  ~wrap_state() {
    free_d_string(utf8);
    free_d_int(byte_map);
    if (t != nullptr) free_token_tokenizer_o(owner_tokenizer, t, 0);
  }
};

wrap_state* wrap_of(u_tokenizer_state* s) { return static_cast<wrap_state*>(s->priv); }

u_tokenizer_state* wrap_fill(u_tokenizer_o* seg, u_tokenizer_state* state) {
  wrap_state* w = wrap_of(state);
  const token* t = w->t;
  const auto nbytes = static_cast<uint32_t>(length_d_string(w->utf8));
  // A token range outside the converted text ends the walk for the caller, as the null is passed
  // on like the end of the tokens.
  if (t->char_start > t->char_end || t->char_end >= nbytes) return nullptr;
  state->start = static_cast<uint32_t>(get_d_int(w->byte_map, t->char_start));
  state->end = static_cast<uint32_t>(get_d_int(w->byte_map, t->char_end));
  const auto* data = mvdic_tkzo_data_of(static_cast<tokenizer_o*>(seg->data));
  // The wrapped tokenizer stores the information number in type_id; MVDIC_NO_INFO becomes an empty
  // tag.
  utf8_to_utf16_d_ushort(state->tag, mvdic_tkzo_info_text(data, t->type_id));
  utf8_to_utf16_d_ushort(state->text, get_d_string(t->text));
  return state;
}

u_tokenizer_state* wrap_first(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text) {
  auto* tk = static_cast<tokenizer_o*>(seg->data);
  wrap_state* w = wrap_of(state);
  if (tk == nullptr || w == nullptr || text == nullptr) return nullptr;
  // The token can't be made in wrap_new_state, which doesn't use the segmenter, so it is created
  // here once the tokenizer is at hand.
  if (w->t == nullptr) {
    w->t = new_token_tokenizer_o(tk);
    w->owner_tokenizer = tk;
    if (w->t == nullptr) return nullptr;
  }
  // The converted text stays in the state because wrap_next passes it to the tokenizer again,
  // which is why wrap_next needs no text of its own.
  utf16_to_utf8_byte_map_d_string(w->byte_map, w->utf8, text);
  if (!first_token_tokenizer_o(tk, w->t, get_d_string(w->utf8))) return nullptr;
  return wrap_fill(seg, state);
}

u_tokenizer_state* wrap_next(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t*) {
  auto* tk = static_cast<tokenizer_o*>(seg->data);
  wrap_state* w = wrap_of(state);
  // A null token means that wrap_first has not yet run successfully on this state.
  if (tk == nullptr || w == nullptr || w->t == nullptr) return nullptr;
  if (!next_token_tokenizer_o(tk, w->t, get_d_string(w->utf8))) return nullptr;
  return wrap_fill(seg, state);
}

u_tokenizer_state* wrap_new_state(u_tokenizer_o*) {
  u_tokenizer_state* state = new_u_tokenizer_state();
  if (state == nullptr) return nullptr;
  auto* w = new (std::nothrow) wrap_state;
  if (w != nullptr) {
    w->utf8 = new_d_string(100);
    w->byte_map = new_d_int(100);
  }
  if (w == nullptr || w->utf8 == nullptr || w->byte_map == nullptr) {
    delete w;
    free_u_tokenizer_state(state, 0);
    return nullptr;
  }
  state->priv = w;
  return state;
}

void wrap_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  if (state == nullptr) return;
  if (state->refcount <= 1) {
    delete wrap_of(state);
    state->priv = nullptr;
  }
  free_u_tokenizer_state(state, owner);
}

int wrap_write(u_tokenizer_o* seg, FILE* stream) {
  auto* tk = static_cast<tokenizer_o*>(seg->data);
  if (tk == nullptr) return 0;
  // The wrapper's own code comes first; the tokenizer's write slot then adds its full record,
  // which wrap_read passes to the matching read slot.
  write_u32(stream, U_TKZ_FROM_TKZO);
  return tk->write(tk, stream);
}

void* wrap_read(u_tokenizer_o* seg, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t word = 0;
  if (!sr_read_u32(&sr, &word) || word != U_TKZ_FROM_TKZO) {
    // The segmenter is refused here rather than left without a tokenizer.
    raise_incorrect_file_type(word);
    return nullptr;
  }
  seg->type = U_TKZ_FROM_TKZO;
  tokenizer_o* tk = mvdic_tkzo_new();
  if (tk == nullptr) return nullptr;
  if (!tk->read(tk, stream)) {
    free_tokenizer_o(tk, 0);
    return nullptr;
  }
  // The old tokenizer is given up after the new one has been read completely, so a failed read
  // leaves it in place.
  free_tokenizer_o(static_cast<tokenizer_o*>(seg->data), 0);
  seg->data = tk;
  return tk;
}

void wrap_free(u_tokenizer_o* seg, int32_t owner) {
  // Counts of 0 and 1 both lead to release, so a new segmenter that was never counted can be freed
  // directly.
  if (seg->refcount > 1) {
    ref_drop(seg->refcount);
    return;
  }
  free_tokenizer_o(static_cast<tokenizer_o*>(seg->data), owner);
  mem_free(seg);
}

const u_tokenizer_o kFromTkzo = {
    .type = U_TKZ_FROM_TKZO,
    .first_token = wrap_first,
    .next_token = wrap_next,
    .write = wrap_write,
    .read = wrap_read,
    .free = wrap_free,
    .new_state = wrap_new_state,
    .free_state = wrap_free_state,
};

// Gives free_mvdic_seg_data the two-argument form that owner_ptr is used with here.
void release_seg_data(mvdic_seg_data* d, int32_t) { free_mvdic_seg_data(d); }

}  // namespace

u_tokenizer_o* u_tokenizer_new_mvdic() { return new_u_tokenizer_o_of(kMvdic); }

u_tokenizer_o* u_tokenizer_new_mvdic_with(mvdic_seg_data* data) {
  u_tokenizer_o* seg = u_tokenizer_new_mvdic();
  // If the segmenter could not be made, data is neither attached nor freed and remains the
  // caller's.
  if (seg != nullptr) seg->data = data;
  return seg;
}

mvdic_seg_data* mvdic_seg_data_of(const u_tokenizer_o* s) {
  // The kind is recognised by its first-token slot, which guards the cast of the untyped data
  // pointer below.
  if (s == nullptr || s->first_token != mvdic_first) return nullptr;
  return static_cast<mvdic_seg_data*>(s->data);
}

mvdic_seg_data* new_mvdic_seg_data() {
  return static_cast<mvdic_seg_data*>(mem_calloc(sizeof(mvdic_seg_data)));
}

// Also releases partly filled data when read_mvdic_seg_data gives up midway.
void free_mvdic_seg_data(mvdic_seg_data* d) {
  if (d == nullptr) return;
  free_fso(d->dic);
  free_d_strings(d->infos, 0);
  free_tokenizer_o(d->ascii, 0);
  mem_free(d);
}

void set_split_mvdic(u_tokenizer_o* segmenter, uint32_t value) {
  if (mvdic_seg_data* d = mvdic_seg_data_of(segmenter)) d->split = value;
}

mvdic_seg_data* read_mvdic_seg_data(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t version = 0;
  if (!sr_read_u32(&sr, &version)) {
    raise_incorrect_file_type(U_TKZ_MVDIC);
    return nullptr;
  }
  if (version != MVDIC_SEG_VERSION) return nullptr;  // another version: no data
  // From here on each early return releases whatever has been read so far; release() at the end
  // hands the finished data to the caller.
  owner_ptr<mvdic_seg_data, release_seg_data> d(new_mvdic_seg_data());
  if (!d) return nullptr;
  d->dic = read_held_fsobject(stream);
  if (d->dic == nullptr) return nullptr;
  sr = make_stream_reader(stream);
  if (!sr_read_u32(&sr, &d->nb_infos)) {
    raise_incorrect_file_type(U_TKZ_MVDIC);
    return nullptr;
  }
  d->infos = read_d_strings(nullptr, stream);
  if (d->infos == nullptr) return nullptr;
  // The count is stored twice, on its own and within the strings, and the two must agree.
  if (count_d_strings(d->infos) != d->nb_infos) {
    raise_incorrect_file_type(U_TKZ_MVDIC);
    return nullptr;
  }
  d->ascii = read_tokenizer_o(stream);
  if (d->ascii == nullptr) return nullptr;
  // Takes the one count that the data holds on its ASCII tokenizer.
  incref_tokenizer_o(d->ascii);
  sr = make_stream_reader(stream);
  if (!sr_read_u32(&sr, &d->split)) {
    raise_incorrect_file_type(U_TKZ_MVDIC);
    return nullptr;
  }
  return d.release();
}

int write_mvdic_seg_data(FILE* stream, const mvdic_seg_data* d) {
  // Incomplete data is refused before the first byte is written. The order of the fields below
  // must match read_mvdic_seg_data.
  if (d == nullptr || d->dic == nullptr || d->infos == nullptr || d->ascii == nullptr) return 0;
  write_u32(stream, MVDIC_SEG_VERSION);
  if (!d->dic->write(d->dic, stream)) return 0;
  write_u32(stream, d->nb_infos);
  if (!write_d_strings(stream, d->infos)) return 0;
  if (!write_tokenizer_o(d->ascii, stream)) return 0;
  write_u32(stream, d->split);
  // The results of the write_u32 calls are not looked at one by one; the stream's error flag
  // covers them here.
  return std::ferror(stream) == 0;
}

u_tokenizer_o* u_tokenizer_new_from_tkzo() { return new_u_tokenizer_o_of(kFromTkzo); }

u_tokenizer_o* u_tokenizer_new_from_tkzo_with(tokenizer_o* tokenizer) {
  // A refused tokenizer is left untouched and still belongs to the caller.
  if (mvdic_tkzo_data_of(tokenizer) == nullptr) return nullptr;
  u_tokenizer_o* seg = u_tokenizer_new_from_tkzo();
  if (seg != nullptr) seg->data = tokenizer;
  return seg;
}
