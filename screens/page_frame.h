// What every page after the title page shares: the frame with the product
// name, the page title and the key help, and the directory field.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// A text of a page at its place, in a logical attribute code: how a page's
// texts are written in the source.
struct PageText {
  uint8_t row, col, code;
  const char* text;
};

// A page's texts as the program keeps them: one block of bytes, for each
// text its row, column and code, its characters and a 0, then a 0 more.
// A list of PageText takes a pointer and padding (13 bytes on x86-64) a
// text more; the list itself, needed only to build this, is not kept.
template <int Bytes>
struct PackedTexts {
  char bytes[Bytes];
};

template <int N>
constexpr int PackedSize(const PageText (&texts)[N]) {
  int bytes = 1;
  for (const PageText& t : texts) {
    bytes += 4;
    for (const char* c = t.text; *c; ++c) ++bytes;
  }
  return bytes;
}

template <int Bytes, int N>
constexpr PackedTexts<Bytes> Pack(const PageText (&texts)[N]) {
  PackedTexts<Bytes> packed = {};
  int at = 0;
  for (const PageText& t : texts) {
    packed.bytes[at++] = static_cast<char>(t.row);
    packed.bytes[at++] = static_cast<char>(t.col);
    packed.bytes[at++] = static_cast<char>(t.code);
    for (const char* c = t.text; *c; ++c) packed.bytes[at++] = *c;
    packed.bytes[at++] = 0;
  }
  return packed;  // the last byte, the end, stays 0
}

// Row 0 ends the texts: no page text stands in the header's row.
void PutTexts(const char* packed);
template <int Bytes>
void PutTexts(const PackedTexts<Bytes>& texts) {
  PutTexts(texts.bytes);
}

// Clears the screen, hides the cursor, draws the header, the outer box with
// its title and the status line.
void DrawPageFrame(const char* title, const char* status);
// The box of a directory field (rows 15 to 19) with its title.
void DrawDirectoryBox(const char* title);
// The directory field's 56 cells at row 17, column 12.
void ShowDirectoryField(const PStr& dir);
// Edits the directory field; returns the key that ended the editing and
// leaves the normalised directory in *dir and in the field.
uint8_t EditDirectoryField(PStr* dir);
// Trailing blanks and underscores dropped, upper case, one trailing
// backslash dropped.
PStr NormalisedDir(const PStr& text);
// The 72 columns of row 21 from column 5: an error line or blanks.
void ShowMessageLine(const PStr& text);

}  // namespace kv
