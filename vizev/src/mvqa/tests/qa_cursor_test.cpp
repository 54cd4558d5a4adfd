// Term cursors against a brute-force intersection of random occurrence
// lists.
#include "mvqa/qa_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/varint.h"

namespace {

// occurrences[t][d] = sorted positions of term t in document d.
using occurrences = std::vector<std::map<uint32_t, std::set<uint32_t>>>;

// Holds an occurrence list in the flat form the cursors read: per term a document count and a byte
// offset into postings, per document the index of its first value. The random test walks cursor
// sets over this form and compares them with a plain set intersection of the same lists; the later
// tests use small hand-made lists and truncated bytes.
struct encoded {
  std::vector<uint32_t> counts, offsets, first, values;
  std::string postings;
  // The result only points into this object, so the object must outlive it and its vectors must
  // not change while a cursor reads. A test that alters postings or offsets takes the source
  // afterwards.
  qa_occurrence_source source() const {
    qa_occurrence_source s;
    s.nb_terms = static_cast<uint32_t>(counts.size());
    s.doc_counts = counts.data();
    s.offsets = offsets.data();
    s.postings = reinterpret_cast<const uint8_t*>(postings.data());
    s.postings_size = postings.size();
    s.nb_docs = static_cast<uint32_t>(first.size());
    s.first_position = first.data();
    s.values = values.data();
    s.nb_values = values.size();
    return s;
  }
};

void put_varint(std::string* out, uint32_t v) {
  // Five bytes hold any 32-bit value at seven bits a byte.
  uint8_t b[5];
  const int n = encode_varint(b, v);
  out->append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

// Each document is written as its distance from the previous one, the byte size of its block, then
// the block: a position count and position distances. Documents 2 {1} and 5 {0, 3} become 2 2 1 1,
// then 3 3 2 0 3. Maps and sets iterate in ascending order, so no distance is negative.
encoded encode(const occurrences& occ, uint32_t docs, uint32_t positions_per_doc) {
  encoded e;
  for (const auto& term : occ) {
    e.counts.push_back(static_cast<uint32_t>(term.size()));
    // Taken before the term's bytes are added. A term without documents adds none, so it shares
    // its offset with the next term and only its count of 0 tells them apart.
    e.offsets.push_back(static_cast<uint32_t>(e.postings.size()));
    uint32_t previous = 0;
    for (const auto& [doc, positions] : term) {
      // The block is built apart because its size has to precede it in the postings.
      std::string block;
      put_varint(&block, static_cast<uint32_t>(positions.size()));
      uint32_t last = 0;
      for (uint32_t p : positions) {
        put_varint(&block, p - last);
        last = p;
      }
      put_varint(&e.postings, doc - previous);
      previous = doc;
      put_varint(&e.postings, static_cast<uint32_t>(block.size()));
      e.postings += block;
    }
  }
  for (uint32_t d = 0; d < docs; ++d) {
    // Each document owns the same number of values, so positions must stay below
    // positions_per_doc. With 4 per document, position 3 of document 5 is value 23, holding 5003.
    e.first.push_back(d * positions_per_doc);
    for (uint32_t p = 0; p < positions_per_doc; ++p) e.values.push_back(d * 1000 + p);
  }
  return e;
}

// (document, position) pairs common to every group, by brute force.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> brute_force(
    const occurrences& occ, const std::vector<std::vector<uint32_t>>& groups, uint32_t docs) {
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
  for (uint32_t d = 0; d < docs; ++d) {
    bool all = true;
    std::set<uint32_t> common;
    for (size_t g = 0; g < groups.size() && all; ++g) {
      // Within a group the positions of all its terms are united; across groups they are
      // intersected. A group with no term in the document rules the document out.
      std::set<uint32_t> here;
      bool any = false;
      for (uint32_t t : groups[g]) {
        auto it = occ[t].find(d);
        if (it == occ[t].end()) continue;
        any = true;
        here.insert(it->second.begin(), it->second.end());
      }
      if (!any) all = false;
      if (g == 0) {
        common = here;
      } else {
        std::set<uint32_t> both;
        for (uint32_t p : here)
          if (common.count(p)) both.insert(p);
        common = both;
      }
    }
    // A document that every group reaches is kept even when no position is common, with an empty
    // list.
    if (all) out.push_back({d, std::vector<uint32_t>(common.begin(), common.end())});
  }
  return out;
}

TEST(QaCursor, SetMatchesBruteForce) {
  uint32_t seed = 20261218;
  // A failure prints its seed, and setting VIZEV_SEED to it replays the same rounds.
  if (const char* env = getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(atol(env));
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    const uint32_t terms = 1 + rng() % 6, docs = 1 + rng() % 40, width = 1 + rng() % 12;
    occurrences occ(terms);
    for (uint32_t t = 0; t < terms; ++t) {
      const uint32_t density = rng() % 100;  // some terms have no documents
      for (uint32_t d = 0; d < docs; ++d)
        if (rng() % 100 < density) {
          const uint32_t n = 1 + rng() % 3;
          // Repeated draws merge in the set, so a chosen document has one to three positions.
          for (uint32_t k = 0; k < n; ++k) occ[t][d].insert(rng() % width);
        }
    }
    std::vector<std::vector<uint32_t>> groups(1 + rng() % 3);
    for (auto& g : groups) {
      const uint32_t n = 1 + rng() % 2;
      // A group may name the same term twice, and groups may share terms; neither may change the
      // result.
      for (uint32_t k = 0; k < n; ++k) g.push_back(rng() % terms);
    }
    const encoded e = encode(occ, docs, width);
    const qa_occurrence_source source = e.source();
    qa_cursor_set* set = new_qa_cursor_set();
    for (const auto& g : groups) {
      qa_cursor_group* group = add_group_qa_cursor_set(set);
      for (uint32_t t : g) add_cursor_qa_cursor_group(group, t);
    }
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> got;
    while (next_doc_qa_cursor_set(set, &source)) {
      got.push_back({set->current_doc, {}});
      // Positions belong to the current document, so they are drained before the set moves to the
      // next one.
      while (next_pos_qa_cursor_set(set, &source)) {
        got.back().second.push_back(set->current_pos);
        EXPECT_EQ(set->pos_value, set->current_doc * 1000 + set->current_pos);
      }
    }
    // Documents common to all groups; positions are checked only where
    // every group shares one (a document may have none).
    EXPECT_EQ(got, brute_force(occ, groups, docs)) << "seed " << seed << " round " << round;
    free_qa_cursor_set(set, 0);
  }
}

TEST(QaCursor, EdgeCases) {
  occurrences occ(3);
  occ[0][2] = {1};
  occ[0][5] = {0, 3};
  occ[1][3] = {2};  // shares no document with term 0
  const encoded e = encode(occ, 8, 4);
  const qa_occurrence_source source = e.source();
  // One group of two cursors: every document of either term once, in order.
  qa_cursor_set* set = new_qa_cursor_set();
  qa_cursor_group* g = add_group_qa_cursor_set(set);
  add_cursor_qa_cursor_group(g, 0);
  add_cursor_qa_cursor_group(g, 1);
  std::vector<uint32_t> docs;
  while (next_doc_qa_cursor_set(set, &source)) docs.push_back(set->current_doc);
  EXPECT_EQ(docs, (std::vector<uint32_t>{2, 3, 5}));
  free_qa_cursor_set(set, 0);
  // Two groups without a common document: false at once.
  set = new_qa_cursor_set();
  add_cursor_qa_cursor_group(add_group_qa_cursor_set(set), 0);
  add_cursor_qa_cursor_group(add_group_qa_cursor_set(set), 1);
  EXPECT_FALSE(next_doc_qa_cursor_set(set, &source));
  free_qa_cursor_set(set, 0);
  // A term without documents: exhausted at its first seek.
  qa_cursor_group* lone = new_qa_cursor_group();
  add_cursor_qa_cursor_group(lone, 2);
  // Starts at 1 so that the 0 expected below must have been written by the seek.
  int32_t found = 1;
  EXPECT_EQ(seek_doc_qa_cursor_group(lone, 0, &found, &source), MV_NONE);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(lone->cursors[0]->doc_state, 2);
  free_qa_cursor_group(lone, 0);
}

TEST(QaCursor, DamagedPostingsEndTheList) {
  occurrences occ(1);
  occ[0][1] = {0, 2};
  occ[0][4] = {1};
  encoded e = encode(occ, 5, 3);
  // The full list takes 9 bytes, so the cuts run from 0 to 8 while the document count still
  // promises two documents.
  for (size_t cut = 0; cut < e.postings.size(); ++cut) {
    encoded c = e;
    c.postings.resize(cut);
    qa_occurrence_source source = c.source();
    qa_cursor_set* set = new_qa_cursor_set();
    add_cursor_qa_cursor_group(add_group_qa_cursor_set(set), 0);
    int steps = 0;
    while (next_doc_qa_cursor_set(set, &source) && steps < 10) {
      while (next_pos_qa_cursor_set(set, &source) && steps < 10) ++steps;
      ++steps;
    }
    // The intact list would give 5 steps, two documents and three positions, so reaching 10 means
    // the walk does not end.
    EXPECT_LT(steps, 10);
    free_qa_cursor_set(set, 0);
  }
  // An offset past the postings gives no documents.
  e.offsets[0] = 1000;
  qa_occurrence_source source = e.source();
  qa_cursor* c = new_qa_cursor();
  reset_qa_cursor(c, 0);
  seek_doc_qa_cursor(c, 0, &source);
  EXPECT_EQ(c->doc_state, 2);
  free_qa_cursor(c, 0);
}

}  // namespace
