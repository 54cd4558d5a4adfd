// Searching a cataloged 50-document index: the query readers, the score
// heap, the stop words, the constraint tests and ranked retrieval against a
// brute-force evaluation of the score under the candidate cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvfs/alp_dic_d143.h"
#include "mvidx/catalog.h"
#include "mvidx/doc_reader.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/score_heap.h"
#include "mvidx/search_detail.h"
#include "mvidx/stop_words.h"
#include "mvidx/term_lists.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvidx/tests/search_fixture.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using namespace mvidx_testing;

// The index is built on the first call and then shared by the tests of this program. A test that
// changes it, such as by deletion flags or addition postings, has to undo this before it ends, or
// the brute-force counts no longer fit for the tests after it.
search_fixture& fixture() {
  static search_fixture f;
  return f;
}

// Brute force: candidates enter in term order, each term adding its first
// (cap - listed) new documents in document order; a candidate gains every
// term from the one it entered with; the best `keep` by score, then lower
// document.
std::vector<std::pair<uint32_t, double>> reference(search_fixture& f,
                                                   const std::vector<std::string>& terms,
                                                   uint32_t cap, uint32_t keep) {
  // One is added to the number of documents, so a word found in all 50 still gets log(51/50)
  // squared, a little above zero. A word in 10 documents gets log(5.1) squared, about 2.65. The
  // value is a double, so the division by df below isn't cut to a whole number.
  const double n = static_cast<double>(f.texts.size()) + 1;
  std::map<uint32_t, double> cand;
  for (const std::string& w : terms) {
    const uint32_t df = f.df(w);
    // A word in no document would divide by zero; it adds no candidate either way.
    if (df == 0) continue;
    const double l = std::log(n / df), weight = l * l;
    // New documents are gathered first and admitted after the scan, while documents already listed
    // gain the term's score at once. The cap therefore limits who enters, not who is scored.
    std::vector<uint32_t> fresh;
    for (uint32_t d = 0; d < f.counts.size(); ++d) {
      auto it = f.counts[d].find(w);
      if (it == f.counts[d].end()) continue;
      if (cand.count(d))
        cand[d] += it->second * weight;
      else
        fresh.push_back(d);
    }
    // With cap 7 and 5 candidates listed there is room for the first 2 new documents. Once the
    // list is full the room is 0; a plain unsigned subtraction could wrap to a huge number
    // instead.
    const size_t room = cap > cand.size() ? cap - cand.size() : 0;
    for (size_t k = 0; k < fresh.size() && k < room; ++k)
      cand[fresh[k]] = f.counts[fresh[k]][w] * weight;
  }
  // The map yields the candidates by document, and the stable sort keeps that order among equal
  // scores, so the lower document stands first when the list is cut to keep.
  std::vector<std::pair<uint32_t, double>> all(cand.begin(), cand.end());
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.second > b.second; });
  if (all.size() > keep) all.resize(keep);
  return all;
}

TEST(ScoreHeap, KeepsTheBestAndRefusesTiesAtTheRoot) {
  score_heap_own h(new_score_heap(3));
  // The heap fills with 5, 1 and 4 and has the lowest score at its root. Then 2 pushes out 1, and
  // 6 pushes out 2, which leaves 4, 5 and 6 with 4 at the root. Pops start at the root, so the
  // scores come out ascending.
  for (double s : {5.0, 1.0, 4.0, 2.0, 6.0}) push_score_heap(h.get(), static_cast<int>(s), s);
  EXPECT_EQ(push_score_heap(h.get(), 9, 4.0), 0);  // equal to the root
  std::vector<double> popped;
  int32_t id = -1;
  double s = -1;
  while (pop_score_heap(h.get(), &id, &s)) popped.push_back(s);
  EXPECT_EQ(popped, (std::vector<double>{4, 5, 6}));
  // A pop from an empty heap returns 0 and leaves the outputs as they were; the 77 would show a
  // write.
  id = 77;
  EXPECT_EQ(pop_score_heap(h.get(), &id, &s), 0);
  EXPECT_EQ(id, 77);
  // Nonzero order keeps the lowest scores, the highest at the root.
  score_heap_own low(new_score_heap(2));
  // The order is set while the heap is still empty, since it decides where each push goes. With
  // room for two, 4 pushes out 5 and 2 pushes out 4, so 2 and 1 remain and the higher one pops
  // first.
  low->heap_order = 1;
  for (double v : {5.0, 1.0, 4.0, 2.0}) push_score_heap(low.get(), 0, v);
  popped.clear();
  while (pop_score_heap(low.get(), &id, &s)) popped.push_back(s);
  EXPECT_EQ(popped, (std::vector<double>{2, 1}));
  // Against a sort: random scores with many ties, fed in id order, keep the
  // best with lower ids first among equals.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // The capacity is at most 30 and 100 entries are pushed, so the heap is full at the end and
    // the loop over all[k] stays in range.
    const uint32_t cap = 1 + rng() % 30;
    score_heap_own r(new_score_heap(cap));
    std::vector<std::pair<double, int>> all;
    for (int i = 0; i < 100; ++i) {
      const double v = static_cast<double>(rng() % 8);
      push_score_heap(r.get(), i, v);
      // The negated score makes an ascending sort of the pairs put the best score first and the
      // lower id first among equals. With 8 possible scores for 100 entries, ties at the edge of
      // the heap are common.
      all.push_back({-v, i});
    }
    std::sort(all.begin(), all.end());
    // Sets are compared because the pop order of equal scores is not part of what is tested, just
    // which ids survive.
    std::set<int> want, got;
    for (uint32_t k = 0; k < cap; ++k) want.insert(all[k].second);
    while (pop_score_heap(r.get(), &id, &s)) got.insert(id);
    EXPECT_EQ(got, want);
  }
}

