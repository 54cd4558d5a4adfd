// The out and position tables (OUT=, OUTOFFSET=) and the term tables (KEY=,
// NEWKEY=).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding.h"
#include "termsift_counts.h"
#include "termsift_store.h"

namespace {

// When set, the keys of the start or stop list hold the role after the term text, so keep() must
// build its probe as text, blank and role instead of the text alone.
constexpr uint32_t kOptRoleKeyed = 0x8000;

// The values are positions in kOutNames, in the want array of out_columns and in
// out_layout::number, and they fix the column order of the table. The text columns must stay last,
// because termsift_out_table_define takes every value from kTerm upward as text.
enum out_column : int {
  kTermNum,
  kDocument,
  kParagraph,
  kSentence,
  kCount,
  kOffset,
  kLength,
  kTerm,
  kParent,
  kTag
};
// Indexed by out_column, so both lists have to be changed together.
const char* const kOutNames[10] = {"_TERMNUM_", "_DOCUMENT_", "_PARAGRAPH_", "_SENTENCE_",
                                   "_COUNT_",   "_OFFSET_",   "_LENGTH_",    "_TERM_",
                                   "_PARENT_",  "_TAG_"};

// Positions belong to one table of a run: the OUTOFFSET= table when that data set is given,
// otherwise OUT= if kOptOffsets is set. With OUTOFFSET= present, OUT= therefore gets no position
// columns even if the flag is on.
bool has_positions(const qel::ds_handle* ds, const engine_option_record* rec,
                   const termsift_data_sets* sets) {
  return ds == sets->outoffset || (!sets->outoffset && (rec->flags & kOptOffsets));
}

// The columns of an out table, in order; `number[c]` is the 1-based column
// number of column c, 0 when absent.
struct out_layout {
  int number[10] = {};
  int order[10] = {};
  int count = 0;
  // The columns are the term number, the document and the count alone.
  bool counts_only = false;
};
// Works out the layout from the options and from which table ds is. Both the table definition and
// the row writers call it, so the order of the defined columns and of the values sent agrees as
// long as the flags and data sets do not change in between.
out_layout out_columns(const qel::ds_handle* ds, const engine_option_record* rec,
                       const termsift_data_sets* sets) {
  bool pos = has_positions(ds, rec, sets);
  // One entry per out_column value, in that order. Term number, document and count are
  // unconditional; paragraph and sentence need their own flag as well as positions; the length
  // column belongs to OUTOFFSET= alone.
  bool want[10] = {true,
                   true,
                   pos && (rec->flags & kOptParagraphs),
                   pos && (rec->flags & kOptSentences),
                   true,
                   pos,
                   ds == sets->outoffset,
                   (rec->flags & kOptAddTerm) != 0,
                   (rec->flags & kOptAddParent) != 0,
                   (rec->flags & kOptAddTag) != 0};
  out_layout l;
  for (int c = 0; c < 10; ++c)
    if (want[c]) {
      // The count is raised before it is stored in number, which makes that 1-based. With no
      // options, order becomes 0, 1, 4 and number[kCount] is 3.
      l.order[l.count++] = c;
      l.number[c] = l.count;
    }
  l.counts_only =
      l.count == 3 && l.order[0] == kTermNum && l.order[1] == kDocument && l.order[2] == kCount;
  return l;
}

// The high bit marks a failure, except for the one success note that carries it too. Other nonzero
// codes are not failures here, which is why callers of this test reset them to 0 or carry on.
bool failed(uint32_t rc) { return (rc & 0x80000000u) != 0 && rc != qel::kRcSuccessNote; }

// Adds one column at *offset and moves *offset past it, so that after the last call it holds the
// row width. The descriptor is shared between calls and is reset first, so nothing of the previous
// column is carried over.
uint32_t add_column(qel::ds_handle* layout, qel::column_desc* d, const char* name, uint32_t type,
                    uint32_t length, uint32_t* offset) {
  qelmod::host_reset_column(d);
  d->name = name;
  d->name_length = static_cast<uint32_t>(strlen(name));
  d->type = type;
  d->length = length;
  uint32_t rc = qelmod::host_add_column(layout, d, *offset);
  *offset += length;
  return rc;
}

// Takes a block of the row's width from the option pool and gives it straight back with the same
// size. A failed allocation is ignored and cannot make the table definition fail; a width of 0 is
// raised to 1.
void reserve_row(uint32_t width) {
  qel::pool* p = qelmod::host_word<qel::pool*>(qel::kWordOptionPool);
  void* b = p->ops->alloc(p, width ? width : 1, 0x2006);
  if (b) p->ops->free(p, b, width ? width : 1, 0);
}

}  // namespace

