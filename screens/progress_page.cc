#include "screens/progress_page.h"

#include "driver/run_state.h"
#include "platform/platform.h"
#include "screens/page_frame.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// The command interpreter that COMSPEC names, or "" when it names no
// program that can be started.
PStr CommandInterpreter() {
  PStr comspec = os.env->Get("COMSPEC");
  if (comspec.len != 0 && !os.children->CanStart(comspec)) comspec.len = 0;
  return comspec;
}

// Runs the command interpreter with the tail; what the child does is not
// examined.
void RunWith(const PStr& comspec, const PStr& tail) {
  KitFlush();
  os.children->Execute(comspec, tail);
}

void ExportAndBackUp() {
  PutStr("Your current configuration is being exported.", 5, 5, kAttrText);
  // Without a command interpreter, nothing runs.
  PStr comspec = CommandInterpreter();
  if (comspec.len != 0) RunWith(comspec, Str("/c KV EXPORT KVARREL.AUT >NUL"));
  HideCursor();
  RunPkzip("OLD-CFG.ZIP", "*.AUT *.DSI");
  HideCursor();
  PutStr("The software is being upgraded to version \xE1" "1070.", 5, 5, kAttrText);
}

}  // namespace

// The old archive is never lost: it stands aside under the name with the
// extension $$$ while the archiver makes a fresh one, and goes only when a
// new one is there; otherwise it is put back. Where it cannot stand aside,
// the archiver adds to it.
void RunPkzip(const char* archive, const char* masks) {
  PStr comspec = CommandInterpreter();
  if (comspec.len == 0) return;
  PStr name = Str(archive), aside = Str(archive);
  while (aside.len > 0 && aside[aside.len - 1] != '.') --aside.len;
  Append(&aside, "$$$");
  bool set_aside = FileFound(name) && os.names->Rename(name, aside) == kErrNone;
  PStr tail = Str("/c PKZIP ");
  Append(&tail, archive);
  AppendChar(&tail, ' ');
  Append(&tail, masks);
  Append(&tail, " >NUL");
  RunWith(comspec, tail);
  if (!set_aside) return;
  if (FileFound(name))
    os.names->Delete(aside);
  else
    os.names->Rename(aside, name);
}

void ShowProgressScreen() {
  DrawPageFrame("SOFTWARE INSTALLATION", "\x01INSTALLATION: \x01Please wait!");
  if (InstallMode == '0') {
    PutStr("The software is being installed.", 5, 5, kAttrText);
  } else {
    ExportAndBackUp();
  }
  DrawGauge("INSTALLATION PROGRESS");
}

}  // namespace kv
