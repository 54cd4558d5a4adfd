// TERMSIFT against a reference: random collections over a small vocabulary,
// counted with standard containers from the same tokens, must give the same
// term table (term rows and parent rows) and out table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ts_fixture.h"

namespace {

// Counts each random collection a second time with ordered maps and compares the result with the
// procedure's key and out tables. The reference makes one pass over the tokens for numbers,
// frequencies and links to lemmas, then resolves the links to parents, then prints rows. That
// order matters, since parents that never occur as tokens are numbered after all the terms that
// do. Rows come out in byte order of "term role" and are compared as a sequence, so the key
// table's order is tested along with its values.
struct ref_term {
  int number = 0;
  int freq = 0;
  int children_freq = 0;
  bool parent = false;
  std::set<int> docs;
};

// The cast keeps bytes above 0x7F from reaching tolower as negative values, which is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The term table as text rows "term|role|freq|numdocs|key|parent|parent_id|ispar".
std::vector<std::string> reference_table(const std::vector<std::string>& docs,
                                         std::map<std::pair<int, int>, int>* out_counts) {
  std::map<std::string, ref_term> terms;
  std::map<std::string, std::string> links;
  int next = 0;
  for (size_t d = 0; d < docs.size(); ++d) {
    for (const tstest::token& t : tstest::tokenize(docs[d], true, true)) {
      std::string key = lower(t.text) + " " + t.role;
      ref_term& e = terms[key];
      // Zero marks an entry that operator[] has just made, so numbers start at 1 in order of first
      // appearance.
      if (e.number == 0) e.number = ++next;
      ++e.freq;
      e.docs.insert(static_cast<int>(d) + 1);
      ++(*out_counts)[{e.number, static_cast<int>(d) + 1}];
      if (t.lemma != lower(t.text)) links.emplace(key, t.lemma + " " + t.role);
    }
  }
  // From the last number given to the first free one: after 12 terms, the first parent added below
  // gets 13.
  ++next;
  std::map<std::string, std::string> ancestor;
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& [child, link] : links) {
    std::string a = link;
    // Follows links to the end of the chain; the limit of 100 steps ends the walk if links form a
    // cycle.
    for (int step = 0; step < 100 && links.count(a); ++step) a = links[a];
    ancestor[child] = a;
    int child_freq = terms.count(child) ? terms[child].freq : 0;
    auto it = terms.find(a);
    if (it == terms.end()) {
      ref_term e;
      e.number = next++;
      e.parent = true;
      e.children_freq = child_freq;
      terms[a] = e;
    } else {
      it->second.parent = true;
      // A term that is its own ancestor already has these occurrences in freq.
      if (child != a) it->second.children_freq += child_freq;
    }
    children[a].push_back(child);
  }
  std::vector<std::string> rows;
  // A missing value becomes text because NaN equals nothing, itself included, and cannot be cast
  // to int.
  auto fmt = [](double v) {
    return std::isnan(v) ? std::string("nan") : std::to_string(static_cast<int>(v));
  };
  for (const auto& [key, e] : terms) {
    size_t blank = key.find(' ');
    std::string text = key.substr(0, blank), role = key.substr(blank + 1);
    if (e.freq != 0) {
      // A parent points to itself, a child to its ancestor; a term that is neither has a missing
      // parent and its own number as parent_id.
      double parent = e.parent ? e.number : NAN;
      std::string ispar = e.parent ? "." : "";
      if (ancestor.count(key)) {
        ispar = ".";
        parent = terms[ancestor[key]].number;
      }
      rows.push_back(text + "|" + role + "|" + fmt(e.freq) + "|" +
                     fmt(static_cast<double>(e.docs.size())) + "|" + fmt(e.number) + "|" +
                     fmt(parent) + "|" + fmt(std::isnan(parent) ? e.number : parent) + "|" + ispar);
    }
    if (e.parent && e.freq + e.children_freq > 0) {
      // A union, not a sum: "dog" in documents 1 and 2 and "dogs" in 2 and 3 give 3 documents.
      std::set<int> all = e.docs;
      for (const std::string& c : children[key])
        all.insert(terms[c].docs.begin(), terms[c].docs.end());
      rows.push_back(text + "|" + role + "|" + fmt(e.freq + e.children_freq) + "|" +
                     fmt(static_cast<double>(all.size())) + "|" + fmt(e.number) + "|nan|" +
                     fmt(e.number) + "|+");
    }
  }
  return rows;
}

struct reference : tstest::ts_session {};

TEST_F(reference, RandomCollectionsMatchTheReference) {
  static const char* const kWords[] = {"dog",   "Dogs",   "cat",     "cats",   "bark", "barks",
                                       "sleep", "Sleeps", "house",   "houses", "the",  "A",
                                       "and",   "at",     "glasses", "."};
  unsigned seed = 20261217;
  // A failure prints seed plus round; setting that number here replays the failing collection as
  // round 0.
  if (const char* e = getenv("TERMSIFT_SEED"))
    seed = static_cast<unsigned>(strtoul(e, nullptr, 10));
  for (int round = 0; round < 3; ++round) {
    std::mt19937 rng(seed + static_cast<unsigned>(round));
    std::vector<std::string> docs;
    std::string csv = "text\n";
    for (int d = 0; d < 40; ++d) {
      std::string doc;
      int n = 1 + static_cast<int>(rng() % 12);
      for (int w = 0; w < n; ++w)
        doc += std::string(w ? " " : "") + kWords[rng() % std::size(kWords)];
      docs.push_back(doc);
      // No word holds a comma or quote, so the line needs no quoting; twelve words of at most 7
      // letters take 95 characters and fit char(120).
      csv += doc + "\n";
    }
    import("r", csv, "text=char(120)");
    ASSERT_EQ(run("proc termsift data=work.r out=work.out key=work.key stemming=yes tagging=yes; "
                  "var text; run;"),
              0)
        << s.all_lines();
    std::map<std::pair<int, int>, int> want_out;
    std::vector<std::string> want = reference_table(docs, &want_out);
    std::vector<std::string> got;
    for (const tstest::row& r : rows("key")) {
      auto fmt = [](double v) {
        return std::isnan(v) ? std::string("nan") : std::to_string(static_cast<int>(v));
      };
      got.push_back(r.texts[0] + "|" + r.texts[1] + "|" + fmt(r.numbers[0]) + "|" +
                    fmt(r.numbers[1]) + "|" + fmt(r.numbers[2]) + "|" + fmt(r.numbers[3]) + "|" +
                    fmt(r.numbers[4]) + "|" + r.texts[4]);
    }
    EXPECT_EQ(got, want) << "seed " << seed + static_cast<unsigned>(round);
    std::map<std::pair<int, int>, int> got_out;
    // Adds up rows that repeat a term and document pair, so the comparison is of totals and not of
    // row order.
    for (const tstest::row& r : rows("out"))
      got_out[{static_cast<int>(r.numbers[0]), static_cast<int>(r.numbers[1])}] +=
          static_cast<int>(r.numbers[2]);
    EXPECT_EQ(got_out, want_out) << "seed " << seed + static_cast<unsigned>(round);
  }
}

}  // namespace
