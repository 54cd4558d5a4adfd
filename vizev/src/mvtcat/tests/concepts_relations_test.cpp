// Concept sets holding category objects: restricted concepts, whose rule
// matches join the pattern matches, and relation rules, whose ranked rules
// become relation hits with the recorded matches of their labelled terms as
// arguments. Built from a configuration with two structure files, extracted,
// stored and read back, and checked against a plain reading of the rules
// over random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using strings = std::vector<std::string>;

// A topic of a structure file with one rule.
strings topic(const std::string& name, const std::string& rule) {
  return {"<Topic>", "<StringID>" + name + "</StringID>",
          "<Rules type=\"boolean\">" + rule + "</Rules>", "</Topic>"};
}

strings structure(const std::vector<strings>& topics) {
  strings out = {"<MorvantaDirectoryStructureV2>"};
  for (const strings& t : topics) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// The engine objects of one application of the Visit rule, freed in the
// order the rules need.
struct visit_application {
  concepts* set = nullptr;
  liti* rules = nullptr;
  liti_store* store = nullptr;
  liti_state* state = nullptr;
  liti_options* options = nullptr;
  visit_application() = default;
  visit_application(const visit_application&) = delete;
  visit_application& operator=(const visit_application&) = delete;
  ~visit_application() {
    if (options) liti_options_free(options, 0);
    if (state) liti_state_free(state, 0);
    if (store) liti_store_free(store, rules, 0);
    if (rules) liti_free(rules, 0);
    if (set) free_concepts(set, 0);
  }
};

struct concepts_relations : catrules_test::files {
  // Person and City from classifiers; Car, restricted to texts that speak
  // of an engine; Visit, a relation of a Person and a City in one text.
  // The Visit rule alone under a rule alphabet of `labels`, applied to "bob
  // flew to paris".
  void apply_visit(visit_application* run, const std::vector<std::string>& labels) {
    run->set = build("", "(AND,\"bob\":Person:,\"paris\":City:):Visit:");
    ASSERT_NE(run->set, nullptr);
    ++run->set->refcount;
    run->rules = liti_fixture::concepts_only_liti(run->set);
    release_alph_o(run->rules->alphabet, 0);
    run->rules->alphabet = liti_fixture::rule_alphabet(labels);
    ref_take(run->rules->alphabet->refcount);
    run->store = liti_store_new();
    run->state = liti_state_new();
    run->options = liti_options_new();
    liti_options_set_a(run->options, 2);
    liti_options_set_b(run->options, 1);
    // Offsets: 0   4    9  12
    ASSERT_EQ(liti_apply(run->state, "bob flew to paris", run->rules, run->options, run->store), 1);
  }

  concepts* build(const std::string& restricted_rule, const std::string& relation_rule) {
    const std::string people = write("people.txt", {"bob,", "alice,"});
    const std::string cities = write("cities.txt", {"paris,", "rome,"});
    const std::string semantic = write("case.txt", {});
    strings config = {"TAGGER=",
                      "LEXSYNTAX=",
                      "TOKENIZER=" + tokenizer_path,
                      "CASE_SEMANTIC=" + semantic,
                      "CONCEPT=Person:CLASSIFIER:" + people,
                      "CONCEPT=City:CLASSIFIER:" + cities};
    if (!restricted_rule.empty())
      config.push_back("RESTRICTED_CONCEPTS=" +
                       write("restricted.xml", structure({topic("car", restricted_rule)})));
    if (!relation_rule.empty())
      config.push_back("MCAT_RELATIONS=" +
                       write("relations.xml", structure({topic("visit", relation_rule)})));
    const std::string path = write("set.cfg", config);
    return build_simple_concepts(path.c_str(), dir.file("set").c_str());
  }
};

// An extraction with its context, work context and result.
struct run {
  const concepts* set;
  concepts_context* ctx = new_concepts_context();
  tx_work_context* work = new_tx_work_context();
  concepts_result* result;
  explicit run(const concepts* s) : set(s), result(new_concepts_result(s)) {
    set_tx_option_concepts_context(ctx, 1);
  }
  ~run() {
    free_concepts_result(result, 0);
    free_tx_work_context(work, 0);
    free_concepts_context(ctx, 0);
  }
  run(const run&) = delete;
  run& operator=(const run&) = delete;

  // "name:text@first-last" per reported result; relation hits add
  // " [arg name:text@first-last/tokens ...]".
  strings rows(const std::string& text) {
    std::string copy = text;
    extract_concepts(result, copy.data(), set, ctx, work);
    strings out;
    d_string* name = new_d_string(16);
    d_string* part = new_d_string(16);
    for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
      uint32_t s = 0, e = 0;
      get_match_name_concepts_result(name, i, set, result);
      get_match_text_concepts_result(part, i, result);
      get_match_offsets_concepts_result(&s, &e, i, result);
      std::string row = std::string(name->buf) + ":" + part->buf + "@" + std::to_string(s) + "-" +
                        std::to_string(e);
      if (is_relation_entry_concepts_result(i, result) != 0) {
        row += " [";
        for (uint32_t k = 0; k < get_nb_args_concepts_result(i, result); ++k) {
          uint32_t ts = 0, te = 0;
          get_arg_name_concepts_result(name, i, k, set, result);
          get_arg_text_concepts_result(part, i, k, result);
          get_arg_offsets_concepts_result(&s, &e, i, k, result);
          get_arg_token_span_concepts_result(&ts, &te, i, k, result);
          row += (k == 0 ? "" : " ") + std::string(name->buf) + ":" + part->buf + "@" +
                 std::to_string(s) + "-" + std::to_string(e) + "/" + std::to_string(ts) + "-" +
                 std::to_string(te);
        }
        row += "]";
      }
      out.push_back(row);
    }
    free_d_string(name);
    free_d_string(part);
    return out;
  }
};

