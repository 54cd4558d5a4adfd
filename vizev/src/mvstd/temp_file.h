// Temporary files and directories.
//
// The engine's resource compilers sort and merge through intermediate files
// and the query server writes answers to scratch files. Every name given out
// here is made unique by the system and reserved by creating the file or
// directory (mkstemp/mkdtemp semantics), private to the user (mode 0600 for
// files, 0700 for directories), in the temporary directory: the value of
// TMPDIR, else TMP, else TEMP, else /tmp. Callers remove what they create,
// also on failure.
//
// Thread safety: every function may be called from any thread; the names
// cannot collide between threads or processes.
#ifndef MVSTD_TEMP_FILE_H
#define MVSTD_TEMP_FILE_H

#include <cstdio>

struct d_string;

// The temporary directory (TMPDIR, TMP, TEMP, else /tmp; empty values are
// passed over). The text belongs to the environment or is a literal: copy it
// before changing the environment.
const char* temp_base_dir();

// Creates a new empty file named "vizev" followed by six unique characters in
// the temporary directory, open for binary writing. Each output is optional
// (null when not wanted): name receives the full path, fp the open stream,
// fd its descriptor (the stream's own when fp is wanted too). When neither fp
// nor fd is wanted the file is closed again (it stays on disk, empty). The
// descriptor is not inherited by child processes. Returns 0, or -1 (no
// output set) when no file could be created or opened. The caller closes
// what it receives and removes the file.
int make_temp_file(d_string* name, FILE** fp, int* fd);

// Sets name to prefix followed by six characters that make the name of a
// file that did not exist, and creates that file empty (mode 0600) so that
// no other thread or process can take the name; the caller opens it (any
// mode) and removes it. When no such name can be made, name is emptied.
// Returns the text of name.
char* make_temp_name(const char* prefix, d_string* name);

// Creates a new private directory in the temporary directory and returns its
// path, also left in name. Returns null (name emptied) when it cannot be
// created (for example when the temporary directory does not exist).
char* temp_dir(d_string* name);

#endif  // MVSTD_TEMP_FILE_H
