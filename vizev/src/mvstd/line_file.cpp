// Whole-file, stream and line readers into d_string; line_file.
#include "mvstd/line_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// raise covers a failed fopen only; a failed fstat gives null without a message in both cases.
enum class on_open_failure { silent, raise };

// Opens path and returns its size through *size; null when it cannot be
// opened (raised when asked) or its status cannot be had.
FILE* open_sized(const char* path, const char* mode, on_open_failure report, const char* function,
                 uint64_t* size) {
  FILE* f = fopen(path, mode);
  if (f == nullptr) {
    if (report == on_open_failure::raise)
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "Unable to open %s.", path);
    return nullptr;
  }
  struct stat st;
  // The handle has not reached the caller yet, so it must be closed here or it would leak.
  if (fstat(fileno(f), &st) != 0) {
    fclose_file(f);
    return nullptr;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return f;
}

// Resizes s to size + 1 and reads up to size bytes at its start. Returns the
// count read (fewer for a file that shrank), or -1 when the string cannot
// grow or a read failed.
int64_t read_sized(d_string* s, uint64_t size, FILE* f) {
  if (!resize_d_string(s, size + 1)) return -1;
  const uint64_t n = fread_big(s->buf, 1, size, f);
  s->length = n;
  s->buf[n] = '\0';
  // A short count alone is accepted, since the file may have shrunk after fstat; the stream's
  // error flag tells a real failure from that.
  if (n < size && std::ferror(f)) return -1;
  return static_cast<int64_t>(n);
}

