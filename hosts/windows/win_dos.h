// DOS on Windows: files, drives, directories, the environment and child
// programs through Win32, with DOS's error codes. DOS paths are Windows
// paths as they stand; names are code page 437 outside and UTF-16 inside.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "hosts/windows/win_names.h"
#include "platform/platform.h"

namespace kv {

// The DOS error of a Win32 error code: the low codes are DOS's own.
DosError DosErrorOf(DWORD error);

// `count` bytes read from `file`, however many calls that takes; fewer only
// at the end of the file or on a failure.
DWORD ReadFully(HANDLE file, uint8_t* buffer, DWORD count);
// The same for writing: fewer only when the system refuses the rest.
DWORD WriteFully(HANDLE file, const uint8_t* buffer, DWORD count);

// DOS packed date and time, as local time, in the file time of Windows.
bool LocalFileTime(uint16_t date, uint16_t time, FILETIME* out);

class WinDos : public DosServices {
 public:
  WinDos() = default;
  ~WinDos();
  WinDos(const WinDos&) = delete;
  WinDos& operator=(const WinDos&) = delete;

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

 protected:
  HANDLE HandleOf(int16_t handle);

 private:
  enum { kFirstHandle = 5, kHandles = 16 };  // 0 to 4 are DOS's standard handles
  struct WinPath {
    wchar_t text[kWinPathRoom];
  };
  DosError PathOf(const PStr& dos, WinPath* path);
  int16_t Keep(HANDLE file);

  HANDLE files_[kHandles] = {};
  uint16_t written_ = 0;  // a bit per handle that wrote bytes since it was opened
  bool unflushed_ = false;  // a written file whose flush failed
  // The install directory, once accepted: held without delete sharing, so
  // that it can be neither renamed nor replaced while the installer works in
  // it.
  HANDLE held_dir_ = nullptr;
  PStr own_dos_ = {};  // the program's own path as reported, once asked
  wchar_t own_[kWinPathRoom] = {};
};

// Puts `dos` behind every DOS service of `os`; the BIOS, display and
// keyboard stay as they are.
void InstallWinDos(WinDos* dos);

// The words of a Windows command line after the program's name, counted as
// DOS counts its parameters: blanks and tabs separate them.
int CountParams(const wchar_t* command_line);

}  // namespace kv
