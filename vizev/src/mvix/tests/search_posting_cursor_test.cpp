// Posting cursors over postings encoded here from plain lists, read forwards
// and backwards against the lists themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mvix/search/posting_cursor.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/positional_read.h"
#include "mvstd/varint.h"
#include "testing/recording_handler.h"

namespace {

// vdoc -> positions, in increasing vdoc order.
using cursor_term_list = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

void put_varint(std::string& out, uint64_t v) {
  uint8_t b[9];
  out.append(reinterpret_cast<char*>(b), static_cast<size_t>(encode_varint64(b, v)));
}

// Appends one posting record (gap, length, count, position gaps, trailer).
void append_record(std::string& toc, uint32_t gap, const std::vector<uint32_t>& positions) {
  std::string body;
  put_varint(body, positions.size());
  uint32_t p = 0;
  for (uint32_t pos : positions) put_varint(body, pos - p), p = pos;
  std::string head;
  put_varint(head, gap);
  uint8_t tr[9];
  // The length counts the body and the trailer, which encodes the byte
  // length of every field before it.
  for (int guess = 1; guess <= 9; ++guess) {
    std::string len;
    put_varint(len, body.size() + static_cast<size_t>(guess));
    const uint64_t before = head.size() + len.size() + body.size();
    if (encode_rvarint64(tr, before) == guess) {
      toc += head + len + body;
      toc.append(reinterpret_cast<char*>(tr), static_cast<size_t>(guess));
      return;
    }
  }
}

// A local handle (no documents) whose postings and skips are encoded from
// the terms' lists, with a skip pair before the first and every interval-th
// posting, as the builder writes them. A term may instead be given as a
// count n of postings at vdocs 0, 2, 4, ... each with the position 1.
struct fake_index {
  std::string toc;
  vix h{};
  fake_index(const std::vector<cursor_term_list>& terms, uint32_t interval = 100,
             uint32_t even = 0) {
    h.nb_terms = static_cast<uint32_t>(terms.size()) + (even ? 1 : 0);
    for (const cursor_term_list& t : terms) {
      begin_term(static_cast<uint32_t>(t.size()), t.empty() ? 0 : t.back().first);
      uint32_t prev = 0;
      for (size_t i = 0; i < t.size(); ++i) {
        if (i % interval == 0) add_skip(prev);
        append_record(toc, t[i].first - prev, t[i].second);
        prev = t[i].first;
      }
    }
    if (even) {
      begin_term(even, 2 * (even - 1));
      const std::vector<uint32_t> one{1};
      for (uint32_t i = 0; i < even; ++i) {
        if (i % interval == 0) add_skip(i == 0 ? 0 : 2 * (i - 1));
        append_record(toc, i == 0 ? 0 : 2, one);
      }
    }
    h.skip_interval = interval;
    h.toc = reinterpret_cast<const uint8_t*>(toc.data());
    h.toc_size = toc.size();
  }
  void begin_term(uint32_t df, uint32_t last) {
    h.toc_pos.push_back(toc.size());
    h.skip_pos.push_back(static_cast<uint32_t>(h.skips.size()));
    h.df.push_back(df);
    h.last_vdoc.push_back(last);
  }
  void add_skip(uint32_t vdoc_before) {
    h.skips.push_back(vdoc_before);
    h.skips.push_back(toc.size());
  }
  fake_index(const fake_index&) = delete;
};

std::vector<uint32_t> forward_walk(const vix* h, uint32_t term,
                                   const std::vector<uint32_t>& targets,
                                   std::vector<std::vector<uint32_t>>* positions = nullptr) {
  vix_posting_cursor c;
  open_forward_posting_cursor(&c, h, term);
  std::vector<uint32_t> got;
  for (uint32_t t : targets) {
    const uint32_t v = advance_posting_cursor(&c, t);
    got.push_back(v);
    if (positions != nullptr && v != MV_NONE) {
      rewind_positions_posting_cursor(&c);
      std::vector<uint32_t> p;
      for (uint32_t x = next_position_posting_cursor(&c, 0); x != MV_NONE;
           x = next_position_posting_cursor(&c, x + 1))
        p.push_back(x);
      positions->push_back(p);
    }
  }
  return got;
}

std::vector<uint32_t> backward_walk(const vix* h, uint32_t term,
                                    const std::vector<uint32_t>& bounds,
                                    std::vector<std::vector<uint32_t>>* positions = nullptr) {
  vix_posting_cursor c;
  open_backward_posting_cursor(&c, h, term);
  std::vector<uint32_t> got;
  for (uint32_t b : bounds) {
    const uint32_t v = retreat_posting_cursor(&c, b);
    got.push_back(v);
    if (positions != nullptr && v != MV_NONE) {
      rewind_positions_posting_cursor(&c);
      std::vector<uint32_t> p;
      for (uint32_t x = read_occurrence_posting_cursor(&c); x != MV_NONE;
           x = read_occurrence_posting_cursor(&c))
        p.push_back(x);
      positions->push_back(p);
    }
  }
  return got;
}

uint32_t expect_forward(const cursor_term_list& t, uint32_t target) {
  for (const auto& [v, p] : t)
    if (v >= target) return v;
  return MV_NONE;
}
uint32_t expect_backward(const cursor_term_list& t, uint32_t bound) {
  for (auto it = t.rbegin(); it != t.rend(); ++it)
    if (it->first <= bound) return it->first;
  return MV_NONE;
}

cursor_term_list make_list(std::vector<uint32_t> vdocs) {
  cursor_term_list t;
  for (uint32_t v : vdocs) t.push_back({v, {v % 7, v % 7 + 3}});
  return t;
}

TEST(SearchPostingCursor, EdgeCases) {
  // term 0: only record is its first; 1: first record has gap 0 (vdoc 0);
  // 2: 250 postings (skip pairs at 0, 100, 200); 3: followed by another
  // term so that walking past its end must not read term 4.
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 250; ++i) many.push_back(3 * i + 1);
  const std::vector<cursor_term_list> terms = {make_list({7}), make_list({0, 5}), make_list(many),
                                               make_list({2, 4}), make_list({3, 9})};
  fake_index fx(terms);
  struct row {
    uint32_t term;
    std::vector<uint32_t> steps;
    int backward;
    const char* what;
  };
  // The pair before posting 100 names vdoc 298 (posting 99): a target of
  // 298 must not take it (only pairs below the target), 299 may.
  const row rows[] = {
      {0, {0, 7, 8}, 0, "single record forward"},
      {0, {MV_NONE, 7, 6}, 1, "single record backward: once, then exhausted"},
      {1, {0, 1, 5}, 0, "gap 0 forward"},
      {1, {4, 0, 0}, 1, "gap 0 backward"},
      {2, {298, 299, 300, 601, 749}, 0, "skip pair equal to the target"},
      {2, {602, 601, 298, 297, 1}, 1, "skip pair equal to the bound"},
      {3, {5, 9}, 0, "past the last vdoc without reading the next term"},
      {3, {1}, 1, "bound below the first vdoc"},
      {MV_NONE, {0}, 0, "unknown term"},
      {99, {0}, 1, "term beyond the table"},
  };
  for (const row& r : rows) {
    std::vector<uint32_t> want;
    for (uint32_t s : r.steps) {
      const cursor_term_list empty;
      const cursor_term_list& t = r.term < terms.size() ? terms[r.term] : empty;
      uint32_t w = r.backward ? expect_backward(t, s) : expect_forward(t, s);
      if (!want.empty() && want.back() == MV_NONE) w = MV_NONE;  // exhaustion is final
      want.push_back(w);
    }
    std::vector<std::vector<uint32_t>> pos;
    const auto got = r.backward ? backward_walk(&fx.h, r.term, r.steps, &pos)
                                : forward_walk(&fx.h, r.term, r.steps, &pos);
    EXPECT_EQ(got, want) << r.what;
    size_t k = 0;
    for (uint32_t v : got) {
      if (v == MV_NONE) continue;
      EXPECT_EQ(pos[k++], (std::vector<uint32_t>{v % 7, v % 7 + 3})) << r.what;
    }
  }
}

