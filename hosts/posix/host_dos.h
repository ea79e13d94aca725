// DOS on the host: files, directories, the environment and child programs
// on POSIX, with DOS's error codes and DOS's read-only rule. Every name is
// looked up through the descriptor of a directory held open (the current
// one, a reported one, the root), never through a path rebuilt as text.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include "hosts/posix/host_paths.h"
#include "hosts/posix/read_ahead.h"
#include "platform/platform.h"

struct stat;

namespace kv {

class HostDos : public DosServices {
 public:
  // The arguments of main: they make the DOS command tail.
  HostDos(int argc, char* const* argv) : argc_(argc), argv_(argv) {}

  int16_t Open(const PStr& name, OpenMode mode) override;
  int16_t Create(const PStr& name) override;
  int16_t CreateOwnerWritable(const PStr& name) override;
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
  DosError Replace(const PStr& from, const PStr& to) override;
  DosError ClearName(const PStr& path) override;
  DosError MakeDurable(const PStr& path, int32_t* size) override;
  PStr Get(const char* name) override;
  bool CanStart(const PStr& program) override;
  DosError Execute(const PStr& program, const PStr& tail) override;
  PStr ProgramPath() override;
  int ParamCount() override;
  [[noreturn]] void Exit(int code) override;

  // Within one file, blocks are gathered into writes of this size.
  enum : int32_t { kGatherBytes = 131072 };

 private:
  enum { kHandleLimit = 1024 };
  // The current directory, held from its first use on, as is the directory
  // the run started in.
  int Cwd();
  // Where `dos` leads and what stands there; with `follow`, what a link
  // there points at. kErrFileNotFound when nothing does.
  DosError Find(const PStr& dos, HostPlace* place, struct stat* st, bool follow);
  bool IsOwnFile(const PStr& dos) const;
  DosError ProgramFile(const PStr& program, HostPlace* place);
  int16_t CreateWith(const PStr& name, int mode);
  DosError Move(const PStr& from, const PStr& to, bool over);
  int16_t HandleOf(int fd);
  bool GiveBackRoom();
  // The gathered bytes out to their file; false when it refused them.
  bool Flush();
  void FlushIfGathered(int fd);

  // One bit per handle.
  struct HandleBits {
    uint8_t bits[kHandleLimit / 8] = {};
    bool Has(int fd) const { return fd >= 0 && fd < kHandleLimit && (bits[fd / 8] >> (fd % 8)) & 1; }
    void Set(int fd, bool on);
  };

  int argc_;
  char* const* argv_;
  Fd cwd_, start_;
  ReportedPaths reported_;
  PStr own_dos_ = {};  // the program's DOS path, once asked
  char own_file_[kHostPathRoom] = {};
  // The new file that Reserve set room aside for (one at a time, as the
  // extraction writes them), and how much.
  int reserved_ = -1;
  int32_t reserved_bytes_ = 0;
  // The file created last, by its DOS path, and the directory it was made
  // in: deleting that path goes there, whatever was renamed or swapped above
  // it since (the creation test makes a file and deletes it at once).
  PStr made_dos_ = {};
  HostPlace made_;
  ReadAhead ahead_;
  HandleBits seek_failed_;   // the read or write that follows fails
  HandleBits write_failed_;  // a gathered write was refused: the file is not whole
  int gather_fd_ = -1;
  int32_t gather_len_ = 0;
  static uint8_t gather_[kGatherBytes];
};

// As on DOS, the standard handles are always taken (on /dev/null where
// closed), so that no file opened later becomes handle 0 (which the
// integrity test counts as failed) or the standard output (which must stay
// empty). The installer and the tools call it first.
void OccupyStandardHandles();

// Once at start: a umask that leaves the owner's rights to the files we
// create, a file-size limit that makes writes fall short instead of ending
// the process, and the time zone read before any file is.
void TakeHostDefaults();

// Puts `dos` behind every DOS service of `os`; the BIOS, display and
// keyboard stay as they are.
void InstallHostDos(HostDos* dos);

// Whole transfers: a call interrupted or moving fewer bytes than asked goes
// on for the rest. Bytes done; short only at the end of the file or on a
// real failure.
ssize_t ReadFully(int fd, uint8_t* buffer, size_t count);
bool WriteFully(int fd, const uint8_t* buffer, size_t count);

}  // namespace kv
