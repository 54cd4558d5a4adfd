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

struct FSOBJECT;
struct case_semantic;
struct fpat;
struct tokenizer_o;

// Token patterns: each KEY of "KEY,INFO" lines is tokenized with the
// tokenizer; "/" and the escapes "\\", "\n", "\r", "\t" and "\xHH" in KEY
// stand for break characters (tokens of their own) and are marked in the
// matcher's break table. The matcher matches token strings ("/" before
// every token and after the last; a "/" break is written " s") with match
// type INFO + 1 (list form), or (dicnum set, expand clear) with the number
// of its reversed key as match type and type_table mapping it to INFO
// (dictionary form). expand: "?" in a key stands for any letter. The
// matcher holds the tokenizer (one reference taken). Bytes A-Z of KEY are
// lowered when fold is set. Null after raising code 0 for an unknown escape
// or a truncated "\x" ("Invalid escape in pattern key: %s"), or a list that
// cannot be opened.
fpat* build_token_break_fpat(const char* path, tokenizer_o* tokenizer, int expand, int dicnum,
                             int dictionary_option, int fold);

// Class strings: every "KEY,CLASS" line (KEY up to the first comma) makes
// KEY a pattern whose match type names CLASS (type_name_fpat); a key listed
// twice names the class of its last line. The matcher is of the
// dictionary-numbered form, packed for direct access (an AT_DIR_13 match
// automaton and a TR_D143 reverse transducer); the match type is the key's
// number. Null after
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

// Word dictionaries: dictionary-mode matchers whose entries are words
// joined by "/", matched word by word (match_words_dictionary_fpat,
// match_tokens_fpat); the type of a match is its entry's number and
// type_name_fpat gives its class text. Each holds the tokenizer and the case
// semantics (one reference each, when given).
//
// From an automaton of entries (AT_L13, TR_L143 or TR_D143; the caller
// keeps its reference) and a "KEY,CLASS" info list (KEY up to the first
// comma). The folded forms work on a lowered copy (the info list's keys are
// lowered too), release the input automaton and set case_folded. Null
// after raising "Incorrect transducer type after optimization" for another
// kind, or "Unable to open %s." for the info list.
fpat* new_class_fpat_from_fso(FSOBJECT* automaton, const char* info_path, tokenizer_o* tokenizer,
                              case_semantic* cs, int compression);
fpat* new_class_fpat_from_fso_folded(FSOBJECT* automaton, const char* info_path,
                                     tokenizer_o* tokenizer, case_semantic* cs, int compression);
fpat* new_class_fpat_from_fso_fold(FSOBJECT* automaton, const char* info_path,
                                   tokenizer_o* tokenizer, case_semantic* cs, int compression,
                                   int fold);
// From a "KEY,CLASS" list: in KEY a "\" is dropped and the byte after it
// taken as it is (so "\," is a comma of KEY); the first unescaped comma ends
// KEY. The word form turns blanks and tabs into "/" (runs collapsed, ends
// trimmed), skips a key equal to the one before it (the first line's class
// stands) and raises "data wrong [%s]\n" for a key left empty (left out);
// a line without a comma raises "data format wrong [%s]\n" and gives null.
// The sorted form takes KEY as it stands. Folding lowers A-Z of KEY.
fpat* build_class_fpat_from_words(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                  int compression, int dictionary_option, int fold);
fpat* build_class_fpat_sorted(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                              int compression, int dictionary_option, int fold);
// The sorted form when `sorted` is set, else the word form.
fpat* build_class_fpat_from_list(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                 int compression, int sorted, int dictionary_option);
fpat* build_class_fpat_from_list_folded(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                        int compression, int sorted, int dictionary_option);

// Split builds: the list cut into `chunks` pieces of about equal size (each
// ending at a line end), each built as its variant says, joined as the
// sub-patterns of one composite in chunk order. Null for an empty or
// unreadable list, a chunk count of 0, or when a chunk fails to build.
fpat* build_split_fpat(const char* path, int expand, int dicnum, int dictionary_option,
                       uint32_t chunks, int case_sensitive);
// Chunks built as build_token_dicnum_fpat_fold / build_token_list_fpat_fold
// (folded unless case_sensitive is set); the fourth argument of the list
// form is not read.
fpat* build_split_token_dicnum_fpat(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                    int dictionary_option, uint32_t chunks, int case_sensitive);
fpat* build_split_token_list_fpat(const char* path, tokenizer_o* tokenizer, case_semantic* cs,
                                  int unused, uint32_t chunks, int case_sensitive);
fpat* build_split_cl_strings_fpat(const char* path, int compression, int dictionary_option,
                                  uint32_t chunks, int case_sensitive);
// Writes the next chunk of the open list to chunk_path: `size` bytes, then
// the rest of the line, then a line end. 1 when more of the list follows, 0
// at its end, -1 when the chunk file cannot be written.
int write_chunk_split_fpat(const char* chunk_path, FILE* list, uint64_t size);
// A composite of the matchers saved at paths (load_fpat), in order; each
// file is removed once read. Null for count 0 or a file that does not load.
fpat* join_split_fpat(const char* const* paths, uint32_t count);
