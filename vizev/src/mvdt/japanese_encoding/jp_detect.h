// Japanese encoding detection and one-call conversion to UTF-16.
//
// detect_jp_encoding decides whether a byte text is Shift-JIS, EUC-JP, JIS
// (7-bit with escape sequences), UTF-16 (big-endian) or plain ASCII by
// scoring it for each with the characters Japanese text is made of:
// hiragana, katakana and full-width letters and digits. jp_to_unicode loads
// the conversion table of a contype from a folder of text tables, converts
// and frees the table; with contype 13 it detects the encoding first.
//
// Detection results: 0 Shift-JIS, 1 EUC-JP, 2 JIS, 3 undetermined, 5 plain
// ASCII, 6 UTF-16 big-endian.
//
// Every score stops at the first NUL byte (a text is 0-terminated; nothing
// after its terminator is read), so a UTF-16 text is scored up to its first
// unit with a zero byte.
//
// Messages ("Invalid conversion type.\n", "Invalid encoding.\n", "This input
// is already Unicode.\n") go to the error handler as code 4 (messages).
//
// Thread-safety: no shared state.
#ifndef MVDT_JAPANESE_ENCODING_JP_DETECT_H
#define MVDT_JAPANESE_ENCODING_JP_DETECT_H

#include <cstdint>

struct d_ustring;

enum jp_detected : int {
  JP_DETECTED_SJIS = 0,
  JP_DETECTED_EUC = 1,
  JP_DETECTED_JIS = 2,
  JP_DETECTED_UNKNOWN = 3,
  JP_DETECTED_ASCII = 5,
  JP_DETECTED_UTF16 = 6,
};

// Converts the 0-terminated text to UTF-16 into out (emptied first):
// contype 2, 5 or 8 with the table loaded from folder, 13 after detection
// (Shift-JIS as 2, EUC-JP as 5, JIS as 8, ASCII unit for byte). Any other
// case converts nothing after a message. The output always ends with one
// extra 0 unit (counted in its length). A missing table file raises through
// load_jp_maptb.
void jp_to_unicode(d_ustring* out, const char* text, int contype, const char* folder);

// The detection result of the 0-terminated text; ties keep the earlier of
// Shift-JIS, EUC-JP, JIS, UTF-16.
int detect_jp_encoding(const char* text);
int score_sjs(const char* text);
int score_euc(const char* text);
int score_jis(const char* text);
int score_utf16_kana(const char* text);
// 1 when no byte before the first NUL is 0x80 or above (also for "").
int is_ascii_text(const char* text);
// Empties out and appends each byte before the first NUL as one unit (out
// stays 0-terminated).
void ascii_to_ustring(d_ustring* out, const char* text);

#endif  // MVDT_JAPANESE_ENCODING_JP_DETECT_H
