/*
 * Wraps the host's data set calls for finding variables, reading rows and defining and writing
 * output columns. A reader goes through start, then next until it stops returning 1, and number or
 * text fetch values of the current row. A writer goes through begin, which defines the whole
 * layout, then set for the columns and row once per observation.
 */
#include "lx_host.h"

#include <cstring>
#include <vector>

namespace lxutil {

using namespace qelmod;

last_message g_last_message;
bool g_step_ended = false;

int32_t lx_find_var(qel::ds_handle* ds, const char* name) {
  int32_t n = 0;
  if (!ds || host_find_variable(ds, name, static_cast<uint32_t>(strlen(name)), &n) != 0) return 0;
  return n;
}

int32_t lx_find_first(qel::ds_handle* ds, const char* const* names, int* which) {
  for (int i = 0; names[i]; ++i) {
    int32_t n = lx_find_var(ds, names[i]);
    if (n > 0) {
      if (which) *which = i;
      return n;
    }
  }
  return 0;
}

bool lx_var_info(qel::ds_handle* ds, int32_t var, uint32_t* type, uint32_t* width) {
  qel::var_info info;
  uint32_t rc = host_variable_info(ds, var, &info);
  // The host's return code is the variable's type here, so 1 and 2 are the successes and 0 counts
  // as a failure.
  if (rc != 1 && rc != 2) return false;
  if (type) *type = info.type;
  if (width) *width = info.width;
  return true;
}

bool lx_obs_count(qel::ds_handle* ds, int64_t* count) {
  int64_t c = 0;
  if (!ds || host_attribute(ds, 3, &c) != 0) return false;
  *count = c;
  return true;
}

bool lx_reader::start(qel::ds_handle* h) {
  ds = h;
  obs = 0;
  return h && host_prepare_read(h) == 0;
}

int lx_reader::next() {
  uint32_t rc = host_read_next(ds);
  // The end test must come before the error test, since the end-of-data code is also nonzero and
  // would otherwise be returned as -1.
  if ((rc & qel::kEndMask) == qel::kRcEndOfData) return 0;
  if (rc != 0) return -1;
  ++obs;
  return 1;
}

double lx_reader::number(int32_t var) const {
  // A failed fetch gives a missing value too, so callers cannot tell it from a value that is
  // missing in the data.
  double d = qel::missing_value();
  if (host_num_value(ds, var, &d) != 0) return qel::missing_value();
  return d;
}

void lx_reader::text(int32_t var, uint32_t width, char* out) const {
  // A failed fetch yields width blanks with no terminating null; out needs room for width bytes.
  if (host_char_value(ds, var, width, out) != 0) memset(out, ' ', width);
}

uint32_t lx_define_columns(qel::ds_handle* ds, const lx_column* columns, size_t count) {
  qel::ds_handle* layout = nullptr;
  if (uint32_t rc = host_begin_layout(ds, static_cast<uint32_t>(count), &layout)) return rc;
  for (size_t i = 0; i < count; ++i) {
    qel::column_desc d;
    host_reset_column(&d);
    d.name = columns[i].name;
    d.name_length = static_cast<uint32_t>(strlen(columns[i].name));
    d.type = columns[i].type;
    d.length = columns[i].length;
    if (columns[i].label_length > 0) {
      d.label = columns[i].label;
      d.label_length = columns[i].label_length;
    }
    // The first column refused ends the definition, and the layout is then left without
    // host_finish_layout.
    if (host_add_column(layout, &d, 0) != 0) {
      return fail_with(msg::column_not_defined);
    }
  }
  return host_finish_layout(layout);
}

uint32_t lx_writer::begin(qel::ds_handle* h, const char* const* names, int n) {
  ds = h;
  columns = n;
  std::vector<lx_column> cols;
  for (int i = 0; i < n; ++i) cols.push_back({names[i], 1, 8});
  return lx_define_columns(h, cols.data(), cols.size());
}

void lx_writer::set(int column, double v) {
  // The host's code is dropped here; only row reports a status to the caller.
  host_set_column(ds, static_cast<uint32_t>(column), &v, 8);
}

uint32_t lx_writer::row() { return host_write_row(ds); }

}  // namespace lxutil
