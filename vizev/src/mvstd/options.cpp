// Engine global options, compatibility date, checksum files, file and path
// utilities.
#include "mvstd/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

std::atomic<int32_t> log_flag{0};

namespace {

// 0 means that no date is set, and compat_date_allows then accepts everything.
std::atomic<uint32_t> g_compatibility_date{0};
std::atomic<int32_t> g_checksum_check{1};

constexpr const char* kVersionText = "Unknown VIZev version";

constexpr const char* kHelpLines[] = {
    "-pph:\n",
    " Prints the list of available global options\n",
    "-version:\n",
    "  Prints the version of the current system on stdout\n",
    "-CL:\n",
    "  Prints the command line that launched the command\n",
    "-op:\n",
    "  the function don't check whether the function arguments are correct\n",
    "-secure_level N\n",
    "  N=0 : no argument checking\n",
    "  N=1 : simple argument checking\n",
    "  N=2 : more complexe argument checking\n",
    "  N=3 ...\n",
    "-secure_internal N\n",
    "-fd (full debug: secure_level=2 and secure_internal=2).\n",
    "-fd2 (full debug2: secure_level=10 and secure_internal=10).\n",
    "-log:\n",
    "  Prints a log of the function called\n",
    "-traceop OPERATION\n",
    "  traces operations in which operations can be one of\n",
    "   INTER\n",
    "   DET\n",
    "  SUPP_EPSI\n",
    "   MIN\n",
    "   PRUNE\n",
    "traceop_list : displays the list of traceable operations.\n",
    "-tracefunc functionname\n",
    "  traces within a function (if possible) in which functionname is the\n",
    "  name of a function.\n",
    "-tracefunc_list: displays the list of traceable functions.\n",
};

// Reports carry the name pparg_internal even when the scan was started by pparg_scan_internal.
#define RAISE_PPARG(code, ...) \
  p_throwf_at((code), __FILE__, __LINE__, "pparg_internal", __VA_ARGS__)

// One pass over the arguments; marks removed entries in `removed`.
int scan_options(int argc, char** argv, std::vector<char>& removed) {
  // Becomes 2 once the help text has been printed; scanning still goes on to the end.
  int result = 1;
  auto has_next = [&](int i) { return i + 1 < argc && argv[i + 1] != nullptr; };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr || removed[static_cast<size_t>(i)]) continue;
    auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
    bool take_next = false;
    if (is("-pph") || is("-hpup") || is("-puph")) {
      print_global_options(stdout);
      result = 2;
    } else if (is("-version")) {
      printf("pp version: %s\n", "v2.06");
      printf("VAZEREZAR ID: %d\n", static_cast<int>(BIN_OLD_HEADER));
      printf("VIZev version: %s\n", mv_version());
    } else if (is("-CL")) {
      // Entry i is marked only after this loop, so -CL shows itself but not the options handled
      // before it: "prog -log -CL x" prints "prog -CL x".
      for (int k = 0; k < argc; ++k)
        if (argv[k] != nullptr && !removed[static_cast<size_t>(k)]) printf("%s ", argv[k]);
      printf("\n");
    } else if (is("-op") || is("-insecure") || is("-fd") || is("-fd2") || is("-no_valgrind")) {
      // accepted without effect
    } else if (is("-tracefunc")) {
      if (has_next(i)) {
        take_next = true;
        RAISE_PPARG(MV_WARNING, "-tracefunc is deprecated");
      } else {
        RAISE_PPARG(MV_ERROR, "The option -tracefunc should be followed by a function name");
      }
    } else if (is("-tracefunc_list")) {
      RAISE_PPARG(MV_WARNING, "-tracefunc_list is deprecated");
    } else if (is("-traceop")) {
      if (has_next(i)) {
        take_next = true;
        RAISE_PPARG(MV_WARNING, "-traceop is deprecated");
      } else {
        RAISE_PPARG(MV_ERROR, "The option -traceop should be followed by an operation name");
      }
    } else if (is("-traceop_list")) {
      RAISE_PPARG(MV_WARNING, "-traceop_list is deprecated");
    } else if (is("-log")) {
      log_flag = 1;
    } else if (is("-compatibility_date")) {
      if (has_next(i)) {
        take_next = true;
        set_compatibility_date(static_cast<uint32_t>(std::atol(argv[i + 1])));
      } else {
        RAISE_PPARG(MV_ERROR, "Missing argument after the option -compatibility_date");
      }
    } else {
      // Skips the marking below, which is what keeps the argument in the list.
      continue;  // not a global option: kept
    }
    removed[static_cast<size_t>(i)] = 1;
    // Stepping i over the value keeps it from being read as an option itself: in "-traceop -log"
    // both entries go and logging is not turned on.
    if (take_next) removed[static_cast<size_t>(++i)] = 1;
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Options

int pparg_internal(int* argc, char*** argv) {
  // Nothing to scan: the caller's count and list stay untouched.
  if (argc == nullptr || argv == nullptr || *argv == nullptr || *argc <= 0) return 1;
  char** v = *argv;
  std::vector<char> removed(static_cast<size_t>(*argc), 0);
  const int result = scan_options(*argc, v, removed);
  int out = 0;
  // Compacts in place; out never passes i, so no unread entry is overwritten. Entry 0 is never
  // marked, since the scan starts at 1. {"prog", "-log", "a"} becomes {"prog", "a", null} with a
  // count of 2.
  for (int i = 0; i < *argc; ++i)
    if (!removed[static_cast<size_t>(i)]) v[out++] = v[i];
  // Needs the old count to clear the tail, so it must come before *argc is lowered.
  for (int i = out; i < *argc; ++i) v[i] = nullptr;
  *argc = out;
  return result;
}

// Leaves argc and argv as they are, but the options still take effect: help is printed, the date
// and the log flag are set. Calling pparg_internal afterwards on the same arguments applies them
// again.
int pparg_scan_internal(int argc, char** argv) {
  if (argv == nullptr || argc <= 0) return 1;
  std::vector<char> removed(static_cast<size_t>(argc), 0);
  return scan_options(argc, argv, removed);
}

void print_global_options(FILE* stream) {
  for (const char* line : kHelpLines) fputs(line, stream);
}

// ---------------------------------------------------------------------------
// Compatibility date and version

void set_compatibility_date(uint32_t date) { g_compatibility_date = date; }

uint32_t get_compatibility_date() { return g_compatibility_date; }

int compat_date_allows(uint32_t introduced) {
  // Read once, so both tests see the same value even if another thread sets the date. With a date
  // of 5, something introduced at 5 is allowed and at 6 is not.
  const uint32_t d = g_compatibility_date;
  return d == 0 || d >= introduced ? 1 : 0;
}

const char* mv_version() { return kVersionText; }

// ---------------------------------------------------------------------------
// Checksum files

uint32_t mv_checksum_bytes(const void* bytes, uint64_t n, uint32_t sum) {
  // sum + 347 * (each byte + 1), with the remainder taken once per block:
  // a block's terms add up far below 2^64, and the sum of remainders has
  // the remainder of the sum, so the result is the byte-by-byte one. The
  // bytes are added eight at a time in four 16-bit lanes (two bytes to a
  // lane, at most 510 a word), emptied every 128 words before they fill.
  constexpr uint64_t kModulus = 100000000u, kBlock = uint64_t{1} << 24;
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull, kLane = 0xFFFF;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Starting from the earlier sum lets a caller feed a file in pieces, as mv_checksum_filename
  // does, and get the result of a single pass.
  uint64_t total = sum;
  for (uint64_t at = 0; at < n;) {
    const uint64_t start = at, end = std::min(n, at + kBlock);
    uint64_t block = 0;
    while (end - at >= 8) {
      // 128 words put at most 128 * 510 = 65280 in a lane, which fits 16 bits; a 129th could reach
      // 65790 and carry into the next lane.
      const uint64_t words = std::min<uint64_t>((end - at) / 8, 128);
      uint64_t lanes = 0;
      for (uint64_t i = 0; i < words; ++i, at += 8) {
        uint64_t w;
        // memcpy allows p + at to be unaligned. The byte order of the machine does not matter, as
        // the bytes are only added up.
        std::memcpy(&w, p + at, 8);
        lanes += (w & kLow) + ((w >> 8) & kLow);
      }
      block += (lanes & kLane) + ((lanes >> 16) & kLane) + ((lanes >> 32) & kLane) + (lanes >> 48);
    }
    // Takes the up to 7 bytes left over after the last whole word of the block.
    for (; at < end; ++at) block += p[at];
    // end - start supplies the 1 added for each byte. A single byte 65 with a sum of 0 gives (65 +
    // 1) * 347 = 22902.
    total = (total + (block + (end - start)) * 347u) % kModulus;
  }
  return static_cast<uint32_t>(n == 0 ? sum : total);
}

// Rewrites the file with a header in front of its old content, holding the whole content in memory
// meanwhile. Returns 1 when done, 0 on failure.
int mv_make_checksum(const char* path) {
  file_own in(fopen(path, "rb"));
  struct stat st;
  if (!in || fstat(fileno(in.get()), &st) != 0) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // An empty file still asks for one byte, so a null result can only mean that memory ran out.
  std::unique_ptr<uint8_t, mem_free_deleter> bytes(
      static_cast<uint8_t*>(mem_alloc(size == 0 ? 1 : size)));
  if (!bytes) return 0;
  if (fread_big(bytes.get(), 1, size, in.get()) != size) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  in.reset();
  // Write beside the file, then rename over it.
  checked_save save(path);
  FILE* out = save.stream();
  bool ok = out != nullptr;
  if (ok) {
    // mv_checksum_filename expects this order: the magic first, then the sum at offset 4. The sum
    // covers the old content only, not the header.
    write_u32(out, CHECKSUM_MAGIC);
    write_u32(out, mv_checksum_bytes(bytes.get(), size, 0));
    // A short write stops the && before commit is reached.
    ok = fwrite_big(bytes.get(), 1, size, out) == size && save.commit();
  }
  if (!ok) {
    P_THROWF(MV_ERROR, "Unable to write %s.", path);
    return 0;
  }
  return 1;
}

// Returns 2 when the stored sum matches, 0 when it does not, and 1 when the file has no checksum
// header or cannot be opened.
int mv_checksum_filename(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 1;
  }
  uint8_t head[8];
  const size_t got = fread(head, 1, sizeof head, f.get());
  // The length test comes first, so head is not read where fread left it unset.
  if (got < 4 || load_u32(head) != CHECKSUM_MAGIC) return 1;
  // The magic is there but the sum is cut off, which counts as a mismatch, not as a plain file.
  if (got < 8) return 0;
  const uint32_t stored = load_u32(head + 4);
  // The header read has consumed 8 bytes, so the loop below starts at the content. 0 is the same
  // start value that mv_make_checksum uses.
  uint32_t sum = 0;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) sum = mv_checksum_bytes(buf, n, sum);
  return sum == stored ? 2 : 0;
}

