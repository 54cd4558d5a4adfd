// A QEL host session: the log, the libraries, macro variables, system
// options, pools, the service registry and the loaded modules. One session
// runs one step at a time; the numbered services find it through
// current_session().
//
// Thread-safety: one session per process at a time; not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "host_log.h"
#include "host_pool.h"
#include "qel_abi.h"

namespace qel {

class session;
struct step;

// One data-set option written in parentheses after a data set's name.
struct dataset_option {
  std::string name;                 // upper case
  std::vector<std::string> values;  // names, numbers, "=" inside RENAME=(...)
};

// The host side of one open data set; `h` comes first so a ds_handle*
// handed to a module is also the open_dataset*.
struct open_dataset {
  ds_handle h{};
  ds_name name;
  uint8_t mode = 0;  // kModeInput or kModeOutput
  std::vector<variable> vars;
  std::unique_ptr<table_reader> reader;
  bool at_row = false;
  int64_t rowid = 0;
  // Current row: character values as stored, cut to the width but not
  // padded (a document of 142 bytes in a variable of 10,000 moves 142);
  // the character read pads them where a module asks for the width.
  std::vector<std::string> row_texts;
  std::vector<double> row_numbers;
  // output layout and row being built
  std::vector<variable> layout;
  bool layout_open = false;
  std::unique_ptr<table_writer> writer;
  std::vector<std::string> out_texts;
  std::vector<double> out_numbers;
  bool closed = false;
  // input view of the data-set options: source[i] is the table column of
  // variable i + 1 (empty: every column in order); rows before first_obs
  // are skipped and none after obs_limit is read (0: no limit)
  std::vector<size_t> source;
  uint64_t first_obs = 1;
  uint64_t obs_limit = 0;
  uint64_t rows_seen = 0;
  size_t column(size_t i) const { return source.empty() ? i : source[i]; }
  // keyed selection (svc::select_keys, svc::next_selected)
  std::vector<size_t> indexed;  // 0-based variables with an index
  std::unique_ptr<table_reader> selection;
  size_t selection_var = 0;
};

// Everything one procedure step owns.
struct step {
  std::string procedure;                // upper case
  std::vector<std::string> statements;  // statement texts (no ';'), the procedure statement first
  std::vector<long> statement_lines;    // the job line of each statement, when known
  std::string where;                    // where the step's own messages say they come from
  uint32_t rc = 0;
  bool ended = false;                  // svc::end_step was called
  bool failed = false;                 // a service reported a failure that fails the step
  std::vector<ds_name> remove_at_end;  // work data sets to remove when the step ends
  // files written under temporary names, renamed over their final paths
  // when the step's commit succeeds (svc::file_at_commit)
  std::vector<std::pair<std::string, std::string>> files_at_commit;
  // callbacks (and their data) run after the step's commit (svc::at_commit)
  std::vector<std::pair<commit_callback_fn, void*>> at_commit;
  step_record record{};
  binding_record binding{};
  step_context context{};
  // statement records built by svc::parse_statements
  std::deque<statement_record> records;
  std::deque<std::vector<statement_slot>> slot_arrays;
  std::deque<std::vector<statement_item>> item_arrays;
  std::deque<std::string> texts;
  std::deque<std::vector<int32_t>> varnum_arrays;
  std::deque<std::vector<double>> number_arrays;
  std::deque<std::unique_ptr<open_dataset>> datasets;
  uint64_t dummy_values[4] = {};

  // The step's open data set whose handle is h, or null (a handle of
  // another step, or none).
  open_dataset* dataset_of(const ds_handle* h) const {
    for (const auto& d : datasets)
      if (&d->h == h) return d.get();
    return nullptr;
  }
};

struct loaded_module;
struct statement_grammar_cache;

class session {
 public:
  session();
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  host_log log;
  library_store store;

  // Macro variables (names case-insensitive).
  void set_macro(const std::string& name, const std::string& value);
  bool get_macro(const std::string& name, std::string& value) const;
  bool delete_macro(const std::string& name);
  const std::map<std::string, std::string>& macros() const { return macros_; }

  // System options (names case-insensitive).
  void set_option(const std::string& name, const std::string& value);
  bool get_option(const std::string& name, std::string& value) const;

  // Environment values: overrides first, then the process environment.
  void set_env_override(const std::string& name, const std::string& value);
  bool get_env(const std::string& name, std::string& value) const;

  // Session encoding (encoding_id); from the ENCODING system option.
  int32_t session_encoding() const { return encoding_; }
  bool set_session_encoding(const std::string& name);

