// CJK encoding and language detection, and the language map it works with.
//
// detect_cjk_lang guesses, for a text of unknown origin, whether it is
// Chinese, Japanese or Korean and in which encoding, in three stages: escape
// sequences looked up in a small dictionary; statistics of the text's
// two-byte pairs against the language map (cjk_langmap_tab); statistics of
// UTF-16 characters (kana, hangul and thirty very common hanzi).
//
// The language map: five tables T0 to T4, each 256 row pointers to rows of
// 256 u32, entry [b1][b2] belonging to the two-byte code b1 b2:
//   T0 language sets (0 {C}, 1 {J}, 2 {K}, 3 {C,J}, 4 {C,K}, 5 {J,K},
//      6 {C,J,K}, 7 none) of the code tables that list the pair;
//   T1 the language whose frequency data lists the pair (7: none or several);
//   T2 Chinese encodings (4 Big5, 5 GB2312), T3 Japanese (0 Shift-JIS,
//      1 EUC-JP, 2 JIS row/column), T4 Korean (9 KS C 5601, 10 KS X);
//      18 when no table or more than one lists the pair.
// It is built from a folder of table files (build_cjk_langmap_tab) or read
// from its file form: u32 239872983, u32 1, then for each first byte b1 from
// 0 to 255 row b1 of T0, T1, T2, T3 and T4, each 256 little-endian u32
// (doc/formats/cjk_langmap_tab.md).
//
// Results: languages 0 Chinese, 1 Japanese, 2 Korean, 7 undecided;
// encodings 0 Shift-JIS, 1 EUC-JP, 2/6/9 escape sequences, 3/8/12 UTF-16
// Japanese/Chinese/Korean, 4 Big5, 5 GB, 9 KS C 5601, 11 Korean high-byte
// pairs, 13 no evidence, 17 UTF-16 undecided, 18 undecided.
//
// Messages: the builders report unreadable files and malformed lines as
// messages (code 4) through the error handler and go on; the statistics of
// the debug flag go to the host's standard output route.
//
// Thread-safety: a built or read map is read-only; detection keeps no state.
#ifndef MVDT_JAPANESE_ENCODING_CJKLANG_H
#define MVDT_JAPANESE_ENCODING_CJKLANG_H

#include <cstdint>
#include <cstdio>

struct d_ustring;
struct hash_string;

inline constexpr uint32_t CJK_LANGMAP_TYPE = 239872983;
inline constexpr uint32_t CJK_LANGMAP_VERSION = 1;

enum cjk_language : int { CJK_CHINESE = 0, CJK_JAPANESE = 1, CJK_KOREAN = 2, CJK_UNDECIDED = 7 };

struct cjk_langmap_tab {
  uint32_t** tables[5];  // T0..T4: 256 row pointers each, rows of 256 u32
};

// Writes the file form at the stream's position. A null row is written as
// 256 zeros. Nothing is checked or reported.
void write_cjk_langmap_tab(FILE* stream, const cjk_langmap_tab* table);
// Reads the file form. Null after raising code 0 "Incorrect file type" (a
// wrong type word or a file shorter than its tables) or "Unknown version".
cjk_langmap_tab* read_cjk_langmap_tab(FILE* stream);
// Builds the map from the table files of `folder` ("" for the current
// folder): big5enc.tab, gb2312.tab, jis0208.tab, sjs.tab, ksc5601.tab,
// ksx.tab, freq.B5, freq.GB, freq.KSC, freq.KSX. A file that cannot be opened
// is reported ("Unable to open %s.\n") and left out. Null when no memory.
cjk_langmap_tab* build_cjk_langmap_tab(const char* folder);
void free_cjk_langmap_tab(cjk_langmap_tab* map);

// Building steps. read_cjk_code_table enters every code line of an open code
// table for `language` with `value` in the table of that language (T2, T3 or
// T4) and in T0; read_cjk_freq_table enters the byte pairs of the two
// frequency files of a language in T1 (Chinese: raw byte pairs; Korean:
// decimal row and column lines; Japanese: built-in kana rows, no files).
void read_cjk_code_table(cjk_langmap_tab* map, FILE* file, int language, int value);
void read_cjk_freq_table(cjk_langmap_tab* map, int language, const char* first_path,
                         const char* second_path);
// Adds the escape sequences of `folder`/cjkencdct.tab to the dictionary:
// each line a digit (0, 1 or 2, giving the values 1, 2 and 3), one separator
// and the bytes that follow ESC.
void read_cjkencdct(hash_string* dictionary, const char* folder);

// The union of a language set and a language.
int merge_cjk_langset(int set, int language);

// Detection. The text is a 0-terminated d_ustring: for byte input each unit
// holds one byte; UTF-16 input begins with 0xFEFF. *encoding is read as the
// starting value and receives the encoding code. Returns the language.
int detect_cjk_lang(int* encoding, const d_ustring* text, const cjk_langmap_tab* map,
                    const hash_string* dictionary, int debug);
// 6, 2 or 9 for an escape sequence listed with the value 1, 2 or 3; else 18.
int detect_cjk_escape(const d_ustring* text, const hash_string* dictionary);
// The byte-pair statistics; may write *encoding. Returns a language.
int detect_cjk_bytes(int* encoding, const d_ustring* text, const cjk_langmap_tab* map, int debug);
// The UTF-16 statistics over the units up to 0 or 0xFFFF; writes 3, 12, 8 or
// 17. Returns a language.
int detect_cjk_unicode(int* encoding, const uint16_t* units);

// 1 for the thirty common hanzi of the UTF-16 statistics.
int is_common_hanzi(uint16_t unit);
// The byte of two hexadecimal digits; the value of one digit (1-9 and A-F;
// anything else counts as 0).
int hex_byte_cjk(const char* digits);
int hex_digit_cjk(int c);

#endif  // MVDT_JAPANESE_ENCODING_CJKLANG_H
