// The CJK language map: the table from which the encoding and language of
// CJK text are detected. Five tables T0 to T4, each 256 row pointers to rows
// of 256 u32; entry [b1][b2] belongs to the two-byte code whose first byte is
// b1 and second byte b2 (T0 the code's class, T1 to T4 four further values).
//
// File form (doc/formats/cjk_langmap_tab.md): u32 239872983, u32 1, then for
// each first byte b1 from 0 to 255 row b1 of T0, T1, T2, T3 and T4, each 256
// little-endian u32: always 1,310,728 bytes.
//
// Thread-safety: a built table is read-only.
#ifndef MVDT_JAPANESE_ENCODING_CJKLANG_H
#define MVDT_JAPANESE_ENCODING_CJKLANG_H

#include <cstdint>
#include <cstdio>

inline constexpr uint32_t CJK_LANGMAP_TYPE = 239872983;
inline constexpr uint32_t CJK_LANGMAP_VERSION = 1;

struct cjk_langmap_tab {
  uint32_t** tables[5];  // T0..T4: 256 row pointers each, rows of 256 u32
};

// Writes the file form at the stream's position. A null row is written as
// 256 zeros. Nothing is checked or reported.
void write_cjk_langmap_tab(FILE* stream, const cjk_langmap_tab* table);

#endif  // MVDT_JAPANESE_ENCODING_CJKLANG_H
