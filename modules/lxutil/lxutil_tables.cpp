// Reading the input tables (KEY=, DATA=, DOC=, KEEPDATA=, DROPDATA=), the
// term lookup table and the counts output (OUT=, OUTCHILD=).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fixed_width.h"
#include "key_table.h"
#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

constexpr double kMaxInt = 2147483647.0;

bool whole(double v) { return std::floor(v) == v; }

bool is_numeric(qel::ds_handle* ds, int32_t var) {
  uint32_t type = 0, width = 0;
  return lx_var_info(ds, var, &type, &width) && type == 1;
}

int32_t trunc32(double v) {
  if (lx_missing(v)) return 0;
  if (v > kMaxInt) return INT32_MAX;
  if (v < -kMaxInt) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// The largest number (key, term or document number) that a table of `rows`
// observations may give: arrays are sized by these numbers, so a number
// far above what the table holds would size them by nothing in the input.
// A table numbers from 1, and one with rows left out keeps its numbers
// within 16 times its rows (65536 for a small one).
double numbering_bound(int64_t rows) { return std::max(16.0 * static_cast<double>(rows), 65536.0); }

void report(uint32_t code) {
  if (code) host_report_code(code | 0x80000000u);
}

// ---------------------------------------------------------------- lookup table
uint32_t write_lookup_layout(key_lookup* lk, const char* name, int32_t name_length) {
  qel::data_set_open_request req;
  memset(&req, 0, sizeof req);
  memset(req.library, ' ', 8);
  memcpy(req.library, "WORK", 4);
  memset(req.member, ' ', sizeof req.member);
  std::string member = std::string(name, static_cast<size_t>(name_length)) + "_I";
  if (member.size() > sizeof req.member) {
    return fail_with(msg::term_lookup_not_written);
  }
  memcpy(req.member, member.data(), member.size());
  req.mode = qel::kOpenOutput;
  req.word104 = 1;
  qel::ds_handle* ds = nullptr;
  uint32_t rc = host_open_data(&ds, &req);
  if (rc != 0 || !ds) {
    report(rc);
    return fail_with(msg::term_lookup_not_written);
  }
  lk->lookup_ds = ds;
  memcpy(lk->member, member.data(), member.size());
  lk->member_length = static_cast<int32_t>(member.size());
  qel::ds_handle* layout = nullptr;
  rc = host_begin_layout(ds, static_cast<uint32_t>(2 + lk->has_role + lk->has_attribute), &layout);
  struct col {
    const char* name;
    uint32_t type, width;
  } cols[4] = {
      {"KEY", 1, 8},
      {"TERM", 2, static_cast<uint32_t>(lk->term_length > 0 ? lk->term_length : 1)},
      {"ROLE", 2, static_cast<uint32_t>(lk->role_length > 0 ? lk->role_length : 1)},
      {"ATTRIBUTE", 2, static_cast<uint32_t>(lk->attribute_length > 0 ? lk->attribute_length : 1)}};
  int32_t next = 1;
  for (int k = 0; k < 4 && rc == 0; ++k) {
    if ((k == 2 && !lk->has_role) || (k == 3 && !lk->has_attribute)) continue;
    qel::column_desc d;
    host_reset_column(&d);
    d.name = cols[k].name;
    d.name_length = static_cast<uint32_t>(strlen(cols[k].name));
    d.type = cols[k].type;
    d.length = cols[k].width;
    rc = host_add_column(layout, &d, 0);
    int32_t column = next++;
    if (k == 0) lk->key_column = column;
    if (k == 1) lk->term_column = column;
    if (k == 2) lk->role_column = column;
    if (k == 3) lk->attribute_column = column;
  }
  if (rc == 0) rc = host_finish_layout(layout);
  if (rc != 0) {
    report(rc);
    return fail_with(msg::term_lookup_not_written);
  }
  return 0;
}

// The term array of `term_count` records from the term pool (created on
// first use). 0; 1 after message 800 (no pool); 2 after message 802.
uint32_t new_term_array(lxutil_terms* terms, uint32_t flags) {
  if (!terms->term_pool)
    terms->term_pool =
        lx_new_pool(static_cast<uint64_t>(terms->term_count) * sizeof(lxutil_term), 1024, 0x8000);
  if (!terms->term_pool) {
    issue(msg::memory_exhausted);
    return 1;
  }
  terms->terms = static_cast<lxutil_term*>(lx_alloc(
      terms->term_pool,
      static_cast<uint64_t>(terms->term_count > 0 ? terms->term_count : 1) * sizeof(lxutil_term),
      flags));
  if (!terms->terms) {
    terms->term_count = 0;
    issue(msg::term_table_memory);
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------- hqbplus
qel::slot_object* load_hqbplus() {
  static const char16_t kName[] = u"hqbplus";
  auto fn = reinterpret_cast<qel::slot_object* (*)(qel::services_record*, const char16_t*, uint32_t,
                                                   uint64_t)>(
      g_services->slots[qel::kServiceLoadExtension]);
  return fn ? fn(g_services, kName, 7, 0) : nullptr;
}

struct category_value {
  int32_t index;
  int32_t count;
};

}  // namespace

// ================================================================ KEY=
namespace {

// The reader of a KEY= table: its variables by name (0 when absent) and
// its three passes (the largest key, the term records, the links of
// children to their parents).
struct key_reader {
  lxutil_terms* terms;
  qel::ds_handle* ds;
  key_lookup* lk;
  int32_t v_term = 0, v_role = 0, v_attr = 0, v_key = 0, v_filter = 0, v_parent = 0, v_ispar = 0,
          v_numdocs = 0, v_freq = 0, v_keep = 0;
  lx_reader r{};

  uint32_t count_rows();
  uint32_t find_variables();
  uint32_t number_terms();
  uint32_t put_lookup_row(double kv, std::string& text);
  void take_row(int32_t k, int32_t* c);
  uint32_t read_terms();
  uint32_t link_children();
};

uint32_t key_reader::count_rows() {
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    return fail_with(msg::obs_count_unreadable);
  }
  if (rows == 0) {
    return fail_with(msg::data_has_no_rows, "KEY");
  }
  terms->key_rows = static_cast<int32_t>(rows > INT32_MAX ? INT32_MAX : rows);
  return 0;
}

// The variables by name, through the one reader of the key table: a
// character variable's width is the data set's, and a variable of the
// wrong type stops the reading.
uint32_t key_reader::find_variables() {
  static const char* const kKeyNames[] = {"KEY", "INDEX", "_TERMNUM_", nullptr};
  enum { kTerm, kRole, kAttr, kKey, kFilter, kParent, kIspar, kNumdocs, kFreq, kKeep, kCount };
  key_table_column cols[kCount] = {
      {"TERM", false, 2, 0, 0},      {"ROLE", false, 2, 0, 0},
      {"ATTRIBUTE", false, 0, 0, 0}, {"KEY, INDEX or _TERMNUM_", true, 1, 0, 0, kKeyNames},
      {"FILTER", false, 1, 0, 0},    {"PARENT", false, 1, 0, 0},
      {"_ISPAR", false, 2, 0, 0},    {"NUMDOCS", false, 1, 0, 0},
      {"FREQ", false, 1, 0, 0},      {"KEEP", false, 2, 0, 0}};
  if (!key_table_find(ds, cols, kCount)) return 531;
  v_term = cols[kTerm].number, v_role = cols[kRole].number, v_attr = cols[kAttr].number;
  v_key = cols[kKey].number, v_filter = cols[kFilter].number;
  v_parent = cols[kParent].number, v_ispar = cols[kIspar].number;
  v_numdocs = cols[kNumdocs].number, v_freq = cols[kFreq].number;
  v_keep = cols[kKeep].number;
  if (!v_term) issue(msg::variable_not_in_data_warning, "TERM", "KEY");
  lk->term_length = static_cast<int32_t>(cols[kTerm].width);
  lk->has_role = v_role != 0;
  lk->role_length = static_cast<int32_t>(cols[kRole].width);
  strcpy(lk->key_name, cols[kKey].found);
  lk->key_name_length = static_cast<int32_t>(strlen(cols[kKey].found));
  if ((v_ispar != 0) != (v_parent != 0)) {
    return fail_with(msg::key_ispar_and_parent);
  }
  if (!v_numdocs) issue(msg::variable_not_in_data_warning, "NUMDOCS", "KEY");
  if (!v_freq) issue(msg::variable_not_in_data_warning, "FREQ", "KEY");
  if (!v_keep) issue(msg::variable_not_in_data_warning, "KEEP", "KEY");
  // A numeric ATTRIBUTE is left out, and the reading goes on.
  if (v_attr) {
    qel::var_info info{};
    if (host_variable_info(ds, v_attr, &info) & 0x80000000u || info.type != 2) {
      issue(msg::variable_not_in_data_warning, "ATTRIBUTE", "KEY");
      v_attr = 0;
    }
  }
  lk->has_attribute = v_attr != 0;
  lk->attribute_length = v_attr ? static_cast<int32_t>(cols[kAttr].width) : 0;
  return 0;
}

// First pass: the largest key, and a term array with a record for every
// number up to it.
uint32_t key_reader::number_terms() {
  if (!r.start(ds)) {
    return fail_with(msg::obs_count_unreadable);
  }
  double largest = 0;
  int largest_obs = 0;
  int rc = 0;
  while ((rc = r.next()) == 1) {
    double k = r.number(v_key);
    if (lx_missing(k)) continue;
    if (k > kMaxInt) {
      issue(msg::not_whole_at_least_one, "KEY, INDEX or _TERMNUM_", "KEY", static_cast<int>(r.obs));
      return 526;
    }
    if (k > largest) {
      largest = k;
      largest_obs = static_cast<int>(r.obs);
    }
  }
  if (rc < 0) {
    return fail_with(msg::obs_count_unreadable);
  }
  // The term array has a record for every number up to the largest key, so
  // the largest key is held to what the table can number: a term table
  // numbers its terms from 1, and a table with rows left out keeps its
  // numbers within 16 times its rows (65536 for a small one).
  const double most = numbering_bound(r.obs);
  if (largest > most) {
    issue(msg::key_above_table, largest, largest_obs, most, static_cast<int>(r.obs));
    return 526;
  }
  terms->term_count = static_cast<int32_t>(largest);
  if (uint32_t e = new_term_array(terms, 0x3002)) return e == 1 ? 800 : 802;
  for (int32_t i = 0; i < terms->term_count; ++i) terms->terms[i].key = terms->terms[i].column = -1;
  return 0;
}

// The row's key and texts into the term lookup table. 0 or the host's
// status of the row's write.
uint32_t key_reader::put_lookup_row(double kv, std::string& text) {
  host_set_column(lk->lookup_ds, static_cast<uint32_t>(lk->key_column), &kv, 8);
  auto put = [&](int32_t var, int32_t column, int32_t w) {
    if (!var || w <= 0) return;
    text.assign(static_cast<size_t>(w), ' ');
    r.text(var, static_cast<uint32_t>(w), text.data());
    host_set_column(lk->lookup_ds, static_cast<uint32_t>(column), text.data(),
                    static_cast<uint32_t>(w));
  };
  put(v_term, lk->term_column, lk->term_length);
  if (lk->has_role) put(v_role, lk->role_column, lk->role_length);
  if (lk->has_attribute) put(v_attr, lk->attribute_column, lk->attribute_length);
  return host_write_row(lk->lookup_ds);
}

// The record of term k from the current row: a "+" row is a parent's
// family, any other row a term of its own (numbered by column *c).
void key_reader::take_row(int32_t k, int32_t* c) {
  char ispar = ' ';
  if (v_ispar) r.text(v_ispar, 1, &ispar);
  char keep = 'Y';
  if (v_keep) r.text(v_keep, 1, &keep);
  lxutil_term& t = terms->terms[k - 1];
  int32_t numdocs = v_numdocs ? trunc32(r.number(v_numdocs)) : 0;
  int32_t freq = v_freq ? trunc32(r.number(v_freq)) : 0;
  if (ispar == '+') {
    t.key = k;
    t.column = *c;
    t.family_numdocs = numdocs;
    t.family_freq = freq;
    t.cells = t.last_cell = nullptr;
    t.parent = nullptr;
    t.keep = keep;
    t.weight = keep == 'Y' ? 1.0 : 0.0;
    if (keep != 0) ++terms->kept_terms;
    return;
  }
  if (ispar == '.') ++terms->kept_terms;
  t.key = k;
  t.column = *c;
  t.freq = freq;
  t.numdocs = numdocs;
  t.family_numdocs = t.family_freq = -1;
  t.filter = 0;
  if (v_filter) {
    double fv = r.number(v_filter);
    if (!lx_missing(fv) && whole(fv) && fv >= 0 && fv <= kMaxInt)
      t.filter = static_cast<int32_t>(fv);
    else
      issue(msg::value_not_valid_zero_used, static_cast<int>(r.obs), "KEY", "FILTER");
  }
  t.keep = keep;
  t.weight = keep == 'Y' ? 1.0 : 0.0;
  t.cells = t.last_cell = nullptr;
  t.parent = nullptr;
  ++*c;
}

// Second pass: the term records (and the lookup table's rows).
uint32_t key_reader::read_terms() {
  if (!r.start(ds)) {
    return fail_with(msg::obs_count_unreadable);
  }
  std::string text;
  int32_t c = 0;
  terms->kept_terms = 0;
  while (r.next() == 1) {
    double kv = r.number(v_key);
    if (lx_missing(kv)) {
      issue(msg::missing_number, static_cast<int>(r.obs), "KEY");
      return 526;
    }
    if (!whole(kv) || kv < 1 || kv > kMaxInt) {
      issue(msg::not_whole_at_least_one, "KEY, INDEX or _TERMNUM_", "KEY", static_cast<int>(r.obs));
      return 526;
    }
    if (lk->wanted && lk->lookup_ds)
      if (uint32_t rc = put_lookup_row(kv, text)) return rc;
    take_row(static_cast<int32_t>(kv), &c);
  }
  return 0;
}

// Third pass: children to their parents.
uint32_t key_reader::link_children() {
  if (!v_ispar || !v_parent) return 0;
  if (!r.start(ds)) {
    return fail_with(msg::obs_count_unreadable);
  }
  while (r.next() == 1) {
    char ispar = ' ';
    r.text(v_ispar, 1, &ispar);
    double p = r.number(v_parent), kv = r.number(v_key);
    if (ispar != '.' || lx_missing(p) || p == kv) continue;
    if (uint32_t e =
            lxutil_link_term(terms, p >= 1 && p <= kMaxInt ? static_cast<int32_t>(p) - 1 : -1,
                             static_cast<int32_t>(kv) - 1))
      return e;
  }
  return 0;
}

}  // namespace

uint32_t lxutil_read_key(lxutil_terms* terms, input_tables* inputs, key_lookup* lk,
                         const char* name, int32_t name_length) {
  key_reader kr{terms, inputs->key_ds, lk};
  lk->has_role = 1;
  lk->has_attribute = 0;
  lk->term_length = lk->role_length = lk->attribute_length = 0;
  if (uint32_t rc = kr.count_rows()) return rc;
  if (uint32_t rc = kr.find_variables()) return rc;
  if (uint32_t rc = kr.number_terms()) return rc;
  if (lk->wanted) {
    if (uint32_t e = write_lookup_layout(lk, name, name_length)) return e;
  }
  if (uint32_t rc = kr.read_terms()) return rc;
  if (uint32_t rc = kr.link_children()) return rc;
  if (lk->wanted) {
    if (uint32_t e = key_lookup_index(&inputs->lookup_ready, lk)) {
      report(e);
      return 885;
    }
  }
  terms->update_needed = 1;
  return 0;
}

uint32_t key_lookup_index(int32_t* ready_flag, key_lookup* lk) {
  if (!lk->lookup_ds) return static_cast<uint32_t>(-1);
  struct index_def {
    const char* name;
    uint32_t name_length;
    int32_t variable;
  } def{lk->key_name, static_cast<uint32_t>(lk->key_name_length), lk->key_column};
  uint64_t index = 0;
  uint32_t rc = host_entry<qel::svc::define_index,
                           uint32_t (*)(qel::ds_handle*, const index_def*, uint64_t, uint64_t*)>()(
      lk->lookup_ds, &def, 0, &index);
  if (rc == 0)
    rc = host_entry<qel::svc::attach_index, uint32_t (*)(qel::ds_handle*, uint64_t)>()(
        lk->lookup_ds, index);
  if (rc != 0) {
    issue(msg::term_lookup_not_written);
    return rc;
  }
  lk->index = index;
  if (*ready_flag == 0) *ready_flag = 1;
  // The table stays open for the rest of the step: a step reads other data
  // sets as they were before it, so keyed reads of the table it has just
  // written go through this handle.
  return 0;
}

// ================================================================ DATA=
uint32_t lxutil_new_term_table(lxutil_terms* terms) {
  issue(msg::term_table_from_data);
  terms->term_count = terms->key_rows;
  if (new_term_array(terms, 0x2002)) return 532;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    t.filter = 0;
    t.key = t.column = -1;
    t.keep = 'N';
    t.weight = 1.0;
    t.cells = t.last_cell = nullptr;
    t.parent = nullptr;
  }
  return 0;
}

