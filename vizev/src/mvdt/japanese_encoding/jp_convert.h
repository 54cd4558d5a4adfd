// Japanese converters: Shift-JIS, EUC-JP, JIS (7-bit ISO-2022 with escape
// sequences) and UTF-16, one jp_maptb per direction (jp_maptb.h).
//
// Inputs: byte texts with a length (0 = zero-terminated), or UTF-16 texts
// with a unit count (0 = up to the first 0 or 0xFFFF unit). Outputs are
// emptied first; byte outputs end with a 0 byte after the last byte
// produced, unit outputs with a 0 unit. Every converter returns 1; none
// reads past its input.
//
// Byte classes: a byte up to 0x7E is a one-byte character; in Shift-JIS the
// bytes 0xA1-0xDF are half-width katakana (one byte) and every other byte
// starts a pair; in EUC-JP every byte from 0x7F up starts a pair. A pair's
// value is the table's row (first byte), column (second byte); 0 is a miss.
//
// Misses: a one-byte character that misses is kept as itself (a NUL byte
// gives nothing in Shift-JIS input); a pair or katakana byte that misses
// gives the geta mark (U+3013; EUC-JP A2 AE; Shift-JIS 81 AC; JIS 22 2E); a
// UTF-16 unit that misses gives its own byte when below 0x80, else the geta
// mark of the target. A first byte without its second byte is dropped and
// conversion ends (or, inside a counted text, goes on after it).
//
// JIS: the designations ESC $ @, ESC $ B, ESC $ ( D and ESC & @ ESC $ B
// select two-byte mode; ESC ( B, ESC ( H, ESC ( I and ESC ( J one-byte mode.
// An escape produces no character; an unrecognized ESC is dropped alone. A
// NUL byte inside a counted JIS text starts a new segment in one-byte mode
// and is converted as a 0 unit (byte). Writers of JIS emit ESC $ B before
// two-byte characters and ESC ( B before one-byte ones, with no closing
// escape.
//
// Thread-safety: the tables are read-only; converters keep no state.
#ifndef MVDT_JAPANESE_ENCODING_JP_CONVERT_H
#define MVDT_JAPANESE_ENCODING_JP_CONVERT_H

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_ustring;
struct jp_maptb;

// To UTF-16.
int sjs2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t);
int sjs2uni(d_ustring* out, const char* text, const jp_maptb* t);
int sjs2uni_cp932_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t);
int sjs2uni_cp932(d_ustring* out, const char* text, const jp_maptb* t);
int euc2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t);
int euc2uni(d_ustring* out, const char* text, const jp_maptb* t);
int jis2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t);
int jis2uni(d_ustring* out, const char* text, const jp_maptb* t);
// By contype 2, 5 or 8; another type writes "Invalid conversion type.\n" on
// standard error and leaves the output empty.
int jp2uni(d_ustring* out, const char* text, int contype, const jp_maptb* t);

// From UTF-16.
int uni2sjs_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t);
int uni2sjs(d_string* out, const uint16_t* units, const jp_maptb* t);
int uni2euc_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t);
int uni2euc(d_string* out, const uint16_t* units, const jp_maptb* t);
int uni2jis_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t);
int uni2jis(d_string* out, const uint16_t* units, const jp_maptb* t);
// By contype 10, 11 or 12; another type leaves the output empty.
int uni2jp_with_len(d_string* out, const uint16_t* units, uint32_t count, int contype,
                    const jp_maptb* t);
int uni2jp(d_string* out, const uint16_t* units, int contype, const jp_maptb* t);

// Between Japanese encodings.
int sjs2euc_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t);
int sjs2euc(d_string* out, const char* text, const jp_maptb* t);
int sjs2jis_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t);
int sjs2jis(d_string* out, const char* text, const jp_maptb* t);
int euc2sjs_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t);
int euc2sjs(d_string* out, const char* text, const jp_maptb* t);
int euc2jis_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t);
int euc2jis(d_string* out, const char* text, const jp_maptb* t);
// JIS to EUC-JP (contype 6) or Shift-JIS (contype 7).
int jis2jp_with_len(d_string* out, const char* text, uint32_t length, int contype,
                    const jp_maptb* t);
int jis2jp(d_string* out, const char* text, int contype, const jp_maptb* t);
// By contype 0, 1, 3, 4, 6 or 7; another type leaves the output empty.
int jp2jp_with_len(d_string* out, const char* text, uint32_t length, int contype,
                   const jp_maptb* t);
int jp2jp(d_string* out, const char* text, int contype, const jp_maptb* t);

// Writes the bytes of the zero-terminated text to the stream.
void write_bytes_jp(FILE* stream, const char* text);
// Writes ESC ( B (mode 1) or ESC $ B (mode 3) at *position of out and
// advances it by 3 (the output's length follows); other modes write nothing.
void write_jis_escape(d_string* out, uint64_t* position, int mode);
// Byte classes.
inline bool jp_is_one_byte(uint8_t b) { return b <= 0x7E; }
inline bool sjs_is_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

#endif  // MVDT_JAPANESE_ENCODING_JP_CONVERT_H
