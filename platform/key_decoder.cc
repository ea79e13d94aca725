#include "platform/key_decoder.h"

#include <string.h>

#include "platform/cp437.h"

namespace kv {

namespace {

enum : uint8_t { kEsc = 27 };

// Scan codes of the extended keys.
enum : uint8_t {
  kF1 = 59, kF5 = 63, kF6 = 64, kF10 = 68, kF11 = 0x85, kF12 = 0x86,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kInsert = 82, kDelete = 83,
};

// ESC [ n ~ of the VT220 and its heirs (xterm, rxvt, tmux, screen, PuTTY).
const uint8_t kTildeKeys[] = {
    0,  kHome, kInsert, kDelete, kEnd, kPgUp, kPgDn, kHome, kEnd, 0, 0,  // 0..10
    kF1, kF1 + 1, kF1 + 2, kF1 + 3, kF5, 0,                              // 11..16
    kF6, kF6 + 1, kF6 + 2, kF6 + 3, kF10, 0, kF11, kF12,                 // 17..24
};

// ESC [ x and ESC O x, with or without modifier parameters.
const char kFinalLetters[] = "ABCDHFPQRS";
const uint8_t kLetterKeys[] = {kUp, kDown, kRight, kLeft, kHome, kEnd, kF1, kF1 + 1, kF1 + 2, kF1 + 3};

uint8_t FinalScan(uint8_t final, int number) {
  // rxvt marks Shift, Ctrl and both with $, ^ and @ in place of ~.
  if (final == '~' || final == '$' || final == '^' || final == '@')
    return number < int(sizeof kTildeKeys) ? kTildeKeys[number] : 0;
  const char* letter = final ? strchr(kFinalLetters, final) : nullptr;
  return letter ? kLetterKeys[letter - kFinalLetters] : 0;
}

bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

}  // namespace

void KeyDecoder::AddSequence(const char* bytes, uint8_t scan) {
  int len = static_cast<int>(strlen(bytes));
  if (bytes[0] != kEsc || len > kMaxExtraLen || extra_count_ == kMaxExtras) return;
  Extra& extra = extras_[extra_count_++];
  extra.len = static_cast<uint8_t>(len);
  extra.scan = scan;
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
      if (!Expired(now_ms)) return kAgain;
      // Nothing more came: a lone Escape is the key, any other start is dropped.
      bool escape = len_ == 1 && buf_[0] == kEsc;
      parse = {escape ? kWord : kDrop, static_cast<uint8_t>(len_), kEsc};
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
  if (!waiting_) return kTimeoutMs;
  uint32_t waited = now_ms - since_;
  return waited >= uint32_t(kTimeoutMs) ? 0 : int(kTimeoutMs - waited);
}

bool KeyDecoder::Expired(uint32_t now_ms) {
  if (!waiting_) {
    waiting_ = true;
    since_ = now_ms;
  }
  return now_ms - since_ >= uint32_t(kTimeoutMs);
}

void KeyDecoder::Take(int count) {
  len_ -= count;
  memmove(buf_, buf_ + count, len_);
  waiting_ = false;
}

KeyDecoder::Parse KeyDecoder::Front() const {
  Parse extra = MatchExtra();
  if (extra.kind != kUnmatched) return extra;
  uint8_t b = buf_[0];
  if (b == kEsc) return Escape();
  if (b >= 0x80) return Text();
  if (b == 0) return {kDrop, 1, 0};
  if (b == '\n') b = '\r';  // Enter
  if (b == 127) b = 8;      // Backspace
  return {kWord, 1, b};
}

KeyDecoder::Parse KeyDecoder::MatchExtra() const {
  Kind kind = kUnmatched;
  for (int i = 0; i < extra_count_; ++i) {
    const Extra& extra = extras_[i];
    int n = extra.len < len_ ? extra.len : len_;
    if (memcmp(extra.bytes, buf_, n) != 0) continue;
    if (n == extra.len) return {kWord, extra.len, uint16_t(extra.scan << 8)};
    kind = kPartial;
  }
  return {kind, 0, 0};
}

// ESC [ and ESC O start a control sequence; ESC before any other byte is
// the Alt prefix of a key this keyboard does not have, and goes.
KeyDecoder::Parse KeyDecoder::Escape() const {
  if (len_ < 2) return {kPartial, 0, 0};
  uint8_t b = buf_[1];
  if (b == kEsc) return {kDrop, 1, 0};
  if (b != '[' && b != 'O') return {kDrop, 2, 0};
  return Control();
}

// ESC [ or ESC O, parameter bytes, intermediate bytes, one final byte. The
// first parameter names the key of ESC [ n ~; the others (modifiers) do not
// matter.
KeyDecoder::Parse KeyDecoder::Control() const {
  int i = 2;
  if (buf_[1] == '[' && len_ > 2 && buf_[2] == '[') {  // the Linux console's F1..F5
    if (len_ < 4) return {kPartial, 0, 0};
    uint8_t f = buf_[3];
    uint8_t scan = f >= 'A' && f <= 'E' ? uint8_t(kF1 + f - 'A') : 0;
    return {scan ? kWord : kDrop, 4, uint16_t(scan << 8)};
  }
  int number = 0;
  bool first = true;
  for (; i < len_ && buf_[i] >= 0x30 && buf_[i] <= 0x3F; ++i) {
    if (buf_[i] > '9') first = false;
    if (first && number < 100) number = number * 10 + buf_[i] - '0';
  }
  while (i < len_ && buf_[i] >= 0x20 && buf_[i] <= 0x2F && buf_[i] != '$') ++i;
  if (i == len_) return {kPartial, 0, 0};
  if (!IsFinal(buf_[i])) return {kDrop, uint8_t(i), 0};  // broken off: drop what came
  uint8_t scan = FinalScan(buf_[i], number);
  return {scan ? kWord : kDrop, uint8_t(i + 1), uint16_t(scan << 8)};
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

}  // namespace kv
