// The Chinese lattice segmenter and its UTF-8 entry.
#include "mvcjk/chinese_best.h"

#include <cstring>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_unknown.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/utf8_utf16.h"

// The block starts zeroed, so refcount and owner are both 0. That is why the failure path below
// can free a half-made state with owner 0 and pass the owner test.
cjk_lattice_state* new_cjk_lattice_state() {
  auto* s = static_cast<cjk_lattice_state*>(mem_calloc(sizeof(cjk_lattice_state)));
  if (s == nullptr) return nullptr;
  s->ends = new_d_int(1000);
  s->types = new_d_int(1000);
  s->run_text = new_d_string(1000);
  s->work = new_cjk_lattice_work();
  if (s->ends == nullptr || s->types == nullptr || s->run_text == nullptr || s->work == nullptr) {
    free_cjk_lattice_state(s, 0);
    return nullptr;
  }
  return s;
}

// Does nothing when the owner differs. With a refcount above 1 it only drops one reference and
// keeps the buffers for the other holders.
void free_cjk_lattice_state(cjk_lattice_state* s, int32_t owner) {
  if (s == nullptr || owner != s->owner) return;
  if (s->refcount > 1) {
    ref_drop(s->refcount);
    return;
  }
  free_d_int(s->ends);
  free_d_int(s->types);
  free_d_string(s->run_text);
  // The token goes first because it is freed through the sub-tokenizer's own slot. The
  // sub-tokenizer itself is released only when start_lattice_run took a count on it; otherwise it
  // is only borrowed from the dictionary.
  if (s->subtoken != nullptr && s->subtokenizer != nullptr) {
    s->subtokenizer->free_token(s->subtokenizer, s->subtoken, owner);
    if (s->took_subtokenizer) s->subtokenizer->free(s->subtokenizer, owner);
  }
  free_cjk_lattice_work(s->work, s->work != nullptr ? s->work->owner : 0);
  mem_free(s);
}

int is_cjk_symbol_unit(uint32_t unit) { return unit >= 0x3000 && unit <= 0x303F; }

// Renders the first line of an analysis string: comma-separated fields lose their leading digits
// and are joined by single spaces. "12n,3v" followed by a newline gives "n v". Digits later in a
// field stay, a trailing comma adds nothing, and an empty field between two commas still adds its
// space.
void render_analysis_text(d_ustring* tag, const uint16_t* a, uint32_t n) {
  clear_d_ustring(tag);
  uint32_t i = 0;
  bool first = true;
  while (i < n && a[i] != '\n' && a[i] != '\r') {
    while (i < n && a[i] >= '0' && a[i] <= '9') ++i;
    if (!first) add_char_d_ustring(tag, ' ');
    first = false;
    while (i < n && a[i] != ',' && a[i] != '\n' && a[i] != '\r') add_char_d_ustring(tag, a[i++]);
    if (i < n && a[i] == ',') ++i;
  }
}

// The fixed codes are matched before the string table, so an analysis string is reached only by a
// type that is none of them.
void cjk_tag_text(d_ustring* tag, const uint16_t*, uint32_t type, const c_mdic* d) {
  switch (type) {
    case 0:
      set_ascii_d_ustring(tag, "UNKN");
      return;
    case J_TAG_ASCII:
    case J_TAG_FULLWIDTH_LATIN:
      set_ascii_d_ustring(tag, "ASCII");
      return;
    case J_TAG_KATAKANA:
      set_ascii_d_ustring(tag, "KATAKANA");
      return;
    case J_TAG_UNKNOWN:
      set_ascii_d_ustring(tag, "UNKNOWN");
      return;
    case J_TAG_NUMBER:
      set_ascii_d_ustring(tag, "NUM");
      return;
    default:
      break;
  }
  // Type 1 and types past the table give an empty tag. With 5 strings, types 2 to 6 select strings
  // 0 to 4 and 7 is already outside, unless one of them is a fixed code.
  if (type < 2 || type - 2 >= d->nb_strings) {
    clear_d_ustring(tag);
    return;
  }
  const d_ustring* s = d->strings[type - 2];
  render_analysis_text(tag, get_d_ustring(s), length_d_ustring(s));
}

