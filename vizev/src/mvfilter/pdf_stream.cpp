#include "mvfilter/pdf_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mvfilter/pdf_lex.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

bool starts_with(const char* text, uint64_t size, const char* prefix) {
  const uint64_t n = std::strlen(prefix);
  return size >= n && std::memcmp(text, prefix, n) == 0;
}

// Appends to an output without passing its limit; the first refusal writes
// the cut line once.
class bounded_output {
 public:
  bounded_output(d_string* out, uint64_t limit) : out_(out), limit_(limit) { clear_d_string(out_); }
  // False once the limit is reached or memory fails (what fits is kept).
  bool put(const void* bytes, uint64_t n) {
    if (full_) return false;
    uint64_t take = n;
    if (out_->length + take > limit_) take = limit_ - out_->length;
    if (take != 0 && !cat_bytes_d_string(out_, bytes, take)) {
      full_ = true;
      return false;
    }
    if (take < n) {
      full_ = true;
      p_diag("Decoded stream cut at %llu bytes\n", static_cast<unsigned long long>(limit_));
      return false;
    }
    return true;
  }
  bool put(char c) { return put(&c, 1); }
  void reserve(uint64_t n) { reserve_d_string(out_, std::min(n, limit_) + 1); }
  uint64_t length() const { return out_->length; }
  const char* bytes() const { return out_->buf; }
  bool full() const { return full_; }

 private:
  d_string* out_;
  uint64_t limit_;
  bool full_ = false;
};

uint64_t name_length(const char* name, uint64_t size) {
  uint64_t n = 1;
  while (n < size && !pdf_is_delimiter(name[n])) ++n;
  return n;
}

}  // namespace

pdf_stream_buffers* new_pdf_stream_buffers() {
  auto* b = static_cast<pdf_stream_buffers*>(mem_calloc(sizeof(pdf_stream_buffers)));
  if (b == nullptr) return nullptr;
  b->output = new_d_string(8192);
  b->work = new_d_string(8192);
  b->window = new_d_string(8192);
  b->stream_limit = pdf_default_stream_limit;
  b->document_limit = pdf_default_document_limit;
  if (b->output == nullptr || b->work == nullptr || b->window == nullptr) {
    free_pdf_stream_buffers(b);
    return nullptr;
  }
  return b;
}

void free_pdf_stream_buffers(pdf_stream_buffers* b) {
  if (b == nullptr) return;
  if (b->output != nullptr) free_d_string(b->output);
  if (b->work != nullptr) free_d_string(b->work);
  if (b->window != nullptr) free_d_string(b->window);
  mem_free(b);
}

int32_t pdf_filter_kind(const char* name, uint64_t size) {
  if (starts_with(name, size, "/Standard")) return pdf_filter_standard;
  if (starts_with(name, size, "/Fl")) return pdf_filter_flate;
  if (starts_with(name, size, "/LZW")) return pdf_filter_lzw;
  if (starts_with(name, size, "/ASCII85Decode") || starts_with(name, size, "/A85"))
    return pdf_filter_ascii85;
  if (starts_with(name, size, "/ASCIIHexDecode") || starts_with(name, size, "/AHx"))
    return pdf_filter_asciihex;
  if (starts_with(name, size, "/RunLengthDecode") || starts_with(name, size, "/RL"))
    return pdf_filter_runlength;
  return pdf_filter_unknown;
}

uint64_t pdf_decode_identity(d_string* output, const char* data, uint64_t length, uint64_t limit) {
  bounded_output out(output, limit);
  out.put(data, length);
  return out.length();
}

