// PLI programs: compiled programs of the procedural rule layer, which the
// rule object stores with its rules, writes back and frees, but which
// nothing in the system runs.
//
// A program is built (pli_program_builder: names, data bytes, code words in
// instructions of seven words, a per-instruction table, a growable symbol
// table) and finalized into its compiled state (plain arrays, read-only name
// lists, a compiled symbol table). Programs read from files are compiled.
// The symbol-table operations work on the builder's table while building
// and on the compiled table afterwards.
//
// File form (type 2344357, version 1): 2344357, 1, name count n, [n != 0:
// two static_d_strings], data byte count b and b bytes, code word count c
// and c words, floor(c / 7) per-instruction entries, the symbol table.
//
// References: header 0 at creation; free_pli_program follows owner first,
// then count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct d_int;
struct d_strings;
struct pli_dyn_sytb;
struct pli_sytb;
struct regex_matcher;
struct static_d_strings;

inline constexpr uint32_t PLI_PROGRAM_TYPE = 2344357;
inline constexpr uint32_t PLI_PROGRAM_VERSION = 1;
inline constexpr uint32_t PLI_INSTRUCTION_WORDS = 7;

struct pli_program_builder {
  int32_t owner = 0;  // owner first, then count, in this record
  int32_t refcount = 0;
  std::vector<std::string> names;
  uint32_t data_mark = 0;
  uint32_t data_length = 0;
  std::string data;
  uint32_t code_mark = 0;
  uint32_t code_length = 0;
  std::vector<int32_t> code;
  std::vector<int32_t> instruction_table;
  pli_dyn_sytb* symbols = nullptr;
};

struct pli_program {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string work1, work2;  // never stored
  pli_program_builder* builder = nullptr;
  uint32_t name_count = 0;
  static_d_strings* first_names = nullptr;
  static_d_strings* second_names = nullptr;
  std::string data;
  std::vector<int32_t> code;
  std::vector<int32_t> instruction_table;  // floor(code words / 7) entries
  pli_sytb* symbols = nullptr;
};

pli_program* new_pli_program();
int finalize_pli_program(pli_program* program);
void free_pli_program(pli_program* program, int32_t owner);
void free_pli_program_builder(pli_program_builder* builder, int32_t owner);
// Writes a compiled program; 0 for a program still being built or when a
// write failed.
int write_pli_program(FILE* stream, const pli_program* program);
// Null after raising code 0 "Incorrect file type (%u)" (also for damaged
// records) or "Unknown version (%u)".
pli_program* read_pli_program(FILE* stream);
pli_program* load_pli_program(const char* path);

// ---- building (1 on success; 0 and nothing done on a compiled program) ----
int add_instruction_pli_program(pli_program* p, int32_t w0, int32_t w1, int32_t w2, int32_t w3,
                                int32_t w4, int32_t w5, int32_t w6);
int add_code_pli_program(pli_program* p, uint32_t n, const int32_t* words);
int add_data_pli_program(pli_program* p, const void* bytes, uint32_t n);
int set_instruction_table_pli_program(pli_program* p, uint32_t n, const int32_t* values);
int mark_pli_program(pli_program* p);
int rollback_pli_program(pli_program* p);
int add_name_pli_program(pli_program* p, const char* name);

// ---- queries ----
const int32_t* code_pli_program(const pli_program* p, uint32_t* count);
uint32_t code_count_pli_program(const pli_program* p);
uint32_t builder_code_count_pli_program(const pli_program* p);
const char* data_pli_program(const pli_program* p);
uint32_t data_count_pli_program(const pli_program* p);
int32_t instruction_table_entry_pli_program(const pli_program* p, uint32_t i);
uint32_t name_count_pli_program(const pli_program* p);
const char* first_name_pli_program(uint32_t i, const pli_program* p);
const char* second_name_pli_program(uint32_t i, const pli_program* p);

// ---- symbol-table operations (a part of them) ----
int add_simple_variable_pli_program(pli_program* p, const char* name, int32_t value1,
                                    int32_t value2, int32_t value3);
int find_simple_variable_pli_program(int32_t* value1, int32_t* value2, int32_t* value3,
                                     const char* name, const pli_program* p);
int add_function_pli_program(uint32_t* index, pli_program* p, uint8_t flag, const char* name,
                             int32_t value1, int32_t value2, uint32_t n, const int32_t* list1,
                             const int32_t* list2);
uint32_t find_function_pli_program(int32_t* value4, int32_t* value3, int32_t* value2,
                                   int32_t* value1, uint8_t* flag, uint32_t* n, d_int* list1,
                                   d_int* list2, const char* name, const pli_program* p);
