/*
 * Compiles the numeric comparison lines of a term file into a flat table, writes and reads that
 * table, and tests the number at the start of a text against it. The table is three parallel
 * arrays, so index j in the kinds, thresholds and action sets describes one comparison. The
 * builder works through two intermediate files, sorted lines and then lines carrying action-set
 * ids, before it parses anything. Builder and reader both hold the unfinished record in a smart
 * pointer, so an early return frees it, and release it to the caller only when complete.
 */
#include "mvtcat/catmatch/mcat_numeric_matcher.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtcat/catmatch/action_sets.h"
#include "mvtcat/catmatch/catmatch_files.h"

namespace {

// Passes the record's own owner, so the owner test in the free function cannot turn the clean-up
// into a no-op.
struct numeric_free {
  void operator()(mcat_numeric_matcher* m) const { free_mcat_numeric_matcher(m, m->owner); }
};
using numeric_own = std::unique_ptr<mcat_numeric_matcher, numeric_free>;

// With n of 0 the arrays stay null, which the loops over count never touch. After a failure,
// arrays already obtained stay in the record for its holder to free.
bool allocate(mcat_numeric_matcher* m, uint32_t n) {
  if (n == 0) return true;
  m->kinds = static_cast<int32_t*>(mem_calloc(sizeof(int32_t) * n));
  m->thresholds = static_cast<float*>(mem_calloc(sizeof(float) * n));
  m->action_sets = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * n));
  return m->kinds != nullptr && m->thresholds != nullptr && m->action_sets != nullptr;
}

// The comparison kind of a term's prefix: both cases accepted, mixed case
// not.
int32_t kind_of(const char* line) {
  // Both prefixes are seven characters long, and the builder relies on that when it takes the
  // number from offset 7.
  if (strncmp(line, "MVNUMGT", 7) == 0 || strncmp(line, "mvnumgt", 7) == 0)
    return MCAT_NUMERIC_GREATER;
  if (strncmp(line, "MVNUMLT", 7) == 0 || strncmp(line, "mvnumlt", 7) == 0)
    return MCAT_NUMERIC_LESS;
  return 0;
}

}  // namespace

mcat_numeric_matcher* new_mcat_numeric_matcher() {
  return static_cast<mcat_numeric_matcher*>(mem_calloc(sizeof(mcat_numeric_matcher)));
}

void free_mcat_numeric_matcher(mcat_numeric_matcher* m, int32_t owner) {
  if (m == nullptr || m->owner != owner) return;
  // Counts 0 and 1 both mean the last holder, so a new record that nobody has counted is freed at
  // the first call.
  if (m->refcount >= 2) {
    --m->refcount;
    return;
  }
  mem_free(m->kinds);
  mem_free(m->thresholds);
  mem_free(m->action_sets);
  mem_free(m);
}

mcat_numeric_matcher* build_mcat_numeric_matcher(const char* term_file, const char* work_dir,
                                                 int32_t* next_set_id, d_int* set_offsets,
                                                 int32_t* next_list_index, d_int* set_lists) {
  const std::string sorted = std::string(work_dir) + "/numeric.m1.tmp";
  const std::string sets = std::string(work_dir) + "/numeric.m2.tmp";
  if (!catmatch::sort_lines(term_file, sorted.c_str(), 10000000)) return nullptr;
  // Grouping sees the whole sorted file; lines without a numeric prefix are dropped only
  // afterwards, in the loop below.
  if (!build_action_sets_mcat_matcher(sets.c_str(), next_set_id, set_offsets, next_list_index,
                                      set_lists, sorted.c_str(), nullptr, 0))
    return nullptr;
  std::vector<std::string> lines;
  if (!catmatch::read_lines(sets.c_str(), "build_mcat_numeric_matcher", &lines)) return nullptr;
  std::vector<int32_t> kinds;
  std::vector<float> thresholds;
  std::vector<uint32_t> ids;
  for (const std::string& line : lines) {
    const int32_t kind = kind_of(line.c_str());
    // For "MVNUMGT12.5,340" the comma is at 11, so the number is the four characters from 7,
    // "12.5", and the id is 340.
    const size_t comma = line.find(',', 7);
    if (kind == 0 || comma == std::string::npos) continue;
    const std::string number = line.substr(7, comma - 7);
    kinds.push_back(kind);
    thresholds.push_back(static_cast<float>(strtod(number.c_str(), nullptr)));
    ids.push_back(static_cast<uint32_t>(strtol(line.c_str() + comma + 1, nullptr, 10)));
  }
  numeric_own m(new_mcat_numeric_matcher());
  if (!m || !allocate(m.get(), static_cast<uint32_t>(kinds.size()))) return nullptr;
  m->count = static_cast<uint32_t>(kinds.size());
  for (size_t j = 0; j < kinds.size(); ++j) {
    m->kinds[j] = kinds[j];
    m->thresholds[j] = thresholds[j];
    m->action_sets[j] = ids[j];
  }
  return m.release();
}

