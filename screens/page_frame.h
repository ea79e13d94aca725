// What every page after the title page shares: the frame with the product
// name, the page title and the key help, and the directory field.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// A text of a page at its place, in a logical attribute code.
struct PageText {
  uint8_t row, col, code;
  const char* text;
};

void PutTexts(const PageText* texts, int count);
template <int N>
void PutTexts(const PageText (&texts)[N]) {
  PutTexts(texts, N);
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
