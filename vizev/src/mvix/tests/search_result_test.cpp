// Boolean searches sent as request text, ordered by every sort method the
// boolean search supports, against a brute-force ordering of the
// collection's text; merges of part results; time sampling, alerts, query
// mapping and dump files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvix/search/doc_filter.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_request_test::bsearch_line;
using search_request_test::harness;
using search_test::collection;

// Per document: an int field "rank" (some -1), a text field "name", x and y.
struct extras {
  // Signed here, but brute_order compares ranks as uint32_t, so -1 becomes 4294967295 and counts
  // as the largest rank.
  std::vector<int32_t> rank;
  std::vector<std::string> name;
  std::vector<float> x, y;
};

// The collection, its index and the per-document columns belong together: entry d of each vector
// in e describes document d of c. The expected orders are computed from these copies, not read
// back from the index.
struct oracle_collection {
  mvix_test::scratch dir;
  collection c;
  extras e;
  // Passed to random_docs, and also the bound of the loop in queries(), which searches for w0 to
  // w5.
  uint32_t words = 6;
};

// Builds the collection on the first call and hands the same object to each later caller. It is
// held by pointer and never deleted, so it lives until the process ends. Tests share it, so a test
// that changed the index or the columns would alter what the others compare against.
oracle_collection& oracle() {
  static oracle_collection* o = [] {
    auto* oc = new oracle_collection;
    // One generator supplies the documents first and the extra columns afterwards, so adding or
    // moving a draw changes all the values drawn after it.
    std::mt19937 rng(search_test::test_seed(66121));
    oc->c.docs = search_test::random_docs(rng, 45, oc->words);
    search_test::build(oc->c, oc->dir, "oracle");
    vix_docs* t = oc->c.index->docs;
    const uint32_t n = t->nb_docs;
    // The infos and their offsets are emptied together and refilled from document 0, which keeps
    // offset d pointing at the text of document d.
    t->infos.clear();
    t->info_offsets.clear();
    for (uint32_t d = 0; d < n; ++d) {
      // Gives -1 to 10. Twelve values over 45 documents must repeat, so the order among equal
      // ranks is exercised too.
      const int32_t rank = static_cast<int32_t>(rng() % 12) - 1;
      // Two letters from five and three choices make at most 15 names, so names are bound to
      // repeat among 45 documents as well.
      const std::string name = std::string(1, static_cast<char>('a' + rng() % 5)) +
                               std::string(1, static_cast<char>('a' + rng() % 3));
      oc->e.rank.push_back(rank);
      oc->e.name.push_back(name);
      // Multiples of 0.25 from 0 to 12.25, which a float holds exactly. Squared plane distances to
      // a point that is itself on this grid are then exact, and equal distances really compare
      // equal.
      oc->e.x.push_back(static_cast<float>(rng() % 50) / 4.0f);
      oc->e.y.push_back(static_cast<float>(rng() % 50) / 4.0f);
      // Must come before the append: the present length is where this document's text will start.
      t->info_offsets.push_back(t->infos.size());
      t->infos += "name=" + name + "\nrank=" + std::to_string(rank) + "\n";
      // Appending a std::string adds no terminator, so it is pushed by hand. "name=ab\nrank=3\n"
      // takes 15 characters and the terminator one more, so the next document starts 16 further
      // on.
      t->infos.push_back('\0');
    }
    t->has_x = t->has_y = 1;
    t->x = oc->e.x;
    t->y = oc->e.y;
    return oc;
  }();
  return *o;
}

// The matching documents of a query and, for a one-word query, the
// occurrences in each document's first matching vdoc.
struct expectation {
  std::string text;
  std::set<uint32_t> docs;
  // Indexed by document number, with 0 for documents that do not match. It stays empty for the
  // other queries, so it must not be read unless one_word is set.
  std::vector<uint32_t> first_count;  // per document; one-word queries only
  bool one_word = false;
};

// Goes through the occurrences of every vdoc. The set keeps a document once however many of its
// vdocs hold the word, and its size is later compared with the result's total.
std::set<uint32_t> word_docs(const collection& c, const std::string& w) {
  std::set<uint32_t> out;
  for (const auto& v : c.vdocs)
    for (const auto& o : v.occ)
      if (o.word == w) out.insert(v.document);
  return out;
}

