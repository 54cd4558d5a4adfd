// Character-set maps: see chmap.h and doc/formats/chmap.md.
#include "mvcl/chmap.h"

#include <cstring>
#include <memory>

#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvuni/latin1.h"
#include "mvuni/utf8_utf16.h"

// Converts text between byte encodings and UTF-16, and reads, writes and frees the tables this
// needs. A conversion has route_of pick a kind and table for the encoding id, then switches on the
// kind to the matching converter. map_map joins the two directions: it tries the direct
// ISO-8859-1/UTF-8 and Japanese paths first, otherwise decodes into a temporary UTF-16 string and
// encodes that, chaining the offsets of both steps when positions are wanted. Conversions take the
// chmap as const and write only to outputs and work arrays. Tables are stored by position, so
// reader and writer must keep the same order.
const char* const chmap_cp_names[CHMAP_CP_COUNT] = {
    "037",  "10000", "10004", "10006", "10007", "10029", "1006", "10079", "10081", "1026",
    "1250", "1251",  "1252",  "1253",  "1254",  "1255",  "1256", "1257",  "1258",  "424",
    "437",  "500",   "737",   "775",   "850",   "852",   "855",  "856",   "857",   "860",
    "861",  "862",   "863",   "864",   "865",   "866",   "869",  "874",   "875",   "878"};