uint32_t lxutil_add_cell(lxutil_terms* terms, int32_t t, int32_t d, int32_t c) {
  if (!terms->cell_array) {
    int64_t n = terms->cell_capacity > 0 ? terms->cell_capacity : 1;
    if (!terms->cell_pool)
      terms->cell_pool = lx_new_pool(static_cast<uint64_t>(n) * sizeof(lxutil_cell), 1024, 0x8000);
    if (terms->cell_pool)
      terms->cell_array = static_cast<lxutil_cell*>(
          lx_alloc(terms->cell_pool, static_cast<uint64_t>(n) * sizeof(lxutil_cell), 0x2002));
    if (!terms->cell_array) {
      return fail_with(msg::count_memory);
    }
    terms->cell_capacity = n;
    terms->next_cell = 0;
  }
  if (terms->next_cell >= terms->cell_capacity) {
    return fail_with(msg::count_memory);
  }
  lxutil_cell* cell = &terms->cell_array[terms->next_cell];
  cell->doc = d;
  cell->count = c;
  cell->next_cell = nullptr;
  lxutil_term& term = terms->terms[t];
  if (!term.cells) {
    term.cells = term.last_cell = cell;
  } else if (term.last_cell->doc < d) {
    term.last_cell->next_cell = cell;
    term.last_cell = cell;
  } else {
    lxutil_cell* prev = nullptr;
    lxutil_cell* at = term.cells;
    while (at && at->doc < d) {
      prev = at;
      at = at->next_cell;
    }
    if (at && at->doc == d) return 1;  // the cell is given back
    cell->next_cell = at;
    if (prev)
      prev->next_cell = cell;
    else
      term.cells = cell;
  }
  ++terms->next_cell;
  return 0;
}

