/*
 * Cuts text into tokens or sentence-sized chunks, and builds, reads and writes the tokenizer
 * records that say how. A record holds a pattern, whose matches separate the tokens, or a
 * tokenizer object, whose word tokens are gathered into chunks up to a sentence end; when both are
 * set, first_token and next_token use the object. Progress lives in the token_stream, so a first
 * call must come before the next calls, and each must get the same text. The last functions use a
 * tokenizer object's sentence ends to read sentences from text files line by line.
 */
#include "mvltk/sentence_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mvltk/fpat.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/pool_set.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

constexpr uint32_t kAbsent = MV_NONE;
constexpr uint32_t kTokenizerTag = 8872393;
constexpr uint32_t kNoLimit = MV_NONE;

uint32_t pos_at(const token_stream* s, uint32_t i) {
  return static_cast<uint32_t>(get_d_int(s->positions, i));
}
// Match r takes slots 2r and 2r+1 of the positions, and its end is the offset of its last byte,
// hence the + 1 wherever the following offset is needed.
uint32_t match_start(const token_stream* s, uint32_t r) { return pos_at(s, 2 * r); }
uint32_t match_end(const token_stream* s, uint32_t r) { return pos_at(s, 2 * r + 1); }
int32_t match_type(const token_stream* s, uint32_t r) { return get_d_int(s->types, r); }

// to is exclusive; callers with an inclusive end pass end + 1. An empty or reversed range gives
// the empty string rather than a wrapped length.
void set_range(d_string* out, const char* text, uint32_t from, uint32_t to) {
  if (to <= from)
    copy_d_string(out, "");
  else
    ncopy_d_string(out, text + from, to - from);
}

// End of a token that ends at match r.
uint32_t boundary(const token_stream* s, const tokenizer* t, uint32_t r) {
  // The result is an exclusive token end. For a match on bytes 5 to 6 it is 7 when the separator
  // belongs to the token and 5 when it does not.
  return t->separator_in_token ? match_end(s, r) + 1 : match_start(s, r);
}

uint32_t capped(uint32_t from, uint32_t to, uint32_t m) {
  // Added in 64 bits, because from plus a very large m would wrap in 32 and cut the token short.
  // From 10 towards 50 with m = 20 stops at 30.
  uint64_t cap = static_cast<uint64_t>(from) + m;
  return cap < to ? static_cast<uint32_t>(cap) : to;
}

token_stream* pattern_first(token_stream* s, const char* text, tokenizer* t, uint32_t l,
                            uint32_t m) {
  if (text[0] == '\0') return nullptr;
  // With a limit of 0 pattern_next would return empty tokens at the same place without end, so at
  // least one byte is allowed.
  if (m == 0) m = 1;
  // All matches of the text are collected here once; pattern_next only walks the stored list, so
  // it relies on the same text and an unchanged stream.
  s->match_count = static_cast<uint32_t>(
      match_core_fpat(s->positions, nullptr, s->types, text, l, t->pattern, 1, 0));
  size_t n = strnlen(text, l == kNoLimit ? SIZE_MAX : l);
  s->length = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
  s->start = 0;
  uint32_t r = 0;
  while (r < s->match_count) {
    // A boundary is a match that is not of type 3 and starts after the end of the match before it
    // in the list. If a type 3 match covers 3-5, a following match 5-7 is passed over too, since 5
    // is not greater than 5.
    if (match_type(s, r) != 3 && (r == 0 || match_start(s, r) > match_end(s, r - 1))) break;
    ++r;
  }
  s->match_index = r;
  copy_d_string(s->separator, "");
  uint32_t end = r == s->match_count ? s->length : boundary(s, t, r);
  s->end = capped(0, end, m);
  set_range(s->text, text, 0, s->end);
  return s;
}

