#include "screens/licence_page.h"

#include "run/stops.h"
#include "screens/page_frame.h"
#include "screens/release_pages.h"
#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/strings.h"

namespace kv {

namespace {

constexpr PageText kTermsList[] = {
    {5, 2, kAttrValue, "TERMS and CONDITIONS:"},
    {5, 25, kAttrText, "Haldrenne will assume ABSOLUTELY NO LIABILITY"},
    {6, 25, kAttrText, "for loss of data or accidental telephone charges"},
    {7, 25, kAttrText, "caused by K'Varrel whether directly or indirectly."},
    {9, 25, kAttrValue, "USE THIS SOFTWARE AT YOUR OWN RISK ONLY!"},
    {11, 25, kAttrText, "With K'Varrel, we have tried to create a package with"},
    {12, 25, kAttrText, "excellent reliability and security, but there may be"},
    {13, 25, kAttrText, "\"bugs\" yet undetected that could (in theory) cause"},
    {14, 25, kAttrText, "DATA LOSS or ACCIDENTAL PHONE CHARGES.  WE CANNOT BE"},
    {15, 25, kAttrText, "RESPONSIBLE FOR THESE PROBLEMS.  However, we will"},
    {16, 25, kAttrText, "gladly work with you to resolve any real \"bugs.\""},
    {18, 25, kAttrValue, "TO USE THIS SOFTWARE, YOU MUST AGREE TO THESE TERMS"},
    {19, 25, kAttrValue, "UNCONDITIONALLY."},
    {21, 2, kAttrText, "Type \"AGREE\" if you understand and accept ALL these terms: "},
    {21, 8, kAttrValue, "AGREE"},
};
constexpr auto kTerms = Pack<PackedSize(kTermsList)>(kTermsList);

void DrawTerms() {
  DrawPageFrame("SOFTWARE LICENSE AGREEMENT", "\x01" "AGREEMENT: ESC\x01-Cancel");
  PutTexts(kTerms);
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
  if (key == kKeyEscape) CancelInstallation();
}

void AskLicenceAndRelease() {
  AskAgreement();
  AskReleaseDir();
}

}  // namespace kv