// Defines the columns of OUT= or OUTOFFSET= and must run before rows are written to that handle. A
// missing handle gives a message and kRcFailed; later failures are reported to the host here, so
// the caller gets a code that has already been reported.
uint32_t termsift_out_table_define(qel::ds_handle* ds, engine_option_record* rec,
                                   const termsift_data_sets* sets) {
  if (!ds) {
    qelmod::host_message(qel::msg::no_out_data);
    return kRcFailed;
  }
  qel::ds_handle* layout = nullptr;
  uint32_t rc = qelmod::host_begin_layout(ds, 9, &layout);
  qel::column_desc d{};
  uint32_t offset = 0;
  if (rc == 0) {
    qelmod::host_reset_column(&d);
    out_layout l = out_columns(ds, rec, sets);
    for (int i = 0; i < l.count; ++i) {
      const int c = l.order[i];
      // Text columns are 48 wide, the size of the term, parent and role arrays in doc_term_entry;
      // numbers take 8. The plain layout of three numbers thus gives a row width of 24.
      bool text = c >= kTerm;
      rc = add_column(layout, &d, kOutNames[c], text ? 2 : 1, text ? 48 : 8, &offset);
      if (rc != 0) break;
    }
  }
  if (rc == 0) {
    rc = qelmod::host_finish_layout(layout);
    // Codes without the failure bit count as success, and so does a failure whose low 22 bits are
    // 0x210B0. Anything else is passed on.
    if (!failed(rc) || (rc & 0x3FFFFF) == 0x210B0) rc = 0;
  }
  if (rc == 0) reserve_row(offset);
  if (rc != 0) qelmod::host_report_code(rc);
  return rc;
}

namespace {

// One row of an out table: the entry's values, with the position values
// given.
uint32_t write_out_row(qel::ds_handle* ds, const out_layout& l, const doc_term_entry* entry,
                       int32_t offset, int32_t sentence, int32_t paragraph) {
  using write_values_fn =
      uint32_t (*)(qel::ds_handle*, uint32_t, const double*, const char* const*, const uint32_t*);
  // The fixed order below is valid because counts_only is set just for the layout of term number,
  // document and count; a change to that test has to be matched here.
  if (l.counts_only) {
    // The layout of most runs: three numbers, no texts to measure.
    const double values[3] = {static_cast<double>(entry->term_number),
                              static_cast<double>(entry->document),
                              static_cast<double>(entry->count)};
    const char* const no_texts[3] = {};
    const uint32_t no_lengths[3] = {};
    uint32_t rc = qelmod::host_entry<qel::svc::write_values, write_values_fn>()(
        ds, 3, values, no_texts, no_lengths);
    if (failed(rc)) {
      qelmod::host_report_code(rc);
      return rc;
    }
    return 0;
  }
  // The row goes to the host in one call, its values in the layout's order.
  double numbers[10] = {};
  const char* texts[10] = {};
  uint32_t lengths[10] = {};
  // Lengths in an entry can be -1 for an absent role or exceed the 48 bytes stored. Clamping keeps
  // the host from reading past the array: -1 becomes 0, and 60 becomes 48.
  auto text_length = [](int32_t n) { return static_cast<uint32_t>(n < 0 ? 0 : (n > 48 ? 48 : n)); };
  for (int i = 0; i < l.count; ++i) {
    switch (l.order[i]) {
      case kTermNum:
        numbers[i] = entry->term_number;
        break;
      case kDocument:
        numbers[i] = entry->document;
        break;
      case kParagraph:
        numbers[i] = paragraph;
        break;
      case kSentence:
        numbers[i] = sentence;
        break;
      case kCount:
        numbers[i] = entry->count;
        break;
      case kOffset:
        numbers[i] = offset;
        break;
      case kLength:
        // The full length goes out unclamped, so a term of 60 bytes has 60 here while its term
        // column is given 48 bytes.
        numbers[i] = entry->length;
        break;
      case kTerm:
        texts[i] = entry->term;
        lengths[i] = text_length(entry->length);
        break;
      case kParent:
        texts[i] = entry->parent;
        lengths[i] = text_length(entry->parent_length);
        break;
      case kTag:
        texts[i] = entry->role;
        lengths[i] = text_length(entry->role_length);
        break;
      default:
        break;
    }
  }
  uint32_t rc = qelmod::host_entry<qel::svc::write_values, write_values_fn>()(
      ds, static_cast<uint32_t>(l.count), numbers, texts, lengths);
  if (failed(rc)) {
    qelmod::host_report_code(rc);
    return rc;
  }
  return 0;
}

}  // namespace

