// The multi-word term layer of a word tokenizer: a tokenizer object that
// walks the tokens of another tokenizer and gives each multi-word term of a
// list as one token, with the type and tags the list gives it.
//
// The automaton tokenizer merges known terms itself (its known-term list);
// a tagger whose word tokenizer is of another kind gets this layer instead
// when a multi-word term file is added to it (add_tokenizer_file_hntagger).
// The terms form a tree over token texts: a term is the run of tokens its
// text gives under the inner tokenizer, and at each position the longest
// run of two or more tokens that is a term becomes one token (its bytes
// those of the text from the first token's start to the last one's end).
//
// List lines, as the automaton tokenizer's known-term list: a term text,
// optionally ":" and a decimal token type (missing or 0: 3), optionally ":"
// and a tag. A line whose text gives fewer than two tokens is skipped; the
// lines of one term add their tags to its tag list in order (the type stays
// that of its first line). A merged token carries its tags as token values
// (value_count, value_at), each with the colon before it (":NP", the form
// of the tagger's tag names), which the tagger takes as the word's preset
// tags.
//
// Writing the layer writes the inner tokenizer: the terms belong to the run
// that added them, not to the tagger's file. The layer has no memory image.
//
// Thread safety: once its terms are loaded the layer is read-only; each walk
// keeps its place in its own token record (made by the layer's new-token
// slot).
#pragma once

#include <cstdint>

struct tokenizer_o;

inline constexpr uint32_t MULTITERM_TOKENIZER_KIND = 61830417u;

// A layer over inner (one reference taken) with no terms yet. Null when
// inner is null or memory ran out.
tokenizer_o* new_multiterm_tokenizer(tokenizer_o* inner);
// Replaces the layer's terms with those of the list at path. 1, or 0 when
// the file cannot be opened or the tokenizer is no layer (the terms are
// unchanged then).
int load_terms_multiterm_tokenizer(tokenizer_o* layer, const char* path);
// The tokenizer under the layer (no reference taken); null for another kind.
tokenizer_o* inner_multiterm_tokenizer(const tokenizer_o* layer);
// The number of terms of the layer (0 for another kind).
uint32_t term_count_multiterm_tokenizer(const tokenizer_o* layer);
