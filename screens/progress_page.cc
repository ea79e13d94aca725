#include "screens/progress_page.h"

#include "driver/run_state.h"
#include "platform/platform.h"
#include "screens/page_frame.h"
#include "textui/cells.h"
#include "textui/gauge.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

// Runs the command interpreter named by COMSPEC with the tail; without one,
// nothing runs. What the child does is not examined.
void RunCommand(const PStr& tail) {
  PStr comspec = os.env->Get("COMSPEC");
  if (comspec.len == 0) return;
  KitFlush();
  os.children->Execute(comspec, tail);
}

void ExportAndBackUp() {
  PutStr("Your current configuration is being exported.", 5, 5, kAttrText);
  RunCommand(Str("/c KV EXPORT KVARREL.AUT >NUL"));
  HideCursor();
  RunPkzip("OLD-CFG.ZIP", "*.AUT *.DSI");
  HideCursor();
  PutStr("The software is being upgraded to version \xE1" "1070.", 5, 5, kAttrText);
}

}  // namespace

void RunPkzip(const char* archive, const char* masks) {
  os.names->Delete(Str(archive));
  PStr tail = Str("/c PKZIP ");
  Append(&tail, archive);
  AppendChar(&tail, ' ');
  Append(&tail, masks);
  Append(&tail, " >NUL");
  RunCommand(tail);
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
