// Japanese conversion tables: see jp_maptb.h and doc/formats/jp_maptb.md.
#include "mvdt/japanese_encoding/jp_maptb.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using jp_maptb_own = std::unique_ptr<jp_maptb, free_fn<free_jp_maptb>>;
using maptable_own = std::unique_ptr<maptable, free_fn<free_maptable>>;

// How a contype reads its text table: 1-based key and value columns, and
// whether each goes through the EUC transform.
struct column_plan {
  // Columns run from 1 to 3. scan_table indexes arrays of four with them, so a plan naming a
  // higher column needs larger arrays there.
  int key_col;
  bool key_euc;
  int value_col;
  bool value_euc;
};

// Picks the columns to match the file that load_jp_maptb opens for the same contype; the two
// switches must change together. The EUC codes have no column of their own and are derived from
// the JIS column.
bool plan_of(int contype, column_plan* p) {
  switch (contype) {
    case JP_SJS_TO_EUC:
      *p = {1, false, 2, true};
      return true;
    case JP_SJS_TO_JIS:
      *p = {1, false, 2, false};
      return true;
    case JP_SJS_TO_UNI:
      *p = {1, false, 2, false};
      return true;
    case JP_EUC_TO_SJS:
      *p = {2, true, 1, false};
      return true;
    // Key and value come from the same JIS column, and only the key is transformed: 0x2422 becomes
    // the entry 0xA4A2 -> 0x2422.
    case JP_EUC_TO_JIS:
      *p = {2, true, 2, false};
      return true;
    case JP_EUC_TO_UNI:
      *p = {2, true, 3, false};
      return true;
    case JP_JIS_TO_EUC:
      *p = {2, false, 2, true};
      return true;
    case JP_JIS_TO_SJS:
      *p = {2, false, 1, false};
      return true;
    case JP_JIS_TO_UNI:
      *p = {2, false, 3, false};
      return true;
    // Unicode is column 2 here because this direction reads jpconv_sjs.tab. The other Unicode
    // directions, which read jpconv_jis2.tab, find it in column 3.
    case JP_UNI_TO_SJS:
      *p = {2, false, 1, false};
      return true;
    case JP_UNI_TO_EUC:
      *p = {3, false, 2, true};
      return true;
    case JP_UNI_TO_JIS:
      *p = {3, false, 2, false};
      return true;
    default:
      return false;  // 9 and anything else: no entries
  }
}

// A code token: "0x" and two or four digits. Only 1-9 and A-F have a value;
// any other character counts as 0. Another length reads as 0.
uint32_t parse_code(const char* s, size_t n) {
  // The length includes the two prefix characters, which are skipped without being compared.
  // "0x82A0" has length 6 and gives 0x82A0; "0x41" has length 4 and gives 0x41.
  if (n != 4 && n != 6) return 0;
  uint32_t v = 0;
  for (size_t i = 2; i < n; i++) {
    char c = s[i];
    uint32_t d = (c >= '1' && c <= '9')   ? static_cast<uint32_t>(c - '0')
                 : (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 'A' + 10)
                                          : 0;
    v = v * 16 + d;
  }
  return v;
}

// Adding 0x8080 sets the high bit of both bytes of a JIS code, so "0x2422" gives 0xA4A2. A
// two-digit code has no such form here and yields 0.
uint32_t euc_of(const char* s, size_t n) { return n == 6 ? parse_code(s, n) + 0x8080 : 0; }

// Reads the whole stream into a NUL-terminated string.
bool slurp(FILE* f, std::string* out) {
  struct stat st;
  // The size only serves to reserve memory. If fstat fails or reports 0, the loop below still
  // reads to the end of the stream.
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
    out->reserve(static_cast<size_t>(st.st_size) + 1);
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
  return !std::ferror(f);
}

// Scans the text table into t by the plan.
void scan_table(const std::string& text, const column_plan& plan, maptable* t) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  // Splitting stops at the last column the plan needs, so anything further right on the line, such
  // as a remark, is not looked at.
  int last_col = plan.key_col > plan.value_col ? plan.key_col : plan.value_col;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) eol = end;
    if (*p != '#' && p < eol) {
      // Slot 0 is unused because columns count from 1. A start that remains null means the line
      // ended before that column.
      const char* col_start[4] = {};
      size_t col_len[4] = {};
      const char* q = p;
      for (int c = 1; c <= last_col && q < eol; c++) {
        const char* tab =
            static_cast<const char*>(std::memchr(q, '\t', static_cast<size_t>(eol - q)));
        const char* stop = tab ? tab : eol;
        col_start[c] = q;
        col_len[c] = static_cast<size_t>(stop - q);
        // A run of tabs counts as one separator, so an empty field does not hold its place: in
        // "A", two tabs, "B", the text B is column 2.
        q = stop;
        while (q < eol && *q == '\t') q++;
      }
      if (col_start[plan.key_col] && col_start[plan.value_col]) {
        const char* ks = col_start[plan.key_col];
        size_t kn = col_len[plan.key_col];
        const char* vs = col_start[plan.value_col];
        size_t vn = col_len[plan.value_col];
        uint32_t key = plan.key_euc ? euc_of(ks, kn) : parse_code(ks, kn);
        uint32_t value = plan.value_euc ? euc_of(vs, vn) : parse_code(vs, vn);
        // The high byte of the key picks the row and the low byte the cell: 0x82A0 goes to
        // rows[0x82][0xA0]. When a key occurs twice, the later line wins, and a value that reads
        // as 0 turns the entry back into a miss.
        t->rows[(key >> 8) & 0xFF][key & 0xFF] = static_cast<uint16_t>(value);
      }
    }
    // For a last line without a newline, eol is end, so p lands one past the string's own NUL and
    // the loop stops.
    p = eol + 1;
  }
}

}  // namespace

