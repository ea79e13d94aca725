#include "screens/release_pages.h"

#include "integrity/check_sums.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "run/stops.h"
#include "screens/page_frame.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

const char kPageTitle[] = "SOFTWARE INSTALLATION";
// The archive's name: the installer's release name with ZIP for EXE.
const char kArchiveName[] = "KV-1070Z.ZIP";

constexpr PageText kExplanationList[] = {
    {6, 5, kAttrText, "The integrity test verifies that the release file that you are about"},
    {7, 5, kAttrText, "to install is unmodified and in its original form.  This ensures that"},
    {8, 5, kAttrText, "the software is distributed exactly as the author intended.  If this"},
    {9, 5, kAttrText, "test fails, you may continue with the installation, but it will not"},
    {10, 5, kAttrText, "certified as an official release and we ask that you not distribute"},
    {11, 5, kAttrText, "KV-1070Z.ZIP further."},
};
constexpr auto kExplanation = Pack<PackedSize(kExplanationList)>(kExplanationList);

constexpr PageText kTestTextList[] = {
    {5, 5, kAttrText, "The release is now being tested for modifications.  K'Varrel should"},
    {6, 5, kAttrText, "always be distributed in its original form.  This test was designed"},
    {7, 5, kAttrText, "to discourage modifications or additions to KV-1070Z.ZIP."},
};
constexpr auto kTestText = Pack<PackedSize(kTestTextList)>(kTestTextList);

constexpr PageText kWarningList[] = {
    {5, 5, kAttrValue, "WARNING!"},
    {7, 5, kAttrText, "The release has FAILED the integrity test.  This means that it has"},
    {7, 21, kAttrValue, "FAILED"},
    {8, 5, kAttrText, "been modified by someone and is not the original release that left"},
    {9, 5, kAttrText, "the author's system.  This could indicate any number of things,"},
    {10, 5, kAttrText, "including the possibility that a VIRUS has been introduced to this"},
    {10, 38, kAttrValue, "VIRUS"},
    {11, 5, kAttrText, "copy."},
};
constexpr auto kWarning = Pack<PackedSize(kWarningList)>(kWarningList);

void ClearPage() {
  KitClearWindow();
  HideCursor();
}

// A file of the release directory: the directory, a backslash, the name.
PStr InReleaseDir(const PStr& name) {
  PStr path = ReleaseDir;
  AppendChar(&path, '\\');
  Append(&path, name);
  return path;
}

// F10 with the archive present ends the dialogue; F10 without it shows the
// error line and editing goes on.
uint8_t EditReleaseDir(FoundFile* archive) {
  uint8_t key;
  do {
    key = EditDirectoryField(&ReleaseDir);
    if (key != kKeyF10) continue;
    PStr path = InReleaseDir(Str(kArchiveName));
    if (os.search->FindFirst(path, kAttrArchive, archive) == kErrNone) {
      ShowMessageLine(Str(""));
      continue;
    }
    PStr line = Str("ERROR: \"");
    Append(&line, path);
    Append(&line, "\" not found!");
    ShowMessageLine(line);
    key = 0;
  } while (key != kKeyEscape && key != kKeyF10);
  return key;
}

void ShowWarningPage() {
  DrawPageFrame(kPageTitle, "\x01RELEASE FILE CORRUPT: F10\x01-Install anyway, \x01" "ESC\x01-Cancel");
  PutTexts(kWarning);
  DrawPromptBox(Str("Do you wish to continue with the installation anyway?"), 16, 10);
  DiscardWaitingKeys();
  uint8_t key;
  do {
    key = ReadKeyCode();
  } while (key != kKeyEscape && key != kKeyF10);
  if (key == kKeyEscape) CancelInstallation();
  ClearPage();
}

}  // namespace

void AskReleaseDir() {
  DrawPageFrame(kPageTitle, "\x01INTEGRITY TEST: F10\x01-Perform test, \x01" "ESC\x01-Skip test");
  DrawDirectoryBox("DIRECTORY CONTAINING RELEASE \"ZIP\" FILE");
  PutTexts(kExplanation);
  ShowDirectoryField(ReleaseDir);
  FoundFile archive;
  if (EditReleaseDir(&archive) == kKeyF10) RunIntegrityTest(archive.name, archive.size);
  ClearPage();
}

void RunIntegrityTest(const PStr& name, int32_t size) {
  DrawPageFrame(kPageTitle, "\x01INTEGRITY TEST: \x01Please wait!");
  PutTexts(kTestText);
  DrawGauge("INTEGRITY TEST");
  KitFlush();
  bool passed = CheckReleaseArchive(InReleaseDir(name), size);
  ClearPage();
  if (!passed) ShowWarningPage();
}

}  // namespace kv
