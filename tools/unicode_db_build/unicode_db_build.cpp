// unicode_db_build: compiles the engine's Unicode character database from
// the Unicode character data file.
//
//   unicode_db_build UnicodeData.txt unicode_db.bin
//
// Writes the stand-alone binary file (106, 34348273, the body) under a
// temporary name beside the output and renames it into place. Exit status 0
// on success, 1 on failure.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvuni/unicode_db.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unicode_db_build UNICODEDATA OUTPUT\n");
    return 2;
  }
  unicode_db* db = load_from_txt_unicode_db(argv[1]);
  if (!db) return 1;
  std::string tmpl = std::string(argv[2]) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd >= 0) fchmod(fd, 0644);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd), std::remove(name.data());
    free_unicode_db(db, 0);
    std::fprintf(stderr, "unicode_db_build: cannot write %s\n", argv[2]);
    return 1;
  }
  write_two_u32(f, BIN_OLD_HEADER, UNICODE_DB_TYPE);
  int ok = write_unicode_db(f, db);
  if (std::fflush(f) != 0 || std::ferror(f)) ok = 0;
  if (std::fclose(f) != 0) ok = 0;
  free_unicode_db(db, 0);
  if (ok && std::rename(name.data(), argv[2]) != 0) ok = 0;
  if (!ok) {
    std::remove(name.data());
    std::fprintf(stderr, "unicode_db_build: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
