// Windows of term ids and pattern matching over them.
#include "mvqa/hquery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvqa/hterm_info.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_question.h"
#include "mvqa/qa_request.h"
#include "mvstd/base.h"
#include "mvstd/ref_count.h"

// Turns a sequence of term ids into a window and runs a query's pattern automaton over it. Setting
// a window sorts the distinct ids and classifies each position as content, skip symbol or neither;
// those flags decide which transitions the search may follow. One search routine, explore, serves
// both kinds of window through small adapters and reports every accepted item to a callback. The
// callbacks differ only in where a match goes: an answer candidate, a result list, or the work
// area's batch, which is folded into the answer table afterwards.
hquery_text* new_hquery_text() { return new hquery_text(); }

// Only the vectors go with the window: block, text and vocabulary are borrowed pointers and stay
// with their owners.
void free_hquery_text(hquery_text* text, int32_t owner) {
  if (text == nullptr || !ref_release_owned(text->refcount, text->owner, owner)) return;
  delete text;
}

// Needs sequence, local_terms and the three flag vectors to cover the position already. All flags
// are reset first, so a position can be classified again after its term changed. Without info
// there is nothing to test against, and every position counts as content.
void update_hquery_text_position(hquery_text* text, uint32_t position, const hterm_info* info) {
  uint32_t id = text->local_terms[text->sequence[position]];
  text->content[position] = 0;
  text->skip[position] = 0;
  text->skip_length[position] = 0;
  // The skip test comes first and excludes the other one, so a position is never both skip and
  // content.
  uint32_t n = info != nullptr ? skip_number_hterm_info(id, info) : MV_NONE;
  if (n != MV_NONE) {
    text->skip[position] = 1;
    text->skip_length[position] = n;
  } else if (info == nullptr || !is_nhum_hterm_info(id, info)) {
    text->content[position] = 1;
  }
}

// The ids are replaced by indexes into a sorted list without duplicates: 40, 7, 40 gives
// local_terms 7, 40 and sequence 1, 0, 1. A count of 0 leaves an empty window, in which no match
// is found.
void set_hquery_text(hquery_text* text, const uint32_t* ids, uint32_t count,
                     const hterm_info* info) {
  text->local_terms.assign(ids, ids + count);
  std::sort(text->local_terms.begin(), text->local_terms.end());
  text->local_terms.erase(std::unique(text->local_terms.begin(), text->local_terms.end()),
                          text->local_terms.end());
  text->nb_local_terms = static_cast<uint32_t>(text->local_terms.size());
  text->length = count;
  text->content.assign(count, 0);
  text->skip.assign(count, 0);
  text->skip_length.assign(count, 0);
  text->sequence.resize(count);
  for (uint32_t j = 0; j < count; ++j) {
    // The search always hits, since local_terms was built from these same ids. The index must be
    // stored before the next call, which reads the term through it.
    text->sequence[j] = static_cast<uint32_t>(
        std::lower_bound(text->local_terms.begin(), text->local_terms.end(), ids[j]) -
        text->local_terms.begin());
    update_hquery_text_position(text, j, info);
  }
}

// Appends without clearing out, so explore can extend an item's earlier terms. A range running
// past the window is cut at its length.
uint32_t collect_content_terms(std::vector<int32_t>* out, uint32_t from, uint32_t to,
                               const hquery_text* text) {
  uint32_t n = 0;
  for (uint32_t j = from; j < to && j < text->length; ++j)
    if (text->content[j] != 0) {
      out->push_back(static_cast<int32_t>(text->local_terms[text->sequence[j]]));
      ++n;
    }
  return n;
}

namespace {

// An item: position, state, score, then its content terms.
using item = std::vector<int32_t>;

// One transition as explore needs it: the weight is carried as float bits on band 1, and a flag
// other than 0 on band 2 adds the crossed content terms to the answer.
struct step {
  uint32_t arrival;
  float weight;
  uint32_t flag;
};

// Calls f for the first transition from state labelled label on band 0,
// or with every_move for each of them.
template <class F>
void for_moves(FSOBJECT* fso, fso_trans_buf* buf, uint32_t state, uint32_t label, bool every_move,
               F f) {
  // f runs between two calls on the shared buf, so it must not look up transitions with that
  // buffer itself. The moves only add items.
  for (fso_trans_buf* t = fso->firstTransLetX(fso, buf, state, label, 0); t != nullptr;
       t = every_move ? fso->nextTransLetX(fso, buf, label, 0) : nullptr) {
    // Starting from zeros, a band that labelsX leaves unfilled reads as weight 0.0 or flag 0.
    uint32_t labels[3] = {0, 0, 0};
    fso->labelsX(fso, labels, t);
    step st{fso->arrStateX(fso, t), 0.0f, labels[2]};
    std::memcpy(&st.weight, &labels[1], sizeof(float));
    f(st);
  }
}

// Scores are whole thousandths: c = 2000 with weight 0.25 gives 2250. The unsigned addition wraps
// where a signed one would be undefined on overflow.
int32_t scaled(int32_t c, float w) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(c) +
      static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(static_cast<double>(w) * 1000.0))));
}