uint32_t function_count_pli_program(const pli_program* p);
int add_class_pli_program(uint32_t* class_id, pli_program* p, uint8_t flag, const char* name);
uint32_t add_opaque_class_pli_program(pli_program* p, const char* name);
int add_member_pli_program(int32_t* offset, pli_program* p, uint32_t class_id, const char* name,
                           int32_t type_value, int32_t size);
int add_array_member_pli_program(int32_t* offset, pli_program* p, uint32_t class_id,
                                 int32_t type_value, int32_t element_size, int32_t element_count,
                                 uint32_t n, const int32_t* dims, const char* name);
int add_base_pli_program(pli_program* p, uint32_t class_id, int32_t base);
int set_class_size_pli_program(pli_program* p, uint32_t class_id, int32_t size);
uint32_t class_size_pli_program(uint32_t class_id, const pli_program* p);
uint32_t class_size_by_name_pli_program(const pli_program* p, const char* name);
uint32_t find_class_pli_program(const char* name, uint8_t* flag, const pli_program* p);
uint32_t class_count_pli_program(const pli_program* p);
int find_member_pli_program(uint32_t* position, int32_t* type_value, int32_t* size, int32_t* offset,
                            const char* name, uint32_t class_id, const pli_program* p);
int add_list_pli_program(uint32_t* index, pli_program* p, const char* name, uint32_t n,
                         const d_strings* strings);
uint32_t find_list_pli_program(uint32_t* n, const char* name, uint8_t* flag, const pli_program* p);
uint32_t find_in_list_pli_program(const char* list_name, const char* text, const pli_program* p);
int add_alias_pli_program(pli_program* p, const char* key, const char* value);
const char* find_alias_pli_program(const char* key, const pli_program* p);
int add_object_pli_program(pli_program* p, const char* name, const char* text, void* pointer);
void* object_pli_program(const pli_program* p, const char* name);

int add_variable_pli_program(pli_program* p, uint8_t flag, const char* name, int32_t value1,
                             int32_t value2, int32_t value3, int32_t value4, uint32_t n,
                             const int32_t* dims);
int find_variable_pli_program(int32_t* value1, int32_t* value2, int32_t* value3, int32_t* value4,
                              uint32_t* n, d_int* dims, uint8_t* flag, const char* name,
                              const pli_program* p);
int declare_function_pli_program(uint32_t* index, pli_program* p, uint8_t flag, const char* name);
int define_function_pli_program(pli_program* p, uint32_t index, int32_t value2, int32_t value1,
                                uint32_t n, const d_int* list2, const d_int* list1);
int set_function_values_pli_program(pli_program* p, uint32_t index, int32_t value3, int32_t value4);
const char* function_name_pli_program(uint32_t index, const pli_program* p);
const char* class_name_pli_program(uint32_t class_id, const pli_program* p);
// The class of a type id (a registry type: the registry's class index, the
// flag untouched), or MV_NONE.
uint32_t class_of_type_pli_program(uint32_t type_id, uint8_t* flag, const pli_program* p);
uint32_t type_of_class_pli_program(uint32_t class_id, uint8_t* flag, const pli_program* p);
uint32_t resolve_type_pli_program(int32_t* size, uint32_t* class_id, uint8_t* flag,
                                  const char* name, const pli_program* p);
int is_fact_type_pli_program(const pli_program* p, uint32_t type_id);
int add_list_entry_pli_program(uint32_t* index, pli_program* p, const char* name);
int set_list_value_pli_program(pli_program* p, const char* name, int32_t value);
uint32_t list_count_pli_program(const pli_program* p);
int bind_object_pli_program(pli_program* p, const char* name, void* pointer);
uint32_t object_index_pli_program(const pli_program* p, const char* name);
const char* object_text_pli_program(const pli_program* p, const char* name);
int reset_scope_pli_program(pli_program* p);
uint32_t add_scope_entry_pli_program(pli_program* p, const char* name, int32_t value1,
                                     int32_t value2, int32_t value3, uint32_t n, const d_int* list1,
                                     const d_int* list2);
uint32_t find_scope_entry_pli_program(const pli_program* p, const char* name);

