#include "driver/completion.h"

#include "platform/platform.h"
#include "run/disk_space.h"
#include "run/run_state.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// "\xFF" is the byte FFh that names of the previous release carry before
// the dot.
const char* const kOldProgramFiles[] = {
    "KV.EXE",       "KVMAILER.EXE", "KVMAILER.OVR", "KVEDIT.EXE",   "KVEDIT.OVR",   "KVUTIL.EXE",
    "KV00\xFF.131", "KV01\xFF.131", "KV02\xFF.131", "KV03\xFF.131", "KV04\xFF.131", "KV05\xFF.131",
    "KV00.131",     "KV01.131",     "KV02.131",     "KV03.131",     "KV04.131",     "KV05.131",
};

// Entries 1 to 6 are the user's data, which the exported configuration
// replaces.
const char* const kObsoleteFiles[] = {
    "KV-1070Z.EXE", "DATABASE.DAT", "DATABASE.IX",  "KVNODEL.DAT",  "KVNODEL.IX",
    "KVQUEUE.DAT",  "KVQUEUE.IX",   "ORDER-KV.USA", "ORDER-KV.EUR", "ORDER-KV.AUS",
};
const int kFirstDataFile = 1, kLastDataFile = 6;

template <int N>
void DeleteAll(const char* const (&names)[N]) {
  for (const char* name : names) os.names->Delete(Str(name));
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
  for (int i = 0; i < static_cast<int>(sizeof kObsoleteFiles / sizeof *kObsoleteFiles); ++i) {
    if (!keep_data || i < kFirstDataFile || i > kLastDataFile) os.names->Delete(Str(kObsoleteFiles[i]));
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
