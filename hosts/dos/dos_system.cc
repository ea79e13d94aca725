#include "hosts/dos/dos_system.h"

#include <string.h>

#include "hosts/dos/dos_calls.h"

namespace kv {

namespace {

// Open for reading, sharing deny none (DOS 3): the own file and the release
// archive may sit on read-only media or be open elsewhere.
enum : uint8_t { kOpenReadDenyNone = 0x40 };

// The disk transfer area of the searches: the default one at PSP:80h is the
// command tail, which the parameter count still reads.
FindArea find_area;

// DOS 4B00h's parameter block: the environment (0: a copy of ours), the
// command tail and the two FCBs, as far pointers.
struct ExecBlock {
  uint16_t environment;
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
} __attribute__((packed));

DosError ErrorOf(const Regs& r, bool ok) { return ok ? kErrNone : static_cast<DosError>(r.ax); }

// A function with a name in DS:DX and nothing else to pass.
DosError NameCall(uint16_t ax, const PStr& name, uint16_t cx = 0) {
  DosName dos(name);
  Regs r = {ax, 0, cx, Near(dos.text), 0, 0};
  return ErrorOf(r, Dos(&r));
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

enum : uint32_t { kPspTail = 0x80, kPspFcb1 = 0x5C, kPspFcb2 = 0x6C, kPspEnvironment = 0x2C };

}  // namespace

DosName::DosName(const PStr& name) {
  memcpy(text, name.s, name.len);
  text[name.len] = 0;
}

uint16_t EnvironmentSegment() { return PeekWord(DataSegment(), kPspEnvironment); }

uint32_t ProgramPathAt(uint16_t env) {
  uint32_t at = 0;
  while (PeekByte(env, at) != 0 && at < 0x8000) {
    while (PeekByte(env, at) != 0) ++at;
    ++at;
  }
  // The double zero, then a count of strings (1) before the path.
  if ((DosAx(0x3000) & 0xFF) < 3) return 0;
  return at + 3;
}

// Only a file is opened: a device name (NUL, CON) is not found.
int16_t DosSystem::Open(const PStr& name, OpenMode mode) {
  DosName dos(name);
  Regs r = {static_cast<uint16_t>(0x3D00 | kOpenReadDenyNone), 0, 0, Near(dos.text), 0, 0};
  if (!Dos(&r)) return static_cast<int16_t>(-r.ax);
  int16_t handle = static_cast<int16_t>(r.ax);
  Regs info = {0x4400, static_cast<uint16_t>(handle), 0, 0, 0, 0};
  if (Dos(&info) && (info.dx & 0x80)) {
    Close(handle);
    return -kErrFileNotFound;
  }
  return handle;
}

int16_t DosSystem::Create(const PStr& name) {
  DosName dos(name);
  Regs r = {0x3C00, 0, kAttrArchive, Near(dos.text), 0, 0};
  return Dos(&r) ? static_cast<int16_t>(r.ax) : static_cast<int16_t>(-r.ax);
}

void DosSystem::Close(int16_t handle) { DosAx(0x3E00, static_cast<uint16_t>(handle)); }

void DosSystem::Seek(int16_t handle, int32_t position) {
  uint32_t at = static_cast<uint32_t>(position);
  DosAx(0x4200, static_cast<uint16_t>(handle), static_cast<uint16_t>(at >> 16), static_cast<uint16_t>(at));
}

uint16_t DosSystem::Read(int16_t handle, uint16_t count, uint8_t* buffer) {
  Regs r = {0x3F00, static_cast<uint16_t>(handle), count, Near(buffer), 0, 0};
  return Dos(&r) ? r.ax : 0;
}

// A write of 0 bytes would cut the file at its position: nothing is asked.
uint16_t DosSystem::Write(int16_t handle, uint16_t count, const uint8_t* buffer) {
  if (count == 0) return 0;
  Regs r = {0x4000, static_cast<uint16_t>(handle), count, Near(buffer), 0, 0};
  return Dos(&r) ? r.ax : 0;
}

// A DOS before 3.3 has no commit: its writes reach the disk at the close.
DosError DosSystem::Commit(int16_t handle) {
  Regs r = {0x6800, static_cast<uint16_t>(handle), 0, 0, 0, 0};
  DosError e = ErrorOf(r, Dos(&r));
  return e == kErrInvalidFunction ? kErrNone : e;
}

DosError DosSystem::SetDateTime(int16_t handle, uint16_t date, uint16_t time) {
  Regs r = {0x5701, static_cast<uint16_t>(handle), time, date, 0, 0};
  return ErrorOf(r, Dos(&r));
}

DosError DosSystem::FindFirst(const PStr& path, uint8_t attr, FoundFile* found) {
  DosAx(0x1A00, 0, 0, Near(&find_area));
  if (DosError e = NameCall(0x4E00, path, attr)) return e;
  found->name = Str(find_area.name);
  found->size = static_cast<int32_t>(find_area.size);
  found->attr = find_area.attr;
  return kErrNone;
}

PStr DosSystem::CurrentDir() {
  char dir[64];
  Regs r = {0x4700, 0, 0, 0, Near(dir), 0};
  if (!Dos(&r)) dir[0] = 0;
  PStr path = Str("C:\\");
  path.s[0] = static_cast<char>('A' + (DosAx(0x1900) & 0xFF));
  Append(&path, dir);
  return path;
}

DosError DosSystem::MakeDir(const PStr& path) { return NameCall(0x3900, path); }

DosError DosSystem::ChangeDir(const PStr& path) {
  if (path.len == 0) return kErrPathNotFound;
  return NameCall(0x3B00, path);
}

// DOS selects only a drive that exists; the answer is read back.
DosError DosSystem::SelectDrive(uint8_t drive) {
  DosAx(0x0E00, 0, 0, drive);
  return (DosAx(0x1900) & 0xFF) == drive ? kErrNone : kErrInvalidDrive;
}

DosError DosSystem::DiskReset() {
  DosAx(0x0D00);
  return kErrNone;
}

// Clusters free, sectors per cluster and bytes per sector: a product that
// 32 bits cannot always hold.
int32_t DosSystem::FreeBytes() {
  Regs r = {0x3600, 0, 0, 0, 0, 0};
  Dos(&r);
  if (r.ax == 0xFFFF) return 0;
  return CapFreeBytes(uint64_t{r.ax} * r.cx * r.bx);
}

DosError DosSystem::Delete(const PStr& path) { return NameCall(0x4100, path); }

DosError DosSystem::Rename(const PStr& from, const PStr& to) {
  DosName old_name(from), new_name(to);
  Regs r = {0x5600, 0, 0, Near(old_name.text), 0, Near(new_name.text)};
  return ErrorOf(r, Dos(&r));
}

// DOS keeps no second names: a deleted file gives back its size.
int32_t DosSystem::FreedByDelete(const PStr& path) {
  FoundFile found;
  return FindFirst(path, kAttrArchive, &found) == kErrNone ? found.size : 0;
}

// DOS renames only to a free name: the old file goes first, and a
// read-only one stays (the delete refuses it, then the rename).
DosError DosSystem::Replace(const PStr& from, const PStr& to) {
  Delete(to);
  return Rename(from, to);
}

// DOS has no links: only a directory (or a volume label) is in the way.
DosError DosSystem::ClearName(const PStr& path) {
  FoundFile found;
  const uint8_t kAny = kAttrHidden | kAttrSystem | kAttrDirectory | 0x08;
  bool taken = FindFirst(path, kAny, &found) == kErrNone && (found.attr & (kAttrDirectory | 0x08));
  return taken ? kErrAccessDenied : kErrNone;
}

// The commit (68h) writes the file's buffers and its directory entry.
DosError DosSystem::MakeDurable(const PStr& path, int32_t* size) {
  FoundFile found;
  if (DosError e = FindFirst(path, kAttrArchive, &found)) return e;
  int16_t handle = Open(path, kOpenRead);
  if (handle < 0) return static_cast<DosError>(-handle);
  DosError e = Commit(handle);
  Close(handle);
  *size = found.size;
  return e;
}

PStr DosSystem::Get(const char* name) {
  uint16_t env = EnvironmentSegment();
  size_t len = strlen(name);
  PStr value = {};
  for (uint32_t at = 0; PeekByte(env, at) != 0 && at < 0x8000;) {
    size_t i = 0;
    while (i < len && PeekByte(env, at + i) == static_cast<uint8_t>(name[i])) ++i;
    bool match = i == len && PeekByte(env, at + i) == '=';
    at += i;
    if (match) {
      for (++at; PeekByte(env, at) != 0 && value.len < 255; ++at) AppendChar(&value, static_cast<char>(PeekByte(env, at)));
      return value;
    }
    while (PeekByte(env, at) != 0) ++at;
    ++at;
  }
  return value;
}

bool DosSystem::CanStart(const PStr& program) {
  FoundFile found;
  return FindFirst(program, 0, &found) == kErrNone;
}

// The tail as DOS passes it on: a count, a blank, the text and a CR.
DosError DosSystem::Execute(const PStr& program, const PStr& tail) {
  if (!CanStart(program)) return kErrFileNotFound;
  char line[128];
  int count = tail.len < 125 ? tail.len : 125;
  line[0] = static_cast<char>(count + 1);
  line[1] = ' ';
  memcpy(line + 2, tail.s, count);
  line[count + 2] = '\r';
  uint16_t ds = DataSegment();
  ExecBlock block = {0, Near(line), ds, kPspFcb1, ds, kPspFcb2, ds};
  DosName name(program);
  if (os.display) os.display->Suspend();
  uint16_t error = DosExec(name.text, &block);
  if (os.display) os.display->Resume();
  return static_cast<DosError>(error);
}

PStr DosSystem::ProgramPath() {
  uint16_t env = EnvironmentSegment();
  PStr path = {};
  uint32_t at = ProgramPathAt(env);
  if (at == 0) return path;
  for (; PeekByte(env, at) != 0 && path.len < 255; ++at) AppendChar(&path, static_cast<char>(PeekByte(env, at)));
  return path;
}

// The tail at PSP:80h: its words, separated by blanks and tabs.
int DosSystem::ParamCount() {
  uint16_t psp = DataSegment();
  int len = PeekByte(psp, kPspTail), count = 0;
  bool in_word = false;
  for (int i = 0; i < len; ++i) {
    uint8_t c = PeekByte(psp, kPspTail + 1 + i);
    if (c == '\r') break;
    if (!IsBlank(c) && !in_word) ++count;
    in_word = !IsBlank(c);
  }
  return count;
}

void DosSystem::Exit(int code) {
  if (os.display) os.display->Restore();
  DosAx(static_cast<uint16_t>(0x4C00 | (code & 0xFF)));
  __builtin_unreachable();
}

}  // namespace kv