TEST(StopWords, ExactMembersBuiltOnce) {
  // Before the set is built nothing is a stop word (first use in this
  // program).
  if (count_stop_words() == 0) {
    EXPECT_EQ(is_stop_word("the"), 0);
  }
  init_stop_words();
  // The second call must change nothing: the count below would differ if members were added twice.
  init_stop_words();
  EXPECT_EQ(count_stop_words(), 194u);
  EXPECT_EQ(is_stop_word("the"), 1);
  EXPECT_EQ(is_stop_word("I"), 1);
  EXPECT_EQ(is_stop_word("i"), 1);
  // The match depends on case: the lower-case form is a member and this one is not, while "I" and
  // "i" were both found above.
  EXPECT_EQ(is_stop_word("However"), 0);
  EXPECT_EQ(is_stop_word("however"), 1);
  EXPECT_EQ(is_stop_word("marathon"), 0);
}

TEST(QueryReaders, GroupsTextAndPlusMinus) {
  search_fixture& f = fixture();
  ASSERT_TRUE(f.index);
  mv_index* x = f.index.get();
  index_search_own r(new_index_search());
  parse_index_search_groups(r.get(), "alpha AND beta gamma AND delta", x, nullptr);
  // nb_groups counts the groups behind the first one, so three groups give 2. The first group
  // holds the terms to rank, the others are constraints that a document must meet.
  ASSERT_EQ(r->nb_groups, 2u);
  ASSERT_EQ(r->groups.size(), 3u);
  EXPECT_EQ(r->groups[0], std::vector<uint32_t>{f.id("alpha")});
  ASSERT_EQ(r->groups[1].size(), 2u);
  // Terms within a group are ordered by rising frequency, auxiliary index included, so gamma may
  // stand before beta. The test checks the order through the frequencies and not through fixed
  // names.
  EXPECT_LE(ft_with_aux(x, r->groups[1][0]), ft_with_aux(x, r->groups[1][1]));
  EXPECT_EQ(r->groups[2], std::vector<uint32_t>{f.id("delta")});

  // Concept terms of two bigrams, present in the alphabet.
  const std::string c1 = "__c" + std::to_string(bigram_code("new york"));
  const std::string c2 = "__c" + std::to_string(bigram_code("york city"));
  // The concept terms are added to the alphabet of the shared fixture and stay there. Without them
  // the quoted phrase below would yield its three words alone.
  const uint32_t t1 = find_or_add_alph_o(x->alphabet, c1.c_str());
  const uint32_t t2 = find_or_add_alph_o(x->alphabet, c2.c_str());
  index_query_own q(new_index_query());
  struct text_case {
    const char* text;
    int phrase;
    std::vector<std::string> kept;  // as a set
    const char* excluded;
    uint32_t min_match;
  };
  // In the first row the unknown word "purple" empties the whole query because "and" asks for
  // both; with "or" the known word remains. Of two NOT words the later one is kept, as there is
  // one slot for it. The quoted phrase needs 5 matches: three words and two bigram concepts.
  // min_match is compared just for rows with a nonzero phrase argument.
  const std::vector<text_case> cases = {
      {"red and purple", 1, {}, nullptr, 1},
      {"red or purple", 1, {"red"}, nullptr, 1},
      {"red and blue", 0, {}, nullptr, 0},  // "and" is not a term here
      {"red blue", 0, {"red", "blue"}, nullptr, 0},
      {"red AND blue", 1, {"red", "blue"}, nullptr, 2},
      {"NOT red NOT blue", 0, {}, "blue", 0},
      {"'new york city'", 1, {"new", "york", "city", c1, c2}, nullptr, 5},
      {"'stone'", 1, {"stone"}, nullptr, 1},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> texts;
    std::vector<uint32_t> ids;
    uint32_t min_match = 0, excluded = 0;
    ranked_request rr;
    const uint32_t n = parse_query_text(&texts, &ids, c.text, x->alphabet, x, 1, c.phrase,
                                        &min_match, &excluded, c.phrase ? &rr : nullptr, q.get());
    EXPECT_EQ(n, c.kept.size());
    // The kept terms come out by frequency, not in query order, so they are compared as multisets;
    // the loop after this checks the order itself.
    EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()),
              std::multiset<std::string>(c.kept.begin(), c.kept.end()));
    for (size_t k = 1; k < ids.size(); ++k)
      EXPECT_LE(ft_with_aux(x, ids[k - 1]), ft_with_aux(x, ids[k]));
    // The variable starts as 0, which could be a real term id, so the reader has to write MV_NONE
    // when no word is excluded.
    EXPECT_EQ(excluded, c.excluded ? f.id(c.excluded) : MV_NONE);
    if (c.phrase) {
      EXPECT_EQ(min_match, c.min_match);
    }
    if (std::string(c.text) == "'new york city'") {
      EXPECT_EQ(rr.phrases, std::vector<std::string>{"new york city"});
      EXPECT_NE(std::find(ids.begin(), ids.end(), t1), ids.end());
      EXPECT_NE(std::find(ids.begin(), ids.end(), t2), ids.end());
    }
    if (std::string(c.text) == "'stone'") {
      EXPECT_EQ(rr.phrases, std::vector<std::string>{"stone"});
    }
    if (std::string(c.text) == "red and purple") {
      EXPECT_EQ(rr.unknown_words, std::vector<std::string>{"purple"});
    }
  }

  // Plus-minus: markers drop the next known term, stop words do not touch
  // the marker.
  query_terms terms;
  // Both markers take their term out of the ranked terms, "+" as well as "-", so blue alone is
  // left.
  parse_query_terms(&terms, "+red blue -green", x, nullptr, q.get());
  EXPECT_EQ(terms.ids, std::vector<uint32_t>{f.id("blue")});
  parse_query_terms(&terms, "+ the red stone", x, nullptr, q.get());
  EXPECT_EQ(terms.ids, std::vector<uint32_t>{f.id("stone")});
  EXPECT_EQ(terms.texts, "stone");
  // "stone" begins at 0 in the joined text and its 5 characters end at 5.
  EXPECT_EQ(terms.offsets, (std::vector<uint32_t>{0, 5, 0}));

  // Term limiting: the 4 rarest, and one more while their frequency stays
  // below the threshold (50 / 5 = 10, raised to 20).
  const char* ten = "alpha beta gamma delta red blue green stone river tree";
  index_search_options o;
  set_term_limits(&o, 0, 1);
  parse_query_terms(&terms, ten, x, &o, q.get());
  // The expected frequencies come from the brute-force counts. Just the values are compared, since
  // terms of equal frequency could come in either order.
  std::vector<std::pair<uint32_t, std::string>> by_ft;
  for (const char* w :
       {"alpha", "beta", "gamma", "delta", "red", "blue", "green", "stone", "river", "tree"})
    by_ft.push_back({f.df(w), w});
  std::stable_sort(by_ft.begin(), by_ft.end(), [](auto& a, auto& b) { return a.first < b.first; });
  uint32_t sum = 0;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(terms.fts[static_cast<size_t>(k)], by_ft[static_cast<size_t>(k)].first);
    sum += by_ft[static_cast<size_t>(k)].first;
  }
  // If the four rarest terms sum to 18, a fifth is taken; if they sum to 21, the four stand alone.
  EXPECT_EQ(terms.nb_terms, sum < 20 ? 5u : 4u);
}

