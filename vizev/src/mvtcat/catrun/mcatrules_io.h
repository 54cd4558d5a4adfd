// The stored form of a compiled rule set and of its field table.
//
// Rule sets are written in versions 5 to 16 and read in versions 1 to 16;
// field tables are written in versions 3 to 7 and read in 1 to 7. The
// version written follows the compatibility date (mvstd/options.h).
// Embedded objects (field matchers, the sentence and paragraph tokenizers in
// the tokenizer form, the weighted categorizer, the global concept matcher
// with the tokenizer object of concept matching and its two tables, the
// unique-term table) stand behind their presence markers. A sentence or
// paragraph tokenizer stored as a bare tokenizer object after its marker
// (what earlier builds of this program wrote) is read as a tokenizer over
// that object.
//
// Readers go through the bounded reader: every count is checked against the
// bytes that remain, the first failed member (a sub-reader included) stops
// the reading, and the result is null with nothing leaked.
//
// Thread safety: a rule set is only read while written.
#ifndef MVTCAT_CATRUN_MCATRULES_IO_H
#define MVTCAT_CATRUN_MCATRULES_IO_H

#include <cstdint>
#include <cstdio>

struct mcat_field_table;
struct mcatrules;

inline constexpr uint32_t MCAT_FIELD_TABLE_TYPE = 39872;

// The versions that the compatibility date selects.
uint32_t mcatrules_write_version();
uint32_t mcat_field_table_write_version();

// 1, or 0 when a write failed. With omit_concepts the field matchers and
// the global concept matcher are written without their concept set (the
// owner of the rule set then supplies one).
int write_mcatrules(FILE* stream, const mcatrules* rules, int omit_concepts);
int write_mcatrules_no_concepts(FILE* stream, const mcatrules* rules);
int write_mcatrules_with_concepts(FILE* stream, const mcatrules* rules);
// The rule set at the stream's position (count 0), or null.
mcatrules* read_mcatrules(FILE* stream);
// A saved file: a first word, the type code, then the rule set.
mcatrules* load_mcatrules(const char* path);
// The field matcher of a slot; null when slot is not below the slot count.
struct mcat_matcher* field_matcher_mcatrules(const mcatrules* rules, uint32_t slot);
uint8_t rule_positional_mcatrules(const mcatrules* rules, uint32_t rule);

// The table is not changed: a version-3 table without declared fields but a
// default-field group is written as one declared field "all".
int write_mcat_field_table(FILE* stream, const mcat_field_table* table);
mcat_field_table* read_mcat_field_table(FILE* stream);

#endif  // MVTCAT_CATRUN_MCATRULES_IO_H
