// pli_c_predef: the process-wide registry of what PLI programs may use
// without declaring it (basic types, predefined classes with their
// constructors, built-in functions and class methods), and the PLI call
// values that built-ins exchange (pli_arg_list, pli_value), with the pool
// holder the rule object's working context keeps its scratch pools in.
//
// The registry opens the id spaces that program symbol tables continue: at
// creation it holds type 0 (no name, size 0) and type 1 "int" (size 4), no
// classes and no functions (this system registers no built-ins), so the
// number of predefined classes P is 0 and the type count is 2.
//
// Thread safety: the registry is created once, under a lock, at its first
// use; registrations take the same lock. Lookups read without a lock and
// must not run while another thread registers. Calls through the registry
// check the function index. Argument lists and values belong to one caller.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct d_int;
struct object_pool_set;

// A built-in: called with an integer and three pointers.
using pli_builtin = int64_t (*)(int32_t value, void* p1, void* p2, void* p3);

struct pli_c_predef {
  // Type table.
  uint32_t type_count = 2;
  std::map<std::string, uint32_t> basic_types;  // "int" -> 1
  int32_t basic_sizes[2] = {0, 4};
  std::vector<uint32_t> class_of_type;  // per type id: class index, MV_NONE for basic types
  int32_t fact_type_id = 0;             // type id of the class "pli_fact", 0 before
  // Class table.
  uint32_t class_count = 0;
  std::map<std::string, uint32_t> class_index;
  std::vector<std::string> class_names;
  std::vector<uint32_t> class_type;
  std::vector<uint32_t> class_constructor;
  std::vector<int32_t> class_value;  // 0 at registration
  // Function table.
  uint32_t function_count = 0;
  std::map<std::string, uint32_t> function_index;
  std::vector<pli_builtin> functions;
  std::vector<int32_t> result_size;
  std::vector<uint32_t> result_type;
  std::vector<uint32_t> arg_count;  // MV_NONE: only argument 0 is stored
  std::vector<std::vector<uint32_t>> arg_types;
  std::vector<std::vector<int32_t>> arg_sizes;
};

// The registry, created at first use.
pli_c_predef* get_pli_c_predef();
// 0 when the registry exists; else creates it and returns 1.
int init_pli_c_predef();
// 0 when there is none; else frees it and returns 1.
int free_pli_c_predef();

// Type id and size of a basic type name, or MV_NONE (size untouched).
uint32_t find_basic_type_pli_c_predef(int32_t* size, const pli_c_predef* types, const char* name);
// A basic type (class index MV_NONE), else a predefined class (size 8), else
// MV_NONE with class index MV_NONE.
uint32_t find_type_pli_c_predef(int32_t* size, uint32_t* class_index, const char* name,
                                const pli_c_predef* registry);
// Function index, or 0 when the name exists, or MV_NONE when an argument
// type does not resolve (after raising "unknown type: %s.").
uint32_t add_function_pli_c_predef(pli_c_predef* registry, const char* name, pli_builtin function,
                                   const char* result_type, uint32_t n,
                                   const char* const* argument_types);
int add_class_method_pli_c_predef(pli_c_predef* registry, const char* class_name,
                                  const char* method, pli_builtin function, const char* result_type,
                                  uint32_t n, const char* const* argument_types);
int add_class_pli_c_predef(pli_c_predef* registry, const char* class_name, pli_builtin constructor);
int add_constructor_pli_c_predef(pli_c_predef* registry, const char* class_name,
                                 pli_builtin constructor);
// Function index or MV_NONE; fills the outputs (argument i of each list for
// i below the count, or argument 0 alone for a count of MV_NONE).
uint32_t find_function_pli_c_predef(const char* name, uint32_t* result_type, int32_t* result_size,
                                    uint32_t* n, d_int* argument_sizes, d_int* argument_types,
                                    const pli_c_predef* registry);
int class_of_type_pli_c_predef(uint32_t* class_index, uint32_t type_id,
                               const pli_c_predef* registry);
const char* class_name_pli_c_predef(uint32_t class_index, const pli_c_predef* registry);
uint32_t constructor_of_class_pli_c_predef(const char* class_name, const pli_c_predef* registry);
// Calls the built-in at the index; 0 when the index holds none (also for an
// index out of range).
int64_t call_function_pli_c_predef(uint32_t index, int32_t value, void* p1, void* p2,
                                   const pli_c_predef* registry, void* p3);

// ---- call values ----

struct pli_arg_list {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  uint32_t total = 0;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> lengths;
  std::string bytes;
};

pli_arg_list* new_pli_arg_list();
void free_pli_arg_list(pli_arg_list* list, int32_t owner);
int clear_pli_arg_list(pli_arg_list* list);
int add_pli_arg_list(pli_arg_list* list, uint32_t n, const void* bytes);
// Value i and its length, or null when i is not below the count.
const uint8_t* get_pli_arg_list(const pli_arg_list* list, uint32_t* length, uint32_t i);
// The first 4 bytes of value i (0 when it has fewer or i is out of range).
int32_t get_int_pli_arg_list(const pli_arg_list* list, uint32_t i);
// The first 8 bytes of value i as a pointer that a caller put there (null
// when it has fewer or i is out of range). Argument lists are built at run
// time only; nothing read from a file reaches them.
void* get_pointer_pli_arg_list(const pli_arg_list* list, uint32_t i);
// Prints value 0 as text and a line end on standard output; 1.
int64_t print_first_arg_pli_c_predef(int32_t value, void* list, void* unused1, void* unused2);

struct pli_value {
  uint32_t zero = 0;
  uint32_t length = 0;
  std::string bytes;
};
pli_value* new_pli_value();
void free_pli_value(pli_value* value);
int set_pli_value(pli_value* value, uint32_t n, const void* bytes);
const uint8_t* get_pli_value(uint32_t* length, const pli_value* value);

struct pool_holder {
  uint32_t zero[2] = {0, 0};
  object_pool_set* pools = nullptr;
};
pool_holder* new_pool_holder_liti();
void free_pool_holder_liti(pool_holder* holder, int32_t owner);
