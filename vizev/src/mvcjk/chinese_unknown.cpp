// The character model of unknown Chinese words and its Viterbi path.
#include "mvcjk/chinese_unknown.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mvcjk/c_mdic.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcl/classifier.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// The log probability of what cannot be.
constexpr double kImpossible = -3.14e100;

bool is_ideograph(uint32_t u) { return u >= 0x4E00 && u <= 0x9FD5; }

struct model_buffers {
  std::unique_ptr<d_string, free_fn<free_d_string>> out{new_d_string(96)};
};

// Reads n blank-separated numbers ("x" for kImpossible); false when the
// text holds fewer.
bool read_numbers(const char* text, double* values, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    while (*text == ' ') ++text;
    if (*text == 'x') {
      values[i] = kImpossible;
      ++text;
      continue;
    }
    char* end = nullptr;
    values[i] = std::strtod(text, &end);
    if (end == text) return false;
    text = end;
  }
  return true;
}

bool class_numbers(const char* key, double* values, uint32_t n, const c_mdic* d) {
  thread_local model_buffers b;
  if (!b.out || d == nullptr || d->third == nullptr || d->third->c == nullptr) return false;
  if (!classify_string(b.out.get(), key, d->third->c)) return false;
  return read_numbers(get_d_string(b.out.get()), values, n);
}

// The emission row of one unit (all impossible when the model lacks it).
void emission_row(double* row, uint16_t unit, const c_mdic* d) {
  char key[4] = {static_cast<char>(0xE0 | (unit >> 12)),
                 static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (unit & 0x3F)), 0};
  if (!class_numbers(key, row, 4, d))
    for (int s = 0; s < 4; ++s) row[s] = kImpossible;
}

// Whether the units [s, e) are a dictionary word.
bool is_word(const uint16_t* text, uint32_t s, uint32_t e, const c_mdic* d) {
  uint32_t state = 0;
  for (uint32_t i = s; i < e; ++i) {
    state = step_c_mdic(d, state, text[i]);
    if (state == C_MDIC_ABSENT) return false;
  }
  return value_c_mdic(d, state) != 0;
}

enum : uint8_t { kBegin = 0, kMiddle = 1, kEnd = 2, kSingle = 3 };

// The states each state may follow, in the order the ties are broken
// (the later one of equal probability wins, as the letters B < E < M < S
// compare).
constexpr uint8_t kBefore[4][2] = {
    {kEnd, kSingle},    // begin after end or single
    {kBegin, kMiddle},  // middle after begin or middle
    {kBegin, kMiddle},  // end after begin or middle
    {kEnd, kSingle},    // single after end or single
};

}  // namespace

chinese_unknown_model* chinese_unknown_model_of(const c_mdic* d) {
  double start[4], t[16];
  if (!class_numbers("start", start, 4, d) || !class_numbers("trans", t, 16, d)) return nullptr;
  auto* m = new (std::nothrow) chinese_unknown_model();
  if (m == nullptr) return nullptr;
  for (int a = 0; a < 4; ++a) {
    m->start[a] = start[a];
    for (int b = 0; b < 4; ++b) m->trans[a][b] = t[4 * a + b];
  }
  const uint32_t n = chinese_unknown_model::kLast - chinese_unknown_model::kFirst + 1;
  m->emit.resize(4 * static_cast<size_t>(n));
  for (uint32_t k = 0; k < n; ++k)
    emission_row(&m->emit[4 * k], static_cast<uint16_t>(chinese_unknown_model::kFirst + k), d);
  return m;
}

void free_chinese_unknown_model(chinese_unknown_model* m) { delete m; }

void chinese_unknown_path(std::vector<uint8_t>* states, const chinese_unknown_model& m,
                          const double* emit, uint32_t n) {
  std::vector<double> v(4 * static_cast<size_t>(n));
  std::vector<uint8_t> back(4 * static_cast<size_t>(n));
  for (int y = 0; y < 4; ++y) v[y] = m.start[y] + emit[y];
  for (uint32_t t = 1; t < n; ++t)
    for (int y = 0; y < 4; ++y) {
      const uint8_t a = kBefore[y][0], b = kBefore[y][1];
      const double pa = v[4 * (t - 1) + a] + m.trans[a][y] + emit[4 * t + y];
      const double pb = v[4 * (t - 1) + b] + m.trans[b][y] + emit[4 * t + y];
      // b is the later letter of each pair: it wins ties.
      const bool take_b = pb >= pa;
      v[4 * t + y] = take_b ? pb : pa;
      back[4 * t + y] = take_b ? b : a;
    }
  const size_t last = 4 * (static_cast<size_t>(n) - 1);
  uint8_t y = v[last + kSingle] >= v[last + kEnd] ? kSingle : kEnd;
  states->assign(n, 0);
  for (uint32_t t = n; t-- > 0;) {
    (*states)[t] = y;
    if (t > 0) y = back[4 * t + y];
  }
}

uint32_t chinese_join_unknown_runs(d_int* ends, d_int* types, uint32_t count, const uint16_t* text,
                                   const c_mdic* d) {
  if (d->unknown == nullptr || count < 2) return count;
  const chinese_unknown_model& m = *d->unknown;
  std::vector<double> emit;
  std::vector<uint8_t> states;
  std::vector<int32_t> run_types;
  uint32_t r = 0;  // segments written
  uint32_t i = 0;
  auto start_of = [&](uint32_t k) {
    return k > 0 ? static_cast<uint32_t>(get_d_int(ends, k - 1)) : 0u;
  };
  auto single = [&](uint32_t k) {
    const uint32_t s = start_of(k);
    return static_cast<uint32_t>(get_d_int(ends, k)) == s + 1 && is_ideograph(text[s]);
  };
  while (i < count) {
    uint32_t j = i;
    while (j < count && single(j)) ++j;
    if (j - i < 2 || is_word(text, start_of(i), start_of(i) + (j - i), d)) {
      // Nothing to join: copy the segment (or the run) as it is. The start
      // of segment i is read before its slot is overwritten.
      const uint32_t stop = j > i ? j : i + 1;
      for (; i < stop; ++i) {
        const int32_t e = get_d_int(ends, i), t = get_d_int(types, i);
        set_d_int(ends, r, e);
        set_d_int(types, r, t);
        ++r;
      }
      continue;
    }
    const uint32_t s = start_of(i), n = j - i;
    emit.resize(4 * static_cast<size_t>(n));
    run_types.resize(n);
    for (uint32_t k = 0; k < n; ++k) {
      const double* row = &m.emit[4 * static_cast<size_t>(text[s + k] - m.kFirst)];
      std::copy(row, row + 4, &emit[4 * k]);
      run_types[k] = get_d_int(types, i + k);
    }
    chinese_unknown_path(&states, m, emit.data(), n);
    // Words as the states close them: a begin opens one, an end or a single
    // closes it; what is left open at the end is one word.
    uint32_t begin = 0, next = 0;
    auto put = [&](uint32_t a, uint32_t b) {
      set_d_int(ends, r, static_cast<int32_t>(s + b));
      set_d_int(types, r, b - a == 1 ? run_types[a] : static_cast<int32_t>(J_TAG_UNKNOWN));
      ++r;
    };
    for (uint32_t k = 0; k < n; ++k) {
      if (states[k] == kBegin) {
        begin = k;
      } else if (states[k] == kEnd) {
        put(begin, k + 1);
        next = k + 1;
      } else if (states[k] == kSingle) {
        put(k, k + 1);
        next = k + 1;
      }
    }
    if (next < n) put(next, n);
    i = j;
  }
  return r;
}