  // Modules: the folder they are loaded from, and which module serves which
  // procedure.
  std::string module_dir;
  void map_procedure(const std::string& procedure, const std::string& module);
  bool procedure_module(const std::string& procedure, std::string& module) const;
  // Loads a module (once); null and a logged error when it cannot be used.
  loaded_module* load_module(const std::string& name);

  // Runs one procedure step through its module. Returns the step's return
  // code (0 success); the step's data sets are committed when it succeeds
  // and rolled back when it fails.
  // `lines` holds the job line of each statement (empty: not known).
  uint32_t run_procedure(const std::string& procedure, const std::vector<std::string>& statements,
                         const std::vector<long>& lines = {});

  step* current_step() { return step_; }
  // A step that the host runs itself (the DATA step): begin_host_step makes
  // `st` current; end_host_step closes its data sets, commits or rolls back,
  // reports leaked pool blocks and the outcome, and returns the return code.
  void begin_host_step(step* st);
  uint32_t end_host_step(step* st, bool ok, const std::string& what, int64_t rows,
                         const std::string& output);
  host_pool& pool() { return pool_; }
  host_pool& option_pool() { return option_pool_; }
  host_pool& function_pool() { return function_pool_; }

  // Opens an existing data set for input or creates an output handle for
  // the current step. Null (after an error message) when that fails.
  open_dataset* open_input(const ds_name& name);
  open_dataset* open_output(const ds_name& name);
  void close_dataset(open_dataset* ds);

  // The most recently created data set ("_LAST_").
  std::string last_dataset;
  // The module's work data sets (opened by name for output, "WORK.X_I"): a
  // step's last line does not count them.
  std::vector<std::string> work_datasets;
  bool is_work_dataset(const std::string& name) const;
  // Removes the work data sets that the step asked to remove.
  void remove_work_datasets(step& st);
  // The step's work that follows its commit: the files of
  // svc::file_at_commit, renamed over their final paths when `committed`,
  // else removed; then the callbacks of svc::at_commit, told whether the
  // commit and everything before them succeeded. False (after an ERROR)
  // when a rename or a callback fails.
  bool finish_step_files(step& st, bool committed);
  // Serves slot (extension, slot) of one module's vector with `function`
  // instead of the registry's entry (where two modules give one slot two
  // meanings). Applies to vectors built after the call.
  void set_module_service(const std::string& module, uint16_t extension, uint16_t slot,
                          void* function);
  struct module_service {
    std::string module;
    uint16_t extension;
    uint16_t slot;
    void* function;
  };
  const std::vector<module_service>& module_services() const { return module_services_; }

  // Counted calls of services the host does not have.
  uint64_t unknown_service_calls = 0;
  // The statement grammars read in earlier steps (host/statements.cpp).
  std::shared_ptr<statement_grammar_cache> statement_grammars;
  // The services of this host (the registry builds module vectors from it).
  struct service_entry {
    uint16_t extension;
    uint16_t slot;
    void* function;
    const char* role;
  };
  // The registry entry of service function f, whatever its signature.
  template <class F>
  static service_entry service(service_id id, F* f, const char* role) {
    return {id.extension, id.slot, reinterpret_cast<void*>(f), role};
  }
  static const std::vector<service_entry>& services();

 private:
  std::vector<module_service> module_services_;
  std::map<std::string, std::string> macros_;
  std::map<std::string, std::string> options_;
  std::map<std::string, std::string> env_;
  std::map<std::string, std::string> procedures_;
  std::map<std::string, std::unique_ptr<loaded_module>> modules_;
  int32_t encoding_;
  host_pool pool_{"host"};
  host_pool option_pool_{"option"};
  host_pool function_pool_{"function"};
  step* step_ = nullptr;
  session* previous_ = nullptr;
};

// The session that the numbered services serve (the innermost live one).
session* current_session();

// The path assigned to a file reference (its 8-character name, blank-padded
// or shorter). False when the name is not assigned.
bool fileref_path(std::string_view name8, std::string& path);

// Applies the options of an input data set (KEEP=, DROP=, RENAME=(old=new
// ...), FIRSTOBS=, OBS=) to its variables and reading. False with `why` (the
// option in error) when an option is unknown or a name is not a variable.
bool apply_dataset_options(open_dataset& d, const std::vector<dataset_option>& options,
                           std::string* why);

// Returns the text of a return code ("OK", ...).
std::string code_text(uint32_t code);

}  // namespace qel
