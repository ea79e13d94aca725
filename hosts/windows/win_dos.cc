#include "hosts/windows/win_dos.h"

#include <string.h>

#include "platform/dos_time.h"

namespace kv {
namespace {

// Attempts at replacing a name that another process keeps putting back.
const int kCreateAttempts = 4;

const DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

int16_t Failed(DosError e) { return static_cast<int16_t>(-e); }

int16_t Refuse(HANDLE file, DosError e) {
  CloseHandle(file);
  return Failed(e);
}

// A link of either kind goes itself, never what it points at.
bool RemoveLink(const wchar_t* path, DWORD attr) {
  return (attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) : DeleteFileW(path);
}

// Normal, read-only and archive files are always found; hidden, system and
// directory entries only when the search names them; a name that code page
// 437 cannot spell is not found.
bool Matches(const WIN32_FIND_DATAW& data, uint8_t attr, FoundFile* found) {
  const DWORD kNamed = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  if (data.dwFileAttributes & kNamed & ~DWORD{attr}) return false;
  if (!FromWide(data.cFileName, &found->name)) return false;
  bool huge = data.nFileSizeHigh != 0 || data.nFileSizeLow > 0x7FFFFFFF;
  found->size = huge ? 0x7FFFFFFF : static_cast<int32_t>(data.nFileSizeLow);
  found->attr = static_cast<uint8_t>(data.dwFileAttributes & 0x37);
  return true;
}

}  // namespace

DosError DosErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_NO_MORE_FILES: return static_cast<DosError>(error);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return kErrPathNotFound;
    default: return kErrAccessDenied;
  }
}

DWORD ReadFully(HANDLE file, uint8_t* buffer, DWORD count) {
  DWORD done = 0, got;
  while (done < count && ReadFile(file, buffer + done, count - done, &got, nullptr) && got > 0) done += got;
  return done;
}

DWORD WriteFully(HANDLE file, const uint8_t* buffer, DWORD count) {
  DWORD done = 0, put;
  while (done < count && WriteFile(file, buffer + done, count - done, &put, nullptr) && put > 0) done += put;
  return done;
}

bool LocalFileTime(uint16_t date, uint16_t time, FILETIME* out) {
  DosFields f = UnpackDosStamp({date, time});
  SYSTEMTIME local = {}, utc;
  local.wYear = static_cast<WORD>(f.year);
  local.wMonth = static_cast<WORD>(f.month);
  local.wDay = static_cast<WORD>(f.day);
  local.wHour = static_cast<WORD>(f.hour);
  local.wMinute = static_cast<WORD>(f.minute);
  local.wSecond = static_cast<WORD>(f.second);
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, out);
}

