// Building large transducers from line files in chunks.
//
// A line file can be too large to build into one prefix-tree transducer and
// minimize in one pass. These builders read it in chunks of a fixed number of
// lines, build and minimize one TR_L143 per chunk, and merge the chunk
// transducers pairwise like the digits of a binary counter (two of one level
// become one of the next), minimizing after every union, so the transducers
// alive stay logarithmic in the number of chunks. Cleared transducers are
// kept for reuse. Progress goes to the diagnostics route (p_diag): "0...",
// then the running total of chunk sizes after every chunk ("%d..."), then
// "done.\n". The end of the stream is noticed after a read meets it, so a
// file whose line count is a multiple of the chunk size ends with one empty
// chunk.
//
// Thread safety: one stream per call; nothing shared.
#pragma once

#include <cstdint>
#include <cstdio>

struct TR_L143;
struct alph_o;
struct ALP_DIC_D143;

// The minimal TR_L143 of all KEY separator INFO lines of file (each chunk
// read by lst_tr_l143_buff with separator and flag as its pad), over CHAR
// alphabets, marked acyclic and minimal. Caller owns it (free_tr_l143).
// Null after a line error (raised by the line reader) or when memory ran out.
TR_L143* build_tr_l143_in_chunks(FILE* file, uint32_t lines_per_chunk, char separator,
                                 uint32_t flag);
// The same over segment lines (lst_mul_l4_buff with both separators and
// alphabet_kind as its band kind) into transducers whose outputs come from
// alphabet_list when given, else from alphabet_source when given.
TR_L143* build_mul_l4_in_chunks(FILE* file, uint32_t lines_per_chunk, char first_separator,
                                char second_separator, uint32_t alphabet_kind,
                                alph_o* alphabet_list, ALP_DIC_D143* alphabet_source);