TEST(SearchPostingCursor, RandomListsAgreeBothWays) {
  const uint32_t seed = std::getenv("VIZEV_SEED") ? std::atoi(std::getenv("VIZEV_SEED")) : 65133;
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    std::vector<cursor_term_list> terms(3);
    for (auto& t : terms) {
      uint32_t v = rng() % 3, n = rng() % 400;
      for (uint32_t i = 0; i < n; ++i, v += 1 + rng() % (1 + rng() % 20)) {
        std::vector<uint32_t> p;
        for (uint32_t q = rng() % 4, k = 1 + rng() % 4; k > 0; --k, q += 1 + rng() % 5)
          p.push_back(q);
        t.push_back({v, p});
      }
    }
    fake_index fx(terms, 1 + rng() % 120);
    for (uint32_t term = 0; term < 3; ++term) {
      const cursor_term_list& t = terms[term];
      std::vector<uint32_t> up, down;
      for (uint32_t x = 0, k = rng() % 40; k > 0; --k) up.push_back(x += rng() % 60);
      for (uint32_t x = 10000, k = rng() % 40; k > 0; --k)
        down.push_back(x -= std::min<uint32_t>(x, static_cast<uint32_t>(rng() % 60)));
      std::vector<std::vector<uint32_t>> pos;
      const auto f = forward_walk(&fx.h, term, up, &pos);
      size_t k = 0;
      for (size_t i = 0; i < up.size(); ++i) {
        ASSERT_EQ(f[i], expect_forward(t, up[i])) << "seed " << seed << " forward " << up[i];
        if (f[i] == MV_NONE) continue;
        const auto it = std::find_if(t.begin(), t.end(), [&](auto& e) { return e.first == f[i]; });
        EXPECT_EQ(pos[k++], it->second) << "seed " << seed;
      }
      pos.clear();
      const auto b = backward_walk(&fx.h, term, down, &pos);
      k = 0;
      for (size_t i = 0; i < down.size(); ++i) {
        ASSERT_EQ(b[i], expect_backward(t, down[i])) << "seed " << seed << " backward " << down[i];
        if (b[i] == MV_NONE) continue;
        const auto it = std::find_if(t.begin(), t.end(), [&](auto& e) { return e.first == b[i]; });
        EXPECT_EQ(pos[k++], it->second) << "seed " << seed;
      }
    }
  }
}

