// Tests of the operating-system utilities and the segment pool.
#include "mvstd/os_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/segment_pool.h"
#include "testing/recording_handler.h"

namespace fs = std::filesystem;

namespace {

// A private directory under the temporary folder, removed at the end.
struct temp_tree {
  fs::path root;
  // mkdtemp fills in the X characters in place, so it needs a writable, null-terminated copy of
  // the template. It creates the directory under a name not yet in use, which lets several runs
  // work side by side.
  temp_tree() {
    std::string tmpl = (fs::temp_directory_path() / "os_util_test_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    root = mkdtemp(buf.data());
  }
  ~temp_tree() {
    std::error_code ec;
    // The error_code form is used because a throwing removal inside a destructor could end the
    // process.
    fs::remove_all(root, ec);
  }
  // Returns a new string, so a caller that needs a C string for longer than one statement must
  // keep the result in a variable.
  std::string operator/(const std::string& rel) const { return (root / rel).string(); }
};

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(NextPrime, Edges) {
  struct {
    // The result is the first table entry above n, not equal to it: 10 gives 11, but 11 gives 19.
    // The last entry, 13845163, is the exception and is returned for itself and for anything
    // larger.
    uint32_t n, want;
  } rows[] = {{0, 11},
              {10, 11},
              {11, 19},
              {19, 37},
              {2777, 4177},
              {14057, 21089},
              {13845162, 13845163},
              {13845163, 13845163},
              {20000000, 13845163},
              {UINT32_MAX, 13845163}};
  for (auto r : rows) EXPECT_EQ(next_prime(r.n), r.want) << r.n;
  // Every entry is prime and the table is increasing.
  uint32_t prev = 0;
  // Walks the table by feeding each entry back in. The last entry returns itself, which makes p
  // equal to prev and ends the loop.
  for (uint32_t p = next_prime(0); p != prev; p = next_prime(p)) {
    // Trial division up to the square root; entries are below 14 million, so d * d cannot
    // overflow.
    for (uint32_t d = 2; d * d <= p; ++d) ASSERT_NE(p % d, 0u) << p;
    prev = p;
  }
}

TEST(StringSplit, StrtokSkipsEmptyStrsepKeepsThem) {
  // An array and not a literal, because the splitters write terminators into the text.
  char a[] = ",,a,,b";
  char* cur = nullptr;
  std::vector<std::string> got;
  for (char* t = strtok_reentrant(a, ",", &cur); t; t = strtok_reentrant(nullptr, ",", &cur))
    got.push_back(t);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  // The exhausted cursor is null, and a further call with it returns null again instead of reading
  // on.
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(strtok_reentrant(nullptr, ",", &cur), nullptr);

  char b[] = ",,a,,b";
  char* c = b;
  got.clear();
  for (char* t = strsep_reentrant(&c, ","); t; t = strsep_reentrant(&c, ",")) got.push_back(t);
  // Four separators always give five fields here, so the two leading commas yield two empty
  // strings and the double comma one more.
  EXPECT_EQ(got, (std::vector<std::string>{"", "", "a", "", "b"}));
  // The end pointer is left at the first character that is not part of the number.
  EXPECT_EQ(string_to_double("2.5x", &c), 2.5);
  EXPECT_EQ(*c, 'x');
  EXPECT_EQ(atof_string("-1e3"), -1000.0);
}

TEST(FileSize, SizesAndErrors) {
  temp_tree t;
  std::string p = t / "f";
  write_file(p, std::string(12345, 'x'));
  EXPECT_EQ(get_path_size(p.c_str()), 12345);
  FILE* fp = std::fopen(p.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(get_stream_size(fp), 12345);
  EXPECT_EQ(get_file_size(fileno(fp)), 12345);
  std::fclose(fp);

  // Installed before the failing calls because the default handler ends the process on MV_ERROR.
  vizev_testing::recording_handler rec;
  std::string missing = t / "missing";
  // A failure gives 0, the same as an empty file, so the raised error is the sole sign of it.
  EXPECT_EQ(get_path_size(missing.c_str()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, missing + ": stat() error\n"));
  EXPECT_EQ(get_file_size(-1), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "fstat() error\n"));
}

TEST(FileSize, BeyondFourGigabytesIsNotTruncated) {
  temp_tree t;
  std::string p = t / "sparse";
  int fd = open(p.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  // The shift is done in off_t, as an int would overflow. The size is 5368709127; cut to 32 bits
  // it would read 1073741831, which the checks below would catch.
  const off_t big = (off_t{5} << 30) + 7;
  // Extending with ftruncate leaves a hole, so the file takes almost no disk space where holes are
  // supported.
  if (ftruncate(fd, big) != 0) {
    close(fd);
    GTEST_SKIP() << "file system without sparse files";
  }
  EXPECT_EQ(get_file_size(fd), big);
  close(fd);
  EXPECT_EQ(get_path_size(p.c_str()), big);
}

TEST(Directories, MkdirAllComponentsAndStatus) {
  temp_tree t;
  std::string abc = t / "a/b/c";
  // The last argument chooses whether missing parents are made; with 0 just the final component is
  // tried.
  EXPECT_EQ(mkdir_path_status(abc.c_str(), 0700, 0), -1);  // a/b missing
  // mkdir_path does not report this failure, so a caller that must know whether the directory was
  // made needs mkdir_path_status.
  EXPECT_EQ(mkdir_path(abc.c_str(), 0700, 0), 0);          // still 0
  EXPECT_FALSE(fs::exists(abc));
  EXPECT_EQ(mkdir_path_status(abc.c_str(), 0700, 1), 0);
  EXPECT_TRUE(fs::is_directory(t / "a/b"));
  EXPECT_TRUE(fs::is_directory(abc));
  // An existing directory counts as a failure even when parents may be created.
  EXPECT_EQ(mkdir_path_status(abc.c_str(), 0700, 1), -1);  // exists already
  // Windows-form separators are accepted.
  std::string win = t.root.string() + "\\x\\y";
  EXPECT_EQ(mkdir_path_keep_mask(win.c_str(), 1), 0);
  EXPECT_TRUE(fs::is_directory(t / "x/y"));
  std::string file = t / "p/q/file.txt";
  // The last component is taken as a file name: p and q are made, file.txt is not.
  mkdir_parent_path(file.c_str());
  EXPECT_TRUE(fs::is_directory(t / "p/q"));
  EXPECT_FALSE(fs::exists(file));
}

TEST(Directories, ModeRespectsTheMaskWhichIsNeverChanged) {
  temp_tree t;
  mode_t old = umask(022);
  std::string d = t / "m";
  EXPECT_EQ(mkdir_path_status(d.c_str(), 0777, 1), 0);
  // umask can be read just by setting it, so this one call restores the old mask and returns the
  // one that was in force.
  mode_t now = umask(old);
  EXPECT_EQ(now, mode_t{022});  // untouched
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  // 0777 less the mask 022 leaves 0755.
  EXPECT_EQ(st.st_mode & 0777, mode_t{0755});
}

// A saved file that is new gets 0666 less the mask, as files made with
// fopen do, so that resources are readable by others where the mask says
// so; a file that is replaced keeps its own mode.
TEST(CheckedSave, NewFilesHonourTheMaskReplacedOnesKeepTheirMode) {
  temp_tree t;
  struct {
    // Each expected mode is 0666 with the mask bits cleared, for example 0666 less 022 is 0644.
    mode_t mask, expected;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    const std::string path = t / ("f" + std::to_string(c.mask));
    const mode_t old = umask(c.mask);
    {
      // The inner scope ends the save before the mask is put back, so the mask under test applies
      // for its whole life.
      checked_save save(path.c_str());
      ASSERT_NE(save.stream(), nullptr);
      fputs("x", save.stream());
      EXPECT_EQ(save.commit(), 1);
    }
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.mask;
  }
  const std::string kept = t / "kept";
  write_file(kept, "old");
  // 0640 differs from the three modes above, and chmod is not subject to the mask, so the check
  // below can tell a kept mode from a fresh one.
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  {
    checked_save save(kept.c_str());
    ASSERT_NE(save.stream(), nullptr);
    fputs("new", save.stream());
    EXPECT_EQ(save.commit(), 1);
  }
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, mode_t{0640});
  std::ifstream in(kept);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
}

TEST(Directories, RecursiveRemovalNeverFollowsLinks) {
  temp_tree t;
  // A tree with files and subdirectories, and links to an outside directory
  // and file that must survive.
  fs::create_directories(t / "outside/keep");
  write_file(t / "outside/keep/precious", "x");
  fs::create_directories(t / "tree/sub/deeper");
  write_file(t / "tree/f1", "1");
  write_file(t / "tree/sub/f2", "2");
  write_file(t / "tree/sub/deeper/f3", "3");
  // The links sit at two depths, one to a directory and one to a file. Following either would
  // delete precious; removing the links themselves leaves it.
  fs::create_directory_symlink(t / "outside/keep", t / "tree/sub/link_dir");
  fs::create_symlink(t / "outside/keep/precious", t / "tree/link_file");
  std::string tree = t / "tree";
  EXPECT_EQ(remove_dir(tree.c_str(), 1), 0);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(t / "outside/keep/precious"));