// Steps 1-5 of line reading; strip selects whether line ends are removed.
int read_line(d_string* s, FILE* f, bool strip) {
  // The end-of-file flag is set only once a read meets the end, so after a last line ending in a
  // line feed this check lets one more call through, and its fgets finds nothing.
  if (feof(f) || ferror(f)) return 0;
  clear_d_string(s);
  if (s->capacity <= 1023 && !resize_d_string(s, 1024)) return 0;
  uint64_t offset = 0;
  for (;;) {
    const uint64_t cap = s->capacity;
    s->buf[cap - 1] = 7;  // sentinel: still 7 after fgets means the line fit
    const uint64_t room = cap - offset;
    // fgets takes an int: a read of a line beyond 2 GiB stops there.
    const int chunk = room > INT32_MAX ? INT32_MAX : static_cast<int>(room);
    if (fgets(s->buf + offset, chunk, f) == nullptr) break;
    const char last = s->buf[cap - 1];
    // With cap 1024, fgets stores at most 1023 bytes and then a zero at buf[1023]. A shorter line
    // leaves the 7 there; a line of 1022 characters plus its line feed fills the buffer exactly,
    // which the '\n' at buf[1022] reveals. Otherwise the line goes on and the buffer is doubled.
    if (last == 7 || (last == 0 && s->buf[cap - 2] == '\n')) break;
    offset = cap - 1;                         // over the terminating zero byte
    if (!resize_d_string(s, 2 * cap)) break;  // keep what fits
  }
  uint64_t len = strnlen(s->buf, s->capacity);
  if (len == s->capacity) {  // no terminator (cannot happen after fgets)
    len = s->capacity - 1;
    s->buf[len] = '\0';
  }
  if (strip) {
    while (len != 0 && (s->buf[len - 1] == '\r' || s->buf[len - 1] == '\n')) {
      if (s->valid) s->buf[len - 1] = '\0';
      --len;
    }
  }
  s->length = len;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole files

int load_filename_d_string(d_string* s, const char* path) {
  uint64_t size = 0;
  file_own f(open_sized(path, "r", on_open_failure::raise, "load_filename_d_string", &size));
  if (!f || size == 0) return 0;
  return read_sized(s, size, f.get()) >= 0 ? 1 : 0;
}

int read_file_d_string(d_string* s, const char* path) {
  clear_d_string(s);
  uint64_t size = 0;
  file_own f(open_sized(path, "r", on_open_failure::silent, "read_file_d_string", &size));
  if (!f || size == 0) return 0;
  return read_sized(s, size, f.get()) >= 0 ? 1 : 0;
}

int read_whole_file_d_string(d_string* s, const char* path) {
  clear_d_string(s);
  uint64_t size = 0;
  file_own f(open_sized(path, "r", on_open_failure::silent, "read_whole_file_d_string", &size));
  if (!f) return 0;
  if (size == 0) return 1;
  return read_sized(s, size, f.get()) >= 0 ? 1 : 0;
}

uint64_t read_file_size_d_string(d_string* s, const char* path) {
  uint64_t size = 0;
  file_own f(open_sized(path, "r", on_open_failure::silent, "read_file_size_d_string", &size));
  if (!f || size == 0) return 0;
  return read_sized(s, size, f.get()) >= 0 ? size : 0;
}

int load_flat_text_d_string(d_string* s, const char* path) {
  clear_d_string(s);
  uint64_t size = 0;
  file_own f(open_sized(path, "rb", on_open_failure::raise, "load_flat_text_d_string", &size));
  if (!f || size == 0) return 0;
  if (read_sized(s, size, f.get()) < 0) return 0;
  for (uint64_t i = 0; i < s->length; ++i) {
    char& c = s->buf[i];
    if (c == '\0' || c == '\n' || c == '\r') c = ' ';
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Streams

uint64_t fread_d_string(d_string* s, uint64_t n, FILE* stream) {
  clear_d_string(s);
  if (!resize_d_string(s, n + 1)) return 0;
  const uint64_t got = fread_big(s->buf, 1, n, stream);
  s->length = got;
  s->buf[got] = '\0';
  return got;
}

int read_stream_d_string(d_string* s, FILE* stream) {
  clear_d_string(s);
  if (s->capacity < 1024 && !resize_d_string(s, 1024)) return 0;
  int ok = 1;
  for (;;) {
    // Each pass needs 1024 free bytes after length; the capacity checks before the loop and at its
    // end keep that true. A short count does not stop the loop, only a count of 0 does.
    const size_t n = fread(s->buf + s->length, 1, 1024, stream);
    if (n == 0) break;
    s->length += n;
    if (s->capacity < s->length + 1024) {
      const uint64_t doubled = 2 * s->capacity;
      // After 1024 bytes in a 1024-byte buffer both candidates are 2048; after 2048 bytes 3072 are
      // needed and doubling gives 4096.
      const uint64_t want = s->length + 1024 > doubled ? s->length + 1024 : doubled;
      if (!resize_d_string(s, want)) {
        ok = 0;
        break;
      }
    }
  }
  // True only after a failed growth that left the buffer exactly full, since otherwise at least
  // one byte is still free.
  if (s->capacity < s->length + 1 && !resize_d_string(s, s->length + 1)) {
    --s->length;  // keep the terminator inside the buffer
    ok = 0;
  }
  s->buf[s->length] = '\0';
  return ok;
}

// ---------------------------------------------------------------------------
// Lines

int fgets_d_string(d_string* s, FILE* stream) { return read_line(s, stream, true); }

int fgets_keep_d_string(d_string* s, FILE* stream, int strip) {
  return read_line(s, stream, strip != 0);
}

int fgets_bom_d_string(d_string* s, FILE* stream) {
  if (!read_line(s, stream, true)) return 0;
  if (s->length >= 3 && std::memcmp(s->buf, "\xEF\xBB\xBF", 3) == 0) {
    // The + 1 moves the terminator along: length 5 (the mark plus two bytes) moves 3 bytes, and
    // length 3 moves only the zero.
    std::memmove(s->buf, s->buf + 3, s->length - 3 + 1);
    s->length -= 3;
  }
  return 1;
}

uint64_t sgets_d_string(d_string* s, const char* text) {
  clear_d_string(s);
  const char* p = text;
  // Copies whole runs between carriage returns instead of single bytes: "ab\rcd\n" appends ab,
  // then cd, and returns 6. A lone line feed returns 1, so a result of 0 marks the end of the text
  // and a caller can advance by the result.
  while (*p != '\0' && *p != '\n') {
    const char* run = p;
    while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
    if (p > run && !cat_bytes_d_string(s, run, static_cast<uint64_t>(p - run))) break;
    while (*p == '\r') ++p;
  }
  if (*p == '\n') ++p;
  return static_cast<uint64_t>(p - text);
}

int getc_line_d_string(d_string* s, FILE* stream) {
  clear_d_string(s);
  int c;
  while ((c = fgetc(stream)) != EOF) {
    if (c == '\r' || c == '\n') {
      // For a CR LF pair the carriage return ends the line and the line feed stays unread; the
      // next call skips it here because s is still empty.
      if (s->length > 0) return 1;
      continue;  // empty lines are skipped
    }
    if (!add_char_d_string(s, static_cast<char>(c))) return 1;  // keep what fits
  }
  return s->length > 0 ? 1 : 0;
}

int read_last_line_d_string(d_string* s, FILE* stream) {
  const long saved = ftell(stream);
  if (saved < 0 || fseek(stream, 0, SEEK_END) != 0) return 0;
  const long size = ftell(stream);
  if (size < 0 || !resize_d_string(s, 138)) return 0;
  auto read_from = [&](long at) {
    // A successful fseek clears the end-of-file flag, which would otherwise make fgets_d_string
    // return 0 at once.
    if (fseek(stream, at, SEEK_SET) != 0) return 0;
    fgets_d_string(s, stream);
    return fseek(stream, saved, SEEK_SET) == 0 ? 1 : 0;
  };
  if (size == 0) return read_from(0);
  int line_feeds = 0;
  long end = size;
  // The scan runs backwards in blocks of up to 128 bytes, and the second line feed from the end
  // comes just before the wanted line: in "a\nb\n" the feeds are at 3 and 1, so reading starts at
  // 2 and gives b. The count carries over from block to block.
  while (end > 0) {
    const long start = end > 128 ? end - 128 : 0;
    const size_t n = static_cast<size_t>(end - start);
    if (fseek(stream, start, SEEK_SET) != 0) return 0;
    if (fread(s->buf, 1, n, stream) != n) return 0;
    for (size_t i = n; i-- > 0;) {
      if (s->buf[i] == '\n' && ++line_feeds == 2)
        return read_from(start + static_cast<long>(i) + 1);
    }
    end = start;
  }
  return read_from(0);
}

bool read_text_line(FILE* stream, std::string* line, bool strip_cr) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(stream)) != EOF) {
    // Tells an empty line, which consumed a line feed, from a stream with no byte left.
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  while (strip_cr && !line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// ---------------------------------------------------------------------------
// line_file

namespace {

// Leaves lf->stream alone, so an open stream must be closed before. path or mode can be null here
// when new_line_file ran out of memory halfway.
void destroy(line_file* lf) {
  free_d_string(lf->path);
  free_d_string(lf->mode);
  mem_free(lf);
}

// The reference-count rule: frees with a count below 2, else decreases it.
void release(line_file* lf) {
  if (lf->refcount >= 2) {
    ref_drop(lf->refcount);
    return;
  }
  destroy(lf);
}

}  // namespace

line_file* new_line_file() {
  line_file* lf = static_cast<line_file*>(mem_calloc(sizeof(line_file)));
  if (lf == nullptr) return nullptr;
  lf->path = new_d_string(100);
  lf->mode = new_d_string(10);
  if (lf->path == nullptr || lf->mode == nullptr) {
    destroy(lf);
    return nullptr;
  }
  return lf;
}

line_file* open_line_file(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (f == nullptr) return nullptr;
  line_file* lf = new_line_file();
  if (lf == nullptr || copy_d_string(lf->path, path) == nullptr ||
      copy_d_string(lf->mode, mode) == nullptr) {
    // The record receives the stream only after both copies succeed, so on this path f has to be
    // closed separately.
    fclose_file(f);
    if (lf != nullptr) destroy(lf);
    return nullptr;
  }
  lf->stream = f;
  lf->open = 1;
  return lf;
}

int read_line_file(d_string* s, line_file* lf) {
  return lf->open ? fgets_d_string(s, lf->stream) : 0;
}

int close_line_file(line_file* lf) {
  if (!lf->open) return 0;
  const int result = fclose_file(lf->stream);
  lf->stream = nullptr;
  lf->open = 0;
  // The close's result was saved before this, because release may free lf. A record with a
  // non-zero owner id stays allocated, but closed, until free_line_file is called with that id.
  if (lf->owner == 0) release(lf);
  return result;
}

void free_line_file(line_file* lf, int32_t owner) {
  if (lf == nullptr || owner != lf->owner) return;
  // While others hold the record the stream stays open for them; only the last release closes it.
  if (lf->refcount >= 2) {
    ref_drop(lf->refcount);
    return;
  }
  if (lf->open && lf->stream != nullptr) fclose_file(lf->stream);
  destroy(lf);
}
