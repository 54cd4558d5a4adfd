// Grammar tokenizer scanning, and the counted scans and token printer over
// every byte-oriented kind.
#include <cstring>

#include "mvfs/fso_byte_table.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t kNoLimit = 100000000u;
constexpr uint32_t kSeparatorClass = 5;  // hyphen runs and separators
constexpr uint32_t kWordType = 1;
constexpr uint32_t kWebType = 8;

// The text as the scan sees it: bytes up to NUL or the limit; positions at
// or beyond either read as 0. far: the furthest position looked at.
struct view {
  const uint8_t* s;
  uint32_t limit;
  mutable uint32_t far;
  uint8_t at(uint32_t i) const {
    mark(i);
    return peek(i);
  }
  // A read that leaves the mark to the caller.
  uint8_t peek(uint32_t i) const { return i < limit ? s[i] : 0; }
  void mark(uint32_t i) const {
    if (i > far) far = i;
  }
};

struct classes {
  const gram_tokenizer* g;
  explicit classes(const gram_tokenizer* tokenizer) : g(tokenizer) {}
  // The kinds of sequence (GRAM_LEADS_* bits) that may begin with b: a byte
  // outside the table begins none.
  uint8_t lead(uint8_t b) const { return g->sequence_lead[b]; }
  bool alpha(uint8_t b) const { return b != 0 && g->alphabetic[b] != 0; }
  bool sep(uint8_t b) const { return b != 0 && (g->separator[b] != 0 || b == '|'); }
  bool digit(uint8_t b) const { return b != 0 && g->digit[b] != 0; }
  // The length of the blank sequence at i, or 0. (Reads i to the bytes
  // compared; a caller that skips it for a byte that begins no sequence has
  // read i itself.)
  uint32_t blank(const view& v, uint32_t i) const {
    const int k = sequence_at(v, i, g->nb_blank_sequences, g->blank_lengths, g->blank_bytes);
    return k < 0 ? 0 : g->blank_lengths[k];
  }
  // The separator sequence at i: its index, or -1.
  int separator_sequence(const view& v, uint32_t i) const {
    return sequence_at(v, i, g->nb_separator_sequences, g->separator_lengths, g->separator_bytes);
  }
  // The first of count sequences (lengths[k] bytes of bytes[k]) that stands
  // at i: its index, or -1.
  static int sequence_at(const view& v, uint32_t i, uint32_t count, const uint8_t* lengths,
                         const uint8_t (*bytes)[4]) {
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t n = 0;
      while (n < lengths[k] && v.at(i + n) == bytes[k][n]) ++n;
      if (n == lengths[k]) return static_cast<int>(k);
    }
    return -1;
  }
  // Whether no blank or separator sequence begins at i, whose byte is b
  // (one table read for a byte that begins none).
  bool no_sequence(const view& v, uint32_t i, uint8_t b) const {
    const uint8_t l = lead(b);
    return l == 0 || (((l & GRAM_LEADS_BLANK) == 0 || blank(v, i) == 0) &&
                      ((l & GRAM_LEADS_SEPARATOR) == 0 || separator_sequence(v, i) < 0));
  }
  // An alphabetic byte at i that begins no blank or separator sequence.
  bool alpha_at(const view& v, uint32_t i) const {
    const uint8_t b = v.at(i);
    return alpha(b) && no_sequence(v, i, b);
  }
  // alpha_at without marking i.
  bool alpha_peek(const view& v, uint32_t i, uint8_t b) const {
    return alpha(b) && no_sequence(v, i, b);
  }
};

// Whether a letter of the Cyrillic block (U+0400-U+04FF, without its signs
// U+0482-U+0489) is written in UTF-8 at i (at_i) or ends just before i,
// at or after from (ends_before).
bool cyrillic_letter(uint8_t lead, uint8_t next) {
  if (lead < 0xD0 || lead > 0xD3 || (next & 0xC0) != 0x80) return false;
  const uint32_t cp = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
  return cp < 0x482 || cp > 0x489;
}
// (The byte after a lead byte is read only then: the text may end at i.)
bool cyrillic_letter_at(const view& v, uint32_t i) {
  const uint8_t lead = v.at(i);
  return lead >= 0xD0 && lead <= 0xD3 && cyrillic_letter(lead, v.at(i + 1));
}
bool cyrillic_letter_ends_before(const view& v, uint32_t from, uint32_t i) {
  return i >= from + 2 && cyrillic_letter(v.peek(i - 2), v.peek(i - 1));
}

