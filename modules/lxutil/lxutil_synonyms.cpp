// Synonym chains: linking, unlinking, SYNDATA=, PARENT= with CHILDLIST=,
// UNSET and the SYN= output.
#include <cctype>
#include <cstring>
#include <string>

#include "fixed_width.h"
#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

int32_t number_of(const lxutil_terms* terms, const lxutil_term* t) {
  return static_cast<int32_t>(t - terms->terms) + 1;
}

// `parent` links to the previous member of the chain, not to its head: in the chain 3, 5, 9 term 9
// has parent 5 and term 5 has parent 3. The walk ends at the head, which has no parent.
lxutil_term* root_of(lxutil_term* t) {
  while (t->parent) t = t->parent;
  return t;
}

// The range test comes first so that the array is not read outside its bounds. A negative key
// marks a record that holds no term.
bool used(const lxutil_terms* terms, int32_t number) {
  return number >= 1 && number <= terms->term_count && terms->terms[number - 1].key >= 0;
}

// Takes m out of its chain (m has a parent).
void cut(lxutil_term* m) {
  if (m->next) m->next->parent = m->parent;
  m->parent->next = m->next;
  m->parent = m->next = nullptr;
}

// Cutting a term out without a given parent (UNSET).
void cut_out(lxutil_terms* terms, lxutil_term* m) {
  // A head has no parent link, so it is refused here just like a term outside any chain.
  if (!m->parent) {
    issue(msg::term_has_no_chain, number_of(terms, m));
    return;
  }
  if (root_of(m)->filter != 0) {
    issue(msg::term_filtered, number_of(terms, m));
    if (m->next) cut(m);
    return;
  }
  if (m->filter != 0) {
    issue(msg::term_filtered, number_of(terms, m));
    return;
  }
  cut(m);
}

// Turns the members behind p into single terms. Each `next` is saved before it is cleared, or the
// rest of the chain would be lost.
void dissolve(lxutil_term* p) {
  lxutil_term* m = p->next;
  p->next = nullptr;
  while (m) {
    lxutil_term* n = m->next;
    m->parent = m->next = nullptr;
    m = n;
  }
}

// UNSET of a parent's whole chain.
void unset_parent_chain(lxutil_terms* terms, lxutil_term* p) {
  // A term in the middle of a chain has a `next` as well; the parent test refuses it, so that just
  // a head can dissolve its chain.
  if (!p->next || p->parent) {
    issue(msg::term_has_no_chain, number_of(terms, p));
    return;
  }
  if (p->filter != 0) {
    issue(msg::term_filtered, number_of(terms, p));
    return;
  }
  dissolve(p);
}

struct syn_vars {
  int32_t add = 0, child = 0, parent = 0;
};

// Finds ADD, the child and the parent variables. `unset` gives every error
// result 530 and reads no ADD.
uint32_t find_syn_vars(qel::ds_handle* ds, syn_vars& v, bool unset) {
  uint32_t type = 0, width = 0;
  v.add = lx_find_var(ds, "ADD");
  if (v.add && !lx_var_info(ds, v.add, &type, &width)) {
    if (!unset) issue(msg::syndata_variable_unreadable, "add");
    return 530;
  }
  if (v.add && unset) {
    issue(msg::add_ignored_with_unset);
    v.add = 0;
  }
  static const char* const kChild[] = {"_TERMNUM_", "CHILD_ID", nullptr};
  static const char* const kParent[] = {"PARENT_ID", "PARENT", nullptr};
  v.child = lx_find_first(ds, kChild, nullptr);
  if (!v.child || !lx_var_info(ds, v.child, &type, &width)) {
    issue(msg::syndata_variable_unreadable, "_TERMNUM_");
    return 530;
  }
  if (type == 2) {
    issue(msg::syndata_not_numeric, 2);
    return unset ? 530 : 843;
  }
  v.parent = lx_find_first(ds, kParent, nullptr);
  if (!v.parent) {
    issue(msg::syndata_variable_unreadable, "PARENT");
    return 530;
  }
  if (!lx_var_info(ds, v.parent, &type, &width)) return 530;
  if (type == 2) {
    issue(msg::syndata_not_numeric, 2);
    return unset ? 530 : 843;
  }
  // Type 2 is character: lxutil_read_syndata reads ADD as one character of text.
  if (v.add && (!lx_var_info(ds, v.add, &type, &width) || type != 2)) {
    issue(msg::syndata_variable_unreadable, "ADD");
    return 530;
  }
  return 0;
}

}  // namespace

