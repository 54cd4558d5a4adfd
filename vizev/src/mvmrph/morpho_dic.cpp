// The morphological table: file form, checks and the code-file compilers.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Compatibility date from which tables carry prefix and accent fields.
constexpr uint32_t MORPHO_DIC_V3_DATE = 20030313;

using table_own = owner_ptr<morpho_dic, free_morpho_dic>;

// Raises and yields null in one expression, so a failed read can return at once; the owner in
// read_morpho_dic frees what was read so far.
morpho_dic* bad_table() {
  P_THROWF(MV_ERROR, "Invalid morphological table.\n");
  return nullptr;
}

// The count from the file is tested against the stream before it sizes an allocation. The product
// is computed in 64 bits, since 2^30 values times 4 would wrap to 0 in 32. The 4 spare bytes make
// the request nonzero for n of 0. A block whose read fails stays in *out, a field of the table,
// and is freed with it.
int read_u32s(stream_reader* r, uint32_t** out, uint32_t n) {
  if (!sr_check_count(r, n, 4)) return 0;
  *out = static_cast<uint32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  if (*out == nullptr) return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!sr_read_u32(r, &(*out)[i])) return 0;
  return 1;
}

// Unlike read_u32s, this frees its block when the read fails, because callers pass a temporary and
// store it in the table after success. The spare byte is left unset; texts are bounded by their
// length, not by it.
int read_bytes(stream_reader* r, void** out, uint32_t n) {
  if (!sr_check_count(r, n, 1)) return 0;
  *out = mem_alloc(uint64_t{n} + 1);
  if (*out == nullptr) return 0;
  if (n && !sr_read_bytes(r, *out, n)) {
    mem_free(*out);  // the caller has not stored it yet
    *out = nullptr;
    return 0;
  }
  return 1;
}

void write_u32s(FILE* f, const uint32_t* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) write_u32(f, v[i]);
}

// Number of codes of the entry text starting at p (separators + 1, or 0 for
// an empty text). REQUIRES: the text ends with a NUL before end.
uint32_t codes_in(const char* p, const char* end, char sep, int* ok) {
  // Starting at 1 makes "3a,2b" give 2 and a text that begins with its NUL give 1. Reaching end
  // without a NUL clears *ok, so a last entry without terminator is caught.
  uint32_t n = 1;
  const char* q = p;
  while (q < end && *q) {
    if (*q == sep) ++n;
    ++q;
  }
  *ok = q < end;
  return n;
}

// Checks that one list (texts or counts) holds `codes` items for the entry.
int list_ok(const uint32_t* offsets, const char* text, uint32_t length, uint32_t e, uint32_t codes,
            char sep) {
  // An offset at or past the length passes just when no items are expected and it equals the
  // length. verify_morpho_dic passes counts of 1 or more, so there the offset must lie inside the
  // text. Two codes without prefixes still need the text ",", which counts as two empty items.
  if (offsets[e] >= length) return codes == 0 && offsets[e] <= length;
  int ok = 0;
  const uint32_t n = codes_in(text + offsets[e], text + length, sep, &ok);
  return ok && (n == codes || codes == 0);
}

}  // namespace

// Zeroed memory gives null arrays, cleared flags and a zero refcount, so a table that is only
// partly filled can go to free_morpho_dic.
morpho_dic* new_morpho_dic() { return static_cast<morpho_dic*>(mem_calloc(sizeof(morpho_dic))); }

void free_morpho_dic(morpho_dic* t, uint32_t owner) {
  if (t == nullptr) return;
  // With two or more references, a call gives one up if the owner matches and does nothing
  // otherwise. At 0 or 1 the table is freed whoever calls.
  if (t->refcount >= 2) {
    if (t->owner == owner) --t->refcount;
    return;
  }
  mem_free(t->code_offsets);
  mem_free(t->codes);
  mem_free(t->removal_offsets);
  mem_free(t->removals);
  mem_free(t->prefix_offsets);
  mem_free(t->prefixes);
  mem_free(t->prefix_removal_offsets);
  mem_free(t->prefix_removals);
  mem_free(t->accent_offsets);
  mem_free(t->accents);
  mem_free(t);
}

