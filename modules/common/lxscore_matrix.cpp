#include "lxscore_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "key_table.h"

namespace qelmod {

void lxscore_matrix_free(lxscore_matrix* m) {
  if (m->pool) host_destroy_pool(m->pool);
  *m = lxscore_matrix{};
}

bool lxscore_matrix_alloc(lxscore_matrix* m, int32_t rows, int32_t columns, int32_t index_count) {
  lxscore_matrix_free(m);
  if (rows < 0 || columns < 0 || index_count < 0) return false;
  uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
  m->pool = host_new_pool(1024, 1024, 6);
  if (!m->pool) return false;
  auto* data = static_cast<double*>(m->pool->ops->alloc(m->pool, cells * 8 + 8, 0x2002));
  auto* index = static_cast<int32_t*>(
      m->pool->ops->alloc(m->pool, static_cast<uint64_t>(index_count) * 4 + 4, 0x2002));
  if (!data || !index) {
    lxscore_matrix_free(m);
    return false;
  }
  // The pool hands out zeroed blocks (0x2): a large one comes as fresh
  // pages from the system, which are touched only as the factors fill them.
  for (int32_t i = 0; i < index_count; ++i) index[i] = -1;
  m->rows = rows;
  m->columns = columns;
  m->data = data;
  m->index = index;
  m->index_count = index_count;
  return true;
}

void lxscore_weights_free(lxscore_weights* w) {
  if (w->pool) host_destroy_pool(w->pool);
  *w = lxscore_weights{};
}

namespace {

int32_t find_variable(qel::ds_handle* ds, const char* name, uint32_t length, uint32_t* rc) {
  int32_t n = 0;
  uint32_t r = host_find_variable(ds, name, length, &n);
  if (rc) *rc = r;
  return r == 0 ? n : 0;
}

// 1 for a row, 0 at the end, -1 on a read error.
int next_row(qel::ds_handle* ds) {
  uint32_t rc = host_read_next(ds);
  if ((rc & qel::kEndMask) == qel::kRcEndOfData) return 0;
  return rc == 0 ? 1 : -1;
}

double value_of(qel::ds_handle* ds, int32_t var) {
  double d = qel::missing_value();
  if (var <= 0 || host_num_value(ds, var, &d) != 0) return qel::missing_value();
  return d;
}

}  // namespace

namespace {

constexpr double kMaxNumber = 2147483647.0;

// The reader of one projection data set: its index, weight and factor
// columns, the rows it will fill and the rows themselves. Each step
// returns 0 or the code that the read fails with (its message issued).
struct projection_reader {
  qel::ds_handle* ds;
  lxscore_matrix* m;
  const int32_t* sizes;
  const char* prefix;
  int32_t prefix_length;
  int32_t factors;
  lxscore_weights* weights;
  int64_t observations = 0;
  int32_t variables = 0;
  bool every_factor = false;  // as many as the data set holds
  int32_t index_var = 0, weight_var = 0;
  std::vector<int32_t> columns{};
  std::vector<double> row{};
  std::vector<int32_t> row_map{};
  int64_t rows = 0;
  int32_t largest = 0;

