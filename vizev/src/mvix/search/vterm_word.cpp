#include "mvix/search/vterm_word.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vterm_bool.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

vterm_leaf* leaf(VTERM* n) { return static_cast<vterm_leaf*>(n->part); }

uint32_t nb_vdocs(const vterm_leaf* l) { return l->index->docs ? l->index->docs->nb_vdocs : 0; }
uint32_t doc_of(const vterm_leaf* l, uint32_t vdoc) {
  return vdoc < nb_vdocs(l) ? doc_of_vdoc_vix_docs(l->index->docs, vdoc) : MV_NONE;
}

// Notes damaged postings in the run's context.
void note_failure(vterm_leaf* l, vterm_context* c) {
  for (const vix_posting_cursor& k : l->cursors)
    if (k.failed && c != nullptr) c->failed = 1;
}

int is_phrase(const vterm_leaf* l) { return l->phrase; }

// Every word's cursor opened for forward reading.
void reset_forward_VTERM(vterm_leaf* l) {
  l->direction = 1;
  l->occ_vdoc = MV_NONE;
  for (size_t i = 0; i < l->cursors.size(); ++i)
    open_forward_posting_cursor(&l->cursors[i], l->index, l->terms[i]);
}

// Every word's cursor opened for backward reading.
void reset_backward_VTERM(vterm_leaf* l) {
  l->direction = 2;
  l->occ_vdoc = MV_NONE;
  for (size_t i = 0; i < l->cursors.size(); ++i)
    open_backward_posting_cursor(&l->cursors[i], l->index, l->terms[i]);
}

// The occurrences of one cursor's current record.
void read_word(std::vector<vterm_position>& out, vix_posting_cursor* k, uint32_t document) {
  out.clear();
  rewind_positions_posting_cursor(k);
  read_occurrences_posting_cursor(k, document, &out);
}

// Fills occ with the leaf's matches in vdoc, where every cursor stands.
void load_occurrences(vterm_leaf* l, uint32_t vdoc) {
  if (l->occ_vdoc == vdoc) return;
  l->occ_vdoc = vdoc;
  l->occ_next = 0;
  const uint32_t d = doc_of(l, vdoc);
  if (!is_phrase(l)) {
    read_word(l->occ, &l->cursors[0], d);
    return;
  }
  l->occ.clear();
  for (size_t i = 0; i < l->cursors.size(); ++i) read_word(l->word_occ[i], &l->cursors[i], d);
  for (const vterm_position& first : l->word_occ[0]) {
    bool all = true;
    for (size_t i = 1; i < l->cursors.size() && all; ++i) {
      const uint32_t want = first.p4 + static_cast<uint32_t>(i);
      const auto& w = l->word_occ[i];
      all = std::binary_search(
          w.begin(), w.end(), vterm_position{0, 0, 0, 0, want},
          [](const vterm_position& a, const vterm_position& b) { return a.p4 < b.p4; });
    }
    if (all) l->occ.push_back(first);
  }
}

// The first vdoc at or after target where every word stands and the leaf
// has an occurrence, or MV_NONE. No filter.
uint32_t raw_forward(vterm_leaf* l, uint32_t target) {
  uint32_t cand = target;
  for (;;) {
    if (cand >= MV_NONE) return MV_NONE;
    size_t i = 0;
    while (i < l->cursors.size()) {
      const uint32_t v = advance_posting_cursor(&l->cursors[i], cand);
      if (v == MV_NONE) return MV_NONE;
      if (v > cand) {
        cand = v;
        i = 0;
        continue;
      }
      ++i;
    }
    if (!is_phrase(l)) return cand;
    load_occurrences(l, cand);
    if (!l->occ.empty()) return cand;
    ++cand;
  }
}