maptable* new_maptable() {
  auto* t = static_cast<maptable*>(mem_alloc(sizeof(maptable)));
  if (!t) return nullptr;
  // The block must start zeroed, since 0 is what a lookup takes as a miss for keys that no line of
  // the text table sets.
  auto* block = static_cast<uint16_t*>(mem_calloc(65536 * sizeof(uint16_t)));
  if (!block) {
    mem_free(t);
    return nullptr;
  }
  // Row r starts at value r * 256, so row 0x82 begins at 33280. The other rows point into the
  // middle of the block and cannot be freed one by one.
  for (int r = 0; r < 256; r++) t->rows[r] = block + r * 256;
  return t;
}

void free_maptable(maptable* t) {
  if (!t) return;
  mem_free(t->rows[0]);
  mem_free(t);
}

jp_maptb* new_jp_maptb(int contype) {
  // The record is zeroed so that both table pointers are null until filled. The owner below can
  // then release a half-built record through free_jp_maptb when a later allocation fails.
  auto* t = static_cast<jp_maptb*>(mem_calloc(sizeof(jp_maptb)));
  if (!t) return nullptr;
  jp_maptb_own own(t);
  t->table1 = new_maptable();
  if (!t->table1) return nullptr;
  if (contype == JP_SJS_TO_UNI) {
    t->table2 = new_maptable();
    if (!t->table2) return nullptr;
  }
  return own.release();
}

void free_jp_maptb(jp_maptb* t) {
  if (!t) return;
  free_maptable(t->table1);
  free_maptable(t->table2);
  mem_free(t);
}

jp_maptb* build_jp_maptb(int contype, FILE* main_file, FILE* second_file) {
  jp_maptb_own t(new_jp_maptb(contype));
  if (!t) return nullptr;
  column_plan plan;
  // A contype without a plan still gets a record, and its primary table holds only misses.
  if (!plan_of(contype, &plan)) return t.release();
  std::string text;
  if (main_file) {
    slurp(main_file, &text);
    scan_table(text, plan, t->table1);
  }
  // This test must match the one in new_jp_maptb, which allocates table2 for this contype alone.
  // Widening it here only would hand scan_table a null table.
  if (contype == JP_SJS_TO_UNI) {
    if (!second_file) {
      p_diag("%s", "Can't open mapping table.\n");
    } else {
      std::string second;
      slurp(second_file, &second);
      // The cp932 entries go into their own table, so they never overwrite those of the primary
      // one.
      scan_table(second, column_plan{1, false, 2, false}, t->table2);
    }
  }
  return t.release();
}

jp_maptb* load_jp_maptb(const char* folder, int contype) {
  const char* name;
  switch (contype) {
    case JP_SJS_TO_UNI:
    case JP_UNI_TO_SJS:
      name = "jpconv_sjs.tab";
      break;
    case JP_SJS_TO_EUC:
    case JP_SJS_TO_JIS:
    case JP_EUC_TO_SJS:
    case JP_EUC_TO_JIS:
    case JP_EUC_TO_UNI:
    case JP_JIS_TO_EUC:
    case JP_JIS_TO_SJS:
    case JP_JIS_TO_UNI:
    case JP_UNI_TO_EUC:
    case JP_UNI_TO_JIS:
      name = "jpconv_jis2.tab";
      break;
    // Types 9 and 13 end up here too, so the empty table for 9 is obtained only by calling
    // build_jp_maptb directly.
    default:
      p_diag("%s", "Unknown contype.\n");
      return nullptr;
  }
  auto path_of = [&](const char* file) {
    // A null or empty folder leaves the bare file name, which is opened relative to the current
    // directory. A slash is added only when missing, so "tab" and "tab/" give the same path.
    std::string p = folder ? folder : "";
    if (!p.empty() && p.back() != '/') p += '/';
    return p + file;
  };
  std::string main_path = path_of(name);
  file_own main_file(std::fopen(main_path.c_str(), "r"));
  if (!main_file) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", main_path.c_str());
    return nullptr;
  }
  // Both files are opened before any table is built. A missing cp932 file therefore raises an
  // error here, while build_jp_maptb called without one only prints a message.
  file_own second;
  if (contype == JP_SJS_TO_UNI) {
    std::string p = path_of("cp932.tab");
    second.reset(std::fopen(p.c_str(), "r"));
    if (!second) {
      P_THROWF(MV_ERROR, "%s: cannot open file\n", p.c_str());
      return nullptr;
    }
  }
  return build_jp_maptb(contype, main_file.get(), second.get());
}

