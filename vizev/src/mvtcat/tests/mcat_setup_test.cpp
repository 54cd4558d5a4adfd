// Set-up and tear-down of the shared grammars by use count.
#include "mvtcat/concepts/mcat_setup.h"

#include <gtest/gtest.h>

#include "mvltk/parse_repository.h"
#include "mvltk/xml_reader.h"

namespace {

TEST(McatSetup, CountsUses) {
  ASSERT_EQ(get_parse_repository(), nullptr);
  term_mcat();  // nothing to drop: no failure
  EXPECT_EQ(get_parse_repository(), nullptr);
  init_mcat();
  init_mcat();
  term_mcat();
  EXPECT_NE(get_parse_repository(), nullptr);
  EXPECT_NE(get_xml_grammar_set(), nullptr);
  term_mcat();
  EXPECT_EQ(get_parse_repository(), nullptr);
  EXPECT_EQ(get_xml_grammar_set(), nullptr);
}

}  // namespace
