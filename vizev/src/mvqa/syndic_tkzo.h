// The synonym-dictionary tokenizer (kind 223498): wraps an ordinary
// tokenizer and keeps a stretch that begins with "<" whole up to and
// including the next ">", so that class symbols like "<PERSON>" stay one
// token. Everything else goes to the inner tokenizer.
//
// File form (the write slot): kind 223498, type 223498, version 1, then the
// inner tokenizer through its own write slot.
//
// Thread safety: as the inner tokenizer (read-only once made).
#pragma once

#include <cstdint>
#include <cstdio>

struct tokenizer_o;

struct syndic_tokenizer {
  int32_t refcount = 0;
  int32_t owner = 0;
  tokenizer_o* inner = nullptr;  // one reference
};

// An object of kind 223498 without a wrapper yet. Caller owns it
// (free_tokenizer_o).
tokenizer_o* new_syndic_tokenizer_o();
// A wrapper holding inner (one more reference); count 0.
syndic_tokenizer* wrap_syndic_tokenizer(tokenizer_o* inner);
// new_syndic_tokenizer_o with the wrapper attached (its count + 1).
tokenizer_o* new_wrapped_syndic_tokenizer_o(syndic_tokenizer* wrapper);
// Reads type, version and the inner tokenizer (kinds 243359, 3837483,
// 8265028, 23987483). Null after raising code 0 "Incorrect file type." or
// "Unknown version." (function read_syndic_tokenizer), or the inner
// reader's message.
syndic_tokenizer* read_syndic_tokenizer(FILE* f);
// Reads a kind code and a tokenizer of kind 223498, 243359 or 3837483.
// Any other code raises code 0 "Unknown tokenizer type." and reads nothing
// more; null after a raise.
tokenizer_o* read_syndic_tokenizer_o(FILE* f);
