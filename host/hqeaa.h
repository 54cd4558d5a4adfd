// "hqeaa": the host's associative table extension. A table maps byte-string
// keys to pointers that the caller owns (the part-of-speech role maps put a
// role text under each tag). A later insert of the same key replaces the
// value. Slots (qel_abi.h slot tables):
//   extension: 2 release, 9 create a table (ext, record, 0, 0)
//   table:     2 free, 3 insert (table, value, key, key length),
//              5 look up (table, key, key length, &value) -> 0 or kRcKeyAbsent
//
// Thread-safety: a table serves one thread at a time.
#pragma once

#include "qel_abi.h"

namespace qel {

slot_object* hqeaa_load();

}  // namespace qel
