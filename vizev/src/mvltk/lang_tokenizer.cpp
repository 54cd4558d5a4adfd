/*
 * Splits text into tokens by running a compiled lexer over it, and carries that lexer with its
 * language and case semantics through a binary section. Rule text is compiled once into a record,
 * which a tokenizer object then wraps and counts as a reference. The record's own walk keeps its
 * place in the record's cursor, while the object's walk rebuilds a cursor from the last token's
 * end and lexer state on each call. Both walks turn a match into token fields through fill_view. A
 * walk starts with the first-token call, and the same view or token must be passed to the calls
 * that follow.
 */
#include "mvltk/lang_tokenizer.h"

#include <cstring>
#include <memory>

#include "mvltk/ltk_ref.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

// Each rule reads [state,/pattern/,"token",next state]. Blanks keep the current state, a word
// leads to state 1 and a separator run to state 2. For "ab, cd" the tokens are "ab" (state 1 after
// it), "," (state 2) and "cd" (state 1). No rule accepts "!" or "?", so a walk with this text
// stops there.
const char* const kGeneralLangSpec =
    "[0,/[\\s]+/,\"__ignore\",0][0,/[a-zA-Z0-9]+/,\"WORD\",1][0,/[,.;:]+/,\"SEP\",2]"
    "[1,/[\\s]+/,\"__ignore\",1][1,/[a-zA-Z0-9]+/,\"WORD\",1][1,/[,.;:]+/,\"SEP\",2]"
    "[2,/[\\s]+/,\"__ignore\",2][2,/[a-zA-Z0-9]+/,\"WORD\",1][2,/[,.;:]+/,\"SEP\",2]\n";

// Writes the same seven rules for states 0, 1 and 2, 21 in all. The patterns work on bytes: a lead
// byte d0 to d3 with a continuation byte is a letter, and c2 or c3 with one is a separator. Lead
// bytes without a continuation byte have ignore rules of their own, so a broken sequence does not
// end the walk.
std::string cyrillic_lang_spec() {
  struct rule {
    const char* pattern;
    const char* token;
    int next;  // -1: the state itself
  };
  const rule rules[] = {
      {"[\\x01-\\x20\\x30-\\x39\\x7f\\x80-\\xc1\\xc4-\\xcf\\xd4-\\xff]", "__ignore", -1},
      {"[\\xc2\\xc3][^\\x80-\\xbf]", "__ignore", -1},
      {"[\\xd0-\\xd3][^\\x80-\\xbf]", "__ignore", -1},
      {"[0-9]+", "WORD", 1},
      {"(?:[\\xd0-\\xd3][\\x80-\\xbf])+", "WORD", 1},
      {"[\\x21-\\x2f\\x3a-\\x7e]", "SEP", 2},
      {"[\\xc2\\xc3][\\x80-\\xbf]", "SEP", 2},
  };
  std::string text;
  for (int s = 0; s < 3; ++s)
    for (const rule& r : rules)
      text += "[" + std::to_string(s) + ",/" + r.pattern + "/,\"" + r.token + "\"," +
              std::to_string(r.next < 0 ? s : r.next) + "]";
  return text;
}

namespace {

// Takes over the lexer, which may be null. The record starts zeroed, so its owner and reference
// count are 0 and it has no case semantics until one is set.
lang_tokenizer* new_record(uint32_t language, tlex* lexer) {
  auto* r = new lang_tokenizer();
  r->language = language;
  r->lexer = lexer;
  r->holder = new_tlex_state_holder();
  r->cursor = new_tlex_token();
  return r;
}

// Word start and end are equal because a token is one word here. The sentence end needs the whole
// text to be one mark: the general rules match "..." as a single separator, which gives 0, while
// the Cyrillic rules split it into three tokens that each give 1.
void fill_view(const tlex_token* t, lang_token_view* v, int32_t word) {
  v->char_start = t->start;
  v->char_end = t->end;
  v->text.assign(t->matched->buf, t->matched->length);
  v->word_start = word;
  v->word_end = word;
  v->case_class = 7;
  v->type_id = 1;
  v->virtual_flag = 0;
  v->sentence_end = v->text == "!" || v->text == "." || v->text == "?";
}

}  // namespace

