// The unit tests' main: every test starts on the globals of a program that
// has just started, whatever ran before it and in whatever order.
#include <gtest/gtest.h>
#include <stdio.h>

#include "driver/fresh_start.h"

namespace {

class FreshGlobals : public ::testing::EmptyTestEventListener {
  // Before the fixture is made, so that its virtual PC installs itself into
  // an empty `os`.
  void OnTestStart(const ::testing::TestInfo&) override { kv::ResetGlobals(); }

  // The brief printer keeps the seed to itself; a shuffled failure must be
  // repeatable.
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    if (GTEST_FLAG_GET(shuffle) && GTEST_FLAG_GET(brief))
      printf("Shuffled with seed %d: --gtest_shuffle --gtest_random_seed=%d repeats the order\n",
             unit.random_seed(), unit.random_seed());
    fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshGlobals);
  return RUN_ALL_TESTS();
}
