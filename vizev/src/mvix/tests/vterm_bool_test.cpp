/*
 * Checks the boolean operator nodes against a brute-force reference over small random collections.
 * A shape describes an operator tree once: build turns it into nodes over fake leaves, while
 * oracle computes the expected answer straight from the occurrence lists. Both read the same
 * collection, so it has to outlive the nodes, whose leaves point into it. Nodes belong to a
 * vterm_list and are released with it at the end of a test. Random runs are seeded and put the
 * seed and the tree in the trace, so that a failing case can be run again; the later tests use
 * small cases with known answers.
 */
#include "mvix/vix/vterm_bool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

// Largest uint32_t: fills the fields of a backward start that must cut nothing off, starts the
// running minimum in DIST and stands for no limit in ORD.
constexpr uint32_t kTop = 0xFFFFFFFFu;

// ---- a small random collection and a fake leaf kind over it ----

struct collection {
  // Holds raw pointers into first and dates. Moving a collection keeps those buffers, but a copy's
  // view would still point into the vectors it was copied from.
  vterm_collection view{};
  std::vector<uint32_t> first;
  std::vector<uint32_t> dates;
  // occurrences per term, sorted by (context, p4): document, context, 0,
  // sentence, position in the document
  std::vector<std::vector<vterm_position>> occ;
  // Positions are inclusive at both ends. Only make_collection fills these three, so the oracle,
  // which reads them, works on its collections and not on those of fixed_collection.
  std::vector<uint32_t> ctx_doc, ctx_lo, ctx_hi;  // per context: document, positions
};

// With one_each, each document has one context, which the steps then find
// without reading the table.
collection make_collection(std::mt19937& rng, uint32_t terms, bool one_each = false) {
  collection c;
  c.occ.resize(terms);
  uint32_t docs = 1 + rng() % 8, context = 0;
  for (uint32_t d = 0; d < docs; ++d) {
    c.first.push_back(context);
    // About one document in four gets date 0; the others rise with the document number, e.g.
    // document 2 gets 20000107.
    c.dates.push_back(rng() % 4 == 0 ? 0 : 20000101 + d * 3);
    // Positions restart at each document but run on over its contexts: contexts of 3 and 2
    // positions hold 0 to 2 and 3 to 4. A document and p4 therefore name one place.
    uint32_t pos = 0;
    for (uint32_t k = 0, nk = one_each ? 1 : 1 + rng() % 4; k < nk; ++k, ++context) {
      c.ctx_doc.push_back(d);
      c.ctx_lo.push_back(pos);
      uint32_t sentence = 0;
      // At least one position per context, so that pos - 1 below can't wrap and ctx_hi is never
      // under ctx_lo.
      for (uint32_t p = 0, np = 1 + rng() % 7; p < np; ++p, ++pos) {
        if (rng() % 4 == 0) ++sentence;
        uint32_t t = rng() % (terms + 1);  // terms: no term at this position
        // Contexts and positions only grow here, which gives each list the order that the leaf
        // scans depend on. A position gets at most one term, so two different terms never share
        // one.
        if (t < terms) c.occ[t].push_back({d, context, 0, sentence, pos});
      }
      c.ctx_hi.push_back(pos - 1);
    }
  }
  // Taken once the vectors have stopped growing, since a push_back could move their buffers away
  // from these pointers.
  c.view = {docs, context, c.first.data(), c.dates.data(), one_each ? 1u : 0u};
  return c;
}

// A collection given by hand with one term's occurrences.
collection fixed_collection(std::vector<uint32_t> first, std::vector<uint32_t> dates,
                            uint32_t contexts, std::vector<vterm_position> occ) {
  collection c;
  c.first = std::move(first);
  c.dates = std::move(dates);
  c.occ = {std::move(occ)};
  // Reads c.first and c.dates, not the parameters, which were moved from above.
  c.view = {static_cast<uint32_t>(c.first.size()), contexts, c.first.data(), c.dates.data(), 0};
  return c;
}

// Part of a fake leaf node. The node owns it and leaf_free deletes it, but occ is borrowed from
// the collection.
struct leaf {
  const std::vector<vterm_position>* occ;
  uint32_t term;
  int broken;  // asked with flag 1, answers its first occurrence whatever the start
};

leaf* leaf_of(VTERM* n) { return static_cast<leaf*>(n->part); }

