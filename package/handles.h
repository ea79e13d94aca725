// The file handle operations: all byte-level file access of the
// installer goes through them. A handle is 0 or more, or the negated DOS
// error of a failed open or create.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// For reading only: the installer's own file and the release archive are
// never written, and may sit on read-only media.
int16_t OpenHandle(const PStr& name);
// An existing file of that name is cut to length 0.
int16_t CreateHandle(const PStr& name);
void CloseHandle(int16_t handle);
// From the start of the file; a failure is ignored.
void SeekHandle(int16_t handle, int32_t position);
// The byte counts done: 0 at the end of the file and on any failure.
uint16_t ReadHandle(int16_t handle, uint16_t count, uint8_t* buffer);
// As ReadHandle, the bytes left where the host may already hold them: at
// *bytes, in `buffer` or in the host's read-ahead of the file.
uint16_t ReadHandleView(int16_t handle, uint16_t count, uint8_t* buffer, const uint8_t** bytes);
uint16_t WriteHandle(int16_t handle, uint16_t count, const uint8_t* buffer);

}  // namespace kv