// The sub-tokenizer's token as the current word.
void take_lattice_subtoken(u_tokenizer_state* state, cjk_lattice_state* p) {
  const token* t = p->subtoken;
  // Token positions count from the start of the run, so run_start shifts them into the whole text.
  // Ends are inclusive: a token at 0..4 in a run starting at 10 becomes 10..14, length 5.
  state->start = p->run_start + t->char_start;
  state->end = p->run_start + t->char_end;
  state->length = state->end - state->start + 1;
  // The run text holds one byte per unit, so each byte widens back to its
  // unit.
  const char* bytes = get_d_string(t->text);
  const auto n = static_cast<uint32_t>(length_d_string(t->text));
  clear_d_ustring(state->text);
  for (uint32_t i = 0; i < n; ++i) add_char_d_ustring(state->text, static_cast<uint8_t>(bytes[i]));
  set_ascii_d_ustring(state->tag, "ASCII");
  // Words from the sub-tokenizer carry no class text. Clearing the flag keeps an earlier word's
  // class from being taken for theirs.
  state->class_flag = 0;
}

// Opens the run text[s..e], both ends inclusive, and takes its first token. The sub-tokenizer and
// its token are set up on the first run and reused by later ones. A result of 0 means the run gave
// no word, and walk_from then moves to the next segment.
int start_lattice_run(u_tokenizer_state* state, cjk_lattice_state* p, tokenizer_o* sub,
                      int32_t dict_owner, const uint16_t* text, uint32_t s, uint32_t e) {
  if (p->subtokenizer == nullptr) {
    p->subtokenizer = sub;
    // A count is taken only when the dictionary and the state have the same owner.
    // took_subtokenizer records this, so that free_cjk_lattice_state gives back exactly what was
    // taken.
    if (dict_owner == state->owner) {
      incref_tokenizer_o(p->subtokenizer);
      p->took_subtokenizer = 1;
    }
    p->subtoken = p->subtokenizer->new_token(p->subtokenizer);
    if (p->subtoken == nullptr) {
      p->subtokenizer = nullptr;
      return 0;
    }
    incref_token(p->subtoken);
  }
  p->run_start = s;
  p->run_end = e;
  p->run_length = e - s + 1;
  clear_d_string(p->run_text);
  // The extra byte is for the terminating NUL. The bytes are written straight into the buffer, so
  // the length is set by hand afterwards and leaves the NUL out.
  resize_d_string(p->run_text, p->run_length + 1);
  char* buf = get_d_string(p->run_text);
  for (uint32_t k = 0; k < p->run_length; ++k) buf[k] = static_cast<char>(text[s + k] & 0xFF);
  buf[p->run_length] = 0;
  set_length_d_string(p->run_text, p->run_length);
  if (p->subtokenizer->first_token(p->subtokenizer, p->subtoken, buf)) {
    // While this flag is set, walk_from asks the sub-tokenizer for more tokens before it leaves
    // the segment.
    p->run_flag = 1;
    take_lattice_subtoken(state, p);
    return 1;
  }
  p->run_flag = 0;
  return 0;
}

// Copies the segment list only. The current position and any open sub-tokenizer run of the
// destination are not touched here.
void copy_lattice_segments(cjk_lattice_state* to, const cjk_lattice_state* from) {
  to->count = from->count;
  if (from->count > 0) {
    set_range_d_int(to->ends, 0, from->count, data_d_int(from->ends));
    set_range_d_int(to->types, 0, from->count, data_d_int(from->types));
  }
}