// `a` is the parent and `b` the child, both counted from 0, while the messages count from 1. A
// refused link issues a message and still returns 0, so callers go on with their next row.
uint32_t lxutil_link_term(lxutil_terms* terms, int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= terms->term_count || b >= terms->term_count) {
    issue(msg::term_cannot_be_child, b + 1, a + 1);
    return 0;
  }
  lxutil_term* p = &terms->terms[a];
  lxutil_term* c = &terms->terms[b];
  if (p->key < 0 || c->key < 0 || c->parent || a == b || p->filter != 0 || c->filter != 0) {
    issue(msg::term_cannot_be_child, b + 1, a + 1);
    return 0;
  }
  // When the parent is a member of the child's own chain, the link would close a ring, so the
  // parent leaves that chain first. With the chain 3, 5, 9, linking 3 under 5 leaves 3, 9 and then
  // gives 5, 3, 9.
  for (lxutil_term* m = c->next; m; m = m->next)
    if (m == p) {
      lxutil_term* before = p->parent;
      before->next = p->next;
      if (p->next) p->next->parent = before;
      p->parent = p->next = nullptr;
      issue(msg::term_leaves_chain, a + 1);
      break;
    }
  c->parent = p;
  if (!p->next) {
    p->next = c;
  } else {
    // The child goes behind the last member, which becomes its `parent`: linking 7 under 1 in the
    // chain 1, 2 gives 1, 2, 7 with 2 as the parent of 7. Members already behind the child come
    // along.
    lxutil_term* last = p->next;
    bool found = last == c;
    while (!found && last->next) {
      last = last->next;
      found = last == c;
    }
    if (!found) {
      last->next = c;
      c->parent = last;
    }
  }
  // Tested before the child's own keep is overwritten. The members behind the child take the
  // parent's keep too.
  if (c->keep == 'Y' && p->keep == 'N') issue(msg::term_dropped_with_parent, b + 1, a + 1);
  c->keep = p->keep;
  for (lxutil_term* m = c->next; m; m = m->next) m->keep = p->keep;
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

uint32_t lxutil_unlink_term(lxutil_terms* terms, lxutil_term* c, lxutil_term* p) {
  terms->update_needed = terms->weights_needed = 1;
  // p has to be the head of c's chain; being the term just before c is not enough.
  if (root_of(c) != p || p->filter != 0) {
    issue(msg::term_filtered, number_of(terms, c));
    return 0;
  }
  if (c->filter != 0) {
    issue(msg::term_not_removed_from_chain, number_of(terms, c), number_of(terms, p));
    return 0;
  }
  // c can be p itself, since a head is its own root: then the whole chain is dissolved. A member
  // in the middle is cut out and the gap closed.
  if (c->next) {
    if (c->parent)
      cut(c);
    else
      dissolve(c);
  } else if (c->parent) {
    c->parent->next = nullptr;
    c->parent = nullptr;
  } else {
    issue(msg::term_not_removed_from_chain, number_of(terms, c), number_of(terms, p));
  }
  return 0;
}