TEST(QueryReaders, KeyTermsWriteTwoHundredAndReturnFifteen) {
  mv_index_own x(new_mv_index());
  x->alphabet = new_string_alph_o(1000);
  // This reference belongs to the test and is given back by the release at its end.
  x->alphabet->refcount = 1;
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  incref_tokenizer_o(tk);
  set_tokenizer_mv_index(x.get(), tk);
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::string w = "w" + std::to_string(i);
    find_or_add_alph_o(x->alphabet, w.c_str());
    text += w + " ";
  }
  x->max_term = 400;
  // There is one entry for each term id from 0 to max_term, hence 401. As all frequencies are 1,
  // rarity can't prefer a word, and "w0", the first word of the text, is expected to come first.
  x->ft.assign(401, 1);
  std::vector<uint32_t> ids;
  std::vector<std::string> texts;
  // The callback accepts any word, so the limits alone decide. The vector is filled with 200 ids
  // while 15 is returned: the return value and the size of the output are two different counts.
  const uint32_t n = select_key_terms(
      &texts, &ids, text.c_str(), x->alphabet, x.get(), 1, +[](const char*, void*) { return 1; });
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(texts[0], "w0");
  release_alph_o(x->alphabet, 0);
  // The alphabet was released just above, so the index must not keep the pointer when it is
  // destroyed.
  x->alphabet = nullptr;
  free_tokenizer_o(tk, 0);
}

TEST(RankedRetrieval, EqualsBruteForceUnderTheCaps) {
  search_fixture& f = fixture();
  ASSERT_TRUE(f.index);
  mv_index* x = f.index.get();
  index_query_own q(new_index_query());
  const std::vector<std::vector<std::string>> queries = {
      {"alpha"},       {"fish", "alpha"},         {"bird", "beta", "gamma", "delta"},
      {"city", "red"}, {"snow", "rain", "alpha"}, {"marathon", "stone", "alpha", "beta"}};
  // Caps of 1000 and 15000 lie above the 50 documents and can't shut a candidate out; 7 and 20
  // can. Likewise a keep of 200 cuts nothing, while 5 does.
  for (uint32_t cap : {1000u, 15000u, 7u, 20u}) {
    for (uint32_t keep : {200u, 5u}) {
      for (const auto& words : queries) {
        std::string text;
        for (const std::string& w : words) text += w + " ";
        SCOPED_TRACE(text + " cap " + std::to_string(cap) + " keep " + std::to_string(keep));
        index_search_options o;
        o.max_candidates = cap;
        o.max_results = keep;
        index_search_own r(new_index_search());
        // The group is filled by hand to keep the terms in the order written. The text parser
        // sorts them by frequency, and under a small cap the order decides which documents enter,
        // so the reference would then have to follow another order.
        r->groups.assign(1, {});
        for (const std::string& w : words) r->groups[0].push_back(f.id(w.c_str()));
        index_search_state st;
        eval_index_search(&st, r.get(), x, &o, q.get(), 0);
        const auto want = reference(f, words, cap, keep);
        ASSERT_EQ(st.nb_results, want.size());
        // The same documents; scores descending and each equal to the
        // reference's.
        std::map<uint32_t, double> want_map(want.begin(), want.end());
        // Documents are looked up in the reference and not compared by position, because equal
        // scores may come out in another order. The tolerance is relative for scores above 1 and
        // absolute below, as the results are stored as floats.
        for (uint32_t i = 0; i < st.nb_results; ++i) {
          ASSERT_TRUE(want_map.count(st.docs[i])) << st.docs[i];
          EXPECT_NEAR(st.scores[i], want_map[st.docs[i]],
                      1e-6 * std::max(1.0, want_map[st.docs[i]]));
          if (i) {
            EXPECT_GE(st.scores[i - 1], st.scores[i]);
          }
        }
      }
    }
  }
}