namespace {

// Stands in for a byte whose table entry is 0, so that an unmapped byte cannot be taken for the
// terminating zero unit.
constexpr uint16_t kUnmappedByteUnit = 0xFFFD;
// Upper bound on the ISO map count accepted from a file. iso_part yields at most 15, so entries
// above that are loaded and released but never chosen by route_of.
constexpr uint32_t kMaxIsoCount = 256;

using chmap_own = std::unique_ptr<chmap, release_as_owner_fn<free_chmap>>;
using byte_map_own = std::unique_ptr<byte_map, release_as_owner_fn<free_byte_map>>;

// Index in cp_maps of a code page, by encoding id; -1 when the id is not a
// code page.
int cp_slot(int32_t id) {
  // The slots follow the order of chmap_cp_names, and the file stores the maps in the same order
  // without naming them. Moving a slot here alone would make an id use another code page's table.
  switch (id) {
    case 28:
      return 0;  // 037
    case 56:
      return 1;  // 10000
    case 15:
      return 2;  // 10004
    case 52:
      return 3;  // 10006
    case 51:
      return 4;  // 10007
    case 55:
      return 5;  // 10029
    case 29:
      return 6;  // 1006
    case 53:
      return 7;  // 10079
    case 57:
      return 8;  // 10081
    case 30:
      return 9;  // 1026
    case 6:
      return 10;  // 1250
    case 11:
      return 11;  // 1251
    case 4:
      return 12;  // 1252
    case 17:
      return 13;  // 1253
    case 21:
      return 14;  // 1254
    case 19:
      return 15;  // 1255
    case 14:
      return 16;  // 1256
    case 9:
      return 17;  // 1257
    case 83:
      return 18;  // 1258
    case 12:
      return 39;  // 878
    default:
      // The ids 31 to 50 run parallel to slots 19 to 38: id 31 gives 19 (424) and id 50 gives 19 +
      // 19 = 38 (875). Code page 878 has an id outside this run, hence its own case above.
      if (id >= 31 && id <= 50) return 19 + (id - 31);  // 424 ... 875
      return -1;
  }
}

// ISO 8859 part of an encoding id; 0 when the id is not one.
int iso_part(int32_t id) {
  // Ids 1 and 3 share part 1. Zero can mean "not an ISO id" because no part has that number, and
  // route_of relies on this when it tests the result as a condition.
  switch (id) {
    case 1:
    case 3:
      return 1;
    case 5:
      return 2;
    case 7:
      return 3;
    case 8:
      return 4;
    case 10:
      return 5;
    case 13:
      return 6;
    case 16:
      return 7;
    case 18:
      return 8;
    case 20:
      return 9;
    case 22:
      return 10;
    case 25:
      return 13;
    case 26:
      return 14;
    case 27:
      return 15;
    default:
      return 0;
  }
}

// Selects the converter in the two switches of touni_map_chmap and fromuni_map_chmap_with_len; a
// new kind needs a case in both, or it falls through to their final return 0.
enum class kind { none, bytes, big5, gb, ksc, jis, euc, sjis, utf8 };

// A kind other than none or utf8 also promises that the chmap is non-null and holds the table for
// the requested direction, so callers use the table without testing it again.
struct route {
  kind k = kind::none;
  // Set only for kind::bytes, where one kind covers many tables; for the other kinds the caller
  // takes the table from the chmap itself.
  const byte_map* map = nullptr;
};

// The table serving an encoding in one direction; kind::none when the id is
// not served or its table is missing.
route route_of(int32_t id, const chmap* m, bool to_unicode) {
  route r;
  // Tested before the null check on m, so that UTF-8 is served even without a chmap.
  if (id == ENCODING_UTF8) return {kind::utf8, nullptr};
  if (!m) return r;
  // ASCII is served as a source only; as a target it ends here with kind::none, and the conversion
  // returns 0.
  if (id == ENCODING_ASCII && !to_unicode) return r;
  if (int part = iso_part(id)) {
    // iso_maps is indexed by the part number itself, so part 15 needs an iso_count of at least 16.
    // A shorter array or a null entry leaves the kind at none.
    if (static_cast<uint32_t>(part) < m->iso_count && m->iso_maps && m->iso_maps[part])
      r = {kind::bytes, m->iso_maps[part]};
    return r;
  }
  if (int slot = cp_slot(id); slot >= 0) {
    if (m->cp_maps[slot]) r = {kind::bytes, m->cp_maps[slot]};
    return r;
  }
  // Several ids may share one table here: 58 and 66 both use the Big5 table, and five ids use the
  // GB table.
  switch (id) {
    case 54:
      if (m->koi8r_map) r = {kind::bytes, m->koi8r_map};
      break;
    case 58:
    case 66:
      if (m->big5) r.k = kind::big5;
      break;
    case 59:
    case 60:
    case 61:
    case 62:
    case 65:
      if (m->gb) r.k = kind::gb;
      break;
    case 79:
      if (m->ksc) r.k = kind::ksc;
      break;
    case ENCODING_JIS:
      // Each direction has its own Japanese table, so an encoding can be served as a source and
      // still be missing as a target.
      if (to_unicode ? m->jis_to_uni : m->uni_to_jis) r.k = kind::jis;
      break;
    case ENCODING_EUCJP:
      if (to_unicode ? m->euc_to_uni : m->uni_to_euc) r.k = kind::euc;
      break;
    case ENCODING_SJIS:
      if (to_unicode ? m->sjs_to_uni : m->uni_to_sjs) r.k = kind::sjis;
      break;
    default:
      break;
  }
  return r;
}

bool ensure_ints(d_int* a, uint64_t n) {
  // n is 64-bit so that a large text length is refused rather than cut down by the cast. An array
  // that is already big enough is kept, which lets callers reuse one across calls.
  return n <= UINT32_MAX && (a->capacity >= n || resize_d_int(a, static_cast<uint32_t>(n)));
}

// Reads a marker word and, when it announces one, a byte map. Only the two
// markers the writer uses are accepted: BIN_ABSENT (no map) and
// BYTE_MAP_TYPE (a map follows); a stream that ends before the marker is
// truncated, never a map marked absent. Returns false (after raising) when
// the marker is missing or unknown, or a present map fails to read.
bool read_marked_map(FILE* f, byte_map** slot) {
  *slot = nullptr;
  stream_reader r = make_stream_reader(f);
  uint32_t marker = 0;
  // The read is tested first, because marker still holds its initial 0 when the stream ends early.
  if (!sr_read_u32(&r, &marker) || (marker != BIN_ABSENT && marker != BYTE_MAP_TYPE)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return false;
  }
  // Success with a null slot: the caller must look at the return value, not at the slot, to tell
  // an absent map from a failed read.
  if (marker == BIN_ABSENT) return true;
  *slot = read_byte_map(f);
  return *slot != nullptr;
}

void write_marked_map(FILE* f, const byte_map* m) {
  if (!m) {
    write_u32(f, BIN_ABSENT);
    return;
  }
  // The type word goes out twice for a present map, here as the marker and again at the start of
  // write_byte_map. read_marked_map consumes the first and read_byte_map checks the second, so
  // dropping either would shift everything after it.
  write_u32(f, BYTE_MAP_TYPE);
  write_byte_map(f, m);
}

uint16_t byte_unit(const byte_map* m, uint8_t b) {
  // Entry 0 means unmapped, except for byte 0 itself, which keeps its entry. Without a to_unicode
  // table byte 0 still gives 0 and the other bytes give U+FFFD.
  uint16_t u = m->to_unicode ? m->to_unicode[b] : 0;
  return u != 0 || b == 0 ? u : kUnmappedByteUnit;
}

}  // namespace

