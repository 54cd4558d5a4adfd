#include "key_table.h"

#include <cstring>

#include "binding.h"
#include "fixed_width.h"

namespace qelmod {

std::string data_set_name(qel::ds_handle* ds) {
  char library[8];
  char member[2 + 64] = {};
  if (!ds || host_attribute(ds, 11, library) != 0 || host_attribute(ds, 12, member) != 0)
    return "?";
  uint16_t n = 0;
  memcpy(&n, member, 2);
  if (n > 64) n = 64;
  return std::string(library, static_cast<size_t>(bp_trimmed_length(library, 8))) + "." +
         std::string(member + 2, n);
}

bool key_table_find(qel::ds_handle* ds, key_table_column* columns, uint32_t count,
                    std::string* message) {
  for (uint32_t i = 0; i < count; ++i) {
    key_table_column& c = columns[i];
    c.number = 0;
    c.width = 0;
    c.found = nullptr;
    int32_t n = 0;
    const char* const single[] = {c.name, nullptr};
    for (const char* const* a = c.names ? c.names : single; *a && n == 0; ++a) {
      if (host_find_variable(ds, *a, static_cast<uint32_t>(strlen(*a)), &n) != 0) n = 0;
      if (n > 0) c.found = *a;
    }
    uint32_t type = 0;
    if (n > 0) {
      qel::var_info info{};
      // svc::variable_info answers the variable's type, or a failure code.
      type = host_variable_info(ds, n, &info);
      if (type & 0x80000000u) {
        n = 0;
      } else {
        type = info.type;
        c.width = type == 2 ? info.width : 8;
      }
    }
    c.number = n;
    std::string name;
    if (n == 0 && c.required) {
      name = data_set_name(ds);
      host_message(qel::msg::variable_not_in_data, c.name, name.c_str());
      if (message) {
        char buf[1024] = {};
        host_format_message(buf, sizeof buf, qel::msg::variable_not_in_data, c.name, name.c_str());
        *message = std::string(buf, strnlen(buf, sizeof buf));
      }
      return false;
    }
    if (n > 0 && c.type != 0 && type != c.type) {
      name = data_set_name(ds);
      const char* want = c.type == 1 ? "numeric" : "character";
      host_message(qel::msg::variable_wrong_type, c.found, name.c_str(), want);
      if (message) {
        char buf[1024] = {};
        host_format_message(buf, sizeof buf, qel::msg::variable_wrong_type, c.found, name.c_str(),
                            want);
        *message = std::string(buf, strnlen(buf, sizeof buf));
      }
      return false;
    }
  }
  return true;
}

}  // namespace qelmod