expectation word_query(const collection& c, const std::string& w) {
  expectation e{"^" + w + "^", word_docs(c, w), std::vector<uint32_t>(c.docs.size(), 0), true};
  // The vdocs are scanned in stored order and the scan stops at the first one that holds the word.
  // If a document's vdocs hold it 0, 2 and 3 times, first_count is 2, neither the sum nor the
  // maximum.
  for (uint32_t d : e.docs)
    for (const auto& v : c.vdocs) {
      if (v.document != d) continue;
      const auto n = static_cast<uint32_t>(
          std::count_if(v.occ.begin(), v.occ.end(), [&](const auto& o) { return o.word == w; }));
      if (n > 0) {
        e.first_count[d] = n;
        break;
      }
    }
  return e;
}

// Nine queries: one for each of the six words, an AND, an OR and a tag. The last three leave
// one_word false, which makes brute_order decline the methods that sort by occurrence counts.
std::vector<expectation> queries(const oracle_collection& o) {
  std::vector<expectation> out;
  for (uint32_t k = 0; k < o.words; ++k) out.push_back(word_query(o.c, "w" + std::to_string(k)));
  const std::set<uint32_t> a = word_docs(o.c, "w1"), b = word_docs(o.c, "w2");
  // The AND starts empty and receives the documents found in both sets; the OR starts as a copy of
  // the first set and has the second added.
  expectation both{"(AND, ^w1^, ^w2^)", {}, {}, false}, any{"(OR, ^w1^, ^w2^)", a, {}, false};
  for (uint32_t d : a)
    if (b.count(d)) both.docs.insert(d);
  any.docs.insert(b.begin(), b.end());
  // Matched against the documents' kw lists instead of word occurrences, so this query checks a
  // different source than the word queries do.
  expectation red{"_tag=\"red\"", {}, {}, false};
  for (uint32_t d = 0; d < o.c.docs.size(); ++d)
    for (const std::string& k : o.c.docs[d].kw)
      if (k == "red") red.docs.insert(d);
  out.push_back(both);
  out.push_back(any);
  out.push_back(red);
  return out;
}

