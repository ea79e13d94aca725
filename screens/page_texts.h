// The texts of the pages that show more than a frame and a field, kept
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
  kInstallingTexts,
  kExportingTexts,
};

// Puts a page's texts at their places in their attributes.
void PutPageTexts(PageTexts page);

}  // namespace kv