namespace {

cjk_lattice_state* priv_of(u_tokenizer_state* state) {
  return static_cast<cjk_lattice_state*>(state->priv);
}
const c_mdic* dict_of(u_tokenizer_o* seg) { return static_cast<const c_mdic*>(seg->data); }

// Takes segment i; true when it gave a word.
bool take_segment(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text, uint32_t i) {
  cjk_lattice_state* p = priv_of(state);
  const c_mdic* d = dict_of(seg);
  // ends holds exclusive ends, and each segment starts where the one before it stopped. With ends
  // 2, 3, 7, segment 2 has s = 3 and e = 6, so its length is 4.
  const uint32_t s = i > 0 ? static_cast<uint32_t>(get_d_int(p->ends, i - 1)) : 0;
  const uint32_t e = static_cast<uint32_t>(get_d_int(p->ends, i)) - 1;
  const auto type = static_cast<uint32_t>(get_d_int(p->types, i));
  // Without a sub-tokenizer an ASCII segment falls through and is given whole, as one word tagged
  // "ASCII".
  if (type == J_TAG_ASCII && d->subtokenizer != nullptr)
    return start_lattice_run(state, p, d->subtokenizer, d->owner, text, s, e) != 0;
  state->start = s;
  state->end = e;
  state->length = e - s + 1;
  set_units_d_ustring(state->text, text + s, state->length);
  cjk_tag_text(state->tag, text + s, type, d);
  state->class_flag = 0;
  // Words shorter than 4 units are never looked up. class_text belongs to the current word only
  // when class_flag is 1.
  if (state->length >= 4 && d->class_classifier != nullptr &&
      classify_text_ref(state->class_text, get_d_ustring(state->text), d->class_classifier))
    state->class_flag = 1;
  ++p->words;
  return true;
}

// UTF-8 of units, a surrogate pair as one four-byte character.
void units_to_utf8(d_string* out, const d_ustring* units) {
  clear_d_string(out);
  const uint16_t* p = get_d_ustring(units);
  const uint32_t n = length_d_ustring(units);
  // Three bytes per unit is the worst case, since a surrogate pair needs four bytes for two units.
  // The 64-bit factor keeps the product from wrapping for long texts.
  reserve_d_string(out, 3ull * n + 1);
  char* b = get_d_string(out);
  uint64_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // The units D83D DE00 give 10000 + F400 + 200 = 1F600 in hexadecimal, written as F0 9F 98
      // 80. The inner increment consumes the low surrogate, so the loop does not meet it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00u);
      b[at++] = static_cast<char>(0xF0 | (c >> 18));
      b[at++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      b[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x80) {
      b[at++] = static_cast<char>(c);
    } else if (c < 0x800) {
      b[at++] = static_cast<char>(0xC0 | (c >> 6));
      b[at++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      b[at++] = static_cast<char>(0xE0 | (c >> 12));
      b[at++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      b[at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  b[at] = 0;
  set_length_d_string(out, at);
}

// Must run after text, tag and class_flag are set for the word, because it converts them as they
// stand. In UTF-16 mode it leaves the UTF-8 strings alone. The start and end of the word remain
// UTF-16 unit positions in both modes.
void finish_word(u_tokenizer_state* state) {
  if (!state->utf8_mode) return;
  units_to_utf8(state->utf8_text, state->text);
  units_to_utf8(state->utf8_tag, state->tag);
  if (state->class_flag)
    units_to_utf8(state->utf8_class, state->class_text);
  else
    clear_d_string(state->utf8_class);
}

// The lattice's segments with the runs of single characters cut again by
// the dictionary's unknown-word model (when it has one).
uint32_t segment_with_unknown_words(cjk_lattice_state* p, const uint16_t* text, const c_mdic* d) {
  // The second step works on the same ends and types arrays and returns the count that then
  // applies to them. Callers must store that count, not n.
  const uint32_t n = cjk_segment_sentence(p->ends, p->types, text, d, p->work);
  return chinese_join_unknown_runs(p->ends, p->types, n, text, d);
}

// Gives the next word at or after segment i. When a run is open, i must be the segment of that
// run: its remaining tokens are given first, then the flag is cleared and the walk goes on.
// Segments that yield no word are skipped.
u_tokenizer_state* walk_from(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text,
                             uint32_t i) {
  cjk_lattice_state* p = priv_of(state);
  const c_mdic* d = dict_of(seg);
  while (i < p->count) {
    if (p->run_flag && d->subtokenizer != nullptr && p->subtokenizer != nullptr) {
      if (p->subtokenizer->next_token(p->subtokenizer, p->subtoken, get_d_string(p->run_text))) {
        take_lattice_subtoken(state, p);
        // Remembers the segment just used, so that the next call can stay on it or step past it.
        p->current = i;
        finish_word(state);
        return state;
      }
      p->run_flag = 0;
      ++i;
      continue;
    }
    if (take_segment(seg, state, text, i)) {
      p->current = i;
      finish_word(state);
      return state;
    }
    ++i;
  }
  // Marks the text as finished, so further calls for a next word return null at once.
  p->current = p->count;
  return nullptr;
}

}  // namespace

namespace {
u_tokenizer_state* best_first(u_tokenizer_o* seg, u_tokenizer_state* state, const uint16_t* text) {
  cjk_lattice_state* p = priv_of(state);
  p->current = 0;
  // A run left open by an earlier text must be closed here, or walk_from would ask the
  // sub-tokenizer for tokens of the old run text.
  p->run_flag = 0;
  p->run_start = p->run_end = p->run_length = 0;
  p->count = 0;
  state->class_flag = 0;
  p->count = segment_with_unknown_words(p, text, dict_of(seg));
  return walk_from(seg, state, text, 0);
}
}  // namespace

u_tokenizer_state* chinese_best_first_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                            const uint16_t* text) {
  // The same state may have served UTF-8 text before. Without this reset finish_word would go on
  // converting each word.
  state->utf8_mode = 0;
  return best_first(seg, state, text);
}

// The text must be the one given to the first call, because the stored segments are only positions
// in it.
u_tokenizer_state* chinese_best_next_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                           const uint16_t* text) {
  cjk_lattice_state* p = priv_of(state);
  state->class_flag = 0;
  if (p->current >= p->count) return nullptr;
  // An open run keeps the walk on its own segment. If segment 0 is an ASCII run of two tokens, the
  // second call starts at 0 again and gives the second token; the third also starts at 0, finds
  // the run used up and moves to segment 1.
  return walk_from(seg, state, text, p->run_flag ? p->current : p->current + 1);
}

u_tokenizer_state* chinese_best_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                      const uint16_t* text, int first) {
  if (!first) return chinese_best_next_token(seg, state, text);
  cjk_lattice_state* p = priv_of(state);
  p->count = segment_with_unknown_words(p, text, dict_of(seg));
  return walk_from(seg, state, text, 0);
}

// Returns the number of units, and offsets[k] is the byte where the character of unit k begins.
// The bytes 61 E2 82 AC give the units 0061 20AC with offsets 0 and 1.
uint32_t utf8_to_units_with_offsets(d_ustring* out, d_int* offsets, const char* text,
                                    uint32_t bytes) {
  clear_d_ustring(out);
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  uint32_t n = 0;
  auto put = [&](uint32_t unit, uint32_t at) {
    add_char_d_ustring(out, static_cast<uint16_t>(unit));
    set_d_int(offsets, n++, static_cast<int32_t>(at));
  };
  for (uint32_t i = 0; i < bytes;) {
    const uint32_t c = b[i];
    // Continuation bytes, C0, C1 and F5 upwards cannot begin a sequence and get length 0. Leaving
    // out C0 and C1 already excludes overlong two-byte forms, so the later check covers only
    // lengths 3 and 4.
    uint32_t len = c < 0x80                ? 1
                   : c >= 0xC2 && c < 0xE0 ? 2
                   : c >= 0xE0 && c < 0xF0 ? 3
                   : c >= 0xF0 && c < 0xF5 ? 4
                                           : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (uint32_t k = 1; k < len; ++k) {
      // A sequence cut off by the end of the text or by a wrong byte is refused whole, but only
      // its first byte is consumed. E2 82 at the end therefore becomes two FFFD units, one per
      // byte.
      if (i + k >= bytes || (b[i + k] & 0xC0) != 0x80) {
        len = 0;
        break;
      }
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Overlong, surrogate or out-of-range forms count as invalid.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      len = 0;
    if (len == 0) {
      put(0xFFFD, i);  // a byte that begins no sequence is one unit
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Both halves of a pair get the offset of the same character. For 1F600 the remainder is
      // F600, which splits into D83D and DE00.
      put(0xD800 + ((cp - 0x10000) >> 10), i);
      put(0xDC00 + ((cp - 0x10000) & 0x3FF), i);
    } else {
      put(cp, i);
    }
    i += len;
  }
  return n;
}

u_tokenizer_state* first_token_utf8_chinese_best(u_tokenizer_o* seg, u_tokenizer_state* state,
                                                 const char* text) {
  if (seg->type != U_TKZ_CHINESE || !is_chinese_best_u_tokenizer_o(seg)) return nullptr;
  const auto bytes = static_cast<uint32_t>(std::strlen(text));
  if (state->offset_map == nullptr) {
    state->utf16_form = new_d_ustring(bytes + 10);
    state->offset_map = new_d_int(bytes + 10);
    state->utf8_text = new_d_string(100);
    state->utf8_tag = new_d_string(100);
    state->utf8_class = new_d_string(100);
    if (state->utf16_form == nullptr || state->offset_map == nullptr ||
        state->utf8_text == nullptr || state->utf8_tag == nullptr || state->utf8_class == nullptr)
      return nullptr;
  }
  // Must be set before the first word is produced, since finish_word reads it. The call below goes
  // to best_first because chinese_best_first_token would clear the flag again.
  state->utf8_mode = 1;
  const uint32_t units =
      utf8_to_units_with_offsets(state->utf16_form, state->offset_map, text, bytes);
  // One entry past the last unit holds the byte length, so the end of the final word can be mapped
  // too. With offsets 0, 1 and this 4, a word on unit 1 covers bytes 1 to 3.
  set_d_int(state->offset_map, units, static_cast<int32_t>(bytes));
  return best_first(seg, state, get_d_ustring(state->utf16_form));
}

// The units come from the state, so the caller does not pass the text again. A null utf16_form
// means that no first UTF-8 call has prepared this state.
u_tokenizer_state* next_token_utf8_chinese_best(u_tokenizer_o* seg, u_tokenizer_state* state) {
  if (seg->type != U_TKZ_CHINESE || state->utf16_form == nullptr) return nullptr;
  return chinese_best_next_token(seg, state, get_d_ustring(state->utf16_form));
}

// ---- the kind

namespace {

// The type code comes before the dictionary, and best_read skips one number to match. The two must
// change together.
int best_write(u_tokenizer_o* seg, FILE* stream) {
  write_u32(stream, seg->type);
  return write_c_mdic(stream, static_cast<const c_mdic*>(seg->data));
}

void* best_read(u_tokenizer_o* seg, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t discarded;
  if (!sr_read_u32(&sr, &discarded)) return nullptr;
  // A refused dictionary leaves data null, and that null is also the result, which tells the
  // caller that the read failed.
  c_mdic* d = read_c_mdic(stream);
  seg->data = d;
  seg->type = U_TKZ_CHINESE;
  return d;
}

void best_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner,
                                [](void* d) { free_c_mdic(static_cast<c_mdic*>(d), 0); });
}

u_tokenizer_state* best_new_state(u_tokenizer_o*) {
  return new_state_with_priv([]() -> void* { return new_cjk_lattice_state(); });
}

void best_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  free_state_with_priv(state, owner, [](void* p, int32_t o) {
    free_cjk_lattice_state(static_cast<cjk_lattice_state*>(p), o);
  });
}

// The destination must already have a lattice state, as best_new_state makes it, because its ends
// and types arrays receive the copy.
void best_copy_state(u_tokenizer_o*, u_tokenizer_state* destination,
                     const u_tokenizer_state* source) {
  copy_lattice_segments(priv_of(destination), static_cast<const cjk_lattice_state*>(source->priv));
  copy_u_tokenizer_state(destination, source);
}

}  // namespace

