// Term weighting: the five unsupervised global weightings (none, normal,
// gfidf, idf, entropy) and the three that use the documents' target
// categories (mi, ig, chi), and the cell value of a count.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "fixed_width.h"
#include "lx_host.h"
#include "lxutil.h"
#include "text_util.h"

namespace lxutil {

namespace {

// Base-2 logarithm computed through base-10 logarithms.
double lg(double x) { return std::log10(x) / std::log10(2.0); }

// Shares must exceed this before log10 is taken: log10(0) is minus infinity, and 0 times that is
// not a number, which would spoil the whole sum.
constexpr double small_double = 2.2250738585072014e-308;

}  // namespace

// Resets only the documents listed in touched, so the cost follows the term and not the
// collection. Any document with a nonzero scratch count must therefore be on that list.
void lxutil_clear_scratch(lxutil_terms* terms) {
  for (int32_t k = 0; k < terms->touched_count; ++k)
    terms->scratch[terms->touched[k] - terms->docs] = 0;
  terms->touched_count = 0;
}

namespace {

// Supplies big_k, the number of categories that hold at least one document. The supervised
// weightings treat a value of 1 or less as a case of its own.
int32_t nonempty_categories(const lxutil_doc_record* dr) {
  int32_t k = 0;
  for (int32_t j = 0; j < dr->category_count; ++j)
    if (dr->categories[j].doc_count > 0) ++k;
  return k;
}

}  // namespace

// The codes are those lxutil_read_config sets. For count 3 and weight 2, code 1 gives 2, code 2
// gives log2(4) * 2 = 4 and any other gives 6.
double lxutil_cell_value(int32_t cell_weight, int32_t count, double weight) {
  switch (cell_weight) {
    case 1:
      return weight;
    case 2:
      return lg(count + 1.0) * weight;
    default:
      return count * weight;
  }
}

// Needs the term's cells in scratch, as lxutil_collect_term_cells leaves them. Counts documents,
// not occurrences: a cell of 3 adds 1. For a term without a key or column it returns before the
// reset, so the earlier counts remain.
void lxutil_term_category_counts(lxutil_terms* terms, lxutil_doc_record* dr, lxutil_term* t) {
  if (t->key < 0 || t->column < 0) return;
  for (int32_t j = 0; j < dr->category_count; ++j) dr->categories[j].term_doc_count = 0;
  for (int32_t k = 0; k < terms->touched_count; ++k) {
    const lxutil_doc* d = terms->touched[k];
    if (d->category == kNoCategory || d->category < 0 || d->category >= dr->category_count)
      continue;
    if (terms->scratch[d - terms->docs] > 0 && d->filter == 0)
      ++dr->categories[d->category].term_doc_count;
  }
}

// For categories 0 and 1 with 4 and 6 documents, of which 3 and 1 hold the term, j = 0 gives 3
// with the term inside, 1 with it outside and 1 inside without it. Run lxutil_term_category_counts
// for the term first.
void lxutil_category_contingency(const lxutil_doc_record* dr, int64_t counts[3], int32_t j) {
  int64_t a = 0, b = 0, c = 0;
  for (int32_t i = 0; i < dr->category_count; ++i) {
    const target_category& cat = dr->categories[i];
    if (cat.index == j) {
      a = cat.term_doc_count;
      c = cat.doc_count - a;
    } else {
      b += cat.term_doc_count;
    }
  }
  counts[0] = a;
  counts[1] = b;
  counts[2] = c;
}

uint32_t lxutil_exclude_untargeted(lxutil_terms* terms, filter_stack* stack, lxutil_run* run) {
  if (stack->depth >= kMaxFilterLevels) {
    return fail_with(msg::filter_stack_full);
  }
  ++stack->depth;  // a level of its own; its kind entry is not written
  // Documents filtered earlier keep their own level, so the restore clears just the ones marked
  // here.
  for (int32_t d = 0; d < terms->doc_count; ++d)
    if (terms->docs[d].filter == 0 && terms->docs[d].category == kNoCategory)
      terms->docs[d].filter = stack->depth;
  return lxutil_update_all(terms, run);
}

uint32_t lxutil_restore_untargeted(lxutil_terms* terms, filter_stack* stack, lxutil_run* run) {
  // Finds the documents by the current depth, so this level must be on top of the stack and the
  // depth may drop only after the loop.
  for (int32_t d = 0; d < terms->doc_count; ++d)
    if (terms->docs[d].filter == stack->depth) terms->docs[d].filter = 0;
  --stack->depth;
  return lxutil_update_all(terms, run);
}

namespace {

// The weights of one weighting: what it needs of the collection and one
// function per kind.
struct term_weigher {
  lxutil_terms* terms;
  lxutil_doc_record* dr;
  int32_t weighting;
  double n_docs = 0;
  int32_t big_k = 0;
  double entropy_scale = 0;
  double category_entropy = 0;  // ig: sum of P log10 P over the categories

