// A small test runner for the Windows host's own tests, which are built with
// mingw and run under wine, where no test library is at hand.
//
//   WIN_TEST(Names, RoundTrip) { WIN_EXPECT_EQ(3, Count()); }
#pragma once
#include <stdio.h>

namespace kvwin {

struct TestCase {
  const char* name;
  void (*run)();
  TestCase* next;
};

// Adds a case to the list that the runner goes through.
struct Registration {
  Registration(TestCase* test);
};

// Records a failed expectation of the case that runs.
void Fail(const char* file, int line, const char* what, long long got, long long want);

}  // namespace kvwin

#define WIN_TEST(group, name)                                                   \
  static void group##_##name();                                                 \
  static kvwin::TestCase group##_##name##_case = {#group "." #name, group##_##name, nullptr}; \
  static kvwin::Registration group##_##name##_reg(&group##_##name##_case);      \
  static void group##_##name()

#define WIN_EXPECT_EQ(want, got)                                                              \
  do {                                                                                        \
    long long want_ = static_cast<long long>(want), got_ = static_cast<long long>(got);       \
    if (want_ != got_) kvwin::Fail(__FILE__, __LINE__, #got, got_, want_);                    \
  } while (0)

#define WIN_EXPECT_TRUE(cond) WIN_EXPECT_EQ(1, (cond) ? 1 : 0)
