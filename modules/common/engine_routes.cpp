// The engine's trace output inside a module (host_printf: the progress of an
// index build, diagnostics) goes to the host's print service (extension 1,
// slot 46), never to the module's standard error. Linked into every module;
// the routes are installed when the module is loaded.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "binding.h"
#include "mvstd/host_fmt.h"

namespace {

int module_vprintf(const char* format, va_list args) {
  if (!qelmod::g_services) return 0;
  va_list copy;
  va_copy(copy, args);
  char small[512];
  const int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n <= 0) return n;
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  return qelmod::host_entry<qel::svc::log_printf, int (*)(const char*, ...)>()("%s", text.c_str());
}

struct install_routes {
  install_routes() {
    static const host_fmt_services routes{&module_vprintf, nullptr};
    set_host_fmt_services(&routes);
  }
} g_install_routes;

}  // namespace
