/*
 * Draws the parts that the pages share. A page's texts come out of a squeezed block, which
 * PutTexts first expands on the stack and then walks. The directory field is edited in place,
 * normalised and shown again.
 */
#include "screens/page_frame.h"

#include <string.h>

#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"
#include "textui/strings.h"

namespace kv {

void DrawPageFrame() {
  KitClearWindow();
  HideCursor();
  PutStr("K'Varrel", 0, 72, kAttrHeader);
  PutStr("\xE1" "1070/Install", 1, 67, kAttrHeader);
  DrawBox(2, 0, 20, 78);
}

void PutTexts(const char* packed, int size, int page) {
  char plain[kMaxPlainTexts];
  char* out = plain;
  for (const uint8_t *in = reinterpret_cast<const uint8_t*>(packed), *end = in + size; in < end;) {
    uint8_t byte = *in++;
    if (byte < 0x80) {
      *out++ = static_cast<char>(byte);
      continue;
    }
    // For example, 0x89 0x04 copies 4 bytes from 261 back.
    int back = ((byte & 7) << 8 | *in++) + 1;
    // Byte by byte: a copy may overlap the bytes it makes.
    for (int n = (byte >> 3 & 15) + 3; n > 0; --n, ++out) *out = out[-back];
  }
  // One walk over the texts, putting those of the page asked for.
  for (const char* p = plain;;) {
    // A 0 in the row's place ends a page; only the asked page's own 0 stops the walk, so that page
    // must exist.
    if (*p == 0) {
      if (page-- == 0) return;
      ++p;
      continue;
    }
    uint8_t code = static_cast<uint8_t>(p[2] ^ 0x80);
    if (page == 0 && code == kStatusLineCode) ShowStatusLine(p + 3);
    else if (page == 0) PutStr(p + 3, p[0], p[1], code);
    p += 4 + strlen(p + 3);
  }
}

void DrawDirectoryBox(const char* title) {
  DrawBox(15, 10, 3, 58);
  PutStr(title, 15, 11, kAttrText);
}

void ShowDirectoryField(const PStr& dir) { PutStr(PadTo(dir, 56), 17, 12, kAttrValue); }

uint8_t EditDirectoryField(PStr* dir) {
  PStr text;
  uint8_t key;
  // The editor starts from the cells, not from the empty text, so the field must be drawn first.
  EditField(&text, 56, 17, 12, kAttrValue, &key);
  *dir = NormalisedDir(text);
  ShowDirectoryField(*dir);
  return key;
}

PStr NormalisedDir(const PStr& text) {
  PStr dir = UpperStr(TrimRight(text));
  if (dir.Last() == '\\') --dir.len;
  return dir;
}

void ShowMessageLine(const PStr& text) { PutStr(PadTo(text, 72), 21, 5, kAttrValue); }

}  // namespace kv
