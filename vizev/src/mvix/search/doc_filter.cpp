/*
 * Decides whether a candidate vdoc may match a query, using limits gathered beforehand from
 * request text or request nodes. The add, set and parse functions turn boolean text into
 * dictionary ids and store them in one doc_filter. accept_vdoc_doc_filter then tests a vdoc in a
 * fixed order: field, date, patch deletion, distance, integer constraints and last the document's
 * boolean terms. The constraint and excluded tests walk two ascending lists side by side, so those
 * lists must be sorted before the first vdoc is tested. Testing also writes to the filter, since
 * its counters, last distance and scratch lists live there.
 */
#include "mvix/search/doc_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "mvdt/named_tree.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

uint32_t lookup(vix_alph* dict, const std::string& text) {
  if (dict == nullptr) return MV_NONE;
  // The dictionary call takes a pointer to writable characters, so it gets a copy and the caller's
  // text stays untouched.
  std::string t = text;
  return lookup_vix_alph(dict, t.data(), 0, 0, 0, nullptr);
}

// Visits node and every node below it in tree order, without recursion.
template <class Visit>
void each_node_below(const named_node* node, const named_tree* tree, Visit visit) {
  std::vector<const named_node*> stack{node};
  while (!stack.empty()) {
    const named_node* n = stack.back();
    stack.pop_back();
    visit(n);
    const uint32_t id = node_id_named_tree_node(n);
    // Children are pushed last to first so that the first child is popped next, which gives
    // parent-before-child order. Testing i before the decrement keeps the unsigned counter from
    // wrapping when a node has no children.
    for (uint32_t i = child_count_named_tree_node(id, tree); i-- > 0;)
      if (const named_node* k = child_node_named_tree(id, i, tree)) stack.push_back(k);
  }
}

using d_string_own_ = std::unique_ptr<d_string, free_fn<free_d_string>>;

}  // namespace

doc_filter* new_doc_filter() {
  auto* f = new doc_filter{};
  // The reset releases whatever int_constraints points to, so the filter has to be
  // zero-initialized by the braces above first.
  reset_doc_filter(f);
  return f;
}

void free_doc_filter(doc_filter* filter, int32_t) {
  if (filter == nullptr) return;
  release_int_constraint_tree(nullptr, filter->int_constraints, 1);
  delete filter;
}

void set_int_constraints_doc_filter(doc_filter* f, int_constraint_node* tree) {
  release_int_constraint_tree(nullptr, f->int_constraints, 1);
  f->int_constraints = tree;
}

void reset_doc_filter(doc_filter* f) {
  f->fields.clear();
  f->required_terms.clear();
  f->constraint_terms.clear();
  f->groups.clear();
  f->excluded_terms.clear();
  f->from_date = 0;
  f->to_date = MV_NONE;
  f->group_count = 0;
  f->rejections = 0;
  f->x = f->y = f->z = 0;
  f->has_x = f->has_y = f->has_z = 0;
  f->max_distance2 = 0;
  f->distance_on = f->plane_distance = 0;
  f->last_distance = 0;
  release_int_constraint_tree(nullptr, f->int_constraints, 1);
  f->int_constraints = nullptr;
}

// The plain assignment would also overwrite what belongs to the destination: its scratch lists,
// its last distance and its tree pointer. These are set aside first and put back afterwards.
void copy_doc_filter(doc_filter* d, const doc_filter* s) {
  std::vector<uint8_t> marks = std::move(d->marks);
  std::vector<uint32_t> patched = std::move(d->patched_terms);
  const float last = d->last_distance;
  int_constraint_node* own = d->int_constraints;
  *d = *s;
  d->marks = std::move(marks);
  d->patched_terms = std::move(patched);
  d->last_distance = last;
  // Restoring the pointer before the call below matters: set_int_constraints_doc_filter releases
  // the tree it finds, which must be the destination's old one and not the source's.
  d->int_constraints = own;
  if (s->int_constraints != nullptr)
    set_int_constraints_doc_filter(d, copy_int_constraint_tree(s->int_constraints));
}

