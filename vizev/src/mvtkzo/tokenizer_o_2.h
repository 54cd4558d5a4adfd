// Tokenizer objects from files, parameters and character-set descriptions,
// and from mapped images.
//
// A tokenizer-object file is u32 1 (not checked), u32 8872393, the kind code
// and the kind's body (doc/formats/tokenizer_o.md). The reader finds the kind
// in the registry (tokenizer_kind.h); a kind the engine knows but this build
// does not hold is reported as not available.
//
// Thread safety: every function may run on any thread; the objects returned
// are new and owned by the caller.
#pragma once

#include <cstdint>
#include <cstdio>

struct image_reloc;
struct lingp_info;
struct plmr;
struct tokenizer_o;

// Opens path and reads the object after its two header words. Null after
// raising code 0 "%s: cannot open file\n" or "%s: unrecognized file type
// (%u)\n", or what the reader raised.
tokenizer_o* load_tokenizer_o(const char* path);
// Reads the kind code and the kind's body. Accepts every kind of the
// engine's own registry table: the grammar, character-set, language and
// automaton kinds, the cascaded tokenizer and the three speller kinds; any
// other code raises code 0
// "[tokenizer_o_2,62,read_tokenizer_o] error 0.\nUnknown tokenizer type.\n"
// and gives null without reading further.
tokenizer_o* read_tokenizer_o(FILE* stream);
// The body of any registered kind (the kind code already read). Null after
// a raise.
tokenizer_o* read_kind_tokenizer_o(FILE* stream, uint32_t kind);
// The tokenizer the TKIZE_TYPE parameter names (the default character set
// [A-Za-z0-9] when absent, "DEFAULT" or not a keyword). Null for a LANGUAGE
// other than Russian, or after a raise.
tokenizer_o* get_specified_tokenizer_o(const lingp_info* info);
// The factory over the parameter string itself (null: the default).
tokenizer_o* get_specified_tokenizer_o_of_string(const char* spec);
// A character-set tokenizer over the description. Null after the parser
// refused it.
tokenizer_o* new_from_charset_tokenizer_o(const char* description);
// A new object (owner -1) over the tokenizer image at `image`, every pointer
// rebased and checked against the reloc's bounds; from the pool when one is
// given. Null after raising code 0 "Unrecognized tokenizer type -- cannot
// offset pointers" for a kind without images, or the image refusal.
tokenizer_o* offset_pointers_tokenizer_o_with_plmr(const void* image, const image_reloc* r,
                                                   plmr* pool);
tokenizer_o* offset_pointers_tokenizer_o(const void* image, const image_reloc* r);
