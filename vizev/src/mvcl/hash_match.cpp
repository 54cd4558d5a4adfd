// Pattern hash matcher: build, matching, file form, release.
#include "mvcl/hash_match.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/cl_source.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Multipliers of the two hashes that pick a string's two bits in one filter. The file form stores
// the filters but not these values, so changing one makes files already written give wrong
// answers.
struct filter_hashes {
  uint32_t k1, k2;
};
constexpr filter_hashes PREFIX_HASHES{2345631u, 23563u};
constexpr filter_hashes FACTOR_HASHES{38771u, 461173u};
constexpr filter_hashes CROSS_HASHES{1023u, 1048575u};

struct hash_pair {
  uint32_t h1 = 0, h2 = 0;
};

// Both hashes run over the same bytes modulo 2^32: "ab" with multiplier 1023 gives 97 * 1023 + 98
// = 99329. An empty string gives 0 and 0, so an empty word falls on bit 0.
inline hash_pair hash_bytes(const char* s, size_t n, filter_hashes k) {
  hash_pair h;
  for (size_t i = 0; i < n; ++i) {
    // The unsigned cast gives bytes above 127 the same value whether or not char is signed.
    const uint32_t c = static_cast<unsigned char>(s[i]);
    h.h1 = h.h1 * k.k1 + c;
    h.h2 = h.h2 * k.k2 + c;
  }
  return h;
}

// Each 4-byte group carries 16 filter bits in its first two bytes. Bit 45 is bit 13 of group 2, so
// it lies in byte 2 * 4 + 1 = 9 at bit 45 % 8 = 5.
inline int filter_get(const uint8_t* f, uint32_t size, uint32_t b) {
  const uint32_t byte = (b / 16) * 4 + (b % 16) / 8;
  if (byte >= size) return 0;
  return (f[byte] >> (b % 8)) & 1;
}

inline void filter_set(uint8_t* f, uint32_t size, uint32_t b) {
  const uint32_t byte = (b / 16) * 4 + (b % 16) / 8;
  if (byte < size) f[byte] |= static_cast<uint8_t>(1u << (b % 8));
}

// An added string passes, but another can pass too when its two bits were set by others, so only a
// negative answer is final. The test for 0 bits also keeps the modulo from dividing by zero.
inline int holds(const uint8_t* f, uint32_t bits, uint32_t size, hash_pair h) {
  if (bits == 0 || f == nullptr) return 0;
  return filter_get(f, size, h.h1 % bits) && filter_get(f, size, h.h2 % bits);
}

// The modulus must be the one holds() uses later, so the bit count has to be final before the
// first string is added.
inline void add(uint8_t* f, uint32_t bits, uint32_t size, hash_pair h) {
  if (bits == 0 || f == nullptr) return;
  filter_set(f, size, h.h1 % bits);
  filter_set(f, size, h.h2 % bits);
}

}  // namespace

hash_match* new_hash_match() {
  auto* m = static_cast<hash_match*>(mem_calloc(sizeof(hash_match)));
  // The zeroed record has filters of 0 bits and so matches nothing.
  if (m) m->word_limit = MV_NONE;
  return m;
}

void free_hash_match(hash_match* m, int32_t owner) {
  if (m == nullptr) return;
  // This branch comes before the count test because an image copy ignores the count, and its
  // filter pointers are not freed.
  if (m->owner == -1) {
    free_huf_hash_string(m->entries, 0);
    mem_free(m);
    return;
  }
  if (m->refcount > 1) {
    if (m->owner == owner) --m->refcount;
    return;
  }
  free_huf_hash_string(m->entries, 0);
  mem_free(m->prefix);
  mem_free(m->factor);
  mem_free(m->cross);
  mem_free(m);
}

