// External text sort through sorted runs in temporary files and a merge.
#include "mvdt/tsort/tsort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/sorter.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"

namespace {

// ---- comparisons over line texts ----

int cmp_bytes(const char* p, const char* q) {
  int c = std::strcmp(p, q);  // strcmp compares as unsigned char
  return (c > 0) - (c < 0);
}

// Decimal order of the leading digits, for any number of digits: leading
// zeros skipped, then the longer number is larger, then digit by digit. For up
// to nine digits this is the order of the digits-times-eleven value.
int cmp_numeric(const char* p, const char* q) {
  while (*p == '0') p++;
  while (*q == '0') q++;
  size_t np = 0, nq = 0;
  while (p[np] >= '0' && p[np] <= '9') np++;
  while (q[nq] >= '0' && q[nq] <= '9') nq++;
  if (np != nq) return np < nq ? -1 : 1;
  int c = std::memcmp(p, q, np);
  return (c > 0) - (c < 0);
}

int cmp_comma(const char* p, const char* q) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(p);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(q);
  size_t i = 0;
  while (a[i] == b[i] && a[i] != ',' && a[i] != 0) i++;
  if (a[i] != b[i]) {
    // A first field that ends at "," while the other goes on sorts first.
    if (a[i] == ',' && b[i] != 0) return -1;
    if (b[i] == ',' && a[i] != 0) return 1;
    return a[i] < b[i] ? -1 : 1;
  }
  if (a[i] == 0) return 0;  // equal lines without a comma
  // Both first fields end at "," together: the second fields over their
  // common length.
  a += i + 1;
  b += i + 1;
  for (size_t k = 0;; k++) {
    bool ea = a[k] == 0 || a[k] == ',', eb = b[k] == 0 || b[k] == ',';
    if (ea || eb) return 0;
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
}

struct order {
  int mode;
  int reverse;
};

int cmp_lines(const char* p, const char* q, const order& o) {
  if (o.mode == TSORT_COMMA) return cmp_comma(p, q);
  int c = o.mode == TSORT_BYTES ? cmp_bytes(p, q) : cmp_numeric(p, q);
  return o.reverse ? -c : c;
}

// The run comparison receives pointers to the elements of an array of line
// pointers; the merge comparison pointers to line records whose text follows
// a 4-byte run number.
int cmp_run(const void* a, const void* b, void* user) {
  return cmp_lines(*static_cast<char* const*>(a), *static_cast<char* const*>(b),
                   *static_cast<order*>(user));
}
int cmp_merge(const void* a, const void* b, void* user) {
  return cmp_lines(static_cast<const char*>(a) + 4, static_cast<const char*>(b) + 4,
                   *static_cast<order*>(user));
}

uint32_t run_of(const char* record) {
  uint32_t r;
  std::memcpy(&r, record, 4);
  return r;
}

// ---- resources of one call, released on every way out ----

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

struct temp_run {
  std::string name;
  FILE* f = nullptr;
};

struct tsort_state {
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool in_std = false, out_std = false;
  std::vector<temp_run> runs;
  std::vector<d_string*> records;
  d_string* line = nullptr;  // input line, then the last line taken
  d_string* buf = nullptr;   // run buffer
  d_ptr* index = nullptr;    // lines of the run
  sorter* s = nullptr;
  char* raw = nullptr;  // getline buffer
  size_t raw_cap = 0;

