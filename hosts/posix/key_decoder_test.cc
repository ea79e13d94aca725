#include "hosts/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

// Every key the bytes give, at time 0 and then once the wait is over.
std::vector<uint16_t> KeysOf(KeyDecoder& decoder, const std::string& bytes) {
  decoder.Push(bytes.data(), static_cast<int>(bytes.size()));
  std::vector<uint16_t> keys;
  uint16_t key;
  for (uint32_t now : {0u, 1000u}) {
    KeyDecoder::Result result;
    while ((result = decoder.Next(now, &key)) == KeyDecoder::kKey) keys.push_back(key);
    if (result == KeyDecoder::kNone) break;
  }
  return keys;
}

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
    {"keypad", "\x1bOM", kKeyEnter}, {"keypad", "\x1bOp", '0'}, {"keypad", "\x1bOy", '9'},
    {"keypad", "\x1bOk", '+'}, {"keypad", "\x1bOn", '.'}, {"keypad", "\x1bOj", '*'},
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
      "\x1b[99~", "\x1b[200~", "\x1b[1;5Z", "\x1b[?1;2c", "\x1b[E", "\x1bOX", "\x1b[[Z",
      "\x1b[1:2A", "\x1b[27;5;9~", "\x1b\xc3\xa9", "\x1b\x1c",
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

TEST(KeyDecoderTest, Utf8CharactersGiveCodePage437Codes) {
  struct {
    const char* bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"\xc3\xa9", {0x82}},          // é
      {"\xc3\x9f", {0xE1}},          // ß
      {"\xc3\x87", {0x80}},          // Ç
      {"\xe2\x96\x91", {0xB0}},      // ░
      {"\xe2\x94\x80", {0xC4}},      // ─
      {"\xc2\xa0", {0xFF}},          // no-break space
      {"\xe2\x86\x90", {}},          // ←, the glyph of 27, is no Escape
      {"\xe2\x99\xaa", {}},          // ♪, the glyph of 13, is no Enter
      {"\xe2\x97\x98", {}},          // ◘, the glyph of 8, is no Backspace
      {"\xe2\x8c\x82", {0x7F}},      // ⌂ is a character
      {"\xe2\x82\xac", {}},          // € is not in the code page
      {"\xf0\x9f\x98\x80", {}},      // nor is an emoji
      {"\xff", {}},                  // not UTF-8
      {"\xc3" "A", {'A'}},           // a lead byte without its tail
      {"\xe2\x94" "A", {'A'}},
      {"\xe2\x94", {}},              // cut off at the end
      {"\xc3\xa9\xc3\xbc", {0x82, 0x81}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysOf(c.bytes), c.keys) << c.bytes;
}

TEST(KeyDecoderTest, Latin1WhenNotUtf8) {
  KeyDecoder decoder;
  decoder.SetUtf8(false);
  EXPECT_EQ(KeysOf(decoder, "\xe9\xdf\x80\xa7"), (std::vector<uint16_t>{0x82, 0xE1}));  // § is control code 21
}

TEST(KeyDecoderTest, SplitAcrossPushes) {
  struct {
    const char* first;
    const char* rest;
    uint16_t key;
  } cases[] = {
      {"\x1b", "[15~", F5}, {"\x1b[1", "5~", F5}, {"\x1b[15", "~", F5}, {"\x1b", "OP", F1},
      {"\x1bO", "Q", F2},   {"\x1b[1;", "5D", KeyWord(kScanCtrlLeft)}, {"\xc3", "\xa9", 0x82},
      {"\xe2\x96", "\x91", 0xB0}, {"\x1b[", "[B", F2},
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
  decoder.AddSequence("\x1b_k1", F1);
  decoder.AddSequence("\x1b[25~", F11);
  decoder.AddSequence("\x1b[23~", KeyWord(kScanShiftF1));  // wins over the built-in F11
  decoder.AddSequence("\x7f", Del);                 // not an escape sequence: not taken
  decoder.AddSequence("\x1b", F2);                  // nor a lone Escape
  decoder.AddSequence("\x1b[1234567890~", F12);     // too long: not taken
  EXPECT_EQ(KeysOf(decoder, "\x1b_k1"), std::vector<uint16_t>{F1});
  EXPECT_EQ(KeysOf(decoder, "\x1b[25~"), std::vector<uint16_t>{F11});
  EXPECT_EQ(KeysOf(decoder, "\x1b[23~"), std::vector<uint16_t>{KeyWord(kScanShiftF1)});
  EXPECT_EQ(KeysOf(decoder, "\x7f"), std::vector<uint16_t>{kKeyBackspace});
  EXPECT_EQ(KeysOf(decoder, "\x1b"), std::vector<uint16_t>{kKeyEscape});
  EXPECT_EQ(KeysOf(decoder, "\x1b[1234567890~"), std::vector<uint16_t>{});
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
    {"Alt+Up, rxvt", "\x1b\x1b[A", 0}, {"Alt+F1, rxvt", "\x1b\x1bOP", kKeyAltF1},
    {"Alt+F10, rxvt", "\x1b\x1b[21~", kKeyAltF1 + 9},
    {"Alt+Q", "\x1bq", ExtendedCode(kScanQ)}, {"Alt+Shift+Q", "\x1bQ", ExtendedCode(kScanQ)},
    {"Alt+P", "\x1bp", ExtendedCode(kScanP)}, {"Alt+A", "\x1b" "a", ExtendedCode(kScanA)},
    {"Alt+L", "\x1bl", ExtendedCode(kScanL)}, {"Alt+Z", "\x1bz", ExtendedCode(kScanZ)},
    {"Alt+M", "\x1bm", ExtendedCode(kScanM)}, {"Ctrl+Alt+Q", "\x1b\x11", ExtendedCode(kScanQ)},
    {"Alt+1", "\x1b" "1", kKeyAlt1}, {"Alt+8", "\x1b" "8", kKeyAlt1 + 7}, {"Alt+9", "\x1b" "9", 0},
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
      {"Alt+9", "\x1b" "9", KeyWord(kScanAlt1 + 8)},       {"Alt+=", "\x1b=", KeyWord(kScanAlt1 + 11)},
  };
  for (const auto& c : cases) EXPECT_EQ(KeysOf(c.bytes), std::vector<uint16_t>{c.word}) << c.what;
}

