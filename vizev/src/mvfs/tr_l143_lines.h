// Letter-to-letter transducers (TR_L143) built from text files with one
// entry per line, as prefix trees: entries that share a prefix of (input
// byte, output) pairs share states, and the state that ends an entry is
// final with state type 5.
//
// Two line formats: KEY separator INFO (lst_tr_l143_buff), where the i-th
// byte of the key maps to the i-th byte of the information and the shorter
// side is padded; and a sequence of segments (lst_mul_l4_buff), each an
// input byte, the first separator, an output text and the second
// separator. Lines of any length are read whole.
//
// Thread safety: one transducer and one stream per call.
#pragma once

#include <cstdint>
#include <cstdio>

struct TR_L143;
struct alph_o;
struct plmr;
struct ALP_DIC_D143;

// The state type of every entry's end.
inline constexpr uint32_t TR_L143_ENTRY_TYPE = 5;

// Inserts one entry from `state`: the pairs (input[k], outputs[k]) for every
// byte of the text input (outputs closed by FSO_END; the entry stops at the
// shorter). Existing transitions with the same input byte and output are
// followed, new states added for the rest; the state reached gets `type`.
// Returns that state, or FSO_NONE when the transducer could not grow.
uint32_t add_entry_tr_l143(TR_L143* tr, uint32_t state, const char* input, const uint32_t* outputs,
                           uint32_t type);

// Clears tr and builds it from KEY separator INFO lines of file (empty
// lines are skipped and not counted; at most line_limit lines are used,
// FSO_NONE for all). The outputs are INFO's bytes; a shorter INFO is padded
// with `pad`, a shorter KEY with pad's low byte. Afterwards the properties
// say deterministic, tree, trimmed, accessible, acyclic and ordered;
// minimal 0; p_subsequentiality, subsequential and band_p 0. pool, when
// given, is reset. Returns 1, or 0 after raising code 0 "[%s,%d] error %s
// 0.\nthe input line %s has no seperator %c" for a line without the
// separator (tr then holds the lines before it).
int lst_tr_l143_buff(TR_L143* tr, FILE* file, char separator, uint32_t pad, plmr* pool,
                     uint32_t line_limit);

// Clears tr and builds it from segment lines. The output of a segment is,
// in this order: the id of its text in tr's output alphabet (a text that is
// not one of its symbols raises code 0 "The input line doesn't match
// the alphabet in lst_mul_l4_buff", spaces as shown, and
// the build stops); the id of the text in tr's string dictionary (added
// when absent); the number the text spells when band_kind is the INT tag
// 77927; otherwise the code of the byte after the first separator. A
// segment without its two separators raises code 0 "The input line %s is
// not a sequence of segments in lst_mul_l4_buff\n" and the build stops.
// Properties as lst_tr_l143_buff. Returns 1, or 0 after an error.
int lst_mul_l4_buff(TR_L143* tr, FILE* file, char first_separator, char second_separator,
                    uint32_t band_kind, plmr* pool, uint32_t line_limit);

// A new TR_L143 (room for 10000 states) whose outputs come from
// output_alph (which it holds from then on), else from dic (likewise), built
// by lst_mul_l4_buff. Null when the build failed or memory ran out. Caller
// owns it (free_tr_l143).
TR_L143* new_tr_l143_of_lines(FILE* file, char first_separator, char second_separator,
                              uint32_t band_kind, alph_o* output_alph, ALP_DIC_D143* dic,
                              uint32_t line_limit);
