#include "hosts/posix/terminfo_params.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(TerminfoParamsTest, NumbersOnlyAndWellFormed) {
  const struct {
    const char* cap;
    int count;
    bool taken;
  } cases[] = {
      {"\x1b[%p1%d q", 1, true},  // xterm's Ss
      {"\x1b[%p1%d@", 1, true},   // ich
      {"\x1b[%i%p1%d;%p2%dH", 2, true},
      {"\x1b[%p1%{1}%+%d q", 1, true},
      {"%?%p1%{8}%<%t\x1b[3%p1%dm%e\x1b[9%p1%{8}%-%dm%;", 1, true},
      {"%?%p1%t;1%;%?%p1%{2}%>%t;2%e;3%;", 1, true},
      {"%p1%'0'%+%c", 1, true},
      {"%p1%Pa%ga%d%PZ%gZ%:-3d%02x%.3o%X%%", 1, true},
      {"%p1%!%~%p1%A%p1%O%&%|%^%=%*%/%m%d", 1, true},
      {"plain", 0, true},
      {"", 0, true},
      {"\x1b[%p1%s q", 1, false},  // a string parameter: the number would be read as a pointer
      {"\x1b[%p1%s@", 1, false},
      {"%p1%l%d", 1, false},  // strlen of a string
      {"%p1%:-10s", 1, false},
      {"%p2%d", 1, false},  // a parameter that is not passed
      {"%p0%d", 1, false},
      {"%p", 1, false},
      {"%", 0, false},
      {"%p1%", 1, false},
      {"%p1%z", 1, false},  // no such operation
      {"%p1%5", 1, false},
      {"%'a", 0, false},
      {"%{12", 0, false},
      {"%P", 0, false},
      {"%g1", 0, false},
      {"%?%p1%t1", 1, false},  // a conditional that never closes
      {"%;", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TakesNumbers(c.cap, c.count), c.taken) << c.cap;
}

}  // namespace
}  // namespace kv
