/*
 * Serves reads of a single file, from a descriptor or from memory, at one shared position that
 * opening rewinds and each read moves on.
 */
#include "tools/tool_handles.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "tools/tool_files.h"

namespace kv {

int16_t OneFileHandles::Open(const PStr&, OpenMode) {
  position_ = 0;
  return kHandle;
}

uint16_t OneFileHandles::Read(int16_t, uint16_t count, uint8_t* buffer) {
  uint16_t done = 0;
  while (done < count) {
    ssize_t got = 0;
    if (bytes_) {
      got = position_ < count_ ? std::min<int64_t>(count - done, count_ - position_) : 0;
      memcpy(buffer + done, bytes_ + position_, static_cast<size_t>(got));
    } else {
      got = Retried([&] { return pread(fd_, buffer + done, count - done, position_); });
    }
    // End of file and a failed read both stop here, so the caller sees just a short count.
    if (got <= 0) break;
    position_ += got;
    done = static_cast<uint16_t>(done + got);
  }
  return done;
}

}  // namespace kv