// The brute-force order of method m over the matching documents (ties to
// the larger document number), or empty when m needs relevances and the
// query is not one word.
std::vector<uint32_t> brute_order(const oracle_collection& o, const expectation& q, uint32_t m,
                                  float lx, float ly) {
  const auto date = [&](uint32_t d) { return o.c.docs[d].date; };
  const auto rank = [&](uint32_t d) { return static_cast<uint32_t>(o.e.rank[d]); };
  // The square root is left out because it does not change which of two distances is smaller.
  const auto plane = [&](uint32_t d) {
    const float dx = o.e.x[d] - lx, dy = o.e.y[d] - ly;
    return static_cast<double>(dx * dx + dy * dy);
  };
  // Calls the search library's own distance function, so method 26 is checked for its ordering by
  // that distance and not for the formula itself.
  const auto sphere = [&](uint32_t d) {
    return sphere_distance_doc_filter(o.e.x[d], o.e.y[d], lx, ly);
  };
  // Keys compared in order, larger first; the document number last.
  std::function<std::vector<double>(uint32_t)> keys;
  // Each case returns a key vector, and vectors compare lexicographically, so a second key matters
  // only when the first is equal. Since larger keys come first, ascending methods negate their
  // key.
  switch (m) {
    case 0:
    case 3:
      keys = [&](uint32_t d) { return std::vector<double>{double(date(d))}; };
      break;
    case 1:
    case 4:
      keys = [&](uint32_t d) { return std::vector<double>{-double(date(d))}; };
      break;
    case 2:
    case 25:  // one word: presence 1 everywhere
      keys = [&](uint32_t d) { return std::vector<double>{double(q.first_count[d])}; };
      break;
    case 5:
      // Empty vectors are always equal, so the larger document number alone decides.
      keys = [](uint32_t) { return std::vector<double>{}; };
      break;
    case 6:
      keys = [&](uint32_t d) { return std::vector<double>{double(rank(d))}; };
      break;
    case 7:
      // The rank is widened to double before it is negated; negating the uint32_t itself would
      // wrap around.
      keys = [&](uint32_t d) { return std::vector<double>{-double(rank(d))}; };
      break;
    // Names are strings and do not fit the numeric keys. keys stays empty here, so the comparison
    // below has to branch on the method before it calls keys; calling an empty std::function
    // throws.
    case 8:
    case 9:
      break;
    case 21:
      keys = [&](uint32_t d) { return std::vector<double>{-plane(d)}; };
      break;
    case 22:
      keys = [&](uint32_t d) { return std::vector<double>{double(rank(d)), double(date(d))}; };
      break;
    case 23:
      keys = [&](uint32_t d) {
        return std::vector<double>{double(rank(d)), double(q.first_count[d])};
      };
      break;
    case 26:
      keys = [&](uint32_t d) { return std::vector<double>{-sphere(d)}; };
      break;
    default:
      return {};
  }
  // The caller tells this empty answer from a query without matches by looking at q.docs.
  if ((m == 2 || m == 23 || m == 25) && !q.one_word) return {};
  std::vector<uint32_t> docs(q.docs.begin(), q.docs.end());
  std::sort(docs.begin(), docs.end(), [&](uint32_t a, uint32_t b) {
    if (m == 8 || m == 9) {
      // Method 8 sorts names descending and method 9 ascending. For "cb" against "ab" the
      // comparison is true: equal to (m == 8) for method 8, so "cb" goes first, and unequal for
      // method 9, so "ab" does.
      if (o.e.name[a] != o.e.name[b]) return (o.e.name[a] > o.e.name[b]) == (m == 8);
      return a > b;
    }
    const std::vector<double> ka = keys(a), kb = keys(b);
    if (ka != kb) return ka > kb;
    // Document numbers are distinct, so no two documents tie and the unstable std::sort still
    // gives one definite order.
    return a > b;
  });
  return docs;
}

TEST(SearchResult, EveryBooleanMethodAgainstBruteForce) {
  oracle_collection& o = oracle();
  ASSERT_NE(o.c.index, nullptr);
  // These numbers and the text in loc must name the same point, since the request uses the text
  // and the reference uses the floats.
  const float lx = 3.5f, ly = 7.25f;
  const std::string loc = "LOC_X=3.5 LOC_Y=7.25 ";
  harness h;
  for (const expectation& q : queries(o)) {
    for (uint32_t m : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 21u, 22u, 23u, 24u, 25u, 26u}) {
      const std::string stfd = m >= 6 && m <= 7     ? "rank"
                               : m >= 8 && m <= 9   ? "name"
                               : m >= 22 && m <= 23 ? "rank"
                                                    : "";
      // The limits run from a single document to more than the collection's 45, so both cut and
      // complete result lists are compared.
      for (uint32_t to : {0u, 3u, 9u, 200u}) {
        const std::string text =
            bsearch_line(q.text, m, 0, to, m == 21 || m == 26 ? loc : "", stfd);
        SCOPED_TRACE(text);
        ASSERT_EQ(h.bsearch(text, o.c.index.get()), 1);
        const vix_result* r = h.c->result;
        // The total counts every match, even when the limit keeps fewer documents.
        EXPECT_EQ(r->total, q.docs.size());
        // TO is inclusive: with to = 3 at most four documents are kept, and a query with two
        // matches gives two.
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(q.docs.size()), to + 1);
        ASSERT_EQ(r->document_count, n);
        const std::vector<uint32_t> got(r->documents.begin(), r->documents.begin() + n);
        for (uint32_t i = 0; i < n; ++i) {
          EXPECT_EQ(r->urls[i], "doc" + std::to_string(got[i]));
          EXPECT_EQ(r->dates[i], o.c.docs[got[i]].date);
          EXPECT_EQ(r->counts[i], 1u);
        }
        // No particular order is expected of method 24. The documents must only match the query
        // and be distinct, which the size of the set shows.
        if (m == 24) {
          for (uint32_t d : got) EXPECT_TRUE(q.docs.count(d)) << d;
          EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), n);
          continue;
        }
        const std::vector<uint32_t> want = brute_order(o, q, m, lx, ly);
        if (want.empty() && !q.docs.empty()) continue;  // relevance methods on several words
        // The reference orders all the matches, so its first n entries are what a limited request
        // must return.
        EXPECT_EQ(got, std::vector<uint32_t>(want.begin(), want.begin() + n)) << "method " << m;
        // Stops at the first wrong combination; otherwise one fault could repeat through hundreds
        // of request texts.
        if (HasFailure()) return;
      }
    }
  }
}

