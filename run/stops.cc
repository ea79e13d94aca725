/*
 * Prints the run's last lines at the cursor; the two stops then leave through KitExit, while
 * WriteErrorLine returns.
 */
#include "run/stops.h"

#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

void CancelInstallation() {
  KitClearWindow();
  ShowCursor();
  KitWriteLn("K'Varrel installation cancelled.");
  KitExit(0);
}

void WriteErrorLine(const PStr& name, const char* what) {
  PStr line = Str("--- ERROR: ");
  Append(&line, name);
  // Nothing is put between them: what brings its own leading blank.
  Append(&line, what);
  KitWriteLn(line);
}

void StopWithError(const char* message) {
  KitWriteLn(message);
  KitExit(200);
}

}  // namespace kv