void add_field_doc_filter(doc_filter* f, uint32_t field) { f->fields.push_back(field); }
void set_field_doc_filter(doc_filter* f, uint32_t field) { f->fields.assign(1, field); }

void add_bool_terms_doc_filter(doc_filter* f, const named_node* node, const named_tree* tree,
                               vix_alph* dict) {
  d_string_own_ term(new_d_string(64)), group(new_d_string(16));
  if (node == nullptr || !term || !group) return;
  each_node_below(node, tree, [&](const named_node* n) {
    if (!get_attribute_named_tree_node(term.get(), "BOOL_TERM", n) ||
        !get_attribute_named_tree_node(group.get(), "BOOL_TERM_AND", n))
      return;
    add_bool_term_doc_filter(f, get_d_string(term.get()), get_d_string(group.get()), dict);
  });
}

void add_bool_term_doc_filter(doc_filter* f, const char* term, const char* group, vix_alph* dict) {
  // Text without a leading number gives group 0, and 70000 is capped to 65535. The value is cut to
  // 32 bits before the cap, so "-1" also ends as 65535.
  const long long number = std::strtoll(group, nullptr, 10);
  const uint32_t g =
      std::min(static_cast<uint32_t>(static_cast<unsigned long long>(number)), 65535u);
  f->constraint_terms.push_back(lookup(dict, term));
  f->groups.push_back(g);
  // The count is the highest group number plus one, so gaps count as groups too: group 2 alone
  // makes it 3, and groups 0 and 1 then have no term that could mark them.
  f->group_count = std::max(f->group_count, g + 1);
}

void add_bterm_doc_filter(doc_filter* f, const char* term, vix_alph* dict) {
  const uint32_t id = lookup(dict, term);
  // An unknown text leaves no entry here, unlike in add_bool_term_doc_filter, which stores MV_NONE
  // to keep its group in place.
  if (id != MV_NONE) f->required_terms.push_back(id);
}

void add_bterms_doc_filter(doc_filter* f, const named_node* node, const named_tree* tree,
                           vix_alph* dict) {
  d_string_own_ term(new_d_string(64));
  if (node == nullptr || !term) return;
  each_node_below(node, tree, [&](const named_node* n) {
    if (get_attribute_named_tree_node(term.get(), "BTERM", n))
      add_bterm_doc_filter(f, get_d_string(term.get()), dict);
  });
}

void add_excluded_term_doc_filter(doc_filter* f, const char* text, vix_alph* dict) {
  const uint32_t id = lookup(dict, text);
  if (id != MV_NONE) f->excluded_terms.push_back(id);
}

void parse_term_groups_doc_filter(doc_filter* f, const char* text, vix_alph* dict) {
  const char* p = text;
  while (*p != '\0' && *p != ' ') {
    const char* e = p;
    while (*e != '\0' && *e != ',' && *e != '|' && *e != ' ') ++e;
    const uint32_t id = lookup(dict, std::string(p, e));
    if (id != MV_NONE) {
      // With all three items known, "a,b|c" stores a and b with group 0; the "|" raises
      // group_count to 1, c gets group 1, and the end of the text raises the count to 2.
      f->constraint_terms.push_back(id);
      f->groups.push_back(f->group_count);
    }
    if (*e != ',') ++f->group_count;
    p = *e == ',' || *e == '|' ? e + 1 : e;
    if (*e == '|' && (*p == '\0' || *p == ' ')) break;
  }
  sort_constraint_terms_doc_filter(f);
}

