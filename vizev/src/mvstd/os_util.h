// Operating-system utilities: file sizes, directory trees created and removed
// in one call, pauses and the wall clock, whole-file locks, reentrant string
// splitting, text-to-number conversion, the process-wide log file and the
// prime table from which hash tables take their bucket counts.
//
// This is the engine's small POSIX layer: sizes come from fstat/stat (64-bit),
// locks are open-file-description fcntl locks over the whole file, and
// directory functions never follow symbolic links when removing.
//
// Paths: both '/' and '\\' separate components (a path written in the
// Windows form is accepted; components are joined with '/').
//
// Thread-safety: everything here is thread-safe except where noted; the log
// file is one process-wide stream guarded by a mutex.
#ifndef MVSTD_OS_UTIL_H
#define MVSTD_OS_UTIL_H

#include <cstdint>
#include <cstdio>

// ---- files and directories ----

// The size of the open file fd (fstat). When fstat fails raises code 0
// "fstat() error\n" and returns 0.
int64_t get_file_size(int fd);
// get_file_size of the stream's descriptor. REQUIRES: fp != nullptr.
int64_t get_stream_size(FILE* fp);
// The size of the file at path (stat). When stat fails raises code 0
// "%s: stat() error\n" with the path and returns 0.
int64_t get_path_size(const char* path);

// Creates the directory path; with all_components nonzero also every missing
// directory along it. New directories get the permission bits mode, less the
// process's file-creation mask (the mask is never changed: it is process-wide
// and other threads rely on it). Returns 0 whatever happened.
int mkdir_path(const char* path, int mode, int all_components);
// As mkdir_path, returning the result of the last creation: 0 when the last
// directory was created, -1 otherwise (also when it existed already).
int mkdir_path_status(const char* path, int mode, int all_components);
// As mkdir_path_status with the system's default permissions (0777 less the
// file-creation mask).
int mkdir_path_keep_mask(const char* path, int all_components);
// Creates every directory of the part of path before its last separator (the
// directory of a file about to be written); nothing when there is none.
void mkdir_parent_path(const char* path);

// Removes the directory path; with recursive nonzero its content first,
// depth first. Symbolic links inside the tree are removed as links, never
// followed. Returns 0 on success, a negative value on the first failure (the
// directory then stays): -1 when path is not a directory or cannot be listed.
int remove_dir(const char* path, int recursive);

// ---- time ----

// Sleeps microseconds / 1000 milliseconds, never less than 100 ms.
void sleep_us(uint32_t microseconds);
// Sleeps 100 ms.
void sleep_default();
// Seconds since the epoch with millisecond resolution.
double get_time_seconds();

// ---- whole-file locks ----

// Locks the whole open file fd. The low four bits of mode select the kind:
// 1 shared, any other value exclusive; bit 0x10 fails at once instead of
// waiting for a conflicting lock. Returns 0 when the lock was taken, -1
// otherwise. Locks belong to the open file description (not the process):
// another open of the same file conflicts even in the same process, and the
// lock goes when the last descriptor of that description is closed.
// REQUIRES: fd is open for reading (shared) or writing (exclusive).
inline constexpr int LOCK_FILE_SHARED = 1;
inline constexpr int LOCK_FILE_EXCLUSIVE = 2;
inline constexpr int LOCK_FILE_NOWAIT = 0x10;
int lock_file(int fd, int mode);
// Releases the lock on fd. Returns 0 or -1.
int unlock_file(int fd);
// The same on the stream's descriptor. REQUIRES: fp != nullptr.
int lock_stream(FILE* fp, int mode);
int unlock_stream(FILE* fp);

// ---- strings and numbers ----

// The reentrant strtok: when text is null the scan resumes at *cursor (a null
// cursor gives null). Leading separators are skipped; the token runs to the
// next separator, which is overwritten with a NUL, and *cursor points after
// it (null when the token ends the text). Returns the token, or null (and
// *cursor null) at the end. REQUIRES: separators and cursor are not null.
char* strtok_reentrant(char* text, const char* separators, char** cursor);
// The token at *cursor up to the first separator, without skipping leading
// separators (empty tokens come out). The separator is overwritten with a NUL
// and *cursor moves after it; without a separator *cursor becomes null and
// the rest is the token. A null *cursor gives null.
char* strsep_reentrant(char** cursor, const char* separators);
// strtod and atof.
double string_to_double(const char* text, char** end);
double atof_string(const char* text);

// The first prime of the engine's 34-entry table strictly greater than n;
// 13845163 for every n from 13845163 up.
uint32_t next_prime(uint32_t n);
inline constexpr uint32_t LARGEST_TABLE_PRIME = 13845163;

// The most buckets that a stored hash table of `count` entries may claim.
// Tables are made with a fixed starting size (up to about a million
// buckets, e.g. the full-text term dictionary's 106,721) or one in
// proportion to what they hold (the next prime above a multiple of the
// count), and are saved as they stand, so a table of few entries may hold
// many buckets. A reader allocates the buckets before it reads the entries:
// a claim above both bounds comes only from a damaged file, and is refused
// before anything is allocated (at most 8 MiB of buckets for a small file).
inline constexpr uint32_t STORED_TABLE_MIN_BUCKET_LIMIT = 1u << 20;
inline uint32_t stored_table_bucket_limit(uint64_t count) {
  const uint64_t limit = count > (uint64_t{1} << 32) ? uint64_t{LARGEST_TABLE_PRIME} : 16 * count;
  return static_cast<uint32_t>(limit < STORED_TABLE_MIN_BUCKET_LIMIT ? STORED_TABLE_MIN_BUCKET_LIMIT
                               : limit > LARGEST_TABLE_PRIME         ? LARGEST_TABLE_PRIME
                                                                     : limit);
}

// ---- the process-wide log file ----

// Opens path for appending when no log is open; returns 1 when a log is open
// afterwards (also when one was open already), else 0.
int open_log_file(const char* path);
// When a log is open, writes the formatted text (resp. the text and a
// newline) and flushes; nothing otherwise.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* text);
// Closes the log when one is open.
void close_log_file();

#endif  // MVSTD_OS_UTIL_H
