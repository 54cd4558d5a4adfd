// The host services that LXUTIL uses beyond the shared binding stubs:
// module pools, the clock, messages of catalog 710, and small helpers that
// read numeric variables of a data set row by row and write numeric output
// data sets.
//
// Thread-safety: a module serves one step at a time.
#pragma once

#include <cstdint>

#include "binding.h"
#include "qel_abi.h"
#include "qel_names.h"

namespace lxutil {

namespace msg = qel::msg;
namespace svc = qel::svc;

// The status codes of LXUTIL are the numbers of its messages: the message
// that a code stands for.
inline constexpr qel::message_id code_message(uint32_t code) { return {msg::lxutil_catalog, code}; }

// The text of the last message this step issued (for SYSLXUTIL).
struct last_message {
  uint32_t number;
  uint32_t length;
  char text[2048];
};
extern last_message g_last_message;

// Issues a message that does not become the status text (notes about the
// failure that came before it).
inline void issue_aside(qel::message_id m) { qelmod::host_message(m); }

// Ends the step through the host (svc::end_step) once; later calls in the same step
// do nothing (the host's svc::end_step returns to the module).
extern bool g_step_ended;
inline void lx_end_step(uint32_t code) {
  if (g_step_ended) return;
  g_step_ended = true;
  qelmod::host_end_step(code);
}

// Issues message `m`; its text becomes the status text.
template <typename... A>
inline void issue(qel::message_id m, A... args) {
  qelmod::host_message(m, args...);
  g_last_message.length =
      qelmod::host_format_message(g_last_message.text, sizeof g_last_message.text, m, args...);
  g_last_message.number = m.number;
}
// Issues message `m` and returns its number, the status code of the failure
// it reports.
template <typename... A>
inline uint32_t fail_with(qel::message_id m, A... args) {
  issue(m, args...);
  return m.number;
}

// svc::new_pool: a new pool, or null.
inline qel::pool* lx_new_pool(uint64_t initial, uint64_t block, uint32_t flags) {
  return qelmod::host_new_pool(initial, block, flags);
}
// svc::destroy_pool: releases a working pool and everything in it (null is ignored).
inline void release_work_pool(qel::pool* p) {
  if (p) qelmod::host_destroy_pool(p);
}
// svc::step_pool: a working pool for the step, or null.
inline qel::pool* lx_step_pool(uint64_t initial, uint64_t extension) {
  qel::pool* p = nullptr;
  if (qelmod::host_entry<qel::svc::step_pool,
                         uint32_t (*)(qel::pool**, uint64_t, uint64_t, uint32_t, uint64_t)>()(
          &p, initial, extension, 0x4000, 0) != 0)
    return nullptr;
  return p;
}
inline void* lx_alloc(qel::pool* p, uint64_t size, uint32_t flags) {
  return p->ops->alloc(p, size, flags);
}
inline void lx_free(qel::pool* p, void* block) {
  if (block) p->ops->free(p, block, 0, 0);
}
// svc::time_seconds: seconds.
inline double lx_time() { return qelmod::host_entry<qel::svc::time_seconds, double (*)()>()(); }

// The number of a variable of `ds` (svc::find_variable), 0 when absent.
int32_t lx_find_var(qel::ds_handle* ds, const char* name);
// The first of `names` (null-terminated list) that `ds` has; its index in
// the list goes to *which. 0 when none.
int32_t lx_find_first(qel::ds_handle* ds, const char* const* names, int* which);
// Variable type (1 numeric, 2 character) and width; false on failure.
bool lx_var_info(qel::ds_handle* ds, int32_t var, uint32_t* type, uint32_t* width);
// Observations of `ds` (svc::attribute code 3); false on failure.
bool lx_obs_count(qel::ds_handle* ds, int64_t* count);

// Sequential reading: start() positions before the first row (and rewinds);
// next() is 1 for a row, 0 at the end, -1 on a read error.
struct lx_reader {
  qel::ds_handle* ds = nullptr;
  int64_t obs = 0;  // rows read so far
  bool start(qel::ds_handle* h);
  int next();
  double number(int32_t var) const;  // missing is a NaN
  void text(int32_t var, uint32_t width, char* out) const;
};

inline bool lx_missing(double v) { return v != v; }

// A column of an output layout: type 1 numeric (length 8), 2 character.
struct lx_column {
  const char* name;
  uint32_t type;
  uint32_t length;
  const char* label = nullptr;
  uint32_t label_length = 0;
};
// Begins the output layout of `ds`, defines the columns in order and
// finishes it: 0, 22 when a column cannot be defined (message 710/22
// issued) or the host's code.
uint32_t lx_define_columns(qel::ds_handle* ds, const lx_column* columns, size_t count);

// Numeric output data set with fixed column names. begin() returns 0, 22
// when a column cannot be defined (message 710/22 issued) or the host code.
struct lx_writer {
  qel::ds_handle* ds = nullptr;
  int columns = 0;
  uint32_t begin(qel::ds_handle* h, const char* const* names, int n);
  void set(int column, double v);  // 1-based
  uint32_t row();
};

}  // namespace lxutil
