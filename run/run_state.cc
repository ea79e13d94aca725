#include "run/run_state.h"

namespace kv {

namespace {

const char kStartMode = '0';
const int16_t kNoHandle = -1;

}  // namespace

PStr ReleaseDir;
PStr TargetDir;
char InstallMode = kStartMode;
int16_t OwnHandle = kNoHandle;
int32_t CreditedBytes;
int32_t TotalBytes;
int32_t RemainingBytes;
bool ConfigExported;
bool StartRecordMissing;

void ResetRunState() {
  ReleaseDir = PStr();
  TargetDir = PStr();
  InstallMode = kStartMode;
  OwnHandle = kNoHandle;
  CreditedBytes = TotalBytes = RemainingBytes = 0;
  ConfigExported = StartRecordMissing = false;
}

}  // namespace kv
