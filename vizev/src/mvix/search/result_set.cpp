// vix_result, its alerts, the merges of part results apart from ordering,
// time sampling and the query-mapping table.
#include "mvix/search/result_set.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "mvix/search/concept_tree.h"
#include "mvqa/qa_request.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/p_catch.h"

// Keeps the record of one search: builds it, empties it for the next request, fills its counters
// and folds the records of several index parts into one. A merge starts from a reset result:
// collect_parts_vix_result gathers the filled parts, and the alert and time merges then read that
// list, so collecting has to come first. Concept counting also takes two steps, since terms count
// only under concepts marked beforehand. The query mapping is a separate table that shares no
// state with the results.
vix_result* new_vix_result() {
  vix_result* r = new (std::nothrow) vix_result{};
  if (r == nullptr) {
    p_throw(MV_ERROR, "can't allocate a search result");
    return nullptr;
  }
  r->answers = new_qa_result();
  r->alerts = new_vix_alerts();
  // The alerts are required because the reset below writes through them without a test; null
  // answers it skips.
  if (r->alerts == nullptr) {
    free_vix_result(r, 0);
    return nullptr;
  }
  reset_vix_result(r);
  return r;
}

void free_vix_result(vix_result* result, int32_t owner) {
  if (result == nullptr) return;
  free_qa_result(result->answers, owner);
  free_vix_alerts(result->alerts);
  delete result;
}

void reset_vix_result(vix_result* r) {
  r->document_count = 0;
  r->total = 0;
  // Emptied only when something changed them since the last reset. A step that fills answers must
  // therefore clear answers_clean, or old answers survive into the next request.
  if (r->answers != nullptr && r->answers_clean == 0) reset_qa_result(r->answers);
  r->answers_clean = r->answers != nullptr ? 1 : 0;
  r->concept_bound = 0;
  r->concept_counts.clear();
  r->term_bound = 0;
  r->term_counts.clear();
  r->state = VIX_RESULT_RESET;
  r->parts.clear();
  resize_columns_vix_result(r, 0);
  r->display_count = 0;
  r->display_values.clear();
  r->display_counts.clear();
  r->ping_version = -1;
  clear_vix_alerts(r->alerts);
  r->getdoc_name.clear();
  r->getdoc = 0;
  r->time_counters.clear();
  r->time_bound = 0;
  r->time_unit = VIX_TIME_MONTH;
  r->isearch_terms.clear();
  r->isearch = 0;
  r->has_global_stats = 0;
  r->global_stats.count = 0;
  r->global_stats.values.clear();
  r->global_stats.total = 0;
}

// Entry i of each column describes the same document, so the columns change length together.
// document_count is left to the caller.
void resize_columns_vix_result(vix_result* r, uint32_t n) {
  r->documents.resize(n);
  r->dates.resize(n);
  r->counts.resize(n);
  r->integers.resize(n);
  r->relevances.resize(n);
  r->urls.resize(n);
  r->infos.resize(n);
  r->displays.resize(n);
  r->concordances.resize(n);
}

vix_alerts* new_vix_alerts() {
  auto* a = new (std::nothrow) vix_alerts{};
  if (a == nullptr) p_throw(MV_ERROR, "can't allocate the alerts of a search result");
  return a;
}

void free_vix_alerts(vix_alerts* a) { delete a; }

// Names and values stay in place until add_vix_alert takes the row again and empties it, so rows
// past count hold leftovers and must not be read.
void clear_vix_alerts(vix_alerts* a) { a->count = 0; }

int add_vix_alert(vix_alerts* a, const char* name, const char* value) {
  uint32_t i = 0;
  while (i < a->count && a->names[i] != name) ++i;
  if (i == a->count) {
    if (a->names.size() > i) {
      a->names[i] = name;
      a->values[i].clear();
    } else {
      a->names.emplace_back(name);
      a->values.emplace_back().reserve(10);
    }
    ++a->count;
  }
  a->values[i].emplace_back(value);
  return 1;
}

