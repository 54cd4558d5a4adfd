// The built-in CJK parser: dictionary, scanning, matching and emission.
#include "mvcjk/cjkseg.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

// What the context calls give back on failure; the reason is kept apart, as a number in the
// context's message.
constexpr uint32_t kFailure = 0x80000000u;
// One 4-byte entry for each of the 65536 UTF-16 units, so 262144 bytes. A trie block smaller than
// this is refused, which is why any unit can index a loaded table without a further check.
constexpr size_t kIndexBytes = size_t{CJKSEG_INDEX_ENTRIES} * 4;
// A dictionary larger than this is refused before it is read.
constexpr uint64_t kMaxDictionary = uint64_t{1} << 31;

// Stores the message number before raising, then returns kFailure so that a caller can write
// `return fail(...)`. Every format must hold exactly one %s; callers with no path to name pass ""
// for it.
uint32_t fail(cjkseg_context* c, uint32_t message, const char* format, const char* path) {
  c->message = message;
  P_THROWF(MV_ERROR, format, path);
  return kFailure;
}

inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// ---- reading the tries in place, with every access bounded

uint32_t get32(const DictInfo* d, uint32_t at) {
  // Copied with memcpy because index and node offsets need not be aligned. There is no bounds
  // check here: the trie blocks are checked at load and each node by read_node before its fields
  // are read.
  uint32_t v;
  memcpy(&v, d->data.data() + at, 4);
  return d->big_endian ? swap32(v) : v;
}
uint16_t get16(const DictInfo* d, uint32_t at) {
  uint16_t v;
  memcpy(&v, d->data.data() + at, 2);
  return d->big_endian ? static_cast<uint16_t>(__builtin_bswap16(v)) : v;
}

// A node of a trie: its key count, where its keys and child offsets lie,
// and its flags; false when it does not fit in the node area.
struct node_view {
  // Flag values: 1 says that the units on the path to this node form a word, 2 that the key count
  // takes 16 bits, 4 that child offsets take 32 bits instead of 16.
  uint8_t flags;
  uint32_t count, keys, offsets, offsets_end, offset_width;
};

// Layout: flags, count, the 2-byte keys, then the child offsets. With flags 0 and count 3 the node
// needs 2 + 3 * (2 + 2) = 14 bytes: keys at +2, offsets at +8, end at +14. With flags 6 the head
// is 4 bytes and each key takes 2 + 4.
bool read_node(const DictInfo* d, uint32_t at, uint32_t end, node_view* v) {
  // The order matters: end - at is unsigned and would wrap if at were past end.
  if (at >= end || end - at < 2) return false;
  v->flags = d->data[at];
  uint32_t head = 2;
  if (v->flags & 2) {
    if (end - at < 4) return false;
    v->count = get16(d, at + 2);
    head = 4;
  } else {
    v->count = d->data[at + 1];
  }
  v->offset_width = (v->flags & 4) ? 4 : 2;
  const uint64_t need = uint64_t{head} + uint64_t{v->count} * (2 + v->offset_width);
  if (need > end - at) return false;
  v->keys = at + head;
  v->offsets = v->keys + 2 * v->count;
  v->offsets_end = v->offsets + v->offset_width * v->count;
  return true;
}

// The offset is relative to the end of the node's offset table and one too high; 0 is kept for a
// key that completes a word and has no node below it. REQUIRES: i < v.count, on a view that
// read_node accepted.
uint32_t child_offset(const DictInfo* d, const node_view& v, uint32_t i) {
  return v.offset_width == 4 ? get32(d, v.offsets + 4 * i) : get16(d, v.offsets + 2 * i);
}

// Position of key among the node's keys, or -1.
int64_t find_key(const DictInfo* d, const node_view& v, uint16_t key) {
  uint32_t lo = 0, hi = v.count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint16_t k = get16(d, v.keys + 2 * mid);
    if (k == key) return mid;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// ---- UTF-8 in and out

std::vector<uint16_t> utf8_to_units(const char* text, size_t n) {
  std::vector<uint16_t> out;
  // Enough for every input: each byte gives at most one unit, and a 4-byte sequence gives two.
  out.reserve(n);
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    // The lead byte tells the length; 0 marks a byte that cannot start a character, such as a
    // stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    if (ok && len > 1) {
      // Keeps the payload bits of the lead byte. For E4 B8 AD the mask is 0x0F and c goes 4,
      // 0x138, 0x4E2D.
      c &= (0x7Fu >> len);
      for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (s[i + k] & 0x3Fu);
      }
      // The smallest code point allowed for each length. It rejects overlong forms: C0 80 decodes
      // to 0, which is below 0x80.
      static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && c >= kMin[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(c));
    }
    i += len;
  }
  return out;
}

