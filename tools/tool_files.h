// Host files as the release tools use them, in folders that another user
// may write and is racing the tool in. Every name is resolved by the
// installer's own host code and rules (hosts/posix/host_paths.h): a folder
// is looked up once and held open, and every name in it is reached through
// its descriptor, never through a path built again. Every input is hostile:
// a file is opened without blocking and used only when it is a regular
// file. Every output is written unnamed beside its target where the file
// system allows it (else under a temporary name), through its open
// descriptor, and put into place only when it is complete and on the disk;
// a signal that ends the tool removes what has a name first. A call that is
// interrupted is made again, and a read or write that moves fewer bytes
// than asked goes on.
#pragma once
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/posix/host_paths.h"

namespace kv {

// What the tools' help says of the names they are given and of the files
// they write.
extern const char kToolFilesNote[];

// The system's reason for the last failed call (strerror of errno).
std::string SystemError();

// The call made again for as long as it is interrupted.
template <class Call>
auto Retried(Call call) -> decltype(call()) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

// The tool's answer on standard output and its refusals on standard error,
// each written whole: `code`, or 1 when the answer could not be written.
int ToolExit(int code, const std::string& out, const std::string& err);

// Every signal that ends a process and may be caught (SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ) removes the
// named temporary files and the folders made for them, then ends the tool as
// the signal would have. A signal that the tool was started with ignored
// stays ignored.
void RemoveTemporariesOnSignals();

// Exactly `count` bytes at `offset` of `fd`; a file that ends sooner fails.
bool ReadAt(int fd, int64_t offset, void* buffer, size_t count, std::string* err);
// All `count` bytes, however many calls that takes.
bool WriteAll(int fd, const void* buffer, size_t count, std::string* err);

// `count` bytes from `offset` of `from`, each XORed with `key` (0 copies
// them as they are), written on at the position of `to`, a block at a time.
// `err` is `reading` or `writing` followed by the reason.
bool CopyBytes(int from, int64_t offset, int64_t count, uint8_t key, int to,
               const std::string& reading, const std::string& writing, std::string* err);

// `path` from `base` (a folder's descriptor, or AT_FDCWD) walked by the
// installer's rules: each name matched without regard to case, ours or
// root's first; another user's entry in a sticky folder refused; a link
// followed only where MayFollow allows it, the last name's only with
// `follow_last`. `err` gets the reason alone.
bool Resolve(int base, const std::string& path, bool follow_last, HostPlace* place, std::string* err);

// A folder looked up once and held open.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // `path` from `base` (a folder's descriptor, or AT_FDCWD), resolved;
  // `shown` is what messages call it. `err` gets the reason alone.
  bool Open(int base, const std::string& path, const std::string& shown, std::string* err);
  // A folder just made as `name` in `base`: never through a link.
  bool OpenMade(int base, const std::string& name, const std::string& shown, std::string* err);
  int fd() const { return fd_; }
  // The path as it was named, for messages alone.
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const;
  // Its entries, made durable.
  bool Sync(std::string* err) const;

 private:
  bool OpenWith(int base, const std::string& path, int flags, std::string* err);

  int fd_ = -1;
  std::string path_;
};

// The folder of a path and the name in it: "." for a bare name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// A regular file open for reading. Opening never waits: a FIFO, a device
// or a folder is refused, not read.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // `err` gets the reason alone, for the caller to say what failed. A path
  // that the user named is resolved, a link at its end too.
  bool Open(const std::string& path, std::string* err);
  // `*name` of `folder`, never through a link: a link is "a link". `*name`
  // becomes the spelling that the folder has.
  bool OpenIn(const Folder& folder, std::string* name, std::string* err);
  // Whether the last open failed because nothing stood under the name.
  bool missing() const { return missing_; }
  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  int64_t size() const { return status_.st_size; }
  bool SameInode(const struct stat& other) const;

 private:
  bool OpenAt(const HostPlace& place, std::string* err);
  bool Check(std::string* err);

  int fd_ = -1;
  bool missing_ = false;
  struct stat status_ = {};
};

// A file written in its target's folder, reached only through its own
// descriptor: unnamed (O_TMPFILE) until it is placed, where the file system
// allows it, so that not even SIGKILL leaves a piece of it; otherwise under
// a temporary name created with O_EXCL. Nothing of it stays unless it is
// placed. The target, if there is one, must be a regular file.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The way of a file system without O_TMPFILE can be asked for.
  enum Way { kUnnamedWherePossible, kNamed };
  // `name` in `folder`, which the file holds on to, resolved there. `err`
  // gets the reason alone.
  bool Create(const Folder& folder, const std::string& name, std::string* err,
              Way way = kUnnamedWherePossible);
  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  // The target's name as the folder spells it.
  const std::string& name() const { return name_; }

  // The owner and group where the system allows it; otherwise (someone
  // else's file in a folder we may write) the file stays ours.
  void TakeOwner(uid_t uid, gid_t gid);
  // The permission bits of `mode` (never a set-ID or sticky bit), then the
  // contents made durable.
  bool Seal(mode_t mode, std::string* err);

 private:
  friend bool PlaceAll(const std::vector<PendingFile*>& files, std::string* err);
  enum Placed { kNotPlaced, kNew, kSwapped, kReplaced };
  // The target as it stands; false when there is none.
  bool TargetStatus(struct stat* st) const;
  bool StillOurs() const;
  bool CreateUnnamed();
  bool CreateNamed();
  // A link of the unnamed file as `as`; false with errno when none is made.
  bool LinkAs(const std::string& as) const;
  bool NameTemporary(std::string* err);
  bool Place(bool undoable, std::string* err);
  bool PlacedAs(Placed how);
  void Unplace();
  void DropOld();

  bool SyncFolder(std::string* err) const;

  int dir_ = -1;
  int fd_ = -1;
  // temp_ is empty while the file has no name.
  std::string target_, name_, temp_, temp_path_;
  int slot_ = -1;
  Placed placed_ = kNotPlaced;
};

// Puts every file in its target's place, or none of them: a target that
// existed keeps its old contents when a later file cannot be placed. Each
// file is renamed within its folder only while its temporary name still
// holds the file written, and only over a regular file; the folders are
// made durable before it succeeds. `err` gets "TARGET: reason".
bool PlaceAll(const std::vector<PendingFile*>& files, std::string* err);

// The folders of a path that were missing, made one level at a time, each
// relative to the one above it; they go again unless the work that needed
// them is kept.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  // `path` open in `folder`, its missing levels made and on the disk. `err`
  // gets the reason alone.
  bool Make(const std::string& path, Folder* folder, std::string* err);
  void Keep();

 private:
  bool MakeLevel(const Folder& parent, const std::string& name, std::string* err);

  struct Made {
    int parent;
    std::string name;
    int slot;
  };
  std::vector<std::unique_ptr<Made>> made_;
};

}  // namespace kv
