// vix_builder_server: keeps full-text indexes up to date while readers have
// them open. It listens on a TCP port (the socket layer's listening address,
// 127.0.0.1 unless the program sets another), takes one builder command per
// connection (vix_builder_command.h) and carries it out on the file family
// of the index prefix the command names. The same commands can be run from a
// file, one after the other.
//
// Files of one prefix P (P is the command's prefix under the server's root
// folder). A prefix is refused at once, before any lock is waited for, when
// it is empty or absolute, holds a backslash or a control byte, has an
// empty, "." or ".." component or one longer than NAME_MAX (the last with
// room for VIX_BUILDER_SERVER_SUFFIX_ROOM bytes of suffix), or is longer
// than PATH_MAX. The server never works through a symbolic link: the
// folders of a prefix are made one by one and must be real folders, and a
// command on a prefix one of whose files ("NAME.*") is a link fails.
//   main   P.idx P.alph P.toc P.ccd P.ctx P.expt P.expo P.cn, and the
//          images P.sidx P.salph P.tkzo      the installed index
//   work   P.work.bdr P.work.alph P.work.0.cnk P.work.ccd P.work.ctx
//          P.work.expt   the saved work builder (vix_builder_file.h) of the
//                        documents added since the last union
//   aux    P.aux.*    the published copy of the work builder, which readers
//                     open beside the main index (open_live_vix)
//   patch  P.pch      deletions against the main index not applied yet
//
// ADD_DOCS takes the command's documents into the work builder (each
// through the intake of its DOC_TYPE by the types of the builder options'
// "-ext"; a document whose type has no entry is passed over) in chunk-only
// mode: only their document pass runs, over a copy of the work set that is
// saved and then replaces it whole; the work builder is then published as
// the aux set. Its dictionary continues the ids of the installed index's
// image P.salph. When no main index is installed yet, or the work builder
// holds at least max_vdocs vdocs (0: no limit), a union follows at once.
// DEL_DOCS marks the listed documents of the work builder (hidden from
// readers of the aux set, left out by the next union) and, with a main
// index installed, adds them to P.pch. DEL_DOCS_BY_QUERY runs its query
// line as a request in process on the live index of P and deletes the
// documents the answer lists as DEL_DOCS does; a query that does not parse
// or run fails the command. UNION runs the work builder's term pass, leaves
// out its marked documents, applies the patch, unites the main index with
// the work index, makes the images of the result and installs it, removing
// the work, aux and patch files. DEL_INDEX removes the file family (and,
// with cleanup_index_dirs, the prefix's own folder when it lies below the
// root). UPDATE_DOCS is DEL_DOCS then ADD_DOCS.
//
// Publishing never rewrites a file in place: new files are written under
// other names and rename()d over the old ones while the builder lock and the
// query-server lock of P (vix_builder_server_lock.h) are held exclusively,
// so a reader that opens P under its shared lock sees the whole old or the
// whole new set, and a reader that keeps an old set mapped keeps its files.
// Each installation is one journaled replacement under P
// (replace_files_as_one, mvstd/file_set_replace.h): a server killed during
// its renames leaves the journal, which the next opener of P or the next
// command on P completes first.
// When the query-server lock cannot be taken within lock_attempts tries
// (100 ms apart) the command fails and nothing is installed. All commands on
// one prefix are serialised by the command lock "P.lock"
// (command_lock_vix_builder_server_lock: a lock that goes with its holder's
// process); a command that cannot have it within lock_attempts tries fails.
//
// A command answers "OK" only when every step succeeded, else "ERROR in do
// the command"; a command that cannot be read answers "ERROR in protocol" and
// changes nothing.
//
// The command log holds one line per command: the time, the command and
// its prefix, the number of documents and their bytes, and the reply; no
// document body. When it passes log_max_bytes it is renamed to
// "<log_prefix>.bs.log.1" (replacing the older one) and a new one begun.
//
// STOP: the accepting thread looks at the first bytes of each new
// connection (waiting at most 50 ms) and answers a STOP itself, so that a
// STOP is heard while every worker is busy; a STOP that comes later goes
// through a worker like any command. Then the server stops accepting,
// closes the connections still queued unanswered, and the workers give up
// their waits (reading a command, a lock) within 100 ms; a command being
// carried out finishes first.
//
// Thread safety: one accepting thread and `workers` worker threads share a
// queue of accepted sockets; a server object is driven by one thread.
#ifndef MVIX_TOOL_VIX_BUILDER_SERVER_H
#define MVIX_TOOL_VIX_BUILDER_SERVER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct vix_builder_command;

// Bytes kept free after the last component of a prefix for the suffixes the
// server appends (".union.salph", ".batch.<n>.cnk", ".bs.lock", ...).
inline constexpr size_t VIX_BUILDER_SERVER_SUFFIX_ROOM = 32;
// Bounds of the numbers a server is configured with.
inline constexpr int VIX_BUILDER_SERVER_MAX_WORKERS = 64;
inline constexpr long VIX_BUILDER_SERVER_MAX_TIMEOUT_US = 3600L * 1000000L;

struct vix_builder_server_config {
  // Folder every index prefix lives under.
  std::string root = ".";
  // Builder options (vix_builder.h new_options_vix_builder keys: "-fields",
  // "-tkzo", "-ext", "-ctx", "-ccd", ...); "-prefix" is set per build.  The
  // source options "-list", "-flatsite" and "-port" are not taken: the
  // documents are the command's.
  std::vector<std::pair<std::string, std::string>> builder_options;
  // A union follows an ADD_DOCS once the work index holds this many vdocs.
  uint32_t max_vdocs = 0;
  // DEL_INDEX also removes the prefix's folder (only below the root).
  int cleanup_index_dirs = 0;
  int port = 0;     // 0: a free port (vix_builder_server_port)
  int workers = 2;  // 1 to VIX_BUILDER_SERVER_MAX_WORKERS
  // Wait for each line or body piece received, and for each send; a whole
  // command must arrive within 60 of them.
  long timeout_us = 10000000;
  // Tries, 100 ms apart, for the command lock and the query-server lock.
  uint32_t lock_attempts = 300;
  // Command log "<log_prefix>.bs.log" (appended); empty: no log.
  std::string log_prefix;
  uint64_t log_max_bytes = uint64_t{64} << 20;
  // Set by the server: its stop flag, which ends the waits of a command.
  const std::atomic<int>* stop = nullptr;
};

struct vix_builder_server;

// Opens the listening socket and the log. Null when the socket cannot be
// opened (nothing left running).
vix_builder_server* new_vix_builder_server(const vix_builder_server_config& config);
// The port the server listens on.
int vix_builder_server_port(const vix_builder_server* server);
// Starts the workers and accepts connections until a STOP command; then
// stops accepting, joins every worker and returns 0.
int run_vix_builder_server(vix_builder_server* server);
void free_vix_builder_server(vix_builder_server* server);

// Carries out one command that was read whole (not STOP). 1 when every step
// succeeded, 0 otherwise.
int execute_vix_builder_command(const vix_builder_server_config& config,
                                const vix_builder_command* command);

// Runs the commands of a stream until STOP, an error or the end: prints "OK",
// "ERROR in do the command" or "ERROR in protocol" to out for each (no line
// end). 1 when it ended on STOP, else 0.
int run_vix_builder_commands_from_file(const vix_builder_server_config& config, FILE* in,
                                       FILE* out);

#endif  // MVIX_TOOL_VIX_BUILDER_SERVER_H
