#include "mvfs/fsobject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mvfs/fso_file.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "testing/recording_handler.h"

namespace {

// A minimal kind object: the engine object header and a release counter.
struct toy_kind {
  int32_t refcount;
  int32_t owner;
  int releases;
};

int toy_released_with_owner = -1;
void toy_release(void* kind, int32_t owner) {
  static_cast<toy_kind*>(kind)->releases++;
  toy_released_with_owner = owner;
}

int surfaces_freed = 0;
void toy_free_surface(FSOBJECT* fso) {
  ++surfaces_freed;
  mem_free(fso);
}

FSOBJECT* toy(toy_kind* k, uint32_t tag = FSO_AT_L13) {
  FSOBJECT* fso = new_fsobject();
  fso->underlying = k;
  fso->type = tag;
  fso->freeSurface = toy_free_surface;
  return fso;
}

TEST(FsObject, FreshRecordIsZero) {
  FSOBJECT* fso = new_fsobject();
  ASSERT_NE(fso, nullptr);
  EXPECT_EQ(fso->nb_states, 0u);
  EXPECT_EQ(fso->spaceDim, nullptr);
  EXPECT_EQ(fso->underlying, nullptr);
  free_fso(fso);  // no release slot: left alone
  mem_free(fso);
}

TEST(FsObject, ReleaseRule) {
  toy_kind k{0, 0, 0};
  // Count 1: freed whatever the owner.
  surfaces_freed = 0;
  FSOBJECT* a = toy(&k);
  a->refcount = 1;
  a->owner = 5;
  release_fso_default(a, 9, toy_release);
  EXPECT_EQ(k.releases, 1);
  EXPECT_EQ(toy_released_with_owner, 0);
  EXPECT_EQ(surfaces_freed, 1);

  // Count 3, other owner: nothing; own owner: decrement.
  FSOBJECT* b = toy(&k);
  b->refcount = 3;
  b->owner = 5;
  release_fso_default(b, 9, toy_release);
  EXPECT_EQ(b->refcount, 3);
  release_fso_default(b, 5, toy_release);
  EXPECT_EQ(b->refcount, 2);
  EXPECT_EQ(k.releases, 1);
  b->refcount = 0;
  release_fso_default(b, 9, toy_release);
  EXPECT_EQ(surfaces_freed, 2);
}

TEST(FsObject, FreeSurface) {
  vizev_testing::recording_handler rec;
  toy_kind k{2, 0, 0};
  surfaces_freed = 0;
  FSOBJECT* a = toy(&k);
  free_fso_surface(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(k.refcount, 1);
  EXPECT_EQ(surfaces_freed, 1);

  // AT_DIR_13 keeps its count in the second word.
  toy_kind d{0, 4, 0};
  FSOBJECT* b = toy(&d, FSO_AT_DIR_13);
  free_fso_surface(&b);
  EXPECT_EQ(d.owner, 3);

  // A lazy union's record is left alone; an unknown tag is an error.
  FSOBJECT* c = toy(&k, FSO_DYN_UNION);
  free_fso_surface(&c);
  EXPECT_NE(c, nullptr);
  c->type = 12345;
  free_fso_surface(&c);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown underlying object type (12345)\n"));
  EXPECT_NE(c, nullptr);
  mem_free(c);
}

fso_handle toy_first(FSOBJECT*, uint32_t) { return 1; }
fso_handle toy_next(FSOBJECT*, fso_handle) { return 0; }

TEST(FsObject, LegacyWalkWarnsOncePerFunction) {
  // The warning flags are process-wide and other tests of this program may
  // have used them up, so the check runs in a freshly started child process
  // (the threadsafe style re-executes the program instead of forking it).
  // The warning is a log line: the error handler sees nothing, so a host
  // step that walks a kind the legacy way does not end on it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vizev_testing::recording_handler rec;
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vizev_fso_logXXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back(0);
        int fd = mkstemp(name.data());
        if (fd < 0) std::exit(2);
        close(fd);
        open_log_file(name.data());
        FSOBJECT* fso = new_fsobject();
        fso->firstTrans = toy_first;
        fso->nextTrans = toy_next;
        bool ok = FSO_firstTrans(fso, 0, "a.cpp", 10) == 1u;
        ok = ok && FSO_firstTrans(fso, 0, "b.cpp", 20) == 1u;
        ok = ok && FSO_nextTrans(fso, 1, "c.cpp", 30) == 0u;
        ok = ok && rec.count(MV_WARNING) == 0u && rec.count(MV_ERROR) == 0u;
        close_log_file();
        std::string text;
        if (FILE* f = fopen(name.data(), "rb")) {
          char buf[512];
          size_t n;
          while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
          fclose(f);
        }
        unlink(name.data());
        ok = ok && text ==
                       "Using deprecated FSOBJECT function FSO_firstTrans at a.cpp:10. "
                       "Recommend using the extended FSOBJECT interface instead.\n"
                       "Using deprecated FSOBJECT function FSO_nextTrans at c.cpp:30. "
                       "Recommend using the extended FSOBJECT interface instead.\n";
        mem_free(fso);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FsoFile, UnknownTagsAreRefused) {
  vizev_testing::recording_handler rec;
  char bytes[8] = {};
  FILE* f = fmemopen(bytes, sizeof bytes, "rb");
  EXPECT_EQ(read_internal_fsobject(f, FSO_STR_FSO), nullptr);
  fclose(f);
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
  EXPECT_EQ(load_fsobject("/nonexistent/dir/x.fso"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/dir/x.fso: Cannot open file"));
}

}  // namespace
