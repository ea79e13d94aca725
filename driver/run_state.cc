/*
 * Defines the globals an installer run shares.
 */
#include "driver/run_state.h"

namespace kv {

PStr ReleaseDir;
PStr TargetDir;
char InstallMode = '0';
// Negative, since opened handles are 0 or more.
int16_t OwnHandle = -1;
int32_t CreditedBytes;
int32_t TotalBytes;
int32_t RemainingBytes;

}  // namespace kv
