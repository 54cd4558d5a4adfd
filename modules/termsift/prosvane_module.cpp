// The module prosvane: its descriptor names the TERMSIFT procedure entry.
#include "binding.h"
#include "termsift_run.h"

QEL_DEFINE_MODULE("prosvane", termsift_main, 3, 0x00020529)