TEST(RankedRetrieval, ListingConstraintsAndNormalising) {
  search_fixture& f = fixture();
  mv_index* x = f.index.get();
  std::string listing;
  // A word that is not in the index still produces the heading with count 0.
  EXPECT_EQ(search_index(&listing, "nosuchword", x), 0u);
  EXPECT_EQ(listing, "Number of documents: 0");

  // One term: the listing text from the reference scores.
  search_index(&listing, "marathon", x);
  const auto want = reference(f, {"marathon"}, 1000, 200);
  std::string expect = "Number of documents: " + std::to_string(want.size());
  std::vector<std::pair<uint32_t, double>> ordered = want;
  for (auto& [d, s] : ordered) {
    char buf[64];
    // The reference score passes through float before it is printed, because the search keeps
    // floats; printing the double directly could differ in the last digits.
    std::snprintf(buf, sizeof buf, "\nDoc: %d\t%f", static_cast<int>(d),
                  static_cast<double>(static_cast<float>(s)));
    expect += buf;
  }
  // The fixture appends "marathon" to documents whose number is divisible by 5, and 50 / 5 = 10.
  // Each holds it once, so all ten scores are equal.
  EXPECT_EQ(want.size(), 10u);
  // Equal scores come out in heap order; compare as line sets plus count.
  auto lines = [](const std::string& s) {
    std::multiset<std::string> out;
    size_t p = 0;
    for (size_t nl; (nl = s.find('\n', p)) != std::string::npos; p = nl + 1)
      out.insert(s.substr(p, nl - p));
    // The last line has no newline behind it, so the loop doesn't reach it and it is added here.
    out.insert(s.substr(p));
    return out;
  };
  EXPECT_EQ(lines(listing), lines(expect));

  // Constraint groups: every result carries a term of each group.
  index_query_own q(new_index_query());
  index_search_options o;
  index_search_state st;
  // "stone" is the ranking group, the other two are constraints. A result holds stone as well,
  // since documents become candidates through the postings of the ranked terms.
  run_index_search(&st, "stone AND city AND red blue", x, &o, q.get());
  for (uint32_t i = 0; i < st.nb_results; ++i) {
    const auto& c = f.counts[st.docs[i]];
    EXPECT_TRUE(c.count("city"));
    EXPECT_TRUE(c.count("red") || c.count("blue"));
    EXPECT_TRUE(c.count("stone"));
  }
  // The count is needed next to the checks above: those would also pass if the search returned too
  // few documents.
  uint32_t expected = 0;
  for (const auto& c : f.counts)
    expected += c.count("stone") && c.count("city") && (c.count("red") || c.count("blue")) ? 1 : 0;
  EXPECT_EQ(st.nb_results, expected);

  // Normalising: the best becomes best / (best + 1).
  index_search_state plain, norm;
  run_index_search(&plain, "stone alpha", x, &o, q.get());
  o.normalise = 1;
  run_index_search(&norm, "stone alpha", x, &o, q.get());
  // This has to stop the test when nothing was found, because the next lines read scores[0].
  ASSERT_GT(plain.nb_results, 0u);
  // A best score of 3 becomes 3 / 4 = 0.75, so the result stays below 1 however high the score is.
  EXPECT_NEAR(norm.scores[0], plain.scores[0] / (plain.scores[0] + 1), 1e-6);
  EXPECT_LT(norm.scores[0], 1.0f);

  // Deleted documents never score.
  x->docs->deleted.assign(x->docs->nb_docs, '\0');
  x->docs->deleted.mut(plain.docs[0]) = 1;
  o.normalise = 0;
  index_search_state del;
  run_index_search(&del, "stone alpha", x, &o, q.get());
  EXPECT_EQ(std::count(del.docs.begin(), del.docs.end(), plain.docs[0]), 0);
  // The index is shared with the other tests, so the mark must go before the next search,
  // including the ones just below.
  x->docs->deleted.clear();

  // Plus-minus ranking leaves out the marked term.
  std::string a, b;
  search_index_terms(&a, "stone -alpha", x);
  search_index(&b, "stone", x);
  EXPECT_EQ(a, b);
}

TEST(Constraints, GroupTestsAgreeWithTheDocuments) {
  search_fixture& f = fixture();
  mv_index* x = f.index.get();
  index_search_own r(new_index_search());
  // "x" fills the place of the ranking group and is not tested. The constraints are river or tree,
  // and fish.
  parse_index_search_groups(r.get(), "x AND river tree AND fish", x, nullptr);
  std::string marks;
  // The marks hold one character per document, 'x' where all constraint groups are met, and must
  // agree with the test of single documents.
  mark_group_intersection(&marks, r.get(), x);
  for (uint32_t d = 0; d < f.counts.size(); ++d) {
    const auto& c = f.counts[d];
    const bool want = (c.count("river") || c.count("tree")) && c.count("fish");
    EXPECT_EQ(doc_in_groups(d, r.get(), x), want ? 1 : 0) << d;
    EXPECT_EQ(marks[d] == 'x', want) << d;
  }
}

