// Fuzz target of the rule tooling: any text goes through the rule
// validator (all checks on), the rule line check, the rule text
// normalisation and inflection (no language package), and becomes a rule
// through the block term lines; none of them may crash or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvtcat/cattool/category_blocks.h"
#include "mvtcat/cattool/mcat_rule_validator.h"
#include "mvtcat/cattool/rule_line_check.h"
#include "mvtcat/cattool/rule_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  static mcat_rule_validator* validator = new_full_mcat_rule_validator();
  static mcat_rule_validator_context* context = new_mcat_rule_validator_context();
  if (validator == nullptr || context == nullptr) std::abort();
  fuzz_support::ignore_conditions();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // texts end at their first NUL
  const int valid = check_rule_mcat_rule_validator(validator, context, text.c_str());
  // The answer does not depend on the context's history.
  if (check_rule_mcat_rule_validator(validator, context, text.c_str()) != valid) std::abort();
  std::string message;
  const std::string line = "1:x:" + text;
  if (check_rule_line(&message, line.c_str(), validator, context) == 0 && message.empty())
    std::abort();
  std::string out;
  normalize_rule_text_mcatrules(&out, text.c_str());
  inflect_rule_terms_mcatrules(&out, text.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0,
                               nullptr, nullptr, nullptr, nullptr);
  terms_to_rule_mcatrules(&out, text.c_str(), nullptr, nullptr, nullptr, nullptr, 1,
                          static_cast<int>(size % 120));
  fuzz_support::restore_conditions();
  return 0;
}