TEST(SearchResult, UnsupportedMethodsAndMissingLocations) {
  oracle_collection& o = oracle();
  vizev_testing::recording_handler rec;
  harness h;
  for (uint32_t m : {10u, 12u, 16u, 20u}) {
    // A marker value: finding it again afterwards shows that neither reading the request nor the
    // declined run touched the total.
    h.c->result->total = 12345;
    ASSERT_EQ(h.read(bsearch_line("^w1^", m), o.c.index.get()), 1) << m;
    // The request is read and run in separate steps here, because reading succeeds for these
    // methods and only the run returns 0. No message is recorded for them.
    EXPECT_EQ(run_bsearch_one_vix(h.c->result, h.c->request, o.c.index.get(), h.c), 0) << m;
    EXPECT_EQ(h.c->result->total, 12345u) << m;
    EXPECT_EQ(bsearch_supports_sort_method(m), 0) << m;
  }
  EXPECT_EQ(rec.count(), 0u);
  // A number that names no method at all is refused as the request is read.
  for (uint32_t m : {27u, 99u}) {
    EXPECT_EQ(h.read(bsearch_line("^w1^", m), o.c.index.get()), 0) << m;
    EXPECT_EQ(bsearch_supports_sort_method(m), 0) << m;
  }
  for (uint32_t m : {21u, 26u}) {
    // Cleared on each pass so that the message found below comes from this request and not from
    // the previous method.
    rec.clear();
    // Only LOC_Y is given; half a location is not enough for either distance method.
    EXPECT_EQ(h.bsearch(bsearch_line("^w1^", m, 0, 9, "LOC_Y=2 "), o.c.index.get()), 0);
    EXPECT_TRUE(
        rec.saw(MV_ERROR, "ERROR CODE 43897560: this sort method is not supported for the index"));
    EXPECT_EQ(h.c->result->document_count, 0u);
  }
  // TO=9 keeps ten documents whatever FROM is.
  const std::string any = "(OR, ^w0^, ^w1^, ^w2^, ^w3^)";
  for (uint32_t from : {0u, 5u, 9u}) {
    ASSERT_EQ(h.bsearch(bsearch_line(any, 3, from, 9), o.c.index.get()), 1);
    // Guards the next check: with fewer than ten matches the count would be short for a reason
    // unrelated to FROM.
    ASSERT_GE(h.c->result->total, 10u);
    EXPECT_EQ(h.c->result->document_count, 10u) << from;
  }
}

