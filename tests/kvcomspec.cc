// A command interpreter for the upgrade tests: it takes the tails that the
// installer hands to COMSPEC ("/c KV EXPORT KVARREL.AUT >NUL",
// "/c PKZIP OLD-CFG.ZIP *.AUT *.DSI >NUL"), honours ">NUL", plays the
// product's export and packs the backup with the real zip command.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kvcomspec_export.h"

namespace {

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(".")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_type == DT_REG) names.push_back(e->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Present(const std::string& name) {
  for (const std::string& e : Entries()) {
    if (strcasecmp(e.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// DOS masks match without regard to case.
std::vector<std::string> Expand(const std::vector<std::string>& masks) {
  std::vector<std::string> files;
  for (const std::string& e : Entries()) {
    for (const std::string& m : masks) {
      if (fnmatch(m.c_str(), e.c_str(), FNM_CASEFOLD) == 0) {
        files.push_back(e);
        break;
      }
    }
  }
  return files;
}


// A file's bytes; false when a read fails (a stream would take it for the end).
bool FileBytes(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bytes->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes->append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// Whether the archive holds each file with the bytes it has: zip stores a
// file that a read error cut short as it got it, and says nothing. Each
// member is unpacked to a file of its own (through a pipe, a descriptor
// left open by a failed close would hang the reader), whose name goes at
// once: the interpreter is killed at every step by the fault cases, and
// must leave nothing behind in the temporary folder. The unzip reaches it
// through its descriptor.
bool Verified(const std::string& archive, const std::vector<std::string>& files) {
  const char* tmp = getenv("TMPDIR");
  std::string copy = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvcomspec-XXXXXX";
  int fd = mkstemp(&copy[0]);
  if (fd < 0) return false;
  unlink(copy.c_str());
  const std::string into = "/dev/fd/" + std::to_string(fd);
  bool same = true;
  for (const std::string& name : files) {
    std::string unpack = "unzip -p '" + archive + "' '" + name + "' > " + into + " 2>/dev/null";
    std::string stored, original;
    same = same && system(unpack.c_str()) == 0 && FileBytes(into, &stored) && FileBytes(name, &original) &&
           stored == original;
  }
  close(fd);
  return same;
}

int Pkzip(const std::vector<std::string>& args) {
  if (args.size() < 3) return 1;
  std::vector<std::string> files =
      Expand(std::vector<std::string>(args.begin() + 2, args.end()));
  if (files.empty()) return 12;  // nothing to do, as the archiver says
  const bool existed = Present(args[1]);
  std::vector<std::string> argv = {"zip", "-q", "-X", args[1]};
  argv.insert(argv.end(), files.begin(), files.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp("zip", cargv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (result == 0 && !Verified(args[1], files)) result = 2;
  // An archive that the failed archiver began is no backup: it goes, as a
  // careful archiver's would. One that stood there before is left to it
  // (zip replaces it only when it succeeds).
  if (result != 0 && !existed) unlink(args[1].c_str());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || strcasecmp(args[0].c_str(), "/c") != 0) return 1;
  args.erase(args.begin());
  if (!args.empty() && strcasecmp(args.back().c_str(), ">NUL") == 0) {
    args.pop_back();
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  if (args.empty()) return 0;
  if (strcasecmp(args[0].c_str(), "KV") == 0 && args.size() > 1 &&
      strcasecmp(args[1].c_str(), "EXPORT") == 0) {
    // An export that fails, for the cases that need one: KVCOMSPEC_EXPORT
    // "none" writes nothing, "empty" an empty file, "kill" dies by SIGKILL
    // before writing, "link" and "second name" leave a link to A.DSI or a
    // second name of it.
    std::string how = getenv("KVCOMSPEC_EXPORT") ? getenv("KVCOMSPEC_EXPORT") : "";
    if (how == "none") return 0;
    if (how == "link") return symlink("A.DSI", "KVARREL.AUT");
    if (how == "second name") return link("A.DSI", "KVARREL.AUT");
    if (how == "empty") return close(open(args.size() > 2 ? args[2].c_str() : "KVARREL.AUT", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (how == "kill") raise(SIGKILL);
    return ExportConfiguration(args, Present("KV.EXE"));
  }
  if (strcasecmp(args[0].c_str(), "PKZIP") == 0) return Pkzip(args);
  printf("Bad command or file name\n");
  return 1;
}
