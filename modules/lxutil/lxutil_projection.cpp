// OUTPUT KEY=: the projection data set. One row per term (two for a root
// with synonym children in the DEFAULT format) with its number, parent
// relation, counts, weight and keep flag, and on request the term's
// coordinates: _SVD_i folds the term's counts into the document factors
// (SCORE TERMS), _COL_i (or the PREFIX=) is its row of the term factors
// (FACTOR ONKEY). KEYFORMAT=LXSCORE also carries the term's texts and an
// index on TERM, so that the scoring functions can find terms in it.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

struct column {
  std::string name;
  uint32_t type;  // 1 numeric, 2 character
  uint32_t width;
};

int32_t root_of(const lxutil_terms* terms, const lxutil_term* t) {
  while (t->parent) t = t->parent;
  return static_cast<int32_t>(t - terms->terms);
}

}  // namespace

std::vector<int32_t> lxutil_rows_by_number(const qelmod::lxscore_matrix& m, bool indexed_by_number,
                                           int32_t count) {
  std::vector<int32_t> rows(static_cast<size_t>(count > 0 ? count : 0), -1);
  if (!m.data || !m.index) return rows;
  if (indexed_by_number) {
    for (int32_t n = 0; n < count && n < m.index_count; ++n)
      rows[static_cast<size_t>(n)] = m.index[n] < m.rows ? m.index[n] : -1;
  } else {
    for (int32_t r = 0; r < m.rows && r < m.index_count; ++r)
      if (m.index[r] >= 0 && m.index[r] < count) rows[static_cast<size_t>(m.index[r])] = r;
  }
  return rows;
}

namespace {

// The writer of one projection data set: its columns (a column number of 0
// is a column this format has not), the factor rows of the terms and
// documents, and the rows of each term.
struct projection_writer {
  output_tables* o;
  factor_options* fa;
  lxutil_terms* terms;
  key_lookup* lk;
  score_options* sc;
  const int32_t format = o->key_format;
  const int32_t k = fa->k > 0 ? fa->k : 0;
  const bool text = o->term_text != 0;
  const bool svd_cols = k >= 1 && sc->score_terms;
  const bool col_cols = k >= 1 && fa->on_key;
  const double missing = qel::missing_value();
  qel::ds_handle* ds = o->key_out;

  std::vector<column> cols{};
  int32_t c_key = 0, c_filter = 0, c_parent = 0, c_oldkey = 0, c_ispar = 0, c_parent_id = 0,
          c_freq = 0, c_numdocs = 0, c_pfreq = 0, c_pnumdoc = 0, c_weight = 0, c_svd = 0, c_col = 0,
          c_keep = 0;

  // Where each term's factor row and each document's factor row lie.
  bool have_u = false, have_cells = false, have_v = false;
  std::vector<int32_t> u_row{}, v_row{}, chain_columns{};
  std::vector<int64_t> cell_start{};
  std::vector<int32_t> cell_count{}, fold_rows{}, fold_counts_of{};
  std::vector<double> svd{}, row{};
  std::vector<std::string> texts{};

  void plan_columns();
  uint32_t define_layout(bool* column_failed);
  uint32_t prepare_rows();
  uint32_t fold_counts(lxutil_term* t);
  void factor_row(int32_t i, const lxutil_term* t);
  uint32_t write_term(int32_t i);
  uint32_t index_terms();

