/*
 * Prints a loaded term index as text, reports where its term directory disagrees with its
 * postings, and repairs tdpos, the term flags and ft. The printing and checking code takes terms 0
 * to max_term, cut to the length of ft, reads the postings of terms with a nonzero ft through
 * read_postings, and reads the other arrays through at_or_zero, so a short array shows as zeros.
 * The repairs work from the documents' term lists: normalize_mv_index sets the flags that
 * recount_bool_ft_mv_index relies on, so it has to run first when they are not yet set.
 */
#include "mvidx/mv_index_check.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "mvidx/mv_index.h"
#include "mvidx/mv_postings.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/p_catch.h"

namespace {

// The %d conversions need an int; a value above 2147483647 comes out negative, so 4294967295
// prints as -1.
int i32(uint32_t v) { return static_cast<int>(v); }

uint32_t at_or_zero(std::span<const uint32_t> v, size_t i) { return i < v.size() ? v[i] : 0; }

// Walks the term list of document d (up to MV_NONE or the end of the lists).
template <class F>
void each_list_term(const idocs* t, uint32_t d, F&& fn) {
  if (d >= t->list_starts.size()) return;
  for (size_t k = t->list_starts[d]; k < t->doc_terms.size() && t->doc_terms[k] != MV_NONE; ++k)
    fn(t->doc_terms[k]);
}

}  // namespace

void dump_idocs(FILE* f, const idocs* t) {
  std::fprintf(f, "-- IDOCS:\n");
  const uint32_t n = t ? t->nb_docs : 0;
  std::fprintf(f, "%d documents.\n", i32(n));
  const bool ext = t && t->has_extern_ids && !t->extern_long_id.empty();
  const bool sid = t && t->has_string_ids && !t->string_id_pos.empty();
  if (ext || sid) {
    for (uint32_t d = 0; d < n; ++d) {
      std::fprintf(f, "[DOC %d]:", i32(d));
      if (ext) std::fprintf(f, "extern_long_id: %d,", i32(at_or_zero(t->extern_long_id, d)));
      if (sid) {
        const size_t p = at_or_zero(t->string_id_pos, d);
        // A position at or past the end of the text prints an empty string. Otherwise printing
        // runs to the next NUL, so neighbouring strings stay apart only through their terminators.
        const char* s = p < t->string_ids.size() ? t->string_ids.c_str() + p : "";
        std::fprintf(f, "string_id: %s", s);
      }
      std::fprintf(f, "\n");
    }
  }
  std::fprintf(f, "-- END OF IDOCS:\n");
}

void dump_mv_index(FILE* f, const mv_index* x) {
  std::fprintf(f, "MV_INDEX:\n");
  dump_idocs(f, x->docs);
  std::fprintf(f, "%d tokens (unique words)\n", i32(x->nb_words));
  // Every term of the directory (0 .. max_term), whatever nb_words says.
  const size_t n = std::min<size_t>(x->ft.empty() ? 0 : x->max_term + 1u, x->ft.size());
  std::vector<uint32_t> values;
  values.reserve(10000);
  const uint32_t width = std::max<uint32_t>(x->td_values, 2);
  for (size_t i = 0; i < n; ++i) {
    std::fprintf(f, "[%d,ft=%d,tdpos=%d,lastdoc=%d]:TD:", i32(static_cast<uint32_t>(i)),
                 i32(x->ft[i]), i32(at_or_zero(x->tdpos, i)), i32(at_or_zero(x->lastdoc, i)));
    const uint32_t got = x->ft[i] ? read_postings(&values, static_cast<uint32_t>(i), x) : 0;
    // Posting k starts at k * width. With width 3 and 9 numbers read, k = 2 still prints because 3
    // * 3 <= 9, while k = 3 ends the loop even if got is larger.
    for (size_t k = 0; k < got && (k + 1) * width <= values.size(); ++k)
      std::fprintf(f, "%d(%d),", i32(values[k * width]), i32(values[k * width + 1]));
    std::fprintf(f, "\n");
  }
}

void print_mv_index(const mv_index* x) { dump_mv_index(stdout, x); }