namespace {

// The reader of a DATA= table of counts: its variables (term, document,
// count), a first pass that finds the largest numbers and keeps the rows
// where it can, the arrays sized by them, and the cells.
struct data_reader {
  // A row of the first pass: a term, a document and a count.
  struct data_row {
    int32_t t, d, c;
  };
  lxutil_terms* terms;
  input_tables* inputs;
  int32_t initial;
  qel::ds_handle* ds = inputs->data_ds;
  bool new_table = initial && !inputs->key_ds;  // the term table comes from DATA=
  int32_t vars[3] = {};
  lx_reader r{};
  double max_t = 0, max_d = 0;
  int64_t rows = 0, max_t_obs = 0, max_d_obs = 0;
  std::vector<data_row> kept{};
  bool keeping = true;
  bool warned_range = false, warned_duplicate = false;

  uint32_t find_variables();
  uint32_t first_pass();
  uint32_t check_numbers();
  uint32_t make_arrays();
  uint32_t add_row(int32_t ti, int32_t di, int32_t ci);
  uint32_t cells_from_kept();
  uint32_t cells_from_table();
};

uint32_t data_reader::find_variables() {
  static const char* const kTerm[] = {"_TERMNUM_", "ROW", "COL1", nullptr};
  static const char* const kDoc[] = {"_DOCUMENT_", "COL", "COL2", nullptr};
  static const char* const kCount[] = {"_COUNT_", "ENTRY", "COL3", nullptr};
  const char* const* lists[3] = {kTerm, kDoc, kCount};
  for (int k = 0; k < 3; ++k) {
    vars[k] = lx_find_first(ds, lists[k], nullptr);
    if (!vars[k]) {
      issue(msg::variable_not_in_data_set, lists[k][0], data_set_name(ds).c_str());
      return 527;
    }
    if (!is_numeric(ds, vars[k])) {
      issue(msg::variable_unreadable, lists[k][0], data_set_name(ds).c_str());
      return 531;
    }
  }
  return 0;
}

uint32_t data_reader::first_pass() {
  if (!r.start(ds)) {
    issue(msg::obs_count_unreadable);
    return 531;
  }
  int rc;
  // The first pass keeps the rows, as long as every row holds a term, a
  // document and a count that the second pass takes as they are; the
  // second pass then reads them from memory instead of the table. A row
  // of any other kind drops them, and the table is read again.
  try {
    // The host's count of the rows, when it knows it, sizes the array once.
    const uint64_t expected = qelmod::host_input_rows(ds);
    if (expected > 0 && expected <= (uint64_t{1} << 28)) kept.reserve(expected);
  } catch (const std::bad_alloc&) {
    keeping = false;
  }
  auto plain = [](double v) { return v >= 1 && v <= kMaxInt && whole(v); };
  while ((rc = r.next()) == 1) {
    ++rows;
    double t = r.number(vars[0]), d = r.number(vars[1]);
    if (keeping) {
      const double c = r.number(vars[2]);
      keeping = plain(t) && plain(d) && plain(c);
      try {
        if (keeping)
          kept.push_back(
              {static_cast<int32_t>(t), static_cast<int32_t>(d), static_cast<int32_t>(c)});
      } catch (const std::bad_alloc&) {
        keeping = false;
      }
      if (!keeping) std::vector<data_row>().swap(kept);
    }
    if (!lx_missing(t) && t > max_t && t <= kMaxInt) {
      max_t = t;
      max_t_obs = rows;
    }
    if (!lx_missing(d) && d > max_d && d <= kMaxInt) {
      max_d = d;
      max_d_obs = rows;
    }
  }
  if (rc < 0 || rows == 0) {
    issue(msg::data_has_no_rows, data_set_name(ds).c_str());
    return 531;
  }
  return 0;
}

uint32_t data_reader::check_numbers() {
  // The document array (and, without KEY=, the term array) has a record
  // for every number up to the largest, so the numbers are held to what
  // the table can number before anything is allocated.
  const double most = numbering_bound(rows);
  if (max_d > most || (new_table && max_t > most)) {
    bool doc = max_d > most;
    issue(msg::value_above_most, doc ? "document number" : "term number", doc ? max_d : max_t,
          static_cast<int>(doc ? max_d_obs : max_t_obs), data_set_name(ds).c_str(), most,
          static_cast<int>(rows));
    return 526;
  }
  return 0;
}

// The document array (and, without KEY=, the term array).
uint32_t data_reader::make_arrays() {
  terms->doc_count = static_cast<int32_t>(max_d);
  if (new_table) {
    terms->key_rows = static_cast<int32_t>(max_t);
    if (uint32_t e = lxutil_new_term_table(terms)) return e;
  }
  if (!terms->doc_pool)
    terms->doc_pool =
        lx_new_pool(static_cast<uint64_t>(terms->doc_count) * sizeof(lxutil_doc), 1024, 0x8000);
  if (terms->doc_pool)
    terms->docs = static_cast<lxutil_doc*>(lx_alloc(
        terms->doc_pool,
        static_cast<uint64_t>(terms->doc_count > 0 ? terms->doc_count : 1) * sizeof(lxutil_doc),
        0x2002));
  if (!terms->docs) {
    terms->doc_count = 0;
    issue(msg::memory_exhausted);
    return 532;
  }
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    terms->docs[d].index = -1;
    terms->docs[d].category = kNoCategory;
  }
  terms->cell_capacity = rows;
  return 0;
}