token_stream* pattern_next(token_stream* s, const char* text, tokenizer* t, uint32_t m) {
  if (m == 0) m = 1;
  // p is where the last token ended; g is the match that bounds it, or match_count when the end of
  // the text does.
  const uint32_t p = s->end;
  const uint32_t g = s->match_index;
  if (g >= s->match_count && p >= s->length) return nullptr;
  // A token cut at the length limit goes on from its cut, up to the same
  // boundary; no byte is skipped.
  const uint32_t target = g < s->match_count ? boundary(s, t, g) : s->length;
  // For "hello world" split at the blank, offset 5, with m = 3: the first token is 0-3, this
  // branch gives 3-5, the step past the match gives 6-9 and this branch again 9-11, ends
  // exclusive.
  if (p < target) {
    s->start = p;
    s->end = capped(p, target, m);
    set_range(s->text, text, s->start, s->end);
    copy_d_string(s->separator, "");
    return s;
  }
  if (g >= s->match_count) return nullptr;
  uint32_t i = g + 1;
  while (i < s->match_count && (match_start(s, i) <= match_end(s, i - 1) || match_type(s, i) == 3))
    ++i;
  s->start = match_end(s, g) + 1;
  uint32_t end = i == s->match_count ? s->length : boundary(s, t, i);
  // Match i is compared only with the match right before it, so it can begin inside a longer match
  // g: with 3-9, 5-6 and 8-8 the start is 10 and the boundary 8. The token is then empty at 10.
  if (end < s->start) end = s->start;
  s->end = capped(s->start, end, m);
  s->match_index = i;
  set_range(s->text, text, s->start, s->end);
  if (t->separator_in_token || p >= s->start)
    copy_d_string(s->separator, "");
  else
    set_range(s->separator, text, p, s->start);
  return s;
}

bool refuse_embedded(const tokenizer* t) {
  // The bounded walks work on pattern matches alone, so a record with a tokenizer object is
  // refused even if it has a pattern as well.
  if (t->tkzo != nullptr || t->pattern == nullptr) {
    p_throw(0, "Cannot handle a sentence tokenizer with an embedded word tokenizer\n");
    return true;
  }
  return false;
}

}  // namespace

struct tokenizer_marks {
  std::vector<std::string> marks;
};

// ---- tokenizer ----

tokenizer* new_tokenizer() { return new tokenizer{}; }

tokenizer* new_tokenizer_from_tokenizer_o(tokenizer_o* o) {
  tokenizer* t = new_tokenizer();
  t->tkzo = o;
  incref_tokenizer_o(o);
  return t;
}

tokenizer* new_tokenizer_from_fpat(fpat* p) {
  tokenizer* t = new_tokenizer();
  t->pattern = p;
  ++p->refcount;
  return t;
}

tokenizer* build_tokenizer_from_pattern_file(const char* path) {
  fpat* p = build_fpat_from_file(path, 0, 0, 0);
  if (p == nullptr) return nullptr;
  return new_tokenizer_from_fpat(p);
}

void free_tokenizer(tokenizer* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  // A count of 0 or 1 both mean the last holder, so a record that was never counted up is
  // destroyed by the first release.
  if (t->refcount > 1) {
    --t->refcount;
    return;
  }
  if (t->tkzo != nullptr) free_tokenizer_o(t->tkzo, owner);
  if (t->pattern != nullptr) free_fpat(t->pattern, owner);
  delete t->closing_marks;
  delete t;
}

int add_closing_mark_tokenizer(tokenizer* t, const char* mark) {
  const size_t n = mark != nullptr ? strlen(mark) : 0;
  // These limits match the ones read_closing_marks enforces, so every mark list that can be built
  // here can be read back.
  if (n == 0 || n > kMaxTokenizerMarkBytes) return 0;
  if (closing_mark_count_tokenizer(t) >= kMaxTokenizerMarks) return 0;
  if (t->closing_marks == nullptr) t->closing_marks = new tokenizer_marks;
  std::vector<std::string>& marks = t->closing_marks->marks;
  if (std::find(marks.begin(), marks.end(), mark) != marks.end()) return 0;
  marks.emplace_back(mark);
  return 1;
}

uint32_t closing_mark_count_tokenizer(const tokenizer* t) {
  return t->closing_marks != nullptr ? static_cast<uint32_t>(t->closing_marks->marks.size()) : 0;
}

// i must be below closing_mark_count_tokenizer; with no marks the list itself is null.
const char* closing_mark_tokenizer(const tokenizer* t, uint32_t i) {
  return t->closing_marks->marks[i].c_str();
}

void set_hyphen_mode_tokenizer(tokenizer* t) {
  if (t->tkzo != nullptr && t->tkzo->kind == GRAM_TOKENIZER_KIND)
    set_hyphen_mode_gram_tokenizer(static_cast<gram_tokenizer*>(t->tkzo->impl));
}

