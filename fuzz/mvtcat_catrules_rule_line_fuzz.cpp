// Fuzz target of the category rule language and of category definition
// lines: any line parses or fails with a message inside the line, never
// crashes, and the parser's tables stay consistent; a definition line goes
// through normalization, assembly and macro-name resolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvdt/hash_string.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatobj_line.h"
#include "mvtcat/catrules/mcatrules_parse.h"
#include "mvtcat/catrules/mcatrules_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // a rule line ends at its first NUL
  mcat_field_table* fields = new_mcat_field_table();
  hash_string* seen = new_hash_string(11, 0);
  if (fields != nullptr && seen != nullptr) {
    mcat_rule_tables t;
    mcat_rule_macros macros;
    int ok = parse_rule_mcatrules(line.c_str(), &t, fields, &macros, size % 2 ? "a, b" : nullptr,
                                  seen, 8);
    if (t.error_position > line.size()) std::abort();
    if (ok) {
      if (t.rule_term_ids.size() != t.term_count || !t.stack.empty()) std::abort();
      // Walked node by node: an operator's number and child count may be
      // 1000 or more (MIN_1500) without being terms.
      for (size_t i = 0; i < t.code.size();) {
        const int32_t w = t.code[i];
        if (w >= 1000) {
          if (w - 1000 >= t.next_term_id) std::abort();
          ++i;
        } else {
          i += numbered_rule_code(w) ? 3 : 2;
        }
      }
      for (const auto& [u, v] : macros.uses)
        if (u >= 8 || v >= 8) std::abort();
    }
    std::vector<uint32_t> levels(8);
    compute_levels_mcat_rule_macros(levels.data(), 8, &macros);
  }
  if (seen != nullptr) free_hash_string(seen);
  free_mcat_field_table(fields, 0);

  mcatobj_line record;
  rule_parts parts;
  std::string normalized = line;
  if (parse_mcatobj_line(&record, &normalized, nullptr, nullptr, nullptr) == 1) {
    add_line_rule_parts(&parts, &record);
    std::string rule;
    int32_t macro = 0;
    assemble_rule_parts(&rule, &parts, &macro);
    std::string texts;
    quoted_texts_mcatobj_line(&texts, normalized);
    if (hash_string* names = new_hash_string(11, 0)) {
      add_hash_string(names, "a", 1);
      std::string resolved;
      resolve_macro_names(&resolved, "R0:" + rule, names);
      free_hash_string(names);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
