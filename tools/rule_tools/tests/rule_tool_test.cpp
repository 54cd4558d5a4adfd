#include <gtest/gtest.h>
TEST(RuleTool, Placeholder) {}
