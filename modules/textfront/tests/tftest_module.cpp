// An in-process module for the text front's tests: loading it binds the
// front's host calls to the test's host session.
#include <cstdint>

#include "binding.h"

namespace {
void tftest_main() {}
}  // namespace

QEL_DEFINE_MODULE("tftestmd", tftest_main, 3, 0x00020529)
