/*
 * Opens files of stored objects and checks the type and version words they begin with, raising
 * MV_ERROR on a mismatch. The overloads only wrap their reader in a word-reading callable; the
 * decisions are made in the check_typed_header and check_version_word templates. Those call back
 * into raise_header_refusal here, while open_typed_file raises its own two messages because they
 * also carry the path.
 */
#include "mvstd/typed_file.h"

#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"

file_own open_typed_file(const char* path, uint32_t type, const char* open_message,
                         const char* type_message) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, open_message, path, 0u);
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, second = 0;
  // The first word only has to be readable; its value is not compared. Ownership of the open file
  // reaches the caller only when this test passes.
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &second) || second != type) {
    P_THROWF(MV_ERROR, type_message, path, second);
    return nullptr;
  }
  return f;
}

void raise_incorrect_file_type(uint32_t type) { raise_header_refusal(kIncorrectFileType, type); }

void raise_header_refusal(const char* format, uint32_t word) { P_THROWF(MV_ERROR, format, word); }

int check_header_version(uint32_t version, uint32_t min_version, uint32_t max_version,
                         const char* version_format) {
  // Both bounds are inclusive: with 2 and 4, versions 2, 3 and 4 pass while 1 and 5 are refused.
  if (version >= min_version && version <= max_version) return 1;
  raise_header_refusal(version_format, version);
  return 0;
}

namespace {
// One header word through each kind of bounded reader.
auto stream_word(stream_reader* r) {
  return [r](uint32_t* w) { return sr_read_u32(r, w) != 0; };
}
auto sticky_word(sticky_file_reader* r) {
  return [r](uint32_t* w) {
    *w = r->u32();
    // ok is looked at after u32(), since that read is what can clear it.
    return r->ok;
  };
}
}  // namespace

int read_typed_header(stream_reader* r, uint32_t type, uint32_t min_version, uint32_t max_version,
                      uint32_t* version, const char* type_format, const char* version_format) {
  return check_typed_header(stream_word(r), type, min_version, max_version, version, type_format,
                            version_format);
}

int read_typed_header(sticky_file_reader* r, uint32_t type, uint32_t min_version,
                      uint32_t max_version, uint32_t* version, const char* type_format,
                      const char* version_format) {
  return check_typed_header(sticky_word(r), type, min_version, max_version, version, type_format,
                            version_format);
}

int read_header_version(stream_reader* r, uint32_t min_version, uint32_t max_version,
                        uint32_t* version, const char* version_format) {
  return check_version_word(stream_word(r), min_version, max_version, version, version_format);
}

int read_header_version(sticky_file_reader* r, uint32_t min_version, uint32_t max_version,
                        uint32_t* version, const char* version_format) {
  return check_version_word(sticky_word(r), min_version, max_version, version, version_format);
}