// Writes one document's rows from memory and then records their term numbers, which
// count_parent_documents later reads. Without a table or rows it returns 0 and records nothing.
// The rows must all belong to one document, since the number of the first row stands for all of
// them.
uint32_t termsift_write_counted_rows(termsift_counts* counts, qel::ds_handle* ds,
                                     engine_option_record* rec, const termsift_data_sets* sets) {
  if (!ds || counts->rows.empty()) return 0;
  const out_layout l = out_columns(ds, rec, sets);
  try {
    // Sorting fills order with indexes into rows; the rows are read through it from here on.
    // row_numbers gets the same size, so that numbers[i] belongs to the i-th row written.
    counts->sort_rows();
    counts->row_numbers.resize(counts->order.size());
  } catch (const std::bad_alloc&) {
    return kRcNoMemory;
  }
  std::vector<int32_t>& numbers = counts->row_numbers;
  if (l.counts_only) {
    // The layout of most runs: the document's rows of three numbers go to
    // the host in one call.
    using write_rows_fn = uint32_t (*)(qel::ds_handle*, uint32_t, uint32_t, const double*,
                                       const char* const*, const uint32_t*);
    std::vector<double>& values = counts->row_values;
    try {
      // Three values per row, laid end to end: the rows (5, 1, 2) and (9, 1, 1) become 5, 1, 2, 9,
      // 1, 1. The vector belongs to counts, so its storage can serve the next document as well.
      values.resize(3 * counts->order.size());
    } catch (const std::bad_alloc&) {
      return kRcNoMemory;
    }
    for (size_t i = 0; i < counts->order.size(); ++i) {
      const doc_term_entry& e = counts->rows[counts->order[i]];
      values[3 * i] = e.term_number;
      values[3 * i + 1] = e.document;
      values[3 * i + 2] = e.count;
      numbers[i] = e.term_number;
    }
    const uint32_t rc = qelmod::host_entry<qel::svc::write_rows, write_rows_fn>()(
        ds, 3, static_cast<uint32_t>(counts->order.size()), values.data(), nullptr, nullptr);
    if (failed(rc)) {
      qelmod::host_report_code(rc);
      return rc;
    }
  } else {
    for (size_t i = 0; i < counts->order.size(); ++i) {
      const doc_term_entry& e = counts->rows[counts->order[i]];
      uint32_t rc = write_out_row(ds, l, &e, e.offset, e.sentence, e.paragraph);
      if (rc != 0) return rc;
      numbers[i] = e.term_number;
    }
  }
  // Reached only after all rows were written, so a document whose write failed is not recorded for
  // the parent counts.
  return counts->record_rows(counts->rows.front().document, numbers.data(), numbers.size());
}

