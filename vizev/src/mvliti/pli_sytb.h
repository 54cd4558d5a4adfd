// PLI symbol tables: the growable form a program builds (pli_dyn_sytb), the
// compiled form of plain arrays and read-only lists (pli_sytb) that files
// hold, the conversion between them, and the file form.
//
// Symbols are numbered from 0 in registration order; kinds: 1 variable,
// 2 function, 3 class, 4 named object. Class ids and type ids continue those
// of the predefined registry (P classes, T0 types at creation). Integer rows
// (argument lists, member layouts, dimensions, capture vectors) end with
// 100000001 once written.
//
// File form (type 70134701, version 1), 53 fields: see write_pli_symbol_table.
// Regular expressions: the table keeps the pattern texts (field 50). Field 51
// of the format carries the library's compiled bytes, which no library
// validates, so compiled bytes are never stored or used: the writer writes a
// byte size of 0 and no bytes for each pattern, and the reader skips the
// stored bytes (within the data) and compiles the texts with PCRE2; the
// capture-vector sizes come from the compiled patterns. A text that does not
// compile leaves that pattern without a matcher and with capture size 0.
//
// Thread safety: a table belongs to its program; a compiled table may be
// read by several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct hash_string;
struct pli_c_predef;
struct regex_matcher;
struct static_d_int2;
struct static_d_strings;
struct static_hash_string;

inline constexpr uint32_t PLI_SYTB_TYPE = 70134701;
inline constexpr uint32_t PLI_SYTB_VERSION = 1;

enum pli_symbol_kind : uint32_t {
  PLI_VARIABLE = 1,
  PLI_FUNCTION = 2,
  PLI_CLASS = 3,
  PLI_OBJECT = 4,
};

using pli_row = std::vector<int32_t>;  // ends with 100000001 once written

struct pli_scope_entry {
  std::string name;
  int32_t value1 = 0, value2 = 0, value3 = 0;
  uint32_t n = 0;
  pli_row list1, list2;
  int32_t flag_value = 0, extra1 = 0, extra2 = 0;
  void* pointer = nullptr;
};

struct pli_dyn_sytb {
  uint32_t nb_symbols = 0;
  std::vector<uint32_t> kinds;
  hash_string* names = nullptr;  // name -> symbol id
  // Simple variables.
  uint32_t nb_simple = 0;
  std::vector<uint32_t> simple_index;  // per symbol
  std::vector<int32_t> simple_value1, simple_value2, simple_value3;
  // Variables.
  uint32_t nb_variables = 0;
  std::vector<uint32_t> variable_index;  // per symbol
  std::vector<uint8_t> variable_flags;
  std::vector<int32_t> variable_value1, variable_value2, variable_value4, variable_value3;
  std::vector<uint32_t> variable_dim_count;
  std::vector<pli_row> variable_dims;
  // Functions.
  uint32_t nb_functions = 0;
  std::vector<uint32_t> function_index;  // per symbol
  std::vector<std::string> function_names;
  std::vector<uint8_t> function_flags;
  std::vector<int32_t> function_value1, function_value2;
  std::vector<uint32_t> function_arg_count;
  std::vector<pli_row> function_args1, function_args2;
  std::vector<int32_t> function_value3, function_value4;
  // Classes (position = class id - P).
  uint32_t nb_classes = 0;
  uint32_t next_type = 0;
  std::vector<uint32_t> class_index;    // per symbol: class id
  std::vector<uint32_t> class_to_type;  // per class id (P + C)
  std::vector<uint32_t> type_to_class;  // per type id
  std::vector<std::string> class_names;
  std::vector<uint8_t> class_flags;
  std::vector<int32_t> class_sizes;
  std::vector<uint32_t> member_counts;
  std::vector<std::vector<std::string>> member_names;
  std::vector<pli_row> member_types, member_sizes, member_offsets;
  std::vector<uint32_t> array_counts;
  std::vector<std::vector<std::string>> array_names;
  std::vector<pli_row> array_types, array_element_sizes, array_offsets, array_element_counts,
      array_dim_counts, array_dim_tables;
  uint32_t nb_dim_tables = 0;
  std::vector<pli_row> dim_tables;
  std::vector<uint32_t> base_counts;
  std::vector<pli_row> bases;
  std::vector<void*> class_pointers;
  // Named string lists.
  uint32_t nb_lists = 0;
  std::vector<std::string> list_names;
  std::vector<uint32_t> list_counts;
  std::vector<std::vector<std::string>> lists;
  std::vector<int32_t> list_values;
  std::vector<uint8_t> list_flags;
  // Patterns (the matchers are the caller's).
  uint32_t nb_patterns = 0;
  std::vector<std::string> pattern_texts;
  std::vector<regex_matcher*> patterns;
  std::vector<uint32_t> capture_sizes;
  std::vector<pli_row> capture_vectors;
  // Alias pairs.
  uint32_t nb_aliases = 0;
  std::vector<std::string> alias_keys, alias_values;
  // Named objects.
  uint32_t nb_objects = 0;
  std::vector<uint32_t> object_index;  // per symbol
  std::vector<std::string> object_names, object_texts;
  std::vector<void*> object_pointers;
  // Scope.
  std::vector<pli_scope_entry> scope;
  uint32_t scope_count = 0;
  pli_c_predef* registry = nullptr;
};

