// Deciding a rule from the list of its terms that hit a text, without
// positions (AND, OR, NOT and MIN_n only), and reading a field-mode file
// into a rule set's field table.
//
// Thread safety: a work area serves one evaluation at a time.
#ifndef MVTCAT_CATRUN_RULE_TERMS_H
#define MVTCAT_CATRUN_RULE_TERMS_H

#include <cstdint>

#include "mvstd/ref_count.h"

struct mcat_field_table;
struct mcatrules;

// Reusable scratch of evaluate_rule_on_terms (open frames, multiplicities).
struct rule_terms_work;
rule_terms_work* new_rule_terms_work();
void free_rule_terms_work(rule_terms_work* work, int32_t owner);
using rule_terms_work_own = owner_ptr<rule_terms_work, free_rule_terms_work>;

// 1 when `rule` holds over the `count` term numbers of `terms` (one per hit,
// any order; rewritten in place into its distinct terms, ascending).
// score_kind 0: flag only; 1 averaging, 2 summing score, written to
// *score_out. A rule with any other operator, or a malformed node list,
// does not hold (score 0).
int evaluate_rule_on_terms(uint32_t rule, uint32_t* terms, uint32_t count, int32_t score_kind,
                           float* score_out, const mcatrules* rules, rule_terms_work* work);

// Sets the field mode of every field named on a line of the file and marks
// the table as having field modes; nothing when the file cannot be opened.
void load_field_modes_file(mcat_field_table* fields, const char* path);

#endif  // MVTCAT_CATRUN_RULE_TERMS_H
