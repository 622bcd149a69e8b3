#include <gtest/gtest.h>
TEST(EndToEnd, Placeholder) { GTEST_SKIP(); }