TEST(SearchResult, TimeSamplesKeepTheirOwnLabels) {
  // Every day of two years, one of them a leap year: distinct counters per
  // day and per month, and each counter's label is the date it counts.
  std::set<uint32_t> days, months;
  // Every month runs to 31, so numbers such as 20210231 are tried although no such day exists.
  // They too must have a counter of their own and come back unchanged as labels.
  for (uint32_t y : {2020u, 2021u})
    for (uint32_t m = 1; m <= 12; ++m)
      for (uint32_t d = 1; d <= 31; ++d) {
        const uint32_t date = y * 10000 + m * 100 + d;
        const uint32_t day = time_sample_number_vix_result(VIX_TIME_DAY, date);
        const uint32_t month = time_sample_number_vix_result(VIX_TIME_MONTH, date);
        EXPECT_EQ(time_sample_label_vix_result(VIX_TIME_DAY, day), date);
        // Month labels carry 00 as the day, and year labels carry 00 for month and day: 20210215
        // gives 20210200 and 20210000.
        EXPECT_EQ(time_sample_label_vix_result(VIX_TIME_MONTH, month), y * 10000 + m * 100);
        EXPECT_EQ(time_sample_label_vix_result(VIX_TIME_YEAR,
                                               time_sample_number_vix_result(VIX_TIME_YEAR, date)),
                  y * 10000);
        days.insert(day);
        if (d == 1) months.insert(month);
      }
  // 744 dates must give 744 different numbers; two dates sharing a counter would make the set
  // smaller.
  EXPECT_EQ(days.size(), 2u * 12 * 31);
  EXPECT_EQ(months.size(), 24u);
  // A boolean search with TIMESAMPLING counts documents per month.
  oracle_collection& o = oracle();
  harness h;
  const std::string text =
      "BSEARCH FROM=0 TO=2 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 QUERY={(OR, ^w0^, ^w1^)} "
      "TIMESAMPLING ENDRQ";
  // TO=2 limits the documents kept, yet the counters compared below cover every matching document.
  ASSERT_EQ(h.bsearch(text, o.c.index.get()), 1);
  const vix_result* r = h.c->result;
  // The request names no unit, so the month is what TIMESAMPLING gives by default here.
  EXPECT_EQ(r->time_unit, VIX_TIME_MONTH);
  std::vector<uint32_t> want;
  std::set<uint32_t> docs = word_docs(o.c, "w0"), w1 = word_docs(o.c, "w1");
  docs.insert(w1.begin(), w1.end());
  for (uint32_t d : docs) {
    const uint32_t n = time_sample_number_vix_result(VIX_TIME_MONTH, o.c.docs[d].date);
    // The vector grows to the highest month number seen, with zeros for months that have no
    // document. If the first number is 3, it becomes {0, 0, 0, 1}; time_bound must equal the final
    // length.
    if (want.size() <= n) want.resize(n + 1, 0);
    ++want[n];
  }
  EXPECT_EQ(r->time_counters, want);
  EXPECT_EQ(r->time_bound, want.size());
}

// A part result holding documents with the given columns.
struct doc_row {
  uint32_t count, date;
  float relevance;
  int32_t integer;
  std::string info;
};

// Returns a new result that the caller has to free; the tests hand it to a parts_deleter. The
// columns are sized before they are written by index.
vix_result* part(const std::vector<doc_row>& rows, uint32_t total) {
  vix_result* r = new_vix_result();
  resize_columns_vix_result(r, static_cast<uint32_t>(rows.size()));
  for (uint32_t i = 0; i < rows.size(); ++i) {
    r->counts[i] = rows[i].count;
    r->dates[i] = rows[i].date;
    r->relevances[i] = rows[i].relevance;
    r->integers[i] = rows[i].integer;
    r->infos[i] = rows[i].info;
    // Row and total together identify a row as long as the parts have different totals: the second
    // row of a part with total 11 is "u1/11". The merge test relies on this to recognise rows.
    r->urls[i] = "u" + std::to_string(i) + "/" + std::to_string(total);
  }
  r->document_count = static_cast<uint32_t>(rows.size());
  r->total = total;
  // collect_parts_vix_result keeps only filled parts, so without this state the rows would be left
  // out of a merge.
  r->state = VIX_RESULT_FILLED;
  return r;
}

// Frees the parts when the scope ends, including when a failed ASSERT returns from the test early.
struct parts_deleter {
  std::vector<vix_result*> parts;
  ~parts_deleter() {
    for (vix_result* p : parts) free_vix_result(p, 0);
  }
};

