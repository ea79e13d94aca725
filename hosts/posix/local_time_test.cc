#include "hosts/posix/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

const char kZoneFolder[] = "/usr/share/zoneinfo";

// TZ as the case sets it, put back afterwards, and the C library told.
class TzVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = getenv("TZ");
    had_ = v != nullptr;
    if (v) saved_ = v;
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void SetTz(const char* tz) {
    if (tz) setenv("TZ", tz, 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_;
  std::string saved_;
};

int64_t LibraryMktime(const CivilTime& c) {
  struct tm t = {};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The dates compared: the release's own, and noon of two days a month
// (zones change their clocks at night) over the years a 32-bit time holds.
std::vector<CivilTime> Dates() {
  // 29 March 1992 02:30 was skipped in most of Europe.
  std::vector<CivilTime> dates = {{1992, 5, 29, 17, 0, 0}, {1992, 3, 29, 2, 30, 0}};
  for (int year = 1970; year <= 2037; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day : {1, 15}) dates.push_back({year, month, day, 12, 0, 0});
  return dates;
}

std::string Show(const CivilTime& c) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

// The differences from the C library under `tz`, at most a few shown.
int CompareWithLibrary(const char* tz, const std::vector<CivilTime>& dates) {
  static Zone zone;
  LoadZone(tz, &zone);
  int differences = 0;
  for (const CivilTime& c : dates) {
    int64_t ours = ToUtc(zone, c), theirs = LibraryMktime(c);
    if (ours != theirs && ++differences <= 3) {
      ADD_FAILURE() << "TZ=" << (tz ? tz : "(unset)") << " " << Show(c) << ": " << ours << " against the C library's "
                    << theirs;
    }
  }
  return differences;
}

bool IsZoneFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "TZif", 4) == 0;
}

TEST_F(TzVariable, EveryZoneOfTheSystemAnswersAsTheCLibrary) {
  std::vector<CivilTime> dates = Dates();
  int zones = 0, failed = 0;
  // The "right" zones count leap seconds, which the installer does not.
  for (auto& entry : std::filesystem::recursive_directory_iterator(kZoneFolder)) {
    std::string name = entry.path().string().substr(sizeof kZoneFolder);
    if (!entry.is_regular_file() || name.rfind("right/", 0) == 0 || !IsZoneFile(entry.path())) continue;
    SetTz(name.c_str());
    ++zones;
    if (CompareWithLibrary(name.c_str(), dates)) ++failed;
  }
  EXPECT_GT(zones, 300) << "too few zone files in " << kZoneFolder;
  EXPECT_EQ(0, failed) << "of " << zones << " zones";
}

TEST_F(TzVariable, TheFormsOfTzAnswerAsTheCLibrary) {
  const char* cases[] = {
      nullptr,  // /etc/localtime
      "",       // UTC
      ":",      // /etc/localtime
      "Europe/Berlin",
      ":Australia/Sydney",
      ":/usr/share/zoneinfo/America/Sao_Paulo",
      "/usr/share/zoneinfo/Asia/Kolkata",
      "Nowhere/Land",  // neither a file nor a rule: UTC
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "XST5XDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<+0330>-3:30",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
      "IST-2IDT,M3.4.4/26,M10.5.0",
      "XST3YST,J60,J300/1:30",
      "XST3YST2:30,59,299/25",
      "EST5EDT,0/0,J365/25",  // daylight-saving time all year
      "UTC0",
      "XST-5:45:30",
  };
  std::vector<CivilTime> dates = Dates();
  for (const char* tz : cases) {
    SetTz(tz);
    EXPECT_EQ(0, CompareWithLibrary(tz, dates)) << (tz ? tz : "(unset)");
  }
}

// The rule left out: the United States' since 2007, where the C library
// takes the older years from a zone file of its own.
TEST_F(TzVariable, ARuleLeftOutIsTheCLibrarysOwn) {
  std::vector<CivilTime> dates;
  for (const CivilTime& c : Dates())
    if (c.year >= 2007) dates.push_back(c);
  SetTz("XST5XDT");
  EXPECT_EQ(0, CompareWithLibrary("XST5XDT", dates));
}

TEST(ZoneRule, MalformedRulesAreRefused) {
  const char* cases[] = {
      "",         "CE-1",      "CET",        "CET-",         "CET-1CE",       "CET-1CEST,M3.5.0",
      "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
      "CET-1CEST,J0,J100",         "CET-1CEST,366,100",         "CET-1CEST,M3.5.0/168,M10.5.0",
      "CET-168",  "<CE-1",     "<>-1",       "CET-1:60",     "CET-1CEST,M3.5.0,M10.5.0x",
  };
  ZoneRule rule;
  for (const char* text : cases) EXPECT_FALSE(ParseZoneRule(text, &rule)) << text;
}