// The kind's type code and slots.
const u_tokenizer_o kChineseBest = {
    .type = U_TKZ_CHINESE,
    .first_token = chinese_best_first_token,
    .next_token = chinese_best_next_token,
    .write = best_write,
    .read = best_read,
    .free = best_free,
    .new_state = best_new_state,
    .free_state = best_free_state,
    .copy_state = best_copy_state,
};

u_tokenizer_o* u_tokenizer_new_chinese_best() { return new_u_tokenizer_o_of(kChineseBest); }

// The segmenter takes its own count on d, which must not be null. When the segmenter cannot be
// made, no count is taken and d is unchanged.
u_tokenizer_o* u_tokenizer_new_chinese_best_with(c_mdic* d) {
  u_tokenizer_o* seg = u_tokenizer_new_chinese_best();
  if (seg == nullptr) return nullptr;
  seg->data = d;
  ref_take(d->refcount);
  return seg;
}

// The kind is recognised by its first_token slot, so a segmenter whose slot is replaced would no
// longer count as this kind.
int is_chinese_best_u_tokenizer_o(const u_tokenizer_o* seg) {
  return seg != nullptr && seg->first_token == chinese_best_first_token;
}

// With a Japanese dictionary the result comes from its analysis of the word. Otherwise the word
// itself is copied as its own reading, and the result is always 1.
int segmenter_word_reading(d_ustring* destination, const uint16_t* word,
                           const u_tokenizer_o* segmenter) {
  if (const j_mdic* jd = j_mdic_of_segmenter(segmenter))
    return static_cast<int>(word_analysis_text(destination, word, jd));
  uint32_t n = 0;
  while (word[n] != 0) ++n;
  set_units_d_ustring(destination, word, n);
  return 1;
}