// The list is sorted by context, so the first hit is the nearest. The comma expression stores the
// document and returns the context; without a match *doc stays untouched.
uint32_t leaf_next_match(uint32_t* doc, VTERM* n, vterm_context*, uint32_t start) {
  for (const auto& o : *leaf_of(n)->occ)
    if (o.context >= start) return *doc = o.document, o.context;
  return MV_NONE;
}
uint32_t leaf_prev_match(uint32_t* doc, VTERM* n, vterm_context*, uint32_t start) {
  const auto& v = *leaf_of(n)->occ;
  // MV_NONE as the start means from the very end, so the last occurrence matches at once.
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (start == MV_NONE || it->context <= start) return *doc = it->document, it->context;
  return MV_NONE;
}
uint32_t leaf_next_position(vterm_position* out, VTERM* n, vterm_context*, const vterm_position* s,
                            const vterm_flags* f) {
  const auto& v = *leaf_of(n)->occ;
  // Ignores the start, so a caller that has moved on can be handed an occurrence behind it;
  // MinocInconsistentCursorsFailTheQuery relies on this.
  if (leaf_of(n)->broken && f->flag[1] && !v.empty()) return *out = v[0], v[0].context;
  // The last argument of satisfies_vterm gives the direction: 0 here, 1 in the backward scan.
  for (const auto& o : v)
    if (satisfies_vterm(&o, s, f, 0)) return *out = o, o.context;
  return MV_NONE;
}
uint32_t leaf_prev_position(vterm_position* out, VTERM* n, vterm_context*, const vterm_position* s,
                            const vterm_flags* f) {
  const auto& v = *leaf_of(n)->occ;
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (satisfies_vterm(&*it, s, f, 1)) return *out = *it, it->context;
  return MV_NONE;
}
// Counts distinct contexts, not documents or occurrences: a term twice in context 4 and once in
// context 5 gives 2.
uint32_t leaf_doc_count(VTERM* n, vterm_context*) {
  std::set<uint32_t> contexts;
  for (const auto& o : *leaf_of(n)->occ) contexts.insert(o.context);
  return static_cast<uint32_t>(contexts.size());
}
double leaf_score(VTERM*, uint32_t, vterm_context*) { return 0.5; }
uint32_t leaf_count_at(VTERM* n, uint32_t context) {
  uint32_t k = 0;
  for (const auto& o : *leaf_of(n)->occ) k += o.context == context;
  return k;
}
void leaf_collect(VTERM* n, std::vector<uint32_t>* terms) { terms->push_back(leaf_of(n)->term); }
void leaf_nothing(VTERM*) {}
void leaf_dump(VTERM* n, alph_o*, std::string* out, int depth) {
  out->append(static_cast<size_t>(depth) * 3, ' ');
  out->append("(LEAF) t" + std::to_string(leaf_of(n)->term) + "\n");
}
void leaf_free(VTERM* n) { delete leaf_of(n); }

constexpr int32_t kFakeLeaf = 7;
// Filled by position. Several neighbours, such as the next and prev functions, have the same
// signature, so swapping two of them would still compile.
const vterm_kind kLeafKind = {
    leaf_next_match, leaf_prev_match, leaf_next_position, leaf_prev_position,
    leaf_doc_count,  leaf_score,      leaf_count_at,      leaf_collect,
    leaf_nothing,    leaf_nothing,    leaf_dump,          leaf_free,
    nullptr};

// The address of c.occ[term] is kept, so c.occ must not be resized while the node lives.
VTERM* new_leaf(vterm_list* list, const collection& c, uint32_t term, int broken = 0) {
  return new_vterm(list, kFakeLeaf, &kLeafKind, new leaf{&c.occ[term], term, broken});
}

// ---- the reference: each operator's meaning computed by brute force ----

struct shape {
  int32_t op = -1;  // -1: a leaf
  uint32_t term = 0;
  // Argument of the operator: the count for MIN and MINOC, the distance for DIST and ORDDIST.
  // Other operators ignore it in the oracle, and describe leaves out a zero.
  int32_t number = 0;
  std::vector<shape> kids;
};

std::string describe(const shape& s) {
  if (s.op < 0) return "t" + std::to_string(s.term);
  std::string out = std::string("(") + vterm_bool_operator_name(s.op);
  if (s.number) out += " " + std::to_string(s.number);
  for (const auto& k : s.kids) out += ", " + describe(k);
  return out + ")";
}

// A term named twice in the shape becomes two separate leaves, each a child in its own right.
VTERM* build(vterm_list* list, const collection& c, const shape& s) {
  if (s.op < 0) return new_leaf(list, c, s.term);
  VTERM* node = new_vterm_bool(list, s.op, s.number);
  for (const auto& k : s.kids) add_child_vterm_bool(node, build(list, c, k));
  return node;
}

// Favours plain scans over speed and keeps no state between calls, so an answer depends only on
// the shape, the start and the flags.
struct oracle {
  const collection& c;
  // Lets MV_NONE through, so that a kid without a match compares unequal to any real document.
  uint32_t doc(uint32_t ctx) const { return ctx == MV_NONE ? MV_NONE : c.ctx_doc[ctx]; }
  // The last document has no following entry in first, hence the separate case. With first {0, 2,
  // 3} and 4 contexts, document 0 ends at context 1 and document 2 at context 3.
  uint32_t last(uint32_t d) const {
    return d + 1 == c.view.nb_documents ? c.view.nb_contexts - 1 : c.first[d + 1] - 1;
  }

