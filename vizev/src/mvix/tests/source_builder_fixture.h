// A builder over a field configuration written into a scratch folder, with
// the options the source tests share (context level 2, logging 1) and the
// caller's own, and the default tokenizer; its files opened. Null when the
// builder cannot be made or opened.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix_builder.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace mvix_test {

inline vix_builder* source_test_builder(
    const scratch& dir, const std::string& name, const char* config_text,
    std::initializer_list<std::pair<const char*, const char*>> extra) {
  const std::string config = dir.write(name + ".config", config_text);
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-prefix", dir.path(name).c_str());
  string_pair_set(options, "-fields", config.c_str());
  string_pair_set(options, "-ctx", "2");
  string_pair_set(options, "-log_level", "1");
  for (const auto& [key, value] : extra) string_pair_set(options, key, value);
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  if (b == nullptr) return nullptr;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (!open_files_vix_builder(b)) {
    free_vix_builder(b, 0);
    return nullptr;
  }
  return b;
}

}  // namespace mvix_test
