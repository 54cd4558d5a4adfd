// Pieces shared by the object surfaces of the read-only compact kinds
// (TR_LT113, TR_LT114, AT_LT14): freeing the surface, records in pools, and
// the relocated record copy (owner -1) over arrays that stay in the image.
// Their stored-form slots come from mvfs/fso_kind_slots.h.
//
// Thread safety: as the kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/mmap_image.h"

struct image_reloc;
struct plmr;

// Releases the cached alphabet of band 0 (record's owner), frees the name
// buffer and the record.
void compact_free_surface(FSOBJECT* f);
// A new object of the kind; in a pool its release, destroy and freeSurface
// slots free nothing but the cached alphabet (the pool owns the rest).
FSOBJECT* new_compact_fso_in_plmr(plmr* pool, uint32_t tag, const fso_slots& slots);
// The object functions of a compact kind (fso_kind_objects, fsobject.h).
template <class K, uint32_t tag, const fso_slots& slots>
using compact_fso_kind = fso_kind_objects<K, tag, slots, new_compact_fso_in_plmr>;
// The kind record of an object image, checked to hold kind_size bytes;
// null after image_refuse().
const void* compact_kind_image(const void* image, const image_reloc* r, uint64_t kind_size);
// A copy of the checked record `view` (size bytes, from the pool or the
// heap) with count 0 and owner -1. Null when memory ran out; props (the
// relocated properties) is then freed unless it lies in the pool.
void* compact_record_copy(const void* view, size_t size, plmr* pool, fso_props* props);
// Wraps a relocated kind record k with its counts. Null when no object
// could be made (k is then given to drop, unless in a pool).
FSOBJECT* wrap_relocated_compact(void* k, uint32_t states, uint32_t transitions, plmr* pool,
                                 FSOBJECT* (*new_fso)(plmr*), void (*drop)(void*));