// Walks the document tree and writes a row per value. The first value of a key is its
// doc_term_entry; each further value is a position of the same term and repeats the entry's other
// columns. Without a tree or a table there is nothing to do and the result is 0.
uint32_t termsift_write_rows(qel::btree_object* doc_tree, qel::ds_handle* ds,
                             engine_option_record* rec, const termsift_data_sets* sets,
                             std::vector<int32_t>* numbers) {
  if (!doc_tree || !ds) return 0;
  void* cur = tree_cursor(doc_tree);
  if (!cur) return kRcNoMemory;
  const bool pos = has_positions(ds, rec, sets);
  out_layout l = out_columns(ds, rec, sets);
  std::string previous;
  bool first = true;
  const doc_term_entry* entry = nullptr;
  uint32_t rc = 0;
  for (;;) {
    qel::btree_request r{};
    r.options = pos ? 0 : 4;
    uint32_t nrc = cursor_next(cur, &r);
    if (nrc != 0) break;
    std::string_view key(static_cast<const char*>(r.out_key), r.out_key_length);
    // The first flag is needed because previous starts out empty, and an empty first key would
    // otherwise pass for a repeated one.
    bool new_key = first || key != previous;
    first = false;
    if (new_key) {
      previous.assign(key);
      // The key is copied but the entry is not: the pointer is used for all later values of the
      // key, so the tree must not be changed during the walk.
      entry = static_cast<const doc_term_entry*>(r.out_value);
    }
    // A key whose first value is null leaves entry null, so its further values are passed over
    // too.
    if (!entry) continue;
    int32_t offset = entry->offset, sentence = entry->sentence, paragraph = entry->paragraph;
    if (!new_key) {
      const int32_t* p = static_cast<const int32_t*>(r.out_value);
      // The value holds as many 4-byte numbers as were wanted, so its length tells which exist; a
      // number beyond it is taken as 0.
      uint32_t n = r.out_length / 4;
      offset = n > 0 ? p[0] : 0;
      // k is the next unread number. With sentences and paragraphs the paragraph is p[2]; with
      // paragraphs alone it moves up to p[1], which is why the sentence step advances k.
      int k = 1;
      if (rec->flags & kOptSentences) sentence = n > 1 ? p[k++] : 0;
      if (rec->flags & kOptParagraphs) paragraph = static_cast<uint32_t>(k) < n ? p[k] : 0;
    }
    rc = write_out_row(ds, l, entry, offset, sentence, paragraph);
    if (rc != 0) break;
    if (numbers) {
      try {
        // Added once per row, so a term with three positions in a document appears three times.
        numbers->push_back(entry->term_number);
      } catch (const std::bad_alloc&) {
        rc = kRcNoMemory;
        break;
      }
    }
  }
  cursor_close(cur);
  return rc;
}

// ================================================================ term table
namespace {

// Holds the inputs of one term table write and the values that run() derives from them: the
// missing value, the probe length and the documents of parents. The trees, handles and counts are
// borrowed, so they must outlive run().
struct term_table_writer {
  termsift_data_sets* sets = nullptr;
  qel::btree_object* term_tree = nullptr;
  qel::btree_object* ancestors = nullptr;
  qel::btree_object* children = nullptr;
  qel::btree_object* start = nullptr;
  qel::btree_object* stop = nullptr;
  engine_option_record* rec = nullptr;
  qel::slot_object* ext = nullptr;
  int32_t term_width = 0;
  int32_t role_width = 0;
  // Key length of the start or stop list; it stays 0 when there is no list or the list is empty.
  uint32_t probe_length = 0;
  std::string probe;
  const termsift_counts* counts = nullptr;
  bool from_counts = false;  // the terms are counts' records, not the term tree's
  std::unordered_map<int32_t, int64_t> parent_documents;
  double missing = 0;

  // Looks a text up in a list with fixed-length keys. The text is padded with blanks to the key
  // length and lowercased to match: with a key length of 20, "Cat" is searched as "cat" and 17
  // blanks. A longer text cannot be a key and counts as not found.
  bool list_probe(qel::btree_object* list, const char* text, uint32_t length) {
    if (!list || length > probe_length) return false;
    probe.assign(probe_length, ' ');
    memcpy(probe.data(), text, length);
    qelmod::host_lowercase(probe.data(), probe_length);
    qel::btree_request r = tree_request(probe.data(), probe_length);
    return tree_find(list, &r) == 0;
  }