  uint32_t next_match(const shape& s, uint32_t start) const {
    // Also keeps doc(start) below from reading past the end of ctx_doc.
    if (start >= c.view.nb_contexts) return MV_NONE;
    if (s.op < 0) {
      for (const auto& o : c.occ[s.term])
        if (o.context >= start) return o.context;
      return MV_NONE;
    }
    if (s.op == VTERM_BOOL_OPERATOR_OR) {
      uint32_t best = MV_NONE;
      // Taking the minimum works because MV_NONE sorts above every context.
      for (const auto& k : s.kids) best = std::min(best, next_match(k, start));
      return best;
    }
    if (s.op != VTERM_BOOL_OPERATOR_AND && s.op != VTERM_BOOL_OPERATOR_NOT) return MV_NONE;
    // Without this an AND of no kids would match everywhere, as zero kids found equals zero kids
    // wanted.
    if (s.op == VTERM_BOOL_OPERATOR_AND && s.kids.empty()) return MV_NONE;
    for (uint32_t d = doc(start); d < c.view.nb_documents; ++d) {
      // The answer is the context where the look at the document began, not one that holds a term.
      // With contexts 0-1 in document 0 and 2-3 in document 1, an AND whose terms are only in
      // context 3 gives 2 when started from 0. In the starting document, occurrences before start
      // don't count.
      uint32_t lo = d == doc(start) ? start : c.first[d];
      uint32_t in_d = 0;
      for (const auto& k : s.kids) in_d += doc(next_match(k, lo)) == d;
      if (s.op == VTERM_BOOL_OPERATOR_AND ? in_d == s.kids.size() : in_d == 0) return lo;
    }
    return MV_NONE;
  }

  // Mirror of next_match without its range check: start must be a real context. Kids keep to this,
  // since they are given start itself or the last context of a document.
  uint32_t prev_match(const shape& s, uint32_t start) const {
    if (s.op < 0) {
      const auto& v = c.occ[s.term];
      for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (it->context <= start) return it->context;
      return MV_NONE;
    }
    if (s.op == VTERM_BOOL_OPERATOR_OR) {
      uint32_t best = MV_NONE;
      for (const auto& k : s.kids) {
        uint32_t m = prev_match(k, start);
        // MV_NONE is the largest value here, so it has to be kept out of the maximum by hand.
        if (m != MV_NONE && (best == MV_NONE || m > best)) best = m;
      }
      return best;
    }
    if (s.op != VTERM_BOOL_OPERATOR_AND && s.op != VTERM_BOOL_OPERATOR_NOT) return MV_NONE;
    if (s.op == VTERM_BOOL_OPERATOR_AND && s.kids.empty()) return MV_NONE;
    // Testing before the decrement visits doc(start) down to document 0 without an unsigned wrap
    // inside the body.
    for (uint32_t d = doc(start) + 1; d-- > 0;) {
      uint32_t hi = d == doc(start) ? start : last(d);
      uint32_t in_d = 0;
      for (const auto& k : s.kids) in_d += doc(prev_match(k, hi)) == d;
      if (s.op == VTERM_BOOL_OPERATOR_AND ? in_d == s.kids.size() : in_d == 0) return hi;
    }
    return MV_NONE;
  }

  // The occurrences of a leaf kid that satisfy the start.
  std::vector<vterm_position> sat(const shape& k, const vterm_position& s, const vterm_flags& f,
                                  bool back) const {
    // Reads k.term whatever k.op is, so the positional reference holds for leaf kids only. The
    // result stays in ascending order when back is set too.
    std::vector<vterm_position> out;
    for (const auto& o : c.occ[k.term])
      if (satisfies_vterm(&o, &s, &f, back)) out.push_back(o);
    return out;
  }

  // Contexts in step order that satisfy the start (any position).
  std::vector<uint32_t> contexts(const vterm_position& s, const vterm_flags& f, bool back) const {
    std::vector<uint32_t> out;
    for (uint32_t ctx = 0; ctx < c.view.nb_contexts; ++ctx) {
      vterm_position probe{c.ctx_doc[ctx], ctx, 0, 0, 0};
      // Only flags 0 (document) and 1 (context) are looked at, which suffices for the starts made
      // by starts().
      if (f.flag[0] && (back ? probe.document > s.document : probe.document < s.document)) continue;
      if (f.flag[1] && (back ? ctx > s.context : ctx < s.context)) continue;
      out.push_back(ctx);
    }
    if (back) std::reverse(out.begin(), out.end());
    return out;
  }

