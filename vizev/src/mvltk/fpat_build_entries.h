// Pattern-matcher builders over lists already in memory, shared by the
// list-file builders and the builders that rewrite their keys first.
#pragma once

#include <string>
#include <vector>

struct fpat;

// The lines of a list file (line ends, and a carriage return before them,
// removed). False after raising "Unable to open %s." (as from `function`)
// or a read error.
bool read_lines_fpat(const char* path, const char* function, std::vector<std::string>* lines);

// The key read from its last byte to its first; with keep_pairs the escape
// pairs "\c", "\n" and "\r" keep their order.
std::string reversed_key_fpat(const std::string& key, bool keep_pairs);

// One "KEY,INFO" entry of a pattern list.
struct fpat_list_entry {
  std::string key;
  long info;
};

// The list form (match type INFO + 1; expand: "?" stands for any letter,
// the lowercase class when fold is set). keep_pairs: the escape pairs "\c",
// "\n", "\r" keep their order when keys are reversed. Sets case_folded when
// fold is set. Null when an automaton cannot be made.
fpat* build_list_entries_fpat(const std::vector<fpat_list_entry>& list, bool expand, bool fold,
                              bool keep_pairs);
// The dictionary-numbered form: the match type is the number of the
// reversed key in the reverse transducer, type_table maps it to INFO.
fpat* build_dicnum_entries_fpat(const std::vector<fpat_list_entry>& list, bool fold,
                                bool keep_pairs);
