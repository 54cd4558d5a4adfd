// The cascaded tokenizer: a tokenizer object (kind 32983) that chains two
// tokenizer objects. The outer one splits the text into tokens; the inner
// one splits the text of each outer token into the tokens delivered. The
// delivered positions are offsets in the text the outer tokenizer reads.
// Outer tokens whose text gives no inner token are passed over.
//
// References: the object holds one reference to its pair, the pair one to
// each tokenizer whose owner equals its own (0). Tokens made by the object
// hold an outer and an inner sub-token and must be freed through the
// object's free-token slot.
//
// Thread safety: the object is read-only while walking; every walk keeps
// its state in its own token, so several walks may share the object when
// both chained tokenizers allow it.
#pragma once

#include <cstddef>
#include <cstdint>

struct token;
struct tokenizer_o;

struct cascade_pair {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* outer;
  tokenizer_o* inner;
};
static_assert(sizeof(cascade_pair) == 24);
static_assert(offsetof(cascade_pair, outer) == 8 && offsetof(cascade_pair, inner) == 16);

// The kind's pointer of a cascaded token: the current outer and inner
// sub-tokens.
struct cascade_token_pair {
  token* outer;
  token* inner;
};

// A cascaded tokenizer over outer and inner (a reference taken on each
// whose owner is 0). Null when memory ran out. Caller owns the object;
// release with free_tokenizer_o(o, 0).
tokenizer_o* cascade_tokenizer_o(tokenizer_o* outer, tokenizer_o* inner);
// An object of kind 32983 with the kind's slots and no pair (a mapper fills
// the implementation). Null when memory ran out.
tokenizer_o* new_cascade_tokenizer_o();
// The registry's empty object of the kind (the pool is not used), ready for
// its read slot. The file form after the kind code is u32 version 1, then
// the outer and the inner tokenizer each from its kind code on (read with
// read_tokenizer_o, at most 8 cascades deep). The read slot raises code 0
// "Unknown object version.", "Bad cascaded tokenizer data." or "Cascaded
// tokenizers nest too deep."; the write slot refuses an empty object or a
// member kind without a write slot.
struct plmr;
tokenizer_o* new_empty_cascade_tokenizer_o(plmr* pool);