// Sorts positions rather than values so that each group moves along with its term: terms 9, 4, 7
// with groups 0, 1, 1 become 4, 7, 9 with groups 1, 1, 0. A term listed in several groups keeps
// one entry for each.
void sort_constraint_terms_doc_filter(doc_filter* f) {
  std::vector<size_t> order(f->constraint_terms.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [f](size_t a, size_t b) {
    return f->constraint_terms[a] < f->constraint_terms[b];
  });
  std::vector<uint32_t> terms, groups;
  for (size_t i : order) {
    terms.push_back(f->constraint_terms[i]);
    groups.push_back(f->groups[i]);
  }
  f->constraint_terms = std::move(terms);
  f->groups = std::move(groups);
}

void sort_excluded_terms_doc_filter(doc_filter* f) {
  std::sort(f->excluded_terms.begin(), f->excluded_terms.end());
}

float plane_distance_doc_filter(float x, float y, float loc_x, float loc_y) {
  const float dx = x - loc_x, dy = y - loc_y;
  // Left squared, so the caller compares it with max_distance2 without a root: offsets of 3 and 4
  // give 25.
  return dx * dx + dy * dy;
}

// The formula uses x as the latitude and y as the longitude. The atan2 form keeps its precision
// for very short distances, where an arc cosine would lose it. One degree apart in x at equal y
// gives about 69.08 miles.
double sphere_distance_doc_filter(float x, float y, float loc_x, float loc_y) {
  const auto rad = [](float deg) {
    return static_cast<float>(static_cast<double>(deg) * 3.14 * (1.0 / 180));
  };
  const double p1 = rad(loc_x), p2 = rad(x);
  const double delta = rad(y - loc_y);
  const double a = std::cos(p2) * std::sin(delta);
  const double b = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(delta);
  const double angle =
      std::atan2(std::sqrt(a * a + b * b),
                 std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(delta));
  return angle * 3959.864;
}

namespace {

// True when no document of the table has a date after the range's end or an
// end date (its date without end dates) before its start. The table's low
// and high dates bound the dates and end dates of every document but the
// last (compute_date_break_vix), which is tested on its own.
bool range_holds_all_dates(const doc_filter* f, const vix_docs* t) {
  if (t->nb_docs == 0 || t->dates.size() != t->nb_docs ||
      (t->has_end_dates && t->end_dates.size() != t->nb_docs))
    return false;
  // A table of one document skips this test, because its only document is the last one and the low
  // and high dates do not cover it.
  if (t->nb_docs > 1 && (f->from_date > t->low_date || t->high_date > f->to_date)) return false;
  const uint32_t last = t->nb_docs - 1;
  const uint32_t date = t->dates[last];
  const uint32_t end_date = t->has_end_dates ? t->end_dates[last] : date;
  return date <= f->to_date && end_date >= f->from_date;
}

}  // namespace

