#include "screens/page_texts.h"

#include "screens/page_frame.h"
#include "textui/cells.h"

namespace kv {

namespace {

// All the pages' texts in one list, each page's ended by an empty entry
// (the title of the page's box and its status line among them):
// squeezed as one block, a page's text copies what the others say as well
// as what it says itself (1113 bytes for the first four, 1328 squeezed apart).
// The order is that of PageTexts.
constexpr PageText kAllTexts[] = {
    // The licence page: its terms and the prompt.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE LICENSE AGREEMENT"},
    {1, 0, kStatusLineCode, "\x01" "AGREEMENT: ESC\x01-Cancel"},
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
    {},
    // The release directory page: what the integrity test is for.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE INSTALLATION"},
    {1, 0, kStatusLineCode, "\x01INTEGRITY TEST: F10\x01-Perform test, \x01" "ESC\x01-Skip test"},
    {6, 5, kAttrText, "The integrity test verifies that the release file that you are about"},
    {7, 5, kAttrText, "to install is unmodified and in its original form.  This ensures that"},
    {8, 5, kAttrText, "the software is distributed exactly as the author intended.  If this"},
    {9, 5, kAttrText, "test fails, you may continue with the installation, but it will not"},
    {10, 5, kAttrText, "certified as an official release and we ask that you not distribute"},
    {11, 5, kAttrText, "KV-1070Z.ZIP further."},
    {},
    // The integrity test's page while it runs.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE INSTALLATION"},
    {1, 0, kStatusLineCode, "\x01INTEGRITY TEST: \x01Please wait!"},
    {5, 5, kAttrText, "The release is now being tested for modifications.  K'Varrel should"},
    {6, 5, kAttrText, "always be distributed in its original form.  This test was designed"},
    {7, 5, kAttrText, "to discourage modifications or additions to KV-1070Z.ZIP."},
    {},
    // The page of a release that failed the test.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE INSTALLATION"},
    {1, 0, kStatusLineCode, "\x01RELEASE FILE CORRUPT: F10\x01-Install anyway, \x01" "ESC\x01-Cancel"},
    {5, 5, kAttrValue, "WARNING!"},
    {7, 5, kAttrText, "The release has FAILED the integrity test.  This means that it has"},
    {7, 21, kAttrValue, "FAILED"},
    {8, 5, kAttrText, "been modified by someone and is not the original release that left"},
    {9, 5, kAttrText, "the author's system.  This could indicate any number of things,"},
    {10, 5, kAttrText, "including the possibility that a VIRUS has been introduced to this"},
    {10, 38, kAttrValue, "VIRUS"},
    {11, 5, kAttrText, "copy."},
    {},
    // The install directory page's line over its field.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE INSTALLATION"},
    {1, 0, kStatusLineCode, "\x01INSTALLATION: F10\x01-Continue, \x01" "ESC\x01-Cancel"},
    {6, 5, kAttrText, "K'Varrel will be installed in the specified directory."},
    {},
    // The progress page's frame.
    {kTitleRow, kTitleCol, kAttrText, "SOFTWARE INSTALLATION"},
    {1, 0, kStatusLineCode, "\x01INSTALLATION: \x01Please wait!"},
    {},
    // The progress page's line of a fresh installation.
    {5, 5, kAttrText, "The software is being installed."},
    {},
    // The progress page's line while an upgrade exports the configuration.
    {5, 5, kAttrText, "Your current configuration is being exported."},
    {},
};
constexpr auto kSqueezed = Pack<PackedSize(kAllTexts)>(kAllTexts);

}  // namespace

void PutPageTexts(PageTexts page) { PutTexts(kSqueezed, page); }

void DrawPage(PageTexts page) {
  DrawPageFrame();
  PutPageTexts(page);
}

}  // namespace kv
