// Further builders of pattern matchers (fpat) from pattern lists: token
// patterns with break characters, class-string matchers (every match
// carries the text after its key's comma) and split builds (a large list
// compiled in chunks joined as the sub-patterns of one composite).
//
// Every builder reads its list into memory; chunk lists and chunk matchers
// of the split builds are private files made with unique names in TMPDIR
// and removed before the builder returns, on every path.
//
// Thread safety: builders keep no state between calls.
#pragma once

#include <cstdint>
#include <cstdio>

struct fpat;
struct tokenizer_o;

// Token patterns: each KEY of "KEY,INFO" lines is tokenized with the
// tokenizer; "/" and the escapes "\\", "\n", "\r", "\t" and "\xHH" in KEY
// stand for break characters (tokens of their own) and are marked in the
// matcher's break table. The matcher matches token strings ("/" before
// every token and after the last; a "/" break is written " s") with match
// type INFO + 1, and holds the tokenizer (one reference taken). Bytes A-Z
// of KEY are lowered when fold is set. Null after raising code 0 for an
// unknown escape or a truncated "\x" ("Invalid escape in pattern key: %s"),
// a list that cannot be opened, or (dicnum set, expand clear) the
// dictionary form, which is not available; expand is not available either.
fpat* build_token_break_fpat(const char* path, tokenizer_o* tokenizer, int expand, int dicnum,
                             int dictionary_option, int fold);

// Class strings: every "KEY,CLASS" line (KEY up to the first comma) makes
// KEY a pattern whose match type names CLASS (type_name_fpat). Null after
// raising "Unable to open %s." when the list cannot be read. The folded
// forms lower KEY (and match lowered texts) and set case_folded.
fpat* build_cl_strings_fpat_actual(const char* path, int compression, int dictionary_option);
fpat* build_cl_strings_fpat_folded(const char* path, int compression, int dictionary_option);
fpat* build_cl_strings_fpat_fold(const char* path, int compression, int dictionary_option,
                                 int fold);
// Writes "KEY,5\n" to output for every line of list that has a comma.
// 1, or 0 after raising code 0 "Unable to open %s." (a list or output that
// cannot be opened, or an output write that failed).
int normalize_entries_cl_strings_fpat(const char* output, const char* list);

// Split builds: the list cut into `chunks` pieces of about equal size (each
// ending at a line end), each built as its variant says, joined as the
// sub-patterns of one composite in chunk order. Null for an empty or
// unreadable list, a chunk count of 0, or when a chunk fails to build.
fpat* build_split_fpat(const char* path, int expand, int dicnum, int dictionary_option,
                       uint32_t chunks, int case_sensitive);
fpat* build_split_cl_strings_fpat(const char* path, int compression, int dictionary_option,
                                  uint32_t chunks, int case_sensitive);
// Writes the next chunk of the open list to chunk_path: `size` bytes, then
// the rest of the line, then a line end. 1 when more of the list follows, 0
// at its end, -1 when the chunk file cannot be written.
int write_chunk_split_fpat(const char* chunk_path, FILE* list, uint64_t size);
// A composite of the matchers saved at paths (load_fpat), in order; each
// file is removed once read. Null for count 0 or a file that does not load.
fpat* join_split_fpat(const char* const* paths, uint32_t count);
