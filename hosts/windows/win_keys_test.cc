#include "hosts/windows/win_keys.h"

#include "hosts/windows/win_test.h"
#include "platform/pc_keys.h"

namespace kv {
namespace {

const DWORD kShift = SHIFT_PRESSED, kCtrl = LEFT_CTRL_PRESSED, kAlt = LEFT_ALT_PRESSED;

// The console's scan codes for F11 and F12, the keyboard's own.
const WORD kConsoleScanF11 = 87, kConsoleScanF12 = 88;

KEY_EVENT_RECORD Key(WORD vk, WORD scan, WCHAR ch, DWORD state = 0) {
  KEY_EVENT_RECORD key = {};
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = vk;
  key.wVirtualScanCode = scan;
  key.uChar.UnicodeChar = ch;
  key.dwControlKeyState = state;
  return key;
}

struct Case {
  KEY_EVENT_RECORD key;
  int code;
};

void ExpectCodes(const Case* cases, int count) {
  for (int i = 0; i < count; ++i) {
    int got = DosKeyCode(cases[i].key);
    if (got != cases[i].code) printf("  case %d: vk %02X scan %02X\n", i, cases[i].key.wVirtualKeyCode, cases[i].key.wVirtualScanCode);
    WIN_EXPECT_EQ(cases[i].code, got);
  }
}

WIN_TEST(WinKeys, FunctionKeysWithEachModifier) {
  for (int n = 0; n < 10; ++n) {
    WORD vk = static_cast<WORD>(VK_F1 + n), scan = static_cast<WORD>(kScanF1 + n);
    Case cases[] = {
        {Key(vk, scan, 0), kKeyF1 + n},
        {Key(vk, scan, 0, kShift), kKeyShiftF1 + n},
        {Key(vk, scan, 0, kCtrl), kKeyCtrlF1 + n},
        {Key(vk, scan, 0, RIGHT_CTRL_PRESSED), kKeyCtrlF1 + n},
        {Key(vk, scan, 0, kAlt), kKeyAltF1 + n},
        {Key(vk, scan, 0, kAlt | kCtrl | kShift), kKeyAltF1 + n},  // Alt wins, as on the PC
    };
    ExpectCodes(cases, sizeof cases / sizeof *cases);
  }
  // F11 and F12 have scan codes of 128 and more.
  Case big[] = {
      {Key(VK_F11, kConsoleScanF11, 0), 0}, {Key(VK_F12, kConsoleScanF12, 0), 0},
      {Key(VK_F11, kConsoleScanF11, 0, kShift), 0}, {Key(VK_F12, kConsoleScanF12, 0, kAlt), 0},
  };
  ExpectCodes(big, sizeof big / sizeof *big);
}

WIN_TEST(WinKeys, CursorKeysPlainShiftedAndWithCtrl) {
  Case cases[] = {
      {Key(VK_HOME, kScanHome, 0), kKeyHome},     {Key(VK_UP, kScanUp, 0), kKeyUp},
      {Key(VK_PRIOR, kScanPgUp, 0), kKeyPgUp},    {Key(VK_LEFT, kScanLeft, 0), kKeyLeft},
      {Key(VK_RIGHT, kScanRight, 0), kKeyRight},  {Key(VK_END, kScanEnd, 0), kKeyEnd},
      {Key(VK_DOWN, kScanDown, 0), kKeyDown},     {Key(VK_NEXT, kScanPgDn, 0), kKeyPgDn},
      {Key(VK_INSERT, kScanInsert, 0), kKeyInsert}, {Key(VK_DELETE, kScanDelete, 0), kKeyDelete},
      // Shift with a cursor key, Insert or Delete is the plain key.
      {Key(VK_HOME, kScanHome, 0, kShift), kKeyHome}, {Key(VK_LEFT, kScanLeft, 0, kShift), kKeyLeft},
      {Key(VK_END, kScanEnd, 0, kShift), kKeyEnd},   {Key(VK_INSERT, kScanInsert, 0, kShift), kKeyInsert},
      {Key(VK_DELETE, kScanDelete, 0, kShift), kKeyDelete},
      {Key(VK_LEFT, kScanLeft, 0, kCtrl), kKeyCtrlLeft}, {Key(VK_RIGHT, kScanRight, 0, kCtrl), kKeyCtrlRight},
      {Key(VK_END, kScanEnd, 0, kCtrl), kKeyCtrlEnd},    {Key(VK_NEXT, kScanPgDn, 0, kCtrl), kKeyCtrlPgDn},
      {Key(VK_HOME, kScanHome, 0, kCtrl), kKeyCtrlHome}, {Key(VK_PRIOR, kScanPgUp, 0, kCtrl), 0},
      // The grey keys have the keypad's scan codes.
      {Key(VK_UP, kScanUp, 0, ENHANCED_KEY), kKeyUp},
      // No scan code (as some consoles give): the virtual key decides.
      {Key(VK_F10, 0, 0), kKeyF10}, {Key(VK_DELETE, 0, 0), kKeyDelete},
  };
  ExpectCodes(cases, sizeof cases / sizeof *cases);
}

WIN_TEST(WinKeys, AltLettersAreTheirScanCodes) {
  const char rows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int first_scan[] = {kScanQ, kScanA, kScanZ};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      char letter = rows[r][i];
      int scan = first_scan[r] + i;
      Case cases[] = {
          {Key(letter, scan, letter | 0x20, kAlt), scan + 128},
          {Key(letter, scan, letter, kAlt | kShift), scan + 128},
          {Key(letter, scan, letter | 0x20), letter | 0x20},
          {Key(letter, scan, letter & 0x1F, kCtrl), letter & 0x1F},
      };
      ExpectCodes(cases, sizeof cases / sizeof *cases);
    }
  }
  WIN_EXPECT_EQ(kScanQ + 128, DosKeyCode(Key('Q', kScanQ, 'q', kAlt)));
  WIN_EXPECT_EQ(kScanM + 128, DosKeyCode(Key('M', kScanM, 'm', RIGHT_ALT_PRESSED)));
  WIN_EXPECT_EQ(kKeyAlt1, DosKeyCode(Key('1', kScan1, '1', kAlt)));  // the digit row has codes of its own
}

