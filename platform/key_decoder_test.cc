#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <term.h>  // last: it defines many short names

namespace kv {
namespace {

// BIOS key words: an extended key has its scan code and character 0.
enum : uint16_t {
  F1 = 59 << 8, F2 = 60 << 8, F3 = 61 << 8, F4 = 62 << 8, F5 = 63 << 8, F6 = 64 << 8,
  F7 = 65 << 8, F8 = 66 << 8, F9 = 67 << 8, F10 = 68 << 8, F11 = 0x85 << 8, F12 = 0x86 << 8,
  Home = 71 << 8, Up = 72 << 8, PgUp = 73 << 8, Left = 75 << 8, Right = 77 << 8,
  End = 79 << 8, Down = 80 << 8, PgDn = 81 << 8, Ins = 82 << 8, Del = 83 << 8,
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
    {"keypad", "\x1bOM", 13}, {"keypad", "\x1bOp", '0'}, {"keypad", "\x1bOy", '9'},
    {"keypad", "\x1bOk", '+'}, {"keypad", "\x1bOn", '.'}, {"keypad", "\x1bOj", '*'},
    {"ascii", "a", 'a'}, {"ascii", "Z", 'Z'}, {"ascii", " ", ' '}, {"ascii", "~", '~'},
    {"enter", "\r", 13}, {"enter", "\n", 13}, {"backspace", "\x7f", 8}, {"backspace", "\b", 8},
    {"tab", "\t", 9}, {"ctrl", "\x01", 1}, {"ctrl", "\x03", 3}, {"ctrl", "\x0e", 14},
    {"ctrl", "\x19", 25}, {"ctrl", "\x1a", 26},
};

TEST(KeyDecoderTest, EachTerminalFormGivesItsKey) {
  for (const KeyCase& c : kTerminalKeys) {
    EXPECT_EQ(KeysOf(c.bytes), std::vector<uint16_t>{c.key}) << c.form << " " << c.bytes + 1;
  }
}

TEST(KeyDecoderTest, KeysInARowComeOneByOne) {
  EXPECT_EQ(KeysOf("\x1b[A" "x\x1bOP\x1b[6~\r"), (std::vector<uint16_t>{Up, 'x', F1, PgDn, 13}));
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
  EXPECT_EQ(key, 27);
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
    EXPECT_EQ(key, 27) << c.delay;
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
  EXPECT_EQ(KeysOf("\x1b[12\r"), std::vector<uint16_t>{13});
}

// An Escape before another is Alt with the second's key; the last Escape
// of a row, with nothing after it, is the key.
TEST(KeyDecoderTest, EscapeBeforeEscapeIsAnAltPrefix) {
  EXPECT_EQ(KeysOf("\x1b\x1b"), std::vector<uint16_t>{27});
  EXPECT_EQ(KeysOf("\x1b\x1b\x1b"), std::vector<uint16_t>{27});
  EXPECT_EQ(KeysOf("\x1b\x1bx"), std::vector<uint16_t>{0x2D00});
  EXPECT_EQ(KeysOf("\x1b\x1bOP"), std::vector<uint16_t>{0x6800});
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
      {"\x1bO", "Q", F2},   {"\x1b[1;", "5D", 0x7300}, {"\xc3", "\xa9", 0x82}, {"\xe2\x96", "\x91", 0xB0},
      {"\x1b[", "[B", F2},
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
  decoder.AddSequence("\x1b[23~", 0x5400);          // wins over the built-in F11
  decoder.AddSequence("\x7f", Del);                 // not an escape sequence: not taken
  decoder.AddSequence("\x1b", F2);                  // nor a lone Escape
  decoder.AddSequence("\x1b[1234567890~", F12);     // too long: not taken
  EXPECT_EQ(KeysOf(decoder, "\x1b_k1"), std::vector<uint16_t>{F1});
  EXPECT_EQ(KeysOf(decoder, "\x1b[25~"), std::vector<uint16_t>{F11});
  EXPECT_EQ(KeysOf(decoder, "\x1b[23~"), std::vector<uint16_t>{0x5400});
  EXPECT_EQ(KeysOf(decoder, "\x7f"), std::vector<uint16_t>{8});
  EXPECT_EQ(KeysOf(decoder, "\x1b"), std::vector<uint16_t>{27});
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

// The key code that the key reader makes of a key word: the character, or
// an extended key's scan code + 128 (0 from 128 on).
int CodeOf(uint16_t word) {
  int ch = word & 0xFF, scan = word >> 8;
  return ch ? ch : scan < 128 ? scan + 128 : 0;
}

// Each single key the bytes give, as a code; -1 when they give none or more.
int CodeOfBytes(KeyDecoder& decoder, const std::string& bytes) {
  std::vector<uint16_t> keys = KeysOf(decoder, bytes);
  return keys.size() == 1 ? CodeOf(keys[0]) : -1;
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
    {"Shift+F1", "\x1b[1;2P", 212}, {"Shift+F2", "\x1b[1;2Q", 213}, {"Shift+F4", "\x1bO2S", 215},
    {"Shift+F5", "\x1b[15;2~", 216}, {"Shift+F10", "\x1b[21;2~", 221},
    {"Ctrl+F1", "\x1b[1;5P", 222}, {"Ctrl+F5", "\x1b[15;5~", 226}, {"Ctrl+F10", "\x1b[21;5~", 231},
    {"Alt+F1", "\x1b[1;3P", 232}, {"Alt+F10", "\x1b[21;3~", 241}, {"Meta+F1", "\x1b[1;9P", 232},
    {"Ctrl+Shift+F1", "\x1b[1;6P", 222}, {"Ctrl+Alt+F1", "\x1b[1;7P", 232},
    {"Shift+F11", "\x1b[23;2~", 0}, {"Ctrl+F12", "\x1b[24;5~", 0},
    {"Ctrl+Left", "\x1b[1;5D", 243}, {"Ctrl+Right", "\x1b[1;5C", 244}, {"Ctrl+End", "\x1b[1;5F", 245},
    {"Ctrl+PgDn", "\x1b[6;5~", 246}, {"Ctrl+Home", "\x1b[1;5H", 247}, {"Ctrl+PgUp", "\x1b[5;5~", 0},
    {"Ctrl+Up", "\x1b[1;5A", 0}, {"Ctrl+Down", "\x1b[1;5B", 0}, {"Ctrl+Insert", "\x1b[2;5~", 0},
    {"Ctrl+Delete", "\x1b[3;5~", 0}, {"Alt+Home", "\x1b[1;3H", 0}, {"Alt+Left", "\x1b[1;3D", 0},
    {"Shift+Left", "\x1b[1;2D", 203}, {"Shift+Home", "\x1b[1;2H", 199}, {"Shift+Insert", "\x1b[2;2~", 210},
    {"Shift+Delete", "\x1b[3;2~", 211}, {"Shift+PgDn", "\x1b[6;2~", 209},
    {"Shift+Tab", "\x1b[Z", 143},
    {"rxvt Ctrl+F1", "\x1b[11^", 222}, {"rxvt Ctrl+F10", "\x1b[21^", 231}, {"rxvt Shift+Insert", "\x1b[2$", 210},
    {"rxvt Ctrl+Home", "\x1b[7^", 247}, {"rxvt Ctrl+End", "\x1b[8^", 245}, {"rxvt Ctrl+Shift+Delete", "\x1b[3@", 0},
    {"rxvt Shift+Left", "\x1b[d", 203}, {"rxvt Shift+Up", "\x1b[a", 200},
    {"rxvt Ctrl+Left", "\x1bOd", 243}, {"rxvt Ctrl+Right", "\x1bOc", 244},
    {"VT220 F13: Shift+F3", "\x1b[25~", 214}, {"VT220 F20: Shift+F10", "\x1b[34~", 221},
    {"Alt+Up, rxvt", "\x1b\x1b[A", 0}, {"Alt+F1, rxvt", "\x1b\x1bOP", 232}, {"Alt+F10, rxvt", "\x1b\x1b[21~", 241},
    {"Alt+Q", "\x1bq", 144}, {"Alt+Shift+Q", "\x1bQ", 144}, {"Alt+P", "\x1bp", 153}, {"Alt+A", "\x1b" "a", 158},
    {"Alt+L", "\x1bl", 166}, {"Alt+Z", "\x1bz", 172}, {"Alt+M", "\x1bm", 178}, {"Ctrl+Alt+Q", "\x1b\x11", 144},
    {"Alt+1", "\x1b" "1", 248}, {"Alt+8", "\x1b" "8", 255}, {"Alt+9", "\x1b" "9", 0}, {"Alt+!", "\x1b!", 248},
    {"Alt+]", "\x1b]", 155}, {"Alt+;", "\x1b;", 167}, {"Alt+/", "\x1b/", 181}, {"Alt+Space", "\x1b ", ' '},
    {"Alt+Enter", "\x1b\r", 156}, {"Alt+Backspace", "\x1b\x7f", 142}, {"Alt+Tab", "\x1b\t", -1},
};

TEST(KeyDecoderTest, ModifiedKeysGiveThePcKeyboardsCodes) {
  for (const CodeCase& c : kModifiedKeys) {
    KeyDecoder decoder;
    EXPECT_EQ(CodeOfBytes(decoder, c.bytes), c.code) << c.what;
  }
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
      {"kf1", 187}, {"kf2", 188}, {"kf3", 189}, {"kf4", 190}, {"kf5", 191}, {"kf6", 192}, {"kf7", 193},
      {"kf8", 194}, {"kf9", 195}, {"kf10", 196}, {"khome", 199}, {"kend", 207}, {"kcuu1", 200},
      {"kcud1", 208}, {"kcub1", 203}, {"kcuf1", 205}, {"kich1", 210}, {"kdch1", 211}, {"kpp", 201},
      {"knp", 209}, {"kcbt", 143},
  };
  const char* upper[] = {"kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20"};
  const int ten_upper[] = {212, 213, 214, 215, 216, 217, 218, 219, 220, 221};
  const int twelve_upper[] = {0, 0, 212, 213, 214, 215, 216, 217, 218, 219};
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
