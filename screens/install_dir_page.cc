#include "screens/install_dir_page.h"

#include "platform/platform.h"
#include "run/disk_space.h"
#include "run/install_record.h"
#include "run/run_state.h"
#include "run/stops.h"
#include "screens/page_frame.h"
#include "screens/page_texts.h"
#include "textui/cells.h"
#include "textui/keys.h"

namespace kv {

namespace {

bool NoSuchFile(DosError e) { return e == kErrNoMoreFiles || e == kErrFileNotFound || e == kErrPathNotFound; }

void DrawPage() {
  DrawPage(kInstallDirTexts);
  DiscardWaitingKeys();
  DrawDirectoryBox("DIRECTORY TO INSTALL K'VARREL");
  ShowDirectoryField(TargetDir);
}

// The message line: ERROR: "NAME and what is wrong.
void ShowRefused(const PStr& name, const char* what) {
  PStr line = Str("ERROR: \"");
  Append(&line, name);
  Append(&line, what);
  ShowMessageLine(line);
}

void ShowCannotBeCreated() { ShowRefused(TargetDir, " cannot be created"); }

// Makes the directory (one level) when no file can be created in it yet;
// false, with the error line shown, when it still cannot take one.
bool PrepareDirectory() {
  if (CanCreateIn(TargetDir)) return true;
  os.dirs->MakeDir(TargetDir);
  if (CanCreateIn(TargetDir)) {
    ShowMessageLine(Str(""));
    return true;
  }
  ShowCannotBeCreated();
  return false;
}

// A KV.EXE there that the host refuses (another user's in a folder that
// others may write, one behind a link that it will not follow) is no
// earlier installation: its export would run that user's program. Such a
// directory, like one whose KV.EXE cannot be looked at, is refused.
bool KvExeUsable() {
  PStr name = TargetDir;
  Append(&name, "\\KV.EXE");
  FoundFile found;
  DosError e = os.search->FindFirst(name, kAttrArchive, &found);
  if (e == kErrNone || NoSuchFile(e)) return true;
  ShowRefused(name, "\" cannot be used");
  return false;
}

// A leading drive letter and colon select that drive first. A directory
// that stopped being one since the test (renamed or replaced meanwhile) is
// refused like one that cannot take a file: the files must never go to the
// directory that happens to be current instead.
bool ChangeToTargetDir() {
  if (TargetDir.len >= 2 && TargetDir[1] == ':') {
    char letter = TargetDir[0];
    if (letter >= 'A' && letter <= 'Z') os.dirs->SelectDrive(static_cast<uint8_t>(letter - 'A'));
    if (TargetDir.len == 2) return true;
  }
  if (TargetDir.len == 0 || os.dirs->ChangeDir(TargetDir) == kErrNone) return true;
  ShowCannotBeCreated();
  return false;
}

// Only a search that finds no such file means a fresh installation: one
// that fails otherwise could hide a release whose configuration the
// upgrade must back up first.
char InstallModeHere() {
  FoundFile found;
  return NoSuchFile(os.search->FindFirst(Str("KV.EXE"), kAttrArchive, &found)) ? '0' : '1';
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
    bool accepted = PrepareDirectory() && KvExeUsable();
    StartRecordMissing = !WriteInstallRecord();
    // A directory that was refused is never made current.
    if (accepted) accepted = ChangeToTargetDir();
    if (!accepted) key = 0;
    CreditExistingFiles();
    CheckDiskSpace(InstallerFileSize(), kStopOnClearedScreen);
  } while (key != kKeyEscape && key != kKeyF10);
  if (key == kKeyEscape) CancelInstallation();
  return InstallModeHere();
}

}  // namespace kv