  void set_num(int32_t c, double v) {
    if (c > 0) host_set_column(ds, static_cast<uint32_t>(c), &v, 8);
  }
  void set_char(int32_t c, char v) {
    if (c > 0) host_set_column(ds, static_cast<uint32_t>(c), &v, 1);
  }
  double number_of(int32_t i) const {
    return o->reindex ? terms->terms[i].column + 1.0 : static_cast<double>(i + 1);
  }
};

// The layout, in the order of the format's table.
void projection_writer::plan_columns() {
  auto width = [](int32_t w) { return static_cast<uint32_t>(w > 0 ? w : 1); };
  if (text) {
    cols.push_back({"TERM", 2, width(lk->term_length)});
    if (lk->has_role) cols.push_back({"ROLE", 2, width(lk->role_length)});
    cols.push_back({"ATTR", 2, width(lk->attribute_length)});
  }
  c_key = static_cast<int32_t>(cols.size()) + 1;
  cols.push_back({"KEY", 1, 8});
  auto add = [&](const char* name, uint32_t type, uint32_t w) {
    cols.push_back({name, type, w});
    return static_cast<int32_t>(cols.size());
  };
  if (o->filter_column) c_filter = add("FILTER", 1, 8);
  c_parent = add("PARENT", 1, 8);
  if (o->reindex) c_oldkey = add("OLDKEY", 1, 8);
  if (format == 0) {
    c_ispar = add("_ISPAR", 2, 1);
    c_parent_id = add("PARENT_ID", 1, 8);
  }
  if (format != 2) {
    c_freq = add("FREQ", 1, 8);
    c_numdocs = add("NUMDOCS", 1, 8);
  }
  if (format == 1) {
    c_pfreq = add("PFREQ", 1, 8);
    c_pnumdoc = add("PNUMDOC", 1, 8);
  }
  c_weight = add("WEIGHT", 1, 8);
  if (svd_cols) {
    c_svd = static_cast<int32_t>(cols.size()) + 1;
    for (int32_t i = 1; i <= k; ++i) add(("_SVD_" + std::to_string(i)).c_str(), 1, 8);
  }
  if (col_cols) {
    std::string stem = fa->prefix.length > 0
                           ? std::string(fa->prefix.text, static_cast<size_t>(fa->prefix.length))
                           : std::string("_COL_");
    c_col = static_cast<int32_t>(cols.size()) + 1;
    for (int32_t i = 1; i <= k; ++i) add((stem + std::to_string(i)).c_str(), 1, 8);
  }
  if (format != 2) c_keep = add("KEEP", 2, 1);
}

// Defines the columns and binds the term texts. *column_failed when a
// column cannot be defined (22, its message issued).
uint32_t projection_writer::define_layout(bool* column_failed) {
  qel::ds_handle* layout = nullptr;
  uint32_t rc = host_begin_layout(ds, static_cast<uint32_t>(cols.size()), &layout);
  for (size_t i = 0; i < cols.size() && rc == 0; ++i) {
    qel::column_desc d;
    host_reset_column(&d);
    d.name = cols[i].name.c_str();
    d.name_length = static_cast<uint32_t>(cols[i].name.size());
    d.type = cols[i].type;
    d.length = cols[i].width;
    if (host_add_column(layout, &d, 0) != 0) {
      issue(msg::column_not_defined);
      *column_failed = true;
      return 22;
    }
  }
  if (rc == 0 && text)
    rc = lk->has_role ? key_lookup_bind_term_role_attr(lk) : key_lookup_bind_term_attr(lk);
  if (rc == 0) rc = host_finish_layout(layout);
  return rc;
}

// The factor rows by term and document number, and the buffers of a row.
// 0, or 800 when memory runs out.
uint32_t projection_writer::prepare_rows() {
  have_u = col_cols && (sc->u_in || fa->method != 0) && fa->u.data && fa->u.columns >= k &&
           fa->method != 4;
  have_cells = col_cols && fa->method == 4 && fa->cells && fa->cell_terms && fa->v.data &&
               fa->s.data && fa->v.columns >= k;
  have_v = svd_cols && fa->v.data && fa->v.columns >= k;
  try {
    svd.assign(static_cast<size_t>(k), missing);
    row.assign(static_cast<size_t>(k), missing);
    // The term's texts, blank padded to their columns' widths.
    if (text)
      for (int32_t b = 0; b < lk->bound_count; ++b)
        texts.emplace_back(static_cast<size_t>(cols[static_cast<size_t>(b)].width), ' ');
    if (have_u) u_row = lxutil_rows_by_number(fa->u, fa->u_read != 0, terms->term_count);
    if (have_v) v_row = lxutil_rows_by_number(fa->v, fa->v_read != 0, terms->doc_count);
    if (have_cells) {
      cell_start.assign(static_cast<size_t>(terms->term_count), -1);
      cell_count.assign(static_cast<size_t>(terms->term_count), 0);
      int64_t at = 0;
      for (int32_t c = 0; c < fa->cell_columns; ++c) {
        int32_t t = fa->cell_terms[c];
        if (t >= 0 && t < terms->term_count) {
          cell_start[static_cast<size_t>(t)] = at;
          cell_count[static_cast<size_t>(t)] = fa->cell_counts[c];
        }
        at += fa->cell_counts[c];
      }
    }
  } catch (const std::bad_alloc&) {
    return fail_with(msg::memory_exhausted);
  }
  return 0;
}

// _SVD_: the term's counts (with its chain) folded into the document factors.
uint32_t projection_writer::fold_counts(lxutil_term* t) {
  if (!have_v) return 0;
  const double* s = fa->s.data;
  // Gathering clears the chain's numbering (REINDEX); the rows still to
  // come need it.
  chain_columns.clear();
  for (lxutil_term* m = t->next; m; m = m->next) chain_columns.push_back(m->column);
  uint32_t gathered = lxutil_collect_term_cells(terms, t);
  size_t at = 0;
  for (lxutil_term* m = t->next; m; m = m->next) m->column = chain_columns[at++];
  if (gathered != 0) {
    issue(msg::fold_in_failed);
    return 532;
  }
  fold_rows.clear();
  fold_counts_of.clear();
  for (int32_t e = 0; e < terms->touched_count; ++e) {
    int32_t d = static_cast<int32_t>(terms->touched[e] - terms->docs);
    int32_t count = terms->scratch[d];
    int32_t r = v_row[static_cast<size_t>(d)];
    if (count <= 0 || r < 0) continue;
    fold_rows.push_back(r);
    fold_counts_of.push_back(count);
  }
  lxutil_clear_scratch(terms);
  lxutil_fold_in_term(svd.data(), k, static_cast<int32_t>(fold_rows.size()), fold_rows.data(),
                      fold_counts_of.data(), &fa->v, sc->scale_word && s ? &fa->s : nullptr,
                      sc->norm_word);
  return 0;
}

// _COL_: the term's row of U, or its fold-in from the decomposed cells.
void projection_writer::factor_row(int32_t i, const lxutil_term* t) {
  if (t->column < 0 || t->family_numdocs <= 0) return;
  if (have_u) {
    int32_t r = u_row[static_cast<size_t>(i)];
    if (r < 0) return;
    lxutil_copy_row(row.data(), r, &fa->u, k);
  } else if (have_cells && cell_start[static_cast<size_t>(i)] >= 0) {
    int64_t cursor = cell_start[static_cast<size_t>(i)];
    lxutil_fold_in_cells(row.data(), k, &fa->v, cell_count.data(), i, fa->cells, &fa->s,
                         fa->zero_tol, &cursor);
  }
}

// The rows of term i (none for a term the output leaves out).
uint32_t projection_writer::write_term(int32_t i) {
  lxutil_term* t = &terms->terms[i];
  if (t->key < 0) return 0;
  if (t->filter != 0 && !o->filter_column) return 0;
  if (o->keep_only && t->keep != 'Y') return 0;
  if (o->reindex && t->column == -1) return 0;
  std::fill(svd.begin(), svd.end(), missing);
  std::fill(row.begin(), row.end(), missing);
  if (text) {
    key_lookup_find(i + 1, lk);
    for (int32_t b = 0; b < lk->bound_count; ++b) {
      const lookup_binding& lb = lk->bound[b];
      std::string& out = texts[static_cast<size_t>(b)];
      std::fill(out.begin(), out.end(), ' ');
      memcpy(out.data(), lk->text_buffer + lb.offset,
             std::min(out.size(), static_cast<size_t>(lb.width)));
    }
  }
  const double number = number_of(i);
  const double weight = t->keep == 'N' ? 0.0 : t->weight;
  auto put_factors = [&](bool with) {
    for (int32_t f = 0; f < k; ++f) {
      if (c_svd) set_num(c_svd + f, with ? svd[static_cast<size_t>(f)] : missing);
      if (c_col) set_num(c_col + f, with ? row[static_cast<size_t>(f)] : missing);
    }
  };
  // A written row leaves the output's values unset: the columns every row
  // of the term shares are set again for each row.
  auto write = [&]() {
    // The bound texts come first in the layout, in the order bound.
    for (size_t b = 0; b < texts.size(); ++b)
      host_set_column(ds, static_cast<uint32_t>(b + 1), texts[b].data(),
                      static_cast<uint32_t>(texts[b].size()));
    set_num(c_key, number);
    set_num(c_filter, t->filter);
    set_num(c_oldkey, i + 1.0);
    set_char(c_keep, t->keep == 'Y' ? 'Y' : 'N');
    return host_write_row(ds);
  };
  // One row: the values that differ between the kinds of rows.
  struct row_values {
    char ispar;
    double parent, parent_id, freq, numdocs, pfreq, pnumdoc, weight;
    bool factors;
  };
  auto emit = [&](const row_values& v) {
    set_char(c_ispar, v.ispar);
    set_num(c_parent, v.parent);
    set_num(c_parent_id, v.parent_id);
    set_num(c_freq, v.freq);
    set_num(c_numdocs, v.numdocs);
    set_num(c_pfreq, v.pfreq);
    set_num(c_pnumdoc, v.pnumdoc);
    set_num(c_weight, v.weight);
    put_factors(v.factors);
    return write();
  };
  if (t->parent) {
    // A chain member: one row under its root.
    const double root = number_of(root_of(terms, t));
    return emit(
        {'.', root, root, double(t->freq), double(t->numdocs), missing, missing, weight, false});
  }
  uint32_t rc = 0;
  if (svd_cols && (rc = fold_counts(t)) != 0) return rc;
  if (col_cols) factor_row(i, t);
  if (!t->next)
    return emit({' ', missing, number, double(t->freq), double(t->numdocs), double(t->freq),
                 double(t->numdocs), weight, true});
  if (format == 0) {
    // Its own row, then its family row.
    rc = emit(
        {'.', number, number, double(t->freq), double(t->numdocs), missing, missing, 0.0, false});
    if (rc == 0)
      rc = emit({'+', missing, number, double(t->family_freq), double(t->family_numdocs), missing,
                 missing, weight, true});
    return rc;
  }
  return emit({' ', missing, missing, double(t->freq), double(t->numdocs), double(t->family_freq),
               double(t->family_numdocs), weight, true});
}

// The scoring functions find a text's terms through an index on TERM.
uint32_t projection_writer::index_terms() {
  struct index_def {
    const char* name;
    uint32_t name_length;
    int32_t variable;
  } def{"TERM", 4, 1};
  uint64_t index = 0;
  uint32_t rc = host_entry<svc::define_index,
                           uint32_t (*)(qel::ds_handle*, const index_def*, uint64_t, uint64_t*)>()(
      ds, &def, 0, &index);
  if (rc != 0) issue(msg::term_lookup_not_written);
  return rc;
}

}  // namespace

uint32_t lxutil_write_projection(output_tables* o, factor_options* fa, lxutil_terms* terms,
                                 key_lookup* lk, score_options* sc) {
  projection_writer w{o, fa, terms, lk, sc};
  w.plan_columns();
  bool column_failed = false;
  uint32_t rc = w.define_layout(&column_failed);
  if (column_failed) return rc;
  if (rc == 0) rc = w.prepare_rows();
  for (int32_t i = 0; i < terms->term_count && rc == 0; ++i) rc = w.write_term(i);
  if (rc == 0 && w.text) rc = w.index_terms();
  key_lookup_close(lk);
  return rc;
}

}  // namespace lxutil
