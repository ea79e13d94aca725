#include "screens/install_dir_page.h"

#include "driver/disk_space.h"
#include "driver/install_record.h"
#include "driver/run_installer.h"
#include "driver/run_state.h"
#include "platform/platform.h"
#include "screens/page_frame.h"
#include "textui/cells.h"
#include "textui/keys.h"

namespace kv {

namespace {

void DrawPage() {
  DrawPageFrame("SOFTWARE INSTALLATION", "\x01INSTALLATION: F10\x01-Continue, \x01" "ESC\x01-Cancel");
  DiscardWaitingKeys();
  DrawDirectoryBox("DIRECTORY TO INSTALL K'VARREL");
  PutStr("K'Varrel will be installed in the specified directory.", 6, 5, kAttrText);
  ShowDirectoryField(TargetDir);
}

// Makes the directory (one level) when no file can be created in it yet;
// false, with the error line shown, when it still cannot take one.
bool PrepareDirectory() {
  if (CanCreateIn(TargetDir)) return true;
  os.dirs->MakeDir(TargetDir);
  if (CanCreateIn(TargetDir)) {
    ShowMessageLine(Str(""));
    return true;
  }
  PStr line = Str("ERROR: \"");
  Append(&line, TargetDir);
  Append(&line, " cannot be created");
  ShowMessageLine(line);
  return false;
}

// A leading drive letter and colon select that drive first; a failure of the
// change of directory is discarded.
void ChangeToTargetDir() {
  if (TargetDir.len >= 2 && TargetDir[1] == ':') {
    char letter = TargetDir[0];
    if (letter >= 'A' && letter <= 'Z') os.dirs->SelectDrive(static_cast<uint8_t>(letter - 'A'));
    if (TargetDir.len == 2) return;
  }
  if (TargetDir.len > 0) os.dirs->ChangeDir(TargetDir);
}

}  // namespace

bool CanCreateIn(const PStr& dir) {
  PStr name = dir;
  Append(&name, "\\TE$T.$$$");
  int16_t handle = os.handles->Create(name);
  if (handle < 0) return false;
  os.handles->Close(handle);
  os.names->Delete(name);
  return true;
}

char AskInstallDir() {
  DrawPage();
  uint8_t key;
  do {
    key = EditDirectoryField(&TargetDir);
    if (key != kKeyF10) continue;
    if (!PrepareDirectory()) key = 0;
    WriteInstallRecord();
    ChangeToTargetDir();
    CreditExistingFiles();
    CheckDiskSpace(InstallerFileSize(), kStopOnClearedScreen);
  } while (key != kKeyEscape && key != kKeyF10);
  if (key == kKeyEscape) CancelInstallation();
  return FileFound(Str("KV.EXE")) ? '1' : '0';
}

}  // namespace kv