// The parse repository must be set up around the compile. It and the regex context are released
// before the result is tested, so a rule text that fails to compile leaves neither behind.
lang_tokenizer* new_lang_tokenizer_from_spec(uint32_t language, const char* spec) {
  if (language == 0) language = 2;
  init_parse_repository();
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(spec != nullptr ? spec : kGeneralLangSpec, c);
  free_regex_context(c, 0);
  fini_parse_repository();
  if (l == nullptr) return nullptr;
  return new_record(language, l);
}

lang_tokenizer* new_cyrillic_lang_tokenizer_record() {
  std::string spec = cyrillic_lang_spec();
  return new_lang_tokenizer_from_spec(LANG_TOKENIZER_RUSSIAN, spec.c_str());
}

// Goes on only when release_ltk lets the record go; otherwise the parts must stay for the
// remaining holders. The case semantics lose just the one reference this record took.
void free_lang_tokenizer(lang_tokenizer* r, int32_t owner) {
  if (!release_ltk(r, owner)) return;
  if (r->case_sem != nullptr) free_case_semantic(r->case_sem, 0);
  free_tlex(r->lexer, 0);
  free_tlex_token(r->cursor, 0);
  free_tlex_state_holder(r->holder, 0);
  delete r;
}

// Binds the record's cursor to text, which is not copied here and must stay in place for the
// next-token calls.
int first_token_lang_tokenizer(lang_tokenizer* r, lang_token_view* v, const char* text) {
  if (r == nullptr || r->lexer == nullptr || text == nullptr) return 0;
  if (!start_tlex_token(r->cursor, text, r->lexer, r->holder)) return 0;
  fill_view(r->cursor, v, 0);
  return 1;
}

int next_token_lang_tokenizer(lang_tokenizer* r, lang_token_view* v) {
  if (r == nullptr || r->lexer == nullptr || r->cursor->text == nullptr) return 0;
  // The word number continues from the view of the previous token, so it must be read before
  // fill_view overwrites the view.
  int32_t word = v->word_start + 1;
  if (!next_tlex_token(r->cursor, r->lexer, r->holder)) return 0;
  fill_view(r->cursor, v, word);
  return 1;
}

