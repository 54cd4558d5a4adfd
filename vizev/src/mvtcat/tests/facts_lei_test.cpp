// Fact extraction end to end: lei_data built from its configuration, saved
// and loaded, facts with typed arguments, templates and fact selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/tests/facts_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace facts_fixture;
using Facts = std::vector<std::string>;

using run = fact_run;

TEST(FactsLei, WorksForFromBuiltAndLoadedData) {
  files fs = works_for_files();
  data_own built(build_lei_data(fs.config));
  ASSERT_NE(built, nullptr);
  // The builder can return data whose parts are unset, as FsrulesWithoutSsemDbIsRefused shows, so
  // each part that extraction relies on is asserted separately before the first run.
  ASSERT_NE(built->semantic_rules, nullptr);
  ASSERT_NE(built->concept_set, nullptr);
  ASSERT_NE(built->tokenizer, nullptr);
  // One fact_run carries its context, options and result through all the calls below. Accessors
  // given r.result see the latest text, so the span has to be read before the next r.facts call.
  run r;
  EXPECT_EQ(r.facts("John works for Acme.", built.get()),
            Facts{"works_for(PERSON=John,COMP=Acme)"});
  uint32_t fb = 0, lb = 0, ft = 0, lt = 0;
  ASSERT_TRUE(get_fact_span_lei_result(&fb, &lb, &ft, &lt, 0, r.result.get()));
  // Both ends are inclusive. "John works for Acme" fills bytes 0 to 18 and tokens 0 to 3; the full
  // stop at byte 19 is outside the fact.
  EXPECT_EQ((std::vector<uint32_t>{fb, lb, ft, lt}), (std::vector<uint32_t>{0, 18, 0, 3}));
  EXPECT_EQ(r.facts("Nothing here.", built.get()), Facts{});
  EXPECT_EQ(r.facts("", built.get()), Facts{});

  const std::string path = fs.path("lei_data");
  ASSERT_EQ(save_lei_data(path.c_str(), built.get()), 1);
  data_own loaded(load_lei_data(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  for (const char* text :
       {"John works for Acme.", "Mary works for Globex and John Smith works for Acme."})
    EXPECT_EQ(r.facts(text, loaded.get()), r.facts(text, built.get())) << text;
  // The comparison above would also hold if both sides found nothing, so the expected facts are
  // spelled out here. They come in text order, and "John Smith" is one argument made of two
  // tokens.
  EXPECT_EQ(
      r.facts("Mary works for Globex and John Smith works for Acme.", loaded.get()),
      (Facts{"works_for(PERSON=Mary,COMP=Globex)", "works_for(PERSON=John Smith,COMP=Acme)"}));
}

TEST(FactsLei, TemplatesTakeTheArgumentsOfTheirConcept) {
  files fs({"PERSON", "COMPANY"}, {"John,\n", "Acme,\n"},
           {"CONCEPT:PERSON", "CONCEPT:COMPANY", "RELTYPE:works_at:PERSON:COMPANY"},
           {{{"PERSON", "PERSON-0"}, {"at", "x"}, {"COMPANY", "COMPANY-1"}}}, "works_at");
  data_own d(build_lei_data(fs.config));
  run r;
  ASSERT_EQ(r.facts("John at Acme", d.get()), Facts{"works_at(PERSON=John,COMPANY=Acme)"});
  string_own out(new_d_string(16));
  vizev_testing::recording_handler h;
  // A variable name ends at the first character that cannot belong to it, here the blank after
  // $PERSON and the full stop after $COMPANY. Both are copied to the output.
  EXPECT_EQ(
      expand_predicate_template_lei(out.get(), "$PERSON at $COMPANY.", 0, r.result.get(), d.get()),
      1);
  EXPECT_STREQ(out->buf, "John at Acme.");
  EXPECT_EQ(h.count(), 0u);
  // Expansion replaces what out held before. A variable may directly follow another, and one that
  // names no argument of the fact expands to nothing and gives a warning, which leaves ",." at the
  // end.
  expand_predicate_template_lei(out.get(), "$PERSON$COMPANY,$NOPE.", 0, r.result.get(), d.get());
  EXPECT_STREQ(out->buf, "JohnAcme,.");
  EXPECT_TRUE(h.saw(MV_WARNING, "No argument of type NOPE in the extracted predicate"));
}

TEST(FactsLei, ResultAccessorsAndDefaultArguments) {
  files fs = works_for_files();
  data_own d(build_lei_data(fs.config));
  run r;
  // Accessors out of range, and a fact added by hand with unset arguments.
  r.facts("John works for Acme.", d.get());
  string_own c(new_d_string(8)), v(new_d_string(8));
  // The run gives one fact with arguments 0 and 1, so fact 7, argument 2 and predicate 3 do not
  // exist. The argument count reports this as MV_NONE, whereas the two text accessors return 0.
  EXPECT_EQ(get_nb_args_lei_result(7, r.result.get()), MV_NONE);
  EXPECT_EQ(get_fact_arg_lei_result(c.get(), v.get(), 0, 2, r.result.get(), d.get()), 0);
  EXPECT_EQ(get_fact_predicate_lei_result(c.get(), 3, r.result.get(), d.get()), 0);
  lei_result* res = r.result.get();
  const uint32_t f = add_fact_lei_result(res, 0, 0, 0, 1, d.get(), r.context->state);
  // The buffer is filled first so that the check for "" proves the call empties it. A return of 0
  // does not mean the outputs were left alone: for an unset argument the concept name is still
  // written.
  copy_d_string(v.get(), "x");
  EXPECT_EQ(get_fact_arg_lei_result(c.get(), v.get(), f, 1, res, d.get()), 0);
  EXPECT_STREQ(c->buf, "COMP");
  EXPECT_STREQ(v->buf, "");

  // The default is stored in the run's options, not in the data, so it applies to later runs with
  // any data until it is cleared. The rule of partial never outputs COMP-1, which leaves argument
  // 1 for the default to fill.
  add_default_arg_lei_options(r.options.get(), "COMP", "Initech");
  files partial({"PERSON", "COMP"}, {"John,\n", "Acme,\n"},
                {"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:works_for:PERSON:COMP"},
                {{{"PERSON", "PERSON-0"}, {"works", "x"}}}, "works_for");
  data_own p(build_lei_data(partial.config));
  EXPECT_EQ(r.facts("John works", p.get()), Facts{"works_for(PERSON=John,COMP=Initech)"});
  // Starting from 9 shows that both values are written. A default has no tokens in the text and
  // reports 0 to 0, the same span as a real argument on the first token, so the span alone cannot
  // tell them apart.
  uint32_t first = 9, last = 9;
  ASSERT_TRUE(get_arg_token_span_lei_result(&first, &last, 0, 1, r.result.get()));
  EXPECT_EQ(first + last, 0u);
  clear_default_args_lei_options(r.options.get());
  // Without a default, the missing argument does not drop the fact; it is reported with an empty
  // value.
  EXPECT_EQ(r.facts("John works", p.get()), Facts{"works_for(PERSON=John,COMP=)"});
}

TEST(FactsLei, XmlEscapesNamesAndValues) {
  files fs({"PERSON", "COMP"}, {"John,\n", "Acme,\n"},
           {"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:works_for:PERSON:COMP"},
           {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}},
           "works_for");
  data_own d(build_lei_data(fs.config));
  run r;
  ASSERT_EQ(r.facts("John works for Acme", d.get()).size(), 1u);
  // The value is overwritten in the result after extraction, so the markup characters reach the
  // XML writer without having to pass through the tokenizer and the concept lists.
  set_arg_text_lei_result(r.result.get(), 0, 1, "A&B <\"Co\">");
  string_own x(new_d_string(16));
  ASSERT_EQ(fact_to_xml_lei_result(x.get(), 0, r.result.get(), d.get(), r.options.get()), 1);
  EXPECT_STREQ(x->buf,
               "<FACT predicate=\"works_for\">\n"
               "<ARG argpos=\"0\" concept=\"PERSON\">John</ARG>\n"
               "<ARG argpos=\"1\" concept=\"COMP\">A&amp;B &lt;&quot;Co&quot;&gt;</ARG>\n"
               "</FACT>\n");
  // There is only fact 0. A refused index also empties the buffer, so the XML of the previous call
  // cannot be mistaken for this one's.
  EXPECT_EQ(fact_to_xml_lei_result(x.get(), 1, r.result.get(), d.get(), r.options.get()), 0);
  EXPECT_STREQ(x->buf, "");
  // The plain listing leaves values unescaped, unlike the XML. Its span reads token(byte) at each
  // end: token 0 at byte 0 to token 3 at byte 18.
  EXPECT_EQ(stream_bytes::written([&](FILE* f) {
              fprint_lei_result(f, r.result.get(), "John works for Acme", d.get());
            }),
            "INPUT: John works for Acme\n1 facts:\n\n-----------------\n"
            "FACT 0: [0(0)-3(18)] /works_for/: John works for Acme\n2 ARGS:\n"
            "ARG 0 [PERSON] : John\nARG 1 [COMP] : A&B <\"Co\">\n\n-----------------\n");
}

TEST(FactsLei, FsrulesWithoutSsemDbIsRefused) {
  files fs = works_for_files();
  // This is a copy, so fs.config keeps the entries erased here and can supply them again for the
  // second build.
  auto config = fs.config;
  config.erase("SSEMDB");
  vizev_testing::recording_handler h;
  data_own d(build_lei_data(config));
  // A missing SSEMDB does not make the build return null. The data comes back without fact rules
  // and the error goes to the handler, so callers have to check semantic_rules.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->semantic_rules, nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "A semantic SSEM_DB needs to be specified when FSRULES is used"));
  config.erase("FSRULES");
  config.erase("TOKENIZER");
  config.erase("CONCEPTS");
  config["SSEMDB"] = fs.config["SSEMDB"];
  config["FSRULES"] = fs.config["FSRULES"];
  data_own only(build_lei_data(config));
  EXPECT_EQ(only->tokenizer, nullptr);
  // The label alphabet exists even when neither a tokenizer nor a concept set is configured.
  EXPECT_NE(get_alphabet_lei_data(only.get()), nullptr);
}

}  // namespace

