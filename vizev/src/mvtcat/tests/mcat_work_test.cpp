// The match list: adding matches (spans, texts, pattern lists, the "\c"
// rewrite of information texts), names through the pattern data, clearing,
// pairs and the printed form.
#include "mvtcat/mcatrules/mcat_work.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/tests/tx_names_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/mdic_pairs.h"
#include "testing/stream_bytes.h"

namespace {

// Deleter that releases the list with owner 0. It runs at scope end, so a test that an ASSERT
// leaves early still gives the list back.
struct list_free {
  void operator()(mcat_work* l) const { free_mcat_work(l, 0); }
};
using list_own = std::unique_ptr<mcat_work, list_free>;
struct string_free {
  void operator()(d_string* s) const { free_d_string(s); }
};
using string_own = std::unique_ptr<d_string, string_free>;

// Pattern data holding only names: "Place/City" (0) and "Person" (1).
struct names_data {
  // The initializer makes the data before the constructor body runs, so set_two_names already has
  // an object to fill.
  tx_data* d = new_tx_data();
  names_data() { tx_fixture::set_two_names(d); }
  ~names_data() { free_tx_data(d, 0); }
};

// The names lie one after another in the buffer, each closed by a zero byte, so the walk steps by
// strlen + 1: for "Person", "City" it goes from offset 0 to 7. n must not exceed the count the
// names call returned, or the walk leaves the names.
std::vector<std::string> split_names(const d_string* s, uint32_t n) {
  std::vector<std::string> out;
  const char* p = s->buf;
  for (uint32_t i = 0; i < n; ++i, p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

TEST(McatWork, AddsMatchesAndReadsThemBack) {
  list_own l(new_mcat_work());
  ASSERT_TRUE(l);
  names_data nd;
  string_own out(new_d_string(8));
  // The numbers are first and last token, first and last byte, then the pattern. Byte ends are
  // inclusive: "New York" has 8 bytes, so it spans 0 to 7. The result is the new match's number.
  EXPECT_EQ(add_match_mcat_work(l.get(), 0, 1, 0, 7, 0, "New York", nullptr, "a\\cb\\c"), 0u);
  // MV_NONE in the pattern place adds the match without a pattern list; the names call below then
  // returns 0 for it.
  EXPECT_EQ(add_match_mcat_work(l.get(), 3, 3, 12, 16, MV_NONE, "Smith", "NN", "x\\y"), 1u);
  EXPECT_EQ(get_match_count_mcat_work(l.get()), 2u);
  EXPECT_EQ(get_match_first_token_mcat_work(1, l.get()), 3);
  EXPECT_EQ(get_match_last_byte_mcat_work(0, l.get()), 7);
  get_match_info_mcat_work(out.get(), 0, l.get());
  // Each "\c" of the information text comes back as a comma, the one at the very end too.
  EXPECT_STREQ(out->buf, "a,b,");
  get_match_info_mcat_work(out.get(), 1, l.get());
  EXPECT_STREQ(out->buf, "x\\y");  // a backslash before another letter stays
  get_match_text_mcat_work(out.get(), 1, l.get());
  EXPECT_STREQ(out->buf, "Smith");
  get_match_analysis_mcat_work(out.get(), 1, l.get());
  EXPECT_STREQ(out->buf, "NN");
  // The short name is the part after the slash, so "Place/City" reads as "City"; the full-names
  // call keeps the path.
  EXPECT_EQ(get_match_names_mcat_work(out.get(), 0, l.get(), nd.d), 1u);
  EXPECT_EQ(split_names(out.get(), 1), (std::vector<std::string>{"City"}));
  EXPECT_EQ(get_match_full_names_mcat_work(out.get(), 0, l.get(), nd.d), 1u);
  EXPECT_EQ(split_names(out.get(), 1), (std::vector<std::string>{"Place/City"}));
  EXPECT_EQ(get_match_names_mcat_work(out.get(), 1, l.get(), nd.d), 0u);  // no list
  // The string still held "Place/City" from the call before, so a match without names must empty
  // it, not just return 0.
  EXPECT_EQ(out->length, 0u);
  // A pattern list ends with MV_END, and its order is the order of the names: 1, 0 gives "Person"
  // and then "City".
  const int32_t both[] = {1, 0, static_cast<int32_t>(MV_END)};
  set_match_patterns_mcat_work(l.get(), 1, both);
  EXPECT_EQ(get_match_names_mcat_work(out.get(), 1, l.get(), nd.d), 2u);
  EXPECT_EQ(split_names(out.get(), 2), (std::vector<std::string>{"Person", "City"}));
  // Match 0 was added with a null analysis; one can still be set later.
  set_match_analysis_mcat_work(l.get(), 0, "NNP");
  get_match_analysis_mcat_work(out.get(), 0, l.get());
  EXPECT_STREQ(out->buf, "NNP");

  // Cleared, the next match is number 0 and its texts start at offset 0.
  clear_mcat_work(l.get());
  // Null analysis and information are accepted, and the match still gets an information offset,
  // checked below to be 0.
  EXPECT_EQ(add_match_mcat_work(l.get(), 0, 0, 0, 1, 1, "ab", nullptr, nullptr), 0u);
  get_match_text_mcat_work(out.get(), 0, l.get());
  EXPECT_STREQ(out->buf, "ab");
  EXPECT_EQ(get_d_int(l->match_text_offsets, 0), 0);
  EXPECT_EQ(get_d_int(l->info_offsets, 0), 0);
}

TEST(McatWork, PairsAndGrowth) {
  list_own l(new_mcat_work());
  // Both strings start with a known text, so that the look-up of the absent pair 1 can be seen to
  // leave its output alone.
  string_own a(new_copy_d_string("keep")), b(new_copy_d_string("keep"));
  add_pair_mcat_work(l.get(), "run", "VB");
  EXPECT_EQ(get_pair_mcat_work(a.get(), b.get(), l.get(), 1), 0);
  EXPECT_STREQ(a->buf, "keep");
  EXPECT_EQ(get_pair_mcat_work(a.get(), b.get(), l.get(), 0), 1);
  EXPECT_STREQ(a->buf, "run");
  EXPECT_STREQ(b->buf, "VB");
  // Far past the initial capacities every match keeps its texts.
  for (uint32_t i = 0; i < 3000; ++i) {
    // Each text carries its match number, so an offset spoilt by growth would show up as another
    // match's text.
    const std::string t = "m" + std::to_string(i);
    // Odd numbers get no pattern list and even ones get pattern 1, so both kinds of match mix
    // while the arrays grow.
    ASSERT_EQ(add_match_mcat_work(l.get(), 0, 0, 0, 0, i % 2 ? MV_NONE : 1, t.c_str(), t.c_str(),
                                  t.c_str()),
              i);
  }
  // Read only after all the adds, so the early matches have been through every growth; every
  // seventh match is a sample.
  for (uint32_t i = 0; i < 3000; i += 7) {
    EXPECT_STREQ(match_text_at_mcat_work(i, l.get()), ("m" + std::to_string(i)).c_str());
    EXPECT_STREQ(match_info_at_mcat_work(i, l.get()), ("m" + std::to_string(i)).c_str());
  }
}

TEST(McatWork, Prints) {
  list_own l(new_mcat_work());
  names_data nd;
  tx_context* c = new_tx_context();
  // The first printed line comes from the list's own text, which adding a match does not fill in;
  // it is set here.
  copy_d_string(l->text, "New York, NY");
  add_match_mcat_work(l.get(), 0, 1, 0, 7, 0, "New York", "A", "state\\cNY");
  const std::string all =
      stream_bytes::written([&](FILE* f) { print_mcat_work(f, l.get(), c, nd.d); });
  // Positions print as token(byte) for each end: [0(0)-1(7)] is token 0 at byte 0 to token 1 at
  // byte 7.
  EXPECT_EQ(all,
            "New York, NY\nRESULT: 1 matches.\n<City>[0(0)-1(7)] /New York/ ANALYSIS={A} "
            "INFO={state,NY}\n");
  // With these five switches off, the text line and the information remain; the latter keeps its
  // leading space though nothing precedes it.
  c->print_count = c->print_names = c->print_positions = c->print_text = c->analysis = 0;
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { print_mcat_work(f, l.get(), c, nd.d); }),
            "New York, NY\n INFO={state,NY}\n");
  free_tx_context(c, 0);
}

}  // namespace

