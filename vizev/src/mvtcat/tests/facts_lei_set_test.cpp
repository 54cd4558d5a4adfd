// Fact-extraction data sets: members matched side by side over the combined
// alphabet (compared with each member run on its own), the set file and its
// refusals, and the binding of a TEI state's alphabet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/tests/facts_fixture.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace facts_fixture;
using Facts = std::vector<std::string>;

using run = fact_run;

// The located_in member: COMP and CITY concepts, "COMP in CITY".
files located_in_files() {
  return files({"COMP", "CITY"}, {"Acme,\nGlobex,\n", "Paris,\nRome,\n"},
               {"CONCEPT:COMP", "CONCEPT:CITY", "RELTYPE:located_in:COMP:CITY"},
               {{{"COMP", "COMP-0"}, {"in", "x"}, {"CITY", "CITY-1"}}}, "located_in");
}

// Gives member its fact rules again, compiled over the set's alphabets, and
// appends it to the set.
void add_member(lei_data* set, lei_data* member, const std::string& rules_path) {
  alph_o* bands[4] = {};
  ASSERT_EQ(get_rule_alphabets_lei_data(bands, set), 1);
  EXPECT_EQ(bands[0], get_alphabet_lei_data(set));
  EXPECT_EQ(bands[1], get_alphabet_lei_data(set));
  fso_own automaton(load_fsobject(rules_path.c_str()));
  ASSERT_NE(automaton, nullptr);
  fsrules* rules = build_fsrules(automaton.get(), member->ssem_db, bands[0]);
  ASSERT_NE(rules, nullptr);
  free_fsrules(member->semantic_rules, 0);
  member->semantic_rules = adopt_ref(rules);
  set->list->members.push_back(adopt_ref(member));
  ++set->list->count;
}

// The works_for data as member 0 and the located_in data as member 1.
struct two_members {
  files works = works_for_files();
  files located = located_in_files();
  data_own first{build_lei_data(works.config)};
  data_own set{new_lei_data_set(first.get())};
  two_members() {
    if (first == nullptr || set == nullptr) return;
    // Member 0 cuts sentences at anything but letters and blanks.
    first->sentence_tokenizer = adopt_ref(new_from_charset_tokenizer_o("[a-zA-Z ]"));
    add_member(set.get(), build_lei_data(located.config), located.config.at("FSRULES"));
  }
  const lei_data* member(uint32_t k) const { return member_lei_data(set.get(), k); }
};

const char* const kTexts[] = {
    "John works for Acme. Globex in Paris.",
    "Acme in Rome",
    "Mary works for Globex",
    "Nothing here.",
    "John works for Acme in Paris",
};

