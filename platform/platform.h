// What the installer needs of DOS, of the BIOS and of the display, one
// interface per service. Each host implements them in a folder of its own
// under hosts/: POSIX files and a real terminal, the Windows console, and
// the virtual PC of the tests.
//
// The services stand in two chains of single inheritance, each one adding
// its operations to the one before: the DOS services from Handles to
// ProcessInfo (DosServices), and the BIOS, the display and the keyboard
// (ScreenServices). A host gives a whole chain as one object with one table
// of functions, so that every pointer of `os` to it is the same address and
// no call goes through a thunk that adjusts it: in the installer, whose
// every byte counts, nine separate bases cost some 600 bytes.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// DOS error codes, as the services report them (negated in a handle).
enum DosError : int16_t {
  kErrNone = 0,
  kErrInvalidFunction = 1,  // a service that this system lacks
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,  // also what DOS says when a program cannot be started
  kErrInvalidDrive = 15,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
};

// DOS file attributes.
enum FileAttr : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

enum OpenMode : uint8_t {
  kOpenRead = 0,  // the installer file and the release archive
  // The install record: read only, and never through a symbolic link, which
  // another user could point at a file that only root may read.
  kOpenReadNoLink = 3,
};

// DOS file handles: a handle of 0 or more, or the negated DOS error.
class Handles {
 public:
  virtual int16_t Open(const PStr& name, OpenMode mode) = 0;
  // An existing file of that name is cut to length 0.
  virtual int16_t Create(const PStr& name) = 0;
  // As Create, but the new file is writable by its owner alone, whatever the
  // umask: the install record, which others must never be able to rewrite.
  // A host without such rights creates as Create does.
  virtual int16_t CreateOwnerWritable(const PStr& name) { return Create(name); }
  virtual void Close(int16_t handle) = 0;
  virtual void Seek(int16_t handle, int32_t position) = 0;
  // Bytes read; 0 at the end of the file and on any failure.
  virtual uint16_t Read(int16_t handle, uint16_t count, uint8_t* buffer) = 0;
  // A read whose bytes may stay where the host already holds them: *bytes
  // points at them, in `buffer` or in the host's read-ahead of the file.
  virtual uint16_t ReadView(int16_t handle, uint16_t count, uint8_t* buffer, const uint8_t** bytes) {
    *bytes = buffer;
    return Read(handle, count, buffer);
  }
  // Bytes written; 0 on any failure.
  virtual uint16_t Write(int16_t handle, uint16_t count, const uint8_t* buffer) = 0;
  // Room for the bytes about to be written to a new file, never its length.
  virtual DosError Reserve(int16_t handle, int32_t bytes) { return kErrInvalidFunction; }
  // DOS commit file (68h): every byte written through the handle has reached
  // the file. A host that gathers writes reports a failed one here at the
  // latest, so that a file is known whole before it is dated.
  virtual DosError Commit(int16_t handle) = 0;
};

// Date and time of an open file, in DOS packed form (5701h).
class FileTimes : public Handles {
 public:
  virtual DosError SetDateTime(int16_t handle, uint16_t date, uint16_t time) = 0;
};

struct FoundFile {
  PStr name;  // the name part, as the directory holds it
  int32_t size;
  uint8_t attr;
};

// DOS find first (4Eh). Normal, read-only and archive files are always
// found; hidden, system and directory entries only when the search attribute
// names them. The installer passes kAttrArchive and exact names.
class DirectorySearch : public FileTimes {
 public:
  virtual DosError FindFirst(const PStr& path, uint8_t attr, FoundFile* found) = 0;
};

class Directories : public DirectorySearch {
 public:
  // "C:\PATH" in upper case; "C:\" for the root of a drive.
  virtual PStr CurrentDir() = 0;
  virtual DosError MakeDir(const PStr& path) = 0;
  virtual DosError ChangeDir(const PStr& path) = 0;
  // Drive 0 is A:, 2 is C:. An invalid drive leaves the current one.
  virtual DosError SelectDrive(uint8_t drive) = 0;
  // DOS disk reset (0Dh): what the run wrote, files and directories, is on
  // the disk. Success is never reported before it.
  virtual DosError DiskReset() = 0;
};

// DOS never reported more free bytes than this, and the signed 32-bit
// arithmetic of the disk-space test must not overflow on a modern disk.
enum : int32_t { kLargestFreeBytes = 2147483647 };
inline int32_t CapFreeBytes(uint64_t bytes) {
  return bytes > uint64_t{kLargestFreeBytes} ? kLargestFreeBytes : static_cast<int32_t>(bytes);
}

// Free bytes of the current drive (DOS 36h), never more than kLargestFreeBytes.
class FreeSpace : public Directories {
 public:
  virtual int32_t FreeBytes() = 0;
};