uint32_t raw_backward(vterm_leaf* l, uint32_t bound) {
  uint32_t cand = bound;
  for (;;) {
    size_t i = 0;
    while (i < l->cursors.size()) {
      const uint32_t v = retreat_posting_cursor(&l->cursors[i], cand);
      if (v == MV_NONE) return MV_NONE;
      if (v < cand) {
        cand = v;
        i = 0;
        continue;
      }
      ++i;
    }
    if (!is_phrase(l)) return cand;
    load_occurrences(l, cand);
    if (!l->occ.empty()) return cand;
    if (cand == 0) return MV_NONE;
    --cand;
  }
}

uint32_t find_forward(vterm_leaf* l, vterm_context* c, uint32_t target) {
  if (l->empty || l->index->docs == nullptr) return MV_NONE;
  if (l->direction != 1 || target < l->last_step) reset_forward_VTERM(l);
  for (;;) {
    l->last_step = target;
    const uint32_t v = raw_forward(l, target);
    note_failure(l, c);
    if (v == MV_NONE) return MV_NONE;
    int stop = 0;
    if (accept_vdoc_doc_filter(&stop, 0, &l->filter, v, 0, l->index)) return v;
    target = v + 1;
    if (stop) {
      target = l->index->docs->garbage_break;
      if (target >= nb_vdocs(l)) return MV_NONE;
    }
  }
}

// The same, remembered as the leaf's current vdoc.
uint32_t seek_forward(vterm_leaf* l, vterm_context* c, uint32_t target) {
  l->current = find_forward(l, c, target);
  return l->current;
}

uint32_t find_backward(vterm_leaf* l, vterm_context* c, uint32_t bound) {
  if (l->empty || l->index->docs == nullptr) return MV_NONE;
  if (l->direction != 2 || bound > l->last_step) reset_backward_VTERM(l);
  for (;;) {
    l->last_step = bound;
    const uint32_t v = raw_backward(l, bound);
    note_failure(l, c);
    if (v == MV_NONE) return MV_NONE;
    int stop = 0;
    if (accept_vdoc_doc_filter(&stop, 1, &l->filter, v, 0, l->index)) return v;
    if (stop || v == 0) return MV_NONE;
    bound = v - 1;
  }
}

// The same, remembered as the leaf's current vdoc.
uint32_t seek_backward(vterm_leaf* l, vterm_context* c, uint32_t bound) {
  l->current = find_backward(l, c, bound);
  return l->current;
}

uint32_t next_match_VTERM(uint32_t* document, VTERM* n, vterm_context* c, uint32_t start) {
  const uint32_t v = seek_forward(leaf(n), c, start);
  *document = v == MV_NONE ? MV_NONE : doc_of(leaf(n), v);
  return v;
}

uint32_t prev_match_VTERM(uint32_t* document, VTERM* n, vterm_context* c, uint32_t start) {
  const uint32_t v = seek_backward(leaf(n), c, start);
  *document = v == MV_NONE ? MV_NONE : doc_of(leaf(n), v);
  return v;
}

uint32_t last_vdoc_of_document(const vterm_leaf* l, uint32_t d) {
  const vix_docs* t = l->index->docs;
  if (d + 1 >= t->nb_docs) return t->nb_vdocs == 0 ? MV_NONE : t->nb_vdocs - 1;
  const uint32_t next = first_vdoc_vix_docs(t, d + 1);
  return next == 0 ? MV_NONE : next - 1;
}

// Sentence bounds need the context numbers of an index built with context
// level 1 or more: without them the step raises and yields none.
int sentences_known(const vterm_leaf* l, vterm_context* c, const vterm_flags* f) {
  if (!f->flag[3] || l->index->ctx_level >= 1) return 1;
  p_throw(MV_ERROR, "you need to build the index with context level >=1");
  if (c != nullptr) c->failed = 1;
  return 0;
}

