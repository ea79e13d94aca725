// The texts of the pages (their titles and status lines as well), kept
// together in one squeezed block.
#pragma once
#include <stdint.h>

namespace kv {

enum PageTexts : uint8_t {
  kTermsTexts,
  kExplanationTexts,
  kTestTexts,
  kWarningTexts,
  kInstallDirTexts,
  kProgressTexts,  // the frame's title and status line alone
  kInstallingTexts,
  kExportingTexts,
};

// Puts a page's texts at their places in their attributes.
void PutPageTexts(PageTexts page);
// Draws the page frame with the page's texts in it.
void DrawPage(PageTexts page);

}  // namespace kv
