// Data sets of the QEL host, kept in SQLite.
//
// A library is one database file bound to a short name (LIBNAME); WORK is a
// temporary database created at start and removed when the store is
// destroyed. A data set is a table of the library with typed variables:
// numeric (8-byte double; a missing value is NULL in the table and the
// host's missing NaN in memory) or character (a fixed width; values are
// blank-padded in memory and kept without their trailing blanks in the
// table). Variables are numbered from 1 in creation order and found by name
// without regard to case or trailing blanks. Their names live in a catalog
// table of each library (`_qel_vars`, with their types, widths and case as
// created); the table's columns carry the same names, so other programs
// (the sqlite3 shell, pandas) see the variables by name: numeric variables
// are REAL columns (whole numbers read back as floating point), character
// variables TEXT columns without their trailing blanks, a missing value
// NULL. Columns are read by position, the i-th column holding variable i.
// Library, member and variable names are checked against
// [A-Za-z_][A-Za-z0-9_]* before they are quoted into SQL.
//
// Libraries written before the columns carried names have columns v1..vn;
// they are read as they are, and the first data set that the host writes to
// such a library renames the columns of all its data sets in place (in the
// step's transaction).
//
// Writes happen inside the step's transaction: begin_step() opens it,
// commit_step() makes the step's data sets permanent, rollback_step() leaves
// every data set as it was before the step. A data set created inside a step
// is written to a table of its own ("MEMBER$NEW") and replaces the old table
// only when the step commits, so a step may read the data set it rewrites.
// When the old table has the new version's variables and neither has an
// index, a small new version is copied into the old table instead of
// taking its place (no change to the library's schema); in WORK the
// emptied staging table is then kept for the next step that writes the
// data set. Either way the replacement is part of the step's transaction.
//
// The rows a step writes to a data set are also kept in memory, within a
// budget, and once the step commits a later step that reads the data set
// from its first row on gets them from there instead of from the table: the
// table stays the record (written as above, readable by other programs),
// the copy only spares reading it back. A copy is dropped when the data set
// is written, dropped or changed again, when its library is bound again and
// when another program has changed the library file since; a data set over
// the budget, a keyed read and a read of a data set without a copy read the
// table. The copy gives what the table would: a number as the database
// gives it back (-0 as 0, NaN as missing), a text without its trailing
// blanks, row ids from 1 in the order written.
//
// The host never drops or alters a table that it did not create (one without
// catalog rows), and binding a library writes nothing to its file: the
// catalog table is created when the first data set is written.
//
// Thread-safety: one store per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qel {

class host_log;
// The rows of a data set as its writer wrote them (see dataset.cpp).
struct row_image;

struct variable {
  std::string name;    // as created (may end in blanks)
  int type = 1;        // 1 numeric, 2 character
  uint32_t width = 8;  // bytes
};

// A data-set name split into library and member (upper case).
struct ds_name {
  std::string library;
  std::string member;
  // Set for the inputs of a step: the data set as it was before the step,
  // even when the step is writing a new version of it. Otherwise the name
  // refers to the step's new version when there is one.
  bool committed = false;
  std::string text() const { return library + "." + member; }
};

// Parses "lib.member" or "member" (library WORK). Returns false for names
// that are not valid.
bool parse_ds_name(std::string_view text, ds_name& out);
bool valid_member_name(std::string_view name);
bool valid_variable_name(std::string_view name);
// Case-insensitive comparison ignoring trailing blanks.
bool same_name(std::string_view a, std::string_view b);

// The four parts of a catalog entry's name.
struct entry_name {
  std::string library, catalog, entry, type;
  std::string text() const { return library + "." + catalog + "." + entry + "." + type; }
};
// Parses "lib.catalog.entry.type" (upper-cased); false for a name that is
// not four valid parts.
bool parse_entry_name(std::string_view text, entry_name& out);

class library_store;

// Sequential or keyed reading of one data set.
class table_reader {
 public:
  ~table_reader();
  // Moves to the next row; false at the end (or on an error: see error()).
  bool next();
  const std::vector<variable>& vars() const { return vars_; }
  // Values of the current row; `i` is the 0-based variable index.
  double number(size_t i) const;
  // Blank-padded value of a character variable, `width` bytes.
  std::string text(size_t i) const;
  // Unpadded stored text (without trailing blanks).
  std::string_view raw_text(size_t i) const;
  // text(i) into `out`, reusing its storage (rows are read one after another
  // into the same strings).
  void text_into(size_t i, std::string& out) const;
  // The stored text cut to the width, without padding, into `out` (what
  // text(i) holds before its trailing blanks).
  void value_into(size_t i, std::string& out) const;
  bool is_missing(size_t i) const;
  int64_t rowid() const { return rowid_; }
  const std::string& error() const { return error_; }