uint32_t leaf_next_position(vterm_position* out, VTERM* n, vterm_context* c,
                            const vterm_position* s, const vterm_flags* f) {
  vterm_leaf* l = leaf(n);
  if (l->index->docs == nullptr || !sentences_known(l, c, f)) return MV_NONE;
  uint32_t lo = 0;
  if (f->flag[0]) {
    if (s->document >= l->index->docs->nb_docs) return MV_NONE;
    lo = first_vdoc_vix_docs(l->index->docs, s->document);
  }
  if (f->flag[1]) lo = std::max(lo, s->context);
  for (;;) {
    const uint32_t v = seek_forward(l, c, lo);
    if (v == MV_NONE) return MV_NONE;
    load_occurrences(l, v);
    for (const vterm_position& o : l->occ)
      if (satisfies_vterm(&o, s, f, 0)) return *out = o, v;
    lo = v + 1;
  }
}

uint32_t leaf_prev_position(vterm_position* out, VTERM* n, vterm_context* c,
                            const vterm_position* s, const vterm_flags* f) {
  vterm_leaf* l = leaf(n);
  if (l->index->docs == nullptr || !sentences_known(l, c, f)) return MV_NONE;
  uint32_t hi = MV_NONE;
  // Going back, a start beyond the last document (the open end of a
  // backward start) bounds nothing.
  if (f->flag[0] && s->document < l->index->docs->nb_docs) {
    hi = last_vdoc_of_document(l, s->document);
    if (hi == MV_NONE) return MV_NONE;
  }
  if (f->flag[1]) hi = std::min(hi, s->context);
  for (;;) {
    const uint32_t v = seek_backward(l, c, hi);
    if (v == MV_NONE) return MV_NONE;
    load_occurrences(l, v);
    for (auto it = l->occ.rbegin(); it != l->occ.rend(); ++it)
      if (satisfies_vterm(&*it, s, f, 1)) return *out = *it, v;
    if (v == 0) return MV_NONE;
    hi = v - 1;
  }
}

uint32_t vdoc_count_VTERM(VTERM* n, vterm_context*) {
  const vterm_leaf* l = leaf(n);
  if (l->empty || l->terms.empty()) return 0;
  const uint32_t t = l->terms[0];
  return t < l->index->nb_terms && t < l->index->df.size() ? l->index->df[t] : 0;
}

uint32_t leaf_count_at(VTERM* n, uint32_t vdoc) {
  vterm_leaf* l = leaf(n);
  if (l->empty || l->cursors.empty()) return 0;
  for (const vix_posting_cursor& k : l->cursors)
    if (k.exhausted || k.vdoc != vdoc) return 0;
  load_occurrences(l, vdoc);
  return static_cast<uint32_t>(l->occ.size());
}

// The squared idf of the leaf's score: idf = ln(1 / p), p the product over
// the words of df_i / (N + 1) (for a word, ln((N + 1) / df)); -1 when p is 0.
// N and the counts are the request's given ones when it gives them (the
// first word's; the other words keep the index's counts), else the set's
// after a global update that covers the index (a word the set does not know
// adds nothing; an unknown first word makes p 0), else the index's own.
double squared_idf(const vterm_leaf* l) {
  const vix* x = l->index;
  const uint32_t local = nb_vdocs(l);
  const uint32_t set_total = x->docs != nullptr ? x->docs->set_total : 0;
  const bool given = l->given_df != 0;
  // The set's counts hold once a global update gave them; an index that
  // only records the set's total on disk keeps its own counts.
  const bool set = !given && set_total >= local && set_total != 0 && !x->global_df.empty();
  const double total = static_cast<double>(given ? l->given_total : set ? set_total : local) + 1;
  double p = 1;
  for (size_t i = 0; i < l->terms.size(); ++i) {
    const uint32_t t = l->terms[i];
    if (given && i == 0) {
      p *= static_cast<double>(l->given_df) / total;
      continue;
    }
    if (set) {
      if (t >= x->global_df.size()) {
        if (i == 0) p = 0;
        continue;
      }
      p *= static_cast<double>(x->global_df[t]) / total;
      continue;
    }
    const uint32_t df = t < x->df.size() ? x->df[t] : 0;
    p *= static_cast<double>(df) / total;
  }
  if (p <= 0) return -1;
  const double idf = std::log(1 / p);
  return idf * idf;
}

