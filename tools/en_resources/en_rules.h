// Entity rule files over the English resources: the rule alphabet, one LI
// over rule paths, and the rule object's English classifier stage. The
// build's en-liti-ne.li and rule_tool's files are made with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct alph_o;
struct li;
struct liti;

namespace en_resources {

// The codes of the rule language take the ids below this one of a rule
// alphabet ("#0" to "#42").
constexpr uint32_t kFirstRuleLabel = 43;

// The rule alphabet: the code placeholders, then the labels in their order
// (label i has the id kFirstRuleLabel + i). Caller owns it.
alph_o* rule_alphabet(const std::vector<std::string>& labels);

// One rule: its label ids, the id of its concept and its rank (a higher
// rank wins).
struct rule_path {
  std::vector<uint32_t> labels;
  uint32_t concept_label;
  uint32_t rank;
};

// One LI over the rules' paths (2, 4, labels, 5, concept, 3, 7, 29, rank);
// null when it does not build. Caller owns it.
li* rule_li(const std::vector<rule_path>& paths);

// A rule object with tokenization mode 1 whose classifier holds the word
// tokenizer, sentence tokenizer and tagger of a language's resources in
// folder res (CODE.utf8.tkzo, CODE.utf8.stkzo, CODE.utf8.std.htagger);
// null when one of them does not load (nothing allocated then). Caller owns
// it (liti_free).
liti* new_language_liti(const std::string& res, const std::string& code);
// The same for English ("en").
liti* new_english_liti(const std::string& res);

}  // namespace en_resources
