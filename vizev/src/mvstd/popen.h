// Child processes with pipes: `mvpopen` and its family.
//
// Starts an external program with any of its standard input, output and
// error connected to pipes that the caller writes or reads as standard I/O
// streams. The document converters run an external PDF-to-text program this
// way; the servers start auxiliary commands given as command lines.
//
// The program and its arguments are given as an argument vector, a d_strings
// list, a null-ended list of C strings, or one command line that
// split_command_line cuts into arguments. No shell is involved: the child
// receives exactly these strings. Entry 0 is the program, searched along
// PATH when it holds no '/'.
//
// The child is started without waiting (posix_spawn). The parent's own
// descriptors and working directory are never touched: the pipes and the
// child's working directory are arranged for the child alone, and every
// pipe end is close-on-exec, so no other child inherits it. A standard
// stream not requested is shared with the parent, except standard input,
// which then reads /dev/null. Writing to the child's input after the child
// has gone fails with EPIPE instead of raising SIGPIPE.
//
// The caller writes the child's input (closing it to signal the end), reads
// its output to the end, closes the streams, then closes the handle with
// close_process_handle, which waits for the child to end and reaps it.
// Children whose handle is dropped are reaped by a later start or close once
// they have ended.
//
// Thread safety: any thread may start children; the table of children not
// yet reaped is locked.
#ifndef MVSTD_POPEN_H
#define MVSTD_POPEN_H

#include <sys/types.h>

#include <cstdio>

struct d_strings;

// A started child: its process id; 0 when nothing was started.
using process_handle = pid_t;

// Starts argv with the parent's environment and directory. Each of in, out
// and err is optional: when not null it receives a stream to write the
// child's input ("wb") or to read its output or error ("rb"); the caller
// closes it. Returns the handle, or 0 when the program could not be started
// (streams already handed out then see an immediate end; the caller still
// closes them). A null argv or argv[0] raises code 0 "Didn't pass any
// filename to execute" and returns 0 with no stream handed out.
process_handle mvpopen(FILE** in, FILE** out, FILE** err, char* const* argv);
// The same with an environment (NAME=value entries, null-ended; null for the
// parent's) and a working directory (null or empty for the parent's).
process_handle mvpopen_env_dir(FILE** in, FILE** out, FILE** err, char* const* argv,
                               char* const* env, const char* dir);
// The arguments as a null-ended list of C strings.
process_handle mvpopen_args(FILE** in, FILE** out, FILE** err, const char* first, ...);
// The arguments from a list (0 when it is null).
process_handle mvpopen_d_strings(FILE** in, FILE** out, FILE** err, const d_strings* args);
// The arguments and, when it holds at least one string, the environment from
// lists (0 when args is null).
process_handle mvpopen_d_strings_env_dir(FILE** in, FILE** out, FILE** err, const d_strings* args,
                                         const d_strings* env, const char* dir);
// Splits the command line (split_command_line) and starts it (0 when command
// is null).
process_handle mvpopen_command(FILE** in, FILE** out, FILE** err, const char* command);
process_handle mvpopen_command_dir(FILE** in, FILE** out, FILE** err, const char* command,
                                   const char* dir);

// Waits for the child to end and reaps it. Returns its exit status as
// waitpid reports it, or -1 for a handle that is not a child started here
// (0, already closed, or reaped after it was dropped).
int close_process_handle(process_handle h);
// Waits at most timeout_ms milliseconds for the child to end. Returns 1 when
// it ended (it is reaped, the handle is closed and *status, when not null,
// holds its exit status as waitpid reports it), 0 when it is still running
// after that time (the handle stays open), -1 for a handle that is not a
// child started here.
int wait_process_handle(process_handle h, int timeout_ms, int* status);
// Kills the child (SIGKILL), then waits for it and closes the handle.
// Returns as close_process_handle.
int kill_process_handle(process_handle h);

// Cuts a command line into arguments appended to args: blanks (space, tab,
// CR, LF) separate arguments; a double quote starts a quoted argument in
// which blanks are kept and which another double quote ends (an empty pair
// gives an empty argument); inside a plain argument a double quote is an
// ordinary character; everywhere a backslash takes the next character
// literally (a final backslash is kept). Returns the number of arguments.
int split_command_line(const char* command, d_strings* args);

#endif  // MVSTD_POPEN_H
