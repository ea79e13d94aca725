#include "platform/pc_keys.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The PC keyboard's numbers as its BIOS gives them, written out once from
// the keyboard's own table and never worked out from the header: a change
// to an enum that shifts a key fails here.
TEST(PcKeys, ScanCodesAreThePcKeyboards) {
  const struct {
    const char* key;
    int scan, golden;
  } keys[] = {
      {"Escape", kScanEscape, 1},      {"1", kScan1, 2},
      {"0", kScan0, 11},               {"Backspace", kScanBackspace, 14},
      {"Tab", kScanTab, 15},           {"Q", kScanQ, 16},
      {"P", kScanP, 25},               {"Enter", kScanEnter, 28},
      {"A", kScanA, 30},               {"L", kScanL, 38},
      {"Z", kScanZ, 44},               {"M", kScanM, 50},
      {"Slash", kScanSlash, 53},       {"Space", kScanSpace, 57},
      {"F1", kScanF1, 59},             {"F10", kScanF10, 68},
      {"Home", kScanHome, 71},         {"Up", kScanUp, 72},
      {"PgUp", kScanPgUp, 73},         {"Left", kScanLeft, 75},
      {"Right", kScanRight, 77},       {"End", kScanEnd, 79},
      {"Down", kScanDown, 80},         {"PgDn", kScanPgDn, 81},
      {"Insert", kScanInsert, 82},     {"Delete", kScanDelete, 83},
      {"Shift+F1", kScanShiftF1, 84},  {"Ctrl+F1", kScanCtrlF1, 94},
      {"Alt+F1", kScanAltF1, 104},     {"Ctrl+Left", kScanCtrlLeft, 115},
      {"Ctrl+Right", kScanCtrlRight, 116}, {"Ctrl+End", kScanCtrlEnd, 117},
      {"Ctrl+PgDn", kScanCtrlPgDn, 118},   {"Ctrl+Home", kScanCtrlHome, 119},
      {"Alt+1", kScanAlt1, 120},       {"Ctrl+PgUp", kScanCtrlPgUp, 132},
      {"F11", kScanF11, 133},          {"F12", kScanF12, 134},
      {"Shift+F11", kScanShiftF11, 135}, {"Ctrl+F11", kScanCtrlF11, 137},
      {"Alt+F11", kScanAltF11, 139},   {"Ctrl+Up", kScanCtrlUp, 141},
      {"Ctrl+Down", kScanCtrlDown, 145}, {"Ctrl+Insert", kScanCtrlInsert, 146},
      {"Ctrl+Delete", kScanCtrlDelete, 147}, {"Ctrl+Tab", kScanCtrlTab, 148},
      {"Alt+Home", kScanAltHome, 151}, {"Alt+Delete", kScanAltDelete, 163},
      {"Alt+Tab", kScanAltTab, 165},
  };
  for (const auto& k : keys) EXPECT_EQ(k.golden, k.scan) << k.key;
}

// The byte a DOS program reads for each key: the numbers the pages act on.
TEST(PcKeys, KeyCodesAreTheOnesDosGives) {
  const struct {
    const char* key;
    int code, golden;
  } keys[] = {
      {"Backspace", kKeyBackspace, 8}, {"Tab", kKeyTab, 9},
      {"Enter", kKeyEnter, 13},        {"Escape", kKeyEscape, 27},
      {"Shift+Tab", kKeyShiftTab, 143}, {"F1", kKeyF1, 187},
      {"F10", kKeyF10, 196},           {"Home", kKeyHome, 199},
      {"Up", kKeyUp, 200},             {"PgUp", kKeyPgUp, 201},
      {"Left", kKeyLeft, 203},         {"Right", kKeyRight, 205},
      {"End", kKeyEnd, 207},           {"Down", kKeyDown, 208},
      {"PgDn", kKeyPgDn, 209},         {"Insert", kKeyInsert, 210},
      {"Delete", kKeyDelete, 211},     {"Shift+F1", kKeyShiftF1, 212},
      {"Ctrl+F1", kKeyCtrlF1, 222},    {"Alt+F1", kKeyAltF1, 232},
      {"Ctrl+Left", kKeyCtrlLeft, 243}, {"Ctrl+Right", kKeyCtrlRight, 244},
      {"Ctrl+End", kKeyCtrlEnd, 245},  {"Ctrl+PgDn", kKeyCtrlPgDn, 246},
      {"Ctrl+Home", kKeyCtrlHome, 247}, {"Alt+1", kKeyAlt1, 248},
  };
  for (const auto& k : keys) EXPECT_EQ(k.golden, k.code) << k.key;
}

// A key word: scan code high, character low; an extended key reads as its
// scan code + 128, or 0 from scan code 128 on.
TEST(PcKeys, KeyWordsReadAsDosReadsThem) {
  EXPECT_EQ(0x1E61, KeyWord(30, 'a'));
  EXPECT_EQ('a', KeyCode(0x1E61));
  EXPECT_EQ(3, KeyCode(0x2E03));  // Ctrl+C: its character
  EXPECT_EQ(222, KeyCode(0x5E00));  // Ctrl+F1
  EXPECT_EQ(144, KeyCode(0x1000));  // Alt+Q
  EXPECT_EQ(255, KeyCode(0x7F00));
  EXPECT_EQ(0, KeyCode(0x8400));  // Ctrl+PgUp
  EXPECT_EQ(0, KeyCode(0x8600));  // F12
}

}  // namespace
}  // namespace kv
