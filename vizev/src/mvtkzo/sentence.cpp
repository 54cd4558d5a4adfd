// Sentences, sentence pools and token-path automata.
#include "mvtkzo/sentence.h"

#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t kFinal = 5;

// Does not check i itself: callers stay below count, or below allocated when they reuse or free
// records.
token* token_at(const sentence* s, uint32_t i) {
  return static_cast<token*>(get_d_ptr(s->tokens, i));
}

// The record at index count: reused, or made by make() and stored.
token* next_record(sentence* s, token* (*make)(tokenizer_o*), tokenizer_o* tokenizer) {
  // Records from count up to allocated are left over from longer sentences. After five tokens and
  // then three, count is 3 and allocated 5, so the next token reuses record 3. The caller raises
  // count once the record is filled.
  if (s->count < s->allocated) return token_at(s, s->count);
  token* t = make(tokenizer);
  if (t == nullptr) return nullptr;
  if (set_d_ptr(s->tokens, s->count, t) == nullptr) {
    free_token(t, 0);
    return nullptr;
  }
  s->allocated = s->count + 1;
  return t;
}

// Appends the joined form of one token text.
void append_joined(std::string* out, const char* text, const accentuated_char* case_map) {
  for (const char* p = text; *p != '\0'; ++p) {
    // "/" separates tokens in the joined text, so one inside a token is written as " s": "1/2"
    // becomes "1 s2", one byte longer.
    if (*p == '/') {
      out->append(" s");
      continue;
    }
    out->push_back(case_map != nullptr ? static_cast<char>(lower_char_accentuated_char(
                                             static_cast<uint8_t>(*p), case_map))
                                       : *p);
  }
}

// Builds a straight chain: n tokens give n + 1 states, and token i labels the transition from
// state i to i + 1. An empty list gives a single state, which is final.
void path_of_texts(FSOBJECT* fso, const std::vector<std::pair<std::string, bool>>& tokens) {
  fso->clear(fso);
  alph_o* a = fso->getAlph(fso, 0);
  uint32_t year = 0;
  for (size_t i = 0; i <= tokens.size(); ++i) fso->addState(fso);
  for (size_t i = 0; i < tokens.size(); ++i) {
    uint32_t label[2] = {find_or_add_alph_o(a, tokens[i].first.c_str()), 0};
    fso->addTrans(fso, static_cast<uint32_t>(i), label, static_cast<uint32_t>(i + 1));
    if (tokens[i].second) {
      // 0 means the symbol has not been looked up yet, so "_YEAR" enters the alphabet only when
      // some token needs it. Its transition runs beside the token's own, and either one leads to
      // the next state.
      if (year == 0) year = find_or_add_alph_o(a, "_YEAR");
      uint32_t y[2] = {year, 0};
      fso->addTrans(fso, static_cast<uint32_t>(i), y, static_cast<uint32_t>(i + 1));
    }
  }
  fso->setStateType(fso, static_cast<uint32_t>(tokens.size()), kFinal);
}

void sentence_path(FSOBJECT* fso, const sentence* s, bool years) {
  std::vector<std::pair<std::string, bool>> tokens;
  for (uint32_t i = 0; i < s->count; ++i) {
    const token* t = token_at(s, i);
    size_t n = length_d_string(t->text);
    // Only the digit class and the length in bytes decide: "98" and "1998" are marked as years,
    // "998" is not.
    tokens.emplace_back(get_d_string(t->text),
                        years && t->case_class == CASE_STR_DIGIT && (n == 2 || n == 4));
  }
  path_of_texts(fso, tokens);
}

}  // namespace

