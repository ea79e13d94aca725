// Test support for the pages: key sequences typed into the virtual PC, the
// fixtures that start the screen on it, and the page's fields and texts read
// back from the text buffer.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driver/fresh_start.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/screen_probe.h"

namespace kv {

// BIOS key words of the keys the pages take.
enum : uint16_t {
  kHome = KeyWord(kScanHome), kEnd = KeyWord(kScanEnd), kLeft = KeyWord(kScanLeft),
  kRight = KeyWord(kScanRight), kIns = KeyWord(kScanInsert), kDel = KeyWord(kScanDelete),
  kUp = KeyWord(kScanUp), kDown = KeyWord(kScanDown), kPgUp = KeyWord(kScanPgUp), kPgDn = KeyWord(kScanPgDn),
  kF1 = KeyWord(kScanF1), kF10 = KeyWord(kScanF10), kF11 = KeyWord(kScanF11),
  kBs = KeyWord(kScanBackspace, kKeyBackspace), kTab = KeyWord(kScanTab, kKeyTab), kCtrlC = KeyWord(kScanC, 3),
  kEnter = KeyWord(kScanEnter, kKeyEnter), kEsc = KeyWord(kScanEscape, kKeyEscape),
  kCtrlN = KeyWord(kScanN, kKeyCtrlN), kCtrlY = KeyWord(kScanY, kKeyCtrlY),
};

// A key sequence: typed text and single key words, in order.
struct Keys {
  std::vector<uint16_t> words;
  Keys(std::initializer_list<Keys> parts) {
    for (const Keys& k : parts) words.insert(words.end(), k.words.begin(), k.words.end());
  }
  Keys(const char* text) {
    for (const char* p = text; *p; ++p) words.push_back(static_cast<uint8_t>(*p));
  }
  Keys(uint16_t word) : words{word} {}
};

inline void PushKeys(VirtualPc& pc, const Keys& keys) {
  for (uint16_t w : keys.words) pc.PushKey(w);
}

inline std::string AsString(const PStr& p) { return std::string(p.s, p.len); }

// The text cut or filled with blanks to width, as a field or line shows it.
inline std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : text + std::string(width - text.size(), ' ');
}

inline bool Logged(const VirtualPc& pc, const std::string& line) {
  const auto& log = pc.log();
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The directory field of the release and install directory pages.
inline std::string DirectoryField() { return CellText(17, 12, 56); }
// The error line under the directory box.
inline std::string MessageLine() { return CellText(21, 5, 72); }

// A text a page shows at (row, col), all of it in one attribute.
struct ShownText {
  int row, col;
  uint8_t attr;
  const char* text;
};

template <size_t N>
void ExpectShown(const ShownText (&texts)[N]) {
  for (const ShownText& t : texts) {
    int len = static_cast<int>(std::strlen(t.text));
    EXPECT_EQ(t.text, CellText(t.row, t.col, len)) << t.row << "," << t.col;
    EXPECT_TRUE(AllAttr(t.row, t.col, len, t.attr)) << t.row << "," << t.col;
  }
}

// The screen kit and the display started as at program start.
inline void StartScreen() {
  KitInit();
  InitDisplay();
}

// One PC for the whole test; the screen is started before each case.
class OnePcTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScreen(); }
  VirtualPc pc;
};

// Each case on a PC of its own and on fresh globals, as if the program
// started again. The old PC goes first: its destructor puts back the `os` it
// found, which must not undo the new one.
class FreshPcTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  virtual void Reset() {
    pc.reset();
    ResetGlobals();
    pc.reset(new VirtualPc);
    StartScreen();
  }
  std::unique_ptr<VirtualPc> pc;
};

}  // namespace kv
