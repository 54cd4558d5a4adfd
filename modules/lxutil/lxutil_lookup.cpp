// Keyed reads of the term lookup table (WORK.<MEMLOC>_I): the texts of a
// term by its number. A bind opens the table through its index on KEY and
// lays the wanted columns one after the other into a text buffer; each find
// fills that buffer for one term.
#include <cstring>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

qel::pool* text_pool() { return host_word<qel::pool*>(qel::kWordFunctionPool); }

struct wanted_column {
  const char* name;   // column of the lookup table
  const char* label;  // label of the binding message
  int32_t width;
  bool in_key;  // the key data set had this column
};

// The shared pattern of the four binds.
uint32_t bind_columns(key_lookup* lk, const wanted_column* cols, int32_t n) {
  key_lookup_close(lk);
  qel::data_set_open_request req;
  memset(&req, 0, sizeof req);
  memset(req.library, ' ', 8);
  memcpy(req.library, "WORK", 4);
  memset(req.member, ' ', sizeof req.member);
  if (lk->member_length <= 0 || lk->member_length > static_cast<int32_t>(sizeof req.member)) {
    return fail_with(msg::term_lookup_not_written);
  }
  memcpy(req.member, lk->member, static_cast<size_t>(lk->member_length));
  req.mode = qel::kOpenIndexedUpdate;
  req.word104 = 1;
  // In the step that wrote the table its own handle reads it.
  qel::ds_handle* ds = lk->lookup_ds;
  uint32_t rc = 0;
  if (!ds) rc = host_open_data(&ds, &req);
  if (rc == 0 && ds)
    rc = host_entry<qel::svc::attach_index, uint32_t (*)(qel::ds_handle*, uint64_t)>()(ds,
                                                                                       lk->index);
  if (rc != 0 || !ds) {
    if (ds && ds != lk->lookup_ds) host_close(ds, 0);
    issue(msg::term_lookup_not_written);
    return rc ? rc : 885;
  }
  int32_t size = 0;
  for (int32_t i = 0; i < n; ++i) size += cols[i].width;
  char* buffer =
      static_cast<char*>(lx_alloc(text_pool(), static_cast<uint64_t>(size > 0 ? size : 1), 0x2002));
  if (!buffer) {
    if (ds != lk->lookup_ds) host_close(ds, 0);
    issue(msg::memory_exhausted);
    return 532;
  }
  lk->bound_ds = ds;
  lk->text_buffer = buffer;
  lk->text_size = size;
  lk->bound_count = n;
  int32_t offset = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t column = 0;
    // A column the key data set never had reads as blanks; a column it had
    // must be there.
    if (cols[i].in_key) {
      column = lx_find_var(ds, cols[i].name);
      uint32_t type = 0;
      if (column == 0 || !lx_var_info(ds, column, &type, nullptr) || type != 2) {
        issue(msg::variable_not_in_data_warning, cols[i].label, cols[i].label);
        key_lookup_close(lk);
        return 531;
      }
    }
    lk->bound[i] = lookup_binding{column, cols[i].width, offset};
    offset += cols[i].width;
  }
  return 0;
}

}  // namespace

void key_lookup_close(key_lookup* lk) {
  if (lk->bound_ds && lk->bound_ds != lk->lookup_ds) host_close(lk->bound_ds, 0);
  lk->bound_ds = nullptr;
  if (lk->text_buffer) lx_free(text_pool(), lk->text_buffer);
  lk->text_buffer = nullptr;
  lk->text_size = 0;
  lk->bound_count = 0;
}

uint32_t key_lookup_bind_term_attr(key_lookup* lk) {
  const wanted_column cols[] = {
      {"TERM", "KEY", lk->term_length, true},
      {"ATTRIBUTE", "ATTR", lk->attribute_length, lk->has_attribute != 0}};
  return bind_columns(lk, cols, 2);
}

uint32_t key_lookup_bind_term_role_attr(key_lookup* lk) {
  const wanted_column cols[] = {
      {"TERM", "KEY", lk->term_length, true},
      {"ROLE", "ROLE", lk->role_length, lk->has_role != 0},
      {"ATTRIBUTE", "ATTR", lk->attribute_length, lk->has_attribute != 0}};
  return bind_columns(lk, cols, 3);
}

uint32_t key_lookup_bind_term_role(key_lookup* lk) {
  if (lk->opened_once && lk->bound_ds) return 0;
  int32_t w = lk->term_length + lk->role_length;
  if (w > 24) w = 32;
  const wanted_column cols[] = {{"TERM", "KEY", w > 8 ? w - 8 : 0, true},
                                {"ROLE", "ROLE", 8, lk->has_role != 0}};
  return bind_columns(lk, cols, 2);
}

uint32_t key_lookup_bind_term(key_lookup* lk) {
  if (lk->opened_once && lk->bound_ds) return 0;
  const wanted_column cols[] = {{"TERM", "KEY", lk->term_length, true}};
  uint32_t rc = bind_columns(lk, cols, 1);
  if (rc == 0) lk->opened_once = 1;
  return rc;
}

uint32_t key_lookup_find(int32_t k, key_lookup* lk) {
  if (!lk->bound_ds || !lk->text_buffer) return 0;
  memset(lk->text_buffer, ' ', static_cast<size_t>(lk->text_size));
  uint8_t low[8], high[8];
  host_entry<qel::svc::number_to_key, void (*)(double, uint8_t*, uint32_t)>()(
      static_cast<double>(k), low, 8);
  host_entry<qel::svc::finish_key, void (*)(uint8_t*, uint32_t)>()(low, 8);
  memcpy(high, low, 8);
  uint32_t rc =
      host_entry<qel::svc::select_keys, uint32_t (*)(qel::ds_handle*, uint64_t, const void*,
                                                     uint32_t, const void*, uint32_t)>()(
          lk->bound_ds, lk->index, low, 8, high, 8);
  if (rc != 0) {
    host_report_code(rc | 0x80000000u);
    return 0;
  }
  if (host_entry<qel::svc::next_selected, uint32_t (*)(qel::ds_handle*)>()(lk->bound_ds) == 0) {
    for (int32_t i = 0; i < lk->bound_count; ++i) {
      const lookup_binding& b = lk->bound[i];
      if (b.column > 0 && b.width > 0)
        host_char_value(lk->bound_ds, b.column, static_cast<uint32_t>(b.width),
                        lk->text_buffer + b.offset);
    }
  }
  host_entry<qel::svc::end_selection, uint32_t (*)(qel::ds_handle*)>()(lk->bound_ds);
  return 0;
}

}  // namespace lxutil
