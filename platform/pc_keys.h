// The PC keyboard's keys, as the BIOS and DOS programs know them. A key has
// a scan code; the BIOS key word holds it in the high byte and the character
// in the low byte (0 for an extended key). A DOS program reads one byte per
// key, its code: the character, or for an extended key the scan code + 128,
// 0 where the scan code is 128 or more.
#pragma once
#include <stdint.h>

namespace kv {

// Scan codes. The main block goes row by row, as the keys lie.
enum : uint8_t {
  kScanEscape = 1, kScan1, kScan2, kScan3, kScan4, kScan5, kScan6, kScan7, kScan8, kScan9, kScan0,
  kScanMinus, kScanEquals, kScanBackspace,
  kScanTab = 15, kScanQ, kScanW, kScanE, kScanR, kScanT, kScanY, kScanU, kScanI, kScanO, kScanP,
  kScanOpenBracket, kScanCloseBracket, kScanEnter,
  kScanA = 30, kScanS, kScanD, kScanF, kScanG, kScanH, kScanJ, kScanK, kScanL, kScanSemicolon,
  kScanQuote, kScanBackquote,
  kScanBackslash = 43, kScanZ, kScanX, kScanC, kScanV, kScanB, kScanN, kScanM, kScanComma,
  kScanPeriod, kScanSlash,
  kScanSpace = 57,
  kScanF1 = 59, kScanF2, kScanF3, kScanF4, kScanF5, kScanF6, kScanF7, kScanF8, kScanF9, kScanF10,
  kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75, kScanRight = 77,
  kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanInsert = 82, kScanDelete = 83,
  kScanF11 = 133, kScanF12 = 134,

  // With Shift, Ctrl or Alt held, keys have scan codes of their own: F1 to
  // F10 ten for each, Alt with the digit row from Alt+1 to Alt+=, Alt with
  // the cursor pad from Alt+Home to Alt+Delete, in the keys' order. Alt with
  // a letter or a punctuation key gives the key's own scan code.
  kScanShiftF1 = 84, kScanCtrlF1 = 94, kScanAltF1 = 104,
  kScanCtrlLeft = 115, kScanCtrlRight = 116, kScanCtrlEnd = 117, kScanCtrlPgDn = 118,
  kScanCtrlHome = 119, kScanAlt1 = 120, kScanCtrlPgUp = 132,
  kScanShiftF11 = 135, kScanCtrlF11 = 137, kScanAltF11 = 139,
  kScanCtrlUp = 141, kScanCtrlDown = 145, kScanCtrlInsert = 146, kScanCtrlDelete = 147,
  kScanCtrlTab = 148, kScanAltHome = 151, kScanAltDelete = 163, kScanAltTab = 165,
};
static_assert(kScanBackspace == 14 && kScanEnter == 28 && kScanBackquote == 41 && kScanSlash == 53 &&
                  kScanF10 == 68,
              "the rows count to the keyboard's own numbers");

// Key codes: the control characters that are keys, then the extended keys.
enum : uint8_t {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyCtrlN = 14,
  kKeyCtrlY = 25,
  kKeyEscape = 27,
  kKeyShiftTab = kScanTab + 128,
  kKeyF1 = kScanF1 + 128,
  kKeyF10 = kScanF10 + 128,
  kKeyHome = kScanHome + 128,
  kKeyUp = kScanUp + 128,
  kKeyPgUp = kScanPgUp + 128,
  kKeyLeft = kScanLeft + 128,
  kKeyRight = kScanRight + 128,
  kKeyEnd = kScanEnd + 128,
  kKeyDown = kScanDown + 128,
  kKeyPgDn = kScanPgDn + 128,
  kKeyInsert = kScanInsert + 128,
  kKeyDelete = kScanDelete + 128,
  kKeyShiftF1 = kScanShiftF1 + 128,
  kKeyCtrlF1 = kScanCtrlF1 + 128,
  kKeyAltF1 = kScanAltF1 + 128,
  kKeyCtrlLeft = kScanCtrlLeft + 128,
  kKeyCtrlRight = kScanCtrlRight + 128,
  kKeyCtrlEnd = kScanCtrlEnd + 128,
  kKeyCtrlPgDn = kScanCtrlPgDn + 128,
  kKeyCtrlHome = kScanCtrlHome + 128,
  kKeyAlt1 = kScanAlt1 + 128,
};

constexpr uint16_t KeyWord(uint8_t scan, uint8_t ch = 0) { return uint16_t(scan << 8 | ch); }

// The code of an extended key; Alt with a letter is the letter's.
constexpr uint8_t ExtendedCode(uint8_t scan) { return scan < 128 ? uint8_t(scan + 128) : 0; }

// The code that DOS gives a program for a key word.
constexpr uint8_t KeyCode(uint16_t word) { return word & 0xFF ? uint8_t(word) : ExtendedCode(uint8_t(word >> 8)); }

}  // namespace kv
