// Fuzz target of the PLI program reader: an accepted program answers its
// queries and symbol lookups within its tables and writes what reads back.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvliti/pli_program.h"

// The lambda is only the exercise step; reading, rewriting and the final free_pli_program go
// through the callbacks passed beside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_pli_program,
      [](pli_program* p) {
        // The bound 16 is not taken from p, so a program with fewer entries is also asked for
        // indexes past its last one.
        for (uint32_t i = 0; i < 16; ++i) {
          (void)first_name_pli_program(i, p);
          (void)second_name_pli_program(i, p);
          (void)instruction_table_entry_pli_program(p, i);
        }
        uint8_t flag = 0;
        uint32_t position = 0, n = 0;
        int32_t a = 0, b = 0, c = 0, d = 0;
        // The id found for a name goes untested into find_member_pli_program, so that lookup must
        // also cope with the result for an unknown class.
        for (const char* name : {"main", "Person", "first", "x", ""}) {
          const uint32_t id = find_class_pli_program(name, &flag, p);
          (void)find_member_pli_program(&position, &a, &b, &c, "first", id, p);
          (void)class_size_by_name_pli_program(p, name);
          (void)find_function_pli_program(&a, &b, &c, &d, &flag, &n, nullptr, nullptr, name, p);
          (void)find_list_pli_program(&n, name, &flag, p);
          (void)find_in_list_pli_program(name, "x", p);
          (void)object_pli_program(p, name);
        }
        // Ids 0 to 7 reach the member lookup even when none of the names above is a class in the
        // input.
        for (uint32_t id = 0; id < 8; ++id)
          (void)find_member_pli_program(&position, &a, &b, &c, "first", id, p);
      },
      write_pli_program, [](pli_program* p) { free_pli_program(p, 0); });
}
