// A typed question answered end to end: an index built in vqx mode over a
// few sentences with a concept set (persons and companies), and QASEARCH
// requests whose question the router's question-type dictionary
// recognises ("who does PERSON work for", the type employer_of): its
// predicate template gives the pattern and the term slots, its query string
// the wanted concept COMP_, and the answer is the company found in the
// sentences that hold the person and "works for".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvfs/fso_file.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/question_merge.h"
#include "mvix/search/question_search.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/qserver_client.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/tests/vqx_fixture.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvqa/qa_router.h"
#include "mvqa/tests/kqd_fixture.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "testing/wordnet_glosses.h"

namespace {

using search_request_test::context_holder;
using search_request_test::run_text;

const std::vector<std::string> kTexts = {
    "John Smith works for Acme.",
    "Mary works for Globex.",
    "John Smith lives near Globex.",
    "Mary met John Smith at Acme.\nJohn Smith works for Initech since May.",
};

struct typed_question : testing::Test {
  mvix_test::scratch dir;
  vqx_fixture::extraction x{concepts_fixture::classifier_set(
      {"PERSON", "COMP"}, {"john/smith,\nmary,\n", "acme,\nglobex,\ninitech,\n"})};
  kqd_fixture::dictionary_files files;
  vis_router* router = new_vis_router();
  vix* index = nullptr;
  context_holder ch;
  std::string config;  // the dictionary's configuration

