#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
    {"xterm modifiers", "\x1b[1;5A", Up}, {"xterm modifiers", "\x1b[1;2P", F1},
    {"xterm modifiers", "\x1b[21;5~", F10}, {"xterm modifiers", "\x1b[1;3H", Home},
    {"xterm modifiers", "\x1bO2S", F4},
    {"vt220", "\x1bOP", F1}, {"vt220", "\x1b[17~", F6}, {"vt220", "\x1b[21~", F10},
    {"vt220", "\x1b[1~", Home}, {"vt220", "\x1b[2~", Ins}, {"vt220", "\x1b[3~", Del},
    {"vt220", "\x1b[4~", End}, {"vt220", "\x1b[5~", PgUp}, {"vt220", "\x1b[6~", PgDn},
    {"vt220", "\x1b[A", Up}, {"vt220", "\x1b[D", Left},
    {"rxvt", "\x1b[11~", F1}, {"rxvt", "\x1b[12~", F2}, {"rxvt", "\x1b[13~", F3},
    {"rxvt", "\x1b[14~", F4}, {"rxvt", "\x1b[15~", F5}, {"rxvt", "\x1b[21~", F10},
    {"rxvt", "\x1b[23~", F11}, {"rxvt", "\x1b[24~", F12}, {"rxvt", "\x1b[7~", Home},
    {"rxvt", "\x1b[8~", End}, {"rxvt", "\x1b[2~", Ins}, {"rxvt", "\x1b[3~", Del},
    {"rxvt", "\x1b[5~", PgUp}, {"rxvt", "\x1b[6~", PgDn}, {"rxvt", "\x1b[B", Down},
    {"rxvt shift", "\x1b[2$", Ins}, {"rxvt ctrl", "\x1b[11^", F1}, {"rxvt ctrl shift", "\x1b[3@", Del},
    {"tmux", "\x1bOP", F1}, {"tmux", "\x1b[15~", F5}, {"tmux", "\x1b[1~", Home},
    {"tmux", "\x1b[4~", End}, {"tmux", "\x1b[2~", Ins}, {"tmux", "\x1b[3~", Del},
    {"tmux", "\x1b[5~", PgUp}, {"tmux", "\x1b[6~", PgDn}, {"tmux", "\x1bOA", Up},
    {"tmux", "\x1b[C", Right},
    {"linux", "\x1b[[A", F1}, {"linux", "\x1b[[E", F5},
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
  EXPECT_EQ(decoder.WaitMs(120), 30);
  EXPECT_EQ(decoder.Next(149, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.Next(150, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, 27);
  EXPECT_EQ(decoder.Next(150, &key), KeyDecoder::kNone);
  EXPECT_EQ(decoder.WaitMs(150), -1);
}

TEST(KeyDecoderTest, MoreBytesRestartTheWait) {
  KeyDecoder decoder;
  uint16_t key;
  decoder.Push("\x1b", 1);
  EXPECT_EQ(decoder.Next(0, &key), KeyDecoder::kAgain);
  decoder.Push("[", 1);
  EXPECT_EQ(decoder.Next(40, &key), KeyDecoder::kAgain);
  EXPECT_EQ(decoder.Next(80, &key), KeyDecoder::kAgain);
  decoder.Push("B", 1);
  EXPECT_EQ(decoder.Next(85, &key), KeyDecoder::kKey);
  EXPECT_EQ(key, Down);
}

TEST(KeyDecoderTest, UnknownSequencesAreDroppedNeverAnEscape) {
  const char* unknown[] = {
      "\x1b[99~", "\x1b[200~", "\x1b[1;5Z", "\x1b[?1;2c", "\x1b[E", "\x1bOx", "\x1bOM",
      "\x1bx", "\x1b\r", "\x1b[[Z",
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

TEST(KeyDecoderTest, EscapeBeforeEscapeIsAnAltPrefix) {
  EXPECT_EQ(KeysOf("\x1b\x1b[A"), std::vector<uint16_t>{Up});
  EXPECT_EQ(KeysOf("\x1b\x1b"), std::vector<uint16_t>{27});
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
      {"\x1bO", "Q", F2},   {"\x1b[1;", "5A", Up}, {"\xc3", "\xa9", 0x82}, {"\xe2\x96", "\x91", 0xB0},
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
  decoder.AddSequence("\x1b_k1", 59);
  decoder.AddSequence("\x1b[25~", 0x85);
  decoder.AddSequence("\x7f", 83);                  // not an escape sequence: not taken
  decoder.AddSequence("\x1b[1234567890~", 0x86);    // too long: not taken
  EXPECT_EQ(KeysOf(decoder, "\x1b_k1"), std::vector<uint16_t>{F1});
  EXPECT_EQ(KeysOf(decoder, "\x1b[25~"), std::vector<uint16_t>{F11});
  EXPECT_EQ(KeysOf(decoder, "\x7f"), std::vector<uint16_t>{8});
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

}  // namespace
}  // namespace kv
