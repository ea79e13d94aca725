// kv_sweep BUILD_DIR [--sample] [--jobs N] [--only TEXT]: the installer's
// whole run, on a terminal of its own, under faults injected into its
// system calls and into its children's by strace, and under kv_faults,
// which cuts every read and write of the installer's short.
//
// For each road (a fresh installation, an upgrade with a command
// interpreter) a clean run gives the calls the installer makes and the
// result: the files with their bytes and dates, the record, the backup's
// contents, the exit code, the screen's last text and the terminal's modes.
// Then, for each of those calls:
//   EINTR at call n leaves exactly the clean result (n: each of the first
//     30, every 10th, the middle, the last 10);
//   EIO and ENOSPC at call n (the calls on files; the same n) never end in
//     exit 0 with a missing or wrong file, never date a wrong file with the
//     release date, always give the terminal back, and never end by a
//     signal or hang;
//   short transfers of at most 1, 3 or 7 bytes leave the clean result.
// On the upgrade road the children fail too: the export and the archiver
// (the test interpreter that COMSPEC names, and the zip it runs) are killed
// at each of their calls, or see EIO or ENOSPC there; the children cannot
// be started (fork or exec fails, COMSPEC unset). After every upgrade run,
// whatever its fault, the configuration, the records and the backup are
// judged by their content (upgrade_judge.h), and an exit 0 must say that
// the upgrade is complete.
// The calls of the program loader, and those on the system's own files
// (the time zone, locale and terminal descriptions, read by the C
// library), are left out: they are not the installer's. --sample runs a few
// cases of each kind. Prints the figures per class: cases, not injected,
// breaks.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sweep/installer_calls.h"
#include "tests/sweep/installer_run.h"
#include "tests/sweep/upgrade_judge.h"

