#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace kvtest {

namespace {

// The folders that are alive, kept where a signal handler can read them
// without taking a lock or allocating: a slot is filled before it is marked
// used, and unmarked before it is emptied.
struct Slot {
  volatile sig_atomic_t used;
  pid_t maker;  // only the process that made a folder sweeps it
  char path[PATH_MAX];
};
enum { kSlots = 128 };
Slot slots[kSlots];
std::mutex slots_lock;

int Claim(const std::string& path) {
  std::lock_guard<std::mutex> hold(slots_lock);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    snprintf(slots[i].path, sizeof slots[i].path, "%s", path.c_str());
    slots[i].maker = getpid();
    slots[i].used = 1;
    return i;
  }
  return -1;  // past the sweep's room: RAII alone removes this one
}

void Release(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> hold(slots_lock);
  slots[slot].used = 0;
}

// For the signal handler: only fork, exec and wait, which are safe there.
// A forked child that exits or is ended leaves its parent's folders alone.
void SweepBySignal(int sig) {
  pid_t self = getpid();
  for (Slot& slot : slots) {
    if (!slot.used || slot.maker != self) continue;
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", "chmod -R u+w \"$1\" 2>/dev/null; rm -rf \"$1\"", "sh", slot.path,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  signal(sig, SIG_DFL);
  raise(sig);  // the run still ends by the signal
}

// At exit, and on the signals that end a run from outside.
struct Sweeper {
  Sweeper() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction old;
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action = {};
      action.sa_handler = SweepBySignal;
      sigaction(sig, &action, nullptr);
    }
  }
  ~Sweeper() {
    for (Slot& slot : slots)
      if (slot.used && slot.maker == getpid()) RemoveTree(slot.path);
  }
} sweeper;

// Gives the owner write and search permission on every folder of the tree,
// top down, so that what is inside can be removed.
void Unlock(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  chmod(dir.c_str(), st.st_mode | S_IRWXU);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") Unlock(dir + "/" + name);
  }
  closedir(d);
}

}  // namespace

std::string TempRoot() {
  const char* dir = getenv("TMPDIR");
  std::string root = dir && *dir ? dir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

TempDir::TempDir(const std::string& tag) {
  std::string pattern = TempRoot() + "/kv-" + tag + "-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    fprintf(stderr, "cannot make a temporary folder %s: %s\n", pattern.c_str(), strerror(errno));
    abort();
  }
  path_ = pattern;
  slot_ = Claim(path_);
}

TempDir::~TempDir() {
  RemoveTree(path_);
  Release(slot_);
}

void RemoveTree(const std::string& path) {
  Unlock(path);
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace kvtest