int write_tokenizer(FILE* f, tokenizer* t) {
  uint32_t d = get_compatibility_date();
  const uint32_t marks = closing_mark_count_tokenizer(t);
  // A compatibility date before 20041207 forces version 2, which carries neither
  // separator_in_token nor the marks; a date of 0 sets no bound. Otherwise marks need version 4,
  // and without marks version 3 is written.
  uint32_t version = (d != 0 && d < 20041207) ? 2 : marks != 0 ? 4 : 3;
  write_u32(f, TOKENIZER_FILE_TYPE);
  write_u32(f, version);
  if (t->tkzo != nullptr) {
    write_u32(f, kTokenizerTag);
    if (!write_tokenizer_o(t->tkzo, f)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  if (t->pattern != nullptr) {
    write_u32(f, FPAT_TYPE);
    if (!write_fpat(f, t->pattern)) return 0;
  } else {
    write_u32(f, kAbsent);
  }
  if (version >= 3) write_u32(f, t->separator_in_token);
  if (version == 4) {
    write_u32(f, marks);
    for (uint32_t i = 0; i < marks; ++i) {
      const char* m = closing_mark_tokenizer(t, i);
      const auto n = static_cast<uint32_t>(strlen(m));
      write_u32(f, n);
      if (fwrite(m, 1, n, f) != n) return 0;
    }
  }
  // The write_u32 results are not looked at above; a failure among them shows up here through the
  // stream's error flag.
  return ferror(f) ? 0 : 1;
}

namespace {
bool read_word(FILE* f, uint32_t* v) {
  // Callers go on with f itself after this word, so the temporary reader must not take more bytes
  // than it returns.
  stream_reader r = make_stream_reader(f);
  return sr_read_u32(&r, v) != 0;
}

// The closing marks of a version-4 tokenizer: their number (1 to
// kMaxTokenizerMarks), then each mark as its length (1 to
// kMaxTokenizerMarkBytes) and bytes, no mark twice.
bool read_closing_marks(FILE* f, tokenizer* t) {
  stream_reader r = make_stream_reader(f);
  uint32_t count = 0;
  if (!sr_read_u32(&r, &count) || count == 0 || count > kMaxTokenizerMarks) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    // The extra zeroed byte ends the mark as a string. A zero inside the mark would make strlen
    // shorten it, so it is refused; a repeated mark fails through the 0 from
    // add_closing_mark_tokenizer.
    char mark[kMaxTokenizerMarkBytes + 1] = {};
    if (!sr_read_u32(&r, &n) || n == 0 || n > kMaxTokenizerMarkBytes ||
        !sr_read_bytes(&r, mark, n) || memchr(mark, '\0', n) != nullptr ||
        !add_closing_mark_tokenizer(t, mark))
      return false;
  }
  return true;
}
}  // namespace

tokenizer* read_tokenizer(FILE* f) {
  uint32_t type = 0;
  if (!read_word(f, &type) || type != TOKENIZER_FILE_TYPE) {
    p_throw(0, "Incorrect file type\n");
    return nullptr;
  }
  return read_tokenizer_after_type(f);
}

tokenizer* read_tokenizer_after_type(FILE* f) {
  uint32_t version = 0;
  if (!read_word(f, &version) || version < 1 || version > 4) {
    p_throw(0, "Unknown version\n");
    return nullptr;
  }
  tokenizer* t = new_tokenizer();
  uint32_t marker = 0;
  // Version 1 is a bare tokenizer object with no tag before it and no pattern; later versions put
  // a tag or kAbsent before each part.
  if (version == 1) {
    t->tkzo = read_tokenizer_o(f);
    if (t->tkzo != nullptr) incref_tokenizer_o(t->tkzo);
  } else {
    if (read_word(f, &marker) && marker == kTokenizerTag) {
      t->tkzo = read_tokenizer_o(f);
      if (t->tkzo != nullptr) incref_tokenizer_o(t->tkzo);
    }
    if (read_word(f, &marker) && marker == FPAT_TYPE) {
      t->pattern = read_fpat(f);
      if (t->pattern != nullptr) ++t->pattern->refcount;
    }
    if ((version >= 3 && !read_word(f, &t->separator_in_token)) ||
        (version == 4 && !read_closing_marks(f, t))) {
      free_tokenizer(t, 0);
      p_throw(0, "Invalid tokenizer data\n");
      return nullptr;
    }
  }
  if (t->tkzo == nullptr && t->pattern == nullptr) {
    free_tokenizer(t, 0);
    p_throw(0, "Invalid tokenizer data\n");
    return nullptr;
  }
  return t;
}

tokenizer* load_tokenizer(const char* path) {
  char message[1000];
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    snprintf(message, sizeof message, "Unable to open %s.\n", path);
    p_throw(0, message);
    return nullptr;
  }
  uint32_t first = 0, type = 0;
  // The type stands twice in a file: once in this outer header, after a first word that is only
  // stepped over, and once at the start of the record, where read_tokenizer checks it again.
  if (!read_word(f, &first) || !read_word(f, &type) || type != TOKENIZER_FILE_TYPE) {
    fclose_file(f);
    snprintf(message, sizeof message, "Incorrect file type in %s.\n", path);
    p_throw(0, message);
    return nullptr;
  }
  tokenizer* t = read_tokenizer(f);
  fclose_file(f);
  return t;
}

