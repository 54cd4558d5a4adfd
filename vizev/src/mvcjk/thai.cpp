// The Thai word segmenter and its dictionary builder.
#include "mvcjk/thai.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/c_mdic_index.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvuni/utf8_utf16.h"

namespace {

// Segments UTF-16 Thai text in two steps: the text is cut into chunks after punctuation matches,
// then each chunk is cut by longest dictionary match, and a length pattern divides the match.
// thai_first_token does this for the whole text and stores the segments in the state;
// thai_next_token only moves a cursor over them, joining segments until the Thai letter classes
// allow a boundary. The builder at the end makes the dictionary file from word lists, in the field
// order that read_thai_data expects.
constexpr uint32_t kClassCount = 256;
constexpr uint32_t kAnyValue = 0xFFFFFFF0u;  // the punctuation automaton's values are not read

// The gap from U+0E3B to U+0E3E holds no assigned characters. The test also guards the class
// table: a unit that passes gives an index u - 0x0E00 from 1 to 0x5B, well inside the 256 entries.
bool thai_letter(uint32_t u) {
  return (u >= 0x0E01 && u <= 0x0E3A) || (u >= 0x0E3F && u <= 0x0E5B);
}

uint32_t step(const c_mdic_index* index, uint32_t state, uint32_t unit) {
  return index->step(state, unit);
}

// The segments of one text, kept as three parallel arrays of which the first count entries are
// valid. Ends are inclusive, and a flag of 1 marks a segment that no dictionary word matched. The
// cursor is the next segment to hand out, and scratch holds the copy of the chunk being cut.
struct thai_state {
  d_int* starts = nullptr;
  d_int* ends = nullptr;
  d_int* flags = nullptr;
  uint32_t count = 0;
  uint32_t cursor = 0;
  d_ustring* scratch = nullptr;
  ~thai_state() {
    free_d_int(starts);
    free_d_int(ends);
    free_d_int(flags);
    free_d_ustring(scratch);
  }
};
thai_state* priv_of(u_tokenizer_state* s) { return static_cast<thai_state*>(s->priv); }

// Writes the segment at index i and does not touch any count. That lets segment_chunk append with
// it and join_inner_marks move entries down with it.
void add_segment(d_int* starts, d_int* ends, d_int* flags, uint32_t i, uint32_t s, uint32_t e,
                 uint32_t flag) {
  set_d_int(starts, i, static_cast<int32_t>(s));
  set_d_int(ends, i, static_cast<int32_t>(e));
  set_d_int(flags, i, static_cast<int32_t>(flag));
}

bool ascii_word_unit(uint32_t u) {
  // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). Units beyond
  // ASCII stay far above 'z' and fail the test.
  return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}
// The marks that stay inside a run of ASCII letters and digits.
bool inner_mark(uint32_t u) { return u == '.' || u == ',' || u == '/' || u == '\''; }

// Joins the unmatched segments that a chunk end cut inside a run of ASCII
// letters and digits at one of its inner marks ("file." and "txt" of
// "file.txt": the period ends a chunk).
void join_inner_marks(thai_state* st, const uint16_t* text) {
  // The list is compacted in place. kept never exceeds i, so a write cannot overwrite an entry
  // that is still to be read.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < st->count; ++i) {
    const auto start = static_cast<uint32_t>(get_d_int(st->starts, i));
    if (kept > 0) {
      const auto end = static_cast<uint32_t>(get_d_int(st->ends, kept - 1));
      const bool unmatched = get_d_int(st->flags, kept - 1) == 1 && get_d_int(st->flags, i) == 1;
      // Both cases are needed. For "file.txt" cut after the period, the segments are 0-3, 4-4 and
      // 5-7: the second case joins the period to "file", giving 0-4, then the first case sees the
      // period at the end and joins "txt", giving 0-7. Reading text[start + 1] stays in the text
      // because text[start] is a mark and so not the terminator.
      const bool joined = unmatched && end + 1 == start &&
                          ((inner_mark(text[end]) && end > 0 && ascii_word_unit(text[end - 1]) &&
                            ascii_word_unit(text[start])) ||
                           (inner_mark(text[start]) && ascii_word_unit(text[end]) &&
                            ascii_word_unit(text[start + 1])));
      if (joined) {
        set_d_int(st->ends, kept - 1, get_d_int(st->ends, i));
        // kept is not advanced, so the next segment is compared with the one just extended and a
        // run cut several times grows into one segment.
        continue;
      }
    }
    if (kept != i)
      add_segment(st->starts, st->ends, st->flags, kept, start,
                  static_cast<uint32_t>(get_d_int(st->ends, i)),
                  static_cast<uint32_t>(get_d_int(st->flags, i)));
    ++kept;
  }
  st->count = kept;
}