void set_checksum_check(int flag) { g_checksum_check = flag; }

int get_checksum_check() { return g_checksum_check; }

// ---------------------------------------------------------------------------
// File utilities

int file_exists(const char* path) {
  // Existing means that it can be opened for reading: a file the process may not read gives 0.
  FILE* f = fopen(path, "r");
  if (f == nullptr) return 0;
  fclose_file(f);
  return 1;
}

int copy_file(const char* source, const char* target) {
  file_own in(fopen(source, "rb"));
  // The source is opened first, so a missing one does not create or empty the target.
  if (!in) return 0;
  file_own out(fopen(target, "wb"));
  if (!out) return 0;
  uint8_t buf[65536];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in.get())) > 0)
    ok = fwrite(buf, 1, n, out.get()) == n;
  // fread returns 0 both at the end and on an error; ferror tells the two apart.
  ok = ok && !ferror(in.get());
  // Buffered bytes may fail to reach the disk only at the close, so its result counts. It stands
  // left of && so that the file is closed even after an earlier failure, and release() prevents a
  // second close.
  ok = fclose_file(out.release()) == 0 && ok;
  // A partial target is not left behind; what it held before was already lost when it was opened
  // for writing.
  if (!ok) remove(target);
  return ok ? 1 : 0;
}

int move_file(const char* source, const char* target) {
  // Copying instead of renaming also works between file systems. The source goes only after the
  // copy, its close included, has succeeded.
  const int ok = copy_file(source, target);
  if (ok) remove(source);
  return ok;
}