// Reads the file twice: the first pass sizes the filters, the second sets their bits, since a
// bit's position depends on the final bit count. The guard frees the partly built matcher on the
// early null returns.
hash_match* build_from_file_hash_match(const char* path, char separator, char word_separator,
                                       uint32_t indirect, uint32_t value_flag, uint32_t sampled,
                                       info_coder* coder) {
  owner_ptr<hash_match, free_hash_match> guard(new_hash_match());
  hash_match* m = guard.get();
  if (!m) return nullptr;
  m->entries =
      build_from_file_huf_hash_string(path, separator, indirect, value_flag, sampled, coder);
  if (!m->entries) return nullptr;
  // This is the reference that free_hash_match gives back with owner 0.
  if (m->entries->owner == 0) ++m->entries->refcount;
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return guard.release();
  }
  // Counting pass.
  uint64_t lines = 0, separators = 0;
  uint32_t most_words = 0;
  std::string line, key;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    ++lines;
    mvcl_source::cut_key(line, separator, key);
    const uint32_t n = static_cast<uint32_t>(std::count(key.begin(), key.end(), word_separator));
    separators += n;
    most_words = std::max(most_words, n + 1);
  }
  // Four bits per entry or one per separator, whichever is more; the 100 keeps the modulus above
  // zero for an empty dictionary. 1000 lines with 5000 separators give 5100 bits. The sum stays
  // 64-bit until the range test has passed.
  const uint64_t b64 = std::max<uint64_t>(4 * lines, separators) + 100;
  if (b64 > (1u << 30)) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  const uint32_t bits = static_cast<uint32_t>(b64);
  // 5100 bits give 1275, then 1278 / 4 = 319 groups, so 1277 bytes. The last bit, 5099, is in byte
  // 318 * 4 + 1 = 1273, inside the size.
  const uint32_t size = (bits / 4 + 3) / 4 * 4 + 1;
  for (auto [b, s, p] : {std::tuple{&m->prefix_bits, &m->prefix_size, &m->prefix},
                         std::tuple{&m->factor_bits, &m->factor_size, &m->factor},
                         std::tuple{&m->cross_bits, &m->cross_size, &m->cross}}) {
    *p = static_cast<uint8_t*>(mem_calloc(size + 3));
    if (!*p) return nullptr;
    *b = bits;
    *s = size;
  }
  m->word_limit = most_words;
  // Filling pass.
  std::rewind(f.get());
  uint32_t lineno = 0;
  std::vector<size_t> seps;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    if (get_verbose_build() && lineno % 65536 == 0) P_THROWF(MV_MESSAGE, "%u...", lineno);
    ++lineno;
    mvcl_source::cut_key(line, separator, key);
    const size_t n = std::strlen(key.c_str());
    seps.clear();
    for (size_t i = 0; i < n; ++i)
      if (key[i] == word_separator) seps.push_back(i);
    const char* k = key.c_str();
    const size_t first_end = seps.empty() ? n : seps[0];
    add(m->prefix, m->prefix_bits, m->prefix_size, hash_bytes(k, first_end, PREFIX_HASHES));
    // Separator w stands before word w + 1. For "a/bc/d" the first round adds factor "bc" and
    // cross "a/bc", the second factor "d" and cross "bc/d". A one-word entry reaches only the
    // prefix filter.
    for (size_t w = 0; w < seps.size(); ++w) {
      const size_t start = seps[w] + 1;
      const size_t end = w + 1 < seps.size() ? seps[w + 1] : n;
      add(m->factor, m->factor_bits, m->factor_size,
          hash_bytes(k + start, end - start, FACTOR_HASHES));
      // The cross string includes the separator between its two words, so matching must use the
      // same word separator as the build.
      const size_t prev_start = w == 0 ? 0 : seps[w - 1] + 1;
      add(m->cross, m->cross_bits, m->cross_size,
          hash_bytes(k + prev_start, end - prev_start, CROSS_HASHES));
    }
  }
  if (get_verbose_build()) P_THROWF(MV_MESSAGE, "%u.\n", lineno);
  return guard.release();
}

int is_prefix_hash_match(const char* s, const hash_match* m) {
  return holds(m->prefix, m->prefix_bits, m->prefix_size,
               hash_bytes(s, std::strlen(s), PREFIX_HASHES));
}
int is_factor_hash_match(const char* s, const hash_match* m) {
  return holds(m->factor, m->factor_bits, m->factor_size,
               hash_bytes(s, std::strlen(s), FACTOR_HASHES));
}
int is_cross_hash_match(const char* s, const hash_match* m) {
  return holds(m->cross, m->cross_bits, m->cross_size, hash_bytes(s, std::strlen(s), CROSS_HASHES));
}

