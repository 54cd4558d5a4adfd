// Replacing a stored object made of several files as a whole.
//
// An index is a set of files prefix + extension in one folder, and a reader
// must see the old set or the new one, never a mixture. Writers never write
// over the files of a set: they write the new files elsewhere in the same
// folder (usually in the staging folder of the prefix, prefix + ".staging/",
// that file_set_stage hands out), and the set is put in place by
// replace_files_as_one:
//  1. every new file is synced, then the folders that hold them;
//  2. a journal, prefix + ".replace", listing the renames and removals, is
//     written under a temporary name, synced and renamed into place, and the
//     folder synced;
//  3. the renames and removals are made, the folder synced, the journal
//     removed.
// A process killed during step 3 leaves the journal: the next opener
// (file_set_read_lock) or writer (file_set_stage) of the prefix completes it
// first. Every listed file is whole and synced, so completing it always
// rolls forward. A process killed before the journal was in place leaves the
// old set untouched; what it left in the staging folder is removed by the
// next writer.
//
// Step 3 runs under an exclusive lock (flock) on the folder of the prefix,
// which an opener takes shared while it opens the files, so an opener in
// another process or thread waits out the renames. A writer holds the lock
// file of its staging folder (".writer") exclusively from
// file_set_stage::begin to its end, so two writers of one prefix never share
// the folder; a staging folder whose lock nobody holds was left by a writer
// that died. The locks go with their
// descriptors (and with a killed process), and no lock file is left behind.
//
// Files are replaced by rename only, never truncated or rewritten in place,
// so a reader that holds the old files open or mapped goes on reading them
// whole after the replacement.
//
// Thread safety: the functions keep no shared state but the test hook; one
// object is used by one thread.
#ifndef MVSTD_FILE_SET_REPLACE_H
#define MVSTD_FILE_SET_REPLACE_H

#include <string>
#include <vector>

// One rename of a replacement: both paths in the folder of the prefix, or
// `from` in the prefix's staging folder.
struct file_move {
  std::string from;
  std::string to;
};

// Puts the files in place as one step for readers: every move (the
// source must exist) and every removal (a missing file is fine), journaled
// under prefix. Waits until no opener holds the prefix. 1, or 0 after raising
// code 0 (the old files are then all in place, unless the journal was
// written, when a later completion rolls forward).
int replace_files_as_one(const std::string& prefix, const std::vector<file_move>& moves,
                         const std::vector<std::string>& removals);

// Completes a replacement that a killed process left under prefix. 1 when
// none was pending or it was completed, 0 after raising code 0.
int finish_pending_replace(const std::string& prefix);

// An opener's hold on the files of prefix: completes a pending replacement,
// then holds the shared lock of its folder until destroyed. ok() is false
// (after a raise) when a pending replacement could not be completed; where
// the folder does not exist and nothing is pending the hold is empty and ok.
class file_set_read_lock {
 public:
  explicit file_set_read_lock(const std::string& prefix);
  ~file_set_read_lock();
  file_set_read_lock(const file_set_read_lock&) = delete;
  file_set_read_lock& operator=(const file_set_read_lock&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A writer's staging of a new set for prefix. begin() creates the folders
// of the prefix and the staging folder and locks it, completes a pending replacement, removes what
// a killed writer left in the staging folder and creates it (with the folders of the prefix). The
// writer then writes its files under prefix(), the staging prefix (prefix + ".staging/" + the
// prefix's last part), and commit() puts them in place. The staging folder and all in it go when
// the object is destroyed, whether committed or not.
class file_set_stage {
 public:
  explicit file_set_stage(std::string prefix);
  ~file_set_stage();
  file_set_stage(const file_set_stage&) = delete;
  file_set_stage& operator=(const file_set_stage&) = delete;

  // 1, or 0 after raising code 0 ("the index %s is being written by another
  // program\n" when another writer holds it).
  int begin();
  // Where the new files are written: prefix() + extension.
  const std::string& prefix() const { return stage_prefix_; }
  const std::string& target() const { return prefix_; }
  // Installs, for every extension of set, the staged file as target() +
  // extension; the target files of the extensions that were not staged are
  // removed, and so is every path of also_remove. Staged files of other
  // extensions (chunks, logs, work files) are dropped. 1, or 0 after raising
  // code 0 (the old set stays).
  int commit(const std::vector<std::string>& set, const std::vector<std::string>& also_remove = {});

 private:
  std::string prefix_, folder_, stage_prefix_;
  int fd_ = -1;
};

// The staging folder of prefix: prefix + ".staging".
std::string staging_folder_of(const std::string& prefix);

// For tests: hook(step) runs at each step of a stage and a replacement
// (steps count from 1 in the order they run), so that a test can stop a
// writer at any of them. Null removes the hook.
void set_file_set_replace_hook(void (*hook)(int step));

#endif  // MVSTD_FILE_SET_REPLACE_H
