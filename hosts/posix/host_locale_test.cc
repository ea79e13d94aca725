/*
 * Checks with tables of cases that a locale name is judged by its codeset and that the environment
 * variables are asked in a fixed order. The second part changes the real environment of the
 * process, so a fixture restores it around the test.
 */
#include "hosts/posix/host_locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace kv {
namespace {

TEST(HostLocale, TheCodesetNamesUtf8InAnySpelling) {
  // Near misses matter here: "UTF-8" has no dot before it, "en_US.utf" stops short, "en_US.UTF-88"
  // has a digit too many, and in "en_US@UTF-8" the text is a modifier.
  struct Case {
    const char* locale;
    bool utf8;
  } cases[] = {
      {"en_US.UTF-8", true},   {"C.utf8", true},          {"de_DE.Utf-8@euro", true}, {"C.UTF_8", true},
      {"en_US", false},        {"C", false},              {"POSIX", false},           {"", false},
      {"UTF-8", false},        {"de_DE.ISO-8859-1", false}, {"en_US.UTF-16", false},  {"en_US.utf", false},
      {"en_US.UTF-88", false}, {"en_US@UTF-8", false},    {"xx.UTF-8x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.utf8, NamesUtf8(c.locale)) << c.locale;
}

// The variables as the environment has them, put back afterwards.
class LocaleVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* v = getenv(kNames[i]);
      // Unset and empty are kept apart, so TearDown can remove a variable that was not there.
      had_[i] = v != nullptr;
      if (v) saved_[i] = v;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) setenv(kNames[i], saved_[i].c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  // Null removes a variable and "" sets it empty; both must be passed over.
  void Set(const char* all, const char* ctype, const char* lang) {
    const char* values[] = {all, ctype, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
  // In the order of Set's arguments.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  bool had_[3];
  std::string saved_[3];
};

TEST_F(LocaleVariables, TheFirstSetAndNotEmptyDecides) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "C", "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"en_GB.utf8", "C", "C", true},
      {nullptr, "", "C", false},
  };
  for (const Case& c : cases) {
    Set(c.all, c.ctype, c.lang);
    EXPECT_EQ(c.utf8, LocaleIsUtf8()) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                      << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace kv
