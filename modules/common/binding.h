// The module side of the host binding.
//
// Every module exports one function, mcn_main, which keeps the host's
// service vector and context in module globals and returns the module's
// descriptor (image_information with one module_entry_record). Everything
// else reaches the host through the vector: host_entry<svc::name, Fn>()
// marks the service's extension used (byte `extension` of vector word 1) and
// returns entry `slot` of that extension's table (word 0) typed as Fn; the
// named stubs below call it with the caller's arguments unchanged. The
// services and messages are named once, in qel_names.h.
//
// QEL_DEFINE_MODULE(name, entry, kind, attributes) defines the descriptor,
// the entry record and mcn_main of one module; it is used once per module.
//
// Thread-safety: the globals are written by mcn_main only; a module serves
// one step at a time.
#pragma once

#include <cstdint>

#include "qel_abi.h"
#include "qel_names.h"

namespace qelmod {

using qel::image_information;
namespace msg = qel::msg;
namespace svc = qel::svc;
using qel::module_entry_record;

extern uint64_t* g_host_vector;
extern void* g_host_context;
extern qel::services_record* g_services;
// The module's entry record (defined by QEL_DEFINE_MODULE).
extern module_entry_record g_entry_record;

// Stores the vector and context, caches word 82, returns `image`.
image_information* binding_main(uint64_t* vector, void* context, const image_information* image);

template <typename T = void*>
inline T host_word(int word) {
  return reinterpret_cast<T>(g_host_vector[word]);
}

template <qel::service_id Id, typename Fn>
inline Fn host_entry() {
  reinterpret_cast<uint8_t*>(g_host_vector[qel::kWordExtensionUsed])[Id.extension] = 1;
  void** tables = reinterpret_cast<void**>(g_host_vector[qel::kWordExtensionTables]);
  return reinterpret_cast<Fn>(reinterpret_cast<void**>(tables[Id.extension])[Id.slot]);
}

// Calls slot `s` of an object whose first word is its slot table.
template <typename Fn>
inline Fn object_slot(const void* object, int s) {
  return reinterpret_cast<Fn>(static_cast<const qel::slot_object*>(object)->slots[s]);
}

// ---- hooks of the entry record
int64_t image_hook_default1();
int64_t image_hook_default3();
uint64_t host_default_hook2();  // forwards to the host service svc::default_hook2
void image_set_hook1(void* hook);
void image_set_hook2(void* hook);
void image_set_hook3(void* hook);

// ---- named forwarding stubs (the host services used by the module side)
inline void host_end_step(uint32_t code) {
  host_entry<svc::end_step, void (*)(uint32_t, uint64_t)>()(code, 0);
}
template <typename... A>
inline void host_message(qel::message_id m, A... args) {
  host_entry<svc::issue_message, void (*)(uint32_t, uint32_t, ...)>()(m.catalog, m.number, args...);
}
template <typename... A>
inline uint32_t host_format_message(char* buf, uint32_t size, qel::message_id m, A... args) {
  return host_entry<svc::format_message, uint32_t (*)(char*, uint32_t, uint32_t, uint32_t, ...)>()(
      buf, size, m.catalog, m.number, args...);
}
// Progress of a long step (svc::progress): cheap to call often; the host writes a
// NOTE at most every 10 seconds of the step.
inline void host_progress(const char* phase, const char* unit, uint64_t done, uint64_t total) {
  host_entry<svc::progress, qel::progress_fn>()(phase, unit, done, total);
}
// Progress of reading the input `ds` (svc::input_progress): as host_progress
// with the input's rows as the total, which the host counts only for a NOTE.
inline void host_input_progress(const char* phase, const char* unit, uint64_t done,
                                qel::ds_handle* ds) {
  host_entry<svc::input_progress, uint32_t (*)(const char*, const char*, uint64_t,
                                               qel::ds_handle*)>()(phase, unit, done, ds);
}
// The statement that the next messages concern (svc::statement_messages): their ERRORs name
// its line. Null returns to the step's line.
inline void host_statement_messages(const qel::statement_record* r) {
  host_entry<svc::statement_messages, uint32_t (*)(const qel::statement_record*)>()(r);
}
// The messages issued while it lives concern the statement `r`.
class statement_message_scope {
 public:
  explicit statement_message_scope(const qel::statement_record* r) { host_statement_messages(r); }
  ~statement_message_scope() { host_statement_messages(nullptr); }
  statement_message_scope(const statement_message_scope&) = delete;
  statement_message_scope& operator=(const statement_message_scope&) = delete;
};
// The rows that reading an input data set will give (svc::input_rows), 0 when unknown.
inline uint64_t host_input_rows(qel::ds_handle* ds) {
  return host_entry<svc::input_rows, uint64_t (*)(qel::ds_handle*)>()(ds);
}
template <typename... A>
inline void host_log_line(const char* format, A... args) {
  host_entry<svc::log_line, void (*)(const char*, ...)>()(format, args...);
}
inline void host_report_code(uint32_t code) {
  host_entry<svc::report_code, void (*)(uint64_t, uint32_t)>()(0, code);
}
inline uint32_t host_system_option(const char* name, const char** text, uint32_t* length) {
  return host_entry<svc::system_option, uint32_t (*)(const char*, const char**, uint32_t*)>()(
      name, text, length);
}
inline void host_lowercase(char* text, uint32_t length) {
  host_entry<svc::lowercase, void (*)(char*, uint32_t)>()(text, length);
}
inline void host_uppercase(char* text, uint32_t length) {
  host_entry<svc::uppercase, void (*)(char*, uint32_t)>()(text, length);
}

// The name of encoding `id` (form `kind`) into `name`, its length in
// *length (at most the length it holds on entry).
inline uint32_t host_encoding_name(int32_t id, uint32_t kind, char* name, uint32_t* length) {
  return host_entry<svc::encoding_name, uint32_t (*)(int32_t, uint32_t, char*, uint32_t*)>()(
      id, kind, name, length);
}
// The text of code `code` into `buf` (at most `size` bytes); its length,
// 0 when there is none.
inline uint32_t host_code_text(void* context, char* buf, uint32_t code, uint32_t size) {
  return host_entry<svc::code_text, uint32_t (*)(void*, char*, uint32_t, uint32_t, uint64_t,
                                                 uint64_t)>()(context, buf, code, size, 0, 0);
}
// The temporary file `temporary` (written, synced and closed) takes the
// place of `final_path` when the step's data sets are saved, and goes when
// the step fails (svc::file_at_commit). 0 or the host's failure code.
inline uint32_t host_file_at_commit(const char* temporary, uint32_t temporary_length,
                                    const char* final_path, uint32_t final_length) {
  return host_entry<svc::file_at_commit,
                    uint32_t (*)(const char*, uint32_t, const char*, uint32_t)>()(
      temporary, temporary_length, final_path, final_length);
}
// callback(data, committed) runs once after the step's commit
// (svc::at_commit): it puts the module's work in place when committed is 1
// and undoes it otherwise, and frees data either way. 0, or the host's
// failure code (data then stays the caller's).
inline uint32_t host_at_commit(qel::commit_callback_fn callback, void* data) {
  return host_entry<svc::at_commit, uint32_t (*)(qel::commit_callback_fn, void*)>()(callback, data);
}
// `callback` runs when the step ends.
inline uint32_t host_at_step_end(qel::end_step_callback_fn callback) {
  return host_entry<svc::at_step_end, uint32_t (*)(qel::end_step_callback_fn)>()(callback);
}
// A module pool, or null; released with host_destroy_pool.
inline qel::pool* host_new_pool(uint64_t initial, uint64_t block, uint32_t flags) {
  return host_entry<svc::new_pool, qel::pool* (*)(uint64_t, uint64_t, uint32_t)>()(initial, block,
                                                                                   flags);
}
inline void host_destroy_pool(qel::pool* p) {
  host_entry<svc::destroy_pool, void (*)(qel::pool*)>()(p);
}

// Data sets
// Completes a read that returned `rc` (the host's own handling of the
// read's outcome); the read's final code.
inline uint32_t host_complete_read(qel::read_request* r, uint32_t rc, uint32_t flag) {
  return host_entry<svc::complete_read, uint32_t (*)(qel::read_request*, uint32_t, uint32_t)>()(
      r, rc, flag);
}
// Opens a data set by name (*ds, 0) or returns the host's code.
inline uint32_t host_open_data(qel::ds_handle** ds, const qel::data_set_open_request* request) {
  return host_entry<svc::open_data, uint32_t (*)(qel::ds_handle**,
                                                 const qel::data_set_open_request*)>()(ds, request);
}
inline uint32_t host_free_descriptor(qel::ds_handle* ds) {
  return host_entry<svc::free_descriptor, uint32_t (*)(qel::ds_handle*)>()(ds);
}
inline uint32_t host_prepare_read(qel::ds_handle* ds) {
  return host_entry<svc::prepare_read,
                    uint32_t (*)(qel::ds_handle*, uint32_t, uint64_t, uint64_t)>()(ds, 70, 0, 0);
}
inline uint32_t host_read_next(qel::ds_handle* ds) {
  qel::read_request r{ds, 11, 0x40};
  return ds->read(&r);
}
inline uint32_t host_find_variable(qel::ds_handle* ds, const char* name, uint32_t len,
                                   int32_t* number) {
  return host_entry<svc::find_variable, uint32_t (*)(qel::ds_handle*, const char*, uint32_t,
                                                     int32_t*)>()(ds, name, len, number);
}
inline uint32_t host_finish_variables(qel::ds_handle* ds) {
  return host_entry<svc::finish_variables, uint32_t (*)(qel::ds_handle*)>()(ds);
}
inline uint32_t host_char_value(qel::ds_handle* ds, int32_t var, uint32_t len, char* dest) {
  return host_entry<svc::char_value, uint32_t (*)(qel::ds_handle*, int32_t, uint32_t, char*)>()(
      ds, var, len, dest);
}
// The value without the blanks that pad it to the width: at most len bytes
// into dest, their count in *length.
inline uint32_t host_char_value_length(qel::ds_handle* ds, int32_t var, uint32_t len, char* dest,
                                       uint32_t* length) {
  return host_entry<svc::char_value_length, uint32_t (*)(qel::ds_handle*, int32_t, uint32_t, char*,
                                                         uint32_t*)>()(ds, var, len, dest, length);
}
inline uint32_t host_num_value(qel::ds_handle* ds, int32_t var, double* dest) {
  return host_entry<svc::num_value, uint32_t (*)(qel::ds_handle*, int32_t, double*)>()(ds, var,
                                                                                       dest);
}
inline uint32_t host_variable_info(qel::ds_handle* ds, int32_t var, qel::var_info* info) {
  return host_entry<svc::variable_info, uint32_t (*)(qel::ds_handle*, int32_t, qel::var_info*)>()(
      ds, var, info);
}
inline uint32_t host_begin_layout(qel::ds_handle* ds, uint32_t hint, qel::ds_handle** layout) {
  return host_entry<svc::begin_layout, uint32_t (*)(qel::ds_handle*, uint32_t, uint32_t,
                                                    qel::ds_handle**)>()(ds, hint, 16, layout);
}
inline void host_reset_column(qel::column_desc* c) {
  host_entry<svc::reset_column, void (*)(qel::column_desc*)>()(c);
}
inline uint32_t host_add_column(qel::ds_handle* layout, const qel::column_desc* c,
                                uint32_t offset) {
  return host_entry<svc::add_column, uint32_t (*)(qel::ds_handle*, const qel::column_desc*,
                                                  uint32_t)>()(layout, c, offset);
}
inline uint32_t host_finish_layout(qel::ds_handle* layout) {
  return host_entry<svc::finish_layout, uint32_t (*)(qel::ds_handle*)>()(layout);
}
inline uint32_t host_set_column(qel::ds_handle* ds, uint32_t column, const void* value,
                                uint32_t len) {
  return host_entry<svc::set_column, uint32_t (*)(qel::ds_handle*, uint32_t, const void*,
                                                  uint32_t)>()(ds, column, value, len);
}
inline uint32_t host_write_row(qel::ds_handle* ds) {
  return host_entry<svc::write_row, uint32_t (*)(qel::ds_handle*)>()(ds);
}
inline uint32_t host_close(qel::ds_handle* ds, uint32_t how) {
  return host_entry<svc::close_data, uint32_t (*)(qel::ds_handle*, uint32_t)>()(ds, how);
}
inline uint32_t host_descriptor(qel::ds_handle* ds, qel::ds_descriptor* d) {
  return host_entry<svc::descriptor, uint32_t (*)(qel::ds_handle*, qel::ds_descriptor*)>()(ds, d);
}
inline uint32_t host_update_indexed(qel::ds_descriptor* d) {
  return host_entry<svc::update_indexed, uint32_t (*)(qel::ds_descriptor*)>()(d);
}
inline uint32_t host_attribute(qel::ds_handle* ds, uint32_t code, void* value) {
  return host_entry<svc::attribute, uint32_t (*)(qel::ds_handle*, uint32_t, void*)>()(ds, code,
                                                                                      value);
}

// Statements
inline uint32_t host_list_count(const qel::statement_slot* list) {
  return host_entry<svc::list_count, uint32_t (*)(const qel::statement_slot*)>()(list);
}
inline uint32_t host_list_item(const qel::statement_slot* list, uint32_t i, const char** text,
                               uint32_t* len) {
  return host_entry<svc::list_item, uint32_t (*)(const qel::statement_slot*, uint32_t, const char**,
                                                 uint32_t*)>()(list, i, text, len);
}
inline void* host_macro_table(void* context) {
  return host_entry<svc::macro_table, void* (*)(void*)>()(context);
}
inline uint32_t host_set_macro(void* table, const char* name, uint32_t name_len, const char* text,
                               uint32_t len) {
  return host_entry<svc::set_macro, uint32_t (*)(void*, const char*, uint32_t, const char*,
                                                 uint32_t, uint32_t, uint64_t)>()(
      table, name, name_len, text, len, 0x47, 0);
}

// Pools
inline qel::pool* host_pool_object() { return host_word<qel::pool*>(qel::kWordPool); }
inline void* host_pool_alloc(uint64_t size, uint32_t flags) {
  qel::pool* p = host_pool_object();
  return p->ops->alloc(p, size, flags);
}
inline void host_pool_free(void* block, uint64_t size) {
  qel::pool* p = host_pool_object();
  if (block) p->ops->free(p, block, size, 0);
}

}  // namespace qelmod

