#include "hosts/posix/key_decoder.h"

#include <string.h>

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "platform/pstr.h"

namespace kv {

namespace {

enum : uint8_t { kShift = KeyDecoder::kShift, kAlt = KeyDecoder::kAlt, kCtrl = KeyDecoder::kCtrl };

// ESC [ n ~ of the VT220 and its heirs (xterm, rxvt, tmux, screen, PuTTY).
// Past F12 (24), the VT220's F13 to F20 are what rxvt, the Linux console and
// PuTTY send for Shift+F3 to Shift+F10: the key with Shift held
// (kFirstShifted on), so that a further Ctrl still wins over it.
const uint8_t kTildeKeys[] = {
    0, kScanHome, kScanInsert, kScanDelete, kScanEnd, kScanPgUp, kScanPgDn, kScanHome, kScanEnd, 0, 0,  // 0..10
    kScanF1, kScanF2, kScanF3, kScanF4, kScanF5, 0,                                                   // 11..16
    kScanF6, kScanF7, kScanF8, kScanF9, kScanF10, 0, kScanF11, kScanF12,                              // 17..24
    kScanF3, kScanF4, 0, kScanF5, kScanF6, 0, kScanF7, kScanF8, kScanF9, kScanF10,                    // 25..34
};
enum { kFirstShifted = 25 };

// ESC [ x and ESC O x, with or without modifier parameters; ESC O T to
// ESC O [ are F5 to F12 of PuTTY's VT100+ mode.
const char kFinalLetters[] = "ABCDHFPQRSTUVWXYZ[";
enum { kCsiLetters = 10 };
const uint8_t kLetterKeys[] = {kScanUp, kScanDown, kScanRight, kScanLeft, kScanHome, kScanEnd,
                               kScanF1, kScanF2,   kScanF3,    kScanF4,   kScanF5,   kScanF6,
                               kScanF7, kScanF8,   kScanF9,    kScanF10,  kScanF11,  kScanF12};

// The keypad in keypad-transmit mode, ESC O j to ESC O y: * + , - . / and
// 0 to 9. Below 64 a character; above, the cursor pad key that the key
// carries on the PC (5 has none), so that the digits never type.
const uint8_t kKeypad[] = {'*',      '+',       ',',       '-',        kScanDelete, '/',
                           kScanInsert, kScanEnd, kScanDown, kScanPgDn, kScanLeft,  0,
                           kScanRight, kScanHome, kScanUp,  kScanPgUp};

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
// code and no character (Alt+Q 10h, Alt+- 82h), a blank for the space bar.
// Alt with a digit is a function key, Alt+1 to Alt+9 F1 to F9 and Alt+0
// F10: the second spelling for terminals that keep function keys for
// themselves.
uint16_t AltWord(uint8_t b) {
  if (b >= '0' && b <= '9') return KeyWord(uint8_t(b == '0' ? kScanF10 : kScanF1 + b - '1'));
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

// The character of a key with Shift on the US keyboard.
uint8_t ShiftedChar(uint8_t c) {
  int key = IndexOf(kKeyRow, c);
  return key >= 0 && kShiftedRow[key] != '\1' ? uint8_t(kShiftedRow[key]) : c;
}

// What a report names by its character (CSI u, xterm's CSI 27 ; m ; k ~)
// gives with the modifiers held: a key word, 0 for no key, -1 for text the
// PC keyboard cannot type. `shifted` is the character with Shift, where
// the report says it.
int CharKey(uint32_t code, uint32_t shifted, uint8_t mods) {
  // kitty's keys of its own (from 57344 on: the keypad, F13 and on, the
  // modifiers alone) are none of the PC's.
  if (code >= 128) return code >= 57344 ? 0 : -1;
  uint8_t c = uint8_t(code);
  if (mods & kShift) c = shifted > ' ' && shifted < 127 ? uint8_t(shifted) : ShiftedChar(c);
  if (c == '\t' && (mods & (kAlt | kCtrl)) == 0 && mods & kShift) return KeyWord(kScanTab);
  if (c == kKeyEscape) return c;
  if (mods & kAlt) return AltWord(c);
  if (c == 127) return kKeyBackspace;
  if (c < ' ') return c == '\r' || c == '\t' || c == '\b' ? c : 0;
  if (!(mods & kCtrl)) return c;
  uint8_t letter = c & ~0x20;
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}

// A control sequence's numbers: up to three fields of up to two `:`
// sub-parameters each.
struct Params {
  int value[3][2];
  int fields;
};

// The key of a control sequence's final byte: a key word, 0 for none, -1
// for text the PC keyboard cannot type. The first parameter names the key
// of ESC [ n ~ and of the reports, the second (or the only one of ESC O)
// holds the modifiers: 1 + Shift 1, Alt 2, Ctrl 4, and Meta 8 (xterm) or
// Super 8 and Meta 32 (kitty) as Alt; its sub-parameter is kitty's event.
int FinalWord(bool csi, uint8_t final, const Params& p, uint8_t mods) {
  int number = p.value[0][0];
  int held = (csi ? p.value[1][0] : number) - 1;
  if (held > 0) mods |= (held & 7) | (held & 40 ? kAlt : 0);
  if (!csi) {
    if (final == 'M') return kKeyEnter;  // the keypad's Enter
    if (final >= 'j' && final <= 'y') {
      uint8_t pad = kKeypad[final - 'j'];
      return pad >= 64 ? Modified(pad, mods) : pad;
    }
    if (final >= 'a' && final <= 'd') return Modified(kArrowKeys[final - 'a'], mods | kCtrl);
  } else {
    if (p.value[1][1] > 1) return 0;  // a key repeated or let go: only presses count
    if (final == 'u') return CharKey(number, p.value[0][1], mods);
    if (final == '~' && number == 27) return CharKey(p.value[2][0], 0, mods);
    int mark = IndexOf(kTildeMarks, final);
    if (mark >= 0) {
      uint8_t scan = number < int(sizeof kTildeKeys) ? kTildeKeys[number] : 0;
      if (number >= kFirstShifted) mods |= kShift;
      return scan ? Modified(scan, mods | kTildeMods[mark]) : 0;
    }
    if (final >= 'a' && final <= 'd') return Modified(kArrowKeys[final - 'a'], mods | kShift);
    if (final == 'Z') return mods & ~kShift ? 0 : KeyWord(kScanTab);  // Shift+Tab
    // Keys put 1 before their modifiers, which are more than 1: a cursor
    // report (ESC [ row ; column R) is no key, nor is one for row 1 past
    // the modifiers of F3 (2 to 16).
    bool plain = p.fields < 2 || p.value[1][1];
    if (number > 1 || (!plain && (held < 1 || (final == 'R' && held > 15)))) return 0;
  }
  int letter = IndexOf(kFinalLetters, final);
  if (letter < 0 || (csi && letter >= kCsiLetters)) return 0;
  return Modified(kLetterKeys[letter], mods);
}

// ESC P (DCS), X (SOS), ] (OSC), ^ (PM) and _ (APC) start a string control.
bool IsStringStart(uint8_t b) { return IndexOf("PX]^_", b) >= 0; }

}  // namespace

void KeyDecoder::AddSequence(const char* bytes, uint8_t scan, uint8_t mods) {
  int len = static_cast<int>(strlen(bytes));
  if (bytes[0] != kKeyEscape || len < 2 || len > kMaxExtraLen || extra_count_ == kMaxExtras) return;
  Extra& extra = extras_[extra_count_++];
  extra.len = static_cast<uint8_t>(len);
  extra.scan = scan;
  extra.mods = mods;
  memcpy(extra.bytes, bytes, len);
}

void KeyDecoder::Push(const char* bytes, int count) {
  if (count > Room()) count = Room();
  memcpy(buf_ + len_, bytes, count);
  len_ += count;
  waiting_ = false;  // the wait for the rest starts again
}

KeyDecoder::Result KeyDecoder::Next(uint32_t now_ms, uint16_t* key) {
  for (;;) {
    Parse parse;
    if (len_ == 0) {
      // Inside a string control the rest may still come; it ends when
      // nothing more does.
      if (!in_string_) return kNone;
      if (!Expired(now_ms)) return kAgain;
      parse = {kClose, 0, 0};
    } else {
      parse = Front();
      if (parse.kind == kPartial) {
        if (!Expired(now_ms) && Room() > 0) return kAgain;
        parse = Decide();
      }
    }
    Take(parse.taken);
    if (parse.kind == kString || parse.kind == kClose) in_string_ = parse.kind == kString;
    if (parse.kind == kWord) {
      *key = parse.word;
      return kKey;
    }
    if (parse.kind == kRefuse) return kRefused;
  }
}

int KeyDecoder::WaitMs(uint32_t now_ms) const {
  if (len_ == 0 && !in_string_) return -1;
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

KeyDecoder::Parse KeyDecoder::Front() const { return in_string_ ? StringEnd() : Key(0, 0); }

// Nothing more came in time, or nothing more fits: an Escape alone is the
// key, one before a string control's letter is Alt with that letter, one
// before another goes; any other start is dropped, as is a string control.
KeyDecoder::Parse KeyDecoder::Decide() const {
  if (!in_string_ && buf_[0] == kKeyEscape) {
    if (len_ == 1) return {kWord, 1, kKeyEscape};
    if (buf_[1] == kKeyEscape) return {kDrop, 1, 0};
    uint16_t word = len_ == 2 && IsStringStart(buf_[1]) ? AltWord(buf_[1]) : 0;
    if (word) return {kWord, 2, word};
  }
  return {kClose, uint8_t(len_), 0};
}

// One key from `at` on, with the modifiers that Escapes before it hold.
KeyDecoder::Parse KeyDecoder::Key(int at, uint8_t mods) const {
  Parse extra = MatchExtra(at, mods);
  if (extra.kind != kUnmatched) return extra;
  uint8_t b = buf_[at];
  if (b == kKeyEscape) return Escape(at, mods);
  if (b >= 0x80) return Text(at);
  uint16_t word = b == 127 && del_is_delete_ ? Modified(kScanDelete, mods)
                  : mods & kAlt           ? AltWord(b)
                  : b == '\n'             ? kKeyEnter
                  : b == 127              ? uint16_t(kKeyBackspace)
                                          : b;
  return {word ? kWord : kDrop, uint8_t(at + 1), word};
}

KeyDecoder::Parse KeyDecoder::MatchExtra(int at, uint8_t mods) const {
  Kind kind = kUnmatched;
  int held = len_ - at;
  for (int i = 0; i < extra_count_; ++i) {
    const Extra& extra = extras_[i];
    int n = extra.len < held ? extra.len : held;
    if (memcmp(extra.bytes, buf_ + at, n) != 0) continue;
    if (n == extra.len) return {kWord, uint8_t(at + n), Modified(extra.scan, extra.mods | mods)};
    kind = kPartial;
  }
  return {kind, 0, 0};
}

// ESC [ and ESC O start a control sequence, the letters of IsStringStart a
// string control when more follows them; Escape before any other key is Alt
// with it. Of three Escapes in a row the first goes.
KeyDecoder::Parse KeyDecoder::Escape(int at, uint8_t mods) const {
  if (at + 1 == len_) return {kPartial, 0, 0};
  uint8_t b = buf_[at + 1];
  if (b == '[' || b == 'O') return Control(at + 2, mods, b == '[');
  if (IsStringStart(b)) return at + 2 == len_ ? Parse{kPartial, 0, 0} : Parse{kString, uint8_t(at + 2), 0};
  if (b != kKeyEscape) return Key(at + 1, mods | kAlt);
  if (mods & kAlt) return {kDrop, uint8_t(at), 0};
  return Key(at + 1, kAlt);
}

// From `at`, after the [ or O: parameter bytes, intermediate bytes, one
// final byte. A private marker (< = > ?) or an intermediate byte makes a
// reply, never a key; `$` after a lone number is rxvt's Shift mark.
KeyDecoder::Parse KeyDecoder::Control(int at, uint8_t mods, bool csi) const {
  int i = at;
  if (i == len_) return {kPartial, 0, 0};
  if (csi && buf_[i] == '[') {  // the Linux console's F1..F5
    if (i + 1 == len_) return {kPartial, 0, 0};
    uint8_t f = buf_[i + 1];
    uint16_t word = f >= 'A' && f <= 'E' ? Modified(uint8_t(kScanF1 + f - 'A'), mods) : 0;
    return {word ? kWord : kDrop, uint8_t(i + 2), word};
  }
  // QTerminal's keypad 5, ESC [ O E, is the keypad form ESC O E with an
  // extra [: taken whole, as the centre key, which is none of the PC's.
  if (csi && buf_[i] == 'O') {
    if (i + 1 == len_) return {kPartial, 0, 0};
    if (buf_[i + 1] == 'E') return {kDrop, uint8_t(i + 2), 0};
  }
  if (csi && buf_[i] == 'M') {  // a mouse report in X10's form: three bytes follow
    return i + 4 <= len_ ? Parse{kDrop, uint8_t(i + 4), 0} : Parse{kPartial, 0, 0};
  }
  Params p = {};
  bool reply = false;
  bool key_subs = false;  // sub-parameters of the key: CSI u only
  int field = 0, sub = 0;
  for (; i < len_; ++i) {
    uint8_t b = buf_[i];
    if (b >= '0' && b <= '9') {
      int* value = field < 3 && sub < 2 ? &p.value[field][sub] : nullptr;
      if (value && *value < 100000) *value = *value * 10 + b - '0';
    } else if (b == ';') {
      ++field;
      sub = 0;
    } else if (b == ':') {
      ++sub;
      key_subs |= field == 0;
    } else if (b >= '<' && b <= '?') {
      reply = true;
    } else if (b == '$' && !reply && field == 0 && sub == 0 && i > at) {
      break;
    } else if (b >= 0x20 && b <= 0x2F) {
      reply = true;
    } else {
      break;
    }
  }
  if (i == len_) return {kPartial, 0, 0};
  uint8_t final = buf_[i];
  if (final != '$' && (final < 0x40 || final > 0x7E)) return {kDrop, uint8_t(i), 0};  // broken off: drop what came
  p.fields = field + 1;
  int word = reply || (key_subs && final != 'u') ? 0 : FinalWord(csi, final, p, mods);
  return {word < 0 ? kRefuse : word ? kWord : kDrop, uint8_t(i + 1), uint16_t(word)};
}

// Text beyond ASCII is no key of the PC keyboard: it is refused whole. The
// codes 80h to 9Fh, as bytes or in UTF-8, are the 8-bit controls.
KeyDecoder::Parse KeyDecoder::Text(int at) const {
  uint32_t code = buf_[at];
  int taken = 1;
  if (utf8_ && code < 0xF8) {
    taken = DecodeUtf8(reinterpret_cast<const char*>(buf_ + at), len_ - at, &code);
    if (taken == 0) {
      for (int i = at + 1; i < len_; ++i) {
        if ((buf_[i] & 0xC0) != 0x80) return {kRefuse, uint8_t(at + 1), 0};
      }
      return {kPartial, 0, 0};
    }
    if (taken < 0) taken = 1;
  }
  if (code >= 0x80 && code < 0xA0) return Eight(at, taken, uint8_t(code));
  return {kRefuse, uint8_t(at + taken), 0};
}

// An 8-bit control is a reply of the terminal, never a key: its sequence
// or string is taken whole and dropped.
KeyDecoder::Parse KeyDecoder::Eight(int at, int taken, uint8_t control) const {
  uint8_t start = uint8_t(at + taken);
  uint8_t as_escape = control - 0x40;
  if (IsStringStart(as_escape)) return {kString, start, 0};
  if (as_escape != '[' && as_escape != 'O') return {kDrop, start, 0};
  Parse parse = Control(start, 0, as_escape == '[');
  return parse.kind == kPartial ? parse : Parse{kDrop, parse.taken, 0};
}

// Inside a string control: its text goes up to BEL or ST (ESC \, or 9Ch
// where bytes are not UTF-8); an Escape before anything else ends it and
// stays.
KeyDecoder::Parse KeyDecoder::StringEnd() const {
  for (int i = 0; i < len_; ++i) {
    uint8_t b = buf_[i];
    if (b == '\a' || (b == 0x9C && !utf8_)) return {kClose, uint8_t(i + 1), 0};
    if (b != kKeyEscape) continue;
    if (i + 1 == len_) return i ? Parse{kDrop, uint8_t(i), 0} : Parse{kPartial, 0, 0};
    return {kClose, uint8_t(buf_[i + 1] == '\\' ? i + 2 : i), 0};
  }
  return {kDrop, uint8_t(len_), 0};
}

namespace {

// Keys of the cursor pad and Shift+Tab by terminfo name, the keypad's
// corners (ka1 upper left to kc3 lower right) among them.
const char kPadCaps[] =
    "kcbt\0khome\0kend\0kich1\0kdch1\0kpp\0knp\0kcuu1\0kcud1\0kcub1\0kcuf1\0ka1\0ka3\0kc1\0kc3";
const uint8_t kPadScans[] = {kScanTab,  kScanHome, kScanEnd,  kScanInsert, kScanDelete,
                             kScanPgUp, kScanPgDn, kScanUp,   kScanDown,   kScanLeft,
                             kScanRight, kScanHome, kScanPgUp, kScanEnd,   kScanPgDn};
enum { kFirstCorner = 11 };

// Function keys come in groups: plain, Shift, Ctrl, Ctrl+Shift, Alt,
// Alt+Shift.
const uint8_t kGroupMods[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
enum { kMostFunctionKeys = 63 };

bool Is(const char* text, const char* what) { return text && !strcmp(text, what); }

// The application keypad's own form, ESC O j to ESC O y: its bytes mean
// what the VT100 keypad means, whatever an entry claims for its corners
// (mlterm's and PuTTY's put ka1 on the keypad's 1, one row off).
bool IsKeypadForm(const char* sequence) {
  return sequence[0] == kKeyEscape && sequence[1] == 'O' && sequence[2] >= 'j' && sequence[2] <= 'y' && !sequence[3];
}

}  // namespace

void AddTerminalKeys(KeyDecoder* keys, const char* (*find)(const char* name)) {
  const char* name = kPadCaps;
  for (int i = 0; i < int(sizeof kPadScans); ++i, name += strlen(name) + 1) {
    const char* sequence = find(name);
    if (sequence && !(i >= kFirstCorner && IsKeypadForm(sequence))) keys->AddSequence(sequence, kPadScans[i]);
  }
  keys->SetDelIsDelete(Is(find("kdch1"), "\x7f") && Is(find("kbs"), "\b"));
  // An entry that stops at kf20 describes ten keys, whose shifted forms are
  // F11 to F20 (the Linux console, PuTTY, rxvt-unicode); otherwise twelve to
  // a group. rxvt's own (kf11 ESC [ 23 ~, kf21 with the $ of Shift) counts
  // Shift+F1 to F12 from kf11, Ctrl+F1 to F12 from kf23 and Ctrl+Shift+F3 to
  // F12 from kf35.
  const char* kf21 = find("kf21");
  // rxvt's F11 and F12 are its Shift+F1 and F2: no kf for them after
  // F10, nor for Ctrl+Shift+F1 and F2 after Ctrl+F12.
  int rxvt_gap = kf21 && *kf21 && kf21[strlen(kf21) - 1] == '$' ? 2 : 0;
  int group_size = find("kf20") && !kf21 ? 10 : 12;
  for (int n = 1; n <= kMostFunctionKeys; ++n) {
    int place = n - 1 + (n > 10) * rxvt_gap + (n > 34) * rxvt_gap;
    int key = place % group_size, group = place / group_size;
    if (group == int(sizeof kGroupMods)) break;
    char cap[5] = "kf";
    char* digit = cap + 2;
    if (n >= 10) *digit++ = char('0' + n / 10);
    *digit = char('0' + n % 10);
    uint8_t scan = key < 10 ? uint8_t(kScanF1 + key) : uint8_t(kScanF11 + key - 10);
    if (const char* sequence = find(cap)) keys->AddSequence(sequence, scan, kGroupMods[group]);
  }
}

}  // namespace kv
