/*
 * Shows the terms and holds the run in one field until AGREE or Escape, then goes on to the
 * release directory.
 */
#include "screens/licence_page.h"

#include "run/stops.h"
#include "screens/page_frame.h"
#include "screens/page_texts.h"
#include "screens/release_pages.h"
#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/strings.h"

namespace kv {

namespace {

void DrawTerms() {
  DrawPage(kTermsTexts);
}

}  // namespace

void AskAgreement() {
  DrawTerms();
  DiscardWaitingKeys();
  PStr answer;
  uint8_t key;
  do {
    EditField(&answer, 5, 21, 62, kAttrValue, &key);
  } while (!Equal(UpperStr(answer), "AGREE") && key != kKeyEscape);
  // Tested after the loop, so Escape cancels even with AGREE in the field.
  if (key == kKeyEscape) CancelInstallation();
}

void AskLicenceAndRelease() {
  AskAgreement();
  AskReleaseDir();
}

}  // namespace kv