TEST_F(concepts_relations, RestrictedConceptsAndRelationHits) {
  concepts* set =
      build("(AND,\"jaguar\":Car:,\"engine\")", "(AND,\"bob\":Person:,\"paris\":City:):Visit:");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->restricted_rules, nullptr);
  ASSERT_NE(set->relation_rules, nullptr);
  // The labels that name no pattern became concepts after the configured
  // ones: Car from the restricted concepts, Visit from the relations.
  ASSERT_EQ(set->nb_concepts, 4u);
  EXPECT_STREQ(short_name_concepts(2, set), "Car");
  EXPECT_STREQ(short_name_concepts(3, set), "Visit");
  EXPECT_STREQ(full_name_concepts(3, set), "Visit");
  // Offsets:  0   4    9  12     19 21     28  32     39   44   49
  const std::string text = "bob flew to paris. a jaguar has an engine. alice saw rome.";
  // Leftmost-longest (the default match type): the relation hit covers
  // its arguments' matches.
  const strings want = {"Visit:bob flew to paris@0-16 [Person:bob@0-2/0-0 City:paris@12-16/3-3]",
                        "Car:jaguar@21-26", "Person:alice@43-47", "City:rome@53-56"};
  {
    run r(set);
    EXPECT_EQ(r.rows(text), want);
    // Every match: the hit first (same start, longer), then what it covers.
    set_match_type_concepts_context(r.ctx, 0);
    EXPECT_EQ(r.rows(text),
              (strings{"Visit:bob flew to paris@0-16 [Person:bob@0-2/0-0 City:paris@12-16/3-3]",
                       "Person:bob@0-2", "City:paris@12-16", "Car:jaguar@21-26",
                       "Person:alice@43-47", "City:rome@53-56"}));
    set_match_type_concepts_context(r.ctx, 1);
    // No engine, no Car; no paris, no Visit.
    EXPECT_EQ(r.rows("bob saw a jaguar."), (strings{"Person:bob@0-2"}));
    // The match list's sentence holds the text's tokens.
    ASSERT_NE(get_sentence_concepts_result(r.result), nullptr);
    EXPECT_EQ(get_tagger_state_ref_concepts_result(r.result), nullptr);
    // The run without relation rules leaves the hits out.
    std::string copy = text;
    extract_concepts_without_relations(r.result, copy.data(), set, r.ctx, r.work);
    EXPECT_EQ(r.result->relation_count, 0u);
    EXPECT_EQ(get_nb_matches_concepts_result(r.result), 5u);
  }
  // Stored and read back, the set extracts the same.
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_concepts_file(f, set), 1); });
  free_concepts(set, 0);
  const std::string path = dir.file("set.concepts");
  ASSERT_TRUE(stream_bytes::write_file(path, bytes));
  concepts* back = load_concepts(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->refcount, 1);
  {
    run r(back);
    EXPECT_EQ(r.rows(text), want);
  }
  ASSERT_NE(back->restricted_rules, nullptr);
  ASSERT_NE(back->relation_rules, nullptr);
  free_concepts(back, 0);
}

