// Module globals of a TERMSIFT run and helpers shared by its files.
//
// Thread-safety: a module serves one step at a time; these globals are the
// run's and are reset at its start.
#pragma once

#include <cstdint>

#include "termsift_store.h"

// Transcoding warnings left in this run (3 at its start).
extern int32_t g_transcode_budget;
// Named-file warnings left in this step (7 at the first document).
extern int32_t g_file_budget;
// The observation number the transcoding warnings name.
extern int32_t g_observation;

// The IGNORE= and RETAIN= tests on the key text in the counters' key buffer
// (and, for RETAIN=, on the parent text). True when the term is kept.
bool termsift_lists_pass(termsift_counters* c, const termsift_list_trees* lists,
                         const term_record* t, int32_t text_length);
// Grows the counters' key buffer to more than `need` bytes. 0 or 0x80000803.
uint32_t termsift_key_room(termsift_counters* c, int32_t need);

// Makes the host-pool buffer at least `need` bytes (its old content is not
// kept). False, with the buffer gone, when the pool has no block.
bool termsift_buffer_room(char** buffer, uint32_t* size, uint32_t need);