// ---- byte maps ----

byte_map* read_byte_map(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t word = 0;
  if (!sr_read_u32(&r, &word) || word != BYTE_MAP_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &word) || word != BYTE_MAP_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  auto* m = static_cast<byte_map*>(mem_calloc(sizeof(byte_map)));
  if (!m) return nullptr;
  // From here on an early return releases the partly built map. The zeroed allocation matters for
  // this: pointers not yet filled are null, and the count and owner are 0.
  byte_map_own own(m);
  // 512 bytes hold the 256 units of two bytes each.
  m->to_unicode = static_cast<uint16_t*>(mem_alloc(512));
  if (!m->to_unicode) return nullptr;
  if (!sr_read_u16_array(&r, m->to_unicode, 256) || !sr_read_u32(&r, &m->min_code) ||
      !sr_read_u32(&r, &m->max_code) || !sr_read_u32(&r, &m->span)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  // The span must describe [min_code, max_code] of 16-bit values, and the
  // stream must hold it.
  bool ok = m->span == 0 || (m->min_code <= m->max_code && m->max_code <= 0xFFFF &&
                             m->span == m->max_code - m->min_code + 1);
  // Checked before the allocation below, so a false span cannot ask for memory the stream could
  // never fill. For example, min_code 0x20 and max_code 0xFF need a span of 224. With span 0 the
  // two codes are not compared, which does no harm: no reverse table is read and no lookup passes
  // the span test.
  if (!ok || !sr_check_count(&r, m->span, 1)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  if (m->span > 0) {
    m->from_unicode = static_cast<uint8_t*>(mem_alloc(m->span));
    if (!m->from_unicode) return nullptr;
    if (!sr_read_bytes(&r, m->from_unicode, m->span)) {
      P_THROWF(MV_ERROR, "Incorrect file type.");
      return nullptr;
    }
  }
  return own.release();
}

int write_byte_map(FILE* f, const byte_map* m) {
  write_u32(f, BYTE_MAP_TYPE);
  write_u32(f, BYTE_MAP_VERSION);
  for (int i = 0; i < 256; i++) write_u16(f, m->to_unicode ? m->to_unicode[i] : 0);
  // Without a usable reverse table all three numbers are written as 0, the form read_byte_map
  // accepts as "no from_unicode bytes follow".
  bool has = m->from_unicode && m->span > 0;
  write_u32(f, has ? m->min_code : 0);
  write_u32(f, has ? m->max_code : 0);
  write_u32(f, has ? m->span : 0);
  if (has) std::fwrite(m->from_unicode, 1, m->span, f);
  // The write calls above are not tested one by one; the stream's error flag stays set after a
  // failure, so a single test at the end covers them.
  return !std::ferror(f);
}

void free_byte_map(byte_map* m, int32_t owner) {
  if (!m || m->owner != owner) return;
  if (owner == -1) return;  // an image's record goes with its image
  // Counts 0 and 1 both mean a last holder: a newly read map has count 0 and is freed by its first
  // release.
  if (m->refcount >= 2) {
    ref_drop(m->refcount);
    return;
  }
  mem_free(m->to_unicode);
  mem_free(m->from_unicode);
  mem_free(m);
}

int touni_byte_map_with_len(d_ustring* out, const char* bytes, uint32_t length, const byte_map* m) {
  // Length 0 means "measure the text", so bytes must then end with a zero byte. With a length
  // given, zero bytes inside the text are converted like the others.
  uint64_t n = length > 0 ? length : std::strlen(bytes);
  if (out->capacity > 0) clear_d_ustring(out);
  // One more unit than n is needed for the terminator: 3 bytes need a capacity of 4. n is 64-bit,
  // so n + 1 cannot wrap before it is compared with the 32-bit limit.
  if (n + 1 >= UINT32_MAX ||
      (out->capacity < n + 1 && !resize_d_ustring(out, static_cast<uint32_t>(n + 1))))
    return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  for (uint64_t i = 0; i < n; i++) out->buf[i] = byte_unit(m, p[i]);
  out->buf[n] = 0;
  out->length = static_cast<uint32_t>(n);
  return 1;
}

int touni_byte_map(d_ustring* out, const char* bytes, const byte_map* m) {
  return touni_byte_map_with_len(out, bytes, 0, m);
}

int fromuni_byte_map_with_len(d_string* out, const uint16_t* units, uint32_t count,
                              const byte_map* m) {
  // A count of 0 measures up to the zero unit, so units must then be terminated.
  uint64_t n = count > 0 ? count : wide_text_length(units);
  if (out->capacity > 0) clear_d_string(out);
  if (out->capacity < n + 1 && !resize_d_string(out, n + 1)) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  for (uint64_t i = 0; i < n; i++) {
    uint32_t u = units[i];
    uint8_t b = 0;
    // The test against min_code comes first because the subtraction is unsigned and would wrap for
    // a smaller u. With min_code 0x20 and span 224, unit 0x41 reads entry 0x21, while 0x100 gives
    // 224 and is refused.
    if (m->from_unicode && u >= m->min_code && u - m->min_code < m->span)
      b = m->from_unicode[u - m->min_code];
    // Byte 0 marks "not represented", so a zero unit within count also becomes a space unless the
    // map gives it another byte. Units are looked up singly, so a surrogate pair yields two bytes.
    o[i] = b ? b : ' ';
  }
  o[n] = 0;
  out->length = n;
  return 1;
}

int fromuni_byte_map(d_string* out, const uint16_t* units, const byte_map* m) {
  return fromuni_byte_map_with_len(out, units, 0, m);
}

int check_cp1252_defined(const char* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return 0;
  }
  return 1;
}

// ---- chmap: creation, files, release ----

chmap* new_chmap() { return static_cast<chmap*>(mem_calloc(sizeof(chmap))); }

void free_chmap(chmap* m, int32_t owner) {
  // A call with another owner does nothing, so a holder cannot release a chmap that belongs to
  // someone else.
  if (!m || m->owner != owner) return;
  if (owner == -1) return;  // wrapped from an image: released by the image
  // The tables below go only with the last reference; earlier releases just lower the count and
  // leave the chmap usable for the other holders.
  if (m->refcount >= 2) {
    ref_drop(m->refcount);
    return;
  }
  jp_maptb* jp[] = {m->euc_to_uni, m->jis_to_uni, m->sjs_to_uni, m->uni_to_euc,
                    m->uni_to_jis, m->uni_to_sjs, m->euc_to_sjs, m->euc_to_jis,
                    m->jis_to_euc, m->jis_to_sjs, m->sjs_to_euc, m->sjs_to_jis};
  for (jp_maptb* t : jp) free_jp_maptb(t);
  free_big5_tab(m->big5);
  free_gb_tab(m->gb);
  free_ksc_tab(m->ksc);
  if (m->iso_maps) {
    // The byte maps carry their own count and owner, so each is released with the same owner value
    // and not freed outright. Null entries are ignored by free_byte_map.
    for (uint32_t i = 0; i < m->iso_count; i++) free_byte_map(m->iso_maps[i], owner);
    mem_free(m->iso_maps);
  }
  for (byte_map* b : m->cp_maps) free_byte_map(b, owner);
  free_byte_map(m->spare_map, owner);
  free_byte_map(m->koi8r_map, owner);
  mem_free(m);
}

chmap* read_chmap(FILE* f) {
  // The header and the count of ISO maps are read here; the tables between
  // them by their own readers.
  stream_reader head = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&head, CHMAP_TYPE, CHMAP_MIN_VERSION, CHMAP_VERSION, &version))
    return nullptr;
  // Every return of null below frees what has been read so far, which works because new_chmap
  // zeroes all the table pointers.
  chmap_own m(new_chmap());
  if (!m) return nullptr;
  // File order: euc_to_jis comes before euc_to_sjs.
  jp_maptb** jp[] = {&m->euc_to_uni, &m->jis_to_uni, &m->sjs_to_uni, &m->uni_to_euc,
                     &m->uni_to_jis, &m->uni_to_sjs, &m->euc_to_jis, &m->euc_to_sjs,
                     &m->jis_to_euc, &m->jis_to_sjs, &m->sjs_to_euc, &m->sjs_to_jis};
  for (jp_maptb** slot : jp)
    if (!(*slot = read_bin_jp_map(f))) return nullptr;
  if (!(m->big5 = read_big5_tab(f)) || !(m->gb = read_gb_tab(f)) || !(m->ksc = read_ksc_tab(f)))
    return nullptr;
  // A version 1 body ends here. Its byte maps stay null, so route_of reports the ISO and code-page
  // encodings as not served.
  if (version == 1) return m.release();
  stream_reader tail = make_stream_reader(f);
  uint32_t iso_count = 0;
  // Each entry takes at least a 4-byte marker, so the stream must still hold 4 * iso_count bytes:
  // a count of 16 needs at least 64.
  if (!sr_read_u32(&tail, &iso_count) || iso_count > kMaxIsoCount ||
      !sr_check_count(&tail, iso_count, 4)) {
    raise_incorrect_file_type(CHMAP_TYPE);
    return nullptr;
  }
  if (iso_count > 0) {
    // One 8-byte pointer per entry, zeroed so that free_chmap can walk the array even when reading
    // stops halfway.
    m->iso_maps = static_cast<byte_map**>(mem_calloc(8 * static_cast<uint64_t>(iso_count)));
    if (!m->iso_maps) return nullptr;
    // Set only once the array exists and before the maps are read, so a failure inside the loop
    // still releases the maps already stored.
    m->iso_count = iso_count;
    for (uint32_t i = 0; i < iso_count; i++)
      if (!read_marked_map(f, &m->iso_maps[i])) return nullptr;
  }
  for (byte_map*& b : m->cp_maps)
    if (!read_marked_map(f, &b)) return nullptr;
  if (!read_marked_map(f, &m->koi8r_map)) return nullptr;
  return m.release();
}

