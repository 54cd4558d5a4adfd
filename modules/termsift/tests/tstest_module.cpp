// The TERMSIFT procedure of this build as an in-process module for the tests.
#include "binding.h"
#include "termsift_run.h"

QEL_DEFINE_MODULE("tstestmd", termsift_main, 3, 0x00020529)
