/*
 * Hands each file operation straight to the host through os.handles, keeping no state and testing
 * no result: os.handles must be set before the first call, and a count or negated error reaches
 * the caller just as the host gave it.
 */
#include "package/handles.h"

#include "platform/platform.h"

namespace kv {

int16_t OpenHandle(const PStr& name) { return os.handles->Open(name, kOpenRead); }

int16_t CreateHandle(const PStr& name) { return os.handles->Create(name); }

void CloseHandle(int16_t handle) { os.handles->Close(handle); }

void SeekHandle(int16_t handle, int32_t position) { os.handles->Seek(handle, position); }

uint16_t ReadHandle(int16_t handle, uint16_t count, uint8_t* buffer) {
  return os.handles->Read(handle, count, buffer);
}

uint16_t ReadHandleView(int16_t handle, uint16_t count, uint8_t* buffer, const uint8_t** bytes) {
  return os.handles->ReadView(handle, count, buffer, bytes);
}

uint16_t WriteHandle(int16_t handle, uint16_t count, const uint8_t* buffer) {
  return os.handles->Write(handle, count, buffer);
}

}  // namespace kv