void write_vix_alerts(std::string* out, const vix_alerts* a) {
  out->clear();
  for (uint32_t i = 0; i < a->count; ++i) {
    *out += "ALERT=" + a->names[i] + "\n";
    for (const std::string& v : a->values[i]) *out += v + "\n";
    *out += "END_ALERT\n";
  }
}

// Appends without clearing parts, so the result must be reset before collecting. Null entries are
// passed over, and the borrowed parts must outlive the merges that read them.
uint32_t collect_parts_vix_result(vix_result* result, vix_result* const* parts, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (parts[i] != nullptr && parts[i]->state == VIX_RESULT_FILLED)
      result->parts.push_back(parts[i]);
  result->state = VIX_RESULT_MERGED;
  return n;
}

namespace {

// The field of a boolean-display value: between "xybt-" and the next "-",
// else the text before the first ":".
std::string display_field(const std::string& v) {
  // Both xybt-12-a and xybt-12 give 12, and color:red gives color. A value without a colon is its
  // own field.
  if (v.rfind("xybt-", 0) == 0) {
    const size_t end = v.find('-', 5);
    return v.substr(5, end == std::string::npos ? std::string::npos : end - 5);
  }
  return v.substr(0, v.find(':'));
}

}  // namespace

void merge_alerts_vix_result(vix_result* result, uint32_t maxbln) {
  for (const vix_result* p : result->parts) {
    uint32_t i = 0;
    while (i < p->alerts->count && p->alerts->names[i] != "MAPPING") ++i;
    if (i == p->alerts->count) continue;
    for (const std::string& v : p->alerts->values[i])
      add_vix_alert(result->alerts, "MAPPING", v.c_str());
    // Stops at the first part that has the alert; going on would append the values of later parts
    // too.
    break;
  }
  std::vector<std::string>& values = result->display_values;
  std::vector<uint32_t>& counts = result->display_counts;
  values.clear();
  counts.clear();
  uint32_t contributors = 0;
  for (const vix_result* p : result->parts) {
    if (p->display_values.empty()) continue;
    ++contributors;
    for (size_t k = 0; k < p->display_values.size(); ++k) {
      const auto at = std::find(values.begin(), values.end(), p->display_values[k]);
      const uint32_t c = k < p->display_counts.size() ? p->display_counts[k] : 0;
      if (at == values.end()) {
        values.push_back(p->display_values[k]);
        counts.push_back(c);
      } else {
        counts[static_cast<size_t>(at - values.begin())] += c;
      }
    }
  }
  // With a single contributor its order and length are kept, and maxbln is not applied here.
  if (contributors > 1) {
    struct entry {
      uint32_t field, count, place;
    };
    std::vector<std::string> fields;
    std::vector<entry> order;
    for (uint32_t k = 0; k < values.size(); ++k) {
      const std::string f = display_field(values[k]);
      auto at = std::find(fields.begin(), fields.end(), f);
      if (at == fields.end()) at = fields.insert(fields.end(), f);
      order.push_back({static_cast<uint32_t>(at - fields.begin()), counts[k], k});
    }
    // The field met last comes first; within a field the larger count leads, and on a tie the
    // value met later. Places are unique, so no two entries compare equal and the order is fully
    // determined.
    std::sort(order.begin(), order.end(), [](const entry& a, const entry& b) {
      if (a.field != b.field) return a.field > b.field;
      if (a.count != b.count) return a.count > b.count;
      return a.place > b.place;
    });
    std::vector<std::string> kept_values;
    std::vector<uint32_t> kept_counts;
    uint32_t field = MV_NONE, tally = 0;
    // With maxbln 1 and the sums color:red 4, size:s 1, color:blue 5, the fields are numbered 0,
    // 1, 0. The sorted order is size:s, color:blue, color:red, and color:red is dropped as the
    // second of its field.
    for (const entry& e : order) {
      if (e.field != field) field = e.field, tally = 0;
      if (tally++ >= maxbln) continue;
      kept_values.push_back(values[e.place]);
      kept_counts.push_back(e.count);
    }
    values.swap(kept_values);
    counts.swap(kept_counts);
  }
  result->display_count = static_cast<uint32_t>(values.size());
}