  // The expected match of a positional operator over leaf kids, or a record
  // whose context is MV_NONE. Compared: document, context and p4 (SENT: p3).
  vterm_position position(const shape& s, const vterm_position& st, const vterm_flags& f,
                          bool back) const {
    const vterm_position nothing{MV_NONE, MV_NONE, MV_NONE, MV_NONE, MV_NONE};
    std::vector<std::vector<vterm_position>> a;
    for (const auto& k : s.kids) a.push_back(sat(k, st, f, back));
    const size_t n = s.kids.size();
    const uint32_t num = static_cast<uint32_t>(s.number);
    auto in_ctx = [&](size_t i, uint32_t ctx) {
      std::vector<uint32_t> p;
      for (const auto& o : a[i])
        if (o.context == ctx) p.push_back(o.p4);
      return p;
    };
    switch (s.op) {
      case VTERM_BOOL_OPERATOR_AND:  // every kid in the document; compared: context
      case VTERM_BOOL_OPERATOR_MIN:
      case VTERM_BOOL_OPERATOR_MINOC: {
        // These three differ only in what is counted and how much is needed. Say one kid is in
        // contexts 4 and 5 of a document and another in 5: MINOC counts 2 + 1 = 3, MIN counts 2
        // kids. With number 3 the document passes MINOC but not MIN.
        const uint32_t need = s.op == VTERM_BOOL_OPERATOR_AND ? static_cast<uint32_t>(n) : num;
        std::vector<uint32_t> docs(c.view.nb_documents);
        for (uint32_t d = 0; d < docs.size(); ++d) docs[d] = d;
        if (back) std::reverse(docs.begin(), docs.end());
        for (uint32_t d : docs) {
          uint32_t count = 0;
          bool found = false;
          vterm_position best{};
          for (size_t i = 0; i < n; ++i) {
            std::set<uint32_t> ctxs;
            const vterm_position* pick = nullptr;  // the kid's first (last) match in d
            for (const auto& o : a[i])
              if (o.document == d) {
                ctxs.insert(o.context);
                // Occurrences come in ascending order, so forward keeps the first one and backward
                // overwrites until the last.
                if (pick == nullptr || back) pick = &o;
              }
            if (pick == nullptr) continue;
            count += s.op == VTERM_BOOL_OPERATOR_MINOC ? static_cast<uint32_t>(ctxs.size()) : 1;
            // The earliest context wins going forward, the latest going back; in the same context
            // the smaller p4 wins in both directions.
            bool better = !found ||
                          (back ? pick->context > best.context : pick->context < best.context) ||
                          (pick->context == best.context && pick->p4 < best.p4);
            if (better) best = *pick, found = true;
          }
          // Testing found makes a needed count of 0 act like 1: a document without any kid never
          // matches.
          if (found && count >= need) return best;
        }
        return nothing;
      }
      case VTERM_BOOL_OPERATOR_DIST: {
        // Slides q over the context and takes for each kid its nearest position from q on. With
        // kids at {2, 9} and {7} and distance 2, q = 0 to 2 picks 2 and 7, which are 5 apart; q =
        // 3 picks 9 and 7, which match, and p4 is the smaller, 7.
        for (uint32_t ctx : contexts(st, f, back)) {
          // Signed and wider than the positions, because going back from a context that starts at
          // 0 ends with q at -1.
          for (int64_t q = back ? c.ctx_hi[ctx] : c.ctx_lo[ctx];
               back ? q >= c.ctx_lo[ctx] : q <= c.ctx_hi[ctx]; q += back ? -1 : 1) {
            uint32_t lo = kTop, hi = 0;
            bool all = true;
            for (size_t i = 0; i < n && all; ++i) {
              auto p = in_ctx(i, ctx);
              int64_t pick = -1;
              for (uint32_t x : p)
                if (back ? x <= q : x >= q) {
                  if (pick < 0 || (back ? x > pick : x < pick)) pick = x;
                }
              if (pick < 0) all = false;
              lo = std::min(lo, static_cast<uint32_t>(pick));
              hi = std::max(hi, static_cast<uint32_t>(pick));
            }
            // A kid with nothing left from q on gets nothing back as q moves further, so the rest
            // of this context can be passed over. It also drops lo and hi, which hold a cast -1 in
            // this case.
            if (!all) break;
            if (hi - lo <= num) return {c.ctx_doc[ctx], ctx, 0, 0, lo};
          }
        }
        return nothing;
      }
      case VTERM_BOOL_OPERATOR_ORD:
      case VTERM_BOOL_OPERATOR_ORDDIST: {
        // ORD is ORDDIST without a limit on the distance between the first and the last kid.
        const uint32_t limit = s.op == VTERM_BOOL_OPERATOR_ORD ? kTop : num;
        for (uint32_t ctx : contexts(st, f, back)) {
          std::vector<std::vector<uint32_t>> p;
          for (size_t i = 0; i < n; ++i) p.push_back(in_ctx(i, ctx));
          // every strictly increasing tuple, one position per kid
          bool found = false;
          uint32_t best_first = 0, best_last = 0;
          std::vector<size_t> idx(n, 0);
          bool empty = false;
          // A kid without positions here allows no tuple, and indexing its list would read past
          // the end.
          for (auto& v : p) empty |= v.empty();
          while (!empty) {
            bool ok = true;
            // Strictly greater, so a term given twice needs two occurrences.
            for (size_t i = 1; i < n && ok; ++i) ok = p[i][idx[i]] > p[i - 1][idx[i - 1]];
            uint32_t first = p[0][idx[0]], lastp = p[n - 1][idx[n - 1]];
            // Testing ok first matters: only in a rising tuple is lastp - first sure not to wrap.
            if (ok && lastp - first <= limit) {
              // Forward wants the smallest first position; backward wants the greatest last one,
              // then the greatest first. With kids at {1, 4} and {6}, forward reports 1 and
              // backward 4, as both tuples end at 6.
              bool better =
                  !found ||
                  (back ? (lastp > best_last || (lastp == best_last && first > best_first))
                        : first < best_first);
              if (better) best_first = first, best_last = lastp, found = true;
            }
            // Counts up like an odometer: an index that reaches its end goes back to 0 and carries
            // into the next. When the carry leaves the last kid, each tuple has been seen.
            size_t i = 0;
            while (i < n && ++idx[i] == p[i].size()) idx[i++] = 0;
            if (i == n) break;
          }
          if (found) return {c.ctx_doc[ctx], ctx, 0, 0, best_first};
        }
        return nothing;
      }
      case VTERM_BOOL_OPERATOR_SENT: {
        if (n == 0) return nothing;
        for (uint32_t ctx : contexts(st, f, back)) {
          // A matching sentence must hold the first kid, so its sentences are the only candidates;
          // the other kids are then looked up in each.
          std::set<uint32_t> sentences;
          for (const auto& o : a[0])
            if (o.context == ctx) sentences.insert(o.p3);
          std::vector<uint32_t> order(sentences.begin(), sentences.end());
          if (back) std::reverse(order.begin(), order.end());
          for (uint32_t sen : order) {
            bool all = true;
            for (size_t i = 1; i < n && all; ++i) {
              bool has = false;
              // Sentence numbers restart in each context, so p3 alone would mix up sentences of
              // different contexts.
              for (const auto& o : a[i]) has |= o.context == ctx && o.p3 == sen;
              all = has;
            }
            if (all) return {c.ctx_doc[ctx], ctx, 0, sen, 0};
          }
        }
        return nothing;
      }
      default:
        return nothing;
    }
  }
};

