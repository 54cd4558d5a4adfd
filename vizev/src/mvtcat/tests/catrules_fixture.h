// Shared pieces of the category rule tests: a private folder with a word
// tokenizer-object file in it and a writer of small text files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtkzo/tokenizer_o.h"

namespace catrules_test {

struct files : ::testing::Test {
  catmatch::work_dir dir;
  std::string tokenizer_path;
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    set_verbose_build(0);
    tokenizer_path = dir.file("words.tkzo");
    tokenizer_o* t = catmatch_test::word_tokenizer();
    ASSERT_EQ(save_tokenizer_o(tokenizer_path.c_str(), t), 1);
    free_tokenizer_o(t, 0);
  }
  // Writes the lines (each ended by a line feed) to a file of the folder.
  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    std::string path = dir.file(name);
    EXPECT_TRUE(catmatch::write_lines(path.c_str(), "test", lines));
    return path;
  }
};

}  // namespace catrules_test