namespace kvsweep {
namespace {

std::string work_root, faults;

const Road kRoads[] = {{"fresh", false}, {"upgrade", true}};
const char* const kChildren[] = {"export", "archiver"};

// ---- The cases ---------------------------------------------------------------

struct Case {
  Road road;
  std::string kind;   // the class the figures count it in
  std::string fault;  // EINTR, EIO, ENOSPC, "short N", SIGKILL, or a start failure
  Call call;
  std::string child;  // the child whose call it is; empty: the installer's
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
  const bool hang_up = got.end == "signal 1" && c.child.empty() && OnTerminal(c.call.line);
  if (got.end == "hung" || (got.end.compare(0, 6, "signal") == 0 && !hang_up)) d += " " + got.end;
  if (!got.modes_kept) d += " terminal modes not given back";
  std::map<std::string, std::string> files;
  std::stringstream ss(got.files);
  for (std::string line; std::getline(ss, line);) files[line.substr(0, line.find(' '))] = line;
  // A user who could not answer a page (its text never reached the
  // terminal) cancels with Escape: exit 0 and nothing installed is right.
  const bool cancelled = got.screen.find("K'Varrel installation cancelled.") != std::string::npos;
  const std::string payload_dir = BuildDir() + "/demo/payload";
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
  // A write that the terminal failed took its text with it: a terminal
  // that fails a write has gone away, and no report can reach it.
  const bool unseen = c.child.empty() && OnTerminal(c.call.line) && c.call.name.find("write") != std::string::npos;
  if (road.upgrade && got.end == "exit 0" && !cancelled && !unseen &&
      got.screen.find("1070 is complete.") == std::string::npos)
    d += " exit 0 without the completion line";
  return d;
}

// The interpreter COMSPEC names for the children's cases: it runs the test
// interpreter under strace for the child `traced`, the other one plainly.
std::string ChildWrapper(const std::string& path, const std::string& traced, const std::string& trace,
                         const std::vector<std::string>& options) {
  std::string interpreter = BuildDir() + "/kvcomspec";
  std::ofstream out(path);
  out << "#!/bin/sh\n"
      << "case \"$2\" in [Kk][Vv]) child=export ;; *) child=archiver ;; esac\n"
      << "[ \"$child\" = " << traced << " ] || exec " << Quote(interpreter) << " \"$@\"\n"
      << "exec /usr/bin/strace -f -y -o " << Quote(trace);
  for (const std::string& o : options) out << " " << Quote(o);
  out << " " << Quote(interpreter) << " \"$@\"\n";
  out.close();
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> Injection(const Case& c) {
  const std::string how = c.fault == "SIGKILL" ? "signal=SIGKILL" : "error=" + c.fault;
  return {"-e", "trace=" + c.call.name, "-e", "inject=" + c.call.name + ":" + how + ":when=" + std::to_string(c.call.nth)};
}

Verdict RunCase(const Case& c, const Outcome& clean, const std::string& dir) {
  Verdict v;
  RunSetUp run{c.road, dir, {}, {}};
  const std::string trace = dir + ".trace", wrapper = dir + ".comspec";
  if (c.fault.compare(0, 5, "short") == 0) {
    run.prefix = {faults, "KV_SHORT_IO=" + c.fault.substr(6)};
    run.seconds = 600;
  } else if (c.fault == "COMSPEC unset") {
    run.comspec = "-";
  } else if (!c.child.empty()) {
    run.comspec = ChildWrapper(wrapper, c.child, trace, Injection(c));
  } else {
    run.prefix = {"strace", "-o", trace, "-y"};
    // A program's exec fails in the forked child: strace follows it.
    if (c.call.name == "execveat") run.prefix.push_back("-f");
    for (const std::string& o : Injection(c)) run.prefix.push_back(o);
  }
  Outcome got = RunRoad(run);
  const bool traced = !run.prefix.empty() && run.prefix[0] == "strace";
  if (traced || !c.child.empty()) {
    const std::string text = ReadFile(trace);
    v.injected = text.find("(INJECTED)") != std::string::npos ||
                 (c.fault == "SIGKILL" && text.find("+++ killed by SIGKILL +++") != std::string::npos);
    unlink(trace.c_str());
  }
  unlink(wrapper.c_str());
  std::string judged;
  if (c.road.upgrade)
    for (const std::string& b : JudgeUpgrade(c.road, dir + "/start", false)) judged += "\n    " + b;
  Run("rm -rf " + Quote(dir));
  if (!v.injected) return v;
  const bool exact = c.child.empty() && (c.fault == "EINTR" || c.fault.compare(0, 5, "short") == 0);
  v.breaks = (exact ? Differences(clean, got) : Harm(c, got)) + judged;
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
  std::string road = c.road.name + std::string(": ");
  if (c.fault.compare(0, 5, "short") == 0) return road + "transfers of at most " + c.fault.substr(6) + " bytes";
  if (c.call.name.empty()) return road + c.fault;
  return road + (c.child.empty() ? "" : "the " + c.child + "'s ") + c.fault + " at " + c.call.name + " #" +
         std::to_string(c.call.nth) + "  " + c.call.line.substr(0, 120);
}

// The installer's calls that start a child, as the clean trace names them.
std::vector<Call> ForkCalls(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> count;
  std::stringstream ss(ReadFile(trace));
  for (std::string line; std::getline(ss, line);) {
    std::string name = line.substr(0, line.find('('));
    if (name == "clone" || name == "clone3" || name == "fork" || name == "vfork") calls.push_back({name, ++count[name], line});
  }
  return calls;
}

// The cases of the upgrade's children: each child killed at its calls, or
// failing there with EIO or ENOSPC; the children not started at all.
bool AddChildCases(const Road& road, const Outcome& clean, const std::string& installer_trace, bool sample,
                   std::vector<Case>* cases) {
  for (const Call& fork : ForkCalls(installer_trace))
    for (const char* error : {"EAGAIN", "ENOMEM"}) cases->push_back({road, "start", error, fork, ""});
  cases->push_back({road, "start", "ENOMEM", {"execveat", 1, "each child's exec"}, ""});
  cases->push_back({road, "start", "ENOEXEC", {"execveat", 1, "each child's exec"}, ""});
  cases->push_back({road, "start", "COMSPEC unset", {}, ""});
  bool repeatable = true;
  for (const char* child : kChildren) {
    const std::string dir = work_root + "/" + CaseName(999997), trace = dir + ".trace", wrapper = dir + ".comspec";
    RunSetUp run{road, dir, {}, {}};
    run.comspec = ChildWrapper(wrapper, child, trace, {});
    Outcome traced = RunRoad(run);
    std::vector<Call> calls = ChildCalls(trace);
    Run("rm -rf " + Quote(dir) + " " + Quote(trace) + " " + Quote(wrapper));
    std::string d = Differences(clean, traced);
    if (!d.empty() || calls.empty()) {
      printf("%s: the clean run with the %s traced differs or makes no call:%s\n", road.name, child, d.c_str());
      repeatable = false;
      continue;
    }
    printf("%s road: %zu calls of the %s's\n", road.name, calls.size(), child);
    for (const Call& call : Chosen(calls, sample)) {
      cases->push_back({road, std::string(child) + " killed", "SIGKILL", call, child});
      if (FileCalls().count(call.name)) cases->push_back({road, std::string(child) + " EIO", "EIO", call, child});
      if (SpaceCalls().count(call.name)) cases->push_back({road, std::string(child) + " ENOSPC", "ENOSPC", call, child});
    }
  }
  return repeatable;
}

struct Figures {
  int cases = 0, not_injected = 0, breaks = 0;
};

}  // namespace
}  // namespace kvsweep

int main(int argc, char** argv) {
  using namespace kvsweep;
  if (argc < 2) {
    fprintf(stderr, "usage: kv_sweep BUILD_DIR [--sample] [--jobs N] [--only TEXT]\n");
    return 2;
  }
  char real[4096];
  UseBuild(realpath(argv[1], real) ? real : argv[1]);
  faults = BuildDir() + "/kv_faults";
  bool sample = false;
  std::string only;  // cases whose description holds this text
  int jobs = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--sample")) sample = true;
    if (!strcmp(argv[i], "--jobs") && i + 1 < argc) jobs = atoi(argv[++i]);
    if (!strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }
  if (access(faults.c_str(), X_OK) != 0) {
    fprintf(stderr, "kv_sweep: no %s\n", faults.c_str());
    return 2;
  }
  if (access((BuildDir() + "/demo/KV-1070Z.EXE").c_str(), R_OK) != 0) {
    fprintf(stderr, "kv_sweep: no demo release in %s/demo (make demo-release)\n", BuildDir().c_str());
    return 2;
  }
  if (Run("command -v strace >/dev/null && command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    fprintf(stderr, "kv_sweep: strace, zip and unzip are needed\n");
    return 2;
  }
  // A child that a killed installer left behind comes to this process, to
  // be ended and waited for before its case is judged.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char root[] = "/tmp/kv-sweep-XXXXXX";
  if (!mkdtemp(root)) return 2;
  work_root = root;

  std::vector<Case> cases;
  std::map<std::string, Outcome> clean;
  int failures = 0;
  for (const Road& road : kRoads) {
    const std::string dir = work_root + "/" + CaseName(road.upgrade ? 999999 : 999998), trace = dir + ".trace";
    Outcome first = RunRoad({road, dir, {}, {}});
    std::vector<std::string> judged = road.upgrade ? JudgeUpgrade(road, dir + "/start", true) : std::vector<std::string>();
    Run("rm -rf " + Quote(dir));
    Outcome again = RunRoad({road, dir, {"strace", "-o", trace, "-y"}, {}});
    std::vector<Call> calls = OwnCalls(trace);
    std::string d = Differences(first, again);
    for (const std::string& b : judged) d += "\n    " + b;
    if (first.end != "exit 0" || !d.empty() || calls.empty()) {
      printf("%s: the clean road is not repeatable or fails (%s):%s\n%s", road.name, first.end.c_str(), d.c_str(),
             first.screen.c_str());
      ++failures;
      continue;
    }
    clean[road.name] = first;
    printf("%s road: %zu calls of the installer's own, %s\n", road.name, calls.size(), first.end.c_str());
    for (const Call& call : Chosen(calls, sample)) {
      cases.push_back({road, "EINTR", "EINTR", call, ""});
      if (FileCalls().count(call.name)) cases.push_back({road, "EIO", "EIO", call, ""});
      if (SpaceCalls().count(call.name)) cases.push_back({road, "ENOSPC", "ENOSPC", call, ""});
    }
    for (const char* cut : {"1", "3", "7"}) cases.push_back({road, "short", std::string("short ") + cut, Call{}, ""});
    if (road.upgrade && !AddChildCases(road, first, trace, sample, &cases)) ++failures;
    Run("rm -rf " + Quote(dir) + " " + Quote(trace));
  }
  if (!only.empty()) {
    std::vector<Case> kept;
    for (const Case& c : cases)
      if (Describe(c).find(only) != std::string::npos) kept.push_back(c);
    cases.swap(kept);
  }
  fflush(stdout);

  std::atomic<size_t> next{0};
  std::map<std::string, Figures> figures;  // by road and class
  std::mutex out;
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) {
        const Case& c = cases[i];
        Verdict v = RunCase(c, clean[c.road.name], work_root + "/" + CaseName(static_cast<int>(i)));
        std::lock_guard<std::mutex> hold(out);
        Figures& f = figures[std::string(c.road.name) + " " + c.kind];
        ++f.cases;
        if (!v.injected) ++f.not_injected;
        if (v.breaks.empty()) continue;
        ++f.breaks;
        printf("BREAK %s:%s\n", Describe(c).c_str(), v.breaks.c_str());
        fflush(stdout);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  Run("rm -rf " + Quote(work_root));
  Figures all;
  printf("%-26s %6s %13s %7s\n", "class", "cases", "not injected", "breaks");
  for (const auto& [kind, f] : figures) {
    printf("%-26s %6d %13d %7d\n", kind.c_str(), f.cases, f.not_injected, f.breaks);
    all.cases += f.cases, all.not_injected += f.not_injected, all.breaks += f.breaks;
  }
  printf("sweep: %d cases, %d not injected (the run made no such call), %d breaks%s\n", all.cases, all.not_injected,
         all.breaks + failures, sample ? " (sample)" : "");
  return all.breaks + failures == 0 ? 0 : 1;
}
