#include "driver/run_installer.h"

#include "driver/disk_space.h"
#include "driver/install_record.h"
#include "driver/run_state.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "platform/platform.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// The installer's own size from a directory search, or -1 when the search
// does not find it (a hidden file, say): no directory can match that.
int32_t OwnFileSize() {
  FoundFile found;
  if (os.search->FindFirst(os.process->ProgramPath(), kAttrArchive, &found) != kErrNone) return -1;
  return found.size;
}

void StartUp() {
  KitInit();
  ReleaseDir.len = 0;
  TargetDir.len = 0;
  ReleaseDir = os.dirs->CurrentDir();
  ReadInstallRecord();
  if (os.process->ParamCount() != 0) StopWithError("No parameters are applicable");
}

void ValidatePackage() {
  InitDisplay();
  OwnHandle = OpenHandle(os.process->ProgramPath());
  CreditExistingFiles();
  int32_t size = OwnFileSize();
  if (OwnHandle < 0) StopWithError("Unable to open release file");
  switch (LoadPackageDirectory(OwnHandle, size)) {
    case kPackageEmpty: StopWithError("Release file empty");
    case kPackageInvalid: StopWithError("Release file invalid");
    case kPackageValid: break;
  }
  CheckDiskSpace(size, kStopAtCursor);
  TotalBytes = OwnFileSize();
  RemainingBytes = TotalBytes - EntryOffset(1);
}

}  // namespace

void RunInstaller() {
  StartUp();
  ValidatePackage();
  KitExit(0);
}

void CancelInstallation() {
  KitClearWindow();
  ShowCursor();
  KitWriteLn("K'Varrel installation cancelled.");
  KitExit(0);
}

void StopWithError(const char* message) {
  KitWriteLn(message);
  KitExit(200);
}

}  // namespace kv