int verify_morpho_dic(const morpho_dic* t) {
  if (t == nullptr) return 0;
  // The lookups step over a separator as over the end of an analysis: a NUL
  // separator would carry them past the end of the entry's text.
  if (t->separator == '\0') return 0;
  // An empty table passes whatever its pointers are, because no entry would be looked up through
  // them.
  if (t->entry_count == 0) return 1;
  if (!t->code_offsets || !t->removal_offsets || !t->codes || !t->removals) return 0;
  if (t->has_prefixes &&
      (!t->prefix_offsets || !t->prefixes || !t->prefix_removal_offsets || !t->prefix_removals))
    return 0;
  if (t->has_accents && (!t->accent_offsets || !t->accents)) return 0;
  const char* end = t->codes + t->codes_length;
  for (uint32_t e = 0; e < t->entry_count; ++e) {
    if (t->code_offsets[e] >= t->codes_length) return 0;
    int ok = 0;
    // The number of codes in the entry's text sets how many items its other lists must hold. Above
    // 255 the entry is refused, as lookups count analyses in 8 bits.
    const uint32_t n = codes_in(t->codes + t->code_offsets[e], end, t->separator, &ok);
    if (!ok || n > 255) return 0;
    // An entry has one removal byte per code, starting at its offset. The sum is widened because
    // an offset of 0xFFFFFFFF plus 1 would wrap to 0 and pass.
    if (uint64_t{t->removal_offsets[e]} + n > t->removals_length) return 0;
    if (t->has_prefixes) {
      if (!list_ok(t->prefix_offsets, t->prefixes, t->prefixes_length, e, n, t->separator))
        return 0;
      if (uint64_t{t->prefix_removal_offsets[e]} + n > t->prefix_removals_length) return 0;
    }
    if (t->has_accents &&
        !list_ok(t->accent_offsets, t->accents, t->accents_length, e, n, t->separator))
      return 0;
  }
  return 1;
}

int write_morpho_dic(FILE* f, const morpho_dic* t) {
  // Version 2 has no place for prefixes and accents, so a table that carries them loses them when
  // the compatibility date selects the older form.
  const bool v3 = compat_date_allows(MORPHO_DIC_V3_DATE);
  write_two_u32(f, MORPHO_DIC_TYPE, v3 ? 3 : 2);
  const uint32_t n = t->entry_count;
  // The older form puts both lengths ahead of the arrays, while version 3 writes a length just
  // before the bytes it measures. read_morpho_dic follows the same two orders, so a change here
  // needs its match there.
  if (!v3) {
    write_u32(f, n);
    write_u32(f, t->codes_length);
    write_u32(f, t->removals_length);
    write_u32s(f, t->code_offsets, n);
    write_u32s(f, t->removal_offsets, n);
    fwrite_big(t->codes, 1, t->codes_length, f);
    fwrite_big(t->removals, 1, t->removals_length, f);
  } else {
    write_u32(f, n);
    write_u32s(f, t->code_offsets, n);
    write_u32(f, t->codes_length);
    fwrite_big(t->codes, 1, t->codes_length, f);
    write_u32s(f, t->removal_offsets, n);
    write_u32(f, t->removals_length);
    fwrite_big(t->removals, 1, t->removals_length, f);
    write_u32(f, t->has_prefixes ? 1 : 0);
    if (t->has_prefixes) {
      write_u32s(f, t->prefix_offsets, n);
      write_u32(f, t->prefixes_length);
      fwrite_big(t->prefixes, 1, t->prefixes_length, f);
      write_u32s(f, t->prefix_removal_offsets, n);
      write_u32(f, t->prefix_removals_length);
      fwrite_big(t->prefix_removals, 1, t->prefix_removals_length, f);
    }
    write_u32(f, t->has_accents ? 1 : 0);
    if (t->has_accents) {
      write_u32s(f, t->accent_offsets, n);
      write_u32(f, t->accents_length);
      fwrite_big(t->accents, 1, t->accents_length, f);
    }
  }
  // The cast to uint8_t stops sign extension: where char is signed, a separator of 0xE9 would
  // otherwise be written as 0xFFFFFFE9.
  write_u32(f, static_cast<uint8_t>(t->separator));
  // Single writes are not checked; the stream's error flag is sticky and shows a failure of any of
  // them here.
  return !std::ferror(f);
}