uint32_t thai_segment_text(const thai_data* d, thai_state* st, const uint16_t* text) {
  st->count = 0;
  st->cursor = 0;
  thai_chunk chunk{};
  for (thai_chunk* c = thai_first_chunk(d->chunker, &chunk, text); c != nullptr;
       c = thai_next_chunk(d->chunker, &chunk, text)) {
    const uint32_t n = c->end - c->start + 1;
    // The segmenter sees a copy of just this chunk, so no dictionary match can run over the
    // chunk's end.
    set_units_d_ustring(st->scratch, text + c->start, n);
    const uint32_t before = st->count;
    st->count = thai_segment_chunk(st->starts, st->ends, st->flags, st->count, d,
                                   get_d_ustring(st->scratch), n);
    // Offsets from thai_segment_chunk count from the start of the chunk, so only the new segments
    // are shifted. In a chunk that starts at 5, a segment 0-2 becomes 5-7. A chunk that was
    // refused added none, and the loop does nothing.
    for (uint32_t i = before; i < st->count; ++i) {
      set_d_int(st->starts, i, get_d_int(st->starts, i) + static_cast<int32_t>(c->start));
      set_d_int(st->ends, i, get_d_int(st->ends, i) + static_cast<int32_t>(c->start));
    }
  }
  // This has to wait until all chunks are done, because it joins segments across chunk ends and
  // reads the text by whole-text offsets.
  join_inner_marks(st, text);
  return st->count;
}

}  // namespace

// Hands out the next token from the segments that thai_first_token stored, or null when they are
// used up. The text must be the same one, since the stored offsets are applied to it without a
// check.
u_tokenizer_state* thai_next_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                   const uint16_t* text) {
  const auto* d = static_cast<const thai_data*>(seg->data);
  thai_state* st = priv_of(state);
  if (d == nullptr || st == nullptr || text == nullptr || st->cursor >= st->count) return nullptr;
  const auto start = static_cast<uint32_t>(get_d_int(st->starts, st->cursor));
  uint32_t end = start;
  uint32_t last_flag = 0;
  // Takes at least one segment, then goes on while the boundary is not allowed: the last unit
  // taken must be able to end a word and the next segment's first unit must be able to begin one.
  // Units that are not Thai letters pass both tests.
  for (;;) {
    end = static_cast<uint32_t>(get_d_int(st->ends, st->cursor));
    last_flag = static_cast<uint32_t>(get_d_int(st->flags, st->cursor));
    ++st->cursor;
    if (st->cursor >= st->count) break;
    const uint32_t a = text[end];
    const uint32_t b = text[get_d_int(st->starts, st->cursor)];
    if (thai_can_end(d->classes, a) && thai_can_begin(d->classes, b)) break;
  }
  state->start = start;
  state->end = end;
  set_word_u_tokenizer_state(state, text + start, end - start + 1);
  // The state is reused from token to token, so a tag left in it would otherwise stay with this
  // word.
  clear_d_ustring(state->tag);
  // The flag is that of the last segment joined, while the text written is the whole token,
  // including any matched segments before it.
  if (d->unmatched != nullptr && last_flag == 1) {
    bool written = true;
    for (uint32_t i = start; i <= end && written; ++i) {
      // Units go out as UTF-16 with the high byte first, whatever the byte order of the machine.
      // The line feed below has the same form.
      const unsigned char be[2] = {static_cast<unsigned char>(text[i] >> 8),
                                   static_cast<unsigned char>(text[i] & 0xFF)};
      written = std::fwrite(be, 1, 2, d->unmatched) == 2;
    }
    const unsigned char nl[2] = {0, 0x0A};
    if (written) written = std::fwrite(nl, 1, 2, d->unmatched) == 2;
    // The unknown-word list is a side output of a shared segmenter: a failed
    // write is reported, the segmentation goes on.
    if (!written) P_THROWF(0, "can't write output file for unknown words\n");
  }
  return state;
}