  ~tsort_state() {
    if (in && !in_std) fclose_file(in);
    if (out && !out_std) fclose_file(out);
    if (out && out_std) std::fflush(out);
    for (temp_run& r : runs) {
      if (r.f) fclose_file(r.f);
      std::remove(r.name.c_str());
    }
    for (d_string* d : records) free_d_string(d);
    if (line) free_d_string(line);
    if (buf) free_d_string(buf);
    if (index) free_d_ptr(index);
    if (s) release_sorter(s, s->owner);
    std::free(raw);
  }
};

int fail_write(const char* name) {
  P_THROWF(MV_ERROR, "%s: error writing file\n", name);
  return 0;
}

// Reads the next line without its trailing CR and LF bytes into st.raw.
// Returns its length, or -1 at the end of the input.
int64_t next_line(tsort_state& st, FILE* f) {
  ssize_t n = getline(&st.raw, &st.raw_cap, f);
  if (n < 0) return -1;
  size_t l = std::strlen(st.raw);  // a NUL byte ends the line's text
  while (l > 0 && (st.raw[l - 1] == '\n' || st.raw[l - 1] == '\r')) l--;
  st.raw[l] = 0;
  return static_cast<int64_t>(l);
}

// Sorts the i lines of a run. In byte order lines that compare equal are
// equal byte for byte, so any correct sort gives the heapsort's output; the
// library sort is used there for speed. The other modes keep the engine's
// heapsort, whose order of equal lines (which may differ in their text) the
// output shows.
void sort_run(tsort_state& st, char** lines, uint32_t i, order& o) {
  if (o.mode == TSORT_BYTES) {
    if (o.reverse)
      std::sort(lines, lines + i,
                [](const char* a, const char* b) { return std::strcmp(a, b) > 0; });
    else
      std::sort(lines, lines + i,
                [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return;
  }
  sort_records_with_data(lines, i, sizeof(char*), cmp_run, &o, st.s);
}

// Sorts the i lines of the run and writes them to a new temporary file.
int spill(tsort_state& st, uint32_t i, order& o, int unique) {
  char** lines = reinterpret_cast<char**>(st.index->data);
  sort_run(st, lines, i, o);
  d_string_own name(new_d_string(256));
  if (!name) return 0;
  FILE* f = nullptr;
  if (make_temp_file(name.get(), &f, nullptr) != 0) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", temp_base_dir());
    return 0;
  }
  st.runs.push_back({name->buf, f});
  if (!tsort_dump(f, name->buf, i, lines, unique)) return 0;
  st.runs.back().f = nullptr;
  if (fclose_file(f) != 0) return fail_write(name->buf);
  return 1;
}

int write_line(FILE* out, const char* text, const char* name) {
  if (std::fputs(text, out) == EOF || std::fputc('\n', out) == EOF) return fail_write(name);
  return 1;
}

}  // namespace

int tsort_dump(FILE* f, const char* name, uint32_t n, char* const* lines, int unique) {
  for (uint32_t k = 0; k < n; k++) {
    if (unique && k > 0 && std::strcmp(lines[k], lines[k - 1]) == 0) continue;
    if (std::fputs(lines[k], f) == EOF || std::fputc('\n', f) == EOF) return fail_write(name);
  }
  return 1;
}

int t_sort(const char* in_path, const char* out_path, int mode, int reverse, int unique,
           uint64_t run_size) {
  tsort_state st;
  order o{mode, reverse};
  if (std::strcmp(in_path, "-") == 0) {
    st.in = stdin;
    st.in_std = true;
  } else {
    st.in = std::fopen(in_path, "rb");
  }
  if (!st.in) {
    P_THROWF(MV_ERROR, "%s: cannot open file for reading\n", in_path);
    return 0;
  }
  st.line = new_d_string(1000);
  st.buf = new_d_string(run_size + 10);
  st.index = new_d_ptr(1024);
  st.s = new_sorter(16, nullptr);
  if (!st.line || !st.buf || !st.index || !st.s) return 0;

  // Fill runs; spill a run before the next line would exceed the run size.
  uint64_t k = 0;
  uint32_t i = 0;
  int64_t l;
  while ((l = next_line(st, st.in)) >= 0) {
    if (l == 0) continue;
    if (k + static_cast<uint64_t>(l) > run_size && i > 0) {
      if (!spill(st, i, o, unique)) return 0;
      k = 0;
      i = 0;
    }
    // A line longer than the buffer arrives with the run empty: the buffer
    // can move, since nothing points into it yet.
    if (k + static_cast<uint64_t>(l) + 1 > st.buf->capacity &&
        !resize_d_string(st.buf, k + static_cast<uint64_t>(l) + 1))
      return 0;
    char* at = st.buf->buf + k;
    std::memcpy(at, st.raw, static_cast<size_t>(l) + 1);
    if (i == UINT32_MAX || !set_d_ptr(st.index, i, at)) return 0;
    k += static_cast<uint64_t>(l) + 1;
    i++;
  }
  if (std::ferror(st.in)) {
    P_THROWF(MV_ERROR, "%s: cannot open file for reading\n", in_path);
    return 0;
  }

  if (st.runs.empty()) {
    char** lines = reinterpret_cast<char**>(st.index->data);
    sort_run(st, lines, i, o);
    if (std::strcmp(out_path, "-") == 0) {
      st.out = stdout;
      st.out_std = true;
    } else {
      st.out = std::fopen(out_path, "wb");
    }
    if (!st.out) {
      P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", out_path);
      return 0;
    }
    if (!tsort_dump(st.out, out_path, i, lines, unique)) return 0;
  } else {
    if (i > 0 && !spill(st, i, o, unique)) return 0;
    // The run buffer is not needed for the merge.
    free_d_string(st.buf);
    st.buf = nullptr;
    if (std::strcmp(out_path, "-") == 0) {
      st.out = stdout;
      st.out_std = true;
    } else {
      st.out = std::fopen(out_path, "wb");
    }
    if (!st.out) {
      P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", out_path);
      return 0;
    }
    const uint32_t j = static_cast<uint32_t>(st.runs.size());
    release_sorter(st.s, st.s->owner);
    st.s = new_min_sorter(j, nullptr);
    if (!st.s) return 0;
    st.s->compare_data = cmp_merge;
    st.s->user = &o;
    // The record of run r: 4 bytes run number, the line, its zero byte.
    auto load = [&](uint32_t r) -> int {  // 1 loaded, 0 run ended, -1 failure
      int64_t n = next_line(st, st.runs[r].f);
      if (n < 0) {
        fclose_file(st.runs[r].f);
        st.runs[r].f = nullptr;
        return 0;
      }
      d_string* rec = st.records[r];
      if (rec->capacity < static_cast<uint64_t>(n) + 5 &&
          !resize_d_string(rec, static_cast<uint64_t>(n) + 5))
        return -1;
      std::memcpy(rec->buf, &r, 4);
      std::memcpy(rec->buf + 4, st.raw, static_cast<size_t>(n) + 1);
      push_sorter(st.s, rec->buf);
      return 1;
    };
    for (uint32_t r = 0; r < j; r++) {
      st.runs[r].f = std::fopen(st.runs[r].name.c_str(), "rb");
      if (!st.runs[r].f) {
        P_THROWF(MV_ERROR, "%s: cannot open file for reading\n", st.runs[r].name.c_str());
        return 0;
      }
    }
    for (uint32_t r = 0; r < j; r++) {
      d_string* rec = new_d_string(1000);
      if (!rec) return 0;
      st.records.push_back(rec);
      if (load(r) < 0) return 0;
    }
    bool have_last = false;
    uint32_t last_run = 0;
    while (!is_empty_sorter(st.s)) {
      const char* rec = static_cast<const char*>(pop_sorter(st.s));
      const uint32_t r = run_of(rec);
      const char* text = rec + 4;
      bool write = !unique || !have_last || r == last_run || std::strcmp(text, st.line->buf) != 0;
      if (write && !write_line(st.out, text, out_path)) return 0;
      if (unique) {
        if (!copy_d_string(st.line, text)) return 0;
        have_last = true;
        last_run = r;
      }
      if (load(r) < 0) return 0;
    }
  }
  if (st.out_std) {
    if (std::fflush(st.out) != 0) return fail_write(out_path);
  } else {
    FILE* out = st.out;
    st.out = nullptr;
    if (fclose_file(out) != 0) return fail_write(out_path);
  }
  return 1;
}