#ifndef QEL_BUILD_TAG
#define QEL_BUILD_TAG "9.02M0P000000"
#endif
#ifndef QEL_BUILD_DATE
#define QEL_BUILD_DATE "Jan 01 2000"
#endif

// Defines the module's descriptor, entry record and exported mcn_main.
// `name` is the 8-character module name.
#define QEL_DEFINE_MODULE(name, entry_fn, kind_word, attribute_word)                       \
  namespace qelmod {                                                                       \
  static_assert(sizeof(name) == 9, "module names have 8 characters");                      \
  module_entry_record g_entry_record = {                                                   \
      0,                                                                                   \
      0xFFFF,                                                                              \
      0x400,                                                                               \
      0x400,                                                                               \
      {name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7]},            \
      {0, 0, 0, 0},                                                                        \
      reinterpret_cast<void*>(&entry_fn),                                                  \
      kind_word,                                                                           \
      9683,                                                                                \
      attribute_word,                                                                      \
      15,                                                                                  \
      reinterpret_cast<void*>(&image_hook_default1),                                       \
      reinterpret_cast<void*>(&host_default_hook2),                                        \
      reinterpret_cast<void*>(&image_hook_default3),                                       \
      3,                                                                                   \
      0};                                                                                  \
  extern const image_information g_image_information;                                      \
  const image_information g_image_information = {"QEL_Image_Information=",                 \
                                                 qel::kImageMagic,                         \
                                                 8,                                        \
                                                 "9.02",                                   \
                                                 QEL_BUILD_TAG,                            \
                                                 QEL_BUILD_DATE,                           \
                                                 g_image_information.entry_list,           \
                                                 "Text analytics module of the QEL host.", \
                                                 "001",                                    \
                                                 {&g_entry_record, nullptr}};              \
  }                                                                                        \
  extern "C" __attribute__((visibility("default"))) qel::image_information* mcn_main(      \
      uint64_t* vector, void* context) {                                                   \
    return qelmod::binding_main(vector, context, &qelmod::g_image_information);            \
  }
