// What the front's source files share: the module globals of a step and the
// term-record helpers. Not part of the public interface.
#pragma once

#include <cstdint>

#include "textfront.h"

struct case_mapping;
struct tokenizer;
struct token_stream;
struct token_context;
struct htagger;
struct htagger_context;
struct mdic;
struct mdic_context;
struct d_string;
struct string_pair_table;
struct tagdoc;
struct token;
struct tokenizer_o;
struct vix_builder;
struct vix_doc;
struct tokenizer_set;
struct token_list_context;
struct utkzo;
struct sentence_iter;
namespace qel {
struct slot_object;
}

// The engine objects of one step; all null outside a step.
struct textfront_globals {
  case_mapping* case_map;
  tokenizer* sentence_tokenizer;
  token_stream* stream;
  token_context* token_ctx;
  htagger* tagger;
  htagger_context* tagger_ctx;
  mdic* dictionary;
  mdic_context* dictionary_ctx;
  pos_map_callback role_map;
  qel::slot_object* hqeaa;
  qel::slot_object* role_table;
  parser_table* table;
  // BUILDINDEX: the index builder, its document, the index tokenizer and
  // its token record, the builder's option table.
  vix_builder* index_builder;
  vix_doc* index_doc;
  tokenizer_o* index_tokenizer;
  token* index_token;
  string_pair_table* index_options;
  // Kept from document to document by the document parse: the tagged
  // document, the lemma buffer and the word token of the untagged parse.
  tagdoc* doc;
  d_string* lemma;
  token* word_token;
  tokenizer_o* word_token_tokenizer;  // the tokenizer word_token belongs to
  // Whether the sentence chunks' word tokens are the untagged parse's own
  // (one scan then serves both), as found for this pair of tokenizers.
  tokenizer_o* shared_scan_words;
  tokenizer_o* shared_scan_sentences;
  bool shared_scan;
  // Chinese, Japanese, Korean and Arabic: the tokenizer set, the context of
  // its token lists, and (Chinese, Japanese, Korean) the UTF-16 sentence
  // walker over the set's segmenter with its cursor.
  tokenizer_set* tkset;
  token_list_context* list_ctx;
  utkzo* bridge;
  sentence_iter* cursor;
};
extern textfront_globals g_textfront;

// BUILDINDEX: creates the index builder of the step under the index path
// and name of the options (textfront_index.cpp). 0, or a failure code after
// an ERROR line.
uint32_t textfront_index_setup(parser_table* table, const engine_option_record* options);
// Ends the index of the step: without failure finishes the builder and
// writes the term table; with failure removes what the build wrote. Frees
// the index objects either way. 0, or 1 when the index could not be
// written (the error was reported).
uint32_t textfront_index_finish(uint32_t failure);

// The noun groups of a Chinese, Japanese or Korean document through the
// step's tokenizer set (the noun-group tokenization of its sentences): per
// group a term with the group's text cut to 256, the parent (for Korean the
// group's lemma string, else the text), the role "NOUN_GROUP", type 32 and
// its byte offset. Null for an empty document, without a tokenizer set, or
// after a failed allocation.
term_record* textfront_cjk_noun_group_terms(const char* text, int32_t length, const char* language);

#include <memory>
#include <string>

#include "mvstd/mem.h"

void free_d_string(d_string* s);

// QELROOT + "/lexmo/qelmisc".
std::string textfront_resource_folder();

// True when the UTF-8 text is marks alone ("--", "‘", "©"): the texts that
// token_type_code types Punct, whatever the session encoding.
bool textfront_marks_only(const char* text, int32_t length);

namespace textfront_detail {

constexpr int32_t kCut = 256;

// While an arena_scope is open, new_term and copy_text take their blocks
// from the front's arena (host-pool chunks kept from document to document);
// textfront_free_terms gives arena records back, and the arena starts over
// once none is out. The document parse opens one: no allocation per token.
struct arena_scope {
  arena_scope();
  ~arena_scope();
  arena_scope(const arena_scope&) = delete;
  arena_scope& operator=(const arena_scope&) = delete;
};
// Frees the arena's chunks (at the end of a step; kept while records are out).
void release_arena();

// A record of every field 0 or null from the host pool (or the arena), or null.
term_record* new_term();
// Such a record whose term is a copy of n bytes plus a NUL (in the
// arena: one block holding both), or null.
term_record* new_term_with_text(const char* text, int32_t n);
// A host-pool (or arena) copy of n bytes plus a NUL, or null.
char* copy_text(const char* text, int32_t n);
void free_text(char* text, int32_t n);
// Appends t at the tail of the list.
inline void append(term_record*& head, term_record*& tail, term_record* t) {
  if (!head)
    head = t;
  else
    tail->next = t;
  tail = t;
  while (tail->next) tail = tail->next;
}
// The length of the text cut to 256 bytes, moved back to the start of a
// UTF-8 character so that no character is split.
int32_t cut_length(const char* text, int32_t length);
// Compaction of a token text: a run of blanks becomes one blank; a text
// that changed or is longer than 256 bytes is cut (cut_length) and marked
// changed. Returns changed.
bool compact(std::string& out, const char* text, bool& changed);
// Sets term text and length; returns false when out of memory.
bool set_term(term_record* t, const char* text, int32_t n);
bool set_parent(term_record* t, const char* text, int32_t n);
// Sets the role length to the tag's length and calls the role map; a
// failed map leaves the term without role (length -1).
void role_map(pos_map_callback map, uint32_t flags, term_record* t, const char* tag);

// An owned d_string.
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The list under construction; released unless handed out.
struct term_list {
  term_record* head = nullptr;
  term_record* tail = nullptr;
  term_list() = default;
  term_list(const term_list&) = delete;
  term_list& operator=(const term_list&) = delete;
  ~term_list() { textfront_free_terms(head); }
  term_record* add() {
    term_record* t = new_term();
    if (t) append(head, tail, t);
    return t;
  }
  // A record with its term set (new_term_with_text), appended.
  term_record* add_with_term(const char* text, int32_t n) {
    term_record* t = new_term_with_text(text, n);
    if (t) append(head, tail, t);
    return t;
  }
  term_record* release() {
    term_record* h = head;
    head = tail = nullptr;
    return h;
  }
  // A failed allocation: the document gives no terms, and the host hears why.
  term_record* fail();
};

// The text that is parsed: the document, or its HTML reduced to text.
struct parse_text {
  d_string_own converted;
  const char* text = nullptr;
};
// p.text is the document, or the text content of an HTML document.
void convert_html(parse_text& p, const char* text, int32_t length);
// True when the text has a control character (below 0x20, or 0x7F) before
// its NUL: its tokens may be newlines, which only the tagger names. Its
// first `length` bytes must be readable.
bool has_control(const char* text, size_t length);

}  // namespace textfront_detail
