// "hqbplus": the host's B-tree extension.
//
// Trees keep keyed records ordered by the unsigned bytes of their keys (kind
// 18 any-length keys, kind 4 keys of one fixed length) or by the value of
// integer keys (kind 2, 4- or 8-byte little-endian signed). A tree created
// with the multi flag keeps several values per key in insertion order.
// Stored values never move while they are stored, so callers may keep and
// change the value pointer that insert and find return.
//
// The module reaches everything through slot tables (qel_abi.h):
//   extension: 2 release, 11 create a tree (ext, spec, 0, 0)
//   tree:      39 open a cursor, 40 close, 42 empty, 47 insert, 48 update, 49 find
//   cursor:    14 seek, 17 next, 21 close
//
// Thread-safety: a tree serves one thread at a time.
#pragma once

#include "qel_abi.h"

namespace qel {

// Returns the extension object (a new one per load; release with slot 2).
slot_object* hqbplus_load();

}  // namespace qel
