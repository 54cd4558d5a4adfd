// Accessors of a search result, merges of scored candidate lists and the
// alert table.
#include <algorithm>

#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvstd/base.h"

namespace {

// One row of a candidate list, gathered from its parallel vectors so that merges can move it as a
// unit.
struct entry {
  uint32_t doc;
  double score;
  uint32_t rep;
};

// Sorting record for one merged entry: position is its index in the merged vector, used to find it
// again and to restore order. The score is narrowed to float, so scores equal at that precision
// count as ties and are written out that way.
struct merge_record {
  float score;
  uint32_t position;
  uint32_t key;
};

entry entry_of(const candidate_list& l, uint32_t i) {
  // The representative vector may be shorter than docs; a document without an entry there
  // represents itself.
  const uint32_t rep = i < l.representative.size() ? l.representative[i] : l.docs[i];
  return {l.docs[i], l.scores[i], rep};
}

// The entries are copies, and the merges call this only after reading their inputs, so t may be
// one of the merged lists. The matched flags are not touched.
void write_entries(candidate_list* t, const std::vector<entry>& e) {
  t->docs.clear();
  t->scores.clear();
  t->representative.clear();
  for (const entry& x : e) {
    t->docs.push_back(x.doc);
    t->scores.push_back(x.score);
    t->representative.push_back(x.rep);
  }
  t->count = static_cast<uint32_t>(e.size());
}

// Merge from the front by `key`; equal keys (or documents) become one entry
// with A's document and representative and the summed score.
template <class Key>
std::vector<entry> merge_front(const candidate_list& a, uint32_t na, const candidate_list& b,
                               uint32_t nb, uint32_t limit, Key key) {
  std::vector<entry> out;
  uint32_t i = 0, j = 0;
  // Both lists must ascend by key. Keys 2, 5 and 5, 9 merge to 2, 5, 9, the middle one with summed
  // score; the limit counts entries written, so a joined pair uses one place.
  while ((i < na || j < nb) && out.size() < limit) {
    if (i < na && j < nb) {
      const entry x = entry_of(a, i), y = entry_of(b, j);
      if (key(x) == key(y) || x.doc == y.doc) {
        out.push_back({x.doc, x.score + y.score, x.rep});
        ++i;
        ++j;
      } else if (key(x) < key(y)) {
        out.push_back(x);
        ++i;
      } else {
        out.push_back(y);
        ++j;
      }
    } else if (i < na) {
      out.push_back(entry_of(a, i++));
    } else {
      out.push_back(entry_of(b, j++));
    }
  }
  return out;
}

}  // namespace

uint32_t nb_results_index_search_state(const index_search_state& st) { return st.nb_results; }

uint32_t result_doc_index_search_state(const index_search_state& st, uint32_t i) {
  return i < st.ext_ids.size() ? st.ext_ids[i] : MV_NONE;
}

void result_score_index_search_state(const index_search_state& st, uint32_t i, float* out) {
  // Leaves *out as it was when i is past the scores, so the caller has to set a default first.
  if (i < st.scores.size()) *out = st.scores[i];
}

const relevance_trace& relevance_index_search_state(const index_search_state& st) {
  return st.trace;
}

void clear_int(int32_t* out) { *out = 0; }

uint32_t merge_scored_lists(candidate_list* t, const candidate_list& a, uint32_t na,
                            const candidate_list& b, uint32_t nb, uint32_t n, const mv_index* index,
                            int mode) {
  // Merges without a limit first, because the best n can be chosen only once the scores of shared
  // entries are summed.
  const std::vector<entry> merged =
      merge_front(a, na, b, nb, UINT32_MAX, [](const entry& e) { return e.rep; });
  std::vector<merge_record> r;
  const idocs* docs = index ? index->docs : nullptr;
  for (uint32_t p = 0; p < merged.size(); ++p) {
    const uint32_t rep = merged[p].rep;
    // Without an index, a document table or a date for this representative the key is 0, and ties
    // between such entries fall back on merge order.
    const uint32_t date = docs && rep < docs->doc_dates.size() ? docs->doc_dates[rep] : 0;
    r.push_back({static_cast<float>(merged[p].score), p, date});
  }
  std::stable_sort(r.begin(), r.end(), [mode](const merge_record& x, const merge_record& y) {
    if (x.score != y.score) return x.score > y.score;
    // Equal scores are decided by date: mode 1 puts the smaller value first, other modes the
    // larger. The stable sort keeps merge order when the dates are equal as well.
    return mode == 1 ? x.key < y.key : x.key > y.key;
  });
  r.resize(std::min<size_t>(n, r.size()));
  // Puts the chosen entries back in merge order. Scores 0.5, 0.9, 0.7 with n = 2 select positions
  // 1 and 2, so the output reads 0.9, 0.7 in that order.
  std::sort(r.begin(), r.end(),
            [](const merge_record& x, const merge_record& y) { return x.position < y.position; });
  std::vector<entry> out;
  for (const merge_record& x : r)
    out.push_back({merged[x.position].doc, x.score, merged[x.position].rep});
  write_entries(t, out);
  return t->count;
}