struct pli_sytb {
  uint32_t nb_symbols = 0;
  std::vector<uint32_t> kinds;
  static_hash_string* names = nullptr;
  uint32_t nb_simple = 0;
  std::vector<uint32_t> simple_index;
  std::vector<uint32_t> simple_value1, simple_value2, simple_value3;
  uint32_t nb_variables = 0;
  std::vector<uint32_t> variable_index;
  std::vector<uint8_t> variable_flags;
  std::vector<uint32_t> variable_value1, variable_value2, variable_value3, variable_value4,
      variable_dim_count;
  static_d_int2* variable_dims = nullptr;
  uint32_t nb_functions = 0;
  std::vector<uint32_t> function_index;
  std::vector<uint8_t> function_flags;
  static_d_strings* function_names = nullptr;
  std::vector<uint32_t> function_value1, function_value2, function_arg_count;
  static_d_int2* function_args1 = nullptr;
  static_d_int2* function_args2 = nullptr;
  std::vector<uint32_t> function_value3, function_value4;
  uint32_t nb_classes = 0;
  uint32_t nb_types = 0;
  std::vector<uint32_t> class_index;    // N
  std::vector<uint32_t> type_to_class;  // T
  uint32_t nb_dim_tables = 0;
  std::vector<uint32_t> class_to_type;  // P + C
  std::vector<uint8_t> class_flags;
  static_d_strings* class_names = nullptr;
  std::vector<uint32_t> class_sizes, member_counts;
  std::vector<static_d_strings*> member_names;  // C entries, each or null
  static_d_int2* member_types = nullptr;
  static_d_int2* member_sizes = nullptr;
  static_d_int2* member_offsets = nullptr;
  std::vector<uint32_t> array_counts;
  std::vector<static_d_strings*> array_names;  // C entries, each or null
  static_d_int2* array_types = nullptr;
  static_d_int2* array_element_sizes = nullptr;
  static_d_int2* array_offsets = nullptr;
  static_d_int2* array_element_counts = nullptr;
  static_d_int2* array_dim_counts = nullptr;
  static_d_int2* array_dim_tables = nullptr;
  std::vector<static_d_int2*> dim_tables;  // D entries
  std::vector<uint32_t> base_counts;
  static_d_int2* bases = nullptr;
  uint32_t nb_lists = 0;
  static_d_strings* list_names = nullptr;
  std::vector<uint32_t> list_counts;
  std::vector<static_d_strings*> lists;  // L entries, each or null
  std::vector<uint32_t> list_values;
  uint32_t nb_aliases = 0;
  static_d_strings* alias_keys = nullptr;
  static_d_strings* alias_values = nullptr;
  uint32_t nb_patterns = 0;
  static_d_strings* pattern_texts = nullptr;
  std::vector<regex_matcher*> patterns;  // owned when owns_patterns
  bool owns_patterns = false;
  std::vector<uint32_t> capture_sizes;
  static_d_int2* capture_vectors = nullptr;
  uint32_t nb_objects = 0;
  std::vector<uint32_t> object_index;
  static_d_strings* object_names = nullptr;
  std::vector<void*> object_pointers;  // bound at run time, never stored
};

pli_dyn_sytb* new_pli_dyn_sytb();
pli_sytb* new_pli_sytb();
pli_sytb* pli_dyn_sytb_to_static(const pli_dyn_sytb* table);
void free_pli_dyn_sytb(pli_dyn_sytb* table);
void free_pli_sytb(pli_sytb* table);

// 1, or 0 when a write failed.
int write_pli_symbol_table(FILE* stream, const pli_sytb* table);
// Null after raising code 0 "Incorrect file type (%u)" (also for a damaged
// record, or a sub-record its reader refuses) or "Unknown version (%u)".
pli_sytb* read_pli_symbol_table(FILE* stream);

// Helpers for the conversion (also used by the programs).
static_d_strings* static_strings_of(const std::vector<std::string>& list, size_t n);
static_d_int2* static_rows_of(const std::vector<pli_row>& rows, size_t n);
