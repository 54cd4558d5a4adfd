// case_mapping_build: compiles the engine's case mapping file from the
// Unicode character data.
//
//   case_mapping_build UnicodeData.txt case_mapping.bin
//
// The lower table takes the simple lower-case mapping (field 13) and the
// title table the simple title-case mapping (field 14) of every character of
// the Basic Multilingual Plane. Exit status 0 on success, 1 on failure.
#include <cstdio>

#include "mvuni/case_mapping.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: case_mapping_build UNICODEDATA OUTPUT\n");
    return 2;
  }
  case_mapping* m = load_from_txt_case_mapping(argv[1]);
  if (!m) return 1;
  int ok = save_case_mapping(argv[2], m);
  free_case_mapping(m, 0);
  if (!ok) {
    std::fprintf(stderr, "case_mapping_build: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