bool is_web_byte(uint8_t b) { return std::strchr("#%&+-/:=?_", b) != nullptr && b != 0; }

bool starts(const view& v, uint32_t i, const char* word) {
  for (uint32_t k = 0; word[k] != '\0'; ++k)
    if (v.at(i + k) != static_cast<uint8_t>(word[k])) return false;
  return true;
}

// Walks the abbreviation automaton from i; returns the position after the
// walked bytes when the walk stops in a final state, else i. (Inlined: the
// scan calls it for every word.)
[[gnu::always_inline]] inline uint32_t walk_abbreviation(FSOBJECT* a, fso_trans_buf* buf,
                                                         const view& v, uint32_t i) {
  uint32_t state = 0;
  uint32_t k = i;
  while (v.at(k) != 0) {
    if (a->firstTransLetX(a, buf, state, v.at(k), 0) == nullptr) break;
    state = a->arrStateX(a, buf);
    ++k;
  }
  return k > i && a->stateType(a, state) != 0 ? k : i;
}

// The same walk through the automaton's flat table t (made from a): the
// same arrivals. Should it reach a state outside the table (none does in a
// well-formed automaton), the walk is made again through the slots.
uint32_t walk_abbreviation(const fso_byte_table& t, FSOBJECT* a, fso_trans_buf* buf, const view& v,
                           uint32_t i) {
  const auto tabled = static_cast<uint32_t>(t.states.size() - 1);
  uint32_t state = 0;
  uint32_t k = i;
  // The walk reads i to k, then marks k.
  for (uint8_t b; (b = v.peek(k)) != 0; ++k) {
    if (state >= tabled) return walk_abbreviation(a, buf, v, i);
    const uint32_t to = t.to(state, b);
    if (to == fso_byte_table::kNone) break;
    state = to;
  }
  v.mark(k);
  if (state >= tabled) return walk_abbreviation(a, buf, v, i);
  return k > i && t.type(state) != 0 ? k : i;
}

// The tokenizer's abbreviation table when it was made from its automaton.
const fso_byte_table* abbreviation_table(const gram_tokenizer* g) {
  const fso_byte_table* t = g->abbreviation_table;
  FSOBJECT* a = g->abbreviations;
  return t != nullptr && a != nullptr && t->covers(a, a->nb_states) ? t : nullptr;
}

// The listed-abbreviation walk from i, through the table when there is one.
uint32_t walk_listed(const gram_tokenizer* g, fso_trans_buf* buf, const view& v, uint32_t i) {
  if (const fso_byte_table* t = abbreviation_table(g))
    return walk_abbreviation(*t, g->abbreviations, buf, v, i);
  return walk_abbreviation(g->abbreviations, buf, v, i);
}

// Whether the word of alphabetic bytes from i, which byte x follows, is
// known to be no listed abbreviation without walking the list: the walk
// over its letters would stop in no final state at x at the latest.
bool letters_not_listed(const gram_tokenizer* g, uint8_t x) {
  if (g->abbreviation_letters_filter == 0 || abbreviation_table(g) == nullptr) return false;
  return ((g->abbreviation_after_letters[x >> 6] >> (x & 63u)) & 1u) == 0;
}

