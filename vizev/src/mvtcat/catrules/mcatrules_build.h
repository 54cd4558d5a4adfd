// Rule-set build: a rule file (one rule per non-empty line) compiled into an
// mcatrules. Rules that do not parse are logged and replaced by a rule that
// never matches; the terms of each field go through a term file into the
// field's term matcher; rule macros get their action sets and levels.
//
// Term files and the other intermediate files live in a private work
// directory (mode 0700) that is removed when the build returns, whether it
// succeeded or not. The parse log is handed to the caller as text instead of
// a file in the working directory.
//
// Thread-safety: builds are independent.
#pragma once

#include <cstdint>
#include <string>

struct concepts;
struct d_strings;
struct mcatrules;

// Inputs as the category object build passes them: the rule file; a
// tokenizer-object file (u32, 8872393, the object) or null; a case
// semantic text file or null; the check-only flag (on success
// "Rule Parsed.\n" goes to the diagnostic route and the rule set is
// returned as usual); the default field list or null; the field name list
// or null; the field table's option; the rule set's scoring mode; a concepts
// file name (loaded once when a term names a concept and no set is given);
// an ignored integer; the FPAT-only flag; a concept set or null; the
// truncation mark; the concept text flag (case is kept in concept matching
// when it is set); the rule names by rule index (log only). Terms "[NAME]"
// become concept terms when a set is to be had (each field's term matcher
// gets a concept matcher, and the rule set a global one over all fields,
// both holding the set); without one they are matched as plain terms.
// parse_log, when given, receives the log lines of rules that did not
// parse. Returns a rule set with reference count 1, or null (tokenizer file
// unreadable or of the wrong type, rule file unreadable, concepts file
// unreadable, cyclic macros).
mcatrules* build_from_config_mcatrules(const char* rule_file, const char* tokenizer_file,
                                       const char* case_semantic_file, int check_only,
                                       const char* default_fields, const char* field_names,
                                       int32_t field_option, int32_t scoring_mode,
                                       const char* concepts_file, int32_t ignored, int fpat_only,
                                       concepts* concept_set, const char* truncation_mark,
                                       int concept_tx_flag, const d_strings* rule_names,
                                       std::string* parse_log);

// The rule that replaces a rule that does not parse.
inline constexpr const char* MCAT_NEVER_MATCHING_RULE =
    "(AND,_qwertyuiopasd:\"fghjklzxcvbnm\",(NOT,_qwertyuiopasd:\"fghjklzxcvbnm\"))";
