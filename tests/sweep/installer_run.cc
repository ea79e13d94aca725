#include "tests/sweep/installer_run.h"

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
#include <fstream>
#include <sstream>

#include "tests/sweep/screen_model.h"

namespace kvsweep {

namespace {
std::string build_dir;
}  // namespace

void UseBuild(const std::string& dir) { build_dir = dir; }
const std::string& BuildDir() { return build_dir; }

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

const OldFile kOldFiles[] = {
    {"KV.EXE", "old KV.EXE\n"},             {"KVUTIL.EXE", "old KVUTIL.EXE\n"},
    {"DATABASE.DAT", "old DATABASE.DAT\n"}, {"DATABASE.IX", "old DATABASE.IX\n"},
    {"KVNODEL.DAT", "old KVNODEL.DAT\n"},   {"KVQUEUE.IX", "old KVQUEUE.IX\n"},
    {"A.DSI", "old A.DSI\n"},               {"NODELIST.AUT", "; old node list\r\n"},
    {"KVEDIT.EXE", "old KVEDIT.EXE\n"},  // a program file that no new file replaces
};
const int kOldFileCount = sizeof kOldFiles / sizeof kOldFiles[0];
const char kOldExport[] = "; earlier configuration export\r\nNODE 2:300/400\r\n";

// It names another install folder than the one typed, so that the new
// record differs from it.
std::string OldRecord(const std::string& start) { return DosName(start) + "\r\n" + DosName(start) + "\\OLD\r\n"; }

std::string MakeCase(const Road& road, const std::string& dir) {
  const std::string start = dir + "/start", kv = start + "/KV";
  const std::string demo = build_dir + "/demo";
  std::string script = "rm -rf " + Quote(dir) + " && mkdir -p " + Quote(start) + " && cp " +
                       Quote(demo + "/KV-1070Z.EXE") + " " + Quote(demo + "/KV-1070Z.ZIP") + " " + Quote(start);
  if (road.upgrade) script += " && mkdir " + Quote(kv);
  bool made = Run(script) == 0;
  if (made && road.upgrade) {
    auto write = [](const std::string& path, const std::string& bytes) {
      std::ofstream(path, std::ios::binary) << bytes;
    };
    write(kv + "/STALE.TXT", "old STALE.TXT\n");
    for (int i = 0; i < kOldFileCount; ++i) write(kv + "/" + kOldFiles[i].name, kOldFiles[i].bytes);
    if (road.old_export) write(kv + "/KVARREL.AUT", kOldExport);
    write(start + "/KVARREL.INS", OldRecord(start));
    write(kv + "/KVARREL.INS", OldRecord(start));
    made = Run("cd " + Quote(kv) + " && zip -q -X OLD-CFG.ZIP STALE.TXT && rm STALE.TXT && touch -d " +
               Quote(kSetupDate) + " * " + Quote(start + "/KVARREL.INS")) == 0;
  }
  if (!made) fprintf(stderr, "kv_sweep: could not prepare %s\n", dir.c_str());
  return start;
}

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

// The installer's process: the child itself, or under a tracer (strace,
// kv_faults) the tracer's child once it runs the installer.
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

Outcome RunRoad(const RunSetUp& run) {
  Outcome outcome;
  const std::string start = run.prepared ? run.dir + "/start" : MakeCase(run.road, run.dir);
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
  if (run.road.upgrade && run.comspec != "-")
    env_text.push_back("COMSPEC=" + (run.comspec.empty() ? build_dir + "/kvcomspec" : run.comspec));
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
  const long deadline = NowMs() + 1000L * run.seconds;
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
  // A child the installer left running (killed while it waited) ends
  // here, and is waited for where this process is the orphans' reaper.
  kill(-child, SIGKILL);
  while (waitpid(-child, nullptr, 0) > 0) {}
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

}  // namespace kvsweep