  void weigh(lxutil_term* t);
  void norm(lxutil_term* t);
  void entropy(lxutil_term* t);
  void mutual_information(lxutil_term* t);
  void information_gain(lxutil_term* t);
  void chi_squared(lxutil_term* t);
};

// NORM: one over the length of the term's counts.
void term_weigher::norm(lxutil_term* t) {
  double s = 0;
  for (int32_t k = 0; k < terms->touched_count; ++k) {
    double c = terms->scratch[terms->touched[k] - terms->docs];
    s += c * c;
  }
  // Counts 3 and 4 give 1 / 5 = 0.2. With no counts the sum of 0 itself becomes the weight, which
  // avoids a division by zero.
  t->weight = s > 1e-8 ? 1.0 / std::sqrt(s) : s;
}

// ENTROPY: one plus the scaled sum of p log p over the term's documents.
void term_weigher::entropy(lxutil_term* t) {
  double f = t->family_freq, sum = 0;
  for (int32_t k = 0; k < terms->touched_count; ++k) {
    double c = terms->scratch[terms->touched[k] - terms->docs];
    if (c <= 0) continue;
    // Two documents with 2 occurrences each give p = 0.5 twice and a sum of -1. In a collection of
    // 4 documents the scale is 1/2, so the weight is 0.5. A term found in a single document gets
    // 1.
    double p = c / f;
    sum += p * lg(p);
  }
  t->weight = 1.0 + entropy_scale * sum;
}

// MI: the log of the largest ratio of the term's share in a category.
void term_weigher::mutual_information(lxutil_term* t) {
  lxutil_term_category_counts(terms, dr, t);
  // The search for the maximum starts from the weight the term already has; only a larger ratio
  // replaces it.
  double e = t->weight;
  for (int32_t j = 0; j < dr->category_count; ++j) {
    int64_t abc[3];
    lxutil_category_contingency(dr, abc, j);
    // In 64 bits: the product of two document counts passes 2^31
    // once the collection holds some 46,000 documents.
    double g = static_cast<double>((abc[0] + abc[2]) * (abc[0] + abc[1]));
    // With 10 documents, 4 in the category, 4 with the term and 3 with both, the ratio is 3 * 10 /
    // 16 = 1.875, and its log10 is about 0.273.
    double r = g > 1e-8 ? static_cast<double>(abc[0]) * n_docs / g : 0.0;
    if (r > e) t->weight = e = r;
  }
  // With a single category the ratio comes to 1, whose log would be 0; such a term keeps the
  // weight 1.
  if (!(big_k <= 1 && e == 1)) t->weight = e > 1 ? std::log10(e) : 0.0;
}

// IG: the information the term gives about the categories.
void term_weigher::information_gain(lxutil_term* t) {
  lxutil_term_category_counts(terms, dr, t);
  double e = 0, s2 = 0, tsum = 0;
  for (int32_t j = 0; j < dr->category_count; ++j) {
    int64_t abc[3];
    lxutil_category_contingency(dr, abc, j);
    double a = static_cast<double>(abc[0]), l = static_cast<double>(abc[0] + abc[1]);
    // The sum of a and b is the number of documents with the term, the same for each category, so
    // the first one supplies it.
    if (j == 0) e = l;
    if (l > 1e-8 && a / l > small_double) s2 += (a / l) * std::log10(a / l);
    double m = n_docs - a - static_cast<double>(abc[1]);
    double c = static_cast<double>(abc[2]);
    if (m > 1e-8 && c / m > small_double) tsum += (c / m) * std::log10(c / m);
  }
  if (big_k > 1) {
    // The three sums are zero or negative, so subtracting category_entropy adds the entropy before
    // the term is known. For 10 documents in categories of 4 and 6, with the term in 3 and 1, the
    // result is about 0.077. Rounding can push it just below zero, hence the cut at 1e-8.
    double g = (1 - e / n_docs) * tsum - category_entropy + (e / n_docs) * s2;
    t->weight = g >= 1e-8 ? g : 0.0;
  } else {
    t->weight = 1;
  }
}

// CHI: the chi-squared of the term's documents over the categories.
void term_weigher::chi_squared(lxutil_term* t) {
  lxutil_term_category_counts(terms, dr, t);
  if (big_k <= 1) {
    t->weight = 1;
    return;
  }
  // The expected count is an equal share per nonempty category, whatever its size. A term in 4
  // documents over 2 categories expects 2 each; finding 3 and 1 gives 1/2 + 1/2 = 1.
  double expected = static_cast<double>(t->family_numdocs) / big_k;
  double div = expected <= 1e-8 ? 1e-8 : expected, sum = 0;
  for (int32_t j = 0; j < dr->category_count; ++j) {
    double o = dr->categories[j].term_doc_count - expected;
    sum += o * o / div;
  }
  t->weight = sum;
}

// The term's weight, from its cells in the scratch counts.
void term_weigher::weigh(lxutil_term* t) {
  switch (weighting) {
    case 0:
      t->weight = 1;
      break;
    case 1:
      norm(t);
      break;
    case 2:
      // The cast keeps the fraction that integer division would drop. The caller has already
      // checked that family_numdocs is at least 1, here and for idf.
      t->weight = static_cast<double>(t->family_freq) / t->family_numdocs;
      break;
    case 3:
      // A term in 2 of 8 documents gets log2(4) + 1 = 3; one in every document gets 1, not 0.
      t->weight = lg(n_docs / t->family_numdocs) + 1.0;
      break;
    case 4:
      entropy(t);
      break;
    case 5:
      mutual_information(t);
      break;
    case 6:
      information_gain(t);
      break;
    case 7:
      chi_squared(t);
      break;
    default:
      break;
  }
}

}  // namespace

uint32_t lxutil_weight_terms(lxutil_terms* terms, int32_t weighting, lxutil_doc_record* dr,
                             filter_stack* stack, lxutil_run* run) {
  // A code outside 0 to 7 leaves all weights as they are and just marks them as done.
  if (weighting < 0 || weighting > 7) {
    terms->weights_needed = 0;
    return 0;
  }
  const bool supervised = weighting >= 5;
  if (supervised && !dr->categories) {
    // Without categories no supervised weight can be formed.
    return fail_with(msg::scratch_memory_exhausted);
  }
  bool excluded = false;
  if (supervised && dr->untargeted_docs > 0) {
    if (uint32_t rc = lxutil_exclude_untargeted(terms, stack, run)) return rc;
    excluded = true;
  }
  term_weigher w{terms, dr, weighting};
  // Read after the exclusion and its update, so that untargeted documents do not enter the
  // supervised formulas.
  w.n_docs = terms->included_docs;
  w.big_k = supervised ? nonempty_categories(dr) : 0;
  // log2(1) is 0, so a single document gets the scale 0, and its entropy weights become 1.
  w.entropy_scale = w.n_docs > 1 ? 1.0 / lg(w.n_docs) : 0.0;
  if (weighting == 6)
    for (int32_t j = 0; j < dr->category_count; ++j) {
      double p = dr->categories[j].doc_count / w.n_docs;
      if (p > small_double) w.category_entropy += p * std::log10(p);
    }

  uint32_t rc = 0;
  for (int32_t i = 0; i < terms->term_count && rc == 0; ++i) {
    lxutil_term* t = &terms->terms[i];
    if (t->key < 0) continue;
    if ((rc = lxutil_collect_term_cells(terms, t)) != 0) {
      rc = 532;
      break;
    }
    const bool in_matrix = t->column >= 0 && t->family_numdocs >= 1;
    if (!in_matrix) {
      // Under mi and ig a term outside the matrix keeps its previous weight; the other weightings
      // set it to 0.
      if (weighting != 5 && weighting != 6) t->weight = 0;
    } else {
      w.weigh(t);
    }
    // Needed after each term, weighted or not, or its counts would mix with those of the next.
    lxutil_clear_scratch(terms);
  }
  if (excluded) {
    // Runs after a failed loop too, so the filter level does not outlive this call. The first
    // error is the one kept.
    uint32_t rr = lxutil_restore_untargeted(terms, stack, run);
    if (rc == 0) rc = rr;
  }
  if (rc != 0) {
    return fail_with(msg::scratch_memory_exhausted);
  }
  terms->weights_needed = 0;
  return 0;
}

namespace {

// The text of a 16-character field without trailing blanks, lower-cased.
std::string field_text(const char* f) {
  std::string t(qel::trim_right_blanks_nuls(std::string_view(f, 16)));
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

}  // namespace

uint32_t lxutil_read_config(qel::ds_handle* ds, char* language, int32_t* language_length,
                            int32_t* term_weight, int32_t* cell_weight) {
  int32_t v_lang = lx_find_var(ds, "language"), v_term = lx_find_var(ds, "termwgt"),
          v_cell = lx_find_var(ds, "cellwgt");
  if (!v_lang && !v_term && !v_cell) return 0;
  lx_reader r;
  // Only the first row is read, and a data set without rows fails here as well.
  if (!r.start(ds) || r.next() != 1) {
    return fail_with(msg::config_unreadable);
  }
  char field[16];
  if (v_lang) {
    r.text(v_lang, 16, field);
    // Copies 16 bytes with no terminator, so language needs that much room and is read by its
    // length.
    memcpy(language, field, 16);
    *language_length = bp_trimmed_length(language, 16);
  }
  if (v_term) {
    r.text(v_term, 16, field);
    // The position in this list is the weighting code that term_weigher::weigh switches on, so
    // "idf" must stay at 3. A name not listed gives 0.
    static const char* const kNames[] = {"none",    "normal", "gfidf", "idf",
                                         "entropy", "mi",     "ig",    "chi"};
    std::string t = field_text(field);
    *term_weight = 0;
    for (int32_t i = 0; i < 8; ++i)
      if (t == kNames[i]) *term_weight = i;
  }
  if (v_cell) {
    r.text(v_cell, 16, field);
    std::string t = field_text(field);
    *cell_weight = t == "log" ? 2 : (t == "bin" || t == "binary") ? 1 : 0;
  }
  return 0;
}

uint32_t lxutil_read_weights(qel::ds_handle* ds, lxutil_terms* terms) {
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    return fail_with(msg::data_unreadable);
  }
  static const char* const kTermNames[] = {"_TERMNUM_", "KEY", "INDEX", nullptr};
  int which = 0;
  int32_t v_term = lx_find_first(ds, kTermNames, &which);
  if (v_term == 0) {
    issue(msg::variable_unreadable, "_TERMNUM_, KEY, INDEX", "IN_WEIGHT");
    return 527;
  }
  int32_t v_weight = lx_find_var(ds, "WEIGHT");
  if (v_weight == 0) {
    issue(msg::variable_unreadable, "WEIGHT", "IN_WEIGHT");
    return 527;
  }
  lx_reader r;
  // A negative count means the number of rows is not known; they are counted by reading, and the
  // reader is started again below for the real pass.
  if (rows < 0) {
    rows = 0;
    if (r.start(ds))
      while (r.next() == 1) ++rows;
  }
  if (rows == 0) {
    issue(msg::in_weight_empty);
    lx_end_step(1008);
    return 1008;
  }
  if (!r.start(ds)) {
    return fail_with(msg::data_unreadable);
  }
  // Terms without a usable row end with weight 0.
  for (int32_t i = 0; i < terms->term_count; ++i) terms->terms[i].weight = 0;
  int rc;
  while ((rc = r.next()) == 1) {
    double x = r.number(v_term), w = r.number(v_weight);
    // The range is tested on the double, before the cast, because converting a value that does not
    // fit is undefined. With 7 terms, 7 is taken and 8 skipped. The number is a position in the
    // array, and for repeated numbers the last row wins.
    if (lx_missing(x) || lx_missing(w) || !(x >= 1 && x < terms->term_count + 1.0)) continue;
    terms->terms[static_cast<int32_t>(x) - 1].weight = w;
  }
  if (rc < 0) {
    return fail_with(msg::data_unreadable);
  }
  return 0;
}

}  // namespace lxutil