// A window of hquery_text: terms through the local alphabet.
struct text_window {
  // Borrowed; the window must outlive the search.
  const hquery_text* t;
  uint32_t length() const { return t->length; }
  bool content(uint32_t j) const { return t->content[j] != 0; }
  bool skip(uint32_t j) const { return t->skip[j] != 0; }
  uint32_t skip_length(uint32_t j) const { return t->skip_length[j]; }
  uint32_t term(uint32_t j) const { return t->local_terms[t->sequence[j]]; }
  void content_terms(item* out, uint32_t from, uint32_t to) const {
    collect_content_terms(out, from, to, t);
  }
};

// A window of term occurrences: the ids themselves.
struct occurrence_window {
  const qa_term_occurrences* o;
  uint32_t length() const {
    // The shortest vector limits the window, so no accessor reads past an end when the vectors
    // differ in size.
    return std::min<uint32_t>(
        o->length, static_cast<uint32_t>(std::min({o->content.size(), o->skip.size(),
                                                   o->skip_length.size(), o->terms.size()})));
  }
  bool content(uint32_t j) const { return o->content[j] != 0; }
  bool skip(uint32_t j) const { return o->skip[j] != 0; }
  uint32_t skip_length(uint32_t j) const { return o->skip_length[j]; }
  uint32_t term(uint32_t j) const { return o->terms[j]; }
  void content_terms(item* out, uint32_t from, uint32_t to) const {
    for (uint32_t j = from; j < to && j < length(); ++j)
      if (o->content[j] != 0) out->push_back(static_cast<int32_t>(o->terms[j]));
  }
};

// Explores every start position; accept(item, start) is called for each
// accepted item. Returns 1 when a match reached the end of the window, and
// then stops, unless every_move is set: then every transition of a label is
// followed, a content position follows only its term's and another
// position only the default symbol's, and every start is explored.
template <class Window, class Accept>
int explore(const Window& w, const qa_query* query, bool every_move, Accept accept) {
  FSOBJECT* fso = query->holder.pattern;
  const uint32_t length = w.length();
  if (fso == nullptr || length == 0) return 0;
  fso_props* props = fso->props != nullptr ? fso->props(fso) : nullptr;
  // 100000000 stands for no default symbol. A position whose own term does not fit then has no
  // other way forward.
  uint32_t dflt =
      props != nullptr && props->default_band == 0 ? props->defaults[0] : uint32_t{100000000};
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return 0;
  int result = 0;
  auto go_on = [&result, every_move] { return every_move || result == 0; };
  // seen owns the items, and items lists them in order of discovery. The pointers stay valid while
  // seen grows because a std::map does not move its entries; both must be cleared together.
  std::map<item, uint32_t> seen;
  std::vector<const item*> items;
  auto add = [&seen, &items](item&& it) {
    // Two paths with the same position, state, score and terms are one item, and the second is
    // dropped.
    auto [at, inserted] = seen.emplace(std::move(it), static_cast<uint32_t>(items.size()));
    if (inserted) items.push_back(&at->first);
  };
  for (uint32_t s = 0; s < length && go_on();) {
    seen.clear();
    items.clear();
    add(item{static_cast<int32_t>(s), 0, 0});
    for (size_t k = 0; k < items.size() && go_on(); ++k) {
      const item it = *items[k];
      auto j = static_cast<uint32_t>(it[0]);
      auto q = static_cast<uint32_t>(it[1]);
      int32_t c = it[2];
      // Every item in an accepting state is reported, but only one that ends exactly at the
      // window's end makes the result 1.
      if (fso->stateType(fso, q) != 0) {
        accept(it, s);
        if (j == length) result = 1;
      }
      if (j >= length) continue;
      // A move from position `from` over `width` positions.
      auto move = [&](uint32_t from, uint32_t width) {
        return [&, from, width](const step& st) {
          // Example: item 2, 5, 1000, 40 crossing content term 7 to state 6 with weight 1.0 and a
          // flag set becomes 3, 6, 2000, 40, 7. With flag 0 the 7 is left out.
          item next{static_cast<int32_t>(from + width), static_cast<int32_t>(st.arrival),
                    scaled(c, st.weight)};
          next.insert(next.end(), it.begin() + 3, it.end());
          if (st.flag != 0) w.content_terms(&next, from, from + width);
          add(std::move(next));
        };
      };
      bool done = false;
      // A skip symbol is handled with the term behind it: that term is tried from state q, then
      // the loop looks two positions further in the same state. With skips at 2 and 4 it tries the
      // terms at 3 and 5 and leaves position 6 to the ordinary step. The default symbol is not
      // tried for these terms.
      while (w.skip(j)) {
        const uint32_t n = w.skip_length(j);
        if (j + 1 < length) for_moves(fso, buf, q, w.term(j + 1), every_move, move(j, n + 2));
        j += 2;
        if (j >= length) {
          done = true;
          break;
        }
      }
      if (done) continue;
      if (every_move) {
        const uint32_t label = w.content(j) ? w.term(j) : dflt;
        if (label != 100000000) for_moves(fso, buf, q, label, true, move(j, 1));
      } else {
        // for_moves returns nothing, so the callback records whether the term had a transition.
        // The default symbol is the fallback, and the only choice at a position that is not
        // content.
        bool found = false;
        auto once = [&](const step& st) {
          found = true;
          move(j, 1)(st);
        };
        if (w.content(j)) for_moves(fso, buf, q, w.term(j), false, once);
        if (!found && dflt != 100000000) for_moves(fso, buf, q, dflt, false, once);
      }
    }
    // A start on a skip symbol has already tried the whole run of pairs, so the next start lies
    // behind it: with skips at 2 and 4, start 2 is followed by 6.
    if (!w.skip(s)) {
      ++s;
    } else {
      s += 2;
      while (s < length && w.skip(s)) s += 2;
    }
  }
  fso->freeTransX(fso, buf);
  return result;
}

