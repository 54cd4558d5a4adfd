// Named-human history: mentions, antecedents, pronouns in facts, the file
// forms of the person data, and a run after an anaphora run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/nh_history.h"
#include "mvtcat/tests/facts_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace facts_fixture;
using Facts = std::vector<std::string>;
using history_own = owner_ptr<nh_history, free_nh_history>;
using nh_own = owner_ptr<nh_data, free_nh_data>;
using holder_own = owner_ptr<nh_holder, free_nh_holder>;

// The works_for setup with sentences and history rules that take a whole
// PERSON mention as the name (argument 1 of person_name).
struct anaphora_files {
  // "He" is listed as a PERSON form beside "John/Smith", so the works_for rule matches the pronoun
  // like any name. That is why a run without anaphora still gives a fact, with "He" as its
  // argument.
  files fs{{"PERSON", "COMP"},
           {"John/Smith,\nHe,\n", "Acme,\nGlobex,\n"},
           {"CONCEPT:PERSON", "CONCEPT:COMP", "CONCEPT:NAME", "RELTYPE:works_for:PERSON:COMP",
            "RELTYPE:person_name:PERSON:NAME"},
           {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}},
           "works_for"};
  // Writes the two extra inputs to files, because the configuration holds paths and not objects.
  // The fixture must be complete before build_lei_data reads fs.config.
  anaphora_files() {
    // The set includes the space but not the period, so a whole sentence stays in one piece and
    // kText divides at its periods.
    tokenizer_o* t = new_from_charset_tokenizer_o("[a-zA-Z ]");
    fs.config["SENTENCE_TOKENIZER"] = fs.path("sentences");
    save_tokenizer_o(fs.config["SENTENCE_TOKENIZER"].c_str(), t);
    free_tokenizer_o(t, 0);
    fso_own two(two_band({{{"PERSON", "NAME-1"}}}));
    // The rule is compiled for person_name first, and the compiled automaton is what goes into the
    // file.
    fso_own four(compile_rule_fso_fsrules(two.get(), "person_name"));
    fs.config["NH_HISTORY_RULES"] = fs.path("history");
    save_fso(fs.config["NH_HISTORY_RULES"].c_str(), four.get());
  }
};

// One context, option set and result serve several texts and data in turn, so anything left over
// from an earlier run would show in the next list of facts.
struct run {
  context_own context{new_lei_context()};
  options_own options{folding_options()};
  result_own result{new_lei_result()};
  // Sets the anaphora switch on every call, so a value from the call before does not carry over.
  // The facts come back as strings of their own and stay valid when the next call reuses the
  // result.
  Facts facts(const char* text, const lei_data* d, int anaphora) {
    set_anaphora_lei_option(options.get(), anaphora);
    extract_facts_lei(result.get(), text, d, options.get(), context.get());
    return facts_of(result.get(), d);
  }
};

constexpr const char* kText = "John Smith works for Acme. He works for Globex.";

