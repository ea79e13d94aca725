#include "tests/sweep/installer_calls.h"

#include <map>
#include <sstream>

#include "tests/sweep/installer_run.h"

namespace kvsweep {

namespace {

bool OnSystemFile(const std::string& line) {
  for (const char* place : {"</etc/", "</usr/", "</lib/", "\"/etc/", "\"/usr/", "\"/lib/"})
    if (line.find(place) != std::string::npos) return true;
  return false;
}

// Calls that the kernel never ends with EINTR, EIO or ENOSPC, made for the
// C library's own ends (memory, identity, signal set-up) or ending the
// process: an error injected there is no event the installer can meet.
const std::set<std::string>& NeverInterrupted() {
  static const std::set<std::string> calls = {
      "execve", "exit_group", "rt_sigreturn", "brk", "mmap", "munmap", "mprotect", "madvise", "mremap",
      "futex", "getrandom", "getuid", "geteuid", "getgid", "getegid", "getpid", "gettid", "getppid",
      "umask", "rt_sigaction", "rt_sigprocmask", "sigaltstack", "set_robust_list", "rseq", "prlimit64",
      "arch_prctl", "set_tid_address", "clock_gettime", "gettimeofday", "uname", "pipe2",
      // fork restarts itself inside the kernel
      "clone", "clone3", "fork", "vfork"};
  return calls;
}

// The call a trace line shows, and the process making it when the line
// starts with one; empty for the ends of calls and for signals.
std::string CallName(const std::string& line, bool with_pid, std::string* pid) {
  size_t from = 0;
  if (with_pid) {
    from = line.find(' ');
    if (from == std::string::npos) return "";
    *pid = line.substr(0, from);
    from = line.find_first_not_of(' ', from);  // strace pads the process number
    if (from == std::string::npos) return "";
  }
  size_t paren = line.find('(', from);
  if (paren == std::string::npos || line.compare(from, 3, "+++") == 0 || line.compare(from, 3, "---") == 0 ||
      line.compare(from, 4, "<...") == 0)
    return "";
  std::string name = line.substr(from, paren - from);
  return name.find(' ') == std::string::npos ? name : "";
}

}  // namespace

std::vector<Call> OwnCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> count;
  std::stringstream ss(ReadFile(trace));
  for (std::string line, pid; std::getline(ss, line);) {
    std::string name = CallName(line, false, &pid);
    if (name.empty()) continue;
    int nth = ++count[name];
    if (NeverInterrupted().count(name) || OnSystemFile(line)) continue;
    calls.push_back({name, nth, line});
  }
  return calls;
}

std::vector<Call> ChildCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> count, reached;
  std::stringstream ss(ReadFile(trace));
  for (std::string line, pid; std::getline(ss, line);) {
    std::string name = CallName(line, true, &pid);
    if (name.empty()) continue;
    int nth = ++count[pid + " " + name];
    if (nth <= reached[name]) continue;
    reached[name] = nth;
    calls.push_back({name, nth, line.substr(line.find_first_not_of(' ', line.find(' ')))});
  }
  return calls;
}

const std::set<std::string>& FileCalls() {
  static const std::set<std::string> calls = {
      "read",     "write",     "pread64",  "pwrite64", "readv",    "writev",   "openat",    "close",
      "lseek",    "fsync",     "fdatasync", "syncfs",  "fallocate", "ftruncate", "unlinkat", "renameat2",
      "renameat", "mkdirat",   "fchdir",   "getdents64", "newfstatat", "fstatfs", "utimensat", "readlinkat",
      "faccessat", "getcwd",   "execveat", "wait4"};
  return calls;
}
const std::set<std::string>& SpaceCalls() {
  static const std::set<std::string> calls = {"write", "pwrite64", "writev", "fallocate", "fsync", "fdatasync",
                                              "syncfs", "close", "openat", "mkdirat", "renameat2", "ftruncate"};
  return calls;
}

std::vector<Call> Chosen(const std::vector<Call>& calls, bool sample) {
  std::map<std::string, std::vector<const Call*>> by_name;
  for (const Call& c : calls) by_name[c.name].push_back(&c);
  std::vector<Call> chosen;
  for (auto& [name, list] : by_name) {
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
      // The whole sweep holds the sample's cases too.
      bool take = i == 0 || i == n / 2 || i == n - 1 || (!sample && (i < 30 || (i + 1) % 10 == 0 || i >= n - 10));
      if (take) chosen.push_back(*list[i]);
    }
  }
  return chosen;
}

}  // namespace kvsweep