// The streaming test over increasing documents agrees with the full test,
// with and without addition postings; documents skipped between calls do
// not matter.
TEST(Constraints, StreamingTestAgreesWithTheFullTest) {
  search_fixture& f = fixture();
  mv_index* x = f.index.get();
  std::vector<uint32_t> buffer;
  // Step 3 leaves out documents between calls, so the streaming test must move over postings it
  // was never asked about.
  for (uint32_t step : {1u, 3u}) {
    // The two streaming functions keep their place in the search they are given, so each gets its
    // own, and a new pair is made for each step because the documents start again at 0. The full
    // tests run on r too and must not disturb that place.
    index_search_own r(new_index_search());
    parse_index_search_groups(r.get(), "x AND river tree AND fish", x, nullptr);
    index_search_own s(new_index_search());
    parse_index_search_groups(s.get(), "x AND river tree AND fish", x, nullptr);
    for (uint32_t d = 0; d < f.counts.size(); d += step) {
      const int want = doc_in_groups_into(d, r.get(), x, &buffer);
      EXPECT_EQ(want, doc_in_groups(d, r.get(), x));
      EXPECT_EQ(advance_groups_to_doc(d, r.get(), x), want) << d;
      EXPECT_EQ(advance_groups_to_doc_aux(d, s.get(), x), want) << d;  // no additions
    }
  }
  // Addition postings of "fish" in ".tdp": documents 1 and 48 gain it.
  const uint32_t fish = f.id("fish");
  std::vector<uint32_t> words;
  // An addition posting takes three values here: the document, a count of 1 and a 0. Documents are
  // written in rising order, as the streaming test moves forward through them.
  for (uint32_t d : {1u, 48u}) words.insert(words.end(), {d, 1, 0});
  FILE* tdp = std::tmpfile();
  ASSERT_NE(tdp, nullptr);
  write_u32_array(tdp, words.data(), words.size());
  // C requires a flush or a seek between writing a stream and reading from it.
  std::fflush(tdp);
  x->tdp_file = tdp;
  x->tdp_present = 1;
  x->tdp_max_term = x->max_term;
  // The arrays need an entry for each term up to tdp_max_term. The frequencies other than that of
  // fish stay 0, meaning no additions, so their position 0 is of no effect; for fish, position 0
  // is the true start of its postings.
  x->tdp_ft.assign(x->max_term + 1u, 0);
  x->tdp_pos.assign(x->max_term + 1u, 0);
  x->tdp_ft[fish] = 2;
  // A new search is needed: the earlier ones have already moved to the end of the documents, and
  // this pass starts at 0 again.
  index_search_own r(new_index_search());
  parse_index_search_groups(r.get(), "x AND river tree AND fish", x, nullptr);
  for (uint32_t d = 0; d < f.counts.size(); ++d) {
    const auto& c = f.counts[d];
    const bool has_fish = c.count("fish") || d == 1 || d == 48;
    const int want = (c.count("river") || c.count("tree")) && has_fish;
    EXPECT_EQ(advance_groups_to_doc_aux(d, r.get(), x), want) << d;
  }
  // The additions are taken out of the shared index before the file is closed, so that it never
  // holds a pointer to a closed stream.
  x->tdp_present = 0;
  x->tdp_file = nullptr;
  x->tdp_ft.clear();
  x->tdp_pos.clear();
  fclose_file(tdp);
}

TEST(PhraseCheck, ReadsOnlyRegularFilesUnderTheRoot) {
  temp_folder dir;
  const std::string root = dir / "root";
  std::filesystem::create_directory(root);
  std::ofstream(root + "/doc.txt") << "The New York City marathon";
  std::ofstream(root + "/empty.txt");
  std::ofstream(dir / "outside.txt") << "secret words";
  ranked_request rr;
  phrase_source src{root, 1 << 20};
  // A request without phrases has nothing to miss, so the document passes. The result is 1 for
  // pass and 0 when a document was read and lacks a phrase.
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/doc.txt").c_str(), rr, src), 1);
  rr.phrases = {"New York"};  // capital letters match lower-cased content
  // The address ends at the newline; the "x" behind it does not belong to the file name.
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/doc.txt\nx").c_str(), rr, src), 1);
  // All phrases must occur: "york city" does, "boston" doesn't, so the result is 0. These phrases
  // stay set for the calls below, where a 1 therefore means that the file was not read.
  rr.phrases = {"york city", "boston"};
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/doc.txt").c_str(), rr, src), 0);
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/missing.txt").c_str(), rr, src), 1);
  // An empty file can be read and holds no phrase, which gives 0; the missing file above can't be
  // judged and passes.
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/empty.txt").c_str(), rr, src), 0);
  EXPECT_EQ(check_url_document_phrases("title=x", rr, src), 1);
  // Outside the root, through "..", a directory or beyond the cap: not read.
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/../outside.txt").c_str(), rr, src), 1);
  EXPECT_EQ(check_url_document_phrases(("url=" + root).c_str(), rr, src), 1);
  // The cap of 4 bytes is smaller than doc.txt, so the same file that gave 0 above now gives 1.
  phrase_source small{root, 4};
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/doc.txt").c_str(), rr, small), 1);
  phrase_source none{};
  EXPECT_EQ(check_url_document_phrases(("url=" + root + "/doc.txt").c_str(), rr, none), 1);
}