// Only Japanese segmenters can answer. For others, or without a third classifier, the result is 0
// and destination is not written.
int segmenter_third_class(d_ustring* destination, const uint16_t* word,
                          const u_tokenizer_o* segmenter) {
  const j_mdic* jd = j_mdic_of_segmenter(segmenter);
  if (jd == nullptr || jd->third == nullptr) return 0;
  return classify_text_ref(destination, word, jd->third);
}

// A Chinese dictionary has no fourth classifier, so its third one answers here. A Japanese
// segmenter never reaches that fallback, even when its own fourth classifier is absent.
int segmenter_fourth_class(d_ustring* destination, const uint16_t* word,
                           const u_tokenizer_o* segmenter) {
  if (const j_mdic* jd = j_mdic_of_segmenter(segmenter))
    return jd->fourth != nullptr && classify_text_ref(destination, word, jd->fourth);
  const c_mdic* d = c_mdic_of_segmenter(segmenter);
  if (d == nullptr || d->third == nullptr) return 0;
  return classify_text_ref(destination, word, d->third);
}

int japanese_third_class_kind(d_ustring* destination, const uint16_t* word,
                              const u_tokenizer_o* segmenter) {
  if (!segmenter_third_class(destination, word, segmenter)) return 0;
  // The sixth unit of the class text decides: "abcde2" gives 2, while "abcde1" and the shorter
  // "abcde" give 1. The length test must come first, as it guards the read at index 5.
  return length_d_ustring(destination) >= 6 && get_d_ustring(destination)[5] == '2' ? 2 : 1;
}

int japanese_fourth_class_count(d_ustring* destination, const uint16_t* word,
                                const u_tokenizer_o* segmenter) {
  // The Japanese test is needed because segmenter_fourth_class also answers for Chinese
  // segmenters, which must give 0 here.
  if (j_mdic_of_segmenter(segmenter) == nullptr ||
      !segmenter_fourth_class(destination, word, segmenter))
    return 0;
  int commas = 0;
  for (uint32_t i = 0; i < length_d_ustring(destination); ++i)
    commas += get_d_ustring(destination)[i] == ',';
  // Counts the comma-separated fields: "a,b,c" has two commas and gives 3. An empty class text
  // still counts as 1, so 0 means that there was no class.
  return commas + 1;
}
