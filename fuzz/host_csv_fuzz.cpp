// Fuzz target of the host's CSV reader: the records of the input, written
// with write_csv_record and read again, must come back field for field (the
// writer quotes exactly what the reader would otherwise change). LF, CR LF
// and CR alone each end a record, so "a\r\r\n" reads as the record a and a
// blank record; the writer ends records with LF and quotes every field that
// holds a CR or LF, so such input comes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "csv.h"

namespace {

using records = std::vector<std::vector<std::string>>;

// Every record of f until the end or the first malformed record.
records read_all(FILE* f, bool* malformed) {
  records out;
  qel::csv_reader r(f);
  std::vector<std::string> rec;
  while (r.next(rec)) out.push_back(rec);
  *malformed = !r.error().empty();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (size_t{1} << 16)) return 0;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) return 0;
  bool malformed = false;
  records first = read_all(in, &malformed);
  fclose(in);

  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (out == nullptr) return 0;
  for (const auto& rec : first) qel::write_csv_record(out, rec);
  fclose(out);
  records again;
  if (len > 0) {
    FILE* back = fmemopen(buf, len, "rb");
    if (back == nullptr) std::abort();
    again = read_all(back, &malformed);
    fclose(back);
    if (malformed) std::abort();  // what the writer wrote must read
  }
  std::free(buf);
  if (again != first) std::abort();
  return 0;
}
