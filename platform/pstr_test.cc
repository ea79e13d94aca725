#include "platform/pstr.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace kv {
namespace {

TEST(PStr, AppendStopsAt255) {
  PStr s = Str("AB");
  for (int i = 0; i < 300; ++i) AppendChar(&s, 'x');
  EXPECT_EQ(255, s.len);
  EXPECT_EQ('A', s[0]);
  EXPECT_TRUE(Equal(Str("KV"), "KV"));
  EXPECT_FALSE(Equal(Str("KV"), "KVX"));
}

TEST(PStr, IndexOfIsTheFirstPlaceOrMinusOne) {
  struct Case {
    const char* text;
    char c;
    int index;
  } cases[] = {{"~ABCD", '~', 0}, {"abcab", 'b', 1}, {"abc", 'c', 2}, {"abc", 'x', -1}, {"", 'a', -1},
               {"abc", 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(IndexOf(c.text, c.c), c.index) << c.text << " " << c.c;
}

TEST(Cp437, RoundTripsEveryGlyph) {
  for (int i = 1; i < 256; ++i) {
    char utf8[4];
    uint32_t cp = 0;
    int n = EncodeUtf8(Cp437ToUnicode(i), utf8);
    ASSERT_EQ(n, DecodeUtf8(utf8, n, &cp));
    EXPECT_EQ(i, UnicodeToCp437(cp)) << i;
  }
  EXPECT_EQ(0xE1, UnicodeToCp437(0xDF));    // ß
  EXPECT_EQ(0xFF, UnicodeToCp437(0xA0));    // no-break space
  EXPECT_EQ(0, UnicodeToCp437(0x20AC));     // the euro sign is not there
}

}  // namespace
}  // namespace kv
