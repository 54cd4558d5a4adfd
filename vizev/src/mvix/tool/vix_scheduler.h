// vix_scheduler: the update scheduler that keeps one collection's full-text
// index current on a server host, with two query servers answering from it.
//
// It works only through files and programs: it waits for a database that an
// outside updater drops into HOMEDIR/updater, runs `_dbfeed` on it, runs the
// index tool `_vix` to build, delete, update, patch, merge and map index
// segments from the lists the feed leaves in HOMEDIR/vix/build, and restarts
// the query-server programs `_vi1` and `_vi2` on HOMEDIR/vix/live. Once a day
// it folds the day's auxiliary segment and pending patch into the main index.
//
// Programs run as argument vectors in a working folder, never through a
// shell, through a vix_command_runner (tests give a recording one). Every
// program run, copy, move and removal is written to HOMEDIR/log/scheduler.log
// first. A step ends at its first failed program or file operation (the
// pass is then over; the next pass starts afresh). Files are put in place
// under a temporary name and renamed, so a query server that maps a file
// sees the old or the new one, never a truncated one. The scheduler stops
// only the servers it started itself.
//
// Thread safety: one scheduler is used by one thread.
#ifndef MVIX_TOOL_VIX_SCHEDULER_H
#define MVIX_TOOL_VIX_SCHEDULER_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// How the scheduler runs programs.
class vix_command_runner {
 public:
  virtual ~vix_command_runner() = default;
  // Runs argv (argv[0] the program's path) in the folder dir and waits for
  // it. Returns its exit status, 0 for success; -1 when it could not start
  // or did not exit normally.
  virtual int run(const std::string& dir, const std::vector<std::string>& argv) = 0;
  // Starts argv in dir without waiting. Returns a handle above 0, or 0 when
  // it could not start.
  virtual int64_t start(const std::string& dir, const std::vector<std::string>& argv) = 0;
  // Stops a process that start returned (a signal, then a wait). 1 when it
  // is gone, else 0.
  virtual int stop(int64_t handle) = 0;
};

// The runner of real processes (posix_spawn, SIGTERM for stop). Owned by the
// library; shared by every scheduler.
vix_command_runner* process_vix_command_runner();

struct vix_scheduler {
  uint32_t daily_cycle_time = 0;  // DAILY_CYCLE_TIME=, seconds after local midnight
  uint32_t cycle_interval = 0;    // CYCLE_INTERVAL=, seconds
  std::string home;               // HOMEDIR=
  std::string prefix;             // PREFIX=
  std::string doc_type;           // DOC_TYPE=, the pairs after -ext
  std::string date_field;         // DATE_FIELD=
  std::string to_date_field;      // TO_DATE_FIELD=
  int32_t port1 = 0, nb_threads1 = 0, timeout1 = 0;  // PORT1=, NB_THREADS1=, TIMEOUT1=
  int32_t port2 = 0, nb_threads2 = 0, timeout2 = 0;  // PORT2=, NB_THREADS2=, TIMEOUT2=
  int32_t server_start_interval = 10;                // SERVER_START_INTERVAL=, microseconds
  FILE* log = nullptr;                               // HOMEDIR/log/scheduler.log

  // Run state.
  vix_command_runner* runner = nullptr;  // process_vix_command_runner() unless set
  int last_day = 0;                      // day of the month last seen (0: none yet)
  bool daily_due = false;
  uint32_t nb_databases = 0;         // databases received since the start
  int64_t server1 = 0, server2 = 0;  // handles of the servers started here
  uint32_t lock_attempts = 600;      // attempts of take_scheduler_lock_vix, 100 ms apart
};

// Reads the configuration file (see doc/index-tool.md):
// lines of key and value; a missing file leaves the defaults. Then creates
// (truncates) the log. Returns a new scheduler (free with
// free_vix_scheduler_config), or null when no memory.
vix_scheduler* vix_scheduler_config(const char* path);
void free_vix_scheduler_config(vix_scheduler* scheduler);

// Checks the values before anything runs: HOMEDIR and PREFIX given, PREFIX a
// plain file-name stem (no '/', not "." or "..", not beginning with "-"), no
// value beginning with "-" where the tool would read it as an option, no
// control characters, the ports and time-outs at least 1, the thread counts
// at least 0, DOC_TYPE pairs of extension and type, and the log open.
// Returns 1, or 0 with the first problem in message.
int check_vix_scheduler_config(const vix_scheduler* scheduler, std::string& message);

// The scheduler's endless loop: one pass per CYCLE_INTERVAL seconds.
// Returns only when the configuration fails its check (0).
int vix_updater_cycle(vix_scheduler* scheduler);
// One pass at the local time now: the daily cycle when it is due and now is
// past DAILY_CYCLE_TIME, else the update step. Returns 1, 2 when the pass
// ends at once and the next one starts without the wait (a database fed
// while there is no main index and nothing to build it from), or 0 when a
// program or file operation failed (the rest of the pass skipped).
int vix_updater_pass(vix_scheduler* scheduler, const std::tm& now);

// The steps of a pass; each returns 1 (vix_update_step: or 2, as
// vix_updater_pass), or 0 at its first failure.
int vix_daily_cycle(vix_scheduler* scheduler);
int vix_update_step(vix_scheduler* scheduler);
int restart_servers_vix(vix_scheduler* scheduler);
int initial_build_vix(vix_scheduler* scheduler);
int build_aux_vix(vix_scheduler* scheduler);
int add_to_aux_vix(vix_scheduler* scheduler);
// Writes every line of first, then of second, each ended by one LF, to
// output (a missing input adds nothing). 1, or 0 when output cannot be
// written.
int concat_bool_files_vix(const char* output, const char* first, const char* second,
                          vix_scheduler* scheduler);

// The lock pair with the outside updater: updater/P.slock is created with
// exclusive creation while updater/P.ulock is absent. Returns 1 when held,
// 0 after lock_attempts attempts.
int take_scheduler_lock_vix(vix_scheduler* scheduler);
int release_scheduler_lock_vix(vix_scheduler* scheduler);

// 1 when the file's status can be read and it holds at least one byte.
int is_nonempty_file_vix(const char* path);

#endif  // MVIX_TOOL_VIX_SCHEDULER_H
