// kv_sweep BUILD_DIR [--sample] [--jobs N]: the installer's whole run, on
// a terminal of its own, under faults injected into its system calls by
// strace, and under a library that cuts every read and write short.
//
// For each road (a fresh installation, an upgrade with a command
// interpreter) a clean run gives the calls the installer makes and the
// result: the files with their bytes and dates, the record, the backup's
// contents, the exit code, the screen's last text and the terminal's modes.
// Then, for each of those calls:
//   EINTR at call n leaves exactly the clean result (n: each of the first
//     30, every 10th, the last 10);
//   EIO and ENOSPC at call n (the calls on files; the same n) never end in
//     exit 0 with a missing or wrong file, never date a wrong file with the
//     release date, never lose the old backup, always give the terminal
//     back, and never end by a signal or hang;
//   short transfers of at most 1, 3 or 7 bytes leave the clean result.
// The calls of the program loader, and those on the system's own files
// (the time zone, locale and terminal descriptions, read by the C
// library), are left out: they are not the installer's. --sample runs a few
// cases of each kind. Prints the figures: cases, not injected, breaks.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sweep/screen_model.h"

namespace kvsweep {
namespace {

std::string build_dir, work_root, short_io;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Run(const std::string& command) { return system(command.c_str()); }

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

std::string DosName(const std::string& host) {
  std::string dos = "C:";
  for (char c : host) dos += c == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return dos;
}

// ---- The roads -------------------------------------------------------------

struct Road {
  const char* name;
  bool upgrade;
};
const Road kRoads[] = {{"fresh", false}, {"upgrade", true}};

const char kSetupDate[] = "2001-02-03 04:05:06";
long SetupStamp() {
  struct tm tm = {};
  strptime(kSetupDate, "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  return mktime(&tm);
}
long ReleaseStamp() {
  struct tm tm = {};
  tm.tm_year = 92, tm.tm_mon = 4, tm.tm_mday = 29, tm.tm_hour = 17, tm.tm_isdst = -1;
  return mktime(&tm);
}

// A case's folder: start/ with the release (and on the upgrade road a
// record naming start/ and start/KV, and an old release in start/KV).
std::string MakeCase(const Road& road, const std::string& dir, const std::string& release) {
  const std::string start = dir + "/start", kv = start + "/KV";
  const std::string demo = build_dir + "/" + release;
  std::string script = "rm -rf " + Quote(dir) + " && mkdir -p " + Quote(start) + " && cp " +
                       Quote(demo + "/KV-1070Z.EXE") + " " + Quote(demo + "/KV-1070Z.ZIP") + " " + Quote(start);
  if (road.upgrade) {
    script += " && mkdir " + Quote(kv) + " && cd " + Quote(kv) +
              " && for f in KV.EXE KVUTIL.EXE DATABASE.DAT A.DSI STALE.TXT; do echo old $f > $f; done" +
              " && printf '; old node list\\r\\n' > NODELIST.AUT && zip -q -X OLD-CFG.ZIP STALE.TXT && rm STALE.TXT" +
              " && touch -d " + Quote(kSetupDate) + " * && printf '%s\\r\\n%s\\r\\n' " + Quote(DosName(start)) + " " +
              Quote(DosName(kv)) + " > " + Quote(start + "/KVARREL.INS");
  }
  if (Run(script) != 0) fprintf(stderr, "kv_sweep: could not prepare %s\n", dir.c_str());
  return start;
}

// ---- One run on a terminal of its own -------------------------------------

struct Outcome {
  std::string end;     // "exit N", "signal N" or "hung"
  std::string screen;  // the last screen's text
  bool modes_kept = false;
  std::string files;   // the start folder's state, paths made relative
};

// The page a user answers, and the answers for each visit; a page that
// asks once more than it has answers for gets Escape.
struct Page {
  const char* shows;
  std::vector<std::string> answers;
};

std::string Retyped(const std::string& dir) {
  std::string keys = "\x1b[H";  // Home
  for (int i = 0; i < 64; ++i) keys += "\x1b[3~";  // Delete
  return keys + dir + "\x1b[21~";                  // F10
}

// Whether the process is blocked waiting for a key: in poll without a
// time limit, or in a read of the terminal.
bool WaitsForKey(pid_t pid) {
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  unsigned long a[6] = {};
  if (sscanf(text.c_str(), "%ld %lx %lx %lx %lx", &nr, &a[0], &a[1], &a[2], &a[3]) < 1) return false;
  if (nr == 7) return static_cast<int>(a[2]) < 0;  // poll
  if (nr == 271) return a[2] == 0;                   // ppoll without a time limit
  if (nr != 0) return false;
  // A read of the terminal; the installer's reads of its files do not count.
  char target[256] = {};
  std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(a[0]);
  if (readlink(fd.c_str(), target, sizeof target - 1) <= 0) return false;
  return !strcmp(target, "/dev/tty") || !strncmp(target, "/dev/pts/", 9);
}

// The installer's process: the child itself, or under strace the tracer's
// child once it runs the installer (before, it is still strace).
pid_t Installer(pid_t child, bool traced) {
  pid_t pid = child;
  if (traced) {
    std::string kids = ReadFile("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children");
    pid = atoi(kids.c_str());
  }
  char exe[4096] = {};
  if (pid <= 0 || readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1) <= 0) return 0;
  const std::string path = exe;
  return path.size() >= 12 && path.compare(path.size() - 12, 12, "KV-1070Z.EXE") == 0 ? pid : 0;
}

// Every file under `dir`: its path, size, bytes (a digest), and whether it
// has the release date, the set-up's date or another; the record's text with
// the case's folder put as "@"; the backup's member names and check values.
std::string FolderState(const std::string& dir, const std::string& root) {
  std::string out;
  FILE* f = popen(("cd " + Quote(dir) + " && find . -type f -printf '%p %s %T@\\n' | sort").c_str(), "r");
  if (!f) return out;
  char line[4096];
  const long release = ReleaseStamp(), setup = SetupStamp();
  while (fgets(line, sizeof line, f)) {
    char path[2048];
    long size = 0;
    double mtime = 0;
    if (sscanf(line, "%2047s %ld %lf", path, &size, &mtime) != 3) continue;
    std::string name = path, full = dir + "/" + name.substr(2);
    long when = static_cast<long>(mtime);
    std::string date = when == release ? "release" : when == setup ? "setup" : "new";
    std::string bytes = ReadFile(full), digest;
    if (name.size() >= 12 && name.compare(name.size() - 11, 11, "KVARREL.INS") == 0) {
      std::string typed = DosName(root).substr(2);
      std::replace(typed.begin(), typed.end(), '\\', '/');
      for (const std::string& form : {DosName(root), typed})
        for (size_t at; (at = bytes.find(form)) != std::string::npos;) bytes.replace(at, form.size(), "@");
      digest = "[" + bytes + "]";
    } else if (name.size() >= 12 && name.compare(name.size() - 11, 11, "OLD-CFG.ZIP") == 0) {
      // The members and their check values; the archiver's times differ from run to run.
      FILE* z = popen(("unzip -Z -v " + Quote(full) + " 2>/dev/null | grep -E '^Central directory entry|32-bit CRC|^  [A-Z].*\\.[A-Z]+$'").c_str(), "r");
      char zl[512];
      while (z && fgets(zl, sizeof zl, z)) digest += zl;
      if (z) pclose(z);
      std::hash<std::string> h;
      digest = "zip " + std::to_string(h(digest)) + (digest.empty() ? " unreadable" : "");
      date = "-";
    } else {
      std::hash<std::string> h;
      digest = std::to_string(h(bytes));
    }
    if (date == "new" && name.find("KVARREL.AUT") != std::string::npos) date = "-";
    out += name + " " + std::to_string(size) + " " + digest + " " + date + "\n";
  }
  pclose(f);
  return out;
}

struct RunSetUp {
  Road road;
  std::string dir;                 // the case's folder
  std::vector<std::string> prefix; // before the program: strace and its options
  std::vector<std::string> env;    // extra NAME=VALUE
  // The release run: the program's, or its twin's that a library can be
  // preloaded into (the program itself is static).
  std::string release = "demo";
};

Outcome RunRoad(const RunSetUp& run) {
  Outcome outcome;
  const std::string start = MakeCase(run.road, run.dir, run.release);
  const std::string kv = start + "/KV";
  std::vector<Page> pages = {
      {"Press any key to begin", {"x"}},
      {"if you understand and accept", {"AGREE\r"}},
      {"DIRECTORY CONTAINING RELEASE", {"\x1b[21~", "\x1b[21~"}},
      {"WARNING!", {"\x1b[21~"}},
      {"DIRECTORY TO INSTALL K'VARREL", {Retyped(kv), Retyped(kv)}},
  };
  std::vector<int> visits(pages.size(), 0);
  // All that the child needs is made before the fork: after it, in a
  // process of many threads, only exec and what it needs is safe.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string name(*e, strcspn(*e, "="));
    if (name == "TERM" || name == "LANG" || name.compare(0, 3, "LC_") == 0 || name == "COMSPEC" ||
        name == "LD_PRELOAD" || name == "KV_SHORT_IO")
      continue;
    env_text.push_back(*e);
  }
  env_text.push_back("TERM=xterm-256color");
  env_text.push_back("LANG=C.UTF-8");
  if (run.road.upgrade) env_text.push_back("COMSPEC=" + build_dir + "/kvcomspec");
  for (const std::string& e : run.env) env_text.push_back(e);
  std::vector<std::string> args = run.prefix;
  args.push_back("./KV-1070Z.EXE");
  if (args[0] == "strace") args[0] = "/usr/bin/strace";
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : env_text) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  // The terminal's modes are taken before the child starts: once it runs,
  // the installer may already have put them into raw mode.
  int master = -1, slave = -1;
  winsize size = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    outcome.end = "no terminal";
    return outcome;
  }
  termios before = {}, after = {};
  tcgetattr(slave, &before);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    if (login_tty(slave) != 0 || chdir(start.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ScreenModel screen;
  const long deadline = NowMs() + 60000;
  long quiet_since = NowMs();
  int status = 0, unknown_waits = 0;
  std::string hung_in;
  bool ended = false, waiting_seen = false;
  pid_t installer = 0;
  while (!ended) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        screen.Feed(buf, n);
        quiet_since = NowMs();
        waiting_seen = false;
        continue;
      }
    }
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    if (NowMs() > deadline || unknown_waits > 3) {
      // Where it stood, for the report.
      std::string call = installer ? ReadFile("/proc/" + std::to_string(installer) + "/syscall") : "";
      call = installer ? call.substr(0, call.find(' ', call.find(' ') + 1)) : "none: no installer process found";
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      outcome.end = "hung";
      hung_in = " (hung in system call " + call + ")";
      break;
    }
    if (!installer) installer = Installer(child, !run.prefix.empty());
    int unread = 0;
    ioctl(slave, FIONREAD, &unread);
    if (!installer || unread > 0 || NowMs() - quiet_since < 15 || !WaitsForKey(installer)) continue;
    // Seen twice in a row with nothing in between: a wait, not a pause.
    if (!waiting_seen) {
      waiting_seen = true;
      continue;
    }
    waiting_seen = false;
    std::string keys = "\x1b";
    bool known = false;
    for (size_t i = 0; i < pages.size(); ++i) {
      if (!screen.Shows(pages[i].shows)) continue;
      known = true;
      int visit = visits[i]++;
      if (visit < static_cast<int>(pages[i].answers.size())) keys = pages[i].answers[visit];
      break;
    }
    if (!known) ++unknown_waits;
    if (write(master, keys.data(), keys.size()) < 0) break;
    quiet_since = NowMs();
  }
  // What is left of the output.
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) break;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    screen.Feed(buf, n);
  }
  if (outcome.end.empty()) {
    outcome.end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
  }
  tcgetattr(slave, &after);
  outcome.modes_kept = memcmp(&before.c_iflag, &after.c_iflag, sizeof after.c_iflag) == 0 &&
                       before.c_oflag == after.c_oflag && before.c_lflag == after.c_lflag &&
                       before.c_cflag == after.c_cflag && memcmp(before.c_cc, after.c_cc, sizeof after.c_cc) == 0;
  close(slave);
  close(master);
  outcome.screen = screen.Text();
  for (size_t at; (at = outcome.screen.find(DosName(run.dir))) != std::string::npos;)
    outcome.screen.replace(at, DosName(run.dir).size(), "@");
  for (size_t at; (at = outcome.screen.find(run.dir)) != std::string::npos;) outcome.screen.replace(at, run.dir.size(), "@");
  outcome.files = FolderState(start, run.dir);
  outcome.screen += hung_in;
  return outcome;
}

