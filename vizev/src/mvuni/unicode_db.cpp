// The Unicode character database: see unicode_db.h and
// doc/formats/unicode_db.md.
#include "mvuni/unicode_db.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvuni/hex_field.h"
#include "mvuni/lltab.h"
#include "mvuni/utf8_utf16.h"

// read_unicode_db copies stored bytes straight into uint16_t and int32_t arrays without swapping
// them, so on a big-endian machine every class, mapping and decomposition unit would come out
// byte-reversed.
static_assert(std::endian::native == std::endian::little, "stored arrays are read in place");

namespace {

constexpr uint32_t kCodes = UNICODE_DB_CODES;
// Word written before the 65,536 flag bytes. LLTAB_ABSENT in its place says that the database has
// no flags.
constexpr uint32_t kFlagsMarker = 1;

using db_own = std::unique_ptr<unicode_db, release_as_owner_fn<free_unicode_db>>;

// A hexadecimal number from the last four characters of a field.
uint32_t hex_tail(const char* field, size_t n) {
  // A field of up to four characters is read whole ("41" gives 0x0041) and a longer one loses its
  // front ("00041" gives 0x0041), so the result always fits the 16-bit mapping tables.
  size_t from = n > 4 ? n - 4 : 0;
  uint32_t v = 0;
  for (size_t i = from; i < n; i++) {
    int d = hexa_digit_value(static_cast<unsigned char>(field[i]));
    v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
  }
  return v;
}

// The field is a slice of the line without a terminator, so its length comes along; n >= k keeps
// the comparison from starting before the field.
bool ends_with(const char* s, size_t n, const char* suffix) {
  size_t k = std::strlen(suffix);
  return n >= k && std::memcmp(s + n - k, suffix, k) == 0;
}

// The database's category letters of a code, taken to 16 bits.
inline const char* cat(uint32_t code, const unicode_db* db) {
  // Two letters per code, so U+0041 has its pair at bytes 130 and 131. The mask keeps the index
  // inside the 131,072 bytes: 0x10041 reads the same pair as 0x0041.
  return db->categories + 2 * (code & 0xFFFF);
}

// With n = 0 the pointer is never read, which lets an empty database be written while its
// decomp_store is still null.
void write_units(FILE* f, const uint16_t* units, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) write_u16(f, units[i]);
}

// The decomposition store under construction; starts with one 0 unit so that
// no decomposition begins at position 0 (which means "none").
struct store_builder {
  std::vector<uint16_t> units{0};
};

}  // namespace

// The zero-filled record starts with refcount 0 and owner 0. Until own.release() the guard holds
// it, so an early return gives back whatever was already allocated.
unicode_db* new_unicode_db() {
  auto* db = static_cast<unicode_db*>(mem_calloc(sizeof(unicode_db)));
  if (!db) return nullptr;
  db_own own(db);
  db->categories = static_cast<char*>(mem_alloc(2 * kCodes));
  db->decomp_index = new_lltab();
  db->exclusion = new_lltab();
  db->second_flags = static_cast<uint8_t*>(mem_calloc(kCodes));
  db->classes = static_cast<int32_t*>(mem_calloc(kCodes * sizeof(int32_t)));
  db->upper = static_cast<uint16_t*>(mem_calloc(kCodes * sizeof(uint16_t)));
  db->lower = static_cast<uint16_t*>(mem_calloc(kCodes * sizeof(uint16_t)));
  db->title = static_cast<uint16_t*>(mem_calloc(kCodes * sizeof(uint16_t)));
  db->pairs = new_ddim_lltab();
  if (!db->categories || !db->decomp_index || !db->exclusion || !db->second_flags || !db->classes ||
      !db->upper || !db->lower || !db->title || !db->pairs)
    return nullptr;
  // This has to follow the null check above. The block came from mem_alloc, not mem_calloc,
  // because every byte is set here.
  std::memset(db->categories, 'X', 2 * kCodes);
  return own.release();
}