// Merges by document, and mode decides which n entries stay: 1 the smallest documents, 0 the
// largest, 2 those with the smallest summed scores. Any other mode leaves t unchanged. The result
// is in ascending document order, provided both inputs are.
uint32_t merge_result_lists(candidate_list* t, const candidate_list& a, uint32_t na,
                            const candidate_list& b, uint32_t nb, uint32_t n, int mode) {
  auto by_doc = [](const entry& e) { return e.doc; };
  if (mode == 1) {
    write_entries(t, merge_front(a, na, b, nb, n, by_doc));
  } else if (mode == 0) {
    // From the back: the largest documents first, then reversed.
    std::vector<entry> out;
    // Signed 64-bit indexes can step down to -1, which marks a used-up list and is also where an
    // empty one starts.
    int64_t i = static_cast<int64_t>(na) - 1, j = static_cast<int64_t>(nb) - 1;
    // Documents 2, 5 and 5, 9 with n = 2 take 9 and then the joined 5, which the reversal turns
    // into 5, 9.
    while ((i >= 0 || j >= 0) && out.size() < n) {
      if (i >= 0 && j >= 0) {
        const entry x = entry_of(a, static_cast<uint32_t>(i)),
                    y = entry_of(b, static_cast<uint32_t>(j));
        if (x.doc == y.doc) {
          out.push_back({x.doc, x.score + y.score, x.rep});
          --i;
          --j;
        } else if (x.doc > y.doc) {
          out.push_back(x);
          --i;
        } else {
          out.push_back(y);
          --j;
        }
      } else if (i >= 0) {
        out.push_back(entry_of(a, static_cast<uint32_t>(i--)));
      } else {
        out.push_back(entry_of(b, static_cast<uint32_t>(j--)));
      }
    }
    std::reverse(out.begin(), out.end());
    write_entries(t, out);
  } else if (mode == 2) {
    const std::vector<entry> merged = merge_front(a, na, b, nb, UINT32_MAX, by_doc);
    std::vector<merge_record> r;
    for (uint32_t p = 0; p < merged.size(); ++p)
      r.push_back({static_cast<float>(merged[p].score), p, merged[p].doc});
    // Ascending by score, so scores 0.5, 0.9, 0.7 with n = 2 keep 0.5 and 0.7. Position breaks
    // ties and makes the choice deterministic.
    std::sort(r.begin(), r.end(), [](const merge_record& x, const merge_record& y) {
      return x.score != y.score ? x.score < y.score : x.position < y.position;
    });
    r.resize(std::min<size_t>(n, r.size()));
    // Returns the kept entries to document order.
    std::sort(r.begin(), r.end(), [](const merge_record& x, const merge_record& y) {
      return x.key != y.key ? x.key < y.key : x.position < y.position;
    });
    std::vector<entry> out;
    for (const merge_record& x : r)
      out.push_back({merged[x.position].doc, x.score, merged[x.position].rep});
    write_entries(t, out);
  }
  return t->count;
}

uint32_t copy_result_list(candidate_list* t, const candidate_list& s, uint32_t c) {
  t->capacity = s.capacity;
  // docs and scores must hold at least s.count values; representative and matched may be shorter
  // and are clamped on their own below. t and s must be different lists, since a vector cannot be
  // assigned from its own range.
  c = std::min<uint32_t>(c, s.count);
  t->docs.assign(s.docs.begin(), s.docs.begin() + c);
  t->scores.assign(s.scores.begin(), s.scores.begin() + c);
  t->representative.assign(s.representative.begin(),
                           s.representative.begin() + std::min<size_t>(c, s.representative.size()));
  t->matched.assign(s.matched.begin(), s.matched.begin() + std::min<size_t>(c, s.matched.size()));
  t->term_match = s.term_match;
  t->count = c;
  return c;
}

int doc_in_range(uint32_t document, uint32_t low, uint32_t high, const mv_index* index) {
  const uint32_t id = extern_long_id_mv_index(index, document);
  // Both bounds are inclusive. MV_NONE is tested on its own so that a document without an id does
  // not match a range reaching up to that value.
  return id != MV_NONE && low <= id && id <= high ? 1 : 0;
}

int add_alert_line(alert_table* t, const char* name, const char* line) {
  // Starting at the size means "not found". The name must not be null, whereas a null line is
  // stored as an empty one.
  size_t k = t->names.size();
  for (size_t i = 0; i < t->names.size(); ++i)
    if (t->names[i] == name) k = i;  // the last matching name
  if (k == t->names.size()) {
    // names and lines grow together, so lines[k] belongs to names[k].
    t->names.push_back(name);
    t->lines.emplace_back();
  }
  t->lines[k].push_back(line ? line : "");
  return 1;
}

void write_alerts(std::string* out, const alert_table& t) {
  out->clear();
  // Alerts come out in the order their names were first added. Alert "x" with lines "a" and "b"
  // gives the four lines ALERT=x, a, b and END_ALERT.
  for (size_t i = 0; i < t.names.size(); ++i) {
    *out += "ALERT=" + t.names[i] + "\n";
    for (const std::string& l : t.lines[i]) *out += l + "\n";
    *out += "END_ALERT\n";
  }
}