// Does the segmentation of the whole text before it returns the first token. Null means an empty
// text, missing data, or a text for which no segment came out, as when its chunks were refused.
u_tokenizer_state* thai_first_token(u_tokenizer_o* seg, u_tokenizer_state* state,
                                    const uint16_t* text) {
  const auto* d = static_cast<const thai_data*>(seg->data);
  thai_state* st = priv_of(state);
  if (d == nullptr || st == nullptr || text == nullptr || text[0] == 0) return nullptr;
  if (thai_segment_text(d, st, text) == 0) return nullptr;
  return thai_next_token(seg, state, text);
}

namespace {

u_tokenizer_state* thai_new_state(u_tokenizer_o*) {
  u_tokenizer_state* state = new_u_tokenizer_state();
  if (state == nullptr) return nullptr;
  auto* st = new (std::nothrow) thai_state;
  if (st != nullptr) {
    st->starts = new_d_int(100);
    st->ends = new_d_int(100);
    st->flags = new_d_int(100);
    st->scratch = new_d_ustring(100);
  }
  // A failure of any allocation above ends up here. priv is set only once the private part is
  // complete, so the general state is freed without a half-built one attached.
  if (st == nullptr || st->starts == nullptr || st->ends == nullptr || st->flags == nullptr ||
      st->scratch == nullptr) {
    delete st;
    free_u_tokenizer_state(state, 0);
    return nullptr;
  }
  state->priv = st;
  return state;
}

void thai_free_state(u_tokenizer_o*, u_tokenizer_state* state, int32_t owner) {
  if (state == nullptr) return;
  // Only the last holder releases the private part. With other references left it must stay, since
  // they still walk its segments.
  if (state->refcount <= 1) {
    delete priv_of(state);
    state->priv = nullptr;
  }
  free_u_tokenizer_state(state, owner);
}

int thai_write(u_tokenizer_o* seg, FILE* stream) {
  return write_thai_data(stream, static_cast<const thai_data*>(seg->data));
}
void* thai_read(u_tokenizer_o* seg, FILE* stream) {
  thai_data* d = read_thai_data(stream);
  // The old data is released whether or not the read succeeded. After a failure the segmenter
  // holds null data, which the token functions answer with null.
  free_thai_data(static_cast<thai_data*>(seg->data));
  seg->data = d;
  seg->type = U_TKZ_THAI;
  return d;
}
// As the other kinds: a segmenter that others still hold (a tokenizer set
// and its sentence walker) loses one reference.
void thai_free(u_tokenizer_o* seg, int32_t owner) {
  release_u_tokenizer_o_default(seg, owner,
                                [](void* d) { free_thai_data(static_cast<thai_data*>(d)); });
}

// The functions that make a general segmenter a Thai one. No data is named here: thai_read or
// u_tokenizer_new_thai_with supplies it. thai_data_of uses the first_token entry to recognize this
// kind.
const u_tokenizer_o kThai = {
    .type = U_TKZ_THAI,
    .first_token = thai_first_token,
    .next_token = thai_next_token,
    .write = thai_write,
    .read = thai_read,
    .free = thai_free,
    .new_state = thai_new_state,
    .free_state = thai_free_state,
};

// A read that fails early comes here with members that are still null, because read_thai_data
// allocates the chunker before it reads anything into it.
void free_chunker(thai_chunker* c) {
  if (c == nullptr) return;
  free_fso(c->punctuation);
  free_word_index(c->index);
  mem_free(c);
}

// Reads an automaton member and its index (values from 1 to max_value).
bool read_automaton(FILE* stream, FSOBJECT** f, c_mdic_index** index, uint32_t max_value) {
  *f = read_held_fsobject(stream);
  // What was already stored through f or index is not released here. It belongs to the thai_data
  // being read, which frees it when the caller gives up.
  if (*f == nullptr) return false;
  *index = build_word_index(*f, max_value, "Thai", 1);
  return *index != nullptr;
}

// Gives free_thai_data the two-argument form that owner_ptr is used with.
void release_data(thai_data* d, int32_t) { free_thai_data(d); }

}  // namespace

// Whether a word may begin with the unit. A unit that is not a Thai letter may; a Thai letter may
// only if some dictionary word begins with it. Without a table no Thai letter qualifies, so runs
// of them stay joined.
int thai_can_begin(const uint32_t* table, uint32_t u) {
  if (!thai_letter(u)) return 1;
  return table != nullptr && (table[u - 0x0E00] & THAI_CLASS_BEGIN) != 0;
}
// The counterpart for the end of a word. thai_next_token needs both answers, this one for the unit
// before a boundary and thai_can_begin for the unit after it.
int thai_can_end(const uint32_t* table, uint32_t u) {
  if (!thai_letter(u)) return 1;
  return table != nullptr && (table[u - 0x0E00] & THAI_CLASS_END) != 0;
}