// A relation rule whose matches carry no concept still makes a hit, with no
// arguments and no span; a rule without a trailing label makes none.
TEST_F(concepts_relations, HitsWithoutArgumentsAndRulesWithoutValue) {
  concepts* set = build("", "(AND,\"bob\",\"paris\"):Visit:");
  ASSERT_NE(set, nullptr);
  {
    run r(set);
    std::string text = "bob flew to paris.";
    extract_concepts(r.result, text.data(), set, r.ctx, r.work);
    ASSERT_EQ(r.result->relation_count, 1u);
    EXPECT_EQ(r.result->arg_count, 0u);
    ASSERT_EQ(get_nb_matches_concepts_result(r.result), 3u);
    uint32_t hit = MV_NONE;
    for (uint32_t i = 0; i < 3; ++i)
      if (is_relation_entry_concepts_result(i, r.result) != 0) hit = i;
    ASSERT_NE(hit, MV_NONE);
    uint32_t s = 0, e = 0;
    EXPECT_EQ(get_match_offsets_concepts_result(&s, &e, hit, r.result), 0);
    EXPECT_EQ(s, MV_NONE);
    EXPECT_EQ(get_nb_args_concepts_result(hit, r.result), 0u);
  }
  free_concepts(set, 0);
  concepts* plain = build("", "(AND,\"bob\":Person:,\"paris\":City:)");
  ASSERT_NE(plain, nullptr);
  run r(plain);
  EXPECT_EQ(r.rows("bob flew to paris."), (strings{"Person:bob@0-2", "City:paris@12-16"}));
  free_concepts(plain, 0);
}