// The terminfo database itself: each key's string of the terminal's entry,
// given to a decoder that knows that entry, is the key. Entries with ten
// function keys send Shift+F1 to Shift+F10 as F11 to F20; entries with
// twelve have F11 and F12 of their own and Shift+F1 from kf13 on.
TEST(KeyDecoderTest, EveryKeyOfTheTerminfoEntries) {
  struct {
    const char* term;
    bool ten_function_keys;
  } terminals[] = {
      {"xterm", false},      {"xterm-256color", false},       {"tmux-256color", false},
      {"screen-256color", false}, {"st-256color", false}, {"rxvt-unicode-256color", true},
      {"xterm-kitty", false}, {"linux", true}, {"vt220", true}, {"putty", true},
  };
  const struct {
    const char* cap;
    int code;
  } common[] = {
      {"kf1", kKeyF1}, {"kf2", kKeyF1 + 1}, {"kf3", kKeyF1 + 2}, {"kf4", kKeyF1 + 3}, {"kf5", kKeyF1 + 4},
      {"kf6", kKeyF1 + 5}, {"kf7", kKeyF1 + 6}, {"kf8", kKeyF1 + 7}, {"kf9", kKeyF1 + 8}, {"kf10", kKeyF10},
      {"khome", kKeyHome}, {"kend", kKeyEnd}, {"kcuu1", kKeyUp}, {"kcud1", kKeyDown}, {"kcub1", kKeyLeft},
      {"kcuf1", kKeyRight}, {"kich1", kKeyInsert}, {"kdch1", kKeyDelete}, {"kpp", kKeyPgUp},
      {"knp", kKeyPgDn}, {"kcbt", kKeyShiftTab},
  };
  const char* upper[] = {"kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20"};
  const int ten_upper[] = {kKeyShiftF1,     kKeyShiftF1 + 1, kKeyShiftF1 + 2, kKeyShiftF1 + 3, kKeyShiftF1 + 4,
                           kKeyShiftF1 + 5, kKeyShiftF1 + 6, kKeyShiftF1 + 7, kKeyShiftF1 + 8, kKeyShiftF1 + 9};
  const int twelve_upper[] = {0, 0, kKeyShiftF1, kKeyShiftF1 + 1, kKeyShiftF1 + 2, kKeyShiftF1 + 3,
                              kKeyShiftF1 + 4, kKeyShiftF1 + 5, kKeyShiftF1 + 6, kKeyShiftF1 + 7};
  int fd = open("/dev/null", O_RDWR);
  for (const auto& t : terminals) {
    int error = 0;
    if (setupterm(const_cast<char*>(t.term), fd, &error) != 0) {
      ADD_FAILURE() << "no terminfo entry " << t.term << " (packages ncurses-term, kitty-terminfo)";
      continue;
    }
    KeyDecoder decoder;
    AddTerminalKeys(&decoder, [](const char* name) -> const char* {
      const char* s = tigetstr(name);
      return s == reinterpret_cast<char*>(-1) ? nullptr : s;
    });
    int checked = 0;
    auto check = [&](const char* cap, int code) {
      const char* s = tigetstr(cap);
      if (!s || s == reinterpret_cast<char*>(-1)) return;
      ++checked;
      EXPECT_EQ(CodeOfBytes(decoder, s), code) << t.term << " " << cap << " " << s + 1;
    };
    for (const auto& c : common) check(c.cap, c.code);
    for (int i = 0; i < 10; ++i) check(upper[i], t.ten_function_keys ? ten_upper[i] : twelve_upper[i]);
    EXPECT_GE(checked, 18) << t.term;
    del_curterm(cur_term);
  }
  close(fd);
}

}  // namespace
}  // namespace kv
