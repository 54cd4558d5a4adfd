// Engine errors inside LXUTIL: while an `lx_engine_scope` lives, an error
// that the engine raises (p_throw) throws `lx_engine_failure`, which the
// caller catches and turns into its failure code. With `report`, the
// engine's text is issued first as message 710/965. The previous handler
// comes back when the scope ends.
//
// Thread-safety: the handler is the process's; a module serves one step at
// a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "binding.h"
#include "mvstd/p_catch.h"

namespace lxutil {

struct lx_engine_failure {};

inline void lx_throw_engine_failure(uint32_t, const char*) { throw lx_engine_failure{}; }
inline void lx_report_engine_failure(uint32_t, const char* text) {
  int32_t n = text ? static_cast<int32_t>(strnlen(text, 128)) : 0;
  while (n > 0 && text[n - 1] == '\n') --n;  // the log ends the line
  qelmod::host_message(qel::msg::engine_error_text, n, text ? text : "");
  throw lx_engine_failure{};
}

class lx_engine_scope {
 public:
  explicit lx_engine_scope(bool report = false) {
    set_p_catch(report ? &lx_report_engine_failure : &lx_throw_engine_failure);
  }
  ~lx_engine_scope() { set_p_catch(previous_); }
  lx_engine_scope(const lx_engine_scope&) = delete;
  lx_engine_scope& operator=(const lx_engine_scope&) = delete;

 private:
  exception_handler previous_ = get_p_catch();
};

}  // namespace lxutil
