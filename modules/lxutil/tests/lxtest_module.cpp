// The LXUTIL procedure of this build as an in-process module for the tests.
#include "binding.h"
#include "lxutil.h"

QEL_DEFINE_MODULE("lxtestmd", lxutil::lxutil_main, 3, 0x00020529)