shape leaf_shape(uint32_t t) {
  shape s;
  s.term = t;
  return s;
}

shape random_doc_shape(std::mt19937& rng, uint32_t terms, int depth) {
  static const int32_t ops[] = {VTERM_BOOL_OPERATOR_OR, VTERM_BOOL_OPERATOR_AND,
                                VTERM_BOOL_OPERATOR_NOT};
  shape s;
  s.op = ops[rng() % 3];
  // NOT gets exactly one kid, the others one to three. A kid is an operator in about one case of
  // three while depth lasts, which ends the recursion.
  uint32_t kids = s.op == VTERM_BOOL_OPERATOR_NOT ? 1 : 1 + rng() % 3;
  for (uint32_t i = 0; i < kids; ++i)
    s.kids.push_back(depth > 0 && rng() % 3 == 0 ? random_doc_shape(rng, terms, depth - 1)
                                                 : leaf_shape(rng() % terms));
  return s;
}

std::string show(const vterm_position& p) {
  char b[96];
  std::snprintf(b, sizeof b, "(%u,%u,p3=%u,p4=%u)", p.document, p.context, p.p3, p.p4);
  return b;
}

// OR, AND and NOT document steps, forward and backward, from every context;
// then the same over collections of one context per document.
TEST(VtermBool, DocumentStepsAgreeWithBruteForce) {
  for (uint32_t run = 0; run < 600; ++run) {
    const uint32_t seed = 1 + run % 300;
    // The second half repeats the seeds, but not the same data: with one_each the draw for the
    // number of contexts is skipped, which shifts the draws after it.
    const bool one_each = run >= 300;
    std::mt19937 rng(seed);
    const uint32_t terms = 2 + rng() % 3;
    collection c = make_collection(rng, terms, one_each);
    shape s = random_doc_shape(rng, terms, 1);
    SCOPED_TRACE("seed " + std::to_string(seed) + (one_each ? " one context each " : " ") +
                 describe(s));
    vterm_list list;
    VTERM* node = build(&list, c, s);
    vterm_context ctx{&c.view, 0};
    oracle o{c};
    // Prepared once for all starts, so the steps in both directions share one node and must not
    // depend on what was asked before.
    prepare_vterm(node);
    for (uint32_t start = 0; start < c.view.nb_contexts; ++start) {
      uint32_t d;
      uint32_t got = next_match_vterm(&d, node, &ctx, start);
      uint32_t want = o.next_match(s, start);
      ASSERT_EQ(got, want) << "next from " << start;
      // d is only set on a match, so it isn't read otherwise.
      if (want != MV_NONE) {
        ASSERT_EQ(d, c.ctx_doc[want]);
      }
      got = prev_match_vterm(&d, node, &ctx, start);
      want = o.prev_match(s, start);
      ASSERT_EQ(got, want) << "prev from " << start;
      if (want != MV_NONE) {
        ASSERT_EQ(d, c.ctx_doc[want]);
      }
    }
    free_vterm_list(&list);
  }
}

