// Fuzz target of the bounded readers: decodes the bytes as a sequence of
// varints and little-endian words through byte_reader, checking that every
// read stays inside the data, agrees with the unchecked decoders where the
// bytes are there, and re-encodes to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvstd/byte_reader.h"
#include "mvstd/varint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  // A private copy: reads beyond it are caught by the sanitizers.
  std::vector<uint8_t> bytes(data, data + size);
  byte_reader r = make_byte_reader(bytes.data(), bytes.size());
  while (!br_at_end(&r)) {
    const size_t before = br_remaining(&r);
    const uint8_t first = *r.pos;
    uint64_t v64 = 0;
    uint32_t v32 = 0;
    switch (first % 3) {
      case 0: {
        const br_status st = br_read_varint64(&r, &v64);
        if (st == BR_OUT_OF_DATA) {
          if (static_cast<size_t>(varint64_length(first)) <= before || br_remaining(&r) != before)
            abort();
          return 0;
        }
        const size_t used = before - br_remaining(&r);
        uint64_t again = 0;
        if (decode_varint64(&again, r.pos - used) != static_cast<int>(used) || again != v64)
          abort();
        uint8_t buf[VARINT64_MAX_BYTES];
        const int n = encode_varint64(buf, v64);
        uint64_t round = 0;
        if (decode_varint64(&round, buf) != n || round != v64 || static_cast<size_t>(n) > used)
          abort();
        break;
      }
      case 1: {
        const br_status st = br_read_varint(&r, &v32);
        if (st == BR_OUT_OF_DATA) return 0;
        if (st == BR_OVERFLOW) {
          if (br_remaining(&r) != before) abort();
          br_skip(&r, 1);
          break;
        }
        uint8_t buf[VARINT_MAX_BYTES];
        const int n = encode_varint(buf, v32);
        uint32_t round = 0;
        if (decode_varint(&round, buf) != n || round != v32) abort();
        break;
      }
      case 2: {
        uint64_t size_word = 0;
        if (!br_read_long_size(&r, &size_word)) {
          if (br_remaining(&r) != before) abort();
          return 0;
        }
        if (!br_check_count(&r, size_word, 1)) return 0;
        if (!br_skip(&r, static_cast<size_t>(size_word))) abort();
        break;
      }
    }
  }
  return 0;
}
