// Terminal key input turned into BIOS key words (scan code << 8 | character
// code). The decoder only holds bytes: the caller reads the terminal, pushes
// what came and asks for keys, passing the time so that a lone Escape can be
// told from the start of a sequence.
#pragma once
#include <stdint.h>

namespace kv {

class KeyDecoder {
 public:
  enum Result : uint8_t { kNone, kKey, kAgain };
  // kTimeoutMs: how long an Escape waits, unless SetDelay says otherwise.
  enum { kCapacity = 64, kTimeoutMs = 100, kMaxExtras = 80, kMaxExtraLen = 8 };

  // Bytes above 127 as UTF-8 (otherwise as Latin-1).
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  // How long an Escape waits for a byte that would make it more than the
  // Escape key.
  void SetDelay(int ms) { delay_ = ms; }
  // A sequence the terminal sends for a key (from terminfo), with its key
  // word; it wins over the built-in forms. One that does not start with
  // Escape, or is too long, is not needed or kept.
  void AddSequence(const char* bytes, uint16_t word);

  // How many bytes Push takes now.
  int Room() const { return kCapacity - len_; }
  void Push(const char* bytes, int count);

  // kKey with the key word; kAgain when the input so far may still grow into
  // a sequence (ask again once WaitMs has passed); kNone when nothing is left.
  Result Next(uint32_t now_ms, uint16_t* key);
  // Milliseconds until an incomplete input is decided; -1 when none is held.
  int WaitMs(uint32_t now_ms) const;

 private:
  enum Kind : uint8_t { kDrop, kWord, kPartial, kUnmatched };
  struct Parse {
    Kind kind;
    uint8_t taken;
    uint16_t word;
  };
  struct Extra {
    uint8_t len;
    char bytes[kMaxExtraLen];
    uint16_t word;
  };

  Parse Front() const;
  Parse MatchExtra() const;
  Parse Escape() const;
  Parse Control(int at, uint8_t mods) const;
  Parse Text() const;
  bool Expired(uint32_t now_ms);
  void Take(int count);

  uint8_t buf_[kCapacity];
  int len_ = 0;
  bool utf8_ = true;
  int delay_ = kTimeoutMs;
  bool waiting_ = false;  // an incomplete input has been seen since since_
  uint32_t since_ = 0;
  Extra extras_[kMaxExtras];
  int extra_count_ = 0;
};

// The terminal's own key strings into the decoder; `find` gives the string
// of a terminfo capability name, or null.
void AddTerminalKeys(KeyDecoder* keys, const char* (*find)(const char* name));

}  // namespace kv