struct start_case {
  vterm_position start;
  vterm_flags flags;
};

// Starts at each document and at each context, in the step's direction.
std::vector<start_case> starts(const collection& c, bool back) {
  // A backward start carries the largest values in its unflagged fields, a forward one zeros, so
  // that they exclude nothing if they are read.
  std::vector<start_case> out;
  for (uint32_t d = 0; d < c.view.nb_documents; ++d)
    out.push_back({back ? vterm_position{d, c.view.nb_contexts - 1, kTop, kTop, kTop}
                        : vterm_position{d, 0, 0, 0, 0},
                   {{1, 0, 0, 0, 0}}});
  for (uint32_t x = 0; x < c.view.nb_contexts; ++x) {
    const uint32_t d = c.ctx_doc[x];
    out.push_back({back ? vterm_position{d, x, kTop, kTop, kTop} : vterm_position{d, x, 0, 0, 0},
                   {{0, 1, 0, 0, 0}}});
  }
  return out;
}

// Each seed once over a collection of any shape, then once over one of a
// context per document.
void check_positions(int32_t op, uint32_t max_kids, bool back, uint32_t seeds) {
  for (uint32_t run = 0; run < 2 * seeds; ++run) {
    const uint32_t seed = 1 + run % seeds;
    // op goes into the seed, so the same seed number gives each operator its own draws.
    std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(op));
    const uint32_t terms = 2 + rng() % 3;
    collection c = make_collection(rng, terms, run >= seeds);
    shape s;
    s.op = op;
    // Zero is included on purpose of the edge: DIST 0 wants the kids at one position, which can
    // only happen when they are all the same term.
    s.number = static_cast<int32_t>(rng() % 4);
    for (uint32_t i = 0, n = 1 + rng() % max_kids; i < n; ++i)
      s.kids.push_back(leaf_shape(rng() % terms));
    SCOPED_TRACE("seed " + std::to_string(seed) + (run >= seeds ? " one context each" : "") +
                 (back ? " backward " : " forward ") + describe(s));
    vterm_list list;
    VTERM* node = build(&list, c, s);
    vterm_context ctx{&c.view, 0};
    oracle o{c};
    for (const auto& sc : starts(c, back)) {
      // Prepared anew for each start, so each is tested as the first step of a query.
      prepare_vterm(node);
      vterm_position got{};
      uint32_t r = back ? prev_position_vterm(&got, node, &ctx, &sc.start, &sc.flags)
                        : next_position_vterm(&got, node, &ctx, &sc.start, &sc.flags);
      vterm_position want = o.position(s, sc.start, sc.flags, back);
      SCOPED_TRACE("start " + show(sc.start) + " want " + show(want) + " got " + show(got));
      ASSERT_EQ(r, want.context);
      if (r == MV_NONE) continue;
      ASSERT_EQ(got.context, want.context);
      ASSERT_EQ(got.document, want.document);
      // The oracle returns p4 as 0 for SENT, so the sentence is compared instead. For AND only the
      // document and context are checked.
      if (op == VTERM_BOOL_OPERATOR_SENT) {
        ASSERT_EQ(got.p3, want.p3);
      } else if (op != VTERM_BOOL_OPERATOR_AND) {
        ASSERT_EQ(got.p4, want.p4);
      }
    }
    EXPECT_EQ(ctx.failed, 0);
    free_vterm_list(&list);
  }
}

TEST(VtermBool, PositionStepsAgreeWithBruteForce) {
  for (bool back : {false, true}) {
    check_positions(VTERM_BOOL_OPERATOR_AND, 3, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_MIN, 4, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_MINOC, 4, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_DIST, 3, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_ORD, 3, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_ORDDIST, 3, back, 200);
    check_positions(VTERM_BOOL_OPERATOR_SENT, 3, back, 200);
  }
}

// MINOC counts over more than eight children (the marks grow with them).
TEST(VtermBool, MinocOverManyChildren) {
  // At most four terms are drawn, so among many children terms repeat, and each child adds its own
  // contexts to the count.
  check_positions(VTERM_BOOL_OPERATOR_MINOC, 12, false, 100);
}