// Alerts against a reference kept as a list of (name, values) in order of
// first appearance; the record is cleared and refilled so that its kept
// rows are reused.
TEST(SearchResult, AlertsAgainstAReference) {
  vix_alerts* alerts = new_vix_alerts();
  ASSERT_NE(alerts, nullptr);
  struct batch {
    std::vector<std::pair<const char*, const char*>> adds;
    const char* expected;  // null: the reference's text
  } batches[] = {
      {{}, ""},
      {{{"MAPPING", "a"}, {"MAPPING", "b"}, {"SPELLING", "c"}},
       "ALERT=MAPPING\na\nb\nEND_ALERT\nALERT=SPELLING\nc\nEND_ALERT\n"},
      // Fewer alerts than before, in the other order: no old value stays.
      {{{"SPELLING", "d"}}, "ALERT=SPELLING\nd\nEND_ALERT\n"},
      {{{"x", "1"}, {"y", "2"}, {"x", "3"}, {"z", ""}, {"y", "4"}, {"w", "5"}}, nullptr},
      {{{"MAPPING", "e"}, {"y", "6"}}, nullptr},
  };
  // Leftover text shows that write_vix_alerts replaces the string's contents and does not append
  // to them.
  std::string out = "stale";
  for (const batch& b : batches) {
    clear_vix_alerts(alerts);
    std::vector<std::pair<std::string, std::vector<std::string>>> ref;
    for (const auto& [name, value] : b.adds) {
      EXPECT_EQ(add_vix_alert(alerts, name, value), 1);
      auto it = std::find_if(ref.begin(), ref.end(),
                             [&name = name](const auto& e) { return e.first == name; });
      // insert returns an iterator to the new element, so the next line is valid even if the
      // vector reallocated.
      if (it == ref.end()) it = ref.insert(ref.end(), {name, {}});
      it->second.emplace_back(value);
    }
    std::string expected;
    for (const auto& [name, values] : ref) {
      expected += "ALERT=" + name + "\n";
      for (const std::string& v : values) expected += v + "\n";
      expected += "END_ALERT\n";
    }
    if (b.expected != nullptr) {
      // Checks the reference itself against text written by hand, so that an error in building it
      // cannot go unnoticed in these batches.
      EXPECT_EQ(expected, b.expected);
    }
    // Counts distinct names, not additions: the fourth batch adds six values under x, y, z and w,
    // so the count is 4.
    EXPECT_EQ(alerts->count, ref.size());
    write_vix_alerts(&out, alerts);
    EXPECT_EQ(out, expected);
  }
  free_vix_alerts(alerts);
  free_vix_alerts(nullptr);
}

TEST(SearchResult, MergedDisplayValues) {
  harness h;
  parts_deleter own;
  own.parts = {part({}, 0), part({}, 0), part({}, 0)};
  own.parts[0]->display_values = {"xybt-f-v", "g:x"};
  own.parts[0]->display_counts = {3, 1};
  own.parts[1]->display_values = {"xybt-f-v"};
  own.parts[1]->display_counts = {4};
  own.parts[2]->state = VIX_RESULT_RESET;  // not filled: not collected
  own.parts[2]->display_values = {"xybt-f-v"};
  own.parts[2]->display_counts = {100};
  add_vix_alert(own.parts[1]->alerts, "MAPPING", "mapped");
  add_vix_alert(own.parts[0]->alerts, "SPELLING", "spelt");
  vix_result* merged = h.c->result;
  reset_vix_result(merged);
  // The return value is 3 although only two parts are kept: the unfilled one is passed over
  // without ending the collection.
  EXPECT_EQ(collect_parts_vix_result(merged, own.parts.data(), 3), 3u);
  EXPECT_EQ(merged->parts.size(), 2u);
  merge_alerts_vix_result(merged, 10);
  EXPECT_EQ(merged->display_values, (std::vector<std::string>{"g:x", "xybt-f-v"}));
  // Counts of equal values are added, 3 + 4 = 7; the 100 of the unfilled part does not enter.
  EXPECT_EQ(merged->display_counts, (std::vector<uint32_t>{1, 7}));
  std::string alerts;
  write_vix_alerts(&alerts, merged->alerts);
  // The SPELLING alert of the first part does not reach the merged result, while the MAPPING alert
  // of the second does.
  EXPECT_EQ(alerts, "ALERT=MAPPING\nmapped\nEND_ALERT\n");
  // MAXBLN 2 over three values of one field from two parts.
  reset_vix_result(merged);
  // The value b occurs once in each part and sums to 2, behind a with 5 and c with 3, so a limit
  // of 2 drops it.
  own.parts[0]->display_values = {"xybt-f-a", "xybt-f-b"};
  own.parts[0]->display_counts = {5, 1};
  own.parts[1]->display_values = {"xybt-f-c", "xybt-f-b"};
  own.parts[1]->display_counts = {3, 1};
  collect_parts_vix_result(merged, own.parts.data(), 2);
  merge_alerts_vix_result(merged, 2);
  EXPECT_EQ(merged->display_values, (std::vector<std::string>{"xybt-f-a", "xybt-f-c"}));
  EXPECT_EQ(merged->display_counts, (std::vector<uint32_t>{5, 3}));
}

