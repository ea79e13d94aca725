// The installer's handle services over one file that a tool holds, so that
// the installer's own code (its package check, its archive test) judges
// what the tool has opened, whatever name the code asks for. The handle is
// not a descriptor: the installer counts handle 0 as a failed open, and a
// descriptor is 0 when standard input was closed.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

class OneFileHandles : public Handles {
 public:
  enum { kHandle = 5 };
  // The file behind `fd`, read where the installer seeks.
  explicit OneFileHandles(int fd) : fd_(fd) {}
  // `count` bytes held in memory: the file as far as the tool read it.
  OneFileHandles(const uint8_t* bytes, int64_t count) : bytes_(bytes), count_(count) {}

  int16_t Open(const PStr&, OpenMode) override;
  int16_t Create(const PStr&) override { return -kErrAccessDenied; }
  void Close(int16_t) override {}
  void Seek(int16_t, int32_t position) override { position_ = position; }
  // As many bytes as asked while the file has them, however many calls
  // that takes.
  uint16_t Read(int16_t, uint16_t count, uint8_t* buffer) override;
  uint16_t Write(int16_t, uint16_t, const uint8_t*) override { return 0; }
  DosError Commit(int16_t) override { return kErrNone; }  // nothing is written

 private:
  int fd_ = -1;
  const uint8_t* bytes_ = nullptr;
  int64_t count_ = 0;
  int64_t position_ = 0;
};

// `handles` behind os.handles while it lives; what was there comes back.
class HandlesInstalled {
 public:
  explicit HandlesInstalled(Handles* handles) : saved_(os.handles) { os.handles = handles; }
  ~HandlesInstalled() { os.handles = saved_; }
  HandlesInstalled(const HandlesInstalled&) = delete;
  HandlesInstalled& operator=(const HandlesInstalled&) = delete;

 private:
  Handles* saved_;
};

}  // namespace kv
