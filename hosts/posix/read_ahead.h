// The host's read-ahead of a file read through in blocks: the own file, which
// the extraction reads 16384 bytes at a time. The file is read in pieces of
// kBytes and each block is handed out where it lies in the piece, so that
// the unscrambling's copy into the block buffer is the block's one pass over
// the bytes and eight blocks share one read call. On ext4 that took a
// twentieth off the extraction.
#pragma once
#include <stdint.h>

namespace kv {

class ReadAhead {
 public:
  enum : int32_t { kBytes = 131072 };

  // Up to `count` bytes of `fd` from where its reading stands, at *bytes in
  // the window; fewer only at the end of the file, 0 on any failure. The
  // window is filled whole, however the reads are interrupted or cut
  // short. The descriptor's own offset runs ahead of the reading until Drop.
  uint16_t Read(int fd, uint16_t count, const uint8_t** bytes);
  // Before any other use of `fd` (a read, a seek, its close): its offset
  // goes back to where the reading stands, and the window forgets it.
  // False when the offset could not be put back.
  bool Drop(int fd);

 private:
  int fd_ = -1;  // the file in the window
  int32_t held_ = 0;  // bytes of it there
  int32_t at_ = 0;  // the next of them to hand out
  // One window for the process, out of the stack: the files are read
  // through one at a time.
  static uint8_t window_[kBytes];
};

}  // namespace kv
