#include "hosts/posix/key_decoder.h"

#include <string.h>

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "platform/pstr.h"

namespace kv {

namespace {

// Held keys, in the bits of xterm's modifier parameter.
enum : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

// ESC [ n ~ of the VT220 and its heirs (xterm, rxvt, tmux, screen, PuTTY).
// Past F12 (24), the VT220's F13 to F20 are what rxvt, the Linux console and
// PuTTY send for Shift+F3 to Shift+F10.
const uint8_t kTildeKeys[] = {
    0, kScanHome, kScanInsert, kScanDelete, kScanEnd, kScanPgUp, kScanPgDn, kScanHome, kScanEnd, 0, 0,  // 0..10
    kScanF1, kScanF2, kScanF3, kScanF4, kScanF5, 0,                                                   // 11..16
    kScanF6, kScanF7, kScanF8, kScanF9, kScanF10, 0, kScanF11, kScanF12,                              // 17..24
    kScanShiftF1 + 2, kScanShiftF1 + 3, 0, kScanShiftF1 + 4, kScanShiftF1 + 5, 0,                     // 25..30
    kScanShiftF1 + 6, kScanShiftF1 + 7, kScanShiftF1 + 8, kScanShiftF1 + 9,                           // 31..34
};

// ESC [ x and ESC O x, with or without modifier parameters.
const char kFinalLetters[] = "ABCDHFPQRS";
const uint8_t kLetterKeys[] = {kScanUp,   kScanDown, kScanRight, kScanLeft, kScanHome,
                               kScanEnd,  kScanF1,   kScanF2,    kScanF3,   kScanF4};

// rxvt's Shift and Ctrl forms: ESC [ a..d shifted, ESC O a..d with Ctrl.
const uint8_t kArrowKeys[] = {kScanUp, kScanDown, kScanRight, kScanLeft};
// rxvt puts $, ^ or @ in place of ~ for Shift, Ctrl or both.
const char kTildeMarks[] = "~$^@";
const uint8_t kTildeMods[] = {0, kShift, kCtrl, kCtrl | kShift};

// Ctrl with the cursor pad, from Home to Delete; the keypad's -, 5 and +
// between them are no keys of a terminal.
const uint8_t kCtrlPad[] = {kScanCtrlHome, kScanCtrlUp,   kScanCtrlPgUp, 0,
                            kScanCtrlLeft, 0,             kScanCtrlRight, 0,
                            kScanCtrlEnd,  kScanCtrlDown, kScanCtrlPgDn, kScanCtrlInsert, kScanCtrlDelete};

// The keys of the US keyboard by scan code from 2 (1) to 53 (/), plain and
// shifted; \1 stands for a key that types no character here.
const char kKeyRow[] = "1234567890-=\b\1qwertyuiop[]\r\1asdfghjkl;'`\1\\zxcvbnm,./";
const char kShiftedRow[] = "!@#$%^&*()_+\1\1QWERTYUIOP{}\1\1ASDFGHJKL:\"~\1|ZXCVBNM<>?";

// The PC's code of a key with Shift, Ctrl or Alt held. As in the BIOS, Alt
// wins over Ctrl and Ctrl over Shift; Shift leaves the cursor pad alone.
uint16_t Modified(uint8_t scan, uint8_t mods) {
  int which = mods & kAlt ? 0 : mods & kCtrl ? 1 : mods & kShift ? 2 : 3;
  if (which == 3) return KeyWord(scan);
  if (scan >= kScanF1 && scan <= kScanF10) {
    const uint8_t kFirst[] = {kScanAltF1, kScanCtrlF1, kScanShiftF1};
    scan += kFirst[which] - kScanF1;
  } else if (scan == kScanF11 || scan == kScanF12) {
    const uint8_t kFirst[] = {kScanAltF11, kScanCtrlF11, kScanShiftF11};
    scan += kFirst[which] - kScanF11;
  } else if (scan >= kScanHome && scan <= kScanDelete && which < 2) {
    scan = which == 0 ? scan + (kScanAltHome - kScanHome) : kCtrlPad[scan - kScanHome];
  }
  return KeyWord(scan);
}

// Escape before a character is Alt with its key: the PC gives the key's scan
// code and no character (Alt+Q 10h, Alt+1 78h), a blank for the space bar.
uint16_t AltWord(uint8_t b) {
  if (b == ' ') return KeyWord(kScanSpace, ' ');
  if (b == '\n') b = '\r';
  if (b == 127) b = '\b';
  if (b >= 1 && b <= 26 && b != '\b' && b != '\t' && b != '\r') b += 'a' - 1;  // Ctrl+Alt+letter
  if (b < '\b' || b >= 128) return 0;
  int key = IndexOf(kKeyRow, b);
  if (key < 0) key = IndexOf(kShiftedRow, b);
  if (key < 0) return 0;
  int scan = kScan1 + key;
  if (scan <= kScanEquals) scan += kScanAlt1 - kScan1;  // the digit row has Alt codes of its own
  return KeyWord(uint8_t(scan));
}

// The key of a control sequence's final byte, 0 for none.
uint16_t FinalWord(bool csi, uint8_t final, int number, uint8_t mods) {
  uint8_t scan = 0;
  int mark = IndexOf(kTildeMarks, final);
  if (mark >= 0) {
    mods |= kTildeMods[mark];
    scan = number < int(sizeof kTildeKeys) ? kTildeKeys[number] : 0;
  } else if (!csi && final == 'M') {
    return kKeyEnter;  // the keypad's Enter in keypad-transmit mode
  } else if (!csi && final >= 'j' && final <= 'y') {
    return final - 0x40;  // the keypad's * + , - . / and digits
  } else if (final >= 'a' && final <= 'd') {
    scan = kArrowKeys[final - 'a'];
    mods |= csi ? kShift : kCtrl;
  } else if (csi && final == 'Z') {
    return mods & ~kShift ? 0 : KeyWord(kScanTab);  // Shift+Tab
  } else {
    int letter = IndexOf(kFinalLetters, final);
    scan = letter >= 0 ? kLetterKeys[letter] : 0;
  }
  return scan ? Modified(scan, mods) : 0;
}

bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

}  // namespace

void KeyDecoder::AddSequence(const char* bytes, uint16_t word) {
  int len = static_cast<int>(strlen(bytes));
  if (bytes[0] != kKeyEscape || len < 2 || len > kMaxExtraLen || extra_count_ == kMaxExtras) return;
  Extra& extra = extras_[extra_count_++];
  extra.len = static_cast<uint8_t>(len);
  extra.word = word;
  memcpy(extra.bytes, bytes, len);
}

void KeyDecoder::Push(const char* bytes, int count) {
  if (count > Room()) count = Room();
  memcpy(buf_ + len_, bytes, count);
  len_ += count;
  waiting_ = false;  // the wait for the rest starts again
}

KeyDecoder::Result KeyDecoder::Next(uint32_t now_ms, uint16_t* key) {
  while (len_ > 0) {
    Parse parse = Front();
    if (parse.kind == kPartial) {
      if (!Expired(now_ms) && Room() > 0) return kAgain;
      // Nothing more came, or nothing more fits: an Escape alone is the key,
      // one before another goes, any other start is dropped.
      bool escape = buf_[0] == kKeyEscape && len_ == 1;
      bool before_escape = buf_[0] == kKeyEscape && len_ > 1 && buf_[1] == kKeyEscape;
      parse = escape ? Parse{kWord, 1, kKeyEscape} : Parse{kDrop, static_cast<uint8_t>(before_escape ? 1 : len_), 0};
    }
    Take(parse.taken);
    if (parse.kind == kWord) {
      *key = parse.word;
      return kKey;
    }
  }
  return kNone;
}

int KeyDecoder::WaitMs(uint32_t now_ms) const {
  if (len_ == 0) return -1;
  if (!waiting_) return delay_;
  uint32_t waited = now_ms - since_;
  return waited >= uint32_t(delay_) ? 0 : int(delay_ - waited);
}

bool KeyDecoder::Expired(uint32_t now_ms) {
  if (!waiting_) {
    waiting_ = true;
    since_ = now_ms;
  }
  return now_ms - since_ >= uint32_t(delay_);
}

// What is left came with what was taken: its wait goes on.
void KeyDecoder::Take(int count) {
  len_ -= count;
  memmove(buf_, buf_ + count, len_);
}

KeyDecoder::Parse KeyDecoder::Front() const {
  Parse extra = MatchExtra();
  if (extra.kind != kUnmatched) return extra;
  uint8_t b = buf_[0];
  if (b == kKeyEscape) return Escape();
  if (b >= 0x80) return Text();
  if (b == 0) return {kDrop, 1, 0};
  if (b == '\n') b = kKeyEnter;
  if (b == 127) b = kKeyBackspace;  // DEL
  return {kWord, 1, b};
}

KeyDecoder::Parse KeyDecoder::MatchExtra() const {
  Kind kind = kUnmatched;
  for (int i = 0; i < extra_count_; ++i) {
    const Extra& extra = extras_[i];
    int n = extra.len < len_ ? extra.len : len_;
    if (memcmp(extra.bytes, buf_, n) != 0) continue;
    if (n == extra.len) return {kWord, extra.len, extra.word};
    kind = kPartial;
  }
  return {kind, 0, 0};
}

// ESC [ and ESC O start a control sequence; Escape before any other byte is
// Alt with that key. Before another Escape it is Alt with the key that one
// starts: with a sequence here, otherwise it goes and the second is judged
// on its own.
KeyDecoder::Parse KeyDecoder::Escape() const {
  if (len_ < 2) return {kPartial, 0, 0};
  uint8_t b = buf_[1];
  if (b == '[' || b == 'O') return Control(1, 0);
  if (b != kKeyEscape) {
    uint16_t word = AltWord(b);
    return {word ? kWord : kDrop, 2, word};
  }
  if (len_ < 3) return {kPartial, 0, 0};
  if (buf_[2] == '[' || buf_[2] == 'O') return Control(2, kAlt);
  return {kDrop, 1, 0};
}

// The [ or O at `at`, parameter bytes, intermediate bytes, one final byte.
// The first parameter names the key of ESC [ n ~, the second (or the one of
// ESC O) holds xterm's modifiers: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
KeyDecoder::Parse KeyDecoder::Control(int at, uint8_t mods) const {
  bool csi = buf_[at] == '[';
  int i = at + 1;
  if (csi && i < len_ && buf_[i] == '[') {  // the Linux console's F1..F5
    if (i + 1 == len_) return {kPartial, 0, 0};
    uint8_t f = buf_[i + 1];
    uint16_t word = f >= 'A' && f <= 'E' ? Modified(uint8_t(kScanF1 + f - 'A'), mods) : 0;
    return {word ? kWord : kDrop, uint8_t(i + 2), word};
  }
  int field = 0, number[2] = {0, 0};
  bool odd = false;  // private or sub-parameters: no key of ours
  for (; i < len_ && buf_[i] >= 0x30 && buf_[i] <= 0x3F; ++i) {
    uint8_t b = buf_[i];
    if (b == ';') ++field;
    else if (b > '9') odd = true;
    else if (field < 2 && number[field] < 1000) number[field] = number[field] * 10 + b - '0';
  }
  while (i < len_ && buf_[i] >= 0x20 && buf_[i] <= 0x2F && buf_[i] != '$') ++i;
  if (i == len_) return {kPartial, 0, 0};
  if (!IsFinal(buf_[i])) return {kDrop, uint8_t(i), 0};  // broken off: drop what came
  int held = (csi ? number[1] : number[0]) - 1;
  if (held > 0) mods |= (held & 7) | (held & 8 ? kAlt : 0);
  uint16_t word = odd ? 0 : FinalWord(csi, buf_[i], number[0], mods);
  return {word ? kWord : kDrop, uint8_t(i + 1), word};
}

// A character beyond ASCII: its code page 437 code, or nothing. The glyphs
// of the control codes are no keys: typed, an arrow would be an Escape and a
// note an Enter.
KeyDecoder::Parse KeyDecoder::Text() const {
  uint32_t code_point = buf_[0];
  int taken = 1;
  if (utf8_) {
    taken = DecodeUtf8(reinterpret_cast<const char*>(buf_), len_, &code_point);
    if (taken < 0) return {kDrop, 1, 0};
    if (taken == 0) {
      for (int i = 1; i < len_; ++i) {
        if ((buf_[i] & 0xC0) != 0x80) return {kDrop, 1, 0};
      }
      return {kPartial, 0, 0};
    }
  }
  uint8_t code = UnicodeToCp437(code_point);
  return {code >= 32 ? kWord : kDrop, uint8_t(taken), code};
}

namespace {

// Keys of the cursor pad and Shift+Tab, by terminfo name.
const char kPadCaps[] = "kcbt\0khome\0kend\0kich1\0kdch1\0kpp\0knp\0kcuu1\0kcud1\0kcub1\0kcuf1";
const uint8_t kPadScans[] = {kScanTab,  kScanHome, kScanEnd,  kScanInsert, kScanDelete, kScanPgUp,
                             kScanPgDn, kScanUp,   kScanDown, kScanLeft,   kScanRight};

// Function keys come in groups: plain, Shift, Ctrl, Ctrl+Shift, Alt,
// Alt+Shift.
const uint8_t kGroupMods[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
enum { kMostFunctionKeys = 63 };

}  // namespace

void AddTerminalKeys(KeyDecoder* keys, const char* (*find)(const char* name)) {
  const char* name = kPadCaps;
  for (uint8_t scan : kPadScans) {
    if (const char* sequence = find(name)) keys->AddSequence(sequence, KeyWord(scan));
    name += strlen(name) + 1;
  }
  // An entry that stops at kf20 describes ten keys, whose shifted forms are
  // F11 to F20 (rxvt, the Linux console, PuTTY); otherwise twelve to a group.
  int group_size = find("kf20") && !find("kf21") ? 10 : 12;
  for (int n = 1; n <= kMostFunctionKeys; ++n) {
    int key = (n - 1) % group_size, group = (n - 1) / group_size;
    if (group == int(sizeof kGroupMods)) break;
    char cap[5] = "kf";
    char* digit = cap + 2;
    if (n >= 10) *digit++ = char('0' + n / 10);
    *digit = char('0' + n % 10);
    uint8_t scan = key < 10 ? uint8_t(kScanF1 + key) : uint8_t(kScanF11 + key - 10);
    if (const char* sequence = find(cap)) keys->AddSequence(sequence, Modified(scan, kGroupMods[group]));
  }
}

}  // namespace kv
