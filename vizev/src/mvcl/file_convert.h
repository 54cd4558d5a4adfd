// Whole text files converted from one encoding to another with a chmap,
// either in one piece in memory or line by line through an intermediate
// UTF-16 file (big-endian units, no byte-order mark, line ends kept). These
// are utilities for tools.
//
// The intermediate file of the two-step conversions is a fresh temporary file
// (make_temp_file: unique name in the temporary folder), removed when the
// conversion ends, also on failure; nothing is written in the current folder.
//
// Results: 1 on success, 0 on failure; no messages of their own (those of the
// chmap conversions pass through the handler). Output already written stays.
//
// Thread-safety: the chmap is only read.
#ifndef MVCL_FILE_CONVERT_H
#define MVCL_FILE_CONVERT_H

#include <cstdint>
#include <cstdio>

struct chmap;

// Reads the whole input (its size taken from the stream), converts it with
// map_map_chmap_with_len and writes the output: up to its first zero byte
// when both encodings are Japanese, else by its length. Returns the
// conversion's result.
int convert_file_chmap(FILE* out_stream, FILE* in_stream, int32_t target, int32_t source,
                       const chmap* m);
// Input in `source`, output UTF-8, through a temporary UTF-16 file.
int convert_file_to_utf8_chmap(FILE* out_stream, FILE* in_stream, int32_t source, const chmap* m);
// UTF-8 input, output in `target`, through a temporary UTF-16 file.
int convert_utf8_file_chmap(FILE* out_stream, FILE* in_stream, int32_t target, const chmap* m);
// Writes the intermediate UTF-16 file of the input line by line. 1 when every
// line converted; 0 at the first line that did not (it is not written) or
// when the input is empty.
int file_to_utf16_chmap(FILE* out_stream, FILE* in_stream, int32_t source, const chmap* m);
// Reads an intermediate UTF-16 file (big-endian unless a byte-order mark
// says otherwise) up to its end, an empty line or a line beginning with the
// zero unit, and writes each line in `target` up to its first zero byte.
// Returns the result of the last line.
int utf16_file_to_chmap(FILE* out_stream, FILE* in_stream, int32_t target, const chmap* m);
// Writes count units big-endian. Returns 1, or 0 on a write error.
int write_utf16_units(const uint16_t* units, uint32_t count, FILE* stream);

#endif  // MVCL_FILE_CONVERT_H