int write_chmap(FILE* f, const chmap* m) {
  // This order must equal the one in read_chmap, and jp_names must follow it too, since the
  // message picks the name by the same index.
  const jp_maptb* jp[] = {m->euc_to_uni, m->jis_to_uni, m->sjs_to_uni, m->uni_to_euc,
                          m->uni_to_jis, m->uni_to_sjs, m->euc_to_jis, m->euc_to_sjs,
                          m->jis_to_euc, m->jis_to_sjs, m->sjs_to_euc, m->sjs_to_jis};
  static const char* const jp_names[] = {"EUC_TO_UNI", "JIS_TO_UNI", "SJS_TO_UNI", "UNI_TO_EUC",
                                         "UNI_TO_JIS", "UNI_TO_SJS", "EUC_TO_JIS", "EUC_TO_SJS",
                                         "JIS_TO_EUC", "JIS_TO_SJS", "SJS_TO_EUC", "SJS_TO_JIS"};
  for (int i = 0; i < 12; i++)
    if (!jp[i]) {
      P_THROWF(MV_ERROR, "Cannot write a chmap without its %s table\n", jp_names[i]);
      return 0;
    }
  // All required tables are checked before the first word goes out, so a refused chmap writes
  // nothing to the stream.
  if (!m->big5 || !m->gb || !m->ksc) {
    P_THROWF(MV_ERROR, "Cannot write a chmap without its %s table\n",
             !m->big5 ? "BIG5"
             : !m->gb ? "GB"
                      : "KSC");
    return 0;
  }
  write_u32(f, CHMAP_TYPE);
  write_u32(f, CHMAP_VERSION);
  int ok = 1;
  for (const jp_maptb* t : jp) ok &= write_bin_jp_map(f, t);
  ok &= write_big5_tab(f, m->big5);
  ok &= write_gb_tab(f, m->gb);
  ok &= write_ksc_tab(f, m->ksc);
  // An absent array is written as count 0, whatever iso_count holds, because no entries follow it.
  write_u32(f, m->iso_maps ? m->iso_count : 0);
  if (m->iso_maps)
    for (uint32_t i = 0; i < m->iso_count; i++) write_marked_map(f, m->iso_maps[i]);
  for (const byte_map* b : m->cp_maps) write_marked_map(f, b);
  write_marked_map(f, m->koi8r_map);
  // ok gathers the results of the table writers; write_marked_map returns nothing, so its failures
  // show only in the stream's error flag.
  return ok && !std::ferror(f);
}