  // The Keep value of a term; `anc` is its ancestor link or null.
  char keep(const char* key, const term_entry* e, const parent_link* anc) {
    // A start list takes precedence over a stop list. With a start list a hit means Y and the
    // default is N; with a stop list it is the other way round; without either, every term is
    // kept.
    qel::btree_object* list = start ? start : stop;
    char def = start ? 'N' : 'Y';
    if (!list) return 'Y';
    char hit = start ? 'Y' : 'N';
    if (anc) {
      // A list keyed by roles names the parent with its role too.
      uint32_t al = static_cast<uint32_t>(anc->text_length);
      if ((rec->flags & kOptRoleKeyed) && anc->role_length > 0)
        al += 1 + static_cast<uint32_t>(anc->role_length);
      // When the ancestor's text fits the list key, it alone decides and the term's own text is
      // not tried. Only an ancestor too long for the list falls through to the term itself.
      if (al <= probe_length) return list_probe(list, anc->text, al) ? hit : def;
    }
    uint32_t n = static_cast<uint32_t>(e->text_length);
    // The term key already holds text, blank and role, so a longer prefix is enough to include the
    // role: "run" with role "Verb" gives 3 + 1 + 4 = 8 bytes.
    if ((rec->flags & kOptRoleKeyed) && e->role_length > 0)
      n += 1 + static_cast<uint32_t>(e->role_length);
    if (n <= probe_length && list_probe(list, key, n)) return hit;
    return def;
  }

  // Tests an attribute and a role against the two option lists, each of which applies only in mode
  // 'D'. A null role skips the second test.
  bool dropped_by_lists(const char* attribute, const char* role, int32_t role_length) const {
    auto has = [](const option_list& l, const char* t, int32_t n, bool label) {
      for (uint32_t i = 0; i < l.count; ++i) {
        // The pairs are offset and length into the list's text. A label is compared over the
        // entry's own length, since the attribute is blank-padded to 8; a role has a real length,
        // which must match as well.
        int32_t off = l.pairs[2 * i], len = l.pairs[2 * i + 1];
        if (label ? (len > 0 && len <= 8 && memcmp(l.text + off, t, static_cast<size_t>(len)) == 0)
                  : (len == n && n > 0 && memcmp(l.text + off, t, static_cast<size_t>(n)) == 0))
          return true;
      }
      return false;
    };
    if (rec->attributes.mode == 'D' && has(rec->attributes, attribute, 8, true)) return true;
    if (rec->pos.mode == 'D' && role && has(rec->pos, role, role_length, false)) return true;
    return false;
  }

  // Defines the ten columns for KEY= or NEWKEY=. Their order is the contract with write_row, whose
  // arrays use the same positions. The widths must already be at least 1, which run() sees to.
  uint32_t define(qel::ds_handle* ds) {
    qel::ds_handle* layout = nullptr;
    uint32_t rc = qelmod::host_begin_layout(ds, 10, &layout);
    qel::column_desc d{};
    uint32_t offset = 0;
    qelmod::host_reset_column(&d);
    struct col {
      const char* name;
      uint32_t type, length;
    } cols[10] = {{"Term", 2, static_cast<uint32_t>(term_width)},
                  {"Role", 2, static_cast<uint32_t>(role_width)},
                  {"Attribute", 2, 8},
                  {"Freq", 1, 8},
                  {"numdocs", 1, 8},
                  {"Keep", 2, 1},
                  {"Key", 1, 8},
                  {"Parent", 1, 8},
                  {"Parent_id", 1, 8},
                  {"_ispar", 2, 1}};
    for (int i = 0; i < 10 && rc == 0; ++i)
      rc = add_column(layout, &d, cols[i].name, cols[i].type, cols[i].length, &offset);
    if (rc == 0) {
      rc = qelmod::host_finish_layout(layout);
      if (!failed(rc)) rc = 0;
    }
    if (rc == 0) reserve_row(offset);
    return rc;
  }

  // One row of the term table, its ten values in one call to the host.
  uint32_t write_row(qel::ds_handle* ds, const char* key, const term_entry* e, double freq,
                     double docs, char keep_value, double parent, char ispar) {
    using write_values_fn =
        uint32_t (*)(qel::ds_handle*, uint32_t, const double*, const char* const*, const uint32_t*);
    // Term 7 under parent 3 gets Key 7, Parent 3 and Parent_id 3. If parent is missing, a NaN,
    // Parent_id falls back to the term's own number, so rows of one group share a Parent_id.
    const double numbers[10] = {0,
                                0,
                                0,
                                freq,
                                docs,
                                0,
                                static_cast<double>(e->term_number),
                                parent,
                                std::isnan(parent) ? e->term_number : parent,
                                0};
    // The role starts one byte after the text in the key; a term without a role sends a single
    // blank. keep_value and ispar are passed by the address of the parameters, so the pointers are
    // valid for this call alone.
    const char* const texts[10] = {
        key,          e->role_length > 0 ? key + e->text_length + 1 : " ",
        e->attribute, nullptr,
        nullptr,      &keep_value,
        nullptr,      nullptr,
        nullptr,      &ispar};
    const uint32_t lengths[10] = {static_cast<uint32_t>(e->text_length),
                                  e->role_length > 0 ? static_cast<uint32_t>(e->role_length) : 1,
                                  8,
                                  0,
                                  0,
                                  1,
                                  0,
                                  0,
                                  0,
                                  1};
    return qelmod::host_entry<qel::svc::write_values, write_values_fn>()(ds, 10, numbers, texts,
                                                                         lengths);
  }