TEST(ZoneRule, TheDaysOfARule) {
  ZoneRule rule;
  ASSERT_TRUE(ParseZoneRule("CET-1CEST,M3.5.0,M10.5.0/3", &rule));
  // 1992 by this rule: summer time from 29 March to 25 October, 01:00 UTC both.
  const int64_t start = DaysFromCivil(1992, 3, 29) * 86400 + 3600;
  const int64_t end = DaysFromCivil(1992, 10, 25) * 86400 + 3600;
  EXPECT_EQ(3600, RuleOffset(rule, start - 1));
  EXPECT_EQ(7200, RuleOffset(rule, start));
  EXPECT_EQ(7200, RuleOffset(rule, end - 1));
  EXPECT_EQ(3600, RuleOffset(rule, end));
}

// A zone file put together byte by byte: a header, the data of one block.
struct ZoneFile {
  std::string bytes;
  void Be32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
  }
  void Be64(int64_t v) {
    Be32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    Be32(static_cast<uint32_t>(v));
  }
  void Header(char version, uint32_t times, uint32_t types, uint32_t chars) {
    bytes += "TZif";
    bytes += version;
    bytes += std::string(15, '\0');
    for (uint32_t count : {0u, 0u, 0u, times, types, chars}) Be32(count);
  }
  void Type(int32_t offset, bool daylight) {
    Be32(static_cast<uint32_t>(offset));
    bytes += static_cast<char>(daylight);
    bytes += '\0';
  }
};

bool Take(const std::string& bytes, Zone* zone) {
  std::memcpy(zone->file, bytes.data(), bytes.size());
  return TakeZoneFile(bytes.size(), zone);
}

// A version 2 file as the slim zone files are: one type, no transitions
// in the 32-bit block, the transitions of the 64-bit block, then the rule.
std::string SlimZone() {
  ZoneFile f;
  f.Header('2', 0, 1, 4);
  f.Type(3600, false);
  f.bytes += std::string("CET", 4);
  f.Header('2', 2, 2, 9);
  f.Be64(-1000000000);
  f.Be64(0);
  f.bytes += std::string("\1\0", 2);
  f.Type(3600, false);
  f.Type(7200, true);
  f.bytes += std::string("CET\0CEST", 9);
  f.bytes += "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
  return f.bytes;
}

TEST(ZoneFile, AVersion2FileTakesItsRuleAfterTheLastTransition) {
  static Zone zone;
  ASSERT_TRUE(Take(SlimZone(), &zone));
  EXPECT_EQ(3600, UtcOffset(zone, -2000000000));  // before the first: standard time
  EXPECT_EQ(7200, UtcOffset(zone, -1000000000));
  EXPECT_EQ(7200, UtcOffset(zone, -1));
  EXPECT_EQ(DaysFromCivil(1992, 5, 29) * 86400 + 15 * 3600, ToUtc(zone, {1992, 5, 29, 17, 0, 0}));
  EXPECT_EQ(3600, UtcOffset(zone, DaysFromCivil(1992, 1, 1) * 86400));
}

TEST(ZoneFile, BrokenFilesAreRefused) {
  const std::string good = SlimZone();
  ASSERT_TRUE([&] {
    static Zone zone;
    return Take(good, &zone);
  }());
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (size_t cut : {0ul, 4ul, 43ul, 44ul, 58ul, 100ul}) cases.push_back({"cut short", good.substr(0, cut)});
  std::string bytes = good;
  bytes[0] = 'X';
  cases.push_back({"not TZif", bytes});
  ZoneFile f;
  f.Header('1', 1, 1, 4);
  f.Be32(0);
  f.bytes += '\1';  // a type index beyond the types
  f.Type(0, false);
  f.bytes += std::string("UTC", 4);
  cases.push_back({"a type index beyond the types", f.bytes});
  ZoneFile none;
  none.Header('1', 0, 0, 0);
  cases.push_back({"no type", none.bytes});
  ZoneFile huge;
  huge.Header('1', 0xffffffffu, 1, 0xffffffffu);
  huge.Type(0, false);
  cases.push_back({"counts beyond the file", huge.bytes});
  static Zone zone;
  for (const Case& c : cases) {
    EXPECT_FALSE(Take(c.bytes, &zone)) << c.what;
    EXPECT_EQ(0, UtcOffset(zone, 0)) << c.what << ": a refused file must leave UTC";
  }
}

TEST_F(TzVariable, AFifoOrAFolderAsTheZoneIsUtcAndNeverBlocks) {
  kvtest::TempDir dir("zone");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  static Zone zone;
  for (std::string tz : {":" + (dir / "fifo"), ":" + dir.path()}) {
    LoadZone(tz.c_str(), &zone);
    EXPECT_EQ(0, UtcOffset(zone, 0)) << tz;
  }
}

}  // namespace
}  // namespace kv
