#include "driver/run_installer.h"

#include "driver/completion.h"
#include "package/extract.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "platform/platform.h"
#include "run/disk_space.h"
#include "run/install_record.h"
#include "run/run_state.h"
#include "run/stops.h"
#include "screens/install_dir_page.h"
#include "screens/licence_page.h"
#include "screens/progress_page.h"
#include "screens/title_page.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

void StartUp() {
  KitInit();
  TargetDir.len = 0;
  ReleaseDir = os.dirs->CurrentDir();
  ReadInstallRecord();
  if (os.process->ParamCount() != 0) StopWithError("No parameters are applicable");
}

void ValidatePackage() {
  InitDisplay();
  OwnHandle = OpenHandle(os.process->ProgramPath());
  CreditExistingFiles();
  int32_t size = InstallerFileSize();
  if (OwnHandle < 0) StopWithError("Unable to open release file");
  switch (LoadPackageDirectory(OwnHandle, size)) {
    case kPackageEmpty: StopWithError("Release file empty");
    case kPackageInvalid: StopWithError("Release file invalid");
    case kPackageValid: break;
  }
  CheckDiskSpace(size, kStopAtCursor);
  // The directory was checked against this size, so the gauge counts up to
  // it; a second search could only fail (a total of -1) or disagree with the
  // entries, and either would run the fill off its bar.
  TotalBytes = size;
  RemainingBytes = TotalBytes - EntryOffset(1);
}

void ShowPages() {
  ShowTitleScreen();
  AskLicenceAndRelease();
  InstallMode = AskInstallDir();
  ShowProgressScreen();
}

// An install known to be broken must not look finished: it ends with the
// names of its bad files, before any clean-up.
[[noreturn]] void StopUnwritten(uint32_t failed_entries) {
  for (int n = 1; n <= kEntryCount; ++n) {
    if (failed_entries & (1u << n)) WriteErrorLine(EntryName(n), " could not be written");
  }
  KitExit(200);
}

// Writes every entry, even after a failure.
void Install() {
  if (InstallMode > '0') RemoveOldRelease();
  KitWriteLn("");
  uint32_t failed_entries = 0;
  for (int n = 1; n <= kEntryCount; ++n) {
    if (!ExtractEntry(n)) failed_entries |= 1u << n;
  }
  if (failed_entries != 0) StopUnwritten(failed_entries);
  if (InstallMode > '0') RemoveUnreplacedOldFiles();
}

[[noreturn]] void Finish() {
  FixUpNodelist();
  // Closed before the clean-up, which may delete a copy of the installer.
  CloseHandle(OwnHandle);
  RemoveObsoleteFiles();
  if (!WriteInstallRecord() || StartRecordMissing) KitWriteLn("--- NOTE: KVARREL.INS could not be written");
  // Success is told only of what is on the disk: a power cut after the
  // completion line must lose nothing.
  if (os.dirs->DiskReset() != kErrNone) StopWithError("--- ERROR: the installation could not be saved to the disk");
  FinishInstallation();
  KitExit(0);
}

}  // namespace

void RunInstaller() {
  StartUp();
  ValidatePackage();
  ShowPages();
  Install();
  Finish();
}

}  // namespace kv
