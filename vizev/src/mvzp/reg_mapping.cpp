// REG_MAPPING: fixed-width integer map over a bit vector.
#include "mvzp/reg_mapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

using map_own = std::unique_ptr<REG_MAPPING, free_fn<free_reg_mapping>>;
// This exceeds every real cost, since a usable layout needs at most count x 32 bits. The
// comparisons in build_reg_mapping therefore discard an unusable layout without a separate test.
constexpr uint64_t IMPOSSIBLE = UINT64_MAX;

// Zero counts as one bit, so a nonempty table never gets width 0, which slope_width reserves for
// failure. 0 gives 1, 5 gives 3.
inline uint32_t bits64(uint64_t x) {
  return x == 0 ? 1 : 64 - static_cast<uint32_t>(__builtin_clzll(x));
}

// floor(i x slope) for a validated slope (finite, 0 <= slope <= 2^32).
inline int64_t line(uint32_t i, double slope) {
  const double p = std::floor(static_cast<double>(i) * slope);
  // With i near 2^32 and slope up to 2^32 the product can pass the int64_t range, where the
  // conversion is undefined. The clamp comes first, and INT64_MAX still leaves room to subtract it
  // from a 32-bit value.
  return p < 9.0e18 ? static_cast<int64_t>(p) : INT64_MAX;
}

inline bool usable_slope(double s) { return std::isfinite(s) && s >= 0 && s <= 4294967296.0; }

// Width of the slope layout (unsigned unless negative corrections exist);
// 0 when the layout cannot hold the values.
uint32_t slope_width(const uint32_t* values, uint32_t count, double slope, bool allow_signed,
                     bool* any_negative) {
  if (!usable_slope(slope)) return 0;
  uint32_t w = 0;
  bool neg = false;
  for (uint32_t i = 0; i < count; ++i) {
    // The field holds the distance from the line. For values 0, 3, 5, 9 and slope 2.5 the line
    // gives 0, 2, 5, 7, the distances are 0, 1, 0, 2 and the width is 2.
    const int64_t d = static_cast<int64_t>(values[i]) - line(i, slope);
    if (d < 0) {
      if (!allow_signed) return 0;
      neg = true;
    }
    w = std::max(w, bits64(static_cast<uint64_t>(d < 0 ? -d : d)));
  }
  // One extra bit holds the sign, and it is paid for by every field as soon as a single distance
  // is negative.
  if (neg) ++w;
  if (any_negative) *any_negative = neg;
  // Fields are read back as 32-bit words, so a wider distance rules the layout out.
  return w <= 32 ? w : 0;
}

uint32_t direct_width(const uint32_t* values, uint32_t count) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < count; ++i) w = std::max(w, bits_of_u32(values[i]));
  return w;
}

REG_MAPPING* refuse_size() {
  P_THROWF(MV_ERROR, "Invalid mapping size.\n");
  return nullptr;
}

// A map of the given layout with its fields written.
REG_MAPPING* make_map(const uint32_t* values, uint32_t count, int32_t type, double slope,
                      uint32_t w, bool is_signed) {
  // A width of 0 is how slope_width reports failure, so the builders pass it on unchecked and it
  // is refused here. The product is taken in 64 bits because bit positions are uint32_t; once it
  // passes, count * w and the running pos cannot wrap.
  if (count == 0 || w == 0 || uint64_t{count} * w > UINT32_MAX) return refuse_size();
  // The owner frees the partly filled record on each early return; release() at the end hands it
  // to the caller.
  map_own m(new_reg_mapping());
  if (!m) return nullptr;
  m->type = type;
  m->count = count;
  m->width = w;
  m->is_signed = is_signed ? 1 : 0;
  if (type == REG_MAPPING_LINEAR) {
    m->slopes = static_cast<double*>(mem_alloc(sizeof(double)));
    if (m->slopes == nullptr) return nullptr;
    m->slopes[0] = slope;
    m->nslopes = 1;
  }
  m->fields = new_bit_vector(count * w);
  if (m->fields == nullptr) return nullptr;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i, pos += w) {
    if (type == REG_MAPPING_DIRECT) {
      write_bits_bit_vector(m->fields, pos, w, values[i]);
      continue;
    }
    const int64_t d = static_cast<int64_t>(values[i]) - line(i, slope);
    if (is_signed) {
      // Signed fields are sign and magnitude, not two's complement: the sign bit comes first, then
      // w - 1 magnitude bits. A distance of -3 with w = 3 is stored as 1 followed by 11.
      // value_reg_mapping has to read the same layout.
      set_bit_bit_vector(m->fields, pos, d < 0 ? 1 : 0);
      if (w > 1)
        write_bits_bit_vector(m->fields, pos + 1, w - 1, static_cast<uint32_t>(d < 0 ? -d : d));
    } else {
      // No distance is negative here, because slope_width either refused negatives or reported
      // them through is_signed.
      write_bits_bit_vector(m->fields, pos, w, static_cast<uint32_t>(d));
    }
  }
  return m.release();
}

