#include "dataset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qel_abi.h"
#include "stop_cleanup.h"
#include "text_util.h"

namespace qel {
namespace {

bool identifier(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  if (!(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// "LIB"."NAME" for SQL; both names are checked identifiers (a staged
// member adds "$NEW", an index "$V<n>").
std::string table_sql(const std::string& lib, const std::string& name) {
  return "\"" + lib + "\".\"" + name + "\"";
}

// The table a step writes a new version of a data set to. '$' cannot occur
// in a member name, so the name never meets a data set's.
std::string staged_name(const std::string& member) { return member + "$NEW"; }

// A column name quoted for SQL. The host's own columns are checked variable
// names; the quotes are doubled anyway, since a library file may come from
// elsewhere.
std::string quote_column(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

// The name under which a query reads the row id of a table: a table may have
// a variable named ROWID, OID or _ROWID_, and then that name means the
// variable; an empty result when all three are taken.
std::string rowid_alias(const std::vector<std::string>& columns) {
  for (const char* alias : {"rowid", "oid", "_rowid_"}) {
    bool taken = false;
    for (const auto& c : columns) taken = taken || same_name(c, alias);
    if (!taken) return alias;
  }
  return std::string();
}

// A new version of at most this many rows is copied into the old table of
// the same variables at commit; a larger one takes the old table's place
// (a rename costs the same whatever the rows).
constexpr int64_t kCopyRows = 4096;

// How many kept statements a store holds before it lets them all go (at the
// start of a step, when none is in use).
constexpr size_t kKeptStatements = 512;

// The page size of a library file that the store creates, and the cache of
// each library (negative: in KiB, SQLite's usual 2,000).
constexpr int kNewPageSize = 16384;
constexpr int kCacheKibibytes = -2000;

// A kept statement in use: reset, with its values unbound, when the use
// ends, so that between uses it holds neither a lock nor a value.
class statement_use {
 public:
  explicit statement_use(sqlite3_stmt* st) : st_(st) {}
  ~statement_use() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  statement_use(const statement_use&) = delete;
  statement_use& operator=(const statement_use&) = delete;

 private:
  sqlite3_stmt* st_;
};

// The SQLite limit on the columns of a table; one column is the row id.
int column_limit(sqlite3* db) { return sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1); }

// The host's own words for a database failure, naming the library and the
// data set; the raw text of the database is never shown.
std::string db_failure(sqlite3* db, const std::string& lib, const std::string& member,
                       bool writing) {
  int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  std::string what =
      member.empty() ? std::string(".")
                     : "; " + lib + "." + member + " cannot be " + (writing ? "written." : "read.");
  std::string l = "The library " + lib;
  switch (code & 0xff) {
    case SQLITE_READONLY:
      return l + " is read-only" + what;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return l + " is locked by another program" + what + " Try again when it has finished.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return l + " is damaged or is not a qel library" + what;
    case SQLITE_FULL:
      return "The disk holding library " + lib + " is full" + what;
    case SQLITE_NOMEM:
      return "There is not enough memory to use library " + lib +
             what.substr(what[0] == '.' ? 1 : 0);
    case SQLITE_TOOBIG:
      return "A value is too long for library " + lib + what;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM: {
      int e = db ? sqlite3_system_errno(db) : 0;
      return l + " cannot be " + (writing ? "written" : "read") +
             (e ? std::string(": ") + strerror(e) : "") + what;
    }
    default:
      break;
  }
  return l + " could not be used (database code " + std::to_string(code) + ")" + what;
}

}  // namespace

bool valid_member_name(std::string_view name) { return identifier(name, 32); }
bool valid_variable_name(std::string_view name) { return identifier(trim_right_blanks(name), 32); }

bool same_name(std::string_view a, std::string_view b) {
  a = trim_right_blanks(a);
  b = trim_right_blanks(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool parse_ds_name(std::string_view text, ds_name& out) {
  size_t dot = text.find('.');
  std::string_view lib =
      dot == std::string_view::npos ? std::string_view("WORK") : text.substr(0, dot);
  std::string_view mem = dot == std::string_view::npos ? text : text.substr(dot + 1);
  if (!identifier(lib, 8) || !valid_member_name(mem)) return false;
  out.library = upper(lib);
  out.member = upper(mem);
  return true;
}

// ---------------------------------------------------------------- copies

// Values in blocks of a fixed count, so that a growing copy never moves
// (nor holds twice) what it has.
template <typename T>
class block_array {
 public:
  static constexpr size_t kBlock = size_t{1} << 16;
  void push_back(T v) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    blocks_.back()[size_ % kBlock] = v;
    ++size_;
  }
  T operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  size_t size() const { return size_; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// A data set's rows as written, column by column: numbers as whole 32-bit
// values while every one of the column is one, else as doubles (NaN for a
// missing value); texts in blocks of bytes, each with where it starts and
// its length.
struct row_image {
  static constexpr size_t kTextBlock = size_t{1} << 20;
  struct column {
    bool wide = false;
    block_array<int32_t> whole;
    block_array<double> numbers;
    block_array<const char*> starts;
    block_array<uint32_t> lengths;
  };
  std::vector<variable> vars;
  std::vector<column> columns;
  std::vector<std::unique_ptr<char[]>> text_blocks;
  char* text_free = nullptr;  // the free end of the last text block
  size_t text_room = 0;       // and its bytes
  size_t rows = 0;
  size_t bytes = 0;  // held by the values

  explicit row_image(const std::vector<variable>& v) : vars(v), columns(v.size()) {}
  void add_number(size_t i, double v) {
    column& c = columns[i];
    // The database keeps a whole REAL as an integer: -0 comes back as 0.
    if (v == 0) v = 0;
    if (!c.wide) {
      if (v >= INT32_MIN && v <= INT32_MAX && static_cast<double>(static_cast<int32_t>(v)) == v) {
        c.whole.push_back(static_cast<int32_t>(v));
        bytes += sizeof(int32_t);
        return;
      }
      for (size_t r = 0; r < c.whole.size(); ++r) c.numbers.push_back(c.whole[r]);
      bytes += c.whole.size() * (sizeof(double) - sizeof(int32_t));
      c.whole.clear();
      c.wide = true;
    }
    c.numbers.push_back(v);
    bytes += sizeof(double);
  }
  void add_text(size_t i, std::string_view v) {
    column& c = columns[i];
    if (v.size() > text_room) {
      // Blocks grow from 4 KiB to 1 MiB: a small data set holds little.
      const size_t size =
          std::max(std::min(kTextBlock, size_t{4096} << text_blocks.size()), v.size());
      text_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      text_free = text_blocks.back().get();
      text_room = size;
      bytes += size;
    }
    if (!v.empty()) memcpy(text_free, v.data(), v.size());
    c.starts.push_back(text_free);
    c.lengths.push_back(static_cast<uint32_t>(v.size()));
    text_free += v.size();
    text_room -= v.size();
    bytes += sizeof(const char*) + sizeof(uint32_t);
  }
  bool missing(size_t row, size_t i) const {
    const column& c = columns[i];
    return vars[i].type == 1 && c.wide && std::isnan(c.numbers[row]);
  }
  double number(size_t row, size_t i) const {
    const column& c = columns[i];
    return c.wide ? c.numbers[row] : c.whole[row];
  }
  std::string_view text(size_t row, size_t i) const {
    const column& c = columns[i];
    return std::string_view(c.starts[row], c.lengths[row]);
  }
};

// ---------------------------------------------------------------- reader

table_reader::~table_reader() { sqlite3_finalize(stmt_); }

bool table_reader::next() {
  if (image_) {
    if (at_ >= image_->rows) return false;
    rowid_ = static_cast<int64_t>(++at_);
    return true;
  }
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    rowid_ = sqlite3_column_int64(stmt_, 0);
    return true;
  }
  if (rc != SQLITE_DONE) error_ = db_failure(sqlite3_db_handle(stmt_), library_, member_, false);
  return false;
}

bool table_reader::is_missing(size_t i) const {
  if (image_) return image_->missing(at_ - 1, i);
  return sqlite3_column_type(stmt_, static_cast<int>(i) + 1) == SQLITE_NULL;
}

double table_reader::number(size_t i) const {
  if (image_) {
    if (vars_[i].type != 1) return 0;
    const double v = image_->number(at_ - 1, i);
    return std::isnan(v) ? missing_value() : v;
  }
  if (is_missing(i)) return missing_value();
  return sqlite3_column_double(stmt_, static_cast<int>(i) + 1);
}

std::string_view table_reader::raw_text(size_t i) const {
  if (image_) return vars_[i].type == 2 ? image_->text(at_ - 1, i) : std::string_view();
  const unsigned char* p = sqlite3_column_text(stmt_, static_cast<int>(i) + 1);
  int n = sqlite3_column_bytes(stmt_, static_cast<int>(i) + 1);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string table_reader::text(size_t i) const {
  std::string s;
  text_into(i, s);
  return s;
}

void table_reader::text_into(size_t i, std::string& out) const {
  std::string_view v = raw_text(i);
  uint32_t w = vars_[i].width;
  if (v.size() > w) v = v.substr(0, w);
  out.assign(v);
  out.resize(w, ' ');
}

void table_reader::value_into(size_t i, std::string& out) const {
  std::string_view v = raw_text(i);
  if (v.size() > vars_[i].width) v = v.substr(0, vars_[i].width);
  out.assign(v);
}

// ---------------------------------------------------------------- writer

table_writer::~table_writer() {
  if (store_) {
    // Rows still kept go out now; a failure fails the step's commit.
    if (!flush(nullptr) && store_->write_failure_.empty()) store_->write_failure_ = failure_;
    store_->take_image(this);
    auto& ws = store_->writers_;
    ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
  }
  sqlite3_finalize(stmt_);
}

void table_writer::set_number(size_t i, double v) {
  if (i >= vars_.size()) return;
  values_set_ = true;
  nums_[i] = v;
  missing_[i] = std::isnan(v);
}

void table_writer::set_text(size_t i, std::string_view v) {
  if (i >= vars_.size()) return;
  if (v.size() > vars_[i].width) v = v.substr(0, vars_[i].width);
  values_set_ = true;
  texts_[i].assign(trim_right_blanks(v));
  missing_[i] = false;
}

void table_writer::set_row(const double* numbers, const char* const* texts,
                           const uint32_t* lengths) {
  for (size_t i = 0; i < vars_.size(); ++i) {
    if (vars_[i].type == 1)
      set_number(i, numbers[i]);
    else
      set_text(i, texts[i] ? std::string_view(texts[i], lengths[i]) : std::string_view());
  }
}

void table_writer::set_missing(size_t i) {
  if (i >= vars_.size()) return;
  values_set_ = true;
  missing_[i] = true;
  texts_[i].clear();
}

namespace {

// Rows a writer sends between two writeback hints (start_writeback).
constexpr int64_t kWritebackRows = 1 << 16;

// Binds a number of a REAL column. A whole number that fits in 48 bits is
// bound as an integer: the database keeps such a REAL as that integer on
// disk, and would otherwise convert the bound double to it row by row. The
// stored bytes are the same either way (-0 is kept as 0 both ways).
void bind_number(sqlite3_stmt* st, int col, double v) {
  if (v > -140737488355328.0 && v < 140737488355328.0) {
    const auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v) {
      sqlite3_bind_int64(st, col, whole);
      return;
    }
  }
  sqlite3_bind_double(st, col, v);
}

}  // namespace

void table_writer::bind_kept(sqlite3_stmt* st, size_t row, int first) {
  const size_t n = vars_.size();
  for (size_t i = 0; i < n; ++i) {
    const int col = first + static_cast<int>(i);
    if (vars_[i].type == 1) {
      const double v = kept_nums_[row * n + i];
      if (std::isnan(v))
        sqlite3_bind_null(st, col);
      else
        bind_number(st, col, v);
    } else {
      // The kept text stays where it is until the statement has run.
      const std::string& t = kept_texts_[row * n + i];
      sqlite3_bind_text(st, col, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    }
  }
}

void table_writer::bind_kept_numbers(sqlite3_stmt* st) {
  const size_t total = batch_rows_ * vars_.size();
  const double* v = kept_nums_.data();
  for (size_t j = 0; j < total; ++j) {
    if (std::isnan(v[j]))
      sqlite3_bind_null(st, static_cast<int>(j) + 1);
    else
      bind_number(st, static_cast<int>(j) + 1, v[j]);
  }
}

// A step's rows reach the library's file as SQLite writes out the pages it
// cannot keep in its cache, and wait there, in the kernel's cache, for the
// sync at the commit, which then writes them all while the step's caller
// waits (0.07 to 0.09 s for the 50 MB of 3 million rows here). Every this
// many rows a writer asks the kernel to start writing them out in the
// background; the commit's sync is what makes them durable, as before.
void library_store::start_writeback(const std::string& lib) const {
  // WORK is never synced: its pages need not reach the disk.
  if (same_name(lib, "WORK")) return;
  const std::string path = library_path(lib);
  struct stat target;
  if (path.empty() || stat(path.c_str(), &target) != 0) return;
  // SQLite's own descriptor of the file, found by its device and inode: one
  // opened here would, when closed, give up the locks SQLite holds on it.
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  const int listing = dirfd(d);
  while (const dirent* e = readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == listing || fd < 0 || fd > INT32_MAX) continue;
    struct stat sb;
    if (fstat(static_cast<int>(fd), &sb) == 0 && sb.st_dev == target.st_dev &&
        sb.st_ino == target.st_ino && S_ISREG(sb.st_mode)) {
      // A hint: a failure leaves the pages to the commit's sync.
      (void)sync_file_range(static_cast<int>(fd), 0, 0, SYNC_FILE_RANGE_WRITE);
      break;
    }
  }
  closedir(d);
}

bool table_writer::send(sqlite3_stmt* st, std::string* error) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  // A kept statement holds no pointer into this writer's rows (texts are
  // bound in place; numbers are copies, and every value is bound again
  // before the statement runs next).
  if (has_texts_) sqlite3_clear_bindings(st);
  if (rc == SQLITE_DONE) return true;
  if (failure_.empty()) failure_ = db_failure(sqlite3_db_handle(st), library_, member_, true);
  if (error) *error = failure_;
  return false;
}

sqlite3_stmt* table_writer::row_statement(std::string* error) {
  if (stmt_) return stmt_;
  sqlite3_stmt* st = store_->prepared(insert_);
  if (!st) {
    if (failure_.empty()) failure_ = store_->failure(library_, member_, true);
    if (error) *error = failure_;
  }
  return st;
}

sqlite3_stmt* table_writer::batch_statement(std::string* error) {
  if (batch_insert_.empty()) {
    batch_insert_ = "INSERT INTO " + table_ + " VALUES";
    for (size_t r = 0; r < batch_rows_; ++r) {
      batch_insert_ += r ? ", (" : " (";
      for (size_t i = 0; i < vars_.size(); ++i) batch_insert_ += i ? ", ?" : "?";
      batch_insert_ += ")";
    }
  }
  sqlite3_stmt* st = store_->prepared(batch_insert_);
  if (!st) {
    if (failure_.empty()) failure_ = store_->failure(library_, member_, true);
    if (error) *error = failure_;
  }
  return st;
}

bool table_writer::flush(std::string* error) {
  if (!failure_.empty()) {
    kept_ = 0;
    if (error) *error = failure_;
    return false;
  }
  if (kept_ == 0) return true;
  const size_t n = kept_;
  kept_ = 0;
  if (n == batch_rows_ && n > 1) {
    sqlite3_stmt* many = batch_statement(error);
    if (!many) return false;
    if (has_texts_) {
      for (size_t r = 0; r < n; ++r) bind_kept(many, r, static_cast<int>(r * vars_.size()) + 1);
    } else {
      bind_kept_numbers(many);
    }
    if (!send(many, error)) return false;
  } else {
    sqlite3_stmt* one = row_statement(error);
    if (!one) return false;
    for (size_t r = 0; r < n; ++r) {
      bind_kept(one, r, 1);
      if (!send(one, error)) return false;
    }
  }
  rows_ += static_cast<int64_t>(n);
  if (step_rows_) *step_rows_ += static_cast<int64_t>(n);
  if (rows_ >= writeback_at_) {
    if (writeback_at_ > 0) store_->start_writeback(library_);
    writeback_at_ = rows_ + kWritebackRows;
  }
  return true;
}

void table_writer::detach() {
  kept_ = 0;
  store_ = nullptr;
  ended_ = true;
}

bool table_writer::write_values(const double* numbers, const char* const* texts,
                                const uint32_t* lengths, std::string* error) {
  if (ended_ || !store_ || image_ || !failure_.empty()) {
    set_row(numbers, texts, lengths);
    return write_row(error);
  }
  const size_t n = vars_.size();
  if (values_set_) {
    // Values set one by one before are replaced by the row's, and are gone
    // once it is written, as write_row leaves them.
    for (size_t i = 0; i < n; ++i) {
      missing_[i] = vars_[i].type == 1;
      texts_[i].clear();
    }
    values_set_ = false;
  }
  // The kept row as write_row keeps it: a missing number is a NaN (bound
  // as NULL), a text cut to its width without its trailing blanks.
  double* kept_numbers = kept_nums_.data() + kept_ * n;
  std::string* kept_texts = kept_texts_.data() + kept_ * n;
  for (size_t i = 0; i < n; ++i) {
    if (vars_[i].type == 1) {
      kept_numbers[i] = numbers[i];
    } else {
      std::string_view v = texts[i] ? std::string_view(texts[i], lengths[i]) : std::string_view();
      if (v.size() > vars_[i].width) v = v.substr(0, vars_[i].width);
      kept_texts[i].assign(trim_right_blanks(v));
    }
  }
  if (++kept_ < batch_rows_) return true;
  return flush(error);
}

bool table_writer::write_rows(const double* numbers, const char* const* texts,
                              const uint32_t* lengths, size_t rows, std::string* error) {
  const size_t n = vars_.size();
  if (has_texts_ || n == 0 || ended_ || !store_ || image_ || !failure_.empty()) {
    for (size_t r = 0; r < rows; ++r)
      if (!write_values(numbers + r * n, texts ? texts + r * n : nullptr,
                        lengths ? lengths + r * n : nullptr, error))
        return false;
    return true;
  }
  if (values_set_ && rows > 0) {
    // As write_values: values set one by one before are gone.
    for (size_t i = 0; i < n; ++i) missing_[i] = true;
    values_set_ = false;
  }
  // The kept rows of numbers are the rows' values as they come (a missing
  // number a NaN), so whole runs of rows are copied at once.
  for (size_t r = 0; r < rows;) {
    const size_t take = std::min(rows - r, batch_rows_ - kept_);
    memcpy(kept_nums_.data() + kept_ * n, numbers + r * n, take * n * sizeof(double));
    kept_ += take;
    r += take;
    if (kept_ == batch_rows_ && !flush(error)) return false;
  }
  return true;
}

bool table_writer::write_row(std::string* error) {
  const size_t n = vars_.size();
  values_set_ = false;
  if (ended_) {
    // The step's tables are committed or gone: a row written now would
    // land nowhere, or in a table the data set no longer uses.
    if (error)
      *error = "The step that created " + library_ + "." + member_ +
               " has ended; no more rows can be written to it.";
    return false;
  }
  if (store_) {
    if (!failure_.empty()) {
      if (error) *error = failure_;
      return false;
    }
    if (image_) {
      // The copy takes the row as the table will hold it. The copies of a
      // step hold at most the budget together: past it, this one is given up.
      const size_t before = image_->bytes;
      bool keep = true;
      try {
        for (size_t i = 0; i < n; ++i) {
          if (vars_[i].type == 1)
            image_->add_number(i, missing_[i] ? std::nan("") : nums_[i]);
          else
            image_->add_text(i, texts_[i]);
        }
        ++image_->rows;
        keep = store_->step_image_bytes_ + (image_->bytes - before) <= store_->image_budget_;
      } catch (const std::bad_alloc&) {
        keep = false;
      }
      if (keep) {
        store_->step_image_bytes_ += image_->bytes - before;
      } else {
        store_->step_image_bytes_ -= before;
        image_.reset();
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (vars_[i].type == 1)
        kept_nums_[kept_ * n + i] = missing_[i] ? std::nan("") : nums_[i];
      else
        kept_texts_[kept_ * n + i].swap(texts_[i]);
      missing_[i] = vars_[i].type == 1;
      texts_[i].clear();
    }
    if (++kept_ < batch_rows_) return true;
    return flush(error);
  }
  for (size_t i = 0; i < n; ++i) {
    int col = static_cast<int>(i) + 1;
    if (vars_[i].type == 1) {
      if (missing_[i])
        sqlite3_bind_null(stmt_, col);
      else
        bind_number(stmt_, col, nums_[i]);
    } else {
      // The text stays in texts_ until the step below; every column is
      // bound again before the next one, so SQLite need not copy it.
      sqlite3_bind_text(stmt_, col, texts_[i].data(), static_cast<int>(texts_[i].size()),
                        SQLITE_STATIC);
    }
  }
  int rc = sqlite3_step(stmt_);
  sqlite3_reset(stmt_);
  for (size_t i = 0; i < n; ++i) {
    missing_[i] = vars_[i].type == 1;
    texts_[i].clear();
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = db_failure(sqlite3_db_handle(stmt_), library_, member_, true);
    return false;
  }
  ++rows_;
  if (step_rows_) ++*step_rows_;
  return true;
}

// ---------------------------------------------------------------- store

library_store::library_store() {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = getenv("TEMP");
  if (!dir || !*dir) dir = "/tmp";
  std::string tmpl = std::string(dir) + "/qelworkXXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return;
  close(fd);
  work_path_ = tmpl;
  work_stop_slot_ = remove_at_stop(work_path_);
  // One thread uses a store's connection: SQLite takes no lock per call
  // (NOMUTEX) and keeps no memory statistics, which cost a lock per
  // allocation. The statistics can only be turned off before SQLite starts;
  // asked later, SQLite refuses and keeps them.
  static const int memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memstatus_off;
  if (sqlite3_open_v2(":memory:", &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    unlink(work_path_.c_str());
    return;
  }
  sqlite3_busy_timeout(db_, lock_wait_ms_);
  std::string err;
  if (!assign("WORK", work_path_, &err)) {
    sqlite3_close(db_);
    db_ = nullptr;
    unlink(work_path_.c_str());
    return;
  }
  // The WORK file lives as long as the session and is never opened again:
  // its writes need not reach the disk before a step goes on (no fsync),
  // and its rollback journal stays in memory. A failed step still rolls
  // back; a crash loses WORK anyway. Without the settings WORK is only
  // slower, so a refusal leaves it as it is. No other connection opens the
  // file, so this one keeps its lock from the first write on: a step then
  // neither takes nor gives back file locks, and its cached pages stay
  // valid from one step to the next instead of being checked again.
  exec("PRAGMA \"WORK\".synchronous = OFF", nullptr);
  exec("PRAGMA \"WORK\".journal_mode = MEMORY", nullptr);
  exec("PRAGMA \"WORK\".locking_mode = EXCLUSIVE", nullptr);
}

library_store::~library_store() {
  if (in_step_) rollback_step();
  for (table_writer* w : writers_) w->detach();
  writers_.clear();
  forget_statements();
  if (db_) sqlite3_close(db_);
  if (!work_path_.empty()) {
    unlink(work_path_.c_str());
    unlink((work_path_ + "-journal").c_str());
  }
  forget_at_stop(work_stop_slot_);
}

void library_store::set_lock_wait(int milliseconds) {
  lock_wait_ms_ = milliseconds < 0 ? 0 : milliseconds;
  if (db_) sqlite3_busy_timeout(db_, lock_wait_ms_);
}

sqlite3_stmt* library_store::prepared(const std::string& sql) const {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  statements_.emplace(sql, st);
  return st;
}

void library_store::forget_statements() {
  for (auto& s : statements_) sqlite3_finalize(s.second);
  statements_.clear();
  shapes_.clear();
}

bool library_store::run(const std::string& sql, const std::string& lib, const std::string& member,
                        std::string* error) const {
  sqlite3_stmt* st = prepared(sql);
  statement_use use(st);
  if (st && sqlite3_step(st) == SQLITE_DONE) return true;
  if (error) *error = failure(lib, member, true);
  return false;
}

bool library_store::exec(const char* sql, std::string* error, const std::string& lib) const {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = failure(lib, "", true);
    return false;
  }
  return true;
}

std::string library_store::failure(const std::string& lib, const std::string& member,
                                   bool writing) const {
  return db_failure(db_, lib, member, writing);
}

bool library_store::assign(std::string_view libref, const std::string& path, std::string* error,
                           bool must_exist) {
  if (!db_) {
    if (error) *error = "The WORK library could not be created.";
    return false;
  }
  if (!identifier(libref, 8)) {
    if (error) *error = "The library name " + std::string(libref) + " is not valid.";
    return false;
  }
  if (in_step_) {
    if (error) *error = "A library cannot be bound inside a step.";
    return false;
  }
  // SQLite would take these as a database that vanishes at exit or as a URI
  // with options: a library is a file.
  std::string lowered = path;
  for (char& c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (path.empty() || path == ":memory:" || lowered.rfind("file:", 0) == 0) {
    if (error)
      *error =
          "The library path \"" + path + "\" is not a file name; a library is a database file.";
    return false;
  }
  struct stat sb;
  bool present = stat(path.c_str(), &sb) == 0;
  if (!present && must_exist) {
    if (error) *error = "The library file " + path + " does not exist.";
    return false;
  }
  if (present && S_ISDIR(sb.st_mode)) {
    if (error)
      *error = "The library path " + path + " is a directory; a library is a database file.";
    return false;
  }
  std::string name = upper(libref);
  // Kept statements and copies may read the library being bound again.
  forget_statements();
  forget_library_images(name);
  if (has_library(name)) {
    std::string sql = "DETACH DATABASE \"" + name + "\"";
    if (!exec(sql.c_str(), error, name)) return false;
    for (auto it = libs_.begin(); it != libs_.end(); ++it)
      if (it->first == name) {
        libs_.erase(it);
        break;
      }
  }
  sqlite3_stmt* st = nullptr;
  std::string sql = "ATTACH DATABASE ?1 AS \"" + name + "\"";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = failure(name, "", false);
    return false;
  }
  sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = "The file " + path + " cannot be bound: " + failure(name, "", false);
    return false;
  }
  // Reading the schema proves the file is a database without writing to it.
  std::string probe = "SELECT count(*) FROM \"" + name + "\".sqlite_master";
  if (!exec(probe.c_str(), error)) {
    if (error)
      *error = "The file " + path + " is not a usable library: " + failure(name, "", false);
    std::string d = "DETACH DATABASE \"" + name + "\"";
    exec(d.c_str(), nullptr);
    return false;
  }
  // A library file that holds nothing yet takes pages of 16 KB: a step's
  // rows then take a quarter of the page writes and leaf splits that 4 KB
  // pages would. SQLite sets the size at the file's first write; a file
  // that has pages keeps its own. The cache is sized again, in bytes as
  // before: SQLite counted its pages for the old size and would hold four
  // times the memory.
  if (!present || sb.st_size == 0) {
    const std::string pragma = "PRAGMA \"" + name + "\".";
    exec((pragma + "page_size = " + std::to_string(kNewPageSize)).c_str(), nullptr);
    exec((pragma + "cache_size = " + std::to_string(kCacheKibibytes)).c_str(), nullptr);
  }
  libs_.emplace_back(name, path);
  return true;
}

bool library_store::is_library_file(const std::string& path, std::string* libref) const {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return false;
  for (const auto& l : libs_) {
    struct stat sb;
    if (stat(l.second.c_str(), &sb) == 0 && sb.st_dev == target.st_dev &&
        sb.st_ino == target.st_ino) {
      if (libref) *libref = l.first;
      return true;
    }
  }
  return false;
}

bool library_store::has_library(std::string_view libref) const {
  for (const auto& l : libs_)
    if (same_name(l.first, libref)) return true;
  return false;
}

std::string library_store::library_path(std::string_view libref) const {
  for (const auto& l : libs_)
    if (same_name(l.first, libref)) return l.second;
  return std::string();
}

int library_store::any_row(const std::string& sql, const std::string& key, const std::string& lib,
                           const std::string& member, std::string* error) const {
  sqlite3_stmt* st = prepared(sql);
  statement_use use(st);
  int rc = SQLITE_ERROR;
  if (st) {
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  if (rc == SQLITE_ROW) return 1;
  if (rc == SQLITE_DONE) return 0;
  if (error) *error = failure(lib, member, false);
  return -1;
}

int library_store::object_exists(const std::string& lib, const std::string& name,
                                 std::string* error) const {
  return any_row("SELECT 1 FROM \"" + lib + "\".sqlite_master WHERE name = ?1 COLLATE NOCASE", name,
                 lib, "", error);
}

int library_store::cataloged(const std::string& lib, const std::string& member,
                             std::string* error) const {
  int has = object_exists(lib, "_qel_vars", error);
  if (has <= 0) return has;
  return any_row("SELECT 1 FROM \"" + lib + "\"._qel_vars WHERE member = ?1", member, lib, member,
                 error);
}

bool library_store::is_pending(const ds_name& n) const {
  for (const auto& p : pending_)
    if (p.first == n.library && p.second == n.member) return true;
  return false;
}

std::string library_store::physical(const ds_name& n) const {
  return !n.committed && is_pending(n) ? staged_name(n.member) : n.member;
}

bool library_store::describe(const ds_name& n, std::vector<variable>& vars, std::string* error,
                             bool any_width) const {
  vars.clear();
  if (!has_library(n.library)) {
    if (error) *error = "The library " + n.library + " is not bound.";
    return false;
  }
  int has = object_exists(n.library, "_qel_vars", error);
  if (has < 0) return false;
  if (has == 0) {
    if (error) *error = "The data set " + n.text() + " does not exist.";
    return false;
  }
  std::string sql = "SELECT name, type, width FROM \"" + n.library +
                    "\"._qel_vars WHERE member = ?1 ORDER BY varnum";
  sqlite3_stmt* st = prepared(sql);
  if (!st) {
    if (error) *error = failure(n.library, n.member, false);
    return false;
  }
  statement_use use(st);
  std::string member = physical(n);
  sqlite3_bind_text(st, 1, member.c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  bool bad = false;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    variable v;
    const unsigned char* t = sqlite3_column_text(st, 0);
    v.name = t ? reinterpret_cast<const char*>(t) : "";
    v.type = sqlite3_column_int(st, 1);
    // The file says how wide a value is, and readers size their buffers by
    // it: a width that no data set is written with is refused here.
    int64_t w = sqlite3_column_int64(st, 2);
    if (v.type == 1) w = 8;
    if (!any_width && ((v.type != 1 && v.type != 2) || w < 1 || w > 32767)) {
      if (error)
        *error = "The data set " + n.text() + " is not usable: its variable " + v.name +
                 " has a bad type or width.";
      bad = true;
      break;
    }
    v.width = static_cast<uint32_t>(std::clamp<int64_t>(w, 0, 32767));
    vars.push_back(std::move(v));
  }
  if (bad) {
    vars.clear();
    return false;
  }
  if (rc != SQLITE_DONE) {
    vars.clear();
    if (error) *error = failure(n.library, n.member, false);
    return false;
  }
  if (vars.empty()) {
    if (error) *error = "The data set " + n.text() + " does not exist.";
    return false;
  }
  return true;
}

bool library_store::exists(const ds_name& n) const {
  std::vector<variable> v;
  return describe(n, v, nullptr, true);
}

int64_t library_store::count(const ds_name& n) const {
  if (!settle(nullptr) || !exists(n)) return -1;
  sqlite3_stmt* st = prepared("SELECT count(*) FROM " + table_sql(n.library, physical(n)));
  if (!st) return -1;
  statement_use use(st);
  return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
}

bool library_store::table_columns(const std::string& lib, const std::string& table,
                                  std::vector<std::string>& columns, std::string* error) const {
  columns.clear();
  // The table-valued form reads the schema when it runs, so the statement
  // can be kept across changes of the schema.
  sqlite3_stmt* st = prepared("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid");
  statement_use use(st);
  int rc = st ? SQLITE_OK : SQLITE_ERROR;
  if (st) {
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, lib.c_str(), -1, SQLITE_TRANSIENT);
  }
  while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    columns.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = failure(lib, table, false);
    return false;
  }
  return true;
}

bool library_store::layout(const ds_name& n, std::vector<variable>& vars,
                           std::vector<std::string>& columns, std::string& rowid,
                           std::string* error) const {
  if (!describe(n, vars, error)) return false;
  if (!table_columns(n.library, physical(n), columns, error)) return false;
  rowid = rowid_alias(columns);
  // Columns that another program added after the variables' are left alone.
  if (columns.size() < vars.size() || rowid.empty()) {
    if (error)
      *error = "The table of " + n.text() + " does not match its variables in library " +
               n.library + "; the library is damaged or was changed by another program.";
    return false;
  }
  columns.resize(vars.size());
  return true;
}

std::unique_ptr<table_reader> library_store::open_query(const ds_name& n, int64_t range_var,
                                                        const std::vector<std::string>& text_binds,
                                                        const std::vector<double>& num_binds,
                                                        std::string* error) {
  if (!settle(error)) return nullptr;
  std::vector<variable> vars;
  std::vector<std::string> columns;
  std::string rowid;
  if (!layout(n, vars, columns, rowid, error)) return nullptr;
  // Columns are read by position: the i-th column of the table holds the
  // i-th variable, whatever the column is called.
  std::string sql = "SELECT " + rowid;
  for (const auto& c : columns) sql += ", " + quote_column(c);
  sql += " FROM " + table_sql(n.library, physical(n));
  if (range_var >= 0 && static_cast<size_t>(range_var) < columns.size()) {
    std::string col = quote_column(columns[static_cast<size_t>(range_var)]);
    sql += " WHERE " + col + " >= ?1 AND " + col + " <= ?2 ORDER BY " + col + ", " + rowid;
  } else {
    sql += " ORDER BY " + rowid;
  }
  std::unique_ptr<table_reader> r(new table_reader());
  r->vars_ = std::move(vars);
  r->library_ = n.library;
  r->member_ = n.member;
  if (range_var < 0 && !is_pending(n)) {
    // The whole data set in row order: from its copy when it has one that
    // still holds what the table holds.
    auto it = images_.find(n.text());
    if (it != images_.end()) {
      const row_image& image = *it->second.image;
      bool same = it->second.data_version == data_version(n.library) &&
                  image.vars.size() == r->vars_.size();
      for (size_t i = 0; same && i < image.vars.size(); ++i)
        same = image.vars[i].name == r->vars_[i].name && image.vars[i].type == r->vars_[i].type &&
               image.vars[i].width == r->vars_[i].width;
      if (same) {
        r->image_ = it->second.image;
        return r;
      }
      images_.erase(it);
    }
  }
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &r->stmt_, nullptr) != SQLITE_OK) {
    if (error) *error = failure(n.library, n.member, false);
    return nullptr;
  }
  int k = 1;
  for (const auto& t : text_binds)
    sqlite3_bind_text(r->stmt_, k++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  for (double d : num_binds) sqlite3_bind_double(r->stmt_, k++, d);
  return r;
}

std::unique_ptr<table_reader> library_store::open_read(const ds_name& n, std::string* error) {
  return open_query(n, -1, {}, {}, error);
}

std::unique_ptr<table_reader> library_store::open_range(const ds_name& n, size_t var, double low,
                                                        double high, std::string* error) {
  return open_query(n, static_cast<int64_t>(var), {}, {low, high}, error);
}

std::unique_ptr<table_reader> library_store::open_range_text(const ds_name& n, size_t var,
                                                             std::string_view low,
                                                             std::string_view high,
                                                             std::string* error) {
  return open_query(n, static_cast<int64_t>(var),
                    {std::string(trim_right_blanks(low)), std::string(trim_right_blanks(high))}, {},
                    error);
}

bool library_store::convert_layout(const std::string& lib, std::string* error) {
  for (const auto& c : converted_)
    if (c == lib) return true;
  if (object_exists(lib, "_qel_vars", error) == 1) {
    // Data sets written before columns carried the variables' names have
    // columns v1..vn. Their columns are renamed in place (the rows and
    // indexes stay), all or none.
    std::vector<std::string> all;
    {
      std::string sql = "SELECT DISTINCT member FROM \"" + lib + "\"._qel_vars";
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        if (error) *error = failure(lib, "", false);
        return false;
      }
      while (sqlite3_step(st) == SQLITE_ROW)
        all.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    std::vector<std::string> renames;
    for (const auto& member : all) {
      if (!valid_member_name(member)) continue;
      ds_name n{lib, member, true};
      std::vector<variable> vars;
      std::vector<std::string> columns;
      std::string rowid;
      if (!describe(n, vars, nullptr) || !table_columns(lib, member, columns, nullptr) ||
          columns.size() != vars.size())
        continue;
      bool numbered = true, named = true;
      for (size_t i = 0; i < columns.size(); ++i) {
        numbered = numbered && columns[i] == "v" + std::to_string(i + 1);
        named = named && columns[i] == trim_right_blanks(vars[i].name);
      }
      if (!numbered || named) continue;
      // Two passes, so that a variable named like another's old column
      // (v2 as the first variable) never meets it.
      std::string t = table_sql(lib, member);
      for (size_t i = 0; i < columns.size(); ++i)
        renames.push_back("ALTER TABLE " + t + " RENAME COLUMN " + quote_column(columns[i]) +
                          " TO " + quote_column(columns[i] + "$old"));
      for (size_t i = 0; i < columns.size(); ++i)
        renames.push_back("ALTER TABLE " + t + " RENAME COLUMN " +
                          quote_column(columns[i] + "$old") + " TO " +
                          quote_column(trim_right_blanks(vars[i].name)));
    }
    if (!renames.empty()) {
      if (!exec("SAVEPOINT qel_layout", error, lib)) return false;
      for (const auto& sql : renames)
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
          if (error) *error = failure(lib, "", true);
          exec("ROLLBACK TO qel_layout", nullptr);
          shapes_.clear();
          exec("RELEASE qel_layout", nullptr);
          return false;
        }
      if (!exec("RELEASE qel_layout", error, lib)) return false;
    }
  }
  converted_.push_back(lib);
  return true;
}

// Drops the table `member` and its catalog rows, when the catalog says the
// host created it; a table of that name that the host did not create is an
// error and stays as it is.
bool library_store::drop_owned(const std::string& lib, const std::string& member,
                               std::string* error) {
  int ours = cataloged(lib, member, error);
  if (ours < 0) return false;
  int there = object_exists(lib, member, error);
  if (there < 0) return false;
  if (!ours) {
    if (there) {
      if (error)
        *error = "The library " + lib + " holds a table " + member +
                 " that qel did not create; qel leaves it alone. Choose another member name.";
      return false;
    }
    return true;
  }
  std::string sql = "DROP TABLE IF EXISTS " + table_sql(lib, member);
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = failure(lib, member, true);
    return false;
  }
  sqlite3_stmt* st = prepared("DELETE FROM \"" + lib + "\"._qel_vars WHERE member = ?1");
  statement_use use(st);
  int rc = SQLITE_ERROR;
  if (st) {
    sqlite3_bind_text(st, 1, member.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = failure(lib, member, true);
    return false;
  }
  return true;
}

bool library_store::drop(const ds_name& n, std::string* error) {
  if (!settle(error)) return false;
  if (!has_library(n.library)) {
    if (error) *error = "The library " + n.library + " is not bound.";
    return false;
  }
  forget_image(n.library, n.member);
  return drop_owned(n.library, n.member, error);
}

namespace {

// The variables of a new data set: at most the columns a table holds,
// valid names of a type and width, none twice, not all three row id names.
bool check_new_variables(sqlite3* db, const ds_name& n, const std::vector<variable>& vars,
                         std::string* error) {
  if (static_cast<long>(vars.size()) >= column_limit(db)) {
    if (error)
      *error = "The data set " + n.text() + " would have " + std::to_string(vars.size()) +
               " variables; a data set holds at most " + std::to_string(column_limit(db) - 1) + ".";
    return false;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!valid_variable_name(vars[i].name)) {
      if (error) *error = "The variable name " + vars[i].name + " is not valid.";
      return false;
    }
    if ((vars[i].type != 1 && vars[i].type != 2) || vars[i].width == 0 || vars[i].width > 32767) {
      if (error) *error = "The variable " + vars[i].name + " has a bad type or width.";
      return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (same_name(vars[i].name, vars[j].name)) {
        if (error) *error = "The variable " + vars[i].name + " appears twice.";
        return false;
      }
  }
  {
    std::vector<std::string> names;
    for (const auto& v : vars) names.emplace_back(trim_right_blanks(v.name));
    if (rowid_alias(names).empty()) {
      if (error)
        *error = "A data set cannot have all three variables ROWID, OID and _ROWID_; rename one.";
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<table_writer> library_store::create(const ds_name& n,
                                                    const std::vector<variable>& vars,
                                                    std::string* error) {
  if (vars.empty()) {
    if (error) *error = "A data set needs at least one variable.";
    return nullptr;
  }
  if (!settle(error)) return nullptr;
  if (!check_new_variables(db_, n, vars, error)) return nullptr;
  if (!has_library(n.library)) {
    if (error) *error = "The library " + n.library + " is not bound.";
    return nullptr;
  }
  if (!reserve(n.library, error)) return nullptr;
  forget_image(n.library, n.member);
  if (!prepare_member(n, error)) return nullptr;
  // Inside a step the new version goes to a table of its own; the old one
  // is replaced when the step commits.
  std::string target = in_step_ ? staged_name(n.member) : n.member;
  if (!make_table(n, target, vars, error)) return nullptr;
  if (in_step_ && !is_pending(n)) pending_.emplace_back(n.library, n.member);
  return new_writer(n, target, vars, error);
}

bool library_store::being_written(const ds_name& n) const {
  for (const table_writer* w : writers_)
    if (!w->ended_ && same_name(w->library_, n.library) && same_name(w->member_, n.member))
      return true;
  return false;
}

bool library_store::prepare_member(const ds_name& n, std::string* error) {
  const std::string& lib = n.library;
  const int has_catalog = object_exists(lib, "_qel_vars", error);
  if (has_catalog < 0) return false;
  if (!has_catalog) {
    std::string ddl =
        "CREATE TABLE \"" + lib +
        "\"._qel_vars(member TEXT NOT NULL, varnum INTEGER NOT NULL, name TEXT NOT NULL, "
        "type INTEGER NOT NULL, width INTEGER NOT NULL, PRIMARY KEY(member, varnum))";
    if (sqlite3_exec(db_, ddl.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (error) *error = failure(lib, n.member, true);
      return false;
    }
  }
  // A table of the member's name that qel did not create is never replaced.
  int ours = cataloged(lib, n.member, error);
  if (ours < 0) return false;
  if (!ours) {
    int there = object_exists(lib, n.member, error);
    if (there < 0) return false;
    if (there) {
      if (error)
        *error = "The library " + lib + " holds a table " + n.member +
                 " that qel did not create; qel leaves it alone. Choose another member name.";
      return false;
    }
  }
  if (!convert_layout(lib, error)) return false;
  return true;
}

bool library_store::make_table(const ds_name& n, const std::string& target,
                               const std::vector<variable>& vars, std::string* error) {
  const std::string& lib = n.library;
  // A staging table kept from an earlier step, with these variables, is
  // emptied and written again instead of being made anew. One that this
  // step has written already is made anew, so that its earlier writer can
  // put nothing more into the new version.
  bool reuse = false;
  if (in_step_ && !is_pending(n)) {
    const int same = same_plain_table(lib, target, vars, error);
    if (same < 0) return false;
    reuse = same > 0;
  }
  if (reuse) {
    if (!run("DELETE FROM " + table_sql(lib, target), lib, n.member, error)) return false;
  } else {
    if (!drop_owned(lib, target, error)) return false;
    // The columns carry the variables' names (SQLite compares them without
    // regard to case, as jobs do); numbers are REAL, texts TEXT.
    std::string sql = "CREATE TABLE " + table_sql(lib, target) + "(";
    for (size_t i = 0; i < vars.size(); ++i) {
      if (i) sql += ", ";
      sql +=
          quote_column(trim_right_blanks(vars[i].name)) + (vars[i].type == 1 ? " REAL" : " TEXT");
    }
    sql += ")";
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (error) *error = failure(lib, n.member, true);
      return false;
    }
    sqlite3_stmt* st = prepared("INSERT INTO \"" + lib + "\"._qel_vars VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!st) {
      if (error) *error = failure(lib, n.member, true);
      return false;
    }
    for (size_t i = 0; i < vars.size(); ++i) {
      statement_use use(st);
      sqlite3_bind_text(st, 1, target.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, static_cast<int>(i + 1));
      sqlite3_bind_text(st, 3, vars[i].name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 4, vars[i].type);
      sqlite3_bind_int(st, 5, static_cast<int>(vars[i].type == 1 ? 8 : vars[i].width));
      if (sqlite3_step(st) != SQLITE_DONE) {
        if (error) *error = failure(lib, n.member, true);
        return false;
      }
    }
  }
  return true;
}

std::unique_ptr<table_writer> library_store::new_writer(const ds_name& n, const std::string& target,
                                                        const std::vector<variable>& vars,
                                                        std::string* error) {
  const std::string& lib = n.library;
  std::unique_ptr<table_writer> w(new table_writer());
  w->library_ = lib;
  w->member_ = n.member;
  w->vars_ = vars;
  w->table_ = table_sql(lib, target);
  if (in_step_) {
    // The step's count of rows written to this data set (a data set written
    // twice counts its last version).
    auto counter = std::make_shared<int64_t>(0);
    bool found = false;
    for (auto& r : step_rows_)
      if (r.first == n.text()) {
        r.second = counter;
        found = true;
      }
    if (!found) step_rows_.emplace_back(n.text(), counter);
    w->step_rows_ = counter;
  }
  for (auto& v : w->vars_)
    if (v.type == 1)
      v.width = 8;
    else
      w->has_texts_ = true;
  std::string insert = "INSERT INTO " + w->table_ + " VALUES(";
  for (size_t i = 0; i < vars.size(); ++i) insert += i ? ", ?" : "?";
  insert += ")";
  // Inside a step the statement is one of the store's kept ones (a steady
  // run of steps writes the same tables): the writer keeps its text and
  // asks the store for it when rows go out, as the store may let its kept
  // statements go between steps. Outside a step the writer has its own.
  const bool prepared_ok =
      in_step_ ? prepared(insert) != nullptr
               : sqlite3_prepare_v2(db_, insert.c_str(), -1, &w->stmt_, nullptr) == SQLITE_OK;
  if (!prepared_ok) {
    if (error) *error = failure(lib, n.member, true);
    return nullptr;
  }
  w->insert_ = std::move(insert);
  w->nums_.assign(vars.size(), 0.0);
  w->texts_.assign(vars.size(), std::string());
  w->missing_.assign(vars.size(), false);
  for (size_t i = 0; i < vars.size(); ++i) w->missing_[i] = vars[i].type == 1;
  if (in_step_) {
    // Inside a step rows go out up to 256 to a statement, at most 1,024
    // values (a statement's values are one call into SQLite instead of one
    // per row: a narrow OUT= of three numbers goes 256 rows at a time), the
    // statement made when a first batch is full; a wide data set, whose row
    // alone is many values, goes row by row.
    const size_t batch = std::max<size_t>(1, std::min<size_t>(256, 1024 / vars.size()));
    w->batch_rows_ = batch;
    w->kept_nums_.assign(batch * vars.size(), 0.0);
    w->kept_texts_.assign(batch * vars.size(), std::string());
    w->store_ = this;
    writers_.push_back(w.get());
    w->image_id_ = ++next_image_id_;
    step_writer_ids_[n.text()] = w->image_id_;
    if (image_budget_ > 0 && keep_images_) w->image_ = std::make_shared<row_image>(w->vars_);
  }
  return w;
}

int library_store::same_plain_table(const std::string& lib, const std::string& table,
                                    const std::vector<variable>& vars, std::string* error) const {
  std::vector<variable> have;
  if (!catalog_vars(lib, table, have, error)) return -1;
  if (have.size() != vars.size()) return 0;
  for (size_t i = 0; i < vars.size(); ++i) {
    const uint32_t width = vars[i].type == 1 ? 8 : vars[i].width;
    if (have[i].name != vars[i].name || have[i].type != vars[i].type || have[i].width != width)
      return 0;
  }
  const table_shape* shape = shape_of(lib, table, error);
  if (!shape) return -1;
  if (shape->columns.size() != vars.size()) return 0;
  for (size_t i = 0; i < vars.size(); ++i)
    if (trim_right_blanks(vars[i].name) != shape->columns[i].first ||
        std::string_view(vars[i].type == 1 ? "REAL" : "TEXT") != shape->columns[i].second)
      return 0;
  return shape->indexed ? 0 : 1;
}

int library_store::has_index(const std::string& lib, const std::string& table,
                             std::string* error) const {
  const table_shape* shape = shape_of(lib, table, error);
  return shape ? shape->indexed : -1;
}

const library_store::table_shape* library_store::shape_of(const std::string& lib,
                                                          const std::string& table,
                                                          std::string* error) const {
  int64_t version = -1;
  {
    sqlite3_stmt* st = prepared("PRAGMA \"" + lib + "\".schema_version");
    statement_use use(st);
    if (st && sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int64(st, 0);
  }
  if (version < 0) {
    if (error) *error = failure(lib, table, false);
    return nullptr;
  }
  table_shape& shape = shapes_[lib + "." + table];
  if (shape.version == version) return &shape;
  shape = table_shape{};
  sqlite3_stmt* st = prepared("SELECT name, type FROM pragma_table_info(?1, ?2) ORDER BY cid");
  statement_use use(st);
  int rc = SQLITE_ERROR;
  if (st) {
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, lib.c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(st, 0);
      const unsigned char* type = sqlite3_column_text(st, 1);
      shape.columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "",
                                 type ? reinterpret_cast<const char*>(type) : "");
    }
  }
  // An index or a trigger (another program's) would not follow rows copied
  // in as it follows a table renamed.
  const int indexed =
      rc != SQLITE_DONE
          ? -1
          : any_row("SELECT 1 FROM \"" + lib +
                        "\".sqlite_master WHERE type <> 'table' AND tbl_name = ?1 COLLATE NOCASE",
                    table, lib, table, error);
  if (indexed < 0) {
    if (rc != SQLITE_DONE && error) *error = failure(lib, table, false);
    shapes_.erase(lib + "." + table);
    return nullptr;
  }
  shape.indexed = indexed > 0;
  shape.version = version;
  return &shape;
}

bool library_store::catalog_vars(const std::string& lib, const std::string& table,
                                 std::vector<variable>& vars, std::string* error) const {
  vars.clear();
  sqlite3_stmt* st = prepared("SELECT name, type, width FROM \"" + lib +
                              "\"._qel_vars WHERE member = ?1 ORDER BY varnum");
  if (!st) {
    if (error) *error = failure(lib, table, false);
    return false;
  }
  statement_use use(st);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    variable v;
    const unsigned char* t = sqlite3_column_text(st, 0);
    v.name = t ? reinterpret_cast<const char*>(t) : "";
    v.type = sqlite3_column_int(st, 1);
    v.width = static_cast<uint32_t>(std::clamp<int64_t>(sqlite3_column_int64(st, 2), 0, 32767));
    vars.push_back(std::move(v));
  }
  if (rc != SQLITE_DONE) {
    vars.clear();
    if (error) *error = failure(lib, table, false);
    return false;
  }
  return true;
}

bool library_store::create_index(const ds_name& n, size_t var, std::string* error) {
  if (!settle(error) || !reserve(n.library, error)) return false;
  std::vector<variable> vars;
  std::vector<std::string> columns;
  std::string rowid;
  if (!layout(n, vars, columns, rowid, error)) return false;
  if (var >= vars.size()) {
    if (error)
      *error = "The data set " + n.text() + " has no variable " + std::to_string(var + 1) + ".";
    return false;
  }
  // Index names hold a '$', which no member name has, and follow the member
  // (not the table) so that a staged table's index keeps its name when the
  // table is renamed at commit. A staged table's index takes whichever of two
  // names the old version's index does not hold: dropping that index in the
  // middle of a step fails while any input of the step is still being read
  // (SQLite drops nothing under an active statement), and the old version
  // goes with its index at commit anyway.
  std::string index = n.member + "$v" + std::to_string(var + 1);
  std::string phys = physical(n);
  if (phys != n.member) {
    // Held by the old version: the table named by the part before the '$'.
    const int old = any_row("SELECT 1 FROM \"" + n.library +
                                "\".sqlite_master WHERE type = 'index' AND name = ?1 COLLATE "
                                "NOCASE AND tbl_name = substr(?1, 1, instr(?1, '$') - 1) COLLATE "
                                "NOCASE",
                            index, n.library, n.member, error);
    if (old < 0) return false;
    if (old > 0) index += "$2";
  }
  std::string sql = "CREATE INDEX IF NOT EXISTS " + table_sql(n.library, index) + " ON \"" + phys +
                    "\"(" + quote_column(columns[var]) + ")";
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = failure(n.library, n.member, true);
    return false;
  }
  return true;
}

bool library_store::update_row(const ds_name& n, int64_t rowid,
                               const std::vector<std::string>& texts,
                               const std::vector<double>& numbers, std::string* error) {
  if (!settle(error) || !reserve(n.library, error)) return false;
  forget_image(n.library, n.member);
  std::vector<variable> vars;
  std::vector<std::string> columns;
  std::string rowid_name;
  if (!layout(n, vars, columns, rowid_name, error)) return false;
  std::string sql = "UPDATE " + table_sql(n.library, physical(n)) + " SET ";
  for (size_t i = 0; i < vars.size(); ++i) {
    if (i) sql += ", ";
    sql += quote_column(columns[i]) + " = ?" + std::to_string(i + 1);
  }
  sql += " WHERE " + rowid_name + " = ?" + std::to_string(vars.size() + 1);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = failure(n.library, n.member, true);
    return false;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    int col = static_cast<int>(i) + 1;
    if (vars[i].type == 1) {
      double d = i < numbers.size() ? numbers[i] : missing_value();
      if (std::isnan(d))
        sqlite3_bind_null(st, col);
      else
        sqlite3_bind_double(st, col, d);
    } else {
      std::string_view t = i < texts.size() ? std::string_view(texts[i]) : std::string_view();
      if (t.size() > vars[i].width) t = t.substr(0, vars[i].width);
      t = trim_right_blanks(t);
      sqlite3_bind_text(st, col, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  sqlite3_bind_int64(st, static_cast<int>(vars.size()) + 1, rowid);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = failure(n.library, n.member, true);
    return false;
  }
  return true;
}

bool library_store::settle(std::string* error) const {
  bool ok = true;
  std::string why;
  for (table_writer* w : writers_)
    if (!w->flush(&why) && ok) {
      ok = false;
      if (error) *error = why;
    }
  if (ok && !write_failure_.empty()) {
    ok = false;
    if (error) *error = write_failure_;
  }
  return ok;
}

void library_store::end_writers() {
  for (table_writer* w : writers_) {
    take_image(w);
    w->detach();
  }
  writers_.clear();
  write_failure_.clear();
}

bool library_store::begin_step(std::string* error) {
  if (in_step_) return true;
  // No kept statement is in use between steps.
  if (statements_.size() > kKeptStatements || shapes_.size() > kKeptStatements) forget_statements();
  if (!run("BEGIN", "WORK", "", error)) return false;
  end_writers();
  in_step_ = true;
  reserved_.clear();
  pending_.clear();
  step_rows_.clear();
  step_images_.clear();
  step_writer_ids_.clear();
  step_image_bytes_ = 0;
  return true;
}

bool library_store::commit_step(std::string* error) {
  if (!in_step_) return true;
  // Every row of the step is written, or the step fails.
  const bool written = settle(error);
  end_writers();
  if (!written) {
    rollback_step();
    return false;
  }
  // Each data set written by the step replaces its old version now.
  for (const auto& p : pending_) {
    int64_t rows = -1;
    for (const auto& r : step_rows_)
      if (r.first == p.first + "." + p.second) rows = *r.second;
    if (!replace_with_staged(p.first, p.second, rows, error)) {
      rollback_step();
      return false;
    }
  }
  // A failed commit (a locked library) names the first library the step wrote.
  std::string lib = pending_.empty() ? std::string("WORK") : pending_.front().first;
  // The libraries' data_version while the step still holds their locks (so
  // that reading it waits for no other program): the step's own commit
  // leaves it as it is.
  std::vector<int64_t> versions;
  for (const auto& p : pending_)
    versions.push_back(step_images_.count(p.first + "." + p.second) ? data_version(p.first) : -1);
  const std::vector<std::pair<std::string, std::string>> replaced = std::move(pending_);
  pending_.clear();
  in_step_ = false;
  reserved_.clear();
  // With several libraries, the sizes their files take tell which one a
  // failed commit could not write (SQLite's error names none).
  const auto sizes = replaced.size() > 1 ? sizes_after_commit(replaced)
                                         : std::vector<std::pair<std::string, double>>();
  // A kept statement, as every step ends with it (reset before a rollback).
  if (!run("COMMIT", lib, "", error)) {
    const std::string failed = failed_library(sizes, lib);
    if (error && failed != lib) *error = failure(failed, "", true);
    exec("ROLLBACK", nullptr);
    shapes_.clear();
    step_images_.clear();
    return false;
  }
  keep_step_images(replaced, versions);
  return true;
}

std::vector<std::pair<std::string, double>> library_store::sizes_after_commit(
    const std::vector<std::pair<std::string, std::string>>& written) const {
  std::vector<std::pair<std::string, double>> sizes;
  for (const auto& w : written) {
    bool seen = false;
    for (const auto& s : sizes) seen = seen || s.first == w.first;
    if (seen) continue;
    double bytes = 1;
    for (const char* pragma : {"page_count", "page_size"}) {
      sqlite3_stmt* st = prepared("PRAGMA \"" + w.first + "\"." + pragma);
      statement_use use(st);
      bytes *= st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_double(st, 0) : 0;
    }
    sizes.emplace_back(w.first, bytes);
  }
  return sizes;
}

std::string library_store::failed_library(const std::vector<std::pair<std::string, double>>& sizes,
                                          const std::string& fallback) const {
  if (sizes.size() < 2) return fallback;
  struct rlimit limit {};
  const bool limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  for (const auto& s : sizes) {
    auto lib = std::find_if(libs_.begin(), libs_.end(),
                            [&](const auto& l) { return same_name(l.first, s.first); });
    if (lib == libs_.end()) continue;
    if (limited && s.second > static_cast<double>(limit.rlim_cur)) return s.first;
    struct stat sb {};
    struct statvfs fs {};
    const double now = stat(lib->second.c_str(), &sb) == 0 ? static_cast<double>(sb.st_size) : 0;
    if (statvfs(lib->second.c_str(), &fs) == 0 &&
        static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) < s.second - now)
      return s.first;
  }
  return fallback;
}

void library_store::take_image(table_writer* w) {
  std::shared_ptr<row_image> image = std::move(w->image_);
  w->image_.reset();
  const std::string name = w->library_ + "." + w->member_;
  auto id = step_writer_ids_.find(name);
  if (!image || id == step_writer_ids_.end() || id->second != w->image_id_) return;
  step_images_[name] = {w->image_id_, std::move(image)};
}

void library_store::keep_step_images(
    const std::vector<std::pair<std::string, std::string>>& replaced,
    const std::vector<int64_t>& versions) {
  for (size_t k = 0; k < replaced.size(); ++k) {
    const auto& p = replaced[k];
    const std::string name = p.first + "." + p.second;
    images_.erase(name);
    auto it = step_images_.find(name);
    auto id = step_writer_ids_.find(name);
    if (it == step_images_.end() || id == step_writer_ids_.end() || it->second.first != id->second)
      continue;
    int64_t rows = -1;
    for (const auto& r : step_rows_)
      if (r.first == name) rows = *r.second;
    const int64_t version = versions[k];
    if (rows < 0 || static_cast<size_t>(rows) != it->second.second->rows || version < 0) continue;
    images_[name] = kept_image{std::move(it->second.second), version, ++next_image_order_};
  }
  step_images_.clear();
  step_writer_ids_.clear();
  step_image_bytes_ = 0;
  // The oldest copies go first until the rest fit the budget.
  for (;;) {
    size_t total = 0;
    auto oldest = images_.end();
    for (auto it = images_.begin(); it != images_.end(); ++it) {
      total += it->second.image->bytes;
      if (oldest == images_.end() || it->second.order < oldest->second.order) oldest = it;
    }
    if (total <= image_budget_ || oldest == images_.end()) break;
    images_.erase(oldest);
  }
}

void library_store::forget_image(const std::string& lib, const std::string& member) {
  const std::string name = lib + "." + member;
  images_.erase(name);
  step_images_.erase(name);
  auto id = step_writer_ids_.find(name);
  if (id != step_writer_ids_.end()) id->second = 0;
}

void library_store::forget_library_images(const std::string& lib) {
  const std::string prefix = lib + ".";
  for (auto it = images_.begin(); it != images_.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? images_.erase(it) : std::next(it);
}

int64_t library_store::data_version(const std::string& lib) const {
  sqlite3_stmt* st = prepared("PRAGMA \"" + lib + "\".data_version");
  statement_use use(st);
  if (st && sqlite3_step(st) == SQLITE_ROW) return sqlite3_column_int64(st, 0);
  return -1;
}

void library_store::set_image_budget(size_t bytes) {
  image_budget_ = bytes;
  if (bytes == 0) images_.clear();
}

bool library_store::has_image(const ds_name& n) const {
  auto it = images_.find(n.text());
  return it != images_.end() && !is_pending(n) &&
         it->second.data_version == data_version(n.library);
}

bool library_store::replace_with_staged(const std::string& lib, const std::string& member,
                                        int64_t rows, std::string* error) {
  const std::string staged = staged_name(member);
  if (rows >= 0 && rows <= kCopyRows) {
    // The old table has the new version's variables: its rows give way to
    // the new ones and the library's schema stays as it is. WORK keeps the
    // emptied staging table for the next step; another library keeps no
    // table that it did not ask for.
    std::vector<variable> vars;
    if (!catalog_vars(lib, staged, vars, error)) return false;
    int same = vars.empty() ? 0 : same_plain_table(lib, member, vars, error);
    // The staged table has these variables (this step made it or checked
    // it); an index made on it in the step would be lost by the copy.
    if (same > 0) {
      const int indexed = has_index(lib, staged, error);
      same = indexed < 0 ? -1 : !indexed;
    }
    if (same < 0) return false;
    if (same > 0) {
      std::vector<std::string> names;
      for (const auto& v : vars) names.emplace_back(trim_right_blanks(v.name));
      const std::string order = rowid_alias(names);
      const std::string old_table = table_sql(lib, member);
      const std::string new_table = table_sql(lib, staged);
      return !order.empty() && run("DELETE FROM " + old_table, lib, member, error) &&
             run("INSERT INTO " + old_table + " SELECT * FROM " + new_table + " ORDER BY " + order,
                 lib, member, error) &&
             (lib == "WORK" ? run("DELETE FROM " + new_table, lib, member, error)
                            : drop_owned(lib, staged, error));
    }
  }
  // Otherwise the old table goes and the staged one takes its name.
  if (!drop_owned(lib, member, error)) return false;
  std::string sql = "ALTER TABLE " + table_sql(lib, staged) + " RENAME TO \"" + member + "\"";
  bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_stmt* st =
        prepared("UPDATE \"" + lib + "\"._qel_vars SET member = ?1 WHERE member = ?2");
    statement_use use(st);
    ok = st != nullptr;
    if (ok) {
      sqlite3_bind_text(st, 1, member.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, staged.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
  }
  if (!ok && error) *error = failure(lib, member, true);
  return ok;
}

size_t library_store::max_variables() const {
  const int n = db_ ? column_limit(db_) - 1 : 0;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool library_store::reserve(const std::string& lib, std::string* error, bool only_if_cataloged) {
  if (!in_step_ || lib == "WORK" || !has_library(lib)) return true;
  for (const std::string& r : reserved_)
    if (r == lib) return true;
  if (sqlite3_db_readonly(db_, lib.c_str()) == 1) return true;
  // A write that changes nothing takes the lock: an update of no row of the
  // catalog, or in a library without one the catalog itself, which the
  // step's first data set would create anyway (a failed step removes it).
  // Preparing reads the schema without keeping a lock.
  std::string sql = "UPDATE \"" + lib + "\"._qel_vars SET varnum = varnum WHERE 0";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    st = nullptr;
    if (only_if_cataloged) return true;
    sql = "CREATE TABLE IF NOT EXISTS \"" + lib +
          "\"._qel_vars(member TEXT NOT NULL, varnum INTEGER NOT NULL, name TEXT NOT NULL, "
          "type INTEGER NOT NULL, width INTEGER NOT NULL, PRIMARY KEY(member, varnum))";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      if (error) *error = failure(lib, "", true);
      return false;
    }
  }
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = failure(lib, "", true);
    return false;
  }
  reserved_.push_back(lib);
  return true;
}

void library_store::rollback_step() {
  end_writers();
  step_images_.clear();
  step_writer_ids_.clear();
  step_image_bytes_ = 0;
  reserved_.clear();
  pending_.clear();
  // A layout conversion made inside the step is undone with it.
  converted_.clear();
  if (!in_step_) return;
  in_step_ = false;
  exec("ROLLBACK", nullptr);
  shapes_.clear();
}

std::vector<std::pair<std::string, int64_t>> library_store::step_rows() const {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& r : step_rows_) out.emplace_back(r.first, *r.second);
  return out;
}

std::vector<std::string> library_store::members(std::string_view libref) const {
  std::vector<std::string> out;
  if (!has_library(libref)) return out;
  if (object_exists(upper(libref), "_qel_vars", nullptr) != 1) return out;
  std::string sql = "SELECT DISTINCT member FROM \"" + upper(libref) +
                    "\"._qel_vars WHERE member NOT LIKE '%$NEW' ORDER BY member";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

}  // namespace qel

namespace qel {

bool parse_entry_name(std::string_view text, entry_name& out) {
  std::string* parts[] = {&out.library, &out.catalog, &out.entry, &out.type};
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t dot = i < 3 ? text.find('.', at) : text.size();
    if (dot == std::string_view::npos) return false;
    std::string_view p = text.substr(at, dot - at);
    if (!valid_member_name(p)) return false;
    *parts[i] = upper(p);
    at = dot + 1;
  }
  return true;
}

namespace {
bool entry_name_ok(const entry_name& n) {
  for (const std::string* p : {&n.library, &n.catalog, &n.entry, &n.type})
    if (!valid_member_name(*p)) return false;
  return true;
}
}  // namespace

bool library_store::put_entry(const entry_name& n, std::string_view text, std::string* error) {
  if (!entry_name_ok(n)) {
    if (error) *error = "The catalog entry name " + n.text() + " is not valid.";
    return false;
  }
  if (!has_library(n.library)) {
    if (error) *error = "The library " + n.library + " is not bound.";
    return false;
  }
  if (!reserve(n.library, error)) return false;
  // The library name is a checked identifier; the entry's parts are bound.
  std::string ddl = "CREATE TABLE IF NOT EXISTS \"" + n.library +
                    "\"._qel_entries(catalog TEXT NOT NULL, entry TEXT NOT NULL, type TEXT NOT "
                    "NULL, text TEXT NOT NULL, PRIMARY KEY(catalog, entry, type))";
  if (!exec(ddl.c_str(), error, n.library)) return false;
  std::string sql = "INSERT OR REPLACE INTO \"" + n.library +
                    "\"._qel_entries(catalog, entry, type, text) VALUES(?1, ?2, ?3, ?4)";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, n.catalog.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, n.entry.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, n.type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = failure(n.library, n.catalog, true);
    return false;
  }
  return true;
}

bool library_store::get_entry(const entry_name& n, std::string& text, std::string* error) const {
  if (!entry_name_ok(n) || !has_library(n.library)) {
    if (error) *error = "The catalog entry " + n.text() + " does not exist.";
    return false;
  }
  int has = object_exists(n.library, "_qel_entries", error);
  if (has < 0) return false;
  int rc = SQLITE_DONE;
  if (has) {
    std::string sql = "SELECT text FROM \"" + n.library +
                      "\"._qel_entries WHERE catalog = ?1 AND entry = ?2 AND type = ?3";
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, n.catalog.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, n.entry.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, n.type.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* p = sqlite3_column_text(st, 0);
        int len = sqlite3_column_bytes(st, 0);
        text.assign(p ? reinterpret_cast<const char*>(p) : "", static_cast<size_t>(len));
      }
    }
    sqlite3_finalize(st);
  }
  if (rc == SQLITE_ROW) return true;
  if (error)
    *error = rc == SQLITE_DONE ? "The catalog entry " + n.text() + " does not exist."
                               : failure(n.library, n.catalog, false);
  return false;
}

}  // namespace qel
