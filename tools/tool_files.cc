#include "tools/tool_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

namespace kv {

namespace {

// ---- What a signal removes.

// The paths of pending temporary files and of the folders made for them.
// The handler only reads this table, so it must not take a lock.
enum { kCleanupSlots = 64 };
std::atomic<const char*> cleanup_paths[kCleanupSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");

const int kCleanupSignals[] = {SIGTERM, SIGINT, SIGXFSZ};

// -1 when the table is full: that path is then left to the normal way out.
int TakeSlot(const char* path) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    const char* none = nullptr;
    if (cleanup_paths[i].compare_exchange_strong(none, path)) return i;
  }
  return -1;
}

void FreeSlot(int* slot) {
  if (*slot >= 0) cleanup_paths[*slot].store(nullptr);
  *slot = -1;
}

// Async-signal-safe calls only. Files first, so that the folders are empty
// when their turn comes; SA_RESETHAND has put the default action back, and
// the signal raised again takes it once the handler returns.
void RemoveAndEnd(int sig) {
  for (auto& slot : cleanup_paths) {
    if (const char* path = slot.load()) unlink(path);
  }
  for (int i = kCleanupSlots - 1; i >= 0; --i) {
    if (const char* path = cleanup_paths[i].load()) rmdir(path);
  }
  raise(sig);
}

// The cleanup signals held back while a name comes into being and into the
// table together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kCleanupSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// ---- Names.

std::string RandomLetters(int count) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
  return letters;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool Fail(const std::string& reason, std::string* err) {
  *err = reason;
  return false;
}

bool FailSystem(std::string* err) { return Fail(SystemError(), err); }

}  // namespace

std::string SystemError() { return std::strerror(errno); }