// The count is a high-water mark: asking for position 3 and then 1 leaves it at 4. The reference
// points into the vector, so a later call that grows the table makes it invalid.
std::pair<double, double>& get_value_pairs(value_pairs* table, uint32_t position) {
  if (table->pairs.size() <= position) table->pairs.resize(position + 1u, {0.0, 0.0});
  table->count = std::max(table->count, position + 1u);
  return table->pairs[position];
}

// The table keeps its length, so the pairs themselves must be zeroed: get_value_pairs hands out an
// existing pair as it finds it.
void reset_value_pairs(value_pairs* table) {
  for (auto& p : table->pairs) p = {0.0, 0.0};
  table->count = 0;
}

// Adding index by index relies on the parts having counted under the same unit, where a counter
// number stands for the same date.
void merge_time_samples_vix_result(vix_result* result) {
  for (const vix_result* p : result->parts) {
    if (result->time_counters.size() < p->time_counters.size())
      result->time_counters.resize(p->time_counters.size(), 0);
    for (size_t i = 0; i < p->time_counters.size(); ++i)
      result->time_counters[i] += p->time_counters[i];
    result->time_bound = std::max(result->time_bound, p->time_bound);
    result->time_unit = p->time_unit;
  }
}

// 20240315 gives 2024 by year, 12 * 2024 + 2 = 24290 by month and 372 * 2024 + 62 + 14 = 753004 by
// day. A month or day of 0 counts as the first one.
uint32_t time_sample_number_vix_result(uint32_t unit, uint32_t date) {
  const uint32_t y = date / 10000, m = date / 100 % 100, d = date % 100;
  switch (unit) {
    case VIX_TIME_YEAR:
      return y;
    case VIX_TIME_MONTH:
      return 12 * y + (m > 0 ? m - 1 : 0);
    case VIX_TIME_DAY:
      return 372 * y + 31 * (m > 0 ? m - 1 : 0) + (d > 0 ? d - 1 : 0);
    default:
      return MV_NONE;
  }
}

uint32_t time_sample_label_vix_result(uint32_t unit, uint32_t counter) {
  switch (unit) {
    case VIX_TIME_YEAR:
      return counter * 10000;
    case VIX_TIME_MONTH:
      return counter / 12 * 10000 + (counter % 12 + 1) * 100;
    case VIX_TIME_DAY:
      // 372 is 12 * 31, so counter % 31 is already the day within the month. For 753004 the rest
      // after 2024 years is 76: 76 / 31 is 2, hence March, and 76 % 31 is 14, hence day 15.
      return counter / 372 * 10000 + (counter % 372 / 31 + 1) * 100 + counter % 31 + 1;
    default:
      return 0;
  }
}

void add_time_sample_vix_result(vix_result* result, uint32_t date) {
  // The upper limit admits at most eight digits, which also bounds the counter table.
  if (result->time_unit == VIX_TIME_NONE || date == 0 || date >= 100000000) return;
  const uint32_t n = time_sample_number_vix_result(result->time_unit, date);
  if (n == MV_NONE) return;
  if (result->time_counters.size() <= n) result->time_counters.resize(n + 1, 0);
  ++result->time_counters[n];
  result->time_bound = std::max(result->time_bound, n + 1);
}

query_mapping* new_query_mapping() { return new (std::nothrow) query_mapping{}; }

