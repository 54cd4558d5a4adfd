/*
 * Sends printf-style trace output and buffer formatting through two process-wide function
 * pointers, which start at the C library and can be swapped during set-up. The variadic calls wrap
 * the va_list ones, where the route is loaded and called. The buffer path also corrects the
 * route's result, so callers can add it to a length.
 */
#include "mvstd/host_fmt.h"

#include <atomic>
#include <cstdio>

namespace {

int default_vprintf(const char* format, va_list args) {
  return std::vfprintf(stderr, format, args);
}

int default_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

std::atomic<host_vprintf_route> vprintf_route{default_vprintf};
std::atomic<host_vsnprintf_route> vsnprintf_route{default_vsnprintf};

}  // namespace

void set_host_fmt_services(const host_fmt_services* services) {
  // A null struct and a null member both fall back to the default, so the stored pointers are
  // never null and are called unchecked.
  host_vprintf_route p = services && services->vprintf ? services->vprintf : default_vprintf;
  host_vsnprintf_route s =
      services && services->vsnprintf ? services->vsnprintf : default_vsnprintf;
  vprintf_route.store(p, std::memory_order_relaxed);
  vsnprintf_route.store(s, std::memory_order_relaxed);
}

int host_vprintf(const char* format, va_list args) {
  return vprintf_route.load(std::memory_order_relaxed)(format, args);
}

int host_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = host_vprintf(format, args);
  va_end(args);
  return n;
}

int host_vsprintf(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  int n = vsnprintf_route.load(std::memory_order_relaxed)(buffer, size, format, args);
  // The callers add the result to lengths: never report more than was
  // written, and leave an empty text after a formatting error.
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text needs: 20 characters into size 8 give n = 20, cut
  // here to 7.
  if (static_cast<size_t>(n) >= size) n = static_cast<int>(size - 1);
  buffer[n] = '\0';
  return n;
}

int host_sprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = host_vsprintf(buffer, size, format, args);
  va_end(args);
  return n;
}