// Passes on the result of remove: 0 on success, unlike the copy and move functions, which return
// 1.
int remove_file(const char* path) { return remove(path); }

namespace {

// Independent of the locale: bytes outside A to Z, accented letters included, come back unchanged.
inline int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

int strncase_compare(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int x = ascii_lower(static_cast<unsigned char>(a[i]));
    const int y = ascii_lower(static_cast<unsigned char>(b[i]));
    // The sign gives the order of the lowercased bytes: "Ab" against "aC" gives 'b' - 'c' = -1. A
    // shorter string sorts before its extension, since its ending 0 is the smaller byte.
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

// With no practical limit on the length, the ending 0 stops the comparison, so both strings must
// have one.
int strcase_compare(const char* a, const char* b) { return strncase_compare(a, b, SIZE_MAX); }

void print_date(FILE* stream) {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  // tm_mon counts from 0 and tm_year from 1900. Minutes and seconds are padded to two digits but
  // the hour is not, as in 9:05:07.
  fprintf(stream, "%d/%d/%d %d:%2.2d:%2.2d\n", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
          t.tm_min, t.tm_sec);
}

const char* file_extension_type(const char* name) {
  if (name == nullptr || name[0] == '\0') return "txt";
  const size_t len = std::strlen(name);
  if (name[len - 1] == '/') return "html";
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return "txt";
  // Comparing only four characters, in either case, lets longer extensions match too: ".HTML"
  // gives html here, and ".docx" gives doc below.
  if (strncase_compare(dot, ".htm", 4) == 0) return "html";
  if (strncase_compare(dot, ".xml", 4) == 0) return "xml";
  if (strncase_compare(dot, ".sgm", 4) == 0) return "txt";
  if (strncase_compare(dot, ".pdf", 4) == 0) return "pdf";
  if (strncase_compare(dot, ".rtf", 4) == 0) return "rtf";
  if (strncase_compare(dot, ".doc", 4) == 0) return "doc";
  return "txt";
}

// ---------------------------------------------------------------------------
// Path helpers

namespace {

// A '/' takes precedence and is kept, while a backslash is dropped: "a/b/c" gives "a/b/", but
// "a\b\c" gives "a\b". Empty when there is no separator.
std::string dir_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr) return std::string(path, static_cast<size_t>(slash - path) + 1);
  const char* back = std::strrchr(path, '\\');
  if (back != nullptr) return std::string(path, static_cast<size_t>(back - path));
  return std::string();
}

bool has_separator(const char* s) { return std::strpbrk(s, "/\\") != nullptr; }

}  // namespace