 private:
  friend class library_store;
  table_reader() = default;
  sqlite3_stmt* stmt_ = nullptr;
  // A read of the data set's copy in memory instead of the table: the row
  // read last is at_ - 1.
  std::shared_ptr<const row_image> image_;
  size_t at_ = 0;
  std::vector<variable> vars_;
  int64_t rowid_ = 0;
  std::string error_;
  std::string library_, member_;  // for messages
};

// Appends rows to a data set being created.
//
// Inside a step, rows are kept and go out several to one INSERT statement
// (the step's transaction makes them permanent only at commit anyway). A
// failed write is reported by the write_row() or flush() that sends the
// row, and fails the step's commit in every case. The store sends a
// writer's kept rows before anything reads, indexes, counts, drops or
// renames the step's tables. A writer made inside a step writes nothing
// once the step has ended.
class table_writer {
 public:
  ~table_writer();
  const std::vector<variable>& vars() const { return vars_; }
  void set_number(size_t i, double v);
  void set_text(size_t i, std::string_view v);  // cut to the width
  void set_missing(size_t i);
  // Every value of the row at once, in the variables' order: numbers[i] for
  // a numeric variable, the lengths[i] bytes at texts[i] (null: empty) for a
  // character one; as set_number and set_text variable by variable.
  void set_row(const double* numbers, const char* const* texts, const uint32_t* lengths);
  // Writes the current values as a row and resets them to missing/blank.
  bool write_row(std::string* error);
  // set_row and then write_row. Inside a step, without a copy of the rows
  // for later steps, the values go straight to the kept rows.
  bool write_values(const double* numbers, const char* const* texts, const uint32_t* lengths,
                    std::string* error);
  // `rows` rows of write_values, one after the other in each array (texts
  // and lengths null for a layout of numbers only); false at the first row
  // that fails. A step's rows of numbers only are kept a batch at a time.
  bool write_rows(const double* numbers, const char* const* texts, const uint32_t* lengths,
                  size_t rows, std::string* error);
  // Sends the rows kept so far; false (with `error`) when this or an
  // earlier write failed.
  bool flush(std::string* error);
  // Rows written, the kept ones included (they are sent, or the step fails).
  int64_t rows() const { return rows_ + static_cast<int64_t>(kept_); }

 private:
  friend class library_store;
  table_writer() = default;
  // Binds row `row` of the kept rows to the parameters from `first` on.
  void bind_kept(sqlite3_stmt* st, size_t row, int first);
  // Binds a whole batch of kept rows of numbers only to `st`, in one pass.
  void bind_kept_numbers(sqlite3_stmt* st);
  // Sends a statement; false (recording the failure) when it fails.
  bool send(sqlite3_stmt* st, std::string* error);
  // Stops keeping rows (the rows kept are dropped): the step has ended, and
  // later writes are refused.
  void detach();
  // The statement that sends one row: the writer's own, or inside a step
  // the store's kept statement of `insert_`; null (the failure recorded)
  // when it does not prepare.
  sqlite3_stmt* row_statement(std::string* error);
  // The store's kept statement that sends `batch_rows_` rows at once (made
  // when a first batch is full); null as row_statement.
  sqlite3_stmt* batch_statement(std::string* error);
  sqlite3_stmt* stmt_ = nullptr;  // outside a step only
  std::string insert_;            // the one-row INSERT
  std::vector<variable> vars_;
  std::vector<double> nums_;
  std::vector<std::string> texts_;
  std::vector<uint8_t> missing_;  // bytes: a bit vector costs a shift and mask a value
  int64_t rows_ = 0;
  int64_t writeback_at_ = 0;            // rows_ at which the next writeback starts
  std::shared_ptr<int64_t> step_rows_;  // the store's count for the step
  std::string library_, member_;        // for messages
  // Kept rows (inside a step): `batch_rows_` rows go to `batch_stmt_`; the
  // values of row r, variable i are at r * vars + i (a missing number is
  // NaN, a missing text empty).
  library_store* store_ = nullptr;
  std::string batch_insert_;  // the INSERT of batch_rows_ rows, once made
  size_t batch_rows_ = 0;
  size_t kept_ = 0;
  std::vector<double> kept_nums_;
  std::vector<std::string> kept_texts_;
  std::string failure_;      // the first failed write
  std::string table_;        // the table written, quoted for SQL
  bool ended_ = false;       // made in a step that has ended
  bool has_texts_ = false;   // a character variable: texts are bound in place
  bool values_set_ = false;  // a value set since the last row was written
  // The rows written so far, kept for the steps after this one (null once
  // they outgrow the store's budget); image_id_ tells this writer's copy
  // from that of a later writer of the same data set in the step.
  std::shared_ptr<row_image> image_;
  uint64_t image_id_ = 0;
};