void RemoveTemporariesOnSignals() {
  for (int sig : kCleanupSignals) {
    struct sigaction action = {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

bool ReadAt(int fd, int64_t offset, void* buffer, size_t count, std::string* err) {
  auto* at = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    ssize_t got = pread(fd, at + done, count - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailSystem(err);
    if (got == 0) return Fail("file shrank", err);
    done += got;
  }
  return true;
}

// A short write is followed by another, which then gives the real reason
// (a full disk, a quota, the file-size limit).
bool WriteAll(int fd, const void* buffer, size_t count, std::string* err) {
  auto* at = static_cast<const uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    ssize_t put = write(fd, at + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return FailSystem(err);
    if (put == 0) return Fail("nothing could be written", err);
    done += put;
  }
  return true;
}

bool CopyBytes(int from, int64_t offset, int64_t count, uint8_t key, int to,
               const std::string& reading, const std::string& writing, std::string* err) {
  std::vector<uint8_t> block(1 << 16);
  std::string why;
  for (int64_t done = 0; done < count;) {
    size_t ask = static_cast<size_t>(std::min<int64_t>(count - done, block.size()));
    if (!ReadAt(from, offset + done, block.data(), ask, &why)) return Fail(reading + why, err);
    for (size_t i = 0; i < ask; ++i) block[i] ^= key;
    if (!WriteAll(to, block.data(), ask, &why)) return Fail(writing + why, err);
    done += static_cast<int64_t>(ask);
  }
  return true;
}

// ---- Input files.

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* err) {
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || fstat(fd_, &status_) != 0) return FailSystem(err);
  if (!S_ISREG(status_.st_mode)) return Fail("not a regular file", err);
  return true;
}

bool InputFile::SameInode(const struct stat& other) const {
  return status_.st_dev == other.st_dev && status_.st_ino == other.st_ino;
}

// ---- Pending files.

PendingFile::~PendingFile() {
  if (placed_ == kNotPlaced && fd_ >= 0) unlinkat(dir_, temp_.c_str(), 0);
  FreeSlot(&slot_);
  if (fd_ >= 0) close(fd_);
  if (dir_ >= 0) close(dir_);
}

bool PendingFile::Create(const std::string& target, std::string* err) {
  target_ = target;
  name_ = NameOf(target);
  if (name_.empty()) return Fail(std::strerror(EISDIR), err);
  std::string folder = FolderOf(target);
  // A folder that may be searched and written but not listed is enough.
  dir_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return FailSystem(err);
  struct stat st;
  if (TargetStatus(&st) && !S_ISREG(st.st_mode)) return Fail("not a regular file", err);
  // A long name is cut so that the temporary one stays a valid name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = "." + name_.substr(0, 200) + "." + RandomLetters(6);
    SignalsHeld held;
    fd_ = openat(dir_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_path_ = folder + "/" + temp_;
      slot_ = TakeSlot(temp_path_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  return FailSystem(err);
}

bool PendingFile::TargetStatus(struct stat* st) const {
  return fstatat(dir_, name_.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

void PendingFile::TakeOwner(uid_t uid, gid_t gid) {
  int taken = fchown(fd_, uid, gid);
  (void)taken;
}

bool PendingFile::Seal(mode_t mode, std::string* err) {
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) return FailSystem(err);
  return true;
}

// Whether the temporary name still holds the file behind the descriptor:
// another user who may write the folder could have put a link there.
bool PendingFile::StillOurs() const {
  struct stat mine, named;
  return fstat(fd_, &mine) == 0 &&
         fstatat(dir_, temp_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Alone, a file simply replaces its target. Among others, it swaps names
// with a target that exists, so that Unplace can swap them back; a file
// system that cannot swap names gets a plain rename.
bool PendingFile::Place(bool undoable, std::string* err) {
  if (!StillOurs()) return Fail("its temporary file " + temp_path_ + " was replaced", err);
  struct stat st;
  bool exists = TargetStatus(&st);
  if (exists && !S_ISREG(st.st_mode)) return Fail("not a regular file", err);
  const char* from = temp_.c_str();
  const char* to = name_.c_str();
  if (undoable) {
    if (renameat2(dir_, from, dir_, to, exists ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0)
      return PlacedAs(exists ? kSwapped : kNew);
    if (errno != EINVAL) return FailSystem(err);
  }
  if (renameat(dir_, from, dir_, to) == 0) return PlacedAs(kReplaced);
  return FailSystem(err);
}

bool PendingFile::PlacedAs(Placed how) {
  placed_ = how;
  return true;
}

void PendingFile::Unplace() {
  if (placed_ == kNew && renameat(dir_, name_.c_str(), dir_, temp_.c_str()) == 0) placed_ = kNotPlaced;
  if (placed_ == kSwapped &&
      renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0)
    placed_ = kNotPlaced;
}

// After a swap the temporary name holds the old contents.
void PendingFile::DropOld() {
  if (placed_ == kSwapped) unlinkat(dir_, temp_.c_str(), 0);
  FreeSlot(&slot_);
}

bool PlaceAll(const std::vector<PendingFile*>& files, std::string* err) {
  size_t placed = 0;
  std::string reason;
  bool undoable = files.size() > 1;
  while (placed < files.size() && files[placed]->Place(undoable, &reason)) ++placed;
  if (placed < files.size()) {
    *err = files[placed]->target() + ": " + reason;
    while (placed > 0) files[--placed]->Unplace();
    return false;
  }
  for (PendingFile* file : files) file->DropOld();
  return true;
}

// ---- Folders.

namespace {

bool Missing(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

MadeFolders::~MadeFolders() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    rmdir((*it)->path.c_str());
    FreeSlot(&(*it)->slot);
  }
}

bool MadeFolders::Make(const std::string& path, std::string* err) {
  std::vector<std::string> missing;
  for (std::string at = path; !at.empty() && Missing(at); at = ParentOf(at)) missing.push_back(at);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    SignalsHeld held;
    if (mkdir(it->c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return FailSystem(err);
    }
    // The table keeps a pointer to the path: it must not move.
    made_.push_back(std::make_unique<Made>(Made{*it, -1}));
    made_.back()->slot = TakeSlot(made_.back()->path.c_str());
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailSystem(err);
  return S_ISDIR(st.st_mode) || Fail(std::strerror(ENOTDIR), err);
}

void MadeFolders::Keep() {
  for (auto& made : made_) FreeSlot(&made->slot);
  made_.clear();
}

}  // namespace kv