void dir_of_path(d_string* s, const char* path) { copy_d_string(s, dir_of(path).c_str()); }

int join_dir_of_path(d_string* s, const char* base_path, const char* name) {
  std::string d = dir_of(base_path);
  if (!d.empty()) {
    const char sep = d.find('\\') != std::string::npos ? '\\' : '/';
    // Only the backslash form of dir_of comes without its separator, so this puts it back: "a\b\c"
    // joined with "x" gives "a\b\x". With an empty directory the name stands alone.
    if (d.back() != '/' && d.back() != '\\') d.push_back(sep);
  }
  d += name;
  copy_d_string(s, d.c_str());
  return 1;
}

void prepend_dir(d_string* s, const char* directory) {
  // A name that already has a path, relative or absolute, is left as it is.
  if (has_separator(s->buf)) return;
  const bool backslashes =
      std::strchr(directory, '\\') != nullptr && std::strchr(directory, '/') == nullptr;
  // Built in a separate string because s->buf is still being read until copy_d_string replaces it.
  std::string t = directory;
  t.push_back(backslashes ? '\\' : '/');
  t += s->buf;
  copy_d_string(s, t.c_str());
}

int split_named_path(d_string* name, d_string* path, const char* spec, const char* base_path) {
  std::string dir;
  // Stays 0 when base_path yields no directory. An empty dir cannot tell this, as a base of "/b"
  // has an empty dir and the separator '/'.
  char sep = 0;
  if (base_path != nullptr) {
    const size_t blen = std::strlen(base_path);
    if (const char* slash = std::strrchr(base_path, '/')) {
      dir.assign(base_path, static_cast<size_t>(slash - base_path));
      sep = '/';
    } else if (const char* back = std::strrchr(base_path, '\\');
               back != nullptr &&
               ((blen > 1 && base_path[1] == ':') || (blen > 2 && base_path[2] == '\\'))) {
      // Backslashes count only in a base such as "C:\d\f", or one with a backslash as its third
      // character; otherwise the base is ignored.
      dir.assign(base_path, static_cast<size_t>(back - base_path));
      sep = '\\';
    }
  }
  // The first colon splits, so later ones stay in the path: "a:C:\x" gives the name "a" and the
  // path "C:\x".
  const char* colon = std::strchr(spec, ':');
  if (colon == nullptr) {
    // Without a colon the whole spec is the name, and path is not touched.
    copy_d_string(name, spec);
    return 0;
  }
  copy_d_string(name, std::string(spec, static_cast<size_t>(colon - spec)).c_str());
  std::string rest = colon + 1;
  // Only a bare file name is placed beside the base: "a:f" with the base "d/b" gives "d/f", while
  // "a:e/f" keeps "e/f".
  if (sep != 0 && !has_separator(rest.c_str())) rest = dir + sep + rest;
  copy_d_string(path, rest.c_str());
  return 1;
}

