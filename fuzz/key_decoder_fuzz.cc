// Arbitrary terminal input through the key decoder, fed as the host feeds
// it: bytes arrive in chunks and are pushed as far as there is room, keys
// are asked for after every arrival and after every pause, and at the end
// the clock runs on until everything held is decided.
//
// Every key must fold (as ReadKeyCode folds it) into a code the installer
// knows: a character 1 to 255, or an extended key F1..F10, Home, Up, PgUp,
// Left, Right, End, Down, PgDn, Insert, Delete, or F11/F12 (code 0), each
// also with Shift, Ctrl or Alt, Shift+Tab, or Alt with a character key. An
// Escape (27) may only come once the last byte that arrived was an Escape
// and nothing followed it within the wait, or from a report that names it
// (CSI 27 u and the like, which end in u or ~). A character key is ASCII:
// text beyond it is refused, never a key.
//
// Input: a flags byte (bit 0: Latin-1 terminal; bits 1-2: extra terminal
// sequences, each a length byte, its bytes and a scan choice), four bytes of
// start time, then steps: below C0h a chunk of 1 to 16 bytes arrives,
// otherwise the clock moves on by one of kPauses.
#include <stddef.h>
#include <stdint.h>

#include <deque>

#include "fuzz/fuzz_check.h"
#include "hosts/posix/key_decoder.h"
#include "platform/pc_keys.h"

namespace kv {
namespace {

// The scan codes of the keys a terminal can send.
const uint8_t kScans[] = {kScanF1,   kScanF2,    kScanF3,   kScanF4,  kScanF5,   kScanF6,
                          kScanF7,   kScanF8,    kScanF9,   kScanF10, kScanHome, kScanUp,
                          kScanPgUp, kScanLeft,  kScanRight, kScanEnd, kScanDown, kScanPgDn,
                          kScanInsert, kScanDelete, kScanF11, kScanF12};
const uint32_t kPauses[] = {0, 1, 2, 10, 25, 49, 50, 51, 99, 100, 1000, 60000, 0x7FFFFFFF};

// The PC keyboard's scan codes of those keys with Shift, Ctrl or Alt:
// Alt+Backspace to Alt+Enter (Shift+Tab among them), Alt+A to Alt+`,
// Alt+\ to Alt+/, Shift+F1 to Ctrl+Home, Alt+1 to Ctrl+Delete (F11 and F12
// among them), Alt+Home to Alt+Delete.
const uint8_t kModifiedRanges[][2] = {{kScanBackspace, kScanEnter}, {kScanA, kScanBackquote},
                                      {kScanBackslash, kScanSlash}, {kScanShiftF1, kScanCtrlHome},
                                      {kScanAlt1, kScanCtrlDelete}, {kScanAltHome, kScanAltDelete}};

bool KnownScan(uint8_t scan) {
  for (uint8_t known : kScans)
    if (scan == known) return true;
  for (const auto& range : kModifiedRanges)
    if (scan >= range[0] && scan <= range[1]) return true;
  return false;
}

class Feeder {
 public:
  KeyDecoder decoder;

  void StartAt(uint32_t now) { now_ = now; }

  void Arrive(Input* in, int count) {
    for (; count > 0 && in->size > 0; --count) pending_.push_back(static_cast<char>(in->Byte()));
    PushWhatFits();
    Drain();
  }

  void Pause(uint32_t ms) {
    now_ += ms;
    PushWhatFits();
    Drain();
  }

  // The clock runs on by exactly the wait the decoder asks for, until it
  // holds nothing and nothing more is to come.
  void Finish() {
    for (int step = 0;; ++step) {
      FUZZ_CHECK(step < 100000);
      PushWhatFits();
      KeyDecoder::Result result = Drain();
      if (result == KeyDecoder::kNone && pending_.empty()) break;
      if (result == KeyDecoder::kAgain) now_ += decoder.WaitMs(now_);
    }
    FUZZ_CHECK(decoder.WaitMs(now_) == -1);
    FUZZ_CHECK(decoder.Room() == KeyDecoder::kCapacity);
  }

 private:
  void PushWhatFits() {
    FUZZ_CHECK(decoder.Room() >= 0 && decoder.Room() <= KeyDecoder::kCapacity);
    int count = 0;
    char bytes[KeyDecoder::kCapacity];
    while (count < decoder.Room() && !pending_.empty()) {
      bytes[count++] = pending_.front();
      pending_.pop_front();
    }
    if (count == 0) return;
    decoder.Push(bytes, count);
    for (int i = 0; i < count; ++i) report_seen_ |= bytes[i] == 'u' || bytes[i] == '~';
    last_byte_ = static_cast<uint8_t>(bytes[count - 1]);
    last_push_ = now_;
  }

  KeyDecoder::Result Drain() {
    uint16_t word;
    KeyDecoder::Result result;
    for (int keys = 0; (result = decoder.Next(now_, &word)) == KeyDecoder::kKey || result == KeyDecoder::kRefused;
         ++keys) {
      FUZZ_CHECK(keys <= KeyDecoder::kCapacity);
      if (result == KeyDecoder::kKey) CheckKey(word);
    }
    int wait = decoder.WaitMs(now_);
    if (result == KeyDecoder::kAgain) FUZZ_CHECK(wait > 0 && wait <= KeyDecoder::kTimeoutMs);
    if (result == KeyDecoder::kNone) FUZZ_CHECK(wait == -1);
    return result;
  }

  void CheckKey(uint16_t word) {
    if ((word & 0xFF) == 0) FUZZ_CHECK(KnownScan(word >> 8));
    if (word >> 8 == 0) FUZZ_CHECK((word & 0xFF) < 128);
    if (KeyCode(word) == kKeyEscape)
      FUZZ_CHECK(report_seen_ || (last_byte_ == kKeyEscape && now_ - last_push_ >= uint32_t(KeyDecoder::kTimeoutMs)));
  }

  uint32_t now_ = 0;
  uint32_t last_push_ = 0;
  uint8_t last_byte_ = 0;
  bool report_seen_ = false;
  std::deque<char> pending_;
};

void AddExtras(Input* in, KeyDecoder* decoder, int count) {
  for (int i = 0; i < count; ++i) {
    char bytes[KeyDecoder::kMaxExtraLen + 3] = {};
    int len = in->Byte() % (KeyDecoder::kMaxExtraLen + 2) + 1;
    for (int j = 0; j < len; ++j) bytes[j] = static_cast<char>(in->Byte());
    if (bytes[0] == 0) continue;  // no sequence is empty
    uint8_t choice = in->Byte();
    decoder->AddSequence(bytes, kScans[choice % sizeof kScans], choice / sizeof kScans & 7);
  }
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::Input in = {data, size};
  uint8_t flags = in.Byte();
  kv::Feeder feeder;
  feeder.decoder.SetUtf8(!(flags & 1));
  kv::AddExtras(&in, &feeder.decoder, (flags >> 1) & 3);
  uint32_t start = 0;
  for (int i = 0; i < 4; ++i) start = start << 8 | in.Byte();
  feeder.StartAt(start);
  while (in.size > 0) {
    uint8_t step = in.Byte();
    if (step < 0xC0) {
      feeder.Arrive(&in, (step & 0x0F) + 1);
    } else {
      feeder.Pause(kv::kPauses[(step - 0xC0) % (sizeof kv::kPauses / sizeof kv::kPauses[0])]);
    }
  }
  feeder.Finish();
  return 0;
}
