// Matching a pattern matcher over tokens: the text is written as a token
// string ("/" before every token, one after the last) through the matcher's
// tokenizer, the string matcher runs over it, and the matches are turned
// into token numbers and byte offsets of the text. Dictionary matchers over
// a character-set tokenizer take a fast path that walks the words of the
// text through the dictionary transducer directly.
#include <string>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

fpat_token_work* new_fpat_token_work() {
  auto* w = new fpat_token_work{};
  w->token_string = new_d_string(256);
  w->token_of_byte = new_d_int(256);
  w->token_spans = new_d_int(64);
  w->match_positions = new_d_int(16);
  if (w->token_string == nullptr || w->token_of_byte == nullptr || w->token_spans == nullptr ||
      w->match_positions == nullptr) {
    free_fpat_token_work(w);
    return nullptr;
  }
  return w;
}

void free_fpat_token_work(fpat_token_work* w) {
  if (w == nullptr) return;
  free_d_string(w->token_string);
  free_d_int(w->token_of_byte);
  free_d_int(w->token_spans);
  free_d_int(w->match_positions);
  delete w;
}

namespace {

// Converts matches from..count-1.
int collect_from(d_int* token_positions, d_int* text_positions, int from, int count,
                 const char* token_string, int separator, const d_int* match_positions,
                 const d_int* token_of_byte, const d_int* token_spans) {
  for (int j = from; j < count; ++j) {
    const auto uj = static_cast<uint32_t>(j);
    const int32_t start = get_d_int(match_positions, 2 * uj);
    const int32_t end = get_d_int(match_positions, 2 * uj + 1);
    const int32_t first = get_d_int(token_of_byte, static_cast<uint32_t>(start));
    // A match that ends on a separator ends in the token before it.
    const bool on_separator =
        end > 0 && static_cast<unsigned char>(token_string[end]) == (separator & 255);
    const int32_t last =
        get_d_int(token_of_byte, static_cast<uint32_t>(on_separator ? end - 1 : end));
    set_d_int(token_positions, 2 * uj, first);
    set_d_int(token_positions, 2 * uj + 1, last);
    set_d_int(text_positions, 2 * uj, get_d_int(token_spans, 2 * static_cast<uint32_t>(first)));
    set_d_int(text_positions, 2 * uj + 1,
              get_d_int(token_spans, 2 * static_cast<uint32_t>(last) + 1));
  }
  return count;
}

}  // namespace

int collect_matches_fpat(d_int* token_positions, d_int* text_positions, int count,
                         const char* token_string, int separator, const d_int* match_positions,
                         const d_int* token_of_byte, const d_int* token_spans) {
  return collect_from(token_positions, text_positions, 0, count, token_string, separator,
                      match_positions, token_of_byte, token_spans);
}