// One row of the second pass: its term, document and count, all of them
// whole numbers in 1 .. 2^31 - 1.
uint32_t data_reader::add_row(int32_t ti, int32_t di, int32_t ci) {
  terms->docs[di - 1].index = di - 1;
  if (ti > terms->term_count) {
    if (!warned_range) issue(msg::term_numbers_dropped);
    warned_range = true;
    return 0;
  }
  if (new_table) {
    terms->terms[ti - 1].keep = 'Y';
    terms->terms[ti - 1].key = ti;
  }
  uint32_t e = lxutil_add_cell(terms, ti - 1, di - 1, ci);
  if (e == 1) {
    if (!warned_duplicate) issue(msg::repeated_rows_dropped);
    warned_duplicate = true;
  } else if (e) {
    return e;
  }
  return 0;
}

uint32_t data_reader::cells_from_kept() {
  // The kept rows go to the cell array term by term, each term's rows in
  // their order in the table: the cells of a term then lie next to each
  // other, and the duplicate of a cell still gives way to its first row.
  // The warnings come in the order of the rows that raise them.
  struct placed {
    int32_t d, c;
    uint32_t row;
  };
  const int32_t tc = terms->term_count;
  std::vector<uint32_t> start;
  std::unique_ptr<placed[]> by_term;
  try {
    start.assign(static_cast<size_t>(tc) + 2, 0);
    by_term = std::make_unique_for_overwrite<placed[]>(kept.size());
  } catch (const std::bad_alloc&) {
    issue(msg::memory_exhausted);
    return 532;
  }
  const size_t none = kept.size();
  size_t first_range = none, first_duplicate = none;
  for (size_t i = 0; i < kept.size(); ++i) {
    const data_row& k = kept[i];
    terms->docs[k.d - 1].index = k.d - 1;
    if (k.t > tc) {
      if (first_range == none) first_range = i;
      continue;
    }
    ++start[static_cast<size_t>(k.t) + 1];
  }
  for (size_t t = 1; t < start.size(); ++t) start[t] += start[t - 1];
  for (size_t i = 0; i < kept.size(); ++i) {
    const data_row& k = kept[i];
    if (k.t <= tc)
      by_term[start[static_cast<size_t>(k.t)]++] = {k.d, k.c, static_cast<uint32_t>(i)};
  }
  std::vector<data_row>().swap(kept);
  size_t at = 0;
  for (int32_t t = 1; t <= tc; ++t) {
    const size_t end = start[static_cast<size_t>(t)];
    if (at < end && new_table) {
      terms->terms[t - 1].keep = 'Y';
      terms->terms[t - 1].key = t;
    }
    for (; at < end; ++at) {
      const placed& p = by_term[at];
      const uint32_t e = lxutil_add_cell(terms, t - 1, p.d - 1, p.c);
      if (e == 1)
        first_duplicate = std::min<size_t>(first_duplicate, p.row);
      else if (e)
        return e;
    }
  }
  const qel::message_id range_msg = msg::term_numbers_dropped,
                        duplicate_msg = msg::repeated_rows_dropped;
  const bool range_first = first_range < first_duplicate;
  for (int pass = 0; pass < 2; ++pass) {
    const bool range = (pass == 0) == range_first;
    if ((range ? first_range : first_duplicate) != none) issue(range ? range_msg : duplicate_msg);
  }
  return 0;
}

