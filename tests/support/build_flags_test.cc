// The tests are compiled with the usual freedoms, not with the installer's
// lean flags that kvcore keeps to itself: at -Oz, GCC 14 with the
// sanitizers does not even link std::filesystem. (Type information is the
// one thing they do without: they derive from kvcore's classes.)
#include <gtest/gtest.h>

namespace kvtest {
namespace {

TEST(BuildFlags, TestCodeIsNotCompiledLean) {
#ifdef __OPTIMIZE_SIZE__
  ADD_FAILURE() << "the tests are compiled for size (-Os or -Oz)";
#endif
#ifndef __cpp_exceptions
  ADD_FAILURE() << "the tests are compiled without exceptions";
#endif
}

}  // namespace
}  // namespace kvtest