// In-memory lists against the standard algorithms over random postings of
// widths 1 to 3.
TEST(TermLists, MemoryListsAgainstStandardAlgorithms) {
  for (uint32_t width = 1; width <= 3; ++width) {
    const inverted inv = random_inverted(12, 300, 40 + width);
    mv_index_own x(new_mv_index());
    fill_index(x.get(), inv, width);
    std::mt19937 rng(width);
    for (int round = 0; round < 30; ++round) {
      std::vector<uint32_t> terms;
      // One to four terms are drawn, and a term may come twice. The intersection is not changed by
      // a repeat, while the merged list then holds its documents twice.
      for (uint32_t k = 0, n = 1 + rng() % 4; k < n; ++k) terms.push_back(rng() % 12);
      std::vector<uint32_t> all, common;
      bool first = true;
      for (uint32_t t : terms) {
        std::vector<uint32_t> docs;
        if (inv.count(t))
          for (const posting& p : inv.at(t)) docs.push_back(p.doc);
        all.insert(all.end(), docs.begin(), docs.end());
        // The first list is taken as it is; intersecting it with the empty start value would leave
        // nothing in any round.
        if (first) {
          common = docs;
        } else {
          std::vector<uint32_t> both;
          std::set_intersection(common.begin(), common.end(), docs.begin(), docs.end(),
                                std::back_inserter(both));
          common = both;
        }
        first = false;
      }
      std::sort(all.begin(), all.end());
      // The merged list ends with the largest 32-bit value as its end mark and keeps duplicates.
      // The merge returns 0 whatever it wrote, so its length must be taken from the vector.
      all.push_back(4294967295u);
      std::vector<uint32_t> got;
      EXPECT_EQ(intersect_memory_lists(&got, terms, x.get()), common.size());
      EXPECT_EQ(got, common);
      EXPECT_EQ(merge_memory_lists(&got, terms, x.get()), 0u);
      EXPECT_EQ(got, all);
    }
    // The old 7 shows that the output is emptied even when no terms are given.
    std::vector<uint32_t> got{7};
    EXPECT_EQ(intersect_memory_lists(&got, {}, x.get()), 0u);
    EXPECT_TRUE(got.empty());
  }
}

