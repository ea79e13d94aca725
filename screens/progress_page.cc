#include "screens/progress_page.h"

#include "platform/platform.h"
#include "run/run_state.h"
#include "run/stops.h"
#include "screens/page_frame.h"
#include "screens/page_texts.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

const char kExportFile[] = "KVARREL.AUT";
const char kBackupFile[] = "OLD-CFG.ZIP";

// The command interpreter that COMSPEC names, or "" when it names no
// program that can be started.
PStr CommandInterpreter() {
  PStr comspec = os.env->Get("COMSPEC");
  if (comspec.len != 0 && !os.children->CanStart(comspec)) comspec.len = 0;
  return comspec;
}

// The name with the extension $$$, under which an earlier file stands aside
// while a child makes a new one.
PStr AsideName(const char* name) {
  PStr aside = Str(name);
  while (aside.len > 0 && aside[aside.len - 1] != '.') --aside.len;
  Append(&aside, "$$$");
  return aside;
}

// A child writes only where no link, FIFO or device can turn its writing
// elsewhere; an entry that cannot be removed stops the upgrade before
// anything of the user's is touched.
void ClearForChild(const char* name) {
  if (os.names->ClearName(Str(name)) == kErrNone) return;
  WriteErrorLine(Str(name), " could not be removed");
  KitExit(200);
}

// Runs the command interpreter with the tail, for a child that writes
// `output`. An earlier file of that name stands aside meanwhile and goes
// only once a new one, not empty and one that the host would read, is on
// the disk; otherwise it is put back. True when this child made the file:
// not when the earlier one could not stand aside, since what stands there
// then may be the earlier file still.
bool RunProducing(const PStr& comspec, const PStr& tail, const char* output) {
  PStr name = Str(output), aside = AsideName(output);
  ClearForChild(output);
  bool set_aside = FileFound(name) && os.names->Rename(name, aside) == kErrNone;
  bool earlier_left = FileFound(name);
  KitFlush();
  os.children->Execute(comspec, tail);
  int32_t size = 0;
  bool made = !earlier_left && os.names->MakeDurable(name, &size) == kErrNone && size > 0;
  if (set_aside) {
    if (made)
      os.names->Delete(aside);
    else
      os.names->Replace(aside, name);  // over whatever the child left
  }
  return made;
}

// A run that ended while a file stood aside left it under the extension
// $$$: it goes back under its name, unless that is taken. Only a file
// does: a folder of that name is nothing set aside.
void PutBackLeftovers() {
  static const char* const kAsideFiles[] = {kBackupFile, kExportFile};
  for (const char* name : kAsideFiles) {
    PStr aside = AsideName(name);
    if (FileFound(aside)) os.names->Rename(aside, Str(name));
  }
}

void ExportAndBackUp() {
  PutPageTexts(kExportingTexts);
  PutBackLeftovers();
  // Without a command interpreter, nothing runs.
  PStr comspec = CommandInterpreter();
  if (comspec.len != 0) {
    ClearForChild(kBackupFile);
    // The export runs the KV.EXE here: only one that the host would use.
    if (FileFound(Str("KV.EXE")))
      ConfigExported = RunProducing(comspec, Str("/c KV EXPORT KVARREL.AUT >NUL"), kExportFile);
  }
  HideCursor();
  RunPkzip(kBackupFile, "*.AUT *.DSI");
  HideCursor();
  PutStr("The software is being upgraded to version \xE1" "1070.", 5, 5, kAttrText);
}

}  // namespace

// The old archive is never lost: it stands aside while the archiver makes a
// fresh one, and goes only when a new one is on the disk; otherwise it is
// put back. Where it cannot stand aside, the archiver adds to it.
void RunPkzip(const char* archive, const char* masks) {
  PStr comspec = CommandInterpreter();
  if (comspec.len == 0) return;
  PStr tail = Str("/c PKZIP ");
  Append(&tail, archive);
  AppendChar(&tail, ' ');
  Append(&tail, masks);
  Append(&tail, " >NUL");
  RunProducing(comspec, tail, archive);
}

void ShowProgressScreen() {
  DrawPage(kProgressTexts);
  if (InstallMode == '0') {
    PutPageTexts(kInstallingTexts);
  } else {
    ExportAndBackUp();
  }
  DrawGauge("INSTALLATION PROGRESS");
}

}  // namespace kv
