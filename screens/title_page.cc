/*
 * Paints the opening screen and waits for a key. The background is filled with one repeated word
 * in pseudo-random colours, the prompt goes over the bottom row, and the splash box is laid on
 * top, so the drawing order matters. The logo and two of the box's lines are unscrambled just
 * before they are written. RandomSeed is the state that carries over between calls, and
 * ResetTitlePage puts it back to its start.
 */
#include "screens/title_page.h"

#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"
#include "textui/strings.h"

namespace kv {

namespace {

// The logo and two lines of the splash box are kept only scrambled, each
// character XOR its key; they become text on the screen alone.
const uint8_t kKey1 = 0x5A;
// Used for the second scrambled line only; the logo and the first line take kKey1.
const uint8_t kKey2 = 0x3C;

// Six stored rows for seven on the screen: rows 2 and 4 are the same.
const char kLogoRow1[] =
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A"
    "\x81\x81\x7A\x7A\x7A\x81\x81\x81\x81\x7A\x7A\x7A\x81\x81\x81\x81"
    "\x81\x7A\x7A\x7A\x81\x81\x81\x81\x81\x7A\x7A\x7A\x81\x81\x81\x81"
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x7A\x7A\x7A\x7A";
const char kLogoRow2[] =
    "\x81\x81\x7A\x81\x81\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x81\x81\x7A\x7A"
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A"
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A"
    "\x7A\x7A\x7A\x7A\x81\x81\x7A\x7A\x7A\x7A";
const char kLogoRow3[] =
    "\x81\x81\x81\x81\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x81\x81\x7A\x7A"
    "\x81\x81\x7A\x7A\x81\x81\x81\x81\x81\x81\x7A\x7A\x81\x81\x81\x81"
    "\x81\x7A\x7A\x7A\x81\x81\x81\x81\x81\x7A\x7A\x7A\x81\x81\x81\x81"
    "\x81\x7A\x7A\x7A\x81\x81\x7A\x7A\x7A\x7A";
const char kLogoRow5[] =
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x85\x81\x81"
    "\x85\x7A\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A"
    "\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x7A\x7A\x81\x81\x81\x81"
    "\x81\x81\x7A\x7A\x81\x81\x81\x81\x81\x81";
const char kLogoRow6[] =
    "\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85"
    "\x85\x85\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A"
    "\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x85\x85\x85\x85\x85\x85"
    "\x85\x85\x85\x85\x85\x85\x85\x85\x85\x85";
const char kLogoRow7[] =
    "\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86"
    "\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86"
    "\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86"
    "\x86\x86\x86\x86\x86\x86\x86\x86\x86\x86";
const char* const kLogoRows[6] = {kLogoRow1, kLogoRow2, kLogoRow3, kLogoRow5, kLogoRow6, kLogoRow7};
// Byte counts of the rows above, in the same order; a changed row needs its count changed too.
const uint8_t kLogoLengths[6] = {60, 58, 58, 58, 58, 58};
// Entry 0 is a filler so that rows can count from 1. Shown row 4 gives 1, the same stored row as
// shown row 2, and shown row 5 gives 3.
const uint8_t kStoredRowOf[8] = {0, 0, 1, 2, 1, 3, 4, 5};  // by shown row 1 to 7

const char kScrambledLine1[] =
    "\x19\x35\x37\x37\x2F\x34\x33\x39\x3B\x2E\x33\x35\x34\x29\x7A\x09"
    "\x23\x29\x2E\x3F\x37";  // 21 characters, key 1
const char kScrambledLine2[] =
    "\x7A\x53\x4E\x1C\x59\x4A\x5D\x50\x49\x5D\x48\x55\x53\x52\x1C\x53"
    "\x52\x50\x45";  // 19 characters, key 2

const char kMakerCopyright[] = "(C) 1992 Haldrenne Software Inc.";
const char kLibraryCopyright[] = "Serial I/O library (C) 1990-92 Tessaline Works";

// 139 words of 14 characters fill 1946 cells: 24 rows of 80 and 26 cells of the bottom row, which
// the prompt covers later. 143 words would exceed the 2000 cells of the screen.
const int kWordCount = 139;

// A linear congruential generator whose product wraps at 32 bits. The result is taken from the
// upper 16 bits and lies between 0 and range - 1, so range must be positive.
int Random(int range) {
  RandomSeed = RandomSeed * 134775813u + 1;
  return static_cast<int>((RandomSeed >> 16) % static_cast<uint32_t>(range));
}

PStr Stored(const char* bytes, int len) { return Str(bytes, len); }

// Takes row and column counted from 0 and adds 1 for the kit. Padding comes first because it sets
// the width within which CenterStr centres the text.
void WriteCentred(const char* text, int width, int row, int col, uint8_t attr) {
  KitWriteAt(CenterStr(PadTo(Str(text), width)), row + 1, col + 1, attr);
}

void WriteWords() {
  for (int written = 0; written < kWordCount;) {
    int colour = Random(16);
    // Black and dark grey are drawn again without counting, so the number of words stays fixed.
    // From seed 0 the first two draws are 0 and 8, and the first word gets colour 13.
    if (colour == 0 || colour == 8) continue;
    KitSetTextColor(static_cast<uint8_t>(colour));
    KitWrite(Str("*INSTALLATION*"));
    ++written;
  }
}

}  // namespace

uint32_t RandomSeed = 0;

void ResetTitlePage() { RandomSeed = 0; }

// XOR with the same key undoes itself, so this function also scrambles. It changes a copy and
// keeps the length.
PStr Unscramble(const PStr& stored, uint8_t key) {
  PStr plain = stored;
  for (int i = 0; i < plain.len; ++i) plain.s[i] = static_cast<char>(plain.s[i] ^ key);
  return plain;
}

// The row must be 1 to 7, as it indexes the table unchecked.
PStr LogoRow(int row) {
  int stored = kStoredRowOf[row];
  return Unscramble(Stored(kLogoRows[stored], kLogoLengths[stored]), kKey1);
}

void ShowSplashBox() {
  // On a monochrome adapter both attributes are the same mapped value; in colour the logo is blue
  // and the text black, both on light grey.
  bool mono = KitAdapterType() == 0;
  uint8_t logo_attr = mono ? KitMapColor(0x70) : 0x71;
  uint8_t text_attr = mono ? KitMapColor(0x70) : 0x70;
  KitSetBorder(0);
  KitSetWindow(5, 4, 75, 20);
  KitTextAttr = KitMapColor(0x70);
  KitClearWindow();
  KitFrameWindow(6, 4, 74, 20, KitMapColor(0x70), KitMapColor(0x70), Str(""));
  // Back to the full screen, because the positions below are counted over all 80 columns and 25
  // rows.
  KitSetWindow(1, 1, 80, 25);
  KitTextAttr = KitMapColor(0x0F);
  // Kit positions count from 1: screen row r is kit row r + 1.
  for (int k = 1; k <= 7; ++k) KitWriteAt(LogoRow(k), 4 + k + 1, 11, logo_attr);
  // Kit row 11 is also logo row 6 (4 + 6 + 1), so this must follow the logo loop: it replaces
  // columns 31 to 51 of that row.
  KitWriteAt(Unscramble(Stored(kScrambledLine1, 21), kKey1), 11, 31, text_attr);
  WriteCentred("Calverine Edition", 40, 12, 20, logo_attr);
  WriteCentred("Single-line \xE1" "1070 / 29 May '92", 50, 13, 15, logo_attr);
  KitWriteAt(Str(kMakerCopyright), 16, 25, text_attr);
  KitWriteAt(Str(kLibraryCopyright), 17, 18, text_attr);
  KitWriteAt(Unscramble(Stored(kScrambledLine2, 19), kKey2), 18, 32, text_attr);
}

void ShowTitleScreen() {
  KitClearWindow();
  HideCursor();
  WriteWords();
  // Padded to 80 so that it covers the whole bottom row, including the background words that ran
  // into it.
  PutStr(CenterStr(PadTo(Str("Press any key to begin installation procedure"), 80)), 24, 0, kAttrEdit);
  DiscardWaitingKeys();
  ShowSplashBox();
  // Waits for a key without spinning, then takes every key typed with it.
  ReadKeyCode();
  // One press can leave further codes waiting; dropping them keeps them from answering the next
  // page.
  DiscardWaitingKeys();
}

}  // namespace kv
