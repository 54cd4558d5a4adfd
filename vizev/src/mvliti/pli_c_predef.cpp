// The PLI predefined registry, the call values and the pool holder.
#include "mvliti/pli_c_predef.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mvdt/object_pool_set.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Serialises creation, deletion and the add functions. A std::mutex is not recursive, so code that
// already holds it must call the _locked helpers, never the public adders.
std::mutex registry_lock;
// Null until the first init. The release store in init pairs with the acquire load in get, so a
// thread that sees the pointer also sees the filled registry.
std::atomic<pli_c_predef*> registry_instance{nullptr};

// The registration steps run at creation; this system registers no
// built-ins through them.
void register_types(pli_c_predef*) {}
void register_classes(pli_c_predef*) {}
void register_functions(pli_c_predef*) {}

// The caller passes the line and function to report, so the error names the registration function
// and not this helper. The call sites go on with MV_NONE handling in case this returns.
void raise_unknown_type(const char* name, int line, const char* function) {
  p_throwf_at(MV_ERROR, "mvliti/pli_c_predef/pli_c_predef", line, function, "unknown type: %s.",
              name);
}

// Registers a function with a resolved result type (steps 2, 3 and 6 of a
// function registration, without the argument types).
uint32_t enter_function(pli_c_predef* r, const std::string& name, pli_builtin function,
                        uint32_t result_type, int32_t result_size, uint32_t n) {
  // The new index is the current count, which is not advanced here: the caller does that once the
  // registration is complete. With a count of 3 the function gets index 3 and the parallel tables
  // grow to 4 entries.
  const uint32_t index = r->function_count;
  r->function_index[name] = index;
  r->functions.resize(index + 1, nullptr);
  r->result_size.resize(index + 1, 0);
  r->result_type.resize(index + 1, MV_NONE);
  r->arg_count.resize(index + 1, 0);
  r->arg_types.resize(index + 1);
  r->arg_sizes.resize(index + 1);
  r->functions[index] = function;
  r->result_size[index] = result_size;
  r->result_type[index] = result_type;
  r->arg_count[index] = n;
  return index;
}

// The caller must hold registry_lock. An n of MV_NONE stands for an open argument count: args then
// holds a single type, and MV_NONE itself is kept as the count.
uint32_t add_function_locked(pli_c_predef* r, const char* name, pli_builtin function,
                             const char* result_type, uint32_t n, const char* const* args) {
  // A name that is already registered keeps its first function, and the result is 0, the same
  // number the very first function has as its index.
  if (r->function_index.count(name) != 0) return 0;
  int32_t size = 0;
  uint32_t class_index = MV_NONE;
  const uint32_t type = find_type_pli_c_predef(&size, &class_index, result_type, r);
  if (type == MV_NONE) raise_unknown_type(result_type, 157, "add_function_pli_c_predef");
  const uint32_t index = enter_function(r, name, function, type, type == MV_NONE ? 0 : size, n);
  // For n = 2 two types are read from args, for n = MV_NONE just one.
  const uint32_t stored = n == MV_NONE ? 1 : n;
  for (uint32_t i = 0; i < stored; ++i) {
    int32_t arg_size = 0;
    const uint32_t arg_type = find_type_pli_c_predef(&arg_size, &class_index, args[i], r);
    if (arg_type == MV_NONE) {
      raise_unknown_type(args[i], n == MV_NONE ? 181 : 202, "add_function_pli_c_predef");
      r->arg_types[index].push_back(MV_NONE);
      r->arg_sizes[index].push_back(0);
      if (n != MV_NONE) return MV_NONE;  // the count is not advanced
      break;
    }
    r->arg_types[index].push_back(arg_type);
    r->arg_sizes[index].push_back(arg_size);
  }
  ++r->function_count;
  return index;
}

// The caller must hold registry_lock. The constructor is an ordinary function named "__init__"
// plus the class name, so for pli_fact it is found as "__init__pli_fact". It takes no registered
// arguments and its result type is the class's own type.
int add_constructor_locked(pli_c_predef* r, const char* class_name, pli_builtin constructor) {
  const auto it = r->class_index.find(class_name);
  if (it == r->class_index.end()) return 0;
  const uint32_t c = it->second;
  const std::string name = std::string("__init__") + class_name;
  const auto f = r->function_index.find(name);
  uint32_t index = 0;
  if (f == r->function_index.end()) {
    index = enter_function(r, name, constructor, r->class_type[c], 8, 0);
    ++r->function_count;
  } else {
    // The name already exists: the class is tied to that function and the constructor passed in is
    // not used.
    index = f->second;
  }
  r->class_constructor[c] = index;
  return 1;
}

}  // namespace

