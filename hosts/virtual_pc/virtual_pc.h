// The virtual PC: drives, directories, files with attributes and dates, free
// space per drive, handles, environment, child programs, keyboard, BIOS
// keyboard buffer, cursor shape and exit code, all in memory. The logic tests
// run the installer's code against it and read back every effect.
//
// Test support only: it may use the standard library freely.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/platform.h"

namespace kv {

class VirtualPc : public DosServices, public ScreenServices {
 public:
  // A PC with drive C: (empty root, current directory C:\, 10 000 000 bytes
  // free), a colour display, an empty keyboard and the program C:\KV-1070Z.EXE
  // with no parameters. Installs itself as `os`; the destructor puts back
  // whatever was there before.
  VirtualPc();
  virtual ~VirtualPc();
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  // --- Setting up. Paths are DOS paths with a drive ("C:\KV\KV.EXE").
  // Setting up spends no free space; a path that cannot be set up (no such
  // drive, a file in the way) aborts the test run with a message.
  void AddDrive(char letter, int32_t free_bytes);
  void SetFreeBytes(char letter, int32_t free_bytes);
  void MakeDirs(const std::string& path);  // every missing level
  // Creates missing directories on the way. Date and time in DOS packed form.
  void PutFile(const std::string& path, const std::string& bytes,
               uint8_t attr = kAttrArchive, uint16_t date = 0, uint16_t time = 0);
  void SetAttr(const std::string& path, uint8_t attr);
  // What deleting the file gives back to its drive, where that is not its
  // size (a sparse file, a file with a second name).
  void SetFreedByDelete(const std::string& path, int64_t bytes);
  void SetCurrent(const std::string& path);  // drive and directory
  void SetEnv(const std::string& name, const std::string& value);
  void SetProgram(const std::string& path, int param_count);
  void SetEquipmentWord(uint16_t word);
  void SetAdapterType(uint8_t type);
  // The clock: the date and time that new, cut and written files get.
  void SetNow(uint16_t date, uint16_t time);
  // Plays a child program: called with the program path and command tail,
  // while the current directory is the installer's.
  void SetChildHook(std::function<void(VirtualPc&, const std::string& program,
                                       const std::string& tail)> hook);
  // A user who looks at the screen before typing: called when the program
  // waits for a key and none is left. The keys it pushes are read; when it
  // pushes none, the run ends as kKeyboardEmpty.
  void SetKeyHook(std::function<void(VirtualPc&)> hook);
  // Called on every Display::Update, with the screen as it is shown.
  void SetUpdateHook(std::function<void(VirtualPc&)> hook);
  // Called after every call on a service, once its line is in the log.
  void SetCallHook(std::function<void(VirtualPc&)> hook);
  // Keys: BIOS key words, or text typed as characters (scan code 0).
  void PushKey(uint16_t key_word);
  void PushText(const std::string& text);
  // An extended key by its scan code (kScanF10; Escape is pushed as text).
  void PushExtended(uint8_t scan);
  // The keys pushed after a pause are typed only once the program waits for
  // a key: until then no key is waiting.
  void PushPause();

  // Fault injection: the nth call (1-based, counted from this call on) of the
  // operation fails, and with `from_then_on` every later one too. Operations:
  // "open", "create", "read", "write", "reserve", "mkdir", "chdir", "delete",
  // "rename", "settime", "find", "execute", "commit", "diskreset", "durable", "clear", "replace".
  // Open, create and the rest fail with access
  // denied (5), execute with 8; read and write transfer 0 bytes; a failed
  // commit leaves the file empty, as if gathered writes never reached it.
  void FailNth(const std::string& operation, int n, bool from_then_on = false);
  // The calls that FailNth made fail, of every operation, since the start.
  int faults_injected() const;

  // A power cut. What the PC set up is on its disk; what the program (and
  // the children it runs) changed since is there only as far as a sync made
  // it durable: MakeDurable puts a file's bytes and its directory's entries
  // on the disk, DiskReset everything. Afterwards each file holds the bytes
  // last synced (none when it never was); new entries that were not synced
  // are gone, renamed and deleted ones stand where the disk has them. With
  // `journal_committed` another program's journal commit came just before
  // the cut: every entry stands as it stood, and a file cut to length 0
  // since its last sync holds nothing (the bytes lag, the names do not).
  // A test reads the disk at once; a run that goes on finds its handles
  // still open on the files as the disk left them.
  void Crash(bool journal_committed = false);

  // --- Running. Calls `body`; an Exit ends it. Returns the exit code, or
  // kReturned when `body` came back, or kKeyboardEmpty when the code waited
  // for a key that the test had not pushed.
  enum { kReturned = -1, kKeyboardEmpty = -2 };
  int Run(const std::function<void()>& body);

  // --- Reading back.
  bool Exists(const std::string& path) const;  // file or directory
  bool IsDir(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;  // "" when absent
  uint8_t Attr(const std::string& path) const;
  uint16_t Date(const std::string& path) const;
  uint16_t Time(const std::string& path) const;
  std::vector<std::string> List(const std::string& dir) const;  // names, sorted
  std::string Current() const;  // "C:\KV", upper case as DOS reports it
  int exit_code() const { return exit_code_; }
  const std::string& stuffed() const { return stuffed_; }
  const std::string& line_text() const { return line_text_; }  // console lines before the first page
  int updates() const { return updates_; }  // Display::Update calls
  int beeps() const { return beeps_; }
  uint8_t cursor_start() const { return cursor_start_; }
  uint8_t cursor_end() const { return cursor_end_; }
  size_t keys_left() const { return keys_.size(); }
  int open_handles() const;
  uint8_t border() const;  // the last SetBorder
  // The screen of the last Update; "" and 0 before the first.
  bool screen_shown() const;
  std::string ScreenLine(int row) const;  // 80 character bytes
  uint8_t ScreenAttr(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  // Every call on a service, one line each ("open C:\KV-1070Z.EXE -> 5").
  const std::vector<std::string>& log() const { return log_; }
  // The children run: "PROGRAM|TAIL".
  const std::vector<std::string>& children() const { return children_; }

  // --- The services, as DOS does them: at most 20 handles (5 to 19); a write
  // of 0 bytes sets the length to the position; closing a file written since
  // its last SetDateTime stamps it with the clock (SetNow).
  int16_t Open(const PStr& name, OpenMode mode) override;
  int16_t Create(const PStr& name) override;
  int16_t CreateOwnerWritable(const PStr& name) override;
  void Close(int16_t handle) override;
  void Seek(int16_t handle, int32_t position) override;
  uint16_t Read(int16_t handle, uint16_t count, uint8_t* buffer) override;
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
  uint16_t EquipmentWord() override;
  void SetCursorShape(uint8_t start, uint8_t end) override;
  void LineText(const char* text, int count) override;
  void Update(const ScreenState& screen) override;
  void Beep() override;
  uint8_t AdapterType() override;
  void SetBorder(uint8_t attr) override;
  void Suspend() override;
  void Resume() override;
  void Restore() override;
  bool KeyWaiting() override;
  uint16_t ReadKey() override;
  void StuffKeys(const PStr& keys) override;

 private:
  int16_t CreateAs(const PStr& name, const char* how);
  void Log(const std::string& line);

  struct Impl;
  Impl* impl_;
  Platform saved_;
  int exit_code_ = kReturned;
  std::string stuffed_, line_text_;
  int updates_ = 0, beeps_ = 0;
  uint8_t cursor_start_ = 6, cursor_end_ = 7;
  std::vector<uint16_t> keys_;  // front is next
  std::vector<std::string> log_, children_;
};

}  // namespace kv