  // A link to a directory is not a directory to remove.
  fs::create_directory_symlink(t / "outside", t / "ln");
  std::string ln = t / "ln";
  // The same rule holds at the top: a link given as the path is refused, even though its target is
  // a directory.
  EXPECT_EQ(remove_dir(ln.c_str(), 1), -1);
  EXPECT_TRUE(fs::exists(t / "outside/keep/precious"));

  std::string f = t / "plain";
  write_file(f, "x");
  EXPECT_EQ(remove_dir(f.c_str(), 1), -1);
  EXPECT_EQ(remove_dir(f.c_str(), 0), -1);
  std::string missing = t / "missing";
  EXPECT_EQ(remove_dir(missing.c_str(), 1), -1);
  // Non-recursive removal of a non-empty directory fails and keeps it.
  std::string outside = t / "outside";
  EXPECT_LT(remove_dir(outside.c_str(), 0), 0);
  EXPECT_TRUE(fs::exists(outside));
}

TEST(Locks, SharedFailsAtOnceWhileAnotherProcessHoldsExclusive) {
  temp_tree t;
  std::string p = t / "lock";
  write_file(p, "data");
  int fd = open(p.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lock_file(fd, LOCK_FILE_EXCLUSIVE), 0);
  // The two pipes fix the order of events: ready tells the parent that the child has tried its
  // locks, done tells the child that the parent has unlocked.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened anew, because the inherited fd refers to the same open file description as the
    // parent's and would not stand for an independent holder.
    int cfd = open(p.c_str(), O_RDWR);
    int shared_now = lock_file(cfd, LOCK_FILE_SHARED | LOCK_FILE_NOWAIT);
    int excl_now = lock_file(cfd, LOCK_FILE_EXCLUSIVE | LOCK_FILE_NOWAIT);
    // One bit per refused request: 1 for shared, 2 for exclusive, so 3 means both failed.
    char r = static_cast<char>((shared_now == -1 ? 1 : 0) | (excl_now == -1 ? 2 : 0));
    (void)!write(ready[1], &r, 1);
    char go;
    (void)!read(done[0], &go, 1);                  // the parent has unlocked
    int after = lock_file(cfd, LOCK_FILE_SHARED);  // waits at most until then
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(after == 0 ? 0 : 3);
  }
  char r = 0;
  // Blocks until the child has made both attempts; unlocking before this read could let them
  // succeed.
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  EXPECT_EQ(r, 3) << "both non-waiting requests must fail while the exclusive lock is held";
  // Must come before the write to done, since the child takes that byte to mean the lock is gone.
  EXPECT_EQ(unlock_file(fd), 0);
  char go = 1;
  ASSERT_EQ(write(done[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fd);
  for (int f : {ready[0], ready[1], done[0], done[1]}) close(f);

  // Two shared locks coexist (two open descriptions in one process).
  int a = open(p.c_str(), O_RDONLY), b = open(p.c_str(), O_RDONLY);
  // The stream now owns descriptor a, so fclose closes it and there is no separate close.
  FILE* fa = fdopen(a, "rb");
  EXPECT_EQ(lock_stream(fa, LOCK_FILE_SHARED | LOCK_FILE_NOWAIT), 0);
  EXPECT_EQ(lock_file(b, LOCK_FILE_SHARED | LOCK_FILE_NOWAIT), 0);
  EXPECT_EQ(unlock_stream(fa), 0);
  std::fclose(fa);
  close(b);
  EXPECT_EQ(lock_file(-1, LOCK_FILE_SHARED), -1);
}

TEST(Time, SleepHasAFloorOfOneHundredMilliseconds) {
  auto t0 = std::chrono::steady_clock::now();
  sleep_us(10);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // A request of 10 microseconds still waits about 100 milliseconds. The bound is 99 because the
  // conversion to whole milliseconds cuts off the fraction.
  EXPECT_GE(ms, 99);
  double now = get_time_seconds();
  EXPECT_GT(now, 1.7e9);
  EXPECT_EQ(std::round(now * 1000), now * 1000);  // millisecond resolution
}

TEST(LogFile, OpenOnceAppendAndClose) {
  temp_tree t;
  log_line("nowhere");  // no log: nothing happens
  std::string first = t / "first.log", second = t / "second.log";
  ASSERT_EQ(open_log_file(first.c_str()), 1);
  // Returns 1 although the second path is ignored, so the result means that a log is open, not
  // that it is this one.
  EXPECT_EQ(open_log_file(second.c_str()), 1);  // keeps the first
  log_line("one");
  // log_line adds the newline itself, log_printf writes just what the format says.
  log_printf("%d-%s\n", 2, "two");
  close_log_file();
  log_line("after close");
  std::ifstream in(first);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "one\n2-two\n");
  EXPECT_FALSE(fs::exists(second));
}

TEST(SegmentPool, ArenaClassesAndFreeLists) {
  // Block sizes in rising order, closed by MV_END.
  const uint32_t classes[] = {8, 24, MV_END};
  segment_pool* p = new_segment_pool(100, classes);
  ASSERT_NE(p, nullptr);
  void* a = segment_pool_alloc(p, 20);
  void* b = segment_pool_alloc(p, 20);
  void* c = segment_pool_alloc(p, 20);
  ASSERT_TRUE(a && b && c);
  // A request of 20 is served from the 24-byte class and takes 8 bytes more for bookkeeping, so
  // three blocks use 3 * 32 = 96 of the 100 bytes.
  EXPECT_EQ(p->used, 96u);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 32);
  EXPECT_EQ(segment_pool_alloc(p, 20), nullptr);  // 4 bytes left
  segment_pool_free(p, b);
  EXPECT_EQ(segment_pool_alloc(p, 17), b);        // the freed block comes back
  EXPECT_EQ(segment_pool_alloc(p, 30), nullptr);  // no class large enough
  segment_pool_free(p, a);
  segment_pool_free(p, c);
  // Each class keeps its free blocks as a stack: a was freed first and c last, so c is taken and a
  // stays free.
  EXPECT_EQ(segment_pool_alloc(p, 24), c);  // freed last, taken first
  char* out = nullptr;
  size_t n = 0;
  FILE* mem = open_memstream(&out, &n);
  print_segment_pool(mem, p);
  // The text and its length are final once the stream is closed; the buffer then belongs to the
  // test and is released with free.
  std::fclose(mem);
  // The printed number is the count of free blocks in the class: none of 8 bytes, and block a of
  // 24 bytes.
  EXPECT_STREQ(out,
               "2 SEGMENTS.\nSEGMENT 0: BLOCK_SIZE=8 FIRST_FREE_POS0\n"
               "SEGMENT 1: BLOCK_SIZE=24 FIRST_FREE_POS1\n");
  std::free(out);
  // A foreign owner frees nothing; many frees grow the free list.
  free_segment_pool(p, 5);
  free_segment_pool(p, 0);

  const uint32_t one[] = {8, MV_END};
  // An 8-byte block takes 16 bytes with its bookkeeping, so the arena holds exactly 300 of them.
  segment_pool* q = new_segment_pool(16 * 300, one);
  std::vector<void*> blocks;
  while (void* x = segment_pool_alloc(q, 1)) blocks.push_back(x);
  EXPECT_EQ(blocks.size(), 300u);
  for (void* x : blocks) segment_pool_free(q, x);
  EXPECT_EQ(q->free_counts[0], 300u);
  free_segment_pool(q, 0);
}
