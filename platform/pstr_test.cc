#include "platform/pstr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace kv {
namespace {

TEST(PStr, AppendStopsAt255) {
  PStr s = Str("AB");
  // Only 253 of the 300 fit after "AB"; an unchecked length of 302 would wrap to 46 in its byte.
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

namespace kv {
namespace {

TEST(PStr, AppendNumberWritesDecimalDigits) {
  const struct {
    uint32_t n;
    const char* text;
  } cases[] = {{0, "k0"}, {7, "k7"}, {1863, "k1863"}, {1000000, "k1000000"}, {4294967295u, "k4294967295"}};
  for (const auto& c : cases) {
    PStr s = Str("k");
    AppendNumber(&s, c.n);
    EXPECT_TRUE(Equal(s, c.text)) << c.n;
  }
  PStr full = Str(std::string(253, 'x').c_str());
  AppendNumber(&full, 12345);
  EXPECT_EQ(255, full.len);  // cut where the string ends
  EXPECT_EQ('2', full[254]);
}

}  // namespace
}  // namespace kv