void check_mv_index_to(FILE* f, const mv_index* x) {
  const size_t n = std::min<size_t>(x->ft.empty() ? 0 : x->max_term + 1u, x->ft.size());
  const std::string_view flags = x->docs ? x->docs->term_flags.view() : std::string_view();
  std::fprintf(f, "checking tdpos\n");
  for (size_t i = 1; i < n; ++i) {
    const uint32_t here = at_or_zero(x->tdpos, i), before = at_or_zero(x->tdpos, i - 1);
    if (x->ft[i] != 0 && here < before)
      std::fprintf(f, "tdpos[%d](%d)<tdpos[%d](%d) ft=%d bool=%d\n", i32(static_cast<uint32_t>(i)),
                   i32(here), i32(static_cast<uint32_t>(i - 1)), i32(before), i32(x->ft[i]),
                   i < flags.size() ? static_cast<int>(static_cast<uint8_t>(flags[i])) : 0);
  }
  std::fprintf(f, "checking ld\n");
  const uint32_t docs = nb_docs_mv_index(x);
  const uint32_t width = std::max<uint32_t>(x->td_values, 2);
  std::vector<uint32_t> values;
  for (size_t j = 0; j < n; ++j) {
    if (x->ft[j] == 0) continue;
    const uint32_t got = read_postings(&values, static_cast<uint32_t>(j), x);
    // Counts complete postings only: 7 numbers at width 3 give 2, so the last posting starts at
    // values[3].
    const size_t whole = std::min<size_t>(got, values.size() / width);
    if (whole == 0) continue;
    const uint32_t last = values[(whole - 1) * width];
    if (at_or_zero(x->lastdoc, j) != last)
      std::fprintf(f, "Last document of term %d is not consitent: %d!=%d\n",
                   i32(static_cast<uint32_t>(j)), i32(at_or_zero(x->lastdoc, j)), i32(last));
    // A posting at the document count names no document either.
    for (size_t k = 0; k < whole; ++k)
      if (values[k * width] >= docs)
        std::fprintf(f,
                     "The document recorded for term %d: %d is greater than the total number of "
                     "documents, i.e. %d\n",
                     i32(static_cast<uint32_t>(j)), i32(values[k * width]), i32(docs));
  }
}

void check_mv_index(const mv_index* x) { check_mv_index_to(stdout, x); }

void normalize_mv_index(mv_index* x) {
  if (idocs* t = x->docs) {
    for (uint32_t d = 0; d < t->nb_docs; ++d)
      each_list_term(t, d, [&](uint32_t term) {
        // Growing with zeros leaves the terms between the old end and this one unflagged.
        if (t->term_flags.size() <= term) t->term_flags.resize(term + 1u, '\0');
        t->term_flags.mut(term) = 1;
      });
  }
  const size_t n = std::min<size_t>(x->max_term + 1u, x->tdpos.size());
  for (size_t i = 1; i < n; ++i) {
    if (x->tdpos[i] >= x->tdpos[i - 1]) continue;
    uint32_t v = x->tdpos[n - 1];
    // Takes the first later entry that is not below the previous one, which may itself have just
    // been changed. For 0, 40, 0, 0, 90 the entry at 2 becomes 90, then the entry at 3 does too,
    // giving 0, 40, 90, 90, 90.
    for (size_t k = i + 1; k < n; ++k)
      if (x->tdpos[k] >= x->tdpos[i - 1]) {
        v = x->tdpos[k];
        break;
      }
    if (i == n - 1) v = x->tdpos[i];
    x->tdpos.mut(i) = v;
  }
}

void recount_bool_ft_mv_index(mv_index* x) {
  idocs* t = x->docs;
  if (t == nullptr) return;
  // Flagged terms start again from zero before the lists are counted. A listed term whose flag is
  // not 1 keeps its old ft and has the list entries added on top.
  for (size_t term = 0; term < t->term_flags.size() && term < x->ft.size(); ++term)
    if (t->term_flags[term] == 1) x->ft.mut(term) = 0;
  for (uint32_t d = 0; d < t->nb_docs; ++d)
    each_list_term(t, d, [&](uint32_t term) {
      if (x->ft.size() <= term) x->ft.resize(term + 1u, 0);
      ++x->ft.mut(term);
    });
}

void write_term_stats(FILE* f, const term_stats& s) {
  for (size_t i = 0; i < s.count; ++i)
    std::fprintf(f, "term %d: ft=%d at=%d adj_at=%d adt=%d doc_ft=%d\n",
                 i32(static_cast<uint32_t>(i)), i32(at_or_zero(s.ft, i)), i32(at_or_zero(s.at, i)),
                 i32(at_or_zero(s.adj_at, i)), i32(at_or_zero(s.adt, i)),
                 i32(at_or_zero(s.doc_ft, i)));
}

void print_term_stats(const term_stats& s) {
  // The lines go to the handler as one notice.
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates the buffer itself; text and size are settled once the stream is closed,
  // and the buffer must then be released with free.
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return;
  write_term_stats(f, s);
  fclose_file(f);
  if (size > 0) P_THROWF(MV_MESSAGE, "%s", text);
  std::free(text);
}