int save_chmap(const char* path, const chmap* m) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  // The container word that load_chmap steps over before it looks for the type word.
  write_u32(out.stream(), BIN_OLD_HEADER);
  const int ok = write_chmap(out.stream(), m);
  return out.commit() && ok ? 1 : 0;
}

chmap* load_chmap(const char* path) {
  int check = 1;
  if (get_checksum_check()) {
    check = mv_checksum_filename(path);
    if (check == 0) P_THROWF(MV_ERROR, "Corrupted file: %s.\n", path);
  }
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  // A result of 2 means the content starts 8 bytes into the file, behind the checksum header.
  if (check == 2) {
    std::fseek(f.get(), 8, SEEK_SET);
  } else if (!get_checksum_check()) {
    // With checking switched off nothing has looked at the file yet, so its first word decides:
    // the checksum magic skips the 8-byte header, anything else rewinds so that the word is read
    // again as the container word.
    stream_reader peek = make_stream_reader(f.get());
    uint32_t first = 0;
    if (sr_read_u32(&peek, &first) && first == CHECKSUM_MAGIC)
      std::fseek(f.get(), 8, SEEK_SET);
    else
      std::fseek(f.get(), 0, SEEK_SET);
  }
  // The container word 106 (not examined), then the body's type word, which
  // read_chmap reads again.
  stream_reader r = make_stream_reader(f.get());
  uint32_t word = 0;
  const bool container = sr_read_u32(&r, &word);
  // Remembered between the two words, because read_chmap expects to start at the type word. In a
  // plain file this is offset 4, and behind a checksum header it is 12.
  long body = std::ftell(f.get());
  if (!container || !sr_read_u32(&r, &word) || word != CHMAP_TYPE) {
    P_THROWF(MV_ERROR, "Unknown file type in %s.", path);
    return nullptr;
  }
  std::fseek(f.get(), body, SEEK_SET);
  return read_chmap(f.get());
}