// Gets the filter answers once per word, then takes each word as a start s and extends the run to
// later words e, looking up the runs the filters allow. Starts rise, so types 1 and 3 need to
// compare only with the last match kept. The out arrays are not cleared: only the returned number
// of matches is meaningful.
uint32_t match_pattern_hash_match(d_int* words, d_int* spans, d_int* positions, const char* text,
                                  char word_separator, const hash_match* m, uint32_t match_type,
                                  int single_word) {
  if (p_check(m != nullptr, "hash_match != NULL", __FILE__, __LINE__)) return 0;
  if (m->prefix_bits == 0 || m->factor_bits == 0) return 0;
  const size_t length = std::strlen(text);
  // Word starts and ends (end = offset of the separator or the length).
  std::vector<size_t> starts, ends;
  starts.push_back(0);
  for (size_t i = 0; i < length; ++i)
    if (text[i] == word_separator) {
      ends.push_back(i);
      starts.push_back(i + 1);
    }
  // The last word has no separator after it. Empty text still gives one empty word, from 0 to 0.
  ends.push_back(length);
  const size_t nwords = starts.size();
  std::vector<uint8_t> pflag(nwords), fflag(nwords), cflag(nwords);
  for (size_t w = 0; w < nwords; ++w) {
    const char* s = text + starts[w];
    const size_t n = ends[w] - starts[w];
    pflag[w] = static_cast<uint8_t>(
        holds(m->prefix, m->prefix_bits, m->prefix_size, hash_bytes(s, n, PREFIX_HASHES)));
    fflag[w] = static_cast<uint8_t>(
        holds(m->factor, m->factor_bits, m->factor_size, hash_bytes(s, n, FACTOR_HASHES)));
    // cflag[w] is about the pair w - 1 and w, so word 0 keeps 0.
    if (w > 0) {
      const char* ps = text + starts[w - 1];
      cflag[w] = static_cast<uint8_t>(holds(m->cross, m->cross_bits, m->cross_size,
                                            hash_bytes(ps, ends[w] - starts[w - 1], CROSS_HASHES)));
    }
  }
  uint32_t count = 0;
  std::string candidate;
  auto emit = [&](uint32_t s, uint32_t e, uint32_t start, uint32_t end, uint32_t pos) {
    set_d_int(words, 2 * count, static_cast<int32_t>(s));
    set_d_int(words, 2 * count + 1, static_cast<int32_t>(e));
    set_d_int(spans, 2 * count, static_cast<int32_t>(start));
    set_d_int(spans, 2 * count + 1, static_cast<int32_t>(end));
    set_d_int(positions, count, static_cast<int32_t>(pos));
    ++count;
  };
  // The sum is 64-bit so that no stored limit can wrap it. A limit of 3 lets e - s reach 4, which
  // covers an entry's full length.
  const uint64_t limit = uint64_t{m->word_limit} + 2;
  for (size_t s = 0; s < nwords; ++s) {
    if (!pflag[s]) continue;
    bool have_best = false;
    uint32_t best[5] = {};
    bool stop = false;
    // Returns true when the extension of s ends.
    auto try_candidate = [&](size_t e) -> bool {
      candidate.assign(text + starts[s], ends[e] - starts[s]);
      const uint32_t pos = lookup_position_huf_hash_string(nullptr, candidate.c_str(), m->entries);
      // Passing the filters is not yet a match. Without a position the extension goes on, since a
      // longer run may still be an entry.
      if (pos == MV_NONE) return false;
      const uint32_t start = static_cast<uint32_t>(starts[s]);
      const uint32_t end =
          e + 1 == nwords ? static_cast<uint32_t>(length) - 1 : static_cast<uint32_t>(ends[e]) - 1;
      const bool has_prev = count > 0;
      const uint32_t prev_first =
          has_prev ? static_cast<uint32_t>(get_d_int(words, 2 * (count - 1))) : 0;
      const uint32_t prev_last =
          has_prev ? static_cast<uint32_t>(get_d_int(words, 2 * (count - 1) + 1)) : 0;
      switch (match_type) {
        case 0:
          emit(static_cast<uint32_t>(s), static_cast<uint32_t>(e), start, end, pos);
          return false;
        case 1:
          // After a match of words 0 to 2, start 1 loses the run 1 to 2 but may keep 1 to 3. A
          // longer run overwrites best, which is emitted once the extension ends.
          if (!(has_prev && prev_first < s && prev_last >= e)) {
            have_best = true;
            best[0] = static_cast<uint32_t>(s), best[1] = static_cast<uint32_t>(e);
            best[2] = start, best[3] = end, best[4] = pos;
          }
          return false;
        case 2:
          // The last words of kept matches rise, so popping from the back finds every match that
          // ends at or after e. With 0 to 3 kept, the run 1 to 2 replaces it.
          while (count > 0 && static_cast<uint32_t>(get_d_int(words, 2 * (count - 1) + 1)) >= e)
            --count;
          emit(static_cast<uint32_t>(s), static_cast<uint32_t>(e), start, end, pos);
          return true;
        case 3:
          // After a match of words 0 to 1, every run from word 1 is refused, however long; word 2
          // is the next start that can win.
          if (!(has_prev && prev_first < s && prev_last >= s)) {
            have_best = true;
            best[0] = static_cast<uint32_t>(s), best[1] = static_cast<uint32_t>(e);
            best[2] = start, best[3] = end, best[4] = pos;
          }
          return false;
        default:
          return false;
      }
    };
    if (single_word) stop = try_candidate(s);
    for (size_t e = s + 1; !stop && e < nwords && e - s < limit; ++e) {
      if (!fflag[e]) continue;
      // Every longer run from s would contain this same pair, and an entry with the pair would
      // have set its cross bits, so the extension can end.
      if (!cflag[e]) break;
      stop = try_candidate(e);
    }
    if ((match_type == 1 || match_type == 3) && have_best)
      emit(best[0], best[1], best[2], best[3], best[4]);
  }
  return count;
}