// Over random texts of a few words the relation hits and restricted
// matches agree with a plain reading of the two rules: Visit holds when bob
// and paris both occur, and then has one argument per occurrence of either
// word, in text order; Car is found at every jaguar of a text with an
// engine.
TEST_F(concepts_relations, AgreeWithAPlainReadingOverRandomTexts) {
  concepts* set =
      build("(AND,\"jaguar\":Car:,\"engine\")", "(AND,\"bob\":Person:,\"paris\":City:):Visit:");
  ASSERT_NE(set, nullptr);
  const strings words = {"bob", "paris", "jaguar", "engine", "rome", "saw"};
  std::mt19937 random(20261219);
  run r(set);
  set_match_type_concepts_context(r.ctx, 0);
  d_string* name = new_d_string(16);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    strings tokens;
    const int n = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < n; ++k) {
      tokens.push_back(words[random() % words.size()]);
      text += (k == 0 ? "" : " ") + tokens.back();
    }
    SCOPED_TRACE(text);
    // The plain reading.
    bool has_bob = false, has_paris = false, has_engine = false;
    for (const std::string& t : tokens) {
      has_bob |= t == "bob";
      has_paris |= t == "paris";
      has_engine |= t == "engine";
    }
    strings want_args, want_cars;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (tokens[k] == "bob" || tokens[k] == "paris")
        want_args.push_back((tokens[k] == "bob" ? "Person:" : "City:") + std::to_string(k));
      if (tokens[k] == "jaguar" && has_engine) want_cars.push_back(std::to_string(k));
    }
    if (!(has_bob && has_paris)) want_args.clear();
    // What extraction found.
    std::string copy = text;
    extract_concepts(r.result, copy.data(), set, r.ctx, r.work);
    ASSERT_EQ(r.result->relation_count, has_bob && has_paris ? 1u : 0u);
    strings got_args, got_cars;
    for (uint32_t i = 0; i < get_nb_matches_concepts_result(r.result); ++i) {
      uint32_t s = 0, e = 0;
      if (is_relation_entry_concepts_result(i, r.result) != 0) {
        for (uint32_t k = 0; k < get_nb_args_concepts_result(i, r.result); ++k) {
          get_arg_name_concepts_result(name, i, k, set, r.result);
          get_arg_token_span_concepts_result(&s, &e, i, k, r.result);
          got_args.push_back(std::string(name->buf) + ":" + std::to_string(s));
        }
        continue;
      }
      get_match_name_concepts_result(name, i, set, r.result);
      get_match_token_span_concepts_result(&s, &e, i, r.result);
      if (std::string(name->buf) == "Car") got_cars.push_back(std::to_string(s));
    }
    EXPECT_EQ(got_args, want_args);
    EXPECT_EQ(got_cars, want_cars);
  }
  free_d_string(name);
  free_concepts(set, 0);
}