// ---- The calls of a clean run ---------------------------------------------

// Each call of the clean run, in order, as strace -y shows it.
struct Call {
  std::string name;
  int nth;  // among the calls of that name, from 1
  std::string line;
};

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

// The installer's own calls of a clean traced run: after the loader (which
// ends by unmapping its cache; a static program has none, and its own
// calls start at once), and not on the system's files.
bool HasLoader(const std::string& trace) { return ReadFile(trace).find("\nmunmap(") != std::string::npos; }

std::vector<Call> OwnCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> count;
  std::stringstream ss(ReadFile(trace));
  bool loader = HasLoader(trace);
  for (std::string line; std::getline(ss, line);) {
    size_t paren = line.find('(');
    if (paren == std::string::npos || line.compare(0, 3, "+++") == 0 || line.compare(0, 3, "---") == 0) continue;
    std::string name = line.substr(0, paren);
    if (name.find(' ') != std::string::npos || name.empty()) continue;
    int nth = ++count[name];
    if (loader) {
      loader = name != "munmap";
      continue;
    }
    if (NeverInterrupted().count(name) || OnSystemFile(line)) continue;
    calls.push_back({name, nth, line});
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

// The n of each call name to inject at: the first 30, every 10th, the last
// 10; with `sample`, the first, the middle and the last.
std::vector<Call> Chosen(const std::vector<Call>& calls, bool sample) {
  std::map<std::string, std::vector<const Call*>> by_name;
  for (const Call& c : calls) by_name[c.name].push_back(&c);
  std::vector<Call> chosen;
  for (auto& [name, list] : by_name) {
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
      bool take = sample ? (i == 0 || i == n / 2 || i == n - 1) : (i < 30 || (i + 1) % 10 == 0 || i >= n - 10);
      if (take) chosen.push_back(*list[i]);
    }
  }
  return chosen;
}

