// Fuzz target of the light concept set reader: an accepted set's member
// rows must name concepts it has, and the set must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_strings.h"
#include "mvtcat/light_concepts/light_concepts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_light_concepts,
      [](light_concepts* s) {
        for (uint32_t t = 0; t < s->set_count; ++t)
          for (uint32_t i = 0; i < s->set_sizes[t]; ++i)
            if (get_static_d_strings(static_cast<uint32_t>(get_static_d_int2(s->set_members, t, i)),
                                     s->names) == nullptr)
              __builtin_trap();
      },
      [](FILE* g, light_concepts* x) { return write_light_concepts(g, x); },
      [](light_concepts* x) { free_light_concepts(x, 0); });
}