class library_store {
 public:
  // Creates the store with its WORK library. On failure ok() is false.
  library_store();
  ~library_store();
  library_store(const library_store&) = delete;
  library_store& operator=(const library_store&) = delete;
  bool ok() const { return db_ != nullptr; }
  const std::string& work_path() const { return work_path_; }

  // Binds a library name to a database file (created when absent). Refuses
  // an empty path, ":memory:" and "file:" URIs (a library is a file) and a
  // file that is not a database. Writes nothing to the file. With
  // `must_exist`, a path that does not exist is refused instead of created.
  bool assign(std::string_view libref, const std::string& path, std::string* error,
              bool must_exist = false);
  // True when `path` names the file of a bound library (same device and
  // inode); `libref` then receives its name.
  bool is_library_file(const std::string& path, std::string* libref) const;
  // How long a locked library is waited for before giving up (default 5 s).
  void set_lock_wait(int milliseconds);
  bool has_library(std::string_view libref) const;
  std::string library_path(std::string_view libref) const;

  // The most variables a data set may have.
  size_t max_variables() const;
  bool exists(const ds_name& n) const;
  // The variables of a data set. A type or width that no data set is
  // written with fails it, unless `any_width` (asking only whether it is
  // there).
  bool describe(const ds_name& n, std::vector<variable>& vars, std::string* error,
                bool any_width = false) const;
  int64_t count(const ds_name& n) const;  // -1 when absent

  std::unique_ptr<table_reader> open_read(const ds_name& n, std::string* error);
  // Rows whose variable `var` (0-based) lies between low and high, ordered by
  // that variable (then by row). Numeric bounds.
  std::unique_ptr<table_reader> open_range(const ds_name& n, size_t var, double low, double high,
                                           std::string* error);
  std::unique_ptr<table_reader> open_range_text(const ds_name& n, size_t var, std::string_view low,
                                                std::string_view high, std::string* error);
  // Creates (or replaces) a data set with these variables. Inside a step the
  // old data set stays readable (through a committed name) until
  // commit_step(). Refuses to replace a table the host did not create.
  std::unique_ptr<table_writer> create(const ds_name& n, const std::vector<variable>& vars,
                                       std::string* error);
  bool drop(const ds_name& n, std::string* error);
  bool create_index(const ds_name& n, size_t var, std::string* error);
  // Rewrites the row `rowid` with values[i] (texts for character variables,
  // numbers for numeric ones; a NaN is missing).
  bool update_row(const ds_name& n, int64_t rowid, const std::vector<std::string>& texts,
                  const std::vector<double>& numbers, std::string* error);

  // The step's transaction.
  // True when a writer of the running step still writes n.
  bool being_written(const ds_name& n) const;
  bool begin_step(std::string* error);
  bool commit_step(std::string* error);
  void rollback_step();
  bool in_step() const { return in_step_; }
  // Takes the write lock of library `lib` for the step, before the step
  // reads it: SQLite waits for a lock (up to the lock wait) only while the
  // connection holds none on that file, and a read lock taken first could
  // never become a write lock while another program writes. A step calls
  // it for every library it will write, before it reads any of them. WORK
  // and read-only libraries need none; a library reserved once in the step
  // is not locked again. In a library without the host's catalog the lock
  // creates the catalog (as the step's first data set would), unless
  // `only_if_cataloged`: then such a library is left as it is.
  bool reserve(const std::string& lib, std::string* error, bool only_if_cataloged = false);
  // The data sets that the current (or last) step created, with the rows
  // written to each, in the order of creation.
  std::vector<std::pair<std::string, int64_t>> step_rows() const;

