// The CJK language map's writer: see cjklang.h.
#include "mvdt/japanese_encoding/cjklang.h"

#include "mvstd/bin_io.h"

void write_cjk_langmap_tab(FILE* stream, const cjk_langmap_tab* table) {
  static const uint32_t zero_row[256] = {};
  write_u32(stream, CJK_LANGMAP_TYPE);
  write_u32(stream, CJK_LANGMAP_VERSION);
  for (int b1 = 0; b1 < 256; b1++)
    for (int t = 0; t < 5; t++) {
      const uint32_t* row = table->tables[t] && table->tables[t][b1] ? table->tables[t][b1] : zero_row;
      // Rows are written in memory order (little-endian on the platforms served).
      fwrite_big(row, sizeof(uint32_t), 256, stream);
    }
}
