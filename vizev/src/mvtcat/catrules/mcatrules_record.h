// Construction and release of the compiled rule set and of its field table,
// and the field-table operations that the rule compiler calls.
//
// The records themselves are declared in mvtcat/catmatch/mcatrules.h. A
// new rule set is zero-filled with level_count 1 and default_scoring_mode 2.
//
// Thread-safety: a table or rule set under construction belongs to one
// build; a finished one is only read.
#pragma once

#include <cstdint>
#include <memory>

#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcatrules.h"

struct hash_string;

// An empty table: macro_field 100000000, an empty name index, empty field
// modes and group names. Reference count 0. Null when memory ran out.
mcat_field_table* new_mcat_field_table();
// Owner first, then the count; frees every member at the last release.
void free_mcat_field_table(mcat_field_table* table, int32_t owner);
// The slot of name, added when new (the slot after the default group's once
// a group exists); "vmac" becomes the macro field. 100000000 when memory ran
// out.
uint32_t add_field_mcat_field_table(mcat_field_table* table, const char* name);
// Adds name to the default-field group unless `seen` (the caller's names of
// the group) holds it; returns the group's slot.
uint32_t add_default_field_mcat_field_table(mcat_field_table* table, const char* name,
                                            hash_string* seen);
// Splits text at every comma into the table's name list (no trimming, empty
// pieces kept); a null text keeps the old list but sets its count to 0.
void set_name_list_mcat_field_table(mcat_field_table* table, const char* text);
void set_option_mcat_field_table(mcat_field_table* table, uint32_t value);
// The declared field's name, or null when slot is not a declared slot.
const char* field_name_mcat_field_table(uint32_t slot, const mcat_field_table* table);
// Number of field slots: the declared fields plus one for a default group.
uint32_t slot_count_mcat_field_table(const mcat_field_table* table);

// A zero-filled rule set with level_count 1 and default_scoring_mode 2.
mcatrules* new_mcatrules();
// Owner first, then the count; releases every member at the last release.
void free_mcatrules(mcatrules* rules, int32_t owner);
using mcatrules_own = owner_ptr<mcatrules, free_mcatrules>;