// The reported order of relation hits beside matches, built by hand: A
// (bytes 0-9) and B (bytes 5-7) matched; relation R over two arguments at
// bytes 0-4 and 5-9 (so over A's span).
TEST(ConceptsRelationOrder, HitsBesideMatches) {
  concepts* set = new_concepts();
  ASSERT_NE(set, nullptr);
  set->tx_data_ = concepts_fixture::named_patterns({"A", "B"});
  ref_take(set->tx_data_->refcount);
  set->nb_concepts = 3;
  set->names = new_d_string(16);
  set->short_name_offsets = new_d_int(4);
  for (const char* n : {"A", "B", "R"}) cat_bytes_d_string(set->names, n, 2);
  for (uint32_t id = 0; id < 3; ++id)
    set_d_int(set->short_name_offsets, id, 2 * static_cast<int32_t>(id));
  concepts_context* ctx = new_concepts_context();
  tx_work_context* work = new_tx_work_context();
  concepts_result* r = new_concepts_result(set);
  mcat_work* l = r->match_state;
  copy_d_string(l->text, "xxxxxxxxxxxx");
  add_match_mcat_work(l, 0, 1, 0, 9, 0, "xxxxxxxxxx", nullptr, nullptr);
  add_match_mcat_work(l, 1, 1, 5, 7, 1, "xxx", nullptr, nullptr);
  ASSERT_EQ(add_relation_concepts_result(r, 2), 1);
  ASSERT_EQ(add_relation_arg_concepts_result(r, 0, 0, 0, 0, 4, "first"), 1);
  ASSERT_EQ(add_relation_arg_concepts_result(r, 1, 1, 1, 5, 9, nullptr), 1);
  EXPECT_EQ(r->relation_count, 1u);
  EXPECT_EQ(r->arg_count, 2u);
  auto names = [&]() {
    order_concepts_result(r, set, ctx, work);
    std::string out;
    d_string* n = new_d_string(8);
    for (uint32_t i = 0; i < r->count; ++i) {
      get_match_name_concepts_result(n, i, set, r);
      out += std::string(i == 0 ? "" : " ") + n->buf;
    }
    for (uint32_t k = 0; k < get_nb_nested_concepts_result(r); ++k) {
      get_nested_name_concepts_result(n, k, set, r);
      out += " (" + std::string(n->buf) + " under " +
             std::to_string(get_nested_parent_concepts_result(r, k)) + ")";
    }
    free_d_string(n);
    return out;
  };
  // Every result: on one span the hit with more arguments comes first.
  set_match_type_concepts_context(ctx, 0);
  EXPECT_EQ(names(), "R A B");
  // Leftmost-longest: the hit covers both matches, nested under it when
  // the overlap concept is "all".
  set_match_type_concepts_context(ctx, 1);
  EXPECT_EQ(names(), "R");
  set_overlap_concept_concepts_context(ctx, "all");
  EXPECT_EQ(names(), "R (A under 0) (B under 0)");
  // A relation concept switched off is reported nowhere.
  set_output_concepts_context(ctx, "R", 0);
  EXPECT_EQ(names(), "A (B under 0)");
  // The hit's accessors.
  set_output_concepts_context(ctx, "R", 1);
  set_match_type_concepts_context(ctx, 0);
  order_concepts_result(r, set, ctx, work);
  ASSERT_EQ(is_relation_entry_concepts_result(0, r), 1);
  EXPECT_EQ(get_nb_args_concepts_result(0, r), 2u);
  EXPECT_EQ(get_nb_args_concepts_result(1, r), 0u);  // a match entry
  d_string* out = new_d_string(8);
  get_arg_info_concepts_result(out, 0, 0, r);
  EXPECT_STREQ(out->buf, "first");
  get_arg_info_concepts_result(out, 0, 1, r);
  EXPECT_STREQ(out->buf, "");
  get_arg_name_concepts_result(out, 0, 1, set, r);
  EXPECT_STREQ(out->buf, "B");
  get_match_text_concepts_result(out, 0, r);
  EXPECT_STREQ(out->buf, "xxxxxxxxxx");
  uint32_t s = 0, e = 0;
  EXPECT_EQ(get_match_token_span_concepts_result(&s, &e, 0, r), 1);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 1u);
  // An argument beyond the hit's count is invalid.
  EXPECT_EQ(get_arg_offsets_concepts_result(&s, &e, 0, 2, r), 0);
  free_d_string(out);
  free_concepts_result(r, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
}

// Without a tokenizer the configuration's category objects are not built
// and no concept is added.
TEST_F(concepts_relations, NoTokenizerNoCategoryObjects) {
  const std::string people = write("people.txt", {"bob,"});
  const std::string rules =
      write("relations.xml", structure({topic("visit", "(AND,\"bob\":Person:):Visit:")}));
  const std::string path = write(
      "set.cfg",
      {"TAGGER=", "LEXSYNTAX=", "CONCEPT=Person:CLASSIFIER:" + people, "MCAT_RELATIONS=" + rules});
  concepts* set = build_simple_concepts(path.c_str(), dir.file("set").c_str());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->relation_rules, nullptr);
  EXPECT_EQ(set->nb_concepts, 1u);
  free_concepts(set, 0);
}

}  // namespace