  std::vector<std::string> members(std::string_view libref) const;

  // Catalog entries: texts kept in a library under LIB.CATALOG.ENTRY.TYPE
  // (table `_qel_entries` of the library; names upper case, checked as
  // member names; a write belongs to the step's transaction). put_entry
  // replaces an entry of the same name.
  bool put_entry(const entry_name& n, std::string_view text, std::string* error);

  // The most bytes that the copies of written data sets hold together
  // (default 256 MiB); 0 keeps none.
  void set_image_budget(size_t bytes);
  // Whether the steps from now on keep copies of what they write (a job
  // keeps none when no step follows; default true).
  void set_keep_images(bool keep) { keep_images_ = keep; }
  // True when a read of `n` from its first row comes from its copy.
  bool has_image(const ds_name& n) const;
  // False with `error` when the entry is absent or cannot be read.
  bool get_entry(const entry_name& n, std::string& text, std::string* error) const;

 private:
  // Runs one of the store's kept statements that returns no rows; a
  // failure is described as a write of `lib`.`member`.
  bool run(const std::string& sql, const std::string& lib, const std::string& member,
           std::string* error) const;
  // Runs SQL; a failure is described as one of library `lib`.
  bool exec(const char* sql, std::string* error, const std::string& lib = "WORK") const;
  // The host's own text for the last database failure.
  std::string failure(const std::string& lib, const std::string& member, bool writing) const;
  // 1 when the query `sql` with ?1 bound to `key` has a row, 0 when not, -1
  // on a failure (described as one of `lib` and `member`).
  int any_row(const std::string& sql, const std::string& key, const std::string& lib,
              const std::string& member, std::string* error) const;
  // 1 when the table or index exists, 0 when not, -1 on a failure.
  int object_exists(const std::string& lib, const std::string& name, std::string* error) const;
  // 1 when the catalog has rows for the member, 0 when not, -1 on a failure.
  int cataloged(const std::string& lib, const std::string& member, std::string* error) const;
  bool is_pending(const ds_name& n) const;
  // The member whose table and catalog rows hold the data set `n`.
  std::string physical(const ds_name& n) const;
  bool drop_owned(const std::string& lib, const std::string& member, std::string* error);
  // Reads data set `n` in row order or, with range_var >= 0, the rows
  // whose variable range_var lies between ?1 and ?2, ordered by it.
  std::unique_ptr<table_reader> open_query(const ds_name& n, int64_t range_var,
                                           const std::vector<std::string>& text_binds,
                                           const std::vector<double>& num_binds,
                                           std::string* error);
  // The columns of table `table` of library `lib`, in order.
  bool table_columns(const std::string& lib, const std::string& table,
                     std::vector<std::string>& columns, std::string* error) const;
  // The variables of `n`, the columns that hold them and the name that reads
  // its row ids; false when the table does not match its catalog rows.
  bool layout(const ds_name& n, std::vector<variable>& vars, std::vector<std::string>& columns,
              std::string& rowid, std::string* error) const;
  // Renames the columns v1..vn of the library's data sets to their
  // variables' names (once per library and session).
  bool convert_layout(const std::string& lib, std::string* error);
  // Sends the rows kept by the step's writers; a failure is kept for the
  // commit (and returned).
  bool settle(std::string* error) const;
  // The step has ended: its writers write nothing more (their copies are
  // kept for the commit).
  void end_writers();
  // Copies of written data sets. A writer hands its copy over when it goes
  // or its step ends; the commit makes the copies of the data sets the step
  // replaced current, with the library's data_version at that time (another
  // connection's commit changes it), the oldest going first when they hold
  // more than the budget together.
  struct kept_image {
    std::shared_ptr<const row_image> image;
    int64_t data_version = -1;
    uint64_t order = 0;
  };
  void take_image(table_writer* w);
  // The bytes each library of `written` takes once the step's transaction
  // is committed (its page count in the transaction), one entry a library.
  std::vector<std::pair<std::string, double>> sizes_after_commit(
      const std::vector<std::pair<std::string, std::string>>& written) const;
  // The library of `sizes` that a failed commit could not write: one whose
  // file would pass the file size limit, or grow by more than its disk has
  // room for; `fallback` when none does or one library was written.
  std::string failed_library(const std::vector<std::pair<std::string, double>>& sizes,
                             const std::string& fallback) const;
  void keep_step_images(const std::vector<std::pair<std::string, std::string>>& replaced,
                        const std::vector<int64_t>& versions);
  void forget_image(const std::string& lib, const std::string& member);
  void forget_library_images(const std::string& lib);
  int64_t data_version(const std::string& lib) const;
  std::unordered_map<std::string, kept_image> images_;
  // The step's copies by data set, each with its writer's id, and the id of
  // the last writer made for each data set in the step.
  std::unordered_map<std::string, std::pair<uint64_t, std::shared_ptr<row_image>>> step_images_;
  std::unordered_map<std::string, uint64_t> step_writer_ids_;
  uint64_t next_image_id_ = 0;
  uint64_t next_image_order_ = 0;
  size_t image_budget_ = size_t{256} << 20;
  size_t step_image_bytes_ = 0;  // held by the copies of the step's writers
  bool keep_images_ = true;
  // The store's own statements, prepared once per connection and kept by
  // their text (until a library is bound again or the store goes); null
  // when the text does not prepare. A statement is reset after each use
  // (see statement_use in dataset.cpp).
  sqlite3_stmt* prepared(const std::string& sql) const;
  void forget_statements();
  // The steps of create(): the catalog of the library and the member's
  // claim to its name, the table (made anew or emptied for reuse) and its
  // writer. Each sets *error and returns false or null on failure.
  bool prepare_member(const ds_name& n, std::string* error);
  bool make_table(const ds_name& n, const std::string& target, const std::vector<variable>& vars,
                  std::string* error);
  std::unique_ptr<table_writer> new_writer(const ds_name& n, const std::string& target,
                                           const std::vector<variable>& vars, std::string* error);
  // True when table `table` of `lib` holds the variables `vars` (its
  // catalog rows and its columns) and has no index; -1 on a failure.
  int same_plain_table(const std::string& lib, const std::string& table,
                       const std::vector<variable>& vars, std::string* error) const;
  // 1 when table `table` of `lib` has an index or a trigger, 0 when not, -1
  // on a failure.
  int has_index(const std::string& lib, const std::string& table, std::string* error) const;
  // What the schema of a library says about one table: its columns (name,
  // declared type) in order and whether an index or trigger is on it, as
  // read at the library's schema version `version`.
  struct table_shape {
    int64_t version = -1;
    std::vector<std::pair<std::string, std::string>> columns;
    bool indexed = false;
  };
  // The shape of `table` in `lib`, read again only when the library's schema
  // version has changed since it was last read (any change of any schema by
  // any connection moves it); null on a failure. A rollback can move the
  // version back to a number that a shape read inside the rolled-back
  // transaction holds, so every rollback forgets the shapes.
  const table_shape* shape_of(const std::string& lib, const std::string& table,
                              std::string* error) const;
  mutable std::unordered_map<std::string, table_shape> shapes_;
  // The catalog rows of `table`, in order (empty when it has none).
  bool catalog_vars(const std::string& lib, const std::string& table, std::vector<variable>& vars,
                    std::string* error) const;
  // Starts the kernel writing to disk what SQLite has written so far of
  // library `lib`'s file, without waiting for it (a hint; see dataset.cpp).
  void start_writeback(const std::string& lib) const;
  // Replaces the old version of `member` by the step's staged table.
  bool replace_with_staged(const std::string& lib, const std::string& member, int64_t rows,
                           std::string* error);
  mutable std::unordered_map<std::string, sqlite3_stmt*> statements_;
  friend class table_writer;
  sqlite3* db_ = nullptr;
  // The writers that keep rows during the step.
  mutable std::vector<table_writer*> writers_;
  // The first failed write of the step by a writer already gone.
  mutable std::string write_failure_;
  std::string work_path_;
  int work_stop_slot_ = -1;  // the WORK file among the files removed at a stop
  std::vector<std::pair<std::string, std::string>> libs_;     // name, path
  std::vector<std::pair<std::string, std::string>> pending_;  // library, member written in the step
  std::vector<std::pair<std::string, std::shared_ptr<int64_t>>> step_rows_;
  std::vector<std::string> converted_;  // libraries whose layout is checked
  std::vector<std::string> reserved_;   // libraries the step holds the write lock of
  bool in_step_ = false;
  int lock_wait_ms_ = 5000;
};

}  // namespace qel