// The second pass reads the table again.
uint32_t data_reader::cells_from_table() {
  int rc;
  if (!r.start(ds)) {
    issue(msg::obs_count_unreadable);
    return 531;
  }
  while ((rc = r.next()) == 1) {
    double t = r.number(vars[0]), d = r.number(vars[1]), c = r.number(vars[2]);
    int obs = static_cast<int>(r.obs);
    if (!(c > 0)) {
      issue(msg::count_not_positive, t, d, c);
      return 531;
    }
    if (lx_missing(t) || lx_missing(d)) {
      issue(msg::missing_number, obs, data_set_name(ds).c_str());
      return 531;
    }
    if (!whole(t) || !whole(d) || !whole(c)) {
      issue(msg::value_not_whole_at_least_one, data_set_name(ds).c_str(), obs);
      return 531;
    }
    // A count above the largest 32-bit number cannot be kept either.
    if (t > kMaxInt || d > kMaxInt || c > kMaxInt) {
      issue(msg::number_too_large, obs, data_set_name(ds).c_str());
      return 531;
    }
    if (t < 1 || d < 1) {
      issue(msg::value_not_whole_at_least_one, data_set_name(ds).c_str(), obs);
      return 531;
    }
    if (uint32_t e =
            add_row(static_cast<int32_t>(t), static_cast<int32_t>(d), static_cast<int32_t>(c)))
      return e;
  }
  if (rc < 0) {
    issue(msg::data_has_no_rows, data_set_name(ds).c_str());
    return 531;
  }
  return 0;
}

}  // namespace

