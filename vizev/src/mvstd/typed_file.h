// Opening the file of a stored object for its load_ function, and checking
// the header its reader starts with.
//
// Most stored objects are saved behind a header of two 32-bit words whose
// second word is the object's type; the load_ functions open the file, check
// that word and hand the stream to the object's reader. open_typed_file is
// that opening and check, done once; each loader keeps its own message texts.
// The readers then read the object's own header, its type word and its
// format version, and refuse it with "Incorrect file type (%u)\n" or
// "Unknown version (%u)\n": read_typed_header is that check, done once.
// A reader with no type word, or one whose first word has several meanings,
// checks its version alone with read_header_version or check_header_version.
//
// Thread safety: keeps no state; safe from any thread.
#ifndef MVSTD_TYPED_FILE_H
#define MVSTD_TYPED_FILE_H

#include <cstdint>

#include "mvstd/byte_reader.h"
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

// The usual refusals of an object whose type word is another and of one
// whose version this build does not read.
inline constexpr const char* kIncorrectFileType = "Incorrect file type (%u)\n";
inline constexpr const char* kUnknownVersion = "Unknown version (%u)\n";

// Raises code 0 "Incorrect file type (%u)\n" with `type`: the refusal of an
// object whose type word is another, or whose body is damaged (readers then
// name their own type).
void raise_incorrect_file_type(uint32_t type);
// Raises code 0 with a printf format given one header word (a reader whose
// refusal reads otherwise: "Incorrect object type (%u)\n").
void raise_header_refusal(const char* format, uint32_t word);

// Returns 1 when `version` lies in [min_version, max_version]. Otherwise
// raises code 0 with version_format given the version and returns 0: the
// version refusal of a reader that reads its header words itself (one with
// no type word, or one whose type word has several meanings).
int check_header_version(uint32_t version, uint32_t min_version, uint32_t max_version,
                         const char* version_format = kUnknownVersion);

// Reads an object's version word through read_word (a callable
// bool(uint32_t*) over a bounded reader). Returns 1 with *version set when it
// lies in [min_version, max_version]; otherwise raises code 0 with
// version_format given the word read (0 when the data ended before it) and
// returns 0.
template <class ReadWord>
int check_version_word(ReadWord&& read_word, uint32_t min_version, uint32_t max_version,
                       uint32_t* version, const char* version_format = kUnknownVersion) {
  uint32_t v = 0;
  if (!read_word(&v)) {
    raise_header_refusal(version_format, v);
    return 0;
  }
  if (!check_header_version(v, min_version, max_version, version_format)) return 0;
  *version = v;
  return 1;
}

// Reads an object's type word, then its version word, each through
// read_word (a callable bool(uint32_t*) over a bounded reader). Returns 1
// with *version set when the type is `type` and the version lies in
// [min_version, max_version]. Otherwise raises code 0 and returns 0: the
// type refusal (type_format given the word read, 0 when the data ended before
// it) before the version word is read, else the version refusal
// (version_format given the version word or 0).
template <class ReadWord>
int check_typed_header(ReadWord&& read_word, uint32_t type, uint32_t min_version,
                       uint32_t max_version, uint32_t* version,
                       const char* type_format = kIncorrectFileType,
                       const char* version_format = kUnknownVersion) {
  uint32_t t = 0;
  if (!read_word(&t) || t != type) {
    raise_header_refusal(type_format, t);
    return 0;
  }
  return check_version_word(read_word, min_version, max_version, version, version_format);
}

// check_typed_header through a stream reader, and through a sticky reader
// (whose ok flag a short header clears).
int read_typed_header(stream_reader* r, uint32_t type, uint32_t min_version, uint32_t max_version,
                      uint32_t* version, const char* type_format = kIncorrectFileType,
                      const char* version_format = kUnknownVersion);
int read_typed_header(sticky_file_reader* r, uint32_t type, uint32_t min_version,
                      uint32_t max_version, uint32_t* version,
                      const char* type_format = kIncorrectFileType,
                      const char* version_format = kUnknownVersion);

// check_version_word through a stream reader and through a sticky reader:
// the version half of read_typed_header, for a reader whose type word is
// not checked or was read before.
int read_header_version(stream_reader* r, uint32_t min_version, uint32_t max_version,
                        uint32_t* version, const char* version_format = kUnknownVersion);
int read_header_version(sticky_file_reader* r, uint32_t min_version, uint32_t max_version,
                        uint32_t* version, const char* version_format = kUnknownVersion);

#endif  // MVSTD_TYPED_FILE_H