// ---- conversions ----

int touni_map_chmap(d_ustring* out, d_int* positions, const char* bytes, uint32_t length,
                    int32_t encoding, const chmap* m) {
  route r = route_of(encoding, m, true);
  // Dropping the array after the warning keeps the conversion going; the caller's array is left as
  // it was.
  if (positions && r.k != kind::utf8) {
    P_THROWF(MV_WARNING, "Positions can only be returned for UTF-8. Source encoding is '%s'",
             encoding_name(encoding));
    positions = nullptr;
  }
  switch (r.k) {
    case kind::none:
      return 0;
    case kind::utf8:
      utf8_to_utf16_len_offsets_d_ushort(out, positions, bytes, length);
      return 1;
    case kind::bytes:
      // Runs before the table conversion, so a refused text leaves out unchanged. The other
      // single-byte encodings have no such check and turn unmapped bytes into U+FFFD.
      if (encoding == ENCODING_CP1252 && length > 0 && !check_cp1252_defined(bytes, length))
        return 0;
      return touni_byte_map_with_len(out, bytes, length, r.map);
    case kind::big5:
      // The Big5, GB and KSC converters' own results are not used: once the table is present these
      // cases report success. The Japanese cases below pass their converter's result on.
      return big5_to_ustring(out, bytes, length, m->big5), 1;
    case kind::gb:
      return gb_to_ustring(out, bytes, length, m->gb), 1;
    case kind::ksc:
      return ksc_to_ustring(out, bytes, length, m->ksc), 1;
    case kind::jis:
      return jis2uni_with_len(out, bytes, length, m->jis_to_uni);
    case kind::euc:
      return euc2uni_with_len(out, bytes, length, m->euc_to_uni);
    case kind::sjis:
      return sjs2uni_with_len(out, bytes, length, m->sjs_to_uni);
  }
  return 0;
}

int to_utf16_chmap(d_ustring* out, const char* bytes, uint32_t length, int32_t encoding,
                   const chmap* m) {
  return touni_map_chmap(out, nullptr, bytes, length, encoding, m);
}

int fromuni_map_chmap_with_len(d_string* out, d_int* positions, const uint16_t* units,
                               uint32_t count, int32_t encoding, const chmap* m) {
  route r = route_of(encoding, m, false);
  switch (r.k) {
    case kind::none:
      return 0;
    case kind::utf8:
      if (positions)
        utf16_to_utf8_len_byte_map_d_string(positions, out, units, count);
      else
        utf16_to_utf8_len_d_string(out, units, count);
      return 1;
    case kind::bytes: {
      if (!fromuni_byte_map_with_len(out, units, count, r.map)) return 0;
      if (positions) {
        if (!ensure_ints(positions, out->length)) return 0;
        // One byte comes out per unit, so output byte i comes from unit i and the index array is
        // simply 0, 1, 2 and so on.
        for (uint64_t i = 0; i < out->length; i++) positions->data[i] = static_cast<int32_t>(i);
      }
      return 1;
    }
    case kind::big5:
      return ustring_to_big5_with_len(out, units, count, m->big5), 1;
    case kind::gb:
      return ustring_to_gb_with_len(out, units, count, m->gb), 1;
    case kind::ksc:
      return ustring_to_ksc_with_len(out, units, count, m->ksc), 1;
    case kind::jis:
      // The Japanese cases, like Big5, GB and KSC above, do not fill positions, so map_map must
      // not read the array after them.
      return uni2jp_with_len(out, units, count, JP_UNI_TO_JIS, m->uni_to_jis);
    case kind::euc:
      return uni2jp_with_len(out, units, count, JP_UNI_TO_EUC, m->uni_to_euc);
    case kind::sjis:
      return uni2jp_with_len(out, units, count, JP_UNI_TO_SJS, m->uni_to_sjs);
  }
  return 0;
}

