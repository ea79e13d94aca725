#include "hosts/posix/read_ahead.h"

#include <unistd.h>

#include "hosts/posix/host_dos.h"
#include "hosts/posix/sys.h"

namespace kv {

uint8_t ReadAhead::window_[kBytes];

uint16_t ReadAhead::Read(int fd, uint16_t count, const uint8_t** bytes) {
  if (fd != fd_ || held_ - at_ < count) {
    // Bytes of the window not yet handed out are read again with the next.
    if (!Drop(fd_)) return 0;
    ssize_t n = ReadFully(fd, window_, kBytes);
    fd_ = fd;
    held_ = n > 0 ? static_cast<int32_t>(n) : 0;
    at_ = 0;
  }
  int32_t n = held_ - at_ < count ? held_ - at_ : count;
  *bytes = window_ + at_;
  at_ += n;
  return static_cast<uint16_t>(n);
}

bool ReadAhead::Drop(int fd) {
  if (fd != fd_ || fd < 0) return true;
  fd_ = -1;
  return sys::Seek(fd, at_ - held_, SEEK_CUR) >= 0;
}

}  // namespace kv