int save_tokenizer(const char* path, tokenizer* t) {
  return save_object_ltk(
      path, TOKENIZER_FILE_TYPE,
      [](FILE* f, void* x) { return write_tokenizer(f, static_cast<tokenizer*>(x)); }, t);
}

// ---- token stream ----

token_stream* new_token_stream(tokenizer* t) {
  auto* s = new token_stream{};
  s->text = new_d_string(1000);
  // The two paths use different buffers: tok for an object; positions, types and separator for a
  // pattern. A stream therefore has to be used and freed with the kind of tokenizer it was made
  // for.
  if (t->tkzo != nullptr) {
    s->tok = new_token_tokenizer_o(t->tkzo);
    if (s->tok != nullptr) incref_token(s->tok);
  } else {
    s->positions = new_d_int(100);
    s->types = new_d_int(100);
    s->separator = new_d_string(100);
  }
  return s;
}

namespace {
// tok and probe are not handled here, as releasing them takes the tokenizer object that goes with
// them; free_token_stream_tokenizer_o does that first.
void free_stream_record(token_stream* s) {
  free_d_string(s->text);
  if (s->positions != nullptr) free_d_int(s->positions);
  if (s->types != nullptr) free_d_int(s->types);
  if (s->separator != nullptr) free_d_string(s->separator);
  delete s;
}
}  // namespace

void free_token_stream_tokenizer_o(tokenizer_o* tz, token_stream* s, int32_t owner) {
  if (s == nullptr || owner != s->owner) return;
  if (s->refcount > 1) {
    --s->refcount;
    return;
  }
  if (s->tok != nullptr) free_token_tokenizer_o(tz, s->tok, owner);
  // The probe may come from another object than tz, so it goes back to the one recorded beside it.
  if (s->probe != nullptr) free_token_tokenizer_o(s->probe_tokenizer, s->probe, 0);
  free_stream_record(s);
}

void free_token_stream(token_stream* s, tokenizer* t, int32_t owner) {
  if (s == nullptr) return;
  if (t->tkzo != nullptr) return free_token_stream_tokenizer_o(t->tkzo, s, owner);
  free_stream_record(s);
}

namespace {
// The sentence chunks over a tokenizer object with the closing marks of
// its tokenizer (below).
token_stream* first_chunk(token_stream* s, const char* text, tokenizer_o* tz,
                          const tokenizer_marks* marks);
token_stream* next_chunk(token_stream* s, const char* text, tokenizer_o* tz,
                         const tokenizer_marks* marks);
}  // namespace

token_stream* first_token(token_stream* s, const char* text, tokenizer* t, token_context*) {
  if (t->tkzo != nullptr) return first_chunk(s, text, t->tkzo, t->closing_marks);
  if (t->pattern == nullptr) return nullptr;
  return pattern_first(s, text, t, kNoLimit, kNoLimit);
}

token_stream* next_token(token_stream* s, const char* text, tokenizer* t, token_context*) {
  if (t->tkzo != nullptr) return next_chunk(s, text, t->tkzo, t->closing_marks);
  if (t->pattern == nullptr) return nullptr;
  return pattern_next(s, text, t, kNoLimit);
}

// Ends differ by path: a pattern token's end is exclusive, a chunk's is the offset of its last
// byte. For the whole text "ab" the first gives 2, the second 1.
uint32_t token_start(const token_stream* s) { return s->start; }
uint32_t token_end(const token_stream* s) { return s->end; }
const char* token_text(const token_stream* s) { return get_d_string(s->text); }
const char* token_separator(const token_stream* s) {
  return s->separator != nullptr ? get_d_string(s->separator) : "";
}