int init_pli_c_predef() {
  std::lock_guard<std::mutex> hold(registry_lock);
  // Checked under the lock, so when two threads race to create the registry the second one finds
  // it and returns 0 instead of building another.
  if (registry_instance.load(std::memory_order_acquire) != nullptr) return 0;
  auto* r = new pli_c_predef();
  r->basic_types["int"] = 1;
  // Type ids 0 and 1 belong to no class; int is type 1.
  r->class_of_type = {MV_NONE, MV_NONE};
  register_types(r);
  register_classes(r);
  register_functions(r);
  // Published last, after the registration steps, so that get never hands out a half-filled
  // registry.
  registry_instance.store(r, std::memory_order_release);
  return 1;
}

// Creates the registry on first use. The result of init is ignored because 0 only means that
// another thread got there first; the second load picks up whichever instance was stored.
pli_c_predef* get_pli_c_predef() {
  pli_c_predef* r = registry_instance.load(std::memory_order_acquire);
  if (r != nullptr) return r;
  init_pli_c_predef();
  return registry_instance.load(std::memory_order_acquire);
}

// Pointers from an earlier get dangle after this, so no one may still be using the registry. A
// later get builds a fresh one without the functions and classes added before.
int free_pli_c_predef() {
  std::lock_guard<std::mutex> hold(registry_lock);
  pli_c_predef* r = registry_instance.exchange(nullptr, std::memory_order_acq_rel);
  if (r == nullptr) return 0;
  delete r;
  return 1;
}

uint32_t find_basic_type_pli_c_predef(int32_t* size, const pli_c_predef* types, const char* name) {
  if (name == nullptr) return MV_NONE;
  const auto it = types->basic_types.find(name);
  if (it == types->basic_types.end()) return MV_NONE;
  // The type id is also the index into basic_sizes. On a miss the size is left untouched.
  if (size != nullptr) *size = types->basic_sizes[it->second];
  return it->second;
}

// Basic types are looked up first, so a class registered under the name of a basic type would not
// be reached by name. For a basic or unknown type class_index is set to MV_NONE, while size is
// written only when the type is found.
uint32_t find_type_pli_c_predef(int32_t* size, uint32_t* class_index, const char* name,
                                const pli_c_predef* registry) {
  const uint32_t basic = find_basic_type_pli_c_predef(size, registry, name);
  if (basic != MV_NONE) {
    if (class_index != nullptr) *class_index = MV_NONE;
    return basic;
  }
  const auto it = name != nullptr ? registry->class_index.find(name) : registry->class_index.end();
  if (it == registry->class_index.end()) {
    if (class_index != nullptr) *class_index = MV_NONE;
    return MV_NONE;
  }
  // Every class type reports the same size, whichever class it is.
  if (size != nullptr) *size = 8;
  if (class_index != nullptr) *class_index = it->second;
  return registry->class_type[it->second];
}

uint32_t add_function_pli_c_predef(pli_c_predef* registry, const char* name, pli_builtin function,
                                   const char* result_type, uint32_t n,
                                   const char* const* argument_types) {
  std::lock_guard<std::mutex> hold(registry_lock);
  return add_function_locked(registry, name, function, result_type, n, argument_types);
}

int add_class_method_pli_c_predef(pli_c_predef* registry, const char* class_name,
                                  const char* method, pli_builtin function, const char* result_type,
                                  uint32_t n, const char* const* argument_types) {
  std::lock_guard<std::mutex> hold(registry_lock);
  if (registry->class_index.count(class_name) == 0) {
    p_throwf_at(MV_ERROR, "mvliti/pli_c_predef/pli_c_predef", 251, "add_class_method_pli_c_predef",
                "Non existing class %s", class_name);
    return 0;
  }
  const std::string name = std::string(class_name) + "." + method;
  std::vector<const char*> args;
  // The class itself becomes the first argument type, ahead of the declared ones: a method with 2
  // arguments is registered as "class.method" with 3.
  args.push_back(class_name);
  for (uint32_t i = 0; i < n; ++i) args.push_back(argument_types[i]);
  add_function_locked(registry, name.c_str(), function, result_type, n + 1, args.data());
  return 1;
}