void free_unicode_db(unicode_db* db, int32_t owner) {
  if (!db || db->owner != owner) return;
  // 0 and 1 both mean a last holder, since a new database starts at 0; only a count of 2 or more
  // is lowered and leaves the tables alive.
  if (db->refcount > 1) {
    db->refcount--;
    return;
  }
  mem_free(db->categories);
  free_lltab(db->decomp_index, owner);
  mem_free(db->decomp_store);
  free_lltab(db->exclusion, owner);
  mem_free(db->second_flags);
  mem_free(db->classes);
  mem_free(db->upper);
  mem_free(db->lower);
  mem_free(db->title);
  free_ddim_lltab(db->pairs, owner);
  mem_free(db);
}

unicode_db* load_from_txt_unicode_db(const char* path) {
  db_own db(new_unicode_db());
  if (!db) return nullptr;
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return db.release();
  }
  store_builder store;
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(256));
  if (!text) return nullptr;
  int64_t range_first = -1;  // code of a pending "<..., First>" line
  while (fgets_d_string(text.get(), f.get())) {
    const char* line = text->buf;
    size_t n = text->length;
    const char* start[15];
    size_t len[15];
    int fields = 0;
    const char* p = line;
    // Splits the line at semicolons into at most 15 slices that point into the line buffer, so
    // they hold only until the next line is read. Used below are 0 code, 1 name, 2 category, 3
    // class, 5 decomposition and 12 to 14 the upper, lower and title mappings.
    while (fields < 15) {
      const char* semi = static_cast<const char*>(std::memchr(p, ';', n - (p - line)));
      start[fields] = p;
      len[fields] = semi ? static_cast<size_t>(semi - p) : n - (p - line);
      fields++;
      if (!semi) break;
      p = semi + 1;
    }
    // Fields that a short line lacks become empty, so the length tests below pass over them and
    // the zero or XX defaults stay.
    for (int i = fields; i < 15; i++) start[i] = p, len[i] = 0;
    // Four hexadecimal digits keep c at 0xFFFF or less, which every table index below relies on;
    // lines with longer codes and empty lines end here.
    if (len[0] != 4) continue;
    uint32_t c = hex4_field(start[0], len[0]);
    if (len[2] > 0) {
      db->categories[2 * c] = start[2][0];
      db->categories[2 * c + 1] = len[2] > 1 ? start[2][1] : 'X';
    }
    // Decimal, at most three digits: "230" runs through 2, 23 and 230. Any other length leaves the
    // class at 0.
    if (len[3] >= 1 && len[3] <= 3) {
      int32_t v = 0;
      for (size_t i = 0; i < len[3]; i++) v = v * 10 + (start[3][i] - '0');
      db->classes[c] = v;
    }
    if (len[12] > 0) db->upper[c] = static_cast<uint16_t>(hex_tail(start[12], len[12]));
    if (len[13] > 0) db->lower[c] = static_cast<uint16_t>(hex_tail(start[13], len[13]));
    if (len[14] > 0) db->title[c] = static_cast<uint16_t>(hex_tail(start[14], len[14]));
    // Ranges: every code between First and Last shares the category and class.
    if (ends_with(start[1], len[1], ", First>")) {
      range_first = c;
    } else if (ends_with(start[1], len[1], ", Last>") && range_first >= 0) {
      // The First and Last codes got their own values from their own lines, so only the codes
      // strictly between are filled: AC00 to D7A3 fills AC01 to D7A2. The copy reads entry c, so
      // it must come after the category and class of the Last line are stored. Case mappings are
      // not spread. Resetting range_first makes a Last line without a First line do nothing.
      for (uint32_t k = static_cast<uint32_t>(range_first) + 1; k < c; k++) {
        db->categories[2 * k] = db->categories[2 * c];
        db->categories[2 * k + 1] = db->categories[2 * c + 1];
        db->classes[k] = db->classes[c];
      }
      range_first = -1;
    }
    if (len[5] > 0 && start[5][0] != '<') {
      uint32_t codes[32];
      int count = 0;
      const char* q = start[5];
      const char* end = start[5] + len[5];
      while (q < end && count < 32) {
        if (*q == ' ') q++;
        const char* run = q;
        while (q < end && hexa_digit_value(static_cast<unsigned char>(*q)) >= 0) q++;
        // A run that is not exactly four digits ends the list. An unexpected character gives an
        // empty run, and without this break the loop would stay on it until the code array is
        // full.
        if (q - run != 4) break;
        codes[count++] = hex4_field(run, 4);
      }
      if (count > 0) {
        // The start must be taken before the units are appended, while size() is still the
        // position of the first one. With the leading 0 unit, a first decomposition 0041 0300 gets
        // start 1 and fills positions 1 to 3 with its closing 0; the next one starts at 4.
        if (!set_lltab(db->decomp_index, c, static_cast<uint32_t>(store.units.size())))
          return nullptr;
        for (int i = 0; i < count; i++) store.units.push_back(static_cast<uint16_t>(codes[i]));
        store.units.push_back(0);
        // Only two-code decompositions can be composed again. A single one, such as 212B to 00C5,
        // works in one direction, so normalized text never returns to 212B. The flag on the second
        // code lets compose_unicode_db skip the pair lookup for most units.
        if (count == 2) {
          db->second_flags[codes[1]] = 1;
          if (!set_ddim_lltab(db->pairs, codes[0], codes[1], c)) return nullptr;
        }
      }
    }
  }
  // The vector's memory goes away with the builder, while free_unicode_db releases the store with
  // mem_free, so the units move to a block from mem_alloc. The leading 0 unit keeps the size above
  // zero.
  auto* units = static_cast<uint16_t*>(mem_alloc(store.units.size() * sizeof(uint16_t)));
  if (!units) return nullptr;
  std::memcpy(units, store.units.data(), store.units.size() * sizeof(uint16_t));
  db->decomp_store = units;
  db->decomp_length = static_cast<uint32_t>(store.units.size());
  return db.release();
}

