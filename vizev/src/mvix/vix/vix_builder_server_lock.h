// Lock files that keep an index builder from replacing the files of an
// index while readers have it open.
//
// Per index prefix there are two lock files, the builder lock "P.bs.lock"
// and the query-server lock "P.qs.lock"; with MV_LOCK_DIR set they are made
// under that folder ("DIR/P.bs.lock"), otherwise beside the prefix ("./P…"
// for a relative prefix). A reader holds a shared lock on the query-server
// file for the life of its handle; a builder takes exclusive locks on the
// builder file, then on the query-server file, so it waits until every
// reader has let go. A builder command on one index also holds the command
// lock "P.lock": an exclusive lock on that file, which goes with the
// process that holds it, so a killed server leaves nothing that blocks the
// next command (an empty folder of that name, which older servers used as
// the lock, is removed as a lock whose holder is gone).
//
// The locks are whole-file open-file-description locks (mvstd lock_file):
// they conflict between processes and between threads of one process that
// open their own descriptors, and go when the descriptor is closed. Lock
// files are never removed: a waiter would otherwise hold a lock on a removed
// file while the next locker locked a new one.
//
// Thread safety: every function may run on any thread.
#ifndef MVIX_VIX_VIX_BUILDER_SERVER_LOCK_H
#define MVIX_VIX_VIX_BUILDER_SERVER_LOCK_H

#include <atomic>
#include <cstdint>
#include <string>

// Attempts, 100 ms apart, before a lock that cannot be taken is reported.
inline constexpr uint32_t VIX_LOCK_ATTEMPTS = 100;

// The name of the builder lock (".bs.lock") or query-server lock
// (".qs.lock") of prefix.
std::string lock_file_name_vix(const char* prefix, const char* suffix);

// Opens path (created 0600 when absent) and takes a shared / exclusive lock
// on the whole file, waiting until it is granted. The descriptor that holds
// the lock, or -1: the read lock raises code 0 "Too many open files\n" or
// "No locks available\n" for those open failures first.
int read_lock_vix_builder_server_lock(const char* path);
int write_lock_vix_builder_server_lock(const char* path);
// As the write lock, failing at once (-1) when another holder has the file.
int try_write_lock_vix_builder_server_lock(const char* path);
// Closes the descriptor, which drops its lock. -1 is ignored.
void unlock_vix_builder_server_lock(int fd);
// Opens path for reading and closes it again; answers 0.
int test_lock_vix_builder_server_lock(const char* path);
// Creates the folder path, retrying every 100 ms while it exists (EEXIST),
// at most attempts times; any other failure ends the wait at once. 1 when
// it was created, else 0 after raising code 0 "can't take the lock %s\n".
int dir_lock_vix_builder_server_lock(const char* path, uint32_t attempts);
void dir_unlock_vix_builder_server_lock(const char* path);
// The command lock of a prefix (path "P.lock"): opens path (created 0600,
// never through a symbolic link) and takes an exclusive lock on it,
// retrying every 100 ms only while another holder has it, at most attempts
// times, and giving up once *stop (may be null) is not 0. The descriptor
// that holds the lock, or -1 after raising code 0 "can't take the lock
// %s\n" (held by another command all along) or "can't open the lock %s\n"
// (any other failure, at once). The holder's process id is written into
// the file for the administrator's eyes only; the lock itself decides.
int command_lock_vix_builder_server_lock(const char* path, uint32_t attempts,
                                         const std::atomic<int>* stop);
// Drops the command lock (-1 ignored). The file stays.
void command_unlock_vix_builder_server_lock(int fd);
// The reader's side: a shared lock on the query-server file of prefix,
// tried at most attempts times, 100 ms apart. The descriptor, or -1 after
// raising code 0 "can't take the lock %s\n".
int lock_query_server_vix(const char* prefix, uint32_t attempts);

#endif  // MVIX_VIX_VIX_BUILDER_SERVER_LOCK_H