// 1 when the record's fields allow every value read to stay in range.
int valid_map(const REG_MAPPING* m) {
  if (m->type != REG_MAPPING_DIRECT && m->type != REG_MAPPING_LINEAR) return 0;
  // value_reg_mapping picks its path by type alone and then reads slopes[0], so a linear map must
  // have exactly one slope and a direct map none.
  if (m->nslopes != (m->type == REG_MAPPING_LINEAR ? 1u : 0u)) return 0;
  if (m->nslopes && (m->slopes == nullptr || !usable_slope(m->slopes[0]))) return 0;
  if (m->width < 1 || m->width > 32 || m->fields == nullptr) return 0;
  // The fields must cover count x width bits. The product is formed in 64 bits so that large
  // counts from a file or image cannot wrap and pass.
  if (uint64_t{m->count} * m->width > uint64_t{m->fields->nbytes} * 8) return 0;
  return 1;
}

}  // namespace

REG_MAPPING* new_reg_mapping() {
  // Zeroed memory leaves slopes and fields null, so a record abandoned halfway holds no stray
  // pointers when free_reg_mapping runs.
  REG_MAPPING* m = static_cast<REG_MAPPING*>(mem_calloc(sizeof(REG_MAPPING)));
  if (m == nullptr) return nullptr;
  m->unused_word = MV_NONE;
  m->type = static_cast<int32_t>(MV_NONE);
  return m;
}

// For maps that own their slopes and fields. Image wrappers go to free_reg_mapping_wrapper
// instead, because their slopes lie inside the image.
void free_reg_mapping(REG_MAPPING* m) {
  if (m == nullptr) return;
  free_bit_vector(m->fields);
  mem_free(m->slopes);
  mem_free(m);
}

int check_reg_mapping(const REG_MAPPING*) { return 1; }

int verify_reg_mapping(const REG_MAPPING* map) { return map != nullptr && valid_map(map); }

// ---- estimates ----

double min_slope(const uint32_t* values, uint32_t count) {
  double s = MV_NONE;
  bool any = false;
  for (uint32_t i = 1; i < count; ++i)
    if (values[i] != 0) {
      // The smallest ratio keeps the line at or below every nonzero value, which is what lets
      // min-slope fields be unsigned. Zeros are skipped here but still count in slope_width: for
      // 0, 0, 4 the slope is 2, the line gives 2 at index 1, and the layout is refused.
      const double r = static_cast<double>(values[i]) / i;
      if (!any || r < s) s = r;
      any = true;
    }
  return s;
}

double mean_slope(const uint32_t* values, uint32_t count) {
  double sum = 0;
  uint32_t k = 0;
  for (uint32_t i = 1; i < count; ++i)
    if (values[i] != 0) {
      sum += static_cast<double>(values[i]) / i;
      ++k;
    }
  // With no nonzero value after index 0 the slope is 0, so the line is flat and the distances are
  // the values themselves.
  return k ? sum / k : 0;
}

// Costs count field bits only; the 64 bits of a linear map's slope are not included.
uint64_t direct_cost(const uint32_t* values, uint32_t count) {
  return uint64_t{count} * direct_width(values, count);
}

uint64_t min_slope_cost(const uint32_t* values, uint32_t count) {
  const uint32_t w = slope_width(values, count, min_slope(values, count), false, nullptr);
  return w ? uint64_t{count} * w : IMPOSSIBLE;
}

uint64_t mean_slope_cost(const uint32_t* values, uint32_t count) {
  const uint32_t w = slope_width(values, count, mean_slope(values, count), true, nullptr);
  return w ? uint64_t{count} * w : IMPOSSIBLE;
}

// ---- builders ----

REG_MAPPING* build_direct_reg_mapping(const uint32_t* values, uint32_t count) {
  return make_map(values, count, REG_MAPPING_DIRECT, 0, direct_width(values, count), false);
}

