// OUTPUT DOC=: one row per document. With SCORE DOCS the document's
// weighted cells are projected onto the term factors U (optionally scaled
// by the singular values, normalised and passed through an activation);
// with TOPIC ALLTERMS or TOPNTERMS= one column per term or per topic holds
// the document's cell values; FILTERVAR adds the filter level and
// CENTERDOCS the mean that centring subtracted.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

// Serves both as the smallest singular value that is divided by and as the smallest squared length
// that is normalised.
constexpr double kTiny = 1.110223024625157e-14;

struct doc_column {
  std::string name;
  std::string label;
};

// The text of term number `number` from the bound lookup table, without
// trailing blanks, at most 256 characters.
std::string term_text(key_lookup* lk, int32_t number) {
  key_lookup_find(number, lk);
  if (!lk->text_buffer || lk->bound_count < 1) return {};
  // Only the first binding is read, so the term text must be the first one bound. A negative width
  // counts as an empty text.
  const lookup_binding& b = lk->bound[0];
  std::string text(lk->text_buffer + b.offset, static_cast<size_t>(b.width > 0 ? b.width : 0));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  // The cut comes after the trimming, so a longer text whose 256th character is a blank keeps that
  // blank.
  if (text.size() > 256) text.resize(256);
  return text;
}

// Turns v into ln(v) + 1 in place: 1 stays 1 and 8 becomes about 3.08. Zeros, which stand for
// absent terms, are left as they are, and values below about 0.37 become negative.
void scale_log(double* out, int32_t f) {
  for (int32_t i = 0; i < f; ++i)
    if (out[i] > 0) out[i] = std::log(out[i]) + 1;
}

}  // namespace

// Adds up v times the U row of each cell's column, then normalises, then applies the activation,
// in that order. `cells` holds `count` pairs of column and value, `u_rows` leads from a column to
// its row of U, and a null `s` means no scaling.
void lxutil_doc_scores(double* out, int32_t k, const double* cells, int32_t count,
                       const qelmod::lxscore_matrix* u, const std::vector<int32_t>& u_rows,
                       const double* s, bool normalize, int32_t activation) {
  for (int32_t i = 0; i < k; ++i) out[i] = 0;
  // Null means the column has no row in U. That depends on c alone, so a null for one factor holds
  // for the others as well.
  auto u_at = [&](int32_t c, int32_t i) -> const double* {
    if (c < 0 || static_cast<size_t>(c) >= u_rows.size() || u_rows[static_cast<size_t>(c)] < 0)
      return nullptr;
    return u->data + static_cast<int64_t>(u_rows[static_cast<size_t>(c)]) * u->columns + i;
  };
  for (int32_t e = 0; e < count; ++e) {
    const int32_t c = static_cast<int32_t>(cells[2 * e]);
    const double v = cells[2 * e + 1];
    // Written as a negated comparison so that NaN, which compares false, is dropped together with
    // negative values.
    if (!(v >= 0) || c < 0) continue;
    for (int32_t i = 0; i < k; ++i) {
      const double* x = u_at(c, i);
      if (!x) break;
      if (s) {
        // A factor whose singular value is this small gets no contribution and stays 0, where a
        // division would blow it up.
        if (s[i] > kTiny) out[i] += v * *x / s[i];
      } else {
        out[i] += v * *x;
      }
    }
  }
  if (normalize) {
    double sum = 0;
    for (int32_t i = 0; i < k; ++i) sum += out[i] * out[i];
    const double norm = std::sqrt(sum);
    // The test is on the squared length: (3, 4) becomes (0.6, 0.8), while a document without
    // contributions stays at 0 and is not divided by 0.
    for (int32_t i = 0; i < k; ++i) out[i] = sum > kTiny ? out[i] / norm : 0;
  }
  if (activation == 1) {
    for (int32_t i = 0; i < k; ++i) {
      // A logistic curve stretched to the range -1 to 1 with its zero at out = -1; the more cells,
      // the flatter it is. With 8 cells, out = 0 gives 2 / (exp(-10) + 1) - 1, about 0.9999. The +
      // 2 keeps the divisor above 0 for an empty run.
      out[i] = 2 / (std::exp((-1 - out[i]) * 100 / (count + 2)) + 1) - 1;
      for (int32_t e = 0; e < count; ++e) {
        const double* x = u_at(static_cast<int32_t>(cells[2 * e]), i);
        // A present term whose U entry is exactly 1 overrides the curve and sets the factor to 1.
        if (cells[2 * e + 1] > 0 && x && *x == 1) out[i] = 1;
      }
    }
  }
}