namespace {

TEST(FactsLei, RulesFromATemplate) {
  files fs = works_for_files();
  data_own source(build_lei_data(fs.config));
  data_own d(new_lei_data());
  // $WHO stands in the template as an input symbol and is replaced by the value given in
  // "$WHO=john". The resulting rule therefore accepts John but not Mary, although the template's
  // output label is the general PERSON-0.
  fso_own templ(two_band({{{"$WHO", "PERSON-0"}, {"works", "x"}}}));
  ASSERT_EQ(build_semantic_rules_from_template_lei(d.get(), templ.get(), "$WHO=john",
                                                   "works(PERSON)", source.get()),
            1);
  run r;
  // The value's capitalised variant matches the text's token.
  EXPECT_EQ(r.facts("John works", d.get()), Facts{"works(PERSON=John)"});
  EXPECT_EQ(r.facts("Mary works", d.get()), Facts{});
  // An assignment that cannot be used returns 0 and leaves the rules already in d in place, as the
  // next run shows.
  EXPECT_EQ(set_semantic_rules_lei(d.get(), "broken", templ.get(), source.get()), 0);
  EXPECT_EQ(r.facts("John works", d.get()), Facts{"works(PERSON=John)"});
}

}  // namespace

namespace {

TEST(FactsLei, DataReaderRefusesDamagedFiles) {
  files fs = works_for_files();
  auto config = fs.config;
  config.erase("CONCEPTS");  // the concept set's reader has its own cut tests
  data_own d(build_lei_data(config));
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { ASSERT_EQ(write_lei_data(f, d.get()), 1); });
  data_own back(stream_bytes::read_back(bytes, read_lei_data));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_lei_data(f, back.get()); }), bytes);
  vizev_testing::recording_handler h;
  // Cuts go byte by byte through the first 64 bytes, then in steps of 97, and singly again once
  // fewer than 64 bytes remain. For 1000 bytes that gives 0 to 64, then 161, 258 and so on to 937,
  // then each length up to 999. The complete image is never among them.
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 || cut + 64 > bytes.size() ? 1 : 97)
    EXPECT_EQ(data_own(stream_bytes::read_back(bytes.substr(0, cut), read_lei_data)), nullptr)
        << cut;
  std::string bad = bytes;
  bad[0] = 0;
  EXPECT_EQ(data_own(stream_bytes::read_back(bad, read_lei_data)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect file type"));
  // Each damaged image starts from the good bytes again. The file type is checked before the
  // version, so a leftover change in byte 0 would hide the version error.
  bad = bytes;
  bad[4] = 3;
  EXPECT_EQ(data_own(stream_bytes::read_back(bad, read_lei_data)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version"));
  // A version-1 file has no light concepts: the same bytes without the
  // last word read back.
  bad = bytes.substr(0, bytes.size() - 4);
  bad[4] = 1;
  data_own v1(stream_bytes::read_back(bad, read_lei_data));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->light, nullptr);
  EXPECT_NE(v1->semantic_rules, nullptr);
}

}  // namespace

namespace {

// GRAM rules and fact rules name labels by ids of one alphabet. The grammar brings in the extra
// label WORK, and the fact rule must still find its own labels, both after building and after the
// ids have gone through a file.
TEST(FactsLei, RulesAndFactRulesShareTheLabelsAfterLoading) {
  files fs = works_for_files();
  const std::string gram = fs.path("gram");
  {
    FILE* f = std::fopen(gram.c_str(), "w");
    std::fputs("works/WORK/ADD/1\n", f);
    // The file has to be closed before build_lei_data opens it by name, or the buffered line might
    // not be there yet.
    std::fclose(f);
  }
  auto config = fs.config;
  config["GRAM"] = gram;
  data_own d(build_lei_data(config));
  // A grammar that cannot be opened still yields data, with 0 rules. Without this check the test
  // could pass with no GRAM rule taking part.
  ASSERT_EQ(d->nb_rules, 1u);
  run r;
  const Facts want{"works_for(PERSON=John,COMP=Acme)"};
  EXPECT_EQ(r.facts("John works for Acme.", d.get()), want);
  const std::string path = fs.path("lei_data");
  ASSERT_EQ(save_lei_data(path.c_str(), d.get()), 1);
  data_own loaded(load_lei_data(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(r.facts("John works for Acme.", loaded.get()), want);
}

}  // namespace