// idf squared times the occurrences in the current vdoc (squared_idf). The
// squared idf is worked out at the leaf's first score after it was made,
// reset or prepared, and kept for the other matches of the walk.
double score_VTERM(VTERM* n, uint32_t, vterm_context*) {
  vterm_leaf* l = leaf(n);
  if (l->empty || l->cursors.empty()) return 0;
  if (!l->idf2_known) {
    l->idf2_known = 1;
    l->idf2 = squared_idf(l);
  }
  if (l->idf2 < 0) return 0;
  const uint32_t v = l->cursors[0].vdoc;
  return l->idf2 * (v == MV_NONE ? 0 : leaf_count_at(n, v));
}

void leaf_collect(VTERM* n, std::vector<uint32_t>* terms) {
  const vterm_leaf* l = leaf(n);
  for (uint32_t t : l->terms)
    if (t == MV_NONE || t >= l->index->nb_terms) return;
  for (uint32_t t : l->terms) terms->push_back(t);
}

void leaf_reset(VTERM* n) {
  leaf(n)->direction = 0;
  leaf(n)->current = MV_NONE;
  leaf(n)->occ_vdoc = MV_NONE;
  leaf(n)->idf2_known = 0;
}
void leaf_prepare(VTERM* n) { leaf(n)->idf2_known = 0; }

void leaf_dump(VTERM* n, alph_o*, std::string* out, int depth) {
  const vterm_leaf* l = leaf(n);
  char line[96];
  out->append(static_cast<size_t>(depth) * 3, ' ');
  std::snprintf(line, sizeof line, is_phrase(l) ? "(VTERM_PHRASE)(%p)\n" : "(VTERM_WORD)(%p)\n",
                static_cast<const void*>(n));
  out->append(line);
  for (uint32_t t : l->terms) {
    out->append(static_cast<size_t>(depth + 1) * 3, ' ');
    const char* text = l->index->dict != nullptr && t != MV_NONE && t < l->index->nb_terms
                           ? get_term_vix_alph(l->index->dict, t)
                           : nullptr;
    std::snprintf(line, sizeof line, "term = %u (", t);
    out->append(line);
    if (text != nullptr)
      out->append("\"").append(text).append("\")\n");
    else
      out->append("NULL)\n");
  }
}

void leaf_free(VTERM* n) {
  reset_doc_filter(&leaf(n)->filter);
  delete leaf(n);
}

// The filter's integer-constraint tree belongs to its query's pool.
void leaf_recycle(VTERM* n) { reset_doc_filter(&leaf(n)->filter); }

// The dictionary normalises the text it looks up in place: a copy of the
// bytes in the thread's work string, which keeps its capacity.
uint32_t lookup(const vix* index, const char* text, size_t size, int normalize) {
  if (index->dict == nullptr || size == 0) return MV_NONE;
  thread_local std::string work;
  work.assign(text, size);
  return lookup_vix_alph(index->dict, work.data(), 0, normalize, 0, nullptr);
}

// Appends the term ids of the tokens the index's word tokenizer cuts from
// chunk (each looked up with normalisation, as the builder added them).
// false, with nothing appended, when the index has no tokenizer.
bool cut_with_tokenizer(std::vector<uint32_t>* terms, const vix* index, const std::string& chunk) {
  tokenizer_o* tk = index->tokenizer;
  if (tk == nullptr) return false;
  if (chunk.empty()) return true;
  // A warm search allocates nothing: the handle keeps its spare tokens.
  token* t = take_query_token_vix(index);
  if (t == nullptr) return false;
  for (int more = first_token_tokenizer_o(tk, t, chunk.c_str()); more;
       more = next_token_tokenizer_o(tk, t, chunk.c_str())) {
    if (t->is_virtual || t->char_end < t->char_start || t->char_end >= chunk.size()) continue;
    terms->push_back(
        lookup(index, chunk.data() + t->char_start, t->char_end - t->char_start + 1, 1));
  }
  give_back_query_token_vix(index, t);
  return true;
}