int fromuni_map_chmap(d_string* out, d_int* positions, const uint16_t* units, int32_t encoding,
                      const chmap* m) {
  return fromuni_map_chmap_with_len(out, positions, units, 0, encoding, m);
}

int from_utf16_chmap(d_string* out, const uint16_t* units, int32_t encoding, const chmap* m) {
  return fromuni_map_chmap_with_len(out, nullptr, units, 0, encoding, m);
}

namespace {

// The table of a direct conversion between two Japanese encodings.
bool jp_pair(int32_t target, int32_t source, const chmap* m, const jp_maptb** t, int* contype) {
  struct pair {
    int32_t source, target;
    int contype;
    jp_maptb* chmap::*table;
  };
  // Lists only pairs of different encodings. Converting a Japanese encoding to itself finds no
  // entry and goes through UTF-16.
  static const pair pairs[] = {
      {ENCODING_JIS, ENCODING_EUCJP, JP_JIS_TO_EUC, &chmap::jis_to_euc},
      {ENCODING_JIS, ENCODING_SJIS, JP_JIS_TO_SJS, &chmap::jis_to_sjs},
      {ENCODING_EUCJP, ENCODING_JIS, JP_EUC_TO_JIS, &chmap::euc_to_jis},
      {ENCODING_EUCJP, ENCODING_SJIS, JP_EUC_TO_SJS, &chmap::euc_to_sjs},
      {ENCODING_SJIS, ENCODING_EUCJP, JP_SJS_TO_EUC, &chmap::sjs_to_euc},
      {ENCODING_SJIS, ENCODING_JIS, JP_SJS_TO_JIS, &chmap::sjs_to_jis},
  };
  // A match returns true even when its table is null; the caller has to test the table separately.
  for (const pair& p : pairs)
    if (p.source == source && p.target == target) {
      *t = m->*p.table;
      *contype = p.contype;
      return true;
    }
  return false;
}

int map_map(d_string* out, d_int* positions, d_int* end_positions, const char* bytes,
            uint32_t length, int32_t target, int32_t source, const chmap* m, d_int* unit_starts,
            d_int* unit_of_byte) {
  // Empty text succeeds before any encoding is looked at, even with a null chmap or an id that is
  // not served. The position arrays are not touched.
  if (length == 0 && bytes[0] == 0) {
    if (out->capacity > 0) clear_d_string(out);
    return 1;
  }
  if (target == source) P_THROWF(MV_WARNING, "Source and target encodings are the same");
  // The direct converters fill only positions, so a request for end_positions takes the route
  // through UTF-16 and then needs a chmap even for ISO-8859-1 and UTF-8.
  if (!end_positions) {
    if (source == ENCODING_LATIN1 && target == ENCODING_UTF8)
      return latin1_to_utf8_len_byte_map_d_string(out, positions, bytes, length), 1;
    if (source == ENCODING_UTF8 && target == ENCODING_LATIN1) {
      utf8_to_latin1_len_offsets_d_string(out, positions, bytes, length);
      return 1;
    }
  }
  if (!m) return 0;
  const jp_maptb* jt;
  int contype;
  if (jp_pair(target, source, m, &jt, &contype)) {
    // A missing direct table fails the conversion; it does not fall back to UTF-16. On this path
    // no positions are filled.
    if (!jt) return 0;
    return jp2jp_with_len(out, bytes, length, contype, jt);
  }
  uint64_t n = length > 0 ? length : std::strlen(bytes);
  // Room for one unit per source byte plus the terminator. For lengths where that would not fit 32
  // bits it starts at 1 and leaves growing or refusing to the decoder.
  d_ustring_own mid(new_d_ustring(static_cast<uint32_t>(n < UINT32_MAX - 1 ? n + 1 : 1)));
  if (!mid) return 0;
  // With positions asked for, the source offsets of the units are collected
  // (the decoder reports that it cannot for a source other than UTF-8).
  bool pos_call = positions || end_positions;
  bool want_pos = pos_call && source == ENCODING_UTF8;
  d_int_own tmp_starts, tmp_units;
  // The temporary arrays are created only when the caller passed none, and their owners free them
  // on every return. A failed allocation leaves the pointer null, which the test below catches.
  if (pos_call && !unit_starts) unit_starts = (tmp_starts.reset(new_d_int(16)), tmp_starts.get());
  if (want_pos && !unit_of_byte) unit_of_byte = (tmp_units.reset(new_d_int(16)), tmp_units.get());
  if ((pos_call && !unit_starts) || (want_pos && !unit_of_byte)) return 0;
  int result =
      touni_map_chmap(mid.get(), pos_call ? unit_starts : nullptr, bytes, length, source, m);
  if (!result) return 0;
  route tr = route_of(target, m, false);
  // Only these two kinds report which unit each output byte came from; for the others positions
  // stays unfilled.
  bool target_positions = tr.k == kind::bytes || tr.k == kind::utf8;
  result = fromuni_map_chmap_with_len(out, want_pos && target_positions ? unit_of_byte : nullptr,
                                      mid->buf, mid->length, target, m);
  if (!result || !want_pos) return result;
  uint32_t units = mid->length;
  if (positions && target_positions) {
    if (!ensure_ints(positions, out->length + 1)) return 0;
    for (uint64_t i = 0; i < out->length; i++) {
      int32_t u = unit_of_byte->data[i];
      // Chains the two steps: output byte to unit, then unit to source offset. For UTF-8 bytes 61
      // C3 A9, unit_starts is {0, 1, 3}; a single-byte target that has both characters gives
      // unit_of_byte {0, 1} and so positions {0, 1}. Index units is allowed because unit_starts
      // has one closing entry.
      positions->data[i] = (u >= 0 && static_cast<uint32_t>(u) <= units) ? unit_starts->data[u] : 0;
    }
  }
  if (end_positions) {
    // The last source byte of each unit's sequence: one before the next
    // unit's start (exact also for bytes that are not valid UTF-8).
    if (!ensure_ints(end_positions, units + 1)) return 0;
    // The closing entry of unit_starts makes i + 1 valid for the last unit. With {0, 1, 3} the
    // ends are 0 and 2. This needs only the decoder's offsets, so it does not depend on the kind
    // of target.
    for (uint32_t i = 0; i < units; i++) end_positions->data[i] = unit_starts->data[i + 1] - 1;
  }
  return result;
}

}  // namespace