namespace {

// Appends bytes of the token string, each marked with the token it belongs to.
struct token_string_writer {
  fpat_token_work* w;
  uint64_t n = 0;
  void put(char c, int32_t f) {
    put_char_d_string(w->token_string, c, n);
    set_d_int(w->token_of_byte, static_cast<uint32_t>(n), f);
    ++n;
  }
  // A token's text; "/" is written " s" when the separator is "/".
  void text(const char* s, uint64_t len, char sep, int32_t f) {
    for (uint64_t i = 0; i < len; ++i) {
      if (s[i] == '/' && sep == '/') {
        put(' ', f);
        put('s', f);
      } else {
        put(s[i], f);
      }
    }
  }
  void span(int32_t f, int64_t first, int64_t last) {
    set_d_int(w->token_spans, 2 * static_cast<uint32_t>(f), static_cast<int32_t>(first));
    set_d_int(w->token_spans, 2 * static_cast<uint32_t>(f) + 1, static_cast<int32_t>(last));
  }
};

char separator_of(const fpat* p) {
  return p->token_separator == 0 ? '/' : static_cast<char>(p->token_separator);
}

// Tokenizes text (len bytes from offset `shift` of the whole text) and writes
// its tokens from number f on; returns the next token number.
int32_t write_tokens(token_string_writer* out, tokenizer_o* tz, token* tok, const char* text,
                     int64_t shift, char sep, int32_t f) {
  for (int more = first_token_tokenizer_o(tz, tok, text); more != 0;
       more = next_token_tokenizer_o(tz, tok, text)) {
    out->put(sep, f);
    out->span(f, shift + tok->char_start, shift + tok->char_end);
    if (tok->text != nullptr)
      out->text(get_d_string(tok->text), length_d_string(tok->text), sep, f);
    ++f;
  }
  return f;
}

// The character-set tokenizer's byte table when tz is one, else null.
const uint8_t* word_table_of(tokenizer_o* tz) {
  if (tz == nullptr || tz->kind != CHARSET_TKIZE_KIND || tz->impl == nullptr) return nullptr;
  const auto* c = static_cast<const charset_tkize*>(tz->impl);
  return c->table;
}

// The dictionary transducer of a dictionary matcher of the fast-path shape.
const TR_D143* dictionary_of(const fpat* p) {
  if (p->match_fso == nullptr || p->match_fso->type != FSO_TR_D143) return nullptr;
  const auto* t = static_cast<const TR_D143*>(p->match_fso->underlying);
  if (t == nullptr || t->size < 256 || t->check == nullptr || t->output == nullptr ||
      (t->target32 == nullptr && t->target16 == nullptr))
    return nullptr;
  return t;
}

// The text with the anchor bytes of the automaton's properties.
const char* anchored_text(FSOBJECT* f, const char* text, std::string* buffer, int32_t* a) {
  fso_props* props = f != nullptr && f->props != nullptr ? f->props(f) : nullptr;
  const bool begin = props != nullptr && props->start_anchor != 0;
  const bool end = props != nullptr && props->end_anchor != 0;
  *a = begin ? 1 : 0;
  if (!begin && !end) return text;
  buffer->clear();
  if (begin) buffer->push_back('\x02');
  buffer->append(text);
  if (end) buffer->push_back('\x03');
  return buffer->c_str();
}

// One step of the dictionary transducer from base b on byte c: the new base,
// or -1. Adds the step's output to *w.
inline int64_t dict_step(const TR_D143* t, uint32_t b, uint8_t c, uint32_t* w) {
  if (c == t->empty_marker || c == t->final_marker) return -1;
  const uint64_t cell = static_cast<uint64_t>(b) + c;
  if (cell >= t->size || t->check[cell] != c) return -1;
  *w += static_cast<uint32_t>(t->output[cell]);
  const uint32_t next = target_tr_d143(t, static_cast<uint32_t>(cell));
  return next <= t->size - 256 ? static_cast<int64_t>(next) : -1;
}

inline bool dict_final(const TR_D143* t, uint32_t b) {
  const uint64_t cell = static_cast<uint64_t>(b) + t->final_marker;
  return cell < t->size && t->check[cell] == t->final_marker;
}

void record(d_int* token_positions, d_int* text_positions, d_int* types, int* count,
            int32_t first_byte, int32_t end_byte, int32_t first_word, int32_t end_word,
            uint32_t type) {
  const auto c = static_cast<uint32_t>(*count);
  set_d_int(text_positions, 2 * c, first_byte);
  set_d_int(text_positions, 2 * c + 1, end_byte);
  set_d_int(token_positions, 2 * c, first_word);
  set_d_int(token_positions, 2 * c + 1, end_word);
  set_d_int(types, c, static_cast<int32_t>(type));
  ++*count;
}

// The word walks of the fast path. `multi`: entries are word sequences
// joined by "/" (the dictionary form); else each word is looked up alone.
int match_words(d_int* token_positions, d_int* text_positions, d_int* types, const char* text,
                const fpat* p, int count, bool multi) {
  const uint8_t* word = word_table_of(p->pattern_tokenizer);
  const TR_D143* t = dictionary_of(p);
  if (word == nullptr || t == nullptr) return count;
  std::string buffer;
  int32_t a = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(anchored_text(p->match_fso, text, &buffer, &a));
  size_t i = 0;
  int32_t word_no = 0;
  // Walks the word at j from base b; false when a byte has no transition.
  // On return *j is past the word's last byte either way.
  auto walk_word = [&](size_t* j, uint32_t* b, uint32_t* w) {
    bool ok = true;
    for (; s[*j] != 0 && word[s[*j]] != 0; ++*j) {
      if (!ok) continue;
      int64_t next = dict_step(t, *b, s[*j], w);
      if (next < 0) {
        ok = false;
        continue;
      }
      *b = static_cast<uint32_t>(next);
    }
    return ok;
  };
  for (;;) {
    while (s[i] != 0 && word[s[i]] == 0) ++i;
    if (s[i] == 0) break;
    const size_t first = i;
    const int32_t first_word = word_no;
    uint32_t b = 0, w = 0;
    size_t j = i;
    const bool whole = walk_word(&j, &b, &w);
    const size_t first_end = j;
    if (!whole) {
      i = first_end;
      ++word_no;
      continue;
    }
    bool have = false;
    size_t cand_end = 0;
    int32_t cand_words = 0;
    uint32_t cand_type = 0;
    int32_t words = word_no + 1;
    if (dict_final(t, b)) {
      have = true;
      cand_end = j;
      cand_words = words;
      cand_type = w;
    }
    while (multi) {
      uint32_t w2 = w;
      const int64_t slash = dict_step(t, b, '/', &w2);
      if (slash < 0) break;
      size_t k = j;
      while (s[k] != 0 && word[s[k]] == 0) ++k;
      if (s[k] == 0) break;
      uint32_t b2 = static_cast<uint32_t>(slash);
      if (!walk_word(&k, &b2, &w2)) break;
      b = b2;
      w = w2;
      j = k;
      ++words;
      if (dict_final(t, b)) {
        have = true;
        cand_end = j;
        cand_words = words;
        cand_type = w;
      }
    }
    if (have) {
      record(token_positions, text_positions, types, &count, static_cast<int32_t>(first) - a,
             static_cast<int32_t>(cand_end) - a, first_word, multi ? cand_words : first_word,
             cand_type);
      i = cand_end;
      word_no = cand_words;
    } else {
      i = first_end;
      word_no = first_word + 1;
    }
  }
  return count;
}

std::string lowered(const char* text) {
  std::string copy(text);
  for (char& c : copy)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return copy;
}

}  // namespace

