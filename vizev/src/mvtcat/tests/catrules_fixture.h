// Shared pieces of the category rule tests: a private folder with a word
// tokenizer-object file in it and a writer of small text files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/d_strings.h"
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
  // Saves, as a tokenizer file of the folder, a tokenizer whose pattern
  // matches the separators: its tokens are the texts between them.
  std::string separator_tokenizer(const std::string& name,
                                  const std::vector<std::string>& separators) {
    d_strings* list = new_d_strings(static_cast<uint32_t>(separators.size()) + 1);
    for (size_t i = 0; i < separators.size(); ++i)
      set_d_strings(list, static_cast<uint32_t>(i), separators[i].c_str());
    tokenizer* t = new_tokenizer_from_fpat(
        new_fpat_from_strings(static_cast<uint32_t>(separators.size()), list));
    free_d_strings(list, 0);
    std::string path = dir.file(name);
    EXPECT_EQ(save_tokenizer(path.c_str(), t), 1);
    free_tokenizer(t, 0);
    return path;
  }
  // Writes the lines (each ended by a line feed) to a file of the folder.
  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    std::string path = dir.file(name);
    EXPECT_TRUE(catmatch::write_lines(path.c_str(), "test", lines));
    return path;
  }
};

}  // namespace catrules_test