// Candidate lists: copy, scale and the merge by representative document,
// where one group or one representative makes one entry.
TEST(CandidateLists, CopyScaleAndMerge) {
  auto list = [](std::vector<uint32_t> docs, std::vector<double> scores, std::vector<uint32_t> reps,
                 std::vector<uint32_t> matched) {
    candidate_list* l = new_candidate_list(8);
    for (uint32_t i = 0; i < docs.size(); ++i) set_candidate(l, i, docs[i], scores[i]);
    l->representative = reps;
    l->matched = matched;
    return l;
  };
  candidate_list* a = list({10, 20, 30}, {1, 2, 3}, {100, 200, 300}, {1, 1, 2});
  candidate_list* b = list({20, 25, 40}, {5, 6, 7}, {150, 250, 300}, {1, 2, 1});
  candidate_list* t = new_candidate_list(8);
  // Group 20 joins (representative of the first kept); representative 300
  // joins groups 30 and 40.
  ASSERT_EQ(merge_candidate_lists(t, a, 3, b, 3), 4u);
  EXPECT_EQ(t->docs, (std::vector<uint32_t>{10, 20, 25, 30}));
  EXPECT_EQ(t->representative, (std::vector<uint32_t>{100, 200, 250, 300}));
  // Document 20 stands in both lists and gets 2 + 5 = 7. Documents 30 and 40 share representative
  // 300, so they become one entry under 30, the document of the first list, with 3 + 7 = 10. The
  // matched counts add up the same way: 1 + 1 = 2 and 2 + 1 = 3.
  std::vector<double> want{1, 7, 6, 10};
  EXPECT_EQ(t->scores, want);
  EXPECT_EQ(t->matched, (std::vector<uint32_t>{1, 2, 2, 3}));
  // Nothing shared: ordered by representative; the rest of a list follows.
  candidate_list* c = list({1, 2}, {1, 1}, {5, 50}, {1, 1});
  candidate_list* d = list({3}, {1}, {20}, {1});
  ASSERT_EQ(merge_candidate_lists(t, c, 2, d, 1), 3u);
  // The order follows the representatives 5, 20 and 50, not the documents, which stand as 1, 3, 2.
  EXPECT_EQ(t->representative, (std::vector<uint32_t>{5, 20, 50}));
  // With a count of 0 the second list adds nothing although it holds an entry; the counts passed
  // in decide, not the vectors.
  ASSERT_EQ(merge_candidate_lists(t, c, 2, d, 0), 2u);
  copy_candidate_list(t, a, 2);
  EXPECT_EQ(t->docs, (std::vector<uint32_t>{10, 20}));
  EXPECT_EQ(t->representative, (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(t->term_match, a->term_match);
  // The count 1 limits the scaling to the first entry: 1 becomes 2.5 and the 2 behind it stays.
  scale_candidate_scores(t, 1, 2.5);
  EXPECT_EQ(t->scores, (std::vector<double>{2.5, 2}));
  for (candidate_list* l : {a, b, c, d, t}) free_candidate_list(l);
}

TEST(TermLists, PhrasesAndWordsAgainstAScanOfTheDocuments) {
  search_fixture& f = fixture();
  mv_index* x = f.index.get();
  // Brute force: documents where the words stand one after the other.
  auto scan = [&](const std::vector<std::string>& ph) {
    std::vector<uint32_t> out;
    for (uint32_t d = 0; d < f.words.size(); ++d) {
      const auto& w = f.words[d];
      // The size is added on the left because subtracting it from a shorter document's word count
      // would wrap. After the first match the scan leaves the document, so each one is listed
      // once, in rising order.
      for (size_t i = 0; i + ph.size() <= w.size(); ++i)
        if (std::equal(ph.begin(), ph.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) {
          out.push_back(d);
          break;
        }
    }
    return out;
  };
  // The pairs cover order ("alpha beta" against "beta alpha"), a word that must follow itself, and
  // a phrase of one word. "City New" stands in no document, since the fixture writes "City" just
  // before "marathon", so an empty list is expected.
  const std::vector<std::vector<std::string>> phrases = {
      {"alpha", "beta"},        {"beta", "alpha"}, {"New", "York", "City"}, {"alpha", "alpha"},
      {"red", "blue", "green"}, {"stone"},         {"City", "New"}};
  for (const auto& ph : phrases) {
    std::vector<uint32_t> ids, got;
    for (const std::string& w : ph) ids.push_back(f.id(w.c_str()));
    phrase_docs(&got, ids, x);
    EXPECT_EQ(got, scan(ph)) << ph[0];
  }
  // Words and phrases united; an unknown word drops its phrase only.
  std::vector<uint32_t> got, want;
  eval_query_text(&got, nullptr, "stone \"alpha beta\" \"alpha nosuch\"", x);
  union_doc_lists(&want, scan({"stone"}), scan({"alpha", "beta"}));
  EXPECT_EQ(got, want);
  parsed_query q;
  // A quoted part inside a word doesn't split it: "sto" and "ne" join to "stone". The last quote
  // is never closed, and its words still form a phrase up to the end of the text.
  split_query_text(&q, "sto\"alpha\"ne \"beta gamma", x);
  EXPECT_EQ(q.plain, (std::vector<uint32_t>{f.id("stone")}));
  ASSERT_EQ(q.phrases.size(), 2u);
  EXPECT_EQ(q.phrases[1], (std::vector<uint32_t>{f.id("beta"), f.id("gamma")}));
  std::string listing;
  EXPECT_EQ(search_query_text(&listing, "nosuch", x), 0u);
  // Unlike search_index, this search leaves the listing empty when nothing is found.
  EXPECT_EQ(listing, "");
  // Under a mask.
  std::string mask(50, '\0');
  mask[want.front()] = 1;
  eval_query_text(&got, &mask, "stone \"alpha beta\"", x);
  EXPECT_EQ(got, (std::vector<uint32_t>{want.front()}));
  // One step of the union, into the list itself or into another.
  std::vector<uint32_t> list = scan({"stone"}), scratch, united;
  // The result goes to united while list stays the input. scratch is left with the documents of
  // the phrase itself, before the union.
  EXPECT_EQ(add_phrase_docs(&united, &scratch, list, nullptr, {f.id("alpha"), f.id("beta")}, x),
            want.size());
  EXPECT_EQ(united, want);
  EXPECT_EQ(scratch, scan({"alpha", "beta"}));
  list = scan({"alpha", "beta"});
  // Here the output is also the input list, so the union must not overwrite entries that it has
  // yet to read.
  EXPECT_EQ(add_term_docs(&list, &scratch, list, nullptr, f.id("stone"), x), want.size());
  EXPECT_EQ(list, want);
  std::vector<uint32_t> masked;
  for (uint32_t d : scan({"stone"}))
    if (mask[d]) masked.push_back(d);
  EXPECT_EQ(add_term_docs(&list, &scratch, {}, &mask, f.id("stone"), x), masked.size());
  EXPECT_EQ(list, masked);

  std::vector<uint32_t> merged;
  // At width 2 the postings are (3, 1) and (7, 2), and the addition is (3, 4). Document 3 exists
  // already, so its count becomes 1 + 4 = 5 and there are still two postings.
  EXPECT_EQ(merge_addition_postings(&merged, {3, 1, 7, 2}, 2, {3, 4}, 1, 2), 2u);
  EXPECT_EQ(merged, (std::vector<uint32_t>{3, 5, 7, 2}));
}

// Six documents (external ids 100..) and an auxiliary index of three (200..)
// with types, boolean lists of terms 7 and 8, and postings of term 3.
struct list_filter_fixture {
  mv_index_own x{new_mv_index()};
  mv_index_own aux{new_mv_index()};
  list_filter_fixture() {
    auto fill = [](mv_index* i, uint32_t n, uint32_t base, const std::string& types,
                   const std::vector<std::vector<uint32_t>>& lists, uint32_t date) {
      i->docs = new_idocs(n);
      idocs* t = i->docs;
      // The table leads from an external id back to the index of the document: 103 gives 3 in the
      // main index and 201 gives 1 in the auxiliary one.
      t->id_table = new_g_hash_long(10);
      t->has_extern_ids = 1;
      for (uint32_t d = 0; d < n; ++d) {
        add_document_idocs(t, nullptr, date + d);
        t->extern_long_id.push_back(base + d);
        add_g_hash_long(t->id_table, base + d, d);
      }
      t->doc_types = types;
      // The lists are rebuilt by hand after the documents are added. Lists {7}, {7, 8} and {} give
      // the terms 7, mark, 7, 8, mark, mark and the starts 0, 2 and 5; the mark keeps a list from
      // running into the next one.
      t->list_starts.clear();
      t->doc_terms.clear();
      for (const auto& l : lists) {
        t->list_starts.push_back(static_cast<uint32_t>(t->doc_terms.size()));
        t->doc_terms.append(l.data(), l.size());
        t->doc_terms.push_back(MV_NONE);
      }
      t->term_flags.assign(10, '\0');
      // Terms 7 and 8 are flagged as boolean, so they are answered from the lists; term 3 has no
      // flag and needs postings.
      t->term_flags.mut(7) = t->term_flags.mut(8) = 1;
    };
    // The length is passed with the text because the types contain zero bytes, which would
    // otherwise end the string at once.
    fill(x.get(), 6, 100, std::string("\0\1\0\1\0\1", 6), {{7}, {7, 8}, {}, {8}, {7}, {}},
         20090101);
    fill(aux.get(), 3, 200, std::string("\1\1\0", 3), {{7}, {}, {7}}, 20100101);
    inverted inv;
    inv[3] = {{1, 1, 0, 0}, {2, 1, 0, 0}, {4, 1, 0, 0}};
    inv[8] = {};
    fill_index(x.get(), inv, 2);
    fill_index(aux.get(), inverted{{0, {}}}, 2);
    set_aux_mv_index(x.get(), aux.get());
  }
};

TEST(ResultLists, FilterDocListByTypesAndCategories) {
  list_filter_fixture f;
  // 105, 101, 104 and 100 belong to the main index, 201 and 200 to the auxiliary one, and 300 to
  // neither, so it must drop out. The scores rise with the position, which shows that each stays
  // with its id.
  const std::vector<uint32_t> ids = {105, 101, 201, 104, 300, 100, 200};
  const std::vector<float> scores = {1, 2, 3, 4, 5, 6, 7};
  struct filter_case {
    std::vector<uint32_t> categories, types, want_ids;
    std::vector<float> want_scores;
  };
  // In the first row 101 and 200 have type 1 and list term 7; 105 and 201 have the type but an
  // empty list. In the third row term 3 forces the use of postings, which hold documents 1, 2 and
  // 4, and of these just 104 is both given and of type 0. Without categories or without types
  // nothing passes.
  const std::vector<filter_case> cases = {
      // Boolean categories: the lists, in the given order (aux documents too).
      {{7}, {1}, {101, 200}, {2, 7}},
      {{8, 7}, {0, 1}, {101, 104, 100, 200}, {2, 4, 6, 7}},
      // A category that is no boolean term: the postings, by document.
      {{7, 3}, {0}, {104}, {4}},
      {{3}, {0, 1}, {101, 104}, {2, 4}},
      {{7}, {}, {}, {}},
      {{}, {1}, {}, {}},
  };
  for (const filter_case& c : cases) {
    std::vector<uint32_t> got_ids;
    std::vector<float> got_scores;
    const uint32_t n = filter_doc_list(&got_ids, &got_scores, ids.data(), scores.data(),
                                       static_cast<uint32_t>(ids.size()), c.categories.data(),
                                       static_cast<uint32_t>(c.categories.size()), c.types.data(),
                                       static_cast<uint32_t>(c.types.size()), f.x.get());
    EXPECT_EQ(n, c.want_ids.size());
    EXPECT_EQ(got_ids, c.want_ids);
    EXPECT_EQ(got_scores, c.want_scores);
  }
}

TEST(ResultLists, MergeCandidatesByScoreThroughTheHeap) {
  list_filter_fixture f;
  index_search_state a, b, out;
  a.nb_results = 2;
  a.docs = {0, 2};
  a.scores = {5, 1};
  a.estimate = 2;
  a.trace.contributions = {1};
  a.trace.contrib_docs = {{100}};
  a.trace.contrib_rels = {{5}};
  b.nb_results = 1;
  b.docs = {1};
  b.scores = {3};
  b.estimate = 4;
  b.trace.contributions = {2};
  b.trace.contrib_docs = {{201, 202}};
  b.trace.contrib_rels = {{3, 1}};
  index_query_own q(new_index_query());
  // Room for two results keeps the scores 5 and 3 and drops 1. Document 1 of the second list
  // becomes 6 + 1 = 7, as the main index has 6 documents, and its external id 201 comes from the
  // auxiliary index. It carries the later date, so direction 1 puts it last and direction 2 first.
  struct merge_case {
    uint32_t direction;
    std::vector<uint32_t> docs, ids;
  };
  // Direction 0: the heap's pop order (ascending score); 1 and 2 by the
  // dates of the table that holds each document.
  for (const merge_case& c : std::vector<merge_case>{
           {0, {7, 0}, {201, 100}}, {1, {0, 7}, {100, 201}}, {2, {7, 0}, {201, 100}}}) {
    index_search_options o;
    o.max_results = 2;
    o.date_direction = c.direction;
    EXPECT_EQ(merge_candidates_by_score(&out, a, b, q.get(), 6, &o, f.x.get(), f.aux.get(), 1), 2u);
    EXPECT_EQ(out.docs, c.docs);
    EXPECT_EQ(out.ext_ids, c.ids);
    // The estimates of both inputs are added, 2 + 4, and not cut to the two results kept.
    EXPECT_EQ(out.estimate, 6u);
  }
  // out went through three merges, yet the contribution is 1 + 2 = 3 and not a multiple: each
  // merge starts its output afresh. The documents and scores of the traces are joined, first list
  // first.
  EXPECT_EQ(out.trace.contributions, std::vector<uint32_t>{3});
  EXPECT_EQ(out.trace.contrib_docs[0], (std::vector<uint32_t>{100, 201, 202}));
  EXPECT_EQ(out.trace.contrib_rels[0], (std::vector<float>{5, 3, 1}));
}

// The posting seek of the scoring walk: postings of (document, count),
// from a given index on.
TEST(IndexSearchSeek, NextPostingAtOrAfter) {
  const std::vector<uint32_t> postings = {2, 1, 5, 3, 9, 1};
  struct row {
    uint32_t from, document, want;
  };
  // from counts postings, not values, and the documents are 2, 5 and 9. A search for 6 from
  // posting 1 passes 5 and gives 2. One for 0 from posting 2 gives 2 at once, as it never goes
  // back, and a start at 3 is already past the end.
  const std::vector<row> rows = {{0, 0, 0},        {0, 2, 0}, {0, 3, 1},       {0, 9, 2},
                                 {0, 10, MV_NONE}, {2, 0, 2}, {3, 0, MV_NONE}, {1, 6, 2}};
  for (const row& r : rows)
    EXPECT_EQ(mvidx_detail::next_posting_at_or_after(postings.data(), 2, 3, r.from, r.document),
              r.want)
        << r.from << " " << r.document;
}

}  // namespace
