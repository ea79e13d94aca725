#include "run/disk_space.h"

#include "platform/platform.h"
#include "run/run_state.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

const int32_t kMargin = 65536;

// Names of the previous release that the installation replaces; "\xFF" is
// the byte FFh that some of its file names carry before the dot.
const char kCreditList[] =
    "KV.EXE\0" "KVMAILER.EXE\0" "KVMAILER.OVR\0" "KVEDIT.EXE\0" "KVEDIT.OVR\0"
    "KV01\xFF.131\0" "KV03\xFF.131\0" "KV04\xFF.131\0" "KV05\xFF.131\0" "KV01.131\0"
    "KV03.131\0" "KV04.131\0" "KV05.131\0";

}  // namespace

int32_t InstallerFileSize() {
  FoundFile found;
  if (os.search->FindFirst(os.process->ProgramPath(), kAttrArchive, &found) != kErrNone) return -1;
  return found.size;
}

// A file counts what deleting it gives back, which for a sparse file or one
// with a second name is less than its size.
void CreditIfPresent(const PStr& name) {
  if (!FileFound(name)) return;
  // Saturates: old files of gigabytes must not wrap the credit negative.
  int64_t sum = int64_t{CreditedBytes} + os.names->FreedByDelete(name);
  CreditedBytes = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void CreditExistingFiles() {
  CreditedBytes = 0;
  for (const char* name = kCreditList; *name; name = NextName(name)) CreditIfPresent(Str(name));
}

void CheckDiskSpace(int32_t installer_size, DiskStop stop) {
  // Free space may be as large as 2147483647, so the sum is formed in 64 bits.
  int64_t needed = int64_t{installer_size} + kMargin;
  int64_t available = int64_t{os.space->FreeBytes()} + CreditedBytes;
  if (needed <= available) return;
  if (stop == kStopOnClearedScreen) {
    KitClearWindow();
    ShowCursor();
  }
  // The shortfall rounded up, so that a refusal never asks for 0k.
  int64_t missing_k = (needed - available + 1023) / 1024;
  PStr line = Str("Insufficient disk space, an additional ");
  AppendNumber(&line, static_cast<uint32_t>(missing_k));
  Append(&line, "k is required.");
  KitWriteLn(line);
  KitExit(200);
}

}  // namespace kv
