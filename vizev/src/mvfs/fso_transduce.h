// Complete application of transducers: every output of a non-deterministic
// transducer for one input.
//
// The input text becomes a one-band string object (STR_FSO), its band 0 is
// intersected with the transducer's input band, the result (the transducer's
// other band) is pruned to its co-accessible part and every path from state
// 0 to a final state is written, one output a line, in path-enumeration
// order (first transitions first, a final state's path before the paths
// that go on through it). Outputs may be longer than the input: input-epsilon
// moves add labels, and the path walker grows to the result's size.
//
// Text of one output path, by the output band's alphabet:
//   - CHAR: the label bytes, the output band's epsilon symbol left out;
//   - INT: the decimal sum of the labels ("%d");
//   - any other alphabet: each label's text followed by ".".
// When the result's start state is itself final (an empty input the
// transducer accepts, or outputs made of input-epsilon moves only) its empty
// path is the first output: the empty text ("0" for INT).
//
// TR_L143 transducers with byte outputs have their own product with a
// one-path AT_L13 (apply_tr_l143_to_string); other outputs go through the
// generic route.
//
// Work contexts: apply_trans_context holds the string object, the result
// object, the path walker, the pair table, the pool, the marks and two
// strings, so that applying one transducer to many strings allocates nothing
// per string once a context is cached. The process keeps at most one idle
// apply_trans_context and one idle tr_l143_apply_context, each in a one-slot
// cache guarded by a mutex: a context is taken out of its slot while in use,
// so concurrent callers never share one (a second caller makes its own).
// The transducer itself is only read.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct STR_FSO;
struct TR_L143;
struct AT_L13;
struct alph_o;
struct d_int;
struct d_string;
struct fso_path_iter;
struct pair_lset;
struct plmr;

// Work record of complete application; every member is owned by it.
struct apply_trans_context {
  FSOBJECT* input;       // one-band STR_FSO over the input alphabet
  FSOBJECT* result;      // one-band object over the output alphabet
  fso_path_iter* paths;  // path walker (depth 1000, grown on demand)
  pair_lset* pairs;      // pair table lent to the intersection
  plmr* pool;            // work pool lent to the intersection
  d_int* marks;          // marks of the co-accessibility pass
  d_string* text;        // the text of one path
  d_string* scratch;     // one label's text
  uint32_t input_tag;    // tag of the input alphabet it was made for
  uint32_t output_tag;   // tag of the output alphabet it was made for
  alph_o* output_alph;   // the output alphabet (the result holds a reference)
};

// A new context for the two alphabets. Null after the memory handler
// returned (or when an alphabet is null). Caller owns it; free with
// free_apply_trans_context.
apply_trans_context* new_apply_trans_context(alph_o* input_alph, alph_o* output_alph);
// Frees every member and the record. Null is accepted.
void free_apply_trans_context(apply_trans_context* ctx);
// The cached context when it suits the two alphabets (same tags; for
// alphabets other than CHAR and INT also the same output alphabet object,
// whose ids the result's text depends on), taken out of the cache; otherwise
// the cached one is freed and a new one made. Null as new_apply_trans_context.
// Caller owns it until release_apply_trans_context.
apply_trans_context* get_apply_trans_context(alph_o* input_alph, alph_o* output_alph);
// Puts ctx into the cache when the cache is empty, else frees it.
void release_apply_trans_context(apply_trans_context* ctx);

// Writes every output of the two-band transducer for `text` into out, each
// followed by "\n", and returns their number. The text is read on in_band (0
// or 1): one symbol a byte for a CHAR input alphabet, otherwise tokens
// separated by ':' or `separator`, looked up in the input alphabet. A symbol
// missing from the alphabet, or an input with no path, gives 0 and an empty
// out. Uses the cached context.
uint32_t apply_trans_all_outputs_fso(d_string* out, FSOBJECT* fso, uint32_t in_band,
                                     const char* text, char separator);
// The same with the caller's context (made for fso's two band alphabets).
// The output band is the band other than in_band.
uint32_t apply_trans_with_context_fso(d_string* out, FSOBJECT* fso, uint32_t in_band,
                                      const char* text, char separator, apply_trans_context* ctx);

// Applies band `band` (0 or 1) of a two-band object to text (symbols
// separated by `separator`, one per byte for a CHAR band) through the cached
// context: as apply_trans_all_outputs_fso.
uint32_t transduce_text_fso(d_string* out, FSOBJECT* fso, uint32_t band, const char* text,
                            char separator);

// Work record for TR_L143 transducers with byte outputs.
struct tr_l143_apply_context {
  pair_lset* pairs;  // pairs (transducer state, automaton state)
  AT_L13* input;     // the input text as one path
  AT_L13* result;    // the automaton of the outputs
  d_int* marks;      // co-accessible result states
  d_string* text;    // one output
  uint32_t* stack;   // depth-first walk: state at each depth
  void** links;      // depth-first walk: transition taken at each depth
  uint32_t depth_capacity;
};
// Null after the memory handler returned. Free with
// free_tr_l143_apply_context.
tr_l143_apply_context* new_tr_l143_apply_context();
void free_tr_l143_apply_context(tr_l143_apply_context* ctx);

// Every output of t for text read on in_band, each followed by "\n", into
// out; returns their number. Mode 0 and 1 use the cached context for byte
// outputs (mode 0 frees it afterwards, mode 1 keeps it cached); other output
// kinds go through apply_trans_all_outputs_fso with separator '.'. Mode 2
// frees the cached context and returns 0 without reading anything else.
uint32_t apply_tr_l143_to_string(d_string* out, TR_L143* t, uint32_t in_band, const char* text,
                                 int mode);
// The product of t (matched on in_band, written from the other band) with
// the one-path automaton of text, into ctx->result; the co-accessible paths
// are written as above (the output band's epsilon left out). Returns the
// number of outputs; 0 and an empty out when there is none.
// REQUIRES: t's output kind is CHAR.
uint32_t apply_tr_l143_to_string_with_context(d_string* out, TR_L143* t, uint32_t in_band,
                                              const char* text, tr_l143_apply_context* ctx);
// Frees the cached tr_l143_apply_context, if any.
void clear_tr_l143_apply_cache();

// Intersects the symbols of text (separated by sep1 or sep2, looked up in
// in_band's alphabet; ids written into `labels` when given, which then holds
// one id per text byte plus one) with in_band of fso, keeping every other
// band, and writes every path of the result: the labels of a position
// separated by ":", positions separated by "/", "\n" after each path. result
// (cleared first) receives the product; when null one is made and freed.
// pairs, when given, is reused. Returns the intersection's result code (the
// state type of a final pair), MV_NONE when the input has no path, and 0
// without writing anything when a symbol is unknown.
uint32_t apply_trans_to_dstring_fso(d_string* out, const char* text, FSOBJECT* fso,
                                    uint32_t in_band, char sep1, char sep2, pair_lset* pairs,
                                    FSOBJECT* result, uint32_t* labels);

// Writes every path of `result` from state 0 to a final state: for each,
// path_to_string_fso(text, scratch, band_separator, position_separator) and
// then `emit(text)`. The start state's own empty path comes first when it is
// final. Grows the walker to the result's state count. Returns the number of
// paths. REQUIRES: result pruned to its co-accessible part.
uint32_t for_each_output_path_fso(FSOBJECT* result, fso_path_iter* paths, d_string* text,
                                  d_string* scratch, const char* band_separator,
                                  const char* position_separator,
                                  void (*emit)(const d_string* text, void* user), void* user);
