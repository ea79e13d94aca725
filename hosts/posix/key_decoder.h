// Terminal key input turned into BIOS key words (scan code << 8 | character
// code). The decoder only holds bytes: the caller reads the terminal, pushes
// what came and asks for keys, passing the time so that a lone Escape can be
// told from the start of a sequence.
//
// What is not a key (mouse and focus reports, string controls, replies with
// intermediate bytes, cursor reports, 8-bit controls) is taken whole and
// dropped. A cursor report and F3 with modifiers share their bytes
// (ESC [ 1 ; 5 R): the installer never asks for a report, so only a late one
// meant for another program can come, and only one for row 1 and columns 2
// to 16 reads as a key; any other is dropped.
#pragma once
#include <stdint.h>

namespace kv {

class KeyDecoder {
 public:
  // kRefused: a character the PC keyboard cannot type (text outside ASCII)
  // came and was dropped; the bell should sound.
  enum Result : uint8_t { kNone, kKey, kAgain, kRefused };
  // kTimeoutMs: how long an Escape waits, unless SetDelay says otherwise.
  enum { kCapacity = 64, kTimeoutMs = 100, kMaxExtras = 80, kMaxExtraLen = 8 };
  // Held keys, in the bits of xterm's modifier parameter.
  enum Mods : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

  // Bytes above 127 as UTF-8 (otherwise as Latin-1).
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  // How long an Escape waits for a byte that would make it more than the
  // Escape key.
  void SetDelay(int ms) { delay_ = ms; }
  // DEL (127) as the Delete key, for terminals whose Backspace sends ^H.
  void SetDelIsDelete(bool del_is_delete) { del_is_delete_ = del_is_delete; }
  // A sequence the terminal sends for a key (from terminfo): the key's scan
  // code and the modifiers held; it wins over the built-in forms, and an
  // Escape before it adds Alt. One that does not start with Escape, or is
  // too long, is not needed or kept.
  void AddSequence(const char* bytes, uint8_t scan, uint8_t mods = 0);

  // How many bytes Push takes now.
  int Room() const { return kCapacity - len_; }
  void Push(const char* bytes, int count);

  // kKey with the key word; kAgain when the input so far may still grow into
  // a sequence (ask again once WaitMs has passed); kNone when nothing is left.
  Result Next(uint32_t now_ms, uint16_t* key);
  // Milliseconds until an incomplete input is decided; -1 when none is held.
  int WaitMs(uint32_t now_ms) const;

 private:
  // kString: a string control starts after `taken`; its text, up to its
  // terminator, is dropped as it comes. kClose: it ended at `taken`.
  enum Kind : uint8_t { kDrop, kWord, kPartial, kUnmatched, kRefuse, kString, kClose };
  struct Parse {
    Kind kind;
    uint8_t taken;  // from the front of the buffer
    uint16_t word;
  };
  struct Extra {
    uint8_t len;
    char bytes[kMaxExtraLen];
    uint8_t scan, mods;
  };

  Parse Front() const;
  Parse Key(int at, uint8_t mods) const;
  Parse MatchExtra(int at, uint8_t mods) const;
  Parse Escape(int at, uint8_t mods) const;
  Parse Control(int at, uint8_t mods, bool csi) const;
  Parse Text(int at) const;
  Parse Eight(int at, int taken, uint8_t control) const;
  Parse StringEnd() const;
  Parse Decide() const;
  bool Expired(uint32_t now_ms);
  void Take(int count);

  uint8_t buf_[kCapacity];
  int len_ = 0;
  bool utf8_ = true;
  bool del_is_delete_ = false;
  bool in_string_ = false;  // inside a string control, its start dropped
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