uint64_t pdf_decode_flate(d_string* output, const char* data, uint64_t length, d_string* window,
                          uint64_t limit) {
  bounded_output out(output, limit);
  // The window: four times the input, within sensible bounds.
  const uint64_t window_size =
      std::clamp<uint64_t>(4 * length, 16384, std::max<uint64_t>(16384, 1u << 20));
  clear_d_string(window);
  if (!reserve_d_string(window, window_size)) return 0;
  out.reserve(4 * length);

  z_stream z;
  std::memset(&z, 0, sizeof z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(std::min<uint64_t>(length, UINT32_MAX));
  if (inflateInit(&z) != Z_OK) return 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(window->buf);
    z.avail_out = static_cast<uInt>(window_size);
    const uInt in_before = z.avail_in;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const uint64_t produced = window_size - z.avail_out;
    if (rc == Z_OK || rc == Z_STREAM_END) {
      if (!out.put(window->buf, produced)) break;
      if (rc == Z_STREAM_END) break;
      if (produced == 0 && z.avail_in == in_before) break;
      continue;
    }
    if (produced != 0 && !out.put(window->buf, produced)) break;
    if (rc == Z_DATA_ERROR) {
      p_diag("Zlib error: %s\n", z.msg != nullptr ? z.msg : "invalid data");
      if (inflateSync(&z) == Z_OK) continue;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      // The data ends before the stream does: a cut stream.
      p_diag("Zlib error: %s\n", z.msg != nullptr ? z.msg : "unexpected end of data");
    } else if (z.msg != nullptr) {
      p_diag("Zlib error: %s\n", z.msg);
    }
    break;
  }
  if (inflateEnd(&z) != Z_OK) {
    if (z.msg != nullptr) p_diag("Zlib error: %s\n", z.msg);
    clear_d_string(output);
    return 0;
  }
  return out.length();
}

uint64_t pdf_decode_lzw(d_string* output, const char* data, uint64_t length, uint64_t limit) {
  bounded_output out(output, limit);
  out.reserve(3 * length);
  // Each table entry is a run of the output: the previous string followed
  // by the first byte of the string after it, which sit side by side there.
  struct entry {
    uint64_t start;
    uint64_t size;
  };
  std::vector<entry> table(4096);
  uint32_t next = 258;
  uint32_t width = 9;
  bool have_prev = false;
  entry prev{0, 0};
  uint64_t bit = 0;
  const uint64_t bits = length * 8;
  while (bit + width <= bits) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < width; ++i, ++bit) {
      const auto byte = static_cast<unsigned char>(data[bit >> 3]);
      code = (code << 1) | ((byte >> (7 - (bit & 7))) & 1u);
    }
    if (code == 256) {
      next = 258;
      width = 9;
      have_prev = false;
      continue;
    }
    if (code == 257) break;
    const uint64_t start = out.length();
    if (code < 256) {
      if (!out.put(static_cast<char>(code))) break;
    } else if (code < next) {
      const entry e = table[code];
      // The entry lies in the output already written; copy it through a
      // buffer since appending may move the output.
      std::vector<char> copy(out.bytes() + e.start, out.bytes() + e.start + e.size);
      if (!out.put(copy.data(), copy.size())) break;
    } else if (code == next && have_prev) {
      std::vector<char> copy(out.bytes() + prev.start, out.bytes() + prev.start + prev.size);
      copy.push_back(copy[0]);
      if (!out.put(copy.data(), copy.size())) break;
    } else {
      break;
    }
    if (have_prev && next < 4096) {
      table[next] = entry{prev.start, prev.size + 1};
      ++next;
    }
    prev = entry{start, out.length() - start};
    have_prev = true;
    if (next == 511) width = 10;
    if (next == 1023) width = 11;
    if (next == 2047) width = 12;
  }
  return out.length();
}

uint64_t pdf_decode_ascii85(d_string* output, const char* data, uint64_t length, uint64_t limit) {
  bounded_output out(output, limit);
  out.reserve(length * 4 / 5 + 1);
  uint32_t group[5];
  int count = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (pdf_is_space(c)) continue;
    if (c == '~') break;
    if (c == 'z' && count == 0) {
      if (!out.put("\0\0\0\0", 4)) return out.length();
      continue;
    }
    if (c < '!' || c > 'u') continue;
    group[count++] = static_cast<uint32_t>(c - '!');
    if (count == 5) {
      uint64_t v = 0;
      for (int k = 0; k < 5; ++k) v = v * 85 + group[k];
      const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                             static_cast<char>(v >> 8), static_cast<char>(v)};
      if (!out.put(bytes, 4)) return out.length();
      count = 0;
    }
  }
  if (count >= 2) {
    uint64_t v = 0;
    for (int k = 0; k < 5; ++k) v = v * 85 + (k < count ? group[k] : 84u);
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    out.put(bytes, static_cast<uint64_t>(count - 1));
  }
  return out.length();
}