// ---- The cases ---------------------------------------------------------------

struct Case {
  Road road;
  std::string fault;  // EINTR, EIO, ENOSPC, or "short N"
  Call call;
};

struct Verdict {
  bool injected = true;
  std::string breaks;  // empty when the case holds
};

std::string Differences(const Outcome& want, const Outcome& got) {
  std::string d;
  if (want.end != got.end) d += " end " + got.end + " (clean: " + want.end + ")";
  if (!got.modes_kept) d += " terminal modes not given back";
  if (want.files != got.files) d += " files differ:\n" + got.files + "  clean:\n" + want.files;
  if (want.screen != got.screen) d += " last screen differs:\n" + got.screen;
  return d;
}

bool OnTerminal(const std::string& line) {
  return line.find("</dev/tty>") != std::string::npos || line.find("</dev/pts/") != std::string::npos;
}

// The loose rules of a real failure. A terminal whose reads fail has gone
// away: the run ends as on a hang-up, by SIGHUP.
std::string Harm(const Case& c, const Outcome& got) {
  const Road& road = c.road;
  std::string d;
  const bool hang_up = got.end == "signal 1" && OnTerminal(c.call.line);
  if (got.end == "hung" || (got.end.compare(0, 6, "signal") == 0 && !hang_up)) d += " " + got.end;
  if (!got.modes_kept) d += " terminal modes not given back";
  std::map<std::string, std::string> files;
  std::stringstream ss(got.files);
  for (std::string line; std::getline(ss, line);) files[line.substr(0, line.find(' '))] = line;
  // A user who could not answer a page (its text never reached the
  // terminal) cancels with Escape: exit 0 and nothing installed is right.
  const bool cancelled = got.screen.find("K'Varrel installation cancelled.") != std::string::npos;
  const std::string payload_dir = build_dir + "/demo/payload";
  DIR* dir = opendir(payload_dir.c_str());
  std::hash<std::string> h;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const std::string name = e->d_name, bytes = ReadFile(payload_dir + "/" + name);
    // A whole file whose date could not be set keeps the time of its writing.
    const std::string want = "./KV/" + name + " " + std::to_string(bytes.size()) + " " + std::to_string(h(bytes)) + " ";
    auto it = files.find("./KV/" + name);
    bool whole = it != files.end() && it->second.compare(0, want.size(), want) == 0;
    if (got.end == "exit 0" && !cancelled && !whole) d += " exit 0 with " + name + " missing or wrong";
    if (it != files.end() && !whole && it->second.size() > 8 && it->second.compare(it->second.size() - 8, 8, " release") == 0)
      d += " " + name + " wrong but dated as the release";
  }
  if (dir) closedir(dir);
  if (road.upgrade) {
    auto backup = files.find("./KV/OLD-CFG.ZIP"), aside = files.find("./KV/OLD-CFG.$$$");
    bool kept = (backup != files.end() && backup->second.find("unreadable") == std::string::npos) || aside != files.end();
    if (!kept) d += " the backup is lost";
  }
  return d;
}