  void SetUp() override {
    index = vqx_fixture::build_vqx_index(dir, vqx_fixture::write_documents(dir, x, kTexts), "3");
    ASSERT_NE(index, nullptr);
    // The dictionary of the fixture, its query constraints left empty (the
    // question type's constraint names an employee field this index does
    // not have; a later line of the configuration replaces the earlier).
    config = dir.write("kqd.config", files.config_text + "QUESTION_TO_QUERY_CONSTRAINT:" +
                                         dir.write("constraints", "") + "\n");
    router->dict = build_kqd(config.c_str());
    ASSERT_NE(router->dict, nullptr);
    ASSERT_TRUE(router->dict->query_constraints.empty());
    vix_qa_work* w = vix_context_qa_work(ch.c);
    ASSERT_NE(w, nullptr);
    kqd_fixture::fold_case(w->search->lei);
  }
  void TearDown() override {
    free_vix(index, 0);
    free_vis_router(router, 0);
  }
  std::string ask(const std::string& question, const char* concept_set = "__default") {
    return run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={" + question +
                        "} CONCEPT_SET=\"" + concept_set + "\" ENDRQ",
                    index, ch, router);
  }
};

// The companies of the answer's first tree line, in order.
std::vector<std::string> companies(const std::string& answer) {
  std::vector<std::string> out;
  const size_t line = answer.find("\n(ORG,(COMP,");
  if (line == std::string::npos) return out;
  const size_t end = answer.find('\n', line + 1);
  for (size_t q = answer.find('"', line); q < end; q = answer.find('"', q + 1)) {
    const size_t close = answer.find('"', q + 1);
    if (close == std::string::npos || close > end) break;
    out.push_back(answer.substr(q + 1, close - q - 1));
    q = close;
  }
  return out;
}

// The companies by brute force: extraction over every line of the texts
// whose words hold the person's words followed by "works for".
std::vector<std::string> works_for(vqx_fixture::extraction& x, const std::string& person) {
  std::vector<std::string> out;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(16)), text(new_d_string(16));
  for (const std::string& t : kTexts) {
    size_t at = 0;
    while (at <= t.size()) {
      size_t end = t.find('\n', at);
      if (end == std::string::npos) end = t.size();
      std::string line = t.substr(at, end - at);
      at = end + 1;
      std::string words;
      for (const std::string& w : wordnet_glosses::words_of(line)) words += " " + w;
      if (words.find(" " + person + " works for ") == std::string::npos) continue;
      extract_concepts(x.result, line.data(), x.set, x.ctx, x.work);
      for (uint32_t m = 0; m < get_nb_matches_concepts_result(x.result); ++m) {
        get_match_name_concepts_result(name.get(), m, x.set, x.result);
        get_match_text_concepts_result(text.get(), m, x.result);
        if (std::string(name->buf) == "COMP")
          out.push_back(wordnet_glosses::words_of(text->buf)[0]);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(typed_question, AnsweredThroughTheQuestionTypesTemplate) {
  const std::vector<std::pair<std::string, std::string>> questions = {
      {"Who does John Smith work for?", "john smith"}, {"who does Mary work for", "mary"}};
  for (const auto& [question, person] : questions) {
    const std::string answer = ask(question);
    const qa_state* qs = ch.c->request->qa->state;
    // The question type's template was applied: its pattern is the
    // person's words before "works for", its concept COMP_.
    EXPECT_EQ(qs->status, 2) << question;
    ASSERT_FALSE(qs->concepts.empty());
    EXPECT_EQ(qs->concepts.back(), "COMP_");
    EXPECT_EQ(qs->pattern->pattern_text.rfind("FSO[NB_STATES=", 0), 0u);
    const std::vector<std::string> want = works_for(x, person);
    ASSERT_FALSE(want.empty()) << question;
    EXPECT_EQ(sorted(companies(answer)), want) << answer;
    // Every supporting context holds the person working for one of them,
    // without the document's boolean terms.
    for (size_t c = answer.find("\nCONTEXT="); c != std::string::npos;
         c = answer.find("\nCONTEXT=", c + 1)) {
      const std::string line = answer.substr(c + 9, answer.find('\n', c + 1) - c - 9);
      EXPECT_EQ(line.find(person + " works for "), 0u) << line;
      EXPECT_EQ(line.find("xybt-"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(works_for(x, "john smith"), (std::vector<std::string>{"acme", "initech"}));
  // The concordance list: every visited context with its skips.
  ask("Who does John Smith work for?");
  const vix_qa_work* w = ch.c->qa_work;
  EXPECT_EQ(w->context_lines,
            (std::vector<std::string>{
                "john smith works for acme\n/SKIP2/PERSON_/john/smith/works/for/SKIP1/COMP_/acme",
                "john smith works for initech since may\n/SKIP2/PERSON_/john/smith/works/for/"
                "SKIP1/COMP_/initech/since/may"}));
  EXPECT_EQ(w->contexts_visited, 2u);
  // A request that wants no concordance lines lists none.
  ch.c->request->query->want_ccd = 0;
  reset_qa_result(ch.c->result->answers);
  ASSERT_EQ(run_qasearch_vix(ch.c->result->answers, ch.c->request->qa->state, index, router, ch.c),
            1);
  EXPECT_EQ(w->contexts_visited, 2u);
  EXPECT_TRUE(w->context_lines.empty());
  ch.c->request->query->want_ccd = 1;
  // Only the wanted concept: without the default set the question type's
  // concept alone is extracted.
  EXPECT_EQ(sorted(companies(ask("Who does John Smith work for?", "COMP_"))),
            (std::vector<std::string>{"acme", "initech"}));
  // A question of no type, and no router: no answer.
  EXPECT_EQ(ask("Where is Acme?"), "NB_ANSWERS 0 0\n");
  EXPECT_EQ(run_text("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" "
                     "QUERY={Who does Mary work for?} CONCEPT_SET=\"__default\" ENDRQ",
                     index, ch),
            "NB_ANSWERS 0 0\n");
}

// The ANS= lines of an answer, in order.
std::vector<std::string> answer_texts(const std::string& answer) {
  std::vector<std::string> out;
  for (size_t at = answer.find("\nANS="); at != std::string::npos;
       at = answer.find("\nANS=", at + 1))
    out.push_back(answer.substr(at + 5, answer.find('\n', at + 1) - at - 5));
  return out;
}

// A typed question's answer text is what its template's answer steps take
// in the matching sentence: the words of a concept's mark, or any one word;
// a template without an answer step answers with its sentences alone.
TEST_F(typed_question, AnswerTextIsWhatTheTemplatesAnswerStepTakes) {
  struct row {
    std::vector<std::string> words;
    std::vector<uint32_t> answer_steps;
    std::vector<std::string> john, mary;  // the answers to either question
  } rows[] = {
      {{"$PERSON", "works", "for", "COMP"}, {3}, {"acme", "initech"}, {"globex"}},
      {{"$PERSON", "works", "for", "?"}, {3}, {"acme", "initech"}, {"globex"}},
      {{"$PERSON", "works", "for", "?", "since"}, {3}, {"initech"}, {}},
      {{"$PERSON", "works", "for"}, {}, {""}, {""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.words.back());
    const std::string automaton = dir.path("answer.fso");
    facts_fixture::fso_own t(kqd_fixture::template_of(r.words, r.answer_steps));
    ASSERT_EQ(save_fso(automaton.c_str(), t.get()), 1);
    // A later line of the configuration replaces the earlier.
    const std::string with =
        dir.write("answer.config",
                  files.config_text + "QUESTION_TO_QUERY_CONSTRAINT:" + dir.path("constraints") +
                      "\nQUESTION_TO_FSO_TEMPLATE:" +
                      dir.write("answer.templates", "employer_of," + automaton + "\n") + "\n");
    free_kqd(router->dict, 0);
    router->dict = build_kqd(with.c_str());
    ASSERT_NE(router->dict, nullptr);
    EXPECT_EQ(sorted(answer_texts(ask("Who does John Smith work for?"))), r.john);
    EXPECT_EQ(answer_texts(ask("who does Mary work for")), r.mary);
  }
}

// FIELDS limits a question to the contexts of the fields it names: here
// the title says another company than the body's vqx text.
TEST_F(typed_question, FieldsLimitTheContextsAQuestionReads) {
  const std::string automaton = dir.path("any.fso");
  facts_fixture::fso_own t(kqd_fixture::template_of({"$PERSON", "works", "for", "?"}, {3}));
  ASSERT_EQ(save_fso(automaton.c_str(), t.get()), 1);
  const std::string with = dir.write(
      "any.config", files.config_text + "QUESTION_TO_QUERY_CONSTRAINT:" + dir.path("constraints") +
                        "\nQUESTION_TO_FSO_TEMPLATE:" +
                        dir.write("any.templates", "employer_of," + automaton + "\n") + "\n");
  free_kqd(router->dict, 0);
  router->dict = build_kqd(with.c_str());
  ASSERT_NE(router->dict, nullptr);
  mvix_test::scratch other;
  other.write("m.xml", "<doc><title>Mary works for Initech.</title><body>" +
                           x.vqx("Mary works for Globex.") + "</body><lang>en</lang></doc>");
  vix* titled =
      vqx_fixture::build_vqx_index(other, other.write("list", other.path("m.xml") + "\n"), "3");
  ASSERT_NE(titled, nullptr);
  const struct {
    const char* fields;
    std::vector<std::string> answers;
  } rows[] = {
      {"body", {"globex"}},
      {"title", {"initech"}},
      {"title,body", {"globex", "initech"}},
      {"nosuch,title", {"initech"}},
      {"nosuch", {"globex", "initech"}},  // no field named: every field, as TYPE= does
  };
  for (const auto& r : rows) {
    const std::string answer =
        run_text(std::string("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"") + r.fields +
                     "\" QUERY={who does mary work for} CONCEPT_SET=\"__default\" ENDRQ",
                 titled, ch, router);
    EXPECT_EQ(sorted(answer_texts(answer)), r.answers) << r.fields << "\n" << answer;
  }
  free_vix(titled, 0);
}

// The dictionary saved as a file, and the answer to a typed question that a
// search in process gets with the dictionary read back from it. Questions
// from outside are matched as written (no case folding): lower case, as the
// question rules' names are.
const char* const kToolRequest =
    "QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={who does mary work for} "
    "CONCEPT_SET=\"__default\" ENDRQ";

std::string saved_dictionary(typed_question& t, std::string* want) {
  const std::string kqd = t.dir.path("questions.kqd");
  if (!save_kqd(kqd.c_str(), t.config.c_str())) return "";
  vis_router* loaded = new_vis_router();
  if (load_kqd_vis_router(loaded, kqd.c_str()) == nullptr) return "";
  context_holder fresh;
  *want = run_text(kToolRequest, t.index, fresh, loaded);
  free_vis_router(loaded, 0);
  return kqd;
}

// A result that answered a question and then serves searches: the first
// search empties its answers, the searches after it (whose resets find them
// empty and leave them) answer as on a fresh context, and the question asked
// again gets its first answer.
TEST_F(typed_question, SearchesAfterAQuestionLeaveNoAnswersBehind) {
  const std::string search =
      "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
      "SQUERY={works} ENDTYPE ENDRQ";
  context_holder fresh;
  const std::string alone = run_text(search, index, fresh, router);
  ASSERT_EQ(alone.rfind("(", 0), std::string::npos) << alone;
  ASSERT_EQ(alone.rfind("NB_DOC=3\n", 0), 0u) << alone;
  const std::string first = ask("Who does John Smith work for?");
  ASSERT_EQ(sorted(companies(first)), (std::vector<std::string>{"acme", "initech"}));
  ASSERT_GT(ch.c->result->answers->nb_answers, 0u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run_text(search, index, ch, router), alone);
    const qa_result* a = ch.c->result->answers;
    EXPECT_EQ(a->nb_answers, 0u);
    EXPECT_EQ(a->total_answers, 0u);
    EXPECT_EQ(a->answers->nb_answers, 0u);
    EXPECT_EQ(a->answers->nb_instances, 0u);
  }
  EXPECT_EQ(ask("Who does John Smith work for?"), first);
  EXPECT_EQ(run_text(search, index, ch, router), alone);
}

TEST_F(typed_question, AnsweredByTheQueryServer) {
  std::string want;
  const std::string kqd = saved_dictionary(*this, &want);
  ASSERT_FALSE(kqd.empty());
  EXPECT_EQ(companies(want), (std::vector<std::string>{"globex"})) << want;
  const std::string request = kToolRequest;
  {
    // The query server hands its router to every request the same way.
    vix_protocol* protocol = new_vix_request_protocol();
    vix_index_spec* spec = new_vix_index_spec();
    set_prefix_vix_index_spec(spec, dir.path("c").c_str());
    vis_router* served = new_vis_router();
    ASSERT_NE(load_kqd_vis_router(served, kqd.c_str()), nullptr);
    vix_query_server_options o;
    o.threads = 1;
    o.qa_config = served;
    vix_query_server* qs =
        start_vix_query_server(o, protocol, load_vix_prefix(dir.path("c").c_str(), 0), spec);
    ASSERT_NE(qs, nullptr);
    EXPECT_EQ(qs_test::exchange(vix_query_server_port(qs), request + "\n"), want);
    free_vix_query_server(qs);
    free_vis_router(served, 0);
    free_vix_index_spec(spec, 0);
    free_vix_protocol(protocol, 0);
  }
}

// The index tool's -query mode prepares questions with the question-type
// dictionary of -kqd: a typed question on its standard input gets the
// answer a search in process gets with the same dictionary.
TEST_F(typed_question, AnsweredByTheIndexTool) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  std::string want;
  const std::string kqd = saved_dictionary(*this, &want);
  ASSERT_FALSE(kqd.empty());
  const std::string request = kToolRequest;

  std::vector<std::string> argv{VIX_TOOL_PATH, "-query", "-prefix", dir.path("c"), "-kqd", kqd};
  const std::string input = request + "\n";
  const mvix_test::program_run answered = mvix_test::run_program(argv, &input);
  ASSERT_TRUE(answered.started);
  EXPECT_EQ(answered.status, 0);
  EXPECT_EQ(answered.out.rfind(want, 0), 0u) << answered.out;
  // A dictionary that does not load stops the tool before any request.
  argv[5] = dir.path("missing.kqd");
  const mvix_test::program_run refused = mvix_test::run_program(argv);
  ASSERT_TRUE(refused.started);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Cannot load the question-type dictionary"), std::string::npos)
      << refused.err;
#endif
}

}  // namespace

namespace {

// Nine documents where the same answers occur in several thirds, so that
// the parts' weights and contexts must add up.
const std::vector<std::string> kCollection = {
    "John Smith works for Acme.",
    "Mary works for Globex.",
    "John Smith lives near Globex.",
    "Mary met John Smith at Acme.\nJohn Smith works for Initech since May.",
    "John Smith works for Acme again.",
    "Mary works for Acme.",
    "John Smith works for Globex.",
    "Mary works for Globex today.\nMary works for Initech.",
    "John Smith works for Acme.",
};

// One index of the collection and three indexes of its thirds, each built
// apart over the same document files (so the same urls).
struct question_parts : typed_question {
  mvix_test::scratch part_dirs[3], whole_dir;
  vix* whole = nullptr;
  vix* parts[3] = {};

  void SetUp() override {
    typed_question::SetUp();
    mvix_test::scratch& all = part_dirs[0];
    const std::string list = vqx_fixture::write_documents(all, x, kCollection);
    const std::string listed = mvix_test::read_all(list);
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
      names.push_back(listed.substr(at, end - at));
    ASSERT_EQ(names.size(), kCollection.size());
    whole = vqx_fixture::build_vqx_index(whole_dir, list, "3");
    ASSERT_NE(whole, nullptr);
    for (int p = 0; p < 3; ++p) {
      std::string third;
      for (int d = 3 * p; d < 3 * p + 3; ++d) third += names[static_cast<size_t>(d)] + "\n";
      parts[p] =
          vqx_fixture::build_vqx_index(part_dirs[p], part_dirs[p].write("third.list", third), "3");
      ASSERT_NE(parts[p], nullptr) << p;
    }
  }
  void TearDown() override {
    for (vix* p : parts) free_vix(p, 0);
    free_vix(whole, 0);
    typed_question::TearDown();
  }
};

const std::vector<std::string> kPartQuestions = {
    "QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={who does john smith work "
    "for} CONCEPT_SET=\"__default\" ENDRQ",
    "QASEARCH FROM_A=1 TO_A=1 FROM_D=0 TO_D=2 FIELDS=\"body\" QUERY={who does john smith work "
    "for} CONCEPT_SET=\"COMP_\" ENDRQ",
    "QASEARCH FROM_A=0 TO_A=0 FROM_D=1 TO_D=3 FIELDS=\"body\" QUERY={who does mary work for} "
    "CONCEPT_SET=\"__default\" ENDRQ",
    "QASEARCH FROM_A=0 TO_A=9 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={who does mary work for} "
    "ENDRQ",
    "CSEARCH MAX_ENTITIES=\"5\" SQUERY={who does john smith work for} CONCEPT_SET=\"__default\" "
    "ENDRQ",
    "CSEARCH MAX_ENTITIES=\"2\" MAX_CONCEPTS=\"1\" BQUERY={who does mary work for} "
    "CONCEPT_SET=\"__default\" ENDRQ",
    "QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={where is acme} ENDRQ",
};

// A composite of the three parts answers every question as the one index
// does, byte for byte: answers, weights' classes, contexts, concept trees.
TEST_F(question_parts, CompositeOfThreePartsAnswersAsOneIndex) {
  vix* three = new_composite_vix(parts, 3);
  ASSERT_NE(three, nullptr);
  for (vix*& p : parts) p = nullptr;  // the composite owns them now
  size_t answered = 0;
  for (const std::string& q : kPartQuestions) {
    context_holder one, composite;
    const std::string want = run_text(q, whole, one, router);
    EXPECT_EQ(run_text(q, three, composite, router), want) << q;
    if (want.rfind("NB_ANSWERS 0 ", 0) != 0) ++answered;
  }
  // The questions do find answers, counted over the thirds as by hand:
  // John Smith works for Acme in the first document of each third.
  EXPECT_GE(answered, 5u);
  context_holder one;
  const std::string john = run_text(kPartQuestions[0], whole, one, router);
  EXPECT_NE(john.find("NB_DOCS 5 5\n"), std::string::npos) << john;
  EXPECT_NE(john.find("\n(ORG,(COMP,\"globex\"/1,\"initech\"/1,\"acme\"/3))\n"), std::string::npos)
      << john;
  const std::string mary = run_text(kPartQuestions[2], whole, one, router);
  EXPECT_NE(mary.find("\n(ORG,(COMP,\"initech\"/1,\"acme\"/1,\"globex\"/2))\n"), std::string::npos)
      << mary;
  free_vix(three, 0);
}

// Parts behind query servers on 127.0.0.1, alone and beside local parts:
// the same answers as the one index.
TEST_F(question_parts, RemotePartsAnswerAsOneIndex) {
  vix_protocol* protocols[3];
  vix_index_spec* specs[3];
  vix_query_server* servers[3];
  for (int p = 0; p < 3; ++p) {
    protocols[p] = new_vix_request_protocol();
    specs[p] = new_vix_index_spec();
    set_prefix_vix_index_spec(specs[p], part_dirs[p].path("c").c_str());
    vix_query_server_options o;
    o.threads = 1;
    o.qa_config = router;
    servers[p] = start_vix_query_server(
        o, protocols[p], load_vix_prefix(part_dirs[p].path("c").c_str(), 0), specs[p]);
    ASSERT_NE(servers[p], nullptr);
  }
  vix* remote[3];
  for (int p = 0; p < 3; ++p)
    remote[p] = new_remote_vix("127.0.0.1", vix_query_server_port(servers[p]));
  vix* all_remote = new_composite_vix(remote, 3);
  vix* mixed_parts[3] = {parts[0], new_remote_vix("127.0.0.1", vix_query_server_port(servers[1])),
                         parts[2]};
  parts[0] = parts[2] = nullptr;
  vix* mixed = new_composite_vix(mixed_parts, 3);
  vix* alone = new_remote_vix("127.0.0.1", vix_query_server_port(servers[1]));
  for (const std::string& q : kPartQuestions) {
    context_holder one, r, m, a, local;
    const std::string want = run_text(q, whole, one, router);
    EXPECT_EQ(run_text(q, all_remote, r, router), want) << q;
    EXPECT_EQ(run_text(q, mixed, m, router), want) << q;
    // A remote index alone answers as its index in process.
    EXPECT_EQ(run_text(q, alone, a, router), run_text(q, parts[1], local, router)) << q;
  }
  free_vix(alone, 0);
  free_vix(mixed, 0);
  free_vix(all_remote, 0);
  for (int p = 0; p < 3; ++p) {
    free_vix_query_server(servers[p]);
    free_vix_index_spec(specs[p], 0);
    free_vix_protocol(protocols[p], 0);
  }
}

// A list of index prefixes over query servers on 127.0.0.1 (-vsvr with
// -vsvr_conf): each QASEARCH runs once a line on the server it names, with
// the line's prefix as its data source, and a CSEARCH once a server; the
// answers are the one index's, byte for byte. A server holding no index of
// its own answers each line from the index its data source names.
TEST_F(question_parts, PrefixListOverQueryServersAnswersAsOneIndex) {
  vix_protocol* protocols[4];
  vix_index_spec* specs[4];
  vix_query_server* servers[4];
  std::string prefixes[3];
  for (int p = 0; p < 4; ++p) {
    protocols[p] = new_vix_request_protocol();
    specs[p] = new_vix_index_spec();
    vix_query_server_options o;
    o.threads = 1;
    o.qa_config = router;
    vix* held = nullptr;
    if (p < 3) {
      prefixes[p] = part_dirs[p].path("c");
      set_prefix_vix_index_spec(specs[p], prefixes[p].c_str());
      held = load_vix_prefix(prefixes[p].c_str(), 0);
    } else {  // the fourth server opens the first two parts by request
      add_prefix_vix_index_spec(specs[p], prefixes[0].c_str());
      add_prefix_vix_index_spec(specs[p], prefixes[1].c_str());
      specs[p]->kind = VIX_SPEC_MULTI;
    }
    servers[p] = start_vix_query_server(o, protocols[p], held, specs[p]);
    ASSERT_NE(servers[p], nullptr);
  }
  const auto listed = [&](const std::vector<int>& ports, const std::string& lines) {
    std::string servers_text = std::to_string(ports.size());
    for (int port : ports) servers_text += " 127.0.0.1 " + std::to_string(port);
    string_pair_table* t = new_string_pair_table();
    string_pair_set(t, "-vsvr", servers_text.c_str());
    string_pair_set(t, "-vsvr_conf", whole_dir.write("vsvr.conf", lines).c_str());
    vix_index_spec* spec = read_options_vix_index_spec(t, nullptr);
    vix* h = load_by_spec_vix(spec, nullptr, nullptr);
    free_vix_index_spec(spec, 0);
    free_string_pair_table(t, 0);
    return h;
  };
  const int port[4] = {vix_query_server_port(servers[0]), vix_query_server_port(servers[1]),
                       vix_query_server_port(servers[2]), vix_query_server_port(servers[3])};
  vix* three = listed({port[0], port[1], port[2]},
                      "0:" + prefixes[0] + "\n1:" + prefixes[1] + "\n2:" + prefixes[2] + "\n");
  ASSERT_NE(three, nullptr);
  vix* by_source = listed({port[3], port[2]},
                          "0:" + prefixes[0] + "\n0:" + prefixes[1] + "\n1:" + prefixes[2] + "\n");
  ASSERT_NE(by_source, nullptr);
  size_t answered = 0;
  for (const std::string& q : kPartQuestions) {
    context_holder one, listed_three, listed_by_source;
    const std::string want = run_text(q, whole, one, router);
    EXPECT_EQ(run_text(q, three, listed_three, router), want) << q;
    if (q.rfind("QASEARCH", 0) == 0) {
      EXPECT_EQ(run_text(q, by_source, listed_by_source, router), want) << q;
    }
    if (want.rfind("NB_ANSWERS 0 ", 0) != 0) ++answered;
  }
  EXPECT_GE(answered, 5u);
  // A data source the question names is replaced by each line's prefix.
  const std::string named =
      kPartQuestions[0].substr(0, kPartQuestions[0].size() - 5) + "DATA_SOURCE=\"elsewhere\" ENDRQ";
  context_holder one, named_three;
  EXPECT_EQ(run_text(named, three, named_three, router),
            run_text(kPartQuestions[0], whole, one, router));
  free_vix(by_source, 0);
  free_vix(three, 0);
  for (int p = 0; p < 4; ++p) {
    free_vix_query_server(servers[p]);
    free_vix_index_spec(specs[p], 0);
    free_vix_protocol(protocols[p], 0);
  }
}

// The part form reads back as written, and a damaged one is refused.
TEST_F(question_parts, PartFormReadsBackAndRefusesDamage) {
  context_holder ch1;
  std::string part_q = kPartQuestions[0];
  part_q.insert(0, "_");
  const std::string form = run_text(part_q, whole, ch1, router);
  ASSERT_EQ(form.rfind("QA_PART ", 0), 0u) << form;
  ASSERT_NE(form.find("\nOCC "), std::string::npos) << form;
  auto read = [](qa_result* r, const std::string& text) {
    size_t at = text.find('\n');
    const std::string first = text.substr(0, at);
    ++at;
    return read_qa_part_vix(r, first, [&](std::string* line) {
      if (at >= text.size()) return false;
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      line->assign(text, at, end - at);
      at = end + 1;
      return true;
    });
  };
  qa_result* r = new_qa_result();  // with its answer set
  ASSERT_NE(r->answers, nullptr);
  ASSERT_EQ(read(r, form), 1);
  std::string again;
  write_qa_part_vix(&again, r, nullptr, nullptr);
  EXPECT_EQ(again, form);
  // Cuts at every line and a few damaged lines.
  for (size_t at = form.find('\n'); at + 1 < form.size(); at = form.find('\n', at + 1))
    EXPECT_EQ(read(r, form.substr(0, at + 1)), 0) << at;
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"\nANSWER ", "\nANSWR "},
                                                        {"\nOCC ", "\nOCC x"},
                                                        {"\nOK\n", "\nKO\n"},
                                                        {"QA_PART ", "QA_PART 99999999999 "}}) {
    std::string bad = form;
    bad.replace(bad.find(from), from.size(), to);
    EXPECT_EQ(read(r, bad), 0) << to;
    EXPECT_EQ(r->nb_answers, 0u);
  }
  free_qa_result(r, 0);
}

}  // namespace
