// Removal of the host's temporary files when a signal stops the process.
//
// A job stopped with Ctrl-C (SIGINT), SIGTERM or SIGHUP, or whose log pipe
// was closed (SIGPIPE, as `qel run job | head` does), ends without running
// destructors, so the files that would have been removed at the end (the
// WORK library's file, an export's temporary file) are registered here and
// unlinked by the signal handler, which then ends the process by the same
// signal. Library files are never registered: SQLite's journal restores them
// when they are next opened.
//
// Thread-safety: registration is meant for the host's one thread; the
// handler reads the table with async-signal-safe calls only.
#pragma once

#include <string>

namespace qel {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE (a signal the
// process was started with ignored stays ignored, as a shell's background
// job wants it), and ignores SIGXFSZ, so that a write past the file size
// limit fails like a write to a full disk and is reported instead of killing
// the process.
// Called by qel's main only; library code installs no handler.
void install_stop_handlers();

// Registers a file to remove at a stop. Returns its slot, or -1 when the
// table (16 files) is full or the path is too long; the file is then not
// removed at a stop.
int remove_at_stop(const std::string& path);

// Forgets the slot that remove_at_stop returned (nothing for -1).
void forget_at_stop(int slot);

}  // namespace qel
