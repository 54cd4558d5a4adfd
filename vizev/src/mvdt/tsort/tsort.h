// External text sort: sorts the lines of a text file into another file with
// a bounded amount of memory, optionally dropping repeated lines. Runs of
// lines are sorted in memory (sort_records), spilled to private temporary
// files (mvstd/temp_file.h, removed before returning, also on failure) and
// merged through a smallest-on-top sorter.
//
// The dictionary, tagger, segmenter, concept and category builders and the
// index tools sort their intermediate text files with it (run sizes of
// 1,000,000 to 10,000,000 bytes, repeated lines dropped).
//
// Lines: read one by one with their trailing carriage returns and line feeds
// removed; empty lines are dropped; each output line ends with "\n".
// Modes (TSORT_*): byte order, numeric (leading decimal digits), comma fields.
// Unique output compares whole lines byte for byte in every mode: in numeric
// mode 7 and 07 sort as equal but are both written.
//
// Thread safety: each call is self-contained (its own buffers and uniquely
// named temporary files), so calls may run at once.
#ifndef MVDT_TSORT_TSORT_H
#define MVDT_TSORT_TSORT_H

#include <cstdint>
#include <cstdio>

// Bytes compared as unsigned; a prefix sorts first. Reverse flips the order.
inline constexpr int TSORT_BYTES = 0;
// The leading decimal digits of each line as an unsigned number (none gives
// 0), in decimal order for any number of digits; ties compare equal. Reverse
// gives descending order. Every mode other than 0 and 3 is numeric.
inline constexpr int TSORT_NUMERIC = 1;
// Comma fields (reverse ignored): first fields byte by byte (a field that
// ends at "," while the other goes on sorts first), then the second fields
// over their common length; a line without "," is one first field.
inline constexpr int TSORT_COMMA = 3;

// Sorts the lines of the file in_path into out_path ("-" is standard input /
// standard output, which are flushed but not closed). run_size bounds the
// bytes of lines held in memory; a line longer than it becomes a run of its
// own. Returns 1 on success. Returns 0 after raising code 0 through the error
// handler when the input cannot be opened ("%s: cannot open file for
// reading\n"), when the output or a temporary file cannot be created ("%s:
// cannot open file for writing\n"), or when writing fails ("%s: error
// writing file\n"); no temporary file is left behind in any case.
int t_sort(const char* in_path, const char* out_path, int mode, int reverse, int unique,
           uint64_t run_size);

// Writes n lines (in the order given), each followed by "\n", to the open
// stream f named name (for messages); with unique set a line equal byte for
// byte to the one before it is skipped. Returns 1, or 0 after raising
// "%s: error writing file\n" when a write failed. The stream stays open.
int tsort_dump(FILE* f, const char* name, uint32_t n, char* const* lines, int unique);

#endif  // MVDT_TSORT_TSORT_H
