#include "screens/release_pages.h"

#include "integrity/check_sums.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "run/stops.h"
#include "screens/page_frame.h"
#include "screens/page_texts.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// The archive's name: the installer's release name with ZIP for EXE.
const char kArchiveName[] = "KV-1070Z.ZIP";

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
  DrawPage(kWarningTexts);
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
  DrawPage(kExplanationTexts);
  DrawDirectoryBox("DIRECTORY CONTAINING RELEASE \"ZIP\" FILE");
  ShowDirectoryField(ReleaseDir);
  FoundFile archive;
  if (EditReleaseDir(&archive) == kKeyF10) RunIntegrityTest(archive.name, archive.size);
  ClearPage();
}

void RunIntegrityTest(const PStr& name, int32_t size) {
  DrawPage(kTestTexts);
  DrawGauge("INTEGRITY TEST");
  KitFlush();
  bool passed = CheckReleaseArchive(InReleaseDir(name), size);
  ClearPage();
  if (!passed) ShowWarningPage();
}

}  // namespace kv