TEST(SearchResult, MergesOrderLikeOneIndex) {
  std::mt19937 rng(search_test::test_seed(66122));
  harness h;
  // Reading alone needs no index. The request serves as a carrier whose sort, limit and field are
  // overwritten for each merge below.
  ASSERT_EQ(h.read(bsearch_line("^alpha^", 3), nullptr), 1);
  vix_search_query* q = h.q();
  for (int round = 0; round < 20; ++round) {
    parts_deleter own;
    std::vector<doc_row> all_rows;
    std::vector<std::pair<uint32_t, uint32_t>> place;  // (part, position) per row
    uint32_t totals = 0;
    for (uint32_t p = 0; p < 3; ++p) {
      std::vector<doc_row> rows;
      for (uint32_t i = 0, n = rng() % 6; i < n; ++i) {
        // Relevances are steps of 0.25, half of them raised by 0.000004. That is below the 0.00001
        // tolerance of method 2, so such pairs tie, but it matters to method 11: 0.5 rounds to the
        // even 0, while 0.500004 rounds to 1.
        const float rel = static_cast<float>(rng() % 8) / 4.0f + (rng() % 2 ? 0.000004f : 0);
        rows.push_back(
            {static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(20200101 + rng() % 4), rel,
             static_cast<int32_t>(rng() % 4) - 1,
             "name=n" + std::to_string(rng() % 3) +
                 "\nrank=" + std::to_string(static_cast<int32_t>(rng() % 4) - 1) + "\n"});
        place.push_back({p, i});
      }
      all_rows.insert(all_rows.end(), rows.begin(), rows.end());
      // The totals 10, 11 and 12 exceed the at most five rows of a part, so the merged total of 33
      // can only come from adding the parts' totals, not from counting rows.
      own.parts.push_back(part(rows, 10 + p));
      totals += 10 + p;
    }
    for (uint32_t m : {2u, 6u, 11u, 19u, 24u}) {
      q->sort = m;
      q->to = rng() % 8;
      q->stfd = "rank";
      vix_result* merged = h.c->result;
      reset_vix_result(merged);
      collect_parts_vix_result(merged, own.parts.data(), 3);
      ASSERT_EQ(merge_parts_vix_result(merged, h.c->request, h.c), 1);
      EXPECT_EQ(merged->total, totals);
      // Brute force: a stable sort of the rows in part order.
      std::vector<uint32_t> order(all_rows.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      const auto rank = [&](uint32_t i) {
        const std::string& s = all_rows[i].info;
        // Skips the five characters of "rank=", and stoi stops at the line end. The cast puts -1
        // ahead of all other ranks in the descending order.
        return static_cast<uint32_t>(std::stoi(s.substr(s.find("rank=") + 5)));
      };
      // Differences within the tolerance count as equal. This is a valid ordering only because the
      // values cluster closely around steps of 0.25; evenly spread values could make ties that are
      // not transitive.
      const auto rel_less = [](float a, float b) { return std::fabs(a - b) > 0.00001f && a < b; };
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const doc_row &x = all_rows[a], &y = all_rows[b];
        switch (m) {
          case 2:
            // The arguments are swapped to get descending relevance.
            return rel_less(y.relevance, x.relevance);
          case 6:
            return rank(a) > rank(b);
          case 11: {
            const float rx = std::nearbyint(x.relevance), ry = std::nearbyint(y.relevance);
            if (rx != ry) return rx > ry;
            if (x.count != y.count) return x.count > y.count;
            return x.date > y.date;
          }
          case 19:
            if (x.count != y.count) return x.count > y.count;
            if (x.date != y.date) return x.date < y.date;
            // Ascending and unsigned, so here an integer of -1 comes last.
            return static_cast<uint32_t>(x.integer) < static_cast<uint32_t>(y.integer);
          default:
            // For method 24 no row precedes another, and the stable sort leaves the rows in part
            // order.
            return false;
        }
      });
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(order.size()), q->to + 1);
      ASSERT_EQ(merged->document_count, n) << m;
      for (uint32_t i = 0; i < n; ++i) {
        // order[i] indexes the rows of all parts joined together; place turns that back into a
        // part and a position within it.
        const auto [p, k] = place[order[i]];
        EXPECT_EQ(merged->urls[i], own.parts[p]->urls[k]) << "method " << m << " rank " << i;
        EXPECT_EQ(merged->infos[i], all_rows[order[i]].info);
      }
      if (HasFailure()) return;
    }
  }
}