// The words of a phrase text, cut as phrase_terms_VTERM describes, into the
// thread's scratch lists (which keep their capacity from one text to the
// next).
struct phrase_scratch {
  std::vector<uint32_t> terms;
  std::string chunk, group;
};
phrase_scratch& scratch() {
  thread_local phrase_scratch s;
  return s;
}

// A leaf of the list's spare nodes set up again, or a new one. A reused
// leaf keeps the capacity of its lists and filter; its per-word occurrence
// lists only grow, so a phrase as long as an earlier one allocates none.
VTERM* new_leaf(vterm_list* list, const vterm_kind* kind, const vix* index, const uint32_t* terms,
                size_t nb_terms, const doc_filter* filter, int phrase) {
  VTERM* node = take_spare_vterm(list, kind);
  vterm_leaf* l = node != nullptr ? leaf(node) : new vterm_leaf{};
  l->index = index;
  l->terms.assign(terms, terms + nb_terms);
  l->cursors.assign(nb_terms, vix_posting_cursor{});
  reset_doc_filter(&l->filter);
  if (filter != nullptr) copy_doc_filter(&l->filter, filter);
  l->phrase = phrase;
  l->empty = 0;
  l->direction = 0;
  l->last_step = 0;
  l->occ_vdoc = MV_NONE;
  l->occ.clear();
  l->occ_next = 0;
  l->current = MV_NONE;
  l->idf2_known = 0;
  l->given_df = 0;
  l->given_total = 0;
  if (phrase && l->word_occ.size() < nb_terms) l->word_occ.resize(nb_terms);
  // A term the index's patch replaced has no positions: no phrase holds it.
  for (size_t i = 0; i < nb_terms; ++i) {
    const uint32_t t = terms[i];
    if (t == MV_NONE || (t >= index->nb_terms && term_patch_state_vix(index, t) == 0) ||
        (phrase && term_patch_state_vix(index, t) != 0))
      l->empty = 1;
  }
  if (nb_terms == 0) l->empty = 1;
  return node != nullptr ? node : new_vterm(list, phrase ? VTERM_PHRASE : VTERM_WORD, kind, l);
}

}  // namespace

const vterm_kind vterm_word_kind = {
    next_match_VTERM, prev_match_VTERM, leaf_next_position, leaf_prev_position, vdoc_count_VTERM,
    score_VTERM,      leaf_count_at,    leaf_collect,       leaf_reset,         leaf_prepare,
    leaf_dump,        leaf_free,        leaf_recycle};
const vterm_kind vterm_phrase_kind = vterm_word_kind;

VTERM* new_word_id_VTERM(vterm_list* list, const vix* index, uint32_t term,
                         const doc_filter* filter) {
  return new_leaf(list, &vterm_word_kind, index, &term, 1, filter, 0);
}

VTERM* new_word_VTERM(vterm_list* list, const vix* index, const char* text,
                      const doc_filter* filter) {
  return new_word_id_VTERM(list, index, lookup(index, text, std::strlen(text), 1), filter);
}

VTERM* new_phrase_ids_VTERM(vterm_list* list, const vix* index, const std::vector<uint32_t>& terms,
                            const doc_filter* filter) {
  return new_leaf(list, &vterm_phrase_kind, index, terms.data(), terms.size(), filter, 1);
}