int add_class_pli_c_predef(pli_c_predef* registry, const char* class_name,
                           pli_builtin constructor) {
  std::lock_guard<std::mutex> hold(registry_lock);
  if (registry->class_index.count(class_name) != 0) return 0;
  // Class indexes and type ids are separate counters; class_type maps the first to the second and
  // class_of_type maps back.
  const uint32_t c = registry->class_count++;
  registry->class_index[class_name] = c;
  registry->class_names.emplace_back(class_name);
  registry->class_value.push_back(0);
  const uint32_t type = registry->type_count++;
  registry->class_type.push_back(type);
  // A placeholder that add_constructor_locked overwrites below.
  registry->class_constructor.push_back(0);
  registry->class_of_type.resize(type + 1, MV_NONE);
  registry->class_of_type[type] = c;
  if (std::strcmp(class_name, "pli_fact") == 0) registry->fact_type_id = static_cast<int32_t>(type);
  // Must come last, since it finds the class through class_index and reads its type from
  // class_type.
  return add_constructor_locked(registry, class_name, constructor);
}

int add_constructor_pli_c_predef(pli_c_predef* registry, const char* class_name,
                                 pli_builtin constructor) {
  std::lock_guard<std::mutex> hold(registry_lock);
  return add_constructor_locked(registry, class_name, constructor);
}

uint32_t find_function_pli_c_predef(const char* name, uint32_t* result_type, int32_t* result_size,
                                    uint32_t* n, d_int* argument_sizes, d_int* argument_types,
                                    const pli_c_predef* registry) {
  const auto it = registry->function_index.find(name);
  if (it == registry->function_index.end()) return MV_NONE;
  const uint32_t f = it->second;
  // The name is entered before its argument types are checked. With the count at 5, a name whose
  // registration stopped at an unknown argument type maps to 5 and is reported as not found.
  if (f >= registry->function_count) return MV_NONE;
  if (result_type != nullptr) *result_type = registry->result_type[f];
  if (result_size != nullptr) *result_size = registry->result_size[f];
  if (n != nullptr) *n = registry->arg_count[f];
  // Both lists are needed, or neither is filled. The loop runs over the stored types and not over
  // n, because a function with n = MV_NONE has one stored type.
  if (argument_sizes != nullptr && argument_types != nullptr) {
    const auto& types = registry->arg_types[f];
    for (uint32_t i = 0; i < types.size(); ++i) {
      set_d_int(argument_sizes, i, registry->arg_sizes[f][i]);
      set_d_int(argument_types, i, static_cast<int32_t>(types[i]));
    }
  }
  return f;
}

// A result of 1 means that the type id is known, not that it is a class: for a basic type the
// index written is MV_NONE.
int class_of_type_pli_c_predef(uint32_t* class_index, uint32_t type_id,
                               const pli_c_predef* registry) {
  if (type_id >= registry->type_count || type_id >= registry->class_of_type.size()) return 0;
  *class_index = registry->class_of_type[type_id];
  return 1;
}

const char* class_name_pli_c_predef(uint32_t class_index, const pli_c_predef* registry) {
  if (class_index >= registry->class_count) return nullptr;
  // Points into the registry's own string, so it must not be kept beyond the registry's life.
  return registry->class_names[class_index].c_str();
}

uint32_t constructor_of_class_pli_c_predef(const char* class_name, const pli_c_predef* registry) {
  const auto it = registry->class_index.find(class_name);
  return it == registry->class_index.end() ? MV_NONE : registry->class_constructor[it->second];
}

// An index that cannot be called gives 0, which a function may also return itself. Note that p3
// comes after the registry here but is passed last to the function.
int64_t call_function_pli_c_predef(uint32_t index, int32_t value, void* p1, void* p2,
                                   const pli_c_predef* registry, void* p3) {
  if (registry == nullptr || index >= registry->function_count ||
      index >= registry->functions.size() || registry->functions[index] == nullptr)
    return 0;
  return registry->functions[index](value, p1, p2, p3);
}

