#include "hosts/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc_keys.h"

#include <term.h>  // last: it defines many short names

namespace kv {
namespace {

// The key words of the extended keys.
enum : uint16_t {
  F1 = KeyWord(kScanF1), F2 = KeyWord(kScanF2), F3 = KeyWord(kScanF3), F4 = KeyWord(kScanF4),
  F5 = KeyWord(kScanF5), F6 = KeyWord(kScanF6), F7 = KeyWord(kScanF7), F8 = KeyWord(kScanF8),
  F9 = KeyWord(kScanF9), F10 = KeyWord(kScanF10), F11 = KeyWord(kScanF11), F12 = KeyWord(kScanF12),
  Home = KeyWord(kScanHome), Up = KeyWord(kScanUp), PgUp = KeyWord(kScanPgUp), Left = KeyWord(kScanLeft),
  Right = KeyWord(kScanRight), End = KeyWord(kScanEnd), Down = KeyWord(kScanDown), PgDn = KeyWord(kScanPgDn),
  Ins = KeyWord(kScanInsert), Del = KeyWord(kScanDelete),
};

// Every key the bytes give, at time 0 and then once the wait is over, and
// how often the bell was asked for.
struct Decoded {
  std::vector<uint16_t> keys;
  int bells = 0;
};

// The bytes go in as far as there is room, as the host feeds them.
Decoded Decode(KeyDecoder& decoder, const std::string& bytes) {
  Decoded out;
  uint16_t key;
  size_t fed = 0;
  do {
    int count = std::min(decoder.Room(), static_cast<int>(bytes.size() - fed));
    decoder.Push(bytes.data() + fed, count);
    fed += count;
    for (uint32_t now : {0u, 1000u}) {
      KeyDecoder::Result result;
      while ((result = decoder.Next(now, &key)) == KeyDecoder::kKey || result == KeyDecoder::kRefused) {
        if (result == KeyDecoder::kKey) out.keys.push_back(key);
        else ++out.bells;
      }
      if (result == KeyDecoder::kNone || fed < bytes.size()) break;
    }
  } while (fed < bytes.size());
  return out;
}

std::vector<uint16_t> KeysOf(KeyDecoder& decoder, const std::string& bytes) { return Decode(decoder, bytes).keys; }

std::vector<uint16_t> KeysOf(const std::string& bytes) {
  KeyDecoder decoder;
  return KeysOf(decoder, bytes);
}

struct KeyCase {
  const char* form;
  const char* bytes;
  uint16_t key;
};

const KeyCase kTerminalKeys[] = {
    {"xterm", "\x1bOP", F1}, {"xterm", "\x1bOQ", F2}, {"xterm", "\x1bOR", F3},
    {"xterm", "\x1bOS", F4}, {"xterm", "\x1b[15~", F5}, {"xterm", "\x1b[17~", F6},
    {"xterm", "\x1b[18~", F7}, {"xterm", "\x1b[19~", F8}, {"xterm", "\x1b[20~", F9},
    {"xterm", "\x1b[21~", F10}, {"xterm", "\x1b[23~", F11}, {"xterm", "\x1b[24~", F12},
    {"xterm", "\x1b[H", Home}, {"xterm", "\x1bOH", Home}, {"xterm", "\x1b[F", End},
    {"xterm", "\x1bOF", End}, {"xterm", "\x1b[A", Up}, {"xterm", "\x1b[B", Down},
    {"xterm", "\x1b[C", Right}, {"xterm", "\x1b[D", Left}, {"xterm", "\x1bOA", Up},
    {"xterm", "\x1bOB", Down}, {"xterm", "\x1bOC", Right}, {"xterm", "\x1bOD", Left},
    {"xterm", "\x1b[2~", Ins}, {"xterm", "\x1b[3~", Del}, {"xterm", "\x1b[5~", PgUp},
    {"xterm", "\x1b[6~", PgDn},
    {"vt220", "\x1bOP", F1}, {"vt220", "\x1b[17~", F6}, {"vt220", "\x1b[21~", F10},
    {"vt220", "\x1b[1~", Home}, {"vt220", "\x1b[2~", Ins}, {"vt220", "\x1b[3~", Del},
    {"vt220", "\x1b[4~", End}, {"vt220", "\x1b[5~", PgUp}, {"vt220", "\x1b[6~", PgDn},
    {"vt220", "\x1b[A", Up}, {"vt220", "\x1b[D", Left},
    {"rxvt", "\x1b[11~", F1}, {"rxvt", "\x1b[12~", F2}, {"rxvt", "\x1b[13~", F3},
    {"rxvt", "\x1b[14~", F4}, {"rxvt", "\x1b[15~", F5}, {"rxvt", "\x1b[21~", F10},
    {"rxvt", "\x1b[23~", F11}, {"rxvt", "\x1b[24~", F12}, {"rxvt", "\x1b[7~", Home},
    {"rxvt", "\x1b[8~", End}, {"rxvt", "\x1b[2~", Ins}, {"rxvt", "\x1b[3~", Del},
    {"rxvt", "\x1b[5~", PgUp}, {"rxvt", "\x1b[6~", PgDn}, {"rxvt", "\x1b[B", Down},
    {"tmux", "\x1bOP", F1}, {"tmux", "\x1b[15~", F5}, {"tmux", "\x1b[1~", Home},
    {"tmux", "\x1b[4~", End}, {"tmux", "\x1b[2~", Ins}, {"tmux", "\x1b[3~", Del},
    {"tmux", "\x1b[5~", PgUp}, {"tmux", "\x1b[6~", PgDn}, {"tmux", "\x1bOA", Up},
    {"tmux", "\x1b[C", Right},
    {"linux", "\x1b[[A", F1}, {"linux", "\x1b[[E", F5},
    {"VT100+", "\x1bOT", F5}, {"VT100+", "\x1bOU", F6}, {"VT100+", "\x1bOV", F7},
    {"VT100+", "\x1bOW", F8}, {"VT100+", "\x1bOX", F9}, {"VT100+", "\x1bOY", F10},
    {"VT100+", "\x1bOZ", F11}, {"VT100+", "\x1bO[", F12},
    {"keypad", "\x1bOM", kKeyEnter}, {"keypad", "\x1bOk", '+'}, {"keypad", "\x1bOj", '*'},
    {"keypad", "\x1bOm", '-'}, {"keypad", "\x1bOo", '/'}, {"keypad", "\x1bOl", ','},
    {"keypad 7", "\x1bOw", Home}, {"keypad 8", "\x1bOx", Up}, {"keypad 9", "\x1bOy", PgUp},
    {"keypad 4", "\x1bOt", Left}, {"keypad 6", "\x1bOv", Right}, {"keypad 1", "\x1bOq", End},
    {"keypad 2", "\x1bOr", Down}, {"keypad 3", "\x1bOs", PgDn}, {"keypad 0", "\x1bOp", Ins},
    {"keypad .", "\x1bOn", Del},
    {"ascii", "a", 'a'}, {"ascii", "Z", 'Z'}, {"ascii", " ", ' '}, {"ascii", "~", '~'},
    {"enter", "\r", kKeyEnter}, {"enter", "\n", kKeyEnter}, {"backspace", "\x7f", kKeyBackspace},
    {"backspace", "\b", kKeyBackspace}, {"tab", "\t", kKeyTab}, {"ctrl", "\x01", 1}, {"ctrl", "\x03", 3},
    {"ctrl", "\x0e", kKeyCtrlN}, {"ctrl", "\x19", kKeyCtrlY}, {"ctrl", "\x1a", 26},
};

TEST(KeyDecoderTest, EachTerminalFormGivesItsKey) {
  for (const KeyCase& c : kTerminalKeys) {
    EXPECT_EQ(KeysOf(c.bytes), std::vector<uint16_t>{c.key}) << c.form << " " << c.bytes + 1;
  }
}

TEST(KeyDecoderTest, KeysInARowComeOneByOne) {
  EXPECT_EQ(KeysOf("\x1b[A" "x\x1bOP\x1b[6~\r"), (std::vector<uint16_t>{Up, 'x', F1, PgDn, kKeyEnter}));
}

TEST(KeyDecoderTest, LoneEscapeOnlyAfterTheWait) {
  KeyDecoder decoder;
  uint16_t key = 0;
  EXPECT_EQ(decoder.WaitMs(100), -1);
  decoder.Push("\x1b", 1);
  EXPECT_EQ(decoder.Next(100, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.WaitMs(120), 80);
  EXPECT_EQ(decoder.Next(199, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.Next(200, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, kKeyEscape);
  EXPECT_EQ(decoder.Next(200, &key), KeyDecoder::kNone);
  EXPECT_EQ(decoder.WaitMs(200), -1);
}

// A slow remote link: the bytes of a cursor key 60 and 90 ms apart.
TEST(KeyDecoderTest, MoreBytesRestartTheWait) {
  KeyDecoder decoder;
  uint16_t key;
  decoder.Push("\x1b", 1);
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain);
  decoder.Push("[", 1);
  EXPECT_EQ(decoder.Next(60, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.Next(150, &key), KeyDecoder::kAgain);
  decoder.Push("B", 1);
  EXPECT_EQ(decoder.Next(150, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, Down);
}

TEST(KeyDecoderTest, TheDelayIsSettable) {
  struct {
    int delay;
    uint32_t still_waiting, decided;  // -1: decided at once
  } cases[] = {{250, 249, 250}, {20, 19, 20}, {0, uint32_t(-1), 0}};
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.SetDelay(c.delay);
    uint16_t key = 0;
    decoder.Push("\x1b", 1);
    if (c.still_waiting != uint32_t(-1)) {
      EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain) << c.delay;
      EXPECT_EQ(decoder.Next(c.still_waiting, &key), KeyDecoder::kAgain) << c.delay;
    }
    EXPECT_EQ(decoder.Next(c.decided, &key), KeyDecoder::kKey) << c.delay;
    EXPECT_EQ(key, kKeyEscape) << c.delay;
  }
}

TEST(KeyDecoderTest, UnknownSequencesAreDroppedNeverAnEscape) {
  const char* unknown[] = {
      "\x1b[99~", "\x1b[200~", "\x1b[1;5Z", "\x1b[?1;2c", "\x1b[E", "\x1bO\\", "\x1b[[Z",
      "\x1b[1:2A", "\x1b[27;5;200~", "\x1b\x1c", "\x1bOu", "\x1b[3;5:3~",
      "\x1b[", "\x1bO", "\x1b[15;", "\x1b[1;5",  // cut off: nothing more comes
  };
  for (const char* bytes : unknown) {
    EXPECT_EQ(KeysOf(bytes), std::vector<uint16_t>{}) << bytes + 1;
    EXPECT_EQ(KeysOf(std::string(bytes) + "\x1b[A"), std::vector<uint16_t>{Up}) << bytes + 1;
  }
}

TEST(KeyDecoderTest, SequenceBrokenByAControlByteKeepsTheByte) {
  EXPECT_EQ(KeysOf("\x1b[12\r"), std::vector<uint16_t>{kKeyEnter});
}

// An Escape before another is Alt with the second's key; the last Escape
// of a row, with nothing after it, is the key.
TEST(KeyDecoderTest, EscapeBeforeEscapeIsAnAltPrefix) {
  EXPECT_EQ(KeysOf("\x1b\x1b"), std::vector<uint16_t>{kKeyEscape});
  EXPECT_EQ(KeysOf("\x1b\x1b\x1b"), std::vector<uint16_t>{kKeyEscape});
  EXPECT_EQ(KeysOf("\x1b\x1bx"), std::vector<uint16_t>{KeyWord(kScanX)});
  EXPECT_EQ(KeysOf("\x1b\x1bOP"), std::vector<uint16_t>{KeyWord(kScanAltF1)});
}

// A start of a sequence that fills the buffer cannot grow: it goes at once.
TEST(KeyDecoderTest, APartialThatFillsTheBufferIsDroppedAtOnce) {
  KeyDecoder decoder;
  std::string start = "\x1b[" + std::string(KeyDecoder::kCapacity - 2, '1');
  decoder.Push(start.data(), static_cast<int>(start.size()));
  uint16_t key;
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kNone);
  EXPECT_EQ(decoder.Room(), KeyDecoder::kCapacity);
}

TEST(KeyDecoderTest, NulIsDropped) { EXPECT_EQ(KeysOf(std::string("\0a", 2)), std::vector<uint16_t>{'a'}); }

// Text outside ASCII is no key of the PC keyboard: each character is
// dropped whole with one bell, so that a pasted frame character never acts
// as the key its code page 437 code stands for, and a name never loses its
// letters silently.
TEST(KeyDecoderTest, TextOutsideAsciiIsRefusedWithTheBell) {
  struct {
    const char* what;
    const char* bytes;
    std::vector<uint16_t> keys;
    int bells;
  } cases[] = {
      {"\u2500 (C4h, F10's code)", "\xe2\x94\x80", {}, 1},
      {"\u2550 (CDh, Right's)", "\xe2\x95\x90", {}, 1},
      {"\u2559 (D3h, Delete's)", "\xe2\x95\x99", {}, 1},
      {"\u00fc", "\xc3\xbc", {}, 1},
      {"M\u00fcller", "M\xc3\xbcller", {'M', 'l', 'l', 'e', 'r'}, 1},
      {"\u00e9\u00e9", "\xc3\xa9\xc3\xa9", {}, 2},
      {"emoji", "\xf0\x9f\x98\x80", {}, 1},
      {"no-break space", "\xc2\xa0", {}, 1},
      {"not UTF-8", "\xff", {}, 1},
      {"a lead byte without its tail", "\xc3" "A", {'A'}, 1},
      {"two of three bytes", "\xe2\x94" "A", {'A'}, 1},
      {"cut off at the end", "\xe2\x94", {}, 0},
      {"Alt with it", "\x1b\xc3\xa9", {}, 1},
      {"kitty's report of it", "\x1b[252u", {}, 1},
      {"xterm's report of it", "\x1b[27;1;252~", {}, 1},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    Decoded got = Decode(decoder, c.bytes);
    EXPECT_EQ(got.keys, c.keys) << c.what;
    EXPECT_EQ(got.bells, c.bells) << c.what;
  }
}

TEST(KeyDecoderTest, Latin1TextIsRefusedToo) {
  KeyDecoder decoder;
  decoder.SetUtf8(false);
  Decoded got = Decode(decoder, "M\xfcller\xe9\xa0");
  EXPECT_EQ(got.keys, (std::vector<uint16_t>{'M', 'l', 'l', 'e', 'r'}));
  EXPECT_EQ(got.bells, 3);
}

// What the terminal sends that is no key: reports it was asked for by some
// program before (mouse tracking left on, a late answer), string controls,
// 8-bit controls. Each is taken whole, with no bell, and the key after it
// comes as it is.
TEST(KeyDecoderTest, WhatIsNoKeyIsSwallowedWhole) {
  const std::string long_title = "\x1b]2;" + std::string(3 * KeyDecoder::kCapacity, 'x') + "\x07";
  struct {
    const char* what;
    std::string bytes;
    bool latin1;
  } cases[] = {
      {"X10 mouse press", "\x1b[M !!", false},
      {"two X10 clicks", "\x1b[M F2\x1b[M#F2\x1b[M\"-)\x1b[M#-)", false},
      {"X10 mouse, far right", "\x1b[M \xff\x21", false},
      {"SGR mouse press", "\x1b[<0;12;5M", false},
      {"SGR mouse release", "\x1b[<0;12;5m", false},
      {"urxvt mouse", "\x1b[32;12;5M", false},
      {"focus in", "\x1b[I", false},
      {"focus out", "\x1b[O", false},
      {"QTerminal's keypad 5", "\x1b[OE", false},
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07", false},
      {"OSC ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", false},
      {"OSC longer than the buffer", long_title, false},
      {"DCS", "\x1bP1$r0;1m\x1b\\", false},
      {"APC", "\x1b_Gi=31;OK\x1b\\", false},
      {"PM", "\x1b^private\x1b\\", false},
      {"SOS", "\x1bXstring\x1b\\", false},
      {"DECRPM, private mode", "\x1b[?2004;2$y", false},
      {"DECRPM, ANSI mode", "\x1b[4;1$y", false},
      {"intermediate byte", "\x1b[0 q", false},
      {"intermediate byte before a key's final", "\x1b[2 ~", false},
      {"cursor report, row 1", "\x1b[1;1R", false},
      {"cursor report", "\x1b[24;80R", false},
      {"cursor report, row 1 column 20", "\x1b[1;20R", false},
      {"device attributes", "\x1b[?64;1;2;6;22c", false},
      {"kitty's flags", "\x1b[?1u", false},
      {"bracketed paste marks", "\x1b[200~\x1b[201~", false},
      {"8-bit CSI in UTF-8", "\xc2\x9b" "1;5R", false},
      {"8-bit CSI as a byte", "\x9b" "1;5R", false},
      {"8-bit CSI, Latin-1", "\x9b" "1;5R", true},
      {"8-bit SS3, Latin-1", "\x8fP", true},
      {"8-bit OSC, Latin-1", "\x9d" "0;title\x9c", true},
      {"8-bit DCS, Latin-1", "\x90" "1$r0m\x1b\\", true},
      {"8-bit OSC in UTF-8", "\xc2\x9d" "0;title\x07", false},
      {"8-bit IND", "\xc2\x84", false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.SetUtf8(!c.latin1);
    Decoded got = Decode(decoder, c.bytes + "x");
    EXPECT_EQ(got.keys, std::vector<uint16_t>{'x'}) << c.what;
    EXPECT_EQ(got.bells, 0) << c.what;
  }
}

// A reply that comes in pieces is no key while it grows: nothing is ready
// until it is whole, and nothing of it is ever typed.
TEST(KeyDecoderTest, ARepliesPiecesAreNeverAKey) {
  struct {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"X10 mouse", {"\x1b[M", " ", "!!"}},
      {"OSC", {"\x1b]11;rgb:", "0000/0000", "/0000\x1b", "\\"}},
      {"DCS", {"\x1bP", "1$r0m", "\x1b\\"}},
      {"SGR mouse", {"\x1b[<0;", "12;5", "M"}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    uint16_t key;
    uint32_t now = 0;
    for (const std::string& piece : c.pieces) {
      decoder.Push(piece.data(), static_cast<int>(piece.size()));
      KeyDecoder::Result result = decoder.Next(now, &key);
      EXPECT_TRUE(result == KeyDecoder::kAgain || result == KeyDecoder::kNone) << c.what << " " << piece;
      now += 30;
    }
    EXPECT_EQ(KeysOf(decoder, "x"), std::vector<uint16_t>{'x'}) << c.what;
  }
}

// A string control is told from Alt with its letter by what follows: the
// letter alone, with nothing after it in time, is the key.
TEST(KeyDecoderTest, AStringControlsLetterAloneIsAlt) {
  EXPECT_EQ(KeysOf("\x1bP"), std::vector<uint16_t>{KeyWord(kScanP)});
  EXPECT_EQ(KeysOf("\x1bX"), std::vector<uint16_t>{KeyWord(kScanX)});
  EXPECT_EQ(KeysOf("\x1b]"), std::vector<uint16_t>{KeyWord(kScanCloseBracket)});
  // A string that never ends ends when nothing more comes in time.
  KeyDecoder decoder;
  uint16_t key;
  decoder.Push("\x1b]0;ti", 6);
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain);
  EXPECT_GT(decoder.WaitMs(0), 0);
  EXPECT_EQ(decoder.Next(KeyDecoder::kTimeoutMs, &key), KeyDecoder::kNone);
  EXPECT_EQ(decoder.WaitMs(KeyDecoder::kTimeoutMs), -1);
  EXPECT_EQ(KeysOf(decoder, "tle\x07"), (std::vector<uint16_t>{'t', 'l', 'e', 7}));  // 7: Ctrl+G
}

TEST(KeyDecoderTest, SplitAcrossPushes) {
  struct {
    const char* first;
    const char* rest;
    uint16_t key;
  } cases[] = {
      {"\x1b", "[15~", F5}, {"\x1b[1", "5~", F5}, {"\x1b[15", "~", F5}, {"\x1b", "OP", F1},
      {"\x1bO", "Q", F2},   {"\x1b[1;", "5D", KeyWord(kScanCtrlLeft)}, {"\x1b[97;", "2u", 'A'},
      {"\x1b[", "[B", F2},  {"\x1b]0;t", "itle\x07x", 'x'}, {"\x1b[M", " !!x", 'x'},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    uint16_t key = 0;
    decoder.Push(c.first, static_cast<int>(strlen(c.first)));
    EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain) << c.first + 1;
    decoder.Push(c.rest, static_cast<int>(strlen(c.rest)));
    EXPECT_EQ(decoder.Next(30, &key), KeyDecoder::kKey) << c.first + 1;
    EXPECT_EQ(key, c.key) << c.first + 1;
  }
}

TEST(KeyDecoderTest, ExtraSequencesFromTheTerminalDescription) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b_k1", kScanF1);
  decoder.AddSequence("\x1b[25~", kScanF11);
  decoder.AddSequence("\x1b[23~", kScanF1, KeyDecoder::kShift);  // wins over the built-in F11
  decoder.AddSequence("\x7f", kScanDelete);          // not an escape sequence: not taken
  decoder.AddSequence("\x1b", kScanF2);              // nor a lone Escape
  decoder.AddSequence("\x1b[1234567890~", kScanF12);  // too long: not taken
  EXPECT_EQ(KeysOf(decoder, "\x1b_k1"), std::vector<uint16_t>{F1});
  EXPECT_EQ(KeysOf(decoder, "\x1b[25~"), std::vector<uint16_t>{F11});
  EXPECT_EQ(KeysOf(decoder, "\x1b[23~"), std::vector<uint16_t>{KeyWord(kScanShiftF1)});
  EXPECT_EQ(KeysOf(decoder, "\x7f"), std::vector<uint16_t>{kKeyBackspace});
  EXPECT_EQ(KeysOf(decoder, "\x1b"), std::vector<uint16_t>{kKeyEscape});
  EXPECT_EQ(KeysOf(decoder, "\x1b[1234567890~"), std::vector<uint16_t>{});
  // Escape before one is Alt with its key.
  EXPECT_EQ(KeysOf(decoder, "\x1b\x1b_k1"), std::vector<uint16_t>{KeyWord(kScanAltF1)});
  EXPECT_EQ(KeysOf(decoder, "\x1b\x1b[23~"), std::vector<uint16_t>{KeyWord(kScanAltF1)});
  uint16_t key;
  decoder.Push("\x1b_", 2);  // a start of the extra one waits for the rest
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain);
  decoder.Push("k1", 2);
  EXPECT_EQ(decoder.Next(10, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, F1);
}

TEST(KeyDecoderTest, PushTakesOnlyWhatFits) {
  KeyDecoder decoder;
  std::string many(KeyDecoder::kCapacity + 10, 'a');
  decoder.Push(many.data(), static_cast<int>(many.size()));
  EXPECT_EQ(decoder.Room(), 0);
  std::vector<uint16_t> keys = KeysOf(decoder, "");
  EXPECT_EQ(keys.size(), size_t(KeyDecoder::kCapacity));
  EXPECT_EQ(decoder.Room(), KeyDecoder::kCapacity);
}

// Each single key the bytes give, as a code; -1 when they give none or more.
int CodeOfBytes(KeyDecoder& decoder, const std::string& bytes) {
  std::vector<uint16_t> keys = KeysOf(decoder, bytes);
  return keys.size() == 1 ? KeyCode(keys[0]) : -1;
}

struct CodeCase {
  const char* what;
  const char* bytes;
  int code;
};

// The PC keyboard's codes of keys with Shift, Ctrl or Alt, never the plain
// key's: xterm's modifier parameter, rxvt's marks, the VT220's F11 to F20,
// and Escape before a key for Alt.
const CodeCase kModifiedKeys[] = {
    {"Shift+F1", "\x1b[1;2P", kKeyShiftF1}, {"Shift+F2", "\x1b[1;2Q", kKeyShiftF1 + 1},
    {"Shift+F4", "\x1bO2S", kKeyShiftF1 + 3}, {"Shift+F5", "\x1b[15;2~", kKeyShiftF1 + 4},
    {"Shift+F10", "\x1b[21;2~", kKeyShiftF1 + 9},
    {"Ctrl+F1", "\x1b[1;5P", kKeyCtrlF1}, {"Ctrl+F5", "\x1b[15;5~", kKeyCtrlF1 + 4},
    {"Ctrl+F10", "\x1b[21;5~", kKeyCtrlF1 + 9},
    {"Alt+F1", "\x1b[1;3P", kKeyAltF1}, {"Alt+F10", "\x1b[21;3~", kKeyAltF1 + 9},
    {"Meta+F1", "\x1b[1;9P", kKeyAltF1},
    {"Ctrl+Shift+F1", "\x1b[1;6P", kKeyCtrlF1}, {"Ctrl+Alt+F1", "\x1b[1;7P", kKeyAltF1},
    {"Shift+F11", "\x1b[23;2~", 0}, {"Ctrl+F12", "\x1b[24;5~", 0},
    {"Ctrl+Left", "\x1b[1;5D", kKeyCtrlLeft}, {"Ctrl+Right", "\x1b[1;5C", kKeyCtrlRight},
    {"Ctrl+End", "\x1b[1;5F", kKeyCtrlEnd}, {"Ctrl+PgDn", "\x1b[6;5~", kKeyCtrlPgDn},
    {"Ctrl+Home", "\x1b[1;5H", kKeyCtrlHome}, {"Ctrl+PgUp", "\x1b[5;5~", 0},
    {"Ctrl+Up", "\x1b[1;5A", 0}, {"Ctrl+Down", "\x1b[1;5B", 0}, {"Ctrl+Insert", "\x1b[2;5~", 0},
    {"Ctrl+Delete", "\x1b[3;5~", 0}, {"Alt+Home", "\x1b[1;3H", 0}, {"Alt+Left", "\x1b[1;3D", 0},
    {"Shift+Left", "\x1b[1;2D", kKeyLeft}, {"Shift+Home", "\x1b[1;2H", kKeyHome},
    {"Shift+Insert", "\x1b[2;2~", kKeyInsert}, {"Shift+Delete", "\x1b[3;2~", kKeyDelete},
    {"Shift+PgDn", "\x1b[6;2~", kKeyPgDn},
    {"Shift+Tab", "\x1b[Z", kKeyShiftTab},
    {"rxvt Ctrl+F1", "\x1b[11^", kKeyCtrlF1}, {"rxvt Ctrl+F10", "\x1b[21^", kKeyCtrlF1 + 9},
    {"rxvt Shift+Insert", "\x1b[2$", kKeyInsert}, {"rxvt Ctrl+Home", "\x1b[7^", kKeyCtrlHome},
    {"rxvt Ctrl+End", "\x1b[8^", kKeyCtrlEnd}, {"rxvt Ctrl+Shift+Delete", "\x1b[3@", 0},
    {"rxvt Shift+Left", "\x1b[d", kKeyLeft}, {"rxvt Shift+Up", "\x1b[a", kKeyUp},
    {"rxvt Ctrl+Left", "\x1bOd", kKeyCtrlLeft}, {"rxvt Ctrl+Right", "\x1bOc", kKeyCtrlRight},
    {"VT220 F13: Shift+F3", "\x1b[25~", kKeyShiftF1 + 2}, {"VT220 F20: Shift+F10", "\x1b[34~", kKeyShiftF1 + 9},
    {"rxvt Ctrl+Shift+F10: Ctrl wins", "\x1b[34^", kKeyCtrlF1 + 9},
    {"rxvt Ctrl+Shift+F3", "\x1b[25^", kKeyCtrlF1 + 2}, {"rxvt Shift+F10 with $", "\x1b[34$", kKeyShiftF1 + 9},
    {"Alt+Up, rxvt", "\x1b\x1b[A", 0}, {"Alt+F1, rxvt", "\x1b\x1bOP", kKeyAltF1},
    {"Alt+F10, rxvt", "\x1b\x1b[21~", kKeyAltF1 + 9},
    {"Alt+Q", "\x1bq", ExtendedCode(kScanQ)}, {"Alt+Shift+Q", "\x1bQ", ExtendedCode(kScanQ)},
    {"Alt+P", "\x1bp", ExtendedCode(kScanP)}, {"Alt+A", "\x1b" "a", ExtendedCode(kScanA)},
    {"Alt+L", "\x1bl", ExtendedCode(kScanL)}, {"Alt+Z", "\x1bz", ExtendedCode(kScanZ)},
    {"Alt+M", "\x1bm", ExtendedCode(kScanM)}, {"Ctrl+Alt+Q", "\x1b\x11", ExtendedCode(kScanQ)},
    {"Alt+!", "\x1b!", kKeyAlt1}, {"Alt+]", "\x1b]", ExtendedCode(kScanCloseBracket)},
    {"Alt+;", "\x1b;", ExtendedCode(kScanSemicolon)}, {"Alt+/", "\x1b/", ExtendedCode(kScanSlash)},
    {"Alt+Space", "\x1b ", ' '}, {"Alt+Enter", "\x1b\r", ExtendedCode(kScanEnter)},
    {"Alt+Backspace", "\x1b\x7f", ExtendedCode(kScanBackspace)}, {"Alt+Tab", "\x1b\t", -1},
};

TEST(KeyDecoderTest, ModifiedKeysGiveThePcKeyboardsCodes) {
  for (const CodeCase& c : kModifiedKeys) {
    KeyDecoder decoder;
    EXPECT_EQ(CodeOfBytes(decoder, c.bytes), c.code) << c.what;
  }
}

// The keys whose scan code is 128 or more all have code 0; their key words
// still tell them apart, as the PC's do.
TEST(KeyDecoderTest, ModifiedKeysWithoutACodeKeepThePcKeyboardsWords) {
  const struct {
    const char* what;
    const char* bytes;
    uint16_t word;
  } cases[] = {
      {"Shift+F11", "\x1b[23;2~", KeyWord(kScanShiftF11)}, {"Shift+F12", "\x1b[24;2~", KeyWord(kScanShiftF11 + 1)},
      {"Ctrl+F11", "\x1b[23;5~", KeyWord(kScanCtrlF11)},   {"Ctrl+F12", "\x1b[24;5~", KeyWord(kScanCtrlF11 + 1)},
      {"Alt+F11", "\x1b[23;3~", KeyWord(kScanAltF11)},     {"Alt+F12", "\x1b[24;3~", KeyWord(kScanAltF11 + 1)},
      {"Ctrl+Up", "\x1b[1;5A", KeyWord(kScanCtrlUp)},      {"Ctrl+Down", "\x1b[1;5B", KeyWord(kScanCtrlDown)},
      {"Ctrl+PgUp", "\x1b[5;5~", KeyWord(kScanCtrlPgUp)},  {"Ctrl+Insert", "\x1b[2;5~", KeyWord(kScanCtrlInsert)},
      {"Ctrl+Delete", "\x1b[3;5~", KeyWord(kScanCtrlDelete)},
      {"Alt+Home", "\x1b[1;3H", KeyWord(kScanAltHome)},    {"Alt+Delete", "\x1b[3;3~", KeyWord(kScanAltDelete)},
      {"Alt+Left", "\x1b[1;3D", KeyWord(kScanAltHome + kScanLeft - kScanHome)},
      {"Alt+-", "\x1b-", KeyWord(kScanAlt1 + 10)}, {"Alt+=", "\x1b=", KeyWord(kScanAlt1 + 11)},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysOf(c.bytes), std::vector<uint16_t>{c.word}) << c.what;
}

// The second spelling of F1 to F10, for terminals that take function keys
// for themselves: Escape then a digit within the delay.
TEST(KeyDecoderTest, AltWithADigitIsAFunctionKey) {
  const char digits[] = "1234567890";
  for (int i = 0; i < 10; ++i) {
    std::string escaped = std::string("\x1b") + digits[i];
    EXPECT_EQ(KeysOf(escaped), std::vector<uint16_t>{KeyWord(uint8_t(kScanF1 + i))}) << digits[i];
  }
  // The digit after the wait is a digit.
  KeyDecoder decoder;
  uint16_t key;
  decoder.Push("\x1b", 1);
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.Next(KeyDecoder::kTimeoutMs, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, kKeyEscape);
  EXPECT_EQ(KeysOf(decoder, "0"), std::vector<uint16_t>{'0'});
}

// Modified-key reports: kitty's CSI u (with its sub-parameters: the shifted
// key, the event) and xterm's CSI 27 ; m ; k ~ (modifyOtherKeys), as tmux
// passes them on too.
const CodeCase kReportedKeys[] = {
    {"a", "\x1b[97u", 'a'}, {"Shift+a", "\x1b[97;2u", 'A'}, {"Shift+a, shifted key given", "\x1b[97:65;2u", 'A'},
    {"Shift+a, base layout key given", "\x1b[97::97;2u", 'A'}, {"Shift+a, with its text", "\x1b[97;2;65u", 'A'},
    {"Shift+1", "\x1b[49;2u", '!'}, {"Shift+/", "\x1b[47;2u", '?'}, {"Ctrl+a", "\x1b[97;5u", 1},
    {"Ctrl+z", "\x1b[122;5u", 26}, {"Ctrl+Shift+a", "\x1b[97;6u", 1}, {"Ctrl+1", "\x1b[49;5u", -1},
    {"Alt+q", "\x1b[113;3u", ExtendedCode(kScanQ)}, {"Alt+Shift+q", "\x1b[113;4u", ExtendedCode(kScanQ)},
    {"Meta+q", "\x1b[113;33u", ExtendedCode(kScanQ)}, {"Alt+1", "\x1b[49;3u", kKeyF1},
    {"Alt+0", "\x1b[48;3u", kKeyF10}, {"Enter", "\x1b[13u", kKeyEnter}, {"Shift+Enter", "\x1b[13;2u", kKeyEnter},
    {"Ctrl+Enter", "\x1b[13;5u", kKeyEnter}, {"Tab", "\x1b[9u", kKeyTab}, {"Shift+Tab", "\x1b[9;2u", kKeyShiftTab},
    {"Backspace", "\x1b[127u", kKeyBackspace}, {"Ctrl+Backspace", "\x1b[127;5u", kKeyBackspace},
    {"Escape", "\x1b[27u", kKeyEscape}, {"Shift+Escape", "\x1b[27;2u", kKeyEscape},
    {"space", "\x1b[32u", ' '}, {"Shift+space", "\x1b[32;2u", ' '},
    {"a pressed", "\x1b[97;1:1u", 'a'}, {"a repeated", "\x1b[97;1:2u", -1}, {"a let go", "\x1b[97;1:3u", -1},
    {"Up let go", "\x1b[1;1:3A", -1}, {"Up pressed with Ctrl", "\x1b[1;5:1D", kKeyCtrlLeft},
    {"F5 let go", "\x1b[15;1:3~", -1}, {"kitty's F3", "\x1b[13~", kKeyF1 + 2},
    {"kitty's Shift+F3", "\x1b[13;2~", kKeyShiftF1 + 2}, {"Caps Lock held", "\x1b[97;65u", 'a'},
    {"Shift alone", "\x1b[57441;2u", -1},
    {"F13", "\x1b[57376u", -1},
    {"xterm Shift+A", "\x1b[27;2;65~", 'A'}, {"xterm Shift+a", "\x1b[27;2;97~", 'A'},
    {"xterm Ctrl+a", "\x1b[27;5;97~", 1}, {"xterm Alt+q", "\x1b[27;3;113~", ExtendedCode(kScanQ)},
    {"xterm Ctrl+Enter", "\x1b[27;5;13~", kKeyEnter}, {"xterm Shift+Tab", "\x1b[27;2;9~", kKeyShiftTab},
    {"xterm Ctrl+Tab", "\x1b[27;5;9~", kKeyTab}, {"xterm Alt+Enter", "\x1b[27;3;13~", ExtendedCode(kScanEnter)},
    {"xterm Ctrl+Backspace", "\x1b[27;5;127~", kKeyBackspace}, {"xterm Alt+Escape", "\x1b[27;3;27~", kKeyEscape},
    {"xterm Alt+5", "\x1b[27;3;53~", kKeyF1 + 4},
};

TEST(KeyDecoderTest, ModifiedKeyReportsGiveTheirKeys) {
  for (const CodeCase& c : kReportedKeys) {
    KeyDecoder decoder;
    Decoded got = Decode(decoder, std::string(c.bytes) + "x");
    std::vector<int> codes;
    for (uint16_t key : got.keys) codes.push_back(KeyCode(key));
    std::vector<int> want = {'x'};
    if (c.code >= 0) want.insert(want.begin(), c.code);
    EXPECT_EQ(codes, want) << c.what;
    EXPECT_EQ(got.bells, 0) << c.what;
  }
}

// AGREE typed with Shift where every key is reported.
TEST(KeyDecoderTest, ReportedShiftedLettersSpellAWord) {
  EXPECT_EQ(KeysOf("\x1b[97;2u\x1b[103;2u\x1b[114;2u\x1b[101;2u\x1b[101;2u\x1b[13u"),
            (std::vector<uint16_t>{'A', 'G', 'R', 'E', 'E', kKeyEnter}));
}

// The cursor pad keys that the function keys share bytes with elsewhere:
// where terminfo makes DEL the Delete key (Backspace sending ^H), DEL is
// Delete; otherwise it is Backspace.
TEST(KeyDecoderTest, DelIsDeleteWhereTerminfoSaysSo) {
  struct {
    const char* kdch1;
    const char* kbs;
    uint16_t del;
  } cases[] = {
      {"\x7f", "\b", Del},
      {"\x1b[3~", "\x7f", kKeyBackspace},
      {"\x1b[3~", "\b", kKeyBackspace},
      {"\x7f", "\x7f", kKeyBackspace},  // both on one key: the edit that loses less
  };
  for (const auto& c : cases) {
    static const char* kdch1;
    static const char* kbs;
    kdch1 = c.kdch1;
    kbs = c.kbs;
    KeyDecoder decoder;
    AddTerminalKeys(&decoder, [](const char* name) -> const char* {
      return !strcmp(name, "kdch1") ? kdch1 : !strcmp(name, "kbs") ? kbs : nullptr;
    });
    EXPECT_EQ(KeysOf(decoder, "\x7f"), std::vector<uint16_t>{c.del}) << c.kdch1 + 1;
    EXPECT_EQ(KeysOf(decoder, "\b"), std::vector<uint16_t>{kKeyBackspace}) << c.kdch1 + 1;
    uint16_t alt = c.del == Del ? KeyWord(kScanAltDelete) : KeyWord(kScanBackspace);
    EXPECT_EQ(KeysOf(decoder, "\x1b\x7f"), std::vector<uint16_t>{alt}) << c.kdch1 + 1;
  }
}

// The keypad with NumLock off, as the terminals send it: its bytes mean
// the VT100 keypad's keys even where the terminal's entry puts the corners
// a row off (mlterm and PuTTY: ka1=\EOq, ka3=\EOs, kc1=\EOp, kc3=\EOn),
// so that the keypad's Del deletes and never finishes a field.
TEST(KeyDecoderTest, KeypadBytesMeanTheVt100Keypad) {
  const struct {
    const char* key;
    const char* bytes;
    uint16_t word;
  } keypad[] = {
      {"KP_Home", "\x1bOw", Home}, {"KP_Up", "\x1bOx", Up},    {"KP_PgUp", "\x1bOy", PgUp},
      {"KP_Left", "\x1bOt", Left}, {"KP_Right", "\x1bOv", Right}, {"KP_End", "\x1bOq", End},
      {"KP_Down", "\x1bOr", Down}, {"KP_PgDn", "\x1bOs", PgDn}, {"KP_Ins", "\x1bOp", Ins},
      {"KP_Del", "\x1bOn", Del},
  };
  int fd = open("/dev/null", O_RDWR);
  for (const char* term : {"putty", "mlterm", "xterm", "rxvt-unicode-256color"}) {
    int error = 0;
    if (setupterm(const_cast<char*>(term), fd, &error) != 0) {
      ADD_FAILURE() << "no terminfo entry " << term << " (package ncurses-term)";
      continue;
    }
    KeyDecoder decoder;
    AddTerminalKeys(&decoder, [](const char* name) -> const char* {
      const char* s = tigetstr(name);
      return s == reinterpret_cast<char*>(-1) || (s && !*s) ? nullptr : s;
    });
    for (const auto& k : keypad) {
      EXPECT_EQ(KeysOf(decoder, k.bytes), std::vector<uint16_t>{k.word}) << term << " " << k.key;
    }
    // Typed into a field: B C X 1 KP_Del stays four letters and a Delete.
    EXPECT_EQ(KeysOf(decoder, "BCX1\x1bOn"), (std::vector<uint16_t>{'B', 'C', 'X', '1', Del})) << term;
    del_curterm(cur_term);
  }
  close(fd);
}

// The terminfo database itself: each key's string of the terminal's entry,
// given to a decoder that knows that entry, is the key, and Escape before
// it is Alt with the key. Entries with ten function keys send Shift+F1 to
// Shift+F10 as F11 to F20; entries with twelve have F11 and F12 of their
// own and Shift+F1 from kf13 on; rxvt's send Shift+F1 to F10 as kf11 to
// kf20 too, and Ctrl+F1 from kf23 on.
TEST(KeyDecoderTest, EveryKeyOfTheTerminfoEntries) {
  enum Layout { kTwelve, kTen, kRxvt };
  struct {
    const char* term;
    Layout layout;
  } terminals[] = {
      {"xterm", kTwelve},   {"xterm-256color", kTwelve}, {"tmux-256color", kTwelve}, {"screen-256color", kTwelve},
      {"st-256color", kTwelve}, {"rxvt-unicode-256color", kTen}, {"xterm-kitty", kTwelve}, {"linux", kTen},
      {"vt220", kTen},      {"putty", kTen},             {"putty-vt100", kTen},      {"mlterm", kTwelve},
      {"rxvt", kRxvt},      {"aterm", kRxvt},            {"Eterm", kRxvt},           {"dvtm", kRxvt},
      {"cons25", kTwelve},  {"scoansi", kTwelve},        {"sun", kTwelve},
  };
  // In the order the decoder takes them: where two keys share a string, the
  // first has it.
  const struct {
    const char* cap;
    int code;
  } common[] = {
      {"kcbt", kKeyShiftTab}, {"khome", kKeyHome}, {"kend", kKeyEnd}, {"kich1", kKeyInsert}, {"kdch1", kKeyDelete},
      {"kpp", kKeyPgUp}, {"knp", kKeyPgDn}, {"kcuu1", kKeyUp}, {"kcud1", kKeyDown}, {"kcub1", kKeyLeft},
      {"kcuf1", kKeyRight},
      {"kf1", kKeyF1}, {"kf2", kKeyF1 + 1}, {"kf3", kKeyF1 + 2}, {"kf4", kKeyF1 + 3}, {"kf5", kKeyF1 + 4},
      {"kf6", kKeyF1 + 5}, {"kf7", kKeyF1 + 6}, {"kf8", kKeyF1 + 7}, {"kf9", kKeyF1 + 8}, {"kf10", kKeyF10},
  };
  const int S = kKeyShiftF1, C = kKeyCtrlF1;
  // kf11 to kf32 of each layout; -1 where no entry of the layout has one.
  const int upper[3][22] = {
      {0, 0, S, S + 1, S + 2, S + 3, S + 4, S + 5, S + 6, S + 7, S + 8, S + 9, 0, 0, C, C + 1, C + 2, C + 3, C + 4,
       C + 5, C + 6, C + 7},
      {S, S + 1, S + 2, S + 3, S + 4, S + 5, S + 6, S + 7, S + 8, S + 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
       -1},
      {S, S + 1, S + 2, S + 3, S + 4, S + 5, S + 6, S + 7, S + 8, S + 9, 0, 0, C, C + 1, C + 2, C + 3, C + 4, C + 5,
       C + 6, C + 7, C + 8, C + 9},
  };
  const struct {
    const char* cap;
    uint16_t word;
  } with_alt[] = {
      {"kf1", KeyWord(kScanAltF1)}, {"kf5", KeyWord(kScanAltF1 + 4)}, {"kf10", KeyWord(kScanAltF1 + 9)},
      {"khome", KeyWord(kScanAltHome)}, {"kcuu1", KeyWord(kScanAltHome + 1)}, {"kdch1", KeyWord(kScanAltDelete)},
      {"kich1", KeyWord(kScanAltHome + kScanInsert - kScanHome)},
  };
  int fd = open("/dev/null", O_RDWR);
  for (const auto& t : terminals) {
    int error = 0;
    if (setupterm(const_cast<char*>(t.term), fd, &error) != 0) {
      ADD_FAILURE() << "no terminfo entry " << t.term << " (packages ncurses-term, kitty-terminfo)";
      continue;
    }
    auto find = [](const char* name) -> const char* {
      const char* s = tigetstr(name);
      return s == reinterpret_cast<char*>(-1) || (s && !*s) ? nullptr : s;
    };
    KeyDecoder decoder;
    AddTerminalKeys(&decoder, find);
    int checked = 0;
    std::vector<std::string> seen;
    auto check = [&](const char* cap, int code) {
      const char* s = find(cap);
      if (!s || code < 0) return;
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) return;
      seen.push_back(s);
      ++checked;
      EXPECT_EQ(CodeOfBytes(decoder, s), code) << t.term << " " << cap << " " << s + 1;
    };
    for (const auto& c : common) check(c.cap, c.code);
    // The keypad's corners: an application keypad form means its VT100
    // key (KeypadBytesMeanTheVt100Keypad), any other form the corner.
    const struct {
      const char* cap;
      int code;
    } corners[] = {{"ka1", kKeyHome}, {"ka3", kKeyPgUp}, {"kc1", kKeyEnd}, {"kc3", kKeyPgDn}};
    for (const auto& c : corners) {
      const char* s = find(c.cap);
      bool keypad = s && s[0] == '\x1b' && s[1] == 'O' && s[2] >= 'j' && s[2] <= 'y' && !s[3];
      check(c.cap, keypad ? CodeOfBytes(decoder, s) : c.code);
    }
    for (int i = 0; i < 22; ++i) check(("kf" + std::to_string(11 + i)).c_str(), upper[t.layout][i]);
    for (const auto& c : with_alt) {
      const char* s = find(c.cap);
      if (!s) continue;
      EXPECT_EQ(KeysOf(decoder, std::string("\x1b") + s), std::vector<uint16_t>{c.word}) << t.term << " Alt " << c.cap;
    }
    EXPECT_GE(checked, 18) << t.term;
    del_curterm(cur_term);
  }
  close(fd);
}

}  // namespace
}  // namespace kv
