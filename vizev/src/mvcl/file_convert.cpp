// File conversion between encodings: see file_convert.h.
#include "mvcl/file_convert.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "mvcl/chmap.h"
#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/temp_file.h"
#include "mvuni/utf8_utf16.h"

namespace {

using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

bool is_japanese(int32_t e) {
  return e == ENCODING_JIS || e == ENCODING_EUCJP || e == ENCODING_SJIS;
}

// A temporary file removed (and closed) when the guard goes.
struct temp_file_guard {
  string_own name{new_d_string(64)};
  FILE* fp = nullptr;
  bool ok = false;
  temp_file_guard() { ok = name && make_temp_file(name.get(), &fp, nullptr) == 0; }
  ~temp_file_guard() {
    if (fp) fclose_file(fp);
    if (ok) std::remove(name->buf);
  }
};

// UTF-8 input to the target, or the source to UTF-8, through the guard's file.
int two_step(FILE* out_stream, FILE* in_stream, int32_t target, int32_t source, const chmap* m) {
  temp_file_guard tmp;
  if (!tmp.ok) return 0;
  int r = file_to_utf16_chmap(tmp.fp, in_stream, source, m);
  if (std::fflush(tmp.fp) != 0 || std::ferror(tmp.fp)) r = 0;
  if (!r) return 0;
  std::rewind(tmp.fp);
  FILE* in = std::freopen(nullptr, "rb", tmp.fp);
  if (!in) {
    tmp.fp = nullptr;
    return 0;
  }
  tmp.fp = in;
  return utf16_file_to_chmap(out_stream, in, target, m);
}

}  // namespace

int write_utf16_units(const uint16_t* units, uint32_t count, FILE* stream) {
  for (uint32_t i = 0; i < count; i++)
    if (write_utf16_unit(units[i], stream, 0) == 0xFFFF && units[i] != 0xFFFF) return 0;
  return !std::ferror(stream);
}

int convert_file_chmap(FILE* out_stream, FILE* in_stream, int32_t target, int32_t source,
                       const chmap* m) {
  struct stat st;
  long pos = std::ftell(in_stream);
  if (fstat(fileno(in_stream), &st) != 0 || pos < 0 || st.st_size < pos ||
      st.st_size - pos > UINT32_MAX - 1)
    return 0;
  std::vector<char> buf(static_cast<size_t>(st.st_size - pos) + 1, 0);
  size_t n = std::fread(buf.data(), 1, buf.size() - 1, in_stream);
  buf[n] = 0;
  string_own out(new_d_string(n + 16));
  if (!out) return 0;
  int r =
      map_map_chmap_with_len(out.get(), buf.data(), static_cast<uint32_t>(n), target, source, m);
  if (r && is_japanese(target) && is_japanese(source))
    write_bytes_jp(out_stream, out->buf);
  else if (!write_all(out_stream, out->buf, out->length))
    return 0;
  return r;
}

int file_to_utf16_chmap(FILE* out_stream, FILE* in_stream, int32_t source, const chmap* m) {
  string_own line(new_d_string(256));
  d_ustring_own units(new_d_ustring(256));
  if (!line || !units) return 0;
  if (!fgets_keep_d_string(line.get(), in_stream, 0) || line->length == 0) return 0;
  int r = to_utf16_chmap(units.get(), line->buf, static_cast<uint32_t>(line->length), source, m);
  while (r) {
    if (!write_utf16_units(units->buf, units->length, out_stream)) return 0;
    if (!fgets_keep_d_string(line.get(), in_stream, 0) || line->length == 0) break;
    r = to_utf16_chmap(units.get(), line->buf, static_cast<uint32_t>(line->length), source, m);
  }
  return r;
}

int utf16_file_to_chmap(FILE* out_stream, FILE* in_stream, int32_t target, const chmap* m) {
  d_ustring_own line(new_d_ustring(256));
  string_own bytes(new_d_string(256));
  if (!line || !bytes) return 0;
  int order = 0;
  int r = 0;
  while (fgets_d_ustring(line.get(), in_stream, &order, 0)) {
    if (line->length <= 1 || line->buf[0] == 0) break;  // empty line (only its counted 0)
    r = from_utf16_chmap(bytes.get(), line->buf, target, m);
    if (r) write_bytes_jp(out_stream, bytes->buf);
  }
  return r;
}

int convert_file_to_utf8_chmap(FILE* out_stream, FILE* in_stream, int32_t source, const chmap* m) {
  return two_step(out_stream, in_stream, ENCODING_UTF8, source, m);
}

int convert_utf8_file_chmap(FILE* out_stream, FILE* in_stream, int32_t target, const chmap* m) {
  return two_step(out_stream, in_stream, target, ENCODING_UTF8, m);
}
