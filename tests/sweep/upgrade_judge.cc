/*
 * Judges what an upgrade left on disk by content alone: the configuration, the two copies of the
 * record, the backup archive and the program files. JudgeUpgrade hands one list of breaks to a
 * judge for each, which appends a sentence per broken rule, so an empty list means the folder
 * holds. With `finished` set only the new state passes; without it the old state passes too, as do
 * some states in between from which nothing is lost. UseBuild must have run before, since the
 * release's files are read under BuildDir(), and the run's folder must still exist.
 */
#include "tests/sweep/upgrade_judge.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "tests/kvcomspec_export.h"

namespace kvsweep {

namespace {

// Each name here needs an entry in kOldFiles: JudgeConfiguration compares file bytes with
// OldBytes(name), and a null pointer there is undefined behaviour.
const char* const kDataFiles[] = {"DATABASE.DAT", "DATABASE.IX", "KVNODEL.DAT", "KVQUEUE.IX"};

// A regular file's bytes; none when there is no regular file of the name.
std::optional<std::string> Bytes(const std::string& path) {
  // lstat does not follow links, so a symbolic link counts as absent even when it leads to a good
  // file.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return ReadFile(path);
}

// Its size, and whether it holds nothing but zeros: data that never
// reached the disk under metadata that did.
std::string Shown(const std::optional<std::string>& bytes) {
  if (!bytes) return "absent";
  const bool zeros = !bytes->empty() && bytes->find_first_not_of('\0') == std::string::npos;
  return std::to_string(bytes->size()) + (zeros ? " bytes, all zero" : " bytes");
}

// `status` receives pclose's wait status, or -1 when the pipe could not be opened, so only 0 means
// success. The command goes through a shell; callers must quote paths.
std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int end = p ? pclose(p) : -1;
  if (status) *status = end;
  return out;
}

// Null means the previous release had no such file; JudgeProgramFiles relies on that to tell a
// replaced file from an added one.
const char* OldBytes(const std::string& name) {
  for (int i = 0; i < kOldFileCount; ++i)
    if (name == kOldFiles[i].name) return kOldFiles[i].bytes;
  return nullptr;
}

// "old", "new", or why the archive is neither.
std::string ArchiveState(const std::string& zip) {
  if (!Bytes(zip)) return "absent";
  int status = 0;
  // The test reads every member and checks its CRC, so a truncated archive is turned away here,
  // before its members are listed.
  Output("unzip -tqq " + Quote(zip) + " >/dev/null 2>&1", &status);
  if (status != 0) return "not a readable archive (" + Shown(Bytes(zip)) + ")";
  std::map<std::string, std::string> members;
  std::stringstream names(Output("unzip -Z1 " + Quote(zip) + " 2>/dev/null", nullptr));
  for (std::string name; std::getline(names, name);)
    members[name] = Output("unzip -p " + Quote(zip) + " " + Quote(name) + " 2>/dev/null", nullptr);
  if (members.size() == 1 && members.count("STALE.TXT") && members["STALE.TXT"] == "old STALE.TXT\n") return "old";
  for (const auto& [name, bytes] : members) {
    const char* old = OldBytes(name);
    bool known = (old && bytes == old) || (name == "STALE.TXT" && bytes == "old STALE.TXT\n") ||
                 (name == "KVARREL.AUT" && (bytes == kExportText || bytes == kOldExport));
    if (!known) return "member " + name + " holds " + std::to_string(bytes.size()) + " unknown bytes";
  }
  // The loop above passes any subset of known members, so an archive holding only A.DSI gets this
  // far and is reported as "no NODELIST.AUT in it".
  for (const char* wanted : {"A.DSI", "NODELIST.AUT"})
    if (!members.count(wanted)) return std::string("no ") + wanted + " in it";
  return "new";
}

void JudgeConfiguration(const Road& road, const std::string& kv, bool finished, std::vector<std::string>* breaks) {
  const std::optional<std::string> now = Bytes(kv + "/KVARREL.AUT"), aside = Bytes(kv + "/KVARREL.$$$");
  const bool exported = now && *now == kExportText;
  std::string data_state;
  // Both can end up false: with DATABASE.DAT gone and the other three intact, the data is neither
  // kept nor gone, and only a complete new export saves an unfinished run.
  bool data_kept = true, data_gone = true;
  for (const char* name : kDataFiles) {
    std::optional<std::string> bytes = Bytes(kv + "/" + name);
    data_kept = data_kept && bytes && *bytes == OldBytes(name);
    data_gone = data_gone && !bytes;
    data_state += std::string(" ") + name + " " + Shown(bytes);
  }
  // Where there was no export before, a half-made new one beside whole data
  // files loses nothing: the next run exports again.
  const bool export_kept = !road.old_export || (now && *now == kOldExport) || (aside && *aside == kOldExport);
  if (finished && !(exported && data_gone))
    breaks->push_back("the configuration is not exported on a finished upgrade: KVARREL.AUT " + Shown(now) +
                      data_state);
  else if (!exported && !(data_kept && export_kept))
    breaks->push_back("the configuration is lost: KVARREL.AUT " + Shown(now) + ", KVARREL.$$$ " + Shown(aside) +
                      data_state);
}

void JudgeRecord(const std::string& path, const std::string& old_text, const std::string& new_text, bool finished,
                 std::vector<std::string>* breaks) {
  const std::optional<std::string> text = Bytes(path);
  // The new text passes at any stage; the old text passes only on an unfinished run, and an absent
  // or partly written record never does.
  if (text && *text == new_text) return;
  if (finished)
    breaks->push_back("the record " + path + " is not the new one: " + Shown(text));
  else if (!text || *text != old_text)
    breaks->push_back("the record " + path + " is neither the old one nor the new one: " + Shown(text));
}

void JudgeBackup(const std::string& kv, bool finished, std::vector<std::string>* breaks) {
  const std::string zip = ArchiveState(kv + "/OLD-CFG.ZIP"), aside = ArchiveState(kv + "/OLD-CFG.$$$");
  // An unfinished run may have a missing or damaged OLD-CFG.ZIP as long as OLD-CFG.$$$ still is
  // the old archive. On a finished one that leftover is itself a break.
  if (finished ? zip == "new" && aside == "absent" : zip == "old" || zip == "new" || aside == "old") return;
  const char* what = finished ? "the backup is not the new one on a finished upgrade" : "the backup is lost";
  breaks->push_back(std::string(what) + ": OLD-CFG.ZIP " + zip + ", OLD-CFG.$$$ " + aside);
}

// The release's files, as the demo release was packed from them.
std::map<std::string, std::string> NewProgramFiles() {
  std::map<std::string, std::string> files;
  const std::string payload = BuildDir() + "/demo/payload";
  DIR* dir = opendir(payload.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr)
    if (e->d_name[0] != '.') files[e->d_name] = ReadFile(payload + "/" + e->d_name);
  if (dir) closedir(dir);
  return files;
}

void JudgeProgramFiles(const std::string& kv, bool finished, std::vector<std::string>* breaks) {
  const std::map<std::string, std::string> release = NewProgramFiles();
  // Without this an unreadable payload folder would pass unnoticed: the loop would judge nothing
  // and all_new would stay true.
  if (release.empty()) breaks->push_back("no release files in " + BuildDir() + "/demo/payload to judge by");
  bool all_new = true;
  for (const auto& [name, bytes] : release) {
    const std::optional<std::string> now = Bytes(kv + "/" + name);
    const bool whole = now && *now == bytes;
    all_new = all_new && whole;
    const char* old = OldBytes(name);
    // Unfinished, each file may be old or new independently of the others, but a file the previous
    // release lacked must be absent or whole.
    if (whole || (!finished && (old ? now && *now == old : !now))) continue;
    breaks->push_back(name + (finished ? " is not whole on a finished upgrade: " : " is neither old nor new: ") +
                      Shown(now) + (old ? ", was old" : ", was absent"));
  }
  const std::optional<std::string> unreplaced = Bytes(kv + "/KVEDIT.EXE");
  const bool kept = unreplaced && *unreplaced == OldBytes("KVEDIT.EXE");
  // Finished, the file must be gone. Unfinished, it must keep its old bytes, or be gone once
  // all_new holds; altered bytes are a break either way.
  if (finished ? unreplaced.has_value() : !kept && !(all_new && !unreplaced))
    breaks->push_back("KVEDIT.EXE of the previous release is " + Shown(unreplaced) +
                      (finished ? " on a finished upgrade" : " before every new file is whole"));
}

}  // namespace

// The install folder as the sweep types it: the host path, which the field
// takes in upper case.
std::string NewRecord(const std::string& start) {
  // The second line of the record is the same path as DosName gives it, less its first two
  // characters and with forward slashes. JudgeRecord compares whole texts, so the CRLF line ends
  // count too.
  std::string typed = DosName(start + "/KV").substr(2);
  std::replace(typed.begin(), typed.end(), '\\', '/');
  return DosName(start) + "\r\n" + typed + "\r\n";
}

std::vector<std::string> JudgeUpgrade(const Road& road, const std::string& start, bool finished) {
  std::vector<std::string> breaks;
  const std::string kv = start + "/KV";
  JudgeConfiguration(road, kv, finished, &breaks);
  // Each copy is judged on its own, so an unfinished run may leave one old and the other new.
  for (const std::string& record : {start + "/KVARREL.INS", kv + "/KVARREL.INS"})
    JudgeRecord(record, OldRecord(start), NewRecord(start), finished, &breaks);
  JudgeBackup(kv, finished, &breaks);
  JudgeProgramFiles(kv, finished, &breaks);
  return breaks;
}

}  // namespace kvsweep
