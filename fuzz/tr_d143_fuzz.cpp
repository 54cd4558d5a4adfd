// Fuzz target of read_tr_d143. A body that reads must answer lookups and
// slot walks inside its table, read back from its own writing to the same
// bytes, and its memory image must relocate and answer the same lookups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mvfs/fso_display.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

void ignore_condition(uint32_t, const char*) {}

constexpr uint64_t kMaxBlock = uint64_t{1} << 24;
void* capped_alloc(uint64_t n) { return n > kMaxBlock ? nullptr : std::malloc(n ? n : 1); }
void* capped_realloc(void* p, uint64_t n) { return n > kMaxBlock ? nullptr : std::realloc(p, n); }

std::string contents(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

const char* const kTexts[] = {"", "a", "ab", "abc", "b", "\x01", "a\x01", "\x02\x03", "\xff", "zzzz"};

void exercise(TR_D143* t) {
  for (const char* w : kTexts) {
    uint32_t fv = 0;
    (void)lookup_tr_d143(&fv, w, t);
  }
  FSOBJECT* f = tr_d143_fso_wrap(t);
  if (f == nullptr) return;
  assert_struct_fsobject(f);  // walks every state reachable from base 0
  fso_trans_buf* b = f->getTransX(f);
  if (b != nullptr) {
    for (uint32_t x = 0; x < 256; ++x)
      if (f->firstTransLetX(f, b, 0, x, 0) != nullptr) (void)f->stateType(f, f->arrStateX(f, b));
    f->freeTransX(f, b);
  }
  free_fso_surface(&f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
  set_mem_functions(capped_alloc, capped_realloc, std::free);
  FILE* f = std::tmpfile();
  if (f != nullptr) {
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    if (TR_D143* t = read_tr_d143(f)) {
      exercise(t);
      // What is written reads back and writes the same bytes again.
      FILE* g = std::tmpfile();
      if (g != nullptr && write_tr_d143(g, t)) {
        std::string once = contents(g);
        std::rewind(g);
        TR_D143* back = read_tr_d143(g);
        if (back == nullptr) std::abort();
        FILE* h = std::tmpfile();
        if (h != nullptr) {
          write_tr_d143(h, back);
          if (contents(h) != once) std::abort();
          fclose_file(h);
        }
        free_tr_d143(back, 0);
      }
      if (g != nullptr) fclose_file(g);
      // The memory image relocates and answers the same lookups.
      FSOBJECT* w = tr_d143_fso_wrap(t);
      if (w != nullptr) {
        uint64_t n = w->serializedSize(w);
        std::vector<uint64_t> image((n + 7) / 8);
        if (w->serialize(w, image.data()) != n) std::abort();
        image_reloc r = make_image_reloc(image.data(), n, reinterpret_cast<uintptr_t>(image.data()));
        if (TR_D143* m = offset_pointers_tr_d143(reinterpret_cast<char*>(image.data()) + 544, &r)) {
          for (const char* text : kTexts) {
            uint32_t a = 1, b = 1;
            if (lookup_tr_d143(&a, text, m) != lookup_tr_d143(&b, text, t) || a != b) std::abort();
          }
          free_tr_d143(m, -1);
        }
        free_fso_surface(&w);
      }
      free_tr_d143(t, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
