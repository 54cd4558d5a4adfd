// Bigram table and run filters: see bigram_table.h.
#include "mvfilter/bigram_table.h"

#include <cstring>
#include <memory>
#include <string>

#include "mvdt/int_heap.h"
#include "mvltk/fpat.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint64_t kTableBytes = uint64_t{kBigramCells} * 4;

// Printable bytes and what they stand for; 0 for the others.
struct printable_table {
  unsigned char map[256];
};
// Bytes left at 0 end a run; tab, line feed and carriage return are among them. Several bytes fold
// onto one ASCII character, for example 0x93 and 0x94 onto the double quote.
constexpr printable_table make_printable() {
  printable_table t{};
  for (int c = 0x20; c <= 0x7E; ++c) t.map[c] = static_cast<unsigned char>(c);
  t.map[0x95] = 0x95;
  t.map[0xA9] = 0xA9;
  for (int c = 0xB0; c <= 0xB7; ++c) t.map[c] = static_cast<unsigned char>(c);
  t.map[0x91] = t.map[0x92] = '\'';
  t.map[0x93] = t.map[0x94] = '"';
  t.map[0xA0] = ' ';
  t.map[0xAD] = '-';
  return t;
}
constexpr printable_table kPrintable = make_printable();

bool matched(const fpat* pattern, const char* text) {
  uint32_t type = 0;
  return pattern && match_all_fpat(&type, text, pattern) != 0;
}

}  // namespace

