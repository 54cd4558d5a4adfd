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
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &second) || second != type) {
    P_THROWF(MV_ERROR, type_message, path, second);
    return nullptr;
  }
  return f;
}