// The three arrays are reused for each line. Words in the input must be joined by '/', and an
// empty line prints nothing at all.
void print_matches_hash_match(FILE* out, FILE* in, const hash_match* m, uint32_t match_type,
                              int single_word) {
  std::unique_ptr<d_int, free_fn<free_d_int>> words(new_d_int(100)), spans(new_d_int(100)),
      pos(new_d_int(100));
  if (!words || !spans || !pos) return;
  std::string line;
  while (read_text_line(in, &line)) {
    if (line.empty()) continue;
    const uint32_t n = match_pattern_hash_match(words.get(), spans.get(), pos.get(), line.c_str(),
                                                '/', m, match_type, single_word);
    if (n == 0) {
      std::fprintf(out, "No match\n");
    } else {
      std::fprintf(out, "%d matches:\n", static_cast<int>(n));
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t a = get_d_int(spans.get(), 2 * i), b = get_d_int(spans.get(), 2 * i + 1);
        // Both offsets are inclusive: 2 to 3 is two bytes. An empty word ends one before its start
        // and prints as empty text.
        const std::string t =
            b >= a ? line.substr(static_cast<size_t>(a), static_cast<size_t>(b - a + 1)) : "";
        std::fprintf(out, "[%d-%d](%d): %s.\n", get_d_int(words.get(), 2 * i),
                     get_d_int(words.get(), 2 * i + 1), get_d_int(pos.get(), i), t.c_str());
      }
    }
    std::fprintf(out, "\n");
  }
}

int write_hash_match(FILE* f, const hash_match* m) {
  const uint32_t version = compat_date_allows(HASH_MATCH_V2_DATE) ? 2 : 1;
  write_two_u32(f, HASH_MATCH_TYPE, version);
  int ok = write_huf_hash_string(f, m->entries);
  for (auto [b, s, p] : {std::tuple{m->prefix_bits, m->prefix_size, m->prefix},
                         std::tuple{m->factor_bits, m->factor_size, m->factor},
                         std::tuple{m->cross_bits, m->cross_size, m->cross}}) {
    write_u32(f, b);
    // An absent filter gets size 0, so no bytes are expected after it.
    write_u32(f, p ? s : 0);
    if (p && s && std::fwrite(p, 1, s, f) != s) ok = 0;
  }
  if (version == 2) write_u32(f, m->word_limit);
  // The write_u32 results are not looked at; their failures show in the stream's error flag.
  return ok && !std::ferror(f);
}

hash_match* read_hash_match(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, HASH_MATCH_TYPE, 1, 2, &version)) return nullptr;
  owner_ptr<hash_match, free_hash_match> guard(new_hash_match());
  hash_match* m = guard.get();
  if (!m) return nullptr;
  m->entries = read_huf_hash_string(f);
  if (!m->entries) return nullptr;
  ++m->entries->refcount;
  r = make_stream_reader(f);
  for (auto [b, s, p] : {std::tuple{&m->prefix_bits, &m->prefix_size, &m->prefix},
                         std::tuple{&m->factor_bits, &m->factor_size, &m->factor},
                         std::tuple{&m->cross_bits, &m->cross_size, &m->cross}}) {
    sr_read_u32(&r, b);
    sr_read_u32(&r, s);
    if (r.failed || !sr_check_count(&r, *s, 1)) {
      P_THROWF(MV_ERROR, "Invalid pattern matcher body.\n");
      return nullptr;
    }
    // Every bit of the filter must lie inside its bytes.
    if (*b > 0 && uint64_t{(*b - 1) / 16} * 4 + 2 > (uint64_t{*s} + 3) / 4 * 4) {
      P_THROWF(MV_ERROR, "Invalid pattern matcher body.\n");
      return nullptr;
    }
    // A stored size of 29 becomes 32 in the record, so writing the matcher again gives 3 more
    // bytes for that filter. The buffer is in the record before its bytes are read, so the guard
    // frees it if they end early.
    const uint32_t rounded = (*s + 3) / 4 * 4;
    *p = static_cast<uint8_t*>(mem_calloc(rounded + 4));
    if (!*p) return nullptr;
    if (*s && !sr_read_bytes(&r, *p, *s)) {
      P_THROWF(MV_ERROR, "Invalid pattern matcher body.\n");
      return nullptr;
    }
    *s = rounded;
  }
  // Version 1 has no such field and keeps the MV_NONE set by new_hash_match.
  if (version == 2 && !sr_read_u32(&r, &m->word_limit)) {
    P_THROWF(MV_ERROR, "Invalid pattern matcher body.\n");
    return nullptr;
  }
  return guard.release();
}