sentence* new_sentence() {
  auto* s = static_cast<sentence*>(mem_calloc(sizeof(sentence)));
  if (s == nullptr) return nullptr;
  // The list starts without token records; next_record makes them as tokens arrive.
  s->tokens = new_d_ptr(100);
  if (s->tokens == nullptr) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

// Keeps the token records and the work token, so refilling the sentence can reuse them.
void clear_sentence(sentence* s) { s->count = 0; }

// The work token is made by the first tokenizer used and kept for later calls, so a sentence
// should stay with one tokenizer. A result of 0 means either no tokens or no memory for the work
// token.
uint32_t tokenize_sentence(sentence* s, const char* text, tokenizer_o* tokenizer) {
  if (s->work_token == nullptr) {
    s->work_token = tokenizer->new_token(tokenizer);
    if (s->work_token == nullptr) return 0;
    s->work_token->owner = s->owner;
  }
  s->count = 0;
  token* w = s->work_token;
  // next_token continues from the position held in w, so the loop body must only copy from w and
  // leave it unchanged.
  for (int found = tokenizer->first_token(tokenizer, w, text); found;
       found = tokenizer->next_token(tokenizer, w, text))
    add_token_sentence(s, w, tokenizer);
  return s->count;
}

void add_token_sentence(sentence* s, token* t, tokenizer_o* tokenizer) {
  // Must be read before next_record, which raises allocated for a new record and would make this
  // test false.
  bool fresh = s->count >= s->allocated;
  token* r = next_record(
      s, [](tokenizer_o*) { return new_token(); }, tokenizer);
  if (r == nullptr) return;
  if (fresh && t->extra_text != nullptr) r->extra_text = new_d_string(10);
  tokenizer->copy_token(tokenizer, r, t);
  ++s->count;
}

// Stores the caller's text and offsets as given, without running the tokenizer's scan. char_end is
// the index of the last byte, not one past it.
void add_token_with_offsets_sentence(sentence* s, tokenizer_o* tokenizer, const char* text,
                                     uint32_t char_start, uint32_t char_end, uint32_t word_start,
                                     uint32_t word_end) {
  token* r = next_record(
      s, [](tokenizer_o* k) { return k->new_token(k); }, tokenizer);
  if (r == nullptr) return;
  copy_d_string(r->text, text);
  r->char_start = char_start;
  r->char_end = char_end;
  r->word_start = word_start;
  r->word_end = word_end;
  // A case table takes precedence, then the tokenizer's own classifier. The text must already be
  // in the record, because classify_case receives nothing else to read.
  if (case_semantic* cs = tokenizer->get_case_semantic(tokenizer))
    r->case_class = case_class_of_text(text, cs);
  else if (tokenizer->has_case_classifier(tokenizer))
    tokenizer->classify_case(tokenizer, r);
  else
    r->case_class = CASE_STR_UNKNOWN;
  ++s->count;
}

// Unlike the pool's rule, the owner is checked first: a wrong owner frees nothing, even when the
// count is 0 or 1.
void free_sentence(sentence* s, tokenizer_o* tokenizer, int32_t owner) {
  if (s == nullptr || s->owner != owner) return;
  if (s->refcount >= 2) {
    --s->refcount;
    return;
  }
  if (tokenizer != nullptr) {
    // Runs to allocated, not count, because records past the current sentence still hold tokens.
    for (uint32_t i = 0; i < s->allocated; ++i)
      tokenizer->free_token(tokenizer, token_at(s, i), owner);
    if (s->work_token != nullptr) tokenizer->free_token(tokenizer, s->work_token, owner);
  }
  free_d_ptr(s->tokens);
  mem_free(s);
}

// i must be below count: a record past it may still hold a token of an earlier, longer sentence.
const char* token_text_sentence(const sentence* s, uint32_t i) {
  return get_d_string(token_at(s, i)->text);
}
uint32_t token_char_start_sentence(const sentence* s, uint32_t i) {
  return token_at(s, i)->char_start;
}
uint32_t token_char_end_sentence(const sentence* s, uint32_t i) { return token_at(s, i)->char_end; }
uint32_t token_user_value_sentence(const sentence* s, uint32_t i) {
  return token_at(s, i)->user_value;
}
uint32_t token_count_sentence(const sentence* s) { return s->count; }
int check_sentence(const sentence*) { return 1; }

void sentence_text(d_string* out, const sentence* s, int unused, const accentuated_char* case_map) {
  join_tokens_sentence(out, nullptr, nullptr, s, unused, case_map);
}

// Tokens "a" at byte 0 and "bc" at bytes 2 to 3 join as "a/bc". position_map counts from 1 and
// gets 1→0, 2→1, 3→1, 4→1, the slash going with the token after it. offset_map is indexed by bytes
// of the source text and gets 0→0, 1→0, 2→1, 3→1. Either map may be null.
void join_tokens_sentence(d_string* out, d_int* offset_map, d_int* position_map, const sentence* s,
                          int, const accentuated_char* case_map) {
  std::string joined;
  for (uint32_t l = 0; l < s->count; ++l) {
    const token* t = token_at(s, l);
    size_t from = joined.size();
    if (l > 0) joined.push_back('/');
    append_joined(&joined, get_d_string(t->text), case_map);
    if (position_map != nullptr)
      for (size_t k = from; k < joined.size(); ++k)
        set_d_int(position_map, static_cast<uint32_t>(k + 1), static_cast<int32_t>(l));
    if (offset_map != nullptr) {
      // Bytes between two tokens map to the earlier one, and bytes before the first token map to
      // token 0. Bytes after the last token get no entry.
      uint32_t gap_from = l == 0 ? 0 : token_at(s, l - 1)->char_end + 1;
      for (uint32_t b = gap_from; b < t->char_start; ++b)
        set_d_int(offset_map, b, static_cast<int32_t>(l == 0 ? 0 : l - 1));
      for (uint32_t b = t->char_start; b <= t->char_end; ++b)
        set_d_int(offset_map, b, static_cast<int32_t>(l));
    }
  }
  set_bytes_d_string(out, joined.data(), joined.size());
}

void print_sentence(FILE* f, const sentence* s) {
  fputs("SENT_INFO:\n", f);
  fprintf(f, "%d words\n", static_cast<int>(s->count));
  for (uint32_t i = 0; i < s->count; ++i) {
    const token* t = token_at(s, i);
    fprintf(f, "%s (%d,%d)\n", get_d_string(t->text), static_cast<int>(t->char_start),
            static_cast<int>(t->char_end));
  }
}
void print_sentence_stdout(const sentence* s) { print_sentence(stdout, s); }

// ---- pools ----

sentence_pool* new_sentence_pool() {
  // The three lists run in parallel: index i gives a sentence, its in-use flag and the tokenizer
  // it belongs to.
  auto* p = static_cast<sentence_pool*>(mem_calloc(sizeof(sentence_pool)));
  if (p == nullptr) return nullptr;
  p->sentences = new_d_ptr(20);
  p->in_use = new_d_string(20);
  p->tokenizers = new_d_ptr(20);
  if (p->sentences == nullptr || p->in_use == nullptr || p->tokenizers == nullptr) {
    free_d_ptr(p->sentences);
    free_d_string(p->in_use);
    free_d_ptr(p->tokenizers);
    mem_free(p);
    return nullptr;
  }
  return p;
}

sentence* get_sentence_pool(sentence_pool* p, tokenizer_o* tokenizer) {
  for (uint32_t i = 0; i < p->count; ++i) {
    // The tokenizer must match as well as the flag, since the sentence's work token and records
    // may have been made by it.
    if (char_at_d_string(p->in_use, i) != 0 || get_d_ptr(p->tokenizers, i) != tokenizer) continue;
    put_char_d_string(p->in_use, 1, i);
    auto* s = static_cast<sentence*>(get_d_ptr(p->sentences, i));
    clear_sentence(s);
    return s;
  }
  sentence* s = new_sentence();
  if (s == nullptr) return nullptr;
  if (s->owner == p->owner) s->refcount = 1;
  // The new slot joins the pool only when count rises below. If a store fails, count stays and the
  // next attempt writes the same index again.
  if (set_d_ptr(p->sentences, p->count, s) == nullptr ||
      set_d_ptr(p->tokenizers, p->count, tokenizer) == nullptr ||
      !put_char_d_string(p->in_use, 1, p->count)) {
    free_sentence(s, tokenizer, s->owner);
    return nullptr;
  }
  ++p->count;
  return s;
}

// Only the flag changes; the tokens stay in place until the sentence is taken again. A sentence
// that is not in the pool, or was already given back, is ignored.
void put_sentence_pool(sentence_pool* p, sentence* s) {
  for (uint32_t i = 0; i < p->count; ++i)
    if (get_d_ptr(p->sentences, i) == s && char_at_d_string(p->in_use, i) != 0) {
      put_char_d_string(p->in_use, 0, i);
      return;
    }
}

void free_sentence_pool(sentence_pool* p, int32_t owner) {
  if (p == nullptr) return;
  if (p->refcount > 1) {
    if (p->owner == owner) --p->refcount;
    return;
  }
  // Sentences still in use are freed too, so none may be used afterwards. Each is freed through
  // its own tokenizer, which must therefore outlive the pool.
  for (uint32_t i = 0; i < p->count; ++i)
    free_sentence(static_cast<sentence*>(get_d_ptr(p->sentences, i)),
                  static_cast<tokenizer_o*>(get_d_ptr(p->tokenizers, i)), 0);
  free_d_ptr(p->sentences);
  free_d_ptr(p->tokenizers);
  free_d_string(p->in_use);
  mem_free(p);
}

// ---- token paths ----

void sentence_to_fso(FSOBJECT* fso, const sentence* s) { sentence_path(fso, s, false); }
void sentence_to_fso_with_years(FSOBJECT* fso, const sentence* s) { sentence_path(fso, s, true); }

// Works without a sentence: one token walks the text and each token text is copied out before the
// next scan overwrites it. No year transitions are added, and if no token can be made the path is
// that of an empty text.
void text_to_fso_tokenizer_o(FSOBJECT* fso, const char* text, tokenizer_o* tokenizer) {
  std::vector<std::pair<std::string, bool>> tokens;
  token* t = tokenizer->new_token(tokenizer);
  if (t != nullptr) {
    for (int found = tokenizer->first_token(tokenizer, t, text); found;
         found = tokenizer->next_token(tokenizer, t, text))
      tokens.emplace_back(get_d_string(t->text), false);
    tokenizer->free_token(tokenizer, t, 0);
  }
  path_of_texts(fso, tokens);
}
