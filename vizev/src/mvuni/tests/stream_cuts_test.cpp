// The case and punctuation mappings' readers and loaders refuse every prefix
// of a file they accept whole, with a condition raised, both where the
// stream's size is known and where it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvuni/case_mapping.h"
#include "mvuni/uni_punc_mapping.h"
#include "testing/prefix_cuts.h"
#include "testing/stream_bytes.h"

namespace {

std::string case_body() {
  case_mapping* m = new_case_mapping();
  m->lower->data[0x41] = 0x61;
  m->title->data[0x61] = 0x41;
  std::string b = stream_bytes::written([&](FILE* f) { write_case_mapping(f, m); });
  free_case_mapping(m, 0);
  return b;
}

std::string punc_body() {
  uni_punc_mapping* m = new_uni_punc_mapping();
  set_d_int(m->table, 0x2019, 0x27);
  m->pair_count = 1;
  std::string b = stream_bytes::written([&](FILE* f) { write_uni_punc_mapping(f, m); });
  free_uni_punc_mapping(m, 0);
  return b;
}

// The stand-alone file: the container word and the type, then the body.
std::string standalone(uint32_t type, const std::string& body) {
  return stream_bytes::written([&](FILE* f) { write_two_u32(f, BIN_OLD_HEADER, type); }) + body;
}

TEST(MappingStreamCuts, CaseMapping) {
  auto release = [](case_mapping* m) { free_case_mapping(m, m->owner); };
  const std::string body = case_body();
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      body, [](FILE* f) { return read_case_mapping(f); }, release, true, 100));
  prefix_cuts::expect_all_refused(prefix_cuts::check_files(
      standalone(CASE_MAPPING_TYPE, body), [](const char* p) { return load_case_mapping(p); },
      release, 40));
}

TEST(MappingStreamCuts, PunctuationMapping) {
  auto release = [](uni_punc_mapping* m) { free_uni_punc_mapping(m, m->owner); };
  const std::string body = punc_body();
  prefix_cuts::expect_all_refused(prefix_cuts::check(
      body, [](FILE* f) { return read_uni_punc_mapping(f); }, release));
  prefix_cuts::expect_all_refused(prefix_cuts::check_files(
      standalone(UNI_PUNC_MAPPING_TYPE, body),
      [](const char* p) { return load_uni_punc_mapping(p); }, release, 40));
}

}  // namespace