int map_map_chmap_with_len(d_string* out, const char* bytes, uint32_t length, int32_t target,
                           int32_t source, const chmap* m) {
  // Without position arrays no offsets are collected, and the ISO-8859-1/UTF-8 pair can take its
  // direct path.
  return map_map(out, nullptr, nullptr, bytes, length, target, source, m, nullptr, nullptr);
}

int map_map_chmap(d_string* out, const char* bytes, int32_t target, int32_t source,
                  const chmap* m) {
  // The length of 0 makes the zero byte end the text; text with zero bytes inside it needs
  // map_map_chmap_with_len.
  return map_map(out, nullptr, nullptr, bytes, 0, target, source, m, nullptr, nullptr);
}

int map_map_chmap_with_pos(d_string* out, d_int* positions, d_int* end_positions, const char* bytes,
                           int32_t target, int32_t source, const chmap* m, d_int* unit_starts,
                           d_int* unit_of_byte) {
  // Passing work arrays spares map_map its two temporary allocations. Their contents are
  // overwritten, so they must not be the same arrays as positions or end_positions.
  return map_map(out, positions, end_positions, bytes, 0, target, source, m, unit_starts,
                 unit_of_byte);
}

int map_map_chmap_with_len_pos(d_string* out, d_int* positions, d_int* end_positions,
                               const char* bytes, uint32_t length, int32_t target, int32_t source,
                               const chmap* m, d_int* unit_starts, d_int* unit_of_byte) {
  // A length of 0 behaves exactly like map_map_chmap_with_pos.
  return map_map(out, positions, end_positions, bytes, length, target, source, m, unit_starts,
                 unit_of_byte);
}