// Uses the cell's column directly as the position in `out`. Terms the document lacks stay 0, and
// columns outside 0 to f - 1 are dropped.
void lxutil_term_topic_scores(double* out, int32_t f, const double* cells, int32_t count,
                              bool no_scale) {
  for (int32_t i = 0; i < f; ++i) out[i] = 0;
  for (int32_t e = 0; e < count; ++e) {
    const int32_t c = static_cast<int32_t>(cells[2 * e]);
    if (c >= 0 && c < f) out[c] = cells[2 * e + 1];
  }
  if (!no_scale) scale_log(out, f);
}

// Fills one score per topic by searching the document's run for that topic's term column; a topic
// whose term does not occur gets 0.
void lxutil_topic_scores(double* out, const std::vector<int32_t>& topic_columns,
                         const double* cells, int32_t count, bool no_scale) {
  const int32_t f = static_cast<int32_t>(topic_columns.size());
  for (int32_t i = 0; i < f; ++i) {
    out[i] = 0;
    const int32_t want = topic_columns[static_cast<size_t>(i)];
    for (int32_t e = 0; e < count; ++e) {
      const int32_t c = static_cast<int32_t>(cells[2 * e]);
      if (c == want) out[i] = cells[2 * e + 1];
      // Relies on the run being in ascending column order. Looking for column 5 in the run 2, 5, 9
      // stops at 5, and looking for column 4 stops there too, with the score still 0.
      if (c >= want) break;
    }
  }
  if (!no_scale) scale_log(out, f);
}

namespace {

// The writer of OUTPUT DOC=: the document cells in runs, the columns
// (topics, factors, FILTER, the mean) and one row per document.
struct docs_writer {
  // The members below are initialised from this pointer and from one another, in declaration
  // order; moving `o`, `fa` or `k` above what they read would use uninitialised values.
  lxutil_run* run;
  output_tables& o = run->outputs;
  lxutil_terms* terms = &run->terms;
  factor_options& fa = run->factors;
  score_options& sc = run->score;
  topic_options& tp = run->topics;
  key_lookup* lk = &run->lookup;
  const int32_t k = fa.k > 0 ? fa.k : 0;
  const bool all_terms = tp.all_terms != 0;
  // ALLTERMS wins when both are given, so at most one kind of topic column is planned.
  const bool top_n = !all_terms && tp.top_n_terms > 0;
  // When this is false run_start and run_count stay empty, so write_rows must test it before it
  // indexes them.
  const bool cells_wanted = sc.score_docs || all_terms || top_n;
  const double missing = qel::missing_value();

  std::vector<doc_column> cols{};
  std::vector<int32_t> topic_columns{};  // TOPNTERMS=: the term column of each topic
  std::vector<double> cells{};           // (column, value) pairs, document runs in order
  std::vector<int64_t> run_start{};      // per document: its first cell, -1 without a run
  std::vector<int32_t> run_count{};
  std::vector<int32_t> col_rows{};  // term column -> row of U
  int32_t term_columns = 0;
  bool have_u = false;

  uint32_t lxutil_doc_cells_storage();
  uint32_t lxutil_doc_cells();
  uint32_t plan_topics();
  uint32_t find_factor_rows();
  uint32_t plan();
  uint32_t write_rows();
};

// Room for the document cells: a run of distinct_terms cells for every
// included document, in document order.
uint32_t docs_writer::lxutil_doc_cells_storage() {
  run_start.assign(static_cast<size_t>(terms->doc_count), -1);
  run_count.assign(static_cast<size_t>(terms->doc_count), 0);
  int64_t total = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    const lxutil_doc& doc = terms->docs[d];
    // Documents that are outside the matrix, filtered or without terms keep the start -1, which
    // write_rows reads as no cells.
    if (doc.row < 0 || doc.filter != 0 || doc.distinct_terms <= 0) continue;
    // Starts count cells, not doubles. Documents with 3 terms, a filter and 2 terms get the starts
    // 0, -1 and 3, and the 5 cells take 10 doubles.
    run_start[static_cast<size_t>(d)] = total;
    total += doc.distinct_terms;
  }
  cells.assign(static_cast<size_t>(total) * 2, 0.0);
  return 0;
}

