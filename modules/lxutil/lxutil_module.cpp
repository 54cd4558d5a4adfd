// The module nokturin: its descriptor names the procedure entry of LXUTIL.
#include "binding.h"
#include "lxutil.h"

namespace {
void lxutil_entry() { lxutil::lxutil_main(); }
}  // namespace

QEL_DEFINE_MODULE("nokturin", lxutil_entry, 3, 0x00020529)