// Patterns, on the tables themselves.
int add_pattern_pli_dyn_sytb(pli_dyn_sytb* t, const char* text, regex_matcher* matcher);
uint32_t get_regex_id_pli_dyn_sytb(const pli_dyn_sytb* t, const char* text);
// Logs "In function get_regex_id_pli_dyn_sytb,pattern %s not found" when
// the text is absent.
uint32_t get_regex_id_pli_sytb(const pli_sytb* t, const char* text);
regex_matcher* pattern_pli_dyn_sytb(const pli_dyn_sytb* t, uint32_t position);
regex_matcher* pattern_pli_sytb(const pli_sytb* t, uint32_t position);
uint32_t capture_size_pli_dyn_sytb(const pli_dyn_sytb* t, uint32_t position);
uint32_t capture_size_pli_sytb(const pli_sytb* t, uint32_t position);
// A copy of the stored capture vector (capture size entries) into out.
uint32_t capture_vector_pli_sytb(std::vector<int32_t>* out, const pli_sytb* t, uint32_t position);

// ---- lookups by index, run-time class pointers, array members ----
// Function index of a kind-2 name with value 2, value 1 and the argument
// count (n values copied into each list when both are given); MV_NONE when
// absent or on a compiled program.
uint32_t find_function_signature_pli_program(int32_t* value2, int32_t* value1, uint32_t* n,
                                             d_int* list1, d_int* list2, const pli_program* p,
                                             const char* name);
// The outputs of find_function_pli_program for a function index; 1, or 0
// beyond the last function.
int function_info_pli_program(int32_t* value4, int32_t* value3, int32_t* value2, int32_t* value1,
                              uint8_t* flag, uint32_t* n, d_int* list1, d_int* list2,
                              uint32_t index, const pli_program* p);
// Compiled programs: size, flag, member count and base count of the class
// at a position (class id minus the registry's class count); 1. MV_NONE
// while building or beyond the last class.
uint32_t class_info_pli_program(int32_t* size, uint8_t* flag, uint32_t* member_count,
                                uint32_t* base_count, uint32_t position, const pli_program* p);
// Run-time pointers of program classes (building state only; never stored).
int set_class_pointer_pli_program(pli_program* p, uint32_t class_id, void* pointer);
void* class_pointer_pli_program(const pli_program* p, uint32_t class_id);
// Compiled programs: the member lookup in the class of that name; 0 while
// building or when the class is absent.
int find_member_of_named_class_pli_program(uint32_t* position, int32_t* type_value, int32_t* size,
                                           int32_t* offset, const char* name,
                                           const char* class_name, const pli_program* p);
// The first array member of that name: position, offset, type value,
// element size and count, dimension count n and its n dimensions copied into
// dims (when given); 1. 0 when absent, and while building also for a class
// of flag 1. A compiled class without layout reports offset 0.
int find_array_member_pli_program(uint32_t* position, int32_t* offset, int32_t* type_value,
                                  int32_t* element_size, int32_t* element_count, uint32_t* n,
                                  d_int* dims, const char* name, uint32_t class_id,
                                  const pli_program* p);
int find_array_member_of_named_class_pli_program(uint32_t* position, int32_t* offset,
                                                 int32_t* type_value, int32_t* element_size,
                                                 int32_t* element_count, uint32_t* n, d_int* dims,
                                                 const char* name, const char* class_name,
                                                 const pli_program* p);

// Named string lists by index: the name (null beyond the last list); the
// strings copied into positions 0 to n - 1 (1, or 0 beyond the last list).
const char* list_name_pli_program(uint32_t index, const pli_program* p);
int list_strings_pli_program(uint32_t* n, d_strings* strings, uint32_t index, const pli_program* p);
// Compiled programs only: as list_strings_pli_program, with flag 0.
int compiled_list_strings_pli_program(uint32_t* n, d_strings* strings, uint8_t* flag,
                                      uint32_t index, const pli_program* p);

// Named objects: the pointer of the first object whose text is equal
// (building state; null when compiled), and of an object index.
void* object_by_text_pli_program(const pli_program* p, const char* text);
void* object_at_pli_program(const pli_program* p, uint32_t index);

// The last scope entry (building state): which != 0 sets its flag value to
// a, else its extra values to b and c; 1, or 0 when the scope is empty.
int set_scope_extra_pli_program(pli_program* p, int32_t which, int32_t a, int32_t b, int32_t c);
int set_scope_pointer_pli_program(pli_program* p, void* pointer);

// A copy of a growable table's stored capture vector into out.
uint32_t capture_vector_pli_dyn_sytb(std::vector<int32_t>* out, const pli_dyn_sytb* t,
                                     uint32_t position);

// Program operations without arguments or effect, kept for the interface:
// the first two return 0, the third MV_NONE. The two obsolete ones raise
// code 0 "OBSOLETE" and return 0.
int unused_first_pli_program();
int unused_second_pli_program();
uint32_t unused_third_pli_program();
int obsolete_first_pli_program();
int obsolete_second_pli_program();