uint32_t token_offsets_tokenizer(d_int* pairs, tokenizer* t, const char* text) {
  if (t == nullptr) return 0;
  token_stream* s = new_token_stream(t);
  uint32_t k = 0;
  for (token_stream* x = first_token(s, text, t, nullptr); x != nullptr;
       x = next_token(s, text, t, nullptr)) {
    set_d_int(pairs, 2 * k, static_cast<int32_t>(s->start));
    set_d_int(pairs, 2 * k + 1, static_cast<int32_t>(s->end));
    ++k;
  }
  free_token_stream(s, t, 0);
  return k;
}

// ---- bounded sentence walks ----

token_stream* first_token_length_sentence_tkzo(token_stream* s, const char* text, uint32_t l,
                                               tokenizer* t) {
  if (refuse_embedded(t)) return nullptr;
  return pattern_first(s, text, t, l, kNoLimit);
}

token_stream* first_token_maxlen_length_sentence_tkzo(token_stream* s, const char* text, uint32_t l,
                                                      uint32_t m, tokenizer* t) {
  if (refuse_embedded(t)) return nullptr;
  return pattern_first(s, text, t, l, m);
}

token_stream* next_token_length_sentence_tkzo(token_stream* s, const char* text, tokenizer* t) {
  if (refuse_embedded(t)) return nullptr;
  return pattern_next(s, text, t, kNoLimit);
}

token_stream* next_token_maxlen_length_sentence_tkzo(token_stream* s, const char* text, uint32_t m,
                                                     tokenizer* t) {
  if (refuse_embedded(t)) return nullptr;
  return pattern_next(s, text, t, m);
}

// ---- sentence chunks over a tokenizer object ----