// The order here is the one read_lang_tokenizer expects, after its caller has consumed the kind
// code. An absent part is written as MV_NONE in place of its marker, so the reader knows that no
// stream follows. Write errors of the plain words are gathered by the ferror test at the end.
int write_lang_tokenizer(FILE* f, const lang_tokenizer* r) {
  write_u32(f, LANG_TOKENIZER_KIND);
  write_u32(f, LANG_TOKENIZER_VERSION);
  write_u32(f, r->language);
  if (r->lexer != nullptr) {
    write_u32(f, LANG_TOKENIZER_LEXER_MARKER);
    if (!write_tlex(f, r->lexer)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (r->case_sem != nullptr) {
    write_u32(f, LANG_TOKENIZER_CASE_MARKER);
    if (!write_case_semantic(f, r->case_sem)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  return std::ferror(f) ? 0 : 1;
}

lang_tokenizer* read_lang_tokenizer(FILE* f) {
  stream_reader sr = make_stream_reader(f);
  uint32_t version = 0, language = 0, marker = 0;
  if (!sr_read_u32(&sr, &version) || version != LANG_TOKENIZER_VERSION) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nUnknown input version.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  if (!sr_read_u32(&sr, &language) || !sr_read_u32(&sr, &marker)) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nTruncated language tokenizer.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  tlex* l = nullptr;
  // A lexer is optional: MV_NONE leaves it null, and such a record finds no tokens. A value that
  // is neither mark is refused, since the position of what follows would be unknown.
  if (marker == LANG_TOKENIZER_LEXER_MARKER) {
    l = read_tlex(f);
    if (l == nullptr) return nullptr;
  } else if (marker != MV_NONE) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nIncorrect lexer marker.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  // From here the record owns the lexer, and each early return frees both.
  owner_ptr<lang_tokenizer, free_lang_tokenizer> r(new_record(language, l));
  // read_tlex has moved the stream on by itself, so a new reader is made at the present position.
  sr = make_stream_reader(f);
  if (!sr_read_u32(&sr, &marker)) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nTruncated language tokenizer.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  if (marker != MV_NONE) {
    case_semantic* cs = read_case_semantic(f);
    if (cs == nullptr) return nullptr;
    // An object with owner 0 is counted; this is the reference that free_lang_tokenizer gives
    // back.
    if (cs->owner == 0) ++cs->refcount;
    r->case_sem = cs;
  }
  return r.release();
}

lang_tokenizer* new_lang_tokenizer_of_language(uint32_t language) {
  // No rule text: a lexer without rules finds no token.
  return new_record(language == 0 ? 2 : language, nullptr);
}

// ---- the tokenizer object (kind 8265028) ----
//
// The walk's position lives in the token record, not in the shared record:
// each token carries the lexer state after it (kind_state), and the next
// token is lexed from the byte after its end. Walks over any number of
// texts, on any number of threads, do not disturb each other; a token
// record keeps a lexer cursor of its own as scratch (kind_data).

namespace {

lang_tokenizer* record_of(tokenizer_o* t) { return static_cast<lang_tokenizer*>(t->impl); }

// Lexes the next token of text from offset in lexer state `state` into tok.
int lex_into(tokenizer_o* t, token* tok, const char* text, int32_t offset, int32_t state,
             uint32_t word) {
  // The cursor is filled anew from the arguments, so nothing from an earlier call decides where
  // lexing starts.
  lang_tokenizer* r = record_of(t);
  if (r == nullptr || r->lexer == nullptr || text == nullptr || tok == nullptr) return 0;
  // Owns only a cursor made here for a token without one; the token's own cursor is left to
  // free_token_slot.
  owner_ptr<tlex_token, free_tlex_token> own;
  auto* cursor = static_cast<tlex_token*>(tok->kind_data);
  if (cursor == nullptr) {
    own.reset(new_tlex_token());
    cursor = own.get();
    if (cursor == nullptr) return 0;
  }
  // An offset equal to the length is allowed: after the last token of "ab, cd", which ends at 5,
  // the next call comes with offset 6 and simply finds nothing. A larger one would put the cursor
  // beyond the terminating NUL.
  if (offset < 0 || static_cast<size_t>(offset) > std::strlen(text)) return 0;
  cursor->text = text;
  cursor->pos = text + offset;
  cursor->offset = offset;
  cursor->lexer_state = state;
  if (!next_tlex_token(cursor, r->lexer, r->holder)) return 0;
  lang_token_view v;
  fill_view(cursor, &v, static_cast<int32_t>(word));
  tok->char_start = static_cast<uint32_t>(v.char_start);
  tok->char_end = static_cast<uint32_t>(v.char_end);
  set_bytes_d_string(tok->text, v.text.data(), v.text.size());
  tok->word_start = word;
  tok->word_end = word;
  tok->case_class = static_cast<uint32_t>(v.case_class);
  tok->type_id = static_cast<uint32_t>(v.type_id);
  tok->is_virtual = 0;
  tok->sentence_end = static_cast<uint32_t>(v.sentence_end);
  // The state after this token is what next_token_slot passes back in; without it the rules of the
  // wrong state would apply.
  tok->kind_state = static_cast<uint32_t>(cursor->lexer_state);
  return 1;
}

int first_token_slot(tokenizer_o* t, token* tok, const char* text) {
  return lex_into(t, tok, text, 0, 0, 0);
}

int next_token_slot(tokenizer_o* t, token* tok, const char* text) {
  // char_end is inclusive, hence the added 1.
  return lex_into(t, tok, text, static_cast<int32_t>(tok->char_end) + 1,
                  static_cast<int32_t>(tok->kind_state), tok->word_start + 1);
}

// The object's kind code, then the section, which repeats it.
int write_slot(tokenizer_o* t, FILE* stream) {
  return write_kind_code_tokenizer_o(stream, LANG_TOKENIZER_KIND) &&
         write_lang_tokenizer(stream, record_of(t)) && flush_checked_file(stream);
}

// The section's own kind code is read and ignored.
lang_tokenizer* read_section(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t kind = 0;
  if (!sr_read_u32(&sr, &kind)) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nTruncated language tokenizer.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  return read_lang_tokenizer(stream);
}

int read_slot(tokenizer_o* t, FILE* stream) {
  return read_slot_of<lang_tokenizer, LANG_TOKENIZER_KIND, read_section, free_lang_tokenizer>(
      t, stream);
}

void free_slot(tokenizer_o* t, int32_t owner) {
  free_slot_of<lang_tokenizer, free_lang_tokenizer>(t, owner);
}

token* new_token_slot(tokenizer_o*) {
  token* tok = new_token();
  // If this cursor cannot be made the token is still usable, as lex_into then makes a temporary
  // one.
  if (tok != nullptr) tok->kind_data = new_tlex_token();
  return tok;
}

void free_token_slot(tokenizer_o*, token* tok, int32_t owner) {
  if (tok == nullptr) return;
  // The cursor goes only when no other reference remains and the owner matches, and before
  // free_token, after which the token may no longer be read.
  if (tok->refcount < 2 && tok->owner == owner) {
    free_tlex_token(static_cast<tlex_token*>(tok->kind_data), 0);
    tok->kind_data = nullptr;
  }
  free_token(tok, owner);
}

case_semantic* get_case_semantic_slot(tokenizer_o* t) {
  return record_of(t) != nullptr ? record_of(t)->case_sem : nullptr;
}

void set_case_semantic_slot(tokenizer_o* t, case_semantic* cs) {
  lang_tokenizer* r = record_of(t);
  if (r == nullptr) return;
  // The new reference is taken before the old one is given back, so setting the object already
  // held cannot destroy it in between.
  if (cs != nullptr && cs->owner == 0) ++cs->refcount;
  if (r->case_sem != nullptr) free_case_semantic(r->case_sem, 0);
  r->case_sem = cs;
}

void set_owner_slot(tokenizer_o* t, int32_t owner, int force) {
  // Without force an owner that is already set is kept. The record gets the same owner as the
  // object, so the two agree when they are freed.
  if (!force && t->owner != 0) return;
  t->owner = owner;
  if (record_of(t) != nullptr) record_of(t)->owner = owner;
}

constexpr tokenizer_slots kSlots{
    .first_token = first_token_slot,
    .next_token = next_token_slot,
    .write = write_slot,
    .read = read_slot,
    .free = free_slot,
    .new_token = new_token_slot,
    .free_token = free_token_slot,
    .get_case_semantic = get_case_semantic_slot,
    .set_case_semantic = set_case_semantic_slot,
    .set_owner = set_owner_slot,
};

}  // namespace

tokenizer_o* wrap_lang_tokenizer(lang_tokenizer* record) {
  tokenizer_o* t = new_tokenizer_o_with_slots(nullptr, LANG_TOKENIZER_KIND, record, kSlots);
  // The reference is added only once the object exists, so on failure the caller's hold on the
  // record is unchanged.
  if (t != nullptr && record != nullptr && record->owner == 0) ++record->refcount;
  return t;
}

tokenizer_o* new_lang_tokenizer() { return new_empty_lang_tokenizer(nullptr); }

tokenizer_o* new_empty_lang_tokenizer(plmr* pool) {
  return new_tokenizer_o_with_slots(pool, LANG_TOKENIZER_KIND, nullptr, kSlots);
}

tokenizer_o* new_cyrillic_lang_tokenizer() {
  lang_tokenizer* r = new_cyrillic_lang_tokenizer_record();
  if (r == nullptr) return nullptr;
  tokenizer_o* t = wrap_lang_tokenizer(r);  // the object holds the record
  // No object took the record over, so it is freed here.
  if (t == nullptr) free_lang_tokenizer(r, 0);
  return t;
}

tokenizer_o* new_lang_tokenizer_for_language(int32_t language) {
  return language == static_cast<int32_t>(LANG_TOKENIZER_RUSSIAN) ? new_cyrillic_lang_tokenizer()
                                                                  : nullptr;
}