Verdict RunCase(const Case& c, const Outcome& clean, const std::string& dir) {
  Verdict v;
  RunSetUp run{c.road, dir, {}, {}};
  const std::string trace = dir + ".trace";
  if (c.fault.compare(0, 5, "short") == 0) {
    run.env = {"LD_PRELOAD=" + short_io, "KV_SHORT_IO=" + c.fault.substr(6)};
    run.release = "demo-preload";
  } else {
    run.prefix = {"strace", "-o", trace, "-y", "-e", "trace=" + c.call.name,
                   "-e", "inject=" + c.call.name + ":error=" + c.fault + ":when=" + std::to_string(c.call.nth)};
  }
  Outcome got = RunRoad(run);
  if (!run.prefix.empty()) {
    v.injected = ReadFile(trace).find("(INJECTED)") != std::string::npos;
    unlink(trace.c_str());
  }
  Run("rm -rf " + Quote(dir));
  if (!v.injected) return v;
  v.breaks = c.fault == "EIO" || c.fault == "ENOSPC" ? Harm(c, got) : Differences(clean, got);
  return v;
}

// Folder names of one length, so that the record's length is the same in
// every case.
std::string CaseName(int n) {
  char name[16];
  snprintf(name, sizeof name, "k%06d", n);
  return name;
}