uint8_t* new_accent_table() {
  static constexpr uint8_t kAccented[] = {209, 193, 192, 194, 196, 201, 200, 202,
                                          203, 205, 204, 206, 207, 238, 211, 210,
                                          212, 214, 218, 217, 219, 220, 216};
  static_assert(sizeof kAccented == 23);
  // One entry for each byte value, zeroed, so that a byte can index it directly. The caller owns
  // the table; null when no memory.
  uint8_t* t = static_cast<uint8_t*>(mem_calloc(256));
  if (t == nullptr) return nullptr;
  for (uint8_t b : kAccented) t[b] = 1;
  return t;
}

void lowercase_plain_word(char* target, const char* word, const uint8_t* table) {
  // The whole word is examined before anything is written, because a single marked byte anywhere
  // stops the lowercasing of all its letters. A null table marks nothing.
  bool upper = false, marked = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p != 0; ++p) {
    upper = upper || (*p >= 'A' && *p <= 'Z');
    marked = marked || (table != nullptr && table[*p] != 0);
  }
  const bool lower = upper && !marked;
  size_t i = 0;
  // The length does not change, so target needs room for the word and its ending 0. Each byte is
  // read before its place is written, so target may be word itself.
  for (; word[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    target[i] = static_cast<char>(lower ? ascii_lower(c) : c);
  }
  target[i] = '\0';
}