// Records where each Thai unit of the word stands. A three-unit word marks its units begin, inside
// and end; a one-unit word marks its unit both begin and end. The bits are added to those already
// there, so a table collects the positions seen over the whole dictionary.
void thai_mark_word_classes(uint32_t* table, const uint16_t* word) {
  uint32_t n = 0;
  while (word[n] != 0) ++n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t u = word[i];
    if (u < 0x0E01 || u > 0x0E5B) continue;
    if (i == 0) table[u - 0x0E00] |= THAI_CLASS_BEGIN;
    if (i + 1 == n) table[u - 0x0E00] |= THAI_CLASS_END;
    if (i > 0 && i + 1 < n) table[u - 0x0E00] |= THAI_CLASS_INSIDE;
  }
}

// Resets the chunk and takes the first step, so a chunk variable can be used again for another
// text.
thai_chunk* thai_first_chunk(const thai_chunker* chunker, thai_chunk* chunk, const uint16_t* text) {
  chunk->start = 0;
  chunk->end = 0;
  chunk->next = 0;
  return thai_next_chunk(chunker, chunk, text);
}

thai_chunk* thai_next_chunk(const thai_chunker* chunker, thai_chunk* chunk, const uint16_t* text) {
  // THAI_NONE in next means that the chunk handed out before ran to the end of the text.
  if (chunk->next == THAI_NONE || text == nullptr || text[0] == 0) return nullptr;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  const uint32_t start = chunk->next;
  // Reached when the last match ended exactly at the end of the text, which leaves next equal to
  // the length.
  if (start >= length) return nullptr;
  chunk->start = start;
  chunk->end = THAI_NONE;
  // Tries each position in turn and takes the longest match at the first one that has any. The
  // match closes the chunk: in "ab. cd" with the period as a mark, the first chunk is 0 to 2 and
  // the second is 3 to 5.
  for (uint32_t i = start; i < length; ++i) {
    uint32_t state = 0;
    uint32_t last_final = THAI_NONE;
    // Without an automaton nothing matches and the whole text is one chunk.
    if (chunker != nullptr && chunker->index != nullptr) {
      for (uint32_t k = i; k < length; ++k) {
        state = step(chunker->index, state, text[k]);
        if (state == C_MDIC_ABSENT) break;
        // A non-zero type marks a final state. The walk goes on after it in case a longer entry
        // matches too.
        if (chunker->index->types[state] != 0) last_final = k;
      }
    }
    if (last_final != THAI_NONE) {
      // The next chunk begins right after the match: units a walk read past
      // its last final state stay in the text.
      chunk->end = last_final;
      chunk->next = last_final + 1;
      return chunk;
    }
  }
  chunk->end = length - 1;
  chunk->next = THAI_NONE;
  return chunk;
}