// False when the units hold a lone surrogate (the conversion fails).
bool units_to_utf8(const uint16_t* u, uint32_t n, std::string& out) {
  out.clear();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// One supported language: the beginning of its name, its code, its dictionary file and the
// functions that cjkseg_dict_setup puts into the context.
struct language_row {
  const char* prefix;
  int32_t code;
  const char* dictionary;
  cjkseg_scan_fn scan;
  cjkseg_class_fn classes;
};

const language_row kLanguages[] = {
    {"simplified-chinese", CJKSEG_SIMPLIFIED_CHINESE, "dict_zh", cjkseg_scan_chinese,
     cjkseg_class_chinese},
    {"traditional-chinese", CJKSEG_TRADITIONAL_CHINESE, "dict_zt", cjkseg_scan_chinese,
     cjkseg_class_chinese},
    {"japanese", CJKSEG_JAPANESE, "dict_jp", cjkseg_scan_japanese, cjkseg_class_japanese},
    {"korean", CJKSEG_KOREAN, "dict_kr", cjkseg_scan_korean, cjkseg_class_korean},
};

// ---- scanning

struct scan_language {
  // A unit whose class shares a bit with this mask belongs to a run; any other unit ends the run
  // and is dropped.
  uint32_t run_mask;
  uint32_t script_bit;  // 0: line breaks end runs
  void (*segment)(cjkseg_context*, const uint16_t*, uint32_t, int32_t);
};

// Works on the context's cells as a chain: each cell holds the end of the segment that starts
// there, and following the ends from cell 0 gives the segments. Matching comes first so that the
// language's rules see dictionary words and can merge them.
void segment_run(cjkseg_context* c, const uint16_t* run, uint32_t n, int32_t start,
                 void (*rules)(cjkseg_context*, const uint16_t*, uint32_t), bool match) {
  if (n == 0) return;
  // Cell n is set as well, which is why the context has CJKSEG_MAX_RUN + 1 cells.
  for (uint32_t i = 0; i <= n; ++i) c->cells[i] = {i + 1, 1};
  if (match) cjkseg_match(c, run, n);
  rules(c, run, n);
  uint32_t pos = 0;
  for (;;) {
    const uint32_t e = c->cells[pos].end;
    // An end that does not move forward stops the walk, so it cannot loop forever.
    if (e <= pos) break;
    // A segment with emit 0 gives no term, but its characters still count in the positions of
    // those after it.
    if (c->cells[pos].emit) cjkseg_emit(c, run + pos, e - pos, start + static_cast<int32_t>(pos));
    if (e >= n) break;
    pos = e;
  }
}

bool is_break(uint16_t u) { return u == '\r' || u == '\n'; }

// Splits the buffer into runs and hands each to the language's segment function. Positions count
// characters, not units, so they are kept apart from the buffer index. The buffer is changed while
// it is read.
void scan(cjkseg_context* c, uint16_t* buf, uint32_t n, const scan_language& lang) {
  uint32_t run_len = 0;   // units of the open run (moved down to buf[run_at..])
  uint32_t run_at = 0;    // where the open run's units lie
  int32_t run_start = 0;  // document position of its first unit
  int32_t position = 0;   // document position of buf[i]
  auto flush = [&] {
    if (run_len) lang.segment(c, buf + run_at, run_len, run_start);
    run_len = 0;
  };
  uint32_t i = 0;
  while (i < n) {
    const uint16_t u = buf[i];
    if (is_break(u)) {
      // Count the line breaks up to the next other character.
      uint32_t j = i, breaks = 0;
      while (j < n && is_break(buf[j])) {
        // CR LF counts as one break: "\r\n\n" gives two.
        j += (buf[j] == '\r' && j + 1 < n && buf[j + 1] == '\n') ? 2 : 1;
        ++breaks;
      }
      if (c->trace) {
        // A traced document keeps its line breaks: they end runs and go to
        // the trace as they stand.
        flush();
        for (uint32_t k = i; k < j; ++k) cjkseg_trace_write(c, buf + k, 1);
        position += static_cast<int32_t>(breaks);
        i = j;
        continue;
      }
      // A single break between two characters of the script is taken as a wrapped line, so a word
      // split by it can still be matched. Two or more breaks end the run, as does a letter or
      // digit without the script bit on either side.
      if (lang.script_bit && breaks == 1 && run_len && j < n &&
          (cjkseg_class_of(c, buf[run_at + run_len - 1]) & lang.script_bit) &&
          (cjkseg_class_of(c, buf[j]) & lang.script_bit)) {
        i = j;  // the run goes on across the break, which takes no position
        continue;
      }
      flush();
      position += static_cast<int32_t>(breaks);
      i = j;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      flush();
      if (i + 1 < n && buf[i + 1] >= 0xDC00 && buf[i + 1] <= 0xDFFF) {
        const uint32_t cp = 0x10000 + ((u - 0xD800u) << 10) + (buf[i + 1] - 0xDC00u);
        // Only the ideographs of CJK Extension B and the CJK Compatibility Ideographs Supplement
        // give a term, each on its own, since the index has no entries for characters above
        // U+FFFF. Any other pair is dropped but still takes a position.
        if ((cp >= 0x20000 && cp <= 0x2A6DF) || (cp >= 0x2F800 && cp <= 0x2FA1D))
          cjkseg_emit(c, buf + i, 2, position);
        i += 2;
      } else {
        ++i;
      }
      ++position;
      continue;
    }
    if (cjkseg_class_of(c, u) & lang.run_mask) {
      if (run_len == 0) {
        run_at = i;
        run_start = position;
      }
      // If a run has units 10 and 11 and a CR LF at 12 and 13 was joined, unit 14 moves to 12,
      // leaving the run contiguous. The target is never past i, so no unread unit is overwritten.
      buf[run_at + run_len++] = u;  // close any gap a removed line break left
      ++i;
      ++position;
      // The cells hold no longer run. A longer stretch is cut here, and no word is matched across
      // the cut.
      if (run_len == CJKSEG_MAX_RUN) flush();
      continue;
    }
    flush();
    ++i;
    ++position;
  }
  flush();
}

}  // namespace