TEST(FactsNh, PronounInAFactReportsTheName) {
  anaphora_files f;
  data_own d(build_lei_data(f.fs.config));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->nh, nullptr);
  ASSERT_NE(d->nh->names->history_rules, nullptr);
  run r;
  EXPECT_EQ(r.facts(kText, d.get(), 1), (Facts{"works_for(PERSON=John Smith,COMP=Acme)",
                                               "works_for(PERSON=John Smith,COMP=Globex)"}));
  // This asks for fact 1, argument 0. The words John, Smith, works, for and Acme are tokens 0 to
  // 4, and "He" is token 5. The argument's text was replaced by the name, but its span still
  // points at the pronoun.
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(get_arg_token_span_lei_result(&first, &last, 1, 0, r.result.get()));
  EXPECT_EQ(first, 5u);  // token numbers count from the start of the text
  EXPECT_EQ(last, 5u);
  // A later text without anaphora keeps its own words: the history of the
  // earlier run is gone.
  EXPECT_EQ(r.facts("He works for Globex.", d.get(), 0), Facts{"works_for(PERSON=He,COMP=Globex)"});
  EXPECT_EQ(r.facts(kText, d.get(), 0),
            (Facts{"works_for(PERSON=John Smith,COMP=Acme)", "works_for(PERSON=He,COMP=Globex)"}));

  // The same from saved and loaded data.
  const std::string path = f.fs.path("lei_data");
  ASSERT_EQ(save_lei_data(path.c_str(), d.get()), 1);
  data_own loaded(load_lei_data(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  // The two calls may be evaluated in either order. Both write to the same result, but each
  // returns its own list, so the comparison holds.
  EXPECT_EQ(r.facts(kText, loaded.get(), 1), r.facts(kText, d.get(), 1));
}

TEST(FactsNh, Antecedents) {
  // The values given are the first and last token, the text, a pronoun flag and two name labels.
  // Mentions are numbered as added: 0 "he", 1 and 2 the first two names, 3 "She", 4 to 14 the X
  // names, 15 "John" and 16 the last "John Smith".
  history_own h(new_nh_history());
  // A pronoun first has nothing to refer to.
  add_nh_mention_values(h.get(), 0, 0, "he", 1, nullptr, nullptr);
  add_nh_mention_values(h.get(), 1, 2, "John Smith", 0, "John Smith", "Smith");
  add_nh_mention_values(h.get(), 3, 3, "Smith", 0, nullptr, "Smith");
  add_nh_mention_values(h.get(), 4, 4, "She", 1, nullptr, nullptr);
  // Eleven unrelated names, then "John" twelve mentions after "John Smith".
  for (uint32_t i = 0; i < 11; ++i)
    add_nh_mention_values(h.get(), 5 + i, 5 + i, "X", 0, "X", nullptr);
  add_nh_mention_values(h.get(), 20, 20, "John", 0, "John Smith", nullptr);
  add_nh_mention_values(h.get(), 21, 22, "John Smith", 0, "John Smith", "Smith");
  ASSERT_EQ(resolve_nh_mentions(h.get(), nullptr), 1);
  std::vector<uint32_t> got;
  for (const nh_mention& m : h->mentions) got.push_back(m.antecedent);
  // The nearest name before "She" is mention 2, "Smith", which itself refers to 1, so "She" gets 1
  // directly and no chain has to be followed. The X names share a label and still take no
  // antecedent from each other.
  const uint32_t N = MV_NONE;
  // "Smith" (second label only) takes "John Smith"; "She" the antecedent of
  // the nearest name; "John" is out of the window backwards and takes the
  // later "John Smith", whose score is higher.
  EXPECT_EQ(got, (std::vector<uint32_t>{N, N, 1, 1, N, N, N, N, N, N, N, N, N, N, N, 16, N}));
  string_own t(new_d_string(8));
  // The look-up goes by token span. Tokens 4 to 4 are "She"; 0 to 0 is "he", which has no
  // antecedent; 7 to 9 is not the span of any mention. The last two give 0.
  EXPECT_EQ(antecedent_text_nh(t.get(), 4, 4, h.get()), 1);
  EXPECT_STREQ(t->buf, "John Smith");
  EXPECT_EQ(antecedent_text_nh(t.get(), 0, 0, h.get()), 0);
  EXPECT_EQ(antecedent_text_nh(t.get(), 7, 9, h.get()), 0);
  // Each sum checks several answers at once. "MYNHUM" shows that a class name may have more in
  // front of NHUM, and "person" that lower case is not accepted.
  EXPECT_EQ(is_person_nhum_comp("COMP") + is_nhum_class("MYNHUM") + is_comp_class("COMP"), 3);
  EXPECT_EQ(is_nhum_class("COMP") + is_person_nhum_comp("person"), 0);
}

TEST(FactsNh, MentionHelpers) {
  holder_own holder(new_nh_holder());
  ASSERT_NE(holder, nullptr);
  // Borrowed from the holder, which keeps ownership and must outlive h.
  nh_history* h = holder->history;
  add_nh_mention_values(h, 0, 1, "John Smith", 0, "John", "Smith");
  add_nh_mention_values(h, 3, 3, "he", 1, nullptr, nullptr);
  add_nh_mention_values(h, 5, 5, "Mary", 0, "Mary", nullptr);
  add_nh_mention_values(h, 7, 7, "she", 1, nullptr, nullptr);
  // Scores as resolution gives them (the derived names filled by hand).
  h->mentions[2].derived = {"Marie", "Maria"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(score_nh_mention(h, i), 1);
  // There are four mentions, so index 4 is past the end and is refused with 0. The return value
  // only tells success; the score itself is stored in the mention.
  EXPECT_EQ(score_nh_mention(h, 4), 0);
  std::vector<uint32_t> scores;
  for (const nh_mention& m : h->mentions) scores.push_back(m.score);
  // "John Smith" with both labels scores 110, "Mary" with one label and two derived names scores
  // 12, and the pronouns score 0.
  EXPECT_EQ(scores, (std::vector<uint32_t>{110, 0, 12, 0}));
  // A wrong value is put everywhere first, so the zeros of the pronouns must also be written by
  // the pass over the whole history.
  for (nh_mention& m : h->mentions) m.score = 7;
  EXPECT_EQ(score_nh_mentions(h), 1);
  scores.clear();
  for (const nh_mention& m : h->mentions) scores.push_back(m.score);
  EXPECT_EQ(scores, (std::vector<uint32_t>{110, 0, 12, 0}));
  const uint32_t N = MV_NONE;
  // A mention counts as before a token when its first token is smaller. Token 1 lies inside "John
  // Smith" (0 to 1) and finds it, token 5 is where "Mary" starts and still finds mention 0, and
  // token 100 passes over "she" to reach "Mary".
  const std::pair<uint32_t, uint32_t> before[] = {{0, N}, {1, 0}, {5, 0}, {6, 2}, {100, 2}};
  for (const auto& [token, mention] : before)
    EXPECT_EQ(last_name_mention_before(token, h), mention) << token;
  // The NHUM look-up answers for that class only.
  ASSERT_EQ(resolve_nh_mentions(h, nullptr), 1);
  string_own t(new_d_string(8));
  EXPECT_EQ(nhum_antecedent_text(t.get(), 3, 3, "NHUM", holder.get()), 1);
  EXPECT_STREQ(t->buf, "John Smith");
  // The same span had an answer as NHUM, so it is the class alone that is refused here. In the
  // next call the class is right, but no mention covers token 4.
  EXPECT_EQ(nhum_antecedent_text(t.get(), 3, 3, "PERSON", holder.get()), 0);
  EXPECT_EQ(nhum_antecedent_text(t.get(), 4, 4, "NHUM", holder.get()), 0);

  // A line is text, class, first token and last token. The text may be empty, but a line with
  // fewer than four fields is refused.
  const struct {
    const char* line;
    int ok;
    const char* text;
    const char* cls;
    uint32_t first, last;
  } lines[] = {
      {"John Smith,PERSON,3,4", 1, "John Smith", "PERSON", 3, 4},
      {"he,PRO,12,12", 1, "he", "PRO", 12, 12},
      {",NHUM,0,7", 1, "", "NHUM", 0, 7},
      {"he,PRO,12", 0, "", "", 0, 0},
      {"he", 0, "", "", 0, 0},
  };
  string_own text(new_d_string(8)), cls(new_d_string(8));
  for (const auto& c : lines) {
    uint32_t first = 0, last = 0;
    ASSERT_EQ(parse_nh_mention_line(text.get(), cls.get(), c.line, &first, &last), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_STREQ(text->buf, c.text);
    EXPECT_STREQ(cls->buf, c.cls);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(FactsNh, CompanyHistoryAndMarker) {
  owner_ptr<comp_history, free_comp_history> h(new_comp_history());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->window, NH_WINDOW);
  // The fields are text, first token, last token, score and the index of the antecedent. Both "it"
  // and "Globex" point at mention 0.
  h->mentions = {{"Acme Corp", 0, 1, 7, MV_NONE}, {"it", 3, 3, 5, 0}, {"Globex", 5, 5, 9, 0}};
  result_own r(new_lei_result());
  r->nb_facts = 1;
  r->facts.resize(1);
  // Argument 0 has the span of "it" and takes its antecedent's text. Argument 1 is at token 4,
  // where there is no mention, and keeps its own. Argument 2 has the span of "Globex", but its
  // leading 0 marks it as not set.
  r->facts[0].args = {{1, 3, 3, 0, 0, "it"}, {1, 4, 4, 0, 0, "Initech"}, {0, 5, 5, 0, 0, ""}};
  apply_comp_antecedents_lei(r.get(), h.get());
  EXPECT_EQ(r->facts[0].args[0].text, "Acme Corp");
  EXPECT_EQ(r->facts[0].args[1].text, "Initech");
  EXPECT_EQ(r->facts[0].args[2].text, "");  // not set: left alone
  string_own t(new_d_string(8));
  EXPECT_EQ(antecedent_text_comp(t.get(), 5, 5, h.get()), 1);
  EXPECT_EQ(clear_score_comp_history(h.get(), 2), 1);
  // Index 3 is one past the last mention and is refused.
  EXPECT_EQ(clear_score_comp_history(h.get(), 3), 0);
  EXPECT_EQ(h->mentions[2].score, 0u);
  reset_comp_history(h.get());
  for (const comp_mention& m : h->mentions) {
    EXPECT_EQ(m.score, 0u);
    EXPECT_EQ(m.antecedent, MV_NONE);
  }
  // The same look-up by the span of "it" now fails, since the reset took away its antecedent.
  EXPECT_EQ(antecedent_text_comp(t.get(), 3, 3, h.get()), 0);

  owner_ptr<nh_marker, free_nh_marker> marker(new_nh_marker());
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_nh_marker(f, marker.get()), 1); });
  EXPECT_EQ(bytes.size(), 8u);
  FILE* f = stream_bytes::stream_of(bytes);
  ASSERT_NE(f, nullptr);
  owner_ptr<nh_marker, free_nh_marker> back(read_nh_marker(f));
  EXPECT_NE(back, nullptr);
  vizev_testing::recording_handler rec;
  // The first byte, part of the file type, is overwritten in place. The stream is positioned again
  // between the write and the read, as C requires of a stream open for both.
  std::rewind(f);
  std::fputc(0, f);
  std::rewind(f);
  EXPECT_EQ(read_nh_marker(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type"));
  fclose_file(f);
}

TEST(FactsNh, FileForms) {
  anaphora_files f;
  data_own d(build_lei_data(f.fs.config));
  const std::string bytes =
      stream_bytes::written([&](FILE* s) { ASSERT_EQ(write_nh_data(s, d->nh), 1); });
  nh_own back(stream_bytes::read_back(bytes, read_nh_data));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->names, nullptr);
  ASSERT_NE(back->names->history_rules, nullptr);
  // The configuration names no derived first names, and the missing member must come back as null,
  // not as an empty table.
  EXPECT_EQ(back->names->derived_firstnames, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* s) { write_nh_data(s, back.get()); }), bytes);
  // The cut moves one byte at a time below 24 and within the last 64 bytes, and 61 bytes at a time
  // between them, to keep the number of reads small.
  vizev_testing::recording_handler h;
  // Cuts through the head, the member tags and the rules' tables (the
  // rules' own cuts are covered with their reader).
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 24 || cut + 64 > bytes.size() ? 1 : 61)
    EXPECT_EQ(nh_own(stream_bytes::read_back(bytes.substr(0, cut), read_nh_data)), nullptr) << cut;
  std::string bad = bytes;
  bad[0] = 7;
  EXPECT_EQ(nh_own(stream_bytes::read_back(bad, read_nh_data)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect file type"));
  bad = bytes;
  // The version follows the four-byte type, so the type is left intact here and the reader gets as
  // far as the version check.
  bad[4] = 9;
  EXPECT_EQ(nh_own(stream_bytes::read_back(bad, read_nh_data)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version"));
}

}  // namespace