namespace {

void lower_ascii(std::string* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

}  // namespace

void add_query_mapping(const char* text, const char* replacement, query_mapping* table) {
  std::string key = text;
  lower_ascii(&key);
  // A repeated text moves its key to the new entry; the old replacement stays in the vector, so
  // the positions stored for other texts remain right.
  table->lines[key] = static_cast<uint32_t>(table->replacements.size());
  table->replacements.emplace_back(replacement);
}

query_mapping* load_query_mapping(const char* path) {
  query_mapping* table = new_query_mapping();
  if (table == nullptr) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_WARNING, "can't open the query mapping file %s\n", path);
    return table;
  }
  std::string line;
  const auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first bar splits the line, so Foo|a|b maps foo to a|b.
    const size_t bar = line.find('|');
    if (!line.empty() && bar != std::string::npos)
      add_query_mapping(line.substr(0, bar).c_str(), line.c_str() + bar + 1, table);
    line.clear();
  };
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    if (c == '\n')
      take();
    else
      line += static_cast<char>(c);
  }
  // Takes a last line that has no newline; after a final newline the line is empty and is skipped.
  take();
  // fgetc returns EOF for an error as well as at the end, so the stream is asked before it is
  // closed.
  const bool failed = std::ferror(f) != 0;
  fclose_file(f);
  if (failed) {
    P_THROWF(MV_ERROR, "can't read the query mapping file %s\n", path);
    free_query_mapping(table, 0);
    return nullptr;
  }
  return table;
}

void free_query_mapping(query_mapping* table, int32_t) { delete table; }

int map_query(std::string* out, std::string* text, const query_mapping* table) {
  if (text->empty()) return 0;
  lower_ascii(text);
  size_t start = 0, length = text->size();
  const char first = text->front(), last = text->back();
  // The length test keeps a lone caret or quote from passing as a pair. Only the lookup leaves the
  // enclosing characters out; the caller's text keeps them.
  if (length >= 2 && first == last && (first == '^' || first == '"')) start = 1, length -= 2;
  const auto at = table->lines.find(text->substr(start, length));
  if (at == table->lines.end()) return 0;
  *out = table->replacements[at->second];
  return 1;
}

// ---- concept_id counts ----

void mark_concept_subtree_vix_result(vix_result* r, const vix_concept_tree* tree,
                                     uint32_t concept_id) {
  if (tree == nullptr || concept_id == MV_NONE || concept_id >= tree->next_id) return;
  if (r->concept_counts.size() < tree->next_id) r->concept_counts.resize(tree->next_id, 0);
  // Each concept_id is marked once, so a damaged tree's loop ends.
  std::vector<uint32_t> stack{concept_id};
  while (!stack.empty()) {
    const uint32_t c = stack.back();
    stack.pop_back();
    // A concept already marked is not entered again, so marking overlapping subtrees leaves counts
    // gathered so far untouched.
    if (c >= tree->next_id || r->concept_counts[c] != 0) continue;
    r->concept_counts[c] = 1;
    r->concept_bound = std::max(r->concept_bound, c + 1);
    if (c < tree->children.size())
      for (auto it = tree->children[c].rbegin(); it != tree->children[c].rend(); ++it)
        stack.push_back(*it);
  }
}

void add_concept_count_vix_result(vix_result* r, const vix_concept_tree* tree,
                                  uint32_t concept_id) {
  if (tree == nullptr) return;
  // At most one step per concept_id: a damaged tree's loop ends.
  for (uint32_t steps = 0; steps < tree->next_id; ++steps) {
    // The climb follows first parents and ends at the first unmarked concept. With 9 under 4 under
    // 1 and the subtree of 4 marked, one term of 9 raises 9 and 4 from 1 to 2 and leaves 1 at 0.
    if (concept_id >= r->concept_counts.size() || r->concept_counts[concept_id] == 0) return;
    ++r->concept_counts[concept_id];
    if (concept_id >= tree->parents.size() || tree->parents[concept_id].empty()) return;
    concept_id = tree->parents[concept_id][0];
  }
}

void count_concept_term_vix_result(vix_result* r, const vix_concept_tree* tree, uint32_t term) {
  const uint32_t concept_id = tree != nullptr ? concept_of_term_vix_concept_tree(tree, term) : 0;
  // Marking has to come first: a term whose concept is unmarked is left out of the term counts
  // too. Concept 0 is taken as none.
  if (concept_id == 0 || concept_id >= r->concept_counts.size() ||
      r->concept_counts[concept_id] == 0)
    return;
  if (r->term_counts.size() <= term) r->term_counts.resize(size_t{term} + 1, 0);
  ++r->term_counts[term];
  r->term_bound = std::max(r->term_bound, term + 1);
  add_concept_count_vix_result(r, tree, concept_id);
}
