// A builder over a field configuration written into a scratch folder as
// NAME.fields, with context level 2, a concordance, logging 1 and the
// caller's own options (later ones win), and the default tokenizer when the
// options load none; its files not yet open.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix_builder.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace mvix_test {

using option_list = std::vector<std::pair<std::string, std::string>>;

inline vix_builder* options_builder(const scratch& dir, const std::string& name, const char* config,
                                    const option_list& extra) {
  const std::string fields = dir.write(name + ".fields", config);
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-prefix", dir.path(name).c_str());
  string_pair_set(options, "-fields", fields.c_str());
  string_pair_set(options, "-ctx", "2");
  string_pair_set(options, "-ccd", "1");
  string_pair_set(options, "-log_level", "1");
  for (const auto& [key, value] : extra) string_pair_set(options, key.c_str(), value.c_str());
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  if (b != nullptr && b->tokenizer == nullptr)
    b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  return b;
}

}  // namespace mvix_test
