#include "driver/completion.h"

#include "platform/platform.h"
#include "run/disk_space.h"
#include "run/run_state.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// The lists of names below stand one after another, each ended by a NUL,
// the list by an empty name: no table of pointers, as every byte of the
// program counts. "\xFF" is the byte FFh that some names of the previous
// release carry before the dot.

// The previous release's program files that no file of this release
// replaces. The others (KV.EXE, KVUTIL.EXE, KV01.131 and KV03.131 to
// KV05.131) go by the rename of their new file over them, once that is on
// the disk.
const char kUnreplacedOldFiles[] =
    "KVMAILER.EXE\0KVMAILER.OVR\0KVEDIT.EXE\0KVEDIT.OVR\0"
    "KV00\xFF.131\0KV01\xFF.131\0KV02\xFF.131\0KV03\xFF.131\0KV04\xFF.131\0KV05\xFF.131\0"
    "KV00.131\0KV02.131\0";

// Names 1 to 6 (from 0) are the user's data, which the exported
// configuration replaces.
const char kObsoleteFiles[] =
    "KV-1070Z.EXE\0DATABASE.DAT\0DATABASE.IX\0KVNODEL.DAT\0KVNODEL.IX\0"
    "KVQUEUE.DAT\0KVQUEUE.IX\0ORDER-KV.USA\0ORDER-KV.EUR\0ORDER-KV.AUS\0";
const uint32_t kDataFiles = 0x7E;  // bits 1 to 6

// Deletes every name of a list but those whose bit (numbered from 0) is
// set in `kept`; failures are passed over.
void DeleteAll(const char* names, uint32_t kept) {
  for (uint32_t bit = 1; *names; bit <<= 1, names = NextName(names)) {
    if (!(kept & bit)) os.names->Delete(Str(names));
  }
}

// On an upgrade the data files go only when this run's export is still
// there and on the disk; otherwise they stay, and a note says so.
bool KeepDataFiles() {
  if (InstallMode == '0') return false;
  int32_t size = 0;
  if (ConfigExported && os.names->MakeDurable(Str("KVARREL.AUT"), &size) == kErrNone && size > 0) return false;
  KitWriteLn("--- NOTE: configuration not exported, data files kept");
  return true;
}

}  // namespace

void RemoveOldRelease() { CheckDiskSpace(TotalBytes, kStopAtCursor); }

void RemoveUnreplacedOldFiles() {
  if (os.dirs->DiskReset() == kErrNone) DeleteAll(kUnreplacedOldFiles, 0);
}

void FixUpNodelist() {
  if (!FileFound(Str("NODELIST.AUT"))) return;
  if (FileFound(Str("KVNL.AUT"))) {
    KitWriteLn("--- NOTE: NODELIST.AUT should be deleted");
    return;
  }
  KitWriteLn("--- NOTE: NODELIST.AUT renamed to KVNL.AUT");
  os.names->Rename(Str("NODELIST.AUT"), Str("KVNL.AUT"));
}

void RemoveObsoleteFiles() {
  DeleteAll(kObsoleteFiles, KeepDataFiles() ? kDataFiles : 0);
}

void FinishInstallation() {
  // The progress page's frame ends on row 23: four deleted lines bring its
  // lower edge up to row 19 and blank the rows below.
  KitGotoScreenXY(1, 19);
  for (int i = 0; i < 4; ++i) KitDeleteLine();
  if (InstallMode == '0') {
    KitGotoScreenXY(1, 23);
    HideCursor();
    KitStuffKeys(Str("KV\r"));
    return;
  }
  KitGotoScreenXY(1, 22);
  KitWrite(Str("Upgrade to \xE1" "1070 is complete.  Type \""));
  KitTextAttr = KitMapColor(0x0E);
  KitWrite(Str("KV"));
  KitTextAttr = KitMapColor(0x0F);
  KitWriteLn("\" to run K'Varrel.");
  ShowCursor();
}

}  // namespace kv