std::string Describe(const Case& c) {
  if (c.fault.compare(0, 5, "short") == 0) return std::string(c.road.name) + ": transfers of at most " + c.fault.substr(6) + " bytes";
  return std::string(c.road.name) + ": " + c.fault + " at " + c.call.name + " #" + std::to_string(c.call.nth) + "  " +
         c.call.line.substr(0, 120);
}

}  // namespace
}  // namespace kvsweep

int main(int argc, char** argv) {
  using namespace kvsweep;
  if (argc < 2) {
    fprintf(stderr, "usage: kv_sweep BUILD_DIR [--sample] [--jobs N]\n");
    return 2;
  }
  char real[4096];
  // The short-transfer library stands beside this program.
  std::string self = realpath("/proc/self/exe", real) ? real : argv[0];
  short_io = self.substr(0, self.rfind('/')) + "/libkv_short_io.so";
  build_dir = realpath(argv[1], real) ? real : argv[1];
  bool sample = false;
  std::string only;  // cases whose description holds this text
  int jobs = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--sample")) sample = true;
    if (!strcmp(argv[i], "--jobs") && i + 1 < argc) jobs = atoi(argv[++i]);
    if (!strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }
  if (access((build_dir + "/demo/KV-1070Z.EXE").c_str(), R_OK) != 0) {
    fprintf(stderr, "kv_sweep: no demo release in %s/demo (make demo-release)\n", build_dir.c_str());
    return 2;
  }
  if (Run("command -v strace >/dev/null && command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    fprintf(stderr, "kv_sweep: strace, zip and unzip are needed\n");
    return 2;
  }
  char root[] = "/tmp/kv-sweep-XXXXXX";
  if (!mkdtemp(root)) return 2;
  work_root = root;

  std::vector<Case> cases;
  std::map<std::string, Outcome> clean;
  int failures = 0;
  for (const Road& road : kRoads) {
    const std::string dir = work_root + "/" + CaseName(road.upgrade ? 999999 : 999998);
    Outcome first = RunRoad({road, dir, {}, {}});
    Run("rm -rf " + Quote(dir));
    Outcome again = RunRoad({road, dir, {"strace", "-o", dir + ".trace", "-y"}, {}});
    std::vector<Call> calls = OwnCalls(dir + ".trace");
    Run("rm -rf " + Quote(dir) + " " + Quote(dir + ".trace"));
    std::string d = Differences(first, again);
    if (first.end != "exit 0" || !d.empty() || calls.empty()) {
      printf("%s: the clean road is not repeatable or fails (%s):%s\n%s", road.name, first.end.c_str(), d.c_str(),
             first.screen.c_str());
      ++failures;
      continue;
    }
    clean[road.name] = first;
    // The twin's own clean road, for the cases run on it (its release
    // files are its own).
    clean[std::string(road.name) + " twin"] = RunRoad({road, dir, {}, {}, "demo-preload"});
    Run("rm -rf " + Quote(dir));
    printf("%s road: %zu calls of the installer's own, %s\n", road.name, calls.size(), first.end.c_str());
    for (const Call& call : Chosen(calls, sample)) {
      cases.push_back({road, "EINTR", call});
      if (FileCalls().count(call.name)) cases.push_back({road, "EIO", call});
      if (SpaceCalls().count(call.name)) cases.push_back({road, "ENOSPC", call});
    }
    for (const char* cut : {"1", "3", "7"}) cases.push_back({road, std::string("short ") + cut, Call{}});
  }
  if (!only.empty()) {
    std::vector<Case> kept;
    for (const Case& c : cases)
      if (Describe(c).find(only) != std::string::npos) kept.push_back(c);
    cases.swap(kept);
  }
  fflush(stdout);

  std::atomic<size_t> next{0};
  std::atomic<int> not_injected{0}, breaks{0};
  std::mutex out;
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w) {
    workers.emplace_back([&, w] {
      for (size_t i; (i = next++) < cases.size();) {
        const Case& c = cases[i];
        const bool twin = c.fault.compare(0, 5, "short") == 0;
        Verdict v = RunCase(c, clean[std::string(c.road.name) + (twin ? " twin" : "")], work_root + "/" + CaseName(static_cast<int>(i)));
        if (!v.injected) ++not_injected;
        if (v.breaks.empty()) continue;
        ++breaks;
        std::lock_guard<std::mutex> hold(out);
        printf("BREAK %s:%s\n", Describe(c).c_str(), v.breaks.c_str());
        fflush(stdout);
      }
      (void)w;
    });
  }
  for (std::thread& t : workers) t.join();
  Run("rm -rf " + Quote(work_root));
  printf("sweep: %zu cases, %d not injected (the run made no such call), %d breaks%s\n", cases.size(),
         not_injected.load(), breaks.load() + failures, sample ? " (sample)" : "");
  return breaks.load() + failures == 0 ? 0 : 1;
}