void phrase_terms_VTERM(std::vector<uint32_t>* terms, const vix* index, const char* text) {
  terms->clear();
  phrase_scratch& w = scratch();
  std::string& chunk = w.chunk;
  std::string& group = w.group;
  chunk.clear();
  group.clear();
  int in_group = 0;
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  const auto flush = [&] {
    // The words of a chunk are the tokens the index's word tokenizer cuts
    // from it, as the builder cut the documents' text: "l'option" is the
    // two terms "l'" and "option" there, so a phrase of them here.
    if (cut_with_tokenizer(terms, index, chunk)) {
      chunk.clear();
      return;
    }
    size_t i = 0;
    while (i < chunk.size()) {
      while (i < chunk.size() && blank(chunk[i])) ++i;
      size_t j = i;
      while (j < chunk.size() && !blank(chunk[j])) ++j;
      if (j > i) terms->push_back(lookup(index, chunk.data() + i, j - i, 1));
      i = j;
    }
    chunk.clear();
  };
  for (const char* p = text; *p != '\0'; ++p) {
    char ch = *p;
    if (ch == '\\' && p[1] != '\0') {
      ch = *++p;
    } else if (ch == '{' && !in_group) {
      flush();
      in_group = 1;
      group.clear();
      continue;
    } else if (ch == '}' && in_group) {
      terms->push_back(lookup(index, group.data(), group.size(), 0));
      in_group = 0;
      continue;
    }
    (in_group ? group : chunk).push_back(ch);
  }
  if (in_group) chunk += group;
  flush();
}

VTERM* new_phrase_VTERM(vterm_list* list, const vix* index, const char* text,
                        const doc_filter* filter) {
  std::vector<uint32_t>& terms = scratch().terms;
  phrase_terms_VTERM(&terms, index, text);
  return new_phrase_ids_VTERM(list, index, terms, filter);
}

VTERM* new_term_VTERM(vterm_list* list, const vix* index, const char* text,
                      const doc_filter* filter) {
  std::vector<uint32_t>& terms = scratch().terms;
  phrase_terms_VTERM(&terms, index, text);
  if (terms.size() <= 1)
    return new_word_id_VTERM(list, index, terms.empty() ? MV_NONE : terms[0], filter);
  return new_phrase_ids_VTERM(list, index, terms, filter);
}

void set_given_counts_vterm_leaf(vterm_leaf* l, uint32_t given_df, uint32_t given_total) {
  l->given_df = given_df;
  l->given_total = given_df != 0 ? given_total : 0;
  l->idf2_known = 0;
}

vterm_leaf* vterm_leaf_of(VTERM* node) {
  return node != nullptr && (node->ops == &vterm_word_kind || node->ops == &vterm_phrase_kind)
             ? leaf(node)
             : nullptr;
}

doc_filter* get_filter_VTERM(VTERM* node) {
  vterm_leaf* l = vterm_leaf_of(node);
  return l != nullptr ? &l->filter : nullptr;
}

void copy_filter_VTERM(VTERM* node, const doc_filter* filter) {
  if (doc_filter* f = get_filter_VTERM(node)) copy_doc_filter(f, filter);
}

void add_field_VTERM(VTERM* node, uint32_t field) {
  if (doc_filter* f = get_filter_VTERM(node)) add_field_doc_filter(f, field);
}

void set_field_VTERM(VTERM* node, uint32_t field) {
  if (doc_filter* f = get_filter_VTERM(node)) set_field_doc_filter(f, field);
}

void append_term_ids_VTERM(VTERM* node, std::vector<uint32_t>* ids) {
  const size_t before = ids->size();
  collect_terms_vterm(node, ids);
  if (ids->size() > before) ids->push_back(MV_NONE);
}

uint32_t next_vdoc_VTERM(uint32_t* document, VTERM* node, vterm_context* c, uint32_t target) {
  return next_match_VTERM(document, node, c, target);
}

uint32_t prev_vdoc_VTERM(uint32_t* document, VTERM* node, vterm_context* c, uint32_t bound) {
  return prev_match_VTERM(document, node, c, bound);
}

uint32_t next_vdoc_from_date_VTERM(uint32_t* document, VTERM* node, vterm_context* c,
                                   uint32_t date) {
  *document = MV_NONE;
  const vix_docs* t = leaf(node)->index->docs;
  if (t == nullptr) return MV_NONE;
  for (uint32_t d = 0; d < t->nb_docs && d < t->dates.size(); ++d)
    if (t->dates[d] != 0 && t->dates[d] >= date)
      return next_vdoc_VTERM(document, node, c, first_vdoc_vix_docs(t, d));
  return MV_NONE;
}

