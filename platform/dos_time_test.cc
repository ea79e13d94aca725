#include "platform/dos_time.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The release's stamp as DOS packs it, and the first and last moments a
// DOS date holds, there and back (seconds in steps of two).
TEST(DosTime, PacksAndUnpacksAsDosDoes) {
  const struct {
    DosFields fields;
    uint16_t date, time;
  } cases[] = {
      {{1992, 5, 29, 17, 0, 0}, 0x18BD, 0x8800},
      {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9F, 0xBF7D},
  };
  for (const auto& c : cases) {
    DosStamp packed = PackDosStamp(c.fields);
    EXPECT_EQ(packed.date, c.date) << c.fields.year;
    EXPECT_EQ(packed.time, c.time) << c.fields.year;
    DosFields back = UnpackDosStamp(packed);
    EXPECT_EQ(back.year, c.fields.year);
    EXPECT_EQ(back.month, c.fields.month);
    EXPECT_EQ(back.day, c.fields.day);
    EXPECT_EQ(back.hour, c.fields.hour);
    EXPECT_EQ(back.minute, c.fields.minute);
    EXPECT_EQ(back.second, c.fields.second);
  }
  EXPECT_EQ(UnpackDosStamp(PackDosStamp({1992, 5, 29, 17, 0, 59})).second, 58);  // the odd second is lost
}

}  // namespace
}  // namespace kv