REG_MAPPING* build_min_slope_reg_mapping(const uint32_t* values, uint32_t count) {
  const double s = min_slope(values, count);
  return make_map(values, count, REG_MAPPING_LINEAR, s,
                  slope_width(values, count, s, false, nullptr), false);
}

REG_MAPPING* build_mean_slope_reg_mapping(const uint32_t* values, uint32_t count) {
  const double s = mean_slope(values, count);
  bool neg = false;
  // This stays a statement of its own because argument evaluation order is unspecified: inside the
  // make_map call, neg could be read before slope_width stores it.
  const uint32_t w = slope_width(values, count, s, true, &neg);
  return make_map(values, count, REG_MAPPING_LINEAR, s, w, neg);
}

REG_MAPPING* build_reg_mapping(const uint32_t* values, uint32_t count) {
  if (count == 0) return refuse_size();
  const uint64_t a = direct_cost(values, count);
  const uint64_t b = min_slope_cost(values, count);
  const uint64_t c = mean_slope_cost(values, count);
  // Direct wins ties, and min slope wins a tie with mean slope. For 0, 3, 5, 9 direct costs 4 x 4
  // = 16 bits and min slope 4 x 2 = 8. The mean slope 2.83 leaves distances 0, 1, 0, 1 and costs
  // 4, so it is chosen.
  if (c >= a && b >= a) return build_direct_reg_mapping(values, count);
  if (c < b) return build_mean_slope_reg_mapping(values, count);
  return build_min_slope_reg_mapping(values, count);
}

uint32_t value_reg_mapping(uint32_t i, const REG_MAPPING* m) {
  // i must be below count; it is not checked here.
  const uint32_t pos = i * m->width;
  if (m->type != REG_MAPPING_LINEAR) return get_bits_bit_vector(m->fields, pos, m->width);
  const int32_t f = read_int_bit_vector(m->fields, pos, m->width, m->is_signed ? 1 : 0);
  const int64_t base = line(i, m->slopes[0]);
  return static_cast<uint32_t>(
      static_cast<uint64_t>(base) +
      (m->is_signed ? static_cast<uint64_t>(int64_t{f}) : uint64_t{static_cast<uint32_t>(f)}));
}

// ---- body ----

int write_reg_mapping(FILE* file, const REG_MAPPING* m) {
  write_u32(file, 0);
  write_u32(file, static_cast<uint32_t>(m->type));
  write_u32(file, m->nslopes);
  for (uint32_t i = 0; i < m->nslopes; ++i) {
    uint64_t bits;
    // The slope is written as its exact bit pattern, so it reads back without rounding.
    std::memcpy(&bits, &m->slopes[i], 8);
    write_u64_le(file, bits);
  }
  write_u32(file, m->count);
  write_u32(file, m->width);
  write_u32(file, m->is_signed);
  // Results of the earlier writes are not looked at one by one; the stream's error flag is sticky
  // and reports them here.
  return write_bit_vector(file, m->fields) && !std::ferror(file);
}

REG_MAPPING* read_reg_mapping(FILE* file) {
  auto refuse = []() -> REG_MAPPING* {
    P_THROWF(MV_ERROR, "Invalid REG_MAPPING body.\n");
    return nullptr;
  };
  stream_reader r = make_stream_reader(file);
  uint32_t first = 0, type = 0, k = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || !sr_read_u32(&r, &k) || k > 1)
    return refuse();
  map_own m(new_reg_mapping());
  if (!m) return nullptr;
  m->unused_word = first;
  m->type = static_cast<int32_t>(type);
  if (k) {
    m->slopes = static_cast<double*>(mem_alloc(sizeof(double)));
    if (m->slopes == nullptr) return nullptr;
    if (!sr_read_double(&r, &m->slopes[0])) return refuse();
    m->nslopes = 1;
  }
  if (!sr_read_u32(&r, &m->count) || !sr_read_u32(&r, &m->width) || !sr_read_u32(&r, &m->is_signed))
    return refuse();
  // The bit vector is read straight from file, so this depends on r having taken no bytes beyond
  // the values it returned.
  m->fields = read_bit_vector(file);
  if (m->fields == nullptr) return nullptr;
  // Type, slope count, width and count all come from the stream, and they can be checked against
  // the vector's size only once it is loaded.
  if (!valid_map(m.get())) return refuse();
  return m.release();
}

// ---- text forms ----