// The weight of an accepted item started at s.
int32_t item_weight(const item& it, uint32_t s) {
  // Each position covered costs one point, so of two equal scores the shorter match wins: 2000
  // from position 3 to 6 gives 1997.
  return static_cast<int32_t>(static_cast<uint32_t>(it[2]) + s - static_cast<uint32_t>(it[0]));
}

}  // namespace

int match_hquery_text(answer_candidate* candidate, const hquery_text* text, const qa_query* query) {
  return explore(text_window{text}, query, false, [&](const item& it, uint32_t s) {
    std::vector<int32_t> terms(it.begin() + 3, it.end());
    terms.push_back(QA_LIST_END);
    set_answer_candidate(candidate, item_weight(it, s), terms.data());
    // The candidate points at the window and does not copy it, so the window must live as long as
    // the candidate's window is read.
    candidate->window = const_cast<hquery_text*>(text);
    candidate->start = static_cast<int32_t>(s);
    candidate->end = it[0];
    candidate->keyed_by_document = query->docs;
    // Without a table the candidate is not cleared between matches, and its start and end are
    // those of the last match reported.
    if (candidate->table != nullptr) {
      add_candidate_qa_answer_table(candidate->table, candidate);
      clear_answer_candidate(candidate);
    }
  });
}

// Matches are added to what result already holds; clearing it is up to the caller. The search
// stops after the first match that reaches the window's end, so later starts may go unreported.
int match_hquery_text_cont(cont_result* result, const hquery_text* text, const qa_query* query) {
  return explore(text_window{text}, query, false, [&](const item& it, uint32_t s) {
    std::vector<int32_t> terms(it.begin() + 3, it.end());
    terms.push_back(QA_LIST_END);
    add_cont_result(result, item_weight(it, s), 0, terms.data(), static_cast<int32_t>(s), it[0]);
  });
}

int apply_hquery_pattern_tocc(qa_answer_table* table, const qa_term_occurrences* occurrences,
                              const qa_query* query, const qa_state* qs, qa_work* work) {
  cont_result* batch = work->matches;
  // The batch is reused from call to call, so old matches must go before the document and the new
  // matches are set.
  clear_cont_result(batch);
  batch->document = static_cast<int32_t>(occurrences->document);
  batch->context_offset = static_cast<int32_t>(occurrences->context_offset);
  explore(occurrence_window{occurrences}, query, true, [&](const item& it, uint32_t s) {
    std::vector<int32_t> terms(it.begin() + 3, it.end());
    terms.push_back(QA_LIST_END);
    add_cont_result(batch, item_weight(it, s), 0, terms.data(), static_cast<int32_t>(s), it[0]);
  });
  // Runs once after the search, also when nothing matched.
  accumulate_qa_answers(table, batch, qs);
  return 0;
}

// The candidate is cleared before any test, so a missing mandatory term does not leave an earlier
// match in it.
int score_hquery_text(answer_candidate* candidate, const qa_query* query, const hquery_text* text) {
  clear_answer_candidate(candidate);
  auto present = [text](uint32_t id) {
    // Relies on local_terms being sorted, as set_hquery_text leaves it.
    return std::binary_search(text->local_terms.begin(), text->local_terms.end(), id);
  };
  for (uint32_t id : query->mandatory)
    if (!present(id)) return 0;
  float score = 0.0f;
  // A term listed twice counts twice, and a term without a weight beside it adds nothing.
  for (size_t i = 0; i < query->weight_terms.size(); ++i)
    if (present(query->weight_terms[i]) && i < query->weights.size()) score += query->weights[i];
  candidate->score = score;
  return match_hquery_text(candidate, text, query);
}