// ---- call values ----

pli_arg_list* new_pli_arg_list() { return new pli_arg_list(); }

void free_pli_arg_list(pli_arg_list* list, int32_t owner) {
  if (list == nullptr || !ref_release_owned(list->refcount, list->owner, owner)) return;
  delete list;
}

// Only the counters go back to 0; the vectors keep their entries, and later adds overwrite them
// from slot 0.
int clear_pli_arg_list(pli_arg_list* list) {
  list->count = 0;
  list->total = 0;
  return 0;
}

// Arguments are copied back to back without padding. Adding 4 bytes and then 8 gives offsets 0 and
// 4 and a total of 12.
int add_pli_arg_list(pli_arg_list* list, uint32_t n, const void* bytes) {
  if (list->offsets.size() <= list->count) {
    list->offsets.resize(list->count + 1);
    list->lengths.resize(list->count + 1);
  }
  list->offsets[list->count] = list->total;
  list->lengths[list->count] = n;
  list->bytes.resize(uint64_t{list->total} + n);
  // With n = 0 the source is not touched, so it may be null; the argument still takes a slot, with
  // length 0.
  if (n != 0) std::memcpy(list->bytes.data() + list->total, bytes, n);
  list->total += n;
  ++list->count;
  return 1;
}

// The pointer refers to the list's own buffer, which the next add may move, so use it before
// adding more.
const uint8_t* get_pli_arg_list(const pli_arg_list* list, uint32_t* length, uint32_t i) {
  if (i >= list->count) return nullptr;
  if (length != nullptr) *length = list->lengths[i];
  return reinterpret_cast<const uint8_t*>(list->bytes.data()) + list->offsets[i];
}

int32_t get_int_pli_arg_list(const pli_arg_list* list, uint32_t i) {
  uint32_t n = 0;
  const uint8_t* p = get_pli_arg_list(list, &n, i);
  int32_t v = 0;
  // Copied rather than read through a cast pointer, since packed arguments may be unaligned. A
  // missing or too short argument yields 0; of a longer one the first bytes are taken.
  if (p != nullptr && n >= sizeof v) std::memcpy(&v, p, sizeof v);
  return v;
}

void* get_pointer_pli_arg_list(const pli_arg_list* list, uint32_t i) {
  uint32_t n = 0;
  const uint8_t* p = get_pli_arg_list(list, &n, i);
  void* v = nullptr;
  if (p != nullptr && n >= sizeof v) std::memcpy(&v, p, sizeof v);
  return v;
}

// Has the pli_builtin signature, with the argument list passed as p1; the other parameters are
// unused.
int64_t print_first_arg_pli_c_predef(int32_t, void* list, void*, void*) {
  uint32_t n = 0;
  const uint8_t* p = get_pli_arg_list(static_cast<const pli_arg_list*>(list), &n, 0);
  // strnlen stops at the first zero byte or at the argument's length, so the text need not be
  // terminated. A missing argument prints an empty line.
  const std::string text = p == nullptr ? std::string()
                                        : std::string(reinterpret_cast<const char*>(p),
                                                      strnlen(reinterpret_cast<const char*>(p), n));
  host_printf("%s\n", text.c_str());
  return 1;
}

pli_value* new_pli_value() { return new pli_value(); }
void free_pli_value(pli_value* value) { delete value; }

int set_pli_value(pli_value* value, uint32_t n, const void* bytes) {
  value->length = n;
  // Takes a copy, zero bytes included, so the caller's buffer may go away afterwards.
  value->bytes.assign(static_cast<const char*>(bytes), n);
  return 1;
}

const uint8_t* get_pli_value(uint32_t* length, const pli_value* value) {
  *length = value->length;
  // Valid until the value is set again or freed.
  return reinterpret_cast<const uint8_t*>(value->bytes.data());
}

pool_holder* new_pool_holder_liti() {
  auto* h = new pool_holder();
  h->pools = new_object_pool_set();
  return h;
}

// The owner only matters to the pool set; the holder itself has no count and is deleted at once.
void free_pool_holder_liti(pool_holder* holder, int32_t owner) {
  if (holder == nullptr) return;
  free_object_pool_set(holder->pools, owner);
  delete holder;
}