// One scan from s. Fills the token and returns 1, or returns 0 when no token
// remains.
int scan(const gram_tokenizer* g, token* t, const char* text, uint32_t s, uint32_t limit) {
  t->case_class = CASE_STR_UNKNOWN;
  t->type_id = kWordType;
  t->sentence_end = 0;
  t->is_virtual = 0;
  t->kind_value = 0;
  clear_token(t);
  const view v{reinterpret_cast<const uint8_t*>(text), limit, s};
  const classes c(g);
  uint32_t i = s;
  int separator = -1;  // the separator sequence at i
  for (;;) {
    const uint8_t x = v.at(i);
    const uint8_t lead = c.lead(x);
    const uint32_t blank = (lead & GRAM_LEADS_BLANK) != 0 ? c.blank(v, i) : 0;
    if (blank != 0)
      i += blank;
    else if ((lead & GRAM_LEADS_SEPARATOR) != 0 && (separator = c.separator_sequence(v, i)) >= 0)
      break;
    else if (x != 0 && !c.alpha(x) && !c.sep(x) && !c.digit(x) && x != '-')
      ++i;
    else
      break;
  }
  const uint8_t b = v.at(i);
  if (b == 0) {
    t->kind_words[kGramFurthestRead] = v.far;
    return 0;
  }
  uint32_t end = i + 1;  // one past the token's last byte
  bool word = false;
  if (separator >= 0) {
    // As the ASCII byte it stands for: a quotation mark or a dash is
    // punctuation, an ellipsis ends a sentence as "..." does.
    const uint8_t ascii = g->separator_for[separator];
    end = i + g->separator_lengths[separator];
    t->case_class = kSeparatorClass;
    t->sentence_end = ascii == '.' || ascii == '!' || ascii == '?' ? 1 : 0;
  } else if (b == '-') {
    while (v.at(end) == '-') ++end;
    t->case_class = kSeparatorClass;
  } else if (c.digit(b) || (b == '\'' && c.digit(v.at(i + 1)))) {
    for (;;) {
      uint8_t x = v.at(end);
      if (c.digit(x) || x == '\'' || ((x == ',' || x == '.' || x == '/') && c.digit(v.at(end + 1))))
        ++end;
      else
        break;
    }
    // A listed abbreviation that begins with the number and reaches
    // further is the token ("1.º" of a list of ordinals). A list without
    // entries that begin with a digit leaves every number as it is.
    if (g->abbreviations != nullptr) {
      const uint32_t listed = walk_listed(g, static_cast<fso_trans_buf*>(t->kind_data), v, i);
      if (listed > end) end = listed;
    }
    t->case_class = CASE_STR_DIGIT;
  } else if (c.sep(b)) {
    t->case_class = kSeparatorClass;
    if (b == '\'' && (v.at(i + 1) == 's' || v.at(i + 1) == 'S') && !c.alpha_at(v, i + 2)) {
      end = i + 2;
    } else if (b == '.') {
      while (v.at(end) == '.') ++end;
      t->sentence_end = 1;
    } else {
      t->sentence_end = (b == '!' || b == '?') ? 1 : 0;
    }
  } else {
    word = true;
    // First pass: alphabetic bytes and, in hyphen mode, "-" before one.
    // The bytes are read without marks; the furthest, j, is marked after.
    uint32_t j = i;
    bool hyphen_taken = false;
    for (;;) {
      const uint8_t x = v.peek(j);
      if (c.alpha_peek(v, j, x)) {
        ++j;
      } else if (g->hyphen_mode && x == '-' && c.alpha_at(v, j + 1)) {
        ++j;
        hyphen_taken = true;
      } else {
        break;
      }
    }
    v.mark(j);
    uint32_t abbreviation = i;
    if (v.at(j) == '.' && c.alpha_at(v, j + 1)) {
      end = j;
      while (v.at(end) == '.' || c.alpha_at(v, end)) ++end;
    } else if (g->abbreviations != nullptr && (hyphen_taken || !letters_not_listed(g, v.peek(j))) &&
               (abbreviation = walk_listed(g, static_cast<fso_trans_buf*>(t->kind_data), v, i)) >
                   i) {
      end = abbreviation;
    } else {
      bool web = starts(v, i, "www") || starts(v, i, "http");
      if (web) t->type_id = kWebType;
      if (b == 'w' && v.at(i + 1) == '/') {
        end = i + 2;
      } else if (web) {
        for (;;) {
          uint8_t x = v.at(end);
          if (c.alpha_at(v, end) || c.digit(x) || is_web_byte(x) ||
              ((x == '.' || x == ';') && c.alpha_at(v, end + 1)))
            ++end;
          else
            break;
        }
      } else {
        // The loop below takes again every byte the first pass took (each
        // hyphen of the first pass marks the token, unless "-" is a digit,
        // which the loop takes as one), reading no byte the first pass did
        // not read: it goes on from the first pass's end.
        if (j > end) {
          end = j;
          if (hyphen_taken && !c.digit('-')) t->kind_state = 1;
        }
        for (;;) {
          uint8_t x = v.at(end);
          if (c.alpha_at(v, end) || c.digit(x) || x == '/') {
            ++end;
          } else if (g->hyphen_mode && x == '-' &&
                     (c.alpha_at(v, end + 1) || c.digit(v.at(end + 1)))) {
            ++end;
            t->kind_state = 1;
          } else if (x == '\'' && cyrillic_letter_ends_before(v, i, end) &&
                     cyrillic_letter_at(v, end + 1) && c.alpha(v.at(end + 1))) {
            // The apostrophe of Ukrainian and Belarusian spelling is a
            // letter of the word ("м'ята", "об'єкт").
            ++end;
          } else {
            break;
          }
        }
        if ((g->language == 2 || g->language == 4) && v.at(end) == '\'') {
          static constexpr const char* endings[] = {"'nt", "'t",  "'T",  "'d",
                                                    "'re", "'ve", "'VE", "'ll"};
          for (const char* e : endings)
            if (starts(v, end, e)) {
              ++end;
              while (c.alpha_at(v, end)) ++end;
              break;
            }
        }
      }
    }
  }
  t->char_start = i;
  t->char_end = end - 1;
  t->kind_words[kGramFurthestRead] = v.far;
  if (t->place_only) return 1;
  set_text_range_token(t, text, i, end - 1);
  if (word && t->case_class == CASE_STR_UNKNOWN && g->cases != nullptr)
    t->case_class = case_class_of_text(get_d_string(t->text), g->cases);
  return 1;
}

