// Opening the file of a stored object for its load_ function.
//
// Most stored objects are saved behind a header of two 32-bit words whose
// second word is the object's type; the load_ functions open the file, check
// that word and hand the stream to the object's reader. open_typed_file is
// that opening and check, done once; each loader keeps its own message texts.
//
// Thread safety: keeps no state; safe from any thread.
#ifndef MVSTD_TYPED_FILE_H
#define MVSTD_TYPED_FILE_H

#include <cstdint>

#include "mvstd/checked_file.h"

// Opens path for binary reading and reads its two header words through the
// bounded reader. Returns the stream positioned after them when both could
// be read and the second one is `type`. Otherwise raises code 0 and returns
// null: with open_message when the file cannot be opened, with type_message
// when the header is short or names another type. Both messages are printf
// formats given two arguments, the path (const char*) and the second word
// (unsigned, 0 when it could not be read); a message may use the path alone
// ("Unknown file type in %s.") or both ("%s: incorrect file type (%u)\n").
// REQUIRES: path is not null.
file_own open_typed_file(const char* path, uint32_t type, const char* open_message,
                         const char* type_message);

#endif  // MVSTD_TYPED_FILE_H