uint64_t pdf_decode_asciihex(d_string* output, const char* data, uint64_t length, uint64_t limit) {
  bounded_output out(output, limit);
  out.reserve(length / 2 + 1);
  int high = -1;
  for (uint64_t i = 0; i < length; ++i) {
    const char c = data[i];
    if (c == '>') break;
    const int v = pdf_hex_value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      if (!out.put(static_cast<char>(high * 16 + v))) return out.length();
      high = -1;
    }
  }
  if (high >= 0) out.put(static_cast<char>(high * 16));
  return out.length();
}

uint64_t pdf_decode_runlength(d_string* output, const char* data, uint64_t length, uint64_t limit) {
  bounded_output out(output, limit);
  out.reserve(length * 4 / 3);
  uint64_t i = 0;
  while (i < length) {
    const auto n = static_cast<unsigned char>(data[i++]);
    if (n == 128) break;
    if (n < 128) {
      const uint64_t take = std::min<uint64_t>(n + 1u, length - i);
      if (!out.put(data + i, take)) break;
      i += take;
    } else {
      if (i >= length) break;
      char run[128];
      std::memset(run, data[i++], sizeof run);
      if (!out.put(run, 257u - n)) break;
    }
  }
  return out.length();
}

uint64_t pdf_stream_decode_one(d_string* output, const char* name, uint64_t name_size,
                               const char* data, uint64_t length, d_string* window,
                               uint64_t limit) {
  const int32_t kind = pdf_filter_kind(name, name_size);
  switch (kind) {
    case pdf_filter_standard:
      return pdf_decode_identity(output, data, length, limit);
    case pdf_filter_flate:
      return pdf_decode_flate(output, data, length, window, limit);
    case pdf_filter_lzw:
      return pdf_decode_lzw(output, data, length, limit);
    case pdf_filter_ascii85:
      return pdf_decode_ascii85(output, data, length, limit);
    case pdf_filter_asciihex:
      return pdf_decode_asciihex(output, data, length, limit);
    case pdf_filter_runlength:
      return pdf_decode_runlength(output, data, length, limit);
    default: {
      const uint64_t n = std::min<uint64_t>(name_length(name, name_size), 200);
      p_diag("Unknown filter type (%d): %.*s\n", kind, static_cast<int>(n), name);
      clear_d_string(output);
      return 0;
    }
  }
}

uint64_t pdf_stream_decode(pdf_stream_buffers* b, const char* filter, uint64_t filter_size,
                           const char* data, uint64_t length) {
  const uint64_t left =
      b->document_limit > b->document_decoded ? b->document_limit - b->document_decoded : 0;
  const uint64_t limit = std::min(b->stream_limit, left);
  uint64_t n = 0;
  uint64_t i = 0;
  while (filter != nullptr && i < filter_size && filter[i] != '/' && filter[i] != '[') ++i;
  if (filter == nullptr || i >= filter_size) {
    n = pdf_decode_identity(b->output, data, length, limit);
  } else {
    clear_d_string(b->work);
    reserve_d_string(b->work, std::min<uint64_t>(3 * length, limit) + 1);
    if (!set_bytes_d_string(b->work, data, length)) {
      clear_d_string(b->output);
      return 0;
    }
    if (filter[i] == '/') {
      n = pdf_stream_decode_one(b->output, filter + i, filter_size - i, b->work->buf,
                                b->work->length, b->window, limit);
    } else {
      for (++i; i < filter_size && filter[i] != ']';) {
        if (filter[i] != '/') {
          ++i;
          continue;
        }
        n = pdf_stream_decode_one(b->output, filter + i, filter_size - i, b->work->buf,
                                  b->work->length, b->window, limit);
        if (!set_bytes_d_string(b->work, b->output->buf, b->output->length)) {
          clear_d_string(b->output);
          return 0;
        }
        i += name_length(filter + i, filter_size - i);
      }
    }
  }
  b->document_decoded += n;
  return n;
}
