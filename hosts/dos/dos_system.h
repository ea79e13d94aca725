// The DOS services of the installer on DOS itself: every one is the INT 21h
// function that the interface names, with DOS's own error codes.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace kv {

class DosSystem : public DosServices {
 public:
  int16_t Open(const PStr& name, OpenMode mode) override;
  int16_t Create(const PStr& name) override;
  void Close(int16_t handle) override;
  void Seek(int16_t handle, int32_t position) override;
  uint16_t Read(int16_t handle, uint16_t count, uint8_t* buffer) override;
  uint16_t Write(int16_t handle, uint16_t count, const uint8_t* buffer) override;
  DosError Commit(int16_t handle) override;
  DosError SetDateTime(int16_t handle, uint16_t date, uint16_t time) override;
  DosError FindFirst(const PStr& path, uint8_t attr, FoundFile* found) override;
  PStr CurrentDir() override;
  DosError MakeDir(const PStr& path) override;
  DosError ChangeDir(const PStr& path) override;
  DosError SelectDrive(uint8_t drive) override;
  DosError DiskReset() override;
  int32_t FreeBytes() override;
  DosError Delete(const PStr& path) override;
  DosError Rename(const PStr& from, const PStr& to) override;
  int32_t FreedByDelete(const PStr& path) override;
  DosError Replace(const PStr& from, const PStr& to) override;
  DosError ClearName(const PStr& path) override;
  DosError MakeDurable(const PStr& path, int32_t* size) override;
  PStr Get(const char* name) override;
  bool CanStart(const PStr& program) override;
  DosError Execute(const PStr& program, const PStr& tail) override;
  PStr ProgramPath() override;
  int ParamCount() override;
  [[noreturn]] void Exit(int code) override;
};

// The disk transfer area of a directory search (4Eh, 4Fh) as DOS fills it.
struct FindArea {
  uint8_t reserved[21];
  uint8_t attr;
  uint16_t time, date;
  uint32_t size;
  char name[13];
} __attribute__((packed));

// A name as DOS takes it: the characters, then a zero byte.
struct DosName {
  char text[256];
  explicit DosName(const PStr& name);
};

// The environment's strings ("NAME=value"), then the program's own path.
// Offset 0 of the block is the first string.
uint16_t EnvironmentSegment();
// Where the string after the double zero ends the variables: the own path,
// or 0 when DOS is older than 3 and puts none there.
uint32_t ProgramPathAt(uint16_t env);

// The EXEC call of the entry's assembly: SS, SP and the segment registers
// are saved around it, as DOS 2 keeps none. 0, or DOS's error code.
extern "C" uint16_t DosExec(const char* program, const void* parameter_block);

}  // namespace kv
