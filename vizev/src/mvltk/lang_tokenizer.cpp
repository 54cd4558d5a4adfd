#include "mvltk/lang_tokenizer.h"

#include <cstring>
#include <memory>

#include "mvltk/ltk_ref.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

const char* const kGeneralLangSpec =
    "[0,/[\\s]+/,\"__ignore\",0][0,/[a-zA-Z0-9]+/,\"WORD\",1][0,/[,.;:]+/,\"SEP\",2]"
    "[1,/[\\s]+/,\"__ignore\",1][1,/[a-zA-Z0-9]+/,\"WORD\",1][1,/[,.;:]+/,\"SEP\",2]"
    "[2,/[\\s]+/,\"__ignore\",2][2,/[a-zA-Z0-9]+/,\"WORD\",1][2,/[,.;:]+/,\"SEP\",2]\n";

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

lang_tokenizer* new_record(uint32_t language, tlex* lexer) {
  auto* r = new lang_tokenizer();
  r->language = language;
  r->lexer = lexer;
  r->holder = new_tlex_state_holder();
  r->cursor = new_tlex_token();
  return r;
}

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

void free_lang_tokenizer(lang_tokenizer* r, int32_t owner) {
  if (!release_ltk(r, owner)) return;
  free_tlex(r->lexer, 0);
  free_tlex_token(r->cursor, 0);
  free_tlex_state_holder(r->holder, 0);
  delete r;
}

int first_token_lang_tokenizer(lang_tokenizer* r, lang_token_view* v, const char* text) {
  if (r == nullptr || r->lexer == nullptr || text == nullptr) return 0;
  if (!start_tlex_token(r->cursor, text, r->lexer, r->holder)) return 0;
  fill_view(r->cursor, v, 0);
  return 1;
}

int next_token_lang_tokenizer(lang_tokenizer* r, lang_token_view* v) {
  if (r == nullptr || r->lexer == nullptr || r->cursor->text == nullptr) return 0;
  int32_t word = v->word_start + 1;
  if (!next_tlex_token(r->cursor, r->lexer, r->holder)) return 0;
  fill_view(r->cursor, v, word);
  return 1;
}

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
  // Case semantics are stored by the tokenizer library; this record keeps
  // none of its own.
  write_u32(f, MV_NONE);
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
  if (marker == LANG_TOKENIZER_LEXER_MARKER) {
    l = read_tlex(f);
    if (l == nullptr) return nullptr;
  } else if (marker != MV_NONE) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nIncorrect lexer marker.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  std::unique_ptr<lang_tokenizer, void (*)(lang_tokenizer*)> r(
      new_record(language, l), [](lang_tokenizer* x) { free_lang_tokenizer(x, 0); });
  sr = make_stream_reader(f);
  if (!sr_read_u32(&sr, &marker)) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nTruncated language tokenizer.\n", __FILE__, __LINE__,
             "read_lang_tokenizer");
    return nullptr;
  }
  if (marker != MV_NONE) {
    // The case-semantics reader belongs to the tokenizer library.
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nCase semantics cannot be read here.\n", __FILE__,
             __LINE__, "read_lang_tokenizer");
    return nullptr;
  }
  return r.release();
}
