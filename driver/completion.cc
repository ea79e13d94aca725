#include "driver/completion.h"

#include "driver/disk_space.h"
#include "driver/run_state.h"
#include "platform/platform.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// "\xFF" is the byte FFh that names of the previous release carry before
// the dot.
const char kOldProgramFiles[] =
    "KV.EXE\0" "KVMAILER.EXE\0" "KVMAILER.OVR\0" "KVEDIT.EXE\0" "KVEDIT.OVR\0" "KVUTIL.EXE\0"
    "KV00\xFF.131\0" "KV01\xFF.131\0" "KV02\xFF.131\0" "KV03\xFF.131\0" "KV04\xFF.131\0" "KV05\xFF.131\0"
    "KV00.131\0" "KV01.131\0" "KV02.131\0" "KV03.131\0" "KV04.131\0" "KV05.131\0";

// Entries 1 to 6 are the user's data, which the exported configuration
// replaces.
const char kObsoleteFiles[] =
    "KV-1070Z.EXE\0" "DATABASE.DAT\0" "DATABASE.IX\0" "KVNODEL.DAT\0" "KVNODEL.IX\0"
    "KVQUEUE.DAT\0" "KVQUEUE.IX\0" "ORDER-KV.USA\0" "ORDER-KV.EUR\0" "ORDER-KV.AUS\0";
const int kFirstDataFile = 1, kLastDataFile = 6;

void DeleteAll(const char* names) {
  for (const char* name = names; *name; name = NextName(name)) os.names->Delete(Str(name));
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

void RemoveOldRelease() {
  CheckDiskSpace(TotalBytes, kStopAtCursor);
  DeleteAll(kOldProgramFiles);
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
  bool keep_data = KeepDataFiles();
  int i = 0;
  for (const char* name = kObsoleteFiles; *name; name = NextName(name), ++i) {
    if (!keep_data || i < kFirstDataFile || i > kLastDataFile) os.names->Delete(Str(name));
  }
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