  // The distinct documents of each parent with its children (parent term
  // number -> documents), from the term numbers of the OUT= rows that the
  // run recorded document by document.
  uint32_t count_parent_documents() {
    std::vector<int32_t> parents;                   // term number of parent p
    std::vector<std::pair<int32_t, uint32_t>> own;  // (term number, p): its rows count for p
    void* walk = tree_cursor(term_tree);
    if (!walk) return kRcNoMemory;
    uint32_t rc = 0;
    std::string key;
    std::vector<std::string> kids;
    for (;;) {
      qel::btree_request r{};
      if (cursor_next(walk, &r) != 0) break;
      const term_entry* e = static_cast<const term_entry*>(r.out_value);
      // The same test as for the "+" row in run(): a parent without any occurrence gets no such
      // row and needs no count.
      if (!e || !(e->flags & kEntryParent) || e->frequency + e->children_frequency <= 0) continue;
      const uint32_t p = static_cast<uint32_t>(parents.size());
      const int32_t number = e->term_number;
      parents.push_back(number);
      own.emplace_back(number, p);
      if (!children) continue;
      key.assign(static_cast<const char*>(r.out_key), r.out_key_length);
      void* cur = tree_cursor(children);
      if (!cur) {
        rc = kRcNoMemory;
        break;
      }
      qel::btree_request sk = tree_request(key.data(), static_cast<uint32_t>(key.size()));
      kids.clear();
      for (bool go = cursor_seek(cur, &sk) == 0; go;) {
        qel::btree_request c{};
        if (cursor_next(cur, &c) != 0) break;
        // The seek places the cursor at the parent's key; the walk over its children ends at the
        // first entry with another key.
        if (c.out_key_length != key.size() || memcmp(c.out_key, key.data(), key.size()) != 0) break;
        // A child value is the child's term key with a closing NUL, which is dropped so that the
        // text can serve as a search key. The keys are copied because they are looked up after the
        // cursor is closed.
        kids.emplace_back(static_cast<const char*>(c.out_value),
                          c.out_length ? c.out_length - 1 : 0);
      }
      cursor_close(cur);
      for (const std::string& kid : kids) {
        qel::btree_request f = tree_request(kid.data(), static_cast<uint32_t>(kid.size()));
        if (tree_find(term_tree, &f) != 0 || !f.out_value) continue;
        int32_t k = static_cast<const term_entry*>(f.out_value)->term_number;
        // The parent's own number was added above, so a child link back to itself is left out.
        if (k != number) own.emplace_back(k, p);
      }
    }
    cursor_close(walk);
    if (rc != 0 || parents.empty()) return rc;
    // The parents of each term number, as ranges of `own` sorted by number.
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    const int32_t top = own.back().first;
    // After the sums, first[n] to first[n + 1] is the range of term number n. For the pairs (3,0),
    // (5,0), (5,1) the array is 0, 0, 0, 0, 1, 1, 3: number 3 has entry 0, number 5 has entries 1
    // and 2. The two extra places make n + 1 valid for the largest number.
    std::vector<uint32_t> first(static_cast<size_t>(top > 0 ? top : 0) + 2, 0);
    for (const auto& o : own)
      if (o.first >= 0) ++first[static_cast<size_t>(o.first) + 1];
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    // Pairs with a negative number sort first and are not counted in first, so the ranges have to
    // be shifted past them.
    const size_t skip = static_cast<size_t>(
        std::lower_bound(own.begin(), own.end(), std::pair<int32_t, uint32_t>(0, 0)) - own.begin());
    std::vector<int64_t> documents(parents.size(), 0);
    std::vector<int32_t> last(parents.size(), 0);
    // Tells an untouched parent from one last seen in document 0, because last starts at 0 as
    // well.
    std::vector<uint8_t> seen(parents.size(), 0);
    // Document numbers that do not ascend: the (parent, document) pairs are
    // sorted and counted once each.
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    const bool ascending = counts->documents_ascending;
    uint32_t begin = 0;
    // Each record gives a document and the end of its terms in out_terms; they begin where the
    // previous document ended.
    for (const auto& [document, end] : counts->out_documents) {
      for (uint32_t i = begin; i < end; ++i) {
        const int32_t n = counts->out_terms[i];
        if (n < 0 || n > top) continue;
        for (uint32_t k = first[static_cast<size_t>(n)]; k < first[static_cast<size_t>(n) + 1];
             ++k) {
          const uint32_t p = own[skip + k].second;
          // If document 4 holds a parent and two of its children, the first row counts it and the
          // other two stop here. With ascending documents that is enough, since a document cannot
          // come back later.
          if (seen[p] && last[p] == document) continue;
          seen[p] = 1;
          last[p] = document;
          if (ascending)
            ++documents[p];
          else
            pairs.emplace_back(p, document);
        }
      }
      begin = end;
    }
    if (!ascending) {
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
      for (const auto& q : pairs) ++documents[q.first];
    }
    for (size_t p = 0; p < parents.size(); ++p) parent_documents[parents[p]] = documents[p];
    return 0;
  }

