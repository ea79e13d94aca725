#include "hosts/posix/terminfo_params.h"

#include <string.h>

#include <gtest/gtest.h>

#include <string>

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

namespace kv {
namespace {

// As tiparm formats them (each checked against libtinfo 6.4): the strings
// of real entries, printf's flags, and curses's own ways with %c of 0, a
// second %i, termcap strings without %p and a stack that runs dry or over.
TEST(TerminfoParamsTest, FormatsAsCursesDoes) {
  const struct {
    const char* cap;
    int params[2];
    const char* text;
  } cases[] = {
      {"\x1b[%p1%d q", {4}, "\x1b[4 q"},  // Ss
      {"\x1b[%p1%d@", {1}, "\x1b[1@"},    // ich
      {"\x1b[%i%p1%d;%p2%dH", {5, 10}, "\x1b[6;11H"},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {1}, "\x1b[31m"},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {9}, "\x1b[91m"},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200}, "\x1b[38;5;200m"},
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", {5, 10}, "\x1b=%*"},
      {"%p1%c|%p1%{256}%/%d", {0}, "\200|0"},
      {"%p1%:-5d|%p1%:-05d|%p1%5.3d|%p1%#x|%p1%#o|%p1% d|%p1%.0d|%p1%03X", {5}, "5    |5    |  005|0x5|05| 5|5|005"},
      {"%p1%:-5d|%p1%02d|%p1%x|%p1%o", {-42}, "-42  |-42|ffffffd6|37777777726"},
      {"%i%i%p1%d;%p2%d", {5, 10}, "6;11"},
      {"%i%d;%d", {5, 10}, "11;6"},
      {"%d;%i%d", {5, 10}, "5;6"},
      {"%d;%d;%d", {5, 10}, "5;10;0"},
      {"%{7}%{0}%/%d%{7}%{0}%m%d%d", {0}, "000"},
      {"%p1%{2}%*%{1}%-%Pa%ga%ga%+%d", {3}, "10"},
      {"%p1%!%d%p1%~%d%p1%p2%A%d%p1%p2%O%d%p1%{6}%&%d%p1%{6}%|%d%p1%{6}%^%d%p1%{5}%=%d%p1%{6}%>%d", {5, 0}, "0-60147310"},
      {"%%%p1%?%t1%e%p1%?%t2%e3%;%;", {0}, "%3"},
      // A width or precision beyond curses's bound drops the conversion, however
      // many digits it has.
      {"%p1%20000d|%p1%99999999999d|%p1%.99999999999d|%p1%5d", {5}, "5|5|5|    5"},
  };
  for (const auto& c : cases) {
    char out[64];
    int length = FormatNumbers(c.cap, c.params, 2, out, sizeof out);
    EXPECT_EQ(std::string(out), c.text) << c.cap;
    EXPECT_EQ(length, int(strlen(c.text))) << c.cap;
  }
  // Cut to the room, NUL-terminated.
  char small[4];
  const int five[1] = {12345};
  EXPECT_EQ(FormatNumbers("%p1%d", five, 1, small, sizeof small), 3);
  EXPECT_STREQ(small, "123");
}

}  // namespace
}  // namespace kv