namespace {

// Whether the unmatched unit text[j] of a chunk of n units is a segment of
// its own, as the word tokenizers of the other languages make the ASCII
// marks tokens of their own ("%s:" gives "%", "s" and ":"): an ASCII mark,
// but for a period, comma, slash or apostrophe between two ASCII letters or
// digits, which stays in its word ("file.txt", "3.14", "1,000", "and/or").
bool ascii_mark_alone(const uint16_t* text, uint32_t j, uint32_t n) {
  const uint16_t u = text[j];
  // The first two tests must come before strchr: it would find the terminator for 0, and it
  // converts its argument to char, so a unit such as 0x012E would pass for a period. The hyphen
  // and the at sign are not in the list and stay with the units around them.
  if (u == 0 || u >= 0x80 || std::strchr(".,;:!?'\"()[]{}<>`/\\&$%*+=#|~^_", u) == nullptr)
    return false;
  // Both neighbours must lie within the chunk. An inner mark at the edge of a chunk is therefore
  // cut off as its own segment, and join_inner_marks puts it back when the text goes on with a
  // letter or digit.
  return !(inner_mark(u) && j > 0 && j + 1 < n && ascii_word_unit(text[j - 1]) &&
           ascii_word_unit(text[j + 1]));
}

// Both segmentations of a chunk: with `plain`, a dictionary match is one
// segment; otherwise its pattern cuts it.
uint32_t segment_chunk(d_int* starts, d_int* ends, d_int* flags, uint32_t count, const thai_data* d,
                       const uint16_t* text, uint32_t n, bool plain) {
  // Returned when a pattern is refused. The caller's count is then unchanged, so the segments
  // already written for this chunk are ignored and get overwritten.
  const uint32_t first = count;
  bool previous_unmatched = false;
  bool previous_mark = false;  // the unmatched segment before is an ASCII mark
  // The loop has no step of its own: each branch that goes on moves j past what it has consumed.
  for (uint32_t j = 0; j < n;) {
    uint32_t state = 0, c = THAI_NONE, v = 0;
    if (d->index != nullptr)
      for (uint32_t k = j; k < n; ++k) {
        state = step(d->index, state, text[k]);
        if (state == C_MDIC_ABSENT) break;
        if (d->index->types[state] != 0) {
          // Overwritten at each final state, so c and v end up describing the longest match from
          // j.
          c = k;
          v = d->index->types[state];
        }
      }
    if (c == THAI_NONE) {
      // Unmatched units are one segment, but for the ASCII marks.
      const bool mark = ascii_mark_alone(text, j, n);
      // A unit extends the previous segment only if neither of them is a lone mark. Unmatched
      // "ab%cd" gives 0-1, 2-2 and 3-4. count - 1 is valid here because previous_unmatched is set
      // only after a segment was added.
      if (previous_unmatched && !mark && !previous_mark) {
        set_d_int(ends, count - 1, static_cast<int32_t>(j));
      } else {
        add_segment(starts, ends, flags, count++, j, j, 1);
        previous_unmatched = true;
      }
      previous_mark = mark;
      ++j;
      continue;
    }
    // Makes an unmatched unit after this match start a segment of its own; otherwise it would
    // extend the matched one.
    previous_unmatched = false;
    previous_mark = false;
    if (plain) {
      add_segment(starts, ends, flags, count++, j, c, 0);
      j = c + 1;
      continue;
    }
    const char* p =
        v - 1 < count_d_strings(d->patterns) ? get_d_strings(nullptr, d->patterns, v - 1) : "";
    uint32_t at = j;
    // The pattern lists segment lengths separated by slashes. For a match of units 10 to 14, "3/2"
    // gives 10-12 and 13-14 and leaves at on 15, which is c + 1.
    while (*p != '\0') {
      uint64_t g = 0;
      while (*p >= '0' && *p <= '9') {
        // No further digit is taken once g has reached 100000000, so a long run of digits cannot
        // overflow. The comparison with the match below is done in 64 bits.
        if (g < 100000000) g = g * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
      }
      if (*p == '/') ++p;
      // Besides a written zero, this catches any character that is neither a digit nor a slash.
      // Such a character does not advance p, so without the return the loop would not end.
      if (g == 0) {
        P_THROWF(0, "num must be non-zero\n");
        return first;
      }
      if (at + g > c + 1) break;  // beyond the match: refused below
      add_segment(starts, ends, flags, count++, at, static_cast<uint32_t>(at + g - 1), 0);
      at += static_cast<uint32_t>(g);
    }
    // The lengths must fill the match exactly. Both a pattern that is too short and one that would
    // have run past the match end here.
    if (at != c + 1) {
      P_THROWF(0, "Error in type\n");
      return first;
    }
    j = at;
  }
  return count;
}

}  // namespace

// Appends the segments of one chunk after the first count entries and returns the new count.
// Offsets are relative to text, ends are inclusive, and flag 1 marks unmatched segments.
uint32_t thai_segment_chunk(d_int* starts, d_int* ends, d_int* flags, uint32_t count,
                            const thai_data* d, const uint16_t* text, uint32_t n) {
  return segment_chunk(starts, ends, flags, count, d, text, n, false);
}

// The same walk with each dictionary match kept whole. Patterns are not read, so a bad one cannot
// make it refuse the chunk.
uint32_t thai_segment_chunk_plain(d_int* starts, d_int* ends, d_int* flags, uint32_t count,
                                  const thai_data* d, const uint16_t* text, uint32_t n) {
  return segment_chunk(starts, ends, flags, count, d, text, n, true);
}

u_tokenizer_o* u_tokenizer_new_thai() { return new_u_tokenizer_o_of(kThai); }

// The segmenter becomes the owner of the data, which thai_free releases with it. If no segmenter
// could be made, null is returned and the data still belongs to the caller.
u_tokenizer_o* u_tokenizer_new_thai_with(thai_data* data) {
  u_tokenizer_o* seg = u_tokenizer_new_thai();
  if (seg != nullptr) seg->data = data;
  return seg;
}