  // Order matters: the probe length is needed by keep(), the tables must be defined before rows
  // are written, and the parent counts must exist before the first "+" row. Without KEY= it gives
  // a message and returns 0.
  uint32_t run() {
    missing = qelmod::host_word<const qel::host_record*>(qel::kWordHostRecord)->missing;
    if (term_width < 1) term_width = 1;
    if (role_width < 1) role_width = 1;
    qel::btree_object* list = start ? start : stop;
    if (list) {
      // The list's key length: every key of a fixed-length tree has it.
      void* c = tree_cursor(list);
      qel::btree_request r{};
      if (c && cursor_next(c, &r) == 0) probe_length = r.out_key_length;
      cursor_close(c);
    }
    if (!sets->key) {
      qelmod::host_message(qel::msg::no_key_data);
      return 0;
    }
    uint32_t rc = define(sets->key);
    if (rc == 0 && sets->newkey) rc = define(sets->newkey);
    if (rc != 0) return rc;
    // The documents of parents, from the rows the run wrote to OUT=.
    try {
      rc = counts ? count_parent_documents() : 0;
    } catch (const std::bad_alloc&) {
      rc = kRcNoMemory;
    }
    if (rc != 0) return rc;
    std::string key;
    // One term's rows; false when a write failed (rc holds its code).
    const auto term_rows = [&](const term_entry& e) {
      std::string anc_copy;
      const parent_link* anc = nullptr;
      if (ancestors) {
        qel::btree_request a = tree_request(key.data(), static_cast<uint32_t>(key.size()));
        if (tree_find(ancestors, &a) == 0 && a.out_value) {
          // The link is copied because it is still needed after the further tree lookups in this
          // lambda.
          anc_copy.assign(static_cast<const char*>(a.out_value), a.out_length);
          anc = reinterpret_cast<const parent_link*>(anc_copy.data());
        }
      }
      char keep_value = keep(key.data(), &e, anc);
      if (e.frequency != 0) {
        // A parent's own row points to itself and is marked '.'; a plain term has a missing parent
        // and a blank. A child found through its link replaces these with the parent's number and
        // '.'.
        double parent = (e.flags & kEntryParent) ? e.term_number : missing;
        char ispar = (e.flags & kEntryParent) ? '.' : ' ';
        bool drop = false;
        if (anc) {
          ispar = '.';
          uint32_t akl = static_cast<uint32_t>(anc->text_length +
                                               (anc->role_length > 0 ? 1 + anc->role_length : 0));
          qel::btree_request f = tree_request(anc->text, akl);
          if (tree_find(term_tree, &f) == 0 && f.out_value) {
            const term_entry* ae = static_cast<const term_entry*>(f.out_value);
            parent = ae->term_number;
            // A child is dropped by its ancestor's attribute and role, not its own, so it goes
            // together with the ancestor's "+" row.
            drop = dropped_by_lists(
                ae->attribute, ae->role_length > 0 ? anc->text + anc->text_length + 1 : nullptr,
                ae->role_length);
          }
        }
        if (!drop) {
          rc = write_row(sets->key, key.data(), &e, e.frequency, e.documents, keep_value, parent,
                         ispar);
          if (!failed(rc) && sets->newkey && (e.flags & kEntryNew))
            rc = write_row(sets->newkey, key.data(), &e, e.frequency, e.documents, keep_value,
                           parent, ispar);
          if (failed(rc)) return false;
          rc = 0;
        }
      }
      // The summary row of a parent. With 4 occurrences of its own and 6 of its children, the '.'
      // row shows 4 and this one 10; a parent that occurs only through its children has just this
      // row. It goes to KEY= alone.
      if ((e.flags & kEntryParent) && e.frequency + e.children_frequency > 0) {
        const char* role = e.role_length > 0 ? key.data() + e.text_length + 1 : nullptr;
        if (!dropped_by_lists(e.attribute, role, e.role_length)) {
          auto found = parent_documents.find(e.term_number);
          // Documents counted in this run are added to the number carried over from an earlier
          // term table; a parent without a count in the map starts from 0.
          double docs = static_cast<double>(found != parent_documents.end() ? found->second : 0) +
                        e.parent_documents;
          rc = write_row(sets->key, key.data(), &e, e.frequency + e.children_frequency, docs,
                         keep_value, missing, '+');
          if (failed(rc)) return false;
          rc = 0;
        }
      }
      return true;
    };
    if (from_counts) {
      // Without parents no term has an ancestor, children or a "+" row of
      // documents to count: the table's records in key order are the walk.
      std::vector<uint32_t> order;
      try {
        order = counts->in_key_order();
      } catch (const std::bad_alloc&) {
        return kRcNoMemory;
      }
      for (const uint32_t r : order) {
        const std::string_view k = counts->terms.key(r);
        // Copied into key because term_rows reads the term's key from there.
        key.assign(k.data(), k.size());
        if (!term_rows(counts->entry(r))) break;
      }
      return rc;
    }
    void* walk = tree_cursor(term_tree);
    if (!walk) return kRcNoMemory;
    for (;;) {
      qel::btree_request r{};
      if (cursor_next(walk, &r) != 0) break;
      key.assign(static_cast<const char*>(r.out_key), r.out_key_length);
      if (!term_rows(*static_cast<const term_entry*>(r.out_value))) break;
    }
    cursor_close(walk);
    return rc;
  }
};

}  // namespace

