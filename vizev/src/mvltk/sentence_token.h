// The top-level tokenizer (a tokenizer object, whose word tokens are
// gathered into sentence chunks, or a pattern matcher, whose matches
// separate tokens), its file (type 9238743) and the token stream that walks
// a text with it, including the bounded sentence walks.
//
// A loaded tokenizer is read-only and may serve several streams at once;
// each walk keeps its state in its stream.
#pragma once
#include <cstdint>
#include <cstdio>

struct tokenizer_o;
struct token;
struct token_context;
struct fpat;
struct d_string;
struct d_int;

inline constexpr uint32_t TOKENIZER_FILE_TYPE = 9238743;

struct tokenizer_marks;

struct tokenizer {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* tkzo;
  fpat* pattern;
  uint32_t separator_in_token;
  // Closing quotation marks (each a whole token, "»") that a sentence
  // chunk takes in when one follows its sentence end; null when none.
  tokenizer_marks* closing_marks;
};

// At most this many closing marks of at most kMaxTokenizerMarkBytes bytes.
inline constexpr uint32_t kMaxTokenizerMarks = 16;
inline constexpr uint32_t kMaxTokenizerMarkBytes = 15;

// Over a tokenizer object, the word tokens that the sentence chunks take
// in, handed to take(context, token) one by one in text order as a chunk
// takes them (the tokens of the chunk that first_token or next_token
// returns, each with the fields its kind's scan filled).
struct chunk_word_sink {
  void (*take)(void* context, const token* t);
  void* context;
};

struct token_stream {
  int32_t refcount;
  int32_t owner;
  uint32_t start;
  uint32_t end;
  d_string* text;
  // Tokenizer-object path: the last accepted word token (over the grammar
  // tokenizer its place without its text).
  token* tok;
  uint32_t match_index;
  uint32_t match_count;
  d_string* separator;
  d_int* positions;
  d_int* types;
  uint32_t length;
  uint32_t unbounded;
  const chunk_word_sink* sink;  // or null
  // Set by a reader that takes the chunks' places alone (token_start,
  // token_end): the chunk walks over a tokenizer object then leave the
  // stream's text as it was.
  uint8_t places_only;
  // The chunks' look-ahead token, kept from chunk to chunk, and the
  // tokenizer object that made it.
  token* probe;
  tokenizer_o* probe_tokenizer;
};

tokenizer* new_tokenizer();
tokenizer* new_tokenizer_from_tokenizer_o(tokenizer_o* t);
tokenizer* new_tokenizer_from_fpat(fpat* p);
// build_fpat_from_file(path, 0, 0, 0) wrapped; null when the build fails.
tokenizer* build_tokenizer_from_pattern_file(const char* path);
tokenizer* load_tokenizer(const char* path);
tokenizer* read_tokenizer(FILE* stream);
// The same for a stream whose type word (9238743) has already been read.
// Returns the tokenizer with count 0, or null after raising code 0
// ("Unknown version\n", "Invalid tokenizer data\n").
tokenizer* read_tokenizer_after_type(FILE* stream);
// 1, or 0 when a write failed. A tokenizer with closing marks is written
// in version 4 (unless the compatibility date asks for version 2, which
// drops them); one without them in the version of its date.
int write_tokenizer(FILE* stream, tokenizer* t);
// Adds a closing quotation mark: the token text that the sentence chunks
// over the tokenizer object take in right after a sentence end, whether or
// not the chunk opened a quotation (a closing mark never begins a
// sentence). Returns 1, or 0 (nothing added) for an empty mark, one longer
// than kMaxTokenizerMarkBytes, one already listed, or a full list.
int add_closing_mark_tokenizer(tokenizer* t, const char* mark);
// The number of closing marks, and mark i (i below the number).
uint32_t closing_mark_count_tokenizer(const tokenizer* t);
const char* closing_mark_tokenizer(const tokenizer* t, uint32_t i);
// Header words 1 and 9238743 and the tokenizer, to a temporary name beside
// path renamed into place; 1, or 0 after raising code 0.
int save_tokenizer(const char* path, tokenizer* t);
void free_tokenizer(tokenizer* t, int32_t owner);
void set_hyphen_mode_tokenizer(tokenizer* t);

token_stream* new_token_stream(tokenizer* t);
token_stream* first_token(token_stream* s, const char* text, tokenizer* t, token_context* context);
token_stream* next_token(token_stream* s, const char* text, tokenizer* t, token_context* context);
uint32_t token_start(const token_stream* s);
uint32_t token_end(const token_stream* s);
const char* token_text(const token_stream* s);
const char* token_separator(const token_stream* s);
// Over a tokenizer object, free_token_stream_tokenizer_o: nothing when the
// stream's owner differs; a count above 1 drops by one; else the stream's
// token goes back through the object's free_token slot and the stream is
// freed. Over a pattern tokenizer the stream is freed.
void free_token_stream(token_stream* s, tokenizer* t, int32_t owner);
void free_token_stream_tokenizer_o(tokenizer_o* tokenizer, token_stream* s, int32_t owner);
uint32_t token_offsets_tokenizer(d_int* pairs, tokenizer* t, const char* text);

// Bounded walks (pattern tokenizers only): L bytes of text (100000000: up
// to the NUL), tokens of at most M bytes.
token_stream* first_token_length_sentence_tkzo(token_stream* s, const char* text, uint32_t l,
                                               tokenizer* t);
token_stream* first_token_maxlen_length_sentence_tkzo(token_stream* s, const char* text, uint32_t l,
                                                      uint32_t m, tokenizer* t);
token_stream* next_token_length_sentence_tkzo(token_stream* s, const char* text, tokenizer* t);
token_stream* next_token_maxlen_length_sentence_tkzo(token_stream* s, const char* text, uint32_t m,
                                                     tokenizer* t);

// Sentence chunks over a tokenizer object (without closing marks; the
// token stream of a tokenizer with closing marks applies them).
token_stream* first_chunk_token_stream(token_stream* s, const char* text, tokenizer_o* t);
token_stream* next_chunk_token_stream(token_stream* s, const char* text, tokenizer_o* t);
token_stream* first_line_chunk_token_stream(token_stream* s, const char* text);
token_stream* next_line_chunk_token_stream(token_stream* s, const char* text);
uint32_t offsets_in_text_token_stream(d_int* out, uint32_t index, const d_int* relative,
                                      uint32_t count, const token_stream* s);

// Sentence reading over text files with a tokenizer object.
// The char_end of the first token of text whose sentence_end is set, or 0
// when there is none (a sentence end on the first byte reads as none).
uint32_t find_sentence_end_tokenizer_o(const char* text, tokenizer_o* t, token_context* context);
// Fills out (from its start) with the next sentence: from *position in the
// line buffer, whole lines (line feeds left out, a blank after each) until
// one holds a sentence end, then that line up to the end's last byte;
// *position moves behind it and 1 is returned. At the end of the input
// the unfinished text is dropped, *position becomes 0 and 0 is returned.
// REQUIRES: line holds a NUL-terminated line (empty at the start).
int read_sentence_file(d_string* out, FILE* in, d_string* line, uint32_t* position, tokenizer_o* t,
                       token_context* context);
// Writes every sentence of in to out as "%s\n". 1, or 0 when a write or
// the flush failed (or memory ran out).
int print_sentences_file(FILE* out, FILE* in, tokenizer_o* t);