unicode_db* read_unicode_db(FILE* stream) {
  // Two databases are in play: db stays empty and is what a failed read returns, while fresh, made
  // below, takes the data. A half-read database therefore never reaches the caller.
  db_own db(new_unicode_db());
  if (!db) return nullptr;
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != UNICODE_DB_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return db.release();
  }
  if (!sr_read_u32(&r, &version) || version != UNICODE_DB_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return db.release();
  }
  db_own fresh(new_unicode_db());
  if (!fresh) return nullptr;
  unicode_db* d = fresh.get();
  // Each step either completes or leaves `ok` false; a failed table reader
  // has raised already.
  bool raised = false;
  // Replaces an empty table made by new_unicode_db with one read from the stream. The old table is
  // freed only after the read succeeded, so on failure the slot still holds a table that the
  // cleanup of fresh can free.
  auto table = [&](lltab** slot) {
    lltab* t = read_lltab(stream);
    // The comma expression sets raised and returns false, so the common failure exit does not
    // raise a second message.
    if (!t) return raised = true, false;
    free_lltab(*slot, 0);
    *slot = t;
    return true;
  };
  r = make_stream_reader(stream);
  bool ok = table(&d->decomp_index);
  if (ok) {
    // The table reader took its bytes from the stream directly, so the reader is made anew at the
    // position reached; the same happens after each nested table.
    r = make_stream_reader(stream);
    // The count is checked before the allocation and the read that depend on it.
    ok = sr_read_u32(&r, &d->decomp_length) && sr_check_count(&r, d->decomp_length, 2);
    if (ok && d->decomp_length > 0) {
      d->decomp_store = static_cast<uint16_t*>(mem_alloc(uint64_t{d->decomp_length} * 2));
      ok = d->decomp_store && sr_read_bytes(&r, d->decomp_store, uint64_t{d->decomp_length} * 2);
    }
  }
  if (ok) ok = table(&d->exclusion);
  uint32_t marker = 0;
  if (ok) {
    r = make_stream_reader(stream);
    ok = sr_read_bytes(&r, d->classes, kCodes * 4) && sr_read_u32(&r, &marker);
  }
  if (ok) {
    // Exactly two words are accepted, and any other value fails the read. Without flags the
    // pointer becomes null, and compose_unicode_db then joins no pairs.
    if (marker == kFlagsMarker) {
      ok = sr_read_bytes(&r, d->second_flags, kCodes);
    } else if (marker == LLTAB_ABSENT) {
      mem_free(d->second_flags);
      d->second_flags = nullptr;
    } else {
      ok = false;
    }
  }
  if (ok) ok = sr_read_u32(&r, &marker);
  if (ok) {
    // The empty pair table goes in either case: it is replaced or the database has none. The
    // pointer must be cleared at once, because a failure below frees fresh and would otherwise
    // free the table twice.
    free_ddim_lltab(d->pairs, 0);
    d->pairs = nullptr;
    if (marker == DDIM_LLTAB_TYPE) {
      d->pairs = read_ddim_lltab(stream);
      if (!d->pairs) raised = true, ok = false;
      r = make_stream_reader(stream);
    } else if (marker != LLTAB_ABSENT) {
      ok = false;
    }
  }
  if (ok)
    ok = sr_read_bytes(&r, d->categories, 2 * kCodes) && sr_read_bytes(&r, d->upper, 2 * kCodes) &&
         sr_read_bytes(&r, d->lower, 2 * kCodes) && sr_read_bytes(&r, d->title, 2 * kCodes);
  // Every decomposition must start inside the store and end with its 0 unit
  // there, so that walking it stays in bounds.
  if (ok && d->decomp_length > 0 && d->decomp_store[d->decomp_length - 1] != 0) ok = false;
  // With a store of 4 units the starts 1 to 3 pass and 4 fails; with an empty store every start
  // except 0 and LLTAB_ABSENT fails.
  for (uint32_t c = 0; ok && c < kCodes; c++) {
    uint32_t v = get_lltab(c, d->decomp_index);
    if (v != 0 && v != LLTAB_ABSENT && v >= d->decomp_length) ok = false;
  }
  if (!ok) {
    if (!raised) P_THROWF(MV_ERROR, "Incorrect file type");
    return db.release();
  }
  return fresh.release();
}

