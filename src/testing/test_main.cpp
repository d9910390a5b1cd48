// Shared main of the test binaries.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Every statement the embedded engine translates from a learned shape is also translated as
  // written, and a difference fails the statement: the tests check each use of a template.
  setenv("QUILLON_SQLITE_SHAPE_CHECK", "on", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
