#include "hosts/windows/win_keys.h"

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace kv {
namespace {

// The console gives F11 and F12 the keyboard's own scan codes, which are
// not the BIOS's.
const uint8_t kConsoleScanF11 = 87, kConsoleScanF12 = 88;

// The characters that Ctrl gives Backspace and Enter.
const uint8_t kDelCharacter = 127, kLineFeed = 10;

// The code of an extended key of a console scan code, which may be wider
// than the PC's byte: 0 from 128 on, as there.
uint8_t ConsoleExtendedCode(WORD scan) { return scan < 128 ? ExtendedCode(static_cast<uint8_t>(scan)) : 0; }

// The keys whose codes the modifiers change, by their scan code (or their
// virtual key where the console gives no scan code): the PC's codes plain,
// with Shift, with Ctrl and with Alt. A plain code below 128 is the key's
// character; a console may deliver it without (Escape under wine).
struct KeyRow {
  uint8_t scan, vk;
  uint8_t plain, shift, ctrl, alt;
};

#define KV_FKEY(n)                                                                        \
  {kScanF1 + n - 1, VK_F1 + n - 1, kKeyF1 + n - 1, kKeyShiftF1 + n - 1, kKeyCtrlF1 + n - 1, \
   kKeyAltF1 + n - 1}

// Shift with a key of the cursor pad is the plain key.
#define KV_PAD(key, vk)                                                \
  {kScan##key, vk, kKey##key, kKey##key, ExtendedCode(kScanCtrl##key), \
   ExtendedCode(kScanAltHome + (kScan##key - kScanHome))}

const KeyRow kKeyRows[] = {
    {kScanEscape, VK_ESCAPE, kKeyEscape, kKeyEscape, kKeyEscape, ExtendedCode(kScanEscape)},
    {kScanBackspace, VK_BACK, kKeyBackspace, kKeyBackspace, kDelCharacter, ExtendedCode(kScanBackspace)},
    {kScanTab, VK_TAB, kKeyTab, kKeyShiftTab, ExtendedCode(kScanCtrlTab), ExtendedCode(kScanAltTab)},
    {kScanEnter, VK_RETURN, kKeyEnter, kKeyEnter, kLineFeed, ExtendedCode(kScanEnter)},
    KV_FKEY(1), KV_FKEY(2), KV_FKEY(3), KV_FKEY(4), KV_FKEY(5),
    KV_FKEY(6), KV_FKEY(7), KV_FKEY(8), KV_FKEY(9), KV_FKEY(10),
    {kConsoleScanF11, VK_F11, ExtendedCode(kScanF11), ExtendedCode(kScanShiftF11), ExtendedCode(kScanCtrlF11),
     ExtendedCode(kScanAltF11)},
    {kConsoleScanF12, VK_F12, ExtendedCode(kScanF12), ExtendedCode(kScanShiftF11 + 1),
     ExtendedCode(kScanCtrlF11 + 1), ExtendedCode(kScanAltF11 + 1)},
    KV_PAD(Home, VK_HOME),     KV_PAD(Up, VK_UP),     KV_PAD(PgUp, VK_PRIOR), KV_PAD(Left, VK_LEFT),
    KV_PAD(Right, VK_RIGHT),   KV_PAD(End, VK_END),   KV_PAD(Down, VK_DOWN),  KV_PAD(PgDn, VK_NEXT),
    KV_PAD(Insert, VK_INSERT), KV_PAD(Delete, VK_DELETE),
};

#undef KV_FKEY
#undef KV_PAD

const DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
const DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

bool IsModifier(WORD vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL || vk == VK_NUMLOCK ||
         vk == VK_SCROLL || vk == VK_LWIN || vk == VK_RWIN || vk == VK_APPS;
}

// A key of the table, when the event is one: a key that types its own
// character, or one without a character (a digit of the numeric keypad is
// not its cursor key).
const KeyRow* RowOf(const KEY_EVENT_RECORD& key) {
  for (const KeyRow& row : kKeyRows) {
    bool same = key.wVirtualScanCode ? key.wVirtualScanCode == row.scan : key.wVirtualKeyCode == row.vk;
    WCHAR ch = key.uChar.UnicodeChar;
    if (same && (ch == 0 || (row.plain < 128 && ch == row.plain))) return &row;
  }
  return nullptr;
}

// Alt wins over Ctrl, Ctrl over Shift, as on the PC.
uint8_t Modified(const KeyRow& row, DWORD state) {
  if (state & kAlt) return row.alt;
  if (state & kCtrl) return row.ctrl;
  if (state & SHIFT_PRESSED) return row.shift;
  return row.plain;
}

// Alt with a character key gives the key's scan code; the digit row has
// codes of its own, from Alt+1 on.
int AltCode(WORD scan) {
  if (scan >= kScan1 && scan <= kScanEquals) scan += kScanAlt1 - kScan1;
  return ConsoleExtendedCode(scan);
}

int CharacterCode(WCHAR ch) {
  if (ch < 128) return ch;
  uint8_t c = UnicodeToCp437(ch);
  return c ? c : -1;
}

}  // namespace

int DosKeyCode(const KEY_EVENT_RECORD& key) {
  WCHAR ch = key.uChar.UnicodeChar;
  // A character typed as Alt and digits of the numeric keypad comes with
  // the release of Alt.
  if (!key.bKeyDown) return key.wVirtualKeyCode == VK_MENU && ch ? CharacterCode(ch) : -1;
  if (IsModifier(key.wVirtualKeyCode)) return -1;
  if (const KeyRow* row = RowOf(key)) return Modified(*row, key.dwControlKeyState);
  // Ctrl and Alt together are AltGr: the character it types.
  bool alt = (key.dwControlKeyState & kAlt) && !(key.dwControlKeyState & kCtrl);
  if (ch && alt && key.wVirtualScanCode) return AltCode(key.wVirtualScanCode);
  if (ch) return CharacterCode(ch);
  if (key.wVirtualScanCode == 0) return -1;
  return ConsoleExtendedCode(key.wVirtualScanCode);
}

// Code 0 is an extended key of scan code 128 or more.
uint16_t BiosKeyWord(uint8_t code) {
  if (code != 0 && code < 128) return KeyWord(0, code);
  return KeyWord(code ? static_cast<uint8_t>(code - 128) : 128);
}

}  // namespace kv
