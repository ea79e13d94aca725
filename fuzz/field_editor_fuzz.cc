// Arbitrary keys into the field editor, on a field of any length and place.
// At every key the cursor stands in the field's row, on one of its cells or
// just right of it; the field keeps the editing attribute; no cell outside
// it changes; and no character lands in it that was neither there before
// nor printable. On return the text is the field's cells, as long as the
// field, and the field has the caller's attribute.
//
// Input: length, column, row, a byte of settings, the field's starting
// characters, then the keys: a 0 byte and a scan code for an extended key,
// any other byte for a character. An Enter behind them ends the editing.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

const uint8_t kEndCodes[] = {kAttrValue, kAttrText, kAttrHeader, kAttrEdit};

// Calls `on_key` whenever the editor waits for a key: the screen is then
// flushed and shows the state of the last key.
class WatchedPc : public VirtualPc {
 public:
  std::function<void()> on_key;
  uint8_t last_code = 0;

  uint16_t ReadKey() override {
    on_key();
    uint16_t word = VirtualPc::ReadKey();
    last_code = KeyCode(word);
    return word;
  }
};

bool EndsEditing(uint8_t code) {
  return code == kKeyEnter || code == kKeyCtrlN || code == kKeyCtrlY || code == kKeyEscape ||
         (code >= kKeyF1 && code <= kKeyF10) || code == kKeyUp || code == kKeyPgUp || code == kKeyDown ||
         code == kKeyPgDn;
}

class FieldCase {
 public:
  FieldCase(WatchedPc& pc, Input* in) : pc_(pc) {
    len_ = in->Byte() % kScreenCols + 1;
    col_ = in->Byte() % (kScreenCols - len_ + 1);
    row_ = in->Byte() % kScreenRows;
    uint8_t settings = in->Byte();
    end_code_ = kEndCodes[settings & 3];
    MonoDisplay = settings & 4;
    for (int i = 0; i < len_; ++i) start_ += static_cast<char>(in->Byte());
    while (in->size > 0) {
      uint8_t b = in->Byte();
      pc.PushKey(b == 0 ? KeyWord(in->Byte()) : b);
    }
    pc.PushKey(kKeyEnter);
  }

  void Run() {
    KitInit();
    KitClearWindow();
    for (int cell = 0; cell < kScreenRows * kScreenCols; ++cell) {
      TextBuffer[cell * 2] = static_cast<uint8_t>(cell * 7 + 3);
      TextBuffer[cell * 2 + 1] = static_cast<uint8_t>(cell * 13 + 1);
    }
    PutStr(Str(start_.data(), len_), row_, col_, kAttrValue);
    memcpy(before_, TextBuffer, sizeof before_);
    HideCursor();
    uint8_t hidden_start = pc_.cursor_start(), hidden_end = pc_.cursor_end();
    pc_.on_key = [this] { CheckWhileEditing(); };

    PStr text;
    uint8_t key = 0;
    EditField(&text, static_cast<uint8_t>(len_), row_, col_, end_code_, &key);

    FUZZ_CHECK(text.len == len_);
    for (int i = 0; i < len_; ++i) FUZZ_CHECK(text.s[i] == GetCell(row_, col_ + i));
    for (int i = 0; i < len_; ++i) FUZZ_CHECK(GetAttr(row_, col_ + i) == MapAttr(end_code_));
    FUZZ_CHECK(key == pc_.last_code && EndsEditing(key));
    FUZZ_CHECK(pc_.cursor_start() == hidden_start && pc_.cursor_end() == hidden_end);
    CheckCellsOutside();
  }

 private:
  void CheckWhileEditing() {
    FUZZ_CHECK(KitCursorRow() == row_ && pc_.cursor_row() == row_);
    int last = col_ + len_ < kScreenCols ? col_ + len_ : kScreenCols - 1;
    FUZZ_CHECK(KitCursorCol() >= col_ && KitCursorCol() <= last && pc_.cursor_col() == KitCursorCol());
    for (int i = 0; i < len_; ++i) {
      FUZZ_CHECK(GetAttr(row_, col_ + i) == MapAttr(kAttrEdit));
      char c = GetCell(row_, col_ + i);
      FUZZ_CHECK((c >= 32 && c <= 126) || start_.find(c) != std::string::npos);
    }
    CheckCellsOutside();
  }

  void CheckCellsOutside() {
    uint8_t now[kScreenBytes];
    memcpy(now, TextBuffer, sizeof now);
    int field = (row_ * kScreenCols + col_) * 2;
    memcpy(now + field, before_ + field, len_ * 2);
    FUZZ_CHECK(memcmp(now, before_, sizeof now) == 0);
  }

  WatchedPc& pc_;
  int len_, col_, row_;
  uint8_t end_code_;
  std::string start_;
  uint8_t before_[kScreenBytes];
};

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::Input in = {data, size};
  kv::WatchedPc pc;
  kv::FieldCase field(pc, &in);
  FUZZ_CHECK(pc.Run([&] { field.Run(); }) == kv::VirtualPc::kReturned);
  return 0;
}
