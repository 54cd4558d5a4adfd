// A test fixture holding the chmap compiled at build time
// (<build>/resources/chmap.bin); tests skip when it was not built.
#ifndef MVCL_TESTS_CHMAP_FIXTURE_H
#define MVCL_TESTS_CHMAP_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "mvcl/chmap.h"
#include "mvuni/tests/encoding_test_util.h"

class BuiltChmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = enc_test::resource("chmap.bin");
    if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << path;
    m = load_chmap(path.c_str());
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    if (m) free_chmap(m, 0);
  }
  chmap* m = nullptr;
};

#endif  // MVCL_TESTS_CHMAP_FIXTURE_H