// A scan with the walk's own cursor, or a temporary one when the token was
// not made by this kind.
int scan_with_cursor(tokenizer_o* tokenizer, token* t, const char* text, uint32_t s,
                     uint32_t limit) {
  const auto* g = static_cast<const gram_tokenizer*>(tokenizer->impl);
  FSOBJECT* a = g->abbreviations;
  if (a == nullptr || t->kind_data != nullptr) return scan(g, t, text, s, limit);
  t->kind_data = a->getTransX(a);
  int found = scan(g, t, text, s, limit);
  a->freeTransX(a, t->kind_data);
  t->kind_data = nullptr;
  return found;
}

int first_at(tokenizer_o* tokenizer, token* t, const char* text, uint32_t limit) {
  if (!scan_with_cursor(tokenizer, t, text, 0, limit)) return 0;
  t->word_start = t->word_end = 0;
  return 1;
}

int next_at(tokenizer_o* tokenizer, token* t, const char* text, uint32_t limit) {
  uint32_t word = t->char_end == UINT32_MAX ? 0 : t->word_start + 1;
  uint32_t from = t->char_end + 1;
  if (text[0] == '\0') return 0;
  if (!scan_with_cursor(tokenizer, t, text, from, limit)) return 0;
  t->word_start = t->word_end = word;
  return 1;
}

}  // namespace

int first_token_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text) {
  return first_at(tokenizer, t, text, kNoLimit);
}
int next_token_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text) {
  return next_at(tokenizer, t, text, kNoLimit);
}
int first_token_count_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text,
                                     uint32_t limit) {
  return first_at(tokenizer, t, text, limit);
}
int next_token_count_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text,
                                    uint32_t limit) {
  return next_at(tokenizer, t, text, limit);
}
int token_at_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text, uint32_t p,
                            uint32_t limit) {
  uint32_t word = p == 0 ? 0 : t->word_start + 1;
  if (!scan_with_cursor(tokenizer, t, text, p, limit)) return 0;
  t->word_start = t->word_end = word;
  return 1;
}

// ---- counted tokenizing over the byte-oriented kinds ----

int first_token_count_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text,
                                  uint32_t limit) {
  const tokenizer_kind_entry* e = find_tokenizer_kind(tokenizer->kind);
  if (e == nullptr || e->first_token_count == nullptr) {
    P_THROWF(MV_ERROR, "Incorrect tokenizer type");
    return 0;
  }
  return e->first_token_count(tokenizer, t, text, limit);
}

int next_token_count_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text,
                                 uint32_t limit) {
  const tokenizer_kind_entry* e = find_tokenizer_kind(tokenizer->kind);
  if (e == nullptr || e->next_token_count == nullptr) {
    P_THROWF(MV_ERROR, "Incorrect tokenizer type");
    return 0;
  }
  return e->next_token_count(tokenizer, t, text, limit);
}

void print_tokens_count_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int format,
                                    uint32_t limit) {
  // An unknown kind raises "Incorrect tokenizer type" at each line's first
  // token.
  print_tokens_walk_tokenizer_o(out, in, tokenizer, format == 3 ? 5 : format, format,
                                first_token_count_tokenizer_o, next_token_count_tokenizer_o, limit);
}
