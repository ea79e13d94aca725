// DOS on the host: files, directories, the environment and child programs
// on POSIX, with DOS's error codes and DOS's read-only rule.
#pragma once
#include <stdint.h>

#include "hosts/posix/host_paths.h"
#include "platform/platform.h"
#include "hosts/posix/read_ahead.h"

struct stat;

namespace kv {

class HostDos : public Handles,
                public FileTimes,
                public DirectorySearch,
                public Directories,
                public FreeSpace,
                public FileNames,
                public Environment,
                public Children,
                public ProcessInfo {
 public:
  // The arguments of main: they make the DOS command tail.
  HostDos(int argc, char* const* argv) : argc_(argc), argv_(argv) {}

  int16_t Open(const PStr& name, OpenMode mode) override;
  int16_t Create(const PStr& name) override;
  void Close(int16_t handle) override;
  void Seek(int16_t handle, int32_t position) override;
  uint16_t Read(int16_t handle, uint16_t count, uint8_t* buffer) override;
  uint16_t ReadView(int16_t handle, uint16_t count, uint8_t* buffer, const uint8_t** bytes) override;
  uint16_t Write(int16_t handle, uint16_t count, const uint8_t* buffer) override;
  DosError Reserve(int16_t handle, int32_t bytes) override;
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
  PStr Get(const char* name) override;
  bool CanStart(const PStr& program) override;
  DosError Execute(const PStr& program, const PStr& tail) override;
  PStr ProgramPath() override;
  int ParamCount() override;
  [[noreturn]] void Exit(int code) override;

 private:
  // The host path of `dos` and what it names; a last name that is a link is
  // followed only when `follow`.
  DosError Lookup(const PStr& dos, HostPath* path, struct stat* st, bool follow);
  DosError ProgramFile(const PStr& program, HostPath* path);
  const char* OwnOr(const char* host) const;
  bool GiveBackRoom();

  int argc_;
  char* const* argv_;
  ReportedPaths reported_;
  char own_file_[kHostPathRoom] = {};  // the program's host path, once asked
  // The new file that Reserve set room aside for (one at a time, as the
  // extraction writes them), and how much.
  int reserved_ = -1;
  int32_t reserved_bytes_ = 0;
  ReadAhead ahead_;
};

// As on DOS, the standard handles are always taken (on /dev/null where
// closed), so that no file opened later becomes handle 0 (which the
// integrity test counts as failed) or the standard output (which must stay
// empty). The installer and the tools call it first.
void OccupyStandardHandles();

// Once at start: a umask that leaves the owner's rights to the files we
// create, and a file-size limit that makes writes fall short instead of
// ending the process.
void TakeHostDefaults();

// Puts `dos` behind every DOS service of `os`; the BIOS, display and
// keyboard stay as they are.
void InstallHostDos(HostDos* dos);

}  // namespace kv