unicode_db* load_unicode_db(const char* path) {
  // read_unicode_db reads the type word again, so the stream must stand on that word here, not
  // after it.
  file_own f = open_typed_file(path, UNICODE_DB_TYPE, "Unable to open %s.\n",
                               "Incorrect file type in %s.\n");
  return f ? read_unicode_db(f.get()) : nullptr;
}

// The sections must stay in the order in which read_unicode_db takes them, as nothing but the
// marker words separates them. The leading unchecked word of a stand-alone file is not written
// here and is left to the caller.
int write_unicode_db(FILE* stream, const unicode_db* db) {
  write_u32(stream, UNICODE_DB_TYPE);
  write_u32(stream, UNICODE_DB_VERSION);
  if (!write_lltab(stream, db->decomp_index)) return 0;
  write_u32(stream, db->decomp_length);
  write_units(stream, db->decomp_store, db->decomp_length);
  if (!write_lltab(stream, db->exclusion)) return 0;
  for (uint32_t c = 0; c < kCodes; c++) write_u32(stream, static_cast<uint32_t>(db->classes[c]));
  if (db->second_flags) {
    write_u32(stream, kFlagsMarker);
    if (std::fwrite(db->second_flags, 1, kCodes, stream) != kCodes) return 0;
  } else {
    write_u32(stream, LLTAB_ABSENT);
  }
  if (db->pairs) {
    write_u32(stream, DDIM_LLTAB_TYPE);
    if (!write_ddim_lltab(stream, db->pairs)) return 0;
  } else {
    write_u32(stream, LLTAB_ABSENT);
  }
  if (std::fwrite(db->categories, 1, 2 * kCodes, stream) != 2 * kCodes) return 0;
  write_units(stream, db->upper, kCodes);
  write_units(stream, db->lower, kCodes);
  write_units(stream, db->title, kCodes);
  // The results of the single-word writes are not looked at one by one; the stream's error flag
  // gathers their failures until here.
  return !std::ferror(stream);
}