// DOS delete (41h) and rename (56h).
class FileNames : public FreeSpace {
 public:
  virtual DosError Delete(const PStr& path) = 0;
  virtual DosError Rename(const PStr& from, const PStr& to) = 0;
  // The bytes that deleting the file would give back to its drive: 0 when
  // it is not found, or when its space stays taken (a second name).
  virtual int32_t FreedByDelete(const PStr& path) = 0;
  // Rename over an existing file, in one step where the host has one: the
  // name holds the old file or the new one at every moment. A read-only
  // file or a directory under `to` is access denied.
  virtual DosError Replace(const PStr& from, const PStr& to) = 0;
  // Makes the name safe for a child program to write, as Create makes its
  // own names safe: a link, FIFO, device or socket there is removed. A
  // regular file (for the caller to set aside) or nothing is no error; a
  // directory, or an entry that may not be used or removed, is.
  virtual DosError ClearName(const PStr& path) = 0;
  // The file under the name, when the host would read it (a regular file of
  // ours or root's with one name, not a link), put on the disk with its
  // entry in its directory: what a child wrote, or a file of ours, before
  // anything that it replaces is removed. Its size in `*size`.
  virtual DosError MakeDurable(const PStr& path, int32_t* size) = 0;
};

class Environment : public FileNames {
 public:
  // The variable's value, or the empty string when it is absent.
  virtual PStr Get(const char* name) = 0;
};

// DOS execute (4B00h): a program with a command tail, in the current
// directory; the child's exit status is not reported.
class Children : public Environment {
 public:
  // Whether Execute could start the program: it names an executable regular
  // file. Nothing runs.
  virtual bool CanStart(const PStr& program) = 0;
  virtual DosError Execute(const PStr& program, const PStr& tail) = 0;
};

class ProcessInfo : public Children {
 public:
  // The running program's own path in DOS form ("C:\DL\KV-1070Z.EXE").
  virtual PStr ProgramPath() = 0;
  // The DOS parameter count: a tail of blanks and tabs alone counts 0.
  virtual int ParamCount() = 0;
  // Ends the run; the terminal gets its modes back first.
  [[noreturn]] virtual void Exit(int code) = 0;
};

class Bios {
 public:
  // Interrupt 11h. Bits 4 and 5 both set: 80x25 monochrome.
  virtual uint16_t EquipmentWord() = 0;
  // Interrupt 10h function 01h.
  virtual void SetCursorShape(uint8_t start, uint8_t end) = 0;
};

// The text screen as the screen kit holds it.
struct ScreenState {
  const uint8_t* cells;  // 25 x 80 cells, character byte then attribute byte
  uint8_t cursor_row;    // 0-based
  uint8_t cursor_col;
};

enum { kScreenRows = 25, kScreenCols = 80, kScreenBytes = kScreenRows * kScreenCols * 2 };

class Display : public Bios {
 public:
  // Console text while no page has been drawn: plain lines at the terminal's
  // own cursor, so that a refusal follows the shell prompt.
  virtual void LineText(const char* text, int count) = 0;
  // From the first page on: show what changed since the last update.
  virtual void Update(const ScreenState& screen) = 0;
  virtual void Beep() = 0;
  // 0 for a monochrome adapter.
  virtual uint8_t AdapterType() = 0;
  virtual void SetBorder(uint8_t attr) = 0;
  // Around a child program: the terminal in its normal mode, then taken
  // back and painted again in full.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // On every way out: the terminal's modes and colours back, a visible
  // cursor where the DOS cursor stands, the screen left in place.
  virtual void Restore() = 0;
};

class Keyboard : public Display {
 public:
  // True only when a whole key is ready.
  virtual bool KeyWaiting() = 0;
  // Waits for a key: the BIOS key word, scan code << 8 | character code.
  virtual uint16_t ReadKey() = 0;
  // Into the BIOS keyboard buffer as if typed; at most 16 fit.
  virtual void StuffKeys(const PStr& keys) = 0;
};

// Every DOS service, and the BIOS with the screen and the keyboard.
using DosServices = ProcessInfo;
using ScreenServices = Keyboard;

struct Platform {
  Handles* handles;
  FileTimes* times;
  DirectorySearch* search;
  Directories* dirs;
  FreeSpace* space;
  FileNames* names;
  Environment* env;
  Children* children;
  ProcessInfo* process;
  Bios* bios;
  Display* display;
  Keyboard* keyboard;
};

// The services of this run, set once at start (or by a test).
extern Platform os;
// For tests: no services, as at program start.
void ResetPlatform();

// Puts one object that gives every DOS service behind `os`; the BIOS, the
// display and the keyboard stay as they are.
template <class Dos>
void InstallDosServices(Dos* dos) {
  os.handles = dos;
  os.times = dos;
  os.search = dos;
  os.dirs = dos;
  os.space = dos;
  os.names = dos;
  os.env = dos;
  os.children = dos;
  os.process = dos;
}

// The whole file under `temp` (when `whole`) put on the disk, then renamed
// over `name`: the name holds its old file until the new one is durable,
// and the new one from then on. Otherwise, or when either step fails, the
// temporary is removed and `name` keeps what it held.
bool PutInPlace(bool whole, const PStr& temp, const PStr& name);

// Whether a directory search finds the file: normal, read-only and archive
// files are found, hidden and system files and directories are not.
inline bool FileFound(const PStr& path) {
  FoundFile found;
  return os.search->FindFirst(path, kAttrArchive, &found) == kErrNone;
}

}  // namespace kv