  uint32_t find_columns();
  uint32_t find_factor_columns();
  uint32_t count_rows();
  uint32_t allocate();
  uint32_t fill();
  uint32_t fail(uint32_t code) {
    if (weights) lxscore_weights_free(weights);
    lxscore_matrix_free(m);
    return code;
  }
};

// The observations, the factors asked for, and the index and weight
// variables.
uint32_t projection_reader::find_columns() {
  if (host_attribute(ds, 3, &observations) != 0 || observations < 0 ||
      (factors == 0 && host_attribute(ds, 95, &variables) != 0)) {
    host_message(qel::msg::obs_count_unreadable);
    return 1008;
  }
  every_factor = factors == 0;
  if (factors == 0) factors = variables - 1;
  // A negative count would size every buffer below by it.
  if (factors < 0) {
    host_message(qel::msg::factors_negative, factors);
    return 1008;
  }
  static const char* const kIndexNames[] = {"INDEX", "KEY", "_TERMNUM_"};
  for (const char* name : kIndexNames)
    if (!index_var)
      index_var = find_variable(ds, name, static_cast<uint32_t>(strlen(name)), nullptr);
  if (!index_var) {
    host_message(qel::msg::variable_not_in_data_set, "KEY, INDEX, OR _TERMNUM_", "KEY");
    return 1008;
  }
  weight_var = weights ? find_variable(ds, "WEIGHT", 6, nullptr) : 0;
  return find_factor_columns();
}

// The factor columns: PREFIX1 ... PREFIXk by name, or without a prefix
// the k columns after the first. A column that is not there is an error:
// the scores would silently lose that factor.
uint32_t projection_reader::find_factor_columns() {
  columns.assign(static_cast<size_t>(std::max(factors, 0)), 0);
  if (prefix_length > 0) {
    for (int32_t f = 0; f < std::max(factors, 1); ++f) {
      std::string name =
          std::string(prefix, static_cast<size_t>(prefix_length)) + std::to_string(f + 1);
      int32_t v = find_variable(ds, name.data(), static_cast<uint32_t>(name.size()), nullptr);
      if (!v && every_factor && f > 0) {
        factors = f;
        columns.resize(static_cast<size_t>(f));
        break;
      }
      if (!v) {
        host_message(qel::msg::projection_lacks_factor, data_set_name(ds).c_str(), name.c_str());
        return 1008;
      }
      if (f < factors) columns[static_cast<size_t>(f)] = v;
    }
    return 0;
  }
  if (factors > 0 && host_attribute(ds, 95, &variables) != 0) {
    host_message(qel::msg::obs_count_unreadable);
    return 1008;
  }
  for (int32_t f = 0; f < factors; ++f) {
    if (f + 2 > variables) {
      host_message(qel::msg::projection_lacks_factor, data_set_name(ds).c_str(),
                   ("number " + std::to_string(f + 2)).c_str());
      return 1008;
    }
    columns[static_cast<size_t>(f)] = f + 2;
  }
  return 0;
}

// Without the sizes given, a first pass counts the rows with factors and
// finds the largest term number.
uint32_t projection_reader::count_rows() {
  rows = observations;
  largest = sizes ? *sizes : 0;
  if (sizes) return 0;
  const int32_t first = factors > 0 ? columns[0] : 2;
  rows = 0;
  if (host_prepare_read(ds) != 0) return 1008;
  int r, observation = 0, largest_observation = 0;
  while ((r = next_row(ds)) == 1) {
    ++observation;
    double x = value_of(ds, index_var);
    if (!std::isnan(x) && x >= 1 && x <= kMaxNumber && static_cast<int32_t>(x) > largest) {
      largest = static_cast<int32_t>(x);
      largest_observation = observation;
    }
    if (factors == 0 || !std::isnan(value_of(ds, first))) ++rows;
  }
  if (r < 0) return 1008;
  // The index from term numbers to rows is as long as the largest term
  // number, so that number is held to what the data set can number, as
  // the key table's keys are (16 times its rows, 65536 for a small one).
  const double most = std::max(16.0 * static_cast<double>(observation), 65536.0);
  if (largest > most) {
    host_message(qel::msg::value_above_most, "term number", static_cast<double>(largest),
                 largest_observation, data_set_name(ds).c_str(), most, observation);
    return 1008;
  }
  return 0;
}

// The matrix and, with WEIGHT, the weights.
uint32_t projection_reader::allocate() {
  if (rows > INT32_MAX || largest < 0 ||
      !lxscore_matrix_alloc(m, static_cast<int32_t>(rows), factors, largest)) {
    host_message(qel::msg::memory_exhausted);
    return 1016;
  }
  if (!weight_var) return 0;
  weights->pool = host_new_pool(static_cast<uint64_t>(rows) * 8, 1024, 6);
  if (weights->pool)
    weights->values = static_cast<double*>(
        weights->pool->ops->alloc(weights->pool, static_cast<uint64_t>(rows) * 8 + 8, 0x2002));
  if (!weights->values) {
    lxscore_weights_free(weights);
    lxscore_matrix_free(m);
    host_message(qel::msg::memory_exhausted);
    return 800;
  }
  return 0;
}

// The rows with a number and finite factors, and the index from term
// numbers to them.
uint32_t projection_reader::fill() {
  if (host_prepare_read(ds) != 0) return fail(1008);
  int32_t filled = 0, observation = 0;
  int r;
  while ((r = next_row(ds)) == 1) {
    ++observation;
    double x = value_of(ds, index_var);
    if (std::isnan(x)) continue;
    bool finite = true;
    for (int32_t f = 0; f < factors; ++f) {
      row[static_cast<size_t>(f)] = value_of(ds, columns[static_cast<size_t>(f)]);
      finite = finite && std::isfinite(row[static_cast<size_t>(f)]);
    }
    if (!finite) continue;
    if (std::floor(x) != x) {
      host_message(qel::msg::obs_index_not_whole, observation);
      return fail(1008);
    }
    if (x < 1 || x > kMaxNumber) {
      host_message(qel::msg::not_whole_at_least_one_warning, "INDEX", "U or V", observation);
      return fail(1008);
    }
    if (filled >= m->rows) continue;
    row_map.push_back(static_cast<int32_t>(x) - 1);
    if (factors > 0)
      memcpy(m->data + static_cast<int64_t>(filled) * factors, row.data(),
             static_cast<size_t>(factors) * 8);
    if (weight_var) weights->values[filled] = value_of(ds, weight_var);
    ++filled;
  }
  if (r < 0) return fail(1008);
  for (int32_t i = 0; i < filled; ++i)
    if (row_map[static_cast<size_t>(i)] < m->index_count)
      m->index[row_map[static_cast<size_t>(i)]] = i;
  m->rows = filled;
  if (weight_var) weights->count = filled;
  return 0;
}

}  // namespace

uint32_t lxscore_read_projection(qel::ds_handle* ds, lxscore_matrix* m, const int32_t* sizes,
                                 const char* prefix, int32_t prefix_length, int32_t factors,
                                 lxscore_weights* weights) {
  if (weights) *weights = lxscore_weights{};
  projection_reader pr{ds, m, sizes, prefix, prefix_length, factors, weights};
  if (uint32_t rc = pr.find_columns()) return rc;
  try {
    pr.row.assign(static_cast<size_t>(pr.factors), 0.0);
    pr.row_map.reserve(static_cast<size_t>(pr.observations));
  } catch (const std::bad_alloc&) {
    host_message(qel::msg::memory_exhausted);
    return 1016;
  }
  if (uint32_t rc = pr.count_rows()) return rc;
  if (uint32_t rc = pr.allocate()) return rc;
  return pr.fill();
}

namespace {
int32_t row_of(const lxscore_matrix* m, int32_t term) {
  if (!m || term < 1 || term > m->index_count) return -1;
  int32_t r = m->index[term - 1];
  return r >= 0 && r < m->rows ? r : -1;
}
}  // namespace

void lxscore_weight(term_count* counts, int32_t count, int32_t kind, const double* weights,
                    const lxscore_matrix* matrix) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = row_of(matrix, counts[i].term);
    if (r < 0) continue;
    double w = weights ? weights[r] : 1.0;
    double& c = counts[i].value;
    if (kind == 1) {
      if (c > 0) c = w;
    } else if (kind == 2) {
      c = std::log2(c + 1.0) * w;
    } else {
      c = c * w;
    }
  }
}

bool lxscore_project(double* out, int32_t k, const term_count* counts, int32_t count,
                     const lxscore_matrix* matrix, void (*no_row)(void* context, int32_t term),
                     void* context) {
  if (k < 0) return false;
  for (int32_t i = 0; i < k; ++i) out[i] = 0;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = 0; j < count; ++j) {
      int32_t r = row_of(matrix, counts[j].term);
      if (r < 0) {
        if (i == 0 && no_row) no_row(context, counts[j].term);
        continue;
      }
      if (i < matrix->columns)
        out[i] += counts[j].value * matrix->data[static_cast<int64_t>(r) * matrix->columns + i];
    }
  double s = 0;
  for (int32_t i = 0; i < k; ++i) s += out[i] * out[i];
  double f = s > 1.110223024625157e-14 ? 1.0 / std::sqrt(s) : 0.0;
  for (int32_t i = 0; i < k; ++i) out[i] *= f;
  return true;
}

}  // namespace qelmod
