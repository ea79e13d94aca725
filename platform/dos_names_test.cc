#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// The spelling a directory search settles on, whatever order the directory
// lists its names in.
std::string Found(const std::vector<std::string>& names, const char* want) {
  const char* best = nullptr;
  for (const std::string& name : names) {
    if (!BetterSpelling(name.c_str(), want, best)) continue;
    best = name.c_str();
    if (name == want) break;
  }
  return best ? best : "";
}

TEST(DosNames, ExactSpellingWinsElseTheFirstInByteOrder) {
  struct Case {
    std::vector<std::string> names;
    const char* want;
    const char* found;
  } cases[] = {
      {{"kv.exe"}, "KV.EXE", "kv.exe"},
      {{"kv.exe", "Kv.exe"}, "KV.EXE", "Kv.exe"},
      {{"Kv.exe", "kv.exe"}, "KV.EXE", "Kv.exe"},
      {{"kv.exe", "KV.EXE", "Kv.exe"}, "KV.EXE", "KV.EXE"},
      {{"Kv.exe", "KV.EXE", "kV.exe"}, "KV.EXE", "KV.EXE"},
      {{"kv.ex", "kv.exe2"}, "KV.EXE", ""},
      {{"\xC3\xA9.txt"}, "\xC3\x89.TXT", ""},  // é and É: only ASCII folds
      {{"{kv}"}, "[KV]", ""},                  // nor do the bytes beside the letters
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, Found(c.names, c.want)) << c.want << " among " << c.names.size();
}

}  // namespace
}  // namespace kv