// Every document is considered, the first one included.
uint32_t prev_vdoc_from_date_VTERM(uint32_t* document, VTERM* node, vterm_context* c,
                                   uint32_t date) {
  *document = MV_NONE;
  const vterm_leaf* l = leaf(node);
  const vix_docs* t = l->index->docs;
  if (t == nullptr) return MV_NONE;
  for (uint32_t d = std::min<uint32_t>(t->nb_docs, static_cast<uint32_t>(t->dates.size()));
       d-- > 0;)
    if (t->dates[d] != 0 && t->dates[d] <= date) {
      const uint32_t last = last_vdoc_of_document(l, d);
      return last == MV_NONE ? MV_NONE : prev_vdoc_VTERM(document, node, c, last);
    }
  return MV_NONE;
}

namespace {

// The leaf's current vdoc when every cursor stands at it, or MV_NONE.
uint32_t common_vdoc(const vterm_leaf* l) {
  if (l->empty || l->cursors.empty() || l->direction == 0 || l->current == MV_NONE) return MV_NONE;
  const uint32_t v = l->current;
  for (const vix_posting_cursor& k : l->cursors)
    if (k.exhausted || k.vdoc != v) return MV_NONE;
  return v;
}

}  // namespace

uint64_t current_offset_VTERM(VTERM* node) {
  const vterm_leaf* l = vterm_leaf_of(node);
  return l != nullptr && !l->cursors.empty() ? l->cursors[0].offset : 0;
}

uint32_t next_phrase_position_VTERM(VTERM* node) {
  vterm_leaf* l = vterm_leaf_of(node);
  if (l == nullptr || !is_phrase(l)) return 0;
  const uint32_t v = common_vdoc(l);
  if (v == MV_NONE) return MV_NONE;
  load_occurrences(l, v);
  return l->occ_next < l->occ.size() ? l->occ[l->occ_next++].p4 : MV_NONE;
}

uint32_t is_at_VTERM(VTERM* node, uint32_t vdoc) {
  if (node == nullptr) return 0;
  if (vterm_bool* b = vterm_bool_of(node)) {
    if (b->single) return is_at_VTERM(b->wrapped, vdoc) != 0 ? 1 : 0;
    uint32_t n = 0;
    for (VTERM* k : b->children) n += is_at_VTERM(k, vdoc) != 0 ? 1 : 0;
    return n;
  }
  vterm_leaf* l = vterm_leaf_of(node);
  if (l == nullptr) return count_at_vterm(node, vdoc) > 0 ? 1 : 0;
  if (is_phrase(l) && l->terms.empty()) return 1;
  if (common_vdoc(l) != vdoc) return 0;
  if (!is_phrase(l)) return 1;
  load_occurrences(l, vdoc);
  return l->occ.empty() ? 0 : 1;
}

uint32_t last_vdoc_VTERM(uint64_t* start, uint64_t* end, VTERM* node) {
  const vterm_leaf* l = leaf(node);
  *start = *end = 0;
  if (l->terms.empty()) return MV_NONE;
  const uint32_t t = l->terms[0];
  const vix* h = l->index;
  if (t == MV_NONE || t >= h->nb_terms || t >= h->last_vdoc.size() || t >= h->toc_pos.size())
    return MV_NONE;
  *start = h->toc_pos[t];
  *end = t + 1 < h->nb_terms ? h->toc_pos[t + 1] : h->toc_size;
  return h->last_vdoc[t];
}

vterm_collection collection_of_vix(const vix* index) {
  const vix_docs* t = index->docs;
  if (t == nullptr) return vterm_collection{0, 0, nullptr, nullptr, 0};
  return vterm_collection{t->nb_docs, t->nb_vdocs, t->first_vdoc.data(),
                          t->dates.empty() ? nullptr : t->dates.data(), t->one_vdoc_each};
}