uint32_t lxutil_read_data(lxutil_terms* terms, input_tables* inputs, int32_t initial) {
  data_reader dr{terms, inputs, initial};
  if (uint32_t rc = dr.find_variables()) return rc;
  if (uint32_t rc = dr.first_pass()) return rc;
  if (uint32_t rc = dr.check_numbers()) return rc;
  if (uint32_t rc = dr.make_arrays()) return rc;
  return dr.keeping ? dr.cells_from_kept() : dr.cells_from_table();
}

// ================================================================ OUT=, OUTCHILD=
uint32_t lxutil_write_counts(output_tables* outputs, lxutil_terms* terms,
                             const int32_t* cell_weight) {
  bool child = !cell_weight && outputs->outchild_out;
  qel::ds_handle* ds = child ? outputs->outchild_out : outputs->out;
  static const char* const kNames[] = {"_TERMNUM_", "_DOCUMENT_", "_COUNT_"};
  lx_writer w;
  if (uint32_t rc = w.begin(ds, kNames, 3)) return rc == 22 ? 532 : rc;
  bool reindex = outputs->reindex != 0;
  auto term_number = [&](int32_t i) { return reindex ? terms->terms[i].column + 1 : i + 1; };
  auto doc_number = [&](int32_t d) { return reindex ? terms->docs[d].row + 1 : d + 1; };
  if (child) {
    for (int32_t i = 0; i < terms->term_count; ++i) {
      const lxutil_term& t = terms->terms[i];
      if (t.key < 0 || t.keep != 'Y' || t.filter != 0) continue;
      for (const lxutil_cell* c = t.cells; c; c = c->next_cell) {
        if (c->count <= 0 || terms->docs[c->doc].filter != 0) continue;
        w.set(1, term_number(i));
        w.set(2, doc_number(c->doc));
        w.set(3, c->count);
        if (uint32_t rc = w.row()) return rc;
      }
    }
    return 0;
  }
  bool weighted = !outputs->unweighted;
  int32_t cw = cell_weight ? *cell_weight : 0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.key < 0 || t.column < 0) continue;
    if (lxutil_collect_term_cells(terms, &t) != 0) return 532;
    for (int32_t k = 0; k < terms->touched_count; ++k) {
      lxutil_doc* doc = terms->touched[k];
      if (doc->filter != 0) continue;
      int32_t d = static_cast<int32_t>(doc - terms->docs);
      int32_t n = terms->scratch[d];
      terms->scratch[d] = 0;
      double value = n;
      if (weighted) {
        if (!(t.weight > 0)) continue;
        value = cw == 2   ? std::log10(n + 1.0) / std::log10(2.0) * t.weight
                : cw == 1 ? t.weight
                          : n * t.weight;
      }
      w.set(1, term_number(i));
      w.set(2, doc_number(d));
      w.set(3, value);
      if (uint32_t rc = w.row()) {
        // The first row that cannot be written ends the table (a full disk
        // is reported once); the counts of a kept context stay clean.
        for (int32_t j = k + 1; j < terms->touched_count; ++j)
          terms->scratch[terms->touched[j] - terms->docs] = 0;
        terms->touched_count = 0;
        return rc;
      }
    }
    terms->touched_count = 0;
  }
  return 0;
}

