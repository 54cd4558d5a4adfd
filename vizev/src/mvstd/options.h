// Engine global options, the compatibility date, checksum files and small
// file and path utilities.
//
// Global options are parsed from a program's argument vector and removed
// from it (pparg_internal) or only scanned (pparg_scan_internal):
// "-compatibility_date D", "-log", "-version", "-CL", the help options
// "-pph", "-hpup", "-puph", and options accepted without effect ("-op",
// "-insecure", "-fd", "-fd2", "-no_valgrind"); the deprecated trace options
// raise warnings. Every other argument stays in place, in order.
//
// The compatibility date (yyyymmdd, 0 = unset) selects the layout that the
// engine's versioned writers emit: a layout introduced on date D is written
// when the date is 0 or at least D (compat_date_allows). Readers never
// consult it.
//
// Checksum files carry a header (magic CHECKSUM_MAGIC, then the checksum of
// the content) so that resource loaders detect damaged files; the checksum
// detects damage, it is not a protection.
//
// Thread safety: the process-wide values are atomics, set during start-up
// before engine work begins and read afterwards.
#ifndef MVSTD_OPTIONS_H
#define MVSTD_OPTIONS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;

// 1 after the option "-log": trace lines go to standard error.
extern std::atomic<int32_t> log_flag;

inline constexpr uint32_t CHECKSUM_MAGIC = 1212121212;

// ---- options ----

// Scans argv[1 .. *argc-1], acts on each global option, removes the options
// and their arguments, squeezes the vector (keeping the order of the others,
// with a null after the last) and lowers *argc. Nothing when either address
// is null. Option errors and deprecations are raised through the handler
// (function name "pparg_internal"); when it returns the scan goes on.
// Returns 1, or 2 when a help option printed the help text: a program then
// ends with status 0 (library code never ends the process itself).
int pparg_internal(int* argc, char*** argv);
// The same scan with the same effects and output, leaving the vector as it
// is. Returns as pparg_internal.
int pparg_scan_internal(int argc, char** argv);
// Prints the help text of the global options on the stream.
void print_global_options(FILE* stream);

// ---- compatibility date and version ----

void set_compatibility_date(uint32_t date);
uint32_t get_compatibility_date();
// 1 when a layout introduced on `introduced` (yyyymmdd) is to be written:
// the date is unset (0) or not before it.
int compat_date_allows(uint32_t introduced);
// The version text ("Unknown VIZev version").
const char* mv_version();

// ---- checksum files ----

// Rewrites path as a checksum file (magic, checksum, then the former bytes).
// The new content is written to a temporary file in the same directory and
// renamed over path, so a failure leaves the old file intact. Returns 1; on
// failure raises code 0 "Unable to open %s." or "Unable to write %s." and
// returns 0.
int mv_make_checksum(const char* path);
// 2 when the file starts with the magic and its stored checksum matches the
// rest; 0 when it starts with the magic and they differ; 1 when it does not
// start with the magic. A file that cannot be opened raises code 0
// "Unable to open %s." and gives 1.
int mv_checksum_filename(const char* path);
// The checksum of n bytes: for each byte b, sum = (sum + b*347 + 347) mod
// 100,000,000 in unsigned 32-bit arithmetic; `sum` carries a running value.
uint32_t mv_checksum_bytes(const void* bytes, uint64_t n, uint32_t sum);
// The checksum check of resource loaders: 1 (on) at start.
void set_checksum_check(int flag);
int get_checksum_check();

// ---- file utilities ----

// 1 when the file opens for reading, else 0.
int file_exists(const char* path);
// Copies source to target byte for byte. 1, or 0 when either cannot be
// opened or a read or write fails (a partial target is removed).
int copy_file(const char* source, const char* target);
// copy_file, then removes the source when the copy succeeded; its result.
int move_file(const char* source, const char* target);
// remove(path); its result.
int remove_file(const char* path);
// strncmp / strcmp ignoring the case of ASCII letters.
int strncase_compare(const char* a, const char* b, size_t n);
int strcase_compare(const char* a, const char* b);
// Prints the local date and time as "%d/%d/%d %d:%2.2d:%2.2d\n" (month,
// day, year, hour, minute, second).
void print_date(FILE* stream);
// The kind of a document by its name: "txt", "html", "xml", "pdf", "rtf" or
// "doc" (constant texts). Null or empty names give "txt".
const char* file_extension_type(const char* name);

// ---- path helpers (resource lists) ----

// s becomes the path up to and including its last slash; without a slash,
// up to (not including) its last backslash; otherwise empty.
void dir_of_path(d_string* s, const char* path);
// s becomes the directory of base_path, a separator when it does not end
// with one (a backslash when the directory holds one, else a slash), then
// name; or name alone when base_path has no directory. Returns 1.
int join_dir_of_path(d_string* s, const char* base_path, const char* name);
// When s holds neither slash nor backslash, s becomes directory, a
// separator and the old text; otherwise s is unchanged. The separator is a
// slash, or a backslash for a directory written with backslashes only.
void prepend_dir(d_string* s, const char* directory);
// Splits a "name:path" text: name receives the text up to the first colon
// (all of it when there is none, and 0 is returned). path receives the
// text after the colon, prefixed with the directory of base_path and its
// separator when base_path has one and the text holds neither slash nor
// backslash. Returns 1. base_path may be null.
int split_named_path(d_string* name, d_string* path, const char* spec, const char* base_path);
// A zero-filled 256-byte table with 1 at the 23 accented capitals of the
// Latin-1 code page (and one small i with circumflex). Null when no memory;
// the caller frees it with mem_free.
uint8_t* new_accent_table();
// Copies word to target, lower-casing A..Z when the word holds at least one
// of them and no byte marked in table; otherwise unchanged. The target ends
// with a zero byte. REQUIRES: target has strlen(word) + 1 bytes.
void lowercase_plain_word(char* target, const char* word, const uint8_t* table);

#endif  // MVSTD_OPTIONS_H