namespace {

struct probe {
  tokenizer_o* tz;
  token* t;
  explicit probe(tokenizer_o* z) : tz(z), t(new_token_tokenizer_o(z)) {}
  ~probe() {
    if (t != nullptr) free_token_tokenizer_o(tz, t, 0);
  }
  probe(const probe&) = delete;
  probe& operator=(const probe&) = delete;
};

// The chunk's look-ahead token. Over the grammar tokenizer, whose scans
// read nothing of a token but its position, the stream keeps one from
// chunk to chunk (made again when the stream walks with another object);
// over other kinds each chunk starts with a fresh token, as their records
// may carry more. t is null when memory ran out.
struct chunk_probe {
  token* t = nullptr;
  std::optional<probe> own;
  chunk_probe(token_stream* s, tokenizer_o* tz) {
    if (tz->kind != GRAM_TOKENIZER_KIND) {
      own.emplace(tz);
      t = own->t;
      return;
    }
    if (s->probe != nullptr && s->probe_tokenizer != tz) {
      free_token_tokenizer_o(s->probe_tokenizer, s->probe, 0);
      s->probe = nullptr;
    }
    if (s->probe == nullptr) {
      s->probe = new_token_tokenizer_o(tz);
      s->probe_tokenizer = s->probe != nullptr ? tz : nullptr;
      // The walk reads the probe's place, sentence end and first byte (from
      // the text), never its own text.
      if (s->probe != nullptr) s->probe->place_only = 1;
    }
    t = s->probe;
  }
  chunk_probe(const chunk_probe&) = delete;
  chunk_probe& operator=(const chunk_probe&) = delete;
};

char first_byte(const char* text, const token* t) { return text[t->char_start]; }

// d takes t's place. A grammar scan goes on from a token's place alone and
// writes its text anew, so over that kind the text is not copied.
void copy_place(tokenizer_o* tz, token* d, const token* t) {
  if (tz->kind != GRAM_TOKENIZER_KIND) return copy_token_tokenizer_o(tz, d, t);
  d->char_start = t->char_start;
  d->char_end = t->char_end;
  d->word_start = t->word_start;
  d->word_end = t->word_end;
  d->is_virtual = t->is_virtual;
  d->kind_value = t->kind_value;
  d->sentence_end = t->sentence_end;
  d->case_class = t->case_class;
  d->kind_state = t->kind_state;
  d->type_id = t->type_id;
  d->user_value = t->user_value;
}

void accept(token_stream* s, tokenizer_o* tz, const token* t) {
  // s->tok is the last token taken into the chunk, which is where next_chunk resumes.
  copy_place(tz, s->tok, t);
  s->end = t->char_end;
  if (s->sink != nullptr) s->sink->take(s->sink->context, t);
}

bool closes(const token_stream* s, const token* t) {
  if (t->sentence_end) return true;
  // Without a sentence end, a chunk that began at 0 is closed by the first token starting at 1000
  // or later; that token still belongs to it.
  return !s->unbounded && t->char_start > s->start + 999;
}

bool is_closing_mark(const tokenizer_marks* marks, const char* text, const token* t) {
  if (marks == nullptr) return false;
  // A token that keeps only its place is read from the text.
  const std::string_view word =
      t->place_only ? std::string_view(text + t->char_start, t->char_end - t->char_start + 1)
                    : std::string_view(get_text_token(t));
  for (const std::string& m : marks->marks)
    if (m == word) return true;
  return false;
}

// The chunk from the probe's current token on; marks: the closing marks
// that a sentence end takes in (or null).
token_stream* chunk_walk(token_stream* s, const char* text, tokenizer_o* tz, token* p,
                         const tokenizer_marks* marks) {
  // True while a double quote, or a pair of single quotes or backticks, is open; each one met
  // flips it.
  bool inside = false;
  for (;;) {
    if (closes(s, p)) {
      accept(s, tz, p);
      // Looks one token past the sentence end. In: He said "Go." Then, the closing quote is drawn
      // into the sentence because one is open, while Then is left for the next chunk. With no open
      // quote and no marks the look-ahead is skipped.
      if ((inside || marks != nullptr) && next_token_tokenizer_o(tz, p, text)) {
        char c = first_byte(text, p);
        if (inside && c == '"') {
          accept(s, tz, p);
        } else if (inside && (c == '\'' || c == '`')) {
          if (next_token_tokenizer_o(tz, p, text) && first_byte(text, p) == c) accept(s, tz, p);
        } else if (is_closing_mark(marks, text, p)) {
          accept(s, tz, p);
        }
      }
      break;
    }
    accept(s, tz, p);
    char c = first_byte(text, p);
    if (c == '"') inside = !inside;
    if (!next_token_tokenizer_o(tz, p, text)) break;
    // c is from the token just accepted and p is now the next one, so two equal quote tokens in a
    // row count as a single opening or closing.
    if ((c == '\'' || c == '`') && first_byte(text, p) == c) {
      accept(s, tz, p);
      inside = !inside;
      if (!next_token_tokenizer_o(tz, p, text)) break;
    }
  }
  if (!s->places_only) set_range(s->text, text, s->start, s->end + 1);
  return s;
}

token_stream* first_chunk(token_stream* s, const char* text, tokenizer_o* tz,
                          const tokenizer_marks* marks) {
  if (s->tok == nullptr) return nullptr;
  chunk_probe held(s, tz);
  token* p = held.t;
  if (p == nullptr) return nullptr;
  // The first chunk starts at 0, so bytes before the first token belong to it; later chunks start
  // at their first token.
  s->start = 0;
  if (!first_token_tokenizer_o(tz, p, text)) return nullptr;
  return chunk_walk(s, text, tz, p, marks);
}

token_stream* next_chunk(token_stream* s, const char* text, tokenizer_o* tz,
                         const tokenizer_marks* marks) {
  if (s->tok == nullptr) return nullptr;
  chunk_probe held(s, tz);
  token* p = held.t;
  if (p == nullptr) return nullptr;
  // The probe may have run ahead in the last call; setting it back to the last accepted token
  // makes the walk repeat whatever was only looked at.
  copy_place(tz, p, s->tok);
  if (!next_token_tokenizer_o(tz, p, text)) return nullptr;
  // Must be set before chunk_walk, as closes measures the length limit from it.
  s->start = p->char_start;
  return chunk_walk(s, text, tz, p, marks);
}

}  // namespace

token_stream* first_chunk_token_stream(token_stream* s, const char* text, tokenizer_o* tz) {
  return first_chunk(s, text, tz, nullptr);
}

token_stream* next_chunk_token_stream(token_stream* s, const char* text, tokenizer_o* tz) {
  return next_chunk(s, text, tz, nullptr);
}

