/*
 * Delivers conditions to one process-wide handler and diagnostic text to one process-wide route,
 * each kept in an atomic pointer that is never null. Formatted raises build a d_string and pass it
 * to p_throw_at, which owns it from then on; plain texts go through p_throw. The default handler
 * may end the process, but another may return or throw, so the code after a raise must cope with
 * both.
 */
#include "mvstd/p_catch.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

std::atomic<exception_handler> error_handler{p_catch};

// Relaxed order covers the pointer alone. Data that a new handler relies on is not published with
// it, which is why installation belongs in set-up.
exception_handler current_handler() { return error_handler.load(std::memory_order_relaxed); }

// Size of the fallback buffer for messages formatted without heap memory.
constexpr size_t kFallbackMessage = 512;

}  // namespace

exception_handler get_p_catch() { return current_handler(); }

void set_p_catch(exception_handler handler) {
  // Null is replaced here so that the raising functions can call the handler without a test.
  error_handler.store(handler ? handler : p_catch, std::memory_order_relaxed);
}

void reset_p_catch() { set_p_catch(nullptr); }

int p_throw(uint32_t code, const char* message) {
  current_handler()(code, message ? message : "");
  return 1;
}

int p_throw_code(uint32_t code, const char* message) { return p_throw(code, message); }

int p_throw_at(uint32_t code, const char* /*file*/, int /*line*/, const char* /*function*/,
               d_string* message) {
  // Freed once the handler returns, or while unwinding when it throws.
  std::unique_ptr<d_string, free_fn<free_d_string>> owned(message);
  // text points into message and is valid only during the handler call; a handler that keeps it
  // must copy it.
  const char* text = message && message->buf ? message->buf : "";
  current_handler()(code, text);
  return 1;
}

int p_throwf_at(uint32_t code, const char* file, int line, const char* function, const char* format,
                ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Formatting uses up args, so the fallback below needs a list of its own.
  va_copy(copy, args);
  d_string* message = new_vprintf_d_string(format, args);
  va_end(args);
  if (message == nullptr) {
    char buffer[kFallbackMessage];
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    // Both lists are ended before the raise, because a handler that throws would skip any later
    // va_end.
    va_end(copy);
    return p_throw(code, buffer);
  }
  va_end(copy);
  return p_throw_at(code, file, line, function, message);
}

int p_check(int condition, const char* condition_text, const char* file, int line) {
  if (condition) return 0;
  p_throwf_at(MV_WARNING, file, line, "p_check", "Condition failed: %s",
              condition_text ? condition_text : "");
  return 1;
}

void p_assert(int condition, const char* message, const char* condition_text, const char* file,
              int line, const char* function) {
  if (condition) return;
  std::fprintf(stderr, "****\n");
  std::fprintf(stderr, "**** In %s:%d, %s():\n", file ? file : "", line, function ? function : "");
  std::fprintf(stderr, "**** ASSERT FAILED: %s\n", condition_text ? condition_text : "");
  std::fprintf(stderr, "****\n");
  // When the handler returns, so does p_assert, and the caller runs on with its condition false.
  p_throw(MV_ERROR, message);
}

void p_catch(uint32_t code, const char* message) {
  const mv_condition_info& info = mv_condition_of(code);
  // Each branch passes just the arguments its format takes: the code for an unknown condition,
  // none for memory, the message otherwise.
  if (info.code == MV_UNUSED)
    std::fprintf(stderr, info.format, code);
  else if (info.code == MV_MEMORY)
    std::fputs(info.format, stderr);
  else
    std::fprintf(stderr, info.format, message ? message : "");
  if (info.ends_process) std::exit(1);
}

void mv_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (current_handler() == p_catch) {
    // A stand-alone program: print and abort, as the engine always did.
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\nAbort at file %s, line %d\n", __FILE__, __LINE__);
    std::abort();
  }
  // Inside an embedding program the handler decides; never end its process.
  d_string* message = new_vprintf_d_string(format, args);
  va_end(args);
  if (message == nullptr) {
    // Without memory the unexpanded format serves as the message, its conversions still visible.
    p_throw(MV_ERROR, format);
    return;
  }
  p_throw_at(MV_ERROR, __FILE__, __LINE__, "mv_fatal", message);
}

namespace {
void diag_to_stderr(const char* text) { std::fputs(text, stderr); }
std::atomic<diag_route> g_diag_route{diag_to_stderr};
}  // namespace

void set_p_diag(diag_route route) { g_diag_route.store(route != nullptr ? route : diag_to_stderr); }

void p_vdiag(const char* format, va_list args) {
  char local[512];
  va_list copy;
  va_copy(copy, args);
  // The copy is spent on measuring, which leaves args for the second pass. n excludes the
  // terminator: 511 characters fit in local, 512 need the heap.
  const int n = std::vsnprintf(local, sizeof local, format, copy);
  va_end(copy);
  diag_route route = g_diag_route.load();
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof local) {
    route(local);
    return;
  }
  std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
  if (big == nullptr) {
    route(local);  // cut to what fits
    return;
  }
  std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, args);
  route(big.get());
}

void p_diag(const char* format, ...) {
  va_list args;
  va_start(args, format);
  p_vdiag(format, args);
  va_end(args);
}

void print_and_wait(const char* message) {
  std::fprintf(stderr, "%s\n", message ? message : "");
  // Read one word and discard it, whatever its length.
  int c;
  do c = std::getc(stdin);
  while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'));
  while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
    c = std::getc(stdin);
  // After "yes\n" the newline stays in the stream, and the first loop of the next call skips it.
  if (c != EOF) std::ungetc(c, stdin);  // leave the delimiter, as a scanf of a word does
}