REG_MAPPING* reg_mapping_of_file(FILE* file) {
  std::vector<uint32_t> values;
  char line_buf[1024];
  while (std::fgets(line_buf, sizeof line_buf, file)) {
    unsigned idx, val;
    if (std::sscanf(line_buf, "%u %u", &idx, &val) != 2) continue;
    // Indices must run 0, 1, 2, ... in file order, so a gap, a repeat or a swapped pair ends the
    // read. Lines without two numbers are skipped and do not count.
    if (idx != values.size()) {
      P_THROWF(MV_ERROR, "put_map_file_in_tab: the input numbers should be from 0 to N\n");
      return nullptr;
    }
    values.push_back(val);
  }
  // A file with no pairs arrives with count 0, which build_reg_mapping refuses before touching the
  // data pointer.
  return build_reg_mapping(values.data(), static_cast<uint32_t>(values.size()));
}

void display_reg_mapping(FILE* file, const REG_MAPPING* m, int mode) {
  p_diag("mapping of type REG_MAPPING\n");
  if (mode == 1) {
    p_diag("tp=1: the mapping is implemented by an simple array.\n");
    std::fprintf(file, "Nb elements: %d\n", static_cast<int>(m->count));
    std::fprintf(file, "Mapping type: %d ", m->type);
    for (uint32_t i = 0; i < m->count; ++i)
      std::fprintf(file, "%d,%d\n", static_cast<int>(i), static_cast<int>(value_reg_mapping(i, m)));
    return;
  }
  // Mode 2 prints the parameters and the values, mode 3 the parameters only; other modes stop
  // after the diagnostic line.
  if (mode != 2 && mode != 3) return;
  std::fprintf(file, "Nb elements: %d\n", static_cast<int>(m->count));
  std::fprintf(file, "Mapping type: %d ", m->type);
  std::fprintf(file, "%s", m->type == REG_MAPPING_DIRECT ? "(Identity)" : "(linear)");
  std::fprintf(file, "\n");
  std::fprintf(file, "Element length (in bits): %d\n", static_cast<int>(m->width));
  std::fprintf(file, m->is_signed ? "The list of corrections is signed\n"
                                  : "The list of corrections is not signed\n");
  if (mode == 2)
    for (uint32_t i = 0; i < m->count; ++i)
      std::fprintf(file, "%d,%d\n", static_cast<int>(i), static_cast<int>(value_reg_mapping(i, m)));
}

namespace {

// Parses "digits, non-digits, digits" at the start of a line.
bool parse_pair(const char* s, uint64_t* a, uint64_t* b) {
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  *a = 0;
  while (std::isdigit(static_cast<unsigned char>(*s)))
    *a = *a * 10 + static_cast<uint64_t>(*s++ - '0');
  while (*s && !std::isdigit(static_cast<unsigned char>(*s))) ++s;
  // A line such as "12\n" ends here: the newline is skipped as a separator and no second number
  // follows. *a has already been written by then.
  if (!*s) return false;
  *b = 0;
  while (std::isdigit(static_cast<unsigned char>(*s)))
    *b = *b * 10 + static_cast<uint64_t>(*s++ - '0');
  return true;
}

}  // namespace

double last_ratio_file(FILE* file) {
  char buf[1024];
  double r = 0;
  uint64_t a, b;
  while (std::fgets(buf, sizeof buf, file))
    if (parse_pair(buf, &a, &b) && a != 0 && b != 0)
      r = static_cast<double>(b) / static_cast<double>(a);
  return r;
}

void print_residuals_file(FILE* out, FILE* in) {
  std::vector<uint32_t> values;
  char buf[1024];
  uint64_t a, b;
  while (std::fgets(buf, sizeof buf, in)) {
    // The index sizes the table, so this bound keeps one line with a huge index from forcing a
    // huge allocation.
    if (!parse_pair(buf, &a, &b) || a > (uint64_t{1} << 26)) continue;
    // Indices may come in any order. Gaps are filled with 0, which min_slope ignores, and a
    // repeated index keeps its last value.
    if (a >= values.size()) values.resize(a + 1, 0);
    values[a] = static_cast<uint32_t>(b);
  }
  if (values.empty()) return;
  const double s = min_slope(values.data(), static_cast<uint32_t>(values.size()));
  // Index 0 is left out because the ratio divides by i, and the last entry is not printed either.
  // The line is rounded to nearest here, while stored fields use floor, so a residual can differ
  // from the field by one.
  for (uint32_t i = 1; i + 1 < values.size(); ++i)
    std::fprintf(out, "%d\t%d\t%f\n", static_cast<int>(i),
                 static_cast<int>(static_cast<int64_t>(values[i]) - std::llround(s * i)),
                 static_cast<double>(values[i]) / i);
}