// The document cells: each term in order adds (column, cell value) to the
// run of every document it occurs in.
uint32_t docs_writer::lxutil_doc_cells() {
  if (uint32_t rc = lxutil_doc_cells_storage()) return rc;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    // Only kept terms without a parent fill cells, since a term's column stands for the whole
    // family.
    if (t.key < 0 || t.parent || t.keep != 'Y') continue;
    if (lxutil_collect_term_cells(terms, &t) != 0) {
      return fail_with(msg::memory_exhausted);
    }
    for (int32_t j = 0; j < terms->touched_count; ++j) {
      const int32_t d = static_cast<int32_t>(terms->touched[j] - terms->docs);
      const size_t du = static_cast<size_t>(d);
      // The second test keeps the writing inside the document's own run; one cell too many would
      // land in the next document's run.
      if (run_start[du] < 0 || run_count[du] >= terms->docs[d].distinct_terms) continue;
      // With start 3 and one cell already there, the new cell goes to doubles 8 and 9 and the
      // count becomes 2.
      const size_t at = static_cast<size_t>(run_start[du] + run_count[du]++) * 2;
      cells[at] = t.column;
      cells[at + 1] = lxutil_cell_value(run->cell_weight, terms->scratch[d], t.weight);
    }
    // The counts of this term must be gone before the next one is collected, so this comes after
    // the last read of scratch.
    lxutil_clear_scratch(terms);
  }
  return 0;
}

// The topic columns (every term with ALLTERMS, or the topics' terms) and
// the factor columns.
uint32_t docs_writer::plan_topics() {
  const bool labels = all_terms && run->inputs.lookup_ready == 1;
  if (labels) {
    // The lookup has to be bound before term_text reads the first binding. If the lookup is not
    // ready, the columns are written with empty labels.
    if (uint32_t rc = key_lookup_bind_term(lk)) return rc;
  }
  if (all_terms) {
    for (int32_t i = 0; i < terms->term_count; ++i) {
      const lxutil_term& t = terms->terms[i];
      // A term without a column or without documents gets no output column; the numbering in the
      // names runs on without a gap.
      if (t.key < 0 || t.column < 0 || t.family_numdocs <= 0) continue;
      ++term_columns;
      cols.push_back({"_TOPICID" + std::to_string(term_columns),
                      labels ? term_text(lk, t.key) : std::string()});
    }
  } else if (top_n) {
    int32_t m = 0;
    for (int32_t i = 0; i < tp.topic_count && i < tp.entry_capacity; ++i) {
      const topic_term_entry& e = tp.entries[i];
      // Empty entries are skipped and `m` does not move: with a start number of 5 and a gap in the
      // middle, the two topics are named _TOPIC5 and _TOPIC6. topic_columns and cols grow in step.
      if (!e.term) continue;
      topic_columns.push_back(e.term->column);
      cols.push_back({"_TOPIC" + std::to_string(static_cast<int64_t>(tp.start_num) + m++),
                      std::string(e.name, static_cast<size_t>(e.name_length))});
    }
  }
  if (k > 0)
    for (int32_t i = 1; i <= k; ++i) cols.push_back({"_SVD_" + std::to_string(i), ""});
  return 0;
}

uint32_t docs_writer::find_factor_rows() {
  // The term factors: rows found by term column.
  if (sc.score_docs && k > 0 && !fa.u.data && fa.method == 4 && fa.cells) {
    // The sparse factorization leaves U empty, so it is derived here from V, S and the kept cells
    // before the row lookup needs it.
    if (uint32_t rc = lxutil_fold_in_u(&fa, terms)) return rc;
  }
  // u_at reads entries 0 to k - 1 of a row, so a U with fewer columns is not used. The _SVD_
  // columns then still exist but hold missing values.
  have_u = sc.score_docs && k > 0 && fa.u.data && fa.u.columns >= k;
  if (have_u) {
    // The list gives U's row by term number, while the document cells carry term columns, so it is
    // rearranged by column. Columns without a term keep -1.
    const std::vector<int32_t> rows =
        lxutil_rows_by_number(fa.u, fa.u_read != 0, terms->term_count);
    col_rows.assign(static_cast<size_t>(terms->kept_terms > 0 ? terms->kept_terms : 0), -1);
    for (int32_t i = 0; i < terms->term_count; ++i) {
      const int32_t c = terms->terms[i].column;
      if (c >= 0 && static_cast<size_t>(c) < col_rows.size())
        col_rows[static_cast<size_t>(c)] = rows[static_cast<size_t>(i)];
    }
  }
  return 0;
}