// The reader expects this same array order. Failures of the single-word writes are not tested one
// by one; the stream's error flag catches them at the end.
int write_mcat_numeric_matcher(FILE* stream, const mcat_numeric_matcher* m) {
  write_u32(stream, MCAT_NUMERIC_MATCHER_TYPE);
  write_u32(stream, MCAT_NUMERIC_MATCHER_VERSION);
  write_u32(stream, m->count);
  for (uint32_t j = 0; j < m->count; ++j) write_u32(stream, static_cast<uint32_t>(m->kinds[j]));
  for (uint32_t j = 0; j < m->count; ++j) write_float(stream, m->thresholds[j]);
  if (m->count > 0 && write_u32_array(stream, m->action_sets, m->count) != m->count) return 0;
  return ferror(stream) ? 0 : 1;
}

mcat_numeric_matcher* read_mcat_numeric_matcher(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0, n = 0;
  if (!read_typed_header(&r, MCAT_NUMERIC_MATCHER_TYPE, MCAT_NUMERIC_MATCHER_VERSION,
                         MCAT_NUMERIC_MATCHER_VERSION, &version, kIncorrectFileType,
                         "Unknown MCAT_NUMERIC_MATCHER version (%u)\n"))
    return nullptr;
  numeric_own m(new_mcat_numeric_matcher());
  if (!m) return nullptr;
  // Each comparison takes 12 bytes, three 4-byte words, and the count is checked against the
  // stream before it sizes the allocation.
  bool ok = sr_read_u32(&r, &n) && sr_check_count(&r, n, 12) && allocate(m.get(), n);
  m->count = ok ? n : 0;
  for (uint32_t j = 0; ok && j < n; ++j) {
    uint32_t k = 0;
    // A kind other than 1 or 2 stops the reading and ends in the same error as a short stream.
    ok = sr_read_u32(&r, &k) && (k == 1 || k == 2);
    m->kinds[j] = static_cast<int32_t>(k);
  }
  for (uint32_t j = 0; ok && j < n; ++j) ok = sr_read_float(&r, &m->thresholds[j]);
  if (ok && n > 0) ok = sr_read_u32_array(&r, m->action_sets, n);
  if (!ok) {
    P_THROWF(MV_ERROR, "Truncated MCAT_NUMERIC_MATCHER data\n");
    return nullptr;
  }
  return m.release();
}

int match_mcat_numeric_matcher(d_int* token_spans, d_int* char_spans, d_string* action_strings,
                               const char* text, const mcat_numeric_matcher* m) {
  if (m == nullptr || text == nullptr) return 0;
  size_t s = 0;
  while (text[s] != 0 && isspace(static_cast<unsigned char>(text[s]))) ++s;
  char* end = nullptr;
  const double value = strtod(text + s, &end);
  // Without a number the outputs are left untouched.
  if (end == text + s) return 0;
  const int32_t first = static_cast<int32_t>(s);
  // The span is inclusive: "  12.5kg" gives first 2 and last 5.
  const int32_t last = static_cast<int32_t>(end - text) - 1;
  // Both sides in single precision: the stored threshold is a float.
  const float v = static_cast<float>(value);
  int held = 0;
  uint64_t at = 0;
  char digits[16];
  for (uint32_t j = 0; j < m->count; ++j) {
    // Both tests are strict, so a value equal to the threshold satisfies neither kind.
    const bool holds = m->kinds[j] == MCAT_NUMERIC_GREATER ? v > m->thresholds[j]
                       : m->kinds[j] == MCAT_NUMERIC_LESS  ? v < m->thresholds[j]
                                                           : false;
    if (!holds) continue;
    // Output places follow the comparisons that hold, not j, so those that fail leave no gaps.
    const uint32_t i = static_cast<uint32_t>(held) * 2;
    set_d_int(char_spans, i, first);
    set_d_int(char_spans, i + 1, last);
    set_d_int(token_spans, i, 0);
    set_d_int(token_spans, i + 1, 0);
    const int len = snprintf(digits, sizeof digits, "%d", static_cast<int32_t>(m->action_sets[j]));
    // The copied length includes the NUL: ids 7 and 340 start at 0 and 2, and the next would start
    // at 6.
    set_bytes_at_d_string(action_strings, at, digits, static_cast<uint64_t>(len) + 1);
    at += static_cast<uint64_t>(len) + 1;
    ++held;
  }
  return held;
}
