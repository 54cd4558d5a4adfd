// Finite-state object files.
//
// Every finite-state object is stored in one generic container that names its
// kind and carries the kind's own body, so any kind reads back without the
// caller knowing it in advance:
//   T_FSOBJECT = u32 106, u32 543, u32 kind tag, kind body
// Other files embed an object either as a whole container or as the word 543
// followed by (kind tag, kind body). A kind's body is written by its `write`
// slot (after the tag) and read by its `read` slot; each reader consumes
// exactly its body, so containers nest and follow each other in one stream.
//
// The kinds that can be read are listed in one registry (fso_kind_registry):
// tag -> constructor of an empty object of that kind.
//
// Thread safety: a stream is read or written by one caller.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;

// Writes 106 and 543, then the object through its write slot.
// Returns the write slot's result, 0 when fso is null.
int write_fso(FILE* stream, FSOBJECT* fso);

// Writes the container to path, replacing the file only once everything was
// written (every write, the flush, the close checked). Returns 1, or 0 after
// raising code 0 "I can't open %s in write mode." or, when the write slot
// failed or a byte did not reach the file (a full disk), "I can't write
// %s." (an existing file is then left as it was).
int save_fso(const char* path, FSOBJECT* fso);

// Saves the object in a new file with a unique name ("save_fso" followed by
// six characters) in the temporary directory, never in the working directory.
// Returns 1 and leaves the path in `path` when it is not null, or 0 after
// raising code 0 when no file could be made.
struct d_string;
int save_fso_to_default_file(FSOBJECT* fso, d_string* path);

// Loads a container file, or a saved kind file (106 and a kind tag followed by
// the kind's own body) of the kinds that are saved that way. Null after
// raising code 0 with "%s: Cannot open file" or "%s: File does not have a
// compatible file type", or when the kind's reader refused the body.
// Caller owns one reference; release with free_fso.
FSOBJECT* load_fsobject(const char* path);

// Reads a kind tag and then the body. Null as read_internal_fsobject.
FSOBJECT* read_fsobject(FILE* stream);
// read_fsobject, then one count taken for the holder that stores it.
FSOBJECT* read_held_fsobject(FILE* stream);

// Creates the empty object of the tag's kind and fills it with its read slot.
// An unknown tag raises code 0 "Unknown object type: the link between
// read_fsobject andfso->read might be missing. You should probably update
// thefunction read_fsobject" and returns null; nothing more is read. When the
// kind's reader refuses the body, the object is freed and null returned.
FSOBJECT* read_internal_fsobject(FILE* stream, uint32_t tag);

// One row of the kind registry.
struct fso_kind_entry {
  uint32_t tag;
  // An empty object of the kind, ready for its read slot.
  FSOBJECT* (*new_empty)();
  // 1 when load_fsobject accepts the kind's saved file without the container.
  int saved_kind_file;
};
// The row of a tag, or null when the kind cannot be read.
const fso_kind_entry* find_fso_kind(uint32_t tag);
