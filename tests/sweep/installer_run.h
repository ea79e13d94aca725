// One run of the packaged installer on a terminal of its own, the pages
// answered as a user would (accept the licence and the release folder,
// type the install folder), with a prefix such as strace before the
// program; and the folder of a case: the release and, on an upgrade, an
// earlier installation with its configuration, record and backup.
#pragma once
#include <string>
#include <vector>

namespace kvsweep {

// The build folder the demo release and the command interpreter come from.
void UseBuild(const std::string& dir);
const std::string& BuildDir();

std::string ReadFile(const std::string& path);
int Run(const std::string& command);
std::string Quote(const std::string& s);
long NowMs();
std::string DosName(const std::string& host);
long SetupStamp();
long ReleaseStamp();

struct Road {
  const char* name;
  bool upgrade;
  // On an upgrade: whether an earlier export (KVARREL.AUT) stands there.
  bool old_export = true;
};

// The earlier installation's files (in start/KV) and what each holds.
struct OldFile {
  const char* name;
  const char* bytes;
};
extern const OldFile kOldFiles[];
extern const int kOldFileCount;
// The earlier export, when the road has one.
extern const char kOldExport[];
// The earlier record's text, in start/ and in start/KV.
std::string OldRecord(const std::string& start);

// Makes a case's folder: dir/start with the release, and on the upgrade
// road a record naming start/ and an earlier installation in start/KV.
// Returns start/.
std::string MakeCase(const Road& road, const std::string& dir);

struct Outcome {
  std::string end;     // "exit N", "signal N" or "hung"
  std::string screen;  // the last screen's text
  bool modes_kept = false;
  std::string files;   // the start folder's state, paths made relative
};

struct RunSetUp {
  RunSetUp(const Road& road, const std::string& dir, const std::vector<std::string>& prefix = {},
           const std::vector<std::string>& env = {})
      : road(road), dir(dir), prefix(prefix), env(env) {}
  Road road;
  std::string dir;                  // the case's folder
  std::vector<std::string> prefix;  // before the program: strace or kv_faults, and options
  std::vector<std::string> env;     // extra NAME=VALUE
  // COMSPEC on the upgrade road: the test interpreter when empty, none
  // at all when "-".
  std::string comspec;
  bool prepared = false;            // the case's folder is made already
  // How long the run may take before it counts as hung: a traced run
  // whose every transfer stops in the tracer takes minutes.
  int seconds = 60;
};

// Runs the installer to its end (or run.seconds), then ends whatever is left of
// its process group, children included: nothing of the run writes after.
Outcome RunRoad(const RunSetUp& run);

// Every file under `dir`: its path, size, bytes (a digest) and date class;
// the record with the case's folder `root` put as "@"; the backup's members.
std::string FolderState(const std::string& dir, const std::string& root);

}  // namespace kvsweep