// ---- images ----

uint64_t serialized_size_reg_mapping(const REG_MAPPING* m) {
  // The terms follow the image order: record, slopes, bit vector, each part padded to 8. Both
  // serializers must keep to the same order and padding.
  return align8(sizeof(REG_MAPPING)) + align8(8 * uint64_t{m->nslopes}) +
         (m->fields ? serialized_size_bit_vector(m->fields) : 0);
}

uint64_t serialize_reg_mapping(void* dst, const REG_MAPPING* m) {
  char* t = static_cast<char*>(dst);
  // Pointers are changed in a local copy, so the source map stays untouched; the record is stored
  // once both addresses are known.
  REG_MAPPING rec = *m;
  uint64_t off = align8(sizeof(REG_MAPPING));
  rec.slopes = m->nslopes ? reinterpret_cast<double*>(t + off) : nullptr;
  off += copy_padded(t + off, m->slopes, 8 * uint64_t{m->nslopes});
  if (m->fields) {
    rec.fields = reinterpret_cast<bit_vector*>(t + off);
    off += serialize_bit_vector(t + off, m->fields);
  }
  std::memcpy(t, &rec, sizeof rec);
  return off;
}

uint64_t serialize_to_file_reg_mapping(FILE* file, const REG_MAPPING* m) {
  const int64_t pos = image_file_position(file);
  if (pos < 0) return 0;
  REG_MAPPING rec = *m;
  uint64_t off = align8(sizeof(REG_MAPPING));
  // Both file positions are worked out before anything is written, so the image goes out front to
  // back without seeking.
  rec.slopes = m->nslopes ? reinterpret_cast<double*>(static_cast<uintptr_t>(pos) + off) : nullptr;
  off += align8(8 * uint64_t{m->nslopes});
  if (m->fields) rec.fields = reinterpret_cast<bit_vector*>(static_cast<uintptr_t>(pos) + off);
  if (!write_padded(file, &rec, sizeof rec) ||
      !write_padded(file, m->slopes, 8 * uint64_t{m->nslopes}))
    return 0;
  // The bit vector must start exactly at the position stored in rec.fields, so nothing may be
  // written between the slopes and this call.
  if (m->fields && serialize_to_file_bit_vector(file, m->fields) == 0) return 0;
  return serialized_size_reg_mapping(m);
}

REG_MAPPING* offset_pointers_reg_mapping_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool) {
  if (!image_check(r, record, sizeof(REG_MAPPING), 8)) return image_refuse(), nullptr;
  REG_MAPPING rec;
  std::memcpy(&rec, record, sizeof rec);
  const void *slopes, *fields;
  // The slope count is limited before it is used to size the range being rebased. A null fields
  // pointer is refused because every map needs its vector.
  if (rec.nslopes > 1 ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.slopes), rec.nslopes, 8, 8, &slopes) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.fields), 1, sizeof(bit_vector), 8,
                    &fields) ||
      fields == nullptr)
    return image_refuse(), nullptr;
  bit_vector* bv = offset_pointers_bit_vector_with_plmr(fields, r, pool);
  if (bv == nullptr) return nullptr;
  REG_MAPPING* w = new_image_record<REG_MAPPING>(pool);
  if (w == nullptr) {
    // Only heap shells are freed on failure; memory taken from a pool stays with the pool.
    if (!pool) free_bit_vector_shell(bv);
    return nullptr;
  }
  *w = rec;
  // The slope stays in the image, so the image must outlive the wrapper.
  w->slopes = const_cast<double*>(static_cast<const double*>(slopes));
  w->fields = bv;
  // valid_map reads slopes[0] and the vector's size, so it can run only after both pointers have
  // been rebased.
  if (!valid_map(w)) {
    if (!pool) free_reg_mapping_wrapper(w);
    return image_refuse(), nullptr;
  }
  return w;
}

REG_MAPPING* offset_pointers_reg_mapping(const void* record, const image_reloc* r) {
  return offset_pointers_reg_mapping_with_plmr(record, r, nullptr);
}

void free_reg_mapping_wrapper(REG_MAPPING* m) {
  if (m == nullptr) return;
  // Only the vector's shell and the record are freed; the slopes and the bits belong to the image.
  free_bit_vector_shell(m->fields);
  mem_free(m);
}
