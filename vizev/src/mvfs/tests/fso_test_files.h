// Byte and file helpers shared by the finite-state tests: the bytes a writer
// produces, readers fed from bytes (a memory stream or an unnamed temporary
// file, whose size a bounded reader knows), a private scratch directory,
// TMPDIR redirection, and unique_ptr deleters for the engine's releases that
// take an owner tag. Header-only; test code only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "testing/stream_bytes.h"

namespace fso_test {

// Deleter for std::unique_ptr calling F(p, p->owner).
template <auto F>
struct release_owned {
  template <class T>
  void operator()(T* p) const noexcept {
    F(p, p->owner);
  }
};

// Deleter for std::unique_ptr calling F(p, 0).
template <auto F>
struct release_zero {
  template <class T>
  void operator()(T* p) const noexcept {
    F(p, 0);
  }
};

// The bytes `write` puts on a memory stream.
inline std::string memfile(const std::function<void(FILE*)>& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write(f);
  fclose_file(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// The bytes `write` puts on an unnamed temporary (regular) file.
inline std::string written_to_file(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  fflush(f);
  std::string out(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  out.resize(fread(out.data(), 1, out.size(), f));
  fclose_file(f);
  return out;
}

// An unnamed temporary file holding `bytes`, rewound (null when none can be
// made). The caller closes it with fclose_file.
inline FILE* file_of(const std::string& bytes) { return stream_bytes::stream_of(bytes); }

// What `reader` makes of `bytes` on a memory stream (one zero byte when
// empty: a memory stream cannot be empty). Null when refused.
template <class T>
T* read_bytes(std::string bytes, T* (*reader)(FILE*)) {
  if (bytes.empty()) bytes.push_back('\0');
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  T* r = reader(in);
  fclose_file(in);
  return r;
}

// What `reader` makes of `bytes` in an unnamed temporary file, whose size the
// reader knows (as it does for resource files). Null when refused.
template <class T>
T* read_file_bytes(const std::string& bytes, T* (*reader)(FILE*)) {
  FILE* f = file_of(bytes);
  if (f == nullptr) return nullptr;
  T* r = reader(f);
  fclose_file(f);
  return r;
}

// n distinct random words over 'a'..'l' of 1 to 9 letters, sorted.
inline std::vector<std::string> random_words(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::set<std::string> set;
  while (set.size() < n) {
    std::string w;
    for (uint32_t len = 1 + rng() % 9; len > 0; --len) w += static_cast<char>('a' + rng() % 12);
    set.insert(w);
  }
  return {set.begin(), set.end()};
}

// An 8-aligned buffer with room before and after, so that an image can be
// moved up and down.
struct arena {
  explicit arena(size_t n) : bytes(n + 3 * 8192, 0) {}
  char* at(size_t offset) {
    uintptr_t p = reinterpret_cast<uintptr_t>(bytes.data()) + offset;
    return reinterpret_cast<char*>((p + 7) & ~uintptr_t{7});
  }
  std::vector<char> bytes;
};

// A private directory for a test's files, removed with its contents at the
// end. path() is empty when no directory could be made.
class scratch_dir {
 public:
  scratch_dir() {
    d_string* name = new_d_string(256);
    if (::temp_dir(name) != nullptr) path_ = get_d_string(name);
    free_d_string(name);
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  // Writes `text` to the file `name` in the directory; returns its path.
  std::string file(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  const std::string& path() const { return path_; }
  // How many entries the directory holds.
  size_t entries() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
};

// Points TMPDIR at a directory for the life of the object.
class tmpdir_env {
 public:
  explicit tmpdir_env(const std::string& dir) {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~tmpdir_env() {
    if (had_)
      setenv("TMPDIR", saved_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  tmpdir_env(const tmpdir_env&) = delete;
  tmpdir_env& operator=(const tmpdir_env&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace fso_test