namespace {

// Look-up keys against a plain reading: the lemma (the part before the
// first ':' of the first analysis) of a one-token match the dictionary
// knows, while the switch is on; else the matched text; small letters.
TEST(McatWork, LookupKeysTakeTheLemmaOfOneTokenMatches) {
  const mdic_pairs::pair_list pairs = {
      {"mice", "mouse:NNS"}, {"leaves", "leaf:NNS"}, {"leaves", "leave:VBZ"}};
  std::map<std::string, std::string> lemma_of;
  // emplace keeps the first entry of a repeated form, so "leaves" maps to "leaf" and the later
  // "leave" is dropped, as the first-analysis rule asks.
  for (const auto& [form, analysis] : pairs)
    lemma_of.emplace(form, analysis.substr(0, analysis.find(':')));
  names_data data;
  set_mdic_tx_data(data.d, mdic_pairs::build(pairs));
  ASSERT_NE(data.d->mdic_, nullptr);
  list_own list(new_mcat_work());
  struct match {
    const char* text;
    int32_t first, last;
  };
  // With the switch on, the keys are "mouse", "big mice", "leaf", "dogs" and "mice". The last has
  // a text the dictionary knows but spans tokens 5 to 6, so it shows that the token span decides,
  // not the text.
  const std::vector<match> matches = {
      {"mice", 0, 0}, {"Big mice", 1, 2}, {"leaves", 3, 3}, {"Dogs", 4, 4}, {"mice", 5, 6}};
  for (const match& m : matches)
    add_match_mcat_work(list.get(), m.first, m.last, 0, 0, 0, m.text, nullptr, nullptr);
  tx_context* options = new_tx_context();
  string_own out(new_d_string(8));
  for (int on : {1, 0}) {
    options->option_c = on;
    for (uint32_t i = 0; i < matches.size(); ++i) {
      std::string want = matches[i].text;
      for (char& c : want) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      // Looked up with the text as matched, not with the lowered copy in want.
      const auto hit = lemma_of.find(matches[i].text);
      if (on && matches[i].first == matches[i].last && hit != lemma_of.end()) want = hit->second;
      // The call returns 1 whether the key is a lemma or the matched text.
      EXPECT_EQ(get_match_key_mcat_work(out.get(), i, list.get(), options, data.d), 1);
      EXPECT_EQ(std::string(out->buf), want) << i << " switch " << on;
    }
  }
  // Without a dictionary the key is the matched text in small letters.
  set_mdic_tx_data(data.d, nullptr);
  // The loop ended with the switch off; it is turned on again so that only the absent dictionary
  // can explain the plain key.
  options->option_c = 1;
  get_match_key_mcat_work(out.get(), 0, list.get(), options, data.d);
  EXPECT_STREQ(out->buf, "mice");
  // The pattern data itself may be null too.
  get_match_key_mcat_work(out.get(), 3, list.get(), options, nullptr);
  EXPECT_STREQ(out->buf, "dogs");
  free_tx_context(options, 0);
}

}  // namespace