// Only the beginning has to match, so "Japanese_xyz" gives 8. The caller's buffer is left in lower
// case, and a null name gives CJKSEG_OTHER.
int32_t cjkseg_language_code(char* name) {
  if (!name) return CJKSEG_OTHER;
  // Through unsigned char because tolower is undefined for negative values other than EOF.
  for (char* p = name; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  for (const language_row& l : kLanguages)
    if (strncmp(name, l.prefix, strlen(l.prefix)) == 0) return l.code;
  return CJKSEG_OTHER;
}

const char* cjkseg_dictionary_name(int32_t code) {
  for (const language_row& l : kLanguages)
    if (l.code == code) return l.dictionary;
  return nullptr;
}

int InitDictInfo(DictInfo** info) {
  *info = new (std::nothrow) DictInfo();
  return *info ? 0 : -1;
}

// Has to run before the dictionary is read: cjkseg_dict_path_load needs the name, and
// cjkseg_dict_read looks at the language. On failure the name is cleared, which makes a later path
// load fail with 151 as well.
uint32_t cjkseg_dict_setup(cjkseg_context* c, int32_t code) {
  for (const language_row& l : kLanguages) {
    if (l.code == code) {
      c->language = code;
      c->dictionary_name = l.dictionary;
      c->scan = l.scan;
      c->SetHashNode = l.classes;
      return 0;
    }
  }
  c->dictionary_name = nullptr;
  return fail(c, 151, "No dictionary for this language%s.", "");
}

void cjkseg_dict_checksum(const uint8_t* data, size_t n, uint8_t sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  // In five bytes, for example, the first and the fifth both go into sum[0].
  for (size_t i = 0; i < n; ++i) sum[i & 3] ^= data[i];
}

// File order: byte order mark, flags, an unused byte, an optional header block, checksum, data
// size, data. Each step has its own message number. The data is copied into the record only after
// its checksum matches, so an earlier failure leaves the record without data.
uint32_t cjkseg_dict_read(cjkseg_context* c, const uint8_t* bytes, size_t size, const char* path) {
  cjkseg_dict_free(c);
  if (!c->dict && InitDictInfo(&c->dict) != 0)
    return fail(c, 148, "Out of memory for the dictionary %s.", path);
  DictInfo* d = c->dict;
  byte_reader r = make_byte_reader(bytes, size);
  uint16_t bom = 0;
  uint8_t flags = 0, unused = 0;
  if (!br_read_u16(&r, &bom)) return fail(c, 141, "Cannot read the byte order mark of %s.", path);
  // Any mark other than 0xFEFF as read here selects swapping, for the header words and for later
  // trie reads.
  d->big_endian = bom != 0xFEFF;
  auto word = [&](uint32_t* v) {
    if (!br_read_u32(&r, v)) return false;
    if (d->big_endian) *v = swap32(*v);
    return true;
  };
  if (!br_read_u8(&r, &flags) || !br_read_u8(&r, &unused))
    return fail(c, 142, "Cannot read the flags of %s.", path);
  if (flags & CJKSEG_HEADER) {
    uint32_t header = 0;
    if (!word(&header)) return fail(c, 143, "Cannot read the header length of %s.", path);
    if (!br_skip(&r, header)) return fail(c, 144, "Cannot read the header block of %s.", path);
  }
  uint8_t stored[4];
  if (!br_read_bytes(&r, stored, 4)) return fail(c, 145, "Cannot read the checksum of %s.", path);
  uint32_t n = 0;
  if (!word(&n) || n < 1) return fail(c, 146, "Cannot read the data size of %s.", path);
  // Checked before the bytes are taken, so a size word larger than the file cannot lead to a read
  // past its end.
  if (n > br_remaining(&r)) return fail(c, 147, "The data of %s ends early.", path);
  const uint8_t* data = br_take(&r, n);
  uint8_t sum[4];
  // Taken over the raw bytes and compared bytewise, so it does not depend on the byte order.
  cjkseg_dict_checksum(data, n, sum);
  if (memcmp(sum, stored, 4) != 0)
    return fail(c, 149, "The checksum of %s does not match its data.", path);
  try {
    d->data.assign(data, data + n);
  } catch (const std::bad_alloc&) {
    return fail(c, 148, "Out of memory for the dictionary %s.", path);
  }
  // Trie blocks: a size word, the index, the node area.
  uint32_t at = 0;
  // Moves `at` past the block it accepts, so the forward trie has to be taken before the backward
  // one. The smallest block is a size word plus the index, 262148 bytes, with an empty node area.
  // The limits are compared by subtraction, which cannot overflow because at <= n.
  auto block = [&](uint32_t* index, uint32_t* nodes, uint32_t* end) {
    if (n - at < 4) return false;
    const uint32_t b = get32(d, at);
    if (b < kIndexBytes || b > n - at - 4) return false;
    *index = at + 4;
    *nodes = at + 4 + static_cast<uint32_t>(kIndexBytes);
    *end = at + 4 + b;
    at = *end;
    return true;
  };
  d->has_forward = flags & CJKSEG_FORWARD;
  d->has_backward = flags & CJKSEG_BACKWARD;
  if (d->has_forward && !block(&d->forward_index, &d->forward_nodes, &d->forward_end))
    return cjkseg_dict_free(c), fail(c, 127, "A trie of %s does not fit its data.", path);
  if (d->has_backward && !block(&d->backward_index, &d->backward_nodes, &d->backward_end))
    return cjkseg_dict_free(c), fail(c, 127, "A trie of %s does not fit its data.", path);
  if (!d->has_forward && !d->has_backward)
    return cjkseg_dict_free(c), fail(c, 125, "The dictionary %s holds no trie.", path);
  // Korean runs are segmented without matching, so only Korean can do without this trie.
  if (!d->has_backward && c->language != CJKSEG_KOREAN)
    return cjkseg_dict_free(c), fail(c, 128, "The dictionary %s has no backward trie.", path);
  // Both indexes carry class bits in the high byte of their entries, so either can serve for class
  // lookups.
  d->class_index = d->has_forward ? d->forward_index : d->backward_index;
  return 0;
}

uint32_t cjkseg_dict_load(cjkseg_context* c, const char* path) {
  file_own f(std::fopen(path, "rb"));
  // The size and type come from the open file rather than its path, so they belong to the bytes
  // read below. An empty file passes here and fails in cjkseg_dict_read with 141.
  struct stat st;
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(c, 310, "The dictionary %s cannot be opened.", path);
  if (static_cast<uint64_t>(st.st_size) > kMaxDictionary)
    return fail(c, 148, "The dictionary %s is too large.", path);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return fail(c, 147, "A read of %s failed.", path);
  return cjkseg_dict_read(c, bytes.data(), bytes.size(), path);
}

// Empties the record but keeps it allocated for the next read; cjkseg_context_release is what
// deletes it.
void cjkseg_dict_free(cjkseg_context* c) {
  if (c->dict) *c->dict = DictInfo();
  c->loaded = 0;
}

// Frees what the context owns, not the context itself, and can be called twice. The message
// survives, so it can still be reported after a failed set-up.
void cjkseg_context_release(cjkseg_context* c) {
  if (!c) return;
  delete c->dict;
  c->dict = nullptr;
  c->loaded = 0;
  delete c->trace;  // an unclosed trace is discarded
  c->trace = nullptr;
}

// Any dictionary, terms and open trace of an earlier use are dropped, so a trace has to be opened
// after this call. A null folder is refused before anything is released. A null language fails
// without raising and leaves the message at 0.
uint32_t cjkseg_context_init(cjkseg_context* c, char* language, const char* folder) {
  if (!c) return kFailure;
  if (!folder) return fail(c, 125, "No folder for the dictionary%s.", "");
  cjkseg_context_release(c);
  c->language = CJKSEG_OTHER;
  c->dictionary_name = nullptr;
  c->conversion_error = 0;
  c->message = 0;
  c->result.clear();
  if (InitDictInfo(&c->dict) != 0) return fail(c, 148, "Out of memory for the dictionary%s.", "");
  uint32_t rc = language ? cjkseg_dict_setup(c, cjkseg_language_code(language)) : kFailure;
  if (rc == 0) rc = cjkseg_dict_path_load(c, folder);
  if (rc != 0) {
    cjkseg_context_release(c);
    return rc;
  }
  c->loaded = 1;
  return 0;
}

int cjkseg_file_exists(const char* path) {
  if (!path) return 0;
  std::string p(path);
  while (!p.empty() && p.back() == ' ') p.pop_back();
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  file_own f(std::fopen(p.c_str(), "rb"));
  return f ? 1 : 0;
}

uint32_t cjkseg_dict_path_load(cjkseg_context* c, const char* folder) {
  if (!c->dictionary_name) return fail(c, 151, "No dictionary for this language%s.", "");
  const std::string path = std::string(folder ? folder : "") + "/" + c->dictionary_name;
  if (!cjkseg_file_exists(path.c_str()))
    return fail(c, 310, "The dictionary %s cannot be opened.", path.c_str());
  return cjkseg_dict_load(c, path.c_str());
}

std::vector<cjkseg_term> cjkseg_convert_and_scan(const char* text, int32_t length,
                                                 cjkseg_context* c) {
  // Length without trailing blanks.
  while (text && length > 0 && text[length - 1] == ' ') --length;
  if (!c || !text || length <= 0) return {};
  std::vector<uint16_t> units = utf8_to_units(text, static_cast<size_t>(length));
  c->result.clear();
  if (!units.empty()) cjkseg_call_scan(c, units.data(), static_cast<uint32_t>(units.size()));
  // Moved because the member would otherwise be copied. The context's list is cleared at the start
  // of the next scan.
  return std::move(c->result);
}

uint32_t cjkseg_call_scan(cjkseg_context* c, uint16_t* units, uint32_t n) {
  if (!c || !c->scan) return kFailure;
  c->scan(c, units, n);
  return 0;
}

uint32_t cjkseg_set_class(cjkseg_context* c, uint32_t character, uint32_t* class_word) {
  if (!c || !c->SetHashNode) {
    P_THROWF(MV_WARNING, "Function pointer 'SetHashNode' is invalid%s", "");
    return kFailure;
  }
  c->SetHashNode(character, class_word);
  return 0;
}

void cjkseg_run_chinese(cjkseg_context* c, const uint16_t* run, uint32_t n, int32_t start) {
  segment_run(c, run, n, start, cjkseg_rules_chinese, true);
}
void cjkseg_run_japanese(cjkseg_context* c, const uint16_t* run, uint32_t n, int32_t start) {
  segment_run(c, run, n, start, cjkseg_rules_japanese, true);
}
void cjkseg_run_korean(cjkseg_context* c, const uint16_t* run, uint32_t n, int32_t start) {
  // Without matching, every character stays its own segment unless the Korean rules merge it.
  segment_run(c, run, n, start, cjkseg_rules_korean, false);
}

uint32_t cjkseg_trace_open(cjkseg_context* c, const char* path) {
  if (!c || !path) return kFailure;
  delete c->trace;
  c->trace = new (std::nothrow) checked_save(path);
  static const uint8_t kMark[2] = {0xFF, 0xFE};  // U+FEFF in UTF-16LE
  if (!c->trace || !c->trace->stream() || std::fwrite(kMark, 1, 2, c->trace->stream()) != 2) {
    delete c->trace;
    c->trace = nullptr;
    return fail(c, 136, "The trace file %s cannot be opened.", path);
  }
  return 0;
}

// The bytes are written low first whatever the host's order: U+4E2D and its blank become 2D 4E 20
// 00.
uint32_t cjkseg_trace_write(cjkseg_context* c, const uint16_t* segment, uint32_t units) {
  if (!c || !c->trace) return kFailure;
  FILE* f = c->trace->stream();
  auto put = [f](uint16_t u) {
    const uint8_t b[2] = {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
    return std::fwrite(b, 1, 2, f) == 2;
  };
  bool ok = true;
  // put comes before ok, so the remaining units are still written after one fails.
  for (uint32_t i = 0; i < units; ++i) ok = put(segment[i]) && ok;
  if (!(units == 1 && is_break(segment[0]))) ok = put(u' ') && ok;
  return ok ? 0 : kFailure;
}

uint32_t cjkseg_trace_close(cjkseg_context* c) {
  if (!c || !c->trace) return kFailure;
  // The result is taken before the object goes; the context has no trace afterwards, whether the
  // commit worked or not.
  const int ok = c->trace->commit();
  delete c->trace;
  c->trace = nullptr;
  return ok ? 0 : fail(c, 136, "The trace file%s could not be written.", "");
}

uint32_t cjkseg_class_of(const cjkseg_context* c, uint16_t unit) {
  const DictInfo* d = c->dict;
  if (!d || d->data.empty()) return 0;
  // The high byte is the class, the low 24 bits the root used by matching. Without a loaded
  // dictionary every class is 0, so the scan finds no runs.
  return get32(d, d->class_index + 4u * unit) & 0xFF000000u;
}

void cjkseg_match(cjkseg_context* c, const uint16_t* run, uint32_t n) {
  const DictInfo* d = c->dict;
  if (!d || !d->has_backward) return;
  cjkseg_match_backward(c, run, n);
}

// Example: in a run of 4 units where units 2 and 3 form the longest word ending at 3, best is 2,
// cells[2].end becomes 4 and matching goes on at unit 1. Cells inside a word keep their one-unit
// ends, but the walk in segment_run jumps over them.
void cjkseg_match_backward(cjkseg_context* c, const uint16_t* run, uint32_t n) {
  const DictInfo* d = c->dict;
  int64_t a = static_cast<int64_t>(n) - 1;
  while (a >= 0) {
    const uint32_t root = get32(d, d->backward_index + 4u * run[a]) & 0x00FFFFFFu;
    uint32_t best = 1;
    if (root != 0) {
      // The root is stored plus one, 0 meaning that no word ends in this unit. depth counts the
      // units matched so far, including the last one.
      uint32_t at = d->backward_nodes + root - 1, depth = 1;
      node_view v;
      while (at >= d->backward_nodes && read_node(d, at, d->backward_end, &v)) {
        // Remembered while going deeper: if a longer path fails, the longest word seen so far
        // still stands.
        if (v.flags & 1) best = depth;
        if (a - static_cast<int64_t>(depth) < 0) break;
        const int64_t k = find_key(d, v, run[a - depth]);
        if (k < 0) break;
        const uint32_t off = child_offset(d, v, static_cast<uint32_t>(k));
        if (off == 0) {
          best = depth + 1;
          break;
        }
        // Computed in 64 bits so that a large offset cannot wrap. A child always lies behind its
        // parent's table, so the walk only moves forward.
        const uint64_t next = uint64_t{v.offsets_end} + off - 1;
        if (next >= d->backward_end) break;
        at = static_cast<uint32_t>(next);
        ++depth;
      }
    }
    const uint32_t first = static_cast<uint32_t>(a) + 1 - best;
    c->cells[first].end = static_cast<uint32_t>(a) + 1;
    a -= best;
  }
}

uint32_t cjkseg_emit(cjkseg_context* c, const uint16_t* segment, uint32_t units, int32_t position) {
  if (units > CJKSEG_MAX_SEGMENT) {
    c->message = 152;
    P_THROWF(MV_WARNING, "A segment of %u units at %d is too long.", units, position);
    return kFailure;
  }
  cjkseg_term t;
  if (!units_to_utf8(segment, units, t.text)) {
    // A segment that cannot be converted is skipped; the first one is reported.
    if (!c->conversion_error) {
      c->conversion_error = 1;
      c->message = 140;
      P_THROWF(MV_WARNING, "A segment at %d cannot be converted.", position);
    }
    return kFailure;
  }
  if (t.text.empty()) return 0;
  if (c->trace) cjkseg_trace_write(c, segment, units);
  t.token_type = 2;
  t.position = position;
  c->result.push_back(std::move(t));
  return 0;
}

void cjkseg_scan_chinese(cjkseg_context* c, uint16_t* units, uint32_t n) {
  // The mask joins the Chinese, joining and letter-digit classes, so mixed text such as numbers
  // with their units reaches the rules in one run. The Japanese and Korean masks differ only in
  // the script bit.
  scan(c, units, n, {0x13000000u, CJKSEG_CHINESE, cjkseg_run_chinese});
}
void cjkseg_scan_japanese(cjkseg_context* c, uint16_t* units, uint32_t n) {
  scan(c, units, n, {0x23000000u, CJKSEG_JAPANESE_CHAR, cjkseg_run_japanese});
}
void cjkseg_scan_korean(cjkseg_context* c, uint16_t* units, uint32_t n) {
  scan(c, units, n, {0x43000000u, 0, cjkseg_run_korean});
}

// The language name is lower-cased in the caller's buffer. For a dictionary language, *message can
// be nonzero although 0 is returned: 140 or 152 tell that a segment was skipped while the other
// terms stand.
uint32_t cjkseg_segment(std::vector<cjkseg_term>& out, const char* text, int32_t length,
                        char* language, const char* folder, int32_t mode, int32_t* state_table,
                        const uint8_t* classes, const uint8_t* lower, uint32_t* message) {
  out.clear();
  if (message) *message = 0;
  const int32_t code = cjkseg_language_code(language);
  if (code == CJKSEG_OTHER) {
    // The word scanner lower-cases in place, so it gets a copy and the caller's text stays as it
    // is.
    std::string copy(text ? text : "", length > 0 ? static_cast<size_t>(length) : 0);
    simple_word_scan(out, copy.data(), static_cast<int32_t>(copy.size()), 1, mode, state_table,
                     classes, lower);
    return 0;
  }
  // On the heap because the cells alone take about 8 KB.
  auto c = std::make_unique<cjkseg_context>();
  const uint32_t rc = cjkseg_context_init(c.get(), language, folder);
  if (rc == 0) out = cjkseg_convert_and_scan(text, length, c.get());
  if (message) *message = c->message;
  cjkseg_context_release(c.get());
  return rc;
}
