// The LXUTIL procedure of this build as an in-process module for the tests.
// A test may put its own step body in place of the procedure (to call the
// module-side readers inside a host step).
#include "binding.h"
#include "lxutil.h"

namespace lxtest {
void (*g_step_body)() = nullptr;
}  // namespace lxtest

namespace {
void test_entry() {
  if (lxtest::g_step_body)
    lxtest::g_step_body();
  else
    lxutil::lxutil_main();
}
}  // namespace

QEL_DEFINE_MODULE("lxtestmd", test_entry, 3, 0x00020529)