uint32_t lxutil_read_syndata(qel::ds_handle* syn_ds, lxutil_terms* terms) {
  syn_vars v;
  if (uint32_t rc = find_syn_vars(syn_ds, v, false)) return rc;
  lx_reader r;
  if (!r.start(syn_ds)) {
    issue(msg::syndata_variable_unreadable, "_TERMNUM_");
    return 530;
  }
  while (r.next() == 1) {
    double c = r.number(v.child), p = r.number(v.parent);
    if (lx_missing(c) || lx_missing(p)) {
      issue(msg::missing_synonym_value, static_cast<int>(r.obs), "SYNDATA");
      continue;
    }
    int32_t ci = static_cast<int32_t>(c), pi = static_cast<int32_t>(p);
    char add = 'Y';
    if (v.add) r.text(v.add, 1, &add);
    if (add == 'N' || add == 'n') {
      // lxutil_unlink_term takes pointers and tests no numbers, so the test must happen here.
      if (used(terms, ci) && used(terms, pi))
        lxutil_unlink_term(terms, &terms->terms[ci - 1], &terms->terms[pi - 1]);
    } else if (add == 'Y' || add == 'y') {
      // lxutil_link_term tests the numbers itself. Child 5 with parent 3 is passed as 2, 4.
      lxutil_link_term(terms, pi - 1, ci - 1);
    } else {
      issue(msg::value_not_valid, "ADD", static_cast<int>(r.obs), "synonym");
    }
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

// Tries the keys 1, 2 and so on and returns the first whose text matches, ignoring case and
// trailing blanks; 0 when there is no match or the lookup cannot be bound.
int32_t lxutil_find_term(key_lookup* lk, int32_t term_count, const text_ref& term) {
  // Keyed reads of the lookup table: in the step that wrote the table they go
  // through its own open handle (a fresh open would see the table as it was
  // before the step), in a later step through the table of the context.
  if (key_lookup_bind_term(lk) != 0) return 0;
  int32_t want = term.length;
  while (want > 0 && term.text[want - 1] == ' ') --want;
  int32_t found = 0;
  for (int32_t k = 1; k <= term_count && !found; ++k) {
    key_lookup_find(k, lk);
    if (!lk->text_buffer) break;
    int32_t n = bp_trimmed_length(lk->text_buffer, lk->text_size);
    // Equal lengths are needed before the comparison, which reads both texts up to n.
    if (n != want) continue;
    bool same = true;
    for (int32_t i = 0; i < n && same; ++i)
      same = tolower(static_cast<unsigned char>(lk->text_buffer[i])) ==
             tolower(static_cast<unsigned char>(term.text[i]));
    if (same) found = k;
  }
  key_lookup_close(lk);
  return found;
}

uint32_t lxutil_syn_list(syn_options* syn, lxutil_terms* terms) {
  int32_t parent = syn->syn_parent >= 1 ? syn->syn_parent - 1 : 0;
  // The list order becomes the chain order: parent 3 with children 5 and 9 gives 3, 5, 9 when all
  // are single terms. lxutil_link_term refuses numbers outside the table.
  for (int32_t k = 0; k < syn->syn_children.count; ++k)
    lxutil_link_term(terms, parent, static_cast<int32_t>(syn->syn_children.values[k]) - 1);
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

namespace {

// Unlinks the (child, parent) rows of a SYNDATA= data set. 0, or 530 when
// it cannot be read.
uint32_t lxutil_unset_syndata(qel::ds_handle* ds, lxutil_terms* terms) {
  syn_vars v;
  if (find_syn_vars(ds, v, true) != 0) return 530;
  lx_reader r;
  if (!r.start(ds)) return 530;
  while (r.next() == 1) {
    double c = r.number(v.child), p = r.number(v.parent);
    bool hc = !lx_missing(c), hp = !lx_missing(p);
    // The 0 for a missing value is not used as a term number, because the branches below look at
    // hc and hp first. A row with both missing changes nothing.
    int32_t ci = hc ? static_cast<int32_t>(c) : 0, pi = hp ? static_cast<int32_t>(p) : 0;
    if (hc && hp) {
      if (used(terms, ci) && used(terms, pi))
        lxutil_unlink_term(terms, &terms->terms[ci - 1], &terms->terms[pi - 1]);
    } else if (hc) {
      if (used(terms, ci)) cut_out(terms, &terms->terms[ci - 1]);
    } else if (hp) {
      if (used(terms, pi)) unset_parent_chain(terms, &terms->terms[pi - 1]);
    }
  }
  return 0;
}

}  // namespace

uint32_t lxutil_syn_unset(syn_options* syn, lxutil_terms* terms) {
  terms->update_needed = terms->weights_needed = 1;
  // A data set takes precedence: syn_parent and syn_children are then not looked at.
  if (syn->syn_ds) return lxutil_unset_syndata(syn->syn_ds, terms);
  if (syn->syn_parent < 1) {
    for (int32_t k = 0; k < syn->syn_children.count; ++k) {
      int32_t n = static_cast<int32_t>(syn->syn_children.values[k]);
      if (used(terms, n)) cut_out(terms, &terms->terms[n - 1]);
    }
    return 0;
  }
  if (!used(terms, syn->syn_parent)) return 0;
  lxutil_term* p = &terms->terms[syn->syn_parent - 1];
  if (!p->next || p->parent) {
    issue(msg::term_has_no_chain, syn->syn_parent);
    return 0;
  }
  if (syn->syn_children.count == 0) {
    unset_parent_chain(terms, p);
    return 0;
  }
  for (int32_t k = 0; k < syn->syn_children.count; ++k) {
    int32_t n = static_cast<int32_t>(syn->syn_children.values[k]);
    if (used(terms, n)) lxutil_unlink_term(terms, &terms->terms[n - 1], p);
  }
  return 0;
}

uint32_t lxutil_write_synonyms(qel::ds_handle* ds, lxutil_terms* terms, lxutil_run*) {
  static const char* const kNames[] = {"_TERMNUM_", "PARENT"};
  lx_writer w;
  if (uint32_t rc = w.begin(ds, kNames, 2)) return rc;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    const lxutil_term& t = terms->terms[i];
    // Rows start from heads, and each names the head rather than the previous member: the chain 3,
    // 5, 9 gives (5, 3) and (9, 3). Linking these rows in order with lxutil_link_term builds the
    // same chain from single terms.
    if (t.key < 0 || t.parent) continue;
    for (const lxutil_term* m = t.next; m; m = m->next) {
      w.set(1, number_of(terms, m));
      w.set(2, i + 1);
      if (uint32_t rc = w.row()) return rc;
    }
  }
  return 0;
}

}  // namespace lxutil
