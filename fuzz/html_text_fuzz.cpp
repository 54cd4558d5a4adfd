// Fuzz target: the HTML converters and the reference decoder. The first byte
// chooses the settings (meta lines, UTF-8, periods, a limit, the blank
// table); the rest is the page. Every conversion must end, write a
// NUL-terminated output no longer than the page (or the limit plus the
// word it completes), and never read past the page's NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvfilter/html_entity.h"
#include "mvfilter/html_text.h"
#include "mvfilter/html_text_content.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtkzo/pool_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t mode = data[0];
  const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* text = page.c_str();  // ends at an inner NUL
  const size_t n = std::strlen(text);
  html_text_state table{};
  if (mode & 16) table.space[160] = table.space[233] = 1;
  const uint32_t limit = (mode & 8) ? static_cast<uint32_t>(mode) : 0;

  pool_set* pools = new_pool_set();
  d_string* out = new_d_string(0);
  html_to_text_content(out, text, (mode & 16) ? table.space : nullptr, mode & 1, pools, limit,
                       mode & 2, mode & 4);
  if (out->length > 0 && std::strlen(out->buf) > out->length) std::abort();
  if (!limit && out->length > n) std::abort();
  html_to_text_latin1(out, text, table.space, mode & 1, pools, 0);
  if (out->length > n) std::abort();
  free_d_string(out);

  out = new_d_string(0);
  html_to_text(out, text, 1, &table, mode & 1);
  if (out->length > n) std::abort();
  free_d_string(out);
  free_pool_set(pools, 0);

  // The decoder at every '&', in both modes.
  for (const char* p = std::strchr(text, '&'); p; p = std::strchr(p + 1, '&')) {
    char bytes[4];
    uint32_t written = 0, consumed = 0;
    if (decode_html_entity_bytes(p, bytes, &written, &consumed, table.space, mode & 2) &&
        (consumed > std::strlen(p) || written > consumed || written > 4))
      std::abort();
  }
  return 0;
}
