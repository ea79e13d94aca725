// The test program links the installer's own primitives in place of the C
// library's, so these run the code that the Windows installer runs.
#include <stdio.h>
#include <string.h>

#include "hosts/windows/win_test.h"

namespace {

WIN_TEST(WinRuntime, TheFormatsOfTheInstallersMessages) {
  char line[80];
  int n = snprintf(line, sizeof line, "Insufficient disk space, an additional %lldk is required.", 1863LL);
  WIN_EXPECT_EQ(0, strcmp(line, "Insufficient disk space, an additional 1863k is required."));
  WIN_EXPECT_EQ(static_cast<long long>(strlen(line)), n);
  snprintf(line, sizeof line, "KVRL:%05lX%04X|%d|%u|%s|%c", 0x16E38UL, 0x42AU, -12, 4000000000U, "ab", 'z');
  WIN_EXPECT_EQ(0, strcmp(line, "KVRL:16E38042A|-12|4000000000|ab|z"));
  snprintf(line, sizeof line, "%lld", static_cast<long long>(-9223372036854775807LL - 1));
  WIN_EXPECT_EQ(0, strcmp(line, "-9223372036854775808"));
}

WIN_TEST(WinRuntime, ALongTextIsCutAndCounted) {
  char small[6] = "xxxxx";
  WIN_EXPECT_EQ(11, snprintf(small, sizeof small, "%s", "hello world"));
  WIN_EXPECT_EQ(0, strcmp(small, "hello"));
}

WIN_TEST(WinRuntime, MemoryPrimitives) {
  char text[16] = "abcdefghij";
  memmove(text + 2, text, 5);  // overlapping, forwards
  WIN_EXPECT_EQ(0, memcmp(text, "ababcdehij", 10));
  memmove(text, text + 3, 5);  // overlapping, backwards
  WIN_EXPECT_EQ(0, memcmp(text, "bcdehdehij", 10));
  memset(text, '-', 3);
  WIN_EXPECT_EQ(0, memcmp(text, "---ehdehij", 10));
  WIN_EXPECT_TRUE(memcmp("ab", "ac", 2) < 0);
  WIN_EXPECT_TRUE(memcmp("\xff", "\x01", 1) > 0);  // bytes compare unsigned
  WIN_EXPECT_EQ(10, strlen(text));
}

}  // namespace