TEST(SearchPostingCursor, SparseTargetsReadFewRecords) {
  // A term of 10^6 postings: each advance to a far target passes at most one
  // skip interval of records, so the records read grow with the targets.
  fake_index fx({}, 100, 1000000);
  for (uint32_t targets : {10u, 100u}) {
    vix_posting_cursor c;
    open_forward_posting_cursor(&c, &fx.h, 0);
    for (uint32_t k = 1; k <= targets; ++k) {
      const uint32_t target = k * (1999999 / targets);
      EXPECT_EQ(advance_posting_cursor(&c, target), target + target % 2);
    }
    EXPECT_LE(c.records_read, targets * 101) << targets;
    open_backward_posting_cursor(&c, &fx.h, 0);
    for (uint32_t k = targets; k >= 1; --k) {
      const uint32_t bound = k * (1999999 / targets);
      EXPECT_EQ(retreat_posting_cursor(&c, bound), bound - bound % 2);
    }
    EXPECT_LE(c.records_read, targets * 102) << targets;
  }
}

TEST(SearchPostingCursor, DamagedPostingsRaiseAndStop) {
  fake_index fx({make_list({1, 4, 9})});
  vizev_testing::recording_handler rec;
  // A trailer that claims more bytes than the term holds.
  fx.toc.back() = static_cast<char>(0x7f);
  fx.h.toc = reinterpret_cast<const uint8_t*>(fx.toc.data());
  vix_posting_cursor c;
  open_backward_posting_cursor(&c, &fx.h, 0);
  EXPECT_EQ(retreat_posting_cursor(&c, 3), MV_NONE);
  EXPECT_TRUE(c.failed);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  // A length running past the term's end.
  fx.toc[1] = static_cast<char>(0x7f);
  open_forward_posting_cursor(&c, &fx.h, 0);
  EXPECT_EQ(advance_posting_cursor(&c, 0), MV_NONE);
  EXPECT_TRUE(c.failed);
}

