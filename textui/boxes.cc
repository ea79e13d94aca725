#include "platform/platform.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/strings.h"

namespace kv {

void DrawBox(int row, int col, int height, int width) {
  PutStr(FrameLine('\xDA', '\xC4', '\xBF', width), row, col, kAttrText);
  for (int i = 1; i <= height; ++i) PutStr(FrameLine('\xB3', ' ', '\xB3', width), row + i, col, kAttrText);
  PutStr(FrameLine('\xC0', '\xC4', '\xD9', width), row + (height > 0 ? height : 0) + 1, col, kAttrText);
}

void DrawPromptBox(const PStr& message, int row, int col) {
  DrawBox(row, col, 1, message.len + 2);
  PutStr(message, row + 1, col + 2, kAttrValue);
}

// The status line's attributes are fixed on both displays: key names stand
// out in yellow between the 01h marks, the rest is cyan.
void ShowStatusLine(const PStr& text) {
  static const uint8_t kToggled[4] = {3, 14, 3, 3};
  KitWriteToggled(text, 1, 1, kToggled);
  int visible = text.len;
  for (int i = 0; i < text.len; ++i) visible -= text.s[i] == 1;
  KitWriteAt(CharStr(' ', 68 - visible), 1, visible + 1, 7);
}

void ShowStatusLine(const char* text) { ShowStatusLine(Str(text)); }

}  // namespace kv
