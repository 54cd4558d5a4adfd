// tr_lt113_paths: enumerates the paths of any finite-state object that lead
// from a state to a final state, depth first along the transition lists (a
// word comes before its extensions, siblings in list order), and writes the
// current path as text. Works through the slots only.
//
// The enumerator holds no reference to the object: use it with the object
// whose transition-buffer size it was made for, which must not change
// between calls. Stacks grow as paths get longer.
//
// Thread safety: one enumerator per walker.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_string;
struct d_int;

struct tr_lt113_paths {
  int32_t refcount;
  int32_t owner;
  uint32_t* states;  // capacity + 1: entry k is the state after k transitions
  uint8_t* trans;    // capacity + 1 buffers of handle_size bytes
  uint32_t handle_size;
  uint32_t depth;  // transitions on the current path
  uint32_t capacity;
};

// A new enumerator for paths of `capacity` transitions over fso's buffers.
// Null when no memory. Release with free_tr_lt113_paths(p, owner).
tr_lt113_paths* new_tr_lt113_paths(uint32_t capacity, FSOBJECT* fso);
void free_tr_lt113_paths(tr_lt113_paths* p, int32_t owner);
// Enlarges both stacks to n + 30 entries when the capacity is below n.
// Returns 1, or 0 when no memory.
int grow_tr_lt113_paths(tr_lt113_paths* p, uint32_t n);

// The first path from `state` (at least one transition); returns the final
// value of its last state, or MV_NONE when there is none.
uint32_t first_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* fso, uint32_t state);
// The next path, or MV_NONE when the enumeration is over.
uint32_t next_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* fso);
// The same, ending paths at `target` (yielding 0) instead of at final
// states; with target MV_NONE they end at final states.
uint32_t first_to_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* fso, uint32_t state, uint32_t target);
uint32_t next_to_tr_lt113_paths(tr_lt113_paths* p, FSOBJECT* fso, uint32_t target);

// The transition buffer of the k-th transition of the current path.
void* trans_tr_lt113_paths(tr_lt113_paths* p, uint32_t k);

// The current path as text: one CHAR (or alphabet-less) band gives its
// bytes without the epsilon symbol; one INT band the sum of its labels;
// otherwise each transition's band texts separated by band_separator and
// ended by transition_end. Returns 1.
int dstring_of_tr_lt113_paths(d_string* out, d_string* scratch, tr_lt113_paths* p, FSOBJECT* fso,
                              const char* band_separator, const char* transition_end);
// The labels of the current path on `band`, then 100000001. Returns 1.
int ints_of_tr_lt113_paths(d_int* values, tr_lt113_paths* p, uint32_t band, FSOBJECT* fso);