int accept_vdoc_doc_filter(int* stop, int direction, doc_filter* f, uint32_t vdoc, int field_only,
                           const vix* h) {
  *stop = 0;
  const vix_docs* t = h != nullptr ? h->docs : nullptr;
  if (t == nullptr || vdoc >= t->nb_vdocs) return 0;
  if (!f->fields.empty() && std::find(f->fields.begin(), f->fields.end(),
                                      field_of_vdoc_vix_docs(t, vdoc)) == f->fields.end()) {
    // Counted here, while the refusals for a vdoc outside the table or a date outside the range
    // leave the counter alone.
    ++f->rejections;
    return 0;
  }
  if (field_only) return 1;
  const uint32_t d = doc_of_vdoc_vix_docs(t, vdoc);
  if (d >= t->nb_docs) return 0;
  // A document the index's patch deleted.
  const bool deleted = d < h->patch_deleted.size() && h->patch_deleted[d] != 0;
  // Dates are read only for a range that can refuse a document of the
  // index, which saves a walk a read per vdoc (a scattered one: the table
  // is large) when the range holds every date, as the usual open one does.
  const bool dated = (f->from_date > 0 || f->to_date < MV_NONE) && !range_holds_all_dates(f, t);
  const uint32_t date = dated && d < t->dates.size() ? t->dates[d] : 0;
  const uint32_t end_date =
      dated && t->has_end_dates && d < t->end_dates.size() ? t->end_dates[d] : date;
  // The document passes when its span from date to end date overlaps the range: a span of 250 to
  // 320 passes a range of 300 to 400, since 320 reaches 300 and 250 is not past 400.
  if (dated && (end_date < f->from_date || date > f->to_date)) {
    // Only the date-ordered part below garbage_break lets one vdoc speak for those after it. With
    // a range of 200 to 300, a forward walk stops at date 301. A backward walk stops at end date
    // 199 but not at 0, the value also used when the table has no date for the document.
    if (vdoc < t->garbage_break && ((direction == 0 && date > f->to_date) ||
                                    (direction == 1 && end_date != 0 && end_date < f->from_date)))
      *stop = 1;
    return 0;
  }
  // Tested after the dates, so a deleted document outside the range can still end the walk.
  if (deleted) {
    ++f->rejections;
    return 0;
  }
  if (f->distance_on) {
    if (!t->has_x || !t->has_y || !f->has_x || !f->has_y || d >= t->x.size() || d >= t->y.size()) {
      p_throw(MV_ERROR, "ERROR: lsda;jfkalsdweo35fdlkj");
    } else if (f->plane_distance) {
      const float s = plane_distance_doc_filter(t->x[d], t->y[d], f->x, f->y);
      f->last_distance = s;
      if (s > f->max_distance2) {
        ++f->rejections;
        return 0;
      }
    } else {
      const auto dist =
          static_cast<float>(sphere_distance_doc_filter(t->x[d], t->y[d], f->x, f->y));
      // Squared so that both distance kinds share max_distance2, which is in square miles here and
      // in squared coordinate units for the plane. A distance equal to the limit passes.
      f->last_distance = dist * dist;
      if (f->last_distance > f->max_distance2) {
        ++f->rejections;
        return 0;
      }
    }
  }
  if (f->int_constraints != nullptr && !match_int_constraints(f->int_constraints, d, h)) {
    ++f->rejections;
    return 0;
  }
  if (f->constraint_terms.empty() && f->excluded_terms.empty() && f->required_terms.empty())
    return 1;
  const uint32_t* ids = nullptr;
  const uint32_t n = get_doc_bterms_vix(&ids, f->patched_terms, h, d);
  if (f->group_count > 0) {
    // One mark per group, cleared for each document; a group passes once any of its terms is found
    // among the ids.
    f->marks.assign(f->group_count, 0);
    size_t i = 0, j = 0;
    while (i < f->constraint_terms.size() && j < n) {
      if (f->constraint_terms[i] < ids[j]) {
        ++i;
      } else if (ids[j] < f->constraint_terms[i]) {
        ++j;
      } else {
        if (f->groups[i] < f->group_count) f->marks[f->groups[i]] = 1;
        // Only the constraint side advances on a match, so the same term listed under another
        // group meets the same id again and marks that group too.
        ++i;
      }
    }
    for (uint32_t g = 0; g < f->group_count; ++g)
      if (!f->marks[g]) {
        ++f->rejections;
        return 0;
      }
  }
  // Both lists ascend, so the smaller side can be skipped; one shared id is enough to refuse the
  // document.
  for (size_t i = 0, j = 0; i < f->excluded_terms.size() && j < n;) {
    if (f->excluded_terms[i] < ids[j]) {
      ++i;
    } else if (ids[j] < f->excluded_terms[i]) {
      ++j;
    } else {
      ++f->rejections;
      return 0;
    }
  }
  if (f->required_terms.empty()) return 1;
  // One required term found in the document is enough. Each is looked up by a full scan, so this
  // list needs no order.
  for (uint32_t r : f->required_terms)
    for (uint32_t j = 0; j < n; ++j)
      if (ids[j] == r) return 1;
  ++f->rejections;
  return 0;
}