// The union of the members' own facts, in order of their first token.
Facts union_of_members(run& r, const two_members& m, const char* text) {
  std::vector<std::pair<uint32_t, std::string>> all;
  for (uint32_t k = 0; k < 2; ++k) {
    const Facts f = r.facts(text, m.member(k));
    for (uint32_t i = 0; i < f.size(); ++i) all.emplace_back(r.result->facts[i].first_token, f[i]);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Facts out;
  for (const auto& [token, fact] : all) out.push_back(fact);
  return out;
}

TEST(FactsLeiSet, MembersMatchSideBySideWithTheirDataIndex) {
  two_members m;
  ASSERT_NE(m.set, nullptr);
  ASSERT_EQ(nb_members_lei_data(m.set.get()), 2u);
  EXPECT_EQ(base_lei_data(m.set.get()), m.first.get());
  EXPECT_EQ(get_tokenizer_lei_data(m.set.get()), m.first->tokenizer);
  EXPECT_EQ(get_ssem_db_lei_data(m.set.get(), 1), m.member(1)->ssem_db);
  EXPECT_EQ(get_ssem_db_lei_data(m.set.get(), 2), nullptr);
  run r;
  EXPECT_EQ(r.facts(kTexts[0], m.set.get()),
            (Facts{"works_for(PERSON=John,COMP=Acme)", "located_in(COMP=Globex,CITY=Paris)"}));
  ASSERT_EQ(r.result->nb_facts, 2u);
  EXPECT_EQ(r.result->facts[0].data_index, 0u);
  EXPECT_EQ(r.result->facts[1].data_index, 1u);
  // Where the members' facts do not overlap, the set gives each member's
  // own facts; the overlapping pair of the last text keeps the longer one.
  for (const char* text : {kTexts[0], kTexts[1], kTexts[2], kTexts[3]})
    EXPECT_EQ(r.facts(text, m.set.get()), union_of_members(r, m, text)) << text;
  EXPECT_EQ(r.facts(kTexts[4], m.set.get()), Facts{"works_for(PERSON=John,COMP=Acme)"});
  // Sentence by sentence, the set cuts the text with member 0's sentence
  // tokenizer: no fact across the full stop.
  EXPECT_EQ(r.facts("John works for. Acme in Paris", m.set.get()),
            Facts{"works_for(PERSON=John,COMP=Acme)"});
  set_lei_option(r.options.get(), 0);
  EXPECT_EQ(r.facts("John works for. Acme in Paris", m.set.get()),
            Facts{"located_in(COMP=Acme,CITY=Paris)"});
  EXPECT_EQ(r.facts(kTexts[0], m.set.get()),
            (Facts{"works_for(PERSON=John,COMP=Acme)", "located_in(COMP=Globex,CITY=Paris)"}));
  set_lei_option(r.options.get(), 1);
  // Runs leave the shared alphabets as they were.
  const uint32_t size =
      get_alphabet_lei_data(m.set.get())->size(get_alphabet_lei_data(m.set.get()));
  r.facts("Zed works for Rome in Paris", m.set.get());
  EXPECT_EQ(get_alphabet_lei_data(m.set.get())->size(get_alphabet_lei_data(m.set.get())), size);
}

TEST(FactsLeiSet, SetFileRoundTripAndRefusals) {
  two_members m;
  ASSERT_NE(m.set, nullptr);
  const std::string path = m.works.path("set");
  ASSERT_EQ(save_lei_data_set(path.c_str(), m.set.get()), 1);
  data_own back(load_lei_data_set(m.first.get(), path.c_str()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(nb_members_lei_data(back.get()), 2u);
  EXPECT_EQ(base_lei_data(back.get()), m.first.get());
  run r;
  for (const char* text : kTexts)
    EXPECT_EQ(r.facts(text, back.get()), r.facts(text, m.set.get())) << text;
  // Written again, the set gives the same bytes.
  const auto bytes = [](const lei_data* s) {
    return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_lei_data_set(f, s), 1); });
  };
  const std::string image = bytes(m.set.get());
  EXPECT_EQ(bytes(back.get()), image);
  back.reset();

  // Not a set: nothing written.
  EXPECT_EQ(
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_lei_data_set(f, m.first.get()), 0); }),
      "");
  const auto read_image = [&](const std::string& b, lei_data* first) {
    FILE* f = stream_bytes::stream_of(b);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return data_own();
    lei_data* d = read_lei_data_set(first, f);
    fclose_file(f);
    return data_own(d);
  };
  ASSERT_NE(read_image(image, m.first.get()), nullptr);
  {
    vizev_testing::recording_handler h;
    std::string wrong = image;
    wrong[0] = 'x';
    EXPECT_EQ(read_image(wrong, m.first.get()), nullptr);
    EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect file type"));
    wrong = image;
    wrong[4] = 2;
    EXPECT_EQ(read_image(wrong, m.first.get()), nullptr);
    EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version"));
    // Another member 0, whose label alphabet is not the one the combined
    // alphabet was made for.
    files other({"CITY"}, {"Rome,\n"}, {"CONCEPT:CITY", "RELTYPE:city:CITY"},
                {{{"CITY", "CITY-0"}}}, "city");
    data_own stranger(build_lei_data(other.config));
    EXPECT_EQ(read_image(image, stranger.get()), nullptr);
    EXPECT_TRUE(h.saw(MV_ERROR, "Bad lei_data set file"));
    EXPECT_EQ(read_image(image, nullptr), nullptr);
    // Every cut of the file is refused.
    for (size_t n = 0; n < image.size(); n += 7)
      EXPECT_EQ(read_image(image.substr(0, n), m.first.get()), nullptr) << n;
  }
  // A member written on its own lacks the first alphabet of the combined
  // alphabet its rules use: refused.
  vizev_testing::recording_handler h;
  const std::string alone =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_lei_data(f, m.member(1)), 1); });
  FILE* f = stream_bytes::stream_of(alone);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_lei_data(f), nullptr);
  fclose_file(f);
  EXPECT_TRUE(h.saw(MV_ERROR, "Bad lei_data file"));
}