morpho_dic* read_morpho_dic(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  if (!sr_read_u32(&r, &version)) return bad_table();
  if (!check_header_version(version, 2, 3)) return nullptr;
  table_own guard(new_morpho_dic());
  morpho_dic* t = guard.get();
  if (!t) return nullptr;
  uint32_t n = 0;
  if (!sr_read_u32(&r, &n)) return bad_table();
  t->entry_count = n;
  // Carries a block from read_bytes to the typed field that will own it. It is not freed through
  // p, so an old value left in it after a failed count check does no harm.
  void* p = nullptr;
  if (version == 2) {
    if (!sr_read_u32(&r, &t->codes_length) || !sr_read_u32(&r, &t->removals_length))
      return bad_table();
    if (!read_u32s(&r, &t->code_offsets, n) || !read_u32s(&r, &t->removal_offsets, n))
      return bad_table();
    if (!read_bytes(&r, &p, t->codes_length)) return bad_table();
    t->codes = static_cast<char*>(p);
    if (!read_bytes(&r, &p, t->removals_length)) return bad_table();
    t->removals = static_cast<uint8_t*>(p);
  } else {
    if (!read_u32s(&r, &t->code_offsets, n) || !sr_read_u32(&r, &t->codes_length) ||
        !read_bytes(&r, &p, t->codes_length))
      return bad_table();
    t->codes = static_cast<char*>(p);
    if (!read_u32s(&r, &t->removal_offsets, n) || !sr_read_u32(&r, &t->removals_length) ||
        !read_bytes(&r, &p, t->removals_length))
      return bad_table();
    t->removals = static_cast<uint8_t*>(p);
    if (!sr_read_u32(&r, &t->has_prefixes)) return bad_table();
    if (t->has_prefixes) {
      // Any nonzero flag in the file is reduced to 1. The two optional sections are read under
      // their flags, and without one the pointers stay null.
      t->has_prefixes = 1;
      if (!read_u32s(&r, &t->prefix_offsets, n) || !sr_read_u32(&r, &t->prefixes_length) ||
          !read_bytes(&r, &p, t->prefixes_length))
        return bad_table();
      t->prefixes = static_cast<char*>(p);
      if (!read_u32s(&r, &t->prefix_removal_offsets, n) ||
          !sr_read_u32(&r, &t->prefix_removals_length) ||
          !read_bytes(&r, &p, t->prefix_removals_length))
        return bad_table();
      t->prefix_removals = static_cast<uint8_t*>(p);
    }
    if (!sr_read_u32(&r, &t->has_accents)) return bad_table();
    if (t->has_accents) {
      t->has_accents = 1;
      if (!read_u32s(&r, &t->accent_offsets, n) || !sr_read_u32(&r, &t->accents_length) ||
          !read_bytes(&r, &p, t->accents_length))
        return bad_table();
      t->accents = static_cast<char*>(p);
    }
  }
  uint32_t sep = 0;
  if (!sr_read_u32(&r, &sep)) return bad_table();
  t->separator = static_cast<char>(sep & 0xFF);
  // Offsets and lengths have so far been stored as they were read; this check ties them together
  // before the table leaves the function. On failure the owner frees it.
  if (!verify_morpho_dic(t)) return bad_table();
  return guard.release();
}

// ---- code-file compilers ----