thai_data* thai_data_of(const u_tokenizer_o* s) {
  // The data pointer is untyped, so the kind is recognized by its first_token function. Any other
  // kind gives null, and its data is not read as thai_data.
  return s != nullptr && s->first_token == thai_first_token ? static_cast<thai_data*>(s->data)
                                                            : nullptr;
}

// The table starts zeroed: no Thai letter may begin or end a word until thai_mark_word_classes or
// a file says so.
uint32_t* new_thai_class_table() {
  return static_cast<uint32_t*>(mem_calloc(kClassCount * sizeof(uint32_t)));
}

void free_thai_class_table(uint32_t* table) { mem_free(table); }

// Reads as many entries as write_thai_class_table writes. The size is not stored in the file, so
// the two must change together.
bool read_thai_class_table(stream_reader* sr, uint32_t* table) {
  return sr_read_u32_array(sr, table, kClassCount);
}

void write_thai_class_table(FILE* stream, const uint32_t* table) {
  write_u32_array(stream, table, kClassCount);
}

// All members start as null, which lets the builder and the reader fill them step by step and hand
// an incomplete object to free_thai_data.
thai_data* new_thai_data() { return static_cast<thai_data*>(mem_calloc(sizeof(thai_data))); }

void free_thai_data(thai_data* d) {
  if (d == nullptr) return;
  free_fso(d->dictionary);
  free_word_index(d->index);
  free_chunker(d->chunker);
  free_thai_class_table(d->classes);
  // The list of unknown words belongs to the data, so it is closed here if one was opened.
  if (d->unmatched != nullptr) fclose_file(d->unmatched);
  free_d_strings(d->patterns, 0);
  mem_free(d);
}

thai_data* read_thai_data(FILE* stream) {
  // The owner releases everything read so far on each early return. Only the release at the end
  // hands the object to the caller.
  owner_ptr<thai_data, release_data> d(new_thai_data());
  if (!d) return nullptr;
  d->chunker = static_cast<thai_chunker*>(mem_calloc(sizeof(thai_chunker)));
  d->classes = new_thai_class_table();
  if (d->chunker == nullptr || d->classes == nullptr) return nullptr;
  // The order is that of write_thai_data: dictionary, punctuation, class table, number of
  // patterns, patterns. A change on one side needs the same change on the other.
  FSOBJECT* dictionary = read_held_fsobject(stream);
  if (dictionary == nullptr) return nullptr;
  d->dictionary = dictionary;
  if (!read_automaton(stream, &d->chunker->punctuation, &d->chunker->index, kAnyValue))
    return nullptr;
  stream_reader sr = make_stream_reader(stream);
  if (!read_thai_class_table(&sr, d->classes) || !sr_read_u32(&sr, &d->nb_patterns)) {
    raise_incorrect_file_type(U_TKZ_THAI);
    return nullptr;
  }
  d->patterns = read_d_strings(nullptr, stream);
  if (d->patterns == nullptr) return nullptr;
  // The number is stored apart from the list and must agree with it, because it becomes the upper
  // bound for the dictionary values below.
  if (count_d_strings(d->patterns) != d->nb_patterns) {
    raise_incorrect_file_type(U_TKZ_THAI);
    return nullptr;
  }
  // Every dictionary value designates a pattern.
  d->index = build_word_index(d->dictionary, d->nb_patterns, "Thai", 1);
  if (d->index == nullptr) return nullptr;
  return d.release();
}

int write_thai_data(FILE* stream, const thai_data* d) {
  // Incomplete data is refused before the first byte goes out. The two word indexes are not
  // written: the reader builds them again from the automata.
  if (d == nullptr || d->dictionary == nullptr || d->chunker == nullptr ||
      d->chunker->punctuation == nullptr || d->classes == nullptr || d->patterns == nullptr)
    return 0;
  if (!d->dictionary->write(d->dictionary, stream)) return 0;
  if (!d->chunker->punctuation->write(d->chunker->punctuation, stream)) return 0;
  write_thai_class_table(stream, d->classes);
  write_u32(stream, d->nb_patterns);
  // The class table and the number are written without a check of their own, so ferror picks up a
  // failure in them.
  return write_d_strings(stream, d->patterns) && std::ferror(stream) == 0;
}