const char* category_unicode_db(uint32_t code, const unicode_db* db) { return cat(code, db); }

// The generated function declares k, and the test macros refer to it by that name, so they work
// only as the test argument of this macro.
#define MV_CATEGORY_PREDICATE(name, test)         \
  int name(uint32_t code, const unicode_db* db) { \
    const char* k = cat(code, db);                \
    return (test) ? 1 : 0;                        \
  }
#define MV_ONE(a) (k[0] == (a))
#define MV_TWO(a, b) (k[0] == (a) && k[1] == (b))
// A one-letter predicate: the first letter, except the unlisted code's XX.
#define MV_CLASS(a) (k[0] == (a) && k[1] != 'X')

// An unlisted code has XX and fails every predicate, is_other_unicode_db included. A code of
// category Lu satisfies both the Lu test and the general letter test.
MV_CATEGORY_PREDICATE(is_uppercase_letter_unicode_db, MV_TWO('L', 'u'))
MV_CATEGORY_PREDICATE(is_lowercase_letter_unicode_db, MV_TWO('L', 'l'))
MV_CATEGORY_PREDICATE(is_titlecase_letter_unicode_db, MV_TWO('L', 't'))
MV_CATEGORY_PREDICATE(is_modifier_unicode_db, MV_TWO('L', 'm') || MV_TWO('S', 'k'))
MV_CATEGORY_PREDICATE(is_other_letter_unicode_db, MV_TWO('L', 'o'))
MV_CATEGORY_PREDICATE(is_letter_unicode_db, MV_CLASS('L'))
MV_CATEGORY_PREDICATE(is_nonspacing_mark_unicode_db, MV_TWO('M', 'n'))
MV_CATEGORY_PREDICATE(is_spacing_mark_unicode_db, MV_TWO('M', 'c'))
MV_CATEGORY_PREDICATE(is_dash_punctuation_unicode_db, MV_TWO('P', 'd'))
MV_CATEGORY_PREDICATE(is_open_punctuation_unicode_db, MV_TWO('P', 's'))
MV_CATEGORY_PREDICATE(is_close_punctuation_unicode_db, MV_TWO('P', 'e'))
MV_CATEGORY_PREDICATE(is_connector_punctuation_unicode_db, MV_TWO('P', 'c'))
MV_CATEGORY_PREDICATE(is_initial_punctuation_unicode_db, MV_TWO('P', 'i'))
MV_CATEGORY_PREDICATE(is_final_punctuation_unicode_db, MV_TWO('P', 'f'))
MV_CATEGORY_PREDICATE(is_other_punctuation_unicode_db, MV_TWO('P', 'o'))
MV_CATEGORY_PREDICATE(is_punctuation_unicode_db, MV_CLASS('P'))
MV_CATEGORY_PREDICATE(is_decimal_number_unicode_db, MV_TWO('N', 'd'))
MV_CATEGORY_PREDICATE(is_letter_number_unicode_db, MV_TWO('N', 'l'))
MV_CATEGORY_PREDICATE(is_other_number_unicode_db, MV_TWO('N', 'o'))
MV_CATEGORY_PREDICATE(is_number_unicode_db, MV_CLASS('N'))
MV_CATEGORY_PREDICATE(is_math_symbol_unicode_db, MV_TWO('S', 'm'))
MV_CATEGORY_PREDICATE(is_currency_symbol_unicode_db, MV_TWO('S', 'c'))
MV_CATEGORY_PREDICATE(is_modifier_symbol_unicode_db, MV_TWO('S', 'k'))
MV_CATEGORY_PREDICATE(is_other_symbol_unicode_db, MV_TWO('S', 'o'))
MV_CATEGORY_PREDICATE(is_symbol_unicode_db, MV_CLASS('S'))
MV_CATEGORY_PREDICATE(is_space_separator_unicode_db, MV_TWO('Z', 's'))
MV_CATEGORY_PREDICATE(is_line_separator_unicode_db, MV_TWO('Z', 'l'))
MV_CATEGORY_PREDICATE(is_paragraph_separator_unicode_db, MV_TWO('Z', 'p'))
MV_CATEGORY_PREDICATE(is_separator_unicode_db, MV_CLASS('Z'))
MV_CATEGORY_PREDICATE(is_control_unicode_db, MV_TWO('C', 'c'))
MV_CATEGORY_PREDICATE(is_format_unicode_db, MV_TWO('C', 'f'))
MV_CATEGORY_PREDICATE(is_surrogate_unicode_db, MV_TWO('C', 's'))
MV_CATEGORY_PREDICATE(is_other_unicode_db, MV_CLASS('C'))