TEST(SearchResult, QueryMapping) {
  mvix_test::scratch dir;
  const std::string path =
      dir.write("mapping", "Foo Bar|replacement one\n\nno bar here\nfoo bar|second\nx|y|z\n");
  // The file covers a blank line, a line without a bar, a key repeated in another case and a value
  // that itself contains a bar.
  query_mapping* table = load_query_mapping(path.c_str());
  ASSERT_NE(table, nullptr);
  std::string out, text = "^FOO bar^";
  EXPECT_EQ(map_query(&out, &text, table), 1);
  // The later line wins for a key that differs only in case. The lookup ignores the surrounding
  // carets, but they stay in text, which is lowercased in place.
  EXPECT_EQ(out, "second");
  EXPECT_EQ(text, "^foo bar^");
  text = "\"x\"";
  EXPECT_EQ(map_query(&out, &text, table), 1);
  // Only the first bar separates key and replacement, so the rest of the line is kept whole.
  // Surrounding quotes are ignored like the carets.
  EXPECT_EQ(out, "y|z");
  text = "no bar here";
  EXPECT_EQ(map_query(&out, &text, table), 0);
  text.clear();
  EXPECT_EQ(map_query(&out, &text, table), 0);
  free_query_mapping(table, 0);
  table = load_query_mapping(dir.path("absent").c_str());
  // A file that does not exist gives an empty table, not a null pointer.
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->lines.empty());
  free_query_mapping(table, 0);
}

TEST(SearchResult, DumpsOnlyUnderTheConfiguredFolder) {
  oracle_collection& o = oracle();
  const std::string text =
      "BSEARCH FROM=0 TO=2 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 BTERM=\"t1\" "
      "QUERY={^w1^} DUMP_FIELD=\"f\" DUMP_TERM=\"t\" ENDRQ";
  const auto cwd_entries = [] {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(".")) ++n;
    return n;
  };
  // The working directory's entries are counted before and after, to show that a request with dump
  // fields writes nothing there while no folder is set.
  const size_t before = cwd_entries();
  {
    harness h;  // dumps off
    ASSERT_EQ(h.bsearch(text, o.c.index.get()), 1);
  }
  EXPECT_EQ(cwd_entries(), before);
  mvix_test::scratch dir;
  harness h;
  set_dump_folder_vix_search_context(h.c, dir.dir().c_str());
  ASSERT_EQ(h.bsearch(text, o.c.index.get()), 1);
  ASSERT_EQ(h.bsearch(text, o.c.index.get()), 1);
  EXPECT_EQ(dir.entries(), 2u);  // one new file per request
  std::string want;
  // The dump lists every match in ascending document number, although TO=2 keeps only three
  // documents in the result.
  for (uint32_t d : word_docs(o.c, "w1")) want += "doc" + std::to_string(d) + " <== f:t\n";
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(e.path().filename().string().rfind("vix_dump.", 0), 0u);
    EXPECT_EQ(mvix_test::read_all(e.path().string()), want);
  }
  vizev_testing::recording_handler rec;
  set_dump_folder_vix_search_context(h.c, dir.path("missing").c_str());
  // A dump that cannot be written fails the whole search, even though the same request succeeded
  // above.
  EXPECT_EQ(h.bsearch(text, o.c.index.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "sdl;afjkwoeirjdkslk32"));
}

}  // namespace