int thai_open_unmatched_output(u_tokenizer_o* segmenter, const char* path) {
  thai_data* d = thai_data_of(segmenter);
  // Appends to an existing file. A null segmenter or one of another kind takes the same path as a
  // file that cannot be opened.
  FILE* f = d != nullptr ? std::fopen(path, "ab") : nullptr;
  if (f == nullptr) {
    P_THROWF(0, "can't open output file for unknwon words\n");
    return 0;
  }
  // The earlier output is closed only after the new one is open, so a failed call leaves it in
  // use.
  if (d->unmatched != nullptr) fclose_file(d->unmatched);
  d->unmatched = f;
  return 1;
}

// ---- the builder

namespace {

// The non-empty lines of a UTF-8 file; false after raising when it cannot
// be opened.
bool read_lines(const char* path, std::vector<std::string>* lines) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "I can't open the file %s.\n", path);
    return false;
  }
  d_string* line = new_d_string(256);
  if (line == nullptr) return false;
  while (fgets_d_string(line, f.get()))
    if (length_d_string(line) > 0) lines->emplace_back(get_d_string(line));
  free_d_string(line);
  return true;
}

std::u16string utf16(const std::string& s) {
  // UTF-16 never needs more units than UTF-8 needs bytes, so the byte length plus a terminator is
  // enough room.
  d_ustring* u = new_d_ustring(static_cast<uint32_t>(s.size()) + 1);
  if (u == nullptr) return {};
  utf8_to_utf16_d_ushort(u, s.c_str());
  std::u16string out(reinterpret_cast<const char16_t*>(get_d_ustring(u)), length_d_ustring(u));
  free_d_ustring(u);
  return out;
}

FSOBJECT* automaton_of(const std::vector<std::pair<std::u16string, uint32_t>>& entries) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(1024, nullptr);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L44*>(f->underlying);
  // Paths start at state 0, so it must exist before the first one is added. An empty list still
  // gives an automaton with this one state.
  add_state_at_l44(a);
  std::unique_ptr<at_l44_path_index, free_fn<free_at_l44_path_index>> paths(
      new_at_l44_path_index(a));
  if (paths == nullptr) {
    free_fso(f);
    return nullptr;
  }
  for (const auto& [word, value] : entries)
    if (!word.empty())
      add_path_utf16_indexed_at_l44(a, paths.get(), 0,
                                    reinterpret_cast<const uint16_t*>(word.c_str()), value);
  // Paths were added to the underlying automaton directly, so the counts in the wrapper have to be
  // copied over.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

}  // namespace

// Compares as unsigned bytes, so the result does not depend on whether char is signed and UTF-8
// bytes from 0x80 up sort after ASCII. A string sorts before a longer one that begins with it.
int compare_byte_strings(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
    if (*x == 0) return 0;
  }
}

