#include "driver/fresh_start.h"

#include "integrity/check_sums.h"
#include "package/package_dir.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "screens/title_page.h"
#include "textui/cells.h"
#include "textui/screen_kit.h"

namespace kv {

// One call for each module that owns globals.
void ResetGlobals() {
  ResetPlatform();
  ResetScreenKit();
  ResetCells();
  ResetPackageDir();
  ResetCheckSums();
  ResetTitlePage();
  ResetRunState();
}

}  // namespace kv