// The positional OR merges its children: stepping on from each match gives
// every distinct (document, position) of the children in text order.
TEST(VtermBool, PositionalOrWalksTheUnion) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    collection c = make_collection(rng, 3);
    SCOPED_TRACE("seed " + std::to_string(seed));
    vterm_list list;
    VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_OR, 0);
    // May leave the node without children; the union is then empty and the first step has to
    // answer MV_NONE.
    for (uint32_t t = 0; t < 3; ++t)
      if (rng() % 2) add_child_vterm_bool(node, new_leaf(&list, c, t));
    std::set<std::pair<uint32_t, uint32_t>> want;
    for (auto* child : vterm_bool_of(node)->children)
      for (const auto& o : *leaf_of(child)->occ) want.insert({o.document, o.p4});
    vterm_context ctx{&c.view, 0};
    prepare_vterm(node);
    std::set<std::pair<uint32_t, uint32_t>> got;
    vterm_position start{0, 0, 0, 0, 0}, m{};
    const vterm_flags flags{{1, 1, 0, 0, 1}};
    while (next_position_vterm(&m, node, &ctx, &start, &flags) != MV_NONE) {
      // Besides catching duplicates, this ends the loop if a step returns the same match again.
      ASSERT_TRUE(got.insert({m.document, m.p4}).second);
      // One position past the match, with flag 4 making p4 count.
      start = {m.document, m.context, 0, 0, m.p4 + 1};
    }
    EXPECT_EQ(got, want);
    free_vterm_list(&list);
  }
}

// Operators without evaluation, single nodes and the NOT message.
TEST(VtermBool, UnevaluatedOperatorsAndNotInsidePositions) {
  std::mt19937 rng(5);
  collection c = make_collection(rng, 2);
  vterm_context ctx{&c.view, 0};
  vterm_list list;
  VTERM* a = new_leaf(&list, c, 0);
  VTERM* b = new_leaf(&list, c, 1);
  const vterm_position start{0, 0, 0, 0, 0};
  const vterm_flags flags{{1, 0, 0, 0, 0}};
  for (int32_t op : {6, 9, 10, 12, 13, 14, 15}) {
    VTERM* node = new_vterm_bool(&list, op, 1);
    // The same two leaves hang under several operators. That works because the list, not the
    // parent, frees them.
    add_child_vterm_bool(node, a);
    add_child_vterm_bool(node, b);
    prepare_vterm(node);
    uint32_t d;
    vterm_position m;
    EXPECT_EQ(next_match_vterm(&d, node, &ctx, 0), MV_NONE) << op;
    EXPECT_EQ(prev_match_vterm(&d, node, &ctx, c.view.nb_contexts - 1), MV_NONE) << op;
    EXPECT_EQ(next_position_vterm(&m, node, &ctx, &start, &flags), MV_NONE) << op;
    EXPECT_EQ(prev_position_vterm(&m, node, &ctx, &start, &flags), MV_NONE) << op;
    EXPECT_EQ(doc_count_vterm(node, &ctx), 1u);
    EXPECT_EQ(score_vterm(node, 0, &ctx), 1.0);
  }
  // A single node answers document steps through its wrapped node only.
  VTERM* single = new_single_vterm_bool(&list, a);
  uint32_t d1, d2;
  vterm_position m;
  EXPECT_EQ(next_match_vterm(&d1, single, &ctx, 0), next_match_vterm(&d2, a, &ctx, 0));
  EXPECT_EQ(next_position_vterm(&m, single, &ctx, &start, &flags), MV_NONE);
  // SENT over NOT: the message, and no match.
  vizev_testing::recording_handler rec;
  VTERM* no = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_NOT, 0);
  add_child_vterm_bool(no, a);
  VTERM* sent = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_SENT, 0);
  add_child_vterm_bool(sent, no);
  add_child_vterm_bool(sent, b);
  EXPECT_EQ(next_position_vterm(&m, sent, &ctx, &start, &flags), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_WARNING, "can't use NOT operator inside positional operator\n"));
  // Terms are collected except below NOT.
  VTERM* all = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_AND, 0);
  add_child_vterm_bool(all, b);
  add_child_vterm_bool(all, no);
  std::vector<uint32_t> terms;
  collect_terms_vterm(all, &terms);
  // Leaf b gives term 1; leaf a's term 0 is reachable only through the NOT and stays out.
  EXPECT_EQ(terms, std::vector<uint32_t>{1});
  free_vterm_list(&list);
}

// Cursors that go back over the document being counted fail the query with
// an engine error instead of ending the process.
TEST(VtermBool, MinocInconsistentCursorsFailTheQuery) {
  // One context per document, with the term in documents 0 and 2. From document 1 the leaf first
  // finds document 2; when asked again with flag 1 it answers document 0, behind the one being
  // counted.
  collection c = fixed_collection({0, 1, 2}, {1, 1, 1}, 3,
                                  {{0, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {2, 2, 0, 0, 1}});
  vterm_list list;
  VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_MINOC, 3);
  add_child_vterm_bool(node, new_leaf(&list, c, 0, 1));
  vizev_testing::recording_handler rec;
  vterm_context ctx{&c.view, 0};
  vterm_position m;
  const vterm_position start{1, 0, 0, 0, 0};
  const vterm_flags flags{{1, 0, 0, 0, 0}};
  EXPECT_EQ(next_position_vterm(&m, node, &ctx, &start, &flags), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "bug found\n"));
  EXPECT_EQ(ctx.failed, 1);
  free_vterm_list(&list);
}