namespace {

// A rule object whose concept set has relation rules: the relation hit is
// also a fact whose arguments are the concepts its rule recorded (the rule
// alphabet names the concepts the object reports).
TEST_F(concepts_relations, RuleObjectsReportConceptNamesAndRelationArguments) {
  visit_application run;
  apply_visit(&run, {"A", "B", "C", "Visit", "Person", "City"});
  ASSERT_FALSE(HasFatalFailure());
  liti_state* state = run.state;
  liti* rules = run.rules;
  d_string* name = new_d_string(16);
  d_string* text = new_d_string(16);
  strings concepts_found;
  for (uint32_t i = 0; i < liti_result_count(state); ++i) {
    ASSERT_EQ(liti_result_concept(name, i, state, rules), 1) << i;
    liti_result_text(text, i, state, rules);
    concepts_found.push_back(std::string(name->buf) + ":" + text->buf);
  }
  std::sort(concepts_found.begin(), concepts_found.end());
  // The hit covers its arguments' matches, which the selection drops.
  EXPECT_EQ(concepts_found, (strings{"Visit:bob flew to paris"}));
  ASSERT_EQ(liti_fact_count(state), 1u);
  ASSERT_EQ(liti_fact_name(name, 0, state, rules), 1);
  EXPECT_STREQ(name->buf, "Visit");
  ASSERT_EQ(liti_fact_arg_count(0, state), 2u);
  strings args;
  for (uint32_t j = 0; j < 2; ++j) {
    ASSERT_EQ(liti_fact_arg(name, text, 0, j, state, rules), 1);
    args.push_back(std::string(name->buf) + ":" + text->buf);
  }
  EXPECT_EQ(args, (strings{"Person:bob", "City:paris"}));
  free_d_string(name);
  free_d_string(text);
}

// The same concept set under rule alphabets that lack some of its names:
// the rule-alphabet readers (what the document front reports) name only
// what the alphabet holds, the full-name readers name every result, fact
// and argument by the concept set's names.
TEST_F(concepts_relations, NamesOutsideTheRuleAlphabetReachOnlyTheFullNameReaders) {
  struct alphabet_case {
    std::vector<std::string> labels;
    strings concepts, facts, args;  // by the rule alphabet
  } cases[] = {
      {{"A", "B", "C", "Person"}, {}, {}, {"Person:bob", ":paris"}},
      {{"A", "B", "C"}, {}, {}, {":bob", ":paris"}},
      {{"A", "Visit", "City"}, {"Visit:bob flew to paris"}, {"Visit"}, {":bob", "City:paris"}},
  };
  for (const alphabet_case& c : cases) {
    SCOPED_TRACE(c.labels.size());
    visit_application run;
    apply_visit(&run, c.labels);
    ASSERT_FALSE(HasFatalFailure());
    liti_state* state = run.state;
    liti* rules = run.rules;
    d_string* name = new_d_string(16);
    d_string* text = new_d_string(16);
    strings concepts_found, named, facts, fact_names, args, arg_names;
    for (uint32_t i = 0; i < liti_result_count(state); ++i) {
      liti_result_text(text, i, state, rules);
      if (liti_result_concept(name, i, state, rules))
        concepts_found.push_back(std::string(name->buf) + ":" + text->buf);
      ASSERT_EQ(liti_result_name(name, i, state, rules), 1);
      named.push_back(std::string(name->buf) + ":" + text->buf);
    }
    EXPECT_EQ(concepts_found, c.concepts);
    EXPECT_EQ(named, (strings{"Visit:bob flew to paris"}));
    ASSERT_EQ(liti_fact_count(state), 1u);
    if (liti_fact_name(name, 0, state, rules)) facts.push_back(name->buf);
    EXPECT_EQ(facts, c.facts);
    ASSERT_EQ(liti_fact_label_name(name, 0, state, rules), 1);
    EXPECT_STREQ(name->buf, "Visit");
    ASSERT_EQ(liti_fact_arg_count(0, state), 2u);
    for (uint32_t j = 0; j < 2; ++j) {
      ASSERT_EQ(liti_fact_arg(name, text, 0, j, state, rules), 1);
      args.push_back(std::string(name->buf) + ":" + text->buf);
      ASSERT_EQ(liti_fact_arg_name(name, 0, j, state, rules), 1);
      arg_names.push_back(name->buf);
    }
    EXPECT_EQ(args, c.args);
    EXPECT_EQ(arg_names, (strings{"Person", "City"}));
    EXPECT_EQ(liti_result_name(name, liti_result_count(state), state, rules), 0);
    EXPECT_EQ(liti_fact_arg_name(name, 0, 2, state, rules), 0);
    free_d_string(name);
    free_d_string(text);
  }
}

}  // namespace