#undef MV_CATEGORY_PREDICATE
#undef MV_ONE
#undef MV_TWO
#undef MV_CLASS

uint16_t upper_unicode_db(uint32_t code, const unicode_db* db) { return db->upper[code & 0xFFFF]; }
uint16_t lower_unicode_db(uint32_t code, const unicode_db* db) { return db->lower[code & 0xFFFF]; }

namespace {
// A 16-bit unit always lies inside the 65,536-entry table, and an entry of 0 keeps the unit. One
// unit gives one unit, so the appended part is as long as text. The text must not be out's own
// buffer: the appended units would overwrite its end and the loop would keep chasing them.
void map_text(d_ustring* out, const uint16_t* text, const uint16_t* table) {
  for (const uint16_t* p = text; *p; p++) {
    uint16_t m = table[*p];
    add_char_d_ustring(out, m ? m : *p);
  }
}
}  // namespace

void upper_text_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  map_text(out, text, db->upper);
}

void lower_text_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db) {
  map_text(out, text, db->lower);
}

void unescape_u_to_d_ustring(d_ustring* out, const char* text) {
  uint32_t k = 0;
  // Unsigned bytes keep values above 127 positive. Each byte becomes its own unit, so the UTF-8
  // bytes C3 A9 give 00C3 00A9 and not 00E9.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    if (p[0] == '\\' && p[1] == 'u') {
      p += 2;
      uint32_t v = 0;
      int digits = 0;
      while (digits < 4 && hexa_digit_value(*p) >= 0) {
        v = v * 16 + static_cast<uint32_t>(hexa_digit_value(*p));
        p++;
        digits++;
      }
      if (digits == 4) set_char_d_ustring(out, k++, static_cast<uint16_t>(v));
      continue;
    }
    set_char_d_ustring(out, k++, *p++);
  }
  // The closing 0 is stored at k and the length is set afterwards, so that it does not count the
  // 0.
  set_char_d_ustring(out, k, 0);
  out->length = k;
}

void escape_u_to_d_string(d_string* out, const uint16_t* text) {
  clear_d_string(out);
  // The longest escape takes seven bytes: the backslash, the u, four digits and the terminator.
  char buf[8];
  for (const uint16_t* p = text; *p; p++) {
    if (*p <= 0xFF) {
      add_char_d_string(out, static_cast<char>(*p));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      cat_d_string(out, buf);
    }
  }
}