int write_bin_maptable(FILE* f, const maptable* t) {
  write_u32(f, MAPTABLE_TYPE);
  write_u32(f, MAPTABLE_VERSION);
  static const uint16_t zero_row[256] = {};
  for (int r = 0; r < 256; r++) {
    // An absent row is written as 256 zeros, so the value part takes 131,072 bytes for every
    // table. Read back, the row is present but its keys are still misses.
    const uint16_t* row = t->rows[r] ? t->rows[r] : zero_row;
    for (int c = 0; c < 256; c++) write_u16(f, row[c]);
  }
  return !std::ferror(f);
}

int write_bin_jp_map(FILE* f, const jp_maptb* t) {
  write_u32(f, JP_MAPTB_TYPE);
  write_u32(f, JP_MAPTB_VERSION);
  int ok = write_bin_maptable(f, t->table1);
  // The word before the second table tells read_bin_jp_map whether to expect one. It is written in
  // both cases, which lets the reader tell a map with one table from a stream cut short.
  if (t->table2) {
    write_u32(f, 1);
    ok &= write_bin_maptable(f, t->table2);
  } else {
    write_u32(f, 0);
  }
  return ok && !std::ferror(f);
}

maptable* read_bin_maptable(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0;
  if (!sr_read_u32(&r, &type) || type != MAPTABLE_TYPE) {
    P_THROWF(MV_ERROR, "incorrect file type (%u)\n", type);
    return nullptr;
  }
  uint32_t version = 0;
  if (!sr_read_u32(&r, &version) || version != MAPTABLE_VERSION) {
    P_THROWF(MV_ERROR, "unknown version (%u)\n", version);
    return nullptr;
  }
  // 256 rows of 256 values: refused before the block is allocated when the
  // stream cannot hold them.
  if (!sr_check_count(&r, 65536, 2)) {
    P_THROWF(MV_ERROR, "incorrect file type (%u)\n", type);
    return nullptr;
  }
  // The owner frees the table when one of the row reads below fails.
  maptable_own t(new_maptable());
  if (!t) return nullptr;
  for (int row = 0; row < 256; row++) {
    if (!sr_read_u16_array(&r, t->rows[row], 256)) {
      // A value block cut short is refused like a wrong file.
      P_THROWF(MV_ERROR, "incorrect file type (%u)\n", type);
      return nullptr;
    }
  }
  return t.release();
}

// Head, tables and flag are read through separate readers on the same stream, each continuing
// where the last stopped. This depends on a reader taking no more bytes from f than it hands out.
jp_maptb* read_bin_jp_map(FILE* f) {
  stream_reader head = make_stream_reader(f);
  uint32_t type = 0;
  if (!sr_read_u32(&head, &type) || type != JP_MAPTB_TYPE) {
    P_THROWF(MV_ERROR, "unknown file type (%u)\n", type);
    return nullptr;
  }
  uint32_t version = 0;
  if (!sr_read_u32(&head, &version) || version != JP_MAPTB_VERSION) {
    P_THROWF(MV_ERROR, "unknown version (%u)\n", version);
    return nullptr;
  }
  auto* t = static_cast<jp_maptb*>(mem_calloc(sizeof(jp_maptb)));
  if (!t) return nullptr;
  // From here each early return frees the record together with the tables read so far, which works
  // because the record starts zeroed.
  jp_maptb_own own(t);
  t->table1 = read_bin_maptable(f);
  if (!t->table1) return nullptr;
  // The word after the first table: 0 when no second table follows. A
  // stream that ends here is cut short, not a map without a second table.
  stream_reader mid = make_stream_reader(f);
  uint32_t more = 0;
  if (!sr_read_u32(&mid, &more)) {
    P_THROWF(MV_ERROR, "unknown file type (%u)\n", type);
    return nullptr;
  }
  // The writer stores 1, but any nonzero word announces a second table, and a failure in it
  // discards the first table as well.
  if (more != 0) {
    t->table2 = read_bin_maptable(f);
    if (!t->table2) return nullptr;
  }
  return own.release();
}