// Everything a cursor holds, for comparing two cursors.
std::vector<uint64_t> cursor_state(const vix_posting_cursor& c) {
  return {c.term,
          c.offset,
          c.end,
          c.start,
          c.vdoc,
          c.positions,
          c.first_position,
          c.first_context,
          c.record_end,
          c.context_list,
          c.count,
          c.read,
          c.position,
          c.context,
          c.skip,
          c.skip_end,
          c.skip_first,
          c.records_read,
          static_cast<uint64_t>(c.exhausted),
          static_cast<uint64_t>(c.failed),
          static_cast<uint64_t>(c.backward),
          static_cast<uint64_t>(c.patched)};
}

// A record's occurrences read at once give what reading them one by one
// gives, and leave the cursor as it does: over random lists at context
// levels 0 and 1 (the lists hold no context numbers, so level 1 reads the
// bytes after the positions as theirs), whole and with every byte of the
// postings in turn made a continuation byte, so that codes run long, past
// the record or into an error.
TEST(SearchPostingCursor, OccurrencesReadAtOnceAsOneByOne) {
  std::mt19937 rng(4711);
  std::vector<cursor_term_list> terms(2);
  for (auto& t : terms)
    for (uint32_t v = rng() % 3, n = 12; n > 0; --n, v += 1 + rng() % 9) {
      std::vector<uint32_t> p;
      for (uint32_t q = rng() % 4, k = 1 + rng() % 5; k > 0; --k, q += 1 + rng() % 300)
        p.push_back(q);
      t.push_back({v, p});
    }
  fake_index fx(terms, 4);
  const std::string whole = fx.toc;
  size_t compared = 0, damaged = 0;
  for (uint32_t level = 0; level < 2; ++level) {
    fx.h.ctx_level = level;
    for (size_t flip = 0; flip <= whole.size(); ++flip) {
      fx.toc = whole;
      if (flip < whole.size()) fx.toc[flip] = static_cast<char>(0xff);
      fx.h.toc = reinterpret_cast<const uint8_t*>(fx.toc.data());
      for (uint32_t term = 0; term < terms.size(); ++term) {
        vix_posting_cursor at_once, one_by_one;
        vizev_testing::recording_handler rec;
        open_forward_posting_cursor(&at_once, &fx.h, term);
        for (uint32_t target = 0; target < 200; ++target) {
          if (advance_posting_cursor(&at_once, target) == MV_NONE) break;
          one_by_one = at_once;
          rewind_positions_posting_cursor(&at_once);
          rewind_positions_posting_cursor(&one_by_one);
          const uint32_t vdoc = at_once.vdoc;
          std::vector<vterm_position> got;
          const size_t before = rec.count(MV_ERROR);
          read_occurrences_posting_cursor(&at_once, 7, &got);
          const size_t mid = rec.count(MV_ERROR);
          std::vector<uint32_t> want_positions, got_positions, want_contexts, got_contexts;
          while (read_occurrence_posting_cursor(&one_by_one) != MV_NONE) {
            want_positions.push_back(one_by_one.position);
            want_contexts.push_back(level >= 1 ? one_by_one.context : 0);
          }
          for (const vterm_position& o : got) {
            EXPECT_EQ(o.document, 7u);
            EXPECT_EQ(o.context, vdoc);
            got_positions.push_back(o.p4);
            got_contexts.push_back(o.p3);
          }
          ASSERT_EQ(got_positions, want_positions) << "level " << level << " byte " << flip;
          ASSERT_EQ(got_contexts, want_contexts) << "level " << level << " byte " << flip;
          ASSERT_EQ(cursor_state(at_once), cursor_state(one_by_one))
              << "level " << level << " byte " << flip;
          // Both ways raised the same errors.
          ASSERT_EQ(rec.count(MV_ERROR) - mid, mid - before);
          damaged += at_once.failed ? 1 : 0;
          ++compared;
          if (at_once.failed) break;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(damaged, 10u);
}

// What a walk gave: per step the vdoc, the positions read one by one and
// in one pass and the failed flag, then the records read and the messages
// raised.
struct window_walk {
  std::vector<uint32_t> vdocs;
  std::vector<std::vector<uint32_t>> positions;
  std::vector<std::vector<uint32_t>> at_once;  // the same read in one pass
  std::vector<int32_t> failed;
  uint32_t records = 0;
  std::vector<std::string> messages;
  bool operator==(const window_walk&) const = default;
};

window_walk window_run(const vix* h, uint32_t term, const std::vector<uint32_t>& steps,
                       bool backward) {
  vizev_testing::recording_handler rec;
  window_walk w;
  vix_posting_cursor c;
  if (backward)
    open_backward_posting_cursor(&c, h, term);
  else
    open_forward_posting_cursor(&c, h, term);
  for (uint32_t s : steps) {
    const uint32_t v = backward ? retreat_posting_cursor(&c, s) : advance_posting_cursor(&c, s);
    w.vdocs.push_back(v);
    std::vector<uint32_t> p;
    if (v != MV_NONE) {
      rewind_positions_posting_cursor(&c);
      for (uint32_t x = read_occurrence_posting_cursor(&c); x != MV_NONE;
           x = read_occurrence_posting_cursor(&c))
        p.push_back(x);
    }
    w.positions.push_back(p);
    std::vector<uint32_t> q;
    if (v != MV_NONE && !c.failed) {
      rewind_positions_posting_cursor(&c);
      std::vector<vterm_position> read;
      read_occurrences_posting_cursor(&c, 0, &read);
      for (const vterm_position& x : read) q.push_back(x.p4);
    }
    w.at_once.push_back(q);
    w.failed.push_back(c.failed);
  }
  w.records = c.records_read;
  for (const auto& r : rec.raised()) w.messages.push_back(r.message);
  return w;
}

// Postings read through the descriptor into the cursor's window give, step
// for step, what the mapping gives: on random lists with records longer
// than the window, skip intervals from 1 up, both directions, and on the
// same postings with bytes changed (the same values, errors and records
// read); a file shorter than the postings stops the walk with an error.
TEST(SearchPostingCursor, WindowReadsWalkAsTheMapping) {
  std::mt19937 rng(9317);
  mvix_test::scratch dir;
  const std::string path = dir.path("p.toc");
  for (int round = 0; round < 24; ++round) {
    std::vector<cursor_term_list> terms(4);
    for (auto& t : terms) {
      uint32_t v = rng() % 3;
      for (uint32_t n = rng() % 300; n > 0; --n, v += 1 + rng() % 30) {
        // Now and then a record of thousands of positions, wider than the
        // window.
        const uint32_t k = rng() % 50 == 0 ? 3000 + rng() % 3000 : 1 + rng() % 6;
        std::vector<uint32_t> p;
        for (uint32_t q = rng() % 4; p.size() < k; q += 1 + rng() % 300) p.push_back(q);
        t.push_back({v, p});
      }
    }
    fake_index fx(terms, 1 + rng() % 60);
    if (round % 3 == 2)  // damaged bytes
      for (int k = 0; k < 3 && !fx.toc.empty(); ++k)
        fx.toc[rng() % fx.toc.size()] = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fx.toc;
    const int fd = open_read_fd(path.c_str());
    ASSERT_GE(fd, 0);
    for (uint32_t term = 0; term < 4; ++term)
      for (bool backward : {false, true}) {
        std::vector<uint32_t> steps;
        for (uint32_t x = backward ? 12000 : 0, k = 1 + rng() % 40; k > 0; --k) {
          const uint32_t d = static_cast<uint32_t>(rng() % 400);
          x = backward ? x - std::min(x, d) : x + d;
          steps.push_back(x);
        }
        fx.h.toc_fd = -1;
        const window_walk mapped = window_run(&fx.h, term, steps, backward);
        fx.h.toc_fd = fd;
        const window_walk read = window_run(&fx.h, term, steps, backward);
        ASSERT_EQ(read, mapped) << "round " << round << " term " << term << " backward "
                                << backward;
      }
    // The file cut in the middle of the postings.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fx.toc.size() / 2)), 0);
    for (bool backward : {false, true}) {
      const window_walk cut =
          window_run(&fx.h, 3, {backward ? 12000u : 0u, backward ? 0u : 12000u}, backward);
      if (round % 3 != 2 && !terms[3].empty()) {
        // Forwards a record is missing; backwards, a trailer.
        EXPECT_TRUE(cut.failed.back()) << round;
        ASSERT_FALSE(cut.messages.empty()) << round;
        if (!backward) {
          EXPECT_EQ(cut.messages.back(), "corrupted index\n") << round;
        }
      }
    }
    fx.h.toc_fd = -1;
    close_read_fd(fd);
  }
}

}  // namespace
