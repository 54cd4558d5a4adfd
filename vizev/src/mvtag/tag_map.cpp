// The tag code map: builder from text files, file form and lookup.
#include "mvtag/tag_map.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Joins two comma-separated text files into an automaton that maps tag names to numbers, and
// saves, reloads and searches it. Building resolves code names through a temporary table, writes
// the resolved lines to a memory buffer and compiles that buffer, while reading takes the compiled
// directory from a stream. Both paths end in wrap, which gives the map its one reference on the
// directory; free_tag_map gives it back.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kNoCode = 16;
constexpr uint32_t kCodeBase = 10000;

// Takes over dir in both outcomes: a failed allocation frees it, so callers must not touch it
// after a null result. The new map starts with a count of 0.
tag_map* wrap(AT_DIR_13* dir) {
  auto* m = static_cast<tag_map*>(std::calloc(1, sizeof(tag_map)));
  if (m == nullptr) {
    free_at_dir_13(dir, 0);
    return nullptr;
  }
  m->dir = dir;
  ++dir->refcount;
  return m;
}

// Splits "a,b" at its first comma; false without one.
bool split(const std::string& line, std::string& a, std::string& b) {
  // For "x,y,z" this gives a = "x" and b = "y,z". Keys of the code table therefore hold no comma,
  // and a map line with a second comma ends as an unknown code.
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return false;
  a.assign(line, 0, comma);
  b.assign(line, comma + 1);
  return true;
}

}  // namespace

void free_tag_map(tag_map* map, int32_t owner) {
  if (map == nullptr || !ref_release_owned(map->refcount, map->owner, owner)) return;
  free_at_dir_13(map->dir, 0);
  std::free(map);
}

tag_map* build_tag_map(const char* map_path, const char* code_path) {
  file_own codes(std::fopen(code_path, "rb"));
  if (!codes) {
    P_THROWF(MV_ERROR, "Unable to open %s.", code_path);
    return nullptr;
  }
  std::unordered_map<std::string, std::string> numbers;
  std::string line, a, b;
  while (read_text_line(codes.get(), &line, true)) {
    if (line.empty()) continue;
    if (!split(line, a, b)) {
      P_THROWF(MV_WARNING, "Incorrect syntax on the line [%s] in file %s", line.c_str(), code_path);
      continue;
    }
    // A code name listed twice keeps its last number.
    numbers[a] = b;
  }
  file_own map(std::fopen(map_path, "rb"));
  if (!map) {
    P_THROWF(MV_ERROR, "Unable to open %s.", map_path);
    return nullptr;
  }
  // The tag lines go to a memory stream instead of a work file.
  std::string work;
  while (read_text_line(map.get(), &line, true)) {
    if (line.empty()) continue;
    if (!split(line, a, b)) {
      P_THROWF(MV_WARNING, "Incorrect syntax on the line [%s] in file %s", line.c_str(), map_path);
      continue;
    }
    auto it = numbers.find(b);
    if (it == numbers.end()) {
      P_THROWF(MV_ERROR, "Unknown tag code %s in file %s", b.c_str(), map_path);
      return nullptr;
    }
    work += a + "," + it->second + "\n";
  }
  // The stream reads the bytes of work in place, so work must stay unchanged and outlive it.
  file_own in(fmemopen(work.data(), work.size(), "r"));
  if (!in) return nullptr;
  AT_L13* aut = build_at_l13_from_lines(in.get(), ',', 65536, 0);
  if (aut == nullptr) return nullptr;
  AT_DIR_13* dir = at_l13_to_at_dir_13(aut, nullptr, 1);
  free_at_l13(aut, 0);
  return dir != nullptr ? wrap(dir) : nullptr;
}

int write_tag_map(FILE* f, const tag_map* map) {
  write_u32(f, TAG_MAP_TYPE);
  write_u32(f, kVersion);
  // The two header writes are not checked one by one; ferror catches their failure here.
  return write_at_dir_13(f, map->dir) && !std::ferror(f);
}

tag_map* read_tag_map(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, TAG_MAP_TYPE, kVersion, kVersion, &version,
                         "Unknown data type in read_tag_map", "Unknown version in read_tag_map"))
    return nullptr;
  AT_DIR_13* dir = read_at_dir_13(f);
  return dir != nullptr ? wrap(dir) : nullptr;
}

tag_map* load_tag_map(const char* path) {
  file_own f = open_typed_file(path, TAG_MAP_TYPE, "%s: cannot open file\n",
                               "%s: incorrect file type (%u)\n");
  return f ? read_tag_map(f.get()) : nullptr;
}

uint32_t lookup_tag_map(uint32_t* code, const char* text, const tag_map* map) {
  *code = kNoCode;
  if (map->dir->values16 != nullptr) return 2;
  uint32_t length = 0;
  const uint32_t v = longest_prefix_at_dir_13(&length, text, map->dir);
  // Stored values are the code plus one, so 0 can mean no code. A stored 10006 gives code 10005
  // and result 5; code 10000 is not above the base and gives 2.
  if (v == MV_NONE || v == 0) return 2;
  *code = v - 1;
  return *code > kCodeBase ? *code - kCodeBase : 2;
}