namespace {

// The builder's line order: compare_byte_strings.
struct byte_string_order {
  bool operator()(const std::string& a, const std::string& b) const {
    // The set also uses this order to decide which lines are equal, and so drops repeated ones.
    return compare_byte_strings(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace

// Gathers both lists into sorted "word,pattern" lines, numbers the distinct patterns, and builds
// the two automata and the class table. Each list may be null and is then left out. It returns 1
// on success and 0 after a failure.
int build_thai_dictionary(const char* output, const char* words, const char* punctuation,
                          const char* compounds, const char*, const chmap*) {
  // "word,pattern", sorted by bytes, repeated lines once.
  std::set<std::string, byte_string_order> lines;
  std::vector<std::string> in;
  if (compounds != nullptr) {
    if (!read_lines(compounds, &in)) return 0;
    for (const std::string& l : in) {
      // The comma separates word and pattern in the gathered lines, so an entry that contains one
      // could not be split again and is left out.
      if (l.find(',') != std::string::npos) continue;
      std::string word, pattern;
      size_t from = 0;
      // Joins the parts into the word and notes their lengths in UTF-16 units, the unit the
      // segmenter counts in. "ab/cde" becomes the word "abcde" with the pattern "2/3".
      for (;;) {
        const size_t slash = l.find('/', from);
        const std::string part = l.substr(from, slash == std::string::npos ? slash : slash - from);
        word += part;
        if (!pattern.empty() || from > 0) pattern += "/";
        pattern += std::to_string(utf16(part).size());
        if (slash == std::string::npos) break;
        from = slash + 1;
      }
      lines.insert(word + "," + pattern);
    }
    in.clear();
  }
  if (words != nullptr) {
    if (!read_lines(words, &in)) return 0;
    for (const std::string& l : in)
      if (l.find(',') == std::string::npos) lines.insert(l + "," + std::to_string(utf16(l).size()));
    in.clear();
  }
  owner_ptr<thai_data, release_data> d(new_thai_data());
  if (!d) return 0;
  d->classes = new_thai_class_table();
  d->patterns = new_d_strings(100);
  d->chunker = static_cast<thai_chunker*>(mem_calloc(sizeof(thai_chunker)));
  if (d->classes == nullptr || d->patterns == nullptr || d->chunker == nullptr) return 0;
  std::map<std::string, uint32_t> pattern_numbers;
  std::vector<std::pair<std::u16string, uint32_t>> entries;
  std::string previous;
  bool first = true;
  for (const std::string& l : lines) {
    const size_t comma = l.find(',');
    const std::string word = l.substr(0, comma), pattern = l.substr(comma + 1);
    // Lines of one word share the prefix up to the comma, so sorting puts them next to each other
    // and comparing with the previous word is enough. If "ab" comes from both lists, "ab,1/1"
    // sorts before "ab,2" and the word is cut in two.
    if (!first && word == previous) continue;  // a word keeps its first line's pattern
    first = false;
    previous = word;
    // The number offered is the map's size before the insertion, so new patterns get 0, 1, 2 and
    // so on. Adding the string to d->patterns only when it is new keeps its position there equal
    // to this number.
    auto [it, added] =
        pattern_numbers.emplace(pattern, static_cast<uint32_t>(pattern_numbers.size()));
    if (added) add_d_strings(d->patterns, pattern.c_str());
    const std::u16string w = utf16(word);
    thai_mark_word_classes(d->classes, reinterpret_cast<const uint16_t*>(w.c_str()));
    uint64_t sum = 0;
    for (const char* p = pattern.c_str(); *p != '\0';) {
      uint64_t g = 0;
      while (*p >= '0' && *p <= '9') g = g * 10 + static_cast<uint64_t>(*p++ - '0');
      if (*p == '/') {
        ++p;
      } else if (*p != '\0') {
        P_THROWF(0, "Wrong tag\n");
        return 0;
      }
      sum += g;
    }
    // The lengths must cover the word exactly, as segment_chunk refuses a whole chunk otherwise.
    // Here only the one word is left out, with a warning.
    if (sum != w.size()) {
      P_THROWF(MV_WARNING, "length mismatch\n");
      continue;
    }
    // Stored one higher than the position, because 0 would read as no match; segment_chunk
    // subtracts it again.
    entries.emplace_back(w, it->second + 1);
  }
  d->nb_patterns = count_d_strings(d->patterns);
  d->dictionary = automaton_of(entries);
  std::vector<std::pair<std::u16string, uint32_t>> marks;
  if (punctuation != nullptr) {
    if (!read_lines(punctuation, &in)) return 0;
    // The chunker only tests whether a value is non-zero, so all marks can share one.
    for (const std::string& l : in) marks.emplace_back(utf16(l), 5);
  }
  d->chunker->punctuation = automaton_of(marks);
  if (d->dictionary == nullptr || d->chunker->punctuation == nullptr) return 0;
  // d is now the holder of both automata and gives them up through free_thai_data.
  ref_take(d->dictionary->refcount);
  ref_take(d->chunker->punctuation->refcount);
  checked_save save(output);
  if (save.stream() == nullptr) {
    P_THROWF(0, "Can't open file: %s\n", output);
    return 0;
  }
  // The type word belongs to the file and not to the data: write_thai_data does not write it and
  // read_thai_data does not expect it.
  write_u32(save.stream(), U_TKZ_THAI);
  // The commit comes only after a complete write, and a failure of either one is reported in the
  // same way.
  if (!write_thai_data(save.stream(), d.get()) || !save.commit()) {
    P_THROWF(0, "Can't open file: %s\n", output);
    return 0;
  }
  return 1;
}

int build_thai_dictionary_plain(const char* output, const char* dictionary_list,
                                const char* punctuation) {
  // Both lists are required here, whereas build_thai_dictionary accepts null for either. No
  // compounds are passed, so each dictionary match comes out as one segment.
  if (dictionary_list == nullptr || punctuation == nullptr) {
    P_THROWF(0, "punc and dictinoary are requiered to build thai dicitonary\n");
    return 0;
  }
  return build_thai_dictionary(output, dictionary_list, punctuation, nullptr, nullptr, nullptr);
}