// ================================================================ KEEPDATA=, DROPDATA=
namespace {

uint32_t keep_or_drop_data(lxutil_terms* terms, qel::ds_handle* ds, bool keep_data) {
  const char* what = keep_data ? "KEEP" : "DROP";
  static const char* const kNames[] = {"_TERMNUM_", "TERM_ID", nullptr};
  int32_t v = lx_find_first(ds, kNames, nullptr);
  if (!v) {
    if (keep_data)
      issue(msg::keepdata_no_variable, "_TERMNUM_");
    else
      issue(msg::variable_not_in_data_warning, "_TERMNUM_", "DROP");
    return 527;
  }
  int32_t v_keep = lx_find_var(ds, "KEEP");
  uint32_t type = 0, width = 0;
  if (v_keep && keep_data) {
    if (!lx_var_info(ds, v_keep, &type, &width)) {
      return fail_with(msg::keepdata_no_variable, "KEEP");
    }
    if (type != 2) {
      return fail_with(msg::keepdata_no_variable, "KEEP");
    }
  } else if (v_keep) {
    issue(msg::dropdata_keep_ignored);
    v_keep = 0;
  }
  if (!is_numeric(ds, v)) {
    issue(msg::variable_unreadable, "_TERMNUM_", what);
    return 527;
  }
  lx_reader r;
  if (r.start(ds)) {
    while (r.next() == 1) {
      double x = r.number(v);
      int obs = static_cast<int>(r.obs);
      if (lx_missing(x)) {
        issue(msg::missing_value_in_list, obs, what);
        continue;
      }
      int32_t n = trunc32(x);
      if (!whole(x) || x < 1) {
        issue(msg::not_whole_at_least_one_warning, "_TERMNUM_", what, obs);
        if (keep_data) continue;
        lxutil_drop_term(terms, n - 1);
        continue;
      }
      if (!keep_data) {
        lxutil_drop_term(terms, n - 1);
      } else if (v_keep) {
        char k = ' ';
        r.text(v_keep, 1, &k);
        if (k == 'N' || k == 'n')
          lxutil_drop_term(terms, n - 1);
        else if (k == 'Y' || k == 'y')
          lxutil_keep_term(terms, n - 1);
        else
          issue(msg::value_not_valid, "KEEP", obs, "KEEP");
      } else {
        lxutil_keep_term(terms, n - 1);
      }
    }
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

}  // namespace

uint32_t lxutil_keep_data(lxutil_terms* terms, qel::ds_handle* keep_ds) {
  return keep_or_drop_data(terms, keep_ds, true);
}
uint32_t lxutil_drop_data(lxutil_terms* terms, qel::ds_handle* drop_ds) {
  return keep_or_drop_data(terms, drop_ds, false);
}

// ================================================================ DOC=
namespace {

// The reader of a DOC= table: the document numbers, filters and, with
// TARGET=, the target categories (kept in a tree while the table is read,
// released with the reader).
struct docs_reader {
  lxutil_terms* terms;
  input_tables* inputs;
  qel::ds_handle* ds = inputs->doc_ds;
  lxutil_doc_record* dr = &inputs->doc;
  int32_t v_target = inputs->target_var, v_num = 0, v_filter = 0;
  std::string target_buffer{};
  qel::slot_object* ext = nullptr;
  qel::slot_object* tree = nullptr;
  lx_reader r{};

  docs_reader(lxutil_terms* t, input_tables* in) : terms(t), inputs(in) {}
  docs_reader(const docs_reader&) = delete;
  docs_reader& operator=(const docs_reader&) = delete;
  ~docs_reader() { release_tree(); }
  void release_tree() {
    if (tree && object_slot<uint32_t (*)(void*, uint64_t, uint64_t, uint64_t)>(tree, 40)(tree, 0, 0,
                                                                                         0) != 0)
      host_report_code(qel::kRcFailure);
    if (ext &&
        object_slot<uint32_t (*)(void*, uint64_t, uint64_t, uint64_t)>(ext, 2)(ext, 0, 0, 0) != 0)
      host_report_code(qel::kRcFailure);
    tree = ext = nullptr;
  }

  uint32_t find_variables();
  uint32_t open_categories();
  uint32_t size_documents();
  uint32_t categorize(lxutil_doc& doc, int32_t* n);
  uint32_t read_documents();
  uint32_t store_categories();
};

// The rows, the target variable's type, and the number and FILTER
// variables.
uint32_t docs_reader::find_variables() {
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    issue(msg::obs_count_unreadable);
    return 531;
  }
  if (rows == 0) {
    issue(msg::data_has_no_rows, "DOC");
    return 531;
  }
  if (v_target) {
    dr->untargeted_docs = 0;
    uint32_t type = 0, width = 0;
    if (!lx_var_info(ds, v_target, &type, &width)) return qel::kRcBadArgument;
    dr->target_type = static_cast<int32_t>(type);
    dr->target_length = type == 2 ? static_cast<int32_t>(width) : 0;
    target_buffer.assign(type == 2 ? width : 8, ' ');
  }
  static const char* const kNames[] = {"_DOCUMENT_", "INDEX", "KEY", nullptr};
  v_num = lx_find_first(ds, kNames, nullptr);
  if (!v_num) {
    issue(msg::variable_not_in_data_set, "_DOCUMENT_, KEY, or INDEX", "DOC");
    return 531;
  }
  if (!is_numeric(ds, v_num)) {
    issue(msg::variable_not_in_data_set, "_DOCUMENT_, KEY, or INDEX", "DOC");
    return 531;
  }
  v_filter = lx_find_var(ds, "FILTER");
  if (v_filter && !is_numeric(ds, v_filter)) {
    issue(msg::variable_not_in_data_warning, "FILTER", "DOC");
    return 531;
  }
  return 0;
}

// TARGET=: the tree of the target's values.
uint32_t docs_reader::open_categories() {
  if (!v_target) return 0;
  ext = load_hqbplus();
  if (!ext) return 0x80000803u;
  qel::btree_spec spec;
  memset(&spec, 0, sizeof spec);
  spec.kind =
      dr->target_type == 2 ? 4 : 4;  // fixed-length keys: the text, or the 8 bytes of the number
  spec.key_length = dr->target_type == 2 ? static_cast<uint32_t>(dr->target_length) : 8;
  spec.flag40 = 1;
  tree = object_slot<qel::slot_object* (*)(void*, const qel::btree_spec*, uint64_t, uint64_t)>(
      ext, 11)(ext, &spec, 0, 0);
  if (!tree) return 0x80000803u;
  return 0;
}

// First pass: the largest document number; the document table grows to it
// (and may not be smaller than the counts').
uint32_t docs_reader::size_documents() {
  if (!r.start(ds)) {
    issue(msg::obs_count_unreadable);
    return 531;
  }
  double largest = 0;
  int largest_obs = 0;
  while (r.next() == 1) {
    double x = r.number(v_num);
    if (lx_missing(x)) {
      issue(msg::missing_number, static_cast<int>(r.obs), "DOC");
      return 531;
    }
    if (x > largest) {
      largest = x;
      largest_obs = static_cast<int>(r.obs);
    }
  }
  if (largest > kMaxInt) {
    issue(msg::number_too_large, 0, "DOC");
    return 531;
  }
  if (largest > numbering_bound(r.obs) && largest > terms->doc_count) {
    issue(msg::value_above_most, "document number", largest, largest_obs, data_set_name(ds).c_str(),
          numbering_bound(r.obs), static_cast<int>(r.obs));
    return 526;
  }
  int32_t m = static_cast<int32_t>(largest);
  if (m > terms->doc_count) {
    if (m > 0) issue(msg::document_table_grows, m);
    release_work_pool(terms->doc_pool);
    terms->docs = nullptr;
    terms->doc_pool = lx_new_pool(static_cast<uint64_t>(m) * sizeof(lxutil_doc), 1024, 0x8000);
    if (terms->doc_pool)
      terms->docs = static_cast<lxutil_doc*>(
          lx_alloc(terms->doc_pool, static_cast<uint64_t>(m) * sizeof(lxutil_doc), 0x2002));
    if (!terms->docs) {
      terms->doc_count = 0;
      issue(msg::memory_exhausted);
      return 532;
    }
    for (int32_t d = 0; d < m; ++d) {
      terms->docs[d].index = -1;
      terms->docs[d].category = kNoCategory;
    }
    terms->doc_count = m;
  } else if (m < terms->doc_count) {
    return fail_with(msg::doc_fewer_documents);
  }
  return 0;
}

// The document's target category: a new value takes the next number *n.
uint32_t docs_reader::categorize(lxutil_doc& doc, int32_t* n) {
  bool missing;
  if (dr->target_type == 2) {
    r.text(v_target, static_cast<uint32_t>(dr->target_length), target_buffer.data());
    missing =
        bp_trimmed_length(target_buffer.data(), static_cast<int32_t>(target_buffer.size())) == 0;
  } else {
    double tv = r.number(v_target);
    missing = lx_missing(tv);
    if (tv == 0) tv = 0;  // one key for 0 and -0
    memcpy(target_buffer.data(), &tv, 8);
  }
  if (missing) {
    doc.category = kNoCategory;
    ++dr->untargeted_docs;
    return 0;
  }
  category_value value{*n, 1};
  qel::btree_request req;
  memset(&req, 0, sizeof req);
  req.key = target_buffer.data();
  req.key_length = static_cast<uint32_t>(target_buffer.size());
  req.value = &value;
  req.value_length = sizeof value;
  uint32_t rc = object_slot<uint32_t (*)(void*, qel::btree_request*, uint64_t, uint64_t)>(tree, 47)(
      tree, &req, 0, 0);
  if (rc == 0) {
    doc.category = (*n)++;
  } else if (rc == qel::kRcKeyExists && req.out_value) {
    auto* stored = static_cast<category_value*>(req.out_value);
    doc.category = stored->index;
    ++stored->count;
  } else {
    return rc;
  }
  return 0;
}

// Second pass: each row's document record.
uint32_t docs_reader::read_documents() {
  if (!r.start(ds)) {
    issue(msg::obs_count_unreadable);
    return 531;
  }
  int32_t n = 0, s = 0;
  while (r.next() == 1) {
    double x = r.number(v_num);
    int obs = static_cast<int>(r.obs);
    if (lx_missing(x)) {
      issue(msg::missing_number, obs, "DOC");
      return 531;
    }
    if (!whole(x) || x < 1) {
      issue(msg::not_whole_at_least_one, "_DOCUMENT_, KEY or INDEX", "DOC", obs);
      return 531;
    }
    int32_t number = static_cast<int32_t>(x);
    lxutil_doc& doc = terms->docs[number - 1];
    if (v_target)
      if (uint32_t rc = categorize(doc, &n)) return rc;
    doc.row = s++;
    doc.index = number - 1;
    doc.filter = v_filter ? trunc32(r.number(v_filter)) : 0;
  }
  return 0;
}

// TARGET=: the categories, with their values and document counts.
uint32_t docs_reader::store_categories() {
  auto* bt = reinterpret_cast<qel::btree_object*>(tree);
  dr->category_count = static_cast<int32_t>(bt->key_count);
  issue(msg::target_categories, dr->category_count);
  if (dr->category_count <= 0) return 0;
  void* cursor = object_slot<void* (*)(void*, const uint32_t*, uint64_t, uint64_t)>(tree, 39)(
      tree, nullptr, 0, 0);
  if (!cursor) return 0x80000803u;
  int32_t count = dr->category_count;
  int32_t len = dr->target_length;
  release_work_pool(dr->category_pool);
  dr->categories = nullptr;
  dr->category_pool = lx_new_pool(
      2ull * count * static_cast<uint64_t>(len) + count * sizeof(target_category), 1024, 0x8000);
  if (dr->category_pool)
    dr->categories = static_cast<target_category*>(lx_alloc(
        dr->category_pool, static_cast<uint64_t>(count) * sizeof(target_category), 0x2002));
  uint32_t result = dr->categories ? 0 : 0x80000803u;
  qel::btree_request req;
  memset(&req, 0, sizeof req);
  while (result == 0 && object_slot<uint32_t (*)(void*, qel::btree_request*, uint64_t, uint64_t)>(
                            cursor, 17)(cursor, &req, 0, 0) == 0) {
    category_value value;
    memcpy(&value, req.out_value, sizeof value);
    if (value.index < 0 || value.index >= count) continue;
    target_category& cat = dr->categories[value.index];
    cat.index = value.index;
    cat.doc_count = value.count;
    if (dr->target_type == 2) {
      cat.value = static_cast<char*>(
          lx_alloc(dr->category_pool, static_cast<uint64_t>(len > 0 ? len : 1), 0x2002));
      if (!cat.value) {
        result = 0x80000803u;
        break;
      }
      bp_copy(static_cast<const char*>(req.out_key), static_cast<int32_t>(req.out_key_length),
              cat.value, len);
    }
  }
  object_slot<uint32_t (*)(void*, uint64_t, uint64_t, uint64_t)>(cursor, 21)(cursor, 0, 0, 0);
  return result;
}

}  // namespace

uint32_t lxutil_read_docs(lxutil_terms* terms, input_tables* inputs) {
  docs_reader rd{terms, inputs};
  if (uint32_t rc = rd.find_variables()) return rc;
  if (uint32_t rc = rd.open_categories()) return rc;
  if (uint32_t rc = rd.size_documents()) return rc;
  if (uint32_t rc = rd.read_documents()) return rc;
  return rd.v_target ? rd.store_categories() : 0;
}

}  // namespace lxutil