namespace {

// Moves the caller's pointer past the digits. Without digits it returns 0 and leaves the pointer
// alone, so a code that starts with a letter has a removal count of 0.
uint32_t read_number(const char*& p) {
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  return v;
}

// The growing buffers of one compile.
struct table_builder {
  std::string codes, prefixes, accents;
  std::vector<uint8_t> removals, prefix_removals;
  std::vector<uint32_t> code_offsets, removal_offsets, prefix_offsets, prefix_removal_offsets,
      accent_offsets;
};

// The spare element keeps the request nonzero for n of 0, so a null result means that allocation
// failed and not that there was nothing to copy.
template <class T>
T* copy_out(const T* data, size_t n) {
  T* out = static_cast<T*>(mem_alloc(n * sizeof(T) + sizeof(T)));
  if (out && n) std::memcpy(out, data, n * sizeof(T));
  return out;
}

// With both flags set, the line "2ab|3V!x:N,1A" gives codes "V:N,A", prefixes "ab,", accents "x,",
// removals 3 and 1, and prefix removals 2 and 0. The item at one position in each list belongs to
// the same analysis.
morpho_dic* compile(FILE* f, int prefix_flag, int accent_flag, const char* function) {
  std::string line;
  if (!read_text_line(f, &line, true)) {
    P_THROWF(MV_ERROR, "Invalid code file.\n");
    return nullptr;
  }
  const unsigned long announced = std::strtoul(line.c_str(), nullptr, 10);
  // The second line has to exist but its content is not used. The cap of 2^26 entries also makes
  // the narrowing to 32 bits below lossless.
  if (!read_text_line(f, &line, true) || announced > (1ul << 26)) {
    P_THROWF(MV_ERROR, "Invalid code file.\n");
    return nullptr;
  }
  const uint32_t n = static_cast<uint32_t>(announced);
  table_builder b;
  uint32_t e = 0;
  for (; e < n && read_text_line(f, &line, true); ++e) {
    // Offsets are taken before the line adds anything, so they mark where the entry's items start
    // in each buffer. All five are kept even when a flag is off; they are copied to the table only
    // if needed.
    b.code_offsets.push_back(static_cast<uint32_t>(b.codes.size()));
    b.removal_offsets.push_back(static_cast<uint32_t>(b.removals.size()));
    b.prefix_offsets.push_back(static_cast<uint32_t>(b.prefixes.size()));
    b.prefix_removal_offsets.push_back(static_cast<uint32_t>(b.prefix_removals.size()));
    b.accent_offsets.push_back(static_cast<uint32_t>(b.accents.size()));
    const char* p = line.c_str();
    uint32_t codes = 0;
    for (;;) {
      ++codes;
      if (prefix_flag) {
        // Front removal count and prefix letters, up to "|" (a code
        // without "|" has no prefix).
        const char* bar = std::strchr(p, '|');
        // The bar counts only if it stands before the next comma. In "1A,2x|3B" the first code has
        // no prefix, and the bar is used when the second is reached.
        const char* comma = std::strchr(p, ',');
        if (bar != nullptr && (comma == nullptr || bar < comma)) {
          b.prefix_removals.push_back(static_cast<uint8_t>(read_number(p)));
          // read_number stops at the bar at the latest, since it is no digit, so the length cannot
          // be negative; for "2|3V" it is 0 and the prefix is empty.
          b.prefixes.append(p, static_cast<size_t>(bar - p));
          p = bar + 1;
        } else {
          b.prefix_removals.push_back(0);
        }
      }
      b.removals.push_back(static_cast<uint8_t>(read_number(p)));
      if (accent_flag) {
        while (*p && *p != '!' && *p != ',') b.codes.push_back(*p++);
        // The accent runs up to ":" or the comma. The colon is not consumed, so the loop below
        // appends it and what follows to the code text.
        if (*p == '!') {
          ++p;
          while (*p && *p != ':' && *p != ',') b.accents.push_back(*p++);
        }
      }
      while (*p && *p != ',') b.codes.push_back(*p++);
      const bool more = *p == ',';
      const char end = more ? ',' : '\0';
      // The same terminator goes to each active text, even after an empty prefix or accent. That
      // keeps the item counts equal, as verify_morpho_dic requires.
      b.codes.push_back(end);
      if (prefix_flag) b.prefixes.push_back(end);
      if (accent_flag) b.accents.push_back(end);
      if (!more) break;
      ++p;
      // Reached just when another code follows the 255th, so the separator already stored is
      // turned into the closing NUL. A line of exactly 255 codes has left the loop above.
      if (codes == 255) {
        // Lookups count analyses in 8 bits: the rest of the line is dropped.
        b.codes.back() = '\0';
        if (prefix_flag) b.prefixes.back() = '\0';
        if (accent_flag) b.accents.back() = '\0';
        break;
      }
    }
  }
  if (e < n) {
    // The table holds the entries read; the work stays bounded by the file,
    // whatever its header announces.
    P_THROWF(MV_WARNING, "The input file has fewer lines than is specified in its header\n");
    (void)function;
  }
  const uint32_t entries = e;
  table_own t(new_morpho_dic());
  if (!t) return nullptr;
  t->entry_count = entries;
  t->separator = ',';
  t->code_offsets = copy_out(b.code_offsets.data(), entries);
  t->removal_offsets = copy_out(b.removal_offsets.data(), entries);
  // The buffer holds NULs between entries, so it is copied by its size and not as a C string.
  t->codes = copy_out(b.codes.data(), b.codes.size());
  t->codes_length = static_cast<uint32_t>(b.codes.size());
  t->removals = copy_out(b.removals.data(), b.removals.size());
  t->removals_length = static_cast<uint32_t>(b.removals.size());
  if (!t->code_offsets || !t->removal_offsets || !t->codes || !t->removals) return nullptr;
  if (prefix_flag) {
    t->has_prefixes = 1;
    t->prefix_offsets = copy_out(b.prefix_offsets.data(), entries);
    t->prefixes = copy_out(b.prefixes.data(), b.prefixes.size());
    t->prefixes_length = static_cast<uint32_t>(b.prefixes.size());
    t->prefix_removal_offsets = copy_out(b.prefix_removal_offsets.data(), entries);
    t->prefix_removals = copy_out(b.prefix_removals.data(), b.prefix_removals.size());
    t->prefix_removals_length = static_cast<uint32_t>(b.prefix_removals.size());
    if (!t->prefix_offsets || !t->prefixes || !t->prefix_removal_offsets || !t->prefix_removals)
      return nullptr;
  }
  if (accent_flag) {
    t->has_accents = 1;
    t->accent_offsets = copy_out(b.accent_offsets.data(), entries);
    t->accents = copy_out(b.accents.data(), b.accents.size());
    t->accents_length = static_cast<uint32_t>(b.accents.size());
    if (!t->accent_offsets || !t->accents) return nullptr;
  }
  // Until this release the owner frees the table, which covers the returns after a failed
  // allocation above.
  return t.release();
}

}  // namespace

// With both flags off, "|" and "!" are plain characters: "2ab|3V" gives removal 2 and the code
// "ab|3V".
morpho_dic* compile_cod(FILE* f) { return compile(f, 0, 0, "compile_cod"); }

morpho_dic* compile_cod_pref_accent(FILE* f, int prefix_flag, int accent_flag) {
  return compile(f, prefix_flag, accent_flag, "compile_cod_pref_accent");
}