TEST(FactsLeiSet, StateAlphabetBindingAndMixtures) {
  two_members a;
  files other = works_for_files();
  data_own second(build_lei_data(other.config));
  data_own set_b(new_lei_data_set(second.get()));
  ASSERT_NE(a.set, nullptr);
  ASSERT_NE(set_b, nullptr);
  context_own c(new_lei_context());
  tei* s = c->state;
  ASSERT_EQ(sync_tei_lei(s, a.set.get(), c.get()), 1);
  alph_o* bound = s->alphabet;
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->tag, ALPH_TAG_LIST);
  // Ids of the shared alphabet are kept; a new label goes after them.
  alph_o* combined = get_alphabet_lei_data(a.set.get());
  EXPECT_EQ(bound->find(bound, "CITY"), combined->find(combined, "CITY"));
  const uint32_t added = bound->find_or_add(bound, "zzz");
  EXPECT_GE(added, combined->size(combined));
  EXPECT_EQ(combined->find(combined, "zzz"), MV_NONE);
  // The same set again keeps the alphabet and its labels.
  ASSERT_EQ(sync_tei_lei(s, a.set.get(), c.get()), 1);
  EXPECT_EQ(s->alphabet, bound);
  EXPECT_EQ(bound->find(bound, "zzz"), added);
  // Another set: its alphabet first, the private labels emptied.
  ASSERT_EQ(sync_tei_lei(s, set_b.get(), c.get()), 1);
  EXPECT_EQ(s->alphabet, bound);
  EXPECT_EQ(bound->find(bound, "zzz"), MV_NONE);
  EXPECT_EQ(bound->find(bound, "CITY"), MV_NONE);
  {
    vizev_testing::recording_handler h;
    EXPECT_EQ(sync_tei_lei(s, a.first.get(), c.get()), 0);
    EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect Mixture of alphabets"));
    EXPECT_EQ(s->alphabet, bound);
  }
  unbind_alphabet_tei(s, c.get());
  EXPECT_EQ(s->alphabet, nullptr);
  ASSERT_EQ(sync_tei_lei(s, a.first.get(), c.get()), 1);
  vizev_testing::recording_handler h;
  EXPECT_EQ(sync_tei_lei(s, a.set.get(), c.get()), 0);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect Mixture of alphabets"));
  // A sentence that cannot bind is not analysed.
  s->sentence_text_from_stream = 0;
  result_own res(new_lei_result());
  options_own o(folding_options());
  set_text_tei(s, "John works for Acme");
  EXPECT_EQ(extract_facts_sentence_lei(res.get(), s, a.set.get(), o.get(), c.get()), 0);
  EXPECT_EQ(res->nb_facts, 0u);
  unbind_alphabet_tei(s, c.get());
  // Single data and the set alternate on one context, run after run.
  run r;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.facts(kTexts[0], a.first.get()), Facts{"works_for(PERSON=John,COMP=Acme)"});
    EXPECT_EQ(r.facts(kTexts[0], a.set.get()).size(), 2u);
  }
}

TEST(FactsLeiSet, SetNeedsALabelAlphabet) {
  data_own empty(new_lei_data());
  EXPECT_EQ(new_lei_data_set(empty.get()), nullptr);
  EXPECT_EQ(new_lei_data_set(nullptr), nullptr);
  two_members m;
  EXPECT_EQ(new_lei_data_set(m.set.get()), nullptr);
  EXPECT_EQ(nb_members_lei_data(m.first.get()), 1u);
  EXPECT_EQ(member_lei_data(m.first.get(), 1), nullptr);
}

}  // namespace