uint32_t termsift_term_table_write(qel::slot_object* ext, termsift_data_sets* sets,
                                   qel::btree_object* term_tree, qel::btree_object* ancestors,
                                   qel::btree_object* children, int32_t term_width,
                                   int32_t role_width, qel::btree_object* start,
                                   qel::btree_object* stop, engine_option_record* rec,
                                   const termsift_counts* counts, bool from_counts) {
  term_table_writer w;
  w.counts = counts;
  // run() reads counts without a test in that mode, so the request is honoured only when counts
  // exist.
  w.from_counts = from_counts && counts != nullptr;
  w.sets = sets;
  w.term_tree = term_tree;
  w.ancestors = ancestors;
  w.children = children;
  w.start = start;
  w.stop = stop;
  w.rec = rec;
  w.ext = ext;
  w.term_width = term_width;
  w.role_width = role_width;
  uint32_t rc = w.run();
  // The KEY= handle is closed and cleared whether or not the write worked, so the caller must not
  // use it again. A failure on closing is returned only if nothing failed before, which keeps the
  // first cause.
  if (sets->key) {
    qelmod::host_free_descriptor(sets->key);
    uint32_t crc = qelmod::host_close(sets->key, 0);
    if (rc == 0 && failed(crc)) rc = crc;
    sets->key = nullptr;
  }
  if (rc != 0) qelmod::host_report_code(rc);
  return rc;
}