int CountParams(const wchar_t* line) {
  while (IsBlank(*line)) ++line;
  bool quoted = false;
  for (; *line && (quoted || !IsBlank(*line)); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  int count = 0;
  for (bool in_word = false; *line; ++line) {
    if (!IsBlank(*line) && !in_word) ++count;
    in_word = !IsBlank(*line);
  }
  return count;
}

void InstallWinDos(WinDos* dos) { InstallDosServices(dos); }

WinDos::~WinDos() {
  for (int16_t i = 0; i < kHandles; ++i) Close(static_cast<int16_t>(kFirstHandle + i));
  if (held_dir_) CloseHandle(held_dir_);
}

// The own path as it was reported is the running module's file itself; a
// drive that does not exist is an invalid drive.
DosError WinDos::PathOf(const PStr& dos, WinPath* path) {
  if (own_[0] && Equal(dos, own_dos_)) {
    memcpy(path->text, own_, sizeof own_);
    return kErrNone;
  }
  if (dos.len >= 2 && dos.s[1] == ':') {
    int drive = (dos.s[0] | 0x20) - 'a';
    if (drive < 0 || drive > 25 || !(GetLogicalDrives() >> drive & 1)) return kErrInvalidDrive;
  }
  return ToWide(dos, path->text, kWinPathRoom) ? kErrNone : kErrPathNotFound;
}

int16_t WinDos::Keep(HANDLE file) {
  for (int i = 0; i < kHandles; ++i) {
    if (!files_[i]) {
      files_[i] = file;
      return static_cast<int16_t>(kFirstHandle + i);
    }
  }
  return Refuse(file, kErrTooManyOpenFiles);
}

HANDLE WinDos::HandleOf(int16_t handle) {
  int i = handle - kFirstHandle;
  return i >= 0 && i < kHandles ? files_[i] : nullptr;
}

// Only a file on disk is opened (a device name such as NUL is not found).
// The install record is never read through a link, nor from a file with a
// second name elsewhere.
int16_t WinDos::Open(const PStr& name, OpenMode mode) {
  WinPath path;
  if (DosError e = PathOf(name, &path)) return Failed(e);
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD flags = mode == kOpenRead ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file = CreateFileW(path.text, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed(DosErrorOf(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Refuse(file, kErrFileNotFound);
  if (mode != kOpenRead && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return Refuse(file, kErrAccessDenied);
  if (mode == kOpenReadNoLink && info.nNumberOfLinks > 1) return Refuse(file, kErrAccessDenied);
  return Keep(file);
}

// What stands under the name (a file, a link) is removed and a new file made
// that did not exist, so that nothing a link pointed at is ever opened,
// truncated or dated.
int16_t WinDos::Create(const PStr& name) {
  WinPath path;
  if (DosError e = PathOf(name, &path)) return Failed(e);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    DWORD attr = GetFileAttributesW(path.text);
    if (attr != kNoAttributes) {
      bool link = attr & FILE_ATTRIBUTE_REPARSE_POINT;
      if (!link && (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return Failed(kErrAccessDenied);
      if (!(link ? RemoveLink(path.text, attr) : DeleteFileW(path.text))) return Failed(DosErrorOf(GetLastError()));
    }
    HANDLE file = CreateFileW(path.text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) return Keep(file);
    if (GetLastError() != ERROR_FILE_EXISTS) return Failed(DosErrorOf(GetLastError()));
  }
  return Failed(kErrAccessDenied);
}

// A file that was written reaches the disk before its handle goes: the
// disk reset reports a flush that failed.
void WinDos::Close(int16_t handle) {
  if (HANDLE file = HandleOf(handle)) {
    uint16_t bit = static_cast<uint16_t>(1u << (handle - kFirstHandle));
    if ((written_ & bit) && !FlushFileBuffers(file)) unflushed_ = true;
    written_ = static_cast<uint16_t>(written_ & ~bit);
    CloseHandle(file);
    files_[handle - kFirstHandle] = nullptr;
  }
}

void WinDos::Seek(int16_t handle, int32_t position) {
  if (HANDLE file = HandleOf(handle)) SetFilePointer(file, position, nullptr, FILE_BEGIN);
}

uint16_t WinDos::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  HANDLE file = HandleOf(handle);
  return file ? static_cast<uint16_t>(ReadFully(file, buffer, count)) : 0;
}

uint16_t WinDos::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  HANDLE file = HandleOf(handle);
  if (!file) return 0;
  written_ = static_cast<uint16_t>(written_ | 1u << (handle - kFirstHandle));
  return static_cast<uint16_t>(WriteFully(file, buffer, count));
}

DosError WinDos::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  HANDLE file = HandleOf(handle);
  if (!file) return kErrInvalidHandle;
  FILETIME stamp;
  if (!LocalFileTime(date, time, &stamp)) return kErrAccessDenied;
  return SetFileTime(file, nullptr, nullptr, &stamp) ? kErrNone : DosErrorOf(GetLastError());
}

DosError WinDos::Commit(int16_t handle) {
  HANDLE file = HandleOf(handle);
  if (!file) return kErrInvalidHandle;
  return FlushFileBuffers(file) ? kErrNone : DosErrorOf(GetLastError());
}

DosError WinDos::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  WinPath name;
  if (DosError e = PathOf(path, &name)) return e;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(name.text, &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? kErrNoMoreFiles : DosErrorOf(e);
  }
  DosError result = kErrNoMoreFiles;
  do {
    if (Matches(data, attr, found)) result = kErrNone;
  } while (result != kErrNone && FindNextFileW(find, &data));
  FindClose(find);
  return result;
}

PStr WinDos::CurrentDir() {
  WinPath cwd;
  DWORD n = GetCurrentDirectoryW(kWinPathRoom, cwd.text);
  PStr dos;
  FromWide(n > 0 && n < kWinPathRoom ? cwd.text : L"C:\\", &dos);
  return dos;
}

DosError WinDos::MakeDir(const PStr& path) {
  WinPath dir;
  if (DosError e = PathOf(path, &dir)) return e;
  return CreateDirectoryW(dir.text, nullptr) ? kErrNone : DosErrorOf(GetLastError());
}

// The directory is held before it becomes current, so that what becomes
// current is what is held; the hold passes to the next one accepted.
DosError WinDos::ChangeDir(const PStr& path) {
  WinPath dir;
  if (path.len == 0) return kErrPathNotFound;
  if (DosError e = PathOf(path, &dir)) return e;
  HANDLE held = CreateFileW(dir.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return kErrPathNotFound;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(held, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !SetCurrentDirectoryW(dir.text)) {
    CloseHandle(held);
    return kErrPathNotFound;
  }
  if (held_dir_) CloseHandle(held_dir_);
  held_dir_ = held;
  return kErrNone;
}

// The drive's own current directory, as DOS keeps one per drive.
DosError WinDos::SelectDrive(uint8_t drive) {
  if (drive > 25 || !(GetLogicalDrives() >> drive & 1)) return kErrInvalidDrive;
  wchar_t name[3] = {static_cast<wchar_t>(L'A' + drive), L':', 0};
  return SetCurrentDirectoryW(name) ? kErrNone : kErrInvalidDrive;
}

// Every file written (the payload, the install record) was flushed when it
// was closed; what is still open and written is flushed now. The reset
// fails when any of those flushes did. The directories are not flushed
// apart: a flush of the whole volume is for administrators alone, and the
// journal of NTFS, which holds the new entries, is committed with the
// flush of a file.
DosError WinDos::DiskReset() {
  for (int i = 0; i < kHandles; ++i) {
    if ((written_ >> i & 1) && !FlushFileBuffers(files_[i])) unflushed_ = true;
  }
  return unflushed_ ? kErrAccessDenied : kErrNone;
}

// A regular file with one name frees its allocation, never more than its
// size (a sparse file holds less); a second name, a link or a directory
// frees nothing. The name itself is looked at, not what a link points to.
int32_t WinDos::FreedByDelete(const PStr& path) {
  WinPath name;
  if (PathOf(path, &name)) return 0;
  HANDLE file = CreateFileW(name.text, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_STANDARD_INFO standard;
  const DWORD kNotFreed = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  bool one_name = GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & kNotFreed) &&
                  info.nNumberOfLinks == 1 &&
                  GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard);
  CloseHandle(file);
  if (!one_name) return 0;
  int64_t size = standard.EndOfFile.QuadPart, allocated = standard.AllocationSize.QuadPart;
  return CapFreeBytes(static_cast<uint64_t>(allocated < size ? allocated : size));
}

int32_t WinDos::FreeBytes() {
  ULARGE_INTEGER free_bytes;
  if (!GetDiskFreeSpaceExW(nullptr, &free_bytes, nullptr, nullptr)) return 0;
  return CapFreeBytes(free_bytes.QuadPart);
}

DosError WinDos::Delete(const PStr& path) {
  WinPath name;
  if (DosError e = PathOf(path, &name)) return e;
  DWORD attr = GetFileAttributesW(name.text);
  if (attr == kNoAttributes) return DosErrorOf(GetLastError());
  if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLink(name.text, attr) ? kErrNone : DosErrorOf(GetLastError());
  if (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return kErrAccessDenied;
  return DeleteFileW(name.text) ? kErrNone : DosErrorOf(GetLastError());
}

DosError WinDos::Rename(const PStr& from, const PStr& to) {
  WinPath old_name, new_name;
  if (DosError e = PathOf(from, &old_name)) return e;
  DWORD attr = GetFileAttributesW(old_name.text);
  if (attr == kNoAttributes) return DosErrorOf(GetLastError());
  if ((attr & FILE_ATTRIBUTE_READONLY) && !(attr & FILE_ATTRIBUTE_DIRECTORY)) return kErrAccessDenied;
  if (DosError e = PathOf(to, &new_name)) return e;
  if (GetFileAttributesW(new_name.text) != kNoAttributes) return kErrAccessDenied;
  return MoveFileW(old_name.text, new_name.text) ? kErrNone : DosErrorOf(GetLastError());
}

// In one step, and on the disk before the call returns. A read-only file
// or a directory under `to` cannot be replaced.
DosError WinDos::Replace(const PStr& from, const PStr& to) {
  WinPath old_name, new_name;
  if (DosError e = PathOf(from, &old_name)) return e;
  if (DosError e = PathOf(to, &new_name)) return e;
  // As DOS, never over a read-only file: not every system under this
  // interface refuses it by itself.
  DWORD attr = GetFileAttributesW(new_name.text);
  if (attr != kNoAttributes && (attr & FILE_ATTRIBUTE_READONLY)) return kErrAccessDenied;
  const DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return MoveFileExW(old_name.text, new_name.text, kFlags) ? kErrNone : DosErrorOf(GetLastError());
}

// A link of either kind goes; Windows has no FIFOs or devices by name here.
DosError WinDos::ClearName(const PStr& path) {
  WinPath name;
  if (DosError e = PathOf(path, &name)) return e;
  DWORD attr = GetFileAttributesW(name.text);
  if (attr == kNoAttributes) return kErrNone;
  if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveLink(name.text, attr) ? kErrNone : DosErrorOf(GetLastError());
  return attr & FILE_ATTRIBUTE_DIRECTORY ? kErrAccessDenied : kErrNone;
}

// The flush of a file commits the journal that holds its entry too (see
// DiskReset). Flushing asks for write access.
DosError WinDos::MakeDurable(const PStr& path, int32_t* size) {
  WinPath name;
  if (DosError e = PathOf(path, &name)) return e;
  HANDLE file = CreateFileW(name.text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DosErrorOf(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  bool usable = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                !(info.dwFileAttributes & kNotAFile) && info.nNumberOfLinks == 1;
  bool synced = usable && FlushFileBuffers(file);
  CloseHandle(file);
  if (!synced) return usable ? kErrAccessDenied : kErrFileNotFound;
  bool huge = info.nFileSizeHigh != 0 || info.nFileSizeLow > 0x7FFFFFFF;
  *size = huge ? 0x7FFFFFFF : static_cast<int32_t>(info.nFileSizeLow);
  return kErrNone;
}

PStr WinDos::Get(const char* name) {
  wchar_t wide_name[64], value[kWinPathRoom];
  PStr out = {};
  if (!ToWide(name, static_cast<int>(strlen(name)), wide_name, 64)) return out;
  DWORD len = GetEnvironmentVariableW(wide_name, value, kWinPathRoom);
  if (len > 0 && len < kWinPathRoom) FromWide(value, &out);
  return out;
}

bool WinDos::CanStart(const PStr& program) {
  WinPath path;
  if (PathOf(program, &path)) return false;
  DWORD attr = GetFileAttributesW(path.text);
  return attr != kNoAttributes && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows hands a command line over whole, as DOS did: the program's own
// quoted path, then the tail as it stands.
DosError WinDos::Execute(const PStr& program, const PStr& tail) {
  WinPath path;
  if (DosError e = PathOf(program, &path)) return e;
  if (!CanStart(program)) return kErrFileNotFound;
  wchar_t line[kWinPathRoom + 260];
  int n = 0;
  line[n++] = L'"';
  for (const wchar_t* p = path.text; *p; ++p) line[n++] = *p;
  line[n++] = L'"';
  line[n++] = L' ';
  ToWide(tail, line + n, 256);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION child;
  if (os.display) os.display->Suspend();
  BOOL ran = CreateProcessW(path.text, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
  if (ran) {
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  if (os.display) os.display->Resume();
  return ran ? kErrNone : kErrNotEnoughMemory;  // DOS's word for a program that cannot be started
}

PStr WinDos::ProgramPath() {
  DWORD n = GetModuleFileNameW(nullptr, own_, kWinPathRoom);
  if (n == 0 || n >= kWinPathRoom) own_[0] = 0;
  FromWide(own_, &own_dos_);
  return own_dos_;
}

int WinDos::ParamCount() { return CountParams(GetCommandLineW()); }

void WinDos::Exit(int code) {
  if (os.display) os.display->Restore();
  ExitProcess(code);
}

}  // namespace kv
