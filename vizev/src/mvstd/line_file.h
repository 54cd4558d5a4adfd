// Reading text files, streams and lines into d_string, and line_file, a
// stream wrapped for line-reading loops.
//
// End-of-file protocol of the line readers (fgets_d_string and variants):
// each call returns 1 with the next line, stripped of its trailing CR and LF
// bytes; a last line without a line feed is returned normally. After a last
// line that ends with a line feed, one more call returns 1 with an empty
// string (that read meets the end), and the call after it returns 0. So an
// empty file gives one empty line, then 0. Callers treat empty lines as
// blank. Lines are read whole whatever their length (the buffer starts at
// 1024 bytes and doubles).
//
// Growth failures are those of resize_d_string (code 2 through the memory
// handler): a string that cannot grow keeps what it has and the reader stops
// with what fits.
//
// Thread safety: a stream and its string are used by one thread at a time.
#ifndef MVSTD_LINE_FILE_H
#define MVSTD_LINE_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

struct d_string;

// ---- whole files ----
// Each opens the file, takes its size from fstat, reads it with one sized
// read (the string is resized to size + 1), sets the length to the bytes
// read with a zero byte after, and closes the file with fclose_file. A
// failed status query gives 0.

// "Unable to open %s." (code 0) and 0 when the file cannot be opened; 0 with
// s untouched for an empty file; 1.
int load_filename_d_string(d_string* s, const char* path);
// s is cleared first; 0 (silently) when the file cannot be opened or is
// empty; 1.
int read_file_d_string(d_string* s, const char* path);
// s is cleared; 0 when the file cannot be opened; 1 (s empty for an empty
// file).
int read_whole_file_d_string(d_string* s, const char* path);
// The file's size in bytes; 0 when it cannot be opened or is empty (s then
// untouched).
uint64_t read_file_size_d_string(d_string* s, const char* path);
// As load_filename_d_string in binary mode with s cleared first; then every
// zero byte, line feed and carriage return becomes a blank (the length is
// kept).
int load_flat_text_d_string(d_string* s, const char* path);

// ---- streams ----

// Clears s, reads up to n bytes; the length (and result) is the number read.
uint64_t fread_d_string(d_string* s, uint64_t n, FILE* stream);
// Clears s and reads the stream to its end (blocks of 1024 bytes; the
// buffer grows geometrically). 1, or 0 when the string cannot grow (s then
// holds what was read).
int read_stream_d_string(d_string* s, FILE* stream);

// ---- lines ----

// Reads one line and strips its trailing CR and LF bytes. 1, or 0 when the
// stream was already at its end or in error (s then unchanged).
int fgets_d_string(d_string* s, FILE* stream);
// The same; the line ends are stripped only when strip is non-zero.
int fgets_keep_d_string(d_string* s, FILE* stream, int strip);
// fgets_d_string, then removes a UTF-8 byte-order mark (EF BB BF) at the
// start of the line, on every line.
int fgets_bom_d_string(d_string* s, FILE* stream);
// One line of a text in memory: clears s and copies the bytes up to a line
// feed (not stored) or the end, dropping every CR. Returns the bytes
// consumed (the line feed included), 0 for an empty text.
uint64_t sgets_d_string(d_string* s, const char* text);
// Reads the next non-empty line byte by byte (CR and LF end a line; empty
// lines are skipped). 1, or 0 at the end with nothing pending.
int getc_line_d_string(d_string* s, FILE* stream);
// Reads the last line of a seekable stream (for a file without a final line
// feed, the line before the last) and restores the stream's position. 1, or
// 0 when the position cannot be told or a seek fails.
int read_last_line_d_string(d_string* s, FILE* stream);

// Reads the next line of the stream into line, without its line feed; with
// strip_cr also without the carriage returns before it. Returns false when
// the stream had no byte left (line then empty), true otherwise, also for an
// empty line: a last line without a line feed is returned, and a final line
// feed gives no empty line after it. The line is read whole whatever its
// length (std::string growth).
bool read_text_line(FILE* stream, std::string* line, bool strip_cr = false);

// ---- line_file ----

struct line_file {
  int32_t refcount;
  int32_t owner;
  int32_t open;    // 1 after a successful open
  d_string* path;  // capacity 100
  d_string* mode;  // capacity 10
  FILE* stream;
};

// An empty, closed record (reference count and owner 0). Null when no
// memory. Release with free_line_file(lf, 0).
line_file* new_line_file();
// Opens path with fopen(path, mode); null when that fails (or no memory).
// Caller owns the new record.
line_file* open_line_file(const char* path, const char* mode);
// fgets_d_string on the stream while open, else 0.
int read_line_file(d_string* s, line_file* lf);
// 0 when not open. Otherwise closes the stream with fclose_file, marks the
// record closed and returns the close's result; a record whose owner id is
// 0 is then also released by the reference-count rule, so with a count
// below 2 it is freed and must not be used again.
int close_line_file(line_file* lf);
// Returns at once when owner differs from the record's owner id; with a
// reference count below 2 closes the stream if open and frees the record;
// otherwise decreases the count. Null allowed.
void free_line_file(line_file* lf, int32_t owner);

#endif  // MVSTD_LINE_FILE_H
