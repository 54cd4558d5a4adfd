// token_list: the words of one text as a tokenizer set cuts and tags them,
// and after chunking its noun groups; token_list_context: the per-run work
// objects (UTF-16 buffers, the per-text lexicon of segmenter analyses, the
// tagging context).
//
// Word runs (tokenize_text_token_list): a segmenter set converts the text to
// UTF-16 through its character map, segments it, joins the words with
// blanks (a lone U+3000 is no word), stores each new word's analysis in the
// lexicon (none for an empty analysis or the lattice kinds' "UNKNOWN": the
// set's tagger decides those words) and tags the joined text; offsets of a
// UTF-8 text are bytes of that text, end inclusive, and each word's text is
// the input bytes it covers (for another encoding, offsets into the joined
// text). An analyzer set analyses the text; a set whose segmenter wraps a
// tokenizer object collects that object's tokens directly.
//
// Chunk runs (tokenize_token_list): the words' tags as "/TAG/" strings are
// matched against the set's chunker (longest, non-overlapping); a match
// becomes a chunk unless its text is one character or it begins or ends on
// a word inside a quotation; every quotation between U+300A and U+300B or
// U+201C and U+201D becomes a chunk. A closing mark with no open quotation
// is ignored. Chunk entries replace the word entries of the starts, ends
// and lemmas at the same indices.
//
// Accessors answer from the analyzer's analysis (modes 1, 2), from the
// collected tokens, or from the tagged document; beyond the count they give
// 0, null or an empty text.
//
// Thread safety: a list and a context serve one run at a time; the set is
// only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct d_string;
struct hash_string;
struct htagger_context;
struct lang_analysis;
struct tagdoc;
struct tokenizer_o;
struct tokenizer_set;
struct d_ustring;
struct d_int;

struct token_list {
  uint32_t mode;
  int32_t refcount;
  int32_t owner;
  uint32_t token_count;
  tagdoc* tagged;  // mode 0
  std::vector<std::string> chunk_texts;
  uint32_t chunk_count;
  std::vector<int32_t> starts, ends;  // bytes of each word, or of each chunk after chunking
  std::vector<int32_t> chunk_first, chunk_last;
  std::vector<std::string> word_tags;
  std::vector<std::string> chunk_lemmas;
  std::vector<std::string> own_tags, own_texts;
  uint32_t own_lists;
  lang_analysis* analysis;  // modes 1 and 2
};

struct token_list_context {
  int32_t refcount;
  int32_t owner;
  d_ustring* utf16;
  d_ustring* word;
  d_int* positions;          // byte offset of each unit, then the length
  hash_string* lexicon;      // word -> analysis, per text
  htagger_context* tagging;  // used when a run is given none
  d_string* work;
  std::string joined;
  std::vector<int32_t> joined_source;  // per joined byte: its input byte (UTF-8) or unit
};

// A list for runs of the set (null set: an empty mode-0 list). Null when
// memory ran out. Release with free_token_list(list, 0).
token_list* new_token_list(const tokenizer_set* set);
// Owner-first rule. Null is ignored.
void free_token_list(token_list* list, int32_t owner);
token_list_context* new_token_list_context();
void free_token_list_context(token_list_context* context, int32_t owner);

// The words of a NUL-terminated text in the encoding (85: UTF-8). Returns
// their number; 0 for an empty text or a set without members. tagging may
// be null (the context's own is used).
uint32_t tokenize_text_token_list(token_list* list, const char* text, int32_t encoding,
                                  const tokenizer_set* set, token_list_context* context,
                                  htagger_context* tagging);
// The noun groups of the text (see above). Returns their number.
uint32_t tokenize_token_list(token_list* list, const char* text, int32_t encoding,
                             const tokenizer_set* set, token_list_context* context,
                             htagger_context* tagging);
// Collects the tokens of a tokenizer object over a UTF-8 text into the
// list's own lists: starts, ends, the token type's name up to "," and the
// texts. Returns their number.
uint32_t tkzo_collect_tokens(token_list* list, const char* text, tokenizer_o* tokenizer,
                             const tokenizer_set* set);

uint32_t token_count_token_list(const token_list* list);
uint32_t chunk_count_token_list(const token_list* list);
uint32_t get_token_start_token_list(const token_list* list, uint32_t i);
uint32_t get_token_end_token_list(const token_list* list, uint32_t i);
const char* get_token_text_token_list(const token_list* list, uint32_t i);
const char* get_token_tag_token_list(const token_list* list, uint32_t i);
// The base form (the analysis up to ","; the root in analyzer modes). 1, or
// 0 with out emptied when there is none.
int copy_token_text_token_list(d_string* out, const token_list* list, uint32_t i);
int has_token_flag_token_list(const token_list* list, uint32_t i);
// The token's analysis ("key:value,key:value") turned into its values
// joined by the separator. 1, or 0 with out emptied.
int get_token_values_token_list(d_string* out, const token_list* list, uint32_t i, char separator);
const char* get_token_form_token_list(const token_list* list, uint32_t i);
uint32_t get_chunk_first_token_list(const token_list* list, uint32_t i);
uint32_t get_chunk_last_token_list(const token_list* list, uint32_t i);
const char* get_word_tag_token_list(const token_list* list, uint32_t i);
const char* get_token_info_token_list(const token_list* list, uint32_t i);