TEST(VtermBool, DumpAndCounts) {
  std::mt19937 rng(9);
  collection c = make_collection(rng, 2);
  vterm_list list;
  VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_AND, 0);
  add_child_vterm_bool(node, new_leaf(&list, c, 0));
  add_child_vterm_bool(node, new_leaf(&list, c, 1));
  std::string out;
  vterm_bool_kind.dump(node, nullptr, &out, 0);
  // Addresses change from run to run, so they are replaced before comparing; the pattern also
  // takes the (nil) form of a null pointer.
  out = std::regex_replace(out, std::regex(R"(\((0x[0-9a-f]+|\(nil\))\))"), "(ADDR)");
  EXPECT_EQ(out,
            "(VTERM_BOOL)(ADDR)\n"
            "   operator = VTERM_BOOL_OPERATOR_AND\n"
            "   (VTERM)(ADDR)\n"
            "      (LEAF) t0\n"
            "   (VTERM)(ADDR)\n"
            "      (LEAF) t1\n");
  // The operator is overwritten in place to reach the dump's other cases: 15 has a name, while 16
  // has none and is printed as a number.
  vterm_bool_of(node)->op = 15;
  out.clear();
  vterm_bool_kind.dump(node, nullptr, &out, 1);
  EXPECT_NE(out.find("\n      operator = VTERM_BOOL_OPERATOR_NOTIN\n"), std::string::npos);
  vterm_bool_of(node)->op = 16;
  out.clear();
  vterm_bool_kind.dump(node, nullptr, &out, 0);
  EXPECT_NE(out.find("   operator = 16\n"), std::string::npos);
  vterm_context ctx{&c.view, 0};
  uint32_t k0 = leaf_doc_count(vterm_bool_of(node)->children[0], &ctx);
  uint32_t k1 = leaf_doc_count(vterm_bool_of(node)->children[1], &ctx);
  // Puts a real operator back after the 16. Counts are estimates from the children: with 3 and 5,
  // AND gives the smaller, 3, and OR the sum, 8, even where contexts overlap.
  vterm_bool_of(node)->op = VTERM_BOOL_OPERATOR_AND;
  EXPECT_EQ(doc_count_vterm(node, &ctx), std::min(k0, k1));
  vterm_bool_of(node)->op = VTERM_BOOL_OPERATOR_OR;
  EXPECT_EQ(doc_count_vterm(node, &ctx), k0 + k1);
  EXPECT_EQ(score_vterm(node, 0, &ctx), 1.0);
  EXPECT_EQ(count_at_vterm(node, 0), leaf_count_at(vterm_bool_of(node)->children[0], 0) +
                                         leaf_count_at(vterm_bool_of(node)->children[1], 0));
  // Freed alone, the operator node lets its children be: they stay in the
  // list and still answer (the sanitized build sees a stray free or read).
  ASSERT_EQ(list.nodes[0], node);
  // Taken out of the list first, or free_vterm_list would free the node a second time. The first
  // leaf then moves up to index 0.
  list.nodes.erase(list.nodes.begin());
  free_vterm(node);
  free_vterm(nullptr);
  EXPECT_EQ(leaf_doc_count(list.nodes[0], &ctx), k0);
  free_vterm_list(&list);
}

// The date steps start at the first dated document at or after the date
// (the last at or before it, going back, the first document included).
TEST(VtermBool, DateSteps) {
  // Document 0 holds contexts 0 and 1, document 1 context 2 with date 0, document 2 context 3; the
  // term occurs in each document.
  collection c = fixed_collection({0, 2, 3}, {20200101, 0, 20200301}, 4,
                                  {{0, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {2, 3, 0, 0, 0}});
  vterm_list list;
  VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_OR, 0);
  add_child_vterm_bool(node, new_leaf(&list, c, 0));
  vterm_context ctx{&c.view, 0};
  uint32_t d;
  // Document 0 is too early and document 1, though it matches at context 2, is undated, so the
  // step starts at document 2 and finds context 3.
  EXPECT_EQ(next_match_from_date_vterm(&d, node, &ctx, 20200102), 3u);
  EXPECT_EQ(d, 2u);
  EXPECT_EQ(next_match_from_date_vterm(&d, node, &ctx, 20200302), MV_NONE);
  // Document 2 is later than the date and document 1 undated, which leaves document 0 and its
  // match in context 0.
  EXPECT_EQ(prev_match_from_date_vterm(&d, node, &ctx, 20200201), 0u);
  EXPECT_EQ(d, 0u);
  free_vterm_list(&list);
}

}  // namespace