WIN_TEST(WinKeys, KeysWithCharactersOfTheirOwn) {
  Case cases[] = {
      {Key(VK_RETURN, kScanEnter, kKeyEnter), kKeyEnter},
      {Key(VK_BACK, kScanBackspace, kKeyBackspace), kKeyBackspace},
      {Key(VK_TAB, kScanTab, kKeyTab), kKeyTab},
      {Key(VK_TAB, kScanTab, kKeyTab, kShift), kKeyShiftTab},
      {Key(VK_ESCAPE, kScanEscape, kKeyEscape), kKeyEscape},
      {Key(VK_ESCAPE, kScanEscape, 0), kKeyEscape},  // wine gives Escape no character
      {Key('C', kScanC, 3, kCtrl), 3},               // Ctrl+C is a key
      {Key('N', kScanN, kKeyCtrlN, kCtrl), kKeyCtrlN},
      {Key('Y', kScanY, kKeyCtrlY, kCtrl), kKeyCtrlY},
      {Key(VK_OEM_1, kScanSemicolon, 0x00E9), 0x82},  // e acute: its code page 437 code
      {Key('7', kScanHome, '7'), '7'},                // a keypad digit is not Home
      {Key('Q', kScanQ, '@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), '@'},  // AltGr
      {Key(0, 0, 0x00DF), 0xE1},
  };
  ExpectCodes(cases, sizeof cases / sizeof *cases);
}

WIN_TEST(WinKeys, EventsThatAreNoKeys) {
  KEY_EVENT_RECORD up = Key('A', kScanA, 'a');
  up.bKeyDown = FALSE;
  KEY_EVENT_RECORD alt_typed = Key(VK_MENU, 56, 0x00E9);
  alt_typed.bKeyDown = FALSE;
  Case cases[] = {
      {up, -1},
      {Key(VK_SHIFT, 42, 0, kShift), -1},
      {Key(VK_CONTROL, 29, 0, kCtrl), -1},
      {Key(VK_MENU, 56, 0, kAlt), -1},
      {Key(VK_CAPITAL, 58, 0), -1},
      {Key(0, 0, 0), -1},              // a sequence the console did not know
      {Key(0, 0, 0x20AC), -1},         // the euro sign: not in code page 437
      {alt_typed, 0x82},               // Alt and keypad digits: the character on release
  };
  ExpectCodes(cases, sizeof cases / sizeof *cases);
}

// The key word gives the code back as the key reader of the pages takes
// it, a character or an extended key alike.
WIN_TEST(WinKeys, TheKeyWordGivesTheCodeBack) {
  for (int code = 0; code < 256; ++code) WIN_EXPECT_EQ(code, KeyCode(BiosKeyWord(static_cast<uint8_t>(code))));
}

}  // namespace
}  // namespace kv