// The columns, in order.
uint32_t docs_writer::plan() {
  // The order of the entries in cols is the order in which write_rows fills its values; a new
  // column has to be added at the same place in both. The try block also covers the allocations of
  // the methods called here.
  try {
    cols.push_back({"_DOCUMENT_", ""});
    if (o.reindex) cols.push_back({"_OLDDOCUMENT_", ""});
    if (cells_wanted) {
      if (uint32_t rc = lxutil_doc_cells()) return rc;
      if (uint32_t rc = plan_topics()) return rc;
      if (uint32_t rc = find_factor_rows()) return rc;
    }
    if (o.filter_column) cols.push_back({"FILTER", ""});
    if (fa.center_docs) cols.push_back({"_TERM_WF_MEAN", ""});
  } catch (const std::bad_alloc&) {
    return fail_with(msg::memory_exhausted);
  }
  return 0;
}

// The layout and one row per document.
uint32_t docs_writer::write_rows() {
  qel::ds_handle* ds = o.doc_out;
  std::vector<lx_column> layout;
  // The layout points into the strings of cols, so cols must not change until the columns are
  // defined.
  for (const doc_column& c : cols)
    layout.push_back(
        {c.name.c_str(), 1, 8, c.label.c_str(), static_cast<uint32_t>(c.label.size())});
  if (uint32_t rc = lx_define_columns(ds, layout.data(), layout.size())) return rc;

  const int32_t topics = all_terms ? term_columns : static_cast<int32_t>(topic_columns.size());
  // Scaling needs at least k singular values; with fewer, the scores are left unscaled and nothing
  // is read past the end.
  const double* s = sc.scale_doc && fa.s.data && static_cast<int64_t>(fa.s.rows) * fa.s.columns >= k
                        ? fa.s.data
                        : nullptr;
  std::vector<double> values(cols.size(), missing);
  for (int32_t i = 0; i < terms->doc_count; ++i) {
    const lxutil_doc& doc = terms->docs[i];
    // Without a FILTER column the excluded documents are left out. With it each document gets a
    // row, and the column tells them apart.
    if ((doc.index < 0 || doc.filter != 0) && !o.filter_column) continue;
    std::fill(values.begin(), values.end(), missing);
    size_t c = 0;
    // With REINDEX the first column is the new number and the second the old one. A document that
    // lost its matrix row, with row -1, shows 0 as its new number.
    values[c++] = o.reindex ? doc.row + 1 : i + 1;
    if (o.reindex) values[c++] = i + 1;
    if (cells_wanted) {
      const size_t du = static_cast<size_t>(i);
      const double* run_cells =
          run_start[du] >= 0 ? cells.data() + static_cast<size_t>(run_start[du]) * 2 : nullptr;
      // A null run goes with a count of 0, so the scoring functions do not touch the pointer.
      const int32_t count = run_cells ? run_count[du] : 0;
      if (all_terms)
        lxutil_term_topic_scores(&values[c], topics, run_cells, count, tp.no_scale != 0);
      else if (top_n)
        lxutil_topic_scores(&values[c], topic_columns, run_cells, count, tp.no_scale != 0);
      // Moves on by the planned width even if nothing was written, so the columns that follow stay
      // in place.
      c += static_cast<size_t>(topics);
      if (k > 0) {
        if (have_u)
          lxutil_doc_scores(&values[c], k, run_cells, count, &fa.u, col_rows, s, sc.norm_doc != 0,
                            sc.activation);
        c += static_cast<size_t>(k);
      }
    }
    if (o.filter_column) values[c++] = doc.filter;
    if (fa.center_docs)
      values[c++] = doc.row >= 0 && doc.row < fa.doc_mean_count && fa.doc_means
                        ? fa.doc_means[doc.row]
                        : missing;
    for (size_t j = 0; j < values.size(); ++j)
      host_set_column(ds, static_cast<uint32_t>(j + 1), &values[j], 8);
    if (uint32_t rc = host_write_row(ds)) return rc;
  }
  return 0;
}

}  // namespace

// Both steps share the state of the writer: plan fixes the columns and gathers the cells, and
// write_rows depends on them. If planning fails, no layout is defined and no row is written.
uint32_t lxutil_write_docs(lxutil_run* run) {
  docs_writer w{run};
  if (uint32_t rc = w.plan()) return rc;
  return w.write_rows();
}

}  // namespace lxutil
