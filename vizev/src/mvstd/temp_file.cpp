/*
 * Creates scratch files and directories by building a template that ends in six X characters and
 * letting mkostemp or mkdtemp replace them in place while creating the entry. Name and entry thus
 * come into being in one step, with no gap in which another process could take the name.
 */
#include "mvstd/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mvstd/d_string.h"

const char* temp_base_dir() {
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && v[0] != 0) return v;
  }
  return "/tmp";
}

// Builds base + "/" + leaf + "XXXXXX" into d; false when d cannot grow.
static bool build_template(d_string* d, const char* base, const char* leaf) {
  clear_d_string(d);
  cat_d_string(d, base);
  // A base of "/tmp" gives "/tmp/vizevXXXXXX"; one that already ends in a slash gets no second.
  if (d->length == 0 || d->buf[d->length - 1] != '/') cat_d_string(d, "/");
  cat_d_string(d, leaf);
  cat_d_string(d, "XXXXXX");
  return d->length >= 6 && std::strcmp(d->buf + d->length - 6, "XXXXXX") == 0;
}

int make_temp_file(d_string* name, FILE** fp, int* fd) {
  d_string* path = new_d_string(64);
  if (path == nullptr) return -1;
  if (!build_template(path, temp_base_dir(), "vizev")) {
    free_d_string(path);
    return -1;
  }
  int f = mkostemp(path->buf, O_CLOEXEC);
  if (f < 0) {
    free_d_string(path);
    return -1;
  }
  FILE* stream = nullptr;
  if (fp != nullptr) {
    stream = fdopen(f, "wb");
    if (stream == nullptr) {
      // No stream took over the descriptor, so both it and the new file are removed here.
      close(f);
      unlink(path->buf);
      free_d_string(path);
      return -1;
    }
  }
  if (name != nullptr) copy_d_string(name, path->buf);
  free_d_string(path);
  if (fp != nullptr) {
    *fp = stream;
    if (fd != nullptr) *fd = fileno(stream);
  } else if (fd != nullptr) {
    *fd = f;
  } else {
    close(f);
  }
  return 0;
}

char* make_temp_name(const char* prefix, d_string* name) {
  clear_d_string(name);
  cat_d_string(name, prefix != nullptr ? prefix : "");
  cat_d_string(name, "XXXXXX");
  // The length test also catches a name that could not grow to hold the six characters.
  int f = name->length >= 6 ? mkostemp(name->buf, O_CLOEXEC) : -1;
  if (f < 0) {
    clear_d_string(name);
  } else {
    close(f);
  }
  return name->buf;
}

char* temp_dir(d_string* name) {
  if (!build_template(name, temp_base_dir(), "vizev") || mkdtemp(name->buf) == nullptr) {
    clear_d_string(name);
    return nullptr;
  }
  return name->buf;
}