int match_words_dictionary_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                                const char* text, const fpat* p, int count) {
  return match_words(token_positions, text_positions, types, text, p, count, true);
}

int match_words_one_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                         const char* text, const fpat* p, int count) {
  return match_words(token_positions, text_positions, types, text, p, count, false);
}

int match_words_fpat(d_int* token_positions, d_int* text_positions, d_int* types, const char* text,
                     const fpat* p) {
  if (p->subpattern_count == 0)
    return match_words_one_fpat(token_positions, text_positions, types, text, p, 0);
  int count = 0;
  for (const fpat* s : p->subpatterns)
    if (s != nullptr)
      count = match_words_one_fpat(token_positions, text_positions, types, text, s, count);
  return count;
}

int match_words_folded_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                            const char* text, const fpat* p) {
  const std::string copy = lowered(text);
  return match_words_fpat(token_positions, text_positions, types, copy.c_str(), p);
}

int match_tokens_one_fpat(d_int* token_positions, d_int* text_positions, void*, d_int* types,
                          const char* text, int match_type, const fpat* p, fpat_token_work* work,
                          int count) {
  tokenizer_o* tz = p->pattern_tokenizer;
  if (tz == nullptr) return count;
  if (p->dictionary_mode != 0) {
    if (tz->kind == CHARSET_TKIZE_KIND && p->match_fso != nullptr &&
        p->match_fso->type == FSO_TR_D143)
      return match_words_dictionary_fpat(token_positions, text_positions, types, text, p, count);
    return count;
  }
  if (work == nullptr) return count;
  token* tok = new_token_tokenizer_o(tz);
  if (tok == nullptr) return count;
  const char sep = separator_of(p);
  token_string_writer out{work};
  int32_t f = 0;
  if (p->has_breaks == 0 || p->break_table == nullptr) {
    f = write_tokens(&out, tz, tok, text, 0, sep, f);
  } else {
    // Runs of bytes that are not break characters are tokenized alone; a
    // break character is a token of its own.
    const uint8_t* brk = p->break_table;
    std::string run;
    size_t i = 0;
    while (text[i] != 0) {
      const size_t begin = i;
      while (text[i] != 0 && brk[static_cast<unsigned char>(text[i])] == 0) ++i;
      if (i > begin) {
        run.assign(text + begin, i - begin);
        f = write_tokens(&out, tz, tok, run.c_str(), static_cast<int64_t>(begin), '/', f);
      }
      if (text[i] == 0) break;
      out.put('/', f);
      out.span(f, static_cast<int64_t>(i), static_cast<int64_t>(i));
      out.text(text + i, 1, '/', f);
      ++f;
      ++i;
    }
  }
  out.put(sep, f);
  put_char_d_string(work->token_string, '\0', out.n);
  set_length_d_string(work->token_string, out.n);
  free_token_tokenizer_o(tz, tok, 0);
  const char* ts = get_d_string(work->token_string);
  // Only this call's matches refer to this token string: earlier ones (of
  // another sub-pattern, perhaps with another tokenizer or the word path)
  // were converted by their own call. The longest-match types may overwrite
  // earlier entries; conversion starts at the first entry the core changed.
  std::vector<int32_t> before;
  if (count > 0 && (match_type == 1 || match_type == 3)) {
    before.resize(2 * static_cast<size_t>(count));
    for (uint32_t k = 0; k < before.size(); ++k) before[k] = get_d_int(work->match_positions, k);
  }
  const int n =
      match_core_fpat(work->match_positions, nullptr, types, ts, MV_NONE, p, match_type, count);
  int from = count < n ? count : n;
  while (from > 0 && !before.empty()) {
    const auto k = 2 * static_cast<uint32_t>(from - 1);
    if (get_d_int(work->match_positions, k) == before[k] &&
        get_d_int(work->match_positions, k + 1) == before[k + 1])
      break;
    --from;
  }
  return collect_from(token_positions, text_positions, from, n, ts, static_cast<unsigned char>(sep),
                      work->match_positions, work->token_of_byte, work->token_spans);
}

int match_tokens_fpat(d_int* token_positions, d_int* text_positions, void* unused, d_int* types,
                      const char* text, int match_type, const fpat* p, fpat_token_work* work) {
  if (p->subpattern_count == 0)
    return match_tokens_one_fpat(token_positions, text_positions, unused, types, text, match_type,
                                 p, work, 0);
  int count = 0;
  for (const fpat* s : p->subpatterns)
    if (s != nullptr)
      count = match_tokens_one_fpat(token_positions, text_positions, unused, types, text,
                                    match_type, s, work, count);
  return count;
}

int match_tokens_folded_fpat(d_int* token_positions, d_int* text_positions, void* unused,
                             d_int* types, const char* text, int match_type, const fpat* p,
                             fpat_token_work* work) {
  const std::string copy = lowered(text);
  return match_tokens_fpat(token_positions, text_positions, unused, types, copy.c_str(), match_type,
                           p, work);
}
