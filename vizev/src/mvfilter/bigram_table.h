// A table of byte-pair weights learnt from a training text, which scores how
// much a byte string looks like language text, and the filters that keep the
// text-like runs of a document.
//
// The table holds 65,536 cells (pair a, b at a * 256 + b) of 0 to 1000; on
// disk it is those cells as little-endian uint32 in cell order, 262,144
// bytes and nothing else.
//
// Thread-safety: a finished table is only read.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_string;

struct bigram_table {
  uint32_t* cells;  // 65,536
};

constexpr uint32_t kBigramCells = 65536;

// An all-zero table; null when no memory.
bigram_table* new_bigram_table();
// The 65,536 cells from the stream; null when it holds fewer bytes.
bigram_table* read_bigram_table(FILE* f);
// A table file: exactly the 262,144 bytes of a table. Null when the file
// cannot be opened or has another size.
bigram_table* load_bigram_table(const char* path);
// Writes the cells; 1 when every write succeeded.
int write_bigram_table(FILE* f, const bigram_table* e);
// Counts the byte pairs of the training text, caps them at the tenth-largest
// count b and scales them to count * 1000 / b (all 0 when b is 0).
bigram_table* build_bigram_table(FILE* f);
void int_table_free(bigram_table* table);

// The sum of the cells of the n - 1 consecutive pairs (0 for n < 2).
uint32_t text_bigram_score(const char* s, uint32_t n, const bigram_table* e);
// True when the pairs average more than 150 of 1000 per byte (never for
// fewer than two bytes).
int text_bigram_check(const char* s, int32_t n, const bigram_table* e);

// Letters and digits at least as many as other characters, a blank in any
// run longer than 10 characters, and text_bigram_check over the whole run.
int looks_like_text(const char* run, const bigram_table* bigram);
// Clears `out`, then appends, each with a line feed, the runs of printable
// bytes (mapped through the printable table) that are longer than
// `min_length` (0 means 3), look like text and are not matched by `pattern`
// (may be null). The data is changed in place. A run still open at the end
// of the data is tested too. Returns the bytes appended.
struct fpat;
uint32_t extract_text_runs(d_string* out, const fpat* pattern, const bigram_table* bigram,
                           uint32_t min_length, char* data, uint32_t size);
// Clears `out`, then appends, each with a line feed, the runs of 4 or more
// printable bytes, unchanged. Returns the bytes appended.
uint32_t extract_printable_runs(d_string* out, char* data, uint32_t size);
