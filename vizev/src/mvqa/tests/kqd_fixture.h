// Fixture of question-type dictionaries: question rules recognising "who
// does PERSON work for" as the question type employer_of(PERSON), saved as
// a fact-extraction data file, a three-band template automaton
// "$PERSON works for", and the section files and configuration of a
// dictionary over them. Header-only; tests and benchmarks only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvqa/question_lei.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/tests/facts_fixture.h"
#include "testing/stream_bytes.h"

namespace kqd_fixture {

// The question rules' files: PERSON and COMP concepts, the question type
// employer_of(PERSON).
inline facts_fixture::files question_rule_files() {
  return facts_fixture::files(
      {"PERSON", "COMP"}, {"John,\nJohn/Smith,\nMary,\n", "Acme,\n"},
      {"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:employer_of:PERSON"},
      {{{"Who", "x"}, {"does", "x"}, {"PERSON", "PERSON-0"}, {"work", "x"}, {"for", "x"}},
       {{"who", "x"}, {"does", "x"}, {"PERSON", "PERSON-0"}, {"work", "x"}, {"for", "x"}}},
      "employer_of");
}

// A three-band template (term, integer weight 1, integer answer flag): one
// path over words, its last state accepting (type 5); the steps listed in
// answers carry the flag 1.
inline FSOBJECT* template_of(const std::vector<std::string>& words,
                             const std::vector<uint32_t>& answers = {}) {
  alph_o* a[3] = {new_string_alph_o(16), alp_int_as_alph_o(new_alp_int(1)),
                  alp_int_as_alph_o(new_alp_int(1))};
  for (alph_o* x : a) ref_take(x->refcount);
  FSOBJECT* f = new_fso_of_alphabets(3, a, 1);
  for (alph_o* x : a) release_alph_o(x, 0);
  for (size_t i = 0; i <= words.size(); ++i) f->addState(f);
  for (uint32_t s = 0; s < words.size(); ++s) {
    uint32_t flag = 0;
    for (uint32_t k : answers) flag |= k == s ? 1u : 0u;
    const uint32_t labels[3] = {find_or_add_alph_o(f->getAlph(f, 0), words[s].c_str()), 1, flag};
    f->addTrans(f, s, labels, s + 1);
  }
  f->setStateType(f, static_cast<uint32_t>(words.size()), 5);
  return f;
}

// 0 -$PERSON-> 1 -works-> 2 -for-> 3, no answer step.
inline FSOBJECT* person_template() { return template_of({"$PERSON", "works", "for"}); }

// The section files and the configuration of a dictionary with the rules
// above, the query string "$PERSON works for COMP", the constraint
// "employee:$PERSON", the template "employer_of" and a concept tree.
struct dictionary_files {
  facts_fixture::files rules = question_rule_files();
  std::string config_text;  // the configuration's lines
  std::string config;       // its path

  std::string write(const std::string& text) {
    const std::string p = rules.path("section");
    // An empty path (nothing loads from it) when the file cannot be written.
    return stream_bytes::write_file(p, text) ? p : std::string();
  }

  dictionary_files() {
    facts_fixture::data_own data(build_lei_data(rules.config));
    const std::string lei = rules.path("lei_data");
    save_lei_data(lei.c_str(), data.get());
    const std::string automaton = rules.path("template");
    facts_fixture::fso_own t(person_template());
    save_fso(automaton.c_str(), t.get());
    config_text = "LEI_QUESTION:" + lei + "\nQUESTION_TO_QUERY_STRING:" +
                  write("employer_of,$PERSON works for COMP\nwho,a,b\n") +
                  "\nQUESTION_TO_FSO_TEMPLATE:" + write("employer_of," + automaton + "\n") +
                  "\nQUESTION_TO_QUERY_CONSTRAINT:" + write("employer_of,employee:$PERSON\n") +
                  "\nBUILD_CONCEPTS_TREE:" + write("ORG/COMP\nORG/PLACE/CITY\n") + "\n";
    config = write(config_text);
  }
};

// The concept matching of a question bundle folds case (the classifiers of
// the fixture hold lower-case keys).
inline void fold_case(question_lei* lei) {
  set_tx_option_concepts_context(lei->options->concepts_ctx, 1);
}

}  // namespace kqd_fixture
