#include "mvtcat/catrules/mcatrules_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/catrules/mcat_rule_macros.h"
#include "mvtcat/catrules/mcatrules_parse.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

struct stream_closer {
  void operator()(FILE* f) const noexcept { fclose_file(f); }
};
using stream_own = std::unique_ptr<FILE, stream_closer>;

template <class T>
T* copy_array(const std::vector<T>& v) {
  auto* out = static_cast<T*>(mem_alloc(v.size() * sizeof(T) + sizeof(T)));
  if (out != nullptr && !v.empty()) memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

template <class T, class U>
T* copy_array_as(const std::vector<U>& v) {
  auto* out = static_cast<T*>(mem_alloc(v.size() * sizeof(T) + sizeof(T)));
  if (out != nullptr)
    for (size_t i = 0; i < v.size(); i++) out[i] = static_cast<T>(v[i]);
  return out;
}

// Operator codes by what they need of a text.
bool sentence_code(int32_t c) { return c == 6 || c == 13 || c == 15; }
bool paragraph_code(int32_t c) { return c == 7 || c == 12 || c == 16 || c == 17; }
bool position_code(int32_t c) {
  return c == 5 || c == 8 || c == 9 || c == 10 || c == 11 || c == 14 || c == 18 || c == 19 ||
         c == 20;
}

// The rule set's global concept matcher over the concept terms of every
// field (listed as "TERM,FIELD,SET" lines): one global action set per
// concept term, holding the term's action set in each field slot. The
// matcher gets the concept set and the tokenizer; the rule set keeps the
// global action sets as concept_ids (per global set, its start) and
// concept_offsets (the per-slot action sets). 1, or 0 after a raise.
int build_global_concepts(mcatrules* r, const char* listed, const char* work_dir, uint32_t slots,
                          tokenizer_o* tokenizer, const char* concepts_file, concepts* set,
                          int concept_tx_flag) {
  std::unique_ptr<d_int, free_fn<free_d_int>> starts(new_d_int(100));
  std::unique_ptr<d_int, free_fn<free_d_int>> lists(new_d_int(100));
  if (!starts || !lists) return 0;
  int32_t next_id = 0, next_index = 0;
  owner_ptr<mcat_concept_matcher, free_mcat_concept_matcher> m(build_global_mcat_concept_matcher(
      lists.get(), &next_id, starts.get(), &next_index, listed, work_dir,
      static_cast<int32_t>(slots) - 1, concept_tx_flag));
  if (!m) return 0;
  if (give_concept_set_mcat_concept_matcher(m.get(), set == nullptr ? concepts_file : nullptr, set,
                                            concept_tx_flag) != 1)
    return 0;
  if (tokenizer != nullptr) {
    incref_tokenizer_o(tokenizer);
    m->tokenizer = tokenizer;
  }
  std::vector<uint32_t> ids(static_cast<size_t>(next_id)), offsets(static_cast<size_t>(next_index));
  for (size_t k = 0; k < ids.size(); k++)
    ids[k] = static_cast<uint32_t>(get_d_int(starts.get(), static_cast<uint32_t>(k)));
  for (size_t k = 0; k < offsets.size(); k++)
    offsets[k] = static_cast<uint32_t>(get_d_int(lists.get(), static_cast<uint32_t>(k)));
  r->concept_ids = copy_array(ids);
  r->concept_offsets = copy_array(offsets);
  if (r->concept_ids == nullptr || r->concept_offsets == nullptr) return 0;
  r->concept_id_count = static_cast<uint32_t>(ids.size());
  r->concept_offset_count = static_cast<uint32_t>(offsets.size());
  ++m->refcount;
  r->concept_matcher = m.release();
  return 1;
}

tokenizer_o* read_tokenizer_file(const char* path, std::string* log) {
  stream_own f(fopen(path, "rb"));
  if (!f) {
    p_diag("Unable to open %s.\n", path);
    if (log != nullptr) *log += std::string("Unable to open ") + path + ".\n";
    return nullptr;
  }
  uint32_t words[2] = {0, 0};
  if (fread(words, 4, 2, f.get()) != 2 || words[1] != 8872393) {
    p_diag("Unknown file type in %s.\n", path);
    if (log != nullptr) *log += std::string("Unable to open ") + path + ".\n";
    return nullptr;
  }
  tokenizer_o* t = read_any_tokenizer_o(f.get());
  if (t != nullptr) incref_tokenizer_o(t);
  return t;
}

// The number written after a rule: the rule expression's closing
// parenthesis followed by ":N" (a closing ":" and blanks may follow), as the
// category object build writes a rule's label. MCAT_NONE when there is none.
uint32_t trailing_rule_value(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  if (end > 0 && line[end - 1] == ':') --end;
  size_t digits = end;
  while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
  if (digits == end || end - digits > 9 || digits < 2 || line[digits - 1] != ':' ||
      line[digits - 2] != ')')
    return MCAT_NONE;
  return static_cast<uint32_t>(std::stoul(line.substr(digits, end - digits)));
}

// The number that names a rule: the digits after an optional "R" up to the
// first ":" (0 without digits).
uint32_t rule_line_number(const std::string& line) {
  size_t p = !line.empty() && line[0] == 'R' ? 1 : 0;
  uint64_t n = 0;
  for (; p < line.size() && line[p] >= '0' && line[p] <= '9' && n < MCAT_NONE; ++p)
    n = n * 10 + static_cast<uint64_t>(line[p] - '0');
  return n < MCAT_NONE ? static_cast<uint32_t>(n) : MCAT_NONE;
}

// One build of a rule set, step by step. Each step returns false when the
// build must stop at once (nothing is returned); `failed` records a fault
// after which the later steps still run as far as they can (the term files
// and the concept list are closed, the parse warning given) but no rule
// set is returned.
struct rules_build {
  // Inputs, as build_from_config_mcatrules receives them.
  const char* rule_file;
  const char* tokenizer_file;
  const char* case_semantic_file;
  int check_only;
  const char* default_fields;
  const char* field_names;
  int32_t field_option;
  int32_t scoring_mode;
  const char* concepts_file;
  int fpat_only;
  concepts* concept_set;
  const char* truncation_mark;
  int concept_tx_flag;
  const d_strings* rule_names;
  std::string* parse_log;

  // What the rules are read with.
  owner_ptr<tokenizer_o, free_tokenizer_o> tokenizer{};
  owner_ptr<case_semantic, free_case_semantic> semantic{};
  owner_ptr<mcat_field_table, free_mcat_field_table> fields{};
  owner_ptr<mcat_rule_macros, free_mcat_rule_macros> macros_table{};
  std::unique_ptr<hash_string, free_fn<free_hash_string>> default_seen{};
  catmatch::work_dir work{};
  bool failed = false;

  // The parsed rules.
  std::vector<std::string> lines{};
  uint32_t rule_count = 0;
  mcat_rule_tables t{};
  std::vector<uint32_t> code_start{}, code_length{}, first_node{}, all_code{};
  std::vector<float> node_weights{};
  std::vector<uint32_t> node_types{};
  bool names_concepts = false;  // some term is a "[" concept reference
  std::vector<uint8_t> positional{}, or_only{};
  std::vector<uint32_t> term_rule{}, term_present{}, term_q{}, term_position{};
  std::vector<stream_own> term_files{};
  bool weighted = false, uses_sentences = false, uses_paragraphs = false;
  uint32_t not_parsed = 0;
  std::vector<uint32_t> rule_values{};
  std::vector<bool> has_terms{};
  uint32_t term_count = 0;

  // The field matchers and their action sets.
  owner_ptr<mcatrules, free_mcatrules> rules{};
  uint32_t slots = 0;
  std::vector<uint32_t> present_set{}, absent_set{};
  std::vector<mcat_matcher*> matchers{};
  std::vector<uint32_t> macro_sets{};
  std::unique_ptr<d_int, free_fn<free_d_int>> set_offsets{};
  std::unique_ptr<d_int, free_fn<free_d_int>> set_lists{};
  int32_t next_set_id = 0, next_list_index = 0;
  owner_ptr<concepts, free_concepts> loaded{};
  concepts* named = nullptr;  // the concepts that rules name
  std::string all_concepts{};
  stream_own all_concepts_file{};
  int32_t concept_terms = 0;

  bool open_inputs();
  bool read_rules();
  void parse_rule(uint32_t i);
  void add_rule_code();
  void write_rule_terms(uint32_t i);
  void close_term_files();
  bool load_named_concepts();
  bool build_field_matchers();
  void build_field_matcher(uint32_t f);
  bool assemble();
  bool assemble_numbers();
  bool add_global_concepts();
  bool add_macros();
  mcatrules* finish();
};

// The tokenizer, the case semantic, the field table, the macro table and
// the work directory.
bool rules_build::open_inputs() {
  if (parse_log != nullptr) parse_log->clear();
  if (tokenizer_file != nullptr) {
    tokenizer.reset(read_tokenizer_file(tokenizer_file, parse_log));
    if (!tokenizer) return false;
  }
  if (case_semantic_file != nullptr) {
    semantic.reset(load_from_txt_file_case_semantic(case_semantic_file));
    if (semantic) semantic->refcount++;
  }
  fields.reset(new_mcat_field_table());
  if (!fields) return false;
  set_name_list_mcat_field_table(fields.get(), field_names);
  set_option_mcat_field_table(fields.get(), static_cast<uint32_t>(field_option));
  macros_table.reset(new_mcat_rule_macros());
  if (!macros_table) return false;
  default_seen.reset(new_hash_string(101, 0));
  return work.ok() && default_seen;
}

// The rule file's non-empty lines, each parsed in turn.
bool rules_build::read_rules() {
  std::vector<std::string> all_lines;
  failed = !catmatch::read_lines(rule_file, "build_from_config_mcatrules", &all_lines);
  for (std::string& l : all_lines)
    if (!l.empty()) lines.push_back(std::move(l));
  rule_count = static_cast<uint32_t>(lines.size());
  rule_values.assign(rule_count, MCAT_NONE);
  for (uint32_t i = 0; i < rule_count && !failed; i++) {
    parse_rule(i);
    add_rule_code();
    write_rule_terms(i);
  }
  return true;
}

// Rule i into t; a rule that does not parse is logged and replaced by one
// that never matches.
void rules_build::parse_rule(uint32_t i) {
  mcat_rule_macros& macros = *macros_table;
  std::string& line = lines[i];
  if (const uint32_t number = rule_line_number(line); number < rule_count)
    rule_values[number] = trailing_rule_value(line);
  size_t uses_before = macros.uses.size();
  if (parse_rule_mcatrules(line.c_str(), &t, fields.get(), &macros, default_fields,
                           default_seen.get(), rule_count) == 1)
    return;
  not_parsed++;
  // Uses recorded by the failed pass go with it.
  while (macros.uses.size() > uses_before) {
    macros.rows[macros.uses.back().first].pop_back();
    macros.uses.pop_back();
  }
  if (parse_log != nullptr) {
    const char* name =
        rule_names != nullptr && i < rule_names->count ? get_d_strings(nullptr, rule_names, i) : "";
    size_t from = std::min<size_t>(t.error_position, line.size());
    *parse_log += std::string("Rule not parsed. Name:") + name +
                  " --- Rule: " + line.substr(from, 100) + "\n" + t.message + "\n";
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos)
    line = "R" + std::to_string(i) + ":" + MCAT_NEVER_MATCHING_RULE;
  else
    line = line.substr(0, colon + 1) + MCAT_NEVER_MATCHING_RULE;
  if (parse_rule_mcatrules(line.c_str(), &t, fields.get(), &macros, default_fields,
                           default_seen.get(), rule_count) != 1)
    t.code.clear();
}

// The parsed rule's code, node weights and what it needs of a text.
void rules_build::add_rule_code() {
  // Node weights of a weighted rule, at the running node offset.
  first_node.push_back(static_cast<uint32_t>(node_weights.size()));
  if (t.node_count > 0) {
    weighted = true;
    node_weights.insert(node_weights.end(), t.node_weight.begin(), t.node_weight.end());
    node_types.insert(node_types.end(), t.node_weight_type.begin(), t.node_weight_type.end());
  }
  code_length.push_back(static_cast<uint32_t>(t.code.size()));
  code_start.push_back(static_cast<uint32_t>(all_code.size()));
  all_code.insert(all_code.end(), t.code.begin(), t.code.end());
  all_code.push_back(MCAT_END_OF_LIST);
  // What the rule needs of a text, from its operators.
  uint8_t flag = 0;
  for (int32_t c : t.node_code) {
    if (sentence_code(c)) uses_sentences = true;
    if (paragraph_code(c)) uses_paragraphs = true;
    if (sentence_code(c) || paragraph_code(c) || position_code(c)) flag = 1;
  }
  positional.push_back(flag);
  or_only.push_back(static_cast<uint8_t>(t.or_only));
}

// The parsed rule's terms to the term files of their fields.
void rules_build::write_rule_terms(uint32_t i) {
  auto ids = static_cast<size_t>(t.next_term_id);
  if (term_rule.size() < ids) {
    term_rule.resize(ids, 0);
    term_present.resize(ids, 0);
    term_q.resize(ids, 0);
    term_position.resize(ids, 0);
  }
  const char* text = t.rule_term_texts.c_str();
  for (size_t j = 0; j < t.rule_term_ids.size(); j++) {
    size_t len = strlen(text);
    std::string term(text, len);
    text += len + 1;
    uint32_t q = 0;
    for (size_t k = 0; k < term.size() && term[k] != '"'; k++)
      if (term[k] == '_' && k + 1 < term.size() && term[k + 1] == 'Q') {
        term.resize(k);
        q = 1;
        break;
      }
    if (!term.empty() && term[0] == '[') names_concepts = true;
    auto field = static_cast<size_t>(t.rule_term_fields[j]);
    if (term_files.size() <= field) term_files.resize(field + 1);
    if (!term_files[field]) {
      std::string name = work.file("tc.a" + std::to_string(field));
      term_files[field].reset(fopen(name.c_str(), "wb"));
      if (!term_files[field]) {
        P_THROWF(0, "%s: cannot open file for writing\n", name.c_str());
        failed = true;
        return;
      }
    }
    auto id = static_cast<size_t>(t.rule_term_ids[j]);
    if (fprintf(term_files[field].get(), "%s,%d\n", term.c_str(), t.rule_term_ids[j]) < 0) {
      P_THROWF(0, "%s: cannot open file for writing\n", rule_file);
      failed = true;
      return;
    }
    term_rule[id] = i;
    term_present[id] = 1;
    term_q[id] = q;
    term_position[id] = static_cast<uint32_t>(j);
  }
}

// Every term file closed (checked), and the term tables at the term count.
void rules_build::close_term_files() {
  has_terms.assign(term_files.size(), false);
  for (size_t f = 0; f < term_files.size(); f++)
    if (term_files[f]) {
      has_terms[f] = true;
      if (fclose_file(term_files[f].release()) != 0) {
        P_THROWF(0, "%s: cannot open file for writing\n", rule_file);
        failed = true;
      }
    }
  term_count = static_cast<uint32_t>(t.next_term_id);
  term_rule.resize(term_count, 0);
  term_present.resize(term_count, 0);
  term_q.resize(term_count, 0);
  term_position.resize(term_count, 0);
}

// The concepts that rules name: the given set, else the one of the
// concepts file, loaded once for every field.
bool rules_build::load_named_concepts() {
  named = concept_set;
  if (!failed && names_concepts && named == nullptr && concepts_file != nullptr) {
    // The build holds the loaded set by one count; the matchers take theirs.
    loaded.reset(adopt_ref(load_concepts(concepts_file)));
    if (!loaded) return false;
    named = loaded.get();
  }
  return true;
}

// One term matcher per field that has terms (the macro field's terms
// become macro action sets); every field's concept terms are listed with
// their field and action set for the global concept matcher.
bool rules_build::build_field_matchers() {
  rules.reset(new_mcatrules());
  if (!rules) return false;
  rules->refcount = 1;
  if (fields->declared_count == 0 && fields->group_count == 0)
    add_field_mcat_field_table(fields.get(), "all");
  slots = slot_count_mcat_field_table(fields.get());
  present_set.assign(slots, MCAT_NONE);
  absent_set.assign(slots, MCAT_NONE);
  matchers.assign(slots, nullptr);
  set_offsets.reset(new_d_int(100));
  set_lists.reset(new_d_int(100));
  if (!set_offsets || !set_lists) return false;
  if (!load_named_concepts()) return false;
  all_concepts = work.file("allcpts.m1");
  if (!failed) {
    all_concepts_file.reset(fopen(all_concepts.c_str(), "wb"));
    if (!all_concepts_file) {
      P_THROWF(0, "%s: Unable to open file for writing\n", all_concepts.c_str());
      failed = true;
    }
  }
  if (!failed && rule_count > 0)
    for (uint32_t f = 0; f < has_terms.size() && f < slots; f++)
      if (has_terms[f]) build_field_matcher(f);
  if (all_concepts_file && fclose_file(all_concepts_file.release()) != 0) {
    P_THROWF(0, "%s: Unable to open file for writing\n", all_concepts.c_str());
    failed = true;
  }
  return true;
}

// Field f's term matcher, or the macro sets when f is the macro field.
void rules_build::build_field_matcher(uint32_t f) {
  std::string name = work.file("tc.a" + std::to_string(f));
  if (f == fields->macro_field) {
    if (build_macro_sets_mcat_rule_macros(name.c_str(), work.path().c_str(), &next_set_id,
                                          set_offsets.get(), &next_list_index, set_lists.get(),
                                          &macro_sets, rule_count) != 1)
      failed = true;
    return;
  }
  int32_t exist = static_cast<int32_t>(MCAT_NONE), not_exist = static_cast<int32_t>(MCAT_NONE);
  matchers[f] = build_mcat_matcher(
      name.c_str(), &next_set_id, set_offsets.get(), &next_list_index, set_lists.get(), &exist,
      &not_exist, &concept_terms, all_concepts_file.get(), static_cast<int32_t>(f), tokenizer.get(),
      semantic.get(), named == nullptr ? concepts_file : nullptr, fpat_only, named,
      truncation_mark != nullptr ? truncation_mark : "*", concept_tx_flag);
  if (exist != static_cast<int32_t>(MCAT_NONE)) present_set[f] = static_cast<uint32_t>(exist);
  if (not_exist != static_cast<int32_t>(MCAT_NONE))
    absent_set[f] = static_cast<uint32_t>(not_exist);
}

// The rule object: fields, matchers, action sets, terms, rules and their
// code.
bool rules_build::assemble() {
  mcatrules* r = rules.get();
  fields->refcount = 1;
  r->fields = fields.release();
  r->field_matchers = copy_array(matchers);
  if (r->field_matchers == nullptr) {
    for (mcat_matcher* m : matchers)
      if (m != nullptr) free_mcat_matcher(m, 0);
    return false;
  }
  r->field_present_set = copy_array(present_set);
  r->field_absent_set = copy_array(absent_set);
  r->action_set_count = static_cast<uint32_t>(next_set_id);
  r->action_set_start = static_cast<uint32_t*>(mem_alloc(uint64_t{r->action_set_count} * 4 + 4));
  r->action_member_count = static_cast<uint32_t>(next_list_index);
  r->action_members = static_cast<uint32_t*>(mem_alloc(uint64_t{r->action_member_count} * 4 + 4));
  if (r->action_set_start == nullptr || r->action_members == nullptr) return false;
  for (uint32_t k = 0; k < r->action_set_count; k++)
    r->action_set_start[k] = static_cast<uint32_t>(get_d_int(set_offsets.get(), k));
  for (uint32_t k = 0; k < r->action_member_count; k++)
    r->action_members[k] = static_cast<uint32_t>(get_d_int(set_lists.get(), k));
  r->term_count = term_count;
  r->term_active = copy_array(term_present);
  r->term_rule = copy_array(term_rule);
  r->term_ordinal = copy_array(term_position);
  r->term_silent = copy_array(term_q);
  r->rule_count = rule_count;
  r->rule_node_start = copy_array(code_start);
  r->node_word_count = static_cast<uint32_t>(all_code.size());
  r->node_words = copy_array(all_code);
  r->rule_node_count = copy_array(code_length);
  r->rule_positional = copy_array(positional);
  r->rule_or_only = copy_array(or_only);
  r->default_scoring_mode = static_cast<uint32_t>(scoring_mode);
  r->uses_sentences = uses_sentences ? 1 : 0;
  r->uses_paragraphs = uses_paragraphs ? 1 : 0;
  if (weighted) {
    r->weight_count = static_cast<uint32_t>(node_weights.size());
    r->weight_value = copy_array(node_weights);
    r->weight_type = copy_array(node_types);
    r->rule_weight_start = copy_array(first_node);
  }
  return assemble_numbers();
}

// The rule object's term numbers and labels, rule values and table of
// unique terms; false when any table is missing.
bool rules_build::assemble_numbers() {
  mcatrules* r = rules.get();
  t.term_number.resize(term_count, static_cast<int32_t>(MCAT_NONE));
  t.term_flag_a.resize(term_count, 0);
  t.term_label_flag.resize(term_count, 0);
  t.term_label_offset.resize(term_count, static_cast<int32_t>(MCAT_NONE));
  r->term_number = copy_array_as<uint32_t>(t.term_number);
  r->term_listed = copy_array(t.term_flag_a);
  r->term_has_label = copy_array(t.term_label_flag);
  r->term_label_offset = copy_array_as<uint32_t>(t.term_label_offset);
  r->rule_number_value = copy_array(rule_values);
  if (!t.labels.empty()) {
    r->label_size = static_cast<uint32_t>(t.labels.size());
    r->label_bytes = copy_array(std::vector<char>(t.labels.begin(), t.labels.end()));
  }
  if (!t.term_tag_number.empty()) {
    r->unique_terms = new_hash_long(static_cast<uint32_t>(t.term_tag_number.size() * 2 + 1));
    if (r->unique_terms == nullptr) return false;
    for (const auto& [term, number] : t.term_tag_number)
      add_hash_long(r->unique_terms, static_cast<uint32_t>(term), static_cast<uint32_t>(number));
    r->unique_term_count = static_cast<uint32_t>(t.term_tag_number.size());
  }
  return r->field_present_set != nullptr && r->field_absent_set != nullptr &&
         r->term_active != nullptr && r->node_words != nullptr && r->rule_positional != nullptr &&
         r->term_number != nullptr && r->rule_number_value != nullptr;
}

// The global concept matcher over every field's concept terms.
bool rules_build::add_global_concepts() {
  return failed || concept_terms <= 0 ||
         build_global_concepts(rules.get(), all_concepts.c_str(), work.path().c_str(), slots,
                               tokenizer.get(), concepts_file, named, concept_tx_flag) == 1;
}

// The macros flattened into the rules, with their levels and action sets.
bool rules_build::add_macros() {
  mcat_rule_macros& macros = *macros_table;
  if (macros.uses.empty() || failed) return true;
  mcatrules* r = rules.get();
  if (flatten_mcat_rule_macros(r, rule_count, &macros) != 1) return false;
  r->rule_level = static_cast<uint32_t*>(mem_calloc(uint64_t{rule_count} * 4 + 4));
  if (r->rule_level == nullptr) return false;
  r->level_count = compute_levels_mcat_rule_macros(r->rule_level, rule_count, &macros);
  if (r->level_count == MCAT_NONE) return false;
  propagate_flags_mcat_rule_macros(r, &macros);
  if (r->level_count != 0) {
    macro_sets.resize(rule_count, MCAT_NONE);
    r->rule_macro_set = copy_array(macro_sets);
    if (r->rule_macro_set == nullptr) return false;
  }
  return true;
}

// The rule set, unless a step failed.
mcatrules* rules_build::finish() {
  if (failed) return nullptr;
  if (check_only) p_diag("Rule Parsed.\n");
  return rules.release();
}

}  // namespace

mcatrules* build_from_config_mcatrules(const char* rule_file, const char* tokenizer_file,
                                       const char* case_semantic_file, int check_only,
                                       const char* default_fields, const char* field_names,
                                       int32_t field_option, int32_t scoring_mode,
                                       const char* concepts_file, int32_t /*ignored*/,
                                       int fpat_only, concepts* concept_set,
                                       const char* truncation_mark, int concept_tx_flag,
                                       const d_strings* rule_names, std::string* parse_log) {
  rules_build b{rule_file,   tokenizer_file,  case_semantic_file, check_only,    default_fields,
                field_names, field_option,    scoring_mode,       concepts_file, fpat_only,
                concept_set, truncation_mark, concept_tx_flag,    rule_names,    parse_log};
  if (!b.open_inputs() || !b.read_rules()) return nullptr;
  b.close_term_files();
  if (!b.build_field_matchers() || !b.assemble() || !b.add_global_concepts()) return nullptr;
  if (b.not_parsed > 0)
    p_diag("WARNING: %d rule(s) not parsed. please check parse_error_log file.\n",
           static_cast<int>(b.not_parsed));
  if (!b.add_macros()) return nullptr;
  return b.finish();
}