token_stream* first_line_chunk_token_stream(token_stream* s, const char* text) {
  if (text[0] == '\0') return nullptr;
  s->start = 0;
  const char* nl = strchr(text, '\n');
  // The line feed is part of the chunk: "ab\ncd" gives 0-2 and then 3-4, ends inclusive. The check
  // for an empty text above keeps strlen - 1 from wrapping.
  size_t last = nl != nullptr ? static_cast<size_t>(nl - text) : strlen(text) - 1;
  s->end = static_cast<uint32_t>(last);
  set_range(s->text, text, 0, s->end + 1);
  return s;
}

token_stream* next_line_chunk_token_stream(token_stream* s, const char* text) {
  uint32_t from = s->end + 1;
  // The byte at the old end is tested first; if it is already the terminator, from would lie
  // outside the text.
  if (text[s->end] == '\0' || text[from] == '\0') return nullptr;
  const char* nl = strchr(text + from, '\n');
  size_t last = nl != nullptr ? static_cast<size_t>(nl - text) : from + strlen(text + from) - 1;
  s->start = from;
  s->end = static_cast<uint32_t>(last);
  set_range(s->text, text, s->start, s->end + 1);
  return s;
}

uint32_t offsets_in_text_token_stream(d_int* out, uint32_t index, const d_int* relative,
                                      uint32_t count, const token_stream* s) {
  for (uint32_t k = 0; k < count; ++k)
    set_d_int(out, index + k, static_cast<int32_t>(s->start) + get_d_int(relative, k));
  return count;
}

// ---- sentence reading over text files ----

uint32_t find_sentence_end_tokenizer_o(const char* text, tokenizer_o* t, token_context*) {
  probe p(t);
  if (p.t == nullptr) return 0;
  for (int more = first_token_tokenizer_o(t, p.t, text); more != 0;
       more = next_token_tokenizer_o(t, p.t, text))
    if (p.t->sentence_end != 0) return p.t->char_end;
  return 0;
}

namespace {

// The next line of the stream without its line feed; false at the end.
bool next_line(FILE* in, d_string* line) {
  std::string s;
  if (!read_text_line(in, &s)) return false;
  copy_d_string(line, s.c_str());
  return true;
}

void append(d_string* out, const char* bytes, size_t n) {
  // The terminator is written at the new end but not counted in the length, so the next append
  // overwrites it.
  const uint64_t at = length_d_string(out);
  set_bytes_at_d_string(out, at, bytes, n);
  put_char_d_string(out, '\0', at + n);
  set_length_d_string(out, at + n);
}

}  // namespace

int read_sentence_file(d_string* out, FILE* in, d_string* line, uint32_t* position, tokenizer_o* t,
                       token_context* context) {
  clear_d_string(out);
  put_char_d_string(out, '\0', 0);
  for (;;) {
    // line and *position carry the unread rest from call to call. With the lines "It is" and
    // "late. Go", the first has no sentence end and gives "It is "; in the second it lies at 4, so
    // out becomes "It is late." and *position 5, where the next call resumes.
    const uint64_t len = length_d_string(line);
    const uint32_t pos = *position <= len ? *position : static_cast<uint32_t>(len);
    const char* rest = get_d_string(line) + pos;
    if (rest[0] != '\0') {
      const uint32_t end = find_sentence_end_tokenizer_o(rest, t, context);
      if (end != 0) {
        append(out, rest, end + 1);
        *position = pos + end + 1;
        return 1;
      }
      append(out, rest, strlen(rest));
      // The blank replaces the line feed that next_line dropped, so the words on both sides stay
      // apart.
      append(out, " ", 1);
    }
    *position = 0;
    if (!next_line(in, line)) {
      clear_d_string(line);
      put_char_d_string(line, '\0', 0);
      return 0;
    }
  }
}

int print_sentences_file(FILE* out, FILE* in, tokenizer_o* t) {
  d_string* line = new_d_string(100);
  d_string* sentence = new_d_string(100);
  token_context* context = new_token_context();
  int ok = line != nullptr && sentence != nullptr && context != nullptr ? 1 : 0;
  // An empty line at position 0 makes the first read_sentence_file go straight to the file.
  if (ok) put_char_d_string(line, '\0', 0);
  uint32_t position = 0;
  while (ok && read_sentence_file(sentence, in, line, &position, t, context))
    if (fprintf(out, "%s\n", get_d_string(sentence)) < 0) ok = 0;
  // Output still buffered may fail only now, so the flush decides the result too.
  if (ok && fflush(out) != 0) ok = 0;
  free_d_string(line);
  free_d_string(sentence);
  if (context != nullptr) free_token_context(context, 0);
  return ok;
}
