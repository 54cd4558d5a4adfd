// Fixture of fact extraction: the files of a small works_for setup (a
// letters tokenizer, a concept set naming PERSON and COMP, a semantic
// database and the fact rules compiled from a two-band automaton), the
// configuration that builds a lei_data from them, and owning handles.
// Header-only; tests and benchmarks only (no test framework needed).
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace facts_fixture {

using data_own = owner_ptr<lei_data, free_lei_data>;
using result_own = owner_ptr<lei_result, free_lei_result>;
using options_own = owner_ptr<lei_options, free_lei_options>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

inline void free_context(lei_context* c) { free_lei_context(c, nullptr, 0); }
using context_own = std::unique_ptr<lei_context, free_fn<free_context>>;

// A two-band automaton over string alphabets: one path per rule, each a
// list of (band 0, band 1) steps, from state 0 to a final state of its own.
inline FSOBJECT* two_band(
    const std::vector<std::vector<std::pair<std::string, std::string>>>& rules) {
  alph_o* a[2];
  for (alph_o*& x : a) {
    x = alp_dic_d143_as_alph_o(new_alp_dic_d143(100));
    ref_take(x->refcount);
  }
  FSOBJECT* f = new_fso_of_alphabets(2, a, 0);
  for (alph_o* x : a) release_alph_o(x, 0);
  f->addState(f);
  for (const auto& rule : rules) {
    uint32_t at = 0;
    for (const auto& [in, out] : rule) {
      const uint32_t next = f->addState(f) - 1;
      const uint32_t labels[2] = {find_or_add_alph_o(f->getAlph(f, 0), in.c_str()),
                                  find_or_add_alph_o(f->getAlph(f, 1), out.c_str())};
      f->addTrans(f, at, labels, next);
      at = next;
    }
    f->setStateType(f, at, 1);
  }
  return f;
}

// Files of the setup, removed at the end of the scope.
struct files {
  std::map<std::string, std::string> config;
  std::vector<std::string> paths;

  // A new file of a unique name in the temporary folder (the name is only
  // a hint for a person reading a listing).
  std::string path(const std::string&) {
    paths.push_back(concepts_fixture::temp_file_with(""));
    return paths.back();
  }

  // The concept lines are "key," lines of the classifier of each concept.
  files(const std::vector<std::string>& concept_names, const std::vector<std::string>& entries,
        const std::vector<std::string>& ssem_lines,
        const std::vector<std::vector<std::pair<std::string, std::string>>>& rules,
        const char* predicate) {
    tokenizer_o* t = new_from_charset_tokenizer_o("[a-zA-Z]");
    config["TOKENIZER"] = path("tokenizer");
    save_tokenizer_o(config["TOKENIZER"].c_str(), t);
    free_tokenizer_o(t, 0);
    concepts* set = concepts_fixture::classifier_set(concept_names, entries);
    // The file form stores these per pattern (all empty here).
    tx_data* d = set->tx_data_;
    const size_t n = concept_names.size() + 1;
    d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(4 * n));
    d->pattern_compiled = static_cast<decltype(d->pattern_compiled)>(mem_calloc(4 * n));
    d->grammar_code_sizes = static_cast<uint32_t*>(mem_calloc(4 * n));
    d->grammar_int_counts = static_cast<uint32_t*>(mem_calloc(4 * n));
    config["CONCEPTS"] = path("concepts");
    save_concepts(config["CONCEPTS"].c_str(), set);
    free_concepts(set, 0);
    SSEM_DB* db = text_lines_ssem_db(ssem_lines);
    config["SSEMDB"] = path("ssem");
    save_ssem_db(config["SSEMDB"].c_str(), db);
    free_ssem_db(db, 0);
    fso_own source(two_band(rules));
    fso_own compiled(compile_rule_fso_fsrules(source.get(), predicate));
    config["FSRULES"] = path("fsrules");
    save_fso(config["FSRULES"].c_str(), compiled.get());
  }
  ~files() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  files(const files&) = delete;
  files& operator=(const files&) = delete;
};

// The works_for setup: PERSON and COMP concepts, "PERSON works for COMP".
inline files works_for_files() {
  return files({"PERSON", "COMP"}, {"John,\nJohn/Smith,\nHe,\nMary,\n", "Acme,\nGlobex,\n"},
               {"CONCEPT:PERSON", "CONCEPT:COMP", "CONCEPT:NAME", "RELPRIORITY:3",
                "RELTYPE:works_for:PERSON:COMP", "RELTYPE:person_name:PERSON:NAME"},
               {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}},
               "works_for");
}

// Options whose concept matching folds case (the classifiers of the
// fixture hold lower-case keys), also in the nested options.
inline lei_options* folding_options() {
  lei_options* o = new_lei_options(0);
  for (lei_options* x = o; x != nullptr; x = x->nested)
    set_tx_option_concepts_context(x->concepts_ctx, 1);
  return o;
}

// "predicate(CONCEPT=value,...)" per fact of the result.
inline std::vector<std::string> facts_of(const lei_result* r, const lei_data* d) {
  std::vector<std::string> out;
  string_own name(new_d_string(16)), concept_name(new_d_string(16)), value(new_d_string(16));
  for (uint32_t f = 0; f < get_nb_facts_lei_result(r); ++f) {
    get_fact_predicate_lei_result(name.get(), f, r, d);
    std::string s = std::string(name->buf) + "(";
    for (uint32_t k = 0; k < get_nb_args_lei_result(f, r); ++k) {
      get_fact_arg_lei_result(concept_name.get(), value.get(), f, k, r, d);
      s += (k ? "," : "") + std::string(concept_name->buf) + "=" + value->buf;
    }
    out.push_back(s + ")");
  }
  return out;
}

// One context, folding options (option 1 set) and result for runs over
// several texts.
struct fact_run {
  context_own context{new_lei_context()};
  options_own options{folding_options()};
  result_own result{new_lei_result()};
  fact_run() { set_lei_option(options.get(), 1); }
  std::vector<std::string> facts(const char* text, const lei_data* d) {
    extract_facts_lei(result.get(), text, d, options.get(), context.get());
    return facts_of(result.get(), d);
  }
};

}  // namespace facts_fixture