bigram_table* new_bigram_table() {
  auto* t = static_cast<bigram_table*>(mem_alloc(sizeof(bigram_table)));
  if (!t) return nullptr;
  t->cells = static_cast<uint32_t*>(mem_calloc(kTableBytes));
  if (!t->cells) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

void int_table_free(bigram_table* table) {
  if (!table) return;
  mem_free(table->cells);
  mem_free(table);
}

bigram_table* read_bigram_table(FILE* f) {
  if (!f) return nullptr;
  // The owner frees the half-filled table when the read falls short; release hands it to the
  // caller only on success.
  std::unique_ptr<bigram_table, free_fn<int_table_free>> t(new_bigram_table());
  if (!t) return nullptr;
  stream_reader r = make_stream_reader(f);
  if (!sr_read_u32_array(&r, t->cells, kBigramCells)) return nullptr;
  return t.release();
}

bigram_table* load_bigram_table(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  std::unique_ptr<bigram_table, free_fn<int_table_free>> t(read_bigram_table(f.get()));
  if (!t || std::fgetc(f.get()) != EOF) return nullptr;  // a table file is the table alone
  return t.release();
}

int write_bigram_table(FILE* f, const bigram_table* e) {
  return f && e && write_u32_array(f, e->cells, kBigramCells) == kBigramCells ? 1 : 0;
}

bigram_table* build_bigram_table(FILE* f) {
  if (!f) return nullptr;
  std::unique_ptr<bigram_table, free_fn<int_table_free>> t(new_bigram_table());
  if (!t) return nullptr;
  uint32_t* cells = t->cells;
  int prev = std::fgetc(f);
  // Pairs overlap, since each second byte becomes the next first byte: "aba" counts (a, b) at cell
  // 24930 and (b, a). fgetc gives 0 to 255 here, so the index stays inside the table.
  for (int c; prev != EOF && (c = std::fgetc(f)) != EOF; prev = c)
    ++cells[static_cast<uint32_t>(prev) * 256 + static_cast<uint32_t>(c)];
  owner_ptr<int_heap, free_int_heap> heap(new_int_heap(kBigramCells));
  if (!heap) return nullptr;
  for (uint32_t i = 0; i < kBigramCells; ++i)
    int_heap_push(heap.get(), cells[i], static_cast<int32_t>(i));
  uint32_t cap = 0;
  // All 65,536 cells were pushed, zeros included, so ten pops have something to take even for a
  // tiny text. The tenth value becomes the cap, which keeps a few very frequent pairs from
  // pressing the other weights towards 0.
  for (int k = 0; k < 10; ++k) cap = int_heap_pop(heap.get(), nullptr);
  for (uint32_t i = 0; i < kBigramCells; ++i) {
    const uint32_t v = cells[i] < cap ? cells[i] : cap;
    // A cap of 0 makes every v 0, so the test also prevents a division by zero. With cap 40,
    // counts 90, 10 and 1 become 1000, 250 and 25.
    cells[i] = v ? v * 1000u / cap : 0;
  }
  return t.release();
}

uint32_t text_bigram_score(const char* s, uint32_t n, const bigram_table* e) {
  if (n < 2) return 0;
  uint32_t sum = 0;
  // Plain char may be signed; without this cast, bytes from 0x80 up would give wrong indexes.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  for (uint32_t i = 1; i < n; ++i) sum += e->cells[u[i - 1] * 256u + u[i]];
  return sum;
}

int text_bigram_check(const char* s, int32_t n, const bigram_table* e) {
  if (n < 2) return 0;
  // 0.3 of 500 per byte is the limit of 150. Ten bytes give 5000, so the sum must be above 1500;
  // exactly 1500 fails. The divisor is n although there are n - 1 pairs, which weighs slightly
  // against short runs.
  const uint32_t denominator = static_cast<uint32_t>(n) * 500u;
  return static_cast<double>(text_bigram_score(s, static_cast<uint32_t>(n), e)) / denominator > 0.3;
}

int looks_like_text(const char* run, const bigram_table* bigram) {
  size_t alnum = 0, blanks = 0, other = 0;
  const size_t n = std::strlen(run);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(run[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      ++alnum;
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
      ++blanks;
    else
      ++other;
  }
  // Blanks count on neither side of the first test. These counts reject a run before the table is
  // consulted.
  if (alnum < other || (blanks == 0 && n > 10)) return 0;
  return text_bigram_check(run, static_cast<int32_t>(n), bigram);
}

uint32_t extract_text_runs(d_string* out, const fpat* pattern, const bigram_table* bigram,
                           uint32_t min_length, char* data, uint32_t size) {
  clear_d_string(out);
  // The length must exceed this value, so the default of 3 keeps runs from 4 bytes up.
  const uint32_t minimum = min_length ? min_length : 3;
  uint32_t count = 0;
  std::string run;
  bool open = false;
  auto finish = [&]() {
    // The run holds mapped bytes and no NUL, because a 0 closes it, so c_str() shows all of it to
    // both tests. The pattern is tried last, on runs that already passed as text.
    if (run.size() > minimum && looks_like_text(run.c_str(), bigram) &&
        !matched(pattern, run.c_str())) {
      cat_bytes_d_string(out, run.data(), run.size());
      add_char_d_string(out, '\n');
      count += static_cast<uint32_t>(run.size()) + 1;
    }
    run.clear();
    open = false;
  };
  for (uint32_t i = 0; i < size; ++i) {
    const unsigned char mapped = kPrintable.map[static_cast<unsigned char>(data[i])];
    if (open && mapped == 0) {
      data[i] = 0;
      finish();
      continue;
    }
    data[i] = static_cast<char>(mapped);
    // A blank does not open a run, so leading blanks are dropped; blanks inside or at the end are
    // kept and count towards the length.
    if (!open && mapped != 0 && mapped != ' ') open = true;
    if (open) run += static_cast<char>(mapped);
  }
  if (open) finish();  // the last run, though no byte ends it
  return count;
}

uint32_t extract_printable_runs(d_string* out, char* data, uint32_t size) {
  clear_d_string(out);
  uint32_t count = 0;
  uint32_t start = 0;
  bool open = false;
  auto finish = [&](uint32_t end) {
    if (end - start >= 4) {
      cat_bytes_d_string(out, data + start, end - start);
      add_char_d_string(out, '\n');
      count += end - start + 1;
    }
    open = false;
  };
  for (uint32_t i = 0; i < size; ++i) {
    // The table serves as a yes or no here: the bytes are copied as they stand, and a leading
    // blank does open a run.
    const bool printable = kPrintable.map[static_cast<unsigned char>(data[i])] != 0;
    if (open && !printable) {
      data[i] = 0;
      finish(i);
    } else if (!open && printable) {
      open = true;
      start = i;
    }
  }
  // The last run has no byte after it to overwrite with 0, so nothing is written beyond the data.
  if (open) finish(size);
  return count;
}
